// A test station with an optical preset: what its cameras see comes from the
// optical model (sheet, targets, sensor, front ends, noise), and the buffers
// that steer the sensor (front end 56, drives 24, 25, 27 and 28, lamps in
// SET WINDOW byte 80) act on the lines; the geometry buffers, the camera
// block and the items of buffer 235 answer the model's truth.
#include "emulated_scanner.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "big_endian.h"
#include "emulator/optics_preset.h"
#include "emulator/spectral_colour.h"
#include "emulator/stitching_sheet.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint8_t kStoredDrivesBuffer = 24;
constexpr std::uint8_t kPanDrivesBuffer = 25;
constexpr std::uint8_t kLevelDrivesBuffer = 27;
constexpr std::uint8_t kCurrentDrivesBuffer = 28;
constexpr std::uint8_t kGainOffsetBuffer = 56;
constexpr std::uint8_t kAgoBuffer = 0x38;  // a pipeline scanner's gains and offsets
constexpr std::uint8_t kLineOffsetBuffer = 15;
constexpr std::uint8_t kStartStopBuffer = 146;
constexpr std::uint8_t kCalculationListBuffer = 225;
constexpr std::uint8_t kPatchBuffer = 151;
constexpr std::uint8_t kSecondStartStopBuffer = 152;
constexpr std::uint8_t kPixelCountBuffer = 156;
constexpr std::uint8_t kSubCisBuffer = 231;
constexpr std::uint8_t kOverlapBuffer = 232;
constexpr std::uint8_t kItemBuffer = 235;
constexpr int kGrayToneMatchItem = 31;
constexpr std::size_t kLinearityCameraBytes = 144;  // 9 levels of 4 colours of (in, out)
constexpr std::uint8_t kGrayToneMatchSwitchBuffer = 61;
constexpr std::size_t kDriveBlock = 48;       // 6 bytes a camera, 8 cameras
constexpr std::size_t kStoredDriveRecord = 64;  // 8 bytes a camera
constexpr std::size_t kPatchRecord = 12;
constexpr std::uint64_t kOpenEndedScanLines = 100000;
constexpr int kAgoDelay = kAgoDelayLines;
// A CIS noise block's constant start region.
constexpr std::uint8_t kNoiseLevel = 128;

std::uint32_t Fixed88(double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.99) * 256.0); }

std::vector<std::uint8_t> DriveBlock(const std::array<std::array<int, 3>, optics::kMaxCameras>& drives) {
    std::vector<std::uint8_t> b(kDriveBlock, 0);
    for (std::size_t c = 0; c < optics::kMaxCameras; ++c)
        for (std::size_t k = 0; k < 3; ++k)
            PutBe16(b.data() + 6 * c + 2 * k, static_cast<std::uint32_t>(drives[c][k]));
    return b;
}

void DrivesOf(const std::uint8_t* block, std::size_t stride, int cameras,
              std::array<std::array<int, 3>, optics::kMaxCameras>& drives) {
    for (int c = 0; c < cameras && c < optics::kMaxCameras; ++c)
        for (std::size_t k = 0; k < 3; ++k)
            drives[static_cast<std::size_t>(c)][k] = static_cast<int>(Be16(block + stride * static_cast<std::size_t>(c) + 2 * k));
}


// One line of R, G, B pixels through a 3 x 3 matrix; 16-bit samples are
// little-endian, as the model writes them.
void ApplyColourMatrix(const std::array<double, 9>& m, bool sixteenBit, std::vector<std::uint8_t>& line) {
    const std::size_t sample = sixteenBit ? 2 : 1, pixel = 3 * sample;
    const double top = sixteenBit ? 65535.0 : 255.0;
    for (std::size_t at = 0; at + pixel <= line.size(); at += pixel) {
        double in[3];
        for (std::size_t k = 0; k < 3; ++k)
            in[k] = sixteenBit ? static_cast<double>(line[at + 2 * k] | line[at + 2 * k + 1] << 8) : line[at + k];
        for (std::size_t k = 0; k < 3; ++k) {
            const double v = std::clamp(m[3 * k] * in[0] + m[3 * k + 1] * in[1] + m[3 * k + 2] * in[2], 0.0, top);
            const auto q = static_cast<std::uint32_t>(std::lround(v));
            if (sixteenBit) {
                line[at + 2 * k] = static_cast<std::uint8_t>(q & 0xFF);
                line[at + 2 * k + 1] = static_cast<std::uint8_t>(q >> 8);
            } else {
                line[at + k] = static_cast<std::uint8_t>(q);
            }
        }
    }
}

}  // namespace

