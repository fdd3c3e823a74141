// The single-instance guard of the front-end programs: a second start of a
// program hands over to the running instance (which shows its window) and
// ends; an instance whose lock is held but which does not answer lets the
// new one carry on as the first.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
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

    // A request to show the window and handle a message (the window message
    // and its two parameters of the caller's program record).
    using MessageHandler = std::function<void(uint32_t message, int32_t wParam, int32_t lParam)>;

    // Starts answering hand-over requests (calls onActivate, answers "1").
    bool CreateMessageWindow();
    // True when another instance holds the lock and answered a hand-over
    // request within 20 tries 500 ms apart (platform clock); otherwise this
    // instance takes the lock (when free) and goes on as the first one.
    bool IsAnotherInstanceRunning();
    // Handlers are called on the guard's own thread; they may be changed
    // (or taken away with null) while it serves.
    void SetActivate(std::function<void()> onActivate);
    // Activate-with-message: onActivate, then the handler (answers "1"; "0"
    // without a handler, so the caller knows the message was not taken).
    void SetMessageHandler(MessageHandler onMessage);
    // Quit: the handler ends the program's event loop (answers "1"; "0"
    // without a handler).
    void SetQuit(std::function<void()> onQuit);

    // The lock file a program of that name in that folder holds for its
    // life; it holds the holder's process id (decimal, one line).
    static std::filesystem::path LockPath(const std::filesystem::path& folder, std::string programName);
    // The socket a program of that name in that folder answers on.
    static std::filesystem::path SocketPath(const std::filesystem::path& folder, std::string programName);

private:
    void Serve();
    // The answer byte to one request read from a connection; 0: dropped.
    char Handle(std::string_view request);
    std::filesystem::path m_lockPath, m_socketPath;
    std::mutex m_handlersLock;
    std::function<void()> m_onActivate;
    MessageHandler m_onMessage;
    std::function<void()> m_onQuit;
    int m_lockFd = -1;
    int m_listenFd = -1;
    // The socket file is this instance's (bound here): only then does it go
    // with the guard. A second start that handed over leaves the running
    // instance's socket where it is.
    bool m_bound = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Client side, for a program that starts and stops the others: asks the
// instance of programName answering in folder to show its window and handle
// the message, or to quit. True when it answered that it did; false when no
// instance answers there (none runs, or it has no socket: outside programs
// cannot be reached this way) or it did not take the request.
bool RequestActivate(const std::string& programName, const std::filesystem::path& folder, uint32_t message,
                     int32_t wParam, int32_t lParam);
bool RequestQuit(const std::string& programName, const std::filesystem::path& folder);
// Only to show its window, as a second start of it asks (every guard takes
// that; a program without a message handler refuses an activate request).
bool RequestHandOver(const std::string& programName, const std::filesystem::path& folder);

namespace internal {
// The requests of the guard's socket, one line each.
enum class InstanceRequestKind { None, HandOver, Activate, Quit };
struct InstanceRequest {
    InstanceRequestKind kind = InstanceRequestKind::None;
    uint32_t message = 0;
    int32_t wParam = 0, lParam = 0;
};
// The largest request read from a connection (bytes, its line end included).
inline constexpr std::size_t kInstanceRequestMax = 127;
// What a connection's text (read up to its first line end or
// kInstanceRequestMax bytes, up to a zero byte) asks for; None for anything
// that is not exactly one of the requests.
InstanceRequest ParseInstanceRequest(std::string_view text);
std::string FormatActivateRequest(uint32_t message, int32_t wParam, int32_t lParam);
}  // namespace internal

}  // namespace qln::frontend
