// The result lines of the A2 CIS position adjustment and the mechanical
// tests, in the order written, from records filled as a plug-in may leave
// them, including counts and indexes outside the records' room.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "qln_test_root.h"
#include "tasks/A2MechanicalResultLines.h"

namespace qln::worker {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Every line in the order written, repeated keys included.
class RecordingStore : public CResultBase {
 public:
  // The section is checked on every write, so each test also proves that its writer passes the
  // section through. Success is always reported.
  bool SetValue(const std::string& section, const std::string& key, const std::string& value) override {
    EXPECT_EQ(section, "S");
    lines.emplace_back(key, value);
    return true;
  }
  bool IsOpen() const override { return true; }
  // The last value of a key, as the result file keeps it; "<none>" without.
  std::string Last(const std::string& key) const {
    // Searched from the end, since a repeated key counts with its last value; the Y scaling tests
    // rely on this for keys written twice.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->first == key)
        return it->second;
    return "<none>";
  }
  // Keys in the order written, for tests that compare the sequence and not the values.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& line : lines)
      keys.push_back(line.first);
    return keys;
  }
  // Open to the tests, which also check single positions and the total count.
  Lines lines;
};

// ---- A2 CIS position adjustment ----

A2CISPositionParamRecord CisSettings() {
  A2CISPositionParamRecord s;
  s.ScanResolution = 600;
  s.MoveCarriageToPosition = 18.5;
  return s;
}

// Value i is 100 + i with limits 50 + i and 150 + i, so a number in a line tells which index it
// was read from. The unit count is separate from the number of values, which lets tests make the
// two disagree.
void FillCis(CResults_A2CISPositionAdjustment& r, int units, int values) {
  r.m_iUnitCount = units;
  for (int i = 0; i < values; ++i) {
    r.m_vecFocusValue.push_back(100 + i);
    r.m_vecLowerLimit.push_back(50 + i);
    r.m_vecUpperLimit.push_back(150 + i);
  }
}

TEST(A2CISPositionLines, FirstMeasurementOnlyGivesTheShortFormAndUnapprovedUnits) {
  const auto settings = CisSettings();
  CResults_A2CISPositionAdjustment r;
  FillCis(r, 2, 12);
  RecordingStore store;
  WriteA2CISPositionLines(store, "S", &settings, &r);
  // Two settings lines, then six values for each of two units (left and right, in three colours)
  // and one approval line per unit.
  ASSERT_EQ(store.lines.size(), 2u + 12u + 2u);
  EXPECT_EQ(store.lines[0], (std::pair<std::string, std::string>{"ScanResolution", "600"}));
  EXPECT_EQ(store.lines[1], (std::pair<std::string, std::string>{"MoveCarriageToPosition", "18.50"}));
  EXPECT_EQ(store.lines[2], (std::pair<std::string, std::string>{"FocusValue_CIS_A_Left_Red", "100 (min: 50, max: 150)"}));
  EXPECT_EQ(store.lines[5].first, "FocusValue_CIS_A_Right_Red");
  EXPECT_EQ(store.lines[8], (std::pair<std::string, std::string>{"FocusAppoved_CIS_A", "FAILED, recheck FAILED"}));
  EXPECT_EQ(store.lines[14], (std::pair<std::string, std::string>{"FocusValue_CIS_B_Right_Blue", "111 (min: 61, max: 161)"}));
  EXPECT_EQ(store.lines[15], (std::pair<std::string, std::string>{"FocusAppoved_CIS_B", "FAILED, recheck FAILED"}));
}

TEST(A2CISPositionLines, RecheckValuesAndFlagsGiveTheLongFormWithTheFlagsVerdict) {
  const auto settings = CisSettings();
  CResults_A2CISPositionAdjustment r;
  // With two units, indexes 0 to 11 are the first measurement and 12 to 23 the recheck.
  FillCis(r, 2, 24);
  r.m_vecFailed.assign(12, false);
  // Index 3 is unit A, right, red. Its values lie within their limits, so the FAILED expected
  // below can come from this flag alone.
  r.m_vecFailed[3] = true;
  r.m_bApproved[0] = true;
  r.m_bApprovedAfterRecheck[1] = true;
  RecordingStore store;
  WriteA2CISPositionLines(store, "S", &settings, &r);
  // The recheck value stands 12 places further on: 103 at index 3, 115 at index 15.
  EXPECT_EQ(store.Last("FocusValue_CIS_A_Right_Red"),
            "103 (min: 53, max: 153), recheck 115 (min: 65, max: 165): FAILED");
  EXPECT_EQ(store.Last("FocusValue_CIS_A_Left_Red"), "100 (min: 50, max: 150), recheck 112 (min: 62, max: 162): OK");
  int failed = 0;
  // The colon in the suffix matters: approval lines end in "recheck FAILED" and must not be
  // counted.
  for (const auto& [key, value] : store.lines)
    failed += value.ends_with(": FAILED") ? 1 : 0;
  EXPECT_EQ(failed, 1);
  // The two approval flags are independent, and each is tried with the other unset.
  EXPECT_EQ(store.Last("FocusAppoved_CIS_A"), "OK, recheck FAILED");
  EXPECT_EQ(store.Last("FocusAppoved_CIS_B"), "FAILED, recheck OK");
}

TEST(A2CISPositionLines, EightUnitsWithoutValuesSayNoValuesAndStillApprove) {
  const auto settings = CisSettings();
  // Left as constructed: the expected counts show that such a record is written as eight units.
  CResults_A2CISPositionAdjustment r;
  RecordingStore store;
  WriteA2CISPositionLines(store, "S", &settings, &r);
  int noValues = 0;
  int approvals = 0;
  for (const auto& [key, value] : store.lines) {
    noValues += value == "ERROR: No values!!" ? 1 : 0;
    approvals += key.starts_with("FocusAppoved_CIS_") ? 1 : 0;
  }
  // Eight units times six values. A missing value still gets a line, unlike one marked as
  // unmeasured in the next test.
  EXPECT_EQ(noValues, 48);
  EXPECT_EQ(approvals, 8);
  EXPECT_EQ(store.lines.size(), 2u + 48u + 8u);
  EXPECT_EQ(store.lines.back().first, "FocusAppoved_CIS_H");
}

