// The dump writer: error text, dump folder, statistics, program information
// and the packed data file. The captures and the calibration logs are in
// DumpCaptures.cpp.
#include "measure/ScannerDumpWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CDiagnostics.h"
#include "environment/ConHeader.h"
#include "environment/FileHelpers.h"
#include "environment/FileVersionInfo.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTextClient.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/regular_file.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// Gathers what describes a scanner's state into one dump folder and packs it into a single ".con"
// data file. PrepareOutputFolder chooses the folder and empties it when it is the writer's own,
// the captures, statistics, last-error copy and program information put their files there, and
// CreateDumpFiles reads the folder back and writes a header of names and sizes followed by the
// contents. Packing therefore comes last. WriteStatistics leaves the scanner name and serial
// number, and WriteProgramInfo the OEM number, from which the data file's name is built. A cancel
// request makes the steps that check for it return early.
std::atomic<int> g_oemNumber{0};

// A function-local static is built on first use, so the lock also works for a caller that runs
// during static initialisation.
std::mutex& SystemFolderLock() {
  static std::mutex lock;
  return lock;
}
// Hands out a reference, so the caller must hold SystemFolderLock() for as long as it reads or
// writes the string.
std::string& SystemFolderOverride() {
  static std::string folder;
  return folder;
}

std::string WithSlash(std::string folder) {
  // An empty folder stays empty: a lone "/" would turn "no folder" into the file-system root.
  if (!folder.empty() && folder.back() != '/')
    folder += '/';
  return folder;
}

// The installed system's OEM number (-1 when none is recorded).
int InstalledOemNumber() {
  // The settings are loaded afresh on each call; RememberedOemNumber() gives the value
  // WriteProgramInfo last saw instead.
  CProgramInfo info;
  info.Load(1, "Version", "Build");
  return info.brandIndexOverridden ? info.brandIndex : -1;
}

// The station PC's system folder: the fixed "System" folder of the common
// data folder, where the error log of these systems lies too.
std::string SystemFolder() {
  {
    // The inner block ends the lock before the environment is asked, and the returned string is
    // copied while the lock is still held.
    std::lock_guard<std::mutex> lock(SystemFolderLock());
    if (!SystemFolderOverride().empty())
      return SystemFolderOverride();
  }
  // parent_path() drops the log's file name and leaves no trailing slash, so callers append
  // "/Rawtap" or "/SM.log" with a slash of their own.
  return environment::GetErrorLogFilePath(2).parent_path().string();
}

// Null stands for the real clock. LocalDateTimeText loads the pointer once, so the value it tests
// is also the one it calls, even if another thread changes it in between.
std::atomic<CScannerDumpWriter::LocalTimeSource> g_localTime{nullptr};

void LocalDateTimeText(std::string* date, std::string* time) {
  if (const CScannerDumpWriter::LocalTimeSource source = g_localTime.load())
    GetLocalDateTimeText(source(), date, time);
  else
    GetLocalDateTimeText(date, time);
}

