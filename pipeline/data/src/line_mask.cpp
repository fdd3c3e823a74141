// Line mask: per-camera masks, areas and their indices among the wanted pixels.
#include "data/line_mask.h"

#include <algorithm>

#include "data/mode_data.h"

namespace pipral {

const char* ConvertSegmentPartToString(int part)
{
    switch (part) {
    case eRef: return "eRef";
    case eDummyStart: return "eDummyStart";
    case eDummyEnd: return "eDummyEnd";
    default: return "UNKNOWN";
    }
}

// Throws on an unknown value, unlike ConvertSegmentPartToString, which returns a fallback text.
const char* ConvertActionToString(int action)
{
    switch (action) {
    case eNotUsed: return "eNotUsed";
    case eRemove: return "eRemove";
    case eKeep: return "eKeep";
    default: throw CDataError("Unhandled tAction value");
    }
}

// A null log selects the shared default log. The second initializer already calls m_pLog, so
// m_pLog has to be declared before m_bLogMatlabData in the class.
CLineMask::CLineMask(CDataLog* log, bool logMatlabData)
    : m_pLog(log ? log : &DefaultDataLog()), m_bLogMatlabData(logMatlabData && m_pLog->Above(0))
{
}

CLineMask::~CLineMask() { DeleteAll(); }

void CLineMask::DeleteAll()
{
    m_pModeMask.clear();
    m_NrCam = 0;
    m_NrModes = 0;
    // With -1 here CurrentMode reports an error until a mode is applied again.
    m_CurrentMode = -1;
    m_ListOfIndices.clear();
}

// First step of the setup: it drops all earlier masks and the applied mode. SetNrCam, then
// ApplyModeByIndex or ApplyMode, must follow before any method that works on a camera.
void CLineMask::SetNrModes(int n)
{
    if (n < 0) m_pLog->Error("Invalid number of modes set");
    DeleteAll();
    // A count of -1 makes each camera number invalid and leaves the loops over cameras empty until
    // SetNrCam has run.
    m_NrCam = -1;
    m_NrModes = n;
    m_pModeMask.assign(static_cast<size_t>(n), tModeMask{});
}

// Gives each mode its own set of n fresh camera masks, so pixel counts, areas and segments entered
// earlier are lost in all modes. It needs no applied mode.
void CLineMask::SetNrCam(int n)
{
    if (m_pModeMask.empty()) m_pLog->Error("Modes not yet inited in line mask");
    if (n <= 0) m_pLog->Error("Impossible number of cameras");
    m_NrCam = n;
    for (tModeMask& m : m_pModeMask) {
        m.pCamMask.assign(static_cast<size_t>(n), tCamMask{});
        std::fill(std::begin(m.TotNrActivePixels), std::end(m.TotNrActivePixels), 0);
    }
}

// Most methods reach their data through here, so they read and write only the mode applied last.
tModeMask& CLineMask::CurrentMode()
{
    if (m_CurrentMode < 0 || m_CurrentMode >= m_NrModes) m_pLog->Error("No mode applied in line mask");
    return m_pModeMask[m_CurrentMode];
}

// Labels the applied mode, and ApplyMode searches for that label. During setup the mode therefore
// has to be picked with ApplyModeByIndex before its resolution can be set.
void CLineMask::SetOpticalResolution(int dpi) { CurrentMode().OpticalResolution = dpi; }

bool CLineMask::ApplyMode(int dpi)
{
    int found = -1;
    // The search does not stop at a hit, so the last of several equal resolutions wins: with 300,
    // 600 and 600 dpi, asking for 600 applies index 2.
    for (int i = 0; i < m_NrModes; ++i)
        if (m_pModeMask[i].OpticalResolution == dpi) found = i;
    if (found < 0) m_pLog->Error("Mode not found in CLineMask");
    m_CurrentMode = found;
    m_pLog->Line(2, "Applied mode in linemask: ", found, " (", dpi, " dpi)");
    return true;
}

bool CLineMask::ApplyModeByIndex(int index)
{
    if (index < 0 || index >= m_NrModes) m_pLog->Error("Incorrect mode index in linemask");
    m_CurrentMode = index;
    return true;
}

int CLineMask::CheckCameraNumber(int cam)
{
    if (cam < 0 || cam >= m_NrCam) {
        m_pLog->Line(1, "Camera number: ", cam);
        m_pLog->Error("invalid camera number");
    }
    return cam;
}

// Returns a reference into the applied mode's vector. It stays valid until SetNrModes, SetNrCam or
// DeleteAll rebuilds the masks.
tCamMask& CLineMask::Cam(int cam)
{
    tModeMask& m = CurrentMode();
    CheckCameraNumber(cam);
    if (cam >= static_cast<int>(m.pCamMask.size())) m_pLog->Error("invalid camera number");
    return m.pCamMask[cam];
}

void CLineMask::CheckArea(eAreaType area)
{
    if (area < 0 || area >= kNrAreaTypes) m_pLog->Error("Unhandled AreaType");
}

// Must run before SetArea, which checks the area against the mask size set here. New pixels start
// as 0, which means not selected; pixels that remain after a change of count keep their value.
void CLineMask::SetNrPixels(int cam, int n)
{
    tCamMask& c = Cam(cam);
    if (n < 0) m_pLog->Error("invalid pixel number");
    c.NrPxs = n;
    if (c.pMask.empty()) c.pMask.assign(static_cast<size_t>(n), 0);
    // A later count that differs keeps the mask in step with it.
    c.pMask.resize(static_cast<size_t>(n), 0);
}

int CLineMask::GetNrPixels(int cam) { return Cam(cam).NrPxs; }
int CLineMask::GetNrPixels(int cam, eAreaType area)
{
    CheckArea(area);
    return Cam(cam).Area[area].NrPxs;
}
int CLineMask::GetNrActivePixels(int cam) { return Cam(cam).NrActivePxs; }
int CLineMask::GetNrActivePixels(int cam, eAreaType area)
{
    CheckArea(area);
    return Cam(cam).Area[area].NrActivePxs;
}
int CLineMask::GetTotNrActivePixels(eAreaType area)
{
    CheckArea(area);
    return CurrentMode().TotNrActivePixels[area];
}

void CLineMask::SetNrTotalPixels(int cam, int n)
{
    m_pLog->Line(2, "CLineMask::SetNrTotalPixels: ", n);
    Cam(cam).NrTotalPxs = n;
}

int CLineMask::GetNrTotalPixels(int cam)
{
    int n = Cam(cam).NrTotalPxs;
    m_pLog->Line(0, "CLineMask::GetNrTotalPixels: ", n);
    return n;
}

void CLineMask::SetNrDummyStartPixels(int cam, int n) { Cam(cam).NrDummyStartPxs = n; }

// Stores the inclusive range first to last and selects its pixels: 10 to 19 gives 10 pixels. A
// negative first or a last below first gives an area of 0 pixels, and -1, -1 is the pair that
// CheckAreas takes as absent. The masked indices are provisional until IndexAreas computes them.
void CLineMask::SetArea(int cam, eAreaType area, int first, int last)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    // An area must lie inside the camera's mask; otherwise selecting it
    // would write past the mask.
    if (last >= first && first >= 0 && last >= static_cast<int>(c.pMask.size())) m_pLog->Error("invalid pixel number");
    tMaskArea& a = c.Area[area];
    a.IdxStart = a.IdxStartMasked = first;
    a.IdxEnd = a.IdxEndMasked = last;
    a.NrPxs = a.NrActivePxs = (last >= first && first >= 0) ? last - first + 1 : 0;
    UnmaskArea(cam, area);
}

