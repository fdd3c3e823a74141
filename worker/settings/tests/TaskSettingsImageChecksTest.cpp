/*
 * Runs the settings classes of the image checks against program texts and looks at result codes,
 * stored values and log lines. Each class has its own small fixture, while ImageCheckTest::Run
 * does the shared work: capture the log, write the file, load it, read the settings and hand the
 * object to the check function of the case. Most cases break one key and then look at the members
 * after it, which must still hold their starting values. The last suite goes through
 * CTaskSettingsCollection instead and checks that a refused class stops the reading of the classes
 * behind it.
 */
#include "settings/TaskSettingsImageChecks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "qln_test_root.h"
#include "settings/TaskSettingsCalibrateBasic.h"
#include "settings/TaskSettingsCollection.h"

namespace qln::worker {
namespace {

// One class read from a program file; `expect` looks at the object and the log.
template <class Settings>
struct Case {
  const char* name;
  std::string program;
  QlnResult result;
  // Must not be left empty, because Run calls it without a test and an empty std::function throws.
  // Cases with nothing to check pass a lambda with an empty body. An ASSERT inside leaves just the
  // lambda, not the test.
  std::function<void(const Settings&, const std::string& log)> expect;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failing case
// would be shown as raw bytes instead of its name.
template <class Settings>
void PrintTo(const Case<Settings>& c, std::ostream* out) {
  *out << c.name;
}

template <class Settings>
class ImageCheckTest : public ::testing::TestWithParam<Case<Settings>> {
 protected:
  // Takes the object from the caller because the classes are built differently: Gray needs a
  // section name, the others need no argument. The checks of the case run even when the result
  // code is wrong, since EXPECT_EQ does not end the function.
  void Run(Settings& settings) {
    // The base class depends on the template parameter, so GetParam is found only through this->.
    const Case<Settings>& c = this->GetParam();
    testing::LogCapture log(root.sub("log.txt"));
    testing::WriteText(root.sub("program.ini"), c.program);
    CIni ini;
    ini.Load(root.sub("program.ini"));
    EXPECT_EQ(settings.ReadTaskSettings(ini), c.result);
    c.expect(settings, log.Text());
  }
  plat::testing::TempRoot root;
};

// Gives the test its readable name. GoogleTest wants these names unique within a suite and made of
// letters, digits and underscores, so a new case cannot have spaces or dashes in its name.
template <class Settings>
std::string CaseName(const ::testing::TestParamInfo<Case<Settings>>& info) {
  return info.param.name;
}

// A plain substring search, so the start of a message is enough. The patch cases use this to leave
// the upper bound out of their expected text.
bool Logged(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// --- chromatic aberration ---
using Aberration = CTaskSettingsCheckChromaticAberration;
class AberrationTest : public ImageCheckTest<Aberration> {};
TEST_P(AberrationTest, Reads) {
  Aberration settings;
  Run(settings);
}
// Both limits with valid values, so that the cases which add a sequence, or leave it out, depend
// on ChannelSequence alone.
const std::string kAberration = "[CheckChromaticAberration]\r\nLimit95FractileX=0.5\r\nLimit95FractileY=0.75\r\n";
// The keys are read in the order X, Y, sequence, with the codes 810, 811 and 1084. An unknown
// sequence is no error: gbr in lower case and RGBX both give 0 with result 0, and only the missing
// key is refused. The first word of the text decides, so ' BGR RGB' counts as BGR and gives 4.
// After a negative X the valid Y in the file is not read and stays at -1.
INSTANTIATE_TEST_SUITE_P(
    Programs, AberrationTest,
    ::testing::Values(
        Case<Aberration>{"KnownSequence", kAberration + "ChannelSequence=GBR\r\n", 0,
                         [](const Aberration& s, const std::string&) {
                           EXPECT_EQ(s.ChannelSequence, 5);
                           EXPECT_DOUBLE_EQ(s.Limit95FractileX, 0.5);
                           EXPECT_DOUBLE_EQ(s.Limit95FractileY, 0.75);
                         }},
        Case<Aberration>{"LowerCaseIsUnknown", kAberration + "ChannelSequence=gbr\r\n", 0,
                         [](const Aberration& s, const std::string&) { EXPECT_EQ(s.ChannelSequence, 0); }},
        Case<Aberration>{"LongerWordIsUnknown", kAberration + "ChannelSequence=RGBX\r\n", 0,
                         [](const Aberration& s, const std::string&) { EXPECT_EQ(s.ChannelSequence, 0); }},
        Case<Aberration>{"FirstWordCounts", kAberration + "ChannelSequence= BGR RGB\r\n", 0,
                         [](const Aberration& s, const std::string&) { EXPECT_EQ(s.ChannelSequence, 4); }},
        Case<Aberration>{"MissingSequenceAfterBothLimits", kAberration, ToQlnResult(1084),
                         [](const Aberration& s, const std::string& log) {
                           // Y already has its value, which shows that the sequence is read after
                           // both limits.
                           EXPECT_DOUBLE_EQ(s.Limit95FractileY, 0.75);
                           EXPECT_TRUE(Logged(log, "ChannelSequence")) << log;
                         }},
        Case<Aberration>{"NegativeX", "[CheckChromaticAberration]\r\nLimit95FractileX=-0.1\r\nLimit95FractileY=1\r\n",
                         ToQlnResult(810),
                         [](const Aberration& s, const std::string&) { EXPECT_DOUBLE_EQ(s.Limit95FractileY, -1.0); }},
        Case<Aberration>{"MissingY", "[CheckChromaticAberration]\r\nLimit95FractileX=0\r\nChannelSequence=RGB\r\n",
                         ToQlnResult(811),
                         [](const Aberration& s, const std::string&) {
                           EXPECT_DOUBLE_EQ(s.Limit95FractileX, 0.0);
                           // RGB is in the file, but the missing Y ends the reading first, so the
                           // member stays at 0.
                           EXPECT_EQ(s.ChannelSequence, 0);
                         }}),
    CaseName<Aberration>);

// --- delta E ---
using DeltaE = CTaskSettingsCheckDeltaE;
class DeltaETest : public ImageCheckTest<DeltaE> {};
TEST_P(DeltaETest, Reads) {
  DeltaE settings;
  Run(settings);
}
// The program text is cut into head, scan values and paths. A case can replace the middle part or
// one path and keep the rest valid, so that a refusal comes from the key it wants to test.
const std::string kDeltaEHead = "[CheckDeltaE]\r\nCheckDPIMode=300,600\r\nMaxCamera=2\r\n";
// It8dpi and BlackPoint are 0 here and must pass: for these keys zero is a usable value, while
// Steps=0 is refused.
const std::string kDeltaEScan = "Gamma=1.8\r\nSteps=3\r\nIt8dpi=0\r\nWhitePoint=255\r\nBlackPoint=0\r\nOffsetY=0.5\r\n";
const std::string kDeltaEPaths = "ICCprofile=/profiles/scanner.icc\r\nIT8path=/charts/it8.txt\r\n";
// The refused keys of this class share the code 869, so the code cannot tell which one was wrong.
// That is why several cases also look for the log line with the key name and its text, or at which
// members were already filled.
INSTANTIATE_TEST_SUITE_P(
    Programs, DeltaETest,
    ::testing::Values(
        Case<DeltaE>{"LimitsTakeTheirDefaults", kDeltaEHead + kDeltaEScan + kDeltaEPaths, 0,
                     [](const DeltaE& s, const std::string&) {
                       // Parameters() returns a pointer, so the null check has to be an ASSERT;
                       // the next line would otherwise read through it.
                       ASSERT_NE(s.Parameters(), nullptr);
                       EXPECT_EQ(s.Parameters()->CheckDPIMode, (std::vector<int32_t>{300, 600}));
                       EXPECT_EQ(s.MaxCamera, 2);
                       EXPECT_EQ(s.Steps, 3);
                       EXPECT_EQ(s.ICCprofile, "/profiles/scanner.icc");
                       // The order must match the list of defaults below: mean, 95 and max for
                       // accuracy, then for repeat, then for consistency. The streamed index names
                       // a wrong entry, so 4 means Repeat95 with 0.75.
                       const double limits[] = {s.AccuracyMean,    s.Accuracy95,    s.AccuracyMax,
                                                s.RepeatMean,      s.Repeat95,      s.RepeatMax,
                                                s.ConsistencyMean, s.Consistency95, s.ConsistencyMax};
                       const double defaults[] = {6, 10, 14, 0.25, 0.75, 2, 4, 6, 11};
                       for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(limits[i], defaults[i]) << i;
                       EXPECT_TRUE(s.IgnorePossibleDust);
                       EXPECT_FALSE(s.ReloadPaper);
                     }},
        Case<DeltaE>{"LimitsAndFlagsAsWritten",
                     kDeltaEHead + kDeltaEScan + kDeltaEPaths +
                         "AccuracyMean=-3\r\nConsistencyMax=abc\r\nIgnorePossibleDust=yes\r\nReloadPaper=2\r\n"
                         "SaveRgbValues=1\r\n",
                     0,
                     [](const DeltaE& s, const std::string&) {
                       // The nine limits are optional and not checked for range: -3 is taken as
                       // written, and abc gives the default 11.
                       EXPECT_DOUBLE_EQ(s.AccuracyMean, -3.0);
                       EXPECT_DOUBLE_EQ(s.ConsistencyMax, 11.0);
                       // The text yes ends as true here, which is also the value without the key.
                       // In the gray check below, yes for UseLiveGrayMatching ends as false, so
                       // the word must not be relied on to switch a flag on.
                       EXPECT_TRUE(s.IgnorePossibleDust);
                       EXPECT_TRUE(s.ReloadPaper);
                       EXPECT_TRUE(s.SaveRgbValues);
                     }},
        Case<DeltaE>{"StepsZero", kDeltaEHead + "Gamma=1\r\nSteps=0\r\n" + kDeltaEPaths, ToQlnResult(869),
                     [](const DeltaE& s, const std::string& log) {
                       // The message quotes the text from the file, here '0'. A missing key and an
                       // empty value both show as ''.
                       EXPECT_TRUE(Logged(log, "The parameter 'Steps' not found or value '0' is wrong")) << log;
                       EXPECT_DOUBLE_EQ(s.Gamma, 1.0);
                       // The file does have a valid profile path, but it comes after Steps in the
                       // reading order and is not reached.
                       EXPECT_EQ(s.ICCprofile, "");
                     }},
        Case<DeltaE>{"GammaMissing", kDeltaEHead + kDeltaEPaths, ToQlnResult(869),
                     [](const DeltaE& s, const std::string& log) {
                       EXPECT_TRUE(Logged(log, "The parameter 'Gamma' not found or value '' is wrong")) << log;
                       // The record was made before the failing key.
                       ASSERT_NE(s.Parameters(), nullptr);
                       // Both entries of CheckDPIMode are there despite the failure, so a caller
                       // must go by the result code and not by whether a record exists.
                       EXPECT_EQ(s.Parameters()->CheckDPIMode.size(), 2u);
                     }},
        Case<DeltaE>{"EmptyProfile", kDeltaEHead + kDeltaEScan + "ICCprofile=\r\nIT8path=/charts/it8.txt\r\n",
                     ToQlnResult(869),
                     [](const DeltaE& s, const std::string& log) {
                       EXPECT_TRUE(Logged(log, "The parameter 'ICCprofile' not found or value '' is wrong")) << log;
                       // OffsetY is set, so the scan values are read before the paths. IT8path
                       // stays empty although the file has it, because the empty profile ends the
                       // reading.
                       EXPECT_DOUBLE_EQ(s.OffsetY, 0.5);
                       EXPECT_EQ(s.IT8path, "");
                     }},
        Case<DeltaE>{"MissingChartPath", kDeltaEHead + kDeltaEScan + "ICCprofile=/p.icc\r\n", ToQlnResult(869),
                     [](const DeltaE& s, const std::string&) { EXPECT_EQ(s.ICCprofile, "/p.icc"); }},
        Case<DeltaE>{"NegativeWhitePoint",
                     kDeltaEHead + "Gamma=0\r\nSteps=1\r\nIt8dpi=600\r\nWhitePoint=-5\r\n" + kDeltaEPaths,
                     ToQlnResult(869),
                     [](const DeltaE& s, const std::string& log) {
                       EXPECT_TRUE(Logged(log, "The parameter 'WhitePoint' not found or value '-5' is wrong")) << log;
                       // It8dpi was accepted before WhitePoint was refused. BlackPoint still has
                       // its starting value -1.
                       EXPECT_EQ(s.It8dpi, 600);
                       EXPECT_EQ(s.BlackPoint, -1);
                     }},
        Case<DeltaE>{"NegativeOffset",
                     kDeltaEHead + "Gamma=0\r\nSteps=1\r\nIt8dpi=0\r\nWhitePoint=0\r\nBlackPoint=0\r\nOffsetY=-0.5\r\n" +
                         kDeltaEPaths,
                     ToQlnResult(869), [](const DeltaE&, const std::string&) {}}),
    CaseName<DeltaE>);

// --- dimensional accuracy ---
using Dimensional = CTaskSettingsCheckDimensionalAccuracy;
class DimensionalTest : public ImageCheckTest<Dimensional> {};
TEST_P(DimensionalTest, Reads) {
  Dimensional settings;
  Run(settings);
}
// The limits are read as Y, Y1Y2 and X, with the codes 821, 822 and 823. Zero is a valid limit; a
// negative number, a missing key or letters are refused.
INSTANTIATE_TEST_SUITE_P(
    Programs, DimensionalTest,
    ::testing::Values(
        Case<Dimensional>{"ZeroLimitsAreAccepted",
                          "[CheckDimensionalAccuracy]\r\nUseRevuFactor=yes\r\nLimitDeviationPercentY=0\r\n"
                          "LimitDeviationY1Y2=0.2\r\nLimitDeviationPercentX=0\r\n",
                          0,
                          [](const Dimensional& s, const std::string&) {
                            EXPECT_TRUE(s.UseRevuFactor);
                            EXPECT_DOUBLE_EQ(s.LimitDeviationY1Y2, 0.2);
                          }},
        Case<Dimensional>{"MissingY", "[CheckDimensionalAccuracy]\r\nUseRevuFactor=0\r\n", ToQlnResult(821),
                          [](const Dimensional& s, const std::string&) { EXPECT_FALSE(s.UseRevuFactor); }},
        Case<Dimensional>{"NegativeY1Y2",
                          "[CheckDimensionalAccuracy]\r\nLimitDeviationPercentY=1\r\nLimitDeviationY1Y2=-0.01\r\n"
                          "LimitDeviationPercentX=1\r\n",
                          ToQlnResult(822),
                          [](const Dimensional& s, const std::string&) {
                            EXPECT_DOUBLE_EQ(s.LimitDeviationPercentY, 1.0);
                            // The file gives 1 for X, so the -1 shows that reading stopped at the
                            // negative Y1Y2.
                            EXPECT_DOUBLE_EQ(s.LimitDeviationPercentX, -1.0);
                          }},
        Case<Dimensional>{"LettersForX",
                          "[CheckDimensionalAccuracy]\r\nLimitDeviationPercentY=1\r\nLimitDeviationY1Y2=1\r\n"
                          "LimitDeviationPercentX=abc\r\n",
                          ToQlnResult(823), [](const Dimensional&, const std::string&) {}}),
    CaseName<Dimensional>);

// --- gray ---
using Gray = CTaskSettingsCheckGray;
class GrayTest : public ImageCheckTest<Gray> {};
TEST_P(GrayTest, Reads) {
  // The constructor takes the section name, which lets one class serve both CheckGray3Bars and
  // CheckGray7Bars. The name must match the section used in the programs below.
  Gray settings("CheckGray3Bars");
  Run(settings);
}
// LimitGrayCount decides how many keys are read, from LimitGray0 up to count - 1. A missing or
// zero count gives 819, and a missing limit below the count gives 820. The index has no padding,
// so LimitGray00 does not stand in for LimitGray0.
INSTANTIATE_TEST_SUITE_P(
    Programs, GrayTest,
    ::testing::Values(
        Case<Gray>{"CountGivesTheLimits",
                   "[CheckGray3Bars]\r\nLimitGrayCount=3\r\nLimitGray0=1.5\r\nLimitGray1=0\r\nLimitGray2=2\r\n"
                   "LimitGray3=9\r\nUseLiveGrayMatching=yes\r\nMaxDeltaInsteadOfEuclidian=1\r\n",
                   0,
                   [](const Gray& s, const std::string&) {
                     // With a count of 3 the indexes 0, 1 and 2 are read; LimitGray3=9 lies beyond
                     // the count and must not appear.
                     EXPECT_EQ(s.LimitGray, (std::vector<double>{1.5, 0.0, 2.0}));
                     EXPECT_FALSE(s.UseLiveGrayMatching);
                     EXPECT_TRUE(s.MaxDeltaInsteadOfEuclidian);
                     EXPECT_EQ(s.DPI, 400);
                   }},
        Case<Gray>{"MissingIndexOne", "[CheckGray3Bars]\r\nLimitGrayCount=3\r\nLimitGray0=1\r\nLimitGray2=2\r\nDPI=600\r\n",
                   ToQlnResult(820),
                   [](const Gray& s, const std::string&) {
                     // Index 1 is missing, so just the limit at index 0 is kept. The one at index
                     // 2 is not moved up to fill the gap.
                     EXPECT_EQ(s.LimitGray, (std::vector<double>{1.0}));
                     // The file says 600, but DPI is read after the limits, so the 400 the object
                     // had before remains.
                     EXPECT_EQ(s.DPI, 400);
                   }},
        Case<Gray>{"LeadingZeroIndexIsNotRead", "[CheckGray3Bars]\r\nLimitGrayCount=1\r\nLimitGray00=1\r\n",
                   ToQlnResult(820), [](const Gray& s, const std::string&) { EXPECT_TRUE(s.LimitGray.empty()); }},
        Case<Gray>{"CountZero", "[CheckGray3Bars]\r\nLimitGrayCount=0\r\nLimitGray0=1\r\n", ToQlnResult(819),
                   [](const Gray& s, const std::string&) { EXPECT_TRUE(s.LimitGray.empty()); }},
        Case<Gray>{"CountMissing", "[CheckGray3Bars]\r\nDPI=300\r\n", ToQlnResult(819),
                   [](const Gray&, const std::string&) {}}),
    CaseName<Gray>);

TEST(GrayRepeatedRead, StartsAfresh) {
  plat::testing::TempRoot root;
  testing::WriteText(root.sub("program.ini"), "[CheckGray7Bars]\r\nLimitGrayCount=2\r\nLimitGray0=1\r\nLimitGray1=2\r\n");
  CIni ini;
  ini.Load(root.sub("program.ini"));
  Gray settings("CheckGray7Bars");
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  // The second read of the same object must clear the vector first. If it only appended, the
  // result would be 1, 2, 1, 2.
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  EXPECT_EQ(settings.LimitGray, (std::vector<double>{1.0, 2.0}));
}

// --- horizontal patch ---
using Patch = CTaskSettingsCheckHorizontalPatch;
class PatchTest : public ImageCheckTest<Patch> {};
TEST_P(PatchTest, Reads) {
  Patch settings;
  Run(settings);
}
// Valid values for the keys that follow TopOffset, so that the cases using them test TopOffset
// alone.
const std::string kPatchSizes = "ScanDPI=600\r\nHorizontalSize=5\r\nVerticalSize=100\r\nLimit=2.5\r\n";
// A window or size the scan cannot take is refused, with the key and its text.
Case<Patch> PatchRefused(const char* name, const std::string& keys, const std::string& line) {
  // The lambda holds its own copy of line. It runs long after this function has returned, when a
  // captured reference would no longer be valid.
  return Case<Patch>{name, "[CheckHorizontalPatch]\r\n" + keys, ToQlnResult(911),
                     [line](const Patch&, const std::string& log) { EXPECT_TRUE(Logged(log, line)) << log; }};
}
// The refusals share the code 911, but the log has two kinds of message. A missing key, and also a
// written -1 for TopOffset, is reported as not found; other unusable numbers are reported with
// their bounds. TopOffset may start at 0, the sizes at 1, and ScanDPI must lie in 1 .. 65535, so 0
// and 70000 both fail.
INSTANTIATE_TEST_SUITE_P(
    Programs, PatchTest,
    ::testing::Values(
        Case<Patch>{"UsableValuesAreAccepted", "[CheckHorizontalPatch]\r\nTopOffset=0\r\n" + kPatchSizes, 0,
                    [](const Patch& s, const std::string&) {
                      EXPECT_DOUBLE_EQ(s.TopOffset, 0.0);
                      EXPECT_EQ(s.HorizontalSize, 5);
                      EXPECT_DOUBLE_EQ(s.Limit, 2.5);
                      ASSERT_NE(s.Parameters(), nullptr);
                      // Neither LimitDPI nor CheckDPIMode is in this program. The record still
                      // exists, with -1 and an empty list.
                      EXPECT_EQ(s.Parameters()->LimitDPI, -1);
                      EXPECT_TRUE(s.Parameters()->CheckDPIMode.empty());
                    }},
        Case<Patch>{"MinusOneIsMissing",
                    "[CheckHorizontalPatch]\r\nCheckDPIMode=DEFAULT\r\nTopOffset=-1\r\n" + kPatchSizes,
                    ToQlnResult(911),
                    [](const Patch& s, const std::string& log) {
                      EXPECT_TRUE(Logged(log, "The parameter 'TopOffset' not found")) << log;
                      // The file gives 600, but TopOffset is checked first and ends the reading.
                      EXPECT_EQ(s.ScanDPI, -1);
                    }},
        Case<Patch>{"LimitMissing",
                    "[CheckHorizontalPatch]\r\nCheckDPIMode=1200\r\nTopOffset=0.5\r\nScanDPI=600\r\n"
                    "HorizontalSize=5\r\nVerticalSize=100\r\n",
                    ToQlnResult(911),
                    [](const Patch& s, const std::string& log) {
                      EXPECT_TRUE(Logged(log, "The parameter 'Limit' not found")) << log;
                      // Limit comes last, so the size before it is already stored when the missing
                      // key is found.
                      EXPECT_EQ(s.VerticalSize, 100);
                      EXPECT_EQ(s.Parameters()->CheckDPIMode, (std::vector<int32_t>{1200}));
                    }},
        PatchRefused("NegativeTopOffset", "TopOffset=-2\r\n" + kPatchSizes,
                     "The parameter 'TopOffset' value '-2' is outside 0 .. "),
        PatchRefused("ResolutionZero", "TopOffset=0.5\r\nScanDPI=0\r\nHorizontalSize=5\r\nVerticalSize=10\r\nLimit=1\r\n",
                     "The parameter 'ScanDPI' value '0' is outside 1 .. 65535"),
        PatchRefused("ResolutionBeyondTheWindow",
                     "TopOffset=0.5\r\nScanDPI=70000\r\nHorizontalSize=5\r\nVerticalSize=10\r\nLimit=1\r\n",
                     "The parameter 'ScanDPI' value '70000' is outside 1 .. 65535"),
        PatchRefused("NegativeSize", "TopOffset=0.5\r\nScanDPI=600\r\nHorizontalSize=-5\r\nVerticalSize=10\r\nLimit=1\r\n",
                     "The parameter 'HorizontalSize' value '-5' is outside 1 .. "),
        PatchRefused("HugeSize",
                     "TopOffset=0.5\r\nScanDPI=600\r\nHorizontalSize=5\r\nVerticalSize=2147483647\r\nLimit=1\r\n",
                     "The parameter 'VerticalSize' value '2147483647' is outside 1 .. ")),
    CaseName<Patch>);

// --- skew ---
using Skew = CTaskSettingsCheckSkew;
class SkewTest : public ImageCheckTest<Skew> {};
TEST_P(SkewTest, Reads) {
  Skew settings;
  Run(settings);
}
// LimitSkewChange is the key that must be valid: 0 passes and a negative number gives 872.
// ScanSpeed=50 stays unread after such a refusal. When the key is written twice the last one
// counts, so 1 followed by -1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Programs, SkewTest,
    ::testing::Values(
        Case<Skew>{"AccuracyDefaultsTo999", "[CheckSkew]\r\nLimitDPI=600\r\nCheckDPIMode=300 x 600\r\nLimitSkewChange=0\r\n",
                   0,
                   [](const Skew& s, const std::string&) {
                     // A missing LimitAccuracyY is no error; it becomes 999.
                     EXPECT_DOUBLE_EQ(s.LimitAccuracyY, 999.0);
                     EXPECT_EQ(s.ScanSpeed, -1);
                     EXPECT_EQ(s.Parameters()->LimitDPI, 600);
                     // The text is '300 x 600', so the list reader takes the numbers and passes
                     // over the x between them.
                     EXPECT_EQ(s.Parameters()->CheckDPIMode, (std::vector<int32_t>{300, 600}));
                   }},
        Case<Skew>{"NegativeSkewChange", "[CheckSkew]\r\nLimitSkewChange=-1\r\nScanSpeed=50\r\n", ToQlnResult(872),
                   [](const Skew& s, const std::string&) { EXPECT_EQ(s.ScanSpeed, -1); }},
        Case<Skew>{"RepeatedKeyTakesTheLastValue", "[CheckSkew]\r\nLimitSkewChange=1\r\nLimitSkewChange=-1\r\n",
                   ToQlnResult(872), [](const Skew&, const std::string&) {}}),
    CaseName<Skew>);

TEST(ImageCheckRecords, ACloneIsTheTasksOwnCopy) {
  plat::testing::TempRoot root;
  testing::WriteText(root.sub("program.ini"), "[CheckSkew]\r\nLimitDPI=300\r\nCheckDPIMode=300\r\nLimitSkewChange=1\r\n");
  CIni ini;
  ini.Load(root.sub("program.ini"));
  Skew settings;
  // Cloning must work before the first read as well. The copy then has the starting value -1.
  EXPECT_EQ(settings.CloneParameters()->LimitDPI, -1);
  ASSERT_EQ(settings.ReadTaskSettings(ini), 0u);
  auto copy = settings.CloneParameters();
  // Changes just the copy. If the clone shared its list with the settings object, the size check
  // at the end would find 2 instead of 1.
  copy->CheckDPIMode.push_back(600);
  EXPECT_EQ(copy->LimitDPI, 300);
  EXPECT_EQ(settings.Parameters()->CheckDPIMode.size(), 1u);
}

// --- the factory stops at the failing class ---
struct StopCase {
  const char* name;
  std::string tasks;    // the failing class's task key line
  std::string section;  // its section
  QlnResult result;
};

// Prints the case name on a failure, as the template above does for the single classes.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class FactoryStopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  plat::testing::TempRoot root;
};

TEST_P(FactoryStopTest, ClassesBeforeKeepTheirValuesAndLaterOnesAreUnread) {
  const StopCase& c = GetParam();
  // The failing class stands between two valid ones. Median_Limit=7 marks the class before it as
  // read, and the valid gray limit after it would fill LimitGray if reading went on.
  testing::WriteText(root.sub("program.ini"),
                     "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\n[Tasks]\r\nTaskCalibrateBasic=1\r\n" +
                         c.tasks + "TaskCheckGray3Bars=1\r\n[CalibrateBasic]\r\nMedian_Limit=7\r\n" + c.section +
                         "[CheckGray3Bars]\r\nLimitGrayCount=1\r\nLimitGray0=1\r\n");
  CTaskSettingsCollection collection;
  std::vector<int32_t> numbers;
  EXPECT_EQ(collection.CreateTaskSettings(root.sub("program.ini"), "Tasks", numbers), c.result);
  // Three tasks are switched on, yet four objects are expected, and the first task is at index 1.
  // The failing class is thus at index 2 and the gray check at 3. The size is the same for a
  // failed read, so the objects exist before their sections are read.
  ASSERT_EQ(collection.Size(), 4u);
  // The cast also checks the order, since it gives null when another class is at this index.
  const auto* first = dynamic_cast<const CTaskSettingsCalibrateBasic*>(collection.At(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Parameters.Median_Limit, 7);
  const auto* last = dynamic_cast<const CTaskSettingsCheckGray*>(collection.At(3));
  ASSERT_NE(last, nullptr);
  // The section has a valid LimitGray0, so an empty vector means that the class was created but
  // not read.
  EXPECT_TRUE(last->LimitGray.empty());
}

// 5000 digits, far more than a number type can hold, to check that overlong text ends in the
// normal result code of the key.
const std::string kLong(5000, '9');

// The code must come through the collection unchanged, so each case expects the code of its own
// key. The GrayLimit case writes LimitGray0 twice, with 1 and then -1, and the last value leads to
// 820. Where a class has several limits, the earlier ones are valid so that the reader reaches the
// one under test.
INSTANTIATE_TEST_SUITE_P(
    Programs, FactoryStopTest,
    ::testing::Values(
        StopCase{"X95Fractile", "TaskCheckChromaticAberration=1\r\n", "[CheckChromaticAberration]\r\nSheet=Color\r\n",
                 ToQlnResult(810)},
        StopCase{"Y95Fractile", "TaskCheckChromaticAberration=1\r\n",
                 "[CheckChromaticAberration]\r\nLimit95FractileX=1\r\nLimit95FractileY=-" + kLong + "\r\n",
                 ToQlnResult(811)},
        StopCase{"ChannelSequence", "TaskCheckChromaticAberration=1\r\n",
                 "[CheckChromaticAberration]\r\nLimit95FractileX=1\r\nLimit95FractileY=1\r\nChannelSequence=\r\n",
                 ToQlnResult(1084)},
        StopCase{"DeltaE", "TaskCheckDeltaE=1\r\n", "[CheckDeltaE]\r\nCheckDPIMode=" + kLong + "\r\nGamma=-1\r\n",
                 ToQlnResult(869)},
        StopCase{"DeviationY", "TaskCheckDimensionalAccuracy=1\r\n", "[CheckDimensionalAccuracy]\r\nSheet=Scaling\r\n",
                 ToQlnResult(821)},
        StopCase{"DeviationY1Y2", "TaskCheckDimensionalAccuracy=1\r\n",
                 "[CheckDimensionalAccuracy]\r\nLimitDeviationPercentY=1\r\n", ToQlnResult(822)},
        StopCase{"DeviationX", "TaskCheckDimensionalAccuracy=1\r\n",
                 "[CheckDimensionalAccuracy]\r\nLimitDeviationPercentY=1\r\nLimitDeviationY1Y2=1\r\n"
                 "LimitDeviationPercentX=-" + kLong + "\r\n",
                 ToQlnResult(823)},
        StopCase{"GrayCount", "TaskCheckGray7Bars=1\r\n", "[CheckGray7Bars]\r\nLimitGrayCount=" + kLong + "\r\n",
                 ToQlnResult(819)},
        StopCase{"GrayLimit", "TaskCheckGray7Bars=1\r\n",
                 "[CheckGray7Bars]\r\nLimitGrayCount=7\r\nLimitGray0=1\r\nLimitGray0=-1\r\n", ToQlnResult(820)},
        StopCase{"HorizontalPatch", "TaskCheckHorizontalPatch=1\r\n",
                 "[CheckHorizontalPatch]\r\nTopOffset=" + kLong + "\r\n", ToQlnResult(911)},
        StopCase{"SkewChange", "TaskCheckSkew=1\r\n", "[CheckSkew]\r\nLimitSkewChange=-0.5\r\n", ToQlnResult(872)},
        StopCase{"CalibrationSheetPatchLimit", "TaskMeasureCalibrationSheet=1\r\n",
                 "[MeasureCalibrationSheet]\r\nLimitWhitePatchRight=40\r\n", ToQlnResult(1110)},
        StopCase{"Scaling", "TaskScaling2017=1\r\n", "[Scaling2017]\r\nCalibrateFullX=1\r\n", ToQlnResult(1084)}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker
