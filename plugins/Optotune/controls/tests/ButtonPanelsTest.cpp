// The button panels offscreen, without a scanner: the button bevels and
// labels, the mark symbols, the recorder, displacement and result panels,
// and what every panel does without its data.
#include <QCheckBox>

#include <QFont>
#include <QFontMetrics>

#include <algorithm>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "cameraalignment/C3X.h"
#include "environment/PathHelpers.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/controls/ButtonControls.h"
#include "platform/run_program.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using namespace optotunetest;
using namespace qln::optotune;

// Gives a panel the fixture's seven system colours and its size.
template <typename Panel>
void Prepare(Panel& p, int width, int height)
{
    p.resize(width + 1, height + 1);
    QPalette palette = p.palette();
    palette.setColor(QPalette::All, QPalette::Button, Q(kFace));
    palette.setColor(QPalette::All, QPalette::Light, Q(kHighlight));
    palette.setColor(QPalette::All, QPalette::Midlight, Q(kLight));
    palette.setColor(QPalette::All, QPalette::Dark, Q(kShadow));
    palette.setColor(QPalette::All, QPalette::Shadow, Q(kDarkShadow));
    palette.setColor(QPalette::All, QPalette::WindowText, Q(kWindowText));
    palette.setColor(QPalette::Disabled, QPalette::Text, Q(kGrayText));
    p.setPalette(palette);
    p.InitControl();
}

COLORREF PixelOf(const CBasicTestControl& c, int x, int y)
{
    const QRgb p = c.CachedImage()->pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

int CountOf(const CBasicTestControl& c, COLORREF colour, int x0 = 0, int y0 = 0, int x1 = 1 << 20, int y1 = 1 << 20)
{
    const QImage* image = c.CachedImage();
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image->height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image->width()); ++x)
            n += PixelOf(c, x, y) == colour;
    return n;
}

// A button panel that draws one button or mark per picture.
class OneButton : public CButtonControl {
public:
    std::function<void(QPainter*)> draw;
    bool DrawTest(QPainter* dc, int, int) override
    {
        LabelFont(dc);
        if (draw)
            draw(dc);
        return true;
    }
};

struct Panels : ::testing::Test {
    bool app = (controlstest::App(), true);
    controlstest::Recording recording;
};

TEST_F(Panels, ButtonBevelsPressedAndRaised)
{
    struct Case {
        bool pressed, enabled;
        COLORREF outerTopLeft, outerBottomRight, innerTopLeft, label;
    };
    const Case cases[] = {
        {false, true, kHighlight, kDarkShadow, kLight, kWindowText},
        {true, true, kBlack, kBlack, kShadow, kWindowText},
        {false, false, kHighlight, kDarkShadow, kLight, kGrayText},
    };
    for (const Case& c : cases) {
        OneButton b;
        Prepare(b, 100, 60);
        b.draw = [&](QPainter* dc) { b.DrawButton(dc, 10, 10, 60, 40, "OK", c.pressed, c.enabled); };
        recording.texts.Clear();
        ASSERT_TRUE(b.Redraw());
        SCOPED_TRACE(testing::Message() << c.pressed << c.enabled);
        EXPECT_EQ(PixelOf(b, 10, 25), c.outerTopLeft);       // left edge
        EXPECT_EQ(PixelOf(b, 30, 10), c.outerTopLeft);       // top edge
        EXPECT_EQ(PixelOf(b, 10, 40), c.outerTopLeft);       // the start of the left edge
        EXPECT_EQ(PixelOf(b, 60, 25), c.outerBottomRight);   // right edge
        EXPECT_EQ(PixelOf(b, 60, 10), c.outerBottomRight);   // the top right corner
        EXPECT_EQ(PixelOf(b, 30, 40), c.outerBottomRight);   // bottom edge
        EXPECT_EQ(PixelOf(b, 11, 25), c.innerTopLeft);
        EXPECT_EQ(PixelOf(b, 30, 11), c.innerTopLeft);
        EXPECT_EQ(PixelOf(b, 59, 25), kShadow);
        EXPECT_EQ(PixelOf(b, 30, 39), kShadow);
        // The face is not filled: the white ground of the test control shows.
        EXPECT_EQ(PixelOf(b, 14, 14), kWhite);
        const auto* t = recording.texts.Find("OK");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->colour, c.label);
        EXPECT_EQ(t->x, 35);
        EXPECT_EQ(t->y, 25 - b.GetFontHeight() / 2);
    }
}

