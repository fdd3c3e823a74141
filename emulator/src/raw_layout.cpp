/*
 * Produces the raw bytes of a scan, line by line. CAnalogFrontEnd keeps offset settings ordered by
 * starting line and turns them into black levels. CRawLineLayout works out from the control memory
 * which sensor positions are sent and in what order, then renders one full line for each kind of
 * chart row. A line is assembled by copying from these according to the row each camera and colour
 * sees, with black levels and sequence number written on top; with an optical model RenderOptics
 * draws it instead. RenderBytes and BytePieces serve byte ranges.
 */
#include "emulator/raw_layout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>


namespace qlnemu {

namespace {

constexpr std::uint16_t kWhite = 0xFFFF;
constexpr std::uint16_t kBlack = 0;

// Advances p by one sample. Sixteen-bit samples go out low byte first, so 0x1234 becomes 34 12;
// eight-bit ones keep just the high byte, 12.
void PutSample(std::uint8_t*& p, std::uint16_t v, bool sixteen) {
    if (sixteen) {
        *p++ = static_cast<std::uint8_t>(v & 0xFF);
        *p++ = static_cast<std::uint8_t>(v >> 8);
    } else {
        *p++ = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace

namespace {
std::uint16_t AgoBe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
}  // namespace

CAnalogFrontEnd::CAnalogFrontEnd(int cameras, std::span<const std::uint8_t> block) : m_cameras(std::max(cameras, 0)) {
    Setting first;
    // There are 16 values per camera: 12 for the colours, 4 apart, then, after the colour values
    // of the last camera, 4 per camera for grey. A block that is missing or too short leaves the
    // rest at the default offset.
    first.values.assign(static_cast<std::size_t>(16 * m_cameras), kAgoDefaultOffset);
    for (std::size_t i = 0; i < first.values.size() && 2 * i + 1 < block.size(); ++i)
        first.values[i] = AgoBe16(block, 2 * i);
    m_settings.push_back(std::move(first));
}

std::vector<std::uint8_t> CAnalogFrontEnd::DefaultBlock(int cameras) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(32 * std::max(cameras, 0)), 0);
    // A step of 4 bytes covers two big-endian values, the offset and its companion; the offsets
    // thus sit at the even value indices that LevelOf's callers read.
    for (std::size_t i = 0; i + 1 < b.size(); i += 4) {
        b[i] = kAgoDefaultOffset >> 8;  // the offset
        b[i + 1] = kAgoDefaultOffset & 0xFF;
        b[i + 2] = 0x01;  // its companion (the gain), 0x0100
    }
    return b;
}

int CAnalogFrontEnd::LevelOf(int offset, int camera, int colour) {
    // Black at the default offset; each camera and colour needs a little
    // more (0, 2 or 4 steps) before its black level leaves 0.
    const int bias = 2 * ((camera + std::max(colour, 0)) % 3);
    // Grey arrives as colour -1 and shares the bias of colour 0. Camera 1 with colour 1 has a bias
    // of 4, so an offset 10 above the default gives level 6. The signed subtraction lets lower
    // offsets clamp to 0 instead of wrapping.
    return std::clamp(offset - static_cast<int>(kAgoDefaultOffset) - bias, 0, 255);
}

// Makes the block take effect from fromLine on, while earlier lines keep their settings.
void CAnalogFrontEnd::Apply(std::uint64_t fromLine, std::span<const std::uint8_t> block) {
    std::lock_guard lock(m_mutex);
    // This has to be a copy, since the settings it comes from may be popped below. Values that a
    // short block does not reach, and the sequence number if its byte is absent, carry over from
    // the setting in effect.
    Setting next = At(fromLine);
    next.from = fromLine;
    for (std::size_t i = 0; i < next.values.size() && 2 * i + 1 < block.size(); ++i)
        next.values[i] = AgoBe16(block, 2 * i);
    const std::size_t seqAt = static_cast<std::size_t>(32 * m_cameras);
    if (block.size() > seqAt)
        next.sequence = block[seqAt];
    // A later write replaces what was planned from its line on.
    while (!m_settings.empty() && m_settings.back().from >= fromLine) m_settings.pop_back();
    m_settings.push_back(std::move(next));
}

// Takes no lock itself: callers hold m_mutex, and the returned reference must not be used after
// they let go of it.
const CAnalogFrontEnd::Setting& CAnalogFrontEnd::At(std::uint64_t line) const {
    // The search runs from the newest setting down to index 1. Index 0 needs no test, as it is the
    // answer whenever nothing later applies.
    for (std::size_t i = m_settings.size(); i-- > 1;)
        if (m_settings[i].from <= line) return m_settings[i];
    return m_settings.front();
}

int CAnalogFrontEnd::BlackLevel(std::uint64_t line, int camera, int colour) const {
    std::lock_guard lock(m_mutex);
    const Setting& s = At(line);
    // With 2 cameras, camera 1 and colour 2 read value 20, and grey of camera 1 reads value 28. An
    // index beyond the values gives level 0.
    const std::size_t at = colour >= 0 ? static_cast<std::size_t>(12 * camera + 4 * colour)
                                       : static_cast<std::size_t>(12 * m_cameras + 4 * camera);
    return at < s.values.size() ? LevelOf(s.values[at], camera, colour) : 0;
}

// A negative number means that there is none to show; the rendering code then leaves the line's
// bytes alone.
int CAnalogFrontEnd::SequenceNr(std::uint64_t line) const {
    std::lock_guard lock(m_mutex);
    return At(line).sequence;
}

std::vector<std::uint8_t> CAnalogFrontEnd::BlockAt(std::uint64_t line) const {
    std::lock_guard lock(m_mutex);
    const Setting& s = At(line);
    // The big-endian inverse of what Apply reads, without the sequence byte that may follow the
    // values.
    std::vector<std::uint8_t> block(2 * s.values.size());
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        block[2 * i] = static_cast<std::uint8_t>(s.values[i] >> 8);
        block[2 * i + 1] = static_cast<std::uint8_t>(s.values[i] & 0xFF);
    }
    return block;
}

void CAnalogFrontEnd::LevelsOf(std::uint64_t line, std::vector<int>& levels, int& sequence) const {
    // One lock covers the levels and the sequence number, so both come from the same setting even
    // if Apply runs at the same time.
    std::lock_guard lock(m_mutex);
    const Setting& s = At(line);
    // Four entries per camera: colours 0 to 2, then grey in the last. PutLevels indexes the list
    // in the same way.
    levels.assign(static_cast<std::size_t>(4 * m_cameras), 0);
    for (int c = 0; c < m_cameras; ++c) {
        for (int k = 0; k < 3; ++k)
            levels[static_cast<std::size_t>(4 * c + k)] = LevelOf(s.values[static_cast<std::size_t>(12 * c + 4 * k)], c, k);
        levels[static_cast<std::size_t>(4 * c + 3)] = LevelOf(s.values[static_cast<std::size_t>(12 * m_cameras + 4 * c)], c, -1);
    }
    sequence = s.sequence;
}

namespace {

// The per-segment block of a camera: 512 bytes a segment; the odd half's
// bit h (from byte 10) is position 2h + 1 of the segment, the even half's bit
// h (from byte 236) position 2h + 18, 226 and 225 bytes.
constexpr std::size_t kSegmentBlockBytes = 512;
constexpr std::size_t kOddHalfAt = 10;
// The halves adjoin, as 10 + 226 is 236, and the even one ends before byte 461, inside the 512 of
// a segment.
constexpr std::size_t kEvenHalfAt = 236;
constexpr std::size_t kOddHalfBytes = 226;
constexpr std::size_t kEvenHalfBytes = 225;
constexpr std::size_t kFirstEvenPosition = 18;

}  // namespace

// Appends the selected positions segment by segment, odd ones before even ones, which is the order
// they take in the line. Control memory that ends early reads as unselected.
void CRawLineLayout::SelectPerSegment(const CameraGeometry& cam, const std::vector<std::int32_t>& stream,
                                      const std::vector<std::uint8_t>& block, std::vector<std::int32_t>& out) {
    if (cam.segments < 1 || cam.segments > 3 || cam.segmentBits <= 0)
        throw std::invalid_argument("per-segment control memory for a camera without segments");
    const auto bit = [&](std::size_t at, std::size_t b) {
        return at + b / 8 < block.size() && (block[at + b / 8] & (1u << (b % 8))) != 0;
    };
    const std::int64_t size = static_cast<std::int64_t>(stream.size());
    const std::int64_t end = (size + 7) / 8 * 8;
    const std::int64_t bits = cam.segmentBits;
    for (int s = 0; s < cam.segments; ++s) {
        // Segments are counted back from the end, so positions lost when segmentBits was rounded
        // down lie before the first one. A stream of 5000 with 3 segments of 1664 starts them at
        // 8, 1672 and 3336.
        const std::int64_t start = end - static_cast<std::int64_t>(cam.segments - s) * bits;
        const std::size_t at = static_cast<std::size_t>(s) * kSegmentBlockBytes;
        const auto take = [&](std::int64_t k) {
            const std::int64_t position = start + k;
            // A half has more bits than a segment may have positions, so the surplus is dropped
            // here; without this test a bit could select a pixel of the next segment.
            if (k < bits && position >= 0 && position < size) out.push_back(static_cast<std::int32_t>(position));
        };
        for (std::size_t h = 0; h < 8 * kOddHalfBytes; ++h)
            if (bit(at + kOddHalfAt, h)) take(static_cast<std::int64_t>(2 * h + 1));
        for (std::size_t h = 0; h < 8 * kEvenHalfBytes; ++h)
            if (bit(at + kEvenHalfAt, h)) take(static_cast<std::int64_t>(2 * h + kFirstEvenPosition));
    }
}

std::uint64_t CRawLineLayout::SequencePosition() const {
    const std::uint64_t colours = m_setup.colour ? 3 : 1;
    // A byte offset in the line, whatever the sample size: in colour 169 at 1200 dpi and 84 in the
    // other modes, in grey 57 and 28.
    return m_mode->dpi == 1200 ? colours * 56 + 1 : colours * 28;
}

// Finds where the same byte ends up when the line is read in real-pixel order. In 16-bit colour at
// 1200 dpi byte 169 is pixel 28, byte 1, so this looks for the selected position of camera 0 that
// carries pixel 28. The answer is -1 if it was not selected.
std::int64_t CRawLineLayout::RealPixelSequencePosition() const {
    if (m_selected.empty()) return -1;
    const std::uint64_t sample = static_cast<std::uint64_t>(m_setup.bytesPerSample);
    const std::uint64_t colours = m_setup.colour ? 3 : 1;
    const std::uint64_t p = SequencePosition();
    const std::int32_t pixel = static_cast<std::int32_t>(p / (colours * sample));
    const std::uint64_t within = p % (colours * sample);
    const std::vector<std::int32_t>& stream = m_mode->cameras[0].stream[m_setup.colour ? 1 : 0];
    const std::vector<std::int32_t>& selected = m_selected[0];
    for (std::size_t j = 0; j < selected.size(); ++j)
        if (stream[static_cast<std::size_t>(selected[j])] == pixel)
            return static_cast<std::int64_t>(m_cameraOffset[0] + j * colours * sample + within);
    return -1;
}

CRawLineLayout::CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                               const std::vector<std::vector<std::uint8_t>>& controlMemory,
                               std::shared_ptr<CAnalogFrontEnd> frontEnd)
    : CRawLineLayout(std::move(model), setup, controlMemory, std::move(frontEnd), true) {}

CRawLineLayout::CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                               const std::vector<std::vector<std::uint8_t>>& controlMemory,
                               std::shared_ptr<CAnalogFrontEnd> frontEnd, bool chartLines)
    : m_model(std::move(model)), m_frontEnd(std::move(frontEnd)), m_setup(setup) {
    static std::atomic<std::uint64_t> s_layouts{0};
    // Ids start at 1, so the 0 that RenderBytes begins with matches no layout. An address would
    // not do as the mark, since a new layout can take the place of a destroyed one.
    m_id = ++s_layouts;
    if (!m_model) throw std::invalid_argument("no pipeline model");
    // m_mode points into the model, which m_model keeps alive for as long as this layout exists.
    m_mode = m_model->Mode(setup.modeDpi);
    if (!m_mode) throw std::invalid_argument("camera mode not offered by the model");
    if (m_setup.bytesPerSample != 1 && m_setup.bytesPerSample != 2) throw std::invalid_argument("bytes per sample");
    if (m_setup.dpiY == 0) throw std::invalid_argument("line pitch");
    const int scanMode = m_setup.colour ? 1 : 0;
    const std::uint64_t perPixel = static_cast<std::uint64_t>(m_setup.colour ? 3 : 1) * m_setup.bytesPerSample;
    int maxCamera = 0;
    m_selected.resize(m_mode->cameras.size());
    for (std::size_t c = 0; c < m_mode->cameras.size(); ++c) {
        const std::vector<std::int32_t>& stream = m_mode->cameras[c].stream[scanMode];
        static const std::vector<std::uint8_t> kNone;
        // A camera without control memory gets an empty block, selects nothing and adds no bytes
        // to the line.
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
            // For a stream of 5000 positions n is 625, so the even bits start at byte 312, or at
            // 314 with a gap of 16.
            const std::size_t even = n - n / 2 - 1 + static_cast<std::size_t>(m_mode->oddEvenGap[scanMode] / 8);
            for (std::size_t k = 1; k < stream.size(); k += 2)
                if (bit(0, k / 2)) m_selected[c].push_back(static_cast<std::int32_t>(k));
            for (std::size_t k = 0; k < stream.size(); k += 2)
                if (bit(even, k / 2)) m_selected[c].push_back(static_cast<std::int32_t>(k));
        } else if (m_mode->oddEven[scanMode] == OddEvenLayout::PerSegment) {
            SelectPerSegment(m_mode->cameras[c], stream, block, m_selected[c]);
        } else {
            for (std::size_t k = 0; k < stream.size(); ++k)
                if (bit(0, k)) m_selected[c].push_back(static_cast<std::int32_t>(k));
        }
        // The order in m_selected is the order of samples in the line. RenderKind, RenderRows and
        // the list of black samples all depend on it.
        m_bytesPerLine += m_selected[c].size() * perPixel;
        maxCamera = std::max(maxCamera, m_mode->cameras[c].coarseDelay);
    }
    const int* l = m_mode->lineDelay;
    // Grey uses the middle colour's delay, just as the rendering code passes colour 1 for it.
    // Being the largest sum, m_maxDelay keeps the lag in PageRow from going negative.
    m_maxDelay = maxCamera + (m_setup.colour ? std::max({l[0], l[1], l[2]}) : l[1]);
    std::uint64_t at = 0;
    for (std::size_t c = 0; c < m_selected.size(); ++c) {
        // The offsets must exist before RealPixelSequencePosition runs below, since it adds the
        // first camera's.
        m_cameraOffset.push_back(at);
        at += CameraBytes(static_cast<int>(c));
    }
    // The chart's lines (an optical layout draws every line of its own).
    if (chartLines)
        for (int kind = 0; kind <= kChartRowKinds; ++kind) RenderKind(kind, m_kindLines[kind]);
    m_realPixelSequence = RealPixelSequencePosition();
    if (m_frontEnd) {
        // The samples whose level the front ends set.
        const std::uint32_t sample = static_cast<std::uint32_t>(m_setup.bytesPerSample);
        // This byte position moves on for samples that are not black too, so it stays in step with
        // the line.
        std::uint32_t at = 0;
        for (std::size_t c = 0; c < m_selected.size(); ++c) {
            const CameraGeometry& cam = m_mode->cameras[c];
            const std::vector<std::int32_t>& stream = cam.stream[scanMode];
            for (const std::int32_t position : m_selected[c]) {
                const std::int32_t pixel = stream[static_cast<std::size_t>(position)];
                // Dummy and reference positions, with pixel -1, follow the front end's level just
                // like a black patch. The test for a negative pixel must come first, as it guards
                // the index.
                const bool black = pixel < 0 || cam.patch[static_cast<std::size_t>(pixel)] == PatchKind::Black;
                for (int k = 0; k < (m_setup.colour ? 3 : 1); ++k, at += sample)
                    if (black)
                        m_black.push_back({at, static_cast<std::int32_t>(c), m_setup.colour ? k : -1});
            }
        }
    }
}

