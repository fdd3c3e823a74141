// Calibration values of a mode: planes, linearity, colour matrices, patch
// references, delays, and the pixel lists derived from the local X scaling.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "data/mode_data.h"

namespace pipral {
namespace {
// Indexed by plane number, so the order must match the plane constants used with NeutralByte.
const char* const kPlaneNames[4] = {"Gain MSB", "Gain LSB", "Offset MSB", "Offset LSB"};
// The value a plane holds when no calibration was done. GainOffsetDefaults writes it and
// CheckPlane tests for it, so both must take it from here.
uint8_t NeutralByte(int plane) { return plane == eGainMSB ? 16 : 0; }
}  // namespace

// Resets the four planes of every colour of one camera to their neutral bytes. The result is
// always 0.
int CModeData::GainOffsetDefaults(int iCamNr)
{
    tCamData& cam = Cam(iCamNr);
    for (int colour = 0; colour < kNrColours; ++colour) {
        for (int plane = 0; plane < 4; ++plane) {
            auto& bytes = cam.Planes[plane][colour];
            // The smaller of buffer size and pixel count, so neither a short buffer nor a negative
            // count leads to writing outside the plane.
            size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(std::max(cam.NrRealPixels, 0)));
            std::fill_n(bytes.begin(), n, NeutralByte(plane));
            m_pLog->Line(2, "Basic Uncalibrated Scanner (", kPlaneNames[plane], "), iCamNr: ", iCamNr,
                         ", Color: ", colour);
        }
    }
    return 0;
}

// Hands out the camera's own buffer, not a copy: writing through it changes the calibration. The
// plane must be 0 to 3. The optional nrPixels receives the usable length, which can be less than
// the buffer size.
uint8_t* CModeData::GetPlane(int iCamNr, int colour, int plane, int* nrPixels)
{
    tCamData& cam = Cam(iCamNr);
    CheckColour(colour);
    auto& bytes = cam.Planes[plane][colour];
    if (nrPixels) *nrPixels = static_cast<int>(std::min<size_t>(bytes.size(), std::max(cam.NrRealPixels, 0)));
    return bytes.data();
}

// Returns true when the plane is uncalibrated, which is the reverse of what the name may suggest.
// A single byte that differs from the neutral value is enough for false.
bool CModeData::CheckPlane(int iCamNr, int colour, int plane, int* nrPixels)
{
    int n = 0;
    uint8_t* bytes = GetPlane(iCamNr, colour, plane, &n);
    if (nrPixels) *nrPixels = n;
    const uint8_t neutral = NeutralByte(plane);
    // With zero pixels all_of gives true, so an empty plane counts as uncalibrated.
    bool uncalibrated = std::all_of(bytes, bytes + n, [&](uint8_t b) { return b == neutral; });
    if (!uncalibrated) {
        m_pLog->Line(2, "Basic Calibrated Scanner (", kPlaneNames[plane], "), iCamNr: ", iCamNr, ", Color: ", colour);
        return false;
    }
    m_pLog->Line(2, "Basic Uncalibrated Scanner (", kPlaneNames[plane], "), iCamNr: ", iCamNr, ", Color: ", colour);
    std::fill_n(bytes, n, neutral);
    return true;
}

// Calibration values are stored twice, as calibration and as current values, so they take effect
// at once. Without the flag only the current values change and the calibrated ones remain
// available for CopyCalibrationLinearityToCurrent.
void CModeData::SetLinearity(int iCamNr, int colour, bool calibration, const tLinearity& lin)
{
    tCamData& cam = Cam(iCamNr);
    CheckColour(colour);
    auto store = [&](bool cal) {
        (cal ? cam.LinearityCalibration : cam.LinearityCurrent)[colour] = lin;
        if (!m_pLog->Above(2)) return;
        m_pLog->Line(2, "SetLinearity, iCamNr: ", iCamNr, ", Color: ", colour, ", bCalibrationValues: ", cal);
        auto point = [&](const std::string& name, const tLinearityPoint& p) {
            m_pLog->Line(2, "  m_pCamData[", iCamNr, "].Linearity", cal ? "Calibration" : "Current", "[", colour,
                         "].", name, ".In / Out = ", p.In, " (", p.In / 256, "), ", p.Out, " (", p.Out / 256, ")");
        };
        point("BP", lin.BP);
        for (int i = 0; i < 7; ++i) point("GP" + std::to_string(i), lin.GP[i]);
        point("WP", lin.WP);
    };
    if (calibration) store(true);
    store(false);
}

