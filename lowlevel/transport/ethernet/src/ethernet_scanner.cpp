/*
 * Carries scanner commands over a TCP connection. Command methods build a command block, and
 * Exchange or Read passes it to DoIO or DoReadImageDataIO; these send the command area, let
 * ReadCommandStatus judge the first reply and adjust the length, move the data and take the second
 * reply. The bytes of an exchange go through MoveData, which applies the deadline, the abort flag
 * and the lent caller's buffer. A failure travels in the record's connectionBroken flag, which the
 * exchange tests between its phases, so OpenEthernetScanner must succeed before commands can move
 * bytes. Keys are shared between threads under m_keyLock.
 */
#include "ethernet/ethernet_scanner.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/reservation_storage.h"
#include "platform/clock.h"
#include "cmdtrace/cmd_trace.h"
#include "core/trace_stream.h"
#include "errors/library_error_texts.h"
#include "ethernet/network_helpers.h"
#include "ethernet/socket_errors.h"
#include "scanner/caller_buffer.h"
#include "scanner/scanner_results.h"
#include "socket_wait.h"

namespace qln::lowlevel {

namespace {

// Line numbers that the connection-error trace lines carry; support staff
// search the trace for them.
constexpr int kSendErrorLine = 736;
constexpr int kReceiveErrorLine = 787;

// Sense codes with which the scanner refuses a command before its data phase.
constexpr int kRefusalAscs[] = {0x1A00, 0x2000, 0x2400, 0x2500, 0x2600, 0x2601, 0x2602, 0x2900, 0x2C00};
// An image read whose first reply carries this code has its length set to 0 and ends there, see
// DoReadImageDataIO.
constexpr int kEndOfMediumAsc = 0x3B09;
// Command byte 2 of the READ/SEND data types that matter here.
constexpr uint8_t kGigabitDataType = 0x8B;    // no second reply on gigabit scanners
// Both data types are compared with byte 2 of the command area, and they count only while byte 5
// is 0.
constexpr uint8_t kOneTouchDataType = 0x80;   // carries the one-touch key for the scanning application

// Decides whether DoIO stops at a check condition. Codes outside the list, 0 among them, let the
// exchange go on to its data phase. Image reads do not use the list: they stop at a check
// condition with a nonzero code.
bool IsRefusal(int asc) {
    return std::find(std::begin(kRefusalAscs), std::end(kRefusalAscs), asc) != std::end(kRefusalAscs);
}

// A status byte other than the reservation conflict passes through as its own number, so a result
// can be compared directly with the SCSI_RESULT_* values.
int StatusResult(uint8_t status) {
    return status == SCSISTAT_RESERVATION_CONFLICT ? SCSI_RESULT_RESERVATION_CONFLICT : status;
}

// Joins the two code bytes into the form that the constants above use: 0x3B and 0x09 give 59 * 256
// + 9 = 15113, which is 0x3B09.
int ReplyAsc(const uint8_t* reply) {
    return reply[kStatusReplyAscOffset] * 256 + reply[kStatusReplyAscqOffset];
}

// Reads a big-endian number. The widening before the shifts keeps a first byte of 0x80 or more
// from running into the sign bit of an int. Bytes 00 00 01 00 give 256.
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Cuts text that does not fit and ends it with a zero in every case. Taking the array by reference
// makes the compiler reject a field of another size.
void CopyText(char (&dst)[kRecordTextSize], const std::string& text) {
    const size_t n = std::min(text.size(), static_cast<size_t>(kRecordTextSize - 1));
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// Tells a host name from a dotted address by its first character. The ranges are spelled out, so
// the process's locale has no influence on the answer.
bool StartsWithLetter(const char* text) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void DumpSense(int level, const uint8_t* sense) {
    // Leaves before the loop when the level is off, so that no line is put together for nothing.
    if (g_iTraceLevel.load() < level)
        return;
    for (int i = 0; i < kSrbSenseLength; ++i)
        TraceLine(level, "SenseBuffer[", i, "]= ", static_cast<int>(sense[i]));
    TraceLine(level, " -----------: ");
}

int DefaultResolve(const std::string& host, std::string& dotted, std::string& official) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return rc;
    // Stays in force when the list holds no usable IPv4 entry, so a lookup that succeeded without
    // an address still reports an error.
    int result = EAI_NONAME;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (!::inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text))
            continue;
        dotted = text;
        // The canonical name is attached to the first entry of the list, hence found and not a.
        // Both strings are copies, made before freeaddrinfo releases the list.
        official = (found->ai_canonname && *found->ai_canonname) ? found->ai_canonname : host;
        result = 0;
        break;
    }
    ::freeaddrinfo(found);
    return result;
}

