// The wavelength dialog offscreen over the network scanner emulator as the
// station and the fake spectrometer driver, which shows the light of the
// emulated CIS module's LEDs. The station bookkeeping is a recording double
// (WavelengthStationDouble.h); the wavelength end of the database line and
// the result ini are the dialog's own and are checked value by value.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <array>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "FakeSwd.h"
#include "Sharedstate/RunFlags.h"
#include "WavelengthStationDouble.h"
#include "checkbench/plugin/MeasureWavelengthItem.h"
#include "checkbench/station/FilterEdit.h"
#include "checkbench/wavelength/MeasureWavelengthControls.h"
#include "checkbench/wavelength/MeasureWavelengthDialog.h"
#include "checkbench/wavelength/MeasureWavelengthTest.h"
#include "emulator/cis_module_leds.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "platform/module.h"
#include "platform/run_program.h"
#include "qln_notify_recorder.h"

namespace qln::checkbench {
namespace {

namespace fs = std::filesystem;
namespace spectral = qlnemu::optics::spectral;
using testing::MakeDouble;
using testing::StationLog;

// Drives the wavelength dialog as an operator would: type a serial, press Continue or Enter, wait,
// press Exit. The emulated module's LEDs supply the light, the fake driver hands it to the
// measurement as a spectrum, and the results are compared with values computed from the same LED
// description. Steps run beside the GUI thread, so the helpers keep dispatching events until a
// step has ended and its record has reached the station double. The later tests check the record
// texts, the result ini and the elapsed text without opening a dialog.
const char* const kMemory[4] = {"2", "0", "300", "0"};
// Tolerance for a measured peak; it equals the distance between two pixels in Table().
constexpr double kStepNm = 1.0;
// Blue, green and red range of each bin, as the station's settings write them.
constexpr char kBins[] =
    "Bin_01 = 445,465 , 515,535 , 620,640\r\nBin_02 = 450,460 , 520,530 , 625,635\r\n"
    "Bin_03 = 420,470 , 500,540 , 600,629\r\n";

// Gives pixel p the wavelength 300 + p nm, so pixel 330 stands at 630 nm. The emulated light and
// the expected truth both use this table; if they used different ones, the peaks would be shifted
// against each other.
std::vector<float> Table()
{
    std::vector<float> nm(kSpectrumPixels);
    for (int p = 0; p < kSpectrumPixels; ++p) nm[static_cast<size_t>(p)] = static_cast<float>(300 + p);
    return nm;
}

// The default text keeps an absent key apart from a key with an empty value.
std::string SectionValue(const std::string& path, const std::string& key)
{
    CIni ini;
    ini.Load(path);
    return ini.GetString(kWavelengthResultSection, key, "<missing>");
}

// Fixture with one emulated scanner, one fake spectrometer and a settings ini beside the test
// program. SetUp prepares everything the dialog reads when it opens, but Open() is left to the
// test, so that a test can change the ini or the caption first.
class DialogTest : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)controlstest::App();
        m_driver = plat::Module::Load(WAVELENGTH_FAKE_DRIVER, &m_error);
        ASSERT_TRUE(m_driver) << m_error;
        // The fake's control functions are looked up in the library that the ini names as the
        // driver, so the counts read through m_countOf are those of the calls the dialog causes.
        m_configure = m_driver->Function<decltype(&FakeSwd_Configure)>("FakeSwd_Configure");
        m_countOf = m_driver->Function<decltype(&FakeSwd_CountOf)>("FakeSwd_CountOf");
        ASSERT_NE(m_configure, nullptr);
        ASSERT_NE(m_countOf, nullptr);
        // The host program's ini: the test program's path with ".ini".
        m_iniPath = HostProgramIniPath(RunningProgramPath());
        ASSERT_FALSE(m_iniPath.empty());
        WriteSettings("");
        CCaption::SetGlobalIniFilePointer(m_iniPath.c_str());
        // The dialog reads its settings only when a global caption is set; one test takes it away
        // to show this.
        CCaption::SetGlobalCaptionPointer("Wavelength Station 3");
        // Prompts and error boxes would otherwise wait for a person. The previous ones are kept
        // for TearDown.
        m_previousPrompt = op::SetOperatorPrompt(&m_prompt);
        m_previousBoxes = ShowErrorTextBoxes(true);
        Spectrometer();
        CCancel::Reset();
        StartStation("QLNEMU-WAVED", "WAV000000002", [&](qlnemu::ScannerSettings& s) {
            // Two cameras, so that the light table has a second block to check.
            s.cameraCount = 2;
            s.cisModule = m_leds;
        });
        HookLibrary("dialog.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
    }

    void TearDown() override
    {
        // The dialog goes first because it was built on a reference to the test and on the
        // scanner. The scanner's station is stopped last.
        m_dialog.reset();
        m_test.reset();
        (void)ShowErrorTextBoxes(m_previousBoxes);
        op::SetOperatorPrompt(m_previousPrompt);
        // Both pointers are process-wide and refer to this fixture's data, so they are cleared
        // before the next test starts.
        CCaption::SetGlobalCaptionPointer(nullptr);
        CCaption::SetGlobalIniFilePointer(nullptr);
        CCancel::Reset();
        CScanner::ForgetSavedLightCurrents();
        // The ini may already be gone, as after the test that moves it, so a failed removal is no
        // error.
        std::error_code ignored;
        fs::remove(m_iniPath, ignored);
        StopStation();
    }

    // The settings ini beside the program: the station's log root, the
    // driver, three bins, then `extra`.
    void WriteSettings(const std::string& extra, const std::string& driver = WAVELENGTH_FAKE_DRIVER)
    {
        // Binary mode keeps the \r\n as written. As `extra` comes last, it can add keys to
        // [MeasureWavelength] or open a further section. The stream is a temporary, so the file is
        // closed and complete when the statement ends.
        std::ofstream(m_iniPath, std::ios::binary)
            << "[Setup]\r\nLogPath = " << m_root.sub("logs") << "\r\n[MeasureWavelength]\r\nSpectrometerDriver = "
            << driver << "\r\nCameraLightLevels_RGB = 90,80,70\r\nSave_SSM_Files = 1\r\n"
            << kBins << extra;
    }

    void Spectrometer()
    {
        FakeSwdConfig c{};
        c.deviceCount = 1;
        for (int i = 0; i < 4; ++i) {
            c.memoryText[i] = kMemory[i];
            c.memoryLength[i] = std::strlen(kMemory[i]);
        }
        // The driver takes a plain function, so the fixture travels as the context pointer and
        // Light() casts it back.
        c.spectrumFn = &DialogTest::Light;
        c.spectrumContext = this;
        m_configure(&c);
    }

