// What the windows show of a scanner's One-Touch reservation: the status
// text and the caption of the reserve/release button, and whether this PC
// holds it. The current One-Touch scanner and this PC's key are the core's
// (spanlar/OneTouch.h, SetVedEruruDevice); the flag "reserved by this PC"
// of the last status built is kept here and is the one the core's
// reservation worker reads (CTrayDlg::IsOneTouchHeldByThisPc).
#pragma once

#include <functional>
#include <string>

#include "spanlar/OneTouch.h"

namespace qln::spanlar {

class ITrayWindow;

// 5 when the current scanner's naDataTransferSupport has both 0x08 and
// 0x10, else 0 (also without a scanner).
inline int IsVedEruruAvailable() { return IsVedEruruReservationSupported(); }
// The status text and the button's caption ("..." when the scanner asks for
// a password); sets the flag below.
void GetVedEruruReservationStatus(std::string& status, std::string& caption);
// Builds the status (texts dropped) and answers the flag.
bool IsVedEruruReservedByThisPc();
// The current scanner has an owner.
bool IsVedEruruReserved();
// The last status built said "reserved by this PC".
bool VedEruruReservedByThisPcFlag();

// Reserves or releases through the core's worker for the window (null: only
// a log line). A handler set here takes its place (tests).
void SetVedEruruToggleHandler(std::function<void()> handler);
void ToggleVedEruruReservation(ITrayWindow* window);

}  // namespace qln::spanlar
