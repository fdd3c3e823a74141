// The scan-settings log: opened by Init when Pipral.ini asks for it, one per
// process, captions for the cameras of the first data set, a row per Start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/scanner_data_col.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/library/client_log.h"
#include "pipeline/pipral_facade.h"
#include "pipral_test_support.h"

using Facade = pipral::CPipral;
using pipral::testing::CapturedLog;
using pipral::testing::IniFile;

namespace {

// RFC 4180 records: cells split at commas outside quotes, "" for a quote.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
    // Reads one record per physical line. For example, the line "a ""b"", c",d gives two cells:
    // the doubled quotes become single ones, the comma inside the quotes is kept, and the comma
    // after the closing quote starts the cell d. An empty line gives one empty cell.
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells(1);
        bool quoted = false;
        for (size_t i = 0; i < line.size(); ++i) {
            const char ch = line[i];
            // Must be tested before the single quote below, which would take a doubled quote as a
            // close and a reopen and lose the character.
            if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (ch == '"') {
                quoted = !quoted;
            } else if (ch == ',' && !quoted) {
                cells.emplace_back();
            } else {
                cells.back() += ch;
            }
        }
        // A quote still open at the end of the line means a cell that spans lines, which this
        // reader does not join.
        EXPECT_FALSE(quoted) << line;
        for (std::string& c : cells) {
            // Trims padding spaces, also those that stood inside quotes. With two spaces before
            // "mode" and one after, first is 2 and the last non-space is 5, so 5 - 2 + 1 = 4
            // characters remain. A cell of spaces only becomes empty, since substr would throw for
            // npos.
            const size_t first = c.find_first_not_of(' ');
            c = first == std::string::npos ? std::string() : c.substr(first, c.find_last_not_of(' ') - first + 1);
        }
        rows.push_back(cells);
    }
    return rows;
}

// The log lies beside Pipral.ini and its name holds the process id, so this path is right only in
// the process that writes the log.
std::string SettingsPath() {
    return (std::filesystem::path(GetPipralIniPath()).parent_path() / pipral::ScanSettingsFileName()).string();
}

// One data set with three cameras, which gives the columns ppc0 to ppc2. The pipelines receive a
// pointer to data, so the tests declare this object first and it is destroyed after them.
struct ThreeCameras {
    pipral::CScannerDataCol data;
    ThreeCameras() {
        pipral::CScannerData* set = data.AddScannerData(nullptr, nullptr);
        set->SetNrModes(1);
        set->AddMode(0, 600, 1);
        set->SetNrCam(3);
        set->ApplyModeByIndex(0);
    }
};

// The order matters: entry i is expected in column 28 + i, so the 30 names run from CD in column
// 28 to SCA2 in column 57.
const std::vector<std::string> kStageColumns = {
    "CD",  "OE",   "BCO", "LGO", "MEXP", "CD2", "LGO2", "PGO",  "DNS", "DNS2", "LD", "IPOE", "DWNS", "LIN", "SSTC",
    "CFC", "SCA1", "TIFF", "CSC", "C2G", "LS",  "LGM1", "LGM2", "LCM", "GAM",  "LA1", "LA2", "OVLP", "ST",  "SCA2"};

TEST(ScanSettingsLog, FileNameCarriesProgramAndProcess) {
    const std::string name = pipral::ScanSettingsFileName();
    EXPECT_EQ(name.rfind("ScanSettings_", 0), 0u);
    EXPECT_NE(name.find("_pid" + std::to_string(::getpid()) + ".csv"), std::string::npos) << name;
    EXPECT_LE(name.size(), 199u);
}

