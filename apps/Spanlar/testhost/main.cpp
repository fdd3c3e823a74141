// The application core as the program starts it, with a recording window in
// place of the tray window: one line on stdout per hook call. The event loop
// ends on a quit request or SIGTERM.
//
// QLN_TESTHOST_LIBRARY_FOLDER, when set, is the folder of the scanner
// library (else the one beside this program). QLN_TESTHOST_SCANNER_READER=1
// gives the window the scanner reader: it asks for the scanner list until it
// is there ("tray: scanner list created scanners=<n>"), takes the devices'
// pending keys as the tray window does and hands them to the reader, and
// prints the hooks the reader calls ("tray: button scanner=<n> key=<code>",
// "tray: error list available again, refresh").
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "operator/OperatorPrompt.h"
#include "spanlar/ScannerList.h"
#include "spanlar/ScannerReadThread.h"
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
    CRecordingTrayWindow() {
        const char* reader = std::getenv("QLN_TESTHOST_SCANNER_READER");
        if (reader && std::string(reader) == "1") {
            m_reader = std::make_unique<qln::spanlar::CScannerReadThread>(this);
            m_window = std::thread([this] { WindowTimer(); });
        }
    }
    ~CRecordingTrayWindow() override {
        {
            std::lock_guard<std::mutex> lock(m_timerLock);
            m_stop = true;
        }
        m_timerWake.notify_all();
        if (m_window.joinable())
            m_window.join();
        m_reader.reset();
    }
    void OnScannerButton(int scanner, int key) override {
        Print("tray: button scanner=" + std::to_string(scanner) + " key=" + std::to_string(key));
    }
    void OnErrorListAvailableAgain() override { Print("tray: error list available again, refresh"); }
    void RunCommand(int command) override { Print("tray: command " + std::to_string(command)); }
    void ShowFromNotificationArea() override { Print("tray: show from notification area"); }
    void SetStartIconic(bool iconic) override { Print(std::string("tray: start iconic=") + (iconic ? "1" : "0")); }
    void Destroy() override { Print("tray: destroyed"); }

private:
    // The window's own thread: the tray window's timer, every 100 ms.
    void WindowTimer() {
        bool created = false;
        std::unique_lock<std::mutex> lock(m_timerLock);
        while (!m_timerWake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop; })) {
            qln::spanlar::CScannerList* list = m_reader->GetScannerList(false);
            if (!list)
                continue;
            if (!created) {
                created = true;
                Print("tray: scanner list created scanners=" + std::to_string(list->Count()));
            }
            for (int i = 0; i < list->Count(); ++i)
                if (qln::spanlar::CScannerDevice* device = list->Item(i))
                    if (const int key = device->TakePendingKey(); key != 0)
                        m_reader->Notify(device->ScannerNumber(), key);
        }
    }

    std::unique_ptr<qln::spanlar::CScannerReadThread> m_reader;
    std::thread m_window;
    std::mutex m_timerLock;
    std::condition_variable m_timerWake;
    bool m_stop = false;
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
