// Corrections of a picture in place: outlier pixels along lines, dark
// columns, and column normalisation.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "pictures/Picture.h"

namespace {

// Byte offsets from the start of a line, not pixel numbers. After wrapping near a segment end both
// can lie on the same side of the byte.
struct Neighbours {
    int64_t left;
    int64_t right;
};

// The bytes byte b of a segment [s, e) is measured against at distance K:
// K before and after, taken from the other side near the segment's ends;
// none where one of them falls outside the line.
std::optional<Neighbours> NeighboursOf(int64_t b, int64_t K, int64_t s, int64_t e, int64_t B, int64_t lineBytes)
{
    int64_t L = b - K;
    // An offset on the segment's start counts as outside too. With one byte per pixel, s = 0 and K
    // = 2, byte 2 would get 0 on the left, so it takes 6 instead and is measured against 6 and 4.
    if (L <= s)
        L = b + 2 * K;
    int64_t R = b + K;
    // The segment's last pixel is not used as a right neighbour. With B = 1, e = 20 and K = 2,
    // byte 17 would reach 19, so R becomes 15 - 2 = 13 beside L = 15.
    if (R >= e - B)
        R = L - K;
    if (L < 0 || L >= lineBytes || R < 0 || R >= lineBytes)
        return std::nullopt;
    return Neighbours{L, R};
}

}  // namespace

// Tests each pixel of the rectangle along its own line at one and two times the distance, and
// replaces an outlier by the mean of its two neighbours. Pixels closer than the distance to a
// segment end are not tested and keep their values.
bool CPicture::FilterOutlierPixels(double tolerance, int distance, int x0, int y0, int columns, int lines)
{
    if ((m_PicData != PIC_GRAY && m_PicData != PIC_RGB) || !HoldsPicture() || distance < 1 || columns <= 0 ||
        lines <= 0 || x0 < 0 || y0 < 0)
        return false;
    // Shorter segments would take neighbours from outside the segment's line.
    if (static_cast<int64_t>(columns) < 4LL * distance + 1 || static_cast<int64_t>(x0) + columns > m_iWidth ||
        static_cast<int64_t>(y0) + lines > m_iHeight)
        return false;
    const int64_t B = GetBytesPerPixel();
    const int64_t lineBytes = static_cast<int64_t>(m_iWidth) * B;
    // Tests and means read this copy while results go to the picture, so a pixel already replaced
    // does not influence the ones after it. The whole line is copied because offsets are counted
    // from the line's start.
    std::vector<uint8_t> copy(static_cast<size_t>(lineBytes));
    const int64_t s = x0 * B;
    const int64_t e = s + B * columns;
    const int64_t d = distance;
    for (int64_t y = y0; y < static_cast<int64_t>(y0) + lines; ++y) {
        uint8_t* line = m_Buffer + y * lineBytes;
        std::memcpy(copy.data(), line, static_cast<size_t>(lineBytes));
        const uint8_t* c0 = copy.data();
        for (int64_t p = s; p < e; p += B) {
            bool outlier[3] = {false, false, false};
            for (int k = 1; k <= 2; ++k) {
                const int64_t K = k * d * B;
                // Near the segment ends the result of a distance is not used.
                if (p < s + k * d * B || p > e - k * d * B)
                    continue;
                // One deviating channel is enough to mark the whole pixel, so the search stops
                // there.
                for (int64_t c = 0; c < B && !outlier[k]; ++c) {
                    const int64_t b = p + c;
                    const auto n = NeighboursOf(b, K, s, e, B, lineBytes);
                    if (!n)
                        continue;
                    const int a = c0[n->left], r = c0[n->right];
                    const int m = (a + r) / 2;
                    // The allowed band is the midpoint plus and minus the neighbours' difference,
                    // widened by the tolerance. Neighbours 100 and 110 give m = 105 and spread =
                    // 10; with tolerance 5, values from 90 to 120 pass and 121 is an outlier.
                    // Strong edges therefore widen the band and are less easily taken for
                    // outliers.
                    const int spread = a > r ? a - r : r - a;
                    const int v = c0[b];
                    if (v - (m + spread) > tolerance || (m - spread) - v > tolerance)
                        outlier[k] = true;
                }
            }
            // The nearer distance wins when both report an outlier, as its neighbours lie closer
            // to the pixel.
            const int k = outlier[1] ? 1 : outlier[2] ? 2 : 0;
            if (k == 0)
                continue;
            const int64_t K = k * d * B;
            // All channels are replaced, including those that passed the test, so the new pixel
            // comes from one pair of neighbours.
            for (int64_t c = 0; c < B; ++c) {
                const int64_t b = p + c;
                if (const auto n = NeighboursOf(b, K, s, e, B, lineBytes))
                    line[b] = static_cast<uint8_t>((c0[n->left] + c0[n->right]) / 2);
            }
        }
    }
    return true;
}

