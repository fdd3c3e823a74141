/*
 * Draws the results of two scanner matching tests, one for CIS cameras and one for an IT8 target,
 * as charts with clickable selectors. Both DrawTest methods work alike: they clear their counter,
 * paint the background white, stop there if no analysable picture is at hand, and otherwise
 * compute a Plot from the widget size and draw through it. The charts read the measured values
 * straight from the attached test object and keep no copy, so a redraw after a new test shows the
 * new values. Mouse handlers change selector or patch state, which the next draw reads back.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "checkbench/match/MatchDialogs.h"
#include "optotune/controls/DrawInteractive.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

using controls::COLORREF;
using controls::Rgb;

constexpr COLORREF kWhite = Rgb(255, 255, 255);
constexpr COLORREF kBlack = Rgb(0, 0, 0);
constexpr COLORREF kGrey = Rgb(150, 150, 150);
constexpr COLORREF kLightGrey = Rgb(210, 210, 210);
constexpr COLORREF kGreen = Rgb(0, 255, 0);
constexpr COLORREF kChannel[3] = {Rgb(255, 0, 0), Rgb(0, 160, 0), Rgb(0, 0, 255)};
constexpr int kFontHeight = 12;

// The argument type picks the overload, so the format must hold one conversion of that same type:
// "%.2f" here, "%d" for the int version. Text beyond 31 characters is cut by snprintf, not
// overrun.
std::string Format(const char* format, double v)
{
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string Format(const char* format, int v)
{
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// The plot area inside a margin of a tenth of the size.
struct Plot {
    int left, top, right, bottom;
    double unit;  // pixels per level of the deviation scale
    int zero;     // the row of the zero line
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// At 800 x 500 this gives left 80, top 50, right 720, bottom 450 and the zero row 250. The plot
// height is divided into 22 levels although the scale is labelled from -10 to 10, which leaves one
// level of air above and below: unit = 400 / 22 = 18.18 pixels.
Plot MakePlot(int width, int height)
{
    Plot p{};
    p.left = width / 10;
    p.top = height / 10;
    p.right = width - width / 10;
    p.bottom = height - height / 10;
    p.unit = (height - 2.0 * (height / 10)) / 22.0;
    p.zero = p.top + p.Height() / 2;
    return p;
}

// Rows grow downwards, so a positive level is subtracted from the zero row. With zero at 250 and a
// unit of 18.18, level 10 lands on row 68 and level -10 on row 432. Nothing is clipped: a
// deviation well beyond 11 levels is drawn outside the plot.
int LevelRow(const Plot& p, double level) { return static_cast<int>(std::lround(p.zero - level * p.unit)); }

void FillWhite(QPainter* dc, int width, int height)
{
    controls::GdiFillRect(*dc, 0, 0, width + 1, height + 1, QBrush(controls::ColorFromRef(kWhite)));
}

// Grey lines at -8 ... 8, the zero line and the black lines at +-10, labelled.
void DrawDeviationScale(controls::CBasicTestControl& control, QPainter* dc, const Plot& p)
{
    for (int level = -10; level <= 10; level += 2) {
        const bool outer = level == -10 || level == 10;
        control.SelectNewPen(dc, controls::PS_SOLID, outer || level == 0 ? kBlack : kGrey, 1);
        const int y = LevelRow(p, level);
        controls::GdiLine(*dc, p.left, y, p.right, y);
        control.DeletePen(dc);
        controls::GdiTextOut(*dc, p.left - 4, y, Format("%d", level), kBlack, controls::TA_RIGHT | controls::TA_BASELINE);
    }
}

// Starts at the second point, so an empty list or a single point draws nothing.
void Polyline(QPainter* dc, const std::vector<QPoint>& points)
{
    for (size_t i = 1; i < points.size(); ++i)
        controls::GdiLine(*dc, points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y());
}

// A template because the selectors share these field names but not one type. It is called before
// each Draw, so the selectors follow the plot margins when the size changes.
template <class Selector>
void PlaceSelector(Selector& s, int x, int y)
{
    s.m_iX = x;
    s.m_iY = y;
    s.m_iSpacing = 14;
    s.m_iSize = 4;
}

// The attached scanner decides; the picture's own count is used only without one. The clamp
// matters because callers use the result as the bound for the per-camera arrays.
int CameraCountOf(CScanner* scanner, const CPicture& picture)
{
    const int n = scanner != nullptr ? scanner->GetCameraCount() : picture.GetCameraCount();
    return std::clamp(n, 0, kMatchCameras);
}

}  // namespace

// ---------------------------------------------------------------------------
// CIS match

CCISMatch_Control::CCISMatch_Control(QWidget* parent)
    : CBasicTestControl(parent)
{
    m_SelectView.SetLabel(kDiff, "Diff");
    m_SelectView.SetLabel(kLpf, "LPF");
    m_SelectView.SetLabel(kLine, "Line");
    m_SelectView.m_bSelected[kDiff] = true;
}

CCISMatch_Control::~CCISMatch_Control() = default;

// The first marked view wins, and kDiff stands in when none is marked, so DrawTest has a valid
// view in either case. The loop relies on the view constants being consecutive from kDiff to
// kLine.
int CCISMatch_Control::SelectedView() const
{
    for (int v = kDiff; v <= kLine; ++v)
        if (m_SelectView.m_bSelected[static_cast<size_t>(v)]) return v;
    return kDiff;
}

// Marks exactly one view. A value outside the range clears all marks, and SelectedView then falls
// back to kDiff.
void CCISMatch_Control::SelectView(int view)
{
    for (int v = kDiff; v <= kLine; ++v) m_SelectView.m_bSelected[static_cast<size_t>(v)] = v == view;
    Redraw();
}

// The index is stored unchecked. DrawTest compares it with the current number of patches and
// treats -1, or an index that is too large, as "All".
void CCISMatch_Control::SelectPatch(int patch)
{
    m_iPatch = patch;
    Redraw();
}

bool CCISMatch_Control::DrawTest(QPainter* dc, int width, int height)
{
    // Cleared before the early returns, so that a blank drawing leaves no boxes behind for
    // OnLButtonUp to hit.
    m_iBars = 0;
    m_Boxes.clear();
    if (dc == nullptr) return true;
    FillWhite(dc, width, height);
    // A picture of kMatchMinLines lines or fewer counts as no scan, and the control stays white.
    if (m_pTest == nullptr || m_pTest->m_Picture.m_iHeight <= kMatchMinLines) return true;
    const CCIS_Match_Test& t = *m_pTest;
    const Plot p = MakePlot(width, height);
    const int cameras = CameraCountOf(t.m_pScanner, t.m_Picture);
    const int patches = std::clamp(t.m_iPatches, 0, kMatchPatchPlaces);
    const int view = SelectedView();
    SelectNewFont(dc, kFontHeight, "", 400);
    dc->setBackgroundMode(Qt::TransparentMode);

    PlaceSelector(m_SelectRGB, p.left / 5, p.top);
    m_SelectRGB.Draw(dc);
    PlaceSelector(m_SelectView, p.left / 5 + 12, p.top + 60);
    m_SelectView.Draw(dc);

    // Whole pixels per camera; the remainder stays unused at the right. Three cameras in 640
    // pixels get 213 each, with one pixel left over.
    const int columnWidth = cameras > 0 ? p.Width() / cameras : p.Width();
    SelectNewPen(dc, controls::PS_SOLID, kLightGrey, 1);
    for (int c = 1; c < cameras; ++c) controls::GdiLine(*dc, p.left + c * columnWidth, p.top, p.left + c * columnWidth, p.bottom);
    DeletePen(dc);
    DrawDeviationScale(*this, dc, p);
    for (int c = 0; c < cameras; ++c)
        controls::GdiTextOut(*dc, p.left + c * columnWidth + columnWidth / 2, p.bottom + 4,
                             std::string(1, static_cast<char>('A' + c)), kBlack, controls::TA_CENTER | controls::TA_TOP);

    // Patch numbers below the current patch count select one patch; anything else shows them all.
    const bool onePatch = m_iPatch >= 0 && m_iPatch < patches;
    auto patchShown = [&](int patch) { return !onePatch || patch == m_iPatch; };
    if (view == kDiff) {
        const int slotCount = (onePatch ? 1 : patches) * kMatchChannels;
        // Bars share the camera's column less 4 pixels of margin. For 27 slots in a column of 213,
        // (213 - 4) / 27 gives 7 pixels: a bar of 6 and a gap of 1. The lower bound of 1 keeps
        // bars visible when there are more slots than pixels.
        const int slotWidth = slotCount > 0 ? std::max(1, (columnWidth - 4) / slotCount) : 1;
        for (int c = 0; c < cameras; ++c) {
            if (!t.m_bFound[c]) continue;
            int k = 0;
            for (int patch = 0; patch < patches; ++patch) {
                if (!patchShown(patch)) continue;
                // k advances in the loop header, so a colour that is switched off still keeps its
                // slot and the other bars do not move. Patches that are not shown take no slot,
                // because they are skipped before this loop.
                for (int ch = 0; ch < kMatchChannels; ++ch, ++k) {
                    if (!m_SelectRGB.m_bSelected[static_cast<size_t>(ch)]) continue;
                    const double d = t.m_dDeviation[c][ch][patch];
                    const int x = p.left + c * columnWidth + 2 + k * slotWidth;
                    const int y = LevelRow(p, d);
                    SelectNewPen(dc, controls::PS_SOLID, kChannel[ch], 1);
                    SelectNewBrush(dc, kChannel[ch]);
                    // Bars hang from the zero line in either direction, so min and max put the
                    // upper edge first. The + 1 gives a deviation of exactly 0 a height of one row
                    // instead of none.
                    controls::GdiRectangle(*dc, x, std::min(y, p.zero), x + std::max(1, slotWidth - 1), std::max(y, p.zero) + 1);
                    DeleteBrush(dc);
                    DeletePen(dc);
                    ++m_iBars;
                    if (onePatch)
                        controls::GdiTextOut(*dc, x + slotWidth, y, Format("%.2f", d), kChannel[ch], controls::TA_LEFT | controls::TA_BASELINE);
                }
            }
        }
    } else {
        // The lower bound of 1 keeps the column calculation below from dividing by zero.
        const int picWidth = std::max(1, t.m_Picture.m_iWidth);
        for (int ch = 0; ch < kMatchChannels; ++ch) {
            if (!m_SelectRGB.m_bSelected[static_cast<size_t>(ch)]) continue;
            SelectNewPen(dc, controls::PS_SOLID, kChannel[ch], 1);
            for (int patch = 0; patch < patches; ++patch) {
                if (!patchShown(patch)) continue;
                const std::vector<double>& profile = t.m_Profile[ch][patch];
                const double mean = t.m_dMean[ch][patch];
                for (int c = 0; c < cameras; ++c) {
                    if (!t.m_bFound[c]) continue;
                    const int start = t.m_Picture.SumCameraPixels(c - 1);
                    // Cut to the columns the profile really has. An empty profile, or a camera
                    // reaching past its end, therefore reads nothing out of range.
                    const int end = std::min<int>(start + t.m_Picture.PixCameras(c), static_cast<int>(profile.size()));
                    // A new list for each patch and camera, so no line is drawn across the border
                    // between two cameras.
                    std::vector<QPoint> line;
                    double sum = 0.0;
                    int n = 0;
                    int column = -1;
                    for (int x = start; x < end; ++x) {
                        // Scales picture columns to plot columns. With 7200 pixels on a plot of
                        // 640, about 11 neighbouring pixels share one column: x = 11 still gives
                        // offset 0, x = 12 gives 1.
                        const int px = p.left + static_cast<int>(static_cast<int64_t>(x) * p.Width() / picWidth);
                        const double v = profile[static_cast<size_t>(x)] - mean;
                        // This view sets one dot per picture pixel, without averaging. The
                        // continue leaves n at 0, so the line code after the loop adds nothing
                        // here.
                        if (view == kLpf) {
                            dc->setPen(controls::ColorFromRef(kChannel[ch]));
                            dc->drawPoint(px, LevelRow(p, v));
                            continue;
                        }
                        // The column has changed, so the mean of the finished one becomes a point.
                        // The test of n skips the very first pixel, where column is still -1 and
                        // there is nothing to average.
                        if (px != column && n > 0) {
                            line.emplace_back(column, LevelRow(p, sum / n));
                            sum = 0.0;
                            n = 0;
                        }
                        column = px;
                        sum += v;
                        ++n;
                    }
                    // The last column has no successor to trigger its output, so it is added here.
                    if (n > 0) line.emplace_back(column, LevelRow(p, sum / n));
                    Polyline(dc, line);
                }
                if (onePatch)
                    controls::GdiTextOut(*dc, p.right - 4, p.top + 4 + ch * (kFontHeight + 2), Format("%.2f", mean),
                                         kChannel[ch], controls::TA_RIGHT | controls::TA_TOP);
            }
            DeletePen(dc);
        }
    }

    // The patch boxes in the right margin: "All", then each patch in the
    // first camera's colour.
    const int boxLeft = p.right + (width - p.right) / 4;
    // The boxes take the middle half of the right margin: at a width of 800 they run from 740 to
    // 780.
    const int boxRight = width - (width - p.right) / 4;
    // Shrinks with the number of patches but stays between 8 and 24 pixels. Nine patches in a
    // height of 400 would allow 36, which is cut to 24.
    const int boxHeight = std::max(8, std::min(24, p.Height() / (patches + 2)));
    controls::GdiTextOut(*dc, (boxLeft + boxRight) / 2, p.top - 2, "Patch", kBlack, controls::TA_CENTER | controls::TA_BOTTOM);
    // Box 0 is "All" and box b stands for patch b - 1. OnLButtonUp depends on this order, since it
    // turns the position in m_Boxes back into a patch.
    for (int b = 0; b <= patches; ++b) {
        MatchBox box{boxLeft, p.top + b * (boxHeight + 4), boxRight, p.top + b * (boxHeight + 4) + boxHeight};
        COLORREF fill = kWhite;
        if (b > 0) {
            // The mean is brought into 0 to 255 before the cast, so that each channel fits its
            // byte in the colour.
            auto level = [&](int ch) { return static_cast<int>(std::clamp(t.m_dPatchMean[0][ch][b - 1], 0.0, 255.0)); };
            fill = Rgb(level(0), level(1), level(2));
        }
        const bool selected = (b == 0 && !onePatch) || (b > 0 && m_iPatch == b - 1);
        SelectNewPen(dc, controls::PS_SOLID, selected ? kGreen : kBlack, selected ? 3 : 1);
        SelectNewBrush(dc, fill);
        controls::GdiRectangle(*dc, box.left, box.top, box.right, box.bottom);
        DeleteBrush(dc);
        DeletePen(dc);
        if (b == 0)
            controls::GdiTextOut(*dc, (box.left + box.right) / 2, (box.top + box.bottom) / 2, "All", kBlack,
                                 controls::TA_CENTER | controls::TA_BASELINE);
        m_Boxes.push_back(box);
    }
    DeleteFont(dc);
    return true;
}

// The view selector sees the click only if the colour selector did not take it.
void CCISMatch_Control::OnLButtonDown(unsigned buttons, QPoint point)
{
    if (!m_SelectRGB.OnClick(buttons, point)) m_SelectView.OnClick(buttons, point);
}

void CCISMatch_Control::OnLButtonUp(unsigned /*buttons*/, QPoint point)
{
    // Uses the boxes of the latest drawing; box 0 yields -1, meaning "All". The loop must end
    // after the hit, because SelectPatch asks for a redraw and drawing rebuilds m_Boxes.
    for (size_t b = 0; b < m_Boxes.size(); ++b)
        if (m_Boxes[b].Contains(point)) {
            SelectPatch(static_cast<int>(b) - 1);
            return;
        }
}