// The time text of a data file's name: date and time with "-" for "/" and ":".
std::string FileTimeText() {
  std::string date;
  std::string time;
  LocalDateTimeText(&date, &time);
  std::string text = date + " " + time;
  // A "/" left in the text would make the data file's name point into a sub-folder. A time such as
  // 10:05:09 becomes 10-05-09; the space between date and time stays.
  std::replace(text.begin(), text.end(), '/', '-');
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

// The scanner's name and serial number come from the scanner: in a file
// name they may never name another folder.
std::string FileNamePart(const std::string& text) {
  std::string part = text;
  // The cast keeps bytes above 0x7F: where char is signed, a UTF-8 byte such as 0xC3 would be
  // negative and count as a control character. Each bad character is replaced by one "_", so "A/B"
  // becomes "A_B".
  for (char& c : part)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      c = '_';
  return part;
}

// A folder name from the fixed-path settings: one level below the fixed path.
std::string FolderNamePart(const std::string& text) {
  std::string part = FileNamePart(text);
  // "." and ".." hold no separator and pass FileNamePart unchanged, yet they would lead to the
  // fixed path itself or to its parent.
  return part == "." || part == ".." ? std::string("_") : part;
}

bool IsRegularNoLink(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself where stat would follow it, so a symbolic link to a regular
  // file gives false, as does a missing file.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Appends exactly `size` bytes of a regular file (never through a link) to
// the data file; false when the file holds fewer or more bytes by now.
bool CopyExactly(const std::string& path, uint32_t size, std::vector<char>& buffer, plat::AtomicFile& out) {
  struct stat st {};
  int err = 0;
  const int fd = plat::OpenRegularFileForRead(path, st, err, true);
  if (fd < 0)
    return false;
  uint64_t left = size;
  // A file whose size differs from the one in the header fails before a byte of it is written. The
  // loop then asks for no more than what is left: 150000 bytes through a 65536-byte buffer are
  // read as 65536, 65536 and 18928. The buffer must not be empty, since a read of 0 bytes counts
  // as a failure.
  bool ok = static_cast<uint64_t>(st.st_size) == size;
  while (ok && left > 0) {
    const ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size())));
    // 0 means the file ended early. The header already promises the full size, so a short copy
    // would shift the contents of the files behind it.
    if (n <= 0) {
      ok = false;
      break;
    }
    ok = out.Write(buffer.data(), static_cast<std::size_t>(n));
    left -= static_cast<uint64_t>(n);
  }
  ::close(fd);
  return ok;
}

// The names of a folder's entries other than "." and ".."; false when it
// cannot be read.
bool FolderEntries(const std::string& folder, std::vector<std::string>& names) {
  // Cleared before the folder is opened, so a false result leaves no names of an earlier call. The
  // order is whatever readdir gives, and hidden names are included, the marker among them.
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr)
    return false;
  while (dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}

// Makes a dump folder the writer's own: an empty folder gets the marker; a
// marked one keeps it. False for any other folder (or one that cannot be read).
bool ClaimDumpFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (!FolderEntries(folder, names))
    return false;
  // Once a folder holds anything, only an existing marker makes it the writer's own; a marker is
  // never added to a folder that is in use.
  if (!names.empty())
    return CScannerDumpWriter::IsMarkedDumpFolder(folder);
  const std::string marker = WithSlash(folder) + CScannerDumpWriter::kMarkerName;
  // O_EXCL makes the open fail when the name has appeared since the folder was listed, even as a
  // link, and the folder then counts as not claimed.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  static constexpr char kText[] = "Rawtap dump folder\n";
  // The result may be ignored because IsMarkedDumpFolder looks only at the marker's name and file
  // type, never at its text.
  [[maybe_unused]] const ssize_t written = ::write(fd, kText, sizeof kText - 1);
  ::close(fd);
  return true;
}

}  // namespace

bool CScannerDumpWriter::IsMarkedDumpFolder(const std::string& folder) {
  // Without the test for empty, the marker would be looked up in the process's current folder,
  // because WithSlash leaves an empty name as it is.
  return !folder.empty() && IsRegularNoLink(WithSlash(folder) + kMarkerName);
}

// Holds 0 until a WriteProgramInfo has run. The value is shared by all writers of the process and
// outlives each of them.
int CScannerDumpWriter::RememberedOemNumber() { return g_oemNumber.load(); }

void CScannerDumpWriter::SetLocalTimeSourceForTesting(LocalTimeSource source) { g_localTime = source; }

// An empty string ends the override and brings the real system folder back.
void CScannerDumpWriter::SetSystemFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(SystemFolderLock());
  SystemFolderOverride() = folder;
}

