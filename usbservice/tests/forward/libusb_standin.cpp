// A stand-in for the libusb-1.0 calls that the USB scanner service makes,
// for tests only: preloaded (LD_PRELOAD) into SpanlarService, it shows one
// device, the fake USB scanner of a fake-scanner process that listens on the
// Unix socket named by QLN_USB_FORWARD_SOCKET, and forwards its control and
// bulk transfers there (usb_forward_host.h). Without that variable, or
// without the process, there is no device. Never installed.
//
// Plain C++ with no sanitizer: it is loaded into the package's Release
// program as well as into the test build's.
#include <libusb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "usb_forward_host.h"

// Embedded in its context, so the pointer handed out stays the same for the life of that context;
// ctx leads from it back to the connection.
struct libusb_device {
    libusb_context* ctx = nullptr;
};

// Each context has a ForwardHost, and so a connection, of its own. A null path has to be replaced
// here, because std::string cannot be built from a null pointer.
struct libusb_context {
    explicit libusb_context(const char* path)
        : host(path ? path : "", [] {
              // The steady clock keeps transfer deadlines right when the wall clock is set.
              return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
          }) {
        device.ctx = this;
    }
    usbforward::ForwardHost host;
    libusb_device device;
    // The descriptor, packet size and speed calls answer from this copy without asking the device.
    // It is all zero until a list has found the device, and a later list that finds none leaves it
    // as it was.
    usbforward::DeviceInfo info{};  // from the last device list
};

// The generation is the number of the connection the device was opened on. It goes back to the
// host with each request, so that a handle from an earlier connection can be told apart.
struct libusb_device_handle {
    libusb_device* dev = nullptr;
    uint64_t generation = 0;
};

namespace {

// Held while the default context is made or deleted and while its users are counted.
std::mutex g_defaultLock;
libusb_context* g_default = nullptr;
int g_defaultUsers = 0;

// A null context means the shared default one, as in libusb. The result is still null before a
// libusb_init without a context, so callers have to check it.
libusb_context* Context(libusb_context* ctx) { return ctx ? ctx : g_default; }

// The configuration the device reports: one interface with a bulk-IN and a
// bulk-OUT endpoint.
struct ConfigHolder {
    // The descriptors point at each other inside this one block: a holder must not be copied or
    // moved, and a single delete frees the whole configuration.
    libusb_config_descriptor config{};
    libusb_interface interface{};
    libusb_interface_descriptor alt{};
    libusb_endpoint_descriptor endpoints[2]{};
};

}  // namespace

extern "C" {

// Only stores the socket path. The connection is tried at the first device list, so this succeeds
// even when the fake-scanner process is not running yet.
int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    const char* path = std::getenv("QLN_USB_FORWARD_SOCKET");
    if (ctx) {
        *ctx = new (std::nothrow) libusb_context(path);
        return *ctx ? 0 : LIBUSB_ERROR_NO_MEM;
    }
    std::lock_guard<std::mutex> g(g_defaultLock);
    // Only the first user makes the context, with the path read in that call. A failed allocation
    // leaves pointer and count unchanged, so a later call can try again.
    if (!g_default && !(g_default = new (std::nothrow) libusb_context(path)))
        return LIBUSB_ERROR_NO_MEM;
    ++g_defaultUsers;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    if (ctx) {
        // The device is a member of the context and goes with it: device pointers and open handles
        // must not be used after this.
        delete ctx;
        return;
    }
    std::lock_guard<std::mutex> g(g_defaultLock);
    // After two calls of libusb_init, the first exit takes the count from 2 to 1 and keeps the
    // context, and the second takes it to 0 and deletes it. A surplus exit finds 0 and does
    // nothing.
    if (g_defaultUsers > 0 && --g_defaultUsers == 0) {
        delete g_default;
        g_default = nullptr;
    }
}

