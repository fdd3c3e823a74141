/*
 * Builds a scripted scanner out of raw page bytes for each test, runs calibration tasks against it
 * and reads back the log, the stored results and the commands sent. SetUp replaces process-wide
 * state (the scanner library, clock, log file, and cancel and camera flags), which TearDown puts
 * back or resets. The setters change the page bytes directly, so a test that edits a page already
 * read must call Reread().
 */
#include "TaskRig.h"

#include <algorithm>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportClock.h"

namespace primetunetest {

namespace {

Bytes Status(int state, int paper)
{
    Bytes r(21, 0);
    r[0] = static_cast<uint8_t>(state);
    r[1] = static_cast<uint8_t>(paper);
    return r;
}

constexpr int kStatusKey = 0x80 << 16;

}  // namespace

void TaskRig::SetUp()
{
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    CCamera::ResetGlobalCameraFailed();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_log = m_root.sub("task.log");
    SetLogFile(m_log);
    // The pages are made before the setters run, because Page() indexes into a page without
    // checking its size.
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
        m_scanner.pages[page] = qlntest::MakePage(page, 255);
    SetFamily(17);
    Page(0xC1, 66) = 0x48 + 8;
    SetBE32(0xC3, 8, 600);
    SetBE32(0xC1, 24, 1000);
    SetBE32(0xC1, 28, 36 * 1200);
    Page(0xC1, 8) = 1;
    SetType(7);
    SetCameras(3);
    SetModes({300, 600});
    m_scanner.lastRead[kStatusKey] = {0, Status(4, 0x30)};
    m_s.AttachHandle(100);
}

void TaskRig::TearDown()
{
    // Closing comes first, while the scripted scanner is still installed.
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    SetLogFile("");
    CCancel::Reset();
    CCamera::ResetGlobalCameraFailed();
    InstallFakeScanner(nullptr);
}

void TaskRig::SetBE32(int page, int byte, uint32_t value)
{
    // Most significant byte first: 600 (0x258) at byte 8 gives 00 00 02 58 in bytes 8 to 11.
    for (int i = 0; i < 4; ++i)
        Page(page, byte + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void TaskRig::SetBE16(int page, int byte, uint16_t value)
{
    Page(page, byte) = static_cast<uint8_t>(value >> 8);
    Page(page, byte + 1) = static_cast<uint8_t>(value);
}

void TaskRig::SetCameras(int cameras)
{
    Page(0xC1, 19) = static_cast<uint8_t>(cameras);
    // All eight slots are written, so a lower count clears those of an earlier call.
    for (int c = 0; c < 8; ++c)
        SetBE16(0xC6, 15 + 2 * c, c < cameras ? 5000 : 0);
}

void TaskRig::SetModes(const std::vector<int>& dpis)
{
    uint8_t bits = 0;
    for (size_t i = 0; i < dpis.size(); ++i) {
        // One byte holds the mask, so at most eight modes fit; {300, 600} gives 0x03.
        bits = static_cast<uint8_t>(bits | 1u << i);
        SetBE16(0xC1, static_cast<int>(135 + 2 * i), static_cast<uint16_t>(dpis[i]));
    }
    Page(0xC1, 125) = bits;
}

std::unique_ptr<CTaskCalibrateBasic> TaskRig::MakeTask()
{
    auto task = std::make_unique<CTaskCalibrateBasic>(&m_s);
    task->m_strSection = kSection;
    // Loaded once, so later tasks of a test share the same store.
    if (!m_store.IsOpen())
        m_store.Load(m_root.sub("results.ini"));
    task->SetResultStore(true, &m_store);
    task->SetResultFolder(m_root.sub("result"));
    return task;
}

std::vector<std::string> TaskRig::LogLines() const
{
    // Flushed first so that lines still buffered reach the file before it is read.
    TheLog().Flush();
    return qlntest::ReadLogLines(m_log);
}

bool TaskRig::Logged(const std::string& line) const
{
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string TaskRig::Value(const std::string& key) const { return m_store.GetString(kSection, key, "<missing>"); }

// A stored value equal to the marker would count as absent.
bool TaskRig::Has(const std::string& key) const { return Value(key) != "<missing>"; }

std::vector<Command> TaskRig::TakeCommands()
{
    std::vector<Command> taken;
    // The swap also empties the recorder for the next call.
    taken.swap(m_scanner.commands);
    return taken;
}

}  // namespace primetunetest