// Looks at the global pointer at each call and not when the transport is built, so a storage that
// is set up later is still used.
EthernetKey DefaultStoredKey() {
    if (g_pReservationStorage)
        return g_pReservationStorage->ReadReservationKey();
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------

bool HasStatusReplyMarker(std::span<const uint8_t> reply) {
    // The length test comes first and keeps memcmp from reading past the end of a reply that was
    // cut short.
    return reply.size() >= kStatusReplyLength &&
           std::memcmp(reply.data(), kStatusReplyMagic, kStatusReplyMagicLength) == 0;
}

FirstReplyInfo ApplyFirstStatusReply(std::span<const uint8_t> reply, bool dataIn,
                                     std::span<uint8_t, kSrbSenseLength> sense, int& lastAsc,
                                     uint32_t& dataLength) {
    FirstReplyInfo info;
    if (reply.size() < kStatusReplyLength) {
        // A failed receive has already stored its socket error number here; that number says more
        // than the general code and is kept.
        if (lastAsc == 0)
            lastAsc = ASC_INCORRECT_STATUS;
        return info;
    }
    info.whole = true;
    info.wellFormed = HasStatusReplyMarker(reply);
    if (!info.wellFormed) {
        // Whatever these bytes are, they are not a status reply: the stream is
        // out of step, so neither the status nor the sense can be believed.
        lastAsc = ASC_INCORRECT_STATUS;
        // Returns with whole set and wellFormed clear, which is how ReadCommandStatus recognises a
        // stream out of step.
        return info;
    }
    std::memcpy(sense.data(), reply.data() + kStatusReplySenseOffset, kSrbSenseLength);
    // Overwrites the last ASC even with 0, so a good reply clears the code that an earlier command
    // left behind.
    lastAsc = ReplyAsc(reply.data());
    const uint8_t flags = reply[kStatusReplySenseOffset + SENSE_FLAGS_KEY];
    // The residue is the part of the request that the scanner will not send. Taking it off here
    // matters because the data phase waits for exactly dataLength bytes and would otherwise stand
    // until its deadline.
    if (dataIn && (flags & SENSE_FLAG_ILI)) {
        // A residue larger than the request would leave a negative length:
        // the scanner cannot deliver less than nothing.
        const uint32_t residue = Be32(reply.data() + kStatusReplySenseOffset + SENSE_INFORMATION);
        // With 1000 bytes asked for, a residue of 200 leaves 800 and a residue of 5000 leaves 0;
        // without the minimum the unsigned length would wrap to a huge value.
        dataLength -= std::min(residue, dataLength);
    }
    info.status = StatusResult(reply[kStatusReplyStatusOffset]);
    return info;
}

// ---------------------------------------------------------------------------

CEthernetScanner::CEthernetScanner() : CEthernetScanner(EthernetScannerConfig{}) {}

// After construction storedKey and resolver can be called without a null test. The gigabit source
// may stay null, which Gigabit answers with 0.
CEthernetScanner::CEthernetScanner(EthernetScannerConfig config) : m_config(std::move(config)) {
    m_gigabitSource = m_config.gigabitProperties;
    if (!m_config.storedKey)
        m_config.storedKey = &DefaultStoredKey;
    if (!m_config.resolver)
        m_config.resolver = &DefaultResolve;
}

// Swaps the source under the lock that Gigabit holds while it calls it, so a source is not
// destroyed in the middle of a call.
void CEthernetScanner::SetGigabitPropertiesSource(std::function<uint8_t(int)> source) {
    std::lock_guard<std::mutex> lock(m_keyLock);
    m_gigabitSource = std::move(source);
}

uint8_t CEthernetScanner::Gigabit(int index) const {
    if (index < 0 || index >= kEthernetKeySlots)
        return 0;
    // The source runs with m_keyLock held. It must not call back into a method that takes this
    // lock, because a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_keyLock);
    return m_gigabitSource ? m_gigabitSource(index) : 0;
}

// Hands out a copy, so the caller can go on using the key after another thread has changed the
// slot. An index outside the slots gives zeros.
EthernetKey CEthernetScanner::ScannerKey(int index) const {
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (index < 0 || index >= kEthernetKeySlots)
        return {};
    return m_keys[static_cast<size_t>(index)];
}

EthernetKey CEthernetScanner::OneTouchKey() const {
    std::lock_guard<std::mutex> lock(m_keyLock);
    return m_oneTouchKey;
}

// Picks the key under the lock and returns a copy. It takes the lock itself, so callers must not
// hold it.
EthernetKey CEthernetScanner::KeyFor(int index, const uint8_t* area, bool imageRead) const {
    std::lock_guard<std::mutex> lock(m_keyLock);
    // The one-touch key goes before the scanner's own key, but an image read does not take this
    // branch whatever its command bytes hold.
    if (!imageRead && m_openedByScanningApp.load() && area[2] == kOneTouchDataType && area[5] == 0)
        return m_oneTouchKey;
    if (index < 0 || index >= kEthernetKeySlots)
        return {};
    return m_keys[static_cast<size_t>(index)];
}

// Zeroes the slot. Later commands of this scanner then carry a zero key until LoadReservationKey
// fills the slot again.
void CEthernetScanner::ClearScannerKey(int index) {
    if (index < 0 || index >= kEthernetKeySlots)
        return;
    std::lock_guard<std::mutex> lock(m_keyLock);
    m_keys[static_cast<size_t>(index)] = {};
}

void CEthernetScanner::SetReservationKey(const uint8_t* key) {
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (!key) {
        m_oneTouchKey = {};
        return;
    }
    // The last byte comes first: key bytes 1 2 3 4 5 6 are stored as 6 5 4 3 2 1. The caller must
    // supply all six bytes.
    for (size_t i = 0; i < kEthernetKeyLength; ++i)
        m_oneTouchKey[i] = key[kEthernetKeyLength - 1 - i];
}

void CEthernetScanner::LoadReservationKey(TransportCall call) {
    // An index without a slot is passed over silently, and the key storage is not touched for it.
    if (call.index < 0 || call.index >= kEthernetKeySlots)
        return;
    // Read outside the key lock: the storage has its own (cross-process) lock.
    const EthernetKey key = m_config.storedKey();
    std::lock_guard<std::mutex> lock(m_keyLock);
    m_keys[static_cast<size_t>(call.index)] = key;
}

int CEthernetScanner::SetExpectedBytesPerLine(int bytesPerLine) {
    // Read hands this value to the image data trace; it does not change what is asked of the
    // scanner. SetWindow resets it to -1, so it has to be set after the window.
    m_expectedBytesPerLine = bytesPerLine;
    return 0;
}

// ---------------------------------------------------------------------------
// Connection

int CEthernetScanner::OpenDevice(TransportCall call, CDeviceLock&) {
    return OpenEthernetScanner(call);
}

int CEthernetScanner::OpenEthernetScanner(TransportCall call) {
    ScannerRecord& r = call.record;
    // An open record keeps its connection. This method only reads openFlag; it does not set it
    // after a successful connect.
    if (r.openFlag.load()) {
        TraceLine(3, " BasicSTIScanner::OpenEthernetScanner().  Re-opened scanner");
        return 0;
    }
    // Takes the old descriptor out of the record in one atomic step, so that two callers cannot
    // both get it and close it twice.
    const int old = r.socket.exchange(kNoSocket);
    if (r.connectionBroken.load())
        TraceLine(1, " BasicSTIScanner::scanOpenScanner().  Socket status is bad.");
    if (old >= 0)
        ::close(old);

    // Common way out for each failing step. The error number is a parameter and so is worked out
    // before the close, which could change errno.
    auto fail = [&](int fd, int code, const char* what) {
        r.connectionBroken = true;
        if (fd >= 0)
            ::close(fd);
        r.socket = kNoSocket;
        r.lastAsc = code;
        TraceLine(1, " BasicSTIScanner::scanOpenScanner().  ", what, r.address, " port ", r.port, " Error: ", code);
        return kEthernetOpenFailed;
    };

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(-1, net::WsaErrorFromErrno(errno), "Cannot connect to ");
    // Stored before the connect, so the failure path has to take it back; fail sets the field to
    // kNoSocket again.
    r.socket = fd;
    const int bufferBytes = m_config.socketBufferBytes;
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // A command area goes out at once, never held back to be joined with
    // bytes that will not come before its reply.
    const int noDelay = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us. A failure
    // to set the time-outs is noted in the last ASC but does not stop the open.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(m_config.ioTimeoutMs / 1000);
    tv.tv_usec = static_cast<suseconds_t>((m_config.ioTimeoutMs % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        r.lastAsc = net::WsaErrorFromErrno(errno);

    // The result of the lookup replaces the name in the record, so later opens go straight to the
    // dotted address. A failed lookup leaves the flag clear and is tried again at the next open.
    if (!r.addressResolved.load()) {
        if (StartsWithLetter(r.address)) {
            std::string dotted, official;
            const int rc = m_config.resolver(r.address, dotted, official);
            if (rc != 0)
                return fail(fd, net::WsaErrorFromResolver(rc), "Cannot resolve hostname ");
            CopyText(r.address, dotted);
            CopyText(r.name, official);
        }
        r.addressResolved = true;
    }

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(r.port);
    // inet_pton gives 1 only for a valid dotted address. Text that does not start with a letter
    // skipped the resolver and is rejected here if it is not dotted.
    if (::inet_pton(AF_INET, r.address, &peer.sin_addr) != 1)
        return fail(fd, net::WSAEADDRNOTAVAIL, "Cannot connect to ");

    // Connect without blocking so that the wait follows the platform clock.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // Stays 0 when the connect completes at once, in which case there is nothing to wait for.
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        err = errno;
        // EINPROGRESS is the normal answer of a non-blocking connect. The socket becomes writable
        // after a refusal as well as after a success, so the pending socket error must be read to
        // learn which it was.
        if (err == EINPROGRESS) {
            err = net::WaitSocket(fd, POLLOUT, m_config.connectTimeoutMs);
            if (err == 0)
                err = net::PendingSocketError(fd);
        }
    }
    (void)::fcntl(fd, F_SETFL, flags);
    // Tested after the descriptor's flags are restored. Transfers do not depend on that blocking
    // mode: they pass MSG_DONTWAIT with each call.
    if (err != 0)
        return fail(fd, net::WsaErrorFromErrno(err), "Cannot connect to ");

    TraceLine(2, " BasicSTIScanner::scanOpenScanner().  connected to port server ", r.address, " port ", r.port);
    // Cleared only when the new connection stands, because MoveData refuses to move bytes while
    // the flag is set. The deviceLost flag is left as it was.
    r.connectionBroken = false;
    return 0;
}

void CEthernetScanner::CloseDevice(TransportCall call) {
    // The exchange makes a repeated close harmless, since the second one finds no descriptor.
    // Neither openFlag nor connectionBroken is changed here.
    const int fd = call.record.socket.exchange(kNoSocket);
    if (fd >= 0)
        ::close(fd);
}

bool CEthernetScanner::PingScanner(TransportCall call, uint32_t timeoutMs) {
    return net::PingScanner(call.record.address, timeoutMs);
}

bool CEthernetScanner::GetInterfaceAddressAndMask(TransportCall call, uint32_t& address, uint32_t& mask) const {
    // Asks the socket itself, so the record must have a connection for an answer to come back.
    return net::GetInterfaceAddressAndMask(call.record.socket.load(), address, mask);
}

// ---------------------------------------------------------------------------
// Moving bytes

void CEthernetScanner::Fail(ScannerRecord& record, int code, const char* where, int line) {
    // Sets the reason before the flags, so a thread that sees connectionBroken finds the error
    // number already in place. For 10054 the system error below becomes 0x80072746.
    record.lastAsc = code;
    // The socket error is the last system error too, so that the sense code
    // converts to a result with the system's text for it.
    SetLastSystemError(0x80070000u | (static_cast<uint32_t>(code) & 0xFFFFu));
    record.connectionBroken = true;
    record.deviceLost = true;
    TraceLine(1, where, code, " Line : ", line);
}

void CEthernetScanner::BreakOnBadReply(ScannerRecord& record, const char* where) {
    // Ends the connection as Fail does, but leaves the last system error alone, since no socket
    // call failed.
    record.lastAsc = ASC_INCORRECT_STATUS;
    record.connectionBroken = true;
    record.deviceLost = true;
    TraceLine(1, where, " Status reply without SCSISENSE, connection out of step");
}

void CEthernetScanner::AbortIo() {
    // Raises a flag and closes nothing. MoveData tests it before each socket call and hands it to
    // its wait; no method of this class lowers it again.
    m_abort = true;
}

uint64_t CEthernetScanner::DataPhaseBoundMs(int length) const {
    // A configured rate of 0 counts as 1 byte per second, which keeps the division below valid.
    const uint64_t rate = std::max<uint32_t>(m_config.minDataRate, 1);
    const uint64_t bytes = static_cast<uint64_t>(std::max(length, 0));
    // Rounds the transfer time up to whole milliseconds. At 60000 ms and 16384 bytes per second,
    // 65536 bytes get 60000 + 4000 = 64000 ms, and a single byte gets 60001.
    return uint64_t{m_config.ioTimeoutMs} + (bytes * 1000 + rate - 1) / rate;
}

// Both directions move the bytes the same way: each call takes what the
// socket has (or has room for; sends go in pieces no larger than the socket's
// buffer), and only when it has nothing does the thread wait for it; all of it
// within one bound counted from the start of the range (a peer that hands out
// a byte now and then must not stretch it); a failure breaks the connection.
// Returns the bytes not moved.
int CEthernetScanner::MoveData(ScannerRecord& record, bool sending, uint8_t* bytes, int length,
                               CallerBufferLease* lease, std::span<uint8_t> next, size_t* nextGot, uint32_t watchUs) {
    plat::BriefWatch watch(sending ? 0 : watchUs);
    if (nextGot)
        *nextGot = 0;
    // Without a place to report the extra bytes they would be taken off the stream and lost, so
    // the look-ahead needs nextGot.
    if (sending || !nextGot)
        next = {};
    // An empty range counts as moved even on a broken connection. ReadSecondReply relies on this
    // when the whole reply has already arrived with the data.
    if (length <= 0)
        return 0;
    // Returning the full length lets callers go through a failed exchange without testing each
    // step, and the last ASC keeps its first cause.
    if (record.connectionBroken.load())
        return length;
    const char* where = sending ? " CEthernetScanner::SendDataToServer.  Connection error "
                                : " CEthernetScanner::ReceiveDataFromServer.  Connection error ";
    const int errorLine = sending ? kSendErrorLine : kReceiveErrorLine;
    const int fd = record.socket.load();
    if (fd < 0) {
        Fail(record, net::WSAENOTSOCK, where, errorLine);
        return length;
    }
    // Receives take whatever the socket has; only sends go in pieces of the
    // socket buffer's size.
    int chunk = kEthernetDefaultChunk;
    // The socket is asked for its real buffer size, which the system may have set differently from
    // the size requested at open.
    if (sending) {
        socklen_t len = sizeof chunk;
        if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &chunk, &len) != 0 || chunk <= 0) {
            if (chunk <= 0)
                chunk = kEthernetDefaultChunk;
            record.lastAsc = net::WsaErrorFromErrno(errno);
        }
    }
    plat::Clock& clock = plat::CurrentClock();
    // Fixed once for the whole range. Working it out again inside the loop would give a slow peer
    // fresh time with each byte.
    uint64_t deadline = clock.NowMs() + DataPhaseBoundMs(length);
    // The call's own deadline can shorten the bound but not extend it; 0 means that none is set.
    if (const uint64_t call = m_callDeadlineMs.load(); call != 0)
        deadline = std::min(deadline, call);
    int moved = 0;
    while (moved < length) {
        // Tested in each round, so a peer that keeps the socket busy cannot delay an abort until
        // the range is complete.
        if (m_abort.load()) {
            Fail(record, net::WsaErrorFromErrno(ECONNABORTED), where, errorLine);
            break;
        }
        // A receive asks for the entire rest of the range. This is why a result larger than want,
        // further down, proves the range complete.
        const size_t want = static_cast<size_t>(sending ? std::min(chunk, length - moved) : length - moved);
        ssize_t n;
        long wrote = 0;
        int receiveError = 0;
        // A receive takes the range's rest and, behind it, what follows it.
        auto receive = [&](uint8_t* at) {
            // The kernel fills the first part before it touches the second, so bytes of the
            // following reply cannot land in next while the range still has a gap.
            iovec iov[2] = {{at, want}, {next.data(), next.size()}};
            msghdr m{};
            m.msg_iov = iov;
            m.msg_iovlen = next.empty() ? 1 : 2;
            const ssize_t got = ::recvmsg(fd, &m, MSG_DONTWAIT);
            // Saved at once, because code that the lease runs after the receive could change
            // errno.
            receiveError = errno;
            return got;
        };
        if (sending) {
            n = ::send(fd, bytes + moved, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else if (lease && lease->Write(static_cast<size_t>(moved), want, receive, wrote)) {
            // The lease ran the receive into the caller's buffer; its count and the saved errno
            // are put where a direct receive would leave them, so the tests below serve both ways.
            n = wrote;
            errno = receiveError;
        } else {
            n = receive(bytes + moved);
            errno = receiveError;
        }
        if (n > 0) {
            // With 100 bytes wanted and 28 more offered, a result of 110 sets nextGot to 10 and n
            // to 100. next is not empty here, so nextGot is not null.
            if (static_cast<size_t>(n) > want) {
                // The range is complete, and the bytes after it arrived too.
                *nextGot = static_cast<size_t>(n) - want;
                n = static_cast<ssize_t>(want);
            }
            moved += static_cast<int>(n);
            continue;
        }
        // A signal interrupted the call before bytes moved; this is no failure, and the loop
        // starts over with the abort test.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Looking again avoids the sleep when the bytes are about to arrive. A send was given
            // a watch time of 0.
            if (!m_abort.load() && watch.LookAgain())
                continue;
            const uint64_t now = clock.NowMs();
            // The comparison keeps the unsigned subtraction from wrapping when the deadline has
            // passed; the wait then gets 0 ms.
            const uint64_t left = deadline > now ? deadline - now : 0;
            const int w = net::WaitSocket(fd, sending ? POLLOUT : POLLIN,
                                          static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX)), &m_abort);
            if (w != 0) {
                Fail(record, net::WsaErrorFromErrno(w), where, errorLine);
                break;
            }
            continue;
        }
        // 0: the peer closed the connection without saying why.
        Fail(record, n < 0 ? net::WsaErrorFromErrno(errno) : net::WSAECONNRESET, where, errorLine);
        break;
    }
    // Since this is the count not moved, callers subtract it from the length to learn how much
    // arrived or went out.
    return length - moved;
}

