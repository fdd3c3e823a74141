// The plug-in's one export lives with its items (PrimetuneItems.cpp); this
// unit only anchors the shared library.
#include "plugins/BaseTestItem.h"
