#include "platform/device_list.h"

#include "qln_test_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace plat::devices;

// A fake sysfs: devices below "devices/...", class entries linking to them as
// the kernel does (class/scsi_generic/sgN/device -> the SCSI device folder).
class FakeSysfs {
public:
    explicit FakeSysfs(const std::string& root) : m_root(root) {}
    const fs::path& root() const { return m_root; }

    void AddSg(const std::string& sg, const std::string& devicePath, const std::string& type,
               const std::string& vendor = "QLN     ", const std::string& model = "SCANNER 42      ",
               const std::string& rev = "1.07") {
        fs::path dev = m_root / "devices" / devicePath;
        fs::create_directories(dev);
        Write(dev / "type", type + "\n");
        Write(dev / "vendor", vendor + "\n");
        Write(dev / "model", model + "\n");
        Write(dev / "rev", rev + "\n");
        fs::path cls = m_root / "class" / "scsi_generic" / sg;
        fs::create_directories(cls);
        fs::create_directory_symlink(dev, cls / "device");
    }

private:
    static void Write(const fs::path& p, const std::string& text) {
        std::ofstream(p) << text;
    }
    fs::path m_root;
};

UsbDeviceInfo Usb(uint8_t bus, uint8_t addr, const std::string& port, uint16_t vid, uint16_t pid) {
    UsbDeviceInfo d;
    d.busNumber = bus;
    d.address = addr;
    d.portPath = port;
    d.vendorId = vid;
    d.productId = pid;
    d.bcdUsb = 0x0200;
    return d;
}

TEST(PlatformDeviceIds, HardwareIdRule) {
    const std::string prefix = MakerUsbHardwareIdPrefix();
    ASSERT_EQ(prefix.size(), 19u);
    char expected[32];
    std::snprintf(expected, sizeof expected, "usb\\vid_%04x&pid_00", kMakerUsbVendorId);
    EXPECT_EQ(prefix, expected);

    struct Case {
        std::string id;
        bool match;
    } cases[] = {
        {UsbHardwareId(kMakerUsbVendorId, 0x0042), true},
        {UsbHardwareId(kMakerUsbVendorId, 0x0042) + "&rev_0100", true},
        {UsbHardwareId(kMakerUsbVendorId, 0x0100), false},  // another product range
        {UsbHardwareId(static_cast<uint16_t>(kMakerUsbVendorId + 1), 0x0042), false},
        {prefix.substr(0, 18), false},                           // too short
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMakerHardwareId(c.id), c.match) << c.id;
    // Upper case as the registry often spells it.
    std::string upper = UsbHardwareId(kMakerUsbVendorId, 0x00ab);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(MatchesMakerHardwareId(upper));

    EXPECT_TRUE(IsMakerUsbScanner(kMakerUsbVendorId, 0x0000));
    EXPECT_TRUE(IsMakerUsbScanner(kMakerUsbVendorId, 0x00FF));
    EXPECT_FALSE(IsMakerUsbScanner(kMakerUsbVendorId, 0x0100));
    EXPECT_FALSE(IsMakerUsbScanner(0x1234, 0x0001));
}

TEST(PlatformDeviceList, ScsiScannersFromSysfs) {
    plat::testing::TempRoot root;
    FakeSysfs sys(root.sub("sys"));
    // A disk (type 0), a SCSI scanner, a FireWire scanner, a scanner with a
    // broken type file; the sg numbers out of order on purpose.
    sys.AddSg("sg0", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "0");
    sys.AddSg("sg12", "pci0000:00/0000:03:00.0/host4/target4:0:5/4:0:5:0", "6");
    sys.AddSg("sg3", "pci0000:00/0000:05:00.0/fw1/fw1.0/host6/target6:0:0/6:0:0:0", "6", "QLN", "BIG", "2.00");
    sys.AddSg("sg7", "pci0000:00/host7/target7:0:1/7:0:1:0", "six");
    plat::devices::ScopedDeviceSources scope({sys.root(), root.sub("dev"), std::make_shared<CFixedUsbEnumerator>(
                                                                                std::vector<UsbDeviceInfo>{})});

    auto list = ListScsiScanners();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].sgName, "sg3");
    EXPECT_EQ(list[0].bus, ScsiBus::Ieee1394);
    EXPECT_EQ(list[0].vendor, "QLN");
    EXPECT_EQ(list[0].model, "BIG");
    EXPECT_EQ(list[0].revision, "2.00");
    EXPECT_EQ(list[0].devicePath, fs::path(root.sub("dev")) / "sg3");
    EXPECT_EQ(list[0].host, 6);
    EXPECT_EQ(list[0].target, 0);

    EXPECT_EQ(list[1].sgName, "sg12");
    EXPECT_EQ(list[1].sgNumber, 12);
    EXPECT_EQ(list[1].bus, ScsiBus::Scsi);
    EXPECT_EQ(list[1].vendor, "QLN");               // trailing blanks gone
    EXPECT_EQ(list[1].model, "SCANNER 42");
    EXPECT_EQ(list[1].host, 4);
    EXPECT_EQ(list[1].channel, 0);
    EXPECT_EQ(list[1].target, 5);
    EXPECT_EQ(list[1].lun, 0);

    ScsiDeviceInfo disk;
    ASSERT_TRUE(FindScsiDevice("sg0", disk));
    EXPECT_EQ(disk.peripheralType, 0);
    EXPECT_FALSE(FindScsiDevice("sg99", disk));
    EXPECT_FALSE(FindScsiDevice("../sg0", disk));
}

