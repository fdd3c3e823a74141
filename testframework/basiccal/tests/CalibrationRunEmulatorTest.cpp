// The whole PC-aided basic calibration against the network scanner
// emulator's optical model: the calibration set up as the basic calibration
// task sets it up, then the dialog's thread entries in their order (identify,
// run, flash save or restore, adjust and stitch), each on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "EmulatorStationTest.h"
#include "PageStrip.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "calport/CGainOffset.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "platform/notify.h"
#include "emulator/light_profiles.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/Scan.h"

namespace {

namespace fs = std::filesystem;
namespace optics = qlnemu::optics;

class CalibrationRunEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {},
              bool dataProcessing = false)
    {
        StartStation("QLNEMU-RUN", "RUN000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            if (more)
                more(s);
        });
        HookLibrary("run.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = qlntest::EmulatorStationTest::NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, dataProcessing), 0);
        // The optical model has no lamp-off rows in its lines.
        m_s.m_bUse_CIS_LightOff = false;
        m_emulator->SetSheetInserted(0, true);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        CCamera::ResetGlobalCameraFailed();
        CCancel::Reset();
        m_folder = m_root.sub("out") + "/";
        fs::create_directories(m_folder);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogTail(30000);
        plat::SetNotifyHandler(m_previousHandler);
        CCamera::ResetGlobalCameraFailed();
        CCancel::Reset();
        qlntest::EmulatorStationTest::TearDown();
    }

    std::string LogTail(size_t n) const
    {
        std::ifstream in(m_root.sub("run.log"));
        const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        return text.substr(text.size() > n ? text.size() - n : 0);
    }
    bool Logged(const std::string& part) const { return LogTail(std::string::npos).find(part) != std::string::npos; }

    // The calibration as the task prepares it: its records, the result
    // folder, the scanner prepared, the sheet's areas.
    std::unique_ptr<CPCAidedBasicCalibration> Calibration()
    {
        auto cal = std::make_unique<CPCAidedBasicCalibration>(&m_s, 0);
        cal->m_ptrSettings = &m_settings;
        cal->m_ptrResults = &m_results;
        EXPECT_TRUE(cal->SetOutputFolder(m_folder));
        EXPECT_EQ(cal->PrepareScannerForCalibration(), 0);
        cal->SetLowPassFiltration(false, 5);
        cal->m_bUseNativeColor = true;
        cal->m_bShortSheetScan = true;
        cal->m_bBlackWithLightOff = m_s.IsType7Or8() && !m_s.IsCanonVorbel_CIS();
        const auto& sheet = *m_model->Sheet();
        for (const char* name : {"BarCode", "WhitePatch", "BlackPatch"}) {
            const optics::SheetArea* area = sheet.Area(name);
            if (!area)
                continue;
            CSheetArea& target = std::string(name) == "BarCode"      ? cal->m_SheetInfo.BarCode
                                 : std::string(name) == "WhitePatch" ? cal->m_SheetInfo.WhitePatch
                                                                     : cal->m_SheetInfo.BlackPatch;
            target.Set(true, area->left, area->width, area->top, area->height);
        }
        return cal;
    }

    void RunEntry(CalibrationThreadEntry entry, CPCAidedBasicCalibration* cal, int32_t sheetKind)
    {
        std::thread thread = StartCalibrationThread(entry, m_record, cal, sheetKind);
        thread.join();
        EXPECT_FALSE(m_record.m_bRunning);
    }

    // Identify and run as the dialog does; the run's wall time in seconds.
    double IdentifyAndRun(CPCAidedBasicCalibration& cal)
    {
        RunEntry(IdentifySheetThread, &cal, QLN_CALIBRATION_SHEET_UNDEFINED);
        EXPECT_EQ(m_record.m_iResult, 0);
        EXPECT_EQ(m_record.m_iSheetType, QLN_CALIBRATION_SHEET_2001);
        const auto start = std::chrono::steady_clock::now();
        RunEntry(RunPCAidedBasicCalibration, &cal, m_record.m_iSheetType);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The colour gains the PC's CIS calibration left in the scanner: per
    // camera between the gains that put its brightest channel at 215 and at
    // 235 (the light pass's range) with the drives the run left, as the
    // calibration's own end-to-end test bounds them. The grey block is not
    // compared: the area scans leave other grey drives in the model than the
    // calibration saw.
    void ExpectGainsOfTheTruth()
    {
        const int cameras = m_s.GetCameraCount();
        ASSERT_GT(cameras, 0);
        CGainOffset table(cameras);
        ASSERT_EQ(m_s.ReadGainOffset(&table), 0);
        const int dpi = m_model->Config().opticalDpi;
        const optics::SensorState state = m_emulator->OpticalState(0);
        const bool colour = m_s.IsColorScanner();
        const int lastChannel = m_s.InquiryPages().GetUInt8(PageC1, 8, 0) == 2 ? 2 : 3;
        for (int c = 0; c < cameras; ++c)
            for (const int block : {0}) {
                if (!colour || lastChannel < 2)
                    continue;
                double low = 1e9;
                double high = 1e9;
                for (int ch = block == 0 ? 0 : 3; ch <= (block == 0 ? 2 : 3); ++ch) {
                    low = std::min<double>(low, m_model->IdealGainOffset(state, c, ch, dpi, 15, 215).gain);
                    high = std::min<double>(high, m_model->IdealGainOffset(state, c, ch, dpi, 15, 235).gain);
                }
                const int gain = table.Data()[c].values[block * cis::kBlockValues + cis::kOddGain];
                EXPECT_GE(gain, std::min(low, high) - 4) << "camera " << c << " block " << block;
                EXPECT_LE(gain, std::max(low, high) + 2) << "camera " << c << " block " << block;
            }
    }

    // The light levels the light level step left: at its gain 200 and offset
    // 201 every colour of every camera reads one target of at most 150 on the
    // white patch, within the level one drive step moves.
    void ExpectLightLevelsOfOneTarget()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        const int dpi = m_model->Config().opticalDpi;
        const optics::SheetArea* white = m_model->Sheet()->Area("WhitePatch");
        ASSERT_NE(white, nullptr);
        optics::SensorState measured = state;
        const int cameras = m_model->Config().cameras;
        for (int c = 0; c < cameras; ++c)
            for (int k = 0; k < 4; ++k)
                optics::COpticalModel::PutEntry(measured.frontEnd, cameras, c, k, 201, 200, 201, 200);
        double low = 1e9, high = -1e9, step = 0;
        for (int c = 0; c < cameras; ++c) {
            const auto layout = m_model->Layout(c, dpi);
            for (int k = 0; k < 3; ++k) {
                const double at = m_model->MeanLevel(measured, c, k, dpi, layout.light,
                                                     white->top + white->height / 2);
                low = std::min(low, at);
                high = std::max(high, at);
                const int drive = state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)];
                step = std::max(step, m_model->LevelPerDrive(measured, c, k, dpi, drive));
            }
        }
        EXPECT_LE(high, 150.0 + step + 1.0);
        EXPECT_LE(high - low, 2 * step + 1.0);
    }

    // The patch values the start/stop calibration put into the results: the
    // truth's means over the patch areas it stored in the scanner.
    void ExpectPatchValuesOfTheTruth()
    {
        const int cameras = m_model->Config().cameras;
        const int rows = m_model->Config().secondWhite ? 3 : 2;
        std::vector<uint8_t> block(static_cast<size_t>(CCISStartStopCalibration::kPatchRecordBytes * rows * cameras));
        ASSERT_EQ(m_s.ReadPatchAreasRaw(block.data(), static_cast<int>(block.size())), 0);
        CISPatchRecord records[CCISStartStopCalibration::kPatchRows][8];
        ASSERT_TRUE(CCISStartStopCalibration::ParsePatchBlock(block.data(), static_cast<int>(block.size()), cameras,
                                                              rows, records));
        const optics::SensorState state = m_emulator->OpticalState(0);
        const int dpi = m_model->Config().opticalDpi;
        for (int c = 0; c < cameras; ++c)
            for (int ch = 0; ch < 4; ++ch) {
                SCOPED_TRACE("camera " + std::to_string(c) + " channel " + std::to_string(ch));
                auto truth = [&](const CISPatchRecord& r) {
                    return m_model->MeanLevel(state, c, ch, dpi, {r.start, r.end}, 9.0);
                };
                EXPECT_NEAR(m_results.m_WhitePatchRight[0][c][ch], truth(records[0][c]), 1.0);
                EXPECT_NEAR(m_results.m_BlackPatchRight[0][c][ch], truth(records[1][c]), 1.0);
                if (rows == 3)
                    EXPECT_NEAR(m_results.m_WhitePatchLeft[0][c][ch], truth(records[2][c]), 1.0);
            }
    }

    int Dpi() const { return m_model->Config().opticalDpi; }

    // The light current step's result: per camera the three colours give the
    // same output on the white patch at the drives the run left (the truth's
    // LED law, the pixels' mean response and the patch's reflectance), within
    // one drive step and 1 %; no drive at either end of its range.
    void ExpectCurrentsEqualised()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        const optics::SheetArea* patch = m_model->Sheet()->Area("WhitePatch");
        const double row = patch ? patch->top + patch->height / 2 : 10.0;
        for (int c = 0; c < m_s.GetCameraCount(); ++c) {
            const optics::CameraLayout layout = m_model->Layout(c, Dpi());
            const double x0 = std::clamp(m_model->SheetX(c, 0, Dpi()), 0.0, m_model->WidthInch());
            const double x1 = std::clamp(m_model->SheetX(c, layout.light.second - layout.light.first, Dpi()), 0.0,
                                         m_model->WidthInch());
            const optics::Rgb reflectance = m_model->Sheet()->Mean(std::min(x0, x1), std::max(x0, x1), row - 0.1, row + 0.1);
            double output[3] = {};
            double step = 0;
            for (int k = 0; k < 3; ++k) {
                double response = 0;
                for (int p = layout.light.first; p < layout.light.second; ++p)
                    response += m_model->Response(c, k, p, Dpi());
                response /= std::max(1, layout.light.second - layout.light.first);
                response *= reflectance[k];
                const int d = state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)];
                EXPECT_GT(d, 0) << "camera " << c << " colour " << k;
                EXPECT_LT(d, 255) << "camera " << c << " colour " << k;
                output[k] = m_model->Light(c, k, d) * response;
                step = std::max(step, m_model->Light(c, k, d + 1) * response - output[k]);
            }
            const double mean = (output[0] + output[1] + output[2]) / 3;
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(output[k] - mean), step + 0.01 * mean)
                    << "camera " << c << " colour " << k << ": " << output[k] << " against " << mean;
        }
    }

    // The offsets the scanner keeps (kinds 2 and 3 in 16 bits: t / 256 / F)
    // against the truth's dark levels over the pixels that see the sheet, per
    // channel: the mean distance (the black reference's offset-offset moves
    // the offsets of a run that measured its black on the lit patch) and the
    // largest distance from that mean. Returns the largest mean distance.
    double StoredOffsetsAgainstTheTruth(const CPCAidedBasicCalibration& cal, double* worstShape)
    {
        static constexpr int kColourCodes[4] = {0, 1, 2, 4};
        *worstShape = 1e9;
        CPCAidedBasicCalibration reader(&m_s, 1);
        EXPECT_EQ(reader.SetUpScannerProfileBuffers(), 0);
        const double F = cal.m_dOffsetFactor[1];
        EXPECT_GT(F, 0.0);
        if (!(F > 0))
            return 1e9;
        optics::PerPixel offsets, whites;
        optics::TruthLevels(*m_model, m_emulator->OpticalState(0), Dpi(), offsets, whites);
        const auto pixels = qlntest::PixelsSeeingTheSheet(*m_model, Dpi(), 8);
        EXPECT_GT(pixels.size(), static_cast<size_t>(m_s.GetCameraCount()) * 2000);
        const int channels = m_s.IsColorScanner() ? 4 : 1;
        double largestShift = 0;
        *worstShape = 0;
        for (int i = 0; i < channels; ++i) {
            const int ch = channels == 1 ? 3 : i;
            std::vector<uint8_t> high(static_cast<size_t>(reader.ScannerProfileLength() + 1000));
            std::vector<uint8_t> low(high.size());
            EXPECT_EQ(reader.ReadScannerProfile(2, kColourCodes[ch], high.data()), 0);
            EXPECT_EQ(reader.ReadScannerProfile(3, kColourCodes[ch], low.data()), 0);
            std::vector<double> difference;
            for (const qlntest::SheetPixel& p : pixels) {
                const auto j = static_cast<size_t>(p.line);
                const double stored = (high[j] * 256 + low[j]) / 256.0 / F;
                difference.push_back(stored - offsets[static_cast<size_t>(p.camera)][static_cast<size_t>(ch)]
                                                      [static_cast<size_t>(p.pixel)]);
            }
            double mean = 0;
            for (double d : difference)
                mean += d;
            mean /= static_cast<double>(std::max<size_t>(difference.size(), 1));
            double worst = 0;
            for (double d : difference)
                worst = std::max(worst, std::fabs(d - mean));
            std::cout << "[ offsets  ] channel " << ch << ": " << mean << " from the truth, within " << worst
                      << " of that\n";
            largestShift = std::max(largestShift, std::fabs(mean));
            *worstShape = std::max(*worstShape, worst);
        }
        return largestShift;
    }

    // A colour page scanned after the run reads the references the scanner
    // holds on the sheet's white and black patches: every column's mean of an
    // inch, less four standard errors of the mean (the page's own noise),
    // within one level; the sheet's margins left out.
    void ExpectPageReadsTheReferences(const CPCAidedBasicCalibration& cal, bool lampOffDark)
    {
        const auto sheet = m_model->Sheet();
        auto deviation = [&](double top, const double* reference) {
            return basiccaltest::StripColumnsFromReference(m_s, m_model->WidthInch(), Dpi(), top, reference);
        };
        const optics::SheetArea* white = sheet->Area("WhitePatch");
        ASSERT_NE(white, nullptr);
        const double w = deviation(white->top + 1.5, cal.m_dWhiteRefRgbBarCode);
        std::cout << "[ page     ] white patch within " << w << " of the white reference\n";
        EXPECT_LE(w, 1.0);
        if (const optics::SheetArea* black = sheet->Area("BlackPatch")) {
            // Offsets measured on the lit black patch make it read the black
            // reference; offsets of the dark with the lamps off make it read
            // its own light between the two references.
            double expected[3];
            const optics::Rgb rw = sheet->Mean(0.5, m_model->WidthInch() - 0.5, white->top + 1, white->top + 2);
            const optics::Rgb rb = sheet->Mean(0.5, m_model->WidthInch() - 0.5, black->top + 1, black->top + 2);
            for (int k = 0; k < 3; ++k) {
                const double b = cal.m_dBlackRefRgbBarCode[k];
                expected[k] = lampOffDark ? b + (cal.m_dWhiteRefRgbBarCode[k] - b) * rb[k] / rw[k] : b;
            }
            const double d = deviation(black->top + 2.0, expected);
            std::cout << "[ page     ] black patch within " << d << " of " << expected[0] << "\n";
            EXPECT_LE(d, 1.0);
        }
    }

    // The bin search's result: with the gains and offsets it left, every
    // camera's mean colour white on the patch (the red block, which the
    // search sets against its target of 200) is 200 in the truth's
    // noise-free levels, within the search's final check (4 levels); green
    // and blue, whose LEDs are too bright for the front end (the truth's gain
    // for them is 0), end at the lowest gain and read above the target.
    void ExpectBinResultsOfTheTruth()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        const optics::SheetArea* patch = m_model->Sheet()->Area("WhitePatch");
        ASSERT_NE(patch, nullptr);
        const double row = patch->top + patch->height / 2;
        for (int c = 0; c < m_s.GetCameraCount(); ++c) {
            int start = -1, stop = -1;
            ASSERT_EQ(m_s.ReadCameraStartStop(c, &start, &stop, false), 0);
            for (int ch = 0; ch < 4; ++ch) {
                const double white = m_model->MeanLevel(state, c, ch, Dpi(), {start, stop}, row);
                std::cout << "[ bin      ] camera " << c << " channel " << ch << ": white " << white << "\n";
                if (ch == 0)
                    EXPECT_NEAR(white, 200.0, 4.0) << "camera " << c;
                else if (ch < 3 && m_model->IdealGainOffset(state, c, ch, Dpi(), 15, 200).gain == 0)
                    EXPECT_GT(white, 200.0) << "camera " << c << " channel " << ch;
            }
        }
    }

    qln::worker::CalibrateBasicParameters m_settings;
    CResults_BasicCalibration m_results{};
    BasicCalibrationThreadParameter m_record;
    std::shared_ptr<const optics::COpticalModel> m_model;
    std::string m_folder;
    plat::NotifyHandler m_previousHandler = nullptr;
};

