// The light current calibration's object, its run, both loops, the black
// level work and the two scans.
#include "cis/LightCurrentCalibration.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "calport/CInquiryPages.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

using namespace cislight;

namespace {

constexpr int kWarmUpReads = 20;
// A camera passes the black level when all three colours have a darkest pixel of at least 18 and
// an average of at least 20.
constexpr int kBlackMinimum = 18;
constexpr int kBlackAverage = 20;
constexpr int kNoSignalStep = 15;
constexpr int kOffsetStep = 6;
// Red block of a camera's gain/offset record: odd offset, even offset.
constexpr int kRedOddOffset = 1;
constexpr int kRedEvenOffset = 5;

}  // namespace

CLightCurrentCalibration::CLightCurrentCalibration(CScanner* scanner, double lightCurrentReductionFactor)
    : m_pScanner(scanner),
      m_ContScan(scanner),
      m_pActiveContScan(&m_ContScan),
      m_iCameraCount(scanner ? scanner->GetCameraCount() : 0),
      m_pGainOffset(nullptr),
      m_dLightCurrentReductionFactor(lightCurrentReductionFactor)
{
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            m_dAverage[c][k] = -1.0;
            m_dMin[c][k] = 9999.0;
            m_dMax[c][k] = -1.0;
            m_dMinDiff[c][k] = 9999.0;
            m_dMaxDiff[c][k] = -1.0;
            m_dLampOffMax[c][k] = -1.0;
        }
    // Sized by the scanner's own count, not by kMaxCameras; AnalyzeBlackLevels therefore takes the
    // smaller of the two before it indexes the records.
    m_pGainOffset = new CGainOffset(std::max(0, m_iCameraCount));
}

CLightCurrentCalibration::~CLightCurrentCalibration()
{
    // The active scan can point at the member m_ContScan, which must not be deleted; the flag
    // tells when it is a separate heap object.
    if (m_bOwnsActiveContScan)
        delete m_pActiveContScan;
    delete m_pGainOffset;
    FreeRingBuffer();
}

// Limits the camera count to the rows of the per-camera tables, so loops over it stay inside them.
int CLightCurrentCalibration::Cameras() const { return std::clamp(m_iCameraCount, 0, kMaxCameras); }

// Gives the middle of the white patch when the sheet has one: top 4.0 and height 2.0 give 5.0.
// Without a patch it is a fixed 10.0.
double CLightCurrentCalibration::SheetPosition() const
{
    if (m_SheetInfo.WhitePatch.m_bPresent)
        return m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight / 2.0;
    return 10.0;
}

// Finds a camera's pixels in the joined line: its offset is the sum of the pixels of the cameras
// before it, 0 for camera 0, and ClipRange combines that with the camera's start and stop pixel
// and the line length.
PixelRange CLightCurrentCalibration::CameraRange(int camera, int length)
{
    const CPicture& pic = m_pActiveContScan->m_Pic;
    const long long offset = camera > 0 ? pic.SumCameraPixels(camera - 1) : 0;
    return ClipRange(offset, m_pScanner->GetCameraStartPixel(camera), m_pScanner->GetCameraStopPixel(camera),
                     length);
}

// ---------------------------------------------------------------- run

int CLightCurrentCalibration::FindLevels()
{
    m_pScanner->WriteTextToLog("CLightCurrentCalibration");
    m_iResult = 0;
    m_bBlackInitialized = false;
    m_bWhiteInitialized = false;

    // The black initialisation writes zero currents into the stored record
    // and the panchromatic block: keep what the scanner holds, so that a run
    // that ends before its final write can put it back.
    int result = m_pScanner->GetLightCurrents(m_SavedRecord);
    if (result != 0) {
        Log_Msg_Hex("GetLightCurrents: failed", result);
        return m_iResult = result;
    }
    result = m_pScanner->ReadBuffer25(m_SavedPanchromatic);
    if (result != 0) {
        Log_Msg_Hex("ReadBuffer25: failed", result);
        return m_iResult = result;
    }
    // Set only after both reads succeeded, so RestoreSavedLightValues cannot write back a
    // half-read state.
    m_bSaved = true;

    // Black comes before white because the white level needs its results: m_bBlackOk for the end
    // of the loop and m_dLampOffMax to recognise unlit pixels.
    result = FindBlackLevel();
    if (result != 0) {
        Log_Msg_Hex("FindBlackLevel: failed", result);
        // The result stays in a local variable during the restore, and the restore does not touch
        // m_iResult, so the caller gets the error that ended the run.
        RestoreSavedLightValues();
        return m_iResult = result;
    }
    result = FindWhiteLevel();
    if (result != 0) {
        Log_Msg_Hex("FindWhiteLevel: failed", result);
        RestoreSavedLightValues();
    }
    return m_iResult;
}

