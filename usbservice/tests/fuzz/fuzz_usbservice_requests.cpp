// The service's reading of outside input: the request the library writes into
// slot 0 (lengths, command bytes) and the bytes the device sends back
// (response headers, lengths, counters). Input: 48 bytes for request header
// offsets 16..63, then device transfers, each a 2-byte little-endian length
// and that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "cy_usb_service.h"
#include "platform/clock.h"

namespace {

using namespace usbservice;

// Plays the USB device: OUT transfers finish as soon as they begin, IN transfers take the next
// scripted entry when waited for. The script belongs to the backend and is held by reference, so
// the backend has to outlive the device, and a device opened again carries on where the last one
// stopped.
class ScriptedDevice : public IUsbDevice {
public:
    explicit ScriptedDevice(std::deque<std::vector<uint8_t>>& in) : m_in(in) {}
    UsbDescriptor Descriptor() const override { return {0x2E1A, 0x0105, 0x0300, true, true, 1024}; }
    int ControlIn(uint8_t, std::span<uint8_t> data, uint32_t) override {
        std::memset(data.data(), 1, data.size());
        return static_cast<int>(data.size());
    }
    bool ControlOut(uint8_t, uint32_t) override { return true; }
    void ResetPort() override {}
    bool BeginDataXfer(int record, bool out, uint8_t* buffer, std::size_t length) override {
        if (record < 0 || record >= kTransferRecords || m_recs[record].pending)
            return false;
        m_recs[record] = Rec{true, out, out, buffer, length, out ? length : 0};
        return true;
    }
    bool WaitForXfer(int record, uint32_t) override {
        Rec& r = m_recs[record];
        if (r.pending && !r.done && !m_in.empty()) {
            // An entry longer than the buffer is cut and its rest dropped; an empty one ends the
            // transfer with 0 bytes. Once the script is used up, the wait fails and the record
            // stays pending.
            const std::size_t n = std::min(m_in.front().size(), r.length);
            if (n > 0)
                std::memcpy(r.buffer, m_in.front().data(), n);
            m_in.pop_front();
            r.moved = n;
            r.done = true;
        }
        return r.pending && r.done;
    }
    bool FinishDataXfer(int record, std::size_t& moved) override {
        Rec& r = m_recs[record];
        // The count is read before the record is cleared. Clearing happens even when the transfer
        // did not finish, so the record can be used again.
        moved = r.moved;
        const bool ok = r.pending && r.done;
        r = Rec{};
        return ok;
    }
    bool Pending(int record) const override { return m_recs[record].pending; }
    void Abort(bool) override {}

private:
    struct Rec {
        bool pending = false, out = false, done = false;
        uint8_t* buffer = nullptr;
        std::size_t length = 0, moved = 0;
    };
    std::deque<std::vector<uint8_t>>& m_in;
    Rec m_recs[kTransferRecords];
};

class ScriptedBackend : public IUsbBackend {
public:
    int DeviceCount() override { return 1; }
    std::unique_ptr<IUsbDevice> OpenFirst() override { return std::make_unique<ScriptedDevice>(in); }
    std::deque<std::vector<uint8_t>> in;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* block = static_cast<uint8_t*>(std::calloc(kBlockSize, 1));
    static plat::ManualClock clock;
    plat::SetClock(&clock);
    if (size < 48)
        return 0;
    CRequestBlockView view(block, kBlockSize);
    std::memset(view.Slot(0).data(), 0, 64);
    std::memcpy(view.Slot(0).data() + 16, data, 48);
    ScriptedBackend backend;
    // Each round moves on by at least the 2 length bytes, so the loop ends. A length beyond the
    // input is clipped: 05 00 with 3 bytes left gives a 3-byte transfer.
    for (std::size_t at = 48; at + 2 <= size;) {
        const std::size_t n = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        backend.in.emplace_back(data + at + 2, data + at + 2 + n);
        at += 2 + n;
    }
    {
        // The inner block ends the engine's life before the clock is taken away and before the
        // backend goes.
        CCyUsbService engine(view, backend);
        const int32_t r = engine.ExecuteRequest();
        if (r != -1 && !IsReplySlot(r))
            std::abort();
        // Whatever the device sent, no slot may be listed twice.
        std::vector<int> seen(kResponseSlots + 1, 0);
        for (const auto* q : {&engine.FreeSlots(), &engine.QueuedSlots(), &engine.ImageSlots(),
                              &engine.AdditionalSlots()})
            for (int32_t s : *q)
                if (s < 1 || s > kResponseSlots || seen[static_cast<std::size_t>(s)]++)
                    std::abort();
    }
    plat::SetClock(nullptr);
    return 0;
}
