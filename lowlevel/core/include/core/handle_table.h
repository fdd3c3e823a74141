// The process's map between API handles (100 + the scanner's entry in the
// shared name table, the same in every process) and local scanner numbers
// (1..99, duplicates k + 32 and k + 64).
#pragma once

#include <map>
#include <mutex>

class CReservationStorage;

// Result of a lookup for a handle that is neither registered nor a local number.
inline constexpr int kUnregisteredHandle = -100;
// Handles from here on leave no room for the duplicate ranges.
inline constexpr int kFirstCrowdedHandle = 132;

class CScannerHandleTable {
public:
  // Reports "More than 31 scanner registered." for a scanner name (the
  // library's error report); unset: nothing is reported.
  using ReportFn = void (*)(const char* scannerName, const char* text);

  // Registers a scanner of a new or growing list; local number 1 starts a new
  // list and clears the map. The handle comes from the storage's name table.
  void RegisterScannerHandle(CReservationStorage* storage, const char* name, int localNumber);
  // Enters handle -> local number; an existing entry stays (first one wins)
  // unless overwrite is set.
  void AddEntry(int apiHandle, int localNumber, bool overwrite = false);
  void Clear();

  // API handle of a local number, or the number unchanged when none is found.
  int ConvertToApiScannerHandle(int localNumber);

  // The entries' value rule: 0..99 is a local number and comes back unchanged;
  // 100 or more must be registered (its local number) -- otherwise, and for
  // negative values, kUnregisteredHandle. An empty map changes nothing.
  int ResolveScannerHandle(int value);

  bool IsEmpty();
  void SetReportFunction(ReportFn fn) { m_report = fn; }

private:
  std::mutex m_mutex;
  std::map<int, int> m_map;
  ReportFn m_report = nullptr;
};

// The process's table.
CScannerHandleTable& ScannerHandleTable();
