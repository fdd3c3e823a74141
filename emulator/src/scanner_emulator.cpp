/*
 * Serves a set of emulated scanners over the network: a TCP command listener per scanner, a shared
 * UDP discovery socket if asked for, and a CGigabitServer for scanners with the image-data
 * protocol. One network thread polls the listeners and its UDP sockets, applies fault and address
 * changes at the top of its loop and joins ended sessions. An accepted connection gets a thread of
 * its own, which reads command blocks, has the CEmulatedScanner turn them into a Plan and sends
 * what the plan holds. The session list, the log and the fault counters are shared between
 * threads, under a mutex each; an eventfd gets the network thread out of its poll early. Stop
 * joins the threads before it closes the descriptors they use. The accessors at the end check the
 * scanner index and forward to the scanner, with an empty or zero result for an unknown index.
 */
#include "emulator/scanner_emulator.h"

#include "emulated_scanner.h"
#include "emulator/test_chart.h"
#include "gigabit_server.h"
#include "ethernet/network_helpers.h"
#include "transport/scsi_commands.h"
#include "platform/clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace qlnemu {

namespace {

// Longest discovery datagram read; recvfrom cuts a longer one to this length and the rest is lost.
constexpr std::size_t kDiscoveryMax = 4096;

// Takes the descriptor by reference and leaves -1 behind, so a second call, or one on a descriptor
// that was never opened, does nothing. The cleanup paths call it without checking first.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Accepts dotted IPv4 text only: a host name or an empty string gives false. The result is in
// network byte order.
bool ParseAddress(const std::string& text, in_addr& out) { return ::inet_pton(AF_INET, text.c_str(), &out) == 1; }

// A TCP listener on addr:port (port 0: ephemeral). Returns the fd or -errno.
int OpenListener(in_addr addr, std::uint16_t port, std::uint16_t& bound) {
    // Non-blocking, so that a connection that vanishes between poll and accept
    // cannot hold up the network thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Descriptor and error share the return value: 0 and above is a socket, below 0 a negated
    // errno, which callers turn round again with a minus sign.
    if (fd < 0) return -errno;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
        // Kept before close, which may overwrite errno.
        const int e = errno;
        ::close(fd);
        return -e;
    }
    // For port 0 the kernel has picked the number by now; reading the name back is how the caller
    // learns it. The number is handed out in host byte order.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    bound = ntohs(sa.sin_port);
    return fd;
}

// Two digits a byte with spaces between: the bytes 0x12 0x00 give "12 00". The buffer of four
// holds the space, two digits and the terminator.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Text of a peer's datagram for the log: printable characters only, bounded.
std::string Printable(const char* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && s.size() < 120; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? p[i] : '.';
    return s;
}

// Empty fields between separators are kept, so that positions stay right, but nothing is added for
// the empty rest after a final separator: "1;;a;" gives "1", "" and "a", and so does "1;;a".
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : text) {
        if (c == ';' || c == '\t' || c == '\n') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) f.push_back(cur);
    return f;
}

// There is no default case, so a compiler can warn when a kind is left out here; a value that
// matches no case ends at "?".
const char* KindName(LogKind k) {
    switch (k) {
    case LogKind::Command: return "command";
    case LogKind::Connected: return "connected";
    case LogKind::Disconnected: return "disconnected";
    case LogKind::Dropped: return "dropped";
    case LogKind::Discovery: return "discovery";
    case LogKind::ImageData: return "image data";
    }
    return "?";
}

}  // namespace

// One line without a line end, as Append writes it to the log file, such as "#8 scanner 0 conn 3
// dropped : after 4096 bytes". The scanner number is the index from 0. Only command entries carry
// the command bytes, key, byte counts, status and sense; the note comes last and is left out when
// empty.
std::string FormatLogEntry(const CommandLogEntry& e) {
    char head[160];
    std::snprintf(head, sizeof head, "#%llu scanner %zu conn %llu %s", static_cast<unsigned long long>(e.sequence),
                  e.scanner, static_cast<unsigned long long>(e.connection), KindName(e.kind));
    std::string s = head;
    if (e.kind == LogKind::Command) {
        char tail[96];
        std::snprintf(tail, sizeof tail, " out %u in %u status 0x%02X sense 0x%04X%s", e.dataOut, e.dataIn, e.status,
                      e.sense, e.injected ? " injected" : "");
        s += " cdb " + Hex(e.cdb.data(), e.cdb.size()) + " key " + Hex(e.key.data(), e.key.size()) + tail;
    }
    if (!e.note.empty()) s += " : " + e.note;
    return s;
}

// The descriptor lists and poll lists have no lock. Start fills the descriptors before the network
// thread exists, that thread alone changes them while it runs, and Stop touches them again after
// joining it. A new use from another thread would need a lock.
struct CScannerEmulator::Impl {
    // One accepted command connection. The session's thread holds a reference to this object, so
    // it must keep its address: it lives in a std::list, where adding other sessions or splicing
    // it into another list does not move it.
    struct Session {
        std::uint64_t id = 0;
        std::size_t scanner = 0;
        int fd = -1;
        sockaddr_in peer{};  // the library's end of the command connection
        std::thread thread;
        // Set by the session's thread and read by others, hence atomic. It means the thread needs
        // nothing more from this object, not that it has been joined.
        std::atomic<bool> done{false};
    };

    // As the caller passed them. The names, serials and addresses the constructor fills in go to
    // the scanner objects, not back into this copy.
    EmulatorSettings settings;
    std::vector<std::unique_ptr<CEmulatedScanner>> scanners;
    // The names after separators were replaced and defaults filled in, with the same index as
    // scanners.
    std::vector<std::string> hostNames;

    in_addr address{};
    // -1 while a scanner refuses connections or the emulator is stopped.
    std::vector<int> listenFds;
    // Where each scanner's listener is bound (network order), and the UDP
    // socket of a scanner that moved: the new-address confirmation and its
    // discovery answers, sent from the address it moved to.
    std::vector<in_addr_t> listenAt;
    // -1 until the scanner has moved; AnswerDiscovery then falls back to the shared socket.
    std::vector<int> movedUdpFds;
    // Confirmations swallowed so far, by scanner. Set to 0 in the constructor and not by
    // SetFaults: after two were dropped, a fault that asks for two drops no more, and one that
    // asks for three drops one.
    std::vector<std::uint32_t> confirmationsDropped;
    // Host byte order. The number stays here while a listener is closed for a refusal, so that
    // ApplyRefusals can open it again on the same port.
    std::vector<std::uint16_t> ports;
    std::vector<std::unique_ptr<CGigabitServer>> gigabit;  // null for scanners without the image-data protocol
    int udpFd = -1;
    std::uint16_t discoveryPort = 0;
    sockaddr_in discoveryBound{};
    // An eventfd: Wake adds to its counter, which makes it readable and ends the network thread's
    // poll.
    int wakeFd = -1;
    std::thread net;
    std::vector<pollfd> pollFds;  // the network thread's own
    // Runs parallel to pollFds: entry k says whom descriptor k belongs to.
    std::vector<int> pollOwners;
    // True from the end of a successful Start to the end of Stop. The flag below is raised at the
    // beginning of Stop, and is what the loops watch.
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    std::mutex stateLock;  // Start/Stop

