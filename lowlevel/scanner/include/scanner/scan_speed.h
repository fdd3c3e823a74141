// The scan speed that SET WINDOW writes into the window (byte 68 of the
// parameter list, present when the descriptor length byte 7 is 60 or more).
// Speeds are held in the byte as speed + 128.
#pragma once
#include <cstdint>
#include <functional>

namespace qln::lowlevel {

inline constexpr int kWindowDescriptorLengthByte = 7;
inline constexpr int kWindowSpeedByte = 68;
inline constexpr int kWindowFullSpeedByte = 71;
inline constexpr int kMinSpeedDescriptor = 60;

// The speed byte V of a window: 0 when the descriptor is shorter than 60 bytes
// or the list does not reach byte 68.
int WindowSpeedValue(const uint8_t* window, int length);

// USB through the still-image device. `measure` gives the measured speed (low
// byte used), called only when the byte is to be changed. -1: leave the byte.
struct UsbSpeedOutcome {
    int byte = -1;        // new speed byte, or -1 for no change
    int percent = 0;      // P (traced)
    int speed = 0;        // S (traced)
    bool appError = false;  // V = 128 on a long descriptor
};
UsbSpeedOutcome UsbStiSpeedByte(int value, bool longDescriptor, const std::function<int()>& measure);

// USB through the USB scanner service; `measured` is the test's 16-bit value
// (speed + 128). -1: no change.
int UsbServiceSpeedByte(int value, int measured);

// Network scanners with the image-data protocol (gigabit bit 0x04).
struct NetworkSpeedInput {
    int value = 0;             // V
    int testBeforeScan = 1;    // B, [UDP] TestBeforeScan
    bool tcp = false;          // gigabit bit 0x20: the measured speed may be cached
    int cache = 0;             // the speed cache for this scanner (0: none)
    std::function<int(int requested)> measure;  // the network speed test
};
struct NetworkSpeedOutcome {
    int byte = -1;          // new speed byte, -1 for no change
    int fullSpeed = 0;      // byte 71
    bool setsNetworkSpeed = false;
    int networkSpeed = 0;   // m_iNetworkSpeed when setsNetworkSpeed
    int cache = 0;          // the cache afterwards
};
NetworkSpeedOutcome NetworkSpeedByte(const NetworkSpeedInput& in);

}  // namespace qln::lowlevel
