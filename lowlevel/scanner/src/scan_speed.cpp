/*
 * Turns the speed request in a window descriptor into a scanner speed byte, with one rule set per
 * connection kind. A request of 1 to 100 is a percentage of the measured speed, while the absolute
 * speeds from 129 up carry an offset of 128, as do the bytes produced. No state is kept here:
 * measurements arrive as values or callbacks, and the TCP cache is passed in and handed back in
 * the outcome.
 */
#include "scanner/scan_speed.h"

#include <algorithm>
#include <cstdlib>

#include "scanner_trace.h"

namespace qln::lowlevel {

namespace trace = scannertrace;

int WindowSpeedValue(const uint8_t* window, int length) {
    if (!window || length <= kWindowSpeedByte)
        return 0;
    if (window[kWindowDescriptorLengthByte] < kMinSpeedDescriptor)
        return 0;
    return window[kWindowSpeedByte];
}

UsbSpeedOutcome UsbStiSpeedByte(int value, bool longDescriptor, const std::function<int()>& measure) {
    UsbSpeedOutcome out;
    // A short descriptor turns the request into 0, which is handled as 100 percent below.
    const int v = longDescriptor ? value : 0;
    if (v == 255 || (v >= 101 && v <= 127))
        return out;
    if (v == 128) {
        out.appError = true;
        trace::Line(1, " Error in application scan speed ", 128);
        return out;
    }
    out.percent = (v >= 1 && v <= 100) ? v : 100;
    // An absolute request caps the measurement: 200 gives limit 72, so a measured 60 yields byte
    // 188. A request of 50 with a measured 80 gives (50 * 80 + 50) / 100 = 40 and byte 168.
    const int limit = v >= 129 ? v - 128 : 122;
    const int measured = measure ? (measure() & 0xFF) : limit;
    int s = std::min(limit, measured);
    if (v <= 100) {
        s = (out.percent * s + 50) / 100;
        trace::Line(1, " Application speed was ", out.percent, " Scan speed is set to ", s);
    } else {
        trace::Line(1, " Scan speed is set to ", s);
    }
    out.speed = s;
    out.byte = (s + 128) & 0xFF;
    return out;
}

int UsbServiceSpeedByte(int value, int measured) {
    const int t = measured & 0xFFFF;
    const int v = value;
    if (v == 255 || (v >= 101 && v <= 127))
        return -1;
    int n;
    if (v == 0 || v == 128) {
        n = t;
    } else if (v <= 100) {
        // The measurement carries the offset, so it is taken off before scaling: 50 percent of 208
        // is (80 * 50 + 50) / 100 + 128 = 168.
        n = ((t - 128) * v + 50) / 100 + 128;  // C++ division truncates toward zero, as the rule wants
        trace::Line(1, " Application speed was ", v);
    } else {
        n = v <= t ? v : t;
    }
    // The request already equals the result, so -1 reports that there is nothing to replace.
    if (n == v)
        return -1;
    trace::Line(1, " Scan speed is set to ", n);
    return n & 0xFF;
}

NetworkSpeedOutcome NetworkSpeedByte(const NetworkSpeedInput& in) {
    NetworkSpeedOutcome out;
    out.cache = in.cache;
    const int v = in.value;
    const int b = in.testBeforeScan;
    auto test = [&](int requested) { return in.measure ? in.measure(requested) : 0; };

    if (v >= 129) {
        if (b <= 0) {
            out.setsNetworkSpeed = true;
            out.networkSpeed = v - 128;
            if (b < 0) {
                out.networkSpeed = -b;
                out.byte = (-b + 128) & 0xFF;
            }
            trace::Line(1, " TestSpeed is disabled. Use speed ", out.networkSpeed, "MB");
            return out;
        }
        if ((v & 0x7F) == 0x7F)
            out.fullSpeed = 1;
        int m;
        if (in.tcp && in.cache > 0) {
            m = in.cache;
        } else {
            m = test(v);
            if (in.tcp)
                out.cache = m;
        }
        if (m <= 0)
            m = 1;
        int speedByte = v;
        // The byte is set when the link is slower than the request: 200 with m = 50 gives 178.
        if (m + 128 < v) {
            speedByte = m + 128;
            out.byte = speedByte & 0xFF;
        }
        trace::Line(1, " Application speed is ", v - 128, "  Scan speed is ", speedByte - 128);
        return out;
    }
    if (v >= 101) {
        trace::Line(1, " Unknown application speed ", v);
        out.setsNetworkSpeed = true;
        out.networkSpeed = test(110);
        return out;
    }
    const int h = v == 0 ? 100 : v;
    int l;
    if (b < 0) {
        l = (-b) & 0xFF;
    } else {
        int m;
        if (in.tcp && in.cache > 0) {
            m = in.cache;
        } else {
            m = test(110);
            // Without a usable measurement this makes l come out as 1: h = 30 gives m = 3 and (90
            // + 50) / 100 = 1.
            if (m <= 0)
                m = 100 / h;
            if (in.tcp)
                out.cache = m;
        }
        l = (((m > 0) ? (m & 0xFF) : 110) * h + 50) / 100;
    }
    if (b > 0)
        trace::Line(1, " Application speed is ", h, "%.  Scan speed is ", l);
    else
        trace::Line(1, " TestSpeed not used. Speed is ", l, "MB");
    out.setsNetworkSpeed = true;
    out.networkSpeed = l;
    out.byte = (l + 128) & 0xFF;
    return out;
}

}  // namespace qln::lowlevel
