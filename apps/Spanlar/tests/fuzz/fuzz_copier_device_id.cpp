// Any text as a printer's IEEE 1284 identification: a row of the table or
// no match, never a crash, and a match holds the row's exact texts. The same
// text also goes through the other readers of outside texts of the
// detection: a queue's device URI, udev's PRODUCT property and an SNMP
// object identifier, and the bytes as the usblp driver's answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_list.h"
#include "spanlar/DeviceDetection.h"
#include "spanlar/Snmp.h"
#include "spanlar/UsbDetection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qln::spanlar;
    // No usblp node exists in this tree, so a usb: URI never reaches the
    // machine's. Kept to the end of the process, past the platform's own.
    static auto* sources = new plat::devices::ScopedDeviceSources({"/nonexistent-sysfs", "/nonexistent-dev", nullptr});
    (void)sources;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int row = FindCopierPrinter(text);
    if (row < -1 || row >= static_cast<int>(kCopierPrinters.size())) std::abort();
    if (IsCopierPrinterId(text) != (row >= 0)) std::abort();
    if (row >= 0 && (text.find(kCopierPrinters[row].manufacturer) == std::string_view::npos ||
                     text.find(kCopierPrinters[row].model) == std::string_view::npos))
        std::abort();

    const std::string owned(text);
    const std::string port = PortNameOfDeviceUri(owned);
    if (port.size() > owned.size()) std::abort();
    if (Ieee1284IdFromAnswer(data, size).size() + 2 > std::max<size_t>(size, 2)) std::abort();
    uint16_t vendor = 0, product = 0;
    ParseUsbProductProperty(text, vendor, product);
    std::vector<unsigned long> subIds;
    if (ParseNumericOid(owned, subIds) && (subIds.size() < 2 || subIds.size() > 128)) std::abort();
    return 0;
}
