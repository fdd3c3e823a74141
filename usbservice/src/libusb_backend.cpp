// The engine's USB backend on libusb: asynchronous bulk transfers straight
// into the caller's buffers (the shared block's slots), completed by libusb's
// event handling inside WaitForXfer. A transfer that has not completed is
// cancelled and its callback awaited before FinishDataXfer returns, so libusb
// never writes into a slot that was handed out again.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <libusb.h>

#include "usb_backend.h"

namespace usbservice {
namespace {

// Opens the first USB device with a given vendor id and runs bulk transfers on it through numbered
// records. BeginDataXfer submits a record, WaitForXfer handles events until the callback marks it
// completed, and FinishDataXfer collects the result and frees the record for reuse. The callback
// only sets a flag; the outcome stays in the libusb transfer until it is collected. A device uses
// the context of the backend that opened it, so it has to be destroyed before that backend.
struct Transfer {
    libusb_transfer* xfer = nullptr;
    // Runs from a successful submit until Settle, so a transfer whose callback has already come is
    // still pending until it is finished or aborted.
    bool pending = false;
    bool out = false;
    volatile bool completed = false;
};

// libusb makes this call for success, error and cancellation alike, so completed says only that
// libusb is done with the buffer.
void LIBUSB_CALL OnComplete(libusb_transfer* t) { static_cast<Transfer*>(t->user_data)->completed = true; }

class LibusbDevice : public IUsbDevice {
public:
    LibusbDevice(libusb_context* ctx, libusb_device_handle* h, UsbDescriptor d, uint8_t in, uint8_t out)
        : m_ctx(ctx), m_handle(h), m_desc(d), m_in(in), m_out(out) {}
    // Both directions are settled first, because a transfer must not be freed while libusb still
    // works on it. The handle is closed last, since the steps before need it.
    ~LibusbDevice() override {
        Abort(true);
        Abort(false);
        for (auto& t : m_recs)
            if (t.xfer)
                libusb_free_transfer(t.xfer);
        libusb_release_interface(m_handle, 0);
        libusb_close(m_handle);
    }
    UsbDescriptor Descriptor() const override { return m_desc; }
    // 0xC0 is a vendor request to the device with data coming in, 0x40 in ControlOut the same
    // going out. The result is the number of bytes received, which can be less than asked for, or
    // -1 for any error.
    int ControlIn(uint8_t request, std::span<uint8_t> data, uint32_t timeoutMs) override {
        const int r = libusb_control_transfer(m_handle, 0xC0, request, 0, 0, data.data(),
                                              static_cast<uint16_t>(data.size()), timeoutMs);
        return r < 0 ? -1 : r;
    }
    bool ControlOut(uint8_t request, uint32_t timeoutMs) override {
        return libusb_control_transfer(m_handle, 0x40, request, 0, 0, nullptr, 0, timeoutMs) == 0;
    }
    void ResetPort() override { libusb_reset_device(m_handle); }

    // Returns as soon as the transfer is submitted. The buffer must stay valid until
    // FinishDataXfer or Abort. The timeout of 0 given to libusb means none, so time limits come
    // from WaitForXfer alone.
    bool BeginDataXfer(int record, bool out, uint8_t* buffer, std::size_t length) override {
        if (record < 0 || record >= kTransferRecords || m_recs[record].pending)
            return false;
        Transfer& t = m_recs[record];
        // The libusb transfer is allocated on a record's first use, reused afterwards and freed in
        // the destructor.
        if (!t.xfer && !(t.xfer = libusb_alloc_transfer(0)))
            return false;
        libusb_fill_bulk_transfer(t.xfer, m_handle, out ? m_out : m_in, buffer, static_cast<int>(length), OnComplete,
                                  &t, 0);
        // Must be cleared before the submit: a callback that came in between would otherwise be
        // wiped out, and its completion never seen. If the submit fails, pending stays false and
        // the record can be used again.
        t.completed = false;
        t.out = out;
        if (libusb_submit_transfer(t.xfer) != 0)
            return false;
        t.pending = true;
        return true;
    }
    // A timeout returns false but leaves the transfer running, so the same record can be waited
    // for again. True does not mean success; FinishDataXfer tells that.
    bool WaitForXfer(int record, uint32_t timeoutMs) override {
        if (record < 0 || record >= kTransferRecords || !m_recs[record].pending)
            return false;
        Transfer& t = m_recs[record];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!t.completed) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return false;
            // Event handling can return early for another transfer, so the remaining time is
            // worked out anew in each round. 2,500,000 microseconds become 2 s and 500,000 us.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
            timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
            int done = 0;
            libusb_handle_events_timeout_completed(m_ctx, &tv, &done);
        }
        return true;
    }
    // Ends the transfer in any case. moved is set even when the result is false, so bytes that
    // arrived before a cancellation are still reported.
    bool FinishDataXfer(int record, std::size_t& moved) override {
        moved = 0;
        if (record < 0 || record >= kTransferRecords || !m_recs[record].pending)
            return false;
        Transfer& t = m_recs[record];
        // Read before Settle, which always leaves completed true; read afterwards, it could not
        // tell a cancelled transfer from a finished one.
        const bool wasComplete = t.completed;
        Settle(t);
        moved = static_cast<std::size_t>(t.xfer->actual_length);
        return wasComplete && t.xfer->status == LIBUSB_TRANSFER_COMPLETED;
    }
    bool Pending(int record) const override {
        return record >= 0 && record < kTransferRecords && m_recs[record].pending;
    }
    void Abort(bool out) override {
        for (auto& t : m_recs)
            if (t.pending && t.out == out)
                Settle(t);
    }

private:
    // Cancels a running transfer and waits for its callback.
    void Settle(Transfer& t) {
        // Cancelling only asks libusb to stop; the callback still follows, and it comes only while
        // events are handled, hence the loop.
        if (!t.completed) {
            libusb_cancel_transfer(t.xfer);
            while (!t.completed) {
                timeval tv{0, 100000};
                int done = 0;
                libusb_handle_events_timeout_completed(m_ctx, &tv, &done);
            }
        }
        t.pending = false;
    }

