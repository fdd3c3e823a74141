// The two light path views drawn offscreen from a measurement object the
// tests fill: each with every display flag on and with only the front and
// rear pictures, compared with the reference pictures in reference/
// (QLN_WRITE_CAMERA_VIEWS_REFERENCES=1 writes them anew, to be looked at and
// committed); the please-wait line, a click mapped to the rear picture and
// handed to the callback, and pictures that hold fewer rows than they claim.
#include <gtest/gtest.h>

#include <cstdio>

#include <QImage>
#include <cstdlib>
#include <string>

#include "ControlTestSupport.h"
#include "LightPathFill.h"
#include "camera/views/LightPathViews.h"

namespace {

using namespace qln::camera::views;

void ExpectLooksLike(const QImage& taken, const std::string& name)
{
    const QImage shot = taken.convertToFormat(QImage::Format_RGB32);
    const std::string path = std::string(CAMERA_VIEWS_REFERENCE_DIR) + "/" + name + ".png";
    if (std::getenv("QLN_WRITE_CAMERA_VIEWS_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        return;
    }
    const QImage reference = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path;
    ASSERT_EQ(shot.size(), reference.size()) << name;
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40)
                ++differing;
        }
    // Font hinting may move a few pixels of the texts.
    EXPECT_LE(differing, shot.width() * shot.height() / 200) << name;
}

struct Views : ::testing::Test {
    void SetUp() override
    {
        controlstest::App();
        lightpathtest::Fill(s);
        s.m_bMirrorCarriageShown = 1;
        s.m_dMirrorCarriageMarker[0] = 4.8;
        s.m_dMirrorCarriageMarker[1] = -4.8;
        s.m_dMirrorCarriageTilt[0] = 6.0;
        s.m_dMirrorCarriageTilt[1] = -6.0;
        s.m_iCurrentLine = 40;
    }
    controlstest::Recording rec;
    CSidetrimCCD s;
};

void AllOn(CAdjustCenterCCD_Control& v)
{
    v.m_bViewRed = v.m_bViewGreen = v.m_bViewBlue = v.m_bViewRear = v.m_bViewFront = true;
    v.m_bViewSection = v.m_bViewRawScan = v.m_bViewLPF = true;
}

void OnlyFrontRear(CAdjustCenterCCD_Control& v)
{
    v.m_bViewRed = v.m_bViewGreen = v.m_bViewBlue = v.m_bViewSection = v.m_bViewRawScan = v.m_bViewLPF = false;
    v.m_bViewRear = v.m_bViewFront = true;
}

void AllOn(CVerticalCameraVerification_Control& v)
{
    v.m_bViewRed = v.m_bViewGreen = v.m_bViewBlue = v.m_bViewRear = v.m_bViewFront = v.m_bViewSection = true;
    v.m_bViewKLineRear = v.m_bViewKLineFront = v.m_bViewCutting = v.m_bViewAnalyze = v.m_bViewRawScan = true;
}

void OnlyFrontRear(CVerticalCameraVerification_Control& v)
{
    v.m_bViewRed = v.m_bViewGreen = v.m_bViewBlue = v.m_bViewSection = false;
    v.m_bViewKLineRear = v.m_bViewKLineFront = v.m_bViewCutting = v.m_bViewAnalyze = v.m_bViewRawScan = false;
    v.m_bViewRear = v.m_bViewFront = true;
}

TEST_F(Views, ScanLineViewScreenshots)
{
    struct Case {
        const char* name;
        void (*set)(CAdjustCenterCCD_Control&);
    } cases[] = {{"scan_line_all_flags", AllOn}, {"scan_line_front_rear", OnlyFrontRear}};
    for (const Case& c : cases) {
        CAdjustCenterCCD_Control view;
        view.resize(480, 300);
        view.InitControl();
        view.m_pSidetrim = &s;
        c.set(view);
        rec.texts.Clear();
        ASSERT_TRUE(view.Redraw());
        ASSERT_NE(view.CachedImage(), nullptr);
        // The centre offset's number above its triangle, the scale's labels.
        char offset[16];
        std::snprintf(offset, sizeof offset, "%.1f", s.m_dCentreOffset);
        const auto* number = rec.texts.Find(offset);
        ASSERT_NE(number, nullptr) << c.name;
        EXPECT_EQ(number->y, 1);
        EXPECT_NE(rec.texts.Find("-20"), nullptr) << c.name;
        ExpectLooksLike(*view.CachedImage(), c.name);
    }
}

