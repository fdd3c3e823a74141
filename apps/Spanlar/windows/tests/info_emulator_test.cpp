// The Info page against an emulated network scanner: the rows the worker
// reads from it (storage, last calibration, the clock, the cloud server)
// within two refreshes, and "Reset..." sending the lamp counter's reset.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "ScannerTestFiles.h"
#include "emulated_scanner_support.h"
#include "tray_test_support.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "emulator/scanner_emulator.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerList.h"
#include "spanlar/windows/InfoGrid.h"
#include "spanlar/windows/InfoPage.h"
#include "spanlar/windows/OneTouchPage.h"

namespace qln::spanlar {
namespace {

constexpr char kSerial[] = "SPL000000022";

QApplication& App() { return traytest::TestApp("info_emulator_test"); }

// Every test starts with an open default scanner from SetUp. A test needing other settings calls
// Reopen, which must come before the page is made because it drops any page that exists. The page
// is then created over m_device and driven by WithinTwoRefreshes until the awaited row appears.
class InfoEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { Open(nullptr); }
    // The adjust callback runs after all the defaults and before the emulator starts, so a test
    // can override any of them. A fatal failure while opening returns from here early, which can
    // leave the members only partly set.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust) {
        App();
        qlnemu::EmulatorSettings settings = emutest::LoopbackSettings();
        qlnemu::ScannerSettings& s = settings.scanners.at(0);
        s.hostName = "QLNEMU-INFO";
        s.displayName = "Emulated Info Scanner";
        s.serial = kSerial;
        s.generation = 7;
        s.cloudEnabled = true;
        s.cloudPort = 8443;
        s.cloudServer = "cloud.example";
        s.lastCalibration = "2026-12-01 08:30";
        s.storageTotalMb = 8192;
        s.storageFreeMb = 3072;
        // The energy record (the first 125 bytes of READ 0x82/0).
        s.usage.scans = 4321;
        s.usage.scannedLengthInch = 100;
        s.usage.movedLengthInch = 50;
        s.usage.lightOnSeconds = 7200 + 1800;
        s.usage.bornOnDate = "SV042";
        if (adjust)
            adjust(s);
        ASSERT_NO_FATAL_FAILURE(
            emutest::OpenEmulatedScanner(settings, m_root.sub("library.log"), m_emulator, m_list, m_device));
        // The features the page asks for (the emulated inquiry pages do not carry them).
        m_device->SetNumericProperty(naDeviceFeatureStorage, 1);
        m_device->SetNumericProperty(naDeviceFeatureTime, 1);
        m_device->SetNumericProperty(naDeviceInfoAvailable, 1);
        // The bit is OR-ed in so that the feature bits the device already holds stay set.
        m_device->SetNumericProperty(naAdvancedScannerFeatures,
                                     m_device->GetNumericProperty(naAdvancedScannerFeatures) | 0x40);
        m_device->SetNumericProperty(naConsumableLampSupport, 1);
        m_device->SetNumericProperty(naType, 1);
    }
    // The page goes first because it was handed m_device, and the device is closed while its list
    // and the emulator still exist. The null checks cover an Open that failed before these members
    // were set.
    void TearDown() override {
        m_page.reset();
        op::SetOperatorPrompt(nullptr);
        if (m_device)
            m_device->Close();
        m_list.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    // TearDown leaves the stopped emulator and the m_device pointer in place, so both are cleared
    // here. Without that, a failing Open would leave the old pointer for the final TearDown to
    // close a second time.
    void Reopen(const std::function<void(qlnemu::ScannerSettings&)>& adjust) {
        TearDown();
        m_emulator.reset();
        m_device = nullptr;
        Open(adjust);
    }
    // An absent row gives "<missing>" while a row without a value gives an empty text, so a test
    // can tell the two apart.
    QString ValueOf(const char* name) const {
        CGridProperty* row = m_page->FindRow(QString::fromUtf8(name));
        return row ? row->Value() : QStringLiteral("<missing>");
    }
    // Two refresh periods of the page, its own timer driving it.
    bool WithinTwoRefreshes(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kInfoRefreshMs + 500);
        while (!done() && std::chrono::steady_clock::now() < end) {
            // No event loop runs in the test, so the page's timer and whatever is queued for this
            // thread are served only here. The short sleep keeps the wait from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more after the deadline, so a value that arrived during the last pass still
        // counts.
        return done();
    }
    void Show() {
        m_page = std::make_unique<CTrayPage4>();
        m_page->SetScanner(m_device);
        m_page->resize(480, 520);
        m_page->show();
        m_page->EnsureCreated();
        m_page->SetMetric(true);
        m_page->OnSetActive();
    }

    // Declared first and therefore destroyed last: the folder that holds the library's log
    // outlives the emulator, the list and the page.
    qlntest::LibraryTestRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CScannerList> m_list;
    // Not owned by the fixture, which closes it but never deletes it.
    CScannerDevice* m_device = nullptr;
    std::unique_ptr<CTrayPage4> m_page;
};

TEST_F(InfoEmulatorTest, RowsOfTheEmulatedScannerWithinTwoRefreshes) {
    Show();
    ASSERT_TRUE(WithinTwoRefreshes([&] {
        return ValueOf("tovarine Server") == QStringLiteral("cloud.example   (8443)") &&
               ValueOf("Storage") != QStringLiteral("<missing>");
    })) << ValueOf("tovarine Server").toStdString();
    EXPECT_EQ(ValueOf("Serial Number"), QString::fromLatin1(kSerial));
    // 8192 MB / 1024 = 8 GB in total and 3072 MB / 1024 = 3 GB free.
    EXPECT_EQ(ValueOf("Storage"), QStringLiteral("8 GB  (3 GB available)"));
    EXPECT_EQ(ValueOf("Last calibration"), QStringLiteral("2026-12-01 08:30"));
    // The emulator's clock: 03:15 with the afternoon marker 1 (a 12-hour clock, not afternoon).
    EXPECT_EQ(ValueOf("Scanner time"), QStringLiteral("Dec 31 2026 03:15 AM"));
    // ValueOf also finds a hidden row, so visibility needs its own check.
    EXPECT_FALSE(m_page->FindRow(QStringLiteral("tovarine Server"))->isHidden());
}

TEST_F(InfoEmulatorTest, ResetWithYesResetsTheLampCounter) {
    Show();
    ASSERT_TRUE(WithinTwoRefreshes([&] { return m_page->FindRow(QStringLiteral("Light on timer")) != nullptr; }));
    op::ScriptedPrompt prompt({op::Answer::Yes});
    // Must be in place before the click, which raises the question that the scripted Yes answers.
    op::ScopedOperatorPrompt scoped(prompt);
    auto* row = m_page->FindRow(QStringLiteral("Light on timer"));
    auto* grid = m_page->Grid();
    grid->ClickAt(CGridDelegate::ButtonRect(grid->visualRect(grid->indexFromItem(row, 1))).center());
    ASSERT_EQ(prompt.Asked().size(), 1u);
    // SEND (0x2A) of data type 241, one byte.
    bool reset = false;
    // The size test comes before the indexing, so a shorter command is skipped. 0xF1 is the 241
    // named above.
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.cdb.size() > 8 && e.cdb[0] == 0x2A && e.cdb[2] == 0xF1 &&
            e.dataOut == 1)
            reset = true;
    EXPECT_TRUE(reset) << "no lamp reset in the emulator's log";
    // The loop only shows that at least one reset was sent; this count shows that the scanner
    // carried out exactly one.
    EXPECT_EQ(m_emulator->GetStationState(0).lampCounterResets, 1u);
    // The page reads the record again: the light-on time starts from 0.
    EXPECT_TRUE(WithinTwoRefreshes([&] { return ValueOf("Light on timer") == QStringLiteral("0 hours"); }))
        << ValueOf("Light on timer").toStdString();
}

