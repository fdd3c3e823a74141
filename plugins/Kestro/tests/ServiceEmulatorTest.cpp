// libKestro.so in the host service library's program folder: the service
// finds it by its entry and lists "Camera Adjustment Tool"; RunTest runs it on
// an emulated K-plate station while a scripted technician presses OK after
// two seconds of scanning (the loaded plug-in keeps its own clock: real time).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ScannerTestFiles.h"
#include "ServiceEmulatorRig.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "emulator/kplate_preset.h"
#include "emulator/scanner_emulator.h"
#include "platform/power.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"
#include "service/TestEntries.h"
#include "service/TestList.h"

namespace {

using namespace servicetest;
using Clock = std::chrono::steady_clock;

constexpr char kSerial[] = "KES00191";
constexpr char kEntry[] = "\t0\tCamera Adjustment Tool";

QApplication& App()
{
    // QApplication keeps references to argc and argv for its whole life, so all three are static;
    // as locals they would dangle once App returns.
    static int argc = 1;
    static char name[] = "kestro_service_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Built on the first call and never deleted, since a process may hold only one QApplication.
    // The platform variable has to be set before this line, and its overwrite argument of 0 keeps
    // a value already in the environment.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

TEST(KestroInTheServiceDiscovery, TheServiceListsTheToolByItsWholeName)
{
    plat::testing::TempRoot root;
    const std::string program = root.sub("program") + "/";
    fs::create_directories(program);
    fs::create_symlink(KESTRO_PLUGIN, program + "libKestro.so");
    CTestList list;
    list.LoadDllTests(program, nullptr);
    ASSERT_EQ(list.Combined().size(), 1u);
    const auto* entry = dynamic_cast<const CTestEntryDllStyle*>(list.GetEntry(0).get());
    ASSERT_NE(entry, nullptr);
    // rfind with position 0 matches only at the start, so this is a prefix test: the description
    // may carry more text after the tool's name.
    EXPECT_EQ(entry->GetDescription().rfind(program + "libKestro.so" + kEntry, 0), 0u) << entry->GetDescription();
    EXPECT_EQ(entry->GetName(), "Camera Adjustment Tool");
}

class KestroInTheService : public ServiceEmulatorRig<> {
protected:
    void SetUp() override
    {
        (void)App();
        InstallPlugin(KESTRO_PLUGIN, "libKestro.so");
    }
    // An ASSERT leaves only the function it stands in, so callers wrap Start in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    void Start()
    {
        qlnemu::EmulatorSettings settings;
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", settings.scanners[0]));
        ASSERT_NO_FATAL_FAILURE(StartStation(settings, "QLNEMU-KESSERVICE", kSerial));
    }
};

TEST_F(KestroInTheService, TheToolScansUntilOkAndTheScanIsStopped)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_GT(m_service->GetTabLayoutXml(m_id, 0, nullptr, 0), 0);
    const std::optional<size_t> position = Position(kEntry);
    ASSERT_TRUE(position.has_value());
    std::optional<Clock::time_point> shownAt;
    bool pressed = false;
    size_t imageReads = 0;
    QTimer watch;
    // The ticks must arrive while RunTest is still running, so the timer is set up and started
    // before that call. The lambda holds references to the locals above, which outlive it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pressed || d == nullptr || d->objectName() != "5001") return;
        // The two seconds count from the first tick that sees the dialog, so the time the tool
        // needs to come up is not part of them.
        if (!shownAt) shownAt = Clock::now();
        if (Clock::now() - *shownAt < std::chrono::seconds(2)) return;
        // Counted once, just before the click, so reads logged after OK cannot satisfy the check
        // below.
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x28 && e.cdb[2] == 0) ++imageReads;
        d->findChild<QPushButton*>("1")->click();
        pressed = true;
    });
    watch.start(20);
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, static_cast<int>(*position), owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_TRUE(pressed);
    EXPECT_GT(imageReads, 0u);
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

}  // namespace
