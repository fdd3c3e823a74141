/*
 * Turns rows of one-bit pixels into CCITT run-length codes: mode 0 codes each row alone, mode 1
 * mixes one- and two-dimensional rows, and mode 2 uses two-dimensional rows throughout. PutLine
 * picks the row coder, which finds colour changes and sends codes through PutCode, where bits that
 * do not fill a byte wait for the next code. m_mode must be set before BeginImage and m_stream
 * before the first PutLine.
 */
#include <algorithm>

#include "CcittTables.h"
#include "imagefiles/TIFCoders.h"

using namespace qln::imagefiles;

namespace {

constexpr uint32_t kTwoEols = 0x001001;  // 000000000001 000000000001
constexpr uint32_t kEolOneDimensional = 0x3;  // EOL + 1, 13 bits
constexpr uint32_t kEolTwoDimensional = 0x2;  // EOL + 0, 13 bits

using ccitt::FindDiff;
using ccitt::IsWhite;

}  // namespace

QlnResult CHuffmanCoder::BeginImage(int kind, int width, int, int, const uint8_t*, int)
{
    if (kind != 0 || m_mode < 0 || m_mode > 2)
        return kInvalidHuffmanArguments;
    if (width <= 0)
        return kInvalidTiffArguments;
    const size_t bytes = static_cast<size_t>(PixelKindBytesPerLine(0, width));
    try {
        m_row.assign(bytes, 0);
        // Two-dimensional coding compares the first row with an imaginary white row, and white is
        // a set bit here.
        if (m_mode != 0)
            m_reference.assign(bytes, 0xFF);
        else
            m_reference.clear();
    } catch (const std::bad_alloc&) {
        return kTifOutOfMemory;
    }
    m_width = width;
    m_rowsCoded = 0;
    m_pendingBits = 0;
    m_pendingCount = 0;
    return kOk;
}

// At most 7 bits are pending, so even a 24-bit code fits the 32-bit accumulator. With 3 bits
// pending, a 13-bit code makes 16: two bytes go out and nothing stays. The value must have no bits
// above its length.
bool CHuffmanCoder::PutCode(uint32_t value, int length)
{
    uint32_t acc = (static_cast<uint32_t>(m_pendingBits) << length) | value;
    int count = m_pendingCount + length;
    bool ok = true;
    while (count >= 8) {
        count -= 8;
        ok = m_stream->PutByte(static_cast<uint8_t>(acc >> count)) && ok;
    }
    m_pendingBits = static_cast<uint16_t>(acc & ((1u << count) - 1));
    m_pendingCount = static_cast<uint16_t>(count);
    return ok;
}

bool CHuffmanCoder::FillToByte() { return m_pendingCount == 0 || PutCode(0, 8 - m_pendingCount); }

// A run ends with a terminating code even when nothing is left: 64 is coded as 64 + 0, and 2623 as
// 2560 + 63.
bool CHuffmanCoder::PutRun(int run, bool white)
{
    bool ok = true;
    while (run >= 64) {
        const int makeUp = 64 * (std::min(run, 2560) / 64);
        const ccitt::Code c = ccitt::RunCode(makeUp, white);
        ok = PutCode(c.value, c.length) && ok;
        run -= makeUp;
    }
    const ccitt::Code c = ccitt::RunCode(run, white);
    return PutCode(c.value, c.length) && ok;
}

// The decoder expects white first, so a row of 3 black and 7 white pixels is coded as runs 0, 3,
// 7.
bool CHuffmanCoder::CodeRow1D()
{
    const uint8_t* row = m_row.data();
    bool ok = true;
    bool white = true;
    int a = 0;
    while (a < m_width) {
        const int b = FindDiff(row, a, m_width, white);
        ok = PutRun(b - a, white) && ok;
        a = b;
        white = !white;
    }
    return ok;
}

