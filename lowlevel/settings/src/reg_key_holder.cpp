#include "lowlevel/settings/reg_key_holder.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/winerror.h"

namespace qln::lowlevel {
namespace reg = plat::registry;

namespace {

constexpr uint32_t kStringBufferSize = 256;
constexpr uint32_t kNameBufferSize = 256;

// Text up to the first zero byte when it is 1..254 bytes long: how a value that
// is not a terminated text (another type, a missing terminator) is still read.
bool TakeUpToFirstZero(const std::array<char, kStringBufferSize>& buffer, std::string& value) {
    const void* zero = std::memchr(buffer.data(), 0, kStringBufferSize - 1);
    if (zero == nullptr)
        return false;
    size_t length = static_cast<size_t>(static_cast<const char*>(zero) - buffer.data());
    if (length < 1 || length > kStringBufferSize - 2)
        return false;
    value.assign(buffer.data(), length);
    return true;
}

}  // namespace

CRegKeyHolder::CRegKeyHolder(int viewSelector) {
    if (viewSelector == 0)
        m_view = reg::kKeyWow64_32Key;
    else if (viewSelector == 1)
        m_view = reg::kKeyWow64_64Key;
    else
        m_view = 0;
}

CRegKeyHolder::~CRegKeyHolder() = default;

void CRegKeyHolder::Init(reg::Root root, const std::string& basePath) {
    if (basePath.empty())
        throw std::out_of_range("CRegKeyHolder::Init: empty key path");
    m_root = root;
    m_basePath = basePath;
    if (m_basePath.back() != '\\')
        m_basePath.push_back('\\');
    m_initialised = true;
}

bool CRegKeyHolder::Open(const std::string& subKey, std::string& fullPath) const {
    // A read before Init has no key to open; report it as a failed open instead
    // of touching an object that does not exist.
    if (!m_initialised)
        return false;
    fullPath = m_basePath + subKey;
    while (!fullPath.empty() && fullPath.back() == '\\')
        fullPath.pop_back();
    return reg::OpenKey(m_root, fullPath, reg::kKeyRead | m_view) == plat::kErrorSuccess;
}

bool CRegKeyHolder::ReadDword(const std::string& subKey, const std::string& valueName, uint32_t& value) {
    std::string path;
    if (!Open(subKey, path))
        return false;
    uint32_t type = reg::kRegNone;
    uint32_t data = 0;
    uint32_t size = sizeof(data);
    long status = reg::QueryValue(m_root, path, reg::kKeyRead | m_view, valueName, &type, &data, &size);
    if (status != plat::kErrorSuccess || type != reg::kRegDword || size != sizeof(data))
        return false;
    value = data;
    return true;
}

bool CRegKeyHolder::ReadString(const std::string& subKey, const std::string& valueName, std::string& value) {
    std::string path;
    if (!Open(subKey, path))
        return false;
    std::array<char, kStringBufferSize> buffer{};
    uint32_t type = reg::kRegNone;
    uint32_t size = kStringBufferSize;
    long status = reg::QueryValue(m_root, path, reg::kKeyRead | m_view, valueName, &type, buffer.data(), &size);
    if (status == plat::kErrorSuccess && (type == reg::kRegSz || type == reg::kRegExpandSz)) {
        if (size == 0) {
            value.clear();
            return true;
        }
        if (size <= kStringBufferSize && buffer[size - 1] == '\0') {
            value.assign(buffer.data(), ::strnlen(buffer.data(), kStringBufferSize));
            return true;
        }
        return TakeUpToFirstZero(buffer, value);
    }
    if (status == plat::kErrorSuccess || status == plat::kErrorInvalidData)
        return TakeUpToFirstZero(buffer, value);
    return false;
}

long CRegKeyHolder::EnumSubKey(const std::string& subKey, uint32_t index, std::string& name) {
    std::string path;
    if (!Open(subKey, path))
        return plat::kErrorNoMoreItems;
    std::string found;
    long status = reg::EnumSubKey(m_root, path, reg::kKeyRead | m_view, index, found, kNameBufferSize);
    if (status == plat::kErrorSuccess)
        name = found;
    return status;
}

long CRegKeyHolder::EnumValue(const std::string& subKey, std::string& name, uint32_t index, std::string& text) {
    std::string path;
    if (!Open(subKey, path))
        return plat::kErrorNoMoreItems;
    std::string found;
    std::string data;
    uint32_t type = reg::kRegNone;
    long status = reg::EnumValue(m_root, path, reg::kKeyRead | m_view, index, found, &type, &data, kNameBufferSize);
    if (status != plat::kErrorSuccess)
        return status;
    if (data.size() > kStringBufferSize)
        return plat::kErrorMoreData;
    name = found;
    if (type == reg::kRegSz)
        text.assign(data.c_str(), ::strnlen(data.c_str(), data.size()));
    return status;
}

bool CRegKeyHolder::WritePath(const std::string& subKey, std::string& fullPath) const {
    if (!m_initialised)
        return false;
    fullPath = m_basePath + subKey;
    while (!fullPath.empty() && fullPath.back() == '\\')
        fullPath.pop_back();
    return true;
}

void CRegKeyHolder::SetDword(const std::string& subKey, const std::string& valueName, uint32_t value) {
    std::string path;
    if (WritePath(subKey, path))
        reg::SetDword(m_root, path, reg::kKeyRead | m_view, valueName, value);
}

void CRegKeyHolder::SetBool(const std::string& subKey, const std::string& valueName, bool value) {
    SetDword(subKey, valueName, value ? 1u : 0u);
}

void CRegKeyHolder::SetDouble(const std::string& subKey, const std::string& valueName, double value) {
    std::string path;
    if (WritePath(subKey, path))
        reg::SetValue(m_root, path, reg::kKeyRead | m_view, valueName, reg::kRegBinary, &value, sizeof(value));
}

void CRegKeyHolder::SetStringValue(const std::string& subKey, const std::string& valueName, const char* text) {
    std::string path;
    if (text == nullptr || !WritePath(subKey, path))
        return;
    reg::SetString(m_root, path, reg::kKeyRead, valueName, text);
}

bool CRegKeyHolder::GetBool(const std::string& subKey, const std::string& valueName, bool& value) {
    uint32_t number = 0;
    if (!ReadDword(subKey, valueName, number))
        return false;
    value = number != 0;
    return true;
}

bool CRegKeyHolder::GetDouble(const std::string& subKey, const std::string& valueName, double& value) {
    std::string path;
    if (!Open(subKey, path))
        return false;
    uint32_t type = reg::kRegNone;
    double data = 0;
    uint32_t size = sizeof(data);
    long status = reg::QueryValue(m_root, path, reg::kKeyRead | m_view, valueName, &type, &data, &size);
    if (status != plat::kErrorSuccess || type != reg::kRegBinary || size != sizeof(data))
        return false;
    value = data;
    return true;
}

bool CRegKeyHolder::DeleteValue(const std::string& subKey, const std::string& valueName) {
    std::string path;
    if (!Open(subKey, path))
        return false;
    return reg::DeleteValue(m_root, path, reg::kKeyRead | m_view, valueName) == plat::kErrorSuccess;
}

bool CRegKeyHolder::DeleteSubKeyTree(const std::string& subKeyName) {
    std::string base;
    if (!Open("", base))
        return false;
    std::string name = subKeyName;
    while (!name.empty() && name.back() == '\\')
        name.pop_back();
    if (name.empty())
        return false;
    return reg::DeleteKeyTree(m_root, base + "\\" + name, reg::kKeyRead | m_view) == plat::kErrorSuccess;
}

std::string CRegKeyHolder::ReadStringOr(const std::string& subKey, const std::string& valueName,
                                        const std::string& def) {
    std::string value;
    if (ReadString(subKey, valueName, value))
        return value;
    // Written where it is read from (SetStringValue would write the default
    // view, and the next read would miss it again).
    std::string path;
    if (WritePath(subKey, path))
        reg::SetString(m_root, path, reg::kKeyRead | m_view, valueName, def);
    return def;
}

uint32_t CRegKeyHolder::ReadDwordOr(const std::string& subKey, const std::string& valueName, uint32_t def) {
    uint32_t value = 0;
    if (ReadDword(subKey, valueName, value))
        return value;
    SetDword(subKey, valueName, def);
    return def;
}

uint32_t CRegKeyHolder::ReadDwordOr(const std::string& subKey, const std::string& valueName, uint32_t def,
                                    uint32_t min, uint32_t max) {
    uint32_t value = 0;
    if (ReadDword(subKey, valueName, value) && value >= min && value <= max)
        return value;
    SetDword(subKey, valueName, def);
    return def;
}

bool CRegKeyHolder::ReadBoolOr(const std::string& subKey, const std::string& valueName, bool def) {
    bool value = false;
    if (GetBool(subKey, valueName, value))
        return value;
    SetBool(subKey, valueName, def);
    return def;
}

double CRegKeyHolder::ReadDoubleOr(const std::string& subKey, const std::string& valueName, double def, double min,
                                   double max) {
    double value = 0;
    // A stored NaN lies in no range.
    if (GetDouble(subKey, valueName, value) && value >= min && value <= max)
        return value;
    SetDouble(subKey, valueName, def);
    return def;
}

}  // namespace qln::lowlevel
