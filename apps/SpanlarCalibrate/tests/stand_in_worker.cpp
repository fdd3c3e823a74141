// A stand-in of the worker library for the calibration program's tests: the
// four entries the program binds (ErasePMB left out when built with
// QLN_STAND_IN_WITHOUT_ERASE), recording what it was given; the test drives
// the callbacks through the recorded block.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "seams/StartParams.h"
#include "stand_in_worker.h"

namespace {
StandInWorkerState g_state;
}

extern "C" {

__attribute__((visibility("default"))) StandInWorkerState* StandIn_State() { return &g_state; }

__attribute__((visibility("default"))) void Start(StartParams* block) {
    ++g_state.starts;
    g_state.block = block;
    g_state.kindAtStart = block->kind;
    g_state.reserveAtStart = block->reserveScanner;
}

__attribute__((visibility("default"))) void Cancel() { ++g_state.cancels; }

__attribute__((visibility("default"))) int32_t GetErrorMessage(uint32_t code, char* buffer, int32_t size) {
    if (g_state.errorCalls < StandInWorkerState::kMaxCalls)
        g_state.errorSizes[g_state.errorCalls] = size;
    ++g_state.errorCalls;
    char text[64];
    std::snprintf(text, sizeof text, "Worker error 0x%08X", code);
    const int32_t needed =
        g_state.neededSize > 0 ? g_state.neededSize : static_cast<int32_t>(std::strlen(text)) + 1;
    if (buffer && size >= needed) {
        std::memset(buffer, 0, static_cast<size_t>(size));
        std::memcpy(buffer, text, std::strlen(text));
    }
    return needed;
}

#ifndef QLN_STAND_IN_WITHOUT_ERASE
__attribute__((visibility("default"))) void* ErasePMB(StartParams* block) {
    ++g_state.erases;
    g_state.block = block;
    g_state.eraseScanner = block->scannerId;
    return nullptr;
}
#endif
}