    // Called by the driver for each spectrum. It runs on the step's thread while the test body
    // goes on dispatching events, which is why the two flags it shares with the test are atomic.
    static void Light(void* context, int number, float* values)
    {
        auto* self = static_cast<DialogTest*>(context);
        static const std::vector<float> table = Table();
        // Asks the emulator for the light of the module at this moment, so the light levels and
        // colours the scanner has switched on decide the spectrum. `values` must have room for
        // kSpectrumPixels floats.
        self->m_emulator->CisModuleSpectrum(0, number, table, std::span<float>(values, kSpectrumPixels));
        // The values are filled in before the wait, so a held reading still ends with proper data
        // once it is let go.
        if (self->m_holdReadings) {
            // The operator's Exit cannot end a reading the driver holds.
            self->m_held = true;
            while (self->m_holdReadings) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Builds the test and the dialog as a host would, with scanner and results in place before
    // OnInitDialog() runs. The old test is replaced before the old dialog, so a test that opens a
    // second time must reset m_dialog first, or that dialog would refer to a deleted object.
    void Open(bool withResults = true)
    {
        m_test = std::make_unique<CMeasureWavelength_Test>();
        m_test->m_pScanner = &m_s;
        m_test->m_pResults = withResults ? &m_results : nullptr;
        m_dialog = std::make_unique<CMeasureWavelength_Dialog>(*m_test, m_s, MakeDouble(m_station));
        // 600 passes count as one minute, which makes a normal pass 100 ms; with 5 ms the waits
        // counted in passes go by 20 times faster.
        m_dialog->m_tickIntervalMs = 5;
        m_dialog->OnInitDialog();
        m_dialog->show();
    }

    template <class T>
    T* Child(int id)
    {
        // The controls carry their number as object name. The result is null when no child has
        // that name or when it is not a T.
        return m_dialog->findChild<T*>(QString::number(id));
    }
    QLineEdit* Serial() { return Child<QLineEdit>(CMeasureWavelength_Dialog::kSerialId); }
    QPushButton* Continue() { return Child<QPushButton>(CMeasureWavelength_Dialog::kContinueId); }
    QPushButton* Exit() { return Child<QPushButton>(CMeasureWavelength_Dialog::kExitId); }

    // Replaces the whole text at once, so the dialog sees one change instead of one for each
    // character.
    void Type(const std::string& serial) { Serial()->setText(QString::fromStdString(serial)); }
    void Enter() { QTest::keyClick(Serial(), Qt::Key_Return); }

    // Dispatches the dialog's events until `done` holds (a minute at most).
    bool Until(const std::function<bool()>& done)
    {
        // The dialog notices the end of a step through events on this thread, so sleeping alone
        // would never get there. The short sleep leaves the processor to the step's thread.
        for (int i = 0; i < 60000 && !done(); ++i) {
            QApplication::processEvents(QEventLoop::AllEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Asked once more, so that a wait that ran out returns false and the caller's ASSERT_TRUE
        // reports it.
        return done();
    }
    bool Idle() { return m_dialog->RunningStep() == CMeasureWavelength_Dialog::Step::None; }

    // One module from its serial to its saved records.
    void Measure(const std::string& serial)
    {
        // Compared with the count before, so the helper also works after earlier modules.
        const size_t before = m_station.saved.size();
        Type(serial);
        // An ASSERT here leaves only this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE so
        // that the test itself stops as well.
        ASSERT_TRUE(Continue()->isEnabled());
        Continue()->click();
        // Both conditions are needed: a step may end without a saved record, and the dialog is
        // ready for the next serial only when no step runs.
        ASSERT_TRUE(Until([&] { return Idle() && m_station.saved.size() > before; }));
    }

    // Joins the two ways a message can reach the operator, the prompt and the notice box, as
    // "caption|text". Callers need not know which one was used.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& p : m_prompt.Asked()) out.push_back(p.caption + "|" + p.text);
        for (const auto& n : m_notices.shown()) out.push_back(n.caption + "|" + n.text);
        return out;
    }
    bool Shown(const std::string& part) const
    {
        for (const std::string& t : Texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }

    // Reads the log from the start on each call, so it can serve as a condition in Until().
    std::string LogText()
    {
        std::ifstream in(m_root.sub("dialog.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Given to the emulator in SetUp and used again for the expected truth, so the two cannot
    // drift apart.
    spectral::CisModuleLeds m_leds;
    // Set by the test to make the next reading block in Light(), and cleared to let it go. While
    // it is set the step cannot end, so it has to be cleared before the dialog can close.
    std::atomic<bool> m_holdReadings{false};
    // Raised by Light() once a reading is really being held.
    std::atomic<bool> m_held{false};
    std::unique_ptr<plat::Module> m_driver;
    decltype(&FakeSwd_Configure) m_configure = nullptr;
    decltype(&FakeSwd_CountOf) m_countOf = nullptr;
    std::string m_error, m_iniPath;
    plat::testing::NotifyRecorder m_notices;
    op::ScriptedPrompt m_prompt;
    op::OperatorPrompt* m_previousPrompt = nullptr;
    bool m_previousBoxes = false;
    CResults_MeasureWavelength m_results;
    // Filled by the station double the dialog owns. It lives in the fixture, so its records can
    // still be read after the dialog is gone.
    StationLog m_station;
    std::unique_ptr<CMeasureWavelength_Test> m_test;
    std::unique_ptr<CMeasureWavelength_Dialog> m_dialog;
};

TEST_F(DialogTest, TheInitialisationReadsTheSettingsBesideTheProgramAndArmsTheSerialEntry)
{
    // The extra text opens [Setup] a second time, so the test also relies on the reader taking
    // keys from both parts of that section.
    WriteSettings("SubSerialMask = ??XXX??\r\nSaveScans = 1\r\n[Setup]\r\nDelayedLogPath = " + m_root.sub("later") +
                  "\r\n");
    worker::WavelengthParamRecord host;
    Open();
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Wavelength Station 3");
    EXPECT_EQ(m_dialog->SettingsIniPath(), m_iniPath);
    EXPECT_EQ(m_station.baseName, fs::path(m_iniPath).stem().string());
    // The roots are handed on with a slash at the end, although the ini has none.
    EXPECT_EQ(m_station.logRoot, m_root.sub("logs") + "/");
    EXPECT_EQ(m_test->m_strLogRoot, m_root.sub("logs") + "/");
    EXPECT_EQ(m_station.subMask, "??XXX??");
    EXPECT_EQ(m_dialog->DelayedLogRoot(), m_root.sub("later") + "/");
    EXPECT_EQ(m_station.readFromIni, 1);
    // The dialog's own record, read with the worker's reader.
    ASSERT_NE(m_test->m_pSettings, nullptr);
    ASSERT_EQ(m_test->m_pSettings->Bins.size(), 3u);
    EXPECT_EQ(m_test->m_pSettings->Bins[2].Name, "BIN 3");
    EXPECT_TRUE(m_test->m_pSettings->SaveScans);
    // The third number of 90,80,70: the levels stand in the order red, green, blue.
    EXPECT_EQ(m_test->m_pSettings->LightLevelBlue, 70);
    auto* status = Child<QLabel>(CMeasureWavelength_Dialog::kStatusTextId);
    EXPECT_EQ(status->text().toStdString(), "Please connect new CIS. Then press 'Continue' button.");
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(Child<QWidget>(CMeasureWavelength_Dialog::kResultControlId)->isVisible());
    EXPECT_FALSE(Continue()->isEnabled());
    EXPECT_EQ(Child<QLabel>(CMeasureWavelength_Dialog::kElapsedId)->text().toStdString(), "Elapsed: 0:00");
    EXPECT_FALSE(Child<QPushButton>(CMeasureWavelength_Dialog::kOkId)->isVisible());
    EXPECT_EQ(Child<QLabel>(CMeasureWavelength_Dialog::kLogToId)->text().toStdString(), "");
    for (int id : {CMeasureWavelength_Dialog::kSpectrumControlId, CMeasureWavelength_Dialog::kExitId})
        EXPECT_NE(Child<QWidget>(id), nullptr) << id;
    EXPECT_NE(LogText().find("CMeasureWavelength_Dialog::OnInitDialog() End"), std::string::npos);
    // The serial edit is the stations' CFilterEdit with the station's
    // pattern, grey while the text does not match, green once it does.
    auto* edit = dynamic_cast<CFilterEdit*>(Serial());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Patterns(), std::vector<std::string>{"WL?????"});
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(240, 240, 240));
    // One character short. The pattern asks for WL and five more, so WL0000 with six characters
    // fails and WL00001 with seven fits.
    Type("WL0000");
    EXPECT_FALSE(edit->IsValid());
    EXPECT_FALSE(Continue()->isEnabled());
    Type("WL00001");
    EXPECT_TRUE(edit->IsValid());
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0, 255, 0));
    EXPECT_TRUE(Continue()->isEnabled());
}

// Without an ini beside the program the suite's ini of the scanner's family
// below the program folder is the settings ini.
TEST_F(DialogTest, WithoutTheHostProgramsIniTheFamilysSuiteIniIsRead)
{
    const auto family = static_cast<uint32_t>(m_s.GetScannerFamily());
    const std::string folder = environment::GetProgramFolder() + environment::GetScannerFamilyCode(family) + "/";
    const std::string suiteIni =
        folder + environment::GetSuiteIniFileName(
                     family, static_cast<char>(m_s.InquiryPages().GetUInt8(PageC0, 32, 65)));
    fs::create_directories(folder);
    // Moved and not copied, because the program's own ini comes first whenever it exists.
    fs::rename(m_iniPath, suiteIni);
    Open();
    EXPECT_EQ(m_dialog->SettingsIniPath(), suiteIni);
    EXPECT_EQ(m_station.baseName, fs::path(suiteIni).stem().string());
    ASSERT_NE(m_test->m_pSettings, nullptr);
    EXPECT_EQ(m_test->m_pSettings->Bins.size(), 3u);
    EXPECT_EQ(m_station.logRoot, m_root.sub("logs") + "/");
    // This file lies below the program folder and TearDown removes only m_iniPath, so a leftover
    // would be found by later runs.
    fs::remove(suiteIni);
}

TEST_F(DialogTest, TwoModulesTheFirstWithTheLightLevelsEachWithItsRecordsAgainstTheLedsTruth)
{
    Open();
    Type("WL00001");
    Continue()->click();
    // Read straight after the click, before any event is dispatched, so the first step is still
    // the current one.
    EXPECT_EQ(m_dialog->RunningStep(), CMeasureWavelength_Dialog::Step::LightLevels);
    EXPECT_EQ(Child<QLabel>(CMeasureWavelength_Dialog::kStatusTextId)->text().toStdString(),
              "Setting Light Levels. Please wait.");
    ASSERT_TRUE(Until([&] { return Idle() && m_station.saved.size() == 1; }));
    EXPECT_TRUE(m_dialog->LightLevelsSet());
    // Camera A and B lit with the settings' levels.
    const std::vector<uint8_t> table = m_emulator->BufferContents(0, 24);
    ASSERT_GE(table.size(), 16u);
    EXPECT_EQ(table[1], 90);
    EXPECT_EQ(table[3], 80);
    EXPECT_EQ(table[13], 70);

    // The expected peaks come from the LED description with the levels just set, independent of
    // the measuring code.
    const spectral::ModuleTruth truth = spectral::TruthOf(m_leds, {90, 80, 70}, Table());
    std::vector<std::array<double, 6>> bins;
    // Three low limits, then three high ones, the order in which TruthBin() is given them.
    for (const auto& b : m_test->m_pSettings->Bins)
        bins.push_back({b.LowPeak1, b.LowPeak2, b.LowPeak3, b.HighPeak1, b.HighPeak2, b.HighPeak3});
    const int truthBin = spectral::TruthBin(truth, bins);
    // A module without a bin would make the comparisons below pass or fail for the wrong reason.
    ASSERT_GE(truthBin, 0);
    EXPECT_EQ(m_test->m_iBinIndex, truthBin);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m_test->m_fSinglePeak[c], truth.centreNm[c], kStepNm) << c;

    const auto& first = m_station.saved[0];
    EXPECT_TRUE(first.writeDbLine);
    // The line end holds pass or fail, the peaks in the order blue, green, red, and the bin number
    // counted from 1, hence truthBin + 1. The run of 26 commas stands for empty columns, and the
    // serial follows.
    EXPECT_EQ(first.lineEnd, "P," + DefaultStreamFormat(m_results.m_fSinglePeak[kBlue]) + "," +
                                 DefaultStreamFormat(m_results.m_fSinglePeak[kGreen]) + "," +
                                 DefaultStreamFormat(m_results.m_fSinglePeak[kRed]) + "," + std::to_string(truthBin + 1) +
                                 "," + std::string(26, ',') + "WL00001,,,");
    EXPECT_EQ(SectionValue(first.iniPath, "Serial No."), "WL00001");
    // Share of the 16-bit range in whole percent. The integer division cuts, so even 65535 gives
    // 99%.
    EXPECT_EQ(SectionValue(first.iniPath, "RED Max"),
              std::to_string(m_results.m_iMaximum[kRed]) + " (" +
                  std::to_string(m_results.m_iMaximum[kRed] * 100 / 65536) + "%)");
    for (const char* colour : {"_Red", "_Green", "_Blue", "_RGB"})
        EXPECT_TRUE(fs::exists(m_root.sub("logs") + "/WL00001/WL00001" + colour + ".SSM")) << colour;
    // Done: the result shown in the status text's place, the entry armed again.
    EXPECT_TRUE(Child<QWidget>(CMeasureWavelength_Dialog::kResultControlId)->isVisible());
    EXPECT_FALSE(Child<QLabel>(CMeasureWavelength_Dialog::kStatusTextId)->isVisible());
    EXPECT_TRUE(Serial()->isEnabled());
    EXPECT_TRUE(Serial()->text().isEmpty());
    EXPECT_EQ(Child<QLabel>(CMeasureWavelength_Dialog::kLogToId)->text().toStdString(),
              "Log to: " + m_root.sub("logs") + "/WL00001/");

    // The second module goes straight to measuring, started by Enter.
    const int initsBefore = m_countOf("SWDinit");
    Type("WL00002");
    Enter();
    // The light levels stay set for as long as the dialog is open, so their step is left out from
    // the second module on.
    EXPECT_EQ(m_dialog->RunningStep(), CMeasureWavelength_Dialog::Step::Measuring);
    EXPECT_EQ(Child<QLabel>(CMeasureWavelength_Dialog::kStatusTextId)->text().toStdString(), "Scanning. Please wait.");
    ASSERT_TRUE(Until([&] { return Idle() && m_station.saved.size() == 2; }));
    EXPECT_EQ(m_station.saved[1].serial, "WL00002");
    EXPECT_EQ(m_station.saved[1].lineEnd.substr(0, 2), "P,");
    // The spectrometer stays open between modules.
    EXPECT_EQ(m_countOf("SWDinit"), initsBefore);
    EXPECT_EQ(m_countOf("SWDclose"), 0);
    EXPECT_EQ(m_test->m_Result, 0u);

    Exit()->click();
    EXPECT_FALSE(m_dialog->isVisible());
    // Closing the dialog is what releases the spectrometer, exactly once however many modules were
    // measured.
    EXPECT_EQ(m_countOf("SWDclose"), 1);
    const std::string log = LogText();
    for (const char* line : {"CMeasureWavelength_Dialog::OnButton_Continue() Start",
                             "CMeasureWavelength_Dialog::DoMeasureWavelength() Start",
                             "CMeasureWavelength_Dialog::DoMeasureWavelength() End",
                             "CMeasureWavelength_Dialog::OnButton_Continue() End"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(DialogTest, EnterStartsOnlyWithAValidSerialAndNotWhileAStepRuns)
{
    Open();
    struct EnterCase {
        const char* serial;
        bool starts;
    };
    // One digit too few, a wrong first letter, and nothing at all.
    for (const EnterCase& c : {EnterCase{"WL0001", false}, EnterCase{"XL00001", false}, EnterCase{"", false}}) {
        SCOPED_TRACE(c.serial);
        Type(c.serial);
        Enter();
        // Asking the station for the output paths is an early act of a started module, so 0 shows
        // that Enter was ignored.
        EXPECT_EQ(m_station.pathsAsked, 0);
        EXPECT_TRUE(Idle());
    }
    Type("WL00003");
    Enter();
    EXPECT_EQ(m_station.pathsAsked, 1);
    EXPECT_FALSE(Idle());
    // A second Enter (and Continue) while the step runs does nothing.
    Enter();
    // Calls the handler directly, past the disabled button, so the handler's own check for a
    // running step is tested too.
    m_dialog->OnButton_Continue();
    EXPECT_EQ(m_station.pathsAsked, 1);
    ASSERT_TRUE(Until([&] { return Idle() && m_station.saved.size() == 1; }));
    EXPECT_EQ(m_station.pathsAsked, 1);
}

TEST_F(DialogTest, ExitDuringAStepClosesOnlyAfterItAndThenClosesTheSpectrometer)
{
    struct ExitCase {
        const char* what;
        int modulesBefore;  // measured modules before the one that is left
        CMeasureWavelength_Dialog::Step step;
        int closes;  // SWDclose: only an opened spectrometer is closed
    };
    // During the light levels the spectrometer has not been opened yet, so there is nothing to
    // close. After one measured module it is open and must be closed once.
    const ExitCase cases[] = {
        {"during the light levels", 0, CMeasureWavelength_Dialog::Step::LightLevels, 0},
        {"during the measuring", 1, CMeasureWavelength_Dialog::Step::Measuring, 1},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The record of the case before is dropped, so the counts start at zero.
        m_station = {};
        Open();
        for (int i = 0; i < c.modulesBefore; ++i) ASSERT_NO_FATAL_FAILURE(Measure("WL1000" + std::to_string(i)));
        const size_t saved = m_station.saved.size();
        Type("WL20000");
        Continue()->click();
        // Makes sure the case hits the step it is named after before Exit is pressed.
        ASSERT_EQ(m_dialog->RunningStep(), c.step);
        // With a step running, Exit only notes the wish to close and asks for a cancel. The step
        // still uses the scanner and the test, so the dialog has to stay until it has ended.
        Exit()->click();
        EXPECT_TRUE(m_dialog->isVisible());
        EXPECT_TRUE(m_dialog->CloseRequested());
        EXPECT_TRUE(CCancel::IsCancelRequested());
        ASSERT_TRUE(Until([&] { return !m_dialog->isVisible(); }));
        EXPECT_TRUE(Idle());
        EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
        EXPECT_EQ(m_countOf("SWDclose"), c.closes);
        // The module left by Exit leaves no records.
        EXPECT_EQ(m_station.saved.size(), saved);
        // Must come before the next Open(), which deletes the test this dialog refers to.
        m_dialog.reset();
        // The cancel request is shared by the whole program and would otherwise still stand when
        // the next case starts.
        CCancel::Reset();
        Spectrometer();
    }
}

TEST_F(DialogTest, AStepThatOutlastsTheCancelIsLoggedAndTheDialogWaitsOn)
{
    Open();
    // A complete module first, so the light levels are done and the next one goes straight to
    // measuring, where the driver can be held.
    ASSERT_NO_FATAL_FAILURE(Measure("WL00001"));
    m_holdReadings = true;
    Type("WL00002");
    Continue()->click();
    // Exit is pressed only once the driver is inside a reading, which a cancel cannot interrupt.
    ASSERT_TRUE(Until([&] { return m_held.load(); }));
    Exit()->click();
    // 300 passes of the shortened timer, and more: still open.
    ASSERT_TRUE(Until([&] {
        // The 30 s of the message are 300 passes of 100 ms; with the 5 ms of Open() they take
        // about 1.5 s.
        return LogText().find("thread has not ended 30 s after Exit; the dialog waits for it") != std::string::npos;
    }));
    EXPECT_TRUE(m_dialog->isVisible());
    EXPECT_FALSE(Idle());
    // Lets the reading return. The step then sees the cancel and the dialog closes by itself.
    m_holdReadings = false;
    ASSERT_TRUE(Until([&] { return !m_dialog->isVisible(); }));
    EXPECT_EQ(m_countOf("SWDclose"), 1);
}

TEST_F(DialogTest, WithoutAGlobalCaptionNoSettingsAreReadAndContinueEndsWithTheMissingLogPath)
{
    CCaption::SetGlobalCaptionPointer(nullptr);
    worker::WavelengthParamRecord host;
    host.Bins = {{1, 1, 1, 2, 2, 2, "BIN 9"}};
    Open();
    // Attached after opening, as a record the dialog did not read. Continue must leave the pointer
    // alone, which is checked below.
    m_test->m_pSettings = &host;
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Measure Wavelength");
    EXPECT_TRUE(m_dialog->SettingsIniPath().empty());
    EXPECT_TRUE(m_station.logRoot.empty());
    Type("WL00001");
    Continue()->click();
    // No wait is needed: Continue gives up before it starts a step, so the dialog is idle as soon
    // as click() returns.
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Shown("Log Path missing in [SETUP]"));
    EXPECT_EQ(m_test->m_Result, 0u);
    EXPECT_TRUE(m_station.saved.empty());
    EXPECT_FALSE(m_dialog->LightLevelsSet());
    // The station is still prepared although no settings were read.
    EXPECT_EQ(m_station.prepared, 1);
    EXPECT_TRUE(Serial()->isEnabled());
    EXPECT_EQ(m_test->m_pSettings, &host);
    EXPECT_EQ(m_countOf("SWDinit"), 0);
}

TEST_F(DialogTest, WriteDbReccordOffHandsNoLineButTheResultIniIsWritten)
{
    // The key must be spelled with the double c to be found. Without the key the line is written,
    // as the test with two modules shows.
    WriteSettings("WriteDBReccord = 0\r\n");
    Open();
    ASSERT_NO_FATAL_FAILURE(Measure("WL00001"));
    EXPECT_FALSE(m_station.saved[0].writeDbLine);
    EXPECT_EQ(SectionValue(m_station.saved[0].iniPath, "Serial No."), "WL00001");
}

TEST_F(DialogTest, WithoutAResultsRecordTheIniHoldsOnlyTheSerialAndTheTime)
{
    // Leaves m_pResults null. The measurement itself must still work, because the test keeps its
    // own copy of the peaks.
    Open(false);
    ASSERT_NO_FATAL_FAILURE(Measure("WL00001"));
    CIni ini;
    ini.Load(m_station.saved[0].iniPath);
    EXPECT_EQ(ini.GetSectionKeys(kWavelengthResultSection),
              (std::vector<std::string>{"Serial No.", "CurrentTimeUTC"}));
    // The station double has a fixed clock, so the time can be compared as text.
    EXPECT_EQ(ini.GetString(kWavelengthResultSection, "CurrentTimeUTC", ""), "2024/01/05  02:58:09");
    // The view writes the peaks but no bin lines without a results record.
    EXPECT_GT(m_test->m_fSinglePeak[kRed], 600.0f);
    const QImage* view = m_dialog->ResultControl().CachedImage();
    ASSERT_NE(view, nullptr);
    // Counts the dark pixels, which means text, in a rectangle cut to the size of the picture.
    // This shows that something was drawn without depending on the font.
    const auto darkIn = [&](int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom && y < view->height(); ++y)
            for (int x = left; x < right && x < view->width(); ++x) n += qGray(view->pixel(x, y)) < 96;
        return n;
    };
    // The peak values stand in the upper strip. The rows below, from 40 to 150, would hold the bin
    // lines and must stay without a dark pixel.
    EXPECT_GT(darkIn(180, 0, 560, 30), 0);
    EXPECT_EQ(darkIn(0, 40, 560, 150), 0);
}

// Settings the reader passes over or fills in leave a dialog that measures.
TEST_F(DialogTest, BadSettingsGetTheReadersAnswerAndTheDialogStaysUsable)
{
    // Each case gives the text of the section and what the reader must make of it: the names of
    // the bins it keeps and the three light levels.
    struct SettingsCase {
        const char* what;
        std::string section;
        std::vector<std::string> bins;
        std::array<int, 3> levels;
    };
    // Twelve equal bins with the keys Bin_01 to Bin_12, to show that the numbering goes on past
    // one digit.
    std::string many;
    for (int i = 1; i <= 12; ++i)
        many += (i < 10 ? "Bin_0" : "Bin_") + std::to_string(i) + " = 445,465 , 515,535 , 620,640\r\n";
    // A bin with a limit of 0 or below is dropped, and the others keep the number of their key, so
    // Bin_03 alone is still BIN 3. With no light level key each level is 90. With a key, each
    // number that is missing or unreadable becomes 91, so "1,2" gives 1, 2, 91.
    const SettingsCase cases[] = {
        {"Bin_10 and later keys", many,
         {"BIN 1", "BIN 2", "BIN 3", "BIN 4", "BIN 5", "BIN 6", "BIN 7", "BIN 8", "BIN 9", "BIN 10", "BIN 11",
          "BIN 12"},
         {90, 90, 90}},
        {"limits of 0 and below",
         "Bin_01 = 445,465 , 0,535 , 620,640\r\nBin_02 = 445,465 , 515,535 , -620,640\r\n"
         "Bin_03 = 445,465 , 515,535 , 620,640\r\n",
         {"BIN 3"},
         {90, 90, 90}},
        {"two light levels", "Bin_01 = 445,465 , 515,535 , 620,640\r\nCameraLightLevels_RGB = 1,2\r\n", {"BIN 1"},
         {1, 2, 91}},
        {"light levels as text", "Bin_01 = 445,465 , 515,535 , 620,640\r\nCameraLightLevels_RGB = bright\r\n",
         {"BIN 1"},
         {91, 91, 91}},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Written here in full because WriteSettings() always adds its own bins and light levels,
        // which would hide what the case is about.
        std::ofstream(m_iniPath, std::ios::binary)
            << "[Setup]\r\nLogPath = " << m_root.sub("logs") << "\r\n[MeasureWavelength]\r\nSpectrometerDriver = "
            << WAVELENGTH_FAKE_DRIVER << "\r\n" << c.section;
        m_station = {};
        Open();
        ASSERT_NE(m_test->m_pSettings, nullptr);
        std::vector<std::string> names;
        for (const auto& b : m_test->m_pSettings->Bins) names.push_back(b.Name);
        EXPECT_EQ(names, c.bins);
        EXPECT_EQ((std::array<int, 3>{m_test->m_pSettings->LightLevelRed, m_test->m_pSettings->LightLevelGreen,
                                      m_test->m_pSettings->LightLevelBlue}),
                  c.levels);
        ASSERT_NO_FATAL_FAILURE(Measure("WL00001"));
        EXPECT_EQ(m_station.saved.size(), 1u);
        Exit()->click();
        EXPECT_FALSE(m_dialog->isVisible());
        // Deleted before the next Open() replaces the test it refers to.
        m_dialog.reset();
        // This state belongs to the scanner class and not to the dialog, so it would carry over
        // into the next case with other levels.
        CScanner::ForgetSavedLightCurrents();
    }
}

TEST_F(DialogTest, ALightLevelFailureIsShownAndTheMeasurementGoesOn)
{
    Open();
    qlnemu::Faults f;
    f.senseOpcode = 0x3B;  // WRITE BUFFER
    // The buffer of the light table, so the fault strikes the step that sets the levels.
    f.senseBufferId = 24;
    f.senseAsc = 0x24;
    m_emulator->SetFaults(0, f);
    Type("WL00001");
    Continue()->click();
    // Reaching this step proves that the failure was shown but did not stop the module.
    ASSERT_TRUE(Until([&] { return m_dialog->RunningStep() == CMeasureWavelength_Dialog::Step::Measuring; }));
    // Taken away while the module is still running, so the rest of it and the second module run
    // without the fault.
    m_emulator->SetFaults(0, {});
    EXPECT_FALSE(m_prompt.Asked().empty());
    ASSERT_TRUE(Until([&] { return Idle() && m_station.saved.size() == 1; }));
    // The item's code is the light-level step's.
    EXPECT_NE(m_test->m_Result, 0u);
    ASSERT_NO_FATAL_FAILURE(Measure("WL00002"));
}

TEST_F(DialogTest, AMissingSpectrometerLibraryIsShownAndTheDialogStaysUsable)
{
    // A path below the temporary folder where no file exists, so loading the driver must fail.
    WriteSettings("", m_root.sub("nowhere/libswdll.so"));
    Open();
    ASSERT_NO_FATAL_FAILURE(Measure("WL00001"));
    EXPECT_TRUE(Shown("SWDLL not loaded."));
    // A module is recorded even when nothing could be measured. No bin was found, so its line
    // begins with F.
    EXPECT_EQ(m_station.saved[0].lineEnd.substr(0, 2), "F,");
    EXPECT_TRUE(Serial()->isEnabled());
    Type("WL00002");
    EXPECT_TRUE(Continue()->isEnabled());
}

TEST_F(DialogTest, TheStatusLinesDoubleClickShowsTheModulesFolder)
{
    Open();
    // The dialog only passes the double click on to the station, and the double counts it instead
    // of opening a folder.
    QTest::mouseDClick(Child<QLabel>(CMeasureWavelength_Dialog::kLogToId), Qt::LeftButton);
    EXPECT_EQ(m_station.doubleClicks, 1);
}

// The item as a host runs it: the title, the wrapper on the host's handle,
// the dialog modal, the host's records; the code taken, the paper refed.
TEST_F(DialogTest, TheItemRunsTheDialogOnTheHostsRecordsAndReturnsTheTestsCode)
{
    worker::WavelengthParamRecord host;
    host.Bins = {{1, 1, 1, 2, 2, 2, "BIN 9"}};
    auto item = MakeMeasureWavelengthItem(MakeDouble(m_station));
    // The name comes back as a string the caller has to delete, hence the unique_ptr.
    std::unique_ptr<std::string> name(item->GetName());
    EXPECT_EQ(*name, "66. Measure Wavelength");
    auto* item3 = dynamic_cast<BaseTestItem3*>(item.get());
    ASSERT_NE(item3, nullptr);
    item3->SetHostObject(static_cast<worker::TaskParamRecord*>(&host));
    item3->SetHostData(static_cast<CResults_Base*>(&m_results));
    int stage = 0;
    // Run() does not return until the modal dialog is closed, so the operator's part has to come
    // from a timer that fires inside the dialog's own event loop.
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<CMeasureWavelength_Dialog*>(QApplication::activeModalWidget());
        // The timer may fire before the dialog is up; that pass is simply skipped.
        if (d == nullptr) return;
        // The object names are written as plain numbers here, so a changed control number is
        // noticed, which the constants would hide.
        auto* serial = d->findChild<QLineEdit*>("8015");
        // `stage` lets each click happen once: 0 enters the serial and starts, 1 waits for the
        // saved module and leaves, 2 does nothing more.
        if (stage == 0) {
            serial->setText("WL00077");
            d->findChild<QPushButton*>("8001")->click();
            stage = 1;
        } else if (stage == 1 && m_station.saved.size() == 1 &&
                   d->RunningStep() == CMeasureWavelength_Dialog::Step::None) {
            d->findChild<QPushButton*>("2")->click();
            stage = 2;
        }
    });
    driver.start(2);
    m_emulator->ClearCommandLog();
    EXPECT_EQ(item->Run(m_s.GetHandle()), 0u);
    // Shows that the dialog was closed by the script after a complete module and not by some early
    // failure.
    EXPECT_EQ(stage, 2);
    // The dialog's settings replaced the host's for the test; the host's stayed.
    ASSERT_EQ(host.Bins.size(), 1u);
    // The host's record has one bin from 1 to 2 nm, which no LED could fit; it must come back
    // unchanged.
    EXPECT_EQ(host.Bins[0].Name, "BIN 9");
    EXPECT_GT(m_results.m_fSinglePeak[kBlue], 440.0f);
    // Bin_02 lies inside Bin_01, so the peaks fit both and the later one wins. Bin_03 would win
    // over both, but its red range ends at 629.
    EXPECT_EQ(m_results.m_strBin, "BIN 2");
    EXPECT_EQ(m_countOf("SWDclose"), 1);
}

// The dialog's picture with the status line's strip (it names the run's
// temporary folder) painted over, against its approved image;
// QLN_APPROVE_IMAGES=1 writes it.
void ExpectApprovedDialog(CMeasureWavelength_Dialog& dialog, const std::string& name)
{
    // Brought to one pixel format, as is the approved image, so that the comparison sees colours
    // and not storage formats.
    QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The strip is painted over the full width, so the length of the folder name has no influence
    // either.
    if (QWidget* line = dialog.findChild<QWidget*>(QString::number(CMeasureWavelength_Dialog::kLogToId)))
        for (int y = line->y(); y < line->y() + line->height() && y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) shown.setPixel(x, y, 0xFF808080u);
    const QString path = QString::fromStdString(std::string(WAVELENGTH_APPROVED_DIR) + "/" + name + ".png");
    // In this mode the new picture is saved and then read back and compared like any other, which
    // also shows that it was written properly.
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    // Without this check a missing file would be reported as a difference between pictures.
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    EXPECT_EQ(shown, approved.convertToFormat(QImage::Format_RGB32)) << name;
}

TEST_F(DialogTest, TheDialogBeforeTheFirstModuleAndAfterAFinishedOneLooksAsApproved)
{
    // Stops the text cursor from blinking, which would make the picture depend on the moment it is
    // taken.
    QApplication::setCursorFlashTime(0);
    Open();
    // No elapsed-time pass within the module, so the picture does not
    // depend on the machine's speed.
    m_dialog->m_tickIntervalMs = 1000000;
    m_dialog->activateWindow();
    // Lets pending layout and paint events finish before the picture is taken.
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(ExpectApprovedDialog(*m_dialog, "dialog_start"));
    ASSERT_NO_FATAL_FAILURE(Measure("WL00001"));
    QApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(ExpectApprovedDialog(*m_dialog, "dialog_done"));
}

// ---- The wavelength end of the records, without a dialog ----

TEST(WavelengthRecords, TheLineEndByTestCodeBinAndPeaks)
{
    CMeasureWavelength_Test test;
    worker::WavelengthParamRecord settings;
    settings.Bins = {{1, 1, 1, 2, 2, 2, "BIN 1"}, {1, 1, 1, 2, 2, 2, "BIN 2"}, {1, 1, 1, 2, 2, 2, "BIN 3"}};
    test.m_pSettings = &settings;
    // What follows the bin is the same in all filled lines: 26 commas, the serial, three commas.
    const std::string tail = std::string(26, ',') + "S1,,,";
    struct LineCase {
        const char* code;
        int bin;
        float blue, green, red;
        std::string want;
    };
    // P needs only an index of 0 or more, while the number also needs a bin with that index. With
    // three bins, index 2 gives "P" and 3, index 3 gives "P" and Unknown, and -1 gives "F" and
    // Unknown. The test code must match exactly: another case or a trailing blank yields an empty
    // text.
    const LineCase cases[] = {
        {"MCSWLT", -1, 453.25f, 525.5f, 630.0f, "F,453.25,525.5,630,Unknown," + tail},
        {"MCSWLT", 2, 453.25f, -1.0f, 630.125f, "P,453.25,-1,630.125,3," + tail},
        {"MCSWLT", 3, -1.0f, -1.0f, -1.0f, "P,-1,-1,-1,Unknown," + tail},
        {"mcswlt", 2, 453.25f, 525.5f, 630.0f, ""},
        {"MCSWLT ", 2, 453.25f, 525.5f, 630.0f, ""},
        {"MCSCIS", 2, 453.25f, 525.5f, 630.0f, ""},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.bin));
        test.m_iBinIndex = c.bin;
        test.m_fSinglePeak[kBlue] = c.blue;
        test.m_fSinglePeak[kGreen] = c.green;
        test.m_fSinglePeak[kRed] = c.red;
        EXPECT_EQ(WavelengthLineEnd(test, c.code, "S1"), c.want);
    }
    // Without settings no bin can be named.
    test.m_pSettings = nullptr;
    // A valid looking index with no settings behind it: still P, but the bin is Unknown.
    test.m_iBinIndex = 0;
    EXPECT_EQ(WavelengthLineEnd(test, "MCSWLT", "S1").substr(0, 2), "P,");
    EXPECT_NE(WavelengthLineEnd(test, "MCSWLT", "S1").find(",Unknown,"), std::string::npos);
}

