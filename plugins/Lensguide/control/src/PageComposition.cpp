// The composition of a wizard page: the background copy (or the plain page
// colour) with the step's pictures written into the page in one piece, the
// buttons, and the 50 ms blink of the title box.
#include <QPainter>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "controls/BasicTestControl.h"
#include "controls/SymbolPainter.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/DibBuffer.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/WizardSteps.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

using qln::lensguide::CDibBuffer;
using qln::lensguide::PixelH1y;

// One flag for all instances of the control. OnBlinkTimer holds it across its call to
// PumpMessages, so a tick that arrives from inside that call returns at once instead of nesting.
bool CCameraAdjustmentControle::s_bBlinkBusy = false;

namespace {

// The plain page colour with the background switched off.
constexpr uint8_t kPlainRed = 169, kPlainGreen = 186, kPlainBlue = 226;

// Writes one pixel in the buffer's byte order: blue, green, red. A null pointer from PixelH1y
// drops the pixel. RedLine1 and DrawBracket do no clipping of their own and rely on this test.
void SetPagePixel(uint8_t* bits, int W, int H, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    if (uint8_t* p = PixelH1y(bits, W, H, x, y)) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
    }
}

// Steps along the longer axis, so the line has no gaps. From 460, 284 to 360, 220 there are n =
// 100 steps, and step 50 lands on x = 410, y = 252. The loop runs to n inclusive, so both end
// points are drawn.
void RedLine1(uint8_t* bits, int W, int H, int x0, int y0, int x1, int y1)
{
    const int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; ++i) {
        // With both ends on the same point n is 0. The test avoids the division by zero and the
        // loop still sets that one pixel.
        const int x = n ? x0 + (x1 - x0) * i / n : x0, y = n ? y0 + (y1 - y0) * i / n : y0;
        SetPagePixel(bits, W, H, x, y, 255, 0, 0);
    }
}

// The built-in pictures of a step: a picture, a camera picture, a red
// pointer, a text frame (top, left, right, bottom).
enum class Op { Picture, Camera, Pointer, TextFrame };
// One drawing instruction. DrawPagePictures reads the fields according to op, so a changed op also
// changes the meaning of the four numbers.
struct Element {
    Op op;
    // Null for Pointer and TextFrame, which don't read it. Picture and Camera entries must have a
    // string, since it is turned into a std::string or its first letter is read.
    const char* member;  // the picture member, or the camera letter as "A" .. "G"
    // Picture and Camera use a, b as the centre x, y and ignore c, d. Pointer uses them as x0, y0,
    // x1, y1. TextFrame has the vertical value first, unlike the others.
    int a, b, c, d;
};
// An initializer_list does not own its elements. Entries belong in a table with static lifetime,
// such as kBuiltIn; one built inside a function and handed out would point at dead storage.
struct StepPictures {
    std::initializer_list<int> steps;
    std::initializer_list<Element> elements;
};

