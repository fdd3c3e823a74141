// The chromatic aberration check: its verdict on the measured fractiles,
// result lines and fields, the chart it keeps, and whole runs on rulers the
// tests draw over the scripted stand-in library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "RulerChart.h"
#include "checks/TaskCheckChromaticAberration.h"
#include "checks/TaskCheckVibration.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "settings/TaskSettingsImageChecks.h"
#include "settings/TaskSettingsScannerExercise.h"

namespace checktest {
namespace {

using qln::worker::CTaskCheckChromaticAberration;
using Lca = CLateralChromaticAberration;

// Fixture with two cameras, A and B, and a task whose verdict the tests can provoke either by
// writing measurement results directly or by drawing a chart. The X limit (0.5) and Y limit (0.4)
// differ on purpose of the checks below: a value such as 0.45 passes one and exceeds the other.
class TaskCheckChromaticAberrationTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Cameras(2);
        Modes({300, 600});
        Page(0xC1, 124) = 1;
        Prepare(m_task, "CheckChromaticAberration");
        m_task.m_dLimitX = 0.5;
        m_task.m_dLimitY = 0.4;
        m_task.m_Measurement.m_strProgramFolder = m_root.sub("program") + "/";
    }
    // Camera results: X1, X2, Y1, Y2 per camera.
    void Results(const std::vector<std::array<double, 4>>& cameras)
    {
        // Every camera is reset first, so one left out of the list counts as not measured instead
        // of keeping the figures of the previous case.
        for (auto& r : m_task.m_Measurement.m_Results)
            r.fill(Lca::kNotMeasured);
        for (size_t c = 0; c < cameras.size(); ++c)
            m_task.m_Measurement.m_Results[c] = cameras[c];
    }
    // Draws one ruler per camera and points m_task at the folder. Another task has to be given
    // that folder itself, as the whole runs do.
    void WriteChart(const std::vector<rulerchart::RulerSpec>& cameras)
    {
        CPicture p;
        rulerchart::MakeChart(p, cameras);
        WriteInput("_LCA.tif", p);
        m_task.SetLoadScansPath(InputFolder());
    }
    std::string Key(const std::string& key) const { return Result("CheckChromaticAberration", key); }

    CTaskCheckChromaticAberration m_task{nullptr};
};