TEST(PlatformDeviceList, Ieee1394IsJudgedBelowTheSysfsRootOnly) {
    plat::testing::TempRoot root;
    // The tree itself lives in a folder whose name holds "fw" and "sbp".
    FakeSysfs sys(root.sub("fw_sbp_firewire/sys"));
    struct Case {
        const char* path;
        ScsiBus bus;
    } cases[] = {
        {"pci0000:00/0000:05:00.0/fw0/fw0.0/host1/target1:0:0/1:0:0:0", ScsiBus::Ieee1394},
        {"ieee1394/sbp2_unit/host2/target2:0:0/2:0:0:0", ScsiBus::Ieee1394},
        {"platform/firewire_ohci/host3/target3:0:0/3:0:0:0", ScsiBus::Ieee1394},
        {"pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host5/target5:0:0/5:0:0:0", ScsiBus::Scsi},
    };
    int n = 0;
    for (const auto& c : cases) sys.AddSg("sg" + std::to_string(n++), c.path, "6");
    ScopedDeviceSources scope({sys.root(), "/dev", std::make_shared<CFixedUsbEnumerator>(std::vector<UsbDeviceInfo>{})});
    auto list = ListScsiScanners();
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].bus, cases[i].bus) << cases[i].path;
}

TEST(PlatformDeviceList, CatalogueOrderNamesAndValues) {
    plat::testing::TempRoot root;
    FakeSysfs sys(root.sub("sys"));
    sys.AddSg("sg2", "pci0000:00/fw1/fw1.0/host6/target6:0:0/6:0:0:0", "6");
    sys.AddSg("sg1", "pci0000:00/host4/target4:0:5/4:0:5:0", "6");
    auto usb = std::make_shared<CFixedUsbEnumerator>(std::vector<UsbDeviceInfo>{
        Usb(1, 9, "1-4", 0x046d, 0x0001),                 // another vendor
        Usb(2, 5, "2-1.3", kMakerUsbVendorId, 0x0021),
        Usb(3, 2, "3-2", kMakerUsbVendorId, 0x0321),      // not of the scanner range
    });
    ScopedDeviceSources scope({sys.root(), root.sub("dev"), usb});

    auto list = ListStillImageDevices();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].internalName, "scsi:4:0:5:0");
    EXPECT_EQ(list[0].hardwareConfiguration, kHwConfigScsi);
    EXPECT_EQ(list[0].interfaceType, "SCSI");
    EXPECT_EQ(list[0].devicePath, fs::path(root.sub("dev")) / "sg1");
    EXPECT_EQ(list[1].internalName, "1394:6:0:0:0");
    EXPECT_EQ(list[1].hardwareConfiguration, kHwConfigScsi);
    EXPECT_EQ(list[1].interfaceType, "1394");
    EXPECT_EQ(list[2].kind, DeviceKind::Usb);
    EXPECT_EQ(list[2].internalName, "usb:2-1.3");
    EXPECT_EQ(list[2].hardwareConfiguration, kHwConfigUsb);
    EXPECT_EQ(list[2].interfaceType, "USB");
    EXPECT_EQ(list[2].devicePath, fs::path(root.sub("dev")) / "bus/usb/002/005");
    EXPECT_TRUE(MatchesMakerHardwareId(list[2].matchingDeviceId));
    EXPECT_EQ(list[2].usb.productId, 0x0021);

    StillImageDevice found;
    ASSERT_TRUE(FindStillImageDevice("usb:2-1.3", found));
    EXPECT_EQ(found.usb.address, 5);
    EXPECT_FALSE(FindStillImageDevice("usb:3-2", found));

    auto maker = ListMakerUsbScanners();
    ASSERT_EQ(maker.size(), 1u);
    EXPECT_EQ(maker[0].portPath, "2-1.3");
}