void CLineMask::GetArea(int cam, eAreaType area, int* nrPxs, int* idxStart, int* idxEnd)
{
    CheckArea(area);
    const tMaskArea& a = Cam(cam).Area[area];
    if (nrPxs) *nrPxs = a.NrPxs;
    if (idxStart) *idxStart = a.IdxStart;
    if (idxEnd) *idxEnd = a.IdxEnd;
}

// The absolute indices count across all cameras and are only meaningful after IndexAreas; a later
// change to the mask leaves them as they were.
void CLineMask::GetAreaAbs(int cam, eAreaType area, int* nrActivePxs, int* idxStartMaskedAbs, int* idxEndMaskedAbs)
{
    CheckArea(area);
    const tMaskArea& a = Cam(cam).Area[area];
    if (nrActivePxs) *nrActivePxs = a.NrActivePxs;
    if (idxStartMaskedAbs) *idxStartMaskedAbs = a.IdxStartMaskedAbs;
    if (idxEndMaskedAbs) *idxEndMaskedAbs = a.IdxEndMaskedAbs;
}

// Turns a pixel number within an area into an index in the camera's mask: with IdxStart 100, pixel
// 5 becomes 105. Both the area length and the mask size are checked, because callers use the
// result as an index straight away.
int CLineMask::AreaPixel(tCamMask& c, eAreaType area, int n, bool)
{
    const tMaskArea& a = c.Area[area];
    const int abs = a.IdxStart + n;
    if (n < 0 || n >= a.NrPxs || abs < 0 || abs >= static_cast<int>(c.pMask.size())) {
        // The camera number is found by pointer distance, so c must be an element of the applied
        // mode's pCamMask.
        m_pLog->Line(0, "iCamNr: ", &c - CurrentMode().pCamMask.data(), ", Area: ", ConvertToAreaString(area),
                     ", PixelNr: ", n);
        m_pLog->Line(0, "  m_pModeMask[m_CurrentMode].pCamMask[iCamNr].Area[Area].NrPxs: ", a.NrPxs);
        m_pLog->Error("invalid pixel number");
    }
    return abs;
}

