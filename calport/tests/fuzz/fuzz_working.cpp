// The working values of a calibration backup (working.dat) as a restore reads them.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "calport/CWorkingCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CWorkingCalibration::Snapshot snapshot;
    if (!CWorkingCalibration::Parse({data, size}, snapshot))
        return 0;
    // What parses is written again byte for byte.
    const std::vector<uint8_t> again = CWorkingCalibration::Serialise(snapshot);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data))
        __builtin_trap();
    for (const CWorkingCalibration::Value& v : snapshot.values)
        if (v.absent != v.data.empty() || CWorkingCalibration::Name(v).empty())
            __builtin_trap();
    return 0;
}
