// Parameter-list entries (WRITE / READ BUFFER 0xEB) that change the data
// model as a whole: the colour fringe correction mode (id 19) and the
// recalculation of the pixels to add and to remove (id 32). The pipeline is a
// stand-in with the real data model of a scanner with two light cycles (two
// data sets) and a real configuration manager; it records its log lines and
// the notifications it is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "stand_in_record.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {
namespace {

constexpr int kRecord = 12;
constexpr int kCams = 3;
constexpr int kSets = 2;
constexpr int kReal = 4000;

using Bytes = std::vector<uint8_t>;

// A camera's line: 4000 real pixels, the image first 100 pixels shorter
// than the sensor, later (after a new area layout) as long as the sensor.
constexpr int kImageStart = 50;
constexpr int kShortImage = 3800;
constexpr int kLongImage = 3950;

void Describe(pipral::IScannerData& set, int imageLength) {
    set.SetNrModes(1);
    set.AddMode(0, 600, 1);
    set.SetNrCam(kCams);
    set.ApplyModeByIndex(0);
    for (int c = 0; c < kCams; ++c) {
        set.SetCameraLayout(c, 0, kReal, 0, kReal);
        set.SetAreaLayout(c, pipral::eIM, kImageStart, imageLength, kImageStart, imageLength);
    }
}

// Local X scaling factors and a user's X scaling of 1 %: pixels to add
// spread over every camera, the last segment reaching to the image's end.
void Scale(pipral::IScannerData& set) {
    pipral::tLocalFactor f[16] = {};
    for (int i = 0; i < 16; ++i) {
        f[i].PixelIndex = kImageStart + 200 * i;
        f[i].Factor = 1.0 + 0.0005 * i;
    }
    for (int c = 0; c < kCams; ++c)
        set.SetLocalXScalingFactors(c, 16, f);
    set.SetXScalGUI(1000);
}

class ListPipral final : public FixedPipral {
public:
    ListPipral() {
        for (int i = 0; i < kSets; ++i)
            col.AddScannerData(nullptr, nullptr);
    }
    void Notify(int code) override { notes.push_back(code); }
    void Log(bool error, const char* text) override { Line(error, text); }
    void Log(bool error, const char* text, int value) override { Line(error, text + std::to_string(value)); }
    void Log(bool error, const char* text, const char* value) override { Line(error, std::string(text) + value); }
    void Log(bool error, const char* text, bool value) override { Line(error, text + std::to_string(value)); }
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    void Line(bool error, const std::string& text) { lines.push_back((error ? "E:" : "") + text); }
    pipral::CScannerDataCol col;
    std::vector<std::string> lines;
    std::vector<int> notes;
};

class ParameterListRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachStandIn(kRecord, pipral, pipral.col, manager, kSets);
        for (int i = 0; i < kSets; ++i)
            Describe(Set(i), kShortImage);
    }
    void TearDown() override { DetachStandIn(kRecord); }
    pipral::IScannerData& Set(int i) { return *pipral.col.GetScannerData(i); }
    int Write(Bytes list, int cycle = 0) {
        int forward = 1;
        const int rc = Pipral_scanWriteBuffer(kRecord, list.data(), 1, 0xEB, 0, static_cast<int>(list.size()),
                                              forward, cycle);
        EXPECT_EQ(forward, 0) << "answered by the driver";
        return rc;
    }
    int Read(Bytes& list, int cycle = 0) {
        bool passOn = true;
        const int rc = Pipral_scanReadBuffer(kRecord, list.data(), 1, 0xEB, 0, static_cast<int>(list.size()),
                                             passOn, cycle);
        EXPECT_FALSE(passOn) << "answered by the driver";
        return rc;
    }
    bool Logged(const std::string& text) const {
        for (const auto& l : pipral.lines)
            if (l == text)
                return true;
        return false;
    }
    ListPipral pipral;
    std::shared_ptr<pipral::CConfMgr> manager = std::make_shared<pipral::CConfMgr>();
};

