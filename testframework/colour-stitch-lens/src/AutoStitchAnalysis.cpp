// CAutoStitch: stitch values from the measured lines, the live camera motor
// steps and the tolerance checks.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "colourstitchlens/AutoStitch.h"

namespace {

// Area a is the boundary between two neighbouring cameras, so area 2 with side 0 and side 1 gives
// 'C' and 'D'.
char AreaLetter(int area, int side) { return static_cast<char>('A' + area + side); }

// Halves move away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int RoundHalfAway(double d) { return static_cast<int>(d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5)); }

}  // namespace

// Finds the first dark run and returns the middle of its two edges, each placed between pixels by
// linear interpolation at the pivot. With pivot 128 and values 200, 100, 100, 200 the falling edge
// is 0.72, the rising edge 2.28 and the centre 1.5. On false, *centre is left untouched; a null
// centre turns the call into a plain test.
bool CAutoStitch::FindLineCentre(const uint8_t* values, int count, double* centre) const
{
    if (!values || count <= 0)
        return false;
    // Kept as a double so that the interpolations below divide in floating point and keep their
    // fraction.
    const double p = m_iGrayPivot;
    int s = -1;
    for (int i = 0; i < count; ++i) {
        if (s < 0) {
            // A value equal to the pivot neither starts a run here nor ends one below; both
            // comparisons are strict.
            if (values[i] < m_iGrayPivot)
                s = i;
            continue;
        }
        if (values[i] > m_iGrayPivot) {
            const int e = i;
            // A run that starts at the first value has nothing before it: its
            // falling edge is taken half a pixel before its first dark value.
            double falling = s - 0.5;
            if (s > 0 && values[s - 1] != values[s])
                falling = s - 1 + (values[s - 1] - p) / (values[s - 1] - values[s]);
            double rising = e - 0.5;
            if (values[e] != values[e - 1])
                rising = e - 1 + (p - values[e - 1]) / (values[e] - values[e - 1]);
            if (centre)
                *centre = (falling + rising) / 2.0;
            return true;
        }
    }
    // Also reached when a run starts but no value above the pivot follows, because a line cut off
    // by the end of the data has no rising edge.
    return false;
}

