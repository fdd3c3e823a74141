// DetectUsbScanner over fake sysfs trees, and the hotplug monitor's life.
#include "spanlar/UsbDetection.h"

#include "detection_test_support.h"

namespace qln::spanlar {
namespace {

using namespace qln::spanlar::testing;

// The devices are added in the order listed. A null product or manufacturer stands for a device
// without that attribute, which is not the same as an empty one.
struct DetectCase {
    const char* name;
    std::vector<FakeUsbDevice> devices;
    int expected;
};

TEST(DetectUsbScannerTest, CasesOfTheTable) {
    // The table keeps only the pointer from c_str(), so this string must live as long as the
    // table.
    const std::string big(10 * 1024, 'x');
    // In "the last counts" the first device alone would give kUsbScannerKnown, so a search
    // stopping at the first match would fail. Product id 0x0100 is not taken, while 0x0010 and
    // 0x0020 are.
    const std::vector<DetectCase> cases = {
        {"no maker device", {{"1-1", "046d", "0010", "Mouse", "Logi"}}, kUsbScannerNone},
        {"product, no manufacturer", {{"1-1", "2e5a", "0010", "Scanner", nullptr}}, kUsbScannerNoManufacturer},
        {"both", {{"1-1", "2e5a", "0010", "Scanner", "Maker"}}, kUsbScannerKnown},
        {"the last counts",
         {{"1-1", "2e5a", "0010", "Scanner", "Maker"}, {"1-2", "2e5a", "0020", "Scanner", nullptr}},
         kUsbScannerNoManufacturer},
        {"product id 0x0100", {{"1-1", "2e5a", "0100", "Scanner", "Maker"}}, kUsbScannerNone},
        {"no product string", {{"1-1", "2e5a", "0010", nullptr, "Maker"}}, kUsbScannerNone},
        {"10 KiB product", {{"1-1", "2e5a", "0010", big.c_str(), "Maker"}}, kUsbScannerKnown},
    };
    for (const auto& c : cases) {
        // A fresh folder for each row, so no device is left over from the row before.
        TempFolder folder;
        FakeSysfs sysfs(folder.path());
        for (const auto& d : c.devices) sysfs.AddDevice(d);
        ScopedFakeSysfs scope(folder.path());
        EXPECT_EQ(DetectUsbScanner(), c.expected) << c.name;
        // Both functions must give the same answer for the same tree.
        EXPECT_EQ(FindUsbScannerWithoutDriver(), c.expected) << c.name;
    }
}

TEST(DetectUsbScannerTest, UnreadableBusFolder) {
    TempFolder folder;  // no bus/usb/devices at all
    ScopedFakeSysfs scope(folder.path());
    // A list that cannot be read has its own result, so it is not mistaken for a system without a
    // scanner.
    EXPECT_EQ(DetectUsbScanner(), kUsbScannerListFailed);
}

TEST(DetectUsbScannerTest, SysfsListerReadsStrings) {
    TempFolder folder;
    FakeSysfs sysfs(folder.path());
    sysfs.AddDevice({"1-1.2", "2e5a", "0010", "Scanner", nullptr, "S123"});
    // A product attribute without a line end reads whole.
    WriteFile(folder.path() / "devices/pci0000:00/usb1/1-1.2/product", "No line end");
    ScopedFakeSysfs scope(folder.path());
    std::vector<plat::devices::UsbDeviceInfo> devices;
    ASSERT_TRUE(plat::devices::ListSysfsUsbDevices(devices));
    ASSERT_EQ(devices.size(), 1u);  // the interface folder is not a device
    EXPECT_EQ(devices[0].vendorId, 0x2e5a);
    EXPECT_EQ(devices[0].productId, 0x0010);
    EXPECT_TRUE(devices[0].hasProduct);
    EXPECT_EQ(devices[0].product, "No line end");
    // The flag tells a missing attribute from one that is there but empty.
    EXPECT_FALSE(devices[0].hasManufacturer);
    EXPECT_EQ(devices[0].serial, "S123");
    EXPECT_EQ(devices[0].sysfsName, "1-1.2");
}

TEST(UsbHotplugTest, ProductProperty) {
    uint16_t v = 0, p = 0;
    // The fields are hexadecimal without leading zeros: "10" is 0x10, that is 16.
    EXPECT_TRUE(ParseUsbProductProperty("2e5a/10/100", v, p));
    EXPECT_EQ(v, 0x2e5a);
    EXPECT_EQ(p, 0x10);
    // Missing fields, empty fields, five digits where four are the most, and a letter that is no
    // hexadecimal digit.
    for (const char* bad : {"", "2e5a", "2e5a/10", "/10/1", "2e5a//1", "12345/1/1", "2e5g/1/1"})
        EXPECT_FALSE(ParseUsbProductProperty(bad, v, p)) << bad;
}

TEST(UsbHotplugTest, EventsOfTheFamilyOnly) {
    struct Case {
        const char* action;
        const char* product;
        bool reported;
        bool added;
    };
    // Just add and remove are reported, and only for matching ids. The null rows show that an
    // event lacking either property is passed over without harm.
    const Case cases[] = {
        {"add", "2e5a/10/100", true, true},
        {"remove", "2e5a/10/100", true, false},
        {"bind", "2e5a/10/100", false, false},
        {"change", "2e5a/10/100", false, false},
        {"add", "2e5a/100/100", false, false},  // product id 0x0100
        {"add", "46d/c52b/1211", false, false},
        {"add", nullptr, false, false},
        {nullptr, "2e5a/10/100", false, false},
        {"add", "garbage", false, false},
    };
    for (const auto& c : cases) {
        UsbHotplugEvent event;
        EXPECT_EQ(HotplugEventOf(c.action, c.product, "1-1", event), c.reported) << (c.product ? c.product : "-");
        // The event is looked at only when the function reported one.
        if (c.reported) {
            EXPECT_EQ(event.added, c.added);
            EXPECT_EQ(event.sysfsName, "1-1");
        }
    }
}

size_t CountEntries(const char* folder) {
    size_t n = 0;
    // While /proc/self/fd is read, the iterator's own descriptor is counted too. It is there in
    // both counts, so the comparison still holds.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(UsbHotplugTest, StartStopLeavesNothingBehind) {
    const size_t fds = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    // Ten rounds, so that a descriptor or thread left behind by each round adds up.
    for (int i = 0; i < 10; ++i) {
        CUsbHotplugMonitor monitor;
        if (!monitor.Start([](const UsbHotplugEvent&) {})) GTEST_SKIP() << "no udev monitor in this system";
        EXPECT_TRUE(monitor.IsRunning());
        // A running monitor refuses a second start and goes on running.
        EXPECT_FALSE(monitor.Start([](const UsbHotplugEvent&) {}));
        const auto start = std::chrono::steady_clock::now();
        monitor.Stop();
        // No device event comes during the test, so Stop() must wake the waiting thread itself to
        // return within 250 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
        EXPECT_FALSE(monitor.IsRunning());
    }
    // Each round's monitor is destroyed before this count, so any difference is something that
    // outlived it.
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

}  // namespace
}  // namespace qln::spanlar
