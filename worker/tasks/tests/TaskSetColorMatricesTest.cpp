// The colour matrices task's matrix lines, without a scanner.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"
#include "tasks/TaskSetColorMatrices.h"

namespace qln::worker {
namespace {

struct LineCase {
  const char* name;
  std::string line;
  bool taken;
  double first;
  double last;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class MatrixLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(MatrixLineTest, TakesExactlyNineWholeNumbers) {
  const LineCase& c = GetParam();
  CScanner scanner;
  CTaskSetColorMatrices task(&scanner);
  const double before[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  std::copy(before, before + 9, task.m_Matrix);
  const int result = task.ParseMatrixLine(c.line);
  if (!c.taken) {
    EXPECT_EQ(result, static_cast<int>(ToQlnResult(890)));
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(task.m_Matrix[i], before[i]) << "a refused line leaves the matrix";
    return;
  }
  ASSERT_EQ(result, 0);
  EXPECT_DOUBLE_EQ(task.m_Matrix[0], c.first);
  EXPECT_DOUBLE_EQ(task.m_Matrix[8], c.last);
}

std::string Padded(std::size_t length) {
  std::string line = "CAM_*_300=1,0,0,0,1,0,0,0,1";
  line.append(length - line.size(), ' ');
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MatrixLineTest,
    testing::Values(LineCase{"Identity", "CAM_*_600=1,0,0,0,1,0,0,0,1", true, 1, 1},
                    LineCase{"Blanks", "CAM_AB12_300 = 1.5 0 0 , 0 1 0 0 0 -10", true, 1.5, -10},
                    LineCase{"Exponent", "CAM_*_1200=1e0,0,0,0,1,0,0,0,2.5E-1", true, 1, 0.25},
                    LineCase{"EightNumbers", "CAM_*_600=1,0,0,0,1,0,0,0", false, 0, 0},
                    LineCase{"TenNumbers", "CAM_*_600=1,0,0,0,1,0,0,0,1,0", false, 0, 0},
                    LineCase{"Letters", "CAM_*_600=1,0,0,0,1x,0,0,0,1", false, 0, 0},
                    LineCase{"NotANumber", "CAM_*_600=1,0,0,0,nan,0,0,0,1", false, 0, 0},
                    LineCase{"OnlyTheKey", "CAM_*_600", false, 0, 0},
                    LineCase{"Empty", "", false, 0, 0},
                    LineCase{"Longest", Padded(255), true, 1, 1},
                    LineCase{"TooLong", Padded(256), false, 0, 0},
                    LineCase{"ThreeHundredCharacters", Padded(300), false, 0, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qln::worker
