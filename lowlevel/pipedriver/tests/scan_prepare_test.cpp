// Scan preparation: what reaches the scanner (camera mode 0xA2, control
// memory 0x95 per board) and the refusals, with a stand-in pipeline that
// reports the scanner's facts and computes a numbered control memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "api/pipeline_driver.h"
#include "data/im_par.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "pipeline/pipral.h"
#include "diaglogs/library_result.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "pass_through_pipeline.h"

namespace qln::lowlevel::pipedriver {
namespace {

using scantest::kLine;
// Scan state and api::g_ScannerInfo are global tables indexed by scanner number. The fixture uses
// 6 and the record tests below use 7, so the two groups never share an entry.
constexpr int kScanner = 6;

// Answers PrepareForScan from plain fields that a test sets beforehand, and records what it is
// handed so that the test can check it afterwards. It decides nothing itself: every refusal seen
// in the tests comes from PrepareForScan or from a result field set here.
class PrepPipeline final : public scantest::PassThroughPipeline {
public:
    int GetScanPrepFacts(int, ScanPrepFacts& out) override {
        // The facts are copied out on each call, so a test may change `facts` between two
        // preparations and the next one works with the new values.
        out = facts;
        return 0;
    }
    int SetupForScanWithOddEven(int, int setupValue, int oddEvenType) override {
        setups.push_back({setupValue, oddEvenType});
        return setupResult;
    }
    int CheckGrayColorMatch(int, int code) override {
        checkedCode = code;
        return matchResult;
    }
    // Camera i's block: `blockLength` bytes of value 0x10 + i at offset
    // i * blockLength.
    int CalcControlRAMBuffer(int, int nrCam, int* offsets, int* lengths, uint8_t* buffer, int bufferLength, bool,
                             bool normal, bool pairs, int, int, int, uint8_t* oddEvenBits) override {
        ++calcs;
        normalScan = normal;
        cameraPairs = pairs;
        calcBufferLength = bufferLength;
        // Stops at the smaller of the two counts, so the offset and length arrays, which have
        // nrCam entries, are not overrun when a test sets more cameras than the caller allows for.
        for (int i = 0; i < facts.nrCameras && i < nrCam; ++i) {
            offsets[i] = i * blockLength;
            lengths[i] = blockLength;
            // With two cameras and blockLength 4, bytes 0 to 3 become 0x10 and bytes 4 to 7 become
            // 0x11, so a block's content tells which camera it belongs to. A block that does not
            // fit is left unfilled, but its offset and length are still reported.
            if (offsets[i] + blockLength <= bufferLength)
                std::memset(buffer + offsets[i], 0x10 + i, static_cast<size_t>(blockLength));
        }
        // Makes the last camera's range end beyond the buffer while its offset stays valid. It
        // indexes with nrCameras - 1, so a test that sets badLength needs at least one camera.
        if (badLength)
            lengths[facts.nrCameras - 1] = bufferLength + 1;
        // A marker that can be recognised when the same table comes back through SetOddEvenPixels.
        // It is written on every call, so the caller must pass at least one byte even when no
        // odd/even handling is asked for.
        oddEvenBits[0] = 0x5A;
        return 0;
    }
    int SetOddEvenPixels(int, int type, uint8_t* list, int length) override {
        // Only the first byte is kept, which is enough to find the 0x5A marker; the list must
        // therefore not be empty.
        oddEven.push_back({type, list[0], length});
        return 0;
    }

