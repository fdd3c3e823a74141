/*
 * Carries USB calls over one stream socket to a device process and turns its messages into answers
 * and transfer ends. There is no reader thread: whichever call is waiting reads for everyone, and
 * Dispatch files an answer in m_replies or puts an ended transfer into m_ended. HandleEvents alone
 * runs callbacks. All state is guarded by m_mu, which is released while a call polls for input and
 * while callbacks run, so connection and slots may change across a wait. When the connection is
 * lost, the submitted transfers end as "no device", and a later Device or Open connects again if
 * there is a path.
 */
#include "usb_forward_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace usbforward {
namespace {

// How long a greeting or the answer to an open or a submission may take.
constexpr uint64_t kAnswerMs = 5000;
// The longest single wait on the socket: a waiter rechecks the clock so often.
constexpr int kSliceMs = 20;

// Called with the lock released. The result may be ignored, as a read that does not block follows:
// a timeout, a signal or a hang-up all show there.
int WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms);
}

}  // namespace

ForwardHost::ForwardHost(std::string socketPath, NowMs now) : m_path(std::move(socketPath)), m_now(std::move(now)) {}

// Takes over a connected socket and closes it at the end. There is no path, so once dropped this
// connection is not made again.
ForwardHost::ForwardHost(int connectedFd, NowMs now) : m_now(std::move(now)), m_fd(connectedFd), m_generation(1) {}

// Only closes the socket: callbacks of transfers still running are not called.
ForwardHost::~ForwardHost() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ForwardHost::Connected() {
    std::lock_guard<std::mutex> g(m_mu);
    return m_fd >= 0;
}

// True means that the greeting came, not that there is a device: m_device may still be empty. The
// lock is released while waiting.
bool ForwardHost::ConnectLocked(Lock& lock) {
    if (m_fd < 0) {
        if (m_path.empty())
            return false;
        sockaddr_un addr{};
        // The path needs room for its ending zero: with the 108 bytes of Linux, 107 is the
        // longest.
        if (m_path.size() >= sizeof addr.sun_path)
            return false;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            // Nothing is remembered of the failure, so a process started later is found by the
            // next call.
            return false;
        }
        m_fd = fd;
        // Handles keep the number of the connection they were opened on; counting up here sets
        // them apart from new ones.
        ++m_generation;
        // Half a message left from the former connection would otherwise be read as the start of
        // this one's first.
        m_reader = MessageReader();
        m_greeted = false;
        m_device.reset();
    }
    // The greeting comes first on every connection.
    const uint64_t end = m_now() + kAnswerMs;
    while (m_fd >= 0 && !m_greeted) {
        if (m_now() >= end) {
            // A peer that accepts but never greets is given up after kAnswerMs, 5 seconds.
            DropLocked();
            return false;
        }
        const int fd = m_fd;
        lock.unlock();
        WaitReadable(fd, kSliceMs);
        lock.lock();
        ReadLocked();
    }
    return m_fd >= 0;
}

std::optional<DeviceInfo> ForwardHost::Device() {
    Lock lock(m_mu);
    if (!ConnectLocked(lock))
        return std::nullopt;
    return m_device;
}

// Sends all of the message or drops the connection, since a message cut short would spoil
// everything after it. The lock is held throughout, so messages of two threads cannot mix.
bool ForwardHost::SendLocked(const std::vector<uint8_t>& bytes) {
    std::size_t at = 0;
    while (m_fd >= 0 && at < bytes.size()) {
        // Without MSG_NOSIGNAL a closed peer would end the whole program by SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, kSliceMs);
            continue;
        }
        if (n <= 0) {
            DropLocked();
            return false;
        }
        // If 100 of 160 bytes were taken, the next round sends the remaining 60.
        at += static_cast<std::size_t>(n);
    }
    return m_fd >= 0;
}

void ForwardHost::ReadLocked() {
    uint8_t buffer[65536];
    while (m_fd >= 0) {
        // Must not block, because the lock is held; the loop reads until the socket is empty.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            DropLocked();
            return;
        }
        // One read may bring several messages or only part of one; the reader keeps an unfinished
        // rest for the next read.
        m_reader.Feed(buffer, static_cast<std::size_t>(n));
        Message m;
        for (;;) {
            const auto r = m_reader.Next(m);
            if (r == MessageReader::Result::kNeedMore)
                break;
            if (r == MessageReader::Result::kBad) {
                DropLocked();
                return;
            }
            Dispatch(m);
            // Dispatch may have dropped the connection; what is left of its bytes must then not be
            // handled.
            if (m_fd < 0)
                return;
        }
    }
}

