/*
 * Carries out scanner commands over the Linux SCSI generic driver and reports their outcome in
 * Windows terms, as SRB status bytes, Win32 error codes and HRESULTs. A command method builds a
 * command block and passes it to Command, or for READ and SEND to a piece loop; both routes end in
 * DoIO, which fills the sg_io_hdr record and sorts the result. The scanner record links the calls:
 * it holds a plain pointer to the open device, the last sense code, the sense bytes and the
 * device-lost flag, while m_devices owns the devices. OpenDevice must succeed before a command can
 * reach the device; until then commands return the not-open result.
 */
#include "scsi/scsi_sti_scanner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "cmdtrace/cmd_trace.h"
#include "core/trace_stream.h"
#include "platform/access_refused.h"
#include "platform/clock.h"

namespace qln::lowlevel {

namespace {

constexpr int kResultNotOpen = ASC_SCANNER_NOT_OPEN;  // -151
constexpr int kResultLockFailed = -1001;
constexpr int kResultUnlockFailed = -1002;
constexpr int kResultParameter = SCSI_BUILD_LENGTH_REFUSED;  // -100
constexpr int kEnotimpl = static_cast<int>(0x80004001u);
constexpr uint32_t kEfail = 0x80004005u;
constexpr int kErrorTimeout = 1460;
constexpr int kErrorBusy = 170;
constexpr int kErrorGenFailure = 31;
// The kLine values are printed in trace messages and steer nothing.
constexpr int kLineDeviceCallFailed = 939;
constexpr int kLineBusy = 974;
constexpr int kLineReadFailed = 363;
constexpr int kLineEomIli = 375;

// Puts the error in the low 16 bits under the failure prefix: 1460 (0x5B4) becomes 0x800705B4.
// Cast to int the value is negative, which is what the `hr < 0` tests here rely on, and `& 0xFFFF`
// gives the 1460 back.
uint32_t HresultFromWin32(int error) { return 0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu); }

// Relaxed order is enough because the level decides nothing but whether trace text is written.
int Level() { return g_iTraceLevel.load(std::memory_order_relaxed); }

// The sense information field as a residue of a piece: a negative value (the
// device had more data than asked for) is no residue, and a residue is never
// larger than the piece.
uint32_t ClampResidue(std::span<const uint8_t> sense, uint32_t piece) {
    // The cast to signed is what reveals excess data: 0xFFFFFFFB reads as -5 and gives 0. For a
    // piece of 1000 bytes, 200 stays 200 and 5000 is cut to 1000, so `piece - residue` cannot wrap
    // below zero.
    const int32_t info = static_cast<int32_t>(SenseInformation(sense));
    if (info <= 0) return 0;
    return std::min(static_cast<uint32_t>(info), piece);
}

void TraceHresult(const char* text, uint32_t hr) {
    char code[32];
    std::snprintf(code, sizeof code, " hres=0x%08x", hr);
    TraceLine(1, " ", text, code);
}

}  // namespace

// One open device. m_devices owns it and the scanner record holds its bare address, so it must
// stay in the list for as long as a record points to it. A maxTransfer of 0 means the limit is
// unknown.
struct ScsiSTIScanner::Device {
    std::unique_ptr<scsi::ISgDevice> sg;
    plat::devices::StillImageDevice info;
    uint32_t maxTransfer = 0;
};

