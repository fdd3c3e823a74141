// Line mask set-up: which camera pixels a scan selects (areas, stitch
// overlaps, random stitch pixels, decimation to the client's resolution,
// missing and removed pixels), the padding counts, and the corrections of
// the control-RAM buffer for padding and lost pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "manager_internal.h"
#include "pipeline/base/ini.h"
#include "pipeline/manager/sws_manager.h"
#include "pipeline/processing/sws.h"

using namespace manager_detail;
using tArea = pipral::eAreaType;
using pipral::IScannerData;

namespace {
// Distance a clipped range keeps from another area. The margin is added to the other area's end,
// so an area ending at pixel 100 lets the range start at 105 and leaves pixels 101 to 104 free.
constexpr int kAreaMargin = 5;
}

// Copies the pixel counts and segment layouts of the scanner data into the line mask, mode by
// mode. The data answers for the mode that is applied at that moment, so a mode has to be applied
// before its counts are read, and the index found at entry is put back at the end.
void CSWS_Manager::InitLineMask() {
    IScannerData* d = Data0();
    const int modes = d->GetNrModes();
    const int previous = d->GetAppliedModeIndex();
    // A line mask that already has cameras keeps its own modes and resolutions. In both cases the
    // loop below still fills in the pixel counts.
    if (m_pLineMask->GetNrCam() <= 0 && modes > 0) {
        // A line mask of our own gets the modes and cameras of the data.
        m_pLineMask->SetNrModes(modes);
        m_pLineMask->SetNrCam(d->GetNrCam());
        for (int i = 0; i < modes; ++i) {
            m_pLineMask->ApplyModeByIndex(i);
            m_pLineMask->SetOpticalResolution(d->GetModeByIndex(i));
        }
    }
    for (int i = 0; i < modes; ++i) {
        if (!ApplyModeByIndex(i))
            Raise(__LINE__, "Error in setting mode in CScannerData");
        for (int c = 0; c < d->GetNrCam(); ++c) {
            m_pLineMask->SetNrPixels(c, d->GetNrRealPixels(c));
            const int total = d->GetNrTotalPixels(c);
            m_pLineMask->SetNrTotalPixels(c, total);
            if (Above(2))
                m_pLog->WriteLine(Cat("CLineMask::SetNrTotalPixels: ", total));
            m_pLineMask->SetNrDummyStartPixels(c, d->GetNrDummyStartPixels(c));
            const int segments = d->GetNrSegments(c);
            if (segments > 0) {
                m_pLineMask->SetNrSegments(c, segments);
                for (int s = 0; s < segments; ++s)
                    for (int mode : {pipral::eGray, pipral::eColor}) {
                        // The values start at zero for each segment and scan mode, so nothing is
                        // carried over from the layout read before.
                        int t = 0, r = 0, ds = 0, im = 0, de = 0;
                        d->GetSegmentLayout(c, mode, s, &t, &r, &ds, &im, &de);
                        m_pLineMask->SetSegmentLayout(c, static_cast<pipral::eScanMode>(mode), s, t, r, ds, im, de);
                    }
            }
        }
    }
    // The filling walks every mode; the scanner goes on in the mode it had.
    if (previous >= 0 && previous < modes)
        ApplyModeByIndex(previous);
}

// Narrows the proposed pixel range of a camera so that it stays clear of the camera's other areas,
// and tells through inTheWay whether one of them touched it. The caller compares the range before
// and after to see which side moved. The loop starts at 1, so area type 0 is not checked against
// the proposal. Areas with a negative start or end are taken as not present.
void CSWS_Manager::ClipAgainstOtherAreas(int cam, int* start, int* end, bool* inTheWay) {
    IScannerData* d = Data0();
    for (int a = 1; a < pipral::kNrAreaTypes; ++a) {
        int s = -1, e = -1;
        d->GetPhysicalArea(cam, static_cast<tArea>(a), &s, &e);
        if (s < 0 || e < 0)
            continue;
        // There is no contact when both ends of the other area lie left of the proposal or both
        // lie right of it. The ends are tested separately, so this does not depend on their order.
        if ((s < *start && e < *start) || (*end < s && *end < e))
            continue;
        *inTheWay = true;
        // The other area begins at or before the proposal, so the start moves behind it. With a
        // proposal of 95 to 500 and another area of 40 to 97, the start becomes 102.
        if (*start >= s) {
            *start = e + kAreaMargin;
            if (Above(0)) {
                m_pLog->WriteLine(Cat("iCamNr: ", cam));
                m_pLog->WriteLine("IdxOtherAreaStart <= *pIdxProposedStart");
                m_pLog->WriteLine(Cat("  IdxOtherAreaStart : ", s));
                m_pLog->WriteLine(Cat("  IdxOtherAreaEnd   : ", e));
                m_pLog->WriteLine(Cat("  *pIdxProposedStart: ", *start));
            }
        }
        // The same for the right side. An area that covers the whole proposal passes both tests,
        // which moves the start behind the end and leads to the error below.
        if (e >= *end) {
            *end = s - kAreaMargin;
            if (Above(0)) {
                m_pLog->WriteLine(Cat("iCamNr: ", cam));
                m_pLog->WriteLine("IdxOtherAreaEnd >= *pIdxProposedEnd");
                m_pLog->WriteLine(Cat("  IdxOtherAreaStart : ", s));
                m_pLog->WriteLine(Cat("  IdxOtherAreaEnd   : ", e));
                m_pLog->WriteLine(Cat("  *pIdxProposedEnd  : ", *end));
            }
        }
        // A range of one pixel is refused too, as start and end are then equal. The test runs
        // after each touching area, so the error comes at the first area that leaves no room.
        if (*start >= *end) {
            if (Above(0)) {
                m_pLog->WriteLine(Cat("iCamNr: ", cam));
                m_pLog->WriteLine(Cat("  *pIdxProposedStart: ", *start));
                m_pLog->WriteLine(Cat("  *pIdxProposedEnd  : ", *end));
            }
            Raise(__LINE__, "*pIdxProposedEnd <= *pIdxProposedStart");
        }
    }
}