TEST(A2CISPositionLines, AnUnmeasuredValueLeavesItsLineOutAndKeepsTheApproval) {
  const auto settings = CisSettings();
  CResults_A2CISPositionAdjustment r;
  FillCis(r, 1, 6);
  // Index 2 is left blue. A value of -1 drops the line entirely, so five of the six value lines
  // remain.
  r.m_vecFocusValue[2] = -1;
  RecordingStore store;
  WriteA2CISPositionLines(store, "S", &settings, &r);
  EXPECT_EQ(store.Last("FocusValue_CIS_A_Left_Blue"), "<none>");
  EXPECT_EQ(store.lines.size(), 2u + 5u + 1u);
  EXPECT_EQ(store.lines.back().first, "FocusAppoved_CIS_A");
}

// Arrays of unequal length: only what all three hold is a stored value;
// unit counts beyond the record's eight approval flags are taken as 8.
TEST(A2CISPositionLines, UnequalArraysAndLargeUnitCountsStayWithinTheRecord) {
  const auto settings = CisSettings();
  CResults_A2CISPositionAdjustment r;
  FillCis(r, 100, 3);
  // The focus values now reach index 11 while both limit arrays still end at index 2. Index 2 is
  // therefore the last complete value, and index 3 counts as missing although its focus value is
  // 7.
  r.m_vecFocusValue.resize(12, 7);
  RecordingStore store;
  WriteA2CISPositionLines(store, "S", &settings, &r);
  EXPECT_EQ(store.Last("FocusValue_CIS_A_Left_Blue"), "102 (min: 52, max: 152)");
  EXPECT_EQ(store.Last("FocusValue_CIS_A_Right_Red"), "ERROR: No values!!");
  // The same 58 lines as for eight units, although the record claims 100.
  EXPECT_EQ(store.lines.size(), 2u + 48u + 8u);
}

TEST(A2CISPositionLines, MissingRecordsWriteNothing) {
  const auto settings = CisSettings();
  CResults_A2CISPositionAdjustment r;
  RecordingStore store;
  // The settings and the results are left out in turn, so that each null is shown to be enough by
  // itself.
  WriteA2CISPositionLines(store, "S", nullptr, &r);
  WriteA2CISPositionLines(store, "S", &settings, nullptr);
  EXPECT_TRUE(store.lines.empty());
}

// ---- Grid scaling ----

TEST(GridScalingLines, TenLinesInOrderWithIndexesAndMagnitudeVerdicts) {
  GridScalingParamRecord s;
  CResults_GridScalingTest r;
  r.m_dXAxisMax = 0.05;
  r.m_iXAxisMaxIndex = 3;
  // The limit comparison is strict and on the magnitude: 0.1 against 0.10 fails, while -0.02
  // passes.
  r.m_dXAxisMin = -0.1;  // exactly the limit's magnitude
  r.m_iXAxisMinIndex = 7;
  r.m_dXAxisAVG = -0.02;
  RecordingStore store;
  WriteGridScalingLines(store, "S", &s, &r);
  // The fields not set above show the record's starting value of -1000000000, which fails by its
  // magnitude, and an index of -1. Average and deviation lines carry no index, and LineCurvature
  // has a limit of its own.
  const Lines expected = {
      {"XAxisMax", "0.05 (<0.10)\tOK\t(index=3)"},
      {"XAxisMin", "-0.10 (<0.10)\tFailed\t(index=7)"},
      {"XAxisAVG", "-0.02 (<0.10)\tOK"},
      {"YAxisMax", "-1000000000.00 (<0.10)\tFailed\t(index=-1)"},
      {"YAxisMin", "-1000000000.00 (<0.10)\tFailed\t(index=-1)"},
      {"YAxisAVG", "-1000000000.00 (<0.10)\tFailed"},
      {"Y1AxisDeviation", "-1000000000.00 (<0.10)\tFailed"},
      {"Y2AxisDeviation", "-1000000000.00 (<0.10)\tFailed"},
      {"YAxisY1Y2Deviation", "-1000000000.00 (<0.10)\tFailed"},
      {"LineCurvature", "-1000000000.00 (<3.00)\tFailed"},
  };
  EXPECT_EQ(store.lines, expected);
}

// Runs the writers against a real CIni, because the key prefix is handled there and RecordingStore
// has none to show.
class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_ini.Load(m_path);
    m_ini.SetKeyPrefix("P_");
  }
  // The order of these members matters: m_path is built from m_root, and m_ini is destroyed before
  // the folder its file lies in.
  plat::testing::TempRoot m_root;
  std::string m_path = m_root.sub("result.ini");
  CIni m_ini;
};

// The grid and vibration writers write under the store's prefix; the Y
// scaling and media writers clear it; all leave it as they found it.
TEST_F(PrefixTest, EveryWriterLeavesTheKeyPrefixAsFound) {
  GridScalingParamRecord grid;
  CResults_GridScalingTest gridResults;
  WriteGridScalingLines(m_ini, "S", &grid, &gridResults);
  EXPECT_EQ(m_ini.KeyPrefix(), "P_");
  // Found under "P_": the grid writer leaves the prefix in force while it writes.
  EXPECT_NE(m_ini.GetString("S", "P_XAxisMax", ""), "");

  YcmScalingParamRecord ycm;
  CResults_YcmScalingTest ycmResults[kMechanicalRecords];
  // The braces pass a default scanner description. No resolution is listed in the parameters, so
  // the settings block is what gets written.
  WriteYcmScalingLines(m_ini, "S", &ycm, ycmResults, {});
  EXPECT_EQ(m_ini.KeyPrefix(), "P_");
  EXPECT_EQ(m_ini.GetString("S", "ScanSpeed", ""), "100");
  // The value was found without the prefix; this shows that it was not written under the prefix as
  // well.
  EXPECT_EQ(m_ini.GetString("S", "P_ScanSpeed", "<none>"), "<none>");

  MediaMovementParamRecord media;
  // The Y scaling writer has already put 100 under the same key and section; 55 proves that the
  // media writer replaced it.
  media.ScanSpeed = 55;
  CResults_MediaMovementTest mediaResults[kMechanicalRecords];
  WriteMediaMovementLines(m_ini, "S", &media, mediaResults, {});
  EXPECT_EQ(m_ini.KeyPrefix(), "P_");
  EXPECT_EQ(m_ini.GetString("S", "ScanSpeed", ""), "55");

  CombinedA2VibrationParamRecord combined;
  CResults_CombinedA2VibrationTest combinedResults;
  WriteCombinedA2VibrationLines(m_ini, "S", &combined, &combinedResults);
  EXPECT_EQ(m_ini.KeyPrefix(), "P_");
  EXPECT_EQ(m_ini.GetString("S", "P_X-axis-SubTestCount", ""), "0");
}

