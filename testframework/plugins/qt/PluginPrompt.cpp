// Part of each plug-in's shared library only (the items' static libraries
// and their tests choose their own prompt): a host that loads the plug-in
// without the host service or the worker (a C host, a small Qt host) has
// nobody who installed a prompt, and the plug-in's questions would only be
// logged. While the plug-in is loaded its Qt prompt stands in, unless the
// host or a suite library installed one first; the plug-in's end takes it
// out again and ends the GUI thread the plug-in may have started.
#include "operator/LibraryOperatorPrompt.h"

namespace {
qln::op::CLibraryOperatorPrompt g_pluginOperatorPrompt;
}  // namespace
