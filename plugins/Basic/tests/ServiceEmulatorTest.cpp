// libBasic.so in the host service library's program folder, on the emulated
// scanner: the service lists "5. Lamp Test" and "6. Motor Test"; the lamp
// test toggled twice and closed, and the motor test set to 1500 Hz forward
// and closed, leave the lamp and motor blocks in the station's command log
// in the order the dialogs send them.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "BasicTestSupport.h"
#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "emulator/scanner_emulator.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

constexpr char kSerial[] = "BAS00005";

// Steps through the shown dialog: each step runs once it returns true.
class DialogSteps {
public:
    using Step = std::function<bool(QDialog&)>;
    // The steps must exist before RunTest is called: that call holds the test's thread until the
    // dialog is left, and only a timer served by the dialog's own event loop can act in the
    // meantime. A tick carries out one step at most, so the dialog gets back to its events between
    // two clicks.
    explicit DialogSteps(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // The test of m_next comes before the indexing below, so ticks after the last step do
            // nothing and m_dialog keeps the name seen at the last attempted step.
            if (d == nullptr || !d->isVisible() || m_next >= m_steps.size()) return;
            m_dialog = d->objectName();
            // A step that returns false is tried again on the next tick; the steps after it wait,
            // which keeps their order.
            if (m_steps[m_next](*d)) ++m_next;
        });
        m_poll.start(20);
    }
    // True at once for an empty list. The last step has to be the one that closes the dialog, as
    // nothing in this class does so.
    bool Finished() const { return m_next == m_steps.size(); }
    QString Dialog() const { return m_dialog; }

private:
    QTimer m_poll;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    QString m_dialog;
};

QPushButton* Button(QDialog& d, const char* id) { return d.findChild<QPushButton*>(id); }

// Clicks the button once it is enabled and reads `text` (any text when null).
DialogSteps::Step ClickWhen(const char* id, const char* text = nullptr)
{
    // Both pointers are captured as they are, so the strings must outlive the steps; literals do.
    // Qt ignores click() on a disabled button, so without the isEnabled test a step could count as
    // done with no click made.
    return [id, text](QDialog& d) {
        QPushButton* b = Button(d, id);
        if (b == nullptr || !b->isEnabled() || (text != nullptr && b->text() != text)) return false;
        b->click();
        return true;
    };
}

TEST(BasicInTheServiceDiscovery, TheServiceListsBothItems)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(BASIC_PLUGIN, program + "libBasic.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 2u);
    const auto* lamp = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    const auto* motor = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(1).get());
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(motor, nullptr);
    // rfind with position 0 tests for a prefix: path, index and title must match, while the text
    // after the title is left open.
    EXPECT_EQ(lamp->GetDescription().rfind(program + "libBasic.so\t0\t5. Lamp Test", 0), 0u) << lamp->GetDescription();
    EXPECT_EQ(motor->GetDescription().rfind(program + "libBasic.so\t1\t6. Motor Test", 0), 0u)
        << motor->GetDescription();
}

// A test calls Start, finds its item with Position, clears the log, sets up the steps, runs the
// item and then compares Blocks.
class BasicInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)basictest::App();
        InstallPlugin(BASIC_PLUGIN, "libBasic.so");
    }
    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.displayName = "Emulated Basic Scanner";
        s.lamp.type = 1;
        s.lamp.lcae = {'C', 3};
        s.motor.minHz = 100;
        s.motor.maxHz = 2000;
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-BASIC", kSerial));
        ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    }
    int Position(const std::string& title) const
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libBasic.so\t";
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string& d = entries[i]->GetDescription();
            // The tab before the title ties the match to the start of a field: "5. Lamp Test" is
            // not found in "15. Lamp Test".
            if (d.rfind(plugin, 0) == 0 && d.find("\t" + title) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }
    // The blocks of the lamp, motor and exit commands, in order.
    std::vector<std::string> Blocks() const
    {
        std::vector<std::string> blocks;
        for (const auto& e : m_emulator->CommandLog()) {
            const std::size_t at = e.note.find(": ");
            // The 2 skips the colon and the space, so a note "diagnostic x: 00 01" gives "00 01".
            if (e.note.rfind("diagnostic ", 0) == 0 && at != std::string::npos) blocks.push_back(e.note.substr(at + 2));
        }
        return blocks;
    }
};

// On and off differ in the fifth byte only.
const std::string kLampOn = "00 13 00 03 01 00 00";
const std::string kLampOff = "00 13 00 03 00 00 00";
const std::string kExit = "00 00 00 01 00";

TEST_F(BasicInTheService, TheLampTestTogglesTwiceAndLeavesTheTest)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int position = Position("5. Lamp Test");
    ASSERT_GE(position, 0);
    // Drops what the start logged, so that Blocks begins with the dialog's own commands.
    m_emulator->ClearCommandLog();
    // Off, on again (each once the report has enabled the button), Exit.
    DialogSteps steps({ClickWhen("1005", "&Set lamp OFF"), ClickWhen("1005", "&Set lamp ON"),
                       ClickWhen("1024")});
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_TRUE(steps.Finished());
    EXPECT_EQ(steps.Dialog(), "160");
    // Three pairs for two toggles: the first lamp-on block precedes both clicks, and the closing
    // click adds none.
    EXPECT_EQ(Blocks(), (std::vector<std::string>{kLampOn, kExit, kLampOff, kExit, kLampOn, kExit}));
    EXPECT_FALSE(m_emulator->GetStationState(0).lampTest);
}

TEST_F(BasicInTheService, TheMotorTestRunsForwardAt1500HzAndLeavesTheTest)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int position = Position("6. Motor Test");
    ASSERT_GE(position, 0);
    m_emulator->ClearCommandLog();
    DialogSteps steps({[](QDialog& d) {
                           auto* box = d.findChild<QLineEdit*>("1020");
                           // The opening's texts are shown once painted.
                           auto* max = d.findChild<QLabel*>("1030");
                           // 2000 is the maxHz given in Start.
                           if (box == nullptr || max == nullptr || max->text() != "(2000 Hz)") return false;
                           box->setText("1500");
                           return true;
                       },
                       ClickWhen("1016"), ClickWhen("2")});
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_TRUE(steps.Finished());
    EXPECT_EQ(steps.Dialog(), "162");
    const std::string reverseMax = "00 14 00 04 01 00 ff ff";
    // 1500 is 0x05DC (5 * 256 + 220), high byte first; the last pair repeats it with the fifth
    // byte 00.
    EXPECT_EQ(Blocks(), (std::vector<std::string>{reverseMax, kExit, reverseMax, kExit, "00 14 00 04 01 00 05 dc", kExit,
                                                  "00 14 00 04 00 00 05 dc", kExit}));
    EXPECT_FALSE(m_emulator->GetStationState(0).motorTest.active);
}

}  // namespace