// The serial edit and nothing else, for the station without a dialog.
class SerialOnly final : public IStationControls {
public:
    explicit SerialOnly(std::string serial) : m_serial(std::move(serial)) {}
    void SetSerialPattern(const std::string&) override {}
    void SetSerialColours(uint32_t, uint32_t) override {}
    // Reports each serial as matching, so the station treats the text given to the constructor as
    // valid.
    bool UpdateSerialMatch() override { return true; }
    std::string SerialText() const override { return m_serial; }
    void SetSerialText(const std::string& text) override { m_serial = text; }
    void EnableSerial(bool) override {}
    void FocusSerial() override {}
    void EnableContinue(bool) override {}
    void FocusContinue() override {}
    void PumpMessages() override {}
    void ShowStatusLine(const std::string&) override {}

private:
    std::string m_serial;
};

// The wavelength station is the station library's bookkeeping with the
// wavelength variant: TestCode from the host program's ini, no last valid
// serial kept (there is no "Reuse Serial No.").
TEST(WavelengthRecords, TheStationTakesTheHostsTestCodeAndKeepsNoLastValidSerial)
{
    plat::testing::TempRoot root;
    fs::create_directories(root.sub("host"));
    std::ofstream(root.sub("host/program.ini"), std::ios::binary)
        << "[Setup]\r\nTestCode = MCSWLT\r\nSerialNumberMask_Oem0 = WL?????\r\n";
    SerialOnly controls("WL00001");
    StationSeams seams;
    // The ini is sought beside this path under the same name with .ini, so program.bin leads to
    // the program.ini written above. The .bin itself need not exist.
    seams.programPath = root.sub("host/program.bin");
    CWavelengthStation station(controls, seams);
    // The code is empty until the ini has been read, so the value below cannot be a preset.
    EXPECT_EQ(station.TestCode(), "");
    station.ReadFromIniFile();
    EXPECT_EQ(station.TestCode(), kWavelengthTestCode);
    EXPECT_EQ(station.Bookkeeping().Setup().SerialNumberMask_Oem0, "WL?????");
    station.OnEnChangeEditSerialNumber();
    // The serial is valid and the change was reported, yet the station keeps its starting text.
    EXPECT_EQ(station.Bookkeeping().LastValidSerial(), "EMPTY");
    // The shipped maker builds this station.
    auto made = MakeWavelengthStation(seams)(controls);
    EXPECT_NE(dynamic_cast<CWavelengthStation*>(made.get()), nullptr);
}

