// The OAP line groups of the three-camera analysis: the two sloping lines of
// every group in every colour, the group centres, the floating-OAP
// correction and the height at which each camera's scan line crosses the
// plate.
#include <algorithm>
#include <cmath>
#include <string>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"
#include "src/LineAccess.h"

using qln::camalign::Format;
using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace {

// Keeps loops over the cameras inside the arrays of 8, whatever count the scanner gave.
int Cameras(const C3X_XLines& x) { return std::clamp(x.m_iCameraCount, 0, 8); }

// The first dark run below the threshold in row 0 of the scan's picture
// from `from` to `to`; its edges, false when none ends before `to`.
bool FindLine(CPicture& pic, int from, int to, int threshold, int channel, double& left, double& right)
{
    // Rejects an empty window before the picture is searched; left and right keep their values
    // whenever the result is false.
    double centre = 0.0;
    if (from < 0 || to <= from)
        return false;
    if (!pic.FindCenterOfVerticalLine(0, from, to, static_cast<uint8_t>(std::clamp(threshold, 0, 255)), channel, 0, 0,
                                      centre))
        return false;
    // The search leaves the edges in the picture itself, so they are copied before the next search
    // can replace them.
    left = pic.m_dLineStart;
    right = pic.m_dLineEnd;
    return true;
}

}  // namespace

// Call it for the cameras in ascending order: the last camera's call evaluates all cameras from
// the stored lines. m_pScan is set for the length of the call, and ClassifyWireCase relies on that
// before it saves the scan.
void C3X_XLines::AnalyzeGroup(CContScan& scan, C3X& analysis, int camera, int group, int windowStart, int windowStop)
{
    m_pScan = &scan;
    m_iCamera = camera;
    m_iGroup = group;
    m_iWindowStart = windowStart;
    m_iWindowStop = windowStop;
    MeasureLines(scan, analysis);
    if (camera == m_iCameraCount - 1) {
        FloatingOap(analysis);
        DoCalculate_StitchLines(analysis);
    }
    m_pScan = nullptr;
}

void C3X_XLines::MeasureLines(CContScan& scan, C3X& analysis)
{
    CPicture& pic = scan.m_Pic;
    if (pic.m_PicData != PIC_RGB)
        return;
    if (scan.m_ptrScanner)
        m_iCameraCount = scan.m_ptrScanner->GetCameraCount();
    const int c = m_iCamera, k = m_iGroup;
    if (c < 0 || c >= 8 || k < 0 || k >= 3)
        return;
    // 0.2 mm in pixels, about 2.4 at 300 dpi; narrower dark runs are taken for specks.
    const double minWidth = pic.GetResolution() * 0.2 / 25.4;
    for (int colour = 0; colour < 3; ++colour) {
        double* start = m_dLineStart[c][colour][k];
        double* stop = m_dLineStop[c][colour][k];
        // -1 marks a line as not found, so results of an earlier scan cannot pass for new ones.
        start[0] = stop[0] = start[1] = stop[1] = -1.0;
        const LineView line = LineOf(scan, colour);
        const int from = std::max(m_iWindowStart, 0);
        const int to = std::min(m_iWindowStop, line.length - 1);
        if (!line.data || to < from)
            continue;
        int lo = 255, hi = 0;
        for (int i = from; i <= to; ++i) {
            lo = std::min<int>(lo, line[i]);
            hi = std::max<int>(hi, line[i]);
        }
        // A third of the way from the darkest to the brightest value: 30 and 240 give a threshold
        // of 100.
        const int threshold = lo + (hi - lo) / 3;
        // With a floating OAP the window needs real contrast: a darkest value of 100 against a
        // brightest of 180 exceeds the half, 90, and its runs are not stored.
        const bool store = !analysis.m_bUseFloatingOap || lo <= hi / 2;
        double left = -1.0, right = -1.0;
        int next = m_iWindowStart;
        if (FindLine(pic, m_iWindowStart, m_iWindowStop, threshold, colour, left, right)) {
            // The second search begins behind the first run even if that was too narrow to store;
            // a right edge of 412.6 continues at 413.
            next = static_cast<int>(right) + 1;
            if (right - left >= minWidth && store) {
                start[0] = left;
                stop[0] = right;
            }
        }
        if (FindLine(pic, next, m_iWindowStop, threshold, colour, left, right) && right - left >= minWidth && store) {
            start[1] = left;
            stop[1] = right;
        }
    }
}