TEST_F(Views, MirrorCarriageViewScreenshots)
{
    // A scan of 400 rows: the paths are drawn from 400 rows on.
    lightpathtest::Fill(s, 160, 400);
    for (int set = 0; set < 2; ++set)
        for (size_t c = 0; c < 3; ++c) {
            s.m_OffsetSet[set].m_Valid[c].assign(400, 1);
            s.m_OffsetSet[set].m_dOffset[c].resize(400);
            for (size_t y = 0; y < 400; ++y)
                s.m_OffsetSet[set].m_dOffset[c][y] = 24.0 - 12.0 * c + (set == 0 ? -6.0 : 6.0) * y / 399.0;
        }
    struct Case {
        const char* name;
        void (*set)(CVerticalCameraVerification_Control&);
    } cases[] = {{"mirror_carriage_all_flags", AllOn}, {"mirror_carriage_front_rear", OnlyFrontRear}};
    for (const Case& c : cases) {
        CVerticalCameraVerification_Control view;
        view.resize(480, 360);
        view.InitControl();
        view.m_pSidetrim = &s;
        c.set(view);
        rec.texts.Clear();
        ASSERT_TRUE(view.Redraw());
        ExpectLooksLike(*view.CachedImage(), c.name);
    }
    // The path differences of the live fit and the spread test: 6 pixels
    // against the limit 10, then 5.
    CVerticalCameraVerification_Control view;
    view.resize(480, 360);
    view.InitControl();
    view.m_pSidetrim = &s;
    rec.texts.Clear();
    view.Redraw();
    EXPECT_NE(rec.texts.Find("Path Diff Front: 6 pixels"), nullptr);
    EXPECT_NE(rec.texts.Find("Path Diff Rear: -6 pixels"), nullptr);
    EXPECT_NE(rec.texts.Find("Pix to move Rear : -5 pixels CW"), nullptr);
    EXPECT_NE(rec.texts.Find("40"), nullptr);
    EXPECT_TRUE(view.m_bSpreadTested);
    EXPECT_TRUE(view.m_bSpreadPassed);
    s.m_dUnused = 5.0;
    view.Redraw();
    EXPECT_FALSE(view.m_bSpreadPassed);
    // No fit on the rear end: its texts and dial are left out.
    s.m_bTiltFitted[1] = 0;
    rec.texts.Clear();
    view.Redraw();
    EXPECT_EQ(rec.texts.Find("Path Diff Rear: -6 pixels"), nullptr);
    EXPECT_NE(rec.texts.Find("Path Diff Front: 6 pixels"), nullptr);
}

TEST_F(Views, PleaseWaitOnBothViews)
{
    CAdjustCenterCCD_Control a;
    CVerticalCameraVerification_Control b;
    for (qln::controls::CBasicTestControl* v : {static_cast<qln::controls::CBasicTestControl*>(&a),
                                                static_cast<qln::controls::CBasicTestControl*>(&b)}) {
        v->resize(300, 200);
        v->InitControl();
    }
    a.m_bPleaseWait = b.m_bPleaseWait = true;
    // The mirror carriage plot says it only over a measurement object.
    b.m_pSidetrim = &s;
    rec.texts.Clear();
    a.Redraw();
    b.Redraw();
    int n = 0;
    for (const auto& t : rec.texts.texts)
        n += t.text == "Please Wait";
    EXPECT_EQ(n, 2);
}

