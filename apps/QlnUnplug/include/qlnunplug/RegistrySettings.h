// The driver removal program's registry access: one key below a root, every
// operation opening base path + sub-path, doing one thing and closing it
// again (CRegKeyHolder). The 32-bit and 64-bit views are one store on this
// system and there are no registry transactions, so the kind only chooses
// the view flag the holder passes on.
#pragma once

#include <cstdint>
#include <string>

#include "lowlevel/settings/reg_key_holder.h"
#include "platform/registry.h"

namespace qln::unplug {

class RegistrySettings {
public:
    // kind 1: the 32-bit view, 2: the 64-bit view, otherwise none.
    RegistrySettings(plat::registry::Root root, int kind);

    // The base key path; a backslash is appended when it lacks one.
    void SetPath(const std::string& path);
    const std::string& Path() const { return m_path; }

    long EnumKey(const std::string& subPath, uint32_t index, std::string& name);
    long EnumValue(const std::string& subPath, uint32_t index, std::string& name, std::string& text);
    bool ReadString(const std::string& subPath, const std::string& name, std::string& value);
    std::string ReadString(const std::string& subPath, const std::string& name, const std::string& def);
    bool ReadNumber(const std::string& subPath, const std::string& name, uint32_t& value);
    uint32_t ReadNumber(const std::string& subPath, const std::string& name, uint32_t def);
    uint32_t ReadNumber(const std::string& subPath, const std::string& name, uint32_t def, uint32_t min, uint32_t max);
    bool ReadFlag(const std::string& subPath, const std::string& name, bool def);
    double ReadReal(const std::string& subPath, const std::string& name, double def, double min, double max);
    void WriteString(const std::string& subPath, const std::string& name, const std::string& value);
    void WriteNumber(const std::string& subPath, const std::string& name, uint32_t value);
    void WriteReal(const std::string& subPath, const std::string& name, double value);

private:
    lowlevel::CRegKeyHolder& Holder();

    plat::registry::Root m_root;
    std::string m_path;
    lowlevel::CRegKeyHolder m_holder;
};

}  // namespace qln::unplug
