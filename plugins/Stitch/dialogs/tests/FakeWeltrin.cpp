// Stand-ins of the outside global-functions library, one per compile
// definition: without the export (FAKE_NO_EXPORT), with an export that gives
// no object (FAKE_NULL_OBJECT), or one that records its call in the file
// named by STITCH_FAKE_WELTRIN_RECORD and returns handle * 10 + flag.
#include <cstdio>
#include <cstdlib>

#include "stitch/GlobalFunctions.h"

class Weltrin final : public CGlobalFunctions {
public:
    int Run(int scannerHandle, bool flag) override;
};

int Weltrin::Run(int scannerHandle, bool flag) {
    if (const char* record = std::getenv("STITCH_FAKE_WELTRIN_RECORD")) {
        if (std::FILE* f = std::fopen(record, "w")) {
            std::fprintf(f, "%d %d", scannerHandle, flag ? 1 : 0);
            std::fclose(f);
        }
    }
    return scannerHandle * 10 + (flag ? 1 : 0);
}

#ifndef FAKE_NO_EXPORT
extern "C" __attribute__((visibility("default"))) CGlobalFunctions* MakeInstanceOfClass() {
#ifdef FAKE_NULL_OBJECT
    return nullptr;
#else
    return new Weltrin;
#endif
}
#endif
