// A scripted USB device for the transport tests: each bulk read takes the
// next scripted transfer, control writes and bulk writes answer from their
// own queues (success when empty), and every call is logged.
#pragma once
#include <cstring>
#include <deque>
#include <libusb.h>
#include <memory>
#include <string>
#include <vector>

#include "transport/scsi_commands.h"
#include "usbsti/usb_device.h"

namespace qln::lowlevel::testing {

struct FakeUsbCall {
    char op;                      // 'C' control write, 'R' bulk read, 'W' bulk write, 'D' descriptor
    size_t size;                  // bytes asked for (R) or sent (C, W)
    std::vector<uint8_t> data;    // bytes sent (C, W)
    usbsti::UsbControlSetup setup{};
};

struct FakeBulkIn {
    std::vector<uint8_t> data;
    int rc = 0;
};

struct FakeUsbState {
    std::deque<int> controlResults;  // libusb result per control write; empty: all 14 bytes taken
    std::deque<FakeBulkIn> bulkIn;   // one per bulk read; empty: time-out with nothing
    std::deque<FakeBulkIn> bulkOut;  // rc and (data.size() = bytes taken) per bulk write; empty: all taken
    std::vector<uint8_t> descriptor = std::vector<uint8_t>(18, 0);
    int descriptorRc = 18;
    std::vector<FakeUsbCall> calls;

    std::vector<FakeUsbCall> Only(char op) const {
        std::vector<FakeUsbCall> out;
        for (const auto& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
};

class FakeUsbDevice final : public usbsti::IUsbDevice {
public:
    explicit FakeUsbDevice(std::shared_ptr<FakeUsbState> s) : m_s(std::move(s)) {}
    int ControlWrite(const usbsti::UsbControlSetup& setup, std::span<const uint8_t> data, unsigned) override {
        m_s->calls.push_back({'C', data.size(), {data.begin(), data.end()}, setup});
        if (m_s->controlResults.empty())
            return static_cast<int>(data.size());
        int rc = m_s->controlResults.front();
        m_s->controlResults.pop_front();
        return rc;
    }
    int BulkRead(std::span<uint8_t> buffer, int& transferred, unsigned) override {
        m_s->calls.push_back({'R', buffer.size(), {}, {}});
        transferred = 0;
        if (m_s->bulkIn.empty())
            return LIBUSB_ERROR_TIMEOUT;
        FakeBulkIn step = std::move(m_s->bulkIn.front());
        m_s->bulkIn.pop_front();
        const size_t n = std::min(step.data.size(), buffer.size());
        if (n)
            std::memcpy(buffer.data(), step.data.data(), n);
        transferred = static_cast<int>(n);
        return step.rc;
    }
    int BulkWrite(std::span<const uint8_t> data, int& transferred, unsigned) override {
        m_s->calls.push_back({'W', data.size(), {data.begin(), data.end()}, {}});
        transferred = static_cast<int>(data.size());
        if (m_s->bulkOut.empty())
            return 0;
        FakeBulkIn step = m_s->bulkOut.front();
        m_s->bulkOut.pop_front();
        transferred = static_cast<int>(std::min(step.data.size(), data.size()));
        return step.rc;
    }
    int GetDeviceDescriptor(std::span<uint8_t, usbsti::kDeviceDescriptorLength> out) override {
        m_s->calls.push_back({'D', out.size(), {}, {}});
        std::memcpy(out.data(), m_s->descriptor.data(), std::min(out.size(), m_s->descriptor.size()));
        return m_s->descriptorRc;
    }
    intptr_t NativeHandle() const override { return 4242; }

private:
    std::shared_ptr<FakeUsbState> m_s;
};

class FakeUsbOpener final : public usbsti::IUsbDeviceOpener {
public:
    explicit FakeUsbOpener(std::shared_ptr<FakeUsbState> s) : m_s(std::move(s)) {}
    std::unique_ptr<usbsti::IUsbDevice> Open(const std::string& path, int& libusbError) override {
        opened.push_back(path);
        if (failWith != 0) {
            libusbError = failWith;
            return nullptr;
        }
        libusbError = 0;
        return std::make_unique<FakeUsbDevice>(m_s);
    }
    int failWith = 0;
    std::vector<std::string> opened;

private:
    std::shared_ptr<FakeUsbState> m_s;
};

// A 28-byte status reply.
inline std::vector<uint8_t> StatusReply(uint8_t status, uint8_t asc = 0, uint8_t ascq = 0, uint8_t flagsKey = 0,
                                        uint32_t information = 0) {
    uint8_t sense[18] = {};
    sense[0] = 0xF0;
    sense[SENSE_FLAGS_KEY] = flagsKey;
    sense[3] = static_cast<uint8_t>(information >> 24);
    sense[4] = static_cast<uint8_t>(information >> 16);
    sense[5] = static_cast<uint8_t>(information >> 8);
    sense[6] = static_cast<uint8_t>(information);
    sense[7] = 10;
    sense[SENSE_ASC] = asc;
    sense[SENSE_ASCQ] = ascq;
    std::vector<uint8_t> reply(kStatusReplyLength);
    BuildStatusReply(std::span<uint8_t, kStatusReplyLength>(reply.data(), kStatusReplyLength), status, sense);
    return reply;
}

inline FakeBulkIn Good() { return {StatusReply(SCSISTAT_GOOD), 0}; }

}  // namespace qln::lowlevel::testing
