// The light level calibration: the measuring loop over a continuous scan,
// the level rules, the transfer of the levels and the saturation check.
#include "cis/LightLevelCalibration.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "statistics/Statistics.h"

using namespace cislight;

namespace {

// Lowest average, on the 0 to 255 byte scale, that a camera may show in a colour. Anything below
// it marks the camera as failed and ends the calibration.
constexpr double kTooDark = 64.0;
// Coarse step: a level drops by this much per pass until its average first meets the target.
constexpr int kLowerBy = 10;
// Number of fine passes each camera and colour gets after that. It equals the coarse step, so the
// fine raises can win back at most one coarse step.
constexpr int kSingleSteps = 10;
constexpr const char* kCamHeader = "Cam\tA\tB\tC\tD\tE\tF\tG\tH";
constexpr char kRowLetters[3] = {'R', 'G', 'B'};

}  // namespace

// A null scanner gives zero cameras, so loops over Cameras() do nothing.
CLightLevelCalibration::CLightLevelCalibration(CScanner* scanner)
    : m_pScanner(scanner), m_iCameraCount(scanner ? scanner->GetCameraCount() : 0)
{
}

CLightLevelCalibration::~CLightLevelCalibration()
{
    // The scan is deleted just when Run() created it; a scan set from elsewhere stays with its
    // owner.
    if (m_bOwnsContScan)
        delete m_pContScan;
    delete[] m_pCameraStart;
    delete[] m_pCameraStop;
}

// The count reported by the scanner is clamped here because the level, average and range arrays
// have kMaxCameras entries. Loops that index them by camera should use this and not
// m_iCameraCount.
int CLightLevelCalibration::Cameras() const { return std::clamp(m_iCameraCount, 0, kMaxCameras); }

// Turns a camera's own pixel range into positions in the whole scan line by adding the widths of
// the cameras before it, then clips it to the line length. Without loaded arrays or with a camera
// index out of bounds it returns a default range.
PixelRange CLightLevelCalibration::CameraRange(const CContScan& scan, int camera, int length) const
{
    if (!m_pCameraStart || !m_pCameraStop || camera < 0 || camera >= kMaxCameras)
        return {};
    const long long offset = camera > 0 ? scan.m_Pic.SumCameraPixels(camera - 1) : 0;
    return ClipRange(offset, m_pCameraStart[camera], m_pCameraStop[camera], length);
}

// The arrays are allocated once and reused. The loaded flag is set just on success, so after a
// failed read the next caller tries again; the error also goes into m_iResult, which stops the
// loop in Run().
int CLightLevelCalibration::LoadCameraPixelRanges()
{
    if (!m_pCameraStart)
        m_pCameraStart = new int32_t[kMaxCameras]();
    if (!m_pCameraStop)
        m_pCameraStop = new int32_t[kMaxCameras]();
    const int result = m_pScanner->ReadCameraPixelRanges(m_pCameraStart, m_pCameraStop, Cameras());
    m_bRangesLoaded = result == 0;
    return m_iResult = result;
}

