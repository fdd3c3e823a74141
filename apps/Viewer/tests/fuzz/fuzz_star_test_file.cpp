// Any bytes as a star test file: every sweep read is derived again (the
// reader does it at each "END_DATA"; the fuzzer repeats it for every sweep,
// ended or not), so no row outside a sweep's series is touched.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "viewer/StarTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    qln::viewer::CStarTest t;
    t.m_bAnalyseY = size % 2 == 1;
    t.ReadStarTest(in, "/nonexistent-star-test-folder");
    if (t.m_SweepCount < 0 || t.m_SweepCount > qln::viewer::CStarTest::kSweeps)
        __builtin_trap();
    for (int i = 0; i < qln::viewer::CStarTest::kSweeps; ++i) {
        t.m_Current = i;
        t.DeriveSeries();
        if (t.Sweep(i).Length > t.Sweep(i).Capacity())
            __builtin_trap();
    }
    return 0;
}
