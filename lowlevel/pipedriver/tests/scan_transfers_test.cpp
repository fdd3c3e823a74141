// The firmware transfers around a scan (light-cycle mode data, the extra
// dummy exposure, the internal calibration references, the paper-edge
// offsets, the settings on leaving the test mode) against the real data
// model and a scanner side that records what it is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "api/pipeline_driver.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/special_flash_service.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "lowlevel/pipedriver/scan_transfers.h"
#include "models/conf_mgr_models.h"
#include "pass_through_pipeline.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {
namespace {

// Index into the global scan state and scanner records; no other test group shown here uses 9, so
// their leftovers cannot reach these tests.
constexpr int kRecord = 9;

// Two data sets (two light cycles), each with modes 300, 600 and 1200 dpi
// (600 applied) and two cameras of 800 pixels.
class TransferPipral final : public FixedPipral {
public:
    explicit TransferPipral(int sets = 2, int cameras = 2) {
        for (int s = 0; s < sets; ++s) {
            pipral::CScannerData* set = col.AddScannerData(nullptr, nullptr);
            set->SetNrModes(3);
            set->AddMode(0, 300, 1);
            set->AddMode(1, 600, 2);
            set->AddMode(2, 1200, 4);
            set->SetNrCam(cameras);
            for (int i = 0; i < 3; ++i) {
                // Layouts belong to the applied mode, so every mode is applied in turn before its
                // cameras are described.
                set->ApplyModeByIndex(i);
                for (int c = 0; c < cameras; ++c) {
                    set->SetCameraLayout(c, 0, 800, 0, 800);
                    set->SetAreaLayout(c, pipral::eIM, 100, 600, 100, 600);
                }
            }
            // The loop ends with 1200 applied. The tests expect 600 in the log lines and in the
            // camera mode write, so it is applied again here.
            set->ApplyMode(600);
        }
    }
    void Log(bool, const char* text) override { lines.emplace_back(text); }
    void Log(bool, const char* text, int value) override { lines.push_back(std::string(text) + std::to_string(value)); }
    // This overload and the next keep the text only and drop the extra argument; only the integer
    // overload appends its value. Expected log lines have to be written accordingly.
    void Log(bool, const char* text, const char*) override { lines.emplace_back(text); }
    void Log(bool, const char* text, bool) override { lines.emplace_back(text); }
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    int SetPermanent(const int* list, int count) override {
        // Copied, so that the test can examine the list after the caller's array is gone.
        permanent.assign(list, list + count);
        return permanentResult;
    }
    // This and ReSetMode only note the order of the calls; they do not change the mode applied in
    // the data sets.
    int RememberMode() override {
        calls.push_back("RememberMode");
        return 0;
    }
    int ReSetMode() override {
        calls.push_back("ReSetMode");
        return 0;
    }
    bool Logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }
    pipral::CScannerData* Set(int i) { return static_cast<pipral::CScannerData*>(col.GetScannerData(i)); }

    pipral::CScannerDataCol col;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    std::vector<int> permanent;
    int permanentResult = 0;
};