// Turns the line positions of both sides of one boundary into a stitch change. The left and right
// line arrays must already hold this area's lines, which is why Stitching_FromVerticalLines calls
// FindVerticalLines for both sides first. A false return leaves the stitch values and deltas as
// they were; a true return has already added the change, so a second call on the same lines adds
// it again.
bool CAutoStitch::StitchFromVerticalLines(int area)
{
    if (area < 0 || area > 6)
        return false;
    std::snprintf(m_szText, sizeof m_szText, "iStitchArea %c%c", AreaLetter(area, 0), AreaLetter(area, 1));
    Log_Msg(m_szText);
    Log_Msg("Left");
    // The count is checked before the loop below uses it as the array bound; ten lines are still
    // accepted.
    if (m_iCountVerticalLinesLeft > 10) {
        Log_Msg("m_iCountVerticalLinesLeft > 10");
        return false;
    }
    for (int i = 0; i < m_iCountVerticalLinesLeft; ++i) {
        if (i == 0)
            std::snprintf(m_szText, sizeof m_szText, "%d : %6.2f", i, m_dVerticalLinesLeft[i]);
        else
            std::snprintf(m_szText, sizeof m_szText, "%d : %6.2f (%6.2f)", i, m_dVerticalLinesLeft[i],
                          m_dVerticalLinesLeft[i] - m_dVerticalLinesLeft[i - 1]);
        Log_Msg(m_szText);
    }
    Log_Msg("Right");
    if (m_iCountVerticalLinesRight > 10) {
        Log_Msg("m_iCountVerticalLinesRight > 10");
        return false;
    }
    // The first right line is compared with the last left line, so its logged difference is the
    // gap across the boundary and not a line spacing.
    for (int i = 0; i < m_iCountVerticalLinesRight; ++i) {
        double prev = 0.0;
        if (i > 0)
            prev = m_dVerticalLinesRight[i - 1];
        else if (m_iCountVerticalLinesLeft > 0)
            prev = m_dVerticalLinesLeft[m_iCountVerticalLinesLeft - 1];
        std::snprintf(m_szText, sizeof m_szText, "%d : %6.2f (%6.2f)", i, m_dVerticalLinesRight[i],
                      m_dVerticalLinesRight[i] - prev);
        Log_Msg(m_szText);
    }
    // The spacing below is the distance between the last two left lines, so one line is not
    // enough.
    if (m_iCountVerticalLinesLeft < 2)
        return false;
    // Without a line right of the boundary there is no gap to measure.
    if (m_iCountVerticalLinesRight < 1)
        return false;
    const double last = m_dVerticalLinesLeft[m_iCountVerticalLinesLeft - 1];
    const double spacing = last - m_dVerticalLinesLeft[m_iCountVerticalLinesLeft - 2];
    const double gap = m_dVerticalLinesRight[0] - last;
    const int r = m_Pic.m_iResolution > 0 ? m_Pic.m_iResolution : 0;
    double pitch = m_Scanner.GetResolution() / 2.54;
    // Taken from the nominal pitch before the measured mean replaces it further down; moving this
    // line below that step would change the margin at 600 and above.
    const double margin = r < 600 ? 72.0 : pitch / 2.0;
    double sum = 0.0;
    // The mean covers the spacings inside each side and leaves out the gap across the boundary,
    // since that gap contains the stitch error being measured.
    int count = 0;
    for (int i = 1; i < m_iCountVerticalLinesLeft; ++i, ++count)
        sum += m_dVerticalLinesLeft[i] - m_dVerticalLinesLeft[i - 1];
    for (int i = 1; i < m_iCountVerticalLinesRight; ++i, ++count)
        sum += m_dVerticalLinesRight[i] - m_dVerticalLinesRight[i - 1];
    if (count > 0)
        pitch = sum / count;
    std::snprintf(m_szText, sizeof m_szText, "dPixDistOneCM = %6.2f", pitch);
    Log_Msg(m_szText);
    std::snprintf(m_szText, sizeof m_szText, "dSum = %6.2f  iCount = %d", sum, count);
    Log_Msg(m_szText);
    // Whole line spacings are removed from the gap so that only the deviation stays. The margin is
    // added first and subtracted again afterwards, which lets the result be negative. With margin
    // 72, gap 100 and spacing and pitch 118, x goes from 172 to 54 and the difference is -18; a
    // gap of 120 gives 2.
    double x = margin + gap;
    // A spacing of 0 or less would never leave the loop.
    if (spacing > 0.0)
        while (x > pitch)
            x -= spacing;
    const double difference = x - margin;
    m_dStitch[area] = difference;
    const int change = RoundToInt(difference);
    m_iStitchDelta[area] = m_iStitchDeltaV[area] = change;
    // Uses the integer stitch value from before the change, so this line has to come before the
    // addition below.
    m_dStitchValueExact[area] = m_iStitchValues[area] + difference;
    m_iStitchValues[area] += change;
    return true;
}

// Rounds first and then limits. With a range of -2 to 2, a difference of -2.5 rounds to -3 and is
// returned as -2.
int CAutoStitch::ChangeFromDiagonal(double d, int rangeFirst, int rangeLast)
{
    int change = RoundHalfAway(d);
    change = std::min(change, rangeLast);
    change = std::max(change, rangeFirst);
    return change;
}

// Applies a measured diagonal difference to one area. The integer value takes the rounded and
// limited change, while m_dStitch and the exact value take d unlimited, so the two can drift apart
// by more than rounding once the range cuts a change. Both are running totals: each measurement
// may be applied only once.
bool CAutoStitch::StitchFromDiagonalDifference(int area, double d)
{
    if (area < 0 || area > 6)
        return false;
    m_dStitch[area] = d;
    const int change = ChangeFromDiagonal(d, m_iStitchRangeFirst[0], m_iStitchRangeLast[0]);
    m_iStitchDeltaD[area] = m_iStitchDelta[area] = change;
    m_iStitchValues[area] += change;
    m_dStitchValueExact[area] += d;
    return true;
}

// The correction is made in the units of the measured picture and scaled afterwards: factor 0.5,
// value 10, stitch 3 and alignment 1 give 0.5 * 12 = 6.
int CAutoStitch::AllModesStitchValue(double factor, int value, double stitch, double alignment)
{
    return RoundToInt(factor * (value + stitch - alignment));
}

