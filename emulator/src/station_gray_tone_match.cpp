// The gray tone match values of a test-station scanner (buffer 60): per DPI
// mode (the one buffer 224 selected last) up to eight cameras of 48 bytes,
// 2 bytes per value in 1/256, as the gray test writes them. A write starts at
// offset 0 and holds whole cameras; a read gives the selected mode's bytes
// (zeros where none were written). The plain store of the buffer keeps the
// bytes written last, whatever the mode.
//
// The linearity table (item 31 of the item buffer 235, 144 bytes a camera
// after the item's 2-byte number) is the DPI mode's too, as the firmware
// keeps it in working memory: a read of its length gives the selected
// mode's table, or before any was written the station's own table
// (`linearityTable`, zeros where it holds none: no correction). A cold
// start keeps it, as every working value the flash does not give.
#include "emulated_scanner.h"

#include <algorithm>
#include <string>

namespace qlnemu {

namespace {

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::size_t kCameraBytes = 48;
constexpr std::size_t kMaxBytes = 8 * kCameraBytes;
constexpr std::uint8_t kItemBuffer = 235;
constexpr std::uint8_t kLinearityItem = 31;
constexpr std::size_t kItemHeader = 2;
constexpr std::size_t kLinearityCameraBytes = 144;
constexpr std::size_t kMaxCameras = 8;

bool IsLinearityLength(std::size_t length) {
    return length > kItemHeader && (length - kItemHeader) % kLinearityCameraBytes == 0 &&
           (length - kItemHeader) / kLinearityCameraBytes <= kMaxCameras;
}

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

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::LinearityWrite(std::uint8_t id, std::size_t offset,
                                                                          std::span<const std::uint8_t> data) {
    if (m_pipeline || id != kItemBuffer || offset != 0 || data.size() < kItemHeader || data[0] != 0 ||
        data[1] != kLinearityItem || !IsLinearityLength(data.size()))
        return std::nullopt;
    m_linearityByMode[SelectedDpiMode()].assign(data.begin(), data.end());
    auto& plain = m_buffers[id];
    plain.assign(data.begin(), data.end());
    Outcome o;
    o.note = "linearity table, DPI mode " + std::to_string(SelectedDpiMode());
    return o;
}

bool CEmulatedScanner::LinearityRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                     std::vector<std::uint8_t>& out) {
    if (m_pipeline || id != kItemBuffer || offset != 0 || !IsLinearityLength(length)) return false;
    out.assign(length, 0);
    out[1] = kLinearityItem;
    const auto it = m_linearityByMode.find(SelectedDpiMode());
    if (it != m_linearityByMode.end()) {
        std::copy_n(it->second.begin(), std::min<std::size_t>(length, it->second.size()), out.begin());
    } else {
        // The station's own table until a client writes one.
        const auto& table = m_settings.linearityTable;
        std::copy_n(table.begin(), std::min<std::size_t>(length - kItemHeader, table.size()),
                    out.begin() + static_cast<std::ptrdiff_t>(kItemHeader));
    }
    return true;
}

}  // namespace qlnemu
