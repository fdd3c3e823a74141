#include "qlnsane/VersionFieldPath.h"

#include <array>
#include <string_view>

namespace qln::sane {
namespace {

constexpr std::array<std::string_view, 12> kFieldNames{
    "CompanyName",    "FileDescription",  "FileVersion", "InternalName",
    "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion",
    "Comments",       "LegalTrademarks",  "PrivateBuild", "SpecialBuild"};

}  // namespace

std::optional<std::string> VersionFieldPath(int field, int language, int codePage) {
  if (language != 1033) return std::nullopt;
  std::string_view page;
  if (codePage == 1200) {
    page = "04B0";
  } else if (codePage == 1252) {
    page = "04E4";
  } else {
    return std::nullopt;
  }
  if (field < 1 || field > static_cast<int>(kFieldNames.size())) return std::nullopt;
  std::string path = "\\StringFileInfo\\0409";
  path.append(page);
  path += '\\';
  path.append(kFieldNames[static_cast<std::size_t>(field - 1)]);
  return path;
}

}  // namespace qln::sane
