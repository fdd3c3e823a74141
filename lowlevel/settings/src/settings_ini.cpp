#include "lowlevel/settings/settings_ini.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_log.h"
#include "platform/atomic_file.h"
#include "platform/profile_ini.h"
#include "settings_internal.h"

namespace qln::lowlevel {
namespace {

constexpr uint32_t kValueBufferSize = 256;
// A value that fills the buffer may have been cut, so it is not trusted.
constexpr uint32_t kLongestValue = kValueBufferSize - 2;
constexpr uint32_t kKeyBufferSize = 32;
constexpr char kRemoteScannersSection[] = "RemoteScanners";
constexpr char kUseKey[] = "Use";
constexpr char kEthernetSection[] = "Ethernet";
constexpr char kReservationKeyKey[] = "ReservationKey";
constexpr char kDefaultReservationKey[] = "00,00,00,00,00,00";
constexpr char kSharedScannerSection[] = "SharedScanner";
constexpr char kDetectionPortKey[] = "DetectionPort";
constexpr char kGeneralSection[] = "General";
constexpr uint32_t kSurveyBufferSize = 32;

struct TimeSourceState {
    std::mutex mutex;
    CSettingsIni::TimeSource source;
};

TimeSourceState& TimeState() {
    static TimeSourceState state;
    return state;
}

std::time_t Now() {
    TimeSourceState& state = TimeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.source ? state.source() : std::time(nullptr);
}

bool WriteFlag(const std::string& file, const char* section, const char* key, bool on) {
    return !file.empty() && plat::ini::WriteString(section, key, on ? "1" : "0", file);
}

bool ReadFlag(const std::string& file, const char* section, const char* key, int def) {
    return (file.empty() ? def : plat::ini::GetInt(section, key, def, file)) != 0;
}

bool WriteNumber(const std::string& file, const char* section, const char* key, long long value) {
    if (file.empty())
        return false;
    char text[24];
    std::snprintf(text, sizeof(text), "%lld", value);
    return plat::ini::WriteString(section, key, text, file);
}

// Holds the lock file beside Settings.ini exclusively while the remote-scanner
// list is read, changed and written back: without it two programs adding a
// scanner at once take the same index and one of them is lost.
class ListLock {
public:
    explicit ListLock(const std::string& file) {
        if (file.empty())
            return;
        m_fd = plat::OpenLockFile(file + ".lock");
        if (m_fd < 0) {
            SettingsLog("Settings.ini: lock file cannot be opened: " + std::string(std::strerror(errno)));
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                SettingsLog("Settings.ini: lock file cannot be locked: " + std::string(std::strerror(errno)));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~ListLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

struct FilePathState {
    std::mutex mutex;
    std::string path;
};

FilePathState& PathState() {
    static FilePathState state;
    return state;
}

std::string FixFilePath() {
    FilePathState& state = PathState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.path.empty()) {
        try {
            state.path = GetSettingsIniPath().string();
        } catch (const std::filesystem::filesystem_error& e) {
            SettingsLog(std::string("Settings.ini: data folder not available: ") + e.what());
        }
    }
    return state.path;
}

// Reads a value the way the library always has: at most 255 characters, and a
// value that fills the buffer counts as empty.
std::string ReadValue(const std::string& file, const char* section, const char* key, const char* def) {
    if (file.empty())
        return def;
    char buffer[kValueBufferSize] = {};
    uint32_t length = plat::ini::GetString(section, key, def, buffer, kValueBufferSize, file);
    if (length > kLongestValue)
        return {};
    return std::string(buffer, length);
}

// "Use" is read whole, not through the 256-byte buffer: past about 70 entries
// the list would read as empty, and the next scanner added would take index 1
// again and overwrite the first section. A value that fills even this buffer
// loses its last, possibly cut, item.
constexpr uint32_t kUseBufferSize = 65536;

std::string ReadUseValue(const std::string& file) {
    if (file.empty())
        return {};
    std::string value = plat::ini::GetString(kRemoteScannersSection, kUseKey, "", file, kUseBufferSize);
    if (value.size() + 1 >= kUseBufferSize) {
        const size_t comma = value.rfind(',');
        value.resize(comma == std::string::npos ? 0 : comma);
    }
    return value;
}

// Like atoi, but without undefined behaviour on overflow: `ok` is false when the
// number does not fit an int.
int AtoiChecked(const std::string& text, bool& ok) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    ok = true;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            ok = false;
            return 0;
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) {
        ok = false;
        return 0;
    }
    return static_cast<int>(value);
}

}  // namespace

std::vector<int> ParseRemoteScannerUseList(const std::string& text) {
    std::vector<int> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start) {
            bool ok = false;
            int number = AtoiChecked(text.substr(start, comma - start), ok);
            if (ok && number > 0)
                numbers.push_back(number);
        }
        start = comma + 1;
    }
    return numbers;
}

