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
#include <tuple>
#include <vector>

// Runs the emulator binary as a child process and checks it from outside, through its standard
// output, its command ports and its exit status. A serving test goes in a fixed order: start the
// child, read its output up to "ready", take the port from a "command port <index> <port>" line,
// talk to it with a TestClient, then send SIGTERM and expect status 0. Tests of refused options or
// of the printed optical truth send no signal, because there the child has to end by itself. The
// child is held by an object whose destructor kills it, so an ASSERT that leaves a test early
// leaves no process behind.
extern char** environ;

using namespace emutest;

namespace {

// Looks for the emulator in the directory of the running test binary, so the two have to be built
// side by side: a test at /b/bin/some_test gives /b/bin/qln-scanner-emulator. The working
// directory plays no part. Returns an empty path if the link cannot be read.
std::string ProgramPath() {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string dir(self, static_cast<std::size_t>(n));
    return dir.substr(0, dir.rfind('/')) + "/qln-scanner-emulator";
}

// The program started by this test, ended by its own id.
struct Program {
    // Starts the child with its stdout on a pipe. On failure pid stays or becomes -1, which is why
    // the tests assert pid > 0 before anything else. The arguments are taken by value because argv
    // needs writable char pointers; they point into args and path, which live until posix_spawn
    // has returned.
    explicit Program(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child has no use for the read end; only the parent reads.
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string path = ProgramPath();
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        // argv has to end with a null pointer, which is how the child finds the end of its
        // arguments.
        argv.push_back(nullptr);
        if (posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The parent's copy of the write end is closed before this. While it stayed open, read
        // would never report the end of the output, and the tests that read until EOF would not
        // finish.
        fd = out[0];
    }
    // Kills and reaps a child that Wait has not collected, as when an ASSERT returns early from a
    // test. After Wait pid is -1, so an id the system may have given to another process is not
    // signalled.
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
            // The 5 s apply to each byte, not to the whole start. When the child has ended, poll
            // still returns 1 for the hang-up and read then returns 0, which ends the loop.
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
    // Blocks until the child ends and gives its exit status, or -1 if a signal ended it. So a 0
    // after SIGTERM shows that the program handled the signal and left normally, instead of being
    // killed by it.
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child is reaped and its id is free for reuse, so the destructor must not see it any
        // more.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid = -1;
    int fd = -1;
};

}  // namespace

TEST(EmulatorProgram, PrintsPortsServesAndEndsOnSigterm) {
    // The sense option reads as opcode, ASC, ASCQ and count: 0x12 is INQUIRY, and 0x91 with 0x21
    // comes back as lastAsc 0x9121.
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
        // Lines of other kinds fail the comparison and are skipped, so their number and order do
        // not matter here.
        if (in >> a >> b && a == "command" && b == "port" && in >> index >> port) ports.push_back(port);
    }
    ASSERT_EQ(ports.size(), 2u);
    // Both scanners must show the fault, so its count of one is kept per scanner, not shared. TEST
    // UNIT READY goes first and succeeds, which shows that the fault is tied to the INQUIRY opcode
    // and is not used up by other commands.
    for (unsigned port : ports) {
        TestClient c(static_cast<std::uint16_t>(port));
        EXPECT_EQ(c.Exchange(Tur()).result, 0);
        EXPECT_EQ(c.Exchange(Inquiry(36)).lastAsc, 0x9121);  // the fault of the command line, once
        EXPECT_EQ(c.Exchange(Inquiry(36)).result, 0);
    }
    ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
    EXPECT_EQ(prog.Wait(), 0);
}

