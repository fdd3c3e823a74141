// The edge and CIS views drawn offscreen on pictures the tests build: the
// texts of the edge view's modes, the please-wait line, the CIS view's title,
// its missing-pattern line and a blur dip drawn as a fault.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>

#include "ControlTestSupport.h"
#include "pictures/Picture.h"
#include "sidetrim/cis/CisViews.h"

namespace {

using namespace sidetrim;

// One RGB line of blurred bars (triangles of 8 pixels), the contrast of
// pixels [dipFrom, dipTo) lowered to a quarter.
void FillBars(CPicture& pic, int width, int dipFrom = -1, int dipTo = -1)
{
    delete[] pic.m_Buffer;
    pic.m_Buffer = new uint8_t[static_cast<size_t>(width) * 3];
    pic.m_iLength = width * 3;
    pic.m_iWidth = width;
    pic.m_iHeight = 1;
    pic.m_iResolution = 600;
    pic.m_PicData = PIC_RGB;
    for (int x = 0; x < width; ++x) {
        const int phase = x % 8;
        int amp = 180 * std::abs(phase - 4) / 4;
        if (x >= dipFrom && x < dipTo)
            amp /= 4;
        for (int c = 0; c < 3; ++c)
            pic.m_Buffer[x * 3 + c] = static_cast<uint8_t>(40 + amp);
    }
}

struct Views : ::testing::Test {
    void SetUp() override { controlstest::App(); }
    controlstest::Recording rec;
};

TEST_F(Views, EdgeViewTextsAndPleaseWait)
{
    CPicture pic;
    FillBars(pic, 3 * 600);
    CA2ScanViewControl view;
    view.resize(200, 120);
    view.InitControl();
    view.m_State.edge = 3;
    view.m_pPicture = &pic;
    rec.texts.Clear();
    ASSERT_TRUE(view.Redraw());
    EXPECT_NE(rec.texts.Find("Now: 180"), nullptr);
    EXPECT_NE(rec.texts.Find("Max: 180"), nullptr);
    view.m_iTextMode = 2;
    view.m_bPleaseWait = true;
    rec.texts.Clear();
    ASSERT_TRUE(view.Redraw());
    EXPECT_NE(rec.texts.Find("Now: 180 ( 100.0%)"), nullptr);
    EXPECT_NE(rec.texts.Find("Please Wait"), nullptr);
    view.m_iTextMode = 0;
    rec.texts.Clear();
    ASSERT_TRUE(view.Redraw());
    EXPECT_NE(rec.texts.Find("180 < 180 < 180"), nullptr);
}

TEST_F(Views, CisViewTitleMissingPatternAndADipDrawnRed)
{
    CPicture pic;
    const int w = 3 * 900;
    std::vector<uint8_t> grey(static_cast<size_t>(w) * 3, 128);
    FillBars(pic, w);
    std::memcpy(pic.m_Buffer, grey.data(), grey.size());
    CA2CISViewControl view;
    view.resize(300, 150);
    view.InitControl();
    view.m_State.cis = 1;
    rec.texts.Clear();
    ASSERT_TRUE(view.Redraw());
    EXPECT_NE(rec.texts.Find("<< CIS B focus curve >>"), nullptr);
    view.m_pPicture = &pic;
    view.m_State.colour = 2;
    rec.texts.Clear();
    ASSERT_TRUE(view.Redraw());
    EXPECT_NE(rec.texts.Find("Focus pattern not found : 0, 0, 0"), nullptr);
    EXPECT_FALSE(view.m_State.pass[1]);

    // Bars with a blurred stretch in the middle of CIS B.
    FillBars(pic, w, 900 + 350, 900 + 450);
    view.m_State.rollingCis = -1;
    ASSERT_TRUE(view.Redraw());
    ASSERT_TRUE(view.m_Last.found);
    EXPECT_FALSE(view.m_State.pass[1]);
    const QImage* image = view.CachedImage();
    ASSERT_NE(image, nullptr);
    int red = 0;
    for (int yy = 0; yy < image->height(); ++yy)
        for (int xx = 0; xx < image->width(); ++xx) {
            const QColor c = image->pixelColor(xx, yy);
            red += c.red() > 200 && c.green() < 50 && c.blue() < 50;
        }
    EXPECT_GT(red, 50);

    FillBars(pic, w);
    view.m_State.rollingCis = -1;
    ASSERT_TRUE(view.Redraw());
    EXPECT_TRUE(view.m_State.pass[1]);
}

}  // namespace