int CEthernetScanner::SendDataToServer(ScannerRecord& record, const uint8_t* bytes, int length) {
    // send() only reads the bytes.
    return MoveData(record, true, const_cast<uint8_t*>(bytes), length);
}

int CEthernetScanner::ReceiveDataFromServer(ScannerRecord& record, uint8_t* buffer, int length) {
    return MoveData(record, false, buffer, length);
}

int CEthernetScanner::ReadScsiSense(ScannerRecord& record, std::span<uint8_t, kStatusReplyLength> reply,
                                    uint32_t watchUs) {
    // Cleared first, so that the trace of a reply cut short shows zeros behind the bytes that
    // arrived.
    std::fill(reply.begin(), reply.end(), uint8_t{0});
    return MoveData(record, false, reply.data(), static_cast<int>(reply.size()), nullptr, {}, nullptr, watchUs);
}

// ---------------------------------------------------------------------------
// The exchange

int CEthernetScanner::ReadCommandStatus(TransportCall call, ScsiRequestBlock& srb, bool imageRead) {
    ScannerRecord& r = call.record;
    std::array<uint8_t, kStatusReplyLength> reply{};
    // The first reply comes right after the command: watch for it a moment.
    if (ReadScsiSense(r, reply, m_config.replyWatchUs) != 0) {
        // An image read leaves without a trace line. The failed receive has already broken the
        // connection, so the 0 returned here becomes a check condition in the caller's finish.
        if (imageRead)
            return 0;
        if (r.lastAsc.load() == 0)
            r.lastAsc = ASC_INCORRECT_STATUS;
        cmdtrace::TraceIpSense(reply);
        return 0;
    }
    int asc = r.lastAsc.load();
    uint32_t length = srb.TransferLength;
    // Falls back to the record's own sense bytes when the request brings no buffer. DoIO and
    // DoReadImageDataIO set it to those same bytes.
    uint8_t* sense = srb.SenseBuffer ? srb.SenseBuffer : r.sense.data();
    const FirstReplyInfo info = ApplyFirstStatusReply(reply, srb.SrbFlags == SRB_FLAGS_DATA_IN,
                                                      std::span<uint8_t, kSrbSenseLength>(sense, kSrbSenseLength),
                                                      asc, length);
    r.lastAsc = asc;
    // Carries the shortened length back to the exchange, which sizes its data phase by it.
    srb.TransferLength = length;
    if (info.wellFormed) {
        if (!imageRead)
            DumpSense(3, sense);
    } else {
        BreakOnBadReply(r, " CEthernetScanner::ReadCommandStatus. ");
    }
    if (!imageRead || !info.wellFormed)
        cmdtrace::TraceIpSense(reply);
    return info.status;
}