// Sets the areas of the line mask afresh from the physical layout. The other areas are copied
// directly, but the image range is first collected in m_SetupRecords, because its final ends
// depend on the overlap of the neighbouring cameras. Only after that are the image areas written
// and the layout checked. Both mask calculations call this before they select pixels.
void CSWS_Manager::ReinitLineMask() {
    if (Above(2))
        m_pLog->WriteLine("ReinitLineMask");
    IScannerData* d = Data0();
    const int cams = m_pLineMask->GetNrCam();
    const int out = m_ScanParameters.outputType;
    // The records start at -1, so a camera for which no image area is found fails the range check
    // below instead of being set up with a range of zero.
    m_SetupRecords.assign(static_cast<size_t>(std::max(cams, 0)), tSetupRecord{-1, -1, 0, 0});
    for (int i = 0; i < cams; ++i) {
        tSetupRecord& r = m_SetupRecords[static_cast<size_t>(i)];
        for (int a = 0; a < pipral::kNrAreaTypes; ++a) {
            int s = -1, e = -1;
            d->GetPhysicalArea(i, static_cast<tArea>(a), &s, &e);
            if (a != pipral::eIM) {
                m_pLineMask->SetArea(i, static_cast<tArea>(a), s, e);
                continue;
            }
            // This is the plain physical image area without overlap. It stays as it is for
            // stitched output without an overlap stage and for real or total pixels.
            r = {s, e, 0, 0};
            if (out == pipral::eStitched) {
                if (!OverlapStageActive())
                    continue;
                int left = 0, right = 0;
                d->GetStitchLimits(i, &left, &right);
                // The left overlap would begin before pixel 0, so it is cut to what is there. With
                // an image start of 20 and a limit of 32, the overlap becomes 20 and the range
                // starts at pixel 0.
                if (s - left < 0) {
                    if (Above(0)) {
                        m_pLog->WriteLine("Warning : Blurred stitching would give problems on this scanner:");
                        m_pLog->WriteLine(Cat("  iCamNr: ", i, ", IdxStart: ", s, ", StitchLimitLeft: ", left));
                    }
                    left = s;
                    if (Above(0))
                        m_pLog->WriteLine(Cat("  but we fix: ", i, ", IdxStart: ", s, ", StitchLimitLeft: ", left));
                }
                // The proposal is the image area widened by the overlap on both sides. It is this
                // wider range that may run into patches or other areas, even when the image area
                // itself is clear of them.
                int ps = s - left, pe = e + right;
                bool inTheWay = false;
                ClipAgainstOtherAreas(i, &ps, &pe, &inTheWay);
                if (inTheWay) {
                    if (ps != s - left) {
                        // The overlap count must follow the clipped start, as IdxStart plus Left
                        // has to stay the true image start. With s = 40 and left = 32 the proposal
                        // starts at 8; another area ending at 9 moves it to 14, and left becomes
                        // 26.
                        left = s - ps;
                        if (Above(0))
                            m_pLog->WriteLine(Cat("  but we fix again (left side): ", i, ", IdxStart: ", s,
                                                  ", StitchLimitLeft: ", left));
                    }
                    if (pe != e + right) {
                        // The right count is derived in the same way, from the distance between
                        // the clipped end and the image end.
                        right = pe - e;
                        if (Above(0))
                            m_pLog->WriteLine(Cat("  but we fix again (right side): ", i, ", IdxEnd: ", e,
                                                  ", StitchLimitRight: ", right));
                    }
                }
                r = {s - left, e + right, left, right};
            } else if (out == pipral::eUnstitched) {
                int ls = -1, le = -1;
                d->GetLogicalArea(i, pipral::eIM, &ls, &le);
                // Without a logical area the physical image area is used, so the range then has no
                // extra pixels.
                if (ls < 0 || le < 0) {
                    ls = s;
                    le = e;
                }
                int ps = ls, pe = le;
                bool inTheWay = false;
                // For unstitched output the range may not shrink. The clipping is used as a test
                // here: a changed start or end is an error, and the record gets the logical area
                // unclipped.
                ClipAgainstOtherAreas(i, &ps, &pe, &inTheWay);
                if (ps != ls || pe != le)
                    Raise(__LINE__, "Simply not enough pixels to add logical areas to the image areas");
                r = {ls, le, 0, 0};
            } else if (out == pipral::eRealPixels || out == pipral::eTotalPixels) {
                if (OverlapStageActive())
                    Raise(__LINE__, "Error in requested output type (real/total pixels && overlap in scan)");
            } else {
                Raise(__LINE__, "Error in requested output type (unknown output type)");
            }
        }
        // The check is done before the neighbours are made equal. That step only moves ends
        // inward, so a range that passes here still fits afterwards.
        if (r.IdxStart < 0 || r.IdxEnd > d->GetNrTotalPixels(i) - 1 || r.IdxEnd >= m_pLineMask->GetNrPixels(i)) {
            if (Above(0)) {
                m_pLog->WriteLine(Cat("iCamNr    : ", i));
                if (r.IdxStart < 0)
                    m_pLog->WriteLine("  area    : IM");
                m_pLog->WriteLine(Cat("  IdxStart: ", r.IdxStart));
                m_pLog->WriteLine(Cat("  IdxEnd  : ", r.IdxEnd));
            }
            Raise(__LINE__, "Error in mask layout data");
        }
    }
    // Random stitch pixels are made equal between neighbours.
    for (int i = 1; i < cams; ++i) {
        tSetupRecord& prev = m_SetupRecords[static_cast<size_t>(i - 1)];
        tSetupRecord& cur = m_SetupRecords[static_cast<size_t>(i)];
        // The two sides of a joint must have the same number of overlap pixels, so the larger side
        // gives up its surplus and its range shrinks by as much. With 30 pixels on the right of
        // the previous camera and 26 on the left of this one, the previous camera goes to 26 and
        // its IdxEnd drops by 4. The image part inside the overlap does not move.
        const int p = prev.Right, c = cur.Left;
        if (p < c) {
            cur.Left = p;
            cur.IdxStart += c - p;
        } else if (p > c) {
            prev.Right = c;
            prev.IdxEnd -= p - c;
        }
    }
    for (int i = 0; i < cams; ++i) {
        const tSetupRecord& r = m_SetupRecords[static_cast<size_t>(i)];
        // From here the image area of the line mask includes the overlap pixels. PixelSelection
        // takes them off again with the left and right counts of the camera.
        m_pLineMask->SetArea(i, pipral::eIM, r.IdxStart, r.IdxEnd);
        m_pLineMask->SetRandomStitchPixels(i, r.Left, r.Right);
    }
    for (int i = 0; i < cams; ++i) {
        tArea list[pipral::kNrAreaTypes];
        d->GetListOfAreas(i, list);
        m_pLineMask->SetListOfAreas(i, list);
        // The check comes last because the areas and their list must both be in place by then.
        if (!m_pLineMask->CheckAreas(i)) {
            if (Above(1))
                m_pLog->WriteLine(Cat("CameraNr: ", i));
            Raise(__LINE__, "Error in camera layout data");
        }
    }
}

