// The jig test object end to end against the network scanner emulator's CIS
// test jig (family 4, one camera of 17 inches, at 100 dpi and without noise):
// the light levels calibrated on jig-white, the Black and White references on
// jig-white, the two dust references on jig-black with glass dust, every line
// against the optical model's noise-free truth, and the .con and .xls files
// read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "EmulatorStationTest.h"
#include "emulator/camera_sheets.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/jig/CisJigTest.h"
#include "environment/ConHeader.h"
#include "errors/ErrorTables.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;
namespace optics = qlnemu::optics;

constexpr int kDpi = 100;
// Glass dust 8 inches in, 0.05 inch wide, letting through half the light.
constexpr double kDustX = 8.0;

class JigOnEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(1)); }
    void Open(int cameras, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-JIG", "JIG000000001", "jig.log", "cis-jig",
                                                  [cameras, &more](qlnemu::ScannerSettings& s) {
                                                      s.optics.opticalDpi = kDpi;
                                                      s.dpiModeResolutions = {kDpi};
                                                      s.optics.cameras = cameras;
                                                      s.cameraCount = static_cast<uint32_t>(cameras);
                                                      s.widthUnits = static_cast<uint32_t>(cameras * 17 * 1200);
                                                      s.optics.noise = false;
                                                      s.optics.glassDust = {{kDustX, 0.05, 0.5}};
                                                      if (more)
                                                          more(s);
                                                  },
                                                  false));
        m_jig.m_pScanner = &m_s;
        m_folder = m_root.sub("jigout");
        std::filesystem::create_directories(m_folder);
        m_host.OutputFolder = m_folder;
        m_host.SaveScans = true;
        m_jig.m_pHostParameters = &m_host;
        m_jig.m_XlsPath = m_folder + "/jig.xls";
    }
    void TearDown() override
    {
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        OpticsStationTest::TearDown();
    }

    // The model's noise-free level of picture column x, colour k, at the
    // scanner's present drives.
    double Truth(int x, int k, bool lampsOff)
    {
        // Laying a paper makes the station's model anew.
        m_model = m_emulator->OpticalModel(0);
        int camera = 0;
        while (camera + 1 < m_cameras && x >= m_model->PixelCount(camera, kDpi)) {
            x -= m_model->PixelCount(camera, kDpi);
            ++camera;
        }
        return m_model->MeanLevel(m_emulator->OpticalState(0), camera, k, kDpi, {x, x + 1}, 1.0, lampsOff);
    }
    // The particle's column: the middle of the columns where the model's
    // Black with Light line on jig-black rises above half its peak over the
    // paper beside the glass dust.
    int DustColumn()
    {
        const int near = static_cast<int>(kDustX * kDpi);
        std::vector<double> levels;
        for (int x = near - 60; x <= near + 60; ++x)
            levels.push_back(Truth(x, 1, false));
        const double paper = levels.front(), top = *std::max_element(levels.begin(), levels.end());
        int sum = 0, count = 0;
        for (size_t i = 0; i < levels.size(); ++i)
            if (levels[i] > (paper + top) / 2)
                sum += static_cast<int>(i), ++count;
        return count > 0 ? near - 60 + (sum + count / 2) / count : near;
    }
    // Columns of camera A's light, 20 pixels in.
    std::pair<int, int> Light() const
    {
        const auto layout = m_model->Layout(0, kDpi);
        return {layout.light.first + 20, layout.light.second - 20};
    }
    void ExpectLine(int type, bool lampsOff, int from, int to)
    {
        for (int k = 0; k < 3; ++k)
            for (int x = from; x < to; x += 7)
                EXPECT_NEAR(m_jig.LineDoubles(type, k)[x], Truth(x, k, lampsOff), 1.0)
                    << ScanTypeName(type) << " " << k << " " << x;
    }

    CA2CISJigTest_Test m_jig;
    qln::worker::FocusParamRecord m_host;
    std::string m_folder;
};

