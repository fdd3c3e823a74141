// The result lines of the A2 CIS position adjustment and of the mechanical
// tests of the outside plug-ins (grid scaling, Y scaling, media movement,
// the A2 vibration, X-axis displacement and star tests), written from the
// records the task owns after the item and its plug-in are gone.
//
// The records come from plug-ins outside the system, so every count is used
// within the record's room: sub-test, X-axis and Y-axis counts outside 0-4
// are taken as 4 or 0, area and stitch indexes are limited to 0-7 (nothing
// when the first exceeds the last), value vectors shorter than the vector
// they belong to give only what every vector holds, and a peak or segment
// array that is null while its count is positive gives no line of its
// sub-test. Every line goes into `section` of `store`.
#pragma once

#include <functional>
#include <string>

#include "fidello/TaskParamRecords.h"
#include "results/ResultsA2Mechanical.h"

class CResultBase;

namespace qln::worker {

// The seven records a Y scaling or media movement task owns.
inline constexpr int kMechanicalRecords = 7;

// The scanner facts the Y scaling and media movement lines depend on.
struct MechanicalScanner {
  // Scanner of type 3, 8 or 9: side names of areas 0-2, focus check and
  // background gap lines.
  bool sideNames = false;
  // The DPI mode index of a resolution, -1 when it matches no mode.
  std::function<int(int)> modeIndex;
};

// "ScanResolution", "MoveCarriageToPosition", the focus value of every unit,
// side and colour and each unit's approval; nothing without both records.
void WriteA2CISPositionLines(CResultBase& store, const std::string& section, const A2CISPositionParamRecord* settings,
                             const CResults_A2CISPositionAdjustment* results);

// The ten grid lines with their limits; nothing without both records. The
// store's key prefix stays as it is.
void WriteGridScalingLines(CResultBase& store, const std::string& section, const GridScalingParamRecord* settings,
                           const CResults_GridScalingTest* results);

// The settings block and the entries of the first seven resolutions.
// `results` is the first of kMechanicalRecords records. Null records: a log
// line each and nothing written. The store's key prefix is cleared while
// writing and put back afterwards.
void WriteYcmScalingLines(CResultBase& store, const std::string& section, const YcmScalingParamRecord* settings,
                          const CResults_YcmScalingTest* results, const MechanicalScanner& scanner);

void WriteMediaMovementLines(CResultBase& store, const std::string& section, const MediaMovementParamRecord* settings,
                             const CResults_MediaMovementTest* results, const MechanicalScanner& scanner);

// The spike and count lines of each used Y-axis entry, the X-axis and the
// slant-line blocks.
void WriteCombinedA2VibrationLines(CResultBase& store, const std::string& section,
                                   const CombinedA2VibrationParamRecord* settings,
                                   const CResults_CombinedA2VibrationTest* results);

// The spike lines, then the count lines, of every resolution.
void WriteA2VibrationLines(CResultBase& store, const std::string& section, const A2VibrationParamRecord* settings,
                           const CResults_A2VibrationTest* results);

// "SubTestCount" and the peak lines of each X-axis sub-test.
void WriteA2XAxisDisplacementLines(CResultBase& store, const std::string& section,
                                   const CResults_A2VibrationTest* results);

// "SubTestCount" and the segment lines of each sub-test.
void WriteA2StarLines(CResultBase& store, const std::string& section, const CResults_A2StarTest* results);

}  // namespace qln::worker
