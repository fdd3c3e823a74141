// Part of the shared library only (the archive's tests choose their own
// prompt): a host of the worker does nothing but load it for the worker's
// boxes and task dialogs to reach the person at the station.
#include "operator/LibraryOperatorPrompt.h"

namespace {
qln::op::CLibraryOperatorPrompt g_libraryOperatorPrompt;
}  // namespace
