// Line finders of the picture: levels and thresholds, dark lines across a row
// or column, edges of bands, dark lines followed step by step and dark runs
// along diagonals. Every read goes through the bounds of the picture and the
// received data: a search that would step outside fails instead.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "PictureHistogram.h"
#include "Sharedstate/Logger.h"
#include "pictures/Picture.h"
#include "platform/notify.h"

namespace {

using pictures_internal::ChannelHistogram;

constexpr const char* kNotGrayOrRgbLine = "Not RGB or Gray picture\nCPicture::FindCenterOfHorizontalLine() not valid";
constexpr const char* kNotGrayOrRgbBand =
    "Not RGB or Gray picture\nCPicture::FindHorizontalLineAtPixelColumn() not valid";

// Value and the counting templates treat a sample as one byte, so the finders that depend on this
// test the picture type here before reading.
bool GrayOrRgb(const CPicture& pic) { return pic.m_PicData == PIC_GRAY || pic.m_PicData == PIC_RGB; }

int64_t DataEnd(const CPicture& pic)
{
    // Data counts as present only up to the smaller of the received bytes and the buffer's length.
    // With a length of 3000 and 1200 bytes received, reads stop at 1200; a missing buffer or a
    // negative count gives 0.
    if (!pic.m_Buffer)
        return 0;
    return std::max<int64_t>(0, std::min(pic.m_iReceived, pic.m_iLength));
}

// The byte of (x, y) in the channel (gray pictures have one), -1 outside the
// picture, the received data or the channels.
int Value(const CPicture& pic, int64_t x, int64_t y, int channel)
{
    // The -1 for "outside" is smaller than any threshold, so a caller that compares it directly
    // would take it for a dark pixel. Test the result for a negative value before comparing it
    // with a level.
    if (!pic.m_Buffer || x < 0 || y < 0 || x >= pic.m_iWidth || y >= pic.m_iHeight)
        return -1;
    const int p = pic.GetBytesPerPixel();
    int c = 0;
    if (pic.m_PicData == PIC_RGB) {
        if (channel < 0 || channel > 2)
            return -1;
        c = channel;
    }
    // The 64-bit y widens the whole product, so large pictures do not overflow int. In an RGB
    // picture 100 pixels wide, (5, 10) in channel 1 is byte (10 * 100 + 5) * 3 + 1 = 3016.
    const int64_t at = (y * pic.m_iWidth + x) * p + c;
    if (at >= DataEnd(pic))
        return -1;
    return pic.m_Buffer[at];
}

// The bytes of one channel along a row (or a column) at `fixed`: position k
// is base[k * stride] for k in [0, held); Value gives -1 for every other k.
struct SpanAlong {
    // The defaults describe an empty span: with held at 0 no k passes the range test, so the null
    // base is never dereferenced.
    const uint8_t* base = nullptr;
    int64_t stride = 0;
    int64_t held = 0;
};

SpanAlong Along(const CPicture& pic, int64_t fixed, int channel, bool alongRow)
{
    SpanAlong span;
    const int64_t width = pic.m_iWidth, height = pic.m_iHeight;
    const int64_t p = pic.GetBytesPerPixel();
    if (!pic.m_Buffer || p <= 0 || width <= 0 || height <= 0 || fixed < 0 || fixed >= (alongRow ? height : width))
        return span;
    int c = 0;
    if (pic.m_PicData == PIC_RGB) {
        if (channel < 0 || channel > 2)
            return span;
        c = channel;
    }
    const int64_t first = (alongRow ? fixed * width : fixed) * p + c;
    const int64_t stride = alongRow ? p : width * p;
    // Room is counted from the first wanted byte, channel offset included, so a row or column that
    // is partly received still yields its leading positions.
    const int64_t room = DataEnd(pic) - first;  // k is held while k * stride < room
    if (room <= 0)
        return span;
    span.base = pic.m_Buffer + first;
    span.stride = stride;
    // Rounding up keeps a last position whose byte is held even though the rest of its pixel is
    // not. With 99 bytes of room and a stride of 3, held is (99 + 2) / 3 = 33: k = 32 reads offset
    // 96, while k = 33 would read offset 99, one past the data.
    span.held = std::min(alongRow ? width : height, (room + stride - 1) / stride);
    return span;
}

// Edge between k - 1 (value a) and k (value b); equal values put it halfway.
double FallingEdge(int64_t k, int a, int b, double t)
{
    // Linear interpolation between two pixel positions, with the equal case kept apart because it
    // would divide by zero. Values 200 at 9 and 100 at 10 with t = 150 give 9 + 50 / 100 = 9.5.
    return a == b ? static_cast<double>(k) - 0.5 : static_cast<double>(k - 1) + (a - t) / (a - b);
}

double RisingEdge(int64_t k, int a, int b, double t)
{
    // Mirror of FallingEdge with both differences turned round, so the fraction stays positive for
    // a rising pair: 100 at 19 and 180 at 20 with t = 150 give 19 + 50 / 80 = 19.625.
    return a == b ? static_cast<double>(k) - 0.5 : static_cast<double>(k - 1) + (t - a) / (b - a);
}

void NotifyWrongType(const char* text) { plat::Notify(plat::NotifyKind::Information, "", text); }

// Integer mean of the first `count` values taken in whole bins from the bright
// or the dark end of a 256-bin histogram.
int EndMean(const uint32_t* bins, int64_t count, bool fromTop)
{
    // The bin that reaches the count is taken whole, so more than `count` values may enter the
    // mean. For count 10 from the top, with 4 values of 255 and 20 of 250, taken is 24 and the
    // mean 6020 / 24 = 250. A count of 0 or less gives 0.
    int64_t taken = 0, sum = 0;
    for (int i = 0; i < 256 && taken < count; ++i) {
        const int v = fromTop ? 255 - i : i;
        taken += bins[v];
        sum += static_cast<int64_t>(v) * bins[v];
    }
    return taken > 0 ? static_cast<int>(sum / taken) : 0;
}

// Pixels of a gray (p 1) or RGB (p 3) row below (dark) or above (bright) their
// channel's level in any channel.
template <int P, bool kDark>
int64_t CountRow(const uint8_t* row, int64_t n, const std::array<uint8_t, 3>& levels)
{
    // A pixel counts once however many of its channels pass. Both comparisons are strict, so a
    // value equal to its level is neither dark nor bright.
    int64_t counted = 0;
    const uint8_t l0 = levels[0], l1 = levels[1], l2 = levels[2];
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t* q = row + i * P;
        bool hit;
        if constexpr (P == 1)
            hit = kDark ? q[0] < l0 : q[0] > l0;
        else
            hit = kDark ? (q[0] < l0) | (q[1] < l1) | (q[2] < l2) : (q[0] > l0) | (q[1] > l1) | (q[2] > l2);
        counted += hit;
    }
    return counted;
}