void C3X_XLines::FloatingOap(C3X& analysis)
{
    const int cameras = Cameras(*this);
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            int count = 0;
            // The width stays at 1000 for a group in which no run was found.
            double sum = 0.0, width = 1000.0;
            for (int colour = 0; colour < 3; ++colour)
                for (int l = 0; l < 2; ++l)
                    if (m_dLineStart[c][colour][k][l] > 0) {
                        ++count;
                        sum += (m_dLineStart[c][colour][k][l] + m_dLineStop[c][colour][k][l]) / 2.0;
                        width = std::min(width, m_dLineStop[c][colour][k][l] - m_dLineStart[c][colour][k][l]);
                    }
            m_dMinLineWidth[c][k] = width;
            const bool floating = analysis.m_bUseFloatingOap;
            // The middle group takes its centre from whatever runs it has. An outer group does so
            // too unless the OAP floats, when exactly three runs over the colours are needed.
            if (((!floating || k == X3_MIDDEL) && count > 0) || (floating && count == 3)) {
                m_dGroup_Center[c][k] = sum / count;
            } else {
                m_dGroup_Center[c][k] = 0.0;
                // The flag also limits the log to the first failure, as later ones find it already
                // cleared.
                if (k == X3_MIDDEL && analysis.m_bPositionsValid) {
                    Log_Msg(Format("C3X_XLines::FloatingOap camera %c: middle group without centre", 'A' + c));
                    analysis.m_bPositionsValid = false;
                }
            }
        }

    const auto* settings = analysis.m_ptrSettingsCameraAdjustment;
    if (analysis.m_bUseFloatingOap && settings && cameras > 0) {
        const C3X_KPlate& kp = analysis.m_KPlate;
        if (analysis.m_bPositionsValid) {
            const double a = m_dGroup_Center[0][X3_MIDDEL];
            const double z = m_dGroup_Center[cameras - 1][X3_MIDDEL];
            // Half the difference between the gaps at the two ends. With the left edge at 100, a =
            // 150, z = 900 and the right edge at 960, the gaps are 50 and 60 and the offset is 5;
            // moving both centres by 5 makes both gaps 55.
            const double offset = ((kp.m_iStart_EndCamera - z) - (a - kp.m_iStop_Camera_A)) * 0.5;
            m_dOapXOffset = offset;
            analysis.m_dOapXOffsetRatio =
                settings->FloatingOapXPositionLimit != 0.0 ? offset / settings->FloatingOapXPositionLimit : 0.0;
            Log_Msg(Format("FloationOap left %d->%.1f, right %.1f->%d, OapXOffset %.2f", kp.m_iStop_Camera_A, a, z,
                           kp.m_iStart_EndCamera, offset));
            analysis.m_maFloatingOap.Add(offset);
            // The mean is tested, not the single offset, so one outlier among steady values need
            // not invalidate the positions.
            if (std::fabs(analysis.m_maFloatingOap.GetMean()) > settings->FloatingOapXPositionLimit) {
                Log_Msg("C3X_XLines::FloatingOap: the OAP lies beyond its x limit");
                analysis.m_bPositionsValid = false;
            }
        }
        // The centres were computed afresh above, so the shift is applied once per evaluation and
        // does not add up.
        const double shift = analysis.m_maFloatingOap.GetMean();
        for (int c = 0; c < cameras; ++c)
            for (int k = 0; k < 3; ++k)
                m_dGroup_Center[c][k] += shift;
    } else if (analysis.m_bUseFloatingOap && !settings) {
        // Without settings there are no limits to test against, and the stitch line calculation
        // then also takes its plain path.
        analysis.m_bUseFloatingOap = false;
    }

    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k)
            for (int colour = 0; colour < 3; ++colour) {
                const double* start = m_dLineStart[c][colour][k];
                const double* stop = m_dLineStop[c][colour][k];
                double* centre = m_dLineCentre[c][colour][k];
                if (start[0] < 0) {
                    centre[0] = centre[1] = -1.0;
                    if (k == X3_MIDDEL && analysis.m_bPositionsValid) {
                        Log_Msg(Format("C3X_XLines::FloatingOap camera %c colour %d: no middle line", 'A' + c, colour));
                        analysis.m_bPositionsValid = false;
                    }
                } else if (start[1] >= 0) {
                    centre[0] = (start[0] + stop[0]) / 2.0;
                    centre[1] = start[1] > 0 ? (start[1] + stop[1]) / 2.0 : -1.0;
                } else {
                    // One run: the two lines seen merged where they cross.
                    const double w = m_dMinLineWidth[c][k];
                    // The outer edges belong to one line each, so half the smallest line width
                    // inwards gives the centres: a run from 100 to 130 with width 10 gives 105 and
                    // 125.
                    centre[0] = start[0] + w / 2.0;
                    centre[1] = stop[0] - w / 2.0;
                }
            }
}

