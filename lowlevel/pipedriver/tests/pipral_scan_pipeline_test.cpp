// The scan operations of a pipeline made by the pipeline library, as the scan
// code sees them: every call reaches the pipeline with its values (the
// bounded buffer waits keep their time-out), and a refusing pipeline refuses.
#include <gtest/gtest.h>

#include <vector>

#include "fixed_pipral.h"
#include "lowlevel/pipedriver/pipral_scan_pipeline.h"
#include "pipeline/buffers/buffer.h"

namespace qln::lowlevel::pipedriver {
namespace {

// Stands in for a pipeline with working scan operations: each override stores its arguments for
// the test to compare and returns success or the one shared buffer.
class RecordingPipeline final : public FixedPipral {
public:
    tBuffer buffer{};
    std::vector<uint32_t> writeWaits, readWaits;
    std::vector<uint16_t> readers;
    std::vector<int> volatileList;
    // Starts at a value no real byte count has, so a submit that never arrives cannot pass as one.
    int submittedBytes = -1;
    int setup = 0;

    int SetVolatile(const int* list, int count) override {
        // Copies the values, so they can be checked without relying on the caller's array after
        // the call.
        volatileList.assign(list, list + count);
        return 0;
    }
    int SetupForScan(int selector) override {
        setup = selector;
        return 0;
    }
    tBuffer* AllocateWriteBufferWithin(uint32_t ms) override {
        writeWaits.push_back(ms);
        // A zero wait plays the time-out that found no buffer; a longer one succeeds at once, so
        // the test never really waits.
        return ms > 0 ? &buffer : nullptr;
    }
    tBuffer* AllocateReadBufferWithin(uint16_t reader, uint32_t ms) override {
        readers.push_back(reader);
        readWaits.push_back(ms);
        return &buffer;
    }
    void SubmitReadBuffer(int bytes, uint16_t) override { submittedBytes = bytes; }
};

TEST(PipralScanPipeline, CallsReachThePipelineWithTheirTimeOuts) {
    RecordingPipeline pipeline;
    CPipralScanPipeline scan(pipeline);
    EXPECT_EQ(scan.AllocateWriteBuffer(kBufferWaitMs), &pipeline.buffer);
    EXPECT_EQ(scan.AllocateWriteBuffer(0), nullptr) << "no buffer within the time is null";
    // The zero is recorded too, which shows that the wrapper passes it on and does not answer null
    // by itself.
    EXPECT_EQ(pipeline.writeWaits, (std::vector<uint32_t>{kBufferWaitMs, 0}));
    EXPECT_EQ(scan.AllocateReadBuffer(3, 250), &pipeline.buffer);
    EXPECT_EQ(pipeline.readers, std::vector<uint16_t>{3});
    EXPECT_EQ(pipeline.readWaits, std::vector<uint32_t>{250});
    scan.SubmitReadBuffer(77, 3);
    EXPECT_EQ(pipeline.submittedBytes, 77);
    eEnableCalc list[kNrCalcs];
    // Gives the entries the repeating values 0 to 5, so neighbours differ and a shifted copy would
    // show: entry 7 holds 7 % 6 = 1.
    for (int i = 0; i < kNrCalcs; ++i) list[i] = static_cast<eEnableCalc>(i % 6);
    EXPECT_EQ(scan.SetVolatile(list), 0);
    // Must hold before entry 7 is read below, as indexing past the end of a vector is undefined.
    ASSERT_EQ(pipeline.volatileList.size(), static_cast<size_t>(kNrCalcs));
    EXPECT_EQ(pipeline.volatileList[7], 1);
    EXPECT_EQ(scan.SetupForScan(-1), 0);
    EXPECT_EQ(pipeline.setup, -1);
}

TEST(PipralScanPipeline, APipelineWithoutScanOperationsRefusesThem) {
    FixedPipral pipeline;
    CPipralScanPipeline scan(pipeline);
    // Both outputs start at 9, so reading 0 after a refused call proves that the call cleared them
    // and did not leave the old value behind.
    uint8_t length = 9;
    int bytes = 9;
    EXPECT_EQ(scan.GetMaxScanBufferLength(length), kScanInternalError);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(scan.SetupForScan(-1), kScanInternalError);
    EXPECT_EQ(scan.GetExpectedBytesPerLine(bytes), kScanInternalError);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(scan.GetOutputBytesPerLine(bytes), kScanInternalError);
    EXPECT_EQ(scan.Start(0, false), kScanInternalError);
    // Allocation has no error code to return, so a refusal looks the same as a time-out to the
    // caller: a null buffer, even with a non-zero wait.
    EXPECT_EQ(scan.AllocateWriteBuffer(kBufferWaitMs), nullptr);
    EXPECT_EQ(scan.AllocateReadBuffer(0, kBufferWaitMs), nullptr);
}

TEST(PipralScanPipeline, EachScannerKeepsOneWrapperPerPipeline) {
    FixedPipral first, second;
    // A wrapper needs both a pipeline and a scanner number that is not negative; lacking either
    // gives null.
    EXPECT_EQ(PipralScanPipelineOf(0, nullptr), nullptr);
    EXPECT_EQ(PipralScanPipelineOf(-1, &first), nullptr);
    IScanPipeline* a = PipralScanPipelineOf(0, &first);
    ASSERT_NE(a, nullptr);
    // Asking again with the same scanner and pipeline must give the same object, so callers may
    // fetch it for each use.
    EXPECT_EQ(PipralScanPipelineOf(0, &first), a);
    EXPECT_NE(PipralScanPipelineOf(1, &first), nullptr);
    IScanPipeline* b = PipralScanPipelineOf(0, &second);
    ASSERT_NE(b, nullptr);
    // Scanner 0 now has a different pipeline, and its wrapper must follow. The test compares the
    // wrapped pipeline and not the wrapper addresses, since a new wrapper could reuse an old one's
    // address.
    EXPECT_EQ(&static_cast<CPipralScanPipeline*>(b)->Pipeline(), &second);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