// Records the direct reads, writes and sends; answers buffer 0x30 with
// `lightCycleBlock`.
class TransferScanner final : public IScannerScanIo {
public:
    int ReadImage(int, uint8_t*, int, int* received) override {
        *received = 0;
        return 2;
    }
    int Scan(int, const uint8_t*, int) override { return 0; }
    int SendStop(int) override { return 0; }
    int GetLastAsc(int) override {
        // Counted so that a test can show that the sense code is fetched only for the failures
        // that call for it.
        ++ascReads;
        return asc;
    }
    void SetLastAsc(int, int) override {}
    int SetExpectedBytesPerLine(int, int) override { return 0; }
    int WriteBuffer(int, const uint8_t* data, int length, uint8_t id) override {
        writes.push_back({id, std::vector<uint8_t>(data, data + length)});
        return 0;
    }
    int DirectReadBuffer(int, uint8_t* data, int length, uint8_t id) override {
        reads.push_back({id, length});
        // A failed read leaves the caller's buffer untouched, as no data came from the scanner.
        if (readResult != 0)
            return readResult;
        // Limited to the shorter of the block and the request, so neither buffer is overrun.
        std::memcpy(data, lightCycleBlock.data(), std::min<size_t>(lightCycleBlock.size(), static_cast<size_t>(length)));
        return 0;
    }
    int DirectWriteBuffer(int, const uint8_t* data, int length, uint8_t id) override {
        // Recorded even when writeResult makes the write fail, so the list counts attempts and not
        // successes.
        directWrites.push_back({id, std::vector<uint8_t>(data, data + length)});
        return writeResult;
    }
    int DirectSend(int, const uint8_t* data, int length, uint8_t type, uint16_t qualifier) override {
        sends.push_back({type, qualifier, std::vector<uint8_t>(data, data + length)});
        return 0;
    }
    struct Write {
        uint8_t id;
        std::vector<uint8_t> data;
    };
    struct Send {
        uint8_t type;
        uint16_t qualifier;
        std::vector<uint8_t> data;
    };
    std::vector<Write> writes, directWrites;
    std::vector<std::pair<uint8_t, int>> reads;
    std::vector<Send> sends;
    std::vector<uint8_t> lightCycleBlock;
    int readResult = 0, writeResult = 0, asc = 0x2400, ascReads = 0;
};

class ScanTransfersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetScanState(kRecord);
        BindScan(kRecord, &pipe, &scanner);
        api::g_ScannerInfo[kRecord] = api::ScannerPipelineRecord{};
        // A plain pointer to a fixture member; TearDown clears the record before the members are
        // destroyed.
        api::g_ScannerInfo[kRecord].pSWScanner = &pipral;
    }
    void TearDown() override {
        ResetScanState(kRecord);
        api::g_ScannerInfo[kRecord] = api::ScannerPipelineRecord{};
    }
    // Builds a block of full length whose first two bytes hold the used size, high byte first.
    // That size includes the two bytes themselves: 20 gives 00 14 and 18 fill bytes, then zeros.
    // Size 0 gives a block of zeros only.
    static std::vector<uint8_t> Block(int size, uint8_t fill) {
        std::vector<uint8_t> b(kLightCycleBlockSize, 0);
        b[0] = static_cast<uint8_t>(size >> 8);
        b[1] = static_cast<uint8_t>(size & 0xFF);
        for (int i = 2; i < size && i < kLightCycleBlockSize; ++i)
            b[static_cast<size_t>(i)] = fill;
        return b;
    }
    TransferPipral pipral;
    scantest::PassThroughPipeline pipe;
    TransferScanner scanner;
};

TEST_F(ScanTransfersTest, LightCycleDataReadFromTheScannerReachesEveryDataSetAndGoesBack) {
    scanner.lightCycleBlock = Block(20, 0xAB);
    api::ScannerPipelineRecord& rec = api::g_ScannerInfo[kRecord];
    rec.iLightCycleMode = 3;
    rec.iLampPosition = 1;
    rec.iNrCycles = 2;
    ReadLightCycleModeDataFromScanner(kRecord);
    ASSERT_EQ(scanner.reads.size(), 1u);
    // The whole 1000-byte buffer is requested, because the used size is known only after the first
    // two bytes have arrived.
    EXPECT_EQ(scanner.reads[0], (std::pair<uint8_t, int>{0x30, 1000}));
    EXPECT_TRUE(pipral.Logged("LCMD read from scanner and save dpi=600 size=20"));
    // The dump has 16 bytes per line and stops at the used size, so 20 bytes give this line and
    // one of four.
    EXPECT_TRUE(pipral.Logged(" 00 14 ab ab ab ab ab ab ab ab ab ab ab ab ab ab"));
    EXPECT_TRUE(pipral.Logged(" ab ab ab ab"));
    // The scanner is read once, but each light cycle has its own data set, and all of them must
    // hold the block.
    for (int s = 0; s < 2; ++s) {
        std::vector<uint8_t> got(kLightCycleBlockSize, 0);
        ASSERT_EQ(static_cast<int>(pipral.Set(s)->GetLightCycleModeData(got.data())), 0);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 20),
                  std::vector<uint8_t>(scanner.lightCycleBlock.begin(), scanner.lightCycleBlock.begin() + 20));
    }
    // Cycle 0 skipped: cycle 1's block goes out, exactly its size.
    rec.iCycleSkipMask = 1;
    ASSERT_EQ(SendLightCycleModeDataToScanner(kRecord), 0);
    EXPECT_TRUE(pipral.Logged("GetLightCycleModeData from cycle: 1"));
    EXPECT_TRUE(pipral.Logged("LCMD to scanner, dpi=600, lightCycleMode=3, currentLampPosition=1, size=20"));
    ASSERT_EQ(scanner.directWrites.size(), 1u);
    EXPECT_EQ(scanner.directWrites[0].id, 0x30);
    EXPECT_EQ(scanner.directWrites[0].data.size(), 20u);
    // A refused write gives the scanner's sense code.
    scanner.writeResult = 2;
    // The status 2 itself is not returned; it makes the function fetch the sense code, 0x2400
    // here.
    EXPECT_EQ(SendLightCycleModeDataToScanner(kRecord), 0x2400);
    // Every cycle skipped: nothing to send from.
    rec.iCycleSkipMask = 3;
    EXPECT_EQ(SendLightCycleModeDataToScanner(kRecord), -115);
}

