// The one reader of 24-bit bitmap files of the wizard: the page items, the
// buttons, the sprites, the dialog's sizing and the page background read
// through it. Every header field is checked before a byte is used, so a
// short, compressed or 8-bit file is refused like a missing one.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qln::lensguide {

// The largest width or height taken from a file.
constexpr int kMaxBitmapSide = 8192;

// A picture as the wizard's classes hold it: 3 bytes per pixel in the order
// red, green, blue, rows in file order (the first row is the picture's
// bottom row), without the file's row padding.
struct CBmpPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* Pixel(int column, int storedRow) const
    {
        return rgb.data() + (static_cast<std::size_t>(storedRow) * width + column) * 3;
    }
};

// A bitmap file's bytes checked and converted; nothing for a file that is
// not an uncompressed 24-bit, 1-plane bitmap with a 40-byte or longer
// information header, sides of 1 to kMaxBitmapSide, a pixel offset inside
// the file and every padded row present.
std::optional<CBmpPixels> DecodeBmp24(std::span<const uint8_t> file);
// The same from a file; nothing when it cannot be read or is refused.
std::optional<CBmpPixels> ReadBmp24(const std::string& path);

// The dialog's sizing: width, and height + 22. False when the file cannot be
// read or the reader refuses it.
bool ReadBitmapSize(int& width, int& height, const char* path);

// What a file looked like when it last failed to load, so an item that
// failed tries again only once the file changed.
struct CFileStamp {
    bool exists = false;
    int64_t modified = 0;
    int64_t size = 0;
    bool operator==(const CFileStamp&) const = default;
};
CFileStamp StampOf(const std::string& path);

// The load of one item's picture: remembers a failure and the file's stamp
// then, and tells the first failure of a path in the whole process to the
// operator with the item's own message text (the text followed by the path).
// Later draws do not retry until the file's stamp changed.
class CPictureLoadGate {
public:
    // True when a load should be tried now.
    bool ShouldTry(const std::string& path) const;
    // Records the outcome of a load; shows the message on the first failure
    // of this path in the process.
    void Loaded(const std::string& path, bool ok, const char* message);

private:
    std::optional<CFileStamp> m_failed;
};

// Forgets which paths were reported (tests).
void ResetPictureReports();

}  // namespace qln::lensguide
