// The estimate rules of CCisGainOffsetCalibration: each makes the new step's
// table from earlier steps' tables and measurements and measures it. Only the
// odd gain or offset of the pass's block (red for colour, gray for gray) is
// computed; the even value follows it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CGainOffset.h"
#include "cis/CisGainOffsetCalibration.h"
#include "scanner/CScanner.h"

namespace {

// Aimed-at levels on the 0 to 255 scale: with the light off, offsets are steered towards a black
// level of 15; with it on, gains are steered towards a light level of 225.
constexpr double kBlackTarget = 15.0;
constexpr double kLightTarget = 225.0;
constexpr int kWishedMinSpikeLevel = 4;
constexpr int kWishedMaxSpikeLevel = 251;
// Stands for "no gain found". It lies above the largest gain, 255, so a minimum over channels
// drops it as soon as a real value arrives; a 500 in the log is an unused place.
constexpr int kEmptyPlace = 500;

// Pass 0 is colour and any other pass is gray. The three colours share the red block's gain and
// offset but have separate levels, so a colour pass has to reduce three channel results to one
// value.
int BlockOfPass(int pass) { return pass == 0 ? cis::kRed : cis::kGray; }
int FirstChannelOfPass(int pass) { return pass == 0 ? cis::kRed : cis::kGray; }
int LastChannelOfPass(int pass) { return pass == 0 ? cis::kBlue : cis::kGray; }

int RoundHalfUp(double x) { return static_cast<int>(std::floor(std::clamp(x, -1e9, 1e9) + 0.5)); }

void LogFormat(const char* format, auto... values)
{
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    Log_Msg(line);
}

}  // namespace

// Scans with the table of the current step and stores the levels under the same index, so that
// later estimates can pair a step's gains and offsets with what they produced. A failed scan
// returns before the levels are evaluated, so that step has no fresh measurement.
int CCisGainOffsetCalibration::Measure(const char* title)
{
    const int result = DoScanning();
    if (result != 0) {
        Log_Msg_Hex("Error in DoScanning", result);
        return result;
    }
    Log_Msg(title);
    if (m_bLightOff)
        Log_Msg("Light Off");
    m_pGainOffset[m_iStep]->LogValues(m_pScanner->IsType7Or8());
    EvaluateIntensities(m_pLevels[m_iStep]);
    LogLevelTables(m_pLevels[m_iStep]);
    Update();
    return 0;
}

// With the light on this measures one step and returns. With the light off it repeats, each try in
// a new step, while the picture is too dark or too bright, unless all levels are in the wished
// range or the run is cancelled.
int CCisGainOffsetCalibration::StartEstimate()
{
    SetStepName("StartEstimate");
    for (int t = 0;; ++t) {
        ++m_iStep;
        // Marks where the light measurements begin. EstimateGainFromHistory starts its search
        // here, so steps measured earlier with the light off don't enter the gain estimate.
        if (!m_bLightOff)
            m_iFirstLightStep = m_iStep;
        if (!PrepareStep())
            return cis::kCalibrationFailed;
        // These flags are read before this step is measured, so they can only describe an earlier
        // state. The correction goes to gain and offset of all four blocks, whatever passes are
        // active.
        if (m_bLightOff && (m_bTooDark || m_bTooBright)) {
            for (int c = 0; c < CameraCount(); ++c)
                for (int b = 0; b < 4; ++b)
                    for (bool gain : {true, false}) {
                        const int v = GetOdd(m_iStep, c, b, gain ? cis::kOddGain : cis::kOddOffset);
                        // Too dark adds 20 up to 220, too bright takes 20 off down to 100: 210
                        // becomes 220, and 110 becomes 100. With both flags set the two steps
                        // follow each other, so 150 goes to 170 and back to 150, while 215 goes to
                        // 220 and then 200.
                        int changed = v;
                        if (m_bTooDark)
                            changed = std::min(changed + 20, 220);
                        if (m_bTooBright)
                            changed = std::max(changed - 20, 100);
                        SetOddAndEven(m_iStep, c, b, gain, changed);
                    }
        }
        const int result = Measure("Gain/Offset Start Estimate");
        if (result != 0)
            return result;
        if (t == kMaxTries - 1) {
            Log_Msg("Start Estimate: Max number of tries used");
            m_bFailed = true;
            return cis::kCalibrationFailed;
        }
        if (!m_bLightOff || (!m_bTooDark && !m_bTooBright) || m_bAllInWishedRange || m_bCancelled)
            return 0;
    }
}

