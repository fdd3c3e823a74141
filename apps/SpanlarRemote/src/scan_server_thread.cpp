// One client session: command blocks from the client, the matching scanner
// library operation under the program's scanner lock, status replies and data.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "ethernet/ethernet_scanner.h"
#include "platform/clock.h"
#include "remote/command_guard.h"
#include "remote/scan_server.h"
#include "transport/scsi_commands.h"

namespace qln::remote {

namespace {

std::mutex g_logLock;
std::function<void(const std::string&)> g_logSink;
// Whether a sink is installed: without one no line is formatted.
std::atomic<bool> g_logOn{false};

constexpr int kPollSliceMs = 50;

// The most one send call hands the kernel. The socket is ours for the whole
// call, so the client's acknowledgements wait until it returns: a megabyte in
// one call stalls once the client's window is full, while the client has
// already emptied it. Between calls of this size the window opens again and
// the client keeps receiving while the next slice is copied in.
constexpr std::size_t kSendSliceBytes = 256 * 1024;

// The first bytes of the parts, at most `cap`, as parts of their own; returns
// how many (at most `room`).
int FirstBytes(const iovec* parts, int count, std::size_t cap, iovec* out, int room) {
    int n = 0;
    for (int i = 0; i < count && n < room && cap > 0; ++i) {
        out[n] = parts[i];
        out[n].iov_len = std::min(out[n].iov_len, cap);
        cap -= out[n].iov_len;
        ++n;
    }
    return n;
}

// The largest data buffer a session keeps between commands.
constexpr std::size_t kKeptIoBufferBytes = 65536;

// A SEND of status data with this qualifier stops the scan.
constexpr int kStatusDataType = 0x80;
constexpr int kStopQualifier = 1;
// What the scanner answers an image READ without a scan (command sequence
// error), and what a client whose scan another one ended is told (aborted).
constexpr int kSenseSequenceError = 0x2C00;
constexpr int kSenseScanAborted = 0xD002;

// The longest a transfer of `length` bytes may take from its start: the
// socket time-out plus the length at the least rate the library's own
// transport accepts from a scanner.
uint64_t TransferBoundMs(uint32_t timeoutMs, std::size_t length) {
    const uint64_t rate = qln::lowlevel::kEthernetMinDataRate;
    return uint64_t{timeoutMs} + (uint64_t{length} * 1000 + rate - 1) / rate;
}

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be24(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

}  // namespace

void SetLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard l(g_logLock);
    g_logSink = std::move(sink);
    g_logOn = static_cast<bool>(g_logSink);
}

void LogMessage(const char* format, ...) {
    if (!g_logOn.load(std::memory_order_relaxed))
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);  // longer messages are cut, never overrun
    va_end(args);
    std::lock_guard l(g_logLock);
    if (g_logSink)
        g_logSink(text);
}

// ---------------------------------------------------------------------------
CommandDecision DecideCommand(std::span<const uint8_t, kCommandBlockLength> b, const ServerSafety& safety) {
    CommandDecision d;
    auto capped = [&](uint32_t length) {
        d.length = length;
        if (length > safety.maxTransferBytes) {
            d.kind = CommandDecision::Refuse;
            d.asc = 0x24;
        }
    };
    switch (b[0]) {
    case 0x00:
    case 0x16:
    case 0x17:
        d.kind = CommandDecision::NoData;
        break;
    case 0x31:
        d.kind = CommandDecision::NoData;
        d.touchesImage = true;
        break;
    case 0x12:
        if (b[1] > 1)
            return d;  // no reply
        d.kind = CommandDecision::DataIn;
        d.length = b[4];
        break;
    case 0x1B:
        d.kind = CommandDecision::DataOut;
        d.length = b[4];
        break;
    case 0x1C:
        d.kind = CommandDecision::DataIn;
        capped(Be16(b.data() + 3));
        break;
    case 0x1D:
        d.kind = CommandDecision::DataOut;
        capped(Be16(b.data() + 3));
        break;
    case 0x24:
        d.kind = CommandDecision::DataOut;
        d.length = Be16(b.data() + 7);
        if (d.length > kSetWindowBufferLength) {
            d.kind = CommandDecision::Refuse;
            d.asc = 0x24;
            d.closeAfterRefusal = true;
        }
        break;
    case 0x28:
        d.kind = CommandDecision::DataIn;
        capped(Be24(b.data() + 6));
        break;
    case 0x2A:
        d.kind = CommandDecision::DataOut;
        capped(Be16(b.data() + 7));
        break;
    case 0x3B: {
        d.kind = CommandDecision::DataOut;
        capped(Be16(b.data() + 7));
        break;
    }
    case 0x34:
    case 0x3C:
        d.kind = CommandDecision::DataIn;
        capped(Be16(b.data() + 7));
        break;
    default:
        break;  // unknown operation: no reply
    }
    if (d.kind == CommandDecision::DataOut && GuardRefusesBlock(b, safety)) {
        d.kind = CommandDecision::Refuse;
        d.asc = kRefusedBlockAsc;
    }
    return d;
}

