/*
 * Keeps a 24-bit picture as rows stored bottom-up with bytes in blue, green, red order, and
 * converts it to and from a top-down RGB QImage. The pixel helpers find an address in the same
 * layout from a raw pointer and a size, and give null outside it. The rule functions each work out
 * one colour channel and keep the result within 0 to 255.
 */
#include "lensguide/DibBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qln::lensguide {

CDibBuffer::CDibBuffer(int width, int height, uint8_t fill)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0))
{
    // If either side is zero, both become zero, so an empty buffer has one form and At gives null
    // for it.
    if (m_width == 0 || m_height == 0) {
        m_width = m_height = 0;
        return;
    }
    m_bits.assign(static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(m_height), fill);
}

uint8_t* CDibBuffer::At(int x, int memoryRow)
{
    if (x < 0 || x >= m_width || memoryRow < 0 || memoryRow >= m_height)
        return nullptr;
    return m_bits.data() + static_cast<std::size_t>(memoryRow) * Stride() + static_cast<std::size_t>(x) * 3;
}

const uint8_t* CDibBuffer::At(int x, int memoryRow) const
{
    return const_cast<CDibBuffer*>(this)->At(x, memoryRow);
}

QImage DibToImage(const CDibBuffer& dib)
{
    if (dib.Width() == 0 || dib.Height() == 0)
        return {};
    QImage image(dib.Width(), dib.Height(), QImage::Format_RGB888);
    for (int row = 0; row < dib.Height(); ++row) {
        // Memory row 0 is the bottom line: at height 4, image row 0 reads memory row 3.
        const uint8_t* source = dib.At(0, dib.Height() - 1 - row);
        uchar* target = image.scanLine(row);
        for (int x = 0; x < dib.Width(); ++x) {
            target[x * 3 + 0] = source[x * 3 + 2];
            target[x * 3 + 1] = source[x * 3 + 1];
            target[x * 3 + 2] = source[x * 3 + 0];
        }
    }
    return image;
}

CDibBuffer ImageToDib(const QImage& image)
{
    if (image.isNull())
        return {};
    // The loop below steps three bytes per pixel, so other formats are converted first.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    CDibBuffer dib(rgb.width(), rgb.height());
    for (int row = 0; row < rgb.height(); ++row) {
        const uchar* source = rgb.constScanLine(row);
        uint8_t* target = dib.At(0, dib.Height() - 1 - row);
        for (int x = 0; x < rgb.width(); ++x) {
            target[x * 3 + 0] = source[x * 3 + 2];
            target[x * 3 + 1] = source[x * 3 + 1];
            target[x * 3 + 2] = source[x * 3 + 0];
        }
    }
    return dib;
}

namespace {
uint8_t* PixelAtMemoryRow(uint8_t* bits, int W, int H, int x, int memoryRow)
{
    if (!bits || x < 0 || x >= W || memoryRow < 0 || memoryRow >= H)
        return nullptr;
    return bits + static_cast<std::size_t>(memoryRow) * DibStride(W) + static_cast<std::size_t>(x) * 3;
}
uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

// Here y runs from 1 to H: y = H is memory row 0, and y = 0 gives null.
uint8_t* PixelHy(uint8_t* bits, int W, int H, int x, int y) { return PixelAtMemoryRow(bits, W, H, x, H - y); }
uint8_t* PixelH1y(uint8_t* bits, int W, int H, int x, int y) { return PixelAtMemoryRow(bits, W, H, x, H - 1 - y); }


uint8_t AlphaRule(int s, int t, double alpha)
{
    // Adding 0.5 before floor rounds to nearest: 10 and 13 at alpha 0.5 give 12.
    return Clamp(static_cast<int>(std::floor(s * alpha + t * (1.0 - alpha) + 0.5)));
}

namespace {
int Relief(int s, int t, int k, bool& brighter)
{
    const double f = (s - k) * 2.0 / 255.0;
    brighter = f > 0;
    // A source equal to k leaves t unchanged. The clamp matters when k is off centre: s = 255, k =
    // 0, t = 100 gives 410, held to 255.
    const int r = f < 0 ? t + static_cast<int>(t * f) : t + static_cast<int>((255 - t) * f);
    return std::clamp(r, 0, 255);
}
}  // namespace

uint8_t ReliefRule(int s, int t, int k)
{
    bool brighter = false;
    return static_cast<uint8_t>(Relief(s, t, k, brighter));
}

uint8_t ReliefBrightenedRule(int s, int t, int k)
{
    bool brighter = false;
    const int r = Relief(s, t, k, brighter);
    // Averages r with two whites, so 90 becomes 200 and 255 stays 255.
    return static_cast<uint8_t>(brighter ? (r + 510) / 3 : r);
}

uint8_t LightenRule(int t, double k) { return Clamp(t + static_cast<int>((255 - t) * k)); }

uint8_t ShadeRule(int t, double k) { return Clamp(static_cast<int>(t * k)); }

}  // namespace qln::lensguide
