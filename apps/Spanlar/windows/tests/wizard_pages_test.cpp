// The add-scanner wizard's pages over the stand-in scanner library: the
// sleep page's reading and writing of the timer word, the Energy Star record
// of a first installation, the selection page's lines and its Next (stored,
// found, slow, unreachable, unsupported), the advanced dialog's checks, the
// welcome and completion texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "lowlevel/settings/registry_layout.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "settings_test_support.h"
#include "spanlar/Discovery.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/AdvancedScannerInstallationDlg.h"
#include "spanlar/windows/NetworkScannerSearch.h"
#include "spanlar/windows/UsbDriverCheck.h"
#include "tray_test_support.h"

namespace {

using namespace qln::spanlar;
using qln::lowlevel::CSettingsIni;
using qln::op::Answer;

// The same name stands in the message that the "unsupported" case of SelectionNext expects, so
// look at that text too when this one changes.
QApplication& App() { return traytest::TestApp("wizard_pages_test"); }

// One scanner of the stand-in library (numbers from 100 on).
struct Unit {
    // The local-scanner test sets 1 here together with autoConfigured and gets the greyed line
    // "Desk - Local"; the other tests keep 4.
    unsigned hardwareType = 4;
    std::string name;    // display name
    std::string hostIp;
    std::string serial;  // 12 characters as the scanner holds it
    bool refuses = false;
    bool autoConfigured = false;
    uint8_t power = 0x81;  // energy saver timer and Energy Star
    uint8_t family = 3;
    uint8_t starVersion = 20;
    uint8_t transfer = 0;
    // Bit 15 says that sleep is on and the low bits hold the minutes: 0x800F is on with 15
    // minutes, 0x801E on with 30, and 0x001E holds 30 minutes with sleep off.
    uint16_t sleepWord = 0x800F;
    // Library::Read raises this before it compares, so with sleepReadsAnswered = 1 the first read
    // gets the word and the second returns -2.
    int sleepReads = 0;
    int sleepReadsAnswered = 1000;  // later reads fail
    // Its first five characters are what counts against the stored service record. The default
    // fits the "SRV01" that SleepPage::Start stores, so a plain Unit{} reaches the sleep page.
    std::string serviceId = "SRV01-0000-0000";
    // The timer words Library::Send received, oldest first. An empty vector means that no timer
    // word was sent; other kinds of Send leave no trace here.
    std::vector<uint16_t> written;
};

// What is not given keeps its default: a scanner that opens, with the energy-saver timer, Energy
// Star and 15 minutes. Tests change single fields afterwards through library.units.
Unit Net(const std::string& name, const std::string& ip, const std::string& serial) {
    Unit u;
    u.name = name;
    u.hostIp = ip;
    u.serial = serial;
    return u;
}

// Handles are 100 plus the index into `units`, so the first unit is 100 and the second 101. Tests
// assign `units` before they make the wizard, and the calls below read the fields afresh each
// time, so a later change is seen by the next call.
class Library : public traytest::InquiringFakeScanner {
public:
    // Walks the units with the cursor `at`, which a nonzero `first` sets back to the start. Two
    // units give 100, then 101, then -117; at the end neither output is written.
    int GetNextScanner(int* id, int* isOpen, int first) override {
        if (first)
            at = 0;
        if (at >= static_cast<int>(units.size()))
            return -117;
        *id = 100 + at;
        *isOpen = 0;
        ++at;
        return 0;
    }
    // A refusing unit is still enumerated and still gives its name, address and inquiry pages;
    // opening it is what fails. That is how a scanner can be known to the library and yet be
    // unreachable.
    int OpenScanner(int h) override { return Valid(h) && !U(h).refuses ? 0 : -1; }
    int CloseScanner(int) override { return 0; }
    int OpenLib() override { return 0; }
    int CloseLib() override { return -100; }
    unsigned GetHardwareType(int h) override { return Valid(h) ? U(h).hardwareType : 0; }
    // snprintf cuts a long name to `size` and still terminates it. An unknown handle gives an
    // empty string with the status 0, not an error.
    int GetScannerNameToDisplay(int h, char* buffer, unsigned char size) override {
        std::snprintf(buffer, size, "%s", Valid(h) ? U(h).name.c_str() : "");
        return 0;
    }
    int GetHostIp(int h, char* buffer, int size) override {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", Valid(h) ? U(h).hostIp.c_str() : "");
        return 0;
    }
    bool IsAutoConfigured(int h) override { return Valid(h) && U(h).autoConfigured; }
    // The whole buffer is zeroed before the handle is checked, so a failed call leaves no old
    // bytes behind, and fields that are not set below read as 0.
    int InquiryPage(int h, void* buffer, int length, int page) override {
        auto* b = static_cast<uint8_t*>(buffer);
        std::memset(b, 0, static_cast<std::size_t>(length));
        if (!Valid(h))
            return -1;
        // Page 0 is the list of the pages there are: byte 3 counts the entries, and the three
        // bytes after it name the pages 0x00, 0xC0 and 0xC1. A page added below needs its entry
        // and a higher count here.
        if (page == 0) {
            b[3] = 3;
            b[4] = 0x00;
            b[5] = 0xC0;
            b[6] = 0xC1;
        } else if (page == 0xC0) {
            // Byte 3 is the length of what follows the four header bytes. 200 reaches beyond the
            // highest offset used in either page, 168, so a reader that honours the length takes
            // in all the fields.
            b[3] = 200;
            // At most 12 characters go in, without a terminator. A shorter serial is followed by
            // zeros, and an empty one leaves the field all zero.
            std::memcpy(b + 129, U(h).serial.data(), std::min<std::size_t>(U(h).serial.size(), 12));
        } else if (page == 0xC1) {
            b[3] = 200;
            b[93] = U(h).transfer;
            b[114] = U(h).power;
            b[128] = U(h).family;
            b[168] = U(h).starVersion;
        }
        return 0;
    }
    // Answers two kinds of data, the sleep timer word and the record with the service
    // identification. Any other request on a valid handle returns 0 with nothing received, so
    // callers have to look at `received` as well as at the status.
    int Read(int h, void* buffer, int length, int type, int qualifier, int* received) override {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        *received = 0;
        if (!Valid(h))
            return -1;
        auto* b = static_cast<uint8_t*>(buffer);
        if (type == 0x81 && qualifier == 4 && length >= 2) {
            // Failing reads count too, so once the limit is passed each later read fails as well.
            // The status -2 is the one the SleepRule cases use for a failed read.
            if (++U(h).sleepReads > U(h).sleepReadsAnswered)
                return -2;
            // High byte first: 0x800F goes out as 0x80, 0x0F. Send puts the two bytes together in
            // the same order.
            b[0] = static_cast<uint8_t>(U(h).sleepWord >> 8);
            b[1] = static_cast<uint8_t>(U(h).sleepWord);
            *received = 2;
        } else if (type == 0x82 && length >= 125) {
            b[0] = 1;
            // The identification takes at most 32 bytes from offset 89 and so ends before 121,
            // inside the 125 bytes the condition asks for.
            std::memcpy(b + 89, U(h).serviceId.data(), std::min<std::size_t>(U(h).serviceId.size(), 32));
            *received = length;
        }
        return 0;
    }
    // Keeps only two-byte timer words; everything else is accepted and dropped. The unit's
    // sleepWord stays as it was, so a Read after a write still gives the old word and tests look
    // at `written` instead.
    int Send(int h, void* buffer, int length, int type, int qualifier) override {
        if (Valid(h) && type == 0x81 && qualifier == 4 && length == 2) {
            const auto* b = static_cast<const uint8_t*>(buffer);
            U(h).written.push_back(static_cast<uint16_t>(b[0] << 8 | b[1]));
        }
        return 0;
    }
    // Every access through U needs this check first, since U turns the handle into an index
    // without looking at the range. With two units 100 and 101 are valid; 99 and 102 are not.
    bool Valid(int h) const { return h >= 100 && h < 100 + static_cast<int>(units.size()); }
    Unit& U(int h) { return units[static_cast<std::size_t>(h - 100)]; }