TEST_F(Panels, TickAndCrossOutlinesRepeatAndFill)
{
    struct Case {
        bool tick;
        int thickness;
    };
    for (const Case c : {Case{true, 1}, Case{true, 3}, Case{false, 1}, Case{false, 3}}) {
        OneButton b;
        Prepare(b, 200, 200);
        b.draw = [&](QPainter* dc) {
            if (c.tick)
                DrawTick(&b, dc, 100, 100, 5, c.thickness);
            else
                DrawCross(&b, dc, 100, 100, 5, c.thickness);
        };
        ASSERT_TRUE(b.Redraw());
        SCOPED_TRACE(testing::Message() << c.tick << c.thickness);
        // The first corner, (xc - 2c - k, y - c) of the tick with xc = x - c / 2
        // and (x0 - k, y - c) of the cross with x0 = x - 2c, once per outline.
        const int corner = c.tick ? 100 - 2 - 10 : 100 - 10;
        for (int k = 0; k < c.thickness; ++k)
            EXPECT_EQ(PixelOf(b, corner - k, 95), kBlack) << k;
        EXPECT_NE(PixelOf(b, corner - c.thickness - 1, 95), kBlack);
        const COLORREF fill = c.tick ? kGreen : kRed;
        EXPECT_GT(CountOf(b, fill, 80, 80, 120, 120), 20);
        EXPECT_EQ(CountOf(b, c.tick ? kRed : kGreen), 0);
        if (!c.tick)
            EXPECT_EQ(PixelOf(b, 100, 100), kRed);
    }
}

class OpenerSeam : public plat::IProgramRunner {
public:
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return plat::RunResult{true, 0, -1};
    }
    std::vector<std::vector<std::string>> started;
};

TEST_F(Panels, RecorderRequestsSwitchesAndLogFolder)
{
    CScanner scanner;  // not opened: the panel sends nothing
    CContScan scan(&scanner);
    CContScanOsa recorder(&scan);
    CReccordControl p;
    Prepare(p, 200, 90);
    ASSERT_TRUE(p.Redraw());  // without the recorder: nothing at all
    EXPECT_EQ(PixelOf(p, 50, 45), kWhite);
    p.m_pRecorder = &recorder;
    recording.texts.Clear();
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(recording.texts.Texts(),
              (std::vector<std::string>{"Reccord", "Replay", "Freeze", "StepForward", "Log File", "StepBackward"}));
    // Every label is drawn whole on its half of the panel: a wide one at a
    // smaller height than the panel's font.
    for (const auto& t : recording.texts.texts) {
        QFont font(QString::fromStdString(t.face));
        font.setPixelSize(std::max(1, t.fontHeight));
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(QString::fromStdString(t.text)), 100 - 4) << t.text;
    }
    const QPoint record(50, 15), replay(150, 15), freeze(50, 45), forward(150, 45), log(50, 75), back(150, 75);
    p.OnLButtonDown(1, record);
    EXPECT_TRUE(recorder.m_bStartRecording);
    EXPECT_TRUE(recorder.m_bRecording);
    EXPECT_FALSE(recorder.m_bStopRecording);
    EXPECT_EQ(PixelOf(p, 0, 15), kBlack);  // drawn pressed
    p.OnLButtonDown(1, record);
    EXPECT_TRUE(recorder.m_bStopRecording);
    EXPECT_FALSE(recorder.m_bRecording);
    p.OnLButtonDown(1, replay);
    EXPECT_TRUE(recorder.m_bOpenPlayback && recorder.m_bPlaying);
    p.OnLButtonDown(1, replay);
    EXPECT_TRUE(recorder.m_bStopPlayback && !recorder.m_bPlaying);
    for (int round = 1; round <= 2; ++round) {
        p.OnLButtonDown(1, freeze);
        p.OnLButtonDown(1, forward);
        p.OnLButtonDown(1, back);
        EXPECT_EQ(recorder.m_bManualStep, round == 1);
        EXPECT_EQ(recorder.m_bStepForward, round == 1);
        EXPECT_EQ(recorder.m_bStepBack, round == 1);
    }
    OpenerSeam opener;
    SetExplorerSeamForTesting(&opener, nullptr);
    const std::string big = "/tmp/" + std::string(2000, 'd');
    for (const std::string& folder : {std::string("/tmp/logs/"), std::string("C:\\logs\\"), big + "/"}) {
        recorder.m_Folder = folder;
        p.OnLButtonDown(1, log);
    }
    SetExplorerSeamForTesting(nullptr, nullptr);
    ASSERT_EQ(opener.started.size(), 3u);
    EXPECT_EQ(opener.started[0].back(), "/tmp/logs");
    EXPECT_EQ(opener.started[1].back(), "C:\\logs");
    EXPECT_EQ(opener.started[2].back(), big);
    // Without a scanner the panel shows its face only and takes no click.
    scan.m_ptrScanner = nullptr;
    recording.texts.Clear();
    ASSERT_TRUE(p.Redraw());
    EXPECT_TRUE(recording.texts.Texts().empty());
    EXPECT_EQ(PixelOf(p, 50, 45), kFace);
    p.OnLButtonDown(1, freeze);
    EXPECT_FALSE(recorder.m_bManualStep);
}