// Looks at the three result layers from the outside in: host adapter, driver, then the target's
// status byte. An inner layer counts only if the outer ones report no failure. A check condition
// arrives as host 0, driver 0 or 8, status 0x02, and gives SRB_STATUS_ERROR, with the autosense
// bit added if sense bytes were written.
uint8_t SrbStatusFromSgIo(const sg_io_hdr_t& hdr) {
    const uint8_t sense = hdr.sb_len_wr > 0 ? SRB_STATUS_AUTOSENSE_VALID : 0;
    uint8_t code = SRB_STATUS_ERROR;
    switch (hdr.host_status) {
    // Zero serves as the mark for "no verdict yet" and is tested after the switch; it is not
    // returned as a status.
    case 0x00: code = 0; break;                                  // DID_OK: look further
    case 0x01: code = SRB_STATUS_SELECTION_TIMEOUT; break;       // DID_NO_CONNECT
    case 0x02: code = SRB_STATUS_BUSY; break;                    // DID_BUS_BUSY
    case 0x03: code = 0x0B; break;                               // DID_TIME_OUT: command time-out
    case 0x04: code = SRB_STATUS_NO_DEVICE; break;               // DID_BAD_TARGET
    case 0x05: code = 0x02; break;                               // DID_ABORT: aborted
    case 0x06: code = 0x0F; break;                               // DID_PARITY: parity error
    case 0x08: code = 0x0E; break;                               // DID_RESET: bus reset
    case 0x0C: case 0x0D: case 0x0E: code = SRB_STATUS_BUSY; break;  // retry, requeue, disrupted
    case 0x0F: code = SRB_STATUS_NO_DEVICE; break;               // DID_TRANSPORT_FAILFAST
    default: code = SRB_STATUS_ERROR; break;
    }
    if (code != 0) return code | sense;
    // Only the low four bits are compared, so 0x18 is treated like 0x08 and the decision passes on
    // to the status byte.
    switch (hdr.driver_status & 0x0F) {
    case 0x00: case 0x08: break;                                 // OK, sense: look at the status
    case 0x01: return SRB_STATUS_BUSY | sense;                   // DRIVER_BUSY
    case 0x05: return SRB_STATUS_NO_DEVICE | sense;              // DRIVER_INVALID
    case 0x06: return 0x0B | sense;                              // DRIVER_TIMEOUT
    default: return SRB_STATUS_ERROR | sense;
    }
    // Bit 0 is masked off before comparing. 0x04, 0x10 and 0x14 are condition met and the two
    // intermediate statuses, which report no error and so count as success.
    switch (hdr.status & 0xFE) {
    case 0x00: case 0x04: case 0x10: case 0x14: return SRB_STATUS_SUCCESS | sense;
    case 0x08: case 0x28: return SRB_STATUS_BUSY | sense;        // busy, task set full
    default: return SRB_STATUS_ERROR | sense;                    // check condition, conflict ...
    }
}

// Expects a positive errno, so callers holding a -errno result negate it first. An errno without a
// case of its own becomes the general failure code 31.
int WindowsErrorFromErrno(int err) {
    switch (err) {
    case ENOENT: return 2;
    case EACCES: case EPERM: return 5;
    case ENODEV: case ENXIO: return ASC_DEVICE_NOT_CONNECTED;
    case EBUSY: return kErrorBusy;
    case ETIMEDOUT: case EWOULDBLOCK: return kErrorTimeout;
    default: return kErrorGenFailure;
    }
}

// A null opener selects the real devices; passing one in lets a test supply scripted ones.
ScsiSTIScanner::ScsiSTIScanner(std::shared_ptr<scsi::ISgDeviceOpener> opener)
    : m_opener(opener ? std::move(opener) : scsi::CreateSgDeviceOpener()) {}

// Defaulted here, where Device is a complete type, because destroying the unique_ptr elements of
// m_devices needs its definition.
ScsiSTIScanner::~ScsiSTIScanner() = default;

// Gives a borrowed pointer, null while the record has no open device. Callers must test it before
// use.
ScsiSTIScanner::Device* ScsiSTIScanner::DeviceOf(const ScannerRecord& record) {
    return static_cast<Device*>(record.stiDevice.load());
}

// Leaves the same code in lastAsc and in the return value, so a caller that looks at either sees
// the not-open state.
int ScsiSTIScanner::NotOpen(TransportCall call) {
    call.record.lastAsc = kResultNotOpen;
    return kResultNotOpen;
}

// ---------------------------------------------------------------------------
// Opening and the device lock