// Selects the full line of each camera without decimation, then takes out the ranges that the
// configuration names for this optical resolution. The pixel and byte counts of the scan
// parameters follow from what is left. No overlap pixels are used here, and ReinitLineMask reports
// an error when real or total pixels are combined with an overlap stage.
void CSWS_Manager::CalcLineMaskAllRealPixels() {
    // The old padding is cleared before the steps that can fail. CountPaddingPixels sets the
    // counts again near the end, once the number of active pixels is known.
    m_PaddingLeft = m_PaddingRight = 0;
    if (Above(1))
        m_pLog->WriteLine("Calculating line mask for 'all real pixels' data:");
    ReinitLineMask();
    m_pLineMask->AllPixelsRequested(true);
    const int cams = m_pLineMask->GetNrCam();
    for (int c = 0; c < cams; ++c) {
        auto& cm = m_pLineMask->Cam(c);
        // The mask is filled directly here, so the number of active pixels has to be set beside
        // it. The loop below lowers both together.
        cm.NrActivePxs = cm.NrPxs;
        std::fill(cm.pMask.begin(), cm.pMask.end(), 1);
        cm.NrRandomPixels[0] = cm.NrRandomPixels[1] = 0;
    }
    std::vector<pipral::tPixelRange> ranges;
    const bool fix = m_pConfMgr && m_pConfMgr->GetAreaToFix(Data0()->GetOpticalResolution(), &ranges) && !ranges.empty();
    int taken = 0;
    if (fix) {
        for (const auto& range : ranges) {
            taken += range.Nr;
            for (int c = 0; c < cams; ++c) {
                auto& cm = m_pLineMask->Cam(c);
                // Positions outside the camera are passed over. A pixel that is already cleared is
                // not counted again, so overlapping ranges do not lower NrActivePxs twice.
                for (int p = range.Start; p < range.Start + range.Nr; ++p)
                    if (p >= 0 && p < static_cast<int>(cm.pMask.size()) && cm.pMask[static_cast<size_t>(p)]) {
                        cm.pMask[static_cast<size_t>(p)] = 0;
                        --cm.NrActivePxs;
                    }
                m_pLineMask->ClearMissingPixelSet(c);
                pipral::tMissingPixelSet set{};
                // The two pixels are named by their place in the line after the range is taken
                // out. With Start = 100 and Nr = 4, pixels 100 to 103 are gone; index 99 is the
                // last pixel before the gap and index 100 is camera pixel 104, the first one after
                // it. Both are real pixels of the image and are kept.
                set.Pixel1 = {range.Start - 1, pipral::eKeep};
                set.Pixel2 = {range.Start, pipral::eKeep};
                set.NrMissingPixels = range.Nr;
                // The flags are set for at most 256 pixels, and a negative length sets none.
                for (int k = 0; k < std::clamp(range.Nr, 0, 256); ++k) set.IncludedInImage[k] = true;
                m_pLineMask->AddMissingPixelSet(c, set);
            }
        }
    }
    // Integer division cuts towards zero, so without ranges to fix the value is -1 for one camera
    // and 0 for two or more. With ranges it is the number of pixels they hold together.
    const int indexValue = fix ? taken : (cams > 0 ? -1 / cams : -1);
    m_pLineMask->IndexAreas(indexValue);
    if (m_ScanParameters.GetNrCam() == 0)
        throw CPipralError("m_pPixelsPerCamera != NULL");
    int sum = 0;
    for (int c = 0; c < cams && c < m_ScanParameters.GetNrCam(); ++c) {
        // When non-image pixels are shown, the total number of pixels counts instead of the active
        // ones. The left padding alignment is then taken off the first camera, with a negative
        // alignment counted as zero.
        int n = m_bShowNonImagePixels ? m_pLineMask->GetNrTotalPixels(c) : m_pLineMask->Cam(c).NrActivePxs;
        if (m_bShowNonImagePixels && c == 0 && m_pVAD)
            n -= std::max(m_pVAD->GetPaddingAlignment(0, 0), 0);
        m_ScanParameters.SetPixelsPerCamera(c, n);
        sum += n;
    }
    m_ScanParameters.actualPixelsPerLine = sum;
    // The size of a line follows from the pixel sum: 1000 pixels with 3 colours and a factor of 2
    // give 6000 bytes.
    m_ScanParameters.bytesPerLine = m_ScanParameters.factor8Bit * m_ScanParameters.colorsPerPixel * sum;
    CountPaddingPixels();
    m_pLineMask->IndexAreas(indexValue);
    if (Above(1))
        m_pLineMask->LogAreas();
}

// Selects only the pixels the client's window needs. Everything is masked first, then the patches
// are added, then the image pixels. The padding and the report come last because they count the
// active pixels of the finished mask.
void CSWS_Manager::CalcLineMaskStitchedUnstitched() {
    const bool stitched = m_ScanParameters.outputType == pipral::eStitched;
    if (Above(1))
        m_pLog->WriteLine(stitched ? "Calculating line mask for stitched data:"
                                   : "Calculating line mask for unstitched data:");
    ReinitLineMask();
    m_pLineMask->AllPixelsRequested(false);
    const int cams = m_pLineMask->GetNrCam();
    for (int c = 0; c < cams; ++c) {
        m_pLineMask->MaskAllAreas(c);
        auto& cm = m_pLineMask->Cam(c);
        cm.NrRandomPixels[0] = cm.NrRandomPixels[1] = 0;
    }
    // The patch areas are needed only when one of these corrections is activated. Otherwise they
    // stay masked and take no room in the line.
    if (m_ActivatedList[eLGO] || m_ActivatedList[eLGO2] || m_ActivatedList[eBCO])
        SelectPatchPixels();
    else if (Above(2))
        m_pLog->WriteLine(
            "No LineGainOffset active (as positions/intensities of black/white patches or kplates are unknown");
    const int optical = Data0()->GetOpticalResolution();
    // Width and offset come from the client's window: computed in double and
    // kept inside what a line can hold.
    auto toPixels = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    // The width is divided by 1200, so it is given in 1/1200 inch, and it becomes pixels at the
    // client's resolution: 10200 at 300 dpi gives 2550. PixelSelection compares it with the number
    // of output pixels.
    int widthPix = toPixels(static_cast<double>(m_ScanParameters.width) * m_ScanParameters.dpi_x / 1200.0);
    // The offset uses the optical resolution instead, because it is compared with positions of
    // camera pixels before decimation. An offset of 1200 at 600 dpi optical is 600 pixels.
    const int offsetPix = toPixels(static_cast<double>(m_ScanParameters.offset_x) * optical / 1200.0);
    if (m_ScanParameters.outputType == pipral::eUnstitched) {
        const double factor = m_pConfMgr ? m_pConfMgr->GetUnstitchedFactor() : 0.0;
        // Two extra strips are counted for each joint between cameras, with the factor as a width
        // in inches. Three cameras, a factor of 0.1 and 300 dpi give 2 * 2 * 0.1 * 300 = 120
        // pixels. Adding 0.5 rounds to the nearest pixel.
        const int add = static_cast<int>(2 * (cams - 1) * factor * m_ScanParameters.dpi_x + 0.5);
        widthPix += add;
        if (Above(2))
            m_pLog->WriteLine(Cat("Adding pixels to width because of un-stitched scan request: ", add,
                                  ", new width: ", widthPix));
    }
    const int selected = PixelSelection(widthPix, offsetPix, optical);
    m_pLineMask->IndexAreas(0);
    CountPaddingPixels();
    m_pLineMask->IndexAreas(0);
    if (Above(1))
        m_pLineMask->LogAreas();
    ReportRequestedPixels(selected, widthPix);
}

// Unmasks the patch areas completely, without the decimation that is used for the image. The areas
// must have been set by ReinitLineMask and masked before this runs. Area types without an
// available patch, or without pixels on this camera, are left alone.
void CSWS_Manager::SelectPatchPixels() {
    if (Above(2))
        m_pLog->WriteLine("LineGainOffset active: add pixels for this purpose");
    IScannerData* d = Data0();
    for (int c = 0; c < m_pLineMask->GetNrCam(); ++c)
        for (int a = 1; a < pipral::kNrAreaTypes; ++a) {
            const auto area = static_cast<tArea>(a);
            if (!d->GetPatchAvailable(area))
                continue;
            int n = 0, s = -1, e = -1;
            m_pLineMask->GetArea(c, area, &n, &s, &e);
            if (n <= 0) {
                if (Above(3))
                    m_pLog->WriteLine(Cat("No pixels for area: ", pipral::ConvertToAreaString(a)));
                continue;
            }
            if (Above(2))
                m_pLog->WriteLine(Cat("  Patch (", pipral::ConvertToAreaString(a), "), IdxStart: ", s, ", IdxEnd: ", e));
            for (int p = 0; p < n; ++p) {
                if (Above(3))
                    m_pLog->WriteLine(
                        Cat("Picking pixel of(", pipral::ConvertToAreaString(a), "): ------------   ", p));
                // A pixel that is already selected is left as it is, so it is not unmasked a
                // second time.
                if (m_pLineMask->GetMaskValue(c, area, p) == 0)
                    m_pLineMask->Unmask(c, area, p);
            }
        }
}

