// Shared pieces of the scanner list tests: a root with its own Settings.ini and
// reservation storage, a discovery whose adapters and answers the test gives,
// a still-image list the test can change, and loopback TCP ports.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"
#include "qln_test_root.h"
#include "scanner/scanner_list.h"
#include "settings_internal.h"

namespace qln::lowlevel::testing {

// Its own folders, registry, Settings.ini and reservation storage; the
// process-wide settings caches and the handle map start empty.
class ListTestRoot {
public:
    // The temporary root is a member, so it exists before this body writes the registry values and
    // creates the storage. The caches are reset first because an earlier test in the same process
    // may have filled them.
    ListTestRoot() {
        internal::ResetSettingsCachesForTesting();
        namespace reg = plat::registry;
        const char* info = "Software\\Qln\\Spanlar\\ProductInfo";
        reg::SetDword(reg::Root::LocalMachine, info, reg::kKeyWow64_32Key, "OEM", 1);
        reg::SetString(reg::Root::LocalMachine, info, reg::kKeyWow64_32Key, "Name", "Spanlar");
        m_storage = std::make_unique<CReservationStorage>();
        g_pReservationStorage = m_storage.get();
        ScannerHandleTable().Clear();
    }
    // The global pointer is cleared before its storage goes, so it never points at a destroyed
    // object. Members are destroyed after this body, so the temporary root is still there while it
    // runs.
    ~ListTestRoot() {
        ScannerHandleTable().Clear();
        g_pReservationStorage = nullptr;
        m_storage.reset();
        internal::ResetSettingsCachesForTesting();
    }
    // The object stands for process-wide state; a copy going out of scope would clear that state
    // under the other one.
    ListTestRoot(const ListTestRoot&) = delete;
    ListTestRoot& operator=(const ListTestRoot&) = delete;

    std::string SettingsPath() const { return GetSettingsIniPath().string(); }
    // Replaces the whole file and creates its folder if needed. Tests write it before they build a
    // list, because settings are cached for the process.
    void WriteSettings(const std::string& content) const {
        const std::filesystem::path file = GetSettingsIniPath();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
    // A missing key reads as empty text, the same as a key without a value.
    std::string Setting(const std::string& section, const std::string& key) const {
        return plat::ini::GetString(section, key, "", SettingsPath());
    }
    CReservationStorage& Storage() { return *m_storage; }

private:
    // Declared before the storage, so it is created first and destroyed last.
    plat::testing::TempRoot m_root;
    std::unique_ptr<CReservationStorage> m_storage;
};

// Plays back what the test puts into the public fields and records how it was called.
class FakeDiscovery final : public INetworkDiscovery {
public:
    void EnumerateAdapters(std::vector<NetworkAdapter>& out) override {
        out = adapters;
        // With no adapters given there is still one entry, marked as having no address, so the
        // caller sees an adapter that cannot be searched.
        if (out.empty())
            out.push_back(NetworkAdapter{"0.0.0.0", "", "", 0, false});
    }
    int GetAdapterScanners(const std::string& address, const std::string& mask, int port,
                           std::vector<DiscoveredScanner>& list) override {
        searched.push_back(address);
        searchedPort = port;
        (void)mask;
        // Runs before the answers are looked up, so a test can inspect the table, or change the
        // answers, in the middle of a rebuild.
        if (duringSearch)
            duringSearch();
        const auto it = answers.find(address);
        if (it == answers.end())
            return 0;
        // Appends, so what the list already holds is kept; the return value counts only the
        // answers added now.
        list.insert(list.end(), it->second.begin(), it->second.end());
        return static_cast<int>(it->second.size());
    }
    bool PingScanner(const std::string& address, uint32_t timeoutMs) override {
        pinged.push_back(address);
        pingTimeoutMs = timeoutMs;
        if (pings.empty())
            return false;
        const bool answer = pings.front();
        pings.pop_front();
        return answer;
    }

    std::vector<NetworkAdapter> adapters;
    std::map<std::string, std::vector<DiscoveredScanner>> answers;  // by adapter address
    std::function<void()> duringSearch;
    std::deque<bool> pings;  // answers in call order; none left: no answer
    std::vector<std::string> searched;
    int searchedPort = 0;
    std::vector<std::string> pinged;
    uint32_t pingTimeoutMs = 0;
};

inline plat::devices::StillImageDevice StiDevice(const std::string& name, int hwConfig, const std::string& iface) {
    plat::devices::StillImageDevice d;
    d.internalName = name;
    d.hardwareConfiguration = hwConfig;
    d.interfaceType = iface;
    return d;
}

// A still-image list the test changes between builds.
struct StiDevices {
    // Shared, because the lister holds references of its own: a later change through this struct
    // reaches a list that was given the lister earlier.
    std::shared_ptr<std::vector<plat::devices::StillImageDevice>> devices =
        std::make_shared<std::vector<plat::devices::StillImageDevice>>();
    std::shared_ptr<bool> readable = std::make_shared<bool>(true);
    StillImageLister Lister() const {
        return [d = devices, ok = readable](std::vector<plat::devices::StillImageDevice>& out) {
            // An unreadable list returns before the output is touched.
            if (!*ok)
                return false;
            out = *d;
            return true;
        };
    }
};

// A loopback TCP port that accepts connections into its backlog.
class Listener {
public:
    Listener() {
        // Non-blocking, so that TakeConnections can empty the backlog and return instead of
        // waiting for another connection.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the address is 0, so the system picks a free one and getsockname reads it
        // back. If one of the calls fails, the port stays 0.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    uint16_t Port() const { return m_port; }
    // Connections that reached the backlog since the last call.
    int TakeConnections() {
        // The kernel completes connections into the backlog without an accept, so the counting can
        // wait until the tested code has finished.
        int n = 0;
        for (;;) {
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0)
                return n;
            ::close(c);
            ++n;
        }
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A loopback port nobody listens on (connections are refused).
inline uint16_t RefusedPort() {
    // The socket is bound only to obtain a port number from the system and never listens, so after
    // the close a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace qln::lowlevel::testing