// Elements are drawn in the order listed, so later ones lie over earlier ones, and camera pictures
// come first in their entries. Each step number stands in one entry only. The search does not stop
// at the first match, so a step listed twice would get both sets.
const StepPictures kBuiltIn[] = {
    {{2},
     {{Op::Picture, "pattern", 222, 305, 0, 0}, {Op::Picture, "focusPattern", 339, 307, 0, 0},
      {Op::Picture, "calibrationSheet", 455, 632, 0, 0}, {Op::Picture, "digit1", 232, 260, 0, 0},
      {Op::Picture, "digit2", 349, 260, 0, 0}, {Op::Picture, "digit3", 465, 260, 0, 0}}},
    {{4},
     {{Op::Camera, "E", 500, 330, 0, 0}, {Op::Picture, "circle38", 415, 313, 0, 0},
      {Op::Picture, "circle38", 485, 271, 0, 0}, {Op::Picture, "circle38", 476, 349, 0, 0},
      {Op::Picture, "circle38", 441, 387, 0, 0}, {Op::Picture, "circle38", 542, 410, 0, 0},
      {Op::Picture, "circle38", 598, 307, 0, 0}}},
    {{5}, {{Op::Camera, "B", 520, 377, 0, 0}, {Op::Picture, "largeCircle", 378, 332, 0, 0}}},
    {{6}, {{Op::Camera, "D", 500, 350, 0, 0}, {Op::Pointer, nullptr, 428, 331, 539, 218}}},
    {{8},
     {{Op::Camera, "B", 520, 377, 0, 0}, {Op::Picture, "smallCircle", 516, 302, 0, 0},
      {Op::Pointer, nullptr, 528, 296, 617, 243}, {Op::Picture, "smallCircle", 487, 315, 0, 0},
      {Op::Pointer, nullptr, 476, 305, 424, 232}}},
    {{9}, {{Op::Camera, "B", 520, 377, 0, 0}, {Op::Pointer, nullptr, 522, 284, 607, 202}}},
    {{10},
     {{Op::Camera, "B", 520, 377, 0, 0}, {Op::Picture, "circle", 546, 401, 0, 0},
      {Op::Pointer, nullptr, 531, 415, 379, 461}}},
    {{11, 18, 38}, {{Op::Picture, "pattern", 460, 305, 0, 0}, {Op::TextFrame, nullptr, 252, 258, 759, 396}}},
    {{12}, {{Op::Picture, "mascot", 400, 360, 0, 0}}},
    {{14, 43}, {{Op::TextFrame, nullptr, 296, 258, 759, 440}}},
    {{15, 45},
     {{Op::Picture, "focusPattern", 309, 307, 0, 0}, {Op::Picture, "insertFocusSheet", 409, 577, 0, 0},
      {Op::TextFrame, nullptr, 146, 258, 759, 260}}},
    {{19, 21, 39, 42, 54},
     {{Op::Camera, "A", 190, 266, 0, 0}, {Op::Picture, "circle", 527, 397, 0, 0},
      {Op::Picture, "circle", 328, 288, 0, 0}, {Op::Picture, "circle", 346, 354, 0, 0}}},
    {{20},
     {{Op::Camera, "D", 475, 361, 0, 0}, {Op::Pointer, nullptr, 612, 436, 637, 471},
      {Op::Pointer, nullptr, 582, 415, 637, 372}, {Op::Pointer, nullptr, 418, 403, 364, 511}}},
    {{22, 24}, {{Op::Camera, "D", 500, 350, 0, 0}, {Op::Picture, "largeCircle", 481, 237, 0, 0}}},
    {{23, 25, 50},
     {{Op::Camera, "D", 500, 350, 0, 0}, {Op::Picture, "circle", 425, 282, 0, 0},
      {Op::Picture, "circle", 589, 277, 0, 0}, {Op::Picture, "circle", 604, 365, 0, 0}}},
    {{26, 34}, {{Op::Camera, "C", 540, 344, 0, 0}, {Op::Picture, "circle", 517, 387, 0, 0}}},
    {{29},
     {{Op::Camera, "C", 440, 314, 0, 0}, {Op::Picture, "turnCW", 343, 365, 0, 0},
      {Op::Pointer, nullptr, 422, 341, 588, 242}}},
    {{30},
     {{Op::Camera, "C", 440, 389, 0, 0}, {Op::Picture, "turnCCW", 418, 375, 0, 0},
      {Op::Pointer, nullptr, 422, 416, 588, 317}}},
    {{31},
     {{Op::Camera, "C", 440, 299, 0, 0}, {Op::Picture, "turnCCW", 328, 369, 0, 0},
      {Op::Picture, "turnCW", 328, 359, 0, 0}, {Op::Pointer, nullptr, 422, 326, 588, 227}}},
    {{32}, {{Op::Camera, "C", 440, 314, 0, 0}, {Op::Pointer, nullptr, 422, 341, 588, 242}}},
    {{35, 46}, {{Op::Camera, "B", 520, 317, 0, 0}, {Op::Picture, "circle", 517, 269, 0, 0}}},
    {{36, 47}, {{Op::Camera, "B", 520, 317, 0, 0}, {Op::Picture, "largeCircle", 558, 278, 0, 0}}},
    {{37, 48}, {{Op::Camera, "B", 520, 317, 0, 0}, {Op::Picture, "circle", 517, 269, 0, 0}}},
    {{40}, {{Op::Camera, "D", 474, 330, 0, 0}, {Op::Pointer, nullptr, 612, 406, 666, 401}}},
    {{44}, {{Op::TextFrame, nullptr, 375, 258, 759, 519}}},
    {{49}, {{Op::Picture, "pattern", 433, 306, 0, 0}, {Op::TextFrame, nullptr, 221, 258, 759, 365}}},
    {{52},
     {{Op::Camera, "D", 500, 350, 0, 0}, {Op::Picture, "circle", 425, 282, 0, 0},
      {Op::Picture, "circle", 589, 277, 0, 0}, {Op::Picture, "circle", 604, 365, 0, 0},
      {Op::Pointer, nullptr, 424, 302, 504, 485}, {Op::Pointer, nullptr, 582, 296, 504, 485},
      {Op::Pointer, nullptr, 590, 382, 504, 485}}},
    {{57, 58}, {{Op::Picture, "mascotDone", 400, 375, 0, 0}}},
    {{61}, {{Op::Picture, "mascot", 400, 375, 0, 0}}},
    {{62}, {{Op::Picture, "oneCamera", 222, 305, 0, 0}}},
    {{63},
     {{Op::Picture, "oneCamera", 222, 292, 0, 0}, {Op::Pointer, nullptr, 309, 266, 336, 313},
      {Op::Pointer, nullptr, 704, 266, 677, 313}, {Op::Pointer, nullptr, 333, 237, 360, 194},
      {Op::Pointer, nullptr, 680, 237, 652, 194}}},
};

}  // namespace

namespace {

#if defined(__x86_64__)
// Four pixels a step with one byte shuffle: blue, green, red to blue, green,
// red, 255. Reads 16 bytes for 12, so it stops while 16 bytes of the row are
// left; returns the pixels done.
__attribute__((target("ssse3"))) int ConvertRowSsse3(const uint8_t* s, uint32_t* t, int W)
{
    // An index of -1 makes the shuffle write a zero byte. That leaves every fourth byte free for
    // the OR with alpha below.
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    // x + 6 <= W leaves at least 18 bytes of the row, enough for the 16 byte read; with 5 pixels
    // left there would be only 15. For W = 10 the loop runs at x = 0 and x = 4 and returns 8, and
    // the caller converts the last two pixels.
    for (; x + 6 <= W; x += 4) {
        // The unaligned load is needed because the source moves on by 12 bytes a step, so its
        // address is not a multiple of 16 in general.
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), _mm_or_si128(_mm_shuffle_epi8(in, order), alpha));
    }
    return x;
}

// The background's rows from file order (red, green, blue) to the page's
// (blue, green, red), four pixels a step: reads and writes 16 bytes for 12,
// so it stops while 16 bytes of both rows are left; the caller's bytes
// beyond the pixels done are written again by its own loop. Returns the
// pixels done.
__attribute__((target("ssse3"))) int SwapRowSsse3(const uint8_t* s, uint8_t* t, int W)
{
    // Swaps red and blue within each pixel. The four -1 entries write zeros over the 4 bytes after
    // the finished pixels, so a row must be done from left to right: the next step or the caller's
    // loop then puts the real values there.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= W; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 3 * x), _mm_shuffle_epi8(in, order));
    }
    return x;
}
#endif

