/*
 * Takes a scanner from paper loading to an open RGB scan window, then hands out lines and stores
 * what was measured. SetScanner must come first, because SetUpScanner and ReadNext return -1
 * without a scan object. During set-up both waiting loops ask WaitResult whether to give up, and
 * later failures leave through Fail. Settings and result pointers may be null: defaults apply, or
 * the storing is skipped.
 */
#include "sidetrim/cis/A2CISMeasurement.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "binding/ScanFwd.h"
#include "errors/ErrorTextClient.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "Sharedstate/Logger.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "sidetrim/cis/CisFocusMath.h"

namespace sidetrim {

namespace {
constexpr int kCancelled = 120;
constexpr int kReady = 48;
}  // namespace

CA2CISMeasurement::CA2CISMeasurement() : m_pSparePicture(std::make_unique<CPicture>()) {}

CA2CISMeasurement::~CA2CISMeasurement() = default;

// The old scan goes before the pointer changes, so m_pScan never belongs to a scanner other than
// m_pScanner. Null leaves both empty.
void CA2CISMeasurement::SetScanner(CScanner* scanner)
{
    m_pScan.reset();
    m_pScanner = scanner;
    if (scanner)
        m_pScan = std::make_unique<CContScan>(scanner);
}

int CA2CISMeasurement::Resolution() const
{
    if (m_pSettings && m_pSettings->ScanResolution > 0)
        return m_pSettings->ScanResolution;
    return 600;
}

// Returns 0 to keep waiting. The stop flag is tested before the clock, so a stop wins over a
// timeout. start must be a TickCount64 value.
int CA2CISMeasurement::WaitResult(uint64_t start) const
{
    if (m_bStop.load())
        return kCancelled;
    if (plat::TickCount64() - start >= static_cast<uint64_t>(kSetUpWaitSeconds) * 1000u)
        return kErrorTimeOutOnRequest;
    return 0;
}

// Hands the code back so that a step can report and leave in one statement. A stop during set-up
// passes through here too, as code 120.
int CA2CISMeasurement::Fail(int code) const
{
    // The box carries the code's text only: the log keeps which step failed.
    Log_Msg("Cont Scan SetUpScan() " + std::to_string(code), true);
    ReportErrorCode(static_cast<QlnResult>(code), m_pScanner ? m_pScanner->GetHandle() : 0, "Cont Scan SetUpScan()");
    if (m_pResult)
        *m_pResult = code;
    return code;
}

// Returns 0 when the scan window is open. The early -1 is returned without a report; other
// non-zero codes have already gone through Fail.
int CA2CISMeasurement::SetUpScanner()
{
    if (!m_pScanner || !m_pScan)
        return -1;
    CScanner& s = *m_pScanner;
    const int handle = s.GetHandle();
    if (s.GetGeneration() < 10) {
        const uint64_t start = plat::TickCount64();
        // Each round sends the request again. The time limit is tested only between rounds, so a
        // slow Q8_PaperReady can stretch it.
        for (;;) {
            (void)ScanFwd_Send(handle, nullptr, 0, 137, 3);
            (void)s.Q8_PaperReady(kStandardWaitSeconds, false);
            if (s.GetPaperStatus() == kReady)
                break;
            if (int code = WaitResult(start))
                return Fail(code);
            plat::SleepMs(100);
        }
        m_pScan->m_iStatusMask = kCarriageStatusMask;
    } else {
        (void)s.LoadPaper(false);
        (void)s.Q8_PaperReady(kStandardWaitSeconds, false);
    }

    // The position is scaled by 1200 and cut to a whole number: the default 18.5 becomes 22200.
    const double inch = m_pSettings ? m_pSettings->MoveCarriageToPosition : 18.5;
    int error = ScanFwd_ObjectPosition(handle, 2, static_cast<int>(inch * 1200.0));
    s.GetRealError(error);
    if (error != 0)
        return Fail(error);

    // A fresh start time gives this wait its full limit, whatever the paper wait used up.
    const uint64_t waitStart = plat::TickCount64();
    int status = 0;
    int position = 0;
    while (s.GetPaperStatusAndPosition(status, position) && status >= 32 && status <= 47) {
        if (int code = WaitResult(waitStart))
            return Fail(code);
        plat::SleepMs(100);
    }

    uint8_t zeros[4] = {};
    (void)ScanFwd_Send(handle, zeros, sizeof zeros, 255, 0);
    // One level serves all three channels. The calculations switched off below are switched on
    // again by the dialog's stopScanning step.
    const int level = s.IsColorScanner() ? 193 : 214;
    (void)s.SetRGBLevels(level, level, level, 0, 0, 0, false);
    (void)s.EnableAllCalculations(false);

    m_pScan->m_iResolutionOverride = Resolution();
    int code = m_pScan->SetScanWindow(static_cast<int>(ScanModeType::RGB));
    if (code != 0)
        return Fail(code);
    return 0;
}

int CA2CISMeasurement::ReadNext()
{
    if (!m_pScan)
        return -1;
    return m_pScan->ReadNext();
}

// Appends three entries per call, so the order of calls gives the layout: with six edges recorded
// into empty vectors, edge 4, channel 1 is entry 3 * 4 + 1 = 13.
void CA2CISMeasurement::Record(const EdgeState& edge)
{
    if (!m_pResults)
        return;
    for (int c = 0; c < 3; ++c) {
        m_pResults->m_vecFocusValue.push_back(edge.now[c]);
        m_pResults->m_vecLowerLimit.push_back(edge.nowMin[c]);
        m_pResults->m_vecUpperLimit.push_back(edge.nowMax[c]);
    }
    if (m_pScanner)
        m_pResults->m_iUnitCount = m_pScanner->GetCameraCount();
}

void CA2CISMeasurement::StorePass(const CisState& view, bool recheck)
{
    if (!m_pResults)
        return;
    bool* target = recheck ? m_pResults->m_bApprovedAfterRecheck : m_pResults->m_bApproved;
    // The count is held to the result array's size; entries from count upwards keep their earlier
    // values.
    const int count = std::clamp(view.cisCount, 0, CResults_A2CISPositionAdjustment::kMaxUnits);
    for (int i = 0; i < count; ++i)
        target[i] = view.pass[i];
}

}  // namespace sidetrim
