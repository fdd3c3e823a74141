// The plug-in's list and its clean-scanner item on the scripted stand-in
// scanner (handle 100), offscreen: the list in the table's order with the
// table's titles, the string table, the dialog's counting of sensor ticks
// (a table of sensor scripts), every ending of the dialog and the item's
// run pattern (no refeed, the handle left open, a fresh state per run).
#include <QKeyEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "CaptionFit.h"
#include "CheckbenchTestApp.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/plugin/CleanScanner.h"
#include "checkbench/plugin/ItemTable.h"
#include "checkbench/plugin/MatchItems.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {

using namespace qln::checkbench;
using checkbenchtest::Button1;
using checkbenchtest::ClickWhenOk;
using checkbenchtest::ShownCleanDialog;
using checkbenchtest::WhileShown;

constexpr int kSensorKey = 0x85 << 16 | 2;
constexpr int kHandle = 100;

qlntest::Answer Sensors(uint32_t bits)
{
    return {0, {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
                static_cast<uint8_t>(bits), 0, 0, 0, 0}};
}
const qlntest::Answer kClear = Sensors(0);
const qlntest::Answer kSet = Sensors(kCleaningSensorBit);
const qlntest::Answer kFailed = {9, {}};

class CheckbenchItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)checkbenchtest::App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_log = m_root.path() + "/checkbench.log";
        SetLogFile(m_log);
        CTestItemCleanScanner::SetTickIntervalForTesting(1);
    }
    void TearDown() override
    {
        CTestItemCleanScanner::SetTickIntervalForTesting(1000);
        SetLogFile("");
        InstallFakeScanner(nullptr);
    }
    void Script(std::initializer_list<qlntest::Answer> reads, qlntest::Answer last)
    {
        m_scanner.reads[kSensorKey] = std::deque<qlntest::Answer>(reads);
        m_scanner.lastRead[kSensorKey] = last;
    }
    size_t SensorReads() const
    {
        size_t n = 0;
        for (const auto& c : m_scanner.Of("read"))
            if (c.a == 0x85 && c.b == 2) ++n;
        return n;
    }
    std::string Log() const
    {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    QlnResult RunItem(BaseTestItem& item, bool direct = false)
    {
        return direct ? item.RunDirect(kHandle) : item.Run(kHandle);
    }

    plat::testing::TempRoot m_root;
    qlntest::ScriptedScanner m_scanner;
    std::string m_log;
};

TEST_F(CheckbenchItem, ListHoldsTheBuiltRowsInTableOrderWithTheirTitles)
{
    const auto& table = CheckbenchItemTable();
    std::unique_ptr<CTestItemList> list(MakeCheckbenchItems());
    ASSERT_NE(list, nullptr);
    size_t at = 0;
    std::set<std::string> titles;
    for (size_t row = 0; row < table.size(); ++row) {
        EXPECT_EQ(table[row].position, static_cast<int>(row) + 1);
        const std::string title = RowTitle(table[row]);
        // A number, a point, a blank and a text; unique inside the plug-in.
        EXPECT_TRUE(titles.insert(title).second) << title;
        EXPECT_NE(title.find(". "), std::string::npos) << title;
        if (table[row].make == nullptr) continue;
        ASSERT_LT(at, list->GetCount()) << title;
        std::unique_ptr<std::string> name(list->GetAt(at)->GetName());
        EXPECT_EQ(*name, title) << "position " << at;
        ++at;
    }
    EXPECT_EQ(at, list->GetCount());
    EXPECT_EQ(table.size(), 15u);
}

TEST_F(CheckbenchItem, ItemTableAndStringTableHoldTheirTexts)
{
    const std::pair<int, const char*> strings[] = {
        {10500, "51. CIS Focus Jig Test"}, {10501, "53. CIS Match Test"}, {10502, "54. IT8 Match Test"},
        {10600, "52. Clean Scanner"},      {10601, "&Cancel"},            {10602, "&OK"},
    };
    for (const auto& [id, text] : strings) EXPECT_EQ(CheckbenchString(id), text) << id;
    EXPECT_EQ(CheckbenchString(10603), "");
    const char* titles[] = {"72. A2 CIS Jig Test",    "51. CIS Focus Jig Test", "53. CIS Match Test",
                            "54. IT8 Match Test",     "52. Clean Scanner",      "56. Check QR Code",
                            "64. Check Visually",     "65. Check Sound",        "68. Check USB 3",
                            "70. Check User Confirm", "62. Visual image Quality", "63. Set Model",
                            "66. Measure Wavelength", "69. CIS Element",        "81. Check Linearity"};
    const auto& table = CheckbenchItemTable();
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(RowTitle(table[i]), titles[i]) << i;
    // Rows 2-5 take their titles from the string table.
    for (size_t i = 1; i <= 4; ++i) EXPECT_NE(table[i].titleString, 0) << i;
    EXPECT_STREQ(table[4].className, "CTestItemCleanScanner");
    EXPECT_NE(table[4].make, nullptr);
}