// The hostile scanner's faults from the command line: inquiry bytes, short
// image reads, a sense on every image read.
TEST(EmulatorProgram, HostileFaultOptionsReachTheScanner) {
    // Each round starts a new process with just one of the two image-read faults, so that the
    // sense and the short read cannot hide each other.
    for (const bool sense : {false, true}) {
        std::vector<std::string> args{"--no-discovery", "--inquiry", "0xC1:24:0xFF,0xFF,0xFF,0xFF"};
        if (sense) {
            args.insert(args.end(), {"--image-read-sense", "0x3A:0x89"});
        } else {
            args.insert(args.end(), {"--short-image-reads", "1000"});
        }
        Program prog(args);
        ASSERT_GT(prog.pid, 0);
        const auto lines = prog.ReadUntilReady();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready");
        // Port 0 stands for "no port line found" and is checked after the loop.
        unsigned port = 0;
        for (const auto& l : lines) {
            std::istringstream in(l);
            std::string a, b;
            unsigned index = 0;
            if (in >> a >> b && a == "command" && b == "port")
                in >> index >> port;
        }
        ASSERT_NE(port, 0u);
        TestClient c(static_cast<std::uint16_t>(port));
        const Result page = c.Exchange(InquiryPage(0xC1, 255));
        ASSERT_EQ(page.data.size(), 255u);
        // The option gives page, offset and bytes, so the four 0xFF are expected at bytes 24 to 27
        // of page 0xC1.
        EXPECT_EQ(std::vector<std::uint8_t>(page.data.begin() + 24, page.data.begin() + 28),
                  std::vector<std::uint8_t>(4, 0xFF));
        // One inch square in 1/1200 inch at 100 dpi and 8 bits: 100 lines of 100 bytes, 10000 in
        // all. The 4000 bytes asked for below are therefore available, and a reply of 1000 comes
        // from the option, not from the end of the image.
        const auto w = Window(100, 100, 0, 0, 1200, 1200, 2, 8);
        ASSERT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(w.size())), w).result, 0);
        ASSERT_EQ(c.Exchange(ScanCmd(1), std::vector<std::uint8_t>{0}).result, 0);
        const Result r = c.ReadImage(4000);
        if (sense) {
            EXPECT_EQ(r.lastAsc, 0x3A89);
        } else {
            EXPECT_EQ(r.data.size(), 1000u);
            // ILI is the SCSI sense flag for a transfer whose length differs from the one
            // requested.
            EXPECT_EQ(r.first[12] & SENSE_FLAG_ILI, SENSE_FLAG_ILI);
        }
        ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
        EXPECT_EQ(prog.Wait(), 0);
    }
}

TEST(EmulatorProgram, RejectsBadOptions) {
    // Only the first element names its type; the braced lists after it take the type from there.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--port", "70000"}, {"--sense", "1:2"}, {"--bogus"}, {"--scanners"},
          {"--address", "not-an-address"}, {"--pipeline", "255"}, {"--pipeline", "cmyk"},
          {"--short-image-reads", "0"}, {"--empty-reads-every", "0"}, {"--image-read-sense", "0:0"}, {"--image-read-sense", "0x3A"},
          {"--inquiry", "0xC1:250:1,2,3,4,5,6"}, {"--optics-camera-blur", "C:-1"},
          {"--optics-camera-shift", "Z:1,2,3"}, {"--optics-camera-noise"}}) {
        // No output is read and no signal is sent: the program has to refuse the option and end by
        // itself, since Wait returns only then. Among the cases, "0xC1:250" with six bytes would
        // end at byte 255, while the last byte of a 255-byte reply is 254.
        Program prog(args);
        ASSERT_GT(prog.pid, 0);
        EXPECT_NE(prog.Wait(), 0) << args[0];
    }
}

