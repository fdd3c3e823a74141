#include "accounting/account_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "accounting/account_xml.h"
#include "accounting/accounting.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/named_objects.h"
#include "platform/regular_file.h"
#include "platform/winerror.h"

namespace qln::lowlevel {

namespace {

std::mutex g_timeMutex;
AccountTimeSource g_timeSource;

constexpr std::string_view kScanStart = "<scan ";
constexpr std::string_view kLogStart = "<log ";
constexpr std::string_view kTimeOpen = "<time>";
constexpr std::string_view kTimeClose = "</time>";
constexpr int kMaxRefusedCuts = 16;

std::string ErrorText(int err) { return std::strerror(err); }

std::atomic<void (*)(AccountWriteHookPoint)> g_writeHook{nullptr};

void RunWriteHook(AccountWriteHookPoint point) {
  if (auto hook = g_writeHook.load(std::memory_order_acquire)) hook(point);
}

std::size_t FindRecordStart(std::string_view block, std::size_t from) {
  const std::size_t s = block.find(kScanStart, from);
  const std::size_t l = block.find(kLogStart, from);
  return s < l ? s : l;
}

long long ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, buffer + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long long>(got);
}

long long FileSize(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return -1;
  return st.st_size;
}

// Opens an account or month file for reading; only a regular file is one
// (a folder or a FIFO in its place fails with EISDIR / EINVAL, without blocking).
int OpenRecordFile(const std::filesystem::path& path) {
  struct stat st{};
  int err = 0;
  const int fd = plat::OpenRegularFileForRead(path.string(), st, err, true);
  if (fd < 0) errno = err;
  return fd;
}

void SyncFolderOf(const std::filesystem::path& file) {
  const int dfd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Puts a new version of `target` in place: its bytes before the closing tag
// at `tagPos` (read from `fd`), the record, a line end and the closing tag.
// The old file stays untouched until the complete new one, synced, is
// renamed over it, so a writer killed at any point leaves one or the other.
bool AppendRecordAtomically(int fd, long long tagPos, const std::filesystem::path& target, std::string_view text,
                            int* err) {
  plat::AtomicFile out(target.string());
  std::vector<char> block(kTruncateCopyBlock);
  bool ok = out.IsOpen();
  for (std::uint64_t from = 0; ok && from < static_cast<std::uint64_t>(tagPos);) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), static_cast<std::uint64_t>(tagPos) - from));
    const long long n = ReadAt(fd, from, block.data(), want);
    if (n != static_cast<long long>(want)) {
      *err = n < 0 ? errno : EIO;
      return false;
    }
    ok = out.Write(block.data(), want);
    from += want;
  }
  RunWriteHook(AccountWriteHookPoint::kRecordPartlyWritten);
  ok = ok && out.Write(text) && out.Write("\r\n", 2) && out.Write(kAccountClosingTag, sizeof kAccountClosingTag - 1) &&
       out.Finish();
  if (ok) RunWriteHook(AccountWriteHookPoint::kRecordWritten);
  ok = ok && out.Install();
  if (!ok) {
    *err = out.Error();
    return false;
  }
  RunWriteHook(AccountWriteHookPoint::kRecordInPlace);
  return true;
}

std::filesystem::path WithSuffix(const std::filesystem::path& p, const char* suffix) {
  std::filesystem::path r = p;
  r += suffix;
  return r;
}

// The note of a record still owed to a month file: a first line that marks
// it, the account file's closing-tag position before the record was added,
// the month file's size before it (-1: none), the month file's name, then the
// record itself.
constexpr std::string_view kPendingMark = "QlnPendingMonthRecord 1";
constexpr std::size_t kPendingNoteLimit = 16u << 20;

long long SizeOf(const std::filesystem::path& file) {
  struct stat st{};
  return ::lstat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Only "YYYY-MM.xml": the note lies in a folder the whole group writes, so its
// name must not lead anywhere else.
bool IsMonthFileName(std::string_view name) {
  if (name.size() != 11 || name.substr(4, 1) != "-" || name.substr(7) != ".xml") return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6})
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

