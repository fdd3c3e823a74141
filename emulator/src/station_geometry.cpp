// The test station's camera geometry: start/stop positions (buffers 146 and
// 152), patch areas (151), the camera's pixel count (156), the camera block
// and low-pass displacement table (READ data type 0xFF, qualifiers 2 and 3)
// and the lens correction (data type 0x83), with the values a calibrated
// scanner of its width and camera count would hold.
#include "emulated_scanner.h"

#include <algorithm>

namespace qlnemu {

namespace {

constexpr std::uint8_t kStartStopBuffer = 146;
constexpr std::uint8_t kPatchBuffer = 151;
constexpr std::uint8_t kSecondStartStopBuffer = 152;
constexpr std::uint8_t kPixelCountBuffer = 156;
constexpr std::size_t kMaxCameras = 8;
constexpr std::size_t kPatchRecord = 12;
constexpr std::uint8_t kLensType = 0x83;
constexpr std::uint8_t kLensAreasPerCamera = 16;
constexpr std::uint32_t kNeutralLensFactor = 100000;
constexpr std::uint8_t kResolutionBuffer = 224;
constexpr std::uint8_t kStartStopItem = 23;
constexpr std::uint32_t kStartStopItemMargin = 32;  // 1/1200 inch

// The camera border line: a bright line whose pixels at each border between
// two cameras, and two on either side of it, are dark.
constexpr std::uint8_t kBorderLineBright = 200;
constexpr std::uint8_t kBorderLineDark = 2;
constexpr std::uint64_t kBorderLineHalfGap = 2;

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

}  // namespace

std::size_t CEmulatedScanner::GeometryCameras() const {
    return std::clamp<std::size_t>(m_settings.cameraCount, 1, kMaxCameras);
}

// One line across the scanner's width at the selected resolution (the
// highest one before any is selected); camera b's share starts at pixel
// b x pixels / cameras.
std::vector<std::uint8_t> CEmulatedScanner::CameraBorderLine() const {
    std::uint32_t dpi = (std::uint32_t{PageByte(0xC3, 10)} << 8) | PageByte(0xC3, 11);
    if (const auto it = m_buffers.find(kResolutionBuffer); it != m_buffers.end() && it->second.size() >= 2)
        dpi = (std::uint32_t{it->second[0]} << 8) | it->second[1];
    const std::uint64_t pixels = std::uint64_t{m_settings.widthUnits} * dpi / 1200;
    const std::uint64_t k = m_settings.colourCapability != 0 ? 3 : 1;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(pixels * k), kBorderLineBright);
    const std::size_t cameras = GeometryCameras();
    for (std::size_t b = 1; b < cameras; ++b) {
        const std::uint64_t border = b * pixels / cameras;
        const std::uint64_t first = border - std::min(border, kBorderLineHalfGap);
        const std::uint64_t end = std::min(pixels, border + kBorderLineHalfGap + 1);
        std::fill(line.begin() + static_cast<std::ptrdiff_t>(first * k), line.begin() + static_cast<std::ptrdiff_t>(end * k),
                  kBorderLineDark);
    }
    return line;
}

void CEmulatedScanner::InitStationGeometry() {
    const std::size_t n = GeometryCameras();
    const std::uint32_t share = m_settings.widthUnits / static_cast<std::uint32_t>(n);
    // Each camera sees its share of the width and 16 pixels of the next.
    auto& startStop = m_buffers[kStartStopBuffer];
    auto& second = m_buffers[kSecondStartStopBuffer];
    startStop.assign(4 * n, 0);
    second.assign(4 * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t start = static_cast<std::uint32_t>(i) * share + 16;
        const std::uint32_t stop = static_cast<std::uint32_t>(i + 1) * share - 1;
        Put16(startStop.data() + 4 * i, start);
        Put16(startStop.data() + 4 * i + 2, stop);
        Put16(second.data() + 4 * i, static_cast<std::uint32_t>(2 * i));
        Put16(second.data() + 4 * i + 2, stop);
    }
    // Rows of 12-byte records: white patch, black patch and, on request, a
    // second white patch; the 8.8 intensities 200.0 white and 8.5 black.
    const std::size_t rows = m_settings.secondWhitePatch ? 3 : 2;
    auto& patches = m_buffers[kPatchBuffer];
    patches.assign(rows * n * kPatchRecord, 0);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t* record = patches.data() + (r * n + i) * kPatchRecord;
            const std::uint32_t start = static_cast<std::uint32_t>(i) * share + 100 + static_cast<std::uint32_t>(r) * 200;
            Put16(record, start);
            Put16(record + 2, start + 99);
            for (int k = 0; k < 4; ++k) Put16(record + 4 + 2 * k, r == 1 ? 0x0880 : 0xC800);
        }
    auto& pixels = m_buffers[kPixelCountBuffer];
    pixels.assign(8, 0);
    Put16(pixels.data() + 6, std::min<std::uint32_t>(share + 16, 0xFFFF));
}

bool CEmulatedScanner::GeometryBufferWrite(std::uint8_t id, std::size_t offset, std::span<const std::uint8_t> data,
                                           Outcome& o) {
    if (id != kStartStopBuffer) return false;
    // Written 6 bytes a camera (start, 1, stop, 1), read 4 bytes a camera.
    if (offset != 0 || data.empty() || data.size() % 6 != 0 || data.size() / 6 > kMaxCameras) {
        o = Check(0x2600, "start/stop length");
        return true;
    }
    auto& b = m_buffers[id];
    const std::size_t n = data.size() / 6;
    if (b.size() < 4 * n) b.resize(4 * n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* record = data.data() + 6 * i;
        std::copy_n(record, 2, b.begin() + static_cast<std::ptrdiff_t>(4 * i));
        std::copy_n(record + 3, 2, b.begin() + static_cast<std::ptrdiff_t>(4 * i + 2));
    }
    o.note = "start/stop of " + std::to_string(n) + " cameras";
    m_startStopByMode[GeometryModeDpi()] = b;
    return true;
}

