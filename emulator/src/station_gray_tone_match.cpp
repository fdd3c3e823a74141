// The gray tone match values of a test-station scanner (buffer 60): per DPI
// mode (the one buffer 224 selected last) up to eight cameras of 48 bytes,
// 2 bytes per value in 1/256, as the gray test writes them. A write starts at
// offset 0 and holds whole cameras; a read gives the selected mode's bytes
// (zeros where none were written). The plain store of the buffer keeps the
// bytes written last, whatever the mode.
#include "emulated_scanner.h"

#include <algorithm>
#include <string>

namespace qlnemu {

namespace {

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::size_t kCameraBytes = 48;
constexpr std::size_t kMaxBytes = 8 * kCameraBytes;

}  // namespace

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::GrayToneMatchWrite(std::uint8_t id, std::size_t offset,
                                                                              std::span<const std::uint8_t> data) {
    if (m_pipeline || id != kGrayToneMatchBuffer) return std::nullopt;
    if (offset != 0 || data.empty() || data.size() > kMaxBytes || data.size() % kCameraBytes != 0)
        return Check(kInvalidFieldInList, "gray tone match length");
    m_grayToneMatch[SelectedDpiMode()].assign(data.begin(), data.end());
    // The plain store keeps the bytes written last as well.
    auto& plain = m_buffers[id];
    if (plain.size() < data.size()) plain.resize(data.size(), 0);
    std::copy(data.begin(), data.end(), plain.begin());
    Outcome o;
    o.note = "gray tone match values of " + std::to_string(data.size() / kCameraBytes) + " cameras, DPI mode " +
             std::to_string(SelectedDpiMode());
    return o;
}

bool CEmulatedScanner::GrayToneMatchRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                         std::vector<std::uint8_t>& out) {
    if (m_pipeline || id != kGrayToneMatchBuffer) return false;
    out.assign(length, 0);
    const auto it = m_grayToneMatch.find(SelectedDpiMode());
    if (it != m_grayToneMatch.end() && offset < it->second.size())
        std::copy_n(it->second.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(length, it->second.size() - offset), out.begin());
    return true;
}

}  // namespace qlnemu
