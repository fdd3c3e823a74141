// Reservations shared by every process of the user that loads the scanner
// library: who holds the library, who holds each scanner unit (real or
// automatic), who holds the USB device lock, the scanner names that give a
// scanner the same API handle in every process, the Ethernet reservation key,
// and the scan accounting records and scan speeds.
//
// The block "QlnLowLevelStorage.mmf" (2 097 152 bytes) is guarded by the
// semaphore "QlnLowLevelStorage.sem" (maximum count 1). The storage lock is
// not re-entrant; lock order: API lock, command lock, this lock, device lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {
class SharedMemory;
class NamedSemaphoreObject;
}  // namespace plat

inline constexpr const char* kStorageMappingName = "QlnLowLevelStorage.mmf";
inline constexpr const char* kStorageSemaphoreName = "QlnLowLevelStorage.sem";
inline constexpr std::uint32_t kStorageTotalSize = 2097152;
inline constexpr std::uint32_t kStorageBaseSize = 113844;

inline constexpr int kStorageUnitSlots = 100;     // slot 0 is the "Generic" slot
inline constexpr int kStorageNameEntries = 100;
inline constexpr std::size_t kStorageNameLength = 64;  // 63 characters and the zero
inline constexpr int kFirstApiHandle = 100;
// Slot = handle - 99 must stay inside the 100-entry arrays, so the last usable
// API handle is 198: the hundredth scanner name is refused.
inline constexpr int kLastApiHandle = 198;
inline constexpr std::size_t kAccountingRecordSize = 1060;
inline constexpr int kAccountingRecords = 100;  // record k belongs to handle 99 + k; 0 unused
inline constexpr std::uint32_t kReservationTimeoutMs = 30000;
inline constexpr std::uint32_t kStorageLockStepMs = 1000;
inline constexpr std::uint32_t kAccountingNeverTruncated = 19700101;
inline constexpr std::uint32_t kAccountingDefaultRetention = 30;

using ReservationKey = std::array<std::uint8_t, 6>;

// The shared block, byte for byte (little-endian; a process id of 0 is none).
struct ReservationBlock {
  std::uint32_t totalSize;        // 0: written last when the block is made (initialised mark)
  std::uint32_t baseSize;         // 4
  std::uint32_t lockHolder;       // 8
  std::uint32_t libOwner;         // 12
  std::uint32_t deviceLockOwner;  // 16
  std::uint32_t libTime;          // 20
  std::int32_t libReal;           // 24
  std::uint8_t reservationKey[6]; // 28
  std::uint8_t reserved0[2];      // 34
  std::uint32_t unitOwner[kStorageUnitSlots];   // 36
  std::uint32_t unitTime[kStorageUnitSlots];    // 436
  std::int32_t unitReal[kStorageUnitSlots];     // 836
  char names[kStorageNameEntries][kStorageNameLength];  // 1236
  std::uint32_t accountingTruncationDate;       // 7636
  std::uint32_t accountingRetention;            // 7640
  std::uint8_t accounting[kAccountingRecords][kAccountingRecordSize];  // 7644
  std::int16_t unitScanSpeed[kStorageUnitSlots];  // 113644
};

// True while a process with this id exists; 0 is never alive.
bool IsProcessAlive(std::uint32_t pid);

class CReservationStorage {
public:
  // Sends RELEASE UNIT to the scanner of an API handle without touching the
  // table (the library's internal release). Called without the storage lock.
  using UnitReleaseCommand = std::function<int(int apiHandle)>;

  // Opens or creates the block; IsPresent() tells whether it worked.
  CReservationStorage();
  ~CReservationStorage();
  CReservationStorage(const CReservationStorage&) = delete;
  CReservationStorage& operator=(const CReservationStorage&) = delete;

  bool IsPresent() const { return m_pBlock != nullptr; }
  void Close();

  // The storage lock. Lock waits in steps of 1000 ms; a holder whose process
  // has ended is released on its behalf. False when the wait failed.
  bool Lock();
  void Unlock();

  void SetUnitReleaseCommand(UnitReleaseCommand command);

  // Library reservation.
  bool IsLibReservedByOther();
  bool ReserveLib(std::uint32_t pid);
  void SetLibOwner(std::uint32_t pid, bool real);
  void ReleaseLibByProcess(std::uint32_t pid);
  std::uint32_t GetLibOwner();
  bool IsLibReservationReal();

  // Unit reservations by API handle (other values use the "Generic" slot 0).
  bool IsUnitReservedByOther(int handle, std::uint32_t pid, bool defaultValue);
  std::uint32_t ReserveUnit(int handle, bool real, bool* alreadyReserved);
  bool ReleaseUnit(int handle);
  bool ReleaseUnitIfOwned(int handle, std::uint32_t pid, bool automaticOnly);
  // Whether ReleaseUnitIfOwned with the same arguments would release the unit
  // now; changes nothing.
  bool CanReleaseUnit(int handle, std::uint32_t pid, bool automaticOnly);
  std::uint32_t GetUnitOwner(int handle);
  bool IsUnitReservationReal(int handle);
  std::int16_t GetUnitScanSpeed(int handle);
  void SetUnitScanSpeed(int handle, std::int16_t speed);

  // Scanner names: handle 100 + entry, or 0 (no storage, empty, longer than
  // 63 characters, or table full).
  int FindOrAddScannerName(const char* name);
  bool SetScannerName(int handle, const char* name);

  // Ethernet reservation key.
  ReservationKey ReadReservationKey();
  void WriteReservationKey(const ReservationKey& key);

  // Device-lock owner: written by the holder of the device mutex, which is
  // taken after the storage lock, so these do not take the storage lock.
  std::uint32_t GetDeviceLockOwner();
  void SetDeviceLockOwner(std::uint32_t pid);

  // Scan accounting: record of handles 100..198 (null otherwise), owned by the
  // accounting code, reached without the lock.
  std::uint8_t* GetAccountingRecord(int handle);
  std::uint32_t GetAccountingTruncationDate();
  void SetAccountingTruncationDate(std::uint32_t yyyymmdd);
  std::uint32_t GetAccountingRetention();
  void SetAccountingRetention(std::uint32_t days);

  // Diagnostic table of reservations as text; false without storage.
  bool DumpTable(char* buffer, std::uint16_t size);

  // Slot of an API handle: handle - 99 for 100..198, else 0.
  static int SlotOf(int handle);

private:
  bool OpenBlock();
  void InitializeMemory();
  static std::uint32_t Now();

  std::uint32_t m_dwOwnPid;
  std::unique_ptr<plat::SharedMemory> m_mapping;
  std::unique_ptr<plat::NamedSemaphoreObject> m_semaphore;
  ReservationBlock* m_pBlock = nullptr;
  std::mutex m_releaseMutex;
  UnitReleaseCommand m_releaseCommand;
};

// The process's storage, made by the library's start-up; null before and after.
extern CReservationStorage* g_pReservationStorage;
