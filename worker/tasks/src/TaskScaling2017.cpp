// The three-band scaling task and its launcher.
#include "tasks/TaskScaling2017.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <numbers>

#include "../../measure/src/WholeLineBlocks.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"
#include "settings/TaskSettingsScalingCalibrationSheet.h"

namespace qln::worker {
namespace {

// These numbers are local to the task and reach the caller only after Code() has converted them
// with ToQlnResult.
constexpr int kErrorUnknown = 119;
constexpr int kErrorCancelled = 120;
constexpr int kErrorMemoryLow = 118;
constexpr int kErrorPartialLines = 1167;
constexpr int kErrorTopLine = 1168;
constexpr int kErrorBottomLine = 1169;
constexpr int kErrorRuler = 1170;
constexpr int kErrorTickCount = 1171;
constexpr int kErrorTickDistance = 1172;
constexpr int kErrorCameraRange = 1173;
constexpr int kErrorVertical = 1174;
constexpr int kErrorSkew = 1175;
constexpr int kErrorHorizontalFull = 1176;
constexpr int kErrorHorizontalCamera = 1177;
constexpr int kErrorYTooLarge = 1180;
// The two sense values are compared with the raw result of ReadBlock, not passed through Code().
// They mark the end of the sheet, so data that arrived with them is still used.
constexpr int kSenseEndOfMedium = 0x3B09;
constexpr int kSenseEndOfMediumLate = 0x3B0A;
constexpr int kPaperReadySeconds = 90;
constexpr int kNoDataPauseMs = 100;
constexpr int kRecordedTaskNumber = 34;
// Inquiry page 193: the maximum scan width in 1/1200 inch.
constexpr uint8_t kMaxWidthByte = 28;

// Index 0 gives 'A' and index 2 gives 'C'. A negative index is not caught here, so callers check
// or clamp it first.
char Letter(int camera) { return static_cast<char>('A' + camera); }

// The scanner's own blocks, read as whole lines: a read that ends inside a
// line (the scan's first read asks for the buffer before the line's length
// is known) keeps that part back for the front of the next block.
class ScannerBlockSource final : public IScaling2017BlockSource {
 public:
  // Both references are only borrowed: the scan and the scanner must outlive this object, which
  // holds in ScanPartition because the source is declared after them.
  ScannerBlockSource(CScan& scan, CScanner& scanner) : m_scan(scan), m_scanner(scanner) {}
  void HoldBackPartialLine(CPicture& received) { m_blocks.HoldBackPartialLine(received); }
  // The scan is pointed at the caller's picture again on each read, so the block lands in the
  // buffer that ReceiveScanData examines next.
  int ReadBlock(CPicture& received) override {
    m_scan.m_ptrPic = &received;
    return m_blocks.ReadBlock(m_scan, received);
  }
  int GetCameraPixels(int* counts, int maximum) override {
    int result = m_scanner.GetCameraPixels_8(counts, maximum);
    m_scanner.GetRealError(result);
    return result;
  }

