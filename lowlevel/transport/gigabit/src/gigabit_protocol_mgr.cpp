/*
 * Carries image data from the scanner's socket to a reading caller through a byte ring. The
 * writing side stores packets with PutData, or with RingRoom and CommitRing, while
 * GetDataFromBuffer hands whole lines to the reader or lends its buffer out while it waits.
 * m_ringLock guards the ring positions, the waiting flags and the offer, and two events wake
 * whichever side is waiting. SetCameraBytes must have accepted a line length before a read can
 * return anything. Acknowledges go straight out on the acknowledge socket or through a pipe to the
 * send thread. StopThreads ends both threads before the descriptors are closed and the ring is
 * passed on.
 */
#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/trace_stream.h"
#include "gigabit/gigabit_protocol.h"
#include "platform/clock.h"
#include "scanner/caller_buffer.h"
#include "gigabit_internal.h"

namespace qln::lowlevel::gigabit {

using detail::Format;

namespace {

// Uses the real steady clock even when a manual clock runs the time-outs, so wait statistics are
// real time. Fractions are cut off: a wait of 1.9 ms counts as 1.
std::uint32_t ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// The protocol's time-outs run on the platform clock, so that a test with a
// manual clock decides when one has run out, whatever the machine's load;
// meanwhile the real wait goes on in slices this short.
constexpr std::int64_t kManualClockSliceNs = 1000000;

}  // namespace

// ---- events ------------------------------------------------------------------

void CGigabitProtocolMgr::Event::Set() {
    {
        // The flag changes under the mutex, so a waiter that has just found it false cannot miss
        // the notification before it falls asleep.
        std::lock_guard<std::mutex> lk(m);
        set = true;
    }
    cv.notify_all();
}

void CGigabitProtocolMgr::Event::Reset() {
    std::lock_guard<std::mutex> lk(m);
    set = false;
}

// Takes the event as it returns: one Set lets one Wait through, a Set made before the Wait still
// counts, and several Sets in a row count as one. False means that the time ran out. Under a
// manual clock that stands still, only a Set ends the wait.
bool CGigabitProtocolMgr::Event::Wait(std::uint32_t ms) {
    std::unique_lock<std::mutex> lk(m);
    plat::Clock& clock = plat::CurrentClock();
    bool got = false;
    if (clock.IsManual()) {
        const std::uint64_t deadline = clock.NowMs() + ms;
        while (!set && clock.NowMs() < deadline)
            cv.wait_for(lk, std::chrono::nanoseconds(kManualClockSliceNs));
        got = set;
    } else {
        got = cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return set; });
    }
    set = false;
    return got;
}

// ---- construction and destruction -------------------------------------------

namespace {
// The ring of the last manager that ended: a scan takes it instead of
// allocating (and faulting in) tens of megabytes again.
std::mutex g_spareRingLock;
// At most one spare is kept, and its length is 0 when there is none. Both variables are used only
// under g_spareRingLock.
std::unique_ptr<std::uint8_t[]> g_spareRing;
std::size_t g_spareRingLength = 0;
}  // namespace

// Reuses the spare only when the length matches exactly; a spare of another length stays where it
// is. The bytes are not cleared in either case, so only those between the read and write positions
// mean anything. A failed allocation leaves as std::bad_alloc, which the constructor catches.
CGigabitProtocolMgr::Ring CGigabitProtocolMgr::TakeRing(std::size_t length) {
    Ring r;
    {
        std::lock_guard<std::mutex> lk(g_spareRingLock);
        if (g_spareRing && g_spareRingLength == length) {
            r.bytes = std::move(g_spareRing);
            r.length = length;
            g_spareRingLength = 0;
            return r;
        }
    }
    r.bytes.reset(new std::uint8_t[length]);
    r.length = length;
    return r;
}

// The ring given back replaces an older spare, which is freed. An empty ring is dropped first, so
// that it does not push out a usable spare.
void CGigabitProtocolMgr::GiveBackRing(Ring ring) {
    if (ring.empty())
        return;
    std::lock_guard<std::mutex> lk(g_spareRingLock);
    g_spareRing = std::move(ring.bytes);
    g_spareRingLength = ring.length;
}