void CEmulatedScanner::InitOptics() {
    optics::OpticsConfig config;
    try {
        config = OpticsConfigOf(m_settings);
        // The odd cameras trail by page 0xC4 bytes 58-59, 1/100 mm.
        const double stagger = (std::uint32_t{PageByte(0xC4, 58)} << 8 | PageByte(0xC4, 59)) / 2540.0;
        if (stagger > 0) config.staggerInch = stagger;
        optics::SheetOptions sheet;
        sheet.defects = m_settings.optics.sheetDefects;
        sheet.seed = m_settings.optics.seed;
        sheet.label = m_settings.optics.label;
        sheet.it8 = m_settings.optics.it8;
        sheet.rulerTopInch = optics::RulerSheetTopInch(m_familyCode);
        sheet.scaling2017SheetInch = m_settings.optics.scaling2017SheetInch;
        sheet.scaling2017ReferenceInch = m_settings.optics.scaling2017ReferenceInch;
        sheet.cameraInch = config.cameraInch;
        CameraSheetOptions(config, sheet);
        sheet.a2LightPathLengthInch = m_settings.optics.a2LightPath.lengthInch;
        sheet.calibrationOverhangInch = m_settings.optics.calibrationOverhangInch;
        sheet.grayTestAreas = m_settings.optics.grayTestAreas;
        sheet.goldenThread = m_settings.optics.goldenThread;
        sheet.colourModel = optics::spectral::ColourModelOf(config);
        m_optics = std::make_shared<const optics::COpticalModel>(
            config, optics::CSheet::Make(m_settings.optics.sheet, config.cameras * config.cameraInch, sheet));
        if (m_settings.optics.sheet == optics::SheetKind::A2LightPath)
            m_optics = std::make_shared<const optics::COpticalModel>(config, LightPathSheet(*m_optics));
        if (m_settings.optics.sheet == optics::SheetKind::FrontSheet)
            m_optics = std::make_shared<const optics::COpticalModel>(config, FrontSheet(*m_optics));
    } catch (const std::invalid_argument& e) {
        m_opticsError = e.what();
        return;
    }
    m_sensor = m_optics->DefaultState();
    // The working drives start from the stored record.
    m_storedDrives.assign(kStoredDriveRecord, 0);
    for (std::size_t c = 0; c < optics::kMaxCameras; ++c)
        for (std::size_t k = 0; k < 3; ++k)
            PutBe16(m_storedDrives.data() + 8 * c + 2 * k, static_cast<std::uint32_t>(m_sensor.drives[c][k]));
    auto& block = GainOffsetBlock();
    std::copy(m_sensor.frontEnd.begin(), m_sensor.frontEnd.end(), block.begin());
    m_paper = m_optics->Sheet()->Present() ? 48 : 0;
    OpticsTruthBuffers();
    InitProfiles();
}

void CEmulatedScanner::InitPipelineOptics() {
    try {
        optics::OpticsConfig config = OpticsConfigOf(m_settings);
        // The pipeline model's cameras, width and optical resolution; its own
        // geometry places the pixels, the model gives the light.
        config.cameras = m_pipeline->Cameras();
        config.cameraInch = m_pipeline->WidthUnits() / 1200.0 / config.cameras;
        config.opticalDpi = m_pipeline->OpticalDpi();
        optics::SheetOptions sheet;
        sheet.defects = m_settings.optics.sheetDefects;
        sheet.seed = m_settings.optics.seed;
        sheet.label = m_settings.optics.label;
        sheet.it8 = m_settings.optics.it8;
        sheet.rulerTopInch = optics::RulerSheetTopInch(m_familyCode);
        sheet.scaling2017SheetInch = m_settings.optics.scaling2017SheetInch;
        sheet.scaling2017ReferenceInch = m_settings.optics.scaling2017ReferenceInch;
        sheet.cameraInch = config.cameraInch;
        CameraSheetOptions(config, sheet);
        sheet.colourModel = optics::spectral::ColourModelOf(config);
        m_pipelineOptics = std::make_shared<const optics::COpticalModel>(
            config, optics::CSheet::Make(m_settings.optics.sheet, m_pipeline->WidthUnits() / 1200.0, sheet));
    } catch (const std::invalid_argument& e) {
        m_opticsError = e.what();
        return;
    }
    m_sensor = m_pipelineOptics->DefaultState();
    // The front ends start at the model's usable (not calibrated) gains and offsets.
    m_buffers[kAgoBuffer] = m_sensor.frontEnd;
}

std::shared_ptr<const optics::COpticalModel> CEmulatedScanner::OpticalModel() const {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_pipelineOptics) return m_pipelineOptics;
    return m_optics;
}

optics::SensorState CEmulatedScanner::OpticalState() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_sensor;
}

void CEmulatedScanner::SetSheet(optics::SheetKind kind) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_pipelineOptics) {
        optics::SheetOptions sheet;
        sheet.defects = m_settings.optics.sheetDefects;
        sheet.seed = m_settings.optics.seed;
        sheet.label = m_settings.optics.label;
        sheet.it8 = m_settings.optics.it8;
        sheet.rulerTopInch = optics::RulerSheetTopInch(m_familyCode);
        sheet.scaling2017SheetInch = m_settings.optics.scaling2017SheetInch;
        sheet.scaling2017ReferenceInch = m_settings.optics.scaling2017ReferenceInch;
        sheet.cameraInch = m_pipelineOptics->Config().cameraInch;
        CameraSheetOptions(m_pipelineOptics->Config(), sheet);
        sheet.colourModel = optics::spectral::ColourModelOf(m_pipelineOptics->Config());
        // A scan in progress keeps the model it started with.
        m_pipelineOptics = std::make_shared<const optics::COpticalModel>(
            m_pipelineOptics->Config(), optics::CSheet::Make(kind, m_pipeline->WidthUnits() / 1200.0, sheet));
        return;
    }
    if (!m_optics) return;
    optics::SheetOptions sheet;
    sheet.defects = m_settings.optics.sheetDefects;
    sheet.seed = m_settings.optics.seed;
    sheet.label = m_settings.optics.label;
    sheet.it8 = m_settings.optics.it8;
    sheet.rulerTopInch = optics::RulerSheetTopInch(m_familyCode);
    sheet.scaling2017SheetInch = m_settings.optics.scaling2017SheetInch;
    sheet.scaling2017ReferenceInch = m_settings.optics.scaling2017ReferenceInch;
    sheet.cameraInch = m_optics->Config().cameraInch;
    CameraSheetOptions(m_optics->Config(), sheet);
    sheet.colourModel = optics::spectral::ColourModelOf(m_optics->Config());
    sheet.calibrationOverhangInch = m_settings.optics.calibrationOverhangInch;
    sheet.grayTestAreas = m_settings.optics.grayTestAreas;
    sheet.goldenThread = m_settings.optics.goldenThread;
    const auto before = m_optics;
    m_optics = std::make_shared<const optics::COpticalModel>(
        m_optics->Config(), optics::CSheet::Make(kind, m_optics->WidthInch(), sheet));
    if (kind == optics::SheetKind::FrontSheet)
        m_optics = std::make_shared<const optics::COpticalModel>(m_optics->Config(), FrontSheet(*m_optics));
    m_paper = m_optics->Sheet()->Present() && kind != optics::SheetKind::GuidePlate &&
                      kind != optics::SheetKind::JigWhite && kind != optics::SheetKind::JigBlack
                  ? 48
                  : 0;
    // A sheet laid on or taken off the glass while the cameras look: a scan
    // in progress sees it from its next line on, at the row it scans.
    if (m_opticsScan && m_opticsScan->model == before) m_opticsScan->model = m_optics;
}

