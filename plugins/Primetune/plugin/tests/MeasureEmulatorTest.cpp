// The measure calibration sheet dialog over the scanner library and the
// network scanner emulator's golden thread sheet: the measurement without
// calibration (SkipBasicCalib) reads the code's 30 triples and patch 21 from
// the scan, and the corrected black is the one computed from the sheet's
// truth: patch 21 measured where the sheet has it, its reference triple and
// the default references.
#include <gtest/gtest.h>

#include <QApplication>

#include <dlfcn.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/objdetect.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "EmulatorStation.h"
#include "ScannerTestFiles.h"
#include "SheetPictures.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/golden_thread_sheet.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "primetune/dialogs/DialogControls.h"
#include "environment/StandardFolders.h"
#include "primetune/plugin/LiveAlignAndStitchDialog.h"
#include "primetune/plugin/MeasureCalibrationSheetDialog.h"
#include "primetune/plugin/PrimetuneItems.h"
#include "scanner/CScanner.h"

namespace {

namespace fs = std::filesystem;
using namespace primetune;

constexpr char kSerial[] = "PTM00021";
constexpr char kHostName[] = "QLNEMU-PTMEASURE";
constexpr double kModuleInch = 1.0 / 60.0;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "primetune_plugin_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class MeasureEmulator : public ::testing::Test {
protected:
    void Start(const std::string& preset, bool pcAided = false)
    {
        App();
        CCancel::Reset();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, preset, kHostName, kSerial, [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::GoldenThread;
            s.optics.goldenThread = m_sheet;
            // A scanner whose basic calibration runs PC-aided (page 0xC1 byte 68).
            if (pcAided) s.inquiryBytes.push_back({0xC1, 68, {0x02}});
        }));
        SetLogFile(m_root.sub("measure.log"));
        m_promptScope = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
        ASSERT_EQ(m_s.OpenScanner(m_id, false), 0);
    }

    void TearDown() override
    {
        m_promptScope.reset();
        if (m_s.IsScannerOpened()) m_s.CloseScanner(false);
        SetLogFile("");
        m_station.Stop();
        CCancel::Reset();
    }

    // The code of the 30 triples with its symbol's top-left corner one inch
    // into the scan window of a scanner `widthInch` wide, patch 21 beside it.
    void MakeSheet(double widthInch, const qlnemu::optics::Lab& patch21)
    {
        cv::Mat code;
        cv::QRCodeEncoder::create()->encode(sheettest::QrText(sheettest::ThirtyTriples({2500, 50, -120})), code);
        auto sheet = std::make_shared<qlnemu::optics::GoldenThreadSheet>();
        sheet->moduleInch = kModuleInch;
        const double windowLeft = (widthInch - 12.0) / 2.0;
        const double symbolLeft = windowLeft + 1.0;
        const double symbolTop = 1.0;
        sheet->codeLeftInch = symbolLeft - 4 * kModuleInch;  // the encoder's quiet zone
        sheet->codeTopInch = symbolTop - 4 * kModuleInch;
        for (int r = 0; r < code.rows; ++r) {
            sheet->modules.emplace_back();
            for (int c = 0; c < code.cols; ++c) sheet->modules.back().push_back(code.at<uint8_t>(r, c) == 0 ? 1 : 0);
        }
        sheet->squares.push_back({symbolLeft + qlnemu::optics::kPatch21RightInch,
                                  symbolTop + qlnemu::optics::kPatch21DownInch, qlnemu::optics::kPatch21SideInch,
                                  patch21});
        m_sheet = sheet;
    }

    // PRIMETUNE_KEEP_SCANS names a folder that keeps the run's scans and log.
    void KeepScans()
    {
        const char* keep = std::getenv("PRIMETUNE_KEEP_SCANS");
        if (!keep) return;
        std::error_code ec;
        fs::copy(m_root.sub("out"), keep, fs::copy_options::recursive, ec);
        fs::copy_file(m_root.sub("measure.log"), std::string(keep) + "/measure.log", ec);
    }
    // The truth of a measurement with the references `white` and `black`:
    // patch 21 where the sheet has it (its inner part) in the saved scan
    // (`scanned`), corrected with the sheet's reference of the code; the
    // dialog's text holds it within 0.3.
    void ExpectMeasuredBlack(const std::string& text, std::array<float, 3> white, std::array<float, 3> black,
                             double scanned[3])
    {
        const cv::Mat scan = cv::imread(m_root.sub("out/00_GoldenThread.tif_RGB_300dpi.tif"));
        ASSERT_FALSE(scan.empty());
        const cv::Scalar bgr = cv::mean(scan(cv::Rect(300 + 618 + 12, 300 + 95 + 12, 40, 40)));
        for (int c = 0; c < 3; ++c) scanned[c] = bgr[2 - c];
        const float ref[3] = {25.0f, 0.5f, -1.2f};
        double w[3], b[3], p[3], corrected[3];
        MeasureCalibrationSheetDialog::LabToRgbPoint(white.data(), w);
        MeasureCalibrationSheetDialog::LabToRgbPoint(black.data(), b);
        MeasureCalibrationSheetDialog::LabToRgbPoint(ref, p);
        ASSERT_TRUE(CorrectedBlackRgb(w, b, scanned, p, corrected));
        float expected[3];
        MeasureCalibrationSheetDialog::RgbToLabPoint(corrected, expected);
        float lab[3] = {};
        ASSERT_TRUE(ParseLab(text, lab)) << text;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(lab[c], expected[c], 0.3) << c;
    }

    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
    plat::ManualClock& m_clock = m_station.clock;
    std::unique_ptr<qlnemu::CScannerEmulator>& m_emulator = m_station.emulator;
    std::shared_ptr<const qlnemu::optics::GoldenThreadSheet> m_sheet;
    int& m_id = m_station.id;
    CScanner m_s;
    qln::op::ScriptedPrompt m_prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> m_promptScope;
};

