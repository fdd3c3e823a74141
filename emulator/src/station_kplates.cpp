// A K-plate test station: its camera lines, camera pixel counts, windows
// (buffers 146 and 152) and the items of buffer 235 (white levels 1 and 3,
// K-plate ranges 2 and 4, black levels 5, black areas 6, the distance value
// 13) come from the K-plate world; what a client writes to 235 is kept and
// read back. A READ BUFFER carries no item number, only its length: a read
// answers the items of its length that were written, one after the other
// in the order they were first written, starting again with the first after
// every write of that length (the K-plate ranges 2 and 4, both six bytes,
// are always read left then right); before any write the world's own item
// of that length answers.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "big_endian.h"
#include "platform/clock.h"
#include "emulated_scanner.h"
#include "emulator/kplate_preset.h"

namespace qlnemu {

namespace {

using namespace be;

constexpr std::uint8_t kStartStopBuffer = 146;
constexpr std::uint8_t kSecondStartStopBuffer = 152;
constexpr std::uint8_t kItemBuffer = 235;
constexpr std::uint8_t kResolutionBuffer = 224;
constexpr std::uint8_t kGainOffsetBuffer = 56;
constexpr std::uint16_t kInvalidFieldInList = 0x2600;
constexpr std::uint64_t kOpenEndedLines = 100000;

struct KPlatePresetRow {
    const char* name;
    std::uint8_t family;
    int cameras;
    double cameraInch;
    std::int32_t paperTransport;
};

constexpr KPlatePresetRow kKPlatePresets[] = {
    {"kplate-28", 28, 5, 9.0, 0},
    {"kplate-17", 17, 4, 9.0, 0},
    {"kplate-11", 11, 1, 20.0, -1},
    // The floating-OAP family with three cameras (the smaller station).
    {"kplate-28-3", 28, 3, 9.0, 0},
};

const KPlatePresetRow* FindKPlatePreset(const std::string& name) {
    for (const auto& p : kKPlatePresets)
        if (name == p.name) return &p;
    return nullptr;
}

std::uint32_t Fixed88(double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.99) * 256.0 + 0.5); }

}  // namespace

std::vector<std::string> KPlatePresetNames() {
    std::vector<std::string> out;
    for (const auto& p : kKPlatePresets) out.emplace_back(p.name);
    return out;
}

kplates::KPlateConfig KPlateConfigOf(const ScannerSettings& s) {
    const KPlatePresetRow* p = FindKPlatePreset(s.kplates.preset);
    if (!p) throw std::invalid_argument("unknown K-plate preset");
    kplates::KPlateConfig c;
    c.cameras = p->cameras;
    c.cameraInch = p->cameraInch;
    c.settleBlocks = s.kplates.settleBlocks;
    c.highUntilSettled = s.kplates.highBlackUntilSettled;
    c.rightKPlate = s.kplates.rightKPlate;
    if (s.kplates.imageLevel > 0) c.imageLevel = s.kplates.imageLevel;
    c.brightLevel = s.kplates.brightLevel;
    c.brightFrom = s.kplates.brightFrom;
    c.brightTo = s.kplates.brightTo;
    // The stitch-and-alignment sheet.
    c.osaSheet = s.kplates.osaSheet;
    c.osaHeightsMm = s.kplates.osaHeightsMm;
    c.osaStitchErrors = s.kplates.osaStitchErrors;
    c.osaJoinDpi = s.kplates.osaJoinDpi;
    c.osaWholeCamera = s.kplates.osaWholeCamera;
    if (s.kplates.kplateWhite > 0) c.white = {s.kplates.kplateWhite, s.kplates.kplateWhite, s.kplates.kplateWhite};
    c.target = s.kplates.target;
    if (c.target.xLineMm <= 0) c.target.xLineMm = kplates::KPlateTargetLineMm(p->family);
    return c;
}