    std::vector<Unit> units;
    int at = 0;
};

// A discovery answer as the emulated scanners send it.
struct Heard {
    // The order here serves the short initialisers in the tests: sender, host, model, name,
    // serial. The answer string built in Make has another order, with the port between model and
    // name.
    std::string sender, host, model, name, serial, port = "58170";
};

// Runs the real wizard with its outside world replaced. The services installed by Make read the
// fields of this fixture at the moment they are called, so a test can change `heard`, `supported`,
// `speed` or `pingAnswers` while the wizard is open and the next call follows.
class WizardPages : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_NE(traytest::KeepScannerLibraryMapped(), nullptr);
        ASSERT_TRUE(InstallFakeScanner(&library));
        qln::op::SetOperatorPrompt(&prompt);
    }
    void TearDown() override {
        wizard.reset();
        qln::op::SetOperatorPrompt(nullptr);
        InstallFakeScanner(nullptr);
    }
    CAddScannerWizard& Make(bool local, int number = 0) {
        wizard = std::make_unique<CAddScannerWizard>(37, &doNotRun, nullptr, number);
        // The report holds one driver entry whose presence follows driverInstalled when the check
        // runs, so the outcome does not depend on the drivers of the machine running the test.
        wizard->SetUsbCheck([this] {
            UsbCheckReport r;
            r.items.push_back(UsbCheckItem{});
            r.items.back().present = driverInstalled;
            r.items.back().counts = true;
            return r;
        });
        // The pages have to exist before Selection() can reach one of them, and the services are
        // replaced before the wizard is shown, so that its first search is already the scripted
        // one.
        wizard->CreatePages(&changed, local);
        SelectionServices& s = Selection().Services();
        s.settings = &ini;
        // Clears the former results, then feeds each entry of `heard` through the real answer
        // parser. Each search therefore shows `heard` as it is now: emptying it and refreshing
        // empties the list. The last two arguments are the adapter address and mask that the
        // information box shows later.
        s.search = [this](CNetworkScannerSearch& search) {
            searches++;
            search.Clear();
            for (const Heard& h : heard)
                search.MutableResults().TakeAnswer("1;" + h.host + ";" + h.model + ";" + h.port + ";eth;" + h.name +
                                                       ";" + h.serial + ";",
                                                   h.sender, "OWNHOST", "127.0.0.1", "255.0.0.0");
        };
        // Notes the address before answering, which lets SelectionNext tell a ping that got no
        // answer from a ping that was never sent.
        s.ping = [this](const std::string& ip, uint32_t) {
            pinged.push_back(ip);
            return pingAnswers;
        };
        s.supportStatus = [this](int) { return supported; };
        s.speedTest = [this](CScannerDevice&) { return speed; };
        wizard->resize(640, 480);
        wizard->show();
        QCoreApplication::processEvents();
        return *wizard;
    }
    CWizardPage3& Selection() { return *static_cast<CWizardPage3*>(wizard->Page(kPageSelection)); }
    CWizardPage4& Sleep() { return *static_cast<CWizardPage4*>(wizard->Page(kPageSleep)); }
    CWizardPage10& Completion() { return *static_cast<CWizardPage10*>(wizard->Page(kPageCompletion)); }
    CWizardPage1& Welcome() { return *static_cast<CWizardPage1*>(wizard->Page(kPageWelcome)); }
    // Two steps lead over the welcome and connection pages. Entering the selection page runs a
    // search at once, so `searches` is 1 afterwards and `heard` must be filled before this call if
    // the first list is to show it.
    void ToSelection() {
        wizard->next();
        wizard->next();
        ASSERT_EQ(wizard->currentId(), kPageSelection);
    }
    int RowOf(const std::string& text) { return Selection().List()->FindItemText(-1, text); }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const ScannerListItem& l : Selection().List()->Lines())
            t.push_back(l.Text);
        return t;
    }
    // QWizard enables the button that leads on from the current page by isComplete, so this asks
    // what the user would see without needing the button itself.
    bool NextEnabled() { return Selection().isComplete(); }
    std::vector<std::string> AskedTexts() {
        std::vector<std::string> t;
        for (const qln::op::Prompt& p : prompt.Asked())
            t.push_back(p.text);
        return t;
    }

    // Declared ahead of `ini`, so the fresh root is in place when the settings object is
    // constructed and is still there when that object is destroyed.
    settings_test::FreshRoot root;
    CSettingsIni ini;
    Library library;
    qln::op::ScriptedPrompt prompt;
    std::vector<Heard> heard;
    std::vector<std::string> pinged;
    bool pingAnswers = false;
    bool supported = true;
    int speed = 5;
    int searches = 0;
    bool driverInstalled = true;
    bool doNotRun = false;
    bool changed = false;
    // Declared last and so destroyed first: the wizard holds pointers to doNotRun, changed and
    // ini, and its services capture the fixture.
    std::unique_ptr<CAddScannerWizard> wizard;
};

// ---- the main road ----

