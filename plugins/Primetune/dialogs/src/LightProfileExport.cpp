/*
 * Prepares the folder, file names and CSV text for exporting light profiles and gain/offset
 * tables. ExportFolderPath checks the serial number and builds the path, and CreateExportFolder
 * then makes it. ProfilesCsv and GainOffsetCsv build a whole file in memory from records, and the
 * two Write functions put that text into a file the caller has opened. The caller keeps ownership
 * of the file and must close it; a null file is skipped.
 */
#include "primetune/dialogs/LightProfileExport.h"

#include <filesystem>
#include <system_error>

namespace primetune {

namespace {
constexpr char kEol[] = "\r\n";

// The buffer takes 31 characters, enough for the short formats used here with any int; a longer
// format would be cut off.
void Append(std::string& out, const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}
}  // namespace

// The serial becomes a folder name, so one with a slash, a backslash or ".." is refused: it could
// lead out of LightProfiles. The result is then empty and why, if given, receives the reason.
std::string ExportFolderPath(const std::string& serviceFolder, const std::string& serial, std::string* why)
{
    if (serial.find('/') != std::string::npos || serial.find('\\') != std::string::npos ||
        serial.find("..") != std::string::npos) {
        if (why)
            *why = "The serial number \"" + serial + "\" cannot name an export folder.";
        return {};
    }
    std::string base = serviceFolder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/LightProfiles/" + serial;
}

bool CreateExportFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Success is judged by whether the folder exists now, because create_directories also returns
    // false when it was already there.
    return std::filesystem::is_directory(folder, ec);
}

std::string ScreenshotPath(const std::string& folder, int dpi, int kind, int colour)
{
    return folder + "/DigitalGainOffsetProfiles_dpi" + std::to_string(dpi) + "_profile" + std::to_string(kind) +
           "_color" + std::to_string(colour) + ".png";
}

// Each record is one column. Four pairs of lines come first, a repeated word and then the values,
// followed by one line per byte index. Records of 2 and 3 bytes give three data lines, the last
// with an empty first cell.
std::string ProfilesCsv(const std::vector<LightProfileExportRecord>& records)
{
    std::string out;
    auto header = [&](const char* word, auto value) {
        for (size_t i = 0; i < records.size(); ++i)
            out += word;
        out += kEol;
        for (const LightProfileExportRecord& r : records)
            Append(out, "%d, ", value(r));
        out += kEol;
    };
    header("length, ", [](const LightProfileExportRecord& r) { return r.length; });
    header("dpi, ", [](const LightProfileExportRecord& r) { return r.dpi; });
    header("color, ", [](const LightProfileExportRecord& r) { return r.colour; });
    header("profile, ", [](const LightProfileExportRecord& r) { return r.profile; });
    int longest = 0;
    for (const LightProfileExportRecord& r : records)
        if (r.length > longest)
            longest = r.length;
    for (int i = 0; i < longest; ++i) {
        for (const LightProfileExportRecord& r : records) {
            // A length beyond the bytes the record holds shows as empty cells.
            if (i < r.length && static_cast<size_t>(i) < r.bytes.size())
                Append(out, "%d, ", r.bytes[static_cast<size_t>(i)]);
            else
                out += ", ";
        }
        out += kEol;
    }
    return out;
}

// Each table holds two values per colour for each camera, and the gray values follow after all
// cameras. With 4 cameras, Blue of camera 1 is at 6 * 1 + 2 * 2 = 10 and 11, and Gray of camera 0
// is at 24 and 25.
std::string GainOffsetCsv(const std::vector<GainOffsetExportRecord>& records, int cameras)
{
    // With 8 cameras the highest index read is 6 * 8 + 2 * 7 + 1 = 63.
    if (cameras > 8)
        cameras = 8;
    std::string out;
    char line[512];
    auto row = [&](const char* name, int camera, const int16_t* t1, const int16_t* t2, int k) {
        std::snprintf(line, sizeof line,
                      "m_Gain0_%s[%d], %d, m_Offset0_%s[%d], %d, m_Gain0_%s[%d], %d, m_Offset0_%s[%d], %d", name,
                      camera, t1[k], name, camera, t2[k], name, camera, t1[k + 1], name, camera, t2[k + 1]);
        out += line;
        out += kEol;
    };
    static const char* const names[3] = {"Red", "Green", "Blue"};
    for (const GainOffsetExportRecord& r : records) {
        Append(out, "dpi_mode, %d", r.dpi);
        out += kEol;
        const int16_t* t1 = r.tables[0];
        const int16_t* t2 = r.tables[1];
        for (int i = 0; i < cameras; ++i)
            for (int c = 0; c < 3; ++c)
                row(names[c], i, t1, t2, 6 * i + 2 * c);
        for (int j = 0; j < cameras; ++j)
            row("Gray", j, t1, t2, 6 * cameras + 2 * j);
    }
    return out;
}

void WriteProfilesCsv(std::FILE* file, const std::vector<LightProfileExportRecord>& records)
{
    if (!file)
        return;
    const std::string text = ProfilesCsv(records);
    std::fwrite(text.data(), 1, text.size(), file);
}

void WriteGainOffsetCsv(std::FILE* file, const std::vector<GainOffsetExportRecord>& records, int cameras)
{
    if (!file)
        return;
    const std::string text = GainOffsetCsv(records, cameras);
    std::fwrite(text.data(), 1, text.size(), file);
}

std::string ExportDoneText(const std::string& folder)
{
    return "The light profile screenshot files and .csv file can be found here:\n\n" + folder +
           "\n\nDo you want to open a windows explorer?\n";
}

}  // namespace primetune