int ScsiSTIScanner::OpenDevice(TransportCall call, CDeviceLock&) {
    ScannerRecord& rec = call.record;
    // Only a device in the record can be shared; an open flag without one
    // (a record whose device was given back) opens it again.
    if (DeviceOf(rec)) {
        TraceLine(3, " ScsiSTIScanner::OpenDevice().  Re-opened scanner");
        return 0;
    }
    // Chooses the return code for failures before the lock step: a record already marked as lost
    // reports busy, otherwise the low word of the HRESULT is returned, such as 2 for a device that
    // was not found.
    auto failed = [&](const char* text, uint32_t hr) {
        TraceHresult(text, hr);
        return rec.deviceLost.load() ? SCSI_RESULT_BUSY : static_cast<int>(hr & 0xFFFF);
    };

    auto dev = std::make_unique<Device>();
    // The length is bounded by the array because a name that fills it has no terminating zero.
    const std::string name(rec.name, strnlen(rec.name, sizeof rec.name));
    // A USB device found under this name is refused just like a missing one, since this transport
    // speaks SCSI generic only.
    if (!plat::devices::FindStillImageDevice(name, dev->info) || dev->info.kind == plat::devices::DeviceKind::Usb)
        return failed("CreateDevice failed.", HresultFromWin32(2));
    int err = 0;
    dev->sg = m_opener->Open(dev->info.devicePath, err);
    if (!dev->sg) {
        TraceLine(1, " ScsiSTIScanner::OpenDevice(). Cannot open ", dev->info.devicePath.string(), ": ",
                  std::strerror(err));
        if (err == EACCES || err == EPERM)
            plat::NoteAccessRefused(dev->info.devicePath.string());
        return failed("CreateDevice failed.", HresultFromWin32(WindowsErrorFromErrno(err)));
    }
    // Asked once at opening and kept, so Read can size its pieces without querying the device
    // again.
    dev->maxTransfer = dev->sg->MaxTransfer();

    Device* raw = dev.get();
    // LockDevice finds its device through the record, so the pointer is lent to the record for
    // this one call. It is taken back at once because `dev` still owns the object: an early return
    // below frees it, and the record would be left pointing at freed memory.
    rec.stiDevice = raw;
    const int hr = LockDevice(call, kDeviceLockMs);
    rec.stiDevice = nullptr;
    // A lock that stayed taken for the whole wait comes back as 0x800705B4 and is returned as
    // 1460. The open count is cleared because no device stays open.
    if (hr < 0) {
        TraceHresult("LockDevice failed.", static_cast<uint32_t>(hr));
        rec.openCount = 0;
        return hr & 0xFFFF;
    }
    const int check = raw->sg->Check();
    // The lock is given up before the check result is examined, so neither the failure return nor
    // the success path keeps other processes out.
    raw->sg->Unlock();
    if (check < 0) {
        const uint32_t code = HresultFromWin32(WindowsErrorFromErrno(-check));
        TraceHresult("Diagnostic failed,", code);
        rec.openCount = 0;
        return static_cast<int>(code & 0xFFFF);
    }
    {
        // Moving the unique_ptr changes the owner but not the object's address, so `raw` stays
        // valid. The record gets the pointer only after the list owns the device.
        std::lock_guard<std::mutex> lock(m_devicesMutex);
        m_devices.push_back(std::move(dev));
    }
    rec.stiDevice = raw;
    return 0;
}

// Clears the record before the device is destroyed, so the record never refers to a deleted
// object. Erasing the list entry deletes the Device and its sg handle. With no device in the
// record nothing is erased, so a second close does no harm.
void ScsiSTIScanner::CloseDevice(TransportCall call) {
    Device* dev = DeviceOf(call.record);
    call.record.stiDevice = nullptr;
    if (!dev) return;
    std::lock_guard<std::mutex> lock(m_devicesMutex);
    std::erase_if(m_devices, [dev](const std::unique_ptr<Device>& d) { return d.get() == dev; });
}

// Polls, because TryLock never blocks. Returns 0 or a negative HRESULT; an error other than "held
// by someone else" ends the wait immediately. The attempt comes before the time test, so a timeout
// of 0 still tries once.
int ScsiSTIScanner::LockDevice(TransportCall call, uint32_t timeoutMs) {
    Device* dev = DeviceOf(call.record);
    if (!dev) return static_cast<int>(HresultFromWin32(6));  // invalid handle
    const uint64_t start = plat::TickCount64();
    for (;;) {
        const int rc = dev->sg->TryLock();
        if (rc == 0) return 0;
        if (rc != -EWOULDBLOCK) return static_cast<int>(HresultFromWin32(WindowsErrorFromErrno(-rc)));
        const uint64_t waited = plat::TickCount64() - start;
        if (waited >= timeoutMs) return static_cast<int>(HresultFromWin32(kErrorTimeout));
        // The last sleep is shortened to the time left. With a timeout of 25 ms and exact sleeps
        // the waits are 10, 10 and 5 ms, followed by one final attempt.
        plat::SleepMs(static_cast<uint32_t>(std::min<uint64_t>(10, timeoutMs - waited)));
    }
}

// Fails only when the record has no device, as Unlock itself reports nothing.
int ScsiSTIScanner::UnlockDevice(TransportCall call) {
    Device* dev = DeviceOf(call.record);
    if (!dev) return static_cast<int>(HresultFromWin32(6));
    dev->sg->Unlock();
    return 0;
}

// ---------------------------------------------------------------------------
// One request block

