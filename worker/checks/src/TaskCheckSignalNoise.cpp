// The signal-to-noise check on the gray bars and its launcher.
#include "checks/TaskCheckSignalNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

// Indexed by mode, 0 for the gray scan and 1 for the colour scan. The words end up in the TIFF
// names, the log lines and the result keys, so changing one renames stored results.
constexpr const char* kModeName[2] = {"Gray", "Color"};

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The ratio of CPicture::GetSignalToNoise of every single column first ..
// last over the rows from .. to of a gray picture, the column's pixels
// counted by value: the mean of 20 log10(p / |p - mean|) over the column's
// pixels above 0, the mean raised by 0.001 when it is whole and distances
// below 1e-7 counted as 1e-7; 0 dB for a column without such pixels. The
// columns go in tiles whose counts stay in the cache, and a value's
// logarithm is taken once per column instead of once per pixel.
void GrayColumnRatios(const CPicture& picture, int from, int to, int first, int last, std::vector<double>& db) {
  constexpr int kTile = 128;
  const auto width = static_cast<std::size_t>(picture.m_iWidth);
  // All rows count here, also those with value 0: the mean is taken over every row, while the
  // average of the logarithms below leaves the zeros out.
  const double n = static_cast<double>(to - from + 1);
  // A 16-bit count holds at most 65535, so the caller must not pass more rows than that. Extract
  // checks this before it calls.
  std::vector<uint16_t> counts(static_cast<std::size_t>(kTile) * 256);
  db.assign(static_cast<std::size_t>(last - first + 1), 0.0);
  for (int x0 = first; x0 <= last; x0 += kTile) {
    const int columns = std::min(kTile, last - x0 + 1);
    // The buffer is shared by all tiles, so it is cleared before each one; otherwise counts of the
    // previous 128 columns would leak into this tile.
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = from; y <= to; ++y) {
      // The picture is read straight from its buffer, one byte per pixel and m_iWidth bytes per
      // row, with no range check. The caller has to make sure that rows and columns lie inside the
      // picture.
      const uint8_t* row = picture.m_Buffer + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x0);
      for (int i = 0; i < columns; ++i)
        ++counts[static_cast<std::size_t>(i) * 256 + row[i]];
    }
    for (int i = 0; i < columns; ++i) {
      const uint16_t* c = &counts[static_cast<std::size_t>(i) * 256];
      uint64_t sum = 0;
      for (int v = 1; v < 256; ++v)
        sum += static_cast<uint64_t>(v) * c[v];
      double mean = static_cast<double>(sum) / n;
      // Pixel values are whole, so only a whole mean can equal one and give a distance of 0. In a
      // column of nothing but 100 the mean becomes 100.001, the distance 0.001, and the ratio 20
      // log10(100 / 0.001) = 100 dB.
      if (mean == std::floor(mean))
        mean += 0.001;
      double total = 0.0;
      // The fraction is upside down here, distance over value, so the total is negated at the end.
      // Value 0 is left out because it would be the divisor.
      for (int v = 1; v < 256; ++v)
        if (c[v] != 0)
          total += c[v] * (20.0 * std::log10(std::max(1e-7, std::fabs(v - mean)) / v));
      const double counted = n - c[0];
      db[static_cast<std::size_t>(x0 - first + i)] = counted > 0 ? -total / counted : 0.0;
    }
  }
}

}  // namespace