// Corrects the prepared table once from the levels of the step before, by a fixed proportion and
// not by a measured slope, since one measurement gives no slope. Without a previous step the
// prepared table is measured unchanged.
int CCisGainOffsetCalibration::FirstEstimate()
{
    SetStepName("FirstEstimate");
    ++m_iStep;
    if (!PrepareStep())
        return cis::kCalibrationFailed;
    const cis::CameraLevels* previous = m_iStep > 0 ? m_pLevels[m_iStep - 1] : nullptr;
    const int divisor = m_iDivisor > 0 ? m_iDivisor : 1;
    int firstPass = 0;
    int lastPass = 0;
    Passes(firstPass, lastPass);
    for (int pass = firstPass; pass <= lastPass; ++pass) {
        const int block = BlockOfPass(pass);
        for (int c = 0; c < CameraCount() && previous; ++c) {
            // The start values lose against any real level. The brightest light level and the
            // darkest black level of the pass decide, because the shared value has to suit the
            // most extreme channel.
            double L = 0.0;
            double B = 256.0;
            for (int ch = FirstChannelOfPass(pass); ch <= LastChannelOfPass(pass); ++ch) {
                L = std::max(L, previous[c].channel[ch].level);
                B = std::min(B, previous[c].channel[ch].black);
            }
            if (!m_bLightOff) {
                // The cast drops the fraction towards zero. With a brightest level of 180 and a
                // divisor of 3 the gain rises by 45 / 3 = 15; a level above 225 lowers it. Only
                // the upper end is limited here.
                const int gain = GetOdd(m_iStep, c, block, cis::kOddGain) +
                                 static_cast<int>((kLightTarget - L) / divisor);
                SetOddAndEven(m_iStep, c, block, true, std::min(gain, 255));
            } else {
                // A quarter of the distance to the black target is applied: a darkest level of 7
                // raises the offset by 2, and one of 35 lowers it by 5.
                const int offset =
                    GetOdd(m_iStep, c, block, cis::kOddOffset) + static_cast<int>((kBlackTarget - B) * 0.25);
                SetOddAndEven(m_iStep, c, block, false, offset);
            }
        }
    }
    return Measure("Gain/Offset First Estimate");
}

