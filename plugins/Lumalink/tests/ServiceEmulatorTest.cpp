// libLumalink.so in the host service library's program folder: the service
// finds it by its entry and lists "31. LMx Communication test"; RunTest runs
// it on an emulated 'G' board at the item's own one-second pace: a FAN3
// fault bit pulsed once shows the cross, the tick comes back once the hold
// is over, and after Exit the station is out of the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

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

// Loads the plug-in into the host service twice: once only to read the list entry it yields, and
// once to run that entry against an emulated station. RunTest is expected to return only after the
// item's modal dialog has closed, so the second test acts from a timer callback inside the
// dialog's event loop. Callback and test body share a stage counter, which reaches 3 only after
// tick, cross and tick have been seen in that order.
constexpr char kSerial[] = "LMS00031";
constexpr char kEntry[] = "\t0\t31. LMx Communication test";

// Makes the one QApplication on first call and never deletes it. Its arguments are static because
// Qt keeps referring to argc and argv for the application's whole life. A platform already set in
// the environment wins over offscreen.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "lumalink_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(LumalinkInTheServiceDiscovery, TheServiceListsTheItemByItsWholeTitle)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(LUMALINK_PLUGIN, program + "libLumalink.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    // rfind from position 0 is a starts-with check, so whatever the description carries after the
    // title does not matter.
    EXPECT_EQ(entry->GetDescription().rfind(program + "libLumalink.so" + kEntry, 0), 0u) << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "LMx Communication test");
}

// The match is exact, so a blended edge pixel does not count, while a single pixel of the pure
// colour is enough.
bool Has(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) return true;
    return false;
}

class LumalinkInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)App();
        InstallPlugin(LUMALINK_PLUGIN, "libLumalink.so");
    }
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.displayName = "Emulated LMx Scanner";
        s.generation = 9;
        s.familyCode = 17;
        s.lmx.letter = 'G';
        s.lmx.status = 0x0400;
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-LMSERVICE", kSerial));
    }
};

TEST_F(LumalinkInTheService, AFan3PulseShowsTheCrossThenTheTickAndExitLeavesTheTest)
{
    // A fatal failure inside Start leaves only Start, so it is checked again here to end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const TestEntryList& entries = m_service->TestList().Combined();
    const std::string plugin = m_program.path() + "libLumalink.so";
    // RunTest takes the index within the combined list, which is why the position is kept and not
    // the entry.
    std::optional<size_t> position;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->GetDescription().rfind(plugin + kEntry, 0) == 0) position = i;
    ASSERT_TRUE(position.has_value());
    int stage = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // No modal dialog, or a different one, just means waiting for the next timeout.
        if (d == nullptr || d->objectName() != "880") return;
        const QImage fan3 = d->findChild<QWidget*>("1013")->grab().toImage();
        const bool cross = Has(fan3, QColor(255, 0, 0)), tick = Has(fan3, QColor(0, 255, 0));
        // The first tick proves that the dialog is judging a healthy board, and only then is the
        // fault bit added, making the status 0x8400.
        if (stage == 0 && tick) {
            EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0x21u);
            m_emulator->SetLmxStatus(0, 0x0400 | 0x8000);
            stage = 1;
        } else if (stage == 1 && cross) {
            m_emulator->SetLmxStatus(0, 0x0400);
            stage = 2;
        } else if (stage == 2 && tick) {
            // The stage moves on before the click, so a further timeout while the dialog closes
            // cannot click again.
            stage = 3;
            d->findChild<QPushButton*>("2")->click();
        }
    });
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(stage, 3);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u) << "out of the test after Exit";
}

}  // namespace