int CEmulatedScanner::OpticsDpi() const { return m_optics ? m_optics->Config().opticalDpi : 0; }

void CEmulatedScanner::OpticsTruthBuffers() {
    const optics::COpticalModel& m = *m_optics;
    const int dpi = OpticsDpi();
    const auto n = static_cast<std::size_t>(m.Config().cameras);
    auto& startStop = m_buffers[kStartStopBuffer];
    auto& second = m_buffers[kSecondStartStopBuffer];
    startStop.assign(4 * n, 0);
    second.assign(4 * n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        const auto page = m.PageStartStop(static_cast<int>(c), dpi);
        PutBe16(startStop.data() + 4 * c, static_cast<std::uint32_t>(page.first));
        PutBe16(startStop.data() + 4 * c + 2, static_cast<std::uint32_t>(page.second));
        const optics::CameraLayout l = m.Layout(static_cast<int>(c), dpi);
        PutBe16(second.data() + 4 * c, static_cast<std::uint32_t>(l.light.first));
        PutBe16(second.data() + 4 * c + 2, static_cast<std::uint32_t>(l.light.second - 1));
    }
    // Patch rows: white, black, second white; the end white patch stands for
    // the white one on a scanner without a black patch.
    const std::size_t rows = m.Config().secondWhite ? 3 : 2;
    auto& patches = m_buffers[kPatchBuffer];
    patches.assign(rows * n * kPatchRecord, 0);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            const optics::CameraLayout l = m.Layout(static_cast<int>(c), dpi);
            std::pair<int, int> range =
                r == 0 ? (m.Config().blackPatch ? l.whitePatch : l.endWhite) : r == 1 ? l.blackPatch : l.secondWhite;
            std::uint8_t* record = patches.data() + (r * n + c) * kPatchRecord;
            if (range.second <= range.first) continue;
            // The second white patch as a start/stop calibration stores it
            // (the factory's): its measuring window, the patch's last 42
            // pixels 5 in from its edges (the record ends on the window's
            // end, 5 before the patch's last pixel).
            if (r == 2 && range.second - range.first > 11)
                range = {std::max(range.first + 5, range.second - 6 - 42), range.second - 5};
            PutBe16(record, static_cast<std::uint32_t>(range.first));
            PutBe16(record + 2, static_cast<std::uint32_t>(range.second - 1));
            for (int k = 0; k < 4; ++k)
                PutBe16(record + 4 + 2 * k, Fixed88(m.MeanLevel(m_sensor, static_cast<int>(c), k, dpi, range, 9.0)));
        }
    if (m_settings.optics.jigMarkedWhitePatch)
        for (std::size_t c = 0; c < n; ++c) {
            PutBe16(patches.data() + c * kPatchRecord, 9984);
            PutBe16(patches.data() + c * kPatchRecord + 2, 10025);
        }
    auto& pixels = m_buffers[kPixelCountBuffer];
    pixels.assign(8, 0);
    PutBe16(pixels.data() + 6, static_cast<std::uint32_t>(m.PixelCount(0, dpi)));
}

void CEmulatedScanner::FillOpticsPage(std::uint8_t page, std::vector<std::uint8_t>& p) const {
    if (m_kplates) return FillKPlatePage(page, p);
    if (!m_optics || page != 0xC6 || p.size() < 48) return;
    for (int c = 0; c < 4; ++c)
        PutBe16(p.data() + 15 + 2 * c, c < m_optics->Config().cameras
                                           ? static_cast<std::uint32_t>(m_optics->PixelCount(c, OpticsDpi()))
                                           : 0u);
    if (m_settings.optics.gain16) p[46] |= 0x01;
    p[47] = m_settings.optics.zo ? 1 : 0;
    if (m_settings.optics.profileDisplacement) p[43] |= 0x01;
}

void CEmulatedScanner::ApplyOpticsChange(optics::SensorState& state, const OpticsChange& change, int cameras) {
    switch (change.buffer) {
    case kCurrentDrivesBuffer:
    case kLevelDrivesBuffer:
        DrivesOf(change.data.data(), 6, cameras, state.drives);
        break;
    case kPanDrivesBuffer:
        DrivesOf(change.data.data(), 6, cameras, state.panDrives);
        break;
    default:
        break;
    }
}

