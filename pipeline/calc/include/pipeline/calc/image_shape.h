// What several stages derive alike from the image parameters of a scan: the
// pixels of a camera, the pixels a camera shares with its neighbours, and the
// pixel kind an image receiver is started with.
#pragma once

#include "data/im_par.h"
#include "data/line_mask.h"
#include "data/scanner_data.h"

// Pixels of camera `cam` in the record; 0 for a camera it does not have and
// for a negative count.
int CamPixels(const pipral::CImPar& p, int cam);

// The pixels of a camera that lie over its left and right neighbours.
struct tCameraOverlap {
    int left = 0;
    int right = 0;
};
// For a scan with the input parameters `in`: stitched output takes the line
// mask's stitch pixels of the camera; unstitched output the image area's
// logical extent beyond its physical one, at the scan's horizontal
// resolution (truncated towards zero). Without a line mask, scanner data or
// optical resolution, nothing. The caller limits the counts to its camera.
tCameraOverlap CameraOverlap(const pipral::CImPar& in, pipral::IScannerData* data, pipral::CLineMask* lineMask,
                             int cam);

// The pixel kind of an image receiver (1 grey, 2 colour, 4 16-bit grey,
// 5 16-bit colour) for bytes per sample and colours per pixel.
int PixelKind(int factor8Bit, int colours);
