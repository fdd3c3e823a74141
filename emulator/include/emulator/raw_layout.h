// The raw camera lines a pipeline scanner delivers for one scan: for every
// camera the sensor positions its control memory selects, in sensor order,
// cameras one after the other; each image pixel shows the synthetic chart
// where that camera sees the page, patches show black or white, reference
// and dummy positions black. Staggered cameras and colour line delays see the
// page a number of lines ahead, as the model says. No I/O.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/pipeline_model.h"
#include "emulator/test_chart.h"

namespace qlnemu {

// What the lines a raw scan keeps for sending (CRawLineLayout::BytePieces) may take.
inline constexpr std::uint64_t kKeptRawLineBytes = 256ull << 20;

struct RawScanSetup {
    int modeDpi = 0;            // camera mode
    bool colour = false;
    int bytesPerSample = 1;     // 1 or 2 (16-bit samples little-endian)
    std::uint16_t dpiY = 0;     // line pitch of the page
    std::uint32_t offsetY = 0;  // top of the page window, 1/1200 inch
    std::uint64_t lines = 0;    // raw lines of the scan
};

// The analogue front ends of the cameras during one scan. The offsets of the
// AGO block (buffer 0x38: per camera c and colour k the first offset at byte
// 24c + 8k, the grey offsets of group g at 24C + 8c + 4g, 16 bits big-endian;
// byte 32C of a write the sequence number) set the black level of the black
// positions (reference, dummy and black-patch pixels), per camera and colour:
// one step of an offset is one step of the 8-bit level. Offsets written
// during a scan take effect kAgoDelayLines raw lines after the line being
// delivered, and from then on the byte at the sequence position of every
// raw line carries the sequence number that came with them. At the default
// offsets black is 0, as without front ends. The block's layout is the one a
// test station's buffer 56 has (per camera and colour block an entry of even
// offset, even gain, odd offset, odd gain), so a station with an optical
// model reads its gains and offsets line by line through the same timeline.
inline constexpr int kAgoDelayLines = 3;
inline constexpr std::uint16_t kAgoDefaultOffset = 128;

class CAnalogFrontEnd {
public:
    // `block`: the AGO block at the start of the scan (short: default offsets).
    CAnalogFrontEnd(int cameras, std::span<const std::uint8_t> block);
    // The AGO block a scanner starts with: every offset kAgoDefaultOffset.
    static std::vector<std::uint8_t> DefaultBlock(int cameras);
    // The 8-bit black level of an offset of camera c, colour k (0..255).
    static int LevelOf(int offset, int camera, int colour);