TEST_F(MeasureEmulator, TheMeasurementWithoutCalibrationMatchesTheSheetsTruth)
{
    MakeSheet(32.0, {25.0, 0.5, -1.2});  // the preset's 32-inch scanner
    Start("ccd");
    qln::worker::MeasureCalibrationSheetData settings;
    settings.OutputFolder = m_root.sub("out");
    settings.Basic.SkipBasicCalib = true;
    settings.SaveScans = true;  // the scan is kept: the test measures patch 21 in it
    CResults_MeasureCalibrationSheet result;
    std::vector<std::string> boxes;
    MeasureCalibrationSheetDialog dialog(&m_s, &settings, &result, nullptr);
    dialog.m_box = [&](const std::string& text) { boxes.push_back(text); };
    dialog.OnInitDialog();
    dialog.OnScanGoldenThreadTarget();
    for (int i = 0; i < 12000 && dialog.m_bBusy; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KeepScans();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(result.m_iResult, 0);
    // Against the references the dialog starts with.
    double scanned[3];
    ASSERT_NO_FATAL_FAILURE(ExpectMeasuredBlack(result.m_strText, {94.2f, 0.1f, 0.2f}, {27.7f, 0.6f, 1.0f}, scanned));
    EXPECT_EQ(ControlText(dialog, 2), "OK");
    dialog.OnCancelButton();
    EXPECT_EQ(result.m_iResult, 0);
}

}  // namespace

