/*
 * Steps the gain and offset of a camera's even and odd half until the measured black and white
 * levels come close to their targets. The constructor sizes the value table and picks limits by
 * scanner type; after that the two step laws, Do and DoCalibrateOneCameraOneStep, take the levels
 * of one camera and channel per call and rewrite its table entries in place. A half that still has
 * to move clears the done flag of its kind, which IsDone reads. This code clears those flags but
 * does not set them, so a pass has to begin with both set.
 */
#include "cameraalignment/LiveGainOffsetData.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace {

constexpr int kErrorOffsetNotEnough = 984;
constexpr int kErrorGainNotEnough = 985;
constexpr int kErrorLoopExceeded = 978;
constexpr int kMaxCameras = 8;

int ErrorCode(int number) { return static_cast<int>(ToQlnResult(number)); }

// Channels 0-2 (colour) use the colour kind, the mono channel the gray kind.
int KindOfChannel(int channel) { return channel == 3 ? 0 : 1; }

char Letter(int camera) { return static_cast<char>('A' + camera); }

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// The four entries of one half: gain, offset, previous gain, previous offset.
struct Half {
    // References into the table, so an assignment to a field changes the camera's stored value at
    // once; an old value needed later has to be copied first.
    int16_t& gain;
    int16_t& offset;
    int16_t& prevGain;
    int16_t& prevOffset;
};

Half HalfOf(CGainOffset::CameraData& data, int channel, int h)
{
    // A channel takes eight entries, the odd half first and the even half four later. Channel 2
    // with h = 0 gives base 2 * 8 + 4 = 20, so the even gain sits at 20 and its previous offset at
    // 23.
    const int base = channel * 8 + (h == 0 ? 4 : 0);
    int16_t* v = data.values;
    return Half{v[base], v[base + 1], v[base + 2], v[base + 3]};
}

// The first failure decides the returned code: later ones are still logged and still fail the
// camera, but do not replace it.
void Keep(int& result, int code)
{
    if (result == 0)
        result = code;
}

// The limits both laws judge a half by once it is judged: a black above its
// maximum or a white below its minimum fails the camera and keeps the first
// code.
void CheckLevelLimits(int camera, char letter, int channel, int h, int black, int white, int blackMax, int whiteMin,
                      int& result)
{
    if (black > blackMax) {
        Log_Msg(Format("ERROR: ERROR_UNABLE_TO_ADJUST_OFFSET_ENOUGH on camera %c color %d oddEven %d: iBlack "
                       "%d > m_iBlack_MaxAllowed %d",
                       letter, channel, h, black, blackMax));
        CCamera::SetGlobalCameraFailed(camera);
        Keep(result, ErrorCode(kErrorOffsetNotEnough));
    }
    if (white < whiteMin) {
        Log_Msg(Format("ERROR: ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH on camera %c color %d oddEven %d: iWhite %d "
                       "< m_iWhite_MinAllowed %d",
                       letter, channel, h, white, whiteMin));
        CCamera::SetGlobalCameraFailed(camera);
        Keep(result, ErrorCode(kErrorGainNotEnough));
    }
}

}  // namespace

CLiveGainOffset_Data::CLiveGainOffset_Data(CScanner& scanner)
{
    std::fill(std::begin(m_iEvenIndex_Offset), std::end(m_iEvenIndex_Offset), -1);
    std::fill(std::begin(m_iBlackStart), std::end(m_iBlackStart), -1);
    std::fill(std::begin(m_iBlackStop), std::end(m_iBlackStop), -1);
    // Walks the three-dimensional array as one run of 8 * 4 * 4 = 128 entries, so the factors have
    // to follow the array's dimensions.
    std::fill(&m_iLevels[0][0][0], &m_iLevels[0][0][0] + 8 * 4 * 4, -1);

    m_bMerrowOrZendra = scanner.IsMerrowOrZendra();
    if (m_bMerrowOrZendra) {
        m_iStep[0] = 16;
        m_iBlack_MaxAllowed = 10;
        m_iWhite_Done_Limit = 2;
    }
    // With a held offset the step laws still report a half whose black is off as not done, but
    // leave its offset entries alone and go on moving the gain.
    m_bHoldOffset = scanner.IsFamily28To30();
    m_iScannerFamily = scanner.GetScannerFamily();

    int cameras = scanner.GetCameraCount();
    // The table is sized with the clamped count, and both step laws check the camera against it: a
    // reported 9 gives a table of 8, a negative count an empty one.
    if (cameras < 0 || cameras > kMaxCameras) {
        Log_Msg(Format("CLiveGainOffset_Data: camera count %d outside 0..%d, the table holds %d cameras", cameras,
                       kMaxCameras, std::clamp(cameras, 0, kMaxCameras)));
        cameras = std::clamp(cameras, 0, kMaxCameras);
    }
    m_pGainOffset = std::make_unique<CGainOffset>(cameras);
    m_pGainOffset->Set_Gain(128, 128);
    m_pGainOffset->Set_Offset(128, 128);
}

