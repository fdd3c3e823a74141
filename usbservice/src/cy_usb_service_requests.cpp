// Request execution, the state gate and the inquiry cache of the engine.
#include <algorithm>
#include <cstring>

#include "cy_usb_service.h"
#include "platform/clock.h"
#include "service_trace.h"

namespace usbservice {
namespace {

// Turns the request in the request slot into the index of a slot that holds its reply, or -1 when
// there is none. ExecuteRequest refreshes the scanner state, runs ExecuteScsiCommand and then lets
// the resulting state decide between the device's reply, a cached inquiry and a reply built in the
// service slot. ExecuteScsiCommand sends the request, and WaitForRequestResponse collects the
// answer from the receive buffers, setting aside image data that arrives in between. A response
// buffer given to the caller stays held until a later command releases it. Inquiry replies are
// copied into m_Inquiry on the way, so they can be answered while the scanner sleeps.
std::string Hex2(uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", b);
    return buf;
}

}  // namespace

// The state is read again after the command has run, so a command that changes m_Status also
// changes which reply goes back.
int32_t CCyUsbService::ExecuteRequest() {
    // One request carries at most 65 536 OUT data bytes: a longer request is
    // refused as a whole, in every state, rather than sent cut.
    const uint32_t outLength = Le32(SlotAddress(kRequestSlot) + kRequestOutLengthOffset);
    // The limit is inclusive: 65,536 bytes pass, 65,537 are answered with a sense reply before the
    // power state is queried or anything is sent.
    if (outLength > kRequestDataArea) {
        ErrLine(1, 1200) << " ERROR: OUT data of " << outLength << " bytes refused, a request carries at most "
                         << kRequestDataArea;
        MakeSenseReply(kSenseRefused);
        return kServiceSlot;
    }
    // No command runs in the no-power state, so this method can only leave it through the power
    // query here. A sleeping scanner that reports 1 stays in the sleep state; the query only
    // detects that it has lost power or gone away.
    if (m_Status == SCANNER_STATUS_NO_POWER) {
        const int p = GetScannerPowerState();
        if (p == 0)
            SetStatus(SCANNER_STATUS_NONE);
        else if (p == 1)
            SetStatus(SCANNER_STATUS_OK);
    } else if (m_Status == SCANNER_STATUS_SLEEP) {
        const int p = GetScannerPowerState();
        if (p == 0)
            SetStatus(SCANNER_STATUS_NONE);
        else if (p == 2)
            SetStatus(SCANNER_STATUS_NO_POWER);
    }
    int32_t result = -1;
    if (m_Status != SCANNER_STATUS_NO_POWER) {
        result = ExecuteScsiCommand();
        // A response buffer is remembered because the caller still reads it; its release waits for
        // the next command. A result of -1 in the OK state has no explanation yet, so the
        // connection is reset and probed, which gives the switch below a state to report.
        if (result >= 1 && result <= kResponseSlots)
            m_PreviousReply = result;
        else if (result == -1 && m_Status == SCANNER_STATUS_OK)
            ResetAndCheckScannerAndConnectionState();
    }
    const uint8_t* cmd = SlotAddress(kRequestSlot) + kRequestCommandOffset;
    switch (m_Status) {
    case SCANNER_STATUS_NONE:
        TraceLine(2) << "Sense: \"No Scanner\" ?";
        return -1;
    case SCANNER_STATUS_NO_POWER:
        MakeSenseReply(static_cast<uint16_t>(kSenseNoPower));
        TraceLine(2) << "Sense: No Scanner power";
        return kServiceSlot;
    case SCANNER_STATUS_BAD_CONNECTION:
        MakeSenseReply(static_cast<uint16_t>(kSenseCableError));
        TraceLine(2) << "Sense: Scanner cable error";
        return kServiceSlot;
    // A sleeping scanner is answered for from the service slot: cached inquiry pages, three fixed
    // replies with good status, and the power-down sense for the rest. An inquiry that is not in
    // the cache passes on the result of the command itself.
    case SCANNER_STATUS_SLEEP: {
        uint8_t* reply = SlotAddress(kServiceSlot);
        if (cmd[0] == 0x12) {
            // Adding 256 keeps page inquiries apart from the standard inquiry, which has key 0.
            // Page C1h gets 193 + 256 = 449, and page 0 gets 256. The keys formed in
            // ExecuteScsiCommand and InquiryPage must follow the same rule, or lookups here miss.
            const uint16_t key = static_cast<uint16_t>(cmd[1] == 1 ? cmd[2] + 256 : cmd[2]);
            auto it = m_Inquiry.find(key);
            if (it != m_Inquiry.end()) {
                std::memset(reply, 0, 320);
                std::memcpy(reply, it->second.data(), kInquiryBlockSize);
                const uint8_t* d = reply + 64;
                TraceFormat(2, 100, "Cached reply to Inquiry %d - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X", cmd[2], d[0],
                            d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
                return kServiceSlot;
            }
            TraceFormat(1, 100, "***No Cached reply to Inquiry %02x%02x", cmd[1], cmd[2]);
            return result;
        }
        if (cmd[0] == 0x28 && cmd[2] == 0x80 && cmd[5] == 0) {
            // MakeSenseReply clears the start of the slot, so it has to run before the length and
            // the data bytes are written.
            MakeSenseReply(0);
            PutLe32(reply + kReplyDataLengthOffset, cmd[8]);
            reply[64] = 0x0A;
            reply[64 + 28] = 1;
            TraceLine(2) << "Scanner status = Standby Mode";
            return kServiceSlot;
        }
        if (cmd[0] == 0x28 && cmd[2] == 0xF0 && cmd[5] == 0x10) {
            // The four data bytes announced here are the zeros that MakeSenseReply leaves behind
            // the header.
            MakeSenseReply(0);
            PutLe32(reply + kReplyDataLengthOffset, 4);
            return kServiceSlot;
        }
        if (cmd[0] == 0x1C) {
            MakeSenseReply(0);
            PutLe32(reply + kReplyDataLengthOffset, 4);
            TraceLine(2) << "Receive Diagnostic 0";
            return kServiceSlot;
        }
        MakeSenseReply(static_cast<uint16_t>(kSensePowerDown));
        TraceLine(2) << "Sense: Scanner in power down mode";
        return kServiceSlot;
    }
    default:
        return result;
    }
}

// Builds a reply without the device. Code 0 gives status 0, which callers use as an empty success
// header to fill in; any other code gives status 2. What the service slot held at its start is
// lost.
uint8_t* CCyUsbService::MakeSenseReply(uint16_t code) {
    uint8_t* r = SlotAddress(kServiceSlot);
    TraceFormat(1, 100, "Sense Code %04X", code);
    std::memset(r, 0, kInquiryBlockSize);
    std::memcpy(r + kReplyMarkOffset, kReplyMark, kReplyMarkLength);
    r[kReplyStatusOffset] = code ? 2 : 0;
    // This is SCSI fixed-format sense data: F0h marks valid sense for the current command, and
    // bytes 12 and 13 hold the additional sense code and its qualifier. A code of 0x0400 would be
    // stored as 04h and 00h.
    r[kReplySenseOffset] = 0xF0;
    r[kReplySenseOffset + 7] = 0x0F;
    r[kReplySenseOffset + 12] = static_cast<uint8_t>(code >> 8);
    r[kReplySenseOffset + 13] = static_cast<uint8_t>(code);
    return r;
}

// Not every command reaches the device as sent: opcode 00h becomes a wake attempt, the status
// query a probe, and an image read in push mode is served from the queue or by waiting. The others
// go out through XferRequest.
int32_t CCyUsbService::ExecuteScsiCommand() {
    uint8_t* request = SlotAddress(kRequestSlot);
    const uint8_t* cmd = request + kRequestCommandOffset;
    const uint8_t op = cmd[0];
    bool flushAfter = false;
    {
        TraceLine l(2);
        switch (op) {
        case 0x00: l << "Test Unit Ready"; break;
        case 0x03: l << "Request Sense"; break;
        case 0x12:
            if (cmd[1])
                l << "Inquiry " << Hex2(cmd[2]);
            else
                l << "Standard Inquiry ";
            break;
        case 0x16: l << "Reserve Unit"; break;
        case 0x17: l << "Release Unit"; break;
        case 0x1B: l << "Scan"; break;
        case 0x1C: l << "Receive Diagnostic"; break;
        case 0x1D: l << "Send Diagnostic"; break;
        case 0x24: l << "Set Window"; break;
        case 0x28:
            if (cmd[2] == 0 && cmd[4] == 0 && cmd[5] == 0) {
                l << "Read image data";
            } else {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%02X%02X%02Xh", cmd[6], cmd[7], cmd[8]);
                l << "Read type= " << Hex2(cmd[2]) << " " << Hex2(cmd[5]) << "  requested= " << buf;
            }
            break;
        case 0x2A: l << "Send" << Hex2(cmd[2]) << " " << Hex2(cmd[5]); break;
        case 0x31: l << "Object Position"; break;
        case 0x3B: l << "Write Buffer id= " << Hex2(cmd[2]); break;
        case 0x3C: l << "Read Buffer id= " << Hex2(cmd[2]); break;
        case kStatusQueryOpcode: break;
        default: l << "Code " << static_cast<int>(op); break;
        }
    }
    // This branch and the next return before the release step below, so the buffer of the previous
    // reply stays held across them.
    if (op == 0x00) {
        if (!m_USBDevice)
            ReOpenConnection();
        const bool woken = WakeScanner();
        MakeSenseReply(woken ? 0 : static_cast<uint16_t>(kSensePowerDown));
        return kServiceSlot;
    }
    if (op == kStatusQueryOpcode) {
        const uint32_t state = TestForAnyScanner();
        SlotAddress(kServiceSlot)[kReplyStateOffset] = static_cast<uint8_t>(state);
        return kServiceSlot;
    }
    // Bytes 4 and 5 form a big-endian number, so 00h 02h gives 2. For 1 and 2 the queued image
    // responses are dropped before sending, and flushAfter drops them again once the reply is in,
    // because more can be queued while waiting for it.
    if (op == 0x2A && cmd[2] == 0x80) {
        const unsigned q = (unsigned{cmd[4]} << 8) | cmd[5];
        if (q == 1 || q == 2) {
            FlushImageDataResponseInBuffers();
            flushAfter = true;
        }
    }
    const uint32_t outLength = std::min(Le32(request + kRequestOutLengthOffset), kRequestDataArea);
    if (!ReOpenConnection())
        return -1;
    if (CServiceTrace::Instance().On(1) && SecondsSince2000() - m_LastActivityTime > 60.0) {
        TraceLine l(1);
        l << "Request counter " << m_RequstCounter << ", free response in buffers " << m_Free.size() << " (min "
          << m_MinFreeResponseInBuffers << "), image buffers " << m_Image.size() << " @ ";
        l.Time();
        Touch();
    }
    // A scan ends push mode, so the next image read goes to the device as a request and starts
    // push mode anew. Three values of the first data byte set m_NotPushScan, which makes every
    // image read of that scan a request of its own. Without OUT data the byte counts as 0.
    if (op == 0x1B) {
        m_PushMode = false;
        const uint8_t w = outLength > 0 ? request[kRequestDataOffset] : 0;
        m_NotPushScan = (w == 0xF8 || w == 0xFC || w == 0xFD);
        if (m_NotPushScan)
            TraceLine(3) << "Not push image data scan requested";
    }
    // Bytes 1 to 5 must all be zero; the requested length in bytes 6 to 8 plays no part in the
    // decision.
    m_ImageDataRequested = op == 0x28 && cmd[1] == 0 && cmd[2] == 0 && cmd[3] == 0 && cmd[4] == 0 && cmd[5] == 0;
    if (m_ImageDataRequested)
        TraceLine(3) << "Image data requested";
    // A new command means the caller has finished with the last reply. Resetting the index to -1
    // keeps the buffer from being released twice if this command fails before it has a reply of
    // its own.
    if (m_PreviousReply >= 1 && m_PreviousReply <= kResponseSlots) {
        ReleaseResponseInBuffer(m_PreviousReply);
        m_PreviousReply = -1;
    }
    ReleaseAdditionalDataBuffers();

    // In push mode image responses arrive without a request for each, so a read takes the oldest
    // queued one or waits for the next.
    if (m_ImageDataRequested && !m_NotPushScan && m_PushMode) {
        if (!m_Image.empty()) {
            const int32_t s = m_Image.front();
            TraceLine(2) << "Pop image response buffer: " << s << ", free response in buffers " << m_Free.size()
                         << " (min " << m_MinFreeResponseInBuffers << "), image buffers " << m_Image.size();
            m_Image.pop_front();
            Touch();
            // Only the first buffer has a header, and its length tells how many of the following
            // queue entries belong to it. For 300,000 data bytes the size is 300,064, so the loop
            // runs at 131,072 and 262,144 and takes two more buffers.
            const uint32_t size = ResponseSize(Le32(SlotAddress(s) + kReplyDataLengthOffset));
            for (uint64_t covered = kTransferSize; covered < size; covered += kTransferSize) {
                if (m_Image.empty())
                    break;
                PutAdditionalDataBuffer(m_Image.front());
                m_Image.pop_front();
            }
            return s;
        }
        if (!m_ImageTransferPaused)
            return WaitForRequestResponse(true, flushAfter);
        // While the transfer is paused, waiting alone is not enough, so the resume request goes
        // out first. The flag is cleared here only after both halves of that request succeeded.
        if (!XferInternalRequestBegin(kResumeImageTransfer)) {
            ErrLine(1, 1300) << " ERROR: RequestBegin resume image transfer failed";
            ResetConnection();
            return -1;
        }
        if (!XferInternalRequestFinish()) {
            ErrLine(1, 1305) << " ERROR: RequestFinish resume image transfer failed";
            ResetConnection();
            return -1;
        }
        m_ImageTransferPaused = false;
        {
            TraceLine l(1);
            l << "Request resume image transfer sent, request " << m_RequstCounter << ", free response in buffers "
              << m_Free.size() << " (min " << m_MinFreeResponseInBuffers << "), image buffers " << m_Image.size()
              << " @ ";
            l.Time();
        }
        Touch();
        return WaitForRequestResponse(true, flushAfter);
    }

    if (!XferRequest(request))
        return -1;
    // A request that went through shows that the scanner is reachable. This must precede the wait,
    // which can still find the scanner asleep and change the state again.
    SetStatus(SCANNER_STATUS_OK);
    // The image read just sent starts a new push run under the number m_RequstCounter now holds.
    // Buffers left from an earlier run are dropped before the wait, so they cannot be returned as
    // part of this one.
    if (m_ImageDataRequested) {
        m_PushMode = true;
        m_PushCounter = m_RequstCounter;
        m_ImageResponseCounter = 0;
        FlushImageDataResponseInBuffers();
    }
    const int32_t result = WaitForRequestResponse(m_ImageDataRequested, flushAfter);
    // The slot still goes back to the caller, so 0xFFFF is passed in place of its index to keep
    // CacheInquiryPage from releasing it.
    if (op == 0x12 && result != -1) {
        const uint16_t key = static_cast<uint16_t>(cmd[1] == 1 ? cmd[2] + 256 : cmd[2]);
        CacheInquiryPage(SlotAddress(result), key, 0xFFFF);
    }
    return result;
}

// Takes responses until one answers the caller. A header check of 0 resets the connection, 2 marks
// an image response, and anything else counts as the awaited reply, even if image data was wanted.
// Only the first slot is returned; further ones are registered as additional buffers.
int32_t CCyUsbService::WaitForRequestResponse(bool imageWanted, bool flushAfter) {
    auto queueFailed = [this]() {
        ErrLine(1, 1400) << " ERROR: QueueNextResponseInBuffer failed";
        ResetConnection();
        return -1;
    };
    for (;;) {
        // A timeout also queues the next receive before the sleep check, so later responses still
        // find a buffer.
        if (!WaitForResponseData(kResponseWaitMs)) {
            if (QueueNextResponseInBuffer()) {
                CheckIfScannerIsSleeping();
                return -1;
            }
            return queueFailed();
        }
        // The next receive is queued before the header is examined, so reception goes on
        // meanwhile. m_CurrentBuffer is read only after this call, here and in both loops below;
        // keep that order.
        if (!QueueNextResponseInBuffer())
            return queueFailed();
        const int check = CheckResponseHeader();
        if (check == 0) {
            ResetConnection();
            return -1;
        }
        const int32_t s = m_CurrentBuffer;
        bool capped = false;
        // An oversized length is traced and limited rather than refused. With the cap of 0x3FFFFC,
        // a full first transfer is followed by at most 31 more.
        const uint32_t size = ResponseSize(Le32(SlotAddress(s) + kReplyDataLengthOffset), &capped);
        if (capped)
            ErrLine(1, 1410) << " ERROR: Response->Response.DataBytesIn is " << (64ull + Le32(SlotAddress(s) + 20));
        if (check == 2) {
            ++m_ImageResponseCounter;
            // Image data that arrives while another reply is awaited is parked in m_Image, its
            // follow-up transfers directly behind the first buffer. The pop code in
            // ExecuteScsiCommand relies on this order to put a response together again.
            if (!imageWanted) {
                m_Image.push_back(s);
                TraceLine(2) << "Push image response buffer: " << s << ", free response in buffers " << m_Free.size()
                             << " (min " << m_MinFreeResponseInBuffers << "), image buffers " << m_Image.size();
                Touch();
                // Each follow-up counts as a full transfer. For 200,000 data bytes the size is
                // 200,064: after a first transfer of 131,072 one more brings covered to 262,144
                // and ends the loop.
                for (uint64_t covered = m_BytesReceived; covered < size;) {
                    const bool got = WaitForResponseData(kResponseWaitMs);
                    if (!QueueNextResponseInBuffer())
                        return queueFailed();
                    if (!got) {
                        ErrLine(1, 1420) << " ERROR: Failed to get image data to queue";
                        CheckIfScannerIsSleeping();
                        return -1;
                    }
                    m_Image.push_back(m_CurrentBuffer);
                    covered += kTransferSize;
                }
                continue;
            }
        }
        for (uint64_t covered = m_BytesReceived; covered < size;) {
            const bool got = WaitForResponseData(kResponseWaitMs);
            if (!QueueNextResponseInBuffer())
                return queueFailed();
            if (!got) {
                ErrLine(1, 1430) << " ERROR: Failed to get additional data";
                CheckIfScannerIsSleeping();
                return -1;
            }
            // The caller gets only the index of the first slot, so the rest are registered here
            // until ReleaseAdditionalDataBuffers runs in the next command that gets that far.
            PutAdditionalDataBuffer(m_CurrentBuffer);
            covered += kTransferSize;
        }
        if (flushAfter)
            FlushImageDataResponseInBuffers();
        return s;
    }
}

// Finds a state that explains a failed exchange. If a nearly empty test record goes through
// although the command did not, the connection is reported as bad; otherwise the power state
// decides.
uint32_t CCyUsbService::ResetAndCheckScannerAndConnectionState() {
    TraceLine(1) << "ResetAndCheckScannerAndConnectionState ";
    ResetConnection();
    if (!ReOpenConnection()) {
        SetStatus(SCANNER_STATUS_NONE);
        return static_cast<uint32_t>(m_Status);
    }
    std::fill(m_Scratch.begin(), m_Scratch.end(), 0);
    PutLe32(m_Scratch.data() + kRequestOutLengthOffset, static_cast<uint32_t>(kRequestTransferSize));
    if (XferRequestBegin(m_Scratch.data()) && XferRequestFinish()) {
        TraceLine(0) << "SCANNER_STATUS_BAD_CONNECTION created 2";
        SetStatus(SCANNER_STATUS_BAD_CONNECTION);
        return static_cast<uint32_t>(m_Status);
    }
    // Power state 0 also counts as a bad connection here, because the device could just be
    // reopened; 1 means sleep and any other value no power.
    const int p = GetScannerPowerState();
    if (p == 0) {
        TraceLine(0) << "SCANNER_STATUS_BAD_CONNECTION created 3";
        SetStatus(SCANNER_STATUS_BAD_CONNECTION);
    } else {
        SetStatus(p == 1 ? SCANNER_STATUS_SLEEP : SCANNER_STATUS_NO_POWER);
    }
    return static_cast<uint32_t>(m_Status);
}

// Sets m_Status and returns it as a number. With an open device a standard inquiry is tried first.
// Otherwise the device is created, checked for power and flushed, and if the inquiry fails it is
// woken, its inquiry pages are cached and it is sent back to sleep.
uint32_t CCyUsbService::TestForAnyScanner() {
    {
        TraceLine l(2);
        l << "Test for any scanner @ ";
        l.Time();
    }
    if (m_USBDevice) {
        if ((StandardInquiry() & 0xFF) == 0)
            return static_cast<uint32_t>(SetStatus(SCANNER_STATUS_OK));
        return static_cast<uint32_t>(SetStatus(CreateCyUsbDevice() ? SCANNER_STATUS_SLEEP : SCANNER_STATUS_NONE));
    }
    if (!CreateCyUsbDevice())
        return static_cast<uint32_t>(SetStatus(SCANNER_STATUS_NONE));
    const int p = GetScannerPowerState();
    // Without power state 1 the device is deleted again, so the next probe starts from the
    // beginning.
    if (p != 1) {
        DeleteDevice();
        return static_cast<uint32_t>(SetStatus(p == 2 ? SCANNER_STATUS_NO_POWER : SCANNER_STATUS_NONE));
    }
    if (FlushOutStream())
        TraceLine(3) << "Flush xfer has been sent";
    else
        TraceLine(1) << "ERROR: Failed to flush out stream";
    AbortImageDataXfer();
    if (!CreateCyUsbDevice())
        return static_cast<uint32_t>(SetStatus(SCANNER_STATUS_NONE));
    if ((StandardInquiry() & 0xFF) == 0)
        return static_cast<uint32_t>(SetStatus(SCANNER_STATUS_OK));
    if (!WakeScanner())
        return static_cast<uint32_t>(SetStatus(CreateCyUsbDevice() ? SCANNER_STATUS_OK : SCANNER_STATUS_NONE));
    // The pages have to be read while the scanner is awake, since ExecuteRequest answers from them
    // once it sleeps.
    if (!ReadInquiryPages() || (StandardInquiry() & 0xFF) != 0)
        return static_cast<uint32_t>(SetStatus(SCANNER_STATUS_NONE));
    TraceLine(3) << "Power down now";
    std::fill(m_Scratch.begin(), m_Scratch.end(), 0);
    uint8_t* c = m_Scratch.data() + kRequestCommandOffset;
    c[0] = 0x2A;
    c[2] = 0x81;
    c[5] = 6;
    if (XferRequest(m_Scratch.data())) {
        const int32_t s = WaitForRequestResponse(false, false);
        // The index goes no further than this method, so the buffer is released here. The
        // two-second pause follows only if a reply came.
        if (s >= 1) {
            ReleaseResponseInBuffer(s);
            plat::SleepMs(2000);
        }
    }
    return static_cast<uint32_t>(SetStatus(SCANNER_STATUS_SLEEP));
}

// Stores header and data together, so a cached entry can be copied out as a complete reply. With
// 96 data bytes 160 bytes are copied; from 255 on the whole block is. Clearing first removes the
// tail of a longer earlier page.
void CCyUsbService::CacheInquiryPage(const uint8_t* slot, uint16_t key, uint16_t release) {
    if (!slot)
        return;
    const uint32_t dataIn = Le32(slot + kReplyDataLengthOffset);
    const std::size_t size = dataIn < 255 ? dataIn + 64 : kInquiryBlockSize;
    TraceFormat(3, 100, "Cache inquiry page %04Xh", key);
    auto& block = m_Inquiry[key];
    block.fill(0);
    std::memcpy(block.data(), slot, size);
    // Releasing comes after the copy, because a released buffer can be filled by a new response.
    if (release <= kResponseSlots)
        ReleaseResponseInBuffer(release);
}

// Overwrites m_Scratch and hands the response slot to CacheInquiryPage, which releases it. On
// failure an entry cached earlier for the page stays as it was.
bool CCyUsbService::InquiryPage(uint8_t page) {
    std::fill(m_Scratch.begin(), m_Scratch.end(), 0);
    uint8_t* c = m_Scratch.data() + kRequestCommandOffset;
    c[0] = 0x12;
    c[1] = 0x01;
    c[2] = page;
    c[4] = 255;
    TraceFormat(3, 100, "Inquiry %02Xh", page);
    if (!XferRequest(m_Scratch.data()))
        return false;
    const int32_t s = WaitForRequestResponse(false, false);
    if (s < 1 || s > kResponseSlots)
        return false;
    CacheInquiryPage(SlotAddress(s), static_cast<uint16_t>(page + 256), static_cast<uint16_t>(s));
    return true;
}

// Returns 0 on success and 1 on failure, the reverse of InquiryPage; callers test for a zero low
// byte.
uint16_t CCyUsbService::StandardInquiry() {
    std::fill(m_Scratch.begin(), m_Scratch.end(), 0);
    uint8_t* c = m_Scratch.data() + kRequestCommandOffset;
    c[0] = 0x12;
    c[4] = 255;
    if (!XferRequest(m_Scratch.data())) {
        ErrLine(3, 1500) << " Timeout in Inquiry";
        return 1;
    }
    const int32_t s = WaitForRequestResponse(false, false);
    if (s < 1 || s > kResponseSlots) {
        ErrLine(3, 1505) << " No reply from Inquiry";
        return 1;
    }
    CacheInquiryPage(SlotAddress(s), 0, static_cast<uint16_t>(s));
    return 0;
}

bool CCyUsbService::ReadInquiryPages() {
    if (!InquiryPage(0))
        return false;
    // Key 256 is page 0, the list of supported pages that was cached just above.
    auto it = m_Inquiry.find(256);
    if (it == m_Inquiry.end()) {
        ErrLine(1, 1510) << " Failed reading inquiry pages";
        return false;
    }
    // Copy: reading pages adds to the map.
    const auto block = it->second;
    int read = 0;
    // The offset skips the 64-byte reply header, the 4-byte page header and the first entry, which
    // is page 0 itself. A list of 00h, 80h, C1h reads 80h and C1h, and the trace reports 3 pages.
    // A zero byte ends the list, which the cleared rest of the block provides.
    for (std::size_t i = 64 + 5; i < block.size() && block[i] != 0; ++i) {
        if (!InquiryPage(block[i]))
            return false;
        ++read;
    }
    ErrLine(2, 1520) << " Added " << (read + 1) << " inquiry pages to map";
    return true;
}

}  // namespace usbservice