TEST_F(WizardPages, ANetworkScannerIsChosenStoredFoundSetToSleepAndCompleted) {
    library.units = {Net("Emulated 1 (Emulated 1)", "127.0.0.2", "EMU000000001"),
                     Net("Emulated 2 (Emulated 2)", "127.0.0.3", "EMU000000002")};
    // The first five characters match the record "SRV02" stored below. Without that match the
    // wizard would go from the selection straight to completion.
    library.units[1].serviceId = "SRV02-1234-5678";
    heard = {{"127.0.0.2", "QLNEMU-1", "Model X", "Emulated 1", "EMU000000001"},
             {"127.0.0.3", "QLNEMU-2", "Model X", "Emulated 2", "EMU000000002"}};
    // Address and host name differ from those of the first answer, while the serial is the same.
    // The scanner must therefore be known as installed by its serial, and the stored entry must
    // not add a third line to the list.
    ASSERT_TRUE(ini.AddRemoteScanner("127.0.0.9", "58170", "OLD", "Model X", "EMU000000001", "Emulated 1"));
    qln::lowlevel::WriteServiceID("SRV02");
    Make(false);
    for (int page : {kPageWelcome, kPageConnection}) {
        EXPECT_EQ(wizard->currentId(), page);
        QAbstractButton* next = wizard->button(QWizard::NextButton);
        ASSERT_TRUE(next->isVisible() && next->isEnabled()) << page;
        next->click();
    }
    ASSERT_EQ(wizard->currentId(), kPageSelection);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Model X - Emulated 1", "Model X - Emulated 2"}));
    const ScannerLines& lines = Selection().List()->Lines();
    EXPECT_FALSE(lines[0].Selectable) << "installed by its serial";
    EXPECT_TRUE(lines[1].Selectable);
    // The first row is selected on entry even though it cannot be chosen; that is why Next starts
    // disabled and the status text explains it.
    EXPECT_EQ(Selection().List()->currentRow(), 0);
    EXPECT_FALSE(NextEnabled()) << "the installed one is selected";
    EXPECT_EQ(Selection().StatusText()->text().toStdString(),
              "Local attached scanners and scanners already installed cannot be selected.");
    Selection().List()->setCurrentRow(1);
    EXPECT_TRUE(NextEnabled());
    // What a person sees: a Next to press, no Finish yet.
    QAbstractButton* commit = wizard->button(QWizard::CommitButton);
    EXPECT_TRUE(commit->isVisible() && commit->isEnabled());
    // The selection page is a commit page: QWizard shows its commit button there in place of Next,
    // and Back cannot return to the page once it is left. The button has to carry the text of Next
    // so that the user sees no difference.
    EXPECT_EQ(commit->text(), wizard->buttonText(QWizard::NextButton));
    EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isVisible());
    commit->click();
    ASSERT_EQ(wizard->currentId(), kPageSleep);
    EXPECT_FALSE(wizard->button(QWizard::BackButton)->isVisible());
    // A new settings object reads the file itself, which proves that the entry was written and not
    // just held by `ini`. Entries count from 1, so the added scanner is number 2 behind the one
    // stored at the start.
    CSettingsIni reread;
    ASSERT_EQ(reread.GetRemoteScannerCount(), 2);
    EXPECT_EQ(reread.GetRemoteScannerIp(2), "127.0.0.3");
    EXPECT_EQ(reread.GetRemoteScannerSerial(2), "EMU000000002");
    EXPECT_EQ(reread.GetRemoteScannerHostName(2), "QLNEMU-2");
    EXPECT_EQ(reread.GetRemoteScannerPort(2), "58170");
    EXPECT_EQ(reread.GetRemoteScannerName(2), "Emulated 2");
    EXPECT_EQ(qln::lowlevel::ReadServiceID(), "") << "the record is used up";
    EXPECT_EQ(Sleep().Text()->text().toStdString(),
              "The scanner 'Emulated 2' has an Energy Star function and enters sleep mode after being idle for 15 "
              "minutes.");
    Sleep().Minutes()->setValue(30);
    wizard->button(QWizard::NextButton)->click();
    ASSERT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_TRUE(wizard->button(QWizard::FinishButton)->isVisible());
    // Bit 15 for "sleep on" plus 30 minutes, 0x8000 | 0x1E, gives 0x801E. The comparison with a
    // one-element vector also proves that the word is sent once and not again on completion.
    EXPECT_EQ(library.units[1].written, (std::vector<uint16_t>{0x801E}));
    EXPECT_EQ(Completion().Text()->text().toStdString(), "The scanner:\nEmulated 2\nhas been installed successfully.");
    EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isVisible());
    EXPECT_TRUE(changed);
    EXPECT_TRUE(prompt.Asked().empty());
}

// Calls OnTimer directly instead of waiting for the clock, so the test takes no real seconds. The
// timer has to run as long as the list is empty, stop when a line appears, and start again when a
// refresh empties the list.
TEST_F(WizardPages, TheEmptyListRefreshesEveryTwoSecondsUntilNext) {
    Make(false);
    ToSelection();
    EXPECT_TRUE(Texts().empty());
    EXPECT_FALSE(NextEnabled());
    EXPECT_TRUE(Selection().TimerActive(kTimerRefresh));
    EXPECT_EQ(searches, 1);
    // The timer's own tick, as the clock would give it.
    Selection().OnTimer(kTimerRefresh);
    EXPECT_EQ(searches, 2);
    EXPECT_TRUE(Selection().TimerActive(kTimerRefresh));
    heard = {{"127.0.0.2", "QLNEMU-1", "M", "N", "S1"}};
    Selection().OnTimer(kTimerRefresh);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"M - N"}));
    EXPECT_FALSE(Selection().TimerActive(kTimerRefresh)) << "not empty any more";
    heard.clear();
    Selection().Refresh();
    EXPECT_TRUE(Selection().TimerActive(kTimerRefresh));
    // With no line selected the page refuses to be left, yet the attempt alone already ends the
    // periodic search.
    EXPECT_FALSE(wizard->validateCurrentPage()) << "nothing selected";
    EXPECT_FALSE(Selection().TimerActive(kTimerRefresh)) << "Next stops it";
}

// ---- the selection page's Next ----

struct NextCase {
    const char* what;
    bool refuses;
    bool supported;
    bool ping;
    // Speed counts only together with this value in the cases below: transfer 4 with speed 0
    // brings the warning about a slow connection, 4 with speed 3 does not, and "found" has speed 0
    // with transfer 0 and stays silent.
    uint8_t transfer;
    int speed;
    int page;  // where the wizard is afterwards; -1 ended
    std::vector<std::string> told;
    int stored;  // entries in Settings.ini afterwards
};
class SelectionNext : public WizardPages, public ::testing::WithParamInterface<NextCase> {};

