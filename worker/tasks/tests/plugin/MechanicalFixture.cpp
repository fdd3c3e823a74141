// Fixture plug-ins standing for Sidetrim, Gridstep and Tremora in the tests
// of the A2 CIS position adjustment and the mechanical proxy tasks. Every
// item fills its result record with the same fixed values, in one of two
// ways: QLN_FIXTURE_OFFSETS 0 through the published record header,
// QLN_FIXTURE_OFFSETS 1 with memcpy at the records' byte offsets only (and
// arrays of its own from new double[]), as a plug-in built without the
// headers would. QLN_FIXTURE_PLUGIN picks the items: 1 Sidetrim, 2 Gridstep,
// 3 Tremora.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugins/BaseTestItem.h"

#if !QLN_FIXTURE_OFFSETS
#include "fidello/TaskParamRecords.h"
#include "results/ResultsA2Mechanical.h"
#endif

namespace {

// Where the values of a task kind begin in the settings record, and the
// head's last word.
#if QLN_FIXTURE_OFFSETS
constexpr std::size_t kHeadValue = 784;
// The head's last word takes four bytes at 784, and 788 rounded up to the next multiple of 8 gives
// 792. Offsets within a kind's values are added to this, so the companion address read in FillGrid
// lies at 792 + 88 = 880.
constexpr std::size_t kValues = 792;
#endif

// T decides how many bytes are written, so callers spell it out: a plain literal 1 for a bool
// field would overwrite its three neighbours as well. memcpy keeps the write free of aliasing and
// alignment rules. The header variant has no calls of it, hence maybe_unused.
template <class T>
[[maybe_unused]] void Put(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

// Copies the bytes into a local T, so T has to be trivially copyable; vectors in a record go
// through VectorAt instead.
template <class T>
[[maybe_unused]] T Get(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
  return value;
}

// Refers to the vector that already lives in the record. It must have been constructed before the
// call, and it is changed only through its own members, since copying bytes over it would lose or
// share its storage.
template <class V>
[[maybe_unused]] V& VectorAt(void* record, std::size_t offset) {
  return *reinterpret_cast<V*>(static_cast<unsigned char*>(record) + offset);
}

template <class V>
[[maybe_unused]] const V& VectorAt(const void* record, std::size_t offset) {
  return *reinterpret_cast<const V*>(static_cast<const unsigned char*>(record) + offset);
}

// The array leaves as a raw pointer that goes into a record and is not deleted here, so whoever
// clears the record has to use delete[]. Each call allocates anew, so no two entries share an
// array.
double* NewDoubles(const std::vector<double>& values) {
  auto* array = new double[values.size()];
  for (std::size_t i = 0; i < values.size(); ++i)
    array[i] = values[i];
  return array;
}

// The largest magnitude is 0.5 and the mean is (-0.4 + 0.5 + 0.1) / 3 = 0.0667, the two figures
// PutXAxis writes as constants; change them together.
const std::vector<double> kPeaks = {-0.4, 0.5, 0.1};
// Eleven values stay well under the limit of 1.0. The last, -1.2, passes it in magnitude only:
// compared with its sign it would still count as below 1.0.
std::vector<double> SegmentValues() {
  std::vector<double> v(12, 0.1);
  v[11] = -1.2;
  return v;
}
// One limit for each of the twelve segment values. PutSegments writes the count as a plain 12 for
// both arrays, so a change of length has to be made in all three places.
const std::vector<double> kSegmentLimits(12, 1.0);

// ---- Sidetrim ----

void FillCis(void* settings, void* results, bool wizard) {
#if QLN_FIXTURE_OFFSETS
  (void)settings;
  Put<int32_t>(results, 12, 2);
  // The three lists grow by push_back and so are expected to arrive empty; a second fill of the
  // same record would leave 48 entries. The failed flags are assigned and would be replaced.
  auto& values = VectorAt<std::vector<int32_t>>(results, 16);
  auto& lower = VectorAt<std::vector<int32_t>>(results, 40);
  auto& upper = VectorAt<std::vector<int32_t>>(results, 64);
  auto& failed = VectorAt<std::vector<bool>>(results, 88);
  // The size of std::vector<bool> differs between standard libraries, so the fields behind it are
  // placed by sizeof and not by a fixed number.
  const std::size_t approved = 88 + sizeof(std::vector<bool>);
  for (int i = 0; i < 24; ++i) {
    // Value i lies 50 above its lower and 50 below its upper limit, as 103 between 53 and 153. The
    // failure set at index 3 therefore comes from the flag alone and cannot be derived from the
    // numbers.
    values.push_back(100 + i);
    lower.push_back(50 + i);
    upper.push_back(150 + i);
  }
  failed.assign(12, false);
  failed[3] = true;
  Put<bool>(results, approved, true);
  Put<bool>(results, approved + 8, wizard);
#else
  (void)settings;
  auto* r = static_cast<CResults_A2CISPositionAdjustment*>(results);
  r->m_iUnitCount = 2;
  for (int i = 0; i < 24; ++i) {
    r->m_vecFocusValue.push_back(100 + i);
    r->m_vecLowerLimit.push_back(50 + i);
    r->m_vecUpperLimit.push_back(150 + i);
  }
  r->m_vecFailed.assign(12, false);
  r->m_vecFailed[3] = true;
  r->m_bApproved[0] = true;
  r->m_bApprovedAfterRecheck[0] = wizard;
#endif
}

// ---- Gridstep ----

void FillGrid(void* settings, void* results) {
  // The companion task's address behind CalcResolutionCorrectionFactor.
#if QLN_FIXTURE_OFFSETS
  const bool companion = settings != nullptr && Get<void*>(settings, kValues + 88) != nullptr;
#else
  // The address is only compared with null and never followed; missing settings count as no
  // companion.
  const bool companion =
      settings != nullptr && static_cast<const qln::worker::GridScalingParamRecord*>(settings)->CompanionTask != nullptr;
#endif
#if QLN_FIXTURE_OFFSETS
  const double values[4] = {0.05, -0.1, -1.0, -0.02};
  Put<double>(results, 16, values[0]);
  Put<double>(results, 24, values[1]);
  Put<int32_t>(results, 32, 3);
  Put<int32_t>(results, 36, 7);
  Put<double>(results, 40, values[3]);
  Put<double>(results, 48, 0.04);
  Put<double>(results, 56, -0.03);
  // The Y maximum's index carries the answer back, 1 with a companion and 0 without, so a test can
  // read from the results what the settings held.
  Put<int32_t>(results, 64, companion ? 1 : 0);
  Put<int32_t>(results, 68, 2);
  Put<double>(results, 72, 0.01);
  Put<double>(results, 80, 0.02);
  Put<double>(results, 88, -0.02);
  Put<double>(results, 96, 0.01);
  Put<double>(results, 104, 1.5);
#else
  auto* r = static_cast<CResults_GridScalingTest*>(results);
  r->m_dXAxisMax = 0.05;
  r->m_dXAxisMin = -0.1;
  r->m_iXAxisMaxIndex = 3;
  r->m_iXAxisMinIndex = 7;
  r->m_dXAxisAVG = -0.02;
  r->m_dYAxisMax = 0.04;
  r->m_dYAxisMin = -0.03;
  r->m_iYAxisMaxIndex = companion ? 1 : 0;
  r->m_iYAxisMinIndex = 2;
  r->m_dYAxisAVG = 0.01;
  r->m_dY1AxisDeviation = 0.02;
  r->m_dY2AxisDeviation = -0.02;
  r->m_dYAxisY1Y2Deviation = 0.01;
  r->m_dLineCurvature = 1.5;
#endif
}

// The number of records to fill: one per resolution, at most seven.
std::size_t Resolutions(const void* settings) {
  // Without settings there is no list to go by, and with a count of 0 the callers leave the result
  // records untouched.
  if (settings == nullptr)
    return 0;
#if QLN_FIXTURE_OFFSETS
  const std::size_t n = VectorAt<std::vector<int32_t>>(settings, kValues).size();
#else
  // The Y scaling and media movement records both begin with the list.
  const std::size_t n = static_cast<const qln::worker::YcmScalingParamRecord*>(settings)->CheckDpiMode.size();
#endif
  // A list of three gives 3 and a list of nine gives 7, so the callers' record index never goes
  // beyond 6.
  return n < 7 ? n : 7;
}

// The results pointer is the first of several records in a row, one per resolution, and each gets
// the same values. Records beyond the number of resolutions keep what they held.
void FillYcm(void* settings, void* results) {
  const std::size_t n = Resolutions(settings);
  for (std::size_t i = 0; i < n; ++i) {
#if QLN_FIXTURE_OFFSETS
    // 840 bytes is the distance from one record to the next, so the third record begins at 1680.
    void* r = static_cast<unsigned char*>(results) + 840 * i;
    Put<bool>(r, 16, true);
    Put<int32_t>(r, 20, 0);
    Put<int32_t>(r, 24, 2);
    VectorAt<std::vector<double>>(r, 40) = {1.0, 2.0};
    for (int k = 0; k < 8; ++k) {
      // Area 1 is the failed one while area 2 misses the focus check, so a reader that mixes up
      // the two flag arrays gives a different result. The numbers grow with k, -0.03, 0.03 and
      // 0.003 at k = 3, which shows an index that is off by one. At k = 0 the low deviation is
      // negative zero, which printf-style output shows with its minus sign.
      Put<bool>(r, 232 + k, k == 1);
      Put<double>(r, 392 + 8 * k, -0.01 * k);
      Put<double>(r, 456 + 8 * k, 0.01 * k);
      Put<double>(r, 648 + 8 * k, 0.001 * k);
      Put<bool>(r, 712 + k, k != 2);
    }
    Put<int32_t>(r, 744, 5);
    // This is element 1 of m_iSavedYScaleCorrection, four bytes behind element 0 at 748; element 0
    // is not written.
    Put<int32_t>(r, 752, 12);
#else
    auto* r = static_cast<CResults_YcmScalingTest*>(results) + i;
    r->m_bHasResults = true;
    r->m_iFirstArea = 0;
    r->m_iLastArea = 2;
    r->m_AreaData[0] = {1.0, 2.0};
    for (int k = 0; k < 8; ++k) {
      r->m_bAreaFailed[k] = k == 1;
      r->m_dDeviationLowPercent[k] = -0.01 * k;
      r->m_dDeviationHighPercent[k] = 0.01 * k;
      r->m_dCalculatedYScaleCorrectionPercent[k] = 0.001 * k;
      r->m_bFocusCheckPassed[k] = k != 2;
    }
    r->m_iNumOfCmLines = 5;
    r->m_iSavedYScaleCorrection[1] = 12;
#endif
  }
}

void FillMedia(void* settings, void* results) {
  const std::size_t n = Resolutions(settings);
  for (std::size_t i = 0; i < n; ++i) {
#if QLN_FIXTURE_OFFSETS
    // 784 is the distance between two media records here; that it equals kHeadValue, an offset in
    // the settings, has no meaning.
    void* r = static_cast<unsigned char*>(results) + 784 * i;
    Put<bool>(r, 16, true);
    Put<int32_t>(r, 20, 0);
    Put<int32_t>(r, 24, 1);
    VectorAt<std::vector<double>>(r, 40) = {1.0};
    Put<bool>(r, 424, false);
    Put<bool>(r, 425, true);
    // Two entries cover stitches 0 and 1, the first and last named above. The low and high arrays
    // start 64 bytes apart, and their remaining places keep what they held.
    for (int j = 0; j < 2; ++j) {
      Put<double>(r, 440 + 8 * j, -0.05);
      Put<double>(r, 504 + 8 * j, 0.07);
    }
    Put<int32_t>(r, 744, 4);
#else
    auto* r = static_cast<CResults_MediaMovementTest*>(results) + i;
    r->m_bHasResults = true;
    r->m_iFirstStitchArea = 0;
    r->m_iLastStitchArea = 1;
    r->m_StitchData[0] = {1.0};
    r->m_bStitchFailed[0] = false;
    r->m_bStitchFailed[1] = true;
    for (int j = 0; j < 2; ++j) {
      r->m_dDeviationLowMm[j] = -0.05;
      r->m_dDeviationHighMm[j] = 0.07;
    }
    r->m_iNumOfTickLines = 4;
#endif
  }
}

// ---- Tremora ----

#if QLN_FIXTURE_OFFSETS
void PutXAxis(void* entry, int32_t subTest, bool colour, const std::vector<double>& peaks, double limit) {
  // The count comes from the list passed in, but the largest peak and the average are constants
  // that fit kPeaks. With the single peak 0.2 from FillDisplacement they still read 0.5 and
  // 0.0667.
  Put<int32_t>(entry, 0, static_cast<int32_t>(peaks.size()));
  Put<double*>(entry, 8, NewDoubles(peaks));
  Put<double>(entry, 16, 0.5);
  Put<double>(entry, 24, limit);
  Put<bool>(entry, 32, colour);
  Put<int32_t>(entry, 36, subTest);
  Put<double>(entry, 40, 0.0667);
}
void PutSegments(void* entry, int32_t subTest, bool colour) {
  Put<int32_t>(entry, 0, 12);
  // Values and limits get an array each, so both pointers can be freed on their own.
  Put<double*>(entry, 8, NewDoubles(SegmentValues()));
  Put<double*>(entry, 16, NewDoubles(kSegmentLimits));
  Put<bool>(entry, 24, colour);
  Put<int32_t>(entry, 28, subTest);
}
// All eight figures behind the resolution differ from one another, so two swapped fields show up.
// The last one ends at byte 56, the distance between the entries in FillCombined.
void PutYAxis(void* entry, int32_t dpi) {
  Put<int32_t>(entry, 0, dpi);
  Put<double>(entry, 8, 1.25);
  Put<double>(entry, 16, 2.0);
  Put<double>(entry, 24, 0.5);
  Put<double>(entry, 32, 0.25);
  Put<int32_t>(entry, 40, 3);
  Put<int32_t>(entry, 44, 4);
  Put<int32_t>(entry, 48, 0);
  Put<int32_t>(entry, 52, 1);
}
#else
void PutXAxis(CA2XAxisSubTest& e, int32_t subTest, bool colour, const std::vector<double>& peaks, double limit) {
  e.m_iPeakCount = static_cast<int32_t>(peaks.size());
  e.m_pPeaks = NewDoubles(peaks);
  e.m_dMaxAbsPeak = 0.5;
  e.m_dPeakLimit = limit;
  e.m_bColour = colour;
  e.m_iSubTestNumber = subTest;
  e.m_dAveragePeak = 0.0667;
}
void PutSegments(CA2SegmentSubTest& e, int32_t subTest, bool colour) {
  e.m_iSegmentCount = 12;
  e.m_pValues = NewDoubles(SegmentValues());
  e.m_pLimits = NewDoubles(kSegmentLimits);
  e.m_bColour = colour;
  e.m_iSubTestNumber = subTest;
}
void PutYAxis(CA2YAxisEntry& e, int32_t dpi) {
  e.m_iResolution = dpi;
  e.m_dWorstSpikeRG = 1.25;
  e.m_dWorstSpikeGB = 2.0;
  e.m_dWorstAverageSpikeRG = 0.5;
  e.m_dWorstAverageSpikeGB = 0.25;
  e.m_iSpikeCountRG = 3;
  e.m_iSpikeCountGB = 4;
  e.m_iAverageSpikeCountRG = 0;
  e.m_iAverageSpikeCountGB = 1;
}
#endif

void FillCombined(void* results) {
#if QLN_FIXTURE_OFFSETS
  auto* r = static_cast<unsigned char*>(results);
  PutYAxis(r + 16, 300);
  PutYAxis(r + 16 + 56, 600);
  // The count stands behind the Y entries: 16 + 4 * 56 = 240. In the same way 256 + 4 * 48 = 448
  // leads past the X entries to the slant line count.
  Put<int32_t>(r, 240, 2);
  Put<int32_t>(r, 248, 1);
  // The entry in place 0 carries sub-test number 2, so the number cannot be taken from the
  // position. Its limit equals the largest peak, 0.5, which puts it exactly on the boundary.
  PutXAxis(r + 256, 2, false, kPeaks, 0.5);
  Put<int32_t>(r, 448, 1);
  PutSegments(r + 456, 1, true);
#else
  auto* r = static_cast<CResults_CombinedA2VibrationTest*>(results);
  PutYAxis(r->m_YAxis[0], 300);
  PutYAxis(r->m_YAxis[1], 600);
  r->m_iYAxisCount = 2;
  r->m_iXAxisCount = 1;
  PutXAxis(r->m_XAxis[0], 2, false, kPeaks, 0.5);
  r->m_iSlantLineCount = 1;
  PutSegments(r->m_SlantLine[0], 1, true);
#endif
}

// The vibration test shows the head's last word as its green-blue count.
void FillVibration(void* settings, void* results) {
#if QLN_FIXTURE_OFFSETS
  // Missing settings give -1, which then appears as the count in place of the host's word.
  const int32_t word = settings != nullptr ? Get<int32_t>(settings, kHeadValue) : -1;
#else
  const int32_t word = settings != nullptr ? static_cast<const qln::worker::TaskParamRecord*>(settings)->Value : -1;
#endif
#if QLN_FIXTURE_OFFSETS
  VectorAt<std::vector<int32_t>>(results, 16) = {300};
  // Steps over four vectors of 24 bytes each, at 40, 64, 88 and 112, and stops before the counts
  // at 136.
  for (std::size_t at = 40; at < 136; at += 24)
    VectorAt<std::vector<double>>(results, at) = {0.5};
  VectorAt<std::vector<int32_t>>(results, 136) = {2};
  VectorAt<std::vector<int32_t>>(results, 160) = {word};
  VectorAt<std::vector<int32_t>>(results, 184) = {0};
  VectorAt<std::vector<int32_t>>(results, 208) = {0};
#else
  auto* r = static_cast<CResults_A2VibrationTest*>(results);
  r->m_vecResolution = {300};
  r->m_vecWorstSpikeRG = r->m_vecWorstSpikeGB = r->m_vecWorstAverageSpikeRG = r->m_vecWorstAverageSpikeGB = {0.5};
  r->m_vecSpikeCountRG = {2};
  r->m_vecSpikeCountGB = {word};
  r->m_vecAverageSpikeCountRG = r->m_vecAverageSpikeCountGB = {0};
#endif
}

// Uses the same record type as FillVibration but sets only its X-axis part, which starts at 232
// behind the last vector (208 + 24); the vectors are left alone.
void FillDisplacement(void* results) {
#if QLN_FIXTURE_OFFSETS
  Put<int32_t>(results, 232, 1);
  PutXAxis(static_cast<unsigned char*>(results) + 240, 1, true, {0.2}, 0.25);
#else
  auto* r = static_cast<CResults_A2VibrationTest*>(results);
  r->m_iXAxisCount = 1;
  PutXAxis(r->m_XAxis[0], 1, true, {0.2}, 0.25);
#endif
}

void FillStar(void* results) {
#if QLN_FIXTURE_OFFSETS
  Put<int32_t>(results, 16, 1);
  PutSegments(static_cast<unsigned char*>(results) + 24, 1, true);
#else
  auto* r = static_cast<CResults_A2StarTest*>(results);
  r->m_iSubTestCount = 1;
  PutSegments(r->m_SubTest[0], 1, true);
#endif
}

// The title is both the name shown to the host and the key by which Run picks the filler, so its
// spelling has to agree in Run and in the list made below.
class Item : public BaseTestItem3 {
 public:
  explicit Item(std::string title) : m_title(std::move(title)) {}
  // Every call allocates a new string and the item keeps no pointer to it, so deleting it is left
  // to the caller.
  std::string* GetName() override { return new std::string(m_title); }
  QlnResult Run(int /*handle*/) override {
    // The host has to set the result record before Run; without one the run gives 1 and fills
    // nothing. The settings may be null, as the fillers that read them check for that.
    if (m_pHostData == nullptr)
      return 1;
    void* s = m_pHostObject;
    void* r = m_pHostData;
    // Both CIS items share one filler; the second and first characters, "73" against "71", decide
    // whether the approval after recheck is set.
    if (m_title == "71. A2 CIS Position Adjustment" || m_title == "73. A2 CIS Focus Adjustment Wizard")
      FillCis(s, r, m_title[0] == '7' && m_title[1] == '3');
    else if (m_title == "F18. Grid Scaling Test")
      FillGrid(s, r);
    else if (m_title == "F21. Y cm Scaling Test")
      FillYcm(s, r);
    else if (m_title == "F22. Media Movement Test")
      FillMedia(s, r);
    else if (m_title == "67. A2 Vibration Test")
      FillCombined(r);
    else if (m_title == "F19. A2 Vibration test")
      FillVibration(s, r);
    else if (m_title == "F20. A2 X-Axis displacement test")
      FillDisplacement(r);
    else if (m_title == "F24. A2 Star Test")
      FillStar(r);
    // A title that matches no branch also ends here with 0 and an unfilled record, so a new title
    // needs its branch above.
    return 0;
  }

 private:
  std::string m_title;
};

}  // namespace

// C linkage keeps the symbol unmangled, so a lookup by name depends on exactly this spelling. The
// list is allocated here and handed out as a raw pointer, while the items in it are passed on as
// unique_ptr.
extern "C" CTestItemList* MakeInstanceOfDerrivedClass() {
  auto* list = new CTestItemList;
#if QLN_FIXTURE_PLUGIN == 1
  for (const char* title : {"71. A2 CIS Position Adjustment", "73. A2 CIS Focus Adjustment Wizard"})
#elif QLN_FIXTURE_PLUGIN == 2
  for (const char* title : {"F18. Grid Scaling Test", "F21. Y cm Scaling Test", "F22. Media Movement Test"})
#else
  for (const char* title : {"67. A2 Vibration Test", "F19. A2 Vibration test", "F20. A2 X-Axis displacement test",
                            "F24. A2 Star Test"})
#endif
    list->AddTail(std::make_unique<Item>(title));
  return list;
}
