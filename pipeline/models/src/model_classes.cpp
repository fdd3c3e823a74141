/*
 * Answers questions about scanner geometry and resolution by reading rows from the constant model
 * tables. A model's constructor hands its id to ApplyModel, and ModelIndex() later picks the row
 * that the CCD and CIS queries read. When the index is negative, or a table has no row for the
 * resolution, the layout queries fall back to the CConfMgr base method, while the gap and
 * area-to-fix queries return false with an empty list. The families further down add names and
 * resolution limits, and iMarn adds a mapping between two sets of resolutions.
 */
#include <algorithm>

#include "model_tables.h"
#include "models/conf_mgr_models.h"

namespace pipral {
namespace {

using namespace tables;

// Matches the resolution exactly, without rounding. An empty span or an unlisted dpi gives null,
// so the caller has to test the pointer. It points into the table behind the span and lives as
// long as that table.
template <typename Row>
const Row* FindRow(std::span<const Row> rows, int dpi) {
    auto it = std::find_if(rows.begin(), rows.end(), [dpi](const Row& r) { return r.dpi == dpi; });
    return it == rows.end() ? nullptr : &*it;
}

// Skips each null output, so a caller can ask for the count alone.
void WriteArea(int first, int last, int count, int* pFirst, int* pLast, int* pCount) {
    if (pFirst) *pFirst = first;
    if (pLast) *pLast = last;
    if (pCount) *pCount = count;
}

// The last pixel belongs to the range, hence the + 1: 2510 to 2551 gives a count of 42.
void WriteRange(int first, int last, int* pFirst, int* pLast, int* pCount) {
    WriteArea(first, last, last - first + 1, pFirst, pLast, pCount);
}

// Throws a string literal, so a handler has to catch const char*, not std::exception. The CIS side
// lets eUndefinedArea through because its rows hold a cell for it; the CCD side starts at eIM.
void CheckArea(eAreaType area, bool undefinedAllowed) {
    if (area < (undefinedAllowed ? eUndefinedArea : eIM) || area > eCCD_BL) throw "Unhandled area";
}

}  // namespace

// ---- CCD family ----

CConfMgr_CCD::CConfMgr_CCD() {
    SetFamilyName("Base Class CCD Conf Mgr");
    m_SpecialFlash = false;
}

// Serves segment 0 alone, since a CCD row fills just the first of its three slots. The even list
// is used for each camera because CCD rows leave the odd list empty. Any mode other than eGray
// gets the colour layout.
bool CConfMgr_CCD::GetSegment(int dpi, eScanMode mode, int camera, int segment, tSegment* out) {
    // This test has to come before the table access, because Layout() indexes an array directly
    // with the id.
    if (ModelIndex() < 0) return CConfMgr::GetSegment(dpi, mode, camera, segment, out);
    const tSegmentRow* row = FindRow(Layout(static_cast<eModelId>(ModelIndex())).segmentsEven, dpi);
    if (!row || segment != 0) return CConfMgr::GetSegment(dpi, mode, camera, segment, out);
    if (out) *out = mode == eGray ? row->gray[0] : row->color[0];
    return true;
}

bool CConfMgr_CCD::GetCameraLayout(int dpi, int camera, tCameraLayout* out) {
    if (ModelIndex() < 0) return CConfMgr::GetCameraLayout(dpi, camera, out);
    return SumSegments(dpi, camera, out);
}

// Returns true even when the camera does not see the area; the caller learns that from -1 in
// first, last and count.
bool CConfMgr_CCD::GetAreaLayout(int dpi, int camera, eAreaType area, int* first, int* last, int* count) {
    if (ModelIndex() < 0) return CConfMgr::GetAreaLayout(dpi, camera, area, first, last, count);
    CheckArea(area, false);
    const tCcdAreaRow& row = *Layout(static_cast<eModelId>(ModelIndex())).ccdAreas;
    // The row is stored for one resolution and serves its double as well. With base 600, 600 gives
    // factor 1, 1200 gives 2, and 300 gives 0 and goes to the base method.
    const int factor = dpi == row.baseDpi ? 1 : dpi == 2 * row.baseDpi ? 2 : 0;
    if (factor == 0) return CConfMgr::GetAreaLayout(dpi, camera, area, first, last, count);

    const int n = m_NrCam;
    const tRange* range = nullptr;
    switch (area) {
    case eIM:
        // Camera 0 is tested first, so a scanner with one camera uses the first-camera range
        // although that camera is also the last.
        if (camera == 0)
            range = &row.imFirst;
        else if (camera > 0 && camera == n - 1)
            range = &row.imLast;
        else if (camera > 0 && camera < n - 1)
            range = &row.imMiddle;
        break;
    case eKP_L:
        if (camera == 0) range = &row.kpLeft;
        break;
    case eKP_R:
        // With one camera this holds for camera 0 too, which then has both the left and the right
        // area.
        if (camera == n - 1) range = &row.kpRight;
        break;
    case eCCD_BL:
        range = &row.ccdBlack;
        break;
    default:
        break;
    }
    // Both ends are scaled, not the count: 202 to 5259 doubles to 404 to 10518, which is 10115
    // pixels rather than 2 * 5058.
    if (range)
        WriteRange(range->first * factor, range->last * factor, first, last, count);
    else
        WriteArea(-1, -1, -1, first, last, count);
    return true;
}

bool CConfMgr_CCD::GetPixelsPerSubSegment(int dpi, int segment, int subSegment, int* pixels) {
    if (ModelIndex() < 0) return CConfMgr::GetPixelsPerSubSegment(dpi, segment, subSegment, pixels);
    // False leaves *pixels as it was.
    return false;
}

// ---- CIS family ----

CConfMgr_CIS::CConfMgr_CIS() {
    SetFamilyName("Base Class CIS Conf Mgr");
    m_SpecialFlash = false;
}

bool CConfMgr_CIS::GetSegment(int dpi, eScanMode mode, int camera, int segment, tSegment* out) {
    if (ModelIndex() < 0) return CConfMgr::GetSegment(dpi, mode, camera, segment, out);
    const tLayoutRow& layout = Layout(static_cast<eModelId>(ModelIndex()));
    // Of the models in the tables, Pipral alone has a separate list for odd cameras; for the
    // others the even list serves all cameras.
    const bool odd = (camera & 1) != 0 && !layout.segmentsOdd.empty();
    const tSegmentRow* row = FindRow(odd ? layout.segmentsOdd : layout.segmentsEven, dpi);
    // The bound of 3 protects the fixed row arrays, whatever m_NrSegments says.
    if (!row || segment < 0 || segment >= 3 || segment >= m_NrSegments)
        return CConfMgr::GetSegment(dpi, mode, camera, segment, out);
    if (out) *out = mode == eGray ? row->gray[segment] : row->color[segment];
    return true;
}

bool CConfMgr_CIS::GetCameraLayout(int dpi, int camera, tCameraLayout* out) {
    if (ModelIndex() < 0) return CConfMgr::GetCameraLayout(dpi, camera, out);
    return SumSegments(dpi, camera, out);
}

// Sub-segments at the two outer ends of a camera are shorter than the rest, so the row holds three
// values. At 600 dpi kSubOlder gives 382 for the first, 418 for the last and 432 for those
// between.
bool CConfMgr_CIS::GetPixelsPerSubSegment(int dpi, int segment, int subSegment, int* pixels) {
    if (ModelIndex() < 0) return CConfMgr::GetPixelsPerSubSegment(dpi, segment, subSegment, pixels);
    const tSubSegmentRow* row = FindRow(Layout(static_cast<eModelId>(ModelIndex())).subSegments, dpi);
    if (!row) return CConfMgr::GetPixelsPerSubSegment(dpi, segment, subSegment, pixels);
    const int lastSegment = m_NrSegments - 1;
    const int lastSub = m_NrSubSegments - 1;
    // Strict rows throw an empty const char* for an index outside the camera; rows that are not
    // strict answer with the in-between value.
    if (row->strict && (segment < 0 || segment > lastSegment || subSegment < 0 || subSegment > lastSub)) throw "";
    int value = row->other;
    if (segment == 0 && subSegment == 0)
        value = row->firstSub;
    else if (segment == lastSegment && subSegment == lastSub)
        value = row->lastSub;
    if (pixels) *pixels = value;
    return true;
}

// Lists the places between sub-segments where pixels are missing. The list is cleared before any
// test, so it never keeps entries from an earlier call.
bool CConfMgr_CIS::GetMissingGapPixels(int dpi, std::vector<tPixelRange>* ranges) {
    if (ranges) ranges->clear();
    if (ModelIndex() < 0) return false;
    const tGapRow* row = FindRow(Layout(static_cast<eModelId>(ModelIndex())).gaps, dpi);
    if (!row) return false;
    // Twelve sub-segments in a row have 11 joints; the outer edges do not count.
    const int joints = m_NrSegments * m_NrSubSegments - 1;
    // The first joint lies where the shortened first sub-segment ends. For {600, 432, 40, 1, 1}
    // that is 392, then 824, and so on up to 4712. A step of 2, used at 300 dpi, takes every other
    // joint and gives 6 entries.
    if (ranges)
        for (int k = 0; k < joints; k += row->step) ranges->push_back({(row->length - row->gap) + k * row->length, row->pixels});
    return true;
}

bool CConfMgr_CIS::GetAreaToFix(int dpi, std::vector<tPixelRange>* ranges) {
    if (ranges) ranges->clear();
    if (ModelIndex() < 0) return false;
    const tLayoutRow& layout = Layout(static_cast<eModelId>(ModelIndex()));
    // The default of -1 marks a resolution without an entry, which is also the result for models
    // whose list is empty.
    const int start = Lookup(layout.areaToFixStart, dpi, -1);
    if (start < 0) return false;
    if (ranges) ranges->push_back({start, Lookup(layout.areaToFixNr, dpi, 0)});
    return true;
}

bool CConfMgr_CIS::GetAreaLayout(int dpi, int camera, eAreaType area, int* first, int* last, int* count) {
    if (ModelIndex() < 0) return CConfMgr::GetAreaLayout(dpi, camera, area, first, last, count);
    CheckArea(area, true);
    const tLayoutRow& layout = Layout(static_cast<eModelId>(ModelIndex()));
    const tCisAreaRow* row = FindRow(layout.cisAreas, dpi);
    if (!row) return CConfMgr::GetAreaLayout(dpi, camera, area, first, last, count);

    // The + 1 makes room for eUndefinedArea, which sits in cell 0 just before eIM.
    const tAreaCell& cell = row->cells[area + 1];
    switch (cell.kind) {
    case eCell::Range: {
        // Index 0 is the first camera, 2 the last and 1 those between. Camera 0 wins when it is
        // the only one.
        const int which = camera == 0 ? 0 : camera == m_NrCam - 1 ? 2 : 1;
        WriteRange(cell.first[which], cell.last[which], first, last, count);
        return true;
    }
    // Differs from None in the count alone, 0 instead of -1, so callers can tell the two apart.
    case eCell::NoneZero:
        WriteArea(-1, -1, 0, first, last, count);
        return true;
    case eCell::None:
        WriteArea(-1, -1, -1, first, last, count);
        return true;
    case eCell::Fails:
        throw "Unhandled area";
    case eCell::False:
        return CConfMgr::GetAreaLayout(dpi, camera, area, first, last, count);
    case eCell::Computed:
        break;
    }

    // Image and reference areas from the real pixels of camera 0.
    tCameraLayout cam{};
    // Camera 0 supplies the pixel count for whichever camera was asked about.
    GetCameraLayout(dpi, 0, &cam);
    const int r = cam.NrRealPixels;
    // Integer arithmetic, so the order matters: multiplying first gives 42 at 600 dpi. With r =
    // 5104, f is 5102 and a is 3924.
    const int w = 21 * dpi / 300;
    const int f = r - 2;
    const int a = f * 170 / 221;
    switch (area) {
    case eIM:
        // With those numbers camera 0 gets 43 to 3967, camera 1 gets 589 to 4513 and camera 2 gets
        // 1135 to 4806. The division by -221 truncates toward zero and yields -253.
        if (camera == 0)
            WriteRange(w + 1, a + w + 1, first, last, count);
        else if (camera == 1)
            WriteRange((f - a) / 2, a + (f - a) / 2, first, last, count);
        else if (camera == 2)
            WriteRange(f - a - w - 1, r + f * 11 / -221 - w - 3, first, last, count);
        else
            WriteArea(-1, -1, -1, first, last, count);
        break;
    case eDB_R:
        // This strip and the next lie side by side at the right end: 5062 to 5082 here, then 5083
        // to 5103. Using w / 2 twice keeps them equal when w is odd.
        WriteRange(r - 2 * (w / 2), r - w / 2 - 1, first, last, count);
        break;
    case eDW_R:
        WriteRange(r - w / 2, r - 1, first, last, count);
        break;
    default:  // DW L
        WriteRange(0, w - 1, first, last, count);
        break;
    }
    return true;
}

// ---- Family bases ----

CConfMgr_Merrow::CConfMgr_Merrow() { SetFamilyName("Base Class Merrow Conf Mgr"); }
CConfMgr_Nusset::CConfMgr_Nusset() { SetFamilyName("Base Class Nusset Conf Mgr"); }
CConfMgr_Tormid::CConfMgr_Tormid() { SetFamilyName("Base Class Tormid Conf Mgr"); }
CConfMgr_Vorbel::CConfMgr_Vorbel() { SetFamilyName("Base Class Vorbel Conf Mgr"); }
CConfMgr_SondelBase::CConfMgr_SondelBase() { SetFamilyName("SONDELBASE"); }
CConfMgr_Sondel::CConfMgr_Sondel() { SetFamilyName("SONDEL"); }
CConfMgr_Harrup::CConfMgr_Harrup() { SetFamilyName("Harrup"); }
CConfMgr_Bavlin::CConfMgr_Bavlin() { SetFamilyName("Base Class Bavlin Conf Mgr"); }
CConfMgr_Oskin::CConfMgr_Oskin() { SetFamilyName("OSKIN"); }

// Rounds up to 150, 300 or 600 and returns -1 above 600. It needs no model row, so it works on a
// bare family object.
int CConfMgr_Oskin::GetRestrictedDpiY(int dpi) { return LookupLimit(OskinRestrictedY(), dpi); }

// The families whose horizontal and vertical rule is one rule.
#define QLN_RESTRICTED_XY(Class)                                                            \
    int Class::GetRestrictedDpiX(int dpi) { return GetRestrictedDpiXY(dpi); }               \
    int Class::GetRestrictedDpiY(int dpi) { return GetRestrictedDpiXY(dpi); }               \
    int Class::GetRestrictedDpiXY(int dpi) {                                                \
        if (ModelIndex() < 0) return dpi;                                                   \
        return LookupLimit(Rules(static_cast<eModelId>(ModelIndex())).restrictedXY, dpi);   \
    }
// Each expansion defines three methods that share one rule. Without a model the dpi comes back
// unchanged; otherwise it moves to the value of the first limit that is not below it, so iMarn
// turns 300 into 285 and 400 into 570.
QLN_RESTRICTED_XY(CConfMgr_Sondel)
QLN_RESTRICTED_XY(CConfMgr_Harrup)
QLN_RESTRICTED_XY(CConfMgr_Drumel)
QLN_RESTRICTED_XY(CConfMgr_iMarn)
#undef QLN_RESTRICTED_XY

// ---- Models ----

CConfMgr_Pipral::CConfMgr_Pipral() { ApplyModel(eModelId::Pipral); }
// The id passed here has to be the class's own, since it decides which table rows the object
// answers from.
CConfMgr_Tormid24::CConfMgr_Tormid24() { ApplyModel(eModelId::Tormid24); }
CConfMgr_Tormid44::CConfMgr_Tormid44() { ApplyModel(eModelId::Tormid44); }
CConfMgr_Grendo24::CConfMgr_Grendo24() { ApplyModel(eModelId::Grendo24); }
CConfMgr_Grendo44::CConfMgr_Grendo44() { ApplyModel(eModelId::Grendo44); }
CConfMgr_Oskin24::CConfMgr_Oskin24() { ApplyModel(eModelId::Oskin24); }
CConfMgr_Cavrel::CConfMgr_Cavrel() { ApplyModel(eModelId::Cavrel); }
CConfMgr_Cavrel_SUL::CConfMgr_Cavrel_SUL() { ApplyModel(eModelId::Cavrel_SUL); }
CConfMgr_Dapplo::CConfMgr_Dapplo() { ApplyModel(eModelId::Dapplo); }
CConfMgr_Oskin36::CConfMgr_Oskin36() { ApplyModel(eModelId::Oskin36); }
CConfMgr_Cavrel_SUL2::CConfMgr_Cavrel_SUL2() { ApplyModel(eModelId::Cavrel_SUL2); }
CConfMgr_CIS_Testjig::CConfMgr_CIS_Testjig() { ApplyModel(eModelId::CIS_Testjig); }
CConfMgr_Cavrel_SUL3::CConfMgr_Cavrel_SUL3() { ApplyModel(eModelId::Cavrel_SUL3); }
CConfMgr_Wemble::CConfMgr_Wemble() { ApplyModel(eModelId::Wemble); }
CConfMgr_Cavrel_SUL21::CConfMgr_Cavrel_SUL21() { ApplyModel(eModelId::Cavrel_SUL21); }
CConfMgr_Cavrel_SUL31::CConfMgr_Cavrel_SUL31() { ApplyModel(eModelId::Cavrel_SUL31); }
CConfMgr_Vorbel24::CConfMgr_Vorbel24() { ApplyModel(eModelId::Vorbel24); }
CConfMgr_Vorbel36::CConfMgr_Vorbel36() { ApplyModel(eModelId::Vorbel36); }
CConfMgr_Vorbel44::CConfMgr_Vorbel44() { ApplyModel(eModelId::Vorbel44); }
CConfMgr_Drumel::CConfMgr_Drumel() { ApplyModel(eModelId::Drumel); }
CConfMgr_Sondel24::CConfMgr_Sondel24() { ApplyModel(eModelId::Sondel24); }
CConfMgr_Sondel36::CConfMgr_Sondel36() { ApplyModel(eModelId::Sondel36); }
CConfMgr_Sondel44::CConfMgr_Sondel44() { ApplyModel(eModelId::Sondel44); }
CConfMgr_Harrup24::CConfMgr_Harrup24() { ApplyModel(eModelId::Harrup24); }
CConfMgr_Harrup36::CConfMgr_Harrup36() { ApplyModel(eModelId::Harrup36); }
CConfMgr_Harrup44::CConfMgr_Harrup44() { ApplyModel(eModelId::Harrup44); }
CConfMgr_Bavlin24::CConfMgr_Bavlin24() { ApplyModel(eModelId::Bavlin24); }
CConfMgr_Bavlin36::CConfMgr_Bavlin36() { ApplyModel(eModelId::Bavlin36); }
CConfMgr_Bavlin44::CConfMgr_Bavlin44() { ApplyModel(eModelId::Bavlin44); }
CConfMgr_Merrow1::CConfMgr_Merrow1() { ApplyModel(eModelId::Merrow1); }
CConfMgr_MerrowV1::CConfMgr_MerrowV1() { ApplyModel(eModelId::MerrowV1); }
CConfMgr_Merrow36::CConfMgr_Merrow36() { ApplyModel(eModelId::Merrow36); }
CConfMgr_MerrowV36::CConfMgr_MerrowV36() { ApplyModel(eModelId::MerrowV36); }
CConfMgr_Merrow42::CConfMgr_Merrow42() { ApplyModel(eModelId::Merrow42); }
CConfMgr_MerrowV42::CConfMgr_MerrowV42() { ApplyModel(eModelId::MerrowV42); }
CConfMgr_Merrow42Daylight::CConfMgr_Merrow42Daylight() { ApplyModel(eModelId::Merrow42Daylight); }
CConfMgr_Merrow60::CConfMgr_Merrow60() { ApplyModel(eModelId::Merrow60); }
CConfMgr_MerrowV60::CConfMgr_MerrowV60() { ApplyModel(eModelId::MerrowV60); }
CConfMgr_Merrow60Daylight::CConfMgr_Merrow60Daylight() { ApplyModel(eModelId::Merrow60Daylight); }
CConfMgr_Zendra42::CConfMgr_Zendra42() { ApplyModel(eModelId::Zendra42); }
CConfMgr_Nusset42::CConfMgr_Nusset42() { ApplyModel(eModelId::Nusset42); }
CConfMgr_Ferrant60::CConfMgr_Ferrant60() { ApplyModel(eModelId::Ferrant60); }
CConfMgr_iMarn::CConfMgr_iMarn() { ApplyModel(eModelId::iMarn); }

// Delegating to the m_Oskin member keeps one limit list for both Oskin models.
int CConfMgr_Oskin24::GetRestrictedDpiY(int dpi) { return m_Oskin.GetRestrictedDpiY(dpi); }
int CConfMgr_Oskin36::GetRestrictedDpiY(int dpi) { return m_Oskin.GetRestrictedDpiY(dpi); }

// Accepts either name of a resolution, so calling it on its own result changes nothing; other
// values give -1.
int CConfMgr_iMarn::MatchDpiToPhysicalDpi(int dpi) {
    if (dpi == 285 || dpi == 300) return 285;
    if (dpi == 570 || dpi == 600) return 570;
    return -1;
}

int CConfMgr_iMarn::MatchDpiToMarketingDpi(int dpi) {
    if (dpi == 285 || dpi == 300) return 300;
    if (dpi == 570 || dpi == 600) return 600;
    return -1;
}

// Yields 4 when the requested dpi has to be replaced, as with 300, and 0 for 285 or 570, which
// stay as they are.
int CConfMgr_iMarn::ExtendScanHeight(int dpi) { return GetRestrictedDpiXY(dpi) == dpi ? 0 : 4; }

void CConfMgr_iMarn::SIM_InquiryPage(unsigned char* page, unsigned char length, unsigned char pageCode) {
    // The base fills the page first; in the other order it could overwrite the bytes set below.
    CConfMgr::SIM_InquiryPage(page, length, pageCode);
    if (!page || pageCode != 0xC1) return;
    // The two physical resolutions, 285 and 570.
    const unsigned char resolutions[] = {0x01, 0x1D, 0x02, 0x3A};
    // High byte first: 0x01 0x1D is 285. Each byte is checked against length, so a page of 139
    // bytes receives just the first pair.
    for (int i = 0; i < 4; ++i)
        if (137 + i < length) page[137 + i] = resolutions[i];
}

}  // namespace pipral