TEST_F(Panels, DisplacementSwitches)
{
    DisplacementSwitches switches;
    CDisplacementControl p;
    Prepare(p, 300, 90);
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(PixelOf(p, 50, 45), kWhite);  // no record: nothing
    p.m_pDisplacement = &switches;
    recording.texts.Clear();
    ASSERT_TRUE(p.Redraw());
    EXPECT_TRUE(recording.texts.Texts().empty());  // not shown: the face only
    EXPECT_EQ(PixelOf(p, 50, 45), kFace);
    p.OnLButtonDown(1, QPoint(50, 15));
    EXPECT_FALSE(switches.m_bSwitch[0]);
    switches.m_bShown = true;
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(recording.texts.Texts(),
              (std::vector<std::string>{"RG", "R->", "R<-", "GB", "G->", "G<-", "RB", "B->", "B<-"}));
    // Every switch in the record's order: pairs, "->" rows, "<-" rows.
    const QPoint at[9] = {{50, 15}, {50, 45}, {50, 75}, {150, 15}, {150, 45}, {150, 75}, {250, 15}, {250, 45}, {250, 75}};
    for (int k = 0; k < 9; ++k) {
        p.OnLButtonDown(1, at[k]);
        for (int j = 0; j < 9; ++j)
            EXPECT_EQ(switches.m_bSwitch[j], j <= k) << k << " " << j;
    }
    // The gaps between buttons hold none.
    const auto before = switches.m_bSwitch;
    for (QPoint gap : {QPoint(99, 15), QPoint(50, 29), QPoint(199, 75), QPoint(299, 89)})
        p.OnLButtonDown(1, gap);
    EXPECT_EQ(switches.m_bSwitch, before);
    p.OnRButtonDown(2, at[0]);
    EXPECT_EQ(switches.m_bSwitch, before);
}

TEST_F(Panels, WithoutTheirDataThePanelsDrawTheFaceOnly)
{
    CCameraSideControl side;
    CCenterXCentererControl centre;
    CGainOffsetControl gain;
    CResultControl result;
    CVerticalAlignmentControl vertical;
    CLightLevelControl light;
    Prepare(side, 100, 50);
    Prepare(centre, 100, 50);
    Prepare(gain, 100, 50);
    Prepare(result, 100, 50);
    Prepare(vertical, 100, 50);
    Prepare(light, 100, 50);
    recording.texts.Clear();
    for (CBasicTestControl* c : std::initializer_list<CBasicTestControl*>{&side, &centre, &gain, &result, &vertical, &light}) {
        ASSERT_TRUE(c->Redraw());
        c->OnLButtonDown(1, QPoint(10, 5));
        c->OnLButtonDown(1, QPoint(50, 40));
    }
    EXPECT_TRUE(recording.texts.Texts().empty());
    EXPECT_EQ(PixelOf(side, 50, 25), kWhite);  // without a scan: nothing at all
    for (CBasicTestControl* c : std::initializer_list<CBasicTestControl*>{&centre, &gain, &result, &vertical, &light})
        EXPECT_EQ(PixelOf(*c, 50, 25), kFace);
    // A scan without a scanner.
    CContScan scan(nullptr);
    side.m_pScan = &scan;
    ASSERT_TRUE(side.Redraw());
    EXPECT_EQ(PixelOf(side, 50, 25), kFace);
    side.OnLButtonDown(1, QPoint(90, 5));
    EXPECT_EQ(scan.m_iSelectedSide, 0);
    // The light level control keeps its levels inside its tables.
    light.SetLevel(299, -1, 0);  // no camera known yet: no level changes
    for (auto& camera : light.m_Levels)
        for (int v : camera)
            EXPECT_EQ(v, 0);
    EXPECT_EQ(light.m_iDigits[0], 2);
    EXPECT_EQ(light.m_iDigits[1], 5);
    light.m_iCameraCount = 4;
    light.SetLevel(120, 8, 0);
    light.SetLevel(120, 4, 0);
    light.SetLevel(120, -2, 0);
    light.SetLevel(120, 1, 3);
    for (auto& camera : light.m_Levels)
        for (int v : camera)
            EXPECT_EQ(v, 0);
    light.SetLevel(-1, 3, 2);
    light.SetLevel(299, 2, 1);
    EXPECT_EQ(light.m_Levels[3][2], 0);
    EXPECT_EQ(light.m_Levels[2][1], 255);
    EXPECT_EQ(light.SendLevels(), -1);  // nothing sent without a scanner
}

}  // namespace