TEST(EmulatorProgram, PipelineOptionServesTheModel) {
    // A pipeline can be given by name or by number: "cis" and "2" must report the same family in
    // byte 128.
    for (const auto& [value, family] : {std::pair<std::string, int>{"ccd", 28}, {"cis", 2}, {"2", 2}}) {
        Program prog({"--pipeline", value, "--no-discovery"});
        ASSERT_GT(prog.pid, 0);
        const auto lines = prog.ReadUntilReady();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready");
        // With discovery off, the first line printed is the command port line, so it can be parsed
        // without a search.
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

// A scanner that adds bytes to its lines and is busy after a load, as the
// SANE backend's scan control meets it.
TEST(EmulatorProgram, LineTrailerBytesAndBusyPollsAfterALoad) {
    Program prog({"--no-discovery", "--line-trailer-bytes", "4", "--busy-polls", "5"});
    ASSERT_GT(prog.pid, 0);
    const auto lines = prog.ReadUntilReady();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "ready");
    std::istringstream in(lines.front());
    std::string a, b;
    unsigned index = 0, port = 0;
    ASSERT_TRUE(in >> a >> b >> index >> port);
    TestClient c(static_cast<std::uint16_t>(port));
    ASSERT_EQ(c.Exchange(ObjectPositionCmd(1, 0)).result, 0);
    std::vector<std::uint8_t> states;
    // Each status read uses up one busy poll, so an extra read before or inside this loop would
    // shift the expected list.
    for (int i = 0; i < 6; ++i) {
        const Result r = c.Exchange(ReadCmd(0x80, 0, 2));
        ASSERT_EQ(r.data.size(), 2u);
        states.push_back(r.data[1]);
    }
    // Five busy polls count 32, 33, 34, 35 and start again at 32; the sixth read finds the load
    // finished, with 48.
    EXPECT_EQ(states, std::vector<std::uint8_t>({32, 33, 34, 35, 32, 48}));

    // 1 x 0.1 inch of grey at 100 dpi: 100 bytes a line and the 4 added.
    const auto window = Window(100, 100, 0, 0, 1200, 120, 2, 8);
    ASSERT_EQ(c.Exchange(SetWindowCmd(static_cast<std::uint32_t>(window.size())), window).result, 0);
    const std::vector<std::uint8_t> list = {0};
    ASSERT_EQ(c.Exchange(ScanCmd(1), list).result, 0);
    const Result sizes = c.Exchange(ReadCmd(0xFF, 2, 8));
    ASSERT_EQ(sizes.data.size(), 8u);
    unsigned sum = 0;
    // The reply holds four 16-bit numbers, high byte first. Their sum is the length of a line
    // including the trailer, 100 + 4.
    for (int i = 0; i < 4; ++i) sum += sizes.data[2 * i] * 256u + sizes.data[2 * i + 1];
    EXPECT_EQ(sum, 104u);
    const Result image = c.ReadImage(1040);
    ASSERT_EQ(image.data.size(), 1040u);
    for (std::size_t line = 0; line < 10; ++line)
        for (std::size_t k = 100; k < 104; ++k) EXPECT_EQ(image.data[line * 104 + k], 0xA5) << line;
}

// The test-station options reach the pages, the status record, the statistics
// and the buffers; malformed ones stop the program.
TEST(EmulatorProgram, TestStationOptionsSetWhatTheScannerReports) {
    Program prog({"--no-discovery", "--generation", "7", "--scanner-type", "0x01020304", "--dpi-modes", "13",
                  "--dpi-table", "300,0,1200,508", "--paper-transport", "none", "--firmware-revision", "3-0-2-001",
                  "--inquiry", "0xC1:175:1", "--inquiry", "0xC4:36:0,0,4,0", "--page-length", "0xC6:100",
                  "--black-level-values", "7,9", "--states", "10:2,3:1", "--safe-mode", "--diagnostic-bits", "4:1",
                  "--time-since-adjust", "0xFFFFFFFF", "--warm-up", "600", "--model-codes", "2,5,3",
                  "--position-setting", "2400", "--usage", "iNumber_Boots=7", "--usage", "txtBornOnDate=2024-02-29"});
    ASSERT_GT(prog.pid, 0);
    const auto lines = prog.ReadUntilReady();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "ready");
    std::istringstream in(lines.front());
    std::string a, b;
    unsigned index = 0, port = 0;
    ASSERT_TRUE(in >> a >> b >> index >> port);
    TestClient c(static_cast<std::uint16_t>(port));
    // A run of bytes expected at offset "at" of an INQUIRY page.
    struct Expect {
        std::uint8_t page;
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    // Numbers wider than a byte stand high byte first: the dpi table 300,0,1200,508 becomes 01 2C,
    // 00 00, 04 B0, 01 FC. A page length of 100 shows as 96 in byte 3, because the SCSI length
    // field does not count the four header bytes.
    const Expect pages[] = {
        {0xC0, 60, {0, 0, 0, 7}},        {0xC0, 191, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0xC1, 4, {1, 2, 3, 4}},         {0xC1, 125, {13}},
        {0xC1, 135, {1, 0x2C, 0, 0, 4, 0xB0, 1, 0xFC}}, {0xC1, 175, {1}},
        {0xC4, 36, {0, 0, 4, 0}},        {0xC6, 3, {96}},
        {0xC6, 90, {0x02}},              {0xC7, 60, {'3', '-', '0', '-', '2', '-', '0', '0', '1', 0}},
    };
    for (const Expect& e : pages) {
        const Result r = c.Exchange(InquiryPage(e.page, 255));
        // Compared with the last byte needed instead of 255, so a page shortened by --page-length
        // can pass too.
        ASSERT_GE(r.data.size(), e.at + e.bytes.size()) << int{e.page};
        EXPECT_EQ(std::vector<std::uint8_t>(r.data.begin() + static_cast<std::ptrdiff_t>(e.at),
                                            r.data.begin() + static_cast<std::ptrdiff_t>(e.at + e.bytes.size())),
                  e.bytes)
            << int{e.page} << " byte " << e.at;
    }
    std::vector<std::uint8_t> states;
    for (int i = 0; i < 4; ++i) {
        const Result r = c.Exchange(ReadCmd(0x80, 0, 100));
        ASSERT_EQ(r.data.size(), 100u);
        states.push_back(r.data[0]);
        EXPECT_EQ(r.data[6], 0x26);
        EXPECT_EQ(r.data[7], 4);
        EXPECT_EQ(r.data[8], 1);
        EXPECT_EQ(r.data[9], 0xFF);
        // A lower bound and not 600 itself, so the remaining warm-up may already have dropped a
        // little when it is read.
        EXPECT_GT(r.data[19] * 256 + r.data[20], 500);
        EXPECT_EQ(r.data[38], 0);
    }
    // "10:2,3:1" means state 10 for two reads and 3 for one; the fourth read, with the list used
    // up, gives 4. The INQUIRYs before the loop have not consumed any of it.
    EXPECT_EQ(states, std::vector<std::uint8_t>({10, 10, 3, 4}));
    const Result usage = c.Exchange(ReadCmd(0x82, 0, 168));
    ASSERT_EQ(usage.data.size(), 168u);
    EXPECT_EQ(usage.data[88], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(usage.data.data() + 89), 10), "2024-02-29");
    EXPECT_EQ(c.Exchange(ReadBufferCmd(14, 0, 3)).data, std::vector<std::uint8_t>({2, 5, 3}));
    // 2400 is 0x0960, sent as four bytes with the high byte first.
    EXPECT_EQ(c.Exchange(ReadBufferCmd(11, 0, 4)).data, std::vector<std::uint8_t>({0, 0, 9, 0x60}));
    // Six bytes hold three 16-bit values but the option gave two, so the list starts again: 7, 9,
    // 7.
    EXPECT_EQ(c.Exchange(ReadCmd(0x80, 0xE1, 6)).data, std::vector<std::uint8_t>({0, 7, 0, 9, 0, 7}));
    ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
    EXPECT_EQ(prog.Wait(), 0);
}