// ---------------------------------------------------------------------------
CScanServerThread::CScanServerThread(ScanServerShared& shared, int connection, int scannerHandle)
    : m_shared(shared), E(shared.entries()), m_id(shared.NextSessionId()), m_connection(connection),
      m_scanner(scannerHandle) {}

CScanServerThread::~CScanServerThread() {
    Stop();
    StopReadAhead();
    // After a normal end the thread has released and closed everything; the
    // scanner lock (which a busy session may hold) is taken only otherwise.
    if (m_scannerOpened || m_shared.ReservationOwner() == m_id) {
        std::lock_guard l(m_shared.ScannerLock);
        StopOwnScan();
        ReleaseIfOwner();
        CloseScannerIfOpen();
    }
    if (m_connection >= 0)
        ::close(m_connection);
}

void CScanServerThread::SetState(ThreadState s) {
    std::lock_guard l(m_stateLock);
    m_state = s;
}

ThreadState CScanServerThread::GetState() const {
    std::lock_guard l(m_stateLock);
    return m_state;
}

bool CScanServerThread::HoldsReservation() const {
    std::lock_guard l(m_shared.ScannerLock);
    return m_shared.ReservationOwner() == m_id;
}

bool CScanServerThread::Start() {
    if (!Stop()) {
        SetState(ThreadState::Failed);
        return false;
    }
    SetState(ThreadState::Starting);
    m_stopRequested = false;
    {
        std::lock_guard l(m_ahead.lock);
        m_ahead.quit = m_ahead.run = false;
    }
    m_started = false;
    m_thread = std::thread([this] { ThreadMain(); });
    std::unique_lock l(m_startedLock);
    m_startedCv.wait(l, [this] { return m_started; });
    return true;
}

bool CScanServerThread::Stop() {
    if (!m_thread.joinable())
        return true;
    {
        std::lock_guard l(m_stateLock);
        if (m_state != ThreadState::Stopped && m_state != ThreadState::Failed)
            m_state = ThreadState::Stopping;
    }
    m_stopRequested = true;
    // The thread notices the request between poll slices; the shutdown makes
    // a pending receive or send return at once.
    if (m_connection >= 0)
        ::shutdown(m_connection, SHUT_RDWR);
    m_thread.join();
    std::lock_guard l(m_stateLock);
    if (m_state != ThreadState::Failed)
        m_state = ThreadState::Stopped;
    return true;
}

void CScanServerThread::ReleaseIfOwner() {
    auto& r = m_shared.reservation;
    if (r.owner == m_id) {
        if (m_scanner > 0 && E.ReleaseUnit)
            E.ReleaseUnit(m_scanner);
        m_shared.SetReservation({});
    }
}

void CScanServerThread::CloseScannerIfOpen() {
    if (m_scannerOpened && m_scanner > 0 && E.CloseScanner)
        E.CloseScanner(m_scanner);
    m_scannerOpened = false;
    m_scanner = 0;
}

void CScanServerThread::ThreadMain() {
    {
        std::lock_guard l(m_startedLock);
        m_started = true;
    }
    m_startedCv.notify_all();

    const int one = 1;
    if (::setsockopt(m_connection, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        ::shutdown(m_connection, SHUT_RDWR);
        SetState(ThreadState::Failed);
        return;
    }
    // The buffer sizes are left to the kernel: fixing them turns off its
    // automatic sizing and costs a good part of the rate on fast links.
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that vanishes without closing (power off, cable) is found by
    // keep-alive probes: first after 60 s of quiet, then 5 probes 10 s apart.
    const int keepIdle = 60, keepInterval = 10, keepCount = 5;
    ::setsockopt(m_connection, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_KEEPIDLE, &keepIdle, sizeof keepIdle);
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_KEEPINTVL, &keepInterval, sizeof keepInterval);
    ::setsockopt(m_connection, IPPROTO_TCP, TCP_KEEPCNT, &keepCount, sizeof keepCount);

    LogMessage("Open of scanner\n");
    const int handle = m_scanner;
    int opened;
    {
        std::lock_guard l(m_shared.ScannerLock);
        opened = E.OpenScanner ? E.OpenScanner(handle) : -111;
        m_scannerOpened = opened == 0;
        if (opened != 0)
            m_scanner = 0;  // nothing to close
    }
    if (opened != 0) {
        ::shutdown(m_connection, SHUT_RDWR);
        SetState(ThreadState::Failed);
        return;
    }
    SetState(ThreadState::Running);
    CommandLoop();
    StopReadAhead();
    {
        std::lock_guard l(m_shared.ScannerLock);
        StopOwnScan();
        ReleaseIfOwner();
        CloseScannerIfOpen();
    }
    ::shutdown(m_connection, SHUT_RDWR);
    SetState(ThreadState::Stopped);
}

void CScanServerThread::CommandLoop() {
    int S = 0;
    try {
        for (;;) {
            if (m_stopRequested || GetState() == ThreadState::Stopping)
                return;
            std::array<uint8_t, kCommandBlockLength> block{};
            ReceiveDataFromClient(block.data(), block.size(), true);
            LogMessage("Data:%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x\n", block[0], block[1], block[2],
                       block[3], block[4], block[5], block[6], block[7], block[8], block[9]);
            if (!ServeCommand(block, S))
                break;
            if (S != kResultGood && S != kResultCheckCondition && S != kResultReserved && S != kResultBadReply) {
                std::lock_guard l(m_shared.ScannerLock);
                StopOwnScan();
                ReleaseIfOwner();
                CloseScannerIfOpen();
                return;
            }
        }
    } catch (const std::exception&) {
        // A transfer failed or the peer left; the caller releases and closes.
    }
}

