/*
 * Calibrates the gain and offset of the handled cameras during scanning, one picture buffer per
 * call of Do. A record per DPI mode holds the state reached, separately for gray and colour:
 * set-up sends strongly opposed even and odd gains, learning waits until that change shows in the
 * picture, and calibrating measures black and white levels and sends corrected tables. The number
 * of calls that learning took becomes the wait between two calibration steps, which gives sent
 * values time to show before they are judged. The records are created on first use and take over
 * the overrides at that moment.
 */
#include "cameraalignment/LiveGainOffset.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"
#include "src/LineAccess.h"

using qln::camalign::Format;
using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace {

// Returned by the level check after translation through ErrorCode: 305 when a part of the light
// profile is above the maximum, 985 when one is below its minimum.
constexpr int kErrorSaturated = 305;
constexpr int kErrorGainNotEnough = 985;
constexpr int kMinPictureBytes = 100;
// The count is compared with <=, so 100 set-up calls pass without action and the 101st sends the
// test gains.
constexpr int kSetupCalls = 100;
// Learning cannot end before its 15th call, even if the whole change is visible earlier, so a
// learned delay is at least 15.
constexpr int kMinLearningCalls = 15;
// The set-up and learning samples: 51 positions, every 4th, from 1000 (+ phase)
// into the camera; a shorter camera takes them from its last 204 positions.
constexpr int kSampleOffset = 1000;
constexpr int kSampleSpan = 200;
constexpr int kSampleCamera = kSampleOffset + kSampleSpan + 4;

int ErrorCode(int number) { return static_cast<int>(ToQlnResult(number)); }
char Letter(int camera) { return static_cast<char>('A' + camera); }
// Rounds down to a multiple of k for v of zero or more: Align(401, 4) is 400. A negative v moves
// towards zero instead.
int Align(int v, int k) { return v - v % k; }
// Index into the records' per-kind arrays: 0 for gray, 1 for everything else. It must stay in step
// with ChannelsOf, which takes the same value.
int KindOf(const CContScan& scan) { return scan.m_Pic.m_PicData == PIC_GRAY ? 0 : 1; }

// The numbers select both the colour line that is read and the block of eight values in the gain
// table. Gray uses line and block 3, colour 0 to 2.
std::vector<int> ChannelsOf(int kind) { return kind == 0 ? std::vector<int>{3} : std::vector<int>{0, 1, 2}; }

// One camera's positions in the line.
struct Camera {
    int start = 0;
    int length = 0;
    // Inclusive end. A camera of length 0 gives start - 1, which Bound rejects as an empty range.
    int last() const { return start + length - 1; }
};

// The start is the pixel sum up to the camera before, and the length is the difference of two
// sums. With sums of 1000 and 2200, camera 1 starts at 1000 and is 1200 long.
Camera CameraOf(const CContScan& scan, int c)
{
    Camera cam;
    cam.start = c == 0 ? 0 : scan.m_Pic.SumCameraPixels(c - 1);
    cam.length = scan.m_Pic.SumCameraPixels(c) - cam.start;
    return cam;
}

// first, first + step ... last, limited to the camera and the line; a first
// position before them moves on by whole steps, so the phase is kept.
bool Bound(const LineView& v, const Camera& cam, int& first, int& last, int step)
{
    // Both limits are needed: the line may end before the camera does, and a window may reach into
    // the neighbouring camera.
    const int low = std::max(0, cam.start);
    const int high = std::min(v.length - 1, cam.last());
    if (!v.data || high < low)
        return false;
    // Rounds the missing distance up to whole steps. With low 0, step 4 and first -3 this adds 4
    // and gives 1, the same phase; clamping to 0 would mix even and odd pixels.
    if (first < low)
        first += ((low - first + step - 1) / step) * step;
    // The end need not lie on the step grid, because the loops stop at the last stepped position
    // that does not pass it.
    last = std::min(last, high);
    return first <= last;
}

// The mean of AverageOfSamples over the bounded positions, without its
// sample list: the step runs it some thousand times per buffer.
double Mean(const LineView& v, const Camera& cam, int first, int last, int step)
{
    // Bound changes the local copies of first and last. Its success means at least one position,
    // so count cannot be zero in the division. A range without positions gives 0.0, the same value
    // as a fully black one.
    if (!Bound(v, cam, first, last, step))
        return 0.0;
    long long sum = 0;
    int count = 0;
    for (int i = first; i <= last; i += step, ++count)
        sum += v.data[i];
    return static_cast<double>(sum) / count;
}

double BrightMean(const LineView& v, const Camera& cam, int first, int last, int step)
{
    // Bounded in the same way as in Mean, so UpperHalfMean receives at least one position inside
    // the line and the camera.
    if (!Bound(v, cam, first, last, step))
        return 0.0;
    return UpperHalfMean(v.data, first, last, step);
}

// Handled cameras: all of the scanner's, or only the selected one.
std::vector<int> HandledCameras(CContScan& scan, bool single, int tableCount)
{
    // The camera numbers index the gain table as well as the picture, so the smaller of the two
    // counts applies.
    const int n = std::min(scan.m_ptrScanner->GetCameraCount(), tableCount);
    std::vector<int> cameras;
    if (single) {
        // A selection outside the range gives an empty list, and the loops over the cameras then
        // do nothing.
        if (scan.m_iSelectedCamera >= 0 && scan.m_iSelectedCamera < n)
            cameras.push_back(scan.m_iSelectedCamera);
        return cameras;
    }
    for (int c = 0; c < n; ++c)
        cameras.push_back(c);
    return cameras;
}

}  // namespace

