// The start/stop calibration end to end against the emulator's CIS presets:
// starts, stops and patches where the rules put them on the optical model's
// light areas and patches, intensities as the truth's, the blocks in the
// scanner as written, and .con files the diagnostic capture reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cis/CISStartStopCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "scanner/DiagCapture.h"

namespace cistest {
namespace {

class StartStopOnTheStation : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        StartStation("QLNEMU-SS", "CSS000000001", [&](qlnemu::ScannerSettings& s) {
            if (adjust)
                adjust(s);
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
        });
        HookLibrary("ss.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        CCISStartStopCalibration::ForgetRememberedStartStop();
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        m_cal.m_pScanner = &m_s;
        m_folder = m_root.sub("cal") + "/";
        std::filesystem::create_directories(m_folder);
        std::snprintf(m_cal.m_szCalibrationFolder, sizeof m_cal.m_szCalibrationFolder, "%s", m_folder.c_str());
        // The emulator's sheet as it is described: its white patch (from 7
        // inches) and its black band (from 11 inches).
        for (const char* name : {"WhitePatch", "BlackPatch"}) {
            const qlnemu::optics::SheetArea* area = m_model->Sheet()->Area(name);
            ASSERT_NE(area, nullptr) << name;
            CSheetArea& info = std::string(name) == "WhitePatch" ? m_cal.m_SheetInfo.WhitePatch
                                                                 : m_cal.m_SheetInfo.BlackPatch;
            info.Set(true, area->left, area->width, area->top, area->height);
        }
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("ss.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 30000 ? text.size() - 30000 : 0);
        }
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        CCISStartStopCalibration::ForgetRememberedStartStop();
        qlntest::EmulatorStationTest::TearDown();
    }

    std::vector<uint8_t> ReadBuffer(int id, int length)
    {
        std::vector<uint8_t> b(static_cast<size_t>(length));
        EXPECT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), b.data(), 1, id, 0, length), 0);
        return b;
    }

    std::shared_ptr<const qlnemu::optics::COpticalModel> m_model;
    CCISStartStopCalibration m_cal;
    std::string m_folder;
};

// What the analysis's rules give on the truth: per camera (positions
// relative to the camera) the start and stop as stored (start rounded up,
// stop down to even), the white, black and second white patches.
struct Expected {
    int start = 0, stop = 0;
    std::pair<int, int> white, black, second;
};

class StartStopPresets : public StartStopOnTheStation, public ::testing::WithParamInterface<const char*> {
protected:
    // The end of a camera's light area as it sees the sheet: the last
    // camera's may reach past the sheet's right edge, where the background is dark.
    // The first pixel of a camera's light that sees the sheet.
    int VisibleLightStart(int c, int dpi) const
    {
        const qlnemu::optics::CameraLayout l = m_model->Layout(c, dpi);
        int start = l.light.first;
        while (start < l.light.second &&
               m_model->SheetX(c, start - l.light.first + 0.5, dpi) < m_model->Sheet()->PaperLeft())
            ++start;
        return start;
    }

    int VisibleLightEnd(int c, int dpi) const
    {
        const qlnemu::optics::CameraLayout l = m_model->Layout(c, dpi);
        int end = l.light.second;
        while (end > l.light.first &&
               m_model->SheetX(c, end - 1 - l.light.first + 0.5, dpi) >= m_model->Sheet()->PaperRight())
            --end;
        return end;
    }

    // The truth's grey profile of a camera (the positions come from the
    // grey pass), smoothed over 11 pixels as the analysis smooths.
    std::vector<double> SmoothedTruth(int c, int dpi) const
    {
        const int pixels = m_model->Layout(c, dpi).pixels;
        std::vector<double> truth(static_cast<size_t>(pixels)), smooth(truth.size());
        for (int x = 0; x < pixels; ++x)
            truth[static_cast<size_t>(x)] = Truth(c, 3, dpi, {x, x + 1});
        for (int x = 5; x + 5 < pixels; ++x) {
            double sum = 0;
            for (int k = x - 5; k <= x + 5; ++k)
                sum += truth[static_cast<size_t>(k)];
            smooth[static_cast<size_t>(x)] = sum / 11;
        }
        return smooth;
    }

    static double MeanOf(const std::vector<double>& v, int from, int to)
    {
        double sum = 0;
        for (int x = from; x < to; ++x)
            sum += v[static_cast<size_t>(x)];
        return sum / (to - from);
    }