// Turns the line spacing of each group into a height. The red lines close in as the height rises
// while the blue ones part, so each colour gives a height of its own.
void C3X_XLines::DoCalculate_StitchLines(C3X& analysis)
{
    const int cameras = Cameras(*this);
    bool valid[8] = {};
    for (int c = 0; c < cameras; ++c) {
        valid[c] = true;
        for (int k = 0; k < 3; ++k) {
            const double* red = m_dLineCentre[c][0][k];
            const double* blue = m_dLineCentre[c][2][k];
            if (red[0] <= 0 || blue[0] <= 0) {
                m_dRawYH[c][k] = 0.0;
                valid[c] = false;
                continue;
            }
            const double ref = m_dGroup_Center[c][k];
            const double dR = std::fabs(red[0] - red[1]);
            const double dB = std::fabs(blue[0] - blue[1]);
            // The centre cancels out in the mean, which leaves m_dXReference minus half the red
            // spacing: reference 100 and red lines at 460 and 540 around 500 give 60. Blue lines
            // at 340 and 660 give -100 + 160, also 60.
            const double b1 = m_dXReference + (red[0] - ref);
            const double b2 = m_dXReference - (red[1] - ref);
            const double fromRed = (b1 + b2) / 2.0;
            // The line equations come from the colour with the wider spacing, red here and blue
            // below, also when both are equal.
            if (dB < dR) {
                m_dLineA1[c][k] = -1.0;
                m_dLineB1[c][k] = b1;
                m_dLineA2[c][k] = 1.0;
                m_dLineB2[c][k] = b2;
            }
            const double b1b = -m_dXReference + (blue[1] - ref);
            const double b2b = -m_dXReference - (blue[0] - ref);
            const double fromBlue = (b1b + b2b) / 2.0;
            if (dR <= dB) {
                m_dLineA1[c][k] = 1.0;
                m_dLineB1[c][k] = b2b;
                m_dLineA2[c][k] = -1.0;
                m_dLineB2[c][k] = b1b;
            }
            // Close to either end of the range one colour's lines nearly coincide and their
            // spacing is poor, so the wider colour decides alone. With reference 100 this begins
            // at a spacing of 396; below it both heights are averaged.
            if (m_dXReference - 1.0 <= dR / 4.0 || m_dXReference - 1.0 <= dB / 4.0)
                m_dRawYH[c][k] = dR <= dB ? fromBlue : fromRed;
            else
                m_dRawYH[c][k] = (fromRed + fromBlue) / 2.0;
        }
        for (int k = 0; k < 3; ++k) {
            m_RawYHAverage[c][k].Add(m_dRawYH[c][k]);
            // The raw height stands unless the floating correction below replaces it.
            m_dYH[c][k] = m_dRawYH[c][k];
        }
        analysis.m_dCameraMiddle[c] = m_RawYHAverage[c][X3_MIDDEL].GetMean();
    }

    const auto* settings = analysis.m_ptrSettingsCameraAdjustment;
    if (!analysis.m_bUseFloatingOap || !settings || cameras == 0)
        return;
    const double adjust = settings->FloatingOapKplateYAdjustment;
    const double yKL = analysis.m_maEndLineDiff[0].GetMean() + adjust;
    const double yKR = analysis.m_maEndLineDiff[1].GetMean() + adjust;
    // Height of the OAP over the plate at the first and the last camera, from averaged values.
    const double yL = m_RawYHAverage[0][X3_MIDDEL].GetMean() - yKL;
    const double yR = m_RawYHAverage[cameras - 1][X3_MIDDEL].GetMean() - yKR;
    const double width = analysis.m_dMiddleCameraWidth_mm;
    // A single camera has no span to tilt over.
    const double tilt = cameras > 1 && width != 0.0 ? (yR - yL) / ((cameras - 1) * width) : 0.0;
    const double limit = settings->FloatingOapYPositionLimit;
    // Both are fractions of the limit, so offset plus slope is the right end. With limit 2, 1.5
    // left and 2.5 right give 0.75 and 0.5; the sum 1.25 is beyond 1. A limit of 0 sets both to 0
    // and the test cannot fail.
    analysis.m_dFloatingSlope = limit != 0.0 ? (yR - yL) / limit : 0.0;
    analysis.m_dFloatingOffset = limit != 0.0 ? yL / limit : 0.0;
    if (std::fabs(analysis.m_dFloatingOffset) > 1.0 ||
        std::fabs(analysis.m_dFloatingOffset + analysis.m_dFloatingSlope) > 1.0) {
        Log_Msg("C3X_XLines::DoCalculate_StitchLines: the OAP lies beyond its y limit");
        analysis.m_bPositionsValid = false;
    }
    // Distance in mm from a camera's middle group to its outer groups, used as -s and +s below.
    const double s = (width - analysis.m_dMiddleTheoreticalWidth_mm - 2.0 * analysis.m_dBarWidth_mm -
                      2.0 * analysis.m_dBarWidth2_mm - analysis.m_dCenterPatternWidth_mm) /
                     2.0;
    Log_Msg("DoCalculate_StitchLines");
    for (int c = 0; c < cameras; ++c) {
        const double x = c * width;
        // Subtracts the OAP's own height at the x of each group, so what remains belongs to the
        // camera. In the example above, the middle group of the second camera loses 300 * 0.0005 +
        // 0.2 = 0.35.
        m_dYH[c][0] = m_dRawYH[c][0] - ((x - s) * tilt + yL);
        m_dYH[c][1] = m_dRawYH[c][1] - (x * tilt + yL);
        m_dYH[c][2] = m_dRawYH[c][2] - ((x + s) * tilt + yL);
        // The slope left between the outer groups; -1e9 marks a camera with an unmeasured group.
        m_aTilt[c] = valid[c] && s != 0.0 ? (m_dYH[c][2] - m_dYH[c][0]) / (2.0 * s) : -1e9;
        Log_Msg(Format(" camera; %d; yK; %.2f; %.2f; %.2f; OAP; %.2f; %.2f; %.2f; FloatOAP; %.2f; %.2f; RawYH; %.2f; "
                       "%.2f; %.2f; YH; %.2f; %.2f; %.2f; aTilt; %.2f",
                       c, yKL, yKR, adjust, tilt, yL, yR, analysis.m_dFloatingSlope, analysis.m_dFloatingOffset,
                       m_dRawYH[c][0], m_dRawYH[c][1], m_dRawYH[c][2], m_dYH[c][0], m_dYH[c][1], m_dYH[c][2],
                       m_aTilt[c]));
    }
}

