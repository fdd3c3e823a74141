// Fuzz target: what a SCSI or IEEE 1394 scanner's SCSI generic device hands
// back for each request: any SCSI, host and driver status, sense bytes of any
// length and content, fewer bytes than asked, any residue the driver reports
// (negative or beyond the request), a device queue limit, a failing ioctl.
// The transport's data-in commands run over the scripted device; the caller's
// buffer is exactly the requested length, so the sanitizer sees every write
// beyond it, and what the transport reports as received always fits.
//
// Input: byte 0 the command (low 3 bits) and the record type (bit 3: IEEE
// 1394), bytes 1-3 the requested length (little-endian, at most 1 MiB), byte 4
// the data type or page, byte 5 the device's queue limit in KiB (0: unknown);
// then the requests' outcomes, each: a byte that fails the ioctl when odd,
// SCSI status, host status, driver status, the bytes moved (3 bytes,
// 0xFFFFFF: all), the residue (4 bytes, signed), a sense length and the sense
// bytes.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../fake_sg_device.h"
#include "../../../../scanner/tests/data_in_fuzz_commands.h"
#include "fuzz_scratch.h"
#include "platform/device_list.h"
#include "scanner/device_lock.h"
#include "scsi/scsi_sti_scanner.h"

using namespace qln::lowlevel;
using testing::CFakeSgOpener;
using testing::FakeSgState;
using testing::SgStep;

namespace {

namespace fs = std::filesystem;

constexpr int kErrors[] = {EIO, ENODEV, ENXIO, EBUSY, ENOMEM, EINVAL, EPERM, ETIMEDOUT};

// A SCSI scanner (sg1, 4:0:5:0) and an IEEE 1394 scanner (sg2, 6:0:0:0) in a
// fake sysfs inside the fuzz folder, made once.
class FakeSysfs {
public:
    FakeSysfs() : m_sys(fs::path(plat::testing::FuzzScratch::Root()) / "sys") {
        Add("sg1", "pci0000:00/host4/target4:0:5/4:0:5:0");
        Add("sg2", "pci0000:00/fw1/fw1.0/host6/target6:0:0/6:0:0:0");
        m_sources = std::make_unique<plat::devices::ScopedDeviceSources>(plat::devices::DeviceSources{
            m_sys, fs::path(plat::testing::FuzzScratch::Root()) / "dev",
            std::make_shared<plat::devices::CFixedUsbEnumerator>(std::vector<plat::devices::UsbDeviceInfo>{})});
    }

private:
    void Add(const std::string& sg, const std::string& path) {
        const fs::path dev = m_sys / "devices" / path;
        fs::create_directories(dev);
        std::ofstream(dev / "type") << "6\n";
        std::ofstream(dev / "vendor") << "QLN\n";
        std::ofstream(dev / "model") << "SCANNER\n";
        fs::create_directories(m_sys / "class/scsi_generic" / sg);
        std::error_code ec;
        fs::create_directory_symlink(dev, m_sys / "class/scsi_generic" / sg / "device", ec);
    }

    fs::path m_sys;
    std::unique_ptr<plat::devices::ScopedDeviceSources> m_sources;
};

uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeSysfs sysfs;
    if (size < 6)
        return 0;
    const int command = data[0] & 7;
    const bool ieee1394 = (data[0] & 8) != 0;
    const uint32_t length = Le(data + 1, 3) & 0xFFFFF;
    const uint8_t type = data[4];

    auto state = std::make_shared<FakeSgState>();
    state->maxTransfer = uint32_t{data[5]} * 1024;
    // The open's own requests (if any) find a good device: the script starts
    // once the scanner is open.
    ScsiSTIScanner scanner(std::make_shared<CFakeSgOpener>(state));
    ScannerRecord rec;
    rec.type = ieee1394 ? kRecordIeee1394 : kRecordScsiSti;
    std::strcpy(rec.name, ieee1394 ? "1394:6:0:0:0" : "scsi:4:0:5:0");
    CDeviceLock lock(nullptr);
    const TransportCall call{1, rec};
    if (scanner.OpenDevice(call, lock) != 0)
        std::abort();  // the fake device always opens

    for (size_t i = 6; i + 12 <= size;) {
        const uint8_t* s = data + i;
        SgStep step;
        step.ioResult = (s[0] & 1) ? -kErrors[(s[0] >> 1) % std::size(kErrors)] : 0;
        step.status = s[1];
        step.host = s[2];
        step.driver = s[3];
        const uint32_t deliver = Le(s + 4, 3);
        step.deliver = deliver == 0xFFFFFF ? -1 : static_cast<long>(deliver);
        step.resid = static_cast<long>(static_cast<int32_t>(Le(s + 7, 4)));
        const size_t senseLength = std::min<size_t>(s[11], size - i - 12);
        step.sense.assign(s + 12, s + 12 + senseLength);
        state->script.push_back(std::move(step));
        i += 12 + senseLength;
    }

    const int received = testing::RunDataInFuzzCommand(scanner, call, command, length, type);
    if (command <= 1 && (received < 0 || received > static_cast<int>(length)))
        std::abort();  // a count outside the caller's buffer
    scanner.CloseDevice(call);
    return 0;
}
