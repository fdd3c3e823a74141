// The one-touch buttons of the selected scanner: this computer's reservation
// key, and the worker that reserves the buttons for this computer or gives
// them back. The status window selects the device; the worker runs on a
// thread of its own and reaches the scanner through the device object.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qln::spanlar {

class CScannerDevice;
class ITrayWindow;

using OneTouchKey = std::array<uint8_t, 6>;

// The key of every scanner that is not a network scanner: "USB" and three
// blanks read back to front, so that the record carries "USB   " at 24-29.
inline constexpr OneTouchKey kUsbOneTouchKey = {0x20, 0x20, 0x20, 0x42, 0x53, 0x55};
inline constexpr int kShowReservation = 5;  // the window's show code
inline constexpr std::size_t kOwnerHostNameMax = 15;
inline constexpr char kOneTouchUsbOwner[] = "USB";
inline constexpr char kOneTouchTimeFormat[] = "%d/%m-%Y %H:%M:%S";
inline constexpr char kTextReleaseFailed[] =
    "Failed to release the One-Touch reservation.\n(The scanner may be reserved by an application or user.)";
inline constexpr char kTextReserveFailed[] =
    "Failed to reserve the One-Touch buttons.\n(The scanner may be reserved by an application or user.)";
inline constexpr char kTextReservationException[] = "Exception in One-Touch Reservation worker thread.";
inline constexpr int kMessageReservationException = 14;

// The current one-touch device (null clears it); a device gets this
// computer's key: the library's Ethernet key for a network scanner, else
// kUsbOneTouchKey.
void SetVedEruruDevice(CScannerDevice* device);
inline void SetVedEruruScanner(CScannerDevice* device) { SetVedEruruDevice(device); }
CScannerDevice* GetVedEruruDevice();
OneTouchKey GetVedEruruReservationKey();

// kShowReservation when bits 8 and 16 of naDataTransferSupport are both set
// on the current device, else 0.
int IsVedEruruReservationSupported();

// Whether a scanner's holder is this computer, as the status window
// compares it: an owner is set and the six bytes of naVedEruruMac1 (four,
// low byte first) and naVedEruruMac2 (two) equal `key` back to front.
bool OneTouchHeldByKey(const std::string& owner, int mac1, int mac2, const OneTouchKey& key);

// The command of the Reserve/Release button: the wait cursor, the password
// when the scanner has one (cancel ends here), then the worker on a thread of
// its own (on the calling thread when none can be started). False when
// nothing was started.
bool StartVedEruruReservation(ITrayWindow& window);
// Reserves or releases as the window's one-touch state says; may run on the
// caller's thread (the add-scanner wizard does). The stored password is
// emptied afterwards; an exception is reported (message 14, no box).
void VedEruruReservationThread(ITrayWindow& window);
// Waits for every worker started so far (program end, tests).
void WaitForVedEruruReservations();

// The owner text of this computer for the current device: the host name (at
// most 15 characters) for a network scanner, else "USB".
std::string OneTouchOwnerText(CScannerDevice& device);
// The stored password (tests: a worker leaves none behind).
bool HasVedEruruPassword();

}  // namespace qln::spanlar
