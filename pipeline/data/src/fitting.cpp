// Fitting of the scan width to the outer cameras and keeping the image area
// off the calibration areas.
#include <algorithm>

#include "data/mode_data.h"

namespace pipral {

// Converts 1/1200 units to pixels at the optical resolution: 100 at 600 gives 50. The division is
// done in floating point because an integer 100 / 1200 would already be 0.
int CModeData::ToPixels(int value1200) const
{
    return RoundHalfAway(static_cast<double>(value1200) / 1200.0 * m_OpticalResolution);
}

// Cuts off fractions where ToPixels rounds: a width of 10201 at 600 gives 5100. The product is
// formed in 64 bits because it can exceed an int.
int CModeData::MaxWidthInPixels() const
{
    return static_cast<int>(int64_t{m_PhysicalScanWidth} * m_OpticalResolution / 1200);
}

// Sums the image areas of the cameras from their physical borders, not from LenPhysical. Both
// borders are inclusive, so 0 to 99 counts as 100. An area with a negative border, or an end not
// above its start, adds nothing and is logged.
int CModeData::GivenPixels() const
{
    int given = 0;
    for (const tCamData& cam : m_pCamData) {
        int s = cam.IdxStartPhysical[eIM], e = cam.IdxEndPhysical[eIM];
        if (s >= 0 && e >= 0 && e > s) {
            given += e - s + 1;
        } else {
            m_pLog->Line(0, "Warning: ");
            m_pLog->Line(0, "  m_pCamData[", cam.CameraNr, "].IdxStartPhysical[", "IM", "] = ", s);
            m_pLog->Line(0, "  m_pCamData[", cam.CameraNr, "].IdxEndPhysical[", "IM", "] = ", e);
        }
    }
    return given;
}

// Fits the width first, then checks the first and last camera against their real pixels, stopping
// at the first nonzero code. The camera data keeps its changes when a code is returned. Without
// cameras there is nothing to fit and the result is 0.
int CModeData::CorrectForShielding(bool shield)
{
    if (m_pCamData.empty()) return 0;
    const char* message = nullptr;
    int res = FitWidth(shield);
    if (res != 0) {
        message = "Error : Problems to be expected with this pixel configuration (CorrectForShielding)";
    } else if ((res = CheckValuesToBeWithinRealPixels(0, eIM)) != 0) {
        message = "Error : Problems to be expected with this pixel configuration (first camera outside real pixels)";
    } else if ((res = CheckValuesToBeWithinRealPixels(m_NrCam - 1, eIM)) != 0) {
        message = "Error : Problems to be expected with this pixel configuration (last camera outside real pixels)";
    }
    if (message) m_pLog->Line(0, message);
    if (m_pLog->Above(2)) {
        m_pLog->WriteLine("Corrected values after shielding (changes expected only in first and last camera):");
        LogAreas(eIM);
    }
    return res;
}

// Moves the left border of the first camera and the right border of the last one, then lets Honour
// trim and check them. With a single camera, first and last are the same element and both moves
// apply to it.
int CModeData::FitWidth(bool shield)
{
    tCamData& first = m_pCamData.front();
    tCamData& last = m_pCamData.back();
    const int n = m_NrCam;
    const int W = MaxWidthInPixels();
    int G = GivenPixels();
    m_pLog->Line(2, "m_OrgScanWidth                     : ", m_OrgScanWidth);
    m_pLog->Line(2, "m_AllowedScanWidth                 : ", m_AllowedScanWidth);
    m_pLog->Line(2, "m_PhysicalScanWidth                : ", m_PhysicalScanWidth);
    m_pLog->Line(2, "m_MinScanWidth                     : ", m_MinScanWidth);
    m_pLog->Line(2, "m_OpticalResolution                : ", m_OpticalResolution);
    m_pLog->Line(2, "LastPixel                          : ", W);
    m_pLog->Line(2, "TotalPixelsGiven                   : ", G);
    const int oldFirst = first.IdxStartPhysical[eIM];
    const int oldLast = last.IdxEndPhysical[eIM];
    // A positive value moves the left border to the right and so shortens the line; for hR a
    // positive value lengthens it at the right end.
    const int gL = ToPixels(m_OffsetAddition_1200[eLeft] + m_CenterOffsetCalibration_1200);
    const int hR = ToPixels(m_CenterOffsetCalibration_1200 + m_OffsetAddition_1200[eRight]);
    if (m_CenterLoad) {
        const int o = ToPixels(m_CenterOffset_1200);
        int left = o + gL;
        int right = -(o + hR);
        const int m = n / 2;
        if (n % 2 == 1) {
            // With an odd number of cameras the zero point lies in the middle camera, whose pixels
            // are split: 101 gives 50 to the left and 51 to the right.
            int L = m_pCamData[m].LenPhysical[eIM];
            left += L / 2;
            right += L / 2 + L % 2;
            for (int i = 0; i < m; ++i) left += m_pCamData[i].LenPhysical[eIM];
            for (int i = m + 1; i < n; ++i) right += m_pCamData[i].LenPhysical[eIM];
        } else {
            for (int i = 0; i < m; ++i) left += m_pCamData[i].LenPhysical[eIM];
            for (int i = m; i < n; ++i) right += m_pCamData[i].LenPhysical[eIM];
        }
        m_pLog->Line(2, "PixelsToTheLeftOfTheZeroIndicator  : ", left);
        m_pLog->Line(2, "PixelsToTheRightOfTheZeroIndicator : ", right);
        // Each side should hold half the maximum width. With W 1000 and left 480, dL is 20, so the
        // start moves down by 20 and the length grows by 20. A negative dL shortens the camera
        // instead.
        const int dL = W / 2 - left;
        first.IdxStartPhysical[eIM] -= dL;
        first.IdxStartLogical[eIM] -= dL;
        first.LenPhysical[eIM] += dL;
        first.LenLogical[eIM] += dL;
        const int dR = W / 2 - right;
        last.IdxEndPhysical[eIM] += dR;
        last.IdxEndLogical[eIM] += dR;
        last.LenPhysical[eIM] += dR;
        last.LenLogical[eIM] += dR;
    } else {
        // Without centre loading the borders are derived from the original ones. An original start
        // of 10 with gL 5 becomes 15; an original area of 100 pixels from 0 with hR 3 ends at 102.
        first.IdxStartPhysical[eIM] = first.IdxOrgStartPhysical[eIM] + gL;
        first.LenPhysical[eIM] -= gL;
        first.IdxStartLogical[eIM] = first.IdxOrgStartLogical[eIM] + gL;
        first.LenLogical[eIM] -= gL;
        last.IdxEndPhysical[eIM] = last.IdxOrgStartPhysical[eIM] + last.LenOrgPhysical[eIM] - 1 + hR;
        last.LenPhysical[eIM] += hR;
        last.IdxEndLogical[eIM] = last.IdxOrgStartLogical[eIM] + last.LenOrgLogical[eIM] - 1 + hR;
        last.LenLogical[eIM] += hR;
    }
    // The borders as requested, kept so that the effect of Honour on them can be worked out
    // afterwards.
    const int f = first.IdxStartPhysical[eIM];
    const int e = last.IdxEndPhysical[eIM];
    int res = Honour(shield, W);
    // On an error the effective offsets keep their previous values, while the borders moved above
    // stay moved.
    if (res != 0) return res;
    auto limit = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -600, 600)); };
    const int res0 = m_OpticalResolution > 0 ? m_OpticalResolution : 1;
    // The requested offset plus what Honour shifted, back in 1/1200 units. With gL 12 and a start
    // moved from -8 to 0, the effective offset is 20 pixels, or 40 at resolution 600. limit holds
    // the result within -600 to 600.
    m_EffectiveOffsetAddition_1200[eLeft] = limit(int64_t{gL - f + first.IdxStartPhysical[eIM]} * 1200 / res0);
    m_EffectiveOffsetAddition_1200[eRight] = limit(int64_t{hR - e + last.IdxEndPhysical[eIM]} * 1200 / res0);
    G = GivenPixels();
    m_pLog->Line(2, "   FirstPixel: ", oldFirst, " -> ", first.IdxStartPhysical[eIM]);
    m_pLog->Line(2, "   LastPixel : ", oldLast, " -> ", last.IdxEndPhysical[eIM]);
    m_pLog->Line(2, "   m_OffsetAddition_1200[eLeft]: ", m_OffsetAddition_1200[eLeft]);
    m_pLog->Line(2, "   m_EffectiveOffsetAddition_1200[eLeft]: ", m_EffectiveOffsetAddition_1200[eLeft]);
    m_pLog->Line(2, "   m_OffsetAddition_1200[eRight]: ", m_OffsetAddition_1200[eRight]);
    m_pLog->Line(2, "   m_EffectiveOffsetAddition_1200[eRight]: ", m_EffectiveOffsetAddition_1200[eRight]);
    m_pLog->Line(2, "   MaxWidthInPixels: ", W);
    m_pLog->Line(2, "   TotalPixelsGiven: ", G);
    return 0;
}

