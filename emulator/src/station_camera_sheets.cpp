// The station side of the camera measurements' sheets (camera_sheets.h):
// their options and the cameras' offsets and lens scales changed at run time.
#include <mutex>
#include <stdexcept>

#include "emulated_scanner.h"
#include "emulator/camera_sheets.h"

namespace qlnemu {

void CEmulatedScanner::CameraSheetOptions(const optics::OpticsConfig& config, optics::SheetOptions& sheet) const {
    sheet.linePattern = m_settings.optics.linePattern;
    sheet.cameraAdjust = m_settings.optics.cameraAdjust;
    // The camera adjustment pattern is printed for the model's cameras.
    sheet.cameraAdjust.cameras = config.cameras;
    sheet.cameraAdjust.overlapInch = config.overlapInch;
    sheet.cameraAdjust.staggerInch = config.staggerInch;
    sheet.cameraAdjust.fieldInch = config.fieldInch;
}

void CEmulatedScanner::SetCameraOffsets(const std::vector<double>& xOffsetInch) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_optics) return;
    optics::OpticsConfig config = m_optics->Config();
    const auto n = static_cast<std::size_t>(config.cameras);
    config.xOffsetInch = xOffsetInch;
    config.xOffsetInch.resize(n, 0.0);
    // Offsets given: the seed chooses no tilt, y offset or distortion either.
    if (config.yOffsetInch.empty()) config.yOffsetInch.assign(n, 0.0);
    if (config.tilt.empty()) config.tilt.assign(n, 0.0);
    if (config.distortionInch.empty()) config.distortionInch.assign(n, 0.0);
    m_optics = std::make_shared<const optics::COpticalModel>(config, m_optics->Sheet());
}

bool CEmulatedScanner::SetCameraBlur(int camera, int end, double inch) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_optics || !(inch >= 0.0 && inch <= 0.1) || end < 0 || end > 1) return false;
    optics::OpticsConfig config = m_optics->Config();
    if (camera < 0 || camera >= config.cameras) return false;
    config.blurInch.resize(static_cast<std::size_t>(config.cameras), {});
    for (auto& colour : config.blurInch[static_cast<std::size_t>(camera)])
        colour[static_cast<std::size_t>(end)] = inch;
    const auto old = m_optics;
    m_optics = std::make_shared<const optics::COpticalModel>(config, m_optics->Sheet());
    // A still window renders every read from its model: the next line sees the turn.
    if (m_opticsScan && m_opticsScan->model == old && (m_opticsScan->endless || m_opticsScan->stillPaper))
        m_opticsScan->model = m_optics;
    return true;
}

bool CEmulatedScanner::SetCameraVerticalOffsets(const std::vector<double>& yOffsetInch) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_optics) return false;
    optics::OpticsConfig config = m_optics->Config();
    const auto n = static_cast<std::size_t>(config.cameras);
    if (yOffsetInch.size() > n) return false;
    config.yOffsetInch = yOffsetInch;
    config.yOffsetInch.resize(n, 0.0);
    // The other placements stay as they are, the seed's choices included.
    const auto keep = [&](std::vector<double>& v, double (optics::COpticalModel::*now)(int) const) {
        if (!v.empty()) return;
        for (int c = 0; c < config.cameras; ++c) v.push_back(((*m_optics).*now)(c));
    };
    keep(config.xOffsetInch, &optics::COpticalModel::XOffset);
    keep(config.tilt, &optics::COpticalModel::Tilt);
    keep(config.distortionInch, &optics::COpticalModel::Distortion);
    const auto before = m_optics;
    try {
        m_optics = std::make_shared<const optics::COpticalModel>(config, m_optics->Sheet());
    } catch (const std::invalid_argument&) {
        return false;
    }
    // The wheel turns while the camera looks: a scan in progress sees the
    // sheet from the camera's new height from its next line on.
    if (m_opticsScan && m_opticsScan->model == before) m_opticsScan->model = m_optics;
    return true;
}

bool CEmulatedScanner::SetCameraScales(const std::vector<double>& xScaleErrorPercent) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_optics) return false;
    optics::OpticsConfig config = m_optics->Config();
    config.xScaleErrorPercent = xScaleErrorPercent;
    // Everything else as it was: offsets, tilts and distortions the seed
    // chose come out the same again from the same seed.
    try {
        m_optics = std::make_shared<const optics::COpticalModel>(config, m_optics->Sheet());
    } catch (const std::invalid_argument&) {
        // More cameras than the model has, or a magnification the camera's
        // overlap cannot hold: the model stays as it was.
        return false;
    }
    return true;
}

bool CEmulatedScanner::SetScanWidthScrew(int camera, double turns) {
    if (camera < 0 || camera >= static_cast<int>(m_screwTurns.size())) return false;
    return ApplyScanWidthSetting(camera, turns, m_centering[static_cast<std::size_t>(camera)]);
}

bool CEmulatedScanner::SetCentering(int camera, double units) {
    if (camera < 0 || camera >= static_cast<int>(m_centering.size())) return false;
    return ApplyScanWidthSetting(camera, m_screwTurns[static_cast<std::size_t>(camera)], units);
}

bool CEmulatedScanner::ApplyScanWidthSetting(int camera, double turns, double centering) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_optics || camera >= m_optics->Config().cameras) return false;
    const auto before = m_optics;
    try {
        m_optics = std::make_shared<const optics::COpticalModel>(
            optics::WithScanWidthSetting(*m_optics, camera, {turns, centering}), m_optics->Sheet());
    } catch (const std::invalid_argument&) {
        // A magnification the camera's overlap cannot hold: the screw stops.
        return false;
    }
    m_screwTurns[static_cast<std::size_t>(camera)] = turns;
    m_centering[static_cast<std::size_t>(camera)] = centering;
    // The technician turns while the camera looks: a scan in progress sees
    // the new magnification and place from its next line on.
    if (m_opticsScan && m_opticsScan->model == before) m_opticsScan->model = m_optics;
    return true;
}

}  // namespace qlnemu
