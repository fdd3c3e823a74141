// The paper keys of a scanner: the key emulation (SEND 0x85, press and
// release of the forward key 4 and the backward key 2) and the text commands
// of family 11 hold the transport; the sheet moves while a key is held and
// stops where it is when the key is let go. The position is the one status
// bytes 2-5 report. The real sensors (READ 0x85 qualifier 2) answer the
// script a test sets, one value per read.
#include <algorithm>

#include "big_endian.h"
#include "emulated_scanner.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {

constexpr std::uint16_t kPressKeys = 0;
constexpr std::uint16_t kReleaseKeys = 1;
constexpr std::uint32_t kKeyBackward = 2;
constexpr std::uint32_t kKeyForward = 4;
constexpr std::size_t kPaperKeysKept = 1000;
constexpr std::size_t kRealSensorsLength = 8;

}  // namespace

void CEmulatedScanner::PaperKeySend(std::uint16_t qualifier, std::span<const std::uint8_t> data)
{
    if ((qualifier != kPressKeys && qualifier != kReleaseKeys) || data.size() < 4)
        return;
    const std::uint32_t mask = be::Be32(data.data());
    if (m_station.paperKeys.size() >= kPaperKeysKept) m_station.paperKeys.erase(m_station.paperKeys.begin());
    m_station.paperKeys.emplace_back(qualifier, mask);
    AddTrace(std::string(qualifier == kPressKeys ? "key press " : "key release ") + std::to_string(mask));
    if (qualifier == kPressKeys)
        m_heldKeys |= mask & (kKeyForward | kKeyBackward);
    else
        m_heldKeys &= ~mask;
    // Both keys held move nothing.
    const bool forward = (m_heldKeys & kKeyForward) != 0;
    const bool backward = (m_heldKeys & kKeyBackward) != 0;
    HoldPaper(forward == backward ? 0 : forward ? 1 : -1);
}

void CEmulatedScanner::HoldPaper(int direction)
{
    if (direction == m_heldPaper.direction)
        return;
    // The sheet stays where the last hold left it.
    if (const auto now = HeldPaperPosition()) m_position = *now;
    m_heldPaper.direction = direction;
    m_heldPaper.from = m_position;
    m_heldPaper.startMs = plat::TickCount64();
}

std::optional<std::int32_t> CEmulatedScanner::HeldPaperPosition() const
{
    if (m_heldPaper.direction == 0)
        return std::nullopt;
    const std::uint64_t now = plat::TickCount64();
    const std::uint64_t ms = now > m_heldPaper.startMs ? now - m_heldPaper.startMs : 0;
    const std::int64_t moved = static_cast<std::int64_t>(std::min<std::uint64_t>(ms, 1ull << 40)) *
                               kHeldPaperUnitsPerSecond / 1000;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(m_heldPaper.from + m_heldPaper.direction * moved, INT32_MIN, INT32_MAX));
}

void CEmulatedScanner::SetRealSensorScript(std::vector<std::optional<std::uint32_t>> script)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_realSensorScript = std::move(script);
    m_realSensorReads = 0;
}

bool CEmulatedScanner::LampsSwitchedOff() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_lampsSwitchedOff;
}

std::size_t CEmulatedScanner::RealSensorReads() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_realSensorReads;
}

bool CEmulatedScanner::RealSensorRead(std::vector<std::uint8_t>& out)
{
    const std::size_t read = m_realSensorReads++;
    std::optional<std::uint32_t> bits = 0;
    if (!m_realSensorScript.empty())
        bits = m_realSensorScript[std::min(read, m_realSensorScript.size() - 1)];
    AddTrace("real sensors " + (bits ? std::to_string(*bits) : std::string("refused")));
    if (!bits)
        return false;
    out.assign(kRealSensorsLength, 0);
    be::PutBe32(out.data(), *bits);
    return true;
}

}  // namespace qlnemu

// ---- the operator panel test ----

namespace qlnemu {

namespace {

constexpr std::uint16_t kKeyTest = 0x0011;
constexpr std::uint16_t kLedTest = 0x0010;
constexpr std::uint16_t kSensorTest = 0x0012;
constexpr std::size_t kKeyWordAt = 60;
constexpr std::size_t kSensorWordAt = 64;
constexpr std::uint32_t kExitSensor = 1u << 0;
constexpr std::uint32_t kEntrySensor = 1u << 1;
// Where the sheet's leading edge reaches each sensor, counted from where it
// lay when the sensor test began, and the sheet's length (position units).
constexpr std::int64_t kEntrySensorAt = 240;
constexpr std::int64_t kExitSensorAt = 1200;
constexpr std::int64_t kPanelSheetLength = 600;

std::uint32_t Bit(int bit) { return bit >= 0 && bit < 32 ? 1u << bit : 0u; }

}  // namespace

void CEmulatedScanner::PressKey(int bit, bool down)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_panelKeys = down ? m_panelKeys | Bit(bit) : m_panelKeys & ~Bit(bit);
}

void CEmulatedScanner::SetPaperSensor(int bit, bool active)
{
    std::lock_guard<std::mutex> lk(m_lock);
    m_panelSensors = active ? m_panelSensors | Bit(bit) : m_panelSensors & ~Bit(bit);
}

std::uint32_t CEmulatedScanner::PanelSensorWord() const
{
    // The paper keys move a sheet past the entry sensor and then the exit
    // sensor; each is covered while some part of the sheet lies over it.
    const std::int64_t edge = static_cast<std::int64_t>(CurrentPosition()) - m_panelSheetFrom;
    const auto covers = [edge](std::int64_t at) { return edge >= at && edge - kPanelSheetLength < at; };
    std::uint32_t word = m_panelSensors;
    if (covers(kEntrySensorAt)) word |= kEntrySensor;
    if (covers(kExitSensorAt)) word |= kExitSensor;
    return word;
}

void CEmulatedScanner::PanelStatus(std::vector<std::uint8_t>& record) const
{
    if (record.size() < kSensorWordAt + 4) return;
    if (m_station.panelTest == kKeyTest || m_station.panelTest == kLedTest)
        be::PutBe32(record.data() + kKeyWordAt, m_panelKeys);
    else if (m_station.panelTest == kSensorTest)
        be::PutBe32(record.data() + kSensorWordAt, PanelSensorWord());
}

}  // namespace qlnemu
