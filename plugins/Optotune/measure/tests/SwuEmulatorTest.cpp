// The scan-width record against the emulator's A2 scanner (the cis-level
// station with the A2 light path sheet, generations 9 and 10): at the
// adjust pattern position the sheet shows the scan-width pattern, and the
// record's bright range, field edges, K-plate columns, SWU values,
// deviation and centring come out as the sheet's truth gives them.
#include <gtest/gtest.h>

#include "EmulatorStationTest.h"
#include "emulator/a2_light_path.h"
#include "optotune/SWUMeasurement.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace optotunetest {
namespace {

using qlnemu::optics::A2LightPathTruth;
using qlnemu::optics::A2SwuTruth;

// One parameter set of the suite. The dpi goes into the scanner's only resolution mode, the
// sheet's spec and the truth alike, so the pattern, the scan and the expected columns share one
// scale.
struct Station {
    int generation;
    int dpi;
};

// Opens a single-camera station and computes the expected values from the same sheet spec, so a
// change to the spec moves the pattern and the expectations together.
class SwuOnTheStation : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<Station> {
protected:
    void SetUp() override
    {
        const Station p = GetParam();
        OpenOpticsStation("QLNEMU-A2SWU", "A2S000000001", "swu.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = static_cast<uint32_t>(p.generation);
                              // One camera takes the whole width: cameraInch is 20.0 and
                              // widthUnits is 20 * 1200 = 24000. The test therefore reads its
                              // edges from m_Camera[0] alone.
                              s.optics.cameras = 1;
                              s.cameraCount = 1;
                              s.optics.cameraInch = 20.0;
                              s.widthUnits = 20 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                              // A steady line with a masked lead-in: the record's
                              // bright range starts at the first column brighter
                              // than the line's first, the second white.
                              s.optics.noise = false;
                              s.optics.noiseFactor.assign(1, 0.0);
                              s.optics.maskedLeadIn = true;
                              s.dpiModeResolutions = {static_cast<uint16_t>(p.dpi)};
                              auto& spec = s.optics.a2LightPath;
                              // Generation 9 gives false and generation 10 gives true, so the two
                              // instances cover both kinds of sheet.
                              spec.newScanner = p.generation >= 10;
                              spec.dpi = p.dpi;
                              spec.lengthInch = 14.0;
                              spec.swuFromInch = -3.0;
                              spec.swuToInch = 0.0;
                              // The copy comes after the last field is set. Taken earlier, it
                              // would leave the truth working from other values than the
                              // emulator's sheet.
                              m_spec = spec;
                          },
                          true);
        // Stops here if the scanner did not take the mode, since the truth built next counts its
        // columns at p.dpi.
        ASSERT_EQ(m_s.GetResolution(), p.dpi);
        // Needs the opened station: the column count comes from its model and the last argument
        // from the scanner's own CIS stop.
        m_truth = std::make_unique<A2LightPathTruth>(m_spec, qlnemu::optics::PageColumnCount(*m_model, p.dpi),
                                                     m_s.GetCisStop(0) + 10);
    }

    qlnemu::optics::A2LightPathSpec m_spec;
    std::unique_ptr<A2LightPathTruth> m_truth;
};

TEST_P(SwuOnTheStation, TheRecordReadsThePatternsTruthAtTheAdjustPatternPosition)
{
    // The paper must stand at the pattern before scanning starts; the next check confirms that the
    // emulator itself arrived there, not only that the call returned 0.
    ASSERT_EQ(m_s.PositionPaper(-1680), 0);
    EXPECT_EQ(m_emulator->GetStationState(0).position, -1680);
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    qln::optotune::CSWUMeasurement swu;
    swu.Reset();
    swu.m_pContScan = &scan;
    // The truth takes the bright range from the optical model, not from the record under test, so
    // an error in the record cannot shift its own expectation.
    const auto [first, last] = qlnemu::optics::SwuBrightRange(*m_model, GetParam().dpi);
    const A2SwuTruth t = m_truth->Swu(first, last);
    for (int picture = 0; picture < 12; ++picture) {
        // Each picture is read, measured and then added. The order matters because AddSwuSample
        // takes no argument and works on what MeasureSwu left in the record.
        ASSERT_EQ(scan.ReadNext(), 0);
        ASSERT_TRUE(swu.MeasureSwu()) << picture;
        swu.AddSwuSample();
    }
    scan.StopScan();
    const auto& a = swu.m_Camera[0];
    // Edges and plates are columns and may be off by one; the SWU values below are held to 0.05.
    EXPECT_NEAR(a.m_iFirstBright, t.brightFirst, 1);
    EXPECT_NEAR(a.m_iLastBright, t.brightLast, 1);
    EXPECT_NEAR(a.m_iLeftWhiteEdge, t.fieldLeft, 1);
    EXPECT_NEAR(a.m_iRightWhiteEdge, t.fieldRight, 1);
    EXPECT_EQ(swu.m_iKPlateKind, t.plateKind);
    EXPECT_NEAR(a.m_dLeftKPlate, t.leftPlate, 1);
    EXPECT_NEAR(a.m_dRightKPlate, t.rightPlate, 1);
    EXPECT_EQ(swu.m_iSwuSamples, 12);
    EXPECT_NEAR(swu.m_raLeftSwu.GetMean(), t.leftSwu, 0.05);
    EXPECT_NEAR(swu.m_raRightSwu.GetMean(), t.rightSwu, 0.05);
    EXPECT_NEAR(swu.m_raSwuSum.GetMean(), t.leftSwu + t.rightSwu, 0.05);
    // The target comes from the record itself, so this checks the deviation's arithmetic and not
    // the target's value.
    EXPECT_NEAR(swu.GetDeviation(), t.Deviation(swu.m_dSwuTarget), 0.05);
    EXPECT_NEAR(swu.GetCentre(), t.Centring(), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Generations, SwuOnTheStation,
                         ::testing::Values(Station{9, 400}, Station{10, 600}),
                         [](const ::testing::TestParamInfo<Station>& i) {
                             // GoogleTest needs unique names of letters, digits and underscores;
                             // these come out as Gen9At400 and Gen10At600.
                             return "Gen" + std::to_string(i.param.generation) + "At" + std::to_string(i.param.dpi);
                         });

}  // namespace
}  // namespace optotunetest