optics::SensorState CEmulatedScanner::OpticsStateAt(const OpticsScan& scan, std::uint64_t line) const {
    optics::SensorState s = scan.base;
    if (scan.frontEnd) s.frontEnd = scan.frontEnd->BlockAt(line);
    for (const auto& c : scan.changes)
        if (c.fromLine <= line) ApplyOpticsChange(s, c, scan.model->Config().cameras);
    return s;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::OpticsBufferWrite(std::uint8_t id, std::size_t offset,
                                                                              std::span<const std::uint8_t> data) {
    if (m_kplates) return KPlateBufferWrite(id, data);
    if (!m_optics) return std::nullopt;
    if (auto scaling = ScalingBufferWrite(id, offset, data)) return scaling;
    const int cameras = m_optics->Config().cameras;
    // The line the scan delivers next (the one being delivered).
    const std::uint64_t delivering =
        m_opticsScan && m_opticsScan->lineBytes ? m_scanPos / m_opticsScan->lineBytes : 0;
    Outcome o;
    switch (id) {
    case kGainOffsetBuffer: {
        auto kept = StationSettingsWrite(id, offset, data);
        if (!kept || kept->status != 0) return kept;
        const auto& block = GainOffsetBlock();
        m_sensor.frontEnd.assign(block.begin(), block.begin() + 32 * cameras);
        if (m_opticsScan) {
            if (m_opticsScan->frontEnd) m_opticsScan->frontEnd->Apply(delivering + kAgoDelay, m_sensor.frontEnd);
            kept->note += ", from line " + std::to_string(delivering + kAgoDelay);
        }
        return kept;
    }
    case kCurrentDrivesBuffer:
    case kLevelDrivesBuffer:
    case kPanDrivesBuffer: {
        // The offset field carries the caller's selector: either acts.
        if (data.size() != kDriveBlock) return Check(kInvalidFieldInList, "drive block length");
        auto& target = id == kPanDrivesBuffer ? m_sensor.panDrives : m_sensor.drives;
        DrivesOf(data.data(), 6, cameras, target);
        m_buffers[id].assign(data.begin(), data.end());
        // From the next line the scan delivers.
        if (m_opticsScan) m_opticsScan->changes.push_back({delivering, id, DriveBlock(target)});
        o.note = "drives, selector " + std::to_string(offset) + (m_opticsScan ? ", from line " + std::to_string(delivering) : "");
        return o;
    }
    case kStoredDrivesBuffer:
        if (data.size() != kStoredDriveRecord) return Check(kInvalidFieldInList, "drive record length");
        m_storedDrives.assign(data.begin(), data.end());
        o.note = "stored drives, selector " + std::to_string(offset);
        return o;
    case kLineOffsetBuffer:
        if (!m_settings.optics.firstLine) return std::nullopt;  // kept as written, to no effect
        if (offset != 0 || data.size() != 4) return Check(kInvalidFieldInList, "line offset length");
        m_buffers[id].assign(data.begin(), data.end());
        o.note = "first-line offset " + std::to_string(static_cast<std::int32_t>(Be32(data.data())));
        return o;
    case kItemBuffer: {
        if (data.size() < 2) return Check(kInvalidFieldInList, "item without header");
        const int item = data[1];
        m_items[item].assign(data.begin(), data.end());
        m_itemOfLength[data.size()] = item;
        if (item == kGrayToneMatchItem) m_toneMatchByDpi[SelectedModeDpi()].assign(data.begin(), data.end());
        o.note = "item " + std::to_string(item);
        return o;
    }
    default:
        return StitchBufferWrite(id, offset, data);
    }
}

std::vector<std::uint8_t> CEmulatedScanner::OpticsItem(int item) const {
    const optics::COpticalModel& m = *m_optics;
    const int dpi = OpticsDpi();
    const int C = m.Config().cameras;
    std::vector<std::uint8_t> a;
    auto header = [&](std::size_t length) {
        a.assign(length, 0);
        a[1] = static_cast<std::uint8_t>(item);
    };
    auto perCamera = [&](auto field) {
        header(static_cast<std::size_t>(C) * 4 + 2);
        for (int c = 0; c < C; ++c) {
            const std::pair<int, int> f = field(c);
            PutBe16(a.data() + 2 + 4 * c, static_cast<std::uint32_t>(f.first));
            PutBe16(a.data() + 4 + 4 * c, static_cast<std::uint32_t>(f.second));
        }
    };
    const auto white = [&](int c) {
        const optics::CameraLayout l = m.Layout(c, dpi);
        return m.Config().blackPatch ? l.whitePatch : l.endWhite;
    };
    switch (item) {
    case 1:
    case 3: {
        header(10);
        const int c = item == 1 ? 0 : C - 1;
        for (int k = 0; k < 4; ++k) PutBe16(a.data() + 2 + 2 * k, Fixed88(m.MeanLevel(m_sensor, c, k, dpi, white(c), 9.0)));
        break;
    }
    case 2:
    case 4: {
        header(6);
        const optics::CameraLayout l = m.Layout(0, dpi);
        const std::pair<int, int> r = item == 2 ? white(0) : l.secondWhite;
        PutBe16(a.data() + 2, static_cast<std::uint32_t>(r.first));
        PutBe16(a.data() + 4, static_cast<std::uint32_t>(r.second - r.first));
        break;
    }
    case 5:
        header(static_cast<std::size_t>(C) * 8 + 2);
        for (int c = 0; c < C; ++c)
            for (int k = 0; k < 4; ++k)
                PutBe16(a.data() + 2 + 8 * c + 2 * k, Fixed88(m.MeanLevel(m_sensor, c, k, dpi, white(c), 9.0)));
        break;
    case 6:
        // The CIS start and width: each camera's black area, the dark
        // lead-in before its first pixel that sees anything, in the camera's
        // own numbering.
        perCamera([&](int c) {
            const auto l = m.Layout(c, dpi).leadIn;
            return std::pair<int, int>{l.first, l.second - l.first};
        });
        break;
    case 20:
        perCamera([&](int c) {
            const auto r = m.Layout(c, dpi).secondWhite;
            return std::pair<int, int>{r.first, r.second - r.first};
        });
        break;
    case 22:
        perCamera([&](int c) {
            const auto r = m.Layout(c, dpi).blackPatch;
            return std::pair<int, int>{r.first, r.second - r.first};
        });
        break;
    case 23:
        perCamera([&](int c) {
            const auto p = m.PageStartStop(c, dpi);
            return std::pair<int, int>{p.first, p.second - p.first + 1};
        });
        break;
    case 13:
        header(4);
        break;
    case 14:
        header(6);
        break;
    case 15:
        header(4);
        PutBe16(a.data() + 2, 100);
        break;
    case 16:
        header(4);
        PutBe16(a.data() + 2, static_cast<std::uint32_t>(dpi * 12 / 10));
        break;
    default:
        break;
    }
    return a;
}

bool CEmulatedScanner::OpticsBufferRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                        std::vector<std::uint8_t>& out) {
    if (m_kplates) return KPlateBufferRead(id, offset, length, out);
    if (!m_optics) return false;
    const optics::COpticalModel& m = *m_optics;
    const int dpi = OpticsDpi();
    const int C = m.Config().cameras;
    std::vector<std::uint8_t> record;
    switch (id) {
    case kCurrentDrivesBuffer:
    case kLevelDrivesBuffer:
        record = DriveBlock(m_sensor.drives);
        break;
    case kPanDrivesBuffer:
        record = DriveBlock(m_sensor.panDrives);
        break;
    case kStoredDrivesBuffer:
        record = m_storedDrives;
        break;
    case kPixelCountBuffer:
        record.assign(8, 0);
        PutBe16(record.data() + 6, static_cast<std::uint32_t>(m.PixelCount(0, dpi)));
        break;
    case kSecondStartStopBuffer:
        record = m_buffers[kSecondStartStopBuffer];
        break;
    case kOverlapBuffer:
        record.assign(2, 0);
        PutBe16(record.data(), static_cast<std::uint32_t>(m.SideOverlapPixels(dpi)));
        break;
    case kSubCisBuffer: {
        // One block per camera of 12 values: each sub-CIS's mean response x 1000 (0: dead).
        record = {0, static_cast<std::uint8_t>(C), 0, 1, 0, static_cast<std::uint8_t>(optics::kSubCisPerCamera)};
        for (int c = 0; c < C; ++c) {
            record.push_back(0);
            record.push_back(static_cast<std::uint8_t>(c));
            for (int i = 0; i < optics::kSubCisPerCamera; ++i) {
                const auto px = m.SubCisPixels(c, i, dpi);
                double sum = 0;
                for (int p = px.first; p < px.second; ++p) sum += m.Response(c, 1, p, dpi);
                const double mean = px.second > px.first ? sum / (px.second - px.first) : 0;
                record.resize(record.size() + 2);
                PutBe16(record.data() + record.size() - 2, static_cast<std::uint32_t>(std::lround(mean * 1000)));
            }
        }
        break;
    }
    case kItemBuffer: {
        // The read names no item (the library sends the command alone; the
        // header the wrapper puts into its area never leaves it): the item
        // asked for (a test's choice), else the one of this length written
        // last, else the preset's own for the length (C x 4 + 2: 23, or 22 on
        // a scanner without a black patch; 6: 2, 4: 16, 10: 1, C x 8 + 2: 5).
        // Of the two items of 4 bytes, the alignment write's delay check reads
        // both, the least lines (15) for the even cameras and the most (16)
        // for the odd ones, which trail by the stagger (an inch: 300 lines at
        // 300 dpi): one answer for both must be the most lines, or every
        // alignment of this geometry is refused.
        // The wrapper's patch questions (items 20 and 22, C x 4 + 2 bytes)
        // test bytes 4-5: item 23 there is camera A's width, which says "has
        // the patch"; item 22 of a scanner without a black patch is zeros,
        // which says "has none" to both.
        // The linearity table (item 31, 144 bytes a camera) is the DPI mode's
        // own, as the firmware keeps it in working memory: the one written in
        // the mode in place, else the table of no correction (zeros) it holds
        // before any gray matching. A cold start keeps it, as it keeps the
        // other working values the flash does not give.
        if (m_faults.itemAnswer <= 0 &&
            length == 2 + kLinearityCameraBytes * static_cast<std::size_t>(m.Config().cameras)) {
            if (const auto table = m_toneMatchByDpi.find(SelectedModeDpi()); table != m_toneMatchByDpi.end()) {
                record = table->second;
            } else {
                record.assign(length, 0);
                record[1] = kGrayToneMatchItem;
            }
            break;
        }
        int item = -1;
        if (m_faults.itemAnswer > 0 && OpticsItem(m_faults.itemAnswer).size() == length) item = m_faults.itemAnswer;
        if (item < 0)
            if (const auto it = m_itemOfLength.find(length); it != m_itemOfLength.end()) item = it->second;
        if (item >= 0) {
            const auto written = m_items.find(item);
            record = written != m_items.end() ? written->second : OpticsItem(item);
        } else {
            for (int preset : {m.Config().blackPatch ? 23 : 22, 2, 16, 1, 5})
                if (OpticsItem(preset).size() == length) {
                    record = OpticsItem(preset);
                    break;
                }
        }
        break;
    }
    default:
        return StitchBufferRead(id, offset, length, out);
    }
    out.assign(length, 0);
    if (offset < record.size())
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(length, record.size() - offset), out.begin());
    return true;
}

