#include "run/Rework.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "environment/FileHelpers.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "platform/atomic_file.h"
#include "platform/notify.h"
#include "platform/regular_file.h"
#include "platform/run_program.h"
#include "run/FidelloWorker.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// A release that finds the scanner already released; it is then not
// reserved again either.
constexpr int kReleaseNotReserved = 34;
constexpr uint8_t kPlatformLetterOffset = 32;
constexpr uint8_t kPlatformLetterDefault = 65;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Copies the suite ini; the copy is a new file of ours, writable.
bool CopySuiteIni(const std::string& source, const std::string& target) {
  std::string content;
  struct stat st {};
  int err = 0;
  if (!plat::ReadRegularFile(source, content, st, err))
    return false;
  plat::AtomicFile out(target, 0600);
  return out.IsOpen() && out.Write(content) && out.Commit();
}

}  // namespace

namespace {

int PrepareLoadedIni(const std::string& path, const std::string& section) {
  CIni ini;
  ini.Load(path);
  if (ini.IsDamaged())
    return -1;
  // Every change is checked before anything is changed: a refused rework
  // leaves the copy as it was.
  struct Change {
    std::string section, key, value;
  };
  std::vector<Change> changes;
  for (int i = 0;; ++i) {
    const std::string change = ini.GetString("Rework_Ini_Changes", "Change_" + std::to_string(i), "");
    if (change.empty())
      break;
    const size_t firstComma = change.find(',');
    const size_t secondComma = firstComma == std::string::npos ? std::string::npos : change.find(',', firstComma + 1);
    Change c;
    c.section = Trim(change.substr(0, firstComma));
    if (firstComma != std::string::npos)
      c.key = Trim(change.substr(firstComma + 1, secondComma == std::string::npos ? std::string::npos
                                                                                    : secondComma - firstComma - 1));
    if (secondComma != std::string::npos)
      c.value = change.substr(secondComma + 1);
    if (c.section.empty() || c.key.empty()) {
      Log_Msg_Txt("PrepareReworkIni: malformed change " + std::to_string(i), change);
      return -1;
    }
    changes.push_back(std::move(c));
  }
  ini.SetDelayedSave(true);
  ini.MoveSection("Tasks", "Tasks_EOL");
  ini.CopySection(section, "Tasks");
  for (const Change& c : changes) {
    if (!ini.SetValue(c.section, c.key, c.value)) {
      Log_Msg_Txt("PrepareReworkIni: refused change", c.section + "," + c.key + "," + c.value);
      return -1;
    }
  }
  return ini.Save() ? 0 : -1;
}

}  // namespace

int PrepareReworkIni(const std::string& path, const std::string& section) {
  std::string original;
  struct stat st {};
  int err = 0;
  if (!plat::ReadRegularFile(path, original, st, err)) {
    Log_Msg_Txt("PrepareReworkIni: cannot read", path);
    return -1;
  }
  const int result = PrepareLoadedIni(path, section);
  if (result != 0) {
    // A change the ini refused after others were made: the copy goes back
    // to what it was, so a refused rework leaves nothing half changed.
    std::string now;
    if (plat::ReadRegularFile(path, now, st, err) && now != original) {
      plat::AtomicFile restore(path);
      if (!(restore.IsOpen() && restore.Write(original) && restore.Commit()))
        Log_Msg_Txt("PrepareReworkIni: cannot restore", path);
    }
  }
  return result;
}

int RunReworkProgram([[maybe_unused]] CFidelloWorker& run, int scannerIndex, const std::string& section) {
  CScanner scanner;
  if (const int opened = scanner.OpenScanner(scannerIndex, false); opened != 0) {
    Log_Msg_Int("RunReworkProgram: OpenScanner failed", opened);
    return opened;
  }
  std::string programFolder;
  if (!GetProgramPath(programFolder)) {
    scanner.CloseScanner(false);
    return -1;
  }
  const uint32_t family = static_cast<uint32_t>(scanner.GetScannerFamily());
  const std::string modelFolder = environment::GetScannerFamilyCode(family);
  const std::string temp = environment::GetSuiteTempFolder();
  if (temp.empty()) {
    scanner.CloseScanner(false);
    return static_cast<int>(ToQlnResult(803));
  }
  // A folder of this run alone below "Rework/": a rework run of another
  // station never empties the copy another run works on.
  const std::string reworkBase = temp + "Rework";
  std::string reworkFolder = reworkBase + "/run-XXXXXX";
  if (!environment::MakeDirectoryPath(reworkBase + "/") || ::chmod(reworkBase.c_str(), 0700) != 0 ||
      ::mkdtemp(reworkFolder.data()) == nullptr) {
    Log_Msg_Txt("RunReworkProgram: no folder for the rework copy in", reworkBase);
    scanner.CloseScanner(false);
    return -1;
  }
  reworkFolder += "/";
  struct RemoveAtEnd {
    const std::string& folder;
    ~RemoveAtEnd() {
      if (!environment::DeleteFolderTree(folder))
        Log_Msg_Txt("RunReworkProgram: the rework copy could not be removed", folder);
    }
  } removeAtEnd{reworkFolder};
  const char letter =
      static_cast<char>(scanner.InquiryPages().GetUInt8(PageC0, kPlatformLetterOffset, kPlatformLetterDefault));
  const std::string iniName = environment::GetSuiteIniFileName(family, letter);
  const std::string source = programFolder + modelFolder + "/" + iniName;
  const std::string target = reworkFolder + iniName;

  if (!CopySuiteIni(source, target)) {
    Log_Msg_Txt("RunReworkProgram: the suite ini could not be copied", source);
    scanner.CloseScanner(false);
    return -1;
  }
  if (const int prepared = PrepareReworkIni(target, section); prepared != 0) {
    scanner.CloseScanner(false);
    return prepared;
  }

  const int released = scanner.ReleaseScanner(false);
  plat::ChildProgram suite;
  if (suite.Start({programFolder + "Fidello", target})) {
    // Without end, but a cancel request stops the suite program.
    suite.Wait(UINT64_MAX, [] { return CCancel::IsCancelRequested(); });
  } else {
    plat::Notify(plat::NotifyKind::Error, "FidelloWorker", plat::RunFailureText(suite.Error()));
  }
  if (released != kReleaseNotReserved)
    scanner.ReserveScanner(false);
  scanner.CloseScanner(false);
  return 0;
}

}  // namespace qln::worker