// The log file in use is saved before the body redirects logging, and the destructor puts it back.
// Writers whose lifetimes overlap must therefore end in the reverse order of their creation.
CScannerDumpWriter::CScannerDumpWriter() : m_previousLogFile(GetLogFile()) {
  std::string logFile;
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
  } else {
    MakeErrorTextFileName();
    std::string date;
    std::string time;
    LocalDateTimeText(&date, &time);
    // The error text starts anew with each writer; AppendErrorText later adds to the file
    // committed here.
    plat::AtomicFile file(m_strErrorTextFile);
    if (file.IsOpen()) {
      file.Write(" \n Rawtap: Error Text   " + date + " " + time + " \n");
      file.Commit();
    }
    logFile = m_strErrorTextFile;
    // The log lies beside the error text: "Rawtap.txt" gives "Rawtap.log". The old log is removed
    // first, so the new one holds this run's lines only.
    if (logFile.size() >= 4 && logFile.compare(logFile.size() - 4, 4, ".txt") == 0)
      logFile.replace(logFile.size() - 4, 4, ".log");
    else
      logFile += ".log";
    ::unlink(logFile.c_str());
  }
  SetLogFile(logFile);
}

CScannerDumpWriter::~CScannerDumpWriter() {
  // Only an empty folder goes; what could not be packed stays for support.
  if (!m_txtTempSaveDir.empty() && !m_bEmbeddedSystemMode) {
    // A folder that holds nothing but the marker goes with it.
    std::vector<std::string> names;
    // The marker must go first, because rmdir refuses a folder that is not empty. With any other
    // file left, neither goes, and the marker that stays lets a later dump claim the folder again.
    if (FolderEntries(m_txtTempSaveDir, names) && names.size() == 1 && names[0] == kMarkerName &&
        IsMarkedDumpFolder(m_txtTempSaveDir))
      ::unlink((WithSlash(m_txtTempSaveDir) + kMarkerName).c_str());
    ::rmdir(m_txtTempSaveDir.c_str());
  }
  m_FileList.clear();
  // The dump's log lines are in "Rawtap.log"; the rest of the run logs where
  // it logged before.
  SetLogFile(m_previousLogFile);
}

void CScannerDumpWriter::SetPathOut(const char* folder) {
  // An empty folder would put the data file into the file-system root.
  if (folder == nullptr || *folder == '\0')
    return;
  m_strPathOut = folder;
  // CreateDumpFiles tests this flag last, so a folder set here wins over the suite's temporary
  // folder, the system folder and the fixed path.
  m_bPathOutSet = true;
}

void CScannerDumpWriter::SetDumpFolder(const std::string& folder) {
  // The name must end with "/", since WriteStatistics, WriteProgramInfo and CopyLastErrorFile
  // append their file names straight to it.
  m_txtTempSaveDir = folder;
  m_bDumpFolderSet = true;
}

void CScannerDumpWriter::MakeErrorTextFileName() {
  // In this mode the error text lies inside the dump folder and is thus packed with the rest.
  // AppendErrorText works the name out again before every append, so the text follows when
  // PrepareOutputFolder changes the mode.
  if (m_bEmbeddedSystemMode) {
    m_strErrorTextFile = m_txtTempSaveDir + "Rawtap.txt";
    return;
  }
  std::string common;
  if (plat::GetShellFolder(plat::kCsidlCommonAppData | plat::kCsidlFlagCreate, common)) {
    const std::string folder = WithSlash(common) + "Quillon";
    plat::CreateFolderChain(folder, nullptr, plat::kSharedFolderMode);
    m_strErrorTextFile = folder + "/Rawtap.txt";
    return;
  }
  m_strErrorTextFile = WithSlash(plat::ProgramFolder()) + "Rawtap/Rawtap.txt";
}

void CScannerDumpWriter::AddToFileList(const std::string& path) {
  // Paths beyond the limit are dropped without an error. Packing does not depend on this list:
  // CreateDumpFiles keeps its own list of what it packs and deletes.
  if (m_FileList.size() < kMaxListedFiles)
    m_FileList.push_back(path);
}

