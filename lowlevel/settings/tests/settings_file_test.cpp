// The whole Settings.ini accessor: survey date, flags, [SharedScanner], the
// remote-scanner list operations and their lock between processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/profile_ini.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// Replaces the whole content, so a test may call it again to start over with another file. The
// returned path is the one CSettingsIni uses for the product set here.
fs::path FileHolding(const std::string& content) {
    SetProduct(1, "Spanlar");
    fs::path file = GetSettingsIniPath();
    WriteFile(file, content);
    return file;
}

std::string StoredValue(const fs::path& file, const char* section, const char* key) {
    return plat::ini::GetString(section, key, "<none>", file.string(), 4096);
}

// Local time at hh:mm:ss of a given day.
std::time_t LocalTimeOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    // std::tm counts years from 1900 and months from 0, so March 2026 becomes 126 and 2. With
    // tm_isdst at -1, mktime works out daylight saving time itself, and the hour stays right on
    // either side of a switch.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Replaces the clock of CSettingsIni for its own lifetime and puts the previous source back at the
// end. The installed function holds a pointer to this object, so it must not be copied or moved.
// Nested instances have to end in reverse order, as locals do.
class FixedTime {
public:
    explicit FixedTime(std::time_t t) {
        m_previous = CSettingsIni::SetTimeSource([this] { return m_now; });
        m_now = t;
    }
    ~FixedTime() { CSettingsIni::SetTimeSource(m_previous); }
    // Takes effect at the next time query, because the installed function reads m_now when it is
    // called.
    void Set(std::time_t t) { m_now = t; }

private:
    std::time_t m_now = 0;
    CSettingsIni::TimeSource m_previous;
};

}  // namespace

// From "3,1,,x,-2,5" the empty, non-numeric and negative items are dropped and the rest keep their
// order: 3, 1, 5. Positions count from 1 and differ from the section numbers: position 1 is
// Scanner3. Positions out of range, here 0 and 4, give Scanner0.
TEST(SettingsFile, RemoteScannerListOfTheFile) {
    FreshRoot root;
    FileHolding("[RemoteScanners]\nUse=3,1,,x,-2,5\n[Scanner1]\nModel=M1\nHostName=h1\n[Scanner3]\nModel=M3\nName=N3\n");
    CSettingsIni ini;
    // The count is right without an explicit LoadRemoteScannerList before it.
    EXPECT_EQ(ini.GetRemoteScannerCount(), 3);
    EXPECT_EQ(ini.RemoteScannerNumbers(), (std::vector<int>{3, 1, 5}));
    EXPECT_EQ(ini.GetRemoteScannerSection(0), "Scanner0");
    EXPECT_EQ(ini.GetRemoteScannerSection(1), "Scanner3");
    EXPECT_EQ(ini.GetRemoteScannerSection(4), "Scanner0");
    EXPECT_EQ(ini.GetRemoteScannerDisplayName(1), "M3 - N3");
    EXPECT_EQ(ini.GetRemoteScannerDisplayName(2), "M1 - h1");  // no Name: the host name
}

TEST(SettingsFile, AddTakesTheSmallestFreeIndexAndSavesWithTrailingCommas) {
    FreshRoot root;
    const fs::path file = FileHolding("[RemoteScanners]\nUse=1,2,4\n");
    CSettingsIni ini;
    ASSERT_TRUE(ini.AddRemoteScanner("10.0.0.3", "58170", "host3", "Model 3", "SER3", "Front"));
    // The new index 3 fills the gap but goes to the end of the list. The file had no trailing
    // comma; saving adds one.
    EXPECT_EQ(StoredValue(file, "RemoteScanners", "Use"), "1,2,4,3,");
    const std::pair<const char*, const char*> keys[] = {{"IP", "10.0.0.3"}, {"Port", "58170"}, {"HostName", "host3"},
                                                       {"Model", "Model 3"}, {"Serial", "SER3"}, {"Name", "Front"}};
    for (const auto& [key, value] : keys)
        EXPECT_EQ(StoredValue(file, "Scanner3", key), value) << key;
    // The added scanner is at position 4 and its section is Scanner3, so this also checks that
    // position and index are not mixed up.
    EXPECT_EQ(ini.GetRemoteScannerSerial(4), "SER3");
    EXPECT_TRUE(ini.SetRemoteScannerPortNumber(4, 1234));
    EXPECT_EQ(StoredValue(file, "Scanner3", "Port"), "1234");
}

