// A plug-in built by the tests: the two items of the basic calibration
// plug-in's list, in its order, plus one that throws. What they are asked to
// do is written into the host object (a std::vector<std::string>) when the
// host hands one in.
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/BaseTestItem.h"

namespace {

class ViewLightProfiles : public BaseTestItem {
public:
    std::string* GetName() override { return new std::string("16. View Light Profiles"); }
    // The handle comes back so the host's choice of handle can be seen.
    QlnResult Run(int scannerHandle) override { return 1000u + static_cast<QlnResult>(scannerHandle); }
};

class MeasureCalibrationSheet : public BaseTestItem3 {
public:
    std::string* GetName() override { return new std::string("F35. Measure Calibration Sheet"); }
    QlnResult Run(int scannerHandle) override { return Record("Run", scannerHandle, 0); }
    QlnResult RunDirect(int scannerHandle) override { return Record("RunDirect", scannerHandle, 5); }

private:
    QlnResult Record(const char* what, int scannerHandle, QlnResult result)
    {
        if (auto* log = static_cast<std::vector<std::string>*>(m_pHostObject)) {
            log->push_back(std::string(what) + " " + std::to_string(scannerHandle));
            if (m_pHostData) log->push_back("data " + *static_cast<std::string*>(m_pHostData));
        }
        return result;
    }
};

class Throwing : public BaseTestItem {
public:
    std::string* GetName() override { return new std::string("T1. Throwing"); }
    QlnResult Run(int) override { throw std::runtime_error("item failed"); }
};

}  // namespace

extern "C" CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    list->AddTail(std::make_unique<ViewLightProfiles>());
    list->AddTail(std::make_unique<MeasureCalibrationSheet>());
    list->AddTail(std::make_unique<Throwing>());
    return list;
}
