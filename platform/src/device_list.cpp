#include "platform/device_list.h"

#include <libusb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>

namespace plat::devices {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Hardware ids.

std::string UsbHardwareId(uint16_t vendorId, uint16_t productId) {
    char text[32];
    std::snprintf(text, sizeof text, "usb\\vid_%04x&pid_%04x", vendorId, productId);
    return text;
}

std::string MakerUsbHardwareIdPrefix() {
    char text[32];
    std::snprintf(text, sizeof text, "usb\\vid_%04x&pid_00", kMakerUsbVendorId);
    return text;
}

bool MatchesMakerHardwareId(std::string_view hardwareId) {
    const std::string prefix = MakerUsbHardwareIdPrefix();
    if (hardwareId.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(hardwareId[i])) != prefix[i]) return false;
    }
    return true;
}

bool IsMakerUsbScanner(uint16_t vendorId, uint16_t productId) {
    return vendorId == kMakerUsbVendorId && (productId & kMakerProductIdMask) == kMakerProductIdPrefix;
}

// ---------------------------------------------------------------------------
// Sources.

namespace {

std::mutex g_sourcesMutex;
DeviceSources g_sources;

std::shared_ptr<IUsbEnumerator> UsbSource(const DeviceSources& sources) {
    return sources.usb ? sources.usb : CreateLibusbEnumerator();
}

class CLibusbEnumerator final : public IUsbEnumerator {
public:
    bool List(std::vector<UsbDeviceInfo>& out) override {
        out.clear();
        libusb_context* ctx = nullptr;
        if (libusb_init(&ctx) != 0) return false;
        libusb_device** list = nullptr;
        ssize_t count = libusb_get_device_list(ctx, &list);
        if (count < 0) {
            libusb_exit(ctx);
            return false;
        }
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device* dev = list[i];
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(dev, &desc) != 0) continue;
            UsbDeviceInfo info;
            info.busNumber = libusb_get_bus_number(dev);
            info.address = libusb_get_device_address(dev);
            info.vendorId = desc.idVendor;
            info.productId = desc.idProduct;
            info.bcdUsb = desc.bcdUSB;
            info.maxPacketSize0 = desc.bMaxPacketSize0;
            info.speed = libusb_get_device_speed(dev);
            uint8_t ports[8];
            int depth = libusb_get_port_numbers(dev, ports, static_cast<int>(sizeof ports));
            info.portPath = std::to_string(info.busNumber);
            for (int p = 0; p < depth; ++p) {
                info.portPath += (p == 0 ? "-" : ".");
                info.portPath += std::to_string(ports[p]);
            }
            out.push_back(std::move(info));
        }
        libusb_free_device_list(list, 1);
        libusb_exit(ctx);
        return true;
    }
};

// First line of a small sysfs attribute, trailing white space removed.
bool ReadAttribute(const fs::path& path, std::string& out) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    std::getline(in, line);  // an empty attribute reads as ""
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    out = std::move(line);
    return true;
}

bool ParseInt(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// "H:C:T:L" into its four numbers.
void ParseHctl(const std::string& name, ScsiDeviceInfo& info) {
    int values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = name.find(':', start);
        if ((i < 3) != (end != std::string::npos)) return;
        std::string part = name.substr(start, i < 3 ? end - start : std::string::npos);
        if (!ParseInt(part, values[i])) return;
        start = end + 1;
    }
    info.host = values[0];
    info.channel = values[1];
    info.target = values[2];
    info.lun = values[3];
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An IEEE 1394 (SBP-2) device hangs below a FireWire unit in sysfs. Only the
// path below the sysfs root counts, so the folder a test tree lives in cannot
// change the answer.
bool BelowIeee1394(const fs::path& devicePath, const fs::path& sysfsRoot) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(sysfsRoot, ec);
    if (ec) root = sysfsRoot;
    fs::path rel = devicePath.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") rel = devicePath;
    for (const auto& element : rel) {
        std::string e = Lower(element.string());
        if (e.find("fw") != std::string::npos || e.find("firewire") != std::string::npos ||
            e.find("sbp") != std::string::npos)
            return true;
    }
    return false;
}

