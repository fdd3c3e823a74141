#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/trace_stream.h"
#include "scanner/caller_buffer.h"
#include "gigabit/gigabit_protocol.h"
#include "gigabit_internal.h"

namespace qln::lowlevel::gigabit {

using detail::Format;

namespace {

constexpr int kTcpReceiveBuffer = 2097152;

}  // namespace

CGigabitTcpProtocolMgr::CGigabitTcpProtocolMgr(const GigabitAddresses& a, bool& success, int interfaceSpeed,
                                               const GigabitConfig& cfg)
    : CGigabitProtocolMgr(kTcp, a, interfaceSpeed, cfg) {
    success = false;
    if (m_ring.empty() || m_wakeFd < 0 || !SetupTcpSocket()) {
        SetState(ProtocolState::Error);
        return;
    }
    try {
        m_bReadThreadRunning = true;
        StartThread(m_readThread, [this] { TcpReadThread(); }, 2);
    } catch (const std::exception&) {
        m_bReadThreadRunning = false;
        LogError("Failed to create read thread");
        SetState(ProtocolState::Error);
        return;
    }
    success = WaitForReadThreadStart();
    m_bConstructed = success;
}

CGigabitTcpProtocolMgr::~CGigabitTcpProtocolMgr() { StopThreads(); }

bool CGigabitTcpProtocolMgr::SetupTcpSocket() {
    if (m_dataSocket >= 0) {
        LogError("Error in call of SetupTcpSocket");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogError(Format("Error %d in TCP Socket creation", errno));
        return false;
    }
    auto fail = [fd] {
        ::close(fd);
        return false;
    };
    const int one = 1, zero = 0;
    // SO_DEBUG needs CAP_NET_ADMIN on Linux and changes nothing on the wire.
    ::setsockopt(fd, SOL_SOCKET, SO_DEBUG, &one, sizeof one);
    int granted = 0;
    const char* what = "";
    if (const int e = detail::SetReceiveBuffer(fd, kTcpReceiveBuffer, granted, what)) {
        LogError(Format(std::strcmp(what, "setsockopt") == 0 ? "Error %d in TCP setsockopt" : "Error %d in TCP getsockopt", e));
        return fail();
    }
    if (granted < kTcpReceiveBuffer) {
        LogError(Format("TCP socket buffer size is only %x", static_cast<unsigned>(granted)));
        LogError(Format("Raise net.core.rmem_max to at least %d", kTcpReceiveBuffer));
        return fail();
    }
    if (DetailOn(3))
        LogDetail(Format("TCP socket buffer size is %x", static_cast<unsigned>(granted)));
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &zero, sizeof zero) != 0) {
        LogError(Format("Error %d in TCP setsockopt", errno));
        return fail();
    }
    sockaddr_in local = m_addresses.local;
    local.sin_port = 0;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        LogError(Format("Error %d in TCP Socket bind.", errno));
        return fail();
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    if (DetailOn(3))
        LogDetail(Format("Local TCP socket on port %d", ntohs(bound.sin_port)));

    // A bounded connect: a scanner that does not answer must not hold the SCAN
    // for the kernel's full SYN retry time.
    sockaddr_in peer = m_addresses.scanner;
    peer.sin_port = htons(static_cast<std::uint16_t>(ntohs(m_addresses.scanner.sin_port) + 1));
    if (const int err = ConnectWithin(fd, peer, m_config.timings.connectWaitMs); err != 0) {
        LogError(Format("Error %d in TCP Socket connect.", err));
        return fail();
    }
    m_dataSocket = fd;
    return true;
}

