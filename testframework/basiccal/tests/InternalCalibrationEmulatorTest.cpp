// The gain/offset step against the network scanner emulator: the CCD
// preset's own calibration with the sheet's references (its wait, the values
// and profiles it leaves against the optical model), the same with a
// diagnostic error pending, and the PC's CIS calibration failing with its
// error picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/light_profiles.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace {

namespace fs = std::filesystem;
namespace optics = qlnemu::optics;
using Calibration = CPCAidedBasicCalibration;

// Shared ground for the tests: Open brings up an emulated station and takes its optical model, and
// the helpers turn that model into the bytes a calibration should send and the profiles it should
// leave.
class InternalCalibrationEmulator : public qlntest::EmulatorStationTest {
protected:
    // Builds the station from a preset, opens the scanner through the library and loads the paper,
    // then keeps the model, its resolution and its camera count for the helpers. The adjust
    // callback runs after the preset, so a test can override single settings before the station
    // starts.
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        StartStation("QLNEMU-INTCAL", "ICL000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            if (adjust)
                adjust(s);
        });
        HookLibrary("intcal.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        m_dpi = m_model->Config().opticalDpi;
        m_cameras = m_model->Config().cameras;
        // The cancel state belongs to no object, so it is cleared here and again in TearDown to
        // keep one test's cancel out of the next.
        CCancel::Reset();
    }
    void TearDown() override
    {
        // The command log is printed before the base class takes the station down, because it is
        // read from the running emulator.
        if (HasFailure()) {
            for (const auto& e : m_emulator->CommandLog())
                std::cerr << qlnemu::FormatLogEntry(e) << "\n";
        }
        CCancel::Reset();
        EmulatorStationTest::TearDown();
    }
    // The sheet label's references, as the identification leaves them.
    void SetReferences(Calibration& cal) const
    {
        // The references come from the same model that later supplies the expected gains and
        // profiles, so both sides of the comparison rest on one sheet.
        const auto& label = m_model->Sheet()->Label();
        const optics::Rgb white = optics::LabToRgb(label.white, 255.0);
        const optics::Rgb black = optics::LabToRgb(label.black, 255.0);
        cal.m_dWhiteRefRgbBarCode[0] = white.r;
        cal.m_dWhiteRefRgbBarCode[1] = white.g;
        cal.m_dWhiteRefRgbBarCode[2] = white.b;
        cal.m_dBlackRefRgbBarCode[0] = black.r;
        cal.m_dBlackRefRgbBarCode[1] = black.g;
        cal.m_dBlackRefRgbBarCode[2] = black.b;
    }
    // The six bytes of the start command: white red, green, blue, then black, each rounded to the
    // nearest integer. Black goes in unscaled, which fits the CCD path; a CIS scanner is sent
    // black times ten.
    std::vector<uint8_t> ExpectedReferences(const Calibration& cal) const
    {
        std::vector<uint8_t> r;
        for (double v : cal.m_dWhiteRefRgbBarCode)
            r.push_back(static_cast<uint8_t>(std::lround(v)));
        for (double v : cal.m_dBlackRefRgbBarCode)
            r.push_back(static_cast<uint8_t>(std::lround(v)));
        return r;
    }
    // Joins the parts of one kind and channel in camera order into a line across the whole width.
    // A camera without an entry adds no bytes, so the result gets shorter instead of being padded.
    std::vector<uint8_t> Whole(const optics::ProfileParts& parts, int kind, int channel) const
    {
        std::vector<uint8_t> whole;
        for (int c = 0; c < m_cameras; ++c) {
            const auto it = parts.find(optics::ProfileAddress(kind, c, channel));
            if (it != parts.end())
                whole.insert(whole.end(), it->second.begin(), it->second.end());
        }
        return whole;
    }

    std::shared_ptr<const optics::COpticalModel> m_model;
    int m_dpi = 0;
    int m_cameras = 0;
};

