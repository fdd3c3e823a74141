// What a suite library that shows windows (the worker, the host service)
// holds for its life, as one object of its own shared library: while it
// lives, the process's boxes go through the Qt prompt, so they reach the
// person at the station whichever program loaded the library. The prompt
// seam is one per process (libQlnOperator): a prompt the host or another
// suite library installed first is kept, so a host's own prompt answers the
// boxes of every library it loads. Its end takes its prompt out again (only
// when it is still the installed one) and ends the GUI thread the library
// may have started (EndGuiThread); a library also ends that thread when it
// is closed.
#pragma once

#include "operator/QtOperatorPrompt.h"

namespace qln::op {

class CLibraryOperatorPrompt {
public:
    CLibraryOperatorPrompt() : m_installed(InstallOperatorPromptIfNone(&m_prompt))
    {
        // The GUI thread's state is made now, so it outlives this object,
        // whose end still ends the thread.
        (void)OwnGuiThread();
    }
    ~CLibraryOperatorPrompt()
    {
        if (m_installed)
            (void)RemoveOperatorPrompt(&m_prompt);
        EndGuiThread();
    }
    CLibraryOperatorPrompt(const CLibraryOperatorPrompt&) = delete;
    CLibraryOperatorPrompt& operator=(const CLibraryOperatorPrompt&) = delete;

private:
    QtOperatorPrompt m_prompt;
    bool m_installed;
};

}  // namespace qln::op