// Converts an alignment offset into milliseconds of motor time. At resolution 600 one unit takes
// 4000 ms, so an offset of 2 runs 8000 ms; at 300 it runs 16000 ms. The sign is dropped because
// the caller picks the direction itself, and the result is capped at maxMotorSeconds.
int CAutoStitch::MotorRunTime(double alignmentSum, int resolution, int maxMotorSeconds)
{
    if (resolution <= 0)
        return 0;
    const double t = std::trunc(alignmentSum * 10000.0 / (2.5 * resolution / 600.0));
    const double limit = 1000.0 * maxMotorSeconds;
    return static_cast<int>(std::min(std::fabs(t), limit));
}

// Estimates the next move from the last one: time spent per unit of change, multiplied by the
// difference that remains. A previous time of 2000 that changed the difference by 4, with 3 left,
// gives 500 * 3 = 1500. The result is signed, and divisorZero may be null.
int CAutoStitch::LiveStepTime(int previousTime, double divisorDiff, double dDiff, bool* divisorZero)
{
    if (divisorDiff == 0.0) {
        // Nothing changed since the reference step: the time stays as it was.
        if (divisorZero)
            *divisorZero = true;
        return previousTime;
    }
    if (divisorZero)
        *divisorZero = false;
    const double t = std::trunc(std::trunc(previousTime / divisorDiff) * dDiff);
    // The clamp comes before the cast, so a tiny divisor with a huge quotient still ends as a
    // valid int.
    return static_cast<int>(std::clamp(t, -15000.0, 15000.0));
}

// Derives the stitch values of every dpi mode from those of the picture's mode. Each mode is
// scaled from the same values v, so rounding does not build up from mode to mode. If a mode fails,
// the modes handled before it keep their new values and the function returns without selecting the
// picture's mode again.
int CAutoStitch::ApplyStitchValuesToAllModes()
{
    // There is one boundary fewer than cameras, and the arrays hold seven; the lower bound covers
    // a camera count of zero.
    const int areas = std::clamp(CameraCount() - 1, 0, 7);
    const int r = m_Pic.m_iResolution;
    if (r <= 0)
        return static_cast<int>(ToQlnResult(986));
    m_Scanner.CIS_SelectModeForDPI(r);
    int v[7] = {};
    m_Scanner.GetStitchValues(v);
    const int modes = m_Scanner.GetDpiModeCount();
    for (int k = 0; k < modes; ++k) {
        const int dpi = m_Scanner.GetDpiOfMode(k);
        m_Scanner.WriteDpiMode(dpi);
        // Read after WriteDpiMode, so it is the resolution of the mode just selected. A 600 mode
        // with a picture taken at 300 gives a factor of 2.
        const double f = static_cast<double>(m_Scanner.GetResolution()) / r;
        int s[7] = {};
        for (int j = 0; j < areas; ++j) {
            s[j] = AllModesStitchValue(f, v[j], m_dStitch[j], m_dVerticalAlignment[j]);
            // All areas of a mode are tested before SetStitchValues is called, so a mode is not
            // written with only some of its values changed.
            if (s[j] < -127 || s[j] > 127) {
                // The failing mode stays selected, as the scanner shows it.
                Log_Msg("ALIGN_AND_STITCH_ERROR_STITCH_VALUE_EXCEED_LIMIT");
                Log_Msg_Int("Error: DPI", dpi);
                Log_Msg_Int("Error: StitchArea", j);
                Log_Msg_Int("Error: StitchValue", s[j]);
                Log_Msg_Int("Error: StitchValue_Original", v[j]);
                Log_Msg_Double("Error: dStitch", m_dStitch[j]);
                Log_Msg_Double("Error: m_dVerticalAlignment", m_dVerticalAlignment[j]);
                Log_Msg_Double("Error: dFactor", f);
                return static_cast<int>(ToQlnResult(986));
            }
        }
        // Entries without a camera boundary are passed on as they were read, unscaled, because
        // SetStitchValues takes all seven.
        for (int j = areas; j < 7; ++j)
            s[j] = v[j];
        m_Scanner.SetStitchValues(s);
    }
    m_Scanner.CIS_SelectModeForDPI(r);
    return 0;
}

