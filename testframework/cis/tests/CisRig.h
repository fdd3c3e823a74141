// The fixture of the CIS calibration tests on the scripted stand-in library:
// a CScanner on handle 100 of a CIS scanner (type 7, two cameras of 20 pixels,
// one DPI mode of 300 dpi), the manual clock handed to Calport too, and the
// process log in the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "cis/CisGainOffsetCalibration.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace cistest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

inline constexpr int kImageKey = 0;
inline constexpr int kStatusKey = 0x80 << 16;
inline constexpr int kPixelCountKey = 255 << 16 | 2;
inline constexpr int kCameraPixels = 20;
inline constexpr int kCameras = 2;
inline constexpr int kWidth = kCameras * kCameraPixels;

Bytes Status(int state, int paper);

class CisTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;
    bool LoggedContaining(const std::string& part) const;

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value);
    // Per-camera pixel counts of the scans; the scanner reports them in
    // bytes of the scan's kind.
    void SetCameraPixels(const std::vector<int>& counts, int bytesPerPixel = 1);
    // A block of `lines` lines of the current width whose every byte of line
    // k is value(k); colour lines are three bytes a pixel.
    static Bytes Block(int lines, int width, bool rgb, int (*value)(int line, int pixel, int channel));
    void QueueImage(const Bytes& block, int code = 0) { m_scanner.reads[kImageKey].push_back({code, block}); }
    // The calibration on the scanner with a picture buffer of `bytes`.
    std::unique_ptr<CCisGainOffsetCalibration> MakeCalibration(int bytes, bool rgb);
    // Every scan (SCAN until STOP) delivers blocks of `lines` lines of the
    // value, and the camera counts follow the window's kind.
    // With ripple the pixels run value, value + 1, value + 2, ... (a block of
    // one value counts as CIS noise to the continuous scan).
    void ScriptMeasurement(int value, int lines = 60, bool ripple = false);
    // Commands of one kind since the index.
    std::vector<Command> CommandsFrom(size_t from, const std::string& op) const;

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
    std::vector<int> m_pixels{kCameraPixels, kCameraPixels};
    int m_measuredValue = 0;
    int m_measuredLines = 0;
    bool m_measuredRipple = false;
};

}  // namespace cistest