bool CScannerDumpWriter::AppendErrorText(const std::string& text) {
  MakeErrorTextFileName();
  const int fd = plat::OpenAppendFile(m_strErrorTextFile);
  if (fd < 0)
    return false;
  // The text goes out in one write; a partial write counts as a failure and is not continued.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void CScannerDumpWriter::AppendLine(const std::string& text) {
  if (AppendErrorText(" " + text + "\n"))
    AddToFileList(m_strErrorTextFile);
}

void CScannerDumpWriter::ReportError(int errorNumber, const std::string& text) {
  if (errorNumber == 0)
    return;
  char line[64];
  // %X needs an unsigned value, hence the cast: 31 prints as "0x1F (31)" and -1 as "0xFFFFFFFF
  // (-1)".
  std::snprintf(line, sizeof line, "ErrorNo = 0x%X (%d)", static_cast<unsigned>(errorNumber), errorNumber);
  AppendLine(line);
  AppendLine(text);
  char message[errors::kComposeBufferLength] = {};
  // The text without a box: the dump reports into its error text only (the
  // library still appends the text to the program's last-error file).
  GetErrorCodeTextWithoutBox(static_cast<QlnResult>(errorNumber), m_pScanner != nullptr ? m_pScanner->GetHandle() : 0,
                             message, sizeof message);
  // An error number without a text repeats the number line, so each report has the same three
  // entries.
  AppendLine(message[0] != '\0' ? std::string(message) : std::string(line));
}

void CScannerDumpWriter::PrepareOutputFolder() {
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return;
  }
  m_bEmbeddedSystemMode = InstalledOemNumber() == 2;
  if (m_bEmbeddedSystemMode) {
    const std::string system = SystemFolder();
    m_txtTempSaveDir = system + "/Rawtap/Files/";
    // The system folder is the install's; only the dump's own levels are made.
    bool usable = environment::PathExists(system) &&
                  plat::CreateFolderChain(system + "/Rawtap", nullptr, plat::kSharedFolderMode) &&
                  plat::CreateFolderChain(m_txtTempSaveDir, nullptr, plat::kSharedFolderMode);
    if (usable) {
      // A folder can exist and still refuse new files, so a real file is created and removed
      // again; whether this open works decides if the mode is kept.
      const std::string probe = m_txtTempSaveDir + "~RawtapWriteTest.tmp";
      const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      usable = fd >= 0;
      if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
      }
    }
    if (!usable)
      m_bEmbeddedSystemMode = false;
    return;
  }
  Log_Msg_Txt("m_txtTempSaveDir: ", m_txtTempSaveDir);
  if (m_txtTempSaveDir.empty()) {
    m_txtTempSaveDir = WithSlash(environment::GetLocalAppDataCompanyFolder(1, true).string()) + "Temp/Rawtap/";
    // With the flag set, CreateDumpFiles packs this default folder just like one named by a
    // caller.
    m_bDumpFolderSet = true;
  }
  Log_Msg_Txt("m_txtTempSaveDir: ", m_txtTempSaveDir);
  environment::MakeDirectoryPath(m_txtTempSaveDir);
  // A caller may name any folder: only the writer's own is emptied.
  if (ClaimDumpFolder(m_txtTempSaveDir))
    DeleteFolderFiles(m_txtTempSaveDir);
  else
    Log_Msg_Txt("m_txtTempSaveDir: not a dump folder (no \".rawtap\"), nothing in it is deleted: ", m_txtTempSaveDir);
}