bool ReadScsiDevice(const DeviceSources& sources, const std::string& sgName, ScsiDeviceInfo& info) {
    const fs::path classDir = sources.sysfsRoot / "class" / "scsi_generic" / sgName;
    const fs::path deviceLink = classDir / "device";
    std::error_code ec;
    if (!fs::is_directory(deviceLink, ec)) return false;
    info = ScsiDeviceInfo{};
    info.sgName = sgName;
    if (sgName.size() > 2 && sgName.compare(0, 2, "sg") == 0) {
        int n = 0;
        if (ParseInt(sgName.substr(2), n)) info.sgNumber = n;
    }
    info.devicePath = sources.devRoot / sgName;
    fs::path real = fs::canonical(deviceLink, ec);
    info.sysfsPath = ec ? deviceLink : real;
    std::string text;
    int type = -1;
    if (ReadAttribute(deviceLink / "type", text) && ParseInt(text, type)) info.peripheralType = type;
    if (ReadAttribute(deviceLink / "vendor", text)) info.vendor = text;
    if (ReadAttribute(deviceLink / "model", text)) info.model = text;
    if (ReadAttribute(deviceLink / "rev", text)) info.revision = text;
    ParseHctl(info.sysfsPath.filename().string(), info);
    info.bus = BelowIeee1394(info.sysfsPath, sources.sysfsRoot) ? ScsiBus::Ieee1394 : ScsiBus::Scsi;
    return true;
}

std::vector<ScsiDeviceInfo> ScsiScanners(const DeviceSources& sources) {
    std::vector<ScsiDeviceInfo> out;
    std::error_code ec;
    fs::directory_iterator it(sources.sysfsRoot / "class" / "scsi_generic", ec);
    if (ec) return out;
    for (const auto& entry : it) {
        ScsiDeviceInfo info;
        if (!ReadScsiDevice(sources, entry.path().filename().string(), info)) continue;
        if (info.peripheralType != kScsiTypeScanner) continue;
        out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(), [](const ScsiDeviceInfo& a, const ScsiDeviceInfo& b) {
        if (a.sgNumber != b.sgNumber) return a.sgNumber < b.sgNumber;
        return a.sgName < b.sgName;
    });
    return out;
}

std::string Hex4(uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

std::string HctlText(const ScsiDeviceInfo& d) {
    if (d.host < 0) return d.sgName;
    return std::to_string(d.host) + ":" + std::to_string(d.channel) + ":" + std::to_string(d.target) + ":" +
           std::to_string(d.lun);
}

fs::path UsbPath(const fs::path& devRoot, const UsbDeviceInfo& device) {
    char text[16];
    std::snprintf(text, sizeof text, "%03u/%03u", static_cast<unsigned>(device.busNumber),
                  static_cast<unsigned>(device.address));
    return devRoot / "bus" / "usb" / text;
}

}  // namespace

DeviceSources CurrentDeviceSources() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    return g_sources;
}

ScopedDeviceSources::ScopedDeviceSources(DeviceSources sources) {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    m_previous = std::move(g_sources);
    g_sources = std::move(sources);
}

ScopedDeviceSources::~ScopedDeviceSources() {
    std::lock_guard<std::mutex> lock(g_sourcesMutex);
    g_sources = std::move(m_previous);
}

std::shared_ptr<IUsbEnumerator> CreateLibusbEnumerator() { return std::make_shared<CLibusbEnumerator>(); }

bool CFixedUsbEnumerator::List(std::vector<UsbDeviceInfo>& out) {
    if (!m_available) {
        out.clear();
        return false;
    }
    out = m_devices;
    return true;
}

