// What the windows show of a scanner's One-Touch reservation: the status
// text and the caption of the reserve/release button, and whether this PC
// holds it. The state is process-wide: the current One-Touch scanner, this
// PC's key and whether the last status said "by this PC".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace qln::spanlar {

class CScannerDevice;

using VedEruruKey = std::array<uint8_t, 6>;
// The key of every scanner that is not a network scanner: "USB" and three
// blanks back to front.
inline constexpr VedEruruKey kUsbVedEruruKey = {0x20, 0x20, 0x20, 0x42, 0x53, 0x55};

// The current One-Touch scanner (null: none) with this PC's key for it: the
// library's reservation key for a network scanner, else kUsbVedEruruKey.
void SetVedEruruScanner(CScannerDevice* scanner);
// The same with a key given (tests, and callers that know it already).
void SetVedEruruScanner(CScannerDevice* scanner, const VedEruruKey& key);
CScannerDevice* GetVedEruruScanner();
VedEruruKey GetVedEruruKey();

// 5 when the current scanner's naDataTransferSupport has both 0x08 and
// 0x10, else 0 (also without a scanner).
int IsVedEruruAvailable();
// The status text and the button's caption ("..." when the scanner asks for
// a password); sets reservedByThisPc.
void GetVedEruruReservationStatus(std::string& status, std::string& caption);
bool IsVedEruruReservedByThisPc();
bool IsVedEruruReserved();
// The last status built said "reserved by this PC".
bool VedEruruReservedByThisPcFlag();

// Whether the six bytes of this PC's key are the stored key back to front
// (mac1: stored bytes 0-3, mac2: bytes 4-7, least significant byte first).
bool IsStoredKeyOfThisPc(const VedEruruKey& key, uint32_t mac1, uint32_t mac2);

// The reservation worker (reserve or release by the flag above, on a thread
// of its own); installed by the code that owns the reservation commands.
// Without one the toggle is logged and does nothing.
void SetVedEruruToggleHandler(std::function<void()> handler);
void ToggleVedEruruReservation();

}  // namespace qln::spanlar