bool TakeNumberLine(std::string_view& rest, long long& value) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || end == 0 || end > 20) return false;
  const std::string text(rest.substr(0, end));
  char* stop = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &stop, 10);
  if (errno != 0 || *stop != '\0' || value < -1) return false;
  rest.remove_prefix(end + 1);
  return true;
}

}  // namespace

void SetAccountWriteHook(void (*hook)(AccountWriteHookPoint point)) {
  g_writeHook.store(hook, std::memory_order_release);
}

void SetAccountTimeSource(AccountTimeSource source) {
  std::lock_guard<std::mutex> guard(g_timeMutex);
  g_timeSource = std::move(source);
}

std::time_t AccountNow() {
  AccountTimeSource source;
  {
    std::lock_guard<std::mutex> guard(g_timeMutex);
    source = g_timeSource;
  }
  return source ? source() : std::time(nullptr);
}

std::string FormatAccountTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::uint32_t AccountDateNumber(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return static_cast<std::uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

long long FindFirstRecordToKeep(const AccountFileReader& readAt, const std::string& thresholdTime,
                                const std::function<bool(std::uint64_t)>& acceptStart) {
  std::vector<char> buffer(kTruncateSearchBlock);
  std::uint64_t pos = 0;
  bool anyOlder = false;
  int refusals = 0;
  for (;;) {
    const long long n = readAt(pos, buffer.data(), buffer.size());
    if (n <= 0) return -1;
    const std::string_view block(buffer.data(), static_cast<std::size_t>(n));
    const bool lastBlock = static_cast<std::size_t>(n) < buffer.size();
    std::size_t i = 0;
    std::size_t behindTime = 0;  // 0: no time text looked at in this block
    std::size_t advance = 0;
    for (;;) {
      const std::size_t s = FindRecordStart(block, i);
      if (s == std::string_view::npos) {
        if (lastBlock) return -1;
        // Keep an overlap so that a start cut by the block end is seen whole.
        advance = behindTime ? behindTime : block.size() - (kScanStart.size() - 1);
        break;
      }
      const std::size_t t = block.find(kTimeOpen, s);
      const std::size_t next = FindRecordStart(block, s + 1);
      if (t != std::string_view::npos && next < t) {  // a start without its own time text
        i = next;
        continue;
      }
      const std::size_t te = t == std::string_view::npos ? t : block.find(kTimeClose, t + kTimeOpen.size());
      if (te == std::string_view::npos) {
        if (lastBlock) return -1;  // an incomplete record at the end
        if (s > 0) {
          advance = s;
          break;
        }
        // Not even one block holds this record's time: a damaged start.
        i = s + 1;
        continue;
      }
      behindTime = te + kTimeClose.size();
      const std::string timeText(block.substr(t + kTimeOpen.size(), te - t - kTimeOpen.size()));
      if (std::strcmp(timeText.c_str(), thresholdTime.c_str()) >= 0) {
        if (!anyOlder) return 0;
        if (!acceptStart || acceptStart(pos + s)) return static_cast<long long>(pos + s);
        // A file that offers no sound place to cut is damaged: keep none of it here.
        if (++refusals >= kMaxRefusedCuts) return -1;
      } else {
        anyOlder = true;
      }
      i = behindTime;
    }
    pos += advance;
  }
}

CAccountFile::CAccountFile() = default;

CAccountFile::CAccountFile(std::filesystem::path accountFile) : m_path(std::move(accountFile)), m_bPathFixed(true) {}

CAccountFile::~CAccountFile() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  ReleaseMutex();
}

const std::filesystem::path& CAccountFile::GetAccountFileName() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_bPathFixed && m_path.empty()) {
    try {
      m_path = GetJobLogFilePath();
    } catch (const std::exception&) {
      m_path.clear();
    }
    TraceLine(2, " CAccountFile::GetAccountFileName, AccountFilename: ", m_path.string());
  }
  return m_path;
}

std::filesystem::path CAccountFile::GetBackupFileName() { return WithSuffix(GetAccountFileName(), "bck"); }

std::filesystem::path CAccountFile::GetPendingMonthFileName() { return WithSuffix(GetAccountFileName(), "month"); }