namespace {

// A whole attribute file up to the cap, without its last line end.
bool ReadStringAttribute(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string text(kMaxUsbStringBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return false;
    text.resize(static_cast<size_t>(in.gcount()));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out = std::move(text);
    return true;
}

bool ParseHex16(const std::string& text, uint16_t& out) {
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    for (char c : text) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    out = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

bool ListSysfsUsbDevices(std::vector<UsbDeviceInfo>& out) {
    out.clear();
    const fs::path bus = CurrentDeviceSources().sysfsRoot / "bus" / "usb" / "devices";
    std::error_code ec;
    fs::directory_iterator it(bus, ec);
    if (ec) return false;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        std::string name = it->path().filename().string();
        // Interfaces ("1-1:1.0") sit beside their devices.
        if (name.find(':') != std::string::npos) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const fs::path dir = bus / name;
        UsbDeviceInfo info;
        std::string text;
        if (!ReadAttribute(dir / "idVendor", text) || !ParseHex16(text, info.vendorId)) continue;
        if (!ReadAttribute(dir / "idProduct", text) || !ParseHex16(text, info.productId)) continue;
        int number = 0;
        if (ReadAttribute(dir / "busnum", text) && ParseInt(text, number)) info.busNumber = static_cast<uint8_t>(number);
        if (ReadAttribute(dir / "devnum", text) && ParseInt(text, number)) info.address = static_cast<uint8_t>(number);
        info.portPath = name;
        info.sysfsName = name;
        info.hasProduct = ReadStringAttribute(dir / "product", info.product);
        info.hasManufacturer = ReadStringAttribute(dir / "manufacturer", info.manufacturer);
        info.hasSerial = ReadStringAttribute(dir / "serial", info.serial);
        out.push_back(std::move(info));
    }
    return true;
}

bool ListUsbDevices(std::vector<UsbDeviceInfo>& out) {
    out.clear();
    return UsbSource(CurrentDeviceSources())->List(out);
}

std::vector<UsbDeviceInfo> ListMakerUsbScanners() {
    std::vector<UsbDeviceInfo> all;
    std::vector<UsbDeviceInfo> out;
    if (!ListUsbDevices(all)) return out;
    for (auto& d : all) {
        if (IsMakerUsbScanner(d.vendorId, d.productId)) out.push_back(std::move(d));
    }
    return out;
}

fs::path UsbDevicePath(const UsbDeviceInfo& device) { return UsbPath(CurrentDeviceSources().devRoot, device); }

std::vector<ScsiDeviceInfo> ListScsiScanners() { return ScsiScanners(CurrentDeviceSources()); }

bool FindScsiDevice(std::string_view sgName, ScsiDeviceInfo& out) {
    std::string name(sgName);
    // Only plain sysfs names; a name with a separator would leave the class folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    return ReadScsiDevice(CurrentDeviceSources(), name, out);
}

std::vector<StillImageDevice> ListStillImageDevices() {
    const DeviceSources sources = CurrentDeviceSources();
    std::vector<StillImageDevice> out;
    for (auto& d : ScsiScanners(sources)) {
        StillImageDevice e;
        const bool is1394 = d.bus == ScsiBus::Ieee1394;
        e.kind = is1394 ? DeviceKind::Ieee1394 : DeviceKind::Scsi;
        e.internalName = std::string(is1394 ? "1394:" : "scsi:") + HctlText(d);
        e.hardwareConfiguration = kHwConfigScsi;
        e.interfaceType = is1394 ? "1394" : "SCSI";
        e.devicePath = d.devicePath;
        e.vendor = d.vendor;
        e.model = d.model;
        e.revision = d.revision;
        e.scsi = std::move(d);
        out.push_back(std::move(e));
    }
    std::vector<UsbDeviceInfo> usb;
    if (UsbSource(sources)->List(usb)) {
        for (auto& d : usb) {
            if (!IsMakerUsbScanner(d.vendorId, d.productId)) continue;
            StillImageDevice e;
            e.kind = DeviceKind::Usb;
            e.internalName = "usb:" + d.portPath;
            e.hardwareConfiguration = kHwConfigUsb;
            e.interfaceType = "USB";
            e.devicePath = UsbPath(sources.devRoot, d);
            e.matchingDeviceId = UsbHardwareId(d.vendorId, d.productId);
            e.vendor = Hex4(d.vendorId);
            e.model = Hex4(d.productId);
            e.revision = Hex4(d.bcdUsb);
            e.usb = std::move(d);
            out.push_back(std::move(e));
        }
    }
    return out;
}

bool FindStillImageDevice(std::string_view internalName, StillImageDevice& out) {
    for (auto& d : ListStillImageDevices()) {
        if (d.internalName == internalName) {
            out = std::move(d);
            return true;
        }
    }
    return false;
}

}  // namespace plat::devices