// The order matters: trim to the sensor, move off the other areas, limit the total width, then
// check for overlap. Each step works on the borders the one before has left.
int CModeData::Honour(bool shield, int W)
{
    tCamData& first = m_pCamData.front();
    tCamData& last = m_pCamData.back();
    const int lastNr = m_NrCam - 1;
    if (shield) {
        if (first.IdxStartPhysical[eIM] < 0) {
            int start = first.IdxStartPhysical[eIM];
            m_pLog->Line(0, "m_pCamData[0].IdxStartPhysical[eIM] : ", start);
            // start is negative, so adding it shortens the area: -8 turns a length of 100 into 92.
            first.LenPhysical[eIM] += start;
            first.IdxStartPhysical[eIM] = 0;
            m_pLog->Line(0, "  NotHonouredLeft : ", -start);
        }
        if (first.IdxStartLogical[eIM] < 0) {
            m_pLog->Line(0, "m_pCamData[0].IdxStartLogical[eIM] : ", first.IdxStartLogical[eIM]);
            first.LenLogical[eIM] += first.IdxStartLogical[eIM];
            first.IdxStartLogical[eIM] = 0;
        }
        const int N = last.NrRealPixels;
        if (last.IdxEndPhysical[eIM] >= N) {
            m_pLog->Line(0, "m_pCamData[", lastNr, "].IdxEndPhysical[eIM] : ", last.IdxEndPhysical[eIM]);
            // The last usable index is N - 1. With N 100 and an end of 105, 6 pixels are dropped
            // and the end becomes 99.
            int a = last.IdxEndPhysical[eIM] - N + 1;
            last.IdxEndPhysical[eIM] -= a;
            last.LenPhysical[eIM] -= a;
            m_pLog->Line(0, "  NotHonouredRight : ", a);
        }
        // Logical borders are trimmed on their own, as they may exceed the limit by a different
        // amount than the physical ones.
        if (last.IdxEndLogical[eIM] >= N) {
            m_pLog->Line(0, "m_pCamData[", lastNr, "].IdxEndLogical[eIM] : ", last.IdxEndLogical[eIM]);
            int a = last.IdxEndLogical[eIM] - (N - 1);
            last.IdxEndLogical[eIM] = N - 1;
            last.LenLogical[eIM] -= a;
        }
        for (int area = 1; area < kNrAreaTypes; ++area) {
            IMHitsArea(0, area);
            IMHitsArea(lastNr, area);
        }
    }
    const int G = GivenPixels();
    if (G > W) {
        m_pLog->Line(2, "We would be giving too many pixels (", G, "), change to MaxWidthInPixels: ", W);
        // d is negative, so the surplus comes off the right end of the last camera: 5010 pixels
        // with W 5000 give -10.
        const int d = W - G;
        last.IdxEndPhysical[eIM] += d;
        last.IdxEndLogical[eIM] += d;
        last.LenPhysical[eIM] += d;
        last.LenLogical[eIM] += d;
    } else if (G == W) {
        m_pLog->Line(2, "We give the exact number of pixels (", G, ")");
    } else {
        // Too few pixels do not fail the fit; the overlap checks below still decide the result.
        m_pLog->Line(0, "Warning: not enough pixels available. Ignore for now.");
        m_pLog->Line(0, "  MaxWidthInPixels: ", W);
        m_pLog->Line(0, "  TotalPixelsGiven: ", G);
    }
    // Checked after the last border move. When shield is off, IMHitsArea has not run, so an
    // overlap with another area shows up here as an error code.
    for (int area = 1; area < kNrAreaTypes; ++area) {
        int r = CrossCheckAreas(0, area);
        if (r != 0) return r;
    }
    for (int area = 1; area < kNrAreaTypes; ++area) {
        int r = CrossCheckAreas(lastNr, area);
        if (r != 0) return r;
    }
    return 0;
}

