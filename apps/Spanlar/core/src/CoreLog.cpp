/*
 * Sends each log line to the installed sink, or to stderr without one; the sink runs under a
 * non-recursive lock, so it must not call back here.
 */
#include "spanlar/CoreLog.h"

#include <cstdio>
#include <mutex>

namespace qln::spanlar {

namespace {
std::mutex g_lock;
CoreLogSink g_sink;
}  // namespace

CoreLogSink SetCoreLogSink(CoreLogSink sink) {
    std::lock_guard<std::mutex> lock(g_lock);
    std::swap(g_sink, sink);
    return sink;
}

void CoreLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "Spanlar: %s\n", line.c_str());
}

}  // namespace qln::spanlar
