// The calibration sheet bar code task: scans the bar code area of the
// calibration sheet (or loads "BarCodeScan.tif"), finds the label's frame,
// samples its 20 x 40 cells in up to seven tries on differently prepared
// pictures, decodes the label, checks the sheet against the allowed sheets
// and computes the white and black reference RGB values the colour tasks use.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "colourstitchlens/SheetBarCode.h"
#include "pictures/Picture.h"
#include "settings/TaskSettingsBarCode.h"
#include "task/TaskBase.h"

namespace qln::worker {

// What the fixed corrections of known sheets ask of the scanner; read from
// the scanner when the task computes the references unless given before.
struct BarCodeScannerKind {
  bool canonVorbelCis = false;
  bool merrowOrZendra = false;
  int family = 0;
};

// A name the label gives for a file under "IT8/": a plain file name of
// printable characters, no separator, not "." or "..".
bool IsPlainIt8FileName(const std::string& name);

class CTaskReadBarCode : public CTaskBase {
 public:
  static constexpr int kTries = 7;

  explicit CTaskReadBarCode(CScanner* scanner);
  ~CTaskReadBarCode() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  // The result lines, in their fixed order.
  void SaveResultSpecial() override;

  // The tries on the picture held in m_Picture; the result of the last try.
  int ParseBarCode();
  // Finds the frame in the picture, the size markers, and samples the grid.
  int ReadBarCode();
  int FindBarCodeTop(int x0, int x1);
  int FindBarCodeBottom();
  bool FindSizeMarkers();
  void SampleBarCode(bool useMarkers);
  void LogBarCode();
  // Row-wise majority of pixels at or above the lower of the global and the
  // column's level, over a window of `window` pixels; gray and RGB pictures.
  static void BinarizeRows(const CPicture& input, CPicture& output, int window);
  // The integer mean of each channel over the size x size square.
  static void MeanFilter(const CPicture& input, CPicture& output, int size);
  void ComputeReferenceRgb();
  // The fixed reference values of three known sheets; true when one applied.
  bool FixBarCodeValues();

  void GetBlackRgb(double rgb[3]) const;
  void GetWhiteRgb(double rgb[3]) const;
  const std::string& GetUniqueCodeText() const { return m_strUniqueCode; }
  const std::string& GetIt8Name() const { return m_BarCode.m_strIt8RefFile; }

  // Settings copied by the launcher.
  ReadBarCodeParameters m_Settings;
  // Set by the delta-E launcher: a label whose IT8 name cannot be read fails.
  bool m_bIt8NameRequired = false;

  CPicture m_Picture;
  CSheetBarCode m_BarCode;
  int m_iGrayPivot = 0;
  // Top left x, y, top right x, y, bottom left x, y, bottom right x, y.
  int m_Corners[8] = {};
  std::vector<int> m_LeftMarkers;
  std::vector<int> m_RightMarkers;
  std::string m_strUniqueCode;
  double m_WhiteRgb[3] = {-1.0, -1.0, -1.0};
  double m_BlackRgb[3] = {-1.0, -1.0, -1.0};

  BarCodeScannerKind m_ScannerKind;
  bool m_bScannerKindGiven = false;
  // The seed of the noise of the last try.
  uint32_t m_uNoiseSeed;

 private:
  int ScanBarCode();
  int CheckSheetAllowed();
  int ResultOfDecode() const;
  void SaveTry(int attempt, bool failed);
  void AddNoise();
  // The three kinds of line of the task's log.
  void Line(int level, const char* text);
  void LineFormat(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  std::mt19937 m_noise;
};

}  // namespace qln::worker
