// CScannerDumpWriter: everything support needs to analyse one scanner,
// collected into a dump folder and packed into one data file with the
// section tag "[Rawtap]": a running error text, oscilloscope captures of every
// resolution mode without and with the scanner's adjustment, the usage
// statistics, the tails of the system's error logs, the calibration logs with
// a list of the calibration pictures, and the program's last-error file.
//
// The owner sets the folders and the scanner, calls DumpAllDpiModes, appends
// its closing line and calls CreateDumpFiles. Failures of the collection are
// written to the error text, never returned; only the packed file has a
// result. Everything runs on the caller's thread.
//
// A dump folder is emptied (and its packed files deleted) only when it is
// empty or carries the marker ".rawtap" that the writer leaves in it; a
// caller's folder with other files in it is used as it is.
//
// Constructing a writer sends the process's log to "Rawtap.log" beside the
// error text, so that support finds the dump's log lines with it; the
// destructor hands the log back to the file it had before.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CScanner;
class CContScan;

namespace qln::worker {

class CScannerDumpWriter {
 public:
  // Most names the file list keeps.
  static constexpr std::size_t kMaxListedFiles = 260;
  // Bytes copied of each source.
  static constexpr long long kLastErrorBytes = 500000;
  static constexpr long long kErrorLogTailBytes = 102400;
  static constexpr long long kCalibrationLogTailBytes = 1024000;
  // The one buffer the packing copies through.
  static constexpr std::size_t kPackBufferBytes = 1 << 20;
  // The file that marks a dump folder as the writer's own (a dot name, never
  // packed). Only a folder that is empty or carries it is ever emptied, and
  // only from such a folder are packed files deleted.
  static constexpr const char* kMarkerName = ".rawtap";
  // Reboot states: nothing failed; a capture found no data and the scanner is
  // to be rebooted; rebooted once; no data again after the reboot.
  enum RebootState : int { kNoReboot = 0, kRebootDue = 1, kRebooted = 2, kFailedAfterReboot = 3 };

  CScannerDumpWriter();
  // Removes the dump folder when it is empty (outside the embedded-system
  // mode) and gives the process its log file back.
  ~CScannerDumpWriter();
  CScannerDumpWriter(const CScannerDumpWriter&) = delete;
  CScannerDumpWriter& operator=(const CScannerDumpWriter&) = delete;

  // The folder that receives the packed data file; null or empty changes nothing.
  void SetPathOut(const char* folder);
  void SetDumpFolder(const std::string& folder);

  // One pass over the scanner's resolution modes into the dump folder.
  void DumpAllDpiModes();
  // One line (" " + text + "\n") at the end of the error text.
  void AppendLine(const std::string& text);
  // Three lines for a number other than 0: the number, the text and the
  // number's text from the error text library (2: the scanner's last sense).
  void ReportError(int errorNumber, const std::string& text);
  // Packs the dump folder into one data file; the file's name and the folder
  // it went to are copied out (either may be null). False when the file could
  // not be written or the folder not read.
  bool CreateDumpFiles(std::string* fileNameOut, std::string* folderOut);

  // The steps of the collection.
  void WriteStatistics();
  void WriteProgramInfo();
  void PrepareOutputFolder();
  void MakeErrorTextFileName();
  void ClearFileList() { m_FileList.clear(); }
  bool MakeOscilloscope_Unadjusted();
  bool MakeOscilloscope_Adjusted();
  bool MakeOscilloscopeByPictureScan(bool adjusted);
  bool ReadUntilData(CContScan& capture);
  bool SaveOscilloscope(bool adjusted, CContScan& capture);
  // A log whose existence cannot be tested is skipped (with a log line).
  void CollectCalibrationLogs();
  // Names of the sub-folders / regular files of a folder (with its closing
  // separator), without hidden entries and links; at most kMaxListedFiles.
  static int ListFolders(const std::string& folder, std::vector<std::string>& names);
  static int ListFiles(const std::string& folder, std::vector<std::string>& names);

  // The statistics text of a block as READ data type 130 gives it (byte 0 its
  // data length); `received` bytes of it are valid.
  static std::string FormatStatistics(const uint8_t* block, int received);
  // The "[Rawtap]" header of packed files of these names and sizes.
  static std::string PackedHeader(const std::vector<std::pair<std::string, uint32_t>>& files);

  // The local time of the error text's title and the data file's name;
  // tests put a fixed one (null: the system's).
  using LocalTimeSource = std::tm (*)();
  static void SetLocalTimeSourceForTesting(LocalTimeSource source);

  // Whether a folder carries the writer's marker (a regular file, never a link).
  static bool IsMarkedDumpFolder(const std::string& folder);

  // The OEM number of the installed system as WriteProgramInfo last read it.
  static int RememberedOemNumber();
  // The folder that stands for the station PC's system folder ("System" of
  // the common data folder); tests put it elsewhere (empty: the real one).
  static void SetSystemFolderForTesting(const std::string& folder);

  bool m_bPictureScanMode = false;
  bool m_bReadFixedPathFile = false;
  bool m_bUseFixedPath = false;
  std::string m_strFixedPath;
  std::string m_strFixedFolderName;
  bool m_bEmbeddedSystemMode = false;
  std::string m_txtTempSaveDir;
  std::string m_strPathOut;
  bool m_bPathOutSet = false;
  bool m_bDumpFolderSet = false;
  std::string m_strErrorTextFile;
  CScanner* m_pScanner = nullptr;
  char m_szSerialNumber[200] = {};
  std::string m_strScannerName;
  int m_iRebootState = kNoReboot;
  std::vector<std::string> m_FileList;

 private:
  void AddToFileList(const std::string& path);
  // Appends the text (as it is) to the error text; false when it cannot be opened.
  bool AppendErrorText(const std::string& text);
  void CopyLastErrorFile();
  bool Capture(bool adjusted);

  std::string m_previousLogFile;
};

}  // namespace qln::worker
