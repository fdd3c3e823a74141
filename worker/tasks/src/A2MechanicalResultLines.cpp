// The result lines of the A2 CIS position adjustment and the mechanical tests.
#include "tasks/A2MechanicalResultLines.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"

namespace qln::worker {
namespace {

// The highest area index, not a count: the records hold eight areas or stitches, 0 to 7. AreaRange
// clamps to it.
constexpr int kMaxSubTests = 4;
constexpr int kMaxArea = 7;
constexpr int kMaxRecordsWritten = kMechanicalRecords;
// Marks a saved correction that was never stored; SavedCorrection turns exactly this value into
// "not saved" and prints any other number as it is.
constexpr int32_t kNotSaved = -9999;
// RangeLine prints figures only when the upper deviation lies above this mark, so a record can
// carry the mark or anything below it in an untested area.
constexpr double kNotTested = -1e8;

// Declared apart from its definition because GCC does not take an attribute in this place on a
// definition. With it the compiler checks the arguments against the format string, as it does for
// printf.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Text beyond 511 characters is cut off without a sign, as vsnprintf then still returns a
  // positive count. Only a formatting error, a negative count, gives the empty string.
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(text);
}

// Keeps the loops over the fixed sub-test arrays within four entries whatever count the record
// carries: -1 becomes 0 and 9 becomes 4. The writers that put out a sub-test count print this
// limited number, so it agrees with the blocks that follow.
int SubTests(int count) { return std::clamp(count, 0, kMaxSubTests); }

// Clears the store's key prefix for the writer and puts the one it found
// back when the writer is done.
class ClearedPrefix {
 public:
  // A store that is not a CIni leaves the pointer null, and then both constructor and destructor
  // do nothing. The store has to outlive this object, since the destructor writes to it.
  explicit ClearedPrefix(CResultBase& store) : m_ini(dynamic_cast<CIni*>(&store)) {
    if (m_ini != nullptr) {
      m_saved = m_ini->KeyPrefix();
      m_ini->SetKeyPrefix("");
    }
  }
  ~ClearedPrefix() {
    if (m_ini != nullptr)
      m_ini->SetKeyPrefix(m_saved);
  }
  // A copy would put the prefix back a second time, possibly in the middle of another writer's
  // work.
  ClearedPrefix(const ClearedPrefix&) = delete;
  ClearedPrefix& operator=(const ClearedPrefix&) = delete;