// Puts the saved currents back in three transfers. A failed one is only logged, so the remaining
// ones are still tried.
void CLightCurrentCalibration::RestoreSavedLightValues()
{
    if (!m_bSaved)
        return;
    Log_Msg("Restore Actual Light Current Settings");
    // The saved record has eight bytes per camera, the block six: only the first six are taken
    // over, so camera 1 moves from bytes 8-13 to bytes 6-11.
    uint8_t block[kBlockBytes] = {};
    for (int c = 0; c < kMaxCameras; ++c)
        std::memcpy(block + 6 * c, m_SavedRecord + 8 * c, 6);
    int result = m_pScanner->Send_PanChromatic_ValuesToScanner(block, kSelectorFinal);
    if (result != 0)
        Log_Msg_Hex("Send_PanChromatic_ValuesToScanner: failed", result);
    result = m_pScanner->SetLightCurrents(m_SavedRecord, kSelectorLoop);
    if (result != 0)
        Log_Msg_Hex("SetLightCurrents: failed", result);
    result = m_pScanner->SetPanchromaticLightCurrents(m_SavedPanchromatic, kSelectorLoop);
    if (result != 0)
        Log_Msg_Hex("SetPanchromaticLightCurrents: failed", result);
}

int CLightCurrentCalibration::FindBlackLevel()
{
    const int steps = RunLoop([this] { BlackLevelStep(); }, m_bBlackOk, m_bCancelled, m_iResult);
    if (steps >= kLoopLimit) {
        Log_Msg("ERROR_LIGHT_LEVEL_CALIBRATION_MAX_LOOP_EXCEEDED");
        m_iResult = ResultOf(1042);
        for (int c = 0; c < m_iCameraCount; ++c)
            CCamera::SetGlobalCameraFailed(c);
    }
    m_pScanner->StopScan();
    if (m_bUseContinuousScan) {
        const int stop = m_pScanner->PaperWaitStop(m_pScanner->RefeedPaper(true));
        // A cancel or a lost scanner at the refeed is the result, whatever came before.
        if (stop != 0)
            m_iResult = stop;
    }
    return m_iResult;
}

int CLightCurrentCalibration::FindWhiteLevel()
{
    const int steps = RunLoop([this] { WhiteLevelStep(); }, m_bFinished, m_bCancelled, m_iResult);
    if (steps >= kLoopLimit) {
        Log_Msg("ERROR_LIGHT_LEVEL_CALIBRATION_MAX_LOOP_EXCEEDED");
        m_iResult = ResultOf(1042);
        for (int c = 0; c < m_iCameraCount; ++c)
            CCamera::SetGlobalCameraFailed(c);
    }
    m_pScanner->StopScan();
    // The steps themselves send with m_bFinished still false, as loop values. Only this call, with
    // the flag set and no error, cancel or exceeded limit, takes the final branch that also writes
    // the stored record.
    if (m_bFinished && m_iResult == 0 && steps < kLoopLimit && !m_bCancelled)
        m_iResult = SendLightLevelToScanner(&m_ContScan);
    if (m_bUseContinuousScan) {
        const int stop = m_pScanner->PaperWaitStop(m_pScanner->RefeedPaper(true));
        // A cancel or a lost scanner at the refeed is the result, whatever came before.
        if (stop != 0)
            m_iResult = stop;
    }
    return m_iResult;
}

