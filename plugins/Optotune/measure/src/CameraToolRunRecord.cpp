/*
 * Judges moving averages against limits, camera by camera, and drives one timer step of a run. The
 * public queries go through CheckEach, which applies a private per-camera check to one camera or
 * to the whole set. The timer step reads a picture, analyses it and then calls the updateResults
 * hook, with mode choosing the stages; mode 2 hands the scan to a separate stitch object instead.
 */
#include "optotune/CameraToolRunRecord.h"

#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "optotune/LinePatternAnalysis.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

namespace {

// An average without samples fails whatever the limit, so a camera that was not measured cannot
// pass.
bool AtLeast(const CMovingAverage& m, double limit) { return m.GetCount() >= 1 && m.GetMean() >= limit; }

bool Within(const CMovingAverage& m, double limit)
{
    const double mean = m.GetMean();
    return m.GetCount() >= 1 && -limit <= mean && mean <= limit;
}

}  // namespace

CameraToolAverages::CameraToolAverages()
{
    for (CMovingAverage* group : {A, B, C, D, E, F, G})
        for (int i = 0; i < kCameras; ++i)
            group[i].Init(kWindow);
}

CameraToolRunRecord::CameraToolRunRecord() = default;
CameraToolRunRecord::~CameraToolRunRecord() = default;

void CameraToolRunRecord::ResetForRun()
{
    historyStart = 0;
    lastElapsed = 0;
    if (analysis)
        analysis->m_Recorder.m_iChannels = -1;
}

bool CameraToolRunRecord::CheckEach(int camera, bool (CameraToolRunRecord::*check)(int) const) const
{
    // A camera count outside 1 to kCameras fails; without this test zero cameras would pass, or
    // the loop would read past the averages.
    if (camera == kAllCameras) {
        const int count = averages.cameraCount;
        if (count < 1 || count > CameraToolAverages::kCameras)
            return false;
        for (int i = 0; i < count; ++i)
            if (!(this->*check)(i))
                return false;
        return true;
    }
    if (camera < 0 || camera >= CameraToolAverages::kCameras)
        return false;
    return (this->*check)(camera);
}

bool CameraToolRunRecord::LightPathOne(int i) const
{
    return Within(averages.C[i], averages.limitC) && Within(averages.D[i], averages.limitD);
}

bool CameraToolRunRecord::FocusOne(int i) const
{
    // Camera A has no left neighbour: its transition average is never fed.
    return AtLeast(averages.A[i], averages.limitA) && (i == 0 || AtLeast(averages.B[i], averages.limitB));
}

bool CameraToolRunRecord::WidthOne(int i) const { return Within(averages.E[i], averages.limitE); }

bool CameraToolRunRecord::TiltOne(int i) const
{
    return Within(averages.C[i], averages.fineLimitC) && Within(averages.D[i], averages.fineLimitD);
}

// Builds on FocusOne, so camera 0 is excused from the B average here too.
bool CameraToolRunRecord::MtfOne(int i) const
{
    return FocusOne(i) && Within(averages.F[i], averages.limitF) && AtLeast(averages.G[i], averages.limitG);
}

bool CameraToolRunRecord::IsLightPathOk(int camera) const { return CheckEach(camera, &CameraToolRunRecord::LightPathOne); }
bool CameraToolRunRecord::IsFocusOk(int camera) const { return CheckEach(camera, &CameraToolRunRecord::FocusOne); }
bool CameraToolRunRecord::IsWidthOk(int camera) const { return CheckEach(camera, &CameraToolRunRecord::WidthOne); }
bool CameraToolRunRecord::IsTiltOk(int camera) const { return CheckEach(camera, &CameraToolRunRecord::TiltOne); }
bool CameraToolRunRecord::IsMtfOk(int camera) const { return CheckEach(camera, &CameraToolRunRecord::MtfOne); }

void CameraToolRunRecord::KestroScan_TimerStep()
{
    if (!scan)
        return;
    if (mode == 2) {
        if (!stitchAndAlign)
            stitchAndAlign = std::make_unique<COscilloscopeStitchAndAlignment>();
        stitchAndAlign->DoTest(*scan);
        return;
    }
    // Read errors show in the analysis results and in the tool's controls.
    (void)scan->ReadNext();
    // Mode 4 stops after the read: neither the analysis nor updateResults runs.
    if (mode == 4 || !analysis)
        return;
    // The K-plate analysis of the new picture begins with C3X::ReSet.
    analysis->Analyze(*scan);
    if (mode == 3 || mode == 6)
        analysis->AnalyzeEndKPlates(*scan);
    if (updateResults)
        updateResults(*this);
}

int32_t CameraToolRunRecord::ElapsedMs(uint32_t start, uint32_t now)
{
    // Flipping the top bit of now when start has it set gives the difference modulo 2^31, so a
    // wrap of the 32-bit counter does no harm and the result is not negative. From 0xFFFFFFF0 to
    // 0x10 gives 32; a now 1 ms before start gives 2147483647.
    return static_cast<int32_t>(((now ^ (start & 0x80000000u)) - start) & 0x7FFFFFFFu);
}

}  // namespace qln::optotune