void CScannerDumpWriter::DumpAllDpiModes() {
  PrepareOutputFolder();
  m_iRebootState = kNoReboot;
  if (m_pScanner != nullptr) {
    const int modes = m_pScanner->GetDpiModeCount();
    // The loop head has no increment: a mode is counted only after both captures went through, so
    // a reboot leads back to the same mode.
    for (int mode = 0; mode < modes;) {
      if (modes > 1)
        m_pScanner->WriteDpiMode(m_pScanner->GetDpiOfMode(mode));
      plat::SleepMs(500);
      bool reboot = false;
      bool ok = MakeOscilloscope_Unadjusted();
      if (m_iRebootState == kRebootDue) {
        AppendLine("*** Reboot scanner after failing MakeOscilloscope_Unadjusted");
        reboot = true;
      } else if (!ok) {
        // A failure that asks for no reboot ends the captures of all remaining modes as well. The
        // statistics, error copy and program information below are still written.
        break;
      } else {
        plat::SleepMs(500);
        ok = MakeOscilloscope_Adjusted();
        if (m_iRebootState == kRebootDue) {
          AppendLine("*** Reboot scanner after failing MakeOscilloscope_Adjusted");
          reboot = true;
        } else if (!ok) {
          break;
        } else {
          plat::SleepMs(500);
        }
      }
      if (reboot) {
        // One reboot per dump: the state never goes back to 0.
        m_pScanner->Diagnostics().ColdReboot();
        m_pScanner->WaitForScannerReadyAfterReboot(60, false);
        m_iRebootState = kRebooted;
        // Skips ++mode, so the mode is captured again from its start, the unadjusted picture
        // included.
        continue;
      }
      ++mode;
    }
  }
  WriteStatistics();
  if (CCancel::IsCancelRequested())
    CCancel::SetCancelled();
  else
    CopyLastErrorFile();
  WriteProgramInfo();
}

void CScannerDumpWriter::CopyLastErrorFile() {
  std::string program;
  std::string content;
  if (GetProgramPath(program)) {
    std::FILE* source = plat::OpenRegularFileStream(program + "LastError.txt", true);
    if (source != nullptr) {
      // The string is sized to the limit, filled, then cut to what fread really delivered. A
      // longer file gives its first kLastErrorBytes bytes.
      content.resize(static_cast<std::size_t>(kLastErrorBytes));
      content.resize(std::fread(content.data(), 1, content.size(), source));
      std::fclose(source);
    }
  }
  // The copy is made in any case, empty when there is nothing to copy.
  plat::AtomicFile target(m_txtTempSaveDir + "LastError.txt");
  if (target.IsOpen() && target.Write(content))
    target.Commit();
}

