/*
 * Compresses each row on its own into PackBits packets, either a repeated byte or a stretch of
 * literal bytes. No state passes between rows, so EndImage has nothing to write.
 */
#include <new>

#include "imagefiles/TIFCoders.h"

using namespace qln::imagefiles;

QlnResult CPackbitCoder::BeginImage(int kind, int width, int, int, const uint8_t*, int)
{
    if ((kind != 0 && kind != 1 && kind != 2 && kind != 3) || width <= 0)
        return kInvalidTiffArguments;
    const uint64_t bytes = PixelKindBytesPerLine(kind, width);
    if (bytes > INT32_MAX)
        return kInvalidTiffArguments;
    m_row.reset(new (std::nothrow) uint8_t[bytes]());
    if (!m_row)
        return kTifOutOfMemory;
    m_bytesPerRow = static_cast<int32_t>(bytes);
    return kOk;
}

bool CPackbitCoder::EncodeRow(const uint8_t* b, int n, CTIFFileStream& out)
{
    bool ok = true;
    if (n <= 0)
        return true;
    bool nextRun = n >= 2 && b[0] == b[1];
    bool afterLiteral = !nextRun;
    int i = 0;
    while (i < n) {
        if (nextRun) {
            const uint8_t c = b[i];
            int k = 2;
            i += 2;
            // A run of k bytes is stored as 1 - k, so 3 gives 0xFE. The cap of 128 gives 0x81 and
            // keeps 0x80 from being produced.
            while (k < 128 && i < n && b[i] == c) {
                ++k;
                ++i;
            }
            ok = out.PutByte(static_cast<uint8_t>(1 - k)) && ok;
            ok = out.PutByte(c) && ok;
            afterLiteral = false;
            nextRun = i + 1 < n && b[i] == b[i + 1];
            continue;
        }
        const int j = i;
        int taken = 1;
        int k = j + 1;
        bool stoppedAtPair = false;
        // b[k + 1] must exist, so the row's last byte is left for a run or a packet of its own.
        while (taken < 128 && k < n - 1) {
            if (b[k] == b[k + 1]) {
                // A lone pair between literals stays in the literal, as splitting would cost extra
                // count bytes. The test against n - 3 must precede the read of b[k + 3], which
                // could otherwise pass the row's end.
                const bool stop = (k + 2 < n && b[k + 2] == b[k]) || !afterLiteral || k >= n - 3 ||
                                  b[k + 2] == b[k + 3];
                if (stop) {
                    stoppedAtPair = true;
                    break;
                }
            }
            ++taken;
            ++k;
        }
        ok = out.PutByte(static_cast<uint8_t>(taken - 1)) && ok;
        for (int x = 0; x < taken; ++x)
            ok = out.PutByte(b[j + x]) && ok;
        afterLiteral = true;
        i = j + taken;
        // True only when a pair starts at i, which lets the run branch take two bytes unchecked.
        nextRun = stoppedAtPair;
    }
    return ok;
}

QlnResult CPackbitCoder::PutLine()
{
    if (!m_row || !m_stream)
        return kInvalidTiffArguments;
    return EncodeRow(m_row.get(), m_bytesPerRow, *m_stream) ? kOk : kCantWriteTif;
}

QlnResult CPackbitCoder::EndImage(bool)
{
    m_row.reset();
    return kOk;
}
