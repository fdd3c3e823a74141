// The Info page: the texts of its rows, the grid built by the worker over
// the stand-in scanner library, the link and button rows.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "operator/OperatorPrompt.h"
#include "settings_test_support.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/InfoGrid.h"
#include "spanlar/windows/InfoPage.h"
#include "spanlar/windows/SecondaryDialogs.h"
#include "tray_test_support.h"

namespace qln::spanlar {
namespace {

// Builds the QApplication on the first call and hands out the same object afterwards, because Qt
// allows only one per process. It is never deleted, so it outlives every fixture that uses
// widgets.
QApplication& InfoApp() {
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so these
    // must be static and not locals of the call.
    static int argc = 1;
    static char name[] = "info_page_test";
    static char* argv[] = {name, nullptr};
    // The lambda runs once, at the first call. setenv passes 0 for overwrite, so a platform
    // already chosen in the environment, such as xcb, wins over offscreen; it has to run before
    // the QApplication is constructed, which reads the variable.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Both files of the program share the one application object.
        return qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    }();
    return *app;
}

// Stores the value with its highest byte first, whatever the host's byte order. 4321 is 0x10E1 and
// becomes 00 00 10 E1. The caller must have four bytes free at p.
void Be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
void Be16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

// The scanner's records as it sends them.
class InfoScanner : public traytest::InquiringFakeScanner {
public:
    // Atomic because the page talks to the scanner from its worker thread as well as from the
    // window thread, while the test reads the count.
    std::atomic<int> lampResets{0};
    // A plain field without locking: a test that wants another month must set it before the page
    // is shown and its worker starts reading.
    uint16_t month = 6;
    // Answers by record type and, for some types, by qualifier. The buffer is zeroed first, so
    // every byte a branch leaves alone reads as 0, and received claims the full length even where
    // the result is -1.
    int Read(int, void* buffer, int length, int type, int qualifier, int* received) override {
        auto* b = static_cast<uint8_t*>(buffer);
        std::memset(b, 0, static_cast<std::size_t>(length));
        *received = length;
        // The highest byte written below is 95, so the length condition also keeps the writes
        // inside the buffer. A shorter request falls through to the -1 at the end.
        if (type == 0x82 && length >= 125) {
            b[0] = 121;
            // These counters come back in the grid: 4321 as the number of scans, 100 as 254 cm
            // scanned, 50 as 127 cm of roller movement and 7200 seconds as 2 hours of light.
            Be32(b + 1, 4321);
            Be32(b + 9, 100);
            Be32(b + 13, 50);
            Be32(b + 21, 7200);
            // Seven letters are supplied although the Service ID row is expected to show only
            // ABCDE, which proves that the text is cut after five. The zeroed buffer supplies the
            // terminator.
            std::memcpy(b + 89, "ABCDEFG", 7);
            return 0;
        }
        if (type == 0x80) {
            // The last field occupies bytes 13 to 16, hence more than 16. A shorter request still
            // succeeds, but with nothing except zeros.
            if (length > 16) {
                // All bits set is the value that the page words as "Not yet adjusted"; the 3600
                // after it is the uptime, shown as "1 Hour ".
                Be32(b + 9, 0xFFFFFFFFu);
                Be32(b + 13, 3600);
                b[0] = 4;
            }
            return 0;
        }
        if (type == 0x93 && length >= 8) {
            Be32(b, 2048);
            // 1536 is one and a half times 1024, so the expected "1 GB available" shows that the
            // fraction is dropped and not rounded up.
            Be32(b + 4, 1024 + 512);
            return 0;
        }
        if (type == 0xFD && qualifier == 5) {
            // The text has 15 characters. strncpy pads a longer buffer with zeros, but writes no
            // terminator when the length is 15 or less.
            std::strncpy(reinterpret_cast<char*>(b), "2026-05-01 Full", static_cast<std::size_t>(length));
            return 0;
        }
        if (type == 0x81 && qualifier == 6 && length >= 15) {
            // Year, month, day, hour and minute as 16-bit fields at bytes 0 to 9. The remaining
            // bytes stay 0, so the time is shown without a PM suffix.
            Be16(b, 2026), Be16(b + 2, month), Be16(b + 4, 7), Be16(b + 6, 9), Be16(b + 8, 5);
            return 0;
        }
        // Any other record, or a known one asked for with too small a buffer, is reported as
        // failed.
        return -1;
    }
    int Send(int, void* buffer, int length, int type, int qualifier) override {
        // Only this exact one-byte command counts as a lamp reset. The length is compared before
        // the byte is read, so an empty buffer is never dereferenced. Other commands succeed
        // without being counted.
        if (type == 241 && qualifier == 0 && length == 1 && static_cast<uint8_t*>(buffer)[0] == 4)
            ++lampResets;
        return 0;
    }
    int ReadBuffer(int, void*, int, int, int, int) override { return -1; }
    int WriteBuffer(int, void*, int, int, int, int) override { return -1; }
    int SendDiagnostic(int, void*, int) override { return -1; }
    int ReceiveDiagnostic(int, void*, int) override { return -1; }
};

// A page whose reading of the details fails every time. The counter is raised before the throw, so
// a test can tell that the call was reached although it never returns normally.
class ThrowingPage : public CTrayPage4 {
public:
    std::atomic<int> fetches{0};
protected:
    void FetchDetails(InfoRecord&, CScannerDevice*) override {
        ++fetches;
        throw std::runtime_error("read");
    }
};
// Reports that no worker could be launched, which forces the page to do its update in the calling
// thread.
class NoThreadPage : public CTrayPage4 {
protected:
    bool LaunchWorkerThread() override { return false; }
};

// Gives each test a fresh settings root, one fake scanner and two opened devices that differ in
// number and serial. Both devices are served by the same fake, so only their properties tell them
// apart.
class InfoPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        InfoApp();
        // The handle is static and never closed, which keeps the library's load count above zero.
        // Otherwise the library could be unloaded between two tests and lose its state and its
        // addresses.
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        // The fake must be in place before Describe, because that opens the devices and asks for
        // their status.
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        Describe(device, "SN-0001");
        Describe(other, "SN-0002");
    }
    void TearDown() override {
        // The fake is a member of the fixture, so the library must let go of it before the fixture
        // is destroyed.
        InstallFakeScanner(nullptr);
        op::SetOperatorPrompt(nullptr);
    }
    // Opens the device and gives it the properties from which the rows are made. A failed ASSERT
    // returns from this helper only, but a fatal failure recorded during SetUp makes gtest skip
    // the test body.
    static void Describe(CScannerDevice& d, const std::string& serial) {
        ASSERT_EQ(d.Open(), 0);
        d.SetNumericProperty(naScannerStatusSize, 82);
        d.SetNumericProperty(naGeneration, 9);
        d.SetTextProperty(saSerialNumber, serial);
        // The family selects the formatting: with 20 a speed keeps its fraction (1500 becomes 1.25
        // ips) and the revision keeps its ".5". Tests that need other rules overwrite it before
        // showing the page.
        d.SetNumericProperty(naSoftwareScannerFamily, 20);
        // The width is held in dots at the maximum resolution set below: 43200 dots at 1200 per
        // inch give the expected 36 inches.
        d.SetNumericProperty(naScannerWidth, 36 * 1200);
        d.SetNumericProperty(naSpeedColor, 1500);
        d.SetNumericProperty(naSpeedBW, 2400);
        d.SetNumericProperty(naMaxDpi, 1200);
        d.SetNumericProperty(naDeviceFeatureStorage, 1);
        d.SetNumericProperty(naDeviceFeatureTime, 1);
        d.SetNumericProperty(naConsumableLampSupport, 1);
        d.SetTextProperty(saFirmwareRelease, "0012");
        d.SetTextProperty(saFirmwareRevision, "0034.5");
        // The trailing blanks are deliberate. The Timestamp row must join date and time with a
        // single blank, as "2026-01-02 10:11".
        d.SetTextProperty(saFirmwareDateStamp, "2026-01-02  ");
        d.SetTextProperty(saFirmwareTimeStamp, "10:11");
        ASSERT_EQ(d.UpdateStatus(true), 0);
    }
    // Takes the page through its start: scanner and size first, then creation, then activation,
    // which sets off the update. With a worker the values may still be absent on return, so
    // callers follow up with WaitFor.
    template <typename Page>
    void Show(Page& page, CScannerDevice* scanner) {
        page.SetMetric(true);
        page.SetScanner(scanner);
        page.resize(480, 520);
        page.show();
        page.EnsureCreated();
        page.SetMetric(true);
        page.OnSetActive();
    }
    // Until the worker's update reached the grid (at most a few seconds).
    static bool WaitFor(const std::function<bool()>& done) {
        // At most 400 rounds of 10 ms, about four seconds. Events are processed in every round
        // because the grid belongs to this thread, and without them an update handed over by the
        // worker would never arrive.
        for (int i = 0; i < 400 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Asked once more, so that a condition met during the last sleep still counts. The
        // predicate therefore runs several times and has to tolerate that.
        return done();
    }
    // A row that does not exist gives "<missing>", which keeps it apart from a row whose value is
    // empty. Code that waits for a value has to rule out both.
    static QString ValueOf(CTrayPage4& page, const char* name) {
        CGridProperty* row = page.FindRow(QString::fromUtf8(name));
        return row ? row->Value() : QStringLiteral("<missing>");
    }
    settings_test::FreshRoot root;
    InfoScanner scanner;
    CScannerDevice device{1};
    CScannerDevice other{2};
};

