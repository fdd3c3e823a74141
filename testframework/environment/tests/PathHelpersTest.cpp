/*
 * Runs the path helpers against real files below a temporary root and checks both the returned
 * value and what is left on disk. Helpers that search for a free name change their argument in
 * place, so those tests first occupy names and then read the argument back. The tests that open a
 * file manager start no program: a fixture installs a fake program runner and a fake session bus,
 * which record what they receive and succeed or fail as the test sets them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "EnvironmentTestFiles.h"
#include "environment/PathHelpers.h"
#include "platform/notify.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"
#include "qln_test_root.h"

namespace {

using envtest::ReadAll;
using envtest::WriteAll;

TEST(MakeUniqueFileName, NumbersUpTo999) {
    plat::testing::TempRoot root;
    std::string name = "scan.con";
    // A name that is still free comes back unchanged.
    EXPECT_TRUE(MakeUniqueFileName(root.path(), name));
    EXPECT_EQ(name, "scan.con");
    WriteAll(root.sub("scan.con"), "");
    // Together with scan.con this takes every name up to scan-998.con, so the search has to go to
    // the last number it may use.
    for (int n = 1; n <= 998; ++n)
        WriteAll(root.sub("scan-" + std::to_string(n) + ".con"), "");
    // The folder may end in a slash or not. The number goes in front of the extension.
    EXPECT_TRUE(MakeUniqueFileName(root.path() + "/", name));
    EXPECT_EQ(name, "scan-999.con");
    WriteAll(root.sub("scan-999.con"), "");
    // Reset because the previous call left scan-999.con in the variable. With all 1000 names
    // taken, the call fails and leaves the name as it was passed.
    name = "scan.con";
    EXPECT_FALSE(MakeUniqueFileName(root.path(), name));
    EXPECT_EQ(name, "scan.con");
}

// Taken means that an entry of that name exists, whatever its type and rights: a.txt is a folder
// and a-1.txt has mode 0, so the first free name is a-2.txt.
TEST(MakeUniqueFileName, AFolderOrUnreadableFileCountsAsTaken) {
    plat::testing::TempRoot root;
    std::filesystem::create_directory(root.sub("a.txt"));
    WriteAll(root.sub("a-1.txt"), "");
    ::chmod(root.sub("a-1.txt").c_str(), 0);
    std::string name = "a.txt";
    EXPECT_TRUE(MakeUniqueFileName(root.path(), name));
    EXPECT_EQ(name, "a-2.txt");
}

// The argument is a whole path with a closing slash, and the slash stays behind the added number:
// run, run_1 and run_2 exist, so run/ becomes run_3/.
TEST(MakeUniqueFolderName, AnythingOfTheNameMovesOn) {
    plat::testing::TempRoot root;
    std::string folder = root.sub("run/");
    EXPECT_TRUE(MakeUniqueFolderName(folder));
    EXPECT_EQ(folder, root.sub("run/"));
    std::filesystem::create_directory(root.sub("run"));
    std::filesystem::create_directory(root.sub("run_1"));
    ::chmod(root.sub("run_1").c_str(), 0500);  // read-only: taken all the same
    WriteAll(root.sub("run_2"), "a file");
    folder = root.sub("run/");
    EXPECT_TRUE(MakeUniqueFolderName(folder));
    EXPECT_EQ(folder, root.sub("run_3/"));
    ::chmod(root.sub("run_1").c_str(), 0700);
}

TEST(CopyFileTailToFolder, WholeTailAndEmpty) {
    plat::testing::TempRoot root;
    std::filesystem::create_directory(root.sub("out"));
    // Each byte equals its own offset, so a tail cut at the wrong place cannot compare equal. The
    // zero byte at the start also shows that the copy does not treat the data as text.
    std::string bytes;
    for (int i = 0; i < 50; ++i)
        bytes.push_back(static_cast<char>(i));
    WriteAll(root.sub("src.bin"), bytes);
    // The third argument is the most bytes to copy, counted from the end. 100 exceeds the 50 bytes
    // present, so the whole file is copied.
    EXPECT_TRUE(CopyFileTailToFolder(root.sub("src.bin"), root.sub("out"), 100));
    EXPECT_EQ(ReadAll(root.sub("out/src.bin")), bytes);
    // With a limit of 10 the bytes from offset 40 on are copied. The prefix is joined to the file
    // name with an underscore.
    EXPECT_TRUE(CopyFileTailToFolder(root.sub("src.bin"), root.sub("out/"), 10, "tail"));
    EXPECT_EQ(ReadAll(root.sub("out/tail_src.bin")), bytes.substr(40));
    // Zero means no limit, not an empty copy.
    EXPECT_TRUE(CopyFileTailToFolder(root.sub("src.bin"), root.sub("out"), 0, "all"));
    EXPECT_EQ(ReadAll(root.sub("out/all_src.bin")), bytes);

    WriteAll(root.sub("empty.bin"), "");
    // An empty source counts as success but creates no target file, so a true result does not
    // prove that a copy exists.
    EXPECT_TRUE(CopyFileTailToFolder(root.sub("empty.bin"), root.sub("out"), 0));
    EXPECT_FALSE(std::filesystem::exists(root.sub("out/empty.bin")));
    EXPECT_FALSE(CopyFileTailToFolder(root.sub("missing.bin"), root.sub("out"), 0));
    EXPECT_FALSE(CopyFileTailToFolder(root.sub("src.bin"), root.sub("no/such"), 0));
}

// Replacement works byte by byte: a two-byte UTF-8 letter gives two underscores. Dots are replaced
// as well, so a serial of ".." cannot name the parent folder. The entry with a zero byte passes
// its length, since a plain literal would end at that byte.
TEST(SerialNumberFolderName, OnlyLettersDigitsDashAndUnderscoreStay) {
    const std::pair<std::string, std::string> cases[] = {
        {"ABC12345", "ABC12345"}, {"ab-C_9", "ab-C_9"}, {"..", "__"},       {"a/b\\c", "a_b_c"},
        {"SN 1.2", "SN_1_2"},     {"", ""},             {"\xc3\xa9x", "__x"}, {std::string("a\0b", 3), "a_b"},
    };
    for (const auto& [serial, name] : cases)
        EXPECT_EQ(SerialNumberFolderName(serial), name) << serial;
}

// A ".." removes the part before it, and one with nothing left to remove stays, even behind the
// root: in /a/../../b the first ".." cancels a and the second remains, giving /../b. Inner "."
// parts go, but a leading "./" is kept.
TEST(NormalizePath, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/c.txt", "/a/b/c.txt"},     {"/a/./b/./c", "/a/b/c"},        {"/a/b/../c", "/a/c"},
        {"a/b/../../c", "c"},             {"../a/b", "../a/b"},            {"/../a", "/../a"},
        {"x/../../y", "../y"},            {"/a/b/c/../../d", "/a/d"},      {"/a/../../b", "/../b"},
        {"./a", "./a"},
    };
    for (const auto& [in, expected] : cases) {
        std::string p = in;
        NormalizePath(p);
        EXPECT_EQ(p, expected) << in;
    }
}

TEST(DeleteFolderFiles, FilesGoFoldersAndDotNamesStay) {
    plat::testing::TempRoot root;
    WriteAll(root.sub("a.txt"), "");
    WriteAll(root.sub("noextension"), "");
    WriteAll(root.sub(".hidden"), "");
    std::filesystem::create_directory(root.sub("sub"));
    // The result is the number of files deleted, here a.txt and noextension.
    EXPECT_EQ(DeleteFolderFiles(root.path() + "/"), 2);
    EXPECT_TRUE(std::filesystem::exists(root.sub(".hidden")));
    EXPECT_TRUE(std::filesystem::exists(root.sub("sub")));
    EXPECT_FALSE(std::filesystem::exists(root.sub("noextension")));
}

// Logs each command line instead of starting it. Run and Start share one path, so a test sees the
// call whichever of them the code uses.
struct FakeRunner : plat::IProgramRunner {
    std::vector<std::vector<std::string>> started;
    // Zero lets the start succeed; another value is handed back as the errno of a failed start.
    int error = 0;
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        plat::RunResult r;
        r.started = error == 0;
        r.error = error;
        return r;
    }
};

// Records the URIs even when it is set to refuse, so a test can tell a refused request from one
// that was not made.
struct FakeBus : plat::session::ISessionBus {
    std::vector<std::vector<std::string>> calls;
    bool answer = true;
    bool ShowItems(const std::vector<std::string>& uris, std::string& error) override {
        calls.push_back(uris);
        if (!answer)
            error = "no file manager";
        return answer;
    }
};

// Global because Note is a free function with no object to store into; the fixture empties it
// before each test.
std::vector<std::string> g_notes;
void Note(plat::NotifyKind, const std::string&, const std::string& text) { g_notes.push_back(text); }

struct ExplorerFixture : ::testing::Test {
    FakeRunner runner;
    FakeBus bus;
    // Installs Note while the members are initialised and keeps the handler it replaces for the
    // destructor.
    plat::NotifyHandler previous = plat::SetNotifyHandler(Note);
    ExplorerFixture() {
        g_notes.clear();
        SetExplorerSeamForTesting(&runner, &bus);
    }
    // The seam holds pointers to runner and bus. It is cleared in the destructor body, which runs
    // before those members are destroyed.
    ~ExplorerFixture() override {
        SetExplorerSeamForTesting(nullptr, nullptr);
        plat::SetNotifyHandler(previous);
    }
};

// A closing separator marks the path as a folder. Backslashes become slashes, and the path is a
// single argument, so its space needs no quoting.
TEST_F(ExplorerFixture, FolderPathOpensTheFolder) {
    ShowInExplorer("/data/run 1/");
    ShowInExplorer("\\data\\win\\");
    ASSERT_EQ(runner.started.size(), 2u);
    EXPECT_EQ(runner.started[0], (std::vector<std::string>{"xdg-open", "/data/run 1/"}));
    EXPECT_EQ(runner.started[1], (std::vector<std::string>{"xdg-open", "/data/win/"}));
    EXPECT_TRUE(bus.calls.empty());
}

TEST_F(ExplorerFixture, FileIsShownSelectedElseItsFolderOpens) {
    ShowInExplorer("/data/run 1/scan.con");
    ASSERT_EQ(bus.calls.size(), 1u);
    // The bus receives a file URI, in which the space is written as %20.
    EXPECT_EQ(bus.calls[0], (std::vector<std::string>{"file:///data/run%201/scan.con"}));
    EXPECT_TRUE(runner.started.empty());
    // When the bus refuses, the same path goes to xdg-open with the file name cut off.
    bus.answer = false;
    ShowInExplorer("/data/run 1/scan.con");
    ASSERT_EQ(runner.started.size(), 1u);
    EXPECT_EQ(runner.started[0], (std::vector<std::string>{"xdg-open", "/data/run 1/"}));
}

// Each failed start returns -1 and adds one note. ENOENT and ENOMEM have their own texts; EIO has
// none and gets the one with the result number.
TEST_F(ExplorerFixture, FailuresOnlyInform) {
    runner.error = ENOENT;
    EXPECT_EQ(RunExplorer("/data/"), -1);
    runner.error = ENOMEM;
    EXPECT_EQ(RunExplorer("/data/"), -1);
    runner.error = EIO;
    EXPECT_EQ(RunExplorer("/data/"), -1);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"File or path is not found",
                                                 "Not enough memory is available to execute new process",
                                                 "iResult = -1"}));
}

// Depends on the test binary being called testenv_tests. The name is compared in full, so an added
// .exe does not match.
TEST(GetProgramPath, EndsWithSeparator) {
    std::string path;
    ASSERT_TRUE(GetProgramPath(path));
    EXPECT_EQ(path.back(), '/');
    EXPECT_TRUE(IsRunningProgram("testenv_tests"));
    EXPECT_FALSE(IsRunningProgram("testenv_tests.exe"));
    EXPECT_TRUE(ProgramFolderFileExists("testenv_tests"));
    EXPECT_GT(GetFileByteCount(path + "testenv_tests"), 0u);
    // A missing file counts as zero bytes rather than raising an error.
    EXPECT_EQ(GetFileByteCount(path + "no such file"), 0u);
}

}  // namespace
