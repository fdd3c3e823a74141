/*
 * Coordinates scanner use between processes through one block of named shared memory, guarded by a
 * named semaphore. The constructor opens or creates both, and a failure leaves no block, which the
 * other methods test for first. Most methods then take the cross-process lock, read or change a
 * few fields and unlock before tracing. Reservations hold an owner pid, a time stamp and a
 * real/automatic flag, so a stale one can be detected by age and by whether its process still
 * lives. Single 32-bit fields such as the device lock owner are read and written atomically
 * without the lock.
 */
#include "core/reservation_storage.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/trace_stream.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/process.h"
#include "platform/winerror.h"

// Every process maps the same bytes, so the field offsets are a contract between separately built
// programs. The sizes follow from them: unitOwner spans 36 to 436, which is 100 slots of 4 bytes,
// and a changed offset must fail the build here.
static_assert(offsetof(ReservationBlock, totalSize) == 0);
static_assert(offsetof(ReservationBlock, baseSize) == 4);
static_assert(offsetof(ReservationBlock, lockHolder) == 8);
static_assert(offsetof(ReservationBlock, libOwner) == 12);
static_assert(offsetof(ReservationBlock, deviceLockOwner) == 16);
static_assert(offsetof(ReservationBlock, libTime) == 20);
static_assert(offsetof(ReservationBlock, libReal) == 24);
static_assert(offsetof(ReservationBlock, reservationKey) == 28);
static_assert(offsetof(ReservationBlock, unitOwner) == 36);
static_assert(offsetof(ReservationBlock, unitTime) == 436);
static_assert(offsetof(ReservationBlock, unitReal) == 836);
static_assert(offsetof(ReservationBlock, names) == 1236);
static_assert(offsetof(ReservationBlock, accountingTruncationDate) == 7636);
static_assert(offsetof(ReservationBlock, accountingRetention) == 7640);
static_assert(offsetof(ReservationBlock, accounting) == 7644);
static_assert(offsetof(ReservationBlock, unitScanSpeed) == 113644);
static_assert(sizeof(ReservationBlock) == kStorageBaseSize);
static_assert(kStorageBaseSize <= kStorageTotalSize);
// The highest slot SlotOf can return must still index the unit arrays and the accounting records.
static_assert(kLastApiHandle - 99 < kStorageUnitSlots && kLastApiHandle - 99 < kAccountingRecords);

CReservationStorage* g_pReservationStorage = nullptr;

namespace {

// A lock whose holder field stays 0 this many steps is taken over: a legal
// holder writes its id right after acquiring and clears it right before
// releasing, so a lasting 0 means a process died in between.
constexpr int kZeroHolderSteps = 5;

// The block holds plain integers, so atomic access is put on at each use; mixing in plain access
// is only sound where the lock excludes other writers.
std::atomic_ref<std::uint32_t> Atomic(std::uint32_t& field) { return std::atomic_ref<std::uint32_t>(field); }

const char* RealText(std::int32_t real) { return real ? " (real)" : " (auto)"; }

// An entry whose bytes are all non-zero has no terminator; it counts as one byte shorter than the
// field, so 64 bytes give 63, the longest name that can be stored.
std::size_t NameLength(const char* entry) {
  const std::size_t n = ::strnlen(entry, kStorageNameLength);
  return n == kStorageNameLength ? kStorageNameLength - 1 : n;
}

void ClearLibReservation(ReservationBlock& b) {
  b.libOwner = 0;
  b.libTime = 0;
  b.libReal = 0;
}

void ClearUnitReservation(ReservationBlock& b, int slot) {
  b.unitOwner[slot] = 0;
  b.unitTime[slot] = 0;
  b.unitReal[slot] = 0;
}

}  // namespace

// Pid 0 means no owner and is never alive. The traced ESRCH is a fixed value, not read from errno.
bool IsProcessAlive(std::uint32_t pid) {
  if (pid == 0) return false;
  if (plat::ProcessAlive(pid)) return true;
  TraceLine(3, " Process ", pid, " died. LastError=", ESRCH);
  return false;
}