 private:
  CIni* m_ini;
  std::string m_saved;
};

std::string SavedCorrection(int32_t value) { return value == kNotSaved ? std::string("not saved") : std::to_string(value); }

const char* FailedOrOk(bool failed) { return failed ? "failed" : "ok"; }
// The sign follows the failed flag of the record and is not worked out from the printed numbers:
// '<' stands for within the limit, '>' for beyond it.
char Sign(bool failed) { return failed ? '>' : '<'; }

// One limit serves both directions and is printed as a range around zero. With unit "mm", -0.12 to
// 0.34, limit 0.5 and no failure the line reads "[mm] -0.12..0.34 (< -0.50..0.50): ok". The test
// is written as a negation so that a NaN in the upper value also ends as "not tested".
std::string RangeLine(const char* unit, double lower, double upper, bool failed, double limit) {
  if (!(upper > kNotTested))
    return "not tested";
  return Format("[%s] %.2f..%.2f (%c %.2f..%.2f): %s", unit, lower, upper, Sign(failed), -limit, limit,
                FailedOrOk(failed));
}

// The area and stitch index range of a record, limited to the record's
// eight; false when there is nothing to write.
bool AreaRange(int32_t first, int32_t last, int& from, int& to) {
  // The order is tested on the values as given, not only on the limited ones. An empty range of 0
  // to -1 would otherwise be clamped to 0 to 0 and pass as one area. A range of 2 to 12 becomes 2
  // to 7.
  from = std::clamp(first, 0, kMaxArea);
  to = std::clamp(last, 0, kMaxArea);
  return first <= last && from <= to;
}

// The saved correction of a DPI mode: element 1 + mode, element 0 for a
// resolution without a mode.
int32_t SavedForMode(const int32_t (&saved)[4], int mode) { return mode >= 0 && mode <= 2 ? saved[1 + mode] : saved[0]; }

// ---- vibration lines ----

constexpr const char* kWorstSuffixes[4] = {"WorstSpikeRG       ", "WorstSpikeGB       ", "WorstAverageSpikeRG",
                                           "WorstAverageSpikeGB"};
// Same order as the worst value suffixes: RG, GB, average RG, average GB. Callers fill their
// arrays of four in this order. The blanks pad every suffix to 19 characters and are part of the
// key handed to the store, so trimming them would change the key.
constexpr const char* kCountSuffixes[4] = {"SpikeCountRG       ", "SpikeCountGB       ", "AverageSpikeCountRG",
                                           "AverageSpikeCountGB"};

std::string SpikeLine(double value, double limit) { return Format("%.2f\t(<=%.2f)\t%s", value, limit, "\"NOT TESTED\""); }

// Here the limit itself still passes: 3 spikes with a limit of 3 are "OK", 4 are "FAILED". The
// peak and segment lines below compare strictly instead.
std::string CountLine(int32_t count, int32_t limit) {
  return Format("%d\t(<=%d)\t%s", count, limit, count <= limit ? "OK" : "FAILED");
}

// A peak keeps its sign and is held against the limit on its own side. With a limit of 0.5, a peak
// of 0.3 gives "0.30 (<0.50)" and OK, a peak of -0.6 gives "-0.60 (>-0.50)" and Failed. Zero takes
// the negative branch, and a peak equal to the limit fails.
std::string PeakLine(double peak, double limit) {
  if (peak > 0.0)
    return Format("%.2f (<%.2f)\t%s", peak, limit, std::fabs(limit) > peak ? "OK" : "Failed");
  return Format("%.2f (>%.2f)\t%s", peak, -limit, peak > -limit ? "OK" : "Failed");
}

// Compares magnitudes, so the sign of the value shows in the line but does not affect the verdict:
// -0.30 with a limit of 0.50 is OK. Equal magnitudes fail, and so does a NaN.
std::string SegmentLine(double value, double limit) {
  return Format("%.2f (<%.2f)\t%s", value, limit, std::fabs(limit) > std::fabs(value) ? "OK" : "Failed");
}

// Pads the index to two digits: 7 gives "07" and 42 gives "42". From 100 on the tens part simply
// grows, so 105 gives "105" and keys stay distinct.
std::string TwoDigits(int i) { return Format("%d%d", i / 10, i % 10); }

// The lines of one X-axis sub-test, keys behind `lead` ("X-axis-" or "").
void WriteXAxisSubTest(CResultBase& store, const std::string& section, const std::string& lead,
                       const CA2XAxisSubTest& entry) {
  // A negative count is treated as no peaks. The summary lines are still written then, whereas a
  // positive count without a peak array writes nothing at all for the sub-test, not even its
  // summary.
  const int peaks = std::max(entry.m_iPeakCount, 0);
  if (peaks > 0 && entry.m_pPeaks == nullptr)
    return;
  // All keys of the sub-test share this start. Mono sub-test 2 with the lead "X-axis-" gives
  // "X-axis-2_Mono_Peak_", followed by "Count", "Max(abs)", "AVG" or the two digits of the peak
  // index.
  const std::string head = lead + Format("%d_%s_Peak_", entry.m_iSubTestNumber, entry.m_bColour ? "RGB_" : "Mono");
  store.SetValue(section, head + "Count", Format("%d", entry.m_iPeakCount));
  store.SetValue(section, head + "Max(abs)", Format("%.4f", entry.m_dMaxAbsPeak));
  store.SetValue(section, head + "AVG", Format("%.4f", entry.m_dAveragePeak));
  for (int i = 0; i < peaks; ++i)
    store.SetValue(section, head + TwoDigits(i), PeakLine(entry.m_pPeaks[i], entry.m_dPeakLimit));
}

void WriteSegmentSubTest(CResultBase& store, const std::string& section, const std::string& lead,
                         const CA2SegmentSubTest& entry) {
  // Unlike the X-axis sub-tests there are no summary lines, so an empty sub-test leaves no trace
  // in the section. Values and limits are parallel arrays with one limit per segment, hence both
  // must be there.
  const int segments = std::max(entry.m_iSegmentCount, 0);
  if (segments == 0 || entry.m_pValues == nullptr || entry.m_pLimits == nullptr)
    return;
  const std::string head = lead + Format("%d_%s_Segment_", entry.m_iSubTestNumber, entry.m_bColour ? "RGB" : "Mono");
  for (int j = 0; j < segments; ++j)
    store.SetValue(section, head + TwoDigits(j), SegmentLine(entry.m_pValues[j], entry.m_pLimits[j]));
}

// Both Y-scale tests log a missing record the same way and then write nothing.
bool RecordsPresent(const void* results, const void* settings, const char* task) {
  // The results are looked at first, so when both records are missing only the results message is
  // logged.
  if (results == nullptr) {
    Log_Msg(std::string(task) + "::SaveResultSpecial pResults is NULL");
    return false;
  }
  if (settings == nullptr) {
    Log_Msg(std::string(task) + "::SaveResultSpecial pSettings is NULL");
    return false;
  }
  return true;
}

// The settings lines the Y-scale tests (YCM scaling, media movement) share;
// `lengthKey` and `optional` name the ones the two lay out differently.
template <class Settings>
void WriteYScaleSettingsLines(CResultBase& store, const std::string& section, const Settings& s,
                              int32_t savedCorrection, const char* lengthKey, double length,
                              std::initializer_list<std::pair<const char*, double>> optional) {
  // A template because the two settings records are separate types; they need only carry the
  // fields used here under the same names. The length and the optional values come in as key and
  // value pairs, since their names differ between the tests.
  store.SetValue(section, "SavedYScaleCorrection", SavedCorrection(savedCorrection));
  store.WriteInt(section, "ScanSpeed", s.ScanSpeed);
  store.WriteDouble(section, lengthKey, length);
  store.WriteDouble(section, "DeviationPercentLimitFactor", s.DeviationPercentLimitFactor);
  for (const auto& [key, value] : optional) {
    // Zero and negative values count as not set and get no line.
    if (value > 0.0)
      store.WriteDouble(section, key, value);
  }
  if (s.MarkingOptions != 0)
    store.WriteUnsigned(section, "MarkingOptions", s.MarkingOptions);
  store.WriteBool(section, "EraseYScaleCalibrationBeforeStart", s.EraseYScaleCalibrationBeforeStart);
  // These switches get a line only when they are on, unlike EraseYScaleCalibrationBeforeStart
  // above, which is written in either state.
  for (const auto& [key, value] : {std::pair<const char*, bool>{"DisableAutoTestStart", s.DisableAutoTestStart},
                                   {"AllowManualCorrection", s.AllowManualCorrection},
                                   {"ForceDoAllDpiModes", s.ForceDoAllDpiModes},
                                   {"DisableSaveYScaleCalibration", s.DisableSaveYScaleCalibration}}) {
    if (value)
      store.WriteBool(section, key, true);
  }
}

// The focus check and saved correction lines that close an entry's head.
template <class Settings>
void WriteEntryFocusLines(CResultBase& store, const std::string& section, const std::string& entry,
                          const Settings& s, const char* savedKey, int32_t saved) {
  // The entry prefix already ends in an underscore, so the key parts are joined directly. The
  // caller picks the saved value for the entry's DPI mode and names its key, which differs between
  // the two tests.
  store.WriteDouble(section, entry + "FocusCheckRangeMm", s.FocusCheckRangeMm);
  store.WriteDouble(section, entry + "FocusCheckLimit", s.FocusCheckLimit);
  store.SetValue(section, entry + savedKey, SavedCorrection(saved));
}

// The worst spike lines of one resolution: RG, GB, then their rolling averages.
void WriteWorstSpikeLines(CResultBase& store, const std::string& section, const std::string& lead,
                          const double (&values)[4], double limit, double averageLimit) {
  // The first two values are single spikes and the last two rolling averages, so the limit changes
  // at index 2. The order of the values must match the suffix table.
  for (int k = 0; k < 4; ++k)
    store.SetValue(section, lead + kWorstSuffixes[k], SpikeLine(values[k], k < 2 ? limit : averageLimit));
}

void WriteSpikeCountLines(CResultBase& store, const std::string& section, const std::string& lead,
                          const int32_t (&counts)[4], int32_t limit) {
  // One limit covers all four counts, rolling averages included.
  for (int k = 0; k < 4; ++k)
    store.SetValue(section, lead + kCountSuffixes[k], CountLine(counts[k], limit));
}

}  // namespace

