// The plug-in's five items: the built library's one export and its list,
// the direct run every item declines, the collection (closed at once, "Test
// 9" without the camera adjustment plug-in, the light path item of the
// program folder's file with the collection's host objects, a missing title,
// an entry without a list), the position item without its records and the
// first-line item on a handle without a scanner. The dialogs are stepped by
// a timer on the application's thread, as a person would.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "ControlTestSupport.h"
#include "StandInRecord.h"
#include "binding/ScanFwd.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsA2Mechanical.h"
#include "sidetrim/firstline/A2CalibrateFirstLineDialog.h"
#include "sidetrim/plugin/SidetrimItems.h"

using namespace sidetrim;

namespace {

using namespace sidetrim;
using Collection = CA2CameraAjustmentCollection_Dialog;

const std::vector<std::string> kTitles = {
    "58. Calibrate First Line", "60. A2 Camera Adjustment Collection", "61. A2 Light Path Adjustment",
    "71. A2 CIS Position Adjustment", "73. A2 CIS Focus Adjustment Wizard"};

QlnResult Code(int number) { return ToQlnResult(number); }

// Steps the modal dialog whose title is `title` on every poll: `step` gets
// the dialog and the count of its polls and returns true when it closed it.
class Operator {
public:
    Operator(QString title, std::function<bool(QDialog&, int)> step) : m_title(std::move(title)), m_step(std::move(step))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || !d->isVisible() || d->windowTitle() != m_title || m_done)
                return;
            ++seen;
            m_done = m_step(*d, seen);
        });
        m_timer.start(10);
    }
    int seen = 0;

private:
    QString m_title;
    std::function<bool(QDialog&, int)> m_step;
    QTimer m_timer;
    bool m_done = false;
};

void Click(QDialog& d, int id) { d.findChild<QPushButton*>(QString::number(id))->click(); }

struct Items : ::testing::Test {
    void SetUp() override
    {
        controlstest::App();
        // The scanner wrapper's calls go through the stand-in scanner
        // library, which the binding unloads at the end: keep it mapped for
        // the leak check.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        (void)keepLoaded;
        m_previous = qln::op::SetOperatorPrompt(&prompt);
    }
    void TearDown() override { qln::op::SetOperatorPrompt(m_previous); }

    qln::op::ScriptedPrompt prompt;
    qln::op::OperatorPrompt* m_previous = nullptr;
};

TEST_F(Items, TheBuiltPluginListsTheFiveItemsInOrderAndEachDeclinesTheDirectRun)
{
    CTestItemPlugin plugin;
    std::string why;
    ASSERT_EQ(plugin.Load(SIDETRIM_PLUGIN, &why), 0u) << why;
    EXPECT_EQ(plugin.GetNames(), kTitles);
    for (const std::string& title : kTitles) {
        BaseTestItem* item = plugin.FindItem(title);
        ASSERT_NE(item, nullptr) << title;
        EXPECT_NE(dynamic_cast<BaseTestItem3*>(item), nullptr) << title;
        EXPECT_EQ(item->RunDirect(kNoScannerHandle), kNoRunDirect) << title;
    }
    // The same list in the items' library.
    std::unique_ptr<CTestItemList> list(MakeSidetrimItems());
    ASSERT_EQ(list->GetCount(), kTitles.size());
    for (size_t i = 0; i < kTitles.size(); ++i) {
        std::unique_ptr<std::string> name(list->GetAt(i)->GetName());
        EXPECT_EQ(*name, kTitles[i]);
    }
}

TEST_F(Items, TheCollectionOpenedAndClosedReturnsZero)
{
    CA2CameraAjustmentCollection_Test item;
    Operator person("A2 Camera Adjustment Collection", [](QDialog& d, int) {
        EXPECT_EQ(d.objectName(), QString::number(Collection::kTemplate));
        auto* ok = d.findChild<QPushButton*>(QString::number(Collection::kOk));
        EXPECT_FALSE(ok->isVisible());
        EXPECT_EQ(d.findChild<QPushButton*>(QString::number(Collection::kTest9))->text(), "Test 9");
        EXPECT_EQ(d.findChild<QPushButton*>(QString::number(Collection::kLightPath))->text(), "A2 Light Path Adjust");
        Click(d, Collection::kExit);
        return true;
    });
    EXPECT_EQ(item.Run(kNoScannerHandle), 0u);
    EXPECT_EQ(person.seen, 1);
}

// No libOptotune.so in the program folder: 944, and the dialog stays open
// for the next button; the light path item of the folder's libSidetrim.so
// (the recording stand-in) then gets the collection item's host objects and
// the collection's handle, and its result is the item's.
TEST_F(Items, TheCollectionRunsItsItemsWithItsHostObjectsAndStaysOpen)
{
    CA2CameraAjustmentCollection_Test item;
    StandInRecord record;
    double hostData = 0;
    item.SetHostObject(&record);
    item.SetHostData(&hostData);
    bool openAfterTest9 = false;
    Operator person("A2 Camera Adjustment Collection", [&](QDialog& d, int poll) {
        if (poll == 1) {
            Click(d, Collection::kTest9);
            return false;
        }
        if (poll == 2) {
            openAfterTest9 = d.isVisible();
            Click(d, Collection::kLightPath);
            return false;
        }
        Click(d, Collection::kExit);
        return true;
    });
    EXPECT_EQ(item.Run(kNoScannerHandle), kStandInResult);
    EXPECT_TRUE(openAfterTest9);
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.hostObject, &record);
    EXPECT_EQ(record.hostData, &hostData);
    EXPECT_EQ(record.handle, kNoScannerHandle);
}