CLiveGainOffset::CLiveGainOffset(CScanner& scanner)
{
    std::fill(std::begin(m_iWindowStart), std::end(m_iWindowStart), -1);
    std::fill(std::begin(m_iWindowEnd), std::end(m_iWindowEnd), -1);
    // In the overrides -1 means not set, and GetModeData keeps the record's own limit for it. The
    // 0 of a plain zero-fill would be taken as a real limit.
    std::fill(&m_iOverride_Black_Done_Limit[0][0], &m_iOverride_Black_Done_Limit[0][0] + 6, -1);
    std::fill(&m_dSetupLevel[0][0][0], &m_dSetupLevel[0][0][0] + 8 * 4 * 4, -1.0);
    m_iModeCount = scanner.GetDpiModeCount();
    // The last mode counts as the top mode. Gray pictures at its DPI are measured in groups of
    // four positions, two even and two odd; at other resolutions even and odd positions alternate.
    m_iTopModeDPI = scanner.GetDpiOfMode(m_iModeCount - 1);
}

CLiveGainOffset::~CLiveGainOffset()
{
    // The records are owned here; GetModeData creates them with new and hands out plain pointers
    // that must not outlive this object.
    for (CLiveGainOffset_Data*& record : m_pModeData) {
        delete record;
        record = nullptr;
    }
}

CLiveGainOffset_Data* CLiveGainOffset::GetModeData(CContScan& scan)
{
    CScanner& scanner = *scan.m_ptrScanner;
    const int n = scanner.GetDpiModeCount();
    const int slots = std::clamp(n, 0, kModeSlots);
    // All records are created together on the first call, and the overrides are read here alone.
    // An override changed afterwards does not reach records that already exist.
    if (m_pModeData[0] == nullptr && n > 0) {
        if (n > kModeSlots)
            Log_Msg(Format("CLiveGainOffset: the scanner has %d DPI modes; records are kept for the first %d", n,
                           kModeSlots));
        for (int j = 0; j < slots; ++j) {
            Log_Msg_Int("CLiveGainOffset use mode", j);
            auto* record = new CLiveGainOffset_Data(scanner);
            m_pModeData[j] = record;
            record->m_iDPI = scanner.GetDpiOfMode(j);
            Log_Msg_Int("CLiveGainOffset dpi", record->m_iDPI);
            record->m_bFirstCallColor = record->m_bFirstCallGray = true;
            record->m_iState[0] = record->m_iState[1] = LGO_STATE_LEARNING_SETUP;
            // A width of 0 counts as not set, whereas the targets and limits below accept 0 as a
            // real value.
            if (m_iOverride_DataWidth > 0) {
                record->m_iDataWidth = m_iOverride_DataWidth;
                Log_Msg_Int("CLiveGainOffset m_iDataWidth", record->m_iDataWidth);
            }
            if (m_iOverride_Black_Target >= 0) {
                record->m_iBlack_Target = m_iOverride_Black_Target;
                Log_Msg_Int("CLiveGainOffset m_iBlack_Target", record->m_iBlack_Target);
            }
            for (int k = 0; k < 2; ++k)
                if (m_iOverride_Black_Done_Limit[j][k] >= 0) {
                    record->m_iBlack_Done_Limit[k] = m_iOverride_Black_Done_Limit[j][k];
                    Log_Msg(Format("CLiveGainOffset dpi usemode %d m_iBlack_Done_Limit[%d] = %d", j, k,
                                   record->m_iBlack_Done_Limit[k]));
                }
            if (m_iOverride_Black_MaxAllowed >= 0)
                record->m_iBlack_MaxAllowed = m_iOverride_Black_MaxAllowed;
            Log_Msg_Int("CLiveGainOffset m_iBlack_MaxAllowed", record->m_iBlack_MaxAllowed);
            if (m_iOverride_White_Target >= 0)
                record->m_iWhite_Target = m_iOverride_White_Target;
            Log_Msg_Int("CLiveGainOffset m_iWhite_Target", record->m_iWhite_Target);
            if (m_iOverride_White_Done_Limit >= 0)
                record->m_iWhite_Done_Limit = m_iOverride_White_Done_Limit;
            Log_Msg_Int("CLiveGainOffset m_iWhite_Done_Limit", record->m_iWhite_Done_Limit);
            if (m_iOverride_White_MinAllowed >= 0)
                record->m_iWhite_MinAllowed = m_iOverride_White_MinAllowed;
            Log_Msg_Int("CLiveGainOffset m_iWhite_MinAllowed", record->m_iWhite_MinAllowed);
            if (m_OverrideGainLimitMin >= 0)
                record->m_GainLimitMin = m_OverrideGainLimitMin;
            Log_Msg_Int("CLiveGainOffset m_GainLimitMin", record->m_GainLimitMin);
            if (m_OverrideGainLimitMax >= 0)
                record->m_GainLimitMax = m_OverrideGainLimitMax;
            Log_Msg_Int("CLiveGainOffset m_GainLimitMax", record->m_GainLimitMax);
        }
    }
    const int dpi = scan.m_Pic.m_iResolution;
    CLiveGainOffset_Data* found = nullptr;
    // The search runs through all slots, so the later record wins if two modes share a DPI.
    for (int j = 0; j < slots; ++j)
        if (m_pModeData[j] && m_pModeData[j]->m_iDPI == dpi)
            found = m_pModeData[j];
    // A mode beyond the slots has no record. The log says so and the null result makes Do return
    // -1; a DPI that no mode has ends the same way, without the log line.
    if (!found)
        for (int j = kModeSlots; j < n; ++j)
            if (scanner.GetDpiOfMode(j) == dpi) {
                Log_Msg(Format("CLiveGainOffset: %d dpi is DPI mode %d; only the first %d modes are calibrated", dpi,
                               j, kModeSlots));
                break;
            }
    return found;
}