// Lowers the lamp levels pass by pass until no level changes any more. Each pass waits for clean
// scans, measures, adjusts and sends. The shared m_iResult carries a failure or cancel out of the
// helpers and ends the loop.
int CLightLevelCalibration::Run()
{
    m_pScanner->WriteTextToLog("CLightLevelCalibration");
    if (m_bOwnsContScan)
        delete m_pContScan;
    m_pContScan = new CContScan(m_pScanner);
    m_bOwnsContScan = true;
    // The failed marks are global, so those of an earlier run have to go before this one sets its
    // own.
    CCamera::ResetGlobalCameraFailed();
    m_pContScan->m_ptrScanner = m_pScanner;

    int result = Initialize(m_pContScan);
    if (result != 0) {
        Log_Msg_Hex("Initialize: failed", result);
        return m_iResult = result;
    }
    // MeasureAverages reads three colour buffers, so the window has to be RGB before the first
    // scans are read.
    m_pContScan->SetScanWindow(static_cast<int>(ScanModeType::RGB));
    result = SendValuesToScanner(m_pContScan);
    if (result != 0) {
        Log_Msg_Hex("SendValuesToScanner: failed", result);
        return m_iResult = result;
    }

    int passes = 0;
    // m_iResult is tested as well as the cancel flag because PollCancel and the helpers report
    // through it.
    while (passes < kLoopLimit && !m_bCancelled && m_iResult == 0) {
        WaitScans(m_pContScan);
        if (m_iResult != 0) {
            Log_Msg_Hex("WaitScans: failed", m_iResult);
            break;
        }
        result = MeasureAverages(m_pContScan);
        if (result != 0) {
            Log_Msg_Hex("MeasureAverages: failed", result);
            break;
        }
        PollCancel();
        ++passes;
        if (m_bDone)
            break;
    }
    // The breaks on failure leave before the pass is counted, so they cannot end up here with the
    // loop error in place of their own.
    if (passes >= kLoopLimit) {
        Log_Msg("ERROR_LIGHT_LEVEL_CALIBRATION_MAX_LOOP_EXCEEDED");
        m_iResult = ResultOf(1042);
        // Cameras whose levels still moved in the last pass are the ones marked as failed.
        for (int c = 0; c < Cameras(); ++c)
            if (!m_bCameraDone[c])
                CCamera::SetGlobalCameraFailed(c);
    }
    if (m_iResult == 0)
        CheckForSaturatedCalibration(m_pContScan);
    // Failures and cancels inside the loop also come through here, so the scan is stopped and the
    // paper fed back before Run() returns.
    m_pScanner->StopScan();
    const int stop = m_pScanner->PaperWaitStop(m_pScanner->RefeedPaper(true));
    // A cancel or a lost scanner at the refeed is the result, whatever came before.
    if (stop != 0)
        m_iResult = stop;
    return m_iResult;
}

// Discards m_iSkipScans lines, then reads on until the buffer is free of noise. After
// kMaxCleanWait further reads it goes on with the buffer as it is and reports no error.
int CLightLevelCalibration::WaitScans(CContScan* scan)
{
    for (int i = 0; i < m_iSkipScans; ++i)
        scan->ReadNext();
    if (!m_bRangesLoaded && LoadCameraPixelRanges() != 0)
        return m_iResult;
    for (int i = 0; i < kMaxCleanWait && !scan->BufferWithoutCISNoise(); ++i)
        scan->ReadNext();
    return m_iResult;
}

int CLightLevelCalibration::Initialize(CContScan* scan)
{
    // The levels are saved once per object, so a second run does not replace them with the result
    // of the first. If the read fails, the flag stays false and a cancel has nothing to restore.
    if (!m_bLevelsSaved && m_pScanner->GetLightLevels(m_SavedLightLevels) == 0)
        m_bLevelsSaved = true;
    m_iTargetCap = 150;
    // All levels start at this maximum and come down; the fine steps never raise one above it.
    m_iMaxLightLevel = 200;
    const int result = SendGain200Offset201(scan);
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            m_iLightLevel[c][k] = m_iMaxLightLevel;
            m_dAverage[c][k] = 0.0;
            m_iFineSteps[c][k] = kSingleSteps;
            m_bReached[c][k] = false;
        }
    m_bTargetSet = false;
    m_bCancelled = false;
    // Must be false before Run() first sends the levels: SendValuesToScanner takes it as the sign
    // to store the final values.
    m_bDone = false;
    m_iSteadyPass = 0;
    m_iSteadyRecord = 0;
    // The result of the gain and offset transfer is kept until the state is reset, so the members
    // are in a defined state even when it failed.
    return m_iResult = result;
}

int CLightLevelCalibration::SendGain200Offset201(CContScan* scan)
{
    // The scan's own scanner goes first; the member is the fallback when there is no scan or it
    // has no scanner.
    CScanner* s = scan && scan->m_ptrScanner ? scan->m_ptrScanner : m_pScanner;
    CGainOffset values(std::max(0, s->GetCameraCount()));
    values.Set_Gain(200, 200);
    values.Set_Offset(201, 201);
    return m_iResult = s->SendGainOffset(&values, -1);
}