// The overlay mode's pictures (ATAC scanners): a picture at overlay points,
// or (member null) the red line of an overlay item, in drawing order.
struct OverlayElement {
    // Null selects DrawOverlayPointer; a name selects a picture drawn at the marker point.
    const char* member;
    // An index, not a coordinate. For a picture it goes to OverlayMarkerPoint, which may yield no
    // position, and then the picture is left out.
    int point;
};
struct OverlayPictures {
    std::initializer_list<int> steps;
    std::initializer_list<OverlayElement> elements;
};
// The counterpart of kBuiltIn for overlay mode, also drawn in the order listed: on step 8 the line
// of item 18 lies under the first small circle. Steps 51 and 59 have no entry because their
// markers depend on the state of the control, and DrawOverlayMarkers handles them in code.
const OverlayPictures kOverlay[] = {
    {{4}, {{"circle38", 3}, {"circle38", 4}, {"circle38", 5}, {"circle38", 9}, {"circle38", 12}, {"circle38", 11}}},
    {{5}, {{"largeCircle", 22}}},
    {{6}, {{nullptr, 18}}},
    {{7, 10}, {{"circle", 12}, {nullptr, 18}}},
    {{8}, {{nullptr, 18}, {"smallCircle", 23}, {nullptr, 19}, {"smallCircle", 24}, {nullptr, 20}}},
    {{9}, {{nullptr, 19}, {"smallCircle", 24}, {nullptr, 18}}},
    {{19, 21, 39, 42, 54}, {{"circle", 7}, {"circle", 8}, {"circle", 9}}},
    {{20}, {{nullptr, 18}, {nullptr, 19}, {nullptr, 20}}},
    {{22, 24}, {{"largeCircle", 6}}},
    {{23, 25, 50}, {{"circle", 3}, {"circle", 4}, {"circle", 5}}},
    {{26, 34}, {{"circle", 12}}},
    {{27}, {{"circle", 12}, {nullptr, 18}, {nullptr, 19}}},
    {{28}, {{"circle", 16}, {nullptr, 18}, {"cameraKey", 3}}},
    {{29}, {{"turnCW", 17}, {"circle", 16}, {nullptr, 18}}},
    {{30}, {{"turnCCW", 17}, {"circle", 16}, {nullptr, 18}}},
    {{31}, {{"sprite1", 17}, {"circle", 16}, {nullptr, 18}}},
    {{32}, {{"circle", 16}, {nullptr, 18}}},
    {{33}, {{"circle", 16}, {nullptr, 18}, {nullptr, 19}}},
    {{35, 46, 37, 48}, {{"circle", 11}}},
    {{36, 47}, {{"largeCircle", 10}}},
    {{40}, {{nullptr, 18}}},
    {{52}, {{"circle", 3}, {nullptr, 18}, {"circle", 4}, {nullptr, 19}, {"circle", 5}, {nullptr, 20}}},
    {{73},
     {{"circle38", 3}, {"circle38", 4}, {"circle38", 5}, {nullptr, 18}, {nullptr, 19}, {nullptr, 20}, {nullptr, 21}}},
};

}  // namespace

// Copies the finished buffer straight into the page image, turning it the right way up and setting
// alpha to 255. It returns false before touching the page if the sizes differ or the format is not
// RGB32, and RedrawPage then paints the buffer through the painter.
bool WriteDibIntoPage(const CDibBuffer& dib, QImage& page)
{
    const int W = dib.Width(), H = dib.Height();
    if (W < 1 || H < 1 || page.width() != W || page.height() != H || page.format() != QImage::Format_RGB32)
        return false;
    const uint8_t* bits = dib.Bits();
    const int stride = dib.Stride();
#if defined(__x86_64__)
    // The processor is asked once and the answer kept. Without SSSE3 the shuffle must not run, as
    // it would be an illegal instruction; x then stays 0 and the plain loop converts the whole
    // row.
    static const bool fast = __builtin_cpu_supports("ssse3");
#endif
    for (int row = 0; row < H; ++row) {
        // The buffer holds the bottom row first, so with H = 600 page row 0 comes from buffer row
        // 599. The cast makes the product std::size_t, so it cannot overflow an int.
        const uint8_t* s = bits + static_cast<std::size_t>(H - 1 - row) * stride;
        // If the QImage shares its pixels with another one, the non-const scanLine makes its own
        // copy first, so the other image keeps its content.
        auto* t = reinterpret_cast<uint32_t*>(page.scanLine(row));
        int x = 0;
#if defined(__x86_64__)
        if (fast)
            x = ConvertRowSsse3(s, t, W);
#endif
        // Takes over at the first pixel the shuffle left, which is pixel 0 if it did not run. The
        // source holds blue, green, red, hence s[2] goes to the red position at bit 16.
        for (s += 3 * x; x < W; ++x, s += 3)
            t[x] = 0xff000000u | static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[1]) << 8 | s[0];
    }
    return true;
}

// Creates the picture on first use and hands out the same object afterwards. Since that object
// keeps the centre of its last use, a caller must set the centre before each Draw.
CBlend& CCameraAdjustmentControle::PagePicture(const std::string& member)
{
    auto& item = m_PagePictures[member];
    if (!item) {
        item = std::make_unique<CBlend>();
        item->SetFileName(PictureFile(member));
    }
    return *item;
}