// Rows: what the scanner holds (or how its read fails), what the data sets
// hold afterwards, what is sent.
TEST_F(ScanTransfersTest, LightCycleTransferRows) {
    struct Row {
        const char* name;
        int readResult;
        int size;
        // An empty block is no error: the send returns 0 without a write, which is why the first
        // three rows expect 0 and no writes.
        int expectedSend;
        size_t writes;
        int ascReads;
    };
    const Row rows[] = {
        {"empty block is not sent", 0, 0, 0, 0, 0},
        {"failed read leaves the data sets", -115, 40, 0, 0, 0},
        {"check condition fetches the sense code", 2, 40, 0, 0, 1},
        {"whole block", 0, 1000, 0, 1, 0},
    };
    api::g_ScannerInfo[kRecord].iNrCycles = 1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // New data sets for each row, so a block stored by an earlier row cannot be sent in place
        // of one that was not read.
        TransferPipral fresh;
        api::g_ScannerInfo[kRecord].pSWScanner = &fresh;
        // Assigned in place: the address given to BindScan stays valid while the counters and
        // lists start empty.
        scanner = TransferScanner{};
        scanner.readResult = r.readResult;
        scanner.lightCycleBlock = Block(r.size, 0x11);
        ReadLightCycleModeDataFromScanner(kRecord);
        // Only status 2 leads to a sense code request; the library's own error -115 does not.
        EXPECT_EQ(scanner.ascReads, r.ascReads);
        EXPECT_EQ(SendLightCycleModeDataToScanner(kRecord), r.expectedSend);
        ASSERT_EQ(scanner.directWrites.size(), r.writes);
        if (r.writes) {
            EXPECT_EQ(scanner.directWrites[0].data, scanner.lightCycleBlock);
        }
    }
    // The last row's pipeline object no longer exists, so the record must not keep pointing to it.
    api::g_ScannerInfo[kRecord].pSWScanner = &pipral;
}

TEST_F(ScanTransfersTest, ExtraDummyExposureIsOneByteOfSend0xFD33) {
    // The call's result reaches the test only through the log line, where the 0 is what DirectSend
    // returned.
    RequestExtraDummyExposure(kRecord);
    ASSERT_EQ(scanner.sends.size(), 1u);
    EXPECT_EQ(scanner.sends[0].type, 0xFD);
    EXPECT_EQ(scanner.sends[0].qualifier, 0x33);
    EXPECT_EQ(scanner.sends[0].data, std::vector<uint8_t>{1});
    EXPECT_TRUE(pipral.Logged("Just before scanScan (Vardo): request for an extra dummy exposure, return value 0"));
}