// ---------------------------------------------------------------- black level

int CLightCurrentCalibration::BlackLevelStep()
{
    if (!m_bBlackInitialized) {
        const int result = InitializeBlackLevels();
        // Set before the result is looked at, so a failed initialisation is reported and not tried
        // a second time by a later step.
        m_bBlackInitialized = true;
        if (result != 0) {
            Log_Msg_Hex("InitializeBlackLevels: failed", result);
            return m_iResult = result;
        }
    }
    int result = m_bUseContinuousScan ? DoScan(true) : DoScan_E0(true);
    if (result != 0) {
        Log_Msg_Hex("DoScan_E0: failed", result);
        return m_iResult = result;
    }
    result = AnalyzeBlackLevels(m_pActiveContScan);
    if (result != 0) {
        Log_Msg_Hex("AnalyzeBlackLevels: failed", result);
        return m_iResult = result;
    }
    m_pScanner->StopScan();
    // A raise that reached 255 ends the camera's part of the loop, but the
    // scanner still has to get it.
    if (!m_bBlackOk || m_bOffsetRaised) {
        m_pActiveContScan = &m_ContScan;
        result = m_pScanner->SendGainOffset(m_pGainOffset, -1);
        if (result != 0) {
            Log_Msg_Hex("SendGainOffset: failed", result);
            return m_iResult = result;
        }
    }
    m_bFinished = m_bMaximized && m_bCoarseEqual && m_bFineEqual && m_bBlackOk;
    m_pGainOffset->LogValues(m_pActiveContScan->m_ptrScanner->IsType7Or8());
    PollCancel();
    return m_iResult;
}

int CLightCurrentCalibration::InitializeBlackLevels()
{
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            m_iLightCurrent[c][k] = 0;
            m_dAverage[c][k] = 0.0;
        }
    m_iResult = SendLightLevelToScanner(m_pActiveContScan);
    if (m_iResult != 0)
        return m_iResult;
    m_bCancelled = false;
    m_bFinished = false;
    // Taken up by the next scan, which clears it again; later scans of the loop then leave the
    // paper where it is.
    m_bPositionPaper = true;
    m_bBlackOk = false;
    CGainOffset::CameraData* data = m_pGainOffset->Data();
    for (int c = 0; c < m_pGainOffset->Count(); ++c) {
        int16_t* v = data[c].values;
        // Groups of eight: red, green, blue, mono; 0 odd gain, 1 odd offset,
        // 4 even gain, 5 even offset.
        for (int group : {0, 24}) {
            // Both pixel halves of red and mono start at gain 12 and offset 120.
            // AnalyzeBlackLevels raises only the red offsets from there: steps of 6 reach the cap
            // of 255 at the 23rd raise (22 raises give 252), steps of 15 at the 9th.
            v[group + 4] = 12;
            v[group + 5] = 120;
            v[group + 0] = 12;
            v[group + 1] = 120;
        }
        for (int group : {8, 16}) {
            v[group + 4] = 0;
            v[group + 5] = 0;
            v[group + 0] = 0;
            v[group + 1] = 0;
        }
    }
    m_iResult = m_pScanner->SendGainOffset(m_pGainOffset, -1);
    return m_iResult;
}