// Same test as CountRow, but the hits are added to one counter per column. The counters are not
// cleared here: the caller zeroes n of them once and then calls this for each row.
template <int P, bool kDark>
void CountColumns(const uint8_t* row, int64_t n, const std::array<uint8_t, 3>& levels, uint32_t* counts)
{
    const uint8_t l0 = levels[0], l1 = levels[1], l2 = levels[2];
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t* q = row + i * P;
        bool hit;
        if constexpr (P == 1)
            hit = kDark ? q[0] < l0 : q[0] > l0;
        else
            hit = kDark ? (q[0] < l0) | (q[1] < l1) | (q[2] < l2) : (q[0] > l0) | (q[1] > l1) | (q[2] > l2);
        counts[i] += hit;
    }
}

}  // namespace

int CPicture::GetBlackWhiteThreshold(int left, int right, int top, int bottom, double blackPercent,
                                     double whitePercent, int channel, int& white, int& black) const
{
    // Both outputs stay -1 on every path that gives up with 100, so a caller can tell this
    // fallback from a measured threshold of 100. FindStitchLinePair relies on it by testing black
    // for a negative value.
    white = black = -1;
    if (!GrayOrRgb(*this) || m_iHeight <= 0)
        return 100;
    if (m_PicData == PIC_RGB && (channel < 0 || channel > 2))
        return 100;
    // Only the bottom is clipped to the picture; an area that sticks out on another side is left
    // to AreaInside to refuse.
    bottom = std::min(bottom, m_iHeight - 1);
    if (!AreaInside(top, left, right, bottom))
        return 100;
    const int64_t n = static_cast<int64_t>(right - left + 1) * (bottom - top + 1);
    const auto whiteCount = static_cast<int64_t>(whitePercent * static_cast<double>(n) / 100.0);
    const auto blackCount = static_cast<int64_t>(blackPercent * static_cast<double>(n) / 100.0);
    // The shares are truncated to whole pixels, so a small area can end up with none: 1 percent of
    // 99 pixels is 0.99 and becomes 0. Going on would make EndMean return 0 as if it were a
    // measured level.
    if (whiteCount <= 0 || blackCount <= 0)
        return 100;
    uint32_t bins[256];
    ChannelHistogram(*this, top, left, right, bottom, m_PicData == PIC_RGB ? channel : 0, bins);
    white = EndMean(bins, whiteCount, true);
    black = EndMean(bins, blackCount, false);
    // A bright area everywhere has no black: its threshold is halfway to 0.
    if (white > 150 && white < black + 5)
        black = 0;
    // Means of 200 and 60 give 130. Means of 200 and 198 count as all bright, so black has become
    // 0 and the result is 100.
    return (white + black) / 2;
}

int CPicture::GetThresholdOfColumns(int firstColumn, int lastColumn, double whitePercent,
                                    double blackPercent) const
{
    if (!GrayOrRgb(*this) || m_iHeight <= 0 || firstColumn < 0 || lastColumn < firstColumn)
        return 100;
    if (!AreaInside(0, firstColumn, lastColumn, m_iHeight - 1))
        return 100;
    const int p = GetBytesPerPixel();
    // This counts bytes rather than pixels, since the samples of all channels go into one common
    // histogram. The limit of 10 below matches the smallest share that `count` hands to EndMean.
    const int64_t m = static_cast<int64_t>(lastColumn - firstColumn + 1) * p * m_iHeight;
    if (m < 10)
        return 100;
    uint32_t bins[256] = {};
    for (int c = 0; c < p; ++c) {
        uint32_t one[256];
        ChannelHistogram(*this, 0, firstColumn, lastColumn, m_iHeight - 1, c, one);
        for (int v = 0; v < 256; ++v)
            bins[v] += one[v];
    }
    const auto count = [m](double percent) {
        // At least 10 samples are averaged at each end, so a tiny percentage does not let a single
        // stray pixel set the level.
        return std::max<int64_t>(10, static_cast<int64_t>(static_cast<double>(m) * percent / 100.0));
    };
    const int white = EndMean(bins, count(whitePercent), true);
    int black = EndMean(bins, count(blackPercent), false);
    // The two ends must lie 75 apart here, against 5 in GetBlackWhiteThreshold. White 200 with
    // black 130 therefore counts as an area without black and gives (200 + 0) / 2 = 100.
    if (white > 150 && white < black + 75)
        black = 0;
    return (white + black) / 2;
}