// Selects one pixel and raises the area, camera and mode counts together. Selecting a pixel twice
// is an error, because the counts would then exceed the number of ones in the mask. Mask is the
// exact reverse.
void CLineMask::Unmask(int cam, eAreaType area, int n)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    int abs = AreaPixel(c, area, n, true);
    if (c.pMask[abs] == 1) {
        m_pLog->Line(0, "iCamNr: ", cam, ", Area: ", ConvertToAreaString(area), ", PixelNr: ", n, ", AbsPixelNr: ", abs);
        m_pLog->Line(0, "  m_pModeMask[m_CurrentMode].pCamMask[iCamNr].Area[Area].NrPxs: ", c.Area[area].NrPxs);
        m_pLog->Error("pixel already unmasked");
    }
    c.pMask[abs] = 1;
    ++c.Area[area].NrActivePxs;
    ++c.NrActivePxs;
    ++CurrentMode().TotNrActivePixels[area];
}

void CLineMask::Mask(int cam, eAreaType area, int n)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    int abs = AreaPixel(c, area, n, true);
    // A second removal would lower the three counts without any change in the mask.
    if (c.pMask[abs] == 0) {
        m_pLog->Line(0, "iCamNr: ", cam, ", Area: ", ConvertToAreaString(area), ", PixelNr: ", n, ", AbsPixelNr: ", abs);
        m_pLog->Error("pixel already masked");
    }
    c.pMask[abs] = 0;
    --c.Area[area].NrActivePxs;
    --c.NrActivePxs;
    --CurrentMode().TotNrActivePixels[area];
}

int CLineMask::GetMaskValue(int cam, eAreaType area, int n)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    return c.pMask[AreaPixel(c, area, n, false)];
}

// Finds the first pixel whose mask value is 1, that is, a selected one. The result is an index in
// the camera's mask and not within the area: for an area starting at 100 with values 0, 0, 1 it is
// 102. If nothing is selected the result is -1.
int CLineMask::GetFirstMaskedPixel(int cam, eAreaType area)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    const tMaskArea& a = c.Area[area];
    for (int i = 0; i < a.NrPxs; ++i)
        if (c.pMask[a.IdxStart + i] == 1) return a.IdxStart + i;
    return -1;
}

// Searches from the end of the area for a value of 1 and returns a camera index or -1, as
// GetFirstMaskedPixel does.
int CLineMask::GetLastMaskedPixel(int cam, eAreaType area)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    const tMaskArea& a = c.Area[area];
    for (int i = a.NrPxs - 1; i >= 0; --i)
        if (c.pMask[a.IdxStart + i] == 1) return a.IdxStart + i;
    return -1;
}

// Selects the whole area whatever its pixels held before, so unlike Unmask it may be repeated. It
// sets only the area's own count; the camera and mode totals are rebuilt by IndexAreas when not
// all pixels are requested.
void CLineMask::UnmaskArea(int cam, eAreaType area)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    tMaskArea& a = c.Area[area];
    a.NrActivePxs = std::max(a.NrPxs, 0);
    // An absent area can have IdxStart -1, so the iterator may only be formed when the area has
    // pixels.
    if (a.NrPxs > 0) std::fill_n(c.pMask.begin() + a.IdxStart, a.NrPxs, 1);
}

