/* A host of the worker library written in C: it fills the flat start block,
 * starts a calibration program through Start_CSharp and records what the run
 * tells it. The test that drives it is C++. */
#ifndef QLN_WORKER_TEST_CHOST_H
#define QLN_WORKER_TEST_CHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHOST_MAX_RESULTS 8

typedef struct CHostRun {
    /* Set by the caller. */
    int cancelAtWarmUp;          /* > 0: Cancel at that report of a warm scanner */
    void (*onServiceThread)(void); /* called from the first progress report */
    /* Recorded; read once the run has ended. */
    int results[CHOST_MAX_RESULTS];
    int resultCount;
    int progressCount;
    int firstProgress;
    int lastProgress;
    int progressRose;            /* a report above the one before it (the final 0 aside) */
    int warmUps;                 /* reports of a warm scanner */
    int questions;
    int ended;                   /* the final progress 0 (or a refusal) came */
} CHostRun;

/* Starts the program (an ini file) on the scanner; the log folder is kept. */
void CHost_Start(CHostRun* run, const char* program, const char* logFolder, int32_t scannerId);
/* Waits until the run has made its last report. */
void CHost_WaitForEnd(CHostRun* run);

#ifdef __cplusplus
}
#endif

#endif