// Starts no thread. A ring that cannot be allocated is logged, not thrown: m_ring stays empty,
// SetCameraBytes then accepts no line length, and reads end with kResultNoLineLength.
CGigabitProtocolMgr::CGigabitProtocolMgr(Kind kind, const GigabitAddresses& a, int interfaceSpeed,
                                         const GigabitConfig& cfg)
    : m_kind(kind), m_config(cfg), m_addresses(a) {
    detail::ClearPending();
    const std::size_t size = std::max<std::size_t>(cfg.ringBytes, 4096);
    LogInfo(Format("Receive buffer size = %d MB", static_cast<int>(size / 1048576)));
    try {
        m_ring = TakeRing(size);
        if (DetailOn(3))
            LogDetail(Format("UDP buffer size is %d bytes", static_cast<int>(size)));
    } catch (const std::bad_alloc&) {
        LogError(Format("Failed to allocate %d bytes buffer", static_cast<int>(size)));
    }
    // Keeps the speed in 1 to 65535: 0 becomes 1 and 70000 becomes 65535. Current and target start
    // equal; they differ only while a reduction is pending.
    const int speed = std::clamp(interfaceSpeed, 1, 0xFFFF);
    m_wCurrentSpeed = speed;
    m_wTargetSpeed = speed;
    // Non-blocking, so that reading it in WaitReadable cannot hang. If it cannot be created it is
    // -1, and the users of m_wakeFd test for that.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The threads must have ended before the ring is given back, because another manager may take it
// at once and write to it.
CGigabitProtocolMgr::~CGigabitProtocolMgr() {
    StopThreads();
    GiveBackRing(std::move(m_ring));
}

// The stop flag comes first, so that each thread woken below finds it set. The read thread is
// joined before the send thread, and both before the pipe and the wake descriptor are closed. A
// second call does no harm: joined threads are skipped and closed descriptors are -1.
void CGigabitProtocolMgr::StopThreads() {
    m_bStop = true;
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    m_spaceEvent.Set();
    m_dataEvent.Set();
    {
        // A TCP read thread that waits for an offer sees the stop at once.
        std::lock_guard<std::mutex> lk(m_ringLock);
    }
    // Taking and dropping the lock above means that a thread testing the stop flag under it is by
    // now either asleep, and woken here, or about to see the flag.
    m_offerMade.notify_all();
    if (m_readThread.joinable()) {
        EndScan();
        m_readThread.join();
    }
    // Closed only after the join, since the read thread may still be polling it. It also has to be
    // open for the EndScan above, which does nothing once m_dataSocket is negative.
    if (m_dataSocket >= 0) {
        if (m_kind == kTcp)
            ::shutdown(m_dataSocket, SHUT_RDWR);
        ::close(m_dataSocket);
        m_dataSocket = -1;
    }
    if (m_sendThread.joinable()) {
        // An all-zero header tells the send thread to end. EndScan may already have sent one and
        // joined the thread, in which case this block is skipped.
        const std::uint8_t zero[kHeaderSize] = {};
        if (m_pipe[1] < 0 || ::write(m_pipe[1], zero, sizeof zero) != static_cast<ssize_t>(sizeof zero)) {
            if (m_pipe[1] >= 0)
                ::close(m_pipe[1]);  // end of file ends the send thread as well
            m_pipe[1] = -1;
        }
        m_sendThread.join();
    }
    for (int& fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    {
        // Senders test and use m_ackSocket under this lock. Closing it and storing -1 in one step
        // keeps them from sending on a descriptor number that the system has given to something
        // else.
        std::lock_guard<std::mutex> lk(m_ackSocketLock);
        if (m_ackSocket >= 0)
            ::close(m_ackSocket);
        m_ackSocket = -1;
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
}

// The thread uses this object, so it has to be joined before the object goes. The body must let no
// exception out, since std::thread answers one with std::terminate.
void CGigabitProtocolMgr::StartThread(std::thread& t, std::function<void()> body, int niceDelta) {
    t = std::thread([this, body = std::move(body), niceDelta] {
        // Raised priorities need privileges on Linux: best effort.
        if (detail::RaiseThreadPriority(niceDelta) && DetailOn(3))
            LogDetail(Format("Set Priority=%d", niceDelta));
        body();
    });
}

// The event alone does not mean success, because FinishThread sets it too when the thread ends
// early. That spares the caller the full start-up wait after a failure, and the state then decides
// the result.
bool CGigabitProtocolMgr::WaitForReadThreadStart() {
    if (!m_startedEvent.Wait(m_config.timings.startupWaitMs)) {
        LogError(m_bReadThreadRunning ? "Error: receive thread never started" : "Error in startup of receive thread");
        return false;
    }
    return m_state.load() == ProtocolState::PropertiesReceived;
}

// The last step of a read thread. It sets both events, so that neither a caller waiting for the
// start nor a reader waiting for data sits out its time-out. An empty error text is replaced by a
// general one.
void CGigabitProtocolMgr::FinishThread(bool ok, const char* okText, const char* failText, const std::string& error) {
    if (!ok)
        LogError(error.empty() ? std::string("Caught unhandled exception in read thread") : error);
    m_startedEvent.Set();
    // A reader waiting for data learns about the end at once.
    m_dataEvent.Set();
    LogInfo(ok ? okText : failText);
    m_bReadThreadRunning = false;
}

// ---- messages ------------------------------------------------------------------

void CGigabitProtocolMgr::LogError(const std::string& text) {
    // With tracing off the text is not lost: it joins the pending text that the next line in the
    // GbE log writes out.
    if (g_iTraceLevel.load() >= 1)
        TraceLine(1, " GbE: ", text);
    else
        detail::AddPending(text);
}

void CGigabitProtocolMgr::LogInfo(const std::string& text) { TraceLine(1, " GbE: ", text); }

void CGigabitProtocolMgr::LogDetail(const std::string& text, int level) { TraceLine(level, " GbE: ", text); }

// Callers ask this before they format a message, to save the work. Relaxed order is enough, as the
// level protects no other data.
bool CGigabitProtocolMgr::DetailOn(int level) { return g_iTraceLevel.load(std::memory_order_relaxed) >= level; }

// Goes to the log file whatever the trace level. The test before LogError keeps the same line from
// also being added to the pending text when tracing is off.
void CGigabitProtocolMgr::LogStatistics(const std::string& text) {
    detail::AppendGbeLog(m_config.logPath, text);
    if (g_iTraceLevel.load() >= 1)
        LogError(text);
}

// Returns a copy made under the lock. The bytes put into lent buffers are counted in a variable of
// their own and filled in here.
GigabitStatistics CGigabitProtocolMgr::Statistics() const {
    std::lock_guard<std::mutex> lk(m_statsLock);
    GigabitStatistics s = m_stats;
    s.bytesIntoLentBuffers = m_bytesIntoLentBuffers.load();
    return s;
}

bool CGigabitProtocolMgr::ReadWaitsWithOffer() const {
    std::lock_guard<std::mutex> lk(m_ringLock);
    return m_bReaderWaiting && m_offer.lease != nullptr;
}

// ---- waits ------------------------------------------------------------------

int CGigabitProtocolMgr::WaitReadable(int fd, std::int64_t timeoutUs, bool watchStop, bool* woken, WaitClock on) {
    // Returns 1 when the descriptor can be read, which includes an error or hang-up, so that the
    // caller's own read finds out the cause. Returns 0 for a time-out, a stop or a wake, which the
    // caller tells apart by m_bStop and woken. Returns -1 when polling fails or the descriptor is
    // invalid.
    if (woken)
        *woken = false;
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const nfds_t count = (watchStop && m_wakeFd >= 0) ? 2 : 1;
    // A negative time-out counts as 0, which still polls once without sleeping.
    const std::int64_t us = std::max<std::int64_t>(timeoutUs, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
    plat::Clock& clock = plat::CurrentClock();
    const bool manual = on == WaitClock::Platform && clock.IsManual();
    // Whole milliseconds of the manual clock, rounded up: never over early.
    const std::uint64_t manualDeadline = manual ? clock.NowMs() + static_cast<std::uint64_t>((us + 999) / 1000) : 0;
    for (;;) {
        if (watchStop && m_bStop)
            return 0;
        bool last = true;  // the slice ends the wait when nothing comes in it
        std::int64_t ns = 0;
        if (manual) {
            // Worked out before the poll, so that once the manual clock has passed the deadline
            // one more poll without delay still picks up data that has arrived. A wait of 1500 us
            // gives a deadline (1500 + 999) / 1000 = 2 ms ahead.
            last = clock.NowMs() >= manualDeadline;
            ns = last ? 0 : kManualClockSliceNs;
        } else {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
            ns = std::max<std::int64_t>(left.count(), 0);
        }
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int r = ::ppoll(fds, count, &ts, nullptr);
        // A signal does not lengthen the wait, since the time left is worked out again from the
        // fixed deadline.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0) {
            if (!last)
                continue;
            return 0;
        }
        // Data is looked at before the wake descriptor. If both are ready the wake stays unread
        // and ends the next wait that watches for it.
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
            return 1;
        if (fds[0].revents & POLLNVAL)
            return -1;
        // Reading resets the event counter, so that one wake ends one wait. On a stop it is left
        // unread, and later waits that poll it return at once too.
        if (!m_bStop) {
            // A wake without a stop: the caller looks at its state now.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
            if (woken)
                *woken = true;
        }
        return 0;  // the stop request, or a wake
    }
}

// Splits the wait so that lines already in the ring do not lie there while the stream pauses. With
// a time-out of 100000 us and a pause of 2000 us, it waits 2000, wakes the reader, then waits the
// other 98000. A time-out no longer than the pause wakes the reader straight away.
int CGigabitProtocolMgr::WaitReadableForData(int fd, std::int64_t timeoutUs) {
    // Long enough for a scanner's next datagram after an acknowledge, short
    // beside any wait of the protocol.
    const std::int64_t kPauseUs = m_config.timings.readerWakePauseUs;
    if (timeoutUs > kPauseUs) {
        bool woken = false;
        // The pause only decides when the reader is woken, not an outcome:
        // it runs on the processor's clock and ends under a manual clock
        // that stands still.
        const int r = WaitReadable(fd, kPauseUs, true, &woken, WaitClock::Processor);
        // Readable, an error, a stop or a wake (which ends the wait early).
        if (r != 0 || m_bStop || woken)
            return r;
        WakeReaderForLines();
        return WaitReadable(fd, timeoutUs - kPauseUs);
    }
    WakeReaderForLines();
    return WaitReadable(fd, timeoutUs);
}

// ---- ring buffer ---------------------------------------------------------------

void CGigabitProtocolMgr::CopyOut(std::size_t from, std::uint8_t* out, std::size_t n) const {
    // Copies in two parts when the range runs past the end of the ring. With a ring of 10 bytes,
    // from = 8 and n = 5, two bytes come from position 8 and three from the start. The position
    // must lie inside the ring and n must not exceed its size.
    const std::size_t first = std::min(n, m_ring.size() - from);
    std::memcpy(out, m_ring.data() + from, first);
    if (n > first)
        std::memcpy(out + first, m_ring.data(), n - first);
}

// Wraps like CopyOut, but neither checks for room nor moves the write position. The caller must
// have made sure of the room, and the bytes count only after CommitRing.
void CGigabitProtocolMgr::CopyIn(const std::uint8_t* from, std::size_t n) {
    const std::size_t first = std::min(n, m_ring.size() - m_writePos);
    std::memcpy(m_ring.data() + m_writePos, from, first);
    if (n > first)
        std::memcpy(m_ring.data(), from + first, n - first);
}

// Stores the whole piece or nothing, and blocks while the ring lacks room. A length of 0 returns
// false and leaves the state alone, a piece that can never fit sets the error state, and a stop
// ends the wait with false.
bool CGigabitProtocolMgr::PutData(const std::uint8_t* data, std::size_t length) {
    const std::size_t size = m_ring.size();
    // The writer leaves one byte free, so a piece must be smaller than the ring.
    if (length == 0 || length >= size) {
        if (length >= size) {
            LogError(Format("Data block of %d bytes does not fit the receive buffer", static_cast<int>(length)));
            SetState(ProtocolState::Error);
        }
        return false;
    }
    for (;;) {
        std::size_t write = 0;
        {
            std::lock_guard<std::mutex> lk(m_ringLock);
            // Equal positions mean an empty ring, which is why one byte has to stay free. With
            // size 10, write position 2 and read position 7, (2 + 10 - 7) % 10 = 5 bytes are
            // filled and 4 can be written.
            const std::size_t filled = (m_writePos + size - m_readPos) % size;
            if (size - 1 - filled >= length) {
                write = m_writePos;
            } else {
                // The event is reset under the same lock as the check for room. HandOut moves the
                // read position under that lock and then looks at the flag, so its signal cannot
                // come before this reset and be wiped out.
                m_spaceEvent.Reset();
                m_bWriterWaiting = true;
                write = size;  // no room
            }
        }
        if (write < size) {
            // Only this thread writes, and the reader never reads past the write position.
            const std::size_t first = std::min(length, size - write);
            std::memcpy(m_ring.data() + write, data, first);
            if (length > first)
                std::memcpy(m_ring.data(), data + first, length - first);
            // The copy above ran without the lock, so the reader was not held up. The bytes become
            // visible to it only here.
            CommitRing(length);
            return true;
        }
        LogInfo(Format("Buffer full - Seq = %d", static_cast<int>(m_dwExpected.load())));
        WaitForSpace();
        if (m_bStop)
            return false;
    }
}

// Gives the writer a place to receive into directly. Only the unbroken stretch up to the end of
// the ring is returned: with size 10, write position 7 and read position 5 there is room for 7
// bytes, but the result is 3. After CommitRing, another call gives the rest from the start. On a
// ring with storage, 0 means a stop.
std::size_t CGigabitProtocolMgr::RingRoom(std::uint8_t*& at) {
    const std::size_t size = m_ring.size();
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(m_ringLock);
            const std::size_t filled = (m_writePos + size - m_readPos) % size;
            // The writer leaves one byte free.
            const std::size_t room = size - 1 - filled;
            if (room > 0) {
                at = m_ring.data() + m_writePos;
                return std::min(room, size - m_writePos);
            }
            m_spaceEvent.Reset();
            m_bWriterWaiting = true;
        }
        LogInfo(Format("Buffer full - Seq = %d", static_cast<int>(m_dwExpected.load())));
        WaitForSpace();
        if (m_bStop)
            return 0;
    }
}

// Makes n bytes visible that are already in place. A waiting reader is woken only when it can get
// as much as it asked for, not at each packet; smaller amounts are left to WakeReaderForLines.
void CGigabitProtocolMgr::CommitRing(std::size_t n) {
    std::lock_guard<std::mutex> lk(m_ringLock);
    const std::size_t size = m_ring.size();
    m_writePos = (m_writePos + n) % size;
    if (m_bReaderWaiting && Deliverable((m_writePos + size - m_readPos) % size) >= m_readerWants)
        m_dataEvent.Set();
}

// Settles for a single whole line where CommitRing holds out for m_readerWants. It is called
// before a longer wait for the socket, when more data may not come soon.
void CGigabitProtocolMgr::WakeReaderForLines() {
    const std::size_t bytesPerLine = static_cast<std::size_t>(std::max(m_iBytesPerLine.load(), 0));
    std::lock_guard<std::mutex> lk(m_ringLock);
    const std::size_t size = m_ring.size();
    if (!m_bReaderWaiting || bytesPerLine == 0 || size == 0)
        return;
    // Exactly a trailer's length may be the end of a TCP stream: the reader
    // looks at it. Lines already in its offered buffer are its read.
    const std::size_t filled = (m_writePos + size - m_readPos) % size;
    if (Deliverable(filled) >= bytesPerLine || filled == kTrailerSize || m_offer.delivered > 0)
        m_dataEvent.Set();
}

// Returns no result, so callers have to look at the room and the stop flag again. With steps of
// 100 ms and a count of 5, say, a UDP scanner gets a repeated acknowledge every 500 ms. A wait
// ended by a stop is left out of the statistics.
void CGigabitProtocolMgr::WaitForSpace() {
    const auto start = std::chrono::steady_clock::now();
    int steps = 0;
    for (;;) {
        if (m_bStop)
            return;
        if (m_spaceEvent.Wait(m_config.timings.spaceWaitStepMs))
            break;
        if (m_bStop)
            return;
        if (++steps >= m_config.timings.spaceWaitSteps) {
            steps = 0;
            // Keeps the scanner from giving up on us while the reader is slow.
            if (m_kind == kUdp)
                SendAck(m_dwExpected.load() - 1, kPacketAcknowledge);
        }
    }
    const std::uint32_t ms = ElapsedMs(start);
    std::lock_guard<std::mutex> lk(m_statsLock);
    m_stats.receiverTotalWaitMs += ms;
    m_stats.receiverMaxWaitMs = std::max(m_stats.receiverMaxWaitMs, ms);
}

void CGigabitProtocolMgr::HandOut(std::size_t read, std::size_t n, std::uint8_t* data, std::size_t capacity) {
    // Straight into the caller's buffer while it is lent; the ring's bytes
    // are whole lines of a stream already received.
    long wrote = 0;
    if (!m_lease || m_lease->Length() != capacity ||
        !m_lease->Write(0, n, [&](std::uint8_t* at) { CopyOut(read, at, n); return static_cast<long>(n); }, wrote))
        CopyOut(read, data, n);
    // The read position moves only after the copy. Moved earlier, it would let the writer
    // overwrite bytes that are still being copied.
    std::lock_guard<std::mutex> lk(m_ringLock);
    m_readPos = (read + n) % m_ring.size();
    if (m_bWriterWaiting) {
        m_bWriterWaiting = false;
        m_spaceEvent.Set();
    }
}

// Returns 0 for an ordinary read, even when received is 0 because the wait brought nothing, and
// the caller then asks again. Other results are the sense code at the end of the scan or one of
// the error results. Lines still in the ring are handed out before any of these is reported.
int CGigabitProtocolMgr::GetDataFromBuffer(std::uint8_t* data, int length, int& received) {
    received = 0;
    const int bytesPerLine = m_iBytesPerLine.load();
    // A missing, short or empty camera block leaves no line length: the reader
    // could never be given a line, so the scan ends here.
    if (!m_bPropertiesValid || bytesPerLine <= 0)
        return kResultNoLineLength;
    const std::size_t size = m_ring.size();
    if (size == 0)
        return kResultProtocolError;
    const std::size_t capacity = (data && length > 0) ? static_cast<std::size_t>(length) : 0;
    // Taken before the fill level: the writer stores the last data before it
    // marks the end, so an end seen here has all its data in the ring.
    bool ended = m_bScanEnded.load();
    const ProtocolState state = m_state.load();
    const bool closed = StreamClosedWithoutEnd();
    std::size_t filled = 0, n = 0, read = 0;
    {
        std::lock_guard<std::mutex> lk(m_ringLock);
        filled = (m_writePos + size - m_readPos) % size;
        n = std::min(capacity, Deliverable(filled));
        // Cuts the amount to whole lines. With 300 bytes per line and 1000 bytes available, 900 go
        // out and 100 stay in the ring until their line is complete.
        n -= n % static_cast<std::size_t>(bytesPerLine);
        read = m_readPos;
        if (n == 0) {
            // Woken for a whole read (at most a quarter of the ring), or for
            // fewer lines once the stream pauses or ends.
            const std::size_t line = static_cast<std::size_t>(bytesPerLine);
            const std::size_t most = std::min(capacity, size / 4);
            // With a ring of 4096, a capacity of 5000 and lines of 300 bytes, the limit is 1024
            // and the reader waits for 900. For a line of 2000 bytes the rounding gives 0, and the
            // one line is used instead.
            m_readerWants = std::max(most - most % line, line);
            // Set under the lock that covered the look at the fill level. Data committed
            // afterwards finds the flag and sets the event after this reset, so the wake-up is not
            // lost.
            m_bReaderWaiting = true;
            m_dataEvent.Reset();
        }
    }
    if (n > 0) {
        HandOut(read, n, data, capacity);
        received = static_cast<int>(n);
        return 0;
    }
    auto stopWaiting = [this] {
        std::lock_guard<std::mutex> lk(m_ringLock);
        m_bReaderWaiting = false;
    };
    // Just a trailer's length, with no whole line to deliver, may be the end of the stream. The
    // check can set the end flag, so the flag is read again.
    if (filled == kTrailerSize) {
        CheckEndOfScan();
        ended = m_bScanEnded.load();
    }
    if (ended) {
        stopWaiting();
        std::lock_guard<std::mutex> lk(m_senseLock);
        // The result is made of the last two sense bytes: 0x30 and 0x32 give 48 * 256 + 50 =
        // 12338.
        return m_sense[2] * 256 + m_sense[3];
    }
    if (state == ProtocolState::TimeOut) {
        stopWaiting();
        return kResultTimeOut;
    }
    if (closed && !ended) {
        stopWaiting();
        return kResultProtocolError;
    }
    // Nothing wakes a reader after an error ended the stream: it learns of
    // the error now, not once its wait has run out.
    if (state == ProtocolState::Error) {
        stopWaiting();
        return kResultProtocolError;
    }
    // While it waits, the buffer it was lent may take the next lines straight
    // from the read thread.
    const bool offer = m_lease && m_lease->Length() == capacity && capacity >= static_cast<std::size_t>(bytesPerLine);
    {
        // A read that waits without lending its buffer ends the read thread's
        // wait for an offer: the ring takes the lines at once.
        std::lock_guard<std::mutex> lk(m_ringLock);
        if (offer)
            m_offer = Offer{m_lease, capacity, false, 0};
        m_bOffersMade = offer;
    }
    if (offer)
        ReceiveForReader();
    m_offerMade.notify_all();
    const auto start = std::chrono::steady_clock::now();
    m_dataEvent.Wait(m_config.timings.readerWaitMs);
    std::size_t delivered = 0;
    {
        std::unique_lock<std::mutex> lk(m_ringLock);
        // A claimed offer means that the read thread may still be writing into the caller's
        // buffer, so this read must not return yet. Clearing the offer under the same lock keeps a
        // later claim from reaching a buffer that the caller has back.
        m_offerFree.wait(lk, [this] { return !m_offer.claimed; });
        delivered = m_offer.delivered;
        m_offer = Offer{};
        m_bReaderWaiting = false;
    }
    const std::uint32_t ms = ElapsedMs(start);
    {
        std::lock_guard<std::mutex> lk(m_statsLock);
        m_stats.readerTotalWaitMs += ms;
        m_stats.readerMaxWaitMs = std::max(m_stats.readerMaxWaitMs, ms);
        ++m_stats.readerWaits;
    }
    // Lines in the lent buffer are the whole result. HandOut would write from the start of that
    // buffer and cover them, so the ring's lines wait for the next read.
    if (delivered > 0) {
        received = static_cast<int>(delivered);
        return 0;
    }
    if (state == ProtocolState::Error)
        return kResultProtocolError;
    // The lines that woke it go out with this read, not with the next one.
    {
        std::lock_guard<std::mutex> lk(m_ringLock);
        // Worked out afresh, because the writer may have added data during the wait. If there is
        // still no whole line, the next call reports an end or an error.
        filled = (m_writePos + size - m_readPos) % size;
        n = std::min(capacity, Deliverable(filled));
        n -= n % static_cast<std::size_t>(bytesPerLine);
        read = m_readPos;
    }
    if (n > 0) {
        HandOut(read, n, data, capacity);
        received = static_cast<int>(n);
    }
    return 0;
}

// ---- camera block and properties --------------------------------------------------

void CGigabitProtocolMgr::SetCameraBytes(const std::uint8_t* data, int length) {
    // The length is cleared first and stored last. Until a block has been accepted, and after one
    // has been refused, readers find 0 and get kResultNoLineLength.
    m_iBytesPerLine = 0;
    if (!data || length != static_cast<int>(kCameraBlockSize)) {
        m_bPropertiesValid = false;
        LogError(Format("Invalid camera block length: %d", length));
        return;
    }
    std::copy_n(data, kCameraBlockSize, m_cameraBlock.begin());
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        // Each camera has two bytes, high byte first: 0x04 0xB0 is 1200. Two such cameras and six
        // empty ones give a line of 2400 bytes.
        const int bytes = (data[2 * i] << 8) | data[2 * i + 1];
        if (DetailOn(3))
            LogDetail(Format("Bytes for camera %d is %d", i, bytes));
        sum += bytes;
    }
    // A line as long as the ring could never be complete in it, since one byte stays free, and the
    // reader would wait for it in vain.
    if (sum != 0 && static_cast<std::size_t>(sum) >= m_ring.size()) {
        LogError(Format("Invalid number of bytes pr. line: %d", sum));
        m_bPropertiesValid = false;
        return;
    }
    m_bPropertiesValid = sum != 0;
    if (sum % 4 != 0)
        LogError(Format("Invalid number of bytes pr. line: %d", sum));
    else if (DetailOn(3))
        LogDetail(Format("Bytes pr. line is %d", sum));
    m_iBytesPerLine = sum;
}

