// The data model's notifications on their way to the stages, and the rule
// that decides whether the colour space conversion is of use for a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "manager_fixture.h"

using namespace mgr_test;

namespace {

// What the stages of one pipeline were told: {stage kind, notification}.
struct NotifyRecord {
    std::mutex mutex;
    std::set<int> kinds;                    // stages the chain made
    std::vector<std::pair<int, int>> told;  // in order
    std::vector<std::pair<int, int>> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(told, {});
    }
};

class CRecordingStage : public CStandInStage {
public:
    CRecordingStage(CLog* log, int kind, NotifyRecord* record)
        : CStandInStage(log, kind, std::to_string(kind)), m_record(record) {}
    void Notify(int item) override {
        std::lock_guard<std::mutex> lock(m_record->mutex);
        m_record->told.emplace_back(Kind(), item);
    }

private:
    NotifyRecord* m_record;
};

// A pipeline whose manager made the scanner data itself (as the facade's
// GetScannerRef does for the scanner library), with recording stages.
struct OwnDataPipeline {
    NotifyRecord record;
    CTestConf conf;
    int scanCounter = 0;
    std::unique_ptr<CSWS_Manager> mgr;
    pipral::IScannerData* data = nullptr;

    explicit OwnDataPipeline(std::initializer_list<int> add) {
        ClearStageCreators();
        for (int kind = 0; kind < 30; ++kind)
            RegisterStageCreator(kind, [this](const tStageSettings& s) {
                {
                    std::lock_guard<std::mutex> lock(record.mutex);
                    record.kinds.insert(s.kind);
                }
                return new CRecordingStage(s.log, s.kind, &record);
            });
        mgr = std::make_unique<CSWS_Manager>(0, "VAD0", nullptr, nullptr, eRegular, &conf, false);
        pipral::IScannerDataCol* col = mgr->GetScannerRef();
        data = col->GetScannerData(0);
        Scanner::Describe(data, 2);
        bool list[32] = {};
        for (int k : add) list[k] = true;
        mgr->AddCalculations(list);
        mgr->SetBufferSize(600 * 32);
        mgr->SetSetWindowSizes(60, 200);
        mgr->Init(false, false, 1, false, &scanCounter);
    }
    ~OwnDataPipeline() {
        mgr.reset();
        ClearStageCreators();
    }
    int Setup(int dpi) {
        Window w = std::move(Window().Dpi(dpi, dpi).Width(1200).Length(300).Colour().ColorSpace(1));
        if (const int r = mgr->SetWindowBuffer(w.bytes.data(), w.Size()))
            return r;
        return mgr->SetupForScan(-1, 0);
    }
};

pipral::tCSC Calibrated() { return pipral::tCSC{{270, -10, -4, -8, 266, -2, 0, -20, 276}}; }

struct NotifyCase {
    const char* name;
    pipral::eNotification item;
    std::function<void(pipral::IScannerData&)> raise;
    int dpi;  // of the window that follows
};

void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

class ManagerNotify : public ::testing::TestWithParam<NotifyCase> {};

// A notification the data model raises (its own operations, or its Notify as
// the pipeline driver calls it) sets the manager's flag at once, and the next
// set-up tells every stage of the chain, once, and nothing else.
TEST_P(ManagerNotify, ReachesTheManagerAndEveryStageAtTheNextSetup) {
    const NotifyCase& c = GetParam();
    OwnDataPipeline p({eCD, eLD, eLIN, eCSC, eGAM, eST});
    ASSERT_EQ(p.Setup(600), 0);  // serves what Init raised
    (void)p.record.Take();
    ASSERT_FALSE(p.record.kinds.empty());
    for (int i = 0; i < kNrNotifications; ++i) ASSERT_FALSE(p.mgr->GetNotificationFlag(i)) << i;

    c.raise(*p.data);
    EXPECT_TRUE(p.mgr->GetNotificationFlag(c.item));
    EXPECT_TRUE(p.record.Take().empty()) << "the stages learn it at the set-up, not before";

    ASSERT_EQ(p.Setup(c.dpi), 0);
    std::vector<std::pair<int, int>> want;
    std::vector<std::pair<int, int>> got = p.record.Take();
    for (int kind : p.record.kinds) want.emplace_back(kind, c.item);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    EXPECT_FALSE(p.mgr->GetNotificationFlag(c.item));

    // Served once: the next set-up tells nothing.
    ASSERT_EQ(p.Setup(c.dpi), 0);
    EXPECT_TRUE(p.record.Take().empty());
}