bool CEmulatedScanner::OpticsDataRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out) const {
    if (m_kplates) return KPlateDataRead(type, qualifier, out);
    if (!m_optics || type != 0xFF) return false;
    const int C = m_optics->Config().cameras;
    if (qualifier == 2) {
        // In bytes of the window's kind, as every camera block counts them.
        const std::uint64_t bytesPerPixel = m_window ? std::max<std::uint64_t>(m_window->BytesPerPixel(), 1) : 1;
        out.assign(static_cast<std::size_t>(2 * C), 0);
        // The window's page-mode scan, also once it has ended (the window
        // stays set until the next SET WINDOW).
        const optics::LineRequest* page = m_opticsScan && !m_opticsScan->request.cameraMode ? &m_opticsScan->request
                                          : m_lastPageRequest && m_window                   ? &*m_lastPageRequest
                                                                                            : nullptr;
        if (page) {
            // A page-mode scan: what each camera gives to the window's line
            // (its buffer-146 pixels inside the window); the pixels beyond
            // the last camera's, which show no data, count with it.
            const optics::LineRequest& r = *page;
            // Byte counts, as the page windows of a station without the
            // model give them and the wrapper reads them: a colour or 16-bit
            // pixel counts all its bytes.
            const std::uint64_t bytesPerPixel = (r.colour ? 3u : 1u) * (r.sixteenBit ? 2u : 1u);
            const std::uint64_t total = m_optics->LinePixels(r);
            const auto first = static_cast<std::uint64_t>(std::max(0.0, std::floor(r.windowX * r.dpiX + 1e-9)));
            const int pixels = m_optics->PixelCount(0, r.dpiX);
            std::uint64_t at = 0, counted = 0;
            for (int c = 0; c < C; ++c) {
                const auto ss = static_cast<std::size_t>(c) < r.startStop.size() ? r.startStop[static_cast<std::size_t>(c)]
                                                                                : m_optics->PageStartStop(c, r.dpiX);
                const int from = std::max(ss.first, 0), to = std::min(ss.second, pixels - 1);
                const std::uint64_t span = to >= from ? static_cast<std::uint64_t>(to - from + 1) : 0;
                const std::uint64_t lo = std::max(at, first), hi = std::min(at + span, first + total);
                std::uint64_t share = hi > lo ? hi - lo : 0;
                if (c == C - 1) share = total - counted;
                PutBe16(out.data() + 2 * c,
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(share * bytesPerPixel, 0xFFFF)));
                counted += share;
                at += span;
            }
            return true;
        }
        // Each camera's pixels of a camera-mode line at the window's x resolution.
        const int dpi = m_window ? m_window->dpiX : OpticsDpi();
        for (int c = 0; c < C; ++c)
            PutBe16(out.data() + 2 * c, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                            static_cast<std::uint64_t>(m_optics->PixelCount(c, dpi)) * bytesPerPixel,
                                            0xFFFF)));
        return true;
    }
    if (qualifier == 3) return ProfileDisplacementRead(out);
    if (qualifier == 1) {
        StitchRanges(out);
        return true;
    }
    return false;
}

