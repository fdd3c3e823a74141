/* The loading host: only dlopen, dlsym and the C declarations of the
 * worker's exports. */
#define _POSIX_C_SOURCE 200809L
#include "LoadingHost.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>

#include "../HostStartBlock.h"
#include "run/FidelloWorkerHost.h"

/* Guards the fields of a run: the callbacks write them and the two getters read them under this
   one lock, so a host thread can poll while the worker reports. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static void* g_library;
static void (*g_start)(const StartParamsFlat*);

static void OnResult(void* user, int32_t code) {
    LoadingHostRun* run = (LoadingHostRun*)user;
    pthread_mutex_lock(&g_lock);
    /* A result past the eighth is dropped, so resultCount stops at 8 and never indexes past the
       array. */
    if (run->resultCount < LOADING_HOST_MAX_RESULTS)
        run->results[run->resultCount++] = code;
    pthread_mutex_unlock(&g_lock);
}

static void OnProgress(void* user, int32_t value) {
    LoadingHostRun* run = (LoadingHostRun*)user;
    pthread_mutex_lock(&g_lock);
    /* Other values are ignored. Nothing here sets ended back to 0, so a run must be zeroed before
       it starts. */
    if (value == 0)
        run->ended = 1;
    pthread_mutex_unlock(&g_lock);
}

/* The sheet is in the scanner already. */
static bool OnQuestion(void* user, int32_t id) {
    (void)user;
    (void)id;
    return true;
}

int LoadingHost_Load(const char* libraryPath) {
    g_library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
    if (g_library == NULL)
        return -1;
    *(void**)(&g_start) = dlsym(g_library, "Start_CSharp");
    /* If the symbol is missing the library stays open, and LoadingHost_Unload still closes it. */
    return g_start != NULL ? 0 : -1;
}

void LoadingHost_Unload(void) {
    if (g_library != NULL)
        dlclose(g_library);
    g_library = NULL;
    g_start = NULL;
}

/* Needs a successful load first. The run is the callbacks' user pointer, so it must outlive the
   last report. */
void LoadingHost_Start(LoadingHostRun* run, const char* program, const char* logFolder, int32_t scannerId) {
    StartParamsFlat block;
    HostStartBlock_Fill(&block, program, logFolder, scannerId);
    block.onResult = OnResult;
    block.onProgress = OnProgress;
    block.onQuestion = OnQuestion;
    block.user = run;
    g_start(&block);
}

int LoadingHost_Ended(LoadingHostRun* run) {
    pthread_mutex_lock(&g_lock);
    const int ended = run->ended;
    pthread_mutex_unlock(&g_lock);
    return ended;
}

/* The count may exceed size: with 5 results and size 3, three are copied and 5 is returned. */
int LoadingHost_Results(LoadingHostRun* run, int32_t* codes, int size) {
    pthread_mutex_lock(&g_lock);
    const int count = run->resultCount;
    for (int i = 0; i < count && i < size; ++i)
        codes[i] = run->results[i];
    pthread_mutex_unlock(&g_lock);
    return count;
}