TEST_F(ScanTransfersTest, InternalCalibrationReferencesReachEveryDataSetAndTheCameraMode) {
    // Three white references come first, then three black ones. Fewer than six bytes are refused.
    const uint8_t refs[6] = {200, 190, 180, 5, 1, 10};
    ASSERT_EQ(ApplyInternalCalibrationReferences(kRecord, refs, 6), 0);
    for (int s = 0; s < 2; ++s) {
        int32_t black[4], white[4];
        pipral.Set(s)->GetBlackWhiteRefValues(black, white);
        // White is scaled by 256, so 200 becomes 51200. The fourth value has no input byte of its
        // own and repeats the second one, for white and for black alike.
        EXPECT_EQ(std::vector<int32_t>(white, white + 4), (std::vector<int32_t>{51200, 48640, 46080, 48640}));
        // 5 x 25.6 = 128, 1 x 25.6 = 25.6 -> 26 (half up), 10 x 25.6 = 256.
        EXPECT_EQ(std::vector<int32_t>(black, black + 4), (std::vector<int32_t>{128, 26, 256, 26}));
    }
    // The camera mode is written again with the applied resolution, 600 as 02 58, once and not per
    // data set.
    ASSERT_EQ(scanner.writes.size(), 1u);
    EXPECT_EQ(scanner.writes[0].id, 0xA2);
    EXPECT_EQ(scanner.writes[0].data, (std::vector<uint8_t>{0x02, 0x58}));
    EXPECT_TRUE(pipral.Logged("Just changed mode because of internal basic calibration"));
    EXPECT_EQ(ApplyInternalCalibrationReferences(kRecord, refs, 5), -115) << "too short";
}

// The offsets reach the fit of every mode of every data set: the effective
// offsets move from those of zero offsets by the signed values given, and
// the applied mode is put back.
TEST_F(ScanTransfersTest, EdgeOffsetsAreSignedAndReachEveryModeOfEveryDataSet) {
    // Applies the mode to be examined, reads the value and returns to 600, so that reading does
    // not disturb the next transfer.
    auto effective = [&](int s, int m, pipral::eSide side) {
        pipral.Set(s)->ApplyModeByIndex(m);
        const int v = pipral.Set(s)->GetEffectiveOffsetAddition_1200(side);
        pipral.Set(s)->ApplyMode(600);
        return v;
    };
    const uint8_t zero[8] = {};
    // The fit has an offset of its own even for zero input, so a first run with zeros gives the
    // baseline and only the differences are judged.
    ASSERT_EQ(ApplyEdgeAdjustOffsets(kRecord, zero, 8), 0);
    int base[2][2][2];
    for (int s = 0; s < 2; ++s)
        for (int m = 0; m < 2; ++m)
            for (int side = 0; side < 2; ++side)
                base[s][m][side] = effective(s, m, static_cast<pipral::eSide>(side));
    // The last four bytes are two signed 16-bit numbers, high byte first: 0xFFF6 is 65526 - 65536
    // = -10 and 0x000C is 12.
    const uint8_t edge[8] = {0, 0, 0, 0, 0xFF, 0xF6, 0x00, 0x0C};  // -10, 12
    ASSERT_EQ(ApplyEdgeAdjustOffsets(kRecord, edge, 8), 0);
    for (int s = 0; s < 2; ++s) {
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE("set " + std::to_string(s) + " mode " + std::to_string(m));
            // The tolerance leaves room for the fit's rounding but not for a wrong sign: a change
            // from -14 to -6 is accepted, while +10 or an unsigned 65526 would fail.
            EXPECT_NEAR(effective(s, m, pipral::eLeft) - base[s][m][0], -10, 4);
            // The fit counts the right side's addition inwards.
            EXPECT_NEAR(effective(s, m, pipral::eRight) - base[s][m][1], -12, 4);
        }
    }
    // One pair for each transfer, not for each mode or data set: the mode is remembered once
    // before all the changes and put back once after them.
    EXPECT_EQ(pipral.calls, (std::vector<std::string>{"RememberMode", "ReSetMode", "RememberMode", "ReSetMode"}));
    EXPECT_EQ(ApplyEdgeAdjustOffsets(kRecord, edge, 7), -115) << "too short";
}

