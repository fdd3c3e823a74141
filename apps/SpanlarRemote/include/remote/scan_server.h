// The remote scan server's logic, free of widgets: the scanner library
// operations it uses, the state shared by all sessions (scanner lock,
// reservation, status cache, safety settings), one session per client
// connection (CScanServerThread) and the access list of allowed peers.
#pragma once

#include <sys/uio.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qln::remote {

// Shared by the session, the listener and the discovery responder.
enum class ThreadState { Starting = 1, Stopping = 2, Running = 4, Stopped = 8, Failed = 16 };

// The scanner library operations the server uses (the program binds them to
// libQlnLowLevel64.so; tests may bind them to the library linked in, or to a
// stand-in).
struct ScanEntries {
    int (*OpenLib)() = nullptr;
    int (*CloseLib)() = nullptr;
    int (*ApplyDataProcessing)(int on) = nullptr;
    int (*GetNextScanner)(int* h, int* isOpen, int first) = nullptr;
    unsigned (*GetHardwareType)(int h) = nullptr;
    int (*GetScannerNameToDisplay)(int h, char* name, int length) = nullptr;
    int (*OpenScanner)(int h) = nullptr;
    int (*CloseScanner)(int h) = nullptr;
    int (*GetLastAsc)(int h) = nullptr;
    int (*TestUnitReady)(int h) = nullptr;
    int (*Inquiry)(int h, void* buffer, int length) = nullptr;
    int (*InquiryPage)(int h, void* buffer, int length, int page) = nullptr;
    int (*ReserveUnit)(int h) = nullptr;
    int (*ReleaseUnit)(int h) = nullptr;
    int (*Scan)(int h, void* data, int length) = nullptr;
    int (*ReceiveDiagnostic)(int h, void* buffer, int length) = nullptr;
    int (*SendDiagnostic)(int h, void* data, int length) = nullptr;
    int (*SetWindow)(int h, void* data, int length) = nullptr;
    int (*Read)(int h, void* buffer, int length, int dataType, int qualifier, int* received) = nullptr;
    int (*Send)(int h, void* data, int length, int dataType, int qualifier) = nullptr;
    int (*ObjectPosition)(int h, int function, int count) = nullptr;
    int (*GetBufferStatus)(int h, void* buffer, int length) = nullptr;
    int (*WriteBuffer)(int h, void* data, int mode, int id, int offset, int length) = nullptr;
    int (*ReadBuffer)(int h, void* buffer, int mode, int id, int offset, int length) = nullptr;
};

// Hardware type of network scanners (the server never shares those).
inline constexpr unsigned kHardwareTypeNetwork = 4;

inline constexpr std::size_t kCommandBlockLength = 16;
inline constexpr std::size_t kSetWindowBufferLength = 256;
inline constexpr uint32_t kExplicitHoldMs = 300000;
inline constexpr uint32_t kImplicitHoldMs = 30000;
inline constexpr uint32_t kStatusCacheMs = 1000;
// Full image reads a session reads ahead of its client at most (the one in
// progress included).
inline constexpr std::size_t kReadAheadDepth = 2;
// After an image read while the read ahead runs, how long a session watches
// its socket for the client's next command (giving way to any other thread
// that wants its processor) before it goes to sleep in poll: the next READ
// of a scan usually follows within tens of microseconds, and waking a
// sleeping thread costs about as much on the client's path.
inline constexpr uint32_t kCommandWatchUs = 80;
// Results after which a session goes on serving.
inline constexpr int kResultGood = 0, kResultCheckCondition = 2, kResultReserved = 34, kResultBadReply = 0x2C00;

// Safety settings of the server ([SharedScanner] keys, see the README).
struct ServerSafety {
    // Firmware rewrites (WRITE BUFFER microcode modes) from remote peers.
    bool allowFirmwareWrite = false;
    // Erasing or rewriting the stored calibration from remote peers (the
    // commands of command_guard.h).
    bool allowCalibrationErase = false;
    // Largest data phase of a READ, READ BUFFER, SEND or WRITE BUFFER (bytes).
    uint32_t maxTransferBytes = 0x400000;
    // A client that stalls a command block or a data phase this long loses
    // its session (platform clock).
    uint32_t socketTimeoutMs = 60000;
    // A client that sends no command for this long loses its session; 0: no
    // limit (reservations still end after their hold time).
    uint32_t idleTimeoutMs = 0;
};

class CScanServerThread;

// One for the whole program: the scanner lock and what it guards.
class ScanServerShared {
public:
    explicit ScanServerShared(ScanEntries entries, ServerSafety safety = {})
        : m_entries(entries), m_safety(safety) {}
    const ScanEntries& entries() const { return m_entries; }
    const ServerSafety& safety() const { return m_safety; }
    void SetSafety(const ServerSafety& s) {
        std::lock_guard l(ScannerLock);
        m_safety = s;
    }

