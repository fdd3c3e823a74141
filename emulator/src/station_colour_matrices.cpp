// The working colour matrices of a test-station scanner: three 3 x 3
// matrices (type 0 NTSC, 1 sRGB, 2 a third) of 16-bit big-endian values in
// 1/256, kept per DPI mode (the one buffer 224 selected last). Buffer 7
// takes a matrix at 18 x type or the whole block of 54 bytes and reads the
// block of the selected mode; every mode starts with the identity. The
// plain store of buffer 7 keeps the bytes written last as well; buffer 4
// (the stored matrices) stays a plain buffer.
#include "emulated_scanner.h"
#include "big_endian.h"

#include <algorithm>
#include <string>

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint8_t kResolutionBuffer = 224;
constexpr std::size_t kMatrixBytes = 18;
constexpr std::size_t kBlockBytes = 3 * kMatrixBytes;

}  // namespace

std::uint16_t CEmulatedScanner::SelectedDpiMode() const {
    const auto it = m_buffers.find(kResolutionBuffer);
    if (it == m_buffers.end() || it->second.size() < 2) return 0;
    return static_cast<std::uint16_t>(Be16(it->second.data()));
}

std::vector<std::uint8_t> CEmulatedScanner::ActiveColourMatrices() const {
    std::lock_guard<std::mutex> lk(m_lock);
    const auto it = m_colourMatrices.find(SelectedDpiMode());
    if (it != m_colourMatrices.end()) return it->second;
    std::vector<std::uint8_t> identity(kBlockBytes, 0);
    for (std::size_t m = 0; m < 3; ++m)
        for (std::size_t d = 0; d < 3; ++d) PutBe16(identity.data() + m * kMatrixBytes + 8 * d, 256);
    return identity;
}

std::vector<std::uint8_t>& CEmulatedScanner::ColourMatrixBlock() {
    auto [it, added] = m_colourMatrices.try_emplace(SelectedDpiMode());
    if (added) {
        it->second.assign(kBlockBytes, 0);
        for (std::size_t m = 0; m < 3; ++m)
            for (std::size_t d = 0; d < 3; ++d) PutBe16(it->second.data() + m * kMatrixBytes + 8 * d, 256);
    }
    return it->second;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::ColourMatrixWrite(std::uint8_t id, std::size_t offset,
                                                                             std::span<const std::uint8_t> data) {
    if (m_pipeline || id != kColourMatrixWriteBuffer) return std::nullopt;
    const bool one = data.size() == kMatrixBytes && offset % kMatrixBytes == 0 && offset < kBlockBytes;
    const bool all = data.size() == kBlockBytes && offset == 0;
    if (!one && !all) return Check(kInvalidFieldInList, "colour matrix length");
    std::vector<std::uint8_t>& block = ColourMatrixBlock();
    std::copy(data.begin(), data.end(), block.begin() + static_cast<std::ptrdiff_t>(offset));
    auto& plain = m_buffers[id];
    if (plain.size() < offset + data.size()) plain.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), plain.begin() + static_cast<std::ptrdiff_t>(offset));
    Outcome o;
    o.note = (all ? std::string("colour matrices") : "colour matrix type " + std::to_string(offset / kMatrixBytes)) +
             ", DPI mode " + std::to_string(SelectedDpiMode());
    return o;
}

bool CEmulatedScanner::ColourMatrixRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                        std::vector<std::uint8_t>& out) {
    if (m_pipeline || id != kColourMatrixWriteBuffer) return false;
    const std::vector<std::uint8_t>& block = ColourMatrixBlock();
    out.assign(length, 0);
    if (offset < block.size())
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(length, block.size() - offset), out.begin());
    return true;
}

}  // namespace qlnemu
