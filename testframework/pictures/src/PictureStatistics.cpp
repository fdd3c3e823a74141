// Statistics of picture areas. Sums are exact integers (deviations come from
// n * Q - S * S in 128 bits, so a uniform area gives 0, never the root of a
// negative rounding error); every area is checked against the received data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "pictures/Picture.h"
#include "PictureHistogram.h"
#include "PictureKernels.h"

namespace {

// Computes means, trimmed and brightest-part means, deviations, signal-to-noise, histograms,
// column profiles and block differences from the picture buffer. Typically a query sets its
// outputs to a failure value, asks AreaInside whether the inclusive rectangle has been received,
// gathers integers through AreaSums or ChannelHistogram, and turns them into doubles at the end.
// These two helpers check nothing, so the check has to come first. AreaSums sends gray bytes to
// the kernels and RGB rows to RowSums, and reads 16-bit samples itself. Means and deviations of
// 16-bit pictures are divided by 256 to share the 8-bit scale.
__extension__ typedef unsigned __int128 Uint128;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whatever is not gray counts as three channels, so the callers check the format first.
int Channels(int picData) { return picData == PIC_GRAY ? 1 : 3; }

// Integer mean of a 256-bin histogram's brightest part.
double BrightestMean(const uint32_t* bins, int64_t n, double percent)
{
    // The share is cut down to whole pixels: 10 percent of 95 gives k = 9, and 1 percent of 50
    // gives k = 0 and a mean of 0.
    const int64_t k = static_cast<int64_t>(percent * static_cast<double>(n) / 100.0);
    if (k <= 0)
        return 0.0;
    int64_t taken = 0;
    int64_t sum = 0;
    // Bins are taken whole, so more than k pixels may enter the mean: with k = 5, four pixels of
    // 200 and ten of 100, taken goes 4, 14 and the mean is 1800 / 14 = 128.57. Bin 0 is not
    // visited; an all-black area leaves taken at 0 and gives 0 / 1.
    for (int v = 255; v >= 1 && taken < k; --v) {
        taken += bins[v];
        sum += static_cast<int64_t>(v) * bins[v];
    }
    return static_cast<double>(sum) / static_cast<double>(taken == 0 ? 1 : taken);
}

// Sample deviation, with n - 1 in the divisor. The values 1 and 3 give n = 2, sum = 4, squares =
// 10: num = 2 * 10 - 4 * 4 = 4, and the root of 4 / (2 * 1) is 1.414. Fewer than two samples would
// divide by zero and give NaN instead.
double Deviation(uint64_t n, uint64_t sum, Uint128 squares)
{
    if (n < 2)
        return kNaN;
    // n * squares is at least sum * sum for real samples, so the unsigned difference cannot go
    // below zero. It is taken before the conversion to double, which could round away a small
    // difference of two large products.
    const Uint128 num = static_cast<Uint128>(n) * squares -
                                  static_cast<Uint128>(sum) * sum;
    return std::sqrt(static_cast<double>(num) / (static_cast<double>(n) * static_cast<double>(n - 1)));
}

// Sums (and sums of squares) of the bytes of a row by position modulo 3:
// 48 lanes of 32-bit partial sums over blocks short enough not to wrap, so
// the loop runs on contiguous bytes and vectorises.
void RowSums(const uint8_t* p, int64_t n, uint64_t sum[3], uint64_t* squares)
{
    // 48 is a multiple of 3, so lane j holds channel j % 3 in every group. A block has at most
    // 8192 groups, and 8192 * 65025 = 532684800 fits a 32-bit lane of squares.
    constexpr int64_t kLanes = 48, kBlock = kLanes * 8192;
    int64_t done = 0;
    while (n - done >= kLanes) {
        // Whole groups only, at most one block: with 100 bytes left, len is 96 and the last 4 go
        // to the loops at the end.
        const int64_t len = std::min(kBlock, (n - done) / kLanes * kLanes);
        uint32_t acc[kLanes] = {}, accq[kLanes] = {};
        const uint8_t* q = p + done;
        if (squares) {
            for (int64_t i = 0; i < len; i += kLanes)
                for (int j = 0; j < kLanes; ++j) {
                    // 255 * 255 fits 16 bits: the square is a 16-bit product.
                    const uint16_t v = q[i + j];
                    // The product is computed as int; narrowing it loses nothing, since 255 * 255
                    // = 65025, and keeps the lanes 16 bits wide for the vectoriser.
                    const uint16_t sq = static_cast<uint16_t>(v * v);
                    acc[j] += v;
                    accq[j] += sq;
                }
        } else {
            // 16-bit partial sums of 256 rows of lanes at a time cannot wrap.
            for (int64_t i0 = 0; i0 < len; i0 += 256 * kLanes) {
                // 256 groups add at most 256 * 255 = 65280 to a 16-bit lane; one group more could
                // pass 65535. The partial sums are therefore moved to acc after each such stretch.
                const int64_t i1 = std::min(len, i0 + 256 * kLanes);
                uint16_t acc16[kLanes] = {};
                for (int64_t i = i0; i < i1; i += kLanes)
                    for (int j = 0; j < kLanes; ++j)
                        acc16[j] = static_cast<uint16_t>(acc16[j] + q[i + j]);
                for (int j = 0; j < kLanes; ++j)
                    acc[j] += acc16[j];
            }
        }
        // Folds 16 lanes into each channel. The 32-bit lanes start again from zero in the next
        // block, while sum and squares keep growing across calls.
        for (int j = 0; j < kLanes; ++j) {
            sum[j % 3] += acc[j];
            if (squares)
                squares[j % 3] += accq[j];
        }
        done += len;
    }
    // The rest, a pixel at a time (done is a multiple of 3).
    uint64_t s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    int64_t i = done;
    for (; i + 3 <= n; i += 3)
        for (int c = 0; c < 3; ++c) {
            const uint64_t v = p[i + c];
            s[c] += v;
            q[c] += v * v;
        }
    // One or two bytes can remain when n is not a multiple of 3; they count from position 0 on,
    // since i is a multiple of 3 here.
    for (int c = 0; i < n; ++i, ++c) {
        const uint64_t v = p[i];
        s[c] += v;
        q[c] += v * v;
    }
    for (int c = 0; c < 3; ++c) {
        sum[c] += s[c];
        if (squares)
            squares[c] += q[c];
    }
}

// Sums of every channel of the area (one for gray) at once.
void AreaSums(const CPicture& pic, int top, int left, int right, int bottom, uint64_t sum[3], Uint128* squares)
{
    const int p = pic.GetBytesPerPixel();
    const int64_t w = right - left + 1;
    for (int c = 0; c < 3; ++c) {
        sum[c] = 0;
        if (squares)
            squares[c] = 0;
    }
    if (p == 1 && w == pic.m_iWidth) {
        // Whole gray lines lie end to end: one run over all of them.
        uint64_t q1 = 0;
        // Lines can be joined only when the area spans the full width; a narrower one would take
        // in pixels beside it. The kernel adds to what it finds, so it relies on the zeros set
        // above.
        pictures_internal::ByteSums(pictures_internal::BestIsa(), pic.m_Buffer + static_cast<int64_t>(top) * w,
                                    w * (bottom - top + 1), sum[0], squares ? &q1 : nullptr);
        if (squares)
            squares[0] = q1;
        return;
    }
    for (int64_t y = top; y <= bottom; ++y) {
        const uint8_t* row = pic.m_Buffer + (y * pic.m_iWidth + left) * p;
        if (pic.m_PicData == PIC_RGB48) {
            for (int64_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    uint16_t v;
                    // Two bytes are copied in the processor's own byte order; memcpy also avoids
                    // reading through a pointer that may not be aligned for 16 bits.
                    std::memcpy(&v, row + x * 6 + c * 2, 2);
                    sum[c] += v;
                    if (squares)
                        squares[c] += static_cast<uint64_t>(v) * v;
                }
            continue;
        }
        if (p == 1) {
            // The kernel's square total is 64 bits wide, so each row gets its own and is then
            // added to the 128-bit one.
            uint64_t s1 = 0, q1 = 0;
            pictures_internal::ByteSums(pictures_internal::BestIsa(), row, w, s1, squares ? &q1 : nullptr);
            sum[0] += s1;
            if (squares)
                squares[0] += q1;
            continue;
        }
        uint64_t s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        // The row starts at a pixel's first byte, so RowSums' positions modulo 3 are the channels.
        RowSums(row, w * p, s, squares ? q : nullptr);
        if (p == 1) {
            sum[0] += s[0] + s[1] + s[2];
            if (squares)
                squares[0] += q[0] + q[1] + q[2];
        } else {
            for (int c = 0; c < 3; ++c) {
                sum[c] += s[c];
                if (squares)
                    squares[c] += q[c];
            }
        }
    }
}

}  // namespace

