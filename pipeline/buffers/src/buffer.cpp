/*
 * Copies bytes into a buffer record after checking the arguments, and logs a refused or cut copy
 * together with the place of the call.
 */
#include "pipeline/buffers/buffer.h"

#include <cstring>
#include <cstdio>
#include <string>

#include "pipeline/base/log.h"

namespace {

void Report(CLog* log, const std::string& message, const tCallerLocation& location) {
    CLog& target = log ? *log : g_PipralLog;
    target.WriteLine("ERROR tBufferCopy " + message + ", called from " + location.file_name() + "(" +
                     std::to_string(location.line()) + ":" + std::to_string(location.column()) + ") `" +
                     location.function_name() + "`");
}

}  // namespace

int64_t tBufferCopy(tBuffer* output, int64_t offset, const void* source, int64_t length, CLog* log,
                    tCallerLocation location) {
    // An empty copy is no error: it returns before the checks, so even a null output goes
    // unreported.
    if (length == 0)
        return 0;
    try {
        if (!output) {
            Report(log, "output == nullptr", location);
            return 0;
        }
        if (!source) {
            Report(log, "input == nullptr", location);
            return 0;
        }
        if (offset < 0) {
            Report(log, std::to_string(offset) + " < 0", location);
            return 0;
        }
        if (length < 0) {
            Report(log, std::to_string(length) + " < 0", location);
            return 0;
        }
        const int64_t size = output->lBufferSize;
        if (offset + length > size) {
            Report(log, std::to_string(offset) + " + " + std::to_string(length) + " > " + std::to_string(size), location);
            // With offset 60, length 10 and size 64, the 4 bytes that fit are copied; an offset at
            // or past the size leaves nothing.
            length = size - offset;
            if (length <= 0)
                return 0;
        }
        if (!output->pData)
            return 0;
        // The source may lie in the same buffer, so the ranges may overlap.
        std::memmove(output->pData + offset, source, static_cast<size_t>(length));
        return length;
    } catch (...) {
        // Building the message allocates and can throw.
        return 0;
    }
}