// ---- Y scaling ----

MechanicalScanner Type8() {
  MechanicalScanner scanner;
  scanner.sideNames = true;
  scanner.modeIndex = [](int dpi) { return dpi == 300 ? 0 : dpi == 600 ? 1 : -1; };
  return scanner;
}

// The same modes without side names.
MechanicalScanner Plain() {
  MechanicalScanner scanner;
  scanner.modeIndex = [](int dpi) { return dpi == 300 ? 0 : dpi == 600 ? 1 : -1; };
  return scanner;
}

// The deviations and corrections grow with the area number, so a printed value shows which area it
// came from. Area 1 is marked as failed and area 2 fails its focus check; the other areas pass
// both. The area data must not be empty, or the writer skips the record.
void FillYcm(CResults_YcmScalingTest& r, int first, int last) {
  r.m_bHasResults = true;
  r.m_AreaData[0] = {1.0, 2.0};
  r.m_iFirstArea = first;
  r.m_iLastArea = last;
  for (int k = 0; k < kResultAreas; ++k) {
    r.m_bAreaFailed[k] = k == 1;
    r.m_dDeviationLowPixels[k] = -0.5;
    r.m_dDeviationHighPixels[k] = 0.5;
    r.m_dDeviationLowPercent[k] = -0.01 * k;
    r.m_dDeviationHighPercent[k] = 0.01 * k;
    r.m_dCalculatedYScaleCorrectionPercent[k] = 0.001 * k;
    r.m_bFocusCheckPassed[k] = k != 2;
  }
}

TEST(YcmScalingLines, SettingsBlockHoldsOnlyTheValuesDue) {
  YcmScalingParamRecord s;
  // Set to false and still expected in the list below, as "0": this key is written for either
  // value, while other switches appear when they are on.
  s.EraseYScaleCalibrationBeforeStart = false;
  CResults_YcmScalingTest r[kMechanicalRecords];
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Plain());
  const std::vector<std::string> plain = {"SavedYScaleCorrection",
                                          "ScanSpeed",
                                          "ScanLength",
                                          "DeviationPercentLimitFactor",
                                          "EraseYScaleCalibrationBeforeStart",
                                          "ThinThickSideCenterBitPattern",
                                          "MediaWidth_inch",
                                          "MinNumberOfGoodAreas",
                                          "MaxNumberOfGoodAreas"};
  // These nine keys are the base that later tests count on when they expect nine lines.
  EXPECT_EQ(store.Keys(), plain);
  EXPECT_EQ(store.Last("SavedYScaleCorrection"), "not saved");
  EXPECT_EQ(store.Last("EraseYScaleCalibrationBeforeStart"), "0");

  s.ScanYPosition = 1.5;
  s.StartOfPattern = 2.0;
  s.SkipLengthInStartOfScan = 0.25;
  s.SkipLengthInEndOfScan = 0.5;
  s.MarkingOptions = 3;
  s.DisableAutoTestStart = s.AllowManualCorrection = s.ForceDoAllDpiModes = s.DisableSaveYScaleCalibration = true;
  // Place 0 holds the general correction; the places after it belong to the scanner's modes. Until
  // it is set the line reads "not saved", as above.
  r[0].m_iSavedYScaleCorrection[0] = -12;
  RecordingStore full;
  WriteYcmScalingLines(full, "S", &s, r, Plain());
  const std::vector<std::string> all = {"SavedYScaleCorrection",
                                        "ScanSpeed",
                                        "ScanLength",
                                        "DeviationPercentLimitFactor",
                                        "ScanYPosition",
                                        "StartOfPattern",
                                        "SkipLengthInStartOfScan",
                                        "SkipLengthInEndOfScan",
                                        "MarkingOptions",
                                        "EraseYScaleCalibrationBeforeStart",
                                        "DisableAutoTestStart",
                                        "AllowManualCorrection",
                                        "ForceDoAllDpiModes",
                                        "DisableSaveYScaleCalibration",
                                        "ThinThickSideCenterBitPattern",
                                        "MediaWidth_inch",
                                        "MinNumberOfGoodAreas",
                                        "MaxNumberOfGoodAreas"};
  // The nine optional keys appear at their own places between the base keys, not at the end, so
  // the full order is compared.
  EXPECT_EQ(full.Keys(), all);
  EXPECT_EQ(full.Last("SavedYScaleCorrection"), "-12");
  EXPECT_EQ(full.Last("ForceDoAllDpiModes"), "1");
  EXPECT_EQ(full.Last("ScanYPosition"), "1.5");
}