std::vector<std::uint8_t> CEmulatedScanner::OpticsLightProfile(std::uint8_t camera, std::uint8_t colour) const {
    constexpr std::size_t kSegment = 1200;
    const optics::COpticalModel& m = *m_optics;
    const int C = m.Config().cameras;
    optics::LineRequest r;
    r.dpiX = r.dpiY = OpticsDpi();
    r.row = m_position / 1200.0;
    r.scan = m_scanNumber;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(m.LineBytes(r)));
    m.RenderLine(r, m_sensor, line);
    const int n = m.PixelCount(0, r.dpiX);
    const std::size_t cameras = camera == 255 ? static_cast<std::size_t>(C) : 1;
    std::vector<std::uint8_t> profile(cameras * kSegment, 0);
    for (std::size_t c = 0; c < cameras; ++c) {
        const int which = camera == 255 ? static_cast<int>(c) : camera;
        if (which >= C) continue;  // a camera the scanner lacks: dark
        for (std::size_t x = 0; x < kSegment; ++x) {
            const auto p = static_cast<std::size_t>(which * n) + x * static_cast<std::size_t>(n) / kSegment;
            profile[c * kSegment + x] = line[p * 3 + std::min<std::size_t>(colour, 2)];
        }
    }
    return profile;
}

void CEmulatedScanner::OpticsStartScan(std::span<const std::uint8_t> windowIds) {
    m_opticsScan.reset();
    if (m_kplates) return KPlateStartScan();
    if (!m_optics || !m_window) return;
    OpticsScan scan;
    scan.model = m_optics;
    optics::LineRequest& r = scan.request;
    // Window 0 is the firmware's page; every other identifier shows the cameras side by side.
    r.cameraMode = !(windowIds.empty() || windowIds[0] == 0 || IsLightPathWindow(windowIds[0]));
    r.colour = m_window->colour;
    r.sixteenBit = m_window->bitsPerSample == 16;
    r.dpiX = m_window->dpiX;
    r.dpiY = m_window->dpiY;
    r.row = (static_cast<double>(m_position) + m_windowTop) / 1200.0;
    r.scan = m_scanNumber + 1;  // the number this scan gets
    r.feed = m_documentLoads;   // the sheet as this load laid it
    r.windowX = m_window->offsetX / 1200.0;
    r.windowWidth = m_window->width / 1200.0;
    // Buffer 15: on a scanner that keeps a first-line offset, the offset
    // (32-bit big-endian, 1/1200 inch) moves the page.
    if (const auto& lo = m_buffers[kLineOffsetBuffer]; m_settings.optics.firstLine && lo.size() >= 4)
        r.lineOffsetUnits = static_cast<std::int32_t>(Be32(lo.data()));
    // The buffer holds the DPI mode's pixels; a window of another
    // resolution shows the same part of each camera.
    const auto& ss = m_buffers[kStartStopBuffer];
    for (int c = 0; c < m_optics->Config().cameras && ss.size() >= static_cast<std::size_t>(4 * c + 4); ++c)
        r.startStop.push_back(m_optics->StartStopAt(
            c, {static_cast<int>(Be16(ss.data() + 4 * c)), static_cast<int>(Be16(ss.data() + 4 * c + 2))}, OpticsDpi(),
            r.dpiX));
    if (!r.cameraMode) r.correction = PageCorrection(r.dpiX);
    ApplyJoins(r);
    r.columns = PageColumns(r);
    // Buffer 61 byte 0 of 1: the stored gray tone match tables of the DPI
    // mode in place are applied to the page.
    if (const auto on = m_buffers.find(kGrayToneMatchSwitchBuffer);
        !r.cameraMode && on != m_buffers.end() && !on->second.empty() && on->second[0] == 1)
        if (const auto table = m_toneMatchByDpi.find(SelectedModeDpi()); table != m_toneMatchByDpi.end())
            r.toneMatch = optics::GrayToneMatch::FromItem(table->second, m_optics->Config().cameras);
    scan.base = m_sensor;
    scan.frontEnd = std::make_shared<CAnalogFrontEnd>(m_optics->Config().cameras, m_sensor.frontEnd);
    // Calculation entry 9 (eCSC, buffer 225 byte 1 bit 1): the NTSC matrix.
    if (const auto list = m_buffers.find(kCalculationListBuffer);
        r.colour && !m_pipeline && list != m_buffers.end() && list->second.size() >= 2 && (list->second[1] & 0x02)) {
        const std::vector<std::uint8_t>& block = ColourMatrixBlock();
        std::array<double, 9> m{};
        bool unity = true;
        for (std::size_t i = 0; i < 9; ++i) {
            m[i] = static_cast<std::int16_t>(Be16(block.data() + 2 * i)) / 256.0;
            unity = unity && m[i] == (i % 4 == 0 ? 1.0 : 0.0);
        }
        if (!unity) scan.csc = m;
    }
    scan.base.row1LampsOff = (m_windowLamps & 0x20) != 0 || m_lampsSwitchedOff;
    scan.base.row2LampsOff = (m_windowLamps & 0x40) != 0 || m_lampsSwitchedOff;
    scan.endless = m_window->length == 0;
    scan.stillPaper = m_windowSpeed == 255 || m_windowSpeed == 254;
    if (const auto* wobble = optics::FindCarriageWobble(m_settings.optics.carriageWobbleTable, m_windowSpeed, r.dpiY))
        scan.tableWobble = *wobble;
    if (!scan.endless && !scan.stillPaper && r.dpiY > 0)
        for (const auto& pace : m_settings.optics.readSpeeds)
            if (pace.speed == 0 || pace.speed == m_windowSpeed) {
                scan.linesPerMs = std::max(0.0, pace.inchPerSecond) * r.dpiY / 1000.0;
                scan.startMs = plat::TickCount64();
                break;
            }
    scan.lines = scan.endless ? kOpenEndedScanLines : m_window->Lines();
    // The light path sheet's scan ends with the end of the medium where the sheet ends.
    if (!scan.endless && !scan.stillPaper) scan.lines = std::min(scan.lines, LinesToSheetEnd(r));
    scan.lineBytes = m_optics->LineBytes(r);
    // The transport of the scaling measurement's model.
    OpticsTransport(scan);
    m_lastPageRequest.reset();
    if (!scan.request.cameraMode) m_lastPageRequest = scan.request;
    m_opticsScan = std::move(scan);
    // The commanded stops of this scan (station_stop_start.cpp).
    StopStartScanStarted();
}