// Fits a line through the two steps before the new one. With the light off one round is enough;
// with it on, rounds go on until all levels are in the wished range or the tries run out. Each
// round takes a new step, so the pair of steps moves along and the latest measurement is used next
// time.
int CCisGainOffsetCalibration::SecondEstimate()
{
    SetStepName("SecondEstimate");
    for (int tries = 0;;) {
        ++m_iStep;
        if (!PrepareStep())
            return cis::kCalibrationFailed;
        const int s = m_iStep;
        const int a = std::max(s - 2, 0);
        const int b = std::max(s - 1, 0);
        const cis::CameraLevels* la = m_pLevels[a];
        const cis::CameraLevels* lb = m_pLevels[b];
        int firstPass = 0;
        int lastPass = 0;
        Passes(firstPass, lastPass);
        for (int pass = firstPass; pass <= lastPass && la && lb; ++pass) {
            const int block = BlockOfPass(pass);
            for (int c = 0; c < CameraCount(); ++c) {
                if (m_bLightOff) {
                    const double oa = GetOdd(a, c, block, cis::kOddOffset);
                    const double ob = GetOdd(b, c, block, cis::kOddOffset);
                    // The channel that needs the highest offset wins, so that no colour ends up
                    // too dark. Starting at 0 also turns a negative estimate into 0, which lets
                    // the cast with + 0.5 further down round correctly.
                    double best = 0.0;
                    for (int ch = FirstChannelOfPass(pass); ch <= LastChannelOfPass(pass); ++ch) {
                        const double ba = la[c].channel[ch].black;
                        const double bb = lb[c].channel[ch].black;
                        double candidate = ob;
                        // Equal black levels give no slope and would divide by zero, so the newer
                        // offset is kept.
                        if (bb == ba) {
                            LogFormat("Second Estimate: camera %c channel %d: equal black values, offset kept",
                                      'A' + c, ch);
                        } else {
                            // Offset at which the line through both measurements meets the black
                            // target. Offsets 100 and 110 with black levels 5 and 10 give 100 + 10
                            // * 10 / 5 = 120.
                            candidate = oa + (kBlackTarget - ba) * (ob - oa) / (bb - ba);
                            if (!std::isfinite(candidate)) {
                                LogFormat("Second Estimate: camera %c channel %d: no offset estimate, offset kept",
                                          'A' + c, ch);
                                candidate = ob;
                            }
                        }
                        best = std::max(best, candidate);
                    }
                    best = std::min(best, 255.0);
                    SetOddAndEven(s, c, block, false, static_cast<int>(best + 0.5));
                    continue;
                }
                // g and h are gain and level of the older step, o and l those of the newer one.
                const double g = GetOdd(a, c, block, cis::kOddGain);
                const double o = GetOdd(b, c, block, cis::kOddGain);
                double e = kEmptyPlace;
                for (int ch = FirstChannelOfPass(pass); ch <= LastChannelOfPass(pass); ++ch) {
                    const double h = la[c].channel[ch].level;
                    const double l = lb[c].channel[ch].level;
                    double candidate;
                    // A level above 250 is too near the end of the scale to give a usable slope,
                    // so the gain just goes 10 below the step that reached it, or below the lower
                    // gain if both did. Equal gains give no slope either; then the gain moves by 5
                    // towards a level of 215.
                    if (h > 250 && l > 250)
                        candidate = std::min(g, o) - 10;
                    else if (h > 250)
                        candidate = g - 10;
                    else if (l > 250)
                        candidate = o - 10;
                    else if (static_cast<int>(g) == static_cast<int>(o))
                        candidate = l < 215 ? o + 5 : l > 215 ? o - 5 : o;
                    else if (l == h) {
                        LogFormat("Second Estimate: camera %c channel %d: equal levels, gain kept", 'A' + c, ch);
                        candidate = o;
                    } else {
                        // The slope between the two steps is scaled by how far the newer level is
                        // from the target, which shortens the step while that level is below 225.
                        // Gains 100 and 120 with levels 150 and 200 have a slope of 2.5; scaled by
                        // 1 + 25 / 225 it gives 100 + 75 / 2.78, about 127, where the plain line
                        // would give 130.
                        candidate = g + (kLightTarget - h) / (((l - h) / (o - g)) * (1 + (kLightTarget - l) / 225.0));
                        if (!std::isfinite(candidate)) {
                            LogFormat("Second Estimate: camera %c channel %d: no gain estimate, gain kept", 'A' + c,
                                      ch);
                            candidate = o;
                        }
                    }
                    // The lowest gain over the channels is kept, so the brightest colour sets the
                    // shared gain and the others stay below it.
                    e = std::min(e, candidate);
                    e = std::min(e, 255.0);
                }
                const double H =
                    EstimateGainFromHistory(c, FirstChannelOfPass(pass), LastChannelOfPass(pass));
                // The two-step estimate is the fallback. The history estimate replaces it only
                // when below 255, which also rules out the 500 returned when the history gave
                // nothing. With m_bUseOldEstimate set, the history value is computed and logged
                // but not used.
                double kept = e;
                if (m_bUseOldEstimate) {
                    LogFormat("iCamera %d - Old est: %d (new est: %d)", c, RoundHalfUp(e), RoundHalfUp(H));
                } else {
                    if (H < 255)
                        kept = H;
                    LogFormat("iCamera %d - New est: %d (old est: %d)", c, RoundHalfUp(kept), RoundHalfUp(e));
                }
                SetOddAndEven(s, c, block, true, RoundHalfUp(kept));
            }
        }
        const int result = Measure("Gain/Offset Second Estimate");
        if (result != 0)
            return result;
        ++tries;
        if (m_bLightOff)
            return 0;
        if (tries >= kMaxTries) {
            Log_Msg("Second Estimate: Max number of tries used");
            m_bFailed = true;
            return cis::kCalibrationFailed;
        }
        if (m_bAllInWishedRange)
            return 0;
    }
}

namespace {

// A measured step seen as a gain and its index. The index decides whether the place is filled, and
// InterpolateGain needs it to find the level again.
struct Place {
    int gain = kEmptyPlace;
    int step = -1;
    bool used() const { return step >= 0; }
};

}  // namespace