// Finds for each channel the value at which the darkest lowFraction of the pixels is reached and
// the value at which the brightest highFraction is reached, then blends the two by mix. With 1000
// pixels and fractions of 0.1, each count runs until 100 pixels; a low of 40 and a high of 220
// with mix 0.5 give 130. On failure all three levels are 0.
bool CPicture::GetChannelLevels(int left, int right, int top, int bottom, double lowFraction, double highFraction,
                                double mix, bool skipEnds, std::array<uint8_t, 3>& levels) const
{
    levels = {0, 0, 0};
    if (m_iWidth <= 0 || m_iHeight <= 0)
        return false;
    right = std::min(right, m_iWidth - 1);
    bottom = std::min(bottom, m_iHeight - 1);
    if (!AreaInside(top, left, right, bottom))
        return false;
    const bool wide = m_PicData == PIC_RGB48;
    const int64_t n = static_cast<int64_t>(right - left + 1) * (bottom - top + 1);
    // At least one pixel is asked for. With a target of 0 the first bin would satisfy the sum even
    // when empty, and the level would not depend on the picture.
    const int64_t a = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(n) * lowFraction));
    const int64_t b = std::max<int64_t>(1, static_cast<int64_t>(static_cast<double>(n) * highFraction));
    const int bins = wide ? 65536 : 256;
    // skipEnds leaves out the first and the last bin, so samples at the extreme values cannot set
    // a level. The targets still come from the full pixel count and may then be out of reach.
    const int first = skipEnds ? 1 : 0, last = skipEnds ? bins - 2 : bins - 1;
    std::vector<uint32_t> h(static_cast<size_t>(bins));
    const int channels = m_PicData == PIC_GRAY ? 1 : 3;
    for (int c = 0; c < channels; ++c) {
        if (wide) {
            std::fill(h.begin(), h.end(), 0u);
            for (int64_t y = top; y <= bottom; ++y)
                for (int64_t x = left; x <= right; ++x) {
                    const uint8_t* q = m_Buffer + (y * m_iWidth + x) * 6 + 2 * c;
                    uint16_t v;
                    // Copying the two bytes avoids a misaligned 16-bit read; the sample is taken
                    // in the machine's own byte order. The address itself is not checked here, so
                    // this loop depends on AreaInside having accepted the rectangle.
                    std::copy(q, q + 2, reinterpret_cast<uint8_t*>(&v));
                    ++h[v];
                }
        } else {
            ChannelHistogram(*this, top, left, right, bottom, c, h.data());
        }
        // These start values remain when a sum never reaches its target. If skipEnds drops nearly
        // all pixels of an 8-bit channel, low stays 254 and high 1, and mix 0.5 gives 127.5,
        // stored as 128.
        int low = last, high = first;
        int64_t sum = 0;
        for (int v = first; v <= last; ++v)
            if ((sum += h[static_cast<size_t>(v)]) >= a) {
                low = v;
                break;
            }
        sum = 0;
        for (int v = last; v >= first; --v)
            if ((sum += h[static_cast<size_t>(v)]) >= b) {
                high = v;
                break;
            }
        double level = low * (1.0 - mix) + high * mix;
        if (wide)
            level /= 256.0;
        // 16-bit levels have been scaled to 8 bits above, so callers get the same range for every
        // picture type. The clamp matters for a mix outside 0 to 1, where the blend can leave the
        // byte range.
        levels[static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp(static_cast<int>(level + 0.5), 0, 255));
    }
    // A gray picture repeats its level in all three entries, so no entry is left at 0.
    if (channels == 1)
        levels[1] = levels[2] = levels[0];
    return true;
}

// Common scan for a dark line, along a row or down a column. A run opens at the first value below
// the threshold and closes at the first one above it, so a value equal to the threshold does
// neither. With threshold 100 and values 200, 60, 40, 180 at positions 9 to 12, the edges are
// 9.714 and 11.429, the width 1.714 and the centre 10.571.
bool CPicture::ScanLineCentre(int fixed, int start, int end, uint8_t threshold, int channel, bool alongRow,
                              int maxWidth, int minWidth, double& centre)
{
    const int step = end >= start ? 1 : -1;
    // The width test needs both limits to be positive; with either at 0 the first complete line is
    // accepted whatever its width.
    const bool limits = maxWidth > 0 && minWidth > 0;
    // The positions k whose byte Value would give lie in [0, held): one
    // bounds check a read then, on a pointer to the first of them.
    const SpanAlong span = Along(*this, fixed, channel, alongRow);
    const auto v = [&](int64_t k) { return k >= 0 && k < span.held ? int{span.base[k * span.stride]} : -1; };
    // The end position is still examined, whichever way the scan runs.
    const auto passed = [&](int64_t k) { return step > 0 ? k > end : k < end; };
    int64_t k = start;
    // A line the scan starts in is not the one searched for.
    if (step > 0)
        while (!passed(k) && v(k) >= 0 && v(k) < threshold)
            k += step;
    for (;;) {
        for (; !passed(k); k += step) {
            const int a = v(k);
            if (a < 0)
                return false;
            if (a < threshold)
                break;
        }
        if (passed(k))
            return false;
        // When the closing value is found, k is already one step beyond the run, so the run covers
        // open to k - step.
        const int64_t open = k;
        for (k += step; !passed(k); k += step) {
            const int a = v(k);
            if (a < 0)
                return false;
            if (a > threshold)
                break;
        }
        if (passed(k))
            return false;
        // Sorting the two ends makes the edge calculation the same for both directions: lo carries
        // the falling edge and hi the rising one, even if the scan ran from right to left.
        const int64_t lo = std::min(open, k - step), hi = std::max(open, k - step);
        // Interpolation needs a pixel on either side of the run, so a line that touches the border
        // of the picture or of the received data fails the whole search.
        const int before = v(lo - 1), after = v(hi + 1);
        if (before < 0 || after < 0)
            return false;
        const double first = FallingEdge(lo, before, v(lo), threshold);
        const double second = RisingEdge(hi + 1, v(hi), after, threshold);
        // These members are written before the width test, so after a search with limits they may
        // describe a line that was rejected. The same holds for centre; use them only when the
        // result is true.
        m_dLineStart = first;
        m_dLineEnd = second;
        m_dLineWidth = second - first;
        centre = (first + second) / 2.0;
        if (!limits)
            return true;
        // The width is truncated before it is compared: a line of 1.714 counts as 1 and fails a
        // minWidth of 2. A rejected line does not end the search; the outer loop goes on from the
        // bright pixel at k.
        const int w = static_cast<int>(second - first);
        if (w <= maxWidth && w >= minWidth)
            return true;
    }
}

// A vertical line is crossed by scanning along a row. endColumn may be smaller than startColumn,
// which makes the scan run to the left. Negative starts are logged, and a wrong picture type is
// shown to the user.
bool CPicture::FindCenterOfVerticalLine(int searchRow, int startColumn, int endColumn, uint8_t threshold,
                                        int channel, int maxWidth, int minWidth, double& centre)
{
    if (searchRow < 0)
        Log_Msg("WARNING FindCenterOfVerticalLine :: iSearchRow < 0");
    if (startColumn < 0)
        Log_Msg("WARNING FindCenterOfVerticalLine :: iStartColumn < 0");
    if (searchRow < 0 || startColumn < 0)
        return false;
    if (!GrayOrRgb(*this)) {
        NotifyWrongType(kNotGrayOrRgbLine);
        return false;
    }
    return ScanLineCentre(searchRow, startColumn, endColumn, threshold, channel, true, maxWidth, minWidth, centre);
}

// Scans down one column, so startRow must lie above endRow. No width limits are passed: the first
// complete dark line is the result.
bool CPicture::FindCenterOfHorizontalLine(int column, int startRow, int endRow, uint8_t threshold, int channel,
                                          double& centre)
{
    if (!GrayOrRgb(*this) || startRow < 0 || startRow >= endRow)
        return false;
    return ScanLineCentre(column, startRow, endRow, threshold, channel, false, 0, 0, centre);
}