CRawLineLayout::CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                               const std::vector<std::vector<std::uint8_t>>& controlMemory,
                               std::shared_ptr<CAnalogFrontEnd> frontEnd, RawOptics optics)
    : CRawLineLayout(std::move(model), setup, controlMemory, std::move(frontEnd), optics.model == nullptr) {
    if (!optics.model) return;
    // RenderLine uses the front end without a test on the optical path, so its absence must be
    // refused here.
    if (!m_frontEnd) throw std::invalid_argument("an optical model needs the front ends");
    if (optics.model->Config().cameras != static_cast<int>(m_mode->cameras.size()))
        throw std::invalid_argument("the optical model's cameras are not the scanner's");
    m_optics = std::move(optics);
    PrepareOptics();
}

std::uint64_t CRawLineLayout::CameraBytes(int camera) const {
    return m_selected[static_cast<std::size_t>(camera)].size() * (m_setup.colour ? 3u : 1u) *
           static_cast<std::uint64_t>(m_setup.bytesPerSample);
}

// Gives the page row, in 1200ths of an inch, that a camera and colour sees in a line; rows before
// the page are negative. The sensor with the largest delay is at the line's own place, and the
// others lag behind it.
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

// Renders one full line as if all cameras and colours saw this kind of row. Positions without a
// pixel and black patches stay 0 here; PutLevels overwrites them for the line in question when
// there is a front end.
void CRawLineLayout::RenderKind(int kind, std::vector<std::uint8_t>& out) const {
    out.assign(static_cast<std::size_t>(m_bytesPerLine), 0);
    const bool sixteen = m_setup.bytesPerSample == 2;
    const int dpi = m_mode->dpi;
    const std::int64_t paper = m_mode->paperPixels;
    const std::uint32_t width = m_model->WidthUnits();
    // The background kind has no chart row; its 0 is a placeholder that the colour choice below
    // does not use.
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
                // Patches come before the paper position, so a white patch stays white wherever
                // PaperX puts it. Pixels before the first image area have a negative x and show
                // the background.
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
    // A buffer shorter than a line is left untouched, and the caller is not told.
    if (out.size() < m_bytesPerLine) return;
    if (m_optics.model) {
        // The sequence bytes go in after the drawing, which would otherwise overwrite them.
        RenderOptics(line, out);
        // The line still carries the sequence number of the offsets in effect.
        const int sequence = m_frontEnd->SequenceNr(line);
        if (sequence >= 0 && SequencePosition() < m_bytesPerLine)
            out[static_cast<std::size_t>(SequencePosition())] = static_cast<std::uint8_t>(sequence);
        // This index needs no check against the line's length, since it was derived from a sample
        // that is in the line.
        if (sequence >= 0 && m_realPixelSequence >= 0)
            out[static_cast<std::size_t>(m_realPixelSequence)] = static_cast<std::uint8_t>(sequence);
        return;
    }
    RenderRows(line, out);
    if (!m_frontEnd) return;
    // Kept per thread, so rendering many lines does not allocate anew and threads do not share the
    // buffer.
    thread_local std::vector<int> levels;
    int sequence = -1;
    m_frontEnd->LevelsOf(line, levels, sequence);
    PutLevels(levels.data(), levels.size(), sequence, out);
}

