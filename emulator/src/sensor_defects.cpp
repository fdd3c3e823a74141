// The sensor defects of the sensor checks (optical_model.h): configured hot
// pixels and the drift of a camera's light over the lines of a scan.
#include "emulator/optical_model.h"

namespace qlnemu::optics {

bool COpticalModel::HotPixel(int camera, int pixel, int dpi) const {
    if (!HasCamera(camera) || pixel < 0 || dpi <= 0) return false;
    const int sensor = SensorPixel(pixel, dpi);
    for (const auto& hot : m_config.hotPixels)
        if (hot.camera == camera && hot.pixel == sensor) return true;
    return false;
}

double COpticalModel::LampDrift(int camera, std::uint64_t line) const {
    const auto c = static_cast<std::size_t>(camera);
    if (camera < 0 || c >= m_config.lampDriftPer1000.size()) return 1.0;
    return 1.0 + m_config.lampDriftPer1000[c] * static_cast<double>(line) / 1000.0;
}

}  // namespace qlnemu::optics
