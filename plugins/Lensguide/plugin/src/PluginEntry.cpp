// The plug-in's one export: a new list holding one new item. It lives in the
// shared library's own unit; the static libraries' symbols stay hidden.
#include <memory>

#include "lensguide/LensguideTest.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    list->AddTail(std::make_unique<lensguide::CLensguide_Test>());
    return list;
}
