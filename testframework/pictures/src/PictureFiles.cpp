// The picture's file forms: the PictureInfo section and BMP files.
#include <algorithm>
#include <cstring>
#include <new>

#include "pictures/Picture.h"
#include "platform/atomic_file.h"
#include "platform/notify.h"
#include "platform/profile_ini.h"
#include "platform/regular_file.h"

namespace {

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The top byte is cast first because shifting it as an int could reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v)
{
    // Lowest byte first, the order Le32 reads back.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

constexpr const char* kSection = "PictureInfo";
constexpr uint32_t kValueSize = 101;  // values up to 100 characters

}  // namespace

// Restores the description of a picture, not its pixels: after Free() only the size, resolution,
// type and m_BiC fields are set. Missing numbers become -1.
void CPicture::ReadPictureInfo(const std::string& file)
{
    Free();
    for (int i = 0; i < 8; ++i) {
        // m_szText serves as scratch space for the key name, so its former content is lost. The
        // key built here is still in it when the else branch below reads the number.
        std::snprintf(m_szText, sizeof m_szText, "m_BiC[%d]", i);
        const std::string value = plat::ini::GetString(kSection, m_szText, "-1", file, kValueSize);
        // -1 is both the default and the sign of a missing key, so a stored -1 also leads to the
        // lookup by letter, m_iA for index 0 up to m_iH for index 7.
        if (value == "-1") {
            // Files of older versions name the cameras by letter.
            std::snprintf(m_szText, sizeof m_szText, "m_i%c", 'A' + i);
            m_BiC[i] = plat::ini::GetInt(kSection, m_szText, -1, file);
        } else {
            m_BiC[i] = plat::ini::GetInt(kSection, m_szText, -1, file);
        }
    }
    m_iWidth = plat::ini::GetInt(kSection, "m_iWidth", -1, file);
    m_iWidth3 = plat::ini::GetInt(kSection, "m_iWidth3", -1, file);
    m_iHeight = plat::ini::GetInt(kSection, "m_iHeight", -1, file);
    m_iResolution = plat::ini::GetInt(kSection, "m_iResolution", -1, file);
    const std::string type = plat::ini::GetString(kSection, "m_PicData", "PIC_RGB", file, kValueSize);
    if (type.size() >= 5) {
        // The character after "PIC_" is enough to tell the names apart, and the length test above
        // makes index 4 valid. An unknown letter leaves m_PicData as it was after Free().
        switch (type[4]) {
        case 'B': m_PicData = PIC_BW; break;
        case 'G': m_PicData = PIC_GRAY; break;
        case 'R': m_PicData = PIC_RGB; break;
        case 'U': m_PicData = PIC_UNDEFINED; break;
        default: break;
        }
    }
}

// Writes the same keys ReadPictureInfo looks up first. The stream stays open and belongs to the
// caller; a null one is ignored.
void CPicture::WritePictureInfo(FILE* file) const
{
    if (!file)
        return;
    std::fprintf(file, "[PictureInfo]\n");
    for (int i = 0; i < 8; ++i)
        std::fprintf(file, "m_BiC[%d]=%d\n", i, m_BiC[i]);
    std::fprintf(file, "m_iWidth=%d\nm_iWidth3=%d\nm_iHeight=%d\nm_iResolution=%d\n", m_iWidth, m_iWidth3, m_iHeight,
                 m_iResolution);
    switch (m_PicData) {
    case PIC_BW: std::fprintf(file, "m_PicData=PIC_BW\n"); break;
    case PIC_GRAY: std::fprintf(file, "m_PicData=PIC_GRAY\n"); break;
    case PIC_RGB: std::fprintf(file, "m_PicData=PIC_RGB\n"); break;
    case PIC_UNDEFINED: std::fprintf(file, "m_PicData=PIC_UNDEFINED\n"); break;
    default: break;  // 48-bit pictures have no name in this section
    }
    std::fprintf(file, "[PictureInfo End]\n");
}