 private:
  CScan& m_scan;
  CScanner& m_scanner;
  CWholeLineBlocks m_blocks;
};

}  // namespace

// Negative sizes become 0 and give empty tables. The products are formed in size_t, not int. With
// 3 resolutions, 2 partitions and 8 cameras there are 6 entries per table and 48 in the camera
// tables. Each measured value starts as kUnmeasured.
CScaling2017Measurements::CScaling2017Measurements(int nDpi, int nPart, int nCam)
    : m_nDpi(std::max(nDpi, 0)), m_nPart(std::max(nPart, 0)), m_nCam(std::max(nCam, 0)) {
  const size_t entries = static_cast<size_t>(m_nDpi) * static_cast<size_t>(m_nPart);
  const size_t cameras = entries * static_cast<size_t>(m_nCam);
  m_VerticalLeft.assign(entries, kUnmeasured);
  m_VerticalRight.assign(entries, kUnmeasured);
  m_SkewDegreesPerMeter.assign(entries, kUnmeasured);
  m_HorizontalFull.assign(entries, kUnmeasured);
  m_CameraRanges.assign(entries, CameraRange{});
  m_CameraMask.assign(cameras, false);
  m_HorizontalCamera.assign(cameras, kUnmeasured);
}

CTaskScaling2017::CTaskScaling2017(CScanner* scanner) : CTaskBase(scanner) {
  // The pause is a replaceable callable, and ReceiveScanData tests that it is set before it calls
  // it.
  m_Sleep = [](int ms) { plat::SleepMs(static_cast<uint32_t>(ms)); };
}

CTaskScaling2017::~CTaskScaling2017() = default;

int CTaskScaling2017::Code(int number) const { return static_cast<int>(ToQlnResult(number)); }

// Scanner results pass through here before they are compared with 0, so that GetRealError sees
// each one directly after the call that produced it.
int CTaskScaling2017::Real(int result) {
  m_ptrScanner->GetRealError(result);
  return result;
}

void CTaskScaling2017::SetValue(const std::string& key, const std::string& value) {
  // Without a result store the value is dropped silently, so measuring does not depend on one.
  if (m_ptrResultStore != nullptr)
    m_ptrResultStore->SetValue(Section(), key, value);
}

std::string CTaskScaling2017::FormatSigned(double value, int decimals) {
  char buffer[64];
  // The plus flag shows the sign of positive numbers too, and the # flag keeps the decimal point
  // even with 0 decimals. The value 1.5 with 4 decimals gives "+1.5000".
  std::snprintf(buffer, sizeof buffer, "%+#.*f", decimals, value);
  return buffer;
}

// Bands are half open: the start line belongs to the band and the end line does not, so a line
// number on a shared border would be counted once.
bool CTaskScaling2017::IsBandLine(int dpi, int64_t line) {
  for (const auto& band : kBands)
    if (line >= BandLine(dpi, band[0]) && line < BandLine(dpi, band[1]))
      return true;
  return false;
}

int CTaskScaling2017::PostTask() {
  // ValidationStep leaves correction table 1 selected; this puts table 0 back.
  m_ptrScanner->SelectCorrectionTable(0);
  return m_ptrScanner->GetRealError();
}

int CTaskScaling2017::SetMaxSpeed(double inchPerSecond) {
  // The speed limit travels through SetPositionInches with false as its second argument; the value
  // is a speed despite the name of the call.
  return Real(m_ptrScanner->SetPositionInches(inchPerSecond, false));
}

// This leaves the rewind speed limit in force, so a step that scans afterwards has to set its own
// limit again, as DoTaskUnsafe does.
int CTaskScaling2017::ReloadSheet() {
  int result = SetMaxSpeed(MaxSpeed(m_dRewindMaxInchPerSecond));
  if (result != 0)
    return result;
  result = Real(m_ptrScanner->LoadPaper(false));
  if (result == 0)
    result = Real(m_ptrScanner->Q8_PaperReady(kPaperReadySeconds, true));
  return result;
}

// Calibration runs before validation so that validation measures with the new values. Each step
// follows the same order: reload the sheet, set the speed limit for the step, then scan. The first
// failure ends the task with its code. With no option switched on, only the final reload takes
// place.
int CTaskScaling2017::DoTaskUnsafe() {
  Log("CTaskScaling2017::DoTaskUnsafe");
  // The tables hold one entry per partition and the scan ranges are built
  // for one or two partitions only: any other count cannot be measured.
  if (m_iPartitions != 1 && m_iPartitions != 2) {
    Log("CTaskScaling2017: Partitions must be 1 or 2, not " + std::to_string(m_iPartitions));
    return Code(kErrorUnknown);
  }
  const bool calibrate = m_bCalibrateFullX || m_bCalibrateY;
  int result = 0;
  if (calibrate) {
    if ((result = ReloadSheet()) != 0)
      return result;
    if ((result = SetMaxSpeed(MaxSpeed(m_dCalibrationMaxInchPerSecond))) != 0)
      return result;
    if ((result = CalibrationStep()) != 0)
      return result;
  }
  if (m_bValidateCameraX || m_bValidateFullX || m_bValidateY || m_bValidateSkew) {
    if ((result = ReloadSheet()) != 0)
      return result;
    if ((result = SetMaxSpeed(MaxSpeed(m_dValidationMaxInchPerSecond))) != 0)
      return result;
    if ((result = ValidationStep()) != 0)
      return result;
  }
  // The last reload decides the task's result: a sheet that does not become ready fails the task
  // even when all measurements passed.
  return ReloadSheet();
}

int CTaskScaling2017::ValidationStep() {
  Log("CTaskScaling2017::ValidationStep");
  // This flag selects the name prefix for files and results, and it lets EvaluateLimits check the
  // limits, which it does not do during calibration.
  m_bValidationStep = true;
  m_ptrScanner->SelectCorrectionTable(1);
  int result = m_ptrScanner->GetRealError();
  if (result != 0)
    return result;
  // PrepareTables sizes the tables by m_Dpis, so the list has to be in place before that call.
  m_Dpis = m_ValidationDpis;
  if ((result = PrepareTables()) != 0)
    return result;
  // Camera and full-width scaling both come from the ruler, while length and skew both come from
  // the top and bottom lines. One option of a pair is enough to measure both values; the limits
  // are still checked per option.
  const bool x = m_bValidateCameraX || m_bValidateFullX;
  const bool y = m_bValidateY || m_bValidateSkew;
  // The last argument reverses the partitions when a calibration came first. With two partitions
  // calibration ends on partition 1, so validation goes 1, 0 and first asks for the sheet position
  // used last.
  if ((result = ScanAndMeasure(x, y, m_bCalibrateFullX || m_bCalibrateY)) != 0)
    return result;
  return EvaluateLimits(x, y);
}

// Measures at a single resolution with the calibration values cleared, then writes the corrections
// derived from it. The tables therefore have one resolution row, which is why ApplyScalingX and
// ApplyScalingY read row 0.
int CTaskScaling2017::CalibrationStep() {
  Log("CTaskScaling2017::CalibrationStep");
  m_bValidationStep = false;
  m_Dpis = {m_iCalibrationDpi};
  int result = PrepareTables();
  if (result != 0)
    return result;
  CScaling& scaling = m_ptrScanner->Scaling();
  // The calibration values are set to 0 while measuring; a step that does
  // not complete puts back those the scanner had.
  int previousX = 0, previousY = 0;
  // A value that could not be read is not written back later, because the 0 in previousX or
  // previousY would then not be the scanner's own setting.
  const bool haveX = Real(scaling.GetX_ThousandsOfAPercent(previousX, CScaling::Calibration)) == 0;
  const bool haveY = Real(scaling.GetY_ThousandsOfAPercent(previousY, CScaling::Calibration)) == 0;
  bool resetX = false, resetY = false;
  // Writes back only what was cleared and had been read successfully, then returns the failure it
  // was given. Errors while restoring do not replace that first failure.
  auto restore = [&](int failure) {
    if (resetY && haveY)
      Real(scaling.SetY_ThousandsOfAPercent(previousY, CScaling::Calibration));
    if (resetX && haveX)
      Real(scaling.SetX_ThousandsOfAPercent(previousX, CScaling::Calibration));
    return failure;
  };
  if (m_bCalibrateFullX) {
    if (m_ptrScanner->IsType7Or8()) {
      // The flag is set before the write, so a write that fails is followed by putting the old
      // value back as well.
      resetX = true;
      if ((result = Real(scaling.SetX_ThousandsOfAPercent(0, CScaling::Calibration))) != 0)
        return restore(result);
    }
    m_ptrScanner->SelectCorrectionTable(0);
    if ((result = m_ptrScanner->GetRealError()) != 0)
      return restore(result);
  }
  if (m_bCalibrateY) {
    resetY = true;
    if ((result = Real(scaling.SetY_Percent(0.0, CScaling::Calibration))) != 0)
      return restore(result);
  }
  if ((result = ScanAndMeasure(m_bCalibrateFullX, m_bCalibrateY, false)) != 0)
    return restore(result);
  if ((result = EvaluateLimits(m_bCalibrateFullX, m_bCalibrateY)) != 0)
    return restore(result);
  if (m_bCalibrateFullX && (result = ApplyScalingX()) != 0)
    return restore(result);
  // When this fails after ApplyScalingX has succeeded, restore also takes back the X value just
  // written, provided it was cleared and read above.
  if (m_bCalibrateY && (result = ApplyScalingY()) != 0)
    return restore(result);
  return 0;
}

// Works out the scan range of each partition in inches and makes fresh tables, discarding earlier
// measurements. m_Dpis and m_iPartitions must be set before the call.
int CTaskScaling2017::PrepareTables() {
  const double w = m_ptrScanner->InquiryPages().GetInt32(PageC1, kMaxWidthByte, 0) / 1200.0;
  // A sheet wider than the scanner is treated as being as wide as the scanner, so no range starts
  // below 0.
  const double s = std::min(m_dSheetWidthInInches, w);
  m_Ranges.clear();
  // Two partitions lie against opposite ends and may overlap: with w = 44 and s = 24 they cover 0
  // to 24 and 20 to 44. A single partition is centred: with s = 36 it covers 4 to 40.
  if (m_iPartitions == 2) {
    m_Ranges.emplace_back(0.0, s);
    m_Ranges.emplace_back(w - s, s);
  } else {
    m_Ranges.emplace_back((w - s) * 0.5, s);
  }
  const double e = m_dIgnoredEdgeInInches;
  if (e > 1e-6)
    for (auto& [start, width] : m_Ranges) {
      // The ignored edge is kept free at both ends of the scanner width, not of the sheet. With w
      // = 44, s = 24 and e = 0.5, range 0 becomes 0.5 to 24 and range 1 becomes 20 to 43.5. A
      // range that starts further in than e keeps its start.
      if (e > start) {
        width -= e - start;
        start = e;
      }
      width = std::min(width, w - e - start);
    }
  const int cameras = m_ptrScanner->GetCameraCount();
  m_pTables = std::make_unique<CScaling2017Measurements>(static_cast<int>(m_Dpis.size()), m_iPartitions, cameras);
  return 0;
}

// The same name is used for saving and loading, so saved scans can be measured again later. An
// example is Validate_d300_p0.tif. An index outside m_Dpis gives resolution 0 in place of a read
// beyond the list.
std::string CTaskScaling2017::MakeScanFileName() const {
  const int dpi = m_iDpiIndex >= 0 && static_cast<size_t>(m_iDpiIndex) < m_Dpis.size()
                      ? m_Dpis[static_cast<size_t>(m_iDpiIndex)]
                      : 0;
  return std::string(m_bValidationStep ? "Validate" : "Calibrate") + "_d" + std::to_string(dpi) + "_p" +
         std::to_string(m_iPartition) + ".tif";
}

std::string CTaskScaling2017::MakeResultKey(const std::string& name, int camera) const {
  const int dpi = m_iDpiIndex >= 0 && static_cast<size_t>(m_iDpiIndex) < m_Dpis.size()
                      ? m_Dpis[static_cast<size_t>(m_iDpiIndex)]
                      : 0;
  // Resolutions are padded with underscores to four characters, so 300 becomes _300 and keys line
  // up with those for 1200. Both prefixes below are nine characters long for the same effect,
  // giving for example Calibrate__300dpi_part0_ before the name.
  std::string digits = std::to_string(dpi);
  if (digits.size() < 4)
    digits.insert(0, 4 - digits.size(), '_');
  std::string key = std::string(m_bValidationStep ? "Validate_" : "Calibrate") + "_" + digits + "dpi_part" +
                    std::to_string(m_iPartition) + "_" + name;
  if (camera >= 0)
    key += std::string("_") + Letter(camera);
  return key;
}

// For each partition asks for the sheet, then scans or loads a band picture at each resolution and
// measures it. m_iPartition and m_iDpiIndex are set on the way because the file name, the scan
// range and the table entries are derived from them. The first failure stops both loops.
int CTaskScaling2017::ScanAndMeasure(bool x, bool y, bool reverse) {
  // With a folder of saved scans no sheet is requested and nothing is scanned, but the scanner is
  // still switched to each resolution.
  const bool fromFiles = !GetLoadScansFolder().empty();
  for (int i = 0; i < m_iPartitions; ++i) {
    const int p = reverse ? m_iPartitions - 1 - i : i;
    m_iPartition = p;
    if (!fromFiles) {
      int kind = kSheetWhole;
      if (m_iPartitions != 1) {
        const bool type78 = m_ptrScanner->IsType7Or8();
        // Partition 0 is the left sheet position on type 7 or 8 scanners and the right one on
        // others; partition 1 is the opposite in each case.
        kind = (p == 0) == type78 ? kSheetLeft : kSheetRight;
      }
      // A missing callback counts as a refusal, so a scan from the scanner cannot start without
      // someone to position the sheet.
      if (m_SheetCallback == nullptr || !m_SheetCallback(m_pSheetRun, kind))
        return Code(kErrorCancelled);
    }
    for (size_t d = 0; d < m_Dpis.size(); ++d) {
      m_iDpiIndex = static_cast<int>(d);
      const int dpi = m_Dpis[d];
      Log("DPI=" + std::to_string(dpi) + "\t" + "Partition=" + std::to_string(p));
      if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        return Code(kErrorCancelled);
      }
      int result = Real(m_ptrScanner->CIS_SelectModeForDPI(dpi));
      if (result != 0)
        return result;
      const std::string file = MakeScanFileName();
      result = fromFiles ? LoadPictureFromTiff(file, m_Band) : ScanPartition(dpi);
      if (result != 0)
        return result;
      // Saving comes before the analysis, so the picture is there even when measuring fails. The
      // branch for errors below then avoids writing it a second time.
      if (m_bSaveScans)
        SavePictureAsTiff(file, m_Band);
      result = AnalyzePicture(x, y);
      if (result != 0) {
        if (m_bSaveScansOnError && !m_bSaveScans)
          SavePictureAsTiff(file, m_Band);
        return result;
      }
    }
  }
  return 0;
}

