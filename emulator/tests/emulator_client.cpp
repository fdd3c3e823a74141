/*
 * Plays the scanner's host for the tests: it sends SCSI commands over TCP as fixed 16 byte areas
 * and follows the reply, data and second reply phases of each one. A test connects, builds a
 * command with one of the small builder functions and passes it to Exchange, or uses ReadImage for
 * image data, whose short and final reads follow rules of their own. All phases share one blocking
 * socket, so an exchange broken off halfway leaves the stream out of step and the connection
 * should be dropped. The helpers at the end build a scan window and handle UDP text messages.
 */
#include "emulator_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace emutest {

namespace {

// Sense codes that, together with a check condition, mean the command was turned down before its
// data phase. Waiting for data or a second reply after one of them would only run into the
// timeout.
constexpr int kRefusedAsc[] = {0x1A00, 0x2000, 0x2400, 0x2500, 0x2600, 0x2601, 0x2602, 0x2900, 0x2C00};

// A reservation conflict is reported to the tests as 34; other status bytes pass unchanged.
int StatusResult(std::uint8_t status) { return status == SCSISTAT_RESERVATION_CONFLICT ? 34 : status; }
int AscOf(const Reply& r) { return r[22] * 256 + r[23]; }
// Big-endian count of the bytes not delivered. Each byte is widened before its shift so that a
// high top byte cannot overflow a signed int.
std::uint32_t Residue(const Reply& r) {
    return (std::uint32_t{r[13]} << 24) | (std::uint32_t{r[14]} << 16) | (std::uint32_t{r[15]} << 8) | r[16];
}
bool Magic(const Reply& r) { return std::memcmp(r.data(), kStatusReplyMagic, kStatusReplyMagicLength) == 0; }

// Takes the command by reference on purpose. The order in which a call's arguments are evaluated
// is not fixed, and a copy could be made before the builder has filled it; here it is read only
// after both arguments are done.
ScsiCommand Built(int rc, const ScsiCommand& c) {
    (void)rc;
    return c;
}

}  // namespace

TestClient::~TestClient() { Close(); }

int TestClient::Connect(std::uint16_t port) { return Connect("127.0.0.1", port); }

// Returns 0 or an errno value, and the socket is stored only on success. An earlier connection is
// closed first, even when the new one then fails.
int TestClient::Connect(const char* address, std::uint16_t port, const char* from) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    // A test never waits for ever on a silent peer.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Without this the small command areas could be held back until earlier data is acknowledged,
    // which would slow every exchange.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
        ::close(fd);
        return EINVAL;
    }
    if (from) {
        // The port stays 0, so only the local address is chosen and the system picks a free port.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            const int e = errno ? errno : EINVAL;
            ::close(fd);
            return e;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved first, as closing the socket may overwrite errno.
        const int e = errno;
        ::close(fd);
        return e;
    }
    m_fd = fd;
    return 0;
}

void TestClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool TestClient::SendBytes(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part of the data, so the rest is offered again until all of it
        // is gone.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Fills out completely or returns false, on a close, an error or the receive timeout. Bytes that
// came before the failure are consumed and lost to later reads.
bool TestClient::RecvBytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::recv(m_fd, out.data() + done, out.size() - done, 0);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TestClient::SendArea(std::span<const std::uint8_t> cdb) {
    // Ten command bytes followed by the key from offset 10. A shorter command is padded with
    // zeros, a longer one cut at ten.
    std::array<std::uint8_t, 16> area{};
    std::copy_n(cdb.begin(), std::min<std::size_t>(cdb.size(), 10), area.begin());
    std::copy(m_key.begin(), m_key.end(), area.begin() + 10);
    return SendBytes(area);
}

// Waits up to the receive timeout, and a timeout counts as still open. A byte that arrives instead
// is swallowed, so call this only when no more data is expected.
bool TestClient::PeerClosed() {
    std::uint8_t b;
    const ssize_t n = ::recv(m_fd, &b, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::size_t TestClient::DrainUntilClosed(std::size_t max) {
    std::vector<std::uint8_t> buf(4096);
    std::size_t total = 0;
    // The limit is checked between reads, so the total can pass max by up to one buffer of 4096
    // bytes. A silent peer ends the loop through the timeout.
    while (total <= max) {
        const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

Result TestClient::Exchange(const ScsiCommand& cmd, std::span<const std::uint8_t> out) {
    return ExchangeRaw(std::span<const std::uint8_t>(cmd.cdb, 10), cmd.direction, cmd.transferLength, out);
}

Result TestClient::ExchangeRaw(std::span<const std::uint8_t> cdb, std::uint32_t direction, std::uint32_t length,
                               std::span<const std::uint8_t> out) {
    Result r;
    if (!SendArea(cdb) || !ReadReply(r.first)) return r;
    const std::uint8_t status = r.first[9];
    // A reply without the magic has no sense code to read. The value put in its place is in
    // kRefusedAsc, so a check condition then ends the exchange here.
    r.lastAsc = Magic(r.first) ? AscOf(r.first) : 0x2C00;
    r.result = StatusResult(status);
    // A nonzero byte 11 ends the exchange: neither data nor a second reply is awaited.
    if (r.first[11] != 0) return r;
    if (status == SCSISTAT_CHECK_CONDITION &&
        std::find(std::begin(kRefusedAsc), std::end(kRefusedAsc), r.lastAsc) != std::end(kRefusedAsc))
        return r;
    // A short transfer sends only what is there: 512 bytes asked for with a residue of 100 leave
    // 412 to read. The minimum keeps a residue larger than the request from wrapping the unsigned
    // length.
    if (direction == SRB_FLAGS_DATA_IN && (r.first[12] & SENSE_FLAG_ILI))
        length -= std::min(length, Residue(r.first));
    if (direction == SRB_FLAGS_DATA_OUT && length) {
        std::vector<std::uint8_t> data(out.begin(), out.end());
        // Exactly the announced length is sent, padded with zeros or cut, so that the two sides
        // stay in step even when a test passes fewer bytes.
        data.resize(length, 0);
        if (!SendBytes(data)) {
            r.result = -1;
            return r;
        }
    }
    if (direction == SRB_FLAGS_DATA_IN && length) {
        r.data.resize(length);
        if (!RecvBytes(r.data)) {
            r.result = -1;
            return r;
        }
    }
    // Commands with a data direction end with a second reply, even when no bytes were moved. Its
    // status and sense code replace those of the first.
    if (direction != SRB_FLAGS_NO_DATA) {
        if (!ReadReply(r.second)) {
            r.result = -1;
            return r;
        }
        r.secondRead = true;
        r.result = StatusResult(r.second[9]);
        r.lastAsc = AscOf(r.second);
    }
    return r;
}

Result TestClient::ReadImage(std::uint32_t length) {
    Result r;
    const ScsiCommand cmd = ReadCmd(0, 0, length);
    if (!SendArea(std::span<const std::uint8_t>(cmd.cdb, 10)) || !ReadReply(r.first)) return r;
    int status = r.first[9];
    r.lastAsc = Magic(r.first) ? AscOf(r.first) : 0x2C00;
    r.result = StatusResult(static_cast<std::uint8_t>(status));
    if (r.first[11] != 0) return r;
    // Unlike in ExchangeRaw, any nonzero sense code ends the read here; a check condition with
    // code 0 goes on to the flags.
    if (status == SCSISTAT_CHECK_CONDITION && r.lastAsc != 0) return r;
    const std::uint8_t f = r.first[12];
    if (f & SENSE_FLAG_ILI) {
        // A short read is not an error: the status is cleared and only the length shrinks.
        status = 0;
        length -= std::min(length, Residue(r.first));
    }
    if (f & SENSE_FLAG_EOM) {
        // End of the image: 2 is returned at once, without reading data or a second reply.
        r.result = 2;
        return r;
    }
    if (length) {
        r.data.resize(length);
        if (!RecvBytes(r.data)) {
            r.result = -1;
            return r;
        }
    }
    r.result = status;
    // When the residue covers the whole request, as with 1000 of 1000 bytes, nothing follows the
    // first reply, and the result is 0.
    if (length == 0 && (f & SENSE_FLAG_ILI)) return r;
    if (!ReadReply(r.second)) {
        r.result = -1;
        return r;
    }
    r.secondRead = true;
    r.lastAsc = AscOf(r.second);
    // A failing second status gives 2, except after a short read whose sense code is 0, which
    // keeps the result set above.
    if (r.second[9] != 0 && !((f & SENSE_FLAG_ILI) && r.lastAsc == 0)) r.result = 2;
    return r;
}

ScsiCommand Tur() { ScsiCommand c; return Built(BuildTestUnitReady(c), c); }
ScsiCommand Inquiry(std::uint32_t length) { ScsiCommand c; return Built(BuildInquiry(c, length), c); }
ScsiCommand InquiryPage(std::uint8_t page, std::uint32_t length) {
    ScsiCommand c;
    return Built(BuildInquiryPage(c, page, length), c);
}
ScsiCommand Reserve() { ScsiCommand c; return Built(BuildReserveUnit(c), c); }
ScsiCommand Release() { ScsiCommand c; return Built(BuildReleaseUnit(c), c); }
ScsiCommand SetWindowCmd(std::uint32_t length) { ScsiCommand c; return Built(BuildSetWindow(c, length), c); }
ScsiCommand ScanCmd(std::uint32_t length) { ScsiCommand c; return Built(BuildScan(c, length), c); }
ScsiCommand ReadCmd(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
    ScsiCommand c;
    return Built(BuildRead(c, type, qualifier, length), c);
}
ScsiCommand SendCmd(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
    ScsiCommand c;
    return Built(BuildSend(c, type, qualifier, length), c);
}
ScsiCommand WriteBufferCmd(std::uint8_t id, std::uint32_t offset, std::uint32_t length) {
    ScsiCommand c;
    return Built(BuildWriteBuffer(c, 1, id, offset, length), c);
}
ScsiCommand ReadBufferCmd(std::uint8_t id, std::uint32_t offset, std::uint32_t length) {
    ScsiCommand c;
    return Built(BuildReadBuffer(c, 1, id, offset, length), c);
}
ScsiCommand ObjectPositionCmd(std::uint8_t function, std::uint32_t count) {
    ScsiCommand c;
    return Built(BuildObjectPosition(c, function, count), c);
}
ScsiCommand SendDiagnosticCmd(std::uint32_t length) { ScsiCommand c; return Built(BuildSendDiagnostic(c, length), c); }
ScsiCommand ReceiveDiagnosticCmd(std::uint32_t length) {
    ScsiCommand c;
    return Built(BuildReceiveDiagnostic(c, length), c);
}
ScsiCommand BufferStatusCmd(std::uint32_t length) { ScsiCommand c; return Built(BuildGetBufferStatus(c, length), c); }

std::vector<std::uint8_t> Window(std::uint16_t dpiX, std::uint16_t dpiY, std::uint32_t offsetX,
                                 std::uint32_t offsetY, std::uint32_t width, std::uint32_t length,
                                 std::uint8_t composition, std::uint8_t bitsPerPixel) {
    std::vector<std::uint8_t> w(94, 0);
    // The length byte counts what follows the first eight bytes: 94 - 8 = 86.
    w[7] = static_cast<std::uint8_t>(w.size() - 8);
    const auto be16 = [&](std::size_t o, std::uint32_t v) {
        w[o] = static_cast<std::uint8_t>(v >> 8);
        w[o + 1] = static_cast<std::uint8_t>(v);
    };
    // High half first, so 0x00012345 is stored as 00 01 23 45.
    const auto be32 = [&](std::size_t o, std::uint32_t v) {
        be16(o, v >> 16);
        be16(o + 2, v & 0xFFFF);
    };
    be16(10, dpiX);
    be16(12, dpiY);
    be32(14, offsetX);
    be32(18, offsetY);
    be32(22, width);
    be32(26, length);
    w[33] = composition;
    w[34] = bitsPerPixel;
    if (composition == 5) w[60] = 4;
    return w;
}

int OpenUdp(const char* addr, std::uint16_t port, std::uint16_t* bound) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, addr, &sa.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    // With port 0 the system has chosen one, and only the bound socket can tell which. The caller
    // owns the returned descriptor.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (bound) *bound = ntohs(sa.sin_port);
    return fd;
}

bool SendUdp(int fd, const char* addr, std::uint16_t port, const std::string& text) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, addr, &sa.sin_addr) != 1) return false;
    // True means the whole datagram was handed to the system, not that it arrived.
    return ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa) ==
           static_cast<ssize_t>(text.size());
}

bool RecvUdp(int fd, int timeoutMs, std::string& text) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    char buf[4097];
    const ssize_t n = ::recv(fd, buf, 4096, 0);
    // An empty datagram is a valid message and gives an empty text; anything beyond 4096 bytes is
    // cut off.
    if (n < 0) return false;
    text.assign(buf, static_cast<std::size_t>(n));
    return true;
}

std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> f;
    std::string cur;
    for (char c : text) {
        if (c == ';') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // An empty field counts between separators but not at the end: "a;;b;" gives "a", "" and "b",
    // and an empty text gives no fields.
    if (!cur.empty()) f.push_back(cur);
    return f;
}

}  // namespace emutest
