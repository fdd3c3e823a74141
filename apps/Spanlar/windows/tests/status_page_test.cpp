// The Status page offscreen over the stand-in scanner library: the HTML
// view, the evaluation of a scanner into its level and text, the message
// document, the maintenance messages and the daily reminder, the One-Touch
// reservation status and the calibration program start.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QKeyEvent>
#include <QLineEdit>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/registry_layout.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "settings_test_support.h"
#include "tray_test_support.h"
#include "spanlar/AppInfo.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/StatusPage.h"
#include "spanlar/windows/TrayDlg.h"
#include "spanlar/windows/VedEruruStatus.h"
#include "spanlar/windows/XHTMLCtrl.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace qln::spanlar::traytest;
namespace fs = std::filesystem;
namespace reg = plat::registry;
namespace lowlevel = qln::lowlevel;

// Runs before any widget is made, in the SetUp of the page tests and in the constructor of
// CalibrationStart, because Qt needs its application object before the first QWidget.
QApplication& App() { return traytest::TestApp("status_page_test"); }

// Handling one event can post another, so several passes give follow-up work a chance to run. The
// passes don't wait: a timer that has not yet run out stays pending, however often this is called.
void Settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// One scanner whose maintenance word (READ/SEND 0x87/1) the test sets.
class MaintenanceScanner : public InquiringFakeScanner {
public:
    // Every request starts from a zeroed buffer and a received count of 0, so a type other than
    // 0x87/1 succeeds without data. A refused maintenance read returns -1 with the buffer still
    // zero.
    int Read(int, void* buffer, int length, int type, int qualifier, int* received) override {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        *received = 0;
        if (type == 0x87 && qualifier == 1) {
            if (refuseMaintenance)
                return -1;
            auto* b = static_cast<uint8_t*>(buffer);
            // Loaded once, so that the four bytes below come from one value even if the word
            // changes meanwhile.
            const uint32_t w = word.load();
            // Most significant byte first: the word 4 goes out as 00 00 00 04. A buffer shorter
            // than four bytes gets only the leading bytes, and the received count below follows
            // the same limit.
            for (int i = 0; i < 4 && i < length; ++i)
                b[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
            *received = std::min(length, 4);
        }
        return 0;
    }
    // Only a four-byte write of 0x87/1 changes the word and is counted. Any other write also
    // answers 0 but leaves no trace, so writes counts maintenance writes alone.
    int Send(int, void* buffer, int length, int type, int qualifier) override {
        if (type == 0x87 && qualifier == 1 && length == 4) {
            const auto* b = static_cast<const uint8_t*>(buffer);
            // The reverse of Read. The casts come before the shifts because a byte of 0x80 or more
            // shifted by 24 would not fit a signed int.
            word = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
            ++writes;
        }
        return 0;
    }
    std::atomic<uint32_t> word{0};
    std::atomic<int> writes{0};
    // A plain bool, unlike the two atomics above, so it must not be changed while another thread
    // may be in Read.
    bool refuseMaintenance = false;
};

// Time stands still until a test moves it. LocalHour ignores the time it is given, so now and hour
// are set independently and need not agree with each other.
class FixedTime : public LocalTimeSource {
public:
    int64_t NowSeconds() override { return now; }
    int LocalHour(int64_t) override { return hour; }
    int64_t now = 1000000;
    int hour = 12;
};

// Builds a status record in which only the bytes named here differ from a fresh one. With mode 4
// the defaults 39 and 1 evaluate to "Ready", while 31 and 0 give an uncalibrated scanner. The
// seconds occupy bytes 17 to 20, an offset that is not aligned for a uint32_t, hence the memcpy.
ScannerStatusRecord Record(int mode, int original = 0, uint32_t secondsLeft = 0, int byte28 = 39, int byte30 = 1) {
    ScannerStatusRecord r;
    r.bytes[0] = static_cast<uint8_t>(mode);
    r.bytes[1] = static_cast<uint8_t>(original);
    r.bytes[28] = static_cast<uint8_t>(byte28);
    r.bytes[30] = static_cast<uint8_t>(byte30);
    // Host order, as the status read leaves it.
    std::memcpy(r.bytes.data() + 17, &secondsLeft, 4);
    return r;
}

// The list holds unique_ptrs, which cannot be moved out of an initializer list, so the tests pass
// plain pairs and the objects are made here. Order and duplicates are kept as given.
SpanlarErrList Messages(std::initializer_list<std::pair<const char*, QlnResult>> items) {
    SpanlarErrList list;
    for (const auto& [text, code] : items)
        list.push_back(std::make_unique<CSpanlarErrObject>(text, code));
    return list;
}

// The scanner library, the time source and the One-Touch device are set through global functions
// and outlive a single test. SetUp puts the fixture's objects in their place and TearDown must
// take them out again, since those objects die with the fixture.
class StatusPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use
        // a page that was never created.
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        ASSERT_TRUE(InstallFakeScanner(&fake));
        previousTime = SetLocalTimeSource(&time);
        page = std::make_unique<CTrayPage0>();
        page->resize(400, 420);
        page->EnsureCreated();
        page->show();
        Settle();
    }
    void TearDown() override {
        // The page goes before the devices, because it was given raw pointers to them. The devices
        // go while the fake library they were opened over is still installed.
        page.reset();
        devices.clear();
        SetVedEruruDevice(nullptr);
        SetLocalTimeSource(previousTime);
        InstallFakeScanner(nullptr);
    }
    // An opened scanner (its properties read) with a calibrated, ready status.
    CScannerDevice* Device(int number = 7) {
        auto d = std::make_unique<CScannerDevice>(number);
        EXPECT_EQ(d->Open(), 0);
        // Set after Open, which reads the properties itself, so that these values are the ones
        // that stand. Together with mode 4 and read result 0 they evaluate to level 3, "Ready"; a
        // test then changes only what it is about.
        d->SetNumericProperty(naGeneration, 9);
        d->SetNumericProperty(naFreeScannerConnections, 1);
        d->SetNumericProperty(naSoftwareScannerFamily, 40);
        d->SetLastStatus(Record(4), 0);
        // The vector owns the device. When it grows only the unique_ptrs move, so a pointer
        // returned earlier stays valid after a second call, as the tests with two devices need.
        devices.push_back(std::move(d));
        return devices.back().get();
    }
    std::string Html() const { return page->CurrentHtml(); }

    spanlar_test::InstalledRoot root;
    MaintenanceScanner fake;
    FixedTime time;
    LocalTimeSource* previousTime = nullptr;
    std::unique_ptr<CTrayPage0> page;
    std::vector<std::unique_ptr<CScannerDevice>> devices;
};

// --- The HTML view --------------------------------------------------------

