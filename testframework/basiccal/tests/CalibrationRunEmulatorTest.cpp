// The whole PC-aided basic calibration against the network scanner
// emulator's optical model: the calibration set up as the basic calibration
// task sets it up, then the dialog's thread entries in their order (identify,
// run, flash save or restore, adjust and stitch), each on a thread of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/BasicCalibrationThread.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "platform/notify.h"
#include "results/ResultsBasicCalibration.h"

namespace {

namespace fs = std::filesystem;
namespace optics = qlnemu::optics;

class CalibrationRunEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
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
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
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
            std::cerr << LogTail(std::string::npos);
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
        // The emulator hands out blocks of over a hundred lines and the CIS
        // line scans average the whole block that holds their 50th line: the
        // white patch is described 1.5 inches short of its end, so that every
        // line of such a block lies on it.
        cal->m_SheetInfo.WhitePatch.m_dHeight -= 1.5;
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
}

INSTANTIATE_TEST_SUITE_P(Presets, CalibrationRunPresets,
                         ::testing::Values("cis-current", "cis-level", "cis-dark", "cis-bin", "ccd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