bool CHuffmanCoder::CodeRow2D()
{
    const uint8_t* cur = m_row.data();
    const uint8_t* ref = m_reference.data();
    const int width = m_width;
    bool ok = true;
    // -1 stands for an imaginary white pixel before the row, so a change at pixel 0 can still be
    // found.
    int a0 = -1;
    bool white = true;  // colour of a0
    while (a0 < width) {
        const int start = a0 < 0 ? 0 : a0 + 1;
        const int a1 = FindDiff(cur, start, width, white);
        // b1: first changing element of the reference row after a0 with the colour opposite to a0's.
        int b1 = 0, b2 = 0;
        ccitt::ReferenceChanges(ref, a0, white, width, b1, b2);
        if (b2 < a1) {
            ok = PutCode(0x1, 4) && ok;  // pass
            // The colour stays the same, since the current row has not changed up to b2.
            a0 = b2;
            continue;
        }
        // A change within 3 pixels of b1 is coded by its distance alone. With a1 = 12 and b1 = 10,
        // d is 2 and entry 5 gives the 6-bit code 000011.
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            static const uint8_t kValue[7] = {0x2, 0x2, 0x2, 0x1, 0x3, 0x3, 0x3};
            static const uint8_t kLength[7] = {7, 6, 3, 1, 3, 6, 7};
            ok = PutCode(kValue[d + 3], kLength[d + 3]) && ok;
            a0 = a1;
            white = !white;
            continue;
        }
        // Otherwise two whole runs are written. After both, the colour is that of a0 again, so it
        // is not flipped.
        const int a2 = FindDiff(cur, a1, width, !white);
        ok = PutCode(0x1, 3) && ok;  // horizontal
        ok = PutRun(a1 - (a0 < 0 ? 0 : a0), white) && ok;
        ok = PutRun(a2 - a1, !white) && ok;
        a0 = a2;
    }
    return ok;
}

QlnResult CHuffmanCoder::PutLine()
{
    if (m_row.empty() || !m_stream)
        return kInvalidHuffmanArguments;
    bool ok = true;
    switch (m_mode) {
    case 0:
        ok = CodeRow1D();
        ok = FillToByte() && ok;
        break;
    case 1:
        // One row in four is coded without a reference, which stops a damaged row from spoiling
        // all that follow.
        if (m_rowsCoded % 4 == 0) {
            ok = PutCode(kEolOneDimensional, 13);
            ok = CodeRow1D() && ok;
        } else {
            ok = PutCode(kEolTwoDimensional, 13);
            ok = CodeRow2D() && ok;
        }
        ok = FillToByte() && ok;
        // The row after this one is one-dimensional when the remainder is 3, so the copy can be
        // left out.
        if (m_rowsCoded % 4 != 3)
            m_reference = m_row;
        break;
    default:
        // No end-of-line code or padding is written in this mode; leftover bits run on into the
        // next row.
        ok = CodeRow2D();
        m_reference = m_row;
        break;
    }
    ++m_rowsCoded;
    return ok ? kOk : kCantWriteTif;
}

QlnResult CHuffmanCoder::EndStrip()
{
    if (!m_stream)
        return kInvalidHuffmanArguments;
    bool ok = PutCode(kTwoEols, 24);
    // Mode 0 rows already end on a byte and the 24 bits add three whole bytes, so only the other
    // modes need filling. The white reference lets the next strip be decoded without this one.
    if (m_mode != 0) {
        ok = FillToByte() && ok;
        std::fill(m_reference.begin(), m_reference.end(), 0xFF);
    }
    return ok ? kOk : kCantWriteTif;
}

QlnResult CHuffmanCoder::EndImage(bool)
{
    bool ok = true;
    // Writes the same closing codes as EndStrip, so calling both for the last strip would write
    // them twice. An empty m_row keeps a repeated call from writing anything.
    if (m_stream && !m_row.empty()) {
        ok = PutCode(kTwoEols, 24);
        ok = FillToByte() && ok;
    }
    m_row.clear();
    m_row.shrink_to_fit();
    m_reference.clear();
    m_reference.shrink_to_fit();
    return ok ? kOk : kCantWriteTif;
}