void WriteA2CISPositionLines(CResultBase& store, const std::string& section, const A2CISPositionParamRecord* settings,
                             const CResults_A2CISPositionAdjustment* results) {
  if (settings == nullptr || results == nullptr)
    return;
  store.SetValue(section, "ScanResolution", Format("%d", settings->ScanResolution));
  store.SetValue(section, "MoveCarriageToPosition", Format("%.2f", settings->MoveCarriageToPosition));
  // The limit bounds the index into the approval arrays below as well as the loop, so a wrong unit
  // count cannot lead past kMaxUnits.
  const int units = std::clamp(results->m_iUnitCount, 0, CResults_A2CISPositionAdjustment::kMaxUnits);
  const auto& values = results->m_vecFocusValue;
  const auto& lower = results->m_vecLowerLimit;
  const auto& upper = results->m_vecUpperLimit;
  // An index is stored when all three arrays hold it.
  const std::size_t stored = std::min({values.size(), lower.size(), upper.size()});
  static constexpr const char* kSides[2] = {"Left", "Right"};
  static constexpr const char* kColours[3] = {"Red", "Green", "Blue"};
  // Runs through the flat arrays by unit, then side, then colour, six steps per unit. Unit B,
  // left, green is therefore index 6 + 1 = 7. Changing the order of the side or colour names would
  // pair keys with the wrong values.
  std::size_t i = 0;
  for (int u = 0; u < units; ++u) {
    const char unit = static_cast<char>('A' + u);
    for (const char* side : kSides) {
      for (const char* colour : kColours) {
        // The recheck values lie in the same arrays behind the first pass of all units, in the
        // same order, so the partner of i is one whole pass further on.
        const std::size_t r = i + static_cast<std::size_t>(units) * CResults_A2CISPositionAdjustment::kValuesPerUnit;
        const std::string key = Format("FocusValue_CIS_%c_%s_%s", unit, side, colour);
        // The order of the cases matters. The not measured mark is tested first, so that it is
        // never printed as a number. Next comes the full line with both passes, which alone
        // carries a verdict; then the first pass on its own; and the error text when the arrays
        // are too short even for that.
        if (i < values.size() && values[i] == CResults_A2CISPositionAdjustment::kNotMeasured) {
          // Not measured: no line.
        } else if (r < stored && i < results->m_vecFailed.size()) {
          store.SetValue(section, key,
                         Format("%d (min: %d, max: %d), recheck %d (min: %d, max: %d): %s", values[i], lower[i],
                                upper[i], values[r], lower[r], upper[r], results->m_vecFailed[i] ? "FAILED" : "OK"));
        } else if (i < stored) {
          store.SetValue(section, key, Format("%d (min: %d, max: %d)", values[i], lower[i], upper[i]));
        } else {
          store.SetValue(section, key, "ERROR: No values!!");
        }
        // Counts on in every case, also when no line was written; otherwise all later keys would
        // take the value of their predecessor.
        ++i;
      }
    }
    // Written for every unit, even if none of its focus values had a line. The approvals come from
    // the record's own flags and are not derived from the values above.
    store.SetValue(section, Format("FocusAppoved_CIS_%c", unit),
                   Format("%s, recheck %s", results->m_bApproved[u] ? "OK" : "FAILED",
                          results->m_bApprovedAfterRecheck[u] ? "OK" : "FAILED"));
  }
}

