// Mode record: cameras, areas, stitch sets and defaults.
#include "data/mode_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pipral {

// Fallback log shared by all objects that were created without one. As a local static it is built
// on first use, so it also works for objects constructed before main.
CDataLog& DefaultDataLog()
{
    static CDataLog log;
    return log;
}

// Halves go away from zero, independent of the current rounding mode: 2.5 gives 3 and -2.5 gives
// -3.
int RoundHalfAway(double value) { return static_cast<int>(std::lround(value)); }

// Apart from the two white point entries, all fields are zero.
tLinearity NeutralLinearity()
{
    tLinearity lin{};
    lin.WP = {kWhiteLevel, kWhiteLevel};
    return lin;
}

tCSC IdentityCSC()
{
    tCSC csc{};
    // Indices 0, 4 and 8 are the diagonal of the 3x3 matrix, whether it is read by rows or by
    // columns.
    csc.m[0] = csc.m[4] = csc.m[8] = 256;
    return csc;
}

const char* ConvertToAreaString(int area)
{
    // The order must follow the numbering of the area types, because the area number is the index.
    // Anything outside the range gets a fallback text, so it can also be used for logging bad
    // values.
    static const char* const kNames[kNrAreaTypes] = {"IM", "DB R", "DW R", "DW L", "KP L", "KP R", "CCD BL"};
    return area >= 0 && area < kNrAreaTypes ? kNames[area] : "Undefined";
}

// Marks positions as unknown with -1 and the area list as empty, so that UpdateArea skips each
// area until a layout call gives it a position.
tCamData::tCamData(int nr) : CameraNr(nr)
{
    AreaList.fill(eUndefinedArea);
    IdxOrgStartPhysical.fill(-1);
    IdxStartPhysical.fill(-1);
    IdxEndPhysical.fill(-1);
    IdxOrgStartLogical.fill(-1);
    IdxStartLogical.fill(-1);
    IdxEndLogical.fill(-1);
    for (auto& a : DummyPatchRef) a.fill(-1);
    PatchBlackAreaDistance.fill(-1);
    LinearityCalibration.fill(NeutralLinearity());
    LinearityCurrent.fill(NeutralLinearity());
    CSC.fill(IdentityCSC());
    for (auto& r : MissingGapPixels.Range) r = {-1, -1};
    MissingGapPixels.Count = 0;
}

CModeData::CModeData(CDataLog* log) : m_pLog(log ? log : &DefaultDataLog()) {}

// The caller passes the message, so the error names its own context while the range check stays in
// one place.
int CModeData::CheckCam(int iCamNr, const char* message) const
{
    if (iCamNr < 0 || iCamNr >= static_cast<int>(m_pCamData.size())) m_pLog->Error(message);
    return iCamNr;
}

void CModeData::CheckColour(int colour, int limit) const
{
    if (colour < 0 || colour >= limit) m_pLog->Error("invalid color");
}

void CModeData::CheckArea(int area) const
{
    if (area < 0 || area >= kNrAreaTypes) m_pLog->Error("invalid area type");
}

int CModeData::CheckSet(int set) const
{
    if (set < 0 || set >= static_cast<int>(m_StitchSets.size())) m_pLog->Error("invalid stitch set number");
    return set;
}

// n cameras have n - 1 boundaries, and boundary b lies between cameras b and b + 1. With a single
// camera there is no valid boundary at all.
int CModeData::CheckBoundary(int boundary) const
{
    if (boundary < 0 || boundary >= m_NrCam - 1) m_pLog->Error("iBoundaryNr >= m_NrCam - 1");
    return boundary;
}

tStitchBoundary& CModeData::Boundary(int set, int boundary)
{
    return m_StitchSets[CheckSet(set)][CheckBoundary(boundary)];
}

const tStitchBoundary& CModeData::Boundary(int set, int boundary) const
{
    return m_StitchSets[CheckSet(set)][CheckBoundary(boundary)];
}

