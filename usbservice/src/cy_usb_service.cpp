/*
 * Drives the scanner over USB for the service: opens and checks the device, sends request records,
 * receives responses into slots of the shared block and recovers after errors. A slot number moves
 * from the free queue to the queued one when a read is started on it, then to whoever handles the
 * data, and back to free on release. Reads are started before a request goes out, so that the
 * answer has somewhere to land. Requests all use transfer record 0, one at a time, either in one
 * call or split into begin and finish. Recovery flushes and aborts, cancels what still runs, drops
 * the device and rebuilds the queues.
 */
#include "cy_usb_service.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "service_trace.h"

namespace usbservice {
namespace {

constexpr uint8_t kVendorRequestPower = 0x10;      // IN: power word; OUT: wake
constexpr uint8_t kVendorRequestTimeStamp = 0x11;  // IN: 20 characters

// Process-wide, so a reconnect or a second service object does not trace the stamp again.
bool g_timeStampTraced = false;

}  // namespace

// Year 100 counts from 1900, and the month stays 0 for January. The base is local midnight, with
// mktime left to settle daylight saving. The result has whole seconds and follows the wall clock,
// so it can jump when the clock is set.
double SecondsSince2000() {
    std::tm base{};
    base.tm_year = 100;
    base.tm_mday = 1;
    base.tm_isdst = -1;
    return std::difftime(std::time(nullptr), std::mktime(&base));
}

// Without a valid block the free queue stays empty here; ResetResponseInQueues fills it later. The
// text '?' stands until a device has passed its checks.
CCyUsbService::CCyUsbService(const CRequestBlockView& block, IUsbBackend& backend, UsbIds ids)
    : m_block(block), m_backend(backend), m_ids(ids), m_Scratch(kRequestTransferSize, 0) {
    if (m_block.valid()) {
        for (int32_t i = 1; i <= kResponseSlots; ++i)
            ReleaseResponseInBuffer(i);
        m_block.SetConnectionText('?');
    }
    Touch();
}

CCyUsbService::~CCyUsbService() {
    if (m_block.valid())
        m_block.SetConnectionText('?');
    // Must run while the block is still mapped, because running transfers write into its slots. It
    // also refills the free queue, so the queues are cleared after it.
    ResetConnection();
    m_Inquiry.clear();
    m_Free.clear();
    m_Queued.clear();
    m_Image.clear();
    m_Additional.clear();
    m_USBDevice.reset();
}

void CCyUsbService::Touch() { m_LastActivityTime = SecondsSince2000(); }

// Null for a number outside the block or for an empty view.
uint8_t* CCyUsbService::SlotAddress(int32_t slot) const {
    auto s = m_block.Slot(slot);
    return s.empty() ? nullptr : s.data();
}

// ---------------------------------------------------------------- device

bool CCyUsbService::CreateCyUsbDevice() {
    // Drops an old device, rebuilds the queues, opens the first device and lets it through only
    // after a row of checks. True means the device is usable for transfers, not that the scanner
    // has power: that is told by the status, OK or NO_POWER.
    TraceLine(1) << "Entering CreateCyUsbDevice";
    if (m_USBDevice) {
        TraceLine(1) << "CreateCyUsbDevice reseting CCyUSBDevice ";
        // Running reads write into the slots, so they are ended before the device object goes
        // away.
        CancelOutstanding();
        m_USBDevice->ResetPort();
        TraceLine(1) << "CreateCyUsbDevice deleting CCyUSBDevice ";
        m_USBDevice.reset();
        TraceLine(1) << "CreateCyUsbDevice deleted CCyUSBDevice ";
    }
    m_EndPointIn = m_EndPointOut = false;
    m_ContextCmdOut = false;
    m_InternalRequestPending = false;
    SetStatus(SCANNER_STATUS_NONE);
    ResetResponseInQueues();
    TraceLine(1) << "CreateCyUsbDevice create CCyUSBDevice ";
    const int count = m_backend.DeviceCount();
    // With two devices attached the first is opened here, then refused by the count check and
    // closed again below.
    m_USBDevice = count > 0 ? m_backend.OpenFirst() : nullptr;
    TraceLine(1) << "deviceCount: " << count;
    {
        TraceLine l(1);
        l << "Created new CCyUSBDevice @ ";
        l.Time();
    }
    char error[96] = {};
    UsbDescriptor d;
    if (m_USBDevice)
        d = m_USBDevice->Descriptor();
    // One scanner whose node we may not open is not a wrong count: say why,
    // once at every level (a missing device rule or group shows at once),
    // then at the level of the other device errors.
    std::string openFailure = count == 1 && !m_USBDevice ? m_backend.OpenFailure() : std::string();
    if (!openFailure.empty()) {
        // A new message is traced at level 0 and a repeat of the same one at level 1, so retries
        // do not fill the log.
        TraceLine(openFailure == m_LastOpenFailure ? 1 : 0) << openFailure;
        m_LastOpenFailure = openFailure;
        m_Inquiry.clear();
        return false;
    }
    // Forgotten once this failure no longer applies, so if it comes back it is traced at level 0
    // again.
    m_LastOpenFailure.clear();
    // The first check that fails decides the message. The device must be tested before the
    // descriptor, which holds only defaults when nothing was opened.
    if (count != 1 || !m_USBDevice) {
        std::snprintf(error, sizeof error, "Number of USB devices is wrong (%d)", count);
        m_Inquiry.clear();
    } else if (d.vendorId != m_ids.vendorId || d.productId != m_ids.productId) {
        std::snprintf(error, sizeof error, "Not a Quillon scanner. VendorID: 0x%04x ProductID: 0x%04x", d.vendorId,
                      d.productId);
    } else if (!d.hasBulkOut) {
        std::snprintf(error, sizeof error, " ERROR: BulkOutEndPt is NULL");
    } else if (!d.hasBulkIn) {
        // Packet sizes must be positive multiples of 512: 512 and 1024 pass, 0 and 64 do not.
        std::snprintf(error, sizeof error, " ERROR: BulkInEndPt is NULL");
    } else if (d.bulkInPacketSize <= 0 || d.bulkInPacketSize % 512 != 0) {
        std::snprintf(error, sizeof error, " ERROR: Invalid packet size: %d", d.bulkInPacketSize);
    }
    if (error[0]) {
        TraceLine(1) << error;
        m_USBDevice.reset();
        return false;
    }
    // Set only after the checks have passed; the transfer methods refuse to work while these are
    // false.
    m_EndPointOut = m_EndPointIn = true;
    m_PacketSize = d.bulkInPacketSize;
    // Milliseconds. The drain loops wait twice this for each buffer: 4 ms with 1024-byte packets,
    // 14 ms with 512.
    m_ExpectedMaxXferTimeForOneBuffer = m_PacketSize >= 1024 ? 2 : 7;
    // Takes the major version digit: 0x0300 gives '3' and 0x0210 gives '2'.
    const char text = static_cast<char>('0' + ((d.bcdUsb >> 8) & 0xF));
    m_block.SetConnectionText(text);
    {
        const char conn[2] = {text, 0};
        ErrLine(0, 1830) << " Reset USB" << conn << " device";
        TraceLine(0) << " (uint32_t)m_USBDevice->BcdUSB: " << static_cast<unsigned>(d.bcdUsb);
        TraceLine(0) << " m_PacketSize: " << m_PacketSize;
        TraceLine(0) << " m_ExpectedMaxXferTimeForOneBuffer: " << m_ExpectedMaxXferTimeForOneBuffer;
    }
    uint8_t stamp[20] = {};
    // Only a full 20-byte answer counts. The characters may fill the field without a terminator,
    // hence strnlen.
    if (m_USBDevice->ControlIn(kVendorRequestTimeStamp, stamp, kControlTimeoutMs) == 20)
        m_FirmwareTimeStamp.assign(reinterpret_cast<const char*>(stamp), strnlen(reinterpret_cast<const char*>(stamp), 20));
    else
        m_FirmwareTimeStamp.clear();
    // The flag is set only when the line can be traced, so raising the level later still brings
    // the stamp once.
    if (!g_timeStampTraced && CServiceTrace::Instance().On(1)) {
        g_timeStampTraced = true;
        TraceLine(1) << "Scanner FX3 firmware time stamp: " << m_FirmwareTimeStamp;
    }
    TraceLine(1) << "Reset USB device";
    m_USBDevice->ResetPort();
    // The power word is asked for after the port reset, so the status describes the device as it
    // is left.
    SetStatus(GetScannerPowerState() == 1 ? SCANNER_STATUS_OK : SCANNER_STATUS_NO_POWER);
    return true;
}

// Returns 0 for no connection, 1 for powered on and 2 for no power. A failed or short answer
// counts as no connection; otherwise bit 0 decides, so a word of 1 gives 1 and a word of 2 gives
// 2.
int CCyUsbService::GetScannerPowerState() {
    if (!m_USBDevice)
        return 0;
    uint8_t word[4] = {};
    if (m_USBDevice->ControlIn(kVendorRequestPower, word, kControlTimeoutMs) != 4)
        return 0;
    return (Le32(word) & 1u) ? 1 : 2;
}

bool CCyUsbService::SendControlOut(uint8_t request) {
    return m_USBDevice && m_USBDevice->ControlOut(request, kControlTimeoutMs);
}

// Leaves the status and the queues alone. Callers follow with ResetResponseInQueues, since
// m_Queued would still name slots without a transfer.
void CCyUsbService::DeleteDevice() {
    CancelOutstanding();
    m_USBDevice.reset();
    m_EndPointIn = m_EndPointOut = false;
}

// Every transfer still running is cancelled and awaited before its slot can be
// handed out again.
void CCyUsbService::CancelOutstanding() {
    if (!m_USBDevice)
        return;
    // Starts at record 0, so a request still going out is ended as well. Slot numbers are not
    // moved between queues here; the caller has to put those right.
    for (int r = 0; r < kTransferRecords; ++r) {
        if (m_USBDevice->Pending(r)) {
            std::size_t moved = 0;
            m_USBDevice->FinishDataXfer(r, moved);
        }
    }
}

// ---------------------------------------------------------------- queues

bool CCyUsbService::ReleaseResponseInBuffer(int32_t slot) {
    // Puts a slot at the back of the free queue. Only the free and queued lists are searched for
    // duplicates, so a caller holding the slot in m_Image or m_Additional must take it out there
    // itself.
    if (slot < 1 || slot > kResponseSlots) {
        ErrLine(1, 576) << " ERROR: Trying to release invalid buffer index: " << slot;
        return false;
    }
    if (m_Free.size() >= kResponseSlots + 1u) {
        ErrLine(1, 571) << " ERROR: Trying to release too many response in buffers";
        return false;
    }
    // A slot that is already free would be handed out twice.
    if (std::find(m_Free.begin(), m_Free.end(), slot) != m_Free.end() ||
        std::find(m_Queued.begin(), m_Queued.end(), slot) != m_Queued.end()) {
        ErrLine(1, 576) << " ERROR: Trying to release invalid buffer index: " << slot;
        return false;
    }
    m_Free.push_back(slot);
    TraceLine(4) << "ReleaseResponseInBuffer: " << slot << ", FreeResponseInBuffers " << m_Free.size()
                 << ", QueuedResponseInBuffers " << m_Queued.size();
    return true;
}

// Starts a read on the oldest free slot. Numbers enter m_Queued in the order the reads were
// started, which is why WaitForResponseData can wait on the front one.
bool CCyUsbService::QueueNextResponseInBuffer() {
    if (m_Free.empty()) {
        ErrLine line(1, 624);
        if (line.on()) {
            line << " ERROR: No more free response in buffers to queue @ ";
            line.Time();
            plat::SleepMs(1000);
        }
        return false;
    }
    // The minimum is tracked only at trace level 2 and above; below that it keeps the value of the
    // last queue reset.
    if (CServiceTrace::Instance().On(2) && static_cast<int32_t>(m_Free.size()) < m_MinFreeResponseInBuffers) {
        m_MinFreeResponseInBuffers = static_cast<int32_t>(m_Free.size());
        TraceLine l(2);
        l << "Request " << m_RequstCounter << ", free response in buffers: " << m_Free.size() << " (min "
          << m_MinFreeResponseInBuffers << "), image buffers " << m_Image.size() << " @ ";
        l.Time();
        Touch();
    }
    const int32_t slot = m_Free.front();
    if (!m_USBDevice || !m_EndPointIn || !m_USBDevice->BeginDataXfer(slot, false, SlotAddress(slot), kTransferSize)) {
        ErrLine(1, 606) << " ERROR: Failed to queue response xfer: " << slot;
        return false;
    }
    // Removed only once the read has started, so after a failed start the slot is still free and
    // first in line.
    m_Free.pop_front();
    m_Queued.push_back(slot);
    TraceLine(4) << "QueueNextResponseInBuffer: " << slot << ", FreeResponseInBuffers " << m_Free.size()
                 << ", QueuedResponseInBuffers " << m_Queued.size();
    return true;
}

// Waits for the oldest read. On success the slot is in neither queue: m_CurrentBuffer names it and
// the caller must release it, pass it on or reset the queues. On failure the slot is already free
// again and m_CurrentBuffer is -1.
bool CCyUsbService::WaitForResponseData(uint32_t t) {
    TraceLine(3) << "WaitForResponseData()";
    // A sleeping scanner is not worth a long wait: 5000 ms becomes 100.
    if (m_Status == SCANNER_STATUS_SLEEP)
        t = std::min<uint32_t>(t, 100);
    m_BytesReceived = 0;
    m_CurrentBuffer = -1;
    if (m_Queued.empty()) {
        ErrLine(1, 644) << " ERROR: No more response in buffers in queue";
        return false;
    }
    const int32_t slot = m_Queued.front();
    m_Queued.pop_front();
    m_CurrentBuffer = slot;
    TraceLine(3) << "WaitForResponseData: index " << slot << " ( " << t << "ms)";
    // A wait of 1 ms is used to empty the queue, where timeouts are expected, so these go to the
    // more detailed level.
    const uint32_t errLevel = t > 1 ? 1 : 2;
    bool ok = m_USBDevice && m_USBDevice->WaitForXfer(slot, t);
    if (!ok)
        ErrLine(errLevel, 657) << " ERROR: Timeout (" << t << " ms), aborting...";
    // Finishing cancels a transfer that is still running and awaits it, so the
    // slot is quiet before it goes back to the free queue.
    std::size_t moved = 0;
    const bool finished = m_USBDevice && m_USBDevice->FinishDataXfer(slot, moved);
    if (!finished)
        ErrLine(errLevel, 665) << " ERROR: Finish failed. ";
    // Both must hold: data that arrives after the wait has timed out is dropped with the slot.
    if (ok && finished) {
        m_BytesReceived = static_cast<uint32_t>(moved);
        TraceLine(2) << "WaitForResponseData() got " << m_BytesReceived << " bytes.";
        return true;
    }
    TraceLine(2) << "WaitForResponseData() failed";
    // Works because the slot was taken off m_Queued above; a number still listed there would be
    // refused.
    ReleaseResponseInBuffer(slot);
    m_CurrentBuffer = -1;
    return false;
}

void CCyUsbService::ResetResponseInQueues() {
    TraceLine(3) << "Entering ResetResponseInQueues";
    // No transfer may still write into a slot that becomes free.
    CancelOutstanding();
    m_PreviousReply = -1;
    // The client takes slot numbers from this list, so they must be gone before the same slots are
    // handed out for new reads.
    if (m_block.valid())
        m_block.ClearContinuationList();
    m_Free.clear();
    m_Queued.clear();
    m_Image.clear();
    m_Additional.clear();
    // Fills the queue directly with each response slot from 1 up. This also brings back slots that
    // earlier code took and did not release.
    for (int32_t i = 1; i <= kResponseSlots; ++i)
        m_Free.push_back(i);
    m_MinFreeResponseInBuffers = static_cast<int32_t>(m_Free.size());
    {
        TraceLine l(1);
        l << "ResetResponseInQueues ended @ ";
        l.Time();
    }
    Touch();
}

bool CCyUsbService::PutAdditionalDataBuffer(int32_t slot) {
    // Noted before looking for room, so ReleaseAdditionalDataBuffers returns the slot even if the
    // list is full.
    m_Additional.push_back(slot);
    for (int i = 0; i < kContinuationEntries; ++i) {
        // Entries the client has taken are negative, not zero, and so are not reused: with -5, 7,
        // 0 a new slot goes third. Room comes back only when the list is cleared.
        if (m_block.ContinuationEntry(i) == 0) {
            m_block.SetContinuationEntry(i, slot);
            return true;
        }
    }
    ErrLine(1, 740) << " ERROR: PutAdditionalDataBuffer failed";
    return false;
}

void CCyUsbService::ReleaseAdditionalDataBuffers() {
    // The shared list goes first, so the client can no longer find a slot that is about to become
    // free.
    if (m_block.valid())
        m_block.ClearContinuationList();
    while (!m_Additional.empty()) {
        ReleaseResponseInBuffer(m_Additional.front());
        m_Additional.pop_front();
    }
}

void CCyUsbService::FlushImageDataResponseInBuffers() {
    TraceLine(2) << "FlushImageDataResponseInBuffers";
    ReleaseAdditionalDataBuffers();
    while (!m_Image.empty()) {
        ReleaseResponseInBuffer(m_Image.front());
        m_Image.pop_front();
    }
}

// Sends an otherwise zeroed record that states a full transfer of OUT data, and reads what comes
// back while it is under way. Slots read here are not released; both callers later reach
// ResetResponseInQueues, which takes them back.
bool CCyUsbService::FlushOutStream() {
    TraceLine(1) << "FlushOutStream ";
    std::fill(m_Scratch.begin(), m_Scratch.end(), 0);
    PutLe32(m_Scratch.data() + kRequestOutLengthOffset, static_cast<uint32_t>(kRequestTransferSize));
    if (!XferRequestBegin(m_Scratch.data()))
        return false;
    for (int n = 0; n < kDrainRounds; ++n) {
        const bool got = WaitForResponseData(2u * static_cast<uint32_t>(m_ExpectedMaxXferTimeForOneBuffer));
        TraceLine(3) << "FlushOutStream read #" << n << ", " << m_BytesReceived << "bytes";
        // The replacement read is started before the result is looked at, so the last round also
        // leaves the queue as full as it was.
        if (!QueueNextResponseInBuffer() || !got)
            break;
    }
    return XferRequestFinish();
}

// Tells the scanner to stop sending images and empties the reads still running. It leaves slots
// outside the queues, so a queue reset must follow. With no read queued there is nothing to abort.
void CCyUsbService::AbortImageDataXfer() {
    if (m_Queued.empty())
        return;
    {
        TraceLine l(1);
        l << "AbortImageDataXfer @ ";
        l.Time();
    }
    if (XferInternalRequestBegin(kAbortImageTransfer))
        TraceLine(2) << "Abort image data xfer has been sent";
    else
        ErrLine(1, 806) << " ERROR: Failed to abort image data xfer";
    plat::SleepMs(100);
    TraceLine(2) << "Abort scanner request";
    for (int n = 0; n < kDrainRounds; ++n) {
        TraceLine(3) << "Empty host queue #" << n;
        if (m_Queued.empty())
            break;
        if (!WaitForResponseData(2u * static_cast<uint32_t>(m_ExpectedMaxXferTimeForOneBuffer)))
            break;
        // An empty transfer is not replaced, so the queue shrinks and the loop can end by running
        // dry.
        if (m_BytesReceived != 0 && !QueueNextResponseInBuffer())
            break;
    }
    // The abort request is finished only after the drain, so the scanner can get rid of its data
    // while the request is still going out.
    XferInternalRequestFinish();
    // No new reads are started from here on; each one left gets 1 ms.
    while (!m_Queued.empty()) {
        if (!WaitForResponseData(1)) {
            // The rest are cancelled and awaited; their slots come back with the
            // queue reset that follows every abort.
            CancelOutstanding();
            m_Queued.clear();
            break;
        }
    }
    TraceLine(1) << "AbortImageDataXfer ended";
}

// ---------------------------------------------------------------- framing

bool CCyUsbService::PrepareResponseSlots(int siteStart, int siteCount, bool resetOnFailure) {
    // Fills the queue only when it is wholly empty. A partly filled one is not topped up but
    // refused below, since it means an earlier step lost count of its reads.
    if (m_Queued.empty()) {
        for (int i = 0; i < kOutstandingTransfers; ++i) {
            if (!QueueNextResponseInBuffer()) {
                ErrLine(0, siteStart) << " ERROR: Failed to initialize buffer queue";
                // XferRequest asks for the reset. XferRequestBegin must not, because
                // ResetConnection itself reaches it through FlushOutStream and would call itself
                // again.
                if (resetOnFailure)
                    ResetConnection();
                return false;
            }
        }
    }
    if (Outstanding() != kOutstandingTransfers) {
        ErrLine(0, siteCount) << " ERROR: " << Outstanding() << " response buffers queued instead of "
                              << kOutstandingTransfers;
        return false;
    }
    return true;
}

// The format must match kind: with a kind it starts with a %s, with null it has none. The words at
// 28 to 40 are the 16 command bytes, and text beyond the buffer is cut off.
void CCyUsbService::TraceRequest(uint32_t level, const char* format, const char* kind, uint32_t number,
                                 const uint8_t* r, bool timed) {
    CServiceTrace& t = CServiceTrace::Instance();
    if (!t.On(level))
        return;
    char buf[200];
    if (kind)
        std::snprintf(buf, sizeof buf, format, kind, number, Le32(r + 28), Le32(r + 32), Le32(r + 36), Le32(r + 40),
                      Le32(r + kPauseFlagOffset), Le32(r + kRequestOutLengthOffset), Le32(r + kHeaderCrcOffset));
    else
        std::snprintf(buf, sizeof buf, format, number, Le32(r + 28), Le32(r + 32), Le32(r + 36), Le32(r + 40),
                      Le32(r + kPauseFlagOffset), Le32(r + kRequestOutLengthOffset), Le32(r + kHeaderCrcOffset));
    t.Text(buf);
    if (timed)
        t.Time();
    else
        t.EndLine();
}

void CCyUsbService::TracePauseLine(uint32_t level, const char* prefix, int32_t freeAtStart) {
    TraceLine l(level);
    l << prefix << m_RequstCounter << ", free response in buffers: " << freeAtStart << " (min "
      << m_MinFreeResponseInBuffers << "), image buffers " << m_Image.size() << " @ ";
    l.Time();
    Touch();
}

bool CCyUsbService::WaitOut(uint8_t command0, int site) {
    // The first request after a wake-up may take up to 5000 ms, others 50. The flag is cleared
    // before the wait, so a failure does not give the next request the long time as well.
    const uint32_t ms = m_WokenFromSleep ? 5000 : 50;
    m_WokenFromSleep = false;
    if (m_USBDevice->WaitForXfer(0, ms))
        return true;
    ErrLine(site == 915 ? 2 : 1, site) << " ERROR: Timeout (" << ms << "ms) - WaitForXfer failed on SCSI command: "
                                       << static_cast<int>(command0);
    TraceScannerPowerState();
    return false;
}

// Sets the pause flag and adapts the command in place, keeping the original 16 bytes in
// m_SavedCommand. Callers must copy them back on success and failure alike, as the record belongs
// to them. There is one saved copy, so one request at a time.
uint32_t CCyUsbService::PrepareRequestRecord(uint8_t* record, int32_t freeSlots) {
    // When few slots are free the scanner is asked to hold back image data, before incoming images
    // use up the slots that replies need.
    const uint32_t pause = freeSlots < static_cast<int32_t>(kPauseBelowFreeSlots) ? 1 : 0;
    PutLe32(record + kPauseFlagOffset, pause);
    std::memcpy(m_SavedCommand.data(), record + kRequestCommandOffset, 16);
    uint8_t* cmd = record + kRequestCommandOffset;
    // An INQUIRY for 36 bytes goes out asking for 255; the 36 comes back when the saved command is
    // restored.
    if (cmd[0] == 0x12 && cmd[4] != 255) {
        TraceLine(2) << "Inquiry Page length increased to 255 from " << static_cast<int>(cmd[4]);
        cmd[4] = 255;
    }
    return pause;
}

// Sends one request and waits until it has gone out; the response is read separately. On each path
// after the command was changed, the caller's command bytes are restored before returning.
bool CCyUsbService::XferRequest(uint8_t* record) {
    if (!m_EndPointOut || !m_USBDevice)
        return false;
    if (!PrepareResponseSlots(860, 869, true))
        return false;
    const int32_t freeAtStart = static_cast<int32_t>(m_Free.size());
    const uint32_t pause = PrepareRequestRecord(record, freeAtStart);
    // CheckResponseHeader compares this number with the one in the response, so it must change
    // before the record is framed. The split XferRequestBegin does not advance it.
    m_RequstCounter = NextRequestNumber(m_RequstCounter);
    FrameRequest(record, m_RequstCounter);
    TraceRequest(2, "XferRequest(%s) %d: %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes (crc=%08x)", "", m_RequstCounter,
                 record, false);
    bool failed = false;
    if (!m_USBDevice->BeginDataXfer(0, true, record, kRequestTransferSize)) {
        TraceRequest(0,
                     "ERROR: XferRequest(%s) BeginDataXfer failed request %d, %08Xh %08Xh %08Xh %08Xh, %d, %d data "
                     "bytes (crc=%08x)",
                     "", m_RequstCounter, record, true);
        std::memcpy(record + kRequestCommandOffset, m_SavedCommand.data(), 16);
        return false;
    }
    if (!WaitOut(m_SavedCommand[0], 915))
        failed = true;
    std::size_t moved = 0;
    // Called even after a timeout: it ends the transfer, so record 0 is free for the next request
    // and the record is no longer being read.
    if (m_USBDevice->FinishDataXfer(0, moved)) {
        // Skipped after a timeout, which has been reported already and explains a short count.
        if (!failed && moved != kRequestTransferSize) {
            ErrLine(1, 933) << " ERROR: request bytes sent mismatch: " << moved << " != " << 65600
                            << " on SCSI command: " << static_cast<int>(m_SavedCommand[0]);
            TraceScannerPowerState();
            failed = true;
        }
    } else {
        if (!failed)
            ErrLine(1, 926) << " ERROR: m_EndPointOut->FinishDataXfer failed: " << moved << " != " << 65600
                            << " on SCSI command: " << static_cast<int>(m_SavedCommand[0]);
        TraceScannerPowerState();
        failed = true;
    }
    if (!failed) {
        TraceRequest(4, "XferRequest(%s) %d done: %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes (crc=%08x)", "",
                     m_RequstCounter, record, false);
        if (pause) {
            // Noted only once the whole record has gone out, since otherwise the scanner has not
            // been told to pause.
            m_ImageTransferPaused = true;
            TracePauseLine(1, "Pause image transfer bit sent, request ", freeAtStart);
        }
    }
    std::memcpy(record + kRequestCommandOffset, m_SavedCommand.data(), 16);
    if (!failed)
        return true;
    if (pause)
        TracePauseLine(1, "ERROR: Pause image transfer bit NOT sent, request ", freeAtStart);
    TraceRequest(1, "ERROR: XferRequest(%s) failed request %d, %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes (crc=%08x)",
                 "", m_RequstCounter, record, true);
    return false;
}

// First half of a split request, letting the caller read responses before XferRequestFinish. The
// record is kept by pointer and must stay alive and unchanged until then. It is sent without a new
// number and without FrameRequest.
bool CCyUsbService::XferRequestBegin(uint8_t* record) {
    if (!m_EndPointOut || !m_USBDevice)
        return false;
    if (!PrepareResponseSlots(1004, 1012, false))
        return false;
    // A second begin would overwrite the saved command and the pending record of the first.
    if (m_ContextCmdOut) {
        ErrLine(0, 1018) << " ERROR: XferRequestBegin called when m_ContextCmdOut is not NULL";
        return false;
    }
    m_PendingFree = static_cast<int32_t>(m_Free.size());
    const uint32_t pause = PrepareRequestRecord(record, m_PendingFree);
    TraceRequest(2, "XferRequestBegin(%s) %d: %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes (crc=%08x)", "raw",
                 m_RequstCounter, record, false);
    m_PendingRecord = record;
    if (m_USBDevice->BeginDataXfer(0, true, record, kRequestTransferSize)) {
        m_ContextCmdOut = true;
        return true;
    }
    TraceRequest(1,
                 "ERROR: XferRequestBegin(%s) failed request %d, %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes "
                 "(crc=%08x)",
                 "raw", m_RequstCounter, record, true);
    if (pause)
        TracePauseLine(1, "ERROR: Pause image transfer bit NOT sent, request ", m_PendingFree);
    std::memcpy(record + kRequestCommandOffset, m_SavedCommand.data(), 16);
    m_PendingRecord = nullptr;
    return false;
}

bool CCyUsbService::XferRequestFinish() {
    if (!m_EndPointOut || !m_USBDevice || !m_ContextCmdOut || !m_PendingRecord)
        return false;
    uint8_t* record = m_PendingRecord;
    // Read back from the record, where the begin half stored it.
    const uint32_t pause = Le32(record + kPauseFlagOffset);
    bool failed = !WaitOut(m_SavedCommand[0], 1098);
    std::size_t moved = 0;
    if (m_USBDevice->FinishDataXfer(0, moved)) {
        // Cleared here and in the failure branch, so a failed request does not block the next
        // begin.
        m_ContextCmdOut = false;
        if (!failed && moved != kRequestTransferSize) {
            ErrLine(1, 1116) << " ERROR: request bytes sent mismatch: " << moved << " != " << 65600
                             << " on SCSI command: " << static_cast<int>(m_SavedCommand[0]);
            failed = true;
        }
    } else {
        if (!failed)
            ErrLine(1, 1109) << " ERROR: m_EndPointOut->FinishDataXfer failed: " << moved << " != " << 65600
                             << " on SCSI command: " << static_cast<int>(m_SavedCommand[0]);
        m_ContextCmdOut = false;
        failed = true;
    }
    if (!failed) {
        TraceRequest(4, "XferRequestFinish() %d done: %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes (crc=%08x)",
                     nullptr, m_RequstCounter, record, false);
        if (pause) {
            m_ImageTransferPaused = true;
            TracePauseLine(2, "Pause image transfer bit sent, request ", m_PendingFree);
        }
    }
    std::memcpy(record + kRequestCommandOffset, m_SavedCommand.data(), 16);
    m_PendingRecord = nullptr;
    if (!failed)
        return true;
    if (pause)
        TracePauseLine(1, "ERROR: Pause image transfer bit NOT sent, request ", m_PendingFree);
    TraceRequest(1, "ERROR: XferRequestFinish() failed request %d, %08Xh %08Xh %08Xh %08Xh, %d, %d data bytes (crc=%08x)",
                 nullptr, m_RequstCounter, record, true);
    return false;
}

// Sends a one-byte command of the service's own. For a sleeping scanner nothing is sent and true
// is returned, so true does not prove that a request went out.
bool CCyUsbService::XferInternalRequestBegin(uint8_t code) {
    if (m_Status == SCANNER_STATUS_SLEEP) {
        TraceLine(2) << "XferInternalRequestBegin ignored because scanner is sleeping " << static_cast<int>(code);
        return true;
    }
    TraceLine(2) << "XferInternalRequestBegin " << static_cast<int>(code);
    // Both requests would use m_Scratch, so the earlier one has to be over before the buffer is
    // cleared.
    if (m_InternalRequestPending) {
        TraceLine(1) << "ERROR: XferInternalRequestBegin called with request pending ";
        if (!XferInternalRequestFinish())
            return false;
    }
    std::fill(m_Scratch.begin(), m_Scratch.end(), 0);
    PutLe32(m_Scratch.data(), kRequestStartId);
    m_Scratch[kRequestCommandOffset] = code;
    m_InternalRequestPending = XferRequestBegin(m_Scratch.data());
    return m_InternalRequestPending;
}

bool CCyUsbService::XferInternalRequestFinish() {
    if (m_Status == SCANNER_STATUS_SLEEP) {
        TraceLine(2) << "XferInternalRequestFinish ignored because scanner is sleeping ";
        return true;
    }
    TraceLine(2) << "XferInternalRequestFinish ";
    if (!m_InternalRequestPending) {
        TraceLine(1) << "ERROR: XferInternalRequestFinish called with no request pending, ignoring ";
        return false;
    }
    const bool r = XferRequestFinish();
    // Cleared whatever the result, so a failure does not make the next begin try to finish this
    // request again.
    m_InternalRequestPending = false;
    return r;
}

// Checks the response in m_CurrentBuffer and returns 1 for a command response, 2 for an image
// response and 0 for one to reject. The order matters: the length is checked before fields are
// read, and the header CRC before the data length or numbers are used. The slot is not released
// here.
int CCyUsbService::CheckResponseHeader() {
    TraceFormat(2, 100, "CheckResponseHeader() buffer index %d, request %u, push request %u, counter %u",
                m_CurrentBuffer, m_RequstCounter, m_PushCounter, m_ImageResponseCounter);
    if (m_BytesReceived < 64) {
        ErrLine(1, 479) << " ERROR: Response buffer without full header: " << m_BytesReceived;
        return 0;
    }
    const uint8_t* r = SlotAddress(m_CurrentBuffer);
    if (!r || m_CurrentBuffer < 1 || m_CurrentBuffer > kResponseSlots || m_BytesReceived > kTransferSize)
        return 0;
    TraceFormat(4, 100, "CheckResponseHeader() buffer index %d, adr %p", m_CurrentBuffer, static_cast<const void*>(r));
    if (Le32(r) != kResponseStartId) {
        ErrLine(1, 492) << " ERROR: Response header does not match StartId: " << Le32(r);
        return 0;
    }
    // Covers bytes 8 to 63 of the header, leaving out the start identifier and the checksum
    // itself.
    const uint32_t hcrc = Crc32(r + 8, 56);
    if (hcrc != Le32(r + kHeaderCrcOffset)) {
        ErrLine(1, 499) << " ERROR: Response header crc32 does not match: " << hcrc << ", " << Le32(r + 4);
        return 0;
    }
    if (std::memcmp(r + kReplyMarkOffset, kReplyMark, kReplyMarkLength) != 0) {
        ErrLine(1, 505) << " ERROR: Response header does not match SCSISENSE";
        return 0;
    }
    const uint32_t dataIn = Le32(r + kReplyDataLengthOffset);
    const uint32_t expected = ExpectedFirstTransfer(dataIn);
    if (m_BytesReceived != expected) {
        const uint8_t* s = r + kReplySenseOffset;
        // Sense bytes 3 to 6 are the big-endian information field: 00 00 01 00 reads as 256.
        const uint32_t info = (uint32_t{s[3]} << 24) | (uint32_t{s[4]} << 16) | (uint32_t{s[5]} << 8) | s[6];
        {
            ErrLine(1, 520) << " ERROR: Failed to get " << expected << " bytes IN data: " << m_BytesReceived;
        }
        TraceLine(1) << "ReadDifference = " << info;
        return 0;
    }
    const uint32_t number = Le32(r + kRequestNumberOffset);
    const uint32_t counter = Le32(r + kImageCounterOffset);
    // A push counter of 0 means no image transfer is expected. Image responses share one request
    // number and are told apart by their own counter, which must be the one expected next, so a
    // lost or repeated one is rejected.
    if (m_PushCounter != 0 && number == m_PushCounter) {
        if (counter == m_ImageResponseCounter) {
            TraceLine(2) << "Received image response " << m_PushCounter << ", " << counter << ", bytes: " << dataIn;
            return 2;
        }
        ErrLine(1, 528) << " ERROR: Image response " << m_PushCounter << " header does not match m_PushCounter "
                        << m_ImageResponseCounter << ": " << counter << ", bytes: " << dataIn;
        plat::SleepMs(1000);
        return 0;
    }
    if (number == m_RequstCounter) {
        if (!m_ImageDataRequested) {
            // The data CRC covers only what this transfer carries: a command
            // response fits its first transfer.
            const uint32_t crc = Crc32(r + 64, std::min<uint32_t>(dataIn, m_BytesReceived - 64));
            // The length test rejects data beyond this transfer. With 164 bytes received and a
            // length of 100, exactly the 100 after the header are checked; with no data the field
            // must hold 0xFFFFFFFF.
            if (dataIn > m_BytesReceived - 64 || crc != Le32(r + kDataCrcOffset)) {
                ErrLine(1, 549) << " ERROR: Response data IN crc32 does not match: " << crc << ", " << Le32(r + 8);
                return 0;
            }
        }
        TraceLine(2) << "Received command response " << number << ", bytes: " << dataIn;
        return 1;
    }
    // Reached when the number fits neither the image transfer nor the last request, such as a late
    // answer to an earlier one.
    ErrLine(1, 540) << " ERROR: Response header does not match m_RequstCounter " << m_RequstCounter << ": " << number;
    plat::SleepMs(1000);
    return 0;
}

// ---------------------------------------------------------------- recovery

int32_t CCyUsbService::SetStatus(int32_t code) {
    TraceLine(3) << "SetStatus: " << m_Status << " -> " << code;
    m_Status = code;
    return code;
}

void CCyUsbService::TraceScannerPowerState() {
    // Returns before asking the device, so the control transfer is made only when its result will
    // be traced.
    if (!CServiceTrace::Instance().On(1))
        return;
    const int p = GetScannerPowerState();
    TraceLine(1) << kEngineSource
                 << (p == 1 ? " Scanner is powered on" : p == 2 ? " No power on scanner" : " No connection to scanner");
}

// Sends the wake request unless the connection is gone; a scanner that reports no power is tried
// as well. Failure sets the status to NONE.
bool CCyUsbService::WakeScanner() {
    const int p = GetScannerPowerState();
    TraceLine(1) << "scanner power " << p << " before waking from sleep";
    plat::SleepMs(100);
    if (p != 0 && m_USBDevice && SendControlOut(kVendorRequestPower)) {
        SetStatus(SCANNER_STATUS_OK);
        // Gives the next request the long timeout in WaitOut.
        m_WokenFromSleep = true;
        TraceLine(3) << "Scanner waked successfully";
        plat::SleepMs(m_wakeSettleMs);
        return true;
    }
    TraceLine(1) << "Failed to wake scanner";
    SetStatus(SCANNER_STATUS_NONE);
    return false;
}

void CCyUsbService::CheckIfScannerIsSleeping() {
    if (CServiceTrace::Instance().On(1)) {
        const int p = GetScannerPowerState();
        TraceLine l(1);
        l << (p == 1   ? "Scanner has been detected to be sleeping @ "
              : p == 2 ? "Scanner has been powered off @ "
                       : "Scanner has been disconnected @ ");
        l.Time();
    }
    if (!m_USBDevice)
        return;
    // The device goes first, so ResetConnection finds none and skips the flush and abort. It then
    // only rebuilds the queues and leaves the status as it was.
    DeleteDevice();
    TraceLine(1) << "CheckIfScannerIsSleeping deleted CCyUSBDevice ";
    ResetConnection();
}

// Does nothing if a device is open. Otherwise it opens one, clears out old traffic and opens it
// once more. A failed flush is only traced, as the second opening resets the port anyway.
bool CCyUsbService::ReOpenConnection() {
    TraceLine(1) << "Entering ReOpenConnection";
    if (m_USBDevice)
        return true;
    if (!CreateCyUsbDevice())
        return false;
    if (FlushOutStream())
        TraceLine(3) << "Flush xfer has been sent";
    else
        TraceLine(1) << "ERROR: Failed to flush out stream";
    AbortImageDataXfer();
    // Needed after the abort: it resets the port and rebuilds the queues, from which the draining
    // has taken slots.
    if (!CreateCyUsbDevice())
        return false;
    TraceLine l(1);
    l << "Reopen connection @ ";
    l.Time();
    return true;
}

// Ends with no device, status NONE if there was one, and all response slots free; ReOpenConnection
// has to be called before further requests.
void CCyUsbService::ResetConnection() {
    TraceLine(1) << "Entering ResetConnection";
    if (m_USBDevice && m_EndPointIn && m_EndPointOut) {
        {
            TraceLine l(1);
            l << "Reset connection @ ";
            l.Time();
        }
        // FlushOutStream starts with XferRequestBegin, which refuses while a request is pending,
        // so that one is finished first.
        if (m_ContextCmdOut) {
            XferRequestFinish();
            m_InternalRequestPending = false;
        }
        if (FlushOutStream())
            TraceLine(3) << "Flush xfer has been sent";
        else
            TraceLine(1) << "ERROR: Failed to flush out stream";
        AbortImageDataXfer();
    }
    m_ContextCmdOut = false;
    m_InternalRequestPending = false;
    // The record belongs to a caller, so the pointer must not outlive the request.
    m_PendingRecord = nullptr;
    if (m_USBDevice) {
        DeleteDevice();
        TraceLine(1) << "ResetConnection deleted CCyUSBDevice ";
        SetStatus(SCANNER_STATUS_NONE);
    }
    m_EndPointIn = m_EndPointOut = false;
    // Done last and also without a device, so slots held by the image and continuation lists
    // become free again.
    ResetResponseInQueues();
}

}  // namespace usbservice