struct DurationCase {
    uint32_t seconds;
    const char* text;
};
class Durations : public ::testing::TestWithParam<DurationCase> {};
TEST_P(Durations, Formatted) { EXPECT_EQ(info::FormatDuration(GetParam().seconds), GetParam().text); }
// From a minute upwards the seconds are dropped: 90061 is 86400 + 3600 + 60 + 1 and reads as a
// day, an hour and a minute. The largest 32-bit value is 49710 days plus 23295 seconds, so 6 hours
// and 28 minutes, with 15 seconds left out. Zero takes the singular, and a lone hour keeps its
// trailing blank.
INSTANTIATE_TEST_SUITE_P(Table, Durations,
                         ::testing::Values(DurationCase{59, "59 Seconds"}, DurationCase{1, "1 Second"},
                                           DurationCase{0, "0 Second"}, DurationCase{3600, "1 Hour "},
                                           DurationCase{90061, "1 Day 1 Hour 1 Minute"},
                                           DurationCase{2 * 86400 + 7200 + 120, "2 Days 2 Hours 2 Minutes"},
                                           DurationCase{4294967295u, "49710 Days 6 Hours 28 Minutes"}));

struct SpeedCase {
    int family, value;
    bool colour;
    const char* text;
};
class Speeds : public ::testing::TestWithParam<SpeedCase> {};
TEST_P(Speeds, ByFamily) {
    const SpeedCase& c = GetParam();
    EXPECT_EQ(c.colour ? info::ColorSpeedText(c.family, c.value) : info::MonoSpeedText(c.family, c.value), c.text);
}
// The value is divided by 1200. Family 20 keeps the fraction, while 12 and 27 give the nearest
// whole number: 1.25 becomes 1 and 1.5 becomes 2. Families 28 and 29 expect a leading blank before
// 1.5. The largest int gives 1789569.7, shown as 1789570; adding half a divisor to it in int
// arithmetic would overflow.
INSTANTIATE_TEST_SUITE_P(Table, Speeds,
                         ::testing::Values(SpeedCase{20, 1500, true, "1.25 ips"}, SpeedCase{20, 1200, true, "1 ips"},
                                           SpeedCase{12, 1500, true, "1 ips"}, SpeedCase{27, 1800, true, "2 ips"},
                                           SpeedCase{28, 1800, true, " 1.5 ips"}, SpeedCase{20, 2400, false, "2 ips"},
                                           SpeedCase{29, 1800, false, " 1.5 ips"}, SpeedCase{20, 1, true, "0 ips"},
                                           SpeedCase{12, 2147483647, true, "1789570 ips"}));

