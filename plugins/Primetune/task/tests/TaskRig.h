// The fixture of the basic calibration task's tests: a CScanner on the
// scripted stand-in library (handle 100), by default a colour CIS scanner
// (type 7, family 17) of three cameras with the DPI modes 300 and 600, the
// manual clock, the process log and a result store in the test's folder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "environment/Ini.h"
#include "platform/clock.h"
#include "primetune/TaskCalibrateBasic.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace primetunetest {

using qlntest::Bytes;
using qlntest::Command;

class TaskRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetBE32(int page, int byte, uint32_t value);
    void SetBE16(int page, int byte, uint16_t value);
    void SetType(int type) { SetBE32(0xC1, 4, static_cast<uint32_t>(type)); }
    void SetFamily(int family) { Page(0xC1, 128) = static_cast<uint8_t>(family); }
    void SetCameras(int cameras);
    // Bit n of page 0xC1 byte 125 for each mode; the resolutions in order.
    void SetModes(const std::vector<int>& dpis);
    // The scanner forgets the pages it read (after a change of them).
    void Reread() { m_s.ClearInquiryPages(); }

    // A task on the rig's scanner, its store and section set.
    std::unique_ptr<CTaskCalibrateBasic> MakeTask();

    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;
    std::string Value(const std::string& key) const;
    bool Has(const std::string& key) const;
    // The commands since the last call.
    std::vector<Command> TakeCommands();

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    CIni m_store;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
    static constexpr const char* kSection = "CalibrateBasic";
};

}  // namespace primetunetest
