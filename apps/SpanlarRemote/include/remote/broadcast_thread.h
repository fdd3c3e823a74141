// The discovery responder: answers discovery requests on the detection port
// with this computer's name and the shared scanner's name and TCP port.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/scan_server.h"

namespace qln::remote {

// "%d;%s;%s;" from count, host name and list text, cut to 1023 characters.
std::string BuildDiscoveryReply(unsigned count, const std::string& hostName, const std::string& listText);

// Whether a reply can go to this source: never to a zero, broadcast or group
// address, nor to the network or broadcast address of an adapter's subnet
// (a request forged with such a source would have the reply broadcast).
bool IsAnswerableSource(uint32_t addressHostOrder, const std::vector<AccessList::Adapter>& adapters);

// The official name of this computer (the name lookup of its own host name,
// or the host name itself when the lookup fails), at most 255 characters.
std::string OwnOfficialHostName();

class CBroadCastThread {
public:
    struct Options {
        std::string iniPath;                       // Settings.ini ([SharedScanner] DetectionPort)
        std::function<AccessList()> accessList;    // peers answered; null: loopback only
        std::function<std::string()> hostName;     // null: OwnOfficialHostName
        std::string bindAddress = "0.0.0.0";       // receive socket address
        // This computer's adapters, whose network and broadcast addresses are
        // never answered; null: AccessList::SystemAdapters.
        std::function<std::vector<AccessList::Adapter>()> adapters;
    };
    explicit CBroadCastThread(Options options);
    virtual ~CBroadCastThread();
    CBroadCastThread(const CBroadCastThread&) = delete;
    CBroadCastThread& operator=(const CBroadCastThread&) = delete;

    bool StartBroadCastThread();
    bool StopBroadCastThread();
    void SetScannerList(const std::string& scannerName, int port, bool reset);
    ThreadState GetState() const;
    // The detection port in use (0 when not bound).
    uint16_t BoundPort() const { return m_boundPort.load(); }
    // Requests answered and datagrams ignored so far.
    unsigned Answered() const { return m_answered.load(); }
    unsigned Ignored() const { return m_ignored.load(); }
    // Answers whose send failed.
    unsigned FailedReplies() const { return m_failedReplies.load(); }

private:
    void ThreadMain();
    void SetState(ThreadState s);
    void Signal();

    Options m_options;
    mutable std::mutex m_stateLock;
    ThreadState m_state = ThreadState::Stopped;
    std::mutex m_listLock;
    std::string m_listText;
    uint16_t m_count = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint16_t> m_boundPort{0};
    std::atomic<unsigned> m_answered{0}, m_ignored{0}, m_failedReplies{0};
    std::mutex m_startedLock;
    std::condition_variable m_startedCv;
    bool m_started = false;
};

}  // namespace qln::remote
