// The jig dialogs' views over a jig test object that ran the network scanner
// emulator's CIS test jig (two cameras of 17 inches at 100 dpi, no noise,
// glass dust 8 inches in): the references on jig-white, the focus paper,
// three dust passes on jig-black. View 9 shows the dust curve's peak at the
// particle's column and the marks at the cameras' ends; two clicks there
// zoom around the particle; the result view lists both cameras.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <thread>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "JigViewsSupport.h"
#include "Sharedstate/RunFlags.h"
#include "checkbench/jig/CisJigTest.h"
#include "checkbench/jig/JigControls.h"
#include "emulator/camera_sheets.h"
#include "optotune/controls/DrawLightProfile.h"
#include "optotune/controls/ItemMath.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;
namespace optics = qlnemu::optics;

constexpr int kDpi = 100;
constexpr double kDustX = 8.0;
constexpr int kWidth = 850;
constexpr int kHeight = 120;

class JigViewsOnEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        (void)controlstest::App();
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        ASSERT_NO_FATAL_FAILURE(OpenOpticsStation("QLNEMU-JIG", "JIG000000001", "jig.log", "cis-jig",
                                                  [](qlnemu::ScannerSettings& s) {
                                                      s.optics.opticalDpi = kDpi;
                                                      s.dpiModeResolutions = {kDpi};
                                                      s.optics.cameras = 2;
                                                      s.cameraCount = 2;
                                                      s.widthUnits = 2 * 17 * 1200;
                                                      s.optics.noise = false;
                                                      s.optics.glassDust = {{kDustX, 0.05, 0.5}};
                                                  },
                                                  false));
        m_jig.m_pScanner = &m_s;
        m_jig.m_pHostParameters = &m_host;
        m_jig.m_pHostResults = &m_hostResults;
        m_jig.m_bTestForLowWhitePatchValue = false;
        m_jig.m_bDetectDust = true;
        m_host.SaveScans = false;
        m_host.LimitMtf = 0.12;
        m_block.test = &m_jig;
        m_block.scanner = &m_s;
    }
    void TearDown() override
    {
        CCancel::Reset();
        CCisJigTest::s_LightLevelBlocks = 0;
        OpticsStationTest::TearDown();
    }
    QlnResult Run(unsigned (*entry)(void*))
    {
        m_block.busy = true;
        std::thread t([&] { entry(&m_block); });
        t.join();
        EXPECT_FALSE(m_block.busy.load(std::memory_order_acquire));
        return static_cast<QlnResult>(m_block.result);
    }
    // The screen column whose share of the line holds pixel p.
    static int ColumnOf(const qln::optotune::CDrawLPF& curve, int p)
    {
        for (int x = 0; x < curve.m_iColumnCount; ++x)
            if (curve.m_pColumnIndex[static_cast<size_t>(x)] >= p)
                return x;
        return -1;
    }

    CA2CISJigTest_Test m_jig;
    qln::worker::FocusParamRecord m_host;
    CResults_Focus m_hostResults;
    StepThreadBlock m_block;
    controlstest::Recording m_recording;
};

