// The command thread: one command at a time, the exception path, the bounded
// wait, the close and reopen of a scanner that went bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "core/trace_stream.h"
#include "lowlevel/settings/data_folders.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/winerror.h"
#include "scanner/scanner_results.h"
#include "scanner_test_support.h"
#include "settings_internal.h"

namespace qln::lowlevel::testing {
namespace {

TEST(CommandThread, RunsPostedCommandsOneAtATimeOnOneThread) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}, {2, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(2), 0);
    for (int i = 0; i < 200; ++i)
        rig.scsi->Push({.op = "TestUnitReady", .delayMs = 0});

    std::atomic<int> failures{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                int rc = (i % 2) ? rig.scanner->scanTestUnitReady(1) : rig.scanner->scanTestUnitReady(2);
                uint8_t inq[36];
                if (rc != 0 || rig.scanner->scanInquiry(t % 2 ? 1 : 2, inq, sizeof inq) != 0)
                    ++failures;
            }
        });
    }
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(failures.load(), 0);

    std::set<uint32_t> threads;
    int devices = 0;
    for (ScriptedTransport* t : {rig.scsi, rig.usb}) {
        EXPECT_EQ(t->MaxInFlight(), 1);
        for (auto& c : t->Calls()) {
            threads.insert(c.thread);
            devices += c.op != "OpenDevice";
        }
    }
    EXPECT_EQ(devices, 400);
    EXPECT_EQ(threads.size(), 1u) << "every command runs on the one command thread";
    EXPECT_EQ(*threads.begin(), rig.scanner->CommandThreadId());
    EXPECT_EQ(rig.ownerField, 0u) << "the device lock is given back after each USB command";
}

TEST(CommandThread, ExceptionEndsCommandWithFiveAndNextCommandStartsNewThread) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}, {2, kRecordUsbSti}});
    // A USB record with a device but no open connection: no list recovery follows.
    rig.scanner->Table()[2].deviceHandle = 7;
    const uint32_t first = rig.scanner->CommandThreadId();
    ASSERT_NE(first, 0u);
    ASSERT_EQ(rig.list->rebuilds.load(), 1);

    rig.usb->Push({.op = "Send", .raise = true});
    uint8_t payload[4] = {1, 2, 3, 4};
    EXPECT_EQ(rig.scanner->scanSend(2, payload, sizeof payload, 0x80, 1), kScanCommandException);
    EXPECT_EQ(rig.ownerField, 0u);
    {
        // Another holder can take the device lock at once: it was released.
        auto other = plat::NamedMutex::CreateOrOpen(kDeviceMutexName);
        uint32_t w = plat::kWaitFailed;
        std::thread([&] {
            w = other->Wait(0);
            if (w == plat::kWaitObject0)
                other->Release();
        }).join();
        EXPECT_EQ(w, plat::kWaitObject0);
    }

    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    const uint32_t second = rig.scanner->CommandThreadId();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first) << "the next command ran on a new thread";
    EXPECT_EQ(rig.list->rebuilds.load(), 2) << "the new thread built the scanner list again";
    auto calls = rig.scsi->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().thread, second);
}

TEST(CommandThread, ExceptionOnOpenUsbScannerRecoversTheListAndPostsAgain) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.list->recoverResult = 0;
    rig.usb->Push({.op = "TestUnitReady", .raise = true});
    const int rc = rig.scanner->scanTestUnitReady(1);
    EXPECT_EQ(rig.list->recoveries.load(), 1);
    // After the rebuild the record holds no device: the reposted command finds
    // the scanner closed.
    EXPECT_EQ(rc, kScanNotOpen);
}

TEST(CommandThread, ExceptionOnOpenUsbScannerWithFailedRecoveryGivesConnectionLost) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.usb->Push({.op = "TestUnitReady", .raise = true});
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanConnectionLost);
    EXPECT_EQ(rig.list->recoveries.load(), 1);
}