    ScanPrepFacts facts;
    int blockLength = 4;
    bool badLength = false;
    int setupResult = 0;
    int matchResult = 0;
    // Starts at -1, which is no scan code, so a test can tell a code that was really checked from
    // no check at all.
    int checkedCode = -1;
    int calcs = 0;
    int calcBufferLength = 0;
    bool normalScan = false;
    bool cameraPairs = false;
    std::vector<std::pair<int, int>> setups;
    struct OddEven {
        int type;
        uint8_t first;
        int length;
    };
    std::vector<OddEven> oddEven;
};

// Records every WRITE BUFFER; the first `failWrites` writes fail.
class RecordingScanner final : public IScannerScanIo {
public:
    // Gives no image bytes and status 2 straight away, so a retriever started by a scan has no
    // data to process in these tests.
    int ReadImage(int, uint8_t*, int, int* received) override {
        *received = 0;
        return 2;
    }
    int Scan(int, const uint8_t* list, int length) override {
        lastScan.assign(list, list + length);
        return 0;
    }
    int SendStop(int) override { return 0; }
    int GetLastAsc(int) override { return 0x3B09; }
    void SetLastAsc(int, int) override {}
    int SetExpectedBytesPerLine(int, int bytes) override {
        expectedBytes = bytes;
        return 0;
    }
    // The caller's name is recorded whether or not the scanner is ready, so the number of entries
    // is the number of waits.
    int WaitReady(int, const char* caller) override {
        readyCallers.push_back(caller);
        return ready ? 0 : -115;
    }
    int WriteBuffer(int, const uint8_t* data, int length, uint8_t id) override {
        // Recorded before the result is decided, so refused attempts count as well. The tests rely
        // on this to tell a retry (several entries) from an abort (one entry).
        writes.push_back({id, std::vector<uint8_t>(data, data + length)});
        // The counter drops on every write: with failWrites = 2 the first two writes return 2 and
        // the third returns 0. After that it is negative and writes keep succeeding.
        return failWrites-- > 0 ? 2 : 0;
    }
    struct Write {
        uint8_t id;
        std::vector<uint8_t> data;
    };
    std::vector<Write> writes;
    std::vector<std::string> readyCallers;
    std::vector<uint8_t> lastScan;
    int expectedBytes = 0;
    int failWrites = 0;
    bool ready = true;
};

// Gives each test a freshly reset scanner entry with a default set of facts; a test then changes
// only the facts it is about.
class ScanPrepareTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScanState(kScanner);
        // The binding holds the addresses of fixture members, so TearDown resets the scan state
        // while both objects still exist.
        BindScan(kScanner, &pipe, &scanner);
        api::g_ScannerInfo[kScanner] = api::ScannerPipelineRecord{};
        pipe.facts.known = true;
        pipe.facts.nrCameras = 2;
        pipe.facts.totalPixels = 800;
        pipe.facts.resolution = 600;
    }
    void TearDown() override {
        ResetScanState(kScanner);
        api::g_ScannerInfo[kScanner] = api::ScannerPipelineRecord{};
    }
    PrepPipeline pipe;
    RecordingScanner scanner;
};

TEST_F(ScanPrepareTest, ColourOnGrayOnlyScannerIsRefusedBeforeAnythingIsSent) {
    pipe.facts.modeSupport = 0;
    pipe.facts.colourMode = 3;
    // Two modes would normally cause a camera mode write (0xA2). That makes the empty write list
    // below meaningful: the refusal comes before that step too.
    pipe.facts.nrModes = 2;
    int code = 0x00;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, false), kGrayOnlyColourRequested);
    EXPECT_TRUE(scanner.writes.empty());
    EXPECT_TRUE(pipe.setups.empty());
    EXPECT_TRUE(pipe.Logged("Error: Color scan requested, but scanner is a gray tone only scanner."));
    // The oscilloscope codes are not refused.
    code = 0xFD;
    EXPECT_EQ(PrepareForScan(kScanner, code, false, false), 0);
}

// The replaced code must be used everywhere, not just logged: the SCAN list carries 0xFD, the
// window check sees 0xFD and the set-up gets value 1.
TEST_F(ScanPrepareTest, GrayOscilloscopeOnColourOnlyScannerRunsAsColour) {
    pipe.facts.modeSupport = 3;
    const uint8_t list[] = {0xFC};
    ASSERT_EQ(Pipral_scanScan(kScanner, list, 1), 0);
    EXPECT_EQ(scanner.lastScan, std::vector<uint8_t>{0xFD});
    EXPECT_EQ(pipe.checkedCode, 0xFD);
    EXPECT_TRUE(pipe.Logged("Changing oscilloscope mode request from gray to RGB (0xFD)"));
    ASSERT_FALSE(pipe.setups.empty());
    EXPECT_EQ(pipe.setups.back().first, 1);
    // The scan leaves the retriever marked as running; the flag is cleared before TearDown resets
    // the state that the retriever works with.
    ScanStateOf(kScanner).bRetrieverRunning = false;
}

