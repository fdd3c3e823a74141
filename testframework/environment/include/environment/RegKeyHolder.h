// The registry key holder of the test suite: the scanner library's holder
// (lowlevel/settings/reg_key_holder.h) under the names the suite's code uses.
#pragma once
#include <cstdint>
#include <string>

#include "lowlevel/settings/reg_key_holder.h"

namespace qln::environment {

class CRegKeyHolder : public lowlevel::CRegKeyHolder {
public:
    using lowlevel::CRegKeyHolder::CRegKeyHolder;
    using lowlevel::CRegKeyHolder::EnumSubKey;

    // True and `value` set only for a REG_DWORD value.
    bool GetDword(const std::string& subKey, const std::string& valueName, uint32_t& value) {
        return ReadDword(subKey, valueName, value);
    }

    // Name of the index-th sub key; the suite passes the name before the index.
    long EnumSubKey(const std::string& subKey, std::string& name, uint32_t index) {
        return lowlevel::CRegKeyHolder::EnumSubKey(subKey, index, name);
    }
};

}  // namespace qln::environment
