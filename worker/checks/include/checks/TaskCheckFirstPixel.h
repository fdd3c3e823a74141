// The first pixel check: a stretch of a continuous colour scan at 600 dpi of
// the front sheet, in whose first picture line the first dark line right of
// the column where camera A's image starts is found; its distance from that
// column (brought into -5 to 5 mm, the sheet's lines repeating every 10 mm)
// is the offset judged against the limit. Task 49.
#pragma once

#include <cstdint>
#include <string>

#include "run/FidelloWorker.h"
#include "scanner/ContScan.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

// The task number, kTaskCheckFirstPixel (49), is the run's own (run/FidelloWorker.h).
// "TaskCheckFirstPixel has failed."
inline constexpr int kErrorFirstPixelFailed = 1020;
// "... First pixel not detected within limit. ..."
inline constexpr int kErrorFirstPixelLimit = 1021;
// "... Picture not recognized. ..."
inline constexpr int kErrorFirstPixelPicture = 1022;

class CFirstPixelCheck {
 public:
  CFirstPixelCheck();

  void SetOptions(bool saveScans, bool saveOnFailure, const std::string& folder);
  // Scan, search and limit test.
  int Run();
  // The search in the picture's row 0 from camera A's first image column.
  int FindFirstPixel();
  // The search from a given expected column (the scanner's camera layout
  // gives it to FindFirstPixel).
  int FindFirstPixelFrom(int expected);
  void SavePicture();
  void SaveConFile();

  CScanner* m_ptrScanner = nullptr;
  double m_dOffsetMm = -1e9;
  double m_dLimitMm = 0.1;
  double m_dSpare = -1e9;
  int32_t m_iResult = 0;
  CContScan m_Scan{nullptr};
  bool m_bSaveScans = false;
  bool m_bSaveOnFailure = false;
  std::string m_strFolder;

 private:
  // The folder with its separator, made when missing.
  std::string FilePath(const char* name) const;
  bool SaveWanted(int result) const { return (result != 0 && m_bSaveOnFailure) || m_bSaveScans; }
};

class CTaskCheckFirstPixel : public CTaskBase {
 public:
  explicit CTaskCheckFirstPixel(CScanner* scanner);
  ~CTaskCheckFirstPixel() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;

  double m_dLimitMm = 0.1;
  CFirstPixelCheck m_Check;
};

// The result line's text for an offset and a limit.
std::string FirstPixelResultText(double offsetMm, double limitMm);

// The launcher of task 49.
void LaunchCheckFirstPixel(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