// No service record is stored here, so the sleep page never joins and a wizard that goes on lands
// on the completion page. Each case then compares the messages, the page or the rejection, and the
// number of stored entries.
TEST_P(SelectionNext, TellsAndGoesOnAsTheScannerAnswers) {
    const NextCase& c = GetParam();
    library.units = {Net("Far (Far)", "127.0.0.5", "EMU000000005")};
    library.units[0].refuses = c.refuses;
    library.units[0].transfer = c.transfer;
    supported = c.supported;
    pingAnswers = c.ping;
    speed = c.speed;
    heard = {{"127.0.0.5", "QLNEMU-5", "Model F", "Far", "EMU000000005"}};
    Make(false);
    ToSelection();
    ASSERT_TRUE(NextEnabled());
    // Set beforehand so that the unsupported case proves something: the wizard has to put it back
    // to false when it ends, and an untouched false would look the same.
    changed = true;
    wizard->next();
    EXPECT_EQ(AskedTexts(), c.told);
    if (c.page < 0) {
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        EXPECT_FALSE(changed);
    } else {
        EXPECT_EQ(wizard->currentId(), c.page);
    }
    CSettingsIni reread;
    EXPECT_EQ(reread.GetRemoteScannerCount(), c.stored);
    if (c.page == kPageCompletion)
        EXPECT_EQ(Completion().Text()->text().toStdString(),
                  c.refuses ? "The scanner:\nFar\nhas been installed." : "The scanner:\nFar\nhas been installed successfully.");
    // A ping follows a refused connection only if the scanner is supported. For an unsupported one
    // the wizard ends before that, so the list must stay empty although pingAnswers is true in
    // that case.
    if (c.refuses)
        EXPECT_EQ(pinged, c.supported ? std::vector<std::string>{"127.0.0.5"} : std::vector<std::string>{});
}
// An unreachable scanner is still stored and completed, but without the word "successfully", and
// an answered ping adds a line to the message. Only the unsupported scanner ends the wizard with
// nothing stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionNext,
    ::testing::Values(
        NextCase{"found", false, true, false, 0, 0, kPageCompletion, {}, 1},
        NextCase{"slow", false, true, false, 4, 0, kPageCompletion,
                 {"The connection to the scanner 'Far' is very slow and unreliable.\nScanning may fail to complete."}, 1},
        NextCase{"fast enough", false, true, false, 4, 3, kPageCompletion, {}, 1},
        NextCase{"unreachable",
                 true, true, false, 0, 0, kPageCompletion,
                 {"Sorry, the scanner installation wizard is unable to continue.\nConnection to scanner 'Far' failed."}, 1},
        NextCase{"unreachable but pinged", true, true, true, 0, 0, kPageCompletion,
                 {"Sorry, the scanner installation wizard is unable to continue.\nConnection to scanner 'Far' "
                  "failed.\nScanner is unsupported."},
                 1},
        NextCase{"unsupported", true, false, true, 0, 0, -1,
                 {"The selected network scanner (Far) is not supported by this version of wizard_pages_test."}, 0}),
    [](const auto& info) {
        // GoogleTest allows letters, digits and underscores in parameter names, so "fast enough"
        // becomes "fast_enough". The names must also stay different from each other.
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST_F(WizardPages, AServiceOnlyLineAsksFirstAndNoStoresNothing) {
    library.units = {Net("Svc (Svc)", "127.0.0.6", "EMU000000006")};
    heard = {{"127.0.0.6", "QLNEMU-6", "* Service", "Svc", "EMU000000006"}};
    Make(false);
    ToSelection();
    ASSERT_EQ(Texts(), (std::vector<std::string>{"* Service - Svc"}));
    // One scripted answer for the one question. No keeps the wizard on the page with nothing
    // stored, and the same selection can then be tried again with Yes.
    prompt.Push(Answer::No);
    EXPECT_FALSE(wizard->validateCurrentPage());
    EXPECT_EQ(AskedTexts(), (std::vector<std::string>{"Service access to scanner only.\nContinue anyway?"}));
    EXPECT_EQ(CSettingsIni().GetRemoteScannerCount(), 0);
    prompt.Push(Answer::Yes);
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_EQ(CSettingsIni().GetRemoteScannerCount(), 1);
}

TEST_F(WizardPages, InstalledAndDuplicateLines) {
    // The first two answers differ in address and serial but give the same text, so a single line
    // "M - Same" results. The third has no name, and its line falls back to the host name: "M -
    // H3".
    heard = {{"127.0.0.2", "H1", "M", "Same", "S1"},
             {"127.0.0.3", "H2", "M", "Same", "S2"},
             {"127.0.0.4", "H3", "M", "", ""},
             {"127.0.0.7", "H7", "M", "Seven", "S7"}};
    ASSERT_TRUE(ini.AddRemoteScanner("127.0.0.4", "1", "H3", "M", "", ""));        // same IP
    ASSERT_TRUE(ini.AddRemoteScanner("0.0.0.0", "1", "Gone", "M", "SGONE", "Gone"));    // not shown
    ASSERT_TRUE(ini.AddRemoteScanner("10.1.1.1", "1", "Away", "Old", "SAWAY", "Away"));  // greyed, its own line
    Make(false);
    ToSelection();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"M - Same", "M - H3", "M - Seven", "Old - Away"}));
    const ScannerLines& l = Selection().List()->Lines();
    EXPECT_TRUE(l[0].Selectable);
    EXPECT_FALSE(l[1].Selectable);
    EXPECT_TRUE(l[2].Selectable);
    EXPECT_FALSE(l[3].Selectable);
    Selection().List()->setCurrentRow(1);
    EXPECT_FALSE(NextEnabled());
    Selection().List()->setCurrentRow(2);
    EXPECT_TRUE(NextEnabled());
    // The information box of the selected line.
    Selection().OnInformation();
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].caption, "M - Seven");
    EXPECT_EQ(prompt.Asked()[0].text, "DNS:\tH7\nIP:\t127.0.0.7\nPort\t58170\nSerial:\tS7\nAdapter:\t127.0.0.1\nMask:\t255.0.0.0");
    // An installed line has no port: no box.
    Selection().List()->setCurrentRow(3);
    Selection().OnInformation();
    EXPECT_EQ(prompt.Asked().size(), 1u);
}

TEST_F(WizardPages, LocalScannersAreGreyedAndInLocalModeConfirmed) {
    library.units = {Net("Desk", "", "")};
    // Nothing is heard in this test, so the one line comes from the library alone: a unit marked
    // as set up automatically is listed as local and cannot be chosen.
    library.units[0].hardwareType = 1;
    library.units[0].autoConfigured = true;
    Make(false);
    ToSelection();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Desk - Local"}));
    EXPECT_FALSE(Selection().List()->Lines()[0].Selectable);
    EXPECT_FALSE(NextEnabled());
}

