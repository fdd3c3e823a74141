// Scan accounting of the scanner library: one record per scan (who scanned,
// on which scanner, how much, with what result) and the records host programs
// log themselves, written to the account file, the month file and, when one is
// installed, to the accounting module.
//
// A scanner's record lives in its API handle's accounting record of the
// reservation storage: opened by SET WINDOW, armed by a SCAN that succeeded,
// grown by every READ, written once at the end of the page or when the unit is
// released before. Accounting failures are traced and never change the result
// of a scan command. The operations are called under the API lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class CReservationStorage;

namespace qln::lowlevel {

class CAccountFile;
class IInternalScannerEntries;

inline constexpr int kAccountingNoEntry = -153;
inline constexpr int kAccountingNotValidXml = -100;
inline constexpr int kAccountingRecordNotWritten = 8;
inline constexpr std::size_t kApplicationInfoLength = 1023;
inline constexpr std::size_t kAccountUserNameLength = 256;
inline constexpr std::size_t kMinSetWindowLength = 34;
inline constexpr char kRemoteScanServerProgram[] = "SpanlarRemote.exe";
// OEM value that turns scan records off.
inline constexpr int kOemNoAccounting = 2;

// The accounting record of one API handle (1060 bytes in the storage).
struct AccountRecord {
  std::uint32_t bytesPerLine;
  std::uint32_t xResolution;
  std::uint32_t yResolution;
  std::uint32_t colour;
  std::uint32_t lineArt;
  std::uint32_t pending;
  std::uint32_t linesRead;
  std::uint32_t armed;
  char applicationInfo[kApplicationInfoLength + 1];
  std::uint32_t reserved;
};
static_assert(sizeof(AccountRecord) == 1060);

// What the accounting takes from the rest of the library. Unset members use
// the library's own: the process's reservation storage and account file, the
// installed system's OEM value, the running program's name, the user's name,
// the library's folder for the accounting module. Set before the first scan.
struct AccountingEnvironment {
  CReservationStorage* storage = nullptr;
  CAccountFile* accountFile = nullptr;
  // How the counters, model and serial number are read (the library's own
  // entries); without it the statistics read fails and the record says so.
  IInternalScannerEntries* scannerEntries = nullptr;
  // The library's data-processing switch (consulted in the remote scan server).
  std::function<bool()> dataProcessingOn;
  std::function<int()> oemType;
  std::string programName;
  std::string userName;
  std::string moduleFolder;
};
void SetAccountingEnvironment(AccountingEnvironment environment);
// Forgets the process-wide values read on first use (OEM value, module state).
void ResetAccountingStateForTesting();

CReservationStorage* AccountingStorage();
// The accounting record of an API handle, null when there is none.
AccountRecord* GetAccountRecord(int apiHandle);

// True for the OEM values whose scans are booked; others are treated as 2.
bool IsAccountingOemValue(int oemType);

// SET WINDOW data (with its 8-byte header): opens the handle's record.
void SetAccountInfo(int apiHandle, const std::uint8_t* window, std::size_t length);
// armed: the SCAN command succeeded.
void ArmAccountRecord(int apiHandle, bool armed);
void CountAccountLines(int apiHandle, const std::uint8_t* data, std::size_t length);
// Lines that a chunk adds to a record (pure rule, also for tests).
std::uint32_t CountLinesInChunk(const AccountRecord& record, const std::uint8_t* data, std::size_t length);
std::uint64_t GetAccountMegabytesRead(int apiHandle);
// success 1: the page was read to its end; 0: the unit was released before.
// True when a scan record was written.
bool SubmitAccountRecord(int apiHandle, int success, int speed);
int SetApplicationAccountInfo(int apiHandle, const char* xml);
// The client named in the scan records from now on (empty: the program's
// file name, the default).
void SetAccountingClientName(const std::string& name);
inline constexpr const char* kInternalScannerClientName = "ScannerInternal";
int LogApplicationAccountInfo(const char* name, const char* xml);

// The scan record text (pure; values are escaped here).
struct ScanRecordValues {
  std::uint32_t scanNumber = 0;
  std::string time;
  int success = 0;
  std::string user;
  std::string model;
  std::string serial;
  std::uint32_t length = 0;
  std::uint32_t width = 0;
  std::uint32_t dpi = 0;
  bool colour = false;
  std::uint32_t totalLength = 0;
  std::string client;
  bool statisticsFailed = false;
  int statisticsResult = 0;
  int speed = 0;
  std::string applicationInfo;  // a fragment already checked
};
std::string BuildScanRecord(const ScanRecordValues& v);
std::string BuildApplicationRecord(const std::string& name, const std::string& time, const std::string& user,
                                   const std::string& client, const std::string& fragment);

// The same services under the names the library's entries use.
inline void AccountingSetWindow(int apiHandle, const std::uint8_t* window, std::size_t length) {
  SetAccountInfo(apiHandle, window, length);
}
inline void AccountingCountLines(int apiHandle, const std::uint8_t* data, std::size_t length) {
  CountAccountLines(apiHandle, data, length);
}
inline std::uint64_t AccountingScannedMegabytes(int apiHandle) { return GetAccountMegabytesRead(apiHandle); }
inline bool AccountingWriteRecord(int apiHandle, int success, int speed) {
  return SubmitAccountRecord(apiHandle, success, speed);
}
inline int LogApplicationAccountRecord(const char* name, const char* xml) {
  return LogApplicationAccountInfo(name, xml);
}

}  // namespace qln::lowlevel