    std::mutex sessionsLock;
    std::list<Session> sessions;
    // Not reset by Stop, so a connection number in the log stays unique over restarts of the same
    // object.
    std::atomic<std::uint64_t> nextConnection{1};

    std::mutex stopWaitLock;
    std::condition_variable stopWait;

    // Fault changes that move listeners are applied by the network thread;
    // SetFaults waits until it has, so a refusal is in force when it returns.
    std::mutex faultLock;
    std::condition_variable faultApplied;
    // Counts SetFaults calls; faultDone holds the count the network thread had read before its
    // last round of changes. A caller's change is in force once faultDone has reached the caller's
    // own number.
    std::uint64_t faultRequested = 0;
    std::uint64_t faultDone = 0;

    mutable std::mutex logLock;
    std::deque<CommandLogEntry> log;
    // Goes on rising after the log is cleared and after a restart, so a number a caller kept for
    // CommandLogSince stays valid.
    std::uint64_t logSequence = 0;
    int logFd = -1;

    // Numbers the entry, whatever number it came with, and writes and stores it under one lock, so
    // the file and the list have the same order. Called from the network thread, the session
    // threads and the gigabit servers.
    void Append(CommandLogEntry e) {
        std::lock_guard<std::mutex> lk(logLock);
        e.sequence = ++logSequence;
        if (logFd >= 0) {
            const std::string line = FormatLogEntry(e) + "\n";
            // The log file is a convenience: a failed write loses a line, nothing else.
            [[maybe_unused]] const ssize_t n = ::write(logFd, line.data(), line.size());
        }
        // The oldest entries go first: with a capacity of 3, a fourth entry drops the first. With
        // a capacity of 0 the list stays empty, yet entries are still numbered and written to the
        // file.
        log.push_back(std::move(e));
        while (log.size() > settings.logCapacity && !log.empty()) log.pop_front();
    }

    // Is `from` the library's end of an open command connection to the scanner?
    bool IsCommandPeer(std::size_t scanner, const sockaddr_in& from) {
        std::lock_guard<std::mutex> lk(sessionsLock);
        // Address and port must both match. An ended session no longer counts, even while it still
        // waits in the list to be joined. The gigabit servers ask this through the callback Start
        // gives them.
        for (const Session& s : sessions) {
            if (s.scanner == scanner && !s.done.load() && s.peer.sin_addr.s_addr == from.sin_addr.s_addr &&
                s.peer.sin_port == from.sin_port)
                return true;
        }
        return false;
    }