// Averages each camera and colour over the camera's range, fixes the target in the first pass,
// then moves each level one step and sends them all. m_bDone ends up true when no level changed in
// this pass.
int CLightLevelCalibration::MeasureAverages(CContScan* scan)
{
    if (!m_bRangesLoaded && LoadCameraPixelRanges() != 0)
        return m_iResult;
    const int length = std::max(0, scan->m_iLineLength);
    for (int c = 0; c < Cameras(); ++c) {
        const PixelRange range = CameraRange(*scan, c, length);
        for (int k = 0; k < 3; ++k) {
            const uint8_t* line = scan->GetColorBuffer(k);
            double sum = 0.0;
            // A missing colour buffer leaves the sum at 0, so that colour counts as too dark.
            if (line)
                for (int p = range.first; p < range.last; ++p)
                    sum += line[p];
            m_dAverage[c][k] = sum / range.Divisor();
            // The loop goes on after a dark camera, so all dark cameras are marked before the
            // function returns the error.
            if (m_dAverage[c][k] < kTooDark) {
                CCamera::SetGlobalCameraFailed(c);
                m_iResult = ResultOf(1091);
            }
        }
    }
    if (m_iResult != 0)
        return m_iResult;

    // Done in the first pass, when all levels stand at the maximum. The darkest average, capped at
    // m_iTargetCap, becomes the target for all cameras, so it is one that the weakest colour has
    // reached. With averages of 180, 165 and 140 the target is 140; with 180, 165 and 160 it is
    // the cap of 150.
    if (!m_bTargetSet) {
        m_bTargetSet = true;
        double target = m_iTargetCap;
        for (int c = 0; c < Cameras(); ++c)
            for (int k = 0; k < 3; ++k)
                target = std::min(target, m_dAverage[c][k]);
        for (double& t : m_dTarget)
            t = target;
    }

    char text[200];
    Log_Msg("Cam\tA\tB\tC\tD\tE\tF\tG\tH      A\tB\tC\tD\tE\tF\tG\tH");
    for (int k = 0; k < 3; ++k) {
        const auto& l = m_iLightLevel;
        const auto& a = m_dAverage;
        Log_Msg(Format(text,
                       "%c\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d    %3.0f\t%3.0f\t%3.0f\t%3.0f\t%3.0f\t%3.0f\t%3.0f\t%3.0f",
                       kRowLetters[k], l[0][k], l[1][k], l[2][k], l[3][k], l[4][k], l[5][k], l[6][k], l[7][k], a[0][k],
                       a[1][k], a[2][k], a[3][k], a[4][k], a[5][k], a[6][k], a[7][k]));
    }

    // Assumed done until a level changes below. All colours of all cameras must hold still in the
    // same pass.
    m_bDone = true;
    for (int c = 0; c < Cameras(); ++c) {
        m_bCameraDone[c] = true;
        for (int k = 0; k < 3; ++k) {
            int32_t& level = m_iLightLevel[c][k];
            const int before = level;
            const double average = m_dAverage[c][k];
            bool singleStep = false;
            // Example with target 150: level 200 gives 171, so 190; that gives 162, so 180; that
            // gives 153, so 170; that gives 145, so the target is reached and the level rises by 1
            // per pass until the average is back at 150 or the fine steps are used up.
            if (average <= m_dTarget[c]) {
                m_bReached[c][k] = true;
                singleStep = true;
            } else if (m_bReached[c][k]) {
                singleStep = true;
            } else {
                level = ClampByte(level - kLowerBy);
            }
            // A fine step is used up even when the level stays. With none left the level is
            // frozen, which bounds the number of passes.
            if (singleStep && m_iFineSteps[c][k] > 0) {
                --m_iFineSteps[c][k];
                if (average < m_dTarget[c] && level < m_iMaxLightLevel)
                    level = ClampByte(level + 1);
            }
            // A level held at its bound is no change: the loop can end.
            if (level != before) {
                m_bDone = false;
                m_bCameraDone[c] = false;
            }
        }
    }
    // m_bDone is already settled here, so this call either sends a loop step or stores the final
    // levels.
    const int result = SendValuesToScanner(scan);
    if (result != 0)
        Log_Msg_Hex("SendValuesToScanner: failed", result);
    return m_iResult = result;
}