// Copies the picture part of a line from the pre-rendered kinds. This goes camera by camera, as
// staggered cameras can see different rows in the same line.
void CRawLineLayout::RenderRows(std::uint64_t line, std::span<std::uint8_t> out) const {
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
        // Where the three colours see the same kind of row, one copy does for the whole camera.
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

// Needs a line already filled by RenderRows, and replaces its black samples and sequence bytes.
// Both RenderLine and BytePieces end with it, so their lines come out alike.
void CRawLineLayout::PutLevels(const int* levels, std::size_t count, int sequence, std::span<std::uint8_t> out) const {
    const std::size_t sample = static_cast<std::size_t>(m_setup.bytesPerSample);
    for (const BlackSample& b : m_black) {
        const std::size_t which = static_cast<std::size_t>(4 * b.camera + (b.colour >= 0 ? b.colour : 3));
        const int level = which < count ? levels[which] : 0;
        if (sample == 2) {
            // The level is the high byte of a 16-bit sample: level 16 is stored as 0, 16 and reads
            // as 4096.
            out[b.at] = 0;
            out[b.at + 1] = static_cast<std::uint8_t>(level);
        } else {
            out[b.at] = static_cast<std::uint8_t>(level);
        }
    }
    if (sequence >= 0 && SequencePosition() < m_bytesPerLine)
        out[static_cast<std::size_t>(SequencePosition())] = static_cast<std::uint8_t>(sequence);
    if (sequence >= 0 && m_realPixelSequence >= 0)
        out[static_cast<std::size_t>(m_realPixelSequence)] = static_cast<std::uint8_t>(sequence);
}

void CRawLineLayout::RenderBytes(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // With nothing selected there is no line to divide by, so the range is filled with zeros.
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
        // The id keeps layouts apart that are read in turn on one thread.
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

// The key holds the kinds of rows, then the levels, then the sequence number. Together with the
// layout these fix every byte of a chart line, so lines with equal keys can share one copy. A new
// influence on the bytes would have to be added here.
void CRawLineLayout::KeyOf(std::uint64_t line, std::vector<int>& key) const {
    key.clear();
    for (std::size_t c = 0; c < m_selected.size(); ++c) {
        const int camera = static_cast<int>(c);
        if (m_setup.colour)
            for (int k = 0; k < 3; ++k) key.push_back(KindOf(line, camera, k));
        else
            key.push_back(KindOf(line, camera, 1));
    }
    if (!m_frontEnd) return;
    thread_local std::vector<int> levels;
    int sequence = -1;
    m_frontEnd->LevelsOf(line, levels, sequence);
    key.insert(key.end(), levels.begin(), levels.end());
    key.push_back(sequence);
}

// Describes a byte range as spans into kept lines, without copying them. The spans remain tied to
// m_kept, so its entries must stay in place and unchanged while a caller uses them. A false answer
// leaves pieces as it was.
bool CRawLineLayout::BytePieces(std::uint64_t offset, std::uint64_t length,
                                std::vector<std::span<const std::uint8_t>>& pieces) const {
    if (m_bytesPerLine == 0 || m_optics.model) return false;  // optical lines differ in their noise
    const std::size_t first = pieces.size();
    thread_local std::vector<int> key;
    const std::size_t rows = m_selected.size() * (m_setup.colour ? 3 : 1);  // the key's kinds of rows
    // Held for the whole range, so two threads cannot both add the same line. KeyOf takes the
    // front end's lock inside this one; the opposite order elsewhere could deadlock.
    std::lock_guard lock(m_keptMutex);
    for (std::uint64_t done = 0; done < length;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t line = at / m_bytesPerLine;
        const std::uint64_t in = at % m_bytesPerLine;
        KeyOf(line, key);
        auto it = m_kept.find(key);
        if (it == m_kept.end()) {
            if (m_keptBytes + m_bytesPerLine > m_keptLimit) {
                // Pieces added by this call are taken back, while entries from before it remain.
                // Lines already rendered stay kept for later calls.
                pieces.resize(first);
                return false;
            }
            // Rendered with the levels of the key, so the line is what the key says.
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_bytesPerLine), 0);
            RenderRows(line, bytes);
            if (m_frontEnd)
                PutLevels(key.data() + rows, key.size() - rows - 1, key.back(), bytes);
            it = m_kept.emplace(key, std::move(bytes)).first;
            m_keptBytes += m_bytesPerLine;
        }
        const std::uint64_t n = std::min(m_bytesPerLine - in, length - done);
        pieces.emplace_back(it->second.data() + in, static_cast<std::size_t>(n));
        done += n;
    }
    return true;
}

// A lower limit discards nothing: lines already kept are still served, and only additions are
// refused.
void CRawLineLayout::SetKeptLinesLimit(std::uint64_t bytes) {
    std::lock_guard lock(m_keptMutex);
    m_keptLimit = bytes;
}

std::uint64_t CRawLineLayout::KeptLinesLimit() const {
    std::lock_guard lock(m_keptMutex);
    return m_keptLimit;
}

std::uint64_t CRawLineLayout::KeptLineBytes() const {
    std::lock_guard lock(m_keptMutex);
    return m_keptBytes;
}

}  // namespace qlnemu
