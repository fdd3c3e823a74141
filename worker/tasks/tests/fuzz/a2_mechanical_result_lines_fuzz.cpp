// Fuzz target of the result writers of the A2 CIS position adjustment and
// the Gridstep and Tremora tests: each record kind filled with arbitrary
// counts, indexes, flags, numbers, vector lengths (up to a cap) and null or
// filled arrays, as an outside plug-in may leave it, then its writer. A
// writer never reads past a record's room (the sanitizers tell) and writes
// only keys of its kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ResultLinesFuzz.h"
#include "environment/Ini.h"
#include "tasks/A2MechanicalResultLines.h"

namespace {

using namespace qln::worker;
using namespace qln::worker::fuzzing;

// A peak or segment array: null, or as many values as the count says (the
// count taken small so the plug-in's array stays within reason).
double* Array(Bytes& in, int32_t& count) {
  // The null case keeps the sign of the count, which ends up between -199 and 199: the writer may
  // be told of 150 values, or of -5, with no array behind them.
  if (in.Flag()) {
    count = count % 200;
    return nullptr;
  }
  // Here the count must match the array, so the sign is dropped as well: -205 becomes -5 and then
  // 5, and five values are filled in.
  count = std::abs(count % 200);
  auto* array = new double[static_cast<std::size_t>(count) + 1];
  for (int32_t i = 0; i < count; ++i)
    array[i] = in.Take<double>();
  return array;
}

// The count is read first and then rewritten by Array through the reference, so the record holds
// the reduced count that goes with its peaks. The sub-test number stays arbitrary and may be
// negative.
void FillXAxis(Bytes& in, CA2XAxisSubTest& e) {
  e.m_iPeakCount = in.Count();
  e.m_pPeaks = Array(in, e.m_iPeakCount);
  e.m_dMaxAbsPeak = in.Take<double>();
  e.m_dPeakLimit = in.Take<double>();
  e.m_bColour = in.Flag();
  e.m_iSubTestNumber = in.Count();
  e.m_dAveragePeak = in.Take<double>();
}

void FillSegments(Bytes& in, CA2SegmentSubTest& e) {
  e.m_iSegmentCount = in.Count();
  int32_t limits = e.m_iSegmentCount;
  e.m_pValues = Array(in, e.m_iSegmentCount);
  // Null or filled independently of the values, so a record can have values without limits and
  // limits without values.
  if (in.Flag()) {
    e.m_pLimits = nullptr;
  } else {
    // The count was already cut by Array, but it may still be negative when the values are null:
    // -7 then gives seven limits.
    limits = std::abs(e.m_iSegmentCount);
    e.m_pLimits = new double[static_cast<std::size_t>(limits) + 1];
    for (int32_t i = 0; i < limits; ++i)
      e.m_pLimits[i] = in.Take<double>();
  }
  e.m_bColour = in.Flag();
  e.m_iSubTestNumber = in.Count();
}

// The mode index is the same for any argument and can be negative or far too large. The lambda
// copies the number, so it stays valid after this function returns.
MechanicalScanner Scanner(Bytes& in) {
  MechanicalScanner scanner;
  scanner.sideNames = in.Flag();
  const int32_t mode = in.Count();
  scanner.modeIndex = [mode](int) { return mode; };
  return scanner;
}

// Shared by the combined writer, which prefixes its Y-axis keys, and the plain one, which doesn't.
// The trailing spaces are part of the keys. Numbers may carry a minus sign, so sub-test -3 in
// colour gives "X-axis--3_RGB__Peak_Count", with both doubled characters intended by the pattern.
constexpr char kVibrationKeys[] =
    "(Y-axis-)?Dpi-?[0-9]+_(WorstSpikeRG       |WorstSpikeGB       |WorstAverageSpikeRG|WorstAverageSpikeGB|"
    "SpikeCountRG       |SpikeCountGB       |AverageSpikeCountRG|AverageSpikeCountGB)|"
    "X-axis-SubTestCount|Slant-Line-SubTestCount|X-axis--?[0-9]+_(RGB_|Mono)_Peak_(Count|Max\\(abs\\)|AVG|[0-9]+)|"
    "Slant-Line--?[0-9]+_(RGB|Mono)_Segment_[0-9]+";

}  // namespace

