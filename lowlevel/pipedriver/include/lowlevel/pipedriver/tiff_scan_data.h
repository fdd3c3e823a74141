// A TIFF file as scan data: the block of raw lines that the same-data source
// feeds to a pipeline again and again, decoded from the file
// "sendsamedatamanytimes.tif" in the pipeline's ini folder by the shared TIFF
// reader. Part of its own static target (it needs the image-file library).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/ImageReceiver.h"

namespace qln::lowlevel::pipedriver {

// Lines of the same-data block and the file it comes from.
inline constexpr int kSameDataLines = 96;
inline constexpr char kSameDataFileName[] = "sendsamedatamanytimes.tif";

// Takes the first kSameDataLines lines of an image into a block, one line
// after the other with the image's line length (width x 3 for 24-bit colour,
// width for every other kind). An image whose decoded lines are longer than
// that, or whose lines would not fit the block's line pitch, is refused
// before a byte is written.
class CTifReaderReceiver : public CImageReceiver {
public:
    // block: the destination of blockLength bytes (not owned).
    void SetBuffer(uint8_t* block, size_t blockLength);

    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override;
    // 1 when kSameDataLines lines were already taken (nothing changes), else 0.
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;

    int Count() const { return m_count; }
    int LineLength() const { return m_lineLength; }

private:
    uint8_t* m_block = nullptr;
    size_t m_blockLength = 0;
    int m_count = 0;
    int m_lineLength = 0;
    bool m_refused = false;
};

// The file path of the block in an ini folder.
std::string SameDataFilePath(const std::string& iniFolder);

// Makes the block (bytesPerLine x kSameDataLines bytes, zero) and fills it from
// the file; lines the file does not have stay zero. Returns the lines taken.
int FillSameDataBlock(const std::string& path, int bytesPerLine, std::vector<uint8_t>& block);

}  // namespace qln::lowlevel::pipedriver
