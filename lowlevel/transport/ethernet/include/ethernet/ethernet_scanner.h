// CEthernetScanner: the command channel of network scanners and of scanners
// shared by a remote scan server (scanner records of type 4).
//
// Every command is one exchange on the scanner's TCP connection: a 16-byte
// command area (command block in bytes 0-9, the reservation key in 10-15), a
// 28-byte status reply, an optional data phase and, for commands with a data
// direction, a second status reply. The connection lives in the scanner
// record; this object keeps only the reservation keys and the expected bytes
// per line, and serves every network scanner of the library.
//
// Failures: a send or receive that fails, a peer that closes, or a byte range
// that is not moved within its bound (DataPhaseBoundMs, measured with the
// platform clock from the start of the range, however the peer spreads its
// bytes) marks the record's connection broken and the device lost and gives 2
// with a Windows socket error number as last ASC (10054 when the system named
// none). A status reply without its "SCSISENSE" marker means the stream is out
// of step: the connection is broken the same way, with last ASC 0x2C00, and
// nothing of that command is handed out as data. A broken connection moves
// nothing until the scanner is opened again.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>

#include "scanner/scanner_transport.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel {

inline constexpr int kEthernetKeySlots = 10;
inline constexpr std::size_t kEthernetKeyLength = 6;
inline constexpr uint32_t kEthernetIoTimeoutMs = 60000;
// The slowest transfer still taken for a working scanner: a byte range of n
// bytes gets ioTimeoutMs plus n at this rate (1 MiB: 60 s + 64 s). Far below
// what any Ethernet carries, so only a peer that stalls or trickles hits it.
inline constexpr uint32_t kEthernetMinDataRate = 16384;  // bytes per second
// How long a connect may take; about what the platform's own connect attempt lasts.
inline constexpr uint32_t kEthernetConnectTimeoutMs = 21000;
inline constexpr int kEthernetSocketBufferBytes = 131072;
inline constexpr int kEthernetDefaultChunk = 65536;
inline constexpr int kEthernetOpenFailed = -115;
// How long the wait for a command's first status reply watches the socket
// before it sleeps: the scanner's turn-around is often shorter than the
// system's wake-up of a sleeping thread on another processor.
inline constexpr uint32_t kEthernetReplyWatchUs = 80;

using EthernetKey = std::array<uint8_t, kEthernetKeyLength>;

// Resolves a host name to its first IPv4 address (dotted) and official name;
// 0 or a getaddrinfo error (EAI_*).
using HostResolver = std::function<int(const std::string& host, std::string& dotted, std::string& officialName)>;

struct EthernetScannerConfig {
    // Gigabit properties byte of a scanner index (0 for indices of 10 and more);
    // null: 0 for every scanner. Can also be set later (SetGigabitPropertiesSource).
    std::function<uint8_t(int index)> gigabitProperties;
    // The stored Ethernet reservation key of this computer; null: the
    // process's reservation storage (zeros when there is none).
    std::function<EthernetKey()> storedKey;
    // Null: getaddrinfo.
    HostResolver resolver;
    uint32_t ioTimeoutMs = kEthernetIoTimeoutMs;
    uint32_t minDataRate = kEthernetMinDataRate;
    uint32_t connectTimeoutMs = kEthernetConnectTimeoutMs;
    int socketBufferBytes = kEthernetSocketBufferBytes;
    // 0: the wait for a first status reply sleeps at once.
    uint32_t replyWatchUs = kEthernetReplyWatchUs;
};

class CEthernetScanner final : public IScannerTransport {
public:
    CEthernetScanner();
    explicit CEthernetScanner(EthernetScannerConfig config);
    ~CEthernetScanner() override = default;

