/*
 * Runs SCSI scanner commands over USB: a command block goes out as a control write, data moves as
 * bulk transfers, and the scanner's status is fetched as a bulk read. SendSCSICommand already
 * reads one status reply, so a command with data reads a second one after its transfer, and that
 * order must hold or data would be taken for status. Raw transfers return HRESULTs;
 * JudgeDeviceError turns them into the plain result and stores it in the caller's record. Devices
 * belong to slots chosen by call.index, while sense data, last ASC and the lost mark live in the
 * record.
 */
#include "usbsti/usb_sti_scanner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <libusb.h>

#include "core/trace_stream.h"
#include "platform/device_list.h"
#include "scanner/device_lock.h"
#include "scanner/scanner_results.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel {

namespace {

using usbsti::kWinErrorCrc;
using usbsti::kWinErrorDeviceNotConnected;
using usbsti::kWinErrorFileNotFound;
using usbsti::kWinErrorGenFailure;
using usbsti::kWinErrorInvalidParameter;
using usbsti::kWinErrorOperationAborted;
using usbsti::kWinErrorSemTimeout;

constexpr uint8_t kDataTypeImage = 0x00;
// With qualifier 0, ScanReadPiece still fetches the data for this type after a check condition
// that carries a sense key. For other types such a check ends the read.
constexpr uint8_t kDataTypeReadOnCheck = 0x92;

// Takes the Windows error number back out of an HRESULT, which keeps it in the low 16 bits:
// 0x80070079 gives 0x79, that is 121.
int Low16(int hr) { return hr & 0xFFFF; }

// Reads the sense data of the latest parsed status reply, so the value changes as soon as another
// status is read for the same record.
uint8_t SenseFlags(const ScannerRecord& r) { return r.sense[SENSE_FLAGS_KEY]; }
uint8_t SenseKey(const ScannerRecord& r) { return SenseFlags(r) & SENSE_KEY_MASK; }

// The 14 bytes the USB transports send: the command block, rest 0.
std::array<uint8_t, 14> UsbCdb(const ScsiCommand& cmd) {
    std::array<uint8_t, 14> cdb{};
    std::memcpy(cdb.data(), cmd.cdb, cdb.size());
    return cdb;
}

// These three are the goOn choices of ExchangeIn and ExchangeOut. They are asked only when the
// first status is a check condition, and decide whether the data phase still takes place.
bool NeverOnCheck(TransportCall) { return false; }
bool AlwaysOnCheck(TransportCall) { return true; }
bool OnCheckWithoutSenseKey(TransportCall call) { return SenseKey(call.record) == 0; }

// An empty string stands both for a name that is not in the device list and for a device that is
// there but not on USB. OpenDevice treats the two alike.
std::string CatalogueDevicePath(const std::string& internalName) {
    plat::devices::StillImageDevice device;
    if (!plat::devices::FindStillImageDevice(internalName, device) || device.kind != plat::devices::DeviceKind::Usb)
        return {};
    return device.devicePath.string();
}

// Entry and return lines of an operation at level 2 (failures too: the
// scanner object reports those itself).
class OperationTrace {
public:
    explicit OperationTrace(const char* name) : m_trace(name) {}
    // Hands rc back unchanged, so an operation can trace its result and return it in one
    // expression.
    int Return(int rc) {
        m_trace.Return(rc, false);
        return rc;
    }

private:
    CTraceFunction m_trace;
};

}  // namespace

UsbSTIScanner::UsbSTIScanner() : UsbSTIScanner(UsbStiConfig{}) {}

UsbSTIScanner::UsbSTIScanner(UsbStiConfig config) : m_config(std::move(config)), m_staging(kUsbStagingSize) {
    // An opener or path finder given in the configuration is kept; only the empty ones are filled
    // in. This lets the transport run on a scripted device instead of libusb.
    if (!m_config.opener)
        m_config.opener = usbsti::CreateLibusbOpener();
    if (!m_config.findDevicePath)
        m_config.findDevicePath = CatalogueDevicePath;
}

UsbSTIScanner::~UsbSTIScanner() = default;

// Gives a borrowed pointer: the slot keeps ownership, and CloseDevice or a fresh open ends the
// pointer's life. It is null for an index out of range, a record without a handle or an empty
// slot, so callers test it before each exchange.
usbsti::IUsbDevice* UsbSTIScanner::Device(TransportCall call) const {
    if (call.index < 0 || call.index >= kScannerTableSize || !call.record.HasDeviceHandle())
        return nullptr;
    return m_devices[static_cast<size_t>(call.index)].get();
}