TEST(EmulatorProgram, CarriageOptionKeepsThePaperLoading) {
    // 3600000 ms is one hour, far longer than the test runs, so both values must look the same
    // here. It is also the largest number accepted: 3600001 is among the refused options below.
    for (const char* value : {"forever", "3600000"}) {
        Program prog({"--no-discovery", "--carriage-ms", value});
        ASSERT_GT(prog.pid, 0);
        const auto lines = prog.ReadUntilReady();
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), "ready");
        std::istringstream in(lines.front());
        std::string a, b;
        unsigned index = 0, port = 0;
        ASSERT_TRUE(in >> a >> b >> index >> port);
        TestClient c(static_cast<std::uint16_t>(port));
        // Read before the SEND to show that the state is not 32 already; otherwise the check after
        // it would prove nothing. at() throws on a reply that is too short, which fails the test
        // instead of reading past the end.
        EXPECT_NE(c.Exchange(ReadCmd(0x80, 0, 21)).data.at(1), 32) << value;
        ASSERT_EQ(c.Exchange(SendCmd(137, 7, 0)).result, 0) << value;
        EXPECT_EQ(c.Exchange(ReadCmd(0x80, 0, 21)).data.at(1), 32) << value;
        ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
        EXPECT_EQ(prog.Wait(), 0);
    }
}

TEST(EmulatorProgram, RejectsBadTestStationOptions) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--states", "7:1:2:3"}, {"--states", "300"}, {"--inquiry", "0xC1:254:1,2"},
          {"--inquiry", "0x12:0:1"}, {"--page-length", "0xC1:3"}, {"--usage", "iNoSuchField=1"},
          {"--usage", "iNumber_WritsToFlash=70000"}, {"--dpi-table", "1,2,3,4,5,6,7,8,9"},
          {"--diagnostic-bits", "4"}, {"--paper-transport", "-1"}, {"--carriage-ms", "never"},
          {"--carriage-ms", "3600001"}}) {
        Program prog(args);
        ASSERT_GT(prog.pid, 0);
        // Status 2 is the program's refusal of an option; a crash would give -1 from Wait and
        // fail. The message prints args[1], so each case in this list needs at least two words.
        EXPECT_EQ(prog.Wait(), 2) << args[0] << " " << args[1];
    }
}