// Starts the record over: all camera data and stitch values are discarded. Layouts and stitch
// values must therefore be entered after this call, while m_NrStitchSets must already have its
// value, since the sets are sized from it here.
void CModeData::SetNrCam(int n)
{
    if (n <= 0) m_pLog->Error("Impossible number of cameras");
    m_pLog->Line(1, "Setting Nr cameras (ModeData): ", n);
    m_pCamData.clear();
    m_StitchSets.clear();
    m_NrCam = n;
    for (int i = 0; i < n; ++i) m_pCamData.emplace_back(i);
    m_StitchSets.resize(m_NrStitchSets);
    for (auto& set : m_StitchSets) {
        set.assign(n - 1, tStitchBoundary{});
        for (int b = 0; b < n - 1; ++b) set[b].BoundaryNr = b;
    }
    // The sets are new, so an earlier selection no longer means anything; set 0 is the base set.
    m_CurrentStitchSet = 0;
}

// Stores the pixel counts of a camera after checking them against its segments, sizes the planes
// and then resets gain and offset, whose result code it returns. UpdateArea clamps the image area
// to NrRealPixels, so this has to run before the image area is laid out.
int CModeData::SetCameraLayout(int iCamNr, int dummyStart, int real, int dummyEnd, int total)
{
    m_pLog->Line(1, "SetCameraLayout, iCamNr : ", iCamNr, ", NrDummyStartPixels : ", dummyStart,
                 ", NrRealPixels : ", real, ", NrDummyEndPixels : ", dummyEnd, ", NrTotalPixels : ", total);
    tCamData& cam = Cam(iCamNr);
    if (dummyStart < 0 || real < 0 || dummyEnd < 0 || total < 0 || real > total)
        m_pLog->Error("Invalid camera layout");
    // If the camera has segments, the layouts of both scan modes must be complete by now, because
    // each is compared with the same real and total counts. A camera without segments skips the
    // comparison.
    if (cam.NrSegments > 0) {
        for (int mode = 0; mode < 2; ++mode) {
            // The sums are 64 bits wide so that large segment values cannot overflow them.
            int64_t sumReal = 0, sumTotal = 0;
            for (const tSegment& s : cam.SegmentLayout[mode]) {
                sumReal += s.ImagePixels;
                // Four segments with 2 reference, 6 start, 1000 image and 4 end pixels each must
                // match 4000 real and 4048 total pixels.
                sumTotal += int64_t{s.Ref} + s.DummyStart + s.ImagePixels + s.DummyEnd;
            }
            if (sumReal != real || sumTotal != total) {
                m_pLog->Line(0, "iScanMode                        : ", mode);
                m_pLog->Line(0, "CountNrRealPixels                : ", sumReal);
                m_pLog->Line(0, "m_pCamData[iCamNr].NrRealPixels  : ", real);
                m_pLog->Line(0, "CountNrTotalPixels               : ", sumTotal);
                m_pLog->Line(0, "m_pCamData[iCamNr].NrTotalPixels : ", total);
                m_pLog->Error("Segment layout does not match on real and/or total pixels");
            }
        }
    }
    cam.NrDummyStartPixels = dummyStart;
    cam.NrRealPixels = real;
    cam.NrDummyEndPixels = dummyEnd;
    cam.NrTotalPixels = total;
    // Old contents are dropped: each colour of each plane gets one zero for each physical pixel,
    // dummies included.
    for (auto& plane : cam.Planes)
        for (auto& colour : plane) colour.assign(static_cast<size_t>(total), 0);
    return GainOffsetDefaults(iCamNr);
}

// Empties the segments of both scan modes, so it belongs before SetSegmentLayout, and all segments
// must be entered again after it.
void CModeData::SetNrSegments(int iCamNr, int n)
{
    tCamData& cam = Cam(iCamNr);
    if (n < 0) m_pLog->Error("Invalid segment layout");
    cam.NrSegments = n;
    for (auto& layout : cam.SegmentLayout) layout.assign(static_cast<size_t>(n), tSegment{});
    m_pLog->Line(2, "m_pCamData[", iCamNr, "].NrSegments: ", n);
}

