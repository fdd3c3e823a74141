// The light current calibration's white level loop: one step, the rules that
// drive the currents up and bring the colours of each camera to the same
// output, the log tables and the transfer of the currents to the scanner.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cis/LightCurrentCalibration.h"
#include "scanner/CScanner.h"

using namespace cislight;

namespace {

constexpr double kSaturatedIncrease = 2.5;
constexpr double kSmallIncrease = 5.0;
constexpr double kCeiling = 250.0;
constexpr int kRaise = 10;
constexpr double kEqualWithin = 0.5;
constexpr const char* kCamHeader = "Cam\tA\tB\tC\tD\tE\tF\tG\tH";
constexpr const char* kRowNames[3] = {"  R", "  G", "  B"};

}  // namespace

// One pass: scan with the lamps on, average the lines, let the current phase change the currents,
// send them. The new currents show in the scan of the next step. Errors leave through m_iResult,
// which ends the loop.
void CLightCurrentCalibration::WhiteLevelStep()
{
    if (!m_bWhiteInitialized) {
        const int result = InitializeWhiteLevels();
        m_bWhiteInitialized = true;
        if (result != 0) {
            m_iResult = result;
            return;
        }
    }
    int result = m_bUseContinuousScan ? DoScan(false) : DoScan_E0(false);
    if (result != 0) {
        Log_Msg_Hex("DoScan_E0: failed", result);
        m_iResult = result;
        return;
    }
    result = AverageRingBuffer();
    if (result != 0) {
        Log_Msg_Hex("AverageRingBuffer: failed", result);
        m_iResult = result;
        return;
    }
    result = AnalyzeWhiteLevels();
    if (result != 0) {
        Log_Msg_Hex("AnalyzeWhiteLevels: failed", result);
        return;
    }
    // The averages become the previous ones only after the analysis has compared the two, so the
    // next increase spans one change of current. The later phases do not look at increases.
    if (!m_bMaximized)
        for (int k = 0; k < 3; ++k)
            m_Previous[k] = m_Average[k];
    m_pScanner->StopScan();
    // The currents logged here are already the new ones, while the averages below were measured
    // with the ones before.
    LogIntTable("Light Current", m_iLightCurrent);
    LogDoubleTable("Avg intensity", m_dAverage);
    if (!m_bMaximized) {
        LogDoubleTable("Avg diff", m_dAvgDiff);
        LogDoubleTable("Min diff", m_dMinDiff);
        LogIntTable("Nr Min diff", m_iMinDiffCount);
        LogDoubleTable("Max diff", m_dMaxDiff);
    }
    m_pActiveContScan = &m_ContScan;
    result = SendLightLevelToScanner(&m_ContScan);
    if (result != 0) {
        Log_Msg_Hex("SendLightLevelToScanner: failed", result);
        m_iResult = result;
        return;
    }
    // The finish is decided after the transfer, so the last step also goes out as a loop value;
    // FindWhiteLevel does the final write.
    m_bFinished = m_bMaximized && m_bCoarseEqual && m_bFineEqual && m_bBlackOk;
    PollCancel();
}

int CLightCurrentCalibration::InitializeWhiteLevels()
{
    int dpi = 0;
    int result = m_pActiveContScan->m_ptrScanner->ReadDpiMode(&dpi);
    if (result != 0)
        return m_iResult = result;
    // -1 means that no reference channel is chosen yet; equalising picks the darkest one at its
    // first pass and keeps it.
    for (int c = 0; c < kMaxCameras; ++c)
        m_iReferenceChannel[c] = -1;
    const int family = m_pScanner->GetScannerFamily();
    const int start = family >= 24 && family <= 26 ? 25 : 60;
    for (int c = 0; c < kMaxCameras; ++c)
        for (int k = 0; k < 3; ++k) {
            m_iLightCurrent[c][k] = start;
            m_dAverage[c][k] = 0.0;
        }
    result = SendLightLevelToScanner(m_pActiveContScan);
    if (result == 0) {
        m_bCancelled = false;
        m_bFinished = false;
        // The black level phase may have refed the paper, so the first white scan has to position
        // it again.
        m_bPositionPaper = true;
    }
    return m_iResult = result;
}