// Moves the image border off another area of the same camera. For an image of 15 to 500, an area
// of 0 to 20 moves the start to 21, and an area of 480 to 520 moves the end to 479. A start of -1
// means the area is absent.
void CModeData::IMHitsArea(int c, int a)
{
    tCamData& cam = m_pCamData[c];
    const int aStart = cam.IdxStartPhysical[a], aEnd = cam.IdxEndPhysical[a];
    if (aStart == -1) return;
    int& imStart = cam.IdxStartPhysical[eIM];
    int& imEnd = cam.IdxEndPhysical[eIM];
    if (imStart == -1) return;
    // The side is decided once, by the centres; only that side's border moves.
    const bool leftSide = (aStart + aEnd) / 2 < (imStart + imEnd) / 2;
    if (leftSide) {
        if (aEnd >= imStart) {
            m_pLog->Line(2, "eIM hits an area on the left side, changing eIM");
            imStart = aEnd + 1;
        }
    } else if (imEnd >= aStart) {
        m_pLog->Line(2, "eIM hits an area on the right side, changing eIM");
        imEnd = aStart - 1;
    }
    // imStart and imEnd refer to the stored borders, so this length already includes the move
    // above.
    cam.LenPhysical[eIM] = imEnd - imStart + 1;
    int& logStart = cam.IdxStartLogical[eIM];
    int& logEnd = cam.IdxEndLogical[eIM];
    if (logStart == -1) return;
    // The logical border uses the side chosen from the physical centres, so both sets of borders
    // give way in the same direction.
    if (leftSide) {
        if (logStart <= aEnd) logStart = aEnd + 1;
    } else if (logEnd >= aStart) {
        logEnd = aStart - 1;
    }
    cam.LenLogical[eIM] = logEnd - logStart + 1;
}