// Overwrites bins with the counts of one byte per pixel, stepping by the pixel size;
// GetValueHistograms therefore counts 16-bit samples in a loop of its own.
void pictures_internal::ChannelHistogram(const CPicture& pic, int top, int left, int right, int bottom, int channel,
                                         uint32_t* bins)
{
    // Four tables, so runs of equal values do not wait on one counter.
    uint32_t t[4][256] = {};
    const int p = pic.GetBytesPerPixel();
    const int64_t w = right - left + 1;
    for (int64_t y = top; y <= bottom; ++y) {
        const uint8_t* c = pic.m_Buffer + (y * pic.m_iWidth + left) * p + channel;
        int64_t x = 0;
        // Neighbouring pixels go to different tables; up to three left at the row's end go to the
        // first, and the tables are added together at the end.
        for (; x + 4 <= w; x += 4) {
            ++t[0][c[x * p]];
            ++t[1][c[(x + 1) * p]];
            ++t[2][c[(x + 2) * p]];
            ++t[3][c[(x + 3) * p]];
        }
        for (; x < w; ++x)
            ++t[0][c[x * p]];
    }
    for (int v = 0; v < 256; ++v)
        bins[v] = t[0][v] + t[1][v] + t[2][v] + t[3][v];
}

namespace {
using pictures_internal::ChannelHistogram;
}  // namespace