std::filesystem::path CAccountFile::GetMonthFileName(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char name[32];
  std::snprintf(name, sizeof name, "%04d-%02d.xml", tm.tm_year + 1900, tm.tm_mon + 1);
  return GetAccountFileName().parent_path() / kMonthFolderName / name;
}

bool CAccountFile::TakeMutex() {
  if (m_bHoldsMutex) return true;
  if (!m_mutex) {
    m_mutex = plat::NamedMutex::CreateOrOpen(kAccountMutexName);
    if (!m_mutex) {
      TraceLine(2, " ERROR: CAccountFile mutex could not be created");
      return false;
    }
  }
  const std::uint32_t r = m_mutex->Wait(kAccountMutexWaitMs);
  if (r == plat::kWaitAbandoned) {
    // The last writer died holding it; a record it left half written is
    // caught by the closing-tag check.
    TraceLine(2, " WARNING: CAccountFile mutex abandoned by its owner");
  } else if (r != plat::kWaitObject0) {
    TraceLine(2, " ERROR: CAccountFile mutex not obtained within ", kAccountMutexWaitMs, " ms (", r, ")");
    return false;
  }
  m_bHoldsMutex = true;
  return true;
}

void CAccountFile::ReleaseMutex() {
  if (!m_bHoldsMutex) return;
  m_bHoldsMutex = false;
  if (m_mutex) m_mutex->Release();
}

bool CAccountFile::CloseFile(const char* errorTrace) {
  if (m_fd < 0) return true;
  const int r = ::close(m_fd);
  m_fd = -1;
  if (r != 0) {
    TraceLine(2, errorTrace, ErrorText(errno));
    return false;
  }
  return true;
}

bool CAccountFile::OpenOrCreate(bool* created) {
  *created = false;
  const std::filesystem::path& path = GetAccountFileName();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  m_fd = OpenRecordFile(path);
  if (m_fd >= 0) return true;
  if (errno != ENOENT) return false;
  int err = 0;
  if (!plat::WriteFileAtomic(path.string(), std::string(kAccountFileHead) + kAccountClosingTag, &err)) {
    errno = err;
    return false;
  }
  *created = true;
  m_fd = OpenRecordFile(path);
  return m_fd >= 0;
}

bool CAccountFile::OpenAccountFile() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!TakeMutex()) return false;
  CompletePendingMonthRecord();
  if (m_fd >= 0) {
    CloseFile(" ERROR: CAccountFile::AddRecord failed opening file: ");
    TraceLine(2, " ERROR: CAccountFile::OpenAccountFile file opened before closed");
  }
  bool created = false;
  if (!OpenOrCreate(&created)) {
    TraceLine(2, " ERROR: CAccountFile::AddRecord failed opening file: ", ErrorText(errno));
    CloseFile(" ERROR: CAccountFile::AddRecord failed opening file: ");
    ReleaseMutex();
    return false;
  }
  if (created) {
    if (CReservationStorage* storage = AccountingStorage())
      storage->SetAccountingTruncationDate(AccountDateNumber(AccountNow()));
  }
  return true;
}

void CAccountFile::CloseAccountFile() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CloseFile(" ERROR: CAccountFile::AddRecord failed opening file: ");
  ReleaseMutex();
}

long long CAccountFile::FindClosingTag(int fd) {
  // A file must also begin with our head; anything else is not ours to extend.
  const long long size = FileSize(fd);
  const std::size_t headLen = sizeof kAccountFileHead - 1;
  if (size < static_cast<long long>(headLen + sizeof kAccountClosingTag - 1)) return -1;
  char head[sizeof kAccountFileHead];
  if (ReadAt(fd, 0, head, headLen) != static_cast<long long>(headLen) ||
      std::memcmp(head, kAccountFileHead, headLen) != 0)
    return -1;
  const long long from = size > static_cast<long long>(kClosingTagSearchBytes)
                             ? size - static_cast<long long>(kClosingTagSearchBytes)
                             : 0;
  char tail[kClosingTagSearchBytes];
  const long long n = ReadAt(fd, static_cast<std::uint64_t>(from), tail, static_cast<std::size_t>(size - from));
  if (n <= 0) return -1;
  const std::string_view view(tail, static_cast<std::size_t>(n));
  const std::size_t at = view.rfind(kAccountClosingTag);
  if (at == std::string_view::npos) return -1;
  const long long pos = from + static_cast<long long>(at);
  return pos < static_cast<long long>(headLen) ? -1 : pos;
}