int ScsiSTIScanner::DoIO(TransportCall call, Device& dev, const ScsiCommand& cmd, uint8_t* data, IoOutcome& out) {
    // Runs a single request and returns one of the SCSI_RESULT codes. Details go to `out` (status,
    // residue, bytes moved) and to the record (sense bytes, lastAsc, deviceLost). Both are reset
    // first, except deviceLost, which is set here but not cleared.
    ScannerRecord& rec = call.record;
    out = IoOutcome{};
    uint8_t status = SRB_STATUS_SUCCESS;
    rec.lastAsc = 0;
    // ReadPiece and Read inspect these bytes after the call. Sense left from an earlier command
    // could otherwise pass for a short read or an end of medium when this one fails without
    // sending any.
    std::memset(rec.sense.data(), 0, kSrbSenseLength);

    ScsiRequestBlock srb;
    BuildRequestBlock(srb, cmd, &status, rec.sense.data(), data);
    cmdtrace::TraceSrbBefore(srb);

    sg_io_hdr_t hdr{};
    hdr.interface_id = 'S';
    hdr.cmdp = srb.Cdb;
    hdr.cmd_len = srb.CdbLength;
    hdr.sbp = rec.sense.data();
    hdr.mx_sb_len = srb.SenseLength;
    hdr.dxferp = data;
    // A null buffer forces the length to 0, and a length of 0 in turn selects SG_DXFER_NONE,
    // whatever the request flags say.
    hdr.dxfer_len = data ? srb.TransferLength : 0;
    hdr.dxfer_direction = hdr.dxfer_len == 0                    ? SG_DXFER_NONE
                          : srb.SrbFlags == SRB_FLAGS_DATA_OUT ? SG_DXFER_TO_DEV
                                                               : SG_DXFER_FROM_DEV;
    hdr.timeout = kCommandTimeoutMs;

    const int rc = dev.sg->Io(hdr);
    TraceLine(2, " SG_IO returned ", rc);
    // The call itself failed, so the header holds no outcome to decode. `status` still has its
    // initial success value here, which is why callers must judge by the return code and not by
    // out.srbStatus alone.
    if (rc < 0) {
        rec.lastAsc = ASC_DEVICE_NOT_CONNECTED;
        rec.deviceLost = true;
        out.srbStatus = status;
        if (Level() >= 1)
            cmdtrace::TraceLine("  Device call failed. Error code: %d SRB Status: %d (line %i)\n",
                                WindowsErrorFromErrno(-rc), status & SRB_STATUS_MASK, kLineDeviceCallFailed);
        return SCSI_RESULT_DEVICE_GONE;
    }

    status = SrbStatusFromSgIo(hdr);
    // Negative residues count as 0 and large ones are cut to the request size, so `transferred`
    // stays between 0 and dxfer_len. For 65536 bytes asked and a residue of 1024, 64512 were
    // transferred.
    const uint32_t residue = hdr.resid > 0 ? std::min(static_cast<uint32_t>(hdr.resid), hdr.dxfer_len) : 0;
    out.srbStatus = status;
    out.sgResidue = residue;
    out.transferred = hdr.dxfer_len - residue;
    srb.Transferred = out.transferred;
    cmdtrace::TraceSrbAfter(srb);

    // The mask removes the autosense bit, which would otherwise keep a status with sense data from
    // matching its case.
    switch (status & SRB_STATUS_MASK) {
    case SRB_STATUS_SUCCESS:
        return SCSI_RESULT_GOOD;
    case SRB_STATUS_BUSY:
    case SRB_STATUS_UNEXPECTED_BUS_FREE:
        if (Level() >= 1) {
            const std::string line(79, '=');
            cmdtrace::TraceLine("%s", line.c_str());
            cmdtrace::TraceLine("  Device call failed. Error code: %d SRB Status: %d (line %i)\n", 0,
                                status & SRB_STATUS_MASK, kLineBusy);
            cmdtrace::TraceLine("%s", line.c_str());
        }
        // Busy is kept apart from a lost device: deviceLost is not set and lastAsc stays 0.
        return SCSI_RESULT_BUSY;
    case SRB_STATUS_NO_DEVICE:
    case SRB_STATUS_SELECTION_TIMEOUT:
    case SRB_STATUS_REQUEST_FLUSHED:
    case SRB_STATUS_INTERNAL_ERROR:
        rec.lastAsc = ASC_DEVICE_NOT_CONNECTED;
        rec.deviceLost = true;
        return SCSI_RESULT_DEVICE_GONE;
    default:
        break;
    }
    // The status byte is consulted only if the host adapter reported no error. This test comes
    // before the sense decoding, so a conflict is not reported as a check condition.
    if ((hdr.status & 0xFE) == SCSISTAT_RESERVATION_CONFLICT && hdr.host_status == 0)
        return SCSI_RESULT_RESERVATION_CONFLICT;
    // What remains is judged by its sense data. The code is kept in lastAsc, and one particular
    // value separates an unusable reply from an ordinary check condition.
    const int code = SenseCode(std::span<const uint8_t>(rec.sense.data(), kSrbSenseLength));
    rec.lastAsc = code;
    return code == ASC_INCORRECT_STATUS ? SCSI_RESULT_BAD_REPLY : SCSI_RESULT_CHECK_CONDITION;
}

