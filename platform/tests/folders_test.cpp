#include "platform/folders.h"

#include "qln_test_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PlatformFolders, EveryFolderFollowsTheRoot) {
    plat::testing::TempRoot root;
    EXPECT_EQ(plat::CommonAppDataFolder(), root.sub("common"));
    EXPECT_EQ(plat::UserAppDataFolder(), root.sub("user"));
    EXPECT_EQ(plat::TempFolder(), root.sub("tmp"));
    EXPECT_EQ(plat::RuntimeFolder(), root.sub("run"));
    EXPECT_EQ(plat::RegistryFolder(), root.sub("registry"));

    // Read at every call: a second root takes over at once.
    plat::testing::TempRoot other;
    EXPECT_EQ(plat::UserAppDataFolder(), other.sub("user"));
}

TEST(PlatformFolders, ShellFolderCreatesOnlyWhenAsked) {
    plat::testing::TempRoot root;
    std::string path;
    EXPECT_FALSE(plat::GetShellFolder(plat::kCsidlCommonAppData, path));
    ASSERT_TRUE(plat::GetShellFolder(plat::kCsidlCommonAppData | plat::kCsidlFlagCreate, path));
    EXPECT_EQ(path, root.sub("common"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    ASSERT_TRUE(plat::GetShellFolder(plat::kCsidlAppData | plat::kCsidlFlagCreate, path));
    EXPECT_EQ(path, root.sub("user"));
    EXPECT_FALSE(plat::GetShellFolder(0x7777, path));
}

TEST(PlatformFolders, RuntimeFolderIsPrivate) {
    plat::testing::TempRoot root;
    std::string run = plat::RuntimeFolder();
    ASSERT_EQ(run, root.sub("run"));
    EXPECT_EQ(ModeOf(run), 0700u);

    // A folder others may enter is refused, not repaired.
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    EXPECT_EQ(plat::RuntimeFolder(), "");
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    EXPECT_EQ(plat::RuntimeFolder(), run);

    // So is a link to a private folder.
    ASSERT_EQ(::rename(run.c_str(), root.sub("elsewhere").c_str()), 0);
    ASSERT_EQ(::symlink(root.sub("elsewhere").c_str(), run.c_str()), 0);
    EXPECT_EQ(plat::RuntimeFolder(), "");
}

TEST(PlatformFolders, CreateFolderChainMakesParents) {
    plat::testing::TempRoot root;
    EXPECT_TRUE(plat::CreateFolderChain(root.sub("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(root.sub("a/b/c")));
    EXPECT_TRUE(plat::CreateFolderChain(root.sub("a/b/c/")));  // exists already
    std::ofstream(root.sub("file")) << "x";
    int err = 0;
    EXPECT_FALSE(plat::CreateFolderChain(root.sub("file/sub"), &err));
    EXPECT_NE(err, 0);
}

TEST(PlatformFolders, WriteFileAtomicReplacesAndKeepsRights) {
    plat::testing::TempRoot root;
    std::string file = root.sub("data.txt");
    ASSERT_TRUE(plat::WriteFileAtomic(file, "first"));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(plat::WriteFileAtomic(file, std::string("second\0x", 8)));
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string("second\0x", 8));
    EXPECT_EQ(ModeOf(file), 0640u);
    // Nothing but the file itself is left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(root.path()))
        entries += e.path().filename() == "data.txt" ? 0 : 1;
    EXPECT_EQ(entries, 0);

    int err = 0;
    EXPECT_FALSE(plat::WriteFileAtomic(root.sub("missing/data.txt"), "x", &err));
    EXPECT_EQ(err, ENOENT);
}

TEST(PlatformFolders, ProgramPathIsThisTest) {
    std::string path = plat::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(plat::ProgramFolder(), path.substr(0, path.rfind('/')));
    EXPECT_EQ(plat::ModuleFolderOf(reinterpret_cast<const void*>(&ModeOf)), plat::ProgramFolder());
}

}  // namespace

namespace {

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

TEST(PlatformFolders, WithoutRootTheXdgFoldersAreUsed) {
    plat::testing::TempRoot root;  // holds the folders below; QLN_ROOT itself is lifted
    std::string base = root.path();
    ScopedEnv noRoot("QLN_ROOT", nullptr);
    ScopedEnv data("XDG_DATA_HOME", (base + "/data").c_str());
    ScopedEnv tmp("TMPDIR", (base + "/t").c_str());
    ASSERT_EQ(::mkdir((base + "/t").c_str(), 0755), 0);
    EXPECT_EQ(plat::UserAppDataFolder(), base + "/data");
    EXPECT_EQ(plat::TempFolder(), base + "/t");
    EXPECT_EQ(plat::CommonAppDataFolder(), "/var/lib");
    {
        ScopedEnv run("XDG_RUNTIME_DIR", nullptr);
        std::string expect = base + "/t/qln-" + std::to_string(::geteuid());
        EXPECT_EQ(plat::RuntimeFolder(), expect);
        EXPECT_EQ(ModeOf(expect), 0700u);
    }
    {
        // A runtime folder others may write to is refused.
        ASSERT_EQ(::mkdir((base + "/xdgrun").c_str(), 0777), 0);
        ASSERT_EQ(::chmod((base + "/xdgrun").c_str(), 0777), 0);
        ScopedEnv run("XDG_RUNTIME_DIR", (base + "/xdgrun").c_str());
        EXPECT_EQ(plat::RuntimeFolder(), "");
    }
    {
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
        ScopedEnv home("HOME", (base + "/home").c_str());
        EXPECT_EQ(plat::UserAppDataFolder(), base + "/home/.local/share");
    }
}

}  // namespace