// The circles and arrows tested by name go to their own drawing methods with the point packed into
// one integer. Any other name is taken from the picture cache. A new special name has to be tested
// before the cache part, or it is treated as a plain picture.
void CCameraAdjustmentControle::DrawPictureAt(uint8_t* bits, const std::string& member, int x, int y, double)
{
    const int64_t at = PackPoint(x, y);
    if (member == "circle38")
        return DrawCircle38At(bits, at);
    if (member == "largeCircle")
        return DrawLargeCircleAt(bits, at);
    if (member == "smallCircle")
        return DrawSmallCircleAt(bits, at);
    if (member == "circle")
        return DrawCircleAt(bits, at);
    if (member == "turnCW")
        return DrawTurnArrowCWAt(bits, at);
    if (member == "turnCCW")
        return DrawTurnArrowCCWAt(bits, at);
    if (member == "sprite1")
        return DrawDoubleArrowAt(bits, at);
    // A name without a file draws nothing. The return comes before PagePicture, so no cache entry
    // is made for it.
    if (PictureFile(member).empty())
        return;
    CBlend& item = PagePicture(member);
    item.SetCentre(x, y);
    item.Draw(bits, m_iPageWidth, m_iPageHeight);
}

void CCameraAdjustmentControle::DrawCameraPictureAt(uint8_t* bits, char letter, int x, int y)
{
    // If there is no picture for the letter, the step is drawn without it and its circles and
    // pointers still appear.
    if (CBlend* item = GetCameraPicture(letter)) {
        item->SetCentre(x, y);
        item->Draw(bits, m_iPageWidth, m_iPageHeight);
    }
}

void CCameraAdjustmentControle::DrawRedPointer(uint8_t* bits, int x0, int y0, int x1, int y1)
{
    // The ends change places here: DrawPointerAt gets x1, y1 first. For step 9 the table has 522,
    // 284, 607, 202, and the call passes 607, 202 before 522, 284.
    DrawPointerAt(bits, PackPoint(x1, y1), PackPoint(x0, y0));
}

// x, y is the centre and w, h the full size; the longer side decides the direction, and equal
// sides give the vertical form. For 620, 261, 66, 15 the bar covers x 587 to 652 and y 260 to 261,
// with ticks over y 254 to 268.
void CCameraAdjustmentControle::DrawBracket(uint8_t* bits, int x, int y, int w, int h)
{
    const int W = m_iPageWidth, H = m_iPageHeight;
    auto fill = [&](int left, int top, int width, int height) {
        for (int yy = top; yy < top + height; ++yy)
            for (int xx = left; xx < left + width; ++xx)
                SetPagePixel(bits, W, H, xx, yy, 0, 0, 0);
    };
    if (h < w) {  // a horizontal bar with vertical ticks
        fill(x - w / 2, y - 1, w, 2);
        fill(x - w / 2, y - h / 2, 2, h);
        // The 2 subtracted is the tick's own thickness, so it ends flush with the bar: in the
        // example above it covers x 651 and 652.
        fill(x - w / 2 + w - 2, y - h / 2, 2, h);
    } else {  // a vertical bar with horizontal ticks
        fill(x - 1, y - h / 2, 2, h);
        fill(x - w / 2, y - h / 2, w, 2);
        fill(x - w / 2, y - h / 2 + h - 2, w, 2);
    }
}

// The gauge bar is built anew for each call and keeps nothing, so range and rectangle must both be
// set before Draw. Callers pass the four limits in rising order, for example -16, -5, 5, 16.
void CCameraAdjustmentControle::DrawScale(uint8_t* bits, int x, int y, int width, int height, double min, double lo,
                                          double hi, double max)
{
    qln::lensguide::CGaugeBar bar;
    bar.SetRange(min, lo, hi, max);
    bar.SetRect(x, y, width, height, 0);
    bar.Draw(bits, m_iPageWidth, m_iPageHeight);
}

// The rectangle passed in is the inner area; the frame goes 10 pixels outside it on each side. The
// corners are inclusive, hence the 9: an area at 321, 463 of 376 by 28 gets a frame from 311, 453
// to 706, 500.
void CCameraAdjustmentControle::DrawNumberField(uint8_t* bits, int x, int y, int width, int height, bool highlighted)
{
    CReliefArea& field = highlighted ? m_NumberFieldLit : m_NumberField;
    field.m_Bmp.SetFileName(PictureFile("numberField"));
    field.x0 = x - 10, field.y0 = y - 10, field.x1 = x + width + 9, field.y1 = y + height + 9;
    field.DrawFrame(bits, m_iPageWidth, m_iPageHeight);
}

void CCameraAdjustmentControle::DrawNumberFieldAround(uint8_t* bits, const CPlaceRect& r)
{
    DrawNumberField(bits, r.x, r.y, r.cx, r.cy, false);
}

// The quick scan-width page's scale with its field and brackets, the value
// box's field and (on its own page) the screw picture and the arrow-text box.
void CCameraAdjustmentControle::DrawQuickScanWidthParts(uint8_t* bits, bool ownPage)
{
    const CPlaceRect& g = m_Layout.gauge[19];  // 321, 238, 376, 28
    DrawScale(bits, g.x, g.y, g.cx, g.cy, -6, -0.1, 0.1, 6);
    DrawNumberField(bits, g.x, g.y, g.cx, g.cy, false);
    // With the rectangle noted above the middle is y = 252, and the brackets stand at x = 311 and
    // x = 707, 10 pixels outside the scale's edges. Both are higher than wide, so DrawBracket
    // gives them a vertical bar.
    const int cy = g.y + g.cy / 2;
    DrawBracket(bits, g.x - 10, cy, 15, 36);
    DrawBracket(bits, g.x + g.cx + 10, cy, 15, 66);
    if (ownPage)
        DrawPictureAt(bits, "scanWidthScrew", 70, 672);
    const CPlaceRect& value = m_Layout.gauge[20];
    DrawNumberField(bits, value.x, value.y, value.cx, value.cy, true);
    if (ownPage) {
        const CPlaceRect& text = m_Layout.gauge[21];
        DrawNumberField(bits, text.x, text.y, text.cx, text.cy, true);
    }
}

