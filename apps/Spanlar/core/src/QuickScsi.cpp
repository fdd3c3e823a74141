// SCSI command blocks over a network scanner's TCP command channel, the UDP
// confirmation of a new address, and their error log. Used only while a
// network settings change is committed: the library's own connection may be
// gone by then, so these talk to the scanner's new address directly.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/NetworkSettings.h"
#include "spanlar/PasswordBlock.h"
#include "spanlar/ScannerSettingsCommands.h"

namespace qln::spanlar {

namespace {

constexpr int kMessageInternal = 23;
constexpr char kSense[] = "SCSISENSE";
constexpr std::size_t kSenseLength = 9;
constexpr std::size_t kAscAt = 22;
constexpr std::size_t kAscqAt = 23;
constexpr uint16_t kConfirmationMarker = 10;

// A function-local static is built on first use, so logging works even during the static
// initialisation of other code.
std::mutex& ObserverLock() {
    static std::mutex lock;
    return lock;
}
NetworkErrorObserver& Observer() {
    static NetworkErrorObserver observer;
    return observer;
}

// Closes the socket however the exchange ends.
class SocketScope {
public:
    explicit SocketScope(int fd) : m_fd(fd) {}
    ~SocketScope() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Copying is barred because two owners would close the same descriptor twice, and the second
    // close could hit a number already reused.
    SocketScope(const SocketScope&) = delete;
    SocketScope& operator=(const SocketScope&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Takes the address and port in host byte order and stores them in network order.
sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

// Waits for the socket to be readable until `deadline` on the process
// clock. 1 readable, 0 time-out, -1 wait error (errno). Under a manual
// clock a wait not satisfied within 2 ms of real time lets the rest pass.
int WaitReadable(int fd, uint64_t deadline) {
    for (;;) {
        const uint64_t now = plat::TickCount64();
        // Checked before polling, so a deadline already reached gives a time-out even if bytes are
        // waiting.
        if (now >= deadline)
            return 0;
        const bool manual = plat::CurrentClock().IsManual();
        const uint64_t left = deadline - now;
        // Real waits go in slices of at most 50 ms: with 400 ms left the slice is 50, with 30 left
        // it is 30. The clock is read again after each slice, as is the manual setting.
        const int slice = manual ? 2 : static_cast<int>(left < 50 ? left : 50);
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, slice);
        // An error or hang-up on the socket also counts as readable; the receive call that follows
        // then tells which it was.
        if (r > 0)
            return 1;
        // A signal that interrupts poll is not an error; the loop goes round with the same
        // deadline.
        if (r < 0 && errno != EINTR)
            return -1;
        if (r == 0 && manual)
            plat::SleepMs(static_cast<uint32_t>(left));
    }
}

// A scanner that is not at its new address would keep the window thread in
// the system's connect for minutes: the attempt ends after `waitMs`
// (ETIMEDOUT). The socket is blocking again afterwards.
constexpr uint32_t kConnectWaitMs = 5000;
// On failure errno holds the reason for the caller to log. A failed attempt may leave the socket
// non-blocking, so it should be closed and not used again.
bool ConnectWithin(int fd, const sockaddr_in& to, uint32_t waitMs) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    int error = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; any other error is final.
        if (errno != EINPROGRESS)
            return false;
        const uint64_t deadline = plat::TickCount64() + waitMs;
        for (;;) {
            const uint64_t now = plat::TickCount64();
            if (now >= deadline) {
                errno = ETIMEDOUT;
                return false;
            }
            const bool manual = plat::CurrentClock().IsManual();
            const uint64_t left = deadline - now;
            pollfd p{fd, POLLOUT, 0};
            const int r = poll(&p, 1, manual ? 2 : static_cast<int>(left < 50 ? left : 50));
            if (r > 0)
                break;
            if (r < 0 && errno != EINTR)
                return false;
            if (r == 0 && manual)
                plat::SleepMs(static_cast<uint32_t>(left));
        }
        socklen_t length = sizeof error;
        // Becoming writable only means that the attempt has ended. SO_ERROR tells how: 0 for
        // connected, otherwise the error, which is copied to errno below.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return false;
    }
    if (error != 0) {
        errno = error;
        return false;
    }
    // Puts back the flags read at the start, so the later sends block as usual.
    return fcntl(fd, F_SETFL, flags) == 0;
}

bool SendAll(int fd, const void* data, std::size_t size, ssize_t* sent) {
    // MSG_NOSIGNAL turns a connection closed by the scanner into an error return; without it
    // SIGPIPE could end the process. A partial send counts as failure and is not continued, and
    // *sent lets the caller log how far it got.
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    *sent = n;
    return n == static_cast<ssize_t>(size);
}

}  // namespace

