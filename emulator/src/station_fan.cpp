// The scanner's fan on a test station: the fan test of the newer families
// (SEND DIAGNOSTIC 0x0022 with the speed in percent, polled with a 4-byte
// RECEIVE DIAGNOSTIC, ended by the exit command) and the text commands of
// the others ("fan off", "fan on", "lmh set fan speed n" for the levels
// 0-3). Every change is kept with its time on the platform clock, and a
// fault can fail the n-th command or poll.
#include "emulated_scanner.h"

#include <charconv>
#include <string>

#include "big_endian.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint16_t kFanDiagnostic = 0x0022;
constexpr std::size_t kFanPollLength = 4;
constexpr std::size_t kFanChangesKept = 1000;
constexpr char kLevelCommand[] = "lmh set fan speed ";
constexpr int kHighestLevel = 3;

// The level of "lmh set fan speed n", or -1 for another text.
int LevelOf(const std::string& text) {
    const std::string prefix = kLevelCommand;
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return -1;
    int level = -1;
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, level);
    if (error != std::errc() || end != last || level < 0 || level > kHighestLevel) return -1;
    return level;
}

}  // namespace

void CEmulatedScanner::FanChanged() {
    StationState::FanChange change;
    change.ms = plat::TickCount64();
    change.on = m_station.fanOn;
    change.level = m_station.fanLevel;
    change.percent = m_station.fanPercent;
    if (m_station.fanChanges.size() >= kFanChangesKept) m_station.fanChanges.erase(m_station.fanChanges.begin());
    m_station.fanChanges.push_back(change);
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::FanDiagnostic(std::span<const std::uint8_t> parameters) {
    if (m_faults.failFanCommand != 0 && ++m_fanCommands == m_faults.failFanCommand)
        return Check(m_faults.fanSense, "fan command failed");
    if (parameters.size() != 1 || parameters[0] > 100) return Check(kInvalidFieldInList, "fan speed");
    m_station.fanOn = true;
    m_station.fanPercent = parameters[0];
    FanChanged();
    return std::nullopt;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::FanPoll(std::vector<std::uint8_t>& src) {
    if (m_faults.failFanPoll != 0 && ++m_fanPolls == m_faults.failFanPoll)
        return Check(m_faults.fanSense, "fan poll failed");
    src.assign(kFanPollLength, 0);
    PutBe16(src.data(), kFanDiagnostic);
    return std::nullopt;
}

void CEmulatedScanner::FanTestExit() {
    if (m_station.fanPercent < 0) return;
    m_station.fanPercent = -1;
    FanChanged();
}

bool CEmulatedScanner::IsFanTextCommand(const std::string& text) {
    return text == "fan off" || text == "fan on" || LevelOf(text) >= 0;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::FanTextCommand(const std::string& text) {
    if (m_faults.failFanCommand != 0 && ++m_fanCommands == m_faults.failFanCommand)
        return Check(m_faults.fanSense, "fan command failed");
    if (text == "fan off") m_station.fanOn = false;
    else if (text == "fan on") m_station.fanOn = true;
    else m_station.fanLevel = LevelOf(text);
    FanChanged();
    return std::nullopt;
}

}  // namespace qlnemu
