// "20. Noise Test": the noise test item. Run opens the noise test dialog,
// RunDirect (the host's call for scanners of type 7 or 8) its 593 form; the
// host's scanner handle is attached as it comes and left open.
#pragma once
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

namespace noise {

inline constexpr char kItemName[] = "20. Noise Test";  // string 2300

class Noise_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override;

private:
    QlnResult RunDialog(int scannerHandle, bool form593);
};

std::unique_ptr<CTestItemList> MakeNoiseItems();

}  // namespace noise