bool CEthernetScanner::ReadSecondReply(ScannerRecord& r, ScsiRequestBlock& srb,
                                       std::span<uint8_t, kStatusReplyLength> reply, const char* where, size_t have) {
    // Part of the reply may have come in with the data. With 10 of the 28 bytes already here, they
    // are kept, the rest is cleared and 18 more are received.
    have = std::min(have, reply.size());
    std::fill(reply.begin() + static_cast<ptrdiff_t>(have), reply.end(), uint8_t{0});
    if (ReceiveDataFromServer(r, reply.data() + have, static_cast<int>(reply.size() - have)) != 0) {
        if (r.lastAsc.load() == 0)
            r.lastAsc = ASC_INCORRECT_STATUS;
        return false;
    }
    if (!HasStatusReplyMarker(reply)) {
        // The data phase did not end where the first reply said: what arrived
        // is not the data that was asked for.
        BreakOnBadReply(r, where);
        cmdtrace::TraceIpSense(reply);
        // Read derives its received count from this field, so setting it to 0 keeps bytes of a
        // stream out of step from being reported as data.
        srb.Transferred = 0;
        return false;
    }
    return true;
}

int CEthernetScanner::DoIO(TransportCall call, ScsiRequestBlock& srb) {
    CTraceFunction trace("CEthernetScanner::DoIO()");
    ScannerRecord& r = call.record;
    srb.SenseLength = kSrbSenseLength;
    // Points the request at the record's sense bytes, whatever the caller had set, because the
    // tests after the first reply read them from the record.
    srb.SenseBuffer = r.sense.data();
    srb.Transferred = 0;
    cmdtrace::TraceIpSrbBefore(srb);

    // Starts as zeros. Unless the gigabit branch below fills in a key, bytes 10 to 15 go out as 0.
    std::array<uint8_t, kEthernetCdbArea> area{};
    std::memcpy(area.data(), srb.Cdb, kEthernetCdbBytes);
    // Must match what the scanner sends. Waiting for a reply that does not come would hold the
    // command until its deadline; leaving one unread would put it in front of the next command's
    // reply.
    bool secondReply = srb.SrbFlags != SRB_FLAGS_NO_DATA;
    if (Gigabit(call.index) != 0) {
        const EthernetKey key = KeyFor(call.index, area.data(), false);
        std::memcpy(area.data() + kEthernetCdbBytes, key.data(), key.size());
        if (area[2] == kGigabitDataType && area[5] == 0)
            secondReply = false;
    }
    // The result needs no test here: a failed send has broken the connection, the status read then
    // returns at once and the check behind it ends the command.
    SendDataToServer(r, area.data(), static_cast<int>(area.size()));

    int result = ReadCommandStatus(call, srb, false);
    // A broken connection overrides the status collected so far, so a caller cannot take an
    // exchange that was cut off for a good one.
    auto finish = [&](int value) {
        cmdtrace::TraceIpSrbAfter(srb);
        const bool broken = r.connectionBroken.load();
        return static_cast<int>(trace.Return(broken ? SCSI_RESULT_CHECK_CONDITION : value, broken));
    };
    if (r.connectionBroken.load())
        return finish(result);
    // A nonzero second sense byte ends the command before its data phase, with the status of the
    // first reply as the result.
    if (r.sense[1] != 0)
        return finish(result);
    // Other check conditions go on, because data or a second reply may still follow them on the
    // stream.
    if (result == SCSI_RESULT_CHECK_CONDITION && IsRefusal(r.lastAsc.load()))
        return finish(SCSI_RESULT_CHECK_CONDITION);

    // Read after the first reply, since ReadCommandStatus may have taken the residue off it. A
    // length of 0 skips the data phase but not the second reply.
    const uint32_t length = srb.TransferLength;
    std::array<uint8_t, kStatusReplyLength> reply{};
    size_t replyHave = 0;  // bytes of the second reply that came with the data
    if (length != 0 && srb.Buffer) {
        const int n = static_cast<int>(length);
        if (srb.SrbFlags == SRB_FLAGS_DATA_OUT)
            srb.Transferred = static_cast<uint32_t>(n - SendDataToServer(r, srb.Buffer, n));
        else if (srb.SrbFlags == SRB_FLAGS_DATA_IN)
            srb.Transferred = static_cast<uint32_t>(
                n - MoveData(r, false, srb.Buffer, n, nullptr, secondReply ? std::span<uint8_t>(reply) : std::span<uint8_t>(),
                             &replyHave));
    }
    if (r.connectionBroken.load())
        return finish(result);

    if (secondReply) {
        // The second reply replaces sense, status and last ASC of the first, so the result
        // describes the command after its data phase. If it does not arrive, the connection is
        // broken and finish reports that.
        if (ReadSecondReply(r, srb, reply, " CEthernetScanner::DoIO. ", replyHave)) {
            std::memcpy(r.sense.data(), reply.data() + kStatusReplySenseOffset, kSrbSenseLength);
            result = StatusResult(reply[kStatusReplyStatusOffset]);
            r.lastAsc = ReplyAsc(reply.data());
        }
    }
    return finish(result);
}