TEST_F(TaskCheckChromaticAberrationTest, VerdictOfTheLargestFractiles)
{
    // Limits are inclusive: 0.5 in X and 0.4 in Y still pass, 0.501 and 0.401 fail. X is reported
    // ahead of Y, so 0.6 in X together with 0.9 in Y gives the X code. An unmeasured camera B
    // carries a huge value and therefore fails as X too.
    const struct {
        const char* name;
        std::vector<std::array<double, 4>> results;
        int code;
    } cases[] = {
        {"X at its limit", {{0.1, 0.2, 0.1, 0.1}, {0.5, 0.1, 0.3, 0.4}}, 0},
        {"X 0.001 above", {{0.1, 0.501, 0.1, 0.1}, {0.2, 0.1, 0.3, 0.1}}, Code(qln::worker::kErrorChromaticX)},
        {"Y above", {{0.1, 0.2, 0.1, 0.1}, {0.2, 0.1, 0.3, 0.401}}, Code(qln::worker::kErrorChromaticY)},
        {"X and Y above", {{0.6, 0.2, 0.1, 0.9}, {0.2, 0.1, 0.3, 0.1}}, Code(qln::worker::kErrorChromaticX)},
        {"a camera never measured", {{0.1, 0.1, 0.1, 0.1}}, Code(qln::worker::kErrorChromaticX)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Results(c.results);
        EXPECT_EQ(m_task.Judge(true), c.code);
    }
    // A failing measurement: its code, or 832 without one.
    m_task.m_Measurement.m_iResult = Code(kErrorLcaNoLine);
    EXPECT_EQ(m_task.Judge(false), Code(kErrorLcaNoLine));
    m_task.m_Measurement.m_iResult = 0;
    EXPECT_EQ(m_task.Judge(false), Code(qln::worker::kErrorChromaticUnknown));
}

TEST_F(TaskCheckChromaticAberrationTest, ResultLinesAndFields)
{
    Results({{0.1234, 0.2, 0.3, 0.45}});  // camera B never measured
    m_task.SaveResultSpecial();
    m_task.OnTaskEnd();
    EXPECT_EQ(Key("95FractileHorizontalRedGreen_Camera_A_pixels"), "0.123\t(<0.50 pixels)");
    EXPECT_EQ(Key("95FractileHorizontalGreenBlue_Camera_A_pixels"), "0.200\t(<0.50 pixels)");
    EXPECT_EQ(Key("95FractileVerticalRedGreen_Camera_A_pixels"), "0.300\t(<0.40 pixels)");
    // The doubled underscore belongs to this key. These lines state value and limit without a
    // verdict, so 0.450 is printed beside <0.40 like any passing value.
    EXPECT_EQ(Key("95FractileVerticalGreenBlue__Camera_A_pixels"), "0.450\t(<0.40 pixels)");
    EXPECT_EQ(Key("95FractileHorizontalRedGreen_Camera_B_pixels"), "1000000000.000\t(<0.50 pixels)");
    EXPECT_EQ(Key("95FractileHorizontalRedGreen_Camera_C_pixels"), "<none>");
    // Both fields take the largest value over the cameras, so the not-measured mark of camera B
    // hides the real figures of camera A.
    EXPECT_EQ(Field(26), "1000000000.000000");
    EXPECT_EQ(Field(27), "1000000000.000000");
    // Without cameras both fields are 0.
    Cameras(0);
    m_task.OnTaskEnd();
    EXPECT_EQ(Field(26), "0.000000");
    EXPECT_EQ(Field(27), "0.000000");
}

TEST_F(TaskCheckChromaticAberrationTest, TheChartIsKeptAfterAFailureOnlyUnderTheErrorRule)
{
    // The chart is written only if the result is non-zero, saving on error is on and general
    // saving is off. In the second case, with both flags set, PostTask writes no file.
    const struct {
        int result;
        bool saveScans, onError, kept;
    } cases[] = {{833, false, true, true}, {833, true, true, false}, {833, false, false, false}, {0, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + (c.saveScans ? " save" : "") + (c.onError ? " on error" : ""));
        // A chart kept by an earlier case would otherwise still be found and hide a missing or
        // unwanted save.
        std::filesystem::remove_all(m_root.sub("out"));
        // PostTask releases the picture, so each round needs a new one.
        ASSERT_TRUE(m_task.m_Measurement.m_Chart.CreateFilled(300, 20, 20, PIC_RGB, 1, 2, 3));
        m_task.m_Result = c.result;
        m_task.m_bSaveScans = c.saveScans;
        m_task.m_bSaveScansOnError = c.onError;
        EXPECT_EQ(m_task.PostTask(), 0);
        EXPECT_EQ(std::filesystem::exists(m_root.sub("out") + "/_LCA.tif"), c.kept);
        // The buffer is released whether or not the chart was written.
        EXPECT_EQ(m_task.m_Measurement.m_Chart.m_Buffer, nullptr);
    }
}

TEST_F(TaskCheckChromaticAberrationTest, WholeRunsLeaveTheMatricesAsTheyWere)
{
    const qlntest::Bytes matrices = [] {
        qlntest::Bytes b(54, 0);
        // The 54 bytes run 1, 4, 7 up to 160, all different and without overflow, so a restore
        // that is shifted or incomplete shows up in the comparison.
        for (size_t i = 0; i < 54; ++i)
            b[i] = static_cast<uint8_t>(3 * i + 1);
        return b;
    }();
    rulerchart::RulerSpec a;
    rulerchart::RulerSpec b;
    // Shifts one channel of camera B by 0.6 pixels, above the X limit of 0.5; camera A keeps the
    // default ruler.
    b.dx[0] = 0.6;
    const struct {
        const char* name;
        bool chart;
        int code;
    } cases[] = {
        {"camera B's red beyond 0.5", true, Code(qln::worker::kErrorChromaticX)},
        {"no chart file", false, Code(kErrorLcaLoad)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the chart of the first case, which would otherwise be loaded in the case that
        // expects none.
        std::filesystem::remove_all(InputFolder());
        m_scanner.buffers[7] = matrices;
        if (c.chart)
            WriteChart({a, b});
        else
            m_task.SetLoadScansPath(InputFolder());
        // A new task per case starts without earlier results. It gets nothing from SetUp, so its
        // limits and folders are set again here.
        CTaskCheckChromaticAberration task(nullptr);
        Prepare(task, "CheckChromaticAberration");
        task.SetLoadScansPath(m_task.GetLoadScansFolder());
        task.m_dLimitX = 0.5;
        task.m_dLimitY = 0.4;
        task.m_Measurement.m_strProgramFolder = m_root.sub("program") + "/";
        EXPECT_EQ(task.DoTask(), c.code);
        // The matrices must be back after a failed verdict and also after a chart that could not
        // be loaded.
        EXPECT_EQ(m_scanner.buffers[7], matrices);
        if (c.chart) {
            EXPECT_NEAR(task.m_Measurement.m_Results[1][Lca::X1], 0.6, 0.1);
            EXPECT_NE(Key("95FractileHorizontalRedGreen_Camera_B_pixels"), "<none>");
        }
    }
    // The measurement wrote unity matrices while it ran.
    bool unity = false;
    // Comparing the buffer at the end would also succeed if nothing had ever been written, so the
    // writes themselves are searched. The saved pattern holds 55 and 58 at offset 18, so writing
    // it back cannot be mistaken for the 1, 0 looked for here.
    for (const auto& c : m_scanner.Of("writebuffer"))
        unity = unity || (c.b == 7 && c.offset == 18 && c.data.size() == 18 && c.data[0] == 1 && c.data[1] == 0);
    EXPECT_TRUE(unity);
}

}  // namespace
}  // namespace checktest