    // The light end the rule without a black patch finds: the first pixel
    // from half an inch and 42 pixels before the camera's end whose value is
    // at or below 70 % of the way from the end white to the light.
    int RuleLightEnd(int c, int dpi) const
    {
        const std::vector<double> smooth = SmoothedTruth(c, dpi);
        const int pixels = static_cast<int>(smooth.size());
        const int edge = pixels - 7, inner = pixels - dpi / 2;
        const double white = MeanOf(smooth, edge - 42, edge), light = MeanOf(smooth, inner - 42, inner);
        const double limit = white + (light - white) * 7 / 10;
        for (int x = inner - 42; x < edge; ++x)
            if (smooth[static_cast<size_t>(x)] <= limit)
                return x;
        return -1;
    }

    // The first pixel that sees the lit sheet: above half the light average
    // (the mean between the half-inch margins), before the inner half inch.
    // Camera A's lies past the unlit lead-in and the dark beyond the sheet's
    // left edge.
    int RuleLightStart(int c, int dpi) const
    {
        const std::vector<double> smooth = SmoothedTruth(c, dpi);
        const int pixels = static_cast<int>(smooth.size());
        const double half = MeanOf(smooth, dpi / 2, pixels - dpi / 2) / 2;
        for (int x = 0; x < dpi / 2; ++x)
            if (smooth[static_cast<size_t>(x)] > half)
                return x;
        return -1;
    }

    std::vector<Expected> Rules(int dpi) const
    {
        const int cameras = m_model->Config().cameras;
        std::vector<Expected> out(static_cast<size_t>(cameras));
        const int scanWidthPixels = static_cast<int>(dpi * m_model->WidthInch());
        if (!m_model->Config().blackPatch) {
            // Without a black patch: from the camera's first light pixel
            // (plus the overlap after camera A) to the light end (less the
            // overlap but for the last camera), cut to the nominal width about
            // its middle; the white patch about the middle between the light
            // end and 7 pixels before the camera's end. The overlap is what
            // each camera gives up at a shared side.
            const int overlap = m_model->SideOverlapPixels(dpi);
            const int nominal = scanWidthPixels / cameras;
            for (int c = 0; c < cameras; ++c) {
                const qlnemu::optics::CameraLayout l = m_model->Layout(c, dpi);
                const int lightEnd = RuleLightEnd(c, dpi);
                int start = std::max(0, RuleLightStart(c, dpi)) + (c > 0 ? overlap : 0);
                int end = lightEnd - (c == cameras - 1 ? 0 : overlap);
                if (nominal < end - start) {
                    const int mid = (start + end) / 2;
                    start = mid - nominal / 2;
                    end = mid + nominal / 2;
                }
                Expected& e = out[static_cast<size_t>(c)];
                e.start = (start + 1) & ~1;
                e.stop = end & ~1;
                const int centre = (lightEnd + l.pixels - 7) / 2;
                e.white = {centre - 20, centre + 20};
                e.black = {0xFFFF, 0xFFFF};
            }
            return out;
        }
        // The edge analysis: the light start where the camera's light
        // begins to see the sheet (behind its second white patch, which the
        // scanner names),
        // the white, black and light edges from the right, the excess over
        // the scan width shared at both ends.
        std::vector<int> lightStart(static_cast<size_t>(cameras)), lightEnd(lightStart), whiteEdge(lightStart),
            blackEdge(lightStart);
        int total = 0;
        for (int c = 0; c < cameras; ++c) {
            const qlnemu::optics::CameraLayout l = m_model->Layout(c, dpi);
            const auto k = static_cast<size_t>(c);
            lightStart[k] = VisibleLightStart(c, dpi);
            whiteEdge[k] = l.whitePatch.second - 1;
            blackEdge[k] = l.blackPatch.second - 1;
            lightEnd[k] = VisibleLightEnd(c, dpi) - 1;
            total += lightEnd[k] - lightStart[k] + 1;  // both are light pixels
        }
        // The excess shared by both ends of every camera, what that leaves a
        // pixel a camera end (stops first).
        const int shift = (total - scanWidthPixels) / (2 * cameras);
        const int rest = (total - scanWidthPixels) % (2 * cameras);
        for (int c = 0; c < cameras; ++c) {
            const auto k = static_cast<size_t>(c);
            Expected& e = out[k];
            e.start = (lightStart[k] + shift + (c + cameras < rest ? 1 : 0) + 1) & ~1;
            e.stop = (lightEnd[k] - shift - (c < rest ? 1 : 0)) & ~1;
            const int white = (whiteEdge[k] + blackEdge[k]) / 2, black = (blackEdge[k] + lightEnd[k]) / 2;
            e.white = {white - 20, white + 20};
            e.black = {black - 20, black + 20};
            // The second white patch: its last 42 pixels at most, a half
            // window (5) in from its edges (the window's end 5 before the
            // patch's last pixel), as the scanner names it.
            const qlnemu::optics::CameraLayout l = m_model->Layout(c, dpi);
            const int to = l.secondWhite.second - 6;
            e.second = {std::max(l.secondWhite.first + 5, to - 42), to};
        }
        return out;
    }

