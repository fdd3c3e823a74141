// The manager's list rules: which stages a scan runs, from the add list, the
// permanent and volatile wishes, the output type, the cameras and the
// conflict rules.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "manager_fixture.h"
#include "pipral_test_support.h"

using namespace mgr_test;

namespace {

enum Output { kStitched, kUnstitched, kRealPixels, kTotalPixels };

// Writes all three wishes for every output, so none is left over from an earlier call. kUnstitched
// is the case where all three are off, and kTotalPixels asks for the real pixels plus the
// non-image ones.
void SetOutput(CSWS_Manager& m, Output o) {
    m.AllRealPixelsRequested(o == kRealPixels || o == kTotalPixels);
    m.SetShowNonImagePixels(o == kTotalPixels);
    m.StitchedImageRequested(o == kStitched);
}

// One row of the rules table. The maps name just the stages a row cares about, and an empty map
// means that list is not written at all. A null error says the set-up must succeed; on and off are
// read by the table test, not by RunCase.
struct RuleCase {
    const char* name;
    int cameras;
    std::vector<int> add;
    std::map<int, eEnableCalc> permanent;
    std::map<int, eEnableCalc> volatileList;
    Output output;
    int oddEven;
    std::vector<int> on;
    std::vector<int> off;
    const char* error = nullptr;
    eMemoryMode memory = eRegular;
};

// Brings a pipeline through one case, from add list to set-up, and returns the text of the error
// that the set-up threw, or an empty string. The text is copied out because the exception ends
// with its handler.
std::string RunCase(const RuleCase& tc, Pipeline& p) {
    p.Add(std::initializer_list<int>{});
    bool list[32] = {};
    for (int k : tc.add) list[k] = true;
    p.mgr->AddCalculations(list);
    if (!tc.permanent.empty()) {
        eEnableCalc perm[32];
        std::fill(std::begin(perm), std::end(perm), eLV);
        for (auto [k, v] : tc.permanent) perm[k] = v;
        p.mgr->SetPermanent(perm);
    }
    SetOutput(*p.mgr, tc.output);
    Window w = DefaultWindow();
    EXPECT_EQ(p.Window(w), 0) << tc.name;
    // The volatile list goes in after the window, which brings wishes of its own (eKS keeps them),
    // and before the set-up that decides what runs. Written earlier, it could be overwritten by
    // the window.
    if (!tc.volatileList.empty()) {
        eEnableCalc vol[32];
        std::fill(std::begin(vol), std::end(vol), eKS);
        for (auto [k, v] : tc.volatileList) vol[k] = v;
        p.mgr->SetVolatile(vol);
    }
    try {
        p.mgr->SetupForScan(-1, tc.oddEven);
    } catch (const CPipralError& e) {
        return e.what();
    }
    return "";
}

TEST(ManagerRules, ActivatedListTable) {
    // Rows that look alike differ in the list that holds the wish: eFD stops eLIN from the
    // permanent list but not from the volatile one. eOE runs without being added: odd/even 1 runs
    // it with eIPOE, 2 runs it without, and 0 runs neither, even when both are added.
    const RuleCase cases[] = {
        {"volatile FE runs an added stage", 1, {eGAM}, {}, {{eGAM, eFE}}, kStitched, 0, {eGAM}, {}},
        {"volatile FD stops it", 1, {eGAM}, {}, {{eGAM, eFD}}, kStitched, 0, {}, {eGAM}},
        {"volatile CP follows permanent FE", 1, {eGAM}, {{eGAM, eFE}}, {{eGAM, eCP}}, kStitched, 0, {eGAM}, {}},
        {"volatile CP follows permanent FD", 1, {eGAM}, {{eGAM, eFD}}, {{eGAM, eCP}}, kStitched, 0, {}, {eGAM}},
        {"volatile KS keeps the window's FE", 1, {eGAM}, {}, {{eGAM, eKS}}, kStitched, 0, {eGAM}, {}},
        {"a stage not added never runs", 1, {}, {}, {{eGAM, eFE}}, kStitched, 0, {}, {eGAM}},
        {"one camera never stitches", 1, {eST, ePGO}, {}, {}, kStitched, 0, {ePGO}, {eST}},
        {"two cameras stitch", 2, {eST, ePGO}, {}, {}, kStitched, 0, {eST, ePGO}, {}},
        {"unstitched output never stitches", 2, {eST, ePGO}, {}, {}, kUnstitched, 0, {ePGO}, {eST}},
        {"real pixels never stitch", 2, {ePGO}, {}, {}, kRealPixels, 0, {ePGO}, {eST}},
        {"stitching needs 16-bit corrected data", 2, {eST, eGM1}, {}, {}, kStitched, 0, {}, {eST, eGM1}},
        {"total pixels drop gain and offset", 1, {ePGO, eLGO}, {}, {}, kTotalPixels, 0, {}, {ePGO, eLGO}},
        {"odd/even per camera", 1, {eIPOE}, {}, {}, kStitched, 1, {eOE, eIPOE}, {}},
        {"odd/even per segment", 1, {eIPOE}, {}, {}, kStitched, 2, {eOE}, {eIPOE}},
        {"no odd/even", 1, {eIPOE, eOE}, {}, {}, kStitched, 0, {}, {eOE, eIPOE}},
        {"denoise named eDNS", 1, {ePGO, eDNS}, {}, {}, kStitched, 0, {eDNS}, {eDNS2}},
        {"denoise named eDNS2", 1, {ePGO, eDNS2}, {}, {}, kUnstitched, 0, {eDNS2}, {eDNS}},
        {"both denoise named: eDNS runs", 1, {ePGO, eDNS, eDNS2}, {}, {}, kStitched, 0, {eDNS}, {eDNS2}},
        {"denoise needs gain and offset", 1, {eDNS}, {}, {}, kStitched, 0, {}, {eDNS, eDNS2}},
        {"denoise not on real pixels", 1, {ePGO, eDNS}, {}, {}, kRealPixels, 0, {}, {eDNS}},
        {"linearity follows its permanent entry", 1, {eLIN}, {{eLIN, eFD}}, {}, kStitched, 0, {}, {eLIN}},
        {"linearity runs when added", 1, {eLIN}, {}, {{eLIN, eFD}}, kStitched, 0, {eLIN}, {}},
        {"black correction follows its permanent entry", 1, {eBCO}, {{eBCO, eFD}}, {}, kStitched, 0, {}, {eBCO}},
        {"overlap removal for matching without stitching", 2, {ePGO, eGM1, eOVLP}, {}, {}, kStitched, 0,
         {eGM1, eOVLP}, {eST}},
        {"camera delays conflict", 1, {eCD, eCD2}, {}, {}, kStitched, 0, {}, {},
         "ERROR: Both eCD and eCD2 are active. This is not allowed."},
        {"grey matchings conflict", 2, {ePGO, eST, eGM1, eGM2}, {}, {}, kStitched, 0, {}, {},
         "ERROR: Both eGM1 and eGM2 are active. This is not allowed."},
        {"scalings conflict", 1, {eSCA1, eSCA2}, {}, {{eSCA1, eFE}, {eSCA2, eFE}}, kStitched, 0, {}, {},
         "ERROR: Both eSCA1 and eSCA2 are active. This is not allowed."},
    };
    for (const auto& tc : cases) {
        Pipeline p(tc.cameras, tc.memory);
        const std::string error = RunCase(tc, p);
        EXPECT_EQ(error, tc.error ? tc.error : "") << tc.name;
        if (tc.error)
            continue;
        const bool* a = p.mgr->GetActivatedList();
        for (int k : tc.on) EXPECT_TRUE(a[k]) << tc.name << ": " << GetCalcShortName(k);
        for (int k : tc.off) EXPECT_FALSE(a[k]) << tc.name << ": " << GetCalcShortName(k);
    }
}

TEST(ManagerRules, DroppedDenoiseStageIsLogged) {
    pipral::testing::CapturedLog log(1);
    Pipeline p(1);
    RuleCase tc{"both", 1, {ePGO, eDNS, eDNS2}, {}, {}, kStitched, 0, {}, {}};
    EXPECT_EQ(RunCase(tc, p), "");
    EXPECT_EQ(log.Count("CSWS_Manager: dropping eDNS2 because eDNS runs"), 1u);
}

// The stages that need 16-bit corrected data are named as the enum names them.
TEST(ManagerRules, StagesThatCanNotRunEightBitAreLoggedByTheirEnumNames) {
    pipral::testing::CapturedLog log(3);
    Pipeline p(2);
    // Without ePGO there is no corrected 16-bit data, so both stages go off; the eFE wish in the
    // volatile list does not save eGM1.
    RuleCase tc{"8 bit", 2, {eST, eGM1}, {}, {{eGM1, eFE}}, kStitched, 0, {}, {}};
    EXPECT_EQ(RunCase(tc, p), "");
    for (const char* line : {"CSWS_Manager: disabling eST because it can not run 8 bit\n",
                             "CSWS_Manager: disabling eGM1 because it can not run 8 bit\n"})
        EXPECT_EQ(log.Count(line), 1u) << line;
}

TEST(ManagerRules, LiveAlignmentVersionAndMemoryMode) {
    for (eMemoryMode mode : {eRegular, eLight}) {
        Pipeline p(2, mode);
        // The window below asks for 300 dpi, under this 600 dpi limit; there the light mode must
        // leave eLA_v2 out while the regular mode runs it.
        p.scanner.col.SetRestrictedDpiX(600);  // largest resolution in the light memory mode
        p.Add({ePGO, eST, eLA_v1, eLA_v2});
        p.mgr->SetUseLiveAlignmentV2(true);
        eEnableCalc perm[32];
        // The choice of version shows in the permanent list at once, before a window or a set-up:
        // one version gets eFE and the other eFD, so the two are not both wanted.
        p.mgr->GetPermanent(perm);
        EXPECT_EQ(perm[eLA_v1], eFD);
        EXPECT_EQ(perm[eLA_v2], eFE);
        Window w = Window().Dpi(300, 300).Width(600).Length(300).Grey();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        EXPECT_EQ(p.mgr->GetActivatedList()[eLA_v2], mode == eRegular);
        EXPECT_FALSE(p.mgr->GetActivatedList()[eLA_v1]);
    }
}

TEST(ManagerRules, ConflictLeavesThePipelineUsable) {
    Pipeline p(1);
    RuleCase bad{"cd", 1, {eCD, eCD2}, {}, {}, kStitched, 0, {}, {}};
    EXPECT_EQ(RunCase(bad, p), "ERROR: Both eCD and eCD2 are active. This is not allowed.");
    // Same pipeline and same add list; the volatile eFD for eCD2 is what removes the conflict, so
    // the failed set-up must not have left anything behind that blocks the next.
    RuleCase fixed{"cd", 1, {eCD, eCD2}, {}, {{eCD2, eFD}}, kStitched, 0, {}, {}};
    EXPECT_EQ(RunCase(fixed, p), "");
    EXPECT_TRUE(p.mgr->GetActivatedList()[eCD]);
    EXPECT_FALSE(p.mgr->GetActivatedList()[eCD2]);
}

TEST(ManagerRules, BrailleDisablesLineGainOffsetForOneScan) {
    // The request turns eLGO off for the first scan and is used up by it. With simType 18 eLGO
    // keeps running, so of the four combinations just type 0 in scan 0 expects it off.
    for (int sim : {0, 18}) {
        Pipeline p(1);
        p.conf.simType = sim;
        p.Add({eLGO});
        for (int scan = 0; scan < 2; ++scan) {
            if (scan == 0)
                p.mgr->ScanBrailleBottomTurnOfTop();
            // A new window per scan, because the manager writes the light-off bits into the
            // caller's bytes and they would otherwise still be set in the second scan. The mask
            // 0x3F is bit 5 (0x20) plus the low five (0x1F).
            Window w = DefaultWindow();
            ASSERT_EQ(p.Window(w), 0);
            if (scan == 0) {
                EXPECT_EQ(w.Get(71, 2) & 0x3F, 0x3Fu);  // light-off bit 5 and the five low bits
            }
            ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
            const bool expectOn = scan == 1 || sim == 18;
            EXPECT_EQ(p.mgr->GetActivatedList()[eLGO], expectOn) << sim << " scan " << scan;
        }
    }
}

TEST(ManagerRules, TiffStageFollowsThePath) {
    Pipeline p(1);
    p.Add({});
    p.mgr->SetFilePath48BitTiff(L"/tmp/out.tif");
    Window w = DefaultWindow();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    EXPECT_TRUE(p.mgr->GetActivatedList()[eTiff]);
    EXPECT_EQ(p.mgr->ScanParameters().filepath[0], u'/');
    p.mgr->SetFilePath48BitTiff(L"");
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    EXPECT_FALSE(p.mgr->GetActivatedList()[eTiff]);
}

TEST(ManagerRules, EnableListSetters) {
    Pipeline p(1);
    p.Add({eGAM});
    eEnableCalc list[32];
    // The other entries hold an allowed value, so the throw can come from the eGAM entry alone.
    std::fill(std::begin(list), std::end(list), eLV);
    list[eGAM] = eCP;  // not a permanent value
    EXPECT_THROW(p.mgr->SetPermanent(list), CPipralError);
    std::fill(std::begin(list), std::end(list), eKS);
    list[eGAM] = eCP;
    list[eCFC] = eFE;  // not added: stored as FD
    p.mgr->SetVolatile(list);
    eEnableCalc out[32];
    p.mgr->GetVolatile(out);
    // eCP is stored as written; it is resolved against the permanent entry when the set-up
    // decides, as the CP rows of the table show.
    EXPECT_EQ(out[eGAM], eCP);
    EXPECT_EQ(out[eCFC], eFD);
    std::fill(std::begin(list), std::end(list), eKS);
    list[eGAM] = eLV;  // not a volatile value
    EXPECT_THROW(p.mgr->SetVolatile(list), CPipralError);
}

TEST(ManagerRules, NotificationOutsideTheItemsFailsTheNextSetupOnce) {
    Pipeline p(1);
    // Notify takes the bad item without complaint and the error comes at the next set-up. That
    // set-up also drops it, so the one after succeeds.
    p.mgr->Notify(0);
    Window w = DefaultWindow();
    ASSERT_EQ(p.Window(w), 0);
    try {
        p.mgr->SetupForScan(-1, 0);
        ADD_FAILURE() << "no error";
    } catch (const CPipralError& e) {
        EXPECT_STREQ(e.what(), "Unhandled notification item");
    }
    ASSERT_EQ(p.Window(w), 0);
    EXPECT_EQ(p.mgr->SetupForScan(-1, 0), 0);
}

TEST(ManagerServices, SpeedRequirementLookup) {
    Pipeline p(1);
    // The entry covers resolutions up to 600: a lookup at 400 finds 200, one at 800 finds nothing
    // and gets -1, and so does one with the other flag value.
    p.mgr->AddSpeedRequirement(600, 200, true);
    EXPECT_EQ(p.mgr->GetSpeedRequirement(true, 400), 200);
    EXPECT_EQ(p.mgr->GetSpeedRequirement(false, 400), -1);
    EXPECT_EQ(p.mgr->GetSpeedRequirement(true, 800), -1);
}

TEST(ManagerServices, ModesAndBitModes) {
    pipral::testing::CapturedLog log(3);
    Pipeline p(1);
    p.mgr->SetUseMode(600);
    p.mgr->SetUseMode(600);
    EXPECT_EQ(log.Count("  SetUseMode: 600, no value changed"), 1u);
    EXPECT_THROW(p.mgr->SetUseMode(1200), CPipralError);
    EXPECT_EQ(p.mgr->GetUseMode(), 600);
    EXPECT_THROW(p.mgr->ApplyModeByIndex(2), CPipralError);  // no such mode
    p.mgr->ApplyModeByIndex(0);
    p.mgr->RememberMode();
    p.mgr->ApplyModeByIndex(1);
    p.mgr->ReSetMode();
    EXPECT_EQ(p.mgr->GetCurrentModeIndex(), 0);

    EXPECT_FALSE(p.mgr->WriteBitModeToUse({2, 16}));  // not available
    p.mgr->AddBitModeAvailable({2, 16});
    p.mgr->AddBitModeAvailable({2, 16});
    EXPECT_EQ(p.mgr->BitModesAvailable().size(), 3u);
    EXPECT_TRUE(p.mgr->WriteBitModeToUse({2, 16}));
    // The first field is the key of the lookup and NrBits is filled in from what was written: {2,
    // 0} comes back with 16, while 7 is unknown and gives false.
    tBitMode m{2, 0};
    EXPECT_TRUE(p.mgr->ReadBitModeToUse(&m));
    EXPECT_EQ(m.NrBits, 16);
    m = {7, 0};
    EXPECT_FALSE(p.mgr->ReadBitModeToUse(&m));
}

}  // namespace

