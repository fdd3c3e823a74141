// Fuzz target: the texts and numbers of arriving session-bus messages
// through the icon window's dispatch. The first byte picks one of the known
// roles or takes the rest of the input as the text; the next eight bytes
// are wParam and lParam. An unknown text must reach the main window not at
// all; nothing may crash, and the watch never follows this process itself.
#include <unistd.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/scanner_messages.h"
#include "spanlar/windows/SystemTray.h"

namespace {

using namespace qln::spanlar;

class NoShell : public ITrayShell {
public:
    bool IsAvailable() override { return false; }
    bool Add(const QIcon&, const QString&) override { return false; }
    bool Modify(const QIcon&, const QString&) override { return false; }
    bool Delete() override { return true; }
    void SetHidden(bool) override {}
    void SetMenu(QMenu*) override {}
};

class CountingTarget : public ITrayTarget {
public:
    int calls = 0;
    void PostCommand(int) override { ++calls; }
    void PostSysCommand(int, intptr_t) override { ++calls; }
    void SetPolling(bool, bool) override { ++calls; }
    void ShowOnStatusPage() override { ++calls; }
    bool IsForegroundWindow() const override { return false; }
    void BringProcessForward(uint32_t) override {}
    void ResetTopmost() override {}
    bool HasImbrioInstallation(int) override { return false; }
    bool HasHelpFile() override { return false; }
};

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "fuzz_scanner_messages";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

const char* const kRoles[] = {qln::frontend::kScannerBusyMessage,      qln::frontend::kScannerFreeMessage,
                              qln::frontend::kScannerFreeRescanMessage, qln::frontend::kScannerFreeShowMessage,
                              qln::frontend::kToastActionMessage,       qln::frontend::kHelpTopicMessage};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    App();
    if (size < 9)
        return 0;
    uint32_t w = 0, l = 0;
    std::memcpy(&w, data + 1, 4);
    std::memcpy(&l, data + 5, 4);
    const uint8_t pick = data[0];
    std::string text;
    bool known = false;
    if (pick < 6 * 40) {
        text = kRoles[pick % 6];
        known = true;
    } else {
        text.assign(reinterpret_cast<const char*>(data + 9), size - 9);
        for (const char* r : kRoles)
            known = known || text == r;
    }
    CountingTarget target;
    CSystemTray tray(std::make_unique<NoShell>());
    tray.SetTargetWnd(&target);
    // A second message on the same window: the state the first one left.
    tray.OnMessage(text, w, l);
    tray.OnScannerMessage(text, l);
    if (!known && target.calls != 0)
        std::abort();
    if (tray.WatchedProcess() == static_cast<uint32_t>(::getpid()))
        std::abort();
    tray.OnTimer(kTimerProcessWatch);
    return 0;
}