// Walks the image pixels of the cameras from left to right and selects those that bring the line
// to the client's resolution. Missing pixels take part in the count although no camera pixel
// exists for them, and removed pixels are passed over. Pixels near a joint are also selected in
// the neighbouring camera. The result is the number of pixels in the final image, which leaves out
// doubled pixels and substitutes.
int CSWS_Manager::PixelSelection(int widthPix, int offsetPix, int optical) {
    const int dpi = m_ScanParameters.dpi_x;
    const int cams = m_pLineMask->GetNrCam();
    if (cams <= 0)
        Raise(__LINE__, "invalid camera number");
    if (optical <= 0 || dpi <= 0)
        Raise(__LINE__, "invalid resolution for the line mask");
    if (Above(1)) {
        m_pLog->WriteLine(Cat("Pixel offset (optical pixels) requested by user : ", offsetPix));
        m_pLog->WriteLine(Cat("WidthPix used in LineMask, client requested     : ", widthPix));
    }
    IScannerData* d = Data0();
    const bool sameSizes = m_pConfMgr && m_pConfMgr->RequireSameSizesOverlap();
    // The number of doubled pixels expected at each joint side, taken from the first camera's
    // right overlap at the client's resolution. An overlap of 32 pixels at 600 dpi optical and 300
    // dpi requested gives 16 - 1 = 15.
    const int target =
        static_cast<int>(std::lround(static_cast<double>(m_pLineMask->Cam(0).PixelsRightCamera) * dpi / optical)) - 1;
    const bool overlapStage = OverlapStageActive();
    // The decimation counter. A pixel is taken when it is zero or below, which adds optical - dpi;
    // otherwise the pixel is skipped and dpi is taken off. At 600 to 400 dpi it runs 0, 200, -200,
    // 0, so two of three pixels are taken. At equal resolutions it stays 0 and nothing is skipped.
    // It lives outside the camera loop, so the pattern goes on over a joint.
    int64_t acc = 0;
    int absOffset = 0, final = 0, added = 0, removed = 0;
    // Set while the end of a camera is walked and read at the start of the next one, so it has to
    // outlive the camera loop.
    bool roomForDoubling = true;
    // Missing-pixel runs met by the walk: the pixels on either side of the
    // gap as image-area positions, turned into indexes of the camera's
    // delivered pixels once every camera (and its doubled pixels) is known.
    struct PendingGap {
        int cam = 0;
        int before = -1, after = -1;  // image-area positions
        pipral::tMissingPixelSet set{};
    };
    std::vector<PendingGap> gaps;
    for (int c = 0; c < cams; ++c) {
        m_pLineMask->ClearMissingPixelSet(c);
        std::vector<pipral::tPixelRange> toAdd, toRemove;
        // Without this function both lists stay empty, and missing or removed pixels then have no
        // influence on the selection.
        if (m_FunctionalList[eSSTC]) {
            d->GetPixelsToAdd(c, toAdd);
            d->GetPixelsToRemove(c, toRemove);
        }
        auto& cm = m_pLineMask->Cam(c);
        if (Above(2)) {
            if (overlapStage)
                m_pLog->WriteLine("Overlap pixels requested (blurring/live gray match/live alignment/live stitch), add "
                                  "extra pixels for that purpose");
            m_pLog->WriteLine(Cat("NrImagePixelsInFinalImage start - camera ", c, " : ", final));
            m_pLog->WriteLine(Cat("  RandomStitchPixelsLeftCamera[", c, "] : ", cm.PixelsLeftCamera));
            m_pLog->WriteLine(Cat("  RandomStitchPixelsRightCamera[", c, "]: ", cm.PixelsRightCamera));
        }
        int areaPixels = 0, areaStart = -1, areaEnd = -1;
        m_pLineMask->GetArea(c, pipral::eIM, &areaPixels, &areaStart, &areaEnd);
        // The walk covers the image without its overlap. Its counter i is 0 at idxStart, so the
        // same pixel is camera pixel idxStart + i and image-area position PixelsLeftCamera + i.
        // With an area from 8 and 32 overlap pixels, i = 0 is camera pixel 40 and area position
        // 32.
        const int idxStart = areaStart + cm.PixelsLeftCamera;
        const int idxEnd = areaEnd - cm.PixelsRightCamera;
        if (Above(3))
            m_pLog->WriteLine(Cat("GetPhysicalArea (excluding random pixels, but may be including logical start/stop "
                                  "additions),  IdxStart: ",
                                  idxStart, ", IdxEnd: ", idxEnd));
        if (areaPixels <= 0 || idxEnd < idxStart) {
            absOffset += d->GetNrRealPixels(c);
            continue;
        }
        // The last image pixel of this camera still lies before the window, so nothing is selected
        // here and only the offset moves on.
        if (absOffset + idxEnd - idxStart < offsetPix) {
            absOffset += static_cast<int>(toAdd.size()) - static_cast<int>(toRemove.size()) + idxEnd - idxStart;
            if (Above(2))
                m_pLog->WriteLine(Cat("iCamNr: ", c, ", PixelsToAdd_Cam.size(): ", toAdd.size(),
                                      ", PixelsToRemove_Cam.size():  ", toRemove.size()));
            if (Above(3))
                m_pLog->WriteLine(Cat("Stop line masking for camera: ", c,
                                      " because (AbsPixelOffset + IdxEnd - IdxStart >= OffsetPix)"));
            continue;
        }
        const int n = idxEnd - idxStart + 1;
        if (c > 0 && final > 0) {
            int stitch = 0;
            d->GetCameraBoundaryStitchValue(d->GetCurrentStitchSet(), c - 1, &stitch);
            // The stitch value is in optical pixels and is brought to the client's resolution: 10
            // pixels at 600 dpi optical become 5 at 300 dpi. A negative value counts as no
            // overlap.
            const int overlap = std::max(0, static_cast<int>(std::lround(static_cast<double>(stitch) * dpi / optical)));
            if (overlap > 0) {
                widthPix += overlap;
                final -= overlap;
                if (Above(2))
                    m_pLog->WriteLine(Cat("WidthPix changed to : ", widthPix));
            }
        }
        // Gives the length of the run that starts at exactly this pixel, and 0 otherwise, so a run
        // is found once, at its first pixel.
        auto listed = [](const std::vector<pipral::tPixelRange>& list, int pixel) {
            for (const auto& r : list)
                if (r.Start == pixel)
                    return r.Nr;
            return 0;
        };
        // The state of the walk in this camera. pendingSet means that a gap waits for its
        // right-hand pixel; pendingSubstitute means that this pixel must be taken even when the
        // decimation would skip it.
        bool firstSkipped = true, firstTaken = true, pendingSet = false, pendingSubstitute = false;
        int lastTaken = -1;
        PendingGap gap;
        // The pixel after a gap is handled: the run becomes a set when it has
        // a delivered pixel on each side (the substitutes are dropped by the
        // stage, pixels taken for themselves are kept).
        auto recordGap = [&](int i, bool substitute) {
            // A gap without a delivered pixel on its left, or without missing pixels, is dropped
            // here. The indexes are still 0 at this point and are filled in after the last camera.
            if (gap.before >= 0 && gap.set.NrMissingPixels > 0) {
                gap.cam = c;
                gap.after = cm.PixelsLeftCamera + i;
                gap.set.Pixel2 = {0, substitute ? pipral::eRemove : pipral::eKeep};
                gaps.push_back(gap);
            }
            gap = PendingGap{};
        };
        const int rightLeft = c + 1 < cams ? m_pLineMask->Cam(c + 1).PixelsLeftCamera : 0;
        // Selects the pixel but does not count it in the final image. The caller does that,
        // because a substitute is delivered without becoming an image pixel.
        auto selectHere = [&](int i) {
            m_pLineMask->Unmask(c, pipral::eIM, cm.PixelsLeftCamera + i);
            lastTaken = i;
            if (firstTaken && Above(3))
                m_pLog->WriteLine(Cat("--First pixel in control ram: ", cm.PixelsLeftCamera + i));
            firstTaken = false;
        };
        // Selects the same place on the page in the neighbouring camera, so that both sides of a
        // joint deliver matching overlap pixels. It is called only for pixels that the decimation
        // took, which gives the neighbour the same pattern.
        auto doubling = [&](int i) {
            // The last image pixels of this camera fall in the left overlap of the next one. With
            // n = 1000 and 32 overlap pixels, i = 968 becomes position 0 there and i = 999 becomes
            // position 31.
            if (c + 1 < cams && i > n - rightLeft - 1) {
                // Capped on the right neighbour's own count: that is the one
                // this doubling grows, and both sides must end at the target.
                const bool allowed = sameSizes ? m_pLineMask->Cam(c + 1).NrRandomPixels[0] < target
                                               : static_cast<double>(dpi) / optical * (n - i) < widthPix - final;
                // The room test asks whether the rest of this camera can fill the line by itself.
                // At half resolution 32 remaining pixels give 16, so doubling goes on only while
                // more than 16 are still wanted. The answer is kept for the left side of the next
                // camera.
                if (!sameSizes)
                    roomForDoubling = allowed;
                const int pos = rightLeft + i - n;
                if (allowed && pos >= 0 && m_pLineMask->GetMaskValue(c + 1, pipral::eIM, pos) == 0) {
                    m_pLineMask->Unmask(c + 1, pipral::eIM, pos);
                    m_pLineMask->IncrNrRandomPixels(c + 1, pipral::eLeft);
                    if (Above(3))
                        m_pLog->WriteLine(Cat("Doubling pixel: ", pos, ", camera on the right: ", c + 1));
                } else if (Above(3)) {
                    m_pLog->WriteLine(Cat("NOT Doubling pixel: ", pos, ", camera on the right: ", c + 1));
                }
            }
            if (c > 0 && i < cm.PixelsLeftCamera) {
                auto& left = m_pLineMask->Cam(c - 1);
                const int leftPixels = left.Area[pipral::eIM].NrPxs;
                // The first image pixels of this camera fall in the right overlap of the previous
                // one. With 1064 area pixels there and 32 of them overlap, i = 0 becomes position
                // 1032 and i = 31 becomes 1063. This relies on the equal overlap counts made by
                // ReinitLineMask.
                const int pos = leftPixels - left.PixelsRightCamera + i;
                const bool allowed = sameSizes ? left.NrRandomPixels[1] < target : roomForDoubling;
                if (allowed && pos >= 0 && pos < leftPixels &&
                    m_pLineMask->GetMaskValue(c - 1, pipral::eIM, pos) == 0) {
                    m_pLineMask->Unmask(c - 1, pipral::eIM, pos);
                    m_pLineMask->IncrNrRandomPixels(c - 1, pipral::eRight);
                    if (Above(3))
                        m_pLog->WriteLine(Cat("Doubling pixel: ", pos, ", camera on the left: ", c - 1));
                }
            }
        };
        int i = 0;
        for (; i < n; ++i) {
            // Tested before a pixel is looked at, so a width of zero or less selects nothing.
            if (final >= widthPix) {
                if (Above(3))
                    m_pLog->WriteLine(Cat("Stop line masking for camera: ", c,
                                          ", because (NrImagePixelsInFinalImage >= WidthPix)"));
                break;
            }
            if (i < offsetPix - absOffset) {
                if (firstSkipped && idxEnd > idxStart) {
                    firstSkipped = false;
                    // The page positions before the window include the
                    // missing pixels there and exclude the removed ones:
                    // skip the real pixels up to the one at the window's
                    // page position (a run of two missing pixels moves the
                    // window by two).
                    const int target = offsetPix - absOffset;
                    // With a target of 100 and two missing pixels listed at pixel 50 of the walk,
                    // the page position jumps from 50 to 52 there and reaches 100 at j = 98. The
                    // offset grows by 2, so 98 real pixels are skipped instead of 100. This is
                    // done once per camera, as a second pass would shift the window again.
                    int page = 0, j = 0;
                    for (; j < n && page < target; ++j) {
                        page += 1 - listed(toRemove, idxStart + j);
                        if (j + 1 < n)
                            page += listed(toAdd, idxStart + j + 1);
                    }
                    absOffset += target - j;
                }
                continue;
            }
            const int pixel = idxStart + i;
            // A listed run lies just before this pixel, between it and the previous one. Its
            // missing pixels are handled first, and the pixel itself then follows with the counter
            // they leave behind.
            if (const int missing = listed(toAdd, pixel); missing > 0) {
                gap = PendingGap{};
                gap.set.NrMissingPixels = std::min(missing, 256);
                for (int k = 0; k < missing; ++k) {
                    // Missing pixels go through the same decimation as real ones. One that is
                    // skipped here keeps its flag at false, and a run that is skipped completely
                    // leaves no set behind.
                    if (acc > 0) {
                        acc -= dpi;
                        continue;
                    }
                    acc += optical - dpi;
                    ++final;
                    ++added;
                    if (k < 256) {
                        gap.set.IncludedInImage[k] = true;
                        ++gap.set.NrPixelsToBeAdded;
                    }
                    if (Above(3))
                        m_pLog->WriteLine(Cat("Missing pixel:-----------   ", pixel));
                    // Only the first missing pixel that enters the image looks for the left-hand
                    // pixel; the others of the run share it.
                    if (!pendingSet) {
                        pendingSet = true;
                        if (i == 0) {
                            if (Above(0)) {
                                m_pLog->WriteLine(Cat("iPixelNr: ", i));
                                m_pLog->WriteLine("TO DO : possibly a not corrected missing pixel");
                            }
                        } else if (lastTaken != i - 1) {
                            selectHere(i - 1);
                            gap.before = cm.PixelsLeftCamera + i - 1;
                            gap.set.Pixel1 = {0, pipral::eRemove};
                            if (Above(3))
                                m_pLog->WriteLine(Cat("Adding pixel (before):------------   ", pixel - 1));
                        } else {
                            // The pixel before the gap was taken for the image itself, so it
                            // serves as the neighbour and stays in the line.
                            gap.before = cm.PixelsLeftCamera + i - 1;
                            gap.set.Pixel1 = {0, pipral::eKeep};
                        }
                        pendingSubstitute = true;
                    }
                }
            } else if (const int remove = listed(toRemove, pixel); remove > 0) {
                // A removed pixel leaves the decimation counter alone, so the pattern continues as
                // if the pixel did not exist.
                removed += remove;
                continue;
            }
            if (acc > 0) {
                acc -= dpi;
                // This pixel is due to be skipped, but a gap needs it as its right-hand neighbour.
                // It is selected and marked for removal, and the final count does not change.
                if (pendingSubstitute) {
                    selectHere(i);
                    recordGap(i, true);
                    pendingSubstitute = false;
                    if (Above(3))
                        m_pLog->WriteLine(Cat("Adding pixel (after):------------   ", pixel));
                } else if (Above(3)) {
                    m_pLog->WriteLine(Cat("Not adding pixel:--------   ", pixel));
                }
                pendingSet = false;
                continue;
            }
            // A pixel that is taken for the image can also close a gap, and is then kept. The
            // count is raised before the doubling, because the room test there compares the
            // remaining width with it.
            acc += optical - dpi;
            selectHere(i);
            if (pendingSet)
                recordGap(i, false);
            ++final;
            pendingSet = pendingSubstitute = false;
            if (Above(3))
                m_pLog->WriteLine(Cat("Adding pixel:------------   ", pixel));
            doubling(i);
        }
        // The loop ran to the end of the camera instead of stopping at the width. Only for the
        // last camera does a shortage mean that the client gets fewer pixels.
        if (i >= n) {
            if (Above(3))
                m_pLog->WriteLine(Cat("Stop line masking for camera: ", c, ", because (iPixelNr >= NrImagePixelsInCamera)"));
            if (c == cams - 1 && final < widthPix && Above(1)) {
                m_pLog->WriteLine(Cat("  NrImagePixelsInFinalImage : ", final));
                m_pLog->WriteLine(Cat("  WidthPix :", widthPix));
                m_pLog->WriteLine("We are not able to give all the pixels that are requested !!!");
            }
        }
        if (lastTaken >= 0 && Above(3))
            m_pLog->WriteLine(Cat("--Last pixel in control ram: ", cm.PixelsLeftCamera + lastTaken));
        absOffset += d->GetNrRealPixels(c);
        if (Above(2))
            m_pLog->WriteLine(Cat("NrImagePixelsInFinalImage end - camera ", c, " : ", final));
    }
    if (Above(2)) {
        m_pLog->WriteLine(Cat("NrImagePixelsInFinalImage : ", final));
        m_pLog->WriteLine(Cat("NrActuallyAddedPixels     : ", added));
        m_pLog->WriteLine(Cat("NrRemovedPixels           : ", removed));
        if (final > 0) {
            m_pLog->WriteLine(Cat("  Relative change : ", (added - removed) * 100 / final));
            m_pLog->WriteLine("%");
        }
    }
    // A set names its two pixels by their index among the camera's delivered
    // image pixels, the line the stage that adds the missing pixels gets.
    std::vector<std::vector<int>> delivered(static_cast<size_t>(cams));  // per camera: index of each area position
    // This has to wait until the walk is finished: the next camera can still select overlap pixels
    // in the one before it, which would shift the indexes.
    for (PendingGap& g : gaps) {
        std::vector<int>& index = delivered[static_cast<size_t>(g.cam)];
        if (index.empty()) {
            int n = 0, first = -1, last = -1;
            m_pLineMask->GetArea(g.cam, pipral::eIM, &n, &first, &last);
            // Holds for each area position how many selected pixels lie before it. A mask of 1, 0,
            // 1, 1 gives 0, 1, 1, 2, 3, so position 3 is delivered pixel 2. The table is built at
            // the first gap of a camera and used again for its other gaps.
            index.assign(static_cast<size_t>(std::max(n, 0)) + 1, 0);
            for (int p = 0; p < n; ++p)
                index[static_cast<size_t>(p) + 1] =
                    index[static_cast<size_t>(p)] + (m_pLineMask->GetMaskValue(g.cam, pipral::eIM, p) != 0 ? 1 : 0);
        }
        auto at = [&](int position) { return index[static_cast<size_t>(std::clamp(position, 0, static_cast<int>(index.size()) - 1))]; };
        g.set.Pixel1.Index = at(g.before);
        g.set.Pixel2.Index = at(g.after);
        m_pLineMask->AddMissingPixelSet(g.cam, g.set);
    }
    bool unequal = false;
    for (int c = 0; c < cams; ++c)
        for (int side = 0; side < 2; ++side) {
            const int count = m_pLineMask->Cam(c).NrRandomPixels[side];
            if (Above(2))
                m_pLog->WriteLine(Cat("NrImageNrRandomStitchingPixels[", c, "][", side, "] = ", count));
            // A side without doubled pixels is accepted, as at the outer edges of the line. A
            // differing count is only logged, unless the configuration demands equal sizes.
            if (count != 0 && count != target)
                unequal = true;
        }
    if (unequal) {
        if (Above(0))
            m_pLog->WriteLine("--- Not all overlap areas are equal ---");
        if (sameSizes)
            Raise(__LINE__, "--- Not all overlap areas are equal ---");
    }
    return final;
}

