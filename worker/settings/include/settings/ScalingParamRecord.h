// The record of the scaling task and of the checks that scan the scaling or
// the calibration sheet (horizontal patches, skew): plug-in items read it by
// layout, behind the common head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/TaskParamRecord.h"

namespace qln::worker {

struct ScalingParamRecord : TaskParamRecord {
    // The resolution in dpi the limits refer to; -1 when not given.
    int32_t LimitDPI = -1;
    // The resolutions in dpi to process, from "CheckDPIMode".
    std::vector<int32_t> CheckDPIMode;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(ScalingParamRecord, LimitDPI) == record_layout::kValue + sizeof(int32_t));
static_assert(offsetof(ScalingParamRecord, CheckDPIMode) ==
              record_layout::AlignUp(record_layout::kValue + 2 * sizeof(int32_t), alignof(std::vector<int32_t>)));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace qln::worker
