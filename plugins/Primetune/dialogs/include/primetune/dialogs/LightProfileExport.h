// The light profile export's records, its folder and its two CSV files. The
// files end their lines with CR LF (the text mode of the system the files are
// read on).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "primetune/dialogs/AnalogGainOffset.h"

namespace primetune {

struct LightProfileExportRecord {
    std::vector<uint8_t> bytes;
    int32_t length = 0;
    int32_t dpi = -1;
    int32_t profile = 0;
    int32_t colour = 0;
};

struct GainOffsetExportRecord {
    int32_t dpi = 0;
    int16_t tables[4][kGainOffsetValues] = {};
};

// The export folder "<service>/LightProfiles/<serial>"; empty, with the
// reason in *why, when the serial number would name a folder elsewhere (a
// "/", a "\" or ".."). Nothing is created.
std::string ExportFolderPath(const std::string& serviceFolder, const std::string& serial, std::string* why);
// Creates the folder with its parents; true when it exists afterwards. No
// file-system error escapes.
bool CreateExportFolder(const std::string& folder);

// "<folder>/DigitalGainOffsetProfiles_dpi<d>_profile<k>_color<c>.png".
std::string ScreenshotPath(const std::string& folder, int dpi, int kind, int colour);

// The two CSV files' contents.
std::string ProfilesCsv(const std::vector<LightProfileExportRecord>& records);
std::string GainOffsetCsv(const std::vector<GainOffsetExportRecord>& records, int cameras);

// Written to an open file; nothing for a null file.
void WriteProfilesCsv(std::FILE* file, const std::vector<LightProfileExportRecord>& records);
void WriteGainOffsetCsv(std::FILE* file, const std::vector<GainOffsetExportRecord>& records, int cameras);

// The closing question of the export.
std::string ExportDoneText(const std::string& folder);

}  // namespace primetune
