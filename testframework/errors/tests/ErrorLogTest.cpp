/*
 * Checks the error log file: how an entry is appended and how a log that has grown too large is
 * cut back. Tests work on real files in a temporary folder, usually by writing a prepared log,
 * calling AppendErrorToLog or TrimErrorLogFile, and comparing the bytes left on disk. The two
 * functions report by number: 0 for success, 1 when the log cannot be opened for appending and 10
 * when it cannot be opened for trimming. Appending also trims, which the last test covers by
 * letting one call do both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "errors/ErrorDescription.h"
#include "errors/TextConvert.h"
#include "qln_test_root.h"

using namespace qln::errors;

namespace {

// Reads the raw bytes, so that comparisons cover line endings too. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// The log functions take their path as UTF-16, while the temporary folder hands out byte strings.
std::u16string Wide(const std::string& s)
{
    return Utf8ToUtf16(s);
}

// Must stay equal to the line that closes an entry in the log, because the trim finds the borders
// between entries by it.
const std::string kSeparator = std::string(80, '-') + "\n";

// A log entry as the appender writes it, numbered so that a test can tell entries apart.
std::string Entry(int n)
{
    return "Mon Jan  1 00:00:00 2024\n\nApplication : A B, C.\nError       : 55-120\nModule name : Test Software "
           "(QlnTest)\nCategory    : User Correctable\nMessage     : entry " +
           std::to_string(n) + "\n" + kSeparator;
}

// The fields are used as given and not normalised: the day changes to 5 while the weekday stays
// Sunday. A one-digit day is padded with a space. Month 12 is past December (tm_mon counts from
// 0), and tm_year 20000 means the five-digit year 21900; both give an empty string.
TEST(errors_AscTimeText, MatchesTheCLibraryForm)
{
    std::tm t{};
    t.tm_year = 73, t.tm_mon = 8, t.tm_mday = 16, t.tm_hour = 1, t.tm_min = 3, t.tm_sec = 52, t.tm_wday = 0;
    EXPECT_EQ(AscTimeText(t), "Sun Sep 16 01:03:52 1973\n");
    t.tm_mday = 5;
    EXPECT_EQ(AscTimeText(t), "Sun Sep  5 01:03:52 1973\n");
    t.tm_mon = 12;
    EXPECT_EQ(AscTimeText(t), "");
    t.tm_mon = 0, t.tm_year = 20000;
    EXPECT_EQ(AscTimeText(t), "");
}

TEST(errors_AppendErrorToLog, WritesOneEntry)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("Errors.log");
    ASSERT_EQ(AppendErrorToLog(0x84370353, u"Spanlar", u"3.0", u"Build 12", u"X", Wide(path)), 0);
    ASSERT_EQ(AppendErrorToLog(0x80370078, u"Spanlar", u"3.0", u"Build 12", u"Y", u"ignored", Wide(path)), 0);
    // Both calls must leave their entry in the file, the second after the first. The overload with
    // an additional text writes the same form of entry and drops that text.
    const std::regex entry(
        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n\n"
        "Application : Spanlar 3\\.0, Build 12\\.\n"
        "Error       : 55-851\n"
        "Module name : Test Software \\(QlnTest\\)\n"
        "Category    : R&D Correctable\n"
        "Message     : X\n"
        "-{80}\n"
        "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n\n"
        "Application : Spanlar 3\\.0, Build 12\\.\n"
        "Error       : 55-120\n"
        "Module name : Test Software \\(QlnTest\\)\n"
        "Category    : User Correctable\n"
        "Message     : Y\n"
        "-{80}\n");
    EXPECT_TRUE(std::regex_match(ReadFile(path), entry)) << ReadFile(path);
    // A new log is no one else's (this folder is no shared one), and a link in
    // its place is not followed.
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    WriteFile(root.sub("victim"), "keep");
    std::filesystem::create_symlink(root.sub("victim"), root.sub("link.log"));
    // The link counts as a log that cannot be opened, hence 1, and the file it points to keeps its
    // content.
    EXPECT_EQ(AppendErrorToLog(0x84370353, u"A", u"B", u"C", u"X", Wide(root.sub("link.log"))), 1);
    EXPECT_EQ(ReadFile(root.sub("victim")), "keep");
}

TEST(errors_AppendErrorToLog, UnopenableFile)
{
    plat::testing::TempRoot root;
    // Missing folders are not created for the log, so opening it fails.
    EXPECT_EQ(AppendErrorToLog(0x80370078, u"a", u"b", u"c", u"m", Wide(root.sub("no/such/folder/Errors.log"))), 1);
    EXPECT_EQ(AppendErrorToLog(0x80370078, u"a", u"b", u"c", u"m", u""), 1);
}

TEST(errors_TrimErrorLogFile, MissingFile)
{
    plat::testing::TempRoot root;
    EXPECT_EQ(TrimErrorLogFile(Wide(root.sub("none.log"))), 10);
}

// The error log lies in a folder the group shares: a FIFO in its place is
// treated as a log that cannot be opened, at once, and stays as it is.
TEST(errors_TrimErrorLogFile, AFifoInTheLogsPlaceIsNotRead)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("fifo.log");
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0660), 0);
    EXPECT_EQ(TrimErrorLogFile(Wide(path)), 10);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(errors_TrimErrorLogFile, LogJustBelowTheLimitIsLeftAlone)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("Errors.log");
    // One byte below the limit is the largest size tested that must stay untouched.
    const std::string log(kErrorLogLimit - 1, 'x');
    WriteFile(path, log);
    EXPECT_EQ(TrimErrorLogFile(Wide(path)), 0);
    EXPECT_EQ(ReadFile(path), log);
}

TEST(errors_TrimErrorLogFile, KeepsTheEntriesThatBeginInTheLast512KiB)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("Errors.log");
    std::string log;
    // Start offsets are recorded while building, because entries grow longer as the number in
    // their message gains digits.
    std::vector<std::size_t> starts;
    for (int n = 0; log.size() < 2 * kErrorLogLimit; ++n) {
        starts.push_back(log.size());
        log += Entry(n);
    }
    WriteFile(path, log);
    ASSERT_EQ(TrimErrorLogFile(Wide(path)), 0);

    std::size_t firstKept = 0;
    for (std::size_t s : starts) {
        // Finds the first entry that begins at or after the cut. With a log of 1000 bytes and 300
        // to keep, the cut is at 700: an entry that starts at 620 and runs past the cut is dropped
        // whole, and the file begins with the next one, say at 760. The result is therefore at
        // most kErrorLogKeep bytes.
        if (s >= log.size() - kErrorLogKeep) {
            firstKept = s;
            break;
        }
    }
    EXPECT_EQ(ReadFile(path), log.substr(firstKept));
    EXPECT_LE(std::filesystem::file_size(path), kErrorLogKeep);
}

TEST(errors_TrimErrorLogFile, WithoutSeparatorKeepsExactly512KiB)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("Errors.log");
    std::string log(3 * kErrorLogKeep, 'a');
    // Line breaks are scattered through the log to show that a line break alone is no entry
    // border. Without a separator the cut falls exactly kErrorLogKeep bytes before the end, even
    // in the middle of a line.
    for (std::size_t i = 0; i < log.size(); i += 97) log[i] = '\n';
    WriteFile(path, log);
    ASSERT_EQ(TrimErrorLogFile(Wide(path)), 0);
    EXPECT_EQ(ReadFile(path), log.substr(log.size() - kErrorLogKeep));
}

// A temporary file left under a name built from our process id, by an earlier
// process that had the same id, does not stop the trim.
TEST(errors_TrimErrorLogFile, LeftoverTemporaryFilesDoNotStopTheTrim)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("Errors.log");
    const std::string log(3 * kErrorLogKeep, 'a');
    WriteFile(path, log);
    // Takes the names numbered 0 to 2 for this process id, so the trim must cope with finding them
    // in use.
    for (int n = 0; n < 3; ++n) WriteFile(path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(n), "old");
    ASSERT_EQ(TrimErrorLogFile(Wide(path)), 0);
    EXPECT_EQ(ReadFile(path), log.substr(log.size() - kErrorLogKeep));
}

TEST(errors_AppendErrorToLog, TrimsAnOversizedLog)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("Errors.log");
    std::string log;
    // The log is already over the limit before the call, so this single append has to trigger the
    // trim.
    for (int n = 0; log.size() < kErrorLogLimit + 1000; ++n) log += Entry(n);
    WriteFile(path, log);
    ASSERT_EQ(AppendErrorToLog(0x80370078, u"a", u"b", u"c", u"last one", Wide(path)), 0);
    const std::string trimmed = ReadFile(path);
    // The bound includes the entry just appended, which must itself survive the trim.
    EXPECT_LE(trimmed.size(), kErrorLogKeep);
    EXPECT_EQ(trimmed.rfind("Mon Jan  1 00:00:00 2024\n", 0), 0u);  // starts with a whole entry
    EXPECT_NE(trimmed.find("Message     : last one\n" + kSeparator), std::string::npos);
}

}  // namespace