CLiveGainOffset_Data::~CLiveGainOffset_Data() = default;

// Moves a level outside its limit by one fixed step towards the target. The step is skipped when
// the candidate is the present or the previous value, since that means the end of the range or a
// swing between two settings. Returns 0, the first error code, or -1 for an index outside the
// table, in which case no value changes.
int CLiveGainOffset_Data::Do(int camera, int channel, int blackOdd, int whiteOdd, int blackEven, int whiteEven,
                             CContScan&)
{
    if (camera < 0 || camera >= m_pGainOffset->Count() || channel < 0 || channel > 3) {
        Log_Msg(Format("CLiveGainOffset_Data::Do: camera %d channel %d outside the table of %d cameras", camera,
                       channel, m_pGainOffset->Count()));
        return -1;
    }
    const int kind = KindOfChannel(channel);
    const int step = m_iStep[kind];
    const int target = m_iBlack_Target;
    const int limit = m_iBlack_Done_Limit[kind];
    const int wTarget = m_iWhite_Target;
    const int wLimit = m_iWhite_Done_Limit;
    CGainOffset::CameraData& data = m_pGainOffset->Data()[camera];
    const char letter = Letter(camera);
    int result = 0;

    // h = 0 is the even half, h = 1 the odd one; the even half is judged first, so its error is
    // the one kept.
    for (int h = 0; h < 2; ++h) {
        Half half = HalfOf(data, channel, h);
        const int black = h == 0 ? blackEven : blackOdd;
        const int white = h == 0 ? whiteEven : whiteOdd;
        bool done = true;

        m_iBlack_SumDiff += std::abs(black - target);
        if (std::abs(black - target) > limit) {
            const int candidate = Clamp255(black <= target ? half.offset + step : half.offset - step);
            // With step 16, an offset of 250 and a low black, the candidate is 266 cut to 255. The
            // next call gives 255 again, equal to the present offset, and counts as a repeat.
            const bool repeats = candidate == half.offset || candidate == half.prevOffset;
            // Black is already outside the limit here, so black <= target + limit means too low.
            // With m_bMerrowOrZendra set, a black that is too high therefore stays open even on a
            // repeat, while a low one may stop. The white rule below is the mirror of this.
            if (!(repeats && (black <= target + limit || !m_bMerrowOrZendra))) {
                done = false;
                if (!m_bHoldOffset) {
                    half.prevOffset = half.offset;
                    half.offset = static_cast<int16_t>(candidate);
                }
            }
        }

        m_iWhite_SumDiff += std::abs(white - wTarget);
        if (std::abs(white - wTarget) > wLimit) {
            const int candidate = Clamp255(white > wTarget ? half.gain - step : half.gain + step);
            const bool repeats = candidate == half.gain || candidate == half.prevGain;
            if (repeats && (white >= wTarget - wLimit || !m_bMerrowOrZendra)) {
                Log_Msg(Format("LGO white level stop: camera %c color %d oddEven %d: iBlack %d (m_iBlack_Target %d, "
                               "m_iBlack_Done_Limit[%d] %d), iWhite %d (m_iWhite_Target %d, m_iWhite_Done_Limit "
                               "%d), iNewGain %d, oddEven.m_Gain %d, OldOddEven.m_Gain %d",
                               letter, channel, h, black, target, kind, limit, white, wTarget, wLimit, candidate,
                               half.gain, half.prevGain));
                const int diff = std::abs(white - wTarget);
                // A stop more than three limits off target is an error on this family even without
                // m_bCheckErrors. With a limit of 5 a difference of 15 still passes and 16 fails.
                // The return leaves at once, so a failure in the even half leaves the odd half
                // unjudged and the summary line unwritten.
                if (m_iScannerFamily == 11 && diff > 3 * wLimit) {
                    Log_Msg_Int("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::iDiffAbs", diff);
                    Log_Msg_Int("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::iWhite", white);
                    Log_Msg_Int("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::m_iWhite_Target", wTarget);
                    Log_Msg_Int("Error::ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH::m_iWhite_Done_Limit", wLimit);
                    CCamera::SetGlobalCameraFailed(camera);
                    return ErrorCode(kErrorGainNotEnough);
                }
            } else {
                done = false;
                half.prevGain = half.gain;
                half.gain = static_cast<int16_t>(candidate);
            }
        }

        if (!done)
            m_bDone[kind] = false;

        // While a half still moves its levels are not final, so they are judged once it is done,
        // or at once when m_CheckAndSetGobalCameraFailedNow is set. The levels are those measured
        // before this call's step.
        if (m_bCheckErrors && (done || m_CheckAndSetGobalCameraFailedNow)) {
            CheckLevelLimits(camera, letter, channel, h, black, white, m_iBlack_MaxAllowed, m_iWhite_MinAllowed, result);
            if (m_CheckAndSetGobalCameraFailedNow && !done) {
                Log_Msg(Format("ERROR: ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED on camera %c color %d "
                               "oddEven %d: iBlack %d (m_iBlack_Target %d, m_iBlack_Done_Limit[%d] %d), iWhite %d "
                               "(m_iWhite_Target %d, m_iWhite_Done_Limit %d)",
                               letter, channel, h, black, target, kind, limit, white, wTarget, wLimit));
                CCamera::SetGlobalCameraFailed(camera);
                Keep(result, ErrorCode(kErrorLoopExceeded));
            }
        }
    }

    const int16_t* v = data.values + channel * 8;
    Log_Msg(std::string("CLiveGainOffset_Data::Do") + " Camera " + letter + " Color " + std::to_string(channel) +
            "\tBlack Odd\t" + std::to_string(blackOdd) + "\tBlack Even\t" + std::to_string(blackEven) +
            "\tWhite Odd\t" + std::to_string(whiteOdd) + "\tWhite Even\t" + std::to_string(whiteEven) + "\tStep\t" +
            std::to_string(step) + "\tEven G/O\t" + std::to_string(v[4]) + "\t" + std::to_string(v[5]) +
            "\tOdd G/O\t" + std::to_string(v[0]) + "\t" + std::to_string(v[1]));
    return result;
}

