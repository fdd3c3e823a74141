// A successor that records every line handed to it.
#pragma once
#include <cstring>
#include <vector>

#include "pipeline/base/unit.h"
#include "pipeline/buffers/buffer.h"

// Owns a copy of the bytes, because the unit hands out the same buffer for every line and a
// pointer into it would show only the latest one.
struct RecordedLine {
    std::vector<unsigned char> data;
    bool last;
    int32_t returnVal, errVal, rewind, exposures;
    double start;
    unsigned char marker[4];
};

class CRecordingUnit : public CUnit {
public:
    explicit CRecordingUnit(int capacity) : CUnit(nullptr), m_memory(static_cast<size_t>(capacity)) {
        // Header fields a producer never sets read as zero; pData points into m_memory, which is
        // not resized later, so it stays valid.
        std::memset(&m_buffer, 0, sizeof m_buffer);
        m_buffer.pData = m_memory.data();
        m_buffer.lBufferSize = capacity;
    }
    tBuffer* AllocateWriteBuffer() override {
        ++allocations;
        // Fields other than the used count, such as bLastBuffer, keep their value from the
        // previous line.
        m_buffer.lNrUsed = 0;
        // Bytes the producer leaves unwritten show up as 0xCC instead of as data from the line
        // before.
        std::memset(m_memory.data(), 0xCC, m_memory.size());
        return &m_buffer;
    }
    void Process(tBuffer* in) override {
        // Null means the line was written into this unit's own buffer.
        const tBuffer* b = in ? in : &m_buffer;
        RecordedLine r;
        r.data.assign(b->pData, b->pData + b->lNrUsed);
        r.last = b->bLastBuffer;
        r.returnVal = b->ReturnVal;
        r.errVal = b->ErrVal;
        r.rewind = b->NrLineDelayLinesRewind;
        r.exposures = b->UsedExposuresPerLine;
        r.start = b->ScanStartSeconds;
        std::memcpy(r.marker, b->LineInfo + kLineInfoMarker, 4);
        lines.push_back(r);
    }
    void SubmitWriteBuffer() override { ++submits; }
    std::vector<RecordedLine> lines;
    int allocations = 0;
    int submits = 0;

private:
    std::vector<unsigned char> m_memory;
    tBuffer m_buffer;
};

// A raw buffer over its own memory.
struct RawBuffer {
    explicit RawBuffer(size_t size) : memory(size) {
        std::memset(&buffer, 0, sizeof buffer);
        buffer.pData = memory.data();
        buffer.lBufferSize = static_cast<int32_t>(size);
        buffer.UsedExposuresPerLine = -1;
    }
    // Line l of `bytesPerLine` bytes holds l * 16 + position (mod 256).
    void Fill(int lines, int bytesPerLine, int firstLine = 0) {
        for (int l = 0; l < lines; ++l)
            for (int k = 0; k < bytesPerLine; ++k)
                memory[static_cast<size_t>(l * bytesPerLine + k)] = static_cast<unsigned char>((firstLine + l) * 16 + k);
        buffer.lNrUsed = lines * bytesPerLine;
    }
    std::vector<unsigned char> memory;
    tBuffer buffer;
};
