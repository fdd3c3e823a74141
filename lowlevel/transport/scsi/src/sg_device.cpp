#include "scsi/sg_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals_held.h"

namespace qln::lowlevel::scsi {

namespace {

class CSgDevice final : public ISgDevice {
public:
    explicit CSgDevice(int fd) : m_fd(fd) {}
    ~CSgDevice() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    CSgDevice(const CSgDevice&) = delete;
    CSgDevice& operator=(const CSgDevice&) = delete;

    int Io(sg_io_hdr_t& hdr) override {
        // A signal cuts SG_IO short only after the command has gone to the
        // device; calling again would send it a second time (a second SCAN,
        // a READ whose data are lost). So no signal may cut it short.
        plat::SignalsHeld held;
        return ::ioctl(m_fd, SG_IO, &hdr) == 0 ? 0 : -errno;
    }
    int Check() override {
        int version = 0;
        if (::ioctl(m_fd, SG_GET_VERSION_NUM, &version) != 0) return -errno;
        return version >= 30000 ? 0 : -ENOTTY;
    }
    uint32_t MaxTransfer() override {
        int sectors = 0;
        if (::ioctl(m_fd, BLKSECTGET, &sectors) != 0 || sectors <= 0) return 0;
        return static_cast<uint32_t>(sectors) * 512u;
    }
    int TryLock() override {
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return 0;
            if (errno != EINTR) return -errno;
        }
    }
    void Unlock() override { ::flock(m_fd, LOCK_UN); }

private:
    int m_fd;
};

class CSgDeviceOpener final : public ISgDeviceOpener {
public:
    std::unique_ptr<ISgDevice> Open(const std::filesystem::path& path, int& error) override {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
            error = ENODEV;
            ::close(fd);
            return nullptr;
        }
        // SG_IO blocks until the command is done whatever the file flags say;
        // O_NONBLOCK only keeps the open from waiting on a busy device.
        error = 0;
        return std::make_unique<CSgDevice>(fd);
    }
};

}  // namespace

std::shared_ptr<ISgDeviceOpener> CreateSgDeviceOpener() { return std::make_shared<CSgDeviceOpener>(); }

}  // namespace qln::lowlevel::scsi