// The order is top, left, right, bottom, while DrawSoftFrame takes left, top, right, bottom. All
// are int, so the compiler won't notice a mix-up. Step 11 passes 252, 258, 759, 396: the frame
// starts at x = 258, y = 252.
void CCameraAdjustmentControle::DrawTextFrame(uint8_t* bits, int top, int left, int right, int bottom)
{
    m_TextFrame.m_Bmp.SetFileName(PictureFile("textFrame"));
    m_TextFrame.x0 = left, m_TextFrame.y0 = top, m_TextFrame.x1 = right, m_TextFrame.y1 = bottom;
    m_TextFrame.DrawArea(bits, m_iPageWidth, m_iPageHeight);
}

void CCameraAdjustmentControle::DrawSoftFrame(uint8_t* bits, int left, int top, int right, int bottom)
{
    m_SoftFrame.m_Bmp.SetFileName(PictureFile("softFrame2"));
    m_SoftFrame.x0 = left, m_SoftFrame.y0 = top, m_SoftFrame.x1 = right, m_SoftFrame.y1 = bottom;
    m_SoftFrame.DrawArea(bits, m_iPageWidth, m_iPageHeight);
}

// Draws everything that belongs to the current step into the buffer, from back to front: the
// pattern overview, then either the overlay markers or the built-in pictures, then the parts
// common to both modes. Steps 1 and 64 take a short way out and get no common parts.
void CCameraAdjustmentControle::DrawPagePictures(uint8_t* bits)
{
    if (!bits)
        return;
    const int step = m_Step;
    // Noted only once there is a buffer to draw on; the null return above leaves the earlier value
    // in place.
    m_iComposedStep = step;
    const int W = m_iPageWidth;
    if (step != 1 && step != 64)
        DrawPatternOverview(bits, true);
    // Without an adjustment thread the page uses the built-in pictures.
    const bool overlay = m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_iPictureSet.load() == 1;
    // The steps that draw the built-in pictures in both modes.
    static const std::initializer_list<int> kBothModes = {2, 11, 12, 13, 14, 15, 16, 17, 18, 38, 43, 44, 45, 49, 57, 58, 61, 62, 63};
    // A step in kBothModes keeps its built-in pictures even in overlay mode: step 15 is still
    // drawn from kBuiltIn. A new step that has no overlay markers needs an entry there, or in
    // overlay mode its kBuiltIn pictures are skipped.
    const bool overlayStep = overlay && std::find(kBothModes.begin(), kBothModes.end(), step) == kBothModes.end();
    // Must come before the markers, which are drawn on top of it.
    if (overlayStep)
        DrawChosenCameraPicture(bits);
    if (step == 1 || step == 64) {
        if (!overlayStep) {
            DrawPictureAt(bits, "mascot", 200, 360);
            DrawCameraPictureAt(bits, 'F', 540, 430);
        }
        // The frame starts at y = 156 on step 1 and 100 pixels higher on step 64. Its right edge
        // follows the page width.
        DrawSoftFrame(bits, 5, step == 1 ? 156 : 56, W - 12, 540);
        return;
    }
    if (overlayStep) {
        DrawOverlayMarkers(bits);
        DrawCommonParts(bits);
        return;
    }
    for (const StepPictures& entry : kBuiltIn) {
        if (std::find(entry.steps.begin(), entry.steps.end(), step) == entry.steps.end())
            continue;
        for (const Element& e : entry.elements) {
            switch (e.op) {
            case Op::Picture: DrawPictureAt(bits, e.member, e.a, e.b); break;
            case Op::Camera: DrawCameraPictureAt(bits, e.member[0], e.a, e.b); break;
            case Op::Pointer: DrawRedPointer(bits, e.a, e.b, e.c, e.d); break;
            case Op::TextFrame: DrawTextFrame(bits, e.a, e.b, e.c, e.d); break;
            }
        }
    }
    // Steps whose pictures depend on state or need more than the table can express. This runs
    // after the table, so for steps such as 15 or 36 these parts lie over the table's pictures.
    switch (step) {
    case 7:
        DrawCameraPictureAt(bits, 'B', 520, 377);
        DrawRedPointer(bits, 522, 284, 607, 202);
        DrawRedPointer(bits, 487, 319, 411, 228);
        DrawRedPointer(bits, 391, 336, 308, 302);
        DrawPictureAt(bits, "circle", 546, 401);
        DrawRedPointer(bits, 531, 415, 379, 461);
        // Any hint other than 0 draws camera picture E after everything above. Kind 1 adds a
        // circle; kind 2 draws E once more, 30 pixels higher.
        if (m_iScrewHintKind != 0) {
            DrawCameraPictureAt(bits, 'E', 500, 360);
            if (m_iScrewHintKind == 1)
                DrawPictureAt(bits, "circle38", 485, 271);
            else if (m_iScrewHintKind == 2)
                DrawCameraPictureAt(bits, 'E', 500, 330);
        }
        break;
    case 13:
    case 16:
    case 17:
        // The pointers are tested from the outside in before the camera count is read. With any
        // other count the page has no scanner picture here. DrawButtons relies on this picture
        // when it leaves out the buttons for cameras A and B.
        if (m_ptrContScan && m_ptrContScan->m_ptrScanner && m_ptrContScan->m_ptrScanner->GetCameraCount() == 2) {
            DrawPictureAt(bits, "twoCameraScanner", 228, 241, 0.8);
            DrawPictureAt(bits, "letterA", 603, 257);
            DrawPictureAt(bits, "letterB", 403, 257);
        }
        break;
    case 15:
    case 45:
        // Two lines one pixel apart in x give a thicker stroke.
        RedLine1(bits, W, m_iPageHeight, 460, 284, 360, 220);
        RedLine1(bits, W, m_iPageHeight, 461, 284, 361, 220);
        break;
    case 36: case 37: case 47: case 48:
        DrawPictureAt(bits, "focusOk", 415, 267);
        DrawPictureAt(bits, "focusBad", 415, 628);
        break;
    case 59: {
        // Kind 0 shows all six circles, kinds 1 to 4 show one group each, and any other value
        // leaves just the camera picture. The positions are those of step 4 moved down by 30, as
        // the camera picture stands at y = 360 instead of 330, so the picture and its circles must
        // be moved together.
        const int k = m_iScrewHintKind;
        DrawCameraPictureAt(bits, 'E', 500, 360);
        if (k == 2 || k == 0)
            DrawPictureAt(bits, "circle38", 415, 343);
        if (k == 1 || k == 0)
            DrawPictureAt(bits, "circle38", 485, 301);
        if (k == 3 || k == 0) {
            DrawPictureAt(bits, "circle38", 476, 379);
            DrawRedPointer(bits, 490, 369, 599, 215);
        }
        if (k == 4 || k == 0) {
            DrawPictureAt(bits, "circle38", 441, 417);
            DrawPictureAt(bits, "circle38", 542, 440);
            DrawPictureAt(bits, "circle38", 598, 337);
        }
        break;
    }
    default: break;
    }
    DrawCommonParts(bits);
}

