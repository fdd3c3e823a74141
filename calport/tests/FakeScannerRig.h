// The fixture of Calport's tests: installs the shared scripted scanner, runs on the manual clock and logs into its own folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "platform/clock.h"
#include "qln_test_root.h"

namespace calporttest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;
using qlntest::MakePage;
using qlntest::ScriptedScanner;

class FakeScannerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The process log's lines so far (line ends removed).
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    ScriptedScanner m_scanner;
    int m_handle = 100;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace calporttest