TEST(YcmScalingLines, SideNamesOnType8AndTheLastAreaKeysTheDeviationLines) {
  YcmScalingParamRecord s;
  s.CheckDpiMode = {600};
  CResults_YcmScalingTest r[kMechanicalRecords];
  FillYcm(r[0], 0, 4);
  // A hugely negative high deviation marks an area as not measured, and its line then says "not
  // tested" instead of showing numbers.
  r[0].m_dDeviationHighPercent[3] = -1e8;
  // 600 dpi has mode index 1, and the corrections by mode start after the general one, hence place
  // 2.
  r[0].m_iSavedYScaleCorrection[2] = 25;
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Type8());
  EXPECT_EQ(store.Last("0_600dpi_SavedDpiModeYScaleCorrection"), "25");
  // FillYcm stores two values in the first area, and the line expected for them says 1.
  EXPECT_EQ(store.Last("0_600dpi_NumOfCmLines"), "1");
  // The low value is -0.01 * 0, a negative zero, which prints as "-0.00".
  EXPECT_EQ(store.Last("0_Deviation_600dpi_back"), "[%] -0.00..0.00 (< -0.10..0.10): ok");
  // The deviation is well within the limits; the failed flag of area 1 alone gives "failed" and
  // turns the "<" into ">".
  EXPECT_EQ(store.Last("0_Deviation_600dpi_center"), "[%] -0.01..0.01 (> -0.10..0.10): failed");
  EXPECT_EQ(store.Last("0_Deviation_600dpi_front"), "[%] -0.02..0.02 (< -0.10..0.10): ok");
  // Areas 0 to 2 are back, center and front; from area 3 on the number is used even on a scanner
  // with side names.
  EXPECT_EQ(store.Last("0_Deviation_600dpi_area_3"), "not tested");
  EXPECT_EQ(store.Last("0_Deviation_600dpi_area_4"), "[%] -0.04..0.04 (< -0.10..0.10): ok");
  EXPECT_EQ(store.Last("0_CalculatedYScaleCorrection_600dpi_area_4"), "[%] 0.004");
  EXPECT_EQ(store.Last("0_FocusCheck_600dpi_front"), "failed");
  EXPECT_EQ(store.Last("0_FocusCheck_600dpi_area_3"), "ok");
  // These deviation lines are written once per resolution and take their name from the last area,
  // here 4. FillYcm does not set their values, so the records' starting values are printed.
  EXPECT_EQ(store.Last("0_ScanlineDeviation_600dpi_area_4"), "[degree] 0.000 (> 0.000): failed");
  EXPECT_EQ(store.Last("0_TopbridgeDeviation_600dpi_area_4"), "[degree] -999.900 (> 0.000): failed");
  EXPECT_EQ(store.Last("0_CarriageDeviation_600dpi_area_4"), "[degree] -999.900 (> 0.000): failed");
  EXPECT_EQ(store.Last("0_BackgroundGap_600dpi_area_4"), "[mm] 999.90 (> 0.00): failed");
  // The pixel line comes first under the same key; the percent line stays.
  const auto pixel = std::find(store.lines.begin(), store.lines.end(),
                               std::pair<std::string, std::string>{"0_Deviation_600dpi_back",
                                                                   "[pixels] -0.50..0.50 (< -1.00..1.00): ok"});
  // An assertion and not an expectation, because the next line steps on from the position found.
  ASSERT_NE(pixel, store.lines.end());
  EXPECT_EQ(std::next(pixel)->first, "0_Deviation_600dpi_back");
}

TEST(YcmScalingLines, PlainScannersNameEveryAreaAndWriteNoFocusOrGapLine) {
  YcmScalingParamRecord s;
  s.CheckDpiMode = {300};
  CResults_YcmScalingTest r[kMechanicalRecords];
  // Areas 0 and 1 have the names back and center on the other scanner; here both keep their
  // numbers.
  FillYcm(r[0], 0, 1);
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Plain());
  EXPECT_EQ(store.Last("0_Deviation_300dpi_area_0"), "[%] -0.00..0.00 (< -0.10..0.10): ok");
  EXPECT_EQ(store.Last("0_ScanlineDeviation_300dpi_area_1"), "[degree] 0.000 (> 0.000): failed");
  // Every key is looked at, so a focus or gap line for any area would show up.
  for (const auto& key : store.Keys()) {
    EXPECT_FALSE(key.starts_with("0_FocusCheck_")) << key;
    EXPECT_FALSE(key.starts_with("0_BackgroundGap_")) << key;
  }
}

// Nine resolutions: records 0 to 6 only, prefixes by list position, also
// after a record without results.
TEST(YcmScalingLines, NineResolutionsWriteTheFirstSevenByListPosition) {
  YcmScalingParamRecord s;
  // The resolutions alternate, so the number in front of a key is what tells the entries apart.
  s.CheckDpiMode = {300, 600, 300, 600, 300, 600, 300, 600, 300};
  CResults_YcmScalingTest r[kMechanicalRecords];
  for (int i = 0; i < kMechanicalRecords; ++i)
    if (i != 2)
      FillYcm(r[i], 0, 0);
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Plain());
  EXPECT_NE(store.Last("1_600dpi_NumOfCmLines"), "<none>");
  EXPECT_EQ(store.Last("2_300dpi_NumOfCmLines"), "<none>");
  // Position 6 is the last one written; 7 and 8 have no record and are left out without an error.
  EXPECT_NE(store.Last("6_300dpi_NumOfCmLines"), "<none>");
  EXPECT_EQ(store.Last("7_600dpi_NumOfCmLines"), "<none>");
  EXPECT_EQ(store.Last("8_300dpi_NumOfCmLines"), "<none>");
}

// An area range as a plug-in might store it, and the key endings expected from it. The name
// becomes part of the test's name.
struct AreaCase {
  const char* name;
  int32_t first;
  int32_t last;
  std::vector<std::string> areas;
};

class YcmAreaRangeTest : public ::testing::TestWithParam<AreaCase> {};

