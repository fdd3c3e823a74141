/*
 * Checks the shared memory block through which processes agree on scanner handles and on who has
 * reserved the library or a unit. Tests act through CReservationStorage and compare with RawBlock,
 * which reads the same bytes by offset; child processes play the other owners. Changes to the
 * block go through a lock whose holder's process id stands at offset 8, and reservations carry a
 * tick time that is compared with a 30 000 ms limit. The manual clock lets a test pass that limit
 * without waiting. The block outlives the objects that open it, so a test can alter it between two
 * openings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "core/reservation_storage.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "qln_test_root.h"

namespace {

std::uint32_t Pid() { return static_cast<std::uint32_t>(::getpid()); }

// Raw view of the shared block, as another process would see it.
class RawBlock {
public:
  // Creates the block if there is none yet, without initialising it, so a test can also use this
  // class to prepare a half-made block.
  RawBlock() : m_mem(plat::SharedMemory::CreateOrOpen(kStorageMappingName, kStorageTotalSize)) {}
  std::uint8_t* bytes() { return static_cast<std::uint8_t*>(m_mem->data()); }
  // Copies the bytes instead of casting the pointer, so neither alignment nor aliasing rules
  // matter.
  std::uint32_t U32(std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes() + offset, 4);
    return v;
  }
  // Writes without taking the storage lock; the test itself has to make sure that nobody else is
  // working on the field.
  void SetU32(std::size_t offset, std::uint32_t v) { std::memcpy(bytes() + offset, &v, 4); }

private:
  std::unique_ptr<plat::SharedMemory> m_mem;
};

class StorageTest : public ::testing::Test {
protected:
  // Declared before the clock, so it is set up first and torn down last.
  plat::testing::TempRoot m_root;
  plat::ScopedManualClock m_clock{100000};
  void Advance(std::uint64_t ms) { m_clock.clock().Advance(ms); }
};

}  // namespace

TEST_F(StorageTest, NewBlockHasTheLayoutAndInitialValues) {
  CReservationStorage s;
  ASSERT_TRUE(s.IsPresent());
  RawBlock raw;
  // Offset 0 is the initialised mark, offset 4 the block size and offset 8 the process inside the
  // lock. The size follows from the arrays: the scan speeds start at 113644 and hold 100 values of
  // 2 bytes, which ends at 113844.
  EXPECT_EQ(raw.U32(0), 2097152u);
  EXPECT_EQ(raw.U32(4), 113844u);
  EXPECT_EQ(raw.U32(8), 0u) << "nobody inside the lock";
  EXPECT_EQ(raw.U32(7636), 19700101u);
  EXPECT_EQ(raw.U32(7640), 30u);
  EXPECT_EQ(s.GetAccountingTruncationDate(), 19700101u);

  s.SetLibOwner(4711, true);
  EXPECT_EQ(raw.U32(12), 4711u);
  EXPECT_EQ(raw.U32(20), plat::TickCount());
  EXPECT_EQ(raw.U32(24), 1u);
  s.SetDeviceLockOwner(77);
  EXPECT_EQ(raw.U32(16), 77u);
  s.WriteReservationKey({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(0, std::memcmp(raw.bytes() + 28, "\1\2\3\4\5\6", 6));
  // Preset to the opposite of the expected value, so the check fails if ReserveUnit() does not
  // write it.
  bool already = true;
  EXPECT_EQ(s.ReserveUnit(105, false, &already), Pid());
  EXPECT_FALSE(already);
  // Owners start at 36, times at 436 and the real flags at 836, each an array of 100 four-byte
  // slots. A handle's slot is handle - 99, so 105 is found at 36 + 6 * 4 = 60.
  EXPECT_EQ(raw.U32(36 + 6 * 4), Pid()) << "handle 105 is slot 6";
  EXPECT_EQ(raw.U32(436 + 6 * 4), plat::TickCount());
  EXPECT_EQ(raw.U32(836 + 6 * 4), 0u) << "automatic";
  s.SetUnitScanSpeed(105, -7);
  std::int16_t speed;
  std::memcpy(&speed, raw.bytes() + 113644 + 6 * 2, 2);
  EXPECT_EQ(speed, -7);
  EXPECT_EQ(s.FindOrAddScannerName("Scanner one"), 100);
  // Names are counted from handle 100 at entry 0, unlike the unit arrays, where slot 0 is the
  // generic one and handle 100 has slot 1.
  EXPECT_STREQ(reinterpret_cast<char*>(raw.bytes() + 1236), "Scanner one");
  EXPECT_EQ(s.GetAccountingRecord(100), s.GetAccountingRecord(101) - 1060);
  // Records are 1060 bytes apart. With 100 of them from 7644 on, they end at 113644, just where
  // the scan speeds begin; handle 198 has the last one, record 99.
  EXPECT_EQ(s.GetAccountingRecord(198) - s.GetAccountingRecord(100), 98 * 1060);
  EXPECT_EQ(s.GetAccountingRecord(99), nullptr);
  EXPECT_EQ(s.GetAccountingRecord(199), nullptr) << "record 100 would run into the scan speeds";
}

TEST_F(StorageTest, UninitialisedOrHalfMadeBlockIsMadeUnderTheLock) {
  {
    RawBlock raw;  // a block whose maker died before setting the initialised mark
    // The mark at offset 0 stays unset while the size is already right. The opener must go by the
    // mark, build the block anew and drop the old owner and name, so "fresh" gets the first
    // handle.
    raw.SetU32(12, 999999);
    raw.SetU32(4, 113844);
    std::strcpy(reinterpret_cast<char*>(raw.bytes() + 1236), "stale");
  }
  CReservationStorage s;
  ASSERT_TRUE(s.IsPresent());
  EXPECT_EQ(s.GetLibOwner(), 0u);
  EXPECT_EQ(s.FindOrAddScannerName("fresh"), 100);
  EXPECT_EQ(s.GetAccountingRetention(), 30u);
}

TEST_F(StorageTest, BlockOfAnotherLayoutIsRefused) {
  {
    CReservationStorage first;
    ASSERT_TRUE(first.IsPresent());
  }
  RawBlock raw;
  // The mark is still set, so the block counts as finished, but its size differs from 113844. The
  // opener must leave it alone instead of initialising it again.
  raw.SetU32(4, 113800);
  CReservationStorage s;
  EXPECT_FALSE(s.IsPresent());
  // Without a block the object answers with caution: everything counts as reserved by others, even
  // where the caller's default is false, and no handle or owner is given out.
  EXPECT_TRUE(s.IsLibReservedByOther());
  EXPECT_TRUE(s.IsUnitReservedByOther(100, Pid(), false));
  bool already = false;
  EXPECT_EQ(s.ReserveUnit(100, true, &already), 0u);
  EXPECT_TRUE(already);
  EXPECT_EQ(s.FindOrAddScannerName("x"), 0);
  EXPECT_EQ(s.ReadReservationKey(), (ReservationKey{}));
  char buf[16];
  EXPECT_FALSE(s.DumpTable(buf, sizeof buf));
}

TEST_F(StorageTest, TwoProcessesGetTheSameHandleForTheSameName) {
  CReservationStorage s;
  ASSERT_EQ(s.FindOrAddScannerName("USB scanner A"), 100);
  // The child asks for the names in the other order. B is new and gets 101, A is found at 100, and
  // the two are packed as 101100.
  ChildProcess child([] {
    CReservationStorage c;
    const int b = c.FindOrAddScannerName("Net scanner B");
    const int a = c.FindOrAddScannerName("USB scanner A");
    return b * 1000 + a;
  });
  EXPECT_EQ(child.result(), 101 * 1000 + 100);
  EXPECT_EQ(s.FindOrAddScannerName("Net scanner B"), 101);
  EXPECT_EQ(s.FindOrAddScannerName("usb scanner a"), 102) << "names compare with case";
}

TEST_F(StorageTest, NameTableRefusesTheHundredthNameAndTooLongNames) {
  CReservationStorage s;
  // The names 0 to 98 fill handles 100 to 198; from then on a new name gets 0, which is never a
  // valid handle.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(s.FindOrAddScannerName(("scanner " + std::to_string(i)).c_str()), 100 + i);
  EXPECT_EQ(s.FindOrAddScannerName("scanner 99"), 0) << "handle 199 would be slot 100";
  EXPECT_EQ(s.FindOrAddScannerName("scanner 100"), 0);
  EXPECT_EQ(s.FindOrAddScannerName("scanner 98"), 198) << "known names are still found";
  EXPECT_EQ(s.FindOrAddScannerName(""), 0);
  EXPECT_EQ(s.FindOrAddScannerName(nullptr), 0);
  // Handle 198 is the last slot; nothing spills into the next array.
  bool already = true;
  EXPECT_EQ(s.ReserveUnit(198, true, &already), Pid());
  RawBlock raw;
  // Slot 99 lies at 36 + 396 = 432, the last four bytes before the unit times at 436.
  EXPECT_EQ(raw.U32(36 + 99 * 4), Pid());
  EXPECT_EQ(raw.U32(436), 0u) << "first unit time untouched";
  // Handles outside 100 to 198 fall to slot 0, on both sides of the range.
  EXPECT_EQ(CReservationStorage::SlotOf(199), 0);
  EXPECT_EQ(CReservationStorage::SlotOf(99), 0);
  EXPECT_EQ(CReservationStorage::SlotOf(100), 1);
  EXPECT_FALSE(s.SetScannerName(199, "x"));
  EXPECT_FALSE(s.SetScannerName(100, "x"));
  EXPECT_TRUE(s.SetScannerName(198, "renamed"));
  EXPECT_EQ(s.FindOrAddScannerName("renamed"), 198);

  // A second object on the same block, so it sees the 99 names stored above.
  CReservationStorage fresh;
  EXPECT_EQ(fresh.FindOrAddScannerName(std::string(64, 'n').c_str()), 0);
  EXPECT_EQ(fresh.FindOrAddScannerName(std::string(63, 'n').c_str()), 0) << "table is full already";
}

TEST_F(StorageTest, LibraryOfAKilledOwnerIsFreedAfter30000ms) {
  CReservationStorage s;
  // A child reports its result and then stays alive until Kill() or LetExit(), so the parent can
  // look at a live owner first and a dead one later.
  ChildProcess child([] {
    CReservationStorage c;
    return c.ReserveLib(static_cast<std::uint32_t>(::getpid())) ? 1 : 0;
  });
  ASSERT_EQ(child.result(), 1);
  const auto childPid = static_cast<std::uint32_t>(child.pid());
  EXPECT_TRUE(s.IsLibReservedByOther());
  EXPECT_FALSE(s.ReserveLib(Pid()));
  child.Kill();
  EXPECT_TRUE(s.IsLibReservedByOther()) << "dead, but not yet 30 000 ms";
  Advance(30000);
  EXPECT_TRUE(s.IsLibReservedByOther()) << "30 000 ms exactly still counts";
  EXPECT_EQ(s.GetLibOwner(), childPid);
  // The limit is passed only at 30 001 ms. Then the dead owner is removed from the block, so the
  // owner reads 0 and the library can be reserved again.
  Advance(1);
  EXPECT_FALSE(s.IsLibReservedByOther());
  EXPECT_EQ(s.GetLibOwner(), 0u);
  EXPECT_TRUE(s.ReserveLib(Pid()));
  EXPECT_TRUE(s.IsLibReservationReal());
  EXPECT_FALSE(s.IsLibReservedByOther()) << "own reservation";
  s.ReleaseLibByProcess(Pid());
  EXPECT_EQ(s.GetLibOwner(), 0u);
}

TEST_F(StorageTest, LibraryOfALiveOwnerIsKeptAndRefreshed) {
  CReservationStorage s;
  ChildProcess child([] {
    CReservationStorage c;
    c.SetLibOwner(static_cast<std::uint32_t>(::getpid()), false);
    return 0;
  });
  Advance(60000);
  EXPECT_TRUE(s.IsLibReservedByOther());
  RawBlock raw;
  // The check itself writes the current tick for a live owner, so the 30 000 ms start afresh
  // although the child did nothing.
  EXPECT_EQ(raw.U32(20), plat::TickCount()) << "refreshed on the live owner's behalf";
  child.LetExit();
}

TEST_F(StorageTest, ReserveLibIsRefusedWhileAnotherProcessHoldsAUnit) {
  CReservationStorage s;
  ChildProcess child([] {
    CReservationStorage c;
    bool already = true;
    return c.ReserveUnit(150, true, &already) == static_cast<std::uint32_t>(::getpid()) ? 1 : 0;
  });
  ASSERT_EQ(child.result(), 1);
  EXPECT_FALSE(s.ReserveLib(Pid()));
  child.Kill();
  bool already = false;
  // No time is advanced here: ReserveUnit() looks at once whether the owner is alive, whereas the
  // library check waits for the time limit.
  EXPECT_EQ(s.ReserveUnit(150, true, &already), Pid()) << "a dead owner is cleared at once";
  EXPECT_FALSE(already);
  EXPECT_TRUE(s.ReserveLib(Pid())) << "own units do not block";
}

namespace {

// What the release command saw at each call: the handle, and the process id then standing in the
// lock word.
struct ReleaseProbe {
  std::vector<int> handles;
  std::vector<std::uint32_t> holderSeen;
};

// The probe is captured by reference, so it must live for as long as releases can be sent through
// `s`.
void InstallProbe(CReservationStorage& s, ReleaseProbe& probe) {
  s.SetUnitReleaseCommand([&probe](int handle) {
    RawBlock raw;
    probe.handles.push_back(handle);
    probe.holderSeen.push_back(raw.U32(8));
    return 0;
  });
}

}  // namespace

TEST_F(StorageTest, UnitRulesForLiveAndKilledOwners) {
  struct Case {
    const char* what;
    bool real;
    bool killOwner;
    bool reservedAfterTimeout;  // check result after 30 001 ms (default false)
    bool releaseSent;
  };
  // Only a real reservation with a live owner outlasts the limit; the other three lapse and send a
  // release to the scanner.
  const Case cases[] = {
      {"real, owner alive: kept for good", true, false, true, false},
      {"automatic, owner alive: idle release at the scanner", false, false, false, true},
      {"real, owner killed", true, true, false, true},
      {"automatic, owner killed", false, true, false, true},
  };
  int handle = 110;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Handles 111 to 114, one for each case, so no case starts with a slot used by another.
    ++handle;
    CReservationStorage s;
    ReleaseProbe probe;
    InstallProbe(s, probe);
    const bool real = c.real;
    ChildProcess child([handle, real] {
      CReservationStorage cs;
      bool already = true;
      return cs.ReserveUnit(handle, real, &already) == static_cast<std::uint32_t>(::getpid()) && !already ? 1 : 0;
    });
    ASSERT_EQ(child.result(), 1);
    const auto owner = static_cast<std::uint32_t>(child.pid());
    if (c.killOwner) child.Kill();

    EXPECT_TRUE(s.IsUnitReservedByOther(handle, Pid(), false)) << "within 30 000 ms";
    bool already = false;
    // Left out for a killed owner, because ReserveUnit() would take the slot over at once and
    // leave no old reservation for the timeout checks.
    if (!c.killOwner) {
      EXPECT_EQ(s.ReserveUnit(handle, true, &already), owner) << "conflict";
      EXPECT_TRUE(already);
    }
    EXPECT_TRUE(probe.handles.empty());

    Advance(30001);
    EXPECT_EQ(s.IsUnitReservedByOther(handle, Pid(), false), c.reservedAfterTimeout);
    if (!c.reservedAfterTimeout) {
      EXPECT_TRUE(s.IsUnitReservedByOther(handle, Pid(), true)) << "the entry's default comes back";
    }
    if (c.releaseSent) {
      // The two checks above, one with default false and one with default true, have each sent one
      // command.
      ASSERT_EQ(probe.handles.size(), 2u) << "released at every check until the slot is cleared";
      EXPECT_EQ(probe.handles[0], handle);
      EXPECT_EQ(probe.holderSeen[0], 0u) << "the command is sent outside the storage lock";
      EXPECT_EQ(s.GetUnitOwner(handle), owner) << "the slot keeps its owner";
    } else {
      EXPECT_TRUE(probe.handles.empty());
      RawBlock raw;
      EXPECT_EQ(raw.U32(436 + CReservationStorage::SlotOf(handle) * 4), plat::TickCount()) << "refreshed";
    }
    if (c.killOwner) {
      EXPECT_EQ(s.ReserveUnit(handle, false, &already), Pid()) << "a dead owner's slot is taken over";
      EXPECT_FALSE(already);
    }
    child.LetExit();
    // Takes no process id, so it also empties a slot that still names the child as owner.
    s.ReleaseUnit(handle);
  }
}

TEST_F(StorageTest, OwnUnitReservationAndReleaseRules) {
  CReservationStorage s;
  EXPECT_FALSE(s.IsUnitReservedByOther(120, Pid(), false)) << "nobody: the default";
  EXPECT_TRUE(s.IsUnitReservedByOther(120, Pid(), true));
  bool already = true;
  ASSERT_EQ(s.ReserveUnit(120, true, &already), Pid());
  Advance(100000);
  EXPECT_FALSE(s.IsUnitReservedByOther(120, Pid(), true)) << "own reservation, refreshed";
  // `already` tells that the slot was taken, the return value by whom: the own id is a repeat,
  // another id a conflict.
  EXPECT_EQ(s.ReserveUnit(120, false, &already), Pid());
  EXPECT_TRUE(already);
  EXPECT_TRUE(s.IsUnitReservationReal(120)) << "an existing reservation keeps its flag";
  EXPECT_FALSE(s.ReleaseUnitIfOwned(120, Pid(), true)) << "automatic-only leaves a real one";
  EXPECT_FALSE(s.ReleaseUnitIfOwned(120, Pid() + 1, false)) << "not the owner";
  EXPECT_TRUE(s.ReleaseUnitIfOwned(120, Pid(), false));
  EXPECT_EQ(s.GetUnitOwner(120), 0u);
  ASSERT_EQ(s.ReserveUnit(120, false, &already), Pid());
  EXPECT_TRUE(s.ReleaseUnitIfOwned(120, 0, true)) << "pid 0 checks no owner";
  ASSERT_EQ(s.ReserveUnit(120, true, &already), Pid());
  EXPECT_TRUE(s.ReleaseUnit(120)) << "returns whether it was real";
  // Values outside 100..198 share the generic slot 0.
  ASSERT_EQ(s.ReserveUnit(5, false, &already), Pid());
  // Handles 5 and 199 both fall to slot 0, so a reservation made through one shows up under the
  // other, and ReleaseUnit(0) below frees it.
  EXPECT_EQ(s.GetUnitOwner(199), Pid());
  EXPECT_FALSE(s.ReleaseUnit(0));
}

TEST_F(StorageTest, DeadLockHolderIsTakenOver) {
  CReservationStorage s;
  ChildProcess child([] {
    CReservationStorage c;
    return c.Lock() ? 1 : 0;  // and dies inside the lock
  });
  ASSERT_EQ(child.result(), 1);
  RawBlock raw;
  // The holder's id in the lock word is what lets a waiter find out that the holder is dead.
  EXPECT_EQ(raw.U32(8), static_cast<std::uint32_t>(child.pid()));
  child.Kill();
  const std::uint32_t before = plat::TickCount();
  s.SetLibOwner(Pid(), true);  // needs the lock
  EXPECT_EQ(s.GetLibOwner(), Pid());
  // Unsigned subtraction gives the right distance even if the tick count wraps around in between.
  EXPECT_GE(plat::TickCount() - before, 1000u) << "after one 1000 ms step";
  EXPECT_EQ(raw.U32(8), 0u);
}

TEST_F(StorageTest, LockLeftWithoutHolderIsTakenOverAfterSeveralSteps) {
  CReservationStorage s;
  ASSERT_TRUE(s.Lock());
  RawBlock raw;
  // With no id there is no process to test for life, so a waiter has to let more steps pass than
  // for a known dead holder: at least 5000 ms instead of 1000.
  raw.SetU32(8, 0);  // as if a process died between acquiring and naming itself
  const std::uint32_t before = plat::TickCount();
  CReservationStorage other;  // opening needs the lock
  EXPECT_TRUE(other.IsPresent());
  EXPECT_EQ(other.GetLibOwner(), 0u);
  EXPECT_GE(plat::TickCount() - before, 5000u);
}

TEST_F(StorageTest, OpeningWaitsForAMakerInsideTheLock) {
  // A process that holds the lock (as a maker does while it builds the block)
  // keeps a second opener out; the opener never runs on a half-made block.
  CReservationStorage s;
  ASSERT_TRUE(s.Lock());
  RawBlock raw;
  // With the mark cleared, the child would have to build the block, which it may do only under the
  // lock held here.
  raw.SetU32(0, 0);  // the block is "being made"
  ChildProcess child([] {
    CReservationStorage c;  // must not get in while the parent lives and holds the lock
    // The child cannot report before the parent calls Unlock(). Waiting for its result on creation
    // would block both processes.
    return 1;
  }, /*waitForResult=*/false);
  ::usleep(200000);
  EXPECT_EQ(raw.U32(0), 0u) << "the child did not initialise behind the holder's back";
  s.Unlock();
  EXPECT_EQ(child.WaitResult(), 1);
  // The mark is back, so the child built the block once it got the lock.
  EXPECT_EQ(raw.U32(0), 2097152u);
  child.LetExit();
}

