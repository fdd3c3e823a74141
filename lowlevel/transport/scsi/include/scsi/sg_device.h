// The SCSI generic device behind the SCSI/IEEE 1394 transport: the one place
// that calls ioctl(SG_IO). Everything above it states requests as sg_io_hdr
// records, so a scripted device can stand in for the kernel in tests.
#pragma once
#include <scsi/sg.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace qln::lowlevel::scsi {

// One opened SCSI generic device file.
class ISgDevice {
public:
    virtual ~ISgDevice() = default;
    // Runs one request (ioctl SG_IO). 0 when the kernel carried it out (its
    // outcome is in the record's status fields), or -errno when the call
    // itself failed.
    virtual int Io(sg_io_hdr_t& hdr) = 0;
    // Proves the file is a SCSI generic device without bus traffic
    // (SG_GET_VERSION_NUM): 0 or -errno.
    virtual int Check() = 0;
    // Largest data phase the device's queue accepts in one request, in bytes;
    // 0 when unknown.
    virtual uint32_t MaxTransfer() = 0;
    // The device lock that processes share (flock on the file): 0, -EWOULDBLOCK
    // while another holder has it, or another -errno. Never blocks.
    virtual int TryLock() = 0;
    virtual void Unlock() = 0;
};

class ISgDeviceOpener {
public:
    virtual ~ISgDeviceOpener() = default;
    // Opens the device file for reading and writing; null with `error` set to
    // the errno value when it cannot be opened or is not a character device.
    virtual std::unique_ptr<ISgDevice> Open(const std::filesystem::path& path, int& error) = 0;
};

// The real devices (open(2) without following links, ioctl, flock).
std::shared_ptr<ISgDeviceOpener> CreateSgDeviceOpener();

}  // namespace qln::lowlevel::scsi
