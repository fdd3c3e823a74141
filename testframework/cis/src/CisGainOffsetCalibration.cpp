// CCisGainOffsetCalibration: the object, the run, the measured scan of one
// step and the measurements of its averaged lines.
#include "cis/CisGainOffsetCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CAdjust.h"
#include "calport/CGainOffset.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace cis {

// Calibrates the analogue gain and offset of a row of cameras by scanning, measuring and
// correcting in numbered steps. Run resets the state and RunPasses drives the estimates twice,
// first with the light off and then with it on. DoScanning sends the gain/offset table of the
// current step to the scanner, scans, and has DoCalculate turn the averaged lines into one
// histogram per camera and channel; EvaluateIntensities reduces these to levels and decides
// whether the cameras are in range. The steps share m_iStep, which selects the table, and
// m_bLightOff, which changes both how a scan is lit and how it is measured. PrepareStep must make
// a step's table before values are stored in it.
std::string CallerText(const char* operation, const char* file, int line)
{
    return std::string(operation) + " (" + file + " line " + std::to_string(line) + ")";
}

}  // namespace cis

namespace {

constexpr int kPaperReadySeconds = 90;
constexpr int kHistogramBins = 256;

// Both ends of a range belong to it, so {18, 18} matches family 18 alone.
bool InFamilies(int family, std::initializer_list<std::pair<int, int>> ranges)
{
    for (const auto& [low, high] : ranges)
        if (family >= low && family <= high)
            return true;
    return false;
}

}  // namespace

// The table of step 0 exists from here on, and its count is what CameraCount and PrepareStep use
// later. Without a scanner it is built for zero cameras.
CCisGainOffsetCalibration::CCisGainOffsetCalibration(CScanner* scanner) : m_pScanner(scanner)
{
    // The trailing parentheses zero the bins, so a level read before any scan comes out as 0.
    for (auto& channel : m_Histogram)
        for (auto& histogram : channel)
            histogram = new uint32_t[kHistogramBins]();
    const int cameras = scanner ? std::clamp(scanner->GetCameraCount(), 0, cis::kMaxCameras) : 0;
    m_pGainOffset[0] = new CGainOffset(cameras);
    InitGainOffsetDefaults(m_pGainOffset[0]);
    // Levels are sized for kMaxCameras rather than the present count, so a camera index below
    // CameraCount() fits.
    m_pLevels[0] = new cis::CameraLevels[cis::kMaxCameras];
    m_pLevels[kTestSlot] = new cis::CameraLevels[cis::kMaxCameras];
}

// The object owns its tables, levels and histograms. Slots that no step has filled are null, and
// deleting null does nothing, so they need no test.
CCisGainOffsetCalibration::~CCisGainOffsetCalibration()
{
    m_pLineAverages.reset();
    for (CGainOffset*& table : m_pGainOffset) {
        delete table;
        table = nullptr;
    }
    for (cis::CameraLevels*& levels : m_pLevels) {
        delete[] levels;
        levels = nullptr;
    }
    for (auto& channel : m_Histogram)
        for (auto& histogram : channel) {
            delete[] histogram;
            histogram = nullptr;
        }
}

int CCisGainOffsetCalibration::CameraCount() const
{
    return m_pGainOffset[0] ? std::clamp(m_pGainOffset[0]->Count(), 0, cis::kMaxCameras) : 0;
}

// A step, camera or table that does not exist reads as 0, which a caller cannot tell from a stored
// 0. Block and value are used unchecked as a flat index and must be valid.
int CCisGainOffsetCalibration::GetOdd(int step, int camera, int block, int value) const
{
    if (step < 0 || step >= kStepSlots || !m_pGainOffset[step] || camera < 0 ||
        camera >= m_pGainOffset[step]->Count())
        return 0;
    return m_pGainOffset[step]->Data()[camera].values[block * cis::kBlockValues + value];
}

// Stores one number for both the odd and the even pixels of a block, which is why GetOdd can stand
// for both afterwards. Calls for a missing step or camera are ignored.
void CCisGainOffsetCalibration::SetOddAndEven(int step, int camera, int block, bool gain, double value)
{
    if (step < 0 || step >= kStepSlots || !m_pGainOffset[step] || camera < 0 ||
        camera >= m_pGainOffset[step]->Count())
        return;
    // A table holds 16-bit numbers only; the estimates never hand on anything
    // that is not a finite number.
    if (!std::isfinite(value))
        value = 0.0;
    // Clamping comes before the cast because converting a double outside the 16-bit range is
    // undefined. The cast drops the fraction: 130.9 is stored as 130, and 40000 as 32767.
    const auto v = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    int16_t* values = m_pGainOffset[step]->Data()[camera].values + block * cis::kBlockValues;
    values[gain ? cis::kOddGain : cis::kOddOffset] = v;
    values[gain ? cis::kEvenGain : cis::kEvenOffset] = v;
}