void WriteGridScalingLines(CResultBase& store, const std::string& section, const GridScalingParamRecord* settings,
                           const CResults_GridScalingTest* results) {
  if (settings == nullptr || results == nullptr)
    return;
  // Limits are compared by magnitude, so minimum and maximum share one rule whatever the sign of
  // their limit. A value of -0.42 with a limit of 0.50 at index 12 gives "-0.42 (<0.50)", OK and
  // "(index=12)", parted by tabs. Reaching the limit exactly fails.
  const auto verdict = [](double value, double limit) { return std::fabs(limit) > std::fabs(value) ? "OK" : "Failed"; };
  const auto indexed = [&](const char* key, double value, double limit, int32_t index) {
    store.SetValue(section, key, Format("%.2f (<%.2f)\t%s\t(index=%d)", value, limit, verdict(value, limit), index));
  };
  const auto plain = [&](const char* key, double value, double limit) {
    store.SetValue(section, key, Format("%.2f (<%.2f)\t%s", value, limit, verdict(value, limit)));
  };
  indexed("XAxisMax", results->m_dXAxisMax, settings->XAxisMax_Limit, results->m_iXAxisMaxIndex);
  indexed("XAxisMin", results->m_dXAxisMin, settings->XAxisMin_Limit, results->m_iXAxisMinIndex);
  plain("XAxisAVG", results->m_dXAxisAVG, settings->XAxisAVG_Limit);
  indexed("YAxisMax", results->m_dYAxisMax, settings->YAxisMax_Limit, results->m_iYAxisMaxIndex);
  indexed("YAxisMin", results->m_dYAxisMin, settings->YAxisMin_Limit, results->m_iYAxisMinIndex);
  plain("YAxisAVG", results->m_dYAxisAVG, settings->YAxisAVG_Limit);
  // Y1 and Y2 are both held against YAxisDeviation_Limit; only the difference between them has a
  // limit of its own.
  plain("Y1AxisDeviation", results->m_dY1AxisDeviation, settings->YAxisDeviation_Limit);
  plain("Y2AxisDeviation", results->m_dY2AxisDeviation, settings->YAxisDeviation_Limit);
  plain("YAxisY1Y2Deviation", results->m_dYAxisY1Y2Deviation, settings->YAxisY1Y2Deviation_Limit);
  plain("LineCurvature", results->m_dLineCurvature, settings->LineCurvature_Limit);
}

