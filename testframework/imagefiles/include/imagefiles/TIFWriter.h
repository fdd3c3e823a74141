// The TIFF writer: classic (version 42) or BigTIFF (version 43), "II" or "MM",
// one or several pages in one file, in strips, uncompressed or through one of
// the coders (LZW with differencing, PackBits, CCITT Modified Huffman, T.4,
// T.6), with an optional description, private data tag and ICC profile.
//
// The file is built under a temporary name in the target's folder and renamed
// to the target only when it is complete, so a failed or abandoned write never
// leaves a partial file under the target's name. In a multi-page file, a page
// that failed is removed and the pages before it stay.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/IccProfileReader.h"
#include "imagefiles/ImageReceiver.h"
#include "imagefiles/TIFCoders.h"
#include "imagefiles/TIFFileStream.h"

namespace plat {
class AtomicFile;
}

// Compression kinds of SetOptions.
enum TIFCompression : int {
    kTifCompressNone = 0,
    kTifCompressLZW = 1,
    kTifCompressHuffman = 2,  // CCITT Modified Huffman
    kTifCompressT4 = 3,       // CCITT T.4, two-dimensional rows
    kTifCompressT6 = 4,       // CCITT T.6
    kTifCompressPackbits = 5,
};

class CTIFWriter : public CImageWriterMultiPage {
public:
    CTIFWriter();
    ~CTIFWriter() override;
    CTIFWriter(const CTIFWriter&) = delete;
    CTIFWriter& operator=(const CTIFWriter&) = delete;

    // Options for the next BeginImage. description may be null (no description).
    // yResolution 0 = same as the x resolution.
    void SetOptions(int compression, bool bigTiff, const char* description, bool bigEndian, int yResolution,
                    bool privateTag);
    // Profile to embed from the next BeginImage on; not owned, must live until BeginImage returns.
    void SetIccProfile(CIccProfileReader* source) { m_icc = source; }

    using CImageWriterMultiPage::SetFileName;
    void SetFileName(std::u16string_view path) override { m_fileName = path; }

    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override;
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;
    QlnResult SetKeepOpen(bool keepOpen) override;
    bool& AppendFlag() override { return m_append; }

    // Appends bytes to the value of the private tag 32768 of the current page
    // (only between BeginImage and the first PutLine).
    QlnResult AppendPrivateData(const void* bytes, size_t length);
    bool WouldExceedClassicLimit() const;

    int32_t RowsPerStrip() const { return m_rowsPerStrip; }

    // Where the row buffer of an uncompressed page comes from (null: the
    // default, a zeroed new[] that returns null when there is no memory).
    // Process-wide, so the tests of the writer's users can refuse it too;
    // returns the one it replaces.
    using RowBufferAllocator = std::unique_ptr<uint8_t[]> (*)(size_t bytes);
    static RowBufferAllocator SetRowBufferAllocator(RowBufferAllocator allocator);
    // The output stream, so a test can put a failing write under it.
    CTIFFileStream& Stream() { return *m_stream; }

private:
    struct StripRecord {
        uint64_t offset;
        uint32_t byteCount;
    };

    bool OpenTemporary();
    QlnResult FinishFile(uint64_t length);
    void DiscardFile();
    QlnResult WriteHeader();
    uint64_t AlignToWord();
    bool WriteOffset(uint64_t value);
    QlnResult WriteTagValue(uint64_t valuePosition, const void* bytes, size_t size);
    QlnResult WriteStripTables();
    QlnResult DropLastPage();
    QlnResult WriteDirectory(int kind, int width, int resolution, const uint8_t* palette, int paletteCount,
                             uint32_t iccSize);
    static bool IsWriteFailure(QlnResult r);

    std::unique_ptr<uint8_t[]> m_lineBuffer;
    CIccProfileReader* m_icc = nullptr;
    CImageReceiver* m_lzwChainHead = nullptr;
    TIFByteOrder m_order;
    std::unique_ptr<CTIFFileStream> m_stream;
    std::unique_ptr<CHuffmanCoder> m_huffman;
    std::unique_ptr<CPackbitCoder> m_packbits;
    std::unique_ptr<CLZWCoder> m_lzw;
    std::unique_ptr<CDifferencingFilter> m_differencing;
    std::vector<StripRecord> m_strips;
    std::u16string m_fileName;
    std::string m_description;
    uint64_t m_imageLengthPosition = 0;
    uint64_t m_stripOffsetsCountPosition = 0;
    uint64_t m_stripOffsetsValuePosition = 0;
    uint64_t m_stripByteCountsCountPosition = 0;
    uint64_t m_stripByteCountsValuePosition = 0;
    uint64_t m_nextIfdPosition = 0;
    uint64_t m_previousNextIfdPosition = 0;
    uint64_t m_lastPageStart = 0;
    uint64_t m_commitPosition = 0;
    int32_t m_compression = 0;
    bool m_bigTiff = false;
    bool m_bigEndian = false;
    bool m_keepOpen = false;
    bool m_append = false;
    uint16_t m_bitsPerSample = 8;
    int32_t m_pagesPending = 0;
    uint32_t m_bytesPerLine = 0;
    int32_t m_rowsWritten = 0;
    int32_t m_heightGiven = 0;
    int32_t m_rowsPerStrip = 0;
    int32_t m_yResolution = 0;
    bool m_privateTag = false;
    uint64_t m_privateValuePosition = 0;
    uint64_t m_privateByteCount = 0;
    // Safe-write state.
    // The file under construction: "<target>.tmp.<pid>.<random>", so the next
    // writer of the target removes it when this process dies before renaming.
    std::unique_ptr<plat::AtomicFile> m_temp;
    std::string m_targetPath;
    bool m_inPage = false;
    bool m_pageFailed = false;      // a write or seek of the current page failed
    bool m_lastPageFailed = false;  // the page ended last is not to be kept
};
