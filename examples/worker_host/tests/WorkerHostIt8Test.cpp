// The example host's text question put to a person: the bar code of the
// calibration sheet names a chart reference that no folder holds; the
// worker asks the host, the host its prompt program, which shows the IT8
// reference file dialog; "Search online" fetches the file from a web folder
// on loopback into the IT8 reference folder beside the host, and the colour
// step reads it there.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CalibrateEmulatorStation.h"
#include "FasterClock.h"
#include "ScannerTestFiles.h"
#include "child_output_lines.h"
#include "platform/clock.h"
#include "station_folder.h"

namespace {

namespace fs = std::filesystem;

// The safety net of a run that hangs, not a measured time.
constexpr uint64_t kHostEndMs = 300000;

using calibratetest::ReadText;

// A web folder on loopback answering every request with `body`.
class WebFolder {
public:
    explicit WebFolder(std::string body) : m_body(std::move(body)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~WebFolder() {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_requests;
    }

private:
    void Serve() {
        for (;;) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_requests.push_back(request.substr(0, request.find("\r\n")));
            }
            const std::string answer =
                "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n" + m_body;
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }

    std::string m_body;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::string> m_requests;
};

class WorkerHostIt8 : public ::testing::Test {
protected:
    void SetUp() override {
        // A name of this run only: neither the IT8 reference folder nor the
        // shipped references hold it.
        m_wanted = "h" + std::to_string(1000000 + ::getpid() % 1000000) + ".it8";
        // The emulator's moves on the pace of the host's run (the library the
        // host keeps loaded gives its worker and Calport the same clock),
        // from before it starts. Never freed: the emulator's threads read it.
        static qlntest::FasterClock* const clock = new qlntest::FasterClock(qlntest::kRunClockFactor);
        plat::SetClock(clock);
        ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, m_wanted));
        // The calibration sheet is in; the operator puts the chart in later.
        m_station.Emulator().SetSheet(0, qlnemu::optics::SheetKind::Calibration);
        m_station.Emulator().SetSheetInserted(0, true);

        // The station's layout: the host, its prompt and the worker in one
        // folder (the prompt finds the IT8 reference folder beside itself,
        // where the worker looks beside its host).
        m_folder = m_root.sub("program") + "/";
        workerhosttest::MakeStationFolder(
            m_folder, {{QLN_WORKER_HOST, "qln-worker-host"}, {QLN_IT8_PROMPT, "qln-it8-prompt"}}, QLN_WORKER_LIBRARIES);
        m_logs = m_root.sub("logs");
        fs::create_directories(m_logs);
    }

    void TearDown() override {
        m_station.Stop();
        ::unsetenv("QLN_TEST_EMULATOR_CONTROL");
    }

    // The model's program with the bar code and the colour step only.
    void WriteColourProgram(std::string& programFile) {
        std::string program = ReadText(std::string(QLN_MODEL_FOLDER) + "/Vrb44/FullCalib.ini");
        const std::string fullList = "[Tasks]\nTaskReadBarCode=1\nTaskCalibrateBasic=1\nTaskCalibrateAlignment=1\n"
                                     "TaskCalibrationColor=1\nTaskBackupCalibration=1\n";
        const std::size_t list = program.find(fullList);
        ASSERT_NE(list, std::string::npos) << program;
        program.replace(list, fullList.size(), "[Tasks]\nTaskReadBarCode=1\nTaskCalibrationColor=1\n");
        programFile = m_root.sub("FullCalib.ini");
        std::ofstream(programFile, std::ios::binary) << program;
    }

    qlntest::LibraryTestRoot m_root;
    calibratetest::CalibrationStation m_station;
    std::string m_folder;
    std::string m_logs;
    std::string m_wanted;
    std::vector<std::string> m_lines;
};

TEST_F(WorkerHostIt8, ThePromptsDialogDownloadsTheReferenceTheColourStepReads) {
    const std::string models = std::string(QLN_MODEL_FOLDER) + "/";
    // The emulator's chart reference as a web folder serves it: a reference
    // file's first line names its kind ("IT8...").
    std::string chart = ReadText(models + "IT8/k31466xx.it8");
    ASSERT_NE(chart.find('\n'), std::string::npos);
    chart = "IT8.7/2" + chart.substr(chart.find('\n'));
    WebFolder web(chart);
    fs::create_directories(m_root.root() + "/etc");
    std::ofstream(m_root.root() + "/etc/SpanlarCalibrate.ini")
        << "[IT8]\nPrimaryFolderUrl=" << web.Url() << "\nFallbackFolderUrl=\nAllowPlainHttp=1\n";

    std::string programFile;
    ASSERT_NO_FATAL_FAILURE(WriteColourProgram(programFile));

    ::setenv("QLN_TEST_EMULATOR_CONTROL", m_station.ControlPath().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::vector<std::string> argv{m_folder + "qln-worker-host", "--program", programFile, "--log-folder",
                                        m_logs, "--keep-loaded", QLN_FASTER_CLOCK_LIBRARY_NAME, "--text-prompt",
                                        "qln-it8-prompt"};
    const int rc = plat::testing::RunReadingLines(argv, kHostEndMs,
                                                  [this](const std::string& line) { m_lines.push_back(line); });
    const std::string all = ::testing::PrintToString(m_lines);
    ASSERT_EQ(rc, 0) << all;
    ASSERT_FALSE(m_lines.empty());
    EXPECT_EQ(m_lines.back(), "done") << all;
    const std::string answered = "run 1: onText(\"" + m_wanted + "\") answered \"" + m_wanted + "\"";
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), answered), 1) << all;

    // The dialog's download is the reference file in the host's IT8 folder.
    EXPECT_EQ(web.Requests(), std::vector<std::string>{"GET /" + m_wanted + " HTTP/1.1"});
    EXPECT_EQ(ReadText(m_folder + "IT8/" + m_wanted), chart);

    std::string log;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(m_logs, ec))
        if (e.is_regular_file() && e.path().extension() == ".log")
            log += ReadText(e.path());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("IT8DATA_IT8_FILE_NOT_FOUND"), std::string::npos)
        << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_NE(log.find(m_wanted), std::string::npos);
    // Both steps passed: the run reports no failure, no task error and no
    // cancel (a run that passes makes no result call).
    for (const std::string& line : m_lines) {
        EXPECT_EQ(line.rfind("run 1: onResult(", 0), std::string::npos) << all;
        EXPECT_EQ(line.rfind("run 1: onTaskError", 0), std::string::npos) << all;
    }
}

// Without a prompt program the question is answered with none, which
// cancels the run; the dialog is never shown and nothing is fetched.
TEST_F(WorkerHostIt8, WithoutAPromptTheQuestionIsAnsweredWithNone) {
    WebFolder web("IT8\n");
    std::string programFile;
    ASSERT_NO_FATAL_FAILURE(WriteColourProgram(programFile));
    const std::vector<std::string> argv{m_folder + "qln-worker-host", "--program", programFile, "--log-folder",
                                        m_logs, "--keep-loaded", QLN_FASTER_CLOCK_LIBRARY_NAME};
    ASSERT_EQ(plat::testing::RunReadingLines(argv, kHostEndMs,
                                             [this](const std::string& line) { m_lines.push_back(line); }),
              0);
    const std::string all = ::testing::PrintToString(m_lines);
    EXPECT_EQ(std::count(m_lines.begin(), m_lines.end(), "run 1: onText(\"" + m_wanted + "\") answered null"), 1)
        << all;
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_FALSE(fs::exists(m_folder + "IT8/" + m_wanted));
}

}  // namespace
