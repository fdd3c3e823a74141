/*
 * Hands out the installed dialogs, or the built-in ones while none is installed.
 */
#include "dialogs/TaskGuiDialogs.h"

#include <atomic>

namespace qln::worker {
namespace {

std::atomic<ITaskGuiDialogs*> g_installed{nullptr};

}  // namespace

ITaskGuiDialogs& TaskGuiDialogs() {
  ITaskGuiDialogs* installed = g_installed.load();
  return installed != nullptr ? *installed : BuiltInTaskGuiDialogs();
}

// Returns the previous pointer so a caller can put it back; null brings back the built-in dialogs.
ITaskGuiDialogs* SetTaskGuiDialogs(ITaskGuiDialogs* dialogs) { return g_installed.exchange(dialogs); }

}  // namespace qln::worker
