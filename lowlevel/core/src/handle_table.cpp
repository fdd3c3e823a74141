/*
 * Keeps a mutex-guarded map from the API handles that the reservation storage gives to scanner
 * names to this process's local numbers, with lookups in both directions.
 */
#include "core/handle_table.h"

#include "core/reservation_storage.h"
#include "core/trace_stream.h"

void CScannerHandleTable::RegisterScannerHandle(CReservationStorage* storage, const char* name, int localNumber) {
  // Local number 1 starts a new list, so entries from the previous one are dropped first.
  if (localNumber == 1) Clear();
  const int handle = storage ? storage->FindOrAddScannerName(name) : 0;
  TraceLine(1, " Add scanner '", name ? name : "", "' lHandle: ", localNumber, " gHandle: ", handle);
  // A handle of 0 (no storage, or name not stored) stays out of the map.
  if (handle >= kFirstApiHandle) AddEntry(handle, localNumber);
  if (handle >= kFirstCrowdedHandle && m_report) m_report(name ? name : "", "More than 31 scanner registered.");
}

void CScannerHandleTable::AddEntry(int apiHandle, int localNumber, bool overwrite) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (overwrite)
    m_map[apiHandle] = localNumber;
  else
    m_map.emplace(apiHandle, localNumber);
}

void CScannerHandleTable::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_map.clear();
}

int CScannerHandleTable::ConvertToApiScannerHandle(int localNumber) {
  // Searches by value; without a match the caller gets its own number back.
  if (localNumber > 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [handle, local] : m_map)
      if (local == localNumber) return handle;
  }
  TraceLine(1, " Unable convert to local scanner handle : ", localNumber, ".");
  return localNumber;
}

int CScannerHandleTable::ResolveScannerHandle(int value) {
  // Small non-negative values pass unchanged as local numbers; only API handles need the map.
  if (value >= 0 && value < kFirstApiHandle) return value;
  if (value < 0) return kUnregisteredHandle;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_map.find(value);
  return it == m_map.end() ? kUnregisteredHandle : it->second;
}

bool CScannerHandleTable::IsEmpty() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_map.empty();
}

CScannerHandleTable& ScannerHandleTable() {
  static CScannerHandleTable table;
  return table;
}
