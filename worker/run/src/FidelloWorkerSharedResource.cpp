#include "run/FidelloWorkerSharedResource.h"

#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "dialogs/DrawTaskBase.h"
#include "errors/ErrorTables.h"
#include "run/RunMessages.h"
#include "run/TaskRunner.h"

namespace qln::worker {
namespace {

constexpr QlnResult kRefused = static_cast<QlnResult>(-1);

void RunTheProgram(CFidelloWorkerSharedResource& shared) { RunnerThreadMain(shared); }

// The run sequence, in every program that holds the shared state (a host
// linking the library statically too).
std::atomic<RunnerBody> g_runnerBody{&RunTheProgram};

void RunnerThread(CFidelloWorkerSharedResource* shared) {
  {
    // The start and end messages and the sleep inhibitor, on every way out.
    CRunFrame frame(shared->m_broadcast);
    const RunnerBody body = g_runnerBody.load();
    if (body != nullptr) {
      try {
        body(*shared);
      } catch (...) {
        Log_Msg("RunWorkerAsync: the runner ended with an exception");
        shared->SetError(ToQlnResult(800));
      }
    } else {
      Log_Msg("RunWorkerAsync: no runner is installed, the run is refused");
      shared->SetError(kRefused);
    }
  }
  shared->m_running = false;
}

}  // namespace

CFidelloWorkerSharedResource::CFidelloWorkerSharedResource() { ResetErrors(); }

CFidelloWorkerSharedResource::~CFidelloWorkerSharedResource() {
  JoinRunner();
  m_taskNumbers.clear();
  m_taskList.Clear();
  m_drawTask.reset();
  m_retiredDrawings.clear();
}

void CFidelloWorkerSharedResource::ResetErrors() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_running = false;
  m_errors.assign(1, 0);
  m_sheetPending = false;
  m_sheetKind = 0;
  m_retryPending = false;
  m_retryAnswer = false;
  m_retryId = 0;
  m_textPending = false;
  m_textAnswered = false;
  m_text.clear();
  m_serialNumber.clear();
  m_scannerName.clear();
  m_sectionName.clear();
  CCancel::Reset();
  // Let go of, not deleted: the host may still be showing the picture. It is
  // deleted with the state.
  if (m_drawTask)
    m_retiredDrawings.push_back(std::move(m_drawTask));
  m_scannerIndex = 0;
  m_currentItem = 0;
  m_releaseScanner = true;
  m_restoreOnFailure = false;
  m_broadcast = true;
  m_runMode = kRunModeProgram;
  m_pStartParams = nullptr;
}

bool CFidelloWorkerSharedResource::IsCancelRequested() {
  std::lock_guard<std::mutex> lock(m_lock);
  return CCancel::IsCancelRequested();
}

void CFidelloWorkerSharedResource::SetCancel(bool request) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (request)
    CCancel::RequestCancel();
  else
    CCancel::Reset();
}

void CFidelloWorkerSharedResource::AddError(QlnResult code) {
  if (code == 0)
    return;
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_errors.empty() && m_errors.front() == 0)
    m_errors.clear();
  m_errors.push_back(code);
}

std::vector<QlnResult> CFidelloWorkerSharedResource::GetErrors() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_errors;
}

QlnResult CFidelloWorkerSharedResource::GetError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_errors.empty() ? 0 : m_errors.front();
}

void CFidelloWorkerSharedResource::SetErrors(const std::vector<QlnResult>& errors) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (errors.empty())
    m_errors.assign(1, 0);
  else
    m_errors = errors;
}

void CFidelloWorkerSharedResource::SetError(QlnResult code) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_errors.assign(1, code);
}

QlnResult CFidelloWorkerSharedResource::LoadTaskList(const std::string& section) {
  m_taskNumbers.clear();
  m_taskList.Clear();
  return m_taskList.CreateTaskSettings(m_setup.ProgramFile, section, m_taskNumbers);
}

void CFidelloWorkerSharedResource::SetDrawTask(CDrawTaskBase* drawing) {
  if (drawing == m_drawTask.get())
    return;
  m_drawTask.reset(drawing);
}

void CFidelloWorkerSharedResource::GetQuestion(bool& pending, int32_t& sheetKind) {
  std::lock_guard<std::mutex> lock(m_lock);
  pending = m_sheetPending;
  sheetKind = m_sheetKind;
}

void CFidelloWorkerSharedResource::SetQuestion(bool pending, int32_t sheetKind) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sheetPending = pending;
  m_sheetKind = sheetKind;
}

void CFidelloWorkerSharedResource::GetRetryQuestion(bool& pending, bool& answer, int32_t& id) {
  std::lock_guard<std::mutex> lock(m_lock);
  pending = m_retryPending;
  answer = m_retryAnswer;
  id = m_retryId;
}

void CFidelloWorkerSharedResource::SetRetryQuestion(bool pending, bool answer, int32_t id) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_retryPending = pending;
  m_retryAnswer = answer;
  m_retryId = id;
}

void CFidelloWorkerSharedResource::GetTextQuestion(bool& pending, bool& answered, std::string& text) {
  std::lock_guard<std::mutex> lock(m_lock);
  pending = m_textPending;
  answered = m_textAnswered;
  text = m_text;
}

void CFidelloWorkerSharedResource::SetTextQuestion(bool pending, bool answered, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_textPending = pending;
  m_textAnswered = answered;
  m_text = text;
}

void CFidelloWorkerSharedResource::JoinRunner() {
  if (m_runner.joinable() && m_runner.get_id() != std::this_thread::get_id())
    m_runner.join();
}

void InitializeSharedResource(CFidelloWorkerSharedResource* shared) {
  if (shared == nullptr)
    return;
  shared->m_running = true;
  shared->SetCancel(false);
  shared->SetError(0);
  shared->m_currentItem = 0;
}

void RunWorkerAsync(CFidelloWorkerSharedResource* shared) {
  if (shared == nullptr)
    return;
  // A runner of an earlier run on this state has ended (running cleared)
  // before a new run is started; it is joined, not left behind.
  shared->JoinRunner();
  try {
    shared->m_runner = std::thread(RunnerThread, shared);
  } catch (const std::system_error&) {
    Log_Msg("RunWorkerAsync: the runner thread could not be started");
    shared->SetError(kRefused);
    shared->m_running = false;
  }
}

RunnerBody SetRunnerBody(RunnerBody body) { return g_runnerBody.exchange(body); }

}  // namespace qln::worker
