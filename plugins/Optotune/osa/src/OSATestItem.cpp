#include "optotune/osa/OSATestItem.h"

#include <mutex>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "operator/QtOperatorPrompt.h"
#include "plugins/ItemWindow.h"
#include "optotune/osa/OSADialog.h"
#include "scanner/CScanner.h"

namespace optotune {
namespace {

std::mutex g_lock;
COSA_Test::DialogRunner g_dialogRunner;

}  // namespace

void COSA_Test::SetDialogRunnerForTesting(DialogRunner runner)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_dialogRunner = std::move(runner);
}

std::string* COSA_Test::GetName() { return new std::string(kOsaTestName); }

QlnResult COSA_Test::Run(int scannerHandle)
{
    Log_Msg(kOsaTestName);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    DialogRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        runner = g_dialogRunner;
    }
    // The run's questions (the retry of the line measurement) reach the
    // person through message boxes unless the host installed a prompt.
    qln::op::QtOperatorPrompt boxes;
    qln::op::OperatorPrompt* const host = qln::op::SetOperatorPrompt(&boxes);
    if (host)
        qln::op::SetOperatorPrompt(host);
    const bool shown = qln::plugins::ShowItemWindow(kOsaTestName, [&] {
        COSADialog dialog(&scanner);
        if (runner)
            runner(dialog, scanner);
        else
            dialog.exec();
    });
    if (!host)
        qln::op::SetOperatorPrompt(nullptr);
    // Never a pass unseen.
    return shown ? 0 : ToQlnResult(qln::plugins::kNoWindowError);
}

}  // namespace optotune
