/* The C interface of libFidelloService.so as an outside host sees it: twelve
 * plain functions bound by name. Texts come back by the two-call length
 * protocol (the result is the length + 1; the buffer is written only when it
 * holds that much). Callbacks of worker runs come on the worker's threads. */
#ifndef QLN_FIDELLO_SERVICE_EXPORTS_H
#define QLN_FIDELLO_SERVICE_EXPORTS_H

#include <stdint.h>

#ifdef __cplusplus
#define FIDELLOSERVICE_BOOL bool
extern "C" {
#else
#include <stdbool.h>
#define FIDELLOSERVICE_BOOL bool
#endif

#define FIDELLOSERVICE_API __attribute__((visibility("default")))

typedef void (*FidelloErrorOccurredFn)(int code);
typedef void (*FidelloProgressFn)(int value);
typedef FIDELLOSERVICE_BOOL (*FidelloChangeSheetFn)(int id);
typedef const char* (*FidelloNeedIt8RefFn)(void* user, const char* text);

FIDELLOSERVICE_API int64_t OpenLibrary(void);
FIDELLOSERVICE_API int64_t CloseLibrary(void);
FIDELLOSERVICE_API int GetScanners(char* buffer, int size);
FIDELLOSERVICE_API int GetTabLayout(int scannerIndex, int flag, char* buffer, int size);
FIDELLOSERVICE_API int64_t RunTest(int scannerIndex, int brandIndex, int testIndex);
FIDELLOSERVICE_API int64_t CancelTest(void);
FIDELLOSERVICE_API int GetErrorMessage(unsigned code, char* buffer, int size);
FIDELLOSERVICE_API int OpenLogFolder(int scannerIndex);
FIDELLOSERVICE_API void* SetCallbackErrorOccurred(FidelloErrorOccurredFn callback);
FIDELLOSERVICE_API void* SetCallbackProgress(FidelloProgressFn callback);
FIDELLOSERVICE_API void* SetCallbackChangeSheet(FidelloChangeSheetFn callback);
FIDELLOSERVICE_API void* SetCallbackNeedIt8Ref(FidelloNeedIt8RefFn callback);

#ifdef __cplusplus
}
#endif

#endif
