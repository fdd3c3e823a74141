#include "pipeline/live/circular_image_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"

namespace LiveAlignment {

void CopyRegions(const std::vector<tCameraRegion>& regions, unsigned char* destination, const unsigned char* source) {
    if (!destination || !source)
        return;
    for (const auto& r : regions)
        if (r.active && r.Length() > 0)
            std::memcpy(destination + r.Offset(), source + r.Offset(), r.Length());
}

// Works left to right in place, so a region takes its right neighbour's bytes before that
// neighbour is itself overwritten. The source is the stretch of equal length directly after the
// region: a 6-byte region at offset 6 is filled from bytes 12 to 17.
void CopyFromNeighbor(unsigned char* line, const std::vector<tCameraRegion>& regions) {
    for (size_t i = 0; i < regions.size(); ++i) {
        const auto& r = regions[i];
        const size_t length = r.Length();
        if (r.leftOverlap && length > 0)
            std::memmove(line + r.Offset(), line + r.Offset() + length, length);
        if (r.copyOverlapFromRightNeighbour) {
            if (i + 1 == regions.size())
                throw std::runtime_error(
                    "Method:CopyFromNeighbor() - 'copyOverlapFromRightNeighbour'-member set in rightmost camera. ");
            if (length > 0)
                std::memmove(line + r.Offset(), line + r.Offset() + length, length);
        }
    }
}

void CircularImageBuffer::Init(CSharedMemory* shared, int pixelCount, int cameras, bool keep16Bit, bool highBytesOnly,
                               int stageKind) {
    Release();
    if (pixelCount <= 0 || cameras < 0)
        throw std::runtime_error("invalid ring geometry");
    m_highBytes = highBytesOnly;
    m_bytesPerSample = keep16Bit && !highBytesOnly ? 2 : 1;
    const uint64_t maxRow = static_cast<uint64_t>(m_bytesPerSample) * static_cast<uint64_t>(pixelCount);
    const uint64_t lineBytes = static_cast<uint64_t>(m_bytesPerSample) * 3u * maxRow;
    if (lineBytes * kLines >= CSharedMemory::kSizeLimit)
        throw std::runtime_error("ring too large");
    m_MaxRowLength = static_cast<int>(maxRow);
    m_colors = 3;
    m_cameras = cameras;
    // Must be set before the first allocation, because Release decides by it how memory is given
    // back. For the same reason the shared memory has to outlive the ring.
    m_shared = shared;

    const size_t seams = cameras > 1 ? static_cast<size_t>(cameras - 1) : 0;
    m_seamResults = new tSeamResult[seams * kLines]();

    char name[50];
    const char* data = highBytesOnly ? "MSB8" : "AllData16";
    const char* kind = ConvertCalcToString(stageKind);
    std::snprintf(name, sizeof name, "LA-ImB-%s-%s", data, kind ? kind : "");
    m_ringName = name;
    std::snprintf(name, sizeof name, "LA-OuB-%s-%s", data, kind ? kind : "");
    m_outputName = name;

    const auto get = [&](uint64_t size, const std::string& n) -> unsigned char* {
        unsigned char* p = shared ? shared->GetMemory(size, n.c_str()) : new (std::nothrow) unsigned char[size];
        if (!p)
            throw std::bad_alloc();
        return p;
    };
    m_slotBytes = static_cast<size_t>(lineBytes);
    try {
        m_ring = get(lineBytes * kLines, m_ringName);
        m_output = get(3u * m_bytesPerSample * maxRow, m_outputName);
        m_perLineA = new int32_t[kLines]();
        m_perLineB = new int32_t[kLines]();
    } catch (...) {
        // Release returns at once on an uninitialised ring, so the flag is raised first to make it
        // free whatever was obtained before the failure.
        m_initialised = true;
        Release();
        throw;
    }
    m_initialised = true;
    m_lineIndex = -1;
    m_rowLength = m_MaxRowLength;
    m_lineLength = static_cast<int>(lineBytes);
    m_firstValidLine = -1;
    m_lineCounter = -1;
}

void CircularImageBuffer::SetScanGeometry(int rowLengthPixels, int colors) {
    const uint64_t length = static_cast<uint64_t>(std::max(rowLengthPixels, 0)) * static_cast<uint64_t>(m_bytesPerSample) *
                            static_cast<uint64_t>(std::max(colors, 0));
    if (!m_initialised || rowLengthPixels <= 0 || colors <= 0 || length > m_slotBytes)
        throw std::runtime_error("scan line does not fit the line ring");
    m_rowLength = rowLengthPixels;
    m_colors = colors;
    // Slots are addressed by this length, not by the size reserved for them, so changing it later
    // moves the slots of lines already added. Set it before the first AddLine.
    m_lineLength = static_cast<int>(length);
}

void CircularImageBuffer::AddLine(const std::vector<tCameraRegion>& regions, const unsigned char* line,
                                  bool highByteSource) {
    if (!m_initialised)
        throw std::runtime_error("line ring not initialised");
    if (!highByteSource && m_highBytes)
        throw std::runtime_error("Unexpected to have 16 bit data in CircularImageBuffer");
    // Regions must lie inside the line; an overlap camera also reads the bytes
    // that follow it.
    const size_t lineLength = static_cast<size_t>(m_lineLength);
    for (const auto& r : regions) {
        if (r.Length() == 0)
            continue;
        const bool copies = r.copyOverlapFromRightNeighbour || r.leftOverlap;
        // In a 12-byte line a 6-byte overlap region at offset 0 needs bytes up to 12 and passes; a
        // 9-byte one at offset 6 needs 24 and is refused.
        if (r.firstPixel < 0 || r.Offset() + (copies ? 2 : 1) * r.Length() > lineLength)
            throw std::runtime_error("camera region outside the line");
    }
    // Reached after the checks above, so a line they refuse uses up no number. A null line still
    // takes a slot, whose old bytes stay apart from the overlap copying.
    ++m_lineCounter;
    const int slot = Slot(m_lineCounter);
    unsigned char* target = m_ring + static_cast<size_t>(slot) * static_cast<size_t>(m_lineLength);
    if (highByteSource) {
        // Takes the odd bytes, the high halves of little-endian 16-bit samples, so the source must
        // hold twice m_lineLength bytes.
        if (line)
            for (int i = 0; i < m_lineLength; ++i)
                target[i] = line[2 * static_cast<size_t>(i) + 1];
    } else if (line) {
        std::memcpy(target, line, static_cast<size_t>(m_lineLength));
    }
    if (m_cameras >= 2)
        std::memset(SeamResults(m_lineCounter), 0, sizeof(tSeamResult) * static_cast<size_t>(m_cameras - 1));
    m_perLineA[slot] = 0;
    m_perLineB[slot] = 0;
    m_firstValidLine = std::max(0, m_lineCounter - kLines + 1);
    CopyFromNeighbor(target, regions);
}

unsigned char* CircularImageBuffer::LineAt(int lineNumber) const {
    if (!m_initialised)
        return nullptr;
    return m_ring + static_cast<size_t>(Slot(lineNumber)) * static_cast<size_t>(m_lineLength);
}

tSeamResult* CircularImageBuffer::SeamResults(int lineNumber) const {
    if (!m_initialised || m_cameras < 2)
        return nullptr;
    return m_seamResults + static_cast<size_t>(Slot(lineNumber)) * static_cast<size_t>(m_cameras - 1);
}

void CircularImageBuffer::Release() {
    if (!m_initialised)
        return;
    const auto free = [&](unsigned char*& p) {
        if (!p)
            return;
        if (m_shared)
            DeleteNotSharedMemory(m_shared, &p);
        else
            delete[] p;
        p = nullptr;
    };
    free(m_ring);
    free(m_output);
    delete[] m_seamResults;
    m_seamResults = nullptr;
    delete[] m_perLineA;
    m_perLineA = nullptr;
    delete[] m_perLineB;
    m_perLineB = nullptr;
    m_initialised = false;
}

}  // namespace LiveAlignment