void CLineMask::MaskArea(int cam, eAreaType area)
{
    tCamMask& c = Cam(cam);
    CheckArea(area);
    tMaskArea& a = c.Area[area];
    a.NrActivePxs = 0;
    if (a.NrPxs > 0) std::fill_n(c.pMask.begin() + a.IdxStart, a.NrPxs, 0);
}

// Pixels outside the areas keep their value; UnmaskAll is the call that selects them as well.
void CLineMask::UnmaskAllAreas(int cam)
{
    for (int a = 0; a < kNrAreaTypes; ++a) UnmaskArea(cam, static_cast<eAreaType>(a));
}

// Clears the full camera mask, including pixels that belong to no area, and sets the area counts
// to zero with it.
void CLineMask::MaskAllAreas(int cam)
{
    tCamMask& c = Cam(cam);
    c.NrActivePxs = 0;
    for (tMaskArea& a : c.Area) a.NrActivePxs = 0;
    std::fill(c.pMask.begin(), c.pMask.end(), 0);
}

// Sets the camera count to all pixels but leaves the area counts alone; IndexAreas derives those
// from the mask.
void CLineMask::UnmaskAll(int cam)
{
    tCamMask& c = Cam(cam);
    c.NrActivePxs = c.NrPxs;
    std::fill(c.pMask.begin(), c.pMask.end(), 1);
}

void CLineMask::MaskAll(int cam)
{
    tCamMask& c = Cam(cam);
    c.NrActivePxs = 0;
    std::fill(c.pMask.begin(), c.pMask.end(), 0);
}

// Takes an index in the camera's mask, not one within an area. Clearing a pixel that is already 0
// is allowed here, whereas Mask reports it as an error.
void CLineMask::MaskOnePixel(int cam, int pixel)
{
    tCamMask& c = Cam(cam);
    if (pixel < 0 || pixel >= static_cast<int>(c.pMask.size())) m_pLog->Error("invalid pixel number");
    // Only a selected pixel changes the count.
    if (c.pMask[pixel] == 1) --c.NrActivePxs;
    c.pMask[pixel] = 0;
}

// Works on the applied mode only; the masks of other modes stay as they are.
void CLineMask::ResetLineMask()
{
    for (int c = 0; c < m_NrCam; ++c) MaskAllAreas(c);
}

// The array parameter is really a pointer, so the caller must supply at least kNrAreaTypes
// entries.
void CLineMask::SetListOfAreas(int cam, const eAreaType list[kNrAreaTypes])
{
    std::copy_n(list, kNrAreaTypes, Cam(cam).ListOfAreas.begin());
}

void CLineMask::SetRandomStitchPixels(int cam, int left, int right)
{
    tCamMask& c = Cam(cam);
    c.PixelsLeftCamera = left;
    c.PixelsRightCamera = right;
    m_pLog->Line(2, "LineMask::SetRandomStitchPixels, camera number: ", cam);
    m_pLog->Line(2, "  m_pModeMask[m_CurrentMode].pCamMask[iCamNr].PixelsLeftCamera: ", left);
    m_pLog->Line(2, "  m_pModeMask[m_CurrentMode].pCamMask[iCamNr].PixelsRightCamera: ", right);
}

namespace {
// The side is used directly as an array index by the callers below, so any other value has to be
// stopped here.
int SideIdx(CDataLog& log, eSide side)
{
    if (side != eLeft && side != eRight) log.Error("invalid side");
    return side;
}
}  // namespace

int CLineMask::GetRandomStitchPixels(int cam, eSide side)
{
    tCamMask& c = Cam(cam);
    return SideIdx(*m_pLog, side) == eRight ? c.PixelsRightCamera : c.PixelsLeftCamera;
}
void CLineMask::SetZeroNrRandomPixels(int cam, eSide side) { Cam(cam).NrRandomPixels[SideIdx(*m_pLog, side)] = 0; }
void CLineMask::IncrNrRandomPixels(int cam, eSide side) { ++Cam(cam).NrRandomPixels[SideIdx(*m_pLog, side)]; }
int CLineMask::GetNrRandomPixels(int cam, eSide side) { return Cam(cam).NrRandomPixels[SideIdx(*m_pLog, side)]; }

