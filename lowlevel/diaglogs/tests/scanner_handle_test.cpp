/*
 * Checks how driver results become the errors that a client sees. CScannerHandle passes a read to
 * the driver entries and remembers a failure either as the sense code or as the driver's own
 * result, along with whether it is a hard one. The library result tests then cover the step from
 * an error number to the 32-bit result and the choice of numbers that count as pipeline stage
 * errors.
 */
#include "diaglogs/scanner_handle.h"

#include <gtest/gtest.h>

#include <utility>

#include "diaglogs/library_result.h"

namespace qln::lowlevel::diag {
namespace {

// Scripted driver: a read returns result, and GetLastAsc supplies the sense code that the handle
// may ask for afterwards. lastHandle shows that the handle number is passed on unchanged.
class CReadEntries : public IInternalScannerEntries {
public:
    int OpenScanner(int) override { return 0; }
    int CloseScanner(int) override { return 0; }
    int Read(int handle, std::uint8_t*, int, int, int, int* received) override {
        lastHandle = handle;
        *received = 0;
        return result;
    }
    int InquiryPage(int, std::uint8_t*, int, int) override { return 0; }
    int WriteBuffer(int, std::uint8_t*, int, int, int, int) override { return 0; }
    int Send(int, std::uint8_t*, int, int, int) override { return 0; }
    int GetLastAsc(int) override { return sense; }
    int result = 0;
    int sense = 0;
    int lastHandle = 0;
};

// With result 2 the remembered error is the sense code; with -115 it is the result itself. Read
// returns the driver's result in both cases. 0x3A00 and 0x3FFF are not hard, while 0x2400 below
// them and 0x4000 right after are.
TEST(DiagScannerHandle, ReadRemembersFailuresByTheirKind) {
    struct Case {
        int result, sense, lastError;
        bool hard;
    } cases[] = {
        {2, 0x3A00, 0x3A00, false},
        {2, 0x2400, 0x2400, true},
        {2, 0x3FFF, 0x3FFF, false},
        {2, 0x4000, 0x4000, true},
        {-115, 0, -115, true},
    };
    for (const Case& c : cases) {
        CReadEntries e;
        e.result = c.result;
        e.sense = c.sense;
        CScannerHandle h(e, 105);
        uint8_t buffer[21];
        int got = -1;
        EXPECT_EQ(h.Read(buffer, 21, 0x80, 0, &got), c.result);
        EXPECT_EQ(e.lastHandle, 105);
        EXPECT_EQ(h.LastError(), c.lastError);
        EXPECT_EQ(h.HardError(), c.hard);
    }
}

// A good read does not clear the error, so LastError() tells of the last failure and not of the
// last call. SetError replaces it and returns its argument, which lets a caller set and return in
// one statement.
TEST(DiagScannerHandle, ASuccessfulReadKeepsTheLastFailure) {
    CReadEntries e;
    e.result = 2;
    e.sense = 0x3A00;
    CScannerHandle h(e, 100);
    uint8_t buffer[4];
    int got = 0;
    h.Read(buffer, 4, 0x80, 0, &got);
    e.result = 0;
    EXPECT_EQ(h.Read(buffer, 4, 0x80, 0, &got), 0);
    EXPECT_EQ(h.LastError(), 0x3A00);
    EXPECT_FALSE(h.HardError());
    EXPECT_EQ(h.SetError(-5), -5);
    EXPECT_TRUE(h.HardError());
}

// The category comes from the table, not from the number's size: 39 gives 0x84330027 with category
// 2, while 37 gives 0x80330025 with category 0. A number outside the table gives 0, which has no
// error bit.
TEST(DiagLibraryResult, NumbersOfTheLibraryTable) {
    // Category 2: bit 31, category bits, module 0x33.
    EXPECT_EQ(MakeLibraryResult(39), 0x80000000u | (2u << 25) | 0x330000u | 39u);
    EXPECT_EQ(MakeLibraryResult(kErrorInternalDriver), 0x80000000u | (2u << 25) | 0x330000u | 16u);
    // Category 0.
    EXPECT_EQ(MakeLibraryResult(kErrorBandwidthStop), 0x80000000u | 0x330000u | 1093u);
    EXPECT_EQ(MakeLibraryResult(37), 0x80000000u | 0x330000u | 37u);
    // Not in the table.
    EXPECT_EQ(MakeLibraryResult(29999), 0u);
}

// A read that ends with one of these gives the client the driver's internal
// error; the others go to the client as the scanner's sense code.
TEST(DiagLibraryResult, PipelineStageErrors) {
    // The range alone does not decide: 1082 is a stage error, but 1084, 1093 and 1094 are not. An
    // unknown number counts as no stage error.
    const std::pair<int, bool> cases[] = {
        {1000, true},  {1004, true},  {1068, true},  {1082, true},  // stages and pipeline operations
        {1084, false}, {1093, false}, {1094, false},                // the user can act on these
        {16, false},   {39, false},   {35, false},                  // the library's own
        {29999, false},
    };
    for (const auto& [number, stage] : cases)
        EXPECT_EQ(IsPipelineStageError(number), stage) << number;
}

}  // namespace
}  // namespace qln::lowlevel::diag
