// The one C entry through which a process that loads libPipralLib.so by path
// reaches the library object (the scanner library keeps its own symbols
// hidden, so the object cannot be handed over through a shared variable).
#include "pipeline/library/pipral_library.h"

extern "C" __attribute__((visibility("default"))) IPipralLibrary* PipralLibraryInterface() {
    return &pipral::ThePipralLibrary();
}