// Places the markers at points supplied by OverlayMarkerPoint instead of fixed page positions. The
// table is worked through first, then the steps that depend on the hint kind or on the target
// being reached.
void CCameraAdjustmentControle::DrawOverlayMarkers(uint8_t* bits)
{
    const int step = m_Step;
    auto at = [&](const char* member, int index) {
        QPoint p;
        // A coordinate of 0 counts as no position, so a point with x or y equal to 0 gets no
        // marker.
        if (OverlayMarkerPoint(index, &p) && p.x() != 0 && p.y() != 0)
            DrawPictureAt(bits, member, p.x(), p.y());
    };
    for (const OverlayPictures& entry : kOverlay)
        if (std::find(entry.steps.begin(), entry.steps.end(), step) != entry.steps.end())
            for (const OverlayElement& e : entry.elements) {
                if (e.member)
                    at(e.member, e.point);
                else
                    DrawOverlayPointer(bits, e.point);
            }
    if (step == 59) {
        const int k = m_iScrewHintKind;
        if (k == 2 || k == 0)
            at("circle38", 9);
        if (k == 1 || k == 0)
            at("circle38", 12);
        if (k == 3 || k == 0)
            at("circle38", 11);
        // The pointer belongs to kind 3 alone; kind 0 shows every circle but no pointer. The
        // built-in version of step 59 differs and draws its pointer for both kinds.
        if (k == 3)
            DrawOverlayPointer(bits, 18);
        if (k == 4 || k == 0)
            for (int index : {3, 4, 5})
                at("circle38", index);
    }
    // One large circle until the target is reached, then three circles with their pointers. 15 +
    // index pairs them up: circles 3, 4 and 5 go with pointers 18, 19 and 20.
    if (step == 51) {
        if (!m_bTargetReached)
            at("largeCircle", 6);
        else
            for (int index : {3, 4, 5}) {
                at("circle", index);
                DrawOverlayPointer(bits, 15 + index);
            }
    }
    // These two stand at fixed page positions even in overlay mode. DrawPagePictures has the same
    // coordinates for the built-in mode, so a move has to be made in both places.
    if (step == 36 || step == 37 || step == 47 || step == 48) {
        DrawPictureAt(bits, "focusOk", 415, 267);
        DrawPictureAt(bits, "focusBad", 415, 628);
    }
}

