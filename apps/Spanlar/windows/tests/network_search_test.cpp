// The network scanner search's decisions: which adapters are searched, how
// the installed network scanners follow what answered, the warnings, and the
// tray window's calls of the search.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "operator/OperatorPrompt.h"
#include "settings_test_support.h"
#include "spanlar/AppMessages.h"
#include "lowlevel/settings/data_folders.h"
#include "spanlar/windows/NetworkScannerSearch.h"
#include "spanlar/windows/TrayDlg.h"


#include <QApplication>

namespace {

using namespace qln::spanlar;
using qln::lowlevel::CSettingsIni;

// ---- the adapter decision ----

struct AdapterCase {
    // The first three fields describe the adapter put to the test. An adapter is left out of the
    // search when its address, its mask and its type match the settings together; one mismatch
    // keeps it in.
    const char* address;
    const char* mask;
    int type;
    const char* types;  // AutoAdapterType as the ini has it
    bool excluded;
};

// Takes its rows from the table below, so a new rule for leaving adapters out needs a new row and
// no new test body.
class AdapterDecision : public ::testing::TestWithParam<AdapterCase> {};

TEST_P(AdapterDecision, FromTheLibrarysIni) {
    const AdapterCase& c = GetParam();
    settings_test::FreshRoot root;
    const std::filesystem::path ini = root.path("QlnLowLevel64.INI");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next line reads the file. No AutoIP is written, which leaves the address part of the rule to
    // its default.
    std::ofstream(ini) << "[IP]\nAutoAdapterType=" << c.types << "\n";
    const AutoAddressSettings s = AutoAddressSettingsFromIni(ini.string());
    // The third and the last member of the adapter are the same in all rows, so differing results
    // come from address, mask, type and the ini's list.
    EXPECT_EQ(s.Excludes(NetworkAdapter{c.address, c.mask, "x", c.type, true}), c.excluded);
}
INSTANTIATE_TEST_SUITE_P(Cases, AdapterDecision,
                         ::testing::Values(AdapterCase{"169.254.3.4", "255.255.0.0", 6, "6", true},
                                           AdapterCase{"169.254.3.4", "255.255.0.0", 71, "6", false},
                                           AdapterCase{"169.254.3.4", "255.255.0.0", 71, "*", true},
                                           AdapterCase{"169.254.3.4", "255.255.0.0", 6, "*", true},
                                           AdapterCase{"169.254.3.4", "255.255.0.0", 24, "6,71", false},
                                           AdapterCase{"169.254.3.4", "255.255.0.0", 71, "6,71", true},
                                           AdapterCase{"10.254.3.4", "255.255.0.0", 6, "*", false},
                                           AdapterCase{"169.254.3.4", "255.255.255.0", 6, "6", false}));

TEST(AutoAddressSettingsOfTheProcess, ReadOnce) {
    settings_test::FreshRoot root;
    const std::filesystem::path ini = root.path("QlnLowLevel64.INI");
    std::ofstream(ini) << "[IP]\nAutoIP=10.9.\nAutoAdapterType=*\n";
    // The settings are kept for the whole process, so a test that ran earlier may have filled them
    // from another ini.
    ResetProcessAutoAddressSettings();
    EXPECT_EQ(ProcessAutoAddressSettings(ini.string()).autoIp, "10.9.");
    // Opening the stream truncates the file, so AutoAdapterType is gone from it as well. The old
    // values for both keys below show that the kept settings are used as a whole and the file is
    // not consulted again.
    std::ofstream(ini) << "[IP]\nAutoIP=10.8.\n";
    EXPECT_EQ(ProcessAutoAddressSettings(ini.string()).autoIp, "10.9.");
    // The list is kept with a comma at both ends, so "*" becomes ",*,". That form lets an entry be
    // looked up between commas, where 6 cannot match inside 16.
    EXPECT_EQ(ProcessAutoAddressSettings(ini.string()).autoAdapterType, ",*,");
    ResetProcessAutoAddressSettings();
    EXPECT_EQ(ProcessAutoAddressSettings(ini.string()).autoIp, "10.8.");
    // Leaves no settings from this test's root behind for tests that run later in the same
    // process.
    ResetProcessAutoAddressSettings();
}

// ---- the installed network scanners after a search ----

struct Installed {
    // The order ends in serial, name, while Answer below ends in name, serial. Rows are filled by
    // position, so swapped values would still compile.
    std::string ip, host, model, serial, name;
};
struct Answer {
    std::string sender, host, model, name, serial;
    std::string adapter = "192.168.1.10", mask = "255.255.255.0";
};
struct UpdateCase {
    const char* what;
    std::vector<Installed> installed;
    std::vector<Answer> answers;
    // Passed to the update: true suppresses the boxes but not the changes to the entries.
    bool silent;
    // The expected return value. It does not cover every write: in the row "model alone" the
    // stored model becomes M2 and the result is still false.
    bool changed;
    // The expected entries in their stored order, including those whose address was taken away.
    std::vector<Installed> after;
    std::vector<std::string> boxes;  // the texts shown, in order
};

// The table's tests run as Cases/UpdateInstalled, while the plain tests further down are
// registered as UpdateInstalled. A filter for one name does not select the other.
class UpdateInstalled : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(UpdateInstalled, FollowsTheAnswers) {
    const UpdateCase& c = GetParam();
    settings_test::FreshRoot root;
    CSettingsIni ini;
    for (const Installed& i : c.installed)
        ASSERT_TRUE(ini.AddRemoteScanner(i.ip, "58170", i.host, i.model, i.serial, i.name));
    CNetworkScannerSearch search(&ini);
    // Builds the answer in its wire order, for example "1;NEW;M1;5000;eth;Front;S1;". Taking it
    // must succeed even for the sender outside the subnet, so it is the update that disregards
    // that answer, not the result table.
    for (const Answer& a : c.answers)
        ASSERT_TRUE(search.MutableResults().TakeAnswer("1;" + a.host + ";" + a.model + ";5000;eth;" + a.name + ";" +
                                                           a.serial + ";",
                                                       a.sender, "OWNHOST", a.adapter, a.mask));
    // The prompt must be in place before the update runs, as it records the boxes. It is declared
    // before the scope that installs it and so outlives that scope.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    EXPECT_EQ(search.UpdateInstalledScanners(c.silent), c.changed) << c.what;
    // A second settings object shows what was stored, not merely what the first one holds in
    // memory.
    CSettingsIni reread;
    // Stops here on a wrong count, since the loop below would otherwise ask for entries that do
    // not exist.
    ASSERT_EQ(reread.GetRemoteScannerCount(), static_cast<int>(c.after.size()));
    for (size_t k = 0; k < c.after.size(); ++k) {
        // Scanner numbers start at 1, while the expected entries are indexed from 0.
        const int i = static_cast<int>(k) + 1;
        EXPECT_EQ(reread.GetRemoteScannerIp(i), c.after[k].ip) << c.what << " " << i;
        EXPECT_EQ(reread.GetRemoteScannerHostName(i), c.after[k].host) << c.what << " " << i;
        EXPECT_EQ(reread.GetRemoteScannerModel(i), c.after[k].model) << c.what << " " << i;
        EXPECT_EQ(reread.GetRemoteScannerName(i), c.after[k].name) << c.what << " " << i;
    }
    // The whole list is compared, so an unexpected box, a missing one or a different order fails
    // the row. An empty list means that no box may appear.
    std::vector<std::string> texts;
    for (const qln::op::Prompt& p : prompt.Asked()) {
        texts.push_back(p.text);
        EXPECT_EQ(p.caption, "Scanner setup changed");
    }
    EXPECT_EQ(texts, c.boxes) << c.what;
}

const std::string kMoved =
    "The IP address of the scanner Front was changed to 192.168.1.20.\nPlease note this, if you use the IP address "
    "to select the scanner.";

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateInstalled,
    ::testing::Values(
        UpdateCase{"moved",
                   {{"192.168.1.5", "OLD", "M1", "S1", "Front"}},
                   {{"192.168.1.20", "NEW", "M1", "Front", "S1"}},
                   false,
                   true,
                   {{"192.168.1.20", "NEW", "M1", "S1", "Front"}},
                   {kMoved}},
        UpdateCase{"moved, silent",
                   {{"192.168.1.5", "OLD", "M1", "S1", "Front"}},
                   {{"192.168.1.20", "NEW", "M1", "Front", "S1"}},
                   true,
                   true,
                   {{"192.168.1.20", "NEW", "M1", "S1", "Front"}},
                   {}},
        UpdateCase{"moved from 0.0.0.0",
                   {{"0.0.0.0", "OLD", "M1", "S1", "Front"}},
                   {{"192.168.1.20", "NEW", "M1", "Front", "S1"}},
                   false,
                   true,
                   {{"192.168.1.20", "NEW", "M1", "S1", "Front"}},
                   {}},
        UpdateCase{"renamed",
                   {{"192.168.1.5", "H", "M1", "S1", "Front"}},
                   {{"192.168.1.5", "H", "M1", "Back", "S1"}},
                   false,
                   true,
                   {{"192.168.1.5", "H", "M1", "S1", "Back"}},
                   {"Scanner is renamed from Front to Back"}},
        UpdateCase{"blanks only",
                   {{"192.168.1.5", "H", "M1", "S1", "Front"}},
                   {{"192.168.1.5", "H", "M1", "  Front ", "S1"}},
                   false,
                   false,
                   {{"192.168.1.5", "H", "M1", "S1", "Front"}},
                   {}},
        UpdateCase{"model alone",
                   {{"192.168.1.5", "H", "M1", "S1", "Front"}},
                   {{"192.168.1.5", "H", "M2", "Front", "S1"}},
                   false,
                   false,
                   {{"192.168.1.5", "H", "M2", "S1", "Front"}},
                   {}},
        UpdateCase{"one took the other's address",
                   {{"192.168.1.5", "A", "M", "S1", "One"}, {"192.168.1.6", "B", "M", "S2", "Two"}},
                   {{"192.168.1.6", "A", "M", "One", "S1"}},
                   true,
                   true,
                   {{"192.168.1.6", "A", "M", "S1", "One"}, {"", "B", "M", "S2", "Two"}},
                   {}},
        UpdateCase{"an answer from outside the adapter's subnet",
                   {{"192.168.1.5", "H", "M1", "S1", "Front"}},
                   {{"10.66.0.1", "EVIL", "M1", "Front", "S1"}},
                   false,
                   false,
                   {{"192.168.1.5", "H", "M1", "S1", "Front"}},
                   {}},
        UpdateCase{"no serial installed",
                   {{"192.168.1.5", "H", "M1", "", "Front"}},
                   {{"192.168.1.5", "H", "M9", "X", ""}},
                   false,
                   false,
                   {{"192.168.1.5", "H", "M1", "", "Front"}},
                   {}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "moved, silent" becomes
        // moved__silent. Two descriptions that differ only in punctuation would give the same
        // name, which the test library rejects.
        std::string n;
        for (const char ch : std::string(info.param.what))
            n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// A Settings.ini that cannot be written: a scanner that moved and was
// renamed keeps its entry, nothing is shown (a box would tell of a change
// that was not made) and nothing counts as changed. The folder is made
// read-only in a child: a read-only bind mount in a mount namespace of its
// own for root, whom file rights do not stop; its rights for anybody else.
int UnwritableChild(const std::string& folder) {
    if (::geteuid() == 0) {
        // The steps depend on their order. The mounts are made private first so that nothing
        // spreads to the parent's namespace. The folder is then bound onto itself to become a
        // mount of its own, and a separate remount makes it read-only, because the kernel ignores
        // that flag on the first bind.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return 77;
    } else if (::chmod(folder.c_str(), 0555) != 0) {
        return 77;
    }
    CSettingsIni ini(folder + "/Settings.ini");
    // A trial write decides whether the folder really refuses changes. Without it, a file system
    // that ignores the rights would make the checks below fail for the wrong reason.
    if (ini.SetSurveyDate(-1))
        return 77;  // still writable: nothing to test
    CNetworkScannerSearch search(&ini);
    // The serial matches the installed S1, while address, host and name all differ, so both a move
    // and a rename are due and both have to fail at the write.
    search.MutableResults().TakeAnswer("1;NEW;M1;5000;eth;Back;S1;", "192.168.1.20", "OWN", "192.168.1.10",
                                       "255.255.255.0");
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    // The values are powers of two, so the sum tells which checks failed: 5 means counted as
    // changed and entry changed. The highest sum is 7, which cannot be confused with the 77 for a
    // skip.
    int failures = 0;
    failures += search.UpdateInstalledScanners(false) ? 1 : 0;
    failures += prompt.Asked().empty() ? 0 : 2;
    failures += ini.GetRemoteScannerIp(1) == "192.168.1.5" && ini.GetRemoteScannerName(1) == "Front" ? 0 : 4;
    return failures;
}

TEST(UpdateInstalled, ASettingsIniThatCannotBeWrittenShowsNothing) {
    settings_test::FreshRoot root;
    const std::string folder = root.path("readonly").string();
    std::filesystem::create_directories(folder);
    // The file has to be written before the child makes the folder read-only.
    std::ofstream(folder + "/Settings.ini")
        << "[RemoteScanners]\nUse=1,\n[Scanner1]\nIP=192.168.1.5\nHostName=OLD\nModel=M1\nSerial=S1\nName=Front\n";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so the destructor of root and the test library's exit work
    // run in the parent alone.
    if (child == 0)
        ::_exit(UnwritableChild(folder));
    // The mount namespace ends with the child, but rights changed by chmod stay on the folder.
    // They are put back right after the wait, before the checks that can leave the test early.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(folder.c_str(), 0755);
    // The exit status has a meaning only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the folder cannot be made read-only here";
    // 1: counted as changed, 2: a box shown, 4: the entry changed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UpdateInstalled, NothingInstalledChangesNothing) {
    settings_test::FreshRoot root;
    CSettingsIni ini;
    CNetworkScannerSearch search(&ini);
    EXPECT_FALSE(HasInstalledRemoteScanners(ini));
    EXPECT_FALSE(search.UpdateInstalledScanners(false));
    // The arguments are address, port, host, model, serial and name, so this entry has just an
    // address and a serial. That is enough to count as installed.
    ini.AddRemoteScanner("1.2.3.4", "", "", "", "S", "");
    CSettingsIni again;
    EXPECT_TRUE(HasInstalledRemoteScanners(again));
}

// A Use list that is empty or of 255 characters lists nothing: nothing is
// searched for and nothing changes.
TEST(UpdateInstalled, AnEmptyOrOverlongUseListListsNothing) {
    // The second list is 254 digits and a comma, which makes exactly 255 characters.
    for (const std::string& use : {std::string(), std::string(254, '1') + ","}) {
        settings_test::FreshRoot root;
        CSettingsIni ini;
        const std::filesystem::path file = qln::lowlevel::GetSettingsIniPath();
        std::filesystem::create_directories(file.parent_path());
        // The section for scanner 1 is complete, so it is the Use list alone that keeps it from
        // being listed.
        std::ofstream(file) << "[RemoteScanners]\nUse=" << use << "\n[Scanner1]\nIP=192.168.1.5\nSerial=S1\n";
        CSettingsIni reread;
        EXPECT_FALSE(HasInstalledRemoteScanners(reread)) << use.size();
        CNetworkScannerSearch search(&reread);
        // The answer carries the serial S1 from a new address. Had the entry been listed, this
        // would be a move and the update would return true.
        search.MutableResults().TakeAnswer("1;H;M;5000;eth;N;S1;", "192.168.1.20", "OWN", "192.168.1.10",
                                           "255.255.255.0");
        EXPECT_FALSE(search.UpdateInstalledScanners(false));
    }
}

// ---- warnings and the result table ----

TEST(NetworkScannerSearch, EveryDuplicateSerialIsWarnedAboutOnce) {
    settings_test::FreshRoot root;
    CSettingsIni ini;
    CNetworkScannerSearch search(&ini);
    for (int i = 0; i < 4; ++i)
        search.MutableResults().TakeAnswer("1;H" + std::to_string(i) + ";M;5000;eth;N;" + (i < 3 ? "SAME" : "OTHER") + ";",
                                           "192.168.1." + std::to_string(20 + i), "OWN", "192.168.1.10", "255.255.255.0");
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    search.WarnDuplicateSerials();
    // Three answers with one serial give two warnings: one for each answer after the first, with
    // the same text both times.
    ASSERT_EQ(prompt.Asked().size(), 2u);
    for (const qln::op::Prompt& p : prompt.Asked()) {
        EXPECT_EQ(p.caption, "Scanner Setup Error");
        EXPECT_EQ(p.text, "Please contact your local service technician.\n\nMore than one scanner has the serial number SAME.");
        EXPECT_EQ(p.icon, qln::op::Icon::Warning);
    }
}

TEST(NetworkScannerSearch, TheThirtyThirdAnswerIsNotKept) {
    settings_test::FreshRoot root;
    CSettingsIni ini;
    CNetworkScannerSearch search(&ini);
    // The 33 answers differ in host, address and serial (S0 to S32), so none can be dropped as a
    // repeat of another.
    for (int i = 0; i < 33; ++i)
        search.MutableResults().TakeAnswer("1;H" + std::to_string(i) + ";M;5000;eth;N;S" + std::to_string(i) + ";",
                                           "192.168.1." + std::to_string(20 + i), "OWN", "192.168.1.10", "255.255.255.0");
    EXPECT_EQ(search.Results().Count(), 32);
    // The last place still holds S31, which shows that S32 was turned away and did not overwrite
    // an earlier answer.
    EXPECT_EQ(search.Results()[31].serial, "S31");
}

TEST(NetworkScannerSearch, TheDetectionPortIsWrittenOnlyWhenChanged) {
    settings_test::FreshRoot root;
    CSettingsIni ini;
    CNetworkScannerSearch search(&ini);
    EXPECT_EQ(search.DetectionPort(), 58169);
    search.SetDetectionPort(40000);
    search.SaveDetectionPort();
    // A new search takes its port from the settings, so 40000 here shows that saving reached them.
    CNetworkScannerSearch again(&ini);
    EXPECT_EQ(again.DetectionPort(), 40000);
}

TEST(InAdapterSubnet, Table) {
    EXPECT_TRUE(InAdapterSubnet("192.168.1.20", "192.168.1.10", "255.255.255.0"));
    EXPECT_FALSE(InAdapterSubnet("192.168.2.20", "192.168.1.10", "255.255.255.0"));
    EXPECT_TRUE(InAdapterSubnet("10.1.2.3", "10.9.9.9", "255.0.0.0"));
    // A host name is not resolved, and an adapter without address and mask has no subnet; both
    // count as outside.
    EXPECT_FALSE(InAdapterSubnet("host.example", "10.9.9.9", "255.0.0.0"));
    EXPECT_FALSE(InAdapterSubnet("10.1.2.3", "", ""));
}

// ---- the tray window's calls ----

class NoShell : public ITrayShell {
public:
    // Reports success throughout, so the window can be created on a machine without a system tray.
    bool IsAvailable() override { return true; }
    bool Add(const QIcon&, const QString&) override { return true; }
    bool Modify(const QIcon&, const QString&) override { return true; }
    bool Delete() override { return true; }
    void SetHidden(bool) override {}
    void SetMenu(QMenu*) override {}
};
class Silent : public IScannerMessageSource {
public:
    // Accepts the receiver and drops it, so no scanner message can start a search in the middle of
    // the test.
    bool Listen(Sink) override { return true; }
};
class SilentPower : public IPowerEventSource {
public:
    // Drops the callback too; the test triggers the resume itself through the timer call.
    bool Listen(std::function<void(bool)>) override { return true; }
};

QApplication& App() {
    // QApplication keeps references to argc and argv, so both have to live as long as it does.
    static int argc = 1;
    static char name[] = "network_search_test";
    static char* argv[] = {name, nullptr};
    // Created on first use and not deleted, so one application serves the whole process. The
    // platform is set before construction, and a value the caller already set is kept.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// At creation, on a refresh by the user and after resume (twice there when
// the first finds nothing); only while network scanners are installed.
TEST(TrayNetworkSearch, AtStartRefreshAndResume) {
    for (const bool installed : {false, true}) {
        App();
        settings_test::FreshRoot root;
        const std::filesystem::path library = root.path("lib/libQlnLowLevel64.so");
        std::filesystem::create_directories(library.parent_path());
        std::ofstream(library) << "x";
        CSettingsIni ini;
        // No scanner at all would bring up the installation wizard by
        // itself; the searches are what this test watches.
        ini.SetDisableAutoInstall(true);
        if (installed)
            ini.AddRemoteScanner("10.0.0.1", "58170", "H", "M", "S", "N");
        // The search callback below refers to this list, so it is declared before the window and
        // outlives it.
        std::vector<int> searches;
        TrayDlgSeams s;
        s.shell = std::make_unique<NoShell>();
        s.messages = std::make_unique<Silent>();
        s.power = std::make_unique<SilentPower>();
        s.oemType = 0;
        s.libraryPath = library.string();
        s.startReader = false;
        s.detectUsbScanner = [] { return 0; };
        // Records the number passed with each request in place of a real search.
        s.networkSearch = [&](int n) { searches.push_back(n); };
        auto window = std::make_unique<CTrayDlg>(MakeTrayWindowStart("Spanlar", BrandIndexOf(0), true), std::move(s));
        ASSERT_TRUE(window->Create());
        // Work queued during creation runs now, before the refreshes that follow.
        QCoreApplication::processEvents();
        window->RescanAll(true, true);
        window->RescanAll(false, false);
        window->OnTimer(kTimerResume);
        // With a scanner installed, creation gives 1, the refresh by the user 1 and the resume 2.
        // RescanAll(false, false) adds nothing. Without one the list stays empty.
        EXPECT_EQ(searches, installed ? std::vector<int>({1, 1, 2}) : std::vector<int>{}) << installed;
        window.reset();
    }
}

}  // namespace