void CModeData::SetSegmentLayout(int iCamNr, int iScanMode, int iSgNr, int sgTotal, int ref, int dummyStart,
                                 int imagePixels, int dummyEnd)
{
    m_pLog->Line(1, "SetSegmentLayout, iCamNr : ", iCamNr, ", iSgNr : ", iSgNr, ", SgTotalPixels : ", sgTotal,
                 ", Ref : ", ref, ", DummyStart : ", dummyStart, ", ImagePixels : ", imagePixels,
                 ", DummyEnd : ", dummyEnd);
    tCamData& cam = Cam(CheckCam(iCamNr, "Invalid camera number"));
    if (sgTotal < 0 || ref < 0 || dummyStart < 0 || imagePixels < 0 || dummyEnd < 0 || iScanMode < 0 ||
        iScanMode > 1 || iSgNr < 0 || iSgNr >= cam.NrSegments)
        m_pLog->Error("Invalid segment layout");
    cam.SegmentLayout[iScanMode][iSgNr] = {sgTotal, ref, dummyStart, imagePixels, dummyEnd};
}

tSegment CModeData::GetSegmentLayout(int iCamNr, int iScanMode, int iSgNr) const
{
    const tCamData& cam = Cam(iCamNr);
    if (iScanMode < 0 || iScanMode > 1 || iSgNr < 0 || iSgNr >= cam.NrSegments)
        m_pLog->Error("Invalid segment layout");
    return cam.SegmentLayout[iScanMode][iSgNr];
}

// AreaList also records which areas have a position: UpdateArea ignores an area that is not
// listed. One already listed keeps its slot, so setting a layout twice makes no duplicate.
void CModeData::InsertIntoAreaList(tCamData& cam, int area, int s, int e)
{
    if (std::find(cam.AreaList.begin(), cam.AreaList.end(), area) != cam.AreaList.end()) return;
    int p = -1;
    for (int i = 0; i < kNrAreaTypes; ++i) {
        int listed = cam.AreaList[i];
        if (listed == eUndefinedArea) {
            if (p == -1) p = i;
            continue;
        }
        int start = cam.IdxOrgStartPhysical[listed];
        if (start > s) {
            if (e < start)
                p = i;
            else
                m_pLog->Error("Error in layout data");
        } else if (i == kNrAreaTypes - 1 && p == -1) {
            m_pLog->Error("Area must be inserted somewhere");
        }
    }
    // Runs from the end so that each entry is copied on before its own slot is overwritten.
    for (int i = kNrAreaTypes - 1; i > p; --i) cam.AreaList[i] = cam.AreaList[i - 1];
    cam.AreaList[p] = area;
}

// Records the original position of an area, from which UpdateArea derives the working position.
// Only the image area has logical values; for other areas strtLog and lenLog are ignored.
void CModeData::SetAreaLayout(int iCamNr, int area, int strtPhys, int lenPhys, int strtLog, int lenLog)
{
    tCamData& cam = Cam(iCamNr);
    CheckArea(area);
    if (strtLog != -1 && lenLog != -1)
        m_pLog->Line(1, "SetAreaLayout, iCamNr: ", iCamNr, ", AreaType : ", ConvertToAreaString(area),
                     ", StrtPhys (org) : ", strtPhys, ", LenPhys (org) : ", lenPhys, ", StrtLog (org) : ", strtLog,
                     ", LenLog (org) : ", lenLog);
    else
        m_pLog->Line(1, "SetAreaLayout, iCamNr: ", iCamNr, ", AreaType : ", ConvertToAreaString(area),
                     ", StrtPhys (org) : ", strtPhys, ", LenPhys (org) : ", lenPhys);
    // A start or length of -1 means the area does not exist on this camera. An earlier position,
    // if any, is left as it was.
    if (strtPhys == -1 || lenPhys == -1) {
        m_pLog->Line(0, "Area not added, because start/length equal -1");
        return;
    }
    // The end is inclusive: start 100 with length 50 ends at 149. The area must be listed and its
    // original values stored before UpdateArea runs, which needs both.
    InsertIntoAreaList(cam, area, strtPhys, strtPhys + lenPhys - 1);
    cam.IdxOrgStartPhysical[area] = strtPhys;
    cam.LenOrgPhysical[area] = lenPhys;
    if (area == eIM) {
        cam.IdxOrgStartLogical[area] = strtLog;
        cam.LenOrgLogical[area] = lenLog;
    }
    (void)UpdateArea(iCamNr, area);
}