TEST(ScanSettingsLog, OpensInACsvReaderWithItsCaptions) {
    IniFile ini("[LOGGING]\nLOG_LEVEL=2\nLOG_SCANSETTINGS=1\n");
    CapturedLog log(2);
    // The tests of this process share one file name, so a file left behind would upset the row
    // counts.
    std::filesystem::remove(SettingsPath());
    {
        ThreeCameras cams;
        Facade pipe(nullptr, 1, 1, &cams.data, nullptr, eRegular, 0, nullptr, false);
        // Called directly, without Init or Start, so the file holds captions and the text line but
        // no scan row.
        pipe.OpenLogSettings();
        ASSERT_TRUE(pipral::ScanSettingsLogIsOpen());
        pipe.LogText("first scan");
    }
    // The end of the scope destroyed the pipeline, which closed the log; the file can now be read
    // in full.
    EXPECT_FALSE(pipral::ScanSettingsLogIsOpen());
    const auto rows = ReadCsv(SettingsPath());
    // Two caption rows, names and descriptions, then the row from LogText.
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string>& names = rows[0];
    const std::vector<std::string>& descriptions = rows[1];
    // An empty first column for the row's command, 16 scan values, 3 grey
    // matching flags, 4 black and 4 white points, the stages, ppl, bpl and
    // one column per camera.
    ASSERT_EQ(names.size(), 1u + 16 + 3 + 8 + kStageColumns.size() + 2 + 3);
    EXPECT_EQ(descriptions.size(), names.size());
    EXPECT_EQ(names[0], "");
    EXPECT_EQ(names[1], "mode");
    EXPECT_EQ(names[16], "pixel type");
    EXPECT_EQ(names[20], "BP");
    EXPECT_EQ(names[24], "WP");
    // The stages start after 1 + 16 + 3 + 8 = 28 columns.
    for (size_t i = 0; i < kStageColumns.size(); ++i) EXPECT_EQ(names[28 + i], kStageColumns[i]) << i;
    EXPECT_EQ(names[58], "ppl");
    EXPECT_EQ(names[59], "bpl");
    EXPECT_EQ(names[60], "ppc0");
    EXPECT_EQ(names[62], "ppc2");
    EXPECT_EQ(names[14], "colorspace");
    EXPECT_EQ(descriptions[14], "NTSC/sRGB");
    EXPECT_EQ(descriptions[28], "Camera Delay (CIS)");
    EXPECT_EQ(descriptions[57], "Scaling2");
    // A text row has a single cell and is not filled up to the width of the captions.
    EXPECT_EQ(rows[2], std::vector<std::string>{"--- first scan ---"});

    const std::string text = log.Text();
    for (const char* line : {"OpenLogSettings\n", "LOG_SCANSETTINGS activated in ini file\n",
                             "OpenLogSettings succeeded\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_NE(text.find("OpenLogSettings: " + pipral::ScanSettingsFileName() + "\n"), std::string::npos);
    std::filesystem::remove(SettingsPath());
}

TEST(ScanSettingsLog, OnePerProcessOpenedOnceClosedByAnyPipeline) {
    IniFile ini("[LOGGING]\nLOG_SCANSETTINGS=1\n");
    CapturedLog log(2);
    std::filesystem::remove(SettingsPath());
    ThreeCameras cams;
    auto first = std::make_unique<Facade>(nullptr, 1, 1, &cams.data, nullptr, eRegular, 0, nullptr, false);
    Facade second(nullptr, 2, 2, &cams.data, nullptr, eRegular, 0, nullptr, false);
    first->OpenLogSettings();
    second.OpenLogSettings();
    // Read while the log is still open, so the captions must already have reached the file. The
    // second call adds neither captions nor another success message.
    EXPECT_EQ(ReadCsv(SettingsPath()).size(), 2u);  // the captions once
    EXPECT_EQ(log.Count("OpenLogSettings succeeded"), 1u);
    // Destroying one pipeline closes the shared log although the second still exists.
    first.reset();
    EXPECT_FALSE(pipral::ScanSettingsLogIsOpen());
    std::filesystem::remove(SettingsPath());
}

TEST(ScanSettingsLog, NotWrittenWithoutTheIniSwitch) {
    // The value 2 does not switch the log on; the other tests use 1.
    IniFile ini("[LOGGING]\nLOG_SCANSETTINGS=2\n");
    CapturedLog log(2);
    ThreeCameras cams;
    Facade pipe(nullptr, 1, 1, &cams.data, nullptr, eRegular, 0, nullptr, false);
    pipe.OpenLogSettings();
    EXPECT_FALSE(pipral::ScanSettingsLogIsOpen());
    EXPECT_EQ(log.Count("LOG_SCANSETTINGS not activated in ini file\n"), 1u);
    // Relies on the other tests removing their file, since this one does not clear the path first.
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST(ScanSettingsLog, AFileThatCanNotBeMadeIsReportedAsFailed) {
    IniFile ini("[LOGGING]\nLOG_SCANSETTINGS=1\n");
    CapturedLog log(2);
    // A folder in the way of the file.
    std::filesystem::create_directories(SettingsPath());
    // Calls the opening function itself, without a pipeline. The folder at the path makes opening
    // a file for writing fail, and the log must then count as closed.
    EXPECT_FALSE(pipral::OpenScanSettingsLog(1));
    EXPECT_FALSE(pipral::ScanSettingsLogIsOpen());
    EXPECT_EQ(log.Count("OpenLogSettings failed\n"), 1u);
    EXPECT_EQ(log.Count("OpenLogSettings succeeded"), 0u);
    // Removes the folder, which works because it is empty; left in place, it would block the log
    // of later tests.
    std::filesystem::remove(SettingsPath());
}

}  // namespace

namespace {
TEST(ScanSettingsLog, InitOpensItAndStartWritesARow) {
    IniFile ini("[LOGGING]\nLOG_SCANSETTINGS=1\n");
    CapturedLog log(3);
    std::filesystem::remove(SettingsPath());
    {
        ThreeCameras cams;
        Facade pipe(nullptr, 1, 1, &cams.data, nullptr, eRegular, 0, nullptr, false);
        // Init opens the log by itself here, as the message checked next shows; the test never
        // calls OpenLogSettings.
        ASSERT_EQ(pipe.Init(false, false, eCalcSSE2, false, 0), 0) << log.Text();
        EXPECT_EQ(log.Count("Calling OpenLogSettings\n"), 1u);
        ASSERT_TRUE(pipral::ScanSettingsLogIsOpen());
        EXPECT_EQ(pipe.Start(0xFC, false), 0);
    }
    const auto rows = ReadCsv(SettingsPath());
    ASSERT_EQ(rows.size(), 3u);
    // Start fills the unnamed first column with its command, and its first argument, 0xFC, appears
    // in hexadecimal under "mode".
    EXPECT_EQ(rows[2][0], "scanScan");
    EXPECT_EQ(rows[2][1], "0xFC");
    std::filesystem::remove(SettingsPath());
}
}  // namespace