bool CAccountFile::AddRecord(std::string_view text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!OpenAccountFile()) {
    TraceLine(2, " ERROR: CAccountFile::AddRecord OpenAccountFile failed");
    return false;
  }
  long long pos = FindClosingTag(m_fd);
  if (pos < 0) {
    TraceLine(1, " WARNING: CAccountFile::AddRecord account file damaged (no closing tag), kept as ",
              GetBackupFileName().string());
    BackupAccountFileAndCreateNew();
    if (m_fd >= 0) pos = FindClosingTag(m_fd);
  }
  if (pos < 0) {
    TraceLine(2, " ERROR: CAccountFile::AddRecord SetAddPosition failed");
    CloseAccountFile();
    return false;
  }
  // The mutex stays held until the month file has the record too: the note
  // is completed by whoever takes the mutex next, so it must not see the note
  // of a record this process is still adding.
  const std::filesystem::path month = GetMonthFileName(AccountNow());
  const bool noted = NotePendingMonthRecord(pos, month, text);
  if (noted) RunWriteHook(AccountWriteHookPoint::kMonthRecordPending);
  int err = 0;
  const bool written = AppendRecordAtomically(m_fd, pos, GetAccountFileName(), text, &err);
  if (!written) TraceLine(2, " ERROR: CAccountFile::AddRecord failed writing file: ", ErrorText(err));
  CloseFile(" ERROR: CAccountFile::AddRecord failed opening file: ");
  const bool monthWritten = written && AddToMonthFile(month, text);
  if (noted) ::unlink(GetPendingMonthFileName().c_str());
  CloseAccountFile();
  if (!written) return false;
  if (!monthWritten) {
    TraceLine(2, " ERROR: CAccountFile::AddRecord AddToMonthAccountFile failed");
    return false;
  }
  return true;
}

bool CAccountFile::NotePendingMonthRecord(long long accountTagPos, const std::filesystem::path& month,
                                          std::string_view text) {
  std::string note(kPendingMark);
  note.append("\n").append(std::to_string(accountTagPos)).append("\n");
  note.append(std::to_string(SizeOf(month))).append("\n");
  note.append(month.filename().string()).append("\n").append(text);
  int err = 0;
  if (plat::WriteFileAtomic(GetPendingMonthFileName().string(), note, &err)) return true;
  TraceLine(2, " ERROR: CAccountFile::AddRecord cannot note the record for the month file: ", ErrorText(err));
  return false;
}

