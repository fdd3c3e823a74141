// Patch information and live values answered from the scanner data.
#include <gtest/gtest.h>

#include <vector>

#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/calibration_buffers.h"
#include "test_log.h"

using namespace qln::lowlevel::pipedriver;
using namespace pipral;

namespace {

// Checks two readers that copy calibration data from the scanner model into the caller's byte
// buffer: one for the white and black patch records, one for the live values between neighbouring
// cameras. Data builds a model of one mode whose cameras are 100 pixels wide, and the tests then
// set the values they expect to find in the bytes. A size one byte below the need has to give
// -115.
struct Data {
    // Declared before col, which is given its address, so that it is destroyed after col.
    CCapturingLog log{0};
    CScannerDataCol col;
    explicit Data(int cams) {
        col.AddScannerData(nullptr, &log);
        col.SetNrModes(1);
        col.AddMode(0, 600, 0);
        col.SetNrCam(cams);
        EXPECT_TRUE(col.ApplyModeByIndex(0));
        for (int cam = 0; cam < cams; ++cam) {
            col.GetScannerData(0)->SetCameraLayout(cam, 0, 100, 0, 100);
            col.SetAreaLayout(cam, eIM, 0, 100, 0, 100);
        }
    }
};

TEST(CalibrationBuffers, PatchInfoOf24NBytesLeavesTheLeftPatchOut) {
    Data d(2);
    for (int cam = 0; cam < 2; ++cam) {
        d.col.SetAreaLayout(cam, eDW_R, 10 + cam, 5, -1, -1);
        d.col.SetAreaLayout(cam, eDB_R, 30 + cam, 5, -1, -1);
        for (int c = 0; c < 4; ++c) {
            d.col.GetScannerData(0)->SetDummyPatchRef(cam, eDW_R, c, 1000 + c);
            d.col.GetScannerData(0)->SetDummyPatchRef(cam, eDB_R, c, 20 + c);
        }
    }
    std::vector<uint8_t> buffer(36 * 2, 0xAA);
    EXPECT_EQ(ReadWhiteAndBlackPatchInfo(d.col, 2, buffer.data(), 24 * 2, 0), 0);
    // The high byte comes first: 1000 is stored as 3 and 232. The reference of colour 0 lies 4
    // bytes into a 12-byte record.
    EXPECT_EQ(buffer[12 + 4], 1000 >> 8);
    EXPECT_EQ(buffer[12 + 5], 1000 & 0xFF);
    EXPECT_EQ(buffer[24 + 5], 20);
    for (size_t i = 48; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xAA) << i;
    EXPECT_EQ(ReadWhiteAndBlackPatchInfo(d.col, 2, buffer.data(), 24 * 2 - 1, 0), -115);
    // A white patch that starts at 0 has no data: reported, the rest filled.
    Data empty(2);
    empty.col.SetAreaLayout(0, eDW_R, 0, 5, -1, -1);
    std::vector<std::string> lines;
    EXPECT_EQ(ReadWhiteAndBlackPatchInfo(empty.col, 2, buffer.data(), 24 * 2, 0,
                                         [&lines](const std::string& t, bool) { lines.push_back(t); }),
              -115);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No white patch right data"), lines.end());
}

TEST(CalibrationBuffers, LiveValues) {
    Data one(1);
    // One camera has no boundary, so a null buffer of size 0 is enough.
    EXPECT_EQ(ReadLiveValues(one.col, nullptr, 0), 0);
    Data three(3);
    three.col.SetBoundaryLiveAlignment(0, -3.5);
    three.col.SetBoundaryLiveAlignment(1, 4.4);
    uint8_t buffer[4] = {};
    // Three cameras have two boundaries of two bytes each, so 3 bytes are one too few.
    EXPECT_EQ(ReadLiveValues(three.col, buffer, 3), -115);
    ASSERT_EQ(ReadLiveValues(three.col, buffer, 4), 0);
    EXPECT_EQ(static_cast<int8_t>(buffer[0]), -4);  // half away from zero
    EXPECT_EQ(static_cast<int8_t>(buffer[2]), 4);
    EXPECT_EQ(ResetLiveValues(three.col), 0);
    ASSERT_EQ(ReadLiveValues(three.col, buffer, 4), 0);
    EXPECT_EQ(buffer[0], 0);
}

}  // namespace
