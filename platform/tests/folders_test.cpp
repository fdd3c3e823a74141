/*
 * Exercises the platform layer's folder lookup, folder creation and atomic file replacement
 * against a real file system. Most tests build a TempRoot first and compare the returned paths
 * with names below it, so they depend on process-wide state: the environment, the umask and the
 * disc. ModeOf and OthersIn read back what the calls left there, and ScopedEnv swaps variables
 * where the lookup without a root is checked. Behaviour that depends on a process dying or on
 * another user's identity runs in forked children, whose exit codes or pipe messages tell the
 * parent when to look.
 */
#include "platform/folders.h"

#include "fork_helper.h"
#include "platform/atomic_file.h"

#include "qln_test_root.h"

#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits: a folder whose
// raw mode is 042770 gives 02770. If stat fails, the expectation is recorded but the function goes
// on and returns 0 from the zeroed struct. A link is followed, so the mode is that of its target.
mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PlatformFolders, EveryFolderFollowsTheRoot) {
    plat::testing::TempRoot root;
    EXPECT_EQ(plat::CommonAppDataFolder(), root.sub("common"));
    EXPECT_EQ(plat::UserAppDataFolder(), root.sub("user"));
    EXPECT_EQ(plat::LocalAppDataFolder(), root.sub("local"));
    EXPECT_EQ(plat::UserAutostartFolder(), root.sub("config/autostart"));
    EXPECT_EQ(plat::TempFolder(), root.sub("tmp"));
    EXPECT_EQ(plat::RuntimeFolder(), root.sub("run"));
    EXPECT_EQ(plat::RegistryFolder(), root.sub("registry"));
    EXPECT_EQ(plat::SystemConfigFolder(), root.sub("etc"));
    EXPECT_EQ(plat::SystemDataFolder(), root.sub("share"));

    // Read at every call: a second root takes over at once.
    plat::testing::TempRoot other;
    EXPECT_EQ(plat::UserAppDataFolder(), other.sub("user"));
}

TEST(PlatformFolders, ShellFolderCreatesOnlyWhenAsked) {
    plat::testing::TempRoot root;
    std::string path;
    // This must come before the call with the create flag: the folder does not exist yet, and that
    // is what makes the plain lookup fail.
    EXPECT_FALSE(plat::GetShellFolder(plat::kCsidlCommonAppData, path));
    ASSERT_TRUE(plat::GetShellFolder(plat::kCsidlCommonAppData | plat::kCsidlFlagCreate, path));
    EXPECT_EQ(path, root.sub("common"));
    EXPECT_TRUE(std::filesystem::is_directory(path));
    ASSERT_TRUE(plat::GetShellFolder(plat::kCsidlAppData | plat::kCsidlFlagCreate, path));
    EXPECT_EQ(path, root.sub("user"));
    EXPECT_FALSE(plat::GetShellFolder(plat::kCsidlLocalAppData, path));
    ASSERT_TRUE(plat::GetShellFolder(plat::kCsidlLocalAppData | plat::kCsidlFlagCreate, path));
    EXPECT_EQ(path, root.sub("local"));
    EXPECT_FALSE(plat::GetShellFolder(0x7777, path));
}

TEST(PlatformFolders, RuntimeFolderIsPrivate) {
    plat::testing::TempRoot root;
    std::string run = plat::RuntimeFolder();
    ASSERT_EQ(run, root.sub("run"));
    // ModeOf fails on a missing path, so this also requires that the folder exists by the time
    // RuntimeFolder returns.
    EXPECT_EQ(ModeOf(run), 0700u);

    // A folder others may enter is refused, not repaired.
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    EXPECT_EQ(plat::RuntimeFolder(), "");
    ASSERT_EQ(::chmod(run.c_str(), 0700), 0);
    EXPECT_EQ(plat::RuntimeFolder(), run);

    // So is a link to a private folder.
    ASSERT_EQ(::rename(run.c_str(), root.sub("elsewhere").c_str()), 0);
    // The rename kept mode 0700, so the target alone would still be acceptable; only the link now
    // standing at the old name can cause the refusal.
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
    // A regular file stands where a parent folder is needed, so the chain cannot be completed. The
    // test only asks that some error number is reported, not which one.
    EXPECT_FALSE(plat::CreateFolderChain(root.sub("file/sub"), &err));
    EXPECT_NE(err, 0);
}