int CCisGainOffsetCalibration::ColourKind()
{
    return m_pScanner->InquiryPages().GetUInt8(PageC1, 8, 0);
}

// Gives the inclusive range of scan passes: 0 is the colour pass and 1 the gray one. A colour
// scanner runs 0 to 1, or just 0 when ColourKind is 2; a scanner without colour starts at 1.
void CCisGainOffsetCalibration::Passes(int& first, int& last)
{
    first = m_pScanner->IsColorScanner() ? 0 : 1;
    last = ColourKind() != 2 ? 1 : 0;
}

// A name too long for the buffer is cut off but still terminated.
void CCisGainOffsetCalibration::SetStepName(const char* name)
{
    std::snprintf(m_szStepName, sizeof m_szStepName, "%s", name);
}

void CCisGainOffsetCalibration::Update()
{
    if (m_pfnUpdate)
        m_pfnUpdate("UPDATE_SCR");
}

// A null callback leaves the one already set in place, so this cannot be used to remove it. The
// result is true either way.
bool CCisGainOffsetCalibration::SetUpdateCallback(UpdateCallback callback)
{
    if (callback)
        m_pfnUpdate = callback;
    return true;
}

// Zeroes the counts but keeps the buffers, which live as long as the object.
void CCisGainOffsetCalibration::ClearHistograms()
{
    for (auto& channel : m_Histogram)
        for (auto* histogram : channel)
            if (histogram)
                std::fill(histogram, histogram + kHistogramBins, 0u);
}

// Drops the image data of a scan while the step tables and levels stay. Until the next scan
// provides line averages, DoCalculate does nothing and GetAverage_Black returns -1.
void CCisGainOffsetCalibration::ReleaseScanData()
{
    m_pScratch1.reset();
    m_pScratch2.reset();
    m_pLineAverages.reset();
    ClearHistograms();
}

// Fills the table in two stages: general values for all four blocks, then, for type 7 or 8
// scanners, values chosen by family that overwrite them. Run calls this again, so each run starts
// from the same point.
void CCisGainOffsetCalibration::InitGainOffsetDefaults(CGainOffset* table)
{
    if (!table)
        return;
    for (int c = 0; c < table->Count(); ++c) {
        int16_t* v = table->Data()[c].values;
        for (int b = 0; b < 4; ++b) {
            v[b * cis::kBlockValues + cis::kEvenGain] = 130;
            v[b * cis::kBlockValues + cis::kEvenOffset] = 150;
            v[b * cis::kBlockValues + cis::kOddGain] = 190;
            v[b * cis::kBlockValues + cis::kOddOffset] = 190;
        }
    }
    // Other scanners, or a missing one, keep the general values set above.
    if (!m_pScanner || !m_pScanner->IsType7Or8())
        return;
    const int family = m_pScanner->GetScannerFamily();
    int redGain = 210;
    int grayGain = 210;
    int offset = 180;
    // Three outcomes are possible. Family 8 gets red gain 240, gray gain 180 and offset 180;
    // family 13 gets gain 15 and offset 160 for both; a family in neither group keeps 210, 210 and
    // 180.
    if (family == 1 || family == 8) {
        redGain = 240;
        grayGain = 180;
    } else if (InFamilies(family, {{12, 13}, {18, 18}, {24, 27}, {33, 35}, {53, 55}})) {
        redGain = grayGain = 15;
        offset = 160;
    }
    for (int c = 0; c < table->Count(); ++c) {
        int16_t* v = table->Data()[c].values;
        // For these scanners the start values sit in the red and gray blocks alone; green and blue
        // are zeroed so that nothing of the general values remains there.
        for (int b : {cis::kGreen, cis::kBlue})
            for (int k : {cis::kEvenGain, cis::kEvenOffset, cis::kOddGain, cis::kOddOffset})
                v[b * cis::kBlockValues + k] = 0;
        for (int b : {cis::kRed, cis::kGray}) {
            const auto gain = static_cast<int16_t>(b == cis::kRed ? redGain : grayGain);
            v[b * cis::kBlockValues + cis::kEvenGain] = v[b * cis::kBlockValues + cis::kOddGain] = gain;
            v[b * cis::kBlockValues + cis::kEvenOffset] = v[b * cis::kBlockValues + cis::kOddOffset] =
                static_cast<int16_t>(offset);
        }
    }
}

