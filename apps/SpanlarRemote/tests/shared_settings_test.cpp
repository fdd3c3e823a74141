// The remote scan server and the scanning application read [SharedScanner]
// of one Settings.ini through the same accessor: both see the same values.
#include <gtest/gtest.h>

#include <fstream>

#include "lowlevel/settings/settings_ini.h"
#include "qln_test_root.h"
#include "remote/port_server.h"

namespace qln::remote {
namespace {

TEST(SharedScannerSettingsFile, ServerAndApplicationReadTheSameValues) {
    const struct {
        const char* content;
        const char* name;
        bool enabled;
        bool detectionEnabled;
    } cases[] = {
        {"", "", false, true},
        {"[SharedScanner]\nName=Front desk\nEnabled=1\nDetectionEnabled=0\nPort=40001\nDetectionPort=40002\n",
         "Front desk", true, false},
        {"[SharedScanner]\nEnabled=7\nDetectionEnabled=x\n", "", true, false},
    };
    plat::testing::TempRoot root;
    const std::string ini = root.sub("Settings.ini");
    const std::string noSharing = root.sub("none.ini");
    for (const auto& c : cases) {
        std::ofstream(ini, std::ios::trunc) << c.content;
        const SharedScannerSettings server = SharedScannerSettings::Load(ini, noSharing);
        const lowlevel::CSettingsIni app(ini);
        EXPECT_EQ(server.name, c.name) << c.content;
        EXPECT_EQ(app.GetSharedScannerName(), c.name) << c.content;
        EXPECT_EQ(server.enabled, c.enabled) << c.content;
        EXPECT_EQ(app.GetSharedScannerEnabled(), c.enabled) << c.content;
        EXPECT_EQ(server.detectionEnabled, c.detectionEnabled) << c.content;
        EXPECT_EQ(app.GetSharedScannerDetectionEnabled(), c.detectionEnabled) << c.content;
        EXPECT_EQ(server.port, app.GetSharedScannerPort()) << c.content;
        EXPECT_EQ(server.detectionPort, app.GetSharedScannerDetectionPort()) << c.content;
    }
    // A name longer than a scanner's display name is cut; one past the
    // accessor's buffer is no name at all.
    std::ofstream(ini, std::ios::trunc) << "[SharedScanner]\nName=" << std::string(100, 'n') << "\n";
    EXPECT_EQ(SharedScannerSettings::Load(ini, noSharing).name, std::string(kSharedScannerNameMax, 'n'));
    std::ofstream(ini, std::ios::trunc) << "[SharedScanner]\nName=" << std::string(300, 'n') << "\n";
    EXPECT_EQ(SharedScannerSettings::Load(ini, noSharing).name, "");
}

}  // namespace
}  // namespace qln::remote