int CLiveGainOffset::Do(CContScan& scan)
{
    ++m_iCall_Do;
    // These counts time the states for the current kind of picture. A change of resolution or kind
    // restarts them, while the records keep their states: a mode that was already calibrating
    // resumes there, but waits a full delay before its next regular step.
    const auto resetCounters = [this] {
        m_iCall_EmptyBuffer = m_iCall_LearningSetup = m_iCall_Learning = m_iCall_Calibrating = 0;
    };
    if (scan.m_Pic.m_iResolution != m_iCall_LastDPI) {
        m_iCall_LastDPI = scan.m_Pic.m_iResolution;
        resetCounters();
    }
    const int kindValue = scan.m_Pic.m_PicData == PIC_RGB ? 3 : 2;
    if (kindValue != m_iCall_LastKind) {
        m_iCall_LastKind = kindValue;
        resetCounters();
    }
    // Checked after the resets, so an empty buffer of a new resolution still restarts the counts.
    // It does not count as a call of the current state and therefore does not shorten any wait.
    if (scan.m_Pic.m_Buffer == nullptr || scan.m_Pic.m_iReceived < kMinPictureBytes) {
        ++m_iCall_EmptyBuffer;
        return 0;
    }
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return -1;
    const int kind = KindOf(scan);
    switch (record->m_iState[kind]) {
    case LGO_STATE_LEARNING_SETUP: {
        if (++m_iCall_LearningSetup <= kSetupCalls)
            return 0;
        Log_Msg("LGO_STATE_LEARNING_SETUP");
        const int result = DoLearningSetup(scan);
        // The state moves on whatever the set-up returned; the result goes to the caller, and the
        // next call with this kind of picture is a learning call.
        record->m_iState[kind] = LGO_STATE_LEARNING;
        return result;
    }
    case LGO_STATE_LEARNING:
        Log_Msg("LGO_STATE_LEARNING");
        ++m_iCall_Learning;
        DoLearning(scan);
        return 0;
    case LGO_STATE_CALIBRATING: {
        Log_Msg("LGO_STATE_CALIBRATING");
        ++m_iCall_Calibrating;
        // The delay is the number of calls learning needed to see the new gains. With 15, steps
        // run on calls 15, 30, 45 and so on, and the calls between them let the last table take
        // effect.
        const int delay = record->m_iCallDelay[kind];
        const bool due = delay > 0 && m_iCall_Calibrating % delay == 0;
        // The flag forces a step on a call that is not due, so the check of the levels need not
        // wait for the delay.
        if (!due && !record->m_CheckAndSetGobalCameraFailedNow)
            return 0;
        Log_Msg(Format("CLiveGainOffset::Do: m_iCall_Calibrating %d, m_CheckAndSetGobalCameraFailedNow %d ",
                       m_iCall_Calibrating, record->m_CheckAndSetGobalCameraFailedNow ? 1 : 0));
        // The value 2 in this inquiry page selects the one-step law. Both laws share the record
        // with its gain table and first-call flags, so the first call of either uses up the flag
        // for that kind.
        if (scan.m_ptrScanner->InquiryPages().GetUInt8(PageC6, 88, 0) == 2) {
            record->m_bHoldOffset = false;
            return DoCalibrateAllCamerasOneStep(scan);
        }
        return DoCalibrateAllCameras(scan);
    }
    default:
        return 0;
    }
}

double CLiveGainOffset::SetupLevel(CContScan& scan, int camera, int channel, int phase)
{
    const Camera cam = CameraOf(scan, camera);
    // The samples for phase 3 end at base + 203, which is why 204 positions are reserved. A camera
    // of 1204 or more uses start + 1000; one of 1000 uses start + 796, and its last sample is
    // start + 999.
    const int base = cam.length >= kSampleCamera ? cam.start + kSampleOffset
                                                 : cam.start + std::max(0, cam.length - (kSampleSpan + 4));
    return Mean(LineOf(scan, channel), cam, base + phase, base + kSampleSpan + phase, 4);
}

int CLiveGainOffset::DoLearningSetup(CContScan& scan)
{
    CScanner& scanner = *scan.m_ptrScanner;
    // These scanners get no test gains. DoLearning matches this by counting all their samples as
    // changed.
    if (scanner.IsMerrowOrZendra())
        return 0;
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return -1;
    const int kind = KindOf(scan);
    const bool family11 = scanner.GetScannerFamily() == 11;
    for (int c : HandledCameras(scan, m_bSingleCamera, record->m_pGainOffset->Count()))
        for (int ch : ChannelsOf(kind)) {
            // The levels before the change are the baseline for DoLearning, so they must be taken
            // before the new table is sent below.
            for (int j = 0; j < 4; ++j)
                m_dSetupLevel[c][ch][j] = SetupLevel(scan, c, ch, j);
            // The direction is chosen so that phase 0 has room to move: a dark level is to rise, a
            // bright one to fall. Family 11 is treated as bright at any level.
            const bool dark = !family11 && m_dSetupLevel[c][ch][0] < 128;
            m_bSetupPhase0Dark[c][ch] = dark;
            // Each channel has eight values: 0 and 1 are the odd gain and offset, 4 and 5 the even
            // gain and offset.
            int16_t* v = record->m_pGainOffset->Data()[c].values + ch * 8;
            // Even and odd gains go to opposite ends, so the two halves move in opposite
            // directions. DoLearning reads from that which positions of the line are even. The
            // offsets stay as they are.
            v[4] = static_cast<int16_t>(dark ? 250 : 5);
            v[0] = static_cast<int16_t>(dark ? 5 : 250);
        }
    return scanner.SendGainOffset(record->m_pGainOffset.get(), -1);
}

