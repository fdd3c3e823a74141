// Fuzz target: what a directly attached USB scanner (or anything that claims
// to be one) sends back on its bulk IN pipe: status replies with any sense,
// residue and flags, data transfers of any size, device errors. The
// transport's data-in commands run over a scripted device; the caller's
// buffer is exactly the requested length, so the sanitizer sees every write
// beyond it, and what the transport reports as received always fits.
//
// Input: byte 0 the command (low 3 bits) and the safe-transfer switch (bit 3),
// bytes 1-3 the requested length (little-endian, at most 1 MiB), byte 4 the
// data type or page; then the bulk IN transfers, each a 16-bit little-endian
// length, a result byte (0 success, else a libusb error from a table) and the
// bytes.
#include <libusb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../fake_usb_device.h"
#include "../../../../scanner/tests/data_in_fuzz_commands.h"
#include "fuzz_scratch.h"
#include "scanner/device_lock.h"
#include "usbsti/usb_sti_scanner.h"

using namespace qln::lowlevel;
using testing::FakeUsbOpener;
using testing::FakeUsbState;

namespace {

constexpr int kErrors[] = {LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_PIPE,        LIBUSB_ERROR_OVERFLOW,
                           LIBUSB_ERROR_IO,      LIBUSB_ERROR_NO_DEVICE,   LIBUSB_ERROR_INTERRUPTED,
                           LIBUSB_ERROR_BUSY,    LIBUSB_ERROR_NOT_FOUND,   LIBUSB_ERROR_OTHER};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& root = plat::testing::FuzzScratch::Root();  // named objects stay inside
    (void)root;
    if (size < 5)
        return 0;
    const int command = data[0] & 7;
    const bool safe = (data[0] & 8) != 0;
    const uint32_t length = (data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16)) & 0xFFFFF;
    const uint8_t type = data[4];

    auto state = std::make_shared<FakeUsbState>();
    state->descriptor[8] = 0x34;
    state->descriptor[9] = 0x12;
    for (size_t i = 5; i + 3 <= size;) {
        const size_t n = std::min<size_t>(data[i] | (data[i + 1] << 8), size - i - 3);
        const uint8_t rc = data[i + 2];
        testing::FakeBulkIn step;
        step.data.assign(data + i + 3, data + i + 3 + n);
        step.rc = rc == 0 ? 0 : kErrors[rc % std::size(kErrors)];
        state->bulkIn.push_back(std::move(step));
        i += 3 + n;
    }

    UsbStiConfig config;
    config.opener = std::make_shared<FakeUsbOpener>(state);
    config.findDevicePath = [](const std::string&) { return std::string("/dev/bus/usb/001/004"); };
    config.makerVendorId = 0x1234;
    UsbSTIScanner scanner(config);
    ScannerRecord rec;
    rec.type = kRecordUsbSti;
    std::strcpy(rec.name, "usb:1-2");
    CDeviceLock lock(nullptr, 100);
    const TransportCall call{1, rec};
    if (scanner.OpenDevice(call, lock) != 0)
        std::abort();
    if (safe)
        (void)scanner.UseSafeUsbTransfer(call, true);

    const int received = testing::RunDataInFuzzCommand(scanner, call, command, length, type);
    if (command <= 1 && received > static_cast<int>(length))
        std::abort();  // more received than the caller's buffer holds
    scanner.CloseDevice(call);
    return 0;
}
