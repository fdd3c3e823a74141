// What the tests of the tray window over the stand-in scanner library share:
// the offscreen application, the scanner library kept mapped, the quiet
// message, power and shell sources the window is built with, and the wait
// for the window's own threads.
#pragma once

#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "FakeScanner.h"
#include "binding/ScanFwd.h"
#include "spanlar/PowerState.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar::traytest {

// One application for the test program, on the offscreen platform unless
// the caller's environment chose another (the screenshot runs ask for xcb).
// The name of the first call is the program's; utcClock puts the process's
// local time on UTC, for the tests that read wall-clock days and minutes.
inline QApplication& TestApp(const char* programName, bool utcClock = false) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QApplication* app = [utcClock] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (utcClock) {
            ::setenv("TZ", "UTC", 1);
            ::tzset();
        }
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The library stays mapped to the process's end, as in the program: its exit
// handlers run after the tests' objects are gone. Null when it cannot load.
inline void* KeepScannerLibraryMapped() {
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    return keepLoaded;
}

// A machine that is awake and not counting down after a resume.
inline void ResetPowerState() {
    power::SetSystemSuspended(false);
    power::SetResumeCountdown(0);
}

// A stand-in scanner that answers the inquiries the device list makes with a
// fake scanner's identity, and reads nothing.
class InquiringFakeScanner : public QuietFakeScanner {
public:
    int GetLastAsc(int) override { return 0; }
    int Inquiry(int, void* buffer, int length) override {
        std::vector<uint8_t> d(255, 0);
        d[4] = 31;
        std::memcpy(d.data() + 8, "QLN     Fake scanner    1.00", 28);
        std::memcpy(buffer, d.data(), std::min<std::size_t>(d.size(), static_cast<std::size_t>(length)));
        return 0;
    }
    int InquiryPage(int, void* buffer, int length, int page) override {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        if (page == 0)
            static_cast<uint8_t*>(buffer)[3] = 1;
        return 0;
    }
    int Read(int, void* buffer, int length, int, int, int* received) override {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
        *received = 0;
        return 0;
    }
};

class Silent : public IScannerMessageSource {
public:
    bool Listen(Sink) override { return true; }
};
class SilentPower : public IPowerEventSource {
public:
    bool Listen(std::function<void(bool)>) override { return true; }
};
class NoShell : public ITrayShell {
public:
    bool IsAvailable() override { return true; }
    bool Add(const QIcon&, const QString&) override { return true; }
    bool Modify(const QIcon&, const QString&) override { return true; }
    bool Delete() override { return true; }
    void SetHidden(bool) override {}
    void SetMenu(QMenu*) override {}
};

// Runs the event loop until done() holds or ms have passed.
inline bool Eventually(const std::function<bool()>& done, int ms = 20000, int stepMs = 2) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return done();
}

} // namespace qln::spanlar::traytest