void CLineMask::SetScanMode(eScanMode mode)
{
    if (mode != eGray && mode != eColor) m_pLog->Error("invalid scan mode");
    m_ScanMode = mode;
    m_pLog->Line(1, "CLineMask, m_ScanMode: ", mode == eColor ? "RGB" : "Gray");
}

void CLineMask::AllPixelsRequested(bool all)
{
    m_bAllPixelsRequested = all;
    m_pLog->Line(2, "m_bAllPixelsRequested: ", all);
}

void CLineMask::SetPipeLineOffset(eScanMode mode, int cam, int value)
{
    m_pLog->Line(1, "SetPipeLineOffset. Mode (0 = gray, 1 = color): ", static_cast<int>(mode), ", iCamNr: ", cam,
                 ", PipeLineOffset: ", value);
    tCamMask& c = Cam(cam);
    if (mode != eGray && mode != eColor) m_pLog->Error("invalid scan mode");
    c.PipeLineOffset[mode] = value;
}

void CLineMask::SetPixelShift(eScanMode mode, int cam, int value)
{
    m_pLog->Line(1, "SetPixelShift. Mode: ", static_cast<int>(mode), ", iCamNr: ", cam, ", PixelShift: ", value);
    tCamMask& c = Cam(cam);
    if (mode != eGray && mode != eColor) m_pLog->Error("invalid scan mode");
    c.PixelShift[mode] = value;
}

// Adds the offsets of all cameras for one scan mode: 4, 6 and 5 give 15. With no cameras set the
// sum is 0.
int CLineMask::GetSumOfPipeLineOffsets(eScanMode mode)
{
    if (mode != eGray && mode != eColor) m_pLog->Error("invalid scan mode");
    int sum = 0;
    for (int c = 0; c < m_NrCam; ++c) sum += Cam(c).PipeLineOffset[mode];
    m_pLog->Line(2, "GetSumOfPipeLineOffsets: ", sum);
    return sum;
}

// Must come before SetSegmentLayout, which accepts only segment numbers below n. Calling it again
// empties the layouts of both scan modes, even when the number stays the same.
void CLineMask::SetNrSegments(int cam, int n)
{
    tCamMask& c = Cam(cam);
    if (n < 0) m_pLog->Error("Invalid segment layout");
    c.NrSegments = n;
    for (auto& layout : c.SegmentLayout) layout.assign(static_cast<size_t>(n), tSegment{});
    m_pLog->Line(2, "m_pModeMask[m_CurrentMode].pCamMask[iCamNr].NrSegments: ", n);
}

void CLineMask::SetSegmentLayout(int cam, eScanMode mode, int segment, int SgTotalPixels, int Ref, int DummyStart,
                                 int ImagePixels, int DummyEnd)
{
    m_pLog->Line(1, "SetSegmentLayout, iCamNr : ", cam, ", iSgNr : ", segment, ", SgTotalPixels : ", SgTotalPixels,
                 ", Ref : ", Ref, ", DummyStart : ", DummyStart, ", ImagePixels : ", ImagePixels,
                 ", DummyEnd : ", DummyEnd);
    tCamMask& c = Cam(cam);
    if (mode != eGray && mode != eColor) m_pLog->Error("invalid scan mode");
    // Only the sign and the segment number are checked; SgTotalPixels is stored as given and is
    // not compared with the sum of the parts.
    if (segment < 0 || segment >= c.NrSegments || SgTotalPixels < 0 || Ref < 0 || DummyStart < 0 || ImagePixels < 0 ||
        DummyEnd < 0)
        m_pLog->Error("Invalid segment layout");
    c.SegmentLayout[mode][segment] = {SgTotalPixels, Ref, DummyStart, ImagePixels, DummyEnd};
}

