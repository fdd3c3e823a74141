/* The start block the C test hosts hand the worker: a calibration run of
 * `program` for `scannerId`, that reserves the scanner and keeps the log
 * folder. The callbacks and `user` are left for the host to set. */
#ifndef QLN_WORKER_TESTS_HOST_START_BLOCK_H
#define QLN_WORKER_TESTS_HOST_START_BLOCK_H

#include <stdint.h>

#include "run/FidelloWorkerHost.h"

#ifdef __cplusplus
extern "C" {
#endif

void HostStartBlock_Fill(StartParamsFlat* block, const char* program, const char* logFolder, int32_t scannerId);

#ifdef __cplusplus
}
#endif

#endif