// Passes the odd red and gray values of the first camera to the table's own setters. The even
// values are not read, as the defaults for type 7 and 8 scanners make both equal.
void CCisGainOffsetCalibration::SpreadCameraAValues()
{
    CGainOffset* table = m_pGainOffset[0];
    if (!table || table->Count() < 1)
        return;
    const int16_t* a = table->Data()[0].values;
    table->Set_Gain(a[cis::kRed * cis::kBlockValues + cis::kOddGain], a[cis::kGray * cis::kBlockValues + cis::kOddGain]);
    table->Set_Offset(a[cis::kRed * cis::kBlockValues + cis::kOddOffset],
                      a[cis::kGray * cis::kBlockValues + cis::kOddOffset]);
}

// Makes the slot of m_iStep ready and must run after m_iStep has changed. Steps have to be
// prepared in rising order, because each one starts from its predecessor's values.
bool CCisGainOffsetCalibration::PrepareStep()
{
    // The limit is the smaller of the configured step count and the array size, so a larger
    // m_iStepCount cannot index past the slots. A step of -1, as Run leaves it, is refused too.
    if (m_iStep < 0 || m_iStep >= std::min(m_iStepCount, static_cast<int>(kStepSlots))) {
        Log_Msg_Int("ERROR: No slot for step", m_iStep);
        m_bFailed = true;
        return false;
    }
    const int cameras = m_pGainOffset[0] ? m_pGainOffset[0]->Count() : 0;
    if (!m_pGainOffset[m_iStep])
        m_pGainOffset[m_iStep] = new CGainOffset(cameras);
    // Copied even when the table already exists, so values left from an earlier run are
    // overwritten. Step 0 has no predecessor and keeps the defaults.
    if (m_iStep > 0)
        m_pGainOffset[m_iStep]->Copy(m_pGainOffset[m_iStep - 1]);
    if (!m_pLevels[m_iStep])
        m_pLevels[m_iStep] = new cis::CameraLevels[cis::kMaxCameras];
    return true;
}

// Runs one complete calibration. The settings must be stored and the flags cleared before
// RunPasses, since the estimates work from these members rather than from arguments.
int CCisGainOffsetCalibration::Run(int divisor, bool useOldEstimate)
{
    m_pScanner->WriteTextToLog("CCisGainOffsetCalibration");
    const uint64_t start = plat::TickCount();
    m_iDivisor = divisor;
    m_bUseOldEstimate = useOldEstimate;
    InitGainOffsetDefaults(m_pGainOffset[0]);
    m_szStepName[0] = '\0';
    // -1 means that no step has begun; DoScanning then sends no table.
    m_iStep = m_iFirstLightStep = -1;
    m_bFailed = m_bTooDark = m_bTooBright = m_bAllInWishedRange = false;
    SpreadCameraAValues();
    CCamera::ResetGlobalCameraFailed();

    const int result = RunPasses();

    // EvaluateIntensities restarts these counts at each measurement, so a camera that failed in an
    // early step but came into range later is not marked.
    for (int k = 0; k < cis::kMaxCameras; ++k)
        if (m_iCameraFailures[k] > 0)
            CCamera::SetGlobalCameraFailed(k);
    Log_Msg_Int("Time (seconds) taken for analogue gain/offset calibration",
                static_cast<int>((plat::TickCount() - start) / 1000));
    return result;
}

