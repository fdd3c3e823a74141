// What the oscilloscope dialogs' scan loops do alike, whatever their dialog:
// the scanner's correction on a worker thread with the elapsed time in the
// wait box, the extended-thickness question before it, a read error turned
// into what is reported, Quick Correct on the newest line, the MTF and line
// drift overlays of the overview, the camera motor step and the per-camera
// scan-width measurement of the K-plate view.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "calport/CalportRecords.h"

class C3X;
class CContScan;
class CLineDriftMeter;
class CMTFPatternTest;
class CScanner;

namespace qln::controls {
class CLPFControle;
}

namespace qln::optotune {

// "%s\n%d.%d%d": the wait text after `count` polls of 100 ms (minutes, tens
// of seconds, seconds).
std::string CorrectionElapsedText(const std::string& wait, int count);

// The scanner's camera adjustment and stitching on a worker thread. Run
// polls the thread every 100 ms of the platform clock, calls `pump` after
// every poll and `showText` with the elapsed text every tenth, and returns
// the thread's result once it has ended; the object joins a thread that
// still runs when it is destroyed.
class CCorrectionThread {
public:
    CCorrectionThread() = default;
    ~CCorrectionThread() { Join(); }
    CCorrectionThread(const CCorrectionThread&) = delete;
    CCorrectionThread& operator=(const CCorrectionThread&) = delete;

    int Run(CScanner& scanner, const std::string& wait, const std::function<void()>& pump,
            const std::function<void(const std::string&)>& showText);
    void Join();
    bool Running() const { return m_bRunning; }
    // The polls of the last run.
    int Polls() const { return m_iPolls; }

private:
    ScannerThreadParameter m_Parameter;
    std::thread m_Thread;
    bool m_bRunning = false;
    int m_iPolls = 0;
};

// Waits 1000 ms and, while the scanner reports extended thickness, asks
// string 659's question ("CCD Adjustment Test", OK and Cancel); false when
// the operator cancelled.
bool ConfirmExtendedThicknessOff(CScanner& scanner);

// A read error of the continuous scan as it is to be reported: on types 7
// and 8 the scanner's sense code, with 0x2C00 dropped (logged); 0: nothing.
int ReadErrorToReport(CScanner& scanner, int code);

// Quick Correct on the newest line: the first lines up to the target are
// summed, later ones corrected. Nothing while it is off.
void QuickCorrectionPass(CContScan& scan);

// A line handed to a view as a curve, padded with 0 to the profile's length
// in `store` when it is shorter; null for an empty line.
const uint8_t* CurveOf(std::vector<uint8_t>& store, const std::vector<uint8_t>& line, int length);

// The scan's three colour planes as every view's red, green and blue curves
// (when the scan has them).
void ShowColourCurves(CContScan& scan, std::initializer_list<controls::CLPFControle*> views);

// "Log": the continuous scan logs the line while its logging runs; true when
// this line ended it (the box is then unchecked).
bool LogPassLine(CContScan& scan);

// The MTF test on the scan's lines (red and blue not in gray) and, when it
// ran, its result lines, channel difference and pass band as the overview's
// curves and its limit, white and black as the overview's levels; without a
// result the overview's colour curves are removed. `curves` points to five
// stores for the padded lines. True when the test gave a result.
bool MtfOverlays(CMTFPatternTest& mtf, CContScan& scan, int cameras, controls::CLPFControle& overview,
                 std::vector<uint8_t>* curves);

// "Diff Scan": the drift meter (sized to the line on first use) takes the
// three lines, and the overview's curve of the selected colour becomes the
// meter's line of that colour (gray: the green curve with the gray line);
// the overview's MTF marks are cleared.
void DiffScanOverlay(CLineDriftMeter& drift, CContScan& scan, controls::CLPFControle& overview,
                     std::vector<uint8_t>& store);

// "Forward (1)" (1106) turns the camera's motor backward by 100, "Reverse
// (2)" (1107) forward by 100; camera B moves only with the newer camera
// handling. Errors are reported as "Turn Camera Right" and "Turn Camera
// left". The scanner's result (0 when nothing was sent).
int CameraMotorStep(CScanner& scanner, int camera, int id, bool newerCameraHandling);

// The K-plate view's scan-width step for one camera (simple or classic, as
// the analysis is set); when it is valid the camera's reference position
// becomes the middle X pattern's group centre. True when valid.
bool MeasureCameraScanWidth(C3X& analysis, CContScan& scan, int camera);

}  // namespace qln::optotune