std::uint64_t CEmulatedScanner::OpticsLineBytes() const { return m_opticsScan ? m_opticsScan->lineBytes : 0; }

void CEmulatedScanner::RenderOptics(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (m_kplates) return RenderKPlates(offset, out);
    if (!m_opticsScan || m_opticsScan->lineBytes == 0) return;
    const OpticsScan& scan = *m_opticsScan;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(scan.lineBytes));
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        const std::uint64_t i = at / scan.lineBytes;
        const std::uint64_t in = at % scan.lineBytes;
        optics::LineRequest r = scan.request;
        r.line = i;
        // An endless window shows the row where it started in every line;
        // a window with a length moves the sheet past the cameras.
        if (!scan.endless && !scan.stillPaper && r.dpiY > 0) r.row += static_cast<double>(i) / r.dpiY / scan.feedFactor;
        // The carriage wobble (carriage_wobble.h), rows of the window.
        if (!scan.endless && !scan.stillPaper && r.dpiY > 0 && m_settings.optics.carriageWobble.On())
            r.row += m_settings.optics.carriageWobble.RowsAt(i) / r.dpiY / scan.feedFactor;
        if (!scan.endless && !scan.stillPaper && r.dpiY > 0 && scan.tableWobble.On())
            r.row += scan.tableWobble.RowsAt(i) / r.dpiY / scan.feedFactor;
        // The sideways wobble moves the sheet across, columns of the window:
        // what the model subtracts as the sheet's sideways place, so every
        // shape on it (and the stripe memo and the plain-paper run) moves.
        if (!scan.endless && !scan.stillPaper && r.dpiX > 0)
            r.sideShiftInch = (m_settings.optics.carriageWobble.ColumnsAt(i) + scan.tableWobble.ColumnsAt(i)) / r.dpiX;
        // Each restart so far moves the picture (station_stop_start.cpp).
        if (!scan.endless && !scan.stillPaper && r.dpiY > 0 && !m_stopStart.restarts.empty())
            r.row += StopStartRows(i) / r.dpiY / scan.feedFactor;
        // The sheet's turn while it moves (scaling_sheet.h).
        if (!scan.endless && !scan.stillPaper && r.dpiY > 0 && scan.turnPerInch != 0) TurnSheet(scan, i, r);
        scan.model->RenderLine(r, OpticsStateAt(scan, i), line);
        if (scan.csc) ApplyColourMatrix(*scan.csc, r.sixteenBit, line);
        const std::size_t n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(scan.lineBytes - in));
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(in), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
}