TEST(WavelengthRecords, TheResultIniReadsBackValueByValue)
{
    plat::testing::TempRoot root;
    CMeasureWavelength_Test test;
    CResults_MeasureWavelength r;
    // Chosen to show the rounding to two decimals: 631.004 is written as 631.00.
    r.m_fSinglePeak[kRed] = 631.004f;
    r.m_fSinglePeak[kGreen] = 525.0f;
    r.m_fSinglePeak[kBlue] = -1.0f;
    r.m_iBaseLevel[kRed] = 100;
    r.m_iBaseLevel[kGreen] = -3;
    r.m_iBaseLevel[kBlue] = 0;
    r.m_iMaximum[kRed] = 65535;
    r.m_iMaximum[kGreen] = 32768;
    // 655 * 100 / 65536 is just below 1, so the share is written as 0%.
    r.m_iMaximum[kBlue] = 655;
    r.m_iAllBaseLevel = 12;
    r.m_iAllAtMaximumIndex[kRed] = 4000;
    r.m_iAllAtMaximumIndex[kGreen] = 5000;
    r.m_iAllAtMaximumIndex[kBlue] = 6000;
    test.m_pResults = &r;
    // The wavelength station writes the module's record: the serial as the
    // edit is read (31 characters), the time, then the wavelength keys.
    SerialOnly controls(std::string(40, 'S'));
    StationSeams seams;
    seams.programPath = root.sub("host/program.bin");
    // A fixed clock, because the time goes into both the file name and the CurrentTimeUTC key.
    seams.now = [] { return std::time_t{1709622489}; };  // 2024-03-05 07:08:09 UTC
    CWavelengthStation station(controls, seams);
    station.SetLogRoots(root.sub("logs"), "");
    // The mask is 31 characters long like the cut serial. Its two X mark the characters that name
    // the upper folder, here SS.
    station.SetSubSerialMask("XX" + std::string(29, '?'));
    station.SetSettingsIniBaseName("settings");
    ASSERT_EQ(station.DetermineOutputPaths(), 0u);
    const ModuleRecord record = MakeWavelengthModuleRecord(test, kWavelengthTestCode);
    // No settings record is attached to this test, and the record then asks for no database line.
    EXPECT_FALSE(record.writeDbLine);
    EXPECT_EQ(record.resultIniSection, kWavelengthResultSection);
    station.SaveResults(record);
    const std::string path = station.ResultIniPath();
    // Log root, folder of the sub serial, folder of the serial, then time and settings name. The
    // serial of 40 characters appears with 31.
    EXPECT_EQ(path, root.sub("logs") + "/SS/" + std::string(31, 'S') + "/2024-03-05_07.08.09_settings.ini");
    CIni back;
    back.Load(path);
    // Keys and order as they stand in the file, with their mixed upper and lower case; the
    // comparison of whole lists notices a changed order or an extra key too.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Serial No.", std::string(31, 'S')},
        {"CurrentTimeUTC", "2024/03/05  07:08:09"},
        {"Blue", "-1.00"},
        {"Green", "525.00"},
        {"RED", "631.00"},
        {"RED Base", "100"},
        {"GREEN Base", "-3"},
        {"BLUE Base", "0"},
        {"RED Max", "65535 (99%)"},
        {"GREEN Max", "32768 (50%)"},
        {"Blue Max", "655 (0%)"},
        {"Base_RGB", "12"},
        {"RGB RED Max", "4000"},
        {"RGB GREEN Max", "5000"},
        {"RGB BLUE Max", "6000"},
    };
    EXPECT_EQ(back.GetSectionLines(kWavelengthResultSection), want);

    // The same values as Python's configparser reads them, key names as written.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string listed = root.sub("listed.txt");
    const plat::RunResult run = plat::RunProgram(
        {python, std::string(WAVELENGTH_TEST_SOURCE_DIR) + "/result_ini_reader.py", path, listed});
    // Only a missing interpreter skips this part. A script that starts and fails is an error,
    // which the next line catches.
    if (!run.started) GTEST_SKIP() << "python3 is not installed: the configparser reading is skipped";
    ASSERT_EQ(run.exitStatus, 0);
    std::ifstream in(listed);
    std::vector<std::pair<std::string, std::string>> read;
    for (std::string line; std::getline(in, line);) {
        // Split at the first '=', so a value could hold another one without harm.
        const size_t at = line.find('=');
        ASSERT_NE(at, std::string::npos) << line;
        read.emplace_back(line.substr(0, at), line.substr(at + 1));
    }
    // Held against the same list as the ini class, so a file that only our own reader understands
    // would fail here.
    EXPECT_EQ(read, want);
}

