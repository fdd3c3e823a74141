// libFeedscale.so in the host service library's program folder: the service
// finds it by its entry and lists "12. Adjust Y-Axis Scaling"; RunTest runs
// it on emulated stations through the real entry: on a plain station the
// item's Run edits buffer 0 in dialog 155, on a type-7 station the service
// calls RunDirect, whose dialog takes Y from its keyboard and X from its
// edit, and the station's buffers hold both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "feedscale/ScalingText.h"
#include "optotune/controls/KeyboardControl.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

constexpr int kNetworkHardware = 4;
constexpr char kSerial[] = "FDS00012";
// The tail of an entry's description after the plug-in's path. The tests compare path plus tail as
// a prefix, so whatever the service appends after the title does not matter.
constexpr char kEntry[] = "\t0\t12. Adjust Y-Axis Scaling";

// Builds the one QApplication of the process on first use and never deletes it, so it outlives
// every test that calls this. QApplication keeps references to argc and argv, hence the statics.
// The platform variable must be set before the constructor reads it; the last argument 0 leaves a
// platform chosen from outside in force.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "feedscale_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(FeedscaleInTheServiceDiscovery, TheServiceListsTheItemByItsWholeTitle)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    // The fresh folder holds this one link and nothing else, so the single entry expected below
    // can only come from this plug-in.
    fs::create_symlink(FEEDSCALE_PLUGIN, program + "libFeedscale.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    // rfind with position 0 can match at the very start only, which makes it a prefix test.
    EXPECT_EQ(entry->GetDescription().rfind(program + "libFeedscale.so" + kEntry, 0), 0u) << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Adjust Y-Axis Scaling");
}

class FeedscaleInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)App();
        InstallPlugin(FEEDSCALE_PLUGIN, "libFeedscale.so");
    }
    // Brings up a station of the given type with Y in buffer 0 and X in buffer 3, then creates the
    // service. Call it inside ASSERT_NO_FATAL_FAILURE: a failed ASSERT leaves just this function,
    // and the test would go on without a service.
    void Start(uint32_t type, int32_t calibrationY, int32_t calibrationX)
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.displayName = "Emulated Scanner";
        s.familyCode = 11;
        s.scannerType = type;
        ASSERT_NO_FATAL_FAILURE(StartEmulator(settings, "QLNEMU-FEEDSERVICE", kSerial));
        {
            // The probe lives in its own block and closes the scanner before the service is
            // created, so the two never hold the station at once.
            CScanner probe;
            ASSERT_EQ(probe.RegisterAllScanners(), 0);
            for (const auto& r : probe.RegisteredScanners())
                if (r.hardwareType == kNetworkHardware) m_id = r.id;
            ASSERT_EQ(probe.OpenScanner(m_id, false), 0);
            ASSERT_NO_FATAL_FAILURE(Store(probe.GetHandle(), 0, calibrationY));
            ASSERT_NO_FATAL_FAILURE(Store(probe.GetHandle(), 3, calibrationX));
            probe.CloseScanner(true);
        }
        ASSERT_GT(m_id, 0);
        m_service = std::make_unique<CFidelloService>();
    }

    // Writes with the same mode, offset 0 and length 4 that Stored reads with; the two must stay
    // in step or the values no longer compare.
    static void Store(int handle, uint8_t buffer, int32_t value)
    {
        uint8_t bytes[4];
        feedscale::BytesFromValue(value, bytes);
        ASSERT_EQ(ScanFwd_WriteBuffer(handle, bytes, 1, buffer, 0, 4), 0);
    }
    // Reads a buffer through a connection of its own, so the answer comes from the station and not
    // from the service's state. It returns a value, and gtest's ASSERT macros need a void
    // function, hence EXPECT throughout.
    int32_t Stored(uint8_t buffer)
    {
        CScanner probe;
        EXPECT_EQ(probe.RegisterAllScanners(), 0);
        EXPECT_EQ(probe.OpenScanner(m_id, false), 0);
        int32_t value = 0;
        uint8_t bytes[4] = {};
        EXPECT_EQ(ScanFwd_ReadBuffer(probe.GetHandle(), bytes, 1, buffer, 0, 4), 0);
        value = feedscale::ValueFromBytes(bytes);
        probe.CloseScanner(true);
        return value;
    }
    // Finds the index RunTest wants by path and title, so the tests do not depend on the order of
    // the list. A missing entry is recorded as a failure but does not stop the test, which then
    // goes on with index 0.
    size_t Position()
    {
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libFeedscale.so";
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + kEntry, 0) == 0) return i;
        ADD_FAILURE() << "not listed";
        return 0;
    }
};

