// "63. Set Model" against the network scanner emulator, offscreen: the
// buttons the suite ini's two models give for the scanner's hardware
// variant, and switches that write the model code into buffer 144,
// cold-reboot the station and check the variant it then reports (the
// emulator's modelChanges), on the platform's manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/checks/SetModel.h"
#include "checkbench/checks/SetModelDialog.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsModels.h"

namespace setmodeltest {
namespace {

using namespace qln::checkbench;

constexpr uint8_t kReserve = 0x16;
constexpr uint8_t kRelease = 0x17;
constexpr uint8_t kSendDiagnostic = 0x1D;
constexpr uint8_t kWriteBuffer = 0x3B;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "checkbench_set_model_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Model {
    std::string name;
    std::string code;
    std::string variant;
};

std::string Section(const char* section, const Model& m)
{
    return std::string("[") + section + "]\r\nModelCode=" + m.code + "\r\nScannerName=" + m.name +
           "\r\nResultingHardWareVariant=" + m.variant + "\r\n";
}

const Model kAlpha{"Alpha 36", "CODE-ALPHA", "A"};
const Model kBeta{"Beta 44", "CODE-BETA", "B"};

class SetModelOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override { (void)App(); }
    void TearDown() override
    {
        CCaption::SetGlobalIniFilePointer(nullptr);
        SetProgramFolderForTesting("");
        EmulatorStationTest::TearDown();
    }
    void Open(char variant, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-SETMODEL", "SM0000000001", [&](qlnemu::ScannerSettings& s) {
            s.hardwareVariant = variant;
            // A family with a model folder of its own.
            s.familyCode = 3;
            s.modelChanges["CODE-ALPHA"] = {s.familyCode, 'A'};
            s.modelChanges["CODE-BETA"] = {s.familyCode, 'B'};
            s.modelChanges["CODE-GAMMA"] = {s.familyCode, 'C'};
            if (more) more(s);
        }));
        HookLibrary("setmodel.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.ReserveScanner(true), 0);
        m_emulator->ClearCommandLog();
    }
    void UseSuiteIni(const std::string& text)
    {
        m_ini = m_root.sub("suite.ini");
        std::ofstream(m_ini, std::ios::binary) << text;
        CCaption::SetGlobalIniFilePointer(m_ini.c_str());
    }
    static QPushButton* ButtonOf(QDialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }
    static std::string TextOf(QDialog& d, int id)
    {
        return d.findChild<QLabel*>(QString::number(id))->text().toStdString();
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : qlntest::ReadLogLines(m_root.sub("setmodel.log")))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // The unit's reservation after the commands so far: the last reserve or release.
    int LastReservation() const
    {
        int last = 0;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && (e.opcode() == kReserve || e.opcode() == kRelease)) last = e.opcode();
        return last;
    }
    int Count(uint8_t opcode) const
    {
        int n = 0;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode) ++n;
        return n;
    }
    char VariantNow()
    {
        m_s.ClearInquiryPages();
        return static_cast<char>(m_s.InquiryPages().GetUInt8(PageC0, 32, 'A'));
    }
    std::string m_ini;
};

struct ButtonCase {
    const char* name;
    char scannerVariant;
    Model a, b;
    bool aEnabled, bEnabled;
    const char* current;
};

TEST_F(SetModelOnEmulator, TheButtonsFollowTheScannersVariant)
{
    const Model betaAsA{"Alpha 36", "CODE-ALPHA", "B"};
    const ButtonCase cases[] = {
        {"variant B: model B is the scanner", 'B', kAlpha, kBeta, true, false, "Beta 44"},
        {"variant A: model A is the scanner", 'A', kAlpha, kBeta, false, true, "Alpha 36"},
        {"both name the variant: model B's name", 'B', betaAsA, kBeta, false, false, "Beta 44"},
        {"neither: Default", 'C', kAlpha, kBeta, true, true, "Default"},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open(c.scannerVariant));
        UseSuiteIni(Section("CallProgram_Model_A", c.a) + Section("CallProgram_Model_B", c.b));
        SetModelState state(&m_s, nullptr, nullptr);
        CSetModel_Dialog dialog(state);
        dialog.OnInitDialog();
        dialog.show();
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Set model.");
        EXPECT_EQ(TextOf(dialog, 8045), std::string("Current scanner type is: ") + c.current);
        EXPECT_EQ(ButtonOf(dialog, 8042)->isEnabled(), c.aEnabled);
        EXPECT_EQ(ButtonOf(dialog, 8043)->isEnabled(), c.bEnabled);
        EXPECT_EQ(ButtonOf(dialog, 8042)->text().toStdString(), "Switch to model " + c.a.name);
        EXPECT_EQ(ButtonOf(dialog, 8043)->text().toStdString(), "Switch to model " + c.b.name);
        EXPECT_TRUE(ButtonOf(dialog, 8042)->isVisible());
        EXPECT_FALSE(ButtonOf(dialog, 8044)->isVisible());
        EXPECT_FALSE(ButtonOf(dialog, 1)->isVisible());
        EXPECT_EQ(ButtonOf(dialog, 2)->text().toStdString(), "E&xit");
        StopStation();
    }
}

