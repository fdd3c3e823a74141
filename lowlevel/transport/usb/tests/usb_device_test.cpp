/*
 * Checks how libusb results turn into Windows error numbers, and that the libusb opener returns a
 * null device and a negative libusb error for paths without a USB device behind them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <libusb.h>

#include "qln_test_root.h"
#include "usbsti/usb_device.h"

namespace qln::lowlevel::usbsti {
namespace {

TEST(UsbErrors, UsbLibusbResultsMapToWindowsErrors) {
    struct Case {
        int libusb;
        int windows;
    };
    // Results of zero or more count as success, so a transfer count of 14 maps to 0. A negative
    // code that libusb does not define, here -77, gets 31, the same as LIBUSB_ERROR_OTHER.
    const Case cases[] = {
        {0, 0},
        {14, 0},
        {LIBUSB_ERROR_IO, 23},
        {LIBUSB_ERROR_INVALID_PARAM, 87},
        {LIBUSB_ERROR_ACCESS, 5},
        {LIBUSB_ERROR_NO_DEVICE, 1167},
        {LIBUSB_ERROR_NOT_FOUND, 2},
        {LIBUSB_ERROR_BUSY, 170},
        {LIBUSB_ERROR_TIMEOUT, 121},
        {LIBUSB_ERROR_OVERFLOW, 23},
        {LIBUSB_ERROR_PIPE, 31},
        {LIBUSB_ERROR_INTERRUPTED, 995},
        {LIBUSB_ERROR_NO_MEM, 8},
        {LIBUSB_ERROR_NOT_SUPPORTED, 50},
        {LIBUSB_ERROR_OTHER, 31},
        {-77, 31},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsErrorFromLibusb(c.libusb), c.windows) << c.libusb;
}

TEST(UsbLibusbOpener, UsbOpenerRefusesWhatIsNoUsbDevice) {
    plat::testing::TempRoot root;
    auto opener = CreateLibusbOpener();
    int err = 0;
    EXPECT_EQ(opener->Open(root.sub("no-such-device"), err), nullptr);
    // 1167 is the table's value for LIBUSB_ERROR_NO_DEVICE, so a missing path reads as a device
    // that is gone.
    EXPECT_EQ(WindowsErrorFromLibusb(err), 1167);

    const std::string file = root.sub("plain-file");
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a device", f);
    std::fclose(f);
    err = 0;
    EXPECT_EQ(opener->Open(file, err), nullptr);
    EXPECT_LT(err, 0);

    EXPECT_EQ(opener->Open("", err), nullptr);
}

}  // namespace
}  // namespace qln::lowlevel::usbsti