// Refuses a missing buffer, an unknown format and an empty or reversed rectangle, so after a true
// the width and height computed by callers are at least 1.
bool CPicture::AreaInside(int top, int left, int right, int bottom) const
{
    if (!m_Buffer || (m_PicData != PIC_GRAY && m_PicData != PIC_RGB && m_PicData != PIC_RGB48))
        return false;
    if (top < 0 || left < 0 || right > m_iWidth - 1 || bottom > m_iHeight - 1 || right < left || bottom < top)
        return false;
    // Bytes up to and including the last pixel of the area. In a gray picture 100 wide, bottom 9
    // and right 49 need 9 * 100 + 50 = 950 bytes, so a picture still arriving can be measured
    // where its data is already there, even on an incomplete line.
    const int64_t end = (static_cast<int64_t>(bottom) * m_iWidth + right + 1) * GetBytesPerPixel();
    return end <= std::min(m_iReceived, m_iLength);
}

bool CPicture::GetAreaAverage(int top, int left, int right, int bottom, double& r, double& g, double& b) const
{
    // Set before the check, so a caller that ignores the result sees -1, which no real mean can
    // be.
    r = g = b = -1;
    if (!AreaInside(top, left, right, bottom))
        return false;
    const double n = static_cast<double>(right - left + 1) * (bottom - top + 1);
    // Brings 16-bit means to the 8-bit scale: a full 65535 becomes 255.996.
    const double scale = m_PicData == PIC_RGB48 ? 256.0 : 1.0;
    uint64_t sum[3];
    AreaSums(*this, top, left, right, bottom, sum, nullptr);
    r = static_cast<double>(sum[0]) / n / scale;
    g = static_cast<double>(sum[1]) / n / scale;
    b = static_cast<double>(sum[2]) / n / scale;
    // Gray has filled sum[0] alone, so its mean is copied over the zeros of the other two.
    if (m_PicData == PIC_GRAY)
        g = b = r;
    return true;
}

bool CPicture::GetAreaAverage(int top, int left, int right, int bottom, double& mean) const
{
    double r, g, b;
    mean = -1;
    if (!GetAreaAverage(top, left, right, bottom, r, g, b))
        return false;
    // Colour pictures give the mean of their channel means.
    mean = m_PicData == PIC_GRAY ? r : (r + g + b) / 3.0;
    return true;
}

bool CPicture::GetMeanValue(int top, int left, int right, int bottom, double& mean) const
{
    return GetAreaAverage(top, left, right, bottom, mean);
}

