// Holding signals back from one thread for the length of a call.
//
// Some blocking calls cannot be repeated after a signal interrupts them: the
// kernel has already started their work, so the repeat would do it twice
// (a SCSI generic request has reached the device when its wait is cut short,
// and the call made again sends the command a second time). Such calls run
// with every signal that can be held back blocked on their thread; the
// signals that come meanwhile stay pending and are delivered, each once, as
// soon as the previous mask is back. Signals aimed at the whole process go to
// another thread that does not hold them back.
#pragma once
#include <signal.h>

namespace plat {

class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        m_held = ::pthread_sigmask(SIG_BLOCK, &all, &m_before) == 0;
    }
    ~SignalsHeld() {
        if (m_held)
            ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_before{};
    bool m_held = false;
};

}  // namespace plat