// Prepares an empty gray picture with one byte per pixel. Received bytes and height start at 0
// because ReceiveScanData works out its next free line from them.
int CTaskScaling2017::AllocateBand(int width, int lines, int dpi) {
  m_Band.Free();
  if (width <= 0 || lines <= 0)
    return Code(kErrorMemoryLow);
  const int64_t bytes = static_cast<int64_t>(width) * lines;
  try {
    uint8_t* buffer = m_Band.Alloc(bytes);
    std::memset(buffer, 0, static_cast<size_t>(bytes));
  } catch (const char*) {
    Log("CTaskScaling2017: no memory for a band picture of " + std::to_string(bytes) + " bytes");
    m_Band.Free();
    return Code(kErrorMemoryLow);
  } catch (const std::bad_alloc&) {
    m_Band.Free();
    return Code(kErrorMemoryLow);
  }
  m_Band.m_PicData = PIC_GRAY;
  m_Band.m_iResolution = dpi;
  m_Band.m_iWidth = width;
  m_Band.m_iWidth3 = width * 3;
  m_Band.m_iReceived = 0;
  m_Band.m_iHeight = 0;
  return 0;
}

// Scans one partition and keeps only the three bands, packed one below the other. Once the scan
// has started, each way out of the receive loop stops it first.
int CTaskScaling2017::ScanPartition(int dpi) {
  if (m_iPartition < 0 || static_cast<size_t>(m_iPartition) >= m_Ranges.size())
    return Code(kErrorUnknown);
  const auto [start, width] = m_Ranges[static_cast<size_t>(m_iPartition)];
  const double pixels = std::floor(dpi * width + 0.5);
  // Three bands of two inches, as lines.
  const double lines = std::floor(dpi * 2.0 + 0.5) * 3.0;
  // The product is checked as double before any conversion to int, and the negated form also
  // rejects NaN. At 300 dpi and 24 inches the picture is 7200 x 1800, or 12,960,000 bytes.
  if (!(pixels >= 1.0 && lines >= 1.0 && pixels * lines <= static_cast<double>(INT32_MAX))) {
    Log("CTaskScaling2017: no band picture of " + std::to_string(pixels) + " x " + std::to_string(lines) + " pixels");
    return Code(kErrorMemoryLow);
  }
  int result = AllocateBand(static_cast<int>(pixels), static_cast<int>(lines), dpi);
  if (result != 0)
    return result;
  CScan scan;
  CPicture received;
  scan.m_ptrScanner = m_ptrScanner;
  scan.m_ptrPic = &received;
  result = scan.Scan(start, 0.0, width, kScanLengthInches, dpi, 2, true, 255, 0, 50, 0, 1.0, 0, 0, -1);
  if (result != 0)
    return result;
  ScannerBlockSource source(scan, *m_ptrScanner);
  m_bEndOfScan = false;
  m_iLineCounter = 0;
  // Starting the scan may already have delivered data. Those bytes are handled as the first block
  // without another read; reading at once would overwrite the first lines of the sheet.
  bool skip = received.m_iReceived > 0;
  if (skip)
    source.HoldBackPartialLine(received);
  for (;;) {
    // Cancelling is looked at once per block, including blocks without data, so a scanner that
    // delivers nothing can still be interrupted.
    if (CCancel::IsCancelRequested()) {
      CCancel::SetCancelled();
      m_ptrScanner->StopScan();
      return Code(kErrorCancelled);
    }
    result = ReceiveScanData(source, received, skip);
    skip = false;
    if (result != 0) {
      m_ptrScanner->StopScan();
      return result;
    }
    if (m_bEndOfScan) {
      const int stop = Real(m_ptrScanner->StopScan());
      m_Band.CalcHeight();
      m_Band.FillDarkColumns(0, -1);
      return stop;
    }
  }
}