// Differs from DoIO in its rules: the key goes out without asking for the gigabit byte, sense
// flags can end the read early, and data may land in the lent buffer.
int CEthernetScanner::DoReadImageDataIO(TransportCall call, ScsiRequestBlock& srb) {
    CTraceFunction trace("CEthernetScanner::DoReadImageDataIO()");
    ScannerRecord& r = call.record;
    srb.SenseLength = kSrbSenseLength;
    srb.SenseBuffer = r.sense.data();
    srb.Transferred = 0;
    cmdtrace::TraceIpSrbBefore(srb);

    std::array<uint8_t, kEthernetCdbArea> area{};
    std::memcpy(area.data(), srb.Cdb, kEthernetCdbBytes);
    // The true argument rules out the one-touch key, so the key comes from this scanner's slot.
    const EthernetKey key = KeyFor(call.index, area.data(), true);
    std::memcpy(area.data() + kEthernetCdbBytes, key.data(), key.size());
    SendDataToServer(r, area.data(), static_cast<int>(area.size()));

    int result = ReadCommandStatus(call, srb, true);
    auto finish = [&](int value) {
        cmdtrace::TraceIpSrbAfter(srb);
        const bool broken = r.connectionBroken.load();
        return static_cast<int>(trace.Return(broken ? SCSI_RESULT_CHECK_CONDITION : value, broken));
    };
    if (r.connectionBroken.load())
        return finish(result);
    if (r.sense[1] != 0)
        return finish(result);
    // A check condition whose code is 0 goes on: a short read is announced that way and its data
    // still has to be collected.
    if (result == SCSI_RESULT_CHECK_CONDITION && r.lastAsc.load() != 0) {
        if (r.lastAsc.load() == kEndOfMediumAsc)
            srb.TransferLength = 0;
        return finish(SCSI_RESULT_CHECK_CONDITION);
    }
    const uint8_t flags = r.sense[SENSE_FLAGS_KEY];
    const bool shortRead = (flags & SENSE_FLAG_ILI) != 0;
    if (shortRead)
        result = SCSI_RESULT_GOOD;  // the length already went down by the residue
    // Tested after the short-read flag and stronger than it: with both set the read ends as a
    // check condition with length 0, not as good.
    if (flags & SENSE_FLAG_EOM) {
        srb.TransferLength = 0;
        return finish(SCSI_RESULT_CHECK_CONDITION);
    }

    // For a request of 65536 bytes with the short-read flag, a residue of 1024 leaves 64512 bytes
    // and a second reply; a residue of 65536 leaves 0 and no second reply.
    const uint32_t length = srb.TransferLength;
    // Unless the read ended short with nothing to hand out, the second reply
    // follows the data, often in the same receive.
    const bool secondReply = !(length == 0 && shortRead);
    std::array<uint8_t, kStatusReplyLength> reply{};
    size_t replyHave = 0;
    if (srb.SrbFlags == SRB_FLAGS_DATA_IN) {
        // A length other than 0 implies a second reply, so the reply buffer can be offered to
        // MoveData without a further test.
        if (length != 0 && srb.Buffer) {
            const int n = static_cast<int>(length);
            srb.Transferred = static_cast<uint32_t>(n - MoveData(r, false, srb.Buffer, n, m_readLease, reply, &replyHave));
        }
    } else {
        TraceLine(1, " No data in phase!");
    }

    if (!secondReply) {
        TraceLine(1, " No image data!");
    } else {
        if (ReadSecondReply(r, srb, reply, " CEthernetScanner::DoReadImageDataIO. ", replyHave)) {
            std::memcpy(r.sense.data(), reply.data() + kStatusReplySenseOffset, kSrbSenseLength);
            r.lastAsc = ReplyAsc(reply.data());
            // A nonzero status after a short read with code 0 only repeats the short read, which
            // was already turned into a good result. In other cases it becomes a check condition,
            // whatever its number.
            if (reply[kStatusReplyStatusOffset] != 0 && !(shortRead && r.lastAsc.load() == 0))
                result = SCSI_RESULT_CHECK_CONDITION;
        }
    }
    return finish(result);
}

