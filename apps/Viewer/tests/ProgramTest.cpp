// Scopel6 started as a user starts it (offscreen): the log, a raw dump
// unpacked beside itself, an unknown file leaving the main dialog open, and
// the standard options.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "environment/ConHeader.h"
#include "qln_test_root.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program with one argument, its output to a file of the test root.
class Program {
public:
    Program(const std::string& root, const std::vector<std::string>& arguments) {
        m_out = root + "/program.out";
        // Everything the child needs is made before the fork: the test
        // process has threads, the child only calls what is safe there.
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "QLN_ROOT=" + root};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "QLN_ROOT=", 9) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = {QLN_VIEWER_PROGRAM};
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
            ::execve(QLN_VIEWER_PROGRAM, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
    }
    ~Program() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Running() {
        if (m_done)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_done = true;
            m_status = status;
            return false;
        }
        return true;
    }
    // The test closes the main dialog as the end of the session does.
    int Close() {
        ::kill(m_pid, SIGTERM);
        return Wait();
    }
    int Wait() {
        if (!m_done) {
            ::waitpid(m_pid, &m_status, 0);
            m_done = true;
        }
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    std::string Output() const { return Read(m_out); }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = 0;
    std::string m_out;
};

template <typename F>
bool WaitFor(F done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

fs::path LogFile(const std::string& root) {
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == "Scopel.log")
            return e.path();
    return {};
}

}  // namespace

TEST(ViewerProgram, PackedDumpUnpacksBesideItselfAndTheLogHasTheDispatchLines) {
    plat::testing::TempRoot root;
    const fs::path dump = fs::path(root.path()) / "data" / "dump";
    fs::create_directories(dump);
    CConHeader h;
    h.AddRawtapSection(0);
    h.AddLine("first.bin=4");
    h.AddLine("second.txt=6");
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    const fs::path packed = dump / "Raw dump.con";
    std::ofstream(packed, std::ios::binary) << h.Header() << "\x01\x02\x03\x04" << "second";

    Program program(root.path(), {"\"" + packed.string() + "\""});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(dump / "second.txt"); })) << program.Output();
    EXPECT_EQ(Read(dump / "first.bin"), std::string("\x01\x02\x03\x04"));
    EXPECT_EQ(Read(dump / "second.txt"), "second");
    // The light-profile viewer lets the user pick an unpacked file: the
    // program stays open until the test ends the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Close(), 0) << program.Output();

    const fs::path log = LogFile(root.path());
    ASSERT_FALSE(log.empty());
    std::vector<std::string> lines;
    std::istringstream in(Read(log));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("\tScopel"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].size(), std::string("YYYY-MM-DD HH:MM:SS\tScopel").size()) << lines[0];
    EXPECT_EQ(lines[1], "CViewerDlg::Load File Name:");
    EXPECT_EQ(lines[2], packed.string());
    EXPECT_EQ(lines[3], "End File Name");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Command Line"), std::string::npos) << line;
        EXPECT_EQ(line.find("SetFileToLoad"), std::string::npos) << line;
    }
}

TEST(ViewerProgram, UnknownFileKeepsTheMainDialogOpen) {
    plat::testing::TempRoot root;
    const fs::path file = fs::path(root.path()) / "unknown.con";
    std::ofstream(file) << "nothing a viewer knows";
    Program program(root.path(), {file.string()});
    ASSERT_TRUE(WaitFor([&] {
        const fs::path log = LogFile(root.path());
        return !log.empty() && Read(log).find("End File Name") != std::string::npos;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Close(), 0);
}

TEST(ViewerProgram, AnswersTheStandardOptions) {
    plat::testing::TempRoot root;
    {
        Program help(root.path(), {"--help"});
        EXPECT_EQ(help.Wait(), 0);
        EXPECT_EQ(help.Output().rfind("Usage: Scopel6", 0), 0u) << help.Output();
    }
    {
        Program wrong(root.path(), {"--no-such-option"});
        EXPECT_EQ(wrong.Wait(), 2);
    }
}

// A file that cannot be read (missing, a FIFO) gets its box and the main
// dialog stays open; nothing waits on the FIFO.
TEST(ViewerProgram, UnreadableFileKeepsTheMainDialogOpen) {
    plat::testing::TempRoot root;
    const fs::path fifo = fs::path(root.path()) / "fifo.con";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fs::path(root.path()) / "missing.con", fifo}) {
        Program program(root.path(), {file.string()});
        ASSERT_TRUE(WaitFor([&] {
            const fs::path log = LogFile(root.path());
            return !log.empty() && Read(log).find("CViewerDlg: cannot open " + file.string()) != std::string::npos;
        })) << file;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(program.Running()) << file;
        EXPECT_EQ(program.Close(), 0) << file;
        fs::remove(LogFile(root.path()));
    }
}
