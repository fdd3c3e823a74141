#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "errors/QlnResult.h"
#include "run/Setup.h"
#include "seams/StartParams.h"
#include "settings/TaskSettingsCollection.h"

#define FIDELLOWORKER_API __attribute__((visibility("default")))

namespace qln::worker {

class CDrawTaskBase;

// Run modes: a program run, or a run of one section (a service task), in
// which failed tasks are not retried.
inline constexpr int32_t kRunModeProgram = 0;
inline constexpr int32_t kRunModeSingleSection = 2;

// The state the worker thread and the runner thread share during one run:
// the setup, the task list, the run's result codes, the current task and the
// question slots through which the runner asks the host something and waits.
// The lock guards the error list and the question slots; the other members
// are written before the runner starts or by the runner alone.
class CFidelloWorkerSharedResource {
 public:
  CFidelloWorkerSharedResource();
  // Joins a runner thread still running, then deletes the drawing.
  ~CFidelloWorkerSharedResource();
  CFidelloWorkerSharedResource(const CFidelloWorkerSharedResource&) = delete;
  CFidelloWorkerSharedResource& operator=(const CFidelloWorkerSharedResource&) = delete;

  void ResetErrors();
  bool IsCancelRequested();
  void SetCancel(bool request);

  // 0 adds nothing; the first code replaces the "no error" entry.
  void AddError(QlnResult code);
  std::vector<QlnResult> GetErrors();
  QlnResult GetError();
  // An empty list becomes {0}.
  void SetErrors(const std::vector<QlnResult>& errors);
  void SetError(QlnResult code);

  // Builds the task list from a section of the setup's program file.
  QlnResult LoadTaskList(const std::string& section);
  // Takes the drawing; the one held before is deleted unless it is the same.
  void SetDrawTask(CDrawTaskBase* drawing);
  CDrawTaskBase* GetDrawTask() const { return m_drawTask.get(); }

  void GetQuestion(bool& pending, int32_t& sheetKind);
  void SetQuestion(bool pending, int32_t sheetKind);
  void GetRetryQuestion(bool& pending, bool& answer, int32_t& id);
  void SetRetryQuestion(bool pending, bool answer, int32_t id);
  void GetTextQuestion(bool& pending, bool& answered, std::string& text);
  void SetTextQuestion(bool pending, bool answered, const std::string& text);

  // Waits for the runner thread started by RunWorkerAsync, if any.
  void JoinRunner();

  CSetup m_setup;
  const StartParams* m_pStartParams = nullptr;  // the caller's, not owned
  std::atomic<bool> m_running{false};
  std::string m_resultIniName;
  std::string m_serialNumber;
  // The run's message text for the operator: the advice a check task left
  // (the delta E check's change-module advice).
  std::string m_messageText;
  std::string m_scannerName;
  std::string m_sectionName;  // the start block's section: the rework run's task list
  int32_t m_scannerIndex = 0;
  std::atomic<int32_t> m_currentItem{0};
  CTaskSettingsCollection m_taskList;
  std::vector<int32_t> m_taskNumbers;
  bool m_releaseScanner = true;
  bool m_restoreOnFailure = false;
  bool m_broadcast = true;
  int32_t m_runMode = kRunModeProgram;
  // What the calibration sheet's bar code gave the run: the IT8 reference
  // name, the unique-code text and the white and black reference RGB (-1:
  // no bar code read yet). Written by the bar code launcher on success only.
  std::string m_it8RefName;
  std::string m_sheetGuid;
  double m_whiteRefRgb[3] = {-1.0, -1.0, -1.0};
  double m_blackRefRgb[3] = {-1.0, -1.0, -1.0};

 private:
  friend void RunWorkerAsync(CFidelloWorkerSharedResource* shared);

  std::mutex m_lock;
  std::vector<QlnResult> m_errors;
  bool m_sheetPending = false;
  int32_t m_sheetKind = 0;
  bool m_retryPending = false;
  bool m_retryAnswer = false;
  int32_t m_retryId = 0;
  bool m_textPending = false;
  bool m_textAnswered = false;
  std::string m_text;
  std::unique_ptr<CDrawTaskBase> m_drawTask;
  std::vector<std::unique_ptr<CDrawTaskBase>> m_retiredDrawings;
  std::thread m_runner;
};

// Prepares the state for a run: running, no cancel, no error, first task.
FIDELLOWORKER_API void InitializeSharedResource(CFidelloWorkerSharedResource* shared);
// Starts the runner thread on the state and returns at once. The thread is
// kept: the worker thread joins it once running has cleared (JoinRunner), or
// the state's destructor does.
FIDELLOWORKER_API void RunWorkerAsync(CFidelloWorkerSharedResource* shared);

// The body of the runner thread: the run sequence (RunnerThreadMain) unless
// another is installed (tests install a stand-in). Without one a run is
// refused with error -1. Around the body the thread sends the run-start and run-end
// messages (broadcast flag set) and keeps the system awake (run/RunMessages.h);
// an exception out of the body becomes the single result of error 800. The
// thread clears the running flag last.
using RunnerBody = void (*)(CFidelloWorkerSharedResource& shared);
RunnerBody SetRunnerBody(RunnerBody body);

}  // namespace qln::worker
