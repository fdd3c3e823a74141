// A whole scan: the library's USB-service transport -> shared block ->
// service -> fake USB scanner -> emulated scanner; the image must be the
// emulator's, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include "emulator_client.h"
#include "fake_usb_scanner.h"
#include "qln_test_root.h"
#include "spanlar_service.h"
#include "usbservice_client/cy_usb_scanner.h"

namespace usbservice::testing {
namespace {

using qln::lowlevel::CYUsbScanner;

// Without and with the device's own controller thread (the benchmark's
// set-up: transfers complete while the service and the library work), and the
// benchmark's canned image kept as its distinct lines.
enum class DeviceMode { Serial, ControllerThread, CannedLines };
class UsbServiceWholeScanDevice : public ::testing::TestWithParam<DeviceMode> {};

TEST_P(UsbServiceWholeScanDevice, ImageThroughTheServiceEqualsTheEmulator) {
    plat::testing::TempRoot root;
    // 3 x 2 inches of colour at 150 dpi; reads of 135 000 bytes take a
    // continuation piece each and end inside a line.
    const auto window = emutest::Window(150, 150, 0, 0, 1200 * 3, 1200 * 2, 5, 24);
    const uint32_t readLength = 135000;
    const std::vector<uint8_t> expected = EmulatedScanImage({}, window, readLength);
    ASSERT_EQ(expected.size(), 405000u);

    auto core = std::make_shared<FakeScannerCore>();
    core->controllerThread = GetParam() != DeviceMode::Serial;
    if (GetParam() == DeviceMode::CannedLines) {
        core->cannedImage = expected;
        const std::size_t lineBytes = EmulatedScanLineBytes(window);
        ASSERT_EQ(lineBytes, 450u * 3);
        EXPECT_FALSE(core->KeepCannedLines(lineBytes + 1));  // not whole lines: kept as it is
        ASSERT_EQ(core->cannedImage, expected);
        ASSERT_TRUE(core->KeepCannedLines(lineBytes));
        EXPECT_TRUE(core->cannedImage.empty());
        EXPECT_EQ(core->CannedSize(), expected.size());
        EXPECT_LT(core->cannedLines.size(), expected.size() / 10);  // a chart of a few distinct lines
    }
    FakeUsbBackend backend(core);
    ServiceEnvironment env;
    env.group = ::getegid();
    env.backend = &backend;
    env.logPath = root.path() + "/Spanlar Service.log";
    env.backupPath = root.path() + "/Spanlar Service.bck";
    CSpanlarservice service(env);
    ASSERT_TRUE(service.OnStart({"Spanlar Service", "-t:1"}));
    ASSERT_TRUE(service.WaitServing(20000));

    qln::lowlevel::ScannerRecord rec;
    rec.type = qln::lowlevel::kRecordUsbService;
    const qln::lowlevel::TransportCall call{1, rec};
    CYUsbScanner scanner;
    ASSERT_TRUE(scanner.HasEvents());
    EXPECT_TRUE(scanner.QueryScannerStatus(call));
    EXPECT_TRUE(scanner.IsUsb3Connected());

    ASSERT_EQ(scanner.SetWindow(call, window), 0);
    const uint8_t id = 0;
    ASSERT_EQ(scanner.Scan(call, std::span<const uint8_t>(&id, 1)), 0);
    std::vector<uint8_t> image, buffer(readLength);
    int reads = 0;
    for (;;) {
        int received = 0;
        const int rc = scanner.Read(call, buffer, 0, 0, received);
        ASSERT_GE(received, 0);
        image.insert(image.end(), buffer.begin(), buffer.begin() + received);
        ++reads;
        if (rc != 0 || received == 0 || reads > 100)
            break;
    }
    EXPECT_EQ(image.size(), expected.size());
    EXPECT_TRUE(image == expected);
    // Push mode: only the first image READ went to the scanner.
    EXPECT_EQ(std::count(core->opcodes.begin(), core->opcodes.end(), 0x28), 1);
    EXPECT_TRUE(service.OnStop());
}

INSTANTIATE_TEST_SUITE_P(Device, UsbServiceWholeScanDevice,
                         ::testing::Values(DeviceMode::Serial, DeviceMode::ControllerThread, DeviceMode::CannedLines),
                         [](const ::testing::TestParamInfo<DeviceMode>& i) {
                             switch (i.param) {
                             case DeviceMode::Serial: return std::string("Serial");
                             case DeviceMode::ControllerThread: return std::string("ControllerThread");
                             default: return std::string("CannedLines");
                             }
                         });

}  // namespace
}  // namespace usbservice::testing

namespace usbservice::testing {
namespace {

// Bad devices and a device that goes away: the library gets an error, the
// service goes on serving.
TEST(UsbServiceWholeScan, ClientGetsErrorsAndTheServiceKeepsRunning) {
    plat::testing::TempRoot root;
    auto core = std::make_shared<FakeScannerCore>();
    FakeUsbBackend backend(core);
    ServiceEnvironment env;
    env.group = ::getegid();
    env.backend = &backend;
    env.logPath = root.path() + "/Spanlar Service.log";
    env.backupPath = root.path() + "/Spanlar Service.bck";
    CSpanlarservice service(env);
    ASSERT_TRUE(service.OnStart({"Spanlar Service"}));
    ASSERT_TRUE(service.WaitServing(20000));
    qln::lowlevel::ScannerRecord rec;
    rec.type = qln::lowlevel::kRecordUsbService;
    const qln::lowlevel::TransportCall call{1, rec};
    CYUsbScanner scanner;
    std::vector<uint8_t> buffer(36);

    backend.deviceCount = 2;
    EXPECT_FALSE(scanner.QueryScannerStatus(call));
    EXPECT_EQ(scanner.Inquiry(call, buffer), qln::lowlevel::kServiceNoReplyFailed);
    backend.deviceCount = 1;
    core->descriptor.bulkInPacketSize = 64;
    EXPECT_EQ(scanner.Inquiry(call, buffer), qln::lowlevel::kServiceNoReplyFailed);
    core->descriptor.bulkInPacketSize = 1024;
    EXPECT_EQ(scanner.Inquiry(call, buffer), 0);

    // Gone in the middle of a scan.
    const auto window = emutest::Window(150, 150, 0, 0, 1200 * 3, 1200 * 2, 5, 24);
    ASSERT_EQ(scanner.SetWindow(call, window), 0);
    const uint8_t id = 0;
    ASSERT_EQ(scanner.Scan(call, std::span<const uint8_t>(&id, 1)), 0);
    std::vector<uint8_t> image(40000);
    int received = 0;
    ASSERT_EQ(scanner.Read(call, image, 0, 0, received), 0);
    core->vanished = true;
    int rc = 0;
    for (int i = 0; i < 20 && rc == 0; ++i)
        rc = scanner.Read(call, image, 0, 0, received);
    EXPECT_EQ(rc, qln::lowlevel::kServiceNoReplyFailed);
    EXPECT_FALSE(scanner.QueryScannerStatus(call));
    core->vanished = false;  // plugged in again
    EXPECT_TRUE(scanner.QueryScannerStatus(call));
    EXPECT_EQ(scanner.Inquiry(call, buffer), 0);
    EXPECT_FALSE(service.WorkerEnded());
    EXPECT_TRUE(service.OnStop());
}

}  // namespace
}  // namespace usbservice::testing
