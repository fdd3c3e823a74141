/*
 * Opens a USB device file and gives it to libusb, then serves control, bulk and descriptor
 * transfers on it. The opener opens the file itself, wraps the descriptor in a libusb handle,
 * looks for an interface with bulk pipes in both directions and claims it. From then on the
 * returned device owns handle, descriptor and claim, and gives them up in its destructor. Opener
 * and devices share one libusb context, which ends with its last holder.
 */
#include <cerrno>
#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include "usbsti/usb_device.h"

#include "platform/access_refused.h"

namespace qln::lowlevel::usbsti {

namespace {

// One libusb context for the opener and every device it opened.
struct LibusbContext {
    libusb_context* ctx = nullptr;
    ~LibusbContext() {
        // Null after a failed libusb_init. libusb_exit would take null to mean the default
        // context, so it is skipped.
        if (ctx)
            libusb_exit(ctx);
    }
};

class CLibusbDevice final : public IUsbDevice {
public:
    // Takes over an open handle, its descriptor and an interface that is already claimed.
    CLibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle, int fd, int iface,
                  uint8_t epIn, uint8_t epOut)
        : m_context(std::move(context)), m_handle(handle), m_fd(fd), m_interface(iface), m_epIn(epIn), m_epOut(epOut) {}
    // The order matters: releasing needs the open handle, and libusb_close does not close a
    // wrapped descriptor, so that is closed last. m_context is destroyed after this body, so the
    // context outlives the handle.
    ~CLibusbDevice() override {
        libusb_release_interface(m_handle, m_interface);
        libusb_close(m_handle);
        ::close(m_fd);
    }
    // A copy would release and close the same handle and descriptor twice.
    CLibusbDevice(const CLibusbDevice&) = delete;
    CLibusbDevice& operator=(const CLibusbDevice&) = delete;

    int ControlWrite(const UsbControlSetup& s, std::span<const uint8_t> data, unsigned timeoutMs) override {
        // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
        return libusb_control_transfer(m_handle, s.requestType, s.request, s.value, s.index,
                                       const_cast<unsigned char*>(data.data()), static_cast<uint16_t>(data.size()),
                                       timeoutMs);
    }
    int BulkRead(std::span<uint8_t> buffer, int& transferred, unsigned timeoutMs) override {
        // Zeroed first, so the caller reads 0 when the call fails before any byte moves. After a
        // timeout libusb can report an error together with a partial count.
        transferred = 0;
        return libusb_bulk_transfer(m_handle, m_epIn, buffer.data(), static_cast<int>(buffer.size()), &transferred,
                                    timeoutMs);
    }
    int BulkWrite(std::span<const uint8_t> data, int& transferred, unsigned timeoutMs) override {
        transferred = 0;
        return libusb_bulk_transfer(m_handle, m_epOut, const_cast<unsigned char*>(data.data()),
                                    static_cast<int>(data.size()), &transferred, timeoutMs);
    }
    int GetDeviceDescriptor(std::span<uint8_t, kDeviceDescriptorLength> out) override {
        return libusb_get_descriptor(m_handle, kDeviceDescriptorType, 0, out.data(), static_cast<int>(out.size()));
    }
    // The file descriptor, not the libusb handle; it is valid only while this object lives.
    intptr_t NativeHandle() const override { return m_fd; }

private:
    // Keeps the context alive when the opener is destroyed before the device.
    std::shared_ptr<LibusbContext> m_context;
    libusb_device_handle* m_handle;
    int m_fd;
    int m_interface;
    uint8_t m_epIn;
    uint8_t m_epOut;
};

// Gives a failed open the same error numbers as a failed libusb call. A missing file counts as no
// device, since the device file disappears when the device is unplugged.
int LibusbErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return LIBUSB_ERROR_NO_DEVICE;
    case EACCES:
    case EPERM: return LIBUSB_ERROR_ACCESS;
    case EBUSY: return LIBUSB_ERROR_BUSY;
    case ENOMEM: return LIBUSB_ERROR_NO_MEM;
    default: return LIBUSB_ERROR_IO;
    }
}