TEST(CommandThread, HungTransportCallReturnsTimeoutAndLeavesTheCallerBufferAlone) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Gate gate;
    ScannerRig rig({{1, kRecordScsiSti}}, /*commandWaitMs=*/5000);
    rig.scsi->Push({.op = "Inquiry", .data = {0xAA, 0xBB, 0xCC}, .gate = &gate});

    uint8_t buffer[3] = {1, 2, 3};
    int rc = 0;
    std::thread poster([&] { rc = rig.scanner->scanInquiry(1, buffer, sizeof buffer); });
    gate.WaitEntered();
    clock.clock().Advance(4999);
    // Still inside the bound: the poster waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.clock().Advance(2);
    poster.join();
    EXPECT_EQ(rc, kScanThreadTimeout);

    // While the call hangs, the next command is not sent either.
    // The wait starts whenever the thread gets to it (late on a busy
    // machine): keep moving the clock until it has ended.
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        rc = rig.scanner->scanTestUnitReady(1);
        secondDone = true;
    });
    while (!secondDone) {
        clock.clock().Advance(5001);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    second.join();
    EXPECT_EQ(rc, kScanThreadTimeout);
    EXPECT_EQ(rig.scsi->CallCount("TestUnitReady"), 0);

    gate.Open();
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    EXPECT_EQ(rig.scsi->CallCount("TestUnitReady"), 1);
    EXPECT_EQ(buffer[0], 1) << "a command that ended late does not write into the caller's buffer";
    EXPECT_EQ(buffer[2], 3);
}

TEST(CommandThread, TheEndOfTheObjectAbortsATransferThatOutlastsTheCommandWait) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Gate gate;
    ScannerRig rig({{1, kRecordScsiSti}}, /*commandWaitMs=*/5000);
    std::atomic<int> aborts{0};
    rig.scsi->onAbort = [&] {  // the transfer ends when it is aborted
        ++aborts;
        gate.Open();
    };
    rig.scsi->Push({.op = "TestUnitReady", .gate = &gate});
    int rc = 0;
    std::thread poster([&] { rc = rig.scanner->scanTestUnitReady(1); });
    gate.WaitEntered();
    clock.clock().Advance(5001);
    poster.join();
    ASSERT_EQ(rc, kScanThreadTimeout);

    std::atomic<bool> ended{false}, began{false};
    uint64_t endedAt = 0, start = 0;
    std::thread closer([&] {
        // the wait is measured from the closer's own start: on a loaded
        // machine the thread may begin well after the clock started moving
        start = clock.clock().NowMs();
        began = true;
        rig.scanner.reset();
        endedAt = clock.clock().NowMs();
        ended = true;
    });
    while (!began)
        std::this_thread::yield();
    auto advanceUntil = [&](uint64_t limit) {
        while (!ended && clock.clock().NowMs() - start < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock.clock().Advance(100);
        }
    };
    // Move the clock just past the command wait, then hold it: the abort
    // needs no more time to pass, so a closer that gets the processor late
    // (a loaded machine) still ends at the time the wait ran out.
    advanceUntil(5000 + 100);
    for (int i = 0; i < 20000 && !ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    advanceUntil(600000);
    if (!ended)
        gate.Open();  // let it end, then report
    closer.join();
    ASSERT_TRUE(ended.load());
    EXPECT_EQ(aborts.load(), 1);
    EXPECT_GE(endedAt - start, 5000u) << "the command is given its wait before the abort";
    EXPECT_LE(endedAt - start, 5000u + 3000u) << "and aborted soon after it";
}

TEST(CommandThread, CommandWaitBoundIsConfigurable) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Gate gate;
    ScannerRig rig({{1, kRecordScsiSti}});
    rig.scanner->SetCommandWaitMs(200);
    rig.scsi->Push({.op = "TestUnitReady", .delayMs = 150});
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0) << "a delay inside the bound is waited for";
    rig.scsi->Push({.op = "TestUnitReady", .gate = &gate});
    int rc = 0;
    std::thread poster([&] { rc = rig.scanner->scanTestUnitReady(1); });
    gate.WaitEntered();
    clock.clock().Advance(201);
    poster.join();
    EXPECT_EQ(rc, kScanThreadTimeout);
    gate.Open();
}

