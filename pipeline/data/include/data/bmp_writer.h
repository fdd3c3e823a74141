// Writes an uncompressed bitmap file line by line, bottom-up or top-down,
// also when the image height is not known at the start. The file is built
// under a temporary name in the target's folder and renamed over the target
// by EndImage, so a reader never sees a half-written file. It is a line sink
// of the image-file module (CImageReceiver): results are that module's
// 32-bit result codes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imagefiles/ImageReceiver.h"

namespace pipral {

// Result codes of the image-file error table (module 0x47, category 2).
enum : uint32_t {
    kBmpCantOpen = 0x84470001u,
    kBmpCantRead = 0x84470002u,
    kBmpInvalidFormat = 0x84470003u,
    kBmpCantSeek = 0x84470006u,
    kBmpCantWrite = 0x84470007u,
    kBmpFormatLimit = 0x8447003cu,
};

class CBMPWriter : public CImageReceiver {
public:
    CBMPWriter() = default;
    // Closes a file that EndImage never completed and removes it.
    virtual ~CBMPWriter();
    CBMPWriter(const CBMPWriter&) = delete;
    CBMPWriter& operator=(const CBMPWriter&) = delete;

    // kind 0 bilevel, 1 8-bit grey, 2 RGB, 3 8-bit palette index (palette of
    // paletteEntries 4-byte entries blue, green, red, 0). height 0: unknown.
    ::QlnResult BeginImage(int kind, int width, int height, int dpi, const uint8_t* palette,
                           int paletteEntries) override;
    uint8_t* GetLineBuffer() override;
    ::QlnResult PutLine() override;
    // Completes the file and renames it over the target.
    virtual ::QlnResult EndImage();
    // The receivers' end: without abort as EndImage(); with abort the file
    // being built is dropped and the target stays as it was.
    ::QlnResult EndImage(bool abort) override;

    int32_t m_TopDown = 0;     // 0: bottom-up rows; otherwise top-down
    std::string m_OutputPath;  // UTF-8

    uint32_t LineLength() const { return m_LineLength; }
    uint32_t Stride() const { return m_Stride; }
    uint32_t PixelDataOffset() const { return m_PixelDataOffset; }
    uint32_t MaximumRows() const { return m_MaxRows; }

private:
    void Close(bool keep);

    int32_t m_Kind = -1;
    uint32_t m_LineLength = 0;
    uint32_t m_PixelDataOffset = 0;
    uint32_t m_Stride = 0;
    int32_t m_Width = 0;
    int32_t m_RowsWritten = 0;
    int32_t m_Height = 0;
    uint32_t m_MaxRows = 0;
    std::vector<uint8_t> m_LineBuffer;
    std::FILE* m_File = nullptr;
    std::string m_TempPath;
};

}  // namespace pipral

// Returns its argument unchanged.
extern "C" int32_t AllocateLargerBufferSize(int32_t size);