// Treats a column as dark when its brightest byte over all lines and channels is at most level. A
// fill of 0 to 255 is written to every byte of such a column; -1 copies the column on the left
// instead.
bool CPicture::FillDarkColumns(int level, int fill)
{
    if ((m_PicData != PIC_GRAY && m_PicData != PIC_RGB) || !HoldsPicture() || fill < -1 || fill > 255)
        return false;
    const int64_t B = GetBytesPerPixel();
    const int64_t w = m_iWidth, h = m_iHeight;
    const int64_t lineBytes = w * B;
    // Brightest byte of every column, found in one pass over the lines.
    std::vector<uint8_t> byteMaxima(static_cast<size_t>(lineBytes), 0);
    uint8_t* bm = byteMaxima.data();
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* line = m_Buffer + y * lineBytes;
        for (int64_t i = 0; i < lineBytes; ++i)
            bm[i] = bm[i] > line[i] ? bm[i] : line[i];
    }
    std::vector<uint8_t> maxima(static_cast<size_t>(w), 0);
    // Reduces the byte maxima to one per pixel column. With three channels at 4, 9 and 30 the
    // column counts as 30, so a level of 10 leaves it alone.
    for (int64_t x = 0; x < w; ++x)
        maxima[static_cast<size_t>(x)] = *std::max_element(bm + x * B, bm + (x + 1) * B);
    for (int64_t x = 0; x < w; ++x) {
        if (maxima[static_cast<size_t>(x)] > level)
            continue;
        if (fill != -1) {
            for (int64_t y = 0; y < h; ++y)
                std::memset(m_Buffer + y * lineBytes + x * B, fill, static_cast<size_t>(B));
            continue;
        }
        std::memset(m_Buffer + x * B, 0, static_cast<size_t>(B));
        if (x == 0)
            continue;
        // The pixel to the right gets the same value; the last column has none
        // (the next byte there is the next line's first pixel).
        for (int64_t y = 1; y < h; ++y) {
            uint8_t* px = m_Buffer + y * lineBytes + x * B;
            std::memcpy(px, px - B, static_cast<size_t>(B));
            if (x + 1 < w)
                std::memcpy(px + B, px - B, static_cast<size_t>(B));
        }
        if (x + 1 < w) {
            // The changed column to the right is tested with its new values.
            uint8_t m = 0;
            for (int64_t y = 0; y < h; ++y)
                for (int64_t c = 0; c < B; ++c)
                    m = std::max(m, m_Buffer[y * lineBytes + (x + 1) * B + c]);
            maxima[static_cast<size_t>(x + 1)] = m;
        }
    }
    return true;
}

// Scales every byte column by its own lookup table, so the channels of a colour picture are
// normalised independently. White and black points come from a histogram of the first
// histogramLines lines, or of all lines if that is negative, while the table is applied to the
// full height.
bool CPicture::NormalizeColumns(int target, double whitePercent, double blackPercent, bool useBlack,
                                int histogramLines)
{
    if ((m_PicData != PIC_GRAY && m_PicData != PIC_RGB) || m_iHeight < 0 || !HoldsPicture())
        return false;
    const int64_t h = m_iHeight;
    const int64_t columns = static_cast<int64_t>(m_iWidth) * GetBytesPerPixel();
    const int64_t histLines = histogramLines < 0 ? h : std::min<int64_t>(histogramLines, h);
    // The percentages become numbers of lines, taken from the full height and truncated: 1 percent
    // of 1000 lines is 10.
    const int64_t kWhite = static_cast<int64_t>(whitePercent * static_cast<double>(h) / 100.0);
    const int64_t kBlack = static_cast<int64_t>(blackPercent * static_cast<double>(h) / 100.0);
    // Columns are handled in blocks so every line is read as one short run.
    constexpr int64_t kBlock = 128;
    std::vector<uint32_t> hist(static_cast<size_t>(kBlock) * 256);
    std::vector<uint8_t> lut(static_cast<size_t>(kBlock) * 256);
    for (int64_t c0 = 0; c0 < columns; c0 += kBlock) {
        const int64_t n = std::min(kBlock, columns - c0);
        // The histogram is shared by all blocks and must be cleared, or counts from the previous
        // block would be added to this one.
        std::fill(hist.begin(), hist.end(), 0u);
        for (int64_t y = 0; y < histLines; ++y) {
            const uint8_t* line = m_Buffer + y * columns + c0;
            for (int64_t i = 0; i < n; ++i)
                ++hist[static_cast<size_t>(i * 256 + line[i])];
        }
        for (int64_t i = 0; i < n; ++i) {
            const uint32_t* bins = &hist[static_cast<size_t>(i * 256)];
            int white = 255;
            if (kWhite > 0) {
                int64_t sum = 0;
                int last = 255;
                // Walks down from the brightest value until kWhite lines are covered. For kWhite =
                // 10, with 4 lines at 250 and 7 at 240, it stops at 240 and white becomes 239.
                for (int v = 255; v >= 0 && sum < kWhite; --v) {
                    sum += bins[v];
                    last = v;
                }
                white = last - 1;
            }
            // White is the divisor when black is not used, so it must not reach 0.
            white = std::max(white, 1);
            int black = 0;
            if (useBlack) {
                int64_t sum = 0;
                int added = 0;
                for (int v = 0; v <= 254 && sum < kBlack; ++v) {
                    sum += bins[v];
                    ++added;
                }
                // The black point lies a little below the value where the count was reached:
                // stopping at value 20 means 21 bins were added, giving 16.
                black = std::max(added - 5, 0);
                // Equal points would make the divisor below zero-width, that is 0, so they are
                // moved apart.
                if (black == white)
                    white = black + 10;
            }
            uint8_t* table = &lut[static_cast<size_t>(i * 256)];
            for (int v = 0; v < 256; ++v) {
                // With black 16, white 239 and target 200, a value of 128 becomes 112 * 200 / 223
                // = 100; without black it is 128 * 200 / 239 = 107. Values beyond white can exceed
                // the target, and the clamp keeps the narrowing to a byte from wrapping.
                const int64_t out = useBlack ? static_cast<int64_t>(v - black) * target / (white - black)
                                             : static_cast<int64_t>(v) * target / white;
                table[v] = static_cast<uint8_t>(std::clamp<int64_t>(out, 0, 255));
            }
        }
        for (int64_t y = 0; y < h; ++y) {
            uint8_t* line = m_Buffer + y * columns + c0;
            for (int64_t i = 0; i < n; ++i)
                line[i] = lut[static_cast<size_t>(i * 256 + line[i])];
        }
    }
    return true;
}
