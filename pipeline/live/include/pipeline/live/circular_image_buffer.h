// The ring of the last 275 input lines kept by the live alignment stage, with
// per-line results for each seam between two cameras, and the copy of the
// pixels of a camera that lies wholly in an overlap from its neighbour.
//
// Not thread-safe: the stage calls it from its processor's thread only.
// Errors are thrown as std::runtime_error with the texts the stage logs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CSharedMemory;

namespace LiveAlignment {

// One camera's part of a line.
struct tCameraRegion {
    int32_t firstPixel = 0;
    int32_t pixelCount = 0;
    int32_t colors = 3;
    int32_t bytesPerSample = 1;
    bool active = false;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    bool copyOverlapFromRightNeighbour = false;
    bool leftOverlap = false;

    size_t Unit() const { return static_cast<size_t>(colors) * static_cast<size_t>(bytesPerSample); }
    size_t Offset() const { return Unit() * static_cast<size_t>(firstPixel); }
    size_t Length() const { return Unit() * static_cast<size_t>(pixelCount); }
};

// Result of one seam for one ring line (five 4-byte values, meaning owned by
// the stage).
struct tSeamResult {
    int32_t v[5];
};

// Copies the byte range of every active region from `source` into
// `destination` at the same offset; a missing destination copies nothing.
void CopyRegions(const std::vector<tCameraRegion>& regions, unsigned char* destination, const unsigned char* source);
// Fills each region that lies wholly in an overlap from the bytes that follow
// it (its neighbour to the right). Throws for the flag on the last region.
void CopyFromNeighbor(unsigned char* line, const std::vector<tCameraRegion>& regions);

class CircularImageBuffer {
public:
    static constexpr int kLines = 275;

    CircularImageBuffer() = default;
    ~CircularImageBuffer() { Release(); }
    CircularImageBuffer(const CircularImageBuffer&) = delete;
    CircularImageBuffer& operator=(const CircularImageBuffer&) = delete;

    // `pixelCount`: the largest total pixel count over all scan modes;
    // `stageKind`: the calculation kind of the owning stage (for the names).
    void Init(CSharedMemory* shared, int pixelCount, int cameras, bool keep16Bit, bool highBytesOnly, int stageKind);
    // Adds one line of the current line length (with `highByteSource`: a line
    // of twice that many bytes, of which the most significant bytes are kept).
    void AddLine(const std::vector<tCameraRegion>& regions, const unsigned char* line, bool highByteSource);
    void Release();
    // Empties the ring (no valid line); the memory and geometry stay.
    void Clear() {
        m_firstValidLine = -1;
        m_lineCounter = -1;
    }

    // Per scan: the current row length (pixels) and colours per pixel; the
    // line length follows. Refused (std::runtime_error) when a line would no
    // longer fit its slot.
    void SetScanGeometry(int rowLengthPixels, int colors);

    static int Slot(int lineNumber) { return ((lineNumber % kLines) + kLines) % kLines; }

    bool IsInitialised() const { return m_initialised; }
    int MaxRowLength() const { return m_MaxRowLength; }
    int BytesPerSample() const { return m_bytesPerSample; }
    int LineLength() const { return m_lineLength; }
    int FirstValidLine() const { return m_firstValidLine; }
    int LineCounter() const { return m_lineCounter; }
    bool HighBytesOnly() const { return m_highBytes; }
    const std::string& RingName() const { return m_ringName; }
    const std::string& OutputName() const { return m_outputName; }
    unsigned char* LineAt(int lineNumber) const;
    unsigned char* OutputLine() const { return m_output; }
    tSeamResult* SeamResults(int lineNumber) const;
    int32_t* PerLineA() const { return m_perLineA; }
    int32_t* PerLineB() const { return m_perLineB; }

private:
    int m_MaxRowLength = 0;
    int m_rowLength = 0;
    int m_colors = 3;
    int m_bytesPerSample = 1;
    int m_cameras = 0;
    bool m_initialised = false;
    int m_lineLength = 0;
    int m_firstValidLine = -1;
    int m_lineCounter = -1;
    tSeamResult* m_seamResults = nullptr;
    unsigned char* m_ring = nullptr;
    unsigned char* m_output = nullptr;
    int32_t* m_perLineA = nullptr;
    int32_t* m_perLineB = nullptr;
    int m_lineIndex = -1;
    bool m_highBytes = false;
    CSharedMemory* m_shared = nullptr;
    std::string m_ringName;
    std::string m_outputName;
    size_t m_slotBytes = 0;
};

}  // namespace LiveAlignment