// Hands back the previous observer so that the caller can restore it. An empty observer sends the
// errors to the log and the message box again.
NetworkErrorObserver SetNetworkErrorObserver(NetworkErrorObserver observer) {
    std::lock_guard lock(ObserverLock());
    NetworkErrorObserver previous = std::move(Observer());
    Observer() = std::move(observer);
    return previous;
}

// printf-style, so the arguments must match the format. Text beyond 255 characters is cut.
void LogNetworkError(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    const std::string line(text);
    {
        // The observer is called with the lock held, so it must not log a network error or change
        // the observer itself: the mutex cannot be taken twice by one thread.
        std::lock_guard lock(ObserverLock());
        if (Observer()) {
            Observer()(line);
            return;
        }
    }
    // Message 23's block carries the support sentence in place of a text
    // (module 57, category 2), so the detail goes to the application's log.
    CoreLog(line.substr(0, line.find_last_not_of('\n') + 1));
    ReportError(MakeResultCode(kMessageInternal), line, kBoxOk, false);
}

namespace quickscsi {

// Bytes not set here stay zero. Data type, qualifier and length each get one byte, so a larger
// value would lose its upper bits; quickScanSend checks the length before it calls. The key
// follows from byte 10.
std::array<uint8_t, kCommandSize> CommandBlock(uint8_t operation, int dataType, int qualifier, int length,
                                               const Key& key) {
    std::array<uint8_t, kCommandSize> c{};
    c[0] = operation;
    c[2] = static_cast<uint8_t>(dataType);
    c[5] = static_cast<uint8_t>(qualifier);
    c[8] = static_cast<uint8_t>(length);
    std::memcpy(c.data() + 10, key.data(), key.size());
    return c;
}

// The size is tested first, so a short buffer is never compared past its end.
bool StatusIsSense(const uint8_t* status, std::size_t size) {
    return size >= kSenseLength && std::memcmp(status, kSense, kSenseLength) == 0;
}

// Fills the whole buffer or fails. TCP may deliver an answer in pieces, so the reads go on until
// `length` bytes are there, and one deadline covers them all. A length of 0 succeeds without
// touching the socket.
bool quickReceive(int socket, void* buffer, std::size_t length, uint32_t waitMs) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t got = 0;
    const uint64_t deadline = plat::TickCount64() + waitMs;
    while (got < length) {
        const int w = WaitReadable(socket, deadline);
        if (w == 0) {
            LogNetworkError("quickScanSend: Timeout in Recv(%d)\n", static_cast<int>(length));
            return false;
        }
        if (w < 0) {
            LogNetworkError("quickScanSend: Error in select - WSAGetLastError = %d\n", errno);
            return false;
        }
        const ssize_t n = recv(socket, out + got, length - got, 0);
        // A result of 0 means the scanner closed the connection. The log line then carries the
        // bytes received so far in place of errno.
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            LogNetworkError("quickScanSend: Recv(%d) error %d - LastError=%d\n", static_cast<int>(length),
                            n < 0 ? errno : static_cast<int>(got), 0);
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// One exchange has four steps in fixed order: command block out, status in, data out (direction 1)
// or in (direction 0), status in. A failure leaves the stream part-way through, so the connection
// cannot be used for another command.
bool quickScanSend(int socket, int direction, void* buffer, int length, int dataType, int qualifier,
                   const Key& key) {
    // The length travels in a single byte of the command block, hence the limit of 255.
    if (length < 0 || length > 255 || (length > 0 && !buffer))
        return false;
    const auto command =
        CommandBlock(static_cast<uint8_t>(kRead + 2 * direction), dataType, qualifier, length, key);
    ssize_t sent = 0;
    if (!SendAll(socket, command.data(), command.size(), &sent)) {
        LogNetworkError("quickScanSend: Error %d in send 1.\n", sent < 0 ? errno : static_cast<int>(sent));
        return false;
    }
    std::array<uint8_t, kStatusSize> status{};
    // The first status only has to carry the sense marker; its sense bytes are not looked at. The
    // data may not follow before it has been read, or the two would be mixed in the stream.
    if (!quickReceive(socket, status.data(), status.size()) || !StatusIsSense(status.data(), status.size())) {
        LogNetworkError("quickScanSend: Error in sense 1\n");
        return false;
    }
    if (direction == 1) {
        if (!SendAll(socket, buffer, static_cast<std::size_t>(length), &sent)) {
            LogNetworkError("quickScanSend: Error %d in send 2.\n", sent < 0 ? errno : static_cast<int>(sent));
            return false;
        }
    } else if (!quickReceive(socket, buffer, static_cast<std::size_t>(length))) {
        return false;
    }
    status.fill(0);
    if (!quickReceive(socket, status.data(), status.size()))
        return false;
    // The last status decides: success needs the marker and zero in both sense bytes.
    if (StatusIsSense(status.data(), status.size()) && status[kAscAt] == 0 && status[kAscqAt] == 0)
        return true;
    char text[kStatusSize + 1] = {};
    // The marker is shown in the log with a dot for each unprintable byte, since the scanner may
    // have sent anything here.
    for (std::size_t i = 0; i < kSenseLength; ++i)
        text[i] = status[i] >= 0x20 && status[i] < 0x7F ? static_cast<char>(status[i]) : '.';
    LogNetworkError("quickScanSend:Sense error. ('%s'), Sense=0x%02x%02x\n", text, status[kAscAt], status[kAscqAt]);
    return false;
}

// Like the start of quickScanSend, but with no data phase and no second status. Only the marker of
// the one status is checked.
bool quickRelease(int socket, const Key& key) {
    const auto command = CommandBlock(kRelease, 0, 0, 0, key);
    ssize_t sent = 0;
    if (!SendAll(socket, command.data(), command.size(), &sent)) {
        LogNetworkError("quickRelease: Error %d in send 1.\n", sent < 0 ? errno : static_cast<int>(sent));
        return false;
    }
    std::array<uint8_t, kStatusSize> status{};
    if (!quickReceive(socket, status.data(), status.size()) || !StatusIsSense(status.data(), status.size())) {
        LogNetworkError("quickRelease: Error in sense 1\n");
        return false;
    }
    return true;
}

std::array<uint8_t, kConfirmationSize> ConfirmationDatagram() {
    std::array<uint8_t, kConfirmationSize> d{};
    // The marker goes low byte first: 10 gives byte 6 = 10 and byte 7 = 0. The remaining bytes are
    // zero.
    d[6] = static_cast<uint8_t>(kConfirmationMarker & 0xFF);
    d[7] = static_cast<uint8_t>(kConfirmationMarker >> 8);
    return d;
}

// Returns 1 for confirmed, 0 for a reply with a non-zero status, and -1 for a datagram that is no
// such reply. The caller may try again after -1 but takes 0 as the final answer.
int ReadConfirmationReply(const uint8_t* data, std::size_t size) {
    // Bytes 6-7 and the status at 10-13 must both be there.
    if (size < 14 || (data[6] | (data[7] << 8)) != kConfirmationMarker)
        return -1;
    uint32_t status = 0;
    for (int i = 0; i < 4; ++i)
        status |= uint32_t{data[10 + i]} << (8 * i);
    return status == 0 ? 1 : 0;
}

}  // namespace quickscsi

// Reads the seed, sends the password block computed from it with the commit byte, then releases
// the scanner, all on one connection. The result is true only if the release succeeded as well.
bool CommitNewIPsettingsOnTCP(uint32_t newAddress, uint16_t scanningPort, const std::string& passwordText,
                              const quickscsi::Key& key) {
    SocketScope s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd() < 0) {
        LogNetworkError("CommitNewIPsettingsOnTCP: Error %d in Socket creation\n", errno);
        return false;
    }
    const int on = 1;
    const int nagle = 0;
    if (setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &nagle, sizeof nagle) != 0) {
        LogNetworkError("CommitNewIPsettingsOnTCP: Error %d in TCP setsockopt\n", errno);
        return false;
    }
    const sockaddr_in to = Endpoint(newAddress, scanningPort);
    if (!ConnectWithin(s.fd(), to, kConnectWaitMs)) {
        LogNetworkError("CommitNewIPsettingsOnTCP: Error %d in Socket connect.\n", errno);
        return false;
    }
    uint8_t seedBytes[2] = {};
    if (!quickscsi::quickScanSend(s.fd(), 0, seedBytes, 2, settings::kPasswordType, settings::kSeedQualifier, key)) {
        LogNetworkError("CommitNewIPsettingsOnTCP: Failed to get scanner seed.\n");
        return false;
    }
    // The seed arrives high byte first: bytes 0x12 0x34 give 0x1234.
    const auto seed = static_cast<uint16_t>(seedBytes[0] << 8 | seedBytes[1]);
    password::ScopedBlock block;
    // The block is made from the seed this connection read, so it is
    // always whole (the device's "Password error." cannot arise here).
    password::ComputeBlock(passwordText, seed, block.bytes);
    block.size = password::kBlockSize;
    uint8_t commit[password::kBlockSize + 1];
    std::memcpy(commit, block.bytes.data(), password::kBlockSize);
    commit[password::kBlockSize] = 2;  // apply and finish
    const bool confirmed = quickscsi::quickScanSend(s.fd(), 1, commit, static_cast<int>(sizeof commit),
                                                    settings::kSettingType, settings::kCommitQualifier, key);
    // Wiped before the result is looked at, so the failure path leaves no copy of the block on the
    // stack either.
    password::Wipe(commit, sizeof commit);
    if (!confirmed) {
        LogNetworkError("CommitNewIPsettingsOnTCP: Failed to confirm.\n");
        return false;
    }
    return quickscsi::quickRelease(s.fd(), key);
}

