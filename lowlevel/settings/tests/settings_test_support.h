// Helpers shared by the settings tests.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lowlevel/settings/settings_log.h"
#include "platform/registry.h"
#include "qln_test_root.h"
#include "settings_internal.h"

namespace settings_test {

namespace reg = plat::registry;
constexpr reg::Root kHklm = reg::Root::LocalMachine;
// What a 32-bit installer writes on a 64-bit machine, and what the library reads.
constexpr uint32_t kView32 = reg::kKeyWow64_32Key;
constexpr char kTestProductKey[] = "Software\\Qln\\Spanlar";
constexpr char kTestInfoKey[] = "Software\\Qln\\Spanlar\\ProductInfo";
constexpr char kTestAppKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Spanlar.exe";

// Its own root and fresh process-wide values, so the tests also pass when the
// whole binary runs in one process.
class FreshRoot {
public:
    FreshRoot() { qln::lowlevel::internal::ResetSettingsCachesForTesting(); }
    ~FreshRoot() { qln::lowlevel::internal::ResetSettingsCachesForTesting(); }
    const plat::testing::TempRoot& root() const { return m_root; }
    std::filesystem::path path(const std::string& rel) const { return std::filesystem::path(m_root.sub(rel)); }

private:
    plat::testing::TempRoot m_root;
};

inline void SetProduct(int oem, const std::string& name) {
    reg::SetDword(kHklm, kTestInfoKey, kView32, "OEM", static_cast<uint32_t>(oem));
    reg::SetString(kHklm, kTestInfoKey, kView32, "Name", name);
}

// Collects the settings layer's log lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        m_previous = qln::lowlevel::SetSettingsLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~LogCapture() { qln::lowlevel::SetSettingsLogSink(m_previous); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    qln::lowlevel::SettingsLogSink m_previous;
};

// Runs `body` in a forked child and returns its exit code (-1 when it did not
// exit normally).
inline int RunInChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
            code = 101;
        }
        ::_exit(code);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace settings_test