// Stores the pixel counts of the finished mask in the scan parameters and logs how the selection
// compares with the request. The two numbers differ in kind: selected counts pixels of the final
// image, while the sum stored here counts what the cameras deliver.
void CSWS_Manager::ReportRequestedPixels(int selected, int requested) {
    const int cams = m_pLineMask->GetNrCam();
    if (m_ScanParameters.GetNrCam() == 0)
        throw CPipralError("m_pPixelsPerCamera != NULL");
    int sum = 0;
    for (int c = 0; c < cams && c < m_ScanParameters.GetNrCam(); ++c) {
        int n = 0;
        // Adds up the areas of a camera, so patches, overlap pixels and substitutes are included
        // in the pixels per camera and in the bytes per line.
        for (int a = 0; a < pipral::kNrAreaTypes; ++a) n += m_pLineMask->Cam(c).Area[a].NrActivePxs;
        m_ScanParameters.SetPixelsPerCamera(c, n);
        sum += n;
    }
    m_ScanParameters.actualPixelsPerLine = sum;
    m_ScanParameters.bytesPerLine = m_ScanParameters.factor8Bit * m_ScanParameters.colorsPerPixel * sum;
    if (selected == requested) {
        if (Above(1))
            m_pLog->WriteLine(Cat("Client gets the number of pixels it requested : ", requested));
        return;
    }
    if (selected < requested && Above(1))
        m_pLog->WriteLine("We can not give as many pixels as requested, but we give as many as we can");
    else if (selected > requested && Above(0))
        m_pLog->WriteLine("Too many pixels requested in line mask, can occur once in a while");
    if (Above(selected < requested ? 1 : 0)) {
        m_pLog->WriteLine(Cat("  NrImagePixelsInFinalImage           : ", selected));
        m_pLog->WriteLine(Cat("  m_ScanParameters.actualPixelsPerLine: ", sum));
        m_pLog->WriteLine(Cat("  WidthPix                            : ", requested));
    }
}