// ---------------------------------------------------------------------------
// IT8 match

CIT8Match_Control::CIT8Match_Control(QWidget* parent)
    : CBasicTestControl(parent)
{
    m_SelectView.SetLabel(kScan, "Scan");
    m_SelectView.SetLabel(kDiff, "Diff");
    m_SelectView.SetLabel(kCorr, "Corr");
    m_SelectView.m_bSelected[kScan] = true;
}

CIT8Match_Control::~CIT8Match_Control() = default;

// Returns 0 without a test, which lets callers loop over cameras without checking m_pTest
// themselves.
int CIT8Match_Control::CameraCount() const
{
    return m_pTest != nullptr ? CameraCountOf(m_pTest->m_pScanner, m_pTest->m_Picture) : 0;
}

// Does not redraw; the caller does that once the control is set up.
void CIT8Match_Control::SetTest(CIT8_Match_Test* test)
{
    m_pTest = test;
    PresetCameras();
}

// Marks the cameras found by the latest test, plus the reference. "Ref" has no fixed index but
// follows the last camera: with three cameras, A to C are 0 to 2 and "Ref" is 3. Without a test
// the loop does not run, m_pTest is not touched and "Ref" sits at 0. It has to run again after
// each test, because the found cameras may differ, and it discards the user's choice.
void CIT8Match_Control::PresetCameras()
{
    auto& s = m_SelectCamera;
    s.m_bEnabled.fill(false);
    s.m_bSelected.fill(false);
    const int cameras = CameraCount();
    for (int c = 0; c < cameras; ++c) {
        s.SetLabel(c, std::string(1, static_cast<char>('A' + c)));
        s.m_bSelected[static_cast<size_t>(c)] = m_pTest->m_bFound[c] != 0;
    }
    s.SetLabel(cameras, "Ref");
    s.m_bSelected[static_cast<size_t>(cameras)] = true;
}

