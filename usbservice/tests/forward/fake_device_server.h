// The device side of a forwarded USB device: the fake USB scanner
// (fake_usb_scanner.h) behind a socket, for a libusb stand-in in another
// process (usb_forward_host.h).
#pragma once
#include <memory>

#include "fake_usb_scanner.h"

namespace usbforward {

// Serves one connection on `fd` until the peer closes it or breaks the
// message rules; the device opened on it is closed at the end. The fake
// device completes transfers on this thread, when a message came.
void ServeConnection(int fd, usbservice::testing::FakeUsbBackend& backend,
                     const usbservice::testing::FakeScannerCore& core);

}  // namespace usbforward
