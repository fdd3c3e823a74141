// Opening, closing, listing and reserving through CScanner.
#include <cstring>
#include <functional>

#include "QlnLowLevel.h"
#include "ScannerRig.h"

namespace scannertest {
namespace {

// The second call returns 0 from the object's own state, so the library sees one "openlib", whose
// data is the caller text. The fixed length of 40 pins that text apart from the constant it is
// compared with.
TEST_F(ScannerTest, OpenLibraryTwiceMakesOneLibraryCallWithTheSuiteCallerText)
{
    CScanner s;
    EXPECT_EQ(s.OpenLibrary(), 0);
    EXPECT_EQ(s.OpenLibrary(), 0);
    const auto opens = m_scanner.Of("openlib");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(std::string(opens[0].data.begin(), opens[0].data.end()), QLN_CALLER_TEST_SUITE);
    EXPECT_EQ(opens[0].data.size(), 40u);
    EXPECT_TRUE(s.IsLibraryOpened());
}

// CloseLibrary does nothing for an object that has not opened the library and still reports 0.
// After OpenLibrary the same call reaches the library once.
TEST_F(ScannerTest, CloseLibraryWithoutOpenLibraryMakesNoCall)
{
    CScanner s;
    EXPECT_EQ(s.CloseLibrary(), 0);
    EXPECT_EQ(m_scanner.Count("closelib"), 0u);
    s.OpenLibrary();
    EXPECT_EQ(s.CloseLibrary(), 0);
    EXPECT_EQ(m_scanner.Count("closelib"), 1u);
    EXPECT_FALSE(s.IsLibraryOpened());
}

TEST_F(ScannerTest, OpenScannerWithoutScannersReturnsTheListEnd)
{
    m_scanner.scannerIds.clear();
    CScanner s;
    // With an empty list the search for a next scanner ends at once. Its code, -117 in the log, is
    // returned as it is, and no "open" is tried.
    EXPECT_EQ(s.OpenScanner(-1, false), QLN_SCAN_NO_SCANNER);
    EXPECT_FALSE(s.IsScannerOpened());
    EXPECT_EQ(m_scanner.Count("open"), 0u);
    EXPECT_TRUE(Logged("CScanner::OpenScanner - scanGetNextScanner. m_ErrorNo = -117"));
}

TEST_F(ScannerTest, OpenScannerTakesTheFirstListedScannerAndAppliesDataProcessing)
{
    m_scanner.scannerIds = {104, 105};
    CScanner s;
    // Id 0 is not in the list and stands for no particular scanner, so the first entry, 104, is
    // opened and becomes the handle. The true is what the "applydp" command carries as 1.
    EXPECT_EQ(s.OpenScanner(0, true), 0);
    EXPECT_TRUE(s.IsScannerOpened());
    EXPECT_EQ(s.GetHandle(), 104);
    const auto dp = m_scanner.Of("applydp");
    ASSERT_EQ(dp.size(), 1u);
    EXPECT_EQ(dp[0].a, 1);
    ASSERT_EQ(m_scanner.Count("open"), 1u);
    EXPECT_EQ(m_scanner.Of("open")[0].a, 104);
}

TEST_F(ScannerTest, SelfTestStateAtOpenClosesTheScannerWithError1023)
{
    AlwaysStatus(Status(7, 48));
    CScanner s;
    // The low 16 bits, 0x03FF, are the 1023 of the test's name. The top bit is set, so the int is
    // negative and is compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(s.OpenScanner(101, false)), 0x823703FFu);
    EXPECT_FALSE(s.IsScannerOpened());
    EXPECT_TRUE(s.IsOpen());  // the handle keeps the scanner id
    EXPECT_EQ(m_scanner.Count("close"), 1u);
}

TEST_F(ScannerTest, ScannerLeftInState10IsOpenedAfterTenSeconds)
{
    // The status stays at 10 for the whole test, so the open has to run its full wait. At least 99
    // unit-ready calls in about 10000 ms means one roughly every 100 ms. When the time is up the
    // scanner counts as opened and is not closed.
    AlwaysStatus(Status(10, 48));
    CScanner s;
    const uint64_t start = Now();
    EXPECT_EQ(s.OpenScanner(101, false), 0);
    EXPECT_TRUE(s.IsScannerOpened());
    EXPECT_GE(Now() - start, 10000u);
    EXPECT_LE(Now() - start, 10200u);
    EXPECT_GE(m_scanner.Count("tur"), 99u);
    EXPECT_EQ(m_scanner.Count("close"), 0u);
}

TEST_F(ScannerTest, TestUnitReadyFailureDuringState10ClosesTheScanner)
{
    AlwaysStatus(Status(10, 48));
    // Result 2 is a check condition, so the caller gets the sense code 0x0401 in its place. The
    // failure ends the wait for state 10 and closes the scanner again, unlike the plain timeout,
    // which leaves it open.
    m_scanner.testUnitReadyResult = 2;
    m_scanner.lastAsc = 0x0401;
    CScanner s;
    EXPECT_EQ(s.OpenScanner(101, false), 0x0401);
    EXPECT_FALSE(s.IsScannerOpened());
    EXPECT_EQ(m_scanner.Count("close"), 1u);
}

TEST_F(ScannerTest, CloseScannerOnANeverOpenedObjectClearsTheReservationAndKeepsTheError)
{
    // The reservation is kept for the class, not for an object: one object makes it here and
    // another clears it.
    CScanner other;
    other.AttachHandle(100);
    ASSERT_EQ(other.ReserveScanner(false), 0);
    ASSERT_TRUE(CScanner::IsScannerReserved());
    CScanner s;
    m_scanner.openLibResult = -151;
    // The failed open leaves -151 in the object, and CloseScanner has to hand back that earlier
    // error instead of a fresh 0.
    ASSERT_EQ(s.OpenLibrary(), -151);
    // Emptied here so that the last check sees what CloseScanner alone sends, which is nothing.
    m_scanner.commands.clear();
    EXPECT_EQ(s.CloseScanner(false), -151);
    EXPECT_FALSE(CScanner::IsScannerReserved());
    EXPECT_TRUE(m_scanner.commands.empty());
}

TEST_F(ScannerTest, NestedReservationThrowsAndSendsNothing)
{
    // The true asks for the nesting check. The second call throws before it reaches the library,
    // so one "reserve" is recorded.
    EXPECT_EQ(m_s.ReserveScanner(true), 0);
    try {
        m_s.ReserveScanner(true);
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "This may never happen, is a programming error");
    }
    EXPECT_EQ(m_scanner.Count("reserve"), 1u);
    EXPECT_TRUE(Logged("Trying to reserve the scanner more than once (nested). This may never happen, is a programming error."));
    // The refused attempt leaves the first reservation in force, so one release succeeds. A second
    // release has nothing to release and throws without a library call.
    EXPECT_EQ(m_s.ReleaseScanner(true), 0);
    EXPECT_THROW(m_s.ReleaseScanner(true), const char*);
    EXPECT_EQ(m_scanner.Count("release"), 1u);
}

TEST_F(ScannerTest, UncheckedReservationCallsTheLibraryEveryTime)
{
    // With false a repeated reservation is no error, and both calls go to the library.
    EXPECT_EQ(m_s.ReserveScanner(false), 0);
    EXPECT_EQ(m_s.ReserveScanner(false), 0);
    EXPECT_EQ(m_scanner.Count("reserve"), 2u);
    m_scanner.reserveResult = 34;
    // A temporary object clears the shared reservation left by the two calls above. Without this
    // the final check could not show that a refused call, result 34, leaves the scanner
    // unreserved.
    CScanner().CloseScanner(false);
    EXPECT_EQ(m_s.ReserveScanner(false), 34);
    EXPECT_FALSE(CScanner::IsScannerReserved());
}

TEST_F(ScannerTest, RegisterAllScannersTakesAlreadyOpenAsSuccess)
{
    // A rescan that reports an open scanner does not stop the registration. Both listed scanners
    // are opened and closed again, which gives two of each command, while the library stays open
    // afterwards.
    m_scanner.rescanResult = QLN_SCAN_ALREADY_OPEN;
    m_scanner.scannerIds = {100, 101};
    m_scanner.displayName = "Scanner Q";
    m_scanner.hardwareType = 5;
    CScanner s;
    EXPECT_EQ(s.RegisterAllScanners(), 0);
    ASSERT_EQ(s.RegisteredScanners().size(), 2u);
    EXPECT_EQ(s.RegisteredScanners()[1].id, 101);
    EXPECT_EQ(s.RegisteredScanners()[1].name, "Scanner Q");
    EXPECT_EQ(s.RegisteredScanners()[1].hardwareType, 5);
    EXPECT_EQ(m_scanner.Count("open"), 2u);
    EXPECT_EQ(m_scanner.Count("close"), 2u);
    EXPECT_TRUE(s.IsLibraryOpened());
    EXPECT_EQ(s.GetRegisteredScannerCount(), 2);
}

TEST_F(ScannerTest, RegisterAllScannersStopsAtARescanFailure)
{
    m_scanner.rescanResult = QLN_SCAN_NO_SCANNER;
    CScanner s;
    EXPECT_EQ(s.RegisterAllScanners(), QLN_SCAN_NO_SCANNER);
    // The failed rescan returns before the list is walked, so no next scanner is asked for.
    EXPECT_EQ(m_scanner.Count("next"), 0u);
    EXPECT_TRUE(Logged("CScanner::RegisterAllScanners. scanRescanScsiBus failed: = -117"));
}

TEST_F(ScannerTest, GetRealErrorReplacesOnlyACheckCondition)
{
    m_scanner.lastAsc = 0x3A00;
    for (const int code : {0, 1, 3, -1001, 0x3A00, static_cast<int>(0x80370078u)}) {
        // GetRealError changes its argument in place, hence the copy. The values next to 2, a
        // library error and a suite error have to come back as they went in.
        int r = code;
        m_s.GetRealError(r);
        EXPECT_EQ(r, code);
    }
    int r = 2;
    m_s.GetRealError(r);
    EXPECT_EQ(r, 0x3A00);
}

TEST_F(ScannerTest, AttachHandleDropsTheCachedPages)
{
    Page(0xC1, 19) = 3;
    EXPECT_EQ(m_s.GetCameraCount(), 3);
    Page(0xC1, 19) = 4;
    // The page already says 4, but the count comes from the cached copy. Attaching a handle drops
    // that copy, and the next call reads the page again.
    EXPECT_EQ(m_s.GetCameraCount(), 3);
    m_s.AttachHandle(100);
    EXPECT_EQ(m_s.GetCameraCount(), 4);
}

TEST_F(ScannerTest, AnObjectGivesBackWhatItOpenedWhenItGoes)
{
    // The last two numbers are the scanner and library closes expected over the object's whole
    // life, explicit ones included. An attached handle was not opened by the object, so it gives 0
    // and 0.
    const struct {
        const char* name;
        std::function<void(CScanner&)> use;
        size_t closes;
        size_t libraryCloses;
    } cases[] = {
        {"a scanner opened", [](CScanner& s) { EXPECT_EQ(s.OpenScanner(100, false), 0); }, 1, 1},
        {"the library alone", [](CScanner& s) { EXPECT_EQ(s.OpenLibrary(), 0); }, 0, 1},
        {"a handle attached", [](CScanner& s) { s.AttachHandle(100); }, 0, 0},
        {"closed with the library",
         [](CScanner& s) {
             EXPECT_EQ(s.OpenScanner(100, false), 0);
             EXPECT_EQ(s.CloseScanner(true), 0);
         },
         1, 1},
        {"a scanner closed, the library kept",
         [](CScanner& s) {
             EXPECT_EQ(s.OpenScanner(100, false), 0);
             EXPECT_EQ(s.CloseScanner(false), 0);
         },
         1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts run on through all the cases, so each case is measured as a difference.
        const size_t closes = m_scanner.Count("close");
        const size_t libraryCloses = m_scanner.Count("closelib");
        {
            // The inner block makes the destructor run before the counts are compared. In the last
            // case CloseScanner(false) closes the scanner and the destructor then closes the
            // library.
            CScanner s;
            c.use(s);
        }
        EXPECT_EQ(m_scanner.Count("close") - closes, c.closes);
        EXPECT_EQ(m_scanner.Count("closelib") - libraryCloses, c.libraryCloses);
    }
}

}  // namespace
}  // namespace scannertest