// A command of one request block with the caller's buffer.
int ScsiSTIScanner::Command(TransportCall call, const ScsiCommand& cmd, int buildResult, uint8_t* data,
                            size_t size) {
    // The open test comes first, so a closed device is reported even if the builder also refused
    // the length. The transfer length in the command may not exceed the caller's buffer, because
    // the kernel reads or writes that many bytes there.
    Device* dev = DeviceOf(call.record);
    if (!dev) return NotOpen(call);
    if (buildResult != SCSI_BUILD_OK || cmd.transferLength > size) return kResultParameter;
    IoOutcome out;
    return DoIO(call, *dev, cmd, cmd.transferLength ? data : nullptr, out);
}

// ---------------------------------------------------------------------------
// Commands

int ScsiSTIScanner::TestUnitReady(TransportCall call) {
    CTraceFunction tf("ScsiSTIScanner::scanTestUnitReady()");
    ScsiCommand cmd;
    const int b = BuildTestUnitReady(cmd);
    return static_cast<int>(tf.Return(Command(call, cmd, b, nullptr, 0)));
}

int ScsiSTIScanner::Inquiry(TransportCall call, std::span<uint8_t> data) {
    CTraceFunction tf("ScsiSTIScanner::scanInquiry()");
    ScsiCommand cmd;
    // Clamping before the cast keeps a huge size from wrapping into a small valid one: 0x10000000A
    // would become 10. Clamped, it reaches the builder as UINT32_MAX. The other commands that take
    // a buffer do the same.
    const int b = BuildInquiry(cmd, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, data.data(), data.size())));
}

int ScsiSTIScanner::InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) {
    CTraceFunction tf("ScsiSTIScanner::scanInquiryPage()");
    ScsiCommand cmd;
    const int b = BuildInquiryPage(cmd, page, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, data.data(), data.size())));
}

int ScsiSTIScanner::Scan(TransportCall call, std::span<const uint8_t> list) {
    CTraceFunction tf("ScsiSTIScanner::scanScan()");
    ScsiCommand cmd;
    const int b = BuildScan(cmd, static_cast<uint32_t>(std::min<size_t>(list.size(), UINT32_MAX)));
    // Data going out is never written by the kernel.
    return static_cast<int>(tf.Return(Command(call, cmd, b, const_cast<uint8_t*>(list.data()), list.size())));
}

int ScsiSTIScanner::GetBufferStatus(TransportCall call, std::span<uint8_t> data) {
    CTraceFunction tf("ScsiSTIScanner::scanGetBufferStatus()");
    ScsiCommand cmd;
    const int b = BuildGetBufferStatus(cmd, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, data.data(), data.size())));
}

int ScsiSTIScanner::SetWindow(TransportCall call, std::span<const uint8_t> window) {
    CTraceFunction tf("ScsiSTIScanner::scanSetWindow()");
    // Forgets the line length of the previous window, even if the command then fails.
    // SetExpectedBytesPerLine therefore has to be called after SetWindow for its value to last.
    m_expectedBytesPerLine.store(-1);
    ScsiCommand cmd;
    const int b = BuildSetWindow(cmd, static_cast<uint32_t>(std::min<size_t>(window.size(), UINT32_MAX)));
    const int r = Command(call, cmd, b, const_cast<uint8_t*>(window.data()), window.size());
    // The window is traced whatever the result, so a refused one can be examined too.
    cmdtrace::TraceSetWindow(window);
    return static_cast<int>(tf.Return(r));
}

int ScsiSTIScanner::SetTiledThr(TransportCall call, std::span<const uint8_t> table) {
    CTraceFunction tf("ScsiSTIScanner::scanSetTiledThr()");
    ScsiCommand cmd;
    const int b = BuildSetTiledThreshold(cmd, static_cast<uint32_t>(std::min<size_t>(table.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, const_cast<uint8_t*>(table.data()), table.size())));
}

int ScsiSTIScanner::ObjectPosition(TransportCall call, uint32_t function, uint32_t count) {
    CTraceFunction tf("ScsiSTIScanner::scanObjectPosition()");
    ScsiCommand cmd;
    // Only the low 8 bits of `function` reach the command: 0x101 would be sent as 1.
    const int b = BuildObjectPosition(cmd, static_cast<uint8_t>(function), count);
    return static_cast<int>(tf.Return(Command(call, cmd, b, nullptr, 0)));
}

