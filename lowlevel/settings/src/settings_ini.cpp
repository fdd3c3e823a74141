#include "lowlevel/settings/settings_ini.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_log.h"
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

std::string CSettingsIni::FilePath() {
    FilePathState& state = PathState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.path;
}

int CSettingsIni::LoadRemoteScannerList() {
    if (m_numbers.empty())
        m_numbers = ParseRemoteScannerUseList(ReadValue(m_file, kRemoteScannersSection, kUseKey, ""));
    return static_cast<int>(m_numbers.size());
}

std::string CSettingsIni::GetRemoteScannerSection(int position) const {
    int number = 0;
    if (position >= 1 && static_cast<size_t>(position) <= m_numbers.size())
        number = m_numbers[static_cast<size_t>(position) - 1];
    char section[32];
    std::snprintf(section, sizeof(section), "Scanner%d", number);
    return section;
}

std::string CSettingsIni::GetRemoteScannerValue(int position, const std::string& key) const {
    return ReadValue(m_file, GetRemoteScannerSection(position).c_str(), key.c_str(), "");
}

bool CSettingsIni::SetRemoteScannerValue(int position, const std::string& key, const std::string& text) {
    if (m_file.empty())
        return false;
    return plat::ini::WriteString(GetRemoteScannerSection(position).c_str(), key.c_str(), text.c_str(), m_file);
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
    // A value that is not a number, or not a port, would aim discovery at a port
    // nobody answers on; the default is the only useful answer then.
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
