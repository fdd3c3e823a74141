// The wizard page's pixel memory: a 24-bit device-independent bitmap,
// bottom-up, blue-green-red, every row padded to a multiple of 4 bytes. The
// blended items address it as the original drawing code did ("page row y in
// memory row H - y" or "H - 1 - y"), so the layout is kept byte for byte.
#pragma once
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qln::lensguide {

// Bytes of one memory row of a 24-bit bitmap of the given width.
constexpr int DibStride(int width) { return width > 0 ? (width * 3 + 3) / 4 * 4 : 0; }

class CDibBuffer {
public:
    CDibBuffer() = default;
    // width x height pixels (negative sizes count as 0), all set to one grey.
    CDibBuffer(int width, int height, uint8_t fill = 0);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Stride() const { return DibStride(m_width); }
    uint8_t* Bits() { return m_bits.empty() ? nullptr : m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.empty() ? nullptr : m_bits.data(); }
    std::size_t Size() const { return m_bits.size(); }

    // Blue, green, red of column x in memory row r (0 = bottom); null
    // outside the buffer.
    uint8_t* At(int x, int memoryRow);
    const uint8_t* At(int x, int memoryRow) const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_bits;
};

// The page as a picture, top row first (the display's SetDIBits).
QImage DibToImage(const CDibBuffer& dib);
// A picture back into page memory of the picture's size (the capture of a
// page area).
CDibBuffer ImageToDib(const QImage& image);

// A pixel of the page by a drawing item's row rule; both check the buffer.
// Page row y lives in memory row H - y (so page row 0 has no memory row).
uint8_t* PixelHy(uint8_t* bits, int W, int H, int x, int y);
// Page row y lives in memory row H - 1 - y.
uint8_t* PixelH1y(uint8_t* bits, int W, int H, int x, int y);

// The pixel rules of the blended items: s the bitmap's channel, t the
// page's; results limited to 0..255.
// s x t / 255 + 0.5 rounded down, in integers (the two never differ: the
// exact quotient is never a whole number).
inline uint8_t MultiplyRule(int s, int t) { return static_cast<uint8_t>((2 * s * t + 255) / 510); }
uint8_t AlphaRule(int s, int t, double alpha);
// k: the key colour's value of the channel.
uint8_t ReliefRule(int s, int t, int k);
uint8_t ReliefBrightenedRule(int s, int t, int k);
uint8_t LightenRule(int t, double k);
uint8_t ShadeRule(int t, double k);

}  // namespace qln::lensguide