bool CPicture::FindLineEdgesInRow(int row, int startColumn, int endColumn, int threshold, int channel,
                                  double& left, double& right) const
{
    left = right = -1;
    if (!GrayOrRgb(*this))
        return false;
    int64_t k = std::max(startColumn, 0);
    for (; k <= endColumn; ++k) {
        const int a = Value(*this, k, row, channel);
        if (a < 0)
            return false;
        if (a < threshold)
            break;
    }
    // If no dark pixel was found, open is endColumn + 1. The next loop then does not run and the
    // check after it returns false, so this case needs no test of its own.
    const int64_t open = k;
    for (++k; k <= endColumn; ++k) {
        const int a = Value(*this, k, row, channel);
        if (a < 0)
            return false;
        if (a > threshold)
            break;
    }
    if (k > endColumn)
        return false;
    // The line needs a bright neighbour to interpolate from, so one that starts in column 0 is
    // refused. Both outputs are still -1 then, because they are set together at the end.
    const int before = Value(*this, open - 1, row, channel);
    if (before < 0)
        return false;
    left = FallingEdge(open, before, Value(*this, open, row, channel), threshold);
    right = RisingEdge(k, Value(*this, k - 1, row, channel), Value(*this, k, row, channel), threshold);
    return true;
}

// Finds a bright stripe between dark surroundings in three searches: below level / 2, above level
// * 5 / 4, and below level / 2 again. For level 100 these limits are 50, 125 and 50. The gap
// between them keeps noise around the level from opening or closing the stripe.
bool CPicture::FindBrightLineEdgesInRow(int row, int startColumn, int endColumn, int level, int channel,
                                        double& left, double& right) const
{
    left = right = -1;
    if (!GrayOrRgb(*this))
        return false;
    int64_t k = std::max(startColumn, 0);
    // All three searches share k by reference, so each resumes at the pixel where the previous one
    // stopped. Their order is part of the method.
    const auto seek = [&](auto&& done) {
        for (; k <= endColumn; ++k) {
            const int a = Value(*this, k, row, channel);
            if (a < 0)
                return false;
            if (done(a))
                return true;
        }
        return false;
    };
    if (!seek([&](int a) { return a < level / 2; }))
        return false;
    if (!seek([&](int a) { return a > level * 5 / 4; }))
        return false;
    const int64_t s = k;
    if (!seek([&](int a) { return a < level / 2; }))
        return false;
    const int64_t i = k;
    const int s0 = Value(*this, s - 1, row, channel), s1 = Value(*this, s, row, channel);
    const int i0 = Value(*this, i - 1, row, channel), i1 = Value(*this, i, row, channel);
    // The wide limits only locate the stripe; its edges are placed where the brightness crosses
    // level itself. For level 100, values 40 and 140 put the left edge at s - 1 + 0.6, and values
    // 120 and 40 put the right edge at i - 1 + 0.25.
    left = s0 == s1 ? static_cast<double>(s) - 0.5 : static_cast<double>(s - 1) + double(level - s0) / (s1 - s0);
    right = i0 == i1 ? static_cast<double>(i) - 0.5 : static_cast<double>(i - 1) + double(i0 - level) / (i0 - i1);
    return true;
}

namespace {
// Width of the first dark line along a run of positions: falling edge at the
// first pixel below the threshold, rising edge at the first one above it.
template <typename V>
bool DarkLineWidth(V&& v, int64_t start, int64_t end, uint8_t threshold, double& width)
{
    // The accessor v returns a negative value for positions it cannot read. Callers must pass a
    // start of at least 1, because the pixel before the line is read without a check when the
    // width is worked out.
    int64_t k = start;
    for (; k <= end; ++k) {
        const int a = v(k);
        if (a < 0)
            return false;
        if (a < threshold)
            break;
    }
    const int64_t open = k;
    for (++k; k <= end; ++k) {
        const int a = v(k);
        if (a < 0)
            return false;
        if (a > threshold)
            break;
    }
    if (k > end)
        return false;
    // Values of 200, 60, 40, 180 against a threshold of 100 give 1.714: the edges lie partway
    // between pixels, so the width is not a whole pixel count.
    const double first = FallingEdge(open, v(open - 1), v(open), threshold);
    width = RisingEdge(k, v(k - 1), v(k), threshold) - first;
    return true;
}
}  // namespace

bool CPicture::GetLineWidthInColumn(int column, int startRow, int endRow, uint8_t threshold, double& width) const
{
    if (!GrayOrRgb(*this)) {
        NotifyWrongType(kNotGrayOrRgbLine);
        return false;
    }
    // Starting at row 1 or later guarantees a pixel above the line. For RGB pictures the width is
    // measured in channel 0.
    return DarkLineWidth([&](int64_t k) { return Value(*this, column, k, 0); }, std::max(startRow, 1),
                         std::min(endRow, m_iHeight - 1), threshold, width);
}

bool CPicture::GetLineWidthInRow(int row, int startColumn, int endColumn, uint8_t threshold, double& width) const
{
    if (!GrayOrRgb(*this)) {
        NotifyWrongType(kNotGrayOrRgbLine);
        return false;
    }
    // endColumn is not clipped as the last row is above; a scan that runs over the right border
    // gets -1 from Value and fails.
    return DarkLineWidth([&](int64_t k) { return Value(*this, k, row, 0); }, std::max(startColumn, 1), endColumn,
                         threshold, width);
}