// Stores a transport error as the last ASC and returns the number the operation reports. A CRC
// error is replaced by ASC_USB_CRC_ERROR; that one, a disconnected device and an aborted operation
// also mark the device lost. Others, such as the time-out 121, are recorded without the mark, so
// the device can still be used.
int UsbSTIScanner::JudgeDeviceError(TransportCall call, int error) const {
    switch (error) {
    case kWinErrorCrc:
        call.record.lastAsc = ASC_USB_CRC_ERROR;
        call.record.deviceLost = true;
        return ASC_USB_CRC_ERROR;
    case kWinErrorDeviceNotConnected:
    case kWinErrorOperationAborted:
        call.record.lastAsc = error;
        call.record.deviceLost = true;
        return error;
    default:
        call.record.lastAsc = error;
        return error;
    }
}

// ---------------------------------------------------------------------------
// Opening and closing

int UsbSTIScanner::OpenDevice(TransportCall call, CDeviceLock& deviceLock) {
    ScannerRecord& rec = call.record;
    if (call.index < 0 || call.index >= kScannerTableSize)
        return kScanUnknownHandle;
    auto& slot = m_devices[static_cast<size_t>(call.index)];
    // A record already marked open, or one with both a handle and a filled slot, counts as open:
    // no lookup takes place and the descriptor is not read again.
    if (rec.openFlag.load() || (rec.HasDeviceHandle() && slot)) {
        TraceLine(3, " BasicSTIScanner::OpenUsbScanner().  Re-opened scanner");
        return kScanOk;
    }
    // Handle and slot may disagree at this point, for example a handle without a device. Both are
    // cleared so that a failure further down leaves neither behind.
    slot.reset();
    rec.deviceHandle = 0;
    TraceLine(5, " BasicSTIScanner. Line : ", 1559);

    // The name field may be filled to its last byte without a terminator, so the length is bounded
    // by the field size.
    const std::string name(rec.name, strnlen(rec.name, sizeof rec.name));
    const std::string path = m_config.findDevicePath(name);
    if (path.empty()) {
        TraceLine(1, " Scanner not found: ", name);
        return kScanInternalError;
    }
    int usbError = 0;
    std::unique_ptr<usbsti::IUsbDevice> device = m_config.opener->Open(path, usbError);
    // Unlike a name that could not be found, a device that is listed but cannot be opened is
    // marked lost.
    if (!device) {
        TraceLine(1, " Failed to open file '", path, "' Error = ", usbsti::WindowsErrorFromLibusb(usbError));
        rec.deviceLost = true;
        return kScanDeviceLost;
    }
    // The handle has to be read before the move, which leaves the local pointer null.
    rec.deviceHandle = device->NativeHandle();
    slot = std::move(device);
    if (rec.deviceLost.load()) {
        // The device stays open: the next open takes it over as a re-open.
        if (g_iTraceLevel.load() >= 1) {
            TraceLine(1, " ", TraceDashes(), "Entering OpenUsbScanner()");
            TraceLine(1, " ", TraceDashes(), "-Return value from OpenUsbScanner()  : ", kScanDeviceLost);
        }
        return kScanDeviceLost;
    }

    // The lock is needed for the descriptor read, the first transfer on the new device, and is
    // given back before the result is worked out.
    CDeviceLockHolder lock;
    const int lockRc = lock.Acquire(deviceLock, call.index, rec, "OpenUsbScanner()");
    if (lockRc != 0)
        return lockRc;
    std::array<uint8_t, usbsti::kDeviceDescriptorLength> d{};
    const int got = slot->GetDeviceDescriptor(d);
    if (got >= static_cast<int>(usbsti::kDeviceDescriptorLength)) {
        // Descriptor numbers are little-endian: bytes 0x34, 0x12 at offsets 8 and 9 make vendor
        // 0x1234.
        const uint16_t vendor = static_cast<uint16_t>(d[8] | (d[9] << 8));
        const uint16_t product = static_cast<uint16_t>(d[10] | (d[11] << 8));
        if (vendor != m_config.makerVendorId)
            rec.vendorStatus = kVendorForeign;
        char ids[64];
        std::snprintf(ids, sizeof ids, " Vendor: 0x%04x Product: 0x%04x", vendor, product);
        TraceLine(1, " USB device :", static_cast<int>(d[3]), " MaxPacketSize0 : ", static_cast<int>(d[7]), ids);
    } else {
        // A missing or short descriptor is only traced and does not fail the open. A short count
        // is no libusb error, so it is reported as a general failure.
        const int err = got < 0 ? usbsti::WindowsErrorFromLibusb(got) : kWinErrorGenFailure;
        TraceLine(1, "  *** ERROR ", err, "*** No device descriptor returned");
    }
    lock.Reset();
    // The answer comes from the record, not from the comparison above: without a full descriptor,
    // the vendor status it already held decides. With -113 the device stays in its slot and the
    // handle stays set.
    return rec.vendorStatus.load() == kVendorForeign ? -113 : kScanOk;
}

