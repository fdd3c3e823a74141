// CYUsbScanner: the transport of USB scanners owned by the USB scanner
// service (record type 5). The library never touches these devices: it
// writes each command into the service's shared request block, sets the
// service's request event, waits for its reply event and takes status, sense
// and data from the reply slot the service names (layout:
// usbservice/request_block.h).
//
// The block and both events belong to the service and its group; the library
// only opens them (plat::SharedMemory::OpenInGroup, plat::NamedEvent::OpenInGroup)
// and never creates them. Everything read back from the block is checked
// before use: reply slots 1..512 and 514 only, continuation pieces 1..512,
// data lengths cut to what the caller asked for.
//
// The service makes block and events afresh at every start: the transport
// follows the instance that serves now (ProbeServiceInstance) and never waits
// without a bound for a reply, so a stopped, killed or restarted service costs
// a request, never the client.
//
// One object serves every type-5 scanner of the scanner object. Commands run
// one at a time inside the library's device lock (command thread, or an API
// thread for GET BUFFER STATUS); the connection text may be asked from any
// thread, so the process's block client is guarded by a lock of its own.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "scanner/caller_buffer.h"
#include "scanner/scanner_results.h"
#include "scanner/scanner_transport.h"
#include "transport/scsi_commands.h"
#include "usbservice/request_block.h"

namespace plat {
class SharedMemory;
class NamedEvent;
}  // namespace plat

namespace qln::lowlevel {

// Results of the service exchange besides the SCSI status.
inline constexpr int kServiceNotAvailable = 1;      // no block, not serving, no events, or it withdrew
inline constexpr int kServiceNoReplyFailed = -117;  // reply index -1: the service failed the request
inline constexpr int kServiceNoReply = -114;        // any other reply index that names no reply slot
inline constexpr uint32_t kServiceWaitStepMs = 1000;
// The longest a request waits for a service that lives but does not answer:
// the library's longest command wait (a scan's). A service that died or was
// replaced is noticed at the next wait step.
inline constexpr uint32_t kServiceReplyLimitMs = 60000;

// Which block file a client mapped: a service makes its block afresh at every
// start, so another file under the block's name is another service instance.
struct ServiceInstanceId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const ServiceInstanceId&) const = default;
};

// What the block's name holds now, for a client that mapped instance `id`.
// The service holds a shared lock on its block file for as long as it lives,
// so a file that anyone may lock exclusively has no live service behind it.
enum class ServiceProbe {
    Serving,   // our instance, and its service lives
    Replaced,  // no block under the name, or another instance's
    Dead,      // our instance, but its service is gone (killed)
};
ServiceProbe ProbeServiceInstance(const ServiceInstanceId& id);

// The library's view of the service's block (client role only).
class CServiceSharedMemory {
public:
    // Null when the service has no block, it cannot be mapped, or it fails the
    // ownership rules of group objects. Never creates the block.
    static std::unique_ptr<CServiceSharedMemory> Open();
    ~CServiceSharedMemory();
    const usbservice::CRequestBlockView& View() const { return m_view; }
    const ServiceInstanceId& Id() const { return m_id; }

private:
    CServiceSharedMemory(std::unique_ptr<plat::SharedMemory> mapping, ServiceInstanceId id);
    std::unique_ptr<plat::SharedMemory> m_mapping;
    usbservice::CRequestBlockView m_view;
    ServiceInstanceId m_id;
};

class CYUsbScanner final : public IScannerTransport {
public:
    using Cdb = std::array<uint8_t, 14>;

    // Opens the service's events when its block is there and not invalid.
    CYUsbScanner();
    ~CYUsbScanner() override;
    CYUsbScanner(const CYUsbScanner&) = delete;
    CYUsbScanner& operator=(const CYUsbScanner&) = delete;

    const char* Name() const override { return "CYUsbScanner"; }
    // The open of a service scanner: the presence query inside the device lock.
    int OpenDevice(TransportCall call, CDeviceLock& deviceLock) override;
    void CloseDevice(TransportCall call) override;
    int LockDevice(TransportCall, uint32_t) override { return 0; }
    int UnlockDevice(TransportCall) override { return 0; }
    bool PingScanner(TransportCall, uint32_t) override { return false; }