// Below its root a tree is made without following any link: a link planted
// on one of its folders is refused, and nothing appears where it leads.
TEST(PlatformFolders, MakeFolderBelowNeverFollowsALinkBelowTheRoot) {
    namespace fs = std::filesystem;
    plat::testing::TempRoot root;
    const std::string elsewhere = root.sub("elsewhere");
    fs::create_directories(elsewhere);
    const std::string logs = root.sub("linked-root");
    fs::create_directories(root.sub("real-root"));
    fs::create_directory_symlink(root.sub("real-root"), logs);  // the root itself may be a link
    // These folders are made through the link, so they really lie in real-root. The two links
    // planted next both lead to the elsewhere folder.
    fs::create_directories(logs + "/AB");
    fs::create_directory_symlink(elsewhere, logs + "/AB/AB1");
    fs::create_directory_symlink(elsewhere, logs + "/CD");
    std::ofstream(logs + "/file") << "a file where a folder belongs";
    // The refusal text is compared exactly and names the first offending part of the path, not the
    // folder asked for: CD/CD1/Task reports CD. The "up and out" path begins with the root's own
    // text, so a plain prefix comparison would accept it although it resolves to elsewhere/x.
    struct Case {
        const char* what;
        std::string folder;
        std::string refusal;  // empty: made
    } cases[] = {
        {"new tree", logs + "/EF/EF12/Task-1/", ""},
        {"the root itself", logs + "/", ""},
        {"a link last", logs + "/AB/AB1", logs + "/AB/AB1 is a link"},
        {"a link on the way", logs + "/CD/CD1/Task", logs + "/CD is a link"},
        {"a file on the way", logs + "/file/x", logs + "/file is not a folder"},
        {"up and out", logs + "/EF/../../elsewhere/x", logs + "/EF/../../elsewhere/x is not below " + logs},
        {"another start", elsewhere + "/x", elsewhere + "/x is not below " + logs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The root is passed with a trailing slash, while the expected messages show it without
        // one.
        EXPECT_EQ(plat::MakeFolderBelow(logs + "/", c.folder), c.refusal);
        if (c.refusal.empty())
            EXPECT_TRUE(fs::is_directory(c.folder));
    }
    // The refused links and paths that lead out all end in this folder, so one look after the loop
    // covers them together.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST(PlatformFolders, WriteFileAtomicReplacesAndKeepsRights) {
    plat::testing::TempRoot root;
    std::string file = root.sub("data.txt");
    ASSERT_TRUE(plat::WriteFileAtomic(file, "first"));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The explicit length is needed because the text holds a NUL: six letters, the NUL and the x
    // make 8 bytes, where a plain literal would stop after 6.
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
    // The parent folder is missing, and a write is expected to report that rather than create it.
    EXPECT_EQ(err, ENOENT);
}

// Directory iteration has no defined order, so callers compare the size, look at a single entry or
// sort first.
std::vector<std::string> OthersIn(const std::string& folder, const std::string& except) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != except)
            names.push_back(e.path().filename().string());
    return names;
}

// Writers never share a temporary name: a file left under a name built from
// our own process id (by an earlier process that had it) does not stop a write.
TEST(PlatformFolders, TemporaryNamesAreUniquePerWriter) {
    plat::testing::TempRoot root;
    const std::string file = root.sub("report.txt");
    const std::string pid = std::to_string(::getpid());
    for (const std::string& left : {file + ".tmp." + pid + ".0", file + ".tmp." + pid})
        std::ofstream(left) << "left by an earlier process";
    // Both writers are open on one target in one process, so the process id in their names is the
    // same and the part after it has to differ.
    plat::AtomicFile a(file);
    plat::AtomicFile b(file);
    ASSERT_TRUE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_NE(a.TempPath(), b.TempPath());
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(a.TempPath().rfind(file + ".tmp." + pid + ".", 0), 0u) << a.TempPath();
    ASSERT_TRUE(a.Write("first") && a.Commit());
    ASSERT_TRUE(plat::WriteFileAtomic(file, "second"));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
}