int CPicture::GetAverageGray(int x, int y, int width, int height) const
{
    if (m_PicData != PIC_GRAY && m_PicData != PIC_RGB && m_PicData != PIC_RGB48)
        return 0;
    // Turns origin and size into inclusive edges: x = 10 and width = 5 give right = 14. The 64-bit
    // sums let an oversized request be refused before the cast to int.
    const int64_t right = static_cast<int64_t>(x) + width - 1;
    const int64_t bottom = static_cast<int64_t>(y) + height - 1;
    if (width < 1 || height < 1 || right > INT32_MAX || bottom > INT32_MAX)
        return -1;
    double r, g, b;
    if (!GetAreaAverage(y, x, static_cast<int>(right), static_cast<int>(bottom), r, g, b))
        return -1;
    // The fraction is dropped, not rounded: 127.9 gives 127. An unsupported format returned 0
    // above, an area that cannot be read -1.
    return static_cast<int>(m_PicData == PIC_GRAY ? r : (r + g + b) / 3.0);
}

// Goes over the area twice: AreaSums gives each channel's mean, then only samples closer to it
// than the tolerance are averaged. For 10, 10, 10, 90 the mean is 30; a tolerance of 25 keeps the
// tens (20 away), drops 90 (60 away) and gives 10.
bool CPicture::GetTrimmedAreaAverage(int top, int left, int right, int bottom, double tolerance, double& r,
                                     double& g, double& b) const
{
    r = g = b = -1;
    if (!m_Buffer || top < 0 || left < 0 || right > m_iWidth - 1 || bottom > m_iHeight - 1)
        return false;
    // Must come before AreaInside, which would turn an empty area into a failure.
    if (right < left || bottom < top)
        return true;  // nothing to average, outputs stay -1
    if (!AreaInside(top, left, right, bottom))
        return false;
    const bool wide = m_PicData == PIC_RGB48;
    const double scale = wide ? 256.0 : 1.0;
    // The tolerance is given on the 8-bit scale; samples and mean are compared unscaled, so it is
    // widened to match.
    const double tol = tolerance * scale;
    const double n = static_cast<double>(right - left + 1) * (bottom - top + 1);
    const int p = GetBytesPerPixel();
    double* out[3] = {&r, &g, &b};
    uint64_t sums[3];
    AreaSums(*this, top, left, right, bottom, sums, nullptr);
    for (int c = 0; c < Channels(m_PicData); ++c) {
        const double m = static_cast<double>(sums[c]) / n;
        uint64_t kept = 0, keptSum = 0;
        for (int64_t y = top; y <= bottom; ++y) {
            const uint8_t* row = m_Buffer + (y * m_iWidth) * p;
            for (int64_t x = left; x <= right; ++x) {
                unsigned v;
                if (wide) {
                    uint16_t s;
                    std::memcpy(&s, row + x * 6 + 2 * c, 2);
                    v = s;
                } else {
                    v = row[x * p + c];
                }
                // Strictly less, so a tolerance of 0 keeps nothing, even in a uniform area.
                if (std::fabs(v - m) < tol) {
                    ++kept;
                    keptSum += v;
                }
            }
        }
        // A channel with no sample kept stays at -1 while the call still returns true; the mean is
        // not used in its place.
        if (kept > 0)
            *out[c] = static_cast<double>(keptSum) / static_cast<double>(kept) / scale;
    }
    if (m_PicData == PIC_GRAY)
        g = b = r;
    return true;
}

// Each channel ranks its own bytes, so the brightest red and the brightest blue may come from
// different pixels. Only 8-bit RGB fits the 256 bins.
bool CPicture::GetBrightestMeansRGB(double percent, int top, int left, int right, int bottom, double& r, double& g,
                                    double& b) const
{
    r = g = b = -1;
    if (m_PicData != PIC_RGB || !AreaInside(top, left, right, bottom))
        return false;
    const int64_t n = static_cast<int64_t>(right - left + 1) * (bottom - top + 1);
    double* out[3] = {&r, &g, &b};
    uint32_t bins[256];
    for (int c = 0; c < 3; ++c) {
        ChannelHistogram(*this, top, left, right, bottom, c, bins);
        *out[c] = BrightestMean(bins, n, percent);
    }
    return true;
}

