// The job of "65. Check Sound", without Qt: scans in the scanner's first two
// DPI modes, 18 x 24 inches in colour, so the operator hears the mechanics;
// a mode counts as done once a scan of it delivered more than 100 bytes.
// The picture is the job's: allocated once, for the larger of the two
// modes, before the first scan, and reused by every scan of the run (a
// 600 dpi scan takes about 513 MB).
#pragma once
#include <atomic>
#include <cstdint>

#include "errors/QlnResult.h"
#include "pictures/Picture.h"

class CScanner;
namespace qln::worker {
struct CheckSoundParamRecord;
}
struct ScannerThreadParameter;

namespace qln::checkbench {

using qln::worker::CheckSoundParamRecord;

inline constexpr int kSoundFailedError = 1128;
inline constexpr double kSoundScanWidthInches = 18;
inline constexpr double kSoundScanLengthInches = 24;
inline constexpr int kSoundDoneBytes = 100;

class CCheckSound {
public:
    CCheckSound(CScanner* scanner, const CheckSoundParamRecord* settings, void* results);

    // One scan in the job's mode (the thread's body); the parameter's object
    // is the job. Clears the parameter's running flag, then `finished`, last.
    static void ScanThread(ScannerThreadParameter* parameter);
    // The bytes a scan at `dpi` needs (what CScan::Scan asks for).
    static int64_t PictureBytes(int dpi);

    bool BothModesDone() const { return m_bModeDone[0] && m_bModeDone[1]; }
    int PictureAllocations() const { return m_iPictureAllocations; }

    QlnResult m_result = 0;
    const CheckSoundParamRecord* m_pHostSettings;
    void* m_pHostResults;
    CScanner* m_pScanner;
    CPicture m_Picture;
    int m_iMode = 0;
    bool m_bModeDone[2] = {false, false};
    bool m_bContinuous = false;
    // Set by the scan thread as its very last step (release order).
    std::atomic<bool> m_bScanFinished{false};

private:
    void EnsurePicture();
    int m_iPictureAllocations = 0;
};

}  // namespace qln::checkbench