void CLineMask::AddMissingPixelSet(int cam, tMissingPixelSet set)
{
    tCamMask& c = Cam(cam);
    // Net effect on the line length, computed here over whatever the caller had filled in: 3
    // pixels added with one neighbour removed and the other kept give 2. The set is passed by
    // value, so the caller's copy does not change.
    set.ChangeInPixels = set.NrPixelsToBeAdded - (set.Pixel1.Action == eRemove ? 1 : 0) -
                         (set.Pixel2.Action == eRemove ? 1 : 0);
    if (m_pLog->Above(3)) {
        m_pLog->Line(3, "AddMissingPixelSet, iCamNr: ", cam, ", OneSet.Pixel1.Index : ", set.Pixel1.Index,
                     ", OneSet.Pixel1.Action : ", ConvertActionToString(set.Pixel1.Action),
                     ", OneSet.Pixel2.Index : ", set.Pixel2.Index, ", OneSet.Pixel2.Action : ",
                     ConvertActionToString(set.Pixel2.Action));
        m_pLog->Line(3, "OneSet.NrMissingPixels : ", set.NrMissingPixels, ", OneSet.NrPixelsToBeAdded : ",
                     set.NrPixelsToBeAdded, ", OneSet.ChangeInPixels : ", set.ChangeInPixels);
        // The clamp keeps the loop within 256 entries, and a negative count prints none.
        for (int i = 0; i < std::clamp(set.NrMissingPixels, 0, 256); ++i)
            m_pLog->Line(3, "OneSet.IncludedInImage[", i, "] : ", set.IncludedInImage[i]);
    }
    c.MissingPixelSets.push_back(set);
}

void CLineMask::ClearMissingPixelSet(int cam) { Cam(cam).MissingPixelSets.clear(); }
void CLineMask::GetPixelsToAdd(int cam, std::vector<tMissingPixelSet>& list) { list = Cam(cam).MissingPixelSets; }

// Steps the cursor m_CurrentArea to the next area and returns its number, or -1 after the last
// one. That -1 also resets the cursor, so the next call starts a new walk. The cursor belongs to
// the whole object, so walks cannot be nested, and a loop body must not change IdxStart. With
// starts IM 100, DB R 20 and KP L 100 the order is DB R, IM, KP L.
int CLineMask::GetNextArea(int cam)
{
    tCamMask& c = Cam(cam);
    const int ref = m_CurrentArea < 0 ? 0 : c.Area[m_CurrentArea].IdxStart;
    // Areas are visited by (start, area number); the next one is the
    // smallest pair after the cursor's, so two areas with the same start are
    // each visited once and the walk always ends.
    int best = -1;
    for (int a = 0; a < kNrAreaTypes; ++a) {
        if (a == m_CurrentArea) continue;
        const int start = c.Area[a].IdxStart;
        const int dist = start - ref;
        // A negative distance is an area that lies before the cursor or, at the start of a walk,
        // one with start -1 that has no position.
        if (dist < 0 || dist >= 100000) continue;
        // At an equal start, a lower area number has already had its turn.
        if (m_CurrentArea >= 0 && dist == 0 && a < m_CurrentArea) continue;
        // The strict comparison lets the lowest area number win among equal starts.
        if (best < 0 || start < c.Area[best].IdxStart) best = a;
    }
    m_CurrentArea = best;
    return best;
}

// Checks that no area ends before it starts and that no two areas share a pixel. It logs the first
// problem and returns false instead of reporting an error, so the caller has to look at the
// result.
bool CLineMask::CheckAreas(int cam)
{
    tCamMask& c = Cam(cam);
    for (int a = 0; a < kNrAreaTypes; ++a) {
        const tMaskArea& x = c.Area[a];
        if (x.IdxStart >= 0 && x.IdxEnd >= 0 && x.IdxEnd < x.IdxStart) {
            m_pLog->Line(1, "CLineMask::CheckAreas: start >= end, for area: ", ConvertToAreaString(a));
            m_pLog->Line(1, "  start: ", x.IdxStart);
            m_pLog->Line(1, "  end: ", x.IdxEnd);
            return false;
        }
    }
    for (int a = 0; a < kNrAreaTypes; ++a) {
        for (int b = 0; b < kNrAreaTypes; ++b) {
            if (a == b) continue;
            const tMaskArea& x = c.Area[a];
            const tMaskArea& y = c.Area[b];
            // Absent areas cannot overlap anything, and their -1 would otherwise sort them in
            // front of all others.
            if ((x.IdxStart == -1 && x.IdxEnd == -1) || (y.IdxStart == -1 && y.IdxEnd == -1)) continue;
            const tMaskArea& first = x.IdxStart <= y.IdxStart ? x : y;
            const tMaskArea& second = x.IdxStart <= y.IdxStart ? y : x;
            // Ends are inclusive: 0 to 9 next to 10 to 19 passes, while 0 to 10 next to 10 to 19
            // fails.
            if (first.IdxEnd >= second.IdxStart) {
                const int fa = x.IdxStart <= y.IdxStart ? a : b;
                const int sa = x.IdxStart <= y.IdxStart ? b : a;
                m_pLog->Line(1, "CLineMask::CheckAreas: end(", ConvertToAreaString(fa), ") >= start(",
                             ConvertToAreaString(sa), ")");
                m_pLog->Line(1, "  start: ", first.IdxStart, "  end  : ", first.IdxEnd);
                m_pLog->Line(1, "  start: ", second.IdxStart, "  end  : ", second.IdxEnd);
                return false;
            }
        }
    }
    return true;
}

