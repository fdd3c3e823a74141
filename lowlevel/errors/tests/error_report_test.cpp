/*
 * Tests the error report file and the logging of scanner errors into it. LibErrorsReport writes
 * entries straight to a path in a temporary folder and checks layout, order, dropped repeats,
 * trimming, file modes and concurrent writers. LibErrorsLogQlnError goes one level higher:
 * LogQlnError talks to fake scanner functions that read and change the global g_scanner, so a test
 * sets that up first, makes the call and then checks both the report and what the fakes recorded.
 */
#include "errors/error_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors/QlnResult.h"
#include "errors/library_error_texts.h"
#include "lowlevel/settings/data_folders.h"
#include "qln_test_root.h"
#include "settings_internal.h"

using namespace qln::lowlevel;
namespace fs = std::filesystem;

namespace {

// The line that closes an entry. With its newline it takes 81 bytes, the number used in the size
// sums below.
const std::string kSeparator(80, '-');

// Takes the calendar year and a month from 1, so 2024, 3 becomes tm_year 124 and tm_mon 2. The
// round trip is done in UTC, which keeps the result independent of the machine's time zone.
std::tm Time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    std::time_t stamp = timegm(&t);
    gmtime_r(&stamp, &t);  // fills the weekday
    return t;
}

// Reads in binary so that sizes and offsets match the bytes on disk. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t CountOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // Steps past each match, so overlapping matches are not counted. The searched text must not be
    // empty, or the position would never advance.
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
    return n;
}

// Diagnostics entries as the scanner sends them.
std::vector<unsigned char> DiagnosticsList(const std::vector<std::pair<int, std::string>>& entries)
{
    std::vector<unsigned char> list(entries.size() * kDiagnosticsEntrySize, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        unsigned char* item = list.data() + i * kDiagnosticsEntrySize;
        // The code goes in the first two bytes, high byte first: 999 is 0x03E7 and is stored as
        // 0x03, 0xE7.
        item[0] = static_cast<unsigned char>(entries[i].first >> 8);
        item[1] = static_cast<unsigned char>(entries[i].first & 0xFF);
        // A longer text is cut to its field; a shorter one stays padded with the zeros the list
        // was created with.
        std::memcpy(item + 2, entries[i].second.data(), std::min(entries[i].second.size(), kDiagnosticsTextSize));
    }
    return list;
}

// Holds everything but time and text constant, so two entries written through it can differ in
// nothing else. 0 means success.
int WriteLibraryError(const fs::path& path, const std::tm& time, const std::string& text)
{
    return WriteErrorReportEntryTo(path, time, "QL-100", 1, kReportLibraryError, "3020", nullptr, 0, text.c_str());
}

class LibErrorsReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetErrorTexts();
        m_path = fs::path(m_root.sub("QlnErrors.log"));
    }
    plat::testing::TempRoot m_root;
    fs::path m_path;
};

TEST_F(LibErrorsReport, NewReportHoldsTheEntryAndItsSeparatorOnly)
{
    ASSERT_EQ(WriteErrorReportEntryTo(m_path, Time(2024, 3, 7, 14, 5, 9), "QL-100", 4, kReportLibraryError, "3020",
                                      nullptr, 0, "More than 31 scanner registered."),
              0);
    const std::string report = ReadFile(m_path);
    // The day is padded with a space to two places, hence the double space before the 7. The 4
    // passed above appears as "IP".
    const std::string head = "Thu Mar  7 14:05:09 2024\n\nQL-100 (IP, FW 3020)\nOS INFO: ";
    ASSERT_EQ(report.compare(0, head.size(), head), 0) << report;
    const std::string details =
        "\nError       : 000-    0\n"
        "Module name : Windows Operating System\n"
        "category    : User Correctable\n"
        "Message     : More than 31 scanner registered.\n" +
        kSeparator + "\n";
    ASSERT_GE(report.size(), details.size());
    // Compared from the end because the OS INFO text in the middle depends on the machine.
    EXPECT_EQ(report.substr(report.size() - details.size()), details);
    EXPECT_EQ(CountOf(report, kSeparator), 1u);
    // Nothing left beside it but the lock file.
    std::size_t files = 0;
    // Adds 1 for each name other than the lock file, so a leftover temporary file would make the
    // count 2.
    for (const auto& e : fs::directory_iterator(m_root.path())) files += e.path().filename() != "QlnErrors.log.lock";
    EXPECT_EQ(files, 1u);
}