TEST(InfoTexts, LengthsByMeasurementSystem) {
    EXPECT_EQ(info::LengthText(100, false), "100 Inch");
    EXPECT_EQ(info::LengthText(100, true), "254 cm");
    // All bits set must come out as the same number, neither multiplied by 2.54 nor wrapped round.
    EXPECT_EQ(info::LengthText(0xFFFFFFFFu, true), "4294967295 cm");
}

// Leading zeros go from both parts. Family 18 also loses the revision's part after the point, so
// "0034.5" gives 34, where family 20 gives 34.5. A release of zeros alone leaves nothing in front
// of the bracket.
TEST(InfoTexts, ReleaseWithoutLeadingZerosAndCutRevision) {
    EXPECT_EQ(info::ReleaseText("0012", "0034.5", 18), "12 (build 34)");
    EXPECT_EQ(info::ReleaseText("0012", "0034.5", 20), "12 (build 34.5)");
    EXPECT_EQ(info::ReleaseText("12", "0034", 24), "12 (build 34)");
    EXPECT_EQ(info::ReleaseText("000", "", 26), " (build )");
}

TEST(InfoTexts, StorageAndUsbRate) {
    EXPECT_EQ(info::StorageText(2048, 1536), "2 GB  (1 GB available)");
    // In this line and the next the rate shown is the smaller of the first argument and the third
    // divided by 1048576: 300 against 400, then 300 against 40. A first argument of 0 leaves the
    // plain "Yes".
    EXPECT_EQ(info::UsbRateText(300, true, 400 * 1048576), "Yes  (SS:  300 MB/sec)");
    EXPECT_EQ(info::UsbRateText(300, false, 40 * 1048576), "Yes  (HS:  40 MB/sec)");
    EXPECT_EQ(info::UsbRateText(0, true, 400 * 1048576), "Yes");
    EXPECT_EQ(info::TrimRight("10.0.0.5   "), "10.0.0.5");
}

