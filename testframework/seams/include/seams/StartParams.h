// The part of the worker's start block that tasks use: the host's warm-up
// callback and the host pointer passed back to it. The worker's full block
// replaces this header.
#pragma once
#include <cstdint>

// Seconds of warm-up left, 0 when warm, -1 at an error or a cancel.
using WarmUpCallback = void (*)(void* user, int32_t seconds);

struct StartParams {
    WarmUpCallback onWarmUp = nullptr;
    void* user = nullptr;
};
