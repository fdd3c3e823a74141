#include "settings/TaskSettingsInteractive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

using testing::WriteText;

class InteractiveSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

struct UrlCase {
  const char* keys;
  QlnResult result;
  bool record;
};

class QrCodeUrlTest : public InteractiveSettingsTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(QrCodeUrlTest, AnAddressNeedsFiveCharacters) {
  Load(std::string("[Check_QR_Code]\r\n") + GetParam().keys);
  CTaskSettingsCheck_QR_Code s;
  EXPECT_EQ(s.ReadTaskSettings(ini), GetParam().result);
  ASSERT_EQ(s.Parameters() != nullptr, GetParam().record);
  if (GetParam().record) {
    EXPECT_EQ(s.Parameters()->URL, s.URL);
    EXPECT_EQ(s.CloneParameters()->URL, s.URL);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QrCodeUrlTest,
                         ::testing::Values(UrlCase{"URL = abcd\r\n", ToQlnResult(1089), false},
                                           UrlCase{"URL = abcde\r\n", 0, true}, UrlCase{"", ToQlnResult(1089), false},
                                           UrlCase{"URL = https://example.test/x?y=1\r\n", 0, true}));

struct LedCase {
  const char* keys;
  bool before, after;
};

class LedButtonTest : public InteractiveSettingsTest, public ::testing::WithParamInterface<LedCase> {};

TEST_P(LedButtonTest, AMissingOrEmptyFlagKeepsTheField) {
  Load(std::string("[CheckLED]\r\n") + GetParam().keys);
  CTaskSettingsCheckLED s;
  s.RequireButtonPress = GetParam().before;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.RequireButtonPress, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cases, LedButtonTest,
                         ::testing::Values(LedCase{"RequireButtonPress = 1\r\n", false, true},
                                           LedCase{"RequireButtonPress =\r\n", false, false},
                                           LedCase{"RequireButtonPress =\r\n", true, true},
                                           LedCase{"RequireButtonPress = 0\r\n", true, false}));

TEST_F(InteractiveSettingsTest, FinalizeDefaultsAndKeys) {
  Load("[FinalizeFidello]\r\n");
  CTaskSettingsFinalizeFidello s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_TRUE(s.CheckStatistics);
  EXPECT_FALSE(s.ResetStatistics);
  EXPECT_FALSE(s.ClearParameterBlock);
  EXPECT_FALSE(s.ClearSerialNumber);
  EXPECT_EQ(s.MessageAfter_OnDialog, "");
  Load("[FinalizeFidello]\r\nCheckStatistics = 0\r\nClearSerialNumber = 1\r\nMessageAfter_OnDialog = Done\r\n");
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_FALSE(s.CheckStatistics);
  EXPECT_TRUE(s.ClearSerialNumber);
  EXPECT_EQ(s.MessageAfter_OnDialog, "Done");
}

TEST_F(InteractiveSettingsTest, KeysFreeSectionsReadOnlyTheCommonKeys) {
  Load("[Setup]\r\nErrorFlow = Stop\r\n[CheckKey]\r\nLogLevel = 3\r\nCycles = -1\r\nURL = ab\r\n"
       "[CheckSensor]\r\nLimitLightTest = -1\r\n[CleanScanner]\r\nRequireButtonPress = x\r\n");
  std::unique_ptr<CTaskSettingsBase> all[] = {std::make_unique<CTaskSettingsCheckKey>(),
                                              std::make_unique<CTaskSettingsCheckSensor>(),
                                              std::make_unique<CTaskSettingsCleanScanner>()};
  for (auto& s : all) EXPECT_EQ(s->ReadSettings(ini, nullptr), 0u) << s->SectionName();
  EXPECT_EQ(all[0]->LogLevel, 3);
}

}  // namespace
}  // namespace qln::worker
