// The launchers of the geometry checks on a run of the worker over the
// scripted stand-in library: the Y accuracy calibration's measure pass and
// the expected height it keeps, and a failed check's number in field 41.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCheckDimensionalAccuracy.h"
#include "checks/TaskSkewAndAccuracyY.h"
#include "run/CalibrationSheetLaunchers.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsImageChecks.h"

namespace checktest {
namespace {

using namespace qln::worker;

class GeometryLaunchersTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        // Every scan ends at its first read with the end of the medium.
        m_scanner.lastRead[0] = {2, {}};
        m_scanner.lastAsc = 0x3B09;
        m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{0, 60, 0, 60, 0, 60}};
    }
    void Run(const std::function<void(CFidelloWorker&)>& launch)
    {
        m_run = std::make_unique<CFidelloWorker>(&m_shared);
        m_run->m_scanner.AttachHandle(100);
        m_run->m_resultIni.Load(m_root.sub("run.ini"));
        m_run->m_resultDb = std::make_unique<CResultDbDataStructureCvr1>();
        m_run->m_resultDb->InitValues();
        m_run->m_expectedHeightsPath = m_root.sub("Fidello_Length.ini");
        launch(*m_run);
    }
    std::string Text(const std::string& path) const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    CFidelloWorkerSharedResource m_shared;
    std::unique_ptr<CFidelloWorker> m_run;
};

// The turned sheet's strip: the lines' outer edges 90 pixels apart at 100 dpi.
void WriteStrip(const std::function<void(const std::string&, const CPicture&)>& write)
{
    CPicture strip;
    ASSERT_TRUE(strip.CreateFilled(100, 400, 40, PIC_GRAY, 0, 230, 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            if (x < 50 || x >= 350 || (x >= 150 && x < 155) || (x >= 236 && x < 241))
                strip.m_Buffer[y * 400 + x] = static_cast<uint8_t>(x < 50 || x >= 350 ? 60 : 10);
    write("MeasureLength.tif", strip);
}

TEST_F(GeometryLaunchersTest, TheMeasurePassKeepsTheHeightForTheRun)
{
    WriteStrip([this](const std::string& n, const CPicture& p) { WriteInput(n, p); });
    m_shared.m_setup.StoreExpectedHeight = true;
    CTaskSettingsCalibrateAccuracyY item;
    item.SheetMeasure = 0;
    item.SheetCalibrate = 0;
    item.LoadScansPath = InputFolder();
    Run([&](CFidelloWorker& run) {
        run.m_sheetId = "SHEET7";
        LaunchCalibrateAccuracyY(run, "", &item);
    });
    EXPECT_DOUBLE_EQ(m_run->m_expectedHeight, 0.9);
    EXPECT_NE(Text(m_root.sub("Fidello_Length.ini")).find("[SHEET7]"), std::string::npos);
    EXPECT_NE(Text(m_root.sub("Fidello_Length.ini")).find("ExpectedHeight = 0.9"), std::string::npos);
    // The calibration pass found no "CheckSkew.tif" in the input folder.
    EXPECT_NE(static_cast<int>(m_shared.GetError()), 0);
    EXPECT_EQ(Field(*m_run->m_resultDb, 41), "6.000000");
}

TEST_F(GeometryLaunchersTest, AKnownHeightSkipsTheMeasurePass)
{
    // A strip that the measure pass would measure as 0.9 inches.
    WriteStrip([this](const std::string& n, const CPicture& p) { WriteInput(n, p); });
    m_shared.m_setup.StoreExpectedHeight = true;
    CTaskSettingsCalibrateAccuracyY item;
    item.SheetMeasure = 0;
    item.SheetCalibrate = 0;
    item.LoadScansPath = InputFolder();
    Run([&](CFidelloWorker& run) {
        run.m_expectedHeight = 5.0;
        LaunchCalibrateAccuracyY(run, "", &item);
    });
    EXPECT_EQ(m_run->m_expectedHeight, 5.0);
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("Fidello_Length.ini")));
}

// Read from the sheet layout, the expected height is the distance between
// the sheet's two lines (its HorizontalLines area), as the bar code launcher
// takes it, never the whole sheet's length; no measure pass runs.
TEST_F(GeometryLaunchersTest, TheLayoutsHeightIsTheHorizontalLinesArea)
{
    CSheetInfo& sheet = m_shared.m_setup.SheetCalibration;
    sheet.Full.Set(true, 0, 36, 0, 18.5);
    sheet.HorizontalLines.Set(true, 0, 36, 15, 1.5);
    EXPECT_DOUBLE_EQ(SheetLayoutHeight(sheet), 1.5);
    CTaskSettingsCalibrateAccuracyY item;
    item.SheetMeasure = 0;
    item.SheetCalibrate = 0;
    item.ReadExpectedHeightFromSheetLayout = true;
    item.LoadScansPath = InputFolder();
    Run([&](CFidelloWorker& run) { LaunchCalibrateAccuracyY(run, "", &item); });
    EXPECT_DOUBLE_EQ(m_run->m_expectedHeight, 1.5);
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("Fidello_Length.ini")));
    // Without the area the layout has no height: the task's own default.
    sheet.HorizontalLines = CSheetArea{};
    EXPECT_EQ(SheetLayoutHeight(sheet), 0.0);
}

TEST_F(GeometryLaunchersTest, FailedChecksLeaveTheirNumbers)
{
    struct Case {
        const char* what;
        std::function<void(CFidelloWorker&)> launch;
        int error;
        const char* field41;
    };
    const std::vector<Case> cases = {
        {"skew, a resolution without a mode",
         [](CFidelloWorker& run) {
             CTaskSettingsCheckSkew item;
             item.Sheet = 0;
             item.LimitSkewChange = 1;
             LaunchCheckSkew(run, "", &item);
         },
         0, "18.000000"},
        {"dimensional accuracy, an empty scan file",
         [](CFidelloWorker& run) {
             CTaskSettingsCheckDimensionalAccuracy item;
             item.Sheet = 0;
             item.LimitDeviationPercentY = 1;
             item.LimitDeviationY1Y2 = 1;
             item.LimitDeviationPercentX = 1;
             LaunchCheckDimensionalAccuracy(run, "", &item);
         },
         Code(898), "8.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run(c.launch);
        if (c.error != 0)
            EXPECT_EQ(static_cast<int>(m_shared.GetError()), c.error);
        else
            EXPECT_NE(static_cast<int>(m_shared.GetError()), 0);
        if (std::string(c.field41) != "<any>")
            EXPECT_EQ(Field(*m_run->m_resultDb, 41), c.field41);
        m_shared.SetError(0);
    }
}

}  // namespace
}  // namespace checktest
