// A yes/no question to the other processes of this user (what a broadcast
// query between applications does on the original platform).
//
// A process that wants to answer listens on a topic: a local socket in
// "<RuntimeFolder()>/lq/" (folder 0700, socket 0600, only peers of the same
// user are served). A question goes to every listener of the topic in turn;
// one "no" is enough for the answer "denied". A listener that does not answer
// in time, or whose process is gone, does not deny.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

struct LocalQuery {
    uint32_t wParam = 0;
    int64_t lParam = 0;
    uint32_t senderPid = 0;  // as the kernel reports the peer
};

inline constexpr int kLocalQueryFailed = -1;   // the question could not be asked at all
inline constexpr int kLocalQueryDenied = 0;    // at least one listener said no
inline constexpr int kLocalQueryGranted = 1;   // nobody said no (also: nobody listens)

class LocalQueryListener {
public:
    // Returns true to grant, false to deny. Runs on the listener's own thread,
    // one question at a time.
    using Handler = std::function<bool(const LocalQuery& query)>;

    // Starts listening at once; IsListening() tells whether that worked.
    LocalQueryListener(const std::string& topic, Handler handler);
    // Stops the thread and removes the socket.
    ~LocalQueryListener();
    LocalQueryListener(const LocalQueryListener&) = delete;
    LocalQueryListener& operator=(const LocalQueryListener&) = delete;

    bool IsListening() const;
    const std::string& SocketPath() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Asks every listener of the topic; the own process's listeners are skipped
// when ignoreOwnProcess is set. Sockets left by processes that are gone are
// removed on the way. Each listener gets replyTimeoutMs to answer.
int AskLocalProcesses(const std::string& topic, uint32_t wParam, int64_t lParam,
                      uint32_t replyTimeoutMs = 2000, bool ignoreOwnProcess = true);

// Folder of the sockets ("<RuntimeFolder()>/lq"); created 0700 when missing.
// Empty when it cannot be had safely.
std::string LocalQueryFolder();

}  // namespace plat
