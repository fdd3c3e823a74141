// The items that run the CIS jig dialogs: "72. A2 CIS Jig Test", "51. CIS
// Focus Jig Test" (the title is string 10500) and "69. CIS Element" (the
// focus jig dialog in element mode). Each shows its dialog modally on the
// host's scanner, refeeds the paper and returns the jig test's result code.
//
// The worker's proxy tasks hand over their FocusParamRecord (SetHostObject)
// and CResults_Focus (SetHostData). A host that gives none (the host service
// library) gets records of the run's own: limits -1, so the analysis keeps
// its built-in limits, and SaveScans from the settings ini.
#pragma once
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace qln::checkbench {

enum class JigItemKind { A2CisJig, CisFocusJig, CisElement };

class CJigTestItem : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }

    JigItemKind Kind() const { return m_kind; }

protected:
    explicit CJigTestItem(JigItemKind kind) : m_kind(kind) {}

private:
    JigItemKind m_kind;
};

class CA2CISJigTest final : public CJigTestItem {
public:
    CA2CISJigTest() : CJigTestItem(JigItemKind::A2CisJig) {}
};

class CCIS_FocusTestJig final : public CJigTestItem {
public:
    CCIS_FocusTestJig() : CJigTestItem(JigItemKind::CisFocusJig) {}
};

class CCIS_Element_MTF_Test_TestItem final : public CJigTestItem {
public:
    CCIS_Element_MTF_Test_TestItem() : CJigTestItem(JigItemKind::CisElement) {}
};

std::unique_ptr<BaseTestItem> MakeA2CisJigItem();
std::unique_ptr<BaseTestItem> MakeCisFocusJigItem();
std::unique_ptr<BaseTestItem> MakeCisElementItem();

}  // namespace qln::checkbench