CTaskCheckSignalNoise::CTaskCheckSignalNoise(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckSignalNoise::~CTaskCheckSignalNoise() = default;

// The table is flat, ordered by camera, then bar, then mode. With 3 bars and 2 modes, camera 1,
// bar 2, mode 1 lands at (1 * 3 + 2) * 2 + 1 = 11. The counts must not change after Setup has
// sized the table, and the indices are not checked.
double& CTaskCheckSignalNoise::Snr(int camera, int bar, int mode) {
  return m_Snr[static_cast<std::size_t>((camera * m_iGrayCount + bar) * m_iModeCount + mode)];
}

double CTaskCheckSignalNoise::Snr(int camera, int bar, int mode) const {
  return m_Snr[static_cast<std::size_t>((camera * m_iGrayCount + bar) * m_iModeCount + mode)];
}

int CTaskCheckSignalNoise::PreTask() {
  Log("CTaskCheckSignalNoise::PreTask");
  return 0;
}

// Prepares the scan window, the table of ratios and the fail counts. It has to run before the
// first scan, because Extract writes into the table through Snr.
int CTaskCheckSignalNoise::Setup() {
  Log("CTaskCheckSignalNoise::Setup");
  CScanner& scanner = *m_ptrScanner;
  m_Scan.m_ptrScanner = &scanner;
  m_Scan.m_ptrPic = &m_Picture;
  m_dLeft = 0.0;
  m_dWidth = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  // The extra 2.0 leaves a margin of 1.0 above and below the bars. If the bars start at 0.4, the
  // top is held at 0 and the margin missing above is added below, which makes it 1.6 there.
  m_dLength = m_SheetInfo.GrayBars.m_dHeight + 2.0;
  m_dTop = std::max(0.0, m_SheetInfo.GrayBars.m_dTop - 1.0);
  m_iCameraCount = std::clamp(scanner.GetCameraCount(), 0, 8);
  m_iGrayCount = static_cast<int>(m_LimitDbColor.size());
  m_iModeCount = scanner.IsColorScanner() ? 2 : 1;
  // Each entry starts as not measured. A camera that Extract skips keeps this value, and
  // TestLimits and SaveResultSpecial then treat it like any other ratio.
  m_Snr.assign(static_cast<std::size_t>(m_iCameraCount * m_iGrayCount * m_iModeCount), kNotMeasured);
  // TestLimits only adds to these two counts, so they start from 0 here.
  m_iColorFailCount = 0;
  m_iGrayFailCount = 0;
  return 0;
}

int CTaskCheckSignalNoise::ScanAndExtract(int mode) {
  m_ptrLogger->WriteLineFormat(1, "CTaskCheckSignalNoise::ScanAndExtract (%i)", mode);
  Log("CTaskCheckSignalNoise::ScanAndExtract - Scan");
  // Mode 0 passes 2 and mode 1 passes 3 as the sixth argument; this is the only difference between
  // the gray and the colour scan.
  if (const int result = m_Scan.Scan(m_dLeft, m_dTop, m_dWidth, m_dLength, kResolution, mode == 0 ? 2 : 3, false,
                                     255, 0, 50, 0, 1.0, 0, 0, -1);
      result != 0)
    return result;
  // Saved before the extraction, so that the picture is on disk even when Extract does not find
  // the bars.
  if (m_bSaveScans) {
    Log("CTaskCheckSignalNoise::ScanAndExtract - SaveScan");
    SavePictureAsTiff("SignalNoise_Dpi" + std::to_string(kResolution) + "_" + kModeName[mode] + ".tif", m_Picture);
  }
  Log("CTaskCheckSignalNoise::ScanAndExtract - Extract");
  return Extract(mode);
}

// Finds the bars for each camera near the middle of its pixel range, then stores one ratio per
// bar: the mean of the decibel values of all the camera's columns. The first camera whose bars are
// not found ends the whole extraction.
int CTaskCheckSignalNoise::Extract(int mode) {
  // The picture may hold more cameras than Setup made room for, so the smaller count keeps Snr
  // inside the table.
  const int cameras = std::min(m_Picture.GetCameraCount(), m_iCameraCount);
  const int bars = std::min(m_iGrayCount, kBars);
  std::vector<double> ratios;
  for (int c = 0; c < cameras; ++c) {
    int first = 0;
    int last = -1;
    m_Picture.GetCameraPixelRange(c, first, last);
    if (last < first)
      continue;
    const int centre = (first + last) / 2;
    // A quarter of the resolution to each side makes a search strip about half an inch wide: at
    // 300 dpi, 75 pixels left and right of the centre.
    const int half = m_Picture.m_iResolution / 4;
    std::vector<int> tops;
    std::vector<int> bottoms;
    if (!m_Picture.FindEdgePoints(kBars, centre - half, centre + half, 0, m_Picture.m_iHeight - 1, tops, bottoms) ||
        tops.size() < kBars || bottoms.size() < kBars) {
      m_ptrLogger->WriteLineFormat(1, "ERROR: gray bars not found in camera %c", 'A' + c);
      return Code(kErrorGrayBarsNotFound);
    }
    for (int k = 0; k < bars; ++k) {
      const int top = tops[static_cast<std::size_t>(k)];
      const int bottom = bottoms[static_cast<std::size_t>(k)];
      // An eighth of the bar is dropped at each end to keep its edges out of the noise. A bar from
      // row 100 to 300 is measured from row 125 to 275.
      const int from = static_cast<int>(top + (bottom - top) * 0.125);
      const int to = static_cast<int>(top + (bottom - top) * 0.875);
      double sum = 0.0;
      // GrayColumnRatios does not check its ranges, so it is used only for a gray picture with all
      // rows and columns inside and a row count that fits its 16-bit counters. Other pictures go
      // through GetSignalToNoise column by column.
      if (m_Picture.IsGray() && from >= 0 && from <= to && to < m_Picture.m_iHeight && first >= 0 &&
          last < m_Picture.m_iWidth && to - from < 65535) {
        GrayColumnRatios(m_Picture, from, to, first, last, ratios);
        for (const double db : ratios)
          sum += db;
      } else {
        for (int x = first; x <= last; ++x) {
          double db = 0.0;
          if (!m_Picture.GetSignalToNoise(from, x, x, to, db))
            return Code(kErrorSignalNoiseDb);
          sum += db;
        }
      }
      Snr(c, k, mode) = sum / (last - first + 1);
      m_ptrLogger->WriteLineFormat(1, "Camera %c bar %d %s: %.2f dB", 'A' + c, k, kModeName[mode], Snr(c, k, mode));
    }
  }
  return 0;
}

// Refuses a wrong number of limits, then sets up, scans and extracts each mode, and compares with
// the limits last. Any step that returns a value other than 0 ends the task with that value.
int CTaskCheckSignalNoise::DoTaskUnsafe() {
  Log("CTaskCheckSignalNoise::DoTaskUnsafe");
  // The sheet has three bars, and the result lines and fields take limits
  // 0 to 2: any other count is refused before a scan.
  if (m_LimitDbColor.size() != kBars || m_LimitDbGray.size() != kBars) {
    m_ptrLogger->WriteLineFormat(1, "ERROR: GrayBarCount %d is not supported; the sheet has %d gray bars",
                                 static_cast<int>(m_LimitDbColor.size()), kBars);
    return Code(kErrorGrayBarCount);
  }
  if (const int result = Setup(); result != 0)
    return result;
  CPicture grayCopy;
  for (int m = 0; m < m_iModeCount; ++m) {
    if (const int result = ScanAndExtract(m); result != 0)
      return result;
    // The colour scan reuses m_Picture, so the gray picture is copied first; TestLimits may still
    // have to save it.
    if (m == 0)
      grayCopy.Copy(m_Picture);
  }
  return TestLimits(grayCopy);
}

// Compares every camera and bar with the limit of its mode. The fail counts grow per bar and mode,
// while the help mask marks only the camera.
int CTaskCheckSignalNoise::TestLimits(const CPicture& grayCopy) {
  Log("CTaskCheckSignalNoise::TestLimits");
  m_HelpMask = 0;
  m_strErrorText.clear();
  const bool colour = m_iModeCount > 1;
  const int bars = std::min({m_iGrayCount, static_cast<int>(m_LimitDbGray.size()), static_cast<int>(m_LimitDbColor.size())});
  for (int c = 0; c < m_iCameraCount; ++c)
    for (int k = 0; k < bars; ++k) {
      const auto bar = static_cast<std::size_t>(k);
      // A ratio equal to the limit passes: with a limit of 30.0, 30.0 is accepted and 29.99 fails.
      if (m_LimitDbGray[bar] > Snr(c, k, 0)) {
        ++m_iGrayFailCount;
        SetHelpMaskCameraFailed(c);
      }
      if (colour && m_LimitDbColor[bar] > Snr(c, k, 1)) {
        ++m_iColorFailCount;
        SetHelpMaskCameraFailed(c);
      }
    }
  int result = 0;
  if (m_iGrayFailCount > 0 || m_iColorFailCount > 0) {
    result = Code(kErrorSignalNoiseLimit);
    // Skipped when all scans are saved anyway. The last picture is left to PostTask, which writes
    // it under another name.
    if (m_bSaveScansOnError && !m_bSaveScans && grayCopy.m_Buffer != nullptr)
      SavePictureAsTiff("Failed_GrayCopy.tif", grayCopy);
  }
  return result;
}

int CTaskCheckSignalNoise::PostTask() {
  Log("CTaskCheckSignalNoise::PostTask");
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_Picture.m_Buffer != nullptr)
    SavePictureAsTiff("Failed.tif", m_Picture);
  return 0;
}