TEST(CommandThread, BadScannerIsClosedAndReopenedBeforeItsNextCommand) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}, {2, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    ScannerRecord& r = rig.scanner->Table()[1];
    ASSERT_EQ(r.openCount.load(), 2);

    rig.usb->Push({.op = "TestUnitReady", .result = 1167, .lastAsc = 1167, .loseDevice = true});
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 1167);
    EXPECT_FALSE(r.openFlag.load()) << "both connections were closed";
    EXPECT_EQ(r.openCount.load(), 0);
    EXPECT_EQ(rig.scanner->PendingReopens(), 2);
    EXPECT_EQ(rig.usb->CallCount("CloseDevice"), 1);

    // Commands for other scanners run as usual and reopen nothing.
    EXPECT_EQ(rig.scanner->scanOpenScanner(2), 0);
    EXPECT_EQ(rig.scanner->scanTestUnitReady(2), 0);
    EXPECT_EQ(rig.scanner->PendingReopens(), 2);

    const int opensBefore = rig.usb->CallCount("OpenDevice");
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    // The first reopen opens the device again, the second reuses it.
    EXPECT_EQ(rig.usb->CallCount("OpenDevice"), opensBefore + 1);
    EXPECT_EQ(r.openCount.load(), 2);
    EXPECT_TRUE(r.openFlag.load());
    EXPECT_FALSE(r.deviceLost.load());
    EXPECT_EQ(rig.scanner->PendingReopens(), 0);
}

TEST(CommandThread, ClientCloseCountsAsOneOfTheConnectionsToReopen) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.usb->Push({.op = "TestUnitReady", .result = 1167, .loseDevice = true});
    rig.scanner->scanTestUnitReady(1);
    ASSERT_EQ(rig.scanner->PendingReopens(), 2);
    EXPECT_EQ(rig.scanner->scanCloseScanner(1), 0);
    EXPECT_EQ(rig.scanner->PendingReopens(), 1);
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    EXPECT_EQ(rig.scanner->Table()[1].openCount.load(), 1);
}

TEST(CommandThread, FailedReopenAnswersWithoutExecutingTheCommand) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordUsbSti}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.usb->Push({.op = "TestUnitReady", .result = 1167, .loseDevice = true});
    rig.scanner->scanTestUnitReady(1);
    rig.usb->openResult = kScanDeviceLost;
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanDeviceLost);
    EXPECT_EQ(rig.usb->CallCount("TestUnitReady"), 1) << "the command itself was not executed";
    EXPECT_EQ(rig.scanner->PendingReopens(), 1);
    rig.usb->openResult = 0;
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    EXPECT_EQ(rig.scanner->PendingReopens(), 0);
}

TEST(CommandThread, NetworkCommandWithBrokenConnectionIsPostedOnceMore) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordNetwork}});
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.ethernet->Push({.op = "Send", .result = 2, .lastAsc = 0x2C00, .loseDevice = true});
    rig.ethernet->Push({.op = "Send", .result = 0});
    uint8_t d[2] = {};
    EXPECT_EQ(rig.scanner->scanSend(1, d, sizeof d, 0x80, 0), 0) << "the second attempt's result";
    EXPECT_EQ(rig.ethernet->CallCount("Send"), 2);
    EXPECT_EQ(rig.ethernet->CallCount("PingScanner"), 1);

    // Without an answer to the ping the retry and every later command give
    // the lost connection (the handle itself stays valid).
    rig.ethernet->Push({.op = "Send", .result = 2, .lastAsc = 0x2C00, .loseDevice = true});
    rig.ethernet->pingAnswers = false;
    EXPECT_EQ(rig.scanner->scanSend(1, d, sizeof d, 0x80, 0), kScanConnectionLost);
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), kScanConnectionLost);
    EXPECT_EQ(rig.ethernet->CallCount("Send"), 3);
    EXPECT_EQ(rig.ethernet->CallCount("TestUnitReady"), 0);
}

TEST(CommandThread, RecordOfTypeZeroOpensWithUnknownHandle) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordScsiSti}});
    EXPECT_EQ(rig.scanner->scanOpenScanner(5), kScanUnknownHandle);
    EXPECT_FALSE(rig.scanner->Table()[5].deviceLost.load()) << "nothing changed on the empty record";
    EXPECT_EQ(rig.scanner->scanTestUnitReady(5), kScanNoScanner);
    EXPECT_EQ(rig.scanner->scanOpenScanner(150), kScanUnknownHandle) << "outside the table";
}

}  // namespace
}  // namespace qln::lowlevel::testing

