// The plug-in's one export; the static libraries' symbols stay hidden.
#include "feedscale/FeedscaleTest.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return feedscale::MakeFeedscaleItems().release();
}