int CLiveGainOffset::DoLearning(CContScan& scan)
{
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return 0;
    CScanner& scanner = *scan.m_ptrScanner;
    const int kind = KindOf(scan);
    const bool gray = scan.m_Pic.m_PicData == PIC_GRAY;
    const std::vector<int> cameras = HandledCameras(scan, m_bSingleCamera, record->m_pGainOffset->Count());
    const std::vector<int> channels = ChannelsOf(kind);
    // Four phases per channel and camera: two cameras in colour give 3 * 2 * 4 = 24 samples that
    // must all have changed.
    const int total = static_cast<int>(channels.size() * cameras.size()) * 4;
    int changed = 0;
    const bool merrow = scanner.IsMerrowOrZendra();
    for (int c : cameras) {
        // Without test gains there is nothing to compare. The offset is 0 and the count is set to
        // the total, so learning ends as soon as the minimum number of calls is reached.
        if (merrow) {
            record->m_iEvenIndex_Offset[c] = 0;
            changed = total;
            continue;
        }
        for (int ch : channels) {
            double level[4];
            int saturated = 0, channelChanged = 0;
            for (int j = 0; j < 4; ++j) {
                level[j] = SetupLevel(scan, c, ch, j);
                // A phase at the top of the range cannot show a higher gain; the count is used
                // below to accept such a channel.
                if (level[j] > 254.9)
                    ++saturated;
                const double initial = m_dSetupLevel[c][ch][j];
                // The limit is a tenth of the distance to the nearer end of the range, with the
                // switch at 180. A start level of 100 must move by more than 10, one of 200 by
                // more than 5.5.
                const double limit = initial > 180 ? 0.1 * (255 - initial) : 0.1 * initial;
                const double diff = std::fabs(initial - level[j]);
                if (diff > limit) {
                    ++channelChanged;
                    ++changed;
                }
                Log_Msg(Format("Index:%d dDiff %.2f dLimit %.2f (initialInt:%.2f)", j, diff, limit, initial));
            }
            Log_Msg(Format("m_iCall_Learning:%d Cam: %c Col: %d ChangedCount %d", m_iCall_Learning, Letter(c), ch,
                           channelChanged));
            bool decide = false;
            // Phases that start at 255 have a limit of 0 and cannot rise, so they never count as
            // changed. If two are saturated and the other two moved, the channel is complete, and
            // the 2 added bring its share to the required 4.
            if (saturated == 2 && channelChanged == 2) {
                changed += 2;
                decide = true;
            } else if (channelChanged == 4) {
                decide = true;
            }
            // The even offset is needed for gray alone, since colour measures both halves as one
            // window. Before the minimum number of calls the levels may still be settling, so
            // nothing is decided.
            if (!decide || m_iCall_Learning < kMinLearningCalls || !gray)
                continue;
            const bool dark = m_bSetupPhase0Dark[c][ch];
            const double* initial = m_dSetupLevel[c][ch];
            if (record->m_iDPI != m_iTopModeDPI || m_iModeCount == 1) {
                // Phase 0 moved against the direction of the even gain, so it is an odd pixel and
                // the even ones start one position later. If dark and falling from 100 to 80, it
                // followed the odd gain of 5, and the offset is 1.
                const bool oddMove = dark ? level[0] <= initial[0] : level[0] >= initial[0];
                record->m_iEvenIndex_Offset[c] = oddMove ? 1 : 0;
            }
            // With a single DPI mode both blocks run, and a pattern recognised here replaces the
            // offset set above.
            if (record->m_iDPI == m_iTopModeDPI) {
                bool e[4];
                for (int k = 0; k < 4; ++k)
                    e[k] = dark ? level[k] > initial[k] : level[k] < initial[k];
                // In the top mode two neighbouring phases are even and the next two odd. From 100
                // in dark, levels of 120, 80, 80, 120 give 1001: the even pair starts at phase 3
                // and continues at phase 0 of the next group, so the offset is 3.
                const int pattern = e[0] << 3 | e[1] << 2 | e[2] << 1 | int(e[3]);
                switch (pattern) {
                case 0b1100: record->m_iEvenIndex_Offset[c] = 0; break;
                case 0b0110: record->m_iEvenIndex_Offset[c] = 1; break;
                case 0b0011: record->m_iEvenIndex_Offset[c] = 2; break;
                case 0b1001: record->m_iEvenIndex_Offset[c] = 3; break;
                // Any other pattern is not a neighbouring pair and leaves the offset as it was.
                default: break;
                }
            }
            // An offset still at -1 takes one from the count, so the total is not reached and
            // learning goes on with the next buffer.
            if (record->m_iEvenIndex_Offset[c] == -1)
                --changed;
        }
    }
    const auto logCounts = [&] {
        Log_Msg_Int("iCameraColorChangeCount_Max", total);
        Log_Msg_Int("iCameraColorChangeCount", changed);
        Log_Msg_Int("m_iCall_Learning", m_iCall_Learning);
    };
    // A partial change is logged on each call, which shows how far the new gains have come
    // through.
    if (changed != total && changed != 0)
        logCounts();
    if (m_iCall_Learning >= kMinLearningCalls && changed == total) {
        // The calls needed until the change was complete become the wait between calibration steps
        // for this kind.
        record->m_iCallDelay[kind] = m_iCall_Learning;
        record->m_iState[kind] = LGO_STATE_CALIBRATING;
        logCounts();
    }
    return 0;
}

void CLiveGainOffset::EnsureBlackArea(CContScan& scan, CLiveGainOffset_Data& record)
{
    // The areas are read from the scanner once per record. As long as the first entry is -1, each
    // call tries again.
    if (record.m_iBlackStart[0] != -1)
        return;
    const int r = scan.m_ptrScanner->ReadCisStartStop(record.m_iBlackStart, record.m_iBlackStop);
    if (r != 0)
        Log_Msg_Int("CLiveGainOffset: reading the cameras' black areas failed", r);
}