    int TestUnitReady(TransportCall call) override;
    int Inquiry(TransportCall call, std::span<uint8_t> data) override;
    int InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) override;
    int Scan(TransportCall call, std::span<const uint8_t> windowList) override;
    int GetBufferStatus(TransportCall call, std::span<uint8_t> data) override;
    // Image reads copy the reply's data straight from the block into the
    // caller's buffer while the lease holds (one copy less per byte).
    void SetCallerBuffer(CallerBufferLease* lease) override { m_lease = lease; }
    int Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
             int& received) override;
    int ReadImageData(TransportCall, uint8_t*, int, int*, int, int) override { return kHresultNotImplemented; }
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

    // The expected bytes per line is not used by this transport.
    int SetExpectedBytesPerLine(int) override { return 0; }
    void SetReservationKey(const uint8_t*) override {}
    void LoadReservationKey(TransportCall) override {}
    int UseSafeUsbTransfer(TransportCall call, bool on) override;

    // The presence query: true when the service reports a scanner.
    bool QueryScannerStatus(TransportCall call);
    // The service's connection text while a block client exists, else " ".
    std::string ConnectionText() override;
    bool IsUsb3Connected() override { return ConnectionText().rfind('3', 0) == 0; }
    bool HasEvents() const { return m_requestEvent && m_replyEvent; }

    // One request through the service. `out`/`outLength` and `in`/`inLength`
    // may be null; inLength is the space of `in` on entry and the bytes
    // delivered on return.
    int SendCyUsbCommand(TransportCall call, const Cdb& cdb, const uint8_t* out, const uint32_t* outLength,
                         uint8_t* in, uint32_t* inLength);

private:
    bool OpenEvents();
    void CloseEvents();
    // The events open are those now under the events' names.
    bool EventsCurrent() const;
    std::shared_ptr<CServiceSharedMemory> Client();
    // The process's client of the instance that serves now: one that was
    // replaced is dropped for the new one; null when no service lives.
    std::shared_ptr<CServiceSharedMemory> ServingClient();
    void DropClient();
    // The service died or was replaced while a request waited: the scanner is lost.
    int ServiceLost(TransportCall call, const char* why);
    int CommandIn(TransportCall call, const ScsiCommand& cmd, std::span<uint8_t> data, uint32_t length);
    int CommandOut(TransportCall call, const ScsiCommand& cmd, std::span<const uint8_t> data, uint32_t length);

    std::mutex m_clientLock;
    std::shared_ptr<CServiceSharedMemory> m_client;
    std::unique_ptr<plat::NamedEvent> m_requestEvent;
    std::unique_ptr<plat::NamedEvent> m_replyEvent;
    // The event files opened. Their mappings keep them, so another file under
    // an event's name (another instance's event) never shows the same identity.
    ServiceInstanceId m_requestEventId;
    ServiceInstanceId m_replyEventId;
    CallerBufferLease* m_lease = nullptr;      // of the coming image reads (command thread)
    CallerBufferLease* m_readLease = nullptr;  // of the image read under way
};

// Takes the reply the service named in its block, once its reply event came:
// status and sense into `record`, for `opcode` 0x3F the engine state. `in` has
// room for `limit` bytes; *inLength gets the bytes delivered. `dropClient`
// tells that the block no longer serves. Every field of the block is checked
// before use, whatever the service (or anyone able to write the block) left
// there. With `lease` (of the same length as `in`) the data goes into the
// lent caller's buffer while the lease holds, else into `in`.
int TakeServiceReply(const usbservice::CRequestBlockView& view, uint8_t opcode, ScannerRecord& record,
                     uint8_t* in, uint32_t* inLength, uint32_t limit, bool& dropClient,
                     CallerBufferLease* lease = nullptr);

}  // namespace qln::lowlevel
