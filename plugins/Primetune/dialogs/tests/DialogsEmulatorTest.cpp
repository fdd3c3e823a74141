// The dialogs end to end over the scanner library and the network scanner
// emulator's optical model: the PC-aided basic calibration dialog's whole run
// with the gray test, a cancel during the calibration, the 593 dialog's export
// on a three-mode CIS preset and the calibration data written to a file and
// stored back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorStation.h"
#include "IT8ReferenceFile.h"
#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "primetune/dialogs/CalibrationDataDialogs.h"
#include "primetune/dialogs/DialogControls.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"
#include "scanner/CScanner.h"

namespace {
namespace fs = std::filesystem;
using namespace primetune;

constexpr char kSerial[] = "PTD00042";
constexpr char kHostName[] = "QLNEMU-PTDIALOGS";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "primetune_dialogs_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Holds one emulated scanner, the CScanner opened on it and everything a dialog says during a
// test. m_clock, m_emulator and m_id are references into m_station, so they follow what its Start
// and Stop do. The hooks from MakeDialog capture the fixture and write into its vectors, so a
// dialog must not outlive the test.
class DialogsEmulator : public ::testing::Test {
protected:
    // Called by the test itself instead of SetUp, because the preset and the extra settings differ
    // from test to test. The extra settings run after the calibration sheet is chosen and can
    // therefore replace it, as the IT8 test does.
    void Start(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        App();
        // The cancel and camera-failed flags are global to the process. Without the reset here and
        // in TearDown, the test that presses cancel could stop a calibration in a later one.
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, preset, kHostName, kSerial, [&](qlnemu::ScannerSettings& s) {
            primetunetest::UseCalibrationSheet(s);
            if (more)
                more(s);
        }));
        m_bin = primetunetest::UseProgramFolder(m_root);
        SetLogFile(m_root.sub("dialogs.log"));
        m_promptScope = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
        // The scanner is opened last: m_id is only meaningful once the station runs, and the log
        // and the prompt are then already in place.
        ASSERT_EQ(m_s.OpenScanner(m_id, false), 0);
    }

    void TearDown() override
    {
        // Undoes Start from the outside in: the prompt first, then the scanner connection, and the
        // station only after the scanner has been closed.
        m_promptScope.reset();
        if (m_s.IsScannerOpened())
            m_s.CloseScanner(false);
        SetProgramFolderForTesting("");
        SetLogFile("");
        m_station.Stop();
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
    }

    // Builds a dialog whose reports, messages and status texts land in the fixture's vectors
    // instead of on the screen. A report is kept as origin, blank, code, and a null origin becomes
    // an empty text. The hooks are set before the test calls OnInitDialog, so what that call
    // reports is recorded too.
    template <typename Dialog>
    std::unique_ptr<Dialog> MakeDialog(CPCAidedBasicCalibration& cal)
    {
        auto d = std::make_unique<Dialog>(nullptr, &cal);
        d->m_report = [this](int code, int, const char* origin) {
            m_reported.push_back(std::string(origin ? origin : "") + " " + std::to_string(code));
        };
        d->m_showMessage = [this](const std::string& t) { m_messages.push_back(t); };
        d->m_onStatus = [this](const std::string& t) { m_status.push_back(t); };
        d->m_errorText = [](int code, int) { return "scanner error " + std::to_string(code); };
        d->m_wait.SetIntervalMs(5);
        return d;
    }
    // Compares whole texts, so "Basic Calibration Failed" is not found by a status that goes on
    // with "\nRestoring Profiles".
    bool Shown(const std::string& text) const
    {
        return std::find(m_status.begin(), m_status.end(), text) != m_status.end();
    }

    qlntest::LibraryTestRoot m_root;
    primetunetest::EmulatorStation m_station;
    plat::ManualClock& m_clock = m_station.clock;
    std::unique_ptr<qlnemu::CScannerEmulator>& m_emulator = m_station.emulator;
    int& m_id = m_station.id;
    std::string m_bin;
    CScanner m_s;
    qln::op::ScriptedPrompt m_prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> m_promptScope;
    std::vector<std::string> m_reported;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_status;
};