TEST_F(CheckbenchItem, GetNameReturnsANewStringEachCall)
{
    CTestItemCleanScanner item;
    std::unique_ptr<std::string> a(item.GetName());
    std::unique_ptr<std::string> b(item.GetName());
    ASSERT_NE(a.get(), b.get());
    EXPECT_EQ(*a, "52. Clean Scanner");
    EXPECT_EQ(*a, *b);
}

// The dialog's ticks, one OnTimer each, against a script of sensor reads.
struct TickCase {
    const char* name;
    std::vector<qlntest::Answer> reads;  // one per tick
    int doneAtTick;                      // 0: never done in these ticks
    int counted;                         // counted seconds after all ticks
};

TEST_F(CheckbenchItem, DialogCountsClearSensorTicks)
{
    std::vector<qlntest::Answer> clear11(11, kClear);
    std::vector<qlntest::Answer> alternating;
    for (int i = 0; i < 11; ++i) {
        alternating.push_back(kClear);
        if (i < 10) alternating.push_back(kSet);
    }
    std::vector<qlntest::Answer> withFailures;
    for (int i = 0; i < 11; ++i) {
        withFailures.push_back(kFailed);
        withFailures.push_back(kClear);
    }
    std::vector<qlntest::Answer> otherBits(11, Sensors(~kCleaningSensorBit));
    std::vector<qlntest::Answer> tenClear(10, kClear);
    tenClear.insert(tenClear.end(), 20, kSet);
    const TickCase cases[] = {
        {"clear on every tick", clear11, 11, 11},
        {"set ticks between clear ones", alternating, 21, 11},
        {"failed reads neither count nor stop", withFailures, 22, 11},
        {"other bits set, 0x20 clear", otherBits, 11, 11},
        {"ten clear, then set", tenClear, 0, 10},
        {"every read fails", std::vector<qlntest::Answer>(30, kFailed), 0, 0},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.reads[kSensorKey] = std::deque<qlntest::Answer>(c.reads.begin(), c.reads.end());
        m_scanner.lastRead[kSensorKey] = kFailed;
        CScanner scanner;
        scanner.AttachHandle(kHandle);
        CDialogCleanScanner dialog;
        dialog.SetScanner(&scanner);
        dialog.m_timerIntervalMs = 60000;  // ticks come from the test only
        dialog.OnInitDialog();
        EXPECT_EQ(Button1(dialog)->text(), "&Cancel");
        EXPECT_TRUE(dialog.TimerRunning());
        const size_t before = SensorReads();
        int doneAt = 0;
        for (size_t tick = 1; tick <= c.reads.size(); ++tick) {
            dialog.OnTimer(CDialogCleanScanner::kTimerId);
            if (dialog.IsDone() && doneAt == 0) doneAt = static_cast<int>(tick);
            // Another timer's tick reads nothing.
            dialog.OnTimer(1);
        }
        EXPECT_EQ(doneAt, c.doneAtTick);
        EXPECT_EQ(dialog.CountedSeconds(), c.counted);
        EXPECT_EQ(Button1(dialog)->text(), c.doneAtTick ? "&OK" : "&Cancel");
        EXPECT_EQ(dialog.TimerRunning(), c.doneAtTick == 0);
        // Reads stop with the timer.
        EXPECT_EQ(SensorReads() - before, c.doneAtTick ? static_cast<size_t>(c.doneAtTick) : c.reads.size());
    }
}

TEST_F(CheckbenchItem, DialogShowsItsTextAndTakesTheGlobalCaption)
{
    CDialogCleanScanner plain;
    plain.OnInitDialog();
    EXPECT_EQ(plain.windowTitle(), "Clean Scanner");
    auto* text = plain.findChild<QLabel*>("1531");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Please clean scanner and click OK when done.\n\nYou must spend at least 10 seconds "
                            "cleaning before OK button becomes available.");
    plain.StopCleanTimer();
    CCaption::SetGlobalCaptionPointer("52. Line 3 cleaning");
    CDialogCleanScanner captioned;
    captioned.OnInitDialog();
    CCaption::SetGlobalCaptionPointer(nullptr);
    EXPECT_EQ(captioned.windowTitle(), "52. Line 3 cleaning");
}

// Every caption of the dialog fits its control at the dialog's font once
// its layout placed it, with either label of its button.
TEST_F(CheckbenchItem, EveryCaptionOfTheDialogFitsItsControl)
{
    CDialogCleanScanner dialog;
    dialog.OnInitDialog();
    dialog.StopCleanTimer();
    dialog.show();
    for (const char* label : {"&Cancel", "&OK"}) {
        Button1(dialog)->setText(label);
        QCoreApplication::processEvents();
        std::string all;
        for (const std::string& line : qlntest::ClippedCaptions(dialog))
            all += line + "\n";
        EXPECT_EQ(all, "") << label;
    }
}