// Works out how many pixels must be added to the line at the left and at the right to meet the
// alignment and minimum padding of the device. Without a device, or without pixels, both counts
// stay zero and the control RAM is not corrected for padding.
void CSWS_Manager::CountPaddingPixels() {
    int sum = 0;
    for (int c = 0; c < m_pLineMask->GetNrCam(); ++c) sum += std::max(m_pLineMask->Cam(c).NrActivePxs, 0);
    m_PaddingLeft = m_PaddingRight = 0;
    if (!m_pVAD || sum <= 0 || m_ScanParameters.colorsPerPixel <= 0 || m_ScanParameters.factor8Bit <= 0)
        return;
    for (int side = 0; side < 2; ++side) {
        const int alignment = std::max(m_pVAD->GetPaddingAlignment(0, side), 0);
        const int minimum = std::max(m_pVAD->GetMinimumPadding(0, side), 0);
        // The call gives the padded length of the line, and the difference with the sum is the
        // padding: a result of 7456 for 7450 pixels means 6 padding pixels.
        const int padded = AdjustForPaddingPerLine(alignment, minimum, sum, m_ScanParameters.colorsPerPixel,
                                                   m_ScanParameters.factor8Bit);
        (side == 0 ? m_PaddingLeft : m_PaddingRight) = padded - sum;
    }
}