// Hands out the camera block with the two bytes of each pair exchanged, as i ^ 1 turns 0, 1, 2, 3
// into 1, 0, 3, 2; so 0x04 0xB0 becomes 0xB0 0x04. The buffer is zeroed first, and received is its
// full length, including any zero bytes beyond the block.
int CGigabitProtocolMgr::GetProperties(std::uint8_t* data, int length, int& received) {
    received = 0;
    if (data && length > 0)
        std::memset(data, 0, static_cast<std::size_t>(length));
    if (!m_bPropertiesValid || m_iBytesPerLine.load() <= 0)
        return kResultNoLineLength;
    if (!data || length <= 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), kCameraBlockSize);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = m_cameraBlock[i ^ 1u];
    received = length;
    return 0;
}

// ---- packets ------------------------------------------------------------------

void CGigabitProtocolMgr::SetSense(const std::array<std::uint8_t, 4>& sense) {
    std::lock_guard<std::mutex> lk(m_senseLock);
    m_sense = sense;
    // A sense of four zeros would make the end of the scan return 0, which is also the result of
    // an ordinary read. The replacement gives 0x3032 instead, so the end can be told apart.
    if (sense == std::array<std::uint8_t, 4>{})
        m_sense = {0x00, 0x78, 0x30, 0x32};
    m_bSenseSet = true;
}