TEST_F(SetModelOnEmulator, MissingSectionsHideBothButtonsAndShowDefault)
{
    ASSERT_NO_FATAL_FAILURE(Open('B'));
    UseSuiteIni("[Setup]\r\nErrorFlow=Stop\r\n");
    SetModelState state(&m_s, nullptr, nullptr);
    CSetModel_Dialog dialog(state);
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_EQ(TextOf(dialog, 8045), "Current scanner type is: Default");
    for (int id : {8042, 8043, 8044}) EXPECT_FALSE(ButtonOf(dialog, id)->isVisible()) << id;
    EXPECT_TRUE(ButtonOf(dialog, 2)->isVisible());
}

// Without a global ini the models come from the family's folder below the
// program's folder.
TEST_F(SetModelOnEmulator, WithoutAGlobalIniTheFamilysSuiteIniIsRead)
{
    ASSERT_NO_FATAL_FAILURE(Open('A'));
    const std::string folder = m_root.sub("program") + "/";
    const std::string family = qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m_s.GetScannerFamily()));
    ASSERT_FALSE(family.empty());
    std::filesystem::create_directories(folder + family);
    std::ofstream(folder + family + "/Fidello.ini", std::ios::binary)
        << Section("CallProgram_Model_A", kAlpha) << Section("CallProgram_Model_B", kBeta);
    SetProgramFolderForTesting(folder);
    SetModelState state(&m_s, nullptr, nullptr);
    EXPECT_EQ(state.SuiteIniPath(), folder + family + "/Fidello.ini");
    state.ReadModelSettings();
    ASSERT_NE(state.ModelB(), nullptr);
    EXPECT_EQ(state.ModelB()->ScannerName, "Beta 44");
    // Model C is model B read once more.
    ASSERT_NE(state.ModelC(), nullptr);
    EXPECT_EQ(state.ModelC()->ModelCode, "CODE-BETA");
}

// A page 192 that ends before byte 32 gives the default variant "A".
TEST_F(SetModelOnEmulator, AScannerWithoutTheVariantByteCountsAsVariantA)
{
    ASSERT_NO_FATAL_FAILURE(Open('B', [](qlnemu::ScannerSettings& s) { s.inquiryPageLengths[0xC0] = 24; }));
    SetModelState state(&m_s, nullptr, nullptr);
    EXPECT_EQ(state.ReadHardwareVariant(), 'A');
}

TEST_F(SetModelOnEmulator, ASwitchWritesTheCodeRebootsAndReadsTheButtonsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Open('A'));
    UseSuiteIni(Section("CallProgram_Model_A", kAlpha) + Section("CallProgram_Model_B", kBeta));
    SetModelState state(&m_s, nullptr, nullptr);
    CSetModel_Dialog dialog(state);
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_TRUE(ButtonOf(dialog, 8043)->isEnabled());
    ButtonOf(dialog, 8043)->click();
    EXPECT_FALSE(dialog.Switching());
    const std::vector<uint8_t> code = m_emulator->BufferContents(0, 144);
    EXPECT_EQ(std::string(code.begin(), code.end()), "CODE-BETA");
    EXPECT_EQ(m_emulator->GetStationState(0).coldReboots, 1u);
    // Item 10 of buffer 2, which the cold start dropped, is written again.
    const std::vector<uint8_t> buffer2 = m_emulator->BufferContents(0, 2);
    ASSERT_GE(buffer2.size(), 2u);
    EXPECT_EQ(buffer2[0], 10);
    EXPECT_EQ(buffer2[1], 2);
    EXPECT_EQ(state.m_iResult, 0u);
    EXPECT_EQ(LastReservation(), kReserve);
    // The buttons were read again on fresh inquiry data: model B is the scanner now.
    EXPECT_FALSE(ButtonOf(dialog, 8043)->isEnabled());
    EXPECT_TRUE(ButtonOf(dialog, 8042)->isEnabled());
    EXPECT_TRUE(ButtonOf(dialog, 2)->isEnabled());
    EXPECT_EQ(TextOf(dialog, 8045), "Current scanner type is: Beta 44");
    EXPECT_NE(TextOf(dialog, 8030), "");
    EXPECT_FALSE(ButtonOf(dialog, 8044)->isVisible());
}

struct FailedSwitch {
    const char* name;
    Model a, b;
    int button;
    std::function<void(qlnemu::ScannerSettings&)> station;
    std::function<void(qlnemu::Faults&)> faults;
    const char* logged;
    int error;
    bool rebooted;
};