TEST(WavelengthDialogParts, ElapsedTextAndTheFixedTextOfATestSuiteFailure)
{
    struct ElapsedCase {
        int passes;
        const char* text;
    };
    // Ten passes make a second, and minutes and seconds are joined by a dot: 1234 passes are 123
    // s, so 2.03. Parts of a second are cut, as 599 gives 0.59, and minutes run on past an hour,
    // as 36000 gives 60.00.
    for (const ElapsedCase& c : {ElapsedCase{0, "Elapsed: 0.00"}, ElapsedCase{10, "Elapsed: 0.01"},
                                 ElapsedCase{599, "Elapsed: 0.59"}, ElapsedCase{600, "Elapsed: 1.00"},
                                 ElapsedCase{1234, "Elapsed: 2.03"}, ElapsedCase{36000, "Elapsed: 60.00"}})
        EXPECT_EQ(CMeasureWavelength_Dialog::ElapsedText(c.passes), c.text) << c.passes;
    // Must exist before the call, so that the box is recorded instead of shown.
    plat::testing::NotifyRecorder notices;
    CMeasureWavelength_Dialog::GetErrorText_NonUser(ToQlnResult(1084), 0, "Set Light Levels");
    ASSERT_EQ(notices.shown().size(), 1u);
    EXPECT_EQ(notices.shown()[0].caption, "Set Light Levels");
    // The third argument becomes the caption, and the text is the fixed one for the number wrapped
    // by ToQlnResult().
    EXPECT_EQ(notices.shown()[0].text, TestSuiteErrorText(1084));
}

}  // namespace
}  // namespace qln::checkbench
