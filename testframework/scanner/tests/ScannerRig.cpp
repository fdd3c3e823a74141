#include "ScannerRig.h"

#include <algorithm>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"

namespace scannertest {

Bytes Status(int state, int paper, int flags, size_t length)
{
    Bytes r(length, 0);
    if (length > 0) r[0] = static_cast<uint8_t>(state);
    if (length > 1) r[1] = static_cast<uint8_t>(paper);
    if (length > 6) r[6] = static_cast<uint8_t>(flags);
    return r;
}

void ScannerTest::SetUp()
{
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("scanner.log");
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = MakePage(0xFF, 96);
    m_scanner.pages[0xC0] = MakePage(0xC0, 255);
    m_scanner.pages[0xC1] = MakePage(0xC1, 255);
    m_scanner.pages[0xC3] = MakePage(0xC3, 255);
    m_scanner.pages[0xC4] = MakePage(0xC4, 255);
    m_scanner.pages[0xC6] = MakePage(0xC6, 255);
    m_scanner.pages[0xC7] = MakePage(0xC7, 255);
    SetFamily(17);
    Page(0xC1, 66) = 0x48 + 8;  // descriptor of 72 bytes
    SetBE32(0xC0, 191, 0);      // a paper transport
    AlwaysStatus(Status(4, 48));
    m_s.AttachHandle(100);
}

void ScannerTest::TearDown()
{
    // Clears the deliverable's reserved flag for the next test.
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    InstallFakeScanner(nullptr);
}

void ScannerTest::SetBE32(int page, int byte, uint32_t value)
{
    Page(page, byte) = static_cast<uint8_t>(value >> 24);
    Page(page, byte + 1) = static_cast<uint8_t>(value >> 16);
    Page(page, byte + 2) = static_cast<uint8_t>(value >> 8);
    Page(page, byte + 3) = static_cast<uint8_t>(value);
}

size_t ScannerTest::StatusReads() const
{
    const auto reads = m_scanner.Of("read");
    return static_cast<size_t>(
        std::count_if(reads.begin(), reads.end(), [](const Command& c) { return c.a == 0x80 && c.b == 0; }));
}

std::vector<std::string> ScannerTest::LogLines() const
{
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
}

bool ScannerTest::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool ScannerTest::LoggedContaining(const std::string& part) const
{
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace scannertest