// The result of CheckGrayColorMatch is passed on unchanged, and the check comes before the first
// write, so a refused window leaves the scanner as it was.
TEST_F(ScanPrepareTest, WindowThatDisagreesWithTheCodeFailsThePreparation) {
    pipe.matchResult = -115;
    int code = 0xFD;
    EXPECT_EQ(PrepareForScan(kScanner, code, false, false), -115);
    EXPECT_TRUE(scanner.writes.empty());
    EXPECT_TRUE(pipe.Logged("Error: PrepareForScan failed, error -115"));
}

// Cameras per board: the boards written, each board byte and the camera
// whose block it carries.
struct BoardCase {
    int cameras;
    int perBoard;
    // Listed in the order in which the writes must go out. The second number is the index i of the
    // 0x10 + i pattern, not a byte offset.
    std::vector<std::pair<int, int>> boards;  // board number, camera entry
    int result;
};

TEST_F(ScanPrepareTest, ControlMemoryIsWrittenPerBoard) {
    // A board carries the block of its last camera: with 2 per board, board 0 (cameras 0 and 1)
    // gets entry 1 and board 1 (cameras 2 and 3) gets entry 3. Two cameras cannot fill a board of
    // three, so that row fails without a write.
    const BoardCase cases[] = {
        {3, 1, {{0, 0}, {1, 1}, {2, 2}}, 0},
        {4, 2, {{0, 1}, {1, 3}}, 0},
        {2, 3, {}, -115},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE("cameras " + std::to_string(c.cameras) + " per board " + std::to_string(c.perBoard));
        // The scanner object is shared by the rows, so writes of an earlier row would otherwise be
        // counted in this one.
        scanner.writes.clear();
        pipe.facts.nrCameras = c.cameras;
        pipe.facts.camerasPerBoard = c.perBoard;
        int code = 0x00;
        EXPECT_EQ(PrepareForScan(kScanner, code, true, false), c.result);
        // Holds for the refused row as well. The row before it leaves the flag true, so finding
        // false shows that the blocks were calculated before the board layout was refused.
        EXPECT_EQ(pipe.cameraPairs, c.perBoard == 2);
        EXPECT_TRUE(pipe.normalScan);
        // Must stop the test on a mismatch, because the loop below indexes the writes by the
        // number of expected boards.
        ASSERT_EQ(scanner.writes.size(), c.boards.size());
        for (size_t i = 0; i < c.boards.size(); ++i) {
            const auto& w = scanner.writes[i];
            EXPECT_EQ(w.id, 0x95);
            // One byte for the board number, then the camera's block. Board 1 of the second row is
            // 01 13 13 13 13.
            std::vector<uint8_t> expected(1 + pipe.blockLength, static_cast<uint8_t>(0x10 + c.boards[i].second));
            expected[0] = static_cast<uint8_t>(c.boards[i].first);
            EXPECT_EQ(w.data, expected);
        }
        if (c.result == 0) {
            // One byte plus, for each board, its number and its block: 1 + 3 x 5 = 16 for the
            // first row and 1 + 2 x 5 = 11 for the second.
            EXPECT_TRUE(pipe.Logged("Length sent in SetControlRAMInFW: " +
                                    std::to_string(1 + static_cast<int>(c.boards.size()) * (pipe.blockLength + 1))));
            EXPECT_EQ(scanner.expectedBytes, kLine);
        }
    }
}

// A failed control memory write is not retried, unlike the camera mode write: the scanner's status
// 2 is returned at once and the remaining boards are not attempted.
TEST_F(ScanPrepareTest, FailingBoardStopsTheControlMemoryWrites) {
    pipe.facts.nrCameras = 3;
    scanner.failWrites = 1;
    int code = 0x00;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, false), 2);
    EXPECT_EQ(scanner.writes.size(), 1u);
    // Still the initial value: the line length is handed to the scanner side only after the
    // control memory has gone out.
    EXPECT_EQ(scanner.expectedBytes, 0);
}

