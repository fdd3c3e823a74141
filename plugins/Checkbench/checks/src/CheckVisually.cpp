#include "checkbench/checks/CheckVisually.h"

#include <algorithm>
#include <cmath>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "primetune/TaskCalibrateBasic.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::checkbench {

namespace {

// The record's contract fixes the task's type. The task's type information
// is the worker's and hidden from the plug-in, so the cast and the member
// accesses go unchecked by the sanitizer's type check, which would need it.
#if defined(__clang__) || defined(__GNUC__)
#define QLN_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))
#else
#define QLN_NO_VPTR_CHECK
#endif

QLN_NO_VPTR_CHECK void HandReferences(CTaskBase* calibrate, const double white[3], const double black[3])
{
    static_cast<CTaskCalibrateBasic*>(calibrate)->m_SheetInfo.SetReferenceRgb(true, white, black);
}

QLN_NO_VPTR_CHECK int RunStoringToFlash(CTaskBase* calibrate)
{
    auto* basic = static_cast<CTaskCalibrateBasic*>(calibrate);
    // A calibration run from the check is kept in the scanner.
    basic->m_bStoreToFlash = true;
    return basic->DoTask();
}

}  // namespace

DisplayTable BlackPointTable(int blackPoint)
{
    const int b = std::clamp(blackPoint, 0, 255);
    const double f = b > 254 ? 1.0 : 255.0 / (255.0 - b);
    DisplayTable table{};
    for (int v = 0; v < 256; ++v) {
        if (v <= b) {
            table[static_cast<std::size_t>(v)] = 0;
            continue;
        }
        const int shown = static_cast<int>((v - b) * f + 0.5);
        table[static_cast<std::size_t>(v)] = static_cast<uint8_t>(std::min(shown, 255));
    }
    return table;
}

bool PictureHasData(const CPicture& picture)
{
    return picture.m_Buffer != nullptr && picture.m_iReceived > 0 && picture.m_iWidth > 0;
}

CCheckVisually::CCheckVisually(CScanner* scanner, const CheckVisuallyParamRecord* settings, void* results)
    : m_pScanner(scanner), m_pSettings(settings), m_pResults(results)
{
    if (m_pSettings != nullptr) SetBlackPoint(m_pSettings->BlackPoint);
}

void CCheckVisually::SetBlackPoint(int blackPoint) { m_iBlackPoint = std::clamp(blackPoint, 0, 255); }

void CCheckVisually::LoadPaperAndWaitReady()
{
    if (m_pScanner == nullptr) return;
    m_pScanner->LoadPaperAndWait();
    m_pScanner->Q8_PaperReady(kPaperReadySeconds, false);
}

QlnResult CCheckVisually::ScanPicture(bool colour)
{
    if (m_pScanner == nullptr) return m_iResult;
    const int resolution = m_pScanner->GetResolution();
    LoadPaperAndWaitReady();
    CScan scan;
    scan.m_ptrScanner = m_pScanner;
    scan.m_ptrPic = colour ? &m_ColorPicture : &m_GrayPicture;
    m_pScanner->m_bPaperHandlingOff = true;
    const int scanned = scan.Scan(0.0, 0.0, kVisualScanWidthInches, kVisualScanLengthInches, resolution,
                                  colour ? 3 : 2, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    m_pScanner->m_bPaperHandlingOff = false;
    if (scanned != 0) Log_Msg_Hex("Check Visually: the scan ended with", scanned);
    return m_iResult;
}

QlnResult CCheckVisually::DoTest()
{
    if (m_pScanner != nullptr) m_pScanner->Adjust().AdjustAndStitch(AdjustWait);
    ScanPicture(true);
    if (m_iResult == 0) ScanPicture(false);
    return m_iResult;
}

QlnResult CCheckVisually::BasicCalibration()
{
    int32_t code = 0;
    CTaskBase* barCode = m_pSettings != nullptr ? m_pSettings->ReadBarCodeTask : nullptr;
    CTaskBase* calibrate = m_pSettings != nullptr ? m_pSettings->CalibrateBasicTask : nullptr;
    if (m_pSettings != nullptr && barCode != nullptr) {
        const int read = barCode->DoTask();
        if (read != 0) {
            m_iResult = read;
            return m_iResult;
        }
        // The launcher keeps the references the bar code gave in the record.
        if (calibrate != nullptr && m_pSettings->WhiteReference.size() >= 3 &&
            m_pSettings->BlackReference.size() >= 3)
            HandReferences(calibrate, m_pSettings->WhiteReference.data(), m_pSettings->BlackReference.data());
    }
    m_iResult = 0;
    if (m_pSettings != nullptr && calibrate != nullptr) code = RunStoringToFlash(calibrate);
    if (m_pScanner != nullptr) {
        m_pScanner->RewriteFlashLabel();
        m_pScanner->Adjust().AdjustAndStitch(AdjustWait);
    }
    m_iResult = code;
    return m_iResult;
}

}  // namespace qln::checkbench
