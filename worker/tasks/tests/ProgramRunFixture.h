// A run of the worker's runner over a program's task list against the
// emulated scanner, on the run's own scanner, which takes the emulated one
// over; and the reading of one section of the result file it leaves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "EmulatorTaskFixture.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::worker::testing {

struct RunOutcome {
  std::vector<QlnResult> errors;
  std::string resultIni;
  int stateByte = -1;
};

class ProgramRunTest : public EmulatorTaskTest {
 protected:
  // `application` is the program's "ApplicationName".
  explicit ProgramRunTest(std::string application) : m_application(std::move(application)) {}

  RunOutcome RunProgram(const std::string& tasks, const std::string& sections) {
    const std::string programPath = m_root.sub("Program.ini");
    WriteFile(programPath, "[Setup]\nApplicationName=" + m_application + "\nProductionLineNo=-01\nLogPath=" +
                               m_root.sub("Log/") + "\nErrorFlow=Stop\nSaveScansOnError=0\n[Tasks]\n" + tasks +
                               "\n[InitializeScanner]\nNoNeedForWarmScanner=1\n" + sections);
    CFidelloWorkerSharedResource shared;
    shared.m_setup.SetProgramFile(programPath);
    EXPECT_EQ(shared.m_setup.Read(), 0u);
    EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
    m_s.ReleaseScanner(true);
    m_s.CloseScanner(false);
    CFidelloWorker run(&shared);
    run.m_logPath = TheLog().GetFilename();
    run.m_logFolderBase = m_root.sub("Log");
    const int id = NetworkScannerId(run.m_scanner);
    EXPECT_GE(id, 100);
    EXPECT_EQ(run.m_scanner.OpenScanner(id, false), 0);
    EXPECT_EQ(run.m_scanner.ReserveScanner(true), 0);
    RunTaskList(run);
    RunOutcome outcome;
    outcome.errors = shared.GetErrors();
    outcome.resultIni = ReadFile(run.m_resultIni.Path());
    outcome.stateByte = run.m_scanner.GetScannerStateByte();
    if (CScanner::IsScannerReserved())
      run.m_scanner.ReleaseScanner(true);
    run.m_scanner.CloseScanner(false);
    return outcome;
  }

  // The section `name` of a result file, head to its last line's end; empty
  // when the file has none.
  static std::string Section(const std::string& ini, const std::string& name) {
    const std::size_t at = ini.find("[" + name + "]\r\n");
    if (at == std::string::npos)
      return {};
    const std::size_t end = ini.find("\r\n[", at + 1);
    return ini.substr(at, end == std::string::npos ? std::string::npos : end + 2 - at);
  }

 private:
  std::string m_application;
};

}  // namespace qln::worker::testing