// The temporary file of a writer killed half-way is removed by the next writer
// once that process is gone; a living writer's file is left alone.
TEST(PlatformFolders, StaleTemporaryFilesOfDeadWritersAreRemoved) {
    plat::testing::TempRoot root;
    const std::string file = root.sub("data.txt");
    // A child sends one byte once its temporary file is open and written to; the parent's blocking
    // read keeps it from looking too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    auto writer = [&](bool stay) {
        return plat::testing::StartChild([&, stay] {
            // Neither path lets this object be destroyed: one child pauses forever and the other
            // is killed by a signal that runs no destructors. That is how the temporary file stays
            // behind.
            plat::AtomicFile f(file);
            f.Write("half of it");
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            if (stay)
                for (;;)
                    ::pause();
            ::raise(SIGKILL);
            return 0;
        });
    };
    // The living writer first: a writer's own start would remove a dead one's file.
    const pid_t living = writer(true);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const pid_t dead = writer(false);
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // JoinChild gives -1 because the child ended by a signal. The wait also matters for the next
    // write: until it is reaped, a killed child remains a zombie and its process id still exists.
    EXPECT_EQ(plat::testing::JoinChild(dead), -1);
    // One temporary file each for the living and the dead writer; neither has committed, so the
    // target does not exist yet.
    EXPECT_EQ(OthersIn(root.path(), "data.txt").size(), 2u);

    ASSERT_TRUE(plat::WriteFileAtomic(file, "whole"));
    std::vector<std::string> left = OthersIn(root.path(), "data.txt");
    ASSERT_EQ(left.size(), 1u);
    // The dot after the process id closes the number, so that id 12 is not mistaken for 123.
    EXPECT_EQ(left[0].rfind("data.txt.tmp." + std::to_string(living) + ".", 0), 0u) << left[0];
    // Files of other targets and names that carry no writer are not touched.
    std::ofstream(root.sub("other.txt.tmp.1.x")) << "";
    std::ofstream(root.sub("data.txt.tmp.notapid")) << "";

    ::kill(living, SIGKILL);
    EXPECT_EQ(plat::testing::JoinChild(living), -1);
    ASSERT_TRUE(plat::WriteFileAtomic(file, "again"));
    left = OthersIn(root.path(), "data.txt");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"data.txt.tmp.notapid", "other.txt.tmp.1.x"}));
    ::close(ready[0]);
    ::close(ready[1]);
}

// New files are readable by nobody but their owner, or their folder's group
// in a shared (set-group-id) folder; a replaced file loses rights for others.
TEST(PlatformFolders, RightsOfNewAndReplacedFiles) {
    plat::testing::TempRoot root;
    // With the umask cleared, the modes checked below come from the folder calls alone. The umask
    // belongs to the whole process, so it is put back straight after.
    const mode_t oldMask = ::umask(0);
    ASSERT_TRUE(plat::CreateFolderChain(root.sub("shared"), nullptr, plat::kSharedFolderMode));
    ASSERT_TRUE(plat::CreateFolderChain(root.sub("a/private"), nullptr, plat::kPrivateFolderMode));
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(root.sub("shared")), 02770u);
    EXPECT_EQ(ModeOf(root.sub("a/private")), 0700u);
    // An existing folder keeps its rights.
    ASSERT_EQ(::chmod(root.sub("shared").c_str(), 02750), 0);
    ASSERT_TRUE(plat::CreateFolderChain(root.sub("shared"), nullptr, plat::kSharedFolderMode));
    EXPECT_EQ(ModeOf(root.sub("shared")), 02750u);
    ASSERT_EQ(::chmod(root.sub("shared").c_str(), 02770), 0);

    ASSERT_TRUE(plat::WriteFileAtomic(root.sub("shared/key.ini"), "k"));
    EXPECT_EQ(ModeOf(root.sub("shared/key.ini")), 0660u);
    ASSERT_TRUE(plat::WriteFileAtomic(root.sub("a/private/key.ini"), "k"));
    EXPECT_EQ(ModeOf(root.sub("a/private/key.ini")), 0600u);
    // An explicit mode takes the place of the 0600 that the same folder gave the file before.
    ASSERT_TRUE(plat::WriteFileAtomic(root.sub("a/private/given.ini"), "k", nullptr, 0640));
    EXPECT_EQ(ModeOf(root.sub("a/private/given.ini")), 0640u);

    std::ofstream(root.sub("old.ini")) << "x";
    ASSERT_EQ(::chmod(root.sub("old.ini").c_str(), 0644), 0);
    ASSERT_TRUE(plat::WriteFileAtomic(root.sub("old.ini"), "y"));
    // Only the read right for others goes: 0644 without its last digit is 0640.
    EXPECT_EQ(ModeOf(root.sub("old.ini")), 0640u);
}

TEST(PlatformFolders, ProgramPathIsThisTest) {
    std::string path = plat::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(plat::ProgramFolder(), path.substr(0, path.rfind('/')));
    // The address of a function compiled into this program must lead back to the program's own
    // folder.
    EXPECT_EQ(plat::ModuleFolderOf(reinterpret_cast<const void*>(&ModeOf)), plat::ProgramFolder());
}

}  // namespace