tLinearity CModeData::GetLinearity(int iCamNr, int colour, bool calibration) const
{
    const tCamData& cam = Cam(iCamNr);
    CheckColour(colour);
    return (calibration ? cam.LinearityCalibration : cam.LinearityCurrent)[colour];
}

// Resets only the chosen table in each camera; unlike SetLinearity, passing true here leaves the
// current values alone.
void CModeData::NeutralLinearitySet(bool calibration)
{
    for (tCamData& cam : m_pCamData) (calibration ? cam.LinearityCalibration : cam.LinearityCurrent).fill(NeutralLinearity());
}

// Drops changes made to the current values by going back to the calibrated ones. It goes through
// SetLinearity, so each colour is logged as well.
void CModeData::CopyCalibrationLinearityToCurrent()
{
    for (int c = 0; c < static_cast<int>(m_pCamData.size()); ++c)
        for (int colour = 0; colour < kNrColours; ++colour)
            SetLinearity(c, colour, false, m_pCamData[c].LinearityCalibration[colour]);
}

// Looks only at the seven GP points. BP and WP are ignored, so setting just those does not count
// as gray matching. One positive coordinate in any camera and colour is enough.
bool CModeData::HasGrayMatchingValues(bool calibration) const
{
    for (const tCamData& cam : m_pCamData)
        for (const tLinearity& lin : calibration ? cam.LinearityCalibration : cam.LinearityCurrent)
            for (const tLinearityPoint& p : lin.GP)
                if (p.In > 0 || p.Out > 0) return true;
    return false;
}

void CModeData::SetCSC(int colorSpace, int iCamNr, const tCSC& csc)
{
    if (colorSpace < 0 || colorSpace >= kNrColourSpaces) m_pLog->Error("invalid color space");
    tCamData& cam = Cam(iCamNr);
    const tCSC identity = IdentityCSC();
    m_CSCIdentity[colorSpace] = true;
    for (int i = 0; i < 9; ++i) {
        cam.CSC[colorSpace].m[i] = csc.m[i];
        if (csc.m[i] != identity.m[i]) m_CSCIdentity[colorSpace] = false;
    }
    if (iCamNr == 0 && m_pLog->Above(1)) {
        m_pLog->Line(1, "SetCSC, colorSpace: ", colorSpace, ", iCamNr: ", 0);
        for (int r = 0; r < 3; ++r) m_pLog->Line(1, "  ", csc.m[r * 3], " ", csc.m[r * 3 + 1], " ", csc.m[r * 3 + 2]);
    }
}

void CModeData::SetDummyPatchRef(int iCamNr, int area, int colour, int value)
{
    tCamData& cam = Cam(iCamNr);
    CheckArea(area);
    CheckColour(colour);
    cam.DummyPatchRef[area][colour] = value;
    if (m_pLog->Above(1)) {
        if (value >= 0)
            m_pLog->Line(1, "SetPatchRefValue: iCamNr: ", iCamNr, ", Area: ", ConvertToAreaString(area), ", c: ", colour,
                         ", val: ", value, " (", value / 256, ")");
        else
            m_pLog->Line(1, "SetPatchRefValue: iCamNr: ", iCamNr, ", Area: ", ConvertToAreaString(area), ", c: ", colour,
                         ", val: ", value);
        // Zero is reported here but has been stored all the same; IsPatchCalibrated will then
        // treat the patch as not calibrated.
        if (value == 0) m_pLog->Line(1, "--Invalid calibration value received: ", 0);
    }
}

int CModeData::GetDummyPatchRef(int iCamNr, int area, int colour) const
{
    const tCamData& cam = Cam(iCamNr);
    CheckArea(area);
    CheckColour(colour);
    return cam.DummyPatchRef[area][colour];
}

// First and last colour index in use, both inclusive. Gray is index 3 and the colour channels are
// 0 to 2, so loops over the range need <= at the end.
std::pair<int, int> CModeData::ColourRange() const
{
    switch (m_ModeSupport) {
    case eGrayOnly: return {3, 3};
    case eGrayAndColor: return {0, 3};
    case eColorOnly: return {0, 2};
    default: m_pLog->Error("Unhandled m_ModeSupport value");
    }
}