TEST(SettingsFile, RemovingTheLastEntrySavesAnEmptyUse) {
    FreshRoot root;
    const fs::path file = FileHolding("[RemoteScanners]\nUse=7\n[Scanner7]\nIP=1.2.3.4\n[Other]\nKeep=1\n");
    CSettingsIni ini;
    // With one entry, 1 is the only valid position. 0 and 2 are refused and must leave the list
    // alone, or the removal below would fail.
    EXPECT_FALSE(ini.RemoveRemoteScannerAt(0));
    EXPECT_FALSE(ini.RemoveRemoteScanner(2));
    ASSERT_TRUE(ini.RemoveRemoteScanner(1));
    // Use stays in the file as an empty value, whereas the whole Scanner7 section goes, so its IP
    // reads as missing.
    EXPECT_EQ(StoredValue(file, "RemoteScanners", "Use"), "");
    EXPECT_EQ(StoredValue(file, "Scanner7", "IP"), "<none>");
    EXPECT_EQ(StoredValue(file, "Other", "Keep"), "1");
}

// Scanners 1 and 3 share an address, 2 and 4 share a serial. Matching either is enough, so giving
// both removes all four. Where nothing matches, Use keeps its original text without a trailing
// comma, which shows that the list was not saved again.
TEST(SettingsFile, RemoveByAddressOrSerialRemovesEveryExactMatch) {
    const struct {
        const char* ip;
        const char* serial;
        const char* remaining;
    } cases[] = {
        {"10.0.0.1", "", "2,4,"},            // two entries with the address
        {"none", "SER", "1,3,"},             // two with the serial
        {"none", "ser", "1,2,3,4"},          // case-sensitive: nothing removed, Use untouched
        {"10.0.0.1", "SER", ""},             // either
        {"none", "", "1,2,3,4"},             // an empty serial matches nothing
    };
    for (const auto& c : cases) {
        FreshRoot root;
        const fs::path file = FileHolding(
            "[RemoteScanners]\nUse=1,2,3,4\n[Scanner1]\nIP=10.0.0.1\n[Scanner2]\nIP=10.0.0.2\nSerial=SER\n"
            "[Scanner3]\nIP=10.0.0.1\n[Scanner4]\nIP=10.0.0.4\nSerial=SER\n");
        CSettingsIni ini;
        // The std::string arguments select the overload for address and serial; the other one
        // takes a position.
        ini.RemoveRemoteScanner(std::string(c.ip), std::string(c.serial));
        EXPECT_EQ(StoredValue(file, "RemoteScanners", "Use"), c.remaining) << c.ip << " " << c.serial;
    }
}

// IsSurveyDue can write as well as read: a missing or badly formed date is replaced by today plus
// 60 days. From 10 March that is 21 days to the end of March, 30 for April and 9 more, hence
// 2026-05-09. The form check goes by shape only, so "20x6-03-01" is kept although it is no date,
// and is not due.
TEST(SettingsFile, SurveyDate) {
    FreshRoot root;
    const std::time_t now = LocalTimeOf(2026, 3, 10, 12);
    FixedTime clock(now);
    const struct {
        const char* stored;
        bool due;
        const char* after;  // the value afterwards
    } cases[] = {
        {"2024-1-5", false, "2026-05-09"},  // not in form: today plus 60 days
        {nullptr, false, "2026-05-09"},     // missing: the same
        {"2099-12-31", false, "2099-12-31"},
        {"2026-03-09", true, "2026-03-09"},
        {"2026-03-10", true, "2026-03-10"},
        {"2026-03-11", false, "2026-03-11"},
        {"2026-02-30", false, "2026-02-30"},  // no such day: never due, kept
        {"20x6-03-01", false, "20x6-03-01"},
    };
    for (const auto& c : cases) {
        const fs::path file = FileHolding(c.stored ? std::string("[General]\nSurveyDate=") + c.stored + "\n" : "");
        CSettingsIni ini;
        EXPECT_EQ(ini.IsSurveyDue(), c.due) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(StoredValue(file, "General", "SurveyDate"), c.after) << (c.stored ? c.stored : "missing");
    }
    // Today's date is due from the first second of the day.
    FileHolding("[General]\nSurveyDate=2026-03-10\n");
    clock.Set(LocalTimeOf(2026, 3, 10, 0, 0, 0));
    // The comparison is strict: at 00:00:00 the stored day is equal to now and not yet due, one
    // second later it is.
    EXPECT_FALSE(CSettingsIni().IsSurveyDue());
    clock.Set(LocalTimeOf(2026, 3, 10, 0, 0, 1));
    EXPECT_TRUE(CSettingsIni().IsSurveyDue());
    clock.Set(LocalTimeOf(2099, 12, 30, 23, 59, 59));
    FileHolding("[General]\nSurveyDate=2099-12-31\n");
    EXPECT_FALSE(CSettingsIni().IsSurveyDue());

    CSettingsIni ini;
    // -1 is a special value that stores the far date 2099-12-31. Taken as a day count, it would
    // give 2099-12-29 with the clock as set above.
    ASSERT_TRUE(ini.SetSurveyDate(-1));
    EXPECT_EQ(StoredValue(GetSettingsIniPath(), "General", "SurveyDate"), "2099-12-31");
    // One day after 31 December has to carry into both month and year.
    clock.Set(LocalTimeOf(2026, 12, 31, 23));
    ASSERT_TRUE(ini.SetSurveyDate(1));
    EXPECT_EQ(StoredValue(GetSettingsIniPath(), "General", "SurveyDate"), "2027-01-01");
}