void ForwardHost::Dispatch(Message& m) {
    switch (m.type) {
    case kHello:
        // Each number is two bytes, low byte first: 0x00, 0x04 give 0x0400 = 1024. A greeting
        // without a device still counts as one, so that ConnectLocked stops waiting.
        if (m.value == 1)
            m_device = DeviceInfo{static_cast<uint16_t>(m.payload[0] | m.payload[1] << 8),
                                  static_cast<uint16_t>(m.payload[2] | m.payload[3] << 8),
                                  static_cast<uint16_t>(m.payload[4] | m.payload[5] << 8),
                                  static_cast<uint16_t>(m.payload[6] | m.payload[7] << 8)};
        else
            m_device.reset();
        m_greeted = true;
        return;
    case kOpened:
    case kControlDone:
    case kSubmitted:
        // An answer nobody waits for any more (its call timed out) is dropped.
        if (!m_awaited.count(Key(m.type, m.id)))
            return;
        // The device may complete a transfer at once: its end can come in the
        // same read as the answer to its submission.
        if (m.type == kSubmitted && m.value == 0 && m_slots[m.id].transfer)
            m_slots[m.id].submitted = true;
        // Filed by type and id together, as calls and submissions number themselves separately.
        m_replies[Key(m.type, m.id)] = std::move(m);
        return;
    case kComplete: {
        Slot& s = m_slots[m.id];
        libusb_transfer* t = s.transfer;
        const bool in = t && (t->endpoint & LIBUSB_ENDPOINT_IN);
        // Only a transfer the device took may end, with no more bytes than it
        // asked for; IN data come with it, OUT data do not.
        if (!t || !s.submitted || m.extra > static_cast<uint32_t>(t->length) ||
            m.payload.size() != (in ? m.extra : 0)) {
            DropLocked();
            return;
        }
        if (in && m.extra)
            std::memcpy(t->buffer, m.payload.data(), m.extra);
        t->actual_length = static_cast<int>(m.extra);
        // The device knows only "cancelled"; timedOut tells whether the deadline or the caller
        // asked for it. A transfer that finished before the cancel arrived stays completed.
        t->status = m.value == kEndDone        ? LIBUSB_TRANSFER_COMPLETED
                    : m.value == kEndCancelled ? (s.timedOut ? LIBUSB_TRANSFER_TIMED_OUT : LIBUSB_TRANSFER_CANCELLED)
                                               : LIBUSB_TRANSFER_ERROR;
        m_ids.erase(t);
        s = Slot{};
        // Only queued: the lock is held here, and a callback may call back into this class.
        m_ended.push_back(t);
        return;
    }
    default:
        // Requests are the host's to send.
        DropLocked();
        return;
    }
}

// May be called again when already closed. It can run inside any send or read, so callers must
// look at m_fd and their slots afresh.
void ForwardHost::DropLocked() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_device.reset();
    m_greeted = false;
    // Answers that came stay for their waiters: a submission the device took
    // then ends through the event handling with the others.
    for (Slot& s : m_slots) {
        if (!s.transfer)
            continue;
        // One the device never took is failed by its Submit instead.
        if (s.submitted) {
            s.transfer->status = LIBUSB_TRANSFER_NO_DEVICE;
            s.transfer->actual_length = 0;
            // Queued like a normal end, so the owner still gets its callback from HandleEvents.
            m_ended.push_back(s.transfer);
            m_ids.erase(s.transfer);
            s = Slot{};
        }
    }
}

void ForwardHost::ExpireLocked() {
    const uint64_t now = m_now();
    for (uint32_t id = 0; id < kTransferIds && m_fd >= 0; ++id) {
        Slot& s = m_slots[id];
        // The device is not told of timeouts; the host cancels for it. A deadline of 0 means none.
        // Submitted at 5000 with a timeout of 1000, a transfer is cancelled once the clock reads
        // 6000, and it keeps its slot until the device reports the end.
        if (s.transfer && s.submitted && !s.cancelling && s.deadline && now >= s.deadline) {
            // Set before sending: a failed send empties this slot, and flags written afterwards
            // would mark a free one.
            s.cancelling = true;
            s.timedOut = true;
            SendLocked(Encode(kCancel, id, 0, 0));
        }
    }
}

std::optional<Message> ForwardHost::AwaitLocked(Lock& lock, uint32_t type, uint32_t id, uint64_t deadlineMs) {
    const uint64_t key = Key(type, id);
    // The lock has been held since the request was sent, so no other thread can read the answer
    // and discard it before this entry exists.
    m_awaited.insert(key);
    std::optional<Message> got;
    for (;;) {
        // Looked at before connection and deadline, so an answer that arrived just before a drop
        // still counts. It may have been read by another thread.
        if (auto it = m_replies.find(key); it != m_replies.end()) {
            got = std::move(it->second);
            m_replies.erase(it);
            break;
        }
        if (m_fd < 0 || m_now() >= deadlineMs)
            break;
        const int fd = m_fd;
        // Other threads can send, submit and read meanwhile.
        lock.unlock();
        WaitReadable(fd, kSliceMs);
        lock.lock();
        ReadLocked();
    }
    m_awaited.erase(key);
    return got;
}