CLiveGainOffset::Levels CLiveGainOffset::Measure(CContScan& scan, CLiveGainOffset_Data& record, int c, int ch,
                                                 bool oneStep)
{
    EnsureBlackArea(scan, record);
    const Camera cam = CameraOf(scan, c);
    const LineView v = LineOf(scan, ch);
    const int W = record.m_iDataWidth;
    // Five positions are left out at both ends of the black area, to keep its borders out of the
    // mean.
    const int blackFirst = cam.start + record.m_iBlackStart[c] + 5;
    const int blackLast = cam.start + record.m_iBlackStop[c] - 5;
    const bool top = scan.m_Pic.m_iResolution == m_iTopModeDPI;
    Levels l{};
    if (scan.m_Pic.m_PicData != PIC_GRAY) {
        int wFirst, wLast;
        if (oneStep) {
            // The window lies in the middle of the camera. A length of 1000 and a width of 200
            // give an offset of 400, so positions 400 to 600 with both ends included.
            const int O = cam.length / 2 - W / 2;
            wFirst = cam.start + O;
            wLast = cam.start + O + W;
        } else if (m_bUseWindow[c]) {
            // A configured window is given in positions of the line, not of the camera, so the
            // camera start is not added. Mean still cuts it to this camera.
            wFirst = m_iWindowStart[c];
            wLast = m_iWindowEnd[c];
        } else {
            const int centre = scan.m_ptrScanner->GetScannerFamily() == 11 ? cam.length / 4 : cam.length / 2;
            wFirst = cam.start + centre - W / 2;
            wLast = cam.start + centre + W / 2;
        }
        const double white = oneStep ? BrightMean(v, cam, wFirst, wLast, 1) : Mean(v, cam, wFirst, wLast, 1);
        // Colour does not separate the halves: both get the same level, cut to a whole number,
        // whereas the gray levels are rounded.
        l.whiteOdd = l.whiteEven = static_cast<int>(white);
        l.blackOdd = l.blackEven = static_cast<int>(Mean(v, cam, blackFirst, blackLast, 1));
        return l;
    }
    // Length of one group of even and odd positions: even, even, odd, odd in the top mode, even,
    // odd otherwise.
    const int k = top ? 4 : 2;
    // Joins the two phases that belong to one half in the top mode into one rounded level.
    const auto pair = [&](double a, double b) { return RoundToInt((a + b) / 2); };
    if (!oneStep) {
        const int offset = record.m_iEvenIndex_Offset[c];
        // First even position of the window: the group start plus the learned offset. With length
        // 1002, width 200 and offset 3 this is 400 + 3, so the even positions are 403, 404, 407,
        // 408 and the odd ones 405, 406, 409, 410.
        const int p = cam.start + Align(cam.length / 2 - W / 2, k) + offset;
        // An offset of -1 becomes k - 1, the same phase one group later, so the start does not
        // slip back. Align itself goes back by at most 3 positions, which the margin of 5 absorbs.
        int b = Align(blackFirst, k) + (offset < 0 ? offset + k : offset);
        if (top) {
            l.whiteEven = pair(Mean(v, cam, p, p + W, 4), Mean(v, cam, p + 1, p + W, 4));
            l.whiteOdd = pair(Mean(v, cam, p + 2, p + W, 4), Mean(v, cam, p + 3, p + W, 4));
            l.blackEven = pair(Mean(v, cam, b, blackLast, 4), Mean(v, cam, b + 1, blackLast, 4));
            l.blackOdd = pair(Mean(v, cam, b + 2, blackLast, 4), Mean(v, cam, b + 3, blackLast, 4));
            Log_Msg(Format("Camera %c: index offset %d, black even (%d): %d, odd (%d): %d ", Letter(c), offset, b,
                           l.blackEven, b + 2, l.blackOdd));
        } else {
            l.whiteEven = RoundToInt(Mean(v, cam, p, p + W, 2));
            l.whiteOdd = RoundToInt(Mean(v, cam, p + 1, p + W, 2));
            l.blackEven = RoundToInt(Mean(v, cam, b, blackLast, 2));
            l.blackOdd = RoundToInt(Mean(v, cam, b + 1, blackLast, 2));
        }
        return l;
    }
    // The one-step law does not use the learned offset: groups are counted from the camera start,
    // with the even positions first.
    const int O = cam.length / 2 - W / 2;
    const int wFirst = cam.start + Align(O, k);
    // Both ends are aligned relative to the camera start, so the phase does not depend on where
    // the camera lies in the line.
    const int wLast = cam.start + Align(O + W, k);
    const int bFirst = cam.start + Align(record.m_iBlackStart[c] + 5, k);
    const int bLast = cam.start + Align(record.m_iBlackStop[c] - 5, k);
    if (top) {
        l.whiteEven = pair(BrightMean(v, cam, wFirst, wLast, 4), BrightMean(v, cam, wFirst + 1, wLast, 4));
        l.whiteOdd = pair(BrightMean(v, cam, wFirst + 2, wLast, 4), BrightMean(v, cam, wFirst + 3, wLast, 4));
        l.blackEven = pair(Mean(v, cam, bFirst, bLast, 4), Mean(v, cam, bFirst + 1, bLast, 4));
        l.blackOdd = pair(Mean(v, cam, bFirst + 2, bLast, 4), Mean(v, cam, bFirst + 3, bLast, 4));
    } else {
        l.whiteEven = RoundToInt(BrightMean(v, cam, wFirst, wLast, 2));
        l.whiteOdd = RoundToInt(BrightMean(v, cam, wFirst + 1, wLast, 2));
        l.blackEven = RoundToInt(Mean(v, cam, bFirst, bLast, 2));
        l.blackOdd = RoundToInt(Mean(v, cam, bFirst + 1, bLast, 2));
    }
    return l;
}

