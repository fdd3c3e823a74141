// The call-program tasks: they turn the scanner into another model by writing
// a model code into it, check the hardware variant it reports afterwards and
// run a second calibration program through the running host program, whose
// result comes back through the exchange files (tasks/ExchangeFiles.h). The
// two classes differ only in their error numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "task/TaskBase.h"

namespace qln::worker {

// The longest model code the task writes: the scanner buffer takes the code
// as it is, in one write.
inline constexpr std::size_t kMaxModelCodeLength = 255;
// Task numbers of the launchers.
inline constexpr int32_t kTaskCallProgramModelA = 75;
inline constexpr int32_t kTaskCallProgramModelB = 76;

class CTaskCallProgram_Model_A : public CTaskBase {
 public:
  explicit CTaskCallProgram_Model_A(CScanner* scanner);
  ~CTaskCallProgram_Model_A() override;

  int PreTask() override { return 0; }
  int PostTask() override { return 0; }
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  // The arguments the host program is started with (argv[0] included).
  std::vector<std::string> BuildArguments() const;

  int32_t m_iModelCodeMissingError;
  int32_t m_iNotAllTasksRunError;
  // TaskIniFilename: relative to the host program's folder.
  std::string m_strProgramIni;
  std::string m_strModelCode;
  char m_cExpectedHardwareVariant = ' ';
  // The folder of the run's log, with a closing "/"; empty: no /LP.
  std::string m_strLogFolder;
  std::string m_strSerialNumber;
  std::string m_strSerialNumberMask;
  char m_szSerialNumberRead[32] = {};
  // The program started: the running host program itself.
  std::string m_strHostProgram;

 protected:
  // This call's exchange folder (with a closing "/") while the task runs.
  std::string m_strExchangeFolder;

  CTaskCallProgram_Model_A(CScanner* scanner, int32_t modelCodeMissing, int32_t notAllTasksRun);

 private:
  bool SerialNumberFitsMask() const;
  // Steps 3 onwards, with the call's exchange folder made.
  int CallInExchangeFolder();
  int ModelStep();
  // `noResult`: "QlnResult.txt" is there but holds no result.
  int ProgramStep(bool& noResult);
};

class CTaskCallProgram_Model_B : public CTaskCallProgram_Model_A {
 public:
  explicit CTaskCallProgram_Model_B(CScanner* scanner);
  ~CTaskCallProgram_Model_B() override;
};

}  // namespace qln::worker