// The wish in the volatile list does not decide whether eST runs here, as both stitched rows run
// it; it decides the value passed on, 1 for eFE and 0 for eFD.
TEST(ManagerRules, StitchingScanHandsTheBlurringChoiceToTheChain) {
    struct Case {
        const char* name;
        std::map<int, eEnableCalc> volatileList;
        Output output;
        const char* expected;  // the chain's log line, or null when it must not be called
    } cases[] = {
        {"asked for by the enable lists: blurred", {{eST, eFE}}, kStitched, "Blurring : 1"},
        {"switched on by the add list: not blurred", {{eST, eFD}}, kStitched, "Blurring : 0"},
        {"no stitching: not called", {}, kUnstitched, nullptr},
    };
    for (const auto& c : cases) {
        Pipeline p(2);
        pipral::testing::CapturedLog log(3);
        RuleCase tc{c.name, 2, {eST, ePGO}, {}, c.volatileList, c.output, 0, {}, {}};
        ASSERT_EQ(RunCase(tc, p), "") << c.name;
        EXPECT_EQ(p.mgr->GetActivatedList()[eST], c.expected != nullptr) << c.name;
        if (c.expected) {
            EXPECT_EQ(log.Count(c.expected), 1u) << c.name;
        }
        // Counting the bare prefix catches a second call with the other value, which the exact
        // line above would miss.
        EXPECT_EQ(log.Count("Blurring : "), c.expected ? 1u : 0u) << c.name;
    }
}