// ---------------------------------------------------------------------------
std::array<uint8_t, 28> CScanServerThread::BuildReply(int S) {
    std::array<uint8_t, 28> r{};
    std::array<uint8_t, 18> sense{};
    sense[0] = 0xF0;
    sense[7] = 0x0F;
    BuildStatusReply(r, 0, sense);
    if (S != 0) {
        r[9] = static_cast<uint8_t>(S & 0xFF);
        if (S != kResultReserved && m_scanner > 0 && E.GetLastAsc) {
            const int asc = E.GetLastAsc(m_scanner);
            r[22] = static_cast<uint8_t>((asc >> 8) & 0xFF);
            r[23] = static_cast<uint8_t>(asc & 0xFF);
        }
    }
    return r;
}

std::array<uint8_t, 28> CScanServerThread::ReservedReply() {
    std::array<uint8_t, 28> r{};
    std::array<uint8_t, 18> sense{};
    sense[0] = 0xF0;
    sense[1] = 1;
    sense[7] = 0x0F;
    BuildStatusReply(r, kResultReserved, sense);
    return r;
}

std::array<uint8_t, 28> CScanServerThread::RefusalReply(uint8_t asc, uint8_t ascq) {
    std::array<uint8_t, 28> r{};
    std::array<uint8_t, 18> sense{};
    sense[0] = 0xF0;
    sense[1] = 1;
    sense[7] = 0x0F;
    sense[12] = asc;
    sense[13] = ascq;
    BuildStatusReply(r, kResultCheckCondition, sense);
    return r;
}

bool CScanServerThread::ScannerReservedByOther(uint32_t now) {
    auto& res = m_shared.reservation;
    if (res.owner == m_id) {
        res.lastActivity = now;
        return false;
    }
    if (res.owner == 0)
        return false;
    const uint32_t hold = res.explicitReservation ? kExplicitHoldMs : kImplicitHoldMs;
    if (static_cast<uint32_t>(now - res.lastActivity) <= hold)
        return true;
    // The release ends the holder's scan on the scanner: its client must not
    // take what it read so far for the whole page.
    if (m_scanner > 0 && E.ReleaseUnit)
        E.ReleaseUnit(m_scanner);
    CutScanOfOther(res.owner);
    m_shared.SetReservation({});
    return false;
}

void CScanServerThread::CutScanOfOther(uint64_t owner) {
    if (owner == 0 || owner == m_id || m_shared.scanOwner != owner)
        return;
    m_shared.scanOwner = 0;
    m_shared.cutScans.push_back(owner);
    LogMessage("Scan of another client ended\n");
}

void CScanServerThread::StopOwnScan() {
    auto& cut = m_shared.cutScans;
    cut.erase(std::remove(cut.begin(), cut.end(), m_id), cut.end());
    if (m_shared.scanOwner != m_id)
        return;
    // What the scanner holds of the page goes with the client that asked for it.
    if (m_scanner > 0 && E.Send)
        E.Send(m_scanner, nullptr, 0, kStatusDataType, kStopQualifier);
    m_shared.scanOwner = 0;
}