// The optical options: a preset served on the command port, its truth
// printed on request, and values the options do not know stop the program.
TEST(EmulatorProgram, OpticsOptionsServeThePresetAndPrintItsTruth) {
    {
        Program prog({"--optics", "cis-bin", "--sheet", "none", "--optics-seed", "5", "--no-discovery"});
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
        EXPECT_EQ(page.data[128], 15);  // the bin family
        ASSERT_EQ(::kill(prog.pid, SIGTERM), 0);
        EXPECT_EQ(prog.Wait(), 0);
    }
    {
        // With --optics-truth the program prints and ends with 0 instead of serving. The output is
        // read to EOF before Wait, so the child cannot block on a full pipe. Cameras are counted
        // from 0, so "1:5" appears as sub-CIS 5 of camera B.
        Program prog({"--optics", "cis-level", "--optics-dead-sub-cis", "1:5", "--optics-truth"});
        ASSERT_GT(prog.pid, 0);
        std::string text;
        char ch;
        while (::read(prog.fd, &ch, 1) == 1) text += ch;
        EXPECT_EQ(prog.Wait(), 0);
        EXPECT_NE(text.find("sheet calibration, 32 x 22.5 inch"), std::string::npos) << text;
        EXPECT_NE(text.find("area BarCode left 28.3000 width 2.9000 top 1.5000 height 1.7000"), std::string::npos);
        EXPECT_NE(text.find("camera B: dead sub-CIS 5"), std::string::npos);
        EXPECT_NE(text.find("ideal gain"), std::string::npos);
    }
    {
        // How the IT8 charts are seen, and the colour calibration's truth:
        // spectrally for cis-level, the linear mix on request; another word
        // is refused.
        for (const auto& [colour, expected, status] :
             {std::tuple<const char*, const char*, int>{nullptr, "IT8 colour: spectral, LEDs 630/20", 0},
              {"linear", "IT8 colour: the linear mix", 0},
              {"spectrl", "", 2}}) {
            std::vector<std::string> args{"--optics", "cis-level", "--optics-truth"};
            // A null colour leaves the option out, which tests the preset's default.
            if (colour) args.insert(args.end(), {"--optics-colour", colour});
            Program prog(args);
            ASSERT_GT(prog.pid, 0);
            std::string text;
            char ch;
            while (::read(prog.fd, &ch, 1) == 1) text += ch;
            EXPECT_EQ(prog.Wait(), status) << text;
            // A refused word is checked by its exit status alone, as there is no truth to search.
            if (status != 0) continue;
            EXPECT_NE(text.find(expected), std::string::npos) << text;
            EXPECT_NE(text.find("IT8 dE2000 truth: the grey-keeping calibration"), std::string::npos) << text;
        }
    }
    {
        Program prog({"--optics", "cis-level", "--sheet", "first-line", "--optics-first-line", "-90", "--optics-truth"});
        ASSERT_GT(prog.pid, 0);
        std::string text;
        char ch;
        while (::read(prog.fd, &ch, 1) == 1) text += ch;
        EXPECT_EQ(prog.Wait(), 0) << text;
        EXPECT_NE(text.find("sheet first-line, 32 x 12 inch"), std::string::npos) << text;
        EXPECT_NE(text.find("sheet leading edge 1 inch before the first line"), std::string::npos) << text;
        // The offset is given in 1/1200 inch and its sign is kept: -90 / 1200 = -0.0750.
        EXPECT_NE(text.find("first-line error -0.0750 inch"), std::string::npos) << text;
    }
    {
        // Only cis-level keeps a first-line offset.
        Program prog({"--optics", "cis-current", "--optics-first-line", "90", "--optics-truth"});
        ASSERT_GT(prog.pid, 0);
        std::string text;
        char ch;
        while (::read(prog.fd, &ch, 1) == 1) text += ch;
        EXPECT_EQ(prog.Wait(), 2) << text;
    }
    {
        // A pipeline scanner with a preset: the model has the pipeline model's six cameras.
        Program prog({"--pipeline", "cis", "--optics", "cis-full", "--optics-truth"});
        ASSERT_GT(prog.pid, 0);
        std::string text;
        char ch;
        while (::read(prog.fd, &ch, 1) == 1) text += ch;
        EXPECT_EQ(prog.Wait(), 0) << text;
        EXPECT_NE(text.find("camera F"), std::string::npos) << text;
        // Six cameras are lettered A to F, so F has to be there and G must not.
        EXPECT_EQ(text.find("camera G"), std::string::npos) << text;
    }
    // --optics-truth is refused when no preset is named. Some cases are a single word, so the
    // message prints args[0] only.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--optics", "cis-nothing"}, {"--sheet", "paper"}, {"--optics-truth"},
          {"--optics-dead-sub-cis", "1:12"}}) {
        Program prog(args);
        ASSERT_GT(prog.pid, 0);
        EXPECT_EQ(prog.Wait(), 2) << args[0];
    }
}