// Sends the confirmation request from this computer's address and waits for the scanner's reply,
// at most twice. In the worst case it therefore takes about twice `waitMs`.
bool ConfirmNewIPsettingsOnUDP(const std::array<char, kHostAddressAnswerSize>& answer, uint32_t newAddress,
                               uint16_t scanningPort, uint32_t waitMs) {
    SocketScope s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    if (s.fd() < 0 || setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        LogNetworkError("Error %d in UDP setsockopt\n", errno);
        return false;
    }
    std::string scanner;
    std::string computer;
    // The answer holds the scanner's and the computer's address texts; the second one is used for
    // binding.
    SplitHostAddressAnswer(answer, &scanner, &computer);
    uint32_t local = 0;
    if (!ParseDottedAddress(computer, &local)) {
        // No second text, or no address in it: nothing to bind to.
        LogNetworkError("Error %d in UDP Socket bind.\n", EINVAL);
        return false;
    }
    const sockaddr_in from = Endpoint(local, scanningPort);
    // Binding fixes the source address, so the request leaves under the address in the answer, and
    // the scanning port is used at both ends.
    if (bind(s.fd(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        LogNetworkError("Error %d in UDP Socket bind.\n", errno);
        return false;
    }
    const sockaddr_in to = Endpoint(newAddress, scanningPort);
    const auto datagram = quickscsi::ConfirmationDatagram();
    // UDP may lose either datagram, so the request is sent again after a time-out, a receive error
    // or a datagram that does not count.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The result is not tested: a request that did not go out ends as a missing reply or a
        // receive error below.
        sendto(s.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const uint64_t deadline = plat::TickCount64() + waitMs;
        const int w = WaitReadable(s.fd(), deadline);
        if (w == 0) {
            LogNetworkError("No confirmation reply from scanner\n");
            continue;
        }
        uint8_t reply[512];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n =
            w < 0 ? -1 : recvfrom(s.fd(), reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0) {
            LogNetworkError("Recv error %d\n", errno);
            continue;
        }
        // Only the scanner at its new address confirms: another sender's
        // datagram counts as no confirmation.
        if (senderLength != sizeof sender || sender.sin_addr.s_addr != to.sin_addr.s_addr ||
            sender.sin_port != to.sin_port)
            continue;
        const int r = quickscsi::ReadConfirmationReply(reply, static_cast<std::size_t>(n));
        if (r >= 0)
            return r == 1;
    }
    return false;
}

}  // namespace qln::spanlar
