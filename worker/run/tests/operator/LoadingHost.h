/* A host of the worker library written in C that does what an outside host
 * does and nothing more: it loads the library by its absolute path, binds
 * Start_CSharp by name, starts a calibration program and records what the
 * run tells it; unloading the library is its close. No window, no
 * QApplication, no prompt installed: the worker's boxes and dialogs must find
 * the operator themselves. */
#ifndef QLN_WORKER_TEST_LOADING_HOST_H
#define QLN_WORKER_TEST_LOADING_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LOADING_HOST_MAX_RESULTS 8

typedef struct LoadingHostRun {
    int32_t results[LOADING_HOST_MAX_RESULTS];
    int resultCount;
    int ended; /* the final progress 0 came */
} LoadingHostRun;

/* Loads the library; 0 on success. */
int LoadingHost_Load(const char* libraryPath);
/* Unloads it (the library's end). */
void LoadingHost_Unload(void);
/* Starts the program (an ini file) on the scanner; the log folder is kept. */
void LoadingHost_Start(LoadingHostRun* run, const char* program, const char* logFolder, int32_t scannerId);
/* Whether the run has made its last report (read under the host's lock). */
int LoadingHost_Ended(LoadingHostRun* run);
/* The results reported so far, copied under the host's lock; their count. */
int LoadingHost_Results(LoadingHostRun* run, int32_t* codes, int size);

#ifdef __cplusplus
}
#endif

#endif
