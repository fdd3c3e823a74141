#include "emulator/raw_layout.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>


namespace qlnemu {

namespace {

constexpr std::uint16_t kWhite = 0xFFFF;
constexpr std::uint16_t kBlack = 0;

void PutSample(std::uint8_t*& p, std::uint16_t v, bool sixteen) {
    if (sixteen) {
        *p++ = static_cast<std::uint8_t>(v & 0xFF);
        *p++ = static_cast<std::uint8_t>(v >> 8);
    } else {
        *p++ = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace

CRawLineLayout::CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                               const std::vector<std::vector<std::uint8_t>>& controlMemory)
    : m_model(std::move(model)), m_setup(setup) {
    static std::atomic<std::uint64_t> s_layouts{0};
    m_id = ++s_layouts;
    if (!m_model) throw std::invalid_argument("no pipeline model");
    m_mode = m_model->Mode(setup.modeDpi);
    if (!m_mode) throw std::invalid_argument("camera mode not offered by the model");
    if (m_setup.bytesPerSample != 1 && m_setup.bytesPerSample != 2) throw std::invalid_argument("bytes per sample");
    if (m_setup.dpiY == 0) throw std::invalid_argument("line pitch");
    const int scanMode = m_setup.colour ? 1 : 0;
    if (m_mode->oddEven[scanMode] == OddEvenLayout::PerSegment)
        throw std::invalid_argument("per-segment odd/even control memory is not emulated");
    const std::uint64_t perPixel = static_cast<std::uint64_t>(m_setup.colour ? 3 : 1) * m_setup.bytesPerSample;
    int maxCamera = 0;
    m_selected.resize(m_mode->cameras.size());
    for (std::size_t c = 0; c < m_mode->cameras.size(); ++c) {
        const std::vector<std::int32_t>& stream = m_mode->cameras[c].stream[scanMode];
        static const std::vector<std::uint8_t> kNone;
        const std::vector<std::uint8_t>& block = c < controlMemory.size() ? controlMemory[c] : kNone;
        const auto bit = [&](std::size_t byte, std::size_t b) {
            return byte + b / 8 < block.size() && (block[byte + b / 8] & (1u << (b % 8))) != 0;
        };
        if (m_mode->oddEven[scanMode] == OddEvenLayout::PerCamera) {
            // The camera's run of n bytes holds its odd positions from byte
            // 0 (bit j: position 2j + 1) and its even positions from byte
            // n - n / 2 - 1 + gap / 8 (bit j: position 2j); the odd ones go
            // out first.
            const std::size_t n = (stream.size() + 7) / 8;
            const std::size_t even = n - n / 2 - 1 + static_cast<std::size_t>(m_mode->oddEvenGap[scanMode] / 8);
            for (std::size_t k = 1; k < stream.size(); k += 2)
                if (bit(0, k / 2)) m_selected[c].push_back(static_cast<std::int32_t>(k));
            for (std::size_t k = 0; k < stream.size(); k += 2)
                if (bit(even, k / 2)) m_selected[c].push_back(static_cast<std::int32_t>(k));
        } else {
            for (std::size_t k = 0; k < stream.size(); ++k)
                if (bit(0, k)) m_selected[c].push_back(static_cast<std::int32_t>(k));
        }
        m_bytesPerLine += m_selected[c].size() * perPixel;
        maxCamera = std::max(maxCamera, m_mode->cameras[c].coarseDelay);
    }
    const int* l = m_mode->lineDelay;
    m_maxDelay = maxCamera + (m_setup.colour ? std::max({l[0], l[1], l[2]}) : l[1]);
    std::uint64_t at = 0;
    for (std::size_t c = 0; c < m_selected.size(); ++c) {
        m_cameraOffset.push_back(at);
        at += CameraBytes(static_cast<int>(c));
    }
    for (int kind = 0; kind <= kChartRowKinds; ++kind) RenderKind(kind, m_kindLines[kind]);
}

std::uint64_t CRawLineLayout::CameraBytes(int camera) const {
    return m_selected[static_cast<std::size_t>(camera)].size() * (m_setup.colour ? 3u : 1u) *
           static_cast<std::uint64_t>(m_setup.bytesPerSample);
}

std::int64_t CRawLineLayout::PageRow(std::uint64_t line, int camera, int colour) const {
    const int ahead = m_mode->cameras[static_cast<std::size_t>(camera)].coarseDelay + m_mode->lineDelay[colour];
    // Delays are in pixels of the camera mode; the page moves dpiY lines an inch.
    const std::int64_t behind = static_cast<std::int64_t>(m_maxDelay - ahead) * 1200 / m_mode->dpi;
    const std::int64_t centre = static_cast<std::int64_t>((line * 2400 + 1200) / (2u * m_setup.dpiY));
    return static_cast<std::int64_t>(m_setup.offsetY) + centre - behind;
}

int CRawLineLayout::KindOf(std::uint64_t line, int camera, int colour) const {
    const std::int64_t row = PageRow(line, camera, colour);
    if (row < 0) return kChartRowKinds;  // background before the page
    return ChartRowKind(static_cast<std::uint64_t>(row));
}

void CRawLineLayout::RenderKind(int kind, std::vector<std::uint8_t>& out) const {
    out.assign(static_cast<std::size_t>(m_bytesPerLine), 0);
    const bool sixteen = m_setup.bytesPerSample == 2;
    const int dpi = m_mode->dpi;
    const std::int64_t paper = m_mode->paperPixels;
    const std::uint32_t width = m_model->WidthUnits();
    const std::uint64_t y = kind < kChartRowKinds ? kChartRowOfKind[kind] : 0;
    std::uint8_t* p = out.data();
    for (std::size_t c = 0; c < m_selected.size(); ++c) {
        const CameraGeometry& cam = m_mode->cameras[c];
        const std::vector<std::int32_t>& stream = cam.stream[m_setup.colour ? 1 : 0];
        for (const std::int32_t position : m_selected[c]) {
            const std::int32_t pixel = stream[static_cast<std::size_t>(position)];
            Rgb16 v{kBlack, kBlack, kBlack};
            if (pixel >= 0) {
                const PatchKind patch = cam.patch[static_cast<std::size_t>(pixel)];
                const std::int64_t x = CPipelineModel::PaperX(*m_mode, static_cast<int>(c), pixel);
                if (patch == PatchKind::White || (patch == PatchKind::None && (x < 0 || x >= paper))) {
                    v = Rgb16{kWhite, kWhite, kWhite};  // white patch, or the background beside the page
                } else if (patch == PatchKind::None) {
                    v = kind < kChartRowKinds
                            ? ChartColour((static_cast<std::uint64_t>(x) * 2400 + 1200) / (2u * dpi), y, width)
                            : Rgb16{kWhite, kWhite, kWhite};
                }
            }
            if (m_setup.colour) {
                PutSample(p, v.r, sixteen);
                PutSample(p, v.g, sixteen);
                PutSample(p, v.b, sixteen);
            } else {
                PutSample(p, GreyOf(v), sixteen);
            }
        }
    }
}

void CRawLineLayout::RenderLine(std::uint64_t line, std::span<std::uint8_t> out) const {
    if (out.size() < m_bytesPerLine) return;
    const std::size_t sample = static_cast<std::size_t>(m_setup.bytesPerSample);
    for (std::size_t c = 0; c < m_selected.size(); ++c) {
        const int camera = static_cast<int>(c);
        const std::size_t from = static_cast<std::size_t>(m_cameraOffset[c]);
        const std::size_t bytes = static_cast<std::size_t>(CameraBytes(camera));
        if (!m_setup.colour) {
            const auto& src = m_kindLines[KindOf(line, camera, 1)];
            std::memcpy(out.data() + from, src.data() + from, bytes);
            continue;
        }
        const int kinds[3] = {KindOf(line, camera, 0), KindOf(line, camera, 1), KindOf(line, camera, 2)};
        if (kinds[0] == kinds[1] && kinds[1] == kinds[2]) {
            std::memcpy(out.data() + from, m_kindLines[kinds[0]].data() + from, bytes);
            continue;
        }
        // The colours see different rows: each sample from its own row's line.
        for (std::size_t at = from; at < from + bytes; at += 3 * sample)
            for (int k = 0; k < 3; ++k)
                std::memcpy(out.data() + at + k * sample, m_kindLines[kinds[k]].data() + at + k * sample, sample);
    }
}

void CRawLineLayout::RenderBytes(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (m_bytesPerLine == 0) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    // The line last rendered by this thread is kept: a streamed read asks for
    // one line in several slices.
    thread_local std::uint64_t keptFor = 0;
    thread_local std::uint64_t keptLine = 0;
    thread_local std::vector<std::uint8_t> kept;
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        const std::uint64_t line = at / m_bytesPerLine;
        const std::uint64_t in = at % m_bytesPerLine;
        if (keptFor != m_id || keptLine != line || kept.size() != m_bytesPerLine) {
            kept.assign(static_cast<std::size_t>(m_bytesPerLine), 0);
            RenderLine(line, kept);
            keptFor = m_id;
            keptLine = line;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_bytesPerLine - in, out.size() - done));
        std::memcpy(out.data() + done, kept.data() + in, n);
        done += n;
    }
}

}  // namespace qlnemu