    // Serialises every scanner call of all sessions and the fields below.
    std::recursive_mutex ScannerLock;

    struct Reservation {
        uint64_t owner = 0;  // session id (never reused); 0 = nobody
        uint32_t lastActivity = 0;
        bool explicitReservation = false;
    } reservation;  // changed only through SetReservation, under ScannerLock
    void SetReservation(const Reservation& r) {
        reservation = r;
        m_owner = r.owner;
    }
    // The holder, readable without the scanner lock (the window asks it
    // while a session may hold the lock for a long transfer).
    uint64_t ReservationOwner() const { return m_owner.load(); }

    struct StatusCache {
        std::array<uint8_t, 256> data{};
        int length = 0;
        int result = 0;
        std::array<uint8_t, 28> reply{};
        uint32_t tick = 0;
        bool filled = false;
    } statusCache;

    // The session whose SCAN runs on the scanner (0: none): only it reads
    // the image. Sessions whose scan another one ended (by taking over the
    // expired reservation, a window or a scan of its own) until they are
    // told so.
    uint64_t scanOwner = 0;
    std::vector<uint64_t> cutScans;

    uint64_t NextSessionId() { return ++m_lastSessionId; }

    // The watch for the next command after an image read (kCommandWatchUs by
    // default; 0: none). Not a user setting: the test host changes it.
    void SetCommandWatchUs(uint32_t us) { m_commandWatchUs = us; }
    uint32_t CommandWatchUs() const { return m_commandWatchUs.load(std::memory_order_relaxed); }

private:
    ScanEntries m_entries;
    ServerSafety m_safety;
    std::atomic<uint64_t> m_lastSessionId{0};
    std::atomic<uint64_t> m_owner{0};
    std::atomic<uint32_t> m_commandWatchUs{kCommandWatchUs};
};

// Raised by the transfer helpers.
class csocket_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's log line sink (the application installs the file writer).
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetLogSink(std::function<void(const std::string&)> sink);

// One client connection.
class CScanServerThread {
public:
    // Takes ownership of the connected socket.
    CScanServerThread(ScanServerShared& shared, int connection, int scannerHandle);
    virtual ~CScanServerThread();
    CScanServerThread(const CScanServerThread&) = delete;
    CScanServerThread& operator=(const CScanServerThread&) = delete;

    bool Start();
    // Asks the session to end, wakes it by shutting the connection down and
    // joins its thread; never leaves the scanner lock held.
    bool Stop();
    ThreadState GetState() const;
    bool HoldsReservation() const;
    uint64_t SessionId() const { return m_id; }

    void SetPeerName(std::string name) {
        std::lock_guard l(m_stateLock);
        m_peerName = std::move(name);
    }
    std::string PeerName() const {
        std::lock_guard l(m_stateLock);
        return m_peerName;
    }

private:
    void ThreadMain();
    void CommandLoop();
    // Serves one command block; false ends the loop.
    bool ServeCommand(const std::array<uint8_t, kCommandBlockLength>& block, int& S);
    void SetState(ThreadState s);
    // Under the scanner lock: whether another session holds the scanner for
    // this command; takes an expired reservation from its holder (ending the
    // holder's scan) and marks this session's activity.
    bool ScannerReservedByOther(uint32_t now);
    // Under the scanner lock: the scan of another session ends here; its
    // client learns so at its next image read.
    void CutScanOfOther(uint64_t owner);
    // Under the scanner lock: this session's scan (if any) is stopped.
    void StopOwnScan();
    void ReleaseIfOwner();
    void CloseScannerIfOpen();

    // Both transfers run without the scanner lock, each within a deadline
    // from its start (the socket time-out plus its length at the least rate
    // a client must keep), so a client that trickles cannot hold a session
    // for ever; a stall of the socket time-out ends it sooner.
    void ReceiveDataFromClient(uint8_t* buffer, std::size_t length, bool waitingForCommand = false);
    void SendDataToClient(const uint8_t* buffer, std::size_t length);
    void SendReply(const std::array<uint8_t, 28>& reply) { SendDataToClient(reply.data(), reply.size()); }
    // A data-in phase: the status reply, the data and the status reply again,
    // handed to the kernel together (one call instead of three, and no lone
    // small segment ahead of the data that wakes the client on its own).
    void SendReplyAndData(const std::array<uint8_t, 28>& reply, const uint8_t* data, std::size_t length);
    // Sends all bytes of the parts, in order; throws as SendDataToClient does.
    void SendPartsToClient(iovec* parts, int count);

    std::array<uint8_t, 28> BuildReply(int S);
    std::array<uint8_t, 28> ReservedReply();
    std::array<uint8_t, 28> RefusalReply(uint8_t asc, uint8_t ascq);