// Takes one block and copies its band lines into m_Band. It sets m_bEndOfScan when the sheet ends,
// a read fails or the bands are full. The line counter and the bytes received carry the position
// from one call to the next.
int CTaskScaling2017::ReceiveScanData(IScaling2017BlockSource& source, CPicture& received, bool skipRead) {
  int code = 0;
  if (!skipRead) {
    code = source.ReadBlock(received);
    // End of medium does not return here, as the block may still hold lines. Unless those lines
    // fill the bands or are the first data, the sense code is returned at the end, and
    // ScanPartition passes it on as its result.
    if (code == kSenseEndOfMedium || code == kSenseEndOfMediumLate) {
      m_bEndOfScan = true;
    } else if (code != 0) {
      m_bEndOfScan = true;
      return code;
    }
  }
  // The byte count is limited to the buffer's own length, and a missing buffer counts as empty, so
  // the copy below cannot read past the block.
  const int64_t bytes = received.m_Buffer != nullptr ? std::clamp<int64_t>(received.m_iReceived, 0,
                                                                           std::max(received.m_iLength, 0))
                                                     : 0;
  if (bytes <= 0) {
    // An empty block in a running scan is not an error: after a pause of 100 ms the result 0 makes
    // ScanPartition ask again.
    if (!m_bEndOfScan && m_Sleep)
      m_Sleep(kNoDataPauseMs);
    return m_bEndOfScan ? code : 0;
  }
  int first = 0;
  // The pixel counts are fetched once, with the first block that has data. AnalyzePicture and
  // CalculateHorizontal need them to tell which columns belong to which camera.
  const bool firstData = m_iLineCounter == 0;
  if (firstData) {
    int counts[8] = {};
    first = source.GetCameraPixels(counts, 8);
    std::copy(std::begin(counts), std::end(counts), m_Band.m_BiC);
    m_Band.m_bNoCameraPixelInfo = false;
    const int width = m_Band.m_iWidth;
    m_Band.CalcWidth();
    // The allocation was made for the width asked for: the cameras must not
    // claim more pixels than it holds.
    if (m_Band.m_iWidth != width) {
      m_Band.m_iWidth = width;
      m_Band.m_iWidth3 = width * 3;
    }
  }
  const int64_t lineBytes = m_Band.m_iWidth;
  // The copy goes line by line, so a block must hold whole lines. At a width of 7200, 14400 bytes
  // are two lines, while 14500 bytes end the scan with the partial line error.
  if (lineBytes <= 0 || m_Band.m_Buffer == nullptr || bytes % lineBytes != 0)
    return Code(kErrorPartialLines);
  const int dpi = m_Band.m_iResolution;
  const int64_t capacity = std::max<int64_t>(m_Band.m_iLength, 0) / lineBytes;
  int64_t kept = std::max<int64_t>(m_Band.m_iReceived, 0) / lineBytes;
  const uint8_t* line = received.m_Buffer;
  for (int64_t n = bytes / lineBytes; n > 0; --n, line += lineBytes) {
    // m_iLineCounter counts each line of the sheet, while kept counts only those stored. Lines
    // between the bands advance the first and not the second, which is why MeasureVertical adds
    // the gap back.
    if (IsBandLine(dpi, m_iLineCounter) && kept < capacity) {
      std::memcpy(m_Band.m_Buffer + kept * lineBytes, line, static_cast<size_t>(lineBytes));
      ++kept;
      m_Band.m_iReceived = static_cast<int32_t>(kept * lineBytes);
    }
    ++m_iLineCounter;
    // When no further line fits, the scan ends with success at once, without waiting for the rest
    // of the sheet.
    if (kept + 1 > capacity) {
      m_Band.m_iHeight = static_cast<int32_t>(kept);
      m_bEndOfScan = true;
      return 0;
    }
  }
  m_Band.m_iHeight = static_cast<int32_t>(kept);
  if (firstData)
    return first;
  return code;
}