bool CScanServerThread::ServeCommand(const std::array<uint8_t, kCommandBlockLength>& b, int& S) {
    const CommandDecision d = DecideCommand(b, m_shared.safety());
    if (d.kind == CommandDecision::NoReply)
        return true;
    // An image read that the pieces read ahead answer whole needs no scanner.
    if (d.kind == CommandDecision::DataIn && b[0] == 0x28 && b[2] == 0 && Be16(b.data() + 4) == 0 &&
        ServeImageReadAhead(d.length)) {
        S = kResultGood;
        return true;
    }
    PauseReadAhead();
    if (d.kind == CommandDecision::Refuse) {
        LogMessage("Refused command %02x (length %u)\n", b[0], d.length);
        SendReply(RefusalReply(d.asc, d.ascq));
        return !d.closeAfterRefusal;
    }

    const uint8_t op = b[0];
    // The data of the exchange; the transfers with the client run without
    // the scanner lock (a client that takes its time holds only itself).
    // Image reads have a buffer of their own; the others start from zeros,
    // so nothing of an earlier exchange can reach the client.
    std::vector<uint8_t>& io = m_ioBuffer;
    if (!(op == 0x28 && b[2] == 0 && Be16(b.data() + 4) == 0)) {
        const std::size_t ioLength = std::max<std::size_t>(std::size_t{d.length} + 1, kSetWindowBufferLength);
        if (io.size() < ioLength)
            io.resize(ioLength);
        std::fill(io.begin(), io.begin() + static_cast<std::ptrdiff_t>(ioLength), 0);
    }
    if (d.kind == CommandDecision::DataOut) {
        // Every data-out operation is refused while another client holds the
        // scanner; the client's bytes are taken only when it may go ahead.
        bool reservedBefore;
        {
            std::lock_guard lock(m_shared.ScannerLock);
            reservedBefore = ScannerReservedByOther(plat::TickCount());
            if (reservedBefore || op == 0x1B || op == 0x24)
                DropReadAhead();
        }
        if (reservedBefore) {
            SendReply(ReservedReply());
            return true;
        }
        SendReply(BuildReply(0));  // go-ahead: no scanner involved
        ReceiveDataFromClient(io.data(), d.length);
    }

    std::unique_lock lock(m_shared.ScannerLock);
    auto& res = m_shared.reservation;
    const uint32_t now = plat::TickCount();
    const bool reserved = ScannerReservedByOther(now);

    const int h = m_scanner;
    // Bytes read ahead belong to this session's scan: a new window or scan,
    // the end of the scan or of the reservation drops them.
    if (res.owner != m_id || op == 0x16 || op == 0x17 || op == 0x1B || op == 0x24 || op == 0x31)
        DropReadAhead();

    // What goes to the client once the lock is given back: one reply, or
    // the reply, the data and the reply again.
    std::array<uint8_t, 28> reply{};
    const uint8_t* data = nullptr;
    std::size_t count = 0;
    bool withData = false, answering = false;
    auto answer = [&](const std::array<uint8_t, 28>& r) {
        reply = r;
        answering = true;
        withData = false;
    };
    auto answerWithData = [&](const std::array<uint8_t, 28>& r, const uint8_t* bytes, std::size_t n) {
        reply = r;
        answering = true;
        withData = true;
        data = bytes;
        count = n;
    };
    auto dataIn = [&](std::size_t n, std::array<uint8_t, 28>& r, bool follows) {
        r[11] = follows ? 0 : 1;
        if (follows)
            answerWithData(r, io.data(), n);
        else
            answer(r);
    };
    auto ascOf = [&](const std::array<uint8_t, 28>& r) { return (r[22] << 8) | r[23]; };
    auto ruleA = [&](int s, const std::array<uint8_t, 28>& r) {
        return s == 0 || (s == 2 && ascOf(r) != 0x2400);
    };
    auto ruleB = [&](int s, const std::array<uint8_t, 28>& r) { return s == 0 || (s == 2 && ascOf(r) == 0); };
    auto noDataReply = [&](int s) {
        auto r = BuildReply(s);
        r[11] = (s != 0 && s != 2) ? 1 : 0;
        answer(r);
    };
    // A reply that tells the client only count of the length asked arrive.
    auto markShort = [](std::array<uint8_t, 28>& r, uint32_t length, std::size_t delivered) {
        const uint32_t residue = length - static_cast<uint32_t>(delivered);
        r[12] = 0x20;
        r[13] = static_cast<uint8_t>(residue >> 24);
        r[14] = static_cast<uint8_t>(residue >> 16);
        r[15] = static_cast<uint8_t>(residue >> 8);
        r[16] = static_cast<uint8_t>(residue);
    };
    // A data-in READ other than image data: the bytes the library delivered.
    auto readData = [&](int s, std::array<uint8_t, 28>& r, std::size_t delivered) {
        if (d.length == 0) {
            r[11] = 1;
            answer(r);
            return;
        }
        const bool follows = ruleB(s, r);
        if (follows && delivered < d.length)
            markShort(r, d.length, delivered);
        dataIn(follows ? delivered : 0, r, follows);
    };
    auto clampCount = [](int got, uint32_t length) {
        return static_cast<std::size_t>(std::clamp<int64_t>(got, 0, length));
    };

    if (d.kind == CommandDecision::DataOut && reserved) {
        // Another client took the scanner while this one sent its data.
        answer(ReservedReply());
    } else {
        switch (op) {
        case 0x00:
            S = E.TestUnitReady(h);
            {
                auto r = BuildReply(S);
                r[11] = (S == 0 || S == 2) ? 0 : 1;
                answer(r);
            }
            break;
        case 0x12: {
            S = b[1] == 0 ? E.Inquiry(h, io.data(), static_cast<int>(d.length))
                          : E.InquiryPage(h, io.data(), static_cast<int>(d.length), b[2]);
            auto r = BuildReply(S);
            dataIn(d.length, r, ruleA(S, r));
            break;
        }
        case 0x16:
            if (reserved || res.owner == m_id) {
                answer(ReservedReply());
                break;
            }
            S = E.ReserveUnit(h);
            noDataReply(S);
            if (S == 0)
                m_shared.SetReservation({m_id, now, true});
            break;
        case 0x17:
            if (reserved) {
                answer(ReservedReply());
                break;
            }
            S = E.ReleaseUnit(h);
            noDataReply(S);
            m_shared.SetReservation({});
            break;
        case 0x1B:
            CutScanOfOther(m_shared.scanOwner);
            S = E.Scan(h, io.data(), static_cast<int>(d.length));
            if (S == 0) {
                m_shared.scanOwner = m_id;
                auto& cut = m_shared.cutScans;
                cut.erase(std::remove(cut.begin(), cut.end(), m_id), cut.end());
            }
            noDataReply(S);
            break;
        case 0x1C: {
            S = E.ReceiveDiagnostic(h, io.data(), static_cast<int>(d.length));
            auto r = BuildReply(S);
            dataIn(d.length, r, ruleA(S, r));
            break;
        }
        case 0x1D:
            S = E.SendDiagnostic(h, io.data(), static_cast<int>(d.length));
            noDataReply(S);
            break;
        case 0x24:
            // A new window ends whatever scan runs on the scanner.
            CutScanOfOther(m_shared.scanOwner);
            if (res.owner == 0 && E.ReserveUnit(h) == 0)
                m_shared.SetReservation({m_id, now, false});
            S = E.SetWindow(h, io.data(), static_cast<int>(d.length));
            noDataReply(S);
            break;
        case 0x28: {
            const uint8_t type = b[2];
            const uint32_t qualifier = Be16(b.data() + 4);
            const bool image = type == 0 && qualifier == 0;
            if (reserved && (image || type == 0xFE)) {
                answer(ReservedReply());
                break;
            }
            if (image) {
                if (m_shared.scanOwner != m_id) {
                    // Only the session that started the scan reads its image.
                    auto& cut = m_shared.cutScans;
                    const bool wasCut = std::find(cut.begin(), cut.end(), m_id) != cut.end();
                    cut.erase(std::remove(cut.begin(), cut.end(), m_id), cut.end());
                    DropReadAhead();
                    S = kResultCheckCondition;
                    answer(RefusalReply(wasCut ? kSenseScanAborted >> 8 : kSenseSequenceError >> 8,
                                        wasCut ? kSenseScanAborted & 0xFF : kSenseSequenceError & 0xFF));
                    break;
                }
                const ImageResult got = ReadImage(d.length);
                S = got.S;
                auto r = got.reply;
                const auto delivered = static_cast<uint32_t>(got.count);
                if (S == 0 && delivered == d.length && d.length != 0 && res.owner == m_id && !m_stopRequested) {
                    StartReadAhead(d.length);
                    m_watchForCommand = true;
                }
                if (S == 0 && delivered != d.length) {
                    r[9] = 0;
                    r[11] = 0;
                    markShort(r, d.length, delivered);
                    if (delivered != 0)
                        answerWithData(r, got.data, delivered);
                    else
                        answer(r);
                } else if (r[22] == 0x3B) {
                    // End of the medium: the flag, not the status, tells the
                    // client; with S = 2 the client goes on to the flag (byte 11
                    // clear), sets its delivered length to 0 and ends the scan.
                    r[9] = 0;
                    r[12] = 0x40;
                    r[11] = S == 2 ? 0 : 1;
                    answer(r);
                } else {
                    r[11] = S == 0 ? 0 : 1;
                    if (S == 0)
                        answerWithData(r, got.data, d.length);
                    else
                        answer(r);
                }
                break;
            }
            if (type == kStatusDataType && qualifier == 0) {
                auto& cache = m_shared.statusCache;
                std::array<uint8_t, 28> r{};
                std::size_t delivered = 0;
                if (cache.filled && d.length <= static_cast<uint32_t>(cache.length) &&
                    static_cast<uint32_t>(now - cache.tick) < kStatusCacheMs) {
                    std::memcpy(io.data(), cache.data.data(), d.length);
                    delivered = d.length;
                    r = cache.reply;
                    S = cache.result;
                } else {
                    int got = 0;
                    S = E.Read(h, io.data(), static_cast<int>(d.length), type, static_cast<int>(qualifier), &got);
                    delivered = clampCount(got, d.length);
                    r = BuildReply(S);
                    if (delivered > 68 && io[28] >= 70)
                        io[68] = 1;
                    // Blocks longer than the cache are not cached.
                    if (delivered <= cache.data.size()) {
                        std::memcpy(cache.data.data(), io.data(), delivered);
                        cache.length = static_cast<int>(delivered);
                        cache.result = S;
                        cache.reply = r;
                        cache.tick = now;
                        cache.filled = true;
                    } else {
                        cache.filled = false;
                    }
                }
                readData(S, r, delivered);
                break;
            }
            int got = 0;
            S = E.Read(h, io.data(), static_cast<int>(d.length), type, static_cast<int>(qualifier), &got);
            auto r = BuildReply(S);
            readData(S, r, clampCount(got, d.length));
            break;
        }
        case 0x2A: {
            const uint8_t type = b[2];
            const uint32_t qualifier = Be16(b.data() + 4);
            if (type == kStatusDataType && (qualifier == 1 || qualifier == 2)) {
                CutScanOfOther(m_shared.scanOwner);
                if (res.owner == m_id && !res.explicitReservation) {
                    E.ReleaseUnit(h);
                    m_shared.SetReservation({});
                }
            }
            S = E.Send(h, io.data(), static_cast<int>(d.length), type, static_cast<int>(qualifier));
            noDataReply(S);
            break;
        }
        case 0x31: {
            if (reserved) {
                answer(ReservedReply());
                break;
            }
            const int function = b[1];
            if (function == 0 || function == 1)
                CutScanOfOther(m_shared.scanOwner);  // the sheet moves: the scan ends
            if ((function == 0 || function == 1) && res.owner == m_id && !res.explicitReservation) {
                E.ReleaseUnit(h);
                m_shared.SetReservation({});
            }
            S = E.ObjectPosition(h, function, static_cast<int>(Be24(b.data() + 2)));
            noDataReply(S);
            break;
        }
        case 0x34: {
            if (reserved) {
                answer(ReservedReply());
                break;
            }
            S = E.GetBufferStatus(h, io.data(), static_cast<int>(d.length));
            auto r = BuildReply(S);
            dataIn(d.length, r, S == 0);
            break;
        }
        case 0x3B:
            if (GuardRefusesData(b, std::span<const uint8_t>(io.data(), d.length), m_shared.safety())) {
                LogMessage("Refused command %02x (length %u)\n", op, d.length);
                answer(RefusalReply(kRefusedDataAsc, 0));
                S = kResultCheckCondition;
                break;
            }
            S = E.WriteBuffer(h, io.data(), b[1], b[2], static_cast<int>(Be24(b.data() + 3)),
                              static_cast<int>(d.length));
            noDataReply(S);
            break;
        case 0x3C: {
            const uint8_t id = b[2];
            if (reserved && (id == 0x14 || id == 0x15 || id == 0x39)) {
                answer(ReservedReply());
                break;
            }
            S = E.ReadBuffer(h, io.data(), b[1], id, static_cast<int>(Be24(b.data() + 3)),
                             static_cast<int>(d.length));
            auto r = BuildReply(S);
            dataIn(d.length, r, ruleA(S, r));
            break;
        }
        default:
            break;
        }
    }
    lock.unlock();
    if (answering) {
        if (withData)
            SendReplyAndData(reply, data, count);
        else
            SendReply(reply);
    }
    // A large buffer is not kept: idle sessions of a client that once asked
    // for megabytes would hold them all.
    if (io.size() > kKeptIoBufferBytes)
        std::vector<uint8_t>().swap(io);
    return true;
}