std::uint32_t CReservationStorage::Now() { return plat::TickCount(); }

// Handle 120 gives slot 21. Handles outside the API range all share slot 0, so they also share one
// reservation, which DumpTable lists as "Generic".
int CReservationStorage::SlotOf(int handle) {
  if (handle >= kFirstApiHandle && handle <= kLastApiHandle) return handle - 99;
  return 0;
}

// A partly opened storage is closed again, so m_pBlock is either usable or null.
CReservationStorage::CReservationStorage() : m_dwOwnPid(plat::CurrentProcessId()) {
  if (!OpenBlock()) Close();
}

CReservationStorage::~CReservationStorage() { Close(); }

bool CReservationStorage::OpenBlock() {
  bool existed = false;
  int err = 0;
  m_mapping = plat::SharedMemory::CreateOrOpen(kStorageMappingName, kStorageTotalSize, &existed, &err);
  if (!m_mapping) {
    TraceLine(3, " CreateFileMapping failed with code ", err);
    return false;
  }
  TraceLine(3, " ", kStorageMappingName, existed ? " already exists" : " created");
  // An object that already existed may be smaller than the layout; it is refused before the cast,
  // as fields past its end could not be accessed.
  if (m_mapping->size() < kStorageTotalSize || m_mapping->data() == nullptr) {
    TraceLine(3, " MapViewOfFile failed with code ", EINVAL);
    return false;
  }
  m_pBlock = static_cast<ReservationBlock*>(m_mapping->data());

  // The semaphore starts free: whoever finds the block without its
  // initialised mark makes it under the ordinary lock, so a second process
  // never sees a half-made block.
  bool semExisted = false;
  m_semaphore = plat::NamedSemaphoreObject::CreateOrOpen(kStorageSemaphoreName, 1, 1, &semExisted);
  if (!m_semaphore) {
    TraceLine(3, " CreateSemaphore failed with code ", errno);
    return false;
  }
  TraceLine(3, " Semaphore(", static_cast<const void*>(m_semaphore.get()), ") ",
            semExisted ? "already exists" : "created");

  // Lock needs both the mapping and the semaphore, so it can come no earlier than this.
  if (!Lock()) return false;
  const std::uint32_t total = Atomic(m_pBlock->totalSize).load(std::memory_order_acquire);
  // A total size of 0 means that nobody has finished making the block, including a process that
  // died while doing so; the work is then simply done again.
  if (total == 0) {
    InitializeMemory();
    Unlock();
    return true;
  }
  const std::uint32_t base = m_pBlock->baseSize;
  Unlock();
  // A block with another layout is refused rather than reinitialised, since other processes may be
  // using it. The comparison uses copies taken under the lock.
  if (total != kStorageTotalSize || base != kStorageBaseSize) {
    TraceLine(1, " Shared memory size error. Expected ", kStorageTotalSize, " Found ", total);
    TraceLine(1, " Base memory size error. Expected ", kStorageBaseSize, " Found ", base);
    return false;
  }
  return true;
}

// Must run with the lock held.
void CReservationStorage::InitializeMemory() {
  TraceLine(3, " InitializeMemory");
  auto* bytes = reinterpret_cast<std::uint8_t*>(m_pBlock);
  // Everything but the lock holder (which names this process while it makes
  // the block) is zeroed; the total size is the initialised mark, written last.
  std::memset(bytes + offsetof(ReservationBlock, libOwner), 0,
              kStorageTotalSize - offsetof(ReservationBlock, libOwner));
  m_pBlock->baseSize = kStorageBaseSize;
  m_pBlock->accountingTruncationDate = kAccountingNeverTruncated;
  m_pBlock->accountingRetention = kAccountingDefaultRetention;
  // The release store pairs with the acquire load in OpenBlock: whoever sees the size also sees
  // the fields written before it.
  Atomic(m_pBlock->totalSize).store(kStorageTotalSize, std::memory_order_release);
}

// The pointer is cleared before the mapping it points into goes away. Pointers handed out by
// GetAccountingRecord end here too.
void CReservationStorage::Close() {
  m_semaphore.reset();
  m_pBlock = nullptr;
  m_mapping.reset();
}

