// The signal-to-noise check without paper movement: per listed resolution
// (at most three), scans the last half inch of the sheet's white patch
// without moving the paper, gray and, on a colour scanner, colour; the 95 %
// percentile of the column ratios of every camera and channel must reach its
// limit (999 and the camera's help-mask bits otherwise). Task number 45.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <vector>

#include "fidello/TaskParamRecords.h"
#include "measure/SnrColumnAnalysis.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "task/TaskBase.h"

namespace qln::worker {

// Where a call was written. std::source_location where the standard library
// has it; the compilers' builtins (which it is made of) where it has not.
#if defined(__cpp_lib_source_location)
using SourcePosition = std::source_location;
#else
struct SourcePosition {
  static constexpr SourcePosition current(const char* function = __builtin_FUNCTION(),
                                          const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return SourcePosition{function, file, line};
  }
  constexpr const char* function_name() const { return m_function; }
  constexpr const char* file_name() const { return m_file; }
  constexpr unsigned line() const { return m_line; }
  const char* m_function;
  const char* m_file;
  unsigned m_line;
};
#endif

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckSnrNoMovement = 45;
// "Signal/Noise Ratio exceeded."
inline constexpr int kErrorSnrLimit = 999;

class CTaskCheckSnrNoMovement : public CTaskBase {
 public:
  // A listed resolution per analysis object.
  static constexpr std::size_t kMaxResolutions = 3;

  explicit CTaskCheckSnrNoMovement(CScanner* scanner);
  ~CTaskCheckSnrNoMovement() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int DoTaskUnsafe_Org();
  int Setup();
  int TestLimits(int scan);
  void WriteResolutionResults();

  // The caller text of a calculation set: "{function} ({file} line {line})".
  static std::string CallerText(const SourcePosition& where = SourcePosition::current());

  std::unique_ptr<ScalingParamRecord> m_pSettings;
  std::array<CSnrColumnAnalysis, 3> m_Analysis;
  CSnrColumnAnalysis* m_pCurrent = &m_Analysis[0];
  double m_dLimitDbColor = -1.0;
  double m_dLimitDbGray = -1.0;
  CScan m_Scan;
  CPicture m_Picture;
  double m_dLeft = 0.0;
  double m_dTop = 0.0;
  double m_dWidth = 0.0;
  double m_dLength = 2.0;
  int m_iResolution = 0;

 private:
  const std::vector<int32_t>& List() const;
  void LogSlot(int slot);
};

// The launcher of task 45.
void LaunchCheckSnrNoMovement(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