    // Several wakes before the network thread gets to read merge into one. Does nothing when the
    // emulator has no eventfd, as before Start.
    void Wake() {
        if (wakeFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }

    // Waits ms unless the emulator stops meanwhile.
    void Delay(std::uint32_t ms) {
        // The condition is checked before the first wait too, so once the emulator is stopping a
        // delay returns at once. Stop raises the flag under this same lock; otherwise its
        // notification could fall between the check and the wait, and the delay would run its full
        // length.
        std::unique_lock<std::mutex> lk(stopWaitLock);
        stopWait.wait_for(lk, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    // ---- network thread -------------------------------------------------
    void ApplyRefusals() {
        // Closing the listener makes the kernel itself turn clients away; sessions already
        // accepted go on. When the fault is taken back, the listener opens again at the scanner's
        // address and old port. If that fails the entry stays -1, and the next round tries again.
        for (std::size_t i = 0; i < scanners.size(); ++i) {
            const bool refuse = scanners[i]->GetFaults().refuseConnections;
            if (refuse && listenFds[i] >= 0) {
                CloseFd(listenFds[i]);
            } else if (!refuse && listenFds[i] < 0) {
                std::uint16_t bound = 0;
                in_addr at{};
                at.s_addr = listenAt[i];
                const int fd = OpenListener(at, ports[i], bound);
                if (fd >= 0) listenFds[i] = fd;
            }
        }
    }

    // A scanner told to take another address listens there from now on; the
    // connections it has stay as they are, as a scanner's do until it restarts.
    void ApplyMoves() {
        for (std::size_t i = 0; i < scanners.size(); ++i) {
            // The scanner gives its address in host order; listenAt is in network order.
            const in_addr_t wanted = htonl(scanners[i]->CommandAddress());
            if (wanted == listenAt[i]) continue;
            in_addr at{};
            at.s_addr = wanted;
            std::uint16_t bound = 0;
            // The new listener is opened before the old one is closed, so a failed move leaves the
            // scanner reachable where it was.
            const int fd = OpenListener(at, ports[i], bound);
            CommandLogEntry e;
            e.kind = LogKind::Dropped;
            e.scanner = i;
            char text[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &at, text, sizeof text);
            if (fd < 0) {
                e.note = std::string("cannot listen on the new address ") + text;
                Append(std::move(e));
                // Recording the address although nothing listens there makes the comparison above
                // find no difference; otherwise each round would try and log the same failure
                // again.
                listenAt[i] = wanted;  // not tried again
                continue;
            }
            CloseFd(listenFds[i]);
            listenFds[i] = fd;
            listenAt[i] = wanted;
            CloseFd(movedUdpFds[i]);
            // Uses the same number as the TCP command port. A failure here does not undo the move:
            // the entry stays -1, confirmations are not answered, and discovery answers keep
            // coming from the shared socket.
            const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (udp >= 0) {
                const int one = 1;
                ::setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                sockaddr_in sa{};
                sa.sin_family = AF_INET;
                sa.sin_addr = at;
                sa.sin_port = htons(ports[i]);
                if (::bind(udp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
                    movedUdpFds[i] = udp;
                else
                    ::close(udp);
            }
            e.note = std::string("moved to ") + text;
            Append(std::move(e));
        }
    }

    // The new-address confirmation: 10 at bytes 6-7 is answered with 10 there
    // and the status at 10-13 (little-endian); anything else is ignored.
    void AnswerConfirmation(std::size_t i) {
        // Larger than the 16 bytes expected, so that a longer datagram is seen as longer and
        // ignored, not cut down to a valid length.
        std::uint8_t in[64];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(movedUdpFds[i], in, sizeof in, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        // A failed receive gives -1 and ends here as well, before the buffer is looked at.
        if (n != 16 || in[6] != 10 || in[7] != 0) return;
        const Faults f = scanners[i]->GetFaults();
        CommandLogEntry e;
        e.kind = LogKind::Discovery;
        e.scanner = i;
        // With a fault of 2 the first two requests go unanswered and the third gets its reply. The
        // drop is logged, so a test can tell it from a lost datagram.
        if (confirmationsDropped[i] < f.dropConfirmations) {
            ++confirmationsDropped[i];
            e.note = "confirmation dropped";
            Append(std::move(e));
            return;
        }
        std::uint8_t reply[16] = {};
        reply[6] = 10;
        // Lowest byte first: a status of 0x0102 puts 02 01 00 00 into bytes 10 to 13.
        for (int k = 0; k < 4; ++k) reply[10 + k] = static_cast<std::uint8_t>(f.confirmationStatus >> (8 * k));
        // Logged first: the client may look at the log as soon as the reply is there.
        e.note = "confirmation answered " + std::to_string(f.confirmationStatus);
        Append(std::move(e));
        ::sendto(movedUdpFds[i], reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }

    // Joins ended sessions, or with `all` every session, running ones included. They are moved out
    // of the list under the lock but joined without it: a session that is still running may need
    // the lock in DropConnections, and joining it while holding the lock would deadlock.
    void Reap(bool all) {
        std::list<Session> ended;
        {
            std::lock_guard<std::mutex> lk(sessionsLock);
            for (auto it = sessions.begin(); it != sessions.end();) {
                // Taken before the splice, after which the iterator belongs to the other list.
                auto next = std::next(it);
                if (all || it->done.load()) ended.splice(ended.end(), sessions, it);
                it = next;
            }
        }
        for (auto& s : ended) {
            // Wakes threads that block in a receive or send. Done for the whole list before the
            // first join, so the sessions wind down side by side and not one after another.
            if (all) ::shutdown(s.fd, SHUT_RDWR);
        }
        for (auto& s : ended) {
            if (s.thread.joinable()) s.thread.join();
            // Closed only after the join: until then the thread may still use the number, which
            // the kernel could give to a new socket.
            CloseFd(s.fd);
        }
    }

    // Only shuts the sockets down. The threads notice it in their next receive or send, log the
    // end and set done; Reap closes the descriptors later. Sessions leave the list before their
    // descriptor is closed, so the ones found here are still open.
    void DropConnections(std::size_t scanner) {
        std::lock_guard<std::mutex> lk(sessionsLock);
        for (Session& other : sessions)
            if (other.scanner == scanner && !other.done.load()) ::shutdown(other.fd, SHUT_RDWR);
    }

    void Accept(std::size_t scanner) {
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const int fd = ::accept4(listenFds[scanner], reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
        // The client may have gone again since the poll; the listener does not block, so this
        // returns at once.
        if (fd < 0) return;
        // A scanner reconnecting its USB is not there for a while.
        if (scanners[scanner]->Away()) {
            ::close(fd);
            CommandLogEntry e;
            e.kind = LogKind::Dropped;
            e.scanner = scanner;
            e.note = "reconnecting";
            Append(std::move(e));
            return;
        }
        // Without this the kernel could hold a small status reply back until earlier data is
        // acknowledged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held until the session is filled in and its thread started, so that no other thread
        // finds a half-filled entry in the list.
        std::lock_guard<std::mutex> lk(sessionsLock);
        // The limit covers the scanners together, and counts ended sessions that have not been
        // joined yet. A client over the limit sees its connection opened and closed again, with no
        // log entry.
        if (sessions.size() >= settings.maxConnections) {
            ::close(fd);
            return;
        }
        Session& s = sessions.emplace_back();
        s.id = nextConnection++;
        s.scanner = scanner;
        s.fd = fd;
        s.peer = peer;
        // The reference stays good because the list does not move its elements and Reap joins the
        // thread before the element is destroyed.
        s.thread = std::thread([this, &s] { RunSession(s); });
    }

    // A round applies changes, joins ended sessions, rebuilds the poll list from the descriptors
    // now open, and serves what is readable. Since descriptors are opened and closed only in the
    // first part, the list holds for the rest of the round.
    void NetLoop() {
        while (!stopping.load()) {
            std::uint64_t generation;
            {
                std::lock_guard<std::mutex> lk(faultLock);
                // Read before the changes are applied. If the count is 5 here and a SetFaults call
                // makes it 6 while the changes run, this round reports 5 only, and that caller
                // waits for the next round, which is sure to see its faults.
                generation = faultRequested;
            }
            ApplyRefusals();
            ApplyMoves();
            {
                std::lock_guard<std::mutex> lk(faultLock);
                // Publishes the number read above, not the current one, which may stand for faults
                // this round has not looked at.
                faultDone = generation;
            }
            faultApplied.notify_all();
            Reap(false);
            // Kept between rounds: an idle emulator allocates nothing, so a
            // test process that forks beside it never forks inside malloc.
            std::vector<pollfd>& fds = pollFds;
            std::vector<int>& owner = pollOwners;  // -2 wake, -1 discovery, else scanner index
            fds.clear();
            owner.clear();
            fds.push_back({wakeFd, POLLIN, 0});
            owner.push_back(-2);
            if (udpFd >= 0) {
                fds.push_back({udpFd, POLLIN, 0});
                owner.push_back(-1);
            }
            for (std::size_t i = 0; i < listenFds.size(); ++i) {
                // A refusing scanner has no listener to poll.
                if (listenFds[i] < 0) continue;
                fds.push_back({listenFds[i], POLLIN, 0});
                owner.push_back(static_cast<int>(i));
            }
            for (std::size_t i = 0; i < movedUdpFds.size(); ++i) {
                if (movedUdpFds[i] < 0) continue;
                fds.push_back({movedUdpFds[i], POLLIN, 0});
                owner.push_back(-3 - static_cast<int>(i));  // -3 and below: a moved scanner's UDP socket
            }
            // The time-out only bounds how long ended sessions wait to be joined.
            const int n = ::poll(fds.data(), fds.size(), 200);
            // An interrupted poll is no failure: it falls through to the next line and starts a
            // new round.
            if (n < 0 && errno != EINTR) break;
            if (n <= 0) continue;
            for (std::size_t k = 0; k < fds.size(); ++k) {
                // Takes one connection or datagram per socket and round. What is left keeps the
                // socket readable, so the next poll returns at once.
                if (!(fds[k].revents & POLLIN)) continue;
                if (owner[k] == -2) {
                    // Reading sets the eventfd's counter back to 0; without it the poll would find
                    // it readable in every round and never wait.
                    std::uint64_t v;
                    [[maybe_unused]] const ssize_t r = ::read(wakeFd, &v, sizeof v);
                } else if (owner[k] == -1) {
                    AnswerDiscovery();
                } else if (owner[k] <= -3) {
                    // Undoes the mapping above: scanner 2 was entered as -5, and -3 - (-5) gives 2
                    // again.
                    AnswerConfirmation(static_cast<std::size_t>(-3 - owner[k]));
                } else {
                    Accept(static_cast<std::size_t>(owner[k]));
                }
            }
        }
    }

    // ---- discovery ------------------------------------------------------
    void AnswerDiscovery() {
        // One request gets one answer per scanner, sent to the same place, and then a single log
        // entry.
        char buf[kDiscoveryMax + 1];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(udpFd, buf, kDiscoveryMax, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 || fromLen != sizeof from || from.sin_family != AF_INET) return;
        // Our own answers never come back here, but a second responder's might:
        // answering only requests keeps two responders from feeding each other.
        if (from.sin_addr.s_addr == discoveryBound.sin_addr.s_addr && from.sin_port == discoveryBound.sin_port)
            return;
        // Built with the length received, so a zero byte in the datagram does not end the text
        // early.
        const std::string text(buf, static_cast<std::size_t>(n));
        const std::vector<std::string> f = SplitFields(text);
        CommandLogEntry e;
        e.kind = LogKind::Discovery;
        // Anything else gets no answer, only a log entry with the datagram's printable text.
        if (!qln::lowlevel::net::IsDiscoveryRequest(text)) {
            e.note = "ignored datagram: " + Printable(buf, static_cast<std::size_t>(n));
            Append(std::move(e));
            return;
        }
        const in_addr_t peer = ntohl(from.sin_addr.s_addr);
        if (peer == INADDR_ANY || peer == INADDR_BROADCAST || (peer >> 28) == 0xE) return;  // never a group address
        sockaddr_in to = from;
        // By default the answer goes back to the port the request came from; with this setting it
        // goes to the discovery port on the same host.
        if (settings.discoveryReplyTarget == DiscoveryReplyTarget::DetectionPort) to.sin_port = htons(discoveryPort);
        for (std::size_t i = 0; i < scanners.size(); ++i) {
            const ScannerSettings& s = scanners[i]->Settings();
            // For the first scanner with default names and port 50000: "1;QLNEMU-1;Emulated
            // Scanner 1;50000;eth;Emulated Scanner 1;EMU000000001;". The constructor has replaced
            // separators inside the names, so the fields cannot shift.
            const std::string answer = "1;" + hostNames[i] + ";" + s.displayName + ";" + std::to_string(ports[i]) +
                                       ";eth;" + s.displayName + ";" + s.serial + ";";
            // A scanner that moved answers from its new address.
            const int from = movedUdpFds[i] >= 0 ? movedUdpFds[i] : udpFd;
            ::sendto(from, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        char where[64];
        char addr[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &to.sin_addr, addr, sizeof addr);
        std::snprintf(where, sizeof where, "%s:%u", addr, static_cast<unsigned>(ntohs(to.sin_port)));
        e.note = "answered " + Printable(f[1].data(), f[1].size()) + " at " + where;
        Append(std::move(e));
    }

    // ---- sessions -------------------------------------------------------
    struct Connection {
        int fd;
        // Bytes sent over the whole connection, not per command; the dropAfterBytes fault is
        // measured against it.
        std::uint64_t sent = 0;
        // Set when that fault cut the connection, so that the closing log entry says dropped and
        // not disconnected.
        bool dropped = false;
    };

    // The next command block: watched for a while when `watch`, then waited for.
    bool RecvCommand(Connection& c, std::uint8_t* p, std::size_t n, bool watch) {
        // While watching, the thread looks at the socket without sleeping, for up to
        // commandWatchUs microseconds, which saves the time a sleeping thread needs to wake. Bytes
        // that arrive meanwhile move p and n on, so the blocking wait at the end asks only for the
        // rest of the block.
        plat::BriefWatch look(watch ? settings.commandWatchUs : 0);
        while (n && !stopping.load()) {
            const ssize_t r = ::recv(c.fd, p, n, MSG_DONTWAIT);
            if (r > 0) {
                p += r;
                n -= static_cast<std::size_t>(r);
            } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // The client closed the connection, or the socket failed; having no data yet is
                // not an error here.
                return false;
            } else if (!look.LookAgain()) {
                break;
            }
        }
        // Returns true at once when the watch already got the whole block.
        return RecvAll(c, p, n);
    }

    // True only when all n bytes have arrived; n of 0 is true without a call. There is no time
    // limit: the wait ends with the data, with the client closing, or with a shutdown from Reap or
    // DropConnections.
    bool RecvAll(Connection& c, std::uint8_t* p, std::size_t n) {
        while (n) {
            const ssize_t r = ::recv(c.fd, p, n, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    // Sends all n bytes, or cuts the connection once the dropAfterBytes fault's total is reached.
    // With a limit of 100 and 90 bytes sent, a reply of 30 is shortened to 10, sent, and the
    // socket shut down. Reaching the limit exactly cuts too, so a reply of 10 goes out whole and
    // the call still returns false. A limit of 0 means no fault.
    bool SendAll(Connection& c, CEmulatedScanner& sc, const std::uint8_t* p, std::size_t n) {
        const std::uint64_t limit = sc.GetFaults().dropAfterBytes;
        bool drop = false;
        if (limit && c.sent + n >= limit) {
            // The total can already be past the limit when the fault is set in mid-connection;
            // then nothing more is sent before the cut.
            n = c.sent >= limit ? 0 : static_cast<std::size_t>(limit - c.sent);
            drop = true;
        }
        while (n) {
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE, which ends the process by default; this way it is an ordinary error.
            const ssize_t r = ::send(c.fd, p, n, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            p += r;
            n -= static_cast<std::size_t>(r);
            c.sent += static_cast<std::uint64_t>(r);
        }
        if (drop) {
            c.dropped = true;
            ::shutdown(c.fd, SHUT_RDWR);
            return false;
        }
        return true;
    }

    // An image read goes out in slices, each rendered (a copy of kept lines)
    // while the kernel still moves the one before, so the client sees the
    // first bytes at once and the bytes stay in the cache between the copy
    // and the send.
    // A chart image or a scan's raw lines (without a fault that cuts the
    // connection) go out straight from the kept lines, as a scanner sends
    // from its own memory; raw lines beyond what a scan may keep are
    // rendered as above. `head` goes out in the same call as the first slice
    // and `tail` in the same call as the last (the status replies around the
    // data: the client then wakes once for the reply and the data's start, and
    // finds the second reply with the data's end); both are empty under a
    // fault that cuts the connection, which counts every byte it sends.
    bool StreamImage(Connection& c, CEmulatedScanner& sc, const Plan& plan, std::vector<std::uint8_t>& slice,
                     std::vector<std::span<const std::uint8_t>>& pieces, std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> tail) {
        constexpr std::size_t kSlice = 256 * 1024;
        // Under the fault the data must pass through SendAll, which watches the limit; SendPieces
        // only adds to the count.
        const bool direct = sc.GetFaults().dropAfterBytes == 0;
        for (std::uint64_t at = 0; at < plan.imageBytes;) {
            // An image of 600000 bytes goes out as 262144, 262144 and 75712. An image of 0 bytes
            // would send nothing at all, head and tail included, so the caller passes those only
            // when there is image data.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSlice, plan.imageBytes - at));
            const bool first = at == 0;
            const bool last = at + n == plan.imageBytes;
            // The pieces are views, not copies: what they point to must stay unchanged until
            // SendPieces returns.
            pieces.clear();
            if (first && !head.empty()) pieces.push_back(head);
            // The number of pieces that are not image data, 0 or 1, so that the copy below takes
            // the image pieces alone and leaves the head in place.
            const std::size_t before = pieces.size();
            const bool kept = direct && !plan.fixed && (plan.raw ? plan.raw->BytePieces(plan.imageOffset + at, n, pieces)
                                                  : ChartBytePieces(plan.imageGeometry, plan.imageScanWidth,
                                                                    plan.imageOffset + at, n, pieces));
            if (!kept || pieces.size() - before > kMaxPieces) {
                // Many short lines: one copy beats many small sends. Or a
                // slice that is not kept: rendered into the slice buffer.
                if (slice.size() < kSlice) slice.resize(kSlice);
                if (kept) {
                    std::size_t to = 0;
                    // Starts behind the head, which is not part of the image and goes out as a
                    // piece of its own.
                    for (std::size_t i = before; i < pieces.size(); ++i) {
                        std::memcpy(slice.data() + to, pieces[i].data(), pieces[i].size());
                        to += pieces[i].size();
                    }
                } else {
                    CEmulatedScanner::RenderImage(plan, at, std::span<std::uint8_t>(slice.data(), n));
                }
                // Drops the image pieces, also any that a refused request had already added, and
                // keeps the head.
                pieces.resize(before);
                if (!direct) {
                    if (!SendAll(c, sc, slice.data(), n)) return false;
                    at += n;
                    continue;
                }
                // The slice buffer now stands in for the pieces. It may be refilled in the next
                // round because SendPieces has finished with it by then.
                pieces.emplace_back(slice.data(), n);
            }
            if (last && !tail.empty()) pieces.push_back(tail);
            if (!SendPieces(c, pieces)) return false;
            at += n;
        }
        return true;
    }

    // Sends the pieces in order with as few calls as the socket allows.
    static constexpr std::size_t kMaxPieces = 64;  // pieces of one sendmsg
    static bool SendPieces(Connection& c, const std::vector<std::span<const std::uint8_t>>& pieces) {
        return SendBytePieces(c.fd, pieces, c.sent);
    }

    // A negative delayOpcode delays the reply to every command, any other value only the command
    // with that opcode. Stopping the emulator ends the wait early.
    void DelayFor(CEmulatedScanner& sc, std::uint8_t opcode) {
        const Faults f = sc.GetFaults();
        if (f.replyDelayMs && (f.delayOpcode < 0 || f.delayOpcode == opcode)) Delay(f.replyDelayMs);
    }

    // A session thread's whole life. A round takes one command: first status, then data in either
    // direction, then the second status if the plan has one. Any failed send or receive breaks out
    // to the common ending below the loop, which must run in every case so that the scanner hears
    // of the close and Reap can join the thread.
    void RunSession(Session& s) {
        CEmulatedScanner& sc = *scanners[s.scanner];
        Connection c{s.fd};
        {
            CommandLogEntry e;
            e.kind = LogKind::Connected;
            e.scanner = s.scanner;
            e.connection = s.id;
            Append(std::move(e));
        }
        // The command bytes with the key behind them, read as one block of fixed size.
        std::array<std::uint8_t, kEthernetCdbArea> area{};
        std::vector<std::uint8_t> slice;  // reused by every image read of the session
        std::vector<std::span<const std::uint8_t>> pieces;  // likewise
        bool watch = false;  // set after an image read's data went out
        while (!stopping.load() && RecvCommand(c, area.data(), area.size(), watch)) {
            watch = false;
            Requester who;
            who.connection = s.id;
            // The scanner is told who asks by connection number and key together; the key begins
            // at kEthernetCdbBytes within the block.
            std::copy_n(area.begin() + kEthernetCdbBytes, who.key.size(), who.key.begin());
            Plan plan = sc.Begin(who, area, true);
            // Logged before the reply leaves, so a client that has its answer finds the entry
            // there.
            if (plan.log) Append(*plan.log);
            DelayFor(sc, area[0]);
            // An image read's status replies travel with its data (see
            // StreamImage), unless a fault counts the bytes sent.
            const bool gather = plan.imageBytes != 0 && plan.dataIn.empty() && !plan.expectData &&
                                sc.GetFaults().dropAfterBytes == 0;
            if (gather) {
                // An empty tail stands for a plan without a second reply.
                const std::span<const std::uint8_t> tail =
                    plan.second ? std::span<const std::uint8_t>(plan.secondReply) : std::span<const std::uint8_t>();
                if (!StreamImage(c, sc, plan, slice, pieces, plan.first, tail)) break;
                // The next command is watched for before the thread goes to sleep on the socket.
                watch = true;
                continue;
            }
            if (!SendAll(c, sc, plan.first.data(), plan.first.size())) break;
            // The client sends its data only now that the first status is out. The plan says how
            // many bytes to take; none is allowed, and then RecvAll returns at once.
            if (plan.expectData) {
                std::vector<std::uint8_t> data(plan.receive);
                if (!RecvAll(c, data.data(), data.size())) break;
                CommandLogEntry e;
                // The second status comes from here and not from the plan, since it can depend on
                // the data just received.
                const StatusReply second = sc.Finish(who, area, data, e);
                Append(std::move(e));
                if (plan.second) {
                    DelayFor(sc, area[0]);
                    if (!SendAll(c, sc, second.data(), second.size())) break;
                }
                // Reconnect USB: every connection to the scanner goes, this one too.
                if (sc.TakeReconnect()) {
                    // This session is not done yet, so its own socket is shut down along with the
                    // others.
                    DropConnections(s.scanner);
                    break;
                }
                continue;
            }
            // The path without gathering, taken by commands without image data and under a fault
            // that counts bytes. The order is the same: first status, data, second status.
            if (!plan.dataIn.empty() && !SendAll(c, sc, plan.dataIn.data(), plan.dataIn.size())) break;
            if (plan.imageBytes && !StreamImage(c, sc, plan, slice, pieces, {}, {})) break;
            if (plan.second && !SendAll(c, sc, plan.secondReply.data(), plan.secondReply.size())) break;
        }
        // Told before done is set, so the scanner object has dealt with the close by the time the
        // session can be joined.
        sc.ConnectionClosed(s.id);
        ::shutdown(s.fd, SHUT_RDWR);
        CommandLogEntry e;
        e.kind = c.dropped ? LogKind::Dropped : LogKind::Disconnected;
        e.scanner = s.scanner;
        e.connection = s.id;
        // Gives the bytes that really went out, which is what the fault's limit is compared with.
        if (c.dropped) e.note = "after " + std::to_string(c.sent) + " bytes";
        Append(std::move(e));
        // Must be the last use of the session: from here on Reap may take it out of the list. The
        // wake lets the network thread join it now and not after the poll's time-out.
        s.done = true;
        Wake();
    }

    // Call only when no thread uses the descriptors any more: from Stop after the joins, or from a
    // failed Start once the gigabit servers are gone.
    void CloseAll() {
        for (int& fd : listenFds) CloseFd(fd);
        for (int& fd : movedUdpFds) CloseFd(fd);
        CloseFd(udpFd);
        CloseFd(wakeFd);
        CloseFd(logFd);
    }
};

// Prepares names and scanner objects but opens nothing; the sockets come with Start. A scanner's
// index is its place in the settings and is used for all the lists here.
CScannerEmulator::CScannerEmulator(EmulatorSettings settings) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.settings = std::move(settings);
    for (std::size_t i = 0; i < d.settings.scanners.size(); ++i) {
        // A copy, so the caller's settings keep their empty fields while the scanner gets the
        // filled ones.
        ScannerSettings s = d.settings.scanners[i];
        const std::string n = std::to_string(i + 1);
        // The discovery answer separates its fields with these characters.
        for (std::string* t : {&s.hostName, &s.displayName, &s.serial})
            for (char& ch : *t)
                if (ch == ';' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\0') ch = '_';
        // Defaults count from 1: the scanner with index 0 becomes "QLNEMU-1".
        if (s.hostName.empty()) s.hostName = "QLNEMU-" + n;
        if (s.displayName.empty()) s.displayName = "Emulated Scanner " + n;
        if (s.serial.empty()) {
            char serial[32];
            // Nine digits with leading zeros: index 0 gives EMU000000001.
            std::snprintf(serial, sizeof serial, "EMU%09zu", i + 1);
            s.serial = serial;
        }
        if (s.macAddress.empty()) {
            char mac[32];
            // The mask keeps the last part to two digits. It wraps after 255: index 254 gives FF,
            // index 255 gives 00.
            std::snprintf(mac, sizeof mac, "02:51:4C:4E:00:%02zX", (i + 1) & 0xFF);
            s.macAddress = mac;
        }
        d.hostNames.push_back(s.hostName);
        d.scanners.push_back(std::make_unique<CEmulatedScanner>(i, s, d.settings.reservationHoldMs));
    }
    // Sized once, so an index below the scanner count is valid in these lists before Start as
    // well; -1 marks a descriptor that is not open.
    d.listenFds.assign(d.scanners.size(), -1);
    d.movedUdpFds.assign(d.scanners.size(), -1);
    d.confirmationsDropped.assign(d.scanners.size(), 0);
    d.listenAt.assign(d.scanners.size(), 0);
    d.ports.assign(d.scanners.size(), 0);
}

// Without this a thread still running at destruction would end the process, and it uses the object
// being destroyed.
CScannerEmulator::~CScannerEmulator() { Stop(); }

// Returns 0 or a positive errno value: EALREADY when running, EINVAL for settings that cannot
// work, otherwise the error of the call that failed. Sockets come first and threads last, so that
// most failures have nothing to join; after a failure everything opened is closed and Start may be
// called again.
int CScannerEmulator::Start() {
    Impl& d = *m_impl;
    std::lock_guard<std::mutex> lk(d.stateLock);
    if (d.running) return EALREADY;
    if (d.scanners.empty()) return EINVAL;
    // An optical preset the model refuses (more than eight cameras, say) does not start.
    for (const auto& scanner : d.scanners)
        if (!scanner->OpticsError().empty()) return EINVAL;
    if (!ParseAddress(d.settings.address, d.address)) return EINVAL;
    in_addr discoveryAddr = d.address;
    if (!d.settings.discoveryAddress.empty() && !ParseAddress(d.settings.discoveryAddress, discoveryAddr))
        return EINVAL;

    // Gets the error as an argument, so errno is read before the cleanup can change it. The
    // gigabit servers go before the descriptors are closed.
    const auto fail = [&](int e) {
        d.gigabit.clear();
        d.CloseAll();
        return e;
    };
    d.gigabit.clear();
    d.gigabit.resize(d.scanners.size());
    for (std::size_t i = 0; i < d.scanners.size(); ++i) {
        const std::uint16_t wanted = d.scanners[i]->Settings().port;
        // This bit of the scanner's properties switches the image-data protocol on.
        const bool imageData = (d.scanners[i]->Settings().gigabitProperties & 0x04) != 0;
        std::uint16_t bound = 0;
        GigabitSockets gs;
        int fd = -1;
        // The image-data protocol also needs the command port + 1 (and UDP on
        // the command port): an ephemeral command port is tried again until
        // its neighbour is free too.
        for (int attempt = 0; attempt < 64; ++attempt) {
            // With port 0 each attempt gets a number from the kernel. If it gives 40000 and 40001
            // is taken, the listener is closed and another number tried, up to 64 times. A fixed
            // port gets one attempt, since trying the same number again would not help.
            fd = OpenListener(d.address, wanted, bound);
            if (fd < 0 || !imageData) break;
            const int e = BindGigabitSockets(d.address, bound, gs);
            if (e == 0) break;
            ::close(fd);
            // Carries the error out of the loop: after the last attempt the check below sees a
            // negative value and reports it.
            fd = -e;
            if (wanted != 0) break;
        }
        if (fd < 0) {
            d.gigabit.clear();
            return fail(-fd);
        }
        d.listenFds[i] = fd;
        d.ports[i] = bound;
        if (imageData) {
            // The callbacks refer to this object's state, so the server has to be gone before that
            // state is; Stop and the failure path clear the list for that reason.
            d.gigabit[i] = std::make_unique<CGigabitServer>(
                *d.scanners[i], i, bound, gs, [&d](CommandLogEntry e) { d.Append(std::move(e)); },
                [&d, i](const sockaddr_in& from) { return d.IsCommandPeer(i, from); });
        }
        // A scanner that refuses from the start still owns its port number.
        if (d.scanners[i]->GetFaults().refuseConnections) CloseFd(d.listenFds[i]);
    }
    if (d.settings.discovery) {
        // Blocking, unlike the listeners; AnswerDiscovery passes MSG_DONTWAIT with its receive, so
        // the network thread does not hang on it.
        d.udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (d.udpFd < 0) return fail(errno);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = discoveryAddr;
        sa.sin_port = htons(d.settings.discoveryPort);
        if (::bind(d.udpFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fail(errno);
        socklen_t len = sizeof sa;
        ::getsockname(d.udpFd, reinterpret_cast<sockaddr*>(&sa), &len);
        // The address as really bound, with the port the kernel picked if 0 was asked for.
        // AnswerDiscovery compares senders with it to spot the emulator's own datagrams.
        d.discoveryBound = sa;
        d.discoveryPort = ntohs(sa.sin_port);
    }
    // The scanners' network setting records show where they listen.
    for (std::size_t i = 0; i < d.scanners.size(); ++i)
        d.scanners[i]->SetNetworkIdentity(ntohl(d.address.s_addr), d.ports[i], d.discoveryPort);
    // The state ApplyMoves compares with: a scanner counts as moved when its address differs from
    // this.
    d.listenAt.assign(d.scanners.size(), d.address.s_addr);
    d.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wakeFd < 0) return fail(errno);
    if (!d.settings.logFile.empty()) {
        // Appends, so the lines of earlier runs stay. O_NOFOLLOW makes the open fail when the last
        // part of the path is a symbolic link.
        d.logFd = ::open(d.settings.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (d.logFd < 0) return fail(errno);
    }
    // Still true after an earlier Stop; it has to be cleared before the threads start, or their
    // loops would end at once.
    d.stopping = false;
    for (auto& g : d.gigabit) {
        if (!g) continue;
        if (const int e = g->Start()) {
            // Also ends the servers that had already started before this one failed.
            d.gigabit.clear();
            return fail(e);
        }
    }
    // Started last, when everything it polls exists.
    d.net = std::thread([&d] { d.NetLoop(); });
    d.running = true;
    return 0;
}

// The order matters: raise the flag, end the network thread so that no new session can appear, end
// the gigabit servers, end the sessions, close the descriptors. A call while not running does
// nothing, which lets the destructor call it after an explicit Stop. The log and the scanners'
// state remain readable.
void CScannerEmulator::Stop() {
    Impl& d = *m_impl;
    std::lock_guard<std::mutex> lk(d.stateLock);
    if (!d.running) return;
    {
        std::lock_guard<std::mutex> w(d.stopWaitLock);
        d.stopping = true;
    }
    d.stopWait.notify_all();
    d.Wake();
    if (d.net.joinable()) d.net.join();
    d.gigabit.clear();  // joins their threads, closes their sockets
    d.Reap(true);
    // Only after the joins: until then ending sessions still write to the log file and to the
    // eventfd.
    d.CloseAll();
    d.running = false;
    d.discoveryPort = 0;
    // Makes CommandPort answer 0 while stopped; the next Start may get other numbers.
    std::fill(d.ports.begin(), d.ports.end(), std::uint16_t{0});
}

bool CScannerEmulator::IsRunning() const { return m_impl->running; }
std::size_t CScannerEmulator::ScannerCount() const { return m_impl->scanners.size(); }

// 0 for an unknown index, and before Start or after Stop.
std::uint16_t CScannerEmulator::CommandPort(std::size_t scanner) const {
    return scanner < m_impl->ports.size() ? m_impl->ports[scanner] : 0;
}

// The address the scanner reports now, which differs from the one in the settings after a move.
// Empty text for an unknown index.
std::string CScannerEmulator::CommandAddress(std::size_t scanner) const {
    if (scanner >= m_impl->scanners.size()) return {};
    in_addr at{};
    at.s_addr = htonl(m_impl->scanners[scanner]->CommandAddress());
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &at, text, sizeof text);
    return text;
}

// 0 while stopped or with discovery switched off.
std::uint16_t CScannerEmulator::DiscoveryPort() const { return m_impl->discoveryPort; }

const std::string& CScannerEmulator::HostName(std::size_t scanner) const {
    // The return value is a reference, so an unknown index needs an empty string that outlives the
    // call.
    static const std::string none;
    return scanner < m_impl->hostNames.size() ? m_impl->hostNames[scanner] : none;
}

// Returns a copy, so the caller can read it while sessions go on logging.
std::vector<CommandLogEntry> CScannerEmulator::CommandLog() const {
    std::lock_guard<std::mutex> lk(m_impl->logLock);
    return {m_impl->log.begin(), m_impl->log.end()};
}

// With entries 5 to 9 kept, after 7 gives 8 and 9, and after 0 gives all five. Entries that the
// capacity has already pushed out are not returned, so a gap in the numbers shows a caller that it
// asked too late.
std::vector<CommandLogEntry> CScannerEmulator::CommandLogSince(std::uint64_t after) const {
    std::lock_guard<std::mutex> lk(m_impl->logLock);
    const auto& log = m_impl->log;
    // Sequence numbers rise along the log: the new entries are its tail.
    const auto first = std::partition_point(log.begin(), log.end(),
                                            [after](const CommandLogEntry& e) { return e.sequence <= after; });
    return {first, log.end()};
}

// Empties the list in memory only: the log file keeps its lines and the numbering goes on.
void CScannerEmulator::ClearCommandLog() {
    std::lock_guard<std::mutex> lk(m_impl->logLock);
    m_impl->log.clear();
}

void CScannerEmulator::SetFaults(std::size_t scanner, const Faults& faults) {
    if (scanner >= m_impl->scanners.size()) return;
    Impl& d = *m_impl;
    // Stored before the count is raised: a network thread that reads the new count is then sure to
    // read the new faults too.
    d.scanners[scanner]->SetFaults(faults);
    std::unique_lock<std::mutex> lk(d.faultLock);
    const std::uint64_t wanted = ++d.faultRequested;
    // Released for the wake, so the network thread can take the lock as soon as it is up. Should
    // it finish before the wait begins, the wait's condition is already true and nothing is
    // missed. When the emulator is not running, the wait returns at once as well.
    lk.unlock();
    d.Wake();
    lk.lock();
    // Bounded: the network thread runs its loop at least every 200 ms.
    d.faultApplied.wait_for(lk, std::chrono::seconds(5),
                            [&] { return d.faultDone >= wanted || !d.running || d.stopping; });
}

Faults CScannerEmulator::GetFaults(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->GetFaults() : Faults{};
}

ImageDataStats CScannerEmulator::ImageDataStatistics(std::size_t scanner) const {
    Impl& d = *m_impl;
    // Start and Stop replace the servers under this lock, so a server cannot disappear during the
    // call. A call during Stop waits until it is finished and then gets empty statistics, as it
    // does for a scanner without the image-data protocol.
    std::lock_guard<std::mutex> lk(d.stateLock);
    if (scanner >= d.gigabit.size() || !d.gigabit[scanner]) return {};
    return d.gigabit[scanner]->Stats();
}

std::vector<std::uint8_t> CScannerEmulator::ItemContents(std::size_t scanner, int item) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->ItemContents(item) : std::vector<std::uint8_t>{};
}

void CScannerEmulator::CisModuleSpectrum(std::size_t scanner, int number, std::span<const float> wavelengths,
                                         std::span<float> counts) const {
    if (scanner >= m_impl->scanners.size() || scanner >= m_impl->settings.scanners.size()) return;
    // The spectrum depends on what buffer 27 holds now and on whether a scan has the lamps on, so
    // the same call can give other counts later. For an unknown index counts is left as it was.
    const std::vector<std::uint8_t> block27 = BufferContents(scanner, 27);
    optics::spectral::ModuleSpectrum(m_impl->settings.scanners[scanner].cisModule, block27,
                                     ScanRunningWithLamps(scanner), number, wavelengths, counts);
}

// False also stands for an unknown index.
bool CScannerEmulator::ScanRunningWithLamps(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->ScanRunningWithLamps();
}

std::vector<std::uint8_t> CScannerEmulator::BufferContents(std::size_t scanner, std::uint8_t bufferId) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->BufferContents(bufferId)
                                             : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> CScannerEmulator::ActiveColourMatrices(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->ActiveColourMatrices()
                                             : std::vector<std::uint8_t>{};
}

}  // namespace qlnemu

namespace qlnemu {

std::vector<std::uint8_t> CScannerEmulator::SentData(std::size_t scanner, std::uint8_t dataType,
                                                     std::uint16_t qualifier) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->SentData(dataType, qualifier)
                                             : std::vector<std::uint8_t>{};
}

// This and the setters below ignore an unknown index without a sign to the caller.
void CScannerEmulator::SetStationStatus(std::size_t scanner, const StationStatus& status) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetStationStatus(status);
}

void CScannerEmulator::PressOneTouchKey(std::size_t scanner, int bit) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->PressOneTouchKey(bit);
}

void CScannerEmulator::SetErrorListUnavailable(std::size_t scanner, bool unavailable) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetErrorListUnavailable(unavailable);
}

void CScannerEmulator::SetClockMinutes(std::size_t scanner, std::uint32_t minutes) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetClockMinutes(minutes);
}

void CScannerEmulator::SetDateTime(std::size_t scanner, const std::array<std::uint16_t, 7>& values, bool set) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetDateTime(values, set);
}

std::uint32_t CScannerEmulator::ClockMinutesNow(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->ClockMinutesNow() : 0;
}

std::array<std::uint16_t, 7> CScannerEmulator::DateTimeNow(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->DateTimeNow()
                                             : std::array<std::uint16_t, 7>{};
}

StationStatus CScannerEmulator::GetStationStatus(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->GetStationStatus() : StationStatus{};
}

void CScannerEmulator::SetPaper(std::size_t scanner, std::uint8_t paperStatus, std::int32_t position) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetPaper(paperStatus, position);
}

void CScannerEmulator::SetLidOpen(std::size_t scanner, bool open) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetLidOpen(open);
}

void CScannerEmulator::SetRealSensorScript(std::size_t scanner, std::vector<std::optional<std::uint32_t>> script) {
    // The script is the function's own copy, so it can be handed on without copying it again.
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetRealSensorScript(std::move(script));
}

void CScannerEmulator::SetLmxStatus(std::size_t scanner, std::uint16_t status) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetLmxStatus(status);
}

void CScannerEmulator::SetGuideSensors(std::size_t scanner, bool lower, bool upper, bool roller) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetGuideSensors(lower, upper, roller);
}

void CScannerEmulator::SetThicknessSensor(std::size_t scanner, bool on) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetThicknessSensor(on);
}

void CScannerEmulator::SetGuideStatusBytes(std::size_t scanner, std::uint8_t byte31, std::uint8_t byte50) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetGuideStatusBytes(byte31, byte50);
}

bool CScannerEmulator::LampsSwitchedOff(std::size_t scanner) const {
    // An unknown index gives false, the same answer as lamps that are on.
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->LampsSwitchedOff();
}

std::uint8_t CScannerEmulator::UsbConnectionKind(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->UsbConnectionKind() : 0;
}

std::uint32_t CScannerEmulator::UsbReconnects(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->UsbReconnects() : 0;
}

std::uint32_t CScannerEmulator::EchoReads(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->EchoReads() : 0;
}

std::size_t CScannerEmulator::RealSensorReads(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->RealSensorReads() : 0;
}

void CScannerEmulator::PressKey(std::size_t scanner, int bit, bool down) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->PressKey(bit, down);
}

