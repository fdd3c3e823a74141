// The step-back entry and its launcher.
#include "tasks/TaskStepBack.h"

#include <algorithm>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "dialogs/TaskGuiDialogs.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsMechanical.h"

namespace qln::worker {

CTaskStepBack::CTaskStepBack(CScanner* scanner) : CTaskBase(scanner) {}

CTaskStepBack::~CTaskStepBack() = default;

// Steps back over testCount entries and one more, because the run goes on after the index
// returned. At entry 5 with a count of 2 the result is 2: entries 3 and 4 repeat, then entry 5
// asks again. A count of 10 would give -6 and is limited to -1, the start of the program. Negative
// counts act as 0. The 64-bit sum keeps the largest count from overflowing.
int32_t StepBackIndex(int32_t index, int32_t testCount) {
  const int64_t back = static_cast<int64_t>(index) - (static_cast<int64_t>(std::max(testCount, 0)) + 1);
  return static_cast<int32_t>(std::max<int64_t>(back, -1));
}

namespace {

// NobodyToAsk is kept apart from No because the launcher turns it into an error, while No lets the
// run go on.
enum class StepBackAnswer { Yes, No, NobodyToAsk };

StepBackAnswer AskStepBack() {
  // A cancel closes the question with No: the run ends, nothing repeats.
  if (CCancel::IsCancelRequested())
    return StepBackAnswer::No;
  const std::optional<qln::op::Answer> answer =
      qln::op::AskForAnswer({"", kStepBackQuestion, qln::op::Buttons::YesNo, qln::op::Answer::No});
  if (!answer)
    return StepBackAnswer::NobodyToAsk;
  // The cancel is looked at again, as it may have come while the question was open; it then
  // overrides a Yes.
  return *answer == qln::op::Answer::Yes && !CCancel::IsCancelRequested() ? StepBackAnswer::Yes
                                                                           : StepBackAnswer::No;
}

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskStepBack, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      auto* values = dynamic_cast<CTaskSettingsStepBack*>(settings);
      if (values == nullptr)
        return;
      // This task is prepared but not run: the launcher does the work itself.
      CTaskStepBack task(&run.m_scanner);
      if (!run.PrepareTask(task, *settings, name.empty() ? "TaskStepBack" : name, -1))
        return;
      const StepBackAnswer answer = AskStepBack();
      if (answer == StepBackAnswer::NobodyToAsk) {
        // Going on as if the operator had said No would pass a program
        // whose repetition nobody decided.
        Log_Msg("TaskStepBack: no display to ask the operator; the entry fails");
        run.m_pShared->SetError(ToQlnResult(kNobodyToAskError));
        return;
      }
      if (answer == StepBackAnswer::No) {
        Log_Msg("TaskStepBack: no step back");
        return;
      }
      CFidelloWorkerSharedResource& shared = *run.m_pShared;
      const int32_t index = StepBackIndex(shared.m_currentItem, values->TestCount);
      Log_Msg_Int("TaskStepBack: the run continues after entry", index);
      // Changing the shared index is the step back itself.
      shared.m_currentItem = index;
    });

}  // namespace

}  // namespace qln::worker