// The left plate always belongs to camera 0 and the right one to the last camera; with a single
// camera both land on that one.
void CModeData::SetKPlatePosition(int side, int strtPhys, int lenPhys)
{
    if (side != eLeft && side != eRight) m_pLog->Error("invalid side");
    if (m_pCamData.empty()) m_pLog->Error("invalid camera number");
    int camNr = side == eLeft ? 0 : m_NrCam - 1;
    int area = side == eLeft ? eKP_L : eKP_R;
    m_pLog->Line(2, "SetKPlatePosition, iCamNr: ", camNr, ", AreaType : ", ConvertToAreaString(area),
                 ", StrtPhys (org) : ", strtPhys, ", LenPhys (org) : ", lenPhys);
    if (strtPhys == -1 || lenPhys == -1) {
        m_pLog->Line(0, "Area not added, because start/length equal -1");
        return;
    }
    tCamData& cam = Cam(camNr);
    InsertIntoAreaList(cam, area, strtPhys, strtPhys + lenPhys - 1);
    cam.IdxOrgStartPhysical[area] = strtPhys;
    cam.LenOrgPhysical[area] = lenPhys;
    (void)UpdateArea(camNr, area);
}

// Stores a physical position only, and treats -1 in the same way as SetAreaLayout does.
void CModeData::SetCCDBlackPosition(int iCamNr, int strtPhys, int lenPhys)
{
    tCamData& cam = Cam(iCamNr);
    m_pLog->Line(2, "SetCCDBlackPosition, iCamNr: ", iCamNr, ", AreaType : ", "CCD BL", ", StrtPhys (org) : ",
                 strtPhys, ", LenPhys (org) : ", lenPhys);
    if (strtPhys == -1 || lenPhys == -1) {
        m_pLog->Line(0, "Area not added, because start/length equal -1");
        return;
    }
    InsertIntoAreaList(cam, eCCD_BL, strtPhys, strtPhys + lenPhys - 1);
    cam.IdxOrgStartPhysical[eCCD_BL] = strtPhys;
    cam.LenOrgPhysical[eCCD_BL] = lenPhys;
    (void)UpdateArea(iCamNr, eCCD_BL);
}

// Derives the working position of an area from the original one, applies stitching to the image
// area and clamps the result. It returns 0, or a code when the physical range had to be clamped.
int CModeData::UpdateArea(int iCamNr, int area)
{
    tCamData& cam = Cam(iCamNr);
    CheckArea(area);
    // An area that never got a position has nothing to update; clamping it
    // would invent a position and report it as an error.
    if (std::find(cam.AreaList.begin(), cam.AreaList.end(), area) == cam.AreaList.end()) return 0;
    // Starting from the original values each time keeps stitch corrections from piling up, so
    // repeated calls give the same result.
    cam.IdxStartPhysical[area] = cam.IdxOrgStartPhysical[area];
    cam.LenPhysical[area] = cam.LenOrgPhysical[area];
    cam.IdxEndPhysical[area] = cam.IdxStartPhysical[area] + cam.LenPhysical[area] - 1;
    if (area == eIM) {
        cam.IdxStartLogical[area] = cam.IdxOrgStartLogical[area];
        cam.LenLogical[area] = cam.LenOrgLogical[area];
        cam.IdxEndLogical[area] = cam.IdxStartLogical[area] + cam.LenLogical[area] - 1;
    }
    // Stitching comes before the range check because it can push the area outside the real pixels.
    if (m_bDoUpdateAreasForStitchValues && area == eIM) ApplyStitchValues(iCamNr);
    int res = CheckValuesToBeWithinRealPixels(iCamNr, area);
    if (res != 0) return res;
    if (m_pLog->Above(2)) LogAreas(area);
    return 0;
}