TEST_F(InfoEmulatorTest, TheEnergyRecordsRowsShowTheScannersCounters) {
    Show();
    ASSERT_TRUE(WithinTwoRefreshes([&] { return ValueOf("Number of scans") == QStringLiteral("4321"); }))
        << ValueOf("Number of scans").toStdString();
    EXPECT_EQ(ValueOf("Service ID"), QStringLiteral("SV042"));
    // 100 inches * 2.54 = 254 cm; the roller's 50 inches give 127 cm in the same way.
    EXPECT_EQ(ValueOf("Length scanned"), QStringLiteral("254 cm"));
    EXPECT_EQ(ValueOf("Roller movement"), QStringLiteral("127 cm"));
    // 7200 + 1800 = 9000 seconds are 2.5 hours, and the row shows only the whole ones.
    EXPECT_EQ(ValueOf("Light on timer"), QStringLiteral("2 hours"));
}

TEST_F(InfoEmulatorTest, InchesWithoutMetricUnitsAndOnlyFiveCharactersOfTheServiceId) {
    Reopen([](qlnemu::ScannerSettings& s) { s.usage.bornOnDate = "SV0421234"; });
    // The steps of Show, repeated here because Show always switches to metric units.
    m_page = std::make_unique<CTrayPage4>();
    m_page->SetScanner(m_device);
    m_page->resize(480, 520);
    m_page->show();
    m_page->EnsureCreated();
    m_page->SetMetric(false);
    m_page->OnSetActive();
    ASSERT_TRUE(WithinTwoRefreshes([&] { return ValueOf("Length scanned") == QStringLiteral("100 Inch"); }))
        << ValueOf("Length scanned").toStdString();
    // Of the nine characters set above, the first five remain.
    EXPECT_EQ(ValueOf("Service ID"), QStringLiteral("SV042"));
}