int CLightCurrentCalibration::AverageRingBuffer()
{
    if (m_RingBuffer.empty() || m_iPixelCount <= 0)
        return 1;
    const size_t pixels = static_cast<size_t>(m_iPixelCount);
    const size_t bytes = 3 * pixels;
    // Thirty lines of bytes fit a 16-bit sum; the lines are summed as they
    // lie (interleaved), which runs over contiguous memory, and taken apart
    // into the colours once.
    std::vector<uint16_t> sums(bytes, 0);
    uint16_t* sum = sums.data();
    for (const std::vector<uint8_t>& line : m_RingBuffer) {
        const uint8_t* l = line.data();
        const size_t n = std::min(bytes, line.size());
        for (size_t i = 0; i < n; ++i)
            sum[i] = static_cast<uint16_t>(sum[i] + l[i]);
    }
    // Dividing by all lines is right only for a full ring, which DoScan guarantees when it returns
    // 0.
    const unsigned lines = static_cast<unsigned>(m_RingBuffer.size());
    const double divisor = static_cast<double>(lines);
    // The scan's colour buffers may hold fewer pixels than a ring line, so the write back stops at
    // the shorter length.
    const size_t held = std::min(pixels, static_cast<size_t>(std::max(0, m_pActiveContScan->m_iLineLength)));
    for (int k = 0; k < 3; ++k) {
        double* average = m_Average[k].data();
        const uint16_t* s = sum + k;
        // Pixel p of colour k lies at 3 * p + k. A sum of 3014 over 30 lines gives 100.47 here and
        // 100 in the scan's byte buffer.
        for (size_t p = 0; p < pixels; ++p)
            average[p] = s[3 * p] / divisor;
        // The average cut to an integer is the integer quotient of the sum.
        uint8_t* out = m_pActiveContScan->GetColorBuffer(k);
        if (out)
            for (size_t p = 0; p < held; ++p)
                out[p] = static_cast<uint8_t>(s[3 * p] / lines);
    }
    return 0;
}

// Runs one phase per step, in a fixed order: maximise, equalise coarsely, equalise finely. A phase
// ends itself by leaving its flag set, and the next one then starts with a fresh scan.
int CLightCurrentCalibration::AnalyzeWhiteLevels()
{
    if (!m_bMaximized) {
        Log_Msg("Maximizing channels");
        m_iResult = MaximizeChannels();
    } else if (m_bCoarseEqual) {
        Log_Msg("Equalizing fine channels");
        m_iResult = EqualizeFineChannels();
    } else {
        Log_Msg("Equalizing coarse channels");
        m_iResult = EqualizeCoarseChannels();
    }
    return m_iResult;
}