// The run of the PC-aided dialog: every step without a report, then the gray
// test without a box, after which the stored gray tone match values are on.
void ExpectAWholeRun(DialogsEmulator& t, CPCAidedBasicCalibration_Dialog& d, CPCAidedBasicCalibration& cal,
                     CScanner& s, const std::vector<std::string>& reported, const std::vector<std::string>& messages)
{
    (void)t;
    // The click returns only when the run is over, which is why the results can be checked on the
    // next lines without waiting.
    Button(d, 1014)->click();
    // The streamed front() is evaluated only when the expectation fails, that is when the vector
    // has an element.
    EXPECT_TRUE(reported.empty()) << reported.front();
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    EXPECT_FALSE(cal.m_bAbort);
    // The gray test found what it looks for: no box.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(ControlText(d, 1016), "Done");
    bool on = false;
    // The flag starts as false, so a true can only have come from the scanner's buffer.
    EXPECT_EQ(s.ReadBuffer61Flag(&on), 0);
    EXPECT_TRUE(on);
    EXPECT_TRUE(Control(d, 1014)->isEnabled());
    EXPECT_TRUE(Control(d, 2)->isEnabled());
}

TEST_F(DialogsEmulator, TheWholeRunOnCcdThenTheStoredProfilesAreShown)
{
    Start("ccd");
    CPCAidedBasicCalibration cal(&m_s, 1);
    auto d = MakeDialog<CPCAidedBasicCalibration_Dialog>(cal);
    d->m_markingIni = m_root.sub("Fct_Kaldor6.ini");
    d->OnInitDialog();
    // The gray matching box may be hidden on this scanner; if it is visible it must start checked.
    // It is then checked explicitly so that the gray test runs in both cases.
    ASSERT_TRUE(IsChecked(*d, 1044) || Control(*d, 1044)->isHidden());
    CheckControl(*d, 1044, true);
    std::vector<uint8_t> before;
    {
        // A separate calibration object reads the profiles, so the one under test is not filled
        // before its run. The copy in before outlives the probe and serves the last check of the
        // test.
        CPCAidedBasicCalibration probe(&m_s, 1);
        ASSERT_EQ(probe.ReadProfilesFromScanner(), 0);
        before = probe.m_ScannerProfiles[0].Kind[0];
    }
    ExpectAWholeRun(*this, *d, cal, m_s, m_reported, m_messages);
    EXPECT_TRUE(Shown("Adjust"));
    EXPECT_TRUE(Shown("GrayTest"));
    EXPECT_TRUE(Shown("Done"));
    // The profiles the run stored come back from the scanner.
    const std::vector<uint8_t> stored = cal.m_ScannerProfiles[0].Kind[0];
    Button(*d, 1021)->click();
    EXPECT_TRUE(m_reported.empty());
    const std::vector<uint8_t>& red = cal.m_ScannerProfiles[0].Kind[0];
    // The view must hold something and must not be longer than the profile, otherwise the
    // comparison below would pass on nothing or read past the end of red.
    ASSERT_GT(d->m_LPF->Length(), 0);
    ASSERT_GE(static_cast<int>(red.size()), d->m_LPF->Length());
    EXPECT_TRUE(std::equal(red.begin(), red.begin() + d->m_LPF->Length(), d->m_LPF->Profile()));
    // What the view shows is what the run left in the scanner, not what was there before.
    CPCAidedBasicCalibration probe(&m_s, 1);
    // A fresh object has no profiles from the run, so equality with red proves that they are in
    // the scanner and not just in cal's memory.
    ASSERT_EQ(probe.ReadProfilesFromScanner(), 0);
    EXPECT_EQ(probe.m_ScannerProfiles[0].Kind[0], red);
    EXPECT_NE(before, red);
}

TEST_F(DialogsEmulator, OnCisTheGrayMatchingStartsClearedAndRunsWhenChecked)
{
    Start("cis-current");
    CPCAidedBasicCalibration cal(&m_s, 1);
    auto d = MakeDialog<CPCAidedBasicCalibration_Dialog>(cal);
    d->m_markingIni = m_root.sub("Fct_Kaldor6.ini");
    d->OnInitDialog();
    // Both boxes start cleared here; only 1044 is then checked, which is enough for the gray test
    // to appear among the status texts.
    EXPECT_FALSE(IsChecked(*d, 1044));
    EXPECT_FALSE(IsChecked(*d, 1057));
    CheckControl(*d, 1044, true);
    ExpectAWholeRun(*this, *d, cal, m_s, m_reported, m_messages);
    EXPECT_TRUE(Shown("Adjust"));
    EXPECT_TRUE(Shown("GrayTest"));
}