TEST_F(StorageTest, KeyAndSpeedsAreShared) {
  CReservationStorage s;
  s.WriteReservationKey({0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03});
  s.SetUnitScanSpeed(130, 1234);
  ChildProcess child([] {
    CReservationStorage c;
    const ReservationKey want{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
    // Speed 131 was never set and must read 0, which shows that the value for 130 stayed in its
    // own slot.
    return c.ReadReservationKey() == want && c.GetUnitScanSpeed(130) == 1234 && c.GetUnitScanSpeed(131) == 0 ? 1 : 0;
  });
  EXPECT_EQ(child.result(), 1);
}

TEST_F(StorageTest, DumpTableLines) {
  CReservationStorage s;
  s.SetDeviceLockOwner(0);
  s.SetLibOwner(4711, true);
  ASSERT_EQ(s.FindOrAddScannerName("A"), 100);
  ASSERT_EQ(s.FindOrAddScannerName("B"), 101);
  bool already;
  s.ReserveUnit(101, false, &already);
  s.SetUnitScanSpeed(101, 3);
  Advance(2000);
  char buf[512];
  ASSERT_TRUE(s.DumpTable(buf, sizeof buf));
  const std::string pid = std::to_string(Pid());
  // Columns are handle, owner, age in hexadecimal milliseconds, real or not, speed and name. The
  // 2000 ms advanced above show as 7d0; a unit without an owner shows age 0. Row -1 is the
  // library.
  EXPECT_EQ(std::string(buf), "USB\t0\t \t \t \t \n"
                              "-1\t4711\t000007d0\tyes\t-\tLibrary \n"
                              "100\t0\t00000000\tno\t0\tA \n"
                              "101\t" + pid + "\t000007d0\tno\t3\tB \n");
  char small[8];
  ASSERT_TRUE(s.DumpTable(small, sizeof small));
  // The text is cut to fit and still counts as success: 7 characters and the closing zero fill the
  // 8 bytes.
  EXPECT_STREQ(small, "USB\t0\t ");
}