bool ApplyKPlatePreset(const std::string& name, ScannerSettings& s) {
    const KPlatePresetRow* p = FindKPlatePreset(name);
    if (!p) return false;
    s.kplates.preset = name;
    s.optics.preset.clear();
    s.pipelineScanner = false;
    s.scannerType = 2;
    s.familyCode = p->family;
    s.cameraCount = static_cast<std::uint32_t>(p->cameras);
    s.widthUnits = static_cast<std::uint32_t>(p->cameras * p->cameraInch * 1200);
    s.dpiModes = 0x07;
    s.dpiModeResolutions = {300, 600, 1200};
    s.colourCapability = 1;
    s.paperTransport = p->paperTransport;
    // The floating-OAP family starts its grey offsets and gains at 64 and
    // steps its grey gain by 16 (a quarter of the colour step), and its law
    // holds the offsets: its front end clamps the black below the family's
    // limit of 10.
    const bool floating = p->family == 28;
    s.kplates.greyOffsetZero = floating ? 64 : 128;
    s.kplates.greyGainCentre = floating ? 64 : 128;
    s.kplates.greyGainUnits = floating ? 4 : 1;
    s.kplates.clampedBlack = floating ? 8 : -1;
    return true;
}

void CEmulatedScanner::InitKPlates() {
    try {
        m_kplates = std::make_shared<const kplates::CKPlateModel>(KPlateConfigOf(m_settings));
    } catch (const std::invalid_argument& e) {
        m_opticsError = e.what();
        return;
    }
    // The windows a calibrated scanner keeps for each mode (146, written 6
    // bytes a camera and read 4) and its cameras' physical ranges (152).
    const int n = m_kplates->Config().cameras;
    for (const int dpi : {300, 600, 1200}) {
        auto& startStop = m_kplateWindows[dpi];
        startStop.assign(static_cast<std::size_t>(4 * n), 0);
        for (int c = 0; c < n; ++c) {
            const kplates::CameraTruth t = m_kplates->Camera(c, dpi);
            PutBe16(startStop.data() + 4 * c, static_cast<std::uint32_t>(t.windowStart));
            PutBe16(startStop.data() + 4 * c + 2, static_cast<std::uint32_t>(t.windowStop));
        }
    }
    const int dpi = KPlateDpi();
    m_buffers[kStartStopBuffer] = m_kplateWindows[dpi];
    auto& second = m_buffers[kSecondStartStopBuffer];
    second.assign(static_cast<std::size_t>(4 * n), 0);
    for (int c = 0; c < n; ++c) {
        const kplates::CameraTruth t = m_kplates->Camera(c, dpi);
        PutBe16(second.data() + 4 * c, static_cast<std::uint32_t>(t.blackStart));
        PutBe16(second.data() + 4 * c + 2, static_cast<std::uint32_t>(t.pixels - 1));
    }
}

std::shared_ptr<const kplates::CKPlateModel> CEmulatedScanner::KPlateModel() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_kplates;
}

std::vector<std::uint8_t> CEmulatedScanner::ItemContents(int item) const {
    std::lock_guard<std::mutex> lk(m_lock);
    const auto it = m_items.find(item);
    return it != m_items.end() ? it->second : std::vector<std::uint8_t>{};
}

int CEmulatedScanner::KPlateDpi() const {
    if (m_opticsScan && m_opticsScan->request.dpiX > 0) return m_opticsScan->request.dpiX;
    if (const auto it = m_buffers.find(kResolutionBuffer); it != m_buffers.end() && it->second.size() >= 2)
        return static_cast<int>(Be16(it->second.data()));
    return 300;
}

void CEmulatedScanner::FillKPlatePage(std::uint8_t page, std::vector<std::uint8_t>& p) const {
    // The OAP plate's colour-plane distance (twice its x reference).
    if (page == 0xC4 && m_settings.kplates.oap.plate && p.size() > 56)
        p[56] = static_cast<std::uint8_t>(std::clamp(std::lround(2 * m_settings.kplates.oap.xReference), 0L, 255L));
    if (page != 0xC6 || p.size() < 48) return;
    for (int c = 0; c < 4; ++c)
        PutBe16(p.data() + 15 + 2 * c, c < m_kplates->Config().cameras
                                           ? static_cast<std::uint32_t>(m_kplates->Camera(c, KPlateDpi()).pixels)
                                           : 0u);
}

