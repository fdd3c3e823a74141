// Fuzz target: a pipeline scanner's raw lines for control memory a client
// wrote. Byte 0 picks the model (the CIS, the CCD model, or family 12 with
// its per-segment layout at 1200 dpi), byte 1 the camera mode (bits 0 and
// 4), colour, sample size and (bit 3) the optical model giving the light,
// bytes 2-3 the line pitch; the rest is split into the cameras' control
// memory blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "emulator/optical_model.h"
#include "emulator/pipeline_model.h"
#include "emulator/raw_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static const std::shared_ptr<const qlnemu::CPipelineModel> models[3] = {
        qlnemu::CPipelineModel::ForFamily(qlnemu::kPipelineCisFamily),
        qlnemu::CPipelineModel::ForFamily(qlnemu::kPipelineCcdFamily), qlnemu::CPipelineModel::ForFamily(12)};
    const auto& model = models[data[0] % 3];
    if (!model)
        return 0;
    qlnemu::RawScanSetup setup;
    setup.modeDpi = model->Modes()[static_cast<size_t>((data[1] & 1) | ((data[1] >> 3) & 2)) % model->Modes().size()].dpi;
    setup.colour = (data[1] & 2) != 0;
    setup.bytesPerSample = (data[1] & 4) ? 2 : 1;
    setup.dpiY = static_cast<uint16_t>(data[2] << 8 | data[3]);
    setup.lines = 2;
    const size_t cameras = static_cast<size_t>(model->Cameras());
    std::vector<std::vector<uint8_t>> memory(cameras);
    const size_t rest = size - 4;
    for (size_t c = 0; c < cameras; ++c) {
        const size_t from = 4 + rest * c / cameras, to = 4 + rest * (c + 1) / cameras;
        memory[c].assign(data + from, data + to);
    }
    try {
        qlnemu::RawOptics optics;
        std::vector<uint8_t> block;
        if (data[1] & 8) {
            qlnemu::optics::OpticsConfig config;
            config.cameras = model->Cameras();
            config.cameraInch = model->WidthUnits() / 1200.0 / config.cameras;
            config.opticalDpi = model->OpticalDpi();
            optics.model = std::make_shared<const qlnemu::optics::COpticalModel>(
                config, qlnemu::optics::CSheet::Make(qlnemu::optics::SheetKind::Calibration, model->WidthUnits() / 1200.0));
            const qlnemu::optics::SensorState state = optics.model->DefaultState();
            block = state.frontEnd;
            for (size_t c = 0; c < qlnemu::optics::kMaxCameras; ++c) optics.drives[c] = optics.panDrives[c] = state.drives[c];
        }
        auto frontEnd = optics.model ? std::make_shared<qlnemu::CAnalogFrontEnd>(model->Cameras(), block) : nullptr;
        qlnemu::CRawLineLayout layout(model, setup, memory, frontEnd, optics);
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.TotalBytes()));
        layout.RenderBytes(0, bytes);
        uint8_t x = 0;
        for (uint8_t b : bytes)
            x ^= b;
        return x == 0 && bytes.size() == 1 ? 0 : 0;
    } catch (const std::invalid_argument&) {
        return 0;  // a line pitch of 0
    }
}
