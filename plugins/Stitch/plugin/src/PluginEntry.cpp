// The plug-in's one export: a new list holding the one new item. It lives in
// the shared library's own unit; the static libraries' symbols stay hidden.
#include "plugins/BaseTestItem.h"
#include "stitch/plugin/StitchTest.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    list->AddTail(stitch::MakeStitchItem());
    return list;
}
