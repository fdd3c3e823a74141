// The visual image quality proxy as its launchers set it up.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "fidello/TaskParamRecords.h"
#include "results/ResultsProxyItems.h"
#include "scanner/CScanner.h"
#include "tasks/TaskVisualImageQuality.h"

namespace qln::worker {
namespace {

// The defaulted comparison lets one EXPECT_EQ check all four switches, so a setter that touches a
// neighbour's value fails too.
struct Values {
  bool cfc;
  int32_t depth;
  bool la;
  bool csc;
  bool operator==(const Values&) const = default;
};

// Fills the struct by position, so the order here must follow the order of its fields.
Values Of(const CTaskVisualImageQuality& t) { return {t.m_bCFC_Use, t.m_iCFC_Depth, t.m_bLA_Use, t.m_bCSC_Use}; }

TEST(TaskVisualImageQuality, RunsTheCheckbenchItemWithItsOwnResultRecord) {
  CScanner scanner;
  const CTaskVisualImageQuality task(&scanner);
  EXPECT_EQ(task.m_strDllName, "Checkbench.dll");
  EXPECT_EQ(task.m_strTitle, "62. Visual image Quality");
  EXPECT_EQ(task.m_nErrorNumber, 0);
  EXPECT_TRUE(task.m_bAutoClose);
  EXPECT_FALSE(task.m_bCheckOriginal);
  ASSERT_NE(dynamic_cast<CResults_VisualImageQuality*>(task.m_pResults.get()), nullptr);
  // The expected values are read from a default record instead of being written out, so the test
  // keeps holding when the defaults change in both places together.
  const VisualImageQualityParamRecord fresh;
  EXPECT_EQ(Of(task), (Values{fresh.CFC_Use, fresh.CFC_Depth, fresh.LA_Use, fresh.CSC_Use}))
      << "an unset task holds what an unset record holds";
}

struct SetterCase {
  const char* name;
  std::function<bool(CTaskVisualImageQuality&)> set;
  bool returned;
  Values after;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class SetterTest : public testing::TestWithParam<SetterCase> {};

// Each setter stores its own values only and answers the switch it stored.
TEST_P(SetterTest, StoresItsValuesAndReturnsTheSwitch) {
  CScanner scanner;
  CTaskVisualImageQuality task(&scanner);
  // The start values are chosen so that each setter call changes something: FringeOn, for example,
  // leaves the switch true but takes the depth from 2 to 1, and the last two values must stay true
  // and false.
  task.m_bCFC_Use = true;
  task.m_iCFC_Depth = 2;
  task.m_bLA_Use = true;
  task.m_bCSC_Use = false;
  EXPECT_EQ(GetParam().set(task), GetParam().returned);
  EXPECT_EQ(Of(task), GetParam().after);
}

// The last argument names each instance after its case; GoogleTest accepts only unique names of
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Setters, SetterTest,
    testing::Values(
        SetterCase{"FringeOff", [](CTaskVisualImageQuality& t) { return t.SetColorFringeCorrection(false, 0); }, false,
                   {false, 0, true, false}},
        SetterCase{"FringeOn", [](CTaskVisualImageQuality& t) { return t.SetColorFringeCorrection(true, 1); }, true,
                   {true, 1, true, false}},
        SetterCase{"LiveAlignmentOff", [](CTaskVisualImageQuality& t) { return t.SetLiveAlignment(false); }, false,
                   {true, 2, false, false}},
        SetterCase{"ColorSpaceConversionOn",
                   [](CTaskVisualImageQuality& t) { return t.SetColorSpaceConversion(true); }, true,
                   {true, 2, true, true}}),
    [](const testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker
