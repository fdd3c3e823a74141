// The result lines of the proxy tasks, written from the records the task
// owns after the item and its plug-in are gone. The records come from
// plug-ins built apart, some outside the system: a writer never reads past
// a record's arrays whatever counts the item left, and writes nothing when
// a record it needs is missing. Every line goes into `section` of `store`.
#pragma once

#include <string>

#include "fidello/TaskParamRecords.h"
#include "tasks/OapAlignmentReport.h"
#include "results/ResultsCheckItems.h"
#include "results/ResultsProxyItems.h"

class CA2CalibrateFirstLine;
class CResultBase;

namespace qln::worker {

// One line per sensor entry, the sensor's name as key, "OK" or "Failed";
// at most the record's 32 entries, none for a count of 0 or less.
void WriteCheckSensorLines(CResultBase& store, const std::string& section, const CResults_CheckSensor* results);

// "Times4MbSucceded" and "Result_Extra".
void WriteCheckUsb3Lines(CResultBase& store, const std::string& section, const CResults_CheckUSB3* results);

// "Item<n>" for each of the settings' texts (at most 10), "OK" for an
// answer of 1, else "Failed".
void WriteUserConfirmLines(CResultBase& store, const std::string& section, const UserConfirmParamRecord* settings,
                           const CResults_CheckUserConfirm* results);

// The green focus homogeneity and minimum MTF of each camera (at most 8)
// with their limits; nothing unless the record's result code is 0.
void WriteFocusJigLines(CResultBase& store, const std::string& section, const FocusParamRecord* settings,
                        const CResults_Focus* results, int cameraCount);

// "Read URL", also when empty.
void WriteQrCodeLines(CResultBase& store, const std::string& section, const CResults_Check_QR_Code* results);

// The measured pairs of the light path (SWU, scan line, mirror carriage),
// each value against plus and minus its limit.
void WriteLightPathLines(CResultBase& store, const std::string& section, const A2LightPathParamRecord* settings,
                         const CResults_A2LightPathAdjustment* results);

// The camera adjustment's settings and per-camera deviations, then the OAP
// alignment report.
void WriteCameraAdjustmentLines(CResultBase& store, const std::string& section,
                                const CameraAdjustmentParamRecord* settings);

// "modifiedBlacklLabValue".
void WriteMeasureCalibrationSheetLines(CResultBase& store, const std::string& section,
                                       const CResults_MeasureCalibrationSheet* results);

// "FirstScanLine" against the object's limit (strictly inside passes) and
// "FirstScanLine_Slant".
void WriteFirstLineLines(CResultBase& store, const std::string& section, const CA2CalibrateFirstLine* calibration);

}  // namespace qln::worker
