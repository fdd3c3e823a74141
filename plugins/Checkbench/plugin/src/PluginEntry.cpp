// The plug-in's one export. It lives in the shared library's own unit; the
// static libraries' symbols stay hidden.
#include "checkbench/plugin/ItemTable.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return qln::checkbench::MakeCheckbenchItems();
}
