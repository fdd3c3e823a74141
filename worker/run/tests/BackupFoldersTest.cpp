#include "run/BackupFolders.h"

#include <gtest/gtest.h>

#include <string>

#include "environment/StandardFolders.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

struct RootedCase {
  std::string serial;
  std::string root;
  int n;
  std::string path;
};

class RootedBackupTest : public ::testing::TestWithParam<RootedCase> {};

TEST_P(RootedBackupTest, Path) {
  const RootedCase& c = GetParam();
  EXPECT_EQ(BuildCalibrationBackupPath(kBackupRooted, c.serial, c.root, c.n), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Kind2, RootedBackupTest,
    ::testing::Values(RootedCase{"ABC12345", "/srv/backups", 3, "/srv/backups/CalibrationBackup/ABC/ABC12345"},
                      RootedCase{"ABC12345", "/srv/backups/", 3, "/srv/backups/CalibrationBackup/ABC/ABC12345"},
                      RootedCase{"ABC12345", "/srv/backups", -1, "/srv/backups/CalibrationBackup/ABC12345/ABC12345"},
                      RootedCase{"ABC12345", "/srv/backups", 8, "/srv/backups/CalibrationBackup/ABC12345/ABC12345"},
                      RootedCase{"ABC12345", "/srv/backups", 50, "/srv/backups/CalibrationBackup/ABC12345/ABC12345"},
                      RootedCase{"ABC12345", "/srv/backups", 0, "/srv/backups/CalibrationBackup/ABC12345"},
                      RootedCase{"../x/y", "/srv", 2, "/srv/CalibrationBackup/__/___x_y"},
                      RootedCase{"", "/srv/backups", 3, ""}));

TEST(BackupFolders, TemporaryAndAutomaticLieBelowTheProductDataFolder) {
  plat::testing::TempRoot root;
  const auto data = environment::GetProgramDataFolder();
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(BuildCalibrationBackupPath(kBackupTemporary, "SN1", "/ignored", 3), (data / "TempBackup" / "SN1").string());
  EXPECT_EQ(BuildCalibrationBackupPath(7, "SN1", "", -1), (data / "TempBackup" / "SN1").string());
  EXPECT_EQ(BuildCalibrationBackupPath(kBackupAutomatic, "SN1", "", -1), (data / "AutoBackup" / "SN1").string());
  EXPECT_EQ(BuildCalibrationBackupPath(kBackupAutomatic, "a/..", "", -1), (data / "AutoBackup" / "a___").string());
  for (int kind : {0, 1, 2})
    EXPECT_EQ(BuildCalibrationBackupPath(kind, "", "/srv", -1), "") << kind;
}

}  // namespace
}  // namespace qln::worker