TEST_F(WizardPages, AManualAddressBecomesLineZeroSelectedAndSelectable) {
    heard = {{"127.0.0.2", "H1", "M", "N", "S1"}};
    Make(false);
    ToSelection();
    // Stands in for showing the modal dialog: the lambda makes the user's entries and presses OK.
    // Going through accept() keeps the dialog's own checks in play, so an invalid entry would
    // return false here.
    Selection().Services().runAdvanced = [](CAdvancedScannerInstallationDlg& d) {
        d.SetMode(AdvancedMode::ManualIp);
        d.SetAddressValue(0x7F000063);
        d.IpPortEdit()->setText(QStringLiteral("6000"));
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    Selection().OnAdvanced();
    // The entered address goes in front of the lines already found and is selected at once, so the
    // user can press Next without searching for it. With no scanner asked yet, the same text
    // serves as the name and the bare address as the host name.
    ASSERT_EQ(Texts(), (std::vector<std::string>{"Network scanner at 127.0.0.99", "M - N"}));
    const ScannerListItem& line = Selection().List()->Lines()[0];
    EXPECT_EQ(line.IP, "127.0.0.99");
    EXPECT_EQ(line.HostName, "127.0.0.99");
    EXPECT_EQ(line.Name, "Network scanner at 127.0.0.99");
    EXPECT_EQ(line.Port, "6000");
    EXPECT_TRUE(line.Selectable);
    EXPECT_EQ(Selection().List()->currentRow(), 0);
    EXPECT_TRUE(NextEnabled());
}

TEST_F(WizardPages, BackAndCancelRestoreTheDetectionPortTheAutomaticModeSaved) {
    for (const bool back : {true, false}) {
        ini.SetSharedScannerDetectionPort(58169);
        Make(false);
        ToSelection();
        Selection().Services().runAdvanced = [](CAdvancedScannerInstallationDlg& d) {
            EXPECT_EQ(d.DetectionPortEdit()->text(), QStringLiteral("58169"));
            EXPECT_EQ(d.IpPortEdit()->text(), QStringLiteral("58170"));
            d.DetectionPortEdit()->setText(QStringLiteral("40000"));
            d.accept();
            return d.result() == QDialog::Accepted;
        };
        const int before = searches;
        Selection().OnAdvanced();
        // The new port is written to Settings.ini as soon as the dialog is accepted, not at the
        // end of the wizard. Both ways out therefore have to write the former 58169 back, which
        // the two rounds of the loop check one after the other.
        EXPECT_EQ(CSettingsIni().GetSharedScannerDetectionPort(), 40000);
        EXPECT_EQ(Selection().Search()->DetectionPort(), 40000);
        EXPECT_EQ(searches, before + 1) << "searched again on the new port";
        if (back)
            wizard->back();
        else
            wizard->reject();
        EXPECT_EQ(CSettingsIni().GetSharedScannerDetectionPort(), 58169) << (back ? "Back" : "Cancel");
        wizard.reset();
    }
}

TEST_F(WizardPages, ADetectionPortThatCannotBeSavedIsSearchedOnlyAndBackForgetsIt) {
    // A Settings.ini below a plain file cannot be written, not even by root.
    std::ofstream(root.path("plain")) << "x";
    // "plain" is a file, so no path can go on below it and opening Settings.ini there fails for
    // every user. Taking away write permission would not stop a test run as root.
    CSettingsIni unwritable((root.path("plain") / "Settings.ini").string());
    Make(false);
    Selection().Services().settings = &unwritable;
    ToSelection();
    Selection().Services().runAdvanced = [](CAdvancedScannerInstallationDlg& d) {
        d.DetectionPortEdit()->setText(QStringLiteral("40000"));
        d.accept();
        return d.result() == QDialog::Accepted;
    };
    Selection().OnAdvanced();
    // The port for the search and the stored port part here: the search uses 40000 for this
    // wizard, while the settings still give 58169. Back then has only the search to put right.
    EXPECT_EQ(Selection().Search()->DetectionPort(), 40000) << "searched where the user asked";
    EXPECT_EQ(unwritable.GetSharedScannerDetectionPort(), 58169);
    wizard->back();
    EXPECT_EQ(Selection().Search()->DetectionPort(), 58169);
    EXPECT_FALSE(std::filesystem::exists(root.path("plain") / "Settings.ini"));
    EXPECT_TRUE(prompt.Asked().empty()) << "nothing shown";
}

// ---- the sleep page ----

struct SleepCase {
    const char* what;
    // Read the unnamed values of the cases in this order: device present, timer present, first
    // installation, family, status of the read, timer word, and a further code that matters after
    // a failed read.
    SleepFacts facts;
    bool joins;
    int minutes;
};
class SleepRule : public ::testing::TestWithParam<SleepCase> {};
TEST_P(SleepRule, JoinsAndMinutes) {
    const SleepCase& c = GetParam();
    const SleepDecision d = DecideSleepPage(c.facts);
    EXPECT_EQ(d.joins, c.joins);
    // The minutes mean nothing when the page does not join, so the 0 in those cases is a filler
    // and is not compared.
    if (c.joins)
        EXPECT_EQ(d.initialMinutes, c.minutes);
}
// After a good read the word decides: 0x801E gives 30 minutes, and 0x8000 with no minutes gives
// 15. After a failed read the page shows 15 whatever minutes the word holds, provided bit 15 is
// set; 0xFFFF with code 0 counts as nothing read and keeps the page out. 0x85A1 holds 1441
// minutes, one more than a day.
INSTANTIATE_TEST_SUITE_P(
    Cases, SleepRule,
    ::testing::Values(SleepCase{"zero_minutes_show_15", {true, 1, true, 3, 0, 0x8000, 0}, true, 15},
                      SleepCase{"thirty", {true, 1, true, 3, 0, 0x801E, 0}, true, 30},
                      SleepCase{"bit_15_clear", {true, 1, true, 3, 0, 0x001E, 0}, false, 0},
                      SleepCase{"no_device", {false, 1, true, 3, 0, 0x801E, 0}, false, 0},
                      SleepCase{"no_timer", {true, 0, true, 3, 0, 0x801E, 0}, false, 0},
                      SleepCase{"not_the_first_install", {true, 1, false, 3, 0, 0x801E, 0}, false, 0},
                      SleepCase{"family_18", {true, 1, true, 18, 0, 0x801E, 0}, false, 0},
                      SleepCase{"family_24", {true, 1, true, 24, 0, 0x801E, 0}, false, 0},
                      SleepCase{"family_25", {true, 1, true, 25, 0, 0x801E, 0}, false, 0},
                      SleepCase{"family_26", {true, 1, true, 26, 0, 0x801E, 0}, false, 0},
                      SleepCase{"read_failed_nothing_read", {true, 1, true, 3, -2, 0xFFFF, 0}, false, 0},
                      SleepCase{"read_failed_code_2500", {true, 1, true, 3, -2, 0x801E, 2500}, true, 15},
                      SleepCase{"read_failed_code_4001", {true, 1, true, 3, -2, 0x801E, 4001}, true, 15},
                      SleepCase{"read_failed_above_a_day", {true, 1, true, 3, -2, 0x85A1, 0}, true, 15},
                      SleepCase{"read_failed_enabled", {true, 1, true, 3, -2, 0x801E, 3000}, true, 15},
                      SleepCase{"read_failed_disabled", {true, 1, true, 3, -2, 0x001E, 3000}, false, 0}),
    [](const auto& info) { return std::string(info.param.what); });

struct WordCase {
    bool sleepEnabled;
    int minutes, initial;
    bool reread;
    uint16_t value;
    // Empty means that nothing may be sent, which is not the same as sending 0.
    std::optional<uint16_t> written;
};
class SleepWord : public ::testing::TestWithParam<WordCase> {};
TEST_P(SleepWord, Written) {
    const WordCase& c = GetParam();
    EXPECT_EQ(SleepWordToWrite(c.sleepEnabled, c.minutes, c.initial, c.reread, c.value), c.written);
}
// Unchanged minutes need no write. Changed ones go out with bit 15 set, so 60 minutes is 0x803C.
// Switching sleep off takes the word read again and clears bit 15 alone, 0x801E to 0x001E, so the
// scanner keeps its minutes; without that second read there is no word to base the change on.
INSTANTIATE_TEST_SUITE_P(Cases, SleepWord,
                         ::testing::Values(WordCase{true, 15, 15, false, 0, std::nullopt},
                                           WordCase{true, 30, 15, false, 0, uint16_t{0x801E}},
                                           WordCase{true, 60, 15, false, 0, uint16_t{0x803C}},
                                           WordCase{false, 15, 15, true, 0x801E, uint16_t{0x001E}},
                                           // After a failed read nothing is put into the scanner.
                                           WordCase{false, 15, 15, false, 0xFFFF, std::nullopt}));

struct ServiceCase {
    const char* stored;
    const char* id;
    bool matches;
};
class ServiceId : public ::testing::TestWithParam<ServiceCase> {};
TEST_P(ServiceId, FirstFiveCharacters) {
    EXPECT_EQ(ServiceIdMatches(GetParam().stored, GetParam().id), GetParam().matches);
}
// The first five characters of the identification are compared with the whole stored text, case
// included. "SRV02-" therefore fails although the identification starts with it, and a
// two-character identification matches its equal. Two empty texts do not match, so a missing
// record never counts as a first installation.
INSTANTIATE_TEST_SUITE_P(Cases, ServiceId,
                         ::testing::Values(ServiceCase{"SRV02", "SRV02-1234", true},
                                           ServiceCase{"SRV02-", "SRV02-1234", false},
                                           ServiceCase{"SRV02-1234", "SRV02-1234", false},
                                           ServiceCase{"SRV0", "SRV02-1234", false},
                                           ServiceCase{"", "", false},
                                           ServiceCase{"AB", "AB", true},
                                           ServiceCase{"srv02", "SRV02-1234", false}));

// The sleep page of a wizard started for the scanner.
class SleepPage : public WizardPages {
protected:
    // Started for a device in local mode, the wizard skips connection and selection: the one
    // next() leads from the welcome page to the sleep page, or to completion if the sleep page
    // does not join. Name and address are set here because the expected texts contain them; the
    // other fields come from the caller.
    void Start(Unit unit, const char* stored = "SRV01") {
        library.units = {unit};
        library.units[0].name = "Front (Front)";
        library.units[0].hostIp = "127.0.0.2";
        qln::lowlevel::WriteServiceID(stored);
        Make(true, 100);
        ASSERT_NE(wizard->Device(), nullptr);
        wizard->next();
    }
    // Call it anew after each Start, which replaces the whole vector and leaves older references
    // dangling.
    Unit& U() { return library.units[0]; }
};

TEST_F(SleepPage, UnchangedMinutesWriteNothingAndDoNotSleepClearsBit15) {
    Start(Unit{});
    ASSERT_EQ(wizard->currentId(), kPageSleep);
    EXPECT_EQ(Sleep().Minutes()->value(), 15);
    EXPECT_TRUE(Sleep().DoNotSleep()->isVisible());
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_TRUE(U().written.empty());
    EXPECT_EQ(Completion().Text()->text().toStdString(),
              "The scanner:\nFront (Front)\nhas been installed successfully.");

    wizard.reset();
    U().written.clear();
    U().sleepReads = 0;
    Start(Unit{});
    ASSERT_EQ(wizard->currentId(), kPageSleep);
    Sleep().DoNotSleep()->click();
    EXPECT_FALSE(Sleep().Minutes()->isEnabled());
    EXPECT_FALSE(Sleep().MinutesLabel()->isEnabled());
    wizard->next();
    // 0x800F with bit 15 cleared: sleep is off and the 15 minutes stay in the scanner.
    EXPECT_EQ(U().written, (std::vector<uint16_t>{0x000F}));
}

TEST_F(SleepPage, DoNotSleepAfterAFailedReadWritesNothing) {
    Unit u;
    // The page still appears, because the read that counts for it was answered. The later read
    // before writing then fails, and with no word to change the wizard has to finish without
    // sending anything.
    u.sleepReadsAnswered = 1;  // the add operation's read only
    Start(u);
    ASSERT_EQ(wizard->currentId(), kPageSleep);
    Sleep().DoNotSleep()->click();
    wizard->next();
    EXPECT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_TRUE(U().written.empty());
}

// A second click on a radio button that is already on must not switch it off or turn the minutes
// field around; the state after two clicks equals the state after one.
TEST_F(SleepPage, ClickingTheSelectedRadioKeepsIt) {
    Start(Unit{});
    ASSERT_EQ(wizard->currentId(), kPageSleep);
    Sleep().SleepAfter()->click();
    EXPECT_TRUE(Sleep().SleepAfter()->isChecked());
    EXPECT_FALSE(Sleep().DoNotSleep()->isChecked());
    EXPECT_TRUE(Sleep().Minutes()->isEnabled());
    Sleep().DoNotSleep()->click();
    Sleep().DoNotSleep()->click();
    EXPECT_TRUE(Sleep().DoNotSleep()->isChecked());
    EXPECT_FALSE(Sleep().SleepEnabled());
}

struct PageCase {
    const char* what;
    uint8_t power;
    uint8_t family;
    // In the cases below 20 offers the choice not to sleep and 30 hides it; the page itself
    // appears with both.
    uint8_t starVersion;
    uint16_t word;
    const char* stored;
    bool shown;
    const char* text;
    bool doNotSleepShown;
};
class SleepPageShown : public SleepPage, public ::testing::WithParamInterface<PageCase> {};
TEST_P(SleepPageShown, WhenAndWhat) {
    const PageCase& c = GetParam();
    Unit u;
    u.power = c.power;
    u.family = c.family;
    u.starVersion = c.starVersion;
    u.sleepWord = c.word;
    Start(u, c.stored);
    EXPECT_EQ(wizard->currentId() == kPageSleep, c.shown);
    // For the cases without the page, reaching completion is all there is to check; their text and
    // last flag are fillers.
    if (!c.shown) {
        EXPECT_EQ(wizard->currentId(), kPageCompletion);
        return;
    }
    EXPECT_EQ(Sleep().Text()->text().toStdString(), c.text);
    EXPECT_EQ(Sleep().DoNotSleep()->isVisible(), c.doNotSleepShown);
}
// Bit 0 of the power byte is the timer and bit 7 Energy Star: 0x81 gives the Energy Star text,
// 0x01 the Energy Saver text, and 0x80 has no timer and so no page. The record "SRV01-" fails on
// its sixth character, as in the ServiceId cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, SleepPageShown,
    ::testing::Values(
        PageCase{"energy_star", 0x81, 3, 20, 0x8000, "SRV01", true,
                 "The scanner 'Front (Front)' has an Energy Star function and enters sleep mode after being idle for 15 "
                 "minutes.",
                 true},
        PageCase{"energy_saver", 0x01, 3, 20, 0x801E, "SRV01", true,
                 "The scanner 'Front (Front)' has an Energy Saver function and enters sleep mode after being idle for "
                 "30 minutes.",
                 true},
        PageCase{"energy_star_30", 0x81, 3, 30, 0x801E, "SRV01", true,
                 "The scanner 'Front (Front)' has an Energy Star function and enters sleep mode after being idle for 30 "
                 "minutes.",
                 false},
        PageCase{"family_18", 0x81, 18, 20, 0x801E, "SRV01", false, "", false},
        PageCase{"sleep_off", 0x81, 3, 20, 0x001E, "SRV01", false, "", false},
        PageCase{"no_timer", 0x80, 3, 20, 0x801E, "SRV01", false, "", false},
        PageCase{"longer_record", 0x81, 3, 20, 0x801E, "SRV01-", false, "", false},
        PageCase{"no_record", 0x81, 3, 20, 0x801E, "", false, "", false}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- welcome ----

TEST_F(WizardPages, TheWelcomePageHidesWhatDoesNotApply) {
    driverInstalled = true;
    Make(false);
    EXPECT_FALSE(Welcome().FoundText()->isVisible()) << "no device";
    EXPECT_FALSE(Welcome().DriverText()->isVisible());
    EXPECT_FALSE(Welcome().InstallButton()->isVisible());
    EXPECT_TRUE(Welcome().DoNotRunBox()->isVisible());
    // The box writes through the pointer that Make gave to the constructor, so the fixture's own
    // flag changes at once, without finishing the wizard.
    Welcome().DoNotRunBox()->click();
    EXPECT_TRUE(doNotRun);
    wizard.reset();

    driverInstalled = false;
    // With a device the page turns round: the found text appears and the box for not running again
    // goes. The driver text and its button show because the driver is missing in this half.
    library.units = {Net("Front (Front)", "127.0.0.2", "EMU000000001")};
    Make(true, 100);
    ASSERT_NE(wizard->Device(), nullptr);
    EXPECT_TRUE(Welcome().FoundText()->isVisible());
    EXPECT_EQ(Welcome().FoundText()->text().toStdString(),
              "'" + wizard->Device()->GetTextProperty(saProductId) + "' has been found.");
    EXPECT_FALSE(Welcome().DoNotRunBox()->isVisible());
    EXPECT_TRUE(Welcome().DriverText()->isVisible());
    EXPECT_EQ(Welcome().InstallButton()->text(), QStringLiteral("Install driver..."));
}

TEST_F(WizardPages, TheConnectionPagesHeaderFollowsTheMode) {
    for (const bool local : {true, false}) {
        Make(local);
        wizard->next();
        EXPECT_EQ(wizard->currentPage()->title().toStdString(),
                  local ? "Connect your scanner to your PC with a USB cable." : "Connect your scanner to your computer.");
        wizard.reset();
    }
}

// ---- the advanced dialog ----

class Advanced : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The dialog reports refused entries through the operator prompt, so the scripted one has
        // to be in place before accept() is called. Neither settings nor the scanner library are
        // needed here.
        qln::op::SetOperatorPrompt(&prompt);
    }
    void TearDown() override { qln::op::SetOperatorPrompt(nullptr); }
    qln::op::ScriptedPrompt prompt;
};

