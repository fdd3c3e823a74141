// The data model the serialiser's tests and its fuzz target load and store:
// two modes (600 and 1200 dpi) of `cams` cameras with `pixels` pixels each,
// the image area over the whole line. `eachCamera(mode, cam)` fills a
// camera's calibration, `eachMode(mode)` what belongs to the mode as a whole.
// The last mode stays applied; false when a mode could not be applied.
#pragma once

#include <functional>

#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "test_log.h"

namespace sftest {

inline bool BuildTwoModeModel(pipral::CScannerDataCol& col, CCapturingLog& log, int cams, int pixels,
                              int stitchLimit, const std::function<void(int, int)>& eachCamera = {},
                              const std::function<void(int)>& eachMode = {}) {
    bool applied = true;
    col.AddScannerData(nullptr, &log);
    col.SetNrModes(2);
    col.AddMode(0, 600, 0);
    col.AddMode(1, 1200, 0);
    col.SetNrCam(cams);
    pipral::IScannerData& d = *col.GetScannerData(0);
    for (int m = 0; m < 2; ++m) {
        applied = col.ApplyModeByIndex(m) && applied;
        for (int cam = 0; cam < cams; ++cam) {
            d.SetCameraLayout(cam, 0, pixels, 0, pixels);
            col.SetAreaLayout(cam, pipral::eIM, 0, pixels, 0, pixels);
            col.SetStitchLimits(cam, 0, stitchLimit);
            if (eachCamera)
                eachCamera(m, cam);
        }
        if (eachMode)
            eachMode(m);
    }
    return applied;
}

}  // namespace sftest
