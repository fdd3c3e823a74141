// The scan step of the live align-and-stitch test (stitching off, the
// stitch-area scan at the scanner's resolution, one TIFF file per camera
// pair). It belongs to the basic calibration items; until they are built the
// step logs that it is missing and refuses, so nothing is analysed as if
// scanned.
#pragma once
#include "errors/QlnResult.h"

class CLiveStitchAnalysis;

// 0 when the analysis' stitch-area scan holds fresh pictures.
QlnResult RunLiveStitchScan(CLiveStitchAnalysis& analysis);
