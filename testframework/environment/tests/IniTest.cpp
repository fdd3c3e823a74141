/*
 * These tests drive CIni, the settings store, through real files in a temporary folder: write
 * bytes, load them, read or change values, then compare the bytes on disk. Most tests share one
 * fixture that supplies a fresh path, while the table-driven suites run one body over many causes
 * or file contents. A change is normally saved at once, so the tests read the file back while the
 * store is still alive. Delayed saving moves that write to the switch-off or to the end of the
 * store's life, which is why many stores sit in their own block. A second store loading the same
 * path proves that what was saved reads back the same.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "EnvironmentTestFiles.h"
#include "environment/Ini.h"
#include "qln_test_root.h"

namespace {

using envtest::ReadAll;
using envtest::WriteAll;

// The order of the members matters: path is initialised from root, so root must be declared first.
// No file exists at path until a test writes one, which lets a test prove that nothing was saved
// by checking that the path is still absent.
struct IniFixture : ::testing::Test {
    plat::testing::TempRoot root;
    std::string path = root.sub("settings.ini");
};

struct IntCase {
    const char* value;
    int expected;
};

// A number is read from the front of the value and the rest is ignored, so "12ab" gives 12. A
// value with no leading number, an empty value and a missing key all give the caller's 99, so the
// default alone does not tell them apart.
TEST_F(IniFixture, GetIntTakesTheLeadingNumberElseTheDefault) {
    WriteAll(path, "[S]\r\na = 12ab\r\nb = ab\r\nc =\r\nd = -7\r\ne =  42 \r\n");
    CIni ini;
    ini.Load(path);
    const std::pair<const char*, int> cases[] = {{"a", 12}, {"b", 99}, {"c", 99}, {"d", -7}, {"e", 42}, {"missing", 99}};
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ini.GetInt("S", key, 99), expected) << key;
    // GetBool follows the same rule: 12 is not zero and so true, while "ab" has no number and
    // gives the default.
    EXPECT_TRUE(ini.GetBool("S", "a", false));
    EXPECT_FALSE(ini.GetBool("S", "b", false));
    // Section and key are both asked for in the other case than the file has, and the string read
    // returns the whole text, not just the number.
    EXPECT_EQ(ini.GetString("s", "A", "x"), "12ab");
}

// Settings files lie in folders the group shares: a FIFO in a file's place
// loads as an empty store at once instead of waiting for a writer for ever.
TEST_F(IniFixture, AFifoInTheFilesPlaceLoadsAsEmpty) {
    // An assertion and not an expectation: if the FIFO could not be made, the path would simply be
    // missing, and the test would pass without trying what it is about.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    CIni ini;
    ini.Load(path);
    EXPECT_EQ(ini.GetString("S", "a", "none"), "none");
}

// Each setter rewrites the file before it returns, so the bytes can be compared while the store is
// open. The keys are chosen so that sorting would show: Zeta was written before alpha and must
// stay there, both in the file and in the key list.
TEST_F(IniFixture, SavedFileHasCrLfLinesAndKeepsTheFileOrder) {
    CIni ini;
    ini.Load(path);
    // The file does not exist yet. A store loaded from a missing path still counts as open, and
    // the first write creates the file.
    EXPECT_TRUE(ini.IsOpen());
    ASSERT_TRUE(ini.SetValue("Result", "Zeta", "1"));
    ASSERT_TRUE(ini.SetValue("Result", "alpha", "two words"));
    ASSERT_TRUE(ini.WriteInt("Result", "Mid", -5));
    ASSERT_TRUE(ini.WriteShort("Result", "Short", 7));
    EXPECT_EQ(ReadAll(path), "[Result]\r\nZeta = 1\r\nalpha = two words\r\nMid = -5\r\nShort = 7\r\n");
    CIni back;
    back.Load(path);
    EXPECT_EQ(back.GetSectionKeys("result"), (std::vector<std::string>{"Zeta", "alpha", "Mid", "Short"}));
}

// Every typed writer prints through a default string stream: six
// significant digits for a double, never a sign for an unsigned value.
TEST_F(IniFixture, TypedWritersPrintWithTheStreamsDefaultFormat) {
    CIni ini;
    ini.Load(path);
    // The prefix is put before the key name on writing, so "d1" is stored as "P_d1" in the
    // expected bytes below.
    ini.SetKeyPrefix("P_");
    ASSERT_TRUE(ini.WriteDouble("R", "d1", 1.23456789));
    ASSERT_TRUE(ini.WriteDouble("R", "d2", 1e-07));
    ASSERT_TRUE(ini.WriteDouble("R", "d3", 1234567.0));
    ASSERT_TRUE(ini.WriteDouble("R", "d4", -2.5));
    ASSERT_TRUE(ini.WriteUnsigned("R", "u1", 4294967295u));
    ASSERT_TRUE(ini.WriteUnsigned("R", "u2", 0u));
    ASSERT_TRUE(ini.WriteBool("R", "b1", true));
    ASSERT_TRUE(ini.WriteBool("R", "b0", false));
    // A key written again keeps its place and takes the new value.
    ASSERT_TRUE(ini.WriteDouble("R", "d1", 2.0));
    // The first value of d1 is gone by now, and 2.0 prints as "2" without a decimal point.
    // 1234567.0 has seven digits, one more than the stream keeps, so it becomes 1.23457e+06.
    EXPECT_EQ(ReadAll(path),
              "[R]\r\nP_d1 = 2\r\nP_d2 = 1e-07\r\nP_d3 = 1.23457e+06\r\nP_d4 = -2.5\r\n"
              "P_u1 = 4294967295\r\nP_u2 = 0\r\nP_b1 = 1\r\nP_b0 = 0\r\n");
    // The rounding of 1.23456789 cannot be seen above because d1 was overwritten, so a second file
    // without a prefix shows it: the value kept in memory is already the printed text 1.23457.
    CIni first;
    first.Load(root.sub("first.ini"));
    ASSERT_TRUE(first.WriteDouble("R", "d", 1.23456789));
    EXPECT_EQ(first.GetString("R", "d", ""), "1.23457");
}

// The second write differs from the first in the case of both the section and the key, yet must
// land on the same entry. One key with the value 2 proves that neither a second section nor a
// second key was made.
TEST_F(IniFixture, SectionNamesOfAnyCaseAreOne) {
    CIni ini;
    ini.Load(path);
    ASSERT_TRUE(ini.SetValue("setup", "Key", "1"));
    ASSERT_TRUE(ini.SetValue("Setup", "key", "2"));
    EXPECT_EQ(ini.GetSectionKeys("SETUP").size(), 1u);
    EXPECT_EQ(ini.GetString("setup", "KEY", ""), "2");
}

// Result files are loaded again by the next run (a retried task, another
// program on the same file); their keys are written padded to line up.
TEST_F(IniFixture, PaddedKeyWrittenAgainAfterALoadStaysOneKey) {
    {
        CIni first;
        first.Load(path);
        // The four blanks bring the name to 13 characters, the length of TimeInSeconds, so the
        // equal signs line up. The padding reaches the file on this first save.
        ASSERT_TRUE(first.SetValue("Task 1", "QlnResult    ", "???"));
        ASSERT_TRUE(first.SetValue("Task 1", "TimeInSeconds", "2.5"));
    }
    EXPECT_EQ(ReadAll(path), "[Task 1]\r\nQlnResult     = ???\r\nTimeInSeconds = 2.5\r\n");
    for (int run = 0; run < 2; ++run) {
        CIni again;
        again.Load(path);
        EXPECT_EQ(again.GetString("Task 1", "QlnResult    ", ""), run == 0 ? "???" : "0");
        ASSERT_TRUE(again.SetValue("Task 1", "QlnResult    ", "0"));
        // Loading strips the blanks around a key, so the listed name is the short one. A padded
        // name passed by the caller has to match it, for reads as well as for writes.
        EXPECT_EQ(again.GetSectionKeys("Task 1"), (std::vector<std::string>{"QlnResult", "TimeInSeconds"}));
        EXPECT_EQ(again.GetString("Task 1", "QlnResult", ""), "0");
    }
    // The padding is lost here: the key took its trimmed name from the load, and the later write
    // changed only the value.
    EXPECT_EQ(ReadAll(path), "[Task 1]\r\nQlnResult = 0\r\nTimeInSeconds = 2.5\r\n");
    // Blanks around a section name are the parser's too.
    CIni third;
    third.Load(path);
    EXPECT_EQ(third.GetString(" task 1 ", "timeinseconds", ""), "2.5");
}

// With delayed saving on, a change stays in memory and the end of the store's life writes it. The
// inner block ends that life, so the file may be checked right after it.
TEST_F(IniFixture, DelayedSaveWritesOnceAtTheEnd) {
    {
        CIni ini;
        ini.Load(path);
        ini.SetDelayedSave(true);
        ASSERT_TRUE(ini.SetValue("S", "k", "v"));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(ReadAll(path), "[S]\r\nk = v\r\n");

    // Switching it off while it is off writes nothing (the file changed behind us stays).
    CIni ini;
    // The store now holds k = v while the file is given other content. Any write would replace the
    // word "outside", so its survival proves that none took place.
    ini.Load(path);
    WriteAll(path, "outside");
    ini.SetDelayedSave(false);
    EXPECT_EQ(ReadAll(path), "outside");
    // Switching it off after delayed changes writes them.
    ini.SetDelayedSave(true);
    ini.SetValue("S", "k2", "v2");
    EXPECT_EQ(ReadAll(path), "outside");
    ini.SetDelayedSave(false);
    // The save writes the whole store from memory and does not merge with the file: "outside"
    // disappears, and k comes back from the load made before the file was changed.
    EXPECT_EQ(ReadAll(path), "[S]\r\nk = v\r\nk2 = v2\r\n");
}

// An empty key name stands for the whole section. A delete that finds nothing returns false and
// must not save, which the marker text would reveal since it differs from what the store holds.
TEST_F(IniFixture, DeleteKeyOfAMissingSectionWritesNothing) {
    WriteAll(path, "[A]\r\nx = 1\r\n");
    CIni ini;
    ini.Load(path);
    WriteAll(path, "untouched");
    EXPECT_FALSE(ini.DeleteKey("Missing", ""));
    EXPECT_FALSE(ini.DeleteKey("A", "nothing"));
    EXPECT_EQ(ReadAll(path), "untouched");
    // Removing the last key leaves the empty section with its head line. Only the delete with an
    // empty key name takes the head away too, and then the file is left with no bytes at all.
    EXPECT_TRUE(ini.DeleteKey("a", "X"));
    EXPECT_EQ(ReadAll(path), "[A]\r\n");
    EXPECT_TRUE(ini.DeleteKey("A", ""));
    EXPECT_EQ(ReadAll(path), "");
}

// The source keys are found under their plain names and the prefix is added on the way to the
// target, so b arrives as P_b. The order b before a is kept, and the source section is gone from
// the saved file.
TEST_F(IniFixture, CopyAndMoveSectionWithPrefix) {
    WriteAll(path, "[Src]\r\nb = 2\r\na = 1\r\n");
    CIni ini;
    ini.Load(path);
    ini.SetKeyPrefix("P_");
    ASSERT_TRUE(ini.MoveSection("Src", "Dst"));
    EXPECT_EQ(ReadAll(path), "[Dst]\r\nP_b = 2\r\nP_a = 1\r\n");
}

// Each name or value here would read back as something else: a line break starts a new line, "]"
// ends a section head early, a leading "[" looks like a head, a leading ";" like a comment, and
// "a=b" would split at its equal sign. The closing check shows that no refused call created the
// file.
TEST_F(IniFixture, LineBreaksAreRefused) {
    CIni ini;
    ini.Load(path);
    EXPECT_FALSE(ini.SetValue("S", "k", "two\nlines"));
    EXPECT_FALSE(ini.SetValue("S", "k\r", "v"));
    EXPECT_FALSE(ini.SetValue("S\n[Injected]", "k", "v"));
    EXPECT_FALSE(ini.SetValue("S]x", "k", "v"));
    EXPECT_FALSE(ini.SetValue("S", "[T]", "v"));
    EXPECT_FALSE(ini.SetValue("S", ";k", "v"));
    EXPECT_FALSE(ini.SetValue("S", "a=b", "v"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Ways a save fails while the old file stays: the folder refuses new files
// (root writes there anyway), or the folder is gone for a while (whoever runs).
struct SaveFailure {
    const char* name;
    // True for a cause that relies on folder permissions. Such a case is skipped for root, whose
    // saves would succeed and make the test fail for no fault of the store.
    bool byPermissions;
    // Makes saves fail; returns where the old file stands meanwhile.
    std::string (*breakSaves)(const std::string& folder);
    // Undoes breakSaves, so that the same store can save again to its original path.
    void (*mend)(const std::string& folder);
};

class FailedSave : public IniFixture, public ::testing::WithParamInterface<SaveFailure> {};

// A failed save is reported by the return value, but the new value stays in memory. The next
// successful save therefore writes both changes, the failed one and the later one, without the
// caller repeating anything.
TEST_P(FailedSave, IsFalseAndKeepsTheChange) {
    const SaveFailure& c = GetParam();
    if (c.byPermissions && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const std::string folder = root.sub("saves");
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/r.ini";
    WriteAll(file, "[S]\r\nk = old\r\n");
    CIni ini;
    ini.Load(file);
    // The old file may have moved with its folder, so it is read where breakSaves says it stands
    // and not under the path that was loaded.
    const std::string oldFile = c.breakSaves(folder);
    EXPECT_FALSE(ini.SetValue("S", "k", "new"));
    EXPECT_EQ(ini.GetString("S", "k", ""), "new");
    EXPECT_EQ(ReadAll(oldFile), "[S]\r\nk = old\r\n");
    // Exactly one entry, the old file itself, may be in the folder. A half-written helper file
    // left by the failed save would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(oldFile).parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    c.mend(folder);
    EXPECT_TRUE(ini.SetValue("S", "other", "1"));
    EXPECT_EQ(ReadAll(file), "[S]\r\nk = new\r\nother = 1\r\n");
}

const SaveFailure kSaveFailures[] = {
    {"ReadOnlyFolder", true,
     [](const std::string& folder) {
         ::chmod(folder.c_str(), 0500);
         // Mode 0500 still lets the folder be listed and entered, so the old file can be read, but
         // no entry can be created or renamed in it.
         return folder + "/r.ini";
     },
     [](const std::string& folder) { ::chmod(folder.c_str(), 0700); }},
    {"FolderGone", false,
     [](const std::string& folder) {
         // Renaming the folder takes the old file along unchanged and leaves nothing under the
         // loaded path, so this cause works for root as well.
         std::filesystem::rename(folder, folder + ".away");
         return folder + ".away/r.ini";
     },
     [](const std::string& folder) { std::filesystem::rename(folder + ".away", folder); }},
};

// The case name becomes the last part of the test name. Googletest accepts only unique names of
// letters, digits and underscores there, which binds whoever adds a row.
INSTANTIATE_TEST_SUITE_P(Causes, FailedSave, ::testing::ValuesIn(kSaveFailures),
                         [](const ::testing::TestParamInfo<SaveFailure>& info) { return info.param.name; });

// A save does not create missing parent folders. As with the other failures, the call returns
// false and the value can still be read from memory.
TEST_F(IniFixture, SaveIntoAMissingFolderFails) {
    CIni ini;
    ini.Load(root.sub("no/such/folder.ini"));
    EXPECT_FALSE(ini.SetValue("S", "k", "v"));
    EXPECT_EQ(ini.GetString("S", "k", ""), "v");
}

TEST_F(IniFixture, DamagedFileIsNeverWrittenOver) {
    static const char damaged[] = "[S]\r\nk = 1\r\n\x00\x01\xFF\xFE garbage\r\n[T\r\nj = 2\r\n";
    // The length is given because the data holds a zero byte, at which a plain C string would end.
    // One is taken off sizeof for the terminator that the compiler adds.
    const std::string bytes(damaged, sizeof damaged - 1);
    WriteAll(path, bytes);
    {
        CIni ini;
        ini.Load(path);
        EXPECT_TRUE(ini.IsDamaged());
        // The valid line k = 1 stands before the damage and is still not read: a damaged file
        // counts as empty as a whole, not just from the bad place on.
        EXPECT_EQ(ini.GetInt("S", "k", 0), 0);
        EXPECT_FALSE(ini.SetValue("S", "k", "3"));
        // Delayed saving opens a second way to the file, the write at the end of the store's life.
        // It has to respect the damage as well, so the bytes are compared only after the block.
        ini.SetDelayedSave(true);
        ini.SetValue("S", "x", "4");
    }
    EXPECT_EQ(ReadAll(path), bytes);
}

// The size limit: a file up to it is read as any other; one byte more and
// it is not read, counts as damaged and is never written over. A huge file
// (sparse here) is refused from its size without reading it.
TEST_F(IniFixture, FilesBeyondTheSizeLimitAreNotRead) {
    const std::string head = "[S]\r\nk = 1\r\n;";
    // The head takes 13 bytes and the final line break 2, so the comment line is filled with the
    // limit less 15 characters and the file ends exactly on the limit.
    const std::string atLimit = head + std::string(CIni::kMaxFileBytes - head.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(atLimit.size(), CIni::kMaxFileBytes);
    WriteAll(path, atLimit);
    {
        CIni ini;
        ini.Load(path);
        EXPECT_FALSE(ini.IsDamaged());
        EXPECT_FALSE(ini.IsTooLarge());
        EXPECT_EQ(ini.GetInt("S", "k", 0), 1);
    }
    const std::string beyond = atLimit + "\n";
    WriteAll(path, beyond);
    CIni ini;
    // Size 0 means leave the file as it is, one byte over the limit. The second round stretches it
    // to 1 GiB with truncate, which allocates no data on file systems with sparse files. One store
    // loads both, so the state of the first load must not disturb the second.
    for (const uint64_t size : {uint64_t{0}, uint64_t{1} << 30}) {
        if (size != 0) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
        }
        ::testing::internal::CaptureStderr();
        ini.Load(path);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "CIni: " + path + " is damaged (larger than 16777216 bytes); it is read as empty and not written\n");
        EXPECT_TRUE(ini.IsDamaged());
        EXPECT_TRUE(ini.IsTooLarge());
        EXPECT_EQ(ini.GetInt("S", "k", 0), 0);
        EXPECT_FALSE(ini.SetValue("S", "k", "2"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The size is still 1 GiB, so the refused SetValue did not replace the file. Its size is
    // compared because reading a gigabyte back would be slow.
    EXPECT_EQ(st.st_size, off_t{1} << 30);
    // The next load of a file within the limit reads it.
    WriteAll(path, "[S]\r\nk = 3\r\n");
    // The same store is used on purpose: both flags describe the latest load and must be cleared
    // by a good one.
    ini.Load(path);
    EXPECT_FALSE(ini.IsTooLarge());
    EXPECT_FALSE(ini.IsDamaged());
    EXPECT_EQ(ini.GetInt("S", "k", 0), 3);
}

// Files the parser reads loosely: saved, they would come back with keys in
// other sections or under other names. Such a file reads as empty, is never
// written over and says why; files that only look odd are read and saved as
// they are.
struct LooseCase {
    const char* name;
    // A std::string, since some rows are joined from the byte-order mark and text while the
    // program starts.
    std::string bytes;
    const char* why;  // null: read and saved normally
};

class LooseFiles : public IniFixture, public ::testing::WithParamInterface<LooseCase> {};

// One body serves both kinds of row. With a reason set, the file must read as empty, refuse each
// change and keep its bytes. Without one, everything read from it must come back the same after a
// save forced by adding a key.
TEST_P(LooseFiles, AreRefusedOrComeBackAsRead) {
    const LooseCase& c = GetParam();
    WriteAll(path, c.bytes);
    // Section, key and value of each entry in reading order, so that the comparison after the
    // reload also notices a key that moved to another section or changed its place.
    std::vector<std::tuple<std::string, std::string, std::string>> read;
    ::testing::internal::CaptureStderr();
    {
        CIni ini;
        ini.Load(path);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ini.IsDamaged(), c.why != nullptr);
        if (c.why) {
            EXPECT_EQ(log, "CIni: " + path + " is damaged (" + c.why + "); it is read as empty and not written\n");
            // These are the sections the rows could yield. "Sk" is among them for the row whose
            // head is written "[Sk ]".
            for (const char* section : {"", "S", "T", "Sk"})
                EXPECT_TRUE(ini.GetSectionKeys(section).empty()) << section;
            EXPECT_FALSE(ini.SetValue("New", "k", "v"));
            EXPECT_FALSE(ini.DeleteKey("S", ""));
            // The destructor would write a pending change, so one is left open here to show that
            // it is dropped for a damaged file.
            ini.SetDelayedSave(true);
            ini.SetValue("New", "k", "v");
        } else {
            EXPECT_EQ(log, "");
            // The default "\x02" occurs in no row. If a listed key could not be read back by its
            // own name, that byte would turn up as its value.
            for (const char* section : {"", "S", "T"})
                for (const auto& key : ini.GetSectionKeys(section))
                    read.emplace_back(section, key, ini.GetString(section, key, "\x02"));
            EXPECT_FALSE(read.empty());
            // Adding a key in a new section makes the store write the whole file again, which is
            // the round trip checked below.
            EXPECT_TRUE(ini.SetValue("New", "k", "v"));
        }
    }
    if (c.why) {
        EXPECT_EQ(ReadAll(path), c.bytes);
        return;
    }
    CIni back;
    back.Load(path);
    EXPECT_FALSE(back.IsDamaged());
    std::vector<std::tuple<std::string, std::string, std::string>> again;
    for (const char* section : {"", "S", "T"})
        for (const auto& key : back.GetSectionKeys(section))
            again.emplace_back(section, key, back.GetString(section, key, "\x02"));
    EXPECT_EQ(again, read);
    EXPECT_EQ(back.GetString("New", "k", ""), "v");
}

// This must stay above the table: objects of one source file are initialised in the order they are
// written, and the rows copy this string. The same holds for the table and the instantiation that
// copies it.
const std::string kBom = "\xEF\xBB\xBF";

// clang-format off
const LooseCase kLooseCases[] = {
    {"HeadWithoutBracketBeforeKeys", "[S]\r\nk = 1\r\n[T\r\nj = 2\r\n",                   "a section head read across a line break"},
    {"HeadWithoutBracketAtTheTop",   "[T\nj = 2\n[S]\nk = 1\n",                                "a section head read across a line break"},
    {"HeadCutByACarriageReturn",     "[S]\r\n[T\rj]\r\nk = 1\r\n",                           "a section head read across a line break"},
    {"SecondMarkBeforeAHead",        kBom + kBom + "[Sk ]= \r\nZeta = 1\r\n",                 "a key name starting with a byte-order mark"},
    {"MarkedKeyAfterAnotherKey",     "a = 1\r\n" + kBom + "[S]= x\r\nb = 2\r\n",              "a key name starting with a byte-order mark"},
    {"MarkedKeyInASection",          "[S]\r\n" + kBom + "k = 1\r\n",                           "a key name starting with a byte-order mark"},
    {"MarkOfTheFile",                kBom + "[S]\r\nk = 1\r\n[T]\r\nj = 2\r\n",              nullptr},
    {"HeadWithoutBracketAtTheEnd",   "[S]\r\nk = 1\r\n[T\r\n",                               nullptr},
    {"HeadWithoutBracketThenHead",   "[S]\r\nk = 1\r\n[T\r\n; note\r\n[T]\r\nj = 2\r\n",   nullptr},
    {"EmptyHeadAndBlanks",           "a = 1\r\n[ ]\r\nb = 2\r\n[ S ]\r\n  k  =  x y  \r\n",   nullptr},
    {"BracketsAndMarkInValues",      "[S]\r\nk = [T]\r\nj = " + kBom + "x\r\n[T]\r\ni = ]\r\n", nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, LooseFiles, ::testing::ValuesIn(kLooseCases),
                         [](const ::testing::TestParamInfo<LooseCase>& info) { return info.param.name; });

// A mark at the very start of a file is skipped on loading, so a first key named mark plus "[S]"
// would come back as a section head. Names that begin with the mark are refused in a named section
// as well.
TEST_F(IniFixture, NamesThatWouldReadBackOtherwiseAreRefused) {
    CIni ini;
    ini.Load(path);
    EXPECT_FALSE(ini.SetValue("", kBom + "[S]", "v"));
    EXPECT_FALSE(ini.SetValue("S", kBom + "k", "v"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Odd bytes alone do not make a file damaged. The unclosed "[T" is followed only by a line with an
// empty key, and the store still reads k, accepts a new value and saves it.
TEST_F(IniFixture, GarbageWithoutZeroBytesReadsWhatItCan) {
    WriteAll(path, "\xFF\xFE garbage\r\n[S]\r\nk = 1\r\n[T\r\n=\r\n");
    CIni ini;
    ini.Load(path);
    EXPECT_EQ(ini.GetInt("S", "k", 0), 1);
    EXPECT_TRUE(ini.SetValue("S", "k", "2"));
    CIni back;
    back.Load(path);
    EXPECT_EQ(back.GetInt("S", "k", 0), 2);
}

// Loading a folder gives an empty store. The save must fail without removing the folder to make
// room for the file.
TEST_F(IniFixture, SaveOverAFolderFailsAndKeepsTheChange) {
    std::filesystem::create_directory(path);
    CIni ini;
    ini.Load(path);
    EXPECT_FALSE(ini.SetValue("S", "k", "v"));
    EXPECT_EQ(ini.GetString("S", "k", ""), "v");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Settings files are written by hand: the plain reads take the leading number
// and fall back to the default, as the worker's program files expect.
TEST_F(IniFixture, PlainTypedReadsTakeTheLeadingNumberElseTheDefault) {
    WriteAll(path,
             "[S]\r\nint = 12abc\r\nhex = 0x10\r\nfrac = 1.5\r\nflag2 = 2\r\nflagword = true\r\n"
             "letters = abc\r\nshortbig = 40000\r\nshort = -12x\r\nchar7 =   7\r\nblanks =    \r\ncharA = Abc\r\n"
             "zero = 0\r\nempty =\r\nhalf = 1.5\r\n");
    CIni ini;
    ini.Load(path);
    EXPECT_EQ(ini.GetInt("S", "int", 99), 12);
    // Only decimal digits count: "0x10" stops at the x and gives 0, not 16 and not the default.
    EXPECT_EQ(ini.GetInt("S", "hex", 99), 0);
    EXPECT_EQ(ini.GetInt("S", "frac", 99), 1);
    EXPECT_TRUE(ini.GetBool("S", "flag2", false));
    // The word "true" is not a number, so the default decides. Asking with both defaults shows
    // that the result follows it.
    EXPECT_FALSE(ini.GetBool("S", "flagword", false));
    EXPECT_TRUE(ini.GetBool("S", "flagword", true));
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "frac", 9.0), 1.5);
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "int", 9.0), 12.0);
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "letters", 9.0), 9.0);
    EXPECT_DOUBLE_EQ(ini.GetDouble("S", "empty", 9.0), 9.0);
    EXPECT_EQ(ini.GetShort("S", "short", 5), -12);
    // 40000 lies above 32767, the largest short. The default is returned, not the value wrapped to
    // -25536.
    EXPECT_EQ(ini.GetShort("S", "shortbig", 5), 5);
    EXPECT_EQ(ini.GetShort("S", "missing", 5), 5);
    EXPECT_FLOAT_EQ(ini.GetFloat("S", "letters", 2.5f), 2.5f);
    EXPECT_FLOAT_EQ(ini.GetFloat("S", "half", 2.5f), 1.5f);
    // GetChar takes the first character of the text, so "0" gives the character '0' and "Abc"
    // gives 'A'. A value of blanks only is trimmed to nothing and gives the default.
    EXPECT_EQ(ini.GetChar("S", "zero", 'x'), '0');
    EXPECT_EQ(ini.GetChar("S", "charA", 'x'), 'A');
    EXPECT_EQ(ini.GetChar("S", "empty", 'x'), 'x');
    EXPECT_EQ(ini.GetChar("S", "missing", 'x'), 'x');
    EXPECT_EQ(ini.GetChar("S", "char7", 'x'), '7');
    EXPECT_EQ(ini.GetChar("S", "blanks", 'x'), 'x');
}

struct StrictCase {
    const char* value;  // nullptr: the key is missing
    bool ok;
    // A failed read may still change the target: "abc" leaves 0, while an empty value or a missing
    // key leaves the 77, just as extraction from a standard stream does.
    int32_t asInt;      // what TryGetInt leaves in a target that held 77
    bool asBool;        // what TryGetBool leaves in a target that held false
};

class IniStrictTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(IniStrictTest, StrictReadsSucceedOnlyOnAWholeNumberAndRememberTheFailure) {
    plat::testing::TempRoot root;
    const std::string path = root.sub("strict.ini");
    const StrictCase& c = GetParam();
    WriteAll(path, c.value ? std::string("[Task]\r\nKey = ") + c.value + "\r\n" : "[Task]\r\nOther = 1\r\n");
    CIni ini;
    ini.Load(path);
    int32_t number = 77;
    EXPECT_EQ(ini.TryGetInt("task", "key", number), c.ok) << c.value;
    EXPECT_EQ(number, c.asInt);
    // The failure is remembered in the caller's spelling, "task" and "key", although the file has
    // "Task" and "Key".
    EXPECT_EQ(ini.FailedSection(), c.ok ? "" : "task");
    EXPECT_EQ(ini.FailedKey(), c.ok ? "" : "key");
    bool flag = false;
    const bool boolOk = ini.TryGetBool("task", "key", flag);
    // For a bool the number must be exactly 0 or 1. "2" makes the read fail and still sets the
    // flag to true, so a caller has to look at the return value before using the flag.
    EXPECT_EQ(boolOk, c.ok && (c.asInt == 0 || c.asInt == 1)) << c.value;
    EXPECT_EQ(flag, c.asBool) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Values, IniStrictTest,
                         ::testing::Values(StrictCase{"1", true, 1, true}, StrictCase{"0", true, 0, false},
                                           StrictCase{"12abc", true, 12, true}, StrictCase{"2", true, 2, true},
                                           StrictCase{"-3", true, -3, true}, StrictCase{"abc", false, 0, false},
                                           StrictCase{"", false, 77, false}, StrictCase{nullptr, false, 77, false}));

// Text after the number is tolerated, and TryGetString takes only the first word, unlike
// GetString. The targets hold known values beforehand, so that a read of a missing key can be seen
// to leave them alone.
TEST_F(IniFixture, StrictReadsOfOtherTypes) {
    WriteAll(path, "[S]\r\nd = 2.5mm\r\nw = first second\r\nu = 42\r\nneg = -5\r\nbad = x1\r\n");
    CIni ini;
    ini.Load(path);
    double d = 0;
    EXPECT_TRUE(ini.TryGetDouble("S", "d", d));
    EXPECT_DOUBLE_EQ(d, 2.5);
    std::string word = "old";
    EXPECT_TRUE(ini.TryGetString("S", "w", word));
    EXPECT_EQ(word, "first");
    EXPECT_FALSE(ini.TryGetString("S", "missing", word));
    EXPECT_EQ(word, "first");
    uint32_t u = 9;
    EXPECT_TRUE(ini.TryGetUInt("S", "u", u));
    EXPECT_EQ(u, 42u);
    u = 9;
    EXPECT_FALSE(ini.TryGetUInt("S", "missing", u));
    EXPECT_EQ(u, 9u);
    EXPECT_EQ(ini.FailedKey(), "missing");
    // A negative number is refused for an unsigned target instead of wrapping round to a large
    // value. This failure also replaces the remembered key "missing".
    EXPECT_FALSE(ini.TryGetUInt("S", "neg", u));
    EXPECT_EQ(ini.FailedKey(), "neg");
    EXPECT_FALSE(ini.TryGetDouble("S", "bad", d));
    EXPECT_EQ(ini.FailedSection(), "S");
    EXPECT_EQ(ini.FailedKey(), "bad");
    // A later success does not clear what the caller may still report.
    EXPECT_TRUE(ini.TryGetDouble("S", "d", d));
    EXPECT_EQ(ini.FailedKey(), "bad");
}

}  // namespace

// A list written as repeated keys stays a line per value, in the order
// written, through a save and a load; every other write keeps one line.
TEST_F(IniFixture, AppendedKeysStayRepeatedThroughSaveAndLoad) {
    {
        CIni ini;
        ini.Load(path);
        ASSERT_TRUE(ini.SetValue("S", "Count", "3"));
        for (const char* v : {"1", "2", "3"})
            ASSERT_TRUE(ini.AppendValue("S", "Value    ", v));
        ASSERT_TRUE(ini.SetValue("S", "Result", "ok"));
        // A read of a single value from a repeated key gives the last one. The short name finds
        // the lines that were appended under the padded name.
        EXPECT_EQ(ini.GetString("S", "Value", ""), "3");
    }
    EXPECT_EQ(ReadAll(path), "[S]\r\nCount = 3\r\nValue     = 1\r\nValue     = 2\r\nValue     = 3\r\nResult = ok\r\n");
    CIni back;
    back.Load(path);
    ASSERT_FALSE(back.IsDamaged());
    EXPECT_EQ(back.GetValues("S", "value"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(back.GetSectionKeys("S"), (std::vector<std::string>{"Count", "Value", "Result"}));
    // Lines are counted, not keys: Count, three times Value, and Result make five, while the key
    // list above names Value once.
    ASSERT_EQ(back.GetSectionLines("S").size(), 5u);
    // A copy keeps the lines; a plain write replaces all of them by one.
    ASSERT_TRUE(back.CopySection("S", "T"));
    EXPECT_EQ(back.GetValues("T", "Value"), (std::vector<std::string>{"1", "2", "3"}));
    // The three lines shrink to one, which keeps the place of the key between Count and Result.
    ASSERT_TRUE(back.SetValue("S", "Value", "9"));
    EXPECT_EQ(back.GetValues("S", "Value"), (std::vector<std::string>{"9"}));
    EXPECT_EQ(back.GetSectionKeys("S"), (std::vector<std::string>{"Count", "Value", "Result"}));
}

// A repeated key in a file written elsewhere is no damage. Reads of one value take the last line,
// and GetValues still gives both in file order.
TEST_F(IniFixture, AFileWithARepeatedKeyReadsItsLastValue) {
    WriteAll(path, "[S]\r\nk = 1\r\nj = 5\r\nk = 2\r\n");
    CIni ini;
    ini.Load(path);
    ASSERT_FALSE(ini.IsDamaged());
    EXPECT_EQ(ini.GetInt("S", "k", 0), 2);
    EXPECT_EQ(ini.GetValues("S", "k"), (std::vector<std::string>{"1", "2"}));
}