namespace checktest {
namespace {

using namespace qln::worker;

class VibrationLcaLaunchersTest : public CheckTaskTest {};

TEST_F(VibrationLcaLaunchersTest, TasksGetTheirSettingsAndAFailureLeavesTheNumber)
{
    // The launch is held as a function because the launchers take different settings types, yet
    // share one loop.
    struct Case {
        const char* what;
        std::function<void(CFidelloWorker&)> launch;
        int error;
        const char* field41;
    };
    const std::string input = InputFolder();
    // Colour entries on a gray scanner report 0: a negative limit of the
    // settings fails them.
    const auto vibration = [](bool second) {
        // The flag is captured by value because the returned function outlives this call.
        return [second](CFidelloWorker& run) {
            CTaskSettingsCheckVibration item(second ? "CheckVibrationSecondSet" : "CheckVibration");
            item.Sheet = 0;
            item.Tests = {{600, 0, 100, 24}, {300, 0, 50, 24}};
            // The reported 0 lies above -0.5, so the amplitude verdict fails without any measured
            // vibration.
            item.LimitAmplitudeAverage = -0.5;
            item.MediaReloadFrequency = 0;
            if (second)
                LaunchCheckVibrationSecondSet(run, "", &item);
            else
                LaunchCheckVibration(run, "", &item);
        };
    };
    const std::vector<Case> cases = {
        {"vibration", vibration(false), Code(kErrorVibrationAmplitude), "19.000000"},
        {"vibration, second set", vibration(true), Code(kErrorVibrationAmplitude), "78.000000"},
        {"chromatic aberration, no chart file",
         [input](CFidelloWorker& run) {
             CTaskSettingsCheckChromaticAberration item;
             item.Sheet = 0;
             item.Limit95FractileX = 0.5;
             item.Limit95FractileY = 0.5;
             item.LoadScansPath = input;
             LaunchCheckChromaticAberration(run, "", &item);
         },
         Code(kErrorLcaLoad), "9.000000"},
    };
    Colour(false);
    // The folder exists but holds no chart, which makes the load fail.
    std::filesystem::create_directories(input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new shared resource per launch keeps an earlier error from being read as this one's.
        // It is declared before the worker that points to it, and so outlives it.
        CFidelloWorkerSharedResource shared;
        CFidelloWorker run(&shared);
        run.m_scanner.AttachHandle(100);
        // All launches use the same file, so their sections can be examined together after the
        // loop.
        run.m_resultIni.Load(m_root.sub("run.ini"));
        run.m_resultDb = std::make_unique<CResultDbDataStructureCvr1>();
        run.m_resultDb->InitValues();
        c.launch(run);
        EXPECT_EQ(static_cast<int>(shared.GetError()), c.error);
        EXPECT_EQ(Field(*run.m_resultDb, 41), c.field41);
    }
    // The result lines went under each task's own section (the run's store
    // keeps values without their leading blanks).
    std::ifstream in(m_root.sub("run.ini"), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The closing bracket matters: without it, CheckVibration would also match the start of
    // CheckVibrationSecondSet.
    const auto section = [&](const std::string& name) { return text.find("[" + name + "]"); };
    const size_t first = section("CheckVibration"), second = section("CheckVibrationSecondSet");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    const size_t a = text.find("Resolution_600_Speed100_Color_pixel = " "0.0000\t( <-0.5000 pixel ) failed");
    // Both launches write the same keys, so this search starts at the second section to avoid
    // matching a line of an earlier one.
    const size_t b = text.find("Resolution_300_Speed50_Color_pixel = " "0.0000\t( <-0.5000 pixel ) failed", second);
    EXPECT_NE(a, std::string::npos);
    EXPECT_NE(b, std::string::npos);
}

}  // namespace
}  // namespace checktest
