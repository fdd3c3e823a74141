// CameraAdjust.csv: the per-picture log of camera widths and centres that the
// main oscilloscope dialog writes. A file that cannot be opened leaves the
// record without a file, and every row written to it is dropped.
#pragma once
#include <cstdint>
#include <string>

#include "basiccal/CsvLogFile.h"

// Opens prefix + "CameraAdjust.csv" for appending, writes the separator line
// and the header for `cameras` cameras (A onwards, at most eight).
void OpenCameraAdjustLog(CsvLogFile* record, const std::string& prefix, int cameras);
// A new row: line end, the milliseconds since the record's start tick.
void CameraAdjustLogRowStart(CsvLogFile* record);
// The same at a given tick count (the platform's tick for the one above).
void CameraAdjustLogRowStart(CsvLogFile* record, uint32_t now);
// One camera's width and centre.
void CameraAdjustLogCamera(CsvLogFile* record, double width, double centre);
