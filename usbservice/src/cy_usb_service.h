// CCyUsbService: the service's USB engine. It drives one scanner over two bulk
// endpoints with framed, checksummed requests; response transfers land
// directly in the shared block's slots 1..512, 33 of them outstanding while a
// request runs; it answers a sleeping or unpowered scanner from its state
// gate and inquiry cache, and rebuilds a broken connection.
//
// Runs on the service's worker thread only, one request at a time.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framing.h"
#include "usb_backend.h"
#include "usbservice/request_block.h"

namespace usbservice {

enum ScannerStatus : int32_t {
    SCANNER_STATUS_NONE = 0,
    SCANNER_STATUS_SLEEP = 1,
    SCANNER_STATUS_OK = 2,
    SCANNER_STATUS_NO_POWER = 3,
    SCANNER_STATUS_BAD_CONNECTION = 4,
};

// The maker's ids of the supported scanner: constants of the service, the
// same as in the device rule 70-spanlar-scanner.rules (a test keeps them equal).
struct UsbIds {
    uint16_t vendorId = 0x2E1A;
    uint16_t productId = 0x0105;
};

inline constexpr int kOutstandingTransfers = 33;
inline constexpr int kResponseSlots = 512;
inline constexpr int kDrainRounds = 130;
inline constexpr uint32_t kResponseWaitMs = 5000;
// The pause after a wake request, for the scanner to come up.
inline constexpr uint32_t kWakeSettleMs = 2000;
inline constexpr uint16_t kInquiryBlockSize = 319;
// Sense code of a request the service refuses (OUT data beyond one request).
inline constexpr uint16_t kSenseRefused = 0x2C00;

class CCyUsbService {
public:
    CCyUsbService(const CRequestBlockView& block, IUsbBackend& backend, UsbIds ids = {});
    // Deleting the engine: '?' into the connection text, connection reset,
    // queues and inquiry cache emptied, device released.
    ~CCyUsbService();
    CCyUsbService(const CCyUsbService&) = delete;
    CCyUsbService& operator=(const CCyUsbService&) = delete;
    // The pause after a wake request (kWakeSettleMs unless a scanner is
    // known to need less).
    void SetWakeSettleMs(uint32_t ms) { m_wakeSettleMs = ms; }

    // --- Request entry and state gate
    int32_t ExecuteRequest();
    int32_t ExecuteScsiCommand();
    int32_t WaitForRequestResponse(bool imageWanted, bool flushAfter);
    uint32_t ResetAndCheckScannerAndConnectionState();
    uint8_t* MakeSenseReply(uint16_t code);
    uint32_t TestForAnyScanner();
    void CacheInquiryPage(const uint8_t* slot, uint16_t key, uint16_t release);
    bool InquiryPage(uint8_t page);
    uint16_t StandardInquiry();
    bool ReadInquiryPages();

    // --- Device
    bool CreateCyUsbDevice();
    int GetScannerPowerState();

    // --- Framing
    // Before a request goes out: the pause flag (fewer than the threshold of
    // free response slots), the command saved for its restore, an INQUIRY's
    // length raised to 255. Returns the pause flag.
    uint32_t PrepareRequestRecord(uint8_t* record, int32_t freeSlots);
    bool XferRequest(uint8_t* record);
    bool XferRequestBegin(uint8_t* record);
    bool XferRequestFinish();
    bool XferInternalRequestBegin(uint8_t code);
    bool XferInternalRequestFinish();
    int CheckResponseHeader();

    // --- Queues
    bool ReleaseResponseInBuffer(int32_t slot);
    bool QueueNextResponseInBuffer();
    bool WaitForResponseData(uint32_t timeoutMs);
    void ResetResponseInQueues();
    void ReleaseAdditionalDataBuffers();
    void FlushImageDataResponseInBuffers();
    bool FlushOutStream();
    void AbortImageDataXfer();

    // --- Recovery
    int32_t SetStatus(int32_t code);
    void TraceScannerPowerState();
    bool WakeScanner();
    void CheckIfScannerIsSleeping();
    bool ReOpenConnection();
    void ResetConnection();