    // --- IScannerTransport
    const char* Name() const override { return "CEthernetScanner"; }
    // The command channel's open (BasicSTIScanner::OpenEthernetScanner): 0 or -115.
    int OpenDevice(TransportCall call, CDeviceLock& deviceLock) override;
    // Closes the connection of the scanner's last close.
    void CloseDevice(TransportCall call) override;
    int LockDevice(TransportCall, uint32_t) override { return 0; }
    int UnlockDevice(TransportCall) override { return 0; }
    // ICMP echo to the record's address (false when it is not dotted).
    bool PingScanner(TransportCall call, uint32_t timeoutMs) override;

    int TestUnitReady(TransportCall call) override;
    int Inquiry(TransportCall call, std::span<uint8_t> data) override;
    int InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) override;
    int Scan(TransportCall call, std::span<const uint8_t> windowList) override;
    int GetBufferStatus(TransportCall call, std::span<uint8_t> data) override;
    void SetCallerBuffer(CallerBufferLease* lease) override { m_lease = lease; }
    bool SetCallDeadline(uint64_t deadlineMs) override {
        m_callDeadlineMs = deadlineMs;
        return true;
    }
    int Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
             int& received) override;
    int ReadImageData(TransportCall call, uint8_t* buffer, int length, int* received, int a4, int a5) override;
    int Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) override;
    int SetWindow(TransportCall call, std::span<const uint8_t> window) override;
    int SetTiledThr(TransportCall call, std::span<const uint8_t> table) override;
    int ObjectPosition(TransportCall call, uint32_t function, uint32_t count) override;
    int WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                    uint32_t offset) override;
    int ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                   uint32_t offset) override;
    int ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) override;
    int SendDiagnostic(TransportCall call, std::span<const uint8_t> data) override;
    int ReserveUnit(TransportCall call) override;
    int ReleaseUnit(TransportCall call) override;
    int SetExpectedBytesPerLine(int bytesPerLine) override;
    // The one-touch reservation key (SetVedEruruReservationKey): kept in
    // reverse byte order; null clears it.
    void SetReservationKey(const uint8_t* key) override;
    void LoadReservationKey(TransportCall call) override;
    int UseSafeUsbTransfer(TransportCall, bool) override { return 0; }
    // Ends every transfer of this transport within a poll slice and fails
    // every later one (the scanner object's end, when its command thread
    // overstays).
    void AbortIo() override;

    // --- What the scanner object wires in besides the seam.
    void SetGigabitPropertiesSource(std::function<uint8_t(int index)> source);
    // The library was opened by the scanning application (caller
    // identification of scanOpenLib2): commands with byte 2 = 0x80 and
    // byte 5 = 0 then carry the one-touch key.
    void SetOpenedByScanningApplication(bool on) { m_openedByScanningApp = on; }
    // Opens the command channel of a type-4 record (BasicSTIScanner::
    // OpenEthernetScanner; OpenDevice runs it): nothing while the record is
    // open, else a new connection to the record's address and port, resolving
    // a host name once per record. 0, or -115 with the socket error number as
    // last ASC and the connection-broken flag set.
    int OpenEthernetScanner(TransportCall call);
    // Local address and mask of the scanner's command channel (network order).
    bool GetInterfaceAddressAndMask(TransportCall call, uint32_t& address, uint32_t& mask) const;

    // --- The exchange, for the scanner object's own network work and tests.
    int DoIO(TransportCall call, ScsiRequestBlock& srb);
    int DoReadImageDataIO(TransportCall call, ScsiRequestBlock& srb);
    // The longest a byte range of `length` bytes may take: ioTimeoutMs plus
    // the length at minDataRate.
    uint64_t DataPhaseBoundMs(int length) const;
    // Bytes not moved (0 when complete).
    int SendDataToServer(ScannerRecord& record, const uint8_t* bytes, int length);
    int ReceiveDataFromServer(ScannerRecord& record, uint8_t* buffer, int length);
    // lease: receives go into the caller's buffer while it holds (bytes is
    // the start of the data phase's own buffer, the lease's counterpart).
    // next (receives only): the bytes that follow the range on the stream
    // (the second status reply); a receive that finds them beside the range's
    // last bytes takes them in the same call, and nextGot tells how many
    // arrived. The range alone decides when the call ends. watchUs (receives
    // only): when nothing is there yet, look again, giving the processor to
    // any other thread in between, for up to that many microseconds of the
    // processor's time before sleeping until bytes arrive.
    int MoveData(ScannerRecord& record, bool sending, uint8_t* bytes, int length,
                 CallerBufferLease* lease = nullptr, std::span<uint8_t> next = {}, size_t* nextGot = nullptr,
                 uint32_t watchUs = 0);
    int ReadScsiSense(ScannerRecord& record, std::span<uint8_t, kStatusReplyLength> reply, uint32_t watchUs = 0);
    int ReadCommandStatus(TransportCall call, ScsiRequestBlock& srb, bool imageRead);

    int ExpectedBytesPerLine() const { return m_expectedBytesPerLine.load(); }
    EthernetKey ScannerKey(int index) const;
    EthernetKey OneTouchKey() const;

