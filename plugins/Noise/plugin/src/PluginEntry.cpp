// The plug-in's one export; the static libraries' symbols stay hidden.
#include "noise/NoiseItem.h"
#include "plugins/BaseTestItem.h"

extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    return noise::MakeNoiseItems().release();
}