// Raises each channel's current by 10 per pass until the output stops growing or hits the ceiling;
// then the current is cut back and the channel is frozen. The flag starts true and is cleared by
// any channel that was raised or cut, so the phase ends with a pass that does neither.
int CLightCurrentCalibration::MaximizeChannels()
{
    m_bMaximized = true;
    if (m_iPixelCount <= 0 || m_Average[0].size() != static_cast<size_t>(m_iPixelCount))
        return m_iResult;
    char text[100];
    for (int c = 0; c < Cameras(); ++c) {
        const PixelRange range = CameraRange(c, m_iPixelCount);
        for (int k = 0; k < 3; ++k) {
            m_dMax[c][k] = -1.0;
            m_dMinDiff[c][k] = 9999.0;
            m_iMinDiffCount[c][k] = 0;
            m_dMaxDiff[c][k] = -1.0;
            m_DustList.clear();
            const double* average = m_Average[k].data();
            const double* previous = m_Previous[k].data();
            // A pixel that lies no higher with the lights on than the
            // brightest pixel of the lamp-off line sees no light (a dead
            // sub-CIS): it never rises, and taking that for saturation would
            // hold the whole camera's current at its second step. Such pixels
            // are left out of the saturation rule, unless the channel has no
            // lit pixel at all.
            const double unlitLevel = m_dLampOffMax[c][k];
            int unlit = 0;
            for (int p = range.first; p < range.last; ++p)
                unlit += average[p] <= unlitLevel;
            if (unlit == range.last - range.first)
                unlit = 0;
            m_iUnlitCount[c][k] = unlit;
            double sum = 0.0;
            double sumIncrease = 0.0;
            for (int p = range.first; p < range.last; ++p) {
                const double increase = average[p] - previous[p];
                m_dMax[c][k] = std::max(m_dMax[c][k], average[p]);
                sum += average[p];
                sumIncrease += increase;
                // Unlit pixels still count in the maximum and the averages above; they are left
                // out only of the counts and limits of the increase.
                if (unlit > 0 && average[p] <= unlitLevel)
                    continue;
                if (increase < kSmallIncrease) {
                    ++m_iMinDiffCount[c][k];
                    m_DustList.emplace_back(p, increase);
                }
                m_dMinDiff[c][k] = std::min(m_dMinDiff[c][k], increase);
                m_dMaxDiff[c][k] = std::max(m_dMaxDiff[c][k], increase);
            }
            m_dAverage[c][k] = sum / range.Divisor();
            m_dAvgDiff[c][k] = sumIncrease / range.Divisor();
            if (m_bChannelDone[c][k])
                continue;
            if (unlit > 0)
                Log_Msg(Format(text, "Camera %d, channel %d, %d pixels without light left out", c, k, unlit));

            int32_t& current = m_iLightCurrent[c][k];
            // One percent of the pixels, cut to an integer: a range of 999 pixels gives (999 + 1)
            // * 0.01 = 10, so 10 slow pixels are needed before a small minimum counts as
            // saturation.
            const int threshold = static_cast<int>((range.last - range.first + 1) * 0.01);
            const bool saturated = m_dMinDiff[c][k] <= kSaturatedIncrease && m_iMinDiffCount[c][k] >= threshold;
            if (saturated) {
                // Goes back before the step that brought nothing, and 10 further: with current
                // 110, last step 10 and a factor of 0.5 it is (110 - 10 - 10) * 0.5 = 45.
                current = ClampByte(static_cast<int>((current - m_iLastStep[c][k] - kRaise) *
                                                     m_dLightCurrentReductionFactor));
                m_bMaximized = false;
                m_bChannelDone[c][k] = true;
                Log_Msg(Format(text, "Camera %d, channel %d, has saturated or not shown increase in output", c, k));
            }
            if (m_dMax[c][k] >= kCeiling) {
                // The ceiling takes back only the last step before the factor: 110 with last step
                // 10 and factor 0.5 gives 50.
                current = ClampByte(static_cast<int>((current - m_iLastStep[c][k]) * m_dLightCurrentReductionFactor));
                m_bMaximized = false;
                m_bChannelDone[c][k] = true;
                Log_Msg(Format(text, "Camera %d, channel %d, has hit the ceiling", c, k));
            }
            if (saturated || m_dMax[c][k] >= kCeiling)
                continue;

            const int raised = current + kRaise;
            // A current of 244 goes to 254 and keeps the phase open. 245 would reach 255: it is
            // set to 255 with last step 10, and 250 gets there with last step 5. A channel at 255
            // no longer holds the phase.
            if (raised < 255) {
                current = raised;
                m_iLastStep[c][k] = kRaise;
                m_bMaximized = false;
            } else {
                m_iLastStep[c][k] = raised == 255 ? kRaise : 255 - current;
                current = 255;
                Log_Msg(Format(text, "Camera %d, channel %d, has reached highest current value without saturating", c,
                               k));
            }
            // Reached only by channels that were not saturated, so a small minimum here comes from
            // too few pixels to count; they are logged as dust.
            if (m_dMinDiff[c][k] <= kSaturatedIncrease) {
                Log_Msg(Format(text, "Camera %d, channel %d, ignoring %d possible dust pixels", c, k,
                               m_iMinDiffCount[c][k]));
                for (const auto& [position, increase] : m_DustList)
                    Log_Msg(Format(text, "  pos %d, diff %2.2f", position, increase));
            }
        }
    }
    m_DustList.clear();
    return m_iResult;
}

namespace {

// The mean of the averages over the range; 0 without averages.
double MeanOver(const std::vector<double>& averages, const PixelRange& range)
{
    double sum = 0.0;
    if (averages.size() >= static_cast<size_t>(range.last))
        for (int p = range.first; p < range.last; ++p)
            sum += averages[static_cast<size_t>(p)];
    return sum / range.Divisor();
}

// A tie goes to the lower index: 80, 70, 70 gives 1, and three equal values give 0.
int DarkestChannel(const double* average)
{
    int reference = 0;
    if (average[1] < average[0])
        reference = 1;
    if (average[2] < average[0] && average[2] < average[1])
        reference = 2;
    return reference;
}

}  // namespace

