#include "usbservice_client/cy_usb_scanner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/trace_stream.h"
#include "platform/access_refused.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/winerror.h"
#include "scanner/device_lock.h"

namespace qln::lowlevel {

namespace ub = usbservice;

namespace {

CYUsbScanner::Cdb UsbCdb(const ScsiCommand& cmd) {
    CYUsbScanner::Cdb cdb{};
    std::memcpy(cdb.data(), cmd.cdb, cdb.size());
    return cdb;
}

class OperationTrace {
public:
    explicit OperationTrace(const char* name) : m_trace(name) {}
    int Return(int rc) {
        m_trace.Return(rc, true);
        return rc;
    }

private:
    CTraceFunction m_trace;
};

bool HasReplyMark(std::span<const uint8_t> slot) {
    return slot.size() >= ub::kReplyMarkOffset + ub::kReplyMarkLength &&
           std::memcmp(slot.data() + ub::kReplyMarkOffset, ub::kReplyMark, ub::kReplyMarkLength) == 0;
}

void DumpWindow(std::span<const uint8_t> window) {
    TraceLine(6, " SetWindow ", window.size(), ":");
    const size_t n = std::min<size_t>(window.size(), 128);
    for (size_t line = 0; line < n; line += 16) {
        char text[16 * 12 + 32];
        int at = std::snprintf(text, sizeof text, "Rspns[%02Xh]= ", static_cast<unsigned>(line));
        for (size_t i = line; i < std::min(n, line + 16) && at > 0 && static_cast<size_t>(at) < sizeof text; ++i) {
            const uint8_t b = window[i];
            at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02Xh %c, ", b,
                                (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.');
        }
        TraceLine(6, text);
    }
    TraceLine(6, " --------------------------------------- ");
}

}  // namespace

// ---------------------------------------------------------------------------
// The block client

namespace {

ServiceInstanceId IdOf(const struct stat& st) {
    return ServiceInstanceId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The file now under a group object's name; false when there is none.
bool GroupFileId(const char* name, ServiceInstanceId& id) {
    struct stat st{};
    const std::string path = plat::GroupObjectPath(name);
    if (::stat(path.c_str(), &st) != 0) {
        // The service's folder is its group's: a user outside it is told why.
        if (errno == EACCES || errno == EPERM)
            plat::NoteAccessRefused(path);
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return false;
    id = IdOf(st);
    return true;
}

bool BlockFileId(ServiceInstanceId& id) { return GroupFileId(ub::kBlockName, id); }

}  // namespace

ServiceProbe ProbeServiceInstance(const ServiceInstanceId& id) {
    const int fd =
        ::open(plat::GroupObjectPath(ub::kBlockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ServiceProbe::Replaced;
    struct stat st{};
    ServiceProbe probe = ServiceProbe::Serving;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(IdOf(st) == id)) {
        probe = ServiceProbe::Replaced;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Held for no longer than this probe: the service's start waits it out.
        ::flock(fd, LOCK_UN);
        probe = ServiceProbe::Dead;
    }
    // Any other failure of the lock is no proof of a death: the wait's own
    // limit still ends a request that nobody answers.
    ::close(fd);
    return probe;
}

CServiceSharedMemory::CServiceSharedMemory(std::unique_ptr<plat::SharedMemory> mapping, ServiceInstanceId id)
    : m_mapping(std::move(mapping)), m_view(m_mapping->data(), m_mapping->size()), m_id(id) {}

CServiceSharedMemory::~CServiceSharedMemory() = default;

std::unique_ptr<CServiceSharedMemory> CServiceSharedMemory::Open() {
    // The same file before and after the mapping, so the identity kept is
    // that of the block mapped, even while a service restarts.
    ServiceInstanceId before, after;
    if (!BlockFileId(before))
        return nullptr;
    auto mapping = plat::SharedMemory::OpenInGroup(ub::kBlockName, ub::kBlockSize);
    if (!mapping || !BlockFileId(after) || !(before == after))
        return nullptr;
    return std::unique_ptr<CServiceSharedMemory>(new CServiceSharedMemory(std::move(mapping), after));
}

// ---------------------------------------------------------------------------
// Construction and events

CYUsbScanner::CYUsbScanner() {
    std::unique_ptr<CServiceSharedMemory> probe = CServiceSharedMemory::Open();
    if (probe && probe->View().LayoutWord() != ub::kLayoutInvalid) {
        if (!OpenEvents())
            TraceLine(1, " Spanlar service event handle error");
    } else {
        TraceLine(1, " Spanlar service not running");
    }
}

CYUsbScanner::~CYUsbScanner() {
    CloseEvents();
    DropClient();
}

bool CYUsbScanner::OpenEvents() {
    // The same files before and after the open: the identities kept are
    // those of the events opened, even while a service restarts.
    ServiceInstanceId request, reply;
    const bool named = GroupFileId(ub::kRequestEventName, request) && GroupFileId(ub::kReplyEventName, reply);
    m_requestEvent = plat::NamedEvent::OpenInGroup(ub::kRequestEventName);
    m_replyEvent = plat::NamedEvent::OpenInGroup(ub::kReplyEventName);
    if (named && HasEvents() && GroupFileId(ub::kRequestEventName, m_requestEventId) &&
        GroupFileId(ub::kReplyEventName, m_replyEventId) && m_requestEventId == request && m_replyEventId == reply)
        return true;
    CloseEvents();
    return false;
}

bool CYUsbScanner::EventsCurrent() const {
    ServiceInstanceId request, reply;
    return HasEvents() && GroupFileId(ub::kRequestEventName, request) && request == m_requestEventId &&
           GroupFileId(ub::kReplyEventName, reply) && reply == m_replyEventId;
}

void CYUsbScanner::CloseEvents() {
    m_requestEvent.reset();
    m_replyEvent.reset();
}

std::shared_ptr<CServiceSharedMemory> CYUsbScanner::Client() {
    std::lock_guard<std::mutex> g(m_clientLock);
    if (!m_client)
        m_client = CServiceSharedMemory::Open();
    return m_client;
}

std::shared_ptr<CServiceSharedMemory> CYUsbScanner::ServingClient() {
    // At most one replacement: a service that restarts again meanwhile is
    // found by the next request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<CServiceSharedMemory> client = Client();
        if (!client)
            return nullptr;
        const ServiceProbe probe = ProbeServiceInstance(client->Id());
        if (probe == ServiceProbe::Serving)
            return client;
        DropClient();
        if (probe == ServiceProbe::Dead) {
            TraceLine(1, " Spanlar service not running");
            return nullptr;
        }
        TraceLine(1, " Spanlar service restarted");
    }
    return nullptr;
}

int CYUsbScanner::ServiceLost(TransportCall call, const char* why) {
    TraceLine(1, why);
    DropClient();
    CloseEvents();
    call.record.lastAsc = ASC_DEVICE_NOT_CONNECTED;
    call.record.deviceLost = true;
    return SCSI_RESULT_DEVICE_GONE;
}

void CYUsbScanner::DropClient() {
    std::lock_guard<std::mutex> g(m_clientLock);
    m_client.reset();
}

std::string CYUsbScanner::ConnectionText() {
    std::lock_guard<std::mutex> g(m_clientLock);
    if (!m_client)
        return " ";
    return m_client->View().ConnectionText();
}

// ---------------------------------------------------------------------------
// One request

int CYUsbScanner::SendCyUsbCommand(TransportCall call, const Cdb& cdb, const uint8_t* out,
                                   const uint32_t* outLength, uint8_t* in, uint32_t* inLength) {
    std::shared_ptr<CServiceSharedMemory> client = ServingClient();
    if (!client || client->View().LayoutWord() != ub::kLayoutValid) {
        DropClient();
        if (inLength)
            *inLength = 0;
        return kServiceNotAvailable;
    }
    // Without the events the reply index in the block is whatever an earlier
    // request left there: no request goes out until they can be opened. A
    // service makes its events afresh at every start: those of an earlier
    // instance reach nobody.
    if (!EventsCurrent()) {
        CloseEvents();
        if (!OpenEvents()) {
            TraceLine(1, " Spanlar service event handle error");
            if (inLength)
                *inLength = 0;
            return kServiceNotAvailable;
        }
    }
    const ub::CRequestBlockView& view = client->View();
    const std::span<uint8_t> request = view.Slot(ub::kRequestSlot);

    std::memset(request.data(), 0, ub::kRequestHeaderSize);
    std::memcpy(request.data() + ub::kRequestCommandOffset, cdb.data(), cdb.size());

    if (outLength) {
        // The service's request transfer carries only its first 65 536 data
        // bytes: longer data would reach the scanner cut short.
        if (*outLength > ub::kServiceOutLimit) {
            TraceLine(1, " Line ", 595, " Failed command with more than ", ub::kServiceOutLimit, "OUT bytes: ",
                      *outLength);
            call.record.lastAsc = ASC_INCORRECT_STATUS;
            return SCSI_RESULT_CHECK_CONDITION;
        }
        ub::WriteLe32(request, ub::kRequestOutLengthOffset, (*outLength + 3u) & ~3u);
        if (out && *outLength)
            std::memcpy(request.data() + ub::kRequestDataOffset, out, *outLength);
    }
    uint32_t limit = 0;
    if (inLength) {
        limit = *inLength;
        *inLength = 0;
        if (limit > ub::kMaxDataBytes) {
            TraceLine(1, " Line ", 613, " Failed command with more than ", ub::kMaxDataBytes, "IN bytes: ", limit);
            call.record.lastAsc = ASC_INCORRECT_STATUS;
            return SCSI_RESULT_CHECK_CONDITION;
        }
    }

    m_replyEvent->Reset();
    m_requestEvent->Set();
    // Every wait is bounded: a service that stops sets the reply event after
    // leaving the block invalid; one that was killed or replaced is noticed
    // at the next step; one that lives but does not answer ends the wait at
    // the limit.
    plat::Clock& clock = plat::CurrentClock();
    const uint64_t started = clock.NowMs();
    bool replied = false;
    const char* lost = nullptr;
    for (;;) {
        const uint32_t w = m_replyEvent->Wait(kServiceWaitStepMs);
        if (w == plat::kWaitObject0) {
            replied = view.LayoutWord() == ub::kLayoutValid;
            break;
        }
        if (w != plat::kWaitTimeout || view.LayoutWord() != ub::kLayoutValid)
            break;
        const ServiceProbe probe = ProbeServiceInstance(client->Id());
        if (probe != ServiceProbe::Serving) {
            lost = probe == ServiceProbe::Dead ? " Spanlar service ended during the request"
                                               : " Spanlar service was restarted during the request";
            break;
        }
        if (clock.NowMs() - started >= kServiceReplyLimitMs) {
            lost = " Spanlar service did not answer the request";
            break;
        }
    }
    if (lost)
        return ServiceLost(call, lost);
    if (!replied) {
        // The service withdrew (or the wait failed): whatever the block holds
        // is not the answer to this request.
        TraceLine(1, " Spanlar service stopped serving during the request");
        DropClient();
        return kServiceNotAvailable;
    }

    bool dropClient = false;
    const int rc = TakeServiceReply(view, cdb[0], call.record, in, inLength, limit, dropClient, m_readLease);
    if (dropClient)
        DropClient();
    return rc;
}

// The reply the service named, taken after its reply event: every field of the
// block is checked before use.
int TakeServiceReply(const ub::CRequestBlockView& view, uint8_t opcode, ScannerRecord& record, uint8_t* in,
                     uint32_t* inLength, uint32_t limit, bool& dropClient, CallerBufferLease* lease) {
    dropClient = false;
    const int32_t index = view.ReplyIndex();
    const std::span<uint8_t> reply = ub::IsReplySlot(index) ? view.Slot(index) : std::span<uint8_t>();

    if (opcode == ub::kStatusQueryOpcode) {
        if (!reply.empty()) {
            const uint8_t state = reply[ub::kReplyStateOffset];
            if (state == ub::kEngineSleep || state == ub::kEngineOk)
                return SCSI_RESULT_GOOD;
            if (state == ub::kEngineNoScanner && HasReplyMark(reply)) {
                const uint8_t asc = reply[ub::kReplySenseOffset + SENSE_ASC];
                const uint8_t ascq = reply[ub::kReplySenseOffset + SENSE_ASCQ];
                return (asc * 256 + ascq) == ub::kSensePowerDown ? SCSI_RESULT_GOOD : SCSI_RESULT_CHECK_CONDITION;
            }
        }
        dropClient = true;
        return SCSI_RESULT_BUSY;
    }

    if (reply.empty())
        return index == ub::kReplyFailed ? kServiceNoReplyFailed : kServiceNoReply;

    std::memcpy(record.sense.data(), reply.data() + ub::kReplySenseOffset,
                std::min(ub::kReplySenseLength, record.sense.size()));
    int status = reply[ub::kReplyStatusOffset];
    if (status == SCSISTAT_RESERVATION_CONFLICT) {
        status = SCSI_RESULT_RESERVATION_CONFLICT;
        TraceLine(1, " Line ", 680, " Reservation conflict ");
    }
    if (status == SCSISTAT_GOOD) {
        record.lastAsc = 0;
        TraceLine(6, " Line ", 692, " iLastAsc = ", 0);
    } else {
        const int asc =
            reply[ub::kReplySenseOffset + SENSE_ASC] * 256 + reply[ub::kReplySenseOffset + SENSE_ASCQ];
        record.lastAsc = asc;
        TraceLine(3, " Line ", 686, " iLastAsc = ", asc, " Response.Sense[0] = ", status);
    }

    const uint32_t dataLength = ub::ReadLe32(reply, ub::kReplyDataLengthOffset);
    if (in && inLength) {
        // Into the caller's buffer while its lease holds, else into `in`.
        auto put = [&](uint32_t at, const uint8_t* from, uint32_t n) {
            long wrote = 0;
            if (lease && lease->Write(at, n, [&](uint8_t* to) { std::memcpy(to, from, n); return n; }, wrote))
                return;
            std::memcpy(in + at, from, n);
        };
        const uint32_t deliver = std::min({dataLength, ub::kMaxDataBytes, limit});
        uint32_t copied = std::min(deliver, ub::kFirstSlotData);
        put(0, reply.data() + ub::kReplyDataOffset, copied);
        while (copied < deliver) {
            const std::span<uint8_t> piece = view.NextContinuationPiece();
            if (piece.empty()) {
                TraceLine(1, " Line ", 713, " ERROR no additional data available");
                *inLength = copied;
                record.lastAsc = ASC_INCORRECT_STATUS;
                return SCSI_RESULT_CHECK_CONDITION;
            }
            const uint32_t n = std::min<uint32_t>(deliver - copied, static_cast<uint32_t>(piece.size()));
            put(copied, piece.data(), n);
            copied += n;
        }
        *inLength = deliver;
    } else if (dataLength != 0) {
        TraceLine(3, " Line ", 722, " ERROR received data when no data was requested: ", dataLength);
        record.lastAsc = ASC_INCORRECT_STATUS;
        return SCSI_RESULT_CHECK_CONDITION;
    }
    return status;
}

bool CYUsbScanner::QueryScannerStatus(TransportCall call) {
    OperationTrace t("CYUsbScanner::QueryScannerStatus");
    Cdb cdb{};
    cdb[0] = ub::kStatusQueryOpcode;
    return t.Return(SendCyUsbCommand(call, cdb, nullptr, nullptr, nullptr, nullptr)) == 0;
}

int CYUsbScanner::CommandIn(TransportCall call, const ScsiCommand& cmd, std::span<uint8_t> data, uint32_t length) {
    uint32_t n = length;
    return SendCyUsbCommand(call, UsbCdb(cmd), nullptr, nullptr, data.data(), &n);
}

int CYUsbScanner::CommandOut(TransportCall call, const ScsiCommand& cmd, std::span<const uint8_t> data,
                             uint32_t length) {
    return SendCyUsbCommand(call, UsbCdb(cmd), data.data(), &length, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Opening

int CYUsbScanner::OpenDevice(TransportCall call, CDeviceLock& deviceLock) {
    TraceLine(2, "OpenUsbCYScanner(", call.index, ")");
    CDeviceLockHolder lock;
    const int rc = lock.AcquireForUsbServiceOpen(deviceLock);
    if (rc != 0)
        return rc;
    const bool found = QueryScannerStatus(call);
    call.record.deviceHandle = 1;
    call.record.type = kRecordUsbService;
    lock.Reset();
    if (!found) {
        TraceLine(1, " No CY Scanner found!");
        return kScanInternalError;
    }
    return kScanOk;
}

void CYUsbScanner::CloseDevice(TransportCall call) { call.record.deviceHandle = 0; }

// ---------------------------------------------------------------------------
// Commands

int CYUsbScanner::TestUnitReady(TransportCall call) {
    OperationTrace t("CYUsbScanner::scanTestUnitReady");
    ScsiCommand cmd;
    BuildTestUnitReady(cmd);
    return t.Return(SendCyUsbCommand(call, UsbCdb(cmd), nullptr, nullptr, nullptr, nullptr));
}

int CYUsbScanner::ReserveUnit(TransportCall call) {
    OperationTrace t("CYUsbScanner::scanReserveUnit");
    ScsiCommand cmd;
    BuildReserveUnit(cmd);
    return t.Return(SendCyUsbCommand(call, UsbCdb(cmd), nullptr, nullptr, nullptr, nullptr));
}

int CYUsbScanner::ReleaseUnit(TransportCall call) {
    OperationTrace t("CYUsbScanner::scanReleaseUnit");
    ScsiCommand cmd;
    BuildReleaseUnit(cmd);
    return t.Return(SendCyUsbCommand(call, UsbCdb(cmd), nullptr, nullptr, nullptr, nullptr));
}

int CYUsbScanner::ObjectPosition(TransportCall call, uint32_t function, uint32_t count) {
    OperationTrace t("CYUsbScanner::scanObjectPosition");
    ScsiCommand cmd;
    if (BuildObjectPosition(cmd, static_cast<uint8_t>(function), count) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(SendCyUsbCommand(call, UsbCdb(cmd), nullptr, nullptr, nullptr, nullptr));
}

int CYUsbScanner::Inquiry(TransportCall call, std::span<uint8_t> data) {
    OperationTrace t("CYUsbScanner::scanInquiry");
    if (!data.data() || (data.size() & 0xFF) == 0)
        return t.Return(kScanParameterError);
    ScsiCommand cmd;
    BuildInquiry(cmd, static_cast<uint32_t>(data.size()));
    return t.Return(CommandIn(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) {
    OperationTrace t("CYUsbScanner::scanInquiryPage");
    if (!data.data() || (data.size() & 0xFF) == 0)
        return t.Return(kScanParameterError);
    ScsiCommand cmd;
    BuildInquiryPage(cmd, page, static_cast<uint32_t>(data.size()));
    return t.Return(CommandIn(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::GetBufferStatus(TransportCall call, std::span<uint8_t> data) {
    OperationTrace t("CYUsbScanner::scanGetBufferStatus");
    ScsiCommand cmd;
    if (!data.data() || (data.size() & 0xFFFF) == 0 ||
        BuildGetBufferStatus(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandIn(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) {
    OperationTrace t("CYUsbScanner::scanReceiveDiagnostic");
    ScsiCommand cmd;
    if (!data.data() || (data.size() & 0xFFFF) == 0 ||
        BuildReceiveDiagnostic(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandIn(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                             uint32_t offset) {
    OperationTrace t("CYUsbScanner::scanReadBuffer");
    ScsiCommand cmd;
    if (!data.data() || data.empty() ||
        BuildReadBuffer(cmd, mode, bufferId, offset, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandIn(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
                       int& received) {
    OperationTrace t("CYUsbScanner::scanRead");
    received = 0;
    ScsiCommand cmd;
    if (!data.data() || data.empty() ||
        BuildRead(cmd, dataType, qualifier, static_cast<uint32_t>(std::min<size_t>(data.size(), 0xFFFFFFFFu))) !=
            SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    uint32_t n = cmd.transferLength;
    const bool imageData = dataType == 0 && qualifier == 0;
    m_readLease = imageData && m_lease && m_lease->Length() == data.size() ? m_lease : nullptr;
    const int rc = SendCyUsbCommand(call, UsbCdb(cmd), nullptr, nullptr, data.data(), &n);
    m_readLease = nullptr;
    received = static_cast<int>(n);
    return t.Return(rc);
}

int CYUsbScanner::SetWindow(TransportCall call, std::span<const uint8_t> window) {
    OperationTrace t("CYUsbScanner::scanSetWindow");
    if (g_iTraceLevel.load() >= 6 && window.data())
        DumpWindow(window);
    ScsiCommand cmd;
    if (!window.data() || (window.size() & 0xFFFF) == 0 ||
        BuildSetWindow(cmd, static_cast<uint32_t>(window.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandOut(call, cmd, window, cmd.transferLength));
}

int CYUsbScanner::Scan(TransportCall call, std::span<const uint8_t> windowList) {
    OperationTrace t("CYUsbScanner::scanScan");
    if (!windowList.data() || (windowList.size() & 0xFF) == 0)
        return t.Return(kScanParameterError);
    ScsiCommand cmd;
    BuildScan(cmd, static_cast<uint32_t>(windowList.size()));
    return t.Return(CommandOut(call, cmd, windowList, cmd.transferLength));
}

int CYUsbScanner::Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) {
    OperationTrace t("CYUsbScanner::scanSend");
    ScsiCommand cmd;
    if ((!data.data() && !data.empty()) ||
        BuildSend(cmd, dataType, qualifier, static_cast<uint32_t>(std::min<size_t>(data.size(), 0xFFFFFFFFu))) !=
            SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandOut(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::SendDiagnostic(TransportCall call, std::span<const uint8_t> data) {
    OperationTrace t("CYUsbScanner::scanSendDiagnostic");
    ScsiCommand cmd;
    if (!data.data() || (data.size() & 0xFFFF) == 0 ||
        BuildSendDiagnostic(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandOut(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::SetTiledThr(TransportCall call, std::span<const uint8_t> table) {
    OperationTrace t("CYUsbScanner::scanSetTiledThr");
    ScsiCommand cmd;
    if (!table.data() || (table.size() & 0xFFFF) == 0 ||
        BuildSetTiledThreshold(cmd, static_cast<uint32_t>(table.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandOut(call, cmd, table, cmd.transferLength));
}

int CYUsbScanner::WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                              uint32_t offset) {
    OperationTrace t("CYUsbScanner::scanWriteBuffer");
    ScsiCommand cmd;
    if (!data.data() || data.empty() ||
        BuildWriteBuffer(cmd, mode, bufferId, offset, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(CommandOut(call, cmd, data, cmd.transferLength));
}

int CYUsbScanner::UseSafeUsbTransfer(TransportCall, bool) {
    TraceLine(3, " setting maxTransferSize to ", 1024);
    return 0;
}

}  // namespace qln::lowlevel