TEST_F(StatusPageTest, ATextSetBeforeTheDocumentCompletesIsShownAfterTheFirstLoad) {
    QWidget owner;
    (new QWidget(&owner))->setObjectName("1500");
    CXHTMLCtrl view;
    ASSERT_TRUE(view.CreateFromStatic(1500, &owner));
    // The view takes the place of the placeholder. If it took over the name and the placeholder
    // stayed as well, two children would be found here.
    EXPECT_EQ(owner.findChildren<QWidget*>("1500").size(), 1);
    // The answer tells whether the text had to wait. It is true here, where nothing is shown until
    // events have run, and false below, where the document is complete and the new text replaces
    // the old one at once.
    EXPECT_TRUE(view.SetHtml("<p>first text</p>", false));
    EXPECT_FALSE(view.toPlainText().contains("first text"));
    Settle();
    EXPECT_TRUE(view.IsDocumentComplete());
    EXPECT_TRUE(view.toPlainText().contains("first text"));
    EXPECT_FALSE(view.SetHtml("<p>second</p>", false));
    EXPECT_EQ(view.toPlainText(), "second");
}

TEST_F(StatusPageTest, AMissingPlaceholderAnswersFalse) {
    QWidget owner;
    CXHTMLCtrl view;
    // The owner exists but has no child named "1500". The next line has no owner at all, which
    // must be answered in the same way and not dereferenced.
    EXPECT_FALSE(view.CreateFromStatic(1500, &owner));
    EXPECT_FALSE(view.CreateFromStatic(1500, nullptr));
}

TEST_F(StatusPageTest, AppLinksReachTheOwnerAndTheViewStays) {
    QWidget owner;
    (new QWidget(&owner))->setObjectName("1129");
    CXHTMLCtrl view;
    ASSERT_TRUE(view.CreateFromStatic(1129, &owner));
    view.SetHtml("<a href=\"app:SM\">service</a> stays", false);
    Settle();
    std::vector<std::tuple<int, int, std::string>> commands;
    std::vector<QUrl> opened;
    view.onCommand = [&](int id, int code, const std::string& text) { commands.emplace_back(id, code, text); };
    view.onOpenUrl = [&](const QUrl& url) { opened.push_back(url); };
    // The scheme is matched without regard to case, but the text after the colon keeps its own:
    // "APP:Options" arrives as "Options". The result is true only for a link turned into a
    // command.
    EXPECT_TRUE(view.DispatchLink("app:SM"));
    EXPECT_TRUE(view.DispatchLink("APP:Options"));
    EXPECT_FALSE(view.DispatchLink("https://example.invalid/x"));
    EXPECT_FALSE(view.DispatchLink("ap:SM"));
    ASSERT_EQ(commands.size(), 2u);
    // The first number is the id of the placeholder the view replaced, which lets an owner tell
    // its views apart. The code 11 is the same for both links.
    EXPECT_EQ(commands[0], std::make_tuple(1129, 11, std::string("SM")));
    EXPECT_EQ(commands[1], std::make_tuple(1129, 11, std::string("Options")));
    // Both remaining links went to onOpenUrl. "ap:SM" is among them: a near miss of the scheme
    // counts as an ordinary address and not as a command.
    EXPECT_EQ(opened.size(), 2u);
    // A click goes the same way and the page stays.
    emit view.anchorClicked(QUrl("app:SV"));
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(std::get<2>(commands[2]), "SV");
    EXPECT_TRUE(view.toPlainText().contains("stays"));
}

TEST_F(StatusPageTest, AccentsBecomeEntitiesOnlyWithConvert) {
    struct Case {
        std::string in;
        bool convert;
        std::string stored;
    };
    // The same letter is recognised as the Latin-1 byte E9 and as the UTF-8 pair C3 A9, and both
    // become &eacute;. In the last row the other letters keep their bytes, and the markup is not
    // escaped. When adding rows, note that a hex escape swallows every hex digit that follows it,
    // so a letter from a to f must not come directly after one.
    const Case cases[] = {
        {"caf\xE9", true, "caf&eacute;"},
        {"caf\xE9", false, "caf\xE9"},
        {"caf\xC3\xA9", true, "caf&eacute;"},
        {"\xE0\xE1\xE8\xE9\xEC\xED\xF2\xF3\xF9\xFA", true,
         "&agrave;&aacute;&egrave;&eacute;&igrave;&iacute;&ograve;&oacute;&ugrave;&uacute;"},
        // Other letters stay as they are.
        {"\xE2\xFC\xC3\xB1 <b>&amp;</b>", true, "\xE2\xFC\xC3\xB1 <b>&amp;</b>"},
    };
    for (const Case& c : cases) {
        CXHTMLCtrl view;
        view.SetHtml(c.in, c.convert);
        // Read without Settle: the stored text is the converted input and does not depend on the
        // document having loaded.
        EXPECT_EQ(view.StoredHtml(), c.stored) << c.in;
    }
    // Latin-1 bytes without convert still show their letter.
    CXHTMLCtrl view;
    view.Navigate("about:blank");
    view.SetHtml("caf\xE9", false);
    Settle();
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("caf\xC3\xA9"));
}

TEST_F(StatusPageTest, F1AsksForTheStatusHelpTopic) {
    CXHTMLCtrl view;
    std::vector<int> topics;
    view.onHelpTopic = [&](int topic) { topics.push_back(topic); };
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers at once, so the topics can be checked without Settle. The A key is sent
    // as a counter-check: the list must hold the one topic from F1 and nothing more.
    QApplication::sendEvent(&view, &f1);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&view, &a);
    EXPECT_EQ(topics, std::vector<int>{3});
    EXPECT_EQ(view.contextMenuPolicy(), Qt::NoContextMenu);
}

// --- The property key -----------------------------------------------------

TEST(PropertyKey, KeysAreEqualByTheirIdOnly) {
    // a and b share the id but not the text, while a and c share the text but not the id.
    // Comparing texts anywhere would turn one of the pairs around.
    const CXStringEnum a(40, "naSoftwareScannerFamily"), b(40, "another name"), c(41, "naSoftwareScannerFamily");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(a != c);
    // A default key has the id -1 and the text "[Nil]", so it can be told from keys with an id of
    // 0 or more.
    const CXStringEnum nil;
    EXPECT_EQ(static_cast<int>(nil), -1);
    EXPECT_EQ(nil.Id(), -1);
    EXPECT_EQ(static_cast<const std::string&>(nil), "[Nil]");
    CXStringEnum copy(a);
    // Assignment takes over the id together with the text, although comparison looks at the id
    // alone.
    copy = c;
    EXPECT_EQ(copy.Id(), 41);
    EXPECT_EQ(copy.Text(), "naSoftwareScannerFamily");
}

// --- The evaluation -------------------------------------------------------

struct EvaluationCase {
    // Becomes part of the test's name, so it must be unique in the list and consist of letters,
    // digits and underscores only.
    const char* name;
    int generation;
    int freeConnections;
    // Handed to SetLastStatus along with the record. A result other than 0 outweighs the record:
    // Record(4) would be "Ready", but with 8, 23 or -100 the scanner gives no answer.
    int readResult;
    ScannerStatusRecord status;
    int family;
    int level;
    std::string text;
    bool calibrateEnabled;
};

class Evaluation : public StatusPageTest, public ::testing::WithParamInterface<EvaluationCase> {};

