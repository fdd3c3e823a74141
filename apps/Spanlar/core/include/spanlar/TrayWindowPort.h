// The seam between the application core and its windows: how start-up asks
// for the tray window, and the tray window's hooks as the core calls them.
// The windows implement them; the core holds the window only through these.
#pragma once

#include <memory>
#include <string>

namespace qln::spanlar {

// The status window's command after a failed reservation with more than two
// wrong scanner passwords.
inline constexpr int kCommandReservationPasswords = 32800;

// How start-up wants the tray window made: the window turns this into its
// flags (on top: Qt::WindowStaysOnTopHint) and its first visibility.
struct TrayWindowStart {
    std::string title;          // the product Name
    int brandIndex = 2;         // 0-5 (other OEM values become 2)
    bool startIconic = false;   // "/Iconic", "-I" or "/Restart"
    bool createdHidden = false; // brand 2 or 5 with an iconic start: made and kept invisible
    bool staysOnTop = false;    // brand 2 or 5
    bool inTaskBar = true;      // every brand
};

// The brand index of an OEM value: 0-5 as they are, anything else 2.
int BrandIndexOf(int oemType);
// The window's style for the brand and start.
TrayWindowStart MakeTrayWindowStart(std::string title, int brandIndex, bool startIconic);

class ITrayWindow {
public:
    virtual ~ITrayWindow() = default;
    // Runs a menu command of the window (on the window's thread). The
    // one-touch worker calls it on its own thread (command 32800): the
    // window posts it to its own.
    virtual void RunCommand(int command) = 0;
    // A second start handed over: show the window and bring it to the front.
    // Called on the single-instance guard's thread: the window posts it to
    // its own.
    virtual void ShowFromNotificationArea() = 0;
    // The start-iconic flag: the window handles it itself when first shown.
    virtual void SetStartIconic(bool iconic) = 0;
    // Destroys the window (program end); no hook is called afterwards.
    virtual void Destroy() = 0;
    // A one-touch key pressed on a scanner: called on the reader thread with
    // polling paused; the window hands it to its own thread.
    // A window without key handling ignores it.
    virtual void OnScannerButton(int /*scannerNumber*/, int /*keyCode*/) {}
    // A scanner's error list can be read again: the window posts a refresh of
    // its display to its own thread.
    virtual void OnErrorListAvailableAgain() {}
    // The scanner password dialog (modal, on the calling thread's behalf):
    // true after OK with the typed text in `typed`; false when cancelled (a
    // window without the dialog cancels, so nothing protected is written).
    virtual bool AskScannerPassword(std::string& /*typed*/) { return false; }
    // The password change dialog; `hasPassword` false disables its old
    // field. True after OK with both texts filled.
    virtual bool AskPasswordChange(bool /*hasPassword*/, std::string& /*oldPassword*/,
                                   std::string& /*newPassword*/) {
        return false;
    }
    // The scanner library ini's [UDP] PASSWORDPROTECTION is "ON": the
    // settings dialog offers the password change.
    virtual bool IsPasswordProtectionOn() { return false; }
    // The wait cursor while a one-touch reservation is prepared.
    virtual void SetBusyCursor(bool /*busy*/) {}
    // The status window's one-touch state: the selected scanner's buttons are
    // held by this computer (its owner is set and its key is this computer's,
    // OneTouchHeldByKey). Read by the one-touch worker on its own thread.
    virtual bool IsOneTouchHeldByThisPc() { return false; }
};

class ITrayWindowFactory {
public:
    virtual ~ITrayWindowFactory() = default;
    // Null: the window could not be made, start-up ends.
    virtual std::unique_ptr<ITrayWindow> CreateTrayWindow(const TrayWindowStart& start) = 0;
    // Runs until the window asks the program to end; the exit status.
    virtual int RunEventLoop() = 0;
    // Ends the event loop (another program asked this one to quit); called
    // from any thread.
    virtual void QuitEventLoop() = 0;
    // The scanner library the start binds is missing or does not load;
    // `why` is the start's own text ("Unable to locate ...", "Error 0x...
    // when loading ..."). A factory whose window checks the scanner access
    // itself tells the user as that check does and answers true; false: the
    // start shows `why` in its box.
    virtual bool ReportScannerLibraryMissing(const std::string& /*why*/) { return false; }
};

// The desktop entry whose name desktop notifications carry as their
// application id ("<appName>.desktop" in the user's applications folder),
// created or replaced; false when it cannot be written.
bool CreateNotificationShortcut(const std::string& appName);

}  // namespace qln::spanlar
