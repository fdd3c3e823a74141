/*
 * Builds the surroundings the calibration tests run in: a fake scanner with made-up inquiry pages,
 * a test clock and a log file of its own. SetUp fills the pages and then attaches the handle;
 * tests change single bytes through the setters and afterwards read recorded commands and log
 * lines. TearDown puts the global clock, log and scanner back.
 */
#include "BasicCalRig.h"

#include <algorithm>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"

namespace basiccaltest {

qlntest::Bytes Status(int state, int paper)
{
    Bytes r(21, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}

void BasicCalTest::SetUp()
{
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    // Kept so that TearDown can restore the clock.
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("basiccal.log");
    SetLogFile(m_log);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    // The pages must exist before the single bytes below are patched.
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
        m_scanner.pages[page] = qlntest::MakePage(page, 255);
    Page(0xC1, 128) = 17;       // family
    Page(0xC1, 66) = 0x48 + 8;  // window descriptor of 72 bytes
    Page(0xC1, 125) = 1;        // one dpi mode
    SetBE32(0xC3, 8, 600);      // resolution
    SetBE32(0xC1, 24, 1000);    // V, the window's value 56
    SetBE32(0xC1, 28, 36 * 1200);
    Page(0xC6, 47) = 0;         // no dummy camera
    SetColour(true);
    SetType(2);
    SetGeneration(6);
    SetCameraPixels(4, 5000);
    SetState(4);
    m_s.AttachHandle(100);
    m_s.m_bUse_CIS_LightOff = false;
}

void BasicCalTest::TearDown()
{
    // Closed first, while the fake is still installed to take the call.
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    InstallFakeScanner(nullptr);
}

// Most significant byte first: 600 is stored as 0, 0, 2, 0x58.
void BasicCalTest::SetBE32(int page, int byte, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        Page(page, byte + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void BasicCalTest::SetBE16(int page, int byte, uint16_t value)
{
    Page(page, byte) = static_cast<uint8_t>(value >> 8);
    Page(page, byte + 1) = static_cast<uint8_t>(value);
}

void BasicCalTest::SetCameraPixels(int cameras, uint16_t pixels)
{
    Page(0xC1, 19) = static_cast<uint8_t>(cameras);
    // Writes all four slots, zeroing unused ones, so no count survives from an earlier call.
    for (int c = 0; c < 4; ++c)
        SetBE16(0xC6, 15 + 2 * c, c < cameras ? pixels : 0);
}

std::vector<Command> BasicCalTest::TakeCommands()
{
    std::vector<Command> taken;
    // Swapping also empties the record, so the next call returns only newer commands.
    taken.swap(m_scanner.commands);
    return taken;
}

size_t BasicCalTest::TraceReads() const
{
    const auto reads = m_scanner.Of("read");
    return static_cast<size_t>(
        std::count_if(reads.begin(), reads.end(), [](const Command& c) { return c.a == kTraceType; }));
}

std::vector<std::string> BasicCalTest::LogLines() const
{
    // Without the flush, lines still buffered would be missing from the file.
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
}

// Needs the whole line to match; LoggedContaining accepts a part of it.
bool BasicCalTest::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool BasicCalTest::LoggedContaining(const std::string& part) const
{
    const auto lines = LogLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace basiccaltest