void CTaskScaling2017::LogCameraRange(const CScaling2017Measurements::CameraRange& range) {
  Log(std::string("Cameras with data ") + Letter(range.firstWithData) + " to " + Letter(range.lastWithData) + "\n" +
      "Using camera " + Letter(range.firstUsed) + " to " + Letter(range.lastUsed));
}

void CTaskScaling2017::LogCameraPixels() {
  std::string text = "Camera Pixels:";
  // m_BiC is filled with eight counts, so the loop stops there even when the scanner reports more
  // cameras.
  for (int c = 0; c < m_pTables->m_nCam && c < 8; ++c) {
    text += '\t';
    text += std::to_string(m_Band.m_BiC[c]);
  }
  Log(text);
}

void CTaskScaling2017::LogVertical(const char* which, double left, double right) {
  Log(std::string("Vertical ") + which + ":" + "\t" + FormatSigned(left, 2) + "\t" + FormatSigned(right, 2));
}

void CTaskScaling2017::LogTicks(const std::vector<double>& ticks) {
  std::string text = "Found Ticks:";
  for (const double t : ticks) {
    text += '\t';
    text += FormatSigned(t, 2);
  }
  Log(text);
}

void CTaskScaling2017::LogCameraTicks(int camera, const std::vector<double>& ticks, size_t first, size_t last) {
  std::string text = std::string("Camera ") + Letter(camera) + " Ticks:";
  for (size_t i = first; i <= last && i < ticks.size(); ++i) {
    text += '\t';
    text += FormatSigned(ticks[i], 2);
  }
  Log(text);
}

// Checks the band picture, derives one threshold for all searches, finds the usable cameras and
// then measures what was asked for. The camera range is stored before measuring because
// CalculateHorizontal reads it back from the table.
int CTaskScaling2017::AnalyzePicture(bool x, bool y) {
  if (!m_pTables || m_iDpiIndex >= m_pTables->m_nDpi || m_iPartition >= m_pTables->m_nPart || m_iDpiIndex < 0 ||
      m_iPartition < 0)
    return Code(kErrorUnknown);
  const int res = m_Band.m_iResolution;
  const int width = m_Band.m_iWidth;
  if (!m_Band.IsGray() || m_Band.m_Buffer == nullptr || res <= 0 || width <= 0 || m_Band.m_iHeight <= 0 ||
      static_cast<int64_t>(width) * m_Band.m_iHeight > m_Band.m_iLength)
    return Code(kErrorTopLine);
  // 0.75 x the dark level (darkest 1 %) + 0.25 x the bright one (brightest 10 %).
  std::array<uint8_t, 3> levels{};
  // The levels come from the second inch of the columns, over all rows. With a dark level of 20
  // and a bright one of 220 the threshold is 15 + 55 = 70.
  const int last = std::min(2 * res, width - 1);
  if (!m_Band.GetChannelLevels(res, last, 0, m_Band.m_iHeight - 1, 0.01, 0.1, 0.25, false, levels))
    return Code(y ? kErrorTopLine : kErrorRuler);
  const uint8_t threshold = levels[0];
  // Camera range.
  const int nCam = m_pTables->m_nCam;
  CScaling2017Measurements::CameraRange range;
  auto count = [&](int c) { return c >= 0 && c < 8 ? m_Band.m_BiC[c] : 0; };
  if (nCam <= 0)
    return Code(kErrorCameraRange);
  // Camera 0 is used when it has data. Otherwise the scan begins inside the first camera with
  // data, which may be seen only in part, so use starts one camera later. The other end mirrors
  // this. Counts of 0, 1200, 2592, 2592, 800, 0 give cameras 1 to 4 with data and 2 to 3 used.
  if (count(0) == 0) {
    for (int c = 1; c < nCam; ++c)
      if (count(c) > 0) {
        range.firstWithData = c;
        range.firstUsed = c + 1;
        break;
      }
  } else {
    range.firstWithData = range.firstUsed = 0;
  }
  if (count(nCam - 1) == 0) {
    for (int c = nCam - 2; c >= 0; --c)
      if (count(c) > 0) {
        range.lastWithData = c;
        range.lastUsed = c - 1;
        break;
      }
  } else {
    range.lastWithData = range.lastUsed = nCam - 1;
  }
  // At least one used camera must remain. Counts of 0, 500, 500, 0 give a first used camera of 2
  // and a last of 1, which is refused here.
  if (range.firstWithData < 0 || range.firstUsed < 0 || range.lastWithData < 0 || range.lastUsed < 0 ||
      range.lastUsed < range.firstUsed || range.firstUsed >= nCam)
    return Code(kErrorCameraRange);
  LogCameraRange(range);
  LogCameraPixels();
  m_pTables->m_CameraRanges[static_cast<size_t>(m_pTables->Entry(m_iDpiIndex, m_iPartition))] = range;
  if (y) {
    const int result = MeasureVertical(threshold);
    if (result != 0)
      return result;
  }
  return x ? MeasureRuler(threshold) : 0;
}

// Works in two steps: an edge search across a span of columns finds roughly where the line is,
// then its centre is measured at one column. endRow is exclusive, and a picture too short to
// contain the rows returns false.
bool CTaskScaling2017::FindLineCentre(uint8_t threshold, int firstRow, int endRow, int firstColumn, int lastColumn,
                                      int column, double& centre) const {
  const int res = m_Band.m_iResolution;
  const int run = std::max(res / 10, 1);
  if (firstColumn < 0 || lastColumn >= m_Band.m_iWidth || firstColumn > lastColumn || endRow - 1 >= m_Band.m_iHeight)
    return false;
  const int edge = m_Band.FindEdgeWithLevels(firstColumn, lastColumn, firstRow, endRow - 1, threshold, 0, run, 0.95);
  if (edge < 0)
    return false;
  // The centre search starts a tenth of an inch above the edge, so that the whole thickness of the
  // line lies inside it. At 300 dpi an edge at row 250 gives a start at row 220.
  const int from = std::max(edge - res / 10, 0);
  CPicture& band = const_cast<CPicture&>(m_Band);
  return band.FindCenterOfHorizontalLine(column, from, endRow - 1, threshold, 0, centre);
}