// Can be repeated without harm, since resetting an empty slot does nothing. The handle is cleared
// even for an index out of range.
void UsbSTIScanner::CloseDevice(TransportCall call) {
    if (call.index >= 0 && call.index < kScannerTableSize)
        m_devices[static_cast<size_t>(call.index)].reset();
    call.record.deviceHandle = 0;
}

// ---------------------------------------------------------------------------
// The exchange

int UsbSTIScanner::SendSCSICommand(TransportCall call, const Cdb& cdb) {
    if (g_iTraceLevel.load() >= 6) {
        std::string bytes;
        char b[8];
        for (uint8_t v : cdb) {
            std::snprintf(b, sizeof b, " %02X", v);
            bytes += b;
        }
        TraceLine(6, " USB command:", bytes);
    }
    // Phase one sends the command; outcome stays 0 only if the whole block was taken. Phase two,
    // the status read, is skipped after a failure.
    int outcome = 0;
    usbsti::IUsbDevice* dev = Device(call);
    if (!dev) {
        TraceLine(1, " SendSCSICommand: invalid handle");
        outcome = kHresultNotReady;
    } else {
        int rc = dev->ControlWrite(usbsti::kCommandWriteSetup, cdb, m_config.commandTimeoutMs);
        if (rc == LIBUSB_ERROR_TIMEOUT) {
            // The scanner may not have taken the command: sending it once more
            // is safe, taking the time-out for success is not.
            TraceLine(1, " SendSCSICommand: timeout error (121), command sent again");
            rc = dev->ControlWrite(usbsti::kCommandWriteSetup, cdb, m_config.commandTimeoutMs);
        }
        // ControlWrite returns the number of bytes taken, so 10 out of 14 is a failure too,
        // although no libusb code describes it. A second time-out also ends here, as error 121.
        if (rc < 0 || rc != static_cast<int>(cdb.size())) {
            const int err = rc < 0 ? usbsti::WindowsErrorFromLibusb(rc) : kWinErrorGenFailure;
            TraceLine(1, " SendSCSICommand: DeviceIoControl retcode= ", err);
            outcome = err == kWinErrorFileNotFound ? kHresultNotReady : HresultFromError(err);
        }
    }
    if (outcome != 0) {
        const int error = Low16(outcome);
        if (error == kWinErrorOperationAborted)
            TraceLine(3, " SendSCSICommand:  ERROR_OPERATION_ABORTED");
        return JudgeDeviceError(call, error);
    }
    // From here on the command has been taken and the scanner owes a status reply. It must be read
    // even for commands without data, or the next bulk read would receive it.
    const int rc = CheckStatusAndSense(call);
    const int asc = call.record.lastAsc.load();
    // A reset since the last command means the scanner has dropped its settings, so the caller
    // gets the reset code itself instead of a plain check condition, and the record is marked
    // lost.
    if (asc == ASC_POWER_ON_RESET) {
        call.record.deviceLost = true;
        return ASC_POWER_ON_RESET;
    }
    // The malformed-reply code from CheckStatusAndSense replaces SCSI_RESULT_BAD_REPLY as the
    // result of a command.
    if (asc == ASC_INCORRECT_STATUS)
        return ASC_INCORRECT_STATUS;
    return rc;
}

// Reads one status reply, copies its sense data into the record and reduces it to good, check
// condition, reservation conflict or bad reply. A failed transfer gives the judged error number
// instead.
int UsbSTIScanner::CheckStatusAndSense(TransportCall call) {
    uint8_t reply[kUsbStatusRequest] = {};
    int length = static_cast<int>(sizeof reply);
    const int hr = RawReadData(call, reply, length);
    if (hr != 0) {
        const int error = Low16(hr);
        if (error != kWinErrorCrc)
            TraceLine(3, " CheckStatusAndSense:  bad scanner ", error);
        return JudgeDeviceError(call, error);
    }
    // Only a reply of exactly kStatusReplyLength bytes is parsed. Any other length keeps the
    // default outcome and is handled as malformed below.
    const StatusReplyOutcome parsed = length == static_cast<int>(kStatusReplyLength)
                                          ? ParseStatusReply({reply, kStatusReplyLength}, call.record.sense)
                                          : StatusReplyOutcome{};
    if (parsed.wellFormed) {
        if (g_iTraceLevel.load() >= 6) {
            std::string bytes;
            char b[8];
            for (size_t i = 0; i < kStatusReplyLength; ++i) {
                std::snprintf(b, sizeof b, " %02X", reply[i]);
                bytes += b;
            }
            TraceLine(6, " USB sense:", bytes);
        }
        // A reservation conflict leaves the last ASC as it was; any other
        // status but good is a check condition on USB.
        if (reply[kStatusReplyStatusOffset] == SCSISTAT_RESERVATION_CONFLICT)
            return SCSI_RESULT_RESERVATION_CONFLICT;
        call.record.lastAsc = parsed.lastAsc;
        return parsed.result == SCSI_RESULT_GOOD ? SCSI_RESULT_GOOD : SCSI_RESULT_CHECK_CONDITION;
    }
    if (g_iTraceLevel.load() >= 1) {
        TraceLine(1, " CheckStatusAndSense: dwSenseBytesReturned = ", length);
        for (size_t i = 0; i < sizeof reply; ++i)
            TraceLine(1, "bSenseBuf[", i, "]= ", static_cast<int>(reply[i]));
        TraceLine(1, " -----------: ");
    }
    call.record.lastAsc = ASC_INCORRECT_STATUS;
    return SCSI_RESULT_BAD_REPLY;
}