// Waits in steps and, after each timeout, checks whether the holder has died. The lock is not
// recursive: a second call by a method that already holds it sees its own live process as holder
// and waits for ever, so no method may call another locking one before Unlock.
bool CReservationStorage::Lock() {
  if (!m_pBlock || !m_semaphore) return false;
  auto holder = Atomic(m_pBlock->lockHolder);
  std::uint32_t noted = holder.load();
  int zeroSteps = 0;
  for (;;) {
    const std::uint32_t r = m_semaphore->Wait(kStorageLockStepMs);
    if (r == plat::kWaitObject0) {
      // The id lets waiters in other processes find out whether the holder still lives.
      holder.store(m_dwOwnPid);
      TraceLine(4, " Process ", m_dwOwnPid, " has exclusive access.");
      return true;
    }
    TraceLine(3, " WaitForSingleObject returned ", r, " - Owner ", noted);
    // Anything but a timeout is a failed wait, and trying again is left to the caller.
    if (r != plat::kWaitTimeout) return false;
    const std::uint32_t current = holder.load();
    // The same id must have been seen one step earlier as well, so a lock that is just changing
    // hands is not taken for an abandoned one.
    if (current != 0 && current == noted && !IsProcessAlive(current)) {
      // Only the waiter that clears the dead holder's id releases for it, so
      // two waiters never both let a third process in.
      std::uint32_t expected = current;
      if (holder.compare_exchange_strong(expected, 0)) {
        TraceLine(3, " Process ", m_dwOwnPid, " made a free on behalf of ", current);
        // This only frees the semaphore; the waiter goes back to Wait and competes for it like any
        // other process.
        m_semaphore->Release(1);
      }
      zeroSteps = 0;
    } else if (current == 0 && noted == 0) {
      // The count covers unbroken steps with holder 0. If pid 70 was noted and 0 is read next,
      // that step only notes the 0, and counting starts with the following one.
      if (++zeroSteps >= kZeroHolderSteps) {
        TraceLine(3, " Process ", m_dwOwnPid, " made a free on behalf of ", 0);
        m_semaphore->Release(1);
        zeroSteps = 0;
      }
    } else {
      noted = current;
      zeroSteps = 0;
    }
  }
}

// A semaphore has no owner of its own, so a foreign id in the holder field is traced but does not
// stop the release.
void CReservationStorage::Unlock() {
  if (!m_pBlock || !m_semaphore) return;
  auto holder = Atomic(m_pBlock->lockHolder);
  const std::uint32_t h = holder.load();
  if (h != m_dwOwnPid) TraceLine(3, " Process ", m_dwOwnPid, " made a free on behalf of ", h);
  // Cleared before the release, so it never names a process that has left.
  holder.store(0);
  if (!m_semaphore->Release(1)) TraceLine(1, "ReleaseSemaphore returned ", 0);
  TraceLine(4, " Process ", m_dwOwnPid, " free.");
}

void CReservationStorage::SetUnitReleaseCommand(UnitReleaseCommand command) {
  // Guards the command within this process only; IsUnitReservedByOther copies it under the same
  // mutex.
  std::lock_guard<std::mutex> lock(m_releaseMutex);
  m_releaseCommand = std::move(command);
}

// ---------------------------------------------------------------------------
// Library reservation

bool CReservationStorage::IsLibReservedByOther() {
  // Without a block or a lock the library counts as reserved, so a caller does not go ahead on an
  // unknown state.
  if (!m_pBlock) return true;
  if (!Lock()) return true;
  ReservationBlock& b = *m_pBlock;
  bool result = false;
  if (b.libOwner == 0) {
    result = false;
  } else if (b.libOwner == m_dwOwnPid) {
    // Asking renews the owner's own reservation, which keeps it from timing out while the owner
    // stays active.
    b.libTime = Now();
  } else if (Now() - b.libTime <= kReservationTimeoutMs) {
    result = true;
  } else if (IsProcessAlive(b.libOwner)) {
    // A live owner gets a fresh period, so its process is looked up again only after another full
    // timeout.
    b.libTime = Now();
    result = true;
  } else {
    TraceLine(1, " Library reservation timeout. Pid=", b.libOwner);
    ClearLibReservation(b);
  }
  Unlock();
  return result;
}