namespace qln::lowlevel::testing {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CommandThread, TracesPostingTheExceptionPathAndTheRestart) {
    plat::testing::TempRoot root;
    internal::ResetSettingsCachesForTesting();
    const std::string path = root.sub("trace.log");
    const int level = g_iTraceLevel.load();
    g_iTraceLevel = 1;
    OpenTraceStream(path, false);
    {
        ScannerRig rig({{1, kRecordScsiSti}});
        rig.scsi->Push({.op = "Send", .raise = true});
        uint8_t d[1] = {};
        EXPECT_EQ(rig.scanner->scanSend(1, d, 1, 0x80, 1), kScanCommandException);
        EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    }
    CloseTraceStream();
    g_iTraceLevel = level;
    const std::string trace = ReadFile(path);
    EXPECT_NE(trace.find(" sendAndWait CMD_SEND(13)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" Handle 1 Exception in scanSend()"), std::string::npos);
    // The error report names the scanner by its index and the operation.
    const std::string report = ReadFile(GetLibraryErrorLogPath().string());
    EXPECT_NE(report.find("Handle 1"), std::string::npos) << report;
    EXPECT_NE(report.find("Exception in scanSend()"), std::string::npos) << report;
    internal::ResetSettingsCachesForTesting();
    EXPECT_NE(trace.find(" BasicSTIScannerProc exception in command 13 - Type 0x80 - Qual 0x1"), std::string::npos);
    EXPECT_NE(trace.find("Command thread has died. Exitcode= 5"), std::string::npos);
    EXPECT_NE(trace.find(" sendAndWait done CMD_TEST_UNIT_READY(18) m_ret=0 t="), std::string::npos);
    EXPECT_NE(trace.find(" BasicSTIScannerProc ended by CMD_KILL"), std::string::npos);
}

TEST(CommandThread, ExceptionInTheOpenOfAUsbScannerIsReported) {
    plat::testing::TempRoot root;
    internal::ResetSettingsCachesForTesting();
    {
        ScannerRig rig({{1, kRecordUsbSti}});
        rig.usb->openRaises = true;
        EXPECT_NE(rig.scanner->scanOpenScanner(1), kScanOk);
    }
    const std::string report = ReadFile(GetLibraryErrorLogPath().string());
    EXPECT_NE(report.find("Handle 1"), std::string::npos) << report;
    EXPECT_NE(report.find("Exception in OpenUsbScanner()"), std::string::npos) << report;
    internal::ResetSettingsCachesForTesting();
}

}  // namespace
// Image reads share one buffer between reads; a read that outlasted the
// command wait keeps its own, for the thread writes into it when the call
// ends late, while the next read is already posted (with a larger length, so
// a shared buffer would have been moved away under the late write).
TEST(CommandThread, ImageReadsReuseABufferButNotOneALateCallStillWrites) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Gate gate;
    ScannerRig rig({{1, kRecordScsiSti}}, /*commandWaitMs=*/5000);
    rig.scsi->Push({.op = "Read", .data = {1, 2, 3, 4}});
    rig.scsi->Push({.op = "Read", .data = std::vector<uint8_t>(64, 0xAA), .gate = &gate});
    rig.scsi->Push({.op = "Read", .data = {7, 8, 9}});
    rig.scsi->Push({.op = "Read", .data = {5, 6}});

    std::vector<uint8_t> first(8, 0xEE);
    int got = 0;
    ASSERT_EQ(rig.scanner->scanRead(1, first.data(), 8, 0, 0, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));

    std::vector<uint8_t> late(64, 0x11);
    int rc = 0;
    std::thread poster([&] { rc = rig.scanner->scanRead(1, late.data(), 64, 0, 0, &got); });
    gate.WaitEntered();
    clock.clock().Advance(5001);
    poster.join();
    EXPECT_EQ(rc, kScanThreadTimeout);

