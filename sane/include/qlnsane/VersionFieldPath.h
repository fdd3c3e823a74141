// The query path of a version-record text: only US English (1033) with the
// UTF-16 (1200) or Western (1252) code page has one.
#pragma once

#include <optional>
#include <string>

namespace qln::sane {

// field 1..12: CompanyName .. SpecialBuild; anything else gives no path.
std::optional<std::string> VersionFieldPath(int field, int language, int codePage);

}  // namespace qln::sane