int CLiveGainOffset::Step(CContScan& scan, CLiveGainOffset_Data& record, bool oneStep)
{
    const int kind = KindOf(scan);
    record.m_iBlack_SumDiff = record.m_iWhite_SumDiff = 0;
    // Done is assumed first and has to survive the record's calls for all cameras and channels;
    // the callers read it after this method.
    record.m_bDone[0] = record.m_bDone[1] = true;
    int kept = 0;
    for (int c : HandledCameras(scan, m_bSingleCamera, record.m_pGainOffset->Count()))
        for (int ch : ChannelsOf(kind)) {
            const Levels l = Measure(scan, record, c, ch, oneStep);
            // The order is black odd, white odd, black even, white even, the same as in the
            // arguments of the calls below.
            int* out = record.m_iLevels[c][ch];
            out[0] = l.blackOdd;
            out[1] = l.whiteOdd;
            out[2] = l.blackEven;
            out[3] = l.whiteEven;
            const int r =
                oneStep ? record.DoCalibrateOneCameraOneStep(c, ch, l.blackOdd, l.whiteOdd, l.blackEven, l.whiteEven,
                                                             scan)
                        : record.Do(c, ch, l.blackOdd, l.whiteOdd, l.blackEven, l.whiteEven, scan);
            // The first result other than 0 is returned, but the loop goes on, so the remaining
            // cameras and channels are still measured and handled.
            if (kept == 0)
                kept = r;
        }
    return kept;
}

int CLiveGainOffset::DoCalibrateAllCameras(CContScan& scan)
{
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return -1;
    CScanner& scanner = *scan.m_ptrScanner;
    const int kind = KindOf(scan);
    // Gray and colour each start with their own first call, although both work on the same gain
    // table in different channel blocks.
    bool& firstCall = kind == 1 ? record->m_bFirstCallColor : record->m_bFirstCallGray;
    // The first call sends starting values and does not measure, because the current picture was
    // still taken with the old ones.
    if (firstCall) {
        firstCall = false;
        for (int c : HandledCameras(scan, m_bSingleCamera, record->m_pGainOffset->Count()))
            for (int ch : ChannelsOf(kind)) {
                const int16_t preset = ch == 3 && scanner.IsFamilyGroup0() ? 64 : 128;
                int16_t* v = record->m_pGainOffset->Data()[c].values + ch * 8;
                // Odd and even halves start from equal gains and offsets, which also replaces the
                // 5 and 250 left by the set-up.
                v[0] = v[1] = v[4] = v[5] = preset;
                v[2] = v[3] = v[6] = v[7] = -1;
            }
        record->m_iBlack_SumDiff = record->m_iWhite_SumDiff = 0;
        record->m_bDone[0] = record->m_bDone[1] = true;
        scanner.SendGainOffset(record->m_pGainOffset.get(), -1);
        return 0;
    }
    const int kept = Step(scan, *record, false);
    // An error ends the step before the changed table is sent and before the step width is halved.
    if (kept != 0)
        return kept;
    // A new table is sent only while some level is off target. Once done, further due calls
    // measure again and, if enabled, check the light profile.
    if (!record->m_bDone[kind]) {
        scanner.SendGainOffset(record->m_pGainOffset.get(), -1);
    } else if (m_bCheckLevelAfterCalibration) {
        const int r = CheckLevelAfterCalibration(scan, false);
        if (r != 0)
            return r;
    }
    // The step width halves with each completed step and stays at 1: 64, 32, 16, 8, 4, 2, 1, 1.
    // Large corrections come first and fine ones last.
    record->m_iStep[kind] = std::max(1, record->m_iStep[kind] / 2);
    return 0;
}

int CLiveGainOffset::DoCalibrateAllCamerasOneStep(CContScan& scan)
{
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return -1;
    CScanner& scanner = *scan.m_ptrScanner;
    // This law works with gains from 0 to 31, so wider limits in the record are narrowed on each
    // call. StartHalvesTogether depends on this for its clamping.
    record->m_GainLimitMin = std::max<int16_t>(record->m_GainLimitMin, 0);
    record->m_GainLimitMax = std::min<int16_t>(record->m_GainLimitMax, 31);
    const int kind = KindOf(scan);
    bool& firstCall = kind == 1 ? record->m_bFirstCallColor : record->m_bFirstCallGray;
    if (firstCall) {
        firstCall = false;
        // Unlike the other law, this one starts from the table the scanner holds, not from fixed
        // presets.
        const int r = scanner.ReadGainOffset(record->m_pGainOffset.get());
        if (r != 0) {
            Log_Msg("CIS_GetGainOffset failed");
            return r;
        }
        for (int c : HandledCameras(scan, m_bSingleCamera, record->m_pGainOffset->Count()))
            for (int ch : ChannelsOf(kind)) {
                int16_t* v = record->m_pGainOffset->Data()[c].values + ch * 8;
                Log_Msg(Format("%s init gain %c color %d even offset %d gain %d, odd offset %d gain %d",
                               "CLiveGainOffset::DoCalibrateAllCamerasOneStep", Letter(c), ch, v[5], v[4], v[1], v[0]));
                v[2] = v[3] = v[6] = v[7] = -1;
                // Gray measures the halves separately and can correct each one from where it
                // stands, so this is needed for colour alone.
                if (kind == 1)
                    StartHalvesTogether(*record, c, ch);
            }
        record->m_iBlack_SumDiff = record->m_iWhite_SumDiff = 0;
        record->m_bDone[0] = record->m_bDone[1] = true;
        // The number goes up before each send of this law, so no two of its tables carry the same
        // one. The other sends pass -1.
        ++m_iSequence;
        scanner.SendGainOffset(record->m_pGainOffset.get(), m_iSequence);
        return 0;
    }
    const int kept = Step(scan, *record, true);
    if (kept != 0)
        return kept;
    if (record->m_bDone[kind]) {
        Log_Msg(Format("Analog calibration done: %d dpi %s", scan.m_Pic.m_iResolution,
                       scan.m_Pic.m_PicData == PIC_GRAY ? "gray" : "color"));
        if (m_bCheckLevelAfterCalibration) {
            const int r = CheckLevelAfterCalibration(scan, true);
            if (r != 0)
                return r;
        }
        return 0;
    }
    ++m_iSequence;
    scanner.SendGainOffset(record->m_pGainOffset.get(), m_iSequence);
    return 0;
}

