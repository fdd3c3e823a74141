// The Basic tests' offscreen application, the scripted scanner's pages and
// answers, the boxes shown, and a clock the 593 lamp thread sleeps on until
// the test lets it go on.
#pragma once
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "platform/clock.h"
#include "platform/notify.h"

namespace basictest {

inline constexpr int kHandle = 100;

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "basic_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The boxes shown (ReportErrorCode's among them).
inline std::vector<std::string>& Boxes()
{
    static std::vector<std::string> boxes;
    return boxes;
}
inline void RecordBox(plat::NotifyKind, const std::string&, const std::string& text) { Boxes().push_back(text); }

// Scanner type (page 0xC1 byte 4), generation (page 0xC0 byte 60), and
// the flags of page 0xC1: byte 92 bit 1 (ramping), byte 124 bit 0.
inline void SetScannerPages(qlntest::ScriptedScanner& s, int type, int generation, bool ramping, bool bit124)
{
    qlntest::Bytes c0 = qlntest::MakePage(0xC0, 100);
    qlntest::SetBigEndian32(c0, 60, static_cast<uint32_t>(generation));
    qlntest::Bytes c1 = qlntest::MakePage(0xC1, 200);
    qlntest::SetBigEndian32(c1, 4, static_cast<uint32_t>(type));
    c1[92] = ramping ? 0x02 : 0;
    c1[124] = bit124 ? 0x01 : 0;
    s.pages[0xC0] = c0;
    s.pages[0xC1] = c1;
    s.pages[0xFF] = qlntest::MakePage(0xFF, 96);
}

inline std::vector<qlntest::Bytes> SentDiagnostics(const qlntest::ScriptedScanner& s)
{
    std::vector<qlntest::Bytes> sent;
    for (const auto& c : s.Of("senddiag")) sent.push_back(c.data);
    return sent;
}

// The motor test's 11-byte frequency report.
inline qlntest::Answer Frequencies(int min, int max)
{
    return {0, {0x00, 0x14, 0x00, 0x07, 0, 0, static_cast<uint8_t>(min >> 8), static_cast<uint8_t>(min),
                static_cast<uint8_t>(max >> 8), static_cast<uint8_t>(max), 0}};
}

inline const qlntest::Bytes kExitTest{0x00, 0x00, 0x00, 0x01, 0x00};

// A clock whose sleeps block until the test releases them, so a worker
// thread's every wait is a point the test sees and steps past.
class StepClock : public plat::Clock {
public:
    uint64_t NowMs() override
    {
        std::lock_guard lock(m_lock);
        return m_now;
    }
    void SleepMs(uint32_t ms) override
    {
        std::unique_lock lock(m_lock);
        m_sleeping = ms;
        m_changed.notify_all();
        const uint64_t ticket = m_releases;
        m_changed.wait(lock, [&] { return m_releases != ticket; });
        m_now += ms;
        m_sleeping = 0;
    }
    bool IsManual() const override { return true; }
    // Waits until a sleep of `ms` has begun; false after 10 s.
    bool WaitForSleep(uint32_t ms)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_sleeping == ms; });
    }
    void Release()
    {
        std::lock_guard lock(m_lock);
        m_sleeping = 0;
        ++m_releases;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_now = 1000;
    uint32_t m_sleeping = 0;
    uint64_t m_releases = 0;
};

}  // namespace basictest
