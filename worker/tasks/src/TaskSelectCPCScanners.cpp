// The CPC scanner selection and its launcher.
#include "tasks/TaskSelectCPCScanners.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/atomic_file.h"
#include "platform/notify.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsProduction.h"

namespace qln::worker {
namespace {

// Four characters skipped plus five counted: a serial number of 9 characters is the shortest that
// fills the whole counting window.
constexpr std::size_t kMinimumSerialLength = 9;
// Serial-number characters 5 to 9, counted from 1.
constexpr std::size_t kFirstCounted = 4;
constexpr std::size_t kCounted = 5;
constexpr std::size_t kPathLimit = 1024;

// Turns an entry number of the error tables into the int a task returns.
int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

// The value of a character of the rule; -1 for one it does not expect.
int CharacterValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  // E, I, L, O and U are left out, and the value is the position plus 10: D is 13, F is 14 and Z
  // is 30. Adding a letter in the middle would shift the values of those after it and so change
  // which units are selected.
  static constexpr char kLetters[] = "ABCDFGHJKMNPQRSTVWXYZ";
  for (int i = 0; kLetters[i] != '\0'; ++i)
    if (kLetters[i] == c)
      return 10 + i;
  return -1;
}

}  // namespace

CTaskSelectCPCScanners::CTaskSelectCPCScanners(CScanner* scanner) : CTaskBase(scanner) { m_bCheckOriginal = false; }

CTaskSelectCPCScanners::~CTaskSelectCPCScanners() = default;

// Adds the values of characters 5 to 9 and selects the unit when the frequency divides the sum.
// "ABCD12345" gives 1+2+3+4+5 = 15: selected at frequency 5, not at 4, where 3 remains.
bool CTaskSelectCPCScanners::IsSelected() {
  int sum = 0;
  for (std::size_t i = kFirstCounted; i < kFirstCounted + kCounted && i < m_sSerialNumber.size(); ++i) {
    const char c = m_sSerialNumber[i];
    const int value = CharacterValue(c);
    if (value < 0) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "Serial number contains following character that the selecting CPC scanner algorithm did not "
                    "expect: %c",
                    c);
      plat::Notify(plat::NotifyKind::Information, "", text);
      // An unexpected character adds nothing to the sum; the remaining ones still count.
      continue;
    }
    sum += value;
  }
  // The test for a positive frequency comes first, so the remainder is never taken by zero.
  return m_iFrequency > 0 && sum % m_iFrequency == 0;
}

// Walks back from the end of the result folder to its third separator and puts the file there.
// "/log/line/unit/" gives "/log/" plus the file name; without the last slash the same walk would
// end at the leading "/". Fewer than three separators, or a path of 1024 characters or more, give
// an empty string.
std::string CTaskSelectCPCScanners::SelectionFilePath() const {
  const std::string& folder = m_strResultFolder;
  int separators = 0;
  for (std::size_t i = folder.size(); i > 0; --i) {
    if (folder[i - 1] != '/' && folder[i - 1] != '\\')
      continue;
    if (++separators == 3) {
      std::string path = folder.substr(0, i) + kCpcScannersFile;
      return path.size() < kPathLimit ? path : std::string();
    }
  }
  return {};
}

bool CTaskSelectCPCScanners::RecordSelection(const std::string& path) const {
  // Every station of the line records its selections in the same file: the
  // file is read and replaced under a lock, so that no station's entry is
  // lost to another's at the same moment.
  const int lock = plat::OpenLockFile(path + ".lock");
  if (lock < 0)
    return false;
  int locked;
  do {
    // A signal can interrupt the wait for the lock, so EINTR tries again; another error ends the
    // loop and leaves the selection unrecorded.
    locked = ::flock(lock, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  bool recorded = false;
  if (locked == 0) {
    const CDateTime now = CDateTime::Now();
    CIni record;
    // The file is loaded after the lock is held, so entries written by a station that held it
    // before are included.
    record.Load(path);
    recorded = record.SetValue(kCpcScannersSection, m_sSerialNumber, now.TimeString() + " " + now.DateString());
  }
  ::close(lock);
  return recorded;
}

int CTaskSelectCPCScanners::DoTaskUnsafe() {
  Log_Msg("CTaskSelectCPCScanners");
  Log_Msg_Int("Frequency", m_iFrequency);
  Log_Msg_Txt("Serial No", m_sSerialNumber);
  // This check precedes the one for earlier errors: with the selection switched off, a run that
  // has already failed gets 0 here and not entry 1083.
  if (m_iFrequency <= 0) {
    Log_Msg("CTaskSelectCPCScanners::Frequency <= 0. No check performed.");
    return 0;
  }
  if (m_bAnyErrorsDuringTasks) {
    Log_Msg("CTaskSelectCPCScanners::m_bAnyErrorsDuringTasks==true. No check performed.");
    return Entry(1083);
  }
  try {
    if (m_sSerialNumber.empty()) {
      Log_Msg("( m_sSerialNumber.length() == 0 )");
      return Entry(1082);
    }
    if (m_sSerialNumber.size() < kMinimumSerialLength) {
      Log_Msg("( m_sSerialNumber.length() < 9 )");
      return Entry(1082);
    }
    // Kept in a member because SaveResultSpecial writes it later.
    m_bIsCPCScanner = IsSelected();
    if (!m_bIsCPCScanner)
      return 0;
    Log_Msg("Is a CPC Scanner");
    plat::Notify(plat::NotifyKind::Information, "", "This is a CPC scanner");
    const std::string path = SelectionFilePath();
    if (path.empty()) {
      Log_Msg_Txt("CTaskSelectCPCScanners: no folder to record the selection in", m_strResultFolder);
      return 0;
    }
    // A selection that cannot be recorded is logged and the task still returns 0; the same holds
    // for a missing folder above.
    if (!RecordSelection(path))
      Log_Msg_Txt("CTaskSelectCPCScanners: the selection could not be recorded in", path);
    return 0;
  } catch (...) {
    Log_Msg("CTaskTaskSelectCPCScanners::catch (...)");
    return Entry(1082);
  }
}

void CTaskSelectCPCScanners::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  m_ptrResultStore->SetValue(m_strSection, "Is CPC scanner", m_bIsCPCScanner ? "TRUE" : "FALSE");
  m_ptrResultStore->SetValue(m_strSection, "Frequency", std::to_string(m_iFrequency));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskSelectCPCScanners, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      auto* values = dynamic_cast<CTaskSettingsSelectCPCScanners*>(settings);
      if (values == nullptr)
        return;
      // The inputs below are set after PrepareTask and before RunTask, since DoTaskUnsafe reads
      // the frequency, serial number and error flag from the task.
      CTaskSelectCPCScanners task(&run.m_scanner);
      if (!run.PrepareTask(task, *settings, name.empty() ? "SelectCPCScanners" : name, -1))
        return;
      // The run names a task's results by a prefix in the unit's folder;
      // as a folder of its own it lies two levels below the log tree's root,
      // where the selections are recorded.
      task.SetResultFolder(task.m_strResultFolder);
      task.m_iFrequency = values->Frequency;
      task.m_sSerialNumber = run.m_serialNumber;
      task.m_bAnyErrorsDuringTasks = run.m_runFailed;
      run.RunTask(task, kTaskSelectCPCScanners);
    });

}  // namespace

}  // namespace qln::worker