bool CPicture::GetMeanOfBrightest(double percent, int top, int left, int right, int bottom, double& mean) const
{
    mean = -1;
    if (m_PicData != PIC_GRAY || !AreaInside(top, left, right, bottom))
        return false;
    uint32_t bins[256];
    ChannelHistogram(*this, top, left, right, bottom, 0, bins);
    mean = BrightestMean(bins, static_cast<int64_t>(right - left + 1) * (bottom - top + 1), percent);
    return true;
}

bool CPicture::GetChannelStdDev(int top, int left, int right, int bottom, double& r, double& g, double& b) const
{
    r = g = b = -1;
    if ((m_PicData != PIC_RGB && m_PicData != PIC_RGB48) || !AreaInside(top, left, right, bottom))
        return false;
    const uint64_t n = static_cast<uint64_t>(right - left + 1) * static_cast<uint64_t>(bottom - top + 1);
    const double scale = m_PicData == PIC_RGB48 ? 256.0 : 1.0;
    uint64_t sums[3];
    Uint128 squares[3];
    AreaSums(*this, top, left, right, bottom, sums, squares);
    // The deviation grows in proportion to the samples, so dividing by 256 after the root is
    // enough. A single pixel gives NaN with a true result.
    r = Deviation(n, sums[0], squares[0]) / scale;
    g = Deviation(n, sums[1], squares[1]) / scale;
    b = Deviation(n, sums[2], squares[2]) / scale;
    return true;
}

bool CPicture::GetGrayStdDev(int top, int left, int right, int bottom, double& deviation) const
{
    deviation = -1;
    if (m_PicData != PIC_GRAY || !AreaInside(top, left, right, bottom))
        return false;
    const uint64_t n = static_cast<uint64_t>(right - left + 1) * static_cast<uint64_t>(bottom - top + 1);
    uint64_t sums[3];
    Uint128 squares[3];
    AreaSums(*this, top, left, right, bottom, sums, squares);
    deviation = Deviation(n, sums[0], squares[0]);
    return true;
}

// Averages, over the non-black pixels, 20 * log10 of the distance from the mean relative to the
// pixel's own size, and turns the sign so that less noise gives a higher figure. A gray pixel of
// 100 with mean 110.5 adds 20 * log10(0.105) = -19.6.
bool CPicture::GetSignalToNoise(int top, int left, int right, int bottom, double& decibel) const
{
    decibel = 0;
    if (m_PicData != PIC_RGB && m_PicData != PIC_GRAY)
        return false;
    double total = 0;
    int64_t counted = 0;
    if (m_PicData == PIC_RGB) {
        double mr, mg, mb;
        if (!GetAreaAverage(top, left, right, bottom, mr, mg, mb))
            return false;
        for (int64_t y = top; y <= bottom; ++y) {
            const uint8_t* row = m_Buffer + y * m_iWidth * 3;
            for (int64_t x = left; x <= right; ++x) {
                const double R = row[3 * x], G = row[3 * x + 1], B = row[3 * x + 2];
                const double length = std::sqrt(R * R + G * G + B * B);
                // A black pixel has no length to divide by; it is left out of total and counted,
                // though the mean still includes it.
                if (length <= 1e-7)
                    continue;
                // The lower limit keeps log10 away from zero when a pixel equals the mean: a
                // uniform 0, 60, 80 has length 100 and gives 180 dB.
                const double d = std::max(
                    1e-7, std::sqrt((R - mr) * (R - mr) + (G - mg) * (G - mg) + (B - mb) * (B - mb)));
                total += 20.0 * std::log10(d / length);
                ++counted;
            }
        }
    } else {
        double m;
        if (!GetAreaAverage(top, left, right, bottom, m))
            return true;
        // A whole-number mean could match gray bytes exactly. The nudge keeps them a little apart:
        // a uniform 100 has distance 0.001 and gives about 100 dB, where the 1e-7 limit would have
        // given 180.
        if (m == std::floor(m))
            m += 0.001;
        for (int64_t y = top; y <= bottom; ++y) {
            const uint8_t* row = m_Buffer + y * m_iWidth;
            for (int64_t x = left; x <= right; ++x) {
                const double v = row[x];
                if (v <= 1e-7)
                    continue;
                total += 20.0 * std::log10(std::max(1e-7, std::fabs(v - m)) / v);
                ++counted;
            }
        }
    }
    // An area of black pixels alone has nothing counted and gives 0.
    decibel = counted > 0 ? -total / static_cast<double>(counted) : 0.0;
    return true;
}

