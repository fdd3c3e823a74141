// The measurement record's recording into the host's results record.
#include <gtest/gtest.h>

#include "scanner/CScanner.h"
#include "sidetrim/cis/A2CISMeasurement.h"
#include "sidetrim/cis/CisFocusMath.h"

namespace {

using namespace sidetrim;

// Stands in for a real scanner; its count is what Record should store as m_iUnitCount.
struct ThreeCameras : CScanner {
    int GetCameraCount() override { return 3; }
};

TEST(A2CISMeasurement, RecordAppendsRedGreenBlueAndSetsTheCameraCount)
{
    CResults_A2CISPositionAdjustment results;
    results.Reset();
    ThreeCameras scanner;
    CA2CISMeasurement m;
    m.m_pResults = &results;
    m.m_pScanner = &scanner;
    EdgeState a, b;
    for (int c = 0; c < 3; ++c) {
        a.now[c] = 10 + c;
        a.nowMin[c] = 5 + c;
        a.nowMax[c] = 20 + c;
    }
    // Cleared markers are -1 for now and the maximum and 256 for the minimum, so the first real
    // level replaces both limits.
    b.ClearMarkers();
    // Each call appends three entries, so colour c of the edge recorded as number e lands at 3 * e
    // + c; the second call's green is entry 4.
    m.Record(a);
    m.Record(b);
    EXPECT_EQ(results.m_iUnitCount, 3);
    EXPECT_EQ(results.m_vecFocusValue, (std::vector<int32_t>{10, 11, 12, -1, -1, -1}));
    EXPECT_EQ(results.m_vecLowerLimit, (std::vector<int32_t>{5, 6, 7, 256, 256, 256}));
    EXPECT_EQ(results.m_vecUpperLimit, (std::vector<int32_t>{20, 21, 22, -1, -1, -1}));
}

TEST(A2CISMeasurement, StorePassFillsTheFirstPassOrTheRecheckBytes)
{
    CResults_A2CISPositionAdjustment results;
    results.Reset();
    CA2CISMeasurement m;
    m.m_pResults = &results;
    CisState view;
    view.pass[0] = true;
    view.pass[2] = true;
    // The flag picks the target array: false fills m_bApproved, true m_bApprovedAfterRecheck.
    m.StorePass(view, false);
    EXPECT_TRUE(results.m_bApproved[0]);
    EXPECT_FALSE(results.m_bApproved[1]);
    EXPECT_TRUE(results.m_bApproved[2]);
    EXPECT_FALSE(results.m_bApprovedAfterRecheck[0]);
    view.pass[1] = true;
    m.StorePass(view, true);
    EXPECT_TRUE(results.m_bApprovedAfterRecheck[1]);
    // CIS 1 passed only in the recheck, so its first result must stay false.
    EXPECT_FALSE(results.m_bApproved[1]);
    view.cisCount = 0;  // nothing to copy
    view.pass[3] = true;
    m.StorePass(view, true);
    EXPECT_FALSE(results.m_bApprovedAfterRecheck[3]);
}

TEST(A2CISMeasurement, ResolutionFromTheSettingsElse600)
{
    CA2CISMeasurement m;
    // Without a settings record the resolution falls back to 600.
    EXPECT_EQ(m.Resolution(), 600);
    qln::worker::A2CISPositionParamRecord settings;
    m.m_pSettings = &settings;
    // A freshly constructed record, its ScanResolution not yet set here, gives 600 as well.
    EXPECT_EQ(m.Resolution(), 600);
    settings.ScanResolution = 300;
    EXPECT_EQ(m.Resolution(), 300);
    EXPECT_EQ(m.SetUpScanner(), -1);  // no scanner
}

}  // namespace