int CEmulatedScanner::GeometryModeDpi() const {
    if (const auto it = m_buffers.find(kResolutionBuffer); it != m_buffers.end() && it->second.size() >= 2)
        return (it->second[0] << 8) | it->second[1];
    return (PageByte(0xC3, 10) << 8) | PageByte(0xC3, 11);
}

// Item 0x17: per camera the start and the width (pixels of the selected DPI
// mode) that the firmware proposes, a little inside the camera's share of
// the width. The read names no item, so a station answers it only when the
// test says so (Faults::itemAnswer 23): items 20 and 22 have its length.
std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::StartStopItemRead(std::uint32_t length,
                                                                             std::vector<std::uint8_t>& src) {
    const std::size_t n = GeometryCameras();
    if (length != 4 * n + 2) return std::nullopt;
    if (m_faults.refuseStartStopItem) return Check(0x2602, "no start/stop item");
    if (m_optics || m_kplates || m_faults.itemAnswer != kStartStopItem) return std::nullopt;
    const std::uint32_t share = m_settings.widthUnits / static_cast<std::uint32_t>(n);
    const std::uint64_t dpi = static_cast<std::uint64_t>(std::max(GeometryModeDpi(), 1));
    src.assign(length, 0);
    src[1] = kStartStopItem;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t start = (i * share + kStartStopItemMargin) * dpi / 1200;
        const std::uint64_t width = (share - 2 * kStartStopItemMargin) * dpi / 1200;
        Put16(src.data() + 2 + 4 * i, static_cast<std::uint32_t>(std::min<std::uint64_t>(start, 0xFFFF)));
        Put16(src.data() + 4 + 4 * i, static_cast<std::uint32_t>(std::min<std::uint64_t>(width, 0xFFFF)));
    }
    return Outcome{};
}

bool CEmulatedScanner::GeometryRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& src) {
    const std::size_t n = GeometryCameras();
    if (type == 0xFF && qualifier == 3) {
        // One signed byte per camera and colour: 16 bytes up to four cameras, else 32.
        src.assign(n > 4 ? 32 : 16, 0);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<std::uint8_t>(static_cast<int>(i / 4) - static_cast<int>(i % 4));
        return true;
    }
    if (type != kLensType) return false;
    if (const auto it = m_sent.find(std::uint32_t{type} << 16 | qualifier); it != m_sent.end()) {
        src = it->second;
        return true;
    }
    switch (qualifier) {
    case 0:  // correction table selected: none
    case 4:  // lost-pixel mask: off
        src.assign(1, 0);
        return true;
    case 3:
        src.assign(1, kLensAreasPerCamera);
        return true;
    case 2: {
        // Neutral correction: factor 1.0 (100000), positions spread over each camera.
        const std::size_t areas = kLensAreasPerCamera * n;
        src.assign(areas * 8, 0);
        const std::uint32_t share = m_settings.widthUnits / static_cast<std::uint32_t>(n);
        for (std::size_t a = 0; a < areas; ++a) {
            const std::size_t camera = a / kLensAreasPerCamera;
            const std::size_t k = a % kLensAreasPerCamera;
            Put32(src.data() + 8 * a, kNeutralLensFactor);
            Put32(src.data() + 8 * a + 4,
                  static_cast<std::uint32_t>(camera) * share + static_cast<std::uint32_t>(k) * (share / kLensAreasPerCamera));
        }
        return true;
    }
    default:
        return false;
    }
}


// Each camera's segment: kProfileGap dark bytes (0 and 1) at either end, then
// a dip to its lowest value kProfileDip bytes inside the lit part, then a
// level that tells colour and camera apart.
std::vector<std::uint8_t> CEmulatedScanner::LightProfile(std::uint8_t camera, std::uint8_t colour) const {
    if (m_optics) return OpticsLightProfile(camera, colour);
    constexpr std::size_t kSegment = 1200;
    constexpr std::size_t kProfileGap = 40;
    constexpr std::size_t kProfileDip = 12;
    const std::size_t cameras = camera == 255 ? GeometryCameras() : 1;
    std::vector<std::uint8_t> profile(cameras * kSegment);
    for (std::size_t c = 0; c < cameras; ++c) {
        const std::size_t which = camera == 255 ? c : camera;
        const int level = 150 + 20 * colour + 5 * static_cast<int>(which);
        for (std::size_t x = 0; x < kSegment; ++x) {
            std::uint8_t& v = profile[c * kSegment + x];
            if (x < kProfileGap || x >= kSegment - kProfileGap) {
                v = static_cast<std::uint8_t>(x % 2);
                continue;
            }
            const std::size_t inside = std::min(x - kProfileGap, kSegment - 1 - kProfileGap - x);
            v = inside < 2 * kProfileDip
                    ? static_cast<std::uint8_t>(20 + 6 * (inside > kProfileDip ? inside - kProfileDip : kProfileDip - inside))
                    : static_cast<std::uint8_t>(level + static_cast<int>(x % 5));
        }
    }
    return profile;
}

}  // namespace qlnemu