// The library can be taken only if neither it nor any unit slot, slot 0 included, belongs to
// another pid. Test and entry happen under one lock, so no unit can be reserved in between. A
// second call by the same pid just renews the entry.
bool CReservationStorage::ReserveLib(std::uint32_t pid) {
  if (!m_pBlock) return false;
  if (!Lock()) return false;
  ReservationBlock& b = *m_pBlock;
  bool ok = !(b.libOwner != 0 && b.libOwner != pid);
  for (int s = 0; ok && s < kStorageUnitSlots; ++s)
    if (b.unitOwner[s] != 0 && b.unitOwner[s] != pid) ok = false;
  if (ok) {
    b.libOwner = pid;
    b.libTime = Now();
    b.libReal = 1;
  }
  Unlock();
  return ok;
}

// Sets the owner whoever held it before; pid 0 frees the library and clears its time stamp as
// well.
void CReservationStorage::SetLibOwner(std::uint32_t pid, bool real) {
  if (!m_pBlock) return;
  if (!Lock()) return;
  const std::uint32_t previous = m_pBlock->libOwner;
  m_pBlock->libOwner = pid;
  m_pBlock->libTime = pid ? Now() : 0;
  m_pBlock->libReal = real ? 1 : 0;
  Unlock();
  TraceLine(2, " Lib released by ProcessId: ", m_dwOwnPid, " (owner:", previous, ")");
}

void CReservationStorage::ReleaseLibByProcess(std::uint32_t pid) {
  if (!m_pBlock) return;
  if (!Lock()) return;
  bool released = false;
  // A reservation that has meanwhile passed to another process is left alone.
  if (m_pBlock->libOwner == pid) {
    ClearLibReservation(*m_pBlock);
    released = true;
  }
  Unlock();
  if (released) TraceLine(2, " Lib released by ProcessId: ", pid);
}

std::uint32_t CReservationStorage::GetLibOwner() {
  // 0 stands for a free library as well as for a failed lock.
  if (!m_pBlock || !Lock()) return 0;
  const std::uint32_t owner = m_pBlock->libOwner;
  Unlock();
  return owner;
}

bool CReservationStorage::IsLibReservationReal() {
  if (!m_pBlock || !Lock()) return false;
  const bool real = m_pBlock->libReal != 0;
  Unlock();
  return real;
}

// ---------------------------------------------------------------------------
// Unit reservations

bool CReservationStorage::IsUnitReservedByOther(int handle, std::uint32_t pid, bool defaultValue) {
  // As with the library, an unreadable state counts as reserved. defaultValue is the answer for a
  // unit that is free or whose reservation has run out.
  if (!m_pBlock) return true;
  if (!Lock()) return true;
  ReservationBlock& b = *m_pBlock;
  const int slot = SlotOf(handle);
  const std::uint32_t owner = b.unitOwner[slot];
  bool result = defaultValue;
  bool sendRelease = false;
  if (owner == 0) {
    result = defaultValue;
  } else if (owner == pid) {
    b.unitTime[slot] = Now();
    result = false;
  } else {
    const std::uint32_t elapsed = Now() - b.unitTime[slot];
    if (elapsed <= kReservationTimeoutMs) {
      // Only a real reservation is prolonged because its process lives. An automatic one runs out
      // after the timeout even if the owner is still running.
      result = true;
    } else if (b.unitReal[slot] != 0 && IsProcessAlive(owner)) {
      b.unitTime[slot] = Now();
      result = true;
    } else {
      TraceLine(1, " Unit reservation timeout (", elapsed, ") pid(", slot, ")=", owner);
      // The slot is not cleared here; freeing it is left to the release command, called after
      // Unlock.
      sendRelease = true;
      result = defaultValue;
    }
  }
  Unlock();
  // The release goes to the command thread and the scanner; it must not run
  // inside the cross-process lock, which every other process is waiting for.
  if (sendRelease) {
    UnitReleaseCommand command;
    {
      // The command is copied under the mutex and called outside it, so it may itself call
      // SetUnitReleaseCommand without a deadlock.
      std::lock_guard<std::mutex> lock(m_releaseMutex);
      command = m_releaseCommand;
    }
    if (command) command(handle);
  }
  return result;
}

