// What the Viewer reads of a stored result before it knows its kind: the
// legacy 48-byte binary header of the older files, the classification of a
// file by its first bytes (section tag, else binary header), and the
// command-line and pending-name rules of the program's start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qln::viewer {

// The header of files written by older programs (little-endian, offsets from
// the file start). Bytes 0-10 and 12-15 are written but never tested.
struct LegacyBinaryHeader {
    static constexpr size_t kSize = 48;
    static constexpr uint8_t kLightProfileWithTrailer = 16;
    static constexpr uint8_t kStitchGrey = 18;
    static constexpr uint8_t kNoiseTest = 19;
    static constexpr int32_t kProfileCountMarker = 100;
    static constexpr int32_t kCameraCheckMarker = 13900;

    uint8_t kind = 0;          // byte 11
    int32_t countMarker = 0;   // offset 16: 100 when offset 28 counts profile values
    int32_t fileMarker = 0;    // offset 20: 13900 for a camera adjustment check file
    int32_t resolution = 0;    // offset 24: physical resolution times 100
    int32_t widthOrCount = 0;  // offset 28: picture width, or number of profile values
    int32_t height = 0;        // offset 32: picture height in rows
};

// The header from the first bytes of a file; nothing when fewer than 48
// bytes are there (a short file has no header to go by).
std::optional<LegacyBinaryHeader> ReadLegacyHeader(std::span<const uint8_t> bytes);

// The kinds the dispatch tells apart, in the order it tests them.
enum class ResultFileKind {
    None,
    LightProfile,                // "[Light Profile]"
    G3LightProfile,              // "[G3 Light Profile]"
    Oscilloscope,                // "[Oscilloscope]" or "[MTF]"
    StitchTest,                  // "[Stitch Test]"
    NoiseTest,                   // "[Noise Test]"
    Rawtap,                      // "[Rawtap]"
    AdjustCenterCcd,             // "[Adjust Center CCD]" or "[Scan-Line Positioning]"
    VerticalCameraVerification,  // "[Vertical Camera Verification]" or "[Mirror Carriage Adjustment]"
    StarTest,                    // "[StarTest]"
    TonalResolution,             // "[Tonal Resolution]"
    LegacyLightProfile,          // binary header, kind 16
    LegacyStitch,                // binary header, kind 18
    LegacyNoise,                 // binary header, kind 19
    LegacyCameraCheck,           // binary header, 13900 at offset 20
};
inline constexpr int kResultFileKindCount = 15;

// "LightProfile", "Rawtap", ...: the kind's name in log lines.
const char* ResultFileKindName(ResultFileKind kind);

// How many bytes of a file the dispatch reads.
inline constexpr size_t kClassifyBytes = 100;

// The kind of a file from its first bytes (at most the first 100 are looked
// at): their text up to the first zero byte searched for the section tags,
// else the legacy binary header; None when neither tells.
ResultFileKind ClassifyResultFile(std::span<const uint8_t> firstBytes);

// Whether the dispatch shrinks the main window while the viewer of this kind
// runs (all but the noise test view), and whether it processes the pending
// window messages once more after the restore.
bool ShrinksMainWindow(ResultFileKind kind);
bool PumpsAfterRestore(ResultFileKind kind, int brandIndex);

// Reads at most `count` bytes from the start of the regular file at `path`
// into `out`. False with `error` set (errno) when the file cannot be opened
// for reading: missing, a folder, a FIFO or another special file.
bool ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& out, int& error);

// The file name in a Windows-style command line: unchanged when its second
// or third character is a colon; from the second character with every double
// quote made a blank when its second and third are backslashes; otherwise
// from the character before the first colon (the first character without a
// colon), every double quote a blank, at most 259 characters.
std::string FileNameFromCommandLine(std::string_view commandLine);

// The program's arguments (without the program itself) as the command line
// the rule above reads: joined by blanks.
std::string CommandLineFromArguments(const std::vector<std::string>& arguments);

// The file name of the program's arguments: an absolute path (after any
// leading double quotes) as it is, a relative one (no colon, no leading
// backslash) made absolute from the current folder, anything else by the
// command-line rule.
std::string FileNameFromArguments(const std::vector<std::string>& arguments);

// The pending name SetFileToLoad keeps: at most the first 256 characters of
// the text, every double quote left out.
inline constexpr size_t kPendingNameMax = 256;
std::string PendingFileName(std::string_view text);

// The folder of a path: up to and including its last separator; empty when
// it has none.
std::string FolderOfPath(const std::string& path);

// The Viewer's private settings file ("Viewer.ini" in the user's data
// folder); other viewers keep their section "Viewer" there.
std::string ViewerIniPath();

}  // namespace qln::viewer