// To be called once the mask is complete, since it turns the mask into the indices that GetAreaAbs
// returns. LogAreas also verifies those indices, but only when logging is asked for and the level
// allows it.
void CLineMask::ReadyMasking(bool log, int n)
{
    IndexAreas(n);
    if (log && m_pLog->Above(1)) LogAreas();
}

// Computes where each area's selected pixels end up in the line of wanted pixels. When all pixels
// are requested the areas keep their gaps and only shift; otherwise they are packed one after
// another. The variable s carries the position where the current camera's pixels begin.
void CLineMask::IndexAreas(int n)
{
    m_NrFixAreaPixelsAfterWhitePatchLeft = n;
    tModeMask& mode = CurrentMode();
    int s = 0;
    if (m_bAllPixelsRequested) {
        for (int cam = 0; cam < m_NrCam; ++cam) {
            tCamMask& c = Cam(cam);
            const int shift = n > 0 ? n : 0;
            c.NrActivePxs = c.NrPxs - shift;
            for (int a = 0; a < kNrAreaTypes; ++a) {
                tMaskArea& x = c.Area[a];
                // Moves the area bounds themselves, so GetArea returns the shifted values
                // afterwards. With n 10, an area at 200 to 299 becomes 190 to 289; the white patch
                // on the left (eDW_L) stays in place.
                if (shift > 0 && x.NrPxs > 0 && a != eDW_L) x.IdxStart -= shift, x.IdxEnd -= shift;
            }
            for (tMaskArea& x : c.Area) {
                x.NrActivePxs = x.NrPxs;
                x.IdxStartMasked = x.IdxStart;
                x.IdxEndMasked = x.IdxEnd;
                x.IdxStartMaskedAbs = s + x.IdxStartMasked;
                x.IdxEndMaskedAbs = s + x.IdxEndMasked;
            }
            // A camera of 1000 pixels and a shift of 10 put the next camera's base at 990.
            s += c.NrPxs - shift;
        }
        return;
    }
    std::fill(std::begin(mode.TotNrActivePixels), std::end(mode.TotNrActivePixels), 0);
    for (int cam = 0; cam < m_NrCam; ++cam) {
        tCamMask& c = Cam(cam);
        c.NrActivePxs = 0;
        for (tMaskArea& x : c.Area) {
            x.NrActivePxs = 0;
            // Recounting from the mask makes up for the methods that change it without touching
            // all the counts.
            for (int i = 0; i < x.NrPxs; ++i)
                if (x.IdxStart + i >= 0 && x.IdxStart + i < static_cast<int>(c.pMask.size()) && c.pMask[x.IdxStart + i] == 1)
                    ++x.NrActivePxs;
            c.NrActivePxs += x.NrActivePxs;
        }
        int previousEnd = -1;
        RestartAreas();
        for (int a = GetNextArea(cam); a >= 0; a = GetNextArea(cam)) {
            tMaskArea& x = c.Area[a];
            if (x.NrActivePxs <= 0) {
                // An area with nothing selected takes no room: it gets zeros, and previousEnd
                // stays where it was.
                x.IdxStartMasked = x.IdxEndMasked = 0;
                continue;
            }
            // Packs the areas in order of their start. If DB R at 0 to 9 has 8 selected pixels and
            // IM at 20 to 119 has 100, they get 0 to 7 and 8 to 107, and the gap between them
            // disappears.
            x.IdxStartMasked = previousEnd + 1;
            x.IdxEndMasked = x.IdxStartMasked + x.NrActivePxs - 1;
            previousEnd = x.IdxEndMasked;
        }
        RestartAreas();
        for (int a = GetNextArea(cam); a >= 0; a = GetNextArea(cam)) {
            tMaskArea& x = c.Area[a];
            if (x.NrActivePxs <= 0) {
                x.IdxStartMaskedAbs = x.IdxEndMaskedAbs = 0;
            } else {
                x.IdxStartMaskedAbs = s + x.IdxStartMasked;
                x.IdxEndMaskedAbs = s + x.IdxEndMasked;
            }
        }
        // Only pixels inside areas are counted, so in the example of 8 and 100 pixels the next
        // camera starts at 108.
        s += c.NrActivePxs;
        for (int a = 0; a < kNrAreaTypes; ++a) mode.TotNrActivePixels[a] += c.Area[a].NrActivePxs;
    }
}