// Starts the motors whose offset exceeds the limit, then blocks and polls until each has run its
// own time or a cancel arrives. Scanners outside family group 2 return 0 without any movement.
int CAutoStitch::AlignCamerasWithMotors(double limit)
{
    if (!m_Scanner.IsFamilyGroup2())
        return 0;
    const int areas = std::clamp(CameraCount() - 1, 0, 7);
    // All alignments are checked before the first motor starts, so this error leaves every camera
    // where it was.
    for (int i = 0; i < areas; ++i)
        if (m_dVerticalAlignment[i] < -100.0 || m_dVerticalAlignment[i] > 100.0)
            return static_cast<int>(ToQlnResult(201));
    const int r = m_Pic.m_iResolution;
    int time[7] = {};
    bool running[7] = {};
    int result = 0;
    double sum = 0.0;
    for (int i = 0; i < areas; ++i) {
        // Each alignment is relative to the neighbouring camera, so a camera's own offset is the
        // sum of all boundaries up to it. Alignments 3 and -1 give offsets 3 and 2. The sum also
        // runs on through areas whose motor is not started.
        sum += m_dVerticalAlignment[i];
        time[i] = MotorRunTime(sum, r, m_iMaxMotorSeconds);
        if (sum >= -limit && sum <= limit)
            continue;
        result = sum > 0 ? m_Scanner.StartCameraMotorForward(i + 1) : m_Scanner.StartCameraMotorBackward(i + 1);
        running[i] = true;
    }
    // All motors share this one start time, and each is stopped when its own time is over.
    const uint64_t start = plat::TickCount64();
    auto stopAll = [&] {
        for (int i = 0; i < areas; ++i)
            if (running[i]) {
                m_Scanner.StopCameraMotor(i + 1);
                running[i] = false;
            }
    };
    for (;;) {
        if (CCancel::IsCancelRequested() || m_bAbort) {
            // Every started motor is stopped before the cancel is reported.
            stopAll();
            return static_cast<int>(ToQlnResult(120));
        }
        const uint64_t elapsed = plat::TickCount64() - start;
        bool any = false;
        for (int i = 0; i < areas; ++i) {
            if (!running[i])
                continue;
            if (static_cast<uint64_t>(time[i]) < elapsed) {
                m_Scanner.StopCameraMotor(i + 1);
                running[i] = false;
            } else {
                any = true;
            }
        }
        // Also ends the wait in the first round when no offset was outside the limit and no motor
        // was started.
        if (!any)
            return result;
        plat::SleepMs(5);
    }
}

// Area 0 goes forward on a positive alignment and the other areas on zero or a negative one. An
// area out of range counts as alignment 0 and gives true.
bool CAutoStitch::GetMotorDirection(int area) const
{
    const double d = (area >= 0 && area < 7) ? m_dVerticalAlignment[area] : 0.0;
    return area == 0 ? d > 0 : d <= 0;
}

// One step of a live adjustment, to be called with rising step numbers and a new alignment
// measurement between calls. Step 1 makes a long move, step 2 records the reference difference and
// moves back, step 3 computes the first estimated time, and step 4 may be repeated to refine it.
// Times and differences are kept per motor between calls, so skipping a step leaves the next one
// with old figures.
bool CAutoStitch::AdjustCameraMotorStep(int area, int step)
{
    // Live moves cover the motors of areas 0 to 2; further areas move nothing.
    if (area < 0 || area > 2)
        return true;
    // Areas 0, 1 and 2 use motors 0, 2 and 3; motor 1 is not moved here.
    const int m = area == 0 ? 0 : area + 1;
    const double dDiff = m_dVerticalAlignment[area];
    const bool d = GetMotorDirection(area);
    // Any step before the fourth begins a new adjustment, so the history of all three areas and
    // the motor warning are cleared.
    if (step < 4) {
        for (int i = 0; i < 3; ++i)
            m_iLiveStepCount[i] = 0;
        m_bMotorNotResponding = false;
    }
    auto move = [&](bool forward) {
        if (forward)
            m_Scanner.MoveCameraMotorForward(m, s_iMotorTime[m]);
        else
            m_Scanner.MoveCameraMotorBackward(m, s_iMotorTime[m]);
    };
    auto logStep = [&](int n) {
        std::snprintf(m_szText, sizeof m_szText, "Step %d: dDiff = %3.2f", n, dDiff);
        Log_Msg(m_szText);
    };
    auto logTime = [&](int n) {
        std::snprintf(m_szText, sizeof m_szText, "Step %d: iTime[%d] = %d", n, m, s_iMotorTime[m]);
        Log_Msg(m_szText);
    };
    switch (step) {
    case 1:
        logStep(1);
        s_iMotorTime[m] = 10000;
        logTime(1);
        move(d);
        break;
    case 2:
        logStep(2);
        s_iMotorTime[m] = 2000;
        logTime(2);
        s_dFirstDiff[m] = dDiff;
        move(!d);
        break;
    case 3:
        logStep(3);
        s_dPrevDiff[m] = s_dLastDiff[m] = dDiff;
        // The divisor is the change that the 2000 move of step 2 brought. From 8 down to 6 gives
        // 2000 / 2 * 6 = 6000.
        s_iMotorTime[m] = LiveStepTime(s_iMotorTime[m], s_dFirstDiff[m] - dDiff, dDiff, nullptr);
        logTime(3);
        move(!d);
        break;
    case 4: {
        logStep(4);
        // The old last difference must be saved before it is overwritten, as the divisor below
        // needs the change since the previous step.
        s_dPrevDiff[m] = s_dLastDiff[m];
        s_dLastDiff[m] = dDiff;
        s_iMotorTime[m] = LiveStepTime(s_iMotorTime[m], s_dPrevDiff[m] - dDiff, dDiff, nullptr);
        // LiveStepTime scales the previous time, so a zero would stay zero in every later step; a
        // short move of 25 keeps the adjustment going.
        if (s_iMotorTime[m] == 0) {
            Log_Msg("iTime modification");
            s_iMotorTime[m] = d ? 25 : -25;
        }
        logTime(4);
        move(!d);
        int& count = m_iLiveStepCount[area];
        m_LiveStepHistory[area][count] = {dDiff, s_iMotorTime[m]};
        if (count < 29)
            ++count;
        const int c = count;
        if (c >= 5) {
            const auto* h = m_LiveStepHistory[area];
            bool longMoves = true;
            for (int k = c - 5; k <= c - 1; ++k)
                longMoves = longMoves && std::abs(h[k].iTime) >= 10000;
            // Five moves of at least 10000 that together changed the difference by less than 1.0
            // are taken as a motor that does not respond: from 12.0 to 12.4 sets the flag. The
            // letter follows the motor number, not the area.
            if (longMoves && std::fabs(h[c - 1].dDiff - h[c - 5].dDiff) < 1.0) {
                m_bMotorNotResponding = true;
                m_cMotorNotRespondingCamera = static_cast<char>('A' + m);
            }
        }
        break;
    }
    default:
        break;
    }
    return true;
}

