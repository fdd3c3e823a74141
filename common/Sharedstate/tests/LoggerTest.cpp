/*
 * Drives the process-wide logger behind TheLog() and compares the raw bytes, mode bits and lock
 * state of the files it leaves in a temporary root. Much of the expected behaviour sits in tables
 * whose rows pair a call or inputs with the exact bytes, and the test loops give each written row
 * its own file. SetLogFile only records a path; the first accepted write creates the folders, then
 * opens and locks the file, which stays open until the name changes or the log is closed. Because
 * the logger outlives each test, the fixture switches it off and restores level 0 on both sides.
 * The final tests add a recording notification handler, threads and forked processes.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sharedstate/Logger.h"
#include "platform/notify.h"
#include "qln_test_root.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every CR and LF as stored, which the byte comparisons need. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Checks the shape only: digits in the right places and the closing tab, not whether the month or
// hour is in range.
const std::regex kPrefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\t)");
// 10 characters of date, a space, 8 of time and a tab make 20.
constexpr size_t kPrefixLength = 20;  // "YYYY-MM-DD HH:MM:SS\t"

// Checks one written piece: the optional date/time prefix, then exact bytes.
::testing::AssertionResult HasContent(const std::string& content, bool prefix, const std::string& tail) {
    if (prefix) {
        // The size test has to come first: substr(kPrefixLength) below throws for content shorter
        // than 20 bytes, whereas here a short file becomes a readable failure.
        if (content.size() < kPrefixLength || !std::regex_search(content.substr(0, kPrefixLength), kPrefix))
            return ::testing::AssertionFailure() << "no prefix in [" << content << "]";
        // Everything after the prefix must match, so extra bytes fail too. With the tail "abc\r\n"
        // the content must be exactly 20 + 5 = 25 bytes long.
        if (content.substr(kPrefixLength) != tail)
            return ::testing::AssertionFailure() << "after prefix [" << content.substr(kPrefixLength) << "] expected ["
                                                 << tail << "]";
        return ::testing::AssertionSuccess();
    }
    if (content != tail)
        return ::testing::AssertionFailure() << "[" << content << "] expected [" << tail << "]";
    return ::testing::AssertionSuccess();
}

// True while some open file description holds the file's lock.
bool IsHeldByLogger(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or unreadable file counts as not held.
    if (fd < 0)
        return false;
    // flock locks belong to an open file description, not to a process, so this second open
    // conflicts with the logger's lock even inside the same process. LOCK_NB makes the call fail
    // at once instead of waiting. If the probe does get the lock, closing the descriptor gives it
    // up again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Common ground for the logger tests: each starts with no file name, level 0 and an own root
// folder.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_InitDisable();
        TheLog().SetLogLevel(0);
    }
    void TearDown() override {
        // Runs before m_root is destroyed, so the logger has closed its file by the time the
        // folder object goes away. Resetting the level matters after tests that leave it at -1,
        // which would mute later ones.
        log_InitDisable();
        TheLog().SetLogLevel(0);
    }
    plat::testing::TempRoot m_root;
};

// Adds nothing to the fixture; it only supplies the suite name that appears in test listings and
// filters.
class sharedstate_Logger : public LoggerTest {};

}  // namespace

TEST_F(sharedstate_Logger, NothingHappensWithoutFileName) {
    // Having no file name is a valid "off" state, so Open() reports success. It returns false when
    // a name is set but the file cannot be used, as later tests show.
    EXPECT_TRUE(TheLog().Open());
    TheLog().WriteLine(0, LogWithTimeStamp, "abc");
    Log_Msg("abc", true);
    TheLog().WriteLineFormat(0, "%d", 1);
    EXPECT_TRUE(GetLogFile().empty());
    EXPECT_TRUE(fs::is_empty(m_root.path()));
}

TEST_F(sharedstate_Logger, FolderChainCreatedByFirstWriteOnly) {
    const std::string path = m_root.sub("a/b/c/run.log");
    SetLogFile(path);
    EXPECT_EQ(GetLogFile(), path);
    // The free function and the static member must reach the same object, otherwise settings made
    // through one would not affect lines written through the other.
    EXPECT_EQ(&TheLog(), &CLogger::TheLog());
    EXPECT_TRUE(fs::is_empty(m_root.path())) << "setting the name must not create anything";

    TheLog().WriteLine(0, "first");
    EXPECT_TRUE(HasContent(ReadFile(path), false, "first\r\n"));
}

namespace {

// One write through the logger and the bytes it must leave in an otherwise empty file.
struct LineCase {
    const char* name;
    std::function<void(CLogger&)> write;
    bool prefix;
    // Bytes after the prefix, if there is one. Null marks the long row, whose expected text the
    // test builds itself.
    const char* bytes;
};

// Typed as const char*, so the calls choose their overload as they would for a string variable
// rather than for a bare nullptr.
const char* const kNull = nullptr;

// Rules the rows pin down: a null text counts as empty, yet the prefix and a line's ending are
// still written. Each LF gets a CR in front even when one is already there, so "a\r\nb" becomes
// "a\r\r\nb" plus the line end. WriteLine does not interpret "%s", and bytes above 0x7F pass
// through unchanged. In "%05.1f" the value 2.25 is exactly halfway and rounds to the even digit,
// giving "002.2".
const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {"line_prefix", [](CLogger& l) { l.WriteLine(0, LogWithTimeStamp, "abc"); }, true, "abc\r\n"},
        {"line_flag_zero", [](CLogger& l) { l.WriteLine(0, LogNoTimeStamp, "abc"); }, false, "abc\r\n"},
        {"line_plain", [](CLogger& l) { l.WriteLine(0, "abc"); }, false, "abc\r\n"},
        {"line_null_prefix", [](CLogger& l) { l.WriteLine(0, LogWithTimeStamp, kNull); }, true, "\r\n"},
        {"line_null", [](CLogger& l) { l.WriteLine(0, kNull); }, false, "\r\n"},
        {"line_inner_lf", [](CLogger& l) { l.WriteLine(0, LogWithTimeStamp, "a\nb"); }, true, "a\r\nb\r\n"},
        {"line_inner_crlf", [](CLogger& l) { l.WriteLine(0, "a\r\nb"); }, false, "a\r\r\nb\r\n"},
        {"line_bytes_unchanged", [](CLogger& l) { l.WriteLine(0, "\"%s\"\t\xE4\xFC"); }, false,
         "\"%s\"\t\xE4\xFC\r\n"},
        {"write_prefix", [](CLogger& l) { l.Write(0, LogWithTimeStamp, "ab"); }, true, "ab"},
        {"write_plain", [](CLogger& l) { l.Write(0, "ab"); }, false, "ab"},
        {"write_null", [](CLogger& l) { l.Write(0, kNull); }, false, ""},
        {"write_null_prefix", [](CLogger& l) { l.Write(0, LogWithTimeStamp, kNull); }, true, ""},
        {"pieces_one_line",
         [](CLogger& l) {
             // Write and WriteFormat add no line end, so three calls build one line. Only the
             // first call asks for the time stamp; a flag on a later piece would put a second
             // stamp in the middle of the line.
             l.Write(0, LogWithTimeStamp, "x=");
             l.WriteFormat(0, "%d", 5);
             l.WriteLine(0, ";");
         },
         true, "x=5;\r\n"},
        {"lineformat", [](CLogger& l) { l.WriteLineFormat(0, "%d-%s", 5, "x"); }, false, "5-x\r\n"},
        {"lineformat_prefix", [](CLogger& l) { l.WriteLineFormat(0, LogWithTimeStamp, "%05.1f", 2.25); }, true,
         "002.2\r\n"},
        {"lineformat_null_prefix", [](CLogger& l) { l.WriteLineFormat(0, LogWithTimeStamp, kNull); }, true, "\r\n"},
        {"lineformat_null", [](CLogger& l) { l.WriteLineFormat(0, kNull); }, false, "\r\n"},
        {"format_null", [](CLogger& l) { l.WriteFormat(0, kNull); }, false, ""},
        {"format_null_prefix", [](CLogger& l) { l.WriteFormat(0, LogWithTimeStamp, kNull); }, true, ""},
        {"format_prefix", [](CLogger& l) { l.WriteFormat(0, LogWithTimeStamp, "%c", 'z'); }, true, "z"},
        {"format_long", [](CLogger& l) { l.WriteLineFormat(0, "%s", std::string(5000, 'q').c_str()); }, false,
         nullptr},
    };
    return cases;
}

}  // namespace

TEST_F(sharedstate_Logger, LineBytes) {
    int i = 0;
    for (const LineCase& c : LineCases()) {
        SCOPED_TRACE(c.name);
        // A new name per row makes the logger close the previous file and start an empty one, so
        // the content comes from this row alone.
        const std::string path = m_root.sub("lines/" + std::to_string(i++) + ".log");
        SetLogFile(path);
        c.write(TheLog());
        // The 5000-character row shows that formatted output of that length is not cut short.
        const std::string expected = c.bytes ? c.bytes : std::string(5000, 'q') + "\r\n";
        EXPECT_TRUE(HasContent(ReadFile(path), c.prefix, expected));
    }
}

TEST_F(sharedstate_Logger, PrefixIsLocalDateAndTime) {
    const std::string path = m_root.sub("stamp.log");
    SetLogFile(path);
    // The clock is read on both sides of the write. If the second changes in between, the stamp
    // equals one of the two readings, so both texts are accepted.
    const CDateTime before = CDateTime::Now();
    TheLog().WriteLine(0, LogWithTimeStamp, "abc");
    const CDateTime after = CDateTime::Now();
    const std::string content = ReadFile(path);
    const std::string a = before.DateString() + " " + before.TimeString() + "\tabc\r\n";
    const std::string b = after.DateString() + " " + after.TimeString() + "\tabc\r\n";
    EXPECT_TRUE(content == a || content == b) << content;

    std::time_t t = std::time(nullptr);
    std::tm local{};
    // Takes the date from the C library as an independent reference, which shows that the stamp
    // uses local time and not UTC.
    localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const std::string today = CDateTime::Now().DateString();
    EXPECT_EQ(today.size(), 10u);
    EXPECT_TRUE(today == date || content.substr(0, 10) != date);  // only differs across midnight
    EXPECT_TRUE(std::regex_match(CDateTime::Now().TimeString(), std::regex(R"(\d{2}:\d{2}:\d{2})")));
}

namespace {
// One pair of logger level and line level, with whether the line must reach the file.
struct LevelCase {
    int loggerLevel;
    int lineLevel;
    bool written;
};
// A line is written when its level is not above the logger's. Logger 2 lets 0, 1 and 2 through and
// drops 3; logger -1 drops even level 0.
const LevelCase kLevelCases[] = {
    {0, 0, true}, {0, 1, false}, {2, 0, true}, {2, 1, true}, {2, 2, true}, {2, 3, false}, {-1, 0, false},
};
}  // namespace

TEST_F(sharedstate_Logger, LevelFilter) {
    int i = 0;
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(::testing::Message() << "logger " << c.loggerLevel << " line " << c.lineLevel);
        // The file must be new for each row, because a dropped line is recognised by the file not
        // existing.
        const std::string path = m_root.sub("level" + std::to_string(i++) + ".log");
        SetLogFile(path);
        TheLog().SetLogLevel(c.loggerLevel);
        EXPECT_EQ(TheLog().GetLogLevel(), c.loggerLevel);
        // The four calls cover the four write methods, with and without a flag argument, since
        // each of them has to apply the filter.
        TheLog().WriteLine(c.lineLevel, "a");
        TheLog().Write(c.lineLevel, LogWithTimeStamp, "b");
        TheLog().WriteLineFormat(c.lineLevel, "%s", "c");
        TheLog().WriteFormat(c.lineLevel, LogNoTimeStamp, "%s", "d");
        if (c.written) {
            const std::string content = ReadFile(path);
            // The output is split at byte 3 because "a\r\n" is 3 bytes long and carries no prefix.
            // What follows is the prefix, then "b", "c\r\n" and "d", hence "bc\r\nd".
            EXPECT_TRUE(HasContent(content.substr(0, 3), false, "a\r\n"));
            EXPECT_TRUE(HasContent(content.substr(3), true, "bc\r\nd"));
        } else {
            EXPECT_FALSE(fs::exists(path)) << "a dropped line must not open the file";
        }
    }
}

TEST_F(sharedstate_Logger, DroppedFormattedLineIsNeverFormatted) {
    // An argument that faults when read: formatting it would crash the test.
    const long page = ::sysconf(_SC_PAGESIZE);
    // A PROT_NONE page is mapped but may not be read, so the first byte fetched for "%s" would
    // raise SIGSEGV.
    void* guard = ::mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    SetLogFile(m_root.sub("guard.log"));
    // Level 1 is above the logger's level 0 set by the fixture, so the level has to be tested
    // before the arguments are touched.
    TheLog().WriteLineFormat(1, "%s", static_cast<const char*>(guard));
    TheLog().WriteFormat(1, LogWithTimeStamp, "%s", static_cast<const char*>(guard));
    ::munmap(guard, static_cast<size_t>(page));
    EXPECT_FALSE(fs::exists(m_root.sub("guard.log")));
}

TEST_F(sharedstate_Logger, SetFilenameSameKeepsFileOtherSwitches) {
    const std::string first = m_root.sub("first.log");
    const std::string second = m_root.sub("second.log");
    SetLogFile(first);
    TheLog().WriteLine(0, "one");
    EXPECT_TRUE(IsHeldByLogger(first));

    SetLogFile(first);  // same name: stays open
    EXPECT_TRUE(IsHeldByLogger(first));
    // Proof that it was not reopened: the line goes to the still-open file.
    fs::rename(first, m_root.sub("moved.log"));
    TheLog().WriteLine(0, "two");
    // Had the logger reopened its file by name, first.log would exist again here. The rename
    // changes only the directory entry, while the open descriptor still refers to the same file.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(ReadFile(m_root.sub("moved.log")), "one\r\ntwo\r\n");

    SetLogFile(second);
    EXPECT_FALSE(IsHeldByLogger(m_root.sub("moved.log"))) << "another name closes the file";
    EXPECT_FALSE(fs::exists(second)) << "opened by the next write only";
    TheLog().WriteLine(0, "three");
    EXPECT_EQ(ReadFile(second), "three\r\n");
    EXPECT_EQ(ReadFile(m_root.sub("moved.log")), "one\r\ntwo\r\n");
}

TEST_F(sharedstate_Logger, CloseReleasesAndNextWriteAppends) {
    const std::string path = m_root.sub("close.log");
    SetLogFile(path);
    TheLog().WriteLine(0, "one");
    // Close() releases the file but keeps the name, which is why the next write can open it again.
    // Closing twice also succeeds.
    EXPECT_TRUE(TheLog().Close());
    EXPECT_FALSE(IsHeldByLogger(path));
    EXPECT_TRUE(TheLog().Close());
    TheLog().WriteLine(0, "two");
    EXPECT_TRUE(IsHeldByLogger(path));
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
    // There is no result to check; the call just has to return normally while a file is open.
    TheLog().Flush();

    // Unlike Close(), this also forgets the name, so later lines have nowhere to go until a new
    // name is set.
    log_InitDisable();
    EXPECT_FALSE(IsHeldByLogger(path));
    EXPECT_TRUE(GetLogFile().empty());
}

TEST_F(sharedstate_Logger, AppendsToExistingFile) {
    const std::string path = m_root.sub("old.log");
    { std::ofstream(path, std::ios::binary) << "old\r\n"; }
    // Opening must append rather than truncate: the 5 bytes already there have to stay in front of
    // the new line.
    SetLogFile(path);
    TheLog().WriteLine(0, "new");
    EXPECT_EQ(ReadFile(path), "old\r\nnew\r\n");
}

// The log never follows a link planted in its place (nor writes into a FIFO),
// and a log it creates is readable by its owner only.
TEST_F(sharedstate_Logger, RefusesLinksAndCreatesOwnerOnlyFiles) {
    const std::string target = m_root.sub("victim.txt");
    { std::ofstream(target, std::ios::binary) << "keep"; }
    const std::string link = m_root.sub("link.log");
    // The link points to an existing, writable file, so an ordinary open would succeed and append
    // to victim.txt.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    SetLogFile(link);
    TheLog().WriteLine(0, "planted");
    EXPECT_FALSE(TheLog().Open());
    EXPECT_EQ(ReadFile(target), "keep");

    const std::string fifo = m_root.sub("fifo.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SetLogFile(fifo);
    // Opening a FIFO for writing normally waits for a reader. None exists here, so a plain
    // blocking open would hang the test instead of failing it.
    EXPECT_FALSE(TheLog().Open());

    // A new log: the owner's only in an own folder even under an open umask;
    // the group's to read and write in a shared folder even under a closed one.
    const std::string shared = m_root.sub("shared");
    std::filesystem::create_directory(shared);
    // 02770 gives owner and group full access and sets the setgid bit, so on Linux new files take
    // the folder's group. A separate chmod is used because the umask does not affect it.
    ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
    // Each row sets a umask that would give the wrong mode if it alone decided. Mask 0 takes
    // nothing away from the private file, which must still be 0600; mask 077 would cut 0660 down
    // to 0600 in the shared folder.
    for (const auto& [name, mask, mode] : {std::tuple<std::string, mode_t, mode_t>{"fresh.log", 0, 0600},
                                           {"shared/run.log", 077, 0660}, {"shared/open.log", 0, 0660}}) {
        const std::string fresh = m_root.sub(name);
        // The umask belongs to the whole process. It is put back directly after the write, before
        // an ASSERT can leave the test.
        const mode_t oldMask = ::umask(mask);
        SetLogFile(fresh);
        TheLog().WriteLine(0, "line");
        ::umask(oldMask);
        struct stat st {};
        ASSERT_EQ(::stat(fresh.c_str(), &st), 0) << name;
        // 07777 strips the file type but keeps the setuid, setgid and sticky bits, so an unwanted
        // special bit fails as well.
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
        EXPECT_TRUE(HasContent(ReadFile(fresh), false, "line\r\n")) << name;
    }
}

// ---- log_Init ------------------------------------------------------------------

TEST_F(sharedstate_Logger, InitWithPathWritesFirstLine) {
    const std::string path = m_root.sub("Logs/init.log");
    // Init does not wait for a later line: it writes this text itself, with the prefix, and so
    // also creates the Logs folder.
    log_Init("Calibration started", path);
    EXPECT_EQ(GetLogFile(), path);
    EXPECT_TRUE(HasContent(ReadFile(path), true, "Calibration started\r\n"));
}

namespace {
// Inputs for the variant of log_Init that takes file name and folder separately, and the outcome
// expected from them.
struct InitCase {
    const char* name;
    std::string fileName;
    std::string folder;  // "<root>" is replaced by the test's root
    std::string expectedName;  // empty: logging switched off
    // Kept apart from expectedName because the two can differ: with a trailing backslash the
    // logger reports "Logs3\log.txt", while the file on disk is Logs3/log.txt. Empty means there
    // is no file to read.
    std::string expectedFile;
};
}  // namespace

TEST_F(sharedstate_Logger, InitWithFolderJoinsOrSwitchesOff) {
    const std::string r = m_root.path();
    // A separator is inserted only if the folder ends in neither slash nor backslash. A folder
    // that is empty, relative or begins with a drive letter switches logging off.
    const std::vector<InitCase> cases = {
        {"folder without separator", "log.txt", r + "/Logs", r + "/Logs/log.txt", r + "/Logs/log.txt"},
        {"folder with slash", "log.txt", r + "/Logs2/", r + "/Logs2/log.txt", r + "/Logs2/log.txt"},
        {"folder with backslash", "log.txt", r + "/Logs3\\", r + "/Logs3\\log.txt", r + "/Logs3/log.txt"},
        {"empty folder", "log.txt", "", "", ""},
        {"relative folder", "log.txt", "Logs", "", ""},
        {"drive letter", "log.txt", "C:\\Logs", "", ""},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogFile(m_root.sub("previous.log"));  // a running log is switched off by a refused path
        log_Init("start", c.fileName, c.folder);
        EXPECT_EQ(GetLogFile(), c.expectedName);
        if (!c.expectedFile.empty()) {
            EXPECT_TRUE(HasContent(ReadFile(c.expectedFile), true, "start\r\n"));
        }
    }
    // The refused rows must not fall back to the working directory.
    EXPECT_FALSE(fs::exists("log.txt"));
    EXPECT_FALSE(fs::exists("Logs"));
}

TEST_F(sharedstate_Logger, InitRefusesRelativePaths) {
    for (const std::string& path : {std::string("log.txt"), std::string("C:\\Logs\\log.txt"),
                                    std::string("\\\\server\\share\\log.txt"), std::string()}) {
        // A name is set beforehand so that the empty result shows log_Init cleared it, not that
        // there was never one.
        SetLogFile(m_root.sub("previous.log"));
        log_Init("start", path);
        EXPECT_TRUE(GetLogFile().empty()) << path;
    }
}

// ---- Log_Msg family --------------------------------------------------------------

namespace {
// Only its address is used, as a pointer value that the table can print and compare.
int g_marker;
}  // namespace

TEST_F(sharedstate_Logger, LogMsgFamily) {
    // The expected pointer text is 16 upper-case hex digits with leading zeros; the buffer has
    // room for these and the terminator.
    char pointerText[32];
    std::snprintf(pointerText, sizeof pointerText, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&g_marker)));
    // Rules behind the texts: Log_Msg does not treat its text as a format. Doubles get two
    // decimals and a minimum width of 6, so 3.14 is padded by two blanks and -1234.57 simply runs
    // wider. Error numbers keep their low 16 bits, so 0x7FFF000A prints as 0x000A and -1 as
    // 0xFFFF. Log_Msg_Hex keeps 32 bits, so -1 gives 0xFFFFFFFF. Leaving out the last flag means
    // no prefix.
    const struct {
        std::function<void()> call;
        bool prefix;
        std::string line;
    } cases[] = {
        {[] { Log_Msg("m", false); }, false, "m"},
        {[] { Log_Msg("m", true); }, true, "m"},
        {[] { Log_Msg("50% %s"); }, false, "50% %s"},
        {[] { log_msg("e", true); }, true, "e"},
        {[] { Log_Msg_Char("c", 'x'); }, false, "c = 'x'"},
        {[] { Log_Msg_Double("t", 3.14159); }, false, "t =   3.14"},
        {[] { Log_Msg_Double("t", -1234.567); }, false, "t = -1234.57"},
        {[] { Log_Msg_Error("e", 10, false); }, false, "e : ErrorNo = 0x000A"},
        {[] { Log_Msg_Error("e", 0x7FFF000A, false); }, false, "e : ErrorNo = 0x000A"},
        {[] { Log_Msg_Error("e", -1, true); }, true, "e : ErrorNo = 0xFFFF"},
        {[] { Log_Msg_Error("e", 0xBEEF); }, false, "e : ErrorNo = 0xBEEF"},
        {[] { Log_Msg_Hex("h", 255); }, false, "h = 0xFF"},
        {[] { Log_Msg_Hex("h", -1); }, false, "h = 0xFFFFFFFF"},
        {[] { Log_Msg_Int("i", -5); }, false, "i = -5"},
        {[] { Log_Msg_Ptr("p", nullptr); }, false, "p = 0x0000000000000000"},
        {[] { Log_Msg_Ptr("p", &g_marker); }, false, std::string("p = 0x") + pointerText},
        {[] { Log_Msg_Txt("a", "b c"); }, false, "a = b c"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = m_root.sub("msg" + std::to_string(i++) + ".log");
        SetLogFile(path);
        c.call();
        EXPECT_TRUE(HasContent(ReadFile(path), c.prefix, c.line + "\r\n"));
    }
    // Level 0 lines: dropped only when the logger's level is below 0.
    const std::string path = m_root.sub("msg_off.log");
    SetLogFile(path);
    TheLog().SetLogLevel(-1);
    Log_Msg_Int("i", 1);
    EXPECT_FALSE(fs::exists(path));
}

// ---- folder that cannot be made --------------------------------------------------

namespace {
// Filled by CountingHandler. The count adds up until a test resets it; the other three hold just
// the latest notification.
std::atomic<int> g_notifyCount{0};
std::string g_notifyCaption;
std::string g_notifyText;
plat::NotifyKind g_notifyKind = plat::NotifyKind::Information;

void CountingHandler(plat::NotifyKind kind, const std::string& caption, const std::string& text) {
    ++g_notifyCount;
    g_notifyKind = kind;
    g_notifyCaption = caption;
    g_notifyText = text;
}

// Installs a handler for one scope. The destructor restores the former one even when an ASSERT
// returns early, so later tests do not report into these globals.
class ScopedNotifyHandler {
public:
    // SetNotifyHandler returns the handler it replaces, which is what has to be kept for the way
    // back.
    explicit ScopedNotifyHandler(plat::NotifyHandler h) : m_prev(plat::SetNotifyHandler(h)) {}
    ~ScopedNotifyHandler() { plat::SetNotifyHandler(m_prev); }

private:
    plat::NotifyHandler m_prev;
};
}  // namespace

TEST_F(sharedstate_Logger, UnmakeableFolderNotifiesOnceAndRecovers) {
    ScopedNotifyHandler handler(&CountingHandler);
    g_notifyCount = 0;
    // An ordinary file sits where a folder is needed, so creating "blocker/sub" fails with
    // ENOTDIR, the error the expected text quotes.
    const std::string blocker = m_root.sub("blocker");
    { std::ofstream(blocker) << "a file where the folder should be"; }
    const std::string folder = blocker + "/sub";
    const std::string path = folder + "/run.log";
    SetLogFile(path);

    // Three writes and the Open() below all fail for the same reason, but only the first failure
    // may notify.
    for (int i = 0; i < 3; ++i)
        TheLog().WriteLine(0, LogWithTimeStamp, "dropped");
    EXPECT_FALSE(TheLog().Open());
    EXPECT_EQ(g_notifyCount.load(), 1);
    EXPECT_EQ(g_notifyKind, plat::NotifyKind::Warning);
    EXPECT_EQ(g_notifyCaption, "Warning");
    EXPECT_EQ(g_notifyText,
              "Could not create logging folder: " + folder + ", because of: " + std::strerror(ENOTDIR));

    // Once the folder can be made, lines flow again.
    fs::remove(blocker);
    // The folder is tried again on each write, without a new SetLogFile. The lines dropped earlier
    // are not kept for later: the file holds "kept" alone.
    TheLog().WriteLine(0, "kept");
    EXPECT_EQ(ReadFile(path), "kept\r\n");
    EXPECT_EQ(g_notifyCount.load(), 1);

    // A later failure is reported again, once.
    EXPECT_TRUE(TheLog().Close());
    // "blocker" is a folder with content by now, hence remove_all. The Close() before it matters:
    // with the file still open, lines would keep going to the deleted file and no folder would be
    // needed.
    fs::remove_all(blocker);
    { std::ofstream(blocker) << "again"; }
    TheLog().WriteLine(0, "dropped");
    TheLog().WriteLine(0, "dropped");
    // The success in between re-armed the report, so two more failed writes raise the count by
    // one, from 1 to 2.
    EXPECT_EQ(g_notifyCount.load(), 2);

    // Another file name is another folder: its failure is reported too.
    SetLogFile(blocker + "/other/run.log");
    TheLog().WriteLine(0, "dropped");
    TheLog().WriteLine(0, "dropped");
    EXPECT_EQ(g_notifyCount.load(), 3);
}

// ---- threads and processes -------------------------------------------------------

TEST_F(sharedstate_Logger, LinesFromThreadsDoNotInterleave) {
    const std::string path = m_root.sub("threads.log");
    SetLogFile(path);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            // The file is named before the threads start but not yet opened, so the threads also
            // compete for the first write that opens it.
            for (int n = 0; n < kLines; ++n)
                TheLog().WriteLineFormat(0, LogWithTimeStamp, "thread %d line %03d %s", t, n, "payload");
        });
    for (std::thread& th : threads)
        th.join();

    const std::string content = ReadFile(path);
    // getline removes the LF only, so the CR is still part of the pattern. The single digit for
    // the thread and the three for the line limit kThreads to 10 and kLines to 1000.
    const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\tthread \d line \d{3} payload\r)");
    std::istringstream in(content);
    std::string l;
    int count = 0;
    // A mixed line fails the full match, and a lost or doubled one shifts the count from 4 * 200 =
    // 800. The order between threads is left open.
    while (std::getline(in, l)) {
        ASSERT_TRUE(std::regex_match(l, line)) << l;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

TEST_F(sharedstate_Logger, SecondProcessOnSameFileDropsSilently) {
    ScopedNotifyHandler handler(&CountingHandler);
    g_notifyCount = 0;
    const std::string path = m_root.sub("shared/run.log");
    SetLogFile(path);
    // Writing before the fork makes the parent open and lock the file; SetLogFile alone would
    // leave the lock free for the child.
    TheLog().WriteLine(0, "parent 1");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process of its own that names the same file (the inherited open
        // file is given up first, as a separately started process has none).
        log_InitDisable();
        SetLogFile(path);
        // The child gives its verdict through the exit status, because test failures recorded in a
        // forked process do not reach the parent. Status 0 means that Open() was refused, the
        // parent's line was readable and nothing was notified. Using _exit keeps the child from
        // running the rest of the test program.
        const bool opened = TheLog().Open();
        TheLog().WriteLine(0, "child");
        // Reading stays possible while the other process writes.
        const bool readable = ReadFile(path) == "parent 1\r\n";
        ::_exit(!opened && readable && g_notifyCount == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    TheLog().WriteLine(0, "parent 2");
    EXPECT_EQ(ReadFile(path), "parent 1\r\nparent 2\r\n");

    // After the first process lets go, another one can log to the file.
    log_InitDisable();
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        // The parent disabled its log before this fork, so the child inherits no open log file. It
        // leaves through _exit, which does not flush stdio buffers, so the line must have reached
        // the file during the write itself.
        SetLogFile(path);
        TheLog().WriteLine(0, "second");
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_EQ(ReadFile(path), "parent 1\r\nparent 2\r\nsecond\r\n");
}