// Called with the mutex held. A note left by a writer that died: when its
// record reached the account file (the closing tag has moved) but the month
// file is still as it was before, the record is added to that month file now.
// A record that never reached the account file is dropped with its note.
void CAccountFile::CompletePendingMonthRecord() {
  const std::filesystem::path notePath = GetPendingMonthFileName();
  struct stat st{};
  int err = 0;
  const int fd = plat::OpenRegularFileForRead(notePath.string(), st, err, true);
  if (fd < 0) {
    if (err != ENOENT) {
      TraceLine(2, " WARNING: CAccountFile pending month record ", notePath.string(), " unusable: ", ErrorText(err));
      ::unlink(notePath.c_str());
    }
    return;
  }
  std::string note;
  bool readOk = static_cast<std::uint64_t>(st.st_size) <= kPendingNoteLimit;
  if (readOk) {
    note.resize(static_cast<std::size_t>(st.st_size));
    readOk = ReadAt(fd, 0, note.data(), note.size()) == static_cast<long long>(note.size());
  }
  ::close(fd);
  std::string_view rest(note);
  long long accountTagPos = 0;
  long long monthSize = 0;
  std::size_t nameEnd = std::string_view::npos;
  const bool parsed = readOk && rest.substr(0, kPendingMark.size() + 1) == std::string(kPendingMark) + "\n" &&
                      (rest.remove_prefix(kPendingMark.size() + 1), TakeNumberLine(rest, accountTagPos)) &&
                      TakeNumberLine(rest, monthSize) && (nameEnd = rest.find('\n')) != std::string_view::npos &&
                      IsMonthFileName(rest.substr(0, nameEnd)) && nameEnd + 1 < rest.size();
  if (!parsed) {
    TraceLine(2, " WARNING: CAccountFile pending month record ", notePath.string(), " damaged, dropped");
    ::unlink(notePath.c_str());
    return;
  }
  const std::filesystem::path month =
      GetAccountFileName().parent_path() / kMonthFolderName / std::string(rest.substr(0, nameEnd));
  const std::string_view text = rest.substr(nameEnd + 1);
  long long accountTagNow = -1;
  if (const int account = OpenRecordFile(GetAccountFileName()); account >= 0) {
    accountTagNow = FindClosingTag(account);
    ::close(account);
  }
  if (accountTagNow != accountTagPos && SizeOf(month) == monthSize) {
    if (AddToMonthFile(month, text))
      TraceLine(2, " CAccountFile completed ", month.string(), " with the record of a stopped writer");
    else
      TraceLine(2, " ERROR: CAccountFile cannot complete ", month.string(), " with the record of a stopped writer");
  }
  ::unlink(notePath.c_str());
}

bool CAccountFile::SetAside(const std::filesystem::path& file, const std::filesystem::path& aside) {
  std::filesystem::path target = aside;
  for (int k = 2; k <= 100; ++k) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
      if (::rename(file.c_str(), target.c_str()) != 0) return false;
      SyncFolderOf(file);
      TraceLine(1, " WARNING: CAccountFile damaged file ", file.string(), " kept as ", target.string());
      return true;
    }
    target = WithSuffix(aside, std::to_string(k).c_str());
  }
  return false;
}

bool CAccountFile::AddToMonthAccountFile(std::string_view text) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return AddToMonthFile(GetMonthFileName(AccountNow()), text);
}

bool CAccountFile::AddToMonthFile(const std::filesystem::path& month, std::string_view text) {
  const bool heldBefore = m_bHoldsMutex;
  if (!TakeMutex()) return false;
  bool ok = false;
  int fd = OpenRecordFile(month);
  long long pos = -1;
  if (fd >= 0) {
    pos = FindClosingTag(fd);
    if (pos < 0) {
      // Keep what the damaged file holds and begin the month afresh.
      ::close(fd);
      fd = -1;
      if (!SetAside(month, WithSuffix(month, "bck"))) {
        TraceLine(2, " ERROR: CAccountFile::AddToMonthAccountFile cannot set aside ", month.string());
        if (!heldBefore) ReleaseMutex();
        return false;
      }
      errno = ENOENT;
    }
  }
  if (fd >= 0) {
    int err = 0;
    ok = AppendRecordAtomically(fd, pos, month, text, &err);
    ::close(fd);
  } else if (errno == ENOENT) {
    std::string data(kAccountFileHead);
    data.append(text).append("\r\n").append(kAccountClosingTag);
    ok = plat::WriteFileAtomic(month.string(), data);
  }
  if (!heldBefore) ReleaseMutex();
  return ok;
}

bool CAccountFile::BackupAccountFileAndCreateNew() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CloseFile(" ERROR: CAccountFile::BackupAccountFileAndCreateNew, failed closing file: ");
  const std::filesystem::path& path = GetAccountFileName();
  const std::filesystem::path backup = GetBackupFileName();
  // The new file is complete before it replaces the old one, and the old one
  // becomes the backup through a second name first: at no moment is there no
  // account file, and the old records are never gone.
  plat::AtomicFile fresh(path.string());
  const std::string head = std::string(kAccountFileHead) + kAccountClosingTag;
  bool ok = fresh.Write(head) && fresh.Finish();
  if (ok) {
    const std::filesystem::path link = WithSuffix(backup, "_");
    ::unlink(link.c_str());
    if (::link(path.c_str(), link.c_str()) == 0) {
      ok = ::rename(link.c_str(), backup.c_str()) == 0 && fresh.Install();
      if (!ok) ::unlink(link.c_str());
    } else if (errno == ENOENT) {
      ok = fresh.Install();
    } else {
      // No second name possible here: rename is still atomic per step.
      ok = ::rename(path.c_str(), backup.c_str()) == 0 && fresh.Install();
    }
  }
  bool created = false;
  if (!ok || !OpenOrCreate(&created)) {
    TraceLine(2, " ERROR: CAccountFile::BackupAccountFileAndCreateNew, OpenAccountFile failed");
    return false;
  }
  return true;
}

