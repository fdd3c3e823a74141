/*
 * Writes uncompressed BMP images row by row into a temporary file that ends up under the output
 * path. BeginImage checks the format, opens the file and writes header and palette; the caller
 * then fills the buffer from GetLineBuffer and calls PutLine once per row. EndImage fills in the
 * header fields known only at the end and renames the file, while aborting removes it. The open
 * file, the row count and the line buffer are shared by these steps, so they must run in this
 * order.
 */
#include "data/bmp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pipral {
namespace {

// Keeps the low 16 bits, low byte first as BMP requires, whatever the byte order of the host.
void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first: 54 becomes the bytes 54, 0, 0, 0.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The test for n == 0 lets callers pass a null pointer with nothing to write, as BeginImage does
// for 24-bit images, which have no palette.
bool WriteAll(std::FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

bool SeekTo(std::FILE* f, uint32_t pos) { return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0; }

}  // namespace

// An image that was begun but never ended leaves no temporary file behind.
CBMPWriter::~CBMPWriter() { Close(false); }

void CBMPWriter::Close(bool keep)
{
    if (m_File != nullptr) {
        std::fflush(m_File);
        // The data has to reach the disk before EndImage renames the file; otherwise a power loss
        // could leave the final name on incomplete content.
        if (keep) fsync(fileno(m_File));
        std::fclose(m_File);
        m_File = nullptr;
        if (!keep) ::unlink(m_TempPath.c_str());
    }
    // After this GetLineBuffer gives null, and pointers obtained from it earlier are dangling.
    m_LineBuffer.clear();
    m_LineBuffer.shrink_to_fit();
}

::QlnResult CBMPWriter::BeginImage(int kind, int width, int height, int dpi, const uint8_t* palette, int paletteEntries)
{
    // Starting a new image discards one that is still open, including its temporary file. This
    // happens even if the new parameters are then rejected.
    Close(false);
    std::vector<uint8_t> builtPalette;
    const uint8_t* pal = nullptr;
    int entries = 0;
    int bits = 0;
    switch (kind) {
    case 0:
        if (paletteEntries != 0) return static_cast<::QlnResult>(kBmpInvalidFormat);
        // Palette entries are blue, green, red and a zero byte, so bit 0 is black and bit 1 is
        // white.
        builtPalette = {0, 0, 0, 0, 255, 255, 255, 0};
        bits = 1;
        break;
    case 1:
        if (paletteEntries != 0) return static_cast<::QlnResult>(kBmpInvalidFormat);
        for (int i = 0; i < 256; ++i)
            builtPalette.insert(builtPalette.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
        bits = 8;
        break;
    case 2:
        if (paletteEntries != 0) return static_cast<::QlnResult>(kBmpInvalidFormat);
        bits = 24;
        break;
    case 3:
        // Only this kind takes a palette from the caller, four bytes per entry. The other kinds
        // reject a non-zero entry count.
        if (palette == nullptr || paletteEntries < 0 || paletteEntries > 256)
            return static_cast<::QlnResult>(kBmpInvalidFormat);
        pal = palette;
        entries = paletteEntries;
        bits = 8;
        break;
    default: return static_cast<::QlnResult>(kBmpInvalidFormat);
    }
    if (!builtPalette.empty()) {
        pal = builtPalette.data();
        entries = static_cast<int>(builtPalette.size() / 4);
    }
    if (width <= 0 || height < 0 || m_OutputPath.empty()) return static_cast<::QlnResult>(kBmpInvalidFormat);
    // Rounds up to whole bytes in 64 bits, so that width times bits cannot overflow: 10 pixels at
    // 1 bit give (10 + 7) / 8 = 2 bytes.
    const uint64_t lineLength = (uint64_t{static_cast<uint32_t>(width)} * bits + 7) / 8;
    // The limit leaves room for the + 3 in the stride calculation, which would otherwise wrap
    // around in 32 bits.
    if (lineLength > 0xFFFFFFF0u) return static_cast<::QlnResult>(kBmpFormatLimit);

    m_Kind = kind;
    m_Width = width;
    m_Height = height;
    m_LineLength = static_cast<uint32_t>(lineLength);
    m_LineBuffer.assign(m_LineLength, 0);

    // The file is made beside the target and renamed over it by EndImage.
    const size_t slash = m_OutputPath.find_last_of('/');
    // The temporary file must share a file system with the target, because rename cannot cross
    // one. For "/a.bmp" the folder is empty and the pattern becomes "/.bmp-XXXXXX"; a name without
    // a slash uses the current directory.
    const std::string folder = slash == std::string::npos ? std::string(".") : m_OutputPath.substr(0, slash);
    std::string pattern = folder + "/.bmp-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        m_LineBuffer.clear();
        return static_cast<::QlnResult>(kBmpCantOpen);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);  // the permissions a newly created file gets
    m_File = ::fdopen(fd, "w+b");
    if (m_File == nullptr) {
        ::close(fd);
        ::unlink(pattern.c_str());
        m_LineBuffer.clear();
        return static_cast<::QlnResult>(kBmpCantOpen);
    }
    m_TempPath = pattern;

    m_PixelDataOffset = 54 + 4 * static_cast<uint32_t>(entries);
    // Converts dots per inch to pixels per metre with rounding: 300 dpi gives 3000127 / 254 =
    // 11811.
    const uint32_t ppm = static_cast<uint32_t>((dpi * 10000 + 127) / 254);
    // The file size at offset 2 stays zero until EndImage knows it.
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 10, m_PixelDataOffset);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(width));
    Put32(header + 22, static_cast<uint32_t>(height));
    Put16(header + 26, 1);
    Put16(header + 28, static_cast<uint32_t>(bits));
    Put32(header + 38, ppm);
    Put32(header + 42, ppm);
    Put32(header + 46, static_cast<uint32_t>(entries));
    if (!WriteAll(m_File, header, sizeof header)) return static_cast<::QlnResult>(kBmpCantWrite);
    if (!WriteAll(m_File, pal, 4 * static_cast<size_t>(entries))) return static_cast<::QlnResult>(kBmpCantWrite);

    // BMP rows are padded to a multiple of four bytes: a line of 9 bytes takes 12.
    m_Stride = (m_LineLength + 3) & ~3u;
    m_RowsWritten = 0;
    // Largest number of rows for which file positions still fit the 32-bit fields of the format.
    m_MaxRows = (4294967295u - m_PixelDataOffset) / m_Stride;
    if (static_cast<uint32_t>(height) > m_MaxRows) return static_cast<::QlnResult>(kBmpFormatLimit);
    return 0;
}

