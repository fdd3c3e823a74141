// Keeping the computer awake: a sleep inhibitor of the system's login manager
// (logind's org.freedesktop.login1.Manager.Inhibit over the system bus), held
// as a file descriptor. Closing the descriptor gives it back; the kernel closes
// it when the process dies, so a dead holder never keeps the machine awake.
#pragma once
#include <memory>
#include <string>

namespace plat::power {

// The seam to the login manager. Inhibit asks for an inhibitor lock; it returns
// a descriptor owned by the caller (>= 0), or -1 with `error` set when no login
// manager answers or it refuses. Called from any thread, one call at a time per
// CSleepInhibitor.
class ISleepInhibitorBus {
public:
    virtual ~ISleepInhibitorBus() = default;
    virtual int Inhibit(const std::string& what, const std::string& who, const std::string& why,
                        const std::string& mode, std::string& error) = 0;
};

// The system bus through libsystemd (sd-bus); a new connection per request.
ISleepInhibitorBus& SystemSleepInhibitorBus();

// One inhibitor ("sleep", block mode): Take asks for it unless it is held,
// Release closes it. Thread-safe.
class CSleepInhibitor {
public:
    // bus: not owned; null means the system bus.
    explicit CSleepInhibitor(ISleepInhibitorBus* bus = nullptr, std::string who = "QlnLowLevel",
                             std::string why = "A scanner is reserved");
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // True when the inhibitor is held afterwards; false with `error` set.
    bool Take(std::string& error);
    // Gives the inhibitor back; nothing when none is held.
    void Release();
    bool Held() const;
    // Another bus for the next Take (null: the system bus); tests.
    void SetBus(ISleepInhibitorBus* bus);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace plat::power
