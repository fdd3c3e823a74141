/*
 * Reads the first lines of a TIFF file into a fixed block of kSameDataLines lines.
 * FillSameDataBlock zeroes the block and drives the reader, which hands each line to the receiver;
 * the receiver checks the image size and counts the lines stored.
 */
#include "lowlevel/pipedriver/tiff_scan_data.h"

#include <algorithm>

#include "imagefiles/TIFReader.h"

namespace qln::lowlevel::pipedriver {

using imagefiles::kInvalidTiffArguments;
using imagefiles::kOk;

// The block stays the caller's. A null block gets length 0, so BeginImage then refuses any width.
void CTifReaderReceiver::SetBuffer(uint8_t* block, size_t blockLength) {
    m_block = block;
    m_blockLength = block ? blockLength : 0;
}

QlnResult CTifReaderReceiver::BeginImage(int kind, int width, int, int, const uint8_t*, int) {
    m_count = 0;
    m_refused = false;
    // Computed in 64 bits so that width * 3 cannot overflow. With 3000 bytes per block line, an
    // RGB image 1000 wide needs 3000 and fits, while 1001 needs 3003 and is refused.
    const int64_t length = kind == kPixelRgb24 ? int64_t{width} * 3 : int64_t{width};
    m_lineLength = static_cast<int>(std::clamp<int64_t>(length, 0, 0x7FFFFFFF));
    // The reader decodes PixelKindBytesPerLine bytes into each line; those
    // must stay inside the line, and the lines inside the block.
    const uint64_t decoded = PixelKindBytesPerLine(kind, width);
    const uint64_t pitch = m_blockLength / kSameDataLines;
    if (width <= 0 || decoded > static_cast<uint64_t>(length) || static_cast<uint64_t>(length) > pitch) {
        m_refused = true;
        return kInvalidTiffArguments;
    }
    return kOk;
}

uint8_t* CTifReaderReceiver::GetLineBuffer() {
    if (m_refused || !m_block || m_count >= kSameDataLines)
        return nullptr;
    // Lines are packed at the image's own length, so a narrower image fills the front of the block
    // without gaps.
    return m_block + static_cast<size_t>(m_count) * static_cast<size_t>(m_lineLength);
}

QlnResult CTifReaderReceiver::PutLine() {
    if (m_count >= kSameDataLines)
        return 1;
    ++m_count;
    return kOk;
}

QlnResult CTifReaderReceiver::EndImage(bool) { return kOk; }

std::string SameDataFilePath(const std::string& iniFolder) {
    // An empty folder gives an empty path, which FillSameDataBlock treats as no file.
    if (iniFolder.empty())
        return {};
    return iniFolder.back() == '/' ? iniFolder + kSameDataFileName : iniFolder + "/" + kSameDataFileName;
}

int FillSameDataBlock(const std::string& path, int bytesPerLine, std::vector<uint8_t>& block) {
    // A negative line length counts as 0, giving an empty block and a result of 0.
    block.assign(static_cast<size_t>(std::max(bytesPerLine, 0)) * kSameDataLines, 0);
    if (path.empty() || block.empty())
        return 0;
    CTIFReader reader;
    reader.SetFileName(path);
    CTifReaderReceiver receiver;
    receiver.SetBuffer(block.data(), block.size());
    reader.m_receiver = &receiver;
    int32_t lines = 0;
    // A file that cannot be opened, or has fewer lines, leaves the rest zero.
    (void)reader.Open(&lines, nullptr);
    for (int i = 0; i < kSameDataLines; ++i)
        (void)reader.ReadLine();
    (void)reader.Close(false);
    return receiver.Count();
}

}  // namespace qln::lowlevel::pipedriver
