/*
 * Hands each settings message to one process-wide, replaceable callback, or writes it to stderr
 * with a fixed prefix when none is set.
 */
#include "lowlevel/settings/settings_log.h"

#include <cstdio>
#include <mutex>

namespace qln::lowlevel {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

SettingsLogSink& Sink() {
    static SettingsLogSink sink;
    return sink;
}

}  // namespace

SettingsLogSink SetSettingsLogSink(SettingsLogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    SettingsLogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

void SettingsLog(const std::string& line) {
    SettingsLogSink sink;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        // Copied so that the sink runs after the lock is released; a sink that logs itself would
        // otherwise deadlock.
        sink = Sink();
    }
    if (sink) {
        sink(line);
        return;
    }
    std::fprintf(stderr, "QlnLowLevel: %s\n", line.c_str());
}

}  // namespace qln::lowlevel