// Connects first if there is no connection, and may then wait for the device's greeting. A missing
// process is no error: the list is empty and the result is 0.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    ctx = Context(ctx);
    if (!ctx || !list)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Two zeroed entries, one for the device and one for the null that ends the list. Without a
    // device the first entry is already that null.
    auto** out = static_cast<libusb_device**>(std::calloc(2, sizeof(libusb_device*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    ssize_t n = 0;
    if (const auto info = ctx->host.Device()) {
        ctx->info = *info;
        out[n++] = &ctx->device;
    }
    *list = out;
    return n;
}

// Frees the array alone. The device belongs to the context, so the flag that asks for references
// to be dropped has no effect.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) { std::free(list); }

// The device lives as long as its context: references need no counting.
libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) { return dev; }
void LIBUSB_CALL libusb_unref_device(libusb_device*) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* d) {
    if (!dev || !d)
        return LIBUSB_ERROR_INVALID_PARAM;
    const usbforward::DeviceInfo& info = dev->ctx->info;
    *d = libusb_device_descriptor{};
    d->bLength = LIBUSB_DT_DEVICE_SIZE;
    d->bDescriptorType = LIBUSB_DT_DEVICE;
    d->bcdUSB = info.bcdUsb;
    d->bDeviceClass = LIBUSB_CLASS_VENDOR_SPEC;
    // From USB 3.0 on this field is an exponent, so 9 means 2^9 = 512 bytes; before that it is the
    // byte count itself.
    d->bMaxPacketSize0 = info.bcdUsb >= 0x0300 ? 9 : 64;
    d->idVendor = info.vendorId;
    d->idProduct = info.productId;
    d->bcdDevice = 0x0100;
    d->bNumConfigurations = 1;
    return 0;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* dev, libusb_config_descriptor** config) {
    if (!dev || !config)
        return LIBUSB_ERROR_INVALID_PARAM;
    auto* h = new (std::nothrow) ConfigHolder;
    if (!h)
        return LIBUSB_ERROR_NO_MEM;
    // One packet size serves both endpoints, here and in libusb_get_max_packet_size; the two have
    // to agree.
    const uint16_t packet = dev->ctx->info.bulkInPacketSize;
    const uint8_t addresses[2] = {usbforward::kBulkIn, usbforward::kBulkOut};
    for (int e = 0; e < 2; ++e) {
        libusb_endpoint_descriptor& ep = h->endpoints[e];
        ep.bLength = LIBUSB_DT_ENDPOINT_SIZE;
        ep.bDescriptorType = LIBUSB_DT_ENDPOINT;
        ep.bEndpointAddress = addresses[e];
        ep.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        ep.wMaxPacketSize = packet;
    }
    h->alt.bLength = LIBUSB_DT_INTERFACE_SIZE;
    h->alt.bDescriptorType = LIBUSB_DT_INTERFACE;
    h->alt.bNumEndpoints = 2;
    h->alt.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    h->alt.endpoint = h->endpoints;
    h->interface.altsetting = &h->alt;
    h->interface.num_altsetting = 1;
    h->config.bLength = LIBUSB_DT_CONFIG_SIZE;
    h->config.bDescriptorType = LIBUSB_DT_CONFIG;
    h->config.bNumInterfaces = 1;
    h->config.bConfigurationValue = 1;
    h->config.interface = &h->interface;
    *config = &h->config;  // the holder's first member: freed through it
    return 0;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor* config) {
    delete reinterpret_cast<ConfigHolder*>(config);
}

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) {
    if (!dev)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (endpoint != usbforward::kBulkIn && endpoint != usbforward::kBulkOut)
        return LIBUSB_ERROR_NOT_FOUND;
    return dev->ctx->info.bulkInPacketSize;
}

// Constants are enough, as a context never shows two devices that bus and address would have to
// tell apart.
uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return 1; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device*) { return 2; }
int LIBUSB_CALL libusb_get_device_speed(libusb_device* dev) {
    // The limit is the one used for bMaxPacketSize0, so speed and descriptor agree. A null device
    // counts as high speed.
    return dev && dev->ctx->info.bcdUsb >= 0x0300 ? LIBUSB_SPEED_SUPER : LIBUSB_SPEED_HIGH;
}

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    if (!dev || !handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    uint64_t generation = 0;
    // The device is opened in the other process before a handle exists; on failure *handle is not
    // touched.
    if (const int r = dev->ctx->host.Open(generation); r != 0)
        return r;
    *handle = new (std::nothrow) libusb_device_handle{dev, generation};
    if (!*handle) {
        // Without a handle nobody could close the device later, so it is closed again here.
        dev->ctx->host.Close(generation);
        return LIBUSB_ERROR_NO_MEM;
    }
    return 0;
}

// Transfers that name this handle have to be freed before: freeing, submitting and cancelling all
// read through dev_handle.
void LIBUSB_CALL libusb_close(libusb_device_handle* h) {
    if (!h)
        return;
    h->dev->ctx->host.Close(h->generation);
    delete h;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* h) { return h ? h->dev : nullptr; }

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* h, int) {
    return h ? 0 : LIBUSB_ERROR_INVALID_PARAM;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* h, int interface) {
    if (!h)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Claims are answered here and neither sent nor recorded, so a release without a claim
    // succeeds too. Interface 0 is the only one the configuration shows.
    return interface == 0 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* h, int interface) {
    if (!h)
        return LIBUSB_ERROR_INVALID_PARAM;
    return interface == 0 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* h) {
    // Zero means that the reset was sent, not that the device has carried it out.
    return h ? h->dev->ctx->host.Reset(h->generation) : LIBUSB_ERROR_INVALID_PARAM;
}