// Scales, fields and panels that do not depend on where the camera picture comes from. It is
// called last in both modes, so these parts lie over the pictures.
void CCameraAdjustmentControle::DrawCommonParts(uint8_t* bits)
{
    const int step = m_Step;
    const bool overlay = m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_iPictureSet.load() == 1;
    switch (step) {
    case 32:
        DrawScale(bits, 321, 493, 376, 28, -16, -5, 5, 16);
        if (m_bDebugView) {
            QPoint p;
            if (OverlayMarkerPoint(17, &p))
                DrawPictureAt(bits, "dummyArrow", p.x(), p.y() + 5);
        }
        break;
    case 40:
        DrawPictureAt(bits, "leverHorizontal", 296, 663);
        DrawNumberField(bits, 472, 507, 74, 28, true);
        DrawScale(bits, 321, 463, 376, 28, -7, -0.5, 0.5, 7);
        DrawNumberField(bits, 321, 463, 376, 28, false);
        break;
    case 51:
        DrawBracket(bits, 620, 261, 66, 15);
        DrawBracket(bits, 620, 528, 36, 15);
        // Step 51 has no entry in kBuiltIn, so its camera picture and circles are drawn here. In
        // overlay mode DrawOverlayMarkers has already drawn the circles, and repeating them at
        // fixed positions would show them twice.
        if (!overlay) {
            DrawCameraPictureAt(bits, 'D', 410, 350);
            DrawPictureAt(bits, "largeCircle", 394, 225);
        }
        DrawScale(bits, 607, 270, 27, 249, 0, 5.9, 6.1, 12);
        DrawNumberField(bits, 607, 270, 27, 249, false);
        DrawPictureAt(bits, "scanWidthScrew", 169, 672);
        DrawNumberField(bits, 645, 381, 58, 28, true);
        DrawNumberField(bits, 671, 308, 104, 28, true);
        // The camera picture, the three circles and the pointers are those of step 52 moved 90
        // pixels to the left, for example 425 to 335 and 504 to 414. That leaves room for the
        // vertical scale at x = 607.
        if (m_bTargetReached && !overlay) {
            DrawPictureAt(bits, "circle", 335, 282);
            DrawPictureAt(bits, "circle", 499, 277);
            DrawPictureAt(bits, "circle", 514, 365);
            DrawRedPointer(bits, 334, 302, 414, 485);
            DrawRedPointer(bits, 492, 296, 414, 485);
            DrawRedPointer(bits, 500, 382, 414, 485);
        }
        break;
    case 41:
    case 55:
    case 56: DrawFocusPanel(bits); break;
    case 65:
    case 66: DrawNumberFieldAround(bits, m_Layout.profileWide); break;
    case 67:
        DrawQuickScanWidthParts(bits, true);
        DrawNumberFieldAround(bits, m_Layout.profileLeft);
        DrawNumberFieldAround(bits, m_Layout.profileRight);
        break;
    case 68:
        DrawNumberFieldAround(bits, m_Layout.profileLeft);
        DrawNumberFieldAround(bits, m_Layout.profileRight);
        DrawFocusPanel(bits);
        break;
    case 74:
        DrawNumberFieldAround(bits, m_Layout.profileWide);
        // Only quick entry 2 adds the scan width parts and the two narrow profile fields; the
        // other entries show just the wide profile.
        if (m_iQuickEntry == 2) {
            DrawQuickScanWidthParts(bits, false);
            DrawNumberFieldAround(bits, m_Layout.profileLeft);
            DrawNumberFieldAround(bits, m_Layout.profileRight);
        }
        break;
    case 60:
        DrawPictureAt(bits, "sprite1", 570, 462);
        DrawCameraPictures(bits);
        break;
    default: break;
    }
}

// Builds the page in a separate buffer and writes it to the page image in one go, so no half-drawn
// background gets there. The debug list, buttons, quick marks and step text are then painted on
// top through the page painter, and must come after that write or it would cover them.
void CCameraAdjustmentControle::RedrawPage()
{
    // Comes first because DrawButtons, further down, shows only buttons whose visible flag is set.
    SetButtonsForStep();
    QPainter* dc = PageDC();
    if (dc && m_Background) {
        const int W = m_iPageWidth, H = m_iPageHeight;
        CDibBuffer copy(W, H);
        // The copy loop below takes W by H pixels from the background, so another size would shear
        // the rows or read past the end of the data. Such a background is logged at each redraw
        // and replaced by the plain colour.
        const bool sameSize = m_Background->width == W && m_Background->height == H;
        if (!sameSize)
            TheLog().WriteLine(0, "Lensguide: the background's size differs from the page's; the plain colour is drawn");
        uint8_t* bits = copy.Bits();
        const int stride = copy.Stride();
        if (bits && sameSize && m_Settings.ShowBackground) {
            // File order (bottom row first) is memory order: swap to BGR row by row.
            // The page is redrawn at every step: the shuffle keeps the
            // unoptimised test build from swapping byte by byte.
            const uint8_t* src = m_Background->rgb.data();
#if defined(__x86_64__)
            static const bool fast = __builtin_cpu_supports("ssse3");
#endif
            // The source rows follow each other without padding, 3 * W bytes each, while the
            // buffer's rows are stride bytes apart. The two must be advanced separately.
            for (int r = 0; r < H; ++r, src += 3 * W) {
                uint8_t* row = bits + static_cast<std::size_t>(r) * stride;
                int done = 0;
#if defined(__x86_64__)
                if (fast)
                    done = SwapRowSsse3(src, row, W);
#endif
                // x counts bytes here, not pixels, so it starts at 3 * done. It also overwrites
                // the zeros the last shuffle left behind the finished pixels.
                for (int x = 3 * done; x < 3 * W; x += 3) {
                    row[x] = src[x + 2];
                    row[x + 1] = src[x + 1];
                    row[x + 2] = src[x];
                }
            }
        } else if (bits) {
            // Only the first row is filled pixel by pixel; the others are copied from it, which is
            // why the loop below starts at row 1.
            uint8_t* first = bits;
            for (int x = 0; x < 3 * W; x += 3)
                first[x] = kPlainBlue, first[x + 1] = kPlainGreen, first[x + 2] = kPlainRed;
            for (int r = 1; r < H; ++r)
                std::memcpy(bits + static_cast<std::size_t>(r) * stride, first, static_cast<std::size_t>(3) * W);
        }
        DrawPagePictures(copy.Bits());
        // The direct copy is refused if the page image has another size or format; the slower way
        // through a QImage and the painter covers that case.
        if (!WriteDibIntoPage(copy, m_PageImage))
            dc->drawImage(0, 0, qln::lensguide::DibToImage(copy));
    } else if (m_Step != 1 && m_Step != 64) {
        // Nothing to draw the pictures on: the page's clicks still land.
        LayOutClickAreas();
    }
    if (m_bDebugView)
        DrawDebugList(dc);
    DrawButtons();
    DrawQuickMarks(dc);
    // The page width and the layout are both set before the text is drawn, as DrawStepText
    // receives nothing but the painter.
    m_PageText.m_iPageWidth = m_iPageWidth;
    FillPageTextLayout();
    m_PageText.DrawStepText(dc);
}