TEST_F(DialogsEmulator, ACancelDuringTheCalibrationRestoresTheProfiles)
{
    Start("ccd");
    CPCAidedBasicCalibration cal(&m_s, 1);
    auto d = MakeDialog<CPCAidedBasicCalibration_Dialog>(cal);
    d->m_markingIni = m_root.sub("Fct_Kaldor6.ini");
    d->OnInitDialog();
    // The first step text of the calibration proper presses the cancel button.
    bool pressed = false;
    // Replaces the hook from MakeDialog, so it has to go on filling m_status for Shown. The status
    // texts arrive while the start button's click is still running, so the cancel is pressed from
    // inside the run. Whichever of the four texts comes first triggers it, and pressed keeps it to
    // one press.
    d->m_onStatus = [&](const std::string& text) {
        m_status.push_back(text);
        if (!pressed && (text == "Gain/Offset" || text == "Scan Black White Area" || text == "BW Received" ||
                         text == "Read Profiles From Scanner")) {
            pressed = true;
            Button(*d, 1037)->click();
        }
    };
    Button(*d, 1014)->click();
    EXPECT_TRUE(pressed);
    // Either wording is accepted for the restoring step, but the closing text must be the failure
    // one and the gray test must not have started.
    EXPECT_TRUE(Shown("Basic Calibration Aborted\nRestoring Profiles") ||
                Shown("Basic Calibration Failed\nRestoring Profiles"));
    EXPECT_TRUE(Shown("Basic Calibration Failed"));
    EXPECT_FALSE(Shown("GrayTest"));
    EXPECT_TRUE(Control(*d, 1014)->isEnabled());
}

TEST_F(DialogsEmulator, TheExportOfAThreeModeCisScanner)
{
    Start("cis-modes");
    ASSERT_EQ(m_s.GetDpiModeCount(), 3);
    CPCAidedBasicCalibration cal(&m_s, 1);
    auto d = MakeDialog<C593_PCAidedBasicCalibration_Dialog>(cal);
    d->m_serviceFolder = [this] { return m_root.sub("Service"); };
    std::vector<std::string> opened;
    d->m_openFolder = [&](const std::string& f) { opened.push_back(f); };
    d->OnInitDialog();
    EXPECT_TRUE(m_reported.empty());
    // The answer is queued before the export asks its question. Ok is what leads to the folder
    // being opened, checked at the end through opened.
    m_prompt.Push(qln::op::Answer::Ok);
    // What the scanner keeps, mode by mode, as the export must write it.
    std::vector<std::vector<uint8_t>> truth;
    for (int i = 0; i < 3; ++i) {
        m_s.WriteDpiMode(m_s.GetDpiOfMode(i));
        ASSERT_EQ(cal.ReadProfilesFromScanner(), 0);
        // The order mode, colour, kind fixes the column number as 16 * mode + 4 * c + k: mode 1,
        // colour 1, kind 2 is column 22. Three modes of 4 colours and 4 kinds give the 48 columns
        // and the 48 pictures. The profiles are copied, since the next read overwrites cal.
        for (int c : {0, 1, 2, 3})
            for (int k = 0; k < 4; ++k)
                truth.push_back(cal.m_ScannerProfiles[c].Kind[k]);
    }
    d->OnExport();
    EXPECT_TRUE(m_reported.empty());
    const std::string folder = m_root.sub("Service") + "/LightProfiles/" + kSerial;
    int pngs = 0;
    for (const auto& e : fs::directory_iterator(folder))
        pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, 48);
    std::ifstream in(folder + "/DigitalGainOffsetProfiles.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(text, line);) {
        ASSERT_FALSE(line.empty());
        // getline removes only the LF, so the CR must still be there; it is cut off before the
        // cells are split.
        ASSERT_EQ(line.back(), '\r');
        std::vector<std::string> cells;
        std::stringstream l(line.substr(0, line.size() - 1));
        for (std::string cell; std::getline(l, cell, ',');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    ASSERT_GE(rows.size(), 8u);
    ASSERT_EQ(rows[1].size(), 49u);  // 48 columns and the blank after the last comma
    for (size_t col = 0; col < 48; ++col) {
        const std::vector<uint8_t>& bytes = truth[col];
        ASSERT_EQ(std::stoi(rows[1][col]), static_cast<int>(bytes.size())) << col;
        // Rows 0 to 7 are headers, so byte i stands in row 8 + i. Every 97th byte is compared: 0,
        // 97, 194 and so on. The loop stays within the column's own length, because the filling
        // below a shorter column is blank and stoi would throw on it.
        for (size_t i = 0; i < bytes.size(); i += 97)
            ASSERT_EQ(std::stoi(rows[8 + i][col]), bytes[i]) << col << " " << i;
    }
    std::ifstream gains(folder + "/AnalogGainOffsetProfiles.csv", std::ios::binary);
    std::stringstream g;
    g << gains.rdbuf();
    const std::string gainText = g.str();
    size_t modes = 0;
    // Each hit moves the search on by one character, so the same mode line is not counted twice.
    for (size_t at = 0; (at = gainText.find("dpi_mode, ", at)) != std::string::npos; ++at)
        ++modes;
    EXPECT_EQ(modes, 3u);
    EXPECT_EQ(opened, (std::vector<std::string>{folder}));
}

TEST_F(DialogsEmulator, TheCalibrationDataGoToAFileAndBackUnchanged)
{
    Start("cis-current");
    C593_SaveLoadCalibrationData_Dialog d;
    d.m_pScanner = &m_s;
    d.OnInitDialog();
    SetControlText(d, 1076, m_root.sub("cal") + "/Calibration.Log");
    fs::create_directories(m_root.sub("cal"));
    // The first press writes the scanner's data to Calibration.Log, the next two bring them back
    // into the scanner, and the press after the new file name writes what the scanner holds then.
    // A value lost or changed on the way shows up as a difference between the two files.
    Button(d, 1041)->click();
    Button(d, 1042)->click();
    Button(d, 1077)->click();
    SetControlText(d, 1076, m_root.sub("cal") + "/Again.Log");
    Button(d, 1041)->click();
    auto lines = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> out;
        // The date and time lines are left out because the two files are written at different
        // moments.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Date=", 0) != 0 && line.rfind("Time=", 0) != 0)
                out.push_back(line);
        return out;
    };
    const auto first = lines(m_root.sub("cal") + "/Calibration.Log");
    const auto second = lines(m_root.sub("cal") + "/Again.Log");
    // Two missing or empty files would compare equal, so the first must have real content.
    ASSERT_GT(first.size(), 20u);
    EXPECT_EQ(first, second);
}

