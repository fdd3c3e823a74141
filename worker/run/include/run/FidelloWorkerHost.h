/* The worker library's host functions as a C host sees them: the flat start
 * block of managed and C hosts, and the exports with C linkage. A C++ host
 * may also use the full block of seams/StartParams.h through Start (its texts
 * are the C++ library's strings, so a C host only passes it on). */
#ifndef QLN_FIDELLOWORKER_HOST_H
#define QLN_FIDELLOWORKER_HOST_H

#include <stdbool.h>
#include <stdint.h>

#ifndef FIDELLOWORKER_API
#define FIDELLOWORKER_API __attribute__((visibility("default")))
#endif

/* The callbacks of a run; each gets the block's `user` first. */
typedef void (*ResultCallback)(void* user, int32_t code);
typedef void (*ProgressCallback)(void* user, int32_t value);
typedef bool (*QuestionCallback)(void* user, int32_t id);
typedef const char* (*TextCallback)(void* user, const char* text);
typedef void (*WarmUpCallback)(void* user, int32_t seconds);
typedef void (*ErrorNotifyCallback)(void* user);

/* The start block of Start_CSharp (1272 bytes): the texts as zero-terminated
 * character arrays; no brand index (its runs use brand index 0). */
typedef struct StartParamsFlat {
    char program[400];
    char logFolder[400];
    char section[400];
    int32_t scannerId;
    ResultCallback onResult;
    ProgressCallback onProgress;
    QuestionCallback onQuestion;
    TextCallback onText;
    WarmUpCallback onWarmUp;
    ErrorNotifyCallback onTaskError;
    void* user;
    int32_t kind;
    uint8_t reserveScanner;
    uint8_t keepLogFolder;
} StartParamsFlat;

struct StartParams;

#ifdef __cplusplus
extern "C" {
#endif

/* Checks and completes the block and starts the run's worker thread; returns
 * at once. A refusal (a run in progress, no program file for the scanner) is
 * onResult (user, -1). The block stays borrowed until the run's last callback. */
FIDELLOWORKER_API void Start(struct StartParams* block);
/* Start for managed and C hosts: the flat block is copied into a block of the
 * process, refused (-1) while a run is in progress. */
FIDELLOWORKER_API void Start_CSharp(const StartParamsFlat* block);
/* Asks the run in progress to end; nothing without one. */
FIDELLOWORKER_API void Cancel(void);
/* Erases the scanner's parameter memory on a thread of its own and returns an
 * opaque handle of that thread, null when none was started. */
FIDELLOWORKER_API void* ErasePMB(struct StartParams* block);
/* Kind 3: whether the scanner has service programs; else whether it has a
 * calibration program (which prepares a fresh calibration folder). */
FIDELLOWORKER_API bool IsScannerSupported(struct StartParams* block);
/* Empties the calibration folder, starts its log, and answers 0 when the
 * scanner has a calibration program of the block's kind, else 1. */
FIDELLOWORKER_API int32_t GetCalibrationProgram(struct StartParams* block);
/* 0 when the scanner's family has service programs, else 1. */
FIDELLOWORKER_API int32_t GetServiceProgram(struct StartParams* block);
/* The text of a result code with its zero into the buffer when `size` holds
 * it; the needed size (length + 1) either way. */
FIDELLOWORKER_API int32_t GetErrorMessage(uint32_t code, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