// ---------------------------------------------------------------------------
// Image reads and the read ahead. Called with the scanner lock held and the
// read ahead paused.
CScanServerThread::ImageResult CScanServerThread::ReadImage(uint32_t length) {
    ImageResult out;
    if (m_imageBuffer.size() < std::size_t{length} + 1)
        m_imageBuffer.resize(std::size_t{length} + 1);
    out.data = m_imageBuffer.data();
    auto& a = m_ahead;
    auto readScanner = [&](uint8_t* into, uint32_t want, int& S) {
        int count = static_cast<int>(want);
        S = E.Read(m_scanner, into, static_cast<int>(want), 0, 0, &count);
        if (count < 0 || static_cast<uint32_t>(count) > want)
            count = S == 0 ? static_cast<int>(want) : 0;
        return static_cast<std::size_t>(count);
    };
    std::unique_lock l(a.lock);
    if (a.ready.empty()) {
        l.unlock();
        out.count = readScanner(m_imageBuffer.data(), length, out.S);
        out.reply = BuildReply(out.S);
        return out;
    }
    if (a.ready.front().failed) {
        out.S = a.ready.front().S;
        out.reply = a.ready.front().reply;
        l.unlock();
        DropReadAhead();
        return out;
    }
    out.reply = BuildReply(0);
    if (length == 0)
        return out;  // nothing asked: the bytes read ahead wait for the next read
    // The pieces in order; a failed one stays to answer the next read, a short
    // one ends the data.
    std::size_t have = 0;
    bool more = true;
    while (have < length && !a.ready.empty()) {
        if (a.ready.front().failed) {
            more = false;
            break;
        }
        bool usedUp = false, shortEnd = false;
        have += TakeFromFrontPiece(have, length - have, usedUp, shortEnd);
        if (!usedUp)
            break;
        more = !shortEnd;
        if (!more)
            break;
    }
    out.data = m_imageBuffer.data();
    // Fewer bytes than asked and nothing more read ahead: the rest from the
    // scanner (unless the data ended); a failure there answers the next read.
    if (have < length && more && a.ready.empty()) {
        l.unlock();
        int S2 = 0;
        const std::size_t extra = readScanner(m_imageBuffer.data() + have, length - static_cast<uint32_t>(have), S2);
        if (S2 == 0) {
            have += extra;
        } else {
            Piece failed;
            failed.failed = true;
            failed.S = S2;
            failed.reply = BuildReply(S2);
            l.lock();
            a.ready.push_back(std::move(failed));
        }
    }
    out.count = have;
    return out;
}

