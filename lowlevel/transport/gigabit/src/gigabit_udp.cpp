/*
 * Receives scan data over UDP, which may lose, repeat or reorder packets, and restores the order
 * by sequence number. The read thread first polls for the transfer properties, then takes
 * datagrams in batches, passes on the one it expects next, parks a single early one and requests a
 * re-transmit after silence. Headers queued in a pipe go out through the send thread on a second
 * socket, so receiving does not wait for sending. The properties must have arrived before
 * StartScan is accepted. Statistics are shared under m_statsLock, the acknowledge socket under
 * m_ackSocketLock.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/trace_stream.h"
#include "gigabit/gigabit_protocol.h"
#include "gigabit_internal.h"

namespace qln::lowlevel::gigabit {

using detail::Format;

namespace {

constexpr int kUdpReceiveBuffer = 1048576;
constexpr std::size_t kPropertiesDatagram = 1472;
// Bounds both a parked packet and the read thread's guest array, which the packet is copied into
// later; the two must stay in step.
constexpr std::size_t kHotelLimit = 3000;
// Answers that are not the transfer properties restart the same try; a peer
// that never stops sending them must not keep the start-up going for ever.
constexpr int kMaxWrongAnswers = 64;
// Datagrams dropped after a stopped scan before the socket is closed.
constexpr int kMaxFlushed = 100000;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }


// Datagrams taken from the socket in one call (recvmmsg) and handed out one
// by one in the order they came: what each recv would have given, with one
// system call for all that the socket holds (up to kMost, within kSpace).
class CDatagramBatch {
public:
    static constexpr std::size_t kMost = 32, kSpace = 512 * 1024;
    // A packet size of 1472 gives the full 32 slots (524288 / 1472 is 356, cut to 32), one of
    // 65535 gives 8. The initialisers build on one another, so m_size, m_count and m_space must
    // stay declared in this order.
    explicit CDatagramBatch(std::size_t packetSize)
        : m_size(std::max<std::size_t>(packetSize, 1)),
          m_count(std::clamp<std::size_t>(kSpace / m_size, 1, kMost)),
          m_space(m_size * m_count) {
        // Each slot points into m_space for the life of the object, so m_space must not be resized
        // afterwards, and a copy of the object would still receive into the first one's memory.
        for (std::size_t i = 0; i < m_count; ++i) {
            m_iov[i].iov_base = m_space.data() + i * m_size;
            m_iov[i].iov_len = m_size;
        }
    }
    // The next datagram received and not handed out yet.
    bool Next(const std::uint8_t*& packet, std::size_t& size) {
        // The pointer handed out refers to the batch's own memory and holds until the next Receive
        // overwrites it. False means that the batch is used up and leaves both arguments
        // untouched.
        if (m_next >= m_got)
            return false;
        packet = m_space.data() + m_next * m_size;
        size = m_msgs[m_next].msg_len;
        ++m_next;
        return true;
    }
    // Whatever the socket holds now: the number of datagrams, or -1 (errno).
    int Receive(int socket) {
        // Forgets datagrams not yet handed out, so callers must run Next until it returns false
        // before they receive again.
        m_next = m_got = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            // The kernel writes lengths and flags back into these headers, so they are set up
            // afresh for each call.
            m_msgs[i] = {};
            m_msgs[i].msg_hdr.msg_iov = &m_iov[i];
            m_msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(socket, m_msgs.data(), static_cast<unsigned>(m_count), MSG_DONTWAIT, nullptr);
        // On an error or an empty socket m_got stays 0, so Next returns false and stale packets
        // are not handed out again.
        if (n > 0)
            m_got = static_cast<std::size_t>(n);
        return n;
    }

private:
    std::size_t m_size, m_count;
    std::vector<std::uint8_t> m_space;
    std::array<iovec, kMost> m_iov{};
    std::array<mmsghdr, kMost> m_msgs{};
    std::size_t m_next = 0, m_got = 0;
};
}  // namespace

// Does not throw for a failed setup: it reports through success and the Error state, and the
// destructor still runs. The order matters, since both sockets and the pipe must exist before the
// threads that use them, and the pipe gets its reader before the read thread starts.
CGigabitUdpProtocolMgr::CGigabitUdpProtocolMgr(const GigabitAddresses& a, bool& success, int interfaceSpeed,
                                               const GigabitConfig& cfg)
    : CGigabitProtocolMgr(kUdp, a, interfaceSpeed, cfg) {
    success = false;
    if (m_ring.empty() || m_wakeFd < 0) {
        SetState(ProtocolState::Error);
        return;
    }
    m_dataSocket = SetupUdpSocket(true);
    if (m_dataSocket >= 0)
        m_ackSocket = SetupUdpSocket(false);
    if (m_dataSocket < 0 || m_ackSocket < 0) {
        SetState(ProtocolState::Error);
        return;
    }
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
        LogError(Format("Error %d in CreatePipe", errno));
        SetState(ProtocolState::Error);
        return;
    }
    // A full pipe must never block the read thread.
    ::fcntl(m_pipe[1], F_SETFL, ::fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK);
    try {
        // Raised before the thread starts, because UdpSendThread lowers it when it ends; raised
        // afterwards, it could overwrite that and claim a thread that is already gone.
        m_bSendThreadRunning = true;
        StartThread(m_sendThread, [this] { UdpSendThread(); }, 15);
    } catch (const std::exception&) {
        // No thread came into being that could lower the flag, so it is taken back here.
        m_bSendThreadRunning = false;
        LogError("Error: Failed to start send thread");
        SetState(ProtocolState::Error);
        return;
    }
    try {
        m_bReadThreadRunning = true;
        StartThread(m_readThread, [this] { UdpReadThread(); }, 2);
    } catch (const std::exception&) {
        m_bReadThreadRunning = false;
        LogError("Failed to create read thread");
        SetState(ProtocolState::Error);
        return;
    }
    success = WaitForReadThreadStart();
    m_bConstructed = success;
}

// The threads run member functions of this class, so StopThreads is called here, while the derived
// object still exists, and not left to the base class destructor.
CGigabitUdpProtocolMgr::~CGigabitUdpProtocolMgr() { StopThreads(); }

// Returns a descriptor that the caller owns, or -1 after logging the reason and closing what was
// opened. The state is left to the constructor.
int CGigabitUdpProtocolMgr::SetupUdpSocket(bool dataSocket) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogError(Format("Error %d in UDP Socket creation", errno));
        return -1;
    }
    // Used after the message is logged, since close may change the errno that the message reports.
    auto fail = [fd] {
        ::close(fd);
        return -1;
    };
    if (dataSocket) {
        int granted = 0;
        const char* what = "";
        if (const int e = detail::SetReceiveBuffer(fd, kUdpReceiveBuffer, granted, what)) {
            LogError(Format(std::strcmp(what, "setsockopt") == 0 ? "Error %d in UDP setsockopt"
                                                                  : "Error %d in UDP getsockopt",
                            e));
            return fail();
        }
        // The request can succeed and still be cut down by the kernel. A smaller buffer fails the
        // whole setup, because datagrams that arrive while it is full are dropped.
        if (granted < kUdpReceiveBuffer) {
            LogError(Format("Socket buffer size is only %x", static_cast<unsigned>(granted)));
            LogError(Format("Raise net.core.rmem_max to at least %d", kUdpReceiveBuffer));
            return fail();
        }
    }
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        LogError(Format("Error %d in UDP setsockopt", errno));
        return fail();
    }
    sockaddr_in local = m_addresses.local;
    // The data socket takes the scanner's command port number; the acknowledge
    // socket the command channel's own port, which the scanner knows from the
    // command connection (UDP and TCP ports are apart, so the number is free).
    local.sin_port = dataSocket ? m_addresses.scanner.sin_port : m_addresses.local.sin_port;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        LogError(Format("Error %d in UDP Socket bind.", errno));
        return fail();
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    if (DetailOn(3))
        LogDetail(Format("Local UDP socket on port %d", ntohs(bound.sin_port)));
    if (dataSocket) {
        // Connecting a UDP socket sends nothing. It makes the kernel deliver datagrams from this
        // one peer address alone, and lets an ICMP refusal show up as ECONNREFUSED, which the
        // receive code handles. With a scanner port of 7000, the socket is bound to local port
        // 7000 and its peer is port 7001.
        sockaddr_in peer = m_addresses.scanner;
        peer.sin_port = htons(static_cast<std::uint16_t>(ntohs(m_addresses.scanner.sin_port) + 1));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
            LogError(Format("Error %d in UDP Socket connect.", errno));
            return fail();
        }
    }
    return fd;
}

// Only queues the request and leaves the state as it is. The read thread relies on that: while the
// state is still PropertiesReceived after a time-out, it calls this again to repeat a start that
// may have been lost.
bool CGigabitUdpProtocolMgr::StartScan() {
    if (m_state.load() != ProtocolState::PropertiesReceived)
        return false;
    PacketHeader h;
    h.type = kPacketStartScan;
    // Data packets count from 1, and 0 means that no scan was started. Set before the request is
    // queued, so that the first packet cannot arrive while HandleDatagram still expects 0.
    m_dwExpected = 1;
    m_bStartRequested = true;
    return WriteToPipe(h);
}

// Forwards whole headers from the pipe to the scanner until the pipe ends, a header of type 0
// arrives, the acknowledge socket is gone or a send fails.
void CGigabitUdpProtocolMgr::UdpSendThread() {
    LogDetail("UdpSendThread started");
    std::uint8_t bytes[kHeaderSize];
    for (;;) {
        std::size_t got = 0;
        // A read may return part of a header. Collecting the full size keeps later reads aligned
        // to header boundaries.
        while (got < sizeof bytes) {
            const ssize_t n = ::read(m_pipe[0], bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < sizeof bytes) {
            const PacketHeader h = DecodeHeader(bytes);
            if (got >= 8 && h.type != 0)
                LogError(Format("Read from pipe ended with rc=%d", static_cast<int>(got)));
            break;
        }
        const PacketHeader h = DecodeHeader(bytes);
        // Type 0 is the signal to end. After a stop, acknowledges still queued are sent, while
        // another kind of request ends the thread.
        if (h.type == 0 || (m_bStop && h.type != kPacketAcknowledge))
            break;
        // Held from the check of the descriptor to the end of the send, so that another holder of
        // this lock cannot close the socket in between.
        std::lock_guard<std::mutex> lk(m_ackSocketLock);
        if (m_ackSocket < 0)
            break;
        if (::sendto(m_ackSocket, bytes, sizeof bytes, MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&m_addresses.scanner),
                     sizeof m_addresses.scanner) != static_cast<ssize_t>(sizeof bytes)) {
            LogError(Format("Error %d in asynchronous sendto", errno));
            SetState(ProtocolState::Error);
            break;
        }
    }
    m_bSendThreadRunning = false;
    LogDetail("UdpSendThread ended");
}

// True means that the properties are stored and the state is PropertiesReceived. False with a text
// in error is a failure; false with an empty error is a time-out or a stop, and UdpReadThread then
// ends without throwing.
bool CGigabitUdpProtocolMgr::PollProperties(std::vector<std::uint8_t>& buf, std::string& error) {
    bool gotAny = false;
    int wrong = 0;
    const auto& waits = m_config.timings.propertiesWaitMs;
    // The loop header does not advance attempt: silence and a refused port do. A wrong answer or
    // an interrupted receive sends the request again with the same wait, so wrong answers need the
    // limit of their own below.
    for (std::size_t attempt = 0; attempt < waits.size() && !m_bStop;) {
        if (!SendPacket(nullptr, 0)) {
            error = "Error in sending transfer properties request";
            return false;
        }
        const int r = WaitReadable(m_dataSocket, std::int64_t{waits[attempt]} * 1000);
        if (r < 0) {
            error = Format("Error in select - WSAGetLastError = %d", errno);
            SetState(ProtocolState::Error);
            return false;
        }
        if (m_bStop)
            break;
        if (r == 0) {
            ++attempt;
            continue;
        }
        const ssize_t n = ::recv(m_dataSocket, buf.data(), kPropertiesDatagram, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // An ICMP "port unreachable" from a silent peer: count it as a try.
            if (errno == ECONNREFUSED) {
                ++attempt;
                continue;
            }
            error = Format("recv ended with rc = %d", errno);
            SetState(ProtocolState::Error);
            return false;
        }
        gotAny = true;
        const PacketHeader h = n >= static_cast<ssize_t>(kHeaderSize) ? DecodeHeader(buf.data()) : PacketHeader{};
        // The payload holds three 16-bit values: speed, acknowledge interval and packet size. Both
        // lengths are checked, since dataLength is merely what the sender claims and n is what
        // arrived.
        if (n >= static_cast<ssize_t>(kHeaderSize) && h.marker == kMarker && h.type == kPacketProperties &&
            h.dataLength >= 6 && n >= static_cast<ssize_t>(kHeaderSize + 6)) {
            const std::uint8_t* d = buf.data() + kHeaderSize;
            const int speed = Le16(d);
            // At least 1, because the read thread gives up after more than 10 times this many
            // re-transmit requests; with 0 it would give up after a single one.
            m_wAckInterval = std::max<int>(Le16(d + 2), 1);
            // A packet must hold more than its header.
            m_wPacketSize = std::max<int>(Le16(d + 4), static_cast<int>(kHeaderSize) + 1);
            m_dwNextAck = static_cast<std::uint32_t>(m_wAckInterval.load());
            m_bPropertiesValid = true;
            // Comes after the values above, since StartScan is accepted from this state on and the
            // transfer depends on them.
            SetState(ProtocolState::PropertiesReceived);
            LogInfo(Format("Transfer properties received - Scanner interface speed %d", speed));
            LogInfo(Format("Acknowledge interval %d", m_wAckInterval.load()));
            return true;
        }
        if (h.type != kPacketProperties)
            LogError(Format("Expected Transfer properties but DataType is %d", h.type));
        else
            LogError(Format("Error in Transfer properties length. DataLen = %d (min. %d)", h.dataLength, 6));
        if (++wrong >= kMaxWrongAnswers)
            break;
    }
    // A stop leaves the state alone and does not count as a time-out.
    if (m_bStop)
        return false;
    LogError(Format("Timeout in get Transfer properties. Got data = %d", gotAny ? 1 : 0));
    SetState(ProtocolState::TimeOut);
    // The read thread sets this event itself only after success, so it is set here for whoever
    // waits for the start.
    m_startedEvent.Set();
    return false;
}

// Judges the run of in-order packets that has just been broken. With an interval of 8, a run of 16
// or more raises the pending flag and is not held against the speed. A shorter run is counted if
// the flag is down, and the third one lowers the target speed by a step, for example from 40 to
// 30. Only the target changes here, not the current speed. The caller must not hold m_statsLock.
void CGigabitUdpProtocolMgr::SpeedControl() {
    std::lock_guard<std::mutex> lk(m_statsLock);
    GigabitStatistics& s = m_stats;
    const std::uint32_t twice = 2u * static_cast<std::uint32_t>(m_wAckInterval.load());
    LogInfo(Format("m_dwSuccessivePackages: %d TwoTimesAcknowledgeInterval %d m_dwNoOfTimesTooFewSuccessivePackages: %d",
                   static_cast<int>(s.successivePackages), static_cast<int>(twice),
                   static_cast<int>(s.tooFewSuccessivePackages)));
    // In both branches the flag stays up, so further breaks are not counted while a reduction is
    // pending.
    if (s.successivePackages >= twice) {
        m_bSpeedReductionPending = true;
    } else if (!m_bSpeedReductionPending) {
        m_bSpeedReductionPending = true;
        if (++s.tooFewSuccessivePackages >= 3) {
            const int from = m_wTargetSpeed.load();
            const int to = std::max(NextLowerSpeed(from), 1);
            m_wTargetSpeed = to;
            LogInfo(Format("Reduce interface speed from %d to %d", from, to));
            s.tooFewSuccessivePackages = 0;
        }
    }
    s.maxSuccessivePackages = std::max(s.maxSuccessivePackages, s.successivePackages);
    s.successivePackages = 0;
}

// Parks one packet that came too early, so that a simple swap costs no re-transmit. If 11 comes
// while 10 is expected, 11 waits here and the read thread takes it out after 10. A packet that
// finds no bed is dropped and must be sent again.
void CGigabitUdpProtocolMgr::StoreInHotel(const PacketHeader& h, const std::uint8_t* p, std::size_t n) {
    {
        // The scope ends the lock early, because SpeedControl takes the same non-recursive mutex
        // at the end of this method.
        std::lock_guard<std::mutex> lk(m_statsLock);
        ++m_stats.futurePackets;
    }
    // A packet far ahead of the expected one is no reordering but a stray: it
    // would hold the only bed until the end of the scan.
    const std::uint32_t reach = 4u * static_cast<std::uint32_t>(m_wAckInterval.load()) + 16u;
    // With an interval of 8 the reach is 48: while 100 is expected, 148 can still be parked and
    // 149 cannot. The subtraction is unsigned, so a sequence below the expected one wraps to a
    // huge distance and is refused too.
    const bool inReach = h.sequence - m_dwExpected.load() <= reach;
    if (!m_hotel.used && n < kHotelLimit && inReach) {
        m_hotel.used = true;
        m_hotel.sequence = h.sequence;
        m_hotel.size = n;
        std::memcpy(m_hotel.bytes.data(), p, n);
        if (DetailOn(3))
            LogDetail(Format("Package stored in Hotel: %d", static_cast<int>(h.sequence)));
        return;
    }
    LogInfo(Format("Hotel FULL. Got %d expected %d, Bed used by %d", static_cast<int>(h.sequence),
                   static_cast<int>(m_dwExpected.load()), m_hotel.used ? static_cast<int>(m_hotel.sequence) : 0));
    SpeedControl();
}

// False ends the transfer, with the state set to Error and the reason in error; that happens for
// datagrams shorter than they must be. Foreign, old and early packets return true, since losing or
// repeating one is normal here.
bool CGigabitUdpProtocolMgr::HandleDatagram(const std::uint8_t* p, std::size_t n, std::string& error) {
    if (n < kHeaderSize) {
        error = Format("UDP packet error. Received %d - DataLen %d+%d", static_cast<int>(n), 0,
                       static_cast<int>(kHeaderSize));
        SetState(ProtocolState::Error);
        return false;
    }
    const PacketHeader h = DecodeHeader(p);
    if (DetailOn(5))
        LogDetail(Format("Recv %d bytes, Type=%d, Seq=%d, Add.Info=%02x %02x %02x %02x", static_cast<int>(n), h.type,
                         static_cast<int>(h.sequence), h.info[0], h.info[1], h.info[2], h.info[3]),
                  5);
    if (h.marker != kMarker) {
        // Not a packet of this protocol: nothing in it can be trusted.
        std::lock_guard<std::mutex> lk(m_statsLock);
        ++m_stats.badMarkers;
        if (DetailOn(3))
            LogDetail(Format("Package with marker %04x ignored.", h.marker));
        return true;
    }
    // A request repeated by PollProperties can be answered more than once, so later answers are
    // passed over.
    if (h.type == kPacketProperties)
        return true;
    m_bDataStarted = true;
    if (h.sequence == 1)
        m_wRetransmitCount = 0;
    // Must come before the payload is used, since dataLength comes from the packet and could reach
    // beyond the bytes received.
    if (n < kHeaderSize + h.dataLength) {
        error = Format("UDP packet error. Received %d - DataLen %d+%d", static_cast<int>(n), h.dataLength,
                       static_cast<int>(kHeaderSize));
        SetState(ProtocolState::Error);
        return false;
    }
    const std::uint32_t expected = m_dwExpected.load();
    const ProtocolState state = m_state.load();
    if (expected != 0 && h.sequence == expected) {
        {
            std::lock_guard<std::mutex> lk(m_statsLock);
            // With an interval of 8, the 17th packet in a row clears the earlier short runs, so
            // that rare losses do not add up to a lower speed.
            if (++m_stats.successivePackages > 2u * static_cast<std::uint32_t>(m_wAckInterval.load()))
                m_stats.tooFewSuccessivePackages = 0;
        }
        // If the packet is not accepted, m_dwExpected stays, and the same sequence number remains
        // the one waited for.
        if (ProcessPacket(h, p + kHeaderSize)) {
            m_dwExpected = expected + 1;
            m_wRetransmitCount = 0;
        }
        // With an interval of 8, packet 8 is acknowledged and the next mark is 16. The end of the
        // scan is acknowledged at once, even between marks.
        if (h.sequence >= m_dwNextAck.load() || m_bScanEnded) {
            {
                std::lock_guard<std::mutex> lk(m_statsLock);
                ++m_stats.acknowledges;
            }
            SendAck(h.sequence, kPacketAcknowledge);
            m_dwNextAck = h.sequence + static_cast<std::uint32_t>(m_wAckInterval.load());
            // Sent twice, since UDP may lose one and no later packet would bring another
            // acknowledge.
            if (m_bScanEnded)
                SendAck(h.sequence, kPacketAcknowledge);
        }
    } else if (h.sequence == 0 && h.dataLength == 0 && h.type == kPacketData && state == ProtocolState::Receiving) {
        // An empty packet 0 carries no data, but its arrival has already reset the read thread's
        // time-out count, so a scanner that sends these does not run into the time-out limit.
        std::lock_guard<std::mutex> lk(m_statsLock);
        ++m_stats.waitRequests;
    } else if (state == ProtocolState::WaitingForProperties || h.sequence < expected) {
        std::lock_guard<std::mutex> lk(m_statsLock);
        ++m_stats.oldPackets;
        if (DetailOn(3))
            LogDetail(Format("Old package %d ignored.", static_cast<int>(h.sequence)));
    } else {
        StoreInHotel(h, p, n);
    }
    return true;
}

// Reads and discards what the scanner still sends, until two waits in a row find nothing or the
// limit is reached. A failed wait counts as an empty one, so a broken socket ends the loop as
// well.
void CGigabitUdpProtocolMgr::Drain(std::int64_t waitUs) {
    std::vector<std::uint8_t> buf(65536);
    int flushed = 0, empty = 0;
    while (empty < 2 && flushed < kMaxFlushed) {
        // Whether the socket has gone quiet: no time-out of the scan.
        if (WaitReadable(m_dataSocket, waitUs, false, nullptr, WaitClock::Processor) <= 0) {
            ++empty;
            continue;
        }
        empty = 0;
        if (::recv(m_dataSocket, buf.data(), buf.size(), MSG_DONTWAIT) < 0 && errno != EAGAIN && errno != EINTR &&
            errno != ECONNREFUSED)
            break;
        ++flushed;
    }
    LogInfo(Format("Flushed %d packages after scan", flushed));
}

// Works in two phases: PollProperties until the transfer values are known, then a loop that takes
// the next packet from the bed, the batch or the socket, in that order, and gives it to
// HandleDatagram. Silence is answered inside the loop by repeating the start or asking for a
// re-transmit.
void CGigabitUdpProtocolMgr::UdpReadThread() {
    std::string error;
    bool ok = true;
    try {
        SetState(ProtocolState::Start);
        SetState(ProtocolState::WaitingForProperties);
        std::vector<std::uint8_t> buf(std::max<std::size_t>(kPropertiesDatagram, 65536));
        if (!PollProperties(buf, error)) {
            if (!error.empty())
                throw std::runtime_error(error);
            // Time-out or stop: the state says which; nothing more to receive.
            FinishThread(true, "Udp read thread ended successfully", "Udp read thread ended", error);
            return;
        }
        m_startedEvent.Set();
        // The basic wait in microseconds, longer for slower links: 62500 at speed 80, 5000000 at
        // speed 1. The max keeps a speed of 0 from dividing by zero.
        const std::int64_t T = 5000000 / std::max(m_wCurrentSpeed.load(), 1);
        const std::size_t packetSize = static_cast<std::size_t>(m_wPacketSize.load());
        std::int64_t backoffUs = -1;
        std::array<std::uint8_t, kHotelLimit> guest{};
        // Built after PollProperties, because the packet size that its slots are cut to is not
        // known earlier.
        CDatagramBatch batch(packetSize);
        while (m_state.load() < ProtocolState::Ended && !m_bStop) {
            const std::uint8_t* packet = nullptr;
            std::size_t size = 0;
            // The parked packet's number has been passed, so its copy is of no more use. Left in
            // place, it would block the single bed for the rest of the scan.
            if (m_hotel.used && m_hotel.sequence < m_dwExpected.load()) {
                m_hotel.used = false;  // came again meanwhile
                std::lock_guard<std::mutex> lk(m_statsLock);
                ++m_stats.oldPackets;
            }
            if (m_hotel.used && m_hotel.sequence == m_dwExpected.load()) {
                m_hotel.used = false;
                // Copied out so that the bed is free again while HandleDatagram works on the
                // packet.
                std::memcpy(guest.data(), m_hotel.bytes.data(), m_hotel.size);
                packet = guest.data();
                size = m_hotel.size;
            } else if (batch.Next(packet, size) || (batch.Receive(m_dataSocket) > 0 && batch.Next(packet, size))) {
                // What the socket already has comes without a wait.
                backoffUs = -1;
                m_wTimeoutCount = 0;
            } else {
                // A back-off from the last time-out comes first, then the short wait once data
                // flows, then the longer first-data wait. The back-off holds for one wait and is
                // reset below.
                const std::int64_t waitUs = backoffUs >= 0 ? backoffUs
                                            : m_bDataStarted ? T
                                                             : std::int64_t{m_config.timings.firstDataWaitMs} * 1000;
                backoffUs = -1;
                const int r = WaitReadableForData(m_dataSocket, waitUs);
                if (m_bStop)
                    break;
                if (r < 0) {
                    SetState(ProtocolState::Error);
                    throw std::runtime_error(Format("Error in select - WSAGetLastError = %d", errno));
                }
                if (r == 0) {
                    // Before the start request went out, silence is expected.
                    if (!m_bStartRequested)
                        continue;
                    // Any datagram resets this count, whereas m_wRetransmitCount falls back when
                    // the expected packet is processed. The second limit therefore ends a scan in
                    // which packets keep coming but the missing one never does; with an interval
                    // of 8 that is after more than 80 requests.
                    const std::uint32_t count = ++m_wTimeoutCount;
                    LogDetail("UDP Timer timeout");
                    if (count > static_cast<std::uint32_t>(m_config.timings.udpTimeoutLimit)) {
                        LogError(Format("Timeout after %d ms. Udp reply=%d", static_cast<int>(waitUs / 1000),
                                        m_bDataStarted ? 1 : 0));
                        SetState(ProtocolState::TimeOut);
                        break;
                    }
                    const std::uint32_t interval = static_cast<std::uint32_t>(m_wAckInterval.load());
                    if (m_wRetransmitCount.load() > 10u * interval) {
                        LogError(Format("No data after %d re-transmit. Udp reply=%d",
                                        static_cast<int>(m_wRetransmitCount.load()), m_bDataStarted ? 1 : 0));
                        SetState(ProtocolState::TimeOut);
                        break;
                    }
                    const std::uint32_t retries = ++m_wRetransmitCount;
                    {
                        std::lock_guard<std::mutex> lk(m_statsLock);
                        m_stats.maxRetries = std::max(m_stats.maxRetries, retries);
                    }
                    const std::uint32_t expected = m_dwExpected.load();
                    // Still in this state, the scanner may have missed the start, so there is no
                    // packet to ask for again and the start itself is repeated.
                    if (m_state.load() == ProtocolState::PropertiesReceived) {
                        LogInfo(Format("Re-send Start Scan due to %d timeout", static_cast<int>(count)));
                        if (expected == 1)
                            StartScan();
                    } else {
                        SendAck(expected, kPacketRetransmit);
                        // Counts the interval from the packet asked for: with 20 expected and an
                        // interval of 8, the next acknowledge is due at 27, the eighth packet.
                        m_dwNextAck = expected + interval - 1;
                        LogInfo(Format("Request re-transmit from %d due to %d timeout.", static_cast<int>(expected),
                                       static_cast<int>(count)));
                    }
                    // Doubles the wait per time-out in a row. At speed 40 that is 125, 250, then
                    // 500 ms, up to maxBackoffUs. The cap of 30 keeps the shift within 64 bits.
                    const int shift = static_cast<int>(std::min<std::uint32_t>(count - 1, 30));
                    backoffUs = std::min<std::int64_t>(T << shift, m_config.timings.maxBackoffUs);
                    std::lock_guard<std::mutex> lk(m_statsLock);
                    m_stats.maxTimeoutWaitUs =
                        std::max(m_stats.maxTimeoutWaitUs, static_cast<std::uint32_t>(backoffUs));
                    continue;
                }
                m_wTimeoutCount = 0;
                const int n = batch.Receive(m_dataSocket);
                if (n <= 0) {
                    const int e = n == 0 ? EAGAIN : errno;
                    // The socket can be reported readable and still give nothing, and a refusal
                    // may pass; the time-out counts decide when to give up.
                    if (e == EAGAIN || e == EINTR || e == ECONNREFUSED)
                        continue;
                    LogError(Format("recv ended with rc = %d", e));
                    // The descriptor is no longer a usable socket, so the loop ends without
                    // setting the Error state.
                    if (e == EBADF || e == ENOTSOCK)
                        break;
                    if (m_bStop)
                        break;
                    SetState(ProtocolState::Error);
                    throw std::runtime_error(
                        Format("UDP receive failed with code %d, state= %d", e, static_cast<int>(m_state.load())));
                }
                batch.Next(packet, size);
            }
            if (!HandleDatagram(packet, size, error))
                throw std::runtime_error(error);
        }
        // After a scan cut short the scanner may still be sending, so the remaining packets are
        // drained; a scan that reached its end skips this.
        if (m_bStop && !m_bScanEnded)
            Drain(T);
    } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole process, so its text goes
        // to FinishThread instead.
        ok = false;
        error = e.what();
    }
    FinishThread(ok, "Udp read thread ended successfully", "Udp read thread ended", error);
}

}  // namespace qln::lowlevel::gigabit