TEST(InfoTexts, ScannerTimeRanges) {
    settings::DateTime dt{};
    // Writes seven 16-bit fields at byte offsets 0, 2, 4 up to 12. The sixth, between minute and
    // the PM marker, is always 0.
    auto set = [&](int y, int mo, int d, int h, int mi, int pm) {
        const int v[7] = {y, mo, d, h, mi, 0, pm};
        for (int i = 0; i < 7; ++i)
            settings::SetHostField16(dt, static_cast<std::size_t>(2 * i), static_cast<uint16_t>(v[i]));
    };
    set(2026, 6, 7, 9, 5, 0);
    EXPECT_EQ(info::ScannerTimeText(dt, true), std::optional<std::string>("Jun 07 2026 09:05"));
    set(2026, 6, 7, 9, 5, 2);
    EXPECT_EQ(info::ScannerTimeText(dt, true), std::optional<std::string>("Jun 07 2026 09:05 PM"));
    set(2026, 13, 7, 9, 5, 0);
    // A month out of range gives no text at all, which differs from the wording "Not available".
    // With the year 2600 the same bad month yields that wording, so the year is decisive before
    // the month.
    EXPECT_EQ(info::ScannerTimeText(dt, true), std::nullopt);
    set(2600, 13, 7, 9, 5, 0);
    EXPECT_EQ(info::ScannerTimeText(dt, true), std::optional<std::string>("Not available"));
    EXPECT_EQ(info::ScannerTimeText(dt, false), std::optional<std::string>("Not available"));
}

