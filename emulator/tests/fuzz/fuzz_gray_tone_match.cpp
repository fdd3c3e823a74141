// Fuzz target: the gray tone match tables a client writes to buffer 235 as
// item 31, read for a scanner of 1 to 8 cameras (byte 0), and every level of
// every camera and colour mapped through them: no read past the record, a
// finite level for a finite one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emulator/optical_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int cameras = 1 + data[0] % qlnemu::optics::kMaxCameras;
    const std::vector<std::uint8_t> record(data + 1, data + size);
    const auto match = qlnemu::optics::GrayToneMatch::FromItem(record, cameras);
    if (!match)
        return 0;
    for (int camera = -1; camera <= cameras; ++camera)
        for (int channel = 0; channel < 4; ++channel)
            for (double level : {-3.0, 0.0, 17.5, 128.0, 254.5, 300.0})
                if (!std::isfinite(match->Apply(camera, channel, level)))
                    std::abort();
    return 0;
}