// ---------------------------------------------------------------- control RAM

void CSWS_Manager::AllocatePerCameraArrays(int nrCameras) {
    // The arrays are made once, and a later call does not resize them. CalcControlRAMBuffer
    // therefore checks that they are large enough before it hands them on.
    if (m_pControlRAMBytesPerCamera.empty() && nrCameras > 0) {
        m_pControlRAMBytesPerCamera.assign(static_cast<size_t>(nrCameras), 0);
        m_pBytesPerCamera.assign(static_cast<size_t>(nrCameras), 0);
    }
}

// Builds the control RAM from the line mask and then corrects it. The order matters: the first
// step writes the buffer and the bytes per camera, and the corrections change that result. The
// line mask must have been calculated before, together with the padding counts.
void CSWS_Manager::CalcControlRAMBuffer(int nrCam, int* pOffset, int* pLength, unsigned char* buffer,
                                        int bufferLength, bool upsampled, bool lostPixels, bool cameraPairs,
                                        int oddEven, int oddEvenGap, int bytesPerSample, unsigned char* oddEvenBits) {
    AllocatePerCameraArrays(nrCam);
    if (static_cast<int>(m_pControlRAMBytesPerCamera.size()) < nrCam)
        Raise(__LINE__, "invalid camera number");
    m_pLineMask->CreateControlRAMBufferFromLineMask(
        nrCam, pOffset, pLength, m_pControlRAMBytesPerCamera.data(), buffer, bufferLength, upsampled, cameraPairs,
        m_bShowNonImagePixels && m_bAllRealPixelsRequested, static_cast<pipral::eOddEvenPixels>(oddEven), oddEvenGap,
        bytesPerSample, oddEvenBits);
    // Upsampled control memory carries two bits per pixel.
    CorrectControlRAMForPadding(buffer, bufferLength, upsampled, oddEven);
    if (lostPixels)
        CorrectControlRAMForLostPixels(buffer, bufferLength, upsampled);
    m_pLineMask->LogControlRAMBuffer(nrCam, pOffset, pLength, buffer, bufferLength, cameraPairs,
                                     ReadPipralIniFile("EXTRAS", "LOG_CONTROL_RAM_MASK", 0, false));
    LogBurstReport();
}

namespace {
// Bit positions of the control RAM: pixel p is bit p % 8 of byte p / 8.
inline bool BitAt(const unsigned char* b, int pos) { return (b[pos / 8] >> (pos % 8)) & 1; }
// Position 19 is bit 3 of byte 2. The position is not checked here, so the callers keep it inside
// the buffer.
inline void SetBit(unsigned char* b, int pos) { b[pos / 8] = static_cast<unsigned char>(b[pos / 8] | (1u << (pos % 8))); }
inline void ClearBit(unsigned char* b, int pos) {
    b[pos / 8] = static_cast<unsigned char>(b[pos / 8] & ~(1u << (pos % 8)));
}
}  // namespace

// Switches on extra pixels next to the selected ones, so that the line gets the length
// CountPaddingPixels worked out. One side is handled per call: the right side has its turn only
// when there is no padding at the left. When the pixels do not fit, an error is raised.
void CSWS_Manager::CorrectControlRAMForPadding(unsigned char* buffer, int length, bool pairedBits, int oddEven) {
    if (!buffer || length <= 0)
        return;
    const int unit = m_ScanParameters.factor8Bit * m_ScanParameters.colorsPerPixel;
    const int bits = length * 8;
    const int step = pairedBits ? 2 : 1;
    const bool perOddEven = oddEven == 1 || oddEven == 2;
    if (m_PaddingLeft > 0) {
        const int count = m_PaddingLeft;
        // The padding pixels come with the first camera's data, so their bytes are added to its
        // count. At the right side they go to the last camera.
        if (!m_pControlRAMBytesPerCamera.empty())
            m_pControlRAMBytesPerCamera.front() += unit * count;
        if (Above(2))
            m_pLog->WriteLine(Cat("  Correcting Control RAM buffer for padding pixels at the left side, nr: ", count));
        int left = count;
        if (perOddEven && m_pConfMgr && m_pConfMgr->GetOddEvenPaddingRightToLeft()) {
            // Looks for the first used byte among the first two and otherwise begins at the third,
            // or at the last byte of a shorter buffer. The padding is placed from there towards
            // the start of the buffer.
            int start = buffer[0] != 0 ? 0 : (length > 1 && buffer[1] != 0 ? 1 : 2);
            start = std::min(start, length - 1);
            for (int j = start; j >= 0 && left > 0; --j)
                for (int k = 7; k >= 0 && left > 0; --k) {
                    // A bit may be set only while it and the lower bits of its byte are empty, so
                    // a used byte is left alone and the search moves to the byte before it. With
                    // byte 0 empty, byte 1 in use and a count of 3, bits 7, 6 and 5 of byte 0 are
                    // set.
                    if ((buffer[j] & ((1u << (k + 1)) - 1)) != 0)
                        break;
                    buffer[j] = static_cast<unsigned char>(buffer[j] | (1u << k));
                    --left;
                }
            if (left > 0)
                Raise(__LINE__, "Can not add padding pixels");
        } else if (perOddEven) {
            for (int n = 0; n < count; ++n) {
                // Here the padding fills the buffer from its first bit. A byte is tested when it
                // is entered, before it gets padding of its own. A count of 10 fills byte 0 and
                // the two lowest bits of byte 1.
                if (n / 8 >= length || (n % 8 == 0 && buffer[n / 8] != 0))
                    Raise(__LINE__, "Can not add padding pixels");
                SetBit(buffer, n);
            }
        } else {
            int byteNr = 0, bitNr = 0;
            m_pLineMask->GetFirstSetByteAndBitNr(&byteNr, &bitNr);
            // The padding goes directly before the first selected pixel of the line mask. A first
            // pixel at byte 5, bit 3 is position 43, so three padding pixels take 42, 41 and 40.
            // With paired bits the step is 2, to move a whole pixel at a time.
            int pos = byteNr * 8 + bitNr;
            for (int n = 0; n < count; ++n) {
                pos -= step;
                if (pos < 0 || pos >= bits)
                    Raise(__LINE__, "Can not add padding pixels");
                SetBit(buffer, pos);
            }
        }
    } else if (m_PaddingRight > 0) {
        const int count = m_PaddingRight;
        if (!m_pControlRAMBytesPerCamera.empty())
            m_pControlRAMBytesPerCamera.back() += unit * count;
        if (Above(2))
            m_pLog->WriteLine(Cat("  Correcting Control RAM buffer for padding pixels at the right side, nr: ", count));
        if (perOddEven) {
            // The padding must fit in the last byte, which has to be empty and holds at most 8
            // pixels. A count of 3 sets its three lowest bits.
            if (buffer[length - 1] != 0 || count > 8)
                Raise(__LINE__, "Can not add padding pixels");
            buffer[length - 1] = static_cast<unsigned char>((1u << count) - 1);
        } else {
            int byteNr = 0, bitNr = 0;
            m_pLineMask->GetLastSetByteAndBitNr(&byteNr, &bitNr);
            int pos = byteNr * 8 + bitNr;
            for (int n = 0; n < count; ++n) {
                pos += step;
                if (pos < 0 || pos >= bits)
                    Raise(__LINE__, "Can not add padding pixels");
                SetBit(buffer, pos);
            }
        }
    }
}

