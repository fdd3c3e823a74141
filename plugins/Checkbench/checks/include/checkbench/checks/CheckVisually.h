// The job of "64. Check Visually" (no Qt): the colour and grey scans of the
// test sheet, the black point's display table and the work of the dialog's
// two threads, "Do Test" (adjust and stitch, then the scans) and "Basic
// Cal." (the host's bar-code and basic calibration tasks, the flash label,
// adjust and stitch).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "errors/QlnResult.h"
#include "pictures/Picture.h"

class CScanner;
namespace qln::worker {
struct CheckVisuallyParamRecord;
}

namespace qln::checkbench {

using qln::worker::CheckVisuallyParamRecord;

inline constexpr int kCheckVisuallyFailedError = 1126;
inline constexpr int kDefaultBlackPoint = 180;
// The sheet's area and the paper waits.
inline constexpr double kVisualScanWidthInches = 18.0;
inline constexpr double kVisualScanLengthInches = 24.0;
inline constexpr int kPaperReadySeconds = 90;

using DisplayTable = std::array<uint8_t, 256>;

// 0 up to the black point b, above it (v - b) * 255 / (255 - b) rounded and
// at most 255; the identity's slope for b above 254. b is taken within 0 ... 255.
DisplayTable BlackPointTable(int blackPoint);

class CCheckVisually {
public:
    CCheckVisually(CScanner* scanner, const CheckVisuallyParamRecord* settings, void* results);

    // Resolution, the paper loaded and ready, the scan of 18 x 24 inches with
    // the paper handling off; the job's result (the scan's own is not used).
    QlnResult ScanPicture(bool colour);
    void MakeBlackPointTable(DisplayTable& table) const { table = BlackPointTable(m_iBlackPoint); }

    // The threads' work; each returns the job's result.
    QlnResult DoTest();
    QlnResult BasicCalibration();

    // The paper loaded and ready (OK and Failed before the dialog closes).
    void LoadPaperAndWaitReady();

    CScanner* Scanner() const { return m_pScanner; }
    const CheckVisuallyParamRecord* Settings() const { return m_pSettings; }
    void SetBlackPoint(int blackPoint);
    int BlackPoint() const { return m_iBlackPoint; }
    // The host's results record, kept for the host; the check writes nothing to it.
    void* Results() const { return m_pResults; }

    std::atomic<int32_t> m_iResult{0};
    CPicture m_ColorPicture;
    CPicture m_GrayPicture;

private:
    CScanner* m_pScanner;
    const CheckVisuallyParamRecord* m_pSettings;
    void* m_pResults;
    int m_iBlackPoint = kDefaultBlackPoint;
};

// True when a picture holds received data.
bool PictureHasData(const CPicture& picture);

}  // namespace qln::checkbench
