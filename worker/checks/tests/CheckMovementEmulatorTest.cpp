// The carriage movement check and the stop-start in scan check end to end:
// the scanner library and the network scanner emulator on loopback, a CIS
// station of four cameras at 300 dpi whose transport wobbles with a known
// amplitude (the check sheet's slanted lines) or stops and restarts with a
// known step (the stop-start sheet), against the transport's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "EmulatorStationTest.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checks/TaskCarriageMovement.h"
#include "checks/TaskStopStartInScan.h"
#include "emulator/slanted_lines.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"

namespace {

namespace optics = qlnemu::optics;

// Runs two transport checks on an emulated scanner whose wobble or stop step is set beforehand,
// and compares the measured deviations with those settings. Each test opens the station with its
// sheet and transport, prepares a task, calls PreTask before DoTaskUnsafe and then reads the
// task's own records; two tests also save the results and read single keys back. Open loads the
// sheet description and the result ini that Prepare hands to the task, so it has to come first.
// Expected error numbers go through ToQlnResult because the tasks return them in that form.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class CheckMovementEmulatorTest : public qlntest::OpticsStationTest {
protected:
    // The extra settings are applied after the sheet kind, so a test can still override it.
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, since a fatal assertion in a helper leaves
    // only that helper and the test would run on without a station.
    void Open(optics::SheetKind sheet, const std::function<void(qlnemu::ScannerSettings&)>& more)
    {
        CCancel::Reset();
        OpenOpticsStation("QLNEMU-MOVE", "MOV12345", "movement.log", "cis-current",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.sheet = sheet;
                              more(s);
                          },
                          true);
        const std::string path = m_root.sub("sheet.ini");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ReadFromIni opens it.
        std::ofstream(path) << m_model->Sheet()->DescriptionSection();
        m_sheet.ReadFromIni(path, "SheetCalibration");
        m_results.Load(m_root.sub("result.ini"));
        TheLog().SetLogLevel(1);
    }
    void TearDown() override
    {
        // The log is copied to stderr only for a failed test, and before the base class tears the
        // station down.
        if (HasFailure()) {
            std::ifstream in(m_root.sub("movement.log"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Prints at most the last 6000 characters: a log of 10000 starts at 4000. The
            // comparison keeps the unsigned subtraction from wrapping for a shorter log, which is
            // printed whole.
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        }
        qlntest::OpticsStationTest::TearDown();
        CCancel::Reset();
    }
    // The task keeps a pointer to m_results, so the store has to outlive it; a task local to the
    // test body does end before the fixture.
    template <class Task>
    void Prepare(Task& task, const std::string& section)
    {
        task.m_strSection = section;
        task.m_SheetInfo = m_sheet;
        task.SetResultStore(true, &m_results);
        task.SetResultFolder(m_root.sub("out"));
        task.m_bCheckOriginal = false;
        task.m_ptrLogger = &TheLog();
    }
    // The carriage check over five inches of the SlantedLines area: rows 330
    // to 900 judged (every row there is crossed by twenty lines).
    int RunCarriage(qln::worker::CTaskCarriageMovement& task)
    {
        Prepare(task, "CheckCarriageMovement");
        qln::worker::CarriageMovementRecord& r = task.m_Records[0];
        r.amplitudeLimit = 1.0;
        r.slopeLimit = 0.5;
        // At 300 dpi the 5 inch scan has 1500 rows. Skipping 1.1 inch leaves out the first 330,
        // and skipping 2.0 inches the last 600, so judging ends at row 900.
        r.skipStart = 1.1;
        r.skipEnd = 2.0;
        task.m_dScanYPosition = 18.5;
        task.m_dScanLength = 5.0;
        task.m_iScanSpeed = -1;
        // ASSERT macros need a void function, so a failing PreTask is only recorded here and the
        // scan still runs.
        EXPECT_EQ(task.PreTask(), 0);
        const int result = task.DoTaskUnsafe();
        // DoTaskUnsafe is called directly, so its result is put into the task by hand before
        // PostTask runs.
        task.m_Result = result;
        EXPECT_EQ(task.PostTask(), 0);
        return result;
    }
    // The default text tells a key that was never written from one with an empty value.
    std::string Value(const std::string& section, const std::string& key) const
    {
        return m_results.GetString(section, key, "<none>");
    }

    CSheetInfo m_sheet;
    CIni m_results;
};

TEST_F(CheckMovementEmulatorTest, AWobblingCarriageFailsWithItsAmplitude)
{
    constexpr double kAmplitude = 1.5;
    // An amplitude of 1.5 lies above the limit of 1.0 set in RunCarriage, so the check has to end
    // with 1160.
    ASSERT_NO_FATAL_FAILURE(Open(optics::SheetKind::Check, [](qlnemu::ScannerSettings& s) {
        s.optics.carriageWobble = {kAmplitude, 60};
    }));
    qln::worker::CTaskCarriageMovement task(&m_s);
    EXPECT_EQ(RunCarriage(task), Code(1160));
    // Without this the loop below would pass unnoticed if no area had been judged.
    ASSERT_EQ(task.m_iAreaCount, m_cameras);
    for (int a = 0; a < task.m_iAreaCount; ++a) {
        SCOPED_TRACE(a);
        const auto i = static_cast<size_t>(a);
        EXPECT_NEAR(task.m_Records[0].amplitudeMax[i], kAmplitude, 0.2);
        EXPECT_EQ(task.m_Records[0].notEnoughLines[i], 0);
        EXPECT_GT(task.m_Records[0].amplitudeExceedings[i], 0);
    }
    task.SaveResultSpecial();
    EXPECT_EQ(Value("CheckCarriageMovement", "300DPI_Area_A_NotEnoughSlantedLinesFound"), "0\t(<= 0) OK");
}

TEST_F(CheckMovementEmulatorTest, AnEvenCarriagePasses)
{
    ASSERT_NO_FATAL_FAILURE(Open(optics::SheetKind::Check, [](qlnemu::ScannerSettings&) {}));
    qln::worker::CTaskCarriageMovement task(&m_s);
    EXPECT_EQ(RunCarriage(task), 0);
    for (int a = 0; a < task.m_iAreaCount; ++a)
        EXPECT_LT(task.m_Records[0].amplitudeMax[static_cast<size_t>(a)], 0.3) << a;
}

TEST_F(CheckMovementEmulatorTest, CommandedStopsShowTheirStepAtTheStopRows)
{
    // The step of 2.0 rows is above the limit of 0.8 and the allowed noise of 0.3, so a stop row
    // cannot be mistaken for an even one.
    constexpr double kStep = 2.0;
    ASSERT_NO_FATAL_FAILURE(Open(optics::SheetKind::StopStart, [](qlnemu::ScannerSettings& s) {
        s.optics.stopStart.stepRows = kStep;
        s.inquiryBytes.push_back({0xC0, 65, {0x70}});
    }));
    qln::worker::CTaskStopStartInScan task(&m_s);
    Prepare(task, "StopStartInScan");
    task.m_dLimit = 0.8;
    task.m_iDPI = 300;
    task.m_iNumberOfStops = 3;
    task.m_iColorScan = 0;
    ASSERT_EQ(task.PreTask(), 0);
    EXPECT_EQ(task.DoTaskUnsafe(), Code(1011));
    const auto& rows = task.m_Test.m_Deviations;
    ASSERT_EQ(rows.size(), 1200u);  // four inches at 300 dpi
    // Three stops give four records: there is one more record than there are stops, which is why
    // the saved counts below are 4 and 3.
    ASSERT_EQ(task.m_Test.m_StopStartRecords.size(), 4u);
    // Rows 0 and 1 are not judged. Three stops divide the 1200 rows into four parts of 300. The
    // sign of the step is left open by fabs, and the first uneven row between stops ends the test
    // instead of flooding the output.
    for (size_t y = 2; y < rows.size(); ++y) {
        const bool stop = y == 300 || y == 600 || y == 900;
        if (stop)
            EXPECT_NEAR(std::fabs(rows[y]), kStep, 0.3) << y;
        else
            ASSERT_LT(std::fabs(rows[y]), 0.3) << y;
    }
    task.SaveResultSpecial();
    EXPECT_EQ(Value("StopStartInScan", "StopStart_FW_Count"), "4");
    EXPECT_EQ(Value("StopStartInScan", "StopStart_AboveLimit_Count"), "3");
    EXPECT_EQ(Value("StopStartInScan", "ScanOffset_inch"), "5.0");
    EXPECT_EQ(Value("StopStartInScan", "ScanLength_inch"), "4.0");
}

TEST_F(CheckMovementEmulatorTest, AScannerLeftUnreadStopsByItselfAndShowsItsStep)
{
    constexpr double kStep = 3.0;
    ASSERT_NO_FATAL_FAILURE(Open(optics::SheetKind::StopStart, [](qlnemu::ScannerSettings& s) {
        s.optics.stopStart.stepRows = kStep;
        s.optics.stopStart.bufferLines = 300;
        s.optics.stopStart.linesPerSecond = 400;
        s.inquiryBytes.push_back({0xC0, 65, {0x70}});
        // A read buffer of 100 lines of the 20-inch gray window.
        s.inquiryBytes.push_back({0xC1, 24, {0x00, 0x09, 0x27, 0xC0}});
    }));
    qln::worker::CTaskStopStartInScan task(&m_s);
    Prepare(task, "StopStartInScan");
    task.m_dLimit = 0.8;
    task.m_iDPI = 300;
    // No stop is commanded, so the one found below comes from the emulator's buffer filling up.
    task.m_iNumberOfStops = 0;
    task.m_iColorScan = 0;
    task.m_dScanLength_inch = 3.0;
    ASSERT_EQ(task.PreTask(), 0);
    EXPECT_EQ(task.DoTaskUnsafe(), Code(1011));
    const auto& records = task.m_Test.m_StopStartRecords;
    ASSERT_EQ(records.size(), 2u);
    // The first record is not the stop; the size check above makes reading the second one valid.
    const int stopRow = records[1].m_Values[1];
    // The four bytes on page 0xC1 are 600000, which is 100 lines of 6000 one-byte pixels. With 300
    // more lines buffered the transport halts at row 400, well inside the 900 rows of the 3 inch
    // scan.
    EXPECT_EQ(stopRow, 400);  // the first block's 100 lines and the buffer's 300
    const auto& rows = task.m_Test.m_Deviations;
    // Makes sure that the loop reaches the stop row; in a shorter scan the step would never be
    // compared.
    ASSERT_GT(rows.size(), static_cast<size_t>(stopRow));
    for (size_t y = 2; y < rows.size(); ++y) {
        if (static_cast<int>(y) == stopRow)
            EXPECT_NEAR(std::fabs(rows[y]), kStep, 0.3) << y;
        else
            ASSERT_LT(std::fabs(rows[y]), 0.3) << y;
    }
}

}  // namespace
