// The black level result block of a K-plate station (READ data type 0x80
// qualifier 0xE1, offered with page 0xC6 byte 90 bit 1): what the scanner's
// own analogue calibration reached, from the model's black levels. Layout,
// big-endian: bytes 0-1 the block length (non-zero: a result), 2 cameras, 3
// colours, 4-7 adjust number, 8-11 scan number, 12 DPI mode, 13 colour mode
// (0 grey, 1 colour), 14-17 target and 18-21 adjust ticks, 22 lines, 23
// pending status, from 24 one value per camera and colour (camera after
// camera), all levels unsigned with 8 fraction bits. Values that do not fit
// the block asked for are left out.
#include <algorithm>
#include <cstddef>
#include <numeric>

#include "big_endian.h"
#include "emulated_scanner.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::size_t kBlockBytes = 512;
constexpr std::size_t kHeadBytes = 24;
constexpr std::uint32_t kAdjustTicks = 1500;
constexpr std::uint8_t kLines = 16;
// Image reads after which the levels are taken (settled on every preset).
constexpr std::uint64_t kSettledBlock = 1000;

std::uint32_t Fixed88(double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 16777215.0) * 256.0 + 0.5); }

}  // namespace

std::optional<std::vector<std::uint8_t>> CEmulatedScanner::ModelBlackLevelBlock(std::size_t length) const {
    if (!m_kplates) return std::nullopt;
    std::vector<std::uint8_t> block(std::max(length, kBlockBytes), 0);
    const int cameras = m_kplates->Config().cameras;
    const bool colour = m_window ? m_window->colour : true;
    const int colours = colour ? 3 : 1;
    const int dpi = KPlateDpi();
    const std::vector<std::uint16_t> modes = m_settings.dpiModeResolutions;
    const auto mode = std::find(modes.begin(), modes.end(), static_cast<std::uint16_t>(dpi));
    PutBe16(block.data(), static_cast<std::uint32_t>(kBlockBytes));
    block[2] = static_cast<std::uint8_t>(cameras);
    block[3] = static_cast<std::uint8_t>(colours);
    PutBe32(block.data() + 4, static_cast<std::uint32_t>(m_usage.calibrations));
    PutBe32(block.data() + 8, static_cast<std::uint32_t>(m_usage.scans));
    block[12] = static_cast<std::uint8_t>(mode == modes.end() ? 0 : mode - modes.begin());
    block[13] = colour ? 1 : 0;
    std::vector<double> values;
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < colours; ++k)
            values.push_back(m_kplates->BlackLevel(c, colour ? k : 3, kSettledBlock));
    const double target = values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    PutBe32(block.data() + 14, Fixed88(target));
    PutBe32(block.data() + 18, kAdjustTicks);
    block[22] = kLines;
    block[23] = 0;
    for (std::size_t i = 0; i < values.size() && kHeadBytes + 4 * (i + 1) <= kBlockBytes; ++i)
        PutBe32(block.data() + kHeadBytes + 4 * i, Fixed88(values[i]));
    block.resize(length);
    return block;
}

}  // namespace qlnemu