// Ranges are checked block by block as their turn comes, not all beforehand, so a failure here can
// leave the scanner with part of the new control memory.
TEST_F(ScanPrepareTest, BlockOutsideTheBufferIsNotSent) {
    pipe.badLength = true;
    int code = 0x00;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, false), -115);
    // Camera 0 went out, the block reported beyond the buffer did not.
    EXPECT_EQ(scanner.writes.size(), 1u);
}

TEST_F(ScanPrepareTest, PerCameraOddEvenTableGoesToThePipeline) {
    pipe.facts.oddEvenType = 1;
    pipe.facts.oddEvenExtra = 4;
    int code = 0x00;
    ASSERT_EQ(PrepareForScan(kScanner, code, true, false), 0);
    ASSERT_EQ(pipe.setups.size(), 1u);
    // Code 0x00 gives set-up value -1, where the colour oscilloscope code gave 1; the odd/even
    // type is passed through from the facts.
    EXPECT_EQ(pipe.setups[0], (std::pair<int, int>{-1, 1}));
    ASSERT_EQ(pipe.oddEven.size(), 1u);
    EXPECT_EQ(pipe.oddEven[0].type, 1);
    EXPECT_EQ(pipe.oddEven[0].first, 0x5A);
    EXPECT_EQ(pipe.oddEven[0].length, pipe.calcBufferLength);
    // A lower bound, because an earlier scan in the same process may already have enlarged the
    // buffer.
    EXPECT_GE(pipe.calcBufferLength, ControlRamLength(pipe.facts));
}

TEST_F(ScanPrepareTest, CameraModeIsWrittenWithTheResolutionAndRetried) {
    pipe.facts.nrModes = 2;
    // No cameras means no control memory, so every recorded write belongs to the camera mode step.
    pipe.facts.nrCameras = 0;
    scanner.failWrites = 2;
    int code = 0x00;
    ASSERT_EQ(PrepareForScan(kScanner, code, true, false), 0);
    ASSERT_EQ(scanner.writes.size(), 3u);
    for (const auto& w : scanner.writes) {
        EXPECT_EQ(w.id, 0xA2);
        // The resolution goes out high byte first: 600 is 0x0258, sent as 02 58. Two refusals and
        // one success make three identical writes.
        EXPECT_EQ(w.data, (std::vector<uint8_t>{0x02, 0x58}));
    }
    EXPECT_TRUE(pipe.Logged("We finally succeeded: FW set to camera mode: 600"));
    // A single entry: readiness is waited for once before the first attempt, not again for each
    // retry.
    EXPECT_EQ(scanner.readyCallers, std::vector<std::string>{"SetCameraModeInFW"});
}

TEST_F(ScanPrepareTest, ScannerNotReadyForTheCameraModeFails) {
    // More than one mode brings in the camera mode step; its readiness wait comes before its
    // write, so nothing has been sent when it fails.
    pipe.facts.nrModes = 2;
    scanner.ready = false;
    int code = 0x00;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, false), -115);
    EXPECT_TRUE(scanner.writes.empty());
    EXPECT_TRUE(pipe.Logged("Scanner status not ready when trying to set binding mode"));
}

// The window's mode is looked up in the third byte of the entries. Mode 5 is not in {0, 1, 2} and
// mode 2 is. With code 0xF8 the preparation succeeds although the mode is still 5.
TEST_F(ScanPrepareTest, UnknownLightCycleModeIsRefusedButAllCyclesIsNotLookedUp) {
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[kScanner];
    rec.bLightCycleSupport = true;
    rec.lightCycleModes = {{0, 1, 2}};
    rec.iLightCycleMode = 5;
    int code = 0x00;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, false), static_cast<int>(diag::MakeLibraryResult(38)));
    EXPECT_TRUE(scanner.writes.empty());
    code = 0xF8;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, true), 0);
    rec.iLightCycleMode = 2;
    code = 0x00;
    EXPECT_EQ(PrepareForScan(kScanner, code, true, false), 0);
}