std::string CScannerDumpWriter::FormatStatistics(const uint8_t* block, int received) {
  // The zeroed copy lets every offset be read whatever was received: the length comes from one
  // byte, so no index goes past 255, and bytes that did not arrive read as 0.
  uint8_t b[256] = {};
  if (block != nullptr && received > 0)
    std::memcpy(b, block, static_cast<std::size_t>(std::min(received, 256)));
  // Byte 0 is the index of the last valid byte. A counter is printed only when all of it lies
  // within that: the first one covers bytes 1 to 4 and needs a length of at least 4.
  const int length = b[0];
  auto be32 = [&](int at) {
    // The bytes are high byte first: 00 00 01 2C gives 300. They are joined unsigned, so a high
    // byte of 0x80 or more is not shifted into the sign of an int.
    return static_cast<int32_t>((static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
                                (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3]);
  };
  // Both bytes are widened to int first, so FF FE gives 65534 and never a negative number.
  auto be16 = [&](int at) { return static_cast<int32_t>((b[at] << 8) | b[at + 1]); };
  std::string text;
  auto counter = [&](int32_t value, const char* caption) {
    char line[160];
    std::snprintf(line, sizeof line, "%12d : %s\n", value, caption);
    text += line;
  };
  if (length >= 4) counter(be32(1), "Number of scans (total)");
  if (length >= 8) counter(be32(5), "Number of scans with extended thickness");
  if (length >= 12) counter(be32(9), "Total length of scanned documents (in centimeters)");
  if (length >= 16) counter(be32(13), "Total length of document movement in the scanner (in centimeters)");
  if (length >= 20) counter(be32(17), "Total time of 'current on the motor' (in seconds)");
  // The counter is in seconds and is divided unsigned, rounding down: 7199 gives 1 hour and 7200
  // gives 2. A value with the top bit set still counts as a large positive time.
  if (length >= 24)
    counter(static_cast<int32_t>(static_cast<uint32_t>(be32(21)) / 3600u), "Total time of light on (in hours)");
  if (length >= 28) counter(be32(25), "Total time of Power up state (in seconds)");
  if (length >= 32) counter(be32(29), "Total time of Power down state (in seconds)");
  if (length >= 36) counter(be32(33), "Number of errors");
  if (length >= 38) counter(be16(37), "Number of writes to flash parameter blocks");
  if (length >= 40) counter(be16(39), "Number of calibrations");
  {
    char stamp[32] = {};
    // Takes bytes 41 to 71; the 32nd byte of the array stays 0 and ends a stamp that fills all 31.
    // The line has no length test, so a short block gives an empty stamp.
    std::memcpy(stamp, b + 41, 31);
    text += std::string(stamp) + " : Time stamp of last calibration\n";
  }
  if (length >= 76) counter(be32(73), "Number of document loads.");
  if (length >= 80) counter(be32(77), "Number of 'cold' boots");
  if (length >= 84) counter(be32(81), "Number of 'warm' boots");
  if (length >= 88) counter(be32(85), "Total number of boots");
  if (length >= 90) {
    char line[64];
    std::snprintf(line, sizeof line, "Length = %d\n", length);
    text += line;
    // Bytes from 89 on are listed raw, one per line, so the fields decoded below appear here as
    // well. A length of 90 gives the single line for index 89.
    for (int i = 89; i < length; ++i) {
      std::snprintf(line, sizeof line, "%d : index [%d]\n", b[i], i);
      text += line;
    }
  }
  if (length >= 125) counter(be32(121), "OOB time left");
  if (length >= 151) {
    static const char* const kRanges[13] = {"(00_14)", "(15_19)", "(20_24)", "(25_29)", "(30_34)",
                                            "(35_39)", "(40_44)", "(45_49)", "(50_54)", "(55_59)",
                                            "(60_64)", "(65_69)", "(70_100)"};
    // Two bytes per range: k = 0 reads bytes 125 and 126, k = 12 reads 149 and 150, which is why a
    // length of 151 is enough.
    for (int k = 0; k < 13; ++k)
      counter(be16(125 + 2 * k), (std::string("iTemperature_Area") + kRanges[k]).c_str());
  }
  if (length >= 155) counter(be32(151), "Selftest temperature accumulated");
  if (length >= 157) counter(be16(155), "No of Selftest temperature adds");
  return text;
}

void CScannerDumpWriter::WriteStatistics() {
  if (m_pScanner == nullptr || !m_pScanner->IsOpen())
    return;
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return;
  }
  // The copy belongs to the caller and is released with delete[], which accepts null too.
  char* copy = m_pScanner->GetScannerNameCopy();
  std::string name = copy != nullptr ? copy : "";
  delete[] copy;
  // "AB  " keeps its first two characters. For a name of blanks only, the search gives npos, which
  // wraps to 0 when 1 is added, so the whole name is erased and "Unknown" is used.
  name.erase(name.find_last_not_of(' ') + 1);
  const bool named = !name.empty();
  m_strScannerName = named ? name : "Unknown";
  // Cleared first, so a read that delivers nothing leaves an empty number and not the one read
  // before.
  std::memset(m_szSerialNumber, 0, sizeof m_szSerialNumber);
  m_pScanner->ReadSerialNumber(m_szSerialNumber);

  uint8_t block[256] = {};
  int received = 0;
  m_pScanner->ReadStatistics(block, &received);
  // The name and serial number are set by now, so the data file gets its proper name even when no
  // statistics arrive.
  if (received <= 0)
    return;

  const std::string path = m_txtTempSaveDir + "Statistics.txt";
  plat::AtomicFile file(path);
  if (!file.IsOpen())
    return;
  AddToFileList(path);
  std::string text;
  if (named)
    text += "Scanner      : " + m_strScannerName + "\n";
  std::memset(m_szSerialNumber, 0, sizeof m_szSerialNumber);
  m_pScanner->ReadSerialNumber(m_szSerialNumber);
  text += std::string("SerialNumber : ") + m_szSerialNumber + "\n";
  text += "Firmware rev : " + m_pScanner->GetFirmwareRevisionText() + " ( " + m_pScanner->GetFirmwareBuildText() +
          " )\n";
  text += FormatStatistics(block, received);
  if (file.Write(text))
    file.Commit();
}

