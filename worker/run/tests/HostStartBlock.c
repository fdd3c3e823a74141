#include "HostStartBlock.h"

#include <string.h>

/* Cut to fit and always ended, as the worker reads the fields as C strings. */
static void Copy(char* target, size_t size, const char* text) {
    strncpy(target, text != NULL ? text : "", size - 1);
    target[size - 1] = '\0';
}

void HostStartBlock_Fill(StartParamsFlat* block, const char* program, const char* logFolder, int32_t scannerId) {
    memset(block, 0, sizeof *block);
    Copy(block->program, sizeof block->program, program);
    Copy(block->logFolder, sizeof block->logFolder, logFolder);
    block->scannerId = scannerId;
    block->kind = 0;
    block->reserveScanner = 1;
    block->keepLogFolder = 1;
}