// Indexes outside 0-7 are limited to it; a first beyond the last writes no
// area and then no scan line, top bridge or carriage line either.
TEST_P(YcmAreaRangeTest, AreasStayWithinTheRecord) {
  YcmScalingParamRecord s;
  s.CheckDpiMode = {300};
  CResults_YcmScalingTest r[kMechanicalRecords];
  FillYcm(r[0], GetParam().first, GetParam().last);
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Plain());
  std::vector<std::string> areas;
  bool deviationLines = false;
  for (const auto& key : store.Keys()) {
    // Cuts the fixed lead off the key, which leaves endings such as "300dpi_area_6" to compare
    // with the case.
    if (key.starts_with("0_CalculatedYScaleCorrection_"))
      areas.push_back(key.substr(std::string("0_CalculatedYScaleCorrection_").size()));
    deviationLines |= key.starts_with("0_ScanlineDeviation_") || key.starts_with("0_CarriageDeviation_");
  }
  EXPECT_EQ(areas, GetParam().areas);
  // The deviation lines are named after the last area written, so an empty range leaves them out
  // as well.
  EXPECT_EQ(deviationLines, !GetParam().areas.empty());
  // The count line does not depend on the range and is expected even when no area is written.
  EXPECT_NE(store.Last("0_300dpi_NumOfCmLines"), "<none>");
}

