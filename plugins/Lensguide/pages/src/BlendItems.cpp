/*
 * Draws the wizard page's items, nearly all of them straight into the page's 24-bit memory.
 * Sprites and relief areas load their bitmap at the first draw, settle their position, clip to the
 * page and then combine each bitmap pixel with the page pixel below it. Bitmap pixels are
 * red-green-blue with the bottom row first, while page pixels are blue-green-red, so the channel
 * indices cross in every blend. Two row rules are in use: PixelHy, where page row 0 has no memory,
 * and PixelH1y, which covers rows 0 to H - 1. The geometric items write plain colours through one
 * clipped helper, and the spinning frame uses a painter instead.
 */
#include "lensguide/BlendItems.h"

#include "lensguide/DibBuffer.h"

#include <QLabel>
#include <QPainter>
#include <QPolygon>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <cmath>

namespace qln::lensguide {

// Stretches a bitmap over a longer span by repeating one position: the start and the end are
// copied one to one and everything between shows `split`. With size 20, split 11 and span 50,
// positions 0 to 10 map to themselves, 11 to 41 give 11, and 42 to 49 give 12 to 19.
int SpreadIndex(int p, int span, int size, int split)
{
    if (size <= 0)
        return 0;
    const int tail = size - 1 - split;  // bitmap positions after `split`
    int index;
    if (p < split)
        index = p;
    else if (p >= span - tail)
        index = size - (span - p);
    else
        index = split;
    // Needed for tiny bitmaps: size 1 has split 1, which is already past its only index 0.
    return std::clamp(index, 0, size - 1);
}

CSpreadBMP::CSpreadBMP() = default;

bool CSpreadBMP::LoadBmp()
{
    auto pixels = ReadBmp24(m_szFileName);
    // The gate hears of success too, because that clears the failure it remembers.
    m_gate.Loaded(m_szFileName, pixels.has_value(), MissingText());
    if (!pixels) {
        m_pData.clear();
        return false;
    }
    m_iWidth = pixels->width;
    m_iHeight = pixels->height;
    m_iDataSize = m_iWidth * m_iHeight * 3;
    // The column that gets repeated when the bitmap is spread: 11 for a width of 20.
    m_iSplit = m_iWidth / 2 + 1;
    m_pData = std::move(pixels->rgb);
    return true;
}

// Cheap enough to call at every draw: loaded pixels are kept, and a file that failed is not read
// again until the gate sees it changed.
bool CSpreadBMP::EnsureLoaded()
{
    if (HasPixels())
        return true;
    if (!m_gate.ShouldTry(m_szFileName))
        return false;
    return LoadBmp();
}

// --- centred sprites --------------------------------------------------------

namespace {
// Page coordinates, both ends inclusive. A bitmap wholly off the page gives a last value below the
// first, so the drawing loops do not run.
struct Placement {
    int left, top;              // the bitmap's top-left corner on the page
    int firstRow, lastRow;      // page rows drawn
    int firstColumn, lastColumn;
};

// Step 5 of the centred drawing: rows 1..H-2, columns 1..W-2, and never past
// the bitmap.
Placement Place(int cx, int cy, int w, int h, int W, int H)
{
    Placement p{};
    // Integer halves: centre 100 and width 20 cover columns 90 to 109.
    p.left = cx - w / 2;
    p.top = cy - h / 2;
    p.firstRow = std::max(p.top, 1);
    p.lastRow = std::min(p.top + h - 1, H - 2);
    p.firstColumn = std::max(p.left, 1);
    p.lastColumn = std::min(p.left + w - 1, W - 2);
    return p;
}

bool SameColour(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
}  // namespace

void CBlend::SetCentre(int x, int y)
{
    m_iCentreX = x;
    m_iCentreY = y;
}

void CBlend::SetCentre(int64_t packed)
{
    // The low 32 bits are x and the high 32 bits are y, both signed: 0x0000000500000003 is x 3, y
    // 5.
    SetCentre(static_cast<int32_t>(packed & 0xFFFFFFFF), static_cast<int32_t>(packed >> 32));
}

bool CBlend::Prepare()
{
    // Has to be read before EnsureLoaded, after which the pixels exist and the first use can no
    // longer be told.
    const bool firstUse = !HasPixels();
    if (!EnsureLoaded())
        return false;
    if (firstUse && (m_iCentreX == -1 || m_iCentreY == -1)) {
        // An unset centre puts the bitmap's corner at column 1 and row 1, the first ones drawn:
        // width 20 gives centre 11, and 11 - 10 = 1.
        m_iCentreX = m_iWidth / 2 + 1;
        m_iCentreY = m_iHeight / 2 + 1;
    }
    // A corner with both parts set wins over the centre at each draw, so a centre given meanwhile
    // is overwritten here.
    if (m_iLeft != -1 && m_iTop != -1) {
        m_iCentreX = m_iLeft + m_iWidth / 2;
        m_iCentreY = m_iTop + m_iHeight / 2;
    }
    return true;
}

void CBlend::Draw(uint8_t* bits, int W, int H)
{
    if (!m_bVisible || !bits || W <= 0 || H <= 0 || !Prepare())
        return;
    const Placement p = Place(m_iCentreX, m_iCentreY, m_iWidth, m_iHeight, W, H);
    const uint8_t k0 = Key()[0], k1 = Key()[1], k2 = Key()[2];
    for (int y = p.firstRow; y <= p.lastRow; ++y) {
        // Rows 1..H-2 and columns 1..W-2: every pixel of the range is inside.
        uint8_t* t = PixelHy(bits, W, H, p.firstColumn, y);
        if (!t || p.firstColumn > p.lastColumn)
            continue;
        // Bitmap rows are stored bottom first, so page row `top` reads the last stored row. The
        // range check above comes first because an empty column range could point outside the
        // bitmap.
        const uint8_t* s = Pixel(p.firstColumn - p.left, m_iHeight - 1 - (y - p.top));
        for (int x = p.firstColumn; x <= p.lastColumn; ++x, s += 3, t += 3) {
            if (s[0] == k0 && s[1] == k1 && s[2] == k2)
                continue;
            // Multiplying only darkens: 255 in the bitmap leaves the page value as it is, 0 makes
            // it black, and 128 over 200 gives 100.
            t[0] = MultiplyRule(s[2], t[0]);
            t[1] = MultiplyRule(s[1], t[1]);
            t[2] = MultiplyRule(s[0], t[2]);
        }
    }
}

void CBlend_127::Draw(uint8_t* bits, int W, int H)
{
    if (!m_bVisible || !bits || W <= 0 || H <= 0 || !Prepare())
        return;
    const int left = m_iCentreX - m_iWidth / 2;
    const int top = m_iCentreY - m_iHeight / 2;
    const uint8_t* key = Key();
    // The outermost rows and columns are drawn here as well, unlike in CBlend. PixelH1y has a
    // memory row for each of 0 to H - 1, so after this clipping its result needs no null test.
    const int firstRow = std::max(top, 0), lastRow = std::min(top + m_iHeight - 1, H - 1);
    const int firstColumn = std::max(left, 0), lastColumn = std::min(left + m_iWidth - 1, W - 1);
    for (int y = firstRow; y <= lastRow; ++y) {
        const int v = m_iHeight - 1 - (y - top);
        for (int x = firstColumn; x <= lastColumn; ++x) {
            const uint8_t* s = Pixel(x - left, v);
            if (SameColour(s, key))
                continue;
            uint8_t* t = PixelH1y(bits, W, H, x, y);
            t[0] = ReliefRule(s[2], t[0], key[2]);
            t[1] = ReliefRule(s[1], t[1], key[1]);
            t[2] = ReliefRule(s[0], t[2], key[0]);
        }
    }
}

namespace {
// Centre rules of the sprites that hold their bitmap as a member.
bool PrepareSprite(CSpreadBMP& bmp, int& cx, int& cy, int left, int top, bool loadFirst)
{
    // Runs after the load, since both rules need the bitmap's size. cx and cy are references, so
    // the result stays in the sprite for later draws.
    if (loadFirst && (cx == -1 || cy == -1)) {
        cx = bmp.m_iWidth / 2 + 1;
        cy = bmp.m_iHeight / 2 + 1;
    }
    if (left != -1 && top != -1) {
        cx = left + bmp.m_iWidth / 2;
        cy = top + bmp.m_iHeight / 2;
    }
    return bmp.HasPixels();
}

bool Ensure(CSpreadBMP& bmp) { return bmp.EnsureLoaded(); }
}  // namespace

void CAlphaSprite::SetCentre(int x, int y)
{
    m_iCentreX = x;
    m_iCentreY = y;
    // One half of the corner at -1 is enough to switch the corner rule off; otherwise the next
    // draw would replace the centre just given.
    m_iTop = -1;
}

void CAlphaSprite::Draw(uint8_t* bits, int W, int H)
{
    if (!m_bVisible || !bits || W <= 0 || H <= 0)
        return;
    const bool firstUse = !m_Bmp.HasPixels();
    if (!Ensure(m_Bmp) || !PrepareSprite(m_Bmp, m_iCentreX, m_iCentreY, m_iLeft, m_iTop, firstUse))
        return;
    const int w = m_Bmp.m_iWidth, h = m_Bmp.m_iHeight;
    int left = m_iCentreX - w / 2, top = m_iCentreY - h / 2;
    // Moved inside the page: ends at W - 2 / H - 2 or starts at 1.
    if (left + w - 1 > W - 2)
        left = W - 2 - (w - 1);
    if (left < 1)
        left = 1;
    if (top + h - 1 > H - 2)
        top = H - 2 - (h - 1);
    if (top < 1)
        top = 1;
    const uint8_t* key = m_Bmp.Key();
    // Positions outside the bitmap do not count as key colour, so a shape that touches the
    // bitmap's border is not treated as ending there.
    auto isKey = [&](int u, int v) {
        return u >= 0 && u < w && v >= 0 && v < h && SameColour(m_Bmp.Pixel(u, v), key);
    };
    for (int y = top; y <= std::min(top + h - 1, H - 2); ++y) {
        const int v = h - 1 - (y - top);
        for (int x = left; x <= std::min(left + w - 1, W - 2); ++x) {
            const int u = x - left;
            const uint8_t* s = m_Bmp.Pixel(u, v);
            if (SameColour(s, key))
                continue;
            uint8_t* t = PixelHy(bits, W, H, x, y);
            if (!t)
                continue;
            // Counts the key-coloured pixels among the eight neighbours. Two or more mean the
            // outline of the shape, which is multiplied into the page; the inside is mixed by
            // m_dAlpha or, without alpha mode, copied.
            int keyNeighbours = 0;
            for (int dv = -1; dv <= 1; ++dv)
                for (int du = -1; du <= 1; ++du)
                    if ((du || dv) && isKey(u + du, v + dv))
                        ++keyNeighbours;
            for (int c = 0; c < 3; ++c) {
                const int sc = s[2 - c];
                if (keyNeighbours >= 2)
                    t[c] = MultiplyRule(sc, t[c]);
                else if (m_bAlphaMode)
                    t[c] = AlphaRule(sc, t[c], m_dAlpha);
                else
                    t[c] = static_cast<uint8_t>(sc);
            }
        }
    }
}

void CGraySprite::SetCentre(int x, int y)
{
    m_iCentreX = x;
    m_iCentreY = y;
}

void CGraySprite::Draw(uint8_t* bits, int W, int H)
{
    if (!m_bVisible || !bits || W <= 0 || H <= 0)
        return;
    const bool firstUse = !m_Bmp.HasPixels();
    if (!Ensure(m_Bmp) || !PrepareSprite(m_Bmp, m_iCentreX, m_iCentreY, m_iLeft, m_iTop, firstUse))
        return;
    const int w = m_Bmp.m_iWidth, h = m_Bmp.m_iHeight;
    const Placement p = Place(m_iCentreX, m_iCentreY, w, h, W, H);
    for (int y = p.firstRow; y <= p.lastRow; ++y) {
        const int v = h - 1 - (y - p.top);
        for (int x = p.firstColumn; x <= p.lastColumn; ++x) {
            const uint8_t* s = m_Bmp.Pixel(x - p.left, v);
            uint8_t* t = PixelHy(bits, W, H, x, y);
            if (!t)
                continue;
            // There is no key colour here. Grey pixels darken the page, so pure white leaves it
            // unchanged and works as transparent, while coloured pixels replace the page.
            const bool grey = s[0] == s[1] && s[1] == s[2];
            for (int c = 0; c < 3; ++c)
                t[c] = grey ? MultiplyRule(s[2 - c], t[c]) : s[2 - c];
        }
    }
}

// --- areas -------------------------------------------------------------------

void CHighlightRect::Draw(uint8_t* bits)
{
    // Only the memory is passed in, so these two members must match the real size of the page
    // behind `bits`.
    const int W = m_iPageWidth, H = m_iPageHeight;
    if (!bits || x1 < x0 || y1 < y0)
        return;
    const double k = m_iIntensity / 100.0;
    // Rows run from 1 to H because PixelHy puts page row H into memory row 0 and has none for page
    // row 0.
    for (int y = std::max(y0, 1); y <= std::min(y1, H); ++y) {
        for (int x = std::max(x0, 0); x <= std::min(x1, W - 1); ++x) {
            uint8_t* t = PixelHy(bits, W, H, x, y);
            if (!t)
                continue;
            // The outline gets half the strength: intensity 50 means 0.5 inside and 0.25 on the
            // edge. The test uses the rectangle's own edges, so a side cut off by the page adds no
            // edge at the page border.
            const bool edge = x == x0 || x == x1 || y == y0 || y == y1;
            for (int c = 0; c < 3; ++c)
                t[c] = LightenRule(t[c], edge ? k / 2 : k);
        }
    }
}

void CReliefArea::SetCentre(int x, int y)
{
    // Uses the size the bitmap has at this moment and does not load it. A bitmap of 100 x 40
    // centred on (200, 100) gives columns 150 to 249 and rows 80 to 119.
    x0 = x - m_Bmp.m_iWidth / 2;
    y0 = y - m_Bmp.m_iHeight / 2;
    x1 = x + m_Bmp.m_iWidth / 2 - 1;
    y1 = y + m_Bmp.m_iHeight / 2 - 1;
}

void CReliefArea::SetRect(int x, int y, int width, int height)
{
    x0 = x;
    y0 = y;
    // x1 and y1 belong to the area: x 10 with width 100 covers columns 10 to 110.
    x1 = x + width;
    y1 = y + height;
}

namespace {
// The relief rule's result for every bitmap and page value of each channel
// (blue, green, red in page order), made once per key colour and process.
std::shared_ptr<const std::vector<uint8_t>> ReliefTable(const std::array<uint8_t, 3>& key, bool brightened)
{
    static std::mutex lock;
    static std::map<std::pair<std::array<uint8_t, 3>, bool>, std::shared_ptr<const std::vector<uint8_t>>> tables;
    // Held while a table is built, so a second thread asking for the same key waits and then gets
    // the finished table.
    std::lock_guard guard(lock);
    // A reference to the map's slot, created empty on first request; the assignment below
    // therefore stores the table for later callers.
    auto& table = tables[{key, brightened}];
    if (!table) {
        auto made = std::make_shared<std::vector<uint8_t>>(3 * 256 * 256);
        for (int c = 0; c < 3; ++c)
            for (int sv = 0; sv < 256; ++sv)
                for (int tv = 0; tv < 256; ++tv)
                    (*made)[(c * 256 + sv) * 256 + tv] =
                        brightened ? ReliefBrightenedRule(sv, tv, key[c]) : ReliefRule(sv, tv, key[c]);
        table = std::move(made);
    }
    return table;
}
}  // namespace

// Covers the rectangle with the bitmap, stretched by SpreadIndex in both directions, and applies
// the relief rule through a lookup table. A left or top of -1 counts as not placed and draws
// nothing.
void CReliefArea::Spread(uint8_t* bits, int W, int H, bool borderOnly, bool brightened)
{
    if (!bits || W <= 0 || H <= 0 || x1 < x0 || y1 < y0 || x0 == -1 || y0 == -1)
        return;
    if (!Ensure(m_Bmp))
        return;
    const int w = m_Bmp.m_iWidth, h = m_Bmp.m_iHeight;
    const int spanX = x1 - x0 + 1, spanY = y1 - y0 + 1;
    const int splitY = h / 2 + 1;
    const uint8_t* key = m_Bmp.Key();
    // The rule's result for every bitmap and page value of each channel
    // (blue, green, red in page order), made once per key colour.
    const std::array<uint8_t, 3> pageKey{key[2], key[1], key[0]};
    // Each area keeps one table per variant and goes to the locked, shared map only when the key
    // colour has changed.
    std::shared_ptr<const std::vector<uint8_t>>& cached = m_Lut[brightened ? 1 : 0];
    if (!cached || m_LutKey[brightened ? 1 : 0] != pageKey) {
        cached = ReliefTable(pageKey, brightened);
        m_LutKey[brightened ? 1 : 0] = pageKey;
    }
    const std::vector<uint8_t>& lut = *cached;
    const int firstX = std::max(x0, 0), lastX = std::min(x1, W - 1);
    if (firstX > lastX)
        return;
    // Byte offsets into a bitmap row, worked out once for all rows. They are measured from x0 and
    // not from the clipped start, so an area partly off the page keeps its pattern in place.
    std::vector<int> columns(static_cast<std::size_t>(lastX - firstX + 1));
    for (int x = firstX; x <= lastX; ++x)
        columns[static_cast<std::size_t>(x - firstX)] = SpreadIndex(x - x0, spanX, w, m_Bmp.m_iSplit) * 3;
    const uint8_t* lutB = &lut[0];
    const uint8_t* lutG = &lut[256 * 256];
    const uint8_t* lutR = &lut[2 * 256 * 256];
    for (int y = std::max(y0, 0); y <= std::min(y1, H - 1); ++y) {
        const uint8_t* row = m_Bmp.Pixel(0, h - 1 - SpreadIndex(y - y0, spanY, h, splitY));
        uint8_t* line = PixelH1y(bits, W, H, 0, y);
        // The border is 10 pixels deep on each side; such a row is drawn over its full width.
        const bool borderRow = y - y0 < 10 || y1 - y < 10;
        for (int x = firstX; x <= lastX; ++x) {
            if (borderOnly && !borderRow && x - x0 >= 10 && x1 - x >= 10) {
                // With x0 = 0 and x1 = 99, column 10 jumps to 89 and the loop's own step goes on
                // to 90, the first column of the right border.
                x = std::max(x, x1 - 10);  // past the inside, to the right border
                continue;
            }
            const uint8_t* s = row + columns[static_cast<std::size_t>(x - firstX)];
            uint8_t* t = line + static_cast<std::size_t>(x) * 3;
            // The table index is bitmap value times 256 plus page value, within the part for that
            // channel.
            t[0] = lutB[s[2] * 256 + t[0]];
            t[1] = lutG[s[1] * 256 + t[1]];
            t[2] = lutR[s[0] * 256 + t[2]];
        }
    }
}

void CReliefArea::DrawFrame(uint8_t* bits, int W, int H)
{
    if (!m_bVisible)
        return;
    Spread(bits, W, H, true, false);
    if (m_bOption && bits) {
        // The inner rectangle of this page (the highlight's own 800 x 600
        // default would put it on other rows of an 800 x 800 page).
        CHighlightRect inner;
        // Columns x0 + 10 to x1 - 10 are just those the 10-pixel border leaves free, so no column
        // between the borders is blended twice.
        inner.x0 = x0 + 10;
        inner.y0 = y0 + 10;
        inner.x1 = x1 - 10;
        inner.y1 = y1 - 10;
        inner.m_iPageWidth = W;
        inner.m_iPageHeight = H;
        inner.m_iIntensity = 50;
        inner.Draw(bits);
    }
}

void CReliefArea::DrawArea(uint8_t* bits, int W, int H)
{
    if (!m_bVisible)
        return;
    Spread(bits, W, H, false, m_bOption);
    // The option lasts for one visible draw and must be set again before the next; DrawFrame
    // leaves it set. A hidden area returns earlier and keeps it.
    m_bOption = false;
}

void CReliefArea::Shade(uint8_t* bits, int W, int H, double k)
{
    if (!bits || x1 < x0 || y1 < y0)
        return;
    // Needs no bitmap and does not look at m_bVisible. The row range follows PixelHy, as in the
    // highlight.
    for (int y = std::max(y0, 1); y <= std::min(y1, H); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, W - 1); ++x)
            if (uint8_t* t = PixelHy(bits, W, H, x, y))
                for (int c = 0; c < 3; ++c)
                    t[c] = ShadeRule(t[c], k);
}

// --- geometric items ---------------------------------------------------------

namespace {
// Takes red, green, blue and stores them in page order. Pixels outside the page are dropped here,
// so the geometric items below can run past its edges without clipping of their own.
void Put(uint8_t* bits, int W, int H, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    if (uint8_t* t = PixelHy(bits, W, H, x, y)) {
        t[0] = b;
        t[1] = g;
        t[2] = r;
    }
}
}  // namespace

void CRedLine::Draw(uint8_t* bits, int W, int H)
{
    if (!bits || m_iStartX == -1 || m_iStartY == -1 || m_iEndX == -1 || m_iEndY == -1)
        return;
    // The start dot, 11 rows high: half width 2 gives 5 columns at its top and bottom, half width
    // 5 gives 11 in the middle.
    static constexpr int kHalfWidths[11] = {2, 4, 4, 5, 5, 5, 5, 5, 4, 4, 2};
    for (int row = 0; row < 11; ++row)
        for (int dx = -kHalfWidths[row]; dx <= kHalfWidths[row]; ++dx)
            Put(bits, W, H, m_iStartX + dx, m_iStartY - 5 + row, 255, 0, 0);
    const double dx = m_iEndX - m_iStartX, dy = m_iEndY - m_iStartY;
    // A line shorter than one pixel gives 0, so the loop is skipped, nothing is divided by zero
    // and only the dot is drawn.
    const int distance = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    for (int i = 0; i < distance; ++i) {
        // From (10, 10) to (13, 14) the distance is 5 and the last step, i = 4, lands on (12, 13).
        // The 3 x 3 brush then reaches the end point.
        const int px = m_iStartX + static_cast<int>(dx * i / distance);
        const int py = m_iStartY + static_cast<int>(dy * i / distance);
        for (int by = -1; by <= 1; ++by)
            for (int bx = -1; bx <= 1; ++bx)
                Put(bits, W, H, px + bx, py + by, 255, 0, 0);
    }
}

void CGaugeBar::SetRange(double min, double lo, double hi, double max)
{
    m_dMin = min;
    m_dLo = lo;
    m_dHi = hi;
    m_dMax = max;
    // Until a range is given, the bar shows its colours without the window.
    m_bShowWindow = true;
}

void CGaugeBar::SetRect(int x, int y, int width, int height, int margin)
{
    x0 = x - margin;
    y0 = y - margin;
    // The edges are inclusive: x 100, width 50 and margin 5 give columns 95 to 154. SetBounds
    // takes edges that are inclusive already and so subtracts nothing.
    x1 = x + width + margin - 1;
    y1 = y + height + margin - 1;
}

void CGaugeBar::SetBounds(int top, int left, int right, int bottom, int margin)
{
    y0 = top - margin;
    x0 = left - margin;
    x1 = right + margin;
    y1 = bottom + margin;
}

void CGaugeBar::Draw(uint8_t* bits, int W, int H)
{
    if (!bits || x1 < x0 || y1 < y0)
        return;
    // The colours run along the longer side; a square counts as horizontal.
    const bool horizontal = x1 - x0 >= y1 - y0;
    const int length = horizontal ? x1 - x0 + 1 : y1 - y0 + 1;
    const int thickness = horizontal ? y1 - y0 + 1 : x1 - x0 + 1;
    const double half = length / 2.0;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            uint8_t* t = PixelHy(bits, W, H, x, y);
            if (!t)
                continue;
            const int along = horizontal ? x - x0 : y - y0;
            // Distance from the middle, which is pure green, towards red at the ends. At length
            // 100, position 0 has u = 50, so green 0 and red 255; position 50 has green 255 and
            // red 0. m_dAlpha is the share of the bar's colour against the page's.
            const double u = std::fabs(along - half);
            const double a = m_dAlpha;
            t[0] = static_cast<uint8_t>(std::clamp(static_cast<int>((1 - a) * t[0]), 0, 255));
            t[1] = static_cast<uint8_t>(std::clamp(static_cast<int>((1 - a) * t[1] + a * (255 - 255 * u / half)), 0, 255));
            t[2] = static_cast<uint8_t>(std::clamp(static_cast<int>((1 - a) * t[2] + a * 255 * u / half), 0, 255));
        }
    }
    // Without a range above zero the scaling below would have no valid divisor, so the window is
    // left out.
    if (!m_bShowWindow || !(m_dMax > m_dMin))
        return;
    // One bar thickness stays free at each end. Length 200, thickness 20, range 0 to 10 and limits
    // 4 and 6 leave 160 usable pixels, and the window runs from 20 + 64 = 84 to 20 + 96 = 116.
    const double usable = length - 2.0 * thickness;
    const int from = thickness + static_cast<int>(usable * (m_dLo - m_dMin) / (m_dMax - m_dMin));
    const int to = thickness + static_cast<int>(usable * (m_dHi - m_dMin) / (m_dMax - m_dMin));
    for (int along = from; along <= to; ++along) {
        for (int across = 0; across < thickness; ++across) {
            // Only a frame 2 pixels thick is drawn, so the colours stay visible inside the window.
            const bool frame = along - from < 2 || to - along < 2 || across < 2 || thickness - 1 - across < 2;
            if (!frame)
                continue;
            if (horizontal)
                Put(bits, W, H, x0 + along, y0 + across, 0, 0, 0);
            else
                Put(bits, W, H, x0 + across, y0 + along, 0, 0, 0);
        }
    }
}

