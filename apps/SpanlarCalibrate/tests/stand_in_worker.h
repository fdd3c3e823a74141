// What the stand-in worker library records (shared by it and the tests).
#pragma once

#include <cstdint>

struct StartParams;

struct StandInWorkerState {
    static constexpr int kMaxCalls = 8;
    int starts = 0;
    int cancels = 0;
    int erases = 0;
    int errorCalls = 0;
    int32_t errorSizes[kMaxCalls] = {};
    // Answered by GetErrorMessage as the size it needs; 0: the text's own.
    int32_t neededSize = 0;
    int32_t kindAtStart = -1;
    int reserveAtStart = -1;
    int32_t eraseScanner = -1;
    StartParams* block = nullptr;
};

extern "C" using StandInStateFn = StandInWorkerState* (*)();