TEST_F(Advanced, TheMembersStartAsTheDialogShowsThem) {
    CAdvancedScannerInstallationDlg d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Advanced Network Scanner Installation"));
    EXPECT_EQ(d.DetectionPortEdit()->text(), QStringLiteral("58169"));
    EXPECT_EQ(d.IpPortEdit()->text(), QStringLiteral("58170"));
    EXPECT_EQ(d.HostPortEdit()->text(), QStringLiteral("58170"));
    EXPECT_EQ(d.HostEdit()->text(), QStringLiteral("<Host name here>"));
    EXPECT_EQ(d.AddressValue(), 0u);
    EXPECT_TRUE(d.Radio(AdvancedMode::Automatic)->isChecked());
    // Only the edits of the selected mode are enabled; at the start that is the automatic mode
    // with its detection port.
    EXPECT_TRUE(d.DetectionPortEdit()->isEnabled());
    EXPECT_FALSE(d.IpPortEdit()->isEnabled());
    EXPECT_FALSE(d.HostEdit()->isEnabled());
    // isHidden and not isVisible, because the dialog is never shown in this test: isVisible would
    // be false for every widget, while isHidden is true only for one that was hidden on purpose.
    EXPECT_TRUE(d.BrowseButton()->isHidden());
}

TEST_F(Advanced, TheAddressZeroAndTheHintAreRefused) {
    CAdvancedScannerInstallationDlg d;
    d.SetMode(AdvancedMode::ManualIp);
    EXPECT_TRUE(d.IpPortEdit()->isEnabled());
    EXPECT_FALSE(d.DetectionPortEdit()->isEnabled());
    // The address is still 0, which counts as not entered. In the host mode below, the untouched
    // hint text counts as not entered in the same way.
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    d.SetMode(AdvancedMode::ManualHost);
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted);
    d.HostEdit()->setText(QStringLiteral("my scanner"));
    d.accept();
    EXPECT_NE(d.result(), QDialog::Accepted) << "a host name with blanks";
    ASSERT_EQ(prompt.Asked().size(), 3u);
    EXPECT_EQ(prompt.Asked()[0].text, "Please enter a valid IP address.");
    EXPECT_EQ(prompt.Asked()[1].text, "Please enter Host name");
    EXPECT_EQ(prompt.Asked()[1].icon, qln::op::Icon::Warning);
    EXPECT_EQ(prompt.Asked()[2].text, "Please enter Host name");
}