void CBlackArrow::Draw(uint8_t* bits, int W, int H)
{
    if (!bits || !(0 < x0 && x0 < x1))
        return;
    // The shaft is 3 rows high and stops at x1 - 2. Carried on to x1, it would blunt the tip,
    // which is a single pixel.
    for (int row = y - 1; row <= y + 1; ++row)
        for (int x = x0; x <= x1 - 2; ++x)
            Put(bits, W, H, x, row, 0, 0, 0);
    // The head: column x1 - k is 2k + 1 rows high, up to the head size.
    for (int k = 0; 2 * k + 1 <= m_iHeadSize; ++k)
        for (int row = y - k; row <= y + k; ++row)
            Put(bits, W, H, x1 - k, row, 0, 0, 0);
}

void CIBeamMarker::Draw(uint8_t* bits, int W, int H)
{
    if (!bits || !(x > 0 && y > 0 && w >= 0 && h > 0))
        return;
    auto block = [&](int left, int top, int width, int height) {
        for (int row = top; row < top + height; ++row)
            for (int column = left; column < left + width; ++column)
                Put(bits, W, H, column, row, 0, 0, 0);
    };
    // The longer side carries the bar, and equal sides give an upright one. Lying, with x 100, w
    // 40 and h 10, the bar fills columns 80 to 119 and its end caps, 2 pixels thick, lie at 80 and
    // 118.
    if (h < w) {
        const int left = x - w / 2;
        block(left, y, w, 2);
        block(left, y - h / 2, 2, h);
        block(left + w - 2, y - h / 2, 2, h);
    } else {
        const int top = y - h / 2;
        block(x, top, 2, h);
        block(x - w / 2, top, w, 2);
        block(x - w / 2, top + h - 2, w, 2);
    }
}

