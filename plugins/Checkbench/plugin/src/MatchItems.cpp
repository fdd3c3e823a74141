/*
 * Runs the two match tests through one template, so the items differ only in their engine class,
 * dialog class and title string. Each Run passes these to RunMatchItem, which supplies the dialog
 * body for the shared run pattern.
 */
#include "checkbench/plugin/MatchItems.h"

#include <new>

#include "checkbench/match/MatchDialogs.h"
#include "checkbench/plugin/ItemTable.h"
#include "checkbench/plugin/RunPattern.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

template <class Engine, class Dialog>
QlnResult RunMatchItem(int scannerHandle, int titleString)
{
    CheckbenchRun run;
    run.title = CheckbenchString(titleString);
    run.refeedPaper = true;
    return RunCheckbenchItem(scannerHandle, run, [](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        // The engine is built first because the dialog works on it, and so it also outlives the
        // dialog. The dialog's own exit code is dropped; closing it in whatever way returns the
        // code held by the engine.
        Engine test(scanner.get());
        Dialog dialog(test);
        (void)dialog.DoModal();
        return test.m_Result;
    });
}

}  // namespace

std::string* CCIS_Match::GetName() { return new std::string(CheckbenchString(kCisMatchTitleString)); }

QlnResult CCIS_Match::Run(int scannerHandle)
{
    return RunMatchItem<CCIS_Match_Test, CCIS_Match_Test_Dialog>(scannerHandle, kCisMatchTitleString);
}

std::string* CIT8_Match::GetName() { return new std::string(CheckbenchString(kIt8MatchTitleString)); }

QlnResult CIT8_Match::Run(int scannerHandle)
{
    return RunMatchItem<CIT8_Match_Test, CIT8_Match_Test_Dialog>(scannerHandle, kIt8MatchTitleString);
}

std::unique_ptr<BaseTestItem> MakeCisMatchItem() { return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCIS_Match); }

std::unique_ptr<BaseTestItem> MakeIt8MatchItem() { return std::unique_ptr<BaseTestItem>(new (std::nothrow) CIT8_Match); }

}  // namespace qln::checkbench
