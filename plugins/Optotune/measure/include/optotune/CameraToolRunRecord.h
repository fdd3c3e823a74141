// The parameter block of one run of the camera alignment tool: the mode, the
// objects the tool works on, seven groups of per-camera moving averages with
// their pass limits, the five pass checks that colour the camera tabs, and
// the step that the tool's scan loop runs once per pass. An oscilloscope
// dialog builds it in the button handler's stack frame, sets the mode and
// the objects, calls ResetForRun and runs the tool; the controls of the tool
// read it (they know it as KestroScanState).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "statistics/Statistics.h"

class C3X;
class CContScan;
class COscilloscopeStitchAndAlignment;

namespace qln::optotune {

class LinePatternAnalysis;

// Seven groups of one moving average of 10 values per camera, with the
// limits of the checks; fixed at construction.
struct CameraToolAverages {
    static constexpr int kCameras = 8;
    static constexpr int kWindow = 10;
    CameraToolAverages();
    CameraToolAverages(const CameraToolAverages&) = delete;
    CameraToolAverages& operator=(const CameraToolAverages&) = delete;

    CMovingAverage A[kCameras];  // focus ratio, percent
    CMovingAverage B[kCameras];  // transition ratio to the left neighbour, percent
    double limitA = 70.0;
    double limitB = 80.0;
    CMovingAverage C[kCameras];  // current alignment value
    double limitC = 1.0;
    double fineLimitC = 0.5;
    CMovingAverage D[kCameras];  // third minus first current value
    double limitD = 1.0;
    double fineLimitD = 0.5;
    CMovingAverage E[kCameras];  // second minus first width value
    double limitE = 0.5;
    CMovingAverage F[kCameras];  // 100 x first MTF value
    double limitF = 10.0;
    CMovingAverage G[kCameras];  // 100 x second MTF value
    double limitG = 45.0;
    int32_t cameraCount = 8;
};

class CameraToolRunRecord {
public:
    // A camera index that stands for every camera of the record's count.
    static constexpr int kAllCameras = 255;

    CameraToolRunRecord();
    // Deletes the stitch-and-align object that a mode-2 step created; none
    // of the opener's objects.
    ~CameraToolRunRecord();
    CameraToolRunRecord(const CameraToolRunRecord&) = delete;
    CameraToolRunRecord& operator=(const CameraToolRunRecord&) = delete;

    // History fields back to 0; with an analysis object, its history camera
    // count to -1 so that the next result update initialises the history.
    void ResetForRun();

    // Pass checks of a camera (0-7, or kAllCameras: every camera of the
    // count must pass). A camera outside fails.
    bool IsLightPathOk(int camera) const;
    bool IsFocusOk(int camera) const;
    bool IsWidthOk(int camera) const;
    bool IsTiltOk(int camera) const;
    bool IsMtfOk(int camera) const;

    // One pass of the tool's scan loop: mode 2 one stitch-and-align step,
    // mode 4 one read, every other mode one read and, with an analysis
    // object, the K-plate analysis of the picture (modes 3 and 6 also the
    // K-plate offset measurement) and the result update.
    void KestroScan_TimerStep();

    // Milliseconds between two ticks of plat::TickCount by the tool's rule:
    // ((now XOR the high bit of start) - start), low 31 bits.
    static int32_t ElapsedMs(uint32_t start, uint32_t now);

    int32_t mode = 0;
    C3X* analysis = nullptr;
    CContScan* scan = nullptr;
    // Created by the first mode-2 step and owned here; the tool's camera
    // side control borrows it.
    std::unique_ptr<COscilloscopeStitchAndAlignment> stitchAndAlign;
    LinePatternAnalysis* linePattern = nullptr;
    CameraToolAverages averages;
    uint32_t historyStart = 0;
    int32_t lastElapsed = 0;
    // The tool's result update that the step calls after the analysis; set
    // by the tool that holds the record, empty otherwise.
    std::function<void(CameraToolRunRecord&)> updateResults;

private:
    bool CheckEach(int camera, bool (CameraToolRunRecord::*check)(int) const) const;
    bool LightPathOne(int camera) const;
    bool FocusOne(int camera) const;
    bool WidthOne(int camera) const;
    bool TiltOne(int camera) const;
    bool MtfOne(int camera) const;
};

// The name under which the tool's controls know the record.
using KestroScanState = CameraToolRunRecord;

}  // namespace qln::optotune