    // The truth's mean level of a camera's pixel range.
    double Truth(int camera, int channel, int dpi, std::pair<int, int> range) const
    {
        return m_model->MeanLevel(m_emulator->OpticalState(0), camera, channel, dpi, range, 9.0);
    }
};

TEST_P(StartStopPresets, DoFindsTheTruthsAreasAndStoresThem)
{
    Open(GetParam());
    const int dpi = m_model->Config().opticalDpi;
    const int cameras = m_model->Config().cameras;
    const bool blackPatch = m_model->Config().blackPatch;
    ASSERT_EQ(m_cal.Do(), 0);
    EXPECT_EQ(m_cal.m_iStatus, CIS_SSC_OK);
    EXPECT_EQ(m_cal.m_iResultCode, 0);
    EXPECT_FALSE(m_cal.m_bDeadSubCis);
    EXPECT_TRUE(m_cal.m_bResultsSaved);
    EXPECT_EQ(m_cal.m_bSecondWhitePatch, m_model->Config().secondWhite);
    EXPECT_EQ(m_cal.m_bSecondWhitePatchPresent, m_model->Config().secondWhite);
    // No pass, the patch scan included, took a camera for failed or missed its light area.
    for (int c = 0; c < cameras; ++c)
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(c)) << "camera " << c;
    {
        std::ifstream in(m_root.sub("ss.log"));
        const std::string log(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        EXPECT_EQ(log.find("Dead Sub CIS"), std::string::npos);
        EXPECT_EQ(log.find("Not enough Light Pixels"), std::string::npos);
        EXPECT_EQ(log.find("not present Camera"), std::string::npos);
    }

    // The blocks in the scanner are the ones written.
    const int rows = m_cal.m_bSecondWhitePatch ? 3 : 2;
    const int ssBytes = CCISStartStopCalibration::kStartStopBytes * cameras;
    const int patchBytes = CCISStartStopCalibration::kPatchRecordBytes * rows * cameras;
    EXPECT_EQ(ReadBuffer(151, patchBytes), std::vector<uint8_t>(m_cal.m_PatchBlock, m_cal.m_PatchBlock + patchBytes));
    int starts[8] = {}, stops[8] = {};
    ASSERT_TRUE(CCISStartStopCalibration::ParseStartStopBlock(m_cal.m_StartStopBlock, ssBytes, cameras, starts, stops));
    // The start/stop block is read back four bytes a camera (start, stop).
    for (int c = 0; c < cameras; ++c) {
        int start = -1, stop = -1;
        ASSERT_EQ(m_s.ReadCameraStartStop(c, &start, &stop, false), 0);
        EXPECT_EQ(start, starts[c]) << "camera " << c;
        EXPECT_EQ(stop, stops[c]) << "camera " << c;
    }
    CISPatchRecord records[3][8];
    ASSERT_TRUE(CCISStartStopCalibration::ParsePatchBlock(m_cal.m_PatchBlock, patchBytes, cameras, rows, records));
    const std::vector<Expected> expected = Rules(dpi);
    for (int c = 0; c < cameras; ++c) {
        SCOPED_TRACE("camera " + std::to_string(c));
        const Expected& e = expected[static_cast<size_t>(c)];
        EXPECT_NEAR(starts[c], e.start, 2);
        EXPECT_NEAR(stops[c], e.stop, 2);
        if (blackPatch) {
            // The light the edge analysis keeps is the truth's page range (each
            // camera from where the one before it stops seeing the sheet: no
            // pixel twice, none left out) up to the camera's sideways offset,
            // which the sheet's white cannot show; the scanner keeps the start
            // rounded up and the stop rounded down to an even pixel.
            const std::pair<int, int> page = m_model->PageStartStop(c, dpi);
            const double offset = std::fabs(m_model->XOffset(c)) * dpi;
            EXPECT_NEAR(starts[c], (page.first + 1) & ~1, std::ceil(offset)) << "offset " << offset;
            EXPECT_NEAR(stops[c], page.second & ~1, std::ceil(offset)) << "offset " << offset;
        }
        // No page begins before the camera's light: none shows the
        // scanner's own second white patch.
        EXPECT_GE(starts[c], m_model->Layout(c, dpi).light.first);
        if (!blackPatch) {
            // Without a black patch the page ranges are the truth's (each
            // camera from where the one before it stops seeing the sheet) up
            // to the camera's sideways offset, which a plain white cannot
            // show: the joins are the stitching's to place.
            const std::pair<int, int> page = m_model->PageStartStop(c, dpi);
            // The last camera ends where it stops seeing the sheet, found at
            // 70 % of the smoothed edge and rounded down to an even pixel:
            // up to three pixels early.
            const double offset = 1 + std::ceil(std::fabs(m_model->XOffset(c)) * dpi);
            EXPECT_NEAR(starts[c], page.first, offset);
            EXPECT_NEAR(stops[c], page.second, offset + (c + 1 == cameras ? 2 : 0));
        }
        const CISPatchRecord& white = records[0][c];
        EXPECT_NEAR(white.start, e.white.first, 2);
        EXPECT_NEAR(white.end, e.white.second, 2);
        const CISPatchRecord& black = records[1][c];
        // Intensities: the colour channels from the colour pass, grey from the grey pass.
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            EXPECT_NEAR(white.intensity[ch], Truth(c, ch, dpi, {white.start, white.end}), 1.0);
            // Without a black patch the dark pass measured the camera's first 40 pixels.
            const std::pair<int, int> dark = blackPatch ? std::pair<int, int>{black.start, black.end}
                                                        : std::pair<int, int>{0, 40};
            EXPECT_NEAR(black.intensity[ch], Truth(c, ch, dpi, dark), 1.0);
        }
        EXPECT_NEAR(black.start, e.black.first, blackPatch ? 2 : 0);
        EXPECT_NEAR(black.end, e.black.second, blackPatch ? 2 : 0);
        if (rows == 3) {
            const CISPatchRecord& second = records[2][c];
            EXPECT_NEAR(second.start, e.second.first, 2);
            EXPECT_NEAR(second.end, e.second.second, 2);
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(second.intensity[ch], Truth(c, ch, dpi, {second.start, second.end}), 1.0)
                    << "channel " << ch;
        }
    }

    // The mean lines as .con files the diagnostic capture reads.
    for (const char* colour : {"Red", "Green", "Blue", "Gray"}) {
        const std::string path = m_folder + "CISStartStop_" + std::to_string(dpi) + "_" + colour + ".con";
        DiagCapture capture(&m_s);
        EXPECT_TRUE(capture.DiagCapture_LoadConFile(path)) << path;
    }
}