// Looks in one row for two vertical lines, one on either side of the position given by
// m_BiC[camera], and raises the threshold until both are found at the same value. A negative line
// counts from the bottom, so -1 is the last row. After a false result one output may still hold a
// centre from a scan that succeeded, so go by the return value.
bool CPicture::FindStitchLinePair(int camera, int line, double& first, double& second)
{
    first = second = -1;
    if (camera < 0 || camera > 2 || !GrayOrRgb(*this))
        return false;
    if (line < 0)
        line += m_iHeight;
    if (line < 0 || line >= m_iHeight)
        return false;
    int end, white, black;
    if (m_PicData == PIC_RGB) {
        end = m_BiC[camera] - 10;
        GetBlackWhiteThreshold(end / 2, end, 10, 20, 1, 10, 1, white, black);
        end /= 3;
    } else {
        end = m_BiC[camera] - 15;
        GetBlackWhiteThreshold(end / 2, end, line, line + 9, 1, 10, 1, white, black);
    }
    // Black is negative only when no level could be measured; cast to a byte, the -1 would become
    // a pivot of 255.
    if (black < 0)
        return false;
    const int secondEnd = GetPixelsCamerasAToD() - 15;
    auto pivot = static_cast<uint8_t>(black);
    for (;;) {
        const bool a = FindCenterOfVerticalLine(line, 10, end, pivot, 1, 0, 0, first);
        const bool b = FindCenterOfVerticalLine(line, end + 30, secondEnd, pivot, 1, 0, 0, second);
        if (a && b)
            return true;
        // The pivot is a byte: from the black level it climbs, wraps past 255
        // and goes on from the bottom until it reaches 255.
        int next = static_cast<uint8_t>(pivot + 5);
        std::snprintf(m_szText, sizeof(m_szText), "iGrayPivot = %d ( +5 )", next);
        // The loop ends because 5 and 256 share no factor, so the steps pass through every byte
        // value. From 52 the pivot goes up to 252, on to 1, up to 251, on to 0 and then reaches
        // 255. A step such as 4 would never get from 52 to 255.
        if (next >= 255)
            return false;
        pivot = static_cast<uint8_t>(next);
    }
}

// Moves row by row, up or down, until all bandWidth pixels from `column` on are dark. A single
// brighter pixel ends the test of that row, so pixels further right are not read. A start outside
// the picture is moved to its nearest row.
bool CPicture::FindHorizontalLineAtPixelColumn(int column, int startRow, int bandWidth, int threshold,
                                               bool downwards, int& row) const
{
    if (!GrayOrRgb(*this)) {
        NotifyWrongType(kNotGrayOrRgbBand);
        return false;
    }
    int64_t y = std::max(startRow, 0);
    if (y >= m_iHeight)
        y = m_iHeight - 1;
    for (; y >= 0 && y < m_iHeight; y += downwards ? 1 : -1) {
        bool dark = true;
        for (int64_t x = column; x < static_cast<int64_t>(column) + bandWidth && dark; ++x) {
            const int v = Value(*this, x, y, 0);
            if (v < 0)
                return false;
            // A value equal to the threshold counts as dark here, unlike in the scans above, which
            // need a value below it.
            dark = v <= threshold;
        }
        if (dark) {
            row = static_cast<int>(y);
            return true;
        }
    }
    return false;
}

bool CPicture::FindVerticalLineAtPixelRow(int row, int startColumn, int bandHeight, int threshold, int channel,
                                          int& column) const
{
    if (!GrayOrRgb(*this)) {
        NotifyWrongType(kNotGrayOrRgbBand);
        return false;
    }
    // A band that reaches past the bottom is shortened instead of refused: row 90 with a height of
    // 20 in a picture of 100 rows tests rows 90 to 98.
    const int64_t yEnd = std::min<int64_t>(static_cast<int64_t>(row) + bandHeight, m_iHeight - 1);
    for (int64_t x = std::max(startColumn, 0); x < m_iWidth; ++x) {
        bool dark = true;
        for (int64_t y = row; y < yEnd && dark; ++y) {
            const int v = Value(*this, x, y, channel);
            if (v < 0)
                return false;
            dark = v <= threshold;
        }
        if (dark) {
            column = static_cast<int>(x);
            return true;
        }
    }
    return false;
}

// Finds the first row or column in which at least `fraction` of the pixels is dark or bright. a
// and b are columns, c and d rows; kind 0 is a dark row, 1 a bright row, 2 a dark column and 3 a
// bright column. The order of the pair sets the direction, so c = 500 with d = 100 searches
// upwards.
int CPicture::FindEdgePosition(int a, int b, int c, int d, const std::array<uint8_t, 3>& levels, int kind,
                               int count, double fraction) const
{
    if (!GrayOrRgb(*this) || kind < 0 || kind > 3)
        return -1;
    const int left = std::min(a, b), right = std::max(a, b), top = std::min(c, d), bottom = std::max(c, d);
    if (!AreaInside(top, left, right, bottom))
        return -1;
    const bool rows = kind < 2, dark = kind % 2 == 0;
    const int first = rows ? c : a, last = rows ? d : b;
    const int step = last >= first ? 1 : -1;
    const int64_t n = rows ? right - left + 1 : bottom - top + 1;
    // The share refers to the length across the search: for rows 200 pixels wide, 0.95 asks for
    // 190 of them.
    const double need = fraction * static_cast<double>(n);
    const int p = GetBytesPerPixel();
    count = std::max(count, 1);
    // Columns are counted in one pass over the rows, so the picture is read
    // in memory order.
    std::vector<uint32_t> columns;
    if (!rows) {
        columns.assign(static_cast<size_t>(right - left + 1), 0);
        for (int64_t y = top; y <= bottom; ++y) {
            const uint8_t* row = m_Buffer + (y * m_iWidth + left) * p;
            const int64_t w = right - left + 1;
            if (p == 1)
                dark ? CountColumns<1, true>(row, w, levels, columns.data())
                     : CountColumns<1, false>(row, w, levels, columns.data());
            else
                dark ? CountColumns<3, true>(row, w, levels, columns.data())
                     : CountColumns<3, false>(row, w, levels, columns.data());
        }
    }
    // `count` lines in succession must qualify, and the result is the first of them in search
    // order. With count 3 and hits at 12, 14, 15 and 16 the answer is 14, because the miss at 13
    // resets the run.
    int run = 0, runStart = -1;
    for (int s = first;; s += step) {
        int64_t counted;
        if (rows) {
            const uint8_t* row = m_Buffer + (static_cast<int64_t>(s) * m_iWidth + left) * p;
            const int64_t w = right - left + 1;
            if (p == 1)
                counted = dark ? CountRow<1, true>(row, w, levels) : CountRow<1, false>(row, w, levels);
            else
                counted = dark ? CountRow<3, true>(row, w, levels) : CountRow<3, false>(row, w, levels);
        } else {
            // The counters start at the left border of the area, so the column has to be shifted
            // by it.
            counted = columns[static_cast<size_t>(s - left)];
        }
        if (static_cast<double>(counted) >= need) {
            if (run++ == 0)
                runStart = s;
            if (run >= count)
                return runStart;
        } else {
            run = 0;
        }
        // The end test stands after the work so that the last line is examined too, and so that
        // one loop serves both directions.
        if (s == last)
            return -1;
    }
}

