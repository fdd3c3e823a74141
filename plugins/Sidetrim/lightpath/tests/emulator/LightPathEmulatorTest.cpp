// The A2 light path adjustment dialog on the emulator's light path station
// (generation 10, a factory station): the live scan-line loop, one
// "&Do Test" with the mirror carriage measurement judged against the
// station's tilt truth and the settings file's limit, the live loop again,
// and "E&xit" with its wind-down, refeed and adjust; the host's result
// folder then holds the pictures when the result asks for them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSlider>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "calport/CAdjust.h"
#include "camera/SidetrimCCD.h"
#include "emulator/a2_light_path.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "qln_notify_recorder.h"
#include "sidetrim/lightpath/A2LightPathAdjustDialog.h"

namespace {

using namespace sidetrim;
using Dialog = CA2LightPathAdjust_Dialog;
using qlnemu::optics::kA2Front;
using qlnemu::optics::kA2Rear;
namespace fs = std::filesystem;
constexpr int kDpi = 400;
constexpr double kBlurInch = 0.002;

class LightPathStation : public qlntest::OpticsStationTest {
protected:
    void Open()
    {
        controlstest::App();
        OpenOpticsStation("QLNEMU-A2LPD", "A2L000000001", "lightpathdialog.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = 10;
                              s.optics.cameras = 1;
                              s.cameraCount = 1;
                              s.widthUnits = 8 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                              s.optics.blurInch.assign(
                                  1, {{{kBlurInch, kBlurInch}, {kBlurInch, kBlurInch}, {kBlurInch, kBlurInch}}});
                              s.dpiModeResolutions = {static_cast<uint16_t>(kDpi)};
                              auto& spec = s.optics.a2LightPath;
                              spec.newScanner = true;
                              spec.dpi = kDpi;
                              spec.lengthInch = 12.75;
                              // A scan line tilted by a set amount: the truth.
                              spec.tiltPxPerInch[kA2Front] = 0.3;
                              spec.tiltPxPerInch[kA2Rear] = -0.2;
                              m_spec = spec;
                          },
                          false);
        SetProgramFolderForTesting(m_root.sub("program") + "/");
        fs::create_directories(m_root.sub("program"));
        std::ofstream(m_root.sub("program/Fct_Kaldor6.ini")) << "[SETUP]\n";
        // The item makes both objects anew for every run.
        m_sl = std::make_unique<CSidetrimCCD>();
        m_mc = std::make_unique<CSidetrimCCD>();
        for (CSidetrimCCD* s : {m_sl.get(), m_mc.get()}) {
            s->m_pScanner = &m_s;
            s->m_ptrResults = &m_results;
            s->m_ptrResultCode = &m_code;
            s->m_ptrLightPathSettings = &m_settings;
            s->m_sDataFolder = m_root.sub("data") + "/";
            s->m_sLightPathFolder = m_root.sub("lightpath") + "/";
            // The live scan through the light path window.
            s->m_ContScan.m_bCustomWindowId = true;
            s->m_ContScan.m_WindowId = 0xE0;
        }
        fs::create_directories(m_root.sub("data"));
        fs::create_directories(m_root.sub("lightpath"));
        m_settings.FlagA = true;
        m_settings.OutputFolder = m_root.sub("results");
        CSidetrimCCD::ResetKPlateRangeLogForTesting();
    }
    void WriteLimit(double mirrorCarriageTilt)
    {
        const std::string code = qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m_s.GetScannerFamily()));
        fs::create_directories(m_root.sub("program/" + code));
        std::ofstream(m_root.sub("program/" + code + "/Fidello.ini"))
            << "[A2LightPathAdjustment]\nErrorFlow=Stop\nScanline_Tilt_Limit=5\nScanline_Deviation_Limit=10\n"
               "KPlateRangePixels=22\nMirrorCarriage_Tilt_Limit="
            << mirrorCarriageTilt << "\nSWU=1\nSWU_Deviation_Limit=1\nSWU_Centering_Limit=1\n";
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        if (HasFailure()) {
            std::ifstream in(m_root.sub("lightpathdialog.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        }
        qlntest::OpticsStationTest::TearDown();
    }
    int Commands(uint8_t opcode, int byte2 = -1, int qualifier = -1) const
    {
        int n = 0;
        for (const auto& e : m_emulator->CommandLog()) {
            if (e.kind != qlnemu::LogKind::Command || e.cdb[0] != opcode)
                continue;
            if (byte2 >= 0 && e.cdb[2] != byte2)
                continue;
            if (qualifier >= 0 && (e.cdb[4] << 8 | e.cdb[5]) != qualifier)
                continue;
            ++n;
        }
        return n;
    }

    qlnemu::optics::A2LightPathSpec m_spec;
    qln::worker::A2LightPathParamRecord m_settings;
    A2LightPathResults m_results;
    int32_t m_code = 0;
    std::unique_ptr<CSidetrimCCD> m_sl, m_mc;
};

// One run from the start through one "&Do Test" to "E&xit", with the limit
// above and below the station's tilt.
TEST_F(LightPathStation, ARunThroughOneDoTestToExitJudgesTheTiltAndFilesThePictures)
{
    struct Case {
        double limit;
    } cases[] = {{10.0}, {1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Open();
        WriteLimit(c.limit);
        plat::testing::NotifyRecorder shown;
        Dialog d(*m_sl, *m_mc);
        int32_t codeAfter = 12345;
        int adjustsAtExit = -1;
        int lineAtMeasurement = -1;
        d.m_fnAfterMirrorCarriage = [&](int) {
            codeAfter = m_code;
            lineAtMeasurement = d.LinesMeasured();
        };
        d.m_fnAfterLine = [&](int line) {
            if (line == 2)
                d.Click(Dialog::kDoTest);
            if (lineAtMeasurement > 0 && line == lineAtMeasurement + 2) {
                adjustsAtExit = Commands(0x2A, 255, 0);
                d.Click(Dialog::kExit);
            }
        };
        d.resize(d.sizeHint());
        d.show();
        QApplication::processEvents();
        d.OnInitDialog();
        d.OnTimer(Dialog::kStartTimer);
        EXPECT_FALSE(d.isVisible());
        ASSERT_EQ(d.MirrorCarriageRuns(), 1);
        EXPECT_EQ(d.PrepareRuns(), 2);
        EXPECT_NEAR(m_sl->m_dUnused, c.limit, 1e-9) << "a factory station: no factor";
        // The tilts against the station's truth over the scanned length.
        const int lines = m_mc->m_RearStrip.m_iHeight;
        ASSERT_GT(lines, kDpi);
        const double span = lines / static_cast<double>(kDpi);
        const double front = m_spec.tiltPxPerInch[kA2Front] * span, rear = m_spec.tiltPxPerInch[kA2Rear] * span;
        EXPECT_NEAR(m_mc->m_dTiltFit[5], front, 0.3);
        EXPECT_NEAR(m_mc->m_dTiltFit[4], rear, 0.3);
        const bool within = std::fabs(front) <= c.limit && std::fabs(rear) <= c.limit;
        EXPECT_EQ(codeAfter, within ? 0 : CSidetrimCCD::kNotWithinLimits);
        EXPECT_EQ(m_code, codeAfter);
        EXPECT_EQ(d.Slider().maximum(), lines - 1);
        EXPECT_TRUE(m_sl->m_bMirrorCarriageShown);
        EXPECT_NEAR(m_sl->m_dMirrorCarriageMarker[0], 0.8 * m_mc->m_dTiltFit[5], 1e-9);
        // The live loop measured the scan line at the sheet's row at 12 inches.
        const qlnemu::optics::A2LightPathTruth truth(m_spec, qlnemu::optics::PageColumnCount(*m_model, kDpi),
                                                     m_s.GetCisStop(0) + 10);
        for (int side : {kA2Front, kA2Rear}) {
            const auto& blue = m_sl->m_OffsetSet[side == kA2Rear ? 0 : 1].m_dOffset[2];
            ASSERT_FALSE(blue.empty());
            EXPECT_NEAR(blue[0], truth.OffsetPx(side, 2, 12.0), 0.3) << "side " << side;
        }
        EXPECT_GT(d.LinesMeasured(), lineAtMeasurement);
        // "E&xit": refed once, adjusted once.
        EXPECT_EQ(m_emulator->GetStationState(0).refeeds, 1u);
        // The adjust commands of "E&xit" are those of one adjust and stitch.
        const int exitAdjusts = Commands(0x2A, 255, 0) - adjustsAtExit;
        const int before = Commands(0x2A, 255, 0);
        EXPECT_EQ(m_s.Adjust().AdjustAndStitch(AdjustWait), 0);
        EXPECT_GT(exitAdjusts, 0);
        EXPECT_EQ(exitAdjusts, Commands(0x2A, 255, 0) - before);
        // Pictures in the host's result folder after a failed result only.
        for (const char* name : {"_A2LightPath_Front.tif", "_A2LightPath_Rear.tif", "_A2LightPath_Raw_Front.tif",
                                 "_A2LightPath_Raw_Rear.tif"})
            EXPECT_EQ(fs::exists(m_settings.OutputFolder + "/" + name), !within) << name;
        EXPECT_TRUE(shown.shown().empty()) << shown.shown().front().text;
        StopStation();
    }
}

// A set-up whose scan window the scanner refuses: the error reaches the
// operator, the loop never starts, and "E&xit" refeeds, adjusts and closes.
TEST_F(LightPathStation, AFailedSetUpStartsNoLoopAndExitClosesAfterTheRefeedAndAdjust)
{
    Open();
    WriteLimit(10.0);
    qlnemu::Faults faults;
    faults.senseOpcode = 0x24;  // SET WINDOW
    faults.senseAsc = 0x24;
    m_emulator->SetFaults(0, faults);
    plat::testing::NotifyRecorder shown;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt usePrompt(prompt);
    Dialog d(*m_sl, *m_mc);
    d.show();
    d.OnInitDialog();
    d.OnTimer(Dialog::kStartTimer);
    EXPECT_EQ(d.LinesMeasured(), 0);
    EXPECT_EQ(d.PrepareRuns(), 1);
    EXPECT_FALSE(shown.shown().empty() && prompt.Asked().empty()) << "the failure reaches the operator";
    EXPECT_TRUE(d.isVisible());
    m_emulator->SetFaults(0, qlnemu::Faults{});
    const int adjusts = Commands(0x2A, 255, 0);
    d.Click(Dialog::kExit);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m_emulator->GetStationState(0).refeeds, 1u);
    EXPECT_GT(Commands(0x2A, 255, 0), adjusts);
    EXPECT_EQ(m_mc->m_RearStrip.m_iHeight, -1) << "no measurement";
}

// "E&xit" before the start timer: no set-up, no scan; refeed and adjust.
TEST_F(LightPathStation, ExitBeforeTheStartRefeedsAdjustsAndCloses)
{
    Open();
    Dialog d(*m_sl, *m_mc);
    d.show();
    d.OnInitDialog();
    const int windows = Commands(0x24);
    d.Click(Dialog::kExit);
    EXPECT_FALSE(d.isVisible());
    d.OnTimer(Dialog::kStartTimer);
    EXPECT_EQ(d.PrepareRuns(), 0);
    EXPECT_EQ(Commands(0x24), windows);
    EXPECT_EQ(m_emulator->GetStationState(0).refeeds, 1u);
    EXPECT_GE(Commands(0x2A, 255, 0), 1);
}

}  // namespace