// Finds the top and bottom line near the left and right border and compares their distance with
// the reference length. In the packed picture the top band is the first two inches of rows and the
// bottom band begins at four inches.
int CTaskScaling2017::MeasureVertical(uint8_t threshold) {
  const int res = m_Band.m_iResolution;
  const int width = m_Band.m_iWidth;
  const int topEnd = static_cast<int>(2 * res + 0.5) - 1;
  double tl = 0, tr = 0, bl = 0, br = 0;
  // A picture narrower than one inch makes width - res negative; FindLineCentre refuses that
  // column, and the top line error is returned.
  if (!FindLineCentre(threshold, 0, topEnd, 2, res - 1, 2, tl) ||
      !FindLineCentre(threshold, 0, topEnd, width - res, width - 3, width - 3, tr))
    return Code(kErrorTopLine);
  const int bottomStart = static_cast<int>(4 * res + 0.5);
  const int bottomEnd = static_cast<int>(6 * res + 0.5) - 1;
  if (!FindLineCentre(threshold, bottomStart, bottomEnd, 2, res - 1, 2, bl) ||
      !FindLineCentre(threshold, bottomStart, bottomEnd, width - res, width - 3, width - 3, br))
    return Code(kErrorBottomLine);
  LogVertical("Top", tl, tr);
  LogVertical("Bottom", bl, br);
  // The distance in the picture lacks the lines dropped between the bands, so their number is
  // added back, rounded to a whole line.
  const double gap = static_cast<int>(kBandGapInches * res + 0.5);
  const double expected = res * m_dReferenceLengthInInches;
  if (expected <= 0.0)
    return Code(kErrorBottomLine);
  const size_t e = static_cast<size_t>(m_pTables->Entry(m_iDpiIndex, m_iPartition));
  // A positive value means the picture is longer than the reference: 12012 lines measured against
  // 12000 expected give +0.1 percent.
  m_pTables->m_VerticalLeft[e] = (bl - tl + gap - expected) * 100.0 / expected;
  m_pTables->m_VerticalRight[e] = (br - tr + gap - expected) * 100.0 / expected;
  // Only the difference between the two line angles counts, so a sheet that lies equally crooked
  // at both ends has no skew. With rises of 3 and 10 lines over 7200 pixels the difference is
  // about 0.0557 degrees; over 40 inches, or 1.016 m, that is about 0.055 degrees per metre.
  const double radians = std::atan2(br - bl, width) - std::atan2(tr - tl, width);
  m_pTables->m_SkewDegreesPerMeter[e] = radians * 180.0 / std::numbers::pi / (m_dReferenceLengthInInches * 0.0254);
  return 0;
}

// Finds the centimetre ticks of the ruler in the middle band and hands their positions to
// CalculateHorizontal. The search follows one row through the ticks from left to right; count and
// spacing are checked before any scale is calculated.
int CTaskScaling2017::MeasureRuler(uint8_t threshold) {
  const int res = m_Band.m_iResolution;
  const int width = m_Band.m_iWidth;
  const int height = m_Band.m_iHeight;
  // Whole pixels for tolerances and offsets, 12 at 300 dpi. The scale itself uses the exact cm
  // below, about 118.11 pixels.
  const int mm = res / 25;
  const double cm = res / 2.54;
  const int half = res / 200;
  const int right = std::min(2 * res, width - 1);
  const int from = static_cast<int>(4 * res + 0.5) - 1;
  const int to = static_cast<int>(2 * res + 0.5);
  if (res < 1 || right < res || from >= height || to > from)
    return Code(kErrorRuler);
  // The rows are given from the end of the middle band back to its start, so the lower edge of the
  // ruler is found first. The working row is then placed 5 mm above it.
  const int base = m_Band.FindEdgeWithLevels(res, right, from, to, threshold, 0, 1, 0.95);
  if (base < 0)
    return Code(kErrorRuler);
  int d = base - 5 * mm;
  if (d < 0 || d - half < 0 || d + half > height)
    return Code(kErrorRuler);
  int start = -1;
  // The search begins at the first column that is bright around the working row, so a dark border
  // on the left is not taken for a tick.
  for (int x = 0; x <= width - 2 && start < 0; ++x) {
    bool bright = true;
    for (int r = d - half; r < d + half && bright; ++r)
      bright = m_Band.GetPixelValue(x, r, 0) >= threshold;
    if (bright)
      start = x;
  }
  if (start < 0)
    return Code(kErrorRuler);
  std::vector<double> ticks;
  int x = -1;
  bool found = m_Band.FindVerticalLineAtPixelRow(d - half, start, std::max(res / 100, 1), threshold, 0, x);
  CPicture& band = m_Band;
  while (found && x >= 0 && x < width) {
    int ex = 0, top = 0, bottom = 0;
    if (!band.FollowDarkLineUp(x, d, threshold, ex, top) || !band.FollowDarkLineDown(x, d, threshold, ex, bottom))
      break;
    const int length = bottom - top + 1;
    int next = 0;
    // Only marks about 5 mm long count as ticks: at 300 dpi, lengths from 48 to 72 pixels. Others
    // are stepped over by two columns.
    if (std::abs(length - 5 * mm) > mm) {
      next = x + 2;
    } else {
      int m = (top + bottom) / 2;
      // The working row moves to the middle of the tick, so a slightly slanted ruler is followed
      // across the width. A jump of 1 mm or more is ignored and the old row is kept.
      if (std::abs(m - d) >= mm)
        m = d;
      double sum = 0.0;
      int rows = 0;
      bool failed = false;
      const int left = std::max(x - res / 50, 0) < 1 ? 0 : x - res / 50;
      // The position is the mean of the centres in several rows, three at 300 dpi, which gives a
      // fraction of a pixel.
      for (int r = m - half; r <= m + half; ++r) {
        double centre = 0.0;
        if (!band.FindCenterOfVerticalLine(r, left, width - 1, threshold, 0, 0, 0, centre)) {
          failed = true;
          break;
        }
        sum += centre;
        ++rows;
      }
      // Leaving the loop early is not an error in itself: the ticks found so far are kept, and the
      // count check below decides.
      if (failed || rows == 0)
        break;
      const double position = sum / rows;
      if (position < 1e-6)
        break;
      ticks.push_back(position);
      d = m;
      // The search jumps 0.8 cm ahead, over anything between two ticks. At 300 dpi a tick at 500.0
      // continues at column 594, while the next one is expected near 618.
      next = static_cast<int>(0.8 * cm + position + 0.5);
      // A tick behind the one just found: the search moves on regardless.
      next = std::max(next, x + 1);
    }
    if (next >= width)
      break;
    found = m_Band.FindVerticalLineAtPixelRow(d - half, next, std::max(res / 100, 1), threshold, 0, x);
  }
  LogTicks(ticks);
  const int n = static_cast<int>(ticks.size());
  // The count may differ from the picture width in centimetres by at most two. A width of 7200 at
  // 300 dpi holds 60 whole centimetres, so 58 to 62 ticks are accepted.
  if (n < 2 || std::abs(n - static_cast<int>(width / cm)) >= 3)
    return Code(kErrorTickCount);
  const double nominal = static_cast<int>(cm + 0.5);
  // Neighbours must be one centimetre apart within 1 mm. A missed tick doubles the distance and is
  // refused; CalculateHorizontal depends on this because it divides by the number of ticks less
  // one.
  for (int i = 1; i < n; ++i)
    if (std::abs(ticks[static_cast<size_t>(i)] - ticks[static_cast<size_t>(i - 1)] - nominal) > mm)
      return Code(kErrorTickDistance);
  return CalculateHorizontal(ticks);
}