int CPicture::GetPercentBelow(int level) const
{
    if ((m_PicData != PIC_GRAY && m_PicData != PIC_RGB) || !m_Buffer || m_iReceived <= 0)
        return 0;
    const int64_t n = std::min(m_iReceived, m_iLength);
    int64_t below = 0;
    // Counts bytes, not pixels, so the three channels of RGB weigh alike. Data not yet received is
    // left out of both the count and n.
    for (int64_t i = 0; i < n; ++i)
        below += m_Buffer[i] < level;
    // Whole percent, cut down: 2 of 3 bytes below the level give 66.
    return static_cast<int>(below * 100 / n);
}

// Gives each channel a list of the values that occur with their counts, in rising order: samples
// 5, 9, 5 become {5, 2}, {9, 1}. Gray fills the first list alone. The lists are emptied even when
// the area is refused.
bool CPicture::GetValueHistograms(int top, int left, int right, int bottom, ValueHistograms& lists) const
{
    for (auto& l : lists)
        l.clear();
    if (!AreaInside(top, left, right, bottom))
        return false;
    const bool wide = m_PicData == PIC_RGB48;
    // One table serves the channels in turn. ChannelHistogram overwrites it, while the 16-bit loop
    // counts on top and so has to clear it first.
    std::vector<uint32_t> bins(wide ? 65536 : 256);
    const int p = GetBytesPerPixel();
    for (int c = 0; c < Channels(m_PicData); ++c) {
        if (!wide) {
            ChannelHistogram(*this, top, left, right, bottom, c, bins.data());
        } else {
            std::fill(bins.begin(), bins.end(), 0u);
            for (int64_t y = top; y <= bottom; ++y)
                for (int64_t x = left; x <= right; ++x) {
                    uint16_t v;
                    std::memcpy(&v, m_Buffer + (y * m_iWidth + x) * p + 2 * c, 2);
                    ++bins[v];
                }
        }
        for (size_t v = 0; v < bins.size(); ++v)
            if (bins[v] != 0)
                lists[static_cast<size_t>(c)].push_back({static_cast<uint16_t>(v), bins[v]});
    }
    return true;
}

bool CPicture::GetColumnProfile(int x, int y, int columns, int lines, std::vector<float>& profile) const
{
    profile.clear();
    // The edges are checked in 64 bits before x + columns - 1 and y + lines - 1 are formed as int,
    // so those cannot overflow; AreaInside then checks that the data has arrived.
    if (m_PicData != PIC_GRAY || columns < 1 || lines < 1 || x < 0 || y < 0 ||
        static_cast<int64_t>(x) + columns > m_iWidth || static_cast<int64_t>(y) + lines > m_iHeight ||
        !AreaInside(y, x, x + columns - 1, y + lines - 1))
        return false;
    std::vector<uint64_t> sums(static_cast<size_t>(columns), 0);
    // Adds line by line, in memory order, into one total per column. Dividing by lines at the end
    // gives column means: 10 and 20 on two lines give 15.
    for (int64_t l = y; l < static_cast<int64_t>(y) + lines; ++l) {
        const uint8_t* row = m_Buffer + l * m_iWidth + x;
        for (int i = 0; i < columns; ++i)
            sums[static_cast<size_t>(i)] += row[i];
    }
    profile.resize(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i)
        profile[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(sums[static_cast<size_t>(i)]) / lines);
    return true;
}

bool CPicture::GetColumnProfileRGB(int x, int y, int columns, int lines, std::vector<float>& r, std::vector<float>& g,
                                   std::vector<float>& b) const
{
    r.clear();
    g.clear();
    b.clear();
    if (m_PicData != PIC_RGB || columns < 1 || lines < 1 || x < 0 || y < 0 ||
        static_cast<int64_t>(x) + columns > m_iWidth || static_cast<int64_t>(y) + lines > m_iHeight ||
        !AreaInside(y, x, x + columns - 1, y + lines - 1))
        return false;
    // The totals stay interleaved like the pixels, so one plain loop adds a row; column i of
    // channel c is entry 3 * i + c when they are split below.
    std::vector<uint64_t> sums(3 * static_cast<size_t>(columns), 0);
    for (int64_t l = y; l < static_cast<int64_t>(y) + lines; ++l) {
        const uint8_t* row = m_Buffer + (l * m_iWidth + x) * 3;
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += row[i];
    }
    std::vector<float>* out[3] = {&r, &g, &b};
    for (int c = 0; c < 3; ++c) {
        out[c]->resize(static_cast<size_t>(columns));
        for (int i = 0; i < columns; ++i)
            (*out[c])[static_cast<size_t>(i)] =
                static_cast<float>(static_cast<double>(sums[static_cast<size_t>(3 * i + c)]) / lines);
    }
    return true;
}

