// The delta E check's measuring steps on small fixtures: the reference file,
// the row median, the CIEDE2000 statistics, consistency, repeatability, the
// limits with their advice and the ICC description element.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "Ciede2000Pairs.h"
#include "checks/DeltaEMeasure.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// Collects the log lines a parser or calculation hands over, so that a test can look for one. The
// first argument of the sink is dropped, and only the text is kept.
struct Captured {
  std::vector<std::string> lines;
  // The function holds a pointer to this object, so the object must stay in place and outlive the
  // call that logs through it.
  DeltaELog Sink() {
    return [this](int, const std::string& t) { lines.push_back(t); };
  }
  // Matches whole lines, not parts of them: an expected text has to agree to the last character.
  bool Has(const std::string& t) const { return std::find(lines.begin(), lines.end(), t) != lines.end(); }
};

// A reference file in the layout the charts come with, lines ending in CR LF;
// patch i has L* = i / 4, a* = i / 8 - 10, b* = 20 - i / 16.
std::string ReferenceText(int skip = -1) {
  // With the default of -1 no patch is left out. Leaving one out keeps the 288 of NUMBER_OF_SETS,
  // so the header does not give the gap away and the reader has to miss the tag itself.
  std::string t = "IT8.7/2\r\nORIGINATOR \"test\"\r\nNUMBER_OF_FIELDS 7\r\nBEGIN_DATA_FORMAT\r\n"
                  "SAMPLE_ID XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\r\nEND_DATA_FORMAT\r\nNUMBER_OF_SETS 288\r\n"
                  "BEGIN_DATA\r\n";
  char line[128];
  for (int i = 0; i < kIt8Patches; ++i) {
    if (i == skip)
      continue;
    // Four decimals hold every value exactly, since the finest step is 1/16 = 0.0625; that is why
    // the tests can compare for equality. Patch 287 gives 71.7500, 25.8750 and 2.0625.
    std::snprintf(line, sizeof line, "%s 1.1 2.2 3.3 %.4f %.4f %.4f\r\n", It8PatchTag(i).c_str(), i / 4.0,
                  i / 8.0 - 10, 20 - i / 16.0);
    t += line;
  }
  return t + "END_DATA\r\n";
}

// Changes the first occurrence only. A text that is not found is recorded as a failure, and the
// replace call then throws out_of_range, so a case cannot run on unchanged text. Searches for
// BEGIN_DATA and END_DATA include the CR LF, because the _FORMAT lines come earlier and begin with
// the same words.
std::string Replace(std::string t, const std::string& from, const std::string& to) {
  const size_t at = t.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return t.replace(at, from.size(), to);
}

TEST(It8Reference, ReadsLabFromTheLastThreeNumbers) {
  std::vector<PatchColour> ref;
  Captured log;
  ASSERT_EQ(ParseIt8Reference(ReferenceText(), ref, log.Sink()), 0);
  ASSERT_EQ(ref.size(), static_cast<size_t>(kIt8Patches));
  // The indices sit on the edges of the chart: the first patch, the end of row A and the start of
  // row B (22 patches a row), the last colour patch, and the first and last of the 24 gray ones.
  for (int i : {0, 21, 22, 263, 264, 287}) {
    EXPECT_DOUBLE_EQ(ref[i].L, i / 4.0) << i;
    EXPECT_DOUBLE_EQ(ref[i].a, i / 8.0 - 10) << i;
    EXPECT_DOUBLE_EQ(ref[i].b, 20 - i / 16.0) << i;
  }
}

