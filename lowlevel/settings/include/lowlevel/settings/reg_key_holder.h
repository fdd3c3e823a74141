// Reads and writes values below one fixed registry key.
//
// Every operation opens base path + sub-key path, reads or writes one value or
// one name and closes the key again, so a holder never keeps the store open.
// The view flag of the constructor applies to every access except
// SetStringValue, which always writes the default view.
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

    // Name, and for a REG_SZ value its text (bytes up to the first zero), of
    // the index-th value. Returns the platform status as EnumSubKey does;
    // kErrorMoreData for a name or data of more than 256 bytes. `text` is left
    // alone for any other type.
    long EnumValue(const std::string& subKey, std::string& name, uint32_t index, std::string& text);

    // Writers. They create the key with its parents; they report nothing, and
    // do nothing before Init.
    void SetDword(const std::string& subKey, const std::string& valueName, uint32_t value);
    void SetBool(const std::string& subKey, const std::string& valueName, bool value);  // as 0 or 1
    void SetDouble(const std::string& subKey, const std::string& valueName, double value);  // 8 bytes, REG_BINARY
    // REG_SZ with its terminating zero, in the default view whatever the
    // holder's view. A null text writes nothing.
    void SetStringValue(const std::string& subKey, const std::string& valueName, const char* text);

    // True and `value` set only for a REG_DWORD value (not 0 is true).
    bool GetBool(const std::string& subKey, const std::string& valueName, bool& value);
    // True and `value` set only for a REG_BINARY value of exactly 8 bytes.
    bool GetDouble(const std::string& subKey, const std::string& valueName, double& value);

    // Readers with a default: a value that is missing (or of another type)
    // is written with the default, which is returned. The variants with a
    // minimum and a maximum also write and return the default for a value
    // outside them. Unlike SetStringValue, the default string is written in
    // the holder's view.
    std::string ReadStringOr(const std::string& subKey, const std::string& valueName, const std::string& def);
    uint32_t ReadDwordOr(const std::string& subKey, const std::string& valueName, uint32_t def);
    uint32_t ReadDwordOr(const std::string& subKey, const std::string& valueName, uint32_t def, uint32_t min,
                         uint32_t max);
    bool ReadBoolOr(const std::string& subKey, const std::string& valueName, bool def);
    double ReadDoubleOr(const std::string& subKey, const std::string& valueName, double def, double min, double max);

    // False when the key or the value is missing.
    bool DeleteValue(const std::string& subKey, const std::string& valueName);
    // Deletes the named sub key of the base key with everything below it.
    // False when it is missing (or the name is empty: the base key stays).
    bool DeleteSubKeyTree(const std::string& subKeyName);

    plat::registry::Root root() const { return m_root; }
    const std::string& basePath() const { return m_basePath; }
    uint32_t view() const { return m_view; }

private:
    // Full path of base + sub key; false (nothing opened) before Init or when
    // the key does not exist.
    bool Open(const std::string& subKey, std::string& fullPath) const;
    // Full path of base + sub key for a writer; false before Init.
    bool WritePath(const std::string& subKey, std::string& fullPath) const;

    plat::registry::Root m_root = plat::registry::Root::LocalMachine;
    std::string m_basePath;
    bool m_initialised = false;
    uint32_t m_view = 0;
};

}  // namespace qln::lowlevel
