#include "run/WorkerThread.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "run/ErrorFlow.h"
#include "run/WorkerExports.h"
#include "settings/TaskSettingsCollection.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

constexpr QlnResult kRefused = static_cast<QlnResult>(-1);
constexpr uint32_t kServicePassMs = 1000;

std::atomic<bool> g_busy{false};

// The threads of the library. They are joined, never detached: a new thread
// joins the ended one before it, and unloading the library joins them all.
struct Threads {
  std::mutex lock;
  std::thread worker;
  std::thread eraser;
  std::atomic<bool> eraserRunning{false};

  static void Join(std::thread& thread) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
      thread.join();
  }
  ~Threads() { CancelAndJoinWorkerThreads(); }
};

Threads g_threads;

// Unloading the library: before its objects go, a run is cancelled and its
// threads joined (in a program the objects' own end does the same).
__attribute__((destructor)) void JoinAtUnload() { CancelAndJoinWorkerThreads(); }

}  // namespace

bool TryMarkRunBusy() { return !g_busy.exchange(true); }
void ClearRunBusy() { g_busy = false; }
bool IsRunBusy() { return g_busy.load(); }

bool StartWorkerThread(StartParams* block) {
  std::lock_guard<std::mutex> lock(g_threads.lock);
  // The busy flag was clear, so an earlier worker thread has finished its run.
  Threads::Join(g_threads.worker);
  try {
    g_threads.worker = std::thread(WorkerThreadProc, block);
  } catch (const std::system_error&) {
    Log_Msg("Start: the worker thread could not be started");
    ClearRunBusy();
    return false;
  }
  return true;
}

void* StartEraseThread(StartParams* block) {
  std::lock_guard<std::mutex> lock(g_threads.lock);
  if (g_threads.eraserRunning) {
    Log_Msg("ErasePMB: an erase is still running");
    return nullptr;
  }
  Threads::Join(g_threads.eraser);
  g_threads.eraserRunning = true;
  try {
    g_threads.eraser = std::thread([block] {
      ErasePmbThread(block);
      g_threads.eraserRunning = false;
    });
  } catch (const std::system_error&) {
    g_threads.eraserRunning = false;
    Log_Msg("ErasePMB: the erase thread could not be started");
    return nullptr;
  }
  return &g_threads.eraser;
}

bool IsEraseRunning() { return g_threads.eraserRunning.load(); }

void CancelAndJoinWorkerThreads() {
  std::lock_guard<std::mutex> lock(g_threads.lock);
  if (IsRunBusy())
    CCancel::RequestCancel();
  Threads::Join(g_threads.worker);
  Threads::Join(g_threads.eraser);
}

void JoinWorkerThreads() {
  std::lock_guard<std::mutex> lock(g_threads.lock);
  Threads::Join(g_threads.worker);
  Threads::Join(g_threads.eraser);
}

std::deque<int32_t> BuildTimeLeftTable(const CTaskSettingsCollection& tasks) {
  std::deque<int32_t> table;
  int64_t sum = 0;
  for (std::size_t i = tasks.Size(); i-- > 0;) {
    sum += tasks.At(i)->GetEstimatedTime();
    table.push_front(static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
  }
  return table;
}

int32_t ProgressStep(int32_t total) { return std::max(1, total / 1000); }

int32_t NextTimeLeft(int32_t timeLeft, int32_t step, int32_t current, const std::deque<int32_t>& table) {
  int64_t left = static_cast<int64_t>(timeLeft) - step;
  const int64_t n = static_cast<int64_t>(table.size());
  if (current >= 0 && current < n)
    left = std::min<int64_t>(left, table[static_cast<std::size_t>(current)]);
  if (current >= 0 && current + 1 < n)
    left = std::max<int64_t>(left, table[static_cast<std::size_t>(current + 1)]);
  return static_cast<int32_t>(std::clamp<int64_t>(left, 1, INT32_MAX));
}

bool IsProtectedFolder(const std::string& folder) {
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || target.empty())
    return true;
  std::vector<std::string> guarded{"/", plat::ProgramFolder()};
  if (const char* home = std::getenv("HOME"))
    guarded.emplace_back(home);
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr)
    guarded.emplace_back(user->pw_dir);
  const std::string text = target.string();
  for (const std::string& g : guarded) {
    if (g.empty())
      continue;
    const std::string other = fs::weakly_canonical(fs::path(g), ec).string();
    if (ec || other.empty())
      continue;
    // The folder itself, or a parent of it.
    if (text == other || text == "/" ||
        (other.size() > text.size() && other.compare(0, text.size(), text) == 0 && other[text.size()] == '/'))
      return true;
  }
  return false;
}

bool PrepareLogFolder(const std::string& folder, bool empty) {
  if (folder.empty())
    return true;
  std::error_code ec;
  const fs::path path(folder);
  const fs::path marker = path / kLogFolderMarker;
  if (!fs::exists(path, ec)) {
    if (!plat::CreateFolderChain(folder)) {
      Log_Msg_Txt("The log folder could not be made", folder);
      return false;
    }
    std::ofstream(marker) << "Made by the worker; emptied before a run that does not keep its log folder.\n";
    return true;
  }
  if (!empty)
    return true;
  if (IsProtectedFolder(folder) || !fs::is_directory(path, ec) || !fs::is_regular_file(marker, ec)) {
    Log_Msg_Txt("The log folder is not emptied: the worker did not make it", folder);
    return true;
  }
  bool ok = true;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == kLogFolderMarker)
      continue;
    std::error_code removeError;
    fs::remove_all(it->path(), removeError);
    if (removeError) {
      Log_Msg_Txt("The log folder could not be emptied", it->path().string() + ": " + removeError.message());
      ok = false;
    }
  }
  return ok && !ec;
}

