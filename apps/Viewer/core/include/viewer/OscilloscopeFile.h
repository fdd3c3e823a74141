// A stored oscilloscope recording as the software oscilloscope viewer reads
// it: a "[Oscilloscope]" file (one or more light-profile lines of a scan, the
// lines one after another) or a "[MTF]" file (one line followed by five extra
// curves, three 32-bit values and the camera-transition values), and the
// "Oscil_*.con" files of an unpacked raw dump the viewer browses.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qln::viewer {

inline constexpr char kOscTooShortText[] = "The recording is too short or has no camera pixels: ";
// Files above this size are not read: the largest recording of a wide
// scanner at full resolution is a few MiB a line.
inline constexpr size_t kMaxOscilloscopeFileBytes = 256u * 1024u * 1024u;

struct OscilloscopeRecording {
    bool mtf = false;
    // Header values (the defaults are those a missing key leaves).
    bool colorScanner = false;
    int color = 0;  // as "Color=" gives it: 0-2, 4 Gray, 254 Red:Green:Blue, 3, ...
    int cameraUsed = 0;
    int cameraCount = 0;
    int scannerFamily = 5;
    double widthFactor = 8.5;  // scan width in SU
    bool corrected = false;
    int generation = 0;
    int firmwareRevision = 0;
    std::string date;
    std::string time;
    std::string scannerId;
    std::string scannerName;
    std::array<int, 3> magnification{1, 1, 5};  // overview, left, right view
    std::array<int, 3> centerLines{-1, -1, -1};
    bool halfZoomJumps = false;  // "PELTAN Tx 36" scanners
    bool cameraEPixFound = false;
    // The picture: type 1 gray or 2 colour, the camera byte counts as the
    // header gives them (never negative), the pixels of a line per camera.
    int pictureType = 2;
    std::array<int, 8> cameraBytes{};
    std::array<int, 8> cameraPixels{};
    int pixelsAllCameras = 0;  // one line
    int width = 0;             // pixels held per colour array (all lines)
    int dataLength = 0;
    int lineCount = 1;
    int shownColor = 1;  // 0 red, 1 green, 2 blue, 4 gray
    // The line arrays (width + 10 bytes; only green for gray and single-colour files).
    std::vector<uint8_t> red, green, blue;
    // MTF only.
    std::array<std::vector<uint8_t>, 5> mtfCurves;
    std::array<int32_t, 3> mtfValues{};  // read past; kept, used nowhere
    std::vector<double> transitionValues;
    std::vector<uint8_t> transitionFlags;

    // The first index of each camera's segment end (running sums A, A+B, ...).
    std::array<int, 7> SegmentBorders() const;
    // The array of a shown colour (0 red, 1 and 4 green, 2 blue); null when not held.
    const std::vector<uint8_t>* ArrayOf(int colour) const;
    // The start of line `line` in the colour's array (one stride: the pixels
    // of all cameras); null when the array does not hold that line.
    const uint8_t* LineOf(int colour, int line) const;
};

struct OscilloscopeLoad {
    enum class Outcome {
        Shown,       // a recording is held
        Unreadable,  // cannot be opened: nothing is read
        Refused,     // too short or no camera pixels (error says why)
        NotRecording,
        Rawtap,
        NoiseTest,
        LightProfile,
    };
    Outcome outcome = Outcome::Unreadable;
    std::string error;
    // The "Missing Information:\n..." texts, one box each, in the order of the keys.
    std::vector<std::string> missing;
    OscilloscopeRecording recording;
};

// The reading of a whole file's bytes (path only names it in the texts).
OscilloscopeLoad ReadOscilloscopeBytes(std::span<const uint8_t> file, const std::string& path);
// Reads the file (a regular file of at most kMaxOscilloscopeFileBytes).
OscilloscopeLoad ReadOscilloscopeFile(const std::string& path);

struct OscilloscopeFileEntry {
    std::string path;
    bool adjusted = true;
    bool colour = true;
    int resolution = 0;  // dpi
    // "300dpi Color Adjusted"
    std::string Describe() const;
};

// The entry of a file name: adjusted unless its lower-cased title contains
// "unadjust", colour unless it contains "gray", the resolution the number
// after the title's last "_".
OscilloscopeFileEntry OscilloscopeEntryOf(const std::string& path);
// The regular files "Oscil_*.con" of a folder (a path ending in a separator
// or not), in name order.
std::vector<OscilloscopeFileEntry> ListOscilloscopeFolder(const std::string& folder);

}  // namespace qln::viewer