// Adds the state marks of the quick page; on other steps or in other wizard modes it does nothing.
// RedrawPage calls it for the whole page and MarkQuickMeasured for a new mark alone.
void CCameraAdjustmentControle::DrawQuickMarks(QPainter* dc)
{
    if (!dc || m_Step != 74 || m_iWizardMode != 1)
        return;
    // The tick symbols are drawn with a test control's pens.
    qln::controls::CBasicTestControl pens;
    qln::controls::CSymbolPainter symbols(&pens);
    // The smaller of the two counts keeps the index within the entries as well as the areas laid
    // out for them.
    for (int i = 0; i < std::min(m_nQuickEntries, m_nQuickEntryAreas); ++i) {
        const CLtrbRect& r = m_rcQuickEntry[i];
        const int y = (r.top + r.bottom) / 2 + 5;
        // State 1 gives a green tick, 2 a screw and 3 a yellow tick. Any other value, such as 0
        // for an entry not yet measured, gives no mark.
        switch (m_QuickEntryState[i]) {
        case 1: symbols.DrawTickSymbol(dc, 187, y, 5, 2, qln::controls::Rgb(0, 255, 0)); break;
        case 2: DrawScrewSymbol(dc, 187, y, 5, 2); break;
        case 3: symbols.DrawTickSymbol(dc, 187, y, 5, 2, qln::controls::Rgb(255, 255, 0)); break;
        default: break;
        }
    }
    for (int k = 0; k < std::min(m_nCameraAreas, 4); ++k)
        if (m_bQuickCameraMeasured[k])
            symbols.DrawTickSymbol(dc, m_rcCameraArea[k].right - 15, 579, 5, 2, qln::controls::Rgb(0, 255, 0));
}

// Sets the marks for the current quick entry and the given camera. A camera outside 0 to 3 is
// passed over, and the entry can still be marked.
void CCameraAdjustmentControle::MarkQuickMeasured(int camera)
{
    if (m_Step != 74 || m_iWizardMode != 1)
        return;
    bool marked = false;
    // Only state 0 moves to 1, so an entry already showing a screw or a yellow tick keeps it.
    if (m_iQuickEntry >= 0 && m_iQuickEntry < 10 && m_QuickEntryState[m_iQuickEntry] == 0) {
        m_QuickEntryState[m_iQuickEntry] = 1;
        marked = true;
    }
    if (camera >= 0 && camera < 4 && !m_bQuickCameraMeasured[camera]) {
        m_bQuickCameraMeasured[camera] = true;
        marked = true;
    }
    // Repeated calls change nothing and cause no repaint. A new mark can be painted over the
    // existing page without RedrawPage, because this method only adds marks and never takes one
    // away.
    if (marked) {
        DrawQuickMarks(PageDC());
        Invalidate();
    }
}

void CCameraAdjustmentControle::DrawButtons()
{
    QPainter* dc = PageDC();
    if (!dc)
        return;
    const int y = 578;
    // Filters out hidden buttons in one place, so the calls below can list every button. Several
    // share a position, such as Next and Exit at x = 727 when the offset is 0; the visible flags
    // decide which of them appears.
    auto show = [&](CButtonControle& b, int x, int by, const std::string& label) {
        if (b.m_bVisible)
            b.Show(x, by, label.c_str(), dc);
    };
    show(m_btnNext, 727 + m_iNextButtonOffset, y, "Next");
    if (m_Step != 1)
        show(m_btnBack, 627 + m_iBackButtonOffset, y, "Back");
    const int n = CameraCount();
    CButtonControle* cameras[4] = {&m_btnCameraA, &m_btnCameraB, &m_btnCameraC, &m_btnCameraD};
    for (int k = 1; k <= 4; ++k) {
        if (n == 2 && k <= 2)
            continue;  // the two-camera page shows them in its picture
        // The integer division spreads the buttons evenly: with four cameras the step is 548 / 5 =
        // 109, giving x = 341, 450, 559 and 668. The letter follows from k, so k = 1 is Camera A.
        show(*cameras[k - 1], 232 + k * (548 / (n + 1)), 257, std::string("Camera ") + static_cast<char>('A' + k - 1));
    }
    show(m_btnHint, 427, y, HintLabel());
    show(m_btnExpertMode, 127, y, LoadPluginString(6415));
    show(m_btnExit, 727, y, "Exit");
    show(m_btnPatternInserted, 351, y, "Optical Adjustment Pattern Inserted");
    show(m_btnRunAgain, 327, y, "Run again");
}

// One tick of the title blink. If the step has changed since the blink began, the blink is ended
// instead of drawing the banner on the wrong page.
void CCameraAdjustmentControle::OnBlinkTimer()
{
    if (s_bBlinkBusy)
        return;
    s_bBlinkBusy = true;
    if (m_bBlinking) {
        if (m_Step != m_BlinkStep) {
            m_BlinkStep = 0;
            EndBlink();
            // This early return has to release the flag as well; left set, it would stop every
            // later tick in all instances.
            s_bBlinkBusy = false;
            return;
        }
        m_TitleBanner.Draw(PageDC());
        Invalidate();
        // Handles waiting messages within the tick, and these may include the next one. The busy
        // flag is therefore released only after this call.
        qln::controls::PumpMessages();
    }
    s_bBlinkBusy = false;
}

}  // namespace lensguide
