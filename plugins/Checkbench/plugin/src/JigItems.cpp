/*
 * Runs the jig dialogs for three items that differ only in their kind, which is fixed at
 * construction and selects the title, the dialog class and the element mode. Run picks up the
 * host's record pointers and passes a lambda to the shared run pattern, which calls it with the
 * attached scanner.
 */
#include "checkbench/plugin/JigItems.h"

#include <new>

#include "checkbench/jig/JigDialogs.h"
#include "checkbench/plugin/ItemTable.h"
#include "checkbench/plugin/RunPattern.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

std::string Title(JigItemKind kind)
{
    switch (kind) {
    case JigItemKind::A2CisJig: return "72. A2 CIS Jig Test";
    case JigItemKind::CisFocusJig: return CheckbenchString(kCisFocusJigTitleString);
    case JigItemKind::CisElement: return "69. CIS Element";
    }
    return {};
}

}  // namespace

std::string* CJigTestItem::GetName() { return new std::string(Title(m_kind)); }

QlnResult CJigTestItem::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = Title(m_kind);
    // These casts check nothing at run time, so the host must have stored pointers to exactly
    // these record types.
    auto* hostParameters = static_cast<HostParameters*>(m_pHostObject);
    auto* hostResults = static_cast<CResults_Focus*>(m_pHostData);
    const JigItemKind kind = m_kind;
    return RunCheckbenchItem(scannerHandle, run, [&](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        // Without the host's records the run works on records of its own.
        HostParameters ownParameters;
        // Both own records are declared before the dialog, so they are destroyed after it and its
        // pointers to them stay valid.
        CResults_Focus ownResults;
        std::unique_ptr<CJigTestDialog> dialog;
        if (kind == JigItemKind::A2CisJig)
            dialog = std::make_unique<CA2CISJigTest_Dialog>();
        else
            dialog = std::make_unique<CCisFocusTestJig_Dialog>();
        dialog->SetScanner(scanner.get());
        // Each record is chosen on its own: a host that gives only parameters still gets its
        // results written to ownResults.
        dialog->SetHostRecords(hostParameters != nullptr ? hostParameters : &ownParameters,
                               hostResults != nullptr ? hostResults : &ownResults);
        dialog->SetElementMode(kind == JigItemKind::CisElement);
        dialog->DoModal();
        return dialog->Test().m_Result;
    });
}

std::unique_ptr<BaseTestItem> MakeA2CisJigItem() { return std::unique_ptr<BaseTestItem>(new (std::nothrow) CA2CISJigTest); }
std::unique_ptr<BaseTestItem> MakeCisFocusJigItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCIS_FocusTestJig);
}
std::unique_ptr<BaseTestItem> MakeCisElementItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCIS_Element_MTF_Test_TestItem);
}

}  // namespace qln::checkbench
