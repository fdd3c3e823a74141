// The plug-in's one export: a new list of its five items. It lives in the
// shared library's own unit; the static libraries' symbols stay hidden.
#include "plugins/BaseTestItem.h"
#include "sidetrim/plugin/SidetrimItems.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return sidetrim::MakeSidetrimItems();
}