// Returns the pid that holds the unit afterwards, or 0 if the block or lock is unavailable. The
// caller must compare it with its own pid: a foreign pid means refused, while its own pid with
// alreadyReserved true means that an earlier reservation stands, with its old real flag and time.
std::uint32_t CReservationStorage::ReserveUnit(int handle, bool real, bool* alreadyReserved) {
  if (alreadyReserved) *alreadyReserved = true;
  if (!m_pBlock) return 0;
  if (!Lock()) return 0;
  ReservationBlock& b = *m_pBlock;
  const int slot = SlotOf(handle);
  std::uint32_t owner = b.unitOwner[slot];
  // A dead owner is removed at once here, without waiting for the timeout.
  if (owner != 0 && owner != m_dwOwnPid && !IsProcessAlive(owner)) {
    TraceLine(3, " Unit reservation timeout. Pid=", owner);
    ClearUnitReservation(b, slot);
    owner = 0;
  }
  if (owner != 0) {
    Unlock();
    return owner;
  }
  if (alreadyReserved) *alreadyReserved = false;
  b.unitOwner[slot] = m_dwOwnPid;
  b.unitTime[slot] = Now();
  b.unitReal[slot] = real ? 1 : 0;
  Unlock();
  TraceLine(2, " Unit now reserved by process: ", m_dwOwnPid, RealText(real));
  return m_dwOwnPid;
}

// Frees the slot without checking who owns it; ReleaseUnitIfOwned is the guarded form. The result
// tells whether the freed reservation was a real one, so false does not mean failure alone.
bool CReservationStorage::ReleaseUnit(int handle) {
  if (!m_pBlock || !Lock()) return false;
  ReservationBlock& b = *m_pBlock;
  const int slot = SlotOf(handle);
  const std::uint32_t previous = b.unitOwner[slot];
  const std::int32_t real = b.unitReal[slot];
  ClearUnitReservation(b, slot);
  Unlock();
  TraceLine(2, " Unit now released by process: ", m_dwOwnPid, RealText(real), " (owner:", previous, ")");
  return real != 0;
}

bool CReservationStorage::ReleaseUnitIfOwned(int handle, std::uint32_t pid, bool automaticOnly) {
  if (!m_pBlock || !Lock()) return false;
  ReservationBlock& b = *m_pBlock;
  const int slot = SlotOf(handle);
  const std::int32_t real = b.unitReal[slot];
  // Pid 0 matches any owner, and automaticOnly protects real reservations. Test and clearing share
  // one lock, so the owner cannot change between them.
  if ((automaticOnly && real != 0) || (pid != 0 && pid != b.unitOwner[slot])) {
    Unlock();
    return false;
  }
  TraceLine(2, " Releasing scanner: ", handle, RealText(real));
  ClearUnitReservation(b, slot);
  Unlock();
  return true;
}

bool CReservationStorage::CanReleaseUnit(int handle, std::uint32_t pid, bool automaticOnly) {
  if (!m_pBlock || !Lock()) return false;
  const ReservationBlock& b = *m_pBlock;
  const int slot = SlotOf(handle);
  // The same test as in ReleaseUnitIfOwned, without releasing. The answer may be outdated once the
  // lock is free, so a release must test again.
  const bool can = !((automaticOnly && b.unitReal[slot] != 0) || (pid != 0 && pid != b.unitOwner[slot]));
  Unlock();
  return can;
}

std::uint32_t CReservationStorage::GetUnitOwner(int handle) {
  if (!m_pBlock || !Lock()) return 0;
  const std::uint32_t owner = m_pBlock->unitOwner[SlotOf(handle)];
  Unlock();
  return owner;
}