namespace {

// "Do Test" of the live align-and-stitch dialog on the four-camera preset:
// stitching off, the stitch-area scan at 300 dpi, three TIFF files (AB, BC,
// CD) in the suite's data folder, the area of cameras B and C shown and
// analysed.
TEST_F(MeasureEmulator, LiveAlignAndStitchWritesThreeAreasAndShowsBC)
{
    MakeSheet(32.0, {25.0, 0.5, -1.2});
    Start("ccd");
    ASSERT_EQ(m_s.GetCameraCount(), 4);
    ASSERT_EQ(m_s.CIS_SelectModeForDPI(300), 0);
    const std::string folder = qln::environment::GetProgramDataFolder().string();
    CLiveStitchAnalysis test;
    test.m_pScanner = &m_s;
    C593_LiveAlignAndStitch_Dialog dialog(nullptr);
    dialog.OnInitDialog();
    dialog.m_wait.SetIntervalMs(5);
    dialog.m_pTest = &test;
    dialog.OnDoTest();
    for (const char* pair : {"AB", "BC", "CD"})
        EXPECT_TRUE(fs::exists(folder + "/_LiveAlignAndStitch_" + pair + ".tif")) << pair;
    EXPECT_FALSE(fs::exists(folder + "/_LiveAlignAndStitch_DE.tif"));
    EXPECT_EQ(dialog.m_PictureView->m_pPicture, test.m_pStitchAreaScan->GetPicture(1));
    EXPECT_GT(dialog.m_Graph->m_pSeries[0].m_iCount, 0);
    EXPECT_EQ(test.m_pOffsetX, nullptr);
    EXPECT_TRUE(Control(dialog, 1041)->isEnabled());
}

}  // namespace