TEST(SettingsFile, FlagsAndSharedScannerValues) {
    FreshRoot root;
    // An empty file, so the values checked first are the built-in defaults: detection is on while
    // sharing is off, and the two ports differ by one.
    const fs::path file = FileHolding("");
    CSettingsIni ini;
    // Defaults.
    EXPECT_FALSE(ini.GetDisableAutoInstall());
    EXPECT_FALSE(ini.GetFoundLocalScanner());
    EXPECT_TRUE(ini.GetSharedScannerDetectionEnabled());
    EXPECT_EQ(ini.GetSharedScannerDetectionPort(), 58169);
    EXPECT_FALSE(ini.GetSharedScannerEnabled());
    EXPECT_EQ(ini.GetSharedScannerName(), "");
    EXPECT_EQ(ini.GetSharedScannerPort(), 58170);

    EXPECT_TRUE(ini.SetDisableAutoInstall(true));
    EXPECT_TRUE(ini.SetFoundLocalScanner(true));
    ini.SetSharedScannerDetectionEnabled(false);
    ini.SetSharedScannerDetectionPort(40000);
    ini.SetSharedScannerEnabled(true);
    EXPECT_TRUE(ini.SetSharedScannerName("Front desk"));
    EXPECT_TRUE(ini.SetSharedScannerPort(40001));
    const std::pair<const char*, const char*> written[] = {
        {"DetectionEnabled", "0"}, {"DetectionPort", "40000"}, {"Enabled", "1"}, {"Name", "Front desk"}, {"Port", "40001"}};
    // Checks the file as well as the getters, since flags must be stored as "0" and "1" for other
    // readers.
    for (const auto& [key, value] : written)
        EXPECT_EQ(StoredValue(file, "SharedScanner", key), value) << key;
    EXPECT_EQ(StoredValue(file, "General", "DisableAutoInstall"), "1");
    EXPECT_EQ(StoredValue(file, "General", "FoundLocalScanner"), "1");
    EXPECT_TRUE(ini.GetDisableAutoInstall());
    EXPECT_FALSE(ini.GetSharedScannerDetectionEnabled());
    EXPECT_EQ(ini.GetSharedScannerPort(), 40001);
}

