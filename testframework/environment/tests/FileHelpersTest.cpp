#include "environment/FileHelpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/folders.h"
#include "qln_test_root.h"

namespace {
namespace env = qln::environment;
namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void SetTime(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

TEST(MakeDirectoryPath, Cases) {
    plat::testing::TempRoot root;
    // Longer than the old 260-character limit (each element within the file system's own).
    const std::string kLong = std::string(120, 'l') + "/" + std::string(120, 'm') + "/" + std::string(120, 'n');
    Write(root.sub("file"), "x");
    const struct {
        std::string path;
        bool result;
        const char* made;  // folder that exists afterwards, or nullptr
    } cases[] = {
        {"/", true, "/"},
        {"q", false, nullptr},
        {"qq", false, nullptr},
        {"", false, nullptr},
        {root.sub("a/b/c/"), true, "a/b/c"},
        {root.sub("d\\e"), true, "d\\e"},  // a backslash counts as a separator too
        {root.sub("f/g//"), true, "f/g"},  // the parent of "g//" is "g" itself
        {root.sub("file"), false, nullptr},
        {root.sub("file/sub"), false, nullptr},
        {root.sub(kLong), true, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(env::MakeDirectoryPath(c.path), c.result) << c.path;
        if (c.made) {
            EXPECT_TRUE(fs::is_directory(c.made[0] == '/' ? std::string(c.made) : root.sub(c.made))) << c.path;
        }
    }
    EXPECT_FALSE(fs::exists("q"));
    EXPECT_FALSE(fs::exists("qq"));
    EXPECT_TRUE(fs::is_directory(root.sub(kLong)));
    EXPECT_EQ(ReadAll(root.sub("file")), "x");
}

// A path the system cannot take is refused before any folder is made (a
// setting of 300 000 separators once recursed once per separator); a deep
// path that fits is made level by level.
TEST(MakeDirectoryPath, PathsThatDoNotFitMakeNothing) {
    plat::testing::TempRoot root;
    const std::string base = root.sub("");
    std::string deep = base;
    while (deep.size() < PATH_MAX)
        deep += "d/";
    deep.resize(PATH_MAX);
    const std::string cases[] = {
        base + std::string(300000, '/'),
        base + std::string(150000, '\\') + "x",
        deep,
        deep + std::string(300000, '/'),
    };
    for (const std::string& path : cases) {
        EXPECT_FALSE(env::MakeDirectoryPath(path)) << path.size();
        EXPECT_TRUE(fs::is_empty(base)) << path.size();
    }
    std::string fits = base;
    while (fits.size() + 2 < PATH_MAX)
        fits += "e/";
    ASSERT_LT(fits.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_TRUE(env::MakeDirectoryPath(fits));
    EXPECT_TRUE(fs::is_directory(fits));
    EXPECT_TRUE(env::MakeDirectoryPath(fits));
}

TEST(MakeDirectoryPath, FolderWithoutWritePermissionGivesFalse) {
    if (RunningAsRoot())
        GTEST_SKIP() << "root may write anywhere";
    plat::testing::TempRoot root;
    ASSERT_TRUE(env::MakeDirectoryPath(root.sub("locked/")));
    ::chmod(root.sub("locked").c_str(), 0500);
    EXPECT_FALSE(env::MakeDirectoryPath(root.sub("locked/sub/deeper")));
    EXPECT_FALSE(env::CreateEmptyFile(root.sub("locked/file.txt")));
    ::chmod(root.sub("locked").c_str(), 0700);
    EXPECT_TRUE(fs::is_empty(root.sub("locked")));
}

TEST(CreateEmptyFile, Cases) {
    plat::testing::TempRoot root;
    EXPECT_FALSE(env::CreateEmptyFile("bare.txt"));
    EXPECT_FALSE(fs::exists("bare.txt"));

    EXPECT_TRUE(env::CreateEmptyFile(root.sub("x/y/new.txt")));
    EXPECT_TRUE(fs::is_regular_file(root.sub("x/y/new.txt")));
    EXPECT_EQ(fs::file_size(root.sub("x/y/new.txt")), 0u);

    Write(root.sub("full.txt"), "content");
    EXPECT_TRUE(env::CreateEmptyFile(root.sub("full.txt")));
    EXPECT_EQ(fs::file_size(root.sub("full.txt")), 0u);

    // A file where a folder must be made.
    Write(root.sub("blocker"), "keep");
    EXPECT_FALSE(env::CreateEmptyFile(root.sub("blocker/new.txt")));
    EXPECT_EQ(ReadAll(root.sub("blocker")), "keep");

    // A link in place of the file is not followed.
    Write(root.sub("outside.txt"), "outside");
    fs::create_symlink(root.sub("outside.txt"), root.sub("x/link.txt"));
    EXPECT_FALSE(env::CreateEmptyFile(root.sub("x/link.txt")));
    EXPECT_EQ(ReadAll(root.sub("outside.txt")), "outside");
}

TEST(DeleteFolderTree, MissingFolderIsTrueAndReadOnlyEntriesGo) {
    plat::testing::TempRoot root;
    EXPECT_TRUE(env::DeleteFolderTree(root.sub("missing")));
    EXPECT_TRUE(env::DeleteFolderTree(root.sub("missing/")));

    Write(root.sub("tree/ro.txt"), "r");
    Write(root.sub("tree/sub/deeper/f.txt"), "f");
    ::chmod(root.sub("tree/ro.txt").c_str(), 0444);
    ::chmod(root.sub("tree/sub/deeper").c_str(), 0555);  // a read-only folder
    EXPECT_TRUE(env::DeleteFolderTree(root.sub("tree/")));
    EXPECT_FALSE(fs::exists(root.sub("tree")));
}

TEST(DeleteFolderTree, LinksAreRemovedAsLinksAndTheirTargetsStay) {
    plat::testing::TempRoot root;
    Write(root.sub("outside/keep.txt"), "keep");
    Write(root.sub("outside.txt"), "file");
    ::chmod(root.sub("outside.txt").c_str(), 0444);
    Write(root.sub("tree/own.txt"), "own");
    fs::create_directory_symlink(root.sub("outside"), root.sub("tree/dirlink"));
    fs::create_symlink(root.sub("outside.txt"), root.sub("tree/filelink"));
    fs::create_directory_symlink(root.sub("tree"), root.sub("tree/loop"));
    EXPECT_TRUE(env::DeleteFolderTree(root.sub("tree")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.sub("tree"))));
    EXPECT_EQ(ReadAll(root.sub("outside/keep.txt")), "keep");
    EXPECT_EQ(fs::status(root.sub("outside.txt")).permissions() & fs::perms::owner_write, fs::perms::none);

    // A link named as the folder itself goes, its target stays.
    fs::create_directory_symlink(root.sub("outside"), root.sub("toplink"));
    EXPECT_TRUE(env::DeleteFolderTree(root.sub("toplink/")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root.sub("toplink"))));
    EXPECT_EQ(ReadAll(root.sub("outside/keep.txt")), "keep");
}

TEST(MoveOneFile, ReplacesTheDestinationAndRefusesFolders) {
    plat::testing::TempRoot root;
    const std::string from = root.sub("a.log");
    const std::string to = root.sub("b.log");
    std::ofstream(from) << "new";
    std::ofstream(to) << "old";
    EXPECT_TRUE(env::MoveOneFile(from, to));
    EXPECT_FALSE(fs::exists(from));
    std::ifstream in(to);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(env::MoveOneFile(from, to));
    fs::create_directory(root.sub("folder"));
    EXPECT_FALSE(env::MoveOneFile(root.sub("folder"), root.sub("moved")));
}

TEST(MoveFolderTree, DepthZeroMovesEverythingAndReplacesFiles) {
    plat::testing::TempRoot root;
    Write(root.sub("src/a.txt"), "new a");
    Write(root.sub("src/sub/b.txt"), "b");
    Write(root.sub("dst/a.txt"), "old a");
    EXPECT_TRUE(env::MoveFolderTree(root.sub("src/"), root.sub("dst/"), 0));
    EXPECT_FALSE(fs::exists(root.sub("src")));
    EXPECT_EQ(ReadAll(root.sub("dst/a.txt")), "new a");
    EXPECT_EQ(ReadAll(root.sub("dst/sub/b.txt")), "b");
    EXPECT_TRUE(env::MoveFolderTree(root.sub("src/"), root.sub("dst/"), 0));  // no source: true
}

TEST(MoveFolderTree, DepthOneLeavesTheSourcesOwnFiles) {
    plat::testing::TempRoot root;
    Write(root.sub("src/top.txt"), "top");
    Write(root.sub("src/sub/b.txt"), "b");
    Write(root.sub("src/sub/deep/c.txt"), "c");
    EXPECT_TRUE(env::MoveFolderTree(root.sub("src/"), root.sub("dst/"), 1));
    EXPECT_EQ(ReadAll(root.sub("src/top.txt")), "top");
    EXPECT_FALSE(fs::exists(root.sub("src/sub")));
    EXPECT_FALSE(fs::exists(root.sub("dst/top.txt")));
    EXPECT_EQ(ReadAll(root.sub("dst/sub/b.txt")), "b");
    EXPECT_EQ(ReadAll(root.sub("dst/sub/deep/c.txt")), "c");
}

TEST(MoveFolderTree, LinksMoveAsLinks) {
    plat::testing::TempRoot root;
    Write(root.sub("outside/keep.txt"), "keep");
    fs::create_directory(root.sub("src"));
    fs::create_directory_symlink(root.sub("outside"), root.sub("src/dirlink"));
    EXPECT_TRUE(env::MoveFolderTree(root.sub("src/"), root.sub("dst/"), 0));
    EXPECT_TRUE(fs::is_symlink(root.sub("dst/dirlink")));
    EXPECT_EQ(ReadAll(root.sub("outside/keep.txt")), "keep");
    EXPECT_FALSE(fs::exists(root.sub("src")));
}

// A link planted on a folder of the destination (the delayed log folder,
// which the station's group may write) is not entered: nothing reaches where
// it leads, and what was not moved stays in the source.
TEST(MoveFolderTree, ALinkPlantedInTheDestinationIsNotEntered) {
    plat::testing::TempRoot root;
    Write(root.sub("src/AB/AB1/run.log"), "log");
    fs::create_directories(root.sub("dst/AB"));
    fs::create_directories(root.sub("elsewhere"));
    fs::create_directory_symlink(root.sub("elsewhere"), root.sub("dst/AB/AB1"));
    EXPECT_FALSE(env::MoveFolderTree(root.sub("src/"), root.sub("dst/"), 0));
    EXPECT_TRUE(fs::is_empty(root.sub("elsewhere")));
    EXPECT_EQ(ReadAll(root.sub("src/AB/AB1/run.log")), "log");
}

TEST(MoveFolderTree, FileWhereTheDestinationFolderMustBeGivesFalse) {
    plat::testing::TempRoot root;
    Write(root.sub("src/a.txt"), "a");
    Write(root.sub("dst"), "a file");
    EXPECT_FALSE(env::MoveFolderTree(root.sub("src/"), root.sub("dst/"), 0));
    EXPECT_EQ(ReadAll(root.sub("src/a.txt")), "a");
    EXPECT_EQ(ReadAll(root.sub("dst")), "a file");
}

TEST(MoveFolderTree, AcrossFileSystemsTheFilesAreCopied) {
    // /dev/shm is a file system of its own on Linux; skip where it is not.
    plat::testing::TempRoot root;
    struct stat a{}, b{};
    if (::stat("/dev/shm", &b) != 0 || ::stat(root.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system";
    char shmTemplate[] = "/dev/shm/qlnmove.XXXXXX";
    ASSERT_NE(::mkdtemp(shmTemplate), nullptr);
    const std::string other = shmTemplate;
    Write(root.sub("src/a.txt"), "a");
    Write(root.sub("src/sub/b.txt"), "b");
    ::chmod(root.sub("src/a.txt").c_str(), 0640);
    fs::create_symlink("a.txt", root.sub("src/link"));
    EXPECT_TRUE(env::MoveFolderTree(root.sub("src/"), other + "/dst/", 0));
    EXPECT_FALSE(fs::exists(root.sub("src")));
    EXPECT_EQ(ReadAll(other + "/dst/a.txt"), "a");
    EXPECT_EQ(ReadAll(other + "/dst/sub/b.txt"), "b");
    EXPECT_EQ(fs::read_symlink(other + "/dst/link"), fs::path("a.txt"));
    EXPECT_EQ(fs::status(other + "/dst/a.txt").permissions(), fs::perms(0640));
    fs::remove_all(other);
}

TEST(OldestFileTime, DepthChoosesTheLevels) {
    plat::testing::TempRoot root;
    const std::string folder = root.sub("logs/");
    const std::time_t now = 2000000000;
    EXPECT_EQ(env::GetOldestFileTime(root.sub("missing/"), 0, now), now);
    ASSERT_TRUE(env::MakeDirectoryPath(folder));
    EXPECT_EQ(env::GetOldestFileTime(folder, 0, now), now);  // empty folder
    const std::time_t before = std::time(nullptr);
    const std::time_t measured = env::GetOldestFileTime(folder, 0);
    EXPECT_GE(measured, before);
    EXPECT_LE(measured, std::time(nullptr));

    Write(folder + "top.txt", "t");
    Write(folder + "sub/mid.txt", "m");
    Write(folder + "sub/deep/low.txt", "l");
    SetTime(folder + "top.txt", 1000);
    SetTime(folder + "sub/mid.txt", 2000);
    SetTime(folder + "sub/deep/low.txt", 3000);
    const struct {
        int depth;
        std::time_t oldest;
    } cases[] = {{0, 1000}, {-5, 1000}, {1, 2000}, {2, 3000}, {3, now}};
    for (const auto& c : cases)
        EXPECT_EQ(env::GetOldestFileTime(folder, c.depth, now), c.oldest) << c.depth;
}

TEST(OldestFileTime, LinksAreNotFollowedSoALoopEnds) {
    plat::testing::TempRoot root;
    const std::string folder = root.sub("logs/");
    Write(folder + "a.txt", "a");
    SetTime(folder + "a.txt", 5000);
    Write(root.sub("outside/old.txt"), "o");
    SetTime(root.sub("outside/old.txt"), 100);
    fs::create_directory_symlink(root.sub("outside"), folder + "away");
    fs::create_directory_symlink(folder, folder + "loop");
    SetTime(folder + "away", 6000);
    SetTime(folder + "loop", 7000);
    EXPECT_EQ(env::GetOldestFileTime(folder, 0, 2000000000), 5000);
}

TEST(FileModificationTime, OfAFileOrZero) {
    plat::testing::TempRoot root;
    Write(root.sub("f.txt"), "f");
    SetTime(root.sub("f.txt"), 123456);
    EXPECT_EQ(env::GetFileModificationTime(root.sub("f.txt")), 123456);
    EXPECT_EQ(env::GetFileModificationTime(root.sub("missing.txt")), 0);
    EXPECT_EQ(env::GetFileModificationTime(""), 0);
}

TEST(PathExists, FilesAndFolders) {
    plat::testing::TempRoot root;
    Write(root.sub("f.txt"), "f");
    EXPECT_TRUE(env::PathExists(root.sub("f.txt")));
    EXPECT_TRUE(env::PathExists(root.path()));
    EXPECT_FALSE(env::PathExists(root.sub("none")));
    EXPECT_FALSE(env::PathExists(""));
}

TEST(ExpandPathVariables, Cases) {
    plat::testing::TempRoot root;
    const std::string user = root.sub("user");
    const std::string common = root.sub("common");
    const std::string local = root.sub("local");
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"%APPDATA%/a", user + "/a"},
        {"%APPDATA%/x/%APPDATA%", user + "/x/%APPDATA%"},
        {"%LOCALAPPDATA%/l", local + "/l"},
        {"%ALLUSERSPROFILE%/c", common + "/c"},
        {"%appdata%/lower", "%appdata%/lower"},
        {"%LOCALAPPDATA%/%APPDATA%/%ALLUSERSPROFILE%", local + "/" + user + "/" + common},
        {"plain/path", "plain/path"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(env::ExpandPathVariables(c.in), c.out) << c.in;
    EXPECT_TRUE(fs::is_directory(local));  // asked for with the create flag
}

TEST(ExpandPathVariables, VariableWithoutItsFolderStays) {
    plat::testing::TempRoot root;
    Write(root.sub("blocker"), "x");
    ::setenv("QLN_ROOT", root.sub("blocker/sub").c_str(), 1);
    EXPECT_EQ(env::ExpandPathVariables("%APPDATA%/a"), "%APPDATA%/a");
    ::setenv("QLN_ROOT", root.path().c_str(), 1);
}

}  // namespace