// Zero from an estimate means carry on. Since m_bFailed also ends the run, this can return 0 after
// a failure, and the flag has to be read along with the result.
int CCisGainOffsetCalibration::RunPasses()
{
    try {
        int result = 0;
        for (int pass = 0; pass < 2; ++pass) {
            m_bLightOff = pass == 0;
            // Cleared for each pass, otherwise success in the dark pass would skip the estimates
            // of the lit one.
            m_bAllInWishedRange = false;
            result = StartEstimate();
            if (result != 0 || m_bFailed)
                return result;
            // The first and second estimates are skipped as soon as all cameras are in range; the
            // test estimate below runs regardless.
            if (!m_bAllInWishedRange) {
                result = FirstEstimate();
                if (result != 0 || m_bFailed)
                    return result;
            }
            if (!m_bAllInWishedRange) {
                result = SecondEstimate();
                if (result != 0 || m_bFailed)
                    return result;
            }
            bool rescan = false;
            do {
                // TestEstimate sets rescan through the reference to ask for another round. The
                // loop has no limit of its own, so it ends when TestEstimate stops asking, returns
                // an error or sets m_bFailed.
                result = TestEstimate(rescan);
                if (result == 0)
                    Update();
                if (result != 0 || m_bFailed)
                    return result;
            } while (rescan);
        }
        return CheckBlackLevels();
    } catch (const std::runtime_error&) {
        // The estimate has logged why.
        m_bFailed = true;
        return cis::kCalibrationFailed;
    }
}

// Runs four complete calibrations in turn. Each Run restores the defaults, so no variant builds on
// the one before. The first nonzero result ends the series.
int CCisGainOffsetCalibration::RunDivisorVariants()
{
    struct Variant {
        const char* line;
        int divisor;
        bool old;
    };
    static constexpr Variant kVariants[] = {
        {"CALIBRATING DIV 4, OLD EST", 4, true},
        {"CALIBRATING DIV 2, OLD EST", 2, true},
        {"CALIBRATING DIV 4, NEW EST", 4, false},
        {"CALIBRATING DIV 2, NEW EST", 2, false},
    };
    for (const Variant& v : kVariants) {
        Log_Msg(v.line);
        const int result = Run(v.divisor, v.old);
        if (result != 0)
            return result;
    }
    return 0;
}

// Scans once per selected resolution and pass and leaves the measurements in the histograms and
// line averages. A nonzero result is an error or stop code; m_bCancelled tells a cancelled wait
// for paper from other stops.
int CCisGainOffsetCalibration::DoScanning()
{
    CScanner& s = *m_pScanner;
    m_bCancelled = false;
    ClearHistograms();

    int status = s.GetPaperStatusByte();
    Log_Msg_Hex("Paper Status 1 ", status);
    // Loading is requested only when the status is none of these four. PaperWaitStop returns 0 to
    // go on and otherwise the code to leave with.
    if (status != QLN_PS_NOT_PRESENT && status != QLN_PS_EJECTED && status != QLN_PS_READY &&
        status != QLN_PS_READY_BUT_MOVED) {
        s.LoadPaper(false);
        if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0) {
            m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
            return stop;
        }
    }
    const CSheetArea& white = m_SheetInfo.WhitePatch;
    // The scan position lies half a unit before the far edge of the white patch, or at 10 without
    // one. With top 1.0 and height 2.0, y is 2.5, and the factor 1200 makes it position 3000.
    const double y = white.m_bPresent ? white.m_dTop + white.m_dHeight - 0.5 : 10.0;
    if (!m_bKeepPaperPosition) {
        status = s.GetPaperStatusByte();
        Log_Msg_Hex("Paper Status 2 ", status);
        if (status == QLN_PS_READY || status == QLN_PS_READY_BUT_MOVED || status == QLN_PS_READY_AT_END) {
            s.PositionPaper(static_cast<int>(y * 1200));
            if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0) {
                m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
                return stop;
            }
        }
    }

    int result = s.Adjust().Disable(AdjustOption(0));
    s.EnableAllCalculations(false);

    int firstMode = 0;
    int lastMode = s.GetDpiModeCount() - 1;
    // Limits the loop to the resolution now in use. With a single mode the range is already 0 to
    // 0.
    if (m_bCurrentResolutionOnly && lastMode > 0)
        firstMode = lastMode = s.GetDpiModeIndex();
    int firstPass = 0;
    int lastPass = 0;
    Passes(firstPass, lastPass);

    for (int mode = firstMode; mode <= lastMode && !m_bCancelled; ++mode) {
        for (int pass = firstPass; pass <= lastPass && !m_bCancelled; ++pass) {
            m_Pic.Free();
            m_iScanMode = pass;
            // Both rows must follow m_bLightOff, because the evaluation later picks its dark or
            // lit rules from that same member.
            s.m_bUse_CIS_LightOff = m_bLightOff;
            s.m_bUse_CIS_LightOff_Row2 = m_bLightOff;
            if (m_bStopScan)
                return result;
            const int dpi = s.GetDpiOfMode(mode);
            // The mode is written only when the loop walks through the resolutions; otherwise the
            // scanner is already in the right one.
            if (!m_bCurrentResolutionOnly)
                s.WriteDpiMode(dpi);
            // Sent before every scan so that it is taken with the values of the current step. A
            // step outside the slots sends null instead of indexing past the array.
            s.SendGainOffset(m_iStep >= 0 && m_iStep < kStepSlots ? m_pGainOffset[m_iStep] : nullptr, -1);
            uint64_t t = plat::TickCount();
            result = InitScan_E0();
            Log_Msg_Int("InitScan_E0 Sec", static_cast<int>(plat::TickCount() - t));
            if (result != 0) {
                Log_Msg_Hex("Error InitScan_E0", result);
                return result;
            }
            // The stop flag is looked at again because it may have been set while the scan was
            // being prepared.
            if (m_bStopScan)
                return 0;
            t = plat::TickCount();
            result = DoScan_E0();
            Log_Msg_Int("dwStart_Scan Sec", static_cast<int>(plat::TickCount() - t));
            if (result != 0) {
                Log_Msg_Hex("Error DoScan_E0", result);
                return result;
            }
            s.StopScan();
            if (!m_bKeepPaperPosition) {
                // Brings the paper back to the same spot, so that the next pass or step measures
                // the same part of the sheet.
                s.PositionPaper(static_cast<int>(y * 1200));
                plat::SleepMs(500);
                if (const int stop = s.PaperWaitStop(s.Q8_PaperReady(kPaperReadySeconds, false)); stop != 0) {
                    m_bCancelled = stop == static_cast<int>(ToQlnResult(120));
                    return stop;
                }
            }
            t = plat::TickCount();
            DoCalculate();
            Log_Msg_Int("DoCalculate Sec", static_cast<int>(plat::TickCount() - t));
        }
    }
    s.EnableAllCalculations(true);
    return result;
}

