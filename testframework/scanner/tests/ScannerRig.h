// The fixture of the scanner wrapper's tests: a CScanner on the scripted
// stand-in library (handle 100 attached), the manual clock handed to Calport
// too, and the process log in the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"

namespace scannertest {

using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;
using qlntest::MakePage;

inline constexpr int kStatusKey = 0x80 << 16;

// A status record of `length` bytes.
Bytes Status(int state, int paper, int flags = 0, size_t length = 21);

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;
    bool LoggedContaining(const std::string& part) const;

    // Page bytes.
    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetFamily(int family) { Page(0xC1, 128) = static_cast<uint8_t>(family); }
    void SetBE32(int page, int byte, uint32_t value);
    void AlwaysStatus(const Bytes& record) { m_scanner.lastRead[kStatusKey] = {0, record}; }
    void QueueStatus(const Bytes& record, int code = 0) { m_scanner.reads[kStatusKey].push_back({code, record}); }
    size_t StatusReads() const;
    uint64_t Now() { return m_clock.clock().NowMs(); }

    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;
    plat::Clock* m_previousClock = nullptr;
};

}  // namespace scannertest
