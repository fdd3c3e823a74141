// The vertical camera alignment report: the keys the camera alignment leaves
// in the camera adjustment's results record, written by the host's camera
// adjustment task and by the camera adjustment plug-in's service report.
#pragma once

#include <string>

class CResultBase;

namespace qln::worker {

struct CameraAdjustmentParamRecord;

// The vertical camera alignment keys of the record's cameras (at most 8);
// nothing without a record.
void WriteOapAlignmentReport(CResultBase& store, const std::string& section,
                             const CameraAdjustmentParamRecord* settings);

}  // namespace qln::worker
