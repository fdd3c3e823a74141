// The TIFF reader: reads one page of a classic TIFF file line by line into a
// CImageReceiver. Every offset, count, strip index and size from the file is
// checked in 64 bits against the file before use, and the image size is
// capped, so a crafted file is refused instead of read out of bounds. An
// uncompressed strip must hold its lines, and a compressed one delivers no
// line after its data end, so a small file cannot be read as a huge image.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imagefiles/ImageReceiver.h"

// The abstract line source. Its members are set by the caller before Open
// (receiver, file name) or by Open (the image's numbers).
class CImageReader {
public:
    virtual ~CImageReader() = default;
    // lines: receives the number of lines to read. iccPath: where an embedded
    // ICC profile is copied to; null or empty for none.
    virtual QlnResult Open(int32_t* lines, const char16_t* iccPath) = 0;
    virtual QlnResult ReadLine() = 0;
    virtual QlnResult Close(bool abort) = 0;

    void SetFileName(std::string_view utf8Path);

    int32_t m_pixelKind = 0;
    int32_t m_height = 0;
    int32_t m_width = 0;
    int32_t m_resolution = 0;
    int32_t m_paletteSize = 0;
    CImageReceiver* m_receiver = nullptr;
    std::u16string m_fileName;
};

class CTIFReader : public CImageReader {
public:
    // Limits of what is read: wider images, and images of 2^32 pixels or more, are refused.
    static constexpr uint32_t kMaxWidth = 1u << 24;
    static constexpr uint64_t kMaxPixels = 0xFFFFFFFFull;

    class CDecoder;

    CTIFReader();
    ~CTIFReader() override;
    CTIFReader(const CTIFReader&) = delete;
    CTIFReader& operator=(const CTIFReader&) = delete;

    QlnResult Open(int32_t* lines, const char16_t* iccPath) override;
    QlnResult ReadLine() override;
    QlnResult Close(bool abort) override;

    // Page to read, 1 = first.
    void SetPage(uint32_t page) { m_page = page; }
    // Every byte of the ImageDescription value, its terminating zero included.
    const std::string& Description() const { return m_description; }
    // 256 entries of red, green, blue (8 bits each); meaningful for palette images.
    const std::array<std::array<uint8_t, 3>, 256>& ColorMap() const { return m_colorMap; }
    uint16_t Photometric() const { return m_photometric; }
    uint16_t Compression() const { return m_compression; }

private:
    struct Strip {
        uint32_t offset;
        uint32_t byteCount;
    };

    QlnResult ReadAt(uint64_t offset, void* buffer, size_t length);
    QlnResult ReadHeaderAndDirectories(const char16_t* iccPath);
    QlnResult ParseDirectory(uint64_t offset, const char16_t* iccPath);
    QlnResult CopyIccProfile(uint64_t offset, uint32_t count, const char16_t* iccPath);

    uint32_t m_page = 1;
    FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
    std::vector<Strip> m_strips;
    bool m_haveByteCounts = false;
    std::string m_description;
    uint16_t m_photometric = 0;
    uint16_t m_compression = 1;
    uint16_t m_predictor = 1;
    uint32_t m_rowsPerStrip = 0;
    uint32_t m_linesRead = 0;
    uint32_t m_bytesPerLine = 0;
    std::array<std::array<uint8_t, 3>, 256> m_colorMap{};
    uint16_t (*m_to16)(uint16_t) = nullptr;
    uint32_t (*m_to32)(uint32_t) = nullptr;
    std::unique_ptr<CDecoder> m_decoder;
};
