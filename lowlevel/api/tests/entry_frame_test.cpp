// The entry frame and the library entries: trace lines, handle rules, open
// counting, the scanner walk and the library reservation between processes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "QlnLowLevel.h"
#include "api/api_state.h"
#include "api/internal_entries.h"
#include "api_test_support.h"
#include "child_process.h"
#include "core/handle_table.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"

namespace qln::lowlevel::apitest {
namespace {

// The two scanners most tests here run with. As the tests show, SCANNER-A gets handle 100 and
// local number 1, SCANNER-B handle 101 and local number 2.
std::vector<ScannerSpec> TwoScanners() {
    return {{"SCANNER-A", 1, kRecordUsbSti}, {"SCANNER-B", 2, kRecordUsbSti}};
}

// An entry line carries one dash for each entry it is nested in, and its return line one dash
// more. So scanInit enters with none and returns with "-", while scanGetNextScanner, called inside
// it, enters with "-" and returns with "--".
TEST(ApiFrame, TraceLevelTwoShowsApiEntryAndReturnLinesWithNesting) {
    ApiRig rig(TwoScanners(), "[LOG]\nTRACELEVEL=2\n");
    ASSERT_EQ(scanOpenLib(), 0);
    // Scripted before scanInit because that entry opens the scanner itself; the trace shows its
    // scanOpenScanner call further down.
    rig.usb()->Push({.op = "Read", .data = {10}});
    rig.usb()->Push({.op = "InquiryPage", .result = -1});  // page 0xC1 fails: no pipeline, open succeeds
    int h = 0;
    ASSERT_EQ(scanInit(&h), 0);
    EXPECT_EQ(h, 100);
    const std::vector<std::string> lines = Lines(rig.Trace());
    // Compares line ends, since each line starts with the process tag. The blank that leads a
    // searched text fixes the depth: " Entering x" does not match a line ending in " -Entering x".
    // A missing line gives -1, which fails the order checks below.
    auto indexOf = [&](const std::string& end) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].size() >= end.size() && lines[i].compare(lines[i].size() - end.size(), end.size(), end) == 0)
                return static_cast<int>(i);
        return -1;
    };
    const int api = indexOf(" API called: scanInit");
    const int entry = indexOf(" Entering scanInit() ");
    const int innerEntry = indexOf(" -Entering scanGetNextScanner() ");
    const int innerReturn = indexOf(" --Return value from scanGetNextScanner()   : 0");
    const int outerReturn = indexOf(" -Return value from scanInit()   : 0");
    ASSERT_GE(api, 0);
    EXPECT_EQ(lines[static_cast<size_t>(api)], std::string(g_szProcessTag) + " API called: scanInit");
    EXPECT_GT(entry, api);
    EXPECT_GT(innerEntry, entry);
    EXPECT_GT(innerReturn, innerEntry);
    EXPECT_GT(outerReturn, innerReturn);
    EXPECT_GE(indexOf(" API called: scanOpenScanner"), 0);
    EXPECT_GE(indexOf(" -Return value from scanOpenLib()  : 0"), 0);
    // The depth is a global shared by the entries; one that did not take its step back would
    // indent the lines of later calls.
    EXPECT_EQ(g_iTraceDepth.load(), 0);
}

// At level 1 a successful scanOpenLib leaves no call or entry line, while a failing scanCloseLib
// still shows its return value and scanClose its entry.
TEST(ApiFrame, TraceLevelOneShowsFailuresAndLevelOneEntriesOnly) {
    ApiRig rig(TwoScanners(), "[LOG]\nTRACELEVEL=1\n");
    EXPECT_EQ(scanCloseLib(), -115);
    ASSERT_EQ(scanOpenLib(), 0);
    // No scanCloseLib follows the successful open, so the "Library closed at" line expected below
    // comes from this call.
    EXPECT_EQ(scanClose(), 0);
    const std::string trace = rig.Trace();
    EXPECT_FALSE(HasLine(trace, " API called: scanOpenLib"));
    EXPECT_FALSE(HasLine(trace, " Entering scanOpenLib()"));
    EXPECT_TRUE(HasLine(trace, " -Return value from scanCloseLib()  : -115"));
    EXPECT_TRUE(HasLine(trace, " Entering scanClose() "));
    EXPECT_NE(trace.find(" library opened at "), std::string::npos);
    EXPECT_NE(trace.find(" Library closed at "), std::string::npos);
    EXPECT_EQ(g_iTraceDepth.load(), 0);
}