TEST_F(ScanTransfersTest, LeavingTheTestModeSwitchesTheCalibrationStagesOn) {
    // The list covers every stage, indexed by stage number, so stages that are not switched on are
    // set explicitly to eLV.
    ASSERT_EQ(SetSettingsAtExistTestMode(kRecord), 0);
    // Checked with ASSERT because the loop below indexes up to kNrCalcs.
    ASSERT_EQ(pipral.permanent.size(), static_cast<size_t>(kNrCalcs));
    for (int c = 0; c < kNrCalcs; ++c) {
        const bool on = c == eLGO || c == eLGO2 || c == ePGO || c == eSSTC || c == eST || c == eLA_v1 || c == eLA_v2;
        EXPECT_EQ(pipral.permanent[static_cast<size_t>(c)], on ? eFE : eLV) << c;
    }
    pipral.permanentResult = -115;
    // The pipeline's refusal is handed on to the caller unchanged.
    EXPECT_EQ(SetSettingsAtExistTestMode(kRecord), -115);
}


// Models whose first exposure after a calibration scan is not usable ask for
// one more before the SCAN; the others do not.
TEST_F(ScanTransfersTest, ExtraDummyExposureBeforeTheScanOfTheModelsThatNeedIt) {
    struct Row {
        const char* name;
        // Shared ownership lets the scanner record hold the manager together with the row while
        // the scan runs.
        std::shared_ptr<pipral::CConfMgr> manager;
        int resolution;
        uint8_t code;
        const char* line;  // null: nothing sent
    };
    // Two rules are covered. The first manager asks for the exposure with the calibration code
    // 0xE0 but not with 0x00. The others need both 1200 dpi and a code other than 0x00, so 0xE0 at
    // 600 and 0x00 at 1200 send nothing. The log text differs between the rules.
    const Row rows[] = {
        {"calibration scan of a Nusset42", std::make_shared<pipral::CConfMgr_Nusset42>(), 600, 0xE0,
         "Just before scanScan (Vardo): request for an extra dummy exposure, return value 0"},
        {"normal scan of a Nusset42", std::make_shared<pipral::CConfMgr_Nusset42>(), 600, 0x00, nullptr},
        {"Cavrel SUL3 at 1200", std::make_shared<pipral::CConfMgr_Cavrel_SUL3>(), 1200, 0xFD,
         "Just before scanScan (Cvr3): request for an extra dummy exposure, return value 0"},
        {"Wemble at 1200, gray oscilloscope", std::make_shared<pipral::CConfMgr_Wemble>(), 1200, 0xFC,
         "Just before scanScan (Cvr3): request for an extra dummy exposure, return value 0"},
        {"Cavrel SUL3 at 600", std::make_shared<pipral::CConfMgr_Cavrel_SUL3>(), 600, 0xE0, nullptr},
        {"Cavrel SUL3 normal scan at 1200", std::make_shared<pipral::CConfMgr_Cavrel_SUL3>(), 1200, 0x00, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        scanner.sends.clear();
        pipral.lines.clear();
        api::g_ScannerInfo[kRecord].pConfMgr = r.manager;
        // The resolution is taken from the mode applied in the data sets, so it has to be set
        // before the scan starts.
        pipral.col.ApplyMode(r.resolution);
        const uint8_t list[] = {r.code};
        EXPECT_EQ(Pipral_scanScan(kRecord, list, 1), 0);
        // The flag is cleared first and the retriever joined afterwards, so that none is left from
        // this row when the next one replaces the manager and starts another scan.
        ScanStateOf(kRecord).bRetrieverRunning = false;
        JoinRetriever(kRecord);
        if (r.line) {
            ASSERT_EQ(scanner.sends.size(), 1u);
            EXPECT_EQ(scanner.sends[0].type, 0xFD);
            EXPECT_EQ(scanner.sends[0].qualifier, 0x33);
            EXPECT_EQ(scanner.sends[0].data, std::vector<uint8_t>{1});
            // The line may be written through the scanner's pipeline object or through the bound
            // pipeline, so both logs are searched.
            EXPECT_TRUE(pipral.Logged(r.line) || pipe.Logged(r.line));
        } else {
            EXPECT_TRUE(scanner.sends.empty());
        }
    }
    pipral.col.ApplyMode(600);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