// Looks through all light steps before the current one for the gains nearest to the target level
// on either side and interpolates between them, channel by channel. The lowest channel result is
// returned, limited to 0 to 255, or 500 if there is none. A channel without a step on either side
// raises an exception that SecondEstimate does not catch.
double CCisGainOffsetCalibration::EstimateGainFromHistory(int camera, int firstChannel, int lastChannel)
{
    if (firstChannel > 3) {
        Log_Msg("iColor_Min > 3");
        firstChannel = 3;
    }
    if (firstChannel < 0) {
        Log_Msg("iColor_Min < 0");
        firstChannel = 0;
    }
    lastChannel = std::min(lastChannel, 3);
    const int block = firstChannel == cis::kGray ? cis::kGray : cis::kRed;
    const int from = std::max(m_iFirstLightStep, 0);
    // The current step has a table but no measurement yet, so the search ends one step before it.
    const int to = std::min(m_iStep - 1, kStepSlots - 1);
    const bool anySteps = m_iFirstLightStep >= 0;

    for (int step = from; anySteps && step <= to; ++step) {
        if (!m_pLevels[step])
            continue;
        std::string line = "iCamera: " + std::to_string(camera) +
                           ", Gain: " + std::to_string(GetOdd(step, camera, block, cis::kOddGain)) + ", Levels: ";
        for (int ch = firstChannel; ch <= lastChannel; ++ch) {
            char value[32];
            std::snprintf(value, sizeof value, ", %.2f", m_pLevels[step][camera].channel[ch].level);
            line += value;
        }
        Log_Msg(line);
    }

    double result = kEmptyPlace;
    for (int ch = firstChannel; ch <= lastChannel; ++ch) {
        Place belowBest, belowSecond, aboveBest, aboveSecond;
        for (int step = from; anySteps && step <= to; ++step) {
            if (!m_pLevels[step])
                continue;
            const double level = m_pLevels[step][camera].channel[ch].level;
            const Place p{GetOdd(step, camera, block, cis::kOddGain), step};
            // The places below the target keep the two highest gains, as these come closest to it
            // from below. Gains 80, 100 and 90 in that order first give 80, then 100 with 80 as
            // second, then 100 with 90 as second.
            if (level < kLightTarget) {
                if (!belowBest.used()) {
                    belowBest = p;
                } else if (!belowSecond.used()) {
                    if (p.gain < belowBest.gain)
                        belowSecond = p;
                    else {
                        belowSecond = belowBest;
                        belowBest = p;
                    }
                } else if (p.gain < belowSecond.gain) {
                } else if (p.gain < belowBest.gain) {
                    belowSecond = p;
                } else {
                    belowSecond = belowBest;
                    belowBest = p;
                }
            } else if (level > kLightTarget) {
                if (!aboveBest.used()) {
                    aboveBest = p;
                } else if (!aboveSecond.used()) {
                    if (p.gain > aboveBest.gain)
                        aboveSecond = p;
                    else
                        aboveBest = p;
                } else if (p.gain > aboveSecond.gain) {
                } else if (p.gain == aboveSecond.gain || p.gain < aboveBest.gain) {
                    aboveBest = p;
                } else {
                    aboveSecond = p;
                }
            }
        }
        LogFormat("color: %d - TLG: %d, OLG: %d, OHG: %d, THG: %d, ", ch, belowSecond.gain, belowBest.gain,
                  aboveBest.gain, aboveSecond.gain);
        // Steps on both sides of the target give an interpolation. With one side only, the line
        // through its two places is extended, and a lone place is moved by 10: a single gain of 90
        // that is too dark gives 100.
        double value;
        if (belowBest.used() && aboveBest.used())
            value = InterpolateGain(camera, ch, block, belowBest.step, aboveBest.step);
        else if (belowBest.used())
            value = belowSecond.used() ? InterpolateGain(camera, ch, block, belowSecond.step, belowBest.step)
                                       : belowBest.gain + 10;
        else if (aboveBest.used())
            value = aboveSecond.used() ? InterpolateGain(camera, ch, block, aboveBest.step, aboveSecond.step)
                                       : aboveBest.gain - 10;
        else {
            Log_Msg("No gains in list, impossible");
            throw std::runtime_error("No gains in list, impossible");
        }
        if (std::isfinite(value))
            result = std::min(result, value);
    }
    // Must come before the clamp, which would turn the mark for "nothing found" into an ordinary
    // gain of 255.
    if (result == kEmptyPlace)
        return kEmptyPlace;
    return std::clamp(result, 0.0, 255.0);
}

