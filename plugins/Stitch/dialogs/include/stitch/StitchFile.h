// The stitch file: the picture of one stitch area as the manual stitching
// dialog saves it and the viewer opens it again.
//
// Text-headed kind (written and read): a ".con" header built through
// CConHeader ("[Stitch Test]", "DataPointer=", "ScannerName=", "Scanner ID="
// only while the fixed path is in use, "Firmware Revision=", the host
// program's revision text, "Date=", "Time=", "StitchArea=AB|BC|CD|UNKNOWN",
// "Height=", "Width=", "Resolution="), then height x width bytes of 8-bit
// gray, row after row, at offset DataPointer.
//
// Binary kind (read only, older files): a 48-byte header (little-endian
// 32-bit resolution x 100 at offset 24, width at 28, height at 32; byte 11 the
// kind: 18 a gray picture, anything else run-length rows), then the picture
// bytes up to the end of the file. A run-length byte 0 ends a row; any other
// byte covers (byte & 0x7F) pixels, black when bit 7 is clear, else white.
//
// The file is outside input: every size it gives is checked against the file
// and the limits below before anything is allocated or copied.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace stitch {

// Largest header a text-headed file may give as its DataPointer.
inline constexpr int kMaxStitchHeaderBytes = 1 << 20;
// Largest picture (width x height bytes) a file may describe.
inline constexpr long long kMaxStitchPictureBytes = 16LL << 20;
// Bytes of the binary kind's header.
inline constexpr size_t kBinaryStitchHeaderBytes = 48;
// The binary kind's byte 11 of a gray picture.
inline constexpr uint8_t kBinaryGrayKind = 18;
// Gray of the part of a picture the file does not fill.
inline constexpr uint8_t kMissingPictureGray = 127;
// Revision text bytes a header takes from the host program's text file.
inline constexpr size_t kRevisionTextBytes = 99;

enum StitchArea { kAreaAB = 0, kAreaBC = 1, kAreaCD = 2 };

struct StitchPicture {
    int width = 0;       // bytes per row
    int height = 0;      // rows
    int resolution = 0;  // dots per inch
    std::vector<uint8_t> bytes;
    bool runLength = false;
    bool binary = false;
    // What the operator is shown about the file ("Missing Information:\n...",
    // "Error Picture Length\n..."); the file is loaded nevertheless.
    std::vector<std::string> messages;
};

// What a written header holds besides the picture's sizes.
struct StitchFileHeader {
    std::string scannerName;
    bool useFixedPath = false;
    std::string scannerId;  // the fixed-path settings' scanner folder name
    int firmwareBuild = 0;
    // The revision text; empty: the host program's text file is not there.
    std::string revisionText;
    std::tm at{};  // date and time of the file
    int area = -1;
};

// The host program's revision text file: the running program's path with
// the extension of its name replaced by ".txt" (".txt" appended to a name
// without one). Empty when the program's path is not known.
std::string RevisionTextFilePath(const std::string& programPath);
// Up to kRevisionTextBytes bytes of that file (a longer file is cut there);
// empty when it cannot be read.
std::string ReadRevisionText(const std::string& path);

// The whole header text with its DataPointer filled in.
std::string BuildStitchHeader(const StitchFileHeader& header, int width, int height, int resolution);
// Writes header and picture as one file, replaced atomically; false with a
// reason when the picture does not hold width x height bytes or the file
// cannot be written (the old file is then untouched).
bool WriteStitchFile(const std::string& path, const StitchFileHeader& header, const StitchPicture& picture,
                     std::string* error = nullptr);

enum class StitchReadStatus {
    Loaded,    // `picture` holds the file (its messages say what was wrong)
    NotOpened, // the file could not be opened or read
    Refused,   // not a stitch file, or its sizes do not fit the file or the limits
};

// Reads a file of either kind. `picture` comes in with the view's previous
// width, height and resolution (a text header without one of them keeps the
// previous value) and is replaced only when the file is loaded. `error`
// receives a reason for NotOpened and Refused.
StitchReadStatus ReadStitchFile(const std::string& path, StitchPicture& picture, std::string* error = nullptr);
// The same over the file's bytes.
StitchReadStatus ParseStitchFile(const uint8_t* data, size_t size, StitchPicture& picture,
                                 std::string* error = nullptr);

// Whether the first bytes of a file (the first 100 are looked at) say the
// text-headed kind.
bool IsTextHeadedStitchFile(const uint8_t* data, size_t size);

// The picture as width x height gray pixels: the bytes of a gray picture
// (missing ones kMissingPictureGray), or the run-length rows drawn on white,
// every run clipped at the end of its row and the drawing stopped after the
// last row. `progress` (may be empty) is told each finished row and may
// return false to stop; the rows not drawn stay white or gray.
std::vector<uint8_t> GenerateStitchPixels(const StitchPicture& picture,
                                          const std::function<bool(int row)>& progress = {});

}  // namespace stitch
