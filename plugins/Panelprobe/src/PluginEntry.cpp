// The plug-in's one export. It lives in the shared library's own unit; the
// item library's symbols stay hidden.
#include "panelprobe/ItemList.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return panelprobe::MakePanelprobeItems();
}