TEST_P(Evaluation, GivesTheLevelAndText) {
    const EvaluationCase& c = GetParam();
    CScannerDevice* d = Device();
    d->SetNumericProperty(naGeneration, c.generation);
    d->SetNumericProperty(naFreeScannerConnections, c.freeConnections);
    d->SetNumericProperty(naSoftwareScannerFamily, c.family);
    d->SetLastStatus(c.status, c.readResult);
    page->SetScanner(d);
    std::string text;
    // The returned level, the text and the state of the Calibrate button all come out of this one
    // call, so the button is checked only afterwards.
    EXPECT_EQ(page->UpdateStatus(d, text), c.level);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(page->CalibrateButton()->isEnabled(), c.calibrateEnabled);
    // These are the two levels for a scanner that does not answer: read results 8 and 23 give
    // level 8, and -100 gives level 6.
    if (c.level == 8 || c.level == 6)
        EXPECT_TRUE(page->VedEruruButton()->isHidden());
}

// The rows vary a scanner of generation 9 and family 40 with one free connection. Calibration
// hangs on bytes 28 and 30: with byte 30 at 0, a byte 28 of 31 is uncalibrated and 30 still
// passes. The mode comes first, as mode 8 with 39 and 0 says "Calibrating" at level 7 and not
// level 5. An unsupported family changes the text but leaves level 3, and a missing free
// connection changes neither.
INSTANTIATE_TEST_SUITE_P(
    Cases, Evaluation,
    ::testing::Values(
        EvaluationCase{"Generation5", 5, 1, 0, Record(4), 40, 2, "Cannot get status on this scanner.", false},
        EvaluationCase{"Read8", 9, 1, 8, Record(4), 40, 8,
                       "There is no answer from the scanner.\nEither it's turned off or busy.", false},
        EvaluationCase{"Read23", 9, 1, 23, Record(4), 40, 8,
                       "There is no answer from the scanner.\nEither it's turned off or busy.", false},
        EvaluationCase{"ReadMinus100", 9, 1, -100, Record(4), 40, 6,
                       "There is no answer from the scanner.\nEither it's turned off or busy.", false},
        EvaluationCase{"Ready", 9, 1, 0, Record(4), 40, 3, "Ready", true},
        EvaluationCase{"Programming", 9, 1, 0, Record(1), 40, 7, "Programming Mode", false},
        EvaluationCase{"Mode11", 9, 1, 0, Record(11), 40, 7, "Firmware Update", false},
        EvaluationCase{"NotReady", 9, 1, 0, Record(5), 40, 7, "Not Ready. Error detected.", true},
        EvaluationCase{"Calibrating", 9, 1, 0, Record(8, 0, 0, 39, 0), 40, 7, "Calibrating", true},
        EvaluationCase{"WarmingUpNoSeconds", 9, 1, 0, Record(3), 40, 4, "Warming Up...", false},
        EvaluationCase{"WarmingUp120", 9, 1, 0, Record(3, 0, 120), 40, 4, "Warming Up - 120 seconds left...", false},
        EvaluationCase{"UnknownMode", 9, 1, 0, Record(42), 40, 2, "Undefined", true},
        EvaluationCase{"NotCalibrated", 9, 1, 0, Record(4, 0, 0, 31, 0), 40, 5, "The scanner is not calibrated.", true},
        EvaluationCase{"Byte28At30IsCalibrated", 9, 1, 0, Record(4, 0, 0, 30, 0), 40, 3, "Ready", true},
        EvaluationCase{"Unsupported", 9, 1, 0, Record(4), 57, 3,
                       "The scanner is not supported by Spanlar. Please update the software.", true},
        EvaluationCase{"Family255IsSupported", 9, 1, 0, Record(4), 255, 3, "Ready", true},
        EvaluationCase{"NoFreeConnection", 9, 0, 0, Record(4), 40, 3, "Ready", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusPageTest, NoScannerGivesLevelOneAndTheNoScannerTexts) {
    std::string text;
    // No scanner was selected before this, so one call is enough to write the document. After
    // SetScanner the first display is skipped.
    EXPECT_EQ(page->UpdateStatus(nullptr, text), 1);
    EXPECT_EQ(text, "No scanner found.\nClick refresh button or wait for automatic refresh.");
    EXPECT_TRUE(page->ModeField()->text().isEmpty());
    EXPECT_NE(Html().find("No scanners found. Please connect and install a scanner."), std::string::npos);
}

TEST_F(StatusPageTest, ScanningAnOriginalGivesThreeWithoutFetchingMessages) {
    CScannerDevice* d = Device();
    d->SetErrorList(Messages({{"Paper jam", 0x80390001u}}), 0);
    // A byte 1 other than 0 means that an original is being scanned. The message is already on the
    // device, so the empty list below shows that the page did not fetch it.
    d->SetLastStatus(Record(4, 36), 0);
    page->SetScanner(d);
    std::string text;
    EXPECT_EQ(page->UpdateStatus(d, text), 3);
    EXPECT_EQ(text, "Ready");
    EXPECT_TRUE(page->ErrorMessages().empty());
    d->SetLastStatus(Record(4), 0);
    // The level is the same 3 as during the scan. Only the text differs, now that the messages are
    // fetched and the first one takes the place of "Ready".
    EXPECT_EQ(page->UpdateStatus(d, text), 3);
    EXPECT_EQ(text, "Paper jam");
}

TEST_F(StatusPageTest, AnUnsupportedUncalibratedScannerListsBothMessages) {
    CScannerDevice* d = Device();
    d->SetNumericProperty(naSoftwareScannerFamily, 57);
    d->SetLastStatus(Record(4, 0, 0, 31, 0), 0);
    page->SetScanner(d);
    std::string text;
    // Both conditions hold, and the missing calibration decides the level and the text. The list
    // still has the unsupported message first, so the text is not simply the first entry.
    EXPECT_EQ(page->UpdateStatus(d, text), 5);
    EXPECT_EQ(text, "The scanner is not calibrated.");
    ASSERT_EQ(page->ErrorMessages().size(), 2u);
    EXPECT_EQ(page->ErrorMessages()[0]->Text(), "The scanner is not supported by Spanlar. Please update the software.");
    EXPECT_EQ(page->ErrorMessages()[1]->Text(), "The scanner is not calibrated.");
    EXPECT_EQ(page->ErrorMessages()[1]->Code(), ScanFwd_AscAscq2QlnResult(0x9130));
    // Shown: the select refresh waits one display, then both are listed.
    page->UpdateStatus(d, text);
    EXPECT_NE(Html().find("The scanner is not calibrated."), std::string::npos);
    EXPECT_NE(Html().find("not supported by Spanlar"), std::string::npos);
}

TEST_F(StatusPageTest, NoFreeConnectionAddsTheMaxConnectionsMessage) {
    CScannerDevice* d = Device();
    d->SetNumericProperty(naFreeScannerConnections, 0);
    std::string text;
    // SetScanner is not called here: the evaluation works on the device it is passed, whether or
    // not that device is selected.
    page->UpdateStatus(d, text);
    // Fatal, because the next lines index the first entry, which an empty list does not have.
    ASSERT_FALSE(page->ErrorMessages().empty());
    EXPECT_EQ(page->ErrorMessages()[0]->Text(), "Max scanner connections reached.");
    EXPECT_EQ(page->ErrorMessages()[0]->Code(), ScanFwd_AscAscq2QlnResult(0xE003));
}

TEST_F(StatusPageTest, ASleepingScannerIsBlankWithBothButtonsDisabled) {
    CScannerDevice* d = Device();
    d->SetErrorList(Messages({{"Lamp cold", 0x80390002u}}), 0);
    page->SetScanner(d);
    std::string text;
    page->UpdateStatus(d, text);
    // Mode 10 with the bytes of an uncalibrated scanner. The sleep flag
    // follows the evaluation that saw mode 10; from then on there is no
    // such report.
    d->SetLastStatus(Record(10, 0, 0, 31, 0), 0);
    page->UpdateStatus(d, text);
    EXPECT_TRUE(page->OwnerSleeps());
    // Level 4 and not 5: with mode 4 the bytes 31 and 0 would report an uncalibrated scanner, but
    // the sleep flag suppresses that.
    EXPECT_EQ(page->UpdateStatus(d, text), 4);
    EXPECT_NE(text, "The scanner is not calibrated.");
    EXPECT_FALSE(page->CalibrateButton()->isEnabled());
    EXPECT_FALSE(page->VedEruruButton()->isEnabled());
    EXPECT_EQ(page->ModeField()->text(), "Sleep mode");
    EXPECT_TRUE(page->OriginalField()->text().isEmpty());
    // The document and the visible text are checked separately, since an emptied document could
    // leave old text in the view.
    EXPECT_EQ(Html(), "");
    EXPECT_TRUE(page->ViewInUse().toPlainText().isEmpty());
    // Awake again: the list comes back.
    d->SetLastStatus(Record(4), 0);
    // Two calls before the checks: the flag changes only after an evaluation has seen the new
    // mode, and the list needs a display made with the scanner awake.
    page->UpdateStatus(d, text);
    page->UpdateStatus(d, text);
    EXPECT_FALSE(page->OwnerSleeps());
    EXPECT_NE(Html().find("Lamp cold"), std::string::npos);
}

TEST_F(StatusPageTest, AScannerBusyForMoreThan600ChecksGivesEight) {
    // The wait for a busy scanner runs on this clock, so the simulated minute costs no real time.
    plat::ScopedManualClock clock(5000000);
    CScannerDevice* d = Device();
    page->SetScanner(d);
    d->SetBusyForTesting(true);
    std::string text;
    EXPECT_EQ(page->UpdateStatus(d, text), 8);
    EXPECT_EQ(text, "There is no answer from the scanner.\nEither it's turned off or busy.");
    // 600 checks of 100 ms each are 60000 ms, so the clock ends at 5060000. The exact value pins
    // both the number of checks and the pause between them.
    EXPECT_EQ(clock.clock().NowMs(), 5000000u + 600u * 100u);
    EXPECT_FALSE(page->CalibrateButton()->isEnabled());
    d->SetBusyForTesting(false);
    // The manual clock does not run on by itself, so the quick-path time has to be stepped over by
    // hand before the freed scanner is asked again.
    clock.clock().Advance(kQuickPathMs);
    EXPECT_EQ(page->UpdateStatus(d, text), 3);
}

// --- The message document -------------------------------------------------

constexpr char kHead[] =
    "<html><head><style type=\"text/css\"> body {font-size=\"10pt\"; font-family=sans-serif}</style></head>"
    "<body TOPMARGIN=0 LEFTMARGIN=10 oncontextmenu=\"return false\" >";
// Used by both sections. The documents are compared as whole strings, so a changed space or quote
// in BuildStatusDocument needs the same change here.
constexpr char kTable[] = "<table style=\"font-size: 10pt\" cellpadding=\"1\">";

TEST(StatusDocument, IsWrittenAsTheSectionsSay) {
    // The number before a message comes from its code: the low byte of the upper half, a dash,
    // then the lower half. 0x80390001 gives 0x39 and 1, so "57-1", and 0x8464A015 gives 0x64 and
    // 0xA015, so "100-40981". The text holds markup and printf signs on purpose: it must reach the
    // document unescaped and must not be used as a format.
    const SpanlarErrList errors = Messages({{"Paper <jam> & 100%s %d", 0x80390001u}, {"Lid open", 0x8464A015u}});
    // The first six characters are the colour of the row and the rest is its text, so FFFF00 ends
    // up in bgcolor and not in the message.
    const std::vector<std::string> maintenance = {"FFFF00The Scanner Lamp-Unit needs to be replaced."};
    const std::string errorSection = std::string("Scanner Messages:") + kTable +
                                     "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>57-1 : Paper <jam> & 100%s %d</td></tr>"
                                     "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>100-40981 : Lid open</td></tr></table>";
    const std::string maintenanceSection =
        std::string("Maintenance Messages:") + kTable +
        "<tr bgcolor=\"#FFFF00\"><td><b>&bull; </b>The Scanner Lamp-Unit needs to be replaced.</td></tr></table>";
    const std::string tail = "</body></html>";
    EXPECT_EQ(BuildStatusDocument(errors, {}, true, false), kHead + errorSection + tail);
    EXPECT_EQ(BuildStatusDocument({}, maintenance, true, false), kHead + maintenanceSection + tail);
    EXPECT_EQ(BuildStatusDocument(errors, maintenance, true, false), kHead + errorSection + maintenanceSection + tail);
    // A section is left out when only its own list is empty. With both lists empty, both sections
    // appear with a filler row, and only then does a <br/> stand between them.
    EXPECT_EQ(BuildStatusDocument({}, {}, true, false),
              kHead + std::string("Scanner Messages:") + kTable +
                  "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>No messages.</td></tr></table><br/>"
                  "Maintenance Messages:" +
                  kTable + "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>No maintenance required.</td></tr></table>" +
                  tail);
    // The third argument says whether there is a scanner. Without one there are no sections, and
    // the fourth argument chooses between the two sentences.
    EXPECT_EQ(BuildStatusDocument({}, {}, false, false),
              kHead + std::string("No scanners found. Please connect and install a scanner.") + tail);
    EXPECT_EQ(BuildStatusDocument({}, {}, false, true),
              kHead + std::string("Please wait. The scanner list is being updated.") + tail);
}

TEST(StatusDocument, EqualMessagesAreShownOnce) {
    // Messages count as equal by their text, whatever their codes. The first of each stays and the
    // order is kept, so the codes 1 to 5 shrink to 1, 2 and 5.
    SpanlarErrList list = Messages({{"A", 1}, {"B", 2}, {"A", 3}, {"B", 4}, {"C", 5}});
    RemoveDuplicateMessages(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->Code(), 1u);
    EXPECT_EQ(list[1]->Code(), 2u);
    EXPECT_EQ(list[2]->Text(), "C");
}

TEST_F(StatusPageTest, TwoEqualScannerMessagesAppearOnce) {
    CScannerDevice* d = Device();
    d->SetErrorList(Messages({{"Paper jam", 0x80390001u}, {"Paper jam", 0x80390002u}, {"Lid open", 3}}), 0);
    page->SetScanner(d);
    std::string text;
    // The first call after SetScanner is the select refresh, which shows no list yet. The second
    // call writes the document.
    page->UpdateStatus(d, text);
    page->UpdateStatus(d, text);
    const std::string html = Html();
    const auto first = html.find("Paper jam");
    // Fatal because of the search below: npos + 1 wraps to 0, and that search would then start
    // from the beginning and prove nothing.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(html.find("Paper jam", first + 1), std::string::npos);
    EXPECT_NE(html.find("Lid open"), std::string::npos);
}

TEST_F(StatusPageTest, WithTheFocusInTheViewTheDocumentChangesAtMostEveryTenSeconds) {
    // Set before the scanner is selected, because the 500 ms below are measured from the selection
    // and must start on this clock.
    plat::ScopedManualClock clock(9000000);
    CScannerDevice* d = Device();
    page->SetScanner(d);
    std::string text;
    page->UpdateStatus(d, text);  // the select refresh: nothing yet
    // A widget gets the application's focus only in the active window, and the change arrives
    // through events, hence the order of activate, setFocus and Settle.
    page->activateWindow();
    page->ViewInUse().setFocus();
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), &page->ViewInUse());
    // 500 ms after the selection the first document comes.
    clock.clock().Advance(500);
    page->UpdateStatus(d, text);
    const std::string first = Html();
    EXPECT_NE(first.find("No messages."), std::string::npos);
    d->SetErrorList(Messages({{"Paper jam", 1}}), 0);
    // The first document was written at 9000500. At 9010499 the new message is still held back,
    // and one millisecond later, after exactly 10000 ms, it appears.
    clock.clock().Advance(9999);
    page->UpdateStatus(d, text);
    EXPECT_EQ(Html(), first);
    clock.clock().Advance(1);
    page->UpdateStatus(d, text);
    EXPECT_NE(Html().find("Paper jam"), std::string::npos);
}

