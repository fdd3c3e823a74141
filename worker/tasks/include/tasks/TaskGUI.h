// The value-entry tasks: a calibration program asks its operator for values
// (gauge readings, yes/no confirmations, choices, texts), checks them
// against limits, writes them into the result file and folds them into the
// run's result-database record. The first form reads one definition per
// "Line<n>" with its own keys and shows them in one dialog; the second reads
// semicolon-separated line, test and output keys and shows pages of numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/ValueDefinitions.h"
#include "task/TaskBase.h"

class CIni;

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

class CTaskGUI : public CTaskBase {
 public:
  explicit CTaskGUI(CScanner* scanner);
  ~CTaskGUI() override;

  int PreTask() override;
  int DoTaskUnsafe() override;
  int PostTask() override;
  void SaveResultSpecial() override;  // the result file's line and value keys
  void OnTaskEnd() override;          // the result-database record

  // Set by the launcher.
  std::string m_strProgramFile;
  std::string m_strProgramSection;
  std::string m_strTitle;

  std::string m_strHelpCmd;
  std::vector<std::unique_ptr<CValueDefinition>> m_values;
  bool m_bCancelled = false;
  // No person could be asked: nothing was answered, nothing is written.
  bool m_bNotAsked = false;
};

class CTaskGUI_v2 : public CTaskBase {
 public:
  explicit CTaskGUI_v2(CScanner* scanner);
  ~CTaskGUI_v2() override;

  int PreTask() override;
  int DoTaskUnsafe() override;
  int PostTask() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  std::string m_strProgramFile;
  std::string m_strProgramSection;
  std::string m_strTitle;

  std::string m_strHelpCmd;
  std::vector<CValueEntry> m_values;
  std::vector<CLimitEntry> m_limits;
  std::vector<COutputEntry> m_outputs;
  // No person could be asked: nothing was answered, nothing is written.
  bool m_bNotAsked = false;

 private:
  void LogKey(const std::string& name, const std::string& text);
};

// The task number of the value-entry tasks.
inline constexpr int32_t kTaskGui = 22;

// The task of a settings object: Version 2 the second form, any other the
// first, with program file, section and title copied from the settings.
std::unique_ptr<CTaskBase> MakeTaskGui(const CTaskSettingsBase& settings, CScanner* scanner);
// The launcher of task 22 (registered when the library is loaded).
void LaunchTaskGui(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item);

}  // namespace qln::worker
