/*
 * Keeps the calling thread's event loop turning while a worker thread runs: a timer polls the
 * running flag, each timeout that still finds it set counts a tick and may show the elapsed text,
 * and the thread is joined before the wait returns.
 */
#include "primetune/dialogs/WorkerWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "primetune/dialogs/DialogLogic.h"

namespace primetune {

void CWorkerWait::Tick()
{
    ++m_ticks;
    const std::string text = ElapsedText(m_ticks);
    if (m_onlyWhenChanged && text == m_lastShown)
        return;
    m_lastShown = text;
    if (m_show)
        m_show(text);
}

void CWorkerWait::Wait(const std::function<bool()>& running, std::thread& worker, bool onlyWhenChanged)
{
    m_onlyWhenChanged = onlyWhenChanged;
    if (running()) {
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(m_intervalMs);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (!running()) {
                loop.quit();
                return;
            }
            Tick();
        });
        timer.start();
        loop.exec();
    }
    // This also covers a worker that had finished before the first check; a std::thread destroyed
    // while still joinable would terminate the program.
    if (worker.joinable())
        worker.join();
}

void PumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace primetune
