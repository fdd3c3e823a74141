/*
 * Reads uncompressed 24-bit bitmaps into red-green-blue rows and stops failed loads from being
 * repeated or reported again and again. A path goes through a whole-file read into the decoder,
 * which checks headers and sizes before it copies a pixel. The load gate keeps the file's stamp
 * from its last failure, while a process-wide set behind a mutex holds the paths already reported.
 */
#include "lensguide/BitmapFile.h"

#include "operator/OperatorPrompt.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace qln::lensguide {

namespace {
// Little-endian, without a range check: at + 3 must lie inside b.
uint32_t U32(std::span<const uint8_t> b, std::size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(std::span<const uint8_t> b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

constexpr std::size_t kFileHeader = 14;

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in blocks: a character iterator costs several calls a byte in
    // the unoptimised test build, and the page pictures are megabytes.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<uint8_t> bytes;
    std::size_t size = 0;
    while (in) {
        bytes.resize(size + kBlock);
        in.read(reinterpret_cast<char*>(bytes.data() + size), static_cast<std::streamsize>(kBlock));
        size += static_cast<std::size_t>(in.gcount());
    }
    // The last, short block sets the end-of-file and fail bits, so only bad() tells a real read
    // error. An empty file passes and yields no bytes.
    if (in.bad())
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::mutex g_reportLock;
std::set<std::string>& Reported()
{
    static std::set<std::string> paths;
    return paths;
}
}  // namespace

std::optional<CBmpPixels> DecodeBmp24(std::span<const uint8_t> file)
{
    // With at least 54 bytes, every fixed header offset read below exists and the subtraction of
    // kFileHeader cannot wrap.
    if (file.size() < kFileHeader + 40 || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const uint32_t offset = U32(file, 10);
    const uint32_t infoSize = U32(file, 14);
    if (infoSize < 40 || infoSize > file.size() - kFileHeader)
        return std::nullopt;
    const int32_t width = static_cast<int32_t>(U32(file, 18));
    const int32_t height = static_cast<int32_t>(U32(file, 22));
    if (U16(file, 26) != 1 || U16(file, 28) != 24 || U32(file, 30) != 0)
        return std::nullopt;
    // A negative height, which marks a top-down bitmap, is refused, so the rows are bottom first
    // from here on.
    if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide)
        return std::nullopt;
    if (offset < kFileHeader + 40 || offset >= file.size())
        return std::nullopt;
    // Width 5 has 15 pixel bytes and a stride of 16; two such rows need 16 + 15 = 31 bytes.
    const std::size_t stride = static_cast<std::size_t>(width * 3 + 3) / 4 * 4;
    // The last row need not carry its padding; every pixel must be there.
    const std::size_t needed = stride * static_cast<std::size_t>(height - 1) + static_cast<std::size_t>(width) * 3;
    if (file.size() - offset < needed)
        return std::nullopt;
    CBmpPixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    uint8_t* out = pixels.rgb.data();
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = file.data() + offset + stride * static_cast<std::size_t>(row);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            // The file holds blue, green, red; the result holds red, green, blue, still with the
            // bottom row first.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return pixels;
}

std::optional<CBmpPixels> ReadBmp24(const std::string& path)
{
    const auto bytes = ReadWhole(path);
    if (!bytes)
        return std::nullopt;
    return DecodeBmp24(*bytes);
}

bool ReadBitmapSize(int& width, int& height, const char* path)
{
    if (!path)
        return false;
    const auto pixels = ReadBmp24(path);
    if (!pixels)
        return false;
    width = pixels->width;
    // The height handed back is 22 more than the picture's, 122 for 100 rows. On failure both
    // outputs stay unchanged.
    height = pixels->height + 22;
    return true;
}

CFileStamp StampOf(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return {};
    CFileStamp stamp;
    stamp.exists = true;
    stamp.modified = std::filesystem::last_write_time(path, error).time_since_epoch().count();
    stamp.size = static_cast<int64_t>(std::filesystem::file_size(path, error));
    return stamp;
}

bool CPictureLoadGate::ShouldTry(const std::string& path) const
{
    // After a failure the file is tried again only once its stamp differs from the one kept then.
    return !m_failed || !(*m_failed == StampOf(path));
}

void CPictureLoadGate::Loaded(const std::string& path, bool ok, const char* message)
{
    if (ok) {
        m_failed.reset();
        return;
    }
    m_failed = StampOf(path);
    bool first = false;
    {
        // The lock ends with this block, so the mutex is not held while ShowOk runs.
        std::lock_guard lock(g_reportLock);
        first = Reported().insert(path).second;
    }
    if (first)
        qln::op::ShowOk("Lensguide", std::string(message) + path);
}

void ResetPictureReports()
{
    std::lock_guard lock(g_reportLock);
    Reported().clear();
}

}  // namespace qln::lensguide