// On entry length is the number of bytes wanted, on return the number received. A transfer that
// comes up short without an error still returns 0, so callers have to compare the lengths
// themselves.
int UsbSTIScanner::RawReadData(TransportCall call, uint8_t* buffer, int& length) {
    usbsti::IUsbDevice* dev = Device(call);
    if (!dev) {
        TraceLine(1, " RawReadData: invalid handle");
        return kHresultNotReady;
    }
    const int requested = std::max(length, 0);
    // Whole packets straight into the caller's buffer; the last packet always
    // apart, so that a device that sends a little more than asked cannot
    // overrun the buffer.
    int main = requested / static_cast<int>(kUsbPacketSize) * static_cast<int>(kUsbPacketSize);
    // A request of whole packets gives its last one back to the tail read. If a packet held 64
    // bytes, a request of 128 would split into 64 and 64, one of 150 into 128 and 22.
    if (main != 0 && main == requested)
        main -= static_cast<int>(kUsbPacketSize);
    if (main != 0) {
        int got = 0;
        const int rc = dev->BulkRead({buffer, static_cast<size_t>(main)}, got, m_config.readTimeoutMs);
        // The count is forced into the range of the request because it becomes the caller's
        // length.
        got = std::clamp(got, 0, main);
        if (rc < 0 || got < main) {
            TraceLine(1, " RawReadData: Request=", main, " bytes. Returned=", got, "bytes. Error=",
                      usbsti::WindowsErrorFromLibusb(rc));
            if (rc < 0) {
                length = 0;
                return HresultFromError(usbsti::WindowsErrorFromLibusb(rc));
            }
            // A short main part means the device has ended its transfer. Reading the tail now
            // would wait for data that is not coming, or swallow the status reply.
            length = got;
            return 0;
        }
    }
    if (requested == 0) {
        length = 0;
        return 0;
    }
    // A remainder of 0 stands for a full last packet, since the split above held one back.
    const int expected = requested % static_cast<int>(kUsbPacketSize) != 0
                             ? requested % static_cast<int>(kUsbPacketSize)
                             : static_cast<int>(kUsbPacketSize);
    uint8_t scratch[kUsbTailScratch];
    int got = 0;
    const int rc = dev->BulkRead({scratch, sizeof scratch}, got, m_config.readTimeoutMs);
    got = std::clamp(got, 0, static_cast<int>(sizeof scratch));
    // Bytes of the tail that did not arrive are set to zero, so the caller does not find old
    // buffer contents there. They are still left out of length.
    if (got < expected)
        std::memset(buffer + main, 0, static_cast<size_t>(expected));
    std::memcpy(buffer + main, scratch, static_cast<size_t>(std::min(got, expected)));
    length = main + std::min(got, expected);
    // Even when the tail read fails, whatever arrived has been copied and counted; the callers
    // here drop it because the result is not 0.
    return rc < 0 ? HresultFromError(usbsti::WindowsErrorFromLibusb(rc)) : 0;
}