int CTaskScaling2017::CalculateHorizontal(const std::vector<double>& ticks) {
  const int res = m_Band.m_iResolution;
  const double cm = res / 2.54;
  const size_t n = ticks.size();
  if (n < 2)
    return Code(kErrorTickCount);
  const int entry = m_pTables->Entry(m_iDpiIndex, m_iPartition);
  // The mean tick distance is compared with the exact centimetre. Ticks from 60 to 7140 with n =
  // 61 give 118.0 pixels against 118.11, about +0.093 percent. Positive means the picture is too
  // narrow, the opposite sense to the vertical values.
  m_pTables->m_HorizontalFull[static_cast<size_t>(entry)] =
      (cm - (ticks[n - 1] - ticks[0]) / static_cast<double>(n - 1)) * 100.0 / cm;
  const auto& range = m_pTables->m_CameraRanges[static_cast<size_t>(entry)];
  // s and f are the first column of a camera and the one after its last, summed from the pixel
  // counts. Counts of 2000 and 2600 place camera 1 at columns 2000 to 4599.
  int s = 0;
  for (int c = 0; c < m_pTables->m_nCam; ++c) {
    m_iCamera = c;
    const int pixels = c < 8 ? m_Band.m_BiC[c] : 0;
    const int f = s + pixels;
    const size_t ce = static_cast<size_t>(m_pTables->CameraEntry(m_iDpiIndex, m_iPartition, c));
    const bool used = range.firstUsed <= c && c <= range.lastUsed;
    // EvaluateCameraValues reads this mask to skip cameras that were not measured.
    m_pTables->m_CameraMask[ce] = used;
    if (used) {
      // n stands for not found. The ticks are in ascending order, so i0 ends as the first tick
      // inside the camera and i1 as the last one before its final pixel.
      size_t i0 = n, i1 = n;
      for (size_t i = 0; i < n; ++i) {
        if (i0 == n && ticks[i] >= s)
          i0 = i;
        if (ticks[i] < f - 1)
          i1 = i;
      }
      // A camera over which fewer than two ticks lie has no scale of its own.
      if (i0 == n || i1 == n || i1 <= i0) {
        Log(std::string("Camera ") + Letter(c) + ": fewer than two ruler ticks");
        return Code(kErrorTickCount);
      }
      LogCameraTicks(c, ticks, i0, i1);
      m_pTables->m_HorizontalCamera[ce] =
          (cm - (ticks[i1] - ticks[i0]) / static_cast<double>(i1 - i0)) * 100.0 / cm;
    }
    // The start moves on for unused cameras too, since their pixels also take up columns in the
    // line.
    s = f;
  }
  return 0;
}

// Averages the full-width values of all partitions and divides out the scaling already set as
// Other, so that the calibration holds only the remainder. If that value cannot be read it counts
// as 0, a factor of 1.
int CTaskScaling2017::ApplyScalingX() {
  CScaling& scaling = m_ptrScanner->Scaling();
  int current = 0;
  if (Real(scaling.GetX_ThousandsOfAPercent(current, CScaling::Other)) != 0)
    current = 0;
  const double factor = std::clamp(1.0 + current / 100000.0, kXFactorMin, kXFactorMax);
  double sum = 0.0;
  const int parts = m_pTables ? m_pTables->m_nPart : 0;
  for (int p = 0; p < parts; ++p)
    sum += m_pTables->m_HorizontalFull[static_cast<size_t>(m_pTables->Entry(0, p))];
  const double mean = parts > 0 ? sum / parts : 0.0;
  // With a mean of 0.1 percent and a factor of 1.0005 the result is 1.001 / 1.0005 - 1, about 0.05
  // percent.
  m_dScalingPercentageX = ((1.0 + mean / 100.0) / factor - 1.0) * 100.0;
  SetValue("ScalingPercentageX", FormatSigned(m_dScalingPercentageX, 4));
  const int thousandths = static_cast<int>(m_dScalingPercentageX * 1000.0 + 0.5);
  return Real(scaling.SetX_ThousandsOfAPercent(thousandths, CScaling::Calibration));
}

int CTaskScaling2017::ApplyScalingY() {
  double sum = 0.0;
  const int parts = m_pTables ? m_pTables->m_nPart : 0;
  for (int p = 0; p < parts; ++p) {
    const size_t e = static_cast<size_t>(m_pTables->Entry(0, p));
    sum += m_pTables->m_VerticalLeft[e] + m_pTables->m_VerticalRight[e];
  }
  // The measured value is positive when the picture is too long, so the correction has the
  // opposite sign. A single partition with +0.12 left and +0.08 right gives -0.10.
  m_dScalingPercentageY = parts > 0 ? -sum / (2.0 * parts) : 0.0;
  // The value is reported before the limit is tested, so the results also show a correction that
  // was refused as too large.
  SetValue("ScalingPercentageY", FormatSigned(m_dScalingPercentageY, 4));
  if (std::abs(m_dScalingPercentageY) > kYCorrectionLimit)
    return Code(kErrorYTooLarge);
  return Real(m_ptrScanner->Scaling().SetY_Percent(m_dScalingPercentageY, CScaling::Calibration));
}