// Writes the counts, ratios and limits, and on the way collects the lowest ratio of each bar in
// m_BarMinima. OnTaskEnd needs that list, so this has to run before it.
void CTaskCheckSignalNoise::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  const std::string& s = m_strSection;
  store.WriteInt(s, "ColorDbFailCount", m_iColorFailCount);
  store.WriteInt(s, "GrayDbFailCount", m_iGrayFailCount);
  store.WriteInt(s, "CameraCount", m_iCameraCount);
  store.WriteInt(s, "GrayCount", m_iGrayCount);
  store.WriteInt(s, "ColorModeCount", m_iModeCount);
  m_BarMinima.clear();
  for (int c = 0; c < m_iCameraCount; ++c)
    for (int k = 0; k < m_iGrayCount; ++k) {
      double lowest = 1e9;
      for (int m = 0; m < m_iModeCount; ++m) {
        const double value = Snr(c, k, m);
        store.WriteDouble(s, "Db_Camera" + std::to_string(c) + "_Gray" + std::to_string(k) + "_" + kModeName[m], value);
        lowest = std::min(lowest, value);
      }
      const auto bar = static_cast<std::size_t>(k);
      // The first camera creates the entry for the bar, later cameras can only lower it: 41.2 on
      // camera 0 and 39.8 on camera 1 leave 39.8.
      if (c == 0)
        m_BarMinima.push_back(lowest);
      else
        m_BarMinima[bar] = std::min(m_BarMinima[bar], lowest);
    }
  for (std::size_t k = 0; k < kBars; ++k)
    if (k < m_LimitDbColor.size())
      store.WriteDouble(s, "LimitDbColor" + std::to_string(k), m_LimitDbColor[k]);
  for (std::size_t k = 0; k < kBars; ++k)
    if (k < m_LimitDbGray.size())
      store.WriteDouble(s, "LimitDbGray" + std::to_string(k), m_LimitDbGray[k]);
}

// Passes the lowest ratio of each bar to the result record. Nothing is written if the record is of
// another type or the minima are incomplete, since three entries are read by fixed index.
void CTaskCheckSignalNoise::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr || m_iGrayCount < kBars || m_BarMinima.size() < static_cast<std::size_t>(m_iGrayCount))
    return;
  // The field numbers run against the bar numbers: bar 0 goes to 25, bar 1 to 24 and bar 2 to 23.
  record->SetDoubleField(25, m_BarMinima[0], -1);
  record->SetDoubleField(24, m_BarMinima[1], -1);
  record->SetDoubleField(23, m_BarMinima[2], -1);
}

void LaunchCheckSignalNoise(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckSignalNoise>(run, given, kTaskCheckSignalNoise);
  if (item == nullptr)
    return;
  CTaskCheckSignalNoise task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckSignalNoise" : name, -1))
    return;
  // The limits must be in the task before RunTask, as DoTaskUnsafe refuses to scan unless both
  // lists have one entry per bar.
  task.m_LimitDbColor = item->LimitDbColor;
  task.m_LimitDbGray = item->LimitDbGray;
  run.RunTask(task, kTaskCheckSignalNoise);
}

}  // namespace qln::worker
