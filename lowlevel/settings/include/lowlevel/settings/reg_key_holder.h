// Reads values below one fixed registry key.
//
// Every read opens base path + sub-key path, reads one value or one sub-key
// name and closes the key again, so a holder never keeps the store open.
// Sub-key paths are appended unchanged: pass "" or a path ending in a
// backslash ("ProductInfo\\").
#pragma once
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace qln::lowlevel {

class CRegKeyHolder {
public:
    // View selector: 0 the 32-bit view, 1 the 64-bit view, anything else no view flag.
    explicit CRegKeyHolder(int viewSelector);
    ~CRegKeyHolder();
    CRegKeyHolder(const CRegKeyHolder&) = delete;
    CRegKeyHolder& operator=(const CRegKeyHolder&) = delete;

    // Moves the holder to a key. The stored path always ends in a backslash.
    // Throws std::out_of_range for an empty path.
    void Init(plat::registry::Root root, const std::string& basePath);

    // True and `value` set only for a REG_DWORD value; otherwise `value` is untouched.
    bool ReadDword(const std::string& subKey, const std::string& valueName, uint32_t& value);

    // Text of a value of at most 255 characters (REG_SZ / REG_EXPAND_SZ, not
    // expanded; other types give their bytes up to the first zero when those are
    // 1..254 bytes). False, `value` untouched, when missing or too long.
    bool ReadString(const std::string& subKey, const std::string& valueName, std::string& value);

    // Name of the index-th sub key. Returns the platform status: kErrorSuccess,
    // kErrorNoMoreItems past the last one and also when the key does not exist,
    // or another error (kErrorMoreData for a name of 256 characters or more).
    long EnumSubKey(const std::string& subKey, uint32_t index, std::string& name);

    plat::registry::Root root() const { return m_root; }
    const std::string& basePath() const { return m_basePath; }
    uint32_t view() const { return m_view; }

private:
    // Full path of base + sub key; false (nothing opened) before Init or when
    // the key does not exist.
    bool Open(const std::string& subKey, std::string& fullPath) const;

    plat::registry::Root m_root = plat::registry::Root::LocalMachine;
    std::string m_basePath;
    bool m_initialised = false;
    uint32_t m_view = 0;
};

}  // namespace qln::lowlevel
