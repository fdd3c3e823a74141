// A plug-in whose entry hands out no list.
#include "plugins/BaseTestItem.h"

extern "C" CTestItemList* MakeInstanceOfDerrivedClass() { return nullptr; }
