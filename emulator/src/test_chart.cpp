/*
 * Draws a synthetic scan, a chart that repeats every 6 inches down the page, and serves any byte
 * range of it from lines rendered once. A position in 1/1200 inch decides a colour, a geometry
 * turns pixels and lines into such positions, and a cache per thread keeps one rendered line for
 * each kind of row. A byte range becomes spans of those cached lines, which can be copied into a
 * buffer or sent to a socket. The spans point into the cache, so they must be used before the same
 * thread asks for another geometry.
 */
#include "emulator/test_chart.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include <algorithm>
#include <vector>

namespace qlnemu {

namespace {

constexpr std::uint64_t kRepeat = 7200;  // 6 inch
constexpr std::uint64_t kBand = 2400;    // 2 inch
constexpr std::uint64_t kPatch = 1200;   // 1 inch

constexpr Rgb16 kPatches[8] = {
    {0xFFFF, 0, 0},      {0, 0xFFFF, 0},      {0, 0, 0xFFFF},      {0, 0xFFFF, 0xFFFF},
    {0xFFFF, 0, 0xFFFF}, {0xFFFF, 0xFFFF, 0}, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0},
};

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Sixteen-bit samples go out low byte first; eight-bit ones keep the high byte, so 0xFFFF becomes
// 0xFF.
void PutSample(std::uint8_t*& p, std::uint16_t v, bool sixteen) {
    if (sixteen) {
        *p++ = static_cast<std::uint8_t>(v & 0xFF);
        *p++ = static_cast<std::uint8_t>(v >> 8);
    } else {
        *p++ = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace

Rgb16 ChartColour(std::uint64_t x, std::uint64_t y, std::uint32_t scanWidth) {
    const std::uint64_t band = (y % kRepeat) / kBand;
    if (band == 0) {
        // A scan width of 0 would divide by zero, and x is capped at the width so the ramp stays
        // white beyond it: width 10200 gives 0x7FFF at x 5100.
        const std::uint64_t w = scanWidth ? scanWidth : 1;
        const auto v = static_cast<std::uint16_t>(std::min<std::uint64_t>(x, w) * 0xFFFF / w);
        return {v, v, v};
    }
    if (band == 1) return kPatches[(x / kPatch) % 8];
    const bool vertical = (x % 48) < 4;
    const bool horizontal = ((y % kBand) % 240) < 4;
    return (vertical || horizontal) ? Rgb16{0, 0, 0} : Rgb16{0xFFFF, 0xFFFF, 0xFFFF};
}

// The weights add up to 1000, so white stays 0xFFFF, and the largest sum, 65535000, fits 32 bits.
// Pure red gives 19594.
std::uint16_t GreyOf(Rgb16 c) {
    return static_cast<std::uint16_t>((299u * c.r + 587u * c.g + 114u * c.b) / 1000u);
}

// Part pixels round up: 400 dpi over a width of 10 makes 4000 / 1200, so 4 pixels.
std::uint64_t ImageGeometry::PixelsPerLine() const { return CeilDiv(std::uint64_t{dpiX} * width, 1200); }
std::uint64_t ImageGeometry::Lines() const { return CeilDiv(std::uint64_t{length} * dpiY, 1200); }
std::uint64_t ImageGeometry::BytesPerPixel() const { return (colour ? 3u : 1u) * (bitsPerSample / 8u); }
std::uint64_t ImageGeometry::BytesPerLine() const { return PixelsPerLine() * BytesPerPixel(); }
std::uint64_t ImageGeometry::TotalBytes() const { return BytesPerLine() * Lines(); }

void RenderChartLine(const ImageGeometry& g, std::uint32_t scanWidth, std::uint64_t line,
                     std::span<std::uint8_t> out) {
    const std::uint64_t pixels = g.PixelsPerLine();
    // A buffer too short for the line, or a zero resolution that would be divided by below, leaves
    // the output untouched.
    if (out.size() < g.BytesPerLine() || g.dpiX == 0 || g.dpiY == 0) return;
    const bool sixteen = g.bitsPerSample == 16;
    // Sample at the centre of each pixel.
    const std::uint64_t y = g.offsetY + (line * 2400 + 1200) / (2u * g.dpiY);
    std::uint8_t* p = out.data();
    for (std::uint64_t i = 0; i < pixels; ++i) {
        // Pixel i lies at (i + 1/2) * 1200 / dpi, doubled to stay in whole numbers: at 400 dpi
        // pixel 1 gives 3600 / 800, so 4.
        const std::uint64_t x = g.offsetX + (i * 2400 + 1200) / (2u * g.dpiX);
        const Rgb16 c = ChartColour(x, y, scanWidth);
        if (g.colour) {
            PutSample(p, c.r, sixteen);
            PutSample(p, c.g, sixteen);
            PutSample(p, c.b, sixteen);
        } else {
            PutSample(p, GreyOf(c), sixteen);
        }
    }
}

// Must split the rows just as ChartColour does, or the cache would repeat a wrong line. Kind 2 is
// a grid row between the horizontal lines, kind 3 a row on one.
int ChartRowKind(std::uint64_t y) {
    const std::uint64_t band = (y % kRepeat) / kBand;
    if (band < 2) return static_cast<int>(band);
    return ((y % kBand) % 240) < 4 ? 3 : 2;
}

namespace {

// Lines of the chart come in four kinds; two lines of one kind and one
// geometry are the same bytes.
int RowKind(std::uint64_t y) { return ChartRowKind(y); }

// The rendered lines of the last geometry this thread rendered: a page is a
// copy of four lines over and over, so rendering it costs a copy per byte.
struct LineCache {
    std::uint16_t dpiX = 0;
    std::uint32_t offsetX = 0, width = 0, scanWidth = 0;
    bool colour = false;
    std::uint8_t bits = 0;
    std::vector<std::uint8_t> lines[4];
    bool made[4] = {};

    const std::uint8_t* Line(const ImageGeometry& g, std::uint32_t sw, std::uint64_t line) {
        // The vertical resolution and offset are not part of the key because they only choose the
        // kind of a row, not the bytes in it.
        if (g.dpiX != dpiX || g.offsetX != offsetX || g.width != width || sw != scanWidth || g.colour != colour ||
            g.bitsPerSample != bits) {
            dpiX = g.dpiX;
            offsetX = g.offsetX;
            width = g.width;
            scanWidth = sw;
            colour = g.colour;
            bits = g.bitsPerSample;
            for (bool& m : made) m = false;
        }
        const std::uint64_t y = g.offsetY + (line * 2400 + 1200) / (2u * g.dpiY);
        const int kind = RowKind(y);
        if (!made[kind]) {
            lines[kind].resize(g.BytesPerLine());
            RenderChartLine(g, sw, line, lines[kind]);
            made[kind] = true;
        }
        return lines[kind].data();
    }
};

}  // namespace

bool ChartBytePieces(const ImageGeometry& g, std::uint32_t scanWidth, std::uint64_t offset, std::uint64_t length,
                     std::vector<std::span<const std::uint8_t>>& pieces) {
    const std::uint64_t bpl = g.BytesPerLine();
    if (bpl == 0 || g.dpiY == 0)
        return false;
    thread_local LineCache cache;
    std::uint64_t done = 0;
    while (done < length) {
        const std::uint64_t pos = offset + done;
        const std::uint64_t inLine = pos % bpl;
        const std::uint8_t* line = cache.Line(g, scanWidth, pos / bpl);
        const std::uint64_t n = std::min<std::uint64_t>(bpl - inLine, length - done);
        pieces.emplace_back(line + inLine, static_cast<std::size_t>(n));
        done += n;
    }
    return true;
}

void RenderChartBytes(const ImageGeometry& g, std::uint32_t scanWidth, std::uint64_t offset,
                      std::span<std::uint8_t> out) {
    thread_local std::vector<std::span<const std::uint8_t>> pieces;
    pieces.clear();
    if (!ChartBytePieces(g, scanWidth, offset, out.size(), pieces)) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});  // nothing to draw: blank bytes
        return;
    }
    std::uint8_t* at = out.data();
    for (const auto& piece : pieces)
        at = std::copy(piece.begin(), piece.end(), at);
}