// A CCD scanner's calibration log holds no gain/offset lines: storing the
// analogue gains and offsets from it keeps the scanner's values in every
// mode instead of sending the record's zero defaults, and the log says so.
TEST_F(DialogsEmulator, StoringGainOffsetFromACcdLogKeepsTheScannersValues)
{
    Start("ccd");
    const int modes = m_s.GetDpiModeCount();
    ASSERT_GE(modes, 1);
    const int cameras = m_s.GetCameraCount();
    // Returns one row per DPI mode: 8 gains per camera followed by as many offsets, so 48 values
    // with three cameras. The mode is written first because the read returns the values of the
    // selected mode. The buffers are larger than needed and are cut to the cameras' share.
    auto readAll = [&] {
        std::vector<std::vector<short>> all;
        for (int m = 0; m < modes; ++m) {
            EXPECT_EQ(m_s.WriteDpiMode(m_s.GetDpiOfMode(m)), 0);
            std::vector<short> gains(256), offsets(256);
            EXPECT_EQ(m_s.ReadGainOffsetAll(gains.data(), offsets.data()), 0);
            gains.resize(static_cast<size_t>(8 * cameras));
            offsets.resize(gains.size());
            gains.insert(gains.end(), offsets.begin(), offsets.end());
            all.push_back(gains);
        }
        return all;
    };
    // Values of the scanner's own that zeros would overwrite.
    for (int m = 0; m < modes; ++m) {
        ASSERT_EQ(m_s.WriteDpiMode(m_s.GetDpiOfMode(m)), 0);
        short gains[32], offsets[32];
        for (int k = 0; k < 32; ++k) {
            // Adding m makes the modes differ, so values stored under the wrong mode would be
            // noticed: for k = 2 the gain is 314 in mode 0 and 315 in mode 1. None of the values
            // is zero.
            gains[k] = static_cast<short>(300 + 7 * k + m);
            offsets[k] = static_cast<short>(20 + k + m);
        }
        ASSERT_EQ(m_s.WriteGainOffset32(gains, offsets), 0);
    }
    const auto before = readAll();
    ASSERT_NE(before[0][0], 0);

    C593_SaveLoadCalibrationData_Dialog d;
    d.m_pScanner = &m_s;
    d.OnInitDialog();
    fs::create_directories(m_root.sub("cal"));
    const std::string file = m_root.sub("cal") + "/Calibration.Log";
    SetControlText(d, 1076, file);
    Button(d, 1041)->click();
    {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        // This is the condition the test rests on: with gain/offset lines in the file, storing
        // them would be right and nothing would have to be kept.
        EXPECT_EQ(text.find("GainOffset_LogType=1"), std::string::npos);
    }
    Button(d, 1042)->click();
    // The log's length before the store, so that only the lines added by it are searched below.
    const auto logSize = fs::file_size(m_root.sub("dialogs.log"));
    Button(d, 1079)->click();
    EXPECT_TRUE(Control(d, 1079)->isEnabled());

    EXPECT_EQ(readAll(), before);
    std::ifstream log(m_root.sub("dialogs.log"), std::ios::binary);
    log.seekg(static_cast<std::streamoff>(logSize));
    const std::string added((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t kept = 0;
    // One such line is expected per DPI mode, which shows that the store went through the modes
    // and did not stop at the first.
    for (size_t at = added.find("StoreGainOffset: no gain/offset in the text, the scanner's kept for DPI");
         at != std::string::npos;
         at = added.find("StoreGainOffset: no gain/offset in the text, the scanner's kept for DPI", at + 1))
        ++kept;
    EXPECT_EQ(kept, static_cast<size_t>(modes)) << added;
    EXPECT_EQ(added.find("SendGainOffset: failed"), std::string::npos);
}

TEST_F(DialogsEmulator, TheColourCheckOnTheIT8ChartShowsItsAverageError)
{
    int width = 0;
    // The settings function runs inside Start, before the scanner is opened, and passes the width
    // out through the captured variable. With three cameras the width is 24, and the chart is
    // placed in the window CAutoStitch gives for that width. Noise is switched off to keep the
    // colours repeatable.
    Start("ccd", [&](qlnemu::ScannerSettings& s) {
        s.optics.sheet = qlnemu::optics::SheetKind::IT8Chart;
        s.optics.noise = false;
        width = static_cast<int>(s.cameraCount) * 8;
        CAutoStitch window;
        double x = 0, y = 0, w = 0, h = 0;
        window.GetChartWindow(width, &x, &y, &w, &h);
        s.optics.it8 = std::make_shared<qlnemu::optics::IT8ChartPlacement>(
            qlnemu::optics::IT8PlacementInWindow(x, y, w, h, false, 4));
    });
    // The chart was placed for this width, so the opened scanner must report the same one.
    ASSERT_EQ(m_s.GetScannerWidthInches(), width);
    // The chart's reference file in the common it8 folder, where the colour
    // calibration looks when the program's folder has none.
    const auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model->Sheet()->IT8Layout(), nullptr);
    const std::string name = "k31466xx.it8";
    // The reference values are computed from the layout of the very sheet the emulator scans, so
    // patches and references belong together.
    const std::string text = it8reference::ReferenceText(
        *model->Sheet()->IT8Layout(), 232.0,
        [](int, const double rgb[3], double lab[3]) { it8reference::LabReadBackAs(rgb, lab, 255.0); });
    const char* root = std::getenv("QLN_ROOT");
    ASSERT_TRUE(root && *root);
    it8reference::WriteReferenceFile(std::string(root) + "/common/Quillon/Ostrel/it8/" + name, text);

    C593_CheckColor_Dialog d(nullptr, [this](int code, int, const char* origin) {
        m_reported.push_back(std::string(origin) + " " + std::to_string(code));
    });
    d.m_CheckColor.m_pScanner = &m_s;
    d.m_wait.SetIntervalMs(5);
    // The sheet was identified by an earlier calibration.
    d.m_CheckColor.m_pCalibration = std::make_unique<CPCAidedBasicCalibration>(&m_s, 0);
    d.m_CheckColor.m_pCalibration->m_SheetInfo.SetIt8RefFile(name);
    d.OnInitDialog();
    // A unity matrix leaves the chart's colours as the scanner sees them.
    for (int i = 0; i < 9; ++i)
        SetControlText(d, 1078 + i, i % 4 == 0 ? "1" : "0");
    Button(d, 1041)->click();
    EXPECT_TRUE(m_reported.empty()) << m_reported.front();
    const std::string shown = ControlText(d, 1016);
    ASSERT_EQ(shown.rfind("ALE = ", 0), 0u) << shown;
    // The six characters of "ALE = " are skipped. The bounds are a tolerance and not an expected
    // value, and a NaN would fail both comparisons.
    const double ale = std::stod(shown.substr(6));
    EXPECT_GE(ale, 0.0);
    EXPECT_LT(ale, 15.0);
}

}  // namespace