void WriteYcmScalingLines(CResultBase& store, const std::string& section, const YcmScalingParamRecord* settings,
                          const CResults_YcmScalingTest* results, const MechanicalScanner& scanner) {
  if (!RecordsPresent(results, settings, "CTaskYcmScalingTest"))
    return;
  // Must stay a named object: it holds the prefix empty until the function returns, on whichever
  // path. An unnamed temporary would put the prefix back at the end of this very statement, and
  // the lines below would get it again.
  const ClearedPrefix cleared(store);
  const YcmScalingParamRecord& s = *settings;
  // The first record supplies the saved corrections for the whole section: element 0 here, and the
  // element of the DPI mode in each entry further down.
  WriteYScaleSettingsLines(store, section, s, results[0].m_iSavedYScaleCorrection[0], "ScanLength", s.ScanLength,
                           {{"ScanYPosition", s.ScanYPosition},
                            {"StartOfPattern", s.StartOfPattern},
                            {"SkipLengthInStartOfScan", s.SkipLengthInStartOfScan},
                            {"SkipLengthInEndOfScan", s.SkipLengthInEndOfScan}});
  store.WriteUnsigned(section, "ThinThickSideCenterBitPattern", s.ThinThickSideCenterBitPattern);
  store.WriteUnsigned(section, "MediaWidth_inch", s.MediaWidth_inch);
  store.WriteInt(section, "MinNumberOfGoodAreas", s.MinNumberOfGoodAreas);
  store.WriteInt(section, "MaxNumberOfGoodAreas", s.MaxNumberOfGoodAreas);

  static constexpr const char* kSideNames[3] = {"back", "center", "front"};
  // The results arrive as a bare pointer without a length, so the resolution list alone must not
  // drive the loop. The cap keeps a longer list from reading behind the records.
  const int entries = std::min(static_cast<int>(s.CheckDpiMode.size()), kMaxRecordsWritten);
  for (int i = 0; i < entries; ++i) {
    const CResults_YcmScalingTest& record = results[i];
    // An entry that did not run, or has no data in its first area, is left out. The others keep
    // their own index in the keys, so the numbering can have gaps: 0 and 2 without 1.
    if (!record.m_bHasResults || record.m_AreaData[0].empty())
      continue;
    const int dpi = s.CheckDpiMode[static_cast<std::size_t>(i)];
    // Without a lookup function the mode is -1, for which SavedForMode takes element 0.
    const int mode = scanner.modeIndex ? scanner.modeIndex(dpi) : -1;
    // Entry 2 at 600 dpi gives "2_600dpi_". The index keeps the keys apart when the same
    // resolution stands in the list twice.
    const std::string entry = Format("%d_%ddpi_", i, dpi);
    store.WriteBool(section, entry + "PercentCalculation", record.m_bPercentCalculation);
    store.WriteBool(section, entry + "CorrectFor1Pixel", record.m_bCorrectFor1Pixel);
    store.WriteBool(section, entry + "RelativeCalculation", record.m_bRelativeCalculation);
    store.WriteInt(section, entry + "NumOfCmLines", record.m_iNumOfCmLines);
    store.WriteDouble(section, entry + "UsedYScalingPercent", record.m_dUsedYScalingPercent);
    store.WriteDouble(section, entry + "ResultingCalculatedYScaleCorrectionPercent",
                      record.m_dResultingCalculatedYScaleCorrectionPercent);
    WriteEntryFocusLines(store, section, entry, s, "SavedDpiModeYScaleCorrection",
                         SavedForMode(results[0].m_iSavedYScaleCorrection, mode));

    int from = 0;
    int to = -1;
    // Without a valid range there is no area name to build keys from, so the degree and background
    // gap lines are left out too; the entry's head lines are already written by then.
    if (!AreaRange(record.m_iFirstArea, record.m_iLastArea, from, to))
      continue;
    // Declared outside the loop because the lines after it still use the name: they carry the last
    // area written.
    std::string area;
    for (int k = from; k <= to; ++k) {
      // At 600 dpi, area 1 is "600dpi_center" on a scanner with side names and "600dpi_area_1" on
      // others. Only the first three areas have a side name; from index 3 on the number is used in
      // both cases.
      area = scanner.sideNames && k < 3 ? Format("%ddpi_%s", dpi, kSideNames[k]) : Format("%ddpi_area_%d", dpi, k);
      const bool failed = record.m_bAreaFailed[k];
      const std::string deviation = Format("%d_Deviation_", i) + area;
      // The pixel line goes first under the same key; the percent line then
      // takes its place.
      store.SetValue(section, deviation,
                     RangeLine("pixels", record.m_dDeviationLowPixels[k], record.m_dDeviationHighPixels[k], failed,
                               s.DeviationPixelLimit));
      store.SetValue(section, deviation,
                     RangeLine("%", record.m_dDeviationLowPercent[k], record.m_dDeviationHighPercent[k], failed,
                               s.DeviationPercentLimit));
      store.SetValue(section, Format("%d_CalculatedYScaleCorrection_", i) + area,
                     Format("[%%] %.3f", record.m_dCalculatedYScaleCorrectionPercent[k]));
      if (scanner.sideNames)
        store.SetValue(section, Format("%d_FocusCheck_", i) + area, record.m_bFocusCheckPassed[k] ? "ok" : "failed");
    }
    // These figures exist once per entry, not once per area. A scan line deviation of 0.012 with a
    // limit of 0.050 that did not fail reads "[degree] 0.012 (< 0.050): ok"; sign and verdict both
    // come from the record's flag.
    const auto degrees = [&](const char* lead, double value, bool failed, double limit) {
      store.SetValue(section, Format("%d_%s_", i, lead) + area,
                     Format("[degree] %.3f (%c %.3f): %s", value, Sign(failed), limit, FailedOrOk(failed)));
    };
    degrees("ScanlineDeviation", record.m_dScanLineDeviation, record.m_bScanLineDeviationFailed,
            s.ScanlineDeviationDegreeLimit);
    degrees("TopbridgeDeviation", record.m_dTopBridgeDeviation, record.m_bTopBridgeDeviationFailed,
            s.TopbridgeDeviationDegreeLimit);
    degrees("CarriageDeviation", record.m_dCarriageDeviation, record.m_bCarriageDeviationFailed,
            s.CarriageDeviationDegreeLimit);
    if (scanner.sideNames)
      store.SetValue(section, Format("%d_BackgroundGap_", i) + area,
                     Format("[mm] %.2f (%c %.2f): %s", record.m_dBackgroundGapMm, Sign(record.m_bBackgroundGapFailed),
                            s.BackgroundGapMmLimit, FailedOrOk(record.m_bBackgroundGapFailed)));
  }
}