TEST(It8Reference, DamagedFilesAreRefusedWithTheirLogLine) {
  const std::string good = ReferenceText();
  // Each case damages one thing in an otherwise good text. In the first, the keyword stands at
  // position 0 and is refused like a missing one, although the rest of the text holds a second
  // NUMBER_OF_SETS further on.
  struct Case {
    const char* name;
    std::string text;
    const char* line;
  } cases[] = {
      {"keyword at the very start", "NUMBER_OF_SETS 288\r\n" + good.substr(good.find("BEGIN_DATA")),
       "Missing _DATA tag in file"},
      {"no NUMBER_OF_SETS", Replace(good, "NUMBER_OF_SETS", "NUMBER_OF_SOTS"), "Missing _DATA tag in file"},
      {"no BEGIN_DATA", Replace(good, "BEGIN_DATA\r\n", "BEGIN_DOTA\r\n"), "Missing _DATA tag in file"},
      {"no END_DATA", Replace(good, "END_DATA\r\n", "\r\n"), "Missing _DATA tag in file"},
      {"b* -9999", Replace(good, "A1 1.1 2.2 3.3 0.0000 -10.0000 20.0000", "A1 1.1 2.2 3.3 0.0000 -10.0000 -9999"),
       "Unable to parse tag : A1"},
      {"five numbers", Replace(good, "GS23 1.1 2.2 3.3 71.7500 25.8750 2.0625", "GS23 1.1 2.2 3.3 71.7500 x"),
       "Unable to parse tag : GS23"},
      {"tag missing", ReferenceText(kIt8Patches - 1), "Unable to find tag : GS23"},
  };
  for (const Case& c : cases) {
    std::vector<PatchColour> ref;
    Captured log;
    EXPECT_EQ(ParseIt8Reference(c.text, ref, log.Sink()), kErrDeltaESeeLog) << c.name;
    EXPECT_TRUE(log.Has(c.line)) << c.name;
    // A refused file leaves no partial list, even where the damage is in the last tag and the
    // patches before it are readable.
    EXPECT_TRUE(ref.empty()) << c.name;
  }
}

TEST(It8Reference, TagIsTakenFromItsFirstOccurrence) {
  // A10 before A1: the search for "A1" finds the A10 line first.
  std::string text = ReferenceText();
  // This has to equal the generated line of patch 9 byte for byte, or the removal below finds
  // nothing: 9/4 = 2.25, 9/8 - 10 = -8.875, 20 - 9/16 = 19.4375.
  const std::string a10 = "A10 1.1 2.2 3.3 2.2500 -8.8750 19.4375\r\n";
  text = Replace(text, a10, "");
  text = Replace(text, "BEGIN_DATA\r\n", "BEGIN_DATA\r\n" + a10);
  std::vector<PatchColour> ref;
  ASSERT_EQ(ParseIt8Reference(text, ref, nullptr), 0);
  // "A1" matched inside "A10 ": the numbers after it start with "0 1.1 …".
  EXPECT_DOUBLE_EQ(ref[0].L, 3.3);
  // The six numbers read are 0, 1.1, 2.2, 3.3, 2.25 and -8.875, and Lab is the fourth to sixth of
  // them. The line's own last number, 19.4375, is left over. In the usual order A1 stands before
  // A10 and is found first.
  EXPECT_DOUBLE_EQ(ref[0].a, 2.25);
  EXPECT_DOUBLE_EQ(ref[0].b, -8.875);
}

TEST(It8Reference, MissingAndEmptyFiles) {
  const plat::testing::TempRoot root;
  const auto dir = std::filesystem::path(root.path()) / "it8ref";
  std::filesystem::create_directories(dir);
  const std::string missing = (dir / "missing").string(), empty = (dir / "empty").string(),
                    good = (dir / "good").string();
  // Opening for writing and closing at once leaves a file of zero bytes, which must be told apart
  // from a file that does not exist: the two have different codes and log lines.
  std::fclose(std::fopen(empty.c_str(), "wb"));
  // Binary mode keeps the CR LF line ends as ReferenceText wrote them.
  FILE* f = std::fopen(good.c_str(), "wb");
  const std::string t = ReferenceText();
  std::fwrite(t.data(), 1, t.size(), f);
  std::fclose(f);
  struct Case {
    std::string path;
    int code;
    std::string line;
  } cases[] = {{missing, kErrDeltaEIt8NotInstalled, "Unable to open file " + missing},
               {empty, kErrDeltaESeeLog, "File is empty: " + empty},
               {good, 0, ""}};
  for (const Case& c : cases) {
    std::vector<PatchColour> ref;
    Captured log;
    EXPECT_EQ(ReadIt8ReferenceFile(c.path, ref, log.Sink()), c.code) << c.path;
    if (!c.line.empty())
      EXPECT_TRUE(log.Has(c.line)) << c.path;
  }
}

