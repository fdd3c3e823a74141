/*
 * Cuts the blocks of a streaming scan at line ends and copies a range of columns out of them.
 * ReadBlock puts the held-back bytes at the start of the buffer, lets the scan read behind them
 * and passes the joined block to HoldBackPartialLine, which keeps the new remainder in m_Partial
 * for the next call. AppendRows depends on that cut, as it counts lines from the block's start.
 */
#include "WholeLineBlocks.h"

#include <algorithm>
#include <cstring>

#include "pictures/Picture.h"
#include "scanner/Scan.h"

int64_t CWholeLineBlocks::LineBytes(const CPicture& block)
{
    return static_cast<int64_t>(std::max(block.m_iWidth, 0)) * block.GetBytesPerPixel();
}

void CWholeLineBlocks::AppendRows(CPicture& to, const CPicture& block, int64_t start, int64_t rowBytes, uint8_t fill)
{
    const int64_t lineBytes = LineBytes(block);
    const int64_t available = std::clamp<int64_t>(block.m_iReceived, 0, std::max(block.m_iLength, 0));
    const int64_t lines = lineBytes > 0 && block.m_Buffer ? available / lineBytes : 0;
    if (!to.m_Buffer || rowBytes <= 0)
        return;
    const int64_t inLine = std::clamp<int64_t>(lineBytes - start, 0, rowBytes);
    int64_t received = std::max(to.m_iReceived, 0);
    for (int64_t y = 0; y < lines; ++y) {
        // A row has to end short of the buffer's last byte: with 300 bytes and rows of 100, the
        // third is dropped because 200 + 100 reaches 300.
        if (received + rowBytes >= to.m_iLength)
            break;
        uint8_t* out = to.m_Buffer + received;
        if (inLine > 0)
            std::memcpy(out, block.m_Buffer + y * lineBytes + start, static_cast<size_t>(inLine));
        if (inLine < rowBytes)
            std::memset(out + inLine, fill, static_cast<size_t>(rowBytes - inLine));
        received += rowBytes;
    }
    to.m_iReceived = static_cast<int32_t>(received);
    to.CalcHeight();
}

void CWholeLineBlocks::HoldBackPartialLine(CPicture& block)
{
    const int64_t lineBytes = LineBytes(block);
    const int64_t received = std::clamp<int64_t>(block.m_iReceived, 0, std::max(block.m_iLength, 0));
    if (lineBytes <= 0 || !block.m_Buffer) {
        m_Partial.clear();
        return;
    }
    // The division rounds down to a line end: 1000 bytes in lines of 300 give 900, and 100 bytes
    // are held back.
    const int64_t whole = received / lineBytes * lineBytes;
    m_Partial.assign(block.m_Buffer + whole, block.m_Buffer + received);
    block.m_iReceived = static_cast<int32_t>(whole);
    block.CalcHeight();
}

int CWholeLineBlocks::ReadBlock(CScan& scan, CPicture& block)
{
    const int64_t lineBytes = LineBytes(block);
    const int64_t carry = static_cast<int64_t>(m_Partial.size());
    const int64_t length = std::max(block.m_iLength, 0);
    // The request: whole lines of the buffer less what is held back; a line
    // longer than the buffer leaves the request as the buffer is.
    const int64_t lines = lineBytes > 0 ? length / lineBytes : 0;
    // With a buffer of 1000, lines of 300 and 100 bytes held back, the request is 900 - 100 = 800.
    const int64_t ask = lines > 0 && lines * lineBytes > carry ? lines * lineBytes - carry : length - carry;
    if (!block.m_Buffer || ask <= 0) {
        m_Partial.clear();
        const int result = scan.ReadBlock();
        m_LastRead = std::max(block.m_iReceived, 0);
        return result;
    }
    if (carry > 0)
        std::memcpy(block.m_Buffer, m_Partial.data(), static_cast<size_t>(carry));
    // The read lands behind the held-back bytes: the block lends it the rest
    // of its buffer, as long as the request.
    uint8_t* const buffer = block.m_Buffer;
    const int32_t allocated = block.m_iLength;
    block.m_Buffer = buffer + carry;
    block.m_iLength = static_cast<int32_t>(ask);
    const int result = scan.ReadBlock();
    // Restored before the hold-back step, which measures whole lines from the buffer's real start.
    block.m_Buffer = buffer;
    block.m_iLength = allocated;
    m_LastRead = std::max(block.m_iReceived, 0);
    block.m_iReceived = static_cast<int32_t>(carry + m_LastRead);
    m_Partial.clear();
    HoldBackPartialLine(block);
    return result;
}