// A scanner's pipeline object with the real data model: two modes (300 and
// 600 dpi, 600 applied) and two cameras of 800 pixels.
class RecordPipral final : public FixedPipral {
public:
    RecordPipral() {
        pipral::CScannerData* set = col.AddScannerData(nullptr, nullptr);
        set->SetNrModes(2);
        set->AddMode(0, 300, 1);
        set->AddMode(1, 600, 2);
        set->SetNrCam(2);
        for (int i = 0; i < 2; ++i) {
            // The layout is stored for the mode that is applied at that moment, so each mode has
            // to be applied before its cameras are described.
            set->ApplyModeByIndex(i);
            set->SetCameraLayout(0, 0, 800, 0, 800);
            set->SetCameraLayout(1, 0, 800, 0, 800);
        }
        set->ApplyMode(600);
    }
    // The caller gets an untyped pointer and must cast it back to the interface. Converting to
    // that interface first keeps this valid even if the base part does not start at the object's
    // own address.
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    int GetCurrentScanParameters(pipral::CImPar& out) override {
        out.colorsPerPixel = 1;
        // Deliberately different from the applied 600: the test below expects 0x0258 in the camera
        // mode write, so the resolution sent is that of the data set and not that of the window.
        out.dpi_x = 300;
        out.lightCycleMode = lightCycleMode;
        return parametersResult;
    }
    int CalcControlRAMBuffer(int count, int* offsets, int* lengths, unsigned char* buffer, int bufferLength, bool,
                             bool, bool, int, int, int, unsigned char*) override {
        calcLength = bufferLength;
        for (int i = 0; i < 2 && i < count; ++i) {
            offsets[i] = i * 3;
            lengths[i] = 3;
            std::memset(buffer + offsets[i], 0x20 + i, 3);
        }
        return 0;
    }
    pipral::CScannerDataCol col;
    int parametersResult = 0;
    int calcLength = 0;
    uint8_t lightCycleMode = 0;
};

TEST(ScanPrepareRecord, FactsAndControlMemoryComeFromTheScannersPipeline) {
    constexpr int kRecord = 7;
    RecordPipral pipral;
    scantest::PassThroughPipeline pipe;  // leaves the preparation to the record
    RecordingScanner scanner;
    ResetScanState(kRecord);
    BindScan(kRecord, &pipe, &scanner);
    api::g_ScannerInfo[kRecord] = api::ScannerPipelineRecord{};
    api::g_ScannerInfo[kRecord].pSWScanner = &pipral;
    int code = 0x00;
    EXPECT_EQ(PrepareForScan(kRecord, code, true, false), 0);
    // One camera mode write, then one control memory write for each of the two cameras.
    ASSERT_EQ(scanner.writes.size(), 3u);
    EXPECT_EQ(scanner.writes[0].id, 0xA2);
    EXPECT_EQ(scanner.writes[0].data, (std::vector<uint8_t>{0x02, 0x58}));
    EXPECT_EQ(scanner.writes[1].data, (std::vector<uint8_t>{0, 0x20, 0x20, 0x20}));
    EXPECT_EQ(scanner.writes[2].data, (std::vector<uint8_t>{1, 0x21, 0x21, 0x21}));
    // The work buffers only grow: at least the length this scan needs.
    EXPECT_GE(pipral.calcLength, (1600 + 7) / 8 + 4);
    // The light cycle of the window reaches the data sets.
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[kRecord];
    rec.bLightCycleSupport = true;
    // Entries {laser cycle, second byte, mode}: the data sets get the laser
    // cycle of the window's mode, never the entry's second byte.
    rec.lightCycleModes = {{3, 7, 4}, {1, 9, 1}, {-1, 3, 6}};
    auto* set = static_cast<pipral::CScannerData*>(pipral.col.GetScannerData(0));
    // The mode is a key and not an index: mode 4 is found in entry 0. The -1 of mode 6 must arrive
    // as a negative number, distinct from the 0 used for all cycles.
    const struct {
        int mode;
        int laserCycle;
    } kCycles[] = {{4, 3}, {1, 1}, {6, -1}};
    for (const auto& c : kCycles) {
        SCOPED_TRACE(c.mode);
        rec.iLightCycleMode = c.mode;
        scanner.writes.clear();
        EXPECT_EQ(PrepareForScan(kRecord, code, true, false), 0);
        EXPECT_EQ(set->GetLaserCycle(), c.laserCycle);
        EXPECT_FALSE(set->GetAllCycles());
    }
    // The window's mode is still 6 here, yet the laser cycle becomes 0 instead of -1, so for this
    // code the mode is not translated.
    code = 0xF8;
    EXPECT_EQ(PrepareForScan(kRecord, code, true, true), 0);
    EXPECT_EQ(set->GetLaserCycle(), 0);
    EXPECT_TRUE(set->GetAllCycles());
    code = 0x00;
    // A pipeline without scan parameters gets only its own set-up.
    scanner.writes.clear();
    pipral.parametersResult = -115;
    EXPECT_EQ(PrepareForScan(kRecord, code, true, false), 0);
    EXPECT_TRUE(scanner.writes.empty());
    ResetScanState(kRecord);
    // The record holds a plain pointer to the local pipeline object, so it is cleared before that
    // object goes out of scope.
    api::g_ScannerInfo[kRecord] = api::ScannerPipelineRecord{};
}

