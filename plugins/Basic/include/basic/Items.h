// The plug-in's two items, in the list's order: "5. Lamp Test" and
// "6. Motor Test". Run opens the standard dialogs, RunDirect those of the
// 593 family; both end with 0 whatever the dialog met, and neither opens or
// closes the host's scanner.
#pragma once
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace basic {

class LampTest : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override;
};

class MotorTest : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override;
};

// A new list with a new LampTest and then a new MotorTest.
CTestItemList* MakeBasicItems();

}  // namespace basic
