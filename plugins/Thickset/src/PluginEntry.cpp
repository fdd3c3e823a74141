// The plug-in's one export; the static libraries' symbols stay hidden.
#include "plugins/BaseTestItem.h"
#include "thickset/CalibrateAtac.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return thickset::MakeThicksetItems().release();
}