// Each end is limited by itself before the two are compared. 9 to 2 becomes 7 to 2 and is empty; 6
// to 9 becomes 6 to 7; 8 to 9 becomes 7 to 7 and still writes area 7; -1 to 0 becomes 0 to 0.
INSTANTIATE_TEST_SUITE_P(
    Ranges, YcmAreaRangeTest,
    ::testing::Values(AreaCase{"NineToTwo", 9, 2, {}}, AreaCase{"SixToNine", 6, 9, {"300dpi_area_6", "300dpi_area_7"}},
                      AreaCase{"MinusOneToZero", -1, 0, {"300dpi_area_0"}}, AreaCase{"BothAboveSeven", 8, 9, {"300dpi_area_7"}},
                      AreaCase{"OneArea", 5, 5, {"300dpi_area_5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YcmScalingLines, AnEmptyListWritesTheSettingsAndNoEntry) {
  YcmScalingParamRecord s;
  CResults_YcmScalingTest r[kMechanicalRecords];
  // The record does hold results, so the empty resolution list is the one reason for writing no
  // entry.
  FillYcm(r[0], 0, 3);
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Type8());
  EXPECT_EQ(store.lines.size(), 9u);
  EXPECT_EQ(store.lines.back().first, "MaxNumberOfGoodAreas");
}

TEST(YcmScalingLines, AnEmptyFirstAreaOrNoResultsSkipsTheEntry) {
  YcmScalingParamRecord s;
  s.CheckDpiMode = {300, 600};
  CResults_YcmScalingTest r[kMechanicalRecords];
  FillYcm(r[0], 0, 3);
  // The two records are skipped for different reasons: this one has its results flag set but no
  // data in the first area, the next has data but no flag.
  r[0].m_AreaData[0].clear();
  FillYcm(r[1], 0, 3);
  r[1].m_bHasResults = false;
  RecordingStore store;
  WriteYcmScalingLines(store, "S", &s, r, Plain());
  EXPECT_EQ(store.lines.size(), 9u);
}

TEST(YcmScalingLines, MissingRecordsLogWhichAndWriteNoLine) {
  plat::testing::TempRoot root;
  const std::string log = root.sub("writer.log");
  // The log is shared by the whole process, so its file name is kept here and put back below,
  // before the checks on the text.
  const std::string before = TheLog().GetFilename();
  TheLog().SetFilename(log);
  YcmScalingParamRecord s;
  CResults_YcmScalingTest r[kMechanicalRecords];
  RecordingStore store;
  WriteYcmScalingLines(store, "S", nullptr, r, Plain());
  WriteYcmScalingLines(store, "S", &s, nullptr, Plain());
  MediaMovementParamRecord m;
  CResults_MediaMovementTest mr[kMechanicalRecords];
  WriteMediaMovementLines(store, "S", nullptr, mr, Plain());
  WriteMediaMovementLines(store, "S", &m, nullptr, Plain());
  EXPECT_TRUE(store.lines.empty());
  // Without the flush, the file read next might not hold the messages yet.
  TheLog().Flush();
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TheLog().SetFilename(before);
  for (const char* line : {"CTaskYcmScalingTest::SaveResultSpecial pSettings is NULL",
                           "CTaskYcmScalingTest::SaveResultSpecial pResults is NULL",
                           "CTaskMediaMovementTest::SaveResultSpecial pSettings is NULL",
                           "CTaskMediaMovementTest::SaveResultSpecial pResults is NULL"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// ---- Media movement ----

TEST(MediaMovementLines, SettingsEntryAndStitchKeys) {
  MediaMovementParamRecord s;
  // 1200 dpi is no mode of this scanner, which is why its saved correction reads "not saved"
  // although the entry itself is written.
  s.CheckDpiMode = {300, 1200};
  CResults_MediaMovementTest r[kMechanicalRecords];
  // Place 1 belongs to mode index 0, which is 300 dpi.
  r[0].m_iSavedYScaleCorrection[1] = 40;
  for (auto* record : {&r[0], &r[1]}) {
    record->m_bHasResults = true;
    record->m_StitchData[0] = {1.0};
    // Stitch 0 lies between areas A and B, 1 between B and C, 2 between C and D. Starting at 1
    // must leave AB out.
    record->m_iFirstStitchArea = 1;
    record->m_iLastStitchArea = 2;
    record->m_bStitchFailed[1] = false;
    record->m_dDeviationLowMm[1] = -0.05;
    record->m_dDeviationHighMm[1] = 0.07;
    // Marks stitch 2 as not measured, in the same way as the hugely negative deviation of the Y
    // scaling areas.
    record->m_dDeviationHighMm[2] = -2e8;
  }
  RecordingStore store;
  WriteMediaMovementLines(store, "S", &s, r, Plain());
  const std::vector<std::string> head = {"SavedYScaleCorrection",
                                         "ScanSpeed",
                                         "ScanLength_inch",
                                         "DeviationPercentLimitFactor",
                                         "SkipLengthInStartOfScan_mm",
                                         "EraseYScaleCalibrationBeforeStart",
                                         "DisableSaveYScaleCalibration",
                                         "ColorScan",
                                         "AreaWidth_mm",
                                         "DistanceFromStitch_mm",
                                         "AveragingWidth_mm",
                                         "0_300dpi_CorrectOffset"};
  const auto keys = store.Keys();
  // Guards the range copied next, which would run past the end if fewer keys had been written.
  ASSERT_GE(keys.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(store.Last("0_300dpi_SavedYScaleCorrection"), "40");
  EXPECT_EQ(store.Last("1_1200dpi_SavedYScaleCorrection"), "not saved");
  EXPECT_EQ(store.Last("0_Deviation_300dpi_stitch_BC"), "[mm] -0.05..0.07 (< -0.20..0.20): ok");
  EXPECT_EQ(store.Last("0_Deviation_300dpi_stitch_CD"), "not tested");
  EXPECT_EQ(store.Last("1_Deviation_1200dpi_stitch_BC"), "[mm] -0.05..0.07 (< -0.20..0.20): ok");
  EXPECT_EQ(store.Last("0_Deviation_300dpi_stitch_AB"), "<none>");
}

// ---- Vibration tests ----

CombinedA2VibrationParamRecord CombinedSettings() {
  // The limits used by the combined tests: 1.5 for single spikes, 0.75 for averages and 3 for the
  // spike counts.
  CombinedA2VibrationParamRecord s;
  s.YAxisLimit_Pix = 1.5;
  s.YAxisRollingAverageLimit_Pix = 0.75;
  s.YAxisIgnoreSpikesCount = 3;
  return s;
}

void FillY(CA2YAxisEntry& y, int dpi) {
  y.m_iResolution = dpi;
  y.m_dWorstSpikeRG = 1.25;
  y.m_dWorstSpikeGB = 2.0;
  y.m_dWorstAverageSpikeRG = 0.5;
  y.m_dWorstAverageSpikeGB = 0.25;
  // The counts lie around the limit of 3: equal to it, one above, zero and negative. Only the 4 is
  // expected to fail.
  y.m_iSpikeCountRG = 3;
  y.m_iSpikeCountGB = 4;
  y.m_iAverageSpikeCountRG = 0;
  y.m_iAverageSpikeCountGB = -1;
}

TEST(CombinedA2VibrationLines, SpikeLinesOfAllResolutionsThenCountLinesThenTheBlocks) {
  const auto s = CombinedSettings();
  CResults_CombinedA2VibrationTest r;
  r.m_iYAxisCount = 2;
  FillY(r.m_YAxis[0], 300);
  FillY(r.m_YAxis[1], 600);
  RecordingStore store;
  WriteCombinedA2VibrationLines(store, "S", &s, &r);
  // The blanks at the end are part of the keys. The four spike lines of every resolution come
  // first, then the count lines, four for each resolution again.
  const std::vector<std::string> expected = {
      "Y-axis-Dpi300_WorstSpikeRG       ", "Y-axis-Dpi300_WorstSpikeGB       ", "Y-axis-Dpi300_WorstAverageSpikeRG",
      "Y-axis-Dpi300_WorstAverageSpikeGB", "Y-axis-Dpi600_WorstSpikeRG       ", "Y-axis-Dpi600_WorstSpikeGB       ",
      "Y-axis-Dpi600_WorstAverageSpikeRG", "Y-axis-Dpi600_WorstAverageSpikeGB", "Y-axis-Dpi300_SpikeCountRG       ",
      "Y-axis-Dpi300_SpikeCountGB       ", "Y-axis-Dpi300_AverageSpikeCountRG", "Y-axis-Dpi300_AverageSpikeCountGB",
      "Y-axis-Dpi600_SpikeCountRG       ", "Y-axis-Dpi600_SpikeCountGB       ", "Y-axis-Dpi600_AverageSpikeCountRG",
      "Y-axis-Dpi600_AverageSpikeCountGB", "X-axis-SubTestCount",               "Slant-Line-SubTestCount"};
  EXPECT_EQ(store.Keys(), expected);
  // Spike lines say "NOT TESTED" whatever the value; the verdict is given on the count lines, from
  // index 8 on.
  EXPECT_EQ(store.lines[0].second, "1.25\t(<=1.50)\t\"NOT TESTED\"");
  EXPECT_EQ(store.lines[3].second, "0.25\t(<=0.75)\t\"NOT TESTED\"");
  EXPECT_EQ(store.lines[8].second, "3\t(<=3)\tOK");
  EXPECT_EQ(store.lines[9].second, "4\t(<=3)\tFAILED");
  EXPECT_EQ(store.lines[11].second, "-1\t(<=3)\tOK");
  for (int i = 0; i < 8; ++i) {
    // 19 is the length of "WorstAverageSpikeRG", the longest name; "WorstSpikeRG" has 12
    // characters and gets 7 blanks.
    EXPECT_EQ(store.lines[static_cast<std::size_t>(i)].first.size(), std::string("Y-axis-Dpi300_").size() + 19);
    EXPECT_TRUE(store.lines[static_cast<std::size_t>(i)].second.ends_with("\t\"NOT TESTED\""));
  }
}

// Makes a heap array for the records' raw pointer fields. The pointer does not carry its length,
// so the matching count has to be set to suit it.
double* Doubles(std::initializer_list<double> values) {
  auto* array = new double[values.size()];
  std::copy(values.begin(), values.end(), array);
  return array;
}

TEST(CombinedA2VibrationLines, PeakAndSegmentLinesAndTheirKeys) {
  const auto s = CombinedSettings();
  CResults_CombinedA2VibrationTest r;
  r.m_iXAxisCount = 2;
  r.m_XAxis[0].m_iSubTestNumber = 2;
  r.m_XAxis[0].m_iPeakCount = 8;
  // Eight peaks of both signs, two of them exactly at the limit of 0.5 in magnitude. Equality
  // fails, and for a negative peak the limit is printed negative with ">".
  r.m_XAxis[0].m_pPeaks = Doubles({-0.4, 0.5, 0.3, -0.5, 0, 0, 0, 0.1});
  r.m_XAxis[0].m_dPeakLimit = 0.5;
  r.m_XAxis[0].m_dMaxAbsPeak = 0.5;
  r.m_XAxis[0].m_dAveragePeak = 0.125;
  r.m_XAxis[1].m_iSubTestNumber = 2;
  // The same sub-test number as entry 0; the colour flag alone keeps the keys apart, as "Mono" and
  // "RGB_".
  r.m_XAxis[1].m_bColour = true;
  r.m_iSlantLineCount = 2;
  r.m_SlantLine[0].m_iSubTestNumber = 1;
  r.m_SlantLine[0].m_bColour = true;
  r.m_SlantLine[0].m_iSegmentCount = 12;
  // Twelve segments take the index to two digits. Each segment has its own limit, so the last can
  // fail at 0.3 while the others are measured against 1.
  r.m_SlantLine[0].m_pValues = Doubles({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.3});
  r.m_SlantLine[0].m_pLimits = Doubles({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.3});
  r.m_SlantLine[1].m_iSubTestNumber = 2;  // -1 segments
  RecordingStore store;
  WriteCombinedA2VibrationLines(store, "S", &s, &r);
  EXPECT_EQ(store.Last("X-axis-SubTestCount"), "2");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_Count"), "8");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_Max(abs)"), "0.5000");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_AVG"), "0.1250");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_00"), "-0.40 (>-0.50)\tOK");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_01"), "0.50 (<0.50)\tFailed");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_03"), "-0.50 (>-0.50)\tFailed");
  EXPECT_EQ(store.Last("X-axis-2_Mono_Peak_07"), "0.10 (<0.50)\tOK");
  // An entry without peaks still writes its count, maximum and average, with the count shown as 0.
  EXPECT_EQ(store.Last("X-axis-2_RGB__Peak_Count"), "0");
  EXPECT_EQ(store.Last("X-axis-2_RGB__Peak_Max(abs)"), "-1.0000");
  EXPECT_EQ(store.Last("Slant-Line-SubTestCount"), "2");
  EXPECT_EQ(store.Last("Slant-Line-1_RGB_Segment_00"), "0.00 (<1.00)\tOK");
  EXPECT_EQ(store.Last("Slant-Line-1_RGB_Segment_11"), "-0.30 (<0.30)\tFailed");
  // A slant-line sub-test without segments adds no line, though the sub-test count above includes
  // it.
  for (const auto& key : store.Keys())
    EXPECT_FALSE(key.starts_with("Slant-Line-2_")) << key;
}

