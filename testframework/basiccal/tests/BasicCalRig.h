// The fixture of the calibration object's tests: a CScanner on the scripted
// stand-in library (handle 100), a colour CCD scanner of four cameras by
// default, the manual clock handed to Calport too, and the process log in
// the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace basiccaltest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

inline constexpr int kStatusKey = 0x80 << 16;
// The scanner's firmware trace is read as data type 240 qualifier 16.
inline constexpr int kTraceType = 240;

qlntest::Bytes Status(int state, int paper);

class BasicCalTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;
    bool LoggedContaining(const std::string& part) const;

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value);
    void SetBE16(int page, int byte, uint16_t value);
    void SetCameraPixels(int cameras, uint16_t pixels);
    void SetColour(bool colour) { Page(0xC1, 8) = colour ? 1 : 0; }
    void SetType(int type) { SetBE32(0xC1, 4, static_cast<uint32_t>(type)); }
    void SetGeneration(int generation) { SetBE32(0xC0, 60, static_cast<uint32_t>(generation)); }
    void SetState(int state, int paper = 0x30) { m_scanner.lastRead[kStatusKey] = {0, Status(state, paper)}; }
    // The commands since the last call (the inquiry pages stay cached).
    std::vector<Command> TakeCommands();
    size_t TraceReads() const;

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace basiccaltest