std::size_t CScanServerThread::TakeFromFrontPiece(std::size_t at, std::size_t n, bool& usedUp, bool& shortEnd) {
    auto& a = m_ahead;
    Piece& p = a.ready.front();
    std::size_t taken = 0;
    if (at == 0 && p.offset == 0 && p.count == n) {
        m_imageBuffer.swap(p.data);  // the usual case: no copy
        taken = n;
    } else {
        taken = std::min<std::size_t>(p.count, n);
        if (m_imageBuffer.size() < at + taken + 1)
            m_imageBuffer.resize(at + taken + 1);
        std::memcpy(m_imageBuffer.data() + at, p.data.data() + p.offset, taken);
        p.offset += taken;
    }
    p.count -= taken;
    shortEnd = p.shortEnd;
    usedUp = p.count == 0;
    if (usedUp) {
        if (!p.data.empty())
            a.spare.push_back(std::move(p.data));
        a.ready.pop_front();
    }
    return taken;
}

bool CScanServerThread::ServeImageReadAhead(uint32_t length) {
    if (length == 0 || m_stopRequested || m_shared.ReservationOwner() != m_id)
        return false;
    auto& a = m_ahead;
    {
        std::unique_lock l(a.lock);
        // The next piece, unless the helper has stopped without one.
        a.cv.wait(l, [&] { return !a.ready.empty() || !(a.run || a.reading) || m_stopRequested; });
        if (a.ready.empty() || a.ready.front().failed || a.ready.front().count < length)
            return false;
        bool usedUp = false, shortEnd = false;
        TakeFromFrontPiece(0, length, usedUp, shortEnd);
        const bool dataEnded = usedUp && shortEnd;
        // A full read went out: the helper goes on (again) with this length,
        // unless the data ended or a failure waits in the queue.
        if (!a.quit && !dataEnded && (a.ready.empty() || !(a.ready.back().failed || a.ready.back().shortEnd))) {
            a.run = true;
            a.length = length;
        }
    }
    a.cv.notify_all();
    {
        // The reservation's activity; when the lock is busy the helper's
        // next read marks it.
        std::unique_lock s(m_shared.ScannerLock, std::try_to_lock);
        if (s.owns_lock() && m_shared.reservation.owner == m_id)
            m_shared.reservation.lastActivity = plat::TickCount();
    }
    auto r = BuildReply(0);
    r[11] = 0;
    SendReplyAndData(r, m_imageBuffer.data(), length);
    m_watchForCommand = true;
    return true;
}