int ParsePortSetting(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    size_t digits = i + ((i < text.size() && (text[i] == '+' || text[i] == '-')) ? 1 : 0);
    if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits])))
        return -1;
    bool ok = false;
    const int port = AtoiChecked(text, ok);
    return ok && port >= 0 && port <= 65535 ? port : -1;
}

CSettingsIni::CSettingsIni() : m_file(FixFilePath()) {}

CSettingsIni::CSettingsIni(std::string file) : m_file(std::move(file)) {}

CSettingsIni::TimeSource CSettingsIni::SetTimeSource(TimeSource source) {
    TimeSourceState& state = TimeState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::swap(state.source, source);
    return source;
}

std::string FormatRemoteScannerUseList(const std::vector<int>& numbers) {
    std::string text;
    char item[16];
    for (int n : numbers) {
        std::snprintf(item, sizeof(item), "%d,", n);
        text += item;
    }
    return text;
}

bool CSettingsIni::IsSurveyDue() {
    char buffer[kSurveyBufferSize] = {};
    if (m_file.empty())
        std::snprintf(buffer, sizeof(buffer), "*");
    else
        plat::ini::GetString(kGeneralSection, "SurveyDate", "*", buffer, kSurveyBufferSize, m_file);
    buffer[kSurveyBufferSize - 1] = '\0';
    const size_t length = std::strlen(buffer);
    if (length != 10 || buffer[4] != '-' || buffer[7] != '-') {
        SetSurveyDate(kSurveyDefaultDays);
        return false;
    }
    // Digits only, and a day that exists: "2024-02-30" is no date.
    for (size_t i = 0; i < length; ++i)
        if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(buffer[i])))
            return false;
    std::tm stored{};
    stored.tm_year = std::atoi(buffer) - 1900;
    stored.tm_mon = std::atoi(buffer + 5) - 1;
    stored.tm_mday = std::atoi(buffer + 8);
    stored.tm_isdst = -1;
    const int year = stored.tm_year, month = stored.tm_mon, day = stored.tm_mday;
    const std::time_t midnight = std::mktime(&stored);
    if (midnight == static_cast<std::time_t>(-1) || stored.tm_year != year || stored.tm_mon != month ||
        stored.tm_mday != day)
        return false;
    return Now() > midnight;
}

bool CSettingsIni::SetSurveyDate(int days) {
    if (m_file.empty())
        return false;
    if (days == -1)
        return plat::ini::WriteString(kGeneralSection, "SurveyDate", kSurveyNever, m_file);
    const std::time_t now = Now();
    std::tm local{};
    if (!localtime_r(&now, &local))
        return false;
    local.tm_mday += days;
    local.tm_isdst = -1;
    if (std::mktime(&local) == static_cast<std::time_t>(-1))
        return false;
    char text[kSurveyBufferSize] = {};
    if (std::strftime(text, sizeof(text), "%Y-%m-%d", &local) == 0)
        return false;
    return plat::ini::WriteString(kGeneralSection, "SurveyDate", text, m_file);
}

