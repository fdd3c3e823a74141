// The synthetic chart that an emulated scanner "scans": a grey ramp, colour
// patches and fine lines, defined in physical units (1/1200 inch) so that the
// same chart comes out at every resolution and window.
//
// The chart repeats every 6 inches down the page; each repeat has three bands
// of 2 inches:
//   band 0  grey ramp from black at the left edge to white at the scanner's width;
//   band 1  colour patches 1 inch wide: red, green, blue, cyan, magenta, yellow,
//           white, black, then again;
//   band 2  fine lines: a black vertical line 4/1200 inch wide every 48/1200 inch
//           and a black horizontal line 4/1200 inch high every 240/1200 inch, on white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qlnemu {

struct Rgb16 {
    std::uint16_t r, g, b;
};

// Colour of the chart at a point (1/1200 inch from the scanner's origin).
// scanWidth is the scanner's full width, the end of the grey ramp.
Rgb16 ChartColour(std::uint64_t x, std::uint64_t y, std::uint32_t scanWidth);

// The kind of chart row at y (1/1200 inch): 0 the ramp, 1 the patches, 2 a
// white row with the vertical rules, 3 a horizontal rule. Two rows of one
// kind are the same colours at every x.
int ChartRowKind(std::uint64_t y);
inline constexpr int kChartRowKinds = 4;
// A y of each kind.
inline constexpr std::uint64_t kChartRowOfKind[kChartRowKinds] = {0, 2400, 4805, 4800};

// Grey of a colour as the scanner's grey mode gives it.
std::uint16_t GreyOf(Rgb16 c);

// The image geometry that a SET WINDOW asks for.
struct ImageGeometry {
    std::uint16_t dpiX = 0, dpiY = 0;
    std::uint32_t offsetX = 0, offsetY = 0;  // 1/1200 inch
    std::uint32_t width = 0, length = 0;     // 1/1200 inch
    bool colour = false;
    std::uint8_t bitsPerSample = 8;          // 8 or 16

    std::uint64_t PixelsPerLine() const;  // dpiX x width / 1200, rounded up
    std::uint64_t Lines() const;          // length x dpiY / 1200, rounded up
    std::uint64_t BytesPerPixel() const;  // (colour ? 3 : 1) x bitsPerSample / 8
    std::uint64_t BytesPerLine() const;
    std::uint64_t TotalBytes() const;
};

// Renders image line `line` of the geometry into out (out.size() must be
// BytesPerLine()). Colour pixels are R, G, B; 16-bit samples little-endian.
void RenderChartLine(const ImageGeometry& g, std::uint32_t scanWidth, std::uint64_t line,
                     std::span<std::uint8_t> out);

// Copies bytes [offset, offset + out.size()) of the whole image into out,
// rendering the lines it touches.
void RenderChartBytes(const ImageGeometry& g, std::uint32_t scanWidth, std::uint64_t offset,
                      std::span<std::uint8_t> out);

// The same bytes without the copy: [offset, offset + length) as pieces of the
// lines this thread keeps rendered, appended to `pieces`. They stay valid
// until the thread renders a chart of another geometry. False (nothing
// appended) for a geometry without bytes.
bool ChartBytePieces(const ImageGeometry& g, std::uint32_t scanWidth, std::uint64_t offset, std::uint64_t length,
                     std::vector<std::span<const std::uint8_t>>& pieces);

// Sends the pieces in order on a blocking stream socket, with as few calls as
// the socket allows (up to 64 pieces a call); `sent` grows by every byte that
// went out. False when the socket fails or closes.
bool SendBytePieces(int fd, const std::vector<std::span<const std::uint8_t>>& pieces, std::uint64_t& sent);

}  // namespace qlnemu
