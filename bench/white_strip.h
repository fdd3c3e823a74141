// A strip of the calibration sheet's white area as the optical model renders
// it for a preset at its optical resolution: every camera side by side, RGB,
// one line after the other. The light profile benchmarks share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"

namespace qlnbench {

class WhiteStrip {
public:
    explicit WhiteStrip(const char* preset)
    {
        qlnemu::ScannerSettings settings;
        qlnemu::ApplyOpticsPreset(preset, settings);
        config = qlnemu::OpticsConfigOf(settings);
        m_sheet = qlnemu::optics::CSheet::Make(qlnemu::optics::SheetKind::Calibration,
                                               config.cameras * config.cameraInch);
        model = std::make_unique<const qlnemu::optics::COpticalModel>(config, m_sheet);
        m_request.dpiX = m_request.dpiY = config.opticalDpi;
        lineBytes = static_cast<size_t>(model->LineBytes(m_request));
    }

    // Renders `lines` lines from the middle of the white area into `out`,
    // which holds lines × lineBytes.
    void Render(int lines, uint8_t* out) const
    {
        double row = 8.5;
        for (const auto& area : m_sheet->Areas())
            if (area.name.find("White") != std::string::npos) {
                row = area.top + area.height / 2;
                break;
            }
        const qlnemu::optics::SensorState state = model->DefaultState();
        qlnemu::optics::LineRequest request = m_request;
        for (int k = 0; k < lines; ++k) {
            request.row = row + k / static_cast<double>(config.opticalDpi);
            model->RenderLine(request, state, std::span<uint8_t>(out + k * lineBytes, lineBytes));
        }
    }

    qlnemu::optics::OpticsConfig config;
    std::unique_ptr<const qlnemu::optics::COpticalModel> model;
    size_t lineBytes = 0;

private:
    std::shared_ptr<const qlnemu::optics::CSheet> m_sheet;
    qlnemu::optics::LineRequest m_request;
};

}  // namespace qlnbench