TEST_F(Views, AClickInThePlotPicksTheRowUnderItAndOutsideItDoesNot)
{
    CVerticalCameraVerification_Control view;
    view.resize(400, 300);
    view.InitControl();
    view.m_pSidetrim = &s;
    view.m_iPictureWidth = s.m_RearStrip.m_iWidth;
    view.m_iPictureHeight = s.m_RearStrip.m_iHeight;
    view.Redraw();
    int calls = 0, px = -1, py = -1;
    view.m_pfnPosition = [&](int x, int y) {
        ++calls;
        px = x;
        py = y;
    };
    const Box plot = view.RearBox();
    ASSERT_GT(plot.Width(), 0);
    // 120 rows over 320 columns: one row a column, the last row beyond.
    view.OnLButtonDown(1, QPoint(plot.left + 50, plot.top + 5));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(px, s.m_RearStrip.m_iWidth / 2);
    EXPECT_EQ(py, 50);
    EXPECT_EQ(view.m_ptMarked, QPoint(px, py));
    view.OnLButtonDown(1, QPoint(plot.right - 1, plot.top + 5));
    EXPECT_EQ(py, s.m_RearStrip.m_iHeight - 1);
    // Beyond the plot: nothing.
    for (QPoint p : {QPoint(5, 299), QPoint(-3, 20), QPoint(900, 20)})
        view.OnLButtonDown(1, p);
    EXPECT_EQ(calls, 2);
    // While the measurement runs: no position.
    view.m_bPleaseWait = true;
    view.OnLButtonDown(1, QPoint(plot.left + 3, plot.top + 3));
    EXPECT_EQ(calls, 2);
    view.m_bPleaseWait = false;
    // No picture size given: no position.
    view.m_iPictureWidth = 0;
    view.OnLButtonDown(1, QPoint(plot.left + 3, plot.top + 3));
    EXPECT_EQ(calls, 2);
}

TEST_F(Views, PicturesHoldingFewerRowsThanTheyClaimAreDrawnFromWhatTheyHold)
{
    // A height beyond the buffer, edge arrays shorter than the strip, a
    // current line past the end and a live line without buffer.
    s.m_RearStrip.m_iHeight = 100000;
    s.m_FrontStrip.m_iHeight = 100000;
    s.m_FrontStrip.m_iLength = s.m_FrontStrip.m_iWidth * 3 * 10;
    for (auto& d : s.m_A2_Data__Right) {
        d.m_dFirstCentre.resize(3);
        d.m_iCount = 1000;
    }
    s.m_iCurrentLine = 5000;
    s.m_ContScan.m_Pic.Free();
    EXPECT_EQ(HeldRows(s.m_RearStrip), 120);
    EXPECT_EQ(HeldRows(s.m_FrontStrip), 10);
    for (auto& d : s.m_A2_Data__Right)
        d.m_Doubtful.assign(3, CSidetrimCCD::kMarked);
    s.m_OffsetSet[1].m_Valid[2].assign(50, 1);
    CAdjustCenterCCD_Control a;
    CVerticalCameraVerification_Control b;
    a.resize(300, 200);
    b.resize(300, 200);
    a.InitControl();
    b.InitControl();
    a.m_pSidetrim = b.m_pSidetrim = &s;
    AllOn(a);
    AllOn(b);
    EXPECT_TRUE(a.Redraw());
    EXPECT_TRUE(b.Redraw());
    EXPECT_TRUE(Section(s.m_RearStrip, 120).front().empty());
    EXPECT_TRUE(Section(s.m_RearStrip, -1).front().empty());
}

TEST(LightPathViewMath, BoxToPictureAndScale)
{
    const Box box{10, 20, 110, 70};
    int x = 0, y = 0;
    EXPECT_TRUE(BoxToPicture(box, 200, 400, 10, 20, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(BoxToPicture(box, 200, 400, 109, 69, x, y));
    EXPECT_EQ(x, 198);
    EXPECT_EQ(y, 392);
    EXPECT_FALSE(BoxToPicture(box, 200, 400, 110, 30, x, y));
    EXPECT_FALSE(BoxToPicture(box, 0, 400, 50, 30, x, y));
    EXPECT_EQ(Scale(5, 0, 10, 11), 5);
    EXPECT_EQ(Scale(50, 0, 10, 11), 10);
    EXPECT_EQ(Scale(1, 1, 1, 11), 0);
}

}  // namespace