TEST_F(Advanced, TheHostEditEmptiesOnFocusAndRefillsWhenLeftEmpty) {
    CAdvancedScannerInstallationDlg d;
    d.SetMode(AdvancedMode::ManualHost);
    // Only the hint is emptied when the edit gets the focus; the second half shows that a name
    // typed by the user survives both events.
    d.OnHostFocusIn();
    EXPECT_TRUE(d.HostEdit()->text().isEmpty());
    d.OnHostFocusOut();
    EXPECT_EQ(d.HostEdit()->text(), QStringLiteral("<Host name here>"));
    d.HostEdit()->setText(QStringLiteral("scanner7"));
    d.OnHostFocusIn();
    d.OnHostFocusOut();
    EXPECT_EQ(d.HostEdit()->text(), QStringLiteral("scanner7"));
}

TEST_F(Advanced, DefaultResetsOnlyTheDetectionPort) {
    CAdvancedScannerInstallationDlg d;
    d.DetectionPortEdit()->setText(QStringLiteral("1234"));
    d.IpPortEdit()->setText(QStringLiteral("2000"));
    d.HostPortEdit()->setText(QStringLiteral("3000"));
    d.OnDefault();
    EXPECT_EQ(d.DetectionPortEdit()->text(), QStringLiteral("58169"));
    EXPECT_EQ(d.IpPortEdit()->text(), QStringLiteral("2000"));
    EXPECT_EQ(d.HostPortEdit()->text(), QStringLiteral("3000"));
}

struct PortCase {
    AdvancedMode mode;
    // Ports are kept as text because the edits accept free text, and cases such as "abc" could not
    // be written as numbers.
    const char* detection;
    const char* ipPort;
    const char* hostPort;
    bool accepted;
};
class AdvancedPorts : public Advanced, public ::testing::WithParamInterface<PortCase> {};
TEST_P(AdvancedPorts, OnlyTheSelectedModesPortCounts) {
    const PortCase& c = GetParam();
    CAdvancedScannerInstallationDlg d;
    d.SetMode(c.mode);
    // Address and host name are valid in every case, so a refusal can come only from a port.
    d.SetAddressValue(0x0A000001);
    d.HostEdit()->setText(QStringLiteral("scanner7"));
    d.DetectionPortEdit()->setText(QString::fromLatin1(c.detection));
    d.IpPortEdit()->setText(QString::fromLatin1(c.ipPort));
    d.HostPortEdit()->setText(QString::fromLatin1(c.hostPort));
    d.accept();
    EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
    // A refusal must tell the user something and an accepted dialog must stay silent, so the two
    // results always agree.
    EXPECT_EQ(prompt.Asked().empty(), c.accepted);
}
// Valid ports run from 1 to 65535; 0 and 65536 test the values just outside. Bad texts in the
// edits of the other modes, such as "x" or "65536", must not stop OK.
INSTANTIATE_TEST_SUITE_P(Cases, AdvancedPorts,
                         ::testing::Values(PortCase{AdvancedMode::Automatic, "0", "1", "1", false},
                                           PortCase{AdvancedMode::Automatic, "65536", "1", "1", false},
                                           PortCase{AdvancedMode::Automatic, "65535", "0", "65536", true},
                                           PortCase{AdvancedMode::ManualIp, "0", "65536", "1", false},
                                           PortCase{AdvancedMode::ManualIp, "0", "1", "x", true},
                                           PortCase{AdvancedMode::ManualHost, "abc", "0", "0", false},
                                           PortCase{AdvancedMode::ManualHost, "abc", "0", "58170", true}));