void CEmulatedScanner::OpticsNoiseBlock(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (!m_opticsScan || out.empty()) return;
    OpticsScan& scan = *m_opticsScan;
    const std::uint64_t block = ++scan.reads;
    if (!scan.model) {  // a K-plate scan: only the noise fault
        if (m_kplates) KPlateNoiseBlock(block, offset, out);
        return;
    }
    const std::uint32_t every = m_faults.cisNoiseBlockEvery;
    if (every == 0 || !scan.request.cameraMode || block % every != 0 || scan.lineBytes == 0) return;
    const int C = scan.model->Config().cameras;
    const int camera = static_cast<int>((block / every - 1) % static_cast<std::uint64_t>(C));
    const int dpi = scan.request.dpiX;
    const std::uint64_t samples = scan.request.colour ? 3 : 1;
    const std::uint64_t sampleBytes = scan.request.sixteenBit ? 2 : 1;
    const std::uint64_t perPixel = samples * sampleBytes;
    const std::uint64_t first = static_cast<std::uint64_t>(camera) * static_cast<std::uint64_t>(scan.model->PixelCount(0, dpi));
    const std::uint64_t region = std::min<std::uint64_t>(static_cast<std::uint64_t>(dpi), static_cast<std::uint64_t>(scan.model->PixelCount(0, dpi)));
    // Whole lines of this read only.
    const std::uint64_t start = (offset + scan.lineBytes - 1) / scan.lineBytes * scan.lineBytes;
    for (std::uint64_t lineAt = start; lineAt + scan.lineBytes <= offset + out.size(); lineAt += scan.lineBytes) {
        std::uint8_t* line = out.data() + (lineAt - offset);
        for (std::uint64_t b = first * perPixel; b < (first + region) * perPixel; ++b)
            line[b] = kNoiseLevel;  // 16-bit: 128 x 257, both bytes 128
    }
}

// A pipeline scanner seen through the optical model: the LED drives the
// library writes (buffers 25, 27 and 28) light the raw lines of the scans
// that start after the write, and read back as they were last written.
std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::PipelineOpticsDrivesWrite(std::uint8_t id,
                                                                                      std::size_t offset,
                                                                                      std::span<const std::uint8_t> data) {
    if (!m_pipeline || !m_pipelineOptics) return std::nullopt;
    if (id != kCurrentDrivesBuffer && id != kLevelDrivesBuffer && id != kPanDrivesBuffer) return std::nullopt;
    if (data.size() != kDriveBlock) return Check(kInvalidFieldInList, "drive block length");
    auto& target = id == kPanDrivesBuffer ? m_sensor.panDrives : m_sensor.drives;
    DrivesOf(data.data(), 6, m_pipelineOptics->Config().cameras, target);
    m_buffers[id].assign(data.begin(), data.end());
    Outcome o;
    o.note = "drives, selector " + std::to_string(offset) + ", from the next scan";
    return o;
}

bool CEmulatedScanner::PipelineOpticsDrivesRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                                std::vector<std::uint8_t>& out) {
    if (!m_pipeline || !m_pipelineOptics) return false;
    if (id != kCurrentDrivesBuffer && id != kLevelDrivesBuffer && id != kPanDrivesBuffer) return false;
    const std::vector<std::uint8_t> record = DriveBlock(id == kPanDrivesBuffer ? m_sensor.panDrives : m_sensor.drives);
    out.assign(length, 0);
    if (offset < record.size())
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), std::min<std::size_t>(length, record.size() - offset),
                    out.begin());
    return true;
}

}  // namespace qlnemu