int ForwardHost::Open(uint64_t& generation) {
    Lock lock(m_mu);
    if (!ConnectLocked(lock) || !m_device)
        return LIBUSB_ERROR_NO_DEVICE;
    // A fresh number for each call keeps a late answer to an earlier one from being taken for this
    // one's.
    const uint32_t call = ++m_callSeq;
    if (!SendLocked(Encode(kOpen, call, 0, 0)))
        return LIBUSB_ERROR_NO_DEVICE;
    const auto answer = AwaitLocked(lock, kOpened, call, m_now() + kAnswerMs);
    if (!answer)
        return m_fd < 0 ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_TIMEOUT;
    if (answer->value != 0)
        return LIBUSB_ERROR_ACCESS;
    generation = m_generation;
    return 0;
}

void ForwardHost::Close(uint64_t generation) {
    std::lock_guard<std::mutex> g(m_mu);
    // A handle of a former connection closes nothing on the present one. No answer is awaited.
    if (UsableLocked(generation))
        SendLocked(Encode(kClose, 0, 0, 0));
}

int ForwardHost::ControlIn(uint64_t generation, uint8_t request, uint8_t* data, uint16_t length, unsigned timeoutMs) {
    Lock lock(m_mu);
    if (!UsableLocked(generation))
        return LIBUSB_ERROR_NO_DEVICE;
    const uint32_t call = ++m_callSeq;
    // A timeout of 0 waits without limit, as in libusb; only a lost connection ends it then.
    const uint64_t end = timeoutMs ? m_now() + timeoutMs : UINT64_MAX;
    if (!SendLocked(Encode(kControlIn, call, request, length)))
        return LIBUSB_ERROR_NO_DEVICE;
    const auto answer = AwaitLocked(lock, kControlDone, call, end);
    if (!answer)
        return m_fd < 0 ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_TIMEOUT;
    if (answer->value == 0xFFFFFFFFu)
        return LIBUSB_ERROR_PIPE;  // the device stalled the request
    // More bytes than asked for would run over the caller's buffer. Fewer are normal, and the
    // count returned tells how many came.
    if (answer->payload.size() > length) {
        DropLocked();
        return LIBUSB_ERROR_OVERFLOW;
    }
    if (!answer->payload.empty())
        std::memcpy(data, answer->payload.data(), answer->payload.size());
    return static_cast<int>(answer->payload.size());
}

int ForwardHost::ControlOut(uint64_t generation, uint8_t request, unsigned timeoutMs) {
    Lock lock(m_mu);
    if (!UsableLocked(generation))
        return LIBUSB_ERROR_NO_DEVICE;
    const uint32_t call = ++m_callSeq;
    const uint64_t end = timeoutMs ? m_now() + timeoutMs : UINT64_MAX;
    if (!SendLocked(Encode(kControlOut, call, request, 0)))
        return LIBUSB_ERROR_NO_DEVICE;
    const auto answer = AwaitLocked(lock, kControlDone, call, end);
    if (!answer)
        return m_fd < 0 ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_TIMEOUT;
    if (answer->value == 0xFFFFFFFFu)
        return LIBUSB_ERROR_PIPE;
    return answer->value == 0 ? 0 : LIBUSB_ERROR_OVERFLOW;
}

int ForwardHost::Reset(uint64_t generation) {
    std::lock_guard<std::mutex> g(m_mu);
    if (!UsableLocked(generation) || !SendLocked(Encode(kReset, 0, 0, 0)))
        return LIBUSB_ERROR_NO_DEVICE;
    return 0;
}