void CScannerEmulator::SetPaperSensor(std::size_t scanner, int bit, bool active) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetPaperSensor(bit, active);
}

void CScannerEmulator::SetSheetInserted(std::size_t scanner, bool inserted) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetSheetInserted(inserted);
}

StationState CScannerEmulator::GetStationState(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->GetStationState() : StationState{};
}

void CScannerEmulator::AppendFirmwareTrace(std::size_t scanner, const std::string& line) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->AppendFirmwareTrace(line);
}

std::string CScannerEmulator::FirmwareTrace(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->FirmwareTrace() : std::string{};
}

}  // namespace qlnemu

namespace qlnemu {

// The shared pointer keeps the model alive for as long as the caller holds it. Null for an unknown
// index.
std::shared_ptr<const optics::COpticalModel> CScannerEmulator::OpticalModel(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->OpticalModel() : nullptr;
}

std::shared_ptr<const kplates::CKPlateModel> CScannerEmulator::KPlateModel(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->KPlateModel() : nullptr;
}

optics::SensorState CScannerEmulator::OpticalState(std::size_t scanner) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->OpticalState() : optics::SensorState{};
}

double CScannerEmulator::JoinStitchErrorPixels(std::size_t scanner, int join) const {
    // 0.0 for an unknown index looks like a join without error, so a caller should check the index
    // against ScannerCount first.
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->JoinStitchErrorPixels(join) : 0.0;
}