// Adds to sent whatever went out, also when a later call fails and the result is false.
bool SendBytePieces(int fd, const std::vector<std::span<const std::uint8_t>>& pieces, std::uint64_t& sent) {
    constexpr std::size_t kMaxIov = 64;
    std::size_t first = 0, skip = 0;  // the next piece, and its bytes already sent
    while (first < pieces.size()) {
        iovec iov[kMaxIov];
        std::size_t count = 0;
        for (std::size_t i = first; i < pieces.size() && count < kMaxIov; ++i, ++count) {
            const std::size_t from = i == first ? skip : 0;
            iov[count].iov_base = const_cast<std::uint8_t*>(pieces[i].data() + from);
            iov[count].iov_len = pieces[i].size() - from;
        }
        msghdr m{};
        m.msg_iov = iov;
        m.msg_iovlen = count;
        const ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        // An interrupted call sent nothing, so the same vector is built again.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        sent += static_cast<std::uint64_t>(r);
        // A short send may end inside a piece: if 130 bytes of two 100-byte pieces are taken,
        // first moves to the second piece and skip becomes 30.
        for (std::size_t left = static_cast<std::size_t>(r); left > 0;) {
            const std::size_t rest = pieces[first].size() - skip;
            if (left < rest) {
                skip += left;
                left = 0;
            } else {
                left -= rest;
                ++first;
                skip = 0;
            }
        }
    }
    return true;
}

}  // namespace qlnemu
