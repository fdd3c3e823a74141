#include "settings/TaskSettingsOperatorChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsCollection.h"

namespace qln::worker {
namespace {

class OperatorCheckSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

struct ConfirmCase {
  const char* name;
  const char* keys;
  std::vector<std::string> texts;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.name; }

class UserConfirmTest : public OperatorCheckSettingsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(UserConfirmTest, TextsCountFromText1UpToTheFirstGap) {
  const ConfirmCase& c = GetParam();
  Load("CheckUserConfirm", c.keys);
  CTaskSettingsCheckUserConfirm settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  const UserConfirmParamRecord& r = *settings.Parameters();
  EXPECT_EQ(r.TextCount, static_cast<int32_t>(c.texts.size()));
  for (std::size_t i = 0; i < r.Texts.size(); ++i) {
    EXPECT_EQ(r.Texts[i], i < c.texts.size() ? c.texts[i] : "") << i;
  }
}

std::string Numbered(int last) {
  std::string keys;
  for (int n = 1; n <= last; ++n) keys += "Text" + std::to_string(n) + " = line " + std::to_string(n) + "\r\n";
  return keys;
}
const std::string kTwelve = Numbered(12);

INSTANTIATE_TEST_SUITE_P(
    Cases, UserConfirmTest,
    ::testing::Values(
        ConfirmCase{"GapAfterTwo", "Text1 = Lid closed\r\nText2 = Cable fixed\r\nText4 = not read\r\n",
                    {"Lid closed", "Cable fixed"}},
        ConfirmCase{"TwelveGiveTen", kTwelve.c_str(),
                    {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9",
                     "line 10"}},
        ConfirmCase{"NoText1", "Text2 = second\r\nText3 = third\r\n", {}},
        ConfirmCase{"EmptyText1", "Text1 =\r\nText2 = second\r\n", {}},
        // Texts are taken as the parser loaded them, without escapes.
        ConfirmCase{"RawText", "Text1 = 50% \\n done ; ok\r\n", {"50% \\n done ; ok"}},
        ConfirmCase{"NoSection", "", {}},
        // A repeated section adds its keys to the first.
        ConfirmCase{"RepeatedSection",
                    "Text1 = first\r\n[CheckSound]\r\nText2 = not this\r\n[CheckUserConfirm]\r\nText2 = second\r\n",
                    {"first", "second"}}));

TEST_F(OperatorCheckSettingsTest, AnEmptyVisualCheckSectionKeepsTheValuesAsCreated) {
  Load("[CheckVisually]\r\n[CheckSound]\r\n[CheckUSB3]\r\n");
  CTaskSettingsCheckVisually visual;
  ASSERT_EQ(visual.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(visual.Parameters()->BlackPoint, 180);
  EXPECT_EQ(visual.Parameters()->StartText, "");
  EXPECT_TRUE(visual.Parameters()->WhiteReference.empty());
  EXPECT_EQ(visual.Parameters()->ReadBarCodeTask, nullptr);
  EXPECT_EQ(visual.Parameters()->CalibrateBasicTask, nullptr);
  CTaskSettingsCheckSound sound;
  ASSERT_EQ(sound.ReadTaskSettings(ini), 0u);
  EXPECT_FALSE(sound.Parameters()->ContScanning);
  CTaskSettingsCheckUSB3 usb;
  ASSERT_EQ(usb.ReadTaskSettings(ini), 0u);
  EXPECT_FALSE(usb.Parameters()->AutoRun);
  EXPECT_EQ(usb.Parameters()->Times4Mb, 10);
  EXPECT_TRUE(usb.Parameters()->AlwaysUseError);
}

struct Usb3Case {
  const char* keys;
  bool autoRun;
  int32_t times;
  bool alwaysUseError;
};

void PrintTo(const Usb3Case& c, std::ostream* out) { *out << c.keys; }

class Usb3Test : public OperatorCheckSettingsTest, public ::testing::WithParamInterface<Usb3Case> {};

TEST_P(Usb3Test, ValuesAreTaken) {
  const Usb3Case& c = GetParam();
  Load("CheckUSB3", c.keys);
  CTaskSettingsCheckUSB3 settings;
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.Parameters()->AutoRun, c.autoRun);
  EXPECT_EQ(settings.Parameters()->Times4Mb, c.times);
  EXPECT_EQ(settings.Parameters()->AlwaysUseError, c.alwaysUseError);
}

INSTANTIATE_TEST_SUITE_P(Cases, Usb3Test,
                         ::testing::Values(Usb3Case{"Times4Mb = 0\r\n", false, 0, true},
                                           Usb3Case{"AutoRun = 1\r\nTimes4Mb = 4\r\nAlwaysUseError = 0\r\n", true,
                                                    4, false},
                                           Usb3Case{"AutoRun = yes\r\nTimes4Mb = 12MB\r\nAlwaysUseError = x\r\n",
                                                    false, 12, true}));

TEST_F(OperatorCheckSettingsTest, Usb3RefusesANegativeTransferCount) {
  Load("CheckUSB3", "Times4Mb = -4\r\n");
  CTaskSettingsCheckUSB3 settings;
  EXPECT_EQ(settings.ReadTaskSettings(ini), ToQlnResult(1084));
}

TEST_F(OperatorCheckSettingsTest, TheFactoryReadsEachCheckFromItsSection) {
  Load("[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[Tasks]\r\nTaskCheckVisually = 1\r\n"
       "TaskCheckSound = 1\r\nTaskCheckUSB3 = 1\r\nTaskCheckUserConfirm = 1\r\n"
       "[CheckVisually]\r\nBlackPoint = 150\r\nStartText = Look at the stripes\r\n[CheckSound]\r\nContScanning = 1\r\n"
       "[CheckUSB3]\r\nTimes4Mb = 3\r\n[CheckUserConfirm]\r\nText1 = Done\r\n");
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  ASSERT_EQ(collection.CreateTaskSettings(path, "Tasks", numbers), 0u);
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 80, 81, 85, 86}));
  auto* visual = dynamic_cast<CTaskSettingsCheckVisually*>(collection.At(1));
  auto* sound = dynamic_cast<CTaskSettingsCheckSound*>(collection.At(2));
  auto* usb = dynamic_cast<CTaskSettingsCheckUSB3*>(collection.At(3));
  auto* confirm = dynamic_cast<CTaskSettingsCheckUserConfirm*>(collection.At(4));
  ASSERT_TRUE(visual && sound && usb && confirm);
  EXPECT_EQ(visual->Parameters()->BlackPoint, 150);
  EXPECT_EQ(visual->Parameters()->StartText, "Look at the stripes");
  EXPECT_TRUE(sound->Parameters()->ContScanning);
  EXPECT_EQ(usb->Parameters()->Times4Mb, 3);
  EXPECT_EQ(confirm->Parameters()->TextCount, 1);
  // Each task gets a copy of its own.
  auto copy = visual->CloneParameters();
  copy->StartText = "changed";
  copy->WhiteReference.push_back(250.0);
  EXPECT_EQ(visual->Parameters()->StartText, "Look at the stripes");
  EXPECT_TRUE(visual->Parameters()->WhiteReference.empty());
}

}  // namespace
}  // namespace qln::worker