TEST(ScanPrepareRecord, LightSourceStageFollowsTheWindowsLightCycle) {
    constexpr int kRecord = 7;
    RecordPipral pipral;
    scantest::PassThroughPipeline pipe;
    ResetScanState(kRecord);
    // No scanner side is bound, because choosing the stage settings sends nothing to the scanner.
    BindScan(kRecord, &pipe, nullptr);
    api::g_ScannerInfo[kRecord] = api::ScannerPipelineRecord{};
    api::g_ScannerInfo[kRecord].pSWScanner = &pipral;
    ASSERT_EQ(SetSettingsForScanMode(kRecord, 0x00), 0);
    EXPECT_EQ(pipe.volatileList[eLS], eFD);
    // The scan parameters are fetched again on each call, so changing the field is enough to move
    // eLS from eFD to eKS and to set eGM1.
    pipral.lightCycleMode = 2;
    ASSERT_EQ(SetSettingsForScanMode(kRecord, 0x00), 0);
    EXPECT_EQ(pipe.volatileList[eLS], eKS);
    EXPECT_EQ(pipe.volatileList[eGM1], eCP);
    ResetScanState(kRecord);
    api::g_ScannerInfo[kRecord] = api::ScannerPipelineRecord{};
}

// The facts build up from step to step, so each expectation includes the rules tested before it.
TEST(ControlRamLength, Rules) {
    ScanPrepFacts f;
    f.nrCameras = 2;
    f.totalPixels = 801;
    f.pipelineOffsets = 6;
    // One bit per pixel and offset, rounded up to whole bytes: 814 / 8 = 101, plus 4 gives 105.
    EXPECT_EQ(ControlRamLength(f), (801 + 6 + 7) / 8 + 4);
    f.upsampledControlRam = true;
    // Doubling comes after the rounding and leaves out the 4 extra bytes: 2 x 101 + 4 = 206.
    EXPECT_EQ(ControlRamLength(f), 2 * ((801 + 6 + 7) / 8) + 4);
    f.oddEvenType = 2;
    f.oddEvenExtra = 5;
    // Adds 3 x 2 cameras x 5 = 30 bytes, which makes 236.
    EXPECT_EQ(ControlRamLength(f), 2 * ((801 + 6 + 7) / 8) + 4 + 3 * 2 * 5);
    f.fixedControlRam = true;
    // The fixed size replaces the whole sum instead of adding to it: 1537 bytes for each camera,
    // 3074 for two.
    EXPECT_EQ(ControlRamLength(f), 1537 * 2);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