// Counts the gray values of the averaged line per camera. A colour picture fills red to blue and a
// gray one fills gray alone, so after both passes all four channels hold data. With several
// resolutions, the last one scanned remains.
void CCisGainOffsetCalibration::DoCalculate()
{
    if (!m_pLineAverages)
        return;
    const bool rgb = m_Pic.IsRGB();
    const int first = rgb ? cis::kRed : cis::kGray;
    const int last = rgb ? cis::kBlue : cis::kGray;
    // With the light on, the pixels near both camera borders are left out; in the dark the full
    // width counts.
    const int lead = m_bLightOff ? 0 : 300;
    const int tail = m_bLightOff ? 0 : 400;
    const int length = m_pLineAverages->Length();
    for (int ch = first; ch <= last; ++ch) {
        const uint8_t* line = m_pLineAverages->Buffer(ch);
        for (int j = 0; j < CameraCount(); ++j) {
            uint32_t* histogram = m_Histogram[ch][j];
            std::fill(histogram, histogram + kHistogramBins, 0u);
            // The histogram has been cleared by now, so a channel without a line reads as level 0
            // instead of keeping old counts.
            if (!line)
                continue;
            // A camera begins where the pixels of those before it end. If the first camera has
            // 5000 pixels, a lit scan counts 300 to 4599 and a dark one 0 to 4999. The limits keep
            // the range inside the line.
            const int from = std::max(m_Pic.SumCameraPixels(j - 1) + lead, 0);
            const int to = std::min(m_Pic.SumCameraPixels(j) - tail, length);
            for (int p = from; p < to; ++p)
                ++histogram[line[p]];
        }
    }
}

// Dark scans give the mean of all pixels. Lit scans give the mean of roughly the brightest tenth,
// so darker parts of the sheet do not pull the level down.
double CCisGainOffsetCalibration::GetHistogramLevel(int camera, int channel)
{
    if (camera < 0 || camera >= cis::kMaxCameras || channel < 0 || channel > 3)
        return 0.0;
    const uint32_t* h = m_Histogram[channel][camera];
    if (m_bLightOff) {
        double weighted = 0.0;
        double count = 0.0;
        for (int bin = 0; bin < kHistogramBins; ++bin) {
            weighted += static_cast<double>(bin) * h[bin];
            count += h[bin];
        }
        return count > 0 ? weighted / count : 0.0;
    }
    uint64_t total = 0;
    for (int bin = 0; bin < kHistogramBins; ++bin)
        total += h[bin];
    const uint64_t wanted = total / 10;
    uint64_t count = 0;
    double weighted = 0.0;
    // Walks down from white and takes whole bins until a tenth is reached. With 1000 pixels, 60 at
    // 255 and 70 at 254, it stops after 130 pixels and returns 33080 / 130, about 254.46.
    for (int bin = kHistogramBins - 1; bin >= 0; --bin) {
        count += h[bin];
        weighted += static_cast<double>(bin) * h[bin];
        if (count >= wanted)
            break;
    }
    // An empty histogram leaves count at 0; dividing by 1 then gives 0.
    return weighted / static_cast<double>(count > 0 ? count : 1);
}