bool CReservationStorage::IsUnitReservationReal(int handle) {
  if (!m_pBlock || !Lock()) return false;
  const bool real = m_pBlock->unitReal[SlotOf(handle)] != 0;
  Unlock();
  return real;
}

std::int16_t CReservationStorage::GetUnitScanSpeed(int handle) {
  // 0 is also the answer when the block cannot be read.
  if (!m_pBlock || !Lock()) return 0;
  const std::int16_t speed = m_pBlock->unitScanSpeed[SlotOf(handle)];
  Unlock();
  return speed;
}

void CReservationStorage::SetUnitScanSpeed(int handle, std::int16_t speed) {
  if (!m_pBlock || !Lock()) return;
  m_pBlock->unitScanSpeed[SlotOf(handle)] = speed;
  Unlock();
}

// ---------------------------------------------------------------------------
// Scanner names

int CReservationStorage::FindOrAddScannerName(const char* name) {
  if (!m_pBlock || name == nullptr || name[0] == '\0') return 0;
  const std::size_t len = std::strlen(name);
  // One byte is kept for the terminator, so with 64-byte entries 63 characters still fit and 64
  // are refused.
  if (len >= kStorageNameLength) {
    TraceLine(1, " Unable add scanner: '", name, "'  - name too long.");
    return 0;
  }
  if (!Lock()) return 0;
  ReservationBlock& b = *m_pBlock;
  const int usable = kLastApiHandle - kFirstApiHandle + 1;
  int handle = 0;
  int e = 0;
  // Names are packed from entry 0, and the first empty entry ends the search. A name's position is
  // its handle for every process, so entries must not be moved or emptied.
  for (; e < usable && b.names[e][0] != '\0'; ++e) {
    if (NameLength(b.names[e]) == len && std::memcmp(b.names[e], name, len) == 0) {
      handle = kFirstApiHandle + e;
      break;
    }
  }
  // Here e is the first empty entry. Searching and adding under one lock keeps two processes from
  // giving the same name two handles.
  if (handle == 0 && e < usable) {
    std::memcpy(b.names[e], name, len);
    b.names[e][len] = '\0';
    handle = kFirstApiHandle + e;
  }
  Unlock();
  if (handle == 0) TraceLine(1, " Unable add scanner: '", name, "'  - table is full.");
  return handle;
}

bool CReservationStorage::SetScannerName(int handle, const char* name) {
  // The first API handle cannot be renamed. An empty name is refused below, because an empty entry
  // would hide all later ones from FindOrAddScannerName.
  if (!m_pBlock || handle < kFirstApiHandle + 1 || handle > kLastApiHandle || name == nullptr) return false;
  const std::size_t len = std::strlen(name);
  if (len == 0 || len >= kStorageNameLength) return false;
  if (!Lock()) return false;
  char* entry = m_pBlock->names[handle - kFirstApiHandle];
  // Clears the whole entry, so nothing of a longer old name remains and the new one is terminated.
  std::memset(entry, 0, kStorageNameLength);
  std::memcpy(entry, name, len);
  Unlock();
  return true;
}

// ---------------------------------------------------------------------------
// Key, device lock, accounting

ReservationKey CReservationStorage::ReadReservationKey() {
  // Stays all zero if the block cannot be read. The lock keeps a reader from getting half of an
  // old key and half of a new one.
  ReservationKey key{};
  if (!m_pBlock || !Lock()) return key;
  std::memcpy(key.data(), m_pBlock->reservationKey, key.size());
  Unlock();
  return key;
}

void CReservationStorage::WriteReservationKey(const ReservationKey& key) {
  if (!m_pBlock || !Lock()) return;
  std::memcpy(m_pBlock->reservationKey, key.data(), key.size());
  Unlock();
}

std::uint32_t CReservationStorage::GetDeviceLockOwner() {
  // One atomic 32-bit value needs no lock, so this does not wait for a process that holds it.
  return m_pBlock ? Atomic(m_pBlock->deviceLockOwner).load() : 0;
}