TEST_F(Items, TheCollectionsLoaderCodes)
{
    struct Case {
        const char* file;
        const char* title;
        QlnResult result;
        int runs;
    } cases[] = {
        {"Optotune.dll", "9. Camera Adjustment", Code(944), 0},     // no file
        {"NullList.dll", "61. A2 Light Path Adjustment", Code(944), 0},  // an entry without a list
        {"Sidetrim.dll", "62. No Such Item", Code(1069), 0},         // no item of the title
        {"Sidetrim.dll", "61. A2 Light Path Adjustment", kStandInResult, 1},
    };
    for (const Case& c : cases) {
        StandInRecord record;
        QlnResult result = 12345;
        Collection d(&record, nullptr, nullptr, &result);
        d.RunItem(c.file, c.title);
        EXPECT_EQ(result, c.result) << c.file << " " << c.title;
        EXPECT_EQ(record.runs, c.runs) << c.file << " " << c.title;
    }
}

// Without the host's settings or results nothing can be measured: the
// position item says so and opens no dialog.
TEST_F(Items, ThePositionItemWithoutItsRecordsSaysNoSettings)
{
    CResults_A2CISPositionAdjustment results;
    struct Case {
        bool settings, results;
    } cases[] = {{false, false}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        qln::worker::A2CISPositionParamRecord* settings = nullptr;
        std::unique_ptr<qln::worker::A2CISPositionParamRecord> owned;
        if (c.settings) {
            owned = std::make_unique<qln::worker::A2CISPositionParamRecord>();
            settings = owned.get();
        }
        CA2CISPositionAdjustmentTest item;
        item.SetHostObject(settings);
        item.SetHostData(c.results ? &results : nullptr);
        const size_t asked = prompt.Asked().size();
        Operator person("A2 CIS Position Adjustment", [](QDialog& d, int) {
            d.reject();
            return true;
        });
        EXPECT_EQ(item.Run(kNoScannerHandle), Code(1084));
        EXPECT_EQ(person.seen, 0);
        ASSERT_EQ(prompt.Asked().size(), asked + 1);
        EXPECT_EQ(prompt.Asked().back().text, "ERROR: No settings.");
        EXPECT_EQ(prompt.Asked().back().icon, qln::op::Icon::Error);
    }
}

// A handle without a scanner: the calibration fails and the dialog shows
// why; the item still passes.
TEST_F(Items, TheFirstLineItemOnAHandleWithoutAScannerShowsTheFailure)
{
    CA2CalibrateFirstLine_Test item;
    QString shown;
    Operator person("Calibrate First Line", [&](QDialog& d, int poll) {
        if (poll == 1) {
            Click(d, CA2CalibrateFirstLine_Dialog::kDoTest);
            shown = d.findChild<QLabel*>(QString::number(CA2CalibrateFirstLine_Dialog::kElapsed))->text();
        }
        Click(d, CA2CalibrateFirstLine_Dialog::kExit);
        return true;
    });
    EXPECT_EQ(item.Run(kNoScannerHandle), 0u);
    EXPECT_TRUE(shown.startsWith("Result: 0x")) << shown.toStdString();
}

}  // namespace

namespace {

// A handle without a scanner: the light path and CIS dialogs' set-up fails
// and is shown; the technician leaves and the item returns.
TEST_F(Items, TheScannerItemsOnAHandleWithoutAScannerReportAndReturn)
{
    // The set-ups' waits run on the platform clock, which the dialogs' sleeps
    // move on.
    plat::ScopedManualClock clock;
    qln::worker::A2CISPositionParamRecord settings;
    settings.MoveCarriageToPosition = 4.5;
    settings.ScanResolution = 600;
    CResults_A2CISPositionAdjustment results;
    CA2LightPathAdjust_Test lightPath;
    CA2CISPositionAdjustmentTest position;
    CA2CISFocusAdjustmentWizardTest wizard;
    struct Case {
        BaseTestItem3* item;
        const char* dialog;
    } cases[] = {{&lightPath, "912"}, {&position, "10005"}, {&wizard, "10006"}};
    for (const Case& c : cases) {
        c.item->SetHostObject(c.item == &lightPath ? nullptr : &settings);
        c.item->SetHostData(c.item == &lightPath ? nullptr : &results);
        const size_t asked = prompt.Asked().size();
        int shown = 0;
        QTimer leave;
        QObject::connect(&leave, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || d->objectName() != c.dialog || !d->isVisible())
                return;
            if (++shown == 20)
                QMetaObject::invokeMethod(d, [d] { d->reject(); }, Qt::QueuedConnection);
        });
        leave.start(10);
        (void)c.item->Run(kNoScannerHandle);
        leave.stop();
        EXPECT_GT(prompt.Asked().size(), asked) << c.dialog;
    }
}

}  // namespace