// Adapts the selection to the pixels that the scanner loses or gives too many at either end of the
// line. A positive number adds pixels outside the selected range, a negative number takes selected
// pixels away, and zero leaves that end as it is. The numbers depend on the scan mode, which
// follows from the colours per pixel.
void CSWS_Manager::CorrectControlRAMForLostPixels(unsigned char* buffer, int length, bool pairedBits) {
    if (!buffer || length <= 0)
        return;
    int scanMode = 0;
    if (m_ScanParameters.colorsPerPixel == 1)
        scanMode = pipral::eGray;
    else if (m_ScanParameters.colorsPerPixel == 3)
        scanMode = pipral::eColor;
    else
        Raise(__LINE__, "Unknown eColorsPerPixel value");
    IScannerData* d = Data0();
    const int front = d->GetLostPixels(scanMode, 0);
    const int end = d->GetLostPixels(scanMode, 1);
    const int bits = length * 8, step = pairedBits ? 2 : 1;
    int fb = 0, fbit = 0, lb = 0, lbit = 0;
    m_pLineMask->GetFirstSetByteAndBitNr(&fb, &fbit);
    m_pLineMask->GetLastSetByteAndBitNr(&lb, &lbit);
    const int first = fb * 8 + fbit, last = lb * 8 + lbit;
    if (front != 0 && Above(1)) {
        m_pLog->WriteLine("Correcting Control RAM buffer for lost pixels:");
        m_pLog->WriteLine(Cat("  Nr lost pixels at the front: ", front));
    }
    if (front > 0) {
        int pos = first;
        // Stops quietly at the start of the buffer, so fewer pixels may be added than asked. The
        // padding correction raises an error in that case.
        for (int n = 0; n < front && pos - step >= 0; ++n) {
            pos -= step;
            SetBit(buffer, pos);
            if (Above(1))
                m_pLog->WriteLine(Cat("  Added lost pixel at the front, iByteNr: ", pos / 8, ", iBitNr: ", pos % 8));
        }
    } else if (front < 0) {
        int left = -front;
        // Goes bit by bit and counts only bits that are set, so the holes left by decimation are
        // passed over. With bits 40, 42 and 44 set and a number of -2, bits 40 and 42 are cleared.
        for (int pos = std::max(first, 0); pos < bits && left > 0; ++pos)
            if (BitAt(buffer, pos)) {
                if (Above(1))
                    m_pLog->WriteLine(Cat("  CONTROL RAM BEFORE: ", static_cast<int>(buffer[pos / 8])));
                ClearBit(buffer, pos);
                --left;
                if (Above(1)) {
                    m_pLog->WriteLine(Cat("  CONTROL RAM AFTER: ", static_cast<int>(buffer[pos / 8])));
                    m_pLog->WriteLine(Cat("  Wiped out lost pixel at the front, iByteNr: ", pos / 8, ", iBitNr: ", pos % 8));
                }
            }
    }
    if (end > 0) {
        int pos = last;
        for (int n = 0; n < end && pos + step < bits; ++n) {
            pos += step;
            SetBit(buffer, pos);
            if (Above(1))
                m_pLog->WriteLine(Cat("  Added lost pixel at the end, iByteNr: ", pos / 8, ", iBitNr: ", pos % 8));
        }
    } else if (end < 0) {
        int left = -end;
        // The same search from the other end. The start is limited to the last bit of the buffer,
        // so no position outside it is read.
        for (int pos = std::min(last, bits - 1); pos >= 0 && left > 0; --pos)
            if (BitAt(buffer, pos)) {
                ClearBit(buffer, pos);
                --left;
                if (Above(1))
                    m_pLog->WriteLine(Cat("  Wiped out lost pixel at the end, iByteNr: ", pos / 8, ", iBitNr: ", pos % 8));
            }
    }
}

void CSWS_Manager::LogBurstReport() {
    if (!Above(1) || m_pControlRAMBytesPerCamera.empty())
        return;
    int sum = 0;
    for (int v : m_pControlRAMBytesPerCamera) sum += v;
    m_pLog->WriteLine(Cat("Total no. of bytes expected to be bursted: ", sum, " (with ",
                          m_PaddingLeft ? m_PaddingLeft : m_PaddingRight, " padding pixels added by SW)"));
    std::string line = Cat("    Cam: ", 0, " ", m_pControlRAMBytesPerCamera[0]);
    for (size_t i = 1; i < m_pControlRAMBytesPerCamera.size(); ++i)
        line += Cat(", Cam: ", i, " ", m_pControlRAMBytesPerCamera[i]);
    // Colours and factor are raised to at least 1, so the division below cannot be by zero. With 3
    // colours and a factor of 1, 22500 bytes are logged as 7500 pixels.
    const int unit = std::max(m_ScanParameters.colorsPerPixel, 1) * std::max(m_ScanParameters.factor8Bit, 1);
    line += Cat(" (TotalBytes: ", sum, ", TotalPixels: ", sum / unit, ")");
    m_pLog->WriteLine(line);
}

// Works out the bytes per camera at the input or output end of the processing and returns a
// pointer to the manager's own array. The caller must not free it, and the next call overwrites
// its contents. Without cameras the result is null and the count is still set.
int* CSWS_Manager::GetBytesPerCamera(int ends, int* count) {
    // Before the first control-RAM buffer the arrays do not exist yet; they
    // are made here so the caller always gets one entry per camera.
    AllocatePerCameraArrays(m_NrCameras);
    if (count)
        *count = m_NrCameras;
    if (m_pBytesPerCamera.empty())
        return nullptr;
    pipral::CImPar p;
    if (m_pVAD) {
        if (ends == eOutputEnd)
            m_pVAD->GetOutputParameters(p);
        else
            m_pVAD->GetInputParameters(p);
    }
    int sum = 0;
    for (size_t j = 0; j < m_pBytesPerCamera.size(); ++j) {
        // A camera that the parameters do not know gets 0 bytes, so the array has no values left
        // from an earlier call.
        const int pixels = static_cast<int>(j) < p.GetNrCam() ? p.GetPixelsPerCamera(static_cast<int>(j)) : 0;
        m_pBytesPerCamera[j] = pixels * p.factor8Bit * p.colorsPerPixel;
        sum += m_pBytesPerCamera[j];
    }
    if (Above(1)) {
        std::string line = "CSWS_Manager::GetBytesPerCamera: ";
        for (size_t j = 0; j < m_pBytesPerCamera.size(); ++j) line += Cat(j ? ", " : "", m_pBytesPerCamera[j]);
        const int unit = std::max(p.colorsPerPixel, 1) * std::max(p.factor8Bit, 1);
        line += Cat(" (TotalBytes: ", sum, ", TotalPixels: ", sum / unit, ")");
        m_pLog->WriteLine(line);
    }
    return m_pBytesPerCamera.data();
}
