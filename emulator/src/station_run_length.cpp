// The black-and-white window of an optical preset: the scanner codes its gray
// lines as run-length lines at the window's threshold before they go out, one
// byte per run (bit 7 bright, bits 0-6 the length 1-127, longer runs go on in
// further bytes of the same colour) and a 0 byte after each line. A pixel at
// or above the threshold is bright. The lines are coded when the scan starts
// and go out as they stand, so that reads may end anywhere in a line.
#include "emulated_scanner.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qlnemu {

namespace {

void AppendRuns(const std::uint8_t* line, std::size_t pixels, std::uint8_t threshold, std::vector<std::uint8_t>& out) {
    std::size_t x = 0;
    while (x < pixels) {
        const bool bright = line[x] >= threshold;
        std::size_t n = 1;
        while (x + n < pixels && n < 127 && (line[x + n] >= threshold) == bright) ++n;
        out.push_back(static_cast<std::uint8_t>((bright ? 0x80 : 0) | n));
        x += n;
    }
    out.push_back(0);
}

}  // namespace

void CEmulatedScanner::OpticsRunLengthScan() {
    if (!m_opticsScan || m_opticsScan->lineBytes == 0 || m_opticsScan->endless || m_opticsScan->request.colour ||
        m_opticsScan->request.sixteenBit)
        return;
    const std::uint64_t lineBytes = m_opticsScan->lineBytes;
    const std::uint64_t lines = m_opticsScan->lines;
    auto coded = std::make_shared<std::vector<std::uint8_t>>();
    coded->reserve(static_cast<std::size_t>(lines * 8));
    // Blocks of lines, as the reads of a gray window would render them.
    constexpr std::uint64_t kBlockLines = 64;
    std::vector<std::uint8_t> block;
    for (std::uint64_t first = 0; first < lines; first += kBlockLines) {
        const std::uint64_t n = std::min(kBlockLines, lines - first);
        block.assign(static_cast<std::size_t>(n * lineBytes), 0);
        RenderOptics(first * lineBytes, block);
        OpticsNoiseBlock(first * lineBytes, block);
        for (std::uint64_t i = 0; i < n; ++i)
            AppendRuns(block.data() + i * lineBytes, static_cast<std::size_t>(lineBytes), m_windowThreshold, *coded);
    }
    m_opticsScan.reset();
    m_borderLine = std::move(coded);
}

}  // namespace qlnemu
