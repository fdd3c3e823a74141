/*
 * Keeps one process-wide record of refused accesses under a mutex: the first refusal's text stays,
 * later ones change nothing.
 */
#include "platform/access_refused.h"

#include <mutex>

namespace plat {
namespace {
std::mutex g_lock;
std::string g_first;
bool g_refused = false;
bool g_told = false;
}  // namespace

void NoteAccessRefused(const std::string& what) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_refused)
        g_first = what;
    g_refused = true;
}

bool AccessWasRefused() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_refused;
}

std::string FirstRefused() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_first;
}

bool TakeAccessRefusalToTell() {
    std::lock_guard<std::mutex> g(g_lock);
    // However many refusals were noted, one caller gets true; g_told is never reset.
    if (!g_refused || g_told)
        return false;
    g_told = true;
    return true;
}

}  // namespace plat