// Every failed switch returns its model's error number and leaves the unit
// reserved; the empty and the too long code reboot nothing.
TEST_F(SetModelOnEmulator, AFailedSwitchReturnsTheModelsErrorAndKeepsTheUnitReserved)
{
    const std::string tooLong(512, 'X');
    const FailedSwitch cases[] = {
        {"empty code of model A", {"Alpha 36", "", "A"}, kBeta, 8042, {}, {}, "ERROR:: Model Code is empty", 1117,
         false},
        {"empty code of model B", kAlpha, {"Beta 44", "", "B"}, 8043, {}, {}, "ERROR:: Model Code is empty", 1118,
         false},
        {"a code of 512 characters", kAlpha, {"Beta 44", tooLong, "B"}, 8043, {}, {},
         "ERROR:: Model Code too long", 1118, false},
        {"the variant after the reboot is not the expected one", kAlpha, {"Beta 44", "CODE-GAMMA", "B"}, 8043, {}, {},
         "Error::Not correct Hardware Variant", 1118, true},
        {"the scanner refuses buffer 144", kAlpha, kBeta, 8043, {},
         [](qlnemu::Faults& f) { f.refuseModelCode = true; }, "Error::Not correct Hardware Variant", 1118, true},
        {"the reboot never ends", kAlpha, kBeta, 8043,
         [](qlnemu::ScannerSettings& s) { s.status.coldRebootStates = {{7, 0, 0}}; }, {},
         "CScanner::WaitForScannerReadyAfterReboot ERROR_TIME_OUT_ON_REQUEST", 1118, true},
    };
    for (const FailedSwitch& c : cases) {
        SCOPED_TRACE(c.name);
        // A variant neither model names: both buttons can be pressed.
        ASSERT_NO_FATAL_FAILURE(Open('D', c.station));
        if (c.faults) {
            qlnemu::Faults f = m_emulator->GetFaults(0);
            c.faults(f);
            m_emulator->SetFaults(0, f);
        }
        UseSuiteIni(Section("CallProgram_Model_A", c.a) + Section("CallProgram_Model_B", c.b));
        SetModelState state(&m_s, nullptr, nullptr);
        CSetModel_Dialog dialog(state);
        dialog.OnInitDialog();
        dialog.show();
        ButtonOf(dialog, c.button)->click();
        EXPECT_EQ(state.m_iResult, ToQlnResult(c.error));
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_EQ(Count(kSendDiagnostic) > 0, c.rebooted);
        EXPECT_EQ(LastReservation(), kReserve);
        EXPECT_TRUE(ButtonOf(dialog, 2)->isEnabled());
        StopStation();
    }
}

TEST_F(SetModelOnEmulator, AVariantMismatchLogsTheExpectedAndTheReadVariant)
{
    ASSERT_NO_FATAL_FAILURE(Open('A'));
    UseSuiteIni(Section("CallProgram_Model_A", kAlpha) + Section("CallProgram_Model_B", {"Beta 44", "CODE-GAMMA", "B"}));
    SetModelState state(&m_s, nullptr, nullptr);
    CSetModel_Dialog dialog(state);
    dialog.OnInitDialog();
    ButtonOf(dialog, 8043)->click();
    const std::vector<std::string> lines = qlntest::ReadLogLines(m_root.sub("setmodel.log"));
    std::size_t at = 0;
    for (const char* text : {"Error::Not correct Hardware Variant", "Expected Hardware Variant", "Read Hardware Variant"}) {
        while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
        ASSERT_LT(at, lines.size()) << text;
        if (std::string(text) == "Expected Hardware Variant") EXPECT_NE(lines[at].find('B'), std::string::npos);
        if (std::string(text) == "Read Hardware Variant") EXPECT_NE(lines[at].find('C'), std::string::npos);
    }
    EXPECT_EQ(state.m_iResult, ToQlnResult(1118));
    EXPECT_EQ(TextOf(dialog, 8045), "Current scanner type is: Default");
}

// A code that holds a zero byte goes to the scanner up to it; one that starts
// with it is empty.
TEST_F(SetModelOnEmulator, ACodeWithAZeroByteIsCutThere)
{
    ASSERT_NO_FATAL_FAILURE(Open('A'));
    SetModelState state(&m_s, nullptr, nullptr);
    state.PrepareSwitch(std::string("CODE-BETA\0TAIL", 14), 'B', 1118);
    EXPECT_EQ(state.ModelCode(), "CODE-BETA");
    EXPECT_EQ(state.SwitchModel(), 0u);
    state.PrepareSwitch(std::string("\0CODE", 5), 'B', 1118);
    EXPECT_EQ(state.SwitchModel(), ToQlnResult(1118));
    EXPECT_EQ(LastReservation(), kReserve);
    // 511 characters still fit.
    state.PrepareSwitch(std::string(511, 'Y'), 'A', 1117);
    EXPECT_FALSE(state.ModelCodeTooLong());
    EXPECT_EQ(state.ModelCode().size(), 511u);
}

// Escape and the close box do nothing while Exit is disabled.
TEST_F(SetModelOnEmulator, EscapeClosesOnlyWhileExitIsEnabled)
{
    ASSERT_NO_FATAL_FAILURE(Open('A'));
    UseSuiteIni(Section("CallProgram_Model_A", kAlpha) + Section("CallProgram_Model_B", kBeta));
    SetModelState state(&m_s, nullptr, nullptr);
    CSetModel_Dialog dialog(state);
    dialog.OnInitDialog();
    dialog.show();
    ButtonOf(dialog, 2)->setEnabled(false);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    ButtonOf(dialog, 2)->setEnabled(true);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace setmodeltest