// Only the colours of the current mode support count: in a gray-only mode a missing value for
// colours 0 to 2 does no harm.
bool CModeData::AreaValuesAbove0(int iCamNr, int area) const
{
    auto [from, to] = ColourRange();
    const tCamData& cam = Cam(iCamNr);
    for (int c = from; c <= to; ++c)
        if (cam.DummyPatchRef[area][c] < 1) return false;
    return true;
}

bool CModeData::IsPatchCalibrated(int area) const
{
    switch (area) {
    // The image area has no patch reference to wait for.
    case eIM: return true;
    case eDB_R:
    case eDW_R:
    case eDW_L:
    case eCCD_BL:
        // These patches are needed from each camera, so one camera without values makes the whole
        // patch uncalibrated.
        for (int c = 0; c < static_cast<int>(m_pCamData.size()); ++c)
            if (!AreaValuesAbove0(c, area)) return false;
        return true;
    // The KP patches are judged by one outer camera each: the left one by camera 0, the right one
    // by the last camera.
    case eKP_L: return AreaValuesAbove0(0, area);
    case eKP_R: return AreaValuesAbove0(m_NrCam - 1, area);
    default: m_pLog->Error("Unhandled Patch item");
    }
}

// Gives the camera's delay relative to the camera with the smallest total, so results are not
// negative and at least one camera gets 0. Example: coarse plus fine of 10, 12 and 9 with live
// alignments 0.5 and -1.0 cumulate to 0, 0.5 and -0.5. The totals are 10, 12.5 and 8.5, and the
// results 1.5, 4 and 0.
double CModeData::GetResultingCamDelay(int iCamNr)
{
    CheckCam(iCamNr);
    const auto& set = m_StitchSets[m_CurrentStitchSet];
    double base = 100000.0;
    for (size_t i = 0; i < m_pCamData.size(); ++i) {
        tCamData& cam = m_pCamData[i];
        // Each camera builds on its left neighbour's sum, so the loop must run in ascending order.
        // The sums are stored for all cameras, which means this getter changes state; with live
        // values ignored they become 0.
        cam.CumulatedLiveAlignment =
            i == 0 ? 0.0
                   : m_pCamData[i - 1].CumulatedLiveAlignment + (m_bIgnoreLiveValues ? 0.0 : set[i - 1].LiveAlignment);
        double d = cam.CameraCoarseDelay + cam.CameraFineDelay + (m_bIgnoreLiveValues ? 0.0 : cam.CumulatedLiveAlignment);
        base = std::min(base, d);
    }
    const tCamData& cam = m_pCamData[iCamNr];
    return cam.CameraCoarseDelay + cam.CameraFineDelay + (m_bIgnoreLiveValues ? 0.0 : cam.CumulatedLiveAlignment) - base;
}

void CModeData::SetMissingGapPixels(int iCamNr, const tMissingGapPixels& gaps)
{
    tCamData& cam = Cam(iCamNr);
    // Counts outside the array are cut to its bounds, and slots beyond the count are filled with
    // -1 below so that no old gap remains.
    const int count = std::clamp(gaps.Count, 0, kMaxMissingGapPixels);
    m_pLog->Line(2, "CModeData::SetMissingGapPixels: ");
    m_pLog->Line(2, "  iCamNr: ", iCamNr, ", NrGapPixels: ", count);
    for (int i = 0; i < kMaxMissingGapPixels; ++i) {
        cam.MissingGapPixels.Range[i] = i < count ? gaps.Range[i] : tPixelRange{-1, -1};
        if (i < count) m_pLog->Line(2, ", (", gaps.Range[i].Start, ",", gaps.Range[i].Nr, ")");
    }
    cam.MissingGapPixels.Count = count;
    // A new set of gaps replaces the old one in the derived list.
    cam.GapPixelsToAdd.clear();
    RecalculateMissingAndAbundantPixels(iCamNr);
}

