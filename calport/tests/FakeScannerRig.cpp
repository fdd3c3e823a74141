/*
 * Swaps in the process-wide pieces the code under test uses (scanner, cancel state, clock, log
 * file) before a test and puts them back or clears them afterwards.
 */
#include "FakeScannerRig.h"

#include <algorithm>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"

namespace calporttest {

void FakeScannerTest::SetUp()
{
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("calport.log");
    SetLogFile(m_log);
}

void FakeScannerTest::TearDown()
{
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    InstallFakeScanner(nullptr);
}

std::vector<std::string> FakeScannerTest::LogLines() const
{
    // Flushed first, so that lines still held by the logger are in the file when it is read.
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
}

bool FakeScannerTest::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace calporttest