    // Image reads. Once a full image read has gone out, a helper thread of
    // the session goes on reading pieces of the same length from the scanner,
    // up to kReadAheadDepth of them ahead of the client (as long as the
    // session holds the reservation and the scanner gives full pieces), so
    // the scanner's leg and the client's leg overlap. Bytes read ahead are
    // handed out first, in order, to the next image reads of any length; a new
    // window, scan, release or object position drops them. Any other command
    // pauses the helper (the bytes it holds stay).
    struct ImageResult {
        int S = 0;
        std::array<uint8_t, 28> reply{};
        const uint8_t* data = nullptr;
        std::size_t count = 0;
    };
    ImageResult ReadImage(uint32_t length);
    // An image read answered from the pieces read ahead, without the scanner
    // lock: false when the session does not hold the reservation or the next
    // piece cannot answer it whole (the caller then goes the usual way).
    bool ServeImageReadAhead(uint32_t length);
    // Up to n bytes of the first piece read ahead into the image buffer at
    // `at` (called under the read ahead's lock); the bytes taken. usedUp: the
    // piece is gone from the queue; shortEnd: it was the scan's short end.
    std::size_t TakeFromFrontPiece(std::size_t at, std::size_t n, bool& usedUp, bool& shortEnd);
    void StartReadAhead(uint32_t length);
    void PauseReadAhead();
    void StopReadAhead();
    void ReadAheadMain();
    void DropReadAhead();
    std::vector<uint8_t> m_imageBuffer;  // what the client is sent; reused
    std::vector<uint8_t> m_ioBuffer;     // the data of other exchanges; reused
    // An image read went out with the read ahead running: the next command
    // block is watched for before the session sleeps (kCommandWatchUs).
    bool m_watchForCommand = false;
    struct Piece {
        std::vector<uint8_t> data;
        std::size_t offset = 0, count = 0;
        bool shortEnd = false;  // the read came back short: the data ends after these bytes
        bool failed = false;    // the read failed: its status answers the next image read
        int S = 0;
        std::array<uint8_t, 28> reply{};
    };
    struct ReadAhead {
        std::thread thread;
        std::mutex lock;
        std::condition_variable cv;
        bool run = false;      // the helper reads pieces while fewer than the depth are ready
        bool reading = false;  // a read under way
        bool ended = false;    // a piece came back short or failed: no read after it
        bool quit = false;
        uint32_t length = 0;
        // Read ahead, in order; the front one is handed out first.
        std::deque<Piece> ready;
        // Buffers of pieces handed out, kept for the next reads.
        std::vector<std::vector<uint8_t>> spare;
    } m_ahead;

    ScanServerShared& m_shared;
    const ScanEntries& E;
    const uint64_t m_id;
    int m_connection;
    int m_scanner;
    // Set once this session's open of the scanner succeeded (under the
    // scanner lock): only an open of its own is closed, so a session that
    // ends before it opened never closes the handle others use.
    bool m_scannerOpened = false;
    mutable std::mutex m_stateLock;
    ThreadState m_state = ThreadState::Stopped;
    std::string m_peerName;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_startedLock;
    std::condition_variable m_startedCv;
    bool m_started = false;
};

// Applies the command-block parser to raw bytes (also the fuzz entry): what a
// session decides for one block before it touches the scanner.
struct CommandDecision {
    enum Kind { NoReply, NoData, DataOut, DataIn, Refuse } kind = NoReply;
    uint32_t length = 0;  // data phase length
    uint8_t asc = 0, ascq = 0;  // Refuse: the sense of the CHECK CONDITION
    bool closeAfterRefusal = false;
    bool touchesImage = false;  // needs the scanner free of other reservations
};
CommandDecision DecideCommand(std::span<const uint8_t, kCommandBlockLength> block, const ServerSafety& safety);

// Peers the server serves: IPv4 subnets (address/prefix) and hosts.
class AccessList {
public:
    // "10.0.0.0/8", "192.168.1.7" (a host), "127.0.0.0/8"; false when malformed.
    bool Add(const std::string& entry);
    bool Remove(const std::string& entry);
    bool Allows(uint32_t addressHostOrder) const;
    bool Allows(const std::string& dotted) const;
    std::vector<std::string> Entries() const;
    // "a,b,c" (the settings form); malformed entries are skipped.
    static AccessList FromText(const std::string& text);
    std::string ToText() const;

    // Loopback plus the subnet of each adapter with an address.
    struct Adapter {
        std::string address, mask;
    };
    static AccessList Default(const std::vector<Adapter>& adapters);
    // The machine's adapters (getifaddrs).
    static std::vector<Adapter> SystemAdapters();

private:
    struct Net {
        uint32_t address, mask;
    };
    static bool Parse(const std::string& entry, Net& out);
    static std::string Format(const Net& n);
    std::vector<Net> m_nets;
};

}  // namespace qln::remote