class CalibrationRunPresets : public CalibrationRunEmulator, public ::testing::WithParamInterface<const char*> {};

TEST_P(CalibrationRunPresets, RunEndsWithoutAFailedStep)
{
    Open(GetParam());
    auto cal = Calibration();
    const double seconds = IdentifyAndRun(*cal);
    std::cout << "[ time     ] " << GetParam() << ": run " << seconds << " s under the sanitizers\n";
    EXPECT_EQ(cal->m_iErrorNo, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_FALSE(cal->m_bCalibrationFailed);
    EXPECT_TRUE(Logged("Done"));
    if (m_s.IsType7Or8() && !m_s.IsFamily15or16())
        ExpectGainsOfTheTruth();
    if (m_s.IsType7Or8() && m_model->Config().sharedFrontEnd && m_s.InquiryPages().GetFlag(PageC1, 151, 0, false))
        ExpectCurrentsEqualised();
    if (m_s.IsFamily15or16())
        ExpectBinResultsOfTheTruth();
    double shape = 0;
    const double shift = StoredOffsetsAgainstTheTruth(*cal, &shape);
    const bool lampOffDark = shift < 0.1;
    if (lampOffDark)
        EXPECT_LE(shape, 0.5 + 1.0 / (256 * cal->m_dOffsetFactor[1]));
    ExpectPageReadsTheReferences(*cal, lampOffDark);
}

INSTANTIATE_TEST_SUITE_P(Presets, CalibrationRunPresets, ::testing::Values("cis-current", "cis-dark", "cis-bin", "ccd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The dialog's order on the light level preset: identify, the run (ending
// without a failed step, its gains, light levels and patch values those of
// the truth), the flash save with its date label, then adjust and stitch.
// The one run of this preset serves every check.
TEST_F(CalibrationRunEmulator, DialogOrderIdentifyRunFlashSaveAdjustAndStitch)
{
    Open("cis-level");
    auto cal = Calibration();
    const double seconds = IdentifyAndRun(*cal);
    std::cout << "[ time     ] cis-level: run " << seconds << " s under the sanitizers\n";
    EXPECT_EQ(m_record.m_iResult, 0);
    ASSERT_EQ(m_record.m_iFailedStep, 0);
    ASSERT_FALSE(cal->m_bCalibrationFailed);
    EXPECT_TRUE(Logged("Done"));
    ExpectGainsOfTheTruth();
    ExpectLightLevelsOfOneTarget();
    ExpectPatchValuesOfTheTruth();
    m_emulator->ClearCommandLog();
    RunEntry(SaveCalibrationValuesToFlashThread, cal.get(), m_record.m_iSheetType);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    RunEntry(AdjustAndStitchThread, cal.get(), m_record.m_iSheetType);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    // SEND 0xFD/34 with the label, then SEND 0xFF/0 with adjust type 3.
    std::vector<std::string> order;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
        if (e.kind != qlnemu::LogKind::Command || e.opcode() != 0x2A)
            continue;
        if (e.cdb[2] == 0xFD && e.cdb[5] == 34)
            order.push_back("label");
        if (e.cdb[2] == 0xFF && e.cdb[5] == 0 && order.size() < 3)
            order.push_back("adjust");
    }
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), "label");
    EXPECT_EQ(order[1], "adjust");
    EXPECT_TRUE(Logged("Adjust And Stitch DONE"));
}

