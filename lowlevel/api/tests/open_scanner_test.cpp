// Opening and closing scanners through the API: open counts, the first-open
// preparation and what a scanner that needs the software pipeline gets.
#include <gtest/gtest.h>

#include "QlnLowLevel.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#if QLN_API_WITH_PIPEDRIVER
#include "lowlevel/pipedriver/pipral_loader.h"
#endif
#include "scanner/scanner_results.h"
#include "platform/clock.h"

namespace qln::lowlevel::apitest {
namespace {

// Each test starts with the library already open once. `rig` is a member, so its scanner list and
// ini exist before `SetUp` calls `scanOpenLib`. Handles 100 and 101 stand for the two records and
// lead to entries 1 and 2 of the open counts and of `g_ScannerInfo`.
class ApiOpenScanner : public ::testing::Test {
protected:
    ApiRig rig{{{"SCANNER-A", 1, kRecordUsbSti}, {"SCANNER-B", 2, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=3\n"};
    void SetUp() override { ASSERT_EQ(scanOpenLib(), 0); }
};

TEST_F(ApiOpenScanner, OpensAreCountedPerScannerAndOnlyTheFirstPrepares) {
    // Replies have to be queued before the open, because the preparation asks for them inside
    // `scanOpenScanner`.
    ScriptPreparation(*rig.usb(), 1, 255);
    ASSERT_EQ(scanOpenScanner(100), 0);
    // The number of pages depends on whether a pipeline driver is present, so it is kept here and
    // the second open is checked against it.
    const int pages = rig.usb()->CallCount("InquiryPage");
    EXPECT_EQ(pages, api::PipelineDriver() ? 5 : 3) << "0xC1, 0xC0, 0xC7 (and 0xC0, 0xC1 for the driver)";
    ASSERT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(rig.usb()->CallCount("InquiryPage"), pages) << "no preparation on a further open";
    EXPECT_EQ(rig.usb()->CallCount("Read"), 1);
    // The count is indexed by the scanner's place in the list, not by the handle: handle 100 is
    // entry 1.
    EXPECT_EQ(g_iScannerOpenCount[1], 2);
    EXPECT_TRUE(HasLine(rig.Trace(), " Not reopening sw-scanner, hScanner: 1"));

    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(g_iScannerOpenCount[1], 1);
    int h = 0, open = 0;
    ASSERT_EQ(scanGetNextScanner(&h, &open, 1), 0);
    EXPECT_EQ(open, 1) << "still open after one of two closes";
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
    // Two opens allow two closes; the third finds the count at 0 and gets an error.
    EXPECT_EQ(scanCloseScanner(100), -152);
    // Another scanner's count is its own.
    EXPECT_EQ(g_iScannerOpenCount[2], 0);
}

TEST_F(ApiOpenScanner, AScannerWithItsOwnImageProcessingOpensCompletely) {
    // The same scripted USB object answers for handle 101 too.
    ScriptPreparation(*rig.usb(), 1, 255);
    EXPECT_EQ(scanOpenScanner(101), 0);
    EXPECT_EQ(g_iScannerOpenCount[2], 1);
    EXPECT_EQ(api::g_ScannerInfo[2].pSWScanner, nullptr);
    const std::string trace = rig.Trace();
    EXPECT_TRUE(HasLine(trace, " Init Scanner 1"));
    EXPECT_TRUE(HasLine(trace, " GigabitProperties: 0, bGigabitScanner: 0"));
}

// A gigabit network scanner's first open runs the speed test through the entry,
// so the unit is reserved around it and released afterwards.
TEST(ApiOpenGigabitScanner, SpeedTestRunsThroughTheEntryInsideAReservation) {
    ApiRig rig{{{"NET-1", 1, kRecordNetwork}}, "[LOG]\nTRACELEVEL=3\n"};
    ASSERT_EQ(scanOpenLib(), 0);
    // The status read comes before any page request, so its reply is queued first.
    rig.ethernet()->Push({.op = "Read", .data = {10}});
    rig.ethernet()->Push({.op = "InquiryPage", .data = PageC1(1, 255, 0x04)});
    rig.ethernet()->Push({.op = "InquiryPage", .data = std::vector<uint8_t>(255, 0)});
    rig.ethernet()->Push({.op = "InquiryPage", .data = std::vector<uint8_t>(255, 0)});
    ASSERT_EQ(scanOpenScanner(100), 0);
    std::vector<std::string> ops;
    for (const auto& c : rig.ethernet()->Calls())
        if (c.op == "ReserveUnit" || c.op == "ReleaseUnit")
            ops.push_back(c.op);
    // Other calls were filtered out above, so this demands exactly one reservation followed by one
    // release, whatever else the open sends.
    EXPECT_EQ(ops, (std::vector<std::string>{"ReserveUnit", "ReleaseUnit"}));
    EXPECT_NE(rig.Trace().find("scanSpeedTest() "), std::string::npos);
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(scanCloseLib(), 0);
}

TEST_F(ApiOpenScanner, AScannerThatNeedsTheSoftwarePipelineFailsAndIsClosedAgain) {
#if QLN_API_WITH_PIPEDRIVER
    // No pipeline library where the driver looks for it.
    pipedriver::SetPipralLibraryFolderForTesting("/nonexistent-pipeline-folder");
    // The folder setting outlives the test body, so a destructor clears it; that also happens when
    // an ASSERT returns early.
    struct Restore {
        ~Restore() { pipedriver::SetPipralLibraryFolderForTesting({}); }
    } restore;
#endif
    // With 7 in place of the 255 used above, the open asks for the software pipeline.
    ScriptPreparation(*rig.usb(), 1, 7);
    EXPECT_EQ(scanOpenScanner(100), -115);
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
    int h = 0, open = 0;
    ASSERT_EQ(scanGetNextScanner(&h, &open, 1), 0);
    EXPECT_EQ(open, 0);
    const std::string trace = rig.Trace();
    EXPECT_NE(trace.find("needs the software image pipeline, but the image pipeline library is not part of this library"),
              std::string::npos);
    EXPECT_TRUE(HasLine(trace, "Closing scanner, after error during init - end"));
#if QLN_API_WITH_PIPEDRIVER
    // Only the start of the line is compared, as the reason after the colon comes from the
    // system's loader.
    EXPECT_NE(trace.find(" The image pipeline library /nonexistent-pipeline-folder/libPipralLib.so cannot be loaded: "),
              std::string::npos);
#endif
    EXPECT_EQ(scanCloseLib(), 0) << "nothing is left open";
}

TEST_F(ApiOpenScanner, WithDataProcessingOffASoftwareScannerOpensWithoutPipeline) {
    // This must precede the open, which is where the pipeline is decided on. The script equals
    // that of the failing test above, so this switch alone turns -115 into 0.
    ASSERT_EQ(scanApplyDataProcessing(0), 0);
    ScriptPreparation(*rig.usb(), 1, 7);
    EXPECT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(api::g_ScannerInfo[1].pSWScanner, nullptr);
    EXPECT_TRUE(HasLine(rig.Trace(), "  But it was requested TO NOT APPLY data processing"));
    EXPECT_EQ(scanCloseScanner(100), 0);
}

TEST_F(ApiOpenScanner, AScannerThatStaysInitialisingIsPolled300Times) {
    // On the real clock the polling below would take almost a minute.
    plat::ScopedManualClock clock;
    const uint64_t start = clock.clock().NowMs();
    // 400 replies are more than the 300 polls, so the limit ends the polling and not an empty
    // queue. Both values, 0 and 2, keep it going.
    for (int i = 0; i < 400; ++i)
        rig.usb()->Push({.op = "Read", .data = {static_cast<uint8_t>(i % 2 ? 2 : 0)}});
    rig.usb()->Push({.op = "InquiryPage", .data = PageC1(0, 0)});
    EXPECT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(rig.usb()->CallCount("Read"), 300);
    // 300 reads have 299 pauses of 200 ms between them, 59,800 ms in all; there is no pause after
    // the last read.
    EXPECT_EQ(clock.clock().NowMs() - start, 299u * 200u);
    EXPECT_GE(rig.usb()->CallCount("InquiryPage"), 1) << "the preparation goes on";
}

TEST_F(ApiOpenScanner, AFailedStatusReadOpensWithoutReadingPages) {
    // A plain failure of the status read is tolerated: the scanner still counts as open, but its
    // pages are not requested. The lost-connection results tested below fail the open instead.
    rig.usb()->Push({.op = "Read", .result = 2, .lastAsc = 0x0401});
    EXPECT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(rig.usb()->CallCount("InquiryPage"), 0);
    EXPECT_EQ(g_iScannerOpenCount[1], 1);
}

// A connection lost before the scanner answered its first status request
// (a silent peer whose earlier command ran out), and one that could not be
// made again after that, is no open scanner.
class ApiOpenLostScanner : public ApiOpenScanner, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Results, ApiOpenLostScanner, ::testing::Values(kScanDeviceLost, kScanConnectionLost));

TEST_P(ApiOpenLostScanner, BeforeTheFirstStatusFailsTheOpen) {
    rig.usb()->Push({.op = "Read", .result = GetParam()});
    // The caller gets the very result of the read, not a general open error.
    EXPECT_EQ(scanOpenScanner(100), GetParam());
    EXPECT_EQ(rig.usb()->CallCount("InquiryPage"), 0);
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
}

TEST_F(ApiOpenScanner, AFailedObjectOpenCountsDownAgain) {
    // Here the scanner object's own open fails. The code -115 is also what a missing pipeline
    // gives, so the trace line below tells the two cases apart.
    rig.usb()->openResult = -115;
    EXPECT_EQ(scanOpenScanner(100), -115);
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
    EXPECT_TRUE(HasLine(rig.Trace(), " Open failed - decrement again 0"));
}

TEST_F(ApiOpenScanner, RebootRequestBelongsToTheLastClose) {
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(scanCloseScannerAndReboot(100, 2), 0);
    // The first of two closes only lowers the count, so its boot type sends nothing; the second
    // brings it to 0 and sends one diagnostic.
    EXPECT_EQ(rig.usb()->CallCount("SendDiagnostic"), 0);
    EXPECT_EQ(scanCloseScannerAndReboot(100, 2), 0);
    EXPECT_EQ(rig.usb()->CallCount("SendDiagnostic"), 1);
    // The boot type is back at 0, so the request does not carry over to a later close.
    EXPECT_EQ(api::CloseBootType(), 0);

    // The count fell to 0, so the next open prepares again and needs fresh replies.
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    EXPECT_EQ(scanCloseScannerAndReboot(100, 9), 0) << "an unknown boot type sends nothing; the close goes on";
    // The call count runs on from the first part: still 1 means that this close added none.
    EXPECT_EQ(rig.usb()->CallCount("SendDiagnostic"), 1);
    EXPECT_EQ(g_iScannerOpenCount[1], 0);
}

TEST_F(ApiOpenScanner, ScanInitOpensTheFirstScanner) {
    ScriptPreparation(*rig.usb(), 0, 0);
    int h = 0;
    EXPECT_EQ(scanInit(&h), 0);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(g_iScannerOpenCount[1], 1);
    // One open comes from `SetUp`, the other from `scanInit` itself.
    EXPECT_EQ(g_iLibraryOpenCount, 2);
}

TEST_F(ApiOpenScanner, ScanCloseClosesEveryScannerAndTheLibrary) {
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    // The scanner is still open here. `scanClose` accepts that, while `scanCloseLib` refuses with
    // -119 in the wrapper test below.
    EXPECT_EQ(scanClose(), 0);
    EXPECT_EQ(g_pScanner, nullptr);
}

// This test does without the fixture because the wrapper is chosen before `scanOpenLib`, which the
// fixture's `SetUp` would already have called.
TEST(ApiOpenScannerWrapped, ThroughTheScannerWrapperOpensAndClosesAlike) {
    ApiRig rig({{"SCANNER-A", 1, kRecordUsbSti}});
    rig.UseWrapper(true);
    ASSERT_EQ(scanOpenLib(), 0);
    ScriptPreparation(*rig.usb(), 1, 255);
    ASSERT_EQ(scanOpenScanner(100), 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    // The refused close leaves the scanner's count alone: both closes below still succeed, and
    // only then does the library close.
    EXPECT_EQ(scanCloseLib(), -119);
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(scanCloseScanner(100), 0);
    EXPECT_EQ(scanCloseScanner(100), -152);
    EXPECT_EQ(scanCloseLib(), 0);
    EXPECT_EQ(g_pScanner, nullptr);
}

}  // namespace
}  // namespace qln::lowlevel::apitest