// Gain at which the line through two measured steps reaches the light target. The level comes from
// a single colour while the gain comes from the block that colour shares, hence two channel
// arguments.
double CCisGainOffsetCalibration::InterpolateGain(int camera, int levelChannel, int gainChannel, int stepA, int stepB)
{
    auto level = [&](int step) {
        return step >= 0 && step <= kStepSlots && m_pLevels[step] && camera >= 0 && camera < cis::kMaxCameras &&
                       levelChannel >= 0 && levelChannel < 4
                   ? m_pLevels[step][camera].channel[levelChannel].level
                   : -1.0;
    };
    const double La = level(stepA);
    const double Lb = level(stepB);
    const double Ga = GetOdd(stepA, camera, gainChannel, cis::kOddGain);
    const double Gb = GetOdd(stepB, camera, gainChannel, cis::kOddGain);
    // Nearly equal levels or one at the top of the scale make the line useless. If only step B is
    // at the top, the middle is taken: gains 100 and 120 give 110. Otherwise the result is 15
    // below the lower gain, here 85.
    if (std::fabs(Lb - La) < 0.0001 || std::max(La, Lb) > 254.999)
        return La < 254.999 && Lb > 254.999 ? (Ga + Gb) / 2 : std::min(Ga, Gb) - 15;
    // Gains 100 and 120 with levels 200 and 240 give 100 + 20 * 25 / 40 = 112.5.
    return Ga + (Gb - Ga) * (kLightTarget - La) / (Lb - La);
}