// A default applies only when the key is missing. Port=abc is present and therefore gives 0, not
// 58170, and "70000x" gives 70000 with no limit to the range of valid ports. A reservation key of
// fewer than six bytes can still count as set.
TEST(SettingsFile, ValuesAsThePartsRead) {
    const struct {
        const char* content;
        int port;
        const char* name;
        bool keySet;
    } cases[] = {
        {"[SharedScanner]\nPort=abc\n", 0, "", false},
        {"[SharedScanner]\nPort=70000x\n", 70000, "", false},  // atoi, as the server's readers see it
        {"[Ethernet]\nReservationKey=00,00,00,0a,0b,0c\n", 58170, "", false},
        {"[Ethernet]\nReservationKey=01,00,00\n", 58170, "", true},
        {"[SharedScanner]\nName=x\n", 58170, "x", false},
    };
    for (const auto& c : cases) {
        FreshRoot root;
        FileHolding(c.content);
        CSettingsIni ini;
        EXPECT_EQ(ini.GetSharedScannerPort(), c.port) << c.content;
        EXPECT_EQ(ini.GetSharedScannerName(), c.name) << c.content;
        ReservationKey key{};
        EXPECT_EQ(ini.GetReservationKey(key), c.keySet) << c.content;
    }
    FreshRoot root;
    // Values of 300 characters are too long for these getters, which then return an empty string
    // and not a shortened one.
    FileHolding("[SharedScanner]\nName=" + std::string(300, 'n') + "\n[RemoteScanners]\nUse=1\n[Scanner1]\nModel=" +
                 std::string(300, 'm') + "\n");
    CSettingsIni ini;
    EXPECT_EQ(ini.GetSharedScannerName(), "");
    EXPECT_EQ(ini.GetRemoteScannerModel(1), "");
    // Filled beforehand, so the comparison shows that a failed read clears the caller's array
    // instead of leaving old bytes in it.
    ReservationKey key{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(ini.GetReservationKey(key));
    EXPECT_EQ(key, (ReservationKey{}));
    // Bytes are written as two lower-case hex digits, with a leading zero where needed: 0xAB
    // becomes "ab" and 0x0c becomes "0c".
    ASSERT_TRUE(ini.SetReservationKey(ReservationKey{0xAB, 0, 0x0c, 1, 2, 0xff}));
    EXPECT_EQ(StoredValue(GetSettingsIniPath(), "Ethernet", "ReservationKey"), "ab,00,0c,01,02,ff");
}

TEST(SettingsFile, BadFilesGiveDefaultsAndAreNeverHalfWritten) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    const fs::path file = GetSettingsIniPath();
    // The folder is made by hand because mkfifo does not create missing parents.
    fs::create_directories(file.parent_path());
    // A FIFO: never opened for reading (that would block), writes refused.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    {
        CSettingsIni ini;
        EXPECT_EQ(ini.LoadRemoteScannerList(), 0);
        EXPECT_EQ(ini.GetSharedScannerPort(), 58170);
        EXPECT_FALSE(ini.AddRemoteScanner("1.2.3.4", "1", "h", "m", "s", "n"));
    }
    fs::remove(file);
    // A directory in place of the file: reads must give defaults and writes must report failure.
    // IsSurveyDue, which would store a new date here, still answers false.
    fs::create_directory(file);
    {
        CSettingsIni ini;
        EXPECT_EQ(ini.GetRemoteScannerCount(), 0);
        EXPECT_FALSE(ini.SetSharedScannerName("x"));
        EXPECT_FALSE(ini.IsSurveyDue());
    }
    fs::remove(file);
    // 10 MiB of one line, then a list whose one index does not fit an int.
    WriteFile(file, "[RemoteScanners]\nUse=" + std::string(10 << 20, '7') + "\n");
    EXPECT_EQ(CSettingsIni().LoadRemoteScannerList(), 0);
    WriteFile(file, "[RemoteScanners]\nUse=999999999999\n[General]\nKeep=1\n");
    {
        CSettingsIni ini;
        EXPECT_EQ(ini.LoadRemoteScannerList(), 0);
        // The unusable number does not occupy an index, so the first scanner gets 1 and saving
        // drops the old text. Other sections must survive that save.
        ASSERT_TRUE(ini.AddRemoteScanner("1.2.3.4", "1", "h", "m", "s", "n"));
    }
    EXPECT_EQ(StoredValue(file, "RemoteScanners", "Use"), "1,");
    EXPECT_EQ(StoredValue(file, "General", "Keep"), "1");
}

// Two programs adding scanners at once keep every one of them.
TEST(SettingsFile, TwoProcessesAddingAtOnceKeepBoth) {
    FreshRoot root;
    const fs::path file = FileHolding("[General]\nKeep=1\n");
    constexpr int kEach = 50;
    // The pipe serves as a starting gate: the children block in read until the last write end is
    // closed, which gives them the best chance of colliding.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int who = 0; who < 2; ++who) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            // The child has to close its own copy of the write end first; otherwise its read would
            // never see the end of the pipe and it would wait forever.
            char c;
            (void)!::read(go[0], &c, 1);
            // Failures are counted and passed on as the exit status. At most 50 can occur, which
            // fits the eight bits a status has. Leaving through _exit skips the destructors and
            // test reporting that belong to the parent.
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                CSettingsIni ini;
                const std::string ip = "10." + std::to_string(who) + ".0." + std::to_string(i);
                if (!ini.AddRemoteScanner(ip, "58170", "h", "m", "SER" + ip, "n"))
                    ++failed;
            }
            ::_exit(failed);
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // both start together
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit status, so WIFEXITED is tested first and a crash
        // counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CSettingsIni ini;
    ASSERT_EQ(ini.LoadRemoteScannerList(), 2 * kEach);
    // The two iterators come from separate calls, which works only as long as RemoteScannerNumbers
    // returns a reference to one list. A set smaller than 100 would mean that both processes took
    // the same index.
    std::set<int> indexes(ini.RemoteScannerNumbers().begin(), ini.RemoteScannerNumbers().end());
    EXPECT_EQ(indexes.size(), static_cast<size_t>(2 * kEach));
    // Distinct indexes alone do not show that the sections are intact; 100 different addresses
    // prove that no scanner's data was overwritten by another's.
    std::set<std::string> addresses;
    for (int position = 1; position <= 2 * kEach; ++position)
        addresses.insert(ini.GetRemoteScannerIp(position));
    EXPECT_EQ(addresses.size(), static_cast<size_t>(2 * kEach));
    EXPECT_EQ(StoredValue(file, "General", "Keep"), "1");
}
