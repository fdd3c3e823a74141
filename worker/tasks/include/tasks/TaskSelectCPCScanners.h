// The selection of CPC scanners: the production line picks about one scanner
// in `Frequency` by its serial number, tells the operator when this one is
// picked and records it with date and time in "CPC scanners.ini" two folder
// levels above the task's result folder. The same serial number always gives
// the same answer for the same frequency.
#pragma once

#include <cstdint>
#include <string>

#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int32_t kTaskSelectCPCScanners = 57;
inline constexpr char kCpcScannersFile[] = "CPC scanners.ini";
inline constexpr char kCpcScannersSection[] = "CPC Scanners";

class CTaskSelectCPCScanners : public CTaskBase {
 public:
  explicit CTaskSelectCPCScanners(CScanner* scanner);
  ~CTaskSelectCPCScanners() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  // "Is CPC scanner" TRUE or FALSE and "Frequency".
  void SaveResultSpecial() override;

  // The sum of the values of serial-number characters 5 to 9 is a multiple
  // of the frequency. A character the rule has no value for is told (once
  // for each) and counts 0.
  bool IsSelected();
  // Where the selection is recorded: the result folder cut after its third
  // separator from the end, and the file name; empty for a folder with fewer
  // separators.
  std::string SelectionFilePath() const;

  int32_t m_iFrequency = 10;
  bool m_bAnyErrorsDuringTasks = false;
  std::string m_sSerialNumber;
  bool m_bIsCPCScanner = false;

 private:
  // The serial number with date and time into the file, read and replaced
  // under the lock "<file>.lock" that every station takes.
  bool RecordSelection(const std::string& path) const;
};

}  // namespace qln::worker
