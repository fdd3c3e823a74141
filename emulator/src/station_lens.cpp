// The test station's lens correction and width scaling of page-mode lines:
// with correction table 1 selected (SEND data type 131 qualifier 0) the lens
// correction it keeps (data type 131 qualifier 2: per camera 16 areas of a
// factor and a start, 8 bytes each) and the calibration X scaling (buffer 3,
// bytes 0-3) correct the page; with table 0 neither does. The read-only X
// scaling of buffer 3 bytes 4-7 scales every page. A scanner without the
// software pipeline (page 0xC1 byte 124 bit 0 clear) corrects its lenses in
// the firmware, on the sensor lines themselves: with table 1 its raw camera
// lines (every scan code other than 0, the ruler's 0xE0) show the kept lens
// correction too, in each camera's own columns from its first sensor pixel,
// each camera keeping its column count; the X scaling is a page matter.
#include "emulated_scanner.h"

#include <algorithm>

#include "big_endian.h"

namespace qlnemu {

namespace {

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint8_t kLensType = 131;
constexpr std::uint16_t kTableQualifier = 0;
constexpr std::uint16_t kAreasQualifier = 2;
constexpr std::size_t kAreasPerCamera = 16;
constexpr std::size_t kAreaBytes = 8;
constexpr std::uint8_t kScalingBuffer = 3;
constexpr std::size_t kCalibrationX = 0;
constexpr std::size_t kFixedX = 4;
// Thousandths of a percent.
constexpr double kScalingUnit = 100000.0;

std::int32_t SignedAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (b.size() < at + 4) return 0;
    return static_cast<std::int32_t>(be::Be32(b.data() + at));
}

}  // namespace

std::shared_ptr<const optics::PageColumnCorrection> CEmulatedScanner::PageColumns(const optics::LineRequest& r) const {
    if (!m_optics || r.dpiX <= 0) return nullptr;
    const bool firmwareLens = (PageByte(0xC1, 124) & 0x01) == 0;
    if (r.cameraMode && !firmwareLens) return nullptr;
    auto sent = [&](std::uint16_t qualifier) -> const std::vector<std::uint8_t>* {
        const auto it = m_sent.find(std::uint32_t{kLensType} << 16 | qualifier);
        return it == m_sent.end() ? nullptr : &it->second;
    };
    const auto* table = sent(kTableQualifier);
    const bool corrected = table && !table->empty() && (*table)[0] == 1;
    std::vector<std::uint8_t> scaling;
    if (const auto it = m_buffers.find(kScalingBuffer); it != m_buffers.end()) scaling = it->second;
    double scale = 1.0 + SignedAt(scaling, kFixedX) / kScalingUnit;
    if (corrected) scale *= 1.0 + SignedAt(scaling, kCalibrationX) / kScalingUnit;
    if (r.cameraMode) scale = 1.0;
    auto out = std::make_shared<optics::PageColumnCorrection>();
    out->scale = scale > 0 ? scale : 1.0;
    const auto* areas = sent(kAreasQualifier);
    if (corrected && areas) {
        // The starts are the camera's own columns, doubled, at the resolution
        // of the window the record was sent after (else the DPI mode's); with
        // the software pipeline they are absolute sensor pixels, not doubled,
        // and the page counts from the camera's start.
        const int mode = m_lensRecordDpi > 0 ? m_lensRecordDpi : SelectedModeDpi();
        const double toLine = mode > 0 ? static_cast<double>(r.dpiX) / mode : 1.0;
        const std::size_t cameras = std::min<std::size_t>(
            static_cast<std::size_t>(m_optics->Config().cameras), areas->size() / (kAreasPerCamera * kAreaBytes));
        for (std::size_t c = 0; c < cameras; ++c) {
            double first = 0;
            if (!firmwareLens)
                first = c < r.startStop.size() ? r.startStop[c].first
                                               : m_optics->PageStartStop(static_cast<int>(c), r.dpiX).first;
            for (std::size_t k = 0; k < kAreasPerCamera; ++k) {
                const std::size_t at = (c * kAreasPerCamera + k) * kAreaBytes;
                optics::PageColumnCorrection::Area area;
                area.factor = be::Be32(areas->data() + at);
                const double start = static_cast<std::int32_t>(be::Be32(areas->data() + at + 4));
                area.start = firmwareLens ? start / 2.0 * toLine : start * toLine - first;
                out->lens[c].push_back(area);
            }
        }
    }
    if (out->scale == 1.0 && std::all_of(out->lens.begin(), out->lens.end(), [](const auto& l) { return l.empty(); }))
        return nullptr;
    return out;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::ScalingBufferWrite(std::uint8_t id, std::size_t offset,
                                                                              std::span<const std::uint8_t> data) {
    if (id != kScalingBuffer || !m_optics) return std::nullopt;
    if (offset + data.size() > kFixedX) return Check(kInvalidFieldInList, "the fixed X scaling is read-only");
    return std::nullopt;
}

}  // namespace qlnemu