// Checks single pixels instead of camera averages: the line averages of the latest scan are
// searched for extremes, and each camera outside the limits is corrected by 2 and scanned again.
// rescan comes back true when a corrected table was scanned; when nothing needed correcting, the
// result table is handed over and the gains are checked against their maximum.
int CCisGainOffsetCalibration::TestEstimate(bool& rescan)
{
    SetStepName("TestEstimate");
    rescan = false;
    ++m_iStep;
    // m_iStep also counts the steps of the earlier estimates, so they use up part of this limit.
    if (m_iStep >= kMaxTries) {
        rescan = false;
        m_bFailed = true;
        Log_Msg("ERROR: Too many rescans.");
        return cis::kCalibrationFailed;
    }
    if (!PrepareStep())
        return cis::kCalibrationFailed;
    std::fill(std::begin(m_iCameraFailures), std::end(m_iCameraFailures), 0);

    int result = 0;
    int firstPass = 0;
    int lastPass = 0;
    Passes(firstPass, lastPass);
    const int length = m_pLineAverages ? m_pLineAverages->Length() : 0;
    for (int pass = firstPass; pass <= lastPass; ++pass) {
        const int block = BlockOfPass(pass);
        const char* kind = pass == 0 ? "RGB" : "MONO";
        for (int c = 0; c < CameraCount(); ++c) {
            // Start values that any pixel replaces. If there are no averages they stay as they
            // are, and neither limit below asks for a correction.
            int iMax = 0;
            int iMin = 255;
            // The camera's pixels run from the sum up to the camera before it to the sum including
            // itself; the end is cut to the buffer length.
            const int from = std::max(m_Pic.SumCameraPixels(c - 1), 0);
            const int to = std::min(m_Pic.SumCameraPixels(c), length);
            for (int ch = FirstChannelOfPass(pass); ch <= LastChannelOfPass(pass); ++ch) {
                const uint8_t* line = m_pLineAverages ? m_pLineAverages->Buffer(ch) : nullptr;
                for (int p = from; line && p < to; ++p) {
                    iMax = std::max<int>(iMax, line[p]);
                    iMin = std::min<int>(iMin, line[p]);
                }
            }
            if (m_bLightOff) {
                if (iMin > kWishedMinSpikeLevel)
                    continue;
                const int offset = GetOdd(m_iStep, c, block, cis::kOddOffset) + 2;
                SetOddAndEven(m_iStep, c, block, false, offset);
                LogFormat("Increase Offset Camera %c (%s)", 'A' + c, kind);
                rescan = true;
                // 250 is the last offset accepted: 248 becomes 250 and is scanned again, 249
                // becomes 251 and fails the camera.
                if (offset <= 250) {
                    Log_Msg_Int("iMin > WISHED_MIN_SPIKE_LEVEL", iMin);
                } else {
                    ++m_iCameraFailures[c];
                    rescan = false;
                    m_bFailed = true;
                    Log_Msg("ERROR: Offset too high");
                    Log_Msg_Int("iCamera", c);
                    Log_Msg_Int("m_Offset", offset);
                    result = cis::kCalibrationFailed;
                }
            } else {
                if (iMax < kWishedMaxSpikeLevel) {
                    Log_Msg_Int("iMax < WISHED_MAX_SPIKE_LEVEL", iMax);
                    continue;
                }
                const int gain = GetOdd(m_iStep, c, block, cis::kOddGain) - 2;
                SetOddAndEven(m_iStep, c, block, true, gain);
                LogFormat("Decrease gain Camera %c (%s)", 'A' + c, kind);
                rescan = true;
                // A gain of 2 can still drop to 0; from 1 it would become -1, which fails the
                // camera.
                if (gain < 0) {
                    ++m_iCameraFailures[c];
                    rescan = false;
                    m_bFailed = true;
                    Log_Msg("ERROR: Gain too low");
                    Log_Msg_Int("iCamera", c);
                    Log_Msg_Int("m_Gain", gain);
                    result = cis::kCalibrationFailed;
                }
            }
        }
    }
    // Tested before rescan, because a later camera may have set rescan again after an earlier one
    // failed.
    if (result != 0) {
        Log_Msg_Int("iReturnErrNo", result);
        return result;
    }
    if (rescan) {
        result = DoScanning();
        if (result != 0) {
            Log_Msg_Hex("Error in DoScanning", result);
            return result;
        }
        Log_Msg("Gain/Offset Test Estimate");
        m_pGainOffset[m_iStep]->LogValues(m_pScanner->IsType7Or8());
        if (m_bLightOff)
            Log_Msg("Light Off");
        // The levels go to a slot of their own, so the entry of the current step in the history is
        // not written here.
        EvaluateIntensities(m_pLevels[kTestSlot]);
        LogLevelTables(m_pLevels[kTestSlot]);
        return 0;
    }
    Log_Msg("No more rescans");
    // The step taken at the start was not needed. Going back makes m_iStep point to the table that
    // was last measured, which is the one copied as the result.
    --m_iStep;
    if (!m_bLightOff) {
        // The caller's table is created only if there is none yet. It is filled before the gain
        // limits are checked, so it holds the values even when that check fails.
        if (m_ppResultGainOffset) {
            if (!*m_ppResultGainOffset)
                *m_ppResultGainOffset = new CGainOffset(m_pGainOffset[0] ? m_pGainOffset[0]->Count() : 0);
            (*m_ppResultGainOffset)->Copy(m_pGainOffset[m_iStep]);
        }
        for (int pass = firstPass; pass <= lastPass; ++pass) {
            const int block = BlockOfPass(pass);
            for (int c = 0; c < CameraCount(); ++c) {
                const int odd = GetOdd(m_iStep, c, block, cis::kOddGain);
                const int even = GetOdd(m_iStep, c, block, cis::kEvenGain);
                const int limit = m_MaxGain[pass];
                if (odd > limit || even > limit) {
                    ++m_iCameraFailures[c];
                    m_bFailed = true;
                    Log_Msg("ERROR: Gain too high");
                    Log_Msg_Int("iCamera", c);
                    Log_Msg_Int("m_Gain", std::max(odd, even));
                    result = cis::kCalibrationFailed;
                }
            }
        }
    }
    return result;
}

// Goes through all channels and cameras before returning, so every dark one is logged. A camera's
// failure count rises once per dark channel.
int CCisGainOffsetCalibration::CheckBlackLevels()
{
    std::fill(std::begin(m_iCameraFailures), std::end(m_iCameraFailures), 0);
    const int first = m_pScanner->IsColorScanner() ? cis::kRed : cis::kGray;
    const int last = ColourKind() == 2 ? cis::kBlue : cis::kGray;
    int result = 0;
    for (int ch = first; ch <= last; ++ch)
        for (int c = 0; c < CameraCount(); ++c)
            if (GetAverage_Black(c, ch) < 0.1) {
                ++m_iCameraFailures[c];
                m_bFailed = true;
                LogFormat("ERROR: GetAverage_Black( iCamera %c , iColor %d ) < 0.1", 'A' + c, ch);
                result = cis::kCalibrationFailed;
            }
    return result;
}