namespace {
// One angle for all frames in the process, so several frames on show turn each other on with each
// draw.
std::atomic<double>& SharedAngle()
{
    static std::atomic<double> angle{0.0};
    return angle;
}
}  // namespace

double CSpinningFrame::Angle() { return SharedAngle().load(); }
void CSpinningFrame::SetAngle(double angle) { SharedAngle().store(angle); }

void CSpinningFrame::Draw(QPainter* dc)
{
    if (!dc || !(x > 0 && y > 0 && w >= 0 && h > 0))
        return;
    // The angle counts in units of pi: a step of 0.1 is 18 degrees, and 20 draws make a full turn.
    const double angle = SharedAngle().load() + 0.1;
    SharedAngle().store(angle);
    const int dx = static_cast<int>(std::cos(angle * 3.1415926535) * (w / 2));
    const int dy = static_cast<int>(std::sin(angle * 3.1415926535) * (h / 2));
    QPolygon frame;
    // Starts in the middle of the top edge, goes around a panel 50 pixels high and returns. dx
    // shrinks and grows with the cosine while dy tilts the panel, which looks like a turn about
    // the upright axis.
    frame << QPoint(x, y) << QPoint(x + dx, y + dy) << QPoint(x + dx, y + dy + 50) << QPoint(x - dx, y - dy + 50)
          << QPoint(x - dx, y - dy) << QPoint(x, y);
    dc->drawPolyline(frame);
}