std::vector<std::uint8_t> CEmulatedScanner::KPlateItem(int item) const {
    const kplates::CKPlateModel& m = *m_kplates;
    const int dpi = KPlateDpi();
    const int n = m.Config().cameras;
    std::vector<std::uint8_t> a;
    const auto header = [&](std::size_t length) {
        a.assign(length, 0);
        a[1] = static_cast<std::uint8_t>(item);
    };
    switch (item) {
    case 1:
    case 3: {
        header(10);
        const kplates::SideTruth s = m.Side(item == 1 ? 0 : 1, dpi);
        for (int k = 0; k < 4; ++k) PutBe16(a.data() + 2 + 2 * k, Fixed88(s.white[static_cast<std::size_t>(k)]));
        break;
    }
    case 2:
    case 4: {
        header(6);
        kplates::SideTruth s = m.Side(item == 2 ? 0 : 1, dpi);
        // The right range counts in the last camera's positions.
        const int off = item == 4 ? (n - 1) * m.Camera(0, dpi).pixels : 0;
        PutBe16(a.data() + 2, static_cast<std::uint32_t>(s.areaStart - off));
        PutBe16(a.data() + 4, static_cast<std::uint32_t>(s.areaStop - s.areaStart + 1));
        break;
    }
    case 5:
        header(static_cast<std::size_t>(n) * 8 + 2);
        for (int c = 0; c < n; ++c)
            for (int k = 0; k < 4; ++k)
                PutBe16(a.data() + 2 + 8 * c + 2 * k, Fixed88(m.BlackLevel(c, k, ~std::uint64_t{0})));
        break;
    case 23:
        // The start and width the firmware proposes: the mode's calibrated windows.
        header(static_cast<std::size_t>(n) * 4 + 2);
        for (int c = 0; c < n; ++c) {
            const kplates::CameraTruth t = m.Camera(c, dpi);
            PutBe16(a.data() + 2 + 4 * c, static_cast<std::uint32_t>(t.windowStart));
            PutBe16(a.data() + 4 + 4 * c, static_cast<std::uint32_t>(t.windowStop - t.windowStart + 1));
        }
        break;
    case 6:
        header(static_cast<std::size_t>(n) * 4 + 2);
        for (int c = 0; c < n; ++c) {
            const kplates::CameraTruth t = m.Camera(c, dpi);
            PutBe16(a.data() + 2 + 4 * c, static_cast<std::uint32_t>(t.blackStart));
            PutBe16(a.data() + 4 + 4 * c, static_cast<std::uint32_t>(t.blackWidth));
        }
        break;
    case 13:
        header(4);
        PutBe16(a.data() + 2, static_cast<std::uint32_t>(m.Distance(dpi)));
        break;
    default:
        break;
    }
    return a;
}

bool CEmulatedScanner::KPlateBufferRead(std::uint8_t id, std::size_t offset, std::uint32_t length,
                                        std::vector<std::uint8_t>& out) {
    if (id != kItemBuffer) return false;
    int item = -1;
    if (m_faults.itemAnswer > 0 && KPlateItem(m_faults.itemAnswer).size() == length) item = m_faults.itemAnswer;
    if (item < 0)
        if (const auto it = m_kplateItemsOfLength.find(length); it != m_kplateItemsOfLength.end() && !it->second.empty()) {
            std::size_t& next = m_kplateItemCursor[length];
            item = it->second[next % it->second.size()];
            next = (next + 1) % it->second.size();
        }
    std::vector<std::uint8_t> record;
    if (item >= 0) {
        const auto written = m_items.find(item);
        record = written != m_items.end() ? written->second : KPlateItem(item);
    } else if (KPlateItem(6).size() == length) {
        // The black areas (one camera's are as long as a K-plate range).
        record = KPlateItem(6);
    } else if (KPlateItem(2).size() == length) {
        // A read does not say which item it wants: the two K-plate ranges
        // take turns, left (2) then right (4), as every reader asks for them.
        std::size_t& next = m_kplateItemCursor[length];
        record = KPlateItem(next % 2 == 0 ? 2 : 4);
        next = (next + 1) % 2;
    } else {
        // The world's own item of that length: 13, 1 and 5.
        for (const int own : {13, 1, 5})
            if (KPlateItem(own).size() == length) {
                record = KPlateItem(own);
                break;
            }
    }
    out.assign(length, 0);
    if (offset < record.size())
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min<std::size_t>(length, record.size() - offset), out.begin());
    return true;
}

