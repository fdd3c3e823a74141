/*
 * Stores each sample of a row as its difference from the same channel's sample one pixel to the
 * left, then hands the row to the next receiver. The work is done in place in that receiver's own
 * line buffer, so GetLineBuffer passes its pointer through and no row is copied. BeginImage has to
 * run first, because PutLine relies on the kind and byte count it stores.
 */
#include "imagefiles/TIFCoders.h"

using namespace qln::imagefiles;

namespace {
inline uint16_t Load16(const uint8_t* p, bool big)
{
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}
inline void Store16(uint8_t* p, uint16_t v, bool big)
{
    if (big) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
}
// Kinds 2 and 5 interleave three samples per pixel, so red is compared with red and not with blue.
int SampleStride(int kind) { return kind == 2 || kind == 5 ? 3 : 1; }
}  // namespace

// Goes from right to left so that the left neighbour still holds its original value: 10, 12, 15
// becomes 10, 2, 3. The first pixel stays as it is.
void CDifferencingFilter::DifferenceRow(uint8_t* row, int kind, uint32_t n, bool big)
{
    const uint32_t stride = static_cast<uint32_t>(SampleStride(kind));
    if (kind == 4 || kind == 5) {
        const uint32_t samples = n / 2;
        for (uint32_t s = samples; s-- > stride;)
            Store16(row + 2 * s,
                    static_cast<uint16_t>(Load16(row + 2 * s, big) - Load16(row + 2 * (s - stride), big)), big);
        return;
    }
    for (uint32_t i = n; i-- > stride;)
        row[i] = static_cast<uint8_t>(row[i] - row[i - stride]);
}

// Goes from left to right, because each sum needs the neighbour already restored. Arithmetic
// wraps: 5 after 10 is stored as 251, and 251 + 10 gives 5 again in 8 bits.
void CDifferencingFilter::UndoRow(uint8_t* row, int kind, uint32_t n, bool big)
{
    const uint32_t stride = static_cast<uint32_t>(SampleStride(kind));
    if (kind == 4 || kind == 5) {
        const uint32_t samples = n / 2;
        for (uint32_t s = stride; s < samples; ++s)
            Store16(row + 2 * s,
                    static_cast<uint16_t>(Load16(row + 2 * s, big) + Load16(row + 2 * (s - stride), big)), big);
        return;
    }
    for (uint32_t i = stride; i < n; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
}

QlnResult CDifferencingFilter::BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                                          int paletteCount)
{
    if ((kind != 1 && kind != 2 && kind != 4 && kind != 5) || width <= 0 || !m_next)
        return kInvalidTiffArguments;
    const uint64_t bytes = PixelKindBytesPerLine(kind, width);
    if (bytes > INT32_MAX)
        return kInvalidTiffArguments;
    m_kind = kind;
    m_bytesPerRow = static_cast<uint32_t>(bytes);
    m_rowPointer = nullptr;
    return m_next->BeginImage(kind, width, height, resolution, palette, paletteCount);
}

uint8_t* CDifferencingFilter::GetLineBuffer()
{
    m_rowPointer = m_next ? m_next->GetLineBuffer() : nullptr;
    return m_rowPointer;
}

QlnResult CDifferencingFilter::PutLine()
{
    if (!m_next)
        return kInvalidTiffArguments;
    if (!m_rowPointer)
        m_rowPointer = m_next->GetLineBuffer();
    if (!m_rowPointer)
        return kInvalidTiffArguments;
    // This overwrites the caller's samples, so the whole row must be filled again before the next
    // PutLine.
    DifferenceRow(m_rowPointer, m_kind, m_bytesPerRow, m_bigEndianSamples);
    return m_next->PutLine();
}

QlnResult CDifferencingFilter::EndImage(bool abort)
{
    m_rowPointer = nullptr;
    return m_next ? m_next->EndImage(abort) : kOk;
}