// A full chart of equal patches. Tests change single entries afterwards, so that every other patch
// has a known difference, mostly zero.
std::vector<PatchColour> Patches(double L, double a, double b) {
  PatchColour p;
  p.L = L;
  p.a = a;
  p.b = b;
  return std::vector<PatchColour>(kIt8Patches, p);
}

TEST(DeltaE2000, StatisticsOfColourAndGrayPatches) {
  // Patch i differs from its reference by a lightness that grows with i, so
  // the order of the differences is the order of the patches.
  std::vector<PatchColour> ref = Patches(50, 0, 0), m = ref;
  // The step restarts at the first gray patch, so the last colour patch is 2.63 off in lightness
  // and the last gray one 0.23. Both groups then have their maximum at their end.
  for (int i = 0; i < kIt8Patches; ++i)
    m[i].L = 50 + 0.01 * (i < kIt8ColourPatches ? i : i - kIt8ColourPatches);
  DeltaEStatistics s;
  Captured log;
  ASSERT_TRUE(CalculateDE2000(m, s, ref, log.Sink()));
  ASSERT_EQ(s.ColourValues.size(), 264u);
  ASSERT_EQ(s.GrayValues.size(), 24u);
  EXPECT_DOUBLE_EQ(s.ColourValues[0], 0.0);  // a patch equal to its reference
  std::vector<double> sorted = s.ColourValues;
  // Sorting through reverse iterators gives descending order, so the largest value is at index 0.
  // The statistics themselves keep patch order, which the index checks below depend on.
  std::sort(sorted.rbegin(), sorted.rend());
  EXPECT_DOUBLE_EQ(s.dColourMax, s.ColourValues[263]);
  // 5 % of 264 is 13.2, cut to 13: thirteen values lie above this one. For the 24 gray patches 5 %
  // is 1.2, which leaves one value above.
  EXPECT_DOUBLE_EQ(s.dColour95, s.ColourValues[263 - 13]);  // the 14th largest
  EXPECT_DOUBLE_EQ(s.dGray95, s.GrayValues[22]);            // the second largest
  EXPECT_DOUBLE_EQ(s.dGrayMax, s.GrayValues[23]);
  double sum = 0;
  for (double v : s.ColourValues)
    sum += v;
  EXPECT_NEAR(s.dColourAverage, sum / 264, 1e-12);
  char max0[32];
  // The largest difference belongs to patch 263, whose tag is L22, so the line checks the tag and
  // the value together.
  std::snprintf(max0, sizeof max0, "Max0 L22 %6.2f", sorted[0]);
  EXPECT_TRUE(log.Has(max0)) << max0;
}

TEST(DeltaE2000, ListsOfDifferentLengthAreRefused) {
  std::vector<PatchColour> ref = Patches(50, 0, 0), m = ref;
  m.pop_back();
  DeltaEStatistics s;
  Captured log;
  EXPECT_FALSE(CalculateDE2000(m, s, ref, log.Sink()));
  // The reference's length comes first, then the measured list's, which was shortened here.
  EXPECT_TRUE(log.Has("Data sizes does not match: 288, 287"));
}

using DePair = qlntest::Ciede2000Pair;
constexpr const auto& kPublishedPairs = qlntest::kCiede2000Pairs;

TEST(DeltaE2000, PublishedPairsThroughThePatchLists) {
  std::vector<PatchColour> m = Patches(50, 0, 0), r = m;
  for (size_t i = 0; i < std::size(kPublishedPairs); ++i) {
    const DePair& p = kPublishedPairs[i];
    // The members are filled by position, with L, a and b as the last three. The pair table must
    // fit into the 264 colour patches, since the results are read from ColourValues.
    m[i] = {0, 0, 0, p.lab1[0], p.lab1[1], p.lab1[2]};
    r[i] = {0, 0, 0, p.lab2[0], p.lab2[1], p.lab2[2]};
  }
  DeltaEStatistics s;
  ASSERT_TRUE(CalculateDE2000(m, s, r, nullptr));
  for (size_t i = 0; i < std::size(kPublishedPairs); ++i)
    EXPECT_NEAR(s.ColourValues[i], kPublishedPairs[i].expected, 1e-4) << "pair " << i + 1;
}