// Averages a stretch of one camera's line directly, without the histogram. It returns -1, which no
// pixel average can be, when there is no line, no such camera or no pixels in the stretch.
double CCisGainOffsetCalibration::GetAverage_Black(int camera, int channel)
{
    if (!m_pLineAverages)
        return -1.0;
    const uint8_t* line = m_pLineAverages->Buffer(channel);
    if (!line || camera < 0 || camera >= cis::kMaxCameras)
        return -1.0;
    const int s = m_Pic.SumCameraPixels(camera - 1);
    int from = s;
    int to = s + 40;
    if (m_bLightOff) {
        // In the dark nearly the whole camera can serve, except for its last 100 pixels.
        to = m_Pic.SumCameraPixels(camera) - 100;
    } else {
        int ws[8] = {}, we[8] = {}, bs[8] = {}, be[8] = {}, w2s[8] = {}, w2e[8] = {};
        double d[12][8] = {};
        const int n = std::clamp(m_pScanner->GetCameraCount(), 0, cis::kMaxCameras);
        if (camera < n &&
            m_pScanner->ReadPatchAreas(ws, we, bs, be, w2s, w2e, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8],
                                       d[9], d[10], d[11], n) == 0) {
            if (ws[camera] > 0)
                from = s + ws[camera];
            if (we[camera] > 0)
                to = s + we[camera];
        }
    }
    from = std::max(from, 0);
    to = std::min(to, m_pLineAverages->Length());
    // Also keeps the division below from having a zero divisor, for instance when a dark camera
    // has 100 pixels or fewer.
    if (to <= from)
        return -1.0;
    double sum = 0.0;
    for (int p = from; p < to; ++p)
        sum += line[p];
    return sum / (to - from);
}

// Measures every camera of the last scan and stores level and black value in levels for later use
// by the estimates. The flags and failure counts describe this one measurement, as they are reset
// at the start.
void CCisGainOffsetCalibration::EvaluateIntensities(cis::CameraLevels* levels)
{
    Log_Msg_Int("StepNumber ", m_iStep);
    Log_Msg(m_szStepName);
    m_bAllInWishedRange = true;
    m_bTooDark = m_bTooBright = false;
    std::fill(std::begin(m_iCameraFailures), std::end(m_iCameraFailures), 0);
    if (!levels)
        return;
    // Follows the same choice as Passes, so that only channels that were scanned are judged: a
    // colour scanner of kind 2 leaves out gray, one without colour has gray alone.
    const int first = m_pScanner->IsColorScanner() ? cis::kRed : cis::kGray;
    const int last = ColourKind() == 2 ? cis::kBlue : cis::kGray;
    const char* kind = m_bLightOff ? "Dark" : "Light";
    for (int c = 0; c < CameraCount(); ++c) {
        int inRange = 0;
        int clipping = 0;
        for (int ch = first; ch <= last; ++ch) {
            cis::ChannelLevel& v = levels[c].channel[ch];
            v.level = GetHistogramLevel(c, ch);
            v.black = GetAverage_Black(c, ch);
            // A single channel of a single camera is enough to set these flags. They do not depend
            // on the light, so a good lit level of 225 sets m_bTooBright as well.
            if (v.level < 10)
                m_bTooDark = true;
            if (v.level > 60)
                m_bTooBright = true;
            if (m_bLightOff) {
                // The dark target is 15, with 5 to 25 accepted. Anything below 5 counts as
                // clipping, including the -1 of a failed measurement.
                inRange += std::fabs(v.black - 15) <= 10;
                clipping += v.black < 5;
            } else {
                // The lit target is 225, with 215 to 235 accepted and anything above that
                // clipping.
                inRange += std::fabs(v.level - 225) <= 10;
                clipping += v.level > 235;
            }
        }
        // One channel in range is enough as long as none clips. Lit levels of 220, 150 and 160
        // pass, while 220, 240 and 225 fail because of the 240.
        const bool cameraInRange = inRange > 0 && clipping == 0;
        if (!cameraInRange) {
            ++m_iCameraFailures[c];
            m_bAllInWishedRange = false;
        }
        char line[200];
        std::snprintf(line, sizeof line,
                      "--%s intensities: Camera %c, iColorsInRange = %d, iColorsClipping = %d, bCameraInRange = %s",
                      kind, 'A' + c, inRange, clipping, cameraInRange ? "true" : "false");
        Log_Msg(line);
    }
    char line[120];
    std::snprintf(line, sizeof line, "--%s intensities: m_bAllInWishedRange = %s", kind,
                  m_bAllInWishedRange ? "true" : "false");
    Log_Msg(line);
}