// The finer law: the offset moves in proportion to the black error, the gain by one per call. The
// previous-value entries also carry marks between calls: -1 forgets the history, for instance
// after the other value has moved, and -2 keeps a gain from rising again. Return values are as in
// Do.
int CLiveGainOffset_Data::DoCalibrateOneCameraOneStep(int camera, int channel, int blackOdd, int whiteOdd,
                                                      int blackEven, int whiteEven, CContScan&)
{
    if (camera < 0 || camera >= m_pGainOffset->Count() || channel < 0 || channel > 3) {
        Log_Msg(Format("CLiveGainOffset_Data::DoCalibrateOneCameraOneStep: camera %d channel %d outside the table "
                       "of %d cameras",
                       camera, channel, m_pGainOffset->Count()));
        return -1;
    }
    const int kind = KindOfChannel(channel);
    const int target = m_iBlack_Target;
    const int limit = m_iBlack_Done_Limit[kind];
    const int wTarget = m_iWhite_Target;
    const int wLimit = m_iWhite_Done_Limit;
    const int gMin = m_GainLimitMin;
    const int gMax = m_GainLimitMax;
    CGainOffset::CameraData& data = m_pGainOffset->Data()[camera];
    int16_t* v = data.values + channel * 8;
    // Copied before the loop, because the halves write through references and the summary line
    // shows old and new values side by side.
    const int oldOddGain = v[0], oldOddOffset = v[1], oldEvenGain = v[4], oldEvenOffset = v[5];
    const char letter = Letter(camera);
    int result = 0;

    for (int h = 0; h < 2; ++h) {
        Half half = HalfOf(data, channel, h);
        const int black = h == 0 ? blackEven : blackOdd;
        const int white = h == 0 ? whiteEven : whiteOdd;
        bool done = true;
        bool hit = false;
        bool floorHit = false;

        m_iBlack_SumDiff += std::abs(black - target);
        // Half the limit, but at least 1: a difference of 1 halves to 0 in the next line and would
        // not move the offset.
        if (std::abs(black - target) > std::max(1, limit / 2)) {
            // Rising steps are capped at 10, falling ones are not: a black 40 below target adds
            // 10, a black 40 above target takes 20 off.
            const int candidate = Clamp255(half.offset + std::min((target - black) / 2, 10));
            const bool repeats = candidate == half.offset || candidate == half.prevOffset;
            if (repeats && (black <= target + limit || !m_bMerrowOrZendra)) {
                // Standing at 0 or 255 is a failure just when black is still outside its allowed
                // range; a repeat elsewhere simply ends the offset's movement.
                if (black > m_iBlack_MaxAllowed && half.offset == 0) {
                    hit = floorHit = true;
                    Log_Msg(Format("Offset hit floor on camera %c color %d: iBlack %d > m_iBlack_MaxAllowed %d", letter,
                                   channel, black, m_iBlack_MaxAllowed));
                } else if (black < target - limit && half.offset == 255) {
                    hit = true;
                    Log_Msg(Format("Offset hit ceil on camera %c color %d: iBlack %d < min black %d", letter, channel,
                                   black, target - limit));
                }
            } else {
                done = false;
                if (!m_bHoldOffset) {
                    half.prevOffset = half.offset;
                    // The gain history belongs to the old offset, so it is dropped and the gain
                    // may return to a value it had before.
                    half.prevGain = -1;
                    half.offset = static_cast<int16_t>(candidate);
                }
            }
        }

        m_iWhite_SumDiff += std::abs(white - wTarget);
        // A gain outside the limits is brought to the nearer one whatever the white level says,
        // and the half stays open for another measurement.
        if (half.gain < gMin || half.gain > gMax) {
            const int old = half.gain;
            half.gain = static_cast<int16_t>(half.gain < gMin ? gMin : gMax);
            half.prevGain = -1;
            done = false;
            Log_Msg(Format("LGO gain limited: camera %c color %d oddEven %d: gain %d -> %d [%d..%d]", letter, channel, h,
                           old, half.gain, gMin, gMax));
        } else if (std::abs(white - wTarget) > std::max(1, wLimit / 2)) {
            const int candidate = std::clamp(white > wTarget ? half.gain - 1 : half.gain + 1, gMin, gMax);
            // Stops a gain marked -2, one at 2 or less with white just above target, or, once
            // white is not below its band, one that would repeat or would drop while the offset is
            // 250 or more. A white below the band goes on stepping unless the mark is -2.
            const bool stop =
                half.prevGain == -2 || (half.gain <= 2 && wTarget <= white && white < wTarget + wLimit) ||
                (white >= wTarget - wLimit &&
                 (candidate == half.gain || candidate == half.prevGain || (candidate < half.gain && half.offset >= 250)));
            if (!stop) {
                half.prevGain = half.gain;
                half.prevOffset = -1;
                half.gain = static_cast<int16_t>(candidate);
                done = false;
            } else {
                // At a swing the lower of the two settings wins. Say target 200, limit 10, white
                // 215, gain 100 after 99: the candidate 99 repeats, white is above 210, so the
                // gain goes to 99 and prevGain to -2. If white is 194 next time, the -2 stops the
                // gain from rising again and the half can finish.
                if (white > wTarget + wLimit && half.gain > gMin) {
                    half.gain = static_cast<int16_t>(half.gain - 1);
                    half.prevOffset = -1;
                    half.prevGain = -2;
                    done = false;
                }
                Log_Msg(Format("LGO white level stop: camera %c color %d oddEven %d: iBlack %d (m_iBlack_Target %d, "
                               "m_iBlack_Done_Limit[%d] %d), iWhite %d (m_iWhite_Target %d, m_iWhite_Done_Limit "
                               "%d), iNewGain %d, oddEven.m_Gain %d, OldOddEven.m_Gain %d, oddEven.m_Offset %d, "
                               "OldOddEven.m_Offset %d, Done %d",
                               letter, channel, h, black, target, kind, limit, white, wTarget, wLimit, candidate,
                               half.gain, half.prevGain, half.offset, half.prevOffset, done ? 1 : 0));
            }
        }

        // A hit counts only when the gain has settled too. The break, unlike a return, still lets
        // the summary line be written; a remaining half is skipped, and this code replaces one
        // kept from the even half.
        if (done && hit) {
            if (floorHit)
                Log_Msg(Format("ERROR: ERROR_UNABLE_TO_ADJUST_OFFSET_ENOUGH on camera %c color %d: iBlack %d > "
                               "m_iBlack_MaxAllowed %d",
                               letter, channel, black, m_iBlack_MaxAllowed));
            CCamera::SetGlobalCameraFailed(camera);
            result = ErrorCode(kErrorOffsetNotEnough);
            break;
        }

        if (!done)
            m_bDone[kind] = false;

        if (m_bCheckErrors && (done || m_CheckAndSetGobalCameraFailedNow)) {
            CheckLevelLimits(camera, letter, channel, h, black, white, m_iBlack_MaxAllowed, m_iWhite_MinAllowed, result);
            // Unlike the shared limits, this test works both ways: with target 200 and limit 10 a
            // white of 211 fails as 189 does.
            if (std::abs(white - wTarget) > wLimit) {
                Log_Msg(Format("ERROR: ERROR_UNABLE_TO_ADJUST_GAIN_ENOUGH on camera %c color %d oddEven %d: iWhite %d "
                               "[%d..%d]",
                               letter, channel, h, white, wTarget - wLimit, wTarget + wLimit));
                CCamera::SetGlobalCameraFailed(camera);
                Keep(result, ErrorCode(kErrorGainNotEnough));
            }
            if (m_CheckAndSetGobalCameraFailedNow && !done) {
                Log_Msg(Format("ERROR: ERROR_LIVE_GAIN_OFFSET_MAX_CALIBRATION_LOOP_EXCEEDED on camera %c color %d "
                               "oddEven %d: iBlack %d (m_iBlack_Target %d, m_iBlack_Done_Limit[%d] %d), iWhite %d "
                               "(m_iWhite_Target %d, m_iWhite_Done_Limit %d)",
                               letter, channel, h, black, target, kind, limit, white, wTarget, wLimit));
                CCamera::SetGlobalCameraFailed(camera);
                Keep(result, ErrorCode(kErrorLoopExceeded));
            }
        }
    }

    Log_Msg(std::string("CLiveGainOffset_Data::DoCalibrateOneCameraOneStep") + " Camera " + letter + " Color " +
            std::to_string(channel) + "\tBlack odd\t" + std::to_string(blackOdd) + "\toffset\t" +
            std::to_string(oldOddOffset) + "->" + std::to_string(v[1]) + "\tWhite odd\t" + std::to_string(whiteOdd) +
            "\tgain\t" + std::to_string(oldOddGain) + "->" + std::to_string(v[0]) + "\tBlack even\t" +
            std::to_string(blackEven) + "\toffset\t" + std::to_string(oldEvenOffset) + "->" + std::to_string(v[5]) +
            "\tWhite even\t" + std::to_string(whiteEven) + "\tgain\t" + std::to_string(oldEvenGain) + "->" +
            std::to_string(v[4]));
    return result;
}