TEST(MedianFilterRows, NarrowPicturesStayAndRowEndsKeepTheirValues) {
  // The fixed seed makes every run use the same pixels.
  std::mt19937 rng(114);
  for (const int width : {1, 3, 4, 9, 64}) {
    CPicture pic;
    ASSERT_TRUE(pic.CreateFilled(600, width, 5, PIC_RGB, 0, 0, 0));
    // Rows are addressed by the picture's own stride, which may be longer than three bytes per
    // pixel.
    const size_t stride = static_cast<size_t>(pic.m_iWidth3);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3 * width; ++x)
        pic.m_Buffer[y * stride + x] = static_cast<uint8_t>(rng());
    std::vector<uint8_t> before(pic.m_Buffer, pic.m_Buffer + 5 * stride);
    MedianFilterRows(pic);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          // Neighbours of the same colour lie three bytes apart. They are taken from the copy, so
          // a filter that reads values it has already replaced in the row would fail. Pixels 1 to
          // width - 3 are filtered: at width 4 only pixel 1, at width 9 pixels 1 to 6, so the
          // first and the last two keep their values.
          const size_t at = y * stride + 3 * x + c;
          uint8_t want = before[at];
          if (width > 3 && x >= 1 && x <= width - 3) {
            uint8_t v[3] = {before[at - 3], before[at], before[at + 3]};
            std::sort(v, v + 3);
            want = v[1];
          }
          ASSERT_EQ(pic.m_Buffer[at], want) << "width " << width << " x " << x << " y " << y << " c " << c;
        }
  }
}

TEST(LimitFailurePicture, OnlyAboveTwentyOrAboveEight) {
  struct Case {
    double average, maximum;
    bool kept;
  } cases[] = {{8.0, 20.0, false}, {8.0, 20.01, true}, {8.01, 1.0, true}, {0.5, 19.99, false}};
  // Both bounds are exclusive and either one suffices: 8.0 with 20.0 keeps no picture, while 8.01
  // keeps it even with a maximum of 1.
  for (const Case& c : cases) {
    DeltaEStatistics s;
    s.dColourAverage = c.average;
    s.dColourMax = c.maximum;
    EXPECT_EQ(KeepsLimitFailurePicture(s), c.kept) << c.average << " " << c.maximum;
  }
}

TEST(FormatValueWithLimit, ValueLimitAndVerdict) {
  // The verdict comes from the unrounded value: 6.00001 prints as 6.0000 and still fails against
  // 6. The limit is shown with one decimal, so 0.25 appears as 0.2.
  struct Case {
    double value, limit;
    const char* text;
  } cases[] = {{1.23456, 6, "1.2346\t(<=6.0) OK"},
               {6.0, 6, "6.0000\t(<=6.0) OK"},
               {6.00001, 6, "6.0000\t(<=6.0) Failed"},
               {999, 0.25, "999.0000\t(<=0.2) Failed"}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatValueWithLimit(c.value, c.limit), c.text) << c.value;
}

// Builds a multi-localized element with one record. Length and offset are written as given,
// big-endian, so that a case can lie about them. The header takes 16 bytes and the record 12, so
// the text starts at byte 28, the offset of an undamaged element.
std::vector<uint8_t> Mluc(const std::u16string& text, uint32_t length, uint32_t offset) {
  std::vector<uint8_t> e = {'m', 'l', 'u', 'c', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 'e', 'n', 'U', 'S'};
  for (uint32_t v : {length, offset})
    for (int s = 24; s >= 0; s -= 8)
      e.push_back(static_cast<uint8_t>(v >> s));
  for (char16_t c : text) {
    e.push_back(static_cast<uint8_t>(c >> 8));
    e.push_back(static_cast<uint8_t>(c));
  }
  return e;
}