// Returns true when the packet was accepted and its data stored. The first data with content moves
// the state on to Receiving; an empty data packet before that is accepted without a change of
// state. Packets before the properties or after the end are refused.
bool CGigabitProtocolMgr::ProcessPacket(const PacketHeader& h, const std::uint8_t* data) {
    ProtocolState s = m_state.load();
    if (s == ProtocolState::WaitingForProperties) {
        LogError("*** Bad State Wait Properties ***");
        return false;
    }
    if (s == ProtocolState::PropertiesReceived) {
        if (h.type == kPacketData && h.dataLength == 0) {
            m_wRetransmitCount = 0;
            return true;
        }
        if (h.type == kPacketData)
            SetState(s = ProtocolState::Receiving);
    }
    if (s != ProtocolState::Receiving && s != ProtocolState::PropertiesReceived)
        return false;
    switch (h.type) {
    case kPacketDataAckNow:
        // This type asks for an acknowledge at its own sequence number, and is otherwise handled
        // as ordinary data.
        m_dwNextAck = h.sequence;
        [[fallthrough]];
    case kPacketData:
        if (s == ProtocolState::PropertiesReceived)
            SetState(ProtocolState::Receiving);
        return h.dataLength > 0 && PutData(data, h.dataLength);
    case kPacketEndOfScan: {
        // The last piece goes into the ring before the end becomes visible:
        // a reader that sees the end must find every byte already there.
        const bool stored = h.dataLength == 0 || PutData(data, h.dataLength);
        // The sense has to be stored before m_bScanEnded is set, because a reader builds its
        // result from it as soon as it sees the flag.
        SetSense(h.info);
        {
            std::lock_guard<std::mutex> lk(m_senseLock);
            if (DetailOn(3))
                LogDetail(Format("Scan ended with sense data %02x %02x %02x %02x", m_sense[0], m_sense[1],
                                 m_sense[2], m_sense[3]));
        }
        m_bScanEnded = true;
        SetState(ProtocolState::Ended);
        m_dataEvent.Set();
        return stored;
    }
    default:
        LogError(Format("Unknown packet type %d", h.type));
        SetState(ProtocolState::Error);
        return false;
    }
}

