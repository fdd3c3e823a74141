// The window, scan, send and read entries over a scripted scanner object:
// reservations, the stop, the reservation key, what reads add to answers,
// the pipeline routes and the bounds on bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "QlnLowLevel.h"
#include "accounting/accounting.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "core/reservation_storage.h"
#include "platform/clock.h"
#include "scan_test_support.h"
#if __has_include("errors/ErrorTables.h")
#include "errors/ErrorTables.h"
#endif

namespace qln::lowlevel::scantest {
namespace {

constexpr int kHandle = 100;  // FAKE-1, local scanner 1

class ScanEntries : public ::testing::Test {
protected:
    ScanRig rig{"[LOG]\nTRACELEVEL=2\n"};
    // At 300 dpi this is 2400 pixels across and 600 lines down, in grey with one byte a pixel, so
    // one line has 2400 bytes.
    std::vector<uint8_t> window = MakeWindow(300, 8 * 1200, 2 * 1200, false, 8);
    void SetUp() override { ASSERT_EQ(scanOpenLib(), 0); }
    void TearDown() override { scanCloseLib(); }
    FakeScanner& scanner() { return rig.scanner(); }
    // Sends the shortest window list, a single identifier 0, for tests that care only about the
    // result.
    int Scan() {
        uint8_t list = 0;
        return scanScan(kHandle, &list, 1);
    }
};

// A process that holds a unit reservation until it is told to end.
class OtherHolder {
public:
    // Two pipes tie the processes together: the child reports on the first that it has the unit,
    // then waits on the second until the parent closes its end. When the constructor returns, the
    // unit is held by another process.
    explicit OtherHolder(int apiHandle) {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        m_pid = fork();
        if (m_pid == 0) {
            // The child has to give up its copy of the write end of the second pipe. Otherwise the
            // read that waits for the parent would never see the end of the pipe.
            close(up[0]);
            close(down[1]);
            // The child books through a storage object of its own, not the global one it inherited
            // from the parent across the fork.
            CReservationStorage own;
            bool already = false;
            // The reservation returns the process that owns the unit, so success means getting
            // back the child's own process id.
            const char ok = own.ReserveUnit(apiHandle, false, &already) == static_cast<uint32_t>(getpid()) ? 1 : 0;
            (void)!write(up[1], &ok, 1);
            // Blocks until the parent closes its end; nothing is ever written to this pipe, so the
            // end of the pipe is the signal.
            char c;
            (void)!read(down[0], &c, 1);
            own.ReleaseUnitIfOwned(apiHandle, static_cast<uint32_t>(getpid()), false);
            // Skips the destructors and the test framework that were copied from the parent.
            _exit(0);
        }
        // With the parent's write end closed, a child that dies early ends the read below with 0
        // bytes instead of leaving it blocked.
        close(up[1]);
        close(down[0]);
        m_down = down[1];
        char ok = 0;
        EXPECT_EQ(read(up[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        close(up[0]);
    }
    ~OtherHolder() {
        // Closing the pipe lets the child release the unit and exit. Since the parent then waits
        // for that exit, the unit is free once the destructor returns.
        close(m_down);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

private:
    pid_t m_pid = -1;
    int m_down = -1;
};

TEST_F(ScanEntries, TheWindowReservesTheUnitAndTheScanNeedsThatReservation) {
    EXPECT_EQ(Scan(), 34) << "no window, no reservation of this process";
    EXPECT_TRUE(scanner().Calls("Scan").empty());

    // A known positive speed, set before the scan so that the change of sign can be seen.
    g_pReservationStorage->SetUnitScanSpeed(kHandle, 90);
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    // The window entry took the reservation by itself; the test never asks for it.
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(kHandle), g_dwMyProcessId.load());
    ASSERT_EQ(scanner().Calls("SetWindow").size(), 1u);
    EXPECT_EQ(scanner().Calls("SetWindow")[0].data, window);
    EXPECT_TRUE(g_bAccountingPending.load());

    // Two identifiers show that the list is passed on with its full length and in order.
    uint8_t list[2] = {0x01, 0x00};
    EXPECT_EQ(scanScan(kHandle, list, 2), 0);
    ASSERT_EQ(scanner().Calls("Scan").size(), 1u);
    EXPECT_EQ(scanner().Calls("Scan")[0].data, std::vector<uint8_t>({0x01, 0x00}));
    // The sign of the stored speed carries the mark and its size survives: 90 becomes -90.
    EXPECT_EQ(g_pReservationStorage->GetUnitScanSpeed(kHandle), -90) << "marked in progress";
    // A second scan must not flip the sign again, which would turn -90 back into 90 and lose the
    // mark.
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(g_pReservationStorage->GetUnitScanSpeed(kHandle), -90) << "stays negative";
}

TEST_F(ScanEntries, AnotherProcessHoldingTheUnitBlocksWindowScanImageReadsAndSendsButNotStatusReads) {
    {
        // Lives in an inner block so that its destructor has released the unit before the last
        // window below.
        OtherHolder other(kHandle);
        EXPECT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 34);
        EXPECT_EQ(Scan(), 34);
        uint8_t buffer[16];
        int got = -1;
        EXPECT_EQ(scanRead(kHandle, buffer, 16, 0, 0, &got), 34);
        // Type 0xFE is guarded like image data, type 0, whereas the status read of type 0x80
        // passes without the reservation.
        EXPECT_EQ(scanRead(kHandle, buffer, 16, 0xFE, 0, &got), 34);
        EXPECT_EQ(scanRead(kHandle, buffer, 16, 0x80, 0, &got), 0);
        EXPECT_EQ(scanSend(kHandle, buffer, 4, 0x2A, 0), 34);
        // The exception depends on the data type together with the qualifier; the send of type
        // 0x2A just before is refused.
        EXPECT_EQ(scanSend(kHandle, buffer, 4, 0xF0, 0x10), 0) << "the one send that passes";
        EXPECT_TRUE(scanner().Calls("SetWindow").empty());
        EXPECT_TRUE(scanner().Calls("Scan").empty());
    }
    // The holder has given it back.
    EXPECT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
}

TEST_F(ScanEntries, TheStopNeedsTheUnitAndGivesTheAutomaticReservationBack) {
    // Without a window this process holds nothing, so even a stop is refused. It might end a scan
    // that belongs to somebody else.
    EXPECT_EQ(scanSend(kHandle, nullptr, 0, 0x80, 1), 34);
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_EQ(Scan(), 0);
    EXPECT_EQ(scanSend(kHandle, nullptr, 0, 0x80, 2), 0);
    const auto sends = scanner().Calls("Send");
    ASSERT_EQ(sends.size(), 1u) << "a scanner without pipeline gets the stop once";
    EXPECT_EQ(sends[0].dataType, 0x80);
    EXPECT_EQ(sends[0].qualifier, 2);
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(kHandle), 0u);
    // The reservation is given back in both places, in the shared storage and at the scanner
    // itself.
    EXPECT_EQ(scanner().Calls("ReleaseUnit").size(), 1u);
    EXPECT_EQ(Scan(), 34) << "the next scan needs a new window";
}

TEST_F(ScanEntries, TheTestSuiteMayStopWithoutHoldingTheUnit) {
    // This flag lifts the need for a reservation on the stop. It is global, so it is switched off
    // again before the next test.
    g_bScanOpenLib2 = true;
    EXPECT_EQ(scanSend(kHandle, nullptr, 0, 0x80, 1), 0);
    g_bScanOpenLib2 = false;
}

TEST_F(ScanEntries, TheReservationKeySendCarriesThisMachinesKeyLastByteFirst) {
    // Ten nines are easy to tell from the key: if the entry passed the caller's buffer on, both
    // content and length would differ from the six expected bytes.
    uint8_t callers[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    for (int qualifier : {7, 8}) {
        ASSERT_EQ(scanSend(kHandle, callers, 10, 0x85, qualifier), 0);
    }
    const uint8_t* key = GetReservationKey();
    std::vector<uint8_t> reversed(key, key + 6);
    std::reverse(reversed.begin(), reversed.end());
    const auto sends = scanner().Calls("Send");
    ASSERT_EQ(sends.size(), 2u);
    for (const auto& s : sends)
        EXPECT_EQ(s.data, reversed);
    // Other qualifiers of the type carry the caller's data.
    ASSERT_EQ(scanSend(kHandle, callers, 10, 0x85, 6), 0);
    EXPECT_EQ(scanner().Calls("Send").back().data.size(), 10u);
}

TEST_F(ScanEntries, BadInputIsRefusedBeforeItReachesTheScanner) {
    uint8_t buffer[8] = {};
    int got = 0;
    struct Case {
        const char* what;
        int rc;
    };
    // The calls run while the table is being filled, from top to bottom; the loop afterwards only
    // compares the stored results. Each must be -100, and the scanner must have seen no call of
    // any kind.
    const Case cases[] = {
        {"window null", scanSetWindow(kHandle, nullptr, 72)},
        {"window negative", scanSetWindow(kHandle, buffer, -1)},
        {"scan null", scanScan(kHandle, nullptr, 1)},
        {"send null", scanSend(kHandle, nullptr, 8, 0x2A, 0)},
        {"gamma without a table to a scanner without a pipeline", scanSend(kHandle, nullptr, 1, 0x03, 0)},
        {"read null", scanRead(kHandle, nullptr, 8, 0, 0, &got)},
        {"read negative", scanRead(kHandle, buffer, -8, 0, 0, &got)},
        {"unregistered handle", scanRead(150, buffer, 8, 0x80, 0, &got)},
        {"negative handle", scanSetWindow(-3, buffer, 8)},
        {"meta null", scanReadImageAndMetaData(kHandle, 0, buffer, 8, &got, nullptr, 4, &got)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, -100) << c.what;
    EXPECT_TRUE(scanner().calls.empty());
}

TEST_F(ScanEntries, AFailedWindowKeepsTheSenseForTheClient) {
    scanner().setWindowResult = 2;
    scanner().setWindowAsc = 0x2600;
    EXPECT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 2);
    // The scanner object knows this scanner as number 1, while clients use handle 100. The trace
    // line checked next gives the same number, with the sense in decimal: 0x2600 is 9728.
    EXPECT_EQ(scanner().scanGetLastAsc(1), 0x2600);
    EXPECT_TRUE(apitest::HasLine(rig.api().Trace(),
                                 "scanSetWindow() returned SCSI_STATUS_CHECK_CONDITION; scanGetLastAsc(hScanner = 1): 9728"));
}

TEST_F(ScanEntries, TheEndOfTheMediumStaysTheScannersLastSense) {
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_EQ(Scan(), 0);
    // Queues the answers in the order in which they will be read: one full line of 2400 bytes,
    // then the end of the medium with status 2 and sense 0x3B09.
    scanner().reads.push_back({0, std::vector<uint8_t>(2400, 0x80)});
    scanner().reads.push_back({2, {}, 0x3B09});
    // The accounting's own reads (counters, pages) end with another sense.
    for (int i = 0; i < 8; ++i)
        scanner().reads.push_back({2, {}, 0x2400});
    std::vector<uint8_t> buffer(4096);
    int got = 0;
    EXPECT_EQ(scanRead(kHandle, buffer.data(), 4096, 0, 0, &got), 0);
    EXPECT_EQ(got, 2400);
    EXPECT_EQ(scanRead(kHandle, buffer.data(), 4096, 0, 0, &got), 2);
    EXPECT_EQ(got, 0);
    // The booking runs inside the read that met the end and may use up answers with sense 0x2400.
    // The client still has to find 0x3B09, by which it recognises a complete image.
    EXPECT_EQ(scanner().scanGetLastAsc(1), 0x3B09);
    EXPECT_FALSE(g_bAccountingPending.load());
    EXPECT_TRUE(apitest::HasLine(rig.api().Trace(), "Update Accounting"));
}

TEST_F(ScanEntries, ReadsOfOtherDataAreNotBooked) {
    scanner().reads.push_back({2, {}, 0x3B09});
    uint8_t buffer[8];
    int got = 0;
    // Set by hand because no window is sent here. The read gets the same status and sense as the
    // end of an image, but its type 0x80 must leave the booking pending.
    g_bAccountingPending = true;
    EXPECT_EQ(scanRead(kHandle, buffer, 8, 0x80, 0, &got), 2);
    EXPECT_TRUE(g_bAccountingPending.load());
    // A booking would have made further reads for counters, so a single read shows that none was
    // started.
    EXPECT_EQ(scanner().Calls("Read").size(), 1u);
}

TEST_F(ScanEntries, TheLineWidthAnswerSetsTheBytesPerLineOfTheBooking) {
    if (!api::ScanAccountingLinked())
        GTEST_SKIP() << "no scan accounting in this build";
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    struct Case {
        std::vector<uint8_t> answer;
        uint32_t bytesPerLine;
    };
    // The answer is taken as two-byte words, high byte first, and summed. Five words give 256 + 16
    // + 1 + 2 + 3 = 278; twenty bytes hold ten words, of which eight count, 8 x 257 = 2056; a
    // single byte holds none.
    const Case cases[] = {
        {{0x01, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, 0x100 + 0x10 + 1 + 2 + 3},  // five words
        {std::vector<uint8_t>(20, 0x01), 8 * 0x0101},                                          // at most eight
        {{0x05}, 0},                                                                           // no whole word
    };
    for (const Case& c : cases) {
        scanner().reads.push_back({0, c.answer});
        uint8_t buffer[32] = {};
        int got = 0;
        ASSERT_EQ(scanRead(kHandle, buffer, 32, 0xFF, 2, &got), 0);
        // The sum replaces the former value rather than adding to it: the record goes from 278 to
        // 2056 and then to 0.
        EXPECT_EQ(GetAccountRecord(kHandle)->bytesPerLine, c.bytesPerLine);
    }
}

TEST_F(ScanEntries, ALargeScanAsksTheScannerForItsSpeedAtTheEnd) {
    if (!api::ScanAccountingLinked())
        GTEST_SKIP() << "no scan accounting in this build";
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    // Set after the window and before the scan, which marks it as -50. The 77 expected at the end
    // can therefore only come from the scanner's answer.
    g_pReservationStorage->SetUnitScanSpeed(kHandle, 50);
    ASSERT_EQ(Scan(), 0);
    const size_t twelveMegabytes = 12u << 20;  // above the default minimum of 10
    scanner().reads.push_back({0, std::vector<uint8_t>(twelveMegabytes, 0x80)});
    scanner().reads.push_back({2, {}, 0x3B09});
    // The answer to the speed question that follows the end of the medium: four bytes, high byte
    // first, giving 77.
    scanner().reads.push_back({0, {0, 0, 0, 77}});
    std::vector<uint8_t> buffer(twelveMegabytes);
    int got = 0;
    ASSERT_EQ(scanRead(kHandle, buffer.data(), static_cast<int>(buffer.size()), 0, 0, &got), 0);
    EXPECT_GE(GetAccountMegabytesRead(kHandle), 11u);
    ASSERT_EQ(scanRead(kHandle, buffer.data(), 4096, 0, 0, &got), 2);
    // Searches all reads for type 0x8B with qualifier 13, since the booking may make other reads
    // as well.
    bool asked = false;
    for (const auto& c : scanner().Calls("Read"))
        asked |= c.dataType == 0x8B && c.qualifier == 13;
    EXPECT_TRUE(asked);
    EXPECT_EQ(g_pReservationStorage->GetUnitScanSpeed(kHandle), 77);
    EXPECT_EQ(scanner().scanGetLastAsc(1), 0x3B09);
}

class ScanEntriesTags : public ScanEntries {
protected:
    // The base part has already built the rig with its own settings. This constructor body runs
    // before SetUp opens the library, so the library starts with the tag setting on.
    ScanEntriesTags() { rig.api().WriteIni("[LOG]\nTRACELEVEL=2\nSRB_TAGS_BUFFERS=ON\n"); }
};

TEST_F(ScanEntriesTags, ImageReadsLongerThanTheTagCarryItWithTheCounter) {
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_EQ(Scan(), 0);
    struct Case {
        size_t bytes;
        int counter;
        bool tagged;
    };
    // The tag has 24 bytes and is written only over longer data. A read of exactly 24 is counted
    // but stays untagged, 25 leaves one image byte visible, and an empty read does not even count,
    // so the 100 bytes get number 3.
    const Case cases[] = {{24, 1, false}, {25, 2, true}, {0, 2, false}, {100, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        scanner().reads.push_back({0, std::vector<uint8_t>(c.bytes, 0x77)});
        std::vector<uint8_t> buffer(200, 0x11);
        int got = 0;
        ASSERT_EQ(scanRead(kHandle, buffer.data(), 200, 0, 0, &got), 0);
        EXPECT_EQ(g_iBufferTagCounter.load(), c.counter);
        if (c.tagged) {
            // Six groups of four bytes, each starting with 0xFF. The counter sits in byte 10, in
            // the third group, and the tag overwrites image bytes rather than moving them along.
            const uint8_t tag[24] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, static_cast<uint8_t>(c.counter), 0,
                                     0xFF, 0, 0, 0, 0xFF, 0, 0, 0,    0xFF, 0, 0, 0};
            EXPECT_EQ(std::memcmp(buffer.data(), tag, 24), 0);
            EXPECT_EQ(buffer[24], 0x77);
        } else if (c.bytes > 0) {
            EXPECT_EQ(buffer[0], 0x77);
        }
    }
    // A new scan starts counting again.
    ASSERT_EQ(Scan(), 0);
    // Left at 3 by the reads above, the counter goes back to 0 with the scan itself, before
    // anything is read.
    EXPECT_EQ(g_iBufferTagCounter.load(), 0);
}

// The library's internal image read tags its buffers as the exported one does;
// other data types stay as they came.
TEST_F(ScanEntriesTags, InternalImageReadsCarryTheTagToo) {
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_EQ(Scan(), 0);
    scanner().reads.push_back({0, std::vector<uint8_t>(100, 0x77)});
    std::vector<uint8_t> buffer(200, 0x11);
    int got = 0;
    ASSERT_EQ(INTERNAL_scanRead(kHandle, buffer.data(), 200, 0, 0, &got), 0);
    EXPECT_EQ(got, 100);
    EXPECT_EQ(g_iBufferTagCounter.load(), 1);
    EXPECT_EQ(buffer[0], 0xFF);
    // The counter byte of the tag; this is the first image read since the scan.
    EXPECT_EQ(buffer[10], 1);
    EXPECT_EQ(buffer[24], 0x77);

    scanner().reads.push_back({0, std::vector<uint8_t>(100, 0x66)});
    // Clears away the tag of the first read, so that what is checked next can only come from the
    // second.
    std::fill(buffer.begin(), buffer.end(), 0x11);
    ASSERT_EQ(INTERNAL_scanRead(kHandle, buffer.data(), 200, 0x80, 0, &got), 0);
    EXPECT_EQ(buffer[0], 0x66);
    EXPECT_EQ(g_iBufferTagCounter.load(), 1);
}

TEST_F(ScanEntries, WithoutTheSettingImageReadsAreNotTagged) {
    ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    ASSERT_EQ(Scan(), 0);
    // Long enough to be tagged, so only the missing setting can explain the untouched first byte.
    scanner().reads.push_back({0, std::vector<uint8_t>(100, 0x77)});
    std::vector<uint8_t> buffer(100);
    int got = 0;
    ASSERT_EQ(scanRead(kHandle, buffer.data(), 100, 0, 0, &got), 0);
    EXPECT_EQ(buffer[0], 0x77);
    EXPECT_EQ(g_iBufferTagCounter.load(), 0);
}

TEST_F(ScanEntries, ImageAndMetadataOfAScannerWithoutPipelineAreNotTouched) {
    uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t meta[4] = {9, 9, 9, 9};
    // Two different odd values, so that any write to a count would show. The call reports success
    // without setting either, so a result of 0 alone does not make the counts valid.
    int imageCount = -5, metaCount = -6;
    EXPECT_EQ(scanReadImageAndMetaData(kHandle, 0, image, 8, &imageCount, meta, 4, &metaCount), 0);
    EXPECT_EQ(imageCount, -5);
    EXPECT_EQ(metaCount, -6);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(meta[0], 9);
}

// ---- pipeline scanners ----

class ScanEntriesPipeline : public ScanEntries {
protected:
    FakeDriver driver;
    FakePipral pipral;
    void SetUp() override {
        ScanEntries::SetUp();
        // The library is already open at this point, with the base SetUp done first. From here on
        // the entries use the fake driver for the scanner that has a pipeline object.
        api::SetPipelineDriver(&driver);
        // Entry 1 belongs to the scanner behind handle 100. The pipeline object set here is what
        // makes the entries treat it as a pipeline scanner.
        api::g_ScannerInfo[1].pSWScanner = &pipral;
        // A scanner with light cycles keeps no special flash to read at a reservation.
        api::g_ScannerInfo[1].lightCycleModes.push_back({1, 1, 0});
    }
    // The scanner table and the driver pointer are global and outlive the fixture, so pointers to
    // its members must be taken out before it is destroyed. Error slots go back to -1, their empty
    // value, and the library is closed last.
    void TearDown() override {
        api::g_ScannerInfo[1].pSWScanner = nullptr;
        api::g_ScannerInfo[1].lightCycleModes.clear();
        for (int& slot : api::g_ScannerInfo[1].errorSlots)
            slot = -1;
        api::g_ScannerInfo[1].bC6Byte90 = 0;
        api::g_ScannerInfo[1].iCameraCount = 0;
        api::SetPipelineDriver(nullptr);
        ScanEntries::TearDown();
    }
    void Reserve() {
        ASSERT_EQ(scanSetWindow(kHandle, window.data(), static_cast<int>(window.size())), 0);
    }
};

TEST_F(ScanEntriesPipeline, WindowAndScanGoThroughTheDriver) {
    Reserve();
    EXPECT_EQ(Scan(), 0);
    // The first three steps belong to the window and the last three to the scan. Both wait for the
    // pipeline to stop before anything else, so new settings do not meet a running pipeline.
    EXPECT_EQ(driver.routes, (std::vector<std::string>{"WaitForPipelineStopped", "AdjustAnalogOffset", "SetWindow",
                                                       "WaitForPipelineStopped", "WaitForStatus", "Scan"}));
    EXPECT_TRUE(scanner().Calls("SetWindow").empty());
    EXPECT_TRUE(scanner().Calls("Scan").empty());
    EXPECT_EQ(scanner().Calls("ReserveUnit").size(), 1u) << "the new reservation reaches the scanner";
}

TEST_F(ScanEntriesPipeline, StaticBlackCorrectionIsWrittenFromTheCompletedLevels) {
    api::g_ScannerInfo[1].bC6Byte90 = 0x02;
    api::g_ScannerInfo[1].iCameraCount = 2;
    driver.staticBco = 1;
    Reserve();
    // Lets reads through to the scripted scanner, which holds the black levels.
    driver.readPassOn = 1;
    // 24 bytes of header and then four bytes for each camera and colour: 24 + 2 x 3 x 4 = 48. An
    // answer of zeros has no length in its header and counts as not ready.
    std::vector<uint8_t> incomplete(48, 0);
    std::vector<uint8_t> complete(48, 0);
    complete[1] = 48;  // length
    complete[2] = 2;   // cameras
    complete[3] = 3;   // colours
    // The third byte of the first level, counted after the header. High byte first, 00 00 02 00 is
    // 512.
    complete[24 + 2] = 0x02;  // first black value 512
    scanner().reads.push_back({0, incomplete});
    // Differs from the complete answer in byte 23 alone, so the levels must be refused for their
    // status although everything else fits.
    std::vector<uint8_t> busy = complete;
    busy[23] = 1;  // status not 0
    scanner().reads.push_back({0, busy});
    scanner().reads.push_back({0, complete});
    // Time is moved by hand, so the pauses between the attempts cost the test no real time.
    plat::ScopedManualClock clock;
    ASSERT_EQ(Scan(), 0);
    EXPECT_EQ(scanner().Calls("Read").size(), 3u);
    const auto writes = scanner().Calls("WriteBuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].qualifier, 0xEB);
    // Two leading bytes, then one four-byte float for each of the six levels, 26 bytes in all.
    ASSERT_EQ(writes[0].data.size(), 2u + 6 * 4);
    EXPECT_EQ(writes[0].data[0], 0x00);
    EXPECT_EQ(writes[0].data[1], 0x21);
    // Copied out because the float starts at offset 2, which is not aligned for it. The level of
    // 512 is written as 2.0, a factor of 256.
    float first = 0;
    std::memcpy(&first, writes[0].data.data() + 2, 4);
    EXPECT_FLOAT_EQ(first, 2.0f);
    EXPECT_TRUE(pipral.Has("ReadBlackLevels length0 nCams0 nColors0 AdjNumber0 ScnNumber0 dpimode0 colormode0 "
                           "target0 time0 lines0 status0"));
}

TEST_F(ScanEntriesPipeline, LevelsThatNeverCompleteEndTheScanWithAnInternalError) {
    api::g_ScannerInfo[1].bC6Byte90 = 0x02;
    api::g_ScannerInfo[1].iCameraCount = 1;
    driver.staticBco = 1;
    Reserve();
    // More answers than the scan will ask for, so it is the limit on attempts that ends the loop
    // and not an empty script. For one camera an answer has 24 + 3 x 4 = 36 bytes.
    for (int i = 0; i < 200; ++i)
        scanner().reads.push_back({0, std::vector<uint8_t>(36, 0)});
    plat::ScopedManualClock clock;
    const uint64_t start = clock.clock().NowMs();
    EXPECT_EQ(Scan(), -115);
    EXPECT_EQ(scanner().Calls("Read").size(), 50u);
    // Fifty reads have 49 pauses of 100 ms between them, 4900 ms in total; after the last failure
    // there is no further wait.
    EXPECT_EQ(clock.clock().NowMs() - start, 49u * 100u);
    EXPECT_TRUE(scanner().Calls("WriteBuffer").empty());
}

TEST_F(ScanEntriesPipeline, WithoutTheSettingOnlyTheTwoByteCorrectionIsWritten) {
    // The same bit is set as for the static correction, but the driver's setting for it stays off.
    // No levels are read, and the write ends after its two leading bytes.
    api::g_ScannerInfo[1].bC6Byte90 = 0x02;
    Reserve();
    ASSERT_EQ(Scan(), 0);
    const auto writes = scanner().Calls("WriteBuffer");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>({0x00, 0x21}));
}

// The driver's hand-over (its texts and the early stop to the scanner are
// the driver's: lowlevel/pipedriver/tests) comes before the driver's send.
TEST_F(ScanEntriesPipeline, TheStopReachesThePipelineBeforeTheFirmware) {
    Reserve();
    // Forgets the steps of the window, so the list below holds only those of the stop.
    driver.routes.clear();
    EXPECT_EQ(scanSend(kHandle, nullptr, 0, 0x80, 1), 0);
    EXPECT_EQ(driver.routes, (std::vector<std::string>{"HandOverStop", "Send"}));
}

TEST_F(ScanEntriesPipeline, AStopOfAProcessThatDoesNotHoldTheUnitReachesNeitherPipelineNorScanner) {
    OtherHolder other(kHandle);
    EXPECT_EQ(scanSend(kHandle, nullptr, 0, 0x80, 1), 34);
    EXPECT_TRUE(scanner().Calls("Send").empty());
    // Not even the hand-over is recorded: the reservation is checked before the pipeline hears of
    // the stop, so the other process's scan runs on undisturbed.
    EXPECT_TRUE(driver.routes.empty());
}

TEST_F(ScanEntriesPipeline, DataThePipelineKeepsDoesNotReachTheScanner) {
    uint8_t table[16] = {};
    // Zero means that the pipeline has dealt with the data itself. The entry then reports success
    // without sending anything on.
    driver.sendPassOn = 0;
    EXPECT_EQ(scanSend(kHandle, table, 16, 0x03, 0), 0);
    EXPECT_TRUE(scanner().Calls("Send").empty());
    driver.readPassOn = 0;
    // Starts at -1 to show that a read answered by the pipeline still sets the count, here to 0.
    int got = -1;
    EXPECT_EQ(scanRead(kHandle, table, 16, 0x00, 0, &got), 0);
    EXPECT_TRUE(scanner().Calls("Read").empty());
    EXPECT_EQ(got, 0);
}

TEST_F(ScanEntriesPipeline, StatusByteSixTellsWhatThePipelineDoes) {
    struct Case {
        int pgo;
        bool stitched;
        uint8_t in;
        int rc;
        uint8_t out;
    };
    // State 1 sets 0x16 and 0x20, state 3 sets 0x16 and clears 0x20, and stitching adds 0x40. So
    // 0x60 in state 3 becomes 0x16 unstitched. State 7 is not accepted: the read gives -115 and
    // byte 6 stays as the scanner sent it.
    const Case cases[] = {
        {1, false, 0x00, 0, 0x16 | 0x20},  // 0x36, bit 0x40 cleared
        {1, true, 0x00, 0, 0x76},          // 0x36 | 0x56
        {3, false, 0x60, 0, 0x16},         // 0x20 and 0x40 cleared
        {3, true, 0x20, 0, 0x56},
        {7, false, 0x20, -115, 0x20},
    };
    for (const Case& c : cases) {
        // Packs the case into one number for the failure message: 31 is state 3 with stitching.
        SCOPED_TRACE(c.pgo * 10 + c.stitched);
        driver.pgo = c.pgo;
        driver.stitched = c.stitched;
        std::vector<uint8_t> status(10, 0);
        status[6] = c.in;
        scanner().reads.push_back({0, status});
        uint8_t buffer[10] = {};
        int got = 0;
        EXPECT_EQ(scanRead(kHandle, buffer, 10, 0x80, 0, &got), c.rc);
        EXPECT_EQ(buffer[6], c.out);
    }
}

TEST_F(ScanEntriesPipeline, AShortStatusChangesOnlyByteZero) {
    api::g_ScannerInfo[1].errorSlots[0] = 5004;
    // Six bytes end just before byte 6, so the pipeline state has no place to go and must not be
    // written past the data. The pending error still shows in byte 0, which goes from 4 to 5.
    const std::vector<uint8_t> status = {4, 48, 1, 2, 3, 4};
    scanner().reads.push_back({0, status});
    uint8_t buffer[6] = {};
    int got = 0;
    EXPECT_EQ(scanRead(kHandle, buffer, 6, 0x80, 0, &got), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{5, 48, 1, 2, 3, 4}));
}

#if __has_include("errors/ErrorTables.h")
TEST_F(ScanEntriesPipeline, PipelineErrorsAreAppendedToTheErrorListAsFarAsTheBufferHoldsThem) {
    // The shortest text first: a later, longer entry never fits where an
    // earlier one did not.
    const int codes[3] = {5005, 5004, 5004};
    size_t sizes[3];
    for (int i = 0; i < 3; ++i) {
        api::g_ScannerInfo[1].errorSlots[i] = codes[i];
        const QlnErrorEntry* row = qln::errors::FindErrorEntry(ScannerErrorTable(), codes[i]);
        ASSERT_NE(row, nullptr);
        // The terminating zero belongs to the text and is counted in its length.
        sizes[i] = std::strlen(row->text) + 1;
    }
    const std::vector<uint8_t> empty = {0, 0, 0, 0};
    struct Case {
        int length;
        int entries;
    };
    // The smallest buffer for one entry: four bytes of list length, four of entry header, then the
    // text. One byte less must leave the entry out whole, not cut it short.
    const int one = static_cast<int>(4 + 4 + sizes[0]);
    const Case cases[] = {{3, 0}, {one - 1, 0}, {one, 1}, {2000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        scanner().reads.push_back({0, empty});
        std::vector<uint8_t> buffer(static_cast<size_t>(c.length), 0xEE);
        std::vector<uint8_t> before = buffer;
        int got = 0;
        ASSERT_EQ(scanRead(kHandle, buffer.data(), c.length, 0x92, 0, &got), 0);
        // Three bytes cannot hold even the list length, so nothing is appended and the count is
        // what the scanner delivered.
        if (c.length < 4) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(3, 0)) << "only what the scanner sent";
            EXPECT_EQ(got, 3);
            continue;
        }
        uint32_t total = 0;
        size_t at = 4;
        for (int i = 0; i < c.entries; ++i) {
            // Code and text length are two bytes each, high byte first. 5005 is 0x138D and appears
            // as 13 8D.
            EXPECT_EQ((buffer[at] << 8) | buffer[at + 1], codes[i] & 0xFFFF);
            EXPECT_EQ(static_cast<size_t>((buffer[at + 2] << 8) | buffer[at + 3]), sizes[i]);
            EXPECT_EQ(buffer[at + 4 + sizes[i] - 1], 0);
            at += 4 + sizes[i];
            total += static_cast<uint32_t>(4 + sizes[i]);
        }
        // The list length covers the entries but not its own four bytes, while the returned count
        // includes them. With no entry the two are 0 and 4.
        EXPECT_EQ((uint32_t{buffer[0]} << 24) | (buffer[1] << 16) | (buffer[2] << 8) | buffer[3], total);
        EXPECT_EQ(got, static_cast<int>(4 + total));
    }
}

TEST_F(ScanEntriesPipeline, AnUnknownPipelineErrorIsOnlyLogged) {
    // 0x7FFF0 is 524272 in decimal, the form in which the log names it. With no text to append,
    // the list keeps just its four length bytes.
    api::g_ScannerInfo[1].errorSlots[0] = 0x7FFF0;
    scanner().reads.push_back({0, {0, 0, 0, 0}});
    uint8_t buffer[64] = {};
    int got = 0;
    ASSERT_EQ(scanRead(kHandle, buffer, 64, 0x92, 0, &got), 0);
    EXPECT_EQ(got, 4);
    EXPECT_TRUE(pipral.Has("Error code: 524272 not found in scannerErrors"));
}
#endif

}  // namespace
}  // namespace qln::lowlevel::scantest