// A value exactly at the tolerance is not inside. This is not the opposite of
// IsAlignmentOutOfTolerance: for an area out of range both return false.
bool CAutoStitch::IsAlignmentInTolerance(int area) const
{
    if (area < 0 || area > 6)
        return false;
    const double t = m_dAlignmentTolerance;
    return -t < m_dVerticalAlignment[area] && m_dVerticalAlignment[area] < t;
}

// The hysteresis widens the limit. With tolerance 1.0 and hysteresis 0.5, an alignment of 1.2 is
// neither in nor out of tolerance, so a caller that uses both checks does not flip on small
// changes.
bool CAutoStitch::IsAlignmentOutOfTolerance(int area) const
{
    if (area < 0 || area > 6)
        return false;
    const double t = m_dAlignmentTolerance + m_dAlignmentHysteresis;
    return m_dVerticalAlignment[area] > t || m_dVerticalAlignment[area] < -t;
}

// The fixed limit of one pixel is inclusive and independent of the tolerance members. With fewer
// than two cameras there is no boundary to test and the result is true.
bool CAutoStitch::IsAlignmentWithinOnePixel()
{
    const int areas = std::min(CameraCount() - 1, 7);
    for (int i = 0; i < areas; ++i)
        if (m_dVerticalAlignment[i] < -1.0 || m_dVerticalAlignment[i] > 1.0)
            return false;
    return true;
}

namespace {

// Runs through all areas even after a failure, because the caller wants a flag for each one.
// Values exactly at the limit pass, flags may be null, and entries from areas upward are not
// written.
bool WithinLimit(const double* values, int areas, double limit, char* flags)
{
    bool ok = true;
    for (int i = 0; i < areas; ++i) {
        const bool outside = values[i] < -limit || values[i] > limit;
        if (flags)
            flags[i] = outside ? 1 : 0;
        ok = ok && !outside;
    }
    return ok;
}

}  // namespace

bool CAutoStitch::IsVerticalAlignmentWithinLimit(double limit, char* flags)
{
    return WithinLimit(m_dVerticalAlignment, std::clamp(CameraCount() - 1, 0, 7), limit, flags);
}

bool CAutoStitch::IsStitchWithinLimit(double limit, char* flags)
{
    return WithinLimit(m_dStitch, std::clamp(CameraCount() - 1, 0, 7), limit, flags);
}