std::optional<CEmulatedScanner::Outcome> CEmulatedScanner::KPlateBufferWrite(std::uint8_t id,
                                                                             std::span<const std::uint8_t> data) {
    if (id == kResolutionBuffer) {
        // Another mode: its own windows (the selection itself is the station's).
        const int dpi = data.size() == 2 ? static_cast<int>(Be16(data.data())) : 0;
        const int current = KPlateDpi();
        if (dpi != current && m_kplateWindows.count(dpi) != 0) {
            m_kplateWindows[current] = m_buffers[kStartStopBuffer];
            m_buffers[kStartStopBuffer] = m_kplateWindows[dpi];
        }
        return std::nullopt;
    }
    if (id != kItemBuffer) return std::nullopt;
    if (data.size() < 2) return Check(kInvalidFieldInList, "item without header");
    const int item = data[1];
    m_items[item].assign(data.begin(), data.end());
    m_itemOfLength[data.size()] = item;
    auto& order = m_kplateItemsOfLength[data.size()];
    if (std::find(order.begin(), order.end(), item) == order.end()) order.push_back(item);
    m_kplateItemCursor[data.size()] = 0;
    Outcome o;
    o.note = "item " + std::to_string(item);
    return o;
}

bool CEmulatedScanner::KPlateDataRead(std::uint8_t type, std::uint16_t qualifier, std::vector<std::uint8_t>& out) const {
    if (type != 0xFF) return false;
    const int n = m_kplates->Config().cameras;
    if (qualifier == 2) {
        // Each camera's bytes of a camera-mode line at the window's resolution.
        const std::uint64_t bytesPerPixel = m_window ? std::max<std::uint64_t>(m_window->BytesPerPixel(), 1) : 1;
        const int dpi = m_window ? static_cast<int>(m_window->dpiX) : KPlateDpi();
        out.assign(static_cast<std::size_t>(2 * n), 0);
        for (int c = 0; c < n; ++c)
            PutBe16(out.data() + 2 * c,
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(
                        static_cast<std::uint64_t>(m_kplates->Camera(c, dpi).pixels) * bytesPerPixel, 0xFFFF)));
        return true;
    }
    if (qualifier == 3) {
        out.assign(n > 4 ? 32 : 16, 0);
        return true;
    }
    // The stitching and adjustment chart's station answers the stitch
    // value ranges as an optical station does.
    if (qualifier == 1 && m_settings.kplates.cmChart) {
        StitchRanges(out);
        return true;
    }
    return false;
}

void CEmulatedScanner::KPlateStartScan() {
    if (!m_window) return;
    OpticsScan scan;
    optics::LineRequest& r = scan.request;
    r.cameraMode = true;
    r.colour = m_window->colour;
    r.dpiX = static_cast<int>(m_window->dpiX);
    r.dpiY = static_cast<int>(m_window->dpiY);
    scan.endless = m_window->length == 0;
    scan.lines = scan.endless ? kOpenEndedLines : m_window->Lines();
    scan.lineBytes = static_cast<std::uint64_t>(m_kplates->LinePixels(r.dpiX)) * (r.colour ? 3 : 1);
    m_opticsScan = std::move(scan);
    m_kplateTables.clear();
    if (m_settings.kplates.frontEnd) {
        // The table the scan starts with: the one written last, or the defaults.
        const std::size_t n = static_cast<std::size_t>(32 * m_kplates->Config().cameras);
        KPlateTable t;
        t.table = kplates::DefaultFrontEndTable(m_kplates->Config().cameras);
        if (const auto it = m_buffers.find(kGainOffsetBuffer); it != m_buffers.end() && it->second.size() >= n) {
            t.table.assign(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n));
            if (it->second.size() > n) t.sequence = it->second[n];
        }
        m_kplateTables.push_back(std::move(t));
    }
}