// --- Maintenance ----------------------------------------------------------

struct MaintenanceCase {
    const char* name;
    // The word the fake scanner returns. Bit 2, the value 4, is the one that calls for messages.
    uint32_t word;
    int lamp, filter, generation;
    bool refuse;
    std::vector<std::string> messages;
};

class Maintenance : public StatusPageTest, public ::testing::WithParamInterface<MaintenanceCase> {};

// Bit 2 says that something is due, and the two consumable properties decide which messages
// follow, the lamp always before the filters. The lists are compared whole, so an extra message
// fails as well as a missing one.
TEST_P(Maintenance, ListsTheMessagesOfBitTwo) {
    const MaintenanceCase& c = GetParam();
    CScannerDevice* d = Device();
    d->SetNumericProperty(naConsumableLampSupport, c.lamp);
    d->SetNumericProperty(naConsumableFilterSupport, c.filter);
    d->SetNumericProperty(naGeneration, c.generation);
    fake.word = c.word;
    fake.refuseMaintenance = c.refuse;
    page->SetScanner(d);
    page->CheckMaintenance(d);
    EXPECT_EQ(page->MaintenanceMessages(), c.messages);
}

const std::string kLamp = "FFFF00The Scanner Lamp-Unit needs to be replaced.";
// The comparison is exact, so the space at the end belongs to the message and has to stay.
const std::string kFilter = "FFFFFFThe scanner's air filters needs replacement. ";