TEST_F(LibErrorsReport, LibraryErrorWithResultCode)
{
    const QlnResult code = qln::errors::MakeQlnResult(51, 16, 2);
    ASSERT_EQ(WriteErrorReportEntryTo(m_path, Time(2024, 3, 7, 14, 5, 9), "Handle 105", 5, kReportLibraryError, "",
                                      &code, 4, "Exception in scanRead"),
              0);
    const std::string report = ReadFile(m_path);
    // Connection value 5 and the empty firmware string leave blanks in the head line, but its
    // punctuation stays.
    EXPECT_NE(report.find("Handle 105 ( , FW )\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\nError       : 051-   16\nModule name : Scanner API (QlnLowLevel)\n"
                          "category    : R&D Correctable\nMessage     : Exception in scanRead\n"),
              std::string::npos)
        << report;
}

TEST_F(LibErrorsReport, NewestFirstAndRepeatsOfTheNewestAreDropped)
{
    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9), "first"), 0);
    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 3, 8, 9, 0, 0), "second"), 0);
    // The same as the newest, other day and time of the same year: kept once.
    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 5, 1, 10, 0, 0), "second"), 0);
    std::string report = ReadFile(m_path);
    EXPECT_EQ(CountOf(report, kSeparator), 2u);
    EXPECT_LT(report.find("second"), report.find("first"));
    // rfind at position 0 tests how the report begins. The date is that of the first "second"
    // entry, so the repeat from May neither replaced it nor updated its time.
    EXPECT_EQ(report.rfind("Fri Mar  8 09:00:00 2024", 0), 0u) << report;

    // A repeat of an older entry is written.
    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 5, 2, 10, 0, 0), "first"), 0);
    report = ReadFile(m_path);
    // Only the newest entry counts for the comparison. "second" stands on top at this point, so
    // "first" is added again.
    EXPECT_EQ(CountOf(report, kSeparator), 3u);
    EXPECT_EQ(CountOf(report, "Message     : first"), 2u);
    // Another year is another entry.
    ASSERT_EQ(WriteLibraryError(m_path, Time(2025, 5, 2, 10, 0, 0), "first"), 0);
    EXPECT_EQ(CountOf(ReadFile(m_path), kSeparator), 4u);
    // The oldest separator ends the report without its line end.
    report = ReadFile(m_path);
    EXPECT_EQ(report.back(), '-');
}

TEST_F(LibErrorsReport, ShortOldReportIsComparedWithinItsLength)
{
    // An old report shorter than the new entry but equal as far as it goes.
    const std::string entry = BuildErrorReportEntry(Time(2024, 3, 7, 14, 5, 9), "QL-100", 1, kReportLibraryError,
                                                    "3020", nullptr, 0, "short");
    { std::ofstream(m_path, std::ios::binary) << entry.substr(0, 40); }
    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9), "short"), 0);
    const std::string report = ReadFile(m_path);
    // The result starts with the new entry and nothing of the 40 old bytes follows, since text is
    // carried over only up to a separator.
    EXPECT_EQ(report, entry + kSeparator + "\n");  // written; the torn old text had no separator
}

TEST_F(LibErrorsReport, LargeOldReportKeepsItsFirstCompleteEntries)
{
    // 300 000 bytes of entries of 1000 bytes each (separator included).
    std::string old;
    int n = 0;
    while (old.size() < 300000) {
        std::string body = "entry " + std::to_string(n++) + "\n";
        // 919 bytes of body, 80 dashes and a newline make 1000, so the loop ends after 300 entries
        // at exactly 300000 bytes.
        body.resize(1000 - 81, 'x');
        body.back() = '\n';
        old += body + kSeparator + "\n";
    }
    old.resize(300000);
    { std::ofstream(m_path, std::ios::binary) << old; }

    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9), "new"), 0);
    const std::string report = ReadFile(m_path);
    const std::string entry = BuildErrorReportEntry(Time(2024, 3, 7, 14, 5, 9), "QL-100", 1, kReportLibraryError,
                                                    "3020", nullptr, 0, "new");
    ASSERT_EQ(report.compare(0, entry.size(), entry), 0);
    // Skips the new entry and its 81-byte separator line, leaving what was carried over from the
    // old report.
    const std::string kept = report.substr(entry.size() + 81);
    // Whole entries of the first 102 400 bytes: 102 entries end at 102 000 - 1 (the newline dropped).
    EXPECT_EQ(kept, old.substr(0, 102 * 1000 - 1));
}