TEST_F(CheckbenchItem, ClearSensorsEndTheItemWithZeroWithoutRefeed)
{
    Script({}, kClear);
    CTestItemCleanScanner item;
    auto click = ClickWhenOk();
    EXPECT_EQ(RunItem(item), 0u);
    EXPECT_TRUE(click->Finished());
    EXPECT_EQ(SensorReads(), 11u);
    // The handle is the host's and the paper stays where it is.
    EXPECT_EQ(m_scanner.Count("close"), 0u);
    EXPECT_EQ(m_scanner.Count("release"), 0u);
    EXPECT_EQ(m_scanner.Count("send"), 0u);
    EXPECT_EQ(m_scanner.Count("objpos"), 0u);
    // The title with its date and time.
    EXPECT_TRUE(std::regex_search(Log(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]+\t52\\. Clean Scanner")))
        << Log();
}

// Every ending but the button in the done state gives error 1068.
TEST_F(CheckbenchItem, EarlyEndingsGiveError1068)
{
    ASSERT_EQ(ToQlnResult(kCleanScannerFailed), 0x8437042Cu);
    struct Ending {
        const char* name;
        std::function<void(QDialog&)> end;
    };
    const Ending endings[] = {
        {"button before done", [](QDialog& d) { Button1(d)->click(); }},
        {"escape", [](QDialog& d) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &press);
         }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        // Clear ticks come and go; the dialog is ended after a few of them.
        Script({kClear, kClear, kClear, kClear, kClear}, kSet);
        CTestItemCleanScanner item;
        size_t readsAtEnd = 0;
        WhileShown end([&](QDialog& d) {
            if (SensorReads() < 3) return false;
            readsAtEnd = SensorReads();
            e.end(d);
            return true;
        });
        EXPECT_EQ(RunItem(item), 0x8437042Cu);
        EXPECT_TRUE(end.Finished());
        // Nothing is read once the dialog is gone, though a tick was due.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(SensorReads(), readsAtEnd);
    }
}

TEST_F(CheckbenchItem, ScannerRefusingEveryReadWaitsUntilCancelled)
{
    Script({}, kFailed);
    CTestItemCleanScanner item;
    WhileShown cancel([&](QDialog& d) {
        // The timer keeps running through failed reads.
        if (SensorReads() < 25) return false;
        EXPECT_EQ(Button1(d)->text(), "&Cancel");
        Button1(d)->click();
        return true;
    });
    EXPECT_EQ(RunItem(item), ToQlnResult(1068));
}

TEST_F(CheckbenchItem, RunDirectEqualsRunAndASecondRunStartsAfresh)
{
    CTestItemCleanScanner item;
    for (bool direct : {false, true, false}) {
        SCOPED_TRACE(direct ? "RunDirect" : "Run");
        // Ten clear reads, then set: a run that kept its count would finish.
        m_scanner.reads[kSensorKey] = std::deque<qlntest::Answer>(10, kClear);
        m_scanner.lastRead[kSensorKey] = kSet;
        const size_t before = SensorReads();
        WhileShown cancel([&](QDialog& d) {
            if (SensorReads() < before + 15) return false;
            EXPECT_EQ(Button1(d)->text(), "&Cancel");
            Button1(d)->click();
            return true;
        });
        EXPECT_EQ(RunItem(item, direct), ToQlnResult(1068));
        Script({}, kClear);
        auto click = ClickWhenOk();
        EXPECT_EQ(RunItem(item, direct), 0u);
    }
}

TEST_F(CheckbenchItem, InvalidHandleGivesAResultCode)
{
    CTestItemCleanScanner item;
    // The stand-in knows handle 100 only in name; the run neither checks
    // the handle nor crashes, and the dialog reports through its ending.
    m_scanner.lastRead[kSensorKey] = kFailed;
    int polls = 0;
    WhileShown cancel([&](QDialog& d) {
        if (++polls < 20) return false;
        Button1(d)->click();
        return true;
    });
    EXPECT_EQ(item.Run(kNoScannerHandle), ToQlnResult(1068));
}

// The colour match items closed without a test: the engine's result code
// is still 0, the title goes to the log and the paper is refed.
TEST_F(CheckbenchItem, MatchItemsWithoutATestReturnZero)
{
    struct Row {
        std::unique_ptr<BaseTestItem> item;
        const char* dialog;
        const char* title;
    };
    Row rows[] = {{MakeCisMatchItem(), "10503", "53. CIS Match Test"}, {MakeIt8MatchItem(), "10504", "54. IT8 Match Test"}};
    for (Row& row : rows) {
        std::unique_ptr<std::string> name(row.item->GetName());
        EXPECT_EQ(*name, row.title);
        checkbenchtest::WhileShownNamed cancel(row.dialog, [](QDialog& d) {
            auto* b = d.findChild<QPushButton*>("2");
            if (b == nullptr) return false;
            b->click();
            return true;
        });
        EXPECT_EQ(RunItem(*row.item), 0u) << row.title;
        EXPECT_TRUE(cancel.Finished()) << row.title;
        EXPECT_NE(Log().find(row.title), std::string::npos);
    }
    EXPECT_EQ(m_scanner.Count("close"), 0u);
}

}  // namespace