// Sends the data in a single request block and does not split it as Send does, so a length the
// builder refuses comes back as the parameter error.
int ScsiSTIScanner::WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                                uint32_t offset) {
    CTraceFunction tf("ScsiSTIScanner::scanWriteBuffer()");
    ScsiCommand cmd;
    const int b =
        BuildWriteBuffer(cmd, mode, bufferId, offset, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, const_cast<uint8_t*>(data.data()), data.size())));
}

int ScsiSTIScanner::ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                               uint32_t offset) {
    CTraceFunction tf("ScsiSTIScanner::scanReadBuffer()");
    ScsiCommand cmd;
    const int b =
        BuildReadBuffer(cmd, mode, bufferId, offset, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, data.data(), data.size())));
}

int ScsiSTIScanner::ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) {
    CTraceFunction tf("ScsiSTIScanner::scanReceiveDiagnostic()");
    ScsiCommand cmd;
    const int b = BuildReceiveDiagnostic(cmd, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, data.data(), data.size())));
}

int ScsiSTIScanner::SendDiagnostic(TransportCall call, std::span<const uint8_t> data) {
    CTraceFunction tf("ScsiSTIScanner::scanSendDiagnostic()");
    ScsiCommand cmd;
    const int b = BuildSendDiagnostic(cmd, static_cast<uint32_t>(std::min<size_t>(data.size(), UINT32_MAX)));
    return static_cast<int>(tf.Return(Command(call, cmd, b, const_cast<uint8_t*>(data.data()), data.size())));
}

// If another initiator holds the unit, DoIO reports this as SCSI_RESULT_RESERVATION_CONFLICT.
int ScsiSTIScanner::ReserveUnit(TransportCall call) {
    CTraceFunction tf("ScsiSTIScanner::scanReserveUnit()");
    ScsiCommand cmd;
    const int b = BuildReserveUnit(cmd);
    return static_cast<int>(tf.Return(Command(call, cmd, b, nullptr, 0)));
}

int ScsiSTIScanner::ReleaseUnit(TransportCall call) {
    CTraceFunction tf("ScsiSTIScanner::scanReleaseUnit()");
    ScsiCommand cmd;
    const int b = BuildReleaseUnit(cmd);
    return static_cast<int>(tf.Return(Command(call, cmd, b, nullptr, 0)));
}

// Not supported by this transport: returns E_NOTIMPL and touches none of its arguments.
int ScsiSTIScanner::ReadImageData(TransportCall, uint8_t*, int, int*, int, int) { return kEnotimpl; }

int ScsiSTIScanner::SetExpectedBytesPerLine(int bytesPerLine) {
    // Used for the image data trace in Read; it neither limits nor changes what is read.
    m_expectedBytesPerLine.store(bytesPerLine);
    return 0;
}

// ---------------------------------------------------------------------------
// READ in pieces

int ScsiSTIScanner::ReadPiece(TransportCall call, Device& dev, uint8_t* data, uint32_t length, uint8_t dataType,
                              uint16_t qualifier, uint32_t& residue, IoOutcome& out) {
    // Reads one piece and works out how much of it is missing. `residue` is written only if the
    // command was built and did not end in a check condition with a nonzero sense key; otherwise
    // the caller's value stands.
    ScsiCommand cmd;
    if (BuildRead(cmd, dataType, qualifier, length) != SCSI_BUILD_OK) return kResultParameter;
    const int r = DoIO(call, dev, cmd, data, out);
    const auto& sense = call.record.sense;
    // One sense byte holds both the sense key and the ILI and EOM flags, hence the separate masks.
    const uint8_t flags = sense[SENSE_FLAGS_KEY];
    if (r == SCSI_RESULT_CHECK_CONDITION && (flags & SENSE_KEY_MASK) != 0) return r;
    residue = 0;
    const bool success = (out.srbStatus & SRB_STATUS_MASK) == SRB_STATUS_SUCCESS;
    // A short block reported through sense with key 0: for 1000 bytes asked and an information
    // field of 200, the residue is 200 and 800 bytes arrived. The return value remains a check
    // condition, and Read turns it into a good result.
    if (!success && (flags & SENSE_FLAG_ILI)) {
        call.record.lastAsc = ASC_SHORT_READ_ILI;
        residue = ClampResidue(sense, length);
        if (Level() >= 3)
            cmdtrace::TraceLine("  SCANREAD: ILI Set (Requested %d, ILI is %d, Transmitted %d) \n",
                                static_cast<int>(length), static_cast<int>(residue),
                                static_cast<int>(length - residue));
    } else if (success && r == SCSI_RESULT_GOOD) {
        // A good status that moved less than asked is a short piece too.
        residue = out.sgResidue;
    }
    if (dataType == 0 && Level() >= 3)
        cmdtrace::TraceLine("  SCANREAD: SRB_STATUS(SrbStatus)=%d Return val = %d\n", out.srbStatus & SRB_STATUS_MASK,
                            r);
    return r;
}

