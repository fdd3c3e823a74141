// The account file of the scan accounting, its backup and the month files.
//
// Every process that loads the library writes the same files; the named mutex
// "QlnAccountMutex" (waited for up to 30 000 ms) keeps their writes apart. The
// account file keeps a rolling window of days; the month files only grow.
//
// File content: the head, then one record per line (CR LF), then "</scans>"
// without a line end. A record is added by writing a new version of the file
// (its content up to the closing tag, the record, the closing tag) beside it
// and renaming it over the old one (plat::AtomicFile). Files are only ever
// replaced whole, so a crash leaves either the old or the new file, never a
// torn record and never neither.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace plat {
class NamedMutex;
}

class CReservationStorage;

namespace qln::lowlevel {

inline constexpr char kAccountMutexName[] = "QlnAccountMutex";
inline constexpr std::uint32_t kAccountMutexWaitMs = 30000;
inline constexpr char kAccountFileHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<scans>\r\n";
inline constexpr char kAccountClosingTag[] = "</scans>";
inline constexpr std::size_t kClosingTagSearchBytes = 32;
inline constexpr char kMonthFolderName[] = "Account";
inline constexpr std::size_t kTruncateSearchBlock = 4096;
inline constexpr std::size_t kTruncateCopyBlock = 8192;

// Wall-clock time of the accounting (local time). Tests install their own
// source; null restores the system clock.
using AccountTimeSource = std::function<std::time_t()>;
void SetAccountTimeSource(AccountTimeSource source);
std::time_t AccountNow();
// "YYYY-MM-DD hh:mm:ss" in local time.
std::string FormatAccountTime(std::time_t t);
// The local date as the number YYYYMMDD.
std::uint32_t AccountDateNumber(std::time_t t);

// Result of the search for the first record to keep: 0 the first record is
// recent enough (nothing to cut), -1 no record to keep, otherwise the file
// offset of the first record to keep. Records are "<scan " and "<log "
// elements; their "<time>" text is compared as text with the threshold. A
// record start whose time text is not complete within one block is skipped, so
// the search ends on any file. `readAt` reads up to n bytes at an offset and
// returns the count (0 at the end, negative on failure). `acceptStart`, when
// given, may refuse a start to cut at (the search then goes on behind it).
using AccountFileReader = std::function<long long(std::uint64_t offset, char* buffer, std::size_t n)>;
long long FindFirstRecordToKeep(const AccountFileReader& readAt, const std::string& thresholdTime,
                                const std::function<bool(std::uint64_t offset)>& acceptStart = nullptr);

// Points inside the addition of a record (to the account file, then to the
// month file) at which a test may stop the process.
enum class AccountWriteHookPoint {
  kRecordPartlyWritten,  // part of the new content is written
  kRecordWritten,        // the new content is complete and on the disc, not yet in place
  kRecordInPlace,        // the new content has replaced the old one
  kMonthRecordPending,   // the note that the month file still needs the record is written
};
// Test hook (null: none). Called on the writing thread, under the account mutex.
void SetAccountWriteHook(void (*hook)(AccountWriteHookPoint point));

class CAccountFile {
public:
  // The account file is GetJobLogFilePath(), taken on first use.
  CAccountFile();
  // A given account file (tests, tools).
  explicit CAccountFile(std::filesystem::path accountFile);
  // Closes the file and releases the mutex when this process still holds it.
  ~CAccountFile();
  CAccountFile(const CAccountFile&) = delete;
  CAccountFile& operator=(const CAccountFile&) = delete;

  // Takes the mutex (unless already held) and opens the account file for
  // update, creating it with head and closing tag when it does not exist (and
  // then setting the shared truncation date to today).
  bool OpenAccountFile();
  void CloseAccountFile();
  // Adds one record to the account file and to the current month file. A note
  // beside the account file (GetPendingMonthFileName) holds the record until
  // it is in the month file too: a writer killed between the two writes
  // leaves it, and the next opening of the account file by any process adds
  // the record to the month file it was meant for, once.
  bool AddRecord(std::string_view text);
  bool AddToMonthAccountFile(std::string_view text);
  // Sets the account file aside as the backup and starts a new one.
  bool BackupAccountFileAndCreateNew();
  // Drops the records older than the days to keep (file must be open).
  void TruncateFile();
  // The daily maintenance: once per day (shared date) cut the account file.
  void DailyMaintenance();

  const std::filesystem::path& GetAccountFileName();
  std::filesystem::path GetBackupFileName();
  std::filesystem::path GetMonthFileName(std::time_t t);
  std::filesystem::path GetPendingMonthFileName();

  bool IsOpen() const { return m_fd >= 0; }
  bool HoldsMutex() const { return m_bHoldsMutex; }

private:
  bool TakeMutex();
  void ReleaseMutex();
  bool OpenOrCreate(bool* created);
  bool CloseFile(const char* errorTrace);
  long long FindClosingTag(int fd);
  bool SetAside(const std::filesystem::path& file, const std::filesystem::path& aside);
  bool AddToMonthFile(const std::filesystem::path& month, std::string_view text);
  bool NotePendingMonthRecord(long long accountTagPos, const std::filesystem::path& month, std::string_view text);
  void CompletePendingMonthRecord();

  std::recursive_mutex m_lock;  // threads of this process
  std::filesystem::path m_path;
  bool m_bPathFixed = false;
  int m_fd = -1;
  bool m_bHoldsMutex = false;
  std::unique_ptr<plat::NamedMutex> m_mutex;
};

// The process's account file (made on first use).
CAccountFile& ProcessAccountFile();

}  // namespace qln::lowlevel