TEST_F(InfoPageTest, WorkerFillsTheFiveGroups) {
    CTrayPage4 page;
    Show(page, &device);
    // The row may exist before its value does, and ValueOf returns a non-empty "<missing>" for an
    // absent row; hence both halves of the condition.
    ASSERT_TRUE(WaitFor([&] { return page.FindRow(QStringLiteral("Number of scans")) &&
                                     !ValueOf(page, "Number of scans").isEmpty(); }));
    EXPECT_EQ(page.Grid()->topLevelItemCount(), 5);
    EXPECT_EQ(ValueOf(page, "Serial Number"), QStringLiteral("SN-0001"));
    EXPECT_EQ(ValueOf(page, "Service ID"), QStringLiteral("ABCDE"));
    EXPECT_EQ(ValueOf(page, "Scan width"), QStringLiteral("36\""));
    EXPECT_EQ(ValueOf(page, "Color speed"), QStringLiteral("1.25 ips"));
    EXPECT_EQ(ValueOf(page, "Storage"), QStringLiteral("2 GB  (1 GB available)"));
    EXPECT_EQ(ValueOf(page, "Uptime"), QStringLiteral("1 Hour "));
    EXPECT_EQ(ValueOf(page, "Last calibration"), QStringLiteral("2026-05-01 Full"));
    EXPECT_EQ(ValueOf(page, "Scanner time"), QStringLiteral("Jun 07 2026 09:05"));
    EXPECT_EQ(ValueOf(page, "Release"), QStringLiteral("12 (build 34.5)"));
    EXPECT_EQ(ValueOf(page, "Timestamp"), QStringLiteral("2026-01-02 10:11"));
    EXPECT_EQ(ValueOf(page, "Number of scans"), QStringLiteral("4321"));
    EXPECT_EQ(ValueOf(page, "Length scanned"), QStringLiteral("254 cm"));
    EXPECT_EQ(ValueOf(page, "Roller movement"), QStringLiteral("127 cm"));
    EXPECT_EQ(ValueOf(page, "Light on timer"), QStringLiteral("2 hours"));
    // The record does carry an adjustment value, but for family 20 the row must not appear. Family
    // 255 in the next test shows it.
    EXPECT_EQ(page.FindRow(QStringLiteral("Last adjustment")), nullptr);
    // After the page is left, a further timer tick must not start the worker again.
    page.OnKillActive();
    page.OnTimer();
    EXPECT_FALSE(page.WorkerRunning());
}

TEST_F(InfoPageTest, AllBitsSetReadsNotYetAdjusted) {
    device.SetNumericProperty(naSoftwareScannerFamily, 255);
    CTrayPage4 page;
    Show(page, &device);
    ASSERT_TRUE(WaitFor([&] { return page.FindRow(QStringLiteral("Last adjustment")) != nullptr; }));
    EXPECT_EQ(ValueOf(page, "Last adjustment"), QStringLiteral("Not yet adjusted"));
}

TEST_F(InfoPageTest, ScannerChangeWhileActiveRebuildsAtTheNextTick) {
    CTrayPage4 page;
    Show(page, &device);
    ASSERT_TRUE(WaitFor([&] { return ValueOf(page, "Serial Number") == QStringLiteral("SN-0001"); }));
    // Changing the scanner only marks the grid as outdated; the rebuild comes with the tick, which
    // is called by hand here to avoid depending on the real timer. The second serial is the proof
    // that the grid was filled anew.
    page.SetScanner(&other);
    page.OnTimer();
    EXPECT_TRUE(WaitFor([&] { return ValueOf(page, "Serial Number") == QStringLiteral("SN-0002"); }));
}

TEST_F(InfoPageTest, MonthThirteenEmptiesCalibrationAndTime) {
    scanner.month = 13;
    CTrayPage4 page;
    Show(page, &device);
    ASSERT_TRUE(WaitFor([&] { return page.FindRow(QStringLiteral("Number of scans")) != nullptr; }));
    // The fake still delivers a valid calibration text, yet the bad month must empty this row as
    // well as the time. Because an absent row would read "<missing>", both checks also require
    // that the rows exist.
    EXPECT_EQ(ValueOf(page, "Last calibration"), QString());
    EXPECT_EQ(ValueOf(page, "Scanner time"), QString());
}

TEST_F(InfoPageTest, WorkerExceptionIsLoggedAndThePageGoesOn) {
    ThrowingPage page;
    Show(page, &device);
    ASSERT_TRUE(WaitFor([&] { return page.fetches.load() >= 1; }));
    // The next request runs on the window thread and still builds the grid.
    EXPECT_TRUE(WaitFor([&] {
        page.OnTimer();
        return page.FindRow(QStringLiteral("Serial Number")) != nullptr;
    }));
    std::ifstream log(lowlevel::GetErrorLogFilePath(lowlevel::GetInstalledProductInfo().oemType));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Exception in 'Info' tab worker thread."), std::string::npos);
}

