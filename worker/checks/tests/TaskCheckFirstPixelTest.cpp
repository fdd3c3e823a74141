// The first pixel check: the search on drawn pictures, the result line, and
// whole runs over the scripted stand-in library; and the launchers of the
// motor stall test and the first pixel check, which leave their numbers in
// field 41 of a failed run's record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScannerChecksRig.h"
#include "checks/TaskCheckFirstPixel.h"
#include "checks/TaskCheckScannerSelfTest.h"
#include "checks/TaskEthernetLoopbackTest.h"
#include "checks/TaskMotorStallTest.h"
#include "checks/TaskTemperatureChecks.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace checktest {
namespace {

using namespace qln::worker;

// One millimetre is about 23.62 columns, so the ten millimetre pitch is about 236 columns.
constexpr double kPixelsPerMm = 600 / 25.4;

// One row of a 600 dpi colour line: light, with dark lines of six pixels
// centred at the given columns.
qlntest::Bytes Row(int width, const std::vector<double>& centres)
{
    // Three bytes per pixel at level 200, with each line at level 20. The columns run from
    // lround(c - 3) up to but not including lround(c + 3), so centre 100 darkens 97 to 102.
    // Columns outside the row are skipped, so a line at the border is cut off instead of writing
    // out of bounds.
    qlntest::Bytes row(static_cast<size_t>(width) * 3, 200);
    for (double c : centres)
        for (int x = static_cast<int>(std::lround(c - 3)); x < static_cast<int>(std::lround(c + 3)); ++x)
            if (x >= 0 && x < width)
                for (int k = 0; k < 3; ++k)
                    row[static_cast<size_t>(3 * x + k)] = 20;
    return row;
}

// The lines repeat every 10 mm, so a line found more than half a pitch to the right is reported as
// a negative offset from the next one: 9.0 - 10 = -1.0 and 5.5 - 10 = -4.5, while 4.9 stays 4.9.
TEST(FirstPixelSearch, BringsTheOffsetIntoTheTenMillimetrePitch)
{
    struct Case {
        double rightMm;
        double reportedMm;
    };
    const std::vector<Case> cases = {{9.0, -1.0}, {5.5, -4.5}, {0.3, 0.3}, {2.0, 2.0}, {4.9, 4.9}};
    const int expected = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rightMm);
        CFirstPixelCheck check;
        CPicture& picture = check.m_Scan.m_Pic;
        ASSERT_TRUE(picture.CreateFilled(600, 1200, 2, PIC_RGB, 200, 200, 200));
        const qlntest::Bytes row = Row(1200, {expected + c.rightMm * kPixelsPerMm});
        // One row is copied, so only the first of the two picture lines carries the dark line.
        std::copy(row.begin(), row.end(), picture.m_Buffer);
        ASSERT_EQ(check.FindFirstPixelFrom(expected), 0);
        // 0.05 mm is a little more than one column, which leaves room for the rounding in Row.
        EXPECT_NEAR(check.m_dOffsetMm, c.reportedMm, 0.05);
    }
    // A dark stretch at the expected column is stepped over; no line gives 1022.
    CFirstPixelCheck check;
    ASSERT_TRUE(check.m_Scan.m_Pic.CreateFilled(600, 1200, 2, PIC_RGB, 200, 200, 200));
    // The line covers columns 97 to 102, so the search starts inside it.
    const qlntest::Bytes row = Row(1200, {100});
    std::copy(row.begin(), row.end(), check.m_Scan.m_Pic.m_Buffer);
    EXPECT_EQ(check.FindFirstPixelFrom(100), Code(1022));
    // A start column left of the picture gives the same code as a picture without a line.
    EXPECT_EQ(check.FindFirstPixelFrom(-1), Code(1022));
}

