// The sensor consistency check: one long colour scan of the white patch
// without paper movement, read block by block; the line stream is cut into
// cycles of kept and skipped lines, the kept lines of each cycle summed per
// byte, and every cycle compared with the first per camera and colour
// (average, deviation, minimum and maximum of the difference), written into
// "Data.xls" for a spreadsheet. No limits. Task 25.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckSensorConsistency = 25;
inline constexpr int kErrorConsistencyScanBuffer = 906;
inline constexpr int kErrorConsistencySumBuffer = 907;
// "TaskCheckSensorConsistency: Invalid buffer size."
inline constexpr int kErrorConsistencyBufferSize = 908;
// "... Scan buffer does not contain a whole number of lines."
inline constexpr int kErrorConsistencyPartialLine = 909;
inline constexpr int kErrorConsistencyFile = 910;
// "FidelloTaskSettings: Unable to read value. See log-file for details."
inline constexpr int kErrorConsistencySettings = 1084;

class CTaskCheckSensorConsistency : public CTaskBase {
 public:
  using Table = std::array<std::array<std::vector<double>, 3>, 8>;

  explicit CTaskCheckSensorConsistency(CScanner* scanner);
  ~CTaskCheckSensorConsistency() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int SetupScan();
  int ReadScanBlock();
  int CalculateStatistics();
  int WriteDataFile();
  // Adds the whole lines of a block to the cycle sums: sets the end flag at
  // the last line; the plain summing, apart from the scanner.
  void SumLines(const uint8_t* data, int lines);
  // sums[i] += lines[k * length + i] for every k below count, in the form
  // m_iSumForm names (kSumBest: AVX2, else SSE2, as the processor has them;
  // a form the processor lacks gives the next narrower one).
  void AddLines(int32_t* sums, const uint8_t* lines, std::size_t length, std::size_t count) const;

  int32_t m_iResolution = 600;
  int32_t m_iKeepLines = 100;
  int32_t m_iSkipLines = -1;
  int32_t m_iKeepCycles = -1;
  // The read buffer of a scan (made after the window is sent, freed when the
  // scan ends), not cleared first: only the bytes a read delivered are used.
  std::unique_ptr<uint8_t[]> m_ReadBuffer;
  std::size_t m_ReadBufferLength = 0;
  std::array<int32_t, 8> m_CameraBytes{};
  int32_t m_iLineLength = 0;
  std::vector<int32_t> m_CycleSums;
  static constexpr int kSumBest = 0;
  static constexpr int kSumPlain = 1;
  static constexpr int kSumSSE2 = 2;
  static constexpr int kSumAVX2 = 3;
  int m_iSumForm = kSumBest;  // the tests compare the forms
  bool m_bEnd = false;
  int32_t m_iLineCounter = 0;
  int32_t m_iTotalLines = 0;
  Table m_Average, m_StdDev, m_Min, m_Max;
  double m_dLargestDeviation = 0.0;
};

// The launcher of task 25.
void LaunchCheckSensorConsistency(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