// Shared path of the commands that need no more than a result. data is null for commands without a
// data phase; otherwise it must stay valid until the call returns.
int CEthernetScanner::Exchange(TransportCall call, const ScsiCommand& cmd, uint8_t* data, const char* name) {
    CTraceFunction trace(name);
    ScsiRequestBlock srb{};
    uint8_t status = 1;
    BuildRequestBlock(srb, cmd, &status, call.record.sense.data(), data);
    return static_cast<int>(trace.Return(DoIO(call, srb), false));
}

namespace {
// The request was not built: a length or offset that its field cannot carry.
int Refused(const char* name) {
    // Opens a trace scope of its own, so that a refused command shows up in the trace under its
    // name although nothing was sent.
    CTraceFunction trace(name);
    return static_cast<int>(trace.Return(kScanParameterError, true));
}
}  // namespace

int CEthernetScanner::TestUnitReady(TransportCall call) {
    ScsiCommand cmd;
    BuildTestUnitReady(cmd);
    return Exchange(call, cmd, nullptr, "CEthernetScanner::scanTestUnitReady()");
}

int CEthernetScanner::Inquiry(TransportCall call, std::span<uint8_t> data) {
    ScsiCommand cmd;
    BuildInquiry(cmd, static_cast<uint32_t>(data.size()));
    return Exchange(call, cmd, data.data(), "CEthernetScanner::scanInquiry()");
}

