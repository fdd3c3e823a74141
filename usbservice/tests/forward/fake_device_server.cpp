/*
 * Serves one connected socket on behalf of a fake USB device, so that a client can drive it by
 * messages. ServeConnection sends a greeting, then feeds what it receives to the reader and hands
 * each whole message to Connection, which turns it into a call on the device. Submitting a
 * transfer is only acknowledged at once; its end is sent later by ReportCompleted, after each
 * batch of received bytes, or by a cancel. A false result from a handler ends the connection.
 */
#include "fake_device_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include "usb_forward_protocol.h"

namespace usbforward {
namespace {

// A send may take only part of the bytes, so it goes on from where it stopped. MSG_NOSIGNAL turns
// a closed peer into an error return, not a signal that would end the process.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

class Connection {
public:
    Connection(int fd, usbservice::testing::FakeUsbBackend& backend) : m_fd(fd), m_backend(backend) {}
    // Members are destroyed in reverse order, so the buffers would go before the device, whose
    // thread may still write into them; the device is therefore closed by hand first.
    ~Connection() {
        // The device cancels what still runs when it is closed.
        m_device.reset();
    }

    bool Handle(const Message& m) {
        switch (m.type) {
        case kOpen:
            if (!m_device)
                m_device = m_backend.OpenFirst();
            return SendAll(m_fd, Encode(kOpened, m.id, m_device ? 0 : 1, 0));
        case kClose:
            // Transfers still pending end here without a completion message.
            m_device.reset();
            m_pending.clear();
            return true;
        case kControlIn: {
            std::vector<uint8_t> data(m.extra);
            const int n = m_device ? m_device->ControlIn(static_cast<uint8_t>(m.value), data, 0) : -1;
            if (n < 0 || static_cast<std::size_t>(n) > data.size())
                return SendAll(m_fd, Encode(kControlDone, m.id, 0xFFFFFFFFu, 0));
            return SendAll(m_fd, Encode(kControlDone, m.id, static_cast<uint32_t>(n), 0, data.data(),
                                        static_cast<std::size_t>(n)));
        }
        case kControlOut: {
            const bool ok = m_device && m_device->ControlOut(static_cast<uint8_t>(m.value), 0);
            return SendAll(m_fd, Encode(kControlDone, m.id, ok ? 0 : 0xFFFFFFFFu, 0));
        }
        case kReset:
            if (m_device)
                m_device->ResetPort();
            return true;
        case kSubmit: {
            const int id = static_cast<int>(m.id);
            // A record that runs keeps its buffer: the device may still write into it.
            if (!m_device || Pending(id))
                return SendAll(m_fd, Encode(kSubmitted, m.id, 1, 0));
            std::vector<uint8_t>& buffer = m_buffers[m.id];
            // Never empty: a zero-length transfer still has a buffer to name.
            buffer.assign(std::max<uint32_t>(m.extra, 1), 0);
            m_in[m.id] = m.value == 1;
            m_lengths[m.id] = m.extra;
            if (m.value == 0 && m.extra)
                std::copy(m.payload.begin(), m.payload.end(), buffer.begin());
            const bool ok = m_device->BeginDataXfer(id, m.value == 0, buffer.data(), m.extra);
            if (ok)
                m_pending.push_back(id);
            // The transfer may be done already, but its end goes out from ReportCompleted, so the
            // client sees the acknowledgement first.
            return SendAll(m_fd, Encode(kSubmitted, m.id, ok ? 0 : 1, 0));
        }
        case kCancel:
            if (!Pending(static_cast<int>(m.id)))
                return true;  // it ended before the request came: its completion is on its way
            // The zero wait shows whether the transfer finished before the cancel was handled; if
            // so, its data are delivered and not thrown away.
            return End(static_cast<int>(m.id), m_device->WaitForXfer(static_cast<int>(m.id), 0) ? kEndDone : kEndCancelled);
        default:
            return false;  // answers are the device's to send
        }
    }

    // Reports the transfers the device completed meanwhile, oldest first.
    bool ReportCompleted() {
        // End erases the entry, so i stays put: with 3, 5, 7 pending and 5 done, 7 moves into its
        // place and is tested next.
        for (std::size_t i = 0; i < m_pending.size();) {
            const int id = m_pending[i];
            if (!m_device->WaitForXfer(id, 0)) {
                ++i;
                continue;
            }
            if (!End(id, kEndDone))
                return false;
        }
        return true;
    }

private:
    bool Pending(int id) const { return std::find(m_pending.begin(), m_pending.end(), id) != m_pending.end(); }

    // Finishes the transfer (cancelling it when it has not completed) and
    // sends its end.
    bool End(int id, TransferEnd how) {
        // The id must be in m_pending, as both callers make sure; erasing at the end iterator is
        // undefined.
        m_pending.erase(std::find(m_pending.begin(), m_pending.end(), id));
        std::size_t moved = 0;
        const bool ok = m_device->FinishDataXfer(id, moved);
        TransferEnd end = how;
        // The device can vanish after completing a transfer, in which case FinishDataXfer returns
        // false and the client is told of an error.
        if (how == kEndDone && !ok)
            end = kEndError;
        if (how == kEndCancelled)
            moved = 0;
        moved = std::min<std::size_t>(moved, m_lengths[id]);
        const bool isIn = m_in[id];
        return SendAll(m_fd, Encode(kComplete, static_cast<uint32_t>(id), end, static_cast<uint32_t>(moved),
                                    isIn ? m_buffers[id].data() : nullptr, isIn ? moved : 0));
    }

    int m_fd;
    usbservice::testing::FakeUsbBackend& m_backend;
    std::unique_ptr<usbservice::IUsbDevice> m_device;
    std::array<std::vector<uint8_t>, kTransferIds> m_buffers;
    std::array<bool, kTransferIds> m_in{};
    std::array<uint32_t, kTransferIds> m_lengths{};
    std::vector<int> m_pending;  // in the order they were begun
};

}  // namespace

void ServeConnection(int fd, usbservice::testing::FakeUsbBackend& backend,
                     const usbservice::testing::FakeScannerCore& core) {
    const usbservice::UsbDescriptor& d = core.descriptor;
    const uint16_t words[4] = {d.vendorId, d.productId, d.bcdUsb, static_cast<uint16_t>(d.bulkInPacketSize)};
    uint8_t hello[8];
    // Each word goes low byte first: 0x2E1A is sent as 1A 2E.
    for (int i = 0; i < 4; ++i) {
        hello[2 * i] = static_cast<uint8_t>(words[i]);
        hello[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    const bool present = backend.DeviceCount() > 0;
    if (!SendAll(fd, Encode(kHello, 0, present ? 1 : 0, 0, hello, sizeof hello)))
        return;
    Connection c(fd, backend);
    MessageReader reader;
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        reader.Feed(buffer.data(), static_cast<std::size_t>(n));
        Message m;
        for (;;) {
            // One read may hold several messages or part of one; the reader keeps an unfinished
            // one until more bytes come.
            const auto r = reader.Next(m);
            if (r == MessageReader::Result::kNeedMore)
                break;
            if (r == MessageReader::Result::kBad)
                return;
            if (!c.Handle(m))
                return;
        }
        if (!c.ReportCompleted())
            return;
    }
}

}  // namespace usbforward