TEST_F(JigOnEmulator, CalibratesScansTheReferencesAndWritesItsFiles)
{
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    ASSERT_EQ(m_jig.CalibrateLightLevels(), 0u);
    const auto [from, to] = Light();
    ASSERT_LT(from, to);
    // The levels' rule: one target for every colour, the lowest first mean
    // (at most 150); the brighter colours came down to it and climbed back
    // by single steps, so the three means meet within a step of each other.
    double means[3] = {};
    for (int k = 0; k < 3; ++k) {
        for (int x = from; x < to; ++x)
            means[k] += Truth(x, k, false);
        means[k] /= to - from;
        EXPECT_LE(means[k], 150.0) << k;
    }
    const auto [low, high] = std::minmax({means[0], means[1], means[2]});
    EXPECT_LT(high - low, 1.5);
    EXPECT_GT(low, 100.0);

    // The area scans of a one-camera jig switch every lamp off around the
    // scan (data type 133 qualifier 6): the White scan sees the dark level,
    // and its white patch check reports the patch as missing.
    EXPECT_EQ(m_jig.ScanBlackAndWhite(), 0x8437043Eu);
    std::filesystem::remove(m_jig.m_XlsPath);
    m_jig.m_bTestForLowWhitePatchValue = false;
    ASSERT_EQ(m_jig.ScanBlackAndWhite(), 0u);
    EXPECT_FALSE(m_emulator->LampsSwitchedOff(0));
    const int width = m_jig.m_LineLength[kJigWhite];
    ASSERT_EQ(width, m_jig.m_LineLength[kJigBlack]);
    ASSERT_GE(width, to);
    // White as well as Black shows the model's dark level.
    ExpectLine(kJigWhite, true, from, to);
    ExpectLine(kJigBlack, true, from, to);

    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    ASSERT_EQ(m_jig.DoE0Scan(kJigBlackWithoutLight), 0u);
    ASSERT_EQ(m_jig.DoE0Scan(kJigBlackWithLight), 0u);
    ExpectLine(kJigBlackWithLight, true, from, to);
    ExpectLine(kJigBlackWithoutLight, true, from, to);
    EXPECT_FALSE(m_emulator->LampsSwitchedOff(0));

    // The files parse back.
    m_jig.SaveConFiles();
    for (int type : {kJigBlack, kJigWhite, kJigBlackWithoutLight, kJigBlackWithLight}) {
        std::FILE* f = std::fopen(m_jig.ConFileName(type).c_str(), "rb");
        ASSERT_NE(f, nullptr) << type;
        CConHeader header;
        ASSERT_TRUE(header.ReadFromFile(f));
        EXPECT_NE(header.Header().find("Empty"), std::string::npos);
        std::fseek(f, header.GetDataPointer(), SEEK_SET);
        std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
        EXPECT_EQ(std::fread(line.data(), 1, line.size(), f), line.size());
        std::fclose(f);
        for (int x = from; x < to; x += 13)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(line[static_cast<size_t>(3 * x + k)], m_jig.LineBytes(type, k)[x]);
    }
    std::ifstream xls(m_jig.m_XlsPath);
    std::vector<std::string> labels;
    for (std::string row; std::getline(xls, row);) {
        std::istringstream fields(row);
        std::string label, colour, camera, value;
        std::getline(fields, label, '\t');
        std::getline(fields, colour, '\t');
        std::getline(fields, camera, '\t');
        int values = 0;
        while (std::getline(fields, value, '\t'))
            ++values;
        EXPECT_EQ(values, width) << label;
        EXPECT_EQ(camera, "All");
        labels.push_back(label + "/" + colour);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Black/R", "Black/G", "Black/B", "White/R", "White/G", "White/B",
                                                "Black without Light/R", "Black without Light/G",
                                                "Black without Light/B", "Black with Light/R", "Black with Light/G",
                                                "Black with Light/B"}));
}

