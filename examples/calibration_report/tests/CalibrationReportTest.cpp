// The report's measuring on drawn pictures, the goals check against a truth,
// the measurement file and the pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "calreport/CalibrationReport.h"
#include "colourstitchlens/ColourSpaces.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"

namespace qln::calreport {
namespace {

// A picture whose pixel (x, y) has `value(x, y, colour)`.
Picture Draw(int width, int height, const std::function<int(int, int, int)>& value) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 3; ++k)
        p.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 +
              static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value(x, y, k));
  return p;
}

// Two cameras of 200 columns each; margin 10.
const std::vector<CameraRange> kTwoCameras = {{0, 0, 200}, {1, 200, 400}};

// The sample deviation of 0..9, 18 times each, less one 0 and one 9.
double RisingDeviation() {
  std::vector<double> v;
  for (int level = 0; level <= 9; ++level)
    for (int i = 0; i < 18; ++i)
      v.push_back(level);
  v.erase(v.begin());
  v.pop_back();
  double mean = 0, sum = 0;
  for (double x : v)
    mean += x;
  mean /= static_cast<double>(v.size());
  for (double x : v)
    sum += (x - mean) * (x - mean);
  return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

TEST(MeasureLevels, LevelsAndFlatnessPerCameraAndColour) {
  struct Case {
    const char* what;
    std::function<int(int, int, int)> white;
    // Expected camera 0 / camera 1, green: white, the trimmed deviation
    // and the 1-99 % range.
    double white0, white1, flat0, flat1, spread0, spread1;
  };
  const Case cases[] = {
      {"flat, the cameras apart by 10 levels", [](int x, int, int) { return x < 200 ? 240 : 230; }, 240, 230, 0, 0,
       0, 0},
      // Camera 1 rises by one level every 18 columns over its 180 measured
      // columns: ten steps of 18 columns (each more than 1 %) from 0 to 9,
      // one column cut at each end: 178 columns of 0..9, 17 of the ends.
      {"camera B rising", [](int x, int, int) { return x < 200 ? 240 : 230 + (x - 210) / 18; }, 240, 234.5, 0,
       RisingDeviation(), 0, 9},
      // One dead column of 180 is cut off both measures; the mean sees it.
      {"a dead column", [](int x, int, int) { return x == 50 ? 0 : 240; }, 240 - 240.0 / 180, 240, 0, 0, 0, 0},
      // Two dead columns: one left among the 178 (a deviation of 240 /
      // sqrt(178)), and 0.79 of a rank past 1 % in the range.
      {"two dead columns", [](int x, int, int) { return x == 50 || x == 51 ? 0 : 240; }, 240 - 480.0 / 180, 240,
       240 / std::sqrt(178.0), 0, 0.21 * 240, 0},
      // The columns at the cameras' ends lie in the margin and count nowhere.
      {"ends dark", [](int x, int, int) { return x % 200 < 10 || x % 200 >= 190 ? 20 : 235; }, 235, 235, 0, 0, 0, 0},
      // Noise along the column leaves the column means flat.
      {"rows alternate", [](int, int y, int) { return y % 2 ? 236 : 234; }, 235, 235, 0, 0, 0, 0},
  };
  const Picture black = Draw(400, 10, [](int x, int, int k) { return x < 200 ? 20 + k : 30 + k; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChannelLevels> levels;
    std::string error;
    ASSERT_TRUE(MeasureLevels(Draw(400, 20, c.white), black, kTwoCameras, 10, levels, error)) << error;
    ASSERT_EQ(levels.size(), 6u);
    EXPECT_EQ(levels[1].camera, 0);
    EXPECT_EQ(levels[1].colour, 1);
    EXPECT_NEAR(levels[1].white, c.white0, 1e-9);
    EXPECT_NEAR(levels[4].white, c.white1, 1e-9);
    EXPECT_NEAR(levels[1].flatness, c.flat0, 1e-9);
    EXPECT_NEAR(levels[4].flatness, c.flat1, 1e-9);
    EXPECT_NEAR(levels[1].spread, c.spread0, 1e-9);
    EXPECT_NEAR(levels[4].spread, c.spread1, 1e-9);
    EXPECT_DOUBLE_EQ(levels[0].black, 20);
    EXPECT_DOUBLE_EQ(levels[5].black, 32);
  }
}

TEST(MeasureLevels, RefusesPicturesAndRangesThatDoNotFit) {
  const Picture white = Draw(400, 4, [](int, int, int) { return 240; });
  const Picture black = Draw(400, 4, [](int, int, int) { return 20; });
  Picture cut = white;
  cut.rgb.pop_back();
  const Picture narrow = Draw(300, 4, [](int, int, int) { return 20; });
  struct Case {
    const char* what;
    const Picture* white;
    const Picture* black;
    std::vector<CameraRange> ranges;
  } cases[] = {
      {"a range beyond the picture", &white, &black, {{0, 0, 200}, {1, 200, 401}}},
      {"a range within its margins", &white, &black, {{0, 0, 21}}},
      {"no ranges", &white, &black, {}},
      {"a cut picture", &cut, &black, kTwoCameras},
      {"pictures of two widths", &white, &narrow, kTwoCameras},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ChannelLevels> levels = {ChannelLevels{}};
    std::string error;
    EXPECT_FALSE(MeasureLevels(*c.white, *c.black, c.ranges, 10, levels, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(levels.size(), 1u) << "nothing changed";
  }
}

TEST(TrimmedDeviation, CutsOnePercentEachEnd) {
  EXPECT_EQ(TrimmedDeviation({}), 0);
  EXPECT_EQ(TrimmedDeviation({3}), 0);
  // Fewer than 100 values: nothing cut.
  EXPECT_NEAR(TrimmedDeviation({1, 3}), std::sqrt(2.0), 1e-12);
  // 200 values: two cut each end, so two outliers on one side vanish and a
  // third stays.
  std::vector<double> v(200, 10.0);
  v[3] = v[70] = 500;
  EXPECT_NEAR(TrimmedDeviation(v), 0, 1e-12);
  v[150] = 500;
  EXPECT_GT(TrimmedDeviation(v), 30);
}

TEST(PercentileRange, InterpolatesBetweenRanks) {
  EXPECT_EQ(PercentileRange({}), 0);
  EXPECT_EQ(PercentileRange({5}), 0);
  // 0..100: the 1 % and 99 % ranks are the values 1 and 99.
  std::vector<double> ramp;
  for (int i = 100; i >= 0; --i)
    ramp.push_back(i);
  EXPECT_NEAR(PercentileRange(ramp), 98, 1e-9);
  // One outlier among two hundred does not decide it.
  std::vector<double> outlier(200, 10.0);
  outlier[37] = 200;
  EXPECT_NEAR(PercentileRange(outlier), 0, 1e-9);
}

// A truth of two cameras and a measurement that meets it.
Truth TwoCameraTruth() {
  Truth t;
  t.preset = "drawn";
  t.dpi = 300;
  t.cameras = 2;
  t.whiteTarget = {240, 238, 236};
  t.blackTarget = {20, 21, 22};
  t.ranges = {{100, 2500}, {130, 2530}};
  t.stitchPixels = {0};
  return t;
}

Measurement MeetingMeasurement() {
  Measurement m;
  m.label = "after";
  m.scanner = "QLNEMU-DRAWN";
  m.preset = "drawn";
  m.seed = 7;
  m.dpi = 150;
  m.rangeDpi = 300;
  m.cameras = 2;
  const double white[3] = {240.5, 237, 236};
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 3; ++k)
      m.levels.push_back({c, k, white[k], 20.0 + k, 0.4, 1.7});
  m.ranges = {{0, 100, 2500}, {1, 130, 2530}};
  m.it8Measured = true;
  m.deltaE = {{0, 1.5, 4.0}, {1, 2.0, 5.5}};
  return m;
}

TEST(CheckGoals, EachGoalAtItsLimitAndBeyond) {
  struct Case {
    const char* what;
    std::function<void(Measurement&, Truth&)> change;
    int misses;
    int camera;
  };
  const Case cases[] = {
      {"as measured", [](Measurement&, Truth&) {}, 0, -1},
      {"white at 2 levels", [](Measurement& m, Truth&) { m.levels[2].white = 238; }, 0, -1},
      {"white beyond 2 levels", [](Measurement& m, Truth&) { m.levels[5].white = 233.9; }, 1, 1},
      {"flatness at 1.5", [](Measurement& m, Truth&) { m.levels[0].flatness = 1.5; }, 0, -1},
      {"flatness beyond 1.5", [](Measurement& m, Truth&) { m.levels[3].flatness = 1.51; }, 1, 1},
      {"start one pixel off", [](Measurement& m, Truth&) { m.ranges[0].start = 101; }, 0, -1},
      // Camera B starting two pixels early: its start, and the join AB that
      // shows two pixels twice.
      {"start two pixels off", [](Measurement& m, Truth&) { m.ranges[1].start = 128; }, 2, 0},
      // The whole page one pixel on: each position within one pixel, the
      // join seamless.
      {"ranges moved together", [](Measurement& m, Truth&) { m.ranges[0].stop += 1, m.ranges[1].start += 1; }, 0,
       -1},
      // Both ends of the join one pixel off towards each other: each within
      // a pixel, the join shows two pixels twice.
      {"stitch two pixels", [](Measurement& m, Truth&) { m.ranges[0].stop += 1, m.ranges[1].start -= 1; }, 1, 0},
      // The stitching's value of join AB is split between A's end (the
      // larger half) and B's start: A's stop three pixels late and B's start
      // two early with a stitch value of 5 is the truth's page, and so are
      // -5 on a stop three early and a start two late; a stitch value on
      // ranges that were right moves both ends off and leaves the value out
      // at the join.
      {"ends placed by the stitch value",
       [](Measurement& m, Truth&) { m.ranges[0].stop += 3, m.ranges[1].start -= 2, m.ranges[1].stitch = 5; }, 0, -1},
      {"ends placed by a negative stitch value",
       [](Measurement& m, Truth&) { m.ranges[0].stop -= 3, m.ranges[1].start += 2, m.ranges[1].stitch = -5; }, 0, -1},
      // The whole value taken from B's start would place these ends; the
      // scanner's split leaves each two pixels off, the join seamless.
      {"ends placed for another split",
       [](Measurement& m, Truth&) { m.ranges[0].stop += 1, m.ranges[1].start -= 4, m.ranges[1].stitch = 5; }, 2, 1},
      {"stitch value on right ranges", [](Measurement& m, Truth&) { m.ranges[1].stitch = 3; }, 2, 0},
      // The model's own stitch error that the ranges do not undo.
      {"the model's stitch error", [](Measurement&, Truth& t) { t.stitchPixels[0] = 1.5; }, 1, 0},
      // The joins measured in the picture decide the joins, whatever the
      // ranges give; each within a pixel of seamless, either sign.
      {"a join seen at a pixel", [](Measurement& m, Truth&) { m.joins = {-1.0}; }, 0, -1},
      {"a join seen beyond a pixel", [](Measurement& m, Truth&) { m.joins = {1.01}; }, 1, 0},
      {"ranges off but the join seen seamless",
       [](Measurement& m, Truth&) { m.ranges[1].stitch = 3, m.joins = {0.2}; }, 1, 0},
      {"IT8 mean at the limit", [](Measurement& m, Truth&) { m.deltaE[1].mean = 6.0; }, 0, -1},
      {"IT8 mean beyond", [](Measurement& m, Truth&) { m.deltaE[0].mean = 6.01; }, 1, 0},
      {"IT8 not measured", [](Measurement& m, Truth&) { m.it8Measured = false; }, 1, -1},
      {"a missing colour", [](Measurement& m, Truth&) { m.levels.pop_back(); }, 1, 1},
      {"another camera count", [](Measurement&, Truth& t) { t.cameras = 3; }, 1, -1},
      {"ranges at another resolution", [](Measurement& m, Truth&) { m.rangeDpi = 600; }, 1, -1},
      {"white not a number", [](Measurement& m, Truth&) { m.levels[1].white = std::nan(""); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Measurement m = MeetingMeasurement();
    Truth t = TwoCameraTruth();
    c.change(m, t);
    const GoalCheck check = CheckGoals(m, t, Goals{});
    ASSERT_EQ(static_cast<int>(check.misses.size()), c.misses) << FormatTable(nullptr, &m, t, Goals{});
    EXPECT_EQ(check.Met(), c.misses == 0);
    if (c.misses > 0)
      EXPECT_EQ(check.misses.back().camera, c.camera) << check.misses.back().what;
  }
}

// Cameras as mounted (not mechanically adjusted) keep their sideways offsets
// in their page ranges; the check says that placing them is the
// stitching's work, and the table shows it beside the misses.
TEST(CheckGoals, CamerasNotMechanicallyAdjustedGetTheStitchingNote) {
  struct Case {
    const char* what;
    std::vector<double> sideways;
    bool note;
  } cases[] = {
      {"no offsets known", {}, false},
      {"adjusted within a quarter pixel", {0.1, -0.25}, false},
      {"as mounted", {0.4, -2.6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Measurement m = MeetingMeasurement();
    Truth t = TwoCameraTruth();
    t.sidewaysPixels = c.sideways;
    const GoalCheck check = CheckGoals(m, t, Goals{});
    EXPECT_TRUE(check.Met());
    EXPECT_EQ(check.note.find("placing them against each other is the stitching's work") != std::string::npos, c.note)
        << check.note;
    if (c.note)
      EXPECT_NE(check.note.find("up to 2.6 pixels sideways"), std::string::npos) << check.note;
    const std::string table = FormatTable(nullptr, &m, t, Goals{});
    EXPECT_EQ(table.find("note: the cameras are not mechanically adjusted") != std::string::npos, c.note) << table;
  }
}

TEST(CheckGoals, TableShowsBothSidesAndWhatEachMisses) {
  Measurement before = MeetingMeasurement();
  before.label = "before";
  before.levels[4].white = 200.25;
  before.it8Measured = false;
  before.note = "no IT8 chart found in front of camera B";
  const Measurement after = MeetingMeasurement();
  const std::string table = FormatTable(&before, &after, TwoCameraTruth(), Goals{});
  EXPECT_NE(table.find("200.2"), std::string::npos) << table;
  EXPECT_NE(table.find("before: goals missed"), std::string::npos) << table;
  EXPECT_NE(table.find("camera B green white level 200.2, target 238.0"), std::string::npos) << table;
  EXPECT_NE(table.find("IT8 not measured: no IT8 chart found in front of camera B"), std::string::npos) << table;
  EXPECT_NE(table.find("after: every goal met"), std::string::npos) << table;
}

class Files : public ::testing::Test {
 protected:
  qlntest::LibraryTestRoot m_root;
};

TEST_F(Files, MeasurementRoundTripsThroughItsFile) {
  Measurement m = MeetingMeasurement();
  m.seed = 18446744073709551615ull;
  m.note = "the IT8 sheet was not asked for";
  m.levels[3].white = 231.123456;
  m.ranges[1].stitch = -3;
  m.joins = {-0.75};
  const std::string path = m_root.sub("after.ini");
  std::string error;
  ASSERT_TRUE(WriteMeasurement(path, m, error)) << error;
  Measurement back;
  ASSERT_TRUE(ReadMeasurement(path, back, error)) << error;
  EXPECT_EQ(back.label, m.label);
  EXPECT_EQ(back.scanner, m.scanner);
  EXPECT_EQ(back.preset, m.preset);
  EXPECT_EQ(back.seed, m.seed);
  EXPECT_EQ(back.dpi, m.dpi);
  EXPECT_EQ(back.rangeDpi, m.rangeDpi);
  EXPECT_EQ(back.note, m.note);
  ASSERT_EQ(back.levels.size(), m.levels.size());
  for (std::size_t i = 0; i < m.levels.size(); ++i) {
    EXPECT_NEAR(back.levels[i].white, m.levels[i].white, 1e-4);
    EXPECT_NEAR(back.levels[i].black, m.levels[i].black, 1e-4);
    EXPECT_NEAR(back.levels[i].flatness, m.levels[i].flatness, 1e-4);
    EXPECT_NEAR(back.levels[i].spread, m.levels[i].spread, 1e-4);
  }
  ASSERT_EQ(back.ranges.size(), 2u);
  EXPECT_EQ(back.ranges[1].start, 130);
  EXPECT_EQ(back.ranges[1].stop, 2530);
  EXPECT_EQ(back.ranges[1].stitch, -3);
  // -3 adds 1 pixel at B's start and 2 at A's end.
  EXPECT_EQ(back.FirstUsed(1), 129);
  EXPECT_EQ(back.LastUsed(0), 2502);
  EXPECT_EQ(back.FirstUsed(0), 100);
  EXPECT_EQ(back.LastUsed(1), 2530);
  ASSERT_EQ(back.deltaE.size(), 2u);
  EXPECT_NEAR(back.deltaE[1].maximum, 5.5, 1e-4);
  ASSERT_EQ(back.joins.size(), 1u);
  EXPECT_NEAR(back.joins[0], -0.75, 1e-4);
  // The text form is the file's.
  Measurement fromText;
  ASSERT_TRUE(MeasurementFromIni(MeasurementToIni(m), fromText, error)) << error;
  EXPECT_EQ(fromText.seed, m.seed);
  // A measurement written before the stitch values were kept has none.
  std::string withoutStitch = MeasurementToIni(m);
  for (auto at = withoutStitch.find("Stitch = "); at != std::string::npos; at = withoutStitch.find("Stitch = "))
    withoutStitch.erase(at, withoutStitch.find('\n', at) + 1 - at);
  Measurement older;
  ASSERT_TRUE(MeasurementFromIni(withoutStitch, older, error)) << error << "\n" << withoutStitch;
  EXPECT_EQ(older.ranges[1].stitch, 0);
  // One written before the joins were measured in the picture has none.
  std::string withoutJoins = MeasurementToIni(m);
  withoutJoins.erase(withoutJoins.find("Join = "), withoutJoins.find('\n', withoutJoins.find("Join = ")) + 1 -
                                                       withoutJoins.find("Join = "));
  ASSERT_TRUE(MeasurementFromIni(withoutJoins, older, error)) << error << "\n" << withoutJoins;
  EXPECT_TRUE(older.joins.empty());
  // Nothing but the file is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_root.sub("")))
    ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(Files, DamagedMeasurementsAreRefusedAndChangeNothing) {
  const std::string good = MeasurementToIni(MeetingMeasurement());
  ASSERT_FALSE(good.empty());
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
      text.replace(at, from.size(), to);
    return text;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"no label", replace("Label", "Lable")},
      {"nine cameras", replace("Cameras = 2", "Cameras = 9")},
      {"no camera", replace("Cameras = 2", "Cameras = 0")},
      {"more cameras than sections", replace("Cameras = 2", "Cameras = 3")},
      {"a seed beyond 64 bits", replace("Seed = 7", "Seed = 18446744073709551616")},
      {"a negative seed", replace("Seed = 7", "Seed = -7")},
      {"no range resolution", replace("RangeDpi", "RangeInch")},
      {"a white that is no number", replace("redWhite = 240.5000", "redWhite = nan")},
      {"a stop before its start", replace("Stop = 2530", "Stop = 120")},
      {"a stitch value beyond a byte", replace("Stitch = 0", "Stitch = 128")},
      {"a stitch value that is no number", replace("Stitch = 0", "Stitch = two")},
      {"a negative flatness", replace("greenFlatness = 0.4000", "greenFlatness = -0.4000")},
      {"no spread", replace("blueSpread = 1.7000", "blueSpred = 1.7000")},
      {"IT8 values missing", replace("DeltaEMax = 5.5000", "DeltaEMx = 5.5000")},
      {"IT8 maximum below its mean", replace("DeltaEMax = 5.5000", "DeltaEMax = 1.0000")},
      {"a zero byte", replace("Scanner", std::string("Scan\0ner", 8))},
      {"a join that is no number", replace("Stitch = 0", "Stitch = 0\nJoin = nan")},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    Measurement m;
    m.label = "unchanged";
    std::string error;
    EXPECT_FALSE(MeasurementFromIni(text, m, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m.label, "unchanged");
  }
  std::string error;
  Measurement m;
  EXPECT_FALSE(ReadMeasurement(m_root.sub("none.ini"), m, error));
  EXPECT_NE(error.find("none.ini"), std::string::npos);
}

TEST_F(Files, PicturesSideBySideKeepTheirPixels) {
  const Picture before = Draw(30, 20, [](int x, int y, int k) { return (x * 7 + y * 3 + k * 50) % 256; });
  const Picture after = Draw(25, 24, [](int x, int y, int k) { return (x + y + k) % 256; });
  std::string error;
  const std::string path = m_root.sub("before-after.png");
  ASSERT_TRUE(WriteSideBySide(before, after, path, error)) << error;
  Picture back;
  ASSERT_TRUE(ReadPng(path, back, error)) << error;
  ASSERT_EQ(back.height, 24);
  const int gap = back.width - 30 - 25;
  ASSERT_GT(gap, 0);
  for (int y = 0; y < 24; ++y)
    for (int k = 0; k < 3; ++k) {
      for (int x = 0; x < 30; ++x)
        ASSERT_EQ(back.At(x, y, k), y < 20 ? before.At(x, y, k) : 255) << x << " " << y;
      for (int x = 0; x < 25; ++x)
        ASSERT_EQ(back.At(30 + gap + x, y, k), after.At(x, y, k)) << x << " " << y;
      ASSERT_EQ(back.At(30, y, k), 255);
    }
  Picture cut = before;
  cut.rgb.resize(10);
  EXPECT_FALSE(WriteSideBySide(cut, after, m_root.sub("cut.png"), error));
  EXPECT_FALSE(std::filesystem::exists(m_root.sub("cut.png")));
  EXPECT_FALSE(WritePng(Picture{}, m_root.sub("empty.png"), error));
  EXPECT_FALSE(ReadPng(m_root.sub("none.png"), back, error));
}

TEST(TruthOf, TargetsAreThePaperTheModelPrintsAndRangesItsPage) {
  Truth t;
  std::string error;
  ASSERT_TRUE(TruthOf("cis-current", 3, 300, t, error)) << error;
  qlnemu::ScannerSettings s;
  s.optics.seed = 3;
  ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s));
  const qlnemu::optics::COpticalModel model(qlnemu::OpticsConfigOf(s), nullptr);
  ASSERT_EQ(t.cameras, model.Config().cameras);
  ASSERT_EQ(t.ranges.size(), static_cast<std::size_t>(t.cameras));
  // The suite's conversion of the label against the model's own print.
  const auto paper = qlnemu::optics::LabToRgb(s.optics.label.white, 255.0);
  const auto ink = qlnemu::optics::LabToRgb(s.optics.label.black, 255.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(t.whiteTarget[static_cast<std::size_t>(k)], paper[k], 0.05) << k;
    EXPECT_NEAR(t.blackTarget[static_cast<std::size_t>(k)], ink[k], 0.05) << k;
  }
  // The truth's ranges join: each camera starts where the one before it
  // stops seeing, so the joins show nothing twice.
  Measurement m;
  m.cameras = t.cameras;
  for (int c = 0; c < t.cameras; ++c)
    m.ranges.push_back({c, t.ranges[static_cast<std::size_t>(c)].first, t.ranges[static_cast<std::size_t>(c)].second});
  for (int j = 0; j + 1 < t.cameras; ++j)
    EXPECT_EQ(StitchErrorPixels(m, t, j), 0.0) << j;
  EXPECT_FALSE(TruthOf("no-such-preset", 3, 300, t, error));
  EXPECT_NE(error.find("no-such-preset"), std::string::npos);
  EXPECT_FALSE(TruthOf("cis-current", 3, 0, t, error));
}

}  // namespace
}  // namespace qln::calreport
namespace qln::calreport {
namespace {

// The joins' truth from the cameras' geometry: the model's page ranges on
// cis-level (seed 3) do not join seamlessly (the lens bends the cameras'
// ends, each camera sits within a quarter pixel sideways); a stop one pixel
// later shows one pixel more twice, a page using the right camera's first
// pixel one later one less; a measurement's stitch values count as the
// scanner splits them.
TEST(JoinTruthPixels, TheGeometrysSheetTwiceAtEveryJoin) {
  Truth t;
  std::string error;
  ASSERT_TRUE(TruthOf("cis-level", 3, 300, t, error)) << error;
  qlnemu::ScannerSettings s;
  s.optics.seed = 3;
  ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
  const qlnemu::optics::COpticalModel model(qlnemu::OpticsConfigOf(s), nullptr);
  ASSERT_EQ(t.cameras, 4);
  bool someJoinIsOff = false;
  for (int j = 0; j + 1 < t.cameras; ++j) {
    SCOPED_TRACE(j);
    const auto k = static_cast<std::size_t>(j);
    const int last = t.ranges[k].second, first = t.ranges[k + 1].first;
    const double direct = (model.SheetX(j, last + 1 - model.Layout(j, 300).light.first, 300) -
                           model.SheetX(j + 1, first - model.Layout(j + 1, 300).light.first, 300)) * 300;
    const double truth = JoinTruthPixels(t, j, last, first);
    EXPECT_NEAR(truth, direct, 0.01);
    someJoinIsOff = someJoinIsOff || std::fabs(truth) > 0.2;
    EXPECT_NEAR(JoinTruthPixels(t, j, last + 1, first) - truth, 1.0, 0.01);
    EXPECT_NEAR(JoinTruthPixels(t, j, last, first + 1) - truth, -1.0, 0.01);
    Measurement m;
    m.cameras = t.cameras;
    for (int c = 0; c < t.cameras; ++c)
      m.ranges.push_back({c, t.ranges[static_cast<std::size_t>(c)].first, t.ranges[static_cast<std::size_t>(c)].second,
                          c == j + 1 ? 3 : 0});
    // A stitch value of 3: two pixels off the left camera's end, one off the right one's start.
    EXPECT_NEAR(JoinTruthPixels(m, t, j), truth - 3.0, 0.02);
  }
  EXPECT_TRUE(someJoinIsOff);
  EXPECT_TRUE(std::isnan(JoinTruthPixels(t, 3, 2537, 138)));
  EXPECT_TRUE(std::isnan(JoinTruthPixels(t, 0, -1, 138)));
}

}  // namespace
}  // namespace qln::calreport

namespace qln::calreport {
namespace {

// The report reads every patch where the emulator prints it: the IT8 sheet
// rendered as a scan at 300 dpi shows each camera's chart, and every one of
// its 288 patches sampled by the report is the print's colour there.
TEST(SampleIt8Chart, EveryPatchIsThePrintsColourAtItsPlace) {
  qlnemu::ScannerSettings s;
  s.optics.seed = 3;
  ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
  const auto config = qlnemu::OpticsConfigOf(s);
  qlnemu::optics::SheetOptions options;
  options.label = s.optics.label;
  options.seed = 3;
  options.cameraInch = config.cameraInch;
  const auto sheet = qlnemu::optics::CSheet::Make(qlnemu::optics::SheetKind::IT8Cameras,
                                                  config.cameras * config.cameraInch, options);
  std::vector<It8Chart> charts;
  std::string error;
  ASSERT_TRUE(It8ChartsOf("cis-level", 3, charts, error)) << error;
  ASSERT_EQ(charts.size(), sheet->IT8Charts().size());
  constexpr int kDpi = 300;
  for (std::size_t c = 0; c < charts.size(); ++c) {
    SCOPED_TRACE("camera " + std::to_string(c));
    Picture page;
    ASSERT_TRUE(qlnemu::optics::RenderSheetWindow(*sheet, static_cast<double>(c) * config.cameraInch, 2.6,
                                                  config.cameraInch, 6.8, kDpi, page.rgb, page.width, page.height));
    std::vector<std::array<double, 3>> rgb;
    std::string why;
    ASSERT_TRUE(SampleIt8Chart(page, 0, page.width, charts[c], rgb, why)) << why;
    ASSERT_EQ(rgb.size(), 288u);
    int wrong = 0;
    for (int i = 0; i < 288; ++i) {
      const qlnemu::optics::Rgb e = sheet->IT8Charts()[c]->Expected(i);
      const double want[3] = {e.r, e.g, e.b};
      for (int k = 0; k < 3; ++k)
        if (std::fabs(rgb[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] - want[k]) > 1.0) {
          ++wrong;
          ADD_FAILURE() << "patch " << i << " colour " << k << ": " << rgb[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]
                        << ", printed " << want[k];
          break;
        }
      if (wrong > 12)
        break;
    }
  }
}

}  // namespace
}  // namespace qln::calreport

namespace qln::calreport {
namespace {

// A ruler of ticks 2.1 pixels wide every 11.81 pixels, as a page of cameras
// shows it: each camera from its boundary on shows the sheet `shift` pixels
// back (positive: again what the camera before it showed), the ticks' edges
// blurred by their share of a column.
Picture RulerPage(int width, const std::vector<int>& boundaries, const std::vector<double>& shifts) {
  Picture p;
  p.width = width;
  p.height = 6;
  p.rgb.assign(static_cast<std::size_t>(width) * 6 * 3, 0);
  constexpr double kPitch = 11.81, kTick = 2.1;
  for (int x = 0; x < width; ++x) {
    double back = 0;
    for (std::size_t j = 0; j < boundaries.size(); ++j)
      if (x >= boundaries[j])
        back += shifts[j];
    // The sheet under the column [x, x + 1), sampled finely.
    double ink = 0;
    for (int s = 0; s < 20; ++s) {
      const double u = x + (s + 0.5) / 20 - back;
      const double phase = std::fmod(u - 3.0 + 100 * kPitch, kPitch);
      ink += phase < kTick ? 1.0 / 20 : 0.0;
    }
    const auto level = static_cast<std::uint8_t>(std::lround(230 - 200 * ink));
    for (int y = 0; y < 6; ++y)
      for (int k = 0; k < 3; ++k)
        p.rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 +
              static_cast<std::size_t>(k)] = level;
  }
  return p;
}

TEST(MeasureJoins, TheSheetShownTwiceAtEveryJoinWithItsSign) {
  const std::vector<int> boundaries = {300, 600, 900, 1200};
  const std::vector<double> shifts = {1.0, -1.0, 0.4, -2.5};
  std::vector<double> joins;
  std::string error;
  ASSERT_TRUE(MeasureJoins(RulerPage(1500, boundaries, shifts), boundaries, 11.81, 6, joins, error)) << error;
  ASSERT_EQ(joins.size(), shifts.size());
  for (std::size_t j = 0; j < shifts.size(); ++j)
    EXPECT_NEAR(joins[j], shifts[j], 0.1) << j;
  // A seamless page measures nothing at its joins.
  ASSERT_TRUE(MeasureJoins(RulerPage(1500, {}, {}), boundaries, 11.81, 6, joins, error)) << error;
  for (const double v : joins)
    EXPECT_NEAR(v, 0.0, 0.1);
  // A join too near the edge, a picture without ticks, a cut picture.
  EXPECT_FALSE(MeasureJoins(RulerPage(1500, {}, {}), {20}, 11.81, 6, joins, error));
  EXPECT_NE(error.find("join AB"), std::string::npos) << error;
  Picture blank = RulerPage(1500, {}, {});
  std::fill(blank.rgb.begin(), blank.rgb.end(), 230);
  EXPECT_FALSE(MeasureJoins(blank, boundaries, 11.81, 6, joins, error));
  blank.rgb.pop_back();
  EXPECT_FALSE(MeasureJoins(blank, boundaries, 11.81, 6, joins, error));
}

}  // namespace
}  // namespace qln::calreport

namespace qln::calreport {
namespace {

// What is not the chart as it lies gives "chart not found" and no figures:
// another sheet scanned where the chart should be, and the chart turned by
// a quarter (its long side across the paper).
TEST(SampleIt8Chart, AnotherSheetOrTheChartTurnedIsNotFound) {
  qlnemu::ScannerSettings s;
  s.optics.seed = 3;
  ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
  const auto config = qlnemu::OpticsConfigOf(s);
  std::vector<It8Chart> charts;
  std::string error;
  ASSERT_TRUE(It8ChartsOf("cis-level", 3, charts, error)) << error;
  qlnemu::optics::SheetOptions options;
  options.label = s.optics.label;
  options.seed = 3;
  options.cameraInch = config.cameraInch;
  auto upright = std::make_shared<qlnemu::optics::IT8ChartPlacement>();
  upright->centreX = config.cameraInch / 2;
  upright->centreY = 6.0;
  options.it8 = upright;
  struct Case {
    const char* what;
    qlnemu::optics::SheetKind kind;
    double top;
  } cases[] = {
      {"the chart turned by a quarter", qlnemu::optics::SheetKind::IT8Chart, 2.6},
      {"the calibration sheet", qlnemu::optics::SheetKind::Calibration, 6.5},
      {"the check sheet", qlnemu::optics::SheetKind::Check, 2.6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto sheet = qlnemu::optics::CSheet::Make(k.kind, config.cameras * config.cameraInch, options);
    Picture page;
    ASSERT_TRUE(qlnemu::optics::RenderSheetWindow(*sheet, 0, k.top, config.cameraInch, 6.8, 150, page.rgb, page.width,
                                                  page.height));
    std::vector<std::array<double, 3>> rgb;
    std::string why;
    EXPECT_FALSE(SampleIt8Chart(page, 0, page.width, charts[0], rgb, why));
    EXPECT_EQ(why, "chart not found");
    EXPECT_TRUE(rgb.empty());
  }
}

}  // namespace
}  // namespace qln::calreport
namespace qln::calreport {
namespace {

std::string ReadChartFile(const std::string& name) {
  std::ifstream in(std::string(QLN_CHART_FILES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The chart's files kept for the outside measurement are the chart's one
// description: the reference holds every patch's reference, the
// recognition file the boxes where the chart prints them.
TEST(It8ChartFiles, TheKeptFilesAreTheChartsDescription) {
  EXPECT_EQ(ReadChartFile("qln-it8.cie"), It8ReferenceCgats());
  const std::string cht = ReadChartFile("qln-it8.cht");
  EXPECT_NE(cht.find(It8RecognitionBoxes(100)), std::string::npos) << It8RecognitionBoxes(100);
  EXPECT_NE(cht.find("XLIST"), std::string::npos);
  EXPECT_NE(cht.find("YLIST"), std::string::npos);
  EXPECT_EQ(It8PatchId(0), "A01");
  EXPECT_EQ(It8PatchId(263), "L22");
  EXPECT_EQ(It8PatchId(264), "GS00");
  EXPECT_EQ(It8PatchId(287), "GS23");
}

// The colour calibration's reference kept in the program's "IT8/" folder
// is the chart's: read through the sRGB set, as the calibration reads it,
// every patch gives the NTSC page RGB of its reference L*a*b*.
TEST(It8ChartFiles, TheProgramsReferenceGivesTheCalibrationTheNtscPage) {
  const std::string expected = It8CalibrationReference();
  std::ifstream in(std::string(QLN_PROGRAM_IT8_FILES) + "/k31466xx.it8", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (kept != expected) {
    std::ofstream("k31466xx.it8", std::ios::binary) << expected;
    ADD_FAILURE() << "the kept reference differs from the chart's; the chart's is written as k31466xx.it8 here";
  }
  std::istringstream lines(expected.substr(expected.rfind("BEGIN_DATA\n") + 11));
  const auto& colours = qlnemu::optics::IT8ChartColours();
  int patches = 0;
  double largest = 0;
  for (std::string name; lines >> name && name != "END_DATA"; ++patches) {
    double xyz[3], lab[3];
    lines >> xyz[0] >> xyz[1] >> xyz[2] >> lab[0] >> lab[1] >> lab[2];
    ASSERT_LT(patches, qlnemu::optics::kIT8PatchCount);
    EXPECT_EQ(name, patches < 264 ? std::string(1, static_cast<char>('A' + patches / 22)) + std::to_string(patches % 22 + 1)
                                  : "GS" + std::to_string(patches - 264));
    const auto& ref = colours[static_cast<std::size_t>(patches)];
    const double reference[3] = {ref.L, ref.a, ref.b};
    double page[3], read[3];
    LabToRgb(reference, page, 255.0, kColourSpaceNtsc, false);
    LabToRgb(lab, read, 255.0, kColourSpaceSrgb, false);
    for (int k = 0; k < 3; ++k)
      largest = std::max(largest, std::fabs(page[k] - read[k]));
  }
  EXPECT_EQ(patches, qlnemu::optics::kIT8PatchCount);
  EXPECT_LT(largest, 0.01);
}

}  // namespace
}  // namespace qln::calreport
