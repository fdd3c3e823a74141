// The application core as the program starts it, with a recording window in
// place of the tray window: one line on stdout per hook call. The event loop
// ends on a quit request or SIGTERM.
//
// QLN_TESTHOST_LIBRARY_FOLDER, when set, is the folder of the scanner
// library (else the one beside this program).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "operator/OperatorPrompt.h"
#include "spanlar/SpanlarApp.h"

namespace {

std::mutex g_printLock;
void Print(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_printLock);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

volatile sig_atomic_t g_terminate = 0;
void OnTerminate(int) { g_terminate = 1; }

// The boxes the user would see.
class PrintingPrompt : public qln::op::OperatorPrompt {
public:
    qln::op::Answer Ask(const qln::op::Prompt& p) override {
        Print("box: " + p.caption + ": " + p.text);
        return p.defaultAnswer;
    }
};

class CRecordingTrayWindow : public qln::spanlar::ITrayWindow {
public:
    void RunCommand(int command) override { Print("tray: command " + std::to_string(command)); }
    void ShowFromNotificationArea() override { Print("tray: show from notification area"); }
    void SetStartIconic(bool iconic) override { Print(std::string("tray: start iconic=") + (iconic ? "1" : "0")); }
    void Destroy() override { Print("tray: destroyed"); }
};

class RecordingFactory : public qln::spanlar::ITrayWindowFactory {
public:
    std::unique_ptr<qln::spanlar::ITrayWindow> CreateTrayWindow(const qln::spanlar::TrayWindowStart& s) override {
        Print(std::string("tray: created iconic=") + (s.startIconic ? "1" : "0") +
              " hidden=" + (s.createdHidden ? "1" : "0") + " topmost=" + (s.staysOnTop ? "1" : "0") +
              " brand=" + std::to_string(s.brandIndex) + " title=" + s.title);
        return std::make_unique<CRecordingTrayWindow>();
    }
    int RunEventLoop() override {
        Print("tray: event loop");
        while (!m_quit && !g_terminate)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Print(m_quit ? "tray: quit request" : "tray: terminated");
        return 0;
    }
    void QuitEventLoop() override { m_quit = true; }

private:
    std::atomic<bool> m_quit{false};
};

}  // namespace

int main(int argc, char** argv) {
    struct sigaction sa {};
    sa.sa_handler = OnTerminate;
    ::sigaction(SIGTERM, &sa, nullptr);
    qln::spanlar::SpanlarStartOptions options;
    if (const char* folder = std::getenv("QLN_TESTHOST_LIBRARY_FOLDER"); folder && *folder)
        options.libraryFolder = folder;
    PrintingPrompt prompt;
    qln::op::SetOperatorPrompt(&prompt);
    RecordingFactory factory;
    const int status = qln::spanlar::RunSpanlar(argc, argv, factory, options);
    qln::op::SetOperatorPrompt(nullptr);
    Print("exit " + std::to_string(status));
    return status;
}