uint8_t* CBMPWriter::GetLineBuffer() { return m_LineBuffer.empty() ? nullptr : m_LineBuffer.data(); }

::QlnResult CBMPWriter::PutLine()
{
    if (m_File == nullptr) return static_cast<::QlnResult>(kBmpInvalidFormat);
    // With a known height the rows arrive top first but are stored bottom first, so each row is
    // placed by seeking. For height 5 the first row goes to slot 4 and the last to slot 0. With
    // height 0 or top-down storage the rows are simply appended.
    if (m_Height != 0 && m_TopDown == 0) {
        if (m_RowsWritten >= m_Height) return static_cast<::QlnResult>(kBmpInvalidFormat);
        const uint32_t pos = m_PixelDataOffset + static_cast<uint32_t>(m_Height - m_RowsWritten - 1) * m_Stride;
        if (!SeekTo(m_File, pos)) return static_cast<::QlnResult>(kBmpCantSeek);
    } else if (static_cast<uint32_t>(m_RowsWritten) >= m_MaxRows) {
        // One more row would put file positions past 4 GiB.
        return static_cast<::QlnResult>(kBmpFormatLimit);
    }
    // Swaps red and blue in place, since BMP stores blue first. The buffer is altered by this, so
    // the caller has to fill it anew for each row.
    if (m_Kind == 2)
        for (uint32_t i = 0; i + 2 < m_LineLength; i += 3) std::swap(m_LineBuffer[i], m_LineBuffer[i + 2]);
    static const uint8_t zeros[4] = {};
    if (!WriteAll(m_File, m_LineBuffer.data(), m_LineLength) || !WriteAll(m_File, zeros, m_Stride - m_LineLength))
        return static_cast<::QlnResult>(kBmpCantWrite);
    ++m_RowsWritten;
    return static_cast<uint32_t>(m_RowsWritten) > m_MaxRows ? static_cast<::QlnResult>(kBmpFormatLimit) : 0;
}

