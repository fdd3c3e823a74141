/* The C host: only the C declarations of the worker's exports. */
#define _POSIX_C_SOURCE 200809L
#include "CHost.h"

#include <stdatomic.h>
#include <stdbool.h>
#include <time.h>

#include "HostStartBlock.h"
#include "run/FidelloWorkerHost.h"

static _Atomic int g_guard;

static void Lock(void) {
    int expected = 0;
    while (!atomic_compare_exchange_weak(&g_guard, &expected, 1))
        expected = 0;
}

static void Unlock(void) { atomic_store(&g_guard, 0); }

static void OnResult(void* user, int32_t code) {
    CHostRun* run = (CHostRun*)user;
    Lock();
    if (run->resultCount < CHOST_MAX_RESULTS)
        run->results[run->resultCount] = code;
    ++run->resultCount;
    /* A refused start reports nothing else. */
    if (code == -1 && run->progressCount == 0)
        run->ended = 1;
    Unlock();
}

static void OnProgress(void* user, int32_t value) {
    CHostRun* run = (CHostRun*)user;
    Lock();
    if (run->progressCount == 0 && run->onServiceThread != NULL)
        run->onServiceThread();
    if (run->progressCount == 0)
        run->firstProgress = value;
    else if (value != 0 && value > run->lastProgress)
        run->progressRose = 1;
    run->lastProgress = value;
    ++run->progressCount;
    if (value == 0)
        run->ended = 1;
    Unlock();
}

static bool OnQuestion(void* user, int32_t id) {
    CHostRun* run = (CHostRun*)user;
    (void)id;
    Lock();
    ++run->questions;
    Unlock();
    return true;
}

static void OnWarmUp(void* user, int32_t seconds) {
    CHostRun* run = (CHostRun*)user;
    int cancel = 0;
    Lock();
    if (seconds == 0) {
        ++run->warmUps;
        cancel = run->warmUps == run->cancelAtWarmUp;
    }
    Unlock();
    if (cancel)
        Cancel();
}

void CHost_Start(CHostRun* run, const char* program, const char* logFolder, int32_t scannerId) {
    StartParamsFlat block;
    HostStartBlock_Fill(&block, program, logFolder, scannerId);
    block.onResult = OnResult;
    block.onProgress = OnProgress;
    block.onQuestion = OnQuestion;
    block.onWarmUp = OnWarmUp;
    block.user = run;
    Start_CSharp(&block);
}

void CHost_WaitForEnd(CHostRun* run) {
    const struct timespec nap = {0, 1000000};
    for (;;) {
        Lock();
        const int ended = run->ended;
        Unlock();
        if (ended)
            return;
        nanosleep(&nap, NULL);
    }
}