int CPicture::FindEdgeWithLevels(int a, int b, int c, int d, uint8_t level, int kind, int count,
                                 double fraction) const
{
    return FindEdgePosition(a, b, c, d, {level, level, level}, kind, count, fraction);
}

// Walks down a sheet: first a bright row, then for each band the first dark row as its top and the
// next bright row as its end. At false the vectors keep what was found so far, and bandTops may
// hold one entry more than bandEnds.
bool CPicture::FindEdgePoints(int count, int left, int right, int top, int bottom, std::vector<int>& bandTops,
                              std::vector<int>& bandEnds) const
{
    bandTops.clear();
    bandEnds.clear();
    const int r = m_iResolution;
    if (r <= 0)
        return false;
    std::array<uint8_t, 3> levels;
    if (!GetChannelLevels(left, right, top, bottom, 0.1, 0.1, 0.5, false, levels))
        return false;
    const int f = FindEdgePosition(left, right, top, bottom, levels, 1, 1, 0.95);
    if (f < 0)
        return false;
    if (count < 1)
        return true;
    // After each edge r / 40 rows are skipped so that a blurred transition is not taken for the
    // next edge. At a resolution of 400 that is 10 rows.
    int start = f + r / 40;
    for (int band = 0; band < count; ++band) {
        const int h = FindEdgePosition(left, right, start, bottom, levels, 0, 1, 0.95);
        if (h < 0)
            return false;
        bandTops.push_back(h);
        const int m = FindEdgePosition(left, right, h + r / 40, bottom, levels, 1, 1, 0.95);
        if (m < 0)
            return false;
        bandEnds.push_back(m);
        // With r = 400, a top at 150 and an end at 300 give g = 310, which passes the limit of 150
        // + 10 + 80 = 240. Since the skipped rows stand on both sides, the test asks for an end at
        // least 80 rows below the top.
        const int g = m + r / 40;
        // A band shorter than a fifth of an inch is not one of the sheet's.
        if (g < h + r / 40 + r / 5)
            return false;
        // The levels are measured again in the 3 * r / 4 rows after the band, so a change of
        // brightness down the sheet is followed. After the last band this is skipped, as there may
        // be no usable area left below it.
        if (band + 1 < count &&
            !GetChannelLevels(left, right, g, std::min(bottom, g + 3 * r / 4), 0.1, 0.01, 0.5, false, levels))
            return false;
        start = g;
    }
    return true;
}

// Looks for two neighbouring pixels that enclose the level, in the direction of travel. endColumn
// itself is not a starting pixel but may be read as the neighbour.
bool CPicture::FindCrossing(int channel, int startColumn, int endColumn, int row, double level, bool falling,
                            bool backward, double& position) const
{
    position = -1;
    if (m_PicData != PIC_RGB || startColumn < 0)
        return false;
    // The pair is tested against the truncated level, while the position is interpolated with the
    // full one.
    const int l = static_cast<int>(level);
    const int step = backward ? -1 : 1;
    for (int64_t x = startColumn; backward ? x > endColumn : x < endColumn; x += step) {
        const int a = Value(*this, x, row, channel), b = Value(*this, x + step, row, channel);
        if (a < 0 || b < 0)
            return false;
        if (falling ? (a >= l && l >= b) : (a <= l && l <= b)) {
            // Values 120 at column 10 and 80 at its neighbour with level 100 give a fraction of
            // 0.5: the position is 10.5 going right and 9.5 going left. Two equal values would
            // divide by zero and are placed on x.
            const double frac = a == b ? 0.0 : (level - a) / (b - a);
            position = static_cast<double>(x) + step * frac;
            return true;
        }
    }
    return false;
}

bool CPicture::FindFallingCrossing(int channel, int startColumn, int endColumn, int row, double level,
                                   double& position) const
{
    return FindCrossing(channel, startColumn, endColumn, row, level, true, false, position);
}

// Falling refers to the direction of travel: going left, the pixel at x is at or above the level
// and the one at x - 1 at or below it.
bool CPicture::FindFallingCrossingBackward(int channel, int startColumn, int endColumn, int row, double level,
                                           double& position) const
{
    return FindCrossing(channel, startColumn, endColumn, row, level, true, true, position);
}

bool CPicture::FindRisingCrossing(int channel, int startColumn, int endColumn, int row, double level,
                                  double& position) const
{
    return FindCrossing(channel, startColumn, endColumn, row, level, false, false, position);
}

bool CPicture::FindRisingCrossingBackward(int channel, int startColumn, int endColumn, int row, double level,
                                          double& position) const
{
    return FindCrossing(channel, startColumn, endColumn, row, level, false, true, position);
}

// Searches row 0 within the camera's columns, with `margin` pixels left out on both sides, for the
// first and the last lit pixel. Both ends are searched independently, and after a false result one
// of them may still be set.
bool CPicture::FindLitRangeInCamera(int camera, int channel, int margin, int& first, int& last) const
{
    first = last = -1;
    if (!GrayOrRgb(*this) || camera < 0 || camera > 7)
        return false;
    int cameraFirst, cameraLast;
    GetCameraPixelRange(camera, cameraFirst, cameraLast);
    const int64_t from = static_cast<int64_t>(cameraFirst) + margin, to = static_cast<int64_t>(cameraLast) - margin;
    const int vFrom = Value(*this, from, 0, channel), vTo = Value(*this, to, 0, channel);
    if (to < from || vFrom < 0 || vTo < 0)
        return false;
    // The outermost pixels serve as the dark reference, capped at 10. A start value of 3 gives a
    // level of 4, so the first lit pixel needs at least 5; a start value of 50 gives 10, and that
    // pixel itself counts as lit.
    const int startLevel = std::min(vFrom + 1, 10), endLevel = std::min(vTo + 1, 10);
    for (int64_t x = from; x <= to; ++x)
        if (Value(*this, x, 0, channel) > startLevel) {
            first = static_cast<int>(x);
            break;
        }
    // A first pixel with less than m_iResolution columns left before the far end is dropped; the
    // check on last below mirrors this from the other side.
    if (first >= 0 && to - first < m_iResolution)
        first = -1;
    for (int64_t x = to; x >= from; --x)
        if (Value(*this, x, 0, channel) > endLevel) {
            last = static_cast<int>(x);
            break;
        }
    if (last >= 0 && last - from < m_iResolution)
        last = -1;
    return first >= 0 && last >= 0;
}

