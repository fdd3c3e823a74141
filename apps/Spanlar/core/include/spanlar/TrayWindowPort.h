// The seam between the application core and its windows: the tray window's
// hooks as the core calls them. The windows implement them; the core holds
// the window only through these.
#pragma once

#include <memory>

namespace qln::spanlar {

// The status window's command after a failed reservation with more than two
// wrong scanner passwords.
inline constexpr int kCommandReservationPasswords = 32800;

class ITrayWindow {
public:
    virtual ~ITrayWindow() = default;
    // Runs a menu command of the window (on the window's thread).
    virtual void RunCommand(int command) = 0;
    // A one-touch key pressed on a scanner: called on the reader thread with
    // polling paused; the window hands it to its own thread.
    // A window without key handling ignores it.
    virtual void OnScannerButton(int /*scannerNumber*/, int /*keyCode*/) {}
    // A scanner's error list can be read again: the window posts a refresh of
    // its display to its own thread.
    virtual void OnErrorListAvailableAgain() {}
};

class ITrayWindowFactory {
public:
    virtual ~ITrayWindowFactory() = default;
    virtual std::unique_ptr<ITrayWindow> CreateTrayWindow() = 0;
};

}  // namespace qln::spanlar