    // A write of the block (32C bytes, optionally the sequence number) from raw line `fromLine` on.
    void Apply(std::uint64_t fromLine, std::span<const std::uint8_t> block);
    // Black level on a line; colour -1: the grey offset of group 0.
    int BlackLevel(std::uint64_t line, int camera, int colour) const;
    // The sequence number a line carries, -1 before the first write.
    int SequenceNr(std::uint64_t line) const;
    // The whole block in effect on a line (32C bytes, big-endian values, no sequence number).
    std::vector<std::uint8_t> BlockAt(std::uint64_t line) const;
    // Every level of a line at once: 4c + k for colour k of camera c, 4c + 3
    // for the grey level; the line's sequence number.
    void LevelsOf(std::uint64_t line, std::vector<int>& levels, int& sequence) const;

private:
    struct Setting {
        std::uint64_t from = 0;
        std::vector<std::uint16_t> values;  // 16 per camera, host order
        int sequence = -1;
    };
    const Setting& At(std::uint64_t line) const;
    int m_cameras;
    mutable std::mutex m_mutex;
    std::vector<Setting> m_settings;  // by `from`, ascending
};

// A pipeline scanner that sees a physical world: the optical model gives
// every sample its light (the sheet under the camera, the LED at the working
// drives, the pixel's response and dark level, the front end's gain and
// offset of the AGO block in effect on the line, noise). The model's cameras
// are the pipeline model's; the geometry (which page x a pixel sees, the
// staggered rows, the colour line delays) stays the pipeline model's.
struct RawOptics {
    std::shared_ptr<const optics::COpticalModel> model;
    std::array<std::array<int, 3>, optics::kMaxCameras> drives{};     // R, G, B
    std::array<std::array<int, 3>, optics::kMaxCameras> panDrives{};  // grey scans
    std::uint64_t scan = 0;  // key of the noise
    // The sheet row (inch) that the page's row 0 sees: the paper's position
    // when the scan started plus the sheet's lead. The lamps of row 1 (the
    // even cameras) and of row 2 (the odd ones) that the window switched
    // off: those cameras' samples get no light.
    double sheetRowInch = 0;
    bool row1LampsOff = false, row2LampsOff = false;
    // A window without a length (the library's measuring scans) or one that
    // does not move the paper (speed byte 255 or 254) looks at the rows
    // where it started in every line, as an optical preset's does: the
    // paper stands still.
    bool stillPaper = false;
};
// Reflectance of the pipeline scanner's own calibration patches under the optical model.
inline constexpr double kOpticsWhitePatch = 0.88;
inline constexpr double kOpticsBlackPatch = 0.03;

class CRawLineLayout {
public:
    // controlMemory[c]: the block the library wrote for camera c (one bit per
    // sensor position, least significant bit first, in the mode's odd/even
    // layout); a missing or short block selects nothing beyond its end.
    // Per-segment layout: segment s of the camera (segmentBits positions
    // ending (segments - s - 1) x segmentBits before the camera's end rounded
    // up to a byte) has the 512-byte block at s x 512: bit j of bytes 10 ..
    // 235 selects odd position 2j + 1 of the segment, bit j of bytes 236 ..
    // 460 even position 2j + 18 (the first nine even positions have no bit);
    // the segment's odd positions go out first, then its even ones.
    // Throws std::invalid_argument for a mode the model does not have or a
    // layout that is not emulated.
    // `frontEnd`: the black level of the black positions follows its offsets
    // (none: black is 0).
    CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                   const std::vector<std::vector<std::uint8_t>>& controlMemory,
                   std::shared_ptr<CAnalogFrontEnd> frontEnd = nullptr);
    // The same with the optical model giving the light (needs a front end;
    // throws std::invalid_argument when the model's cameras are not the
    // pipeline model's). Lines are never kept: each has its own noise.
    CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                   const std::vector<std::vector<std::uint8_t>>& controlMemory,
                   std::shared_ptr<CAnalogFrontEnd> frontEnd, RawOptics optics);
    bool HasOptics() const { return m_optics.model != nullptr; }
    // The optical model's paper stands still during this scan (RawOptics::stillPaper).
    bool StillPaper() const { return m_optics.model != nullptr && m_optics.stillPaper; }
    CAnalogFrontEnd* FrontEnd() const { return m_frontEnd.get(); }
    // Byte of a raw line that carries the sequence number of the offsets.
    std::uint64_t SequencePosition() const;
    // The same number for the library's pipeline: the byte of the raw line
    // that ends up at SequencePosition() of a line made of every camera's
    // real pixels in order (the measuring scan's lines), -1 when no
    // delivered position is that pixel. Written as well.
    std::int64_t RealPixelSequencePosition() const;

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

    // Bytes [offset, offset + length) of the raw scan as pieces of lines the
    // layout keeps rendered, to be sent without a copy (as a scanner sends
    // from its own memory). Two raw lines whose cameras and colours see the
    // same kinds of chart rows, at the same black levels and sequence number
    // of the front ends, are the same bytes: each such line is rendered once,
    // when first asked for, and kept as long as the layout. The pieces stay
    // valid as long as the layout. false, with nothing added, when a new line
    // would take the kept lines beyond KeptLinesLimit(): the caller renders
    // those bytes (RenderBytes) instead.
    bool BytePieces(std::uint64_t offset, std::uint64_t length,
                    std::vector<std::span<const std::uint8_t>>& pieces) const;
    // Bytes the kept lines may take (default kKeptRawLineBytes); bytes they take.
    void SetKeptLinesLimit(std::uint64_t bytes);
    std::uint64_t KeptLinesLimit() const;
    std::uint64_t KeptLineBytes() const;

