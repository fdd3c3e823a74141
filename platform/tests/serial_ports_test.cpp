#include "platform/serial_ports.h"

#include "platform/device_list.h"
#include "qln_test_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace plat::serial;

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// A tty class entry as the kernel shows it: a device link (with its driver
// link) for ports that have hardware behind them.
void AddTty(const fs::path& sys, const std::string& name, const std::string& dev, const std::string& driver,
            const std::string& type = "") {
    const fs::path entry = sys / "class" / "tty" / name;
    Write(entry / "dev", dev + "\n");
    if (!type.empty())
        Write(entry / "type", type + "\n");
    if (driver.empty())
        return;
    const fs::path device = sys / "devices" / name;
    fs::create_directories(device);
    fs::create_directories(sys / "bus" / driver);
    fs::create_directory_symlink(sys / "bus" / driver, device / "driver");
    fs::create_directory_symlink(device, entry / "device");
}

TEST(SerialPorts, SysfsPortsGetNamesAndNumbersThatMapBack) {
    plat::testing::TempRoot root;
    const fs::path sys = root.sub("sys");
    const fs::path dev = root.sub("dev");
    AddTty(sys, "ttyS0", "4:64", "serial8250", "4");
    AddTty(sys, "ttyS1", "4:65", "serial8250", "0");  // no hardware behind it
    AddTty(sys, "ttyUSB2", "188:2", "ftdi_sio");
    AddTty(sys, "ttyACM0", "166:0", "cdc_acm");
    AddTty(sys, "tty5", "4:5", "");                    // a console, not a serial port
    AddTty(sys, "ttyUSBx", "188:9", "ftdi_sio");
    Write(root.sub("run/udev/data/c188:2"), "S:serial/by-id/x\nE:ID_MODEL=FT232R_USB_UART\n");
    plat::devices::DeviceSources sources;
    sources.sysfsRoot = sys;
    sources.devRoot = dev;
    plat::devices::ScopedDeviceSources scope(sources);

    const auto ports = ListSerialPorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].friendlyName, "serial8250 (COM1)");
    EXPECT_EQ(ports[0].devicePath, dev / "ttyS0");
    EXPECT_EQ(ports[1].friendlyName, "FT232R_USB_UART (COM102)");
    EXPECT_EQ(ports[1].number, 102);
    EXPECT_EQ(ports[2].friendlyName, "cdc_acm (COM200)");

    fs::path path;
    ASSERT_TRUE(FindSerialPortDevice(102, path));
    EXPECT_EQ(path, dev / "ttyUSB2");
    EXPECT_FALSE(FindSerialPortDevice(2, path));
}

TEST(SerialPorts, ScopedSourceReplacesTheListAndRestores) {
    plat::testing::TempRoot root;
    plat::devices::DeviceSources sources;
    sources.sysfsRoot = root.sub("nothing");
    plat::devices::ScopedDeviceSources devices(sources);
    {
        ScopedSerialPortSource scope(
            std::make_shared<CFixedSerialPortSource>(std::vector<SerialPortInfo>{{"Box (COM7)", 7, "/dev/pts/9"}}));
        ASSERT_EQ(ListSerialPorts().size(), 1u);
        fs::path path;
        EXPECT_TRUE(FindSerialPortDevice(7, path));
        EXPECT_EQ(path, "/dev/pts/9");
    }
    EXPECT_TRUE(ListSerialPorts().empty());
}

}  // namespace