// Brings the brighter colours of a camera down to its reference channel, whose own current stays
// as it is. A lowered channel may end up below the reference; EqualizeFineChannels then raises it
// again.
int CLightCurrentCalibration::EqualizeCoarseChannels()
{
    m_bCoarseEqual = true;
    char text[100];
    for (int c = 0; c < Cameras(); ++c) {
        const PixelRange range = CameraRange(c, m_iPixelCount);
        for (int k = 0; k < 3; ++k) {
            m_dMin[c][k] = 9999.0;
            m_dMinDiff[c][k] = 9999.0;
            m_dMax[c][k] = -1.0;
            m_dMaxDiff[c][k] = -1.0;
            m_dAverage[c][k] = MeanOver(m_Average[k], range);
        }
        // Chosen once and kept: picking the darkest anew on each pass would move the target as
        // soon as a cut channel fell below it.
        if (m_iReferenceChannel[c] == -1)
            m_iReferenceChannel[c] = DarkestChannel(m_dAverage[c]);
        if (AreLevelsEqual(m_dAverage[c], 3))
            continue;
        const int reference = m_iReferenceChannel[c];
        const double referenceAverage = m_dAverage[c][reference];
        if (referenceAverage <= 0.0) {
            // Nothing to divide by: the camera stays as it is and counts as
            // equal, so that the loop can end.
            if (!m_bReferenceFailed[c]) {
                m_bReferenceFailed[c] = true;
                CCamera::SetGlobalCameraFailed(c);
                Log_Msg(Format(text, "Camera %d, reference channel %d, has no output", c, reference));
            }
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            if (k == reference || !(m_dAverage[c][k] > referenceAverage))
                continue;
            // The cut grows with the distance and is at least 5, since the ratio is above 1: an
            // average of 150 against 100 gives 7.5, cut to 7, so a current of 120 becomes 113.
            m_iLightCurrent[c][k] =
                ClampByte(m_iLightCurrent[c][k] - static_cast<int>(m_dAverage[c][k] / referenceAverage * 5.0));
            m_bCoarseEqual = false;
        }
    }
    return m_iResult;
}

// Works from below: channels darker than the reference gain 1 per pass until none is darker or the
// three agree. A channel that ends up brighter is not lowered again.
int CLightCurrentCalibration::EqualizeFineChannels()
{
    m_bFineEqual = true;
    for (int c = 0; c < Cameras(); ++c) {
        const PixelRange range = CameraRange(c, m_iPixelCount);
        for (int k = 0; k < 3; ++k) {
            m_dMin[c][k] = 9999.0;
            m_dMinDiff[c][k] = 9999.0;
            m_dMax[c][k] = -1.0;
            m_dMaxDiff[c][k] = -1.0;
            m_dAverage[c][k] = MeanOver(m_Average[k], range);
        }
        if (m_iReferenceChannel[c] == -1)
            m_iReferenceChannel[c] = DarkestChannel(m_dAverage[c]);
        if (m_bReferenceFailed[c] || AreLevelsEqual(m_dAverage[c], 3))
            continue;
        const int reference = m_iReferenceChannel[c];
        for (int k = 0; k < 3; ++k) {
            if (k == reference || !(m_dAverage[c][k] < m_dAverage[c][reference]))
                continue;
            m_iLightCurrent[c][k] = ClampByte(m_iLightCurrent[c][k] + 1);
            m_bFineEqual = false;
        }
    }
    return m_iResult;
}

// Every value must lie within 0.5 of the mean: 100.0, 100.2 and 100.4 are equal, 100, 101 and 100
// are not, as 101 is 0.67 from the mean 100.33. No values count as equal.
bool CLightCurrentCalibration::AreLevelsEqual(const double* values, int count)
{
    if (count <= 0)
        return true;
    double mean = 0.0;
    for (int i = 0; i < count; ++i)
        mean += values[i];
    mean /= count;
    for (int i = 0; i < count; ++i)
        if (std::fabs(values[i] - mean) > kEqualWithin)
            return false;
    return true;
}

// ---------------------------------------------------------------- transfer

int CLightCurrentCalibration::SendLightLevelToScanner(CContScan* scan)
{
    uint8_t block[kBlockBytes];
    BuildBlock(m_iLightCurrent, Cameras(), block);
    if (!m_pScanner)
        return m_iResult;
    // While the loops run only the block is sent, with the loop selector; the stored record and
    // the panchromatic values are left for the finished result.
    if (!m_bFinished)
        return m_iResult = m_pScanner->Send_PanChromatic_ValuesToScanner(block, kSelectorLoop);
    m_pScanner->Send_PanChromatic_ValuesToScanner(block, kSelectorFinal);
    // The record is read first and the currents are put into it, so that what else it holds is
    // written back as it was.
    uint8_t record[kRecordBytes] = {};
    int result = m_pScanner->GetLightCurrents(record);
    if (result != 0) {
        Log_Msg_Hex("GetLightCurrents: failed", result);
        return m_iResult = result;
    }
    PutIntoRecord(m_iLightCurrent, Cameras(), record);
    result = m_pScanner->SetLightCurrents(record, kSelectorLoop);
    if (result != 0) {
        Log_Msg_Hex("SetLightCurrents: failed", result);
        return m_iResult = result;
    }
    LogLightCurrentLevels();
    // Has to follow SetLightCurrents, because it reads the record back from the scanner and
    // derives the panchromatic currents from it.
    result = Send_PanChromatic_ValuesToScanner(scan);
    if (result != 0)
        Log_Msg_Hex("Send_PanChromatic_ValuesToScanner: failed", result);
    return m_iResult = result;
}