TEST_F(InfoPageTest, WithoutAWorkerTheWindowThreadUpdates) {
    NoThreadPage page;
    Show(page, &device);
    // There is no WaitFor here on purpose: without a worker the update is complete before Show
    // returns, so the values must already stand in the grid.
    EXPECT_FALSE(page.WorkerRunning());
    EXPECT_EQ(ValueOf(page, "Storage"), QStringLiteral("2 GB  (1 GB available)"));
    EXPECT_EQ(ValueOf(page, "Number of scans"), QStringLiteral("4321"));
}

TEST_F(InfoPageTest, WithoutAScannerTheGroupsStandEmpty) {
    CTrayPage4 page;
    Show(page, nullptr);
    // The groups are built even without a scanner. The second stays empty, while the first keeps
    // its product and About rows, which do not depend on a device.
    EXPECT_EQ(page.Grid()->topLevelItemCount(), 5);
    EXPECT_EQ(page.Grid()->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(page.Grid()->topLevelItem(0)->child(1)->text(0), QStringLiteral("About Spanlar"));
}

// Without a seam, Ctrl with the error log row shows the global table dialog
// to the person (modal), not a line in a log.
TEST_F(InfoPageTest, CtrlWithTheErrorLogRowShowsTheGlobalTableDialog) {
    CTrayPage4 page;
    CTrayPage4::Actions a;
    // Only the Ctrl query is replaced. The action for the global table stays unset, so the page
    // falls back to its real dialog.
    a.controlHeld = [] { return true; };
    page.SetActions(a);
    Show(page, nullptr);
    bool shown = false;
    // The command below blocks in the dialog's own event loop. This repeating timer fires inside
    // that loop, finds the visible dialog and rejects it; without it the call would never return.
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* table = qobject_cast<CGlobalTableDlg*>(w); table && table->isVisible()) {
                shown = true;
                table->reject();
            }
    });
    look.start();
    page.OnLinkCommand(kCmdViewErrorLog);
    look.stop();
    EXPECT_TRUE(shown);
}

TEST_F(InfoPageTest, ErrorLogRowFollowsTheFileAndCtrlOpensTheTable) {
    CTrayPage4 page;
    int tables = 0;
    std::vector<std::string> opened;
    // Captured by reference, so changing it later switches Ctrl on and off without setting the
    // actions again.
    bool control = false;
    CTrayPage4::Actions a;
    a.globalTable = [&] { ++tables; };
    a.openFile = [&](const std::string& p) {
        opened.push_back(p);
        return true;
    };
    a.controlHeld = [&] { return control; };
    page.SetActions(a);
    Show(page, nullptr);
    CGridProperty* row = page.FindRow(QStringLiteral("View error Log"));
    ASSERT_NE(row, nullptr);
    // While there is no log file the row exists but is hidden, and its command opens nothing even
    // when it is called directly.
    EXPECT_TRUE(row->isHidden());
    page.OnLinkCommand(kCmdViewErrorLog);
    EXPECT_TRUE(opened.empty());
    const auto path = lowlevel::GetErrorLogFilePath(0);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "entry\n";
    // The file is looked for again on activation. The row is then fetched anew, because the old
    // pointer need not survive a rebuild of the grid.
    page.OnSetActive();
    row = page.FindRow(QStringLiteral("View error Log"));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isHidden());
    // Its value does nothing, its name opens the log.
    auto* grid = page.Grid();
    const QRect name = grid->visualItemRect(row);
    grid->ClickAt(QPoint(grid->columnViewportPosition(1) + 10, name.center().y()));
    EXPECT_TRUE(opened.empty());
    grid->ClickAt(QPoint(10 + grid->columnViewportPosition(0), name.center().y()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], path.string());
    control = true;
    page.OnLinkCommand(kCmdViewErrorLog);
    EXPECT_EQ(tables, 1);
    // With Ctrl held the table replaces the file: the number of opened files stays at one.
    EXPECT_EQ(opened.size(), 1u);
    // Keys on a link row: space runs the name command, the others are swallowed.
    control = false;
    grid->setCurrentItem(row);
    // TypeKey returns true for both keys, meaning the grid consumed them. Only the count of opened
    // files tells the ignored letter from the space.
    EXPECT_TRUE(grid->TypeKey(Qt::Key_A));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(grid->TypeKey(Qt::Key_Space));
    EXPECT_EQ(opened.size(), 2u);
    // The hand: over link names and the About row's value only.
    CGridProperty* about = dynamic_cast<CGridProperty*>(grid->topLevelItem(0)->child(1));
    ASSERT_NE(about, nullptr);
    const int y = grid->visualItemRect(about).center().y();
    const int valueX = grid->columnViewportPosition(1) + 10;
    EXPECT_TRUE(grid->WantsHandCursor(QPoint(10, y)));
    EXPECT_TRUE(grid->WantsHandCursor(QPoint(valueX, y)));
    EXPECT_TRUE(grid->WantsHandCursor(QPoint(10, name.center().y())));
    EXPECT_FALSE(grid->WantsHandCursor(QPoint(valueX, name.center().y())));
    CGridProperty* product = dynamic_cast<CGridProperty*>(grid->topLevelItem(0)->child(0));
    // The product row is plain text, so even its name gets no hand, unlike the link rows at the
    // same horizontal position.
    EXPECT_FALSE(grid->WantsHandCursor(QPoint(10, grid->visualItemRect(product).center().y())));
}

