/*
 * Checks the registry side of the settings layer: composed key names, app entries, button event
 * commands, polling values, the service id, LWT, and the autostart entry and path of the remote
 * scan server. Tests that touch stored state first construct a FreshRoot, then put values in place
 * with raw reg calls or the writers under test, and compare what the readers return. Raw reg calls
 * also plant values of the wrong type, which the readers are expected to report as missing. The
 * autostart tests read the desktop entry back as plain text, so its escaping and line layout are
 * checked as well.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "lowlevel/settings/registry_layout.h"
#include "platform/folders.h"
#include "platform/winerror.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace settings_test;
namespace fs = std::filesystem;

namespace {

constexpr reg::Root kHkcu = reg::Root::CurrentUser;
// Spelled out, not derived from kAppsKey, so a changed constant makes the app tests fail instead
// of moving along with it. Unlike kAppsKey it has no trailing backslash; WriteApp adds the
// separator.
const std::string kApps = "Software\\Qln\\Spanlar\\VedEruruInfo\\Apps";

// A file that cannot be opened gives an empty string, the same as an empty file. A check that some
// text is absent therefore needs a second check that the entry is still there.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the sub key even when all four flags are false, so a test can leave out exactly the
// value it is about. The texts contain the name, which lets a test tell from a value which entry
// it came from.
void WriteApp(const std::string& name, bool withFullpath, bool withMsgid, bool withTitle, bool withCommands) {
    const std::string key = kApps + "\\" + name;
    reg::CreateKey(kHklm, key, kView32);
    if (withFullpath)
        reg::SetString(kHklm, key, kView32, "fullpath", "/opt/" + name);
    // The number is the length of the name, so "Zed" gets 3 and "Alpha" gets 5.
    if (withMsgid)
        reg::SetDword(kHklm, key, kView32, "msgid", static_cast<uint32_t>(name.size()));
    if (withTitle)
        reg::SetString(kHklm, key, kView32, "title", "Title " + name);
    if (withCommands)
        for (const char* command : {"EmailCommand", "ScanCommand", "PrintCommand", "StartCommand"})
            reg::SetString(kHklm, key, kView32, command, std::string(command) + " " + name);
}

}  // namespace

TEST(RegistryLayout, ComposedKeysAreBuiltFromTheirParts) {
    EXPECT_EQ(std::string(kEnergyStarInfoKey), std::string(kProductKey) + "EnergyStarInfo\\");
    EXPECT_EQ(std::string(kVedEruruInfoKey), std::string(kProductKey) + "VedEruruInfo\\");
    EXPECT_EQ(std::string(kAppsKey), std::string(kVedEruruInfoKey) + "Apps\\");
    EXPECT_EQ(std::string(kProductInfoKey), std::string(kProductKey) + kProductInfoSubKey);
}

// Of seven sub keys only Zed, Bare and Alpha come back: fullpath, msgid and title are required,
// the four commands are not. Alpha was created last and is expected last, so the order is that of
// creation and not of the alphabet.
TEST(RegistryLayout, AppEntriesSkipIncompleteSubKeysAndKeepTheOrder) {
    FreshRoot root;
    WriteApp("Zed", true, true, true, true);
    WriteApp("NoMsgid", true, false, true, true);
    WriteApp("NoFullpath", false, true, true, true);
    WriteApp("NoTitle", true, true, false, true);
    WriteApp("Bare", true, true, true, false);
    WriteApp("Alpha", true, true, true, true);
    // A msgid stored as text is missing.
    WriteApp("TextMsgid", true, false, true, true);
    // WriteApp left msgid out here, so this text is the only value of that name and the entry
    // fails on its type alone.
    reg::SetString(kHklm, kApps + "\\TextMsgid", kView32, "msgid", "5");

    const std::vector<AppEntry> entries = ReadAppEntries();
    // Must stop the test on a mismatch, because the lines below index up to entries[2].
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].fullpath, "/opt/Zed");
    EXPECT_EQ(entries[0].msgid, 3);
    EXPECT_EQ(entries[0].title, "Title Zed");
    EXPECT_EQ(entries[0].emailCommand, "EmailCommand Zed");
    EXPECT_EQ(entries[0].scanCommand, "ScanCommand Zed");
    EXPECT_EQ(entries[0].printCommand, "PrintCommand Zed");
    EXPECT_EQ(entries[0].startCommand, "StartCommand Zed");
    // Bare has no command values, yet it is listed, with empty strings in their place.
    EXPECT_EQ(entries[1].title, "Title Bare");
    EXPECT_EQ(entries[1].emailCommand, "");
    EXPECT_EQ(entries[1].scanCommand, "");
    EXPECT_EQ(entries[1].printCommand, "");
    EXPECT_EQ(entries[1].startCommand, "");
    EXPECT_EQ(entries[2].fullpath, "/opt/Alpha");
}

TEST(RegistryLayout, NoAppsKeyGivesAnEmptyList) {
    FreshRoot root;
    EXPECT_TRUE(ReadAppEntries().empty());
}

TEST(RegistryLayout, ButtonEventCommandsRoundTripAndDefaultEmpty) {
    FreshRoot root;
    const ButtonEventCommands none = ReadButtonEventCommands();
    // The joined text is empty only if the four parts are, so one comparison covers them.
    EXPECT_EQ(none.copyEvent + none.emailEvent + none.scanEvent + none.startEvent, "");
    // The fields go in the order copy, email, scan, start. One is empty and one holds quotes, the
    // two contents most easily lost in a text store.
    WriteButtonEventCommands({"copy", "", "scan \"x\"", "start"});
    const ButtonEventCommands read = ReadButtonEventCommands();
    EXPECT_EQ(read.copyEvent, "copy");
    EXPECT_EQ(read.emailEvent, "");
    EXPECT_EQ(read.scanEvent, "scan \"x\"");
    EXPECT_EQ(read.startEvent, "start");
    // The empty text is stored as an empty value, not left out.
    uint32_t type = 0;
    // ReadButtonEventCommands returns "" for a missing value too, so only a raw query can tell the
    // two apart. The null data and size arguments ask for the type alone.
    EXPECT_EQ(reg::QueryValue(kHkcu, kVedEruruInfoKey, 0, "EMAILEVENT", &type, nullptr, nullptr),
              plat::kErrorSuccess);
    EXPECT_EQ(type, reg::kRegSz);
}

// A value of the wrong type turns into -1 without affecting its neighbours: with enabled stored as
// text, {500, 1, 60} reads back as {500, -1, 60}.
TEST(RegistryLayout, PollingSettingsReadEachValueOnItsOwn) {
    const struct {
        const char* label;
        bool enabledAsText;
        PollingSettings stored;
        PollingSettings expected;
    } cases[] = {
        {"roundTrip", false, {500, 1, 60}, {500, 1, 60}},
        {"enabledAsText", true, {500, 1, 60}, {500, -1, 60}},
        {"minusOneStored", false, {-1, 0, 7}, {-1, 0, 7}},
    };
    for (const auto& c : cases) {
        FreshRoot root;
        // Save has to come before the text is planted, since it writes the enabled value itself
        // and would replace it.
        c.stored.Save();
        if (c.enabledAsText)
            reg::SetString(kHkcu, kProductKey, 0, kScannerTimePollingEnabledName, "1");
        const PollingSettings read = ReadPollingSettings();
        EXPECT_EQ(read.statusPollingInterval, c.expected.statusPollingInterval) << c.label;
        EXPECT_EQ(read.scannerTimePollingEnabled, c.expected.scannerTimePollingEnabled) << c.label;
        EXPECT_EQ(read.scannerTimePollingInterval, c.expected.scannerTimePollingInterval) << c.label;
    }
    // Without stored values the three fields read -1, exactly like the stored -1 in the last case
    // above, so callers cannot tell "missing" from "-1".
    FreshRoot empty;
    const PollingSettings none = ReadPollingSettings();
    EXPECT_EQ(none.statusPollingInterval, -1);
    EXPECT_EQ(none.scannerTimePollingEnabled, -1);
    EXPECT_EQ(none.scannerTimePollingInterval, -1);
}

TEST(RegistryLayout, ServiceIdAndItsKeyAreDeletedWithEverythingBelow) {
    FreshRoot root;
    EXPECT_EQ(ReadServiceID(), "");
    WriteServiceID("SVC-42");
    // The key constant ends in a backslash, so "Deep" is appended directly. This sub key shows
    // that the delete goes below the first level.
    reg::SetDword(kHkcu, std::string(kEnergyStarInfoKey) + "Deep", 0, "N", 1);
    // A value in the parent key, which must survive when its child key is deleted.
    reg::SetDword(kHkcu, kProductKey, 0, kStatusPollingIntervalName, 9);
    EXPECT_EQ(ReadServiceID(), "SVC-42");
    DeleteEnergyStarInfo();
    EXPECT_EQ(ReadServiceID(), "");
    EXPECT_EQ(reg::OpenKey(kHkcu, std::string(kEnergyStarInfoKey) + "Deep", 0), plat::kErrorFileNotFound);
    EXPECT_EQ(ReadPollingSettings().statusPollingInterval, 9);  // the product key stays
    DeleteEnergyStarInfo();  // nothing to delete: no change, no crash
}

TEST(RegistryLayout, LwtRoundTripsBelowTheMachineKey) {
    FreshRoot root;
    EXPECT_EQ(ReadLWT(), -1);
    WriteLWT(1234);
    EXPECT_EQ(ReadLWT(), 1234);
    uint32_t type = 0;
    // Asks for the value by its full place, so a reader and a writer that agreed on a wrong key
    // would still be caught.
    EXPECT_EQ(reg::QueryValue(kHklm, std::string(kVedEruruInfoKey), kView32, "LWT", &type, nullptr, nullptr),
              plat::kErrorSuccess);
    // Text is not converted: "77" reads as -1, not 77.
    reg::SetString(kHklm, kVedEruruInfoKey, kView32, "LWT", "77");
    EXPECT_EQ(ReadLWT(), -1);
}

// Autostart counts as on only if the [Desktop Entry] group has a non-empty Exec. The existence of
// the file is not enough, nor is an Exec in another group.
TEST(RemoteScanServerAutoStart, EntryStatesByContent) {
    const struct {
        const char* label;
        const char* content;  // nullptr: no entry
        bool on;
    } cases[] = {
        {"none", nullptr, false},
        {"emptyCommand", "[Desktop Entry]\nType=Application\nExec=\n", false},
        {"noExec", "[Desktop Entry]\nType=Application\n", false},
        {"execInOtherGroup", "[Other]\nExec=/x\n[Desktop Entry]\nType=Application\n", false},
        {"command", "[Desktop Entry]\nExec=\"/opt/a b/SpanlarRemote\"\n", true},
    };
    for (const auto& c : cases) {
        FreshRoot root;
        if (c.content) {
            ASSERT_TRUE(plat::CreateFolderChain(plat::UserAutostartFolder()));
            WriteFile(GetRemoteScanServerAutoStartPath(), c.content);
        }
        EXPECT_EQ(IsRemoteScanServerAutoStart(), c.on) << c.label;
    }
}

TEST(RemoteScanServerAutoStart, SetWritesTheCommandAndRemoveTakesTheEntry) {
    FreshRoot root;
    const fs::path entry = root.path("config/autostart/SpanlarRemote.desktop");
    EXPECT_EQ(GetRemoteScanServerAutoStartPath(), entry);
    // The file must hold the single backslash of this command doubled, because a backslash starts
    // an escape in desktop entry strings. The quotes and the argument after them go through
    // unchanged.
    SetRemoteScanServerAutoStart("\"/opt/Qln\\Spanlar/SpanlarRemote\" --quiet");
    EXPECT_TRUE(IsRemoteScanServerAutoStart());
    const std::string text = ReadAll(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
    // The line breaks on both sides pin the whole line, so extra text before or after the command
    // would fail.
    EXPECT_NE(text.find("\nExec=\"/opt/Qln\\\\Spanlar/SpanlarRemote\" --quiet\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Qln SPANLARREMOTE\n"), std::string::npos) << text;

    // An empty command switches autostart off. Only that state is checked, not whether the file
    // remains.
    SetRemoteScanServerAutoStart("");
    EXPECT_FALSE(IsRemoteScanServerAutoStart());
    // A line break would add lines of its own to the entry: refused, the entry stays as it was.
    SetRemoteScanServerAutoStart("/bin/true");
    SetRemoteScanServerAutoStart("/bin/true\nExec=/bin/evil");
    EXPECT_EQ(ReadAll(entry).find("evil"), std::string::npos);
    // Needed beside the search above, which would also succeed if the refused call had removed the
    // file.
    EXPECT_TRUE(IsRemoteScanServerAutoStart());

    RemoveRemoteScanServerAutoStart();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(IsRemoteScanServerAutoStart());
    RemoveRemoteScanServerAutoStart();  // nothing there: no error
}

TEST(RemoteScanServerAutoStart, EnableQuotesTheServerBesideTheScanningApplication) {
    FreshRoot root;
    // The empty value name is the default value of the key; it holds the full path of the scanning
    // application. The spaces in it are why the command must be quoted.
    reg::SetString(kHklm, kTestAppKey, kView32, "", "/opt/Qln Spanlar/bin dir/Spanlar");
    EnableRemoteScanServerAutoStart();
    const std::string text = ReadAll(root.path("config/autostart/SpanlarRemote.desktop"));
    EXPECT_NE(text.find("\nExec=\"/opt/Qln Spanlar/bin dir/SpanlarRemote\"\n"), std::string::npos) << text;
}

// The last path component is replaced, whether a slash or a backslash precedes it; without a
// separator the bare server name is left. The comparison uses fs::path, which ignores doubled
// slashes, so the "//" row does not prove that they are collapsed.
TEST(RemoteScanServerExePath, BesideTheScanningApplicationOrAlone) {
    const struct {
        const char* registered;  // nullptr: not registered
        const char* expected;
    } cases[] = {
        {nullptr, "SpanlarRemote"},
        {"/opt/Qln Spanlar/Spanlar", "/opt/Qln Spanlar/SpanlarRemote"},
        {"/opt/Qln//Spanlar", "/opt/Qln/SpanlarRemote"},
        {"/Spanlar", "/SpanlarRemote"},
        {"C:\\Program Files\\Qln\\Spanlar.exe", "C:\\Program Files\\Qln/SpanlarRemote"},
        {"Spanlar", "SpanlarRemote"},
    };
    for (const auto& c : cases) {
        // The root has to be new for each case: under one root the first answer stays, as the next
        // test shows, and later rows would get the path of the first.
        FreshRoot root;
        if (c.registered)
            reg::SetString(kHklm, kTestAppKey, kView32, "", c.registered);
        EXPECT_EQ(GetRemoteScanServerExePath(), fs::path(c.expected)) << (c.registered ? c.registered : "none");
    }
}

TEST(RemoteScanServerExePath, FixedAfterTheFirstCall) {
    FreshRoot root;
    reg::SetString(kHklm, kTestAppKey, kView32, "", "/opt/first/Spanlar");
    const fs::path& first = GetRemoteScanServerExePath();
    reg::SetString(kHklm, kTestAppKey, kView32, "", "/opt/second/Spanlar");
    // Compares addresses as well as content: callers may keep the returned reference, and a later
    // change of the registered path must not alter what it refers to.
    EXPECT_EQ(&GetRemoteScanServerExePath(), &first);
    EXPECT_EQ(GetRemoteScanServerExePath(), fs::path("/opt/first/SpanlarRemote"));
}

TEST(RegistryLayout, DamagedStoreGivesTheDefaults) {
    FreshRoot root;
    // Valid values are stored first, so the defaults below prove that the damaged files are what
    // is read, not values remembered from these writes.
    WriteApp("Zed", true, true, true, true);
    WriteLWT(5);
    PollingSettings{1, 1, 1}.Save();
    WriteServiceID("x");
    // Both stores are overwritten, since the readers below use both roots. The length is passed
    // explicitly because the text contains a zero byte, at which a plain C string would end.
    for (reg::Root r : {kHklm, kHkcu})
        WriteFile(reg::StoreFile(r), std::string("\x01\x02garbage\0\xff[[[", 15));
    EXPECT_TRUE(ReadAppEntries().empty());
    EXPECT_EQ(ReadLWT(), -1);
    EXPECT_EQ(ReadPollingSettings().statusPollingInterval, -1);
    EXPECT_EQ(ReadServiceID(), "");
    // A write does not throw away what the damaged store still holds.
    WriteLWT(6);
    EXPECT_EQ(ReadAll(reg::StoreFile(kHklm)), std::string("\x01\x02garbage\0\xff[[[", 15));
}