TEST_F(InternalCalibrationEmulator, TheCcdScannerCalibratesItselfToTheTruth)
{
    Open("ccd");
    qln::worker::CalibrateBasicParameters settings;
    CResults_BasicCalibration results;
    Calibration cal(&m_s, 0);
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;
    SetReferences(cal);
    // Taken before the calibration, so that the later comparison shows that the scanner really
    // replaced its gains and offsets.
    const std::vector<uint8_t> before = m_emulator->BufferContents(0, 56);

    const uint64_t t0 = plat::TickCount64();
    EXPECT_EQ(cal.DoInternalBasicCalibration(), 0) << cal.m_szErrorText;
    const uint64_t waited = plat::TickCount64() - t0;
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    EXPECT_EQ(m_emulator->SentData(0, 0xFD, 36), ExpectedReferences(cal));

    // The scanner's 30 s, after the 15 s a type 3 scanner is given at the
    // white area; the loop looks once a second.
    const qlnemu::StationState station = m_emulator->GetStationState(0);
    EXPECT_EQ(station.internalCalibrationsStarted, 1u);
    EXPECT_EQ(station.internalCalibrationsStored, 1u);
    EXPECT_FALSE(station.internalCalibrationRunning);
    EXPECT_GE(waited, 45000u);
    EXPECT_LE(waited, 75000u);
    EXPECT_NE(station.paper, 0x25);

    // The gains and offsets the scanner holds are the model's ideal ones.
    const optics::SensorState sensor = m_emulator->OpticalState(0);
    const std::vector<uint8_t> block = m_emulator->BufferContents(0, 56);
    // Four channels of 8 bytes for each camera make 32 bytes per camera; the index arithmetic
    // below relies on that size.
    ASSERT_GE(block.size(), static_cast<size_t>(32 * m_cameras));
    EXPECT_NE(block, before);
    for (int c = 0; c < m_cameras; ++c)
        for (int k = 0; k < 4; ++k) {
            const optics::GainOffset ideal = m_model->IdealGainOffset(sensor, c, k, m_dpi, 15, 225);
            // Per camera and colour block an entry at (3c + b) x 8, the grey
            // ones after all colour blocks: even offset, even gain, odd offset, odd gain.
            const int b = m_model->BlockOf(k);
            // With three cameras, colour block 2 of camera 1 starts at (3 + 2) x 8 = 40 and the
            // grey entry of camera 1 at (9 + 1) x 8 = 80.
            const size_t at = static_cast<size_t>(b < 3 ? (3 * c + b) * 8 : (3 * m_cameras + c) * 8);
            // Half 0 is the even pixels' pair and half 4 the odd pixels' pair. Both must hold the
            // same ideal values, each stored as a 16-bit word with the high byte first.
            for (size_t half : {size_t{0}, size_t{4}}) {
                EXPECT_EQ(block[at + half] << 8 | block[at + half + 1], ideal.offset) << c << "/" << k;
                EXPECT_EQ(block[at + half + 2] << 8 | block[at + half + 3], ideal.gain) << c << "/" << k;
            }
        }

    // The profiles read back are the truth's for the references sent.
    optics::PerPixel offsets, whites;
    optics::TruthLevels(*m_model, sensor, m_dpi, offsets, whites);
    // The truth is computed from the rounded bytes and not from the doubles in the calibration,
    // because the bytes are what the scanner received.
    const std::vector<uint8_t> refs = ExpectedReferences(cal);
    const double rgb[3] = {double(refs[0]), double(refs[1]), double(refs[2])};
    const optics::ProfileParts truth =
        optics::EncodeProfiles(offsets, whites, m_cameras, optics::ProfileFormat{}, optics::WhiteReferences(rgb));
    // A second object does the reading, so the profiles compared come from the scanner and not
    // from anything the first object still holds.
    Calibration reader(&m_s, 1);
    ASSERT_EQ(reader.ReadProfilesFromScanner(), 0);
    const size_t total = static_cast<size_t>(reader.ScannerProfileLength());
    ASSERT_GT(total, 0u);
    // The record number doubles as the channel when the expected line is put together. In the
    // trace, record 2 with kind 1 shows as 21.
    for (int record = 0; record < 4; ++record)
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(record * 10 + kind);
            const auto& read = reader.m_ScannerProfiles[record].Kind[kind];
            ASSERT_GE(read.size(), total);
            // The buffer may be longer than the profile, so just the first total bytes are
            // compared.
            EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(total)),
                      Whole(truth, kind, record));
        }
}

TEST_F(InternalCalibrationEmulator, ADiagnosticErrorFailsTheStepWithItsText)
{
    // The errors are in the scanner's status before the step starts. The scanner still begins its
    // calibration, but stores nothing: one started, none stored.
    Open("ccd", [](qlnemu::ScannerSettings& s) {
        s.status.diagnosticErrors = {{0x0341, "Camera B gain out of range"}, {0x0342, "Camera C offset"}};
    });
    Calibration cal(&m_s, 0);
    SetReferences(cal);
    EXPECT_EQ(cal.DoInternalBasicCalibration(), Calibration::kPlainFailure);
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    const std::string text = cal.m_szErrorText;
    EXPECT_NE(text.find("Camera B gain out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("Camera C offset"), std::string::npos) << text;
    const qlnemu::StationState station = m_emulator->GetStationState(0);
    EXPECT_EQ(station.internalCalibrationsStarted, 1u);
    EXPECT_EQ(station.internalCalibrationsStored, 0u);
}

TEST_F(InternalCalibrationEmulator, TheCisCalibrationsFailureLeavesItsPicture)
{
    Open("cis-current");
    qln::worker::CalibrateBasicParameters settings;
    // No camera reaches its white with so little gain.
    settings.LimitGainMax_color = 5;
    settings.LimitGainMax_gray = 5;
    CResults_BasicCalibration results;
    Calibration cal(&m_s, 0);
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;
    cal.m_SheetInfo.WhitePatch.Set(true, 0.0, 30.0, 7.0, 2.5);
    SetReferences(cal);
    // The trailing slash matters, because the picture's file name is appended to this string
    // directly.
    const std::string folder = m_root.sub("out/");
    ASSERT_TRUE(cal.SetOutputFolder(folder));
    cal.m_bSaveErrorFiles = true;
    EXPECT_EQ(cal.DoInternalBasicCalibration(), Calibration::kPlainFailure);
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    EXPECT_TRUE(cal.m_bBlackWhiteRefSent);
    // The helper object must be gone after the return even though the calibration failed.
    EXPECT_EQ(cal.m_pCisGainOffsetCalibration, nullptr);
    EXPECT_TRUE(fs::exists(folder + "GainOffset_Error.tif"));
    // The result record holds the table of the light pass.
    EXPECT_NE(results.m_pSavedGainOffset[0], nullptr);
    // The scanner's own calibration must not have been started: on this preset the PC does the
    // search itself.
    EXPECT_EQ(m_emulator->GetStationState(0).internalCalibrationsStarted, 0u);
    // The failed-camera marks are global and would outlive this test.
    CCamera::ResetGlobalCameraFailed();
}

}  // namespace