void CArrowMarker::Set(int px, int py, int size, int length, int border)
{
    x = px;
    y = py;
    s = size;
    l = length;
    b = border;
}

void CArrowMarker::Draw(uint8_t* bits, int W, int H)
{
    if (!bits)
        return;
    // Draws a band of n diagonals, each c pixels long and climbing to the right. Steps of one in
    // both directions hit only every other pixel, like one colour of a chessboard; the second pair
    // of loops fills the gaps.
    auto rising = [&](int cx, int cy, int c, int n, uint8_t g) {
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < n; ++j)
                Put(bits, W, H, cx + i + j, cy - i + j, 0, g, 0);
        for (int i = 0; i < c - 1; ++i)
            for (int j = 0; j < n - 1; ++j)
                Put(bits, W, H, cx + i + j + 1, cy - i + j, 0, g, 0);
    };
    // Stacks n horizontal runs of c pixels, each one row higher and one column further right than
    // the run before.
    auto row = [&](int cx, int cy, int c, int n, uint8_t g) {
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < n; ++j)
                Put(bits, W, H, cx + j - i, cy - j, 0, g, 0);
        for (int i = 0; i < c - 1; ++i)
            for (int j = 0; j < n - 1; ++j)
                Put(bits, W, H, cx + j - i, cy - 1 - j, 0, g, 0);
    };
    const int hh = (l - 1) / 2;
    // Black goes first at full size, then green on top, smaller by b; the black left uncovered is
    // the outline. For l = 5 and b = 1 the green bands are 4 deep instead of 5. With b at or above
    // l no green is drawn.
    rising(x - 2 * hh - s + 1, y + s - 1, 2 * hh + 2 * s - 1, l, 0);
    row(x - 2 * hh - s + 1 + l - 1, y + s - 1 + l - 1, s + 2 * hh, l, 0);
    rising(x + b - 2 * hh - s + 1, y + s - 1, 2 * hh + 2 * s - b - 1, l - b, 255);
    row(x + b - 2 * hh - s + 1 + (l - b) - 1, y + s - 1 + (l - b) - 1, 2 * hh + s - b, l - b, 255);
}

CShowPicture_Dialog::CShowPicture_Dialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Info");
    // 400 x 276 dialog units of the dialog font.
    const QFontMetrics metrics(font());
    const int baseX = std::max(1, metrics.averageCharWidth());
    const int baseY = std::max(1, metrics.height());
    // A dialog unit is a quarter of the average character width and an eighth of the character
    // height: a font of 6 x 13 gives 600 x 448 pixels.
    resize(400 * baseX / 4, 276 * baseY / 8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog is the label's parent and deletes it, so m_text stays valid as long as the dialog
    // and is never freed here.
    m_text = new QLabel(this);
    m_text->setObjectName("18011");
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
}

void CShowPicture_Dialog::SetText(const QString& text) { m_text->setText(text); }

}  // namespace qln::lensguide
