// Exported C entries of libQlnLowLevel64.so that belong to no other part yet.
#include "QlnLowLevel.h"

extern "C" QLN_LOWLEVEL_API int QlnLowLevelInterfaceVersion(void) {
    return 1;
}