// Spreads factors of 1.0 evenly over the physical image area. The step is rounded down, so the
// last section also takes the remainder.
void CModeData::MakeNeutralFactors(int iCamNr)
{
    tCamData& cam = Cam(iCamNr);
    const int len = cam.LenPhysical[eIM], start = cam.IdxStartPhysical[eIM];
    // Without a known image area there is nothing to divide; the list stays as it was, possibly
    // empty.
    if (len < 1 || start < 0) return;
    cam.ListOfLocalFactors.clear();
    for (int i = 0; i < DEFAULT_NR_XSCALING_FACTORS_PER_CAMERA; ++i)
        cam.ListOfLocalFactors.push_back({i * (len / DEFAULT_NR_XSCALING_FACTORS_PER_CAMERA) + start, 0, 1.0});
}

// An empty list gets neutral factors whatever the flag says. A filled list is kept unless neutral
// is true.
void CModeData::InitLocalFactors(int iCamNr, bool neutral)
{
    tCamData& cam = Cam(iCamNr);
    if (cam.ListOfLocalFactors.empty()) {
        MakeNeutralFactors(iCamNr);
        return;
    }
    if (!neutral) return;
    m_pLog->Line(2, "CModeData::InitLocalFactors(", iCamNr, "): already initialized -  set them to neutral again");
    if (cam.ListOfLocalFactors.size() != DEFAULT_NR_XSCALING_FACTORS_PER_CAMERA) {
        m_pLog->Line(0, "m_pCamData[iCamNr].ListOfLocalFactors.size() != DEFAULT_NR_XSCALING_FACTORS_PER_CAMERA");
        m_pLog->Line(0, "m_pCamData[iCamNr].ListOfLocalFactors.size(): ", cam.ListOfLocalFactors.size());
    }
    // Only the factors are reset. The pixel indices stay, so the division into sections survives.
    for (tLocalFactor& f : cam.ListOfLocalFactors) {
        f.Filler = 0;
        f.Factor = 1.0;
    }
}

void CModeData::SetLocalXScalingFactors(int iCamNr, int n, const tLocalFactor* factors)
{
    tCamData& cam = Cam(iCamNr);
    if (n < 0 || (n > 0 && factors == nullptr)) m_pLog->Error("Invalid number of local X scaling factors");
    // Copies the entries. With n = 0 the list becomes empty, and the recalculation below fills it
    // with neutral factors where the image area is known.
    cam.ListOfLocalFactors.assign(factors, factors + n);
    if (m_pLog->Above(2)) {
        std::ostringstream os;
        os << "  ";
        for (int i = 0; i < n; ++i) os << factors[i].Factor << " (" << factors[i].PixelIndex << "), ";
        m_pLog->Line(2, "SetLocalXScalingFactors (iCamNr: ", iCamNr, ", mode: ", m_OpticalResolution,
                     "): factor (index)");
        m_pLog->WriteLine(os.str());
    }
    RecalculateMissingAndAbundantPixels(iCamNr);
}

// The caller has to ask for exactly the number of factors in the list. The output is filled before
// the count is checked: with n = 10 and 8 factors, 8 are copied, 2 are default entries, and then
// the error is raised.
void CModeData::GetLocalXScalingFactors(int iCamNr, int n, tLocalFactor* out)
{
    tCamData& cam = Cam(iCamNr);
    if (n < 0 || (n > 0 && out == nullptr)) m_pLog->Error("GetLocalXScalingFactors: not correct number of factors");
    std::fill_n(out, n, tLocalFactor{});
    InitLocalFactors(iCamNr, false);
    const int size = static_cast<int>(cam.ListOfLocalFactors.size());
    std::copy_n(cam.ListOfLocalFactors.begin(), std::min(n, size), out);
    if (size != n) {
        m_pLog->Line(2, "GetLocalXScalingFactors: NOT CORRECT NUMBER OF FACTORS: NrFactors = ", n, ", i = ", size);
        m_pLog->Error("GetLocalXScalingFactors: not correct number of factors");
    }
}

// Ascending order matters: each camera takes over the rounding remainder of the one before it.
void CModeData::RecalculateAllCameras()
{
    for (int c = 0; c < static_cast<int>(m_pCamData.size()); ++c) RecalculateMissingAndAbundantPixels(c);
}