// The pipeline CIS model with the fewest cameras and modes at 300, 600 and
// 1200 dpi (family 12, three cameras of three segments, 24 inch; its 1200
// dpi control memory is laid out per segment with odd/even halves), opened
// with data processing, under the light current preset: SkipDpiMode 2 skips
// mode 1, so modes 2 and 0 are calibrated, in that order, each through the
// light current step, the PC's CIS gain/offset calibration, the start/stop
// calibration and the area scans.
// The sensor hands out one raw line per READ, as a sensor that delivers its
// lines at its own pace: the measuring scans take one line of each of the
// pipeline's buffers, and with the reads as large as the library asks (4 MiB,
// 45 lines at 1200 dpi, 182 at 300) the run would draw about 45 to 180 raw
// lines for every line it measures (some 320 s under the sanitizers instead
// of about 65).
TEST_F(CalibrationRunEmulator, PipelineCisModelCalibratesModesTwoAndZero)
{
    Open(
        "cis-current",
        [](qlnemu::ScannerSettings& s) {
            s.pipelineScanner = true;
            s.familyCode = 12;
        },
        true);
    ASSERT_EQ(m_s.GetDpiModeCount(), 3);
    qlnemu::Faults pace;
    pace.rawLinesPerRead = 1;
    m_emulator->SetFaults(0, pace);
    auto cal = Calibration();
    m_settings.SkipDpiMode = 2;
    const double seconds = IdentifyAndRun(*cal);
    std::cout << "[ time     ] pipeline family 12: run " << seconds << " s under the sanitizers\n";
    const std::string log = LogTail(std::string::npos);
    const size_t at1200 = log.find("PCAidedBasicCalibration, mode = 1200");
    const size_t at300 = log.find("PCAidedBasicCalibration, mode = 300");
    EXPECT_NE(at1200, std::string::npos);
    EXPECT_NE(at300, std::string::npos);
    EXPECT_LT(at1200, at300);
    EXPECT_EQ(log.find("PCAidedBasicCalibration, mode = 600"), std::string::npos);
    // Each mode through every step of its calibration.
    if (at1200 < at300 && at300 != std::string::npos) {
        const std::string modes[2] = {log.substr(at1200, at300 - at1200), log.substr(at300)};
        for (const std::string& mode : modes)
            for (const char* step : {"DoLightCurrentCalibration", "Gain/Offset Second Estimate",
                                     "Do::Calibrating CIS Start Stop", "ScanBlackWhiteArea",
                                     "SaveBuffersAsLightProfiles DONE"})
                EXPECT_NE(mode.find(step), std::string::npos) << step << " in " << mode.substr(0, 40);
    }
    EXPECT_EQ(cal->m_iErrorNo, 0);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    EXPECT_EQ(m_record.m_iResult, 0);
    EXPECT_FALSE(cal->m_bCalibrationFailed);
    EXPECT_TRUE(Logged("Done"));
    // The last mode's colour gains: those of the truth at the drives it left.
    ExpectGainsOfTheTruth();
}

