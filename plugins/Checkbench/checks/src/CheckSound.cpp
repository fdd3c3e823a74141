#include "checkbench/checks/CheckSound.h"

#include <algorithm>

#include "Sharedstate/Logger.h"
#include "calport/CalportRecords.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace qln::checkbench {

CCheckSound::CCheckSound(CScanner* scanner, const CheckSoundParamRecord* settings, void* results)
    : m_pHostSettings(settings), m_pHostResults(results), m_pScanner(scanner),
      m_bContinuous(settings != nullptr && settings->ContScanning)
{
}

int64_t CCheckSound::PictureBytes(int dpi)
{
    const double r = dpi;
    return static_cast<int64_t>(kSoundScanWidthInches * kSoundScanLengthInches * r * r * 1.1 * 3.0);
}

void CCheckSound::EnsurePicture()
{
    if (m_Picture.m_Buffer != nullptr || m_pScanner == nullptr) return;
    // One buffer for both modes, so that no later scan allocates again.
    const int dpi = std::max(m_pScanner->GetDpiOfMode(0), m_pScanner->GetDpiOfMode(1));
    const int64_t bytes = PictureBytes(dpi);
    if (bytes < 1 || bytes > kMaxPictureBytes) return;
    try {
        m_Picture.Alloc(bytes);
        ++m_iPictureAllocations;
    } catch (const char* text) {
        // The scan then tries its own allocation and, failing, delivers
        // nothing: the mode stays not done.
        Log_Msg(text);
    }
}

void CCheckSound::ScanThread(ScannerThreadParameter* parameter)
{
    auto* job = static_cast<CCheckSound*>(parameter->object);
    CScanner* scanner = job->m_pScanner;
    if (scanner != nullptr) {
        const int dpi = scanner->GetDpiOfMode(job->m_iMode);
        scanner->SetWindowResolution(dpi);
        job->EnsurePicture();
        job->m_Picture.m_iReceived = 0;
        CScan scan;
        scan.m_ptrScanner = scanner;
        scan.m_ptrPic = &job->m_Picture;
        // Its result is not used: a scan that delivers nothing leaves the
        // mode not done.
        scan.Scan(0, 0, kSoundScanWidthInches, kSoundScanLengthInches, dpi, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
        scanner->LoadPaperAndWait();
        if (job->m_Picture.m_iReceived > kSoundDoneBytes && job->m_iMode >= 0 && job->m_iMode < 2)
            job->m_bModeDone[job->m_iMode] = true;
    }
    parameter->result = static_cast<int32_t>(job->m_result);
    parameter->running = 0;
    job->m_bScanFinished.store(true, std::memory_order_release);
}

}  // namespace qln::checkbench