void CEmulatedScanner::KPlateTableWritten(const std::vector<std::uint8_t>& block) {
    if (!m_settings.kplates.frontEnd || !m_opticsScan) return;
    // A table written during a scan shows from the k-th image read after
    // this write, or a few lines after the line being delivered.
    const std::size_t n = static_cast<std::size_t>(32 * m_kplates->Config().cameras);
    if (block.size() < n) return;
    KPlateTable t;
    const int k = m_settings.kplates.tableDelayBlocks;
    t.byBlock = k > 0;
    t.from = k > 0 ? m_opticsScan->reads + static_cast<std::uint64_t>(k)
                   : (m_opticsScan->lineBytes ? m_scanPos / m_opticsScan->lineBytes : 0) + kAgoDelayLines;
    t.table.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    t.sequence = block.size() > n ? block[n] : -1;
    m_kplateTables.push_back(std::move(t));
}

kplates::FrontEndSetup CEmulatedScanner::KPlateFrontEnd() const {
    kplates::FrontEndSetup f;
    f.topDpi = 0;
    for (const std::uint16_t r : m_settings.dpiModeResolutions) f.topDpi = std::max<int>(f.topDpi, r);
    f.phase = m_settings.kplates.phase;
    f.lamp = m_settings.kplates.lamp;
    f.blackFloor = m_settings.kplates.blackFloor;
    f.greyOffsetZero = m_settings.kplates.greyOffsetZero;
    f.clampedBlack = m_settings.kplates.clampedBlack;
    f.greyGainCentre = m_settings.kplates.greyGainCentre;
    f.greyGainUnits = m_settings.kplates.greyGainUnits;
    return f;
}

void CEmulatedScanner::RenderKPlates(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (!m_opticsScan || m_opticsScan->lineBytes == 0) return;
    const OpticsScan& scan = *m_opticsScan;
    if (m_settings.kplates.cmChart && !scan.endless) {
        RenderCmChart(offset, out);
        return;
    }
    std::vector<std::uint8_t> nominal(static_cast<std::size_t>(scan.lineBytes));
    // The stitch-and-alignment sheet: a camera moved forward by its motor
    // sees the sheet that much later, lower by its travel.
    std::vector<double> osaShiftMm;
    if (m_kplates->Config().osaSheet) {
        const std::uint64_t now = plat::TickCount64();
        for (int c = 0; c < m_kplates->Config().cameras; ++c) osaShiftMm.push_back(-MotorTravelInch(c, now) * 25.4);
    }
    m_kplates->RenderLine(scan.request.dpiX, scan.request.colour, scan.reads, nominal, osaShiftMm);
    OverlayOapPlate(scan.request.dpiX, scan.request.colour, nominal);
    if (m_kplateTables.empty()) {
        for (std::size_t done = 0; done < out.size();) {
            const std::uint64_t in = (offset + done) % scan.lineBytes;
            const std::size_t n =
                std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(scan.lineBytes - in));
            std::copy_n(nominal.begin() + static_cast<std::ptrdiff_t>(in), n,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
            done += n;
        }
        return;
    }
    // This read is image read number reads + 1; each line shows the last
    // table in effect on it, rendered once per table.
    const std::uint64_t block = scan.reads + 1;
    const kplates::FrontEndSetup setup = KPlateFrontEnd();
    std::size_t shown = m_kplateTables.size();
    std::vector<std::uint8_t> line;
    for (std::size_t done = 0; done < out.size();) {
        const std::uint64_t lineNo = (offset + done) / scan.lineBytes;
        std::size_t t = 0;
        for (std::size_t i = 0; i < m_kplateTables.size(); ++i) {
            const KPlateTable& k = m_kplateTables[i];
            if (i == 0 || (k.byBlock ? block >= k.from : lineNo >= k.from)) t = i;
        }
        if (t != shown) {
            line = nominal;
            m_kplates->ApplyFrontEnd(scan.request.dpiX, scan.request.colour, scan.reads, m_kplateTables[t].table,
                                     m_kplateTables[t].sequence, setup, line);
            shown = t;
        }
        const std::uint64_t in = (offset + done) % scan.lineBytes;
        const std::size_t n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(scan.lineBytes - in));
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(in), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
}

}  // namespace qlnemu
