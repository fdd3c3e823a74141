// The 593 oscilloscope's decisions that need no window: the suite settings
// file that switches Red, Blue and sRGB on, the paper-key rule, the MTF
// title, the MTF camera ranges from the scanner's start/stop block, the
// proposed save name, the print lines and the MTF text table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "optotune/oscilloscope/OscilloscopeRules.h"

namespace qln::optotune {

// ---- Red, Blue and sRGB ----
// The first of <program folder>Fidello.ini, <program folder><family
// code>/Fidello.ini and the same folder's Plexen.ini that exists; empty when
// none does. The program folder ends with "/".
std::string EnableRedBlueFile(const std::string& programFolder, const std::string& familyCode);
// Section "CameraAdjustment", key "EnableRedBlue" (default "0", at most 259
// characters): true only for exactly "1". False for an empty file name.
bool ReadEnableRedBlue(const std::string& file);
// Red, Blue and sRGB are hidden outside factory mode on software scanners
// unless the suite settings switch them on.
bool RedBlueHidden(bool factoryMode, bool softwareScanner, bool enableRedBlue);

// ---- Paper keys ----
// Inquiry page 200 byte 21 of a scanner that does not give the page.
inline constexpr int32_t kNoPage200Value = -1;
// Five cameras with model letter 'p', or a page 200 value that is not -1
// with its two lowest bits clear.
bool PaperKeysShown(int cameraCount, int modelLetter, int32_t page200Byte21);

// ---- MTF title ----
inline constexpr char kMtfTitleHead[] = "Software Oscilloscope   MTF(%%):";
// Titles of this length and longer are not put on the clipboard.
inline constexpr std::size_t kClipboardTitleLimit = 510;
// The head, then "    %c %3d" for each camera's smallest channel MTF.
std::string MtfTitle(const int32_t* cameraMin, int cameras);
bool MtfTitleFitsClipboard(const std::string& title);

// ---- MTF camera ranges of types 7 and 8 ----
struct MtfCameraRange {
    int first = 0;
    int last = 0;
    bool operator==(const MtfCameraRange&) const = default;
};
// The first and last pixel of each camera from its four bytes of the
// start/stop block (two big-endian 16-bit values; the block may be shorter
// than 4 bytes a camera, the missing bytes read as 0). A 0 is replaced by
// 288 / 4688 at 600 dpi and by 580 / 9377 at any other resolution; both
// are then moved by offsets[i], the pixels of the cameras before camera i.
std::vector<MtfCameraRange> MtfCameraRanges(const uint8_t* block, std::size_t size, int resolution,
                                            const std::vector<int>& offsets);

// ---- Start/stop and patch markers ----
struct CameraMarkerInput {
    int offset = 0;  // pixels of the cameras before this one
    int start = 0;
    int stop = 0;
    int whiteStart = 0, whiteStop = 0;
    int blackStart = 0, blackStop = 0;
    int white2Start = 0, white2Stop = 0;
};
// The marker positions of "Show Start stop", camera by camera: start and
// stop, the white patch, the black patch when its stop is above 0, and the
// second white patch when the scanner has one; each moved by the offset.
std::vector<int> StartStopMarkerPositions(const std::vector<CameraMarkerInput>& cameras, bool secondWhitePatch);

// ---- Saving ----
// "MTF.con" with MTF on and an MTF test, else "LP_COR_ALL.CON" or
// "LP_UNCOR_ALL.CON"; made unique in the folder ("-1" before the extension
// when the name is taken).
std::string Proposed593SaveName(bool mtfWithTest, bool corrected, const std::string& folder);
// "true", "TRUE" or "True".
bool TextWriteOn(const std::string& value);
// The chosen path with its last three characters replaced by "xls"; empty
// for a path of fewer than three characters (no table is written then).
std::string MtfTextTablePath(const std::string& chosen);
struct MtfTextTableInputs {
    int white = 0;
    int black = 0;
    int limit = 0;
    const uint8_t* red = nullptr;
    const uint8_t* green = nullptr;
    const uint8_t* blue = nullptr;
    int length = 0;
};
// The tab-separated table; empty unless all three curves are set.
std::string MtfTextTable(const MtfTextTableInputs& in);
// Writes the table over the file as a whole; false when it cannot.
bool WriteMtfTextTable(const std::string& path, const std::string& text);

// ---- Printing ----
// The header of PrintHeaderLines, with "DPI" and the resolution after the
// colour line when the scanner has at least two DPI modes.
std::vector<std::string> Print593Lines(const OscPrintInputs& in, int dpiModeCount, int resolution);

// ---- DPI radio buttons ----
// 1002, 1004 and 1005 for modes 0, 1 and 2; 0 for modes without a button.
int DpiModeButtonId(int mode);

}  // namespace qln::optotune
