// "53. CIS Match Test" (CCIS_Match) and "54. IT8 Match Test" (CIT8_Match):
// the engine over the host's scanner goes to the item's dialog, the paper
// transport is refed after it, and the item's result is the engine's result
// code (that of the last scan; 0 when no test ran). Neither judges: the
// operator reads the drawing.
#pragma once
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace qln::checkbench {

class CCIS_Match : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

class CIT8_Match : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCisMatchItem();
std::unique_ptr<BaseTestItem> MakeIt8MatchItem();

}  // namespace qln::checkbench
