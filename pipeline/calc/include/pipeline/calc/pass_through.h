// A chain that holds only its first and last stage, with lines that leave the
// first stage as they came (no padding to cut, no inversion, no line limit),
// copies nothing: the raw buffers the writer filled go to the reader as they
// are. CPassThrough turns each filled buffer into the reader's views that the
// two stages would have produced from it: whole lines only, at most the last
// stage's byte limit per view, the scanner's leading lines removed, the lines
// past the output height dropped, the marker word in the line information,
// and one empty last view with the scan's result codes at the end. The two
// stages keep their counters, timers and log lines.
//
// One reader thread calls Take and Advance; the filled buffer stays the
// reader's until Take returns false or Advance returns eEnd or eDone.
#pragma once
#include <cstdint>

#include "pipeline/buffers/buffer.h"

class CCalcMakeLines;
class CCalcMakeBuffers;

class CPassThrough {
public:
    // Whether the lines pass both stages unchanged (apart from the padding
    // the first stage cuts), so that a buffer of `bufferSize` bytes may go to
    // the reader as it is.
    static bool Possible(const CCalcMakeLines& first, const CCalcMakeBuffers& last, int bufferSize);

    // A new scan through these two stages; `errorCode` is what a scan the
    // first stage refuses ends with (the processor's error).
    void Setup(CCalcMakeLines* first, CCalcMakeBuffers* last, int32_t errorCode);

    // A buffer the writer filled. True: `view` shows the first part of it
    // (or the end of the scan); false: nothing in it for the reader, it is
    // given back unread. With `contiguous` the lines of a padded buffer are
    // moved together in place, so that the view holds them one after the
    // other; otherwise the view's pData points at the first line, and the
    // reader takes the lines with CopyLines.
    bool Take(tBuffer& filled, tBuffer& view, bool contiguous);

    enum class eNext {
        eMore,  // `view` shows the next part of the same buffer
        eEnd,   // the buffer is given back; `view` is the empty last view
        eDone,  // the buffer (if any) is given back; nothing more to show
    };
    // The reader has taken everything `view` showed.
    eNext Advance(tBuffer& view);
    // The reader has taken the first `bytes` bytes of `view` (fewer than it shows).
    void Consume(tBuffer& view, int64_t bytes);
    // The first `bytes` bytes of `view` (whole lines) into `dest`.
    void CopyLines(const tBuffer& view, unsigned char* dest, int64_t bytes) const;
    // Moves the rest of a padded buffer's lines together (see Take).
    void MakeContiguous(tBuffer& view);

    // The end of the scan has been shown: later buffers are not read.
    bool Ended() const { return m_ended; }

private:
    void ShowPart(tBuffer& view);
    void ShowEnd(tBuffer& view, unsigned char* data, int32_t capacity);
    void Compact(unsigned char* first, int64_t lines);

    CCalcMakeLines* m_pFirst = nullptr;
    CCalcMakeBuffers* m_pLast = nullptr;
    int64_t m_in = 0;          // bytes per raw line
    int64_t m_out = 0;         // bytes per line for the reader
    int64_t m_offset = 0;      // where a line's bytes begin in its raw line
    int64_t m_partLines = 0;   // lines per view, 0 for no limit
    int64_t m_stride = 0;      // from line to line in the buffer the reader holds
    unsigned char* m_next = nullptr;  // the first line of the next view ...
    int64_t m_linesLeft = 0;          // ... and the lines left after the view
    int32_t m_partReturnVal = 0;      // the codes of the buffer's last view
    int32_t m_partErrVal = 0;
    int32_t m_errorCode = 0;
    bool m_marker = false;
    int64_t m_remainder = 0;   // bytes of an incomplete line the writer left
    int32_t m_firstWrongBuffer = -1;
    int32_t m_buffers = 0;     // buffers with data so far
    double m_startSeconds = -1.0;
    bool m_endPending = false;  // the filled buffer was the last: its codes follow its lines
    int32_t m_endReturnVal = 0;
    int32_t m_endErrVal = 0;
    bool m_ended = false;
};