void CLightLevelCalibration::LogLevelRows(const int32_t (&v)[kMaxCameras][3])
{
    char text[200];
    Log_Msg(kCamHeader);
    for (int k = 0; k < 3; ++k)
        Log_Msg(Format(text, "%c\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d\t%3d", kRowLetters[k], v[0][k], v[1][k], v[2][k],
                       v[3][k], v[4][k], v[5][k], v[6][k], v[7][k]));
}

// During the loop this just sends the level block. Once m_bDone is set it also writes the levels
// into the scanner's stored record and derives the panchromatic levels from that record.
int CLightLevelCalibration::SendValuesToScanner(CContScan* scan)
{
    uint8_t block[kBlockBytes];
    BuildBlock(m_iLightLevel, Cameras(), block);
    if (!m_pScanner)
        return m_iResult;
    m_iResult = m_pScanner->Send_PanChromatic_LevelValuesToScanner(block, m_bDone ? kSelectorFinal : kSelectorLoop);
    if (!m_bDone)
        return m_iResult;
    uint8_t record[kRecordBytes] = {};
    // The record is read first and the levels are put into it, so its other bytes go back as they
    // were.
    int result = m_pScanner->GetLightLevels(record);
    if (result != 0) {
        Log_Msg_Hex("GetLightLevels: failed", result);
        return m_iResult = result;
    }
    PutIntoRecord(m_iLightLevel, Cameras(), record);
    result = m_pScanner->SetLightLevels(record, kSelectorLoop);
    if (result != 0) {
        Log_Msg_Hex("SetLightLevels: failed", result);
        return m_iResult = result;
    }
    Log_Msg("Send to scanner: Light Levels");
    Log_Msg_Int("DPI", scan ? scan->m_Pic.m_iResolution : 0);
    LogLevelRows(m_iLightLevel);
    // Has to follow SetLightLevels, because it reads the record back from the scanner and not from
    // m_iLightLevel.
    result = Send_PanChromatic_ValuesToScanner(scan);
    if (result != 0)
        Log_Msg_Hex("Send_PanChromatic_ValuesToScanner: failed", result);
    return m_iResult = result;
}

// Computes the panchromatic levels from the stored RGB levels: a fixed factor per colour, a common
// limit, then 65 percent. RGB levels of 200, 200, 200 become 117.5, 178.7 and 10.4, and are sent
// as 76, 116 and 7.
int CLightLevelCalibration::Send_PanChromatic_ValuesToScanner(CContScan* scan)
{
    CScanner* s = scan && scan->m_ptrScanner ? scan->m_ptrScanner : m_pScanner;
    uint8_t record[kRecordBytes] = {};
    int result = s->GetLightLevels(record);
    if (result != 0) {
        Log_Msg_Hex("GetLightLevels: failed", result);
        return m_iResult = result;
    }
    uint8_t block[kBlockBytes] = {};
    int32_t pan[kMaxCameras][3] = {};
    // The record holds 8 bytes per camera, with three big-endian 16-bit levels in the first 6; the
    // block to send has just those 6. Entries of absent cameras stay 0.
    for (int c = 0; c < Cameras(); ++c) {
        const double rgb[3] = {BE16At(record + 8 * c) * 47 / 80.0, BE16At(record + 8 * c + 2) * 227 / 254.0,
                               BE16At(record + 8 * c + 4) * 7 / 135.0};
        // One scale for all three colours keeps their ratio. If the largest is 227, all are
        // multiplied by 200/227, so no level sent exceeds 200 x 0.65 = 130.
        double scale = 1.0;
        for (double v : rgb)
            if (v > 200.0)
                scale = std::min(scale, 200.0 / v);
        for (int k = 0; k < 3; ++k) {
            pan[c][k] = RoundToInt(rgb[k] * scale * 0.65);
            PutBE16(block + 6 * c + 2 * k, pan[c][k]);
        }
    }
    result = s->SetPanchromaticLightLevels(block, kSelectorLoop);
    if (result != 0) {
        Log_Msg_Hex("SetPanchromaticLightLevels: failed", result);
        return m_iResult = result;
    }
    Log_Msg("Send to scanner: Light Pan Chromatic Levels");
    Log_Msg_Int("DPI", scan ? scan->m_Pic.m_iResolution : 0);
    LogLevelRows(pan);
    return m_iResult = result;
}