// Two cameras: the continuous grabs, with the lamps on where the type asks;
// the Black with Light line follows the glass dust's truth column by column.
TEST_F(JigOnEmulator, TwoCameraJigGrabsTheReferencesContinuously)
{
    ASSERT_NO_FATAL_FAILURE(Open(2));
    m_jig.m_pScanner = &m_s;
    m_jig.m_bTestForLowWhitePatchValue = false;
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    ASSERT_EQ(m_jig.ScanBlackAndWhite(), 0u);
    const auto [from, to] = Light();
    ExpectLine(kJigWhite, false, from, to);
    ExpectLine(kJigBlack, true, from, to);
    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    ASSERT_EQ(m_jig.DoE0Scan(kJigBlackWithoutLight), 0u);
    ASSERT_EQ(m_jig.DoE0Scan(kJigBlackWithLight), 0u);
    ExpectLine(kJigBlackWithLight, false, from, to);
    ExpectLine(kJigBlackWithoutLight, true, from, to);
    // Camera B lies on the second sensor row: its lamps are off as well.
    const int b = m_model->PixelCount(0, kDpi);
    ExpectLine(kJigBlack, true, b + from, b + to);
    ExpectLine(kJigBlackWithoutLight, true, b + from, b + to);
    const int dust = DustColumn();
    for (int k = 0; k < 3; ++k) {
        for (int x = dust - 3; x <= dust + 3; ++x)
            EXPECT_NEAR(m_jig.LineDoubles(kJigBlackWithLight, k)[x], Truth(x, k, false), 1.0) << k << " " << x;
        // Over the black paper the particle's scattered light is a peak;
        // over the white one its shadow a dip.
        EXPECT_GT(m_jig.LineDoubles(kJigBlackWithLight, k)[dust],
                  m_jig.LineDoubles(kJigBlackWithLight, k)[dust - 20] + 10)
            << k;
        EXPECT_LT(m_jig.LineDoubles(kJigWhite, k)[dust], m_jig.LineDoubles(kJigWhite, k)[dust - 20] - 10) << k;
    }
}

// The White checks on the station: the jig's marked white patch (9984 to
// 10025) is camera A's last 42 pixels, judged by the truth there on either
// paper; a camera whose green LEDs are three times as strong saturates
// (1051).
TEST_F(JigOnEmulator, WhiteChecksOnTheMarkedPatchAndASaturatedCamera)
{
    auto marked = [](qlnemu::ScannerSettings& s) { s.optics.jigMarkedWhitePatch = true; };
    ASSERT_NO_FATAL_FAILURE(Open(2, marked));
    m_jig.m_pScanner = &m_s;
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    ASSERT_EQ(m_jig.ScanBlackAndWhite(), 0u);
    // The truth of the patch the check took: camera A's last 42 pixels.
    const int a = m_model->PixelCount(0, kDpi);
    double patch = 0;
    for (int x = a - 42; x < a; ++x)
        patch += Truth(x, 1, false);
    EXPECT_GT(patch / 42, Truth(0, 1, false) + 20);
    for (int x = a - 42; x < a; x += 5)
        EXPECT_NEAR(m_jig.LineBytes(kJigWhite, 1)[x], Truth(x, 1, false), 1.0) << x;

    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    m_jig.ResetResults();
    patch = 0;
    for (int x = a - 42; x < a; ++x)
        patch += Truth(x, 1, false);
    const bool low = patch / 42 - Truth(0, 1, false) < 20;
    EXPECT_EQ(m_jig.DoE0Scan(kJigWhite), low ? 0x8437043Eu : 0u) << patch / 42 << " " << Truth(0, 1, false);

    ASSERT_NO_FATAL_FAILURE(Open(2, [&](qlnemu::ScannerSettings& s) {
        marked(s);
        s.optics.strongLeds = {{1, 1}};
    }));
    m_jig.m_pScanner = &m_s;
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    m_jig.ResetResults();
    EXPECT_GT(Truth(a + 200, 1, false), 250.0);
    EXPECT_EQ(m_jig.DoE0Scan(kJigWhite), 0x8437041Bu);
    // Black paper keeps the strong camera below saturation.
    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    m_jig.ResetResults();
    EXPECT_LT(Truth(a + 200, 1, false), 250.0);
    EXPECT_NE(m_jig.DoE0Scan(kJigWhite), 0x8437041Bu);
}

// The focus and dust steps on the station's two-camera jig: the references
// on jig-white, the focus paper (the line pattern seen through each camera's
// blur, ten pixels a period), then three dust passes on jig-black under the
// glass dust.
constexpr double kFocusPitchInch = 0.1;