// Divides the stitch value of a boundary over its two cameras: the left one gives up pixels at its
// end, the right one at its start. A negative value widens both areas instead. Start, end and
// length change together, so that the end remains start + length - 1.
void CModeData::ApplyStitchValues(int n)
{
    tCamData& cam = m_pCamData[n];
    const auto& set = m_StitchSets[m_CurrentStitchSet];
    if (n > 0) {
        // Integer division drops the fraction toward zero, and the camera on the other side takes
        // the larger half: a value of 5 gives 2 here and 3 there.
        int a = set[n - 1].StitchValue / 2;
        cam.IdxStartPhysical[eIM] += a;
        cam.IdxStartLogical[eIM] += a;
        cam.LenPhysical[eIM] -= a;
        cam.LenLogical[eIM] -= a;
        m_pLog->Line(2, "Applied stitch value at start (iCamNr: ", n, "): ", a);
    }
    if (n < m_NrCam - 1) {
        int s = set[n].StitchValue;
        // Rounds away from zero so that both halves add up to the full value: 5 gives 3 with 2 on
        // the other side, and -5 gives -3 with -2.
        int a = s > 0 ? (s + 1) / 2 : (s - 1) / 2;
        cam.IdxEndPhysical[eIM] -= a;
        cam.IdxEndLogical[eIM] -= a;
        cam.LenPhysical[eIM] -= a;
        cam.LenLogical[eIM] -= a;
        m_pLog->Line(2, "Applied stitch value (set ", m_CurrentStitchSet, ") at end (iCamNr: ", n, "):   ", -a);
    }
}

// Clamps the image area to 0 up to NrRealPixels - 1 and shortens its length to fit. Other areas
// are not limited, as they may lie outside the real pixels. Logical limits are corrected and
// logged too, but only a physical correction changes the result code.
int CModeData::CheckValuesToBeWithinRealPixels(int iCamNr, int area)
{
    if (area != eIM) return 0;
    tCamData& cam = Cam(iCamNr);
    const int n = cam.NrRealPixels;
    const char* name = ConvertToAreaString(area);
    int res = 0;
    if (cam.IdxStartPhysical[area] < 0) {
        m_pLog->Line(0, "Changing start physical (", name, ") from: ", cam.IdxStartPhysical[area], " to: ", 0);
        // The start is negative here, so adding it shortens the area: start -3 and length 100
        // become 0 and 97.
        cam.LenPhysical[area] += cam.IdxStartPhysical[area];
        cam.IdxStartPhysical[area] = 0;
        res = kResPhysStartBelow0;
    }
    if (cam.IdxEndPhysical[area] >= n) {
        m_pLog->Line(0, "Changing end physical (", name, ") from: ", cam.IdxEndPhysical[area], " to: ", n - 1);
        // With 1000 real pixels, an end of 1004 moves to 999 and the length drops by 5.
        cam.LenPhysical[area] -= cam.IdxEndPhysical[area] - (n - 1);
        cam.IdxEndPhysical[area] = n - 1;
        // If both ends were out of range, this code replaces the one for the start.
        res = kResPhysEndBeyondReal;
    }
    if (cam.IdxStartLogical[area] < 0) {
        m_pLog->Line(0, "Changing start logical (", name, ") from: ", cam.IdxStartLogical[area], " to: ", 0);
        cam.LenLogical[area] += cam.IdxStartLogical[area];
        cam.IdxStartLogical[area] = 0;
    }
    if (cam.IdxEndLogical[area] >= n) {
        m_pLog->Line(0, "Changing end logical (", name, ") from: ", cam.IdxEndLogical[area], " to: ", n - 1);
        cam.LenLogical[area] -= cam.IdxEndLogical[area] - (n - 1);
        cam.IdxEndLogical[area] = n - 1;
    }
    if (res != 0)
        m_pLog->Line(0, "Error : Problems to be expected with this pixel configuration (CheckValuesToBeWithinRealPixels)");
    return res;
}

void CModeData::LogAreas(int area) const
{
    for (const tCamData& cam : m_pCamData) {
        std::ostringstream os;
        os << "resolution: " << m_OpticalResolution << ", iCamNr: " << cam.CameraNr
           << ", IdxOrgStartPhysical: " << cam.IdxOrgStartPhysical[area];
        if (area == eIM) os << ", IdxOrgStartLogical: " << cam.IdxOrgStartLogical[area];
        os << ", IdxStartPhysical - IdxEndPhysical: " << cam.IdxStartPhysical[area] << " - "
           << cam.IdxEndPhysical[area];
        if (area == eIM)
            os << ", IdxStartLogical - IdxEndLogical: " << cam.IdxStartLogical[area] << " - "
               << cam.IdxEndLogical[area];
        m_pLog->WriteLine(os.str());
    }
}