// Turns a cancel request into the member flag and result 120, which ends the loop in Run(). The
// levels saved by Initialize are then sent back, if there are any.
void CLightLevelCalibration::PollCancel()
{
    if (CCancel::IsCancelRequested()) {
        m_bCancelled = true;
        CCancel::SetCancelled();
        m_iResult = ResultOf(120);
        Log_Msg("CANCEL:: CCancel::IsCancelRequested() detected in CLightLevelCalibration.");
    }
    if (m_bCancelled && m_bLevelsSaved) {
        uint8_t block[kBlockBytes] = {};
        for (int c = 0; c < kMaxCameras; ++c)
            std::memcpy(block + 6 * c, m_SavedLightLevels + 8 * c, 6);
        Log_Msg("Restore Actual Light Level Settings");
        m_pScanner->Send_PanChromatic_LevelValuesToScanner(block, kSelectorFinal);
    }
}

// Looks for pixels that hardly vary between samples. A pixel stuck at 255 has a deviation of 0,
// while an unsaturated one shows some noise. Too many such values in one camera fail it with 1051.
int CLightLevelCalibration::CheckForSaturatedCalibration(CContScan* scan)
{
    Log_Msg("CLightLevelCalibration::CheckForSaturatedCalibration");
    if (!m_bStdDev_Use)
        return m_iResult;
    CPicture& pic = scan->m_Pic;
    const int n = std::max(1, pic.m_iWidth);
    const bool colour = pic.m_PicData == PIC_RGB;
    std::vector<CValueStatistics> stats[4];
    // Colour uses entries 0 to 2, one per channel, and other pictures use entry 3; the unused
    // vectors stay empty.
    for (int k = colour ? 0 : 3; k <= (colour ? 2 : 3); ++k)
        stats[k].resize(static_cast<size_t>(n));

    for (int sample = 0; sample < kSaturationSamples && m_iResult == 0; ++sample) {
        for (int i = 0; i < m_iSkipScans; ++i)
            scan->ReadNext();
        for (int i = 0; i < kMaxCleanWait && !scan->BufferWithoutCISNoise(); ++i)
            scan->ReadNext();
        // Bytes beyond the held length are entered as 0 and not skipped, so all pixels have the
        // same number of samples and nothing is read past the buffer.
        const long long held = pic.m_Buffer ? std::max(0, pic.m_iLength) : 0;
        for (int p = 0; p < n; ++p) {
            if (colour) {
                for (int k = 0; k < 3; ++k) {
                    const long long at = 3LL * p + k;
                    stats[k][static_cast<size_t>(p)].Add(at < held ? pic.m_Buffer[at] : 0);
                }
            } else {
                stats[3][static_cast<size_t>(p)].Add(p < held ? pic.m_Buffer[p] : 0);
            }
        }
    }

    if (m_iResult == 0 && colour) {
        const int cameras = Cameras();
        int firsts[kMaxCameras] = {};
        int lasts[kMaxCameras] = {};
        for (int c = 0; c < cameras; ++c) {
            // A later camera's read must not clear an earlier camera's 1051.
            const int read = scan->m_ptrScanner->ReadCameraPixelRanges(firsts, lasts, cameras);
            if (read != 0) {
                m_iResult = read;
                break;
            }
            // The ranges are relative to the camera, as in MeasureAverages.
            const long long offset = c > 0 ? pic.SumCameraPixels(c - 1) : 0;
            const PixelRange range = ClipRange(offset, firsts[c], static_cast<long long>(lasts[c]) + 1, n);
            // Counts colour values, not pixels: one pixel steady in all three colours adds 3. The
            // limit has to be read on that scale.
            int count = 0;
            for (int p = range.first; p < range.last; ++p)
                for (int k = 0; k < 3; ++k)
                    if (stats[k][static_cast<size_t>(p)].GetStdDev() < m_dStdDevLimit)
                        ++count;
            if (count > m_iStdDevLimit_Count) {
                Log_Msg("ERROR_LIGHT_LEVEL_CALIBRATION_SATURATION_LIMIT_EXCEEDED");
                Log_Msg_Int("m_iStdDevLimit_Count", m_iStdDevLimit_Count);
                Log_Msg_Int("iCount", count);
                Log_Msg_Int("iCamera", c);
                CCamera::SetGlobalCameraFailed(c);
                m_iResult = ResultOf(1051);
                char text[200];
                for (int p = 0; p < n; ++p) {
                    const size_t i = static_cast<size_t>(p);
                    Log_Msg(Format(text, "%.2f\t%.2f\t%.2f\t\t%3.0f\t%3.0f\t%3.0f\n", stats[0][i].GetStdDev(),
                                   stats[1][i].GetStdDev(), stats[2][i].GetStdDev(), stats[0][i].GetMean(),
                                   stats[1][i].GetMean(), stats[2][i].GetMean()));
                }
            }
        }
    }
    Log_Msg("CLightLevelCalibration::CheckForSaturatedCalibration DONE");
    return m_iResult;
}