// A colour picture measures both halves of a channel as one window, so the
// law moves them together. The table read back may hold halves far apart
// (the learning's set-up leaves even and odd gains of 5 and 250 in the
// scanner): from there no step could bring both to the target, and the law
// would end with 985. Both halves start from their mean instead, the gains
// within the law's limits.
void CLiveGainOffset::StartHalvesTogether(CLiveGainOffset_Data& record, int camera, int channel)
{
    int16_t* v = record.m_pGainOffset->Data()[camera].values + channel * 8;
    // The upper limit is raised to the lower one if needed, because std::clamp requires its limits
    // in order.
    const int gMin = record.m_GainLimitMin, gMax = std::max<int>(record.m_GainLimitMin, record.m_GainLimitMax);
    // Clamping comes before the mean. Gains of 250 and 5 with limits 0 to 31 become 31 and 5 and
    // meet at (31 + 5 + 1) / 2 = 18; the unclamped mean of 128 would lie far outside the limits.
    const int oddGain = std::clamp<int>(v[0], gMin, gMax), evenGain = std::clamp<int>(v[4], gMin, gMax);
    if (oddGain == evenGain && v[1] == v[5])
        return;
    const int gain = (oddGain + evenGain + 1) / 2;
    const int offset = (v[1] + v[5] + 1) / 2;
    Log_Msg(Format("CLiveGainOffset::DoCalibrateAllCamerasOneStep camera %c color %d: halves of gain %d/%d and "
                   "offset %d/%d start together from gain %d, offset %d",
                   Letter(camera), channel, v[4], v[0], v[5], v[1], gain, offset));
    v[0] = v[4] = static_cast<int16_t>(gain);
    v[1] = v[5] = static_cast<int16_t>(offset);
}

int CLiveGainOffset::CheckLevelAfterCalibration(CContScan& scan, bool oneStep)
{
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return -1;
    CScanner& scanner = *scan.m_ptrScanner;
    // Bit c stands for camera c. The mask describes the latest check, so it is cleared before the
    // cameras are examined.
    m_iFailedCameraMask = 0;
    int start0 = 0, stop0 = 0, start1 = 0, stop1 = 0;
    scanner.ReadStartStop(false, &start0, &stop0);
    scanner.ReadStartStop(true, &start1, &stop1);
    // Must come before the loop, which takes the start of the checked range from the black areas.
    EnsureBlackArea(scan, *record);
    const int kind = KindOf(scan);
    const bool gray = scan.m_Pic.m_PicData == PIC_GRAY;
    const bool top = scan.m_Pic.m_iResolution == m_iTopModeDPI;
    const int k = top ? 4 : 2;
    const bool family11 = scanner.IsFamily11();
    const std::vector<int> cameras = HandledCameras(scan, m_bSingleCamera, record->m_pGainOffset->Count());
    bool anySaturated = false, anyLow = false;
    // With logging off the part lines are not even formatted.
    const bool logging = !GetLogFile().empty();
    for (size_t idx = 0; idx < cameras.size(); ++idx) {
        const int c = cameras[idx];
        const bool firstHandled = idx == 0;
        const bool lastHandled = idx + 1 == cameras.size();
        const Camera cam = CameraOf(scan, c);
        for (int ch : ChannelsOf(kind)) {
            const LineView v = LineOf(scan, ch);
            // The range begins after the black area. Camera 0 uses the stop position read above,
            // the others use their own entry in the record; the one-step check goes 5 positions
            // further in.
            int first = (c == 0 ? cam.start + stop0 : cam.start + record->m_iBlackStop[c]) + (oneStep ? 5 : 0);
            int end = cam.start + cam.length;
            // The last handled camera ends at the second start position, counted from the start of
            // that camera. Camera 0 is exempt unless the scanner is of family 11.
            if (lastHandled && (c >= 1 || family11))
                end = cam.start + start1;
            if (!oneStep && m_bUseWindow[c]) {
                first = m_iWindowStart[c];
                end = m_iWindowEnd[c];
            }
            const int M = end - first;
            // With more parts than positions the part length is 0. Skipping the channel then is
            // necessary, because the loop below advances by N and would not end.
            const int N = m_iLevelCheckParts > 0 ? M / m_iLevelCheckParts : 0;
            if (N <= 0) {
                Log_Msg(Format("Light profile level check skipped on camera %c color %d: %d positions in %d parts",
                               Letter(c), ch, M, m_iLevelCheckParts));
                continue;
            }
            for (int n = 0; n < M - N; n += N) {
                int partFirst = first + n, partLast = first + n + N;
                int odd, even;
                if (!gray) {
                    odd = even = static_cast<int>(Mean(v, cam, partFirst, partLast, 1));
                } else {
                    if (oneStep) {
                        // Aligned from the camera start, as in the one-step measurement, so odd
                        // and even mean the same pixels here as in the levels that were
                        // calibrated.
                        partFirst = cam.start + Align(first - cam.start + n, k);
                        partLast = cam.start + Align(first - cam.start + n + N, k);
                    } else {
                        partFirst = first + Align(n, k) + record->m_iEvenIndex_Offset[c];
                        partLast = partFirst + N;
                    }
                    if (top) {
                        even = RoundToInt((Mean(v, cam, partFirst, partLast, 4) +
                                           Mean(v, cam, partFirst + 1, partLast, 4)) / 2);
                        odd = RoundToInt((Mean(v, cam, partFirst + 2, partLast, 4) +
                                          Mean(v, cam, partFirst + 3, partLast, 4)) / 2);
                    } else {
                        even = RoundToInt(Mean(v, cam, partFirst, partLast, 2));
                        odd = RoundToInt(Mean(v, cam, partFirst + 1, partLast, 2));
                    }
                }
                // The record is optional. It keeps the highest level per camera, channel and half,
                // with the part where it occurred; values are only raised here, so they carry over
                // from one check to the next.
                if (m_pLevelRecord) {
                    const int levels[2] = {odd, even};
                    for (int h = 0; h < 2; ++h)
                        if (levels[h] > m_pLevelRecord->m_MaxLevel[c][ch][h]) {
                            m_pLevelRecord->m_MaxLevel[c][ch][h] = levels[h];
                            m_pLevelRecord->m_MaxLevelRangeLow[c][ch][h] = partFirst;
                            m_pLevelRecord->m_MaxLevelRangeHigh[c][ch][h] = partLast;
                        }
                }
                // One half above the maximum is enough. The check continues after a failure, so
                // the log and the mask cover all handled cameras.
                const bool saturated = odd > m_iLevelMax || even > m_iLevelMax;
                if (saturated) {
                    anySaturated = true;
                    CCamera::SetGlobalCameraFailed(c);
                    m_iFailedCameraMask |= 1 << c;
                    if (gray)
                        Log_Msg(Format("ERROR: Saturated average light profile after analog calibration on camera %c "
                                       "gray pixel[%d..%d]: odd %d, even %d (> %d)",
                                       Letter(c), partFirst, partLast, odd, even, m_iLevelMax));
                    else
                        Log_Msg(Format("ERROR: Saturated average light profile after analog calibration on camera %c "
                                       "color %d pixel[%d..%d]: %d (> %d)",
                                       Letter(c), ch, partFirst, partLast, odd, m_iLevelMax));
                }
                bool edge;
                // Parts near the ends of the range get the lower-edge minimum, and the one-step
                // check widens that zone at the outer ends of the first and last handled camera.
                // With M 1000 and N 50, parts at 0 and 50 count as edge on any camera, the one at
                // 100 on the first camera alone.
                if (oneStep)
                    edge = n < M / 12 || n + N > 9 * (M / 10) || (firstHandled && n <= 14 * M / 100) ||
                           (lastHandled && n + N >= 88 * (M / 100));
                else
                    edge = n < M / 10 || n + N > 9 * (M / 10);
                const int minimum = edge ? m_iLevelMinAtEdges : m_iLevelMin;
                // Tested apart from saturation, since one half can be too bright while the other
                // is too dark; both lines are then logged.
                if (odd < minimum || even < minimum) {
                    anyLow = true;
                    CCamera::SetGlobalCameraFailed(c);
                    m_iFailedCameraMask |= 1 << c;
                    if (gray)
                        Log_Msg(Format("ERROR: Min. average level light profile not reached after analog calibration "
                                       "on camera %c gray pixel[%d..%d]: odd %d, even %d (< %d)",
                                       Letter(c), partFirst, partLast, odd, even, minimum));
                    else
                        Log_Msg(Format("ERROR: Min. average level light profile not reached after analog calibration "
                                       "on camera %c color %d pixel[%d..%d]: %d (< %d)",
                                       Letter(c), ch, partFirst, partLast, odd, minimum));
                } else if (!saturated && logging) {
                    if (gray)
                        Log_Msg(Format("Average light profile level after analog calibration on camera %c gray "
                                       "pixel[%d..%d]: odd %d, even %d {%d..%d}",
                                       Letter(c), partFirst, partLast, odd, even, minimum, m_iLevelMax));
                    else
                        Log_Msg(Format("Average light profile level after analog calibration on camera %c color %d "
                                       "pixel[%d..%d]: %d {%d..%d}",
                                       Letter(c), ch, partFirst, partLast, odd, minimum, m_iLevelMax));
                }
            }
        }
    }
    // Saturation takes precedence when both kinds of failure occurred; the low levels are then
    // found in the log alone.
    if (anySaturated)
        return ErrorCode(kErrorSaturated);
    if (anyLow)
        return ErrorCode(kErrorGainNotEnough);
    return 0;
}