std::vector<QlnResult> WorkerThreadMain(WorkerContext& context) {
  CFidelloWorkerSharedResource& shared = *context.shared;
  StartParams* const block = context.block;
  InitializeSharedResource(&shared);
  // Making the state resets the cancel request: a Cancel that came after
  // Start is the run's all the same.
  if (context.cancelledBeforeStart)
    shared.SetCancel(true);
  shared.m_pStartParams = block;
  shared.m_scannerIndex = block->scannerId;
  shared.m_setup.SetBrandIndex(block->brandIndex);
  shared.m_releaseScanner = block->reserveScanner != 0;
  // The rework program runs the task list of this section.
  shared.m_sectionName = block->section;
  // Runs of Start announce nothing to other programs.
  shared.m_broadcast = false;

  shared.m_setup.SetProgramFile(block->program);
  const QlnResult setupResult = shared.m_setup.Read();
  if (!block->logFolder.empty())
    shared.m_setup.SetLogPath(block->logFolder);
  if (block->kind == kStartSection) {
    shared.m_runMode = kRunModeSingleSection;
    // A section run downloads no firmware.
    shared.m_setup.FWDownload.clear();
  }
  if (setupResult != 0) {
    shared.SetError(setupResult);
    return shared.GetErrors();
  }
  const QlnResult listResult = shared.LoadTaskList(block->kind == kStartSection ? block->section : "Tasks");
  if (listResult != 0) {
    shared.SetError(listResult);
    return shared.GetErrors();
  }
  PrepareLogFolder(shared.m_setup.LogPath, block->keepLogFolder == 0);

  context.timeLeftTable = BuildTimeLeftTable(shared.m_taskList);
  const int32_t total = context.timeLeftTable.empty() ? 0 : context.timeLeftTable.front();
  context.step = ProgressStep(total);
  context.timeLeft = total;
  RunWorkerAsync(&shared);

  for (uint64_t pass = 0; shared.m_running; ++pass) {
    bool pending = false;
    bool answer = false;
    int32_t id = 0;
    // No host thread of Start answers the operator's retry question: it is
    // declined at once, and the run goes on as after a declined question.
    shared.GetRetryQuestion(pending, answer, id);
    if (pending) {
      Log_Msg_Int("The retry question is declined: no host answers it, id", id);
      shared.SetRetryQuestion(false, false, id);
    }
    if (!shared.IsCancelRequested() && shared.GetError() == 0) {
      shared.GetQuestion(pending, id);
      if (pending) {
        if (block->onQuestion == nullptr)
          shared.SetError(kRefused);
        else if (block->onQuestion(block->user, id))
          shared.SetQuestion(false, id);
        else
          shared.SetCancel(true);
      }
      bool answered = false;
      std::string text;
      shared.GetTextQuestion(pending, answered, text);
      if (pending) {
        if (block->onText == nullptr) {
          shared.SetError(kRefused);
        } else {
          // The answer is the host's: copied here, never freed.
          const char* reply = block->onText(block->user, text.c_str());
          if (reply == nullptr)
            shared.SetCancel(true);
          else
            shared.SetTextQuestion(false, true, std::string(reply));
        }
      }
    }
    // A run that is stopping (cancelled, or a failure that stops it: a lost
    // scanner among them) shows no more progress than its last step made.
    bool stopping = shared.IsCancelRequested();
    if (!stopping && shared.GetError() != 0) {
      const int32_t index = shared.m_currentItem;
      const CTaskSettingsBase* item = index >= 0 && static_cast<std::size_t>(index) < shared.m_taskList.Size()
                                          ? shared.m_taskList.At(static_cast<std::size_t>(index))
                                          : nullptr;
      stopping = item != nullptr && item->ErrorFlow.IsAction(CErrorFlow::kStop);
    }
    if (!stopping && pass % static_cast<uint64_t>(context.step) == 0) {
      context.timeLeft = NextTimeLeft(context.timeLeft, context.step, shared.m_currentItem, context.timeLeftTable);
      if (block->onProgress != nullptr)
        block->onProgress(block->user, context.timeLeft);
    }
    plat::SleepMs(kServicePassMs);
  }
  return shared.GetErrors();
}

void WorkerThreadProc(StartParams* block) {
  std::vector<QlnResult> errors;
  WorkerContext context;
  context.block = block;
  context.cancelledBeforeStart = CCancel::IsCancelRequested();
  try {
    context.shared = std::make_unique<CFidelloWorkerSharedResource>();
    if (block != nullptr)
      errors = WorkerThreadMain(context);
  } catch (...) {
    Log_Msg("WorkerThreadProc: caught an exception");
    errors.clear();
    // A runner still going must end before its state goes.
    if (context.shared)
      context.shared->SetCancel(true);
  }
  // Joins the runner thread.
  context.shared.reset();
  if (block != nullptr) {
    if (!errors.empty() && errors.front() != 0 && block->onResult != nullptr)
      block->onResult(block->user, static_cast<int32_t>(errors.front()));
    if (block->onProgress != nullptr)
      block->onProgress(block->user, 0);
  }
  ClearRunBusy();
}

}  // namespace qln::worker
