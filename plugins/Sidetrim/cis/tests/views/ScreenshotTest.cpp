// The position adjustment dialog offscreen, compared with the reference
// pictures in reference/: the six edge views after 20 lines, and the three
// CIS views in green with a blurred stretch in the middle of CIS B drawn as
// a fault. QLN_WRITE_SIDETRIM_REFERENCES=1 writes the pictures anew (after a
// change of the dialog's look, to be looked at and committed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "ControlTestSupport.h"
#include "ReferenceImage.h"
#include "pictures/Picture.h"
#include "platform/clock.h"
#include "sidetrim/cis/A2CISMeasurement.h"
#include "sidetrim/cis/A2CISPositionAdjustmentDialog.h"

namespace {

using namespace sidetrim;
using sidetrimtest::ExpectLooksLike;
using Dialog = CA2CISPositionAdjustmentDialog;

// The check sheet's grating at 300 dpi (stripes of 3 pixels, blurred) on
// three CIS of 2400 pixels, with a little noise
// of its own per line; over [dipFrom, dipTo) the bars keep half their
// contrast.
void Line(CPicture& pic, std::mt19937& random, int dipFrom, int dipTo)
{
    constexpr int width = 3 * 2400;
    if (!pic.m_Buffer) {
        pic.m_Buffer = new uint8_t[static_cast<size_t>(width) * 3];
        pic.m_iLength = width * 3;
        pic.m_iWidth = width;
        pic.m_iHeight = 1;
        pic.m_iResolution = 300;
        pic.m_PicData = PIC_RGB;
    }
    std::uniform_int_distribution<int> noise(-3, 3);
    for (int x = 0; x < width; ++x) {
        // CIS A sharper to the left, C to the right.
        const int cis = x / 2400;
        const double along = (x % 2400) / 2400.0;
        double amp = cis == 0 ? 180 - 20 * along : cis == 2 ? 160 + 20 * along : 170;
        if (x >= dipFrom && x < dipTo)
            amp /= 2;
        const int v = static_cast<int>(30 + amp * std::abs(x % 6 - 3) / 3.0) + noise(random);
        for (int c = 0; c < 3; ++c)
            pic.m_Buffer[x * 3 + c] = static_cast<uint8_t>(std::clamp(v + 4 * c, 0, 255));
    }
}

struct Screens : ::testing::Test {
    void SetUp() override
    {
        controlstest::App();
        results.Reset();
        m.m_pResults = &results;
    }
    // Runs the dialog for `lines` lines with the colour chosen at line 2 and
    // takes the picture of the last line.
    QImage Run(int colour, int lines, int dipFrom, int dipTo)
    {
        Dialog dialog(m);
        std::mt19937 random(11);
        CisDialogSteps steps;
        steps.setUp = [] { return 0; };
        steps.readNext = [&] {
            Line(pic, random, dipFrom, dipTo);
            return 0;
        };
        steps.picture = [&] { return &pic; };
        steps.stopScanning = [] {};
        steps.waitReady = [] {};
        steps.refeedAndAdjust = [] {};
        dialog.SetSteps(steps);
        QImage shot;
        dialog.m_fnAfterLine = [&](int n) {
            if (n == 1 && colour != 0)
                dialog.OnColourBox(colour, true);
            if (n == lines) {
                QApplication::processEvents();
                shot = dialog.grab().toImage();
                dialog.OnExit();
            }
        };
        dialog.resize(dialog.sizeHint());
        dialog.show();
        QApplication::processEvents();
        dialog.OnInitDialog();
        dialog.OnTimer(Dialog::kStartTimer);
        last = dialog.CisView(1).m_State.pass[1];
        return shot;
    }

    plat::ScopedManualClock clock;
    CResults_A2CISPositionAdjustment results;
    CA2CISMeasurement m;
    CPicture pic;
    bool last = true;
};

TEST_F(Screens, EdgeViewsAfter20Lines)
{
    const QImage shot = Run(0, 20, -1, -1);
    ASSERT_FALSE(shot.isNull());
    ExpectLooksLike(shot, "edge_views_20_lines");
}

TEST_F(Screens, GreenCisViewsWithABlurDipInCisB)
{
    const QImage shot = Run(2, 25, 2400 + 1000, 2400 + 1300);
    ASSERT_FALSE(shot.isNull());
    EXPECT_FALSE(last);
    ExpectLooksLike(shot, "green_cis_views_dip");
}

}  // namespace