// Set 0 is the base and the other sets store their value with the base included. Changing the base
// therefore moves the others by the same difference: from 10 to 14 adds 4 to each. The image areas
// do not move until UpdateArea runs again, for example through UseStitchSet.
void CModeData::SetCameraBoundaryStitchValue(int set, int b, int value)
{
    m_pLog->Line(1, "---SetCameraBoundaryStitchValue, m_OpticalResolution: ", m_OpticalResolution,
                 ", iStitchSetNr: ", set, ", iBoundaryNr: ", b, ", StitchValue: ", value);
    CheckBoundary(b);
    CheckSet(set);
    if (set == 0) {
        // The old value has to be read before it is overwritten, or the difference would be lost.
        int old = m_StitchSets[0][b].StitchValue;
        for (size_t s = 1; s < m_StitchSets.size(); ++s) m_StitchSets[s][b].StitchValue += value - old;
        m_StitchSets[0][b].StitchValue = value;
    } else {
        // With base 10, hidden value 2 and value 3 the stored sum is 15.
        m_StitchSets[set][b].StitchValue =
            m_StitchSets[1][b].HiddenStitchValue + m_StitchSets[0][b].StitchValue + value;
    }
}

int CModeData::GetCameraBoundaryStitchValue(int set, int b) const
{
    CheckBoundary(b);
    CheckSet(set);
    // Takes off the same terms that the setter added, so a stored 15 with base 10 and hidden value
    // 2 reads back as 3.
    int value = set == 0 ? m_StitchSets[0][b].StitchValue
                         : m_StitchSets[set][b].StitchValue - m_StitchSets[1][b].HiddenStitchValue -
                               m_StitchSets[0][b].StitchValue;
    m_pLog->Line(2, "---GetCameraBoundaryStitchValue, m_OpticalResolution: ", m_OpticalResolution,
                 ", iStitchSetNr: ", set, ", iBoundaryNr: ", b, ", StitchValue: ", value);
    return value;
}

void CModeData::SetCameraBoundaryHiddenStitchValue(int set, int b, int d)
{
    m_pLog->Line(1, "---SetCameraBoundaryHiddenStitchValue, m_OpticalResolution: ", m_OpticalResolution,
                 ", iStitchSetNr: ", set, ", iBoundaryNr: ", b, ", HiddenStitchValue: ", d);
    CheckBoundary(b);
    CheckSet(set);
    m_StitchSets[set][b].HiddenStitchValue = d;
    m_StitchSets[set][b].StitchValue += d;
}

// Selects the set that ApplyStitchValues reads and moves the image areas to match. The result code
// comes from that update.
int CModeData::UseStitchSet(int set)
{
    m_pLog->Line(0, "---CModeData::UseStitchSet--- : ", set);
    if (set < 0 || set >= m_NrStitchSets) m_pLog->Error("invalid stitch set number");
    m_CurrentStitchSet = set;
    return ActivateStitchValues();
}

// Updates the cameras on both sides of each boundary and stops at the first code that is not 0.
// Inner cameras are updated twice, which does no harm because UpdateArea starts from the original
// values. The shielding correction also runs with a single camera or when stitching is switched
// off.
int CModeData::ActivateStitchValues()
{
    if (m_NrCam > 1 && m_bDoUpdateAreasForStitchValues) {
        for (int i = 0; i < m_NrCam - 1; ++i) {
            int r = UpdateArea(i, eIM);
            if (r == 0) r = UpdateArea(i + 1, eIM);
            if (r != 0) return r;
        }
    }
    return CorrectForShielding(true);
}