// A dead sub-CIS: the light current step leaves the camera's currents with
// the others' (its unlit twelfth is not taken for saturation), the PC's
// gain/offset calibration reaches its range on the lit pixels, and the
// start/stop calibration finds the dead part and stops the run there.
TEST_F(CalibrationRunEmulator, DeadSubCisStopsAtTheStartStopCalibration)
{
    Open("cis-current", [](qlnemu::ScannerSettings& s) { s.optics.deadSubCis = {{1, 5}}; });
    auto cal = Calibration();
    IdentifyAndRun(*cal);
    EXPECT_EQ(m_record.m_iFailedStep, kFailedStepStartStop);
    EXPECT_TRUE(cal->m_bCalibrationFailed);
    EXPECT_TRUE(Logged("Camera 1, channel 0, 214 pixels without light left out"));
    EXPECT_TRUE(Logged("ERROR:   Dead Sub CIS : Camera B  sub-CIS 5"));
    EXPECT_TRUE(Logged("ERROR::Dead subCIS in Start Stop calibration"));
    EXPECT_FALSE(Logged("SaveBuffersAsLightProfiles"));
    // Camera B's currents lie with the healthy cameras', not at a quarter.
    const optics::SensorState state = m_emulator->OpticalState(0);
    for (int k = 0; k < 3; ++k) {
        int lowest = 255;
        for (int c = 0; c < m_s.GetCameraCount(); ++c)
            if (c != 1)
                lowest = std::min(lowest, state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)]);
        EXPECT_GE(state.drives[1][static_cast<size_t>(k)], lowest * 8 / 10) << "colour " << k;
    }
}