TEST_F(LibErrorsReport, NeverGrowsBeyondItsCap)
{
    // The most a write can leave behind: the old text within the read limit, one full entry and
    // one separator line.
    const std::size_t cap = kErrorReportReadLimit + kErrorReportEntrySize + 81;
    const std::string filler(2000, 'z');
    for (int i = 0; i < 80; ++i) {
        // The number makes each text different, so no entry is dropped as a repeat. Together the
        // 80 fillers come to 160000 bytes, enough to force trimming. The modulo keeps the seconds
        // valid.
        ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, i % 60), "error number " + std::to_string(i) + filler),
                  0);
        ASSERT_LE(fs::file_size(m_path), cap);
    }
    const std::string report = ReadFile(m_path);
    // "Message     : " is 14 characters long, so the newest text must directly follow the first
    // such label.
    EXPECT_EQ(report.find("error number 79"), report.find("Message     : ") + 14);
    // Trimming to whole entries can lose nearly one entry below the limit, but the new entry of
    // similar size makes up for it.
    EXPECT_GT(report.size(), kErrorReportReadLimit - 1000);
}

TEST_F(LibErrorsReport, DiagnosticsEntriesGetTheirTextBlocks)
{
    // Code 35 has a library text, which replaces the one sent by the scanner; 999 has none, so the
    // scanner's own text must appear.
    const auto list = DiagnosticsList({{35, "camera text from the scanner"}, {999, "own text of an unknown code"}});
    ASSERT_EQ(WriteErrorReportEntryTo(m_path, Time(2024, 3, 7, 14, 5, 9), "QL-100", 1, kReportDiagnostics, "3020",
                                      list.data(), 2, "caller text"),
              0);
    const std::string report = ReadFile(m_path);
    EXPECT_NE(report.find("\nError       : 100-40035\nModule name : Scanner\nCategory    : Support Correctable\n"
                          "Message     : CBx, Camera A not found\n              Troubleshooting sequence:\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\nError       : 100-999\nModule name : Scanner\nCategory    : R&D Correctable\n"
                          "Message     : own text of an unknown code\n"),
              std::string::npos)
        << report;
    // The caller's text comes once, after the blocks of both entries and right before the
    // separator.
    EXPECT_NE(report.find("caller text\n" + kSeparator), std::string::npos);
}

TEST_F(LibErrorsReport, EntryIsCutToItsBuffer)
{
    const std::string longText(20000, 'y');
    const std::string entry = BuildErrorReportEntry(Time(2024, 3, 7, 14, 5, 9), "QL-100", 1, kReportLibraryError,
                                                    "3020", nullptr, 0, longText.c_str());
    // The expected length is one below the buffer size, however long the message is.
    EXPECT_EQ(entry.size(), kErrorReportEntrySize - 1);
}

// A temporary file left under a name built from our process id (by an earlier
// process that had the same id) does not cost the first report; the report is
// readable by nobody but its owner (or the group of a shared folder).
TEST_F(LibErrorsReport, LeftoverTemporaryFilesDoNotLoseTheFirstReport)
{
    const std::string pid = std::to_string(::getpid());
    // Occupies the first names a writer with this process id could try, so it has to get past
    // them.
    for (const char* suffix : {".0", ".1", ".2"}) std::ofstream(m_path.string() + ".tmp." + pid + suffix) << "old";
    ASSERT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9), "first"), 0);
    EXPECT_NE(ReadFile(m_path).find("first"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly read and write
    // for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const fs::path shared = m_root.sub("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The mode is set separately because mkdir's argument is subject to the umask. 02770 is a
    // group-writable folder with the set-group-ID bit, which marks it as shared.
    ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
    ASSERT_EQ(WriteLibraryError(shared / "QlnErrors.log", Time(2024, 3, 7, 14, 5, 9), "x"), 0);
    for (const char* name : {"QlnErrors.log", "QlnErrors.log.lock"}) {
        ASSERT_EQ(::stat((shared / name).c_str(), &st), 0);
        // Both files must be open to the group, or another member could not take the lock or
        // update the report.
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    }
}

TEST_F(LibErrorsReport, UnwritableFolderReportsTheError)
{
    // The two failures have different results: 3 when the parent folder does not exist, 1 when the
    // path is taken by something that is not a regular file.
    EXPECT_EQ(WriteLibraryError(fs::path(m_root.sub("missing/QlnErrors.log")), Time(2024, 3, 7, 14, 5, 9), "x"), 3);
    fs::create_directory(m_path);  // a folder where the report should be
    EXPECT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9), "x"), 1);
}