// Resets one group of data chosen by dataType. Groups 0 and 1 can return a code from the work they
// trigger, while 2 and 3 always return 0.
int CModeData::SetDefaults(int dataType)
{
    switch (dataType) {
    case 0:
        for (int c = 0; c < static_cast<int>(m_pCamData.size()); ++c) {
            int r = GainOffsetDefaults(c);
            if (r != 0) return r;
        }
        // These two bytes hold the length of the light cycle data, so zeros mark it as empty.
        m_LightCycleData[0] = m_LightCycleData[1] = 0;
        return 0;
    case 1: {
        // This start and end make the loop below empty when the type matches neither case.
        int from = 0, to = -1;
        // The range counts on the patch areas from eDB_R to eDW_L having consecutive numbers.
        if (eLGOType == eLGO_Patches || eLGOType == eLGO_PatchPreLines) from = eDB_R, to = eDW_L;
        if (eLGOType == eLGO_KPlates) from = eKP_L, to = eCCD_BL;
        for (tCamData& cam : m_pCamData) {
            for (int a = from; a <= to; ++a) cam.DummyPatchRef[a].fill(-1);
            cam.CSC.fill(IdentityCSC());
            cam.CameraFineDelay = 0;
        }
        m_CSCIdentity[0] = m_CSCIdentity[1] = true;
        int res = 0;
        for (int b = 0; b < m_NrCam - 1 && res == 0; ++b) {
            m_pLog->Line(1, "SetDefaultStitch, iBoundaryNr: ", b);
            for (size_t s = 0; s < m_StitchSets.size(); ++s) {
                tStitchBoundary& rec = m_StitchSets[s][b];
                rec.LiveAlignment = 0.0;
                rec.LiveStitch = 0.0;
                rec.LiveStitchRounded = 0;
                // Hidden stitch values survive the reset: the base set goes to 0 and the other
                // sets fall back to their hidden value.
                rec.StitchValue = s == 0 ? 0 : rec.HiddenStitchValue;
            }
            if (m_bDoUpdateAreasForStitchValues) {
                // Camera b + 1 also depends on the next boundary, which still has its old value
                // here; the next round resets that one and updates the camera again.
                res = UpdateArea(b, eIM);
                if (res == 0) res = UpdateArea(b + 1, eIM);
            }
        }
        if (eLinearityType == eLinearity1) {
            NeutralLinearitySet(true);
            NeutralLinearitySet(false);
        }
        return res;
    }
    case 2:
        for (tCamData& cam : m_pCamData) {
            cam.ListOfLocalFactors.clear();
            cam.ListOfFactorPixels.clear();
        }
        return 0;
    case 3:
        if (eLGOType == eLGO_PatchPreLines) {
            for (tCamData& cam : m_pCamData)
                for (int a = eDB_R; a <= eDW_L; ++a) cam.PatchBlackAreaDistance[a] = -1;
            m_CenterOffsetCalibration_1200 = 0;
            m_pLog->Line(1, "CenterOffsetCalibration_1200: ", 0);
        }
        return 0;
    case 4:
        // Runs the four groups in order and stops at the first failure, leaving the later groups
        // as they were.
        for (int t = 0; t < 4; ++t) {
            int r = SetDefaults(t);
            if (r != 0) return r;
        }
        return 0;
    default:
        m_pLog->Error("Unhandled data type in CModeData::SetDefaults");
    }
}

// The block begins with its own length in two bytes, high byte first, and that length includes
// those two bytes: 1 and 4 mean 260 bytes in total. The caller must supply that many bytes.
int CModeData::SetLightCycleModeData(const uint8_t* data)
{
    if (data == nullptr) m_pLog->Error("Invalid light cycle mode data");
    int length = data[0] * 256 + data[1];
    // Returning before the copy keeps the stored data intact when the new block does not fit.
    if (length > kLightCycleDataCapacity) return kResLcmdSetCapacity;
    // A length of 0 or 1 cannot even cover the two length bytes, so it counts as empty.
    if (length >= 2)
        std::memcpy(m_LightCycleData.data(), data, static_cast<size_t>(length));
    else
        m_LightCycleData[0] = m_LightCycleData[1] = 0;
    return 0;
}

// The caller's buffer must have room for the stored length, which can be as large as
// kLightCycleDataCapacity. Empty data still writes two zero bytes, so the buffer needs at least
// those.
int CModeData::GetLightCycleModeData(uint8_t* out) const
{
    if (out == nullptr) m_pLog->Error("Invalid light cycle mode data");
    int length = LightCycleLength();
    if (length > kLightCycleDataCapacity) return kResLcmdGetCapacity;
    if (length < 2) {
        out[0] = out[1] = 0;
        return 0;
    }
    std::memcpy(out, m_LightCycleData.data(), static_cast<size_t>(length));
    return 0;
}

}  // namespace pipral
