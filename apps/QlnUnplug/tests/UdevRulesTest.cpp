// Which rules files name the maker's scanners: an exact match per rule.
#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>

#include "qlnunplug/UdevRules.h"

namespace fs = std::filesystem;

using namespace qln::unplug;

namespace {

// The search formats this as "2e5a", the text the cases below use in varied forms.
constexpr uint16_t kVendor = 0x2E5A;

// Each case is a whole rules text, so line joining, parsing and judging are tested together. The
// false cases hold the id or the SCSI matches in places that must not count: a comment, another
// operator, a longer value, another key or two separate rules.
TEST(UdevRules, ExactMatchPerRule) {
    struct Case {
        const char* what;
        const char* text;
        bool names;
    } cases[] = {
        {"the package's rule", "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"2e5a\", MODE=\"0660\"\n", true},
        {"ATTRS, upper case", "ATTRS{idVendor}==\"2E5A\", MODE=\"0666\"\n", true},
        {"SCSI generic type 6", "SUBSYSTEM==\"scsi_generic\", ATTRS{type}==\"6\", GROUP=\"scanner\"\n", true},
        {"SCSI generic of another type", "SUBSYSTEM==\"scsi_generic\", ATTRS{type}==\"5\", GROUP=\"cdrom\"\n", false},
        {"type 6 in one rule, scsi_generic in the next",
         "ATTRS{type}==\"6\", GROUP=\"x\"\nSUBSYSTEM==\"scsi_generic\", GROUP=\"y\"\n", false},
        {"another vendor next to ours in the text", "ATTRS{idVendor}==\"04b8\", MODE=\"0666\" # 2e5a\n", false},
        {"a comment naming ours", "# ATTRS{idVendor}==\"2e5a\"\n", false},
        {"an assignment, not a match", "ATTR{idVendor}=\"2e5a\"\n", false},
        {"a not-equal match", "ATTRS{idVendor}!=\"2e5a\", GOTO=\"end\"\n", false},
        {"a longer id", "ATTRS{idVendor}==\"2e5a1\"\n", false},
        {"a pattern is not an exact id", "ATTRS{idVendor}==\"2e5?\"\n", false},
        {"another key", "ATTRS{idProduct}==\"2e5a\"\n", false},
        {"continued line", "SUBSYSTEM==\"usb\", \\\n  ATTRS{idVendor}==\"2e5a\", MODE=\"0666\"\n", true},
        {"broken before ours", "SUBSYSTEM=usb, ATTRS{idVendor}==\"2e5a\"\n", false},
        {"ours after a broken line", "garbage \"\nATTRS{idVendor}==\"2e5a\"\n", true},
        {"empty", "", false},
        {"CRLF lines", "ATTRS{idVendor}==\"2e5a\", MODE=\"0666\"\r\n", true},
        {"no final line end", "ATTRS{idVendor}==\"2e5a\"", true},
    };
    // The description goes into the failure message, as all cases share one check.
    for (const auto& c : cases)
        EXPECT_EQ(RulesTextNamesMakerScanners(c.text, kVendor), c.names) << c.what;
}

TEST(UdevRules, ParsedMatchesOfARule) {
    // The comment and the empty line give no rule, so one rule with four matches is expected. It
    // covers a value with pattern characters, a key with an attribute, two-character operators and
    // an escaped quote.
    const auto rules = ParseUdevRules("# x\n\nKERNEL==\"sg[0-9]*\", ATTRS{type}==\"6\", MODE:=\"0660\", TAG+=\"a\\\"b\"\n");
    ASSERT_EQ(rules.size(), 1u);
    ASSERT_EQ(rules[0].size(), 4u);
    EXPECT_EQ(rules[0][0].key, "KERNEL");
    EXPECT_EQ(rules[0][0].value, "sg[0-9]*");
    EXPECT_EQ(rules[0][1].key, "ATTRS{type}");
    EXPECT_EQ(rules[0][2].op, ":=");
    EXPECT_EQ(rules[0][3].op, "+=");
    // The value is the four characters a, \, " and b: the backslash is kept.
    EXPECT_EQ(rules[0][3].value, "a\\\"b");
}

// Two files qualify, one by vendor id and one by the SCSI form. The others each fail for a
// different reason: another vendor, another extension, a link, a folder or a rule without the
// maker.
TEST(UdevRules, FolderWalkFindsOnlyTheMakersRegularRulesFiles) {
    char tmpl[] = "/tmp/qlnunplug_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const fs::path root = tmpl;
    const fs::path etc = root / "etc", lib = root / "lib";
    fs::create_directories(etc);
    fs::create_directories(lib);
    const auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
    write(etc / "70-qln-scanners.rules", "ATTRS{idVendor}==\"2e5a\", MODE=\"0666\"\n");
    write(lib / "70-spanlar-scanner.rules", "SUBSYSTEM==\"scsi_generic\", ATTRS{type}==\"6\", GROUP=\"scanner\"\n");
    write(etc / "50-other.rules", "ATTRS{idVendor}==\"04b8\", MODE=\"0666\" # not 2e5a\n");
    write(etc / "notes.txt", "ATTRS{idVendor}==\"2e5a\"\n");
    // A link (a masked rule, or one pointing at ours) is never taken.
    fs::create_symlink(etc / "70-qln-scanners.rules", etc / "71-link.rules");
    // A link to itself could never be resolved; opening it has to fail without stopping the walk.
    fs::create_symlink(etc / "loop.rules", etc / "loop.rules");
    // A folder can be opened for reading, so this one is turned away by the regular file check and
    // not by the open.
    fs::create_directories(etc / "dir.rules");
    // Many harmless files show that the walk goes through a large folder and still returns just
    // the right one.
    for (int i = 0; i < 10000; ++i)
        write(lib / ("80-many-" + std::to_string(i) + ".rules"), "KERNEL==\"sg0\"\n");
    // The missing folder must be skipped without losing the results of the other two.
    const auto found = FindMakerRulesFiles({etc, lib, root / "missing"}, kVendor);
    // The comparison depends on the sorted result: "etc" comes before "lib".
    EXPECT_EQ(found, (std::vector<fs::path>{etc / "70-qln-scanners.rules", lib / "70-spanlar-scanner.rules"}));
    fs::remove_all(root);
}

}  // namespace
