/*
 * Exercises CScannerHandleTable, which translates between API scanner handles and a process's
 * local scanner numbers, first on its own, then against the shared name table, then against a
 * second process. Registering passes a name and a local number; the handle comes from the name's
 * place in CReservationStorage, which is why those tests set up a TempRoot and a storage before
 * they register. Handles begin at 100, and a value that cannot be resolved gives -100.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "platform/clock.h"
#include "qln_test_root.h"

TEST(HandleTableTest, ValueRuleWithAnEmptyMap) {
  CScannerHandleTable t;
  ASSERT_TRUE(t.IsEmpty());
  // Pairs of input and expected result: 0 to 99 pass through as local numbers, while -1 and
  // handles without an entry give -100.
  const std::pair<int, int> cases[] = {
      {0, 0}, {1, 1}, {99, 99}, {100, -100}, {150, -100}, {199, -100}, {1000, -100}, {-1, -100},
  };
  for (auto [value, want] : cases) EXPECT_EQ(t.ResolveScannerHandle(value), want) << value;
}

TEST(HandleTableTest, RegistrationFollowsTheSharedNameTable) {
  plat::testing::TempRoot root;
  CReservationStorage storage;
  ASSERT_TRUE(storage.IsPresent());
  // Occupies handle 100 first, so that handles and local numbers run in opposite order below:
  // local 1 gets 101 and local 2 gets 100.
  ASSERT_EQ(storage.FindOrAddScannerName("other process's scanner"), 100);

  CScannerHandleTable t;
  // Static so that the lambda can reach it without a capture; cleared because it outlives one run
  // of the test.
  static std::vector<std::string> reports;
  reports.clear();
  t.SetReportFunction([](const char* name, const char* text) { reports.push_back(std::string(name) + "|" + text); });
  t.RegisterScannerHandle(&storage, "scanner X", 1);
  t.RegisterScannerHandle(&storage, "other process's scanner", 2);
  EXPECT_EQ(t.ResolveScannerHandle(101), 1);
  EXPECT_EQ(t.ResolveScannerHandle(100), 2);
  EXPECT_EQ(t.ResolveScannerHandle(102), -100);
  EXPECT_EQ(t.ResolveScannerHandle(7), 7) << "local numbers pass also with a filled map";
  EXPECT_EQ(t.ConvertToApiScannerHandle(1), 101);
  EXPECT_EQ(t.ConvertToApiScannerHandle(3), 3);
  EXPECT_EQ(t.ConvertToApiScannerHandle(0), 0);
  EXPECT_EQ(t.ConvertToApiScannerHandle(-4), -4);

  // Both numbers lie 32 above the pair 101 and 1, yet the entry stands on its own: 133 gives 33
  // and 101 still gives 1.
  t.AddEntry(101 + 32, 1 + 32);  // a duplicate
  EXPECT_EQ(t.ResolveScannerHandle(133), 33);
  t.AddEntry(101, 5);
  EXPECT_EQ(t.ResolveScannerHandle(101), 1) << "first registration wins";
  t.AddEntry(101, 1, true);

  // A new list starts with local number 1 and drops every earlier entry.
  t.RegisterScannerHandle(&storage, "other process's scanner", 1);
  EXPECT_EQ(t.ResolveScannerHandle(100), 1);
  EXPECT_EQ(t.ResolveScannerHandle(101), -100);
  EXPECT_EQ(t.ResolveScannerHandle(133), -100);

  // Fill the table: the hundredth name gets no handle and stays a local number.
  for (int i = 2; i < 99; ++i) storage.FindOrAddScannerName(("filler " + std::to_string(i)).c_str());
  // Two names were stored before, so the 97 fillers take handles 102 to 198 and filler i has
  // handle 100 + i.
  t.RegisterScannerHandle(&storage, "one too many", 2);
  EXPECT_EQ(t.ConvertToApiScannerHandle(2), 2);
  EXPECT_EQ(t.ResolveScannerHandle(2), 2);
  EXPECT_TRUE(reports.empty());
  t.RegisterScannerHandle(&storage, "filler 40", 3);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "filler 40|More than 31 scanner registered.");
  // The report does not stop the registration: the entry for handle 140 is there.
  EXPECT_EQ(t.ResolveScannerHandle(140), 3);
}

TEST(HandleTableTest, TwoProcessesListingInOtherOrdersAgreeOnHandles) {
  plat::testing::TempRoot root;
  plat::ScopedManualClock clock;
  CReservationStorage storage;
  CScannerHandleTable t;
  t.RegisterScannerHandle(&storage, "alpha", 1);
  t.RegisterScannerHandle(&storage, "beta", 2);
  ChildProcess child([] {
    CReservationStorage cs;
    CScannerHandleTable ct;
    // "gamma" is new to the shared table and gets the next handle, 102, although it is first in
    // this process's own list.
    ct.RegisterScannerHandle(&cs, "gamma", 1);
    ct.RegisterScannerHandle(&cs, "beta", 2);
    ct.RegisterScannerHandle(&cs, "alpha", 3);
    // Packs three handles into the single int a child can report: 102, 101 and 100 become
    // 102101100.
    return ct.ConvertToApiScannerHandle(1) * 1000000 + ct.ConvertToApiScannerHandle(2) * 1000 +
           ct.ConvertToApiScannerHandle(3);
  });
  EXPECT_EQ(child.result(), 102 * 1000000 + 101 * 1000 + 100);
  EXPECT_EQ(t.ConvertToApiScannerHandle(1), 100);
  EXPECT_EQ(t.ConvertToApiScannerHandle(2), 101);
}