private:
    uint8_t Gigabit(int index) const;
    // The key bytes 10-15 of the command area for this command.
    EthernetKey KeyFor(int index, const uint8_t* area, bool imageRead) const;
    void ClearScannerKey(int index);
    int Exchange(TransportCall call, const ScsiCommand& cmd, uint8_t* data, const char* name);
    int WaitFor(int fd, short events, uint32_t timeoutMs) const;
    void Fail(ScannerRecord& record, int code, const char* where, int line);
    // A status reply without its marker: the stream is out of step.
    void BreakOnBadReply(ScannerRecord& record, const char* where);
    // The second status reply of a command: true when it arrived whole with
    // its marker. Otherwise the last ASC says why, and a reply without its
    // marker breaks the connection and takes back the data phase's bytes.
    // `have` bytes of it arrived with the data phase.
    bool ReadSecondReply(ScannerRecord& record, ScsiRequestBlock& srb, std::span<uint8_t, kStatusReplyLength> reply,
                         const char* where, size_t have = 0);

    EthernetScannerConfig m_config;
    mutable std::mutex m_keyLock;  // keys are written by API threads while commands run
    std::array<EthernetKey, kEthernetKeySlots> m_keys{};
    EthernetKey m_oneTouchKey{};
    std::function<uint8_t(int)> m_gigabitSource;
    std::atomic<bool> m_openedByScanningApp{false};
    std::atomic<int> m_expectedBytesPerLine{-1};
    std::atomic<bool> m_abort{false};
    // The caller's buffer lent for the image reads of the current command,
    // and the one the read under way uses (none while tracing image data).
    CallerBufferLease* m_lease = nullptr;
    std::atomic<uint64_t> m_callDeadlineMs{0};  // SetCallDeadline; 0: none
    CallerBufferLease* m_readLease = nullptr;
};

// A whole status reply that begins with "SCSISENSE".
bool HasStatusReplyMarker(std::span<const uint8_t> reply);

// How the Ethernet transport reads a first status reply, without the socket:
// the pure part of ReadCommandStatus. `reply` is what arrived (whole when it
// holds 28 bytes). For a reply with its marker: copies the 14 sense bytes into
// `sense`, sets lastAsc and, for a data-in request with the incorrect-length
// flag, shortens dataLength by the residue (never below 0); the status is
// returned (0x18 as 34). A reply that did not arrive whole leaves lastAsc, when
// not 0, and gives status 0. A whole reply without its marker takes nothing:
// status 0, sense untouched, lastAsc 0x2C00 (the caller breaks the connection).
struct FirstReplyInfo {
    int status = 0;
    bool whole = false;
    bool wellFormed = false;  // began with "SCSISENSE"
};
FirstReplyInfo ApplyFirstStatusReply(std::span<const uint8_t> reply, bool dataIn,
                                     std::span<uint8_t, kSrbSenseLength> sense, int& lastAsc,
                                     uint32_t& dataLength);

}  // namespace qln::lowlevel