bool CSettingsIni::GetDisableAutoInstall() const { return ReadFlag(m_file, kGeneralSection, "DisableAutoInstall", 0); }
bool CSettingsIni::SetDisableAutoInstall(bool disable) {
    return WriteFlag(m_file, kGeneralSection, "DisableAutoInstall", disable);
}
bool CSettingsIni::GetFoundLocalScanner() const { return ReadFlag(m_file, kGeneralSection, "FoundLocalScanner", 0); }
bool CSettingsIni::SetFoundLocalScanner(bool found) {
    return WriteFlag(m_file, kGeneralSection, "FoundLocalScanner", found);
}

bool CSettingsIni::GetSharedScannerDetectionEnabled() const {
    return ReadFlag(m_file, kSharedScannerSection, "DetectionEnabled", 1);
}
void CSettingsIni::SetSharedScannerDetectionEnabled(bool enabled) {
    WriteFlag(m_file, kSharedScannerSection, "DetectionEnabled", enabled);
}
void CSettingsIni::SetSharedScannerDetectionPort(unsigned port) {
    WriteNumber(m_file, kSharedScannerSection, kDetectionPortKey, port);
}
bool CSettingsIni::GetSharedScannerEnabled() const { return ReadFlag(m_file, kSharedScannerSection, "Enabled", 0); }
void CSettingsIni::SetSharedScannerEnabled(bool enabled) {
    WriteFlag(m_file, kSharedScannerSection, "Enabled", enabled);
}
std::string CSettingsIni::GetSharedScannerName() const { return ReadValue(m_file, kSharedScannerSection, "Name", ""); }
bool CSettingsIni::SetSharedScannerName(const std::string& name) {
    return !m_file.empty() && plat::ini::WriteString(kSharedScannerSection, "Name", name.c_str(), m_file);
}
std::string CSettingsIni::GetSharedScannerPortText() const {
    return ReadValue(m_file, kSharedScannerSection, "Port", "58170");
}
int CSettingsIni::GetSharedScannerPort() const {
    bool ok = false;
    const int port = AtoiChecked(GetSharedScannerPortText(), ok);
    return ok ? port : 0;
}
bool CSettingsIni::SetSharedScannerPort(int port) { return WriteNumber(m_file, kSharedScannerSection, "Port", port); }

std::string CSettingsIni::FilePath() {
    FilePathState& state = PathState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.path;
}

int CSettingsIni::LoadRemoteScannerList() {
    if (m_numbers.empty())
        m_numbers = ParseRemoteScannerUseList(ReadUseValue(m_file));
    return static_cast<int>(m_numbers.size());
}

std::string CSettingsIni::GetRemoteScannerSection(int position) {
    LoadRemoteScannerList();
    int number = 0;
    if (position >= 1 && static_cast<size_t>(position) <= m_numbers.size())
        number = m_numbers[static_cast<size_t>(position) - 1];
    char section[32];
    std::snprintf(section, sizeof(section), "Scanner%d", number);
    return section;
}

std::string CSettingsIni::GetRemoteScannerValue(int position, const std::string& key) {
    return ReadValue(m_file, GetRemoteScannerSection(position).c_str(), key.c_str(), "");
}

bool CSettingsIni::SetRemoteScannerValue(int position, const std::string& key, const std::string& text) {
    if (m_file.empty())
        return false;
    return plat::ini::WriteString(GetRemoteScannerSection(position).c_str(), key.c_str(), text.c_str(), m_file);
}

bool CSettingsIni::SetRemoteScannerPortNumber(int position, int port) {
    return SetRemoteScannerValue(position, "Port", std::to_string(port));
}

std::string CSettingsIni::GetRemoteScannerDisplayName(int position) {
    std::string name = GetRemoteScannerName(position);
    if (name.empty())
        name = GetRemoteScannerHostName(position);
    return GetRemoteScannerModel(position) + " - " + name;
}

bool CSettingsIni::SaveRemoteScannerList() {
    if (m_file.empty())
        return false;
    return plat::ini::WriteString(kRemoteScannersSection, kUseKey, FormatRemoteScannerUseList(m_numbers).c_str(),
                                  m_file);
}