// 0xFB has all of the low eight bits set except bit 2, so the third row shows that no other bit
// among them brings a message. Generation 5 and a failed read give an empty list even though the
// bit and both consumables are set.
INSTANTIATE_TEST_SUITE_P(Cases, Maintenance,
                         ::testing::Values(MaintenanceCase{"LampOnly", 4, 1, 0, 9, false, {kLamp}},
                                           MaintenanceCase{"LampAndFilters", 4, 1, 1, 9, false, {kLamp, kFilter}},
                                           MaintenanceCase{"OtherBitsAreNotShown", 0xFB, 1, 1, 9, false, {}},
                                           MaintenanceCase{"NoConsumables", 4, 0, 0, 9, false, {}},
                                           MaintenanceCase{"Generation5", 4, 1, 1, 5, false, {}},
                                           MaintenanceCase{"AFailedRead", 4, 1, 1, 9, true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusPageTest, TheLampMessageIsShownOnYellow) {
    CScannerDevice* d = Device();
    d->SetNumericProperty(naConsumableLampSupport, 1);
    fake.word = 4;
    page->SetScanner(d);
    std::string text;
    page->UpdateStatus(d, text);
    // The lamp row is found without a further UpdateStatus, so the maintenance check brings the
    // document up to date itself.
    page->CheckMaintenance(d);
    EXPECT_NE(Html().find("<tr bgcolor=\"#FFFF00\"><td><b>&bull; </b>The Scanner Lamp-Unit needs to be replaced."),
              std::string::npos);
    // Filter support was not set on this device, so the same bit must not bring the filter message
    // too.
    EXPECT_EQ(Html().find("air filters"), std::string::npos);
}

TEST_F(StatusPageTest, TheFLinkClearsBitThreeAndWritesTheWordBack) {
    CScannerDevice* d = Device();
    page->SetScanner(d);
    // 0x0C is bits 2 and 3. The link clears bit 3 (0x08) and must leave bit 2, so 0x04 goes back.
    // It therefore has to read the current word first and cannot write a fixed value.
    fake.word = 0x0C;
    EXPECT_TRUE(page->FirstView().DispatchLink("app:F"));
    EXPECT_EQ(fake.word.load(), 0x04u);
    EXPECT_EQ(fake.writes.load(), 1);
    // Only the first view's commands count, and a failed read writes nothing.
    fake.word = 0x0C;
    page->SecondView().DispatchLink("app:F");
    EXPECT_EQ(fake.word.load(), 0x0Cu);
    fake.refuseMaintenance = true;
    page->FirstView().DispatchLink("app:F");
    // Still the single write from the first link. The count covers the second view's link as well
    // as the refused read.
    EXPECT_EQ(fake.writes.load(), 1);
}

TEST_F(StatusPageTest, AFailedMaintenanceReadGivesNoReminder) {
    CScannerDevice* d = Device();
    d->SetNumericProperty(naConsumableLampSupport, 1);
    // A stored time of 1 is more than a day before 1000000, and the hour is past nine, so a
    // reminder is due and only the failed read can hold it back.
    lowlevel::WriteLWT(1);
    time.now = 1000000;
    time.hour = 10;
    fake.word = 4;
    fake.refuseMaintenance = true;
    EXPECT_FALSE(page->CheckMaintenance(d));
    // The stored time is untouched, so the failed read has not used up the day's reminder. The
    // successful check that follows still gives it and only then stores the present time.
    EXPECT_EQ(lowlevel::ReadLWT(), 1);
    fake.refuseMaintenance = false;
    EXPECT_TRUE(page->CheckMaintenance(d));
    EXPECT_EQ(lowlevel::ReadLWT(), 1000000);
}

// --- The daily reminder ---------------------------------------------------

TEST_F(StatusPageTest, ReminderWithoutAStoredTimeStoresZero) {
    time.now = 1700000000;
    // The hour is the default 12 here, so it is the missing value and not the time of day that
    // gives false.
    EXPECT_FALSE(IsMaintenanceReminderDue());
    EXPECT_EQ(lowlevel::ReadLWT(), 0);
    // The next call after 9 o'clock is due.
    time.hour = 9;
    EXPECT_TRUE(IsMaintenanceReminderDue());
    EXPECT_EQ(lowlevel::ReadLWT(), 1700000000);
}

TEST_F(StatusPageTest, ReminderOfTheWrongTypeCountsAsMissing) {
    reg::SetString(reg::Root::LocalMachine, lowlevel::kVedEruruInfoKey, settings_test::kView32, "LWT", "12");
    // At this hour, "12" taken as a number would be due, since 1000000 - 12 is far more than a
    // day. The false below therefore shows that the string was not used.
    time.hour = 12;
    EXPECT_FALSE(IsMaintenanceReminderDue());
    EXPECT_EQ(lowlevel::ReadLWT(), 0);
}

struct ReminderCase {
    const char* name;
    // Seconds by which the stored time lies before now. A negative age puts it ahead of now.
    int64_t age;
    int hour;
    bool due;
};
class Reminder : public StatusPageTest, public ::testing::WithParamInterface<ReminderCase> {};

TEST_P(Reminder, IsDueAfterADayFromNineOClock) {
    const ReminderCase& c = GetParam();
    time.now = 1700000000;
    time.hour = c.hour;
    // The registry value is a signed 32-bit number. The times used here, up to 1700000010, fit
    // below its limit of 2147483647.
    lowlevel::WriteLWT(static_cast<int32_t>(time.now - c.age));
    EXPECT_EQ(IsMaintenanceReminderDue(), c.due);
    // The present time is stored whatever the answer was, so a call that is not due moves the
    // stored time forward too.
    EXPECT_EQ(lowlevel::ReadLWT(), 1700000000);
    // Rewritten at every call: the day starts again.
    EXPECT_FALSE(IsMaintenanceReminderDue());
}

// The age must be more than 86400 seconds, since exactly a day is not enough, and the hour must be
// at least 9. Both conditions have to hold, as the row at hour 8 shows.
INSTANTIATE_TEST_SUITE_P(Cases, Reminder,
                         ::testing::Values(ReminderCase{"DayOldAtNine", 86401, 9, true},
                                           ReminderCase{"DayOldAt859", 86401, 8, false},
                                           ReminderCase{"ExactlyADay", 86400, 12, false},
                                           // A stored time ahead of now: the unsigned difference is huge.
                                           ReminderCase{"StoredAhead", -10, 12, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- One-Touch reservation status ----------------------------------------

// How the stored key lies against this PC's.
enum class Stored { kBackToFront, kSameOrder, kOther };
struct ReservationCase {
    const char* name;
    std::string owner;
    Stored stored;
    int features;
    bool byThisPc;
    std::string status, caption;
};
class Reservation : public StatusPageTest, public ::testing::WithParamInterface<ReservationCase> {};

// mac1 holds stored bytes 0-3 and mac2 bytes 4-5, least significant first.
std::pair<int, int> MacsOf(const std::array<uint8_t, 6>& stored) {
    // The bytes 11 22 33 44 55 66 (hex) become mac1 0x44332211 and mac2 0x6655. The numeric
    // properties are ints, so a mac1 whose top bit is set turns into a negative number with the
    // same bits.
    uint32_t mac1 = 0, mac2 = 0;
    for (int i = 0; i < 4; ++i)
        mac1 |= uint32_t{stored[static_cast<std::size_t>(i)]} << (8 * i);
    mac2 = uint32_t{stored[4]} | (uint32_t{stored[5]} << 8);
    return {static_cast<int>(mac1), static_cast<int>(mac2)};
}

TEST_P(Reservation, StatusAndCaption) {
    const ReservationCase& c = GetParam();
    CScannerDevice* d = Device();
    // The reservation functions take no device as an argument, so the one they are to look at must
    // be set before any of them is called.
    SetVedEruruDevice(d);
    const OneTouchKey key = GetVedEruruReservationKey();
    // A key that reads differently back to front, so the two orders differ.
    ASSERT_NE(key[0], key[5]);
    std::array<uint8_t, 6> stored{};
    // The key is stored in the reverse of the order in which the PC reads it: stored[0] is key[5].
    // The kOther bytes run from 0x11 to 0x66 and stand for the key of another PC.
    for (std::size_t i = 0; i < 6; ++i)
        stored[i] = c.stored == Stored::kBackToFront ? key[5 - i]
                    : c.stored == Stored::kSameOrder ? key[i]
                                                     : static_cast<uint8_t>(0x11 * (i + 1));
    const auto [mac1, mac2] = MacsOf(stored);
    d->SetTextProperty(saVedEruruOwner, c.owner);
    d->SetTextProperty(saVedEruruSince, "31/12-2026 09:15:00");
    d->SetNumericProperty(naVedEruruMac1, mac1);
    d->SetNumericProperty(naVedEruruMac2, mac2);
    d->SetNumericProperty(naAdvancedScannerFeatures, c.features);
    std::string status, caption;
    GetVedEruruReservationStatus(status, caption);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(IsVedEruruReservedByThisPc(), c.byThisPc);
    // Read after the calls that work the reservation out, and it must hold the same answer as they
    // gave.
    EXPECT_EQ(VedEruruReservedByThisPcFlag(), c.byThisPc);
    // Whether there is a reservation at all depends on the owner text alone. The key only tells
    // whose it is.
    EXPECT_EQ(IsVedEruruReserved(), !c.owner.empty());
}

// The first row has a matching key but no owner, and that is no reservation. A features value of 1
// or 3 adds the dots to the caption, while 0 does not. The last owner's name holds printf signs
// and markup, which must come through unchanged, and the sentence for another owner ends in a
// space.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reservation,
    ::testing::Values(
        ReservationCase{"NotReserved", "", Stored::kBackToFront, 0, false, "The One-Touch buttons are not reserved.",
                        "Reserve One-Touch"},
        ReservationCase{"ByThisPc", "host-a", Stored::kBackToFront, 0, true,
                        "The One-Touch buttons are reserved by this PC.", "Release One-Touch"},
        ReservationCase{"ByThisPcWithPassword", "host-a", Stored::kBackToFront, 1, true,
                        "The One-Touch buttons are reserved by this PC.", "Release One-Touch..."},
        ReservationCase{"SameOrderIsNotThisPc", "host-a", Stored::kSameOrder, 0, false,
                        "The One-Touch buttons on the scanner are reserved by host-a since 31/12-2026 09:15:00 ",
                        "Reserve One-Touch"},
        ReservationCase{"AnotherOwner", "Wks 42 %s <b>", Stored::kOther, 3, false,
                        "The One-Touch buttons on the scanner are reserved by Wks 42 %s <b> since 31/12-2026 09:15:00 ",
                        "Reserve One-Touch..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusPageTest, WithoutAOneTouchScannerNothingIsReserved) {
    // Each of the reservation functions below has to cope with there being no device and answer as
    // if nothing were reserved.
    SetVedEruruDevice(nullptr);
    EXPECT_FALSE(IsVedEruruReservedByThisPc());
    EXPECT_FALSE(IsVedEruruReserved());
    EXPECT_EQ(IsVedEruruAvailable(), 0);
    std::string status, caption;
    GetVedEruruReservationStatus(status, caption);
    EXPECT_EQ(status, "The One-Touch buttons are not reserved.");
}

TEST_F(StatusPageTest, TheOneTouchButtonShowsTheReservationAndCountsDown) {
    CScannerDevice* d = Device();
    // 0x18 is bits 3 and 4. Both are needed for the button to be offered: the 0x08 at the end of
    // this test has only one of them.
    d->SetNumericProperty(naDataTransferSupport, 0x18);
    d->SetTextProperty(saVedEruruOwner, "");
    SetVedEruruDevice(d);
    page->SetScanner(d);
    std::string text;
    page->UpdateStatus(d, text);
    EXPECT_FALSE(page->VedEruruButton()->isHidden());
    EXPECT_EQ(page->VedEruruButton()->text(), "Reserve One-Touch");
    EXPECT_EQ(page->VedEruruButton()->toolTip(), "The One-Touch buttons are not reserved.");
    int toggles = 0;
    SetVedEruruToggleHandler([&] { ++toggles; });
    page->OnVedEruru();
    // The handler refers to the local counter and so has to be taken out before this function
    // ends.
    SetVedEruruToggleHandler(nullptr);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(page->VedEruruCountdown(), 4);
    // The click sets the count to 4 and each ShowStatus takes one off. The button is checked
    // before each of the four displays and must still be disabled. It comes back only after the
    // fourth.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(page->VedEruruButton()->isEnabled()) << i;
        page->ShowStatus(3, Record(4));
    }
    EXPECT_TRUE(page->VedEruruButton()->isEnabled());
    // Without both transfer bits the reservation is not offered.
    d->SetNumericProperty(naDataTransferSupport, 0x08);
    EXPECT_EQ(IsVedEruruAvailable(), 0);
}

// --- Inside the main window ---------------------------------------------


class StatusInTrayTest : public StatusPageTest {
protected:
    CTrayDlg& Window() {
        const fs::path library = root.path("lib/libQlnLowLevel64.so");
        fs::create_directories(library.parent_path());
        // Only gives the library path a file to point at. A single letter cannot be loaded as a
        // library.
        std::ofstream(library) << "x";
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 0;
        s.libraryPath = library.string();
        s.startReader = false;
        s.detectUsbScanner = [] { return 0; };
        window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", 0, true), std::move(s));
        window->SetStartIconic(true);
        EXPECT_TRUE(window->Create());
        window->ShowMainWindow(false);
        Settle();
        return *window;
    }
    void TearDown() override {
        // The window was given raw pointers to the devices, which the base class destroys, so it
        // has to go first.
        window.reset();
        StatusPageTest::TearDown();
    }
    std::unique_ptr<CTrayDlg> window;
};

TEST_F(StatusInTrayTest, DuringARescanTheNoScannerTextSaysTheListIsBeingUpdated) {
    CTrayDlg& w = Window();
    // The status page of the main window, not the fixture's own page, which knows nothing of this
    // window's rescan.
    CTrayPage0& status = *w.StatusPage();
    std::string text;
    EXPECT_EQ(status.UpdateStatus(nullptr, text), 1);
    EXPECT_EQ(text, "No scanner found.\nClick refresh button or wait for automatic refresh.");
    // The resume timer starts a rescan. While its countdown is above 0 the same call for no
    // scanner keeps level 1 but explains the empty list differently, in the text and in the
    // document alike.
    w.OnTimer(kTimerResume);
    ASSERT_GT(w.RescanCountdown(), 0);
    EXPECT_EQ(status.UpdateStatus(nullptr, text), 1);
    EXPECT_EQ(text, "Please wait. The scanner list is being updated.");
    EXPECT_NE(status.CurrentHtml().find("Please wait. The scanner list is being updated."), std::string::npos);
}

TEST_F(StatusInTrayTest, TheMainWindowKeepsTheSleepFlagAndTheServiceItems) {
    CTrayDlg& w = Window();
    CTrayPage0& status = *w.StatusPage();
    CScannerDevice* d = Device();
    // With family 39 neither the service items nor the Calibrate button is shown.
    d->SetNumericProperty(naSoftwareScannerFamily, 39);
    w.SelectScanner(d, nullptr);
    EXPECT_FALSE(w.ServiceItemsShown());
    EXPECT_TRUE(status.CalibrateButton()->isHidden());
    d->SetLastStatus(Record(10), 0);
    std::string text;
    status.UpdateStatus(d, text);
    // The page reports the sleep to the window, which holds the flag, and OwnerSleeps reads it
    // back from there.
    EXPECT_TRUE(w.SleepMode());
    EXPECT_TRUE(status.OwnerSleeps());
    // Selecting a scanner in the window also makes it the One-Touch device. No test code has set
    // it here.
    EXPECT_EQ(GetVedEruruDevice(), d);
    // Families 11 and 18 take the taller view in place of the original line.
    CScannerDevice* tall = Device(8);
    tall->SetNumericProperty(naSoftwareScannerFamily, 18);
    w.SelectScanner(tall, nullptr);
    EXPECT_TRUE(w.ServiceItemsShown());
    EXPECT_TRUE(status.SecondViewInUse());
    EXPECT_TRUE(status.OriginalField()->isHidden());
    EXPECT_FALSE(status.SecondView().isHidden());
    EXPECT_TRUE(status.FirstView().isHidden());
    // Going back to the first scanner has to undo the exchange of the views and bring the original
    // line back.
    w.SelectScanner(d, nullptr);
    EXPECT_FALSE(status.SecondViewInUse());
    EXPECT_FALSE(status.OriginalField()->isHidden());
}

TEST_F(StatusPageTest, EditionsTwoAndFiveHaveNeitherButton) {
    for (int oem : {2, 5}) {
        // A new page for each edition, so that nothing shown or hidden for the first carries over.
        // It is destroyed at the end of each round, before the devices it was given.
        CTrayPage0 p;
        p.EnsureCreated();
        p.SetOemType(oem);
        CScannerDevice* d = Device(20 + oem);
        // Both transfer bits are set, which would otherwise offer the One-Touch button, so only
        // the edition can be what hides it.
        d->SetNumericProperty(naDataTransferSupport, 0x18);
        SetVedEruruDevice(d);
        p.show();
        p.SetScanner(d);
        std::string text;
        p.UpdateStatus(d, text);
        EXPECT_TRUE(p.CalibrateButton()->isHidden()) << oem;
        EXPECT_TRUE(p.VedEruruButton()->isHidden()) << oem;
    }
}

TEST_F(StatusInTrayTest, TheReservationWorkerReadsTheStatusPagesFlag) {
    CTrayDlg& w = Window();
    CScannerDevice* d = Device();
    w.SelectScanner(d, nullptr);
    ASSERT_EQ(GetVedEruruDevice(), d);
    const OneTouchKey key = GetVedEruruReservationKey();
    std::array<uint8_t, 6> stored{};
    // Back to front, the order in which a stored key counts as this PC's own.
    for (std::size_t i = 0; i < 6; ++i)
        stored[i] = key[5 - i];
    const auto [mac1, mac2] = MacsOf(stored);
    d->SetTextProperty(saVedEruruOwner, "USB");
    d->SetNumericProperty(naVedEruruMac1, mac1);
    d->SetNumericProperty(naVedEruruMac2, mac2);
    std::string status, caption;
    // The window's answer comes from the flag that this call leaves behind, so it has to run again
    // after the owner is cleared before the second check can change.
    GetVedEruruReservationStatus(status, caption);
    EXPECT_TRUE(w.IsOneTouchHeldByThisPc());
    d->SetTextProperty(saVedEruruOwner, "");
    GetVedEruruReservationStatus(status, caption);
    EXPECT_FALSE(w.IsOneTouchHeldByThisPc());
}

// --- Screenshots ------------------------------------------------------------

// The page as the user sees it, saved under the build's "screenshots" folder
// (offscreen in the unit run, on the xcb platform of a virtual display with
// label xvfb).
class StatusScreenshot : public StatusPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StatusScreenshot, ThePage) {
    const bool asleep = GetParam();
    CScannerDevice* d = Device();
    d->SetNumericProperty(naConsumableLampSupport, 1);
    d->SetErrorList(Messages({{"Paper jam at the entry.", 0x80390101u}, {"The lid is open.", 0x8464A015u}}), 0);
    // Bit 2 together with the lamp support set above brings the lamp message into the picture.
    fake.word = 4;
    page->SetScanner(d);
    std::string text;
    // The first call is the select refresh and the second shows the scanner messages. The
    // maintenance check then adds its own row.
    page->UpdateStatus(d, text);
    page->UpdateStatus(d, text);
    page->CheckMaintenance(d);
    if (asleep) {
        d->SetLastStatus(Record(10), 0);
        // The first call notices mode 10 and sets the sleep flag, and the second one blanks the
        // page.
        page->UpdateStatus(d, text);
        page->UpdateStatus(d, text);
        EXPECT_EQ(page->ModeField()->text(), "Sleep mode");
        EXPECT_TRUE(page->ViewInUse().toPlainText().isEmpty());
    } else {
        const QString shown = page->ViewInUse().toPlainText();
        EXPECT_TRUE(shown.contains("Paper jam at the entry.")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("The lid is open."));
        EXPECT_TRUE(shown.contains("The Scanner Lamp-Unit needs to be replaced."));
        EXPECT_EQ(page->ModeField()->text(), "Ready");
    }
    Settle();
    const QPixmap shot = page->grab();
    EXPECT_FALSE(shot.toImage().isNull());
    // The picture is saved only when the build folder is given in the environment. Without it the
    // checks on the page still run.
    if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
        const QString folder = QString::fromUtf8(bin) + "/screenshots";
        QDir().mkpath(folder);
        // The platform name is part of the file name, so the offscreen run and the xcb run do not
        // overwrite each other's pictures.
        const QString name = asleep ? "spanlar-status-sleep-" : "spanlar-status-messages-";
        EXPECT_TRUE(shot.save(folder + "/" + name + QGuiApplication::platformName() + ".png"));
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, StatusScreenshot, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Asleep" : "Messages"); });

// --- The calibration program ---------------------------------------------

class CalibrationStart : public ::testing::Test {
protected:
    CalibrationStart() : appFolder(root.root().sub("opt/Qln Spanlar/bin")), scoped(prompt) {
        App();
        // The folder name contains a space, so the start of the program has to keep such a path in
        // one piece.
        fs::create_directories(appFolder);
        record = root.path("calibrate.txt");
        ::setenv("QLN_CALIBRATE_RECORD", record.c_str(), 1);
    }
    ~CalibrationStart() override {
        // Started programs would outlive the test, so each one recorded is killed here, while the
        // file still exists. In "start 4321 -wizard:3" the number begins at position 6, and stoi
        // stops at the space after it.
        for (const std::string& l : spanlar_test::Lines(spanlar_test::ReadAll(record)))
            if (l.rfind("start ", 0) == 0)
                ::kill(std::stoi(l.substr(6)), SIGKILL);
        ::unsetenv("QLN_CALIBRATE_RECORD");
    }
    void Install(bool calibration) {
        root.SetAppPath(appFolder / "Spanlar");
        fs::copy_file(QLN_CALIBRATE_STANDIN, appFolder / "Spanlar", fs::copy_options::overwrite_existing);
        if (calibration)
            fs::copy_file(QLN_CALIBRATE_STANDIN, appFolder / "SpanlarCalibrate", fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> Starts() const {
        std::vector<std::string> starts;
        for (const std::string& l : spanlar_test::Lines(spanlar_test::ReadAll(record)))
            if (l.rfind("start ", 0) == 0)
                starts.push_back(l);
        return starts;
    }
    // The program writes its line in its own time, after the call that started it has returned.
    // This looks every 20 ms and gives up after 500 rounds, about 10 seconds, but returns as soon
    // as enough lines are there.
    bool WaitForStarts(std::size_t n) const {
        for (int i = 0; i < 500 && Starts().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Starts().size() >= n;
    }

    // Members are built in this order whatever the constructor lists: the folder is derived from
    // root, and the scoped prompt is built on prompt, so neither pair may be swapped.
    spanlar_test::InstalledRoot root;
    fs::path appFolder, record;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped;
};

TEST_F(CalibrationStart, NotInstalledGivesMinusOneAndShowsNothing) {
    Install(false);
    CQlnAppInfo apps(root.root().sub("run"));
    EXPECT_EQ(StartCalibrationProgram(apps, 3, true), -1);
    // The -1 is the only sign the caller gets: no question is put to the operator and nothing is
    // started.
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_TRUE(Starts().empty());
}

TEST_F(CalibrationStart, StartsWithItsSwitchAndARunningOneIsOnlyBroughtForward) {
    Install(true);
    CQlnAppInfo apps(root.root().sub("run"));
    const int pid = StartCalibrationProgram(apps, 3, true);
    ASSERT_TRUE(WaitForStarts(1));
    EXPECT_GT(pid, 0);
    // The process number in the record equals the returned one, so the caller holds the number of
    // the program itself and not that of a helper in between.
    EXPECT_EQ(Starts()[0], "start " + std::to_string(pid) + " -wizard:3");
    // While the first program runs, other arguments make no difference: its number comes back and
    // the 5 is dropped.
    EXPECT_EQ(StartCalibrationProgram(apps, 5, false), pid);
    // Gives a wrongly started second program time to write its line, which the count would
    // otherwise miss.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_TRUE(prompt.Asked().empty());
}

TEST_F(CalibrationStart, CalibrateStartsTheProgramForTheSelectedScanner) {
    Install(true);
    CQlnAppInfo apps(root.root().sub("run"));
    CTrayPage0 page;
    page.SetAppInfo(&apps);
    page.EnsureCreated();
    // Not opened, and no scanner library is installed in this fixture: the start needs only the
    // scanner's number.
    CScannerDevice device(12);
    page.OnCalibrate();  // no scanner: nothing
    page.SetScanner(&device);
    page.OnCalibrate();
    ASSERT_TRUE(WaitForStarts(1));
    // The first recorded start carries the 12 of the selected scanner, so the earlier call without
    // a scanner started nothing.
    EXPECT_NE(Starts()[0].find(" -spanlarcalibrate:12"), std::string::npos);
    EXPECT_FALSE(page.CalibrateButton()->isEnabled());
}

}  // namespace