// Gray uses entry 0 and colour entry 1; a type other than PIC_RGB is answered from the gray flag.
bool CLiveGainOffset_Data::IsDone(int pictureType) const { return pictureType == PIC_RGB ? m_bDone[1] : m_bDone[0]; }

int& CLiveGainOffset_Data::GetState(CContScan& scan) { return m_iState[scan.m_Pic.m_PicData == PIC_GRAY ? 0 : 1]; }

void CLiveGainOffset_Data::LogState(CContScan& scan)
{
    Log_Msg("CLiveGainOffset_Data");
    Log_Msg_Int("m_iDPI", m_iDPI);
    for (int k = 0; k < 2; ++k)
        Log_Msg(Format("m_iCallDelay[%d] = %d", k, m_iCallDelay[k]));
    Log_Msg_Int("m_iBlack_Target", m_iBlack_Target);
    Log_Msg_Int("m_iWhite_Target", m_iWhite_Target);
    for (int k = 0; k < 2; ++k)
        Log_Msg(Format("m_iBlack_Done_Limit[%d] = %d", k, m_iBlack_Done_Limit[k]));
    Log_Msg_Int("m_iWhite_SumDiff", m_iWhite_SumDiff);
    CScanner* scanner = scan.m_ptrScanner;
    const int cameras = scanner ? std::clamp(scanner->GetCameraCount(), 0, kMaxCameras) : 0;
    for (int c = 0; c < cameras; ++c)
        Log_Msg(Format("m_iEvenIndex_Offset[%c] = %d", Letter(c), m_iEvenIndex_Offset[c]));
    m_pGainOffset->LogValues(scanner && scanner->IsType7Or8());
    for (int k = 0; k < 2; ++k)
        Log_Msg(Format("m_bDone[%d] = %s", k, m_bDone[k] ? "TRUE" : "FALSE"));
}