// Sorts a group by the order of its red, green and blue line spacings. The results 0 to 5 are
// cases, -1 means that the lines fit none or that too few were found.
int C3X_XLines::ClassifyWireCase(int camera, int group)
{
    if (camera < 0 || camera >= 8 || group < 0 || group >= 3)
        return -1;
    const double w = m_dMinLineWidth[camera][group];
    double d[3];
    for (int colour = 0; colour < 3; ++colour) {
        const double* centre = m_dLineCentre[camera][colour][group];
        d[colour] = centre[0] > 0 && centre[1] > 0 ? centre[1] - centre[0] : -1.0;
    }
    const double e = d[0], g = d[1], l = d[2];
    if (g < 0 && (e < 0 || l < 0))
        return -1;
    // One outer colour is missing and green is wider than the other: this has to be tested first,
    // because the -1 of the missing colour would otherwise take part in the order below.
    if ((e < 0 && g > l && l > 0) || (l < 0 && g > e && e > 0))
        return 0;
    if (e > g) {
        // Spacings falling from red to blue: the blue one against the line width separates the two
        // cases. With 40, 25 and 8, a width of 5 gives 1 and a width of 10 gives 2.
        if (g > l)
            return w < l ? 1 : 2;
        if (g < l)
            return 3;
    } else if (l > g && g > e) {
        return w < e ? 5 : 4;
    }
    // Equal spacings and green as the widest end here. The scan is saved for study if the call
    // comes from within AnalyzeGroup; the result is -1 either way.
    if (m_pScan) {
        const std::string folder = qln::environment::GetProgramDataFolder().string() + "/";
        std::string name = "XStitchWire_FailCase.con";
        if (MakeUniqueFileName(folder, name))
            m_pScan->WriteConFile(folder + name, false, "", 1, 1, 1, 1, 1, 1, "");
        else
            Log_Msg("C3X_XLines::ClassifyWireCase: no free name for XStitchWire_FailCase.con");
    }
    return -1;
}