// A count as stored in the record, the text expected for it, and the number of entries that are
// then written.
struct CountCase {
  const char* name;
  int32_t count;
  std::string written;
  int subTests;
};

class SubTestCountTest : public ::testing::TestWithParam<CountCase> {};

// Counts outside 0-4 are taken as 4 or 0, in every record.
TEST_P(SubTestCountTest, CountsStayWithinTheFourEntries) {
  const auto s = CombinedSettings();
  CResults_CombinedA2VibrationTest combined;
  CResults_A2VibrationTest vibration;
  CResults_A2StarTest star;
  // All four entries are filled whatever the count, so the number of lines depends on the count
  // alone.
  for (int t = 0; t < 4; ++t) {
    combined.m_XAxis[t].m_iSubTestNumber = t;
    combined.m_SlantLine[t].m_iSubTestNumber = t;
    combined.m_SlantLine[t].m_iSegmentCount = 1;
    combined.m_SlantLine[t].m_pValues = Doubles({0.1});
    combined.m_SlantLine[t].m_pLimits = Doubles({0.2});
    vibration.m_XAxis[t].m_iSubTestNumber = t;
    star.m_SubTest[t].m_iSubTestNumber = t;
    star.m_SubTest[t].m_iSegmentCount = 1;
    star.m_SubTest[t].m_pValues = Doubles({0.1});
    star.m_SubTest[t].m_pLimits = Doubles({0.2});
    FillY(combined.m_YAxis[t], 100 * (t + 1));
  }
  combined.m_iYAxisCount = combined.m_iXAxisCount = combined.m_iSlantLineCount = GetParam().count;
  vibration.m_iXAxisCount = star.m_iSubTestCount = GetParam().count;
  RecordingStore store;
  WriteCombinedA2VibrationLines(store, "S", &s, &combined);
  EXPECT_EQ(store.Last("X-axis-SubTestCount"), GetParam().written);
  EXPECT_EQ(store.Last("Slant-Line-SubTestCount"), GetParam().written);
  const auto n = static_cast<std::size_t>(GetParam().subTests);
  // Per entry: eight Y-axis lines, three peak lines (count, maximum, average) and one segment
  // line, plus the two sub-test count lines. With 4 entries that is 32 + 1 + 12 + 1 + 4 = 50.
  EXPECT_EQ(store.lines.size(), 8 * n + 1 + 3 * n + 1 + n);
  RecordingStore displacement;
  WriteA2XAxisDisplacementLines(displacement, "S", &vibration);
  EXPECT_EQ(displacement.Last("SubTestCount"), GetParam().written);
  // The count line, then three lines per entry, as no peaks were stored.
  EXPECT_EQ(displacement.lines.size(), 1 + 3 * n);
  RecordingStore starLines;
  WriteA2StarLines(starLines, "S", &star);
  EXPECT_EQ(starLines.Last("SubTestCount"), GetParam().written);
  EXPECT_EQ(starLines.lines.size(), 1 + n);
}