namespace {

// Sum of squared differences of two blocks of `rowBytes` bytes on `rows`
// lines; exact in 64 bits (a line sum fits 32 bits for any width a picture
// may have per block). Written as plain loops over bytes so the compiler
// vectorises them.
int64_t BlockSquaredDifference(const uint8_t* a, const uint8_t* b, int64_t stride, int rowBytes, int rows)
{
    int64_t total = 0;
    for (int line = 0; line < rows; ++line, a += stride, b += stride) {
        int32_t sum = 0;
        for (int i = 0; i < rowBytes; ++i) {
            // Widened to signed before subtracting, so the difference may be negative; its square
            // is at most 65025.
            const int32_t d = static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
            sum += d * d;
        }
        total += sum;
    }
    return total;
}

}  // namespace

// Compares two square blocks centred on the given points: the root of the summed squared channel
// differences, divided by the pixel count. Two gray 3 x 3 blocks that differ by 4 everywhere give
// 9 * 16 * 3 = 432, whose root 20.78 divided by 9 is 2.31.
bool CPicture::GetBlockDifference(int size, int x1, int y1, int x2, int y2, double& difference) const
{
    // The block reaches h pixels to each side of its centre, so sizes 4 and 5 both give 5 x 5, and
    // 1 or less gives a single pixel.
    const int h = std::max(size / 2, 0);
    const double pairs = static_cast<double>(2 * h + 1) * (2 * h + 1);
    // Both blocks inside received lines of an 8-bit picture: straight from the
    // buffer. The sum is the same integer the pixel-by-pixel walk adds up.
    const int64_t end = m_Buffer ? std::min(m_iReceived, m_iLength) : 0;
    // The column test keeps a block from running over into the next line; the byte test asks that
    // its last pixel has been received. Without a buffer end is 0 and no block passes.
    auto inside = [&](int x, int y) {
        return x - h >= 0 && x + h < m_iWidth && y - h >= 0 &&
               (static_cast<int64_t>(y + h) * m_iWidth + x + h + 1) * GetBytesPerPixel() <= end;
    };
    if ((m_PicData == PIC_RGB || m_PicData == PIC_GRAY) && m_iWidth > 0 && inside(x1, y1) && inside(x2, y2)) {
        const int bpp = GetBytesPerPixel();
        const int64_t stride = static_cast<int64_t>(m_iWidth) * bpp;
        const uint8_t* a = m_Buffer + (y1 - h) * stride + static_cast<int64_t>(x1 - h) * bpp;
        const uint8_t* b = m_Buffer + (y2 - h) * stride + static_cast<int64_t>(x2 - h) * bpp;
        // A row is (2 * h + 1) pixels of bpp bytes each, so RGB channels are compared byte by byte
        // like gray.
        int64_t sum = BlockSquaredDifference(a, b, stride, (2 * h + 1) * bpp, 2 * h + 1);
        if (m_PicData == PIC_GRAY) sum *= 3;  // a gray pixel counts in all three channels
        difference = std::sqrt(static_cast<double>(sum)) / pairs;
        return true;
    }
    // The two blocks keep separate values, starting as black, because the loop below carries them
    // from one pixel to the next.
    uint8_t r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
    double sum = 0;
    for (int j = -h; j <= h; ++j)
        for (int i = -h; i <= h; ++i) {
            // A pixel outside the data keeps the values read last.
            GetPixel(x1 + i, y1 + j, r1, g1, b1);
            GetPixel(x2 + i, y2 + j, r2, g2, b2);
            const double dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
            sum += dr * dr + dg * dg + db * db;
        }
    difference = std::sqrt(sum) / pairs;
    return true;
}