class JigStepsOnEmulator : public JigOnEmulator {
protected:
    void SetUp() override {}
    void Steps(double blurA)
    {
        ASSERT_NO_FATAL_FAILURE(Open(2, [blurA](qlnemu::ScannerSettings& s) {
            const std::array<double, 2> a{blurA, blurA};
            s.optics.blurInch = {{a, a, a}};
            s.optics.linePattern.pitchInch = kFocusPitchInch;
        }));
        m_jig.m_bTestForLowWhitePatchValue = false;
        m_jig.m_pHostResults = &m_hostResults;
        m_host.SaveScans = false;
        m_host.LimitMtf = 0.5;
        m_block.test = &m_jig;
        m_block.scanner = &m_s;
        m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
        ASSERT_EQ(Run(ThreadBlackWhite), 0u);
        m_emulator->SetSheet(0, optics::SheetKindByName("jig-focus").value());
        m_focus = Run(ThreadFocus);
        m_model = m_emulator->OpticalModel(0);
    }
    QlnResult Run(unsigned (*entry)(void*))
    {
        m_block.busy = true;
        std::thread t([&] { entry(&m_block); });
        t.join();
        EXPECT_FALSE(m_block.busy.load(std::memory_order_acquire));
        return static_cast<QlnResult>(m_block.result);
    }
    // The MTF a camera's green must measure over the pixels [first, last]
    // of the line, by the model's truth: every window's peak less valley
    // lies between the grating contrast of the camera's blur at the worst
    // phase of the pixel row and at the best one (GratingContrast, over the
    // camera's length), times the printed contrast in levels over the
    // jig's White - Black there; and a turning point is within two bytes of
    // its exact corrected value (the raw level's, the references' and the
    // correction's rounding), two bytes either way of the 200 of the range.
    std::pair<double, double> ExpectedMtf(int camera, int first, int last)
    {
        double best = 0, worst = 1;
        for (const double at : {0.0, 1.0}) {
            double w = 0;
            best = std::max(best, m_model->GratingContrast(camera, 1, at, kDpi, &w));
            worst = std::min(worst, w);
        }
        const auto& band = m_model->Sheet()->StripeBands().front();
        const int offset = camera * m_model->PixelCount(0, kDpi);
        const auto light = m_model->Layout(camera, kDpi).light;
        const auto state = m_emulator->OpticalState(0);
        const double* white = m_jig.LineDoubles(kJigWhite, 1);
        const double* black = m_jig.LineDoubles(kJigBlack, 1);
        const int length = m_jig.m_LineLength[kJigWhite];
        // The glass dust shades a few columns of the White reference: the
        // pattern of one window at most, which the windows' statistics
        // leave out.
        auto shaded = [&](int x) {
            for (int d = -3; d <= 3; ++d)
                if (x + d >= 20 && x + d + 20 < length &&
                    white[x + d] < 0.95 * std::min(white[x + d - 20], white[x + d + 20]))
                    return true;
            return false;
        };
        double low = 1e9, high = -1e9;
        // Only the light pixels see the pattern.
        for (int x = std::max(first, offset + light.first); x <= std::min(last, offset + light.second - 1); ++x) {
            if (shaded(x))
                continue;
            const double printed = m_model->LevelOnReflectance(state, camera, 1, x - offset, kDpi, band.ground) -
                                   m_model->LevelOnReflectance(state, camera, 1, x - offset, kDpi, band.ink);
            const double ratio = printed / (white[x] - black[x]);
            low = std::min(low, ratio);
            high = std::max(high, ratio);
        }
        constexpr double kBytes = 4.0 / 200.0;
        return {worst * low - kBytes, best * high + kBytes};
    }
    void ExpectMtf(double measured, int camera, int first, int last, const char* what)
    {
        const auto [low, high] = ExpectedMtf(camera, first, last);
        EXPECT_GE(measured, low) << what << " camera " << camera;
        EXPECT_LE(measured, high) << what << " camera " << camera;
    }
    CResults_Focus m_hostResults;
    StepThreadBlock m_block;
    QlnResult m_focus = 0;
};

