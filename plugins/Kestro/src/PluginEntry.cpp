// The plug-in's one export; the static libraries' symbols stay hidden.
#include "kestro/KestroTest.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return kestro::MakeKestroItems().release();
}
