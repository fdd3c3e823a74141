// The plug-in's one export; the static libraries' symbols stay hidden.
#include "guidecheck/GuidecheckTest.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return guidecheck::MakeGuidecheckItems().release();
}
