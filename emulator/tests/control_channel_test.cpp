// The control channel: its answers to request lines, its socket (rights,
// removal, a line too long, several clients) and the program's channel,
// whose truth is the one --optics-truth prints and whose quit stops it.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/control_channel.h"
#include "qln_test_root.h"

// POSIX leaves this declaration to the program; the spawned emulator is given the test's own
// environment through it.
extern char** environ;

namespace {

using qlnemu::CControlChannel;
using qlnemu::optics::SheetKind;

// What the handlers were called with, in call order. The quit count is atomic because the socket
// test reads it while the channel is still open and its thread may be running; that test reads the
// sheets only after the channel is destroyed.
struct Seen {
    std::vector<SheetKind> sheets;
    std::atomic<int> quits{0};
    std::vector<std::pair<std::size_t, int>> keys;
    std::vector<std::pair<std::size_t, bool>> lists;
    std::vector<std::pair<std::size_t, long>> clocks;
};

// Handlers that record into seen, held by reference, so seen has to be declared before the channel
// and outlive it. An empty string returned means success; any other text becomes the error answer.
CControlChannel::Handlers HandlersFor(Seen& seen) {
    CControlChannel::Handlers h;
    h.loadSheet = [&seen](SheetKind kind) -> std::string {
        // The refused sheet returns before it is recorded, and its text has a line break to show
        // that the answer joins it into one line.
        if (kind == SheetKind::Ruler) return "the ruler is away\nfor repair";
        seen.sheets.push_back(kind);
        return {};
    };
    // A line reading just "end" sits in the middle on purpose, as it is also the line that closes
    // the answer on the wire.
    h.truth = [] { return std::string("camera A: 100 pixels\nend\ncamera B: 90 pixels"); };
    h.quit = [&seen] { ++seen.quits; };
    h.pressOneTouchKey = [&seen](std::size_t scanner, int bit) -> std::string {
        if (scanner > 1) return "no such scanner";
        seen.keys.push_back({scanner, bit});
        return {};
    };
    h.setErrorList = [&seen](std::size_t scanner, bool unavailable) -> std::string {
        seen.lists.push_back({scanner, unavailable});
        return {};
    };
    h.clockMinutes = [&seen](std::size_t scanner, long minutes, std::uint32_t& now) -> std::string {
        if (scanner > 1) return "no such scanner";
        seen.clocks.push_back({scanner, minutes});
        // A negative minute means the request named none and only asks for the time. 3480 is then
        // the fixed reply, while a given minute is echoed back.
        now = minutes >= 0 ? static_cast<std::uint32_t>(minutes) : 3480;
        return {};
    };
    h.sentTimerBlock = [](std::size_t scanner, std::vector<std::uint8_t>& block) -> std::string {
        if (scanner > 1) return "no such scanner";
        // Scanner 0 succeeds but leaves the block empty, which gives the answer "block " with no
        // digits after it.
        if (scanner == 1) block = {0x3B, 0x00, 0xFF};
        return {};
    };
    return h;
}

TEST(ControlChannelAnswer, EachRequestLine) {
    Seen seen;
    const CControlChannel channel(HandlersFor(seen));
    struct Case {
        std::string line;
        std::string answer;
        bool quit;
    };
    // Both overlong lines have 257 characters. The second begins like a sheet request, yet is
    // answered as too long and not as an unknown sheet, so the length is checked before the
    // request is read. A trailing carriage return is accepted, while capital letters and extra
    // words are not.
    const std::vector<Case> cases = {
        {"sheet calibration", "ok\n", false},
        {"sheet it8-cameras\r", "ok\n", false},
        {"sheet none", "ok\n", false},
        {"sheet check", "ok\n", false},
        // A handler's error text stays on its one answer line.
        {"sheet ruler", "error the ruler is away for repair\n", false},
        {"sheet Calibration", "error unknown sheet\n", false},
        {"sheet ", "error unknown sheet\n", false},
        {"sheet calibration; quit", "error unknown sheet\n", false},
        // The truth's own "end" line is shifted so that only the last one ends it.
        {"truth", "camera A: 100 pixels\n end\ncamera B: 90 pixels\nend\n", false},
        {"quit", "ok\n", true},
        {"", "error unknown request\n", false},
        {"Quit", "error unknown request\n", false},
        {"truth extra", "error unknown request\n", false},
        {std::string(257, 'x'), "error line too long\n", false},
        {"sheet " + std::string(251, 'a'), "error line too long\n", false},
        {"press-one-touch-key 1 2", "ok\n", false},
        {"press-one-touch-key 0 0\r", "ok\n", false},
        {"press-one-touch-key 2 1", "error no such scanner\n", false},
        {"press-one-touch-key 0 4", "error usage: press-one-touch-key <scanner> <bit 0-3>\n", false},
        {"press-one-touch-key 0 12", "error usage: press-one-touch-key <scanner> <bit 0-3>\n", false},
        {"press-one-touch-key x 1", "error usage: press-one-touch-key <scanner> <bit 0-3>\n", false},
        {"press-one-touch-key 1", "error usage: press-one-touch-key <scanner> <bit 0-3>\n", false},
        {"press-one-touch-key 1234 1", "error usage: press-one-touch-key <scanner> <bit 0-3>\n", false},
        {"error-list 1 unavailable", "ok\n", false},
        {"error-list 1 available", "ok\n", false},
        {"error-list 1 gone", "error usage: error-list <scanner> available|unavailable\n", false},
        {"clock-minutes 0", "minutes 3480\n", false},
        {"clock-minutes 1 10079", "minutes 10079\n", false},
        {"clock-minutes 0 10080", "error usage: clock-minutes <scanner> [<minute of the week 0-10079>]\n", false},
        {"clock-minutes 0 -5", "error usage: clock-minutes <scanner> [<minute of the week 0-10079>]\n", false},
        {"clock-minutes x", "error usage: clock-minutes <scanner> [<minute of the week 0-10079>]\n", false},
        {"clock-minutes ", "error usage: clock-minutes <scanner> [<minute of the week 0-10079>]\n", false},
        {"clock-minutes 2", "error no such scanner\n", false},
        {"sent-timer-block 0", "block \n", false},
        {"sent-timer-block 1", "block 3b00ff\n", false},
        {"sent-timer-block 7", "error no such scanner\n", false},
        {"sent-timer-block x", "error usage: sent-timer-block <scanner>\n", false},
        {"clock-minutes 0 99999999999999999999999", "error usage: clock-minutes <scanner> [<minute of the week 0-10079>]\n",
         false},
    };
    for (const Case& c : cases) {
        // Starts as true so that a call which leaves the flag untouched fails the cases that
        // expect false.
        bool quit = true;
        EXPECT_EQ(channel.Answer(c.line, quit), c.answer) << c.line;
        EXPECT_EQ(quit, c.quit) << c.line;
    }
    EXPECT_EQ(seen.sheets, (std::vector<SheetKind>{SheetKind::Calibration, SheetKind::IT8Cameras, SheetKind::None,
                                                   SheetKind::Check}));
    EXPECT_EQ(seen.quits, 0) << "Answer alone quits nothing";
    // Only the two valid presses arrive. Scanner 2 is turned away by the handler before it
    // records, and the malformed lines never reach the handler.
    EXPECT_EQ(seen.keys, (std::vector<std::pair<std::size_t, int>>{{1, 2}, {0, 0}}));
    EXPECT_EQ(seen.lists, (std::vector<std::pair<std::size_t, bool>>{{1, true}, {1, false}}));
    // The request without a minute arrives as -1. The last valid minute is 7 * 24 * 60 - 1 =
    // 10079, so 10080 is answered with the usage text and leaves no entry here.
    EXPECT_EQ(seen.clocks, (std::vector<std::pair<std::size_t, long>>{{0, -1}, {1, 10079}}));
}

// A client of the socket.
class Client {
public:
    explicit Client(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        // The structure starts zeroed and one byte less than its size is copied, so the path stays
        // terminated whatever its length.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            // Marks the client as not connected, which ok() reports and which keeps the destructor
            // from closing the descriptor a second time.
            m_fd = -1;
        }
    }
    ~Client() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a signal that
    // would end the whole test program. The assertion leaves only this method, so the calling test
    // goes on after a failure.
    void Send(const std::string& text) const { ASSERT_EQ(::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }
    // One line without its '\n'; "<closed>" when the channel closed first.
    std::string Line() {
        // Input already buffered is searched first, since one receive can bring several lines.
        // What follows the line break stays in m_input for the next call, and an incomplete line
        // waits for more bytes.
        for (;;) {
            const std::size_t end = m_input.find('\n');
            if (end != std::string::npos) {
                std::string line = m_input.substr(0, end);
                m_input.erase(0, end + 1);
                return line;
            }
            pollfd p{m_fd, POLLIN, 0};
            // Half a minute without data gives a marker text, so a silent channel fails the
            // comparison instead of hanging the test.
            if (::poll(&p, 1, 30000) <= 0) return "<no answer>";
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // A receive error counts as closed too, as a peer that closes with unread input can
            // reset the connection.
            if (n <= 0) return "<closed>";
            m_input.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd = -1;
    std::string m_input;
};

TEST(ControlChannelSocket, ServesClientsAtOnceAndLeavesNoFile) {
    plat::testing::TempRoot root;
    const std::string path = root.sub("control");
    Seen seen;
    {
        // The inner block ends the channel's life before the checks on the left over files. The
        // clients are declared after it and so are closed before it is destroyed.
        CControlChannel channel(HandlersFor(seen));
        ASSERT_EQ(channel.Open(path), 0);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // Only the owner may read or write the socket, whatever the umask of the test run.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A channel that is already open refuses a second Open and goes on serving, as the clients
        // below show.
        EXPECT_EQ(channel.Open(path), EBUSY);

        Client first(path), second(path);
        ASSERT_TRUE(first.ok());
        ASSERT_TRUE(second.ok());
        // Two requests in one write, the second split over two writes.
        first.Send("sheet it8\nsheet ch");
        // Only the complete first line is answered. The piece "sheet ch" is kept for this client
        // while the other one is served, and becomes "sheet check" once "eck" arrives.
        EXPECT_EQ(first.Line(), "ok");
        second.Send("truth\n");
        EXPECT_EQ(second.Line(), "camera A: 100 pixels");
        EXPECT_EQ(second.Line(), " end");
        EXPECT_EQ(second.Line(), "camera B: 90 pixels");
        EXPECT_EQ(second.Line(), "end");
        first.Send("eck\nquit\n");
        EXPECT_EQ(first.Line(), "ok");
        EXPECT_EQ(first.Line(), "ok");
        // A line that never ends is refused once it is too long, and closed.
        second.Send(std::string(300, 'y'));
        EXPECT_EQ(second.Line(), "error line too long");
        EXPECT_EQ(second.Line(), "<closed>");
        // The other client is served on.
        first.Send("bogus\n");
        EXPECT_EQ(first.Line(), "error unknown request");
        // One thread serves all: the quit handler ran before this answer.
        EXPECT_EQ(seen.quits, 1);
    }
    EXPECT_EQ(seen.sheets, (std::vector<SheetKind>{SheetKind::IT8Chart, SheetKind::Check}));
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket file is removed";
    // Nothing of the private folder stays beside it.
    std::vector<std::string> left;
    // The root held nothing but the channel's own files, so an empty listing proves that all of
    // them are gone.
    for (const auto& e : std::filesystem::directory_iterator(root.path())) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST(ControlChannelSocket, RefusesToReplaceAFileThatIsNoSocket) {
    plat::testing::TempRoot root;
    const std::string path = root.sub("control");
    std::ofstream(path) << "keep me";
    Seen seen;
    CControlChannel channel(HandlersFor(seen));
    // An ordinary file at the path may be somebody's data: Open reports it and leaves the content
    // as it was.
    EXPECT_EQ(channel.Open(path), EEXIST);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    // The missing parent folder is reported as such and not created. The same channel object can
    // be used for another attempt after the failed one.
    EXPECT_EQ(channel.Open(root.sub("no/such/folder/control")), ENOENT);
}

// The program: started with a control socket, asked for its truth, given a
// sheet, and stopped by quit.
std::string Output(const std::vector<std::string>& args, pid_t* running, int* outFd) {
    // Works in two ways. With running null it collects the program's standard output to the end,
    // waits for it and returns the text. Otherwise it returns at once with an empty string and
    // hands over the process id and the read end of the pipe, which the caller must then close and
    // wait for itself.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe; its standard error stays that of the test.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the spawn call. The list needs the
    // closing null pointer added below.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return {};
    }
    if (running != nullptr) {
        *running = pid;
        *outFd = pipeFds[0];
        return {};
    }
    std::string text;
    char buffer[4096];
    // The read ends only when no writer is left, which is why the parent's own copy of the write
    // end is closed right after the spawn.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

TEST(ControlChannelProgram, TruthSheetAndQuit) {
    plat::testing::TempRoot root;
    const std::string path = root.sub("emulator.control");
    // The same optics and seed are given to both runs, since the two truths are compared character
    // by character.
    const std::string truth =
        Output({QLN_SCANNER_EMULATOR, "--optics", "cis-current", "--optics-seed", "7", "--optics-truth"}, nullptr, nullptr);
    ASSERT_NE(truth.find("camera A:"), std::string::npos) << truth;

    pid_t pid = -1;
    int out = -1;
    Output({QLN_SCANNER_EMULATOR, "--address", "127.0.0.1", "--no-discovery", "--optics", "cis-current", "--optics-seed",
            "7", "--control-socket", path},
           &pid, &out);
    // The id keeps its -1 when the pipe or the spawn failed, so this stops the test before it
    // waits for a process that does not exist.
    ASSERT_GT(pid, 0);
    std::string started;
    char buffer[512];
    // The whole text so far is searched each time, as "ready" may be split over two reads. A
    // program that ends early closes the pipe and leaves the loop.
    while (started.find("ready\n") == std::string::npos) {
        const ssize_t n = ::read(out, buffer, sizeof buffer);
        if (n <= 0) break;
        started.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out);
    ASSERT_NE(started.find("control socket " + path + "\n"), std::string::npos) << started;
    {
        Client client(path);
        ASSERT_TRUE(client.ok());
        client.Send("truth\n");
        std::string text;
        // Both marker texts of Line() begin with "<", so a program that dies or falls silent ends
        // the loop as well as the proper last line does.
        for (std::string line = client.Line(); line != "end" && line.rfind("<", 0) != 0; line = client.Line())
            text += line + "\n";
        EXPECT_EQ(text, truth);
        client.Send("sheet it8\nsheet stitching\nsheet nonsense\nquit\n");
        EXPECT_EQ(client.Line(), "ok");
        EXPECT_EQ(client.Line(), "ok");
        EXPECT_EQ(client.Line(), "error unknown sheet");
        // The fourth answer belongs to quit: the program sends it before it goes down.
        EXPECT_EQ(client.Line(), "ok");
    }
    int status = -1;
    // Waits for the program to stop by itself. The checks below tell a normal exit with code 0
    // from an end by a signal.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "removed at exit";
}

}  // namespace