// Measures the darkest, brightest and average pixel per camera and colour, then raises the offsets
// of cameras that are too dark. If m_bBlackOk is still set at the end, each camera is bright
// enough or has an offset at the cap.
int CLightCurrentCalibration::AnalyzeBlackLevels(CContScan* scan)
{
    m_bBlackOk = true;
    m_bOffsetRaised = false;
    const int cameras = std::min(Cameras(), m_pGainOffset->Count());
    const int length = std::max(0, scan->m_iLineLength);
    char text[200];
    for (int c = 0; c < cameras; ++c) {
        const PixelRange range = CameraRange(c, length);
        for (int k = 0; k < 3; ++k) {
            const uint8_t* line = scan->GetColorBuffer(k);
            double lowest = 9999.0;
            double highest = -1.0;
            double sum = 0.0;
            // Without a line the sentinels stay and the sum is 0, which the second loop takes as
            // no signal.
            if (line)
                for (int p = range.first; p < range.last; ++p) {
                    lowest = std::min<double>(lowest, line[p]);
                    highest = std::max<double>(highest, line[p]);
                    sum += line[p];
                }
            m_dMin[c][k] = lowest;
            m_dMax[c][k] = highest;
            // Kept apart from m_dMax, which the white level loop overwrites; MaximizeChannels
            // compares lit pixels with it.
            m_dLampOffMax[c][k] = highest;
            m_dAverage[c][k] = sum / range.Divisor();
            Log_Msg(Format(text, "CLightCurrentCalibration::AnalyzeBlackLevels Camera %d, Color %d: min %d, max %d, avg %d",
                           c, k, static_cast<int>(m_dMin[c][k]), static_cast<int>(m_dMax[c][k]),
                           static_cast<int>(m_dAverage[c][k])));
        }
    }
    CGainOffset::CameraData* data = m_pGainOffset->Data();
    for (int c = 0; c < cameras; ++c) {
        // One dark colour is enough to raise the offset, but the large step needs all three
        // without signal: averages of 0, 0 and 3 give a step of 6.
        bool low = false;
        bool noSignal = true;
        for (int k = 0; k < 3; ++k) {
            low = low || m_dMin[c][k] < kBlackMinimum || m_dAverage[c][k] < kBlackAverage;
            noSignal = noSignal && m_dAverage[c][k] < 0.001;
        }
        if (!low) {
            Log_Msg("CLightCurrentCalibration::AnalyzeBlackLevels offset ok");
            continue;
        }
        const int step = noSignal ? kNoSignalStep : kOffsetStep;
        int16_t* v = data[c].values;
        // Only the red offsets change, though any colour can ask for it. The cap keeps the value
        // at 255: 250 plus 6 becomes 255.
        v[kRedOddOffset] = static_cast<int16_t>(std::min(v[kRedOddOffset] + step, 255));
        v[kRedEvenOffset] = static_cast<int16_t>(std::min(v[kRedEvenOffset] + step, 255));
        m_bOffsetRaised = true;
        // Another pass makes sense only while both offsets have room. Once one is at 255 the
        // camera no longer holds the loop, even if it is still dark.
        if (v[kRedOddOffset] < 255 && v[kRedEvenOffset] < 255)
            m_bBlackOk = false;
        Log_Msg(Format(text, "CLightCurrentCalibration::AnalyzeBlackLevels offset incremented %d to %d", step,
                       static_cast<int>(v[kRedOddOffset])));
    }
    return m_iResult;
}

// ---------------------------------------------------------------- scans

bool CLightCurrentCalibration::CalculationListSwitching()
{
    return m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false);
}

void CLightCurrentCalibration::EnableCalculationsWithEntry2(bool on, int line)
{
    AddList list;
    m_pScanner->InitCalculations(&list);
    list.entry[2] = on;
    m_pScanner->EnableCalculations(&list, std::string("CLightCurrentCalibration::DoScan") + " (" + __FILE__ +
                                              " line " + std::to_string(line) + ")");
}