// The limit is inclusive on both sides. An unchecked value is written without limits or verdict
// and returns true, so it cannot fail the task. A checked one reads for example "+0.0500", the
// range from -0.1000 to +0.1000 and "OK", separated by tabs.
bool CTaskScaling2017::WriteValue(const std::string& key, double value, double limit, bool checked) {
  const bool pass = limit >= std::abs(value);
  std::string text = FormatSigned(value, 4);
  if (checked)
    text += "\t(" + FormatSigned(-limit, 4) + " <= x <= " + FormatSigned(limit, 4) + ")\t" + (pass ? "OK" : "Failed");
  SetValue(key, text);
  return pass || !checked;
}

// Writes one value per resolution and partition and returns 0 or 1, not a task error code. A
// negative cameraKind adds the letter of the first camera with data to the name, a positive one
// that of the last, and 0 adds none.
int CTaskScaling2017::EvaluateValues(const std::string& name, const std::vector<double>& values, double limit,
                                     bool checked, int cameraKind) {
  bool ok = true;
  for (int d = 0; d < m_pTables->m_nDpi; ++d)
    for (int p = 0; p < m_pTables->m_nPart; ++p) {
      // MakeResultKey takes resolution and partition from these members, so they are set before
      // the key is made.
      m_iDpiIndex = d;
      m_iPartition = p;
      const int e = m_pTables->Entry(d, p);
      std::string key = name;
      if (cameraKind != 0) {
        const auto& r = m_pTables->m_CameraRanges[static_cast<size_t>(e)];
        const int camera = cameraKind < 0 ? r.firstWithData : r.lastWithData;
        key += std::string(1, Letter(std::max(camera, 0)));
      }
      // WriteValue stands before ok in the condition, so the remaining values are still written
      // after one has failed.
      ok = WriteValue(MakeResultKey(key), values[static_cast<size_t>(e)], limit, checked) && ok;
    }
  return ok ? 0 : 1;
}

int CTaskScaling2017::EvaluateCameraValues(double limit, bool checked) {
  bool ok = true;
  for (int d = 0; d < m_pTables->m_nDpi; ++d)
    for (int p = 0; p < m_pTables->m_nPart; ++p)
      for (int c = 0; c < m_pTables->m_nCam; ++c) {
        m_iDpiIndex = d;
        m_iPartition = p;
        m_iCamera = c;
        const size_t ce = static_cast<size_t>(m_pTables->CameraEntry(d, p, c));
        if (!m_pTables->m_CameraMask[ce])
          continue;
        ok = WriteValue(MakeResultKey("HorizontalCameraPercentage", c), m_pTables->m_HorizontalCamera[ce], limit,
                        checked) &&
             ok;
      }
  return ok ? 0 : 1;
}

// Writes the results of the requested directions, and compares them with their limits only during
// validation. All groups are written before returning; when several fail, the later one decides
// the code, in the order vertical, skew, full width, camera.
int CTaskScaling2017::EvaluateLimits(bool x, bool y) {
  if (!m_pTables)
    return Code(kErrorUnknown);
  int result = 0;
  const bool v = m_bValidationStep;
  if (y) {
    // Left and right are evaluated into separate variables first, so a failure on the left does
    // not keep the right values from being written.
    const bool left = EvaluateValues("VerticalPercentage_", m_pTables->m_VerticalLeft, m_dLimitVerticalPercentage,
                                     v && m_bValidateY, -1) == 0;
    const bool right = EvaluateValues("VerticalPercentage_", m_pTables->m_VerticalRight, m_dLimitVerticalPercentage,
                                      v && m_bValidateY, 1) == 0;
    if (!left || !right)
      result = Code(kErrorVertical);
    if (EvaluateValues("SkewDegreesPerMeter", m_pTables->m_SkewDegreesPerMeter, m_dLimitSkewDegreesPerMeter,
                       v && m_bValidateSkew, 0) != 0)
      result = Code(kErrorSkew);
  }
  if (x) {
    if (EvaluateValues("HorizontalFullPercentage", m_pTables->m_HorizontalFull, m_dLimitHorizontalFullPercentage,
                       v && m_bValidateFullX, 0) != 0)
      result = Code(kErrorHorizontalFull);
    if (EvaluateCameraValues(m_dLimitHorizontalCameraPercentage, v && m_bValidateCameraX) != 0)
      return Code(kErrorHorizontalCamera);
  }
  return result;
}

namespace {

// Adapter between the plain callback and the worker: the pointer must be the CFidelloWorker that
// LaunchScaling2017 registers together with it.
bool AskScalingSheet(void* run, int kind) { return static_cast<CFidelloWorker*>(run)->RequestScalingSheet(kind); }

}  // namespace

// Copies the settings into a task that lives on the stack and runs it. Nothing is run when no
// settings are found or PrepareTask refuses.
void LaunchScaling2017(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsScaling2017>(run, given, kTaskScaling2017);
  if (item == nullptr)
    return;
  CTaskScaling2017 task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "Scaling2017" : name, -1))
    return;
  task.m_bCalibrateFullX = item->CalibrateFullX;
  task.m_bCalibrateY = item->CalibrateY;
  task.m_bValidateCameraX = item->ValidateCameraX;
  task.m_bValidateFullX = item->ValidateFullX;
  task.m_bValidateY = item->ValidateY;
  task.m_bValidateSkew = item->ValidateSkew;
  task.m_dSheetWidthInInches = item->SheetWidthInInches;
  task.m_dIgnoredEdgeInInches = item->IgnoredEdgeInInches;
  task.m_dReferenceLengthInInches = item->ReferenceLengthInInches;
  task.m_iPartitions = item->Partitions;
  task.m_iCalibrationDpi = item->CalibrationDpi;
  task.m_ValidationDpis = item->ValidationDpis;
  task.m_dCalibrationMaxInchPerSecond = item->CalibrationMaxInchPerSecond;
  task.m_dValidationMaxInchPerSecond = item->ValidationMaxInchPerSecond;
  task.m_dRewindMaxInchPerSecond = item->RewindMaxInchPerSecond;
  task.m_dLimitHorizontalFullPercentage = item->LimitHorizontalFullPercentage;
  task.m_dLimitHorizontalCameraPercentage = item->LimitHorizontalCameraPercentage;
  task.m_dLimitVerticalPercentage = item->LimitVerticalPercentage;
  task.m_dLimitSkewDegreesPerMeter = item->LimitSkewDegreesPerMeter;
  // The callback has to be set before RunTask: without it, ScanAndMeasure reports a scan from the
  // scanner as cancelled.
  task.SetSheetCallback(&run, &AskScalingSheet);
  run.RunTask(task, kRecordedTaskNumber);
}

}  // namespace qln::worker