TEST(PlatformDeviceList, MissingSourcesGiveAnEmptyList) {
    plat::testing::TempRoot root;
    ScopedDeviceSources scope({root.sub("no-sysfs"), root.sub("dev"),
                               std::make_shared<CFixedUsbEnumerator>(std::vector<UsbDeviceInfo>{}, false)});
    EXPECT_TRUE(ListStillImageDevices().empty());
    std::vector<UsbDeviceInfo> usb{Usb(1, 1, "1-1", 1, 1)};
    EXPECT_FALSE(ListUsbDevices(usb));
    EXPECT_TRUE(usb.empty());
}

TEST(PlatformDeviceList, ScopesRestoreThePreviousSources) {
    const DeviceSources before = CurrentDeviceSources();
    {
        ScopedDeviceSources outer({"/a", "/b", nullptr});
        {
            ScopedDeviceSources inner({"/c", "/d", nullptr});
            EXPECT_EQ(CurrentDeviceSources().sysfsRoot, "/c");
        }
        EXPECT_EQ(CurrentDeviceSources().sysfsRoot, "/a");
        EXPECT_EQ(CurrentDeviceSources().devRoot, "/b");
    }
    EXPECT_EQ(CurrentDeviceSources().sysfsRoot, before.sysfsRoot);
}

// The real enumerator must answer without hardware (an empty bus or no USB at
// all in a container), never crash.
TEST(PlatformDeviceList, LibusbEnumeratorRuns) {
    std::vector<UsbDeviceInfo> all;
    bool ok = CreateLibusbEnumerator()->List(all);
    if (!ok) {
        EXPECT_TRUE(all.empty());
    }
    for (const auto& d : all) EXPECT_FALSE(d.portPath.empty());
}

}  // namespace

namespace {

void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

// The sysfs lister: devices (not interfaces) in name order, the string
// descriptors with whether each exists, whole texts without the line end.
TEST(PlatformDeviceList, SysfsUsbDevicesWithTheirStrings) {
    plat::testing::TempRoot root;
    const fs::path sys = root.sub("sys");
    fs::create_directories(sys);
    const fs::path bus = sys / "bus/usb/devices";
    const fs::path devs = sys / "devices/usb1";
    const std::string big(10 * 1024, 'p');
    WriteText(devs / "1-2/idVendor", "2e5a\n");
    WriteText(devs / "1-2/idProduct", "0010\n");
    WriteText(devs / "1-2/busnum", "1\n");
    WriteText(devs / "1-2/devnum", "7\n");
    WriteText(devs / "1-2/product", big);  // no line end, larger than the cap
    WriteText(devs / "1-1/idVendor", "046d\n");
    WriteText(devs / "1-1/idProduct", "c52b\n");
    WriteText(devs / "1-1/manufacturer", "\n");  // an empty descriptor still exists
    WriteText(devs / "1-1/serial", "S1\n");
    WriteText(devs / "1-1/1-1:1.0/bInterfaceClass", "03\n");
    WriteText(devs / "1-3/idVendor", "zzzz\n");  // unreadable ids: left out
    WriteText(devs / "1-3/idProduct", "0001\n");
    fs::create_directories(bus);
    for (const char* name : {"1-1", "1-2", "1-3"}) fs::create_directory_symlink(devs / name, bus / name);
    fs::create_directory_symlink(devs / "1-1/1-1:1.0", bus / "1-1:1.0");
    ScopedDeviceSources scope({sys, root.sub("dev"), nullptr});
    std::vector<UsbDeviceInfo> usb;
    ASSERT_TRUE(ListSysfsUsbDevices(usb));
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb[0].sysfsName, "1-1");
    EXPECT_EQ(usb[0].vendorId, 0x046d);
    EXPECT_FALSE(usb[0].hasProduct);
    EXPECT_TRUE(usb[0].hasManufacturer);
    EXPECT_EQ(usb[0].manufacturer, "");
    EXPECT_TRUE(usb[0].hasSerial);
    EXPECT_EQ(usb[0].serial, "S1");
    EXPECT_EQ(usb[1].productId, 0x0010);
    EXPECT_EQ(usb[1].busNumber, 1);
    EXPECT_EQ(usb[1].address, 7);
    EXPECT_TRUE(usb[1].hasProduct);
    EXPECT_EQ(usb[1].product, big.substr(0, kMaxUsbStringBytes));
}

TEST(PlatformDeviceList, SysfsUsbDevicesWithoutBusFolder) {
    plat::testing::TempRoot root;
    ScopedDeviceSources scope({root.sub("sys"), root.sub("dev"), nullptr});
    std::vector<UsbDeviceInfo> usb{UsbDeviceInfo{}};
    EXPECT_FALSE(ListSysfsUsbDevices(usb));
    EXPECT_TRUE(usb.empty());
}