TEST_F(InfoPageTest, AboutRowRunsItsTwoCommands) {
    CTrayPage4 page;
    int abouts = 0, notes = 0;
    CTrayPage4::Actions a;
    a.about = [&] { ++abouts; };
    a.releaseNote = [&] { ++notes; };
    page.SetActions(a);
    Show(page, nullptr);
    auto* grid = page.Grid();
    QTreeWidgetItem* about = grid->topLevelItem(0)->child(1);
    const int y = grid->visualItemRect(about).center().y();
    // Two clicks at the same height differ only in their column. Each must run one command and not
    // the other's as well, so both counters end at one.
    grid->ClickAt(QPoint(10, y));
    grid->ClickAt(QPoint(grid->columnViewportPosition(1) + 10, y));
    EXPECT_EQ(abouts, 1);
    EXPECT_EQ(notes, 1);
}

TEST_F(InfoPageTest, ReadOnlyValueCanBeSelectedNotChanged) {
    CTrayPage4 page;
    Show(page, nullptr);
    auto* grid = page.Grid();
    auto* product = dynamic_cast<CGridProperty*>(grid->topLevelItem(0)->child(0));
    ASSERT_NE(product, nullptr);
    const QString before = product->Value();
    ASSERT_TRUE(product->OnEdit());
    // The index widget is found only if the current index lies in the column being edited.
    // Otherwise the line edit is searched among the grid's children.
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->currentIndex()));
    if (!editor)
        editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_EQ(editor->text(), before);
    editor->selectAll();
    EXPECT_EQ(editor->selectedText(), before);
    // insert() is a call from code, not typing, so the editor's text may change despite the
    // read-only flag. The value must still be the old one after the editor is closed.
    editor->insert(QStringLiteral("changed"));
    grid->closePersistentEditor(grid->currentItem(), 1);
    EXPECT_EQ(product->Value(), before);
}