int UsbSTIScanner::RawWriteData(TransportCall call, const uint8_t* data, uint32_t length) {
    // The caller's length is checked before padding. kUsbStagingSize therefore has to be a
    // multiple of kUsbWritePadding, or a length near the limit would be padded past the end of the
    // buffer.
    if (length > kUsbStagingSize)
        return kHresultInvalidArg;
    usbsti::IUsbDevice* dev = Device(call);
    if (!dev) {
        TraceLine(1, " RawWriteData: invalid handle");
        return kHresultNotReady;
    }
    if (length == 0)
        return 0;
    // Rounds up to the next multiple: with a padding of 4, 5 bytes become 8 and 8 stay 8. The
    // added bytes are zeroed so that remains of an earlier write are not sent. One staging buffer
    // serves all slots of this object, so writes must not overlap.
    const uint32_t padded = (length + kUsbWritePadding - 1) / kUsbWritePadding * kUsbWritePadding;
    std::memcpy(m_staging.data(), data, length);
    std::memset(m_staging.data() + length, 0, padded - length);
    int written = 0;
    const int rc = dev->BulkWrite({m_staging.data(), padded}, written, m_config.writeTimeoutMs);
    if (rc < 0)
        return HresultFromError(usbsti::WindowsErrorFromLibusb(rc));
    // A write the device took only in part would leave the scanner waiting
    // for the rest while we report success.
    if (written < static_cast<int>(padded))
        return HresultFromError(kWinErrorGenFailure);
    return 0;
}

// Command, data in, final status. If goOn lets a check condition pass, the first result is dropped
// and the caller gets the one from the last status. Empty data skips the transfer but not the
// second status.
int UsbSTIScanner::ExchangeIn(TransportCall call, const Cdb& cdb, std::span<uint8_t> data,
                              bool (*goOn)(TransportCall)) {
    const int rc = SendSCSICommand(call, cdb);
    if (rc != 0 && !(rc == SCSI_RESULT_CHECK_CONDITION && goOn(call)))
        return rc;
    if (!data.empty()) {
        int length = static_cast<int>(data.size());
        const int hr = RawReadData(call, data.data(), length);
        if (hr != 0)
            return JudgeDeviceError(call, Low16(hr));
    }
    return CheckStatusAndSense(call);
}

// Mirror of ExchangeIn for data going to the scanner. With empty data RawWriteData returns 0
// without a transfer, and the second status is still read.
int UsbSTIScanner::ExchangeOut(TransportCall call, const Cdb& cdb, std::span<const uint8_t> data,
                               bool (*goOn)(TransportCall)) {
    const int rc = SendSCSICommand(call, cdb);
    if (rc != 0 && !(rc == SCSI_RESULT_CHECK_CONDITION && goOn(call)))
        return rc;
    const int hr = RawWriteData(call, data.data(), static_cast<uint32_t>(data.size()));
    if (hr < 0)
        return JudgeDeviceError(call, Low16(hr));
    return CheckStatusAndSense(call);
}

// ---------------------------------------------------------------------------
// Commands without data

int UsbSTIScanner::TestUnitReady(TransportCall call) {
    // Commands without data end with the status that SendSCSICommand reads; another status read
    // here would wait for a reply the scanner does not send.
    OperationTrace t("UsbSTIScanner::scanTestUnitReady()");
    ScsiCommand cmd;
    BuildTestUnitReady(cmd);
    return t.Return(SendSCSICommand(call, UsbCdb(cmd)));
}

int UsbSTIScanner::ReserveUnit(TransportCall call) {
    OperationTrace t("UsbSTIScanner::scanReserveUnit()");
    ScsiCommand cmd;
    BuildReserveUnit(cmd);
    return t.Return(SendSCSICommand(call, UsbCdb(cmd)));
}

int UsbSTIScanner::ReleaseUnit(TransportCall call) {
    OperationTrace t("UsbSTIScanner::scanReleaseUnit()");
    ScsiCommand cmd;
    BuildReleaseUnit(cmd);
    return t.Return(SendSCSICommand(call, UsbCdb(cmd)));
}

