/*
 * Answers questions about the shape of a line: a camera's pixels, its overlap with the neighbours
 * and a number for the pixel format.
 */
#include "pipeline/calc/image_shape.h"

#include <algorithm>

int CamPixels(const pipral::CImPar& p, int cam) {
    return cam >= 0 && cam < p.GetNrCam() ? std::max(p.GetPixelsPerCamera(cam), 0) : 0;
}

tCameraOverlap CameraOverlap(const pipral::CImPar& in, pipral::IScannerData* data, pipral::CLineMask* lineMask,
                             int cam) {
    tCameraOverlap o;
    if (in.outputType == pipral::eStitched) {
        if (lineMask) {
            o.left = lineMask->GetNrRandomPixels(cam, pipral::eLeft);
            o.right = lineMask->GetNrRandomPixels(cam, pipral::eRight);
        }
        return o;
    }
    const int optical = data ? data->GetOpticalResolution() : 0;
    if (optical <= 0)
        return o;
    int ps = 0, pe = 0, ls = 0, le = 0;
    data->GetPhysicalArea(cam, pipral::eIM, &ps, &pe);
    data->GetLogicalArea(cam, pipral::eIM, &ls, &le);
    // Scales optical pixels to the scan resolution and cuts towards zero: 9 pixels at 300 of 600
    // dpi give 4.
    const double f = static_cast<double>(in.dpi_x) / optical;
    o.left = static_cast<int>(f * (ps - ls));
    o.right = static_cast<int>(f * (le - pe));
    return o;
}

// Any colour count other than 1 is treated as colour.
int PixelKind(int factor8Bit, int colours) {
    if (factor8Bit == 2)
        return colours == 1 ? 4 : 5;
    return colours == 1 ? 1 : 2;
}