void WriteMediaMovementLines(CResultBase& store, const std::string& section, const MediaMovementParamRecord* settings,
                             const CResults_MediaMovementTest* results, const MechanicalScanner& scanner) {
  if (!RecordsPresent(results, settings, "CTaskMediaMovementTest"))
    return;
  // Taken only after the record check, so a call without records leaves the store's prefix
  // untouched. It is held through all entries below.
  const ClearedPrefix cleared(store);
  const MediaMovementParamRecord& s = *settings;
  // This test gives its scan length in inches and its skip lengths in millimetres, and says so in
  // the keys; the shared writer only passes the names on.
  WriteYScaleSettingsLines(store, section, s, results[0].m_iSavedYScaleCorrection[0], "ScanLength_inch",
                           s.ScanLength_inch,
                           {{"ScanYPosition", s.ScanYPosition},
                            {"SkipLengthInStartOfScan_mm", s.SkipLengthInStartOfScan_mm},
                            {"SkipLengthInEndOfScan_mm", s.SkipLengthInEndOfScan_mm}});
  store.WriteBool(section, "ColorScan", s.ColorScan);
  store.WriteDouble(section, "AreaWidth_mm", s.AreaWidth_mm);
  store.WriteDouble(section, "DistanceFromStitch_mm", s.DistanceFromStitch_mm);
  store.WriteDouble(section, "AveragingWidth_mm", s.AveragingWidth_mm);

  const int entries = std::min(static_cast<int>(s.CheckDpiMode.size()), kMaxRecordsWritten);
  for (int i = 0; i < entries; ++i) {
    const CResults_MediaMovementTest& record = results[i];
    // Same rule as for the Y scaling entries, with the first stitch deciding: a skipped entry
    // writes nothing, and later ones keep their index.
    if (!record.m_bHasResults || record.m_StitchData[0].empty())
      continue;
    const int dpi = s.CheckDpiMode[static_cast<std::size_t>(i)];
    const int mode = scanner.modeIndex ? scanner.modeIndex(dpi) : -1;
    const std::string entry = Format("%d_%ddpi_", i, dpi);
    store.WriteBool(section, entry + "CorrectOffset", record.m_bCorrectOffset);
    store.WriteBool(section, entry + "ZoomView", record.m_bZoomView);
    store.WriteInt(section, entry + "NumOfTickLines", record.m_iNumOfTickLines);
    store.WriteDouble(section, entry + "ScanYScalingPercent", record.m_dScanYScalingPercent);
    store.WriteDouble(section, entry + "EnteredYScalingPercent", record.m_dEnteredYScalingPercent);
    store.WriteDouble(section, entry + "CalculationYScalingPercent", record.m_dCalculationYScalingPercent);
    WriteEntryFocusLines(store, section, entry, s, "SavedYScaleCorrection",
                         SavedForMode(results[0].m_iSavedYScaleCorrection, mode));
    int from = 0;
    int to = -1;
    if (!AreaRange(record.m_iFirstStitchArea, record.m_iLastStitchArea, from, to))
      continue;
    // A stitch is named after the two neighbours it joins, so index 0 is "AB" and the last
    // possible one, 7, is "HI". Entry 1 at 600 dpi starts with "1_Deviation_600dpi_stitch_AB".
    for (int j = from; j <= to; ++j) {
      const std::string key = Format("%d_Deviation_%ddpi_stitch_%c%c", i, dpi, static_cast<char>('A' + j),
                                     static_cast<char>('A' + j + 1));
      store.SetValue(section, key,
                     RangeLine("mm", record.m_dDeviationLowMm[j], record.m_dDeviationHighMm[j],
                               record.m_bStitchFailed[j], s.DeviationMmLimit));
    }
  }
}

