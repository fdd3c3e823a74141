/*
 * Reads, writes and lists registry values below one base path by handing each call to the single
 * CRegKeyHolder the object owns. SetPath has to come first: until a path longer than a lone
 * backslash is set, reads give their default or false, enumerations report their end and writes do
 * nothing. Each method makes that check itself, then takes the holder from Holder(), which sets it
 * up again only when the base path has changed. A later SetPath therefore redirects every call
 * after it.
 */
#include "qlnunplug/RegistrySettings.h"

#include "platform/winerror.h"

namespace qln::unplug {
namespace {

// CRegKeyHolder's selector: 0 the 32-bit view, 1 the 64-bit one, 2 none.
int HolderSelector(int kind) { return kind == 1 ? 0 : kind == 2 ? 1 : 2; }

// Ends a sub-path with one backslash, so "General" becomes "General\". An empty one stays empty
// and means the base key itself; a backslash added there would double the one that ends the base
// path.
std::string SubKey(const std::string& subPath) {
    if (subPath.empty() || subPath.back() == '\\')
        return subPath;
    return subPath + "\\";
}

}  // namespace

// The holder gets only its view here; root and path reach it on first use, through Holder().
RegistrySettings::RegistrySettings(plat::registry::Root root, int kind)
    : m_root(root), m_holder(HolderSelector(kind)) {}

void RegistrySettings::SetPath(const std::string& path) {
    m_path = path;
    // An empty path becomes a lone backslash, so the length checks treat it like a path that was
    // never set.
    if (m_path.empty() || m_path.back() != '\\')
        m_path.push_back('\\');
}

lowlevel::CRegKeyHolder& RegistrySettings::Holder() {
    // A path of a backslash alone is the root's own key, which the holder
    // does not take: every read of it finds nothing.
    if (m_path.size() > 1 && m_holder.basePath() != m_path)
        m_holder.Init(m_root, m_path);
    return m_holder;
}

long RegistrySettings::EnumKey(const std::string& subPath, uint32_t index, std::string& name) {
    // Reporting the end of the list lets a caller's loop over the index stop at once, as for a key
    // without sub-keys.
    if (m_path.size() <= 1)
        return plat::kErrorNoMoreItems;
    return Holder().EnumSubKey(SubKey(subPath), index, name);
}

long RegistrySettings::EnumValue(const std::string& subPath, uint32_t index, std::string& name, std::string& text) {
    if (m_path.size() <= 1)
        return plat::kErrorNoMoreItems;
    // The holder takes the name before the index, the other way round from this method.
    return Holder().EnumValue(SubKey(subPath), name, index, text);
}

bool RegistrySettings::ReadString(const std::string& subPath, const std::string& name, std::string& value) {
    return m_path.size() > 1 && Holder().ReadString(SubKey(subPath), name, value);
}

std::string RegistrySettings::ReadString(const std::string& subPath, const std::string& name, const std::string& def) {
    return m_path.size() > 1 ? Holder().ReadStringOr(SubKey(subPath), name, def) : def;
}

bool RegistrySettings::ReadNumber(const std::string& subPath, const std::string& name, uint32_t& value) {
    return m_path.size() > 1 && Holder().ReadDword(SubKey(subPath), name, value);
}

uint32_t RegistrySettings::ReadNumber(const std::string& subPath, const std::string& name, uint32_t def) {
    return m_path.size() > 1 ? Holder().ReadDwordOr(SubKey(subPath), name, def) : def;
}

uint32_t RegistrySettings::ReadNumber(const std::string& subPath, const std::string& name, uint32_t def, uint32_t min,
                                      uint32_t max) {
    // Without a base path the default is returned as it is, not checked against min and max.
    return m_path.size() > 1 ? Holder().ReadDwordOr(SubKey(subPath), name, def, min, max) : def;
}

bool RegistrySettings::ReadFlag(const std::string& subPath, const std::string& name, bool def) {
    return m_path.size() > 1 ? Holder().ReadBoolOr(SubKey(subPath), name, def) : def;
}

double RegistrySettings::ReadReal(const std::string& subPath, const std::string& name, double def, double min,
                                  double max) {
    return m_path.size() > 1 ? Holder().ReadDoubleOr(SubKey(subPath), name, def, min, max) : def;
}

void RegistrySettings::WriteString(const std::string& subPath, const std::string& name, const std::string& value) {
    if (m_path.size() > 1)
        Holder().SetStringValue(SubKey(subPath), name, value.c_str());
}

void RegistrySettings::WriteNumber(const std::string& subPath, const std::string& name, uint32_t value) {
    if (m_path.size() > 1)
        Holder().SetDword(SubKey(subPath), name, value);
}

void RegistrySettings::WriteReal(const std::string& subPath, const std::string& name, double value) {
    if (m_path.size() > 1)
        Holder().SetDouble(SubKey(subPath), name, value);
}

}  // namespace qln::unplug
