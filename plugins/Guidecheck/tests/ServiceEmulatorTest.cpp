// libGuidecheck.so in the host service library's program folder: the service
// finds it by its entry and lists both items in their order; RunTest runs the
// wizard on an emulated family-28 station at the item's own one-second pace
// while the technician switches the thickness sensor and presses Next.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "emulator/scanner_emulator.h"
#include "guidecheck/GuidecheckTest.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;

// The station starts with this serial number, and neither test checks it.
constexpr char kSerial[] = "GCS00028";
// The text that follows the plug-in's path in an entry's description: a tab, the item's index in
// the plug-in, a tab, then the item's label. The index ties the expected order to the string, 0
// for this one and 1 for the wizard.
constexpr char kSensorEntry[] = "\t0\t28. Original Guide Sensor Test";
constexpr char kWizardEntry[] = "\t1\t74. OTAC Adjustment Wizard";

QApplication& App()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so all three are
    // static. The application is never deleted, so no widget can outlive it.
    static int argc = 1;
    static char name[] = "guidecheck_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(GuidecheckInTheServiceDiscovery, TheServiceListsBothItemsInTheirOrder)
{
    plat::testing::TempRoot root;
    // The trailing slash matters because file names are appended to this string directly.
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(GUIDECHECK_PLUGIN, program + "libGuidecheck.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 2u);
    const char* entries[] = {kSensorEntry, kWizardEntry};
    const char* names[] = {"Original Guide Sensor Test", "OTAC Adjustment Wizard"};
    for (size_t i = 0; i < 2; ++i) {
        const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(i).get());
        ASSERT_NE(entry, nullptr);
        // rfind with position 0 can only match at the start, so this is a prefix test: text after
        // the label is allowed, text before the path is not.
        EXPECT_EQ(entry->GetDescription().rfind(program + "libGuidecheck.so" + entries[i], 0), 0u)
            << entry->GetDescription();
        EXPECT_EQ(entry->GetName(), names[i]);
    }
}

// SetUp puts the plug-in in place first; each test then calls Start itself, inside
// ASSERT_NO_FATAL_FAILURE, so a failed station start ends the test.
class GuidecheckInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)App();
        InstallPlugin(GUIDECHECK_PLUGIN, "libGuidecheck.so");
    }
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        auto& s = settings.scanners[0];
        s.displayName = "Emulated Guide Scanner";
        s.familyCode = 28;
        s.page200 = true;
        // 0xC8 is 200, the page enabled just above.
        s.inquiryBytes.push_back({0xC8, 25, {0, 0, 0, 0x04}});
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-GCSERVICE", kSerial));
    }
};

TEST_F(GuidecheckInTheService, TheWizardRunsItsSixStepsOnTheStation)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const std::optional<size_t> position = Position(kWizardEntry);
    ASSERT_TRUE(position.has_value());
    int nexts = 0;
    bool pictureShown = false;
    QTimer watch;
    // RunTest blocks this thread, so the technician has to act from a timer that fires inside the
    // modal dialog's own event loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || d->objectName() != "22003") return;
        const QString text = d->findChild<QLabel*>("22013")->text();
        // The photographs are the loaded plug-in's own resources.
        pictureShown = pictureShown || d->findChild<QLabel*>("22012")->pixmap().size() == QSize(400, 400);
        for (const auto& step : guidecheck::kWizardSteps) {
            if (text.toStdString() != step.text) continue;
            // Set before looking at Next, because the wizard enables the button only after its own
            // next reading. Until then the 20 ms ticks repeat the same setting, about fifty times
            // per wizard second, without counting a press.
            m_emulator->SetThicknessSensor(0, step.nextWhen == 1);
            auto* next = d->findChild<QPushButton*>("22015");
            if (next->isEnabled()) {
                ++nexts;
                next->click();
            }
            return;
        }
    });
    // Must be running before RunTest, which does not return until the wizard ends.
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(nexts, 6);
    EXPECT_TRUE(pictureShown);
}

}  // namespace