void CReservationStorage::SetDeviceLockOwner(std::uint32_t pid) {
  if (m_pBlock) Atomic(m_pBlock->deviceLockOwner).store(pid);
}

std::uint8_t* CReservationStorage::GetAccountingRecord(int handle) {
  const int slot = SlotOf(handle);
  // Slot 0 has no record for callers, so a handle outside the API range gives null. The pointer
  // leads straight into shared memory and no lock is held for it.
  if (!m_pBlock || slot == 0) return nullptr;
  return m_pBlock->accounting[slot];
}

std::uint32_t CReservationStorage::GetAccountingTruncationDate() {
  return m_pBlock ? Atomic(m_pBlock->accountingTruncationDate).load() : 0;
}

void CReservationStorage::SetAccountingTruncationDate(std::uint32_t yyyymmdd) {
  if (m_pBlock) Atomic(m_pBlock->accountingTruncationDate).store(yyyymmdd);
}

std::uint32_t CReservationStorage::GetAccountingRetention() {
  return m_pBlock ? Atomic(m_pBlock->accountingRetention).load() : 0;
}

void CReservationStorage::SetAccountingRetention(std::uint32_t days) {
  if (m_pBlock) Atomic(m_pBlock->accountingRetention).store(days);
}

// ---------------------------------------------------------------------------

bool CReservationStorage::DumpTable(char* buffer, std::uint16_t size) {
  // Builds the text first and touches the caller's buffer only at the end, so a false result
  // leaves it unchanged. No lock is taken, so the rows are no single snapshot.
  if (!m_pBlock || buffer == nullptr || size == 0) return false;
  const ReservationBlock& b = *m_pBlock;
  const std::uint32_t now = Now();
  auto elapsed = [now](std::uint32_t t) { return t ? now - t : 0u; };
  auto yesNo = [](std::int32_t real) { return real ? "yes" : "no"; };
  std::string text;
  char line[201];
  auto add = [&](int n) {
    // snprintf returns the full length even when it had to cut; a line of more than 200 characters
    // therefore ends the dump instead of being appended short.
    if (n < 0 || n >= static_cast<int>(sizeof line)) return false;
    text.append(line, static_cast<std::size_t>(n));
    return true;
  };
  if (!add(std::snprintf(line, sizeof line, "USB\t%d\t \t \t \t \n", static_cast<int>(b.deviceLockOwner))))
    return false;
  if (b.libOwner != 0 &&
      !add(std::snprintf(line, sizeof line, "%d\t%d\t%08x\t%s\t-\t%s \n", -1, static_cast<int>(b.libOwner),
                         elapsed(b.libTime), yesNo(b.libReal), "Library")))
    return false;
  if (b.unitOwner[0] != 0 &&
      !add(std::snprintf(line, sizeof line, "%d\t%d\t%08x\t%s\t%d\t%s \n", 0, static_cast<int>(b.unitOwner[0]),
                         elapsed(b.unitTime[0]), yesNo(b.unitReal[0]), static_cast<int>(b.unitScanSpeed[0]),
                         "Generic")))
    return false;
  for (int e = 0; e <= kLastApiHandle - kFirstApiHandle; ++e) {
    // Empty entries are skipped, not taken as the end of the list as in FindOrAddScannerName.
    if (b.names[e][0] == '\0') continue;
    const int slot = SlotOf(kFirstApiHandle + e);
    const std::string name(b.names[e], NameLength(b.names[e]));
    if (!add(std::snprintf(line, sizeof line, "%d\t%d\t%08x\t%s\t%d\t%s \n", kFirstApiHandle + e,
                           static_cast<int>(b.unitOwner[slot]), elapsed(b.unitTime[slot]), yesNo(b.unitReal[slot]),
                           static_cast<int>(b.unitScanSpeed[slot]), name.c_str())))
      return false;
  }
  std::memset(buffer, 0, size);
  // One byte stays zero as terminator: a size of 40 takes at most 39 characters, a size of 1 none.
  const std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : size - 1u;
  std::memcpy(buffer, text.data(), n);
  return true;
}