void CScannerDumpWriter::WriteProgramInfo() {
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return;
  }
  const std::string path = m_txtTempSaveDir + "QuillonProgramInfo.txt";
  plat::AtomicFile file(path);
  if (!file.IsOpen())
    return;
  AddToFileList(path);

  const int oem = InstalledOemNumber();
  // CreateDumpFiles chooses the data file's name by this number, so it has to be stored before the
  // packing.
  g_oemNumber = oem;
  std::string errorLog;
  if (oem == 2) {
    const std::string system = SystemFolder();
    errorLog = system + "/ErrorLog.txt";
    if (IsRegularNoLink(system + "/SM.log"))
      CopyFileTailToFolder(system + "/SM.log", m_txtTempSaveDir, 0);
  } else {
    errorLog = environment::GetErrorLogFilePath(oem).string();
  }
  if (IsRegularNoLink(errorLog))
    CopyFileTailToFolder(errorLog, m_txtTempSaveDir, kErrorLogTailBytes);

  CProgramInfo info;
  info.Load(1, "Version", "Build");
  if (info.versionOverridden)
    file.Write("Spanlar: " + info.versionLine + "\nSpanlar: " + info.buildLine + "\n");

  // "QlnErrors.log" of the common data folder's "Qln" folder (made when missing).
  const std::string qlnErrors = environment::GetQlnErrorsLogFilePath().string();
  if (!qlnErrors.empty() && IsRegularNoLink(qlnErrors))
    CopyFileTailToFolder(qlnErrors, m_txtTempSaveDir, kErrorLogTailBytes);

  CollectCalibrationLogs();
  // Commits only after the logs are gathered; without an overridden version the file is put in
  // place empty.
  file.Commit();
}

std::string CScannerDumpWriter::PackedHeader(const std::vector<std::pair<std::string, uint32_t>>& files) {
  CConHeader header;
  header.AddRawtapSection(0);
  for (const auto& [name, size] : files) {
    char line[CConHeader::kWorkBufferSize];
    // Ten places hold the largest 32-bit size, 4294967295, so the size field has the same width
    // for every file.
    std::snprintf(line, sizeof line, "%s=%10u", name.c_str(), size);
    header.AddLine(line);
  }
  // The section is added with 0 and gets its real value here, because the header's length is known
  // only after the last file line.
  header.SetRawtapSection(static_cast<int>(header.GetHeaderLength()));
  return header.Header();
}