// Changes nothing and reports an overlap. For an image starting at 10 and ending at 500, an area
// from 480 gives case 1, and an area of 0 to 15 gives case 2. An absent image or area counts as no
// conflict.
int CModeData::CrossCheckAreas(int c, int a)
{
    tCamData& cam = m_pCamData[c];
    const int imS = cam.IdxStartPhysical[eIM], imE = cam.IdxEndPhysical[eIM];
    const int aS = cam.IdxStartPhysical[a], aE = cam.IdxEndPhysical[a];
    if (imS == -1 || aS == -1) return 0;
    auto dump = [&](const char* header) {
        m_pLog->Line(0, header);
        m_pLog->Line(0, "  m_pCamData[", c, "].IdxStartPhysical[", "IM", "]: ", imS);
        m_pLog->Line(0, "  m_pCamData[", c, "].IdxEndPhysical[", "IM", "]: ", imE);
        m_pLog->Line(0, "  m_pCamData[", c, "].IdxStartPhysical[", ConvertToAreaString(a), "]: ", aS);
        m_pLog->Line(0, "  m_pCamData[", c, "].IdxEndPhysical[", ConvertToAreaString(a), "]: ", aE);
        m_pLog->Line(0, header);
    };
    int res = 0;
    if (imS < aS && imE >= aS) {
        dump("----------- End pixel smaller than start pixel - case 1 -----------");
        res = kResCrossCheckCase1;
    }
    if (aS < imS && aE >= imS) {
        dump("----------- End pixel smaller than start pixel - case 2 -----------");
        return kResCrossCheckCase2;
    }
    return res;
}

}  // namespace pipral