// A diagnostic error of the scanner's own calibration stops the run after it.
TEST_F(CalibrationRunEmulator, DiagnosticErrorStopsAfterTheInternalCalibration)
{
    Open("ccd", [](qlnemu::ScannerSettings& s) {
        s.status.diagnosticErrors = {{0x0341, "Camera B gain out of range"}};
    });
    auto cal = Calibration();
    IdentifyAndRun(*cal);
    EXPECT_EQ(m_record.m_iFailedStep, kFailedStepBeforeAreaScan);
    EXPECT_TRUE(cal->m_bCalibrationFailed);
    EXPECT_NE(std::string(cal->m_szErrorText).find("Camera B gain out of range"), std::string::npos)
        << cal->m_szErrorText;
    EXPECT_FALSE(Logged("ScanBlackWhiteArea"));
    const qlnemu::StationState station = m_emulator->GetStationState(0);
    EXPECT_EQ(station.internalCalibrationsStarted, 1u);
    EXPECT_EQ(station.internalCalibrationsStored, 0u);
}

// A cancel while the light levels are found: the abort exit, the paper
// loaded again, no failed step.
TEST_F(CalibrationRunEmulator, AbortInTheLightLevelIsTheAbortExit)
{
    Open("cis-level");
    auto cal = Calibration();
    RunEntry(IdentifySheetThread, cal.get(), QLN_CALIBRATION_SHEET_UNDEFINED);
    ASSERT_EQ(m_record.m_iSheetType, QLN_CALIBRATION_SHEET_2001);
    m_emulator->ClearCommandLog();
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    // The cancel comes once the first levels of the loop went to the scanner
    // (WRITE BUFFER 27, mode byte 1).
    std::thread watcher([&] {
        std::uint64_t seen = 0;
        while (!stop.load()) {
            for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLogSince(seen)) {
                seen = e.sequence;
                if (e.opcode() == 0x3B && e.cdb[2] == 27 && e.cdb[5] == 1) {
                    CCancel::RequestCancel();
                    cancelled = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    RunEntry(RunPCAidedBasicCalibration, cal.get(), m_record.m_iSheetType);
    stop = true;
    watcher.join();
    ASSERT_TRUE(cancelled.load());
    EXPECT_TRUE(cal->m_bAbort);
    EXPECT_EQ(m_record.m_iFailedStep, 0);
    EXPECT_FALSE(Logged("ReadAllProfilesFromScanner"));
    // The paper was loaded again after the step (OBJECT POSITION, load).
    bool loaded = false;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        loaded = loaded || (e.opcode() == 0x31 && (e.cdb[1] & 0x07) == 1);
    EXPECT_TRUE(loaded);
}

}  // namespace