TEST_F(InfoPageTest, ResetButtonAsksAndResetsTheLamp) {
    CTrayPage4 page;
    Show(page, &device);
    ASSERT_TRUE(WaitFor([&] { return page.FindRow(QStringLiteral("Light on timer")) != nullptr; }));
    // The cast checks that the row is of the kind with a button, not merely one of the right name.
    auto* row = dynamic_cast<COneButtonProp*>(page.FindRow(QStringLiteral("Light on timer")));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ButtonText(), QStringLiteral("Reset..."));
    // The answers are used up in order: the first press is declined and must send nothing, the
    // second is confirmed and must send exactly one reset command.
    op::ScriptedPrompt prompt({op::Answer::No, op::Answer::Yes});
    op::ScopedOperatorPrompt scoped(prompt);
    auto* grid = page.Grid();
    const QRect value = grid->visualRect(grid->indexFromItem(row, 1));
    const QRect button = CGridDelegate::ButtonRect(value);
    grid->ClickAt(QPoint(value.left() + 2, value.center().y()));  // the value half: nothing
    EXPECT_TRUE(prompt.Asked().empty());
    grid->ClickAt(button.center());
    EXPECT_EQ(scanner.lampResets.load(), 0);
    grid->ClickAt(button.center());
    EXPECT_EQ(scanner.lampResets.load(), 1);
    ASSERT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(prompt.Asked()[0].text, AppString(47));
    // The question offers No by default, so an inadvertent Enter does not reset the lamp timer.
    EXPECT_EQ(prompt.Asked()[0].defaultAnswer, op::Answer::No);
}

TEST_F(InfoPageTest, PropertyTextsWithBlanksAndFullLength) {
    // The properties are changed before the page is shown, so its first update already works with
    // them.
    device.SetTextProperty(saIpAddress, "10.0.0.5      ");
    device.SetNumericProperty(naDeviceInfoAvailable, 1);
    device.SetTextProperty(saMACAddress, "00:11:22:33:44:55");
    device.SetTextProperty(saSerialNumber, std::string(64, 'S'));
    device.SetTextProperty(saFirmwareRevision, "0034");
    device.SetNumericProperty(naSoftwareScannerFamily, 18);
    // A speed of 0 removes the row altogether instead of showing "0 ips".
    device.SetNumericProperty(naSpeedColor, 0);
    CTrayPage4 page;
    Show(page, &device);
    ASSERT_TRUE(WaitFor([&] { return page.FindRow(QStringLiteral("IP address")) != nullptr; }));
    EXPECT_EQ(ValueOf(page, "IP address"), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ValueOf(page, "Serial Number"), QString(64, QLatin1Char('S')));
    EXPECT_EQ(ValueOf(page, "Release"), QStringLiteral("12 (build 34)"));
    EXPECT_EQ(page.FindRow(QStringLiteral("Color speed")), nullptr);
}

// The page as the user sees it, with a scanner and without; saved under the
// build's "screenshots" folder (xcb under xvfb, label xvfb).
class InfoScreenshot : public InfoPageTest, public ::testing::WithParamInterface<bool> {};
TEST_P(InfoScreenshot, FiveGroups) {
    device.SetTextProperty(saIpAddress, "192.168.10.20");
    device.SetTextProperty(saMACAddress, "00:11:22:33:44:55");
    device.SetNumericProperty(naDeviceInfoAvailable, 1);
    device.SetTextProperty(saICCprofilePrefixNew, "QlnWide36");
    CTrayPage4 page;
    Show(page, GetParam() ? &device : nullptr);
    // Without a scanner the row never gets a value, so waiting for it would use up the whole time
    // limit and fail.
    if (GetParam())
        ASSERT_TRUE(WaitFor([&] { return !ValueOf(page, "Number of scans").isEmpty() &&
                                         ValueOf(page, "Number of scans") != QStringLiteral("<missing>"); }));
    EXPECT_EQ(page.Grid()->topLevelItemCount(), 5);
    // Lets pending layout and paint events run, so that the picture shows the finished grid.
    QCoreApplication::processEvents();
    const QPixmap shot = page.grab();
    EXPECT_FALSE(shot.toImage().isNull());
    // Pictures are written only when the variable names a folder. The platform's name ends the
    // file name, so an offscreen run does not overwrite the pictures of an xcb run.
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        const QString name = GetParam() ? QStringLiteral("spanlar-info-five-groups-") : QStringLiteral("spanlar-info-no-scanner-");
        EXPECT_TRUE(shot.save(folder + "/" + name + QGuiApplication::platformName() + ".png"));
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, InfoScreenshot, ::testing::Values(true, false));

}  // namespace
}  // namespace qln::spanlar
