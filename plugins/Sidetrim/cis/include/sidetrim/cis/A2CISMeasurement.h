// The record one run of the CIS position adjustment or the CIS focus wizard
// measures with: the scanner set-up that puts the carriage over the focus
// pattern and starts the endless scan of one line, the reading of the next
// line, and the recording of the views' values into the host's results.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "fidello/TaskParamRecords.h"
#include "results/ResultsA2Mechanical.h"

class CScanner;
class CContScan;
class CPicture;

namespace sidetrim {

struct EdgeState;
struct CisState;

class CA2CISMeasurement {
public:
    CA2CISMeasurement();
    ~CA2CISMeasurement();
    CA2CISMeasurement(const CA2CISMeasurement&) = delete;
    CA2CISMeasurement& operator=(const CA2CISMeasurement&) = delete;

    // Makes the continuous scan over the scanner (which stays the caller's).
    void SetScanner(CScanner* scanner);

    // The scanner set-up (run on a worker thread): the carriage over the
    // focus pattern, the levels and the continuous scan. 0 or the result
    // code, which a failed step has shown with "Cont Scan SetUpScan()".
    // The waits end after kSetUpWaitSeconds of the platform clock or when
    // the stop flag is set.
    int SetUpScanner();
    // The next line into the scan's picture.
    int ReadNext();
    // The edge view's now, now minimum and now maximum of red, green and
    // blue appended to the results, whose CIS count becomes the scanner's.
    void Record(const EdgeState& edge);
    // The CIS view's pass flags (for its CIS count) into the first-pass or,
    // with recheck, the recheck bytes.
    void StorePass(const CisState& view, bool recheck);

    // The settings' resolution, or 600 when none is set.
    int Resolution() const;

    static constexpr int kSetUpWaitSeconds = 90;
    // The paper-status mask of the old scanners' carriage mode (the
    // scanner's meaning; handed on unchanged).
    static constexpr int32_t kCarriageStatusMask = 0xE101;

    int* m_pResult = nullptr;
    const qln::worker::A2CISPositionParamRecord* m_pSettings = nullptr;
    CResults_A2CISPositionAdjustment* m_pResults = nullptr;
    CScanner* m_pScanner = nullptr;
    std::unique_ptr<CPicture> m_pSparePicture;
    std::unique_ptr<CContScan> m_pScan;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bScanning{false};

private:
    // 0, the stop's 120 or the time-out after `start` (platform ms).
    int WaitResult(uint64_t start) const;
    int Fail(int code) const;
};

}  // namespace sidetrim
