// Camproof started as a user starts it: a child process on the offscreen
// platform with a private root, the built camera adjustment plug-in beside
// it, its output in a file of the test root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qln_test_root.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Program {
public:
    Program(const std::string& program, const std::string& root, const std::vector<std::string>& arguments,
            const std::string& outName = "program.out")
        : m_out(root + "/" + outName)
    {
        // Made before the fork: the child only calls what is safe there.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QLN_ROOT=" + root};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "QLN_ROOT=", 9) != 0 &&
                std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int out = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~Program()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // The exit status; 128 + signal when it was ended, -1 when it still ran
    // after 60 s (then it is killed by the destructor).
    int Wait()
    {
        for (int waited = 0; !m_done && waited < 60000; waited += 20) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
                m_done = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_done)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    std::string Output() const { return Read(m_out); }

private:
    std::string m_out;
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
};

class CamproofProgram : public ::testing::Test {
protected:
    plat::testing::TempRoot m_root;
};

TEST_F(CamproofProgram, VersionAndHelpAnswerAndEnd)
{
    {
        Program p(CAMPROOF_PROGRAM, m_root.path(), {"--version"});
        EXPECT_EQ(p.Wait(), 0);
        EXPECT_NE(p.Output().find("Camproof"), std::string::npos) << p.Output();
    }
    Program p(CAMPROOF_PROGRAM, m_root.path(), {"--help"});
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(p.Output().find("camera adjustment"), std::string::npos) << p.Output();
}

TEST_F(CamproofProgram, AnyOtherArgumentIsRefusedWithTheUsage)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--scanner=1"}, {"extra"}}) {
        Program p(CAMPROOF_PROGRAM, m_root.path(), args);
        EXPECT_EQ(p.Wait(), 2) << args[0];
        const std::string out = p.Output();
        EXPECT_NE(out.find("Usage"), std::string::npos) << out;
        EXPECT_EQ(out.find("No Vardo/VardoX scanner found"), std::string::npos) << out;
    }
}

// Without a scanner the item's own box reaches the operator (standard error
// on the offscreen platform) and nobody has to answer it.
TEST_F(CamproofProgram, WithoutAScannerTheItemSaysSoAndTheProgramEndsWithZero)
{
    Program p(CAMPROOF_PROGRAM, m_root.path(), {});
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(p.Output().find("Camproof: 9. Camera Adjustment: No Vardo/VardoX scanner found"), std::string::npos)
        << p.Output();
}

// No single-instance guard: two starts at once both run and both end.
TEST_F(CamproofProgram, ASecondStartWhileOneRunsEndsAsTheFirst)
{
    Program first(CAMPROOF_PROGRAM, m_root.path(), {}, "first.out");
    Program second(CAMPROOF_PROGRAM, m_root.path(), {}, "second.out");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    for (const Program* p : {&first, &second})
        EXPECT_NE(p->Output().find("No Vardo/VardoX scanner found"), std::string::npos) << p->Output();
}

// A copy of the program in a folder without the plug-in (and no installed
// one): nothing runs, nothing is said, 0.
TEST_F(CamproofProgram, WithoutThePlugInFolderItEndsSilentlyWithZero)
{
    const fs::path folder = m_root.sub("alone");
    fs::create_directories(folder);
    const fs::path copy = folder / "Camproof";
    fs::copy_file(CAMPROOF_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_all);
    // The libraries it links, found beside it as in the build; not the plug-in.
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(CAMPROOF_PROGRAM).parent_path()))
        if (const std::string name = e.path().filename().string();
            name.starts_with("lib") && name.ends_with(".so") && name != "libOptotune.so")
            fs::create_symlink(e.path(), folder / name);
    if (fs::exists(QLN_CAMPROOF_PLUGIN_FOLDER "/libOptotune.so"))
        GTEST_SKIP() << "the package is installed here";
    Program p(copy.string(), m_root.path(), {});
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(p.Output().find("Camproof:"), std::string::npos) << p.Output();
}

}  // namespace