// The report lies in a folder the group shares: a FIFO in its place is
// refused at once like a folder, never waited on.
TEST_F(LibErrorsReport, AFifoInTheReportsPlaceIsRefused)
{
    // A plain blocking open of a FIFO waits for the other end, so a writer that did this would
    // hang the test here.
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0660), 0);
    EXPECT_EQ(WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9), "x"), 1);
    // The FIFO must still be there, which shows that the report was not moved over it.
    EXPECT_TRUE(fs::is_fifo(m_path));
}

TEST_F(LibErrorsReport, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kEach = 40;
    std::array<pid_t, 2> children{};
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The child counts failures itself because gtest results recorded here would not reach
            // the parent. It leaves through _exit, so it does not run the fixture's cleanup on the
            // folder it shares with its sibling.
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                failures += WriteLibraryError(m_path, Time(2024, 3, 7, 14, 5, 9),
                                              "process " + std::to_string(c) + " entry " + std::to_string(i)) != 0;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        // Both children must have ended before the report is read, or the counts below would
        // depend on timing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string report = ReadFile(m_path);
    // 80 entries in total. They share one time but differ in text, so none may be dropped as a
    // repeat.
    EXPECT_EQ(CountOf(report, kSeparator), 2u * kEach);
    for (int c = 0; c < 2; ++c) {
        // The newline ends the number: without it "entry 1" would also match "entry 10" to "entry
        // 19".
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(CountOf(report, "process " + std::to_string(c) + " entry " + std::to_string(i) + "\n"), 1u);
    }
    // Each process's entries stay newest first.
    EXPECT_LT(report.find("process 0 entry 39\n"), report.find("process 0 entry 0\n"));
    for (const auto& e : fs::directory_iterator(m_root.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos);
}

// A scanner as LogQlnError sees it through the library's entries.
struct FakeScanner {
    int hardwareType = 1;
    int lastAsc = 0;
    // 0 and 2 still deliver the list; another value is returned as a failure with the buffer left
    // alone.
    int headResult = 0;
    std::vector<unsigned char> list;  // diagnostics entries
    // Starts at -1 so that a test can tell whether the sense code was written back at all.
    int setAscValue = -1;
    int requests = 0;
};
// Global because the fakes are installed as plain function pointers, which carry no state. The
// fixture resets it before each test.
FakeScanner g_scanner;

int FakeHardwareType(int) { return g_scanner.hardwareType; }
int FakeGetLastAsc(int) { return g_scanner.lastAsc; }
int FakeSetLastAsc(int, int value)
{
    g_scanner.setAscValue = value;
    return 0;
}
int FakeReceiveDiagnostic(int, void* buffer, int length)
{
    ++g_scanner.requests;
    g_scanner.lastAsc = 0x2600;  // the request changes the scanner's sense code
    if (g_scanner.headResult != 0 && g_scanner.headResult != 2) return g_scanner.headResult;
    // The reply starts with four bytes, the last two giving the list's size in bytes, high byte
    // first. The caller can therefore ask for the head alone and learn how much to request next.
    std::vector<unsigned char> reply = {0, 0, static_cast<unsigned char>(g_scanner.list.size() >> 8),
                                        static_cast<unsigned char>(g_scanner.list.size() & 0xFF)};
    reply.insert(reply.end(), g_scanner.list.begin(), g_scanner.list.end());
    // Copies no more than was asked for, so a short request gets just the start of the reply.
    std::memcpy(buffer, reply.data(), std::min<std::size_t>(reply.size(), static_cast<std::size_t>(length)));
    return g_scanner.headResult;
}
int FakeInquiry(int, void* buffer, int length)
{
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    // Exactly 16 characters, filled with spaces and copied without a terminator.
    std::memcpy(static_cast<char*>(buffer) + 16, "QL-100 SCANNER  ", 16);
    return 0;
}
int FakeInquiryPage(int, void* buffer, int length, int page)
{
    if (page != 0xC7) return 2;
    std::memset(buffer, 0, static_cast<std::size_t>(length));
    // The report shows this as FW 302001, without the leading zeros.
    std::memcpy(static_cast<char*>(buffer) + 4, "00302001", 8);
    // The 22 characters end at byte 172, so the caller's buffer must be at least that long. This
    // name appears in the report in place of the QL-100 from the plain inquiry.
    std::memcpy(static_cast<char*>(buffer) + 150, "Wide Format Scanner 44", 22);
    return 0;
}

class LibErrorsLogQlnError : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before and after each test, since cached settings outlive the fixture and would
        // carry over to the next one.
        qln::lowlevel::internal::ResetSettingsCachesForTesting();
        ResetErrorTexts();
        g_scanner = FakeScanner{};
        ErrorReportScannerAccess access;
        access.getHardwareType = &FakeHardwareType;
        access.getLastAsc = &FakeGetLastAsc;
        access.setLastAsc = &FakeSetLastAsc;
        access.receiveDiagnostic = &FakeReceiveDiagnostic;
        access.inquiry = &FakeInquiry;
        access.inquiryPage = &FakeInquiryPage;
        SetErrorReportScannerAccess(access);
    }
    void TearDown() override
    {
        // Removes the fakes so that later code in this process does not reach them.
        SetErrorReportScannerAccess({});
        qln::lowlevel::internal::ResetSettingsCachesForTesting();
    }
    plat::testing::TempRoot m_root;
};

