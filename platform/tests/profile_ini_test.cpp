/*
 * Checks the ini reader and writer against real files in a temporary folder that each test makes
 * for itself. A test puts exact bytes on disk with a raw helper, calls the ini functions, then
 * compares either what the reader reports or the file byte for byte, so that a fault shared by
 * reader and writer still shows. The tests share no file, just one sample text, whose order of
 * sections and odd values several of them count on. The later tests cover refused writes, a folder
 * without write permission, a damaged file and several processes writing at once.
 */
#include "platform/profile_ini.h"

#include "fork_helper.h"
#include "qln_test_root.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace ini = plat::ini;

// Binary mode keeps CR and the byte-order mark as they are on disk, which the byte-for-byte
// comparisons need. A file that cannot be opened comes back as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Goes round the ini writer, so a test can start from text that WriteString would refuse or lay
// out differently. The stream is a temporary: it is flushed and closed at the end of the
// statement, before any ini call reads the file.
void WriteRaw(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A value as the reader gives it back: without surrounding blanks.
std::string TrimForRead(const std::string& v) {
    const size_t b = v.find_first_not_of(" \t");
    // Nothing but blanks, or an empty value: without this return, substr would be given npos as
    // its start and throw.
    if (b == std::string::npos)
        return {};
    // For "   3.5" the first non-blank is at 3 and the last at 5, so 5 - 3 + 1 = 3 characters
    // remain: "3.5".
    return v.substr(b, v.find_last_not_of(" \t") - b + 1);
}

// Shared by four tests, so a change here reaches all of them: the order of the sections is
// compared as a list, their names are counted to the byte, and the blanks behind QL-100 and the
// unmatched quote are cases of their own.
const char kSample[] =
    "; settings of the scanner\n"
    "[Scanner]\n"
    "; the model\n"
    "Model = QL-100  \n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "Empty=\n"
    "[Numbers]\n"
    "Plain=42\n"
    "Tail=12abc\n"
    "Word=abc\n"
    "Neg=-17\n"
    "Plus=+5\n"
    "Huge=99999999999\n"
    "[Other]\n"
    "key=value\n"
    "; end of file\n";

TEST(PlatformIni, ReadsValuesAndDefaults) {
    plat::testing::TempRoot root;
    std::string file = root.sub("a.ini");
    WriteRaw(file, kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expect;
    } cases[] = {
        {"Scanner", "Model", "QL-100"},   // blanks cut
        {"scanner", "MODEL", "QL-100"},   // names without regard to case
        {"Scanner", "Quoted", "  spaced  "},
        {"Scanner", "Single", "x"},
        {"Scanner", "Half", "\"open"},    // unmatched quote stays
        {"Scanner", "Empty", ""},
        {"Scanner", "Missing", "dflt"},
        {"Nowhere", "Model", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini::GetString(c.section, c.key, "dflt", file), c.expect) << c.section << "/" << c.key;

    // Default's trailing blanks go, as the platform does; null default is empty.
    char buf[32];
    // The count leaves out the terminating zero: "dflt   " loses its three blanks and gives 4.
    EXPECT_EQ(ini::GetString("Scanner", "Missing", "dflt   ", buf, sizeof buf, file), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(ini::GetString("Scanner", "Missing", nullptr, buf, sizeof buf, file), 0u);
    EXPECT_STREQ(buf, "");
    // A missing file reads as defaults.
    EXPECT_EQ(ini::GetString("Scanner", "Model", "dflt", root.sub("none.ini")), "dflt");
    EXPECT_EQ(ini::GetInt("Numbers", "Plain", 7, root.sub("none.ini")), 7);
}

TEST(PlatformIni, TextIsCutToTheBuffer) {
    plat::testing::TempRoot root;
    std::string file = root.sub("long.ini");
    std::string longValue(400, 'v');
    // 400 characters are more than the 256-byte buffer below holds, and more than the string
    // overload returns when no size is given.
    WriteRaw(file, "[S]\nK=" + longValue + "\n");
    char buf[256];
    // With the buffer filled beforehand, the zero that ends the text must come from the call
    // itself and cannot be left over in the array.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(ini::GetString("S", "K", "", buf, 256, file), 255u);
    EXPECT_EQ(std::string(buf), longValue.substr(0, 255));
    // The overload that returns a string has a limit as well: 255 characters unless the caller
    // names a size. That size counts the terminating zero, so 10 gives nine characters.
    EXPECT_EQ(ini::GetString("S", "K", "", file).size(), 255u);
    EXPECT_EQ(ini::GetString("S", "K", "", file, 10), "vvvvvvvvv");
    // A default is cut by the same rule as a value from the file: size 5 leaves room for "defa"
    // and its zero.
    EXPECT_EQ(ini::GetString("S", "Missing", "defaultvalue", buf, 5, file), 4u);
    EXPECT_STREQ(buf, "defa");
    buf[0] = '#';
    EXPECT_EQ(ini::GetString("S", "K", "", buf, 0, file), 0u);
    EXPECT_EQ(buf[0], '#');  // nothing written into a zero-sized buffer
}

TEST(PlatformIni, IntegersFromALeadingNumber) {
    plat::testing::TempRoot root;
    std::string file = root.sub("n.ini");
    WriteRaw(file, kSample);
    struct Case {
        const char* key;
        int expect;
    } cases[] = {{"Plain", 42}, {"Tail", 12}, {"Word", 0}, {"Neg", -17}, {"Plus", 5},
                 {"Huge", 2147483647}, {"Missing", -3}};
    // The default of -3 differs from every number in the file, so it shows which rows fell back:
    // Missing does, while Word is present without digits and gives 0. Huge is held at the largest
    // 32-bit int instead of wrapping round.
    for (const Case& c : cases)
        EXPECT_EQ(ini::GetInt("Numbers", c.key, -3, file), c.expect) << c.key;
    // A key that is present with an empty value gives the default, unlike a word without digits,
    // which gives 0.
    EXPECT_EQ(ini::GetInt("Scanner", "Empty", -3, file), -3);
}

TEST(PlatformIni, ListsOfSectionsAndKeys) {
    plat::testing::TempRoot root;
    std::string file = root.sub("l.ini");
    WriteRaw(file, kSample);
    EXPECT_EQ(ini::SectionNames(file), (std::vector<std::string>{"Scanner", "Numbers", "Other"}));
    char buf[64];
    // A null section asks for the section names, each ended by a zero, with one more zero behind
    // the last. The count includes the first kind but not the closing one: 8 + 8 + 6 = 22, so n +
    // 1 = 23 bytes are compared.
    uint32_t n = ini::GetString(nullptr, nullptr, "", buf, sizeof buf, file);
    EXPECT_EQ(std::string(buf, n + 1), std::string("Scanner\0Numbers\0Other\0\0", 23));
    EXPECT_EQ(n, 22u);
    // A section with a null key lists its keys in the same form: "key" and its zero make n = 4,
    // and the closing zero is the fifth byte.
    n = ini::GetString("Other", nullptr, "", buf, sizeof buf, file);
    EXPECT_EQ(std::string(buf, n + 1), std::string("key\0\0", 5));
    // Cut: still ends in two zeros.
    n = ini::GetString(nullptr, nullptr, "", buf, 12, file);
    // A cut list returns the size less 2: eight bytes for "Scanner" with its zero and two of
    // "Numbers", then the two closing zeros fill the 12.
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(std::string(buf, 12), std::string("Scanner\0Nu\0\0", 12));
}

TEST(PlatformIni, WriteKeepsEverythingElse) {
    plat::testing::TempRoot root;
    std::string file = root.sub("w.ini");
    WriteRaw(file, kSample);
    // The calls build on one another in a single file, so the checks below see the sum of a
    // change, two additions and two deletions, plus a deletion that finds nothing and still
    // reports success.
    ASSERT_TRUE(ini::WriteString("scanner", "model", "QL-200", file));
    ASSERT_TRUE(ini::WriteString("Scanner", "NewKey", "new", file));
    ASSERT_TRUE(ini::WriteString("Fresh", "a", "1", file));
    ASSERT_TRUE(ini::WriteString("Numbers", "Word", nullptr, file));  // delete a key
    ASSERT_TRUE(ini::WriteString("Other", nullptr, nullptr, file));   // delete a section
    ASSERT_TRUE(ini::WriteString("Gone", nullptr, nullptr, file));    // nothing to delete

    std::string text = ReadFile(file);
    EXPECT_NE(text.find("; settings of the scanner"), std::string::npos) << text;
    EXPECT_NE(text.find("; the model"), std::string::npos) << text;
    // This comment stood in [Other], which was deleted: removing a section takes its header and
    // keys but leaves its comments.
    EXPECT_NE(text.find("; end of file"), std::string::npos) << text;
    // The write named the key "model", yet the line keeps the file's spelling, and the blanks that
    // stood around '=' are gone.
    EXPECT_NE(text.find("Model=QL-200\n"), std::string::npos) << text;
    EXPECT_EQ(ini::GetString("Scanner", "Model", "", file), "QL-200");
    EXPECT_EQ(ini::GetString("Scanner", "Quoted", "", file), "  spaced  ");
    EXPECT_EQ(ini::GetString("Scanner", "NewKey", "", file), "new");
    EXPECT_EQ(ini::GetInt("Numbers", "Tail", 0, file), 12);
    EXPECT_EQ(ini::GetString("Numbers", "Word", "gone", file), "gone");
    EXPECT_EQ(ini::SectionNames(file), (std::vector<std::string>{"Scanner", "Numbers", "Fresh"}));
    // The new key sits in its section, the new section at the end.
    EXPECT_LT(text.find("NewKey"), text.find("[Numbers]"));
    EXPECT_GT(text.find("[Fresh]"), text.find("Plain"));
}

// Everything a reader lists: section -> key -> value.
using IniContent = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Takes its picture through the reader alone. Sections and keys stay in the order listed, so
// comparing two results also notices an entry that has moved. The key list of a section must fit
// into 4096 bytes, or the reader would cut it.
IniContent ReadAll(const std::string& file) {
    IniContent all;
    for (const std::string& section : ini::SectionNames(file)) {
        std::vector<char> list(4096);
        uint32_t n = ini::GetString(section.c_str(), nullptr, "", list.data(), static_cast<uint32_t>(list.size()), file);
        std::vector<std::pair<std::string, std::string>> keys;
        // Steps over each name and its zero. As n leaves out the closing zero, the walk ends right
        // behind the last name: for "key", at goes from 0 to 4 and n is 4.
        for (size_t at = 0; at < n;) {
            std::string key(list.data() + at);
            at += key.size() + 1;
            // The marker stands for a key that was listed but cannot be looked up by that name.
            keys.emplace_back(key, ini::GetString(section, key, "<none>", file));
        }
        all.emplace_back(section, keys);
    }
    return all;
}

// A byte-order mark counts only as the file's first bytes, and a line that is
// not a whole section header opens no section: whatever a reader sees, a write
// reaches, and a write changes nothing else.
TEST(PlatformIni, EverySectionReadIsReachableByAWrite) {
    plat::testing::TempRoot root;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string cases[] = {
        "\r" + bom + "[e=l",
        "\r" + bom + "[e=l\nk=v\n",
        "[e=l\nk=v\n[s]\na=b\n",
        "[s]\nx=1\n[\n]\ny=2\n",
        bom + bom + "[t]\nz=3\n",
        bom + "[t]\nz=3\n" + bom + "[u]\nw=4\n",
        "k=v\n[open\n[s] trailing\na=b\n",
        "x=1\n;c\ra=2\n",  // a comment line ended by CR alone
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::string file = root.sub("bom.ini");
        WriteRaw(file, text);
        const IniContent before = ReadAll(file);
        // A header must not run over a line end, as "[\n]" would: WriteString refuses a section
        // name that holds a line break, so such a section could be read but never written.
        for (const auto& [section, keys] : before)
            EXPECT_EQ(section.find_first_of("\r\n"), std::string::npos) << section;
        // A new key in every section that was read, then the whole content again.
        IniContent expected = before;
        for (auto& [section, keys] : expected) {
            ASSERT_TRUE(ini::WriteString(section.c_str(), "probe", "1", file)) << section;
            EXPECT_EQ(ini::GetString(section, "probe", "", file), "1") << section;
            keys.emplace_back("probe", "1");
        }
        // Beyond the lookup above, this shows that each probe became the last key of its own
        // section and that no other key or value moved.
        EXPECT_EQ(ReadAll(file), expected) << ::testing::PrintToString(ReadFile(file));
        // Every key read is reached by a write of its own.
        for (const auto& [section, keys] : before)
            for (const auto& [key, value] : keys) {
                // Walks the content from before the probes, so the probes keep their "1" and every
                // other value becomes "w", which is what the loop below puts into expected.
                ASSERT_TRUE(ini::WriteString(section.c_str(), key.c_str(), "w", file)) << key;
                EXPECT_EQ(ini::GetString(section, key, "", file), "w") << key;
            }
        for (auto& [section, keys] : expected)
            for (auto& [key, value] : keys)
                value = key == "probe" ? value : "w";
        EXPECT_EQ(ReadAll(file), expected) << ::testing::PrintToString(ReadFile(file));
        // A second write round gives the same picture: nothing drifts.
        ASSERT_TRUE(ini::WriteString("later", "k", "v", file));
        expected.push_back({"later", {{"k", "v"}}});
        EXPECT_EQ(ReadAll(file), expected) << ::testing::PrintToString(ReadFile(file));
    }
}

// The reader ends a line at a lone CR as well: a "comment" line that holds one
// also holds a key. The first key of a name counts for reads and writes.
TEST(PlatformIni, WrittenValueIsNotUndoneByALineWithALoneCR) {
    plat::testing::TempRoot root;
    std::string file = root.sub("cr.ini");
    WriteRaw(file, "[S]\n;note\ry=old\ny=older\n; last comment\n");
    ASSERT_EQ(ini::GetString("S", "y", "", file), "old");
    // A writer that split lines at LF alone would take ";note\ry=old" for a comment and change
    // y=older instead, and the reader would go on returning "old".
    ASSERT_TRUE(ini::WriteString("S", "y", "new", file));
    EXPECT_EQ(ini::GetString("S", "y", "", file), "new") << ReadFile(file);
    EXPECT_EQ(ReadFile(file), "[S]\n;note\ry=new\ny=older\n; last comment\n");
}

// A write changes the lines of what it writes and keeps every other byte.
TEST(PlatformIni, WriteChangesOnlyTheLinesOfWhatIsWritten) {
    plat::testing::TempRoot root;
    // The rows together fix the layout rules. The whole line of a key is replaced, so "  Max_V  =
    // 9 ; x" becomes "Max_V=7" and loses its tail, while blanks in the new value are written as
    // given. A new key goes behind the section's last key, or right behind the header if there is
    // none, and new lines take the file's own line end.
    struct Case {
        const char* name;
        std::string before;
        const char* section;
        // Null together with a null value deletes the whole section.
        const char* key;
        // Null deletes the key, whereas an empty string keeps it with an empty value.
        const char* value;
        std::string after;
    } cases[] = {
        {"key present, other values keep their blanks", "[L]\nA=   1.5\nB=   2.0\n", "L", "B", "   3.5",
         "[L]\nA=   1.5\nB=   3.5\n"},
        {"names without regard to case, blanks around '='", "[Lim]\n  Max_V  =  9 ; x\nMin=1\n", "lIM", "max_v",
         "7", "[Lim]\nMax_V=7\nMin=1\n"},
        {"key absent: behind the section's last key", "[A]\nx=1\n; about B\n\n[B]\ny=2\n", "a", "New", " 4",
         "[A]\nx=1\nNew= 4\n; about B\n\n[B]\ny=2\n"},
        {"key absent in a section without keys", "[A]\n; nothing yet\n[B]\n", "A", "k", "v",
         "[A]\nk=v\n; nothing yet\n[B]\n"},
        {"section absent: at the end", "[A]\nx=  1\n", "B", "k", "v", "[A]\nx=  1\n[B]\nk=v\n"},
        {"section absent, last line without its end", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
        {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"blank value written", "[S]\nk=old\nj= \n", "S", "k", "", "[S]\nk=\nj= \n"},
        {"blank value replaced", "[S]\nk=\nj= \n", "S", "k", "x", "[S]\nk=x\nj= \n"},
        {"comments and lines that are no key", "; head\n[S]\n#c=1\nnokey\n;k=3\nk=4\n", "S", "k", "5",
         "; head\n[S]\n#c=1\nnokey\n;k=3\nk=5\n"},
        {"CR LF file keeps CR LF", "[S]\r\na=  1\r\nb=2\r\n", "S", "c", "3", "[S]\r\na=  1\r\nb=2\r\nc=3\r\n"},
        {"CR LF file, new section", "[S]\r\na=1\r\n", "T", "c", "3", "[S]\r\na=1\r\n[T]\r\nc=3\r\n"},
        {"duplicate keys: the first is changed", "[S]\nk=1\nk=2\n", "S", "K", "9", "[S]\nk=9\nk=2\n"},
        {"duplicate sections: the first key of the name", "[S]\na=1\n[T]\nk=0\n[s]\nk=2\n", "S", "k", "9",
         "[S]\na=1\n[T]\nk=0\n[s]\nk=9\n"},
        {"unnamed section at the file's start", "; c\n[S]\nk=1\n", "", "top", "1", "top=1\n; c\n[S]\nk=1\n"},
        {"delete a key: every line of it", "[S]\nk=1\n j = 2\nk=3\n", "S", "k", nullptr, "[S]\n j = 2\n"},
        {"delete a section: headers and keys", "[S]\nk=1\n; c\n[T]\nt=1\n[s]\nm=2\n", "s", nullptr, nullptr,
         "; c\n[T]\nt=1\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "S", "k", "2", "\xEF\xBB\xBF[S]\r\nk=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = root.sub("lines.ini");
        WriteRaw(file, c.before);
        ASSERT_TRUE(ini::WriteString(c.section, c.key, c.value, file));
        EXPECT_EQ(ReadFile(file), c.after);
        // The file keeps the blanks of a written value but the reader cuts them, so the expected
        // text is trimmed first: "   3.5" is read as "3.5".
        if (c.key && c.value)
            EXPECT_EQ(ini::GetString(c.section, c.key, "<none>", file), TrimForRead(c.value));
        else if (c.key)
            EXPECT_EQ(ini::GetString(c.section, c.key, "<none>", file), "<none>");
    }
    // Nothing to delete: the file is not written.
    const std::string file = root.sub("lines.ini");
    // The last line lacks its end, so a rewrite that completed it would show in the comparison
    // below.
    WriteRaw(file, "[S]\r\nk=1");
    EXPECT_TRUE(ini::WriteString("S", "gone", nullptr, file));
    EXPECT_TRUE(ini::WriteString("Gone", nullptr, nullptr, file));
    EXPECT_EQ(ReadFile(file), "[S]\r\nk=1");
    // A key of blanks only could not be read back.
    EXPECT_FALSE(ini::WriteString("S", "  ", "v", file));
}

TEST(PlatformIni, WriteCreatesAFileButNotItsFolder) {
    plat::testing::TempRoot root;
    ASSERT_TRUE(ini::WriteString("S", "K", "V", root.sub("new.ini")));
    EXPECT_EQ(ini::GetString("S", "K", "", root.sub("new.ini")), "V");
    EXPECT_FALSE(ini::WriteString("S", "K", "V", root.sub("nofolder/new.ini")));
    EXPECT_FALSE(std::filesystem::exists(root.sub("nofolder")));
}

TEST(PlatformIni, LineBreaksCannotBeWritten) {
    plat::testing::TempRoot root;
    std::string file = root.sub("inj.ini");
    ASSERT_TRUE(ini::WriteString("S", "K", "V", file));
    std::string before = ReadFile(file);
    // Written as it stands, this value would add a section of its own to the file.
    EXPECT_FALSE(ini::WriteString("S", "K", "x\n[Evil]\nk=v", file));
    EXPECT_FALSE(ini::WriteString("S\n", "K", "v", file));
    EXPECT_FALSE(ini::WriteString("S]x", "K", "v", file));
    EXPECT_FALSE(ini::WriteString("S", "K=x", "v", file));
    // A line that starts with one of these is read as a header or a comment, so the key could not
    // be found again.
    for (const char* key : {"[e", ";k", "#k"})
        EXPECT_FALSE(ini::WriteString("S", key, "v", file)) << key;
    EXPECT_EQ(ReadFile(file), before);
}

TEST(PlatformIni, UnwritableFolderGivesFalseAndNoTempFile) {
    plat::testing::TempRoot root;
    std::string folder = root.sub("ro");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string file = folder + "/s.ini";
    WriteRaw(file, "[S]\nK=old\n");
    // Gives an int so that it can serve as the child's exit status: 1 if the write went through, 0
    // if it was refused. 2 is kept for a child that could not change its user.
    auto attempt = [&] { return ini::WriteString("S", "K", "new", file) ? 1 : 0; };
    if (::geteuid() == 0) {
        // The superuser may write anywhere: try as an ordinary user instead.
        ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
        // Giving up the superuser's rights cannot be undone in a process, so it happens in a child
        // and the test itself keeps them for the checks that follow.
        int rc = plat::testing::RunChild([&] {
            // The group goes first: once the user id has changed, the process may no longer set
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 2;
            return attempt();
        });
        EXPECT_EQ(rc, 0);
    } else {
        // Just the folder loses its write permission; the file keeps its own. The write must fail
        // all the same, so it depends on being able to create entries in the folder.
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        EXPECT_EQ(attempt(), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    EXPECT_EQ(ini::GetString("S", "K", "", file), "old");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    // The one entry is s.ini itself; anything a failed write left beside it would raise the count.
    EXPECT_EQ(entries, 1u);
}

TEST(PlatformIni, DamagedFileReadsAsDefaultsAndIsKept) {
    plat::testing::TempRoot root;
    std::string file = root.sub("bin.ini");
    // The length is given because the text holds zero bytes, at the first of which a plain C
    // string would end: 7 + 3 + 4 + 4 = 18. The literal is split after \x7f since the E of "ELF"
    // is a hex digit and would be drawn into the escape.
    std::string garbage("\x7f" "ELF\x02\x01\x01\0\0\0[S]\nK=1\n", 18);
    WriteRaw(file, garbage);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ini::GetString("S", "K", "dflt", file), "dflt");
    EXPECT_EQ(ini::GetInt("S", "K", 9, file), 9);
    EXPECT_TRUE(ini::SectionNames(file).empty());
    EXPECT_FALSE(ini::WriteString("S", "K", "2", file));
    std::string err = testing::internal::GetCapturedStderr();
    // Three reads and a write meet the damage, yet together they print a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ReadFile(file), garbage);
}

TEST(PlatformIni, WritersInSeveralProcessesKeepEachOthersKeys) {
    plat::testing::TempRoot root;
    std::string file = root.sub("shared.ini");
    constexpr int kChildren = 4, kEach = 8;
    pid_t kids[kChildren];
    for (int c = 0; c < kChildren; ++c)
        kids[c] = plat::testing::StartChild([&, c] {
            for (int i = 0; i < kEach; ++i)
                if (!ini::WriteString("S", ("k" + std::to_string(c) + "_" + std::to_string(i)).c_str(),
                                      std::to_string(i).c_str(), file))
                    return 1;
            return 0;
        });
    // All children must have ended before the file is read, and the 0 from each says that none of
    // its eight writes was refused.
    for (pid_t kid : kids)
        EXPECT_EQ(plat::testing::JoinChild(kid), 0);
    // All 32 keys must be there. A lost one reads as -1, which no child writes, since the values
    // run from 0 to 7.
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(ini::GetInt("S", "k" + std::to_string(c) + "_" + std::to_string(i), -1, file), i);
}

}  // namespace