    // --- Observers (status, tests)
    int32_t Status() const { return m_Status; }
    bool HasDevice() const { return m_USBDevice != nullptr; }
    uint32_t RequestCounter() const { return m_RequstCounter; }
    void SetRequestCounter(uint32_t n) { m_RequstCounter = n; }
    const std::deque<int32_t>& FreeSlots() const { return m_Free; }
    const std::deque<int32_t>& QueuedSlots() const { return m_Queued; }
    const std::deque<int32_t>& ImageSlots() const { return m_Image; }
    const std::deque<int32_t>& AdditionalSlots() const { return m_Additional; }
    int32_t CurrentBuffer() const { return m_CurrentBuffer; }
    uint32_t BytesReceived() const { return m_BytesReceived; }
    bool ImageTransferPaused() const { return m_ImageTransferPaused; }
    bool PushMode() const { return m_PushMode; }
    int PacketSize() const { return m_PacketSize; }
    int ExpectedMaxXferTimeForOneBuffer() const { return m_ExpectedMaxXferTimeForOneBuffer; }
    const std::string& FirmwareTimeStamp() const { return m_FirmwareTimeStamp; }
    const std::map<uint16_t, std::array<uint8_t, kInquiryBlockSize>>& InquiryCache() const { return m_Inquiry; }
    int32_t PreviousReply() const { return m_PreviousReply; }
    // For tests of the header checks: the slot and byte count of a finished transfer.
    void SetReceived(int32_t slot, uint32_t bytes) {
        m_CurrentBuffer = slot;
        m_BytesReceived = bytes;
    }
    // Moves free slots to the image queue, as undelivered image responses do.
    void HoldImageSlotsForTest(std::size_t n) {
        while (n-- && !m_Free.empty()) {
            m_Image.push_back(m_Free.front());
            m_Free.pop_front();
        }
    }
    void SetPush(uint32_t push, uint32_t counter) {
        m_PushCounter = push;
        m_ImageResponseCounter = counter;
    }

private:
    uint8_t* SlotAddress(int32_t slot) const;
    bool PutAdditionalDataBuffer(int32_t slot);
    int32_t Outstanding() const { return static_cast<int32_t>(m_Queued.size()); }
    bool PrepareResponseSlots(int siteStart, int siteCount, bool resetOnFailure);
    void CancelOutstanding();
    void DeleteDevice();
    bool WaitOut(uint8_t command0, int site);
    void TracePauseLine(uint32_t level, const char* prefix, int32_t freeAtStart);
    void TraceRequest(uint32_t level, const char* format, const char* kind, uint32_t number, const uint8_t* record,
                      bool timed);
    void Touch();
    bool SendControlOut(uint8_t request);

    CRequestBlockView m_block;
    IUsbBackend& m_backend;
    std::string m_LastOpenFailure;  // the last reason a present device could not be opened
    const UsbIds m_ids;

    int32_t m_Status = SCANNER_STATUS_NONE;
    std::unique_ptr<IUsbDevice> m_USBDevice;
    bool m_EndPointOut = false;
    bool m_EndPointIn = false;

    std::deque<int32_t> m_Free, m_Queued, m_Image, m_Additional;
    std::vector<uint8_t> m_Scratch;  // request record for internal and flush requests
    bool m_ImageTransferPaused = false;
    int m_PacketSize = 0;
    std::string m_FirmwareTimeStamp;
    uint32_t m_RequstCounter = 0;
    uint32_t m_PushCounter = 0;
    uint32_t m_ImageResponseCounter = 0;
    std::array<uint8_t, 16> m_SavedCommand{};
    uint8_t* m_PendingRecord = nullptr;
    bool m_ContextCmdOut = false;
    int32_t m_PendingFree = 0;
    uint32_t m_BytesReceived = 0;
    int32_t m_CurrentBuffer = -1;
    int32_t m_PreviousReply = -1;
    bool m_PushMode = false;
    bool m_ImageDataRequested = false;
    bool m_NotPushScan = false;
    int m_ExpectedMaxXferTimeForOneBuffer = 7;
    bool m_WokenFromSleep = false;
    uint32_t m_wakeSettleMs = kWakeSettleMs;
    int32_t m_MinFreeResponseInBuffers = kResponseSlots;
    double m_LastActivityTime = 0;
    std::map<uint16_t, std::array<uint8_t, kInquiryBlockSize>> m_Inquiry;
    bool m_InternalRequestPending = false;
};

double SecondsSince2000();

}  // namespace usbservice
