// The scanner's USB connection: SEND data type 140 qualifier 0 switches the
// connection kind that status byte 78 reports (byte 1: USB 3, byte 2: USB
// 2); the reconnect-USB diagnostic drops the scanner's connections and, for
// a while, closes new ones at once, after which the scanner answers again
// under the same name; and the echo of buffer 21: after a SCAN of the window
// list {254} every READ of data type 0 hands out what was written to buffer
// 21, as a transfer check reads it back. The faults: a switch refused, byte
// 78 staying 2, a scanner that never comes back, bytes changed, short reads
// and empty reads.
#include <algorithm>

#include "emulated_scanner.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {

constexpr std::uint16_t kInvalidFieldInCdb = 0x2400;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint8_t kEchoWindow = 254;
constexpr std::uint8_t kEchoBuffer = 21;
constexpr std::uint8_t kUsb3 = 3;
constexpr std::uint8_t kUsb2 = 2;

}  // namespace

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::UsbModeSend(std::span<const std::uint8_t> data)
{
    if (m_faults.refuseUsbMode) {
        Outcome o = Check(kInvalidFieldInCdb, "usb mode refused");
        o.injected = true;
        return o;
    }
    if (data.size() != 1 || (data[0] != 1 && data[0] != 2)) return Check(kInvalidFieldInList, "usb mode byte");
    m_usbKind = data[0] == 1 && !m_faults.usb3NotAchieved ? kUsb3 : kUsb2;
    Outcome o;
    o.note = data[0] == 1 ? "usb 3 asked" : "usb 2 asked";
    return o;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::EchoScan(std::span<const std::uint8_t> windowIds)
{
    if (windowIds.size() != 1 || windowIds[0] != kEchoWindow) {
        m_echo = false;
        return std::nullopt;
    }
    EndScan();
    m_echo = true;
    m_echoReads = 0;
    Outcome o;
    o.note = "echo of buffer 21";
    return o;
}

bool CEmulatedScanner::EchoRead(const std::uint8_t* a, std::uint32_t length, std::vector<std::uint8_t>& src)
{
    if (!m_echo || a[2] != 0 || ((std::uint32_t{a[4]} << 8) | a[5]) != 0) return false;
    ++m_echoReads;
    src.clear();
    if (m_echoReads <= m_faults.echoEmptyReads) return true;
    const auto it = m_buffers.find(kEchoBuffer);
    if (it == m_buffers.end()) return true;
    std::size_t n = std::min<std::size_t>(it->second.size(), length);
    if (m_faults.echoShortBytes > 0) n = std::min<std::size_t>(n, m_faults.echoShortBytes);
    src.assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n));
    for (std::size_t at = m_faults.echoInvertFrom; at < src.size(); ++at) src[at] = static_cast<std::uint8_t>(~src[at]);
    for (std::uint32_t at : m_faults.echoChangedBytes)
        if (at < src.size()) src[at] = static_cast<std::uint8_t>(~src[at]);
    return true;
}

std::uint8_t CEmulatedScanner::UsbConnectionKind() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_usbKind;
}

std::uint32_t CEmulatedScanner::UsbReconnects() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_usbReconnects;
}

std::uint32_t CEmulatedScanner::EchoReads() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_echoReads;
}

bool CEmulatedScanner::TakeReconnect()
{
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_reconnectPending) return false;
    m_reconnectPending = false;
    m_awayForEver = m_faults.reconnectNeverBack;
    m_awayUntilMs = plat::TickCount64() + m_faults.reconnectAwayMs;
    return true;
}

bool CEmulatedScanner::Away() const
{
    std::lock_guard<std::mutex> lk(m_lock);
    return m_awayForEver || plat::TickCount64() < m_awayUntilMs;
}

}  // namespace qlnemu