TEST_F(FeedscaleInTheService, RunShowsTheQuarterPercentAndWritesTheTypedValue)
{
    ASSERT_NO_FATAL_FAILURE(Start(0, 250, 0));
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const size_t position = Position();
    std::string dialog, shown;
    QTimer watch;
    // RunTest does not return while the modal dialog is open, so this timer works the dialog from
    // inside its event loop. Ticks before the dialog appears do nothing; once its name is stored,
    // later ticks return early and the edit happens once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !dialog.empty()) return;
        dialog = d->objectName().toStdString();
        (void)d->grab();
        auto* edit = d->findChild<QLineEdit*>("1000");
        // The stored 250 is in thousandths and must show as 0.250; the 0.375 typed next must come
        // back as 375.
        shown = edit->text().toStdString();
        edit->setText("0.375");
        d->findChild<QPushButton*>("1")->click();
    });
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(dialog, "155");
    EXPECT_EQ(shown, "0.250");
    // The service is destroyed before Stored opens the same scanner for itself.
    m_service.reset();
    EXPECT_EQ(Stored(0), 375);
}

TEST_F(FeedscaleInTheService, RunDirectOnATypeSevenStationEditsYByTheKeyboardAndX)
{
    ASSERT_NO_FATAL_FAILURE(Start(7, 100, -200));
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const size_t position = Position();
    std::string dialog;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !dialog.empty()) return;
        dialog = d->objectName().toStdString();
        (void)d->grab();
        // The plug-in's keyboard, read through this program's copy of its
        // class (the same sources); the clicks go to the plug-in's own code.
        auto* widget = d->findChild<QWidget*>("1004");
        // Inside the lambda a failed ASSERT returns from this tick alone, not from the test.
        ASSERT_NE(widget, nullptr);
        auto* kb = static_cast<qln::optotune::C593_Keyboard_Control*>(widget);
        // Empties the Y edit first, so the keys build the whole text instead of adding to the
        // value shown.
        d->findChild<QLineEdit*>("1000")->clear();
        // Presses the key with the given text by sending a press and a release to the centre of
        // its rectangle. The release carries NoButton because Qt reports the buttons still held
        // after the event. An unknown text is a failure, not a silent skip.
        auto key = [&](const std::string& text) {
            for (int i = 0; i < kb->KeyCount(); ++i)
                if (kb->Key(i)->m_strText == text) {
                    const auto& r = kb->Key(i)->m_rcKey;
                    const QPointF at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                          Qt::NoModifier);
                        QApplication::sendEvent(widget, &event);
                    }
                    return;
                }
            ADD_FAILURE() << "no key " << text;
        };
        // Typed key by key this gives -0.625, stored as -625 in buffer 0. X goes straight into its
        // edit, 0.875 becoming 875 in buffer 3, and must be there before Enter, the last action
        // here and the one that ends the dialog.
        for (const char* k : {"-", "0", ".", "6", "2", "5"}) key(k);
        d->findChild<QLineEdit*>("1001")->setText("0.875");
        key("Enter");
    });
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(dialog, "157");
    m_service.reset();
    EXPECT_EQ(Stored(0), -625);
    EXPECT_EQ(Stored(3), 875);
}

}  // namespace
