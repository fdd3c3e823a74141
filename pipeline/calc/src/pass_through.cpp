#include "pipeline/calc/pass_through.h"

#include <algorithm>
#include <cstring>

#include "pipeline/calc/make_lines.h"

bool CPassThrough::Possible(const CCalcMakeLines& first, const CCalcMakeBuffers& last, int bufferSize) {
    const int in = first.InputParameters().bytesPerLine;
    const int line = first.OutputParameters().bytesPerLine;
    if (line <= 0 || in < line)
        return false;
    if (first.Inverts() || first.MaxNrLines() > 0)
        return false;
    if (last.InputParameters().bytesPerLine != line || last.OutputParameters().bytesPerLine != line)
        return false;
    if (last.MaxSize() > 0 && last.MaxSize() < line)
        return false;  // the last stage refuses such a scan
    return bufferSize >= in;
}

void CPassThrough::Setup(CCalcMakeLines* first, CCalcMakeBuffers* last, int32_t errorCode) {
    m_pFirst = first;
    m_pLast = last;
    m_errorCode = errorCode;
    m_in = first->InputParameters().bytesPerLine;
    m_out = first->OutputParameters().bytesPerLine;
    const int leftMinimum = first->GetMinimumPadding(pipral::ePadding0, pipral::eLeft);
    const int leftAlignment = first->GetPaddingAlignment(pipral::ePadding0, pipral::eLeft);
    // As the first stage cuts it: the padding before the line when the left
    // side is padded, after it otherwise.
    m_offset = leftMinimum > 0 || leftAlignment >= 1 ? m_in - m_out : 0;
    m_marker = leftMinimum > 3;
    m_partLines = last->MaxSize() > 0 ? last->MaxSize() / m_out : 0;
    m_stride = m_in;
    m_next = nullptr;
    m_linesLeft = 0;
    m_partReturnVal = m_partErrVal = 0;
    m_remainder = 0;
    m_firstWrongBuffer = -1;
    m_buffers = 0;
    m_startSeconds = -1.0;
    m_endPending = false;
    m_endReturnVal = m_endErrVal = 0;
    m_ended = false;
}

void CPassThrough::Compact(unsigned char* first, int64_t lines) {
    if (m_stride == m_out)
        return;
    for (int64_t k = 1; k < lines; ++k)
        std::memmove(first + k * m_out, first + k * m_stride, static_cast<size_t>(m_out));
    m_stride = m_out;
}

void CPassThrough::MakeContiguous(tBuffer& view) {
    if (m_stride == m_out)
        return;
    const int64_t shown = view.lNrUsed;
    const int64_t viewLines = shown / m_out;
    Compact(view.pData, viewLines + m_linesLeft);
    m_next = view.pData + viewLines * m_out;
}

void CPassThrough::ShowPart(tBuffer& view) {
    const int64_t n = m_partLines > 0 ? std::min(m_linesLeft, m_partLines) : m_linesLeft;
    view.pData = m_next;
    view.lNrUsed = static_cast<int32_t>(n * m_out);
    m_next += n * m_stride;
    m_linesLeft -= n;
    // A buffer's codes travel with its last line.
    view.ReturnVal = m_linesLeft == 0 ? m_partReturnVal : 0;
    view.ErrVal = m_linesLeft == 0 ? m_partErrVal : 0;
}

void CPassThrough::Consume(tBuffer& view, int64_t bytes) {
    if (bytes <= 0)
        return;
    if (m_stride != m_out && bytes % m_out != 0)
        MakeContiguous(view);  // a reader that takes part of a line
    view.pData += bytes / m_out * m_stride + bytes % m_out;
    view.lNrUsed -= static_cast<int32_t>(bytes);
}

void CPassThrough::CopyLines(const tBuffer& view, unsigned char* dest, int64_t bytes) const {
    if (m_stride == m_out) {
        std::memcpy(dest, view.pData, static_cast<size_t>(bytes));
        return;
    }
    const unsigned char* from = view.pData;
    for (; bytes >= m_out; bytes -= m_out, from += m_stride, dest += m_out)
        std::memcpy(dest, from, static_cast<size_t>(m_out));
    if (bytes > 0)
        std::memcpy(dest, from, static_cast<size_t>(bytes));
}

void CPassThrough::ShowEnd(tBuffer& view, unsigned char* data, int32_t capacity) {
    view.pData = data;
    view.lBufferSize = capacity;
    view.lNrUsed = 0;
    view.bLastBuffer = true;
    view.ReturnVal = m_endReturnVal;
    view.ErrVal = m_endErrVal;
    m_linesLeft = 0;
    m_ended = true;
}