// Reads the buffer as one flat run of bytes, without regard to rows or pixel type, and compares
// values `distance` apart. With distance 4 and jump 20, a step from 30 at 100 to 60 at 104 sets
// rise to 100, and one from 60 at 200 to 30 at 204 sets fall to 204. `end` is exclusive.
bool CPicture::FindProfileJumps(int jump, int distance, int start, int end, int& rise, int& fall) const
{
    rise = fall = -1;
    if (!m_Buffer || distance < 0 || start < 0 || end > DataEnd(*this))
        return false;
    const uint8_t* v = m_Buffer;
    for (int64_t k = start; k + distance < end; ++k)
        if (v[k] + jump < v[k + distance]) {
            rise = static_cast<int>(k);
            break;
        }
    if (rise < 0)
        return false;
    // The search for the fall begins at start again and not at rise, so fall can come out smaller
    // than rise.
    for (int64_t i = start; i + distance < end; ++i)
        if (v[i + distance] < v[i] - jump) {
            fall = static_cast<int>(i + distance);
            break;
        }
    return fall >= 0;
}

// Searches from the end downwards, normally for the fall and from there on for the rise. Here
// `end` is itself read, so it must lie below the data's end, whereas FindProfileJumps accepts one
// equal to it.
bool CPicture::FindProfileJumpsBackward(int jump, int distance, int start, int end, bool riseFirst, int& rise,
                                        int& fall) const
{
    rise = fall = -1;
    if (!m_Buffer || distance < 0 || start < 0 || end >= DataEnd(*this))
        return false;
    const uint8_t* v = m_Buffer;
    const int64_t stop = static_cast<int64_t>(start) + distance + 1;
    for (int64_t i = end; i >= stop; --i) {
        if (v[i] + jump < v[i - distance]) {
            fall = static_cast<int>(i);
            break;
        }
        // With riseFirst, a rise met before any fall ends the search at once. The result is then
        // true with fall still -1, so such a caller has to check fall.
        if (riseFirst && v[i - distance] < v[i] - jump) {
            rise = static_cast<int>(i - distance);
            return true;
        }
    }
    if (fall < 0 && !riseFirst)
        return false;
    for (int64_t i = fall >= 0 ? fall : end; i >= stop; --i)
        if (v[i - distance] < v[i] - jump) {
            rise = static_cast<int>(i - distance);
            break;
        }
    return rise >= 0 && fall >= 0;
}

// x and y give the middle of the window and are replaced by the darkest position. The picture is
// changed: each pixel inside it is painted after its value was taken. For equal values the first
// one met wins, going column by column.
int CPicture::FindDarkestInWindow(int& x, int& y, int width, int height)
{
    const int64_t x0 = static_cast<int64_t>(x) - width / 2, y0 = static_cast<int64_t>(y) - height / 2;
    // Starting above the byte range lets the first position win even at 255. Positions outside the
    // picture count as 255, so the result can lie outside, which LineSeek checks for. An empty
    // window returns 256 and sets x and y to -1.
    int best = 256;
    int64_t bx = -1, by = -1;
    for (int64_t i = 0; i < width; ++i)
        for (int64_t j = 0; j < height; ++j) {
            const int64_t px = x0 + i, py = y0 + j;
            const bool inside = Value(*this, px, py, 0) >= 0;
            const int value = inside ? static_cast<uint8_t>(GetAverageGray(static_cast<int>(px),
                                                                           static_cast<int>(py), 1, 1))
                                     : 255;
            if (value < best) {
                best = value;
                bx = px;
                by = py;
            }
            if (inside)
                SetPixel(static_cast<int>(px), static_cast<int>(py), 0, 255, 0);
        }
    x = static_cast<int>(bx);
    y = static_cast<int>(by);
    return best;
}

// Here x and y are the window's top left corner, not its middle. Brightness is judged by r alone,
// and pixels with any channel at 255 are passed over. ClearPixel is called for every readable
// pixel of the window, even when no candidate is found and x and y stay as they were.
int CPicture::FindBrightestInWindow(int& x, int& y, int width, int height)
{
    int best = -1;
    int64_t bx = -1, by = -1;
    for (int64_t px = x; px < static_cast<int64_t>(x) + width; ++px)
        for (int64_t py = y; py < static_cast<int64_t>(y) + height; ++py) {
            uint8_t r, g, b;
            if (Value(*this, px, py, 0) < 0 || !GetPixel(static_cast<int>(px), static_cast<int>(py), r, g, b))
                continue;
            if (r > best && r != 255 && g != 255 && b != 255) {
                best = r;
                bx = px;
                by = py;
            }
            ClearPixel(static_cast<int>(px), static_cast<int>(py));
        }
    if (best < 0)
        return -1;
    x = static_cast<int>(bx);
    y = static_cast<int>(by);
    // The winner is marked after the loop, because ClearPixel has by then been called on it as
    // well.
    SetPixel(x, y, 255, 0, 0);
    return best;
}

// Follows a dark line in one direction and returns at its end. Dark pixels are simply stepped
// over; at a brighter one the window across the direction is searched, and the walk goes on from a
// darker pixel or from a dark neighbour of the winner. The window search paints the picture, so a
// second run sees these marks.
bool CPicture::LineSeek(int& x, int& y, uint8_t threshold, int dx, int dy)
{
    // Across the direction of travel: the window's axis and the side steps.
    const int ax = dy != 0 ? 1 : 0, ay = dy != 0 ? 0 : 1;
    // The window is one pixel deep along the travel and at most five wide across it. A wider one
    // would let o exceed 2, and before[o + 4] would then read past the seven stored values.
    const int windowWidth = dy > 0 ? 5 : dy < 0 ? 3 : 1, windowHeight = dy != 0 ? 1 : 3;
    for (;;) {
        x += dx;
        y += dy;
        if ((dy > 0 && y >= m_iHeight) || (dy < 0 && y <= 0) || (dx < 0 && x <= 0) || (dx > 0 && x >= m_iWidth))
            return false;
        const int here = Value(*this, x, y, 0);
        if (here < 0)
            return false;
        if (here <= threshold)
            continue;
        // The side steps judge the picture as scanned, not the window's own
        // marks: the winner lies within two pixels, its sides within three.
        int before[7];
        for (int o = -3; o <= 3; ++o)
            before[o + 3] = Value(*this, static_cast<int64_t>(x) + o * ax, static_cast<int64_t>(y) + o * ay, 0);
        const int cx = x, cy = y;
        const int darkest = FindDarkestInWindow(x, y, windowWidth, windowHeight);
        if (Value(*this, x, y, 0) < 0)
            return false;  // the window reached past the picture's edge
        if (darkest < threshold)
            continue;
        // Only the axis across the travel contributes, so o is the winner's side offset from -2 to
        // 2. For o = 1, plus is before[5], the pixel at offset 2, and minus is before[3], the
        // pixel at offset 0.
        const int o = (x - cx) * ax + (y - cy) * ay;
        const int plus = before[o + 4], minus = before[o + 2];
        if (plus >= 0 && plus < threshold) {
            x += ax;
            y += ay;
            continue;
        }
        if (minus >= 0 && minus < threshold) {
            x -= ax;
            y -= ay;
            continue;
        }
        // Both the window and its sides are bright, so the position goes back one step towards the
        // line before it is reported.
        x -= dx;
        y -= dy;
        if (darkest > threshold)
            return true;
    }
}