TEST(IccDescription, DescMlucAndDamagedElements) {
  // The count of 6 covers "Scan1" and its NUL; the x behind it must not reach the description.
  std::vector<uint8_t> desc = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 6, 'S', 'c', 'a', 'n', '1', 0, 'x'};
  std::vector<uint8_t> descNoNul = {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 3, 'A', 'B', 'C'};
  const std::u16string text = u"Scanner \u00e9\u20ac\U0001F600";
  // The length is in bytes, two per UTF-16 unit. The last character is a surrogate pair, so the
  // text has 12 units and 24 bytes. In the wrapping case 0xFFFFFFFF + 28 would be 27 in 32 bits
  // and seem to fit.
  const uint32_t bytes = static_cast<uint32_t>(2 * text.size());
  std::vector<uint8_t> cut = Mluc(text, 0, 28);
  // 22 bytes end in the middle of the record's length field, which occupies bytes 20 to 23.
  cut.resize(22);
  struct Case {
    const char* name;
    std::vector<uint8_t> element;
    int code;
    std::string description;
  } cases[] = {
      {"desc", desc, 0, "Scan1"},
      {"desc without its NUL", descNoNul, 0, "ABC"},
      {"mluc", Mluc(text, bytes, 28), 0, "Scanner \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"mluc, lone surrogate", Mluc(u"A\xD800" u"B", 6, 28), 0, "A\xef\xbf\xbd" "B"},
      {"mluc length beyond the element", Mluc(text, bytes + 2, 28), kErrDeltaEIccFormat, ""},
      {"mluc offset beyond the element", Mluc(text, 2, 0xFFFFFFF0u), kErrDeltaEIccFormat, ""},
      {"mluc length wrapping", Mluc(text, 0xFFFFFFFFu, 28), kErrDeltaEIccFormat, ""},
      {"mluc header cut", cut, kErrDeltaEIccFormat, ""},
      {"text type", {'t', 'e', 'x', 't', 0, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}, kErrDeltaEIccFormat, ""},
      {"short", {'d', 'e', 's', 'c'}, kErrDeltaEIccFormat, ""},
  };
  for (const Case& c : cases) {
    // The old content shows that a refused element clears the description instead of leaving it as
    // it was.
    std::string d = "stale";
    EXPECT_EQ(ParseIccDescription(c.element, d), c.code) << c.name;
    EXPECT_EQ(d, c.description) << c.name;
  }
}

TEST(ColourConsistency, OneCameraGivesNoPairsTwoGiveOneSorted) {
  std::vector<PatchColour> a = Patches(50, 0, 0), b = a;
  for (int i = 0; i < kIt8Patches; ++i)
    b[i].L += 0.01 * i;
  std::vector<DeltaEStatistics> pairs;
  ASSERT_TRUE(ColourConsistency({&a}, 600, pairs, nullptr));
  EXPECT_TRUE(pairs.empty());
  ASSERT_TRUE(ColourConsistency({&a, &b, &a}, 600, pairs, nullptr));
  // Three cameras give two pairs, each camera with its right neighbour; comparing the first with
  // the third would have made a third pair.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_TRUE(std::is_sorted(pairs[0].ColourValues.rbegin(), pairs[0].ColourValues.rend()));
  EXPECT_DOUBLE_EQ(pairs[0].dColourMax, pairs[0].ColourValues.front());
  // These lists are sorted in descending order, unlike those of CalculateDE2000, so the 95 % value
  // is found 13 places from the front.
  EXPECT_DOUBLE_EQ(pairs[0].dColour95, pairs[0].ColourValues[13]);
  // The second pair is the first with its sides swapped, and the colour difference is symmetric.
  EXPECT_NEAR(pairs[1].dColourMax, pairs[0].dColourMax, 1e-9);
}

TEST(DispersionRadius, TwoStepsAroundTheirMidpoint) {
  std::vector<std::vector<PatchColour>> steps = {Patches(50, 1, 1), Patches(50, 1, 1)};
  steps[0][7].L = 40;
  steps[1][7].L = 60;
  steps[0][270].a = 4;
  DeltaEStatistics r;
  ASSERT_TRUE(DispersionRadius(steps, 0, 600, r, nullptr));
  auto de = [](double L1, double a1, double L2, double a2) {
    const cmsCIELab x{L1, a1, 1}, y{L2, a2, 1};
    return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
  };
  // Mean L* 50: the larger of the two steps' differences.
  EXPECT_DOUBLE_EQ(r.dColourMax, std::max(de(40, 1, 50, 1), de(60, 1, 50, 1)));
  // Patch 270 is gray, with a* of 4 and 1 and a mean of 2.5. Both steps are 1.5 away from it, but
  // the formula weighs by chroma, so the two distances differ and the larger one counts.
  EXPECT_DOUBLE_EQ(r.dGrayMax, std::max(de(50, 4, 50, 2.5), de(50, 1, 50, 2.5)));
  EXPECT_DOUBLE_EQ(r.ColourValues[1], 0.0);
  // Steps with different numbers of patches are refused.
  steps[1].pop_back();
  EXPECT_FALSE(DispersionRadius(steps, 0, 600, r, nullptr));
}