bool CPassThrough::Take(tBuffer& filled, tBuffer& view, bool contiguous) {
    view = filled;
    // Packed record: its fields are copied, never bound to references.
    const int64_t used = filled.lNrUsed;
    const int64_t capacity = filled.lBufferSize;
    const int64_t L = std::clamp<int64_t>(used, 0, std::max<int64_t>(capacity, 0));
    const bool last = filled.bLastBuffer;
    if (L > 0)
        ++m_buffers;
    int64_t whole = 0, removed = 0, lines = 0;
    bool failed = false;
    if (!(last && L == 0)) {
        if (m_remainder > 0 && (L + m_remainder) / m_in > 0) {
            // A line that began in the previous buffer: the first stage
            // refuses it, and the scan ends with its error.
            failed = true;
        } else {
            whole = m_remainder > 0 ? 0 : L / m_in;
            const int64_t tail = (L + m_remainder) % m_in;
            if (tail != 0 && m_firstWrongBuffer == -1)
                m_firstWrongBuffer = m_buffers;
            m_remainder = tail;
            removed = std::min<int64_t>(std::max(m_pFirst->LinesToRemove(), 0), whole);
            m_pFirst->TakeLinesToRemove(static_cast<int32_t>(removed));
            lines = m_pLast->LinesStillTaken(whole - removed);
        }
    }
    m_pFirst->PassedThrough(filled, whole, removed);

    std::memset(view.LineInfo, 0, sizeof view.LineInfo);
    if (m_marker && lines > 0 && L >= 4) {
        const int32_t marker = ReadBigEndian32(filled.pData, 0);
        std::memcpy(view.LineInfo + kLineInfoMarker, &marker, sizeof marker);
    }
    view.NrLineDelayLinesRewind = 0;
    view.UsedExposuresPerLine = -1;
    if (m_startSeconds < 0 && (lines > 0 || last || failed))
        m_startSeconds = m_pFirst->ScanStartSeconds();
    view.ScanStartSeconds = m_startSeconds;

    if (failed) {
        m_endReturnVal = 2;
        m_endErrVal = m_errorCode;
        m_pLast->PassedThrough(0, m_startSeconds, true);
        ShowEnd(view, filled.pData, filled.lBufferSize);
        return true;
    }
    m_stride = m_in;
    m_next = filled.pData + removed * m_in + m_offset;
    m_linesLeft = lines;
    if (contiguous)
        Compact(m_next, lines);
    view.bLastBuffer = false;
    const int64_t shown = lines * m_out;
    if (!last) {
        m_pLast->PassedThrough(shown, m_startSeconds, false);
        if (lines == 0)
            return false;
        m_partReturnVal = filled.ReturnVal;
        m_partErrVal = filled.ErrVal;
        ShowPart(view);
        return true;
    }

    // The last buffer: its lines, then the empty view with the codes.
    tBuffer end{};
    end.bLastBuffer = true;
    end.ReturnVal = filled.ReturnVal;
    end.ErrVal = filled.ErrVal;
    if (whole - removed == 0 && m_firstWrongBuffer != -1 && m_firstWrongBuffer != m_buffers &&
        m_firstWrongBuffer != m_buffers - 1 && end.ReturnVal == 0 && end.ErrVal == 0) {
        // An incomplete line in the middle of the scan: the first stage ends
        // the scan with its error.
        end.ReturnVal = 2;
        end.ErrVal = m_errorCode;
    }
    m_pFirst->CheckNoData(&end);
    m_pLast->PassedThrough(shown, m_startSeconds, true);
    m_pLast->CheckNoData(&end);
    m_endReturnVal = end.ReturnVal;
    m_endErrVal = end.ErrVal;
    if (lines > 0) {
        m_endPending = true;
        m_partReturnVal = m_partErrVal = 0;
        ShowPart(view);
        return true;
    }
    ShowEnd(view, filled.pData, filled.lBufferSize);
    return true;
}

CPassThrough::eNext CPassThrough::Advance(tBuffer& view) {
    if (m_linesLeft > 0) {
        ShowPart(view);
        return eNext::eMore;
    }
    if (m_endPending) {
        m_endPending = false;
        ShowEnd(view, nullptr, 0);
        return eNext::eEnd;
    }
    return eNext::eDone;
}