int UsbSTIScanner::ObjectPosition(TransportCall call, uint32_t function, uint32_t count) {
    OperationTrace t("UsbSTIScanner::scanObjectPosition()");
    ScsiCommand cmd;
    // When a builder refuses its arguments nothing is sent, and the last ASC in the record stays
    // as it was. The other operations that test for SCSI_BUILD_OK behave the same way.
    if (BuildObjectPosition(cmd, static_cast<uint8_t>(function), count) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(SendSCSICommand(call, UsbCdb(cmd)));
}

// ---------------------------------------------------------------------------
// Commands with data in

int UsbSTIScanner::Inquiry(TransportCall call, std::span<uint8_t> data) {
    OperationTrace t("UsbSTIScanner::scanInquiry()");
    ScsiCommand cmd;
    BuildInquiry(cmd, static_cast<uint32_t>(data.size()));
    // The read has to match the length written into the command, so the span is cut to
    // transferLength. first() requires that this is no larger than the span.
    return t.Return(ExchangeIn(call, UsbCdb(cmd), data.first(cmd.transferLength), NeverOnCheck));
}

int UsbSTIScanner::InquiryPage(TransportCall call, std::span<uint8_t> data, uint8_t page) {
    OperationTrace t("UsbSTIScanner::scanInquiryPage()");
    ScsiCommand cmd;
    BuildInquiryPage(cmd, page, static_cast<uint32_t>(data.size()));
    return t.Return(ExchangeIn(call, UsbCdb(cmd), data.first(cmd.transferLength), NeverOnCheck));
}

int UsbSTIScanner::GetBufferStatus(TransportCall call, std::span<uint8_t> data) {
    OperationTrace t("UsbSTIScanner::scanGetBufferStatus()");
    ScsiCommand cmd;
    if (BuildGetBufferStatus(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(ExchangeIn(call, UsbCdb(cmd), data, NeverOnCheck));
}

int UsbSTIScanner::ReceiveDiagnostic(TransportCall call, std::span<uint8_t> data) {
    OperationTrace t("UsbSTIScanner::scanReceiveDiagnostic()");
    ScsiCommand cmd;
    if (BuildReceiveDiagnostic(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    // The data is fetched even after a check condition, whatever its sense key; the status read
    // after the data then decides the result.
    return t.Return(ExchangeIn(call, UsbCdb(cmd), data, AlwaysOnCheck));
}

int UsbSTIScanner::ReadBuffer(TransportCall call, std::span<uint8_t> data, uint8_t mode, uint8_t bufferId,
                              uint32_t offset) {
    OperationTrace t("UsbSTIScanner::scanReadBuffer()");
    ScsiCommand cmd;
    if (BuildReadBuffer(cmd, mode, bufferId, offset, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(ExchangeIn(call, UsbCdb(cmd), data, NeverOnCheck));
}

// ---------------------------------------------------------------------------
// Commands with data out

int UsbSTIScanner::SetWindow(TransportCall call, std::span<const uint8_t> window) {
    OperationTrace t("UsbSTIScanner::scanSetWindow()");
    // Reset before anything can fail, so a value from an earlier window does not outlive a refused
    // or failed SetWindow.
    m_expectedBytesPerLine = -1;
    if (g_iTraceLevel.load() >= 6) {
        TraceLine(6, " SetWindow: ");
        for (size_t i = 0; i < window.size(); ++i)
            TraceLine(6, "Buffer[", i, "]= ", static_cast<int>(window[i]));
        TraceLine(6, " -----------: ");
    }
    ScsiCommand cmd;
    if (BuildSetWindow(cmd, static_cast<uint32_t>(window.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(ExchangeOut(call, UsbCdb(cmd), window, NeverOnCheck));
}

int UsbSTIScanner::Scan(TransportCall call, std::span<const uint8_t> windowList) {
    OperationTrace t("UsbSTIScanner::scanScan()");
    ScsiCommand cmd;
    BuildScan(cmd, static_cast<uint32_t>(windowList.size()));
    // A check condition without a sense key does not stop the scan: the window list is still sent.
    // One with a sense key returns before the data phase.
    return t.Return(ExchangeOut(call, UsbCdb(cmd), windowList.first(cmd.transferLength), OnCheckWithoutSenseKey));
}

int UsbSTIScanner::SendDiagnostic(TransportCall call, std::span<const uint8_t> data) {
    OperationTrace t("UsbSTIScanner::scanSendDiagnostic()");
    ScsiCommand cmd;
    if (BuildSendDiagnostic(cmd, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(ExchangeOut(call, UsbCdb(cmd), data, NeverOnCheck));
}

int UsbSTIScanner::SetTiledThr(TransportCall call, std::span<const uint8_t> table) {
    OperationTrace t("UsbSTIScanner::scanSetTiledThr()");
    ScsiCommand cmd;
    if (BuildSetTiledThreshold(cmd, static_cast<uint32_t>(table.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(ExchangeOut(call, UsbCdb(cmd), table, NeverOnCheck));
}

int UsbSTIScanner::WriteBuffer(TransportCall call, std::span<const uint8_t> data, uint8_t mode, uint8_t bufferId,
                               uint32_t offset) {
    OperationTrace t("UsbSTIScanner::scanWriteBuffer()");
    // The write cannot carry more than the staging buffer: refuse before the
    // scanner is told to expect data that would never come.
    if (data.size() > kUsbStagingSize) {
        // No command ran to set the last ASC, so it is set here to agree with the returned error.
        call.record.lastAsc = kWinErrorInvalidParameter;
        return t.Return(kWinErrorInvalidParameter);
    }
    ScsiCommand cmd;
    if (BuildWriteBuffer(cmd, mode, bufferId, offset, static_cast<uint32_t>(data.size())) != SCSI_BUILD_OK)
        return t.Return(kScanParameterError);
    return t.Return(ExchangeOut(call, UsbCdb(cmd), data, NeverOnCheck));
}

// ---------------------------------------------------------------------------
// SEND

int UsbSTIScanner::ScanSendPiece(TransportCall call, const uint8_t* buffer, uint32_t length, uint8_t dataType,
                                 uint16_t qualifier) {
    // One complete SEND with its own command, data and two status reads. There is no goOn here: a
    // check condition on the command ends the piece before its data is sent.
    if (!buffer)
        return kScanParameterError;
    ScsiCommand cmd;
    if (BuildSend(cmd, dataType, qualifier, length) != SCSI_BUILD_OK)
        return kScanParameterError;
    const int rc = SendSCSICommand(call, UsbCdb(cmd));
    if (rc != 0)
        return rc;
    const int hr = RawWriteData(call, buffer, length);
    if (hr < 0)
        return JudgeDeviceError(call, Low16(hr));
    return CheckStatusAndSense(call);
}

int UsbSTIScanner::Send(TransportCall call, std::span<const uint8_t> data, uint8_t dataType, uint16_t qualifier) {
    OperationTrace t("UsbSTIScanner::scanSend()");
    // A SEND without data still reaches the scanner, as a transfer of two zero bytes with length 2
    // in its command.
    if (!data.data() || data.empty()) {
        static const uint8_t kEmpty[2] = {0, 0};
        return t.Return(ScanSendPiece(call, kEmpty, sizeof kEmpty, dataType, qualifier));
    }
    // Each piece is a full SEND with the same type and qualifier; two and a half times
    // kMaxSendPiece makes three commands. The first failure stops the loop, and pieces already
    // sent are not taken back.
    for (size_t pos = 0; pos < data.size(); pos += kMaxSendPiece) {
        const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(kMaxSendPiece, data.size() - pos));
        const int rc = ScanSendPiece(call, data.data() + pos, piece, dataType, qualifier);
        if (rc != 0)
            return t.Return(rc);
    }
    return t.Return(0);
}

// ---------------------------------------------------------------------------
// READ

int UsbSTIScanner::ScanReadPiece(TransportCall call, uint8_t* buffer, int length, uint8_t dataType,
                                 uint16_t qualifier, int& residue, int& got) {
    // Both outputs are cleared first, so they are valid on the early returns too.
    residue = 0;
    got = 0;
    ScsiCommand cmd;
    if (BuildRead(cmd, dataType, qualifier, static_cast<uint32_t>(std::max(length, 0))) != SCSI_BUILD_OK)
        return kScanParameterError;
    // A reservation conflict leaves the last ASC alone, so an old code is cleared here to keep it
    // from passing for the result of this read.
    call.record.lastAsc = 0;
    const int rc = SendSCSICommand(call, UsbCdb(cmd));
    if (rc != 0 && rc != SCSI_RESULT_CHECK_CONDITION)
        return rc;
    // A check condition with a sense key normally means that no data follows. Without a key, or
    // for the read-on-check type, the data phase goes ahead.
    if (rc == SCSI_RESULT_CHECK_CONDITION && SenseKey(call.record) != 0 &&
        !(dataType == kDataTypeReadOnCheck && qualifier == 0))
        return rc;
    if (length <= 0)
        return 0;
    int n = length;
    const int hr = RawReadData(call, buffer, n);
    if (hr != 0)
        return JudgeDeviceError(call, Low16(hr));
    got = n;
    // Asking for 100 bytes and receiving 60 leaves a residue of 40.
    residue = length - n;
    const int second = CheckStatusAndSense(call);
    if (second == 0)
        return 0;
    // A check condition that brings neither an additional sense code nor data carries nothing to
    // report and counts as success.
    if (second == SCSI_RESULT_CHECK_CONDITION)
        return (call.record.lastAsc.load() != 0 || got > 0) ? SCSI_RESULT_CHECK_CONDITION : 0;
    return second;
}

// Reads one image piece. Unlike ScanReadPiece it judges the first check condition by the last ASC,
// not the sense key, and takes the number of bytes to fetch from the sense data when the scanner
// announces a short piece.
int UsbSTIScanner::ScanReadImagePiece(TransportCall call, uint8_t* buffer, int length, uint8_t dataType,
                                      uint16_t qualifier, int& residue, int& got) {
    residue = 0;
    got = 0;
    ScsiCommand cmd;
    if (BuildRead(cmd, dataType, qualifier, static_cast<uint32_t>(length)) != SCSI_BUILD_OK)
        return kScanParameterError;
    call.record.lastAsc = 0;
    const int rc = SendSCSICommand(call, UsbCdb(cmd));
    if (rc != 0 && rc != SCSI_RESULT_CHECK_CONDITION)
        return rc;
    if (rc == SCSI_RESULT_CHECK_CONDITION && call.record.lastAsc.load() != 0)
        return SCSI_RESULT_CHECK_CONDITION;
    int following = length;
    const bool ili = (SenseFlags(call.record) & SENSE_FLAG_ILI) != 0;
    if (ili) {
        // A residue larger than the request would make the length negative:
        // the scanner then delivers nothing.
        const uint32_t info = SenseInformation(call.record.sense);
        // With 1000 bytes asked and 300 reported missing, 700 are read. A report of 1200 is capped
        // at 1000, which leaves 0 and skips the transfer.
        following = length - static_cast<int>(std::min<uint32_t>(info, static_cast<uint32_t>(length)));
    }
    if (following != 0) {
        int n = following;
        const int hr = RawReadData(call, buffer, n);
        if (hr != 0)
            return JudgeDeviceError(call, Low16(hr));
        following = n;
    }
    got = following;
    residue = length - following;
    // The second status exists only after a data transfer. With nothing read, the sense data of
    // the first status stays in the record, and Read finds its ILI and EOM flags there.
    if (following != 0) {
        const int second = CheckStatusAndSense(call);
        if (second != 0 && second != SCSI_RESULT_CHECK_CONDITION)
            return second;
        return second == SCSI_RESULT_CHECK_CONDITION ? SCSI_RESULT_CHECK_CONDITION : 0;
    }
    return ili ? SCSI_RESULT_CHECK_CONDITION : 0;
}

int UsbSTIScanner::Read(TransportCall call, std::span<uint8_t> data, uint8_t dataType, uint16_t qualifier,
                        int& received) {
    OperationTrace t("UsbSTIScanner::scanRead()");
    received = 0;
    // Capped before the cast so that the int cannot overflow; an oversized request is then
    // refused, not shortened.
    const int length = static_cast<int>(std::min<size_t>(data.size(), static_cast<size_t>(kMaxLength24)));
    if (data.size() > kMaxLength24)
        return t.Return(kScanParameterError);
    // Only image data is split into pieces and may end early. Other types, and image data with
    // another qualifier, are read with a single command.
    const bool image = dataType == kDataTypeImage && (qualifier == 0 || qualifier == 1);
    if (!image) {
        int residue = 0, got = 0;
        int rc = ScanReadPiece(call, data.data(), length, dataType, qualifier, residue, got);
        // A check condition without a sense key is not an error to the caller; received still
        // tells how much arrived.
        if (rc == SCSI_RESULT_CHECK_CONDITION && SenseKey(call.record) == 0)
            rc = 0;
        received = got;
        return t.Return(rc);
    }

    int rc = 0;
    int delivered = 0;
    int piece = std::min(length, static_cast<int>(kUsbImagePiece));
    // The last piece shrinks to what is left: for two and a half times kUsbImagePiece the sizes
    // are full, full and half. An empty request sends no command and returns 0.
    for (int pos = 0; pos < length; pos += piece) {
        piece = std::min(piece, length - pos);
        int residue = 0, got = 0;
        rc = ScanReadImagePiece(call, data.data() + pos, piece, dataType, qualifier, residue, got);
        delivered += got;
        if (rc == SCSI_RESULT_CHECK_CONDITION) {
            const uint8_t flags = SenseFlags(call.record);
            // ILI only says that the piece was short, which received already shows, so it is no
            // error. EOM without ILI keeps the check condition as the result.
            if (flags & SENSE_FLAG_ILI)
                rc = 0;
            if (flags & SENSE_FLAG_EOM) {
                // The scan has ended; what arrived before the end is the caller's.
                received = delivered;
                return t.Return(rc);
            }
        } else if (rc != 0) {
            TraceLine(1, " UsbSTIScanner::scanRead() result ", rc, " in ", __FILE__, " line ", __LINE__);
            // After a real failure the count is 0 even if earlier pieces are already in the
            // buffer, so the caller must not use its contents.
            received = 0;
            return t.Return(rc);
        }
        // A short piece ends the read. The next one would be stored at its full offset and leave a
        // gap in the image.
        if (residue != 0) {
            received = delivered;
            return t.Return(rc);
        }
    }
    received = delivered;
    return t.Return(rc);
}

// Has no effect on transfers, whose piece sizes are constants: it traces the reported maximum and
// returns success.
int UsbSTIScanner::UseSafeUsbTransfer(TransportCall, bool) {
    TraceLine(3, " setting maxTransferSize to ", kUsbReportedMaxTransfer);
    return 0;
}

}  // namespace qln::lowlevel
