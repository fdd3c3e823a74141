// A fake USB scanner behind the engine's backend interface: it takes the
// framed requests of the bulk-OUT pipe, checks their framing, answers each
// command from the emulator's scanner model and queues the framed responses
// for the bulk-IN pipe, pushing image responses after an image READ as the
// scanner does. Faults for the tests: sleep, power, vanishing, a second
// device, other ids, a small packet size, short responses, a lagging image
// counter. By default single-threaded: transfers complete when they are begun
// or waited on, on the caller's thread. With `controllerThread` set before the
// device is opened, a thread of the device completes the bulk-IN transfers
// as the host controller does, while the service and its client go on (the
// benchmark's set-up: the copy into the slots stands in for the controller's
// DMA, which takes no time of the service's thread).
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "emulated_scanner.h"
#include "usb_backend.h"

namespace usbservice::testing {

struct FakeScannerCore {
    explicit FakeScannerCore(const qlnemu::ScannerSettings& settings = {}) : scanner(0, settings, 300000) {}

    qlnemu::CEmulatedScanner scanner;
    UsbDescriptor descriptor{0x2E1A, 0x0105, 0x0300, true, true, 1024};
    bool powered = true;
    bool asleep = false;
    bool sleepWhenSent = false;  // falls asleep once its last response is out
    bool vanished = false;
    int vanishAfterRequests = -1;  // vanish once this many framed requests were taken
    bool truncateNextResponse = false;  // the next response's first transfer has 63 bytes
    bool lagNextImageCounter = false;   // the next image response repeats the previous counter
    bool dropNextResponse = false;      // the next command is taken but not answered
    bool controllerThread = false;      // bulk-IN transfers complete on a thread of the device

    int livePending = 0;                // transfers begun and not yet finished or cancelled
    std::array<uint8_t, 64> lastHeader{};  // header of the last framed request

    // Benchmarks: image READs are answered from these bytes instead of the
    // emulator's chart, and image responses carry no data CRC (the service
    // does not test it); past the end comes CHECK CONDITION, end of medium.
    // Each SCAN starts them again from their beginning.
    std::vector<uint8_t> cannedImage;
    std::size_t cannedAt = 0;
    // Keeps the canned image as the emulator keeps its chart: each distinct
    // line of `lineBytes` once, and for every line of the image which one it
    // is (the image must be whole lines; false and nothing changed when it is
    // not). The device then sends from a few lines that stay in its cache, as
    // the emulator sends a chart, instead of reading the whole page from
    // memory, so that a benchmark's two scanner stand-ins do the same work.
    bool KeepCannedLines(std::size_t lineBytes);
    std::size_t CannedSize() const { return cannedLineBytes ? cannedLineOf.size() * cannedLineBytes : cannedImage.size(); }
    // Appends the pieces of the canned bytes [at, at + n) (within CannedSize()).
    void CannedPieces(std::size_t at, std::size_t n, std::vector<std::span<const uint8_t>>& out) const;
    std::vector<uint8_t> cannedLines;    // the distinct lines, one after another
    std::vector<uint32_t> cannedLineOf;  // per image line: its line in cannedLines
    std::size_t cannedLineBytes = 0;     // 0: the canned image is cannedImage itself

    // What the device saw.
    std::vector<uint32_t> requestNumbers;  // framed requests, in order
    std::vector<uint32_t> pauseFlags;
    std::vector<uint8_t> opcodes;
    std::vector<uint8_t> internalCodes;  // requests without number (abort/resume)
    int fillerBlocks = 0;
    int badFrames = 0;
    int wakeRequests = 0;
    int portResets = 0;
    uint64_t imageBytesPushed = 0;

    // Device side of the IN pipe: whole transfers waiting to be read. A
    // transfer is its own bytes followed by the pieces of `ext` (image data
    // sent from where it lies) and `pad` zero bytes.
    struct Chunk {
        std::vector<uint8_t> bytes;
        std::vector<std::span<const uint8_t>> ext;
        std::size_t extLength = 0;  // the bytes of ext's pieces
        std::size_t pad = 0;
        std::size_t size() const { return bytes.size() + extLength + pad; }
    };
    std::deque<Chunk> stream;
    bool pushing = false;
    bool paused = false;
    bool notPushScan = false;
    uint32_t pushNumber = 0;
    uint32_t pushCounter = 0;
    std::array<uint8_t, 16> pushArea{};

    void TakeRequest(const uint8_t* record, std::size_t length);
    // Makes the next pushed image response; false when nothing is to be pushed.
    bool PushImage();
    void Emit(uint32_t number, uint32_t counter, const qlnemu::StatusReply& reply, const std::vector<uint8_t>& data);
    // An image response of the canned bytes [at, at + n).
    void EmitImage(uint32_t number, uint32_t counter, std::size_t at, uint32_t n, uint8_t status);
    // The next image response's canned bytes from cannedAt: their count
    // (after the end 0, and the push ends), cannedAt moved past them.
    uint32_t TakeCanned(uint32_t length);
    uint32_t pushLength = 0;
};

// The image of one scan straight from the emulator's scanner model: SET WINDOW
// with `window`, SCAN, then image READs of `readLength` until the end.
std::vector<uint8_t> EmulatedScanImage(const qlnemu::ScannerSettings& settings, const std::vector<uint8_t>& window,
                                       uint32_t readLength);
// The bytes of one line of that image (0 for a window too short to say).
std::size_t EmulatedScanLineBytes(const std::vector<uint8_t>& window);

class FakeUsbBackend : public IUsbBackend {
public:
    explicit FakeUsbBackend(std::shared_ptr<FakeScannerCore> core) : m_core(std::move(core)) {}
    int DeviceCount() override { return m_core->vanished ? 0 : deviceCount; }
    std::unique_ptr<IUsbDevice> OpenFirst() override;
    std::string OpenFailure() const override { return openFailure; }
    int deviceCount = 1;
    // Set: the device is there but opening it fails with this reason.
    std::string openFailure;
    int opened = 0;

private:
    std::shared_ptr<FakeScannerCore> m_core;
};

}  // namespace usbservice::testing