int CLightCurrentCalibration::Send_PanChromatic_ValuesToScanner(CContScan* scan)
{
    CScanner* s = scan && scan->m_ptrScanner ? scan->m_ptrScanner : m_pScanner;
    uint8_t record[kRecordBytes] = {};
    int result = s->GetLightCurrents(record);
    if (result != 0) {
        Log_Msg_Hex("GetLightCurrents: failed", result);
        return m_iResult = result;
    }
    uint8_t block[kBlockBytes] = {};
    for (auto& row : m_iPanChromatic)
        for (int32_t& v : row)
            v = 0;
    for (int c = 0; c < Cameras(); ++c) {
        // Weights red, green and blue with 0.3, 0.6 and 0.1; a camera takes eight bytes of the
        // record, the three currents big-endian in the first six.
        const double rgb[3] = {BE16At(record + 8 * c) * 3 / 10.0, BE16At(record + 8 * c + 2) * 6 / 10.0,
                               BE16At(record + 8 * c + 4) / 10.0};
        // One factor for all three colours keeps their ratio while the largest is held to 200.
        // Record values 100, 400 and 100 give 30, 240 and 10, a scale of 0.833 and, after the
        // 0.75, currents 19, 150 and 6.
        double scale = 1.0;
        for (double v : rgb)
            if (v > 200.0)
                scale = std::min(scale, 200.0 / v);
        for (int k = 0; k < 3; ++k) {
            m_iPanChromatic[c][k] = RoundToInt(rgb[k] * scale * 0.75);
            PutBE16(block + 6 * c + 2 * k, m_iPanChromatic[c][k]);
        }
    }
    result = s->SetPanchromaticLightCurrents(block, kSelectorLoop);
    if (result != 0) {
        Log_Msg_Hex("SetPanchromaticLightCurrents: failed", result);
        return m_iResult = result;
    }
    LogPanChromaticCurrents();
    return m_iResult = result;
}

// ---------------------------------------------------------------- log tables

namespace {

// Rows as a 200-byte formatting buffer would hold them: the row so far, a
// tab and the value, never longer than 199 characters.
constexpr size_t kRowBuffer = 200;

// Writes one row per colour with a column per camera. The format has to fit the table's type, as
// snprintf converts nothing: %3d for int32_t, %6.1f for double.
template <typename T>
void LogRows(const T (&table)[kMaxCameras][3], int cameras, const char* format)
{
    for (int k = 0; k < 3; ++k) {
        std::string row = kRowNames[k];
        for (int c = 0; c < cameras; ++c) {
            char cell[kRowBuffer];
            std::snprintf(cell, sizeof cell, format, table[c][k]);
            row += cell;
            if (row.size() >= kRowBuffer - 1) {
                row.resize(kRowBuffer - 1);
                break;
            }
        }
        Log_Msg(row);
    }
}

}  // namespace

int CLightCurrentCalibration::LogIntTable(const char* name, const int32_t (&table)[kMaxCameras][3])
{
    char header[200];
    Log_Msg(Format(header, "%s - Cam\tA\tB\tC\tD\tE\tF\tG\tH", name));
    LogRows(table, Cameras(), "\t%3d");
    return 0;
}

int CLightCurrentCalibration::LogDoubleTable(const char* name, const double (&table)[kMaxCameras][3])
{
    char header[200];
    Log_Msg(Format(header, "%s - Cam\tA\tB\tC\tD\tE\tF\tG\tH", name));
    LogRows(table, Cameras(), "\t%6.1f");
    return 0;
}

int CLightCurrentCalibration::LogLightCurrentLevels()
{
    Log_Msg("Light Current Levels: RGB/M");
    Log_Msg(kCamHeader);
    LogRows(m_iLightCurrent, Cameras(), "\t%3d");
    LogRows(m_dAverage, Cameras(), "\t%6.1f");
    return 0;
}

int CLightCurrentCalibration::LogPanChromaticCurrents()
{
    Log_Msg("Send to scanner: Light Pan Chromatic Levels");
    Log_Msg(kCamHeader);
    LogRows(m_iPanChromatic, Cameras(), "\t%3d");
    return 0;
}