TEST_F(JigViewsOnEmulator, ViewNineShowsTheDustAtTheParticlesColumnAndTheResultViewBothCameras)
{
    m_emulator->SetSheet(0, optics::SheetKind::JigWhite);
    ASSERT_EQ(Run(ThreadBlackWhite), 0u);
    m_emulator->SetSheet(0, optics::SheetKindByName("jig-focus").value());
    EXPECT_EQ(Run(ThreadFocus), 0u);
    m_emulator->SetSheet(0, optics::SheetKind::JigBlack);
    for (int pass = 0; pass < m_jig.m_iDustRepeatScans; ++pass)
        Run(ThreadDust);
    ASSERT_EQ(m_jig.m_iDustPass, m_jig.m_iDustRepeatScans);
    ASSERT_GT(m_jig.m_dDustMax, m_jig.m_iDetectDustLimit);
    const int length = m_jig.m_LineLength[kJigBlackWithLight];
    ASSERT_GT(length, 3 * kWidth);
    // The analysis put the peak at the particle (part of the jig's own
    // tests against the optical model's truth).
    const double* peak = m_jig.m_pDust[2].get();
    const int particle = static_cast<int>(std::max_element(peak, peak + length) - peak);
    EXPECT_NEAR(particle, kDustX * kDpi, 60);

    CA2CISJigTestControl view;
    view.m_pTest = &m_jig;
    view.SetView(kJigBlackWithLight);
    jigviews::Host(view, kWidth, kHeight);
    ASSERT_NE(view.CachedImage(), nullptr);
    const QImage& image = *view.CachedImage();
    EXPECT_EQ(m_recording.texts.Texts(),
              std::vector<std::string>{jigviews::Printf("Max Dust : %.1f", m_jig.m_dDustMax)});
    EXPECT_EQ(m_recording.texts.texts[0].colour, 0x0000FFu) << "red: above the limit";
    const QRgb grey = qRgb(0x7F, 0x7F, 0x7F), cyan = qRgb(0, 255, 255);
    // The dust curve reaches the top at the particle's column only (peaks
    // above 15.5 are cut at 255, which lies on the frame's top row).
    const int column = ColumnOf(*view.m_pDrawLPF, particle);
    ASSERT_GE(column, 0);
    const int top = qln::optotune::ProfileValueOffset(255, kHeight);
    auto greyAtTop = [&](int x) {
        for (int y = 0; y <= top + 1; ++y)
            if ((image.pixel(x, y) & 0xFFFFFF) == (grey & 0xFFFFFF))
                return true;
        return false;
    };
    EXPECT_TRUE(greyAtTop(column) || greyAtTop(column - 1) || greyAtTop(column + 1)) << column;
    for (int x = 1; x + 1 < kWidth; ++x)
        if (std::abs(x - column) > 2)
            EXPECT_FALSE(greyAtTop(x)) << x;
    // The marks of the mask: its code 5 at every camera's first and last
    // pixel, in 0xFFFF00, and nowhere else.
    std::vector<int> marked;
    for (int x = 1; x + 1 < kWidth; ++x)
        if ((image.pixel(x, kHeight / 2) & 0xFFFFFF) == (cyan & 0xFFFFFF))
            marked.push_back(x);
    std::vector<int> ends;
    for (int x = 0; x < length; ++x)
        if (m_jig.m_pMask[static_cast<size_t>(x)] == 5)
            ends.push_back(ColumnOf(*view.m_pDrawLPF, x));
    ASSERT_EQ(ends.size(), 4u);
    for (const int end : ends)
        EXPECT_TRUE(std::any_of(marked.begin(), marked.end(), [&](int x) { return std::abs(x - end) <= 1; })) << end;
    for (const int x : marked)
        EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [&](int end) { return std::abs(x - end) <= 1; })) << x;

    // Two clicks at the particle zoom by 4 around it; the pointer there
    // reads its pixel.
    view.OnLButtonDown(0, QPoint(column, kHeight / 2));
    view.OnLButtonDown(0, QPoint(ColumnOf(*view.m_pDrawLPF, particle), kHeight / 2));
    EXPECT_EQ(view.m_pDrawLPF->m_iZoom, 4);
    EXPECT_NEAR(view.m_pDrawLPF->m_iCentre, particle, 2);
    const int zoomed = ColumnOf(*view.m_pDrawLPF, particle);
    EXPECT_NEAR(zoomed, kWidth / 2, 2);
    EXPECT_TRUE(greyAtTop(zoomed) || greyAtTop(zoomed + 1));
    view.OnMouseMove(0, QPoint(zoomed, 10));
    EXPECT_NEAR(view.m_iMousePixel, particle, 1);

    // The result view: the sharp cameras pass their MTF, the dust fails both.
    CA2CISJigResult_Control result;
    result.m_pTest = &m_jig;
    m_recording.texts.Clear();
    jigviews::Host(result, 400, 160);
    const std::vector<std::string> texts = m_recording.texts.Texts();
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "Done:");
    EXPECT_EQ(texts[1], "Focus");
    EXPECT_EQ(texts[2].rfind("Camera A ", 0), 0u);
    EXPECT_NE(texts[2].find("( 12.0% )"), std::string::npos);
    EXPECT_EQ(texts[3].rfind("Camera B ", 0), 0u);
    EXPECT_EQ(texts[4], "Dust");
    EXPECT_EQ(texts[5], jigviews::Printf("Camera A %3.1f    ( 20.0 )", m_jig.m_dDustMax));
    EXPECT_TRUE(m_jig.IsCameraMtfOk(0));
}

}  // namespace
}  // namespace jigtest