// The MTF limit 0.5 lies between the sharp cameras' truth and that of
// camera A seen with a blur of 0.025 inch; every camera's MTF is judged
// against its truth, the focus-line analysis' (camera A, in the host's
// record) and the pattern measurement's (every camera, in m_Results).
TEST_F(JigStepsOnEmulator, SharpCameraPassesBlurredOneFailsItsMtfAndDustIsRaisedInTheLastPass)
{
    ASSERT_NO_FATAL_FAILURE(Steps(0.0));
    EXPECT_EQ(m_focus, 0u);
    EXPECT_EQ(m_jig.m_Results.m_iResult, 0);
    EXPECT_EQ(m_hostResults.m_iResult, 0);
    const int first = m_s.GetCameraStartPixel(0), last = m_s.GetCameraStopPixel(0);
    EXPECT_GT(ExpectedMtf(0, first, last).first, m_host.LimitMtf);
    ExpectMtf(m_hostResults.MTF_Min[0][CResults_Focus::kGreen], 0, first, last, "focus-line analysis");
    for (int k = 0; k < 2; ++k)
        ExpectMtf(m_jig.m_Results.MTF_Min[k][CResults_Focus::kGreen], k, m_jig.m_ContScan.m_iFirstPixel[k],
                  m_jig.m_ContScan.m_iLastPixel[k], "pattern measurement");
    // Camera B lies on the second sensor row.
    ASSERT_LT(m_model->PixelCount(0, kDpi), m_jig.m_ContScan.m_iFirstPixel[1]);

    // Three dust passes under the glass dust at the jig's own limit: the
    // particle scatters the lamps' light over the black paper, a peak above
    // the limit in every pass, and only the last one judges.
    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    ASSERT_EQ(m_jig.m_iDetectDustLimit, 20);
    EXPECT_EQ(Run(ThreadDust), 0u);
    EXPECT_GT(m_jig.m_dDustMax, m_jig.m_iDetectDustLimit);
    EXPECT_EQ(Run(ThreadDust), 0u);
    EXPECT_EQ(Run(ThreadDust), 0x8437044Eu);
    EXPECT_GT(m_jig.m_dDustMax, m_jig.m_iDetectDustLimit);
    // The peak lies at the particle's column (its left edge, where the
    // trailing 25-value average has not yet risen with it).
    const int dust = DustColumn();
    const double* peak = m_jig.m_pDust[2].get();
    const int at = static_cast<int>(std::max_element(peak, peak + m_jig.m_LineLength[kJigBlackWithLight]) - peak);
    EXPECT_NEAR(at, dust, 2);
    EXPECT_DOUBLE_EQ(peak[at], m_jig.m_dDustMax);
    // Nothing but the particle is above the limit.
    for (int x = 0; x < m_jig.m_LineLength[kJigBlackWithLight]; ++x)
        if (std::abs(x - dust) > 3)
            EXPECT_LE(peak[x], m_jig.m_iDetectDustLimit) << x;

    m_jig.m_Results.Reset();
    ASSERT_NO_FATAL_FAILURE(Steps(0.025));
    EXPECT_EQ(m_jig.m_Results.m_iResult, 0x843703A4);
    EXPECT_EQ(m_focus, 0x843703A4u) << "the focus-line analysis fails camera A as well";
    EXPECT_LT(ExpectedMtf(0, first, last).second, m_host.LimitMtf);
    ExpectMtf(m_hostResults.MTF_Min[0][CResults_Focus::kGreen], 0, first, last, "focus-line analysis, blurred");
    EXPECT_LT(m_hostResults.MTF_Min[0][CResults_Focus::kGreen], m_host.LimitMtf);
    for (int k = 0; k < 2; ++k)
        ExpectMtf(m_jig.m_Results.MTF_Min[k][CResults_Focus::kGreen], k, m_jig.m_ContScan.m_iFirstPixel[k],
                  m_jig.m_ContScan.m_iLastPixel[k], "pattern measurement, camera A blurred");
    EXPECT_LT(m_jig.m_Results.MTF_Min[0][CResults_Focus::kGreen], m_host.LimitMtf);
    EXPECT_GE(m_jig.m_Results.MTF_Min[1][CResults_Focus::kGreen], m_host.LimitMtf);
    TheLog().Flush();
    std::ifstream log(m_root.sub("jig.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("MTF_Min_Limit"), std::string::npos);
}

}  // namespace
}  // namespace jigtest
