// The A2 light path station: the light path sheet (a2_light_path.h) laid out
// for the scanner's page, the light path windows 0xE0 and 0xE1 (the mode
// byte of the suite's light path scans), which show the page line as window 0
// does, the end of the medium where the light path sheet ends, and the paper
// set-up of older A2 scanners (SEND data type 137 qualifier 3): the scanner
// takes the sheet in, showing paper status 32 (loading) and then 34
// (positioning) for the set time on the platform clock, then 48 (ready).
#include <algorithm>
#include <cmath>

#include "emulated_scanner.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {

constexpr std::uint8_t kPaperLoading = 32;
constexpr std::uint8_t kPaperPositioning = 34;
constexpr std::uint8_t kPaperReady = 48;

}  // namespace

std::shared_ptr<const optics::CSheet> CEmulatedScanner::LightPathSheet(const optics::COpticalModel& model) const {
    // The rear strip of generation 10 and above starts after camera A's CIS
    // stop + 10: the stop the suite reads from buffer 235, whose item reads
    // this station answers by length with item 23 (the cameras' page start
    // and stop).
    const int rearStart = model.PageStartStop(0, OpticsDpi()).second + 10;
    return optics::MakeA2LightPathSheet(model, m_settings.optics.a2LightPath, rearStart);
}

// Elsewhere 0xE0 is also the CIS calibration window of camera mode: the
// light path windows show the page only with the light path sheet in place.
bool CEmulatedScanner::IsLightPathWindow(std::uint8_t id) const {
    return (id == 0xE0 || id == 0xE1) && m_optics && m_optics->Sheet()->Kind() == optics::SheetKind::A2LightPath;
}

std::uint64_t CEmulatedScanner::LinesToSheetEnd(const optics::LineRequest& request) const {
    if (!m_optics || m_optics->Sheet()->Kind() != optics::SheetKind::A2LightPath || request.dpiY <= 0)
        return ~std::uint64_t{0};
    // The medium ends before the first line in which any pixel would see
    // past the sheet's end (each camera's own offset and tilt included).
    const optics::COpticalModel& m = *m_optics;
    double latest = m.SheetRow(request);
    for (int c = 0; c < m.Config().cameras; ++c) {
        const optics::CameraLayout l = m.Layout(c, request.dpiX);
        for (const double u : {0.0, static_cast<double>(l.light.second - l.light.first)})
            latest = std::max(latest, m.SheetY(c, u, request.dpiX, m.CameraRow(request, c), request.cameraMode));
    }
    const double left = m.Sheet()->LengthInch() - latest;
    return left <= 0 ? 0 : static_cast<std::uint64_t>(std::floor(left * request.dpiY + 1e-9));
}

CEmulatedScanner::Outcome CEmulatedScanner::PaperSetUpSend() {
    Outcome o;
    m_paperSetUpStartMs = plat::TickCount64();
    AddTrace("paper set-up");
    o.note = m_settings.paperSetUpMs == ScannerSettings::kCarriageStaysLoading
                 ? "paper set-up, loading for ever"
                 : "paper set-up, " + std::to_string(m_settings.paperSetUpMs) + " ms";
    return o;
}

std::optional<std::uint8_t> CEmulatedScanner::PaperSetUpStatus() {
    if (!m_paperSetUpStartMs) return std::nullopt;
    const std::uint32_t ms = m_settings.paperSetUpMs;
    if (ms == ScannerSettings::kCarriageStaysLoading) return kPaperLoading;
    const std::uint64_t since = plat::TickCount64() - *m_paperSetUpStartMs;
    if (since < ms / 2) return kPaperLoading;
    if (since < ms) return kPaperPositioning;
    m_paperSetUpStartMs.reset();
    m_paper = kPaperReady;
    ++m_documentLoads;
    return std::nullopt;
}

}  // namespace qlnemu