void CScanServerThread::DropReadAhead() {
    std::lock_guard l(m_ahead.lock);
    for (auto& p : m_ahead.ready)
        if (!p.data.empty())
            m_ahead.spare.push_back(std::move(p.data));
    m_ahead.ready.clear();
}

void CScanServerThread::StartReadAhead(uint32_t length) {
    auto& a = m_ahead;
    {
        std::lock_guard l(a.lock);
        if (a.quit || (!a.ready.empty() && (a.ready.back().failed || a.ready.back().shortEnd)))
            return;
        a.run = true;
        a.length = length;
    }
    if (!a.thread.joinable())
        a.thread = std::thread([this] { ReadAheadMain(); });
    a.cv.notify_all();
}

void CScanServerThread::PauseReadAhead() {
    std::unique_lock l(m_ahead.lock);
    m_ahead.run = false;
    m_ahead.cv.wait(l, [this] { return !m_ahead.reading; });
}

void CScanServerThread::StopReadAhead() {
    {
        std::lock_guard l(m_ahead.lock);
        m_ahead.quit = true;
        m_ahead.run = false;
    }
    m_ahead.cv.notify_all();
    if (m_ahead.thread.joinable())
        m_ahead.thread.join();
    DropReadAhead();
}

void CScanServerThread::ReadAheadMain() {
    auto& a = m_ahead;
    std::unique_lock l(a.lock);
    for (;;) {
        a.cv.wait(l, [&] { return a.quit || (a.run && a.ready.size() < kReadAheadDepth); });
        if (a.quit)
            return;
        a.reading = true;
        const uint32_t length = a.length;
        std::vector<uint8_t> buffer;
        if (!a.spare.empty()) {
            buffer = std::move(a.spare.back());
            a.spare.pop_back();
        }
        l.unlock();
        Piece p;
        bool read = false;
        {
            // Waits while the session or another one uses the scanner.
            std::lock_guard s(m_shared.ScannerLock);
            if (m_shared.reservation.owner == m_id && m_scanner > 0 && !m_stopRequested) {
                if (buffer.size() < std::size_t{length} + 1)
                    buffer.resize(std::size_t{length} + 1);
                int count = static_cast<int>(length);
                const int S = E.Read(m_scanner, buffer.data(), static_cast<int>(length), 0, 0, &count);
                if (count < 0 || static_cast<uint32_t>(count) > length)
                    count = S == 0 ? static_cast<int>(length) : 0;
                p.count = S == 0 ? static_cast<std::size_t>(count) : 0;
                p.shortEnd = S == 0 && static_cast<uint32_t>(count) < length;
                p.failed = S != 0;
                p.S = S;
                if (S != 0)
                    p.reply = BuildReply(S);
                m_shared.reservation.lastActivity = plat::TickCount();
                read = true;
            }
        }
        l.lock();
        a.reading = false;
        if (read) {
            p.data = std::move(buffer);
            if (p.failed || p.shortEnd)
                a.run = false;  // nothing is read after the end or a failure
            a.ready.push_back(std::move(p));
        } else {
            a.spare.push_back(std::move(buffer));
            a.run = false;
        }
        a.cv.notify_all();
    }
}

