// The program qln-scanner-emulator: prints its ports, serves, ends on SIGTERM.
#include "emulator_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace emutest;

namespace {

std::string ProgramPath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string dir(self, static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/')) + "/qln-scanner-emulator";
}

// The program started by this test, ended by its own id.
struct Program {
    explicit Program(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string path = ProgramPath();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        fd = out[0];
    }
    ~Program() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) ::close(fd);
    }
    // Lines of stdout up to "ready" (or EOF / 5 s).
    std::vector<std::string> ReadUntilReady() {
        std::vector<std::string> lines;
        std::string cur;
        char c;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1 || ::read(fd, &c, 1) != 1) break;
            if (c != '\n') {
                cur += c;
                continue;
            }
            lines.push_back(cur);
            if (cur == "ready") break;
            cur.clear();
        }
        return lines;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid = -1;
    int fd = -1;
};

}  // namespace

TEST(EmulatorProgram, PrintsPortsServesAndEndsOnSigterm) {
    Program prog({"--scanners", "2", "--sense", "0x12:0x91:0x21:1", "--discovery-reply-to", "source"});
    ASSERT_GT(prog.pid, 0);
    const auto lines = prog.ReadUntilReady();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "ready");
    std::vector<unsigned> ports;
    for (const auto& l : lines) {
        std::istringstream in(l);
        std::string a, b;
        unsigned index = 0, port = 0;
        if (in >> a >> b && a == "command" && b == "port" && in >> index >> port) ports.push_back(port);
    }
    ASSERT_EQ(ports.size(), 2u);
    for (unsigned port : ports) {
        TestClient c(static_cast<std::uint16_t>(port));
        EXPECT_EQ(c.Exchange(Tur()).result, 0);
        EXPECT_EQ(c.Exchange(Inquiry(36)).lastAsc, 0x9121);  // the fault of the command line, once
        EXPECT_EQ(c.Exchange(Inquiry(36)).result, 0);
    }
    ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
    EXPECT_EQ(prog.Wait(), 0);
}

TEST(EmulatorProgram, RejectsBadOptions) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--port", "70000"}, {"--sense", "1:2"}, {"--bogus"}, {"--scanners"},
          {"--address", "not-an-address"}, {"--pipeline", "255"}, {"--pipeline", "cmyk"}}) {
        Program prog(args);
        ASSERT_GT(prog.pid, 0);
        EXPECT_NE(prog.Wait(), 0) << args[0];
    }
}

TEST(EmulatorProgram, PipelineOptionServesTheModel) {
    for (const auto& [value, family] : {std::pair<std::string, int>{"ccd", 28}, {"cis", 2}, {"2", 2}}) {
        Program prog({"--pipeline", value, "--no-discovery"});
        ASSERT_GT(prog.pid, 0);
        const auto lines = prog.ReadUntilReady();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready");
        std::istringstream in(lines.front());
        std::string a, b;
        unsigned index = 0, port = 0;
        ASSERT_TRUE(in >> a >> b >> index >> port);
        TestClient c(static_cast<std::uint16_t>(port));
        const Result page = c.Exchange(InquiryPage(0xC1, 255));
        ASSERT_EQ(page.result, 0);
        EXPECT_EQ(page.data[124], 1) << value;
        EXPECT_EQ(page.data[128], family) << value;
        ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
        EXPECT_EQ(prog.Wait(), 0);
    }
}