// Vendor requests to the device on endpoint 0, as the service sends them.
int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* h, uint8_t requestType, uint8_t request, uint16_t,
                                        uint16_t, unsigned char* data, uint16_t length, unsigned int timeout) {
    // A null buffer is fine when no data are asked for. The two unnamed parameters, value and
    // index, are not forwarded.
    if (!h || (length && !data))
        return LIBUSB_ERROR_INVALID_PARAM;
    // Vendor is 0x40 and device recipient 0, so the request types accepted below are 0xC0 for IN
    // and 0x40 for OUT.
    const uint8_t vendorDevice = static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE);
    if (requestType == (LIBUSB_ENDPOINT_IN | vendorDevice))
        return h->dev->ctx->host.ControlIn(h->generation, request, data, length, timeout);
    // The message for an OUT request carries no data, so one with a data stage is refused rather
    // than sent without it.
    if (requestType == (LIBUSB_ENDPOINT_OUT | vendorDevice) && length == 0)
        return h->dev->ctx->host.ControlOut(h->generation, request, timeout);
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int isoPackets) {
    if (isoPackets < 0)
        return nullptr;
    // The packet descriptors lie directly behind the transfer in the same block. Zeroing it gives
    // the null handle and buffer that libusb_free_transfer tests for.
    const std::size_t size =
        sizeof(libusb_transfer) + static_cast<std::size_t>(isoPackets) * sizeof(libusb_iso_packet_descriptor);
    auto* t = static_cast<libusb_transfer*>(std::calloc(1, size));
    if (t)
        t->num_iso_packets = isoPackets;
    return t;
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer* t) {
    if (!t)
        return;
    // Also true for a transfer that has ended but whose callback is still due. By the time its
    // callback runs it is off that list, so a callback may free its own transfer.
    if (t->dev_handle && t->dev_handle->dev->ctx->host.Running(t))
        return;  // still running: freeing it would leave the device a dangling buffer
    // With this flag the transfer owns its buffer, which must then come from malloc.
    if ((t->flags & LIBUSB_TRANSFER_FREE_BUFFER) && t->buffer)
        std::free(t->buffer);
    std::free(t);
}

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer* t) {
    if (!t || !t->dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    return t->dev_handle->dev->ctx->host.Submit(t->dev_handle->generation, t);
}

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer* t) {
    if (!t || !t->dev_handle)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Only asks for the end: the transfer stays in use until its callback has run in the event
    // handling.
    return t->dev_handle->dev->ctx->host.Cancel(t);
}

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed) {
    ctx = Context(ctx);
    if (!ctx)
        return LIBUSB_ERROR_INVALID_PARAM;
    // The flag is looked at once, before waiting. A caller has to loop until it is set.
    if (completed && *completed)
        return 0;
    // Without a timeval one call waits at most 60 seconds.
    uint64_t us = 60000000;
    // Negative parts count as 0. One second and 500000 microseconds give 1 * 1000000 + 500000 =
    // 1500000.
    if (tv)
        us = static_cast<uint64_t>(tv->tv_sec < 0 ? 0 : tv->tv_sec) * 1000000u +
             static_cast<uint64_t>(tv->tv_usec < 0 ? 0 : tv->tv_usec);
    // Callbacks run on the calling thread, inside this call. Zero is returned whether or not a
    // transfer ended.
    ctx->host.HandleEvents(us);
    return 0;
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed) {
    return libusb_handle_events_timeout_completed(ctx, nullptr, completed);
}

// A null timeval is the 60-second wait, not an endless one, so this can return with nothing done.
int LIBUSB_CALL libusb_handle_events(libusb_context* ctx) { return libusb_handle_events_timeout_completed(ctx, nullptr, nullptr); }

// The strings are constants and must not be freed. Codes not listed, positive ones included, share
// the last name.
const char* LIBUSB_CALL libusb_error_name(int code) {
    switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
    }
}

const char* LIBUSB_CALL libusb_strerror(int code) {
    switch (code) {
    case LIBUSB_SUCCESS: return "Success";
    case LIBUSB_ERROR_IO: return "Input/output error";
    case LIBUSB_ERROR_INVALID_PARAM: return "Invalid parameter";
    case LIBUSB_ERROR_ACCESS: return "Access denied (insufficient permissions)";
    case LIBUSB_ERROR_NO_DEVICE: return "No such device (it may have been disconnected)";
    case LIBUSB_ERROR_NOT_FOUND: return "Entity not found";
    case LIBUSB_ERROR_BUSY: return "Resource busy";
    case LIBUSB_ERROR_TIMEOUT: return "Operation timed out";
    case LIBUSB_ERROR_OVERFLOW: return "Overflow";
    case LIBUSB_ERROR_PIPE: return "Pipe error";
    case LIBUSB_ERROR_INTERRUPTED: return "System call interrupted";
    case LIBUSB_ERROR_NO_MEM: return "Insufficient memory";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "Operation not supported on this stand-in";
    default: return "Other error";
    }
}

}  // extern "C"