// Continuous scan: positions the paper if asked, opens the window, drops the warm-up reads and
// fills the ring buffer with kRingLines clean lines. Return 0 means the ring is full, which
// AverageRingBuffer relies on.
int CLightCurrentCalibration::DoScan(bool lightOff)
{
    CScanner& s = *m_pScanner;
    m_ContScan.m_ptrScanner = m_pScanner;
    s.Adjust().Disable(AdjustNoWait);
    const bool switching = CalculationListSwitching();
    if (switching)
        EnableCalculationsWithEntry2(false, __LINE__);

    if (m_bPositionPaper) {
        m_bPositionPaper = false;
        double position = SheetPosition();
        // The page value counts in 1/2540 of the position's unit and half of it is added: 508
        // gives 0.1. The position goes to the scanner multiplied by 1200, so 10.0 becomes 12000.
        if (s.IsType7Or8())
            position += s.InquiryPages().GetUInt16(PageC4, 58, 0) / 2540.0 / 2.0;
        s.PositionPaper(static_cast<int>(position * 1200));
        if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kStandardWaitSeconds, false)); stop != 0)
            return m_iResult = stop;
    }

    m_ContScan.m_bLightOffRow1 = lightOff;
    m_ContScan.m_bLightOffRow2 = lightOff;
    m_ContScan.m_bFourfoldGain = false;
    // A failed window only sets m_iResult: that keeps the warm-up loop from starting, and the
    // check after it returns.
    const int window = m_ContScan.SetScanWindow(static_cast<int>(ScanModeType::RGB));
    if (window != 0)
        m_iResult = WindowFailureResult(window);

    auto pollCancel = [&] {
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Log_Msg("CCancel::IsCancelRequested() PCABC 3");
            m_iResult = ResultOf(120);
        }
    };
    for (int i = 0; i < kWarmUpReads && m_iResult == 0; ++i) {
        const int result = m_ContScan.ReadNext();
        if (result != 0)
            return m_iResult = result;
        pollCancel();
    }
    if (m_iResult != 0)
        return m_iResult;

    // Blocks with CIS noise are skipped; a scanner that never delivers a
    // clean block ends the scan as one without data.
    int stored = 0;
    int readsWithoutLine = 0;
    while (stored < kRingLines && m_iResult == 0) {
        const int result = m_ContScan.ReadNext();
        if (result != 0)
            return m_iResult = result;
        // Has to follow a read, since the size comes from the camera pixels of the picture; after
        // the first success the call returns at once.
        AllocateRingBuffer();
        const CPicture& pic = m_ContScan.m_Pic;
        // A block counts only if it delivers a whole line of three bytes per pixel; a shorter one
        // is treated like a noisy one.
        const int bytes = std::min(m_iLineBytes, std::max(0, pic.m_iReceived));
        if (!m_RingBuffer.empty() && m_iLineBytes > 0 && bytes == m_iLineBytes && pic.m_Buffer &&
            m_ContScan.BufferWithoutCISNoise()) {
            std::memcpy(m_RingBuffer[static_cast<size_t>(stored)].data(), pic.m_Buffer, static_cast<size_t>(bytes));
            ++stored;
            m_iRingLines = std::max(m_iRingLines, stored);
            // The counter is for reads in a row, so a stored line starts it afresh; only an
            // unbroken run of useless blocks gives result 993.
            readsWithoutLine = 0;
        } else if (++readsWithoutLine >= CContScanPicture::kMaxReadsWithoutLines) {
            Log_Msg("CLightCurrentCalibration::DoScan no block without CIS noise");
            m_iResult = ResultOf(993);
        }
        pollCancel();
    }

    s.StopScan();
    if (switching)
        EnableCalculationsWithEntry2(true, __LINE__);
    s.Adjust().AdjustAndStitch(AdjustWait);
    return m_iResult;
}

// Single scan instead of a continuous one: it reads into the picture of m_ContScan, so the black
// level analysis finds its data at the same place as after DoScan.
int CLightCurrentCalibration::DoScan_E0(bool lightOff)
{
    CScanner& s = *m_pScanner;
    CScan scan;
    scan.m_ptrScanner = m_pScanner;
    scan.m_ptrPic = &m_ContScan.m_Pic;
    const double y = SheetPosition();
    const double width = s.InquiryPages().GetInt32(PageC1, 28, 0);
    const int resolution = s.GetResolution();

    s.Adjust().Disable(AdjustNoWait);
    const bool switching = CalculationListSwitching();
    if (switching)
        EnableCalculationsWithEntry2(false, __LINE__);
    // The first scan after an initialisation handles the paper; the later ones switch paper
    // handling off, so the sheet stays put.
    if (m_bPositionPaper)
        m_bPositionPaper = false;
    else
        s.m_bPaperHandlingOff = true;
    s.m_bUse_CIS_LightOff = lightOff;
    s.m_bUse_CIS_LightOff_Row2 = lightOff;
    m_ContScan.m_bFourfoldGain = false;
    // The result is held back until the calculations are enabled again and the buffers prepared,
    // so both happen after a failed scan too.
    m_iResult = scan.Scan(0, y, width / 1200.0, 0.2, resolution, 3, false, 255, 0, 255, 224, 1.0, 0, 0, -1);
    if (switching)
        EnableCalculationsWithEntry2(true, __LINE__);
    s.Adjust().AdjustAndStitch(AdjustWait);
    m_ContScan.m_ptrScanner = m_pScanner;
    m_ContScan.PrepareBuffers();
    return m_iResult;
}