// The first interface (alternate setting 0) with a bulk IN and a bulk OUT endpoint.
bool FindBulkPipes(libusb_device* dev, int& iface, uint8_t& epIn, uint8_t& epOut) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(dev, &config) != 0 || !config)
        return false;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        // 0 means "none yet". That works because endpoint 0 is the control endpoint and cannot be
        // a bulk pipe. The first endpoint of each direction wins.
        uint8_t in = 0, out = 0;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
                if (!in)
                    in = ep.bEndpointAddress;
            } else if (!out) {
                out = ep.bEndpointAddress;
            }
        }
        if (in && out) {
            // Claiming needs the interface's own number, which may differ from its position i in
            // the list.
            iface = alt.bInterfaceNumber;
            epIn = in;
            epOut = out;
            found = true;
        }
    }
    // Everything needed has been copied out by now; itf, alt and ep pointed into this memory.
    libusb_free_config_descriptor(config);
    return found;
}

class CLibusbOpener final : public IUsbDeviceOpener {
public:
    std::unique_ptr<IUsbDevice> Open(const std::string& devicePath, int& libusbError) override {
        // The answer for an empty path; later steps replace it.
        libusbError = LIBUSB_ERROR_NOT_FOUND;
        if (devicePath.empty())
            return nullptr;
        std::shared_ptr<LibusbContext> context = Context(libusbError);
        if (!context)
            return nullptr;
        // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; that
        // errno falls to the default case, LIBUSB_ERROR_IO. O_CLOEXEC keeps the descriptor out of
        // programs started by this process.
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // Saved at once, because the calls below may change errno.
            const int err = errno;
            if (err == EACCES || err == EPERM)
                plat::NoteAccessRefused(devicePath);
            libusbError = LibusbErrorFromErrno(err);
            return nullptr;
        }
        libusb_device_handle* handle = nullptr;
        // Uses the open descriptor directly, without searching the bus. The descriptor stays ours
        // to close on each failure path.
        libusbError = libusb_wrap_sys_device(context->ctx, static_cast<intptr_t>(fd), &handle);
        if (libusbError != 0 || !handle) {
            ::close(fd);
            // A null return must carry an error, even if libusb reported success without a handle.
            if (libusbError == 0)
                libusbError = LIBUSB_ERROR_OTHER;
            return nullptr;
        }
        int iface = 0;
        uint8_t epIn = 0, epOut = 0;
        if (!FindBulkPipes(libusb_get_device(handle), iface, epIn, epOut)) {
            libusbError = LIBUSB_ERROR_NOT_SUPPORTED;
        } else {
            // Must precede the claim: libusb then detaches a kernel driver from the interface
            // while claiming and attaches it again on release.
            libusb_set_auto_detach_kernel_driver(handle, 1);
            libusbError = libusb_claim_interface(handle, iface);
        }
        // Reached with no interface claimed, so only the handle and then the descriptor are
        // closed.
        if (libusbError != 0) {
            libusb_close(handle);
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<CLibusbDevice>(std::move(context), handle, fd, iface, epIn, epOut);
    }

private:
    // Creates the context on first use. A failed init is not stored, so the next Open tries again.
    std::shared_ptr<LibusbContext> Context(int& libusbError) {
        if (!m_context) {
            auto c = std::make_shared<LibusbContext>();
            libusbError = libusb_init(&c->ctx);
            if (libusbError != 0) {
                c->ctx = nullptr;
                return nullptr;
            }
            m_context = std::move(c);
        }
        return m_context;
    }

    std::shared_ptr<LibusbContext> m_context;
};

}  // namespace

std::shared_ptr<IUsbDeviceOpener> CreateLibusbOpener() { return std::make_shared<CLibusbOpener>(); }

}  // namespace qln::lowlevel::usbsti
