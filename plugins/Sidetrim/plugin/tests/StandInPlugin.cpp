// Stand-ins of the plug-in files the collection loads. STANDIN_RECORDING: a
// light path item that records the host objects it was given into the host
// object (a StandInRecord); STANDIN_NULL_LIST: an entry that returns no list.
#include "StandInRecord.h"
#include "plugins/BaseTestItem.h"

namespace {

class RecordingLightPath : public BaseTestItem3 {
public:
    std::string* GetName() override { return new std::string("61. A2 Light Path Adjustment"); }
    QlnResult Run(int scannerHandle) override
    {
        if (auto* record = static_cast<StandInRecord*>(m_pHostObject)) {
            record->hostObject = m_pHostObject;
            record->hostData = m_pHostData;
            record->handle = scannerHandle;
            ++record->runs;
        }
        return kStandInResult;
    }
};

class Other : public BaseTestItem {
public:
    std::string* GetName() override { return new std::string("61. A2 Light Path Adjustment (other)"); }
    QlnResult Run(int) override { return 0; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
#ifdef STANDIN_NULL_LIST
    return nullptr;
#else
    auto* list = new CTestItemList;
    list->AddTail(std::make_unique<Other>());
    list->AddTail(std::make_unique<RecordingLightPath>());
    return list;
#endif
}