TEST_F(Advanced, TheResultOfEachMode) {
    struct Case {
        AdvancedMode mode;
        std::string host;
        int port;
        uint32_t address;
    };
    // Host and address are filled only in their own mode; the other modes return them empty and 0
    // although both controls hold a value. The automatic mode returns the port of the address
    // edit, 2000, and not the detection port.
    for (const Case& c : {Case{AdvancedMode::Automatic, "", 2000, 0}, Case{AdvancedMode::ManualIp, "", 2000, 0xC0A80102},
                          Case{AdvancedMode::ManualHost, "scanner7", 3000, 0}}) {
        CAdvancedScannerInstallationDlg d;
        d.SetMode(c.mode);
        d.SetAddressValue(0xC0A80102);
        EXPECT_EQ(d.Octets()[0]->value(), 192) << "the first octet is the highest byte";
        d.HostEdit()->setText(QStringLiteral("scanner7"));
        d.IpPortEdit()->setText(QStringLiteral("2000"));
        d.HostPortEdit()->setText(QStringLiteral("3000"));
        d.accept();
        // The address control is read by OK in its own mode only.
        ASSERT_EQ(d.result(), QDialog::Accepted);
        // Start values that no case expects, so the test fails if GetResult leaves one of the
        // three unwritten.
        std::string host = "x";
        int port = 0;
        uint32_t address = 1;
        d.GetResult(&host, &port, &address);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(address, c.address);
    }
}

// ---- pictures of the pages and the dialog ----

std::filesystem::path ScreenshotFolder() {
    // Without the variable the pictures go to the current directory. The folder may exist already,
    // since create_directories leaves it as it is.
    const char* dir = std::getenv("QLN_TEST_BINARY_DIR");
    const std::filesystem::path out = std::filesystem::path(dir ? dir : ".") / "screenshots";
    std::filesystem::create_directories(out);
    return out;
}

bool Save(QWidget& w, const std::string& what) {
    // Lets pending show and layout events run first, so the picture has the finished page. The
    // platform name in the file name keeps runs under different Qt platforms from overwriting each
    // other.
    QCoreApplication::processEvents();
    const std::string platform = QGuiApplication::platformName().toStdString();
    return w.grab().save(QString::fromStdString(
        (ScreenshotFolder() / ("spanlar-wizard-" + what + "-" + platform + ".png")).string()));
}

TEST_F(WizardPages, ScreenshotsOfTheFivePages) {
    library.units = {Net("Emulated 1 (Emulated 1)", "127.0.0.2", "EMU000000001"),
                     Net("Emulated 2 (Emulated 2)", "127.0.0.3", "EMU000000002")};
    library.units[1].serviceId = "SRV02-1234-5678";
    heard = {{"127.0.0.2", "QLNEMU-1", "Model X", "Emulated 1", "EMU000000001"},
             {"127.0.0.3", "QLNEMU-2", "Model X", "Emulated 2", "EMU000000002"}};
    ASSERT_TRUE(ini.AddRemoteScanner("127.0.0.2", "58170", "QLNEMU-1", "Model X", "EMU000000001", "Emulated 1"));
    qln::lowlevel::WriteServiceID("SRV02");
    driverInstalled = false;
    Make(false);
    EXPECT_TRUE(Save(*wizard, "page-welcome"));
    wizard->next();
    EXPECT_TRUE(Save(*wizard, "page-connection"));
    wizard->next();
    // The first scanner is installed already, so the second row has to be selected for next() to
    // go on.
    Selection().List()->setCurrentRow(1);
    EXPECT_TRUE(Save(*wizard, "page-selection"));
    wizard->next();
    ASSERT_EQ(wizard->currentId(), kPageSleep);
    EXPECT_TRUE(Save(*wizard, "page-sleep"));
    wizard->next();
    ASSERT_EQ(wizard->currentId(), kPageCompletion);
    EXPECT_TRUE(Save(*wizard, "page-completion"));
}

TEST(AdvancedPictures, ScreenshotsOfTheThreeModes) {
    // This test has no fixture whose SetUp would do it, and no widget may be constructed before
    // the application object exists.
    App();
    for (const auto& [mode, name] : {std::pair{AdvancedMode::Automatic, "auto"}, std::pair{AdvancedMode::ManualIp, "ip"},
                                     std::pair{AdvancedMode::ManualHost, "host"}}) {
        CAdvancedScannerInstallationDlg d;
        d.SetMode(mode);
        d.show();
        EXPECT_TRUE(Save(d, std::string("advanced-") + name));
    }
}

// ---- the lines ----

TEST(SelectionLines, TextsOfAnyContentStayAsTheyCame) {
    ScannerListItem l;
    // Percent signs come from the network as plain text and must never be taken as a format,
    // neither the printf kind nor the numbered placeholders.
    l.HostName = "%s%n%1";
    l.IP = "1.2.3.4";
    l.Port = "%d";
    l.Serial = std::string(200, 'S');
    EXPECT_EQ(InformationText(l), "DNS:\t%s%n%1\nIP:\t1.2.3.4\nPort\t%d\nSerial:\t" + std::string(200, 'S') +
                                      "\nAdapter:\t\nMask:\t");
    // An inserted argument is not searched for placeholders again: the "%2" inside "a%2b" stays,
    // and only the one in the pattern becomes "c".
    EXPECT_EQ(FormatArgs("The scanner '%1' x %2.", "a%2b", "c"), "The scanner 'a%2b' x c.");
    ScannerLines lines(3);
    lines[0].Text = "A";
    lines[1].Text = "B";
    lines[2].Text = "A";
    // The search starts after the given index, so -1 begins at the first line, and passing the
    // last hit finds the next one: 0, then 2, then -1 for no more.
    EXPECT_EQ(FindItemText(lines, -1, "A"), 0);
    EXPECT_EQ(FindItemText(lines, 0, "A"), 2);
    EXPECT_EQ(FindItemText(lines, 2, "A"), -1);
    EXPECT_EQ(FindItemText(lines, -1, "C"), -1);
    ScannerListItem on, off;
    on.Selectable = true;
    // A negative result puts the selectable line ahead of one that cannot be chosen.
    EXPECT_EQ(CompareItem(on, off), -1);
    EXPECT_EQ(CompareItem(off, on), 1);
    EXPECT_EQ(CompareItem(off, off), 0);
    // A host name, if given, names the line; with an empty one the address is written out,
    // 0xC0A80102 as 192.168.1.2.
    EXPECT_EQ(ManualLine("scanner7", 0, 58170).Text, "Network scanner at scanner7");
    EXPECT_EQ(ManualLine("", 0xC0A80102, 1).IP, "192.168.1.2");
}

TEST(SelectionLines, LongNamesMakeOneLineEach) {
    settings_test::FreshRoot root;
    DiscoveryList results;
    const std::string longName(200, 'N'), longModel(120, 'M');
    ASSERT_TRUE(results.TakeAnswer("1;H1;" + longModel + ";5000;eth;" + longName + ";S1;", "10.0.0.2", "OWN",
                                   "10.0.0.1", "255.0.0.0"));
    ScannerLines lines;
    AddDiscoveredLines(lines, results);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text.substr(0, longModel.size()), longModel.substr(0, lines[0].Model.size()));
    // The text on the line must find its own line again, however long the name and model are,
    // because the duplicate check would otherwise miss it.
    EXPECT_EQ(FindItemText(lines, -1, lines[0].Text), 0);
}

}  // namespace
