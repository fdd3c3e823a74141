// The collecting steps of the dump writer: oscilloscope captures of one
// resolution mode without and with the scanner's adjustment, and the
// calibration logs with the list of calibration pictures.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "scanner/Scan.h"
#include "measure/ScannerDumpWriter.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

// No data after the empty-read allowance.
constexpr int kNoDataError = 57349;
constexpr int kReadAttempts = 20;
constexpr int kEmptyReadAllowance = 3;

struct Passes {
  int first;
  int end;
};

// Pass 0 colour, pass 1 grey.
Passes CapturePasses(CScanner& scanner) {
  CInquiryPages& pages = scanner.InquiryPages();
  Passes passes{0, scanner.IsType7Or8() ? 2 : 1 + (pages.GetUInt8(PageC4, 11, 0) & 1)};
  if (!scanner.IsColorScanner() && (pages.GetUInt8(PageC1, 85, 0) & 1) == 0)
    passes = {1, 2};
  return passes;
}

// Names of the entries of a folder of one kind, in name order: hidden
// entries and links are never listed, so nothing outside the folder is named.
int ListEntries(const std::string& folder, std::vector<std::string>& names, bool folders) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return 0;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    Log_Msg("fopen");
    struct stat st {};
    if (::lstat((folder + entry->d_name).c_str(), &st) != 0) {
      // An entry that cannot be looked at (no search right in the folder) is
      // left out; the rest of the folder is listed.
      if (errno != ENOENT)
        Log_Msg_Txt("ListEntries: skipped, no status: ", folder + entry->d_name + ": " + std::strerror(errno));
      continue;
    }
    if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  if (names.size() > CScannerDumpWriter::kMaxListedFiles)
    names.resize(CScannerDumpWriter::kMaxListedFiles);
  return static_cast<int>(names.size());
}

void AppendText(const std::string& path, const std::string& text) {
  const int fd = plat::OpenAppendFile(path);
  if (fd < 0)
    return;
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace

int CScannerDumpWriter::ListFolders(const std::string& folder, std::vector<std::string>& names) {
  return ListEntries(folder, names, true);
}

int CScannerDumpWriter::ListFiles(const std::string& folder, std::vector<std::string>& names) {
  return ListEntries(folder, names, false);
}

bool CScannerDumpWriter::MakeOscilloscope_Unadjusted() {
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return false;
  }
  if (m_bPictureScanMode)
    return MakeOscilloscopeByPictureScan(false);
  return Capture(false);
}

bool CScannerDumpWriter::MakeOscilloscope_Adjusted() {
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return false;
  }
  if (m_bPictureScanMode)
    return MakeOscilloscopeByPictureScan(true);
  return Capture(true);
}

bool CScannerDumpWriter::Capture(bool adjusted) {
  CScanner& scanner = *m_pScanner;
  CContScan capture(&scanner);
  capture.m_Pic.Free();
  if (adjusted)
    scanner.Adjust().AdjustAndStitch(AdjustWait);
  else
    scanner.Adjust().Disable(AdjustNoWait);
  capture.m_bCorrected = adjusted;

  bool result = false;
  const Passes passes = CapturePasses(scanner);
  for (int pass = passes.first; pass < passes.end; ++pass) {
    if (m_iRebootState == kRebootDue || m_iRebootState == kFailedAfterReboot)
      break;
    const bool grey = pass == 1;
    capture.m_eColor = grey ? QLN_COLOR_GRAY : QLN_COLOR_RGB;
    const int window = capture.SetScanWindow(grey ? static_cast<int>(ScanModeType::Gray)
                                                  : static_cast<int>(ScanModeType::RGB));
    if (grey && !adjusted)
      capture.m_Pic.m_PicData = PIC_GRAY;
    if (window != 0) {
      ReportError(window, adjusted ? "Execute Correction 5" : "Execute Correction 4");
      result = false;
    } else {
      for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (ReadUntilData(capture)) {
          if (!adjusted)
            scanner.StopScan();
          result = SaveOscilloscope(adjusted, capture);
          if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            result = false;
          }
          break;
        }
        if (m_iRebootState == kFailedAfterReboot || m_iRebootState == kRebootDue)
          break;
      }
    }
    scanner.StopScan();
    plat::SleepMs(500);
  }
  return result;
}