int CEthernetScanner::InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) {
    ScsiCommand cmd;
    BuildInquiryPage(cmd, page, static_cast<uint32_t>(data.size()));
    return Exchange(call, cmd, data.data(), "CEthernetScanner::scanInquiryPage()");
}

int CEthernetScanner::Scan(TransportCall call, std::span<const uint8_t> windowList) {
    ScsiCommand cmd;
    BuildScan(cmd, static_cast<uint32_t>(windowList.size()));
    // The cast only fits the request block's pointer type; the window list is data that goes out
    // and is not written to.
    return Exchange(call, cmd, const_cast<uint8_t*>(windowList.data()), "CEthernetScanner::scanScan()");
}

int CEthernetScanner::GetBufferStatus(TransportCall call, std::span<uint8_t> data) {
    static const char kName[] = "CEthernetScanner::scanGetBufferStatus()";
    ScsiCommand cmd;
    if (BuildGetBufferStatus(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return Refused(kName);
    return Exchange(call, cmd, data.data(), kName);
}

int CEthernetScanner::Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
                           int& received) {
    CTraceFunction trace("CEthernetScanner::scanRead()");
    // Set before the builder can refuse the request, so the caller finds a defined count on each
    // way out.
    received = 0;
    ScsiCommand cmd;
    // Clamping before the cast matters: a size of 4 GiB plus 10 would otherwise shrink to 10 and
    // pass the builder's length check.
    if (BuildRead(cmd, dataType, qualifier, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX))) !=
        SCSI_BUILD_OK)
        return static_cast<int>(trace.Return(kScanParameterError, true));
    ScsiRequestBlock srb{};
    uint8_t status = 1;
    BuildRequestBlock(srb, cmd, &status, call.record.sense.data(), data.data());
    // This choice decides which exchange runs. Type 0 with a qualifier above 1 goes through DoIO
    // and cannot use the lent buffer.
    const bool imageData = dataType == 0 && qualifier <= 1;
    // Image data may land in the caller's buffer; not while it is traced
    // (the trace reads it from here).
    const bool traced = g_iTraceLevel.load() > 0;
    // The lengths must agree, because MoveData uses the same offsets for the lease as for data.
    // The pointer is a plain member that DoReadImageDataIO picks up, so two reads on one object
    // must not overlap.
    m_readLease = imageData && !traced && m_lease && m_lease->Length() == data.size() ? m_lease : nullptr;
    const int rc = imageData ? DoReadImageDataIO(call, srb) : DoIO(call, srb);
    // Taken back at once, so that a later read does not write into a buffer lent for this one.
    m_readLease = nullptr;
    // What arrived, not what was announced: a command that ended before its
    // data phase (or a connection that broke inside it) delivered less.
    received = static_cast<int>(std::min(srb.Transferred, srb.TransferLength));
    // Uses the trace state noted before the exchange. If the level were read again, a trace
    // switched on in between would print data although the bytes went to the caller's buffer.
    if (dataType == 0 && traced)
        cmdtrace::TraceImageData(data.first(static_cast<size_t>(received)), static_cast<int>(data.size()), received,
                                 m_expectedBytesPerLine.load());
    return static_cast<int>(trace.Return(rc, false));
}