// Reads the whole buffer as consecutive pieces until it is full, a piece comes back short, or an
// error ends it. `received` tells how many leading bytes of `data` count, and is set to 0 first so
// that early returns report nothing.
int ScsiSTIScanner::Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
                         int& received) {
    CTraceFunction tf("ScsiSTIScanner::scanRead()");
    received = 0;
    Device* dev = DeviceOf(call.record);
    if (!dev) return static_cast<int>(tf.Return(NotOpen(call)));
    // The byte count is returned through an int, so larger buffers are refused before a command is
    // sent.
    if (data.size() > static_cast<size_t>(INT_MAX)) return static_cast<int>(tf.Return(kResultParameter));

    const uint32_t length = static_cast<uint32_t>(data.size());
    uint32_t limit = call.record.type.load() == kRecordIeee1394 ? kReadPieceIeee1394 : kReadPiece;
    // The device queue can only lower the limit; 0 means unknown and leaves the default for the
    // record type.
    if (dev->maxTransfer != 0) limit = std::min(limit, dev->maxTransfer);
    const bool image = dataType == 0 && qualifier == 0;

    uint32_t pos = 0;
    uint32_t piece = std::min(length, limit);
    uint32_t residue = 0;
    int result = SCSI_RESULT_GOOD;
    bool ended = false;
    uint32_t actual = 0;
    while (pos < length) {
        // Only the last piece shrinks: 150 bytes with a limit of 64 are read as 64, 64 and 22.
        piece = std::min(piece, length - pos);
        IoOutcome out;
        int r = ReadPiece(call, *dev, data.data() + pos, piece, dataType, qualifier, residue, out);
        const uint8_t flags = call.record.sense[SENSE_FLAGS_KEY];
        const bool ili = (flags & SENSE_FLAG_ILI) != 0;
        const int senseKey = flags & SENSE_KEY_MASK;
        // For image data even a check condition with sense key 0 is examined here, for other data
        // only one with a nonzero key. ILI turns the result into good, since a short block is an
        // expected way for data to end.
        if (r == SCSI_RESULT_CHECK_CONDITION && (image || senseKey != 0)) {
            r = ili ? SCSI_RESULT_GOOD : SCSI_RESULT_CHECK_CONDITION;
            if (flags & SENSE_FLAG_EOM) {
                // The end of the medium keeps what this and the earlier pieces brought.
                const uint32_t arrived = ili ? piece - ClampResidue(call.record.sense, piece) : out.transferred;
                if (ili && Level() >= 1)
                    cmdtrace::TraceLine("EOM and ILI set at the same time! Requested: %d Obtained : %d (line %i)\n",
                                        static_cast<int>(piece), static_cast<int>(piece - arrived), kLineEomIli);
                // Example: at pos 128 a piece of 64 ends with ILI, EOM and an information field of
                // 24. Then 40 bytes arrived and 168 count in total. Without ILI the count comes
                // from the kernel's residue.
                actual = pos + arrived;
                result = r;
                ended = true;
                break;
            }
        }
        // For data other than the image, a check condition without a sense key is no failure; a
        // residue found by ReadPiece still ends the read below.
        if (r == SCSI_RESULT_CHECK_CONDITION && !image && senseKey == 0) r = SCSI_RESULT_GOOD;
        if (r != SCSI_RESULT_GOOD && r != SCSI_RESULT_CHECK_CONDITION) {
            if (Level() >= 1)
                cmdtrace::TraceLine("  Return value from _scanRead() : %d (line %i)\n", r, kLineReadFailed);
            // Busy, a lost device or a refused parameter voids the whole read, including pieces
            // that had already arrived.
            actual = 0;
            result = r;
            ended = true;
            break;
        }
        result = r;
        if (r == SCSI_RESULT_CHECK_CONDITION) {
            // A piece that failed ends the read: its buffer holds no valid
            // data, and the pieces after it would not follow on from it.
            actual = pos;
            ended = true;
            break;
        }
        if (residue != 0) {
            // A short piece is the end of the data and not an error. With pos 64, piece 64 and
            // residue 14, 114 bytes count and the result stays good.
            actual = pos + piece - residue;
            ended = true;
            break;
        }
        pos += piece;
    }
    // Also covers an empty buffer: the loop does not run, no command is sent, and the result is
    // good with 0 bytes received.
    if (!ended) actual = length;
    received = static_cast<int>(actual);
    if (Level() != 0 && dataType == 0)
        cmdtrace::TraceImageData(data, static_cast<int>(length), received, m_expectedBytesPerLine.load());
    return static_cast<int>(tf.Return(result));
}