void CLightCurrentCalibration::PollCancel()
{
    if (CCancel::IsCancelRequested()) {
        m_bCancelled = true;
        CCancel::SetCancelled();
        m_iResult = ResultOf(120);
        Log_Msg("CANCEL:: CCancel::IsCancelRequested() detected in CLightCurrentCalibration.");
    }
}

// ---------------------------------------------------------------- members without a caller

void CLightCurrentCalibration::Reset()
{
    m_bBlackOk = m_bMaximized = m_bCoarseEqual = m_bFineEqual = false;
    m_bBlackInitialized = m_bWhiteInitialized = false;
    FreeRingBuffer();
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            m_iLightCurrent[c][k] = 0;
            m_iLastStep[c][k] = 0;
            m_bChannelDone[c][k] = false;
        }
}

int CLightCurrentCalibration::SendGainOffset()
{
    return m_iResult = m_pScanner->SendGainOffset(m_pGainOffset, -1);
}

int CLightCurrentCalibration::IndexOfMinimum(const double* values, int count)
{
    if (count < 2)
        return 0;
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] < values[best])
            best = i;
    return best;
}

// True when the smallest increase looks like saturation but under one percent of the pixels are
// affected: of 2000 pixels at most 19.
bool CLightCurrentCalibration::IsDustOnly(int camera, int colour, int pixelCount)
{
    if (camera < 0 || camera >= kMaxCameras || colour < 0 || colour > 2)
        return false;
    return m_dMinDiff[camera][colour] <= 2.5 && m_iMinDiffCount[camera][colour] < static_cast<int>(pixelCount * 0.01);
}

// ---------------------------------------------------------------- ring buffer

void CLightCurrentCalibration::AllocateRingBuffer()
{
    // Allocates once; only FreeRingBuffer, which clears the counts too, lets a new size in.
    if (!m_RingBuffer.empty() || m_iPixelCount > 0 || m_iLineBytes > 0)
        return;
    const CPicture& pic = m_pActiveContScan->m_Pic;
    int pixels = pic.SumCameraPixels(7);
    if (pic.m_iWidth > 0)
        pixels = std::min(pixels, pic.m_iWidth);
    if (pixels <= 0)
        return;
    m_iPixelCount = pixels;
    m_iLineBytes = 3 * pixels;
    m_RingBuffer.assign(kRingLines, std::vector<uint8_t>(static_cast<size_t>(m_iLineBytes), 0));
    m_iRingLines = 0;
    for (int k = 0; k < 3; ++k) {
        m_Average[k].assign(static_cast<size_t>(pixels), 0.0);
        // The previous averages start at 0, so the first increase MaximizeChannels sees is the
        // full average.
        m_Previous[k].assign(static_cast<size_t>(pixels), 0.0);
    }
}

void CLightCurrentCalibration::FreeRingBuffer()
{
    m_RingBuffer.clear();
    m_RingBuffer.shrink_to_fit();
    for (int k = 0; k < 3; ++k) {
        m_Average[k] = {};
        m_Previous[k] = {};
    }
    m_iRingLines = 0;
    m_iPixelCount = 0;
    m_iLineBytes = 0;
}
