// The live gain/offset step against the emulator's K-plate stations with
// their analog front end: a uniform target, tables that show only from the
// 20th block read after they were sent, the echo of the one-step scanners.
// After the step a gray scan shows every camera at its targets.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/kplate_preset.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "platform/notify.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/ContScan.h"

namespace {

// Runs the live gain/offset step once for each row of a case table on an emulated K-plate scanner.
// Open builds the station from the row and opens the scanner, the step runs, and its result, error
// number and logged modes are compared with the row. A successful row may then scan gray through
// the same scanner object, since that picture shows the tables the step left behind. The log file
// serves twice, as the source of the modes and as the text printed when a test fails.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// The modes are listed in the order in which they must be logged, so {2, 3} also demands gray
// before colour. A row with a nonzero result never reaches the level check, whatever levelsChecked
// says.
struct StepCase {
    const char* what;
    const char* preset;
    int dpi;
    bool oneStep;       // page 198 byte 88 = 2
    int colourKind;     // page 193 byte 8; -1: the preset's
    double lamp;
    std::vector<int> modes;
    int result;         // 0, or the number of the expected error
    bool levelsChecked;  // a gray scan afterwards shows the targets
};

const StepCase kCases[] = {
    {"Family17GrayThenColour", "kplate-17", 1200, false, -1, 1.0, {2, 3}, 0, true},
    {"Family17ColourOnly", "kplate-17", 600, false, 2, 1.0, {3}, 0, false},
    {"Family17GrayScanner", "kplate-17", 600, false, 0, 1.0, {2}, 0, true},
    {"Family11WeakLampStops", "kplate-11", 600, false, -1, 0.3, {2}, 985, false},
};

class LiveGainOffsetStepEmulator : public qlntest::EmulatorStationTest,
                                   public ::testing::WithParamInterface<StepCase> {
protected:
    void Open(const StepCase& c)
    {
        StartStation("QLNEMU-LGO", "LGO000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(c.preset, s));
            // These values are set after the preset so that they stand over whatever it filled in.
            s.kplates.settleBlocks = 3;
            s.kplates.frontEnd = true;
            s.kplates.tableDelayBlocks = 20;
            s.kplates.phase.fill(1);
            s.kplates.imageLevel = 222;
            s.kplates.lamp = c.lamp;
            if (c.oneStep)
                s.inquiryBytes.push_back({0xC6, 88, {2}});
            // Kind 0 is a real value that has to be sent, hence the comparison with 0; -1 adds no
            // byte and the preset's stays.
            if (c.colourKind >= 0)
                s.inquiryBytes.push_back({0xC1, 8, {static_cast<std::uint8_t>(c.colourKind)}});
        });
        HookLibrary("lgo.log");
        // The handler found here is kept, because TearDown has to put it back for later tests.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(c.dpi), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        // The sheet's white patch lies in the scanner.
        m_emulator->SetSheetInserted(0, true);
        // The failed marks belong to the whole process. Cleared here, a mark seen after the step
        // comes from this run; TearDown clears them again for the next test.
        CCamera::ResetGlobalCameraFailed();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("lgo.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            // Prints at most the last 20000 characters: a log of 50000 starts at 30000. The
            // comparison keeps a shorter log from wrapping the unsigned subtraction.
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        CCamera::ResetGlobalCameraFailed();
        qlntest::EmulatorStationTest::TearDown();
    }

    std::vector<std::string> LogLines()
    {
        // Without the flush, lines the logger still buffers would be missing from the file read
        // next.
        TheLog().Flush();
        std::ifstream in(m_root.sub("lgo.log"));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    std::vector<int> LoggedModes()
    {
        std::vector<int> modes;
        const std::string head = "CPCAidedBasicCalibration::DoLiveGainOffsetCalibration mode ";
        for (const std::string& l : LogLines()) {
            // The text may stand anywhere in the line, so a prefix before it does no harm; stoi
            // then reads the digits that follow it.
            const size_t at = l.find(head);
            if (at != std::string::npos)
                modes.push_back(std::stoi(l.substr(at + head.size())));
        }
        return modes;
    }

    // Each camera's mean of its black area and of the middle of its image
    // area in a gray block read once the last table reached the lines.
    void CheckGrayLevels(int dpi)
    {
        CContScan scan(&m_s);
        scan.m_eColor = QLN_COLOR_GRAY;
        ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::Gray)), 0);
        // 22 reads outlast the table delay of 20 blocks set in Open, so the block left in the
        // buffer already shows the step's last tables.
        for (int i = 0; i < 22; ++i)
            ASSERT_EQ(scan.ReadNext(), 0);
        const unsigned char* line = scan.m_Pic.m_Buffer;
        ASSERT_NE(line, nullptr);
        for (int c = 0; c < m_s.GetCameraCount(); ++c) {
            const qlnemu::kplates::CameraTruth t = m_model->Camera(c, dpi);
            // The cameras lie side by side in a line, each t.pixels wide, and the first line of
            // the block is the one measured.
            const int base = c * t.pixels;
            double sum = 0;
            // Five pixels are dropped at either end to keep the area's edges out of the mean, so
            // the divisor is the width less 10 and the area must be wider than that.
            for (int p = t.blackStart + 5; p < t.blackStart + t.blackWidth - 5; ++p)
                sum += line[base + p];
            EXPECT_NEAR(sum / (t.blackWidth - 10), 10, 4) << c;
            sum = 0;
            // Takes the 200 middle pixels: a camera of 5000 pixels is read from 2400 to 2599. The
            // mean may lie from 193 to 207.
            const int from = t.pixels / 2 - 100;
            for (int p = from; p < from + 200; ++p)
                sum += line[base + p];
            EXPECT_NEAR(sum / 200, 200, 7) << c;
        }
        scan.StopScan();
    }

    CScanner m_s;
    std::shared_ptr<const qlnemu::kplates::CKPlateModel> m_model;
    plat::NotifyHandler m_previousHandler = nullptr;
};

TEST_P(LiveGainOffsetStepEmulator, CalibratesItsModesAndLeavesTheScannerAsTheStepSays)
{
    const StepCase& c = GetParam();
    Open(c);
    qln::worker::CalibrateBasicParameters settings;
    CResults_BasicCalibration results;
    CPCAidedBasicCalibration cal(&m_s, 0);
    // The object holds plain pointers to both records. They are declared before it and so are
    // destroyed after it.
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;
    ASSERT_TRUE(cal.SetOutputFolder(m_root.sub("out") + "/"));
    const int result = cal.DoLiveGainOffsetCalibration();
    EXPECT_EQ(LoggedModes(), c.modes);
    if (c.result != 0) {
        EXPECT_EQ(result, Code(c.result));
        EXPECT_EQ(cal.m_iErrorNo, Code(c.result));
        EXPECT_TRUE(cal.m_bCalibrationFailed);
        // One marked camera is enough; the row does not say which one has to fail.
        bool marked = false;
        for (int cam = 0; cam < m_s.GetCameraCount(); ++cam)
            marked = marked || CCamera::GetGlobalCameraFailed(cam);
        EXPECT_TRUE(marked);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cal.m_iErrorNo, 0);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    if (c.levelsChecked)
        CheckGrayLevels(c.dpi);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(KPlatePresets, LiveGainOffsetStepEmulator, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.what); });

}  // namespace
