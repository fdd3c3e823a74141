#include <libusb.h>

#include "usbsti/usb_device.h"

namespace qln::lowlevel::usbsti {

namespace {

struct ErrorMapping {
    int libusb;
    int windows;
};

// libusb results and the Windows error numbers the still-image driver's
// callers saw for the same condition. The numbers are part of the library's
// interface (results, last ASC): 23, 1167 and 995 also mark the device lost.
constexpr ErrorMapping kLibusbToWindows[] = {
    {LIBUSB_SUCCESS, 0},
    {LIBUSB_ERROR_IO, kWinErrorCrc},                    // CRC, bit stuffing, babble on the bus
    {LIBUSB_ERROR_INVALID_PARAM, kWinErrorInvalidParameter},
    {LIBUSB_ERROR_ACCESS, kWinErrorAccessDenied},
    {LIBUSB_ERROR_NO_DEVICE, kWinErrorDeviceNotConnected},
    {LIBUSB_ERROR_NOT_FOUND, kWinErrorFileNotFound},
    {LIBUSB_ERROR_BUSY, kWinErrorBusy},
    {LIBUSB_ERROR_TIMEOUT, kWinErrorSemTimeout},
    {LIBUSB_ERROR_OVERFLOW, kWinErrorCrc},              // the device sent more than a packet may hold
    {LIBUSB_ERROR_PIPE, kWinErrorGenFailure},           // endpoint stalled
    {LIBUSB_ERROR_INTERRUPTED, kWinErrorOperationAborted},
    {LIBUSB_ERROR_NO_MEM, kWinErrorNotEnoughMemory},
    {LIBUSB_ERROR_NOT_SUPPORTED, kWinErrorNotSupported},
    {LIBUSB_ERROR_OTHER, kWinErrorGenFailure},
};

}  // namespace

int WindowsErrorFromLibusb(int libusbResult) {
    if (libusbResult >= 0)
        return 0;
    for (const ErrorMapping& m : kLibusbToWindows)
        if (m.libusb == libusbResult)
            return m.windows;
    return kWinErrorGenFailure;
}

}  // namespace qln::lowlevel::usbsti