void WriteCombinedA2VibrationLines(CResultBase& store, const std::string& section,
                                   const CombinedA2VibrationParamRecord* settings,
                                   const CResults_CombinedA2VibrationTest* results) {
  if (settings == nullptr || results == nullptr)
    return;
  const int used = SubTests(results->m_iYAxisCount);
  // Two passes over the same entries: the worst spikes of all resolutions are handed to the store
  // before the first spike count. Merging the loops would change the order of the calls.
  for (int e = 0; e < used; ++e) {
    const CA2YAxisEntry& y = results->m_YAxis[e];
    const std::string lead = Format("Y-axis-Dpi%d_", y.m_iResolution);
    // The braced list becomes the array of four that the writer expects; its order is tied to the
    // suffix table and to the switch of limits after the second value.
    WriteWorstSpikeLines(store, section, lead,
                         {y.m_dWorstSpikeRG, y.m_dWorstSpikeGB, y.m_dWorstAverageSpikeRG, y.m_dWorstAverageSpikeGB},
                         settings->YAxisLimit_Pix, settings->YAxisRollingAverageLimit_Pix);
  }
  for (int e = 0; e < used; ++e) {
    const CA2YAxisEntry& y = results->m_YAxis[e];
    const std::string lead = Format("Y-axis-Dpi%d_", y.m_iResolution);
    WriteSpikeCountLines(store, section, lead,
                         {y.m_iSpikeCountRG, y.m_iSpikeCountGB, y.m_iAverageSpikeCountRG, y.m_iAverageSpikeCountGB},
                         settings->YAxisIgnoreSpikesCount);
  }
  // The count is written even when it is 0, so a section without X-axis sub-tests still says so. A
  // sub-test that the writer skips for missing data remains in the count.
  const int xAxis = SubTests(results->m_iXAxisCount);
  store.SetValue(section, "X-axis-SubTestCount", Format("%d", xAxis));
  for (int t = 0; t < xAxis; ++t)
    WriteXAxisSubTest(store, section, "X-axis-", results->m_XAxis[t]);
  const int slant = SubTests(results->m_iSlantLineCount);
  store.SetValue(section, "Slant-Line-SubTestCount", Format("%d", slant));
  for (int t = 0; t < slant; ++t)
    WriteSegmentSubTest(store, section, "Slant-Line-", results->m_SlantLine[t]);
}