// A negative handle gives -153 on open and close, an unregistered one -100, and a registered
// scanner that is not open -152 on close. scanGetScannerId makes no difference between negative
// and unknown, and the yes/no queries simply answer no.
TEST(ApiFrame, HandleRulesOfTheEntries) {
    ApiRig rig(TwoScanners());
    // Before the library is open nothing is registered: a value of 100 or
    // more is unknown even with an empty map.
    EXPECT_EQ(scanGetScannerId(150, nullptr), -100);
    ASSERT_EQ(scanOpenLib(), 0);
    char buffer[64];
    int a = 0, b = 0, o = 0;
    struct Case {
        const char* what;
        int got;
        int expect;
    };
    // The calls run here, from top to bottom, while the array is filled; the loop below only
    // compares. In the last two rows the comma operator makes the call first and then reads the
    // number it stored in a.
    const Case cases[] = {
        {"open negative", scanOpenScanner(-1), -153},
        {"close negative", scanCloseScanner(-7), -153},
        {"open unknown", scanOpenScanner(150), -100},
        {"close unknown", scanCloseScanner(199), -100},
        {"info unknown", scanGetScannerInfo(150, &a, &b, &o), -100},
        {"id unknown", scanGetScannerId(150, &a), -100},
        {"id negative", scanGetScannerId(-1, &a), -100},
        {"host ip unknown", scanGetHostIp(150, buffer, sizeof buffer), -100},
        {"host name unknown", scanGetHostName(150, buffer, sizeof buffer), -100},
        {"auto configured unknown", IsAutoConfigured(150) ? 1 : 0, 0},
        {"usb3 unknown", IsScannerUsb3Connected(150) ? 1 : 0, 0},
        {"pc ip unknown", GetPcIpAndMask(150, &a, &b) ? 1 : 0, 0},
        {"reboot unknown", scanCloseScannerAndReboot(150, 1), -100},
        {"close not open", scanCloseScanner(100), -152},
        {"host ip of a usb scanner", scanGetHostIp(100, buffer, sizeof buffer), 1},
        {"id of a handle", (scanGetScannerId(101, &a), a), 2},
        {"id of a local number", (scanGetScannerId(2, &a), a), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expect) << c.what;
    SetVedEruruReservationKey(150, nullptr);  // unknown: nothing happens
    // Returns 0 and not -119, so none of the refused calls above left a scanner counted as open.
    EXPECT_EQ(scanCloseLib(), 0);
}

TEST(ApiFrame, OpenLibIsCountedAndTheLastCloseClosesIt) {
    ApiRig rig(TwoScanners());
    EXPECT_EQ(scanCloseLib(), -115);
    ASSERT_EQ(scanOpenLib(), 0);
    ASSERT_EQ(scanOpenLib(), 0);
    EXPECT_EQ(rig.ObjectsMade(), 1);
    EXPECT_EQ(g_iLibraryOpenCount, 2);
    // Takes the count from 2 to 1; the object stays, and the scanner walk below still works.
    EXPECT_EQ(scanCloseLib(), 0);
    int h = 0, open = 0;
    EXPECT_EQ(scanGetNextScanner(&h, &open, 1), 0) << "still open after one close";
    EXPECT_EQ(scanCloseLib(), 0);
    EXPECT_EQ(g_pScanner, nullptr);
    // One close too many is refused and does not take the count below 0, so the next open starts
    // from 0 again.
    EXPECT_EQ(scanCloseLib(), -115);
    EXPECT_EQ(g_iLibraryOpenCount, 0);
    // A new open builds a new object.
    ASSERT_EQ(scanOpenLib(), 0);
    EXPECT_EQ(rig.ObjectsMade(), 2);
}

// A failed open counts nothing and keeps no object, so the caller has no close to make up for it.
TEST(ApiFrame, NoScannerFoundLeavesTheLibraryClosed) {
    ApiRig rig(std::vector<ScannerSpec>{});
    EXPECT_EQ(scanOpenLib(), -117);
    EXPECT_EQ(g_pScanner, nullptr);
    EXPECT_EQ(g_iLibraryOpenCount, 0);
    int h = 0, open = 0;
    EXPECT_EQ(scanGetNextScanner(&h, &open, 1), -117);
    EXPECT_EQ(scanInit(&h), -117);
}

TEST(ApiFrame, CloseLibWhileAScannerIsOpenIsRefused) {
    ApiRig rig(TwoScanners());
    ASSERT_EQ(scanOpenLib(), 0);
    rig.usb()->Push({.op = "Read", .result = 2});
    ASSERT_EQ(scanOpenScanner(101), 0);
    // The refusal changes nothing: the count stays 1 and the object lives on, so the same close
    // succeeds once the scanner is closed.
    EXPECT_EQ(scanCloseLib(), -119);
    EXPECT_EQ(g_iLibraryOpenCount, 1);
    EXPECT_NE(g_pScanner, nullptr);
    EXPECT_EQ(scanCloseScanner(101), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    EXPECT_EQ(g_pScanner, nullptr);
}

// A last argument of 1 starts the walk at the first scanner, 0 moves on to the next; here that is
// 100, 101, then -117.
TEST(ApiFrame, ScannerWalkGivesApiHandlesAndEndsWithoutTouchingTheHandle) {
    ApiRig rig(TwoScanners());
    ASSERT_EQ(scanOpenLib(), 0);
    int h = -1, open = -1;
    ASSERT_EQ(scanGetNextScanner(&h, &open, 1), 0);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(open, 0);
    ASSERT_EQ(scanGetNextScanner(&h, &open, 0), 0);
    EXPECT_EQ(h, 101);
    // A value no scanner has, to show that the step past the end writes no handle.
    h = 4711;
    EXPECT_EQ(scanGetNextScanner(&h, &open, 0), -117);
    EXPECT_EQ(h, 4711);
    EXPECT_EQ(scanGetNextId(1, 0), 1);
    int info1 = 0, info2 = 0, isOpen = -1;
    EXPECT_EQ(scanGetScannerInfo(101, &info1, &info2, &isOpen), 0);
    EXPECT_EQ(isOpen, 0);
}

TEST(ApiFrame, LibraryReservationBetweenProcesses) {
    ApiRig rig(TwoScanners());
    // The other process lists the scanners in the other order; handles are
    // the same in both processes all the same.
    rig.SetScanners({{"SCANNER-B", 1, kRecordUsbSti}, {"SCANNER-A", 2, kRecordUsbSti}});
    // The child takes the list set above, with SCANNER-B first, and has to stay alive after giving
    // its result, since the reservation is held by its process. A result of -1 stops the test at
    // the check for 100 below.
    ChildProcess holder([] {
        if (scanOpenLib() != 0 || !scanReserveLib())
            return -1;
        int h = 0, open = 0;
        // Handle of SCANNER-A: the second of this process's list.
        scanGetNextScanner(&h, &open, 1);
        scanGetNextScanner(&h, &open, 0);
        return h;
    });
    const int childHandleOfA = holder.WaitResult();
    ASSERT_GE(childHandleOfA, 100);

    rig.SetScanners(TwoScanners());
    // While the other process holds the library, opening, walking and closing all give -151, and
    // the refused open is not counted.
    EXPECT_EQ(scanOpenLib(), -151);
    EXPECT_EQ(g_iLibraryOpenCount, 0);
    EXPECT_FALSE(scanReleaseLib()) << "only the holder releases";
    EXPECT_FALSE(scanReserveLib());
    int h = 0, open = 0;
    EXPECT_EQ(scanGetNextScanner(&h, &open, 1), -151);
    EXPECT_EQ(scanClose(), -151);

    // The holder ends without scanReleaseLib; its reservation must go with the process for the
    // open below to succeed.
    holder.Kill();
    ASSERT_EQ(scanOpenLib(), 0);
    // SCANNER-A is first in this list but second in the child's, so equal handles show that they
    // do not follow the list position.
    ASSERT_EQ(scanGetNextScanner(&h, &open, 1), 0);
    EXPECT_EQ(h, childHandleOfA) << "SCANNER-A has the same handle in both processes";
    EXPECT_TRUE(scanReserveLib());
    EXPECT_TRUE(scanReleaseLib());
}

TEST(ApiFrame, UnitReservedByAnotherProcessGives34ToTheInternalEntries) {
    ApiRig rig(TwoScanners());
    ASSERT_EQ(scanOpenLib(), 0);
    // Drops this process's library state before the child starts; the child then starts the
    // library itself and reserves handle 100.
    api::ResetLibraryForTests();
    ChildProcess holder([] {
        if (!api::EnsureLibraryStarted())
            return -1;
        bool already = false;
        return static_cast<int>(g_pReservationStorage->ReserveUnit(100, true, &already));
    });
    ASSERT_GT(holder.WaitResult(), 0);
    ASSERT_EQ(scanOpenLib(), 0);
    ScriptPreparation(*rig.usb(), 0, 0);
    // Another process's reservation does not stop the open; it is the device entries below that
    // give 34.
    ASSERT_EQ(scanOpenScanner(100), 0);
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(101), 0);
    uint8_t buffer[16] = {};
    EXPECT_EQ(INTERNAL_scanSend(100, buffer, 4, 0x80, 0), 34);
    int got = -1;
    EXPECT_EQ(INTERNAL_scanReadImage(100, buffer, 16, &got), 34);
    // A refused read still writes the count: got goes from -1 to 0.
    EXPECT_EQ(got, 0);
    EXPECT_EQ(INTERNAL_scanReadBuffer(100, buffer, 1, 0x14, 0, 4), 34);
    EXPECT_EQ(INTERNAL_scanReadBuffer(100, buffer, 1, 0x13, 0, 4), 0) << "this buffer is not guarded";
    // Buffer 0x13 may be read from a reserved unit, as above, but not written. Local number 1
    // leads to the reserved handle 100.
    EXPECT_EQ(INTERNAL_scanWriteBuffer(1, buffer, 1, 0x13, 0, 4), 34) << "a local number is checked by its handle";
    EXPECT_EQ(INTERNAL_scanSend(101, buffer, 4, 0x80, 0), 0);
    // Just the send to 101 reached the device; the one to 100 was refused before it.
    EXPECT_EQ(rig.usb()->CallCount("Send"), 1);
}

// A data retriever's image read holds the API lock for its checks only: while
// the bytes arrive another thread takes the lock (a client's read served by
// the pipeline), and the bytes still reach the retriever's buffer.
TEST(ApiFrame, ARetrieversImageReadLeavesTheApiLockFreeDuringTheTransfer) {
    ApiRig rig(TwoScanners());
    ASSERT_EQ(scanOpenLib(), 0);
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    rig.usb()->Push({.op = "Read", .data = {1, 2, 3, 4, 5, 6}});
    std::mutex mx;
    std::condition_variable cv;
    bool taken = false;
    bool lockFree = false;
    std::thread other;
    // Runs inside the device's read, so the transfer cannot end before the other thread has had
    // its chance at the API lock.
    rig.usb()->onDeviceCall = [&](const std::string& op) {
        if (op != "Read")
            return;
        other = std::thread([&] {
            // Taken before the flag is set, so taken means that the API lock was really free. The
            // wait below gives up mx meanwhile, which lets this thread set the flag.
            std::lock_guard<CThreadLock> lock(api::ApiLock());
            std::lock_guard<std::mutex> l(mx);
            taken = true;
            cv.notify_all();
        });
        // Bounded only so that a lock still held fails the test instead of hanging it.
        std::unique_lock<std::mutex> l(mx);
        lockFree = cv.wait_for(l, std::chrono::seconds(20), [&] { return taken; });
    };
    uint8_t buffer[16] = {};
    int got = -1;
    EXPECT_EQ(INTERNAL_scanReadImage(100, buffer, sizeof buffer, &got), 0);
    // Joined after the read and not in the hook: with the API lock held during the transfer, the
    // thread could get it only once the read had returned, and a join in the hook would never end.
    if (other.joinable())
        other.join();
    // The hook refers to locals that are destroyed before the rig, so it must not stay set.
    rig.usb()->onDeviceCall = nullptr;
    EXPECT_TRUE(lockFree) << "the API lock was held while the bytes arrived";
    EXPECT_EQ(got, 6);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// A data retriever whose scanner was closed meanwhile (the retriever's own
// check, made with the read's checks under the API lock) reads nothing.
TEST(ApiFrame, ARetrieversImageReadOfAScannerNoLongerItsReadsNothing) {
    ApiRig rig(TwoScanners());
    ASSERT_EQ(scanOpenLib(), 0);
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    // Static, so that the callback can write it without a capture.
    static std::atomic<int> asked{-1};
    // Counted after the open, so that reads made while opening do not blur the comparison below.
    const int reads = rig.usb()->CallCount("Read");
    uint8_t buffer[16] = {};
    int got = -1;
    // The callback is asked with local number 1 although the entry was given handle 100. Its false
    // ends the read with -151 and a count of 0, before the device is called.
    EXPECT_EQ(INTERNAL_scanReadImage(100, buffer, sizeof buffer, &got,
                                     [](int n) {
                                         asked = n;
                                         return false;
                                     }),
              -151);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(asked.load(), 1) << "asked with the local number";
    EXPECT_EQ(rig.usb()->CallCount("Read"), reads);
    rig.usb()->Push({.op = "Read", .data = {7, 8}});
    // The same call with a callback that agrees goes through and reports the 2 bytes that arrived,
    // not the 16 asked for.
    EXPECT_EQ(INTERNAL_scanReadImage(100, buffer, sizeof buffer, &got, [](int) { return true; }), 0);
    EXPECT_EQ(got, 2);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