bool CScannerDumpWriter::CreateDumpFiles(std::string* fileNameOut, std::string* folderOut) {
  if (CCancel::IsCancelRequested()) {
    CCancel::SetCancelled();
    return false;
  }
  std::string dumpFolder = m_txtTempSaveDir;
  // The temporary folder is the suite's own, never the one all users share.
  const std::string temp = environment::GetSuiteTempFolder();
  std::string pathOut = temp.empty() ? std::string() : WithSlash(temp) + "Rawtap/";
  if (m_bEmbeddedSystemMode) {
    const std::string system = SystemFolder();
    pathOut = system + "/Rawtap";
    dumpFolder = system + "/Rawtap/Files/";
  }
  // The order of these tests is the order of precedence: each later one replaces the folder chosen
  // before it.
  if (m_bUseFixedPath)
    pathOut = WithSlash(m_strFixedPath) + FolderNamePart(m_strFixedFolderName);
  if (m_bPathOutSet)
    pathOut = m_strPathOut;
  if (m_bDumpFolderSet)
    dumpFolder = m_txtTempSaveDir;
  if (pathOut.empty()) {
    Log_Msg("ERROR::File save failed");
    return false;
  }
  environment::MakeDirectoryPath(pathOut);

  const std::string timeText = FileTimeText();
  Log_Msg_Txt("PathOut", pathOut);
  Log_Msg_Txt("Scanner Name", m_strScannerName);
  Log_Msg_Txt("SerialNumber", m_szSerialNumber);
  Log_Msg_Txt("DateAndTime", timeText);

  // OEM number 2 has one fixed name, so a new dump replaces the last one. Otherwise name, serial
  // number and time keep the dumps apart.
  const std::string fileName =
      RememberedOemNumber() == 2
          ? std::string("Rawtap.con")
          : "Rawtap_" + FileNamePart(m_strScannerName) + "_" + FileNamePart(m_szSerialNumber) + "_" + timeText + ".con";
  const std::string fullName = WithSlash(pathOut) + fileName;
  Log_Msg_Txt("FileName_Out", fullName);

  // Opened before the folder is listed, so its temporary file may already lie in the dump folder;
  // the loop below leaves it out by name.
  plat::AtomicFile file(fullName);
  if (!file.IsOpen()) {
    Log_Msg("ERROR::File save failed");
    return false;
  }

  // From here the list holds only what goes into the data file.
  ClearFileList();
  DIR* dir = ::opendir(dumpFolder.c_str());
  if (dir == nullptr)
    return false;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const std::string path = WithSlash(dumpFolder) + entry->d_name;
    // Only the folder's own files: no sub-folder, nothing through a link, and
    // never the data file itself when it is written into the dump folder.
    if (entry->d_name == fileName || entry->d_name == GetFileNamePart(file.TempPath()))
      continue;
    if (IsRegularNoLink(path))
      names.push_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting makes the order in the header and of the contents depend
  // on the names alone.
  std::sort(names.begin(), names.end());

  // The header needs every size before the first content byte: the sizes
  // are taken first, then each file is copied through one buffer (never a
  // whole file in memory). A file that changed in between fails the data file.
  std::vector<std::pair<std::string, uint32_t>> listed;
  std::vector<std::string> packed;
  for (const std::string& name : names) {
    const std::string path = WithSlash(dumpFolder) + name;
    struct stat st {};
    int err = 0;
    const int fd = plat::OpenRegularFileForRead(path, st, err, true);
    if (fd < 0)
      continue;
    ::close(fd);
    // The header's size field has 32 bits. A larger file is left out and, since it is not in the
    // packed list, is not deleted either.
    if (static_cast<unsigned long long>(st.st_size) > UINT32_MAX)
      continue;
    // Both lists grow together: index i names a header line in one and the file with its content
    // in the other.
    listed.emplace_back(name, static_cast<uint32_t>(st.st_size));
    packed.push_back(path);
    AddToFileList(path);
  }

  bool ok = file.Write(PackedHeader(listed));
  std::vector<char> buffer(kPackBufferBytes);
  for (std::size_t i = 0; ok && i < packed.size(); ++i)
    ok = CopyExactly(packed[i], listed[i].second, buffer, file);
  // The commit is tried only when the header and every copy went through. On failure the dump
  // folder keeps all its files.
  if (!ok || !file.Commit()) {
    Log_Msg("ERROR::File save failed");
    return false;
  }
  // Packed files go only once the data file is in place.
  if (!m_bEmbeddedSystemMode && IsMarkedDumpFolder(dumpFolder))
    for (const std::string& path : packed)
      ::unlink(path.c_str());

  if (fileNameOut != nullptr)
    *fileNameOut = fileName;
  if (folderOut != nullptr)
    *folderOut = pathOut;
  return true;
}

}  // namespace qln::worker
