// Fuzz target of the colour matrix lines: the input is split at its first
// zero byte into a matrix line for ParseMatrixLine and the text of a
// calibration program's "SetColorMatrices" section for ReadColorMatrices,
// whose lines are parsed in turn. Every line gives 0 or error 890; a taken
// line is at most 255 characters and leaves nine finite numbers; a refused
// one leaves the matrix as it was.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "fuzz_scratch.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsColorMatrix.h"
#include "tasks/TaskSetColorMatrices.h"

namespace {

void Check(qln::worker::CTaskSetColorMatrices& task, const std::string& line) {
  double before[9];
  std::copy(task.m_Matrix, task.m_Matrix + 9, before);
  const int result = task.ParseMatrixLine(line);
  if (result == 0) {
    if (line.size() > qln::worker::kMaxMatrixLine)
      __builtin_trap();
    for (const double v : task.m_Matrix)
      if (!std::isfinite(v))
        __builtin_trap();
    return;
  }
  if (result != static_cast<int>(ToQlnResult(890)))
    __builtin_trap();
  if (!std::equal(before, before + 9, task.m_Matrix))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string line = input.substr(0, zero);
  const std::string section = zero == std::string::npos ? std::string() : input.substr(zero + 1);

  static CScanner scanner;
  qln::worker::CTaskSetColorMatrices task(&scanner);
  Check(task, line);

  const std::string path = plat::testing::FuzzScratch::File("matrices.ini");
  const std::string text = "[SetColorMatrices]\n" + section + "\n";
  plat::testing::FuzzScratch::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  CIni ini;
  ini.Load(path);
  bool useBoard = false;
  std::vector<std::string> lines;
  const QlnResult read = qln::worker::ReadColorMatrices(ini, "SetColorMatrices", useBoard, lines);
  if (read != 0 && read != ToQlnResult(890))
    __builtin_trap();
  for (const std::string& l : lines)
    Check(task, l);
  return 0;
}