using pipral::IScannerData;
INSTANTIATE_TEST_SUITE_P(
    Items, ManagerNotify,
    ::testing::Values(
        NotifyCase{"CSCMatrix", pipral::eCSCMatrix,
                   [](IScannerData& d) {
                       const pipral::tCSC m = Calibrated();
                       d.SetCSC(1, &m);
                   },
                   600},
        NotifyCase{"Areas", pipral::eAreas, [](IScannerData& d) { d.Notify(pipral::eAreas); }, 600},
        NotifyCase{"Mode", pipral::eMode, [](IScannerData& d) { d.ApplyMode(300); }, 300},
        NotifyCase{"ModeDefaults", pipral::eMode, [](IScannerData& d) { d.SetDefaults(1, 0); }, 600},
        NotifyCase{"RandomStitchLimits", pipral::eRandomStitchLimits,
                   [](IScannerData& d) { d.Notify(pipral::eRandomStitchLimits); }, 600},
        NotifyCase{"CameraCoarseDelay", pipral::eCameraCoarseDelay,
                   [](IScannerData& d) { d.Notify(pipral::eCameraCoarseDelay); }, 600},
        NotifyCase{"CameraFineDelay", pipral::eCameraFineDelay,
                   [](IScannerData& d) { d.Notify(pipral::eCameraFineDelay); }, 600},
        NotifyCase{"StitchValues", pipral::eStitchValues, [](IScannerData& d) { d.Notify(pipral::eStitchValues); },
                   600},
        NotifyCase{"LinearityPointsGreyMatch", pipral::eLinearityPoints,
                   [](IScannerData& d) { d.SetGrayToneMatchMode(false); }, 600},
        NotifyCase{"LinearityPointsReferences", pipral::eLinearityPoints,
                   [](IScannerData& d) {
                       int black[4] = {10, 10, 10, 10}, white[4] = {250, 250, 250, 250};
                       d.SetBlackWhiteRefValues(black, white);
                   },
                   600},
        NotifyCase{"DummyPatchRef", pipral::eDummyPatchRef, [](IScannerData& d) { d.Notify(pipral::eDummyPatchRef); },
                   600}),
    [](const ::testing::TestParamInfo<NotifyCase>& i) { return std::string(i.param.name); });

// A mode the window chooses tells the stages of it even when the manager
// applies it itself (the data sets notify their owner).
TEST(ManagerNotifyMode, AWindowOfAnotherModeTellsTheStagesOfTheNewMode) {
    OwnDataPipeline p({eCD, eLIN});
    for (int dpi : {600, 300, 600}) {
        SCOPED_TRACE(dpi);
        (void)p.record.Take();
        ASSERT_EQ(p.Setup(dpi), 0);
        const auto got = p.record.Take();
        ASSERT_EQ(got.size(), p.record.kinds.size());
        for (const auto& g : got) EXPECT_EQ(g.second, pipral::eMode);
        EXPECT_EQ(p.data->GetOpticalResolution(), dpi);
    }
}

// ---- the colour space conversion's rule ----

struct CscCase {
    const char* name;
    bool calibrated;  // a calibrated matrix for sRGB in the 600 dpi mode
    int saturation;
    int colorSpace;
    bool functional;  // the rule's answer
    bool runs;        // and the stage runs (colour space 255 switches it off)
};

void PrintTo(const CscCase& c, std::ostream* os) { *os << c.name; }

class ManagerColorSpaceRule : public ::testing::TestWithParam<CscCase> {};

// Decided on the first window: the matrix of the scan's mode and colour space,
// and the window's saturation.
TEST_P(ManagerColorSpaceRule, OnTheFirstWindow) {
    const CscCase& c = GetParam();
    Pipeline p(1, eRegular, {eCSC}, 0, -1, [&](Scanner& s) {
        if (c.calibrated) {
            const pipral::tCSC m = Calibrated();
            s.data->SetCSC(1, &m);
        }
    });
    Window w = std::move(Window().Dpi(600, 600).Width(600).Length(300).Colour().ColorSpace(c.colorSpace).Saturation(
        c.saturation));
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    EXPECT_EQ(p.mgr->GetFunctionalList()[eCSC], c.functional);
    EXPECT_EQ(p.mgr->GetActivatedList()[eCSC], c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerColorSpaceRule,
    ::testing::Values(CscCase{"IdentitySaturation0", false, 0, 1, false, false},
                      CscCase{"IdentitySaturation50", false, 50, 1, true, true},
                      CscCase{"IdentitySaturation100", false, 100, 1, false, false},
                      CscCase{"CalibratedSaturation0", true, 0, 1, true, true},
                      CscCase{"CalibratedSaturation50", true, 50, 1, true, true},
                      CscCase{"CalibratedSaturation100", true, 100, 1, true, true},
                      // the matrix belongs to sRGB; NTSC keeps its identity
                      CscCase{"CalibratedOtherColorSpace", true, 100, 0, false, false},
                      // no colour space: never converted, whatever the rule says
                      CscCase{"NoColorSpace", true, 50, 255, true, false}),
    [](const ::testing::TestParamInfo<CscCase>& i) { return std::string(i.param.name); });

// A matrix written for one mode only counts for scans in that mode, and a
// matrix written after Init (the driver's calibration) counts at once.
TEST(ManagerColorSpaceRuleModes, TheMatrixOfTheScansModeDecides) {
    OwnDataPipeline p({eCSC});
    ASSERT_EQ(p.Setup(600), 0);
    EXPECT_FALSE(p.mgr->GetActivatedList()[eCSC]);
    p.data->ApplyMode(300);
    const pipral::tCSC m = Calibrated();
    p.data->SetCSC(1, &m);
    ASSERT_EQ(p.Setup(300), 0);
    EXPECT_TRUE(p.mgr->GetActivatedList()[eCSC]);
    ASSERT_EQ(p.Setup(600), 0);
    EXPECT_FALSE(p.mgr->GetActivatedList()[eCSC]);
    ASSERT_EQ(p.Setup(300), 0);
    EXPECT_TRUE(p.mgr->GetActivatedList()[eCSC]);
}

}  // namespace