bool CScannerDumpWriter::ReadUntilData(CContScan& capture) {
  const int threshold = m_pScanner->IsMerrowOrZendra() ? 100 : 1;
  int allowance = kEmptyReadAllowance;
  int lines = 0;
  for (;;) {
    // A cancel ends the wait for lines as it ends every long loop.
    if (CCancel::IsCancelRequested())
      return false;
    capture.m_Pic.m_iWidth = 0;
    const int error = capture.ReadBuffer();
    if (error != 0) {
      ReportError(error, "Execute Correction 3");
      return false;
    }
    // A read that brought no whole line counts as an empty one, so that a
    // scanner that never completes a line cannot hold the dump for ever.
    const int added = capture.m_Pic.m_iReceived > 0 ? std::max(capture.m_Pic.m_iHeight, 0) : 0;
    if (added == 0) {
      if (allowance == 0) {
        ReportError(kNoDataError, "Execute Correction 3");
        m_iRebootState = m_iRebootState != kNoReboot ? kFailedAfterReboot : kRebootDue;
        return false;
      }
      plat::SleepMs(100);
      --allowance;
      continue;
    }
    lines += added;
    if (lines >= threshold)
      return true;
  }
}

bool CScannerDumpWriter::SaveOscilloscope(bool adjusted, CContScan& capture) {
  if (m_bReadFixedPathFile)
    ReadFixedPathFile(m_bUseFixedPath, m_strFixedPath, m_strFixedFolderName);
  std::string suffix;
  if (m_pScanner->GetDpiModeCount() >= 2) {
    const int resolution = m_pScanner->GetResolution();
    suffix = "_" + std::to_string(resolution == 285 ? 300 : resolution == 570 ? 600 : resolution);
  }
  const std::string name = m_txtTempSaveDir + "Oscil_" + (adjusted ? "adjust" : "unadjust") +
                           (capture.m_Pic.IsRGB() ? "" : "_Gray") + suffix + ".con";
  const int bytesPerPixel = std::max(capture.m_Pic.GetBytesPerPixel(), 1);
  const int centre = capture.m_Pic.m_iReceived / (2 * bytesPerPixel);
  capture.WriteConFile(name, m_bUseFixedPath, m_strFixedFolderName, 1, 1, 1, centre, centre, centre, nullptr);
  AddToFileList(name);
  return true;
}

bool CScannerDumpWriter::MakeOscilloscopeByPictureScan(bool adjusted) {
  CScanner& scanner = *m_pScanner;
  bool result = false;
  const Passes passes = CapturePasses(scanner);
  const double width = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  for (int pass = passes.first; pass < passes.end; ++pass) {
    if (adjusted)
      scanner.Adjust().AdjustAndStitch(AdjustWait);
    else
      scanner.Adjust().Disable(AdjustNoWait);
    CContScan capture(&scanner);
    CScan scan;
    scan.m_ptrScanner = &scanner;
    scan.m_ptrPic = &capture.m_Pic;
    // The dump reports through its error text, never a box.
    scan.m_bNoErrorDialog = true;
    scan.Scan(0.0, 10.0, width, 0.5, scanner.GetResolution(), pass == 0 ? 3 : 2, false, 255, 0, 255,
              adjusted ? 0 : 224, 1.0, 0, 0, -1);
    scanner.StopScan();
    plat::SleepMs(500);
    result = SaveOscilloscope(adjusted, capture);
  }
  return result;
}

void CScannerDumpWriter::CollectCalibrationLogs() {
  std::string common;
  if (!plat::GetShellFolder(plat::kCsidlCommonAppData, common))
    return;
  const std::string calibration = common + (common.empty() || common.back() != '/' ? "/" : "") +
                                  "Quillon/Spanlar/Calibration/";
  std::vector<std::string> folders;
  ListFolders(calibration, folders);
  for (const std::string& folder : folders) {
    for (const char* log : {"FullCalib-0.log", "MechCalib-0.log", "Result-0.ini"}) {
      const std::string path = calibration + folder + "/" + log;
      std::error_code error;
      const fs::file_status status = fs::symlink_status(path, error);
      // A log whose existence cannot be tested (no search right in its
      // folder) is skipped: one such entry never ends the whole dump.
      if (error && error != std::errc::no_such_file_or_directory) {
        Log_Msg_Txt("CollectCalibrationLogs: skipped, exists: ", path + ": " + error.message());
        continue;
      }
      // Only the file itself, never what a link in its place names.
      if (fs::is_regular_file(status))
        CopyFileTailToFolder(path, m_txtTempSaveDir, kCalibrationLogTailBytes, folder.c_str());
    }
    std::vector<std::string> pictureFolders;
    ListFolders(calibration + folder + "/", pictureFolders);
    for (const std::string& pictures : pictureFolders) {
      const std::string base = calibration + folder + "/" + pictures + "/";
      std::vector<std::string> files;
      ListFiles(base, files);
      for (const std::string& file : files)
        AppendText(m_txtTempSaveDir + "CalibrationPictures.txt", base + file + "\n");
    }
  }
}

}  // namespace qln::worker
