// The page texts: the step texts as data (a row per step), the status line
// geometry, the section and quick lists, the debug header, the failures,
// drawn offscreen through the text recording; and the wizard's texts of the
// string table.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>

#include "WizardRig.h"
#include "controls/Gdi.h"
#include "lensguide/PageTexts.h"
#include "lensguide/PluginStrings.h"

namespace wizardtest {
namespace {

using qln::controls::CDrawnText;
using qln::controls::CDrawRecorder;

// Draws on an offscreen page while a recorder notes each text with its rectangle, font and
// colours. A test sets the step on the owner, calls m_text and looks the result up in m_drawn.
// Records pile up until Clear is called, so a test that draws several times clears in between to
// look at one drawing alone.
class PageTextTest : public WizardTest {
protected:
    void SetUp() override
    {
        // The base class goes first, since the owner is then wired to m_scan and m_worker, which
        // belong to the rig.
        WizardTest::SetUp();
        m_owner = std::make_unique<CTestControle>(nullptr);
        m_owner->m_ptrContScan = &m_scan;
        m_owner->m_ptrCameraAdjustment_Thread = &m_worker;
        m_text.m_pControle = m_owner.get();
        // A known plain colour, so that the pixel checks can tell drawn text from untouched page.
        m_page.fill(QColor(200, 210, 220));
        m_dc = std::make_unique<QPainter>(&m_page);
        qln::controls::SetDrawRecorder(&m_drawn);
    }
    void TearDown() override
    {
        // The recorder is registered globally by address. It has to be taken out before m_drawn is
        // destroyed with the fixture, or a later drawing would write to a dead object.
        qln::controls::SetDrawRecorder(nullptr);
        // Ends the painter while the image it paints on still exists; Qt requires a paint device
        // to outlive its painter.
        m_dc.reset();
        m_owner.reset();
        WizardTest::TearDown();
    }
    void Step(int step) { m_owner->m_Step = step; }
    const CDrawnText* Drawn(const std::string& text) const { return m_drawn.Find(text); }
    // Counts log lines that contain the text, not occurrences, so a line that holds it twice still
    // counts once. The log is not cleared between drawings, and the numbers therefore add up over
    // a whole test.
    int CountLogged(const std::string& text) const
    {
        int n = 0;
        for (const std::string& line : LogLines())
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::unique_ptr<CTestControle> m_owner;
    CCAW_PageText m_text;
    QImage m_page{kPageSide, kPageSide, QImage::Format_RGB32};
    std::unique_ptr<QPainter> m_dc;
    CDrawRecorder m_drawn;
};

bool HasKind(const TextOps& ops, TextOp::Kind kind)
{
    return std::any_of(ops.begin(), ops.end(), [kind](const TextOp& op) { return op.kind == kind; });
}

// ---------------------------------------------------------------- the step table

struct StepRow {
    int step;
    std::vector<int> plain;  // no ATAC, two cameras, UseQuickSheet off, quick mode, screw hint 0
    // Because empty stands for "as plain", a row cannot say that a step draws strings on other
    // scanners and none on an ATAC one. No row needs that.
    std::vector<int> atac;   // on an ATAC scanner; empty: as plain
    bool S;                  // the section list
    bool Q;                  // the quick list
};

// Built once on the first call and shared by the table test, which compares ids, and the drawing
// test, which looks for the texts themselves. The order of the ids within a row is the drawing
// order and is part of what is checked.
const std::vector<StepRow>& StepRows()
{
    static const std::vector<StepRow> rows = {
        {1, {6202, 6203, 6204}, {}, false, false},
        {2, {6214, 6220, 6221, 6222, 6223}, {}, true, false},
        {3, {6385, 6386, 6388, 6387}, {}, true, false},
        {4, {6373, 6371, 6372}, {}, true, false},
        {5, {6382, 6383}, {}, true, false},
        {6, {6296, 6349, 6354, 6353}, {}, true, false},
        {7, {6296, 6350, 6244, 6358, 6357, 6353, 6359}, {6296, 6426, 6244, 6358}, true, false},
        {8, {6296, 6351, 6244, 6360, 6361}, {6296, 6424, 6244, 6422, 6423, 6361}, true, false},
        {9, {6296, 6352, 6244, 6357}, {6296, 6425, 6244, 6422, 6423}, true, false},
        {10, {6296, 6362, 6244, 6358}, {}, true, false},
        {11, {6296, 6333, 6244, 6221}, {6296, 6443, 6244, 6221}, true, false},
        {12, {6296, 6298}, {}, true, false},
        {13, {6296, 6329, 6295, 6381}, {}, true, false},
        {14, {6296, 6232, 6308, 6226}, {6296, 6234, 6438, 6420}, true, false},
        {15, {6296, 6237, 6222, 6269}, {}, true, false},
        {16, {6215, 6295}, {}, false, true},
        {17, {6215}, {}, true, false},
        {18, {6216, 6225, 6221}, {6216, 6437, 6221}, true, false},
        {19, {6327, 6312, 6307}, {}, true, false},
        {20, {6327, 6313, 6320, 6319, 6318}, {}, true, false},
        {21, {6327, 6314}, {}, true, false},
        {22, {6327, 6365}, {}, true, false},
        {23, {6327, 6248, 6244}, {}, true, false},
        {24, {6327, 6363, 6244}, {}, true, false},
        {25, {6327, 6364, 6244}, {}, true, false},
        {26, {6327, 6315}, {}, true, false},
        {27, {6327, 6428, 6422, 6429}, {}, true, false},
        {28, {6327, 6431, 6422, 6430}, {}, true, false},
        {29, {6327, 6316, 6322, 6323}, {6327, 6432, 6430}, true, false},
        {30, {6327, 6317, 6322}, {6327, 6433, 6430}, true, false},
        {31, {6327, 6338, 6244, 6322}, {6327, 6434, 6430}, true, false},
        {32, {6327, 6321, 6244, 6322}, {6327, 6435, 6430}, true, false},
        {33, {6327, 6436, 6244, 6422, 6429}, {}, true, false},
        {34, {6327, 6324}, {}, true, false},
        {35, {6347, 6335, 6367}, {}, true, false},
        {36, {6347, 6336, 6244, 6368}, {}, true, false},
        {37, {6347, 6337, 6244}, {}, true, false},
        {38, {6296, 6333, 6244, 6221}, {6296, 6443, 6244, 6221}, true, false},
        {39, {6216, 6302, 6244, 6307}, {}, true, false},
        {40, {6216, 6303, 6244, 6320}, {}, true, false},
        {41, {6216, 6304, 6244, 6264, 6265, 6266}, {}, true, false},
        {42, {6216, 6305, 6244}, {}, true, false},
        {43, {6211, 6232, 6308, 6226}, {6211, 6234, 6438, 6420}, true, false},
        {44, {6211, 6277, 6232, 6308, 6226}, {6211, 6277, 6232, 6308, 6420}, true, false},
        {45, {6211, 6237, 6222, 6269}, {}, true, false},
        {46, {6211, 6238, 6288}, {}, true, false},
        {47, {6211, 6243, 6244}, {}, true, false},
        {48, {6211, 6309, 6244}, {}, true, false},
        {49, {6217, 6284, 6399, 6221}, {6217, 6442, 6399, 6221}, true, false},
        {50, {6217, 6248, 6244}, {}, true, false},
        {51, {6217, 6249, 6292, 6293}, {}, true, false},
        {52, {6217, 6370, 6244, 6287}, {}, true, false},
        {53, {6217, 6250, 6244}, {}, true, false},
        {54, {6218, 6251, 6244, 6307}, {}, true, false},
        {55, {6218, 6252, 6264, 6265, 6266}, {}, true, false},
        {56, {6218, 6286, 6264, 6265, 6266}, {}, true, false},
        {57, {6219, 6256, 6253, 6255}, {}, true, false},
        {58, {6219, 6267, 6253, 6255, 6268}, {}, true, false},
        {59, {6373, 6371, 6378}, {}, true, false},
        {60, {}, {}, true, false},
        {61, {6340, 6339}, {}, true, false},
        {62, {6342, 6343}, {}, true, false},
        {63, {6356}, {}, true, false},
        {64, {6416, 6417, 6418, 6419}, {}, false, false},
        {65, {6400}, {}, false, true},
        {66, {6392}, {}, false, true},
        {67, {6391}, {}, false, true},
        {68, {6393}, {}, false, true},
        {69, {6392, 6394, 6395}, {6392, 6444, 6395}, false, true},
        {70, {6392, 6398, 6397}, {}, false, true},
        {71, {6391, 6284, 6399}, {6391, 6442, 6399}, false, true},
        {72, {6393, 6284, 6399}, {6393, 6442, 6399}, false, true},
        {73, {}, {}, false, false},
        {74, {6236}, {}, false, true},
    };
    return rows;
}

TEST(PageTextTable, EveryStepDrawsTheStringsOfItsRowInOrder)
{
    ASSERT_EQ(StepRows().size(), 74u);
    for (const StepRow& row : StepRows()) {
        SCOPED_TRACE("step " + std::to_string(row.step));
        // Default conditions must mean what the plain column assumes: two cameras, no ATAC, quick
        // mode. A change of those defaults in StepTextConditions shows up here as wrong ids in
        // many rows.
        StepTextConditions plain;
        const TextOps ops = PageTextOps(row.step, plain);
        EXPECT_EQ(StringIdsOf(ops), row.plain);
        // Compared as booleans in both directions, so a list that appears on a step without one
        // fails just as an absent list does.
        EXPECT_EQ(HasKind(ops, TextOp::StepList), row.S);
        EXPECT_EQ(HasKind(ops, TextOp::QuickList), row.Q);
        StepTextConditions atac;
        atac.atac = true;
        // Step 7 expects 6296, 6426, 6244, 6358 on an ATAC scanner, whereas step 6 has no list of
        // its own and must give the same ids as before.
        EXPECT_EQ(StringIdsOf(PageTextOps(row.step, atac)), row.atac.empty() ? row.plain : row.atac);
        // Every string of the row is one the table holds.
        for (int id : row.plain) {
            // Looks up the plain ids only. The ATAC ones are covered by the id list of
            // EveryPageTextIsInTheTable.
            bool found = false;
            LoadPluginString(id, &found);
            EXPECT_TRUE(found) << id;
        }
    }
}

// One case away from the defaults. It carries its own conditions, and S tells whether the section
// list is drawn; the quick list is not compared for these cases.
struct ConditionRow {
    int step;
    StepTextConditions c;
    std::vector<int> ids;
    bool S;
};

// Builds conditions with the camera count always spelled out and everything else at the values of
// the plain column, so that a row names just what it changes. The arguments are positional: to set
// a later one, those before it have to be repeated.
StepTextConditions With(int cameras, bool quickSheet = false, int mode = 1, int screw = 0, int scanCamera = 0,
                        bool atac = false)
{
    StepTextConditions c;
    c.cameras = cameras;
    c.useQuickSheet = quickSheet;
    c.wizardMode = mode;
    c.screwHintKind = screw;
    c.contScanCamera = scanCamera;
    c.atac = atac;
    return c;
}

TEST(PageTextTable, TheConditionsOfTheStepsChooseTheirStrings)
{
    // Step 13 shows two separate rules: the title id is 6297 for one camera only, while the third
    // string is 6295 for two cameras and 6224 for one or three. Step 16 swaps the quick list for
    // the section list when the mode is 0. The two cases of step 69 differ in the ATAC flag alone
    // and expect the same ids, so the quick sheet setting outranks the scanner type there.
    const std::vector<ConditionRow> rows = {
        {11, With(1), {6297, 6333, 6244, 6221}, true},
        {12, With(1), {6297, 6298}, true},
        {13, With(1), {6297, 6329, 6224, 6381}, true},
        {13, With(3), {6296, 6329, 6224, 6381}, true},
        {38, With(1), {6297, 6333, 6244, 6221}, true},
        {16, With(1), {6215, 6224}, false},
        {16, With(2, false, 0), {6215, 6295}, true},
        {59, With(2, false, 1, 1), {6373, 6374, 6378}, true},
        {59, With(2, false, 1, 2), {6373, 6375, 6380, 6378}, true},
        {59, With(2, false, 1, 3), {6373, 6376, 6379, 6378}, true},
        {59, With(2, false, 1, 4), {6373, 6248, 6378}, true},
        {62, With(2, false, 1, 0, 1), {6342, 6344}, true},
        {62, With(2, false, 1, 0, 2), {6342, 6345}, true},
        {62, With(2, false, 1, 0, 3), {6342, 6346}, true},
        {69, With(2, true), {6392, 6414}, false},
        {69, With(2, true, 1, 0, 0, true), {6392, 6414}, false},
        {71, With(2, true), {6391, 6414}, false},
        {72, With(2, true), {6393, 6414}, false},
    };
    for (const ConditionRow& row : rows) {
        SCOPED_TRACE("step " + std::to_string(row.step));
        const TextOps ops = PageTextOps(row.step, row.c);
        EXPECT_EQ(StringIdsOf(ops), row.ids);
        EXPECT_EQ(HasKind(ops, TextOp::StepList), row.S);
    }
}

TEST(PageTextGeometry, StatusLineTops)
{
    struct Row {
        int step, n, top;
    };
    const Row rows[] = {
        {20, 1, 260}, {20, 3, 310}, {20, -1, 210}, {11, -2, 285}, {18, -2, 285}, {38, -3, 310},
        {12, 1, 210}, {13, 3, 260}, {12, -1, 160}, {0, 0, 235},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StatusLineTop(r.step, r.n), r.top) << r.step << " " << r.n;
    // Rows are 60 apart: 126 + 6 * 60 = 486 for the seventh. String ids exist for rows 1 to 7, and
    // the numbers on either side give 0.
    EXPECT_EQ(StepListRowTop(1), 126);
    EXPECT_EQ(StepListRowTop(7), 486);
    EXPECT_EQ(StepListStringId(0), 0);
    EXPECT_EQ(StepListStringId(8), 0);
}

// Every section name of the list is drawn whole on its row (x 60 to 200):
// at the layout's height when it fits, else at the largest that does.
TEST_F(PageTextTest, EverySectionNameFitsItsRow)
{
    for (int n = 1; n <= 7; ++n) {
        const std::string name = LoadPluginString(StepListStringId(n));
        // 140 is the row's width, 200 - 60, and 25 is the height the layout asks for. The lower
        // bound of 10 below keeps a name from passing by shrinking until it cannot be read.
        const int height = FittingFontHeight(name, 140, 25);
        SCOPED_TRACE(name);
        EXPECT_LE(height, 25);
        EXPECT_GE(height, 10);
        QFont font = qln::controls::MakeFont(height, "Verdana", 600);
        const QFontMetrics metrics(font);
        // Words are measured one at a time because a name may wrap at its spaces; a single word is
        // the piece that has to fit the width.
        for (const QString& word : QString::fromStdString(name).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            EXPECT_LE(metrics.horizontalAdvance(word), 140) << word.toStdString();
        if (height < 25) {
            // One pixel more would not fit.
            QFont larger = qln::controls::MakeFont(height + 1, "Verdana", 600);
            int widest = 0;
            for (const QString& word : QString::fromStdString(name).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                widest = std::max(widest, QFontMetrics(larger).horizontalAdvance(word));
            // Proves that the height is the largest possible and not merely one that fits. If 22
            // were returned, some word would have to be wider than 140 at 23.
            EXPECT_GT(widest, 140);
        }
    }
}

TEST(PageTextGeometry, QuickEntriesShareTheListRectangle)
{
    // gap 20, h = (520 - 80 - 100) / 5 = 68, step 88.
    const CTextRect list{30, 100, 200, 520};
    // In the formula above, 520 is the bottom of the list, 80 the four gaps of 20 between five
    // entries and 100 its top. The first text stands 9 below the top of its entry, and each
    // further one 68 + 20 = 88 lower, which brings the last to 109 + 4 * 88 = 461.
    const int tops[] = {109, 197, 285, 373, 461};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QuickEntryTop(list, 220, i), tops[i]);
}

TEST(PageTextGeometry, LengthWarningAbove220Characters)
{
    // Both sides of the limit: 220 characters pass without a warning, and 221 is the first length
    // to give one.
    EXPECT_EQ(LengthWarning(7, std::string(220, 'x')), "");
    EXPECT_EQ(LengthWarning(7, std::string(221, 'x')), "WARNING: IDS = 7 Length = 221");
}

TEST(PageTextGeometry, PatternKindNames)
{
    const char* names[] = {
        "CACD_PATTERN_Z4_W40_C2", "CACD_PATTERN_Z4_W40_C3", "CACD_PATTERN_Z4_W42_C2",     "CACD_PATTERN_Z4_W42_C3",
        "CACD_PATTERN_Z4_W25_C1", "CACD_PATTERN_Z4_W36_C1", "CACD_PATTERN_Z4_W36_C2",     "CACD_PATTERN_Z4_W54_C4",
        "CACD_PATTERN_V3_W36_C3", "CACD_PATTERN_V3_FLATBED_C1", "CACD_PATTERN_V6_W42_C4",
    };
    // The position in the array is the kind number, so the names must stay in this order. Numbers
    // just outside, -1 and 11, give an empty string and not a null pointer, which callers can hand
    // on as text.
    for (int k = 0; k <= 10; ++k)
        EXPECT_STREQ(PatternKindName(k), names[k]);
    EXPECT_STREQ(PatternKindName(-1), "");
    EXPECT_STREQ(PatternKindName(11), "");
}

// ---------------------------------------------------------------- drawing

TEST_F(PageTextTest, DrawStepTextDrawsEveryStringOfTheRowThroughTheRecording)
{
    for (const StepRow& row : StepRows()) {
        SCOPED_TRACE("step " + std::to_string(row.step));
        Step(row.step);
        m_drawn.Clear();
        m_text.DrawStepText(m_dc.get());
        // Joins the recorded texts in drawing order. The separator is a control character, so a
        // search cannot match across the seam between two texts.
        const std::string all = [&] {
            std::string s;
            for (const std::string& t : m_drawn.Texts())
                s += t + "\x1f";
            return s;
        }();
        // Searching onward from the last hit makes the order count, not just the presence. Looking
        // for a substring also allows for texts that get something appended, such as the pattern
        // suffix of step 2.
        size_t at = 0;
        for (int id : row.plain) {
            const size_t found = all.find(LoadPluginString(id), at);
            ASSERT_NE(found, std::string::npos) << id;
            at = found;
        }
        // One label stands for each list: "Steps" heads the section list, and "MTF" is the last
        // entry of the quick list as long as m_bQuickMenu is on.
        EXPECT_EQ(Drawn("Steps") != nullptr, row.S);
        EXPECT_EQ(Drawn("MTF") != nullptr, row.Q);
    }
    // A step without texts beeps, so silence after the whole loop shows that none of the 74 steps
    // took that path, including 60 and 73, which draw no strings.
    EXPECT_TRUE(m_prompt.Beeps().empty());
}

TEST_F(PageTextTest, TitleBodyAndLabelsTakeTheirPlacesAndFonts)
{
    m_text.m_strPatternSuffix = " - K4351-20018";
    m_text.m_strSheetName = "K4351-20017";
    Step(2);
    m_text.DrawStepText(m_dc.get());
    const CDrawnText* title = Drawn("Necessary Service Tools");
    ASSERT_TRUE(title);
    // The bottom lies ten font heights below the top: 5 + 10 * 38 for the title, 85 + 10 * 25 for
    // the body. The height of a box therefore changes with its font.
    EXPECT_EQ(title->rect, (qln::controls::GdiRect{226, 5, 785, 5 + 380}));
    EXPECT_EQ(title->fontHeight, 38);
    EXPECT_EQ(title->align, 0u);
    EXPECT_FALSE(title->opaque);
    EXPECT_TRUE(title->wordBreak);
    EXPECT_EQ(title->face.substr(0, 7), "Verdana");
    const CDrawnText* body = Drawn(LoadPluginString(6220));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->rect, (qln::controls::GdiRect{250, 85, 768, 85 + 250}));
    EXPECT_EQ(body->fontHeight, 25);
    // The suffix is appended to the pattern's name on the same line, while the sheet name below
    // goes on a line of its own after CR and LF.
    ASSERT_TRUE(Drawn("Optical Adjustment Pattern - K4351-20018"));
    EXPECT_EQ(Drawn("Optical Adjustment Pattern - K4351-20018")->rect.top, 197);
    ASSERT_TRUE(Drawn("Calibration Sheet for the scanner\r\nK4351-20017"));
    EXPECT_EQ(Drawn("Calibration Sheet for the scanner\r\nK4351-20017")->fontHeight, 20);

    // Step 1: centred, across the page width less 64 on either side.
    m_drawn.Clear();
    m_text.m_iPageWidth = 700;
    Step(1);
    m_text.DrawStepText(m_dc.get());
    const CDrawnText* welcome = Drawn("Welcome to the\r\nCamera Adjustment Wizard");
    ASSERT_TRUE(welcome);
    // With a page width of 700 the right edge is 700 - 64 = 636. The bottom again follows from ten
    // times the font height, 32 + 520.
    EXPECT_EQ(welcome->rect, (qln::controls::GdiRect{64, 32, 636, 32 + 520}));
    EXPECT_EQ(welcome->align, 1u);
    EXPECT_EQ(welcome->fontHeight, 52);
}

struct LineRow {
    int step;
    int part;
    bool atac;
    std::vector<std::pair<std::string, int>> texts;  // text, top, in drawing order
};

TEST_F(PageTextTest, StatusLinesOfTheParts)
{
    // An empty text in a row is not the same as an empty row. Part 2 of step 11 on an ATAC scanner
    // must record an empty string at 285, whereas part 2 of step 43 must record nothing at all.
    // Tops within a step are 25 apart, so the parts 1 and 3 of step 44 are at 391 and 441.
    const std::vector<LineRow> rows = {
        {18, 2, false, {{"Detecting Optical Adjustment Pattern....", 285}}},
        {18, -2, false, {{"Detecting Optical Adjustment Pattern....", 285}, {LoadPluginString(6328), 325}}},
        {18, 5, false, {{"Done - Press Next", 360}}},
        {11, 1, true, {{"Please do as described above.", 260}}},
        {11, 2, true, {{"", 285}}},
        {11, 3, true, {{"", 310}}},
        {11, 2, false, {{"Please insert Optical Adjustment Pattern", 285}}},
        {38, -1, false, {{"Waiting for removal of Original Guide Plate", 260}}},
        {12, 1, false, {{"Detecting Original Guide Plate....", 210}}},
        {12, 3, false, {{"Done - Press Next", 260}}},
        {14, 1, false, {{"Detecting Original Guide Plate....", 312}}},
        {14, 2, false, {{"Guide Plate detected", 337}}},
        {14, 3, false, {{"Adjusting scanner - Elapsed time", 362}}},
        {43, 1, true, {{"Please do as described above.", 312}}},
        {43, 2, true, {}},
        {44, 1, false, {{"Detecting Original Guide Plate....", 391}}},
        {44, 3, false, {{"Adjusting scanner - Elapsed time", 441}}},
        {15, 1, false, {{"Detecting Focus Adjustment Pattern....", 166}}},
        {45, 3, false, {{"Sheet Positioned - Press Next", 216}}},
        {45, 4, false, {}},
        {49, 2, false, {{"Detecting Optical Adjustment Pattern....", 262}}},
        {51, 2, false, {{"Camera Fixing Screws", 486}}},
        {52, 1, false, {}},
        {61, 1, false, {{LoadPluginString(6341), 157}, {"Steps", 77}}},
        {64, 1, false, {{"", 85}}},
        {73, 1, false, {}},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE("step " + std::to_string(row.step) + " part " + std::to_string(row.part));
        // The line drawing takes the scanner type from the worker. It is set for each row, false
        // included, as the value of the row before would otherwise carry over.
        m_worker.m_bAtacScanner.store(row.atac);
        Step(row.step);
        m_drawn.Clear();
        m_text.DrawStepTextLine(m_dc.get(), row.part);
        // Texts beyond those listed are accepted, so a row may name just the first ones. An empty
        // list is the exception and demands that nothing was drawn. The assertion also protects
        // the indexing in the loop below.
        ASSERT_GE(m_drawn.texts.size(), row.texts.size());
        if (row.texts.empty())
            EXPECT_TRUE(m_drawn.texts.empty());
        for (size_t i = 0; i < row.texts.size(); ++i) {
            EXPECT_EQ(m_drawn.texts[i].text, row.texts[i].first);
            EXPECT_EQ(m_drawn.texts[i].rect.top, row.texts[i].second);
        }
    }
    EXPECT_TRUE(m_prompt.Beeps().empty());
}

TEST_F(PageTextTest, TheNoteOfStep18StandsInItsOwnRectangle)
{
    // Parts 2 and -2 of step 18 put the same line at the same top; the negative number adds the
    // note beneath it. The second drawing, after the Clear, shows that the plain part leaves the
    // note out.
    Step(18);
    m_text.DrawStepTextLine(m_dc.get(), -2);
    const CDrawnText* note = Drawn(LoadPluginString(6328));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rect, (qln::controls::GdiRect{277, 325, 677, 475}));
    EXPECT_EQ(note->fontHeight, 15);
    const CDrawnText* line = Drawn("Detecting Optical Adjustment Pattern....");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->rect, (qln::controls::GdiRect{273, 285, 739, 285 + 200}));
    EXPECT_EQ(line->fontHeight, 20);
    m_drawn.Clear();
    m_text.DrawStepTextLine(m_dc.get(), 2);
    EXPECT_EQ(m_drawn.Texts(), std::vector<std::string>{"Detecting Optical Adjustment Pattern...."});
}

TEST_F(PageTextTest, CurrentAndEmptyTextsAndTheLastLine)
{
    Step(20);
    m_text.m_strText = "still measuring";
    m_text.DrawStepTextLine(m_dc.get(), 2);
    ASSERT_TRUE(Drawn("still measuring"));
    EXPECT_EQ(Drawn("still measuring")->rect.top, 285);
    Step(19);
    m_text.DrawStepTextLine(m_dc.get(), -3);
    EXPECT_EQ(m_text.m_iLastLine, -3);
    m_text.DrawStepTextLine(m_dc.get(), 1);
    // Drawing part 1 of step 19 empties the current text, so what an earlier step left behind does
    // not stay on.
    EXPECT_EQ(m_text.m_strText, "");
    EXPECT_EQ(m_text.m_iLastLine, 1);
    m_text.DrawStepText(m_dc.get());
    // Drawing the whole page starts the line count over, whereas each line drawing stores its own
    // part number, with its sign.
    EXPECT_EQ(m_text.m_iLastLine, 0);
}

TEST_F(PageTextTest, FocusStepsMeasureTheElapsedLabelAndDrawTheEmptyTimeRightOfIt)
{
    Step(14);
    // Part 3 has to be drawn before part 4: it draws the label and stores its measured box in
    // m_rcMeasured, from which part 4 takes its place.
    m_text.DrawStepTextLine(m_dc.get(), 3);
    const CTextRect measured = m_text.m_rcMeasured;
    EXPECT_EQ(measured.left, 273);
    EXPECT_EQ(measured.top, 362);
    EXPECT_GT(measured.right, 273 + 100);
    // The right edge is inclusive, hence the + 1. A label 200 wide from 273 ends at 472, and the
    // time next to it would start at 477.
    EXPECT_EQ(m_text.MeasureTextWidth(362, 273, 746, "Adjusting scanner - Elapsed time", 0, 20, m_dc.get(), true,
                                      true, true),
              measured.right - measured.left + 1);
    // The page's own colour just above and left of the box.
    const QColor mark(12, 34, 56);
    // Opaque text takes its background from the pixel one left of and one above its box. The box
    // starts at measured.right + 5, 362, so the marked pixel is the one sampled.
    m_page.setPixel(measured.right + 5 - 1, 362 - 1, mark.rgb());
    m_drawn.Clear();
    m_text.DrawStepTextLine(m_dc.get(), 4);
    // The elapsed time is empty here, yet it is still drawn as an opaque box, which covers an
    // older value.
    ASSERT_EQ(m_drawn.texts.size(), 1u);
    const CDrawnText& elapsed = m_drawn.texts[0];
    EXPECT_EQ(elapsed.text, "");
    EXPECT_EQ(elapsed.rect.left, measured.right + 5);
    EXPECT_EQ(elapsed.rect.top, 362);
    EXPECT_TRUE(elapsed.opaque);
    EXPECT_EQ(elapsed.background, qln::controls::RefFromColor(mark));
}

TEST_F(PageTextTest, TitleOfTheValidationStepsFollowsTheCameraCount)
{
    for (int cameras : {1, 2, 4}) {
        // The count comes from the rig's scanner and is read again at every drawing, so no new
        // page object is needed between the passes. Only a count of 1 gives the singular title.
        m_scanner.m_cameras = cameras;
        for (int step : {11, 12, 13}) {
            Step(step);
            m_drawn.Clear();
            m_text.DrawStepText(m_dc.get());
            ASSERT_FALSE(m_drawn.texts.empty());
            EXPECT_EQ(m_drawn.texts[0].text, cameras == 1 ? "Validate Camera" : "Validate Cameras") << step;
        }
    }
}

TEST_F(PageTextTest, TheSectionListAndNothingInTheDebugView)
{
    m_text.DrawStepList(m_dc.get());
    const CDrawnText* steps = Drawn("Steps");
    ASSERT_TRUE(steps);
    EXPECT_EQ(steps->rect, (qln::controls::GdiRect{72, 77, 144, 377}));
    EXPECT_EQ(steps->align, 1u);
    EXPECT_EQ(steps->fontHeight, 30);
    // String ids in row order. The numbers do not rise with the rows, so sorting them would pair
    // names with the wrong sections.
    const int ids[] = {6208, 6297, 6209, 6211, 6210, 6212, 6213};
    for (int n = 1; n <= 7; ++n) {
        const CDrawnText* number = Drawn(std::to_string(n) + ".");
        ASSERT_TRUE(number);
        EXPECT_EQ(number->rect.left, 30);
        EXPECT_EQ(number->rect.top, 126 + 60 * (n - 1));
        // "Rough Centering" stands twice in the table; the section row is the first.
        const auto it = std::find_if(m_drawn.texts.begin(), m_drawn.texts.end(), [&](const CDrawnText& t) {
            return t.text == LoadPluginString(ids[n - 1]) && t.rect.top == 126 + 60 * (n - 1);
        });
        ASSERT_NE(it, m_drawn.texts.end()) << n;
        EXPECT_EQ(it->rect.left, 60);
        // 25, or smaller where the name would not fit its row.
        EXPECT_EQ(it->fontHeight, FittingFontHeight(LoadPluginString(ids[n - 1]), 140, 25));
    }
    // One heading, seven numbers and seven names make 15, so nothing else may be drawn with the
    // list.
    EXPECT_EQ(m_drawn.texts.size(), 15u);
    m_drawn.Clear();
    // The debug view hides the list altogether, and the check is that not even an empty text is
    // recorded.
    m_text.m_Layout.debugView = true;
    m_text.DrawStepList(m_dc.get());
    EXPECT_TRUE(m_drawn.texts.empty());
}

TEST_F(PageTextTest, TheQuickListWithTheCameraTabs)
{
    // Four tabs are laid out but three cameras are set, so three labels are expected. The layout
    // may hold more tabs than the scanner has cameras.
    m_scanner.m_cameras = 3;
    // The same rectangle as in QuickEntriesShareTheListRectangle, which is why "MTF" is expected
    // at 461 again.
    m_text.m_Layout.quickList = {30, 100, 200, 520};
    m_text.m_Layout.mainAreaLeft = 220;
    m_text.m_Layout.cameraTabs = {CTextRect{226, 40, 326, 70}, CTextRect{330, 40, 430, 70},
                                  CTextRect{434, 40, 534, 70}, CTextRect{538, 40, 638, 70}};
    m_text.DrawQuickList(m_dc.get());
    EXPECT_EQ(m_drawn.Texts(), (std::vector<std::string>{"Light Path", "Focus", "Width", "Tilt", "MTF", "Camera A",
                                                         "Camera B", "Camera C"}));
    EXPECT_EQ(Drawn("MTF")->rect.top, 461);
    EXPECT_EQ(Drawn("MTF")->rect.left, 30);
    EXPECT_EQ(Drawn("Camera B")->rect, (qln::controls::GdiRect{330, 49, 430, 49 + 250}));
    EXPECT_EQ(Drawn("Camera B")->align, 1u);
    m_drawn.Clear();
    // With the quick menu off, the same call draws another set of names and no camera tabs. The
    // first half of the test relies on the flag being on when the owner is created.
    m_owner->m_bQuickMenu = false;
    m_text.DrawQuickList(m_dc.get());
    EXPECT_EQ(m_drawn.Texts(), (std::vector<std::string>{"Light Profile", "Focus Adjustment", "Camera Scan Width",
                                                         "Vertical Positioning", "4."}));
}

TEST_F(PageTextTest, QuickLightProfileAndScanWidthLabels)
{
    auto& layout = m_text.m_Layout;
    // The numbers after the flag are left, top, width and height. The first field decides whether
    // the label is drawn at all, as with "Quick Sheet" further down.
    layout.colorSelector = {true, 300, 200, 180, 150, ""};
    layout.colorBoxes = {CPageTextLayout::Box{true, 310, 240, 160, 30, "Red"},
                         CPageTextLayout::Box{true, 310, 275, 160, 30, "Green"},
                         CPageTextLayout::Box{true, 310, 310, 160, 30, "Blue"}};
    layout.optionBoxes = {CPageTextLayout::Box{true, 500, 240, 200, 40, "Quick Correct"},
                          CPageTextLayout::Box{false, 500, 290, 200, 40, "Quick Sheet"},
                          CPageTextLayout::Box{true, 500, 340, 200, 40, "Show Pattern"}};
    Step(65);
    m_text.DrawStepText(m_dc.get());
    ASSERT_TRUE(Drawn("Color"));
    EXPECT_EQ(Drawn("Color")->rect, (qln::controls::GdiRect{300, 212, 480, 462}));
    // The label starts as far to the right of its box's left edge as the box is high: 310 + 30 =
    // 340 here, and 500 + 40 = 540 for "Show Pattern". It ends at the right edge of the box, 310 +
    // 160 = 470.
    EXPECT_EQ(Drawn("Green")->rect, (qln::controls::GdiRect{340, 278, 470, 528}));
    EXPECT_EQ(Drawn("Show Pattern")->rect, (qln::controls::GdiRect{540, 348, 700, 598}));
    EXPECT_FALSE(Drawn("Quick Sheet"));

    layout.mainArea = {226, 77, 785, 775};
    layout.scanWidthScale = {300, 400, 700, 440};
    Step(67);
    m_drawn.Clear();
    m_text.DrawStepText(m_dc.get());
    ASSERT_TRUE(Drawn("Too narrow"));
    // The two labels fill the margins beside the scale: one from the main area's left edge 226 to
    // the scale's left edge 300, the other from 700 to 785. Both tops are 14 below the top of the
    // scale.
    EXPECT_EQ(Drawn("Too narrow")->rect, (qln::controls::GdiRect{226, 414, 300, 414 + 120}));
    EXPECT_EQ(Drawn("Too wide")->rect, (qln::controls::GdiRect{700, 414, 785, 414 + 120}));
    EXPECT_EQ(Drawn("Too wide")->align, 1u);
}

TEST_F(PageTextTest, DebugHeaderNamesTheStepAndThePattern)
{
    m_owner->m_Settings.ShowMeasuredData = true;
    const QColor mark(1, 2, 3);
    // The header starts at 4, 4, so the pixel one up and one left of it supplies the colour behind
    // the text.
    m_page.setPixel(3, 3, mark.rgb());
    for (int kind = 0; kind <= 10; ++kind) {
        m_data.m_iPatternKind = kind;
        Step(18);
        m_drawn.Clear();
        m_text.DrawDebugHeader(m_dc.get());
        ASSERT_EQ(m_drawn.texts.size(), 2u);
        EXPECT_EQ(m_drawn.texts[0].text, GetStepName(18));
        EXPECT_EQ(m_drawn.texts[0].rect, (qln::controls::GdiRect{4, 4, 404, 104}));
        EXPECT_EQ(m_drawn.texts[0].fontHeight, 10);
        EXPECT_TRUE(m_drawn.texts[0].opaque);
        EXPECT_EQ(m_drawn.texts[0].background, qln::controls::RefFromColor(mark));
        EXPECT_EQ(m_drawn.texts[1].text, PatternKindName(kind));
        EXPECT_EQ(m_drawn.texts[1].rect.top, 56);
    }
    // These steps show the step name alone, although a pattern kind is still set from the loop
    // before.
    for (int step : {1, 5, 11, 17}) {
        Step(step);
        m_drawn.Clear();
        m_text.DrawDebugHeader(m_dc.get());
        EXPECT_EQ(m_drawn.Texts(), std::vector<std::string>{GetStepName(step)});
    }
    m_drawn.Clear();
    // The two switches are tried one at a time: first the debug view with measured data on, then
    // measured data off with the debug view closed. Either one must be enough to leave the header
    // out.
    m_text.m_Layout.debugView = true;
    m_text.DrawDebugHeader(m_dc.get());
    m_text.m_Layout.debugView = false;
    m_owner->m_Settings.ShowMeasuredData = false;
    m_text.DrawDebugHeader(m_dc.get());
    EXPECT_TRUE(m_drawn.texts.empty());
}

TEST_F(PageTextTest, StepsWithoutTextsLogAndBeep)
{
    struct Row {
        int step;
        bool line;
    };
    // Covers both edges of the valid range 1 to 74 and values far from it, through both drawing
    // calls.
    const Row rows[] = {{0, true}, {0, false}, {75, true}, {-1, false}, {1000, true}};
    size_t beeps = 0;
    for (const Row& r : rows) {
        Step(r.step);
        m_drawn.Clear();
        if (r.line)
            m_text.DrawStepTextLine(m_dc.get(), 1);
        else
            m_text.DrawStepText(m_dc.get());
        EXPECT_TRUE(m_drawn.texts.empty());
        EXPECT_TRUE(Logged("No text for step " + std::to_string(r.step))) << r.step;
        EXPECT_EQ(m_text.m_szMessage, "No text for step " + std::to_string(r.step));
        // Exactly one beep for each failed drawing. The counter is raised inside the comparison,
        // so it also serves as the expected total after step 73.
        ASSERT_EQ(m_prompt.Beeps().size(), ++beeps);
        EXPECT_EQ(m_prompt.Beeps().back().frequencyHz, 1000);
        EXPECT_EQ(m_prompt.Beeps().back().durationMs, 100);
    }
    // The log number tells the caller apart: the three rows that draw a line give "Beep 5", the
    // two that draw a page give "Beep 4".
    EXPECT_EQ(CountLogged("Beep 5"), 3);
    EXPECT_EQ(CountLogged("Beep 4"), 2);
    // Step 73 draws nothing and stays quiet.
    Step(73);
    m_text.DrawStepText(m_dc.get());
    m_text.DrawStepTextLine(m_dc.get(), 2);
    EXPECT_TRUE(m_drawn.texts.empty());
    EXPECT_EQ(m_prompt.Beeps().size(), beeps);
}

TEST_F(PageTextTest, LongBodyTextsWarnOncePerDrawingOfThePage)
{
    Step(3);  // 6386 has 237 characters
    m_text.DrawStepText(m_dc.get());
    EXPECT_EQ(CountLogged("WARNING: IDS = 6386 Length = 237"), 1);
    m_text.DrawStepText(m_dc.get());
    // The warning is not remembered between drawings, so the same page drawn twice logs it twice.
    // With the one for 6317 that makes the 3 expected at the end.
    EXPECT_EQ(CountLogged("WARNING: IDS = 6386 Length = 237"), 2);
    // Another page's long body.
    Step(30);  // 6317, 283 characters
    m_text.DrawStepText(m_dc.get());
    EXPECT_EQ(CountLogged("WARNING: IDS = 6317 Length = 283"), 1);
    // A short page warns for nothing.
    Step(21);
    m_text.DrawStepText(m_dc.get());
    EXPECT_EQ(CountLogged("WARNING"), 3);
}

TEST_F(PageTextTest, AnIdTheTableLacksIsDrawnEmptyWithALogLine)
{
    m_text.DrawTitle(6999, m_dc.get());
    // An unknown id is still drawn, as an empty text, and does not abort the page; the log line is
    // the only sign of it.
    ASSERT_EQ(m_drawn.texts.size(), 1u);
    EXPECT_EQ(m_drawn.texts[0].text, "");
    EXPECT_TRUE(Logged("No text for string id 6999"));
}

TEST_F(PageTextTest, OpaqueTextTakesThePageColourAboveLeft)
{
    const QColor mark(90, 80, 70);
    // Position 99, 49 is diagonally next to the box at 100, 50. Setting that one pixel to another
    // colour than the page shows that the background is sampled there and not assumed.
    m_page.setPixel(99, 49, mark.rgb());
    m_text.DrawTextAt(m_dc.get(), 100, 50, "value", 20, false, 80, 2);
    ASSERT_TRUE(Drawn("value"));
    EXPECT_TRUE(Drawn("value")->opaque);
    EXPECT_EQ(Drawn("value")->background, qln::controls::RefFromColor(mark));
    // The right edge is the left plus the width, 100 + 80, and the bottom is ten font heights
    // down, 50 + 10 * 20.
    EXPECT_EQ(Drawn("value")->rect, (qln::controls::GdiRect{100, 50, 180, 250}));
    EXPECT_EQ(Drawn("value")->align, 2u);
    // The text is really drawn in the box, over that colour.
    bool inked = false;
    // A pixel counts as ink when it is neither the sampled background nor the page colour. Both
    // have to be ruled out, because the opaque fill alone would otherwise pass for text.
    for (int y = 50; y < 75 && !inked; ++y)
        for (int x = 100; x < 180 && !inked; ++x)
            inked = m_page.pixelColor(x, y) != mark && m_page.pixelColor(x, y) != QColor(200, 210, 220);
    EXPECT_TRUE(inked);
    m_text.DrawCenteredText(m_dc.get(), 10, 20, 100, "centred", 14);
    EXPECT_FALSE(Drawn("centred")->opaque);
    EXPECT_EQ(Drawn("centred")->align, 1u);
}

TEST_F(PageTextTest, TextsAreBrokenAtWordsAndClippedTenLinesDown)
{
    std::string many;
    // Thirty words at a width of 60 are meant to need more than ten lines; with less text nothing
    // would reach the lower edge, and the check below 600 would prove nothing.
    for (int i = 0; i < 30; ++i)
        many += "word ";
    // Font 10: the box ends 100 pixels below its top.
    m_text.DrawTextAt(m_dc.get(), 300, 500, many, 10, true, 60, 0);
    const QColor page(200, 210, 220);
    // Scans whole rows from top up to, but not including, bottom, and from 290 to 419, wider than
    // the box at 300 to 360, so that ink beside it is noticed too.
    auto inked = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 290; x < 420; ++x)
                if (m_page.pixelColor(x, y) != page)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(500, 512));
    EXPECT_TRUE(inked(560, 600));  // broken onto later lines
    EXPECT_FALSE(inked(600, 760)); // not below the box
    EXPECT_FALSE(inked(480, 500)); // nor above it
}