// The last case would run far beyond the four entries if the count were used as it stands.
INSTANTIATE_TEST_SUITE_P(Counts, SubTestCountTest,
                         ::testing::Values(CountCase{"Five", 5, "4", 4}, CountCase{"MinusOne", -1, "0", 0},
                                           CountCase{"Two", 2, "2", 2}, CountCase{"Huge", 1 << 30, "4", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(A2VibrationLines, SpikeThenCountLinesPerResolutionWithinTheShortestVector) {
  A2VibrationParamRecord s;
  s.YAxisLimit_Pix = 2.0;
  s.YAxisRollingAverageLimit_Pix = 1.0;
  s.IgnoreSpikesCount = 5;
  CResults_A2VibrationTest r;
  r.m_vecResolution = {300, 600, 1200};
  r.m_vecWorstSpikeRG = {0.5, 0.6, 0.7};
  r.m_vecWorstSpikeGB = {0.5, 0.6, 0.7};
  // Two entries here limit all the vectors to two, so 1200 dpi is left out altogether and not
  // written in part.
  r.m_vecWorstAverageSpikeRG = {0.1, 0.2};  // shorter than the resolutions
  r.m_vecWorstAverageSpikeGB = {0.1, 0.2, 0.3};
  r.m_vecSpikeCountRG = {5, 6, 7};
  r.m_vecSpikeCountGB = {0, 0, 0};
  r.m_vecAverageSpikeCountRG = {0, 0, 0};
  r.m_vecAverageSpikeCountGB = {0, 0, 0};
  r.m_iXAxisCount = 2;
  RecordingStore store;
  WriteA2VibrationLines(store, "S", &s, &r);
  // Two resolutions with four spike and four count lines each. The X-axis count set above adds
  // nothing, because this writer does not write that axis.
  ASSERT_EQ(store.lines.size(), 16u);
  EXPECT_EQ(store.lines[0], (std::pair<std::string, std::string>{"Dpi300_WorstSpikeRG       ", "0.50\t(<=2.00)\t\"NOT TESTED\""}));
  EXPECT_EQ(store.lines[6], (std::pair<std::string, std::string>{"Dpi600_WorstAverageSpikeRG", "0.20\t(<=1.00)\t\"NOT TESTED\""}));
  EXPECT_EQ(store.lines[8], (std::pair<std::string, std::string>{"Dpi300_SpikeCountRG       ", "5\t(<=5)\tOK"}));
  // 6 is above the allowed 5, while 5 at 300 dpi still passes: the count limit includes its own
  // value.
  EXPECT_EQ(store.lines[12], (std::pair<std::string, std::string>{"Dpi600_SpikeCountRG       ", "6\t(<=5)\tFAILED"}));
  EXPECT_EQ(store.Last("Dpi1200_WorstSpikeRG       "), "<none>");
}

TEST(A2XAxisDisplacementLines, KeysWithoutTheAxisLead) {
  CResults_A2VibrationTest r;
  r.m_iXAxisCount = 1;
  r.m_XAxis[0].m_iSubTestNumber = 3;
  r.m_XAxis[0].m_bColour = true;
  r.m_XAxis[0].m_iPeakCount = 1;
  r.m_XAxis[0].m_pPeaks = Doubles({0.2});
  r.m_XAxis[0].m_dPeakLimit = 0.25;
  RecordingStore store;
  WriteA2XAxisDisplacementLines(store, "S", &r);
  // The keys start with the sub-test number, without the "X-axis-" of the combined writer. Maximum
  // and average were not set and show -1.
  const Lines expected = {{"SubTestCount", "1"},
                          {"3_RGB__Peak_Count", "1"},
                          {"3_RGB__Peak_Max(abs)", "-1.0000"},
                          {"3_RGB__Peak_AVG", "-1.0000"},
                          {"3_RGB__Peak_00", "0.20 (<0.25)\tOK"}};
  EXPECT_EQ(store.lines, expected);
}

// A null array with a positive count writes no line of its sub-test; the
// other sub-tests are written.
TEST(A2VibrationRecords, NullArraysWithPositiveCountsWriteNoLineOfTheirSubTest) {
  CResults_A2VibrationTest r;
  r.m_iXAxisCount = 2;
  r.m_XAxis[0].m_iSubTestNumber = 1;
  // No array is attached to these three peaks, so even the count line of sub-test 1 is missing
  // below. Sub-test 2 has no peaks and writes its three lines.
  r.m_XAxis[0].m_iPeakCount = 3;
  r.m_XAxis[1].m_iSubTestNumber = 2;
  RecordingStore store;
  WriteA2XAxisDisplacementLines(store, "S", &r);
  const std::vector<std::string> keys = {"SubTestCount", "2_Mono_Peak_Count", "2_Mono_Peak_Max(abs)",
                                         "2_Mono_Peak_AVG"};
  EXPECT_EQ(store.Keys(), keys);

  CResults_A2StarTest star;
  star.m_iSubTestCount = 2;
  star.m_SubTest[0].m_iSubTestNumber = 1;
  star.m_SubTest[0].m_iSegmentCount = 2;
  // Values without limits are as incomplete as no array at all, and the sub-test is left out.
  star.m_SubTest[0].m_pValues = Doubles({0.1, 0.2});
  star.m_SubTest[1].m_iSubTestNumber = 2;
  star.m_SubTest[1].m_iSegmentCount = 1;
  star.m_SubTest[1].m_pValues = Doubles({0.1});
  star.m_SubTest[1].m_pLimits = Doubles({-0.2});
  RecordingStore starLines;
  WriteA2StarLines(starLines, "S", &star);
  // The sub-test count still says 2. A negative limit is compared by its magnitude, 0.1 against
  // 0.2, but printed with its sign.
  const Lines expected = {{"SubTestCount", "2"}, {"2_Mono_Segment_00", "0.10 (<-0.20)\tOK"}};
  EXPECT_EQ(starLines.lines, expected);
}

TEST(A2VibrationRecords, MissingRecordsWriteNothing) {
  const auto combined = CombinedSettings();
  A2VibrationParamRecord vibration;
  RecordingStore store;
  WriteCombinedA2VibrationLines(store, "S", &combined, nullptr);
  // With both records missing, the writer must return before it reads either one.
  WriteCombinedA2VibrationLines(store, "S", nullptr, nullptr);
  WriteA2VibrationLines(store, "S", &vibration, nullptr);
  WriteA2XAxisDisplacementLines(store, "S", nullptr);
  WriteA2StarLines(store, "S", nullptr);
  GridScalingParamRecord grid;
  WriteGridScalingLines(store, "S", &grid, nullptr);
  EXPECT_TRUE(store.lines.empty());
}

}  // namespace
}  // namespace qln::worker
