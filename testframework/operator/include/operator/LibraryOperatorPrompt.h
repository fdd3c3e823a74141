// What a suite library that shows windows (the worker, the host service)
// holds for its life, as one object of its own shared library: while it
// lives, the library's boxes go through the Qt prompt, so they reach the
// person at the station whichever program loaded the library. Its end puts
// the previous prompt back and ends the GUI thread the library may have
// started (EndGuiThread); a library also ends that thread when it is closed.
#pragma once

#include "operator/QtOperatorPrompt.h"

namespace qln::op {

class CLibraryOperatorPrompt {
public:
    CLibraryOperatorPrompt() : m_previous(SetOperatorPrompt(&m_prompt))
    {
        // The GUI thread's state is made now, so it outlives this object,
        // whose end still ends the thread.
        (void)OwnGuiThread();
    }
    ~CLibraryOperatorPrompt()
    {
        SetOperatorPrompt(m_previous);
        EndGuiThread();
    }
    CLibraryOperatorPrompt(const CLibraryOperatorPrompt&) = delete;
    CLibraryOperatorPrompt& operator=(const CLibraryOperatorPrompt&) = delete;

private:
    QtOperatorPrompt m_prompt;
    OperatorPrompt* m_previous;
};

}  // namespace qln::op