::QlnResult CBMPWriter::EndImage(bool abort)
{
    if (!abort) return EndImage();
    if (m_File == nullptr) {
        m_LineBuffer.clear();
        return static_cast<::QlnResult>(kBmpInvalidFormat);
    }
    Close(false);
    return 0;
}

::QlnResult CBMPWriter::EndImage()
{
    if (m_File == nullptr) {
        m_LineBuffer.clear();
        return static_cast<::QlnResult>(kBmpInvalidFormat);
    }
    ::QlnResult result = 0;
    auto finish = [&](::QlnResult r) {
        Close(true);
        if (::rename(m_TempPath.c_str(), m_OutputPath.c_str()) != 0) {
            ::unlink(m_TempPath.c_str());
            // An error found earlier takes precedence over a failed rename.
            if (r == 0) r = static_cast<::QlnResult>(kBmpCantWrite);
        }
        return r;
    };
    uint8_t field[4];
    if (fseeko(m_File, 0, SEEK_END) != 0) return finish(static_cast<::QlnResult>(kBmpCantSeek));
    const uint32_t size = static_cast<uint32_t>(ftello(m_File));
    if (!SeekTo(m_File, 2)) return finish(static_cast<::QlnResult>(kBmpCantSeek));
    Put32(field, size);
    if (!WriteAll(m_File, field, 4)) return finish(static_cast<::QlnResult>(kBmpCantWrite));

    int32_t heightField = m_Height;
    if (m_TopDown != 0) {
        // A negative height is how BMP marks the top row as coming first. The value is the number
        // of rows actually written.
        heightField = -m_RowsWritten;
    } else if (m_Height == 0) {
        std::vector<uint8_t> other(m_LineLength);
        // The height was unknown, so the rows lie top first and are mirrored in place. With 5
        // rows, 0 swaps with 4 and 1 with 3, while row 2 stays. Padding is zero in every row and
        // need not be moved.
        for (int32_t i = 0; i < m_RowsWritten / 2; ++i) {
            const uint32_t a = m_PixelDataOffset + static_cast<uint32_t>(i) * m_Stride;
            const uint32_t b = m_PixelDataOffset + static_cast<uint32_t>(m_RowsWritten - 1 - i) * m_Stride;
            std::fflush(m_File);
            if (!SeekTo(m_File, a)) return finish(static_cast<::QlnResult>(kBmpCantSeek));
            if (std::fread(m_LineBuffer.data(), 1, m_LineLength, m_File) != m_LineLength)
                return finish(static_cast<::QlnResult>(kBmpCantRead));
            if (!SeekTo(m_File, b)) return finish(static_cast<::QlnResult>(kBmpCantSeek));
            if (std::fread(other.data(), 1, m_LineLength, m_File) != m_LineLength)
                return finish(static_cast<::QlnResult>(kBmpCantRead));
            std::fflush(m_File);
            // On a stream opened for update, C requires a repositioning between reading and
            // writing.
            if (!SeekTo(m_File, a)) return finish(static_cast<::QlnResult>(kBmpCantSeek));
            if (!WriteAll(m_File, other.data(), m_LineLength)) return finish(static_cast<::QlnResult>(kBmpCantWrite));
            if (!SeekTo(m_File, b)) return finish(static_cast<::QlnResult>(kBmpCantSeek));
            if (!WriteAll(m_File, m_LineBuffer.data(), m_LineLength)) return finish(static_cast<::QlnResult>(kBmpCantWrite));
        }
        heightField = m_RowsWritten;
    } else if (m_RowsWritten != m_Height) {
        // Fewer rows came than BeginImage was told; the header keeps the announced height.
        result = static_cast<::QlnResult>(kBmpInvalidFormat);
    } else {
        heightField = m_RowsWritten;
    }
    if (result == 0) {
        if (!SeekTo(m_File, 22)) return finish(static_cast<::QlnResult>(kBmpCantSeek));
        Put32(field, static_cast<uint32_t>(heightField));
        if (!WriteAll(m_File, field, 4)) return finish(static_cast<::QlnResult>(kBmpCantWrite));
    }
    return finish(result);
}

}  // namespace pipral

// Returns the size unchanged, zero and negative values included. The C linkage keeps the exported
// name unmangled.
extern "C" int32_t AllocateLargerBufferSize(int32_t size) { return size; }
