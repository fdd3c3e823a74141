// The device rules an installation of the scanners may leave in the udev
// rules folders: which rules name the maker's scanners. Each rule is parsed
// on its own (key, operator, value), so only a rule that matches exactly
// counts, never a neighbour's vendor id or a comment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qln::unplug {

struct UdevMatch {
    std::string key;   // "ATTRS{idVendor}", "SUBSYSTEM"
    std::string op;    // "==", "!=", "=", "+=", ...
    std::string value; // without the quotes
};

// The rules of a rules file's text: one per logical line (a backslash at a
// line's end continues it), comments and blank lines dropped; a rule whose
// syntax is broken is dropped from that broken pair on.
std::vector<std::vector<UdevMatch>> ParseUdevRules(std::string_view text);

// A rule that names the maker's scanners: an ATTR{idVendor} or ATTRS{idVendor}
// match ("==") of the vendor id (hex, any case), or the SCSI generic rule of
// peripheral type 6 (SUBSYSTEM=="scsi_generic" with ATTRS{type}=="6").
bool RuleNamesMakerScanners(const std::vector<UdevMatch>& rule, uint16_t vendorId);
bool RulesTextNamesMakerScanners(std::string_view text, uint16_t vendorId);

// The rules files ("*.rules", regular files, not links: a link there masks a
// rule) of the folders whose rules name the maker's scanners, sorted. A
// folder that cannot be read counts as empty; a file larger than
// kRulesFileMax is not one the installation wrote and is skipped.
inline constexpr std::uintmax_t kRulesFileMax = 1 << 20;
std::vector<std::filesystem::path> FindMakerRulesFiles(const std::vector<std::filesystem::path>& folders,
                                                       uint16_t vendorId);

}  // namespace qln::unplug
