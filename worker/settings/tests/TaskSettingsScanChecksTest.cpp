#include "settings/TaskSettingsScanChecks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsCollection.h"
#include "WorkerTestSupport.h"

namespace qln::worker {
namespace {

class ScanCheckSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

// --- stop-start check ---

struct StopStartCase {
  const char* name;
  const char* keys;
  QlnResult result;
  double limit;
  int32_t dpi, stops, color;
  double offset, length;
  // The key the error report names; empty: no report.
  const char* failedKey;
};

void PrintTo(const StopStartCase& c, std::ostream* out) { *out << c.name; }

class StopStartTest : public ScanCheckSettingsTest, public ::testing::WithParamInterface<StopStartCase> {};

TEST_P(StopStartTest, LimitAndDpiAreRequiredInThatOrder) {
  const StopStartCase& c = GetParam();
  Load("CheckStopStartInScan", c.keys);
  CTaskSettingsStopStartinScan s;
  EXPECT_EQ(s.ReadTaskSettings(ini), c.result);
  EXPECT_DOUBLE_EQ(s.Limit, c.limit);
  EXPECT_EQ(s.DPI, c.dpi);
  EXPECT_EQ(s.NumberOfStops, c.stops);
  EXPECT_EQ(s.ColorScan, c.color);
  EXPECT_DOUBLE_EQ(s.ScanOffset_inch, c.offset);
  EXPECT_DOUBLE_EQ(s.ScanLength_inch, c.length);
  const std::string text = log.Text();
  if (*c.failedKey == '\0') {
    EXPECT_EQ(text, "");
  } else {
    EXPECT_NE(text.find("Section = CheckStopStartInScan\r\nKey = " + std::string(c.failedKey) + "\r\n"),
              std::string::npos)
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopStartTest,
    ::testing::Values(
        StopStartCase{"NoLimitLeavesDpiUnread", "DPI = 300\r\nNumberOfStops = 4\r\n", ToQlnResult(1084), -1.0, 600, 0,
                      1, -1.0, -1.0, "Limit"},
        StopStartCase{"OnlyLimitAndDpi", "Limit = 2.5\r\nDPI = 300\r\n", 0, 2.5, 300, 0, 1, -1.0, -1.0, ""},
        StopStartCase{"DpiOfLettersStopsBeforeTheStops", "Limit = 0\r\nDPI = abc\r\nNumberOfStops = 4\r\n",
                      ToQlnResult(1084), 0.0, 600, 0, 1, -1.0, -1.0, "DPI"},
        StopStartCase{"DpiBeyond32Bits", "Limit = 1\r\nDPI = 4294967296\r\nColorScan = 0\r\n", ToQlnResult(1084),
                      1.0, 600, 0, 1, -1.0, -1.0, "DPI"},
        StopStartCase{"EveryKey",
                      "Limit = 0.75\r\nDPI = 400\r\nNumberOfStops = 3\r\nColorScan = 0\r\nScanOffset_inch = 1.5\r\n"
                      "ScanLength_inch = 12\r\n",
                      0, 0.75, 400, 3, 0, 1.5, 12.0, ""},
        // A scan the window cannot hold is refused when the program is read.
        StopStartCase{"ResolutionZero", "Limit = 1\r\nDPI = 0\r\n", ToQlnResult(1084), 1.0, 0, 0, 1, -1.0, -1.0,
                      "DPI"},
        StopStartCase{"NegativeStops", "Limit = 1\r\nDPI = 300\r\nNumberOfStops = -3\r\n", ToQlnResult(1084), 1.0,
                      300, -3, 1, -1.0, -1.0, "NumberOfStops"},
        StopStartCase{"HugeLength", "Limit = 1\r\nDPI = 300\r\nScanLength_inch = 1e300\r\n", ToQlnResult(1084),
                      1.0, 300, 0, 1, -1.0, 1e300, "ScanLength_inch"},
        StopStartCase{"PlainNumberBeyond32BitsKeepsItsDefault",
                      "Limit = 1\r\nDPI = 300\r\nNumberOfStops = 99999999999\r\nColorScan = 4294967297\r\n", 0, 1.0,
                      300, 0, 1, -1.0, -1.0, ""},
        StopStartCase{"PlainKeysOfLettersKeepTheirDefaults",
                      "Limit = -3\r\nDPI = 200\r\nNumberOfStops = x\r\nColorScan = y\r\nScanOffset_inch = z\r\n", 0,
                      -3.0, 200, 0, 1, -1.0, -1.0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- CIS and IT8 match ---

struct MatchCase {
  const char* keys;
  QlnResult result;
};

class MatchLimitTest : public ScanCheckSettingsTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchLimitTest, BothTestsRefuseANegativeOrMissingLimitSilently) {
  Load(std::string("[CISMatch]\r\n") + GetParam().keys + "[IT8Match]\r\n" + GetParam().keys);
  CTaskSettingsCISMatch cis;
  CTaskSettingsIT8Match it8;
  EXPECT_EQ(cis.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(it8.ReadTaskSettings(ini), GetParam().result);
  EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchLimitTest,
                         ::testing::Values(MatchCase{"Limit = 0\r\n", 0}, MatchCase{"Limit = 1.25\r\n", 0},
                                           MatchCase{"Limit = -0.0000005\r\n", 0},
                                           MatchCase{"Limit = -0.5\r\n", ToQlnResult(933)},
                                           MatchCase{"", ToQlnResult(933)},
                                           MatchCase{"Limit =\r\n", ToQlnResult(933)},
                                           MatchCase{"Limit = abc\r\n", ToQlnResult(933)}));

TEST_F(ScanCheckSettingsTest, MatchTestsReadTheirOwnSections) {
  Load("[CISMatch]\r\nLimit = 2\r\n[IT8Match]\r\nLimit = -2\r\n");
  CTaskSettingsCISMatch cis;
  CTaskSettingsIT8Match it8;
  EXPECT_EQ(cis.ReadTaskSettings(ini), 0u);
  EXPECT_DOUBLE_EQ(cis.Limit, 2.0);
  EXPECT_EQ(it8.ReadTaskSettings(ini), ToQlnResult(933));
}

// --- save scan ---

struct SaveScanCase {
  const char* name;
  std::string keys;
  QlnResult result;
  int32_t count;
};

void PrintTo(const SaveScanCase& c, std::ostream* out) { *out << c.name; }

class SaveScanListTest : public ScanCheckSettingsTest, public ::testing::WithParamInterface<SaveScanCase> {};

TEST_P(SaveScanListTest, ListEndsAtTheFirstMissingShortOrRefusedEntry) {
  const SaveScanCase& c = GetParam();
  Load("SaveScan", c.keys);
  CTaskSettingsSaveScan s;
  EXPECT_EQ(s.ReadTaskSettings(ini), c.result);
  EXPECT_EQ(s.ScanList.Count, c.count);
  ASSERT_EQ(s.ScanList.Entries.size(), 100u);
}

const std::string kGood = "400,C,0,0,8.5,11,1.0";
std::string Entry(int index, const std::string& text) {
  char key[16];
  std::snprintf(key, sizeof key, "Scan_%02d", index);
  return std::string(key) + " = " + text + "\r\n";
}
std::string AllEntries(int last) {
  std::string keys;
  for (int i = 0; i <= last; ++i) keys += Entry(i, std::to_string(100 + i) + ",G,0,0,1,1,1");
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveScanListTest,
    ::testing::Values(
        SaveScanCase{"OneEntry", Entry(0, kGood), 0, 1},
        SaveScanCase{"NoEntry", "", ToQlnResult(1124), 0},
        SaveScanCase{"GapEndsTheList", Entry(0, kGood) + Entry(2, kGood), 0, 1},
        SaveScanCase{"FiveCharactersEndTheList", Entry(0, "600,C"), ToQlnResult(1124), 0},
        SaveScanCase{"FiveCharactersAfterAnEntry", Entry(0, kGood) + Entry(1, "600,C"), 0, 1},
        SaveScanCase{"Resolution99", Entry(0, "99,C,0,0,8.5,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"Resolution100", Entry(0, "100,C,0,0,8.5,11,1.0"), 0, 1},
        SaveScanCase{"Width005", Entry(0, "400,C,0,0,0.05,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"Width01", Entry(0, "400,C,0,0,0.1,11,1.0"), 0, 1},
        SaveScanCase{"LengthExactly01", Entry(0, "400,C,0,0,8.5,0.1,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"Length011", Entry(0, "400,C,0,0,8.5,0.11,1.0"), 0, 1},
        SaveScanCase{"Gamma0", Entry(0, "400,C,0,0,8.5,11,0"), ToQlnResult(1124), 0},
        SaveScanCase{"NegativeXOffset", Entry(0, "400,C,-0.5,0,8.5,11,1"), ToQlnResult(1124), 0},
        SaveScanCase{"NegativeYOffset", Entry(0, "400,C,0,-0.001,8.5,11,1"), ToQlnResult(1124), 0},
        SaveScanCase{"TinyNegativeOffsets", Entry(0, "400,C,-0.00005,-0.00005,8.5,11,1"), 0, 1},
        SaveScanCase{"SecondEntryRefusedKeepsTheFirst", Entry(0, kGood) + Entry(1, "99,C,0,0,8.5,11,1.0"),
                     ToQlnResult(1124), 1},
        SaveScanCase{"TooFewFields", Entry(0, "400,C,0,0,8.5,11"), ToQlnResult(1124), 0},
        SaveScanCase{"TooFewFieldsAfterAnEntry", Entry(0, kGood) + Entry(1, "400,C,0,0"), ToQlnResult(1124), 1},
        SaveScanCase{"TooManyFieldsAreIgnored", Entry(0, kGood + ",5,6"), 0, 1},
        SaveScanCase{"BlankBeforeTheModeIsTheMode", Entry(0, "400, C,0,0,8.5,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"ResolutionBeyond32Bits", Entry(0, "4294967696,C,0,0,8.5,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"WidthBeyondFloat", Entry(0, "400,C,0,0,1e39,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"NotANumber", Entry(0, "400,C,nan,0,8.5,11,1.0"), ToQlnResult(1124), 0},
        // The scan window holds 16-bit resolutions and 32-bit sizes in 1/1200 inch.
        SaveScanCase{"ResolutionBeyondTheWindow", Entry(0, "65536,C,0,0,8.5,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"LengthBeyondTheWindow", Entry(0, "400,C,0,0,8.5,1e30,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"OffsetBeyondTheWindow", Entry(0, "400,C,0,2e6,8.5,11,1.0"), ToQlnResult(1124), 0},
        SaveScanCase{"LargestResolution", Entry(0, "65535,C,0,0,8.5,11,1.0"), 0, 1},
        SaveScanCase{"LongTailIsIgnored", Entry(0, kGood + "," + std::string(6000, '9')), 0, 1},
        SaveScanCase{"LongResolutionIsRefused", Entry(0, std::string(6000, '9') + ",C,0,0,8.5,11,1"),
                     ToQlnResult(1124), 0},
        SaveScanCase{"LongTextWithoutSeparators", Entry(0, std::string(6000, 'x')), ToQlnResult(1124), 0},
        SaveScanCase{"NinetyNineEntries", AllEntries(98), 0, 99},
        SaveScanCase{"Scan99IsNeverRead", AllEntries(98) + Entry(99, "5,C,0,0,0,0,0"), 0, 99}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  char mode;
  bool color;
};

class SaveScanModeTest : public ScanCheckSettingsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SaveScanModeTest, ModeCharacterChoosesColourOrGrey) {
  Load("SaveScan", Entry(0, std::string("300,") + GetParam().mode + ",0,0,8.5,11,1.0"));
  CTaskSettingsSaveScan s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.ScanList.Entries[0].Color, GetParam().color) << GetParam().mode;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveScanModeTest,
                         ::testing::Values(ModeCase{'C', true}, ModeCase{'c', true}, ModeCase{'R', true},
                                           ModeCase{'r', true}, ModeCase{'1', true}, ModeCase{'G', false},
                                           ModeCase{'0', false}, ModeCase{'x', false}));

TEST_F(ScanCheckSettingsTest, SaveScanEntryHoldsItsWindow) {
  Load("SaveScan", Entry(0, kGood) + Entry(1, "150,g, 0.5,\t1.25,2,3,2.2"));
  CTaskSettingsSaveScan s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  ASSERT_EQ(s.ScanList.Count, 2);
  const SaveScanEntry& first = s.ScanList.Entries[0];
  EXPECT_TRUE(first.Color);
  EXPECT_EQ(first.Resolution, 400);
  EXPECT_DOUBLE_EQ(first.XOffset_inch, 0.0);
  EXPECT_DOUBLE_EQ(first.YOffset_inch, 0.0);
  EXPECT_DOUBLE_EQ(first.Width_inch, 8.5);
  EXPECT_DOUBLE_EQ(first.Length_inch, 11.0);
  EXPECT_DOUBLE_EQ(first.Gamma, 1.0);
  const SaveScanEntry& second = s.ScanList.Entries[1];
  EXPECT_FALSE(second.Color);
  EXPECT_EQ(second.Resolution, 150);
  // Read in single precision.
  EXPECT_DOUBLE_EQ(second.YOffset_inch, 1.25);
  EXPECT_DOUBLE_EQ(second.Gamma, static_cast<double>(2.2f));
  // The entries behind the list are as made.
  const SaveScanEntry& unused = s.ScanList.Entries[2];
  EXPECT_EQ(unused.Resolution, -1);
  EXPECT_TRUE(unused.Color);
  EXPECT_DOUBLE_EQ(unused.Width_inch, -1.0);
}

TEST_F(ScanCheckSettingsTest, SaveScanTextWithMissingFieldsWritesNothing) {
  Load("SaveScan", Entry(0, "300,G,1,2"));
  CTaskSettingsSaveScan s;
  ASSERT_EQ(s.ReadTaskSettings(ini), ToQlnResult(1124));
  const SaveScanEntry& entry = s.ScanList.Entries[0];
  EXPECT_EQ(entry.Resolution, -1);
  EXPECT_TRUE(entry.Color);
  EXPECT_DOUBLE_EQ(entry.XOffset_inch, -1.0);
}

TEST_F(ScanCheckSettingsTest, SaveScanReadAgainStartsAFreshList) {
  Load("SaveScan", Entry(0, kGood) + Entry(1, kGood));
  CTaskSettingsSaveScan s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  Load("SaveScan", Entry(0, "200,G,0,0,1,1,1"));
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(s.ScanList.Count, 1);
  EXPECT_EQ(s.ScanList.Entries[1].Resolution, -1);
}

// --- visual image quality ---

const std::map<std::string, std::string> kQualityKeys = {
    {"X-Offset_Inch", "1.5"}, {"Y-Offset_Inch", "2"},  {"Width_Inch", "8"},  {"Height_Inch", "6.5"},
    {"Resolution", "300"},    {"ScanSpeed", "50"},     {"Gamma", "2.2"},     {"WhitePoint", "250"},
    {"BlackPoint", "5"},      {"CFC_Use", "0"},        {"CFC_Depth_0_1_2", "2"}, {"LA_Use", "0"},
    {"CSC_Use", "0"},         {"RGB_Scan", "1"},       {"MaxRescanCount", "3"},  {"DPIMode", "4"},
};

std::string QualitySection(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> keys = kQualityKeys;
  for (const auto& [key, value] : changes) {
    if (value == "<none>") keys.erase(key);
    else keys[key] = value;
  }
  std::string text;
  for (const auto& [key, value] : keys) text += key + " = " + value + "\r\n";
  return text;
}

struct QualityCase {
  const char* name;
  std::map<std::string, std::string> changes;
  std::vector<std::string> failedKeys;
};

void PrintTo(const QualityCase& c, std::ostream* out) { *out << c.name; }

class VisualImageQualityTest : public ScanCheckSettingsTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(VisualImageQualityTest, EveryKeyIsRequiredAndEachFailureIsReported) {
  const QualityCase& c = GetParam();
  Load("VisualImageQuality", QualitySection(c.changes));
  CTaskSettingsVisualImageQuality s;
  EXPECT_EQ(s.ReadTaskSettings(ini), c.failedKeys.empty() ? 0u : ToQlnResult(1084));
  const std::string text = log.Text();
  std::size_t reports = 0;
  for (std::size_t at = text.find("Key = "); at != std::string::npos; at = text.find("Key = ", at + 1)) ++reports;
  EXPECT_EQ(reports, c.failedKeys.size()) << text;
  for (const std::string& key : c.failedKeys)
    EXPECT_NE(text.find("Section = VisualImageQuality\r\nKey = " + key + "\r\n"), std::string::npos) << key;
  ASSERT_NE(s.Parameters(), nullptr);
  // The keys after a failing one are still read.
  EXPECT_EQ(s.Parameters()->DPIMode, c.changes.count("DPIMode") ? -1 : 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VisualImageQualityTest,
    ::testing::Values(QualityCase{"AllKeys", {}, {}},
                      QualityCase{"FlagWordTrue", {{"CFC_Use", "true"}}, {"CFC_Use"}},
                      QualityCase{"FlagOne", {{"CFC_Use", "1"}}, {}},
                      QualityCase{"FlagTwo", {{"RGB_Scan", "2"}}, {"RGB_Scan"}},
                      QualityCase{"MissingAndLetters", {{"Gamma", "<none>"}, {"WhitePoint", "x"}}, {"Gamma", "WhitePoint"}},
                      QualityCase{"EmptyFirstKey", {{"X-Offset_Inch", ""}}, {"X-Offset_Inch"}},
                      QualityCase{"ResolutionBeyond32Bits", {{"Resolution", "99999999999"}}, {"Resolution"}},
                      QualityCase{"LastKeyMissing", {{"DPIMode", "<none>"}}, {"DPIMode"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanCheckSettingsTest, VisualImageQualityRecordHoldsTheKeysAndTheUnkeyedFields) {
  Load("VisualImageQuality", QualitySection({}));
  CTaskSettingsVisualImageQuality s;
  EXPECT_EQ(s.Parameters(), nullptr);
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  const VisualImageQualityParamRecord& r = *s.Parameters();
  EXPECT_EQ(r.ExtraValue1, -1);
  EXPECT_EQ(r.ExtraValue2, -1);
  EXPECT_FALSE(r.ExtraFlag);
  EXPECT_DOUBLE_EQ(r.XOffset_Inch, 1.5);
  EXPECT_DOUBLE_EQ(r.YOffset_Inch, 2.0);
  EXPECT_DOUBLE_EQ(r.Width_Inch, 8.0);
  EXPECT_DOUBLE_EQ(r.Height_Inch, 6.5);
  EXPECT_EQ(r.Resolution, 300);
  EXPECT_EQ(r.ScanSpeed, 50);
  EXPECT_DOUBLE_EQ(r.Gamma, 2.2);
  EXPECT_EQ(r.WhitePoint, 250);
  EXPECT_EQ(r.BlackPoint, 5);
  EXPECT_FALSE(r.CFC_Use);
  EXPECT_EQ(r.CFC_Depth, 2);
  EXPECT_FALSE(r.LA_Use);
  EXPECT_FALSE(r.CSC_Use);
  EXPECT_TRUE(r.RGB_Scan);
  EXPECT_EQ(r.MaxRescanCount, 3);
  EXPECT_EQ(r.DPIMode, 4);
  const std::unique_ptr<VisualImageQualityParamRecord> copy = s.CopyVisualImageQualityParameters();
  ASSERT_NE(copy.get(), s.Parameters());
  EXPECT_EQ(copy->Resolution, 300);
  EXPECT_TRUE(copy->RGB_Scan);
}

TEST_F(ScanCheckSettingsTest, VisualImageQualityFailedKeysKeepTheirInitialValues) {
  Load("VisualImageQuality", QualitySection({{"CFC_Use", "true"}, {"Gamma", "<none>"}, {"LA_Use", "<none>"}}));
  CTaskSettingsVisualImageQuality s;
  ASSERT_EQ(s.ReadTaskSettings(ini), ToQlnResult(1084));
  EXPECT_TRUE(s.Parameters()->CFC_Use);
  EXPECT_DOUBLE_EQ(s.Parameters()->Gamma, -1.0);
  EXPECT_TRUE(s.Parameters()->LA_Use);
  EXPECT_FALSE(s.Parameters()->CSC_Use);
}

TEST_F(ScanCheckSettingsTest, BothQualityTaskKeysReadTheirOwnSections) {
  Load("[VisualImageQuality]\r\n" + QualitySection({}) + "[VisualImageQuality2nd]\r\n" +
       QualitySection({{"Resolution", "600"}}));
  TaskSettingsForKey first = CreateSettingsForTaskKey("TaskVisualImageQuality");
  TaskSettingsForKey second = CreateSettingsForTaskKey("TaskVisualImageQuality2nd");
  auto* a = dynamic_cast<CTaskSettingsVisualImageQuality*>(first.settings.get());
  auto* b = dynamic_cast<CTaskSettingsVisualImageQuality*>(second.settings.get());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->SectionName(), "VisualImageQuality");
  EXPECT_EQ(b->SectionName(), "VisualImageQuality2nd");
  ASSERT_EQ(a->ReadTaskSettings(ini), 0u);
  ASSERT_EQ(b->ReadTaskSettings(ini), 0u);
  EXPECT_EQ(a->Parameters()->Resolution, 300);
  EXPECT_EQ(b->Parameters()->Resolution, 600);
}

TEST_F(ScanCheckSettingsTest, TaskKeysMakeTheirClasses) {
  EXPECT_NE(dynamic_cast<CTaskSettingsStopStartinScan*>(CreateSettingsForTaskKey("TaskStopStartInScan").settings.get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsCISMatch*>(CreateSettingsForTaskKey("TaskCISMatch").settings.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsIT8Match*>(CreateSettingsForTaskKey("TaskIT8Match").settings.get()), nullptr);
  EXPECT_NE(dynamic_cast<CTaskSettingsSaveScan*>(CreateSettingsForTaskKey("TaskSaveScan").settings.get()), nullptr);
}

}  // namespace
}  // namespace qln::worker