// Prints the indices and at the same time proves that the packed areas follow each other without
// gaps over all cameras. It needs IndexAreas to have run after the last change to the mask.
void CLineMask::LogAreas()
{
    int sum = 0;
    for (int cam = 0; cam < m_NrCam; ++cam) {
        tCamMask& c = Cam(cam);
        m_pLog->Line(-1, "=== iCamNr : ", cam, " ===");
        m_pLog->Line(-1, "  NrPxs : ", c.NrPxs, "  NrActivePxs : ", c.NrActivePxs, "  NrDummyStartPxs : ",
                     c.NrDummyStartPxs, "  NrTotalPxs : ", c.NrTotalPxs);
        // With all pixels requested the areas are not packed, so the running sum below would not
        // match their indices.
        if (m_bAllPixelsRequested) continue;
        RestartAreas();
        for (int a = GetNextArea(cam); a >= 0; a = GetNextArea(cam)) {
            const tMaskArea& x = c.Area[a];
            if (x.NrPxs <= 0) {
                m_pLog->Line(-1, "  area : ", ConvertToAreaString(a), " is not present");
                continue;
            }
            m_pLog->Line(-1, "  area : ", ConvertToAreaString(a), ", NrPxs : ", x.NrPxs, ", NrActivePxs : ",
                         x.NrActivePxs, ", IdxStart : ", x.IdxStart, ", IdxEnd : ", x.IdxEnd);
            m_pLog->Line(-1, "                           IdxStartMasked : ", x.IdxStartMasked, ", IdxEndMasked : ",
                         x.IdxEndMasked, ", IdxStartMaskedAbs : ", x.IdxStartMaskedAbs, ", IdxEndMaskedAbs : ",
                         x.IdxEndMaskedAbs);
            // A value of 0 is skipped because it stands both for the first packed area and for an
            // area with nothing selected.
            if (x.IdxStartMaskedAbs > 0) {
                // With sum 108 and 50 selected pixels the area must run from 108 to 157, since 108
                // + 50 equals 157 + 1.
                if (x.IdxStartMaskedAbs != sum || sum + x.NrActivePxs != x.IdxEndMaskedAbs + 1) {
                    m_pLog->Line(-1, "  Error in mask indexing");
                    m_pLog->Error("  Error in mask indexing");
                }
            }
            sum += std::max(x.NrActivePxs, 0);
        }
    }
}

// Counts the ones in the mask again and prints the result beside the stored count for comparison.
// The two can differ when selected pixels lie outside the areas. It writes a line for each pixel,
// hence the early return when the level is too low.
void CLineMask::LogLineMask()
{
    if (!m_pLog->Above(0)) return;
    for (int cam = 0; cam < m_NrCam; ++cam) {
        tCamMask& c = Cam(cam);
        int active = 0;
        for (size_t k = 0; k < c.pMask.size(); ++k) {
            m_pLog->Line(0, "iCamNr: ", cam, ", i: ", k, ", pixel: ", static_cast<int>(c.pMask[k]));
            active += c.pMask[k] == 1;
        }
        m_pLog->Line(0, "iCamNr: ", cam, ", ActivePixels:", active);
        m_pLog->Line(0, "iCamNr: ", cam, ", m_pModeMask[m_CurrentMode].pCamMask[iCamNr].NrActivePxs:", c.NrActivePxs);
    }
}

}  // namespace pipral
