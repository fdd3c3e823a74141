// Fixtures of the detection tests: a temporary folder, a fake sysfs tree of
// USB devices and usblp nodes, and an snmpd of the test's own on loopback.
#pragma once
#include "free_port.h"
#include "platform/device_list.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qln::spanlar::testing {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "spanlar-detect-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made) m_path = made;
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

inline void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct FakeUsbDevice {
    std::string name;  // "1-1"
    std::string vendor = "2e5a";
    std::string product = "0010";
    const char* productText = nullptr;       // null: no attribute
    const char* manufacturerText = nullptr;  // null: no attribute
    const char* serialText = nullptr;
};

// A sysfs tree as the kernel lays it out: the devices below devices/, links
// to them in bus/usb/devices, usblp nodes in class/usbmisc.
class FakeSysfs {
public:
    explicit FakeSysfs(const fs::path& root) : m_root(root) {
        fs::create_directories(root / "bus/usb/devices");
        fs::create_directories(root / "devices/pci0000:00/usb1");
    }
    fs::path AddDevice(const FakeUsbDevice& d) {
        const fs::path dir = m_root / "devices/pci0000:00/usb1" / d.name;
        WriteFile(dir / "idVendor", d.vendor + "\n");
        WriteFile(dir / "idProduct", d.product + "\n");
        WriteFile(dir / "busnum", "1\n");
        WriteFile(dir / "devnum", "5\n");
        if (d.productText) WriteFile(dir / "product", std::string(d.productText) + "\n");
        if (d.manufacturerText) WriteFile(dir / "manufacturer", std::string(d.manufacturerText) + "\n");
        if (d.serialText) WriteFile(dir / "serial", std::string(d.serialText) + "\n");
        fs::create_directories(dir / (d.name + ":1.0"));
        fs::create_symlink(dir, m_root / "bus/usb/devices" / d.name);
        fs::create_symlink(dir / (d.name + ":1.0"), m_root / "bus/usb/devices" / (d.name + ":1.0"));
        return dir;
    }
    // The usblp node lp<n> of a device's first interface, with its identification.
    void AddUsblp(const std::string& deviceName, int n, const char* ieee1284Id) {
        const fs::path interfaceDir = m_root / "devices/pci0000:00/usb1" / deviceName / (deviceName + ":1.0");
        const fs::path node = m_root / "class/usbmisc" / ("lp" + std::to_string(n));
        fs::create_directories(node);
        fs::create_symlink(interfaceDir, node / "device");
        if (ieee1284Id) WriteFile(interfaceDir / "ieee1284_id", std::string(ieee1284Id) + "\n");
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

// The platform's device sources pointed at a fake tree while it lives.
class ScopedFakeSysfs {
public:
    explicit ScopedFakeSysfs(const fs::path& root)
        : m_scope(plat::devices::DeviceSources{root, root / "dev", nullptr}) {}

private:
    plat::devices::ScopedDeviceSources m_scope;
};

// Debian's snmpd as this user on 127.0.0.1, with a configuration of the
// test's own (no system configuration, state in the test's folder) whose
// pass handler answers the printer OIDs. Ended by its pid.
class TestSnmpAgent {
public:
    TestSnmpAgent() {
        const fs::path dir = m_folder.path();
        const fs::path script = dir / "printer_agent.sh";
        fs::copy_file(QLN_SNMP_PASS_SCRIPT, script);
        fs::permissions(script, fs::perms::owner_all);
        for (int attempt = 0; attempt < 3 && m_pid <= 0; ++attempt) {
            m_port = qlntest::FreeUdpPort();
            WriteFile(dir / "snmpd.conf", "agentaddress udp:127.0.0.1:" + std::to_string(m_port) +
                                              "\nrocommunity public 127.0.0.1\npass .1.3.6.1.4.1.367.3.2.1 " +
                                              script.string() + "\n");
            const fs::path log = dir / "snmpd.log";
            fs::remove(log);
            const std::string conf = (dir / "snmpd.conf").string(), logText = log.string();
            std::vector<std::string> args = {"snmpd", "-f", "-C", "-c", conf, "-Lf", logText, "-M", dir.string(),
                                             "-m", ""};
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + dir.string(), "PATH=/usr/sbin:/usr/bin:/bin",
                                            "HOME=" + dir.string()};
            std::vector<char*> envp;
            for (auto& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, "snmpd", nullptr, nullptr, argv.data(), envp.data()) != 0) continue;
            // Ready when it has logged its version line (up to 20 s: a busy
            // two-core machine starts it slowly).
            bool ready = false;
            for (int i = 0; i < 400 && !ready; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                std::ifstream in(log);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                ready = text.find("NET-SNMP version") != std::string::npos;
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;
            }
            if (ready) m_pid = pid;
            else {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~TestSnmpAgent() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return m_pid > 0; }
    uint16_t port() const { return m_port; }
    const fs::path& folder() const { return m_folder.path(); }

private:
    TempFolder m_folder;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

inline constexpr const char* kAgentBase = "1.3.6.1.4.1.367.3.2.1";

}  // namespace qln::spanlar::testing