// The verdict is OK only while the size of the offset is below the limit, so 0.5 against 0.5 reads
// Failed. The sign picks the text in brackets, and zero goes with the "> 0" wording. The offset
// -1e9 is what a run without a line reports.
TEST(FirstPixelSearch, TheResultLine)
{
    struct Case {
        double offset;
        double limit;
        const char* line;
    };
    const std::vector<Case> cases = {
        {-1.0, 0.5, "-1.0000\t(+-0.5000) Failed  (Offset < 0 results in too few pixel in picture.)"},
        {0.5, 0.5, "0.5000\t(+-0.5000) Failed  (Offset > 0 results in too many pixel in picture.)"},
        {0.0, 0.5, "0.0000\t(+-0.5000) OK  (Offset > 0 results in too many pixel in picture.)"},
        {-0.3, 0.5, "-0.3000\t(+-0.5000) OK  (Offset < 0 results in too few pixel in picture.)"},
        {-1e9, 0.1, "-1000000000.0000\t(+-0.1000) Failed  (Offset < 0 results in too few pixel in picture.)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstPixelResultText(c.offset, c.limit), c.line);
}

class FirstPixelRunTest : public ScannerCheckTest {
protected:
    void SetUp() override
    {
        ScannerCheckTest::SetUp();
        // Five cameras of 240 pixels (720 bytes each); camera A's image
        // starts at column 100.
        qlntest::Bytes counts(16, 0);
        // Each count is a big-endian 16-bit number: 0x02D0 is 720, three bytes for each of 240
        // pixels. The three pairs left at zero stand for no camera.
        for (int c = 0; c < 5; ++c) {
            counts[static_cast<size_t>(2 * c)] = 0x02;
            counts[static_cast<size_t>(2 * c + 1)] = 0xD0;
        }
        // The key packs 0xFF above bit 16 and 2 below it, which keeps this reply apart from key 0,
        // where the tests put the picture row.
        m_scanner.lastRead[0xFF << 16 | 2] = {0, counts};
        m_scanner.buffers[146] = qlntest::Bytes(20, 0);
        m_scanner.buffers[146][1] = 100;
        m_scanner.buffers[146][3] = 200;
        // The value 2 of item 10 is what the task has to put back after the scan.
        m_scanner.buffers[2] = {10, 2};
    }
    // Draws a single line lineMm to the right of camera A's first column, 100, and runs the task
    // over it. The fixture's task is used again on a second call, so everything a test varies is
    // set here each time.
    int Run(double lineMm, double limit, bool saveScans, int width = 1200)
    {
        m_scanner.lastRead[0] = {0, Row(width, {100 + lineMm * kPixelsPerMm})};
        Prepare(m_task, "CheckFirstPixel");
        m_task.m_dLimitMm = limit;
        m_task.m_bSaveScans = saveScans;
        // Stays on in all these runs, so with saveScans false a picture in the folder can only
        // come from a failed run.
        m_task.m_bSaveScansOnError = true;
        return m_task.DoTask();
    }
    bool Written(const char* name) { return std::filesystem::exists(m_root.sub("out") + "/" + name); }
    CTaskCheckFirstPixel m_task{nullptr};
};

// The first run has a wide limit and just measures. Its offset then becomes the limit of the
// second run over the same row, so the task compares two identical doubles and must still return
// 0.
TEST_F(FirstPixelRunTest, AnOffsetEqualToTheLimitPasses)
{
    ASSERT_EQ(Run(0.5, 5.0, false), 0);
    const double offset = m_task.m_Check.m_dOffsetMm;
    EXPECT_NEAR(offset, 0.5, 0.05);
    // Drops the commands of the first run, or the list of writes below would hold both runs.
    m_scanner.commands.clear();
    EXPECT_EQ(Run(0.5, offset, false), 0);
    // The line calls only an offset inside the limit "OK".
    EXPECT_NE(Result("CheckFirstPixel", "First_Pixel_Offset_mm").find(") Failed  (Offset > 0"), std::string::npos);
    // Nothing failed and nothing was asked to be saved.
    EXPECT_FALSE(Written("CheckFirstPixel.tif"));
    EXPECT_FALSE(Written("CheckFirstPixel.con"));
    // Item 10 of buffer 2 switched off for the scan and on again.
    std::vector<qlntest::Bytes> writes;
    for (const qlntest::Command& c : m_scanner.Of("writebuffer"))
        if (c.b == 2)
            writes.push_back(c.data);
    EXPECT_EQ(writes, (std::vector<qlntest::Bytes>{{10, 0}, {10, 2}}));
    // 600 dpi was selected (buffer 224).
    EXPECT_EQ(m_scanner.buffers[224], (qlntest::Bytes{0x02, 0x58}));
}

TEST_F(FirstPixelRunTest, AFailureSavesThePictureAndTheDataFile)
{
    // A line at 9.0 mm counts as -1.0 mm, which is outside 0.5.
    EXPECT_EQ(Run(9.0, 0.5, false), Code(1021));
    const std::string line = Result("CheckFirstPixel", "First_Pixel_Offset_mm");
    // stod stops at the tab, so it reads just the number in front of the limit.
    EXPECT_NEAR(std::stod(line), -1.0, 0.05);
    EXPECT_NE(line.find("\t(+-0.5000) Failed  (Offset < 0"), std::string::npos) << line;
    EXPECT_TRUE(Written("CheckFirstPixel.tif"));
    EXPECT_TRUE(Written("CheckFirstPixel.con"));
}

TEST_F(FirstPixelRunTest, NoLineGives1022)
{
    // Every pixel has the light level, so the search runs to the end of the row.
    m_scanner.lastRead[0] = {0, qlntest::Bytes(1200 * 3, 200)};
    Prepare(m_task, "CheckFirstPixel");
    m_task.m_dLimitMm = 0.5;
    EXPECT_EQ(m_task.DoTask(), Code(1022));
    EXPECT_TRUE(Written("CheckFirstPixel.tif"));
    EXPECT_TRUE(Written("CheckFirstPixel.con"));
    // The 16 characters are the whole number, sign and four decimals included: with no line found
    // the result still holds -1e9.
    EXPECT_EQ(Result("CheckFirstPixel", "First_Pixel_Offset_mm").substr(0, 16), "-1000000000.0000");
}

TEST_F(FirstPixelRunTest, AnExceptionGives1020AndSavesNothing)
{
    // The throw comes while the task reads buffer 146. Without it these arguments would give 1021
    // and both files, as in the failure test above, so their absence shows that the exception path
    // skips the saving.
    m_scanner.onCommand = [](const qlntest::Command& c) {
        if (c.op == "readbuffer" && c.b == 146)
            throw std::runtime_error("layout gone");
    };
    EXPECT_EQ(Run(9.0, 0.5, false), Code(1020));
    m_scanner.onCommand = nullptr;
    EXPECT_TRUE(Logged("CTaskCheckFirstPixel: exception: layout gone"));
    EXPECT_FALSE(Written("CheckFirstPixel.tif"));
    EXPECT_FALSE(Written("CheckFirstPixel.con"));
}

// One camera of 100 pixels: 0x012C is 300 bytes. The line lies 2 mm, about 47 columns, right of
// column 10 and still fits. The run passes, so the picture is saved on request alone, and the data
// file is left out.
TEST_F(FirstPixelRunTest, ANarrowPictureIsNoDataFile)
{
    qlntest::Bytes counts(16, 0);
    counts[0] = 0x01;
    counts[1] = 0x2C;
    m_scanner.lastRead[0xFF << 16 | 2] = {0, counts};
    m_scanner.buffers[146][1] = 10;
    Cameras(1);
    m_scanner.lastRead[0] = {0, Row(100, {10 + 2 * kPixelsPerMm})};
    Prepare(m_task, "CheckFirstPixel");
    m_task.m_dLimitMm = 5;
    m_task.m_bSaveScans = true;
    EXPECT_EQ(m_task.DoTask(), 0);
    EXPECT_TRUE(Written("CheckFirstPixel.tif"));
    EXPECT_FALSE(Written("CheckFirstPixel.con"));
}

TEST(ScannerCheckLaunchers, TheDispatchNamesEachCheck)
{
    using Launch = void (*)(CFidelloWorker&, const std::string&, CTaskSettingsBase*);
    const std::vector<std::pair<int32_t, Launch>> cases = {
        {99, &LaunchMotorStallTest},      {49, &LaunchCheckFirstPixel},
        {54, &LaunchEthernetLoopbackTest}, {55, &LaunchCheckActualSensorTemperature},
        {51, &LaunchTempSensor},          {30, &LaunchCheckScannerSelfTest},
    };
    for (const auto& [number, launch] : cases) {
        const TaskLauncher launcher = WorkerTaskLauncher(number);
        // target gives a pointer only if the stored callable has exactly this function pointer
        // type. A launcher wrapped in a lambda would give null and stop the test here.
        const Launch* target = launcher.target<Launch>();
        ASSERT_NE(target, nullptr) << number;
        EXPECT_EQ(*target, launch) << number;
    }
}

// The expected field is the launcher's dispatch number from the test above, 99 or 49, written with
// six decimals.
TEST_F(FirstPixelRunTest, ALauncherLeavesItsNumberInField41)
{
    struct Case {
        const char* what;
        std::function<void(CFidelloWorker&)> launch;
        int error;
        const char* field41;
    };
    const std::vector<Case> cases = {
        {"motor stall, a target too close",
         [](CFidelloWorker& run) {
             CTaskSettingsMotorStallTest item;
             item.Sheet = 0;
             item.TestLength_inch = 2;
             LaunchMotorStallTest(run, "", &item);
         },
         Code(1244), "99.000000"},
        {"first pixel, no line",
         [](CFidelloWorker& run) {
             CTaskSettingsCheckFirstPixel item;
             item.Sheet = 0;
             item.Limit = 0.5;
             LaunchCheckFirstPixel(run, "", &item);
         },
         Code(1022), "49.000000"},
    };
    // A row without a line, which the first pixel case needs for its 1022.
    m_scanner.lastRead[0] = {0, qlntest::Bytes(1200 * 3, 200)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new shared object for each case keeps the error of one launch out of the next. It is
        // declared before the worker that points to it, so it is destroyed after it.
        CFidelloWorkerSharedResource shared;
        // The run has no result folder: nothing is saved beside the program.
        shared.m_setup.SaveScansOnError = false;
        CFidelloWorker run(&shared);
        run.m_scanner.AttachHandle(100);
        run.m_resultIni.Load(m_root.sub("run.ini"));
        // The record is made by hand, so that the launcher has one to write to and Field can read
        // it after the launch.
        run.m_resultDb = std::make_unique<CResultDbDataStructureCvr1>();
        run.m_resultDb->InitValues();
        c.launch(run);
        EXPECT_EQ(static_cast<int>(shared.GetError()), c.error);
        EXPECT_EQ(Field(*run.m_resultDb, 41), c.field41);
    }
}

}  // namespace
}  // namespace checktest