namespace {

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    // The old value is copied before the variable is changed, since the pointer from getenv may
    // not survive that. A null value unsets the variable.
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
    // Locals are destroyed in reverse order, so nested scopes for one name each restore what the
    // enclosing scope had set.
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    // Tells a variable that was unset from one that was set but empty, which m_old alone cannot.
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
    EXPECT_EQ(plat::CommonAppDataFolder(), "/var/lib/qln");
    {
        ScopedEnv run("XDG_RUNTIME_DIR", nullptr);
        // Without a runtime variable the folder is expected under the temporary one, named by the
        // effective user id: id 1000 gives t/qln-1000.
        std::string expect = base + "/t/qln-" + std::to_string(::geteuid());
        EXPECT_EQ(plat::RuntimeFolder(), expect);
        EXPECT_EQ(ModeOf(expect), 0700u);
    }
    {
        // A runtime folder others may write to is refused.
        ASSERT_EQ(::mkdir((base + "/xdgrun").c_str(), 0777), 0);
        // The umask trims the mode given to mkdir, for example 0777 to 0755 under 022, so the
        // write rights for others need this chmod.
        ASSERT_EQ(::chmod((base + "/xdgrun").c_str(), 0777), 0);
        ScopedEnv run("XDG_RUNTIME_DIR", (base + "/xdgrun").c_str());
        EXPECT_EQ(plat::RuntimeFolder(), "");
    }
    {
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
        ScopedEnv home("HOME", (base + "/home").c_str());
        EXPECT_EQ(plat::UserAppDataFolder(), base + "/home/.local/share");
    }
    {
        ScopedEnv state("XDG_STATE_HOME", (base + "/state").c_str());
        ScopedEnv config("XDG_CONFIG_HOME", (base + "/config").c_str());
        EXPECT_EQ(plat::LocalAppDataFolder(), base + "/state");
        EXPECT_EQ(plat::UserAutostartFolder(), base + "/config/autostart");
    }
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv config("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
        ScopedEnv home("HOME", (base + "/home").c_str());
        EXPECT_EQ(plat::LocalAppDataFolder(), base + "/home/.local/state");
        EXPECT_EQ(plat::UserAutostartFolder(), base + "/home/.config/autostart");
    }
}

// The shared folders carry no sticky bit: a member of the group replaces a
// file that another member wrote first (every file is replaced by a rename),
// which a sticky bit would forbid to anyone but the file's owner.
TEST(PlatformFolders, MembersReplaceEachOthersFilesOnlyWithoutStickyBit) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users of one group";
    constexpr uid_t kFirstUser = 64001;
    constexpr uid_t kSecondUser = 64002;
    constexpr gid_t kGroup = 64000;
    char tmpl[] = "/tmp/qln_sticky_XXXXXX";
    // mkdtemp writes the final name into the array, which is why it cannot be a string constant.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string top = tmpl;
    // mkdtemp makes the folder 0700; without search rights for others the second user could not
    // reach the shared folder at all.
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    // The two modes differ only in the sticky bit, 01000.
    for (const mode_t folderMode : {02770, 03770}) {
        SCOPED_TRACE(folderMode);
        // The number is written in decimal, so 02770 becomes shared1528 and 03770 becomes
        // shared2040.
        const std::string folder = top + "/shared" + std::to_string(folderMode);
        const std::string file = folder + "/Settings.ini";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        std::ofstream(file) << "first";
        // The file belongs to the first user and the folder to root, so the second user owns
        // neither and a sticky bit blocks the replacement.
        ASSERT_EQ(::chown(file.c_str(), kFirstUser, kGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
        // The identity change cannot be undone, so it happens in a child. The groups must be set
        // before setuid, which gives up the right to change them. Exit code 2 means the switch
        // failed and matches neither expected result, so it is not taken for a refused write.
        const int rc = plat::testing::RunChild([&file] {
            const gid_t groups[] = {kGroup};
            if (::setgroups(1, groups) != 0 || ::setgid(kGroup) != 0 || ::setuid(kSecondUser) != 0)
                return 2;
            return plat::WriteFileAtomic(file, "second") ? 0 : 1;
        });
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (folderMode & S_ISVTX) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(text, "first");
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(text, "second");
        }
    }
    std::error_code ec;
    // The overload with an error code does not throw for file system errors, so a failed cleanup
    // does not fail the test.
    std::filesystem::remove_all(top, ec);
}

}  // namespace
