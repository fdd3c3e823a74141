/*
 * Turns settings, scanner bytes and scan results into answers, texts and positions; the functions
 * share no state and work from their arguments and the files named in them. The red/blue choice is
 * a chain: a settings file is looked up, its switch is read, and the result is combined with the
 * mode and scanner kind. The MTF table is likewise built as a path and a text before both go to
 * the writer. In both chains an empty string stands for "nothing found" or "cannot be built", and
 * the next step takes it as off or as a refusal.
 */
#include "optotune/oscilloscope/Oscilloscope593Rules.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "platform/atomic_file.h"

namespace qln::optotune {

// ---- Red, Blue and sRGB ----
std::string EnableRedBlueFile(const std::string& programFolder, const std::string& familyCode)
{
    // The order is the priority: the first existing file wins, even if it lacks the key. The parts
    // are joined as they are, so programFolder must end in a separator.
    const std::string candidates[] = {
        programFolder + "Fidello.ini",
        programFolder + familyCode + "/Fidello.ini",
        programFolder + familyCode + "/Plexen.ini",
    };
    for (const std::string& c : candidates) {
        // With the error code overload a failed lookup counts as "no such file" instead of
        // throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(c, ec))
            return c;
    }
    return {};
}

bool ReadEnableRedBlue(const std::string& file)
{
    if (file.empty())
        return false;
    CIni ini;
    ini.Load(file);
    const std::string value = ini.GetString("CameraAdjustment", "EnableRedBlue", "0").substr(0, 259);
    return value == "1";
}

bool RedBlueHidden(bool factoryMode, bool softwareScanner, bool enableRedBlue)
{
    return !factoryMode && softwareScanner && !enableRedBlue;
}

// ---- Paper keys ----
bool PaperKeysShown(int cameraCount, int modelLetter, int32_t page200Byte21)
{
    // Otherwise the two lowest bits of the byte must both be clear: 4 shows the keys, 5 and 6 do
    // not. The no-value marker is ruled out first, so its own bits are not judged.
    if (cameraCount == 5 && modelLetter == 'p')
        return true;
    return page200Byte21 != kNoPage200Value && (page200Byte21 & 3) == 0;
}

// ---- MTF title ----
std::string MtfTitle(const int32_t* cameraMin, int cameras)
{
    std::string title = kMtfTitleHead;
    for (int i = 0; i < cameras; ++i) {
        char part[32];
        std::snprintf(part, sizeof part, "    %c %3d", static_cast<char>('A' + i), static_cast<int>(cameraMin[i]));
        title += part;
    }
    return title;
}

bool MtfTitleFitsClipboard(const std::string& title) { return title.size() < kClipboardTitleLimit; }

// ---- MTF camera ranges ----
std::vector<MtfCameraRange> MtfCameraRanges(const uint8_t* block, std::size_t size, int resolution,
                                            const std::vector<int>& offsets)
{
    // Bytes past the end of the block, or of a null block, read as 0, which selects the defaults
    // below.
    auto byteAt = [&](std::size_t i) -> int { return block != nullptr && i < size ? block[i] : 0; };
    std::vector<MtfCameraRange> ranges;
    ranges.reserve(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        MtfCameraRange r;
        // High byte first: bytes 1 and 44 give 1 * 256 + 44 = 300.
        r.first = byteAt(4 * i) * 256 + byteAt(4 * i + 1);
        r.last = byteAt(4 * i + 2) * 256 + byteAt(4 * i + 3);
        if (r.first == 0)
            r.first = resolution == 600 ? 288 : 580;
        if (r.last == 0)
            r.last = resolution == 600 ? 4688 : 9377;
        // Added after the defaults, since a zero must be recognised before it is shifted. At 600
        // with an all-zero entry and offset 100 the range is 388 to 4788.
        r.first += offsets[i];
        r.last += offsets[i];
        ranges.push_back(r);
    }
    return ranges;
}

// ---- Start/stop and patch markers ----
std::vector<int> StartStopMarkerPositions(const std::vector<CameraMarkerInput>& cameras, bool secondWhitePatch)
{
    std::vector<int> at;
    for (const CameraMarkerInput& c : cameras) {
        at.push_back(c.offset + c.start);
        at.push_back(c.offset + c.stop);
        at.push_back(c.offset + c.whiteStart);
        at.push_back(c.offset + c.whiteStop);
        // A blackStop of 0 or less means no black patch, so a camera adds four, six or eight
        // positions.
        if (c.blackStop > 0) {
            at.push_back(c.offset + c.blackStart);
            at.push_back(c.offset + c.blackStop);
        }
        if (secondWhitePatch) {
            at.push_back(c.offset + c.white2Start);
            at.push_back(c.offset + c.white2Stop);
        }
    }
    return at;
}

// ---- Saving ----
std::string Proposed593SaveName(bool mtfWithTest, bool corrected, const std::string& folder)
{
    // Light profile of all cameras (kind 1, camera 255).
    std::string name = mtfWithTest ? std::string("MTF.con") : ProposedSaveName(false, 1, corrected);
    MakeUniqueFileName(folder, name);
    return name;
}

bool TextWriteOn(const std::string& value) { return value == "true" || value == "TRUE" || value == "True"; }

std::string MtfTextTablePath(const std::string& chosen)
{
    if (chosen.size() < 3)
        return {};
    // Swaps the last three characters and keeps the dot, "a.con" becoming "a.xls"; this relies on
    // a three-letter extension.
    return chosen.substr(0, chosen.size() - 3) + "xls";
}

std::string MtfTextTable(const MtfTextTableInputs& in)
{
    if (in.red == nullptr || in.green == nullptr || in.blue == nullptr)
        return {};
    std::string text;
    char line[96];
    std::snprintf(line, sizeof line, "White\t%d\nBlack\t%d\nLimit\t%d\n\nIndex\tRed\tGreen\tBlue\n", in.white,
                  in.black, in.limit);
    text += line;
    for (int i = 0; i < in.length; ++i) {
        std::snprintf(line, sizeof line, "%6d\t%6d\t%6d\t%6d\n", i, in.red[i], in.green[i], in.blue[i]);
        text += line;
    }
    return text;
}

bool WriteMtfTextTable(const std::string& path, const std::string& text)
{
    if (path.empty())
        return false;
    plat::AtomicFile file(path);
    // The chain stops at the first failure, so Commit() is not reached after a failed write.
    return file.IsOpen() && file.Write(text) && file.Commit();
}

// ---- Printing ----
std::vector<std::string> Print593Lines(const OscPrintInputs& in, int dpiModeCount, int resolution)
{
    std::vector<std::string> lines = PrintHeaderLines(in);
    if (dpiModeCount >= 2) {
        // After the colour line: name, (ID,) date, time, colour.
        const std::size_t at = in.scannerId.empty() ? 4 : 5;
        // The position is capped at the list's size, because inserting past the end is undefined.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(std::min(at, lines.size())),
                     PadTo15("DPI") + std::to_string(resolution));
        if (lines.size() > 20)
            lines.resize(20);
    }
    return lines;
}

int DpiModeButtonId(int mode)
{
    // The ids have a gap at 1003, so they cannot be computed from the mode.
    switch (mode) {
    case 0: return 1002;
    case 1: return 1004;
    case 2: return 1005;
    default: return 0;
    }
}

}  // namespace qln::optotune
