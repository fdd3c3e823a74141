/*
 * Holds the process-wide table of functions that create stages, by kind, and the one that creates
 * writers. Registering replaces an earlier entry, and the finders return null when nothing usable
 * is there.
 */
#include "pipeline/processing/stage_rules.h"

#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
// Built at first use, so registering works even while other static objects are still being set up.
std::map<int, tStageCreator>& Creators() {
    static std::map<int, tStageCreator> creators;
    return creators;
}
tWriterCreator& Writer() {
    static tWriterCreator writer;
    return writer;
}
}  // namespace

void RegisterStageCreator(int kind, tStageCreator creator) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Creators()[kind] = std::move(creator);
}

void RegisterWriterCreator(tWriterCreator creator) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Writer() = std::move(creator);
}

void ClearStageCreators() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Creators().clear();
    Writer() = nullptr;
}

// The lock covers the lookup only. The pointer leads into the table, so it must not be used after
// ClearStageCreators.
const tStageCreator* FindStageCreator(int kind) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Creators().find(kind);
    return it == Creators().end() || !it->second ? nullptr : &it->second;
}

const tWriterCreator* FindWriterCreator() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Writer() ? &Writer() : nullptr;
}

bool HasStageCreators() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return !Creators().empty() || static_cast<bool>(Writer());
}