private:
    // The layout, with the lines of the chart's kinds of rows or without.
    CRawLineLayout(std::shared_ptr<const CPipelineModel> model, const RawScanSetup& setup,
                   const std::vector<std::vector<std::uint8_t>>& controlMemory,
                   std::shared_ptr<CAnalogFrontEnd> frontEnd, bool chartLines);
    // The raw line with every camera and colour on one kind of chart row
    // (kChartRowKinds: the page's background before it).
    void RenderKind(int kind, std::vector<std::uint8_t>& out) const;
    // The positions a per-segment block selects, in the order they are delivered.
    static void SelectPerSegment(const CameraGeometry& cam, const std::vector<std::int32_t>& stream,
                                 const std::vector<std::uint8_t>& block, std::vector<std::int32_t>& out);
    int KindOf(std::uint64_t line, int camera, int colour) const;
    // A raw line without the front ends' levels: each camera's samples from its rows' kind lines.
    void RenderRows(std::uint64_t line, std::span<std::uint8_t> out) const;
    // The front ends' black levels (as LevelsOf gives them) and sequence number written into a line.
    void PutLevels(const int* levels, std::size_t count, int sequence, std::span<std::uint8_t> out) const;

    // A raw line from the optical model (raw_optics.cpp).
    void RenderOptics(std::uint64_t line, std::span<std::uint8_t> out) const;
    RawOptics m_optics;
    // What stays the same in every optical line of the scan, made once by
    // PrepareOptics: per delivered position its pixel's parity, what it
    // sees, the page x of its footprint, its dark level and responses, and
    // per camera the light of each colour at the scan's drives.
    struct OpticsPosition {
        enum Kind : std::uint8_t { Unlit, WhitePatch, BlackPatch, Page, Beside };
        Kind kind = Unlit;
        std::uint8_t odd = 0;
        std::int64_t x = 0;     // page x, mode pixels
        double x0 = 0, x1 = 0;  // inch
        bool onPaper = false;   // the footprint lies across the paper's width
        double dark = 0;
        double response[3] = {0, 0, 0};
    };
    void PrepareOptics();
    std::vector<OpticsPosition> m_opticsPositions;  // cameras one after the other, in delivery order
    std::vector<std::array<double, 3>> m_opticsLight;

    struct BlackSample {
        std::uint32_t at;  // byte of the sample in a raw line
        std::int32_t camera;
        std::int32_t colour;  // -1 grey
    };
    std::shared_ptr<const CPipelineModel> m_model;
    std::shared_ptr<CAnalogFrontEnd> m_frontEnd;
    std::vector<BlackSample> m_black;
    const ModeGeometry* m_mode = nullptr;
    RawScanSetup m_setup;
    std::vector<std::vector<std::int32_t>> m_selected;  // sensor positions per camera
    std::uint64_t m_bytesPerLine = 0;
    int m_maxDelay = 0;  // the largest camera + colour delay of the scan, pixels of the camera mode
    std::uint64_t m_id = 0;  // unique per layout: names the line a thread keeps
    std::vector<std::uint64_t> m_cameraOffset;  // first byte of each camera in a raw line
    std::int64_t m_realPixelSequence = -1;
    // A raw line is a copy of pieces of these: one line per kind of row.
    std::vector<std::uint8_t> m_kindLines[kChartRowKinds + 1];
    // What a raw line's bytes depend on: the kind of row each camera and
    // colour sees, then (with front ends) the line's levels and sequence number.
    void KeyOf(std::uint64_t line, std::vector<int>& key) const;
    // The lines kept for BytePieces by their key; an entry is never changed
    // nor removed while the layout lives, so pieces of it stay valid.
    mutable std::mutex m_keptMutex;
    mutable std::map<std::vector<int>, std::vector<std::uint8_t>> m_kept;
    mutable std::uint64_t m_keptBytes = 0;
    std::uint64_t m_keptLimit = kKeptRawLineBytes;
};

}  // namespace qlnemu