// Loads an uncompressed BMP of 8 or 24 bits and always ends with an RGB picture, top line first. A
// file that cannot be opened leaves the current picture as it is; any later failure returns false
// with the old picture already freed.
bool CPicture::ReadBitmapFile(const std::string& path)
{
    FILE* file = plat::OpenRegularFileStream(path);
    if (!file) {
        plat::Notify(plat::NotifyKind::Information, "", "Couldn't open file:\n" + path);
        return false;
    }
    // Closes the stream on every return path from here on.
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    Free();
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const int64_t fileSize = std::ftell(file);
    uint8_t h[54];
    if (fileSize < 54 || std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, 54, file) != 54)
        return false;
    const int64_t offBits = Le32(h + 10);
    // Width and height are signed in the header; the cast keeps a negative height, which marks
    // rows stored from top to bottom.
    const int64_t width = static_cast<int32_t>(Le32(h + 18));
    const int64_t rawHeight = static_cast<int32_t>(Le32(h + 22));
    const int bitCount = Le16(h + 28);
    const uint32_t compression = Le32(h + 30);
    const int32_t xPels = static_cast<int32_t>(Le32(h + 38));
    const uint32_t clrUsed = Le32(h + 46);
    const uint32_t clrImportant = Le32(h + 50);
    // Every size is checked before anything is allocated: a lying header must
    // neither make a huge buffer nor let rows be read past the file.
    if (width <= 0 || rawHeight == 0 || rawHeight <= -1000000000 || (bitCount != 8 && bitCount != 24) ||
        compression != 0 || offBits < 54 || offBits > fileSize)
        return false;
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -rawHeight : rawHeight;
    // Dividing first keeps the product below from overflowing 64 bits. A width too large for even
    // one line gives a quotient of 0, which any height exceeds.
    if (height > kMaxPictureBytes / (3 * width))
        return false;
    const int64_t bytes = 3 * width * height;
    // These files are read as one byte per pixel, and that byte is used directly as the gray
    // level; the colour table is skipped through offBits.
    const bool eightBit = bitCount == 8 || clrUsed == 256 || clrImportant == 256;
    const int64_t rowBytes = eightBit ? width : 3 * width;
    // BMP rows are padded to a multiple of four bytes: a width of 5 takes 8 bytes at one byte per
    // pixel and 16 at three.
    const int64_t stride = (rowBytes + 3) / 4 * 4;
    if (bytes > kMaxPictureBytes || stride * height > fileSize - offBits)
        return false;
    // The buffer stays local until every row has been read, so a short file cannot leave a
    // half-filled picture in the object.
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (!buffer)
        return false;
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    bool ok = std::fseek(file, static_cast<long>(offBits), SEEK_SET) == 0;
    for (int64_t r = 0; ok && r < height; ++r) {
        ok = std::fread(row.data(), 1, row.size(), file) == row.size();
        // Bottom-up files store the last line first, so row 0 goes to line height - 1.
        uint8_t* out = buffer + (topDown ? r : height - 1 - r) * 3 * width;
        for (int64_t x = 0; ok && x < width; ++x) {
            if (eightBit) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[static_cast<size_t>(x)];
            } else {
                // BMP stores blue, green, red; the picture holds red first.
                out[3 * x] = row[static_cast<size_t>(3 * x + 2)];
                out[3 * x + 1] = row[static_cast<size_t>(3 * x + 1)];
                out[3 * x + 2] = row[static_cast<size_t>(3 * x)];
            }
        }
    }
    if (!ok) {
        delete[] buffer;
        return false;
    }
    // Ownership passes to the object here, and the fields below must describe this same buffer.
    m_Buffer = buffer;
    m_PicData = PIC_RGB;
    m_iWidth = static_cast<int32_t>(width);
    m_iWidth3 = static_cast<int32_t>(3 * width);
    m_BiC[0] = m_iWidth3;
    m_iHeight = static_cast<int32_t>(height);
    // Converts pixels per metre to dots per inch, rounded: 11811 gives 299.9994 and so 300, where
    // truncation alone would give 299.
    m_iResolution = static_cast<int32_t>(xPels / 100.0 * 2.54 + 0.5);
    m_iLength = m_iReceived = static_cast<int32_t>(bytes);
    return true;
}

// Writes a 24-bit BMP and returns 1 on success, 0 on failure.
int CPicture::WriteBitmapFile(const std::string& path) const
{
    // Gray pictures are written as RGB with three equal channels rather than
    // reading three bytes per gray pixel past the buffer.
    if ((m_PicData != PIC_RGB && m_PicData != PIC_GRAY) || !HoldsPicture())
        return 0;
    const int p = GetBytesPerPixel();
    const int64_t w3 = 3LL * m_iWidth;
    // Bytes needed to reach a multiple of four: a width of 5 has 15 bytes per row and gets 1 more.
    const int64_t pad = w3 % 4 == 0 ? 0 : 4 - w3 % 4;
    const int64_t size = m_iHeight * (w3 + pad) + 54;
    // The header holds the file size in 32 bits, so a larger picture is refused before the file is
    // opened.
    if (size > 0xFFFFFFFFLL)
        return 0;
    // Fields not set below stay zero, which means no compression and no colour table.
    // ReadBitmapFile relies on the zero colour counts to read three bytes per pixel.
    uint8_t h[54] = {};
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<uint32_t>(size));
    Put32(h + 10, 54);
    Put32(h + 14, 40);
    Put32(h + 18, static_cast<uint32_t>(m_iWidth));
    Put32(h + 22, static_cast<uint32_t>(m_iHeight));
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 34, static_cast<uint32_t>(w3 * m_iHeight));
    // The reverse of the conversion in ReadBitmapFile: 300 dots per inch become 11811 pixels per
    // metre.
    const uint32_t pels = static_cast<uint32_t>(static_cast<int32_t>(m_iResolution * 100 / 2.54));
    Put32(h + 38, pels);
    Put32(h + 42, pels);
    plat::AtomicFile out(path);
    if (!out.IsOpen() || !out.Write(h, sizeof h))
        return 0;
    // The row is reused for every line; the loop writes only its first w3 bytes, so the padding
    // stays zero.
    std::vector<uint8_t> row(static_cast<size_t>(w3 + pad), 0);
    // The height is written as a positive number, which means bottom-up, so the last line goes
    // first.
    for (int64_t y = m_iHeight - 1; y >= 0; --y) {
        const uint8_t* in = m_Buffer + y * m_iWidth * p;
        for (int64_t x = 0; x < m_iWidth; ++x) {
            const uint8_t* px = in + x * p;
            // Swaps red and blue for RGB; a gray pixel has one byte, so index 0 serves all three
            // channels.
            row[static_cast<size_t>(3 * x)] = px[p == 3 ? 2 : 0];
            row[static_cast<size_t>(3 * x + 1)] = px[p == 3 ? 1 : 0];
            row[static_cast<size_t>(3 * x + 2)] = px[0];
        }
        if (!out.Write(row.data(), row.size()))
            return 0;
    }
    // Success is reported only after Commit; the failure returns above leave without calling it.
    return out.Commit() ? 1 : 0;
}