// ---------------------------------------------------------------------------
// SEND in pieces

int ScsiSTIScanner::SendPiece(TransportCall call, Device& dev, const uint8_t* data, uint32_t length,
                              uint8_t dataType, uint16_t qualifier) {
    // The command carries type, qualifier and length but no position, so the order of the calls
    // alone decides where the bytes belong.
    ScsiCommand cmd;
    if (BuildSend(cmd, dataType, qualifier, length) != SCSI_BUILD_OK) return kResultParameter;
    IoOutcome out;
    return DoIO(call, dev, cmd, const_cast<uint8_t*>(data), out);
}

int ScsiSTIScanner::Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) {
    CTraceFunction tf("ScsiSTIScanner::scanSend()");
    Device* dev = DeviceOf(call.record);
    if (!dev) return static_cast<int>(tf.Return(NotOpen(call)));
    call.record.lastAsc = 0;
    if (data.empty()) {
        // An empty table still sends a command, with two zero bytes as its data.
        static const uint8_t kTwoZeros[2] = {0, 0};
        const int r = SendPiece(call, *dev, kTwoZeros, 2, dataType, qualifier);
        if (r != SCSI_RESULT_GOOD) return static_cast<int>(tf.Return(r));
    } else {
        for (size_t pos = 0; pos < data.size(); pos += kSendPiece) {
            const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(kSendPiece, data.size() - pos));
            // Later pieces would land after a gap in the scanner's data.
            const int r = SendPiece(call, *dev, data.data() + pos, piece, dataType, qualifier);
            // Stops at the first failure. Pieces sent before it have already reached the scanner
            // and are not taken back.
            if (r != SCSI_RESULT_GOOD) return static_cast<int>(tf.Return(r));
        }
    }
    if (call.record.lastAsc.load() != 0) return static_cast<int>(tf.Return(SCSI_RESULT_CHECK_CONDITION));
    // Reached only when all the data was accepted; a failed send leaves the line check as it was.
    cmdtrace::ResetLineCheck();
    return static_cast<int>(tf.Return(SCSI_RESULT_GOOD));
}

// ---------------------------------------------------------------------------
// Scanner information

int ScsiSTIScanner::GetScannerInfo(TransportCall call, int& value1, int& value2, int& isOpen) {
    CTraceFunction tf("ScsiSTIScanner::scanGetScannerInfo()");
    Device* dev = DeviceOf(call.record);
    if (!dev) return static_cast<int>(tf.Return(NotOpen(call)));
    const int hr = LockDevice(call, kDeviceLockMs);
    if (hr < 0) {
        // The caller gets the fixed lock failure code, while the reason, such as 1460 for a
        // timeout, is left in lastAsc. The three outputs are not touched.
        call.record.lastAsc = hr & 0xFFFF;
        return static_cast<int>(tf.Return(kResultLockFailed));
    }
    value1 = 0;
    value2 = 0;
    isOpen = 1;
    call.record.lastAsc = 0;
    int pending = 0;
    plat::devices::ScsiDeviceInfo now;
    const bool found = plat::devices::FindScsiDevice(dev->info.scsi.sgName, now);
    // Escape 1: the adapter; escape 2: the target.
    if (found && now.host >= 0) {
        value1 = now.host;
    } else {
        // The low word of 0x80004005 is 0x4005, or 16389. A missing adapter number does not stop
        // the target from being filled in below, and either one missing makes the call return this
        // code.
        call.record.lastAsc = static_cast<int>(kEfail & 0xFFFF);
        pending = static_cast<int>(kEfail & 0xFFFF);
    }
    if (found && now.target >= 0) {
        value2 = now.target;
    } else {
        call.record.lastAsc = static_cast<int>(kEfail & 0xFFFF);
        pending = static_cast<int>(kEfail & 0xFFFF);
    }
    // An unlock failure takes precedence over a pending lookup error, in the return value and in
    // lastAsc.
    if (UnlockDevice(call) < 0) {
        call.record.lastAsc = static_cast<int>(HresultFromWin32(6) & 0xFFFF);
        return static_cast<int>(tf.Return(kResultUnlockFailed));
    }
    return static_cast<int>(tf.Return(pending));
}

}  // namespace qln::lowlevel