bool CSettingsIni::AddRemoteScanner(const std::string& ip, const std::string& port, const std::string& hostName,
                                    const std::string& model, const std::string& serial, const std::string& name) {
    if (m_file.empty())
        return false;
    ListLock lock(m_file);
    // Another program may have changed the list since this object read it.
    m_numbers = ParseRemoteScannerUseList(ReadUseValue(m_file));
    int index = 1;
    while (std::find(m_numbers.begin(), m_numbers.end(), index) != m_numbers.end()) {
        if (index == INT_MAX)
            return false;
        ++index;
    }
    m_numbers.push_back(index);
    const int position = static_cast<int>(m_numbers.size());
    const std::pair<const char*, const std::string*> keys[] = {
        {"IP", &ip}, {"Port", &port}, {"HostName", &hostName}, {"Model", &model}, {"Serial", &serial}, {"Name", &name},
    };
    for (const auto& [key, value] : keys) {
        if (!SetRemoteScannerValue(position, key, *value)) {
            m_numbers.pop_back();
            return false;
        }
    }
    return SaveRemoteScannerList();
}

void CSettingsIni::RemoveRemoteScanner(const std::string& ip, const std::string& serial) {
    for (int position = LoadRemoteScannerList(); position >= 1; --position) {
        if (GetRemoteScannerIp(position) == ip || (!serial.empty() && GetRemoteScannerSerial(position) == serial))
            RemoveRemoteScannerAt(position);
    }
}

bool CSettingsIni::RemoveRemoteScannerAt(int position) {
    LoadRemoteScannerList();
    if (m_file.empty() || position < 1 || static_cast<size_t>(position) > m_numbers.size())
        return false;
    const int index = m_numbers[static_cast<size_t>(position) - 1];
    ListLock lock(m_file);
    if (!plat::ini::WriteString(GetRemoteScannerSection(position).c_str(), nullptr, nullptr, m_file))
        return false;
    // The list as it is now, without this index (others may have been added).
    m_numbers = ParseRemoteScannerUseList(ReadUseValue(m_file));
    const auto it = std::find(m_numbers.begin(), m_numbers.end(), index);
    if (it != m_numbers.end())
        m_numbers.erase(it);
    return SaveRemoteScannerList();
}

bool CSettingsIni::GetReservationKey(ReservationKey& key) const {
    key.fill(0);
    char buffer[kKeyBufferSize] = {};
    if (m_file.empty()) {
        std::snprintf(buffer, sizeof(buffer), "%s", kDefaultReservationKey);
    } else {
        plat::ini::GetString(kEthernetSection, kReservationKeyKey, kDefaultReservationKey, buffer, kKeyBufferSize,
                             m_file);
    }
    buffer[kKeyBufferSize - 1] = '\0';
    unsigned int fields[6] = {};
    std::sscanf(buffer, "%2x,%2x,%2x,%2x,%2x,%2x", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                &fields[5]);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(fields[i]);
    return key[0] != 0 || key[1] != 0 || key[2] != 0;
}

bool CSettingsIni::SetReservationKey(const ReservationKey& key) {
    if (m_file.empty())
        return false;
    char text[18];
    std::snprintf(text, sizeof(text), "%02x,%02x,%02x,%02x,%02x,%02x", key[0], key[1], key[2], key[3], key[4],
                  key[5]);
    return plat::ini::WriteString(kEthernetSection, kReservationKeyKey, text, m_file);
}

int CSettingsIni::GetSharedScannerDetectionPort() const {
    const int port = ParsePortSetting(ReadValue(m_file, kSharedScannerSection, kDetectionPortKey, ""));
    return port < 1 ? kDefaultDetectionPort : port;
}

bool ReadStoredReservationKey(ReservationKey& key) {
    return CSettingsIni().GetReservationKey(key);
}

bool WriteStoredReservationKey(const ReservationKey& key) {
    return CSettingsIni().SetReservationKey(key);
}

namespace internal {

void ResetSettingsIniCache() {
    FilePathState& state = PathState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.path.clear();
}

}  // namespace internal
}  // namespace qln::lowlevel