void CAccountFile::TruncateFile() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_fd < 0) return;
  CReservationStorage* storage = AccountingStorage();
  const std::uint32_t days = storage ? storage->GetAccountingRetention() : kAccountingDefaultRetention;
  const std::time_t threshold = AccountNow() - static_cast<std::time_t>(days) * 86400;
  const std::string thresholdText = FormatAccountTime(threshold);
  const int fd = m_fd;
  const auto reader = [fd](std::uint64_t offset, char* buffer, std::size_t n) { return ReadAt(fd, offset, buffer, n); };
  // A cut is only made where the rest of the file stays well-formed: a record
  // start inside a host's fragment is not a place to cut.
  const auto acceptStart = [fd](std::uint64_t offset) {
    const long long size = FileSize(fd);
    const std::size_t tagLen = sizeof kAccountClosingTag - 1;
    if (size < 0 || static_cast<long long>(offset + tagLen) > size) return false;
    std::string rest(static_cast<std::size_t>(size - static_cast<long long>(offset)), '\0');
    if (ReadAt(fd, offset, rest.data(), rest.size()) != static_cast<long long>(rest.size())) return false;
    if (rest.compare(rest.size() - tagLen, tagLen, kAccountClosingTag) != 0) return false;
    rest.resize(rest.size() - tagLen);
    return IsWellFormedXmlContent(rest);
  };
  const long long offset = FindFirstRecordToKeep(reader, thresholdText, acceptStart);
  if (offset == 0) return;
  if (offset < 0) {
    BackupAccountFileAndCreateNew();
    return;
  }
  const std::filesystem::path& path = GetAccountFileName();
  plat::AtomicFile cut(path.string());
  bool ok = cut.Write(kAccountFileHead, sizeof kAccountFileHead - 1);
  std::vector<char> block(kTruncateCopyBlock);
  for (std::uint64_t from = static_cast<std::uint64_t>(offset); ok;) {
    const long long n = ReadAt(fd, from, block.data(), block.size());
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = cut.Write(block.data(), static_cast<std::size_t>(n));
    from += static_cast<std::uint64_t>(n);
  }
  ok = ok && cut.Finish();
  if (!ok) {
    TraceLine(2, " ERROR: CAccountFile::TruncateFile, failed writing file: ", ErrorText(cut.Error()));
    return;  // the account file stays as it was
  }
  CloseFile(" ERROR: CAccountFile::TruncateFile, failed closing file: ");
  if (!cut.Install())
    TraceLine(2, " ERROR: CAccountFile::TruncateFile, failed replacing file: ", ErrorText(cut.Error()));
  if (m_bHoldsMutex) {
    bool created = false;
    if (!OpenOrCreate(&created))
      TraceLine(2, " ERROR: CAccountFile::AddRecord failed opening file: ", ErrorText(errno));
  }
}

void CAccountFile::DailyMaintenance() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CReservationStorage* storage = AccountingStorage();
  if (!storage) return;
  const std::uint32_t today = AccountDateNumber(AccountNow());
  const std::uint32_t date = storage->GetAccountingTruncationDate();
  if (date == today && date != kAccountingNeverTruncated) return;
  if (!OpenAccountFile()) return;
  if (storage->GetAccountingTruncationDate() != today) {
    TruncateFile();
    storage->SetAccountingTruncationDate(today);
  }
  CloseAccountFile();
}

CAccountFile& ProcessAccountFile() {
  static CAccountFile file;
  return file;
}

}  // namespace qln::lowlevel