double CScannerEmulator::CameraTravelInch(std::size_t scanner, int camera) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->CameraTravelInch(camera) : 0.0;
}

double CScannerEmulator::OapHeight(std::size_t scanner, int camera) const {
    return scanner < m_impl->scanners.size() ? m_impl->scanners[scanner]->OapHeight(camera) : 0.0;
}

void CScannerEmulator::SetOapShift(std::size_t scanner, int camera, double mm) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetOapShift(camera, mm);
}

void CScannerEmulator::SetSheet(std::size_t scanner, optics::SheetKind sheet) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetSheet(sheet);
}

void CScannerEmulator::SetCameraOffsets(std::size_t scanner, const std::vector<double>& xOffsetInch) {
    if (scanner < m_impl->scanners.size()) m_impl->scanners[scanner]->SetCameraOffsets(xOffsetInch);
}

bool CScannerEmulator::SetCameraBlur(std::size_t scanner, int camera, int end, double inch) {
    // This and the setters below that return bool give false for an unknown index as well as for
    // whatever the scanner itself answers with false.
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->SetCameraBlur(camera, end, inch);
}

bool CScannerEmulator::SetCameraVerticalOffsets(std::size_t scanner, const std::vector<double>& yOffsetInch) {
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->SetCameraVerticalOffsets(yOffsetInch);
}

bool CScannerEmulator::SetJoinVerticalOffsets(std::size_t scanner, const std::vector<double>& pixels) {
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->SetJoinVerticalOffsets(pixels);
}

bool CScannerEmulator::SetCameraScales(std::size_t scanner, const std::vector<double>& xScaleErrorPercent) {
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->SetCameraScales(xScaleErrorPercent);
}

bool CScannerEmulator::SetScanWidthScrew(std::size_t scanner, int camera, double turns) {
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->SetScanWidthScrew(camera, turns);
}

bool CScannerEmulator::SetCentering(std::size_t scanner, int camera, double units) {
    return scanner < m_impl->scanners.size() && m_impl->scanners[scanner]->SetCentering(camera, units);
}

}  // namespace qlnemu
