// A program that is linked with the pipeline library and does nothing else:
// the library's load and unload work runs around main.
#include "pipeline/base/host.h"

int main() { return OpenPipralLib() ? 0 : 1; }