TEST_F(InfoEmulatorTest, ARecordWithoutItsMarkShowsNoServiceIdAndNoCounters) {
    Reopen([](qlnemu::ScannerSettings& s) { s.usage.recordLength = 0; });
    Show();
    // Storage does not depend on the energy record, so its arrival shows that the worker has
    // delivered before the absences below are checked.
    ASSERT_TRUE(WithinTwoRefreshes([&] { return ValueOf("Storage") != QStringLiteral("<missing>"); }));
    EXPECT_EQ(ValueOf("Service ID"), QStringLiteral("<missing>"));
    // Unlike the Service ID, the counters keep their rows, but with an empty value.
    EXPECT_EQ(ValueOf("Number of scans"), QString());
    EXPECT_EQ(ValueOf("Light on timer"), QString());
}

// The One-Touch page's buttons as the scanner's panel page (0xC8) reports
// them: key codes at bytes 18-20 and the key mask at 21-24.
TEST_F(InfoEmulatorTest, TheOneTouchPageShowsTheButtonsOfTheScannersPanelPage) {
    Reopen([](qlnemu::ScannerSettings& s) {
        s.page200 = true;
        // The seven bytes start at offset 18: the key codes 34, 35 and 33 fill 18 to 20, and the
        // mask fills 21 to 24 with its highest byte first, giving 0x28.
        s.inquiryBytes.push_back({0xC8, 18, {34, 35, 33, 0, 0, 0, 0x08 | 0x20}});
    });
    EXPECT_EQ(m_device->GetNumericProperty(naApplicationKey1), 34);
    EXPECT_EQ(m_device->GetNumericProperty(naApplicationKey2), 35);
    EXPECT_EQ(m_device->GetNumericProperty(naApplicationKey3), 33);
    EXPECT_EQ(m_device->GetNumericProperty(naScannerKeyMask), 0x08 | 0x20);
    CTrayPage3 page;
    page.SetApplicationList("", true);
    page.SetApplicationList("Scan Studio", false);
    page.SetScanner(m_device);
    page.resize(480, 460);
    page.show();
    page.EnsureCreated();
    page.OnSetActive();
    EXPECT_TRUE(page.IconControl(1)->isVisible());
    // Key 2 has a code, 35, yet its icon stays hidden: the mask decides what is shown, not the
    // code.
    EXPECT_FALSE(page.IconControl(2)->isVisible());
    EXPECT_TRUE(page.IconControl(3)->isVisible());
    EXPECT_FALSE(page.IconControl(4)->isVisible());
    EXPECT_FALSE(page.IconControl(1)->pixmap().isNull());
}

}  // namespace
}  // namespace qln::spanlar