// Returns whether the current buffer is free of noise. A failure to load the ranges does not show
// in the return value, just in m_iResult.
bool CLightLevelCalibration::Measure(CContScan* scan)
{
    if (!m_bRangesLoaded)
        LoadCameraPixelRanges();
    return scan->BufferWithoutCISNoise();
}

// Call once per scan. Twenty calls make one record: call 0 sets the level, 1 to 9 let it settle,
// 10 to 18 add up nine lines and 19 averages them. After 20 records, that is 400 calls, the table
// is logged and later calls do nothing but count.
void CLightLevelCalibration::LogSteadyState(CContScan* scan)
{
    const int pass = m_iSteadyPass++;
    const int phase = pass % 20;
    if (m_iSteadyRecord >= 20)
        return;
    SteadyState& record = m_SteadyState[m_iSteadyRecord];
    const int length = std::max(0, scan->m_iLineLength);
    if (phase == 0) {
        // The level falls by 10 per record: 255 for passes 0 to 19, 245 for 20 to 39, down to 65
        // for the last.
        const int level = ClampByte(255 - 10 * (pass / 20));
        for (auto& row : m_iLightLevel)
            for (int32_t& v : row)
                v = level;
        record.level = level;
        record.lineLength = length;
        record.count = 0;
        for (auto& sums : record.sums)
            sums.assign(static_cast<size_t>(length), 0.0f);
        SendValuesToScanner(scan);
        return;
    }
    if (phase >= 10 && phase < 19) {
        // The line length may have changed since the sums were sized in phase 0, so the shorter of
        // the two is used.
        const int n = std::min(length, record.lineLength);
        for (int k = 0; k < 3; ++k) {
            const uint8_t* line = scan->GetColorBuffer(k);
            if (line && record.sums[k].size() >= static_cast<size_t>(n))
                for (int p = 0; p < n; ++p)
                    record.sums[k][static_cast<size_t>(p)] += line[p];
        }
        ++record.count;
        return;
    }
    if (phase == 19) {
        if (!m_bRangesLoaded)
            LoadCameraPixelRanges();
        // Guards the division in case no line was added.
        const int divisor = std::max(1, record.count);
        for (int c = 0; c < Cameras(); ++c) {
            const PixelRange range = CameraRange(*scan, c, record.lineLength);
            for (int k = 0; k < 3; ++k) {
                double sum = 0.0;
                for (int p = range.first; p < range.last && static_cast<size_t>(p) < record.sums[k].size(); ++p)
                    sum += record.sums[k][static_cast<size_t>(p)] / divisor;
                record.average[c][k] = sum / range.Divisor();
            }
        }
        ++m_iSteadyRecord;
        if (m_iSteadyRecord < 20)
            return;
        char text[64];
        Log_Msg("Log Steady state");
        std::string header;
        for (int c = 0; c < Cameras(); ++c)
            header += Format(text, "%c\t\t\t\t", 'A' + c);
        Log_Msg(header);
        for (int r = 0; r < 20; ++r) {
            std::string row = Format(text, "%2d\t", m_SteadyState[r].level);
            for (int c = 0; c < Cameras(); ++c) {
                const double* a = m_SteadyState[r].average[c];
                row += Format(text, "%5.1f\t%5.1f\t%5.1f\t\t", a[0], a[1], a[2]);
            }
            Log_Msg(row);
        }
    }
}
