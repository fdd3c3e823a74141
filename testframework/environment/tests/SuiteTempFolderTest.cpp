/*
 * Checks that the suite's temporary folder is handed out only as a real folder with rights for its
 * owner alone, and that an empty string is returned when a link or a file stands in its place.
 * Each test creates its own root, prepares what lies at local/qln/suite-temp and then asks for the
 * folder. The last test goes on to the platform's file writers and a link inside the folder.
 */
#include "environment/SuiteTempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "qln_test_root.h"

namespace {
namespace env = qln::environment;

mode_t ModeOf(const std::string& path) {
    // Zeroed so that a failed lstat, which does not end the test, still leaves a defined mode of
    // 0.
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // Drops the file type but keeps the set-id and sticky bits, so a comparison with 0700 also
    // notices those.
    return st.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, so the tests compare with text that is
// not empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SuiteTempFolder, MadePrivateBelowTheLocalDataFolderOnFirstUse) {
    plat::testing::TempRoot root;
    const std::string expected = root.sub("local/qln/suite-temp/");
    EXPECT_FALSE(std::filesystem::exists(expected));
    // The missing parent folders are made as well, and the path ends in a slash.
    EXPECT_EQ(env::GetSuiteTempFolder(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
    // A second call finds it and keeps what is in it.
    { std::ofstream(expected + "keep") << "x"; }
    EXPECT_EQ(env::GetSuiteTempFolder(), expected);
    EXPECT_TRUE(std::filesystem::exists(expected + "keep"));
}

TEST(SuiteTempFolder, OwnFolderWithWiderRightsIsNarrowed) {
    plat::testing::TempRoot root;
    const std::string folder = root.sub("local/qln/suite-temp");
    ASSERT_TRUE(plat::CreateFolderChain(folder, nullptr, 0777));
    // The umask may have narrowed the mode given at creation, so the wide rights are set
    // explicitly.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(env::GetSuiteTempFolder(), folder + "/");
    EXPECT_EQ(ModeOf(folder), 0700u);
}

TEST(SuiteTempFolder, FolderThatIsALinkIsRefused) {
    plat::testing::TempRoot root;
    const std::string elsewhere = root.sub("elsewhere");
    // 0755 differs from the 0700 that the call would set, so a change made through the link would
    // show in the last check.
    ASSERT_TRUE(plat::CreateFolderChain(elsewhere, nullptr, 0755));
    // The parents must exist before the link can be placed where the folder is expected.
    ASSERT_TRUE(plat::CreateFolderChain(root.sub("local/qln")));
    ASSERT_EQ(::symlink(elsewhere.c_str(), root.sub("local/qln/suite-temp").c_str()), 0);
    EXPECT_EQ(env::GetSuiteTempFolder(), "");
    EXPECT_EQ(ModeOf(elsewhere), 0755u);  // the link's target keeps its rights
}

TEST(SuiteTempFolder, FileInPlaceOfTheFolderGivesEmpty) {
    plat::testing::TempRoot root;
    ASSERT_TRUE(plat::CreateFolderChain(root.sub("local/qln")));
    { std::ofstream(root.sub("local/qln/suite-temp")) << "not a folder"; }
    EXPECT_EQ(env::GetSuiteTempFolder(), "");
    // The file is neither removed nor emptied to make room for the folder.
    EXPECT_EQ(ReadAll(root.sub("local/qln/suite-temp")), "not a folder");
}

TEST(SuiteTempFolder, LinkPlantedInTheFolderIsNotFollowed) {
    plat::testing::TempRoot root;
    const std::string folder = env::GetSuiteTempFolder();
    ASSERT_FALSE(folder.empty());
    // Lies outside the temporary folder, so a write through the link would change this text.
    const std::string victim = root.sub("victim.txt");
    { std::ofstream(victim) << "untouched"; }
    const std::string planted = folder + "progress.txt";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);

    // Appending through the link is refused.
    errno = 0;
    // Has to run before the atomic write, which takes the link away. A negative result is a failed
    // open.
    EXPECT_LT(plat::OpenAppendFile(planted), 0);
    EXPECT_EQ(ReadAll(victim), "untouched");

    // Replacing the file replaces the link itself, not what it points to.
    ASSERT_TRUE(plat::WriteFileAtomic(planted, "progress"));
    EXPECT_EQ(ReadAll(victim), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(planted));
    EXPECT_EQ(ReadAll(planted), "progress");
}

}  // namespace
