// The scan step of the live align-and-stitch test: stitching off, the
// stitch-area scan of one inch per area at the scanner's resolution from 3.0
// inches over 23.0 inches at level 255 in the scanner's current DPI mode,
// the paper loaded again, and one TIFF file per camera pair
// ("_LiveAlignAndStitch_AB.tif" ...) in the suite's data folder.
#pragma once
#include <string>

#include "errors/QlnResult.h"

class CLiveStitchAnalysis;

// 0 when the analysis' stitch-area scan holds fresh pictures.
QlnResult RunLiveStitchScan(CLiveStitchAnalysis& analysis);

// The file of stitch area `area` (0 is AB) in a folder.
std::string LiveStitchPicturePath(const std::string& folder, int area);