TEST(ManagerServices, InitRegistersTheFrameworkStagesOnlyWhenNoneAreRegistered) {
    {
        Pipeline p(1);  // stand-ins for the kinds 0 .. 29: they stay, nothing is added
        EXPECT_EQ(FindStageCreator(ePERF), nullptr);
        EXPECT_EQ(FindWriterCreator(), nullptr);
    }
    // Init adds its own creators when it finds none, so the registry is emptied before the second
    // manager is built. The lookups come after Init, because that is where the registration
    // happens.
    ClearStageCreators();
    CTestConf conf;
    Scanner scanner(2);
    int counter = 0;
    CSWS_Manager mgr(0, "VAD0", &scanner.col, nullptr, eRegular, &conf, false);
    bool list[32] = {};
    list[eST] = list[ePERF] = true;
    mgr.AddCalculations(list);
    mgr.SetBufferSize(600 * 32);
    mgr.SetSetWindowSizes(60, 200);
    mgr.Init(false, false, 1, false, &counter);
    EXPECT_NE(FindStageCreator(eST), nullptr);
    EXPECT_NE(FindStageCreator(ePERF), nullptr);
    EXPECT_NE(FindWriterCreator(), nullptr);
    EXPECT_TRUE(mgr.GetAddList()[ePERF]);  // the real probes were created
    // The registry outlives this test; emptying it keeps the real stages out of the tests that
    // follow.
    ClearStageCreators();
}