    // The context belongs to the backend; the handle belongs to this object, which closes it.
    libusb_context* m_ctx;
    libusb_device_handle* m_handle;
    UsbDescriptor m_desc;
    uint8_t m_in, m_out;
    std::array<Transfer, kTransferRecords> m_recs{};
};

class LibusbBackend : public IUsbBackend {
public:
    explicit LibusbBackend(uint16_t vendorId) : m_vendor(vendorId) { libusb_init(&m_ctx); }
    ~LibusbBackend() override {
        if (m_ctx)
            libusb_exit(m_ctx);
    }
    std::string OpenFailure() const override { return m_failure; }
    int DeviceCount() override {
        int n = 0;
        ForEach([&](libusb_device*) {
            ++n;
            return false;
        });
        return n;
    }
    // The callback always returns true, so only the first matching device is tried, even if
    // opening it fails. Clearing m_failure first ties the text to this call.
    std::unique_ptr<IUsbDevice> OpenFirst() override {
        m_failure.clear();
        std::unique_ptr<IUsbDevice> result;
        ForEach([&](libusb_device* dev) {
            result = Open(dev);
            return true;
        });
        return result;
    }

private:
    // Calls f for each device of the vendor until f returns true. Freeing the list drops its
    // device references, so f must not keep the pointer. An error gives a negative count and the
    // loop does not run.
    template <typename F>
    void ForEach(F f) {
        if (!m_ctx)
            return;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(m_ctx, &list);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == m_vendor && f(list[i]))
                break;
        }
        if (list)
            libusb_free_device_list(list, 1);
    }
    std::unique_ptr<IUsbDevice> Open(libusb_device* dev) {
        libusb_device_descriptor dd{};
        libusb_config_descriptor* cfg = nullptr;
        if (libusb_get_device_descriptor(dev, &dd) != 0 || libusb_get_active_config_descriptor(dev, &cfg) != 0)
            return nullptr;
        UsbDescriptor d{dd.idVendor, dd.idProduct, dd.bcdUSB, false, false, 0};
        uint8_t in = 0, out = 0;
        if (cfg->bNumInterfaces > 0 && cfg->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& id = cfg->interface[0].altsetting[0];
            // Takes the first bulk endpoint of each direction; bit 7 of the address tells them
            // apart, so 82h is IN and 02h is OUT. If one is missing, its flag stays false and the
            // device is opened all the same.
            for (int e = 0; e < id.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = id.endpoint[e];
                if ((ep.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK)
                    continue;
                if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) && !d.hasBulkIn) {
                    d.hasBulkIn = true;
                    in = ep.bEndpointAddress;
                    d.bulkInPacketSize = libusb_get_max_packet_size(dev, in);
                } else if (!(ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) && !d.hasBulkOut) {
                    d.hasBulkOut = true;
                    out = ep.bEndpointAddress;
                }
            }
        }
        libusb_free_config_descriptor(cfg);
        libusb_device_handle* h = nullptr;
        char node[48];
        // Bus 1, address 7 gives /dev/bus/usb/001/007, the node named in both failure texts.
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", static_cast<unsigned>(libusb_get_bus_number(dev)),
                      static_cast<unsigned>(libusb_get_device_address(dev)));
        if (const int r = libusb_open(dev, &h); r != 0) {
            m_failure = std::string("Cannot open the scanner's USB device ") + node + ": " + libusb_strerror(r);
            if (r == LIBUSB_ERROR_ACCESS)
                m_failure += " (permission denied: the service's group \"scanner\" needs read and write access to "
                             "the node, given by the device rule 70-spanlar-scanner.rules)";
            return nullptr;
        }
        // Has to come before the claim, which then detaches a kernel driver bound to the interface
        // where the platform supports it.
        libusb_set_auto_detach_kernel_driver(h, 1);
        if (const int r = libusb_claim_interface(h, 0); r != 0) {
            m_failure = std::string("Cannot claim the scanner's USB interface on ") + node + ": " + libusb_strerror(r);
            libusb_close(h);
            return nullptr;
        }
        // From here on the device object owns the handle; the failed claim above has to close it
        // itself.
        return std::make_unique<LibusbDevice>(m_ctx, h, d, in, out);
    }

    libusb_context* m_ctx = nullptr;
    uint16_t m_vendor;
    std::string m_failure;
};

}  // namespace

std::unique_ptr<IUsbBackend> MakeLibusbBackend(uint16_t vendorId) { return std::make_unique<LibusbBackend>(vendorId); }

}  // namespace usbservice