bool CGigabitTcpProtocolMgr::StartScan() {
    ProtocolState expected = ProtocolState::PropertiesReceived;
    if (!m_state.compare_exchange_strong(expected, ProtocolState::StartRequested))
        return false;
    m_bStartRequested = true;
    // The read thread sends the start; it need not sit out its idle wait first.
    if (m_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    return true;
}

bool CGigabitTcpProtocolMgr::OfferTakesMore(std::size_t delivered, std::size_t held, std::size_t bytesPerLine) const {
    // The held bytes go in front of what the receive brings: a line can be
    // completed, and the receive gets at least one byte.
    const std::size_t room = m_offer.length - std::min(delivered, m_offer.length);
    return room >= std::max(held + 1, bytesPerLine);
}

bool CGigabitTcpProtocolMgr::RingHoldsTrailer(std::size_t filled) const {
    if (filled != kTrailerSize)
        return false;
    std::uint8_t text[16];
    CopyOut(m_readPos, text, sizeof text);
    return std::memcmp(text, kTrailerText, sizeof text) == 0;
}

void CGigabitTcpProtocolMgr::CheckEndOfScan() {
    std::uint8_t trailer[kTrailerSize];
    {
        std::lock_guard<std::mutex> lk(m_ringLock);
        const std::size_t filled = (m_writePos + m_ring.size() - m_readPos) % m_ring.size();
        if (filled < kTrailerSize)
            return;
        CopyOut(m_readPos, trailer, kTrailerSize);
    }
    if (std::memcmp(trailer, kTrailerText, 16) != 0)
        return;
    // The trailer holds the sense word in reverse order: byte 17 ASC, byte 16 ASCQ.
    SetSense({trailer[19], trailer[18], trailer[17], trailer[16]});
    m_bScanEnded = true;
}

std::size_t CGigabitTcpProtocolMgr::Deliverable(std::size_t filled) const {
    // With lines of at most 20 bytes the trailer could pass as image lines:
    // keep the last 20 bytes back until more follow or the stream has ended.
    const int bytesPerLine = m_iBytesPerLine.load();
    if (bytesPerLine > static_cast<int>(kTrailerSize) || m_bStreamClosed || m_bScanEnded)
        return filled;
    return filled > kTrailerSize ? filled - kTrailerSize : 0;
}

bool CGigabitTcpProtocolMgr::StreamClosedWithoutEnd() const { return m_bStreamClosed && !m_bScanEnded; }

bool CGigabitTcpProtocolMgr::ReceiveIntoOffer(ssize_t& n, int& error) {
    const std::size_t bytesPerLine = static_cast<std::size_t>(std::max(m_iBytesPerLine.load(), 0));
    const std::size_t size = m_ring.size();
    CallerBufferLease* lease = nullptr;
    std::size_t length = 0, held = 0, from = 0, base = 0;
    {
        std::lock_guard<std::mutex> lk(m_ringLock);
        if (!m_offer.lease || m_offer.claimed || m_ringReceiving || bytesPerLine == 0 ||
            m_state.load() != ProtocolState::Receiving)
            return false;
        base = m_offer.delivered;
        held = (m_writePos + size - m_readPos) % size;
        // Lines already in the ring go out from there; the offered buffer
        // takes a receive while it has room for one more line.
        if (Deliverable(held) >= bytesPerLine || !OfferTakesMore(base, held, bytesPerLine))
            return false;
        lease = m_offer.lease;
        length = m_offer.length - base;
        from = m_readPos;
        m_offer.claimed = true;
    }
    // The stream so far: `held` bytes in the ring, then what this receive
    // brings, into the offered buffer behind the lines it holds already and a
    // copy of the held bytes. Whole lines stay there (less what the trailer
    // rule keeps back); the rest goes to the ring. A receive never brings more
    // than the ring could take back.
    const std::size_t roomInRing = size - 1 - held;
    std::size_t deliver = 0, heldDelivered = 0;
    n = -1;
    error = EAGAIN;
    long wrote = 0;
    const bool lent = lease->Write(base, length, [&](std::uint8_t* at) -> long {
        n = ::recv(m_dataSocket, at + held, std::min(length - held, roomInRing), MSG_DONTWAIT);
        error = errno;
        if (n <= 0)
            return 0;
        const std::size_t total = held + static_cast<std::size_t>(n);
        deliver = Deliverable(total);
        deliver -= deliver % bytesPerLine;
        if (deliver > 0)
            CopyOut(from, at, std::min(deliver, held));
        // Only the holder of the claim writes the ring meanwhile (the read
        // thread does not receive into it while an offer is claimed).
        heldDelivered = std::min(deliver, held);
        const std::size_t rest = std::max(deliver, held);
        CopyIn(at + rest, total - rest);
        // All of it counts as written: what is not handed out is cleared
        // when the lease ends.
        return static_cast<long>(total);
    }, wrote);
    std::lock_guard<std::mutex> lk(m_ringLock);
    m_offer.claimed = false;
    if (!lent) {
        // The reader gave the buffer up: receive into the ring as usual.
        m_offerFree.notify_all();
        return false;
    }
    if (n > 0) {
        m_wTimeoutCount = 0;  // the stream goes on, whichever thread took it
        const std::size_t total = held + static_cast<std::size_t>(n);
        m_readPos = (m_readPos + heldDelivered) % size;
        m_writePos = (m_writePos + (total - std::max(deliver, held))) % size;
        m_offer.delivered += deliver;
        m_bytesIntoLentBuffers += deliver - heldDelivered;
        // The reader is woken once its buffer holds what it asked for or
        // takes no further line; fewer lines reach it when the stream pauses
        // (WakeReaderForLines) or ends.
        // A trailer alone in the ring ends the scan: the reader looks at it.
        const std::size_t heldNow = (m_writePos + size - m_readPos) % size;
        const bool full = m_offer.delivered >= m_readerWants || !OfferTakesMore(m_offer.delivered, heldNow, bytesPerLine);
        if (m_bReaderWaiting && ((m_offer.delivered > 0 && full) || RingHoldsTrailer(heldNow)))
            m_dataEvent.Set();
    }
    m_offerFree.notify_all();
    return true;
}

void CGigabitTcpProtocolMgr::ReceiveForReader() {
    // Receives while the socket has bytes and the offer takes more; the read
    // thread handles everything else the socket may say (its end, an error,
    // a pause), as before.
    for (;;) {
        ssize_t n = 0;
        int error = 0;
        if (!ReceiveIntoOffer(n, error) || n <= 0)
            return;
    }
}

bool CGigabitTcpProtocolMgr::AwaitOffer() {
    // The socket holds what arrives meanwhile, as it would for a plain
    // stream: a reader that is about to come back (or is not given a
    // processor at once) takes the bytes straight from it, not with a second
    // copy out of the ring. A reader that stays away longer gets them through
    // the ring, so the scanner is never held up by a reader that is busy
    // elsewhere: the socket buffer alone takes 16 ms of a gigabit link.
    const std::size_t bytesPerLine = static_cast<std::size_t>(std::max(m_iBytesPerLine.load(), 0));
    if (!m_bOffersMade || bytesPerLine == 0 || m_state.load() != ProtocolState::Receiving)
        return false;
    const std::size_t size = m_ring.size();
    std::unique_lock<std::mutex> lk(m_ringLock);
    if (Deliverable((m_writePos + size - m_readPos) % size) >= bytesPerLine)
        return false;
    // An offer that still wants lines and that no receive holds (a fresh
    // one, or one the reader has begun to fill itself) ends the wait, and so
    // do a stop and a read that waits without lending its buffer.
    auto fresh = [this] { return m_offer.lease && !m_offer.claimed && m_offer.delivered < m_readerWants; };
    // On the processor's clock: the wait decides where the bytes go, never
    // how the scan ends, and must end under a manual clock that stands still.
    m_offerMade.wait_for(lk, std::chrono::milliseconds(m_config.timings.offerWaitMs),
                         [&] { return m_bStop.load() || !m_bOffersMade || fresh(); });
    return !m_bStop && fresh();
}

void CGigabitTcpProtocolMgr::TcpReadThread() {
    std::string error;
    bool ok = true;
    std::uint32_t maxTimeouts = 0;
    try {
        SetState(ProtocolState::PropertiesReceived);
        m_wAckInterval = 1;
        m_dwNextAck = 1;
        m_wTargetSpeed = m_wCurrentSpeed.load();
        m_dwExpected = 0;
        m_bPropertiesValid = true;
        m_startedEvent.Set();
        // After a receive that got bytes the next one comes at once; the
        // thread waits only when the socket had nothing.
        bool more = false;
        while (m_state.load() < ProtocolState::Ended && !m_bStop) {
            if (!more) {
                const int r = WaitReadableForData(m_dataSocket, std::int64_t{m_config.timings.tcpIdleWaitMs} * 1000);
                if (m_bStop)
                    break;
                if (r < 0) {
                    SetState(ProtocolState::Error);
                    throw std::runtime_error(Format("Error in select - WSAGetLastError = %d", errno));
                }
                if (r == 0) {
                    const ProtocolState s = m_state.load();
                    if (s == ProtocolState::StartRequested) {
                        PacketHeader h;
                        h.type = kPacketStartScan;
                        PutLe32(h.info.data(), static_cast<std::uint32_t>(m_wCurrentSpeed.load()));
                        std::uint8_t bytes[kHeaderSize];
                        EncodeHeader(h, bytes);
                        if (::send(m_dataSocket, bytes, sizeof bytes, MSG_NOSIGNAL | MSG_DONTWAIT) !=
                            static_cast<ssize_t>(sizeof bytes)) {
                            SetState(ProtocolState::Error);
                            throw std::runtime_error(Format("Error %d in sendto", errno));
                        }
                        if (DetailOn(5))
                            LogDetail(Format("Send type=%d seq=%d size=%d", kPacketStartScan, 0, static_cast<int>(kHeaderSize)), 5);
                        SetState(ProtocolState::Receiving);
                    } else if (s != ProtocolState::PropertiesReceived) {
                        // Before StartScan nobody expects data yet.
                        const std::uint32_t count = ++m_wTimeoutCount;
                        if (count > static_cast<std::uint32_t>(m_config.timings.tcpTimeoutLimit)) {
                            LogError(Format("Timeout after %d ms.", static_cast<int>(count * m_config.timings.tcpIdleWaitMs)));
                            SetState(ProtocolState::TimeOut);
                        }
                    }
                    continue;
                }
            }
            more = false;
            maxTimeouts = std::max(maxTimeouts, m_wTimeoutCount.load());
            m_wTimeoutCount = 0;
            // Into the buffer of a reader that waits for lines, else straight
            // into the ring; the reader sees ring bytes once committed.
            ssize_t n = 0;
            int e = 0;
            bool offered = ReceiveIntoOffer(n, e);
            if (!offered && AwaitOffer())
                offered = ReceiveIntoOffer(n, e);
            std::uint8_t* at = nullptr;
            if (!offered) {
                {
                    // A reader receiving into its own offer finishes first.
                    std::unique_lock<std::mutex> lk(m_ringLock);
                    m_offerFree.wait(lk, [this] { return !m_offer.claimed || m_bStop.load(); });
                    m_ringReceiving = true;
                }
                const std::size_t room = RingRoom(at);
                if (room > 0) {
                    n = ::recv(m_dataSocket, at, room, MSG_DONTWAIT);
                    e = errno;
                }
                // The bytes count in the ring before a receive into a reader's
                // offer may begin: that receive takes the stream on from where
                // this one ended, hands out what the ring holds first and
                // writes the ring behind it. Committed only after the flag was
                // down, they came behind that receive's bytes (and its ring
                // writes covered them): the reader got the stream out of order.
                if (n > 0 && m_state.load() == ProtocolState::Receiving)
                    CommitRing(static_cast<std::size_t>(n));
                {
                    std::lock_guard<std::mutex> lk(m_ringLock);
                    m_ringReceiving = false;
                }
                if (room == 0)
                    break;  // stopping
            }
            if (n > 0) {
                m_bDataStarted = true;
                const ProtocolState s = m_state.load();
                if (s != ProtocolState::Receiving) {
                    SetState(ProtocolState::Error);
                    throw std::runtime_error(Format("Receive thread in bad state (%d)", static_cast<int>(s)));
                }
                if (DetailOn(5) && at)
                    LogDetail(Format("Recv block %d with %d bytes, (%02x %02x %02x %02x...)",
                                     static_cast<int>(m_dwExpected.load()), static_cast<int>(n), at[0],
                                     n > 1 ? at[1] : 0, n > 2 ? at[2] : 0, n > 3 ? at[3] : 0),
                              5);
                else if (DetailOn(5))
                    LogDetail(Format("Recv block %d with %d bytes into the reader's buffer",
                                     static_cast<int>(m_dwExpected.load()), static_cast<int>(n)),
                              5);
                m_dwExpected = m_dwExpected.load() + 1;
                m_wRetransmitCount = 0;
                more = true;
                continue;
            }
            if (n == 0) {
                m_bStreamClosed = true;
                m_dataEvent.Set();
                break;
            }
            if (e == EAGAIN || e == EINTR)
                continue;
            LogError(Format("recv ended with rc = %d", e));
            if (e == EBADF || e == ENOTSOCK || m_bStop)
                break;
            // A reset connection ends the stream as a close does, with an error.
            SetState(ProtocolState::Error);
            throw std::runtime_error(Format("TCP receive failed with code %d, state= %d", e, static_cast<int>(m_state.load())));
        }
    } catch (const std::exception& ex) {
        ok = false;
        error = ex.what();
    }
    if (DetailOn(5))
        LogDetail(Format("Max Wait times %u", maxTimeouts), 5);
    FinishThread(ok, "Tcp read thread ended successfully", "Tcp read thread ended", error);
}

}  // namespace qln::lowlevel::gigabit