// Id 19: the mode goes into the filter parameters of every data set, the
// rest of them stays; the pipeline is told (3) so its stages take the depth
// at their next set-up. Values other than 0, 1 and 2 change nothing.
TEST_F(ParameterListRowsTest, ColourFringeModeReachesEveryDataSet) {
    // The model's choice as the library's settings left it: a low depth.
    manager->AdjustCFC(true, 1);
    pipral::tFilterPars start{};
    start.dLGMLowValue = 40.0;
    start.iCFCCorrectionDepth = 2;
    start.iOddEvenInterpolationMethod = -1;
    std::snprintf(start.SerialNumber, sizeof start.SerialNumber, "%s", "SER123");
    pipral.col.SetFilterPars(&start);

    struct Row {
        const char* name;
        Bytes list;
        int cycle;
        int result;
        int depth;  // in every data set afterwards
        bool notified;
        const char* line;  // logged (nullptr: no error line)
    };
    const Row rows[] = {
        {"mode 1", {0x00, 0x13, 0x01}, 0, 0, 1, true, nullptr},
        {"mode 2 through the second data set", {0x00, 0x13, 0x02}, 1, 0, 2, true, nullptr},
        {"mode 0: the model's own", {0x00, 0x13, 0x00}, 0, 0, 1, true, nullptr},
        {"mode 3 refused", {0x00, 0x13, 0x03}, 0, 9730, 1, false, "E:Error: ERROR_INVALID_PARM value CFC"},
        {"mode 255 refused", {0x00, 0x13, 0xFF}, 1, 9730, 1, false, "E:Error: ERROR_INVALID_PARM value CFC"},
        {"mode 2, then a refused mode: the first stays", {0x00, 0x13, 0x02, 0x00, 0x13, 0x07}, 0, 9730, 2, true,
         "E:Error: ERROR_INVALID_PARM value CFC"},
        {"no mode byte", {0x00, 0x13}, 0, 6656, 2, false, "E:ERROR_PARMLISTLENGTH 2"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pipral.lines.clear();
        pipral.notes.clear();
        EXPECT_EQ(Write(r.list, r.cycle), r.result);
        for (int i = 0; i < kSets; ++i) {
            pipral::tFilterPars now{};
            Set(i).GetFilterPars(&now);
            EXPECT_EQ(now.iCFCCorrectionDepth, r.depth) << "data set " << i;
            EXPECT_EQ(now.dLGMLowValue, 40.0) << "the other filter parameters stay";
            EXPECT_EQ(now.iOddEvenInterpolationMethod, -1);
            EXPECT_STREQ(now.SerialNumber, "SER123");
        }
        EXPECT_EQ(pipral.notes, r.notified ? std::vector<int>{3} : std::vector<int>{});
        if (r.line)
            EXPECT_TRUE(Logged(r.line));
        else
            for (const auto& l : pipral.lines)
                EXPECT_NE(l.rfind("E:", 0), 0u) << l;
    }

    // Read back: the mode of the named data set.
    Bytes read = {0x00, 0x13, 0xEE};
    EXPECT_EQ(Read(read), 0);
    EXPECT_EQ(read, (Bytes{0x00, 0x13, 0x02}));
    start.iCFCCorrectionDepth = 1;
    Set(1).SetFilterPars(&start);
    read = {0x00, 0x13, 0xEE};
    EXPECT_EQ(Read(read, 1), 0);
    EXPECT_EQ(read, (Bytes{0x00, 0x13, 0x01}));
}

// Id 19 mode 0 without a configuration manager has no default to take.
// Id 34: the centre offset calibration goes into every data set only while
// it stays within the cameras' whole line (three cameras of 4000 pixels at
// 600 dpi: 24 000 pixels at 1200 dpi either way); the width fitting adds it
// to pixel positions, so a larger value from a client is refused and the
// stored one stays.
TEST_F(ParameterListRowsTest, CentreOffsetBeyondTheCamerasLineIsRefused) {
    struct Row {
        const char* name;
        Bytes list;
        int result;
        int stored;
    };
    const Row rows[] = {
        {"within the line", {0x00, 0x22, 0x00, 0x00, 0x01, 0x2C}, 0, 300},
        {"the line's length to the left", {0x00, 0x22, 0xFF, 0xFF, 0xA2, 0x40}, 0, -24000},
        {"one pixel beyond", {0x00, 0x22, 0x00, 0x00, 0x5D, 0xC1}, 9730, -24000},
        {"most negative", {0x00, 0x22, 0x80, 0x00, 0x00, 0x00}, 9730, -24000},
        {"most positive", {0x00, 0x22, 0x7F, 0xFF, 0xFF, 0xFF}, 9730, -24000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Write(r.list), r.result);
        for (int i = 0; i < kSets; ++i)
            EXPECT_EQ(Set(i).GetCenterOffsetCalibration(), r.stored) << "data set " << i;
    }
}

TEST_F(ParameterListRowsTest, ColourFringeDefaultNeedsTheManager) {
    api::g_ScannerInfo[kRecord].pConfMgr.reset();
    pipral::tFilterPars before{};
    Set(0).GetFilterPars(&before);
    EXPECT_EQ(Write({0x00, 0x13, 0x00}), -115);
    pipral::tFilterPars after{};
    Set(0).GetFilterPars(&after);
    EXPECT_EQ(after.iCFCCorrectionDepth, before.iCFCCorrectionDepth);
    EXPECT_TRUE(pipral.notes.empty());
}

// Id 32: image areas changed after the pixel lists were computed leave them
// stale; the entry computes them again in every data set, so they equal
// those of a model that had the new areas from the start.
TEST_F(ParameterListRowsTest, ResetEhaRecalculatesThePixelListsOfEveryDataSet) {
    for (int i = 0; i < kSets; ++i) {
        Scale(Set(i));
        for (int c = 0; c < kCams; ++c)
            Set(i).SetAreaLayout(c, pipral::eIM, kImageStart, kLongImage, kImageStart, kLongImage);
    }
    pipral::CScannerDataCol reference;
    pipral::IScannerData& fresh = *reference.AddScannerData(nullptr, nullptr);
    Describe(fresh, kLongImage);
    Scale(fresh);

    auto lists = [](pipral::IScannerData& set, int c) {
        std::vector<pipral::tPixelRange> add, remove;
        set.GetPixelsToAdd(c, add);
        set.GetPixelsToRemove(c, remove);
        std::vector<int> flat;
        for (const auto& r : add)
            flat.insert(flat.end(), {r.Start, r.Nr});
        flat.push_back(-1);
        for (const auto& r : remove)
            flat.insert(flat.end(), {r.Start, r.Nr});
        return flat;
    };
    bool stale = false;
    for (int c = 0; c < kCams; ++c)
        stale = stale || lists(Set(0), c) != lists(fresh, c);
    ASSERT_TRUE(stale) << "the new areas must change the lists for this test to mean anything";

    struct Row {
        const char* name;
        bool read;
        Bytes list;
        int cycle;
        int result;
        const char* line;
    };
    const Row rows[] = {
        {"read refused", true, {0x00, 0x20}, 0, 9730, "E:Error: Not yet implemented"},
        {"recalculated through the second data set, with a mode entry after it",
         false, {0x00, 0x20, 0x00, 0x13, 0x01}, 1, 0, "resetEHA: "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pipral.lines.clear();
        Bytes list = r.list;
        EXPECT_EQ(r.read ? Read(list, r.cycle) : Write(list, r.cycle), r.result);
        EXPECT_TRUE(Logged(r.line));
        for (int i = 0; i < kSets; ++i)
            for (int c = 0; c < kCams; ++c)
                EXPECT_EQ(lists(Set(i), c) == lists(fresh, c), !r.read) << "data set " << i << ", camera " << c;
    }
    // The entry carries no data: the mode entry after it took effect.
    pipral::tFilterPars now{};
    Set(0).GetFilterPars(&now);
    EXPECT_EQ(now.iCFCCorrectionDepth, 1);
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