DeltaEStatistics Stat(double mean, double f95, double max) {
  DeltaEStatistics s;
  s.dColourAverage = mean;
  s.dColour95 = f95;
  s.dColourMax = max;
  s.dGrayAverage = s.dGray95 = s.dGrayMax = 1e9;  // gray is never limited
  return s;
}

TEST(JudgeDeltaE, ValuesEqualToTheirLimitsPassAndEachFailingEntryIsListed) {
  const DeltaELimits l;
  // The first entry of each list must pass. The others exceed in a single figure, which is enough
  // to fail them: a mean of 6.01 where 6 passes, a maximum of 14.5 where 14 passes. The verdict
  // lists their positions, counted from 0.
  std::vector<DeltaEStatistics> acc = {Stat(6, 10, 14), Stat(6.01, 0, 0), Stat(0, 0, 14.5)};
  std::vector<DeltaEStatistics> rep = {Stat(0.25, 0.75, 2), Stat(0, 0.76, 0)};
  std::vector<DeltaEStatistics> con = {Stat(4, 6, 11), Stat(0, 6.0001, 0)};
  const DeltaEVerdict v = JudgeDeltaE(acc, rep, con, l, 3);
  EXPECT_EQ(v.AccuracyFailed, (std::vector<int>{1, 2}));
  EXPECT_EQ(v.RepeatFailed, (std::vector<int>{1}));
  EXPECT_EQ(v.ConsistencyFailed, (std::vector<int>{1}));
  EXPECT_TRUE(v.Failed());
  // A consistency failure on three cameras gives no advice, and an empty repeatability list, as in
  // the next check, is no failure.
  EXPECT_TRUE(v.Advice.empty());
  EXPECT_FALSE(JudgeDeltaE({Stat(6, 10, 14)}, {}, {Stat(4, 6, 11)}, l, 2).Failed());
}

TEST(JudgeDeltaE, AdviceForEveryPatternOfFiveCameras) {
  // Bit k of the index stands for a failed pair of cameras k and k + 1. Index 3 means A-B and B-C
  // failed, so the shared camera B is named. With all four pairs failed, index 15, no camera can
  // be singled out and the advice is empty.
  const char* expected[16] = {"",
                              "Please change CIS A",
                              "Please change CIS A and B",
                              "Please change CIS B",
                              "Please change CIS D and E",
                              "Please change CIS B and C",
                              "Please change CIS C",
                              "Please change CIS A and C",
                              "Please change CIS E",
                              "Please change CIS A and E",
                              "Please change CIS C and D",
                              "Please change CIS B and E",
                              "Please change CIS D",
                              "Please change CIS A and D",
                              "Please change CIS C and E",
                              ""};
  for (int pattern = 0; pattern < 16; ++pattern)
    for (const int cameras : {4, 5, 6}) {
      std::vector<DeltaEStatistics> con;
      for (int k = 0; k < cameras - 1; ++k)
        con.push_back((k < 4 && (pattern >> k & 1)) ? Stat(0, 0, 11.5) : Stat(0, 0, 0));
      const DeltaEVerdict v = JudgeDeltaE({}, {}, con, DeltaELimits{}, cameras);
      EXPECT_EQ(v.Advice, cameras == 5 ? expected[pattern] : "") << pattern << " on " << cameras;
      // Four cameras have only three pairs, so bit 3 has no entry there: pattern 8 is masked with
      // 7 to 0 and must pass. With six cameras the fifth pair is never bad.
      const int present = pattern & ((1 << (cameras - 1)) - 1);
      EXPECT_EQ(v.Failed(), present != 0) << pattern << " on " << cameras;
      EXPECT_EQ(static_cast<int>(v.ConsistencyFailed.size()), __builtin_popcount(present)) << pattern;
    }
}

}  // namespace
}  // namespace qln::worker