void WriteA2VibrationLines(CResultBase& store, const std::string& section, const A2VibrationParamRecord* settings,
                           const CResults_A2VibrationTest* results) {
  if (settings == nullptr || results == nullptr)
    return;
  const CResults_A2VibrationTest& r = *results;
  // This record keeps each figure in a vector of its own. The shortest of the nine sets the number
  // of entries, so every index below is valid in all of them; a single empty vector means no lines
  // at all.
  const std::size_t n =
      std::min({r.m_vecResolution.size(), r.m_vecWorstSpikeRG.size(), r.m_vecWorstSpikeGB.size(),
                r.m_vecWorstAverageSpikeRG.size(), r.m_vecWorstAverageSpikeGB.size(), r.m_vecSpikeCountRG.size(),
                r.m_vecSpikeCountGB.size(), r.m_vecAverageSpikeCountRG.size(), r.m_vecAverageSpikeCountGB.size()});
  for (std::size_t e = 0; e < n; ++e) {
    const std::string lead = Format("Dpi%d_", r.m_vecResolution[e]);
    WriteWorstSpikeLines(store, section, lead,
                         {r.m_vecWorstSpikeRG[e], r.m_vecWorstSpikeGB[e], r.m_vecWorstAverageSpikeRG[e],
                          r.m_vecWorstAverageSpikeGB[e]},
                         settings->YAxisLimit_Pix, settings->YAxisRollingAverageLimit_Pix);
  }
  for (std::size_t e = 0; e < n; ++e) {
    const std::string lead = Format("Dpi%d_", r.m_vecResolution[e]);
    WriteSpikeCountLines(store, section, lead,
                         {r.m_vecSpikeCountRG[e], r.m_vecSpikeCountGB[e], r.m_vecAverageSpikeCountRG[e],
                          r.m_vecAverageSpikeCountGB[e]},
                         settings->IgnoreSpikesCount);
  }
}

void WriteA2XAxisDisplacementLines(CResultBase& store, const std::string& section,
                                   const CResults_A2VibrationTest* results) {
  if (results == nullptr)
    return;
  // Shares the block writer with the combined test but passes an empty lead, so keys begin with
  // the sub-test number, as in "2_Mono_Peak_00".
  const int count = SubTests(results->m_iXAxisCount);
  store.SetValue(section, "SubTestCount", Format("%d", count));
  for (int t = 0; t < count; ++t)
    WriteXAxisSubTest(store, section, "", results->m_XAxis[t]);
}

void WriteA2StarLines(CResultBase& store, const std::string& section, const CResults_A2StarTest* results) {
  if (results == nullptr)
    return;
  // The star sub-tests use the segment layout of the slant lines, again without a lead. Only the
  // count is certain to appear, as a sub-test without segments or arrays writes nothing.
  const int count = SubTests(results->m_iSubTestCount);
  store.SetValue(section, "SubTestCount", Format("%d", count));
  for (int t = 0; t < count; ++t)
    WriteSegmentSubTest(store, section, "", results->m_SubTest[t]);
}

}  // namespace qln::worker
