/*
 * Turns per-camera command line options of the form camera:numbers into entries of the scanner's
 * optics settings. IsCameraOpticsOption recognises the names, and ApplyCameraOpticsOption splits
 * the value at the colon, parses and range-checks it, then stores it in the vector for that option
 * at the camera's index. Settings change only after all checks pass; otherwise error holds a
 * message quoting the input.
 */
#include "emulator/camera_optics_options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace qlnemu {
namespace {

constexpr char kShift[] = "--optics-camera-shift";
constexpr char kBlur[] = "--optics-camera-blur";
constexpr char kNoise[] = "--optics-camera-noise";
// The highest index, not a count: 'A' + 7 is 'H'.
constexpr int kMaxCamera = 7;
// Beyond these no check measures anything but a failure.
constexpr double kMaxShift = 100.0;  // CIELAB units
constexpr double kMaxBlurInch = 0.1;
constexpr double kMaxNoiseFactor = 100.0;

bool ParseCamera(const std::string& text, int& camera) {
    if (text.size() != 1) return false;
    const char c = text[0];
    if (c >= 'A' && c <= 'A' + kMaxCamera) camera = c - 'A';
    else if (c >= 'a' && c <= 'a' + kMaxCamera) camera = c - 'a';
    else if (c >= '0' && c <= '0' + kMaxCamera) camera = c - '0';
    else return false;
    return true;
}

// Comma-separated numbers, all finite.
bool ParseNumbers(const std::string& text, std::vector<double>& out) {
    out.clear();
    std::size_t at = 0;
    while (at <= text.size()) {
        // Without a further comma, find returns npos and min clamps it to the end of the text.
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        // The loop also runs when at equals the size, so "1," yields a last empty item and is
        // refused, as is an empty text.
        if (item.empty()) return false;
        char* stop = nullptr;
        const double v = std::strtod(item.c_str(), &stop);
        // strtod stops at the first character it cannot use, so "1x" fails the end check; "nan",
        // "inf" and overflowing numbers fail isfinite.
        if (stop != item.c_str() + item.size() || !std::isfinite(v)) return false;
        out.push_back(v);
        at = end + 1;
    }
    return true;
}

// Extends the vector just far enough and never shrinks it. Setting camera 2 in an empty vector
// gives three entries, with 0 and 1 holding the fill value.
template <class T>
void Grow(std::vector<T>& values, int camera, const T& fill) {
    if (values.size() <= static_cast<std::size_t>(camera)) values.resize(static_cast<std::size_t>(camera) + 1, fill);
}

}  // namespace

bool IsCameraOpticsOption(const std::string& option) {
    return option == kShift || option == kBlur || option == kNoise;
}

bool ApplyCameraOpticsOption(const std::string& option, const std::string& value, ScannerSettings& settings,
                             std::string& error) {
    const std::size_t colon = value.find(':');
    int camera = 0;
    std::vector<double> numbers;
    // The colon test must come first, since the substr calls rely on a valid position.
    if (colon == std::string::npos || !ParseCamera(value.substr(0, colon), camera) ||
        !ParseNumbers(value.substr(colon + 1), numbers)) {
        error = option + " takes C:" + (option == kShift ? "dL,da,db" : option == kBlur ? "sigma[,sigma]" : "factor") +
                " with C a camera A-H or 0-7: " + value;
        return false;
    }
    ScannerSettings::Optics& o = settings.optics;
    if (option == kShift) {
        if (numbers.size() != 3 || std::fabs(numbers[0]) > kMaxShift || std::fabs(numbers[1]) > kMaxShift ||
            std::fabs(numbers[2]) > kMaxShift) {
            error = option + ": three shifts within 100 CIELAB units: " + value;
            return false;
        }
        Grow(o.colourShift, camera, optics::Lab{});
        o.colourShift[static_cast<std::size_t>(camera)] = optics::Lab{numbers[0], numbers[1], numbers[2]};
        return true;
    }
    if (option == kBlur) {
        // The size test runs first, so front and back below always have an element to return.
        const bool fits = (numbers.size() == 1 || numbers.size() == 2) &&
                          std::all_of(numbers.begin(), numbers.end(),
                                      [](double v) { return v >= 0.0 && v <= kMaxBlurInch; });
        if (!fits) {
            error = option + ": one width, or the widths at the camera's two ends, of 0 to 0.1 inch: " + value;
            return false;
        }
        using Blur = std::array<std::array<double, 2>, 3>;
        Grow(o.blurInch, camera, Blur{});
        // With a single width, first and last are the same element, so both ends get it;
        // "C:0.01,0.02" gives 0.01 and 0.02. All three rows receive the same pair.
        const double first = numbers.front(), last = numbers.back();
        o.blurInch[static_cast<std::size_t>(camera)] = Blur{{{first, last}, {first, last}, {first, last}}};
        return true;
    }
    if (option == kNoise) {
        if (numbers.size() != 1 || numbers[0] < 0.0 || numbers[0] > kMaxNoiseFactor) {
            error = option + ": one factor of 0 to 100: " + value;
            return false;
        }
        // Cameras skipped by the growth get factor 1, not 0.
        Grow(o.noiseFactor, camera, 1.0);
        o.noiseFactor[static_cast<std::size_t>(camera)] = numbers[0];
        return true;
    }
    error = "not a camera optics option: " + option;
    return false;
}

}  // namespace qlnemu