namespace {

// "16. View Light Profiles" on the CIS presets: type 7 takes the normal
// dialog, type 8 the 593 dialog.
class BasicCalibrationItemOnPreset : public MeasureEmulator,
                                     public ::testing::WithParamInterface<std::tuple<const char*, int, bool>> {};

TEST_P(BasicCalibrationItemOnPreset, ChoosesTheDialogOfTheScanner)
{
    const auto [preset, type, direct] = GetParam();
    MakeSheet(24.0, {25.0, 0.5, -1.2});
    Start(preset, true);
    EXPECT_EQ(m_s.GetScannerType(), type);
    int shown = 0;
    CalibrationDialogKind kind = CalibrationDialogKind::Normal;
    SetCalibrationDialogRunner([&](CalibrationDialogKind k, void*) {
        ++shown;
        kind = k;
    });
    BasicCalibrationTest item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    SetCalibrationDialogRunner(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(kind == CalibrationDialogKind::Direct, direct);
}

INSTANTIATE_TEST_SUITE_P(Cis, BasicCalibrationItemOnPreset,
                         ::testing::Values(std::make_tuple("cis-current", 7, false),
                                           std::make_tuple("cis-level", 8, true)));

}  // namespace

namespace {

// Every file below a folder with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec)) files[it->path().string()] = {it->file_size(ec), it->last_write_time(ec)};
    return files;
}

// The files made, changed or removed since `before`.
std::vector<std::string> Changed(const std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>& before,
                                 const std::string& folder)
{
    const auto after = Snapshot(folder);
    std::vector<std::string> changed;
    for (const auto& [path, state] : after) {
        const auto was = before.find(path);
        if (was == before.end() || was->second != state) changed.push_back(path);
    }
    for (const auto& [path, state] : before)
        if (after.count(path) == 0) changed.push_back(path + " (removed)");
    return changed;
}

bool Below(const std::string& path, const std::string& folder)
{
    const std::string f = fs::weakly_canonical(folder).string() + "/";
    return fs::weakly_canonical(path).string().rfind(f, 0) == 0;
}

// The files changed since `before` under the test root lie in the run's
// output and data folders or are its log. Besides those only the library's
// named objects change: its mapped storage is written back by the kernel
// whenever it likes.
void ExpectOnlyTheRunsFilesChanged(const std::map<std::string, std::pair<uintmax_t, fs::file_time_type>>& before,
                                   const qlntest::LibraryTestRoot& root, const std::string& outputFolder)
{
    const std::string data = qln::environment::GetProgramDataFolder().string();
    for (const std::string& path : Changed(before, root.root()))
        EXPECT_TRUE(Below(path, outputFolder) || Below(path, data) || path == root.sub("measure.log") ||
                    Below(path, plat::RuntimeFolder() + "/kobj"))
            << path;
}

// Waits until `done` holds, dispatching the dialog's queued calls.
template <class Done>
void WaitFor(Done done, int seconds = 120)
{
    for (int i = 0; i < seconds * 100 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Which of the dialog's controls 1041, 1105, 1106, 1107 and Cancel are
// enabled, as "1041 1105 1106 1107 2" with the disabled ones left out.
std::string Enabled(const QWidget& dialog)
{
    std::string out;
    for (int id : {1041, 1105, 1106, 1107, 2})
        if (Control(dialog, id)->isEnabled()) out += (out.empty() ? "" : " ") + std::to_string(id);
    return out;
}

// "Calibrate Scanner..." on cis-level with typed white and black references:
// the calibration runs on the calibration sheet, then the golden thread scan
// of the calibrated scanner; the corrected black is the truth's, computed
// from patch 21 where the sheet has it and the typed references; nothing is
// written outside the run's output folder, the suite's data folder and the
// log.
TEST_F(MeasureEmulator, CalibrateFirstOnCisLevelThenMeasureMatchesTheTruth)
{
    MakeSheet(32.0, {25.0, 0.5, -1.2});  // four cameras of 8 inches
    Start("cis-level", true);
    ASSERT_EQ(m_s.GetScannerType(), 8);
    m_emulator->SetSheet(0, qlnemu::optics::SheetKind::Calibration);
    qln::worker::MeasureCalibrationSheetData settings;
    settings.OutputFolder = m_root.sub("out");
    settings.Basic.SkipBasicCalib = false;
    settings.SaveScans = true;
    CResults_MeasureCalibrationSheet result;
    std::vector<std::string> boxes;
    const auto before = Snapshot(m_root.root());
    MeasureCalibrationSheetDialog dialog(&m_s, &settings, &result, nullptr);
    dialog.m_box = [&](const std::string& text) { boxes.push_back(text); };
    dialog.OnInitDialog();
    EXPECT_EQ(Enabled(dialog), "1041 1105 1106 2");  // ready to calibrate
    SetControlText(dialog, 1105, "94.5 0.25 2.5");
    SetControlText(dialog, 1106, "17.0 0.5 1.0");
    dialog.OnCalibrateScanner();
    EXPECT_EQ(Enabled(dialog), "2");  // calibrating
    WaitFor([&] { return Control(dialog, 1107)->isEnabled() || Control(dialog, 1041)->isEnabled(); }, 300);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(result.m_iResult, 0);
    EXPECT_EQ(Enabled(dialog), "1107 2");  // ready to measure

    m_emulator->SetSheet(0, qlnemu::optics::SheetKind::GoldenThread);
    dialog.OnScanGoldenThreadTarget();
    EXPECT_EQ(Enabled(dialog), "2");  // measuring
    WaitFor([&] { return !dialog.m_bBusy; });
    KeepScans();
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(result.m_iResult, 0);
    EXPECT_EQ(Enabled(dialog), "1107 2");  // measured
    EXPECT_EQ(ControlText(dialog, 2), "OK");

    double scanned[3];
    ASSERT_NO_FATAL_FAILURE(ExpectMeasuredBlack(result.m_strText, {94.5f, 0.25f, 2.5f}, {17.0f, 0.5f, 1.0f}, scanned));
    // The calibrated scanner sees the sheet's patch 21 near its colour.
    const qlnemu::optics::Rgb truth = qlnemu::optics::LabToRgb({25.0, 0.5, -1.2}, 255.0);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(scanned[c], truth[c], 12.0) << c;

    dialog.OnCancelButton();
    EXPECT_EQ(result.m_iResult, 0);
    ExpectOnlyTheRunsFilesChanged(before, m_root, settings.OutputFolder);
}

}  // namespace

namespace {

// No sheet in the scanner: the golden thread scan on the emulator fails, the
// dialog stores 1273, shows its box and is ready to measure again (the
// measurement alone, SkipBasicCalib); nothing is written outside the run's
// folders.
TEST_F(MeasureEmulator, WithoutASheetTheScanFailsWith1273AndItsBox)
{
    MakeSheet(32.0, {25.0, 0.5, -1.2});
    Start("ccd");
    // The paper sensor sees nothing and the scanner answers the scan's image
    // reads with "medium not present" (sense 3A/00): no picture comes.
    m_emulator->SetSheetInserted(0, false);
    qlnemu::Faults faults;
    faults.imageReadSense = 0x3A00;
    m_emulator->SetFaults(0, faults);
    qln::worker::MeasureCalibrationSheetData settings;
    settings.OutputFolder = m_root.sub("out");
    settings.Basic.SkipBasicCalib = true;
    settings.SaveScans = true;
    CResults_MeasureCalibrationSheet result;
    std::vector<std::string> boxes;
    const auto before = Snapshot(m_root.root());
    MeasureCalibrationSheetDialog dialog(&m_s, &settings, &result, nullptr);
    dialog.m_box = [&](const std::string& text) { boxes.push_back(text); };
    dialog.OnInitDialog();
    EXPECT_EQ(Enabled(dialog), "1105 1106 1107 2");  // measure only
    dialog.OnScanGoldenThreadTarget();
    WaitFor([&] { return !dialog.m_bBusy; });
    const int code = static_cast<int>(ToQlnResult(kScanFailed));
    EXPECT_EQ(result.m_iResult, code);
    char box[128];
    std::snprintf(box, sizeof box, "Calibration failed (0x%x)\nFailed to scan Golden Thread Sheet",
                  static_cast<unsigned>(code));
    EXPECT_EQ(boxes, std::vector<std::string>{box});
    EXPECT_EQ(Enabled(dialog), "1105 1106 1107 2");
    EXPECT_EQ(ControlText(dialog, 2), "Cancel");
    EXPECT_EQ(ControlText(dialog, 1108), "");
    dialog.OnCancelButton();
    EXPECT_EQ(result.m_iResult, code);
    ExpectOnlyTheRunsFilesChanged(before, m_root, settings.OutputFolder);
}

// "Calibrate Scanner..." without a sheet: Calibrating leaves only Cancel
// enabled; the failed calibration stores the task's code, shows it in the
// box and returns to Ready to calibrate.
TEST_F(MeasureEmulator, AFailedCalibrationReturnsToReadyToCalibrate)
{
    MakeSheet(32.0, {25.0, 0.5, -1.2});
    Start("cis-level", true);
    m_emulator->SetSheetInserted(0, false);
    qln::worker::MeasureCalibrationSheetData settings;
    settings.OutputFolder = m_root.sub("out");
    CResults_MeasureCalibrationSheet result;
    std::vector<std::string> boxes;
    MeasureCalibrationSheetDialog dialog(&m_s, &settings, &result, nullptr);
    dialog.m_box = [&](const std::string& text) { boxes.push_back(text); };
    dialog.OnInitDialog();
    SetControlText(dialog, 1105, "94.5 0.25 2.5");
    SetControlText(dialog, 1106, "17.0 0.5 1.0");
    dialog.OnCalibrateScanner();
    EXPECT_EQ(Enabled(dialog), "2");  // calibrating
    WaitFor([&] { return !boxes.empty(); }, 300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(result.m_iResult, 0);
    char head[64];
    std::snprintf(head, sizeof head, "Calibration failed (0x%x)\n", static_cast<unsigned>(result.m_iResult));
    EXPECT_EQ(boxes[0].rfind(head, 0), 0u) << boxes[0];
    EXPECT_EQ(Enabled(dialog), "1041 1105 1106 2");  // ready to calibrate
    const int code = result.m_iResult;
    dialog.OnCancelButton();
    EXPECT_EQ(result.m_iResult, code);
}

}  // namespace