// Only a UDP acknowledge from a manager that is not stopping is sent directly. Retransmit
// requests, TCP, and a direct send that fails go through the pipe.
void CGigabitProtocolMgr::SendAck(std::uint32_t sequence, std::uint16_t type) {
    PacketHeader h;
    h.sequence = sequence;
    h.type = type;
    if (type == kPacketRetransmit) {
        {
            std::lock_guard<std::mutex> lk(m_statsLock);
            ++m_stats.retransmitRequests;
        }
        // A pending speed reduction takes effect with the next retransmit request. The exchange
        // clears the flag in the same step, so one reduction is applied once.
        if (m_bSpeedReductionPending.exchange(false))
            m_wCurrentSpeed = m_wTargetSpeed.load();
    }
    if (m_kind == kUdp && type == kPacketAcknowledge && !m_bStop) {
        // The scanner sends on only when it has the acknowledge: it goes out
        // from here at once, without a hop through the send thread.
        PutLe32(h.info.data(), static_cast<std::uint32_t>(m_wCurrentSpeed.load()));
        std::uint8_t bytes[kHeaderSize];
        EncodeHeader(h, bytes);
        std::lock_guard<std::mutex> lk(m_ackSocketLock);
        if (m_ackSocket >= 0 &&
            ::sendto(m_ackSocket, bytes, sizeof bytes, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_addresses.scanner),
                     sizeof m_addresses.scanner) == static_cast<ssize_t>(sizeof bytes)) {
            if (DetailOn(5))
                LogDetail(Format("Send type=%d seq=%d speed=%d\n", h.type, static_cast<int>(h.sequence),
                                 m_wCurrentSpeed.load()),
                          5);
            return;
        }
    }
    WriteToPipe(h);
}