// Moves nothing on this transport and reports success with 0 bytes received; image data comes
// through Read with data type 0.
int CEthernetScanner::ReadImageData(TransportCall, uint8_t*, int, int* received, int, int) {
    CTraceFunction trace("CEthernetScanner::scanReadImageData()");
    if (received)
        *received = 0;
    return static_cast<int>(trace.Return(0, false));
}

int CEthernetScanner::Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) {
    static const char kName[] = "CEthernetScanner::scanSend()";
    ScsiCommand cmd;
    if (BuildSend(cmd, dataType, qualifier, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX))) !=
        SCSI_BUILD_OK)
        return Refused(kName);
    const int rc = Exchange(call, cmd, const_cast<uint8_t*>(data.data()), kName);
    cmdtrace::ResetLineCheck();  // a SEND may change what the next lines look like
    return rc;
}

int CEthernetScanner::SetWindow(TransportCall call, std::span<const uint8_t> window) {
    static const char kName[] = "CEthernetScanner::scanSetWindow()";
    // Lines of the old window no longer set the measure. The reset comes before the build, so it
    // holds even when the command is refused or fails.
    m_expectedBytesPerLine = -1;
    ScsiCommand cmd;
    if (BuildSetWindow(cmd, static_cast<uint32_t>(std::min<size_t>(window.size(), UINT32_MAX))) != SCSI_BUILD_OK)
        return Refused(kName);
    const int rc = Exchange(call, cmd, const_cast<uint8_t*>(window.data()), kName);
    // Traces the window whether or not the exchange succeeded; a refused one does not get this
    // far.
    cmdtrace::TraceSetWindow(window);
    return rc;
}

// Reports success without sending, so a result of 0 does not mean that the scanner has the table.
int CEthernetScanner::SetTiledThr(TransportCall, std::span<const uint8_t>) {
    // Not carried over the network.
    CTraceFunction trace("CEthernetScanner::scanSetTiledThr()");
    return static_cast<int>(trace.Return(0, false));
}

int CEthernetScanner::ObjectPosition(TransportCall call, uint32_t function, uint32_t count) {
    static const char kName[] = "CEthernetScanner::scanObjectPosition()";
    // The count is a 24-bit field that absolute positions use as signed:
    // values that fit 24 bits either way go out as their low 24 bits.
    const bool fitsUnsigned = (count & 0xFF000000u) == 0;
    // Asks that bits 23 to 31 are all set, the pattern of a negative number that fits 24 bits.
    // 0xFFFFFFFF (-1) passes and goes out as 0xFFFFFF; 0xFF7FFFFF and 0x01000000 are refused.
    const bool fitsSigned = (count & 0xFF800000u) == 0xFF800000u;
    if (!fitsUnsigned && !fitsSigned)
        return Refused(kName);
    ScsiCommand cmd;
    BuildObjectPosition(cmd, static_cast<uint8_t>(function), count & kMaxLength24);
    return Exchange(call, cmd, nullptr, kName);
}

int CEthernetScanner::WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                                  uint32_t offset) {
    static const char kName[] = "CEthernetScanner::scanWriteBuffer()";
    ScsiCommand cmd;
    // The builder judges offset and length together; when it turns them down, the caller gets
    // kScanParameterError and the connection is not touched.
    if (BuildWriteBuffer(cmd, mode, bufferId, offset,
                         static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX))) != SCSI_BUILD_OK)
        return Refused(kName);
    return Exchange(call, cmd, const_cast<uint8_t*>(data.data()), kName);
}

int CEthernetScanner::ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                                 uint32_t offset) {
    static const char kName[] = "CEthernetScanner::scanReadBuffer()";
    ScsiCommand cmd;
    if (BuildReadBuffer(cmd, mode, bufferId, offset,
                        static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX))) != SCSI_BUILD_OK)
        return Refused(kName);
    return Exchange(call, cmd, data.data(), kName);
}

int CEthernetScanner::ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) {
    static const char kName[] = "CEthernetScanner::scanReceiveDiagnostic()";
    ScsiCommand cmd;
    if (BuildReceiveDiagnostic(cmd, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX))) !=
        SCSI_BUILD_OK)
        return Refused(kName);
    return Exchange(call, cmd, data.data(), kName);
}

int CEthernetScanner::SendDiagnostic(TransportCall call, std::span<const uint8_t> data) {
    static const char kName[] = "CEthernetScanner::scanSendDiagnostic()";
    ScsiCommand cmd;
    if (BuildSendDiagnostic(cmd, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX))) != SCSI_BUILD_OK)
        return Refused(kName);
    return Exchange(call, cmd, const_cast<uint8_t*>(data.data()), kName);
}

int CEthernetScanner::ReserveUnit(TransportCall call) {
    ScsiCommand cmd;
    BuildReserveUnit(cmd);
    const int rc = Exchange(call, cmd, nullptr, "CEthernetScanner::scanReserveUnit()");
    // The command itself still went out with the slot's key, so LoadReservationKey has to run
    // before it. Without a reservation the key is dropped, and later commands do not present it.
    if (rc != SCSI_RESULT_GOOD)
        ClearScannerKey(call.index);
    return rc;
}

int CEthernetScanner::ReleaseUnit(TransportCall call) {
    ScsiCommand cmd;
    BuildReleaseUnit(cmd);
    const int rc = Exchange(call, cmd, nullptr, "CEthernetScanner::scanReleaseUnit()");
    // Comes after the exchange, since the release may have to carry the key that made the
    // reservation. The key goes even when the release failed.
    ClearScannerKey(call.index);
    return rc;
}

}  // namespace qln::lowlevel