// ---------------------------------------------------------------- the string table

TEST(WizardStrings, EveryPageTextIsInTheTable)
{
    // A list of its own, independent of the step rows, so it also takes in strings that no row
    // names, such as 6207 and 6405. An id dropped from the table fails here by number.
    const int ids[] = {
        6202, 6203, 6204, 6207, 6208, 6209, 6210, 6211, 6212, 6213, 6214, 6215, 6216, 6217, 6218, 6219, 6220, 6221,
        6222, 6223, 6224, 6225, 6226, 6227, 6228, 6229, 6232, 6234, 6236, 6237, 6238, 6239, 6240, 6241, 6242, 6243,
        6244, 6245, 6246, 6248, 6249, 6250, 6251, 6252, 6253, 6255, 6256, 6257, 6260, 6264, 6265, 6266, 6267, 6268,
        6269, 6277, 6284, 6285, 6286, 6287, 6288, 6292, 6293, 6295, 6296, 6297, 6298, 6302, 6303, 6304, 6305, 6307,
        6308, 6309, 6312, 6313, 6314, 6315, 6316, 6317, 6318, 6319, 6320, 6321, 6322, 6323, 6324, 6327, 6328, 6329,
        6333, 6334, 6335, 6336, 6337, 6338, 6339, 6340, 6341, 6342, 6343, 6344, 6345, 6346, 6347, 6348, 6349, 6350,
        6351, 6352, 6353, 6354, 6356, 6357, 6358, 6359, 6360, 6361, 6362, 6363, 6364, 6365, 6367, 6368, 6370, 6371,
        6372, 6373, 6374, 6375, 6376, 6378, 6379, 6380, 6381, 6382, 6383, 6385, 6386, 6387, 6388, 6391, 6392, 6393,
        6394, 6395, 6397, 6398, 6399, 6400, 6405, 6409, 6410, 6414, 6416, 6417, 6418, 6419, 6420, 6422, 6423, 6424,
        6425, 6426, 6428, 6429, 6430, 6431, 6432, 6433, 6434, 6435, 6436, 6437, 6438, 6442, 6443, 6444,
    };
    for (int id : ids) {
        bool found = false;
        EXPECT_FALSE(LoadPluginString(id, &found).empty()) << id;
        EXPECT_TRUE(found) << id;
    }
    // Set to true beforehand, so the check below shows that the call itself reports the unknown id
    // by writing false.
    bool found = true;
    EXPECT_EQ(LoadPluginString(6205, &found), "");
    EXPECT_FALSE(found);
}