    std::vector<uint8_t> next(4096, 0xEE);
    int nextGot = 0;
    std::thread reader([&] { rc = rig.scanner->scanRead(1, next.data(), 4096, 0, 0, &nextGot); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();  // the late call writes its 64 bytes now
    reader.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(nextGot, 3);
    EXPECT_EQ(next[0], 7);
    EXPECT_EQ(next[2], 9);
    EXPECT_EQ(next[3], 0xEE) << "only the bytes received are handed back";
    EXPECT_EQ(late[0], 0x11) << "the late call does not write into its caller's buffer";

    std::vector<uint8_t> last(2, 0);
    ASSERT_EQ(rig.scanner->scanRead(1, last.data(), 2, 0, 0, &got), 0);
    EXPECT_EQ(last, (std::vector<uint8_t>{5, 6}));
}

TEST(CommandThread, ImageReadsInPlaceReachTheCallerOnlyWhileItWaitsAndLeaveNoUnreportedBytes) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Gate gate;
    ScannerRig rig({{1, kRecordScsiSti}}, /*commandWaitMs=*/5000);
    rig.scsi->inPlace = true;
    rig.scsi->Push({.op = "Read", .data = {1, 2, 3, 4}});
    rig.scsi->Push({.op = "Read", .data = std::vector<uint8_t>(64, 0xAA), .gate = &gate});
    rig.scsi->Push({.op = "Read", .data = {7, 8, 9, 10}, .handOut = 2});

    std::vector<uint8_t> first(8, 0xEE);
    int got = 0;
    ASSERT_EQ(rig.scanner->scanRead(1, first.data(), 8, 0, 0, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(first, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));

    // A read that outlasts the command wait: once the entry has returned,
    // the late transfer no longer reaches the caller's buffer.
    std::vector<uint8_t> late(64, 0x11);
    int rc = 0;
    std::thread poster([&] { rc = rig.scanner->scanRead(1, late.data(), 64, 0, 0, &got); });
    gate.WaitEntered();
    clock.clock().Advance(5001);
    poster.join();
    EXPECT_EQ(rc, kScanThreadTimeout);

    // Four bytes written, two handed out (the rest proved wrong): those two
    // are cleared, nothing past them is touched.
    std::vector<uint8_t> next(8, 0xEE);
    int nextGot = 0;
    std::thread reader([&] { rc = rig.scanner->scanRead(1, next.data(), 8, 0, 0, &nextGot); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Open();
    reader.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(nextGot, 2);
    EXPECT_EQ(next, (std::vector<uint8_t>{7, 8, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(std::count(late.begin(), late.end(), uint8_t{0x11}), 64)
        << "the late call does not write into its caller's buffer";
}


// A network scanner's reads, sends and buffer transfers over the command
// channel run on the caller's thread when the transport takes the caller's
// deadline (no hand-over to the command thread and back); every other
// command, and every command of a transport without deadlines, runs on the
// command thread.
TEST(CommandThread, NetworkImageReadsRunOnTheCallerWithinTheCommandWait) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    ScannerRig rig({{1, kRecordNetwork}}, /*commandWaitMs=*/5000);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    const uint32_t caller = plat::CurrentThreadId();
    const uint32_t thread = rig.scanner->CommandThreadId();
    ASSERT_NE(caller, thread);
    auto threadOfLast = [&](const char* op) {
        auto calls = rig.ethernet->Calls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == op)
                return it->thread;
        return 0u;
    };
    rig.ethernet->inPlace = true;
    struct Case {
        bool takesDeadline;
        int dataType;
        int qualifier;
        bool onCaller;
    };
    for (const Case c : {Case{true, 0, 0, true}, Case{true, 0x80, 0, true}, Case{false, 0, 0, false},
                         Case{false, 0x80, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << "deadline " << c.takesDeadline << ", type " << c.dataType
                                          << ", qualifier " << c.qualifier);
        rig.ethernet->takesDeadline = c.takesDeadline;
        rig.ethernet->Push({.op = "Read", .data = {1, 2, 3}});
        std::vector<uint8_t> buffer(8, 0xEE);
        int got = 0;
        ASSERT_EQ(rig.scanner->scanRead(1, buffer.data(), 8, c.dataType, c.qualifier, &got), 0);
        EXPECT_EQ(got, 3);
        EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        EXPECT_EQ(threadOfLast("Read"), c.onCaller ? caller : thread);
    }
    // The caller's read had the deadline of the command wait, cleared after it.
    const std::vector<uint64_t> deadlines = rig.ethernet->Deadlines();
    EXPECT_NE(std::find(deadlines.begin(), deadlines.end(), clock.clock().NowMs() + 5000), deadlines.end());
    ASSERT_FALSE(deadlines.empty());
    EXPECT_EQ(deadlines.back(), 0u);

    rig.ethernet->takesDeadline = true;
    uint8_t bytes[4] = {5, 6, 7, 8};
    EXPECT_EQ(rig.scanner->scanSend(1, bytes, sizeof bytes, 0x80, 0), 0);
    EXPECT_EQ(threadOfLast("Send"), caller);
    EXPECT_EQ(rig.scanner->scanWriteBuffer(1, bytes, 1, 0x10, 0, sizeof bytes), 0);
    EXPECT_EQ(threadOfLast("WriteBuffer"), caller);
    rig.ethernet->Push({.op = "ReadBuffer", .data = {4, 3}});
    EXPECT_EQ(rig.scanner->scanReadBuffer(1, bytes, 1, 0x10, 0, 2), 0);
    EXPECT_EQ(threadOfLast("ReadBuffer"), caller);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    EXPECT_EQ(threadOfLast("TestUnitReady"), thread);
    EXPECT_EQ(rig.ethernet->MaxInFlight(), 1);
}

// The idle command thread sleeps through reads that run on the caller: a
// read that ends there frees the slot without waking the thread (a wake-up per
// read would cost a processor hand-over each time). A command for the thread
// still wakes it.
TEST(CommandThread, NetworkImageReadsOnTheCallerLeaveTheIdleThreadAsleep) {
    plat::testing::TempRoot root;
    ScannerRig rig({{1, kRecordNetwork}}, /*commandWaitMs=*/5000);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.ethernet->takesDeadline = true;
    const uint32_t thread = rig.scanner->CommandThreadId();
    // The thread's context switches so far, from the kernel's count.
    auto switches = [thread] {
        std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
        std::string line;
        long total = 0;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                total += std::stol(line.substr(line.find(':') + 1));
        return total;
    };
    constexpr int kReads = 200;
    const long before = switches();
    for (int i = 0; i < kReads; ++i) {
        rig.ethernet->Push({.op = "Read", .data = {static_cast<uint8_t>(i)}});
        uint8_t byte = 0xEE;
        int got = 0;
        ASSERT_EQ(rig.scanner->scanRead(1, &byte, 1, 0, 0, &got), 0);
        ASSERT_EQ(got, 1);
        ASSERT_EQ(byte, static_cast<uint8_t>(i));
    }
    EXPECT_LT(switches() - before, kReads / 10) << "the idle thread was woken by reads it did not run";
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
    auto calls = rig.ethernet->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().op, "TestUnitReady");
    EXPECT_EQ(calls.back().thread, thread);
}

// A read on the caller that ends after the command wait gives the wait's
// time-out; one that throws ends with 5; the command thread goes on serving.
TEST(CommandThread, NetworkImageReadOnTheCallerKeepsTheTimeOutAndTheExceptionResult) {
    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    Gate gate;
    ScannerRig rig({{1, kRecordNetwork}}, /*commandWaitMs=*/5000);
    ASSERT_EQ(rig.scanner->scanOpenScanner(1), 0);
    rig.ethernet->takesDeadline = true;
    rig.ethernet->Push({.op = "Read", .data = {1, 2}, .gate = &gate});
    rig.ethernet->Push({.op = "Read", .raise = true});
    rig.ethernet->Push({.op = "Read", .data = {9}});

    std::vector<uint8_t> buffer(4, 0);
    int got = 0;
    int rc = 0;
    std::thread reader([&] { rc = rig.scanner->scanRead(1, buffer.data(), 4, 0, 0, &got); });
    gate.WaitEntered();
    clock.clock().Advance(5001);
    gate.Open();
    reader.join();
    EXPECT_EQ(rc, kScanThreadTimeout);

    const uint32_t thread = rig.scanner->CommandThreadId();
    EXPECT_EQ(rig.scanner->scanRead(1, buffer.data(), 4, 0, 0, &got), kScanCommandException);
    EXPECT_EQ(rig.scanner->CommandThreadId(), thread) << "the command thread did not run the read";
    EXPECT_EQ(rig.scanner->scanRead(1, buffer.data(), 4, 0, 0, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(rig.scanner->scanTestUnitReady(1), 0);
}

}  // namespace qln::lowlevel::testing
