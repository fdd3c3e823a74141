// A CScanner on the scripted stand-in library (handle 100) with the process
// log in the test's own folder: a family 17 scanner whose inquiry pages
// read as filled until a test sets their bytes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace scriptedrig {

class ScriptedScannerRig : public ::testing::Test {
protected:
    // `logName` is the log file's name in the test's folder.
    explicit ScriptedScannerRig(std::string logName) : m_logName(std::move(logName)) {}

    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_log = m_root.sub(m_logName);
        SetLogFile(m_log);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        SetFamily(17);
        BeforeAttach();
        m_s.AttachHandle(100);
    }
    void TearDown() override
    {
        SetLogFile("");
        InstallFakeScanner(nullptr);
    }
    // The pages as the kind wants them before the scanner reads them.
    virtual void BeforeAttach() {}

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    void SetFamily(int family) { Page(0xC1, 128) = static_cast<uint8_t>(family); }

    std::vector<std::string> LogLines() const
    {
        TheLog().Flush();
        return qlntest::ReadLogLines(m_log);
    }
    bool Logged(const std::string& line) const
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    plat::testing::TempRoot m_root;
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
    std::string m_log;

private:
    std::string m_logName;
};

}  // namespace scriptedrig