int ForwardHost::Submit(uint64_t generation, libusb_transfer* t) {
    if (t->type != LIBUSB_TRANSFER_TYPE_BULK || t->length < 0 ||
        static_cast<uint32_t>(t->length) > kMaxTransferLength || (t->length > 0 && !t->buffer))
        return LIBUSB_ERROR_INVALID_PARAM;
    if (t->endpoint != kBulkIn && t->endpoint != kBulkOut)
        return LIBUSB_ERROR_NOT_FOUND;
    Lock lock(m_mu);
    if (!UsableLocked(generation))
        return LIBUSB_ERROR_NO_DEVICE;
    // A transfer whose callback is still due counts as busy too; otherwise it could be in the
    // ended list and in a slot at once.
    if (m_ids.count(t) || EndingLocked(t))
        return LIBUSB_ERROR_BUSY;
    // kTransferIds is no valid id and stands for "none free". The search starts behind the id
    // given last and wraps round, so a freed id is not taken again at once.
    uint32_t id = kTransferIds;
    for (uint32_t i = 0; i < kTransferIds; ++i) {
        const uint32_t c = (m_nextId + i) % kTransferIds;
        if (!m_slots[c].transfer) {
            id = c;
            break;
        }
    }
    if (id == kTransferIds)
        return LIBUSB_ERROR_NO_MEM;
    m_nextId = (id + 1) % kTransferIds;
    Slot& s = m_slots[id];
    s = Slot{};
    // The slot has to be filled before sending: Dispatch looks here for the transfer when the
    // answer comes, and its end may follow in the same read.
    s.transfer = t;
    s.deadline = t->timeout ? m_now() + t->timeout : 0;
    m_ids[t] = id;
    // Cleared before sending for the same reason; later it could wipe out the length of a finished
    // transfer.
    t->actual_length = 0;
    const bool in = t->endpoint & LIBUSB_ENDPOINT_IN;
    const uint32_t length = static_cast<uint32_t>(t->length);
    // Undoes a submission the device did not take. DropLocked leaves such a slot alone, so it must
    // be emptied here.
    auto forget = [&] {
        if (m_slots[id].transfer == t)
            m_slots[id] = Slot{};
        m_ids.erase(t);
    };
    // OUT data travel with the submission; for IN only the wanted length is sent.
    if (!SendLocked(Encode(kSubmit, id, in ? 1 : 0, length, in ? nullptr : t->buffer, in ? 0 : length))) {
        forget();
        return LIBUSB_ERROR_NO_DEVICE;
    }
    const auto answer = AwaitLocked(lock, kSubmitted, id, m_now() + kAnswerMs);
    if (!answer || answer->value != 0) {
        // Read before DropLocked below changes m_fd. A failed submission is reported by the return
        // value alone, without a callback.
        const bool gone = m_fd < 0;
        forget();
        if (!answer && !gone)
            DropLocked();  // a device that no longer answers: the running transfers end
        return gone || !answer ? LIBUSB_ERROR_NO_DEVICE : LIBUSB_ERROR_IO;
    }
    return 0;
}

int ForwardHost::Cancel(libusb_transfer* t) {
    std::lock_guard<std::mutex> g(m_mu);
    // Ended but its callback has not run: to its owner it still runs, and it
    // ends as it did.
    if (EndingLocked(t))
        return 0;
    const auto it = m_ids.find(t);
    if (it == m_ids.end())
        return LIBUSB_ERROR_NOT_FOUND;  // its callback ran (or it was never submitted)
    Slot& s = m_slots[it->second];
    if (!s.cancelling) {
        // Marked first, as a failed send empties the slot. A second cancel, or one after the
        // deadline, sends nothing more and still returns 0.
        s.cancelling = true;
        SendLocked(Encode(kCancel, it->second, 0, 0));
    }
    return 0;
}

bool ForwardHost::Running(libusb_transfer* t) {
    std::lock_guard<std::mutex> g(m_mu);
    return m_ids.count(t) != 0 || EndingLocked(t);
}

bool ForwardHost::EndingLocked(libusb_transfer* t) const {
    return std::find(m_ended.begin(), m_ended.end(), t) != m_ended.end();
}

void ForwardHost::HandleEvents(uint64_t timeoutUs) {
    Lock lock(m_mu);
    ExpireLocked();
    // With ends already queued there is no waiting: their callbacks run at once.
    if (m_ended.empty()) {
        // Rounded up, so 1 microsecond waits 1 ms and 1500 wait 2; rounding down would make short
        // waits spin.
        uint64_t waitMs = (timeoutUs + 999) / 1000;
        const uint64_t now = m_now();
        // The wait ends at the nearest deadline. One already past gives 0, as the unsigned
        // difference would wrap round.
        for (const Slot& s : m_slots)
            if (s.transfer && s.submitted && !s.cancelling && s.deadline)
                waitMs = std::min(waitMs, s.deadline > now ? s.deadline - now : 0);
        const int fd = m_fd;
        lock.unlock();
        // Without a connection it sleeps, at most a second, so that an event loop does not spin.
        if (fd >= 0)
            WaitReadable(fd, static_cast<int>(std::min<uint64_t>(waitMs, 60000)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(waitMs, 1000)));
        lock.lock();
        ReadLocked();
        // Once more, for deadlines that passed during the wait.
        ExpireLocked();
    }
    std::deque<libusb_transfer*> ended;
    // Taken out under the lock and called without it: a callback may submit its transfer again,
    // which locks m_mu and must not find the transfer in m_ended.
    ended.swap(m_ended);
    lock.unlock();
    for (libusb_transfer* t : ended)
        if (t->callback)
            t->callback(t);
}

}  // namespace usbforward