// Writes one row per camera, first the levels and then the black values. Columns follow the
// channel index, with mono last.
void CCisGainOffsetCalibration::LogLevelTables(const cis::CameraLevels* levels)
{
    if (!levels)
        return;
    char line[120];
    Log_Msg("Camera    Red   Green    Blue    Mono");
    for (int c = 0; c < CameraCount(); ++c) {
        const cis::ChannelLevel* v = levels[c].channel;
        std::snprintf(line, sizeof line, "   %c   %6.2f  %6.2f  %6.2f  %6.2f", 'A' + c, v[0].level, v[1].level,
                      v[2].level, v[3].level);
        Log_Msg(line);
    }
    Log_Msg("Black");
    for (int c = 0; c < CameraCount(); ++c) {
        const cis::ChannelLevel* v = levels[c].channel;
        std::snprintf(line, sizeof line, "   %c   %6.2f  %6.2f  %6.2f  %6.2f", 'A' + c, v[0].black, v[1].black,
                      v[2].black, v[3].black);
        Log_Msg(line);
    }
}

// Common frame of the thread entries. An exception must not leave a thread function, so it becomes
// kCalibrationFailed. The return value is always 0; the outcome is in parameter->result.
int CCisGainOffsetCalibration::Guarded(CisGainOffsetThreadParameter* parameter,
                                       int (*body)(CCisGainOffsetCalibration&))
{
    CCisGainOffsetCalibration& self = *parameter->calibration;
    try {
        parameter->result = body(self);
    } catch (const std::exception&) {
        self.m_bFailed = true;
        parameter->result = cis::kCalibrationFailed;
    }
    // Cleared last, after the result has been stored, because a caller that waits for running to
    // drop reads the result next.
    parameter->running = false;
    return 0;
}

int CCisGainOffsetCalibration::StartEstimateThread(CisGainOffsetThreadParameter* parameter)
{
    return Guarded(parameter, [](CCisGainOffsetCalibration& c) { return c.StartEstimate(); });
}

int CCisGainOffsetCalibration::FirstEstimateThread(CisGainOffsetThreadParameter* parameter)
{
    return Guarded(parameter, [](CCisGainOffsetCalibration& c) { return c.FirstEstimate(); });
}

int CCisGainOffsetCalibration::RunThread(CisGainOffsetThreadParameter* parameter)
{
    // Uses the default arguments of Run, as the parameter carries no divisor or estimate choice.
    return Guarded(parameter, [](CCisGainOffsetCalibration& c) { return c.Run(); });
}

int CCisGainOffsetCalibration::SecondEstimateThread(CisGainOffsetThreadParameter* parameter)
{
    return Guarded(parameter, [](CCisGainOffsetCalibration& c) { return c.SecondEstimate(); });
}

int CCisGainOffsetCalibration::TestEstimateThread(CisGainOffsetThreadParameter* parameter)
{
    return Guarded(parameter, [](CCisGainOffsetCalibration& c) {
        // The wish for another scan is dropped here: the thread makes one test, whereas RunPasses
        // repeats it.
        bool rescan = false;
        return c.TestEstimate(rescan);
    });
}

int CCisGainOffsetCalibration::DoScanningThread(CisGainOffsetThreadParameter* parameter)
{
    return Guarded(parameter, [](CCisGainOffsetCalibration& c) {
        // A scan on its own belongs to no step, so step 0 is chosen to send the table that exists
        // from construction on.
        c.m_iStep = 0;
        return c.DoScanning();
    });
}