void CModeData::AddSegment(int iCamNr, int a, int b, double f, double& leftover)
{
    tCamData& cam = m_pCamData[iCamNr];
    if (b <= 0) {
        m_pLog->Line(0, "  Distance <= 0");
        return;
    }
    const double extra = (f - 1.0) * b;
    const double diff = extra - leftover;
    int k = 0;
    if (std::fabs(diff) >= 0.5) {
        k = RoundHalfAway(diff);
        leftover = k - diff;
        // Spaces the pixels evenly and keeps them off the section start: for a = 100, b = 1000 and
        // k = 2 they land at 433 and 766. Removal uses the same spacing, with -k + 1 as divisor.
        if (k > 0)
            for (int j = 1; j <= k; ++j) cam.FactorPixelsToAdd.push_back({a + j * b / (k + 1), 1});
        else
            for (int j = 1; j <= -k; ++j) cam.PixelsToRemove.push_back({a + j * b / (1 - k), 1});
    } else {
        // Less than half a pixel is not corrected here but added to the debt of the next section.
        leftover = -diff;
    }
    m_pLog->Line(3, "  ExtraPixels : ", extra, ", NrPixelsToAdd : ", k);
}

// Merges gap pixels and factor pixels into one ascending list. Gap pixels mark fixed places and
// are never moved; a factor pixel closer than 10 positions to one is shifted away. Both inputs
// must already be sorted.
void CModeData::MergePixelsToAdd(tCamData& cam)
{
    const auto& G = cam.GapPixelsToAdd;
    // Copied because shifting changes the entries, while the camera's own factor list has to keep
    // its calculated positions.
    auto F = cam.FactorPixelsToAdd;
    auto& P = cam.PixelsToAdd;
    P.clear();
    if (G.empty()) {
        P = F;
    } else if (F.empty()) {
        P = G;
    } else {
        // Start of the pixel placed last, or -1 before the first one.
        int d = -1;
        size_t gi = 0, fi = 0;
        while (gi < G.size() && fi < F.size()) {
            const tPixelRange g = G[gi];
            tPixelRange& f = F[fi];
            if (std::abs(f.Start - g.Start) > 9) {
                if (f.Start < g.Start) {
                    P.push_back(f), d = f.Start, ++fi;
                } else {
                    P.push_back(g), d = g.Start, ++gi;
                }
            } else if (f.Start < g.Start) {
                // The factor pixel lies just before the gap and moves towards the previously
                // placed pixel. With d = 80, a factor pixel at 95, the gap at 100 and the next
                // factor pixel at 200, it goes to min(90, 140) = 90. The lower bound d + 1 keeps
                // the list ascending.
                const int n = fi + 1 < F.size() ? F[fi + 1].Start : g.Start;
                m_pLog->Line(3, "CloseTo: (*itFP).Start: ", f.Start);
                m_pLog->Line(3, "CloseTo: (*itMGP).Start: ", g.Start);
                f.Start = std::max(d + 1, std::min((d + g.Start) / 2, (d + n) / 2));
                P.push_back(f), d = f.Start, ++fi;
                // If the next factor pixel comes before the gap, the gap has to wait for another
                // round. After the last factor pixel n equals the gap's start, and the gap is
                // appended behind the loop.
                if (g.Start < n) P.push_back(g), d = g.Start, ++gi;
            } else {
                // The factor pixel lies on or just behind the gap and moves to the right, at most
                // 10 positions from the gap and no further than halfway to the next factor pixel.
                // For a gap at 100 and the next factor pixel at 200 it goes to min(110, 150) =
                // 110.
                const int n = fi + 1 < F.size() ? F[fi + 1].Start : g.Start + 10;
                f.Start = std::min(g.Start + 10, (g.Start + n) / 2);
                P.push_back(g);
                P.push_back(f);
                d = f.Start;
                ++gi, ++fi;
            }
        }
        P.insert(P.end(), G.begin() + static_cast<long>(gi), G.end());
        P.insert(P.end(), F.begin() + static_cast<long>(fi), F.end());
    }
    // The finished list must ascend strictly, so two entries at the same position are an error
    // too. The test also covers the cases where one list was taken over unmerged.
    for (size_t i = 1; i < P.size(); ++i) {
        if (P[i].Start <= P[i - 1].Start) {
            m_pLog->Line(0, "(*it).Start: ", P[i].Start);
            m_pLog->Line(0, "PrevValue  : ", P[i - 1].Start);
            // The lists that were merged, for the analysis (no camera known here).
            if (m_pLog->Above(0)) {
                LogPixelList(-1, "ListOfMissingGapPixels: ", G);
                LogPixelList(-1, "ListOfFactorPixels    : ", F);
                LogPixelList(-1, "CombinedList          : ", P);
            }
            m_pLog->Error("Error in list of to be added pixels");
        }
    }
}

