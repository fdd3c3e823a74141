// The stitching file as the stitching file viewer shows it: the stitch
// file's reader gives the header and bytes; the viewer adds its own boxes,
// the older binary kinds' rules and the picture it draws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CPicture;

namespace qln::viewer {

// The stitching picture the viewer holds after a load.
struct ViewerStitchFile {
    int width = 0;
    int height = 0;
    int resolution = 0;  // physical resolution
    bool runLength = false;
    // The picture bytes as the file holds them after its header.
    std::vector<uint8_t> data;
    // The boxes of the load, in their order.
    std::vector<std::string> messages;
};

enum class StitchLoadStatus {
    Loaded,
    NotOpened,  // the file could not be read (error says why)
    NoSize,     // kNoUsableSizeText: width or height 0, negative or too large
};

inline constexpr char kNoUsableSizeText[] = "The stitching picture has no usable size.";
inline constexpr char kMissingStitchHeight[] = "m_iMemoryDC_Height";
inline constexpr char kMissingStitchWidth[] = "m_iMemoryDC_Width";
inline constexpr char kMissingStitchResolution[] = "m_iPhysicalResolution";
// Width x height beyond this is refused.
inline constexpr long long kMaxViewerStitchPixels = 256LL << 20;

// The picture-length box of a text-headed file.
std::string StitchPictureLengthText(long long dataLength, int width, int height);

// Reads a stitching file of either kind over its bytes. `out` is replaced
// on Loaded; its messages are filled in every case.
StitchLoadStatus ParseViewerStitchFile(const uint8_t* bytes, size_t size, ViewerStitchFile& out);
StitchLoadStatus LoadViewerStitchFile(const std::string& path, ViewerStitchFile& out, std::string* error = nullptr);

// Draws run-length coded rows into a gray picture: a zero byte ends a row,
// any other byte b is a run of b AND 127 pixels, black below 128 (drawn),
// white from 128 (left as it is). Runs reaching past the row's width are
// clipped there; rows after the picture's last are not drawn; rows the data
// do not reach stay as they are. The picture must be PIC_GRAY.
void DecodeRunLengthRows(const uint8_t* data, size_t size, CPicture& picture);

// The off-screen picture of a load: white with a black outline, then the
// gray bytes (one a pixel, as far as the data reach) or the run-length rows.
// False when the picture cannot be had.
bool BuildStitchPicture(const ViewerStitchFile& file, CPicture& picture);

}  // namespace qln::viewer