// A dead sub-CIS (camera B, index 5): the run reports it, writes nothing
// into the scanner and marks camera B failed.
TEST_P(StartStopPresets, ADeadSubCisIsReportedAndNothingIsWritten)
{
    Open(GetParam(), [](qlnemu::ScannerSettings& s) { s.optics.deadSubCis = {{1, 5}}; });
    const int cameras = m_model->Config().cameras;
    const int ssBytes = CCISStartStopCalibration::kStartStopBytes * cameras;
    const std::vector<uint8_t> before146 = ReadBuffer(146, 4 * cameras), before151 = ReadBuffer(151, 12 * 3 * cameras);
    m_cal.Do();
    EXPECT_TRUE(m_cal.m_bDeadSubCis);
    EXPECT_EQ(m_cal.m_iStatus, CIS_SSC_ERROR_DEAD_SUB_CIS);
    EXPECT_FALSE(m_cal.m_bResultsSaved);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_EQ(ReadBuffer(146, 4 * cameras), before146);
    EXPECT_EQ(ReadBuffer(151, 12 * 3 * cameras), before151);
    EXPECT_EQ(std::vector<uint8_t>(m_cal.m_StartStopBlock, m_cal.m_StartStopBlock + ssBytes),
              std::vector<uint8_t>(static_cast<size_t>(ssBytes), 0));
    std::ifstream in(m_root.sub("ss.log"));
    const std::string log(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    // The edge analysis counts the sub-CIS from the camera's first pixel, the
    // analysis without a black patch from half an inch in: the index it
    // names is the one of its own twelve segments.
    if (m_model->Config().blackPatch)
        EXPECT_NE(log.find("ERROR:   Dead Sub CIS : Camera B  sub-CIS 5"), std::string::npos);
    else
        EXPECT_NE(log.find("ERROR:   Dead Sub CIS : Camera B  sub-CIS"), std::string::npos);
    EXPECT_EQ(log.find("ERROR:   Dead Sub CIS : Camera A"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Presets, StartStopPresets, ::testing::Values("cis-current", "cis-level"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace cistest
