// The raw camera lines a pipeline scanner delivers for one scan: for every
// camera the sensor positions its control memory selects, in sensor order,
// cameras one after the other; each image pixel shows the synthetic chart
// where that camera sees the page, patches show black or white, reference
// and dummy positions black. Staggered cameras and colour line delays see the
// page a number of lines ahead, as the model says. No I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "emulator/pipeline_model.h"
#include "emulator/test_chart.h"

namespace qlnemu {

struct RawScanSetup {
    int modeDpi = 0;            // camera mode
    bool colour = false;
    int bytesPerSample = 1;     // 1 or 2 (16-bit samples little-endian)
    std::uint16_t dpiY = 0;     // line pitch of the page
    std::uint32_t offsetY = 0;  // top of the page window, 1/1200 inch
    std::uint64_t lines = 0;    // raw lines of the scan
};

class CRawLineLayout {
public:
    // controlMemory[c]: the block the library wrote for camera c (one bit per
    // sensor position, least significant bit first, in the mode's odd/even
    // layout); a missing or short block selects nothing beyond its end.
    // Throws std::invalid_argument for a mode the model does not have or a
    // layout that is not emulated.
    CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                   const std::vector<std::vector<std::uint8_t>>& controlMemory);

    const RawScanSetup& Setup() const { return m_setup; }
    const ModeGeometry& Mode() const { return *m_mode; }
    int Cameras() const { return static_cast<int>(m_selected.size()); }
    // Sensor positions of camera c that are delivered, in delivery order.
    const std::vector<std::int32_t>& Selected(int camera) const { return m_selected[static_cast<std::size_t>(camera)]; }
    std::uint64_t CameraBytes(int camera) const;
    std::uint64_t BytesPerLine() const { return m_bytesPerLine; }
    std::uint64_t TotalBytes() const { return m_bytesPerLine * m_setup.lines; }

    // Page row (1/1200 inch from the top of the page; negative: the
    // background before it) that colour k (0 R, 1 G, 2 B; a grey scan is read
    // with the green row, 1) of camera c sees on raw line `line`. The leading
    // row sees the window's row of that line (top offset + line centre); a
    // row with less delay sees the page as much later.
    std::int64_t PageRow(std::uint64_t line, int camera, int colour) const;

    // One raw line (out.size() >= BytesPerLine()).
    void RenderLine(std::uint64_t line, std::span<std::uint8_t> out) const;
    // Bytes [offset, offset + out.size()) of the whole raw scan.
    void RenderBytes(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    // The raw line with every camera and colour on one kind of chart row
    // (kChartRowKinds: the page's background before it).
    void RenderKind(int kind, std::vector<std::uint8_t>& out) const;
    int KindOf(std::uint64_t line, int camera, int colour) const;

    std::shared_ptr<const CPipelineModel> m_model;
    const ModeGeometry* m_mode = nullptr;
    RawScanSetup m_setup;
    std::vector<std::vector<std::int32_t>> m_selected;  // sensor positions per camera
    std::uint64_t m_bytesPerLine = 0;
    int m_maxDelay = 0;  // the largest camera + colour delay of the scan, pixels of the camera mode
    std::uint64_t m_id = 0;  // unique per layout: names the line a thread keeps
    std::vector<std::uint64_t> m_cameraOffset;  // first byte of each camera in a raw line
    // A raw line is a copy of pieces of these: one line per kind of row.
    std::vector<std::uint8_t> m_kindLines[kChartRowKinds + 1];
};

}  // namespace qlnemu
