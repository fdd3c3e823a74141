// A scanner whose image is assembled by the library's software pipeline, as
// the emulator plays it: its cameras, their sensor output order, image areas,
// calibration patches, overlaps and delays at each camera mode, taken from the
// model catalogue (pipeline/models) for one family code, and the inquiry
// fields such a scanner reports. No I/O; built once per emulated scanner.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qlnemu {

// The two models the emulator offers: a CIS scanner (six cameras in two
// staggered rows) and a CCD scanner (five cameras, colour line delays).
inline constexpr std::uint8_t kPipelineCisFamily = 2;
inline constexpr std::uint8_t kPipelineCcdFamily = 28;

enum class OddEvenLayout : std::uint8_t { None, PerCamera, PerSegment };

// What a sensor position or a real pixel shows besides the chart.
enum class PatchKind : std::uint8_t { None, Black, White };

// One camera at one camera mode.
struct CameraGeometry {
    // Sensor output positions in order, per scan mode (0 grey, 1 colour):
    // the real pixel index of the camera, or -1 for a reference or dummy
    // position. The control memory has one bit per position.
    std::vector<std::int32_t> stream[2];
    std::int32_t realPixels = 0;
    std::int32_t imageFirst = 0;   // image area, real pixel indexes (inclusive)
    std::int32_t imageLast = -1;
    std::vector<PatchKind> patch;  // per real pixel: a calibration patch instead of the page
    std::int32_t coarseDelay = 0;  // lines this camera sees the page ahead of the trailing row
    std::int64_t paperStart = 0;   // page x (mode pixels) of imageFirst
    // Segments of the camera's sensor and the bits of control memory each
    // covers in the per-segment odd/even layout ((total positions /
    // segments) / 8 bytes); 0 without segments.
    int segments = 0;
    std::int32_t segmentBits = 0;
};

struct ModeGeometry {
    int dpi = 0;
    std::vector<CameraGeometry> cameras;
    int lineDelay[3] = {0, 0, 0};    // lines colour R, G, B is seen ahead
    // Control memory layout per scan mode (0 grey, 1 colour): odd/even pixels
    // read through separate channels. None: one bit per sensor position in
    // order. PerCamera: the camera's odd positions first, then (gap bits
    // further on) its even positions, delivered in that order. PerSegment:
    // per segment a 512-byte block of the camera's 1536 bytes (odd half from
    // byte 10, even half from byte 236), the segment's odd positions
    // delivered first, then its even positions (raw_layout.h).
    OddEvenLayout oddEven[2] = {OddEvenLayout::None, OddEvenLayout::None};
    int oddEvenGap[2] = {0, 0};      // bits between the halves (PerCamera)
    std::int64_t paperPixels = 0;    // page width in mode pixels (the image areas and their gaps)
    // Missing pixels at the joints of a camera's sensor chips, the same on
    // every camera: {real pixel, count}, the page positions that no pixel
    // sees just before that real pixel.
    std::vector<std::pair<std::int32_t, std::int32_t>> gaps;
    // Page positions between real pixels a and b (a <= b) that no pixel sees.
    std::int64_t GapsBetween(std::int32_t a, std::int32_t b) const;
};

class CPipelineModel {
public:
    // The model of a family code of the catalogue; null when the catalogue
    // has no model with sensor layouts for it.
    static std::shared_ptr<const CPipelineModel> ForFamily(std::uint8_t family);

    std::uint8_t Family() const { return m_family; }
    int Cameras() const { return m_cameras; }
    // Page 0xC1 byte 125: bit 0 300, bit 1 600, bit 2 1200 dpi.
    std::uint8_t ModeFlags() const { return m_modeFlags; }
    const std::vector<ModeGeometry>& Modes() const { return m_modes; }
    const ModeGeometry* Mode(int dpi) const;
    // The mode the scanner starts in (the lowest).
    int DefaultModeDpi() const { return m_modes.front().dpi; }
    int OpticalDpi() const { return m_modes.back().dpi; }
    std::uint32_t WidthUnits() const { return m_widthUnits; }  // 1/1200 inch
    std::uint8_t LineDelayCode() const { return m_lineDelayCode; }  // page 0xC4 byte 56

    // Page x (mode pixels) that real pixel `pixel` of `camera` sees; outside
    // [0, paperPixels) it sees the background beside the page.
    static std::int64_t PaperX(const ModeGeometry& mode, int camera, int pixel);

    // Writes the fields of a pipeline scanner into an inquiry page (255
    // bytes) that already holds the emulator's common fields.
    void FillInquiryPage(std::uint8_t page, std::vector<std::uint8_t>& p) const;

private:
    std::uint8_t m_family = 0;
    int m_cameras = 0;
    std::uint8_t m_modeFlags = 0;
    std::uint8_t m_lineDelayCode = 0;
    std::uint8_t m_paddingCode = 0;
    std::uint32_t m_widthUnits = 0;
    std::uint16_t m_coarseDelay100mm = 0;
    std::vector<ModeGeometry> m_modes;
};

}  // namespace qlnemu