// Writes the current speed into the header and queues it for the send thread. Failure sets the
// error state, except that a missing send thread is expected while the manager stops.
bool CGigabitProtocolMgr::WriteToPipe(PacketHeader h) {
    PutLe32(h.info.data(), static_cast<std::uint32_t>(m_wCurrentSpeed.load()));
    std::uint8_t bytes[kHeaderSize];
    EncodeHeader(h, bytes);
    if (m_pipe[1] >= 0 && m_bSendThreadRunning) {
        const ssize_t n = ::write(m_pipe[1], bytes, sizeof bytes);
        if (n == static_cast<ssize_t>(sizeof bytes)) {
            if (DetailOn(5))
                LogDetail(Format("Send type=%d seq=%d speed=%d\n", h.type, static_cast<int>(h.sequence),
                                 m_wCurrentSpeed.load()),
                          5);
            return true;
        }
        LogError(Format("Error %d in Write to Pipe", errno));
        SetState(ProtocolState::Error);
        return false;
    }
    // The send thread is gone: only a stopping manager gets here quietly.
    if (!m_bStop)
        SetState(ProtocolState::Error);
    return false;
}

// A null packet stands for a request for the properties, built here with the current speed; the
// length passed in is then ignored.
bool CGigabitProtocolMgr::SendPacket(const std::uint8_t* packet, std::size_t length) {
    std::uint8_t header[kHeaderSize];
    if (!packet) {
        PacketHeader h;
        h.type = kPacketProperties;
        PutLe32(h.info.data(), static_cast<std::uint32_t>(m_wCurrentSpeed.load()));
        EncodeHeader(h, header);
        packet = header;
        length = sizeof header;
    }
    std::lock_guard<std::mutex> lk(m_ackSocketLock);
    if (m_ackSocket < 0)
        return false;
    const ssize_t n = ::sendto(m_ackSocket, packet, length, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&m_addresses.scanner), sizeof m_addresses.scanner);
    if (n != static_cast<ssize_t>(length)) {
        LogError(Format("Error %d in sendto", errno));
        SetState(ProtocolState::Error);
        return false;
    }
    // The type is read from bytes 6 and 7, low byte first, so a packet passed in must have at
    // least 8 bytes.
    if (DetailOn(5))
        LogDetail(Format("Send type=%d seq=%d size=%d", packet[6] | (packet[7] << 8), 0, static_cast<int>(length)), 5);
    return true;
}

