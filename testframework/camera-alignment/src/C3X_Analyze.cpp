// The analysis of one continuous-scan line block for every camera: the
// K-plates at the ends, the X zones, scan-width marks, X-pattern lines and
// heights, contrast, gaps and colour spread, then the stability tracking of
// the floating OAP, the OAP run and one live gain and offset step. Nothing
// stops the run early: a failed slot only skips what depends on it.
#include <algorithm>
#include <cmath>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace {

// Fills [from, to] of the line with the value, within the line.
void FillWithin(std::vector<uint8_t>& line, uint8_t value, int from, int to)
{
    // Both ends are cut to the line first, so an empty line gives to = -1 and nothing is written.
    // A range that is reversed, or that lies wholly outside, is dropped the same way.
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(line.size()) - 1);
    if (to >= from)
        std::fill(line.begin() + from, line.begin() + to + 1, value);
}

// Positions of lines that were not found are negative (-1.0), and the range test keeps them from
// leaving a mark. Others go to the nearest pixel: 12.6 marks pixel 13.
void MarkAt(CContScan& scan, double position, uint8_t code)
{
    if (position >= 0 && position < scan.m_Pic.m_iWidth)
        scan.SetMarker(static_cast<int>(position + 0.5), code);
}

}  // namespace

void C3X::Analyze(CContScan& scan)
{
    scan.ClearMarkers();
    ReSet();
    // The old flag has to be read before it is set to true again. The stability tracking at the
    // end wants both the old and the new value, so one bad block also spoils the block after it.
    const bool previous = m_bPositionsValid;
    m_bPositionsValid = true;
    CScanner* scanner = scan.m_ptrScanner;
    if (!scanner) {
        Log_Msg("C3X::Analyze: the continuous scan has no scanner");
        return;
    }
    m_X.m_dXReference = 0.5 * scanner->GetPage196Byte56();
    // Cameras are limited to 0..8 because the error, contrast and K-plate tables are used with
    // camera indices 0 to 7.
    const int cameras = std::clamp(scanner->GetCameraCount(), 0, 8);
    CPicture& pic = scan.m_Pic;
    const double dpi = pic.GetResolution();
    m_dPixelsPerMm = dpi / 25.4;
    // Millimetres to pixels through 25.4 mm per inch: 254 mm at 300 dpi give 3000 pixels.
    const double widthPx = m_dMiddleCameraWidth_mm / 25.4 * dpi;
    const C3X_Layout& layout = Layout(*scanner);
    if (m_bSingleCamera && (scan.m_iSelectedCamera < 0 || scan.m_iSelectedCamera >= cameras))
        Log_Msg(Format("C3X::Analyze: selected camera %d of %d cameras; none analysed", scan.m_iSelectedCamera,
                       cameras));

    for (int c = 0; c < cameras; ++c) {
        if (m_bSingleCamera && c != scan.m_iSelectedCamera)
            continue;
        // The search range starts behind the camera's black area. Camera A has no camera before
        // it, so its offset is 0 and the sum is not asked for index -1.
        int first = (c > 0 ? pic.SumCameraPixels(c - 1) : 0) + 1 + layout.m_iBlackStop[c];
        int last = pic.SumCameraPixels(c) - 1;
        const int third = (last - first) / 3;
        // Thirds of the range before the K-plates narrow it: first 100 and last 3100 give b1 =
        // 1100 and b2 = 2100. The middle X zone therefore has the same limits whether or not a
        // K-plate is found.
        const int b1 = first + third;
        const int b2 = b1 + third;

        // The K-plates: camera A's left, the last camera's right.
        if (c == 0 || c == cameras - 1) {
            // s is the side in the error table (0 left, 2 right), k the end in the K-plate's line
            // table (0 or 1). With a single camera both conditions hold and it is handled as the
            // left end.
            const int s = c == 0 ? 0 : 2;
            const int k = c == 0 ? 0 : 1;
            int e = m_KPlate.Find_Position(scan, c, s);
            if (e != 0) {
                SetError(e, c, s);
            } else {
                // The plate is cut out of the range, so that its dark lines cannot be taken for
                // part of an X zone or a scan-width mark. If the search fails, the wider range
                // stays in use.
                if (c == 0)
                    first = m_KPlate.m_iStop_Camera_A;
                else
                    last = m_KPlate.m_iStart_EndCamera;
                e = m_KPlate.Find_Lines(scan, c, s, 1);
                if (e != 0) {
                    SetError(e, c, s);
                } else {
                    MarkAt(scan, m_KPlate.m_dLines_Center[k][0], 1);
                    MarkAt(scan, m_KPlate.m_dLines_Center[k][1], 1);
                }
            }
            // Cameras run in rising order, so camera A's result is already known when the last
            // camera gets here. The call clears all markers, including those set earlier in this
            // block; it therefore has to come before the zone marks of this camera.
            if (m_bUseFloatingOap && c == cameras - 1 && m_eError[0][s] == 0 && m_eError[cameras - 1][s] == 0)
                AnalyzeEndKPlates(scan);
        }

        // X zones and scan-width marks.
        Find_Rough_X(scan, c, 0, first, b1);
        Find_Rough_X(scan, c, 1, b1, b2);
        Find_Rough_X(scan, c, 2, b2, last);
        if (m_iUseSWULinesCalculation != 0) {
            if (m_eError[c][0] == 0) {
                Find_SWU(scan, c, 0, first, m_iRoughStart[c][0]);
                // The error is read again because the search just made may have set it. In that
                // case the calculated limits keep their former values.
                if (m_eError[c][0] == 0) {
                    m_iStart_Calc[c] = static_cast<int>(m_dSWU[c][0]);
                    m_iStop_Calc[c] = static_cast<int>(widthPx) + m_iStart_Calc[c];
                    scan.SetMarker(m_iStop_Calc[c], 1);
                    // The right end is not measured here but placed at the nominal width from the
                    // left mark: a mark at 250 and a width of 3000 pixels give 3250.
                    m_dSWU[c][1] = widthPx + m_dSWU[c][0];
                }
            }
            if (m_eError[c][2] == 0)
                Find_SWU(scan, c, 2, m_iRoughStop[c][2], last);
        }

        // The X-pattern lines, the outer groups first.
        for (const int side : {0, 2, 1}) {
            // Without a rough zone there are no limits to search in. For the middle group the tilt
            // is then set to -1e8, so that no tilt of an earlier block is taken for a current one.
            if (m_eError[c][side] == 0)
                m_X.AnalyzeGroup(scan, *this, c, side, m_iRoughStart[c][side], m_iRoughStop[c][side]);
            else if (side == X3_MIDDEL)
                m_X.m_aTilt[c] = -1e8;
        }
        for (int colour = 0; colour < 3; ++colour)
            for (int side = 0; side < 3; ++side)
                for (int l = 0; l < 2; ++l)
                    MarkAt(scan, m_X.m_dLineCentre[c][colour][side][l], 4);

        if (c == 0) {
            if (m_bNormalizeLevels)
                NormalizeLevels(scan);
            // The painted lines are rebuilt only when the picture width changes. Otherwise they
            // keep their contents, and the cameras paint their own stretches over the old values.
            const auto width = static_cast<size_t>(std::max(pic.m_iWidth, 0));
            if (m_ColorSpreadLine.size() != width) {
                m_ColorSpreadLine.assign(width, 0);
                for (auto& line : m_ContrastLine)
                    line.assign(width, 0);
            }
        }

        // Contrast at both outer ends, gaps between the zones.
        bool anyNotFound = false;
        for (int side = 0; side < 3; ++side)
            anyNotFound = anyNotFound || m_eError[c][side] == ERROR_3X_X_NOT_FOUND;
        for (int k = 0; k < 3; ++k) {
            // MeasurePeakValley leaves both values alone when it finds nothing, so starting from 0
            // turns a failed measurement into contrast 0.
            int peak = 0, valley = 0;
            MeasurePeakValley(scan, c, k, 0, first, m_iRoughStart[c][0], peak, valley);
            m_iContrast[c][k][0] = peak - valley;
            FillWithin(m_ContrastLine[k], static_cast<uint8_t>(peak - valley), first, m_iRoughStart[c][0]);
            peak = valley = 0;
            MeasurePeakValley(scan, c, k, 2, m_iRoughStop[c][2], last, peak, valley);
            m_iContrast[c][k][1] = peak - valley;
            FillWithin(m_ContrastLine[k], static_cast<uint8_t>(peak - valley), m_iRoughStop[c][2], last);
            // The gaps lie between neighbouring zones, so all three zones must exist. The flag was
            // taken before this loop, and focus errors raised inside the loop do not change it.
            if (!anyNotFound) {
                int min1 = -1, max1 = -1, min2 = -1, max2 = -1;
                MeasureGap(scan, c, k, m_iRoughStop[c][0], m_iRoughStart[c][1], min1, max1);
                MeasureGap(scan, c, k, m_iRoughStop[c][1], m_iRoughStart[c][2], min2, max2);
                m_iGapMin[c][k] = std::min(min1, min2);
                m_iGapMax[c][k] = std::max(max1, max2);
            }
        }
        MeasureColorSpread(scan, c);
        if (m_bAutoMotor)
            StepCameraMotor(scan);
    }

    if (m_bUseFloatingOap && cameras > 0) {
        // Stability of the floating OAP: three values unchanged for 3 s.
        const uint32_t now = scanner->GetMsClock();
        // This is a reference, so the count of failures in a row lives on from block to block.
        int& failures = StabilityFailureCounter();
        m_bEndsValid = m_eError[0][1] == 0 && m_eError[cameras - 1][1] == 0;
        if (m_bEndsValid && m_bPositionsValid && previous) {
            failures = 0;
            // Once stable, the values are no longer compared; from then on only a series of failed
            // blocks takes the state back.
            if (!m_bStable) {
                const double current[3] = {m_maFloatingOap.GetMean(), m_dCameraMiddle[0], m_dCameraMiddle[cameras - 1]};
                bool changed = false;
                for (int i = 0; i < 3; ++i)
                    changed = changed || std::fabs(current[i] - m_dStableRef[i]) > 1.0;
                // A move of more than 1.0 in one of the three values stores a new reference and
                // restarts the time. The unsigned difference survives a wrap of the clock: from
                // 0xFFFFFF00 to 0x100 is 0x200, or 512 ms.
                if (changed) {
                    std::copy(current, current + 3, m_dStableRef);
                    m_dwStableSince = now;
                } else if (((now - m_dwStableSince) & 0x7FFFFFFFu) > 3000) {
                    m_bStable = true;
                }
            }
        } else if (++failures > 3) {
            // Three failures in a row are tolerated and the fourth drops the state. Holding the
            // count at 4 keeps it from growing without end, and the reference of -1e9 makes the
            // next good block count as changed, which starts the 3 s afresh.
            failures = 4;
            m_dwStableSince = now;
            m_bStable = false;
            std::fill(m_dStableRef, m_dStableRef + 3, -1e9);
        }
    }
    if (m_bOapMeasuring)
        MeasureOap(scan, false);
    if (m_bLiveGainOffset)
        DoLiveGainOffset(scan);
}