int CIT8Match_Control::SelectedView() const
{
    for (int v = kScan; v <= kCorr; ++v)
        if (m_SelectView.m_bSelected[static_cast<size_t>(v)]) return v;
    return kScan;
}

void CIT8Match_Control::SelectView(int view)
{
    for (int v = kScan; v <= kCorr; ++v) m_SelectView.m_bSelected[static_cast<size_t>(v)] = v == view;
    Redraw();
}

bool CIT8Match_Control::DrawTest(QPainter* dc, int width, int height)
{
    m_iPoints = 0;
    if (dc == nullptr) return true;
    FillWhite(dc, width, height);
    if (m_pTest == nullptr || m_pTest->m_Picture.m_iHeight <= kMatchMinLines) return true;
    const CIT8_Match_Test& t = *m_pTest;
    const Plot p = MakePlot(width, height);
    const int cameras = CameraCount();
    const int view = SelectedView();
    SelectNewFont(dc, kFontHeight, "", 400);
    dc->setBackgroundMode(Qt::TransparentMode);

    PlaceSelector(m_SelectRGB, p.left / 5, p.top);
    m_SelectRGB.Draw(dc);
    PlaceSelector(m_SelectView, p.left / 5 + 12, p.top + 60);
    m_SelectView.Draw(dc);
    PlaceSelector(m_SelectCamera, p.left / 5 + 12, p.top + 120);
    m_SelectCamera.Draw(dc);

    // Kept as a fraction, so that rounding does not add up over the patches; positions are cut to
    // whole pixels only when used.
    const double patchWidth = p.Width() / static_cast<double>(kIt8GreyPatches);
    auto selectedCamera = [&](int c) { return m_SelectCamera.m_bSelected[static_cast<size_t>(c)]; };
    // The entry just after the last camera, as PresetCameras lays it out.
    const bool ref = selectedCamera(cameras);

    if (view == kScan) {
        // This view has its own scale, with 0 on the bottom edge and 255 on the top one. At a
        // height of 400 a value of 128 lies 201 rows above the bottom.
        const double unit = p.Height() / 255.0;
        SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
        controls::GdiLine(*dc, p.left, p.top, p.left, p.bottom);
        controls::GdiLine(*dc, p.left, p.bottom, p.right, p.bottom);
        DeletePen(dc);
        controls::GdiTextOut(*dc, p.left - 4, p.top, "255", kBlack, controls::TA_RIGHT | controls::TA_TOP);
        controls::GdiTextOut(*dc, p.left - 4, p.bottom, "0", kBlack, controls::TA_RIGHT | controls::TA_BOTTOM);
        // Draws one value per patch, placed at the middle of the patch's strip with patch 0 at the
        // left. The value comes in as a callable, so measured and reference data share the same
        // code.
        auto curve = [&](auto value, int ch, controls::PenStyle style) {
            std::vector<QPoint> line;
            for (int patch = 0; patch < kIt8GreyPatches; ++patch)
                line.emplace_back(p.left + static_cast<int>((patch + 0.5) * patchWidth),
                                  static_cast<int>(std::lround(p.bottom - value(patch) * unit)));
            SelectNewPen(dc, style, kChannel[ch], 1);
            Polyline(dc, line);
            DeletePen(dc);
            m_iPoints += static_cast<int>(line.size());
        };
        for (int ch = 0; ch < 3; ++ch) {
            if (!m_SelectRGB.m_bSelected[static_cast<size_t>(ch)]) continue;
            for (int c = 0; c < cameras; ++c)
                if (selectedCamera(c)) curve([&](int patch) { return t.m_dMeasured[c][patch][ch]; }, ch, controls::PS_SOLID);
            // The reference uses the channel's own colour and is told apart by its dotted line.
            if (ref) curve([&](int patch) { return t.m_dReference[patch][ch]; }, ch, controls::PS_DOT);
        }
        DeleteFont(dc);
        return true;
    }

    // "Diff" and "Corr": measured (or white-balanced) minus reference.
    if (view == kCorr) {
        for (int v = 0; v <= 240; v += 20) {
            // The same 0 to 255 axis as patchX uses in this view, so the grid lines can be read as
            // values of the points: 20 lies 50 pixels from the left edge of a 640-pixel plot.
            const int x = p.left + static_cast<int>(v / 255.0 * p.Width());
            SelectNewPen(dc, controls::PS_SOLID, kLightGrey, 1);
            controls::GdiLine(*dc, x, p.top, x, p.bottom);
            DeletePen(dc);
            controls::GdiTextOut(*dc, x, p.top - 2, Format("%d", v), kGrey, controls::TA_CENTER | controls::TA_BOTTOM);
        }
    }
    DrawDeviationScale(*this, dc, p);
    // "Diff" places the patches evenly but in reverse, with patch 0 at the right, unlike "Scan".
    // "Corr" places a patch by its white-balanced value in channel 1 for all three curves, so the
    // points of one patch stand above each other.
    auto patchX = [&](int c, int patch) -> int {
        if (view == kDiff) return p.left + static_cast<int>((kIt8GreyPatches - 1 - patch + 0.5) * patchWidth);
        return p.left + static_cast<int>(t.m_dWhiteBalanced[c][patch][1] / 255.0 * p.Width());
    };
    // The ticks follow camera A's patches (the only camera measured).
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    for (int patch = 0; patch < kIt8GreyPatches; ++patch) {
        // Without a valid channel 1 value the patch has no position on this axis.
        if (view == kCorr && t.m_bWhiteBalanceInvalid[0][patch][1]) continue;
        const int x = patchX(0, patch);
        controls::GdiLine(*dc, x, p.bottom, x, p.bottom + 4);
        controls::GdiTextOut(*dc, x, p.bottom + 5, Format("%d", patch), kBlack, controls::TA_CENTER | controls::TA_TOP);
    }
    DeletePen(dc);
    for (int ch = 0; ch < 3; ++ch) {
        if (!m_SelectRGB.m_bSelected[static_cast<size_t>(ch)]) continue;
        for (int c = 0; c < cameras; ++c) {
            if (!selectedCamera(c)) continue;
            std::vector<QPoint> line;
            for (int patch = 0; patch < kIt8GreyPatches; ++patch) {
                // A point needs two valid values: its own channel for the height and channel 1 for
                // the position. A patch left out makes no gap; the line joins its neighbours
                // directly.
                if (view == kCorr && (t.m_bWhiteBalanceInvalid[c][patch][ch] || t.m_bWhiteBalanceInvalid[c][patch][1]))
                    continue;
                const double value = view == kDiff ? t.m_dMeasured[c][patch][ch] : t.m_dWhiteBalanced[c][patch][ch];
                // A measured 130 against a reference of 127.5 is a level of +2.5, which is row 205
                // when zero is at 250 and the unit is 18.18.
                line.emplace_back(patchX(c, patch), LevelRow(p, value - t.m_dReference[patch][ch]));
            }
            SelectNewPen(dc, controls::PS_SOLID, kChannel[ch], 1);
            Polyline(dc, line);
            DeletePen(dc);
            m_iPoints += static_cast<int>(line.size());
        }
    }
    DeleteFont(dc);
    return true;
}

void CIT8Match_Control::OnLButtonDown(unsigned buttons, QPoint point)
{
    if (m_SelectRGB.OnClick(buttons, point)) return;
    if (m_SelectView.OnClick(buttons, point)) return;
    const size_t ref = static_cast<size_t>(CameraCount());
    // Read before OnClick, which can change the mark, so that a click on "Ref" can be told from
    // one on a camera. Camera clicks keep their effect in all views.
    const bool refBefore = m_SelectCamera.m_bSelected[ref];
    if (m_SelectCamera.OnClick(buttons, point) && SelectedView() != kScan &&
        m_SelectCamera.m_bSelected[ref] != refBefore) {
        // "Ref" is a choice of the "Scan" view only.
        m_SelectCamera.m_bSelected[ref] = refBefore;
        // Shows the restored mark.
        Redraw();
    }
}

}  // namespace qln::checkbench