// Sends nothing once a sense has been stored, since the scan has then already ended.
void CGigabitProtocolMgr::SendTerminate() {
    if (m_bSenseSet) {
        std::uint32_t word = 0;
        {
            std::lock_guard<std::mutex> lk(m_senseLock);
            word = (std::uint32_t{m_sense[0]} << 24) | (std::uint32_t{m_sense[1]} << 16) |
                   (std::uint32_t{m_sense[2]} << 8) | m_sense[3];
        }
        if (DetailOn(3))
            LogDetail(Format("Terminate scan not sent - SenseData= %08x", word));
        return;
    }
    PacketHeader h;
    h.type = kPacketTerminateScan;
    std::uint8_t bytes[kHeaderSize];
    EncodeHeader(h, bytes);
    std::lock_guard<std::mutex> lk(m_ackSocketLock);
    if (m_ackSocket < 0)
        return;
    if (::sendto(m_ackSocket, bytes, sizeof bytes, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&m_addresses.scanner),
                 sizeof m_addresses.scanner) != static_cast<ssize_t>(sizeof bytes)) {
        LogError(Format("Error %d when sending 'Terminate scan'", errno));
        SetState(ProtocolState::Error);
        return;
    }
    LogDetail("Terminate scan send successfully");
}

// EndScan calls this while it holds m_statsLock. Code that holds m_senseLock must therefore not
// take m_statsLock, or the two could block each other.
std::string CGigabitProtocolMgr::EndScanSenseText() const {
    std::lock_guard<std::mutex> lk(m_senseLock);
    return Format("Scan ended with sense  %04x", m_sense[2] * 256 + m_sense[3]);
}