// Writes without testing the log level, so callers check it first. A camera number of -1 stands
// for an unknown camera.
void CModeData::LogPixelList(int iCamNr, const char* name, const std::vector<tPixelRange>& list)
{
    std::ostringstream os;
    os << "  LIST (iCamNr: " << iCamNr << ", mode: " << m_OpticalResolution << ") : " << name;
    if (list.empty()) {
        os << " -- list empty";
    } else {
        os << " -- size: " << list.size() << ", idx(nr)-- ";
        for (const auto& r : list) os << r.Start << "(" << r.Nr << "),";
    }
    m_pLog->WriteLine(os.str());
}

// Rebuilds the pixel lists of one camera from its gaps and scaling factors. It must run after a
// change to either, as SetMissingGapPixels and SetLocalXScalingFactors do.
void CModeData::RecalculateMissingAndAbundantPixels(int iCamNr)
{
    tCamData& cam = Cam(iCamNr);
    m_pLog->Line(2, "RecalculateMissingAndAbundantPixels (Mode: ", m_OpticalResolution, " dpi, iCamNr: ", iCamNr,
                 ", m_bEHA_Applied: ", m_bEHA_Applied, "): ");
    cam.FactorPixelsToAdd.clear();
    cam.PixelsToAdd.clear();
    cam.PixelsToRemove.clear();
    // The gap list is refilled only when empty, so whoever changes the gaps has to clear it first.
    if (cam.GapPixelsToAdd.empty())
        for (int i = 0; i < cam.MissingGapPixels.Count; ++i) cam.GapPixelsToAdd.push_back(cam.MissingGapPixels.Range[i]);
    if (cam.ListOfLocalFactors.empty()) MakeNeutralFactors(iCamNr);
    // Without EHA the scaling factors are left out, and only the gap pixels reach the merged list.
    if (m_bEHA_Applied) {
        // The global factor counts in units of 1/100000: a value of 250 gives 1.0025.
        const double revu = 1.0 + GlobalREVUFactor() / 100000.0;
        m_pLog->Line(2, "  dREVU_Factor                             : ", revu);
        cam.ListOfFactorPixels.clear();
        for (const tLocalFactor& f : cam.ListOfLocalFactors)
            cam.ListOfFactorPixels.push_back({f.PixelIndex, 0, f.Factor * m_XScal * revu});
        double leftover = 0.0;
        // The remainder is used only if the camera directly to the left was the last one
        // calculated. Recalculating a single camera out of sequence starts from 0, so its result
        // can differ from that of a full pass.
        if (iCamNr > 0 && m_LeftoverCamera == iCamNr - 1) {
            leftover = m_Leftover;
            m_pLog->Line(2, "  Adding leftover ", leftover, " from camera ", iCamNr - 1);
        }
        const auto& fp = cam.ListOfFactorPixels;
        if (!fp.empty()) {
            for (size_t k = 1; k < fp.size(); ++k)
                AddSegment(iCamNr, fp[k - 1].PixelIndex, fp[k].PixelIndex - fp[k - 1].PixelIndex + 1, fp[k - 1].Factor,
                           leftover);
            // The last factor has no successor and applies up to the end of the physical image
            // area.
            AddSegment(iCamNr, fp.back().PixelIndex, cam.IdxEndPhysical[eIM] - fp.back().PixelIndex + 1,
                       fp.back().Factor, leftover);
        }
        // Kept together with the camera number, so that the next camera can tell whether this
        // remainder is meant for it.
        m_Leftover = leftover;
        m_LeftoverCamera = iCamNr;
    }
    MergePixelsToAdd(cam);
    if (m_pLog->Above(2)) {
        LogPixelList(iCamNr, "GapPixelsToAdd   ", cam.GapPixelsToAdd);
        LogPixelList(iCamNr, "FactorPixelsToAdd", cam.FactorPixelsToAdd);
        LogPixelList(iCamNr, "PixelsToAdd      ", cam.PixelsToAdd);
        LogPixelList(iCamNr, "PixelsToRemove   ", cam.PixelsToRemove);
    }
}

}  // namespace pipral
