// The single-instance guard of the front-end programs: a second start of a
// program hands over to the running instance (which shows its window) and
// ends; an instance whose lock is held but which does not answer lets the
// new one carry on as the first.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace qln::frontend {

// A second start hands over to the running instance: a lock file held for
// the program's life and a local socket the running instance answers on.
class SingleInstanceGuard {
public:
    // folder: where the lock file and the socket live (per user);
    // programName: the program's file name (lower-cased for the names).
    SingleInstanceGuard(std::filesystem::path folder, std::string programName,
                        std::function<void()> onActivate = nullptr);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Starts answering hand-over requests (calls onActivate, answers "1").
    bool CreateMessageWindow();
    // True when another instance holds the lock and answered a hand-over
    // request within 20 tries 500 ms apart (platform clock); otherwise this
    // instance takes the lock (when free) and goes on as the first one.
    bool IsAnotherInstanceRunning();
    void SetActivate(std::function<void()> onActivate) { m_onActivate = std::move(onActivate); }

private:
    void Serve();
    std::filesystem::path m_lockPath, m_socketPath;
    std::function<void()> m_onActivate;
    int m_lockFd = -1;
    int m_listenFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace qln::frontend
