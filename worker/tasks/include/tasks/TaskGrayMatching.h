// The gray matching task: makes the gray levels of adjacent cameras agree. It
// scans the sheet's gray bars in every DPI mode (gray and, on colour
// scanners, RGB), measures each bar just left and just right of every camera
// border, and then either builds every camera's gray tone match table and
// writes it into the scanner (calibration) or compares the two sides of
// every border with a limit per gray bar (check).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "calport/CLinearity.h"
#include "colourstitchlens/StitchAreaScan.h"
#include "measure/GrayMatchStatistics.h"
#include "task/TaskBase.h"

class CPicture;

namespace qln::worker {

inline constexpr int32_t kTaskCalibrateGray = 5;
inline constexpr int32_t kTaskCheckGray3Bars = 14;
inline constexpr int32_t kTaskCheckGray7Bars = 15;
inline constexpr int32_t kTaskCheckGray7BarsWithoutLiveMatching = 50;

// Gray bars the table reads; the black and white references make nine levels.
inline constexpr int kGrayTableBars = 7;
inline constexpr int kGrayTableLevels = kGrayTableBars + 2;

// The two patches of an IT8 reference file, as L*, a*, b*.
struct IT8Patches {
  float black[3] = {};
  float white[3] = {};
};

// Reads the black and white patches of a CGATS reference text: the column
// line after "BEGIN_DATA_FORMAT" names "SAMPLE_ID" and the three LAB columns
// (any order, other columns between them), the data lines after
// "BEGIN_DATA" give one patch each. 0 when both patches were found, else the
// error table entry 509: no format or data head, a line over 200
// characters, a format without "SAMPLE_ID" before the LAB columns or with a
// second one, a LAB column named twice, more columns than the reader takes, a data line without the
// sample id and three whole numbers (also "END_DATA"), or the end first.
int ReadIT8Patches(std::istream& in, const std::string& blackId, const std::string& whiteId, IT8Patches& patches);

// The scanner's RGB in 1/256 steps of a sRGB value triple (0..255 scale).
void ScannerRgb256FromRgb(const double rgb[3], uint16_t out[3]);
// Lab to sRGB (white 255), then ScannerRgb256FromRgb.
void LabToScannerRgb256(const double lab[3], uint16_t out[3]);

// The gray tone match table of one DPI mode: level 0 the black reference,
// levels 1-7 the first seven gray bars (camera 0 In = Out = its end side;
// camera j In = its own start side, Out = camera j - 1's end side, each
// x 256 rounded half away from zero), level 8 the white reference; the gray
// colour of the references is their green value.
CLinearity::Table BuildGrayToneTable(const CGrayMatchStatistics& values, int mode, int cameras,
                                     const uint16_t black[3], const uint16_t white[3]);

class CTaskGrayMatching : public CTaskBase {
 public:
  static constexpr int kModeCalibrate = 0;
  static constexpr int kModeCheck = 1;

  explicit CTaskGrayMatching(CScanner* scanner);
  ~CTaskGrayMatching() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int Prepare();
  int RunThroughScanModesAndColorModes();
  int MeasureStitchArea(int modeIndex, int area);
  int MeasureGrayBar(int modeIndex, int area, int level, int top, int bottom, int distance);
  int TestLimits(int modeIndex);
  int StoreCalibration(int modeIndex);
  int LoadScans();
  int SaveScan(bool marked);
  std::string GetScanFileName(int area, bool marked) const;
  // The black and white references from the IT8 reference file of the
  // program's "IT8" folder.
  int ReadIT8Reference();

  // Check: LimitGray per bar; calibration: the light factors. Its length is
  // the number of bars searched.
  std::vector<double> m_vLevelLimits;
  // Inches added to the gray bar area's height.
  double m_dScanMargin = 1.0;
  CStitchAreaScan m_StitchAreaScan;
  CPicture* m_pCurrentPicture = nullptr;
  int m_iCameraCount = 0;
  std::vector<int> m_vDpiModes;
  CGrayMatchStatistics m_GrayMatchValues;
  std::vector<std::vector<double>> m_vMaxDeviations;
  int m_iMode = kModeCheck;
  bool m_bStoreToFlash = false;
  bool m_bUseLiveGrayMatching = false;
  bool m_bMaxDeltaInsteadOfEuclidian = false;
  int m_iDPI = 400;
  bool m_bSavedFlags[3] = {};
  std::string m_strBlackPatch = "GS23";
  std::string m_strWhitePatch = "GS0";
  std::string m_strIT8RefName;
  uint16_t m_BlackRef[3] = {};
  uint16_t m_WhiteRef[3] = {};
  int m_iFailCount = 0;
  // The program's folder the "IT8" folder lies in; empty: GetProgramPath.
  std::string m_strProgramFolder;
  // The resolution of the DPI mode being measured.
  int m_iCurrentResolution = 0;

 private:
  bool RgbPass() const { return m_bRgbPass; }
  // Reads the calculation flags; `save` keeps 8, 9 and 10 and sets them,
  // otherwise the kept ones are written back.
  int WriteCalculationFlags(bool save, bool on8and9, bool on10, const char* caller, int line);

  bool m_bRgbPass = false;
  bool m_bFlagsChanged = false;
  bool m_bGrayPass = true;
};

}  // namespace qln::worker
