// Compression coders of the TIFF writer. Each is a line receiver that writes
// its compressed bytes straight into the writer's output stream; the writer
// attaches the stream before BeginImage.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "imagefiles/ImageReceiver.h"
#include "imagefiles/TIFFileStream.h"

// TIFF LZW (Compression 5). Every strip starts with ClearCode and ends with
// EndOfInformation and zero bits up to a byte boundary.
class CLZWCoder : public CImageReceiver {
public:
    CLZWCoder();
    ~CLZWCoder() override;
    void AttachStream(CTIFFileStream* stream) { m_stream = stream; }
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override { return m_row.get(); }
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;
    QlnResult EndStrip();

private:
    void Reset();
    void NextGeneration();
    inline void Emit(uint32_t code);
    bool Drain();
    QlnResult Code(const uint8_t* data, size_t length);

    CTIFFileStream* m_stream = nullptr;
    int32_t m_bytesPerRow = 0;
    std::unique_ptr<uint8_t[]> m_row;
    uint32_t m_prefix = 0;
    uint32_t m_nextCode = 258;
    uint32_t m_widthLimit = 512;
    // Entry [prefix * 256 + byte]: generation << 12 | code of the string prefix·byte.
    // Entries of older generations never match, so a ClearCode or a strip end
    // needs no wipe of the table.
    std::unique_ptr<uint32_t[]> m_table;
    uint32_t m_generation = 1;
    uint32_t m_generationTag = 1u << 12;
    uint64_t m_accumulator = 0;
    int32_t m_codeWidth = 9;
    int32_t m_bits = 0;
    bool m_stripStart = true;
    bool m_failed = false;
};

// PackBits (Compression 32773): each row coded by itself.
class CPackbitCoder : public CImageReceiver {
public:
    void AttachStream(CTIFFileStream* stream) { m_stream = stream; }
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override { return m_row.get(); }
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;
    // Codes one row into the stream (also used by tests on plain buffers).
    static bool EncodeRow(const uint8_t* b, int n, CTIFFileStream& out);

private:
    std::unique_ptr<uint8_t[]> m_row;
    CTIFFileStream* m_stream = nullptr;
    int32_t m_bytesPerRow = 0;
};

// CCITT coder for bilevel rows: mode 0 Modified Huffman, 1 T.4 with
// two-dimensional rows (K = 4), 2 T.6.
class CHuffmanCoder : public CImageReceiver {
public:
    void SetMode(int mode) { m_mode = mode; }
    void AttachStream(CTIFFileStream* stream) { m_stream = stream; }
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override { return m_row.data(); }
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;
    QlnResult EndStrip();

private:
    bool PutCode(uint32_t value, int length);
    bool FillToByte();
    bool PutRun(int run, bool white);
    bool CodeRow1D();
    bool CodeRow2D();

    std::vector<uint8_t> m_row;
    std::vector<uint8_t> m_reference;
    int m_mode = 0;
    CTIFFileStream* m_stream = nullptr;
    int32_t m_width = 0;
    int32_t m_rowsCoded = 0;
    uint16_t m_pendingBits = 0;
    uint16_t m_pendingCount = 0;
};

// Horizontal differencing (Predictor 2) in front of the LZW coder.
class CDifferencingFilter : public CFilterBase {
public:
    // 16-bit samples are differenced in this byte order (the file's).
    void SetBigEndianSamples(bool bigEndian) { m_bigEndianSamples = bigEndian; }
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override;
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;
    // Differences one row in place (n bytes).
    static void DifferenceRow(uint8_t* row, int kind, uint32_t n, bool bigEndianSamples);
    // Undoes the differencing of one row in place.
    static void UndoRow(uint8_t* row, int kind, uint32_t n, bool bigEndianSamples);

private:
    int m_kind = 0;
    uint32_t m_bytesPerRow = 0;
    uint8_t* m_rowPointer = nullptr;
    bool m_bigEndianSamples = false;
};