bool CPicture::LineSeek_FindDarkDown(int& x, int& y, uint8_t threshold) { return LineSeek(x, y, threshold, 0, 1); }
bool CPicture::LineSeek_FindDarkUp(int& x, int& y, uint8_t threshold) { return LineSeek(x, y, threshold, 0, -1); }
bool CPicture::LineSeek_FindDarkLeft(int& x, int& y, uint8_t threshold) { return LineSeek(x, y, threshold, -1, 0); }
bool CPicture::LineSeek_FindDarkRight(int& x, int& y, uint8_t threshold) { return LineSeek(x, y, threshold, 1, 0); }

// Follows the line without marking the picture. The starting pixel must be readable but need not
// be dark. Each move advances one pixel in the given direction, so the loop ends.
bool CPicture::FollowDarkLine(int x, int y, int threshold, int dx, int dy, int& endX, int& endY) const
{
    endX = endY = -1;
    if (Value(*this, x, y, 0) < 0)
        return false;
    for (;;) {
        // The borders differ by direction: a vertical walk that comes near the top or bottom
        // fails, while a sideways walk that reaches the first or last column succeeds with that
        // point as its end.
        if (dy > 0 && (x <= 0 || y >= m_iHeight - 10))
            return false;
        if (dy < 0 && (x < 1 || y < 11))
            return false;
        if ((dx < 0 && x == 0) || (dx > 0 && x == m_iWidth - 1)) {
            endX = x;
            endY = y;
            return true;
        }
        // Straight on first, then the two diagonals.
        const int cand[3][2] = {{x + dx, y + dy},
                                {dy != 0 ? x - 1 : x + dx, dy != 0 ? y + dy : y - 1},
                                {dy != 0 ? x + 1 : x + dx, dy != 0 ? y + dy : y + 1}};
        bool moved = false;
        for (const auto& c : cand) {
            // The first dark candidate wins, even if a later one is darker. Going down from (50,
            // 20) the order is (50, 21), (49, 21), (51, 21). A -1 from outside the picture must
            // not pass as dark, hence the test for v >= 0.
            const int v = Value(*this, c[0], c[1], 0);
            if (v >= 0 && v < threshold) {
                x = c[0];
                y = c[1];
                moved = true;
                break;
            }
        }
        if (!moved) {
            endX = x;
            endY = y;
            return true;
        }
    }
}

bool CPicture::FollowDarkLineDown(int x, int y, int threshold, int& endX, int& endY) const
{
    return FollowDarkLine(x, y, threshold, 0, 1, endX, endY);
}
bool CPicture::FollowDarkLineUp(int x, int y, int threshold, int& endX, int& endY) const
{
    return FollowDarkLine(x, y, threshold, 0, -1, endX, endY);
}
bool CPicture::FollowDarkLineLeft(int x, int y, int threshold, int& endX, int& endY) const
{
    return FollowDarkLine(x, y, threshold, -1, 0, endX, endY);
}
bool CPicture::FollowDarkLineRight(int x, int y, int threshold, int& endX, int& endY) const
{
    return FollowDarkLine(x, y, threshold, 1, 0, endX, endY);
}

// Searches a triangle that grows from the start by diagonals for five dark pixels side by side.
// With sx = sy = 1, the diagonal i = 2 tests (x + 2, y), (x + 1, y + 1) and (x, y + 2). The first
// run that would leave the picture ends the search with false.
bool CPicture::FindDarkRun(int x, int y, int count, int threshold, int sx, int sy, int& hitX, int& hitY)
{
    hitX = hitY = -1;
    if (x < 0 || y < 0)
        return false;
    const int p = GetBytesPerPixel();
    for (int64_t i = 0; i < count; ++i)
        for (int64_t j = 0; j <= i; ++j) {
            const int64_t px = x + sx * (i - j), py = y + sy * j;
            bool hit = true;
            for (int k = 0; k <= 4; ++k) {
                // All five pixels are read even after a bright one, because the border check
                // depends on it; stopping early would let a run that crosses the border pass
                // unnoticed.
                const int v = Value(*this, px + sx * k, py, 0);
                if (v < 0)
                    return false;  // the run would leave the picture
                hit = hit && v < threshold;
            }
            if (hit) {
                hitX = static_cast<int>(px);
                hitY = static_cast<int>(py);
                return true;
            }
            // Marks the tested start in its first byte; Value has already shown that the byte
            // exists. Later runs in the same row start further along sx and extend away from here,
            // so they never read this zero as a dark pixel.
            m_Buffer[(py * m_iWidth + px) * p] = 0;
        }
    return false;
}

bool CPicture::FindDarkRunUpRight(int x, int y, int count, int threshold, int& hitX, int& hitY)
{
    // sx chooses right or left and sy down or up; rows grow downwards, so up is -1.
    return FindDarkRun(x, y, count, threshold, 1, -1, hitX, hitY);
}
bool CPicture::FindDarkRunUpLeft(int x, int y, int count, int threshold, int& hitX, int& hitY)
{
    return FindDarkRun(x, y, count, threshold, -1, -1, hitX, hitY);
}
bool CPicture::FindDarkRunDownRight(int x, int y, int count, int threshold, int& hitX, int& hitY)
{
    return FindDarkRun(x, y, count, threshold, 1, 1, hitX, hitY);
}
bool CPicture::FindDarkRunDownLeft(int x, int y, int count, int threshold, int& hitX, int& hitY)
{
    return FindDarkRun(x, y, count, threshold, -1, 1, hitX, hitY);
}