TEST_F(LibErrorsLogQlnError, ScannerErrorListBecomesAnEntry)
{
    g_scanner.lastAsc = 0x3A00;
    g_scanner.list = DiagnosticsList({{35, "x"}});
    EXPECT_EQ(LogQlnError(105, nullptr), 0);
    const fs::path path = GetLibraryErrorLogPath();
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string report = ReadFile(path);
    EXPECT_NE(report.find("\nWide Format Scanner 44 (USB, FW 302001)\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Error       : 100-40035"), std::string::npos);
    // One request for the head and one for the list it announces.
    EXPECT_EQ(g_scanner.requests, 2);
    // Each request sets the fake's code to 0x2600, so 0x3A00 here proves that the code was read
    // first and put back afterwards.
    EXPECT_EQ(g_scanner.setAscValue, 0x3A00);  // the sense code from before the requests
}

TEST_F(LibErrorsLogQlnError, EmptyListWritesNothing)
{
    EXPECT_EQ(LogQlnError(105, nullptr), 0);
    // The head gives a size of 0, so no second request follows.
    EXPECT_EQ(g_scanner.requests, 1);
    EXPECT_FALSE(fs::exists(GetLibraryErrorLogPath()));
}

TEST_F(LibErrorsLogQlnError, AbortedNetworkConnectionWritesNothing)
{
    g_scanner.hardwareType = 4;
    g_scanner.lastAsc = 10053;
    // The list is filled on purpose: the missing report must come from the connection state, not
    // from a lack of entries.
    g_scanner.list = DiagnosticsList({{35, "x"}});
    EXPECT_EQ(LogQlnError(105, nullptr), 0);
    EXPECT_EQ(g_scanner.requests, 0);
    EXPECT_FALSE(fs::exists(GetLibraryErrorLogPath()));
}

TEST_F(LibErrorsLogQlnError, FailedRequestReportsTheSenseMessage)
{
    // Neither 0 nor 2, so the fake returns it without a reply, but only after changing the sense
    // code.
    g_scanner.headResult = -1001;
    EXPECT_EQ(LogQlnError(105, nullptr), 0);
    const std::string report = ReadFile(GetLibraryErrorLogPath());
    // The request left sense 0x2600 behind; its message is reported.
    EXPECT_NE(report.find("Wide Format Scanner 44 (USB, FW 302001)"), std::string::npos) << report;
    EXPECT_NE(report.find("\nMessage     : "), std::string::npos) << report;
    EXPECT_EQ(CountOf(report, kSeparator), 1u);
}

TEST_F(LibErrorsLogQlnError, DeviceNotFunctioningOnUsbGivesTheSystemMessage)
{
    // The value does not fit a positive int and becomes -2147024865, so it also covers negative
    // codes. The list stays empty, yet an entry is written, unlike in EmptyListWritesNothing.
    g_scanner.lastAsc = static_cast<int>(0x8007001Fu);
    EXPECT_EQ(LogQlnError(105, nullptr), 0);
    const std::string report = ReadFile(GetLibraryErrorLogPath());
    EXPECT_NE(report.find("Error       : 100-0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Message     : A device attached to the system is not functioning.\n"), std::string::npos);
}

}  // namespace
