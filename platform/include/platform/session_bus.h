// Calls to the user's desktop over the session bus (libsystemd's sd-bus), for
// what a desktop offers and a plain program start cannot do: showing a file
// selected in the file manager (org.freedesktop.FileManager1). Callers take
// the seam, so tests see the calls without a desktop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat::session {

class ISessionBus {
public:
    virtual ~ISessionBus() = default;
    // Asks the desktop's file manager to show these items (file URIs), each
    // selected in its folder. False with `error` set when no file manager
    // answers on the session bus (none running, no session bus) or it refuses.
    virtual bool ShowItems(const std::vector<std::string>& uris, std::string& error) = 0;
};

// The user's session bus; a new connection per call, each call bounded in time.
ISessionBus& UserSessionBus();

// Signals to every program listening on the user's session bus: a program
// announces something about itself, nobody answers.
class ISessionSignals {
public:
    virtual ~ISessionSignals() = default;
    // Emits the signal `member` of `interface` on the object `path` with a
    // text and a number as its arguments ("su"). False with `error` set when
    // there is no session bus or it refuses the signal.
    virtual bool Emit(const std::string& path, const std::string& interface, const std::string& member,
                      const std::string& text, uint32_t number, std::string& error) = 0;
};

// The user's session bus; a new connection per signal.
ISessionSignals& UserSessionSignals();

// "file://" and the absolute path, every byte outside the unreserved
// characters and "/" percent-encoded.
std::string FileUri(const std::string& absolutePath);

}  // namespace plat::session
