// What the item's tests share: the tests' control of the wizard's tests as
// the item's control, a control whose worker thread the test lets end, and
// the ending of a run seen from inside it (the run pumps the event loop
// while it waits, so a timer of the test sees the wait window and the
// dialog).
#pragma once
#include <QApplication>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

#include "WizardRig.h"
#include "lensguide/LensguideTest.h"
#include "lensguide/SmallControls.h"

namespace itemtest {

using namespace lensguide;
using wizardtest::CTestControle;
using qln::lensguide::CWait_Dialog;

// A control whose "worker thread" keeps its running flag until the test
// releases it: a worker still finishing its last scan after the dialog closed.
class CSlowEndingControle : public CTestControle {
public:
    using CTestControle::CTestControle;
    ~CSlowEndingControle() override
    {
        release.store(true);
        if (slow.joinable())
            slow.join();
    }
    void StartMeasuringThread(bool showNext) override
    {
        calls.push_back("StartMeasuringThread");
        if (showNext)
            m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
        if (slow.joinable())
            return;
        std::atomic_ref<int32_t>(m_ScannerThreadParameter.running).store(1);
        slow = std::thread([this] {
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::atomic_ref<int32_t>(m_ScannerThreadParameter.running).store(0, std::memory_order_release);
        });
    }
    std::atomic<bool> release{false};
    std::thread slow;
};

// The wizard dialog and the wait window while a run is on.
inline CCameraAdjustmentWizard_Dialog* OpenWizard()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CCameraAdjustmentWizard_Dialog*>(w); d && d->isVisible() && !d->Ended())
            return d;
    return nullptr;
}
inline CWait_Dialog* ShownWaitWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<CWait_Dialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Calls `tick` every few milliseconds from the event loop until it returns
// true (or the timer is deleted).
class Poller {
public:
    explicit Poller(std::function<bool()> tick) : m_tick(std::move(tick))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_tick())
                m_timer.stop();
        });
        m_timer.start(5);
    }

private:
    std::function<bool()> m_tick;
    QTimer m_timer;
};

}  // namespace itemtest
