// The colour matrices task: writes a fixed sRGB colour matrix into every DPI
// mode of the scanner, chosen from the calibration program's matrix lines by
// the mode's resolution and, optionally, the scanner's camera board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int32_t kTaskSetColorMatrices = 21;
// The longest matrix line taken.
inline constexpr std::size_t kMaxMatrixLine = 255;

class CTaskSetColorMatrices : public CTaskBase {
 public:
  explicit CTaskSetColorMatrices(CScanner* scanner);
  ~CTaskSetColorMatrices() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  // "300Dpi", "600Dpi", "1200Dpi": the line used for that mode.
  void SaveResultSpecial() override;
  void OnTaskEnd() override {}

  // Takes the first line that begins with the key of the resolution; error
  // 890 when none does or the line does not parse.
  int LoadMatrixForResolution(int resolution);
  // The key, then exactly nine numbers, row by row; '=' and ',' count as
  // blanks. Error 890 for a line longer than kMaxMatrixLine, fewer or more
  // numbers, or a number that does not parse whole; the matrix is then as
  // it was.
  int ParseMatrixLine(const std::string& line);

  bool m_bUseCameraBoardID = false;
  std::vector<std::string> m_MatrixLines;
  bool m_bStoreToFlash = false;
  double m_Matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Index into the lines of the line used for 300, 600 and 1200 dpi; -1 none.
  int32_t m_iLineUsed[3] = {-1, -1, -1};
  // The resolutions of the modes written.
  std::vector<int> m_WrittenModes;

 private:
  void LogMatrix(const char* head, int resolution);
};

}  // namespace qln::worker