// ---------------------------------------------------------------------------
void CScanServerThread::ReceiveDataFromClient(uint8_t* buffer, std::size_t length, bool waitingForCommand) {
    LogMessage("ReceiveDataFromClient bytes:%d\n", static_cast<int>(length));
    std::size_t missing = length;
    const uint32_t timeoutMs = m_shared.safety().socketTimeoutMs;
    uint64_t lastProgress = plat::TickCount64();
    // A command block's time runs from its first byte, a data phase's from
    // its start.
    uint64_t deadline = waitingForCommand ? 0 : lastProgress + TransferBoundMs(timeoutMs, length);
    plat::BriefWatch watch(waitingForCommand && m_watchForCommand ? m_shared.CommandWatchUs() : 0);
    m_watchForCommand = false;
    while (missing) {
        if (m_stopRequested)
            throw std::runtime_error("connection gracefully lost");
        const ssize_t r = ::recv(m_connection, buffer + (length - missing), missing, MSG_DONTWAIT);
        if (r > 0) {
            lastProgress = plat::TickCount64();
            if (deadline == 0)
                deadline = lastProgress + TransferBoundMs(timeoutMs, length);
            missing -= static_cast<std::size_t>(r);
            if (missing && timeoutMs && lastProgress >= deadline) {
                LogMessage("Client too slow timed out\n");
                throw csocket_error("timed out");
            }
            continue;
        }
        if (r == 0 || errno == ECONNRESET)
            throw std::runtime_error("connection gracefully lost");
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw csocket_error("Socket error");
        if (watch.LookAgain())
            continue;
        // Nothing there yet: wait a slice, so stop requests and the time-out are seen.
        pollfd p{m_connection, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR)
            throw csocket_error("Socket error");
        // Between commands (nothing of the next block yet) a client may stay
        // quiet as long as the idle limit allows (0: no limit; keep-alive
        // finds vanished peers); once a block or a data phase has begun, it
        // must go on within the socket time-out.
        // A slice cut short by a signal counts too: signals coming faster
        // than the slices must not hide a stalled client.
        const bool idle = waitingForCommand && missing == length;
        const uint32_t limit = idle ? m_shared.safety().idleTimeoutMs : timeoutMs;
        const uint64_t now = plat::TickCount64();
        if (ready <= 0 && limit && now - lastProgress >= limit) {
            LogMessage("Client %s timed out\n", idle ? "idle" : "stalled");
            throw csocket_error("timed out");
        }
        if (!idle && timeoutMs && now >= deadline) {
            LogMessage("Client too slow timed out\n");
            throw csocket_error("timed out");
        }
    }
    LogMessage("ReceivedFromClient bytes:%d\n", static_cast<int>(missing));
}

void CScanServerThread::SendDataToClient(const uint8_t* buffer, std::size_t length) {
    iovec part{const_cast<uint8_t*>(buffer), length};
    SendPartsToClient(&part, 1);
}

void CScanServerThread::SendReplyAndData(const std::array<uint8_t, 28>& reply, const uint8_t* data,
                                         std::size_t length) {
    iovec parts[3] = {{const_cast<uint8_t*>(reply.data()), reply.size()},
                      {const_cast<uint8_t*>(data), length},
                      {const_cast<uint8_t*>(reply.data()), reply.size()}};
    SendPartsToClient(parts, 3);
}

void CScanServerThread::SendPartsToClient(iovec* parts, int count) {
    const uint32_t timeoutMs = m_shared.safety().socketTimeoutMs;
    uint64_t lastProgress = plat::TickCount64();
    std::size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    const uint64_t deadline = lastProgress + TransferBoundMs(timeoutMs, total);
    int at = 0;
    for (;;) {
        while (at < count && parts[at].iov_len == 0)
            ++at;
        if (at == count)
            return;
        if (m_stopRequested)
            throw std::runtime_error("connection gracefully lost");
        iovec slice[4];
        msghdr m{};
        m.msg_iov = slice;
        m.msg_iovlen = static_cast<std::size_t>(FirstBytes(parts + at, count - at, kSendSliceBytes, slice, 4));
        const ssize_t r = ::sendmsg(m_connection, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            // Past the parts sent whole, into the one sent in part.
            auto sent = static_cast<std::size_t>(r);
            for (; at < count && sent >= parts[at].iov_len; ++at)
                sent -= parts[at].iov_len;
            if (sent) {
                parts[at].iov_base = static_cast<uint8_t*>(parts[at].iov_base) + sent;
                parts[at].iov_len -= sent;
            }
            lastProgress = plat::TickCount64();
            if (timeoutMs && lastProgress >= deadline && at < count) {
                LogMessage("Client too slow timed out\n");
                throw csocket_error("timed out");
            }
            continue;
        }
        if (r == 0)
            throw std::runtime_error("send() sent a different number of bytes than expected");
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw csocket_error("Socket error");
        pollfd p{m_connection, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR)
            throw csocket_error("Socket error");
        const uint64_t now = plat::TickCount64();
        if (ready <= 0 && timeoutMs && now - lastProgress >= timeoutMs) {
            LogMessage("Client stalled timed out\n");
            throw csocket_error("timed out");
        }
        if (timeoutMs && now >= deadline) {
            LogMessage("Client too slow timed out\n");
            throw csocket_error("timed out");
        }
    }
}

}  // namespace qln::remote