TEST(WizardStrings, TextsAreStoredWithTheirSpellingAndControlCharacters)
{
    // The texts must match byte for byte, odd spellings included, so tidying an entry of the table
    // fails here. Line ends are not uniform either: 6437 breaks with CR LF, 6302 with LF CR and
    // 6428 with LF alone, and none of them may be normalised.
    const std::pair<int, const char*> texts[] = {
        {6328, "Note: If Optical Adkjustment Pattern is inserted, but no detected message appears, then press the "
               "button 'Optical Adjustment Pattern Inserted'."},
        {6339, "The program has encountered a seroius error and can't proceed."},
        {6353, "Vertical Alingment Arm"},
        {6368, "If Focus can not be achived, then press 'Redo Rough Vertical Positioning'"},
        {6387, "NB: You can use the 'Next' button now, as these arrows does not reprecent any actual camera position."},
        {6395, "When the plate is in place, the wizard willl automaticaly perform a Software Adjustment."},
        {6437, "The wizard will now analyze the current state of the selected camera.\r\nPlease opne the Original "
               "Guide Plate and place the Optical Adjustment Pattern on the scanner, as described on back of "
               "pattern.."},
        {6302, "Camera analysis requires partial adjustment of the camera before completion.\n\rPlease loosen the 3 "
               "Camera Back Plate Fixing Screws."},
        {6428, "The Adjustment Key is placed on camera B.\nLoosen the Adjustment Key Fixing Screw enough to remove "
               "the Adjustment Key."},
        {6258, "Plese wait while test is ending..."},
        {6245, "Detecting Optical Adjustment Pattern...."},
    };
    for (const auto& [id, text] : texts)
        EXPECT_EQ(LoadPluginString(id), text) << id;
    // Only a fragment is compared for this string, so the rest of it may change without notice.
    EXPECT_NE(LoadPluginString(6375).find("regrib. Now the Camera Back Plate is loose to move, without wobbeling."),
              std::string::npos);
}

}  // namespace
}  // namespace wizardtest