void CGigabitProtocolMgr::EndScan() {
    if (m_dataSocket < 0)
        return;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lk(m_statsLock);
        GigabitStatistics& s = m_stats;
        s.maxSuccessivePackages = std::max(s.maxSuccessivePackages, s.successivePackages);
        // EndScan can run more than once for a scan; the flag lets the statistics be written only
        // the first time.
        if (!m_bStatisticsWritten) {
            m_bStatisticsWritten = true;
            lines = {
                Format("Interface speed was %d", m_wCurrentSpeed.load()),
                Format("Total number of packages %d", static_cast<int>(m_dwExpected.load() ? m_dwExpected.load() - 1 : 0)),
                Format("Number of acknowledges: %d", static_cast<int>(s.acknowledges)),
                Format("Number of re-transmits: %d", static_cast<int>(s.retransmitRequests)),
                Format("Max retries: %d", static_cast<int>(s.maxRetries)),
                Format("Max successive packages: %d", static_cast<int>(s.maxSuccessivePackages)),
                Format("Successive packages: %d", static_cast<int>(s.successivePackages)),
                Format("# Successive packages retries: %d", static_cast<int>(s.tooFewSuccessivePackages)),
                Format("Discarded old packages: %d", static_cast<int>(s.oldPackets)),
                Format("Discarded fut packages: %d", static_cast<int>(s.futurePackets)),
                Format("Number of wait request from scanner: %d", static_cast<int>(s.waitRequests)),
                Format("Max Timeout wait %d ms", static_cast<int>(s.maxTimeoutWaitUs / 1000)),
                Format("Scanner wait for appl. %d ms", static_cast<int>(s.receiverTotalWaitMs)),
                Format("Scanner max wait for appl. %d ms", static_cast<int>(s.receiverMaxWaitMs)),
                Format("Appl. wait for scanner %d ms", static_cast<int>(s.readerTotalWaitMs)),
                Format("Appl max wait for scanner %d ms", static_cast<int>(s.readerMaxWaitMs)),
                Format("Appl waited for scanner %d times", static_cast<int>(s.readerWaits)),
                EndScanSenseText(),
            };
        }
    }
    // Written after m_statsLock is released, so that the file output does not hold up threads that
    // count or wait.
    for (const std::string& line : lines)
        LogStatistics(line);
    // The comparison relies on the order of the ProtocolState values. Before Receiving, the
    // threads are not stopped here and no terminate is sent.
    if (m_state.load() >= ProtocolState::Receiving) {
        m_bStop = true;
        if (m_wakeFd >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        }
        m_spaceEvent.Set();
        if (m_kind == kUdp) {
            // UDP may lose a datagram, so a second one follows after 5 ms. Both must go out before
            // the acknowledge socket is closed below.
            SendTerminate();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            SendTerminate();
            if (m_pipe[1] >= 0) {
                const std::uint8_t zero[kHeaderSize] = {};
                [[maybe_unused]] const ssize_t n = ::write(m_pipe[1], zero, sizeof zero);
            }
            if (m_sendThread.joinable())
                m_sendThread.join();
        }
    }
    std::lock_guard<std::mutex> lk(m_ackSocketLock);
    if (m_ackSocket >= 0)
        ::close(m_ackSocket);
    m_ackSocket = -1;
}

// Accepts IPv4 addresses in dotted form only; host names fail. Ports are given in host order and
// stored in network order. After false, the output may be partly filled and must not be used.
bool MakeAddresses(const std::string& local, std::uint16_t localPort, const std::string& scanner,
                   std::uint16_t scannerPort, GigabitAddresses& out) {
    out = GigabitAddresses{};
    out.local.sin_family = AF_INET;
    out.scanner.sin_family = AF_INET;
    out.local.sin_port = htons(localPort);
    out.scanner.sin_port = htons(scannerPort);
    return ::inet_pton(AF_INET, local.c_str(), &out.local.sin_addr) == 1 &&
           ::inet_pton(AF_INET, scanner.c_str(), &out.scanner.sin_addr) == 1;
}

// The factory keeps its own copy of the configuration, so it can outlive the caller's. It returns
// null when either address cannot be read, so the result must be tested.
ImageDataProtocolFactory MakeGigabitProtocolFactory(GigabitConfig config) {
    return [config](const ImageDataProtocolSetup& setup) -> std::unique_ptr<IImageDataProtocol> {
        GigabitAddresses a;
        if (!MakeAddresses(setup.localAddress, setup.localPort, setup.peerAddress, setup.peerPort, a))
            return nullptr;
        bool ok = false;
        if (setup.tcp)
            return std::make_unique<CGigabitTcpProtocolMgr>(a, ok, setup.networkSpeed, config);
        return std::make_unique<CGigabitUdpProtocolMgr>(a, ok, setup.networkSpeed, config);
    };
}

}  // namespace qln::lowlevel::gigabit
