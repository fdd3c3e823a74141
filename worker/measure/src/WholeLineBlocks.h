// The block reads of a streaming scan as whole lines. The scan's first read
// asks for the scanner's buffer size before the line's length is known, so
// it may end inside a line; the part of a line a block ends with is held
// back and put in front of the next block, and every later read asks for
// what makes the block whole lines again. A block's copies then go line by
// line from its start.
#pragma once
#include <cstdint>
#include <vector>

class CPicture;
class CScan;

class CWholeLineBlocks {
public:
    // Forgets what was held back (before a scan).
    void Reset() { m_Partial.clear(); }
    // Takes the part of a line at the block's end out of the block: the
    // block's received bytes become whole lines. Nothing happens while the
    // line's length is not known.
    void HoldBackPartialLine(CPicture& block);
    // Reads the next block behind the held-back bytes, asking for as many
    // bytes as make whole lines of the buffer; the result is the read's.
    int ReadBlock(CScan& scan, CPicture& block);
    // Bytes the last read delivered (without the held-back part).
    int32_t LastReadBytes() const { return m_LastRead; }

    static int64_t LineBytes(const CPicture& block);
    // Appends to `to` one row of `rowBytes` per whole line of the block: the
    // line's bytes from `start` on, the rest of a row that reaches past the
    // line's end filled with `fill`. A row that would fill `to` up is dropped,
    // with every row after it.
    static void AppendRows(CPicture& to, const CPicture& block, int64_t start, int64_t rowBytes, uint8_t fill);

private:
    std::vector<uint8_t> m_Partial;
    int32_t m_LastRead = 0;
};
