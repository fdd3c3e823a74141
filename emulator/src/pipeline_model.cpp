/*
 * Builds a description of a scanner family from the configuration library and writes parts of it
 * into inquiry pages. ForFamily reads simulated pages and area layouts, assembles one ModeGeometry
 * per usable resolution, and returns null when none is complete. Cameras are handled in order,
 * because each one's place on the paper starts where the one before it ended. Mode, GapsBetween
 * and PaperX then answer questions about the geometry, and FillInquiryPage overwrites selected
 * fields of a page with the same numbers.
 */
#include "emulator/pipeline_model.h"

#include <algorithm>
#include <array>

#include "models/conf_mgr.h"
#include "models/conf_mgr_models.h"
#include "big_endian.h"

namespace qlnemu {

namespace {

using namespace be;

// The index is also the bit number in m_modeFlags. The ascending order makes m_modes.back() the
// highest mode on offer.
constexpr int kModeDpis[3] = {300, 600, 1200};


std::array<std::uint8_t, 255> SimPage(pipral::CConfMgr& mgr, std::uint8_t code) {
    // The page starts as zeros, so bytes the library leaves alone read as 0. 255 is the largest
    // size its one-byte length can express.
    std::array<std::uint8_t, 255> page{};
    mgr.SIM_InquiryPage(page.data(), static_cast<unsigned char>(page.size()), code);
    return page;
}

// Area of a camera, or false when the model has none (or refuses the question).
bool AreaOf(pipral::CConfMgr& mgr, int dpi, int camera, pipral::eAreaType area, int& first, int& last) {
    int count = 0;
    try {
        if (!mgr.GetAreaLayout(dpi, camera, area, &first, &last, &count)) return false;
    } catch (...) {
        return false;
    }
    // Both ends are inclusive, so a one-pixel area has first equal to last. The two out values may
    // have changed even when the answer is false.
    return first >= 0 && last >= first;
}

// Sensor output order of one camera in one scan mode, as the line mask lays
// out its control memory: per segment reference, dummy start, image and
// dummy end positions; without segments the camera's dummy start, real and
// rest positions.
std::vector<std::int32_t> StreamOf(pipral::CConfMgr& mgr, int dpi, int camera, pipral::eScanMode mode,
                                   const pipral::tCameraLayout& layout) {
    std::vector<std::int32_t> s;
    std::int32_t pixel = 0;
    // The pixel number runs on across segments, and -1 marks a position without an image pixel.
    // Two segments of 2 reference, 1 dummy start, 3 image and 1 dummy end positions give -1 -1 -1
    // 0 1 2 -1 and then -1 -1 -1 3 4 5 -1.
    const auto add = [&](int n, bool image) {
        for (int i = 0; i < n; ++i) s.push_back(image ? pixel++ : -1);
    };
    if (mgr.HasSegments()) {
        for (int g = 0; g < mgr.GetNrSegments(); ++g) {
            pipral::tSegment seg{};
            if (!mgr.GetSegment(dpi, mode, camera, g, &seg)) break;
            add(seg.Ref, false);
            add(seg.DummyStart, false);
            add(seg.ImagePixels, true);
            add(seg.DummyEnd, false);
        }
    } else {
        add(layout.NrDummyStartPixels, false);
        add(layout.NrRealPixels, true);
        add(std::max(0, layout.NrTotalPixels - layout.NrDummyStartPixels - layout.NrRealPixels), false);
    }
    return s;
}

// Area types not listed count as None, which the raw line layout treats as picture rather than as
// a fixed level.
PatchKind PatchOf(pipral::eAreaType area) {
    switch (area) {
    case pipral::eDB_R:
    case pipral::eCCD_BL:
        return PatchKind::Black;
    case pipral::eDW_R:
    case pipral::eDW_L:
    case pipral::eKP_L:
    case pipral::eKP_R:
        return PatchKind::White;
    default:
        return PatchKind::None;
    }
}

}  // namespace

std::shared_ptr<const CPipelineModel> CPipelineModel::ForFamily(std::uint8_t family) {
    // A family the library refuses, whether by an exception or by a null manager, ends as a null
    // model.
    std::unique_ptr<pipral::CConfMgr> mgr;
    try {
        mgr = pipral::CreateConfMgrForFamily(family);
    } catch (...) {
        return nullptr;
    }
    if (!mgr) return nullptr;
    auto model = std::make_shared<CPipelineModel>();
    model->m_family = family;
    const auto c1 = SimPage(*mgr, 0xC1);
    const auto c4 = SimPage(*mgr, 0xC4);
    const auto c5 = SimPage(*mgr, 0xC5);
    // The cap is applied while the count is still unsigned, so a huge value becomes 16 and not a
    // negative int.
    model->m_cameras = static_cast<int>(std::min<std::uint32_t>(Be32(c5.data() + 4), 16));
    model->m_widthUnits = Be32(c1.data() + 28);
    model->m_paddingCode = c1[127];
    model->m_lineDelayCode = c4[56];
    model->m_coarseDelay100mm = static_cast<std::uint16_t>((c4[58] << 8) | c4[59]);
    const int n = model->m_cameras;
    if (n < 1) return nullptr;

    // Camera modes: the resolutions with an image area. The library drops the
    // 300 dpi mode of the oldest families, so it is not offered to them.
    for (int bit = 0; bit < 3; ++bit) {
        if (bit == 0 && (family <= 10 || family == 14 || family == 23)) continue;
        const int dpi = kModeDpis[bit];
        int first = 0, last = 0;
        // Camera 0 decides whether the mode is tried at all. A later camera that fails drops the
        // whole mode, which is a local object until it is complete.
        if (!AreaOf(*mgr, dpi, 0, pipral::eIM, first, last)) continue;
        ModeGeometry mode;
        mode.dpi = dpi;
        bool complete = true;
        for (int c = 0; c < n && complete; ++c) {
            CameraGeometry cam;
            pipral::tCameraLayout layout{};
            try {
                // The area is asked for after the layout has proved usable; imageFirst and
                // imageLast count for nothing unless complete ends up true.
                complete = mgr->GetCameraLayout(dpi, c, &layout) && layout.NrRealPixels > 0 &&
                           AreaOf(*mgr, dpi, c, pipral::eIM, cam.imageFirst, cam.imageLast);
                if (complete) {
                    // Index 0 is grey and 1 is colour, the same numbering as in oddEven and in the
                    // raw line layout's scan mode.
                    cam.stream[0] = StreamOf(*mgr, dpi, c, pipral::eGray, layout);
                    cam.stream[1] = StreamOf(*mgr, dpi, c, pipral::eColor, layout);
                }
            } catch (...) {
                complete = false;
            }
            if (!complete) break;
            cam.realPixels = layout.NrRealPixels;
            if (mgr->HasSegments() && mgr->GetNrSegments() > 0) {
                cam.segments = mgr->GetNrSegments();
                // Rounded down to whole bytes: 5000 positions in 3 segments give 1666, which
                // becomes 1664.
                cam.segmentBits = layout.NrTotalPixels / cam.segments / 8 * 8;
            }
            // The patch table has realPixels entries, so the image must not reach beyond its last
            // index.
            cam.imageLast = std::min(cam.imageLast, cam.realPixels - 1);
            cam.patch.assign(static_cast<std::size_t>(cam.realPixels), PatchKind::None);
            // This walks the enum by value, so the types from eDB_R to eCCD_BL must stay
            // consecutive. Where two areas overlap, the later one wins.
            for (int a = pipral::eDB_R; a <= pipral::eCCD_BL; ++a) {
                const auto area = static_cast<pipral::eAreaType>(a);
                int f = 0, l = 0;
                if (!mgr->GetPatchAvailable(area) || !AreaOf(*mgr, dpi, c, area, f, l)) continue;
                for (int p = f; p <= l && p < cam.realPixels; ++p) cam.patch[static_cast<std::size_t>(p)] = PatchOf(area);
            }
            // Staggered rows: the same rule as the library's description of
            // the scanner (every other camera, by the configuration shift).
            const int shift = static_cast<int>(mgr->GetConfigurationShift());
            if (shift == 0 || shift == 1) {
                // From hundredths of a millimetre to pixels: 254 at 600 dpi is 60. Shift 0 gives
                // this delay to cameras 0, 2, 4 and so on, shift 1 to the odd ones.
                const double x = mgr->GetCoarseDelay_100mm() * dpi / 25.4 / 100.0;
                cam.coarseDelay = (c + shift) % 2 == 0 ? static_cast<int>(x + 0.5) : 0;
            }
            cam.paperStart = mode.paperPixels;
            if (c == 0) {
                // The gaps must be in place before the GapsBetween call below, which would
                // otherwise count none. One list serves all cameras of the mode.
                std::vector<pipral::tPixelRange> ranges;
                if (mgr->HasMissingGapPixels() && mgr->GetMissingGapPixels(dpi, &ranges))
                    for (const auto& r : ranges)
                        if (r.Nr > 0) mode.gaps.emplace_back(r.Start, r.Nr);
            }
            // Both image ends count, and so do missing pixels: an image from 100 to 5099 with one
            // gap of 2 takes 5002 paper pixels.
            mode.paperPixels += cam.imageLast - cam.imageFirst + 1 + mode.GapsBetween(cam.imageFirst, cam.imageLast);
            mode.cameras.push_back(std::move(cam));
        }
        if (!complete) continue;
        for (int m = 0; m < 2; ++m) {
            int gap = 0;
            const pipral::eOddEvenPixels type =
                mgr->OddEvenPixelRearrangeNeeded(dpi, m == 0 ? pipral::eGray : pipral::eColor, &gap);
            mode.oddEven[m] = type == pipral::eOE_PerCamera    ? OddEvenLayout::PerCamera
                              : type == pipral::eOE_PerSegment ? OddEvenLayout::PerSegment
                                                               : OddEvenLayout::None;
            mode.oddEvenGap[m] = mode.oddEven[m] == OddEvenLayout::PerCamera ? gap : 0;
        }
        // 600 dpi alone sets 0x02, and the three modes together give 0x07.
        model->m_modeFlags = static_cast<std::uint8_t>(model->m_modeFlags | (1u << bit));
        model->m_modes.push_back(std::move(mode));
    }
    if (model->m_modes.empty()) return nullptr;

    // Colour line delays at the optical resolution, scaled to each mode.
    const int lines = model->m_lineDelayCode & 0x7F;
    const bool reversed = (model->m_lineDelayCode & 0x80) != 0;
    for (ModeGeometry& m : model->m_modes) {
        // With 8 lines at an optical resolution of 1200, a 600 dpi mode gets d = 4 and the delays
        // 8, 4, 0, or 0, 4, 8 when reversed. The middle colour has d either way, and grey lines
        // use that entry.
        const int d = static_cast<int>(static_cast<double>(m.dpi) / model->OpticalDpi() * lines + 0.5);
        m.lineDelay[0] = reversed ? 0 : 2 * d;
        m.lineDelay[1] = d;
        m.lineDelay[2] = reversed ? 2 * d : 0;
    }
    if (model->m_widthUnits == 0) {
        const ModeGeometry& top = model->m_modes.back();
        // The width is in 1/1200 inch: 5000 paper pixels at 600 dpi make 10000.
        model->m_widthUnits = static_cast<std::uint32_t>(top.paperPixels * 1200 / top.dpi);
    }
    return model;
}

// The pointer leads into the model, so it must not outlive it. Null stands for a resolution that
// is not on offer.
const ModeGeometry* CPipelineModel::Mode(int dpi) const {
    for (const ModeGeometry& m : m_modes)
        if (m.dpi == dpi) return &m;
    return nullptr;
}

// Counts gaps that start in (a, b]: one at a is left out, one at b is included. Ranges that meet
// therefore add up without counting a gap twice.
std::int64_t ModeGeometry::GapsBetween(std::int32_t a, std::int32_t b) const {
    std::int64_t n = 0;
    for (const auto& [start, count] : gaps)
        if (start > a && start <= b) n += count;
    return n;
}

std::int64_t CPipelineModel::PaperX(const ModeGeometry& mode, int camera, int pixel) {
    const CameraGeometry& c = mode.cameras[static_cast<std::size_t>(camera)];
    // Pixels before the image area are counted backwards from paperStart. With imageFirst 100,
    // paperStart 5000 and 2 missing pixels at 2000, pixel 2000 lands on 6902 and pixel 90 on 4990.
    return pixel >= c.imageFirst ? c.paperStart + pixel - c.imageFirst + mode.GapsBetween(c.imageFirst, pixel)
                                 : c.paperStart + pixel - c.imageFirst - mode.GapsBetween(pixel, c.imageFirst);
}

void CPipelineModel::FillInquiryPage(std::uint8_t page, std::vector<std::uint8_t>& p) const {
    // The fixed offsets below need a full page, so a shorter one is left as it is.
    if (p.size() < 255) return;
    switch (page) {
    case 0xC1:
        // Bytes not named here keep what the caller passed in, and the masks at 95 and 126 change
        // a single bit each.
        PutBe32(p.data() + 16, static_cast<std::uint32_t>(m_cameras));
        PutBe32(p.data() + 28, m_widthUnits);
        p[95] = static_cast<std::uint8_t>(p[95] | 0x10);  // firmware serves software processing
        p[124] = 1;                                        // raw camera data: software pipeline
        p[125] = m_modeFlags;
        // The resolution of every camera mode (bytes 135 + 2i).
        for (std::size_t bit = 0; bit < std::size(kModeDpis); ++bit)
            PutBe16(p.data() + 135 + 2 * bit, static_cast<std::uint32_t>(kModeDpis[bit]));
        p[126] = static_cast<std::uint8_t>(p[126] & ~0x20);  // no special flash through the first interface
        p[127] = m_paddingCode;
        p[128] = m_family;
        p[169] = 0;  // no light cycles
        p[174] = 0;
        break;
    case 0xC2:
        PutBe32(p.data() + 4, static_cast<std::uint32_t>(OpticalDpi()));
        PutBe32(p.data() + 20, static_cast<std::uint32_t>(OpticalDpi()));
        break;
    case 0xC3:
        PutBe32(p.data() + 8, static_cast<std::uint32_t>(OpticalDpi()));
        break;
    case 0xC4:
        p[56] = m_lineDelayCode;
        PutBe16(p.data() + 58, m_coarseDelay100mm);
        p[79] = 1;  // one exposure per line at the most
        break;
    case 0xC5:
        PutBe32(p.data() + 4, static_cast<std::uint32_t>(m_cameras));
        // Six two-byte widths take up bytes 32 to 43; further cameras are not listed. ForFamily
        // returns no model without a mode, so back() has an element to give.
        for (int c = 0; c < std::min(m_cameras, 6); ++c)
            PutBe16(p.data() + 32 + 2 * c, static_cast<std::uint32_t>(m_modes.back().cameras[static_cast<std::size_t>(c)].realPixels));
        break;
    case 0xC6:
        for (int i = 8; i < 14; ++i) p[static_cast<std::size_t>(i)] = 8;  // gain precision
        // This must stay the same number as in page 0xC1, which also reports the width.
        PutBe32(p.data() + 23, m_widthUnits);
        p[47] = 1;
        break;
    default:
        break;
    }
}

}  // namespace qlnemu
