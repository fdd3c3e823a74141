// The wait of a dialog handler for its worker thread: a QEventLoop woken by a
// timer every 100 ms keeps the window alive (no nested message pump); each
// tick while the worker still runs counts and shows the elapsed text. The
// counter continues over several waits of one run.
#pragma once
#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QEventLoop;
class QTimer;

namespace primetune {

class CWorkerWait {
public:
    using Show = std::function<void(const std::string& elapsed)>;
    explicit CWorkerWait(Show show) : m_show(std::move(show)) {}

    void Reset() { m_ticks = 0; }
    int Ticks() const { return m_ticks; }
    // Tests: a shorter tick so that a wait costs no real time.
    void SetIntervalMs(int ms) { m_intervalMs = ms; }
    // One tick: count and show.
    void Tick();
    // Returns once `running` is false, ticking meanwhile; the thread is
    // joined afterwards. With onlyWhenChanged, the text is shown only when
    // it differs from the last one shown.
    void Wait(const std::function<bool()>& running, std::thread& worker, bool onlyWhenChanged = false);

private:
    Show m_show;
    int m_ticks = 0;
    int m_intervalMs = 100;
    bool m_onlyWhenChanged = false;
    std::string m_lastShown;
};

// Processes the events already waiting (the windows' repaints), as the
// handlers did before and after their status texts.
void PumpMessages();

}  // namespace primetune