// The first byte selects the record kind, and the rest fills the record that its writer then gets.
// Empty input reads as zeros and so takes case 0 with both pointers null.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  Store store;
  switch (in.Take<uint8_t>() % 8) {
    case 0: {
      A2CISPositionParamRecord s;
      s.ScanResolution = in.Count();
      s.MoveCarriageToPosition = in.Take<double>();
      CResults_A2CISPositionAdjustment r;
      // The unit count and the length of each vector are drawn separately, so the count may claim
      // far more units than the vectors hold, and the vectors may differ in length from one
      // another.
      r.m_iUnitCount = in.Count();
      r.m_vecFocusValue = in.Vector<int32_t>();
      r.m_vecLowerLimit = in.Vector<int32_t>();
      r.m_vecUpperLimit = in.Vector<int32_t>();
      r.m_vecFailed.resize(in.Length());
      for (std::size_t i = 0; i < r.m_vecFailed.size(); ++i)
        r.m_vecFailed[i] = in.Flag();
      for (int u = 0; u < CResults_A2CISPositionAdjustment::kMaxUnits; ++u) {
        r.m_bApproved[u] = in.Flag();
        r.m_bApprovedAfterRecheck[u] = in.Flag();
      }
      WriteA2CISPositionLines(store, "S", in.Flag() ? &s : nullptr, in.Flag() ? &r : nullptr);
      // The letters A to H cap the units that may be written, however large the unit count is.
      OnlyKeys(store, "ScanResolution|MoveCarriageToPosition|FocusValue_CIS_[A-H]_(Left|Right)_(Red|Green|Blue)|"
                      "FocusAppoved_CIS_[A-H]");
      break;
    }
    case 1: {
      GridScalingParamRecord s;
      s.XAxisMax_Limit = in.Take<double>();
      s.LineCurvature_Limit = in.Take<double>();
      CResults_GridScalingTest r;
      r.m_dXAxisMax = in.Take<double>();
      // An arbitrary index, negative or past the end, which the writer must not use unchecked.
      r.m_iXAxisMaxIndex = in.Count();
      r.m_dLineCurvature = in.Take<double>();
      WriteGridScalingLines(store, "S", &s, &r);
      OnlyKeys(store, "(X|Y)Axis(Max|Min|AVG)|Y[12]AxisDeviation|YAxisY1Y2Deviation|LineCurvature");
      break;
    }
    case 2: {
      YcmScalingParamRecord s;
      s.CheckDpiMode = in.Vector<int32_t>();
      s.MarkingOptions = in.Take<uint32_t>();
      s.ScanYPosition = in.Take<double>();
      s.DisableAutoTestStart = in.Flag();
      // One record per dpi mode; the pattern below accepts the record numbers 0 to 6 only.
      CResults_YcmScalingTest r[kMechanicalRecords];
      for (auto& record : r) {
        record.m_bHasResults = in.Flag();
        record.m_iFirstArea = in.Count();
        record.m_iLastArea = in.Count();
        // The first and last area are drawn without regard to this length, so the range they span
        // can be reversed, negative or longer than the data.
        record.m_AreaData[0].resize(in.Length());
        for (int k = 0; k < kResultAreas; ++k) {
          record.m_bAreaFailed[k] = in.Flag();
          record.m_dDeviationHighPercent[k] = in.Take<double>();
          record.m_bFocusCheckPassed[k] = in.Flag();
        }
        // The remainder keeps the target's own write inside the array; only the value stored there
        // is arbitrary.
        record.m_iSavedYScaleCorrection[in.Take<uint8_t>() % 4] = in.Count();
      }
      WriteYcmScalingLines(store, "S", &s, in.Flag() ? r : nullptr, Scanner(in));
      OnlyKeys(store,
               "SavedYScaleCorrection|ScanSpeed|ScanLength|DeviationPercentLimitFactor|ScanYPosition|StartOfPattern|"
               "SkipLengthIn(Start|End)OfScan|MarkingOptions|EraseYScaleCalibrationBeforeStart|DisableAutoTestStart|"
               "AllowManualCorrection|ForceDoAllDpiModes|DisableSaveYScaleCalibration|ThinThickSideCenterBitPattern|"
               "MediaWidth_inch|(Min|Max)NumberOfGoodAreas|"
               "[0-6]_-?[0-9]+dpi_(PercentCalculation|CorrectFor1Pixel|RelativeCalculation|NumOfCmLines|"
               "UsedYScalingPercent|ResultingCalculatedYScaleCorrectionPercent|FocusCheckRangeMm|FocusCheckLimit|"
               "SavedDpiModeYScaleCorrection)|"
               "[0-6]_(Deviation|CalculatedYScaleCorrection|FocusCheck|ScanlineDeviation|TopbridgeDeviation|"
               "CarriageDeviation|BackgroundGap)_-?[0-9]+dpi_(area_[0-7]|back|center|front)");
      break;
    }
    case 3: {
      MediaMovementParamRecord s;
      s.CheckDpiMode = in.Vector<int32_t>();
      CResults_MediaMovementTest r[kMechanicalRecords];
      for (auto& record : r) {
        record.m_bHasResults = in.Flag();
        record.m_iFirstStitchArea = in.Count();
        record.m_iLastStitchArea = in.Count();
        record.m_StitchData[0].resize(in.Length());
        for (int k = 0; k < kResultAreas; ++k)
          record.m_dDeviationHighMm[k] = in.Take<double>();
      }
      // Here the settings may be null while the results are always passed, the other way round
      // from the scaling case above.
      WriteMediaMovementLines(store, "S", in.Flag() ? &s : nullptr, r, Scanner(in));
      OnlyKeys(store,
               "SavedYScaleCorrection|ScanSpeed|ScanLength_inch|DeviationPercentLimitFactor|ScanYPosition|"
               "SkipLengthIn(Start|End)OfScan_mm|MarkingOptions|EraseYScaleCalibrationBeforeStart|DisableAutoTestStart|"
               "AllowManualCorrection|ForceDoAllDpiModes|DisableSaveYScaleCalibration|ColorScan|AreaWidth_mm|"
               "DistanceFromStitch_mm|AveragingWidth_mm|"
               "[0-6]_-?[0-9]+dpi_(CorrectOffset|ZoomView|NumOfTickLines|ScanYScalingPercent|EnteredYScalingPercent|"
               "CalculationYScalingPercent|FocusCheckRangeMm|FocusCheckLimit|SavedYScaleCorrection)|"
               "[0-6]_Deviation_-?[0-9]+dpi_stitch_(AB|BC|CD|DE|EF|FG|GH|HI)");
      break;
    }
    case 4: {
      CombinedA2VibrationParamRecord s;
      s.YAxisIgnoreSpikesCount = in.Count();
      CResults_CombinedA2VibrationTest r;
      // The three counts are independent of the fixed arrays filled below, so the writer has to
      // limit them by itself.
      r.m_iYAxisCount = in.Count();
      r.m_iXAxisCount = in.Count();
      r.m_iSlantLineCount = in.Count();
      for (auto& y : r.m_YAxis) {
        y.m_iResolution = in.Count();
        y.m_iSpikeCountRG = in.Count();
        y.m_dWorstSpikeGB = in.Take<double>();
      }
      for (auto& x : r.m_XAxis)
        FillXAxis(in, x);
      for (auto& segment : r.m_SlantLine)
        FillSegments(in, segment);
      WriteCombinedA2VibrationLines(store, "S", &s, &r);
      OnlyKeys(store, kVibrationKeys);
      break;
    }
    // Two of the eight selector values lead here, so this kind is drawn twice as often as each of
    // the others.
    case 5:
    case 6: {
      A2VibrationParamRecord s;
      s.IgnoreSpikesCount = in.Count();
      CResults_A2VibrationTest r;
      // Nine vectors with nine separate lengths: there may be ten resolutions and no spike counts,
      // and the writer must cope with each gap.
      r.m_vecResolution = in.Vector<int32_t>();
      r.m_vecWorstSpikeRG = in.Vector<double>();
      r.m_vecWorstSpikeGB = in.Vector<double>();
      r.m_vecWorstAverageSpikeRG = in.Vector<double>();
      r.m_vecWorstAverageSpikeGB = in.Vector<double>();
      r.m_vecSpikeCountRG = in.Vector<int32_t>();
      r.m_vecSpikeCountGB = in.Vector<int32_t>();
      r.m_vecAverageSpikeCountRG = in.Vector<int32_t>();
      r.m_vecAverageSpikeCountGB = in.Vector<int32_t>();
      r.m_iXAxisCount = in.Count();
      for (auto& x : r.m_XAxis)
        FillXAxis(in, x);
      WriteA2VibrationLines(store, "S", &s, &r);
      OnlyKeys(store, kVibrationKeys);
      // A second store, because the same record written as a displacement test has keys without
      // the "X-axis-" prefix, and the keys from the first writer would fail that pattern.
      Store displacement;
      WriteA2XAxisDisplacementLines(displacement, "S", &r);
      OnlyKeys(displacement, "SubTestCount|-?[0-9]+_(RGB_|Mono)_Peak_(Count|Max\\(abs\\)|AVG|[0-9]+)");
      break;
    }
    // Reached only by the remainder 7, since the cases above cover 0 to 6.
    default: {
      CResults_A2StarTest r;
      r.m_iSubTestCount = in.Count();
      for (auto& segment : r.m_SubTest)
        FillSegments(in, segment);
      WriteA2StarLines(store, "S", &r);
      OnlyKeys(store, "SubTestCount|-?[0-9]+_(RGB|Mono)_Segment_[0-9]+");
      break;
    }
  }
  // The return value reports nothing: a key that breaks a pattern has already stopped the process
  // in Require.
  return 0;
}
