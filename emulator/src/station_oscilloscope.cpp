// What the software oscilloscope asks of a scanner beside its scans: the
// lost-pixel mask (data type 131 qualifier 4, one byte) kept and read back,
// the A2 carriage's move to its adjustment pattern (SEND 137/1), and, on
// request, an adjust or stitch of the adjustment switch (SEND 255/0) that
// takes a set time on the platform clock before the status reports it done.
#include "emulated_scanner.h"

#include "platform/clock.h"

namespace qlnemu {

namespace {

constexpr std::uint8_t kPaperReady = 48;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;

}  // namespace

CEmulatedScanner::Outcome CEmulatedScanner::LostPixelMaskSend(std::span<const std::uint8_t> data) {
    if (data.size() != 1) return Check(kInvalidFieldInList, "lost-pixel mask length");
    Outcome o;
    m_lostPixelMask = data[0] != 0;
    o.note = m_lostPixelMask ? "lost-pixel mask on" : "lost-pixel mask off";
    return o;
}

CEmulatedScanner::Outcome CEmulatedScanner::AdjustPatternPositionSend() {
    Outcome o;
    m_position = m_settings.a2AdjustPatternPosition;
    m_paper = kPaperReady;
    AddTrace("carriage to the adjustment pattern");
    o.note = "carriage to the adjustment pattern at " + std::to_string(m_position);
    return o;
}

void CEmulatedScanner::AdjustSwitchSent(bool runs) {
    if (!runs || m_faults.adjustBusyMs == 0) return;
    m_adjustBusyUntilMs = plat::TickCount64() + m_faults.adjustBusyMs;
}

std::uint8_t CEmulatedScanner::AdjustBusyBit() {
    if (!m_adjustBusyUntilMs) return 0;
    if (plat::TickCount64() < *m_adjustBusyUntilMs) return 0x01;
    m_adjustBusyUntilMs.reset();
    return 0;
}

}  // namespace qlnemu