bool CLiveGainOffset::IsDone(CContScan& scan)
{
    // Asking must not create the records, which would fix the overrides too early. Without records
    // nothing has been calibrated.
    if (m_pModeData[0] == nullptr)
        return false;
    CLiveGainOffset_Data* record = GetModeData(scan);
    return record && record->m_bDone[KindOf(scan)];
}

void CLiveGainOffset::LogState(CContScan& scan)
{
    Log_Msg_Int("m_iCall_Do", m_iCall_Do);
    Log_Msg_Int("m_iCall_Learning", m_iCall_Learning);
    Log_Msg_Int("m_iCall_Calibrating", m_iCall_Calibrating);
    Log_Msg_Int("m_iCall_EmptyBuffer", m_iCall_EmptyBuffer);
    Log_Msg_Int("m_iCall_LastDPI", m_iCall_LastDPI);
    // GetModeData may create the records here if no buffer has been handled yet.
    if (CLiveGainOffset_Data* record = GetModeData(scan))
        record->LogState(scan);
}

void CLiveGainOffset::CopyGainOffsetFromScanner(CContScan& scan)
{
    CLiveGainOffset_Data* record = GetModeData(scan);
    if (!record)
        return;
    // The table is read into a copy of the same size, so a failed read leaves the record's table
    // untouched.
    CGainOffset read(record->m_pGainOffset->Count());
    const int r = scan.m_ptrScanner->ReadGainOffset(&read);
    if (r != 0) {
        Log_Msg_Int("CLiveGainOffset::CopyGainOffsetFromScanner: reading the table failed", r);
        return;
    }
    // Copies the gain and offset of both halves for all four channels. Values 2, 3, 6 and 7 of
    // each block keep what the record holds.
    for (int c = 0; c < read.Count(); ++c)
        for (int ch = 0; ch < 4; ++ch)
            for (int e : {0, 1, 4, 5})
                record->m_pGainOffset->Data()[c].values[ch * 8 + e] = read.Data()[c].values[ch * 8 + e];
}
