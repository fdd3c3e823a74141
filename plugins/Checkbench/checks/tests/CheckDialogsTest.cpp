// "70. Check User Confirm" and the parts of "64. Check Visually" that need no
// scanner, offscreen: the user confirm's answers, its Exit and the item's
// result on the scripted stand-in library; the visual check's display table,
// "View Mono", the slider and the pictures against approved images.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "checkbench/checks/CheckUserConfirm.h"
#include "checkbench/checks/CheckVisualDialog.h"
#include "checkbench/checks/CheckVisually.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCheckItems.h"

namespace checkdialogstest {
namespace {

using namespace qln::checkbench;
using qln::worker::CheckVisuallyParamRecord;

constexpr int kHandle = 100;

// Builds the one QApplication a process may have on first use and returns the same one afterwards.
// Every fixture that makes widgets calls it in SetUp, because a QWidget needs a living application
// object. The platform name goes into the environment before the constructor reads it, and the
// last argument 0 of setenv leaves a platform that is already set in place.
QApplication& App()
{
    // QApplication keeps a reference to argc and to the argv array, so all three are static and
    // live as long as the application does.
    static int argc = 1;
    static char name[] = "checkbench_check_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Differing pixels (any channel off by more than 8); the text glyphs are the
// machine's fonts, so a few may differ.
int DifferingPixels(const QImage& a, const QImage& b)
{
    // Pictures of different sizes give one more than the pixel count of the first, which no
    // equal-sized pair can reach: 300 x 200 gives 60001, while a full mismatch gives 60000.
    if (a.size() != b.size()) return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // A channel that is off by 8 still counts as equal, one that is off by 9 does not. The
            // pixel is counted once, however many of its channels differ.
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 ||
                std::abs(qBlue(p) - qBlue(q)) > 8)
                ++n;
        }
    return n;
}

// Compares the control's current picture with the PNG of that name and lets up to `allowed` pixels
// differ. The ASSERT lines leave only this helper, so the calling test goes on after a missing
// picture, with the failure recorded.
void ExpectApproved(const CDrawControle& control, const std::string& name, int allowed)
{
    ASSERT_NE(control.Picture(), nullptr);
    const QImage shown = control.Picture()->convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(CHECKS_APPROVED_DIR) + "/" + name + ".png");
    // With the variable set to exactly 1 the shown picture is written first and then read back
    // below, so that run renews the approved image and compares it with itself. With another
    // value, or none, the file is only read.
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    EXPECT_LE(DifferingPixels(shown, approved.convertToFormat(QImage::Format_RGB32)), allowed) << name;
}

// Runs `step` with the shown modal dialog on every poll until it returns true.
class WhileShown {
public:
    // Has to be constructed before the call that opens the modal dialog, since that call blocks
    // and only its event loop lets the timer fire. A step that returns false is called again at
    // the next poll. The timer is a member, so polling ends with this object at the latest.
    explicit WhileShown(std::function<bool(QDialog&)> step)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, step = std::move(step)] {
            // Polls that come before the dialog is up find no active modal widget, or one that is
            // still hidden, and do nothing.
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d != nullptr && d->isVisible() && step(*d)) m_poll.stop();
        });
        m_poll.start(2);
    }

private:
    QTimer m_poll;
};

// ---------------------------------------------------------------------------
// Check User Confirm

class UserConfirm : public ::testing::Test {
protected:
    // Application first, then a fresh results record: the tests compare untouched record fields as
    // well, so they need a known start.
    void SetUp() override
    {
        (void)App();
        m_results.Reset();
    }
    // Fills the texts from index 0 and sets the count to match. The list must fit into Texts;
    // entries behind it keep what they had.
    void SetLines(std::initializer_list<const char*> lines)
    {
        m_settings.TextCount = static_cast<int32_t>(lines.size());
        int k = 0;
        for (const char* t : lines) m_settings.Texts[static_cast<std::size_t>(k++)] = t;
    }
    // A click in the middle of line k's OK or Failed box, through the control.
    static void Click(CCheckUserConfirm_Dialog& dialog, int line, bool ok)
    {
        // The boxes come from the drawing class's own layout, so the click follows when the layout
        // moves. The point is in the control's coordinates, and press and release are sent there
        // directly.
        const auto box = ok ? CDraw_CheckUserConfirm::OkBox(line) : CDraw_CheckUserConfirm::FailedBox(line);
        const QPoint at((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        QTest::mousePress(&dialog.Control(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(&dialog.Control(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // The dialogs' controls carry their numeric ids as object names, and "2" is this dialog's Exit
    // button.
    static QPushButton* Exit(QDialog& d) { return d.findChild<QPushButton*>("2"); }

    // The job given to the dialog holds plain pointers to these two records. As fixture members
    // they outlive the dialogs, which are locals of the test bodies.
    UserConfirmParamRecord m_settings;
    CResults_CheckUserConfirm m_results;
};

TEST_F(UserConfirm, AnswersAreStoredAndAFailedLineGivesTheFailureCode)
{
    SetLines({"Lamp lights", "Paper feeds", "Display reads"});
    // The dialog is initialised by hand and shown without a modal loop, so the test body itself
    // can send clicks and look at the state between them.
    CCheckUserConfirm_Dialog dialog(UserConfirmJob{&m_settings, &m_results});
    dialog.OnInitDialog();
    dialog.show();
    Click(dialog, 0, true);
    Click(dialog, 1, false);
    Click(dialog, 2, true);
    Exit(dialog)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_results.m_iResult, static_cast<int32_t>(ToQlnResult(1147)));
    // The code as the unsigned number: its low 16 bits are 0x047B, which is 1147. The record holds
    // it as a signed 32-bit value, hence the cast.
    EXPECT_EQ(static_cast<uint32_t>(m_results.m_iResult), 0x8437047Bu);
    // 1 stands for OK, 0 for Failed, and 2 for a line without an answer. The job has three lines,
    // so entries 3 to 9 stay at 2.
    const int32_t expected[10] = {1, 0, 1, 2, 2, 2, 2, 2, 2, 2};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(m_results.m_iAnswer[k], expected[k]) << k;
    EXPECT_EQ(m_results.m_iValue, 0);
}

TEST_F(UserConfirm, AnUnansweredLineKeepsTheDialogOpenWithTheMessage)
{
    SetLines({"One", "Two"});
    CCheckUserConfirm_Dialog dialog(UserConfirmJob{&m_settings, &m_results});
    dialog.OnInitDialog();
    dialog.show();
    Click(dialog, 0, true);
    // A copy by value, which keeps the old pixels when the control draws itself again. Holding the
    // pointer instead would compare the new picture with itself.
    const QImage before = *dialog.Control().Picture();
    Exit(dialog)->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.DrawItem()->m_strMessage, "You must select results!");
    // The red cross at (20, h - 20).
    const QImage& after = *dialog.Control().Picture();
    // Counts pure red in the 40 x 40 square at the lower left, x 0 to 39 and y h - 40 to h - 1,
    // whose middle is the cross. More than 10 such pixels prove the cross without fixing its exact
    // shape.
    const int h = after.height();
    int red = 0;
    for (int y = h - 40; y < h; ++y)
        for (int x = 0; x < 40; ++x)
            if (after.pixel(x, y) == qRgb(255, 0, 0)) ++red;
    EXPECT_GT(red, 10);
    EXPECT_NE(before, after);
    // Escape is Exit too and still finds the line unanswered.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // The earlier refused exits leave nothing behind: once the missing line is answered, the same
    // button closes the dialog and the result is 0.
    Click(dialog, 1, true);
    Exit(dialog)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_results.m_iResult, 0);
}

TEST_F(UserConfirm, TheResultIsRecomputedAtEveryExit)
{
    SetLines({"One", "Two"});
    CCheckUserConfirm_Dialog dialog(UserConfirmJob{&m_settings, &m_results});
    dialog.OnInitDialog();
    dialog.show();
    Click(dialog, 0, false);
    // Click counts lines from 0, so the line left open here has index 1. The failure code reaches
    // the record although the dialog does not close.
    Exit(dialog)->click();  // line 2 unanswered: stays open, the failure noted
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(m_results.m_iResult, static_cast<int32_t>(ToQlnResult(1147)));
    // Changing the first answer to OK has to clear the noted failure as well. A result that only
    // gathered failures would still be 1147 at the second exit.
    Click(dialog, 0, true);
    Click(dialog, 1, true);
    Exit(dialog)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_results.m_iResult, 0);
}

TEST_F(UserConfirm, LineCountsAreCutToTheTenLines)
{
    struct Case {
        bool settings;
        int32_t count;
        int lines;
    };
    // A null settings pointer gives no lines whatever the count says, zero and negative counts
    // give none, and 12 is cut to 10.
    const Case cases[] = {{false, 3, 0}, {true, 0, 0}, {true, -4, 0}, {true, 10, 10}, {true, 12, 10}};
    for (const Case& c : cases) {
        m_settings.TextCount = c.count;
        const UserConfirmJob job{c.settings ? &m_settings : nullptr, &m_results};
        EXPECT_EQ(UserConfirmLineCount(job), c.lines) << c.count;
        // No line to answer: Exit closes at once with 0.
        if (c.lines == 0) {
            // 77 is a marker: finding 0 afterwards proves that the dialog wrote the result, not
            // that the field happened to be 0 before.
            m_results.m_iResult = 77;
            CCheckUserConfirm_Dialog dialog(job);
            dialog.OnInitDialog();
            dialog.show();
            Exit(dialog)->click();
            EXPECT_FALSE(dialog.isVisible()) << c.count;
            EXPECT_EQ(m_results.m_iResult, 0);
        }
    }
}

TEST_F(UserConfirm, TwelveLinesDrawTenAndAnEmptyTextIsALine)
{
    m_settings.TextCount = 12;
    for (auto& t : m_settings.Texts) t = "Statement";
    m_settings.Texts[4].clear();
    CCheckUserConfirm_Dialog dialog(UserConfirmJob{&m_settings, &m_results});
    dialog.OnInitDialog();
    dialog.show();
    // Ten clicks are enough to let Exit close, so the lines past the tenth need no answer. Only
    // index 4, the empty text, is marked Failed, which makes the whole result the failure code and
    // shows that an empty text can be answered like the others.
    for (int k = 0; k < 10; ++k) Click(dialog, k, k != 4);
    Exit(dialog)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(m_results.m_iResult, static_cast<int32_t>(ToQlnResult(1147)));
    EXPECT_EQ(m_results.m_iAnswer[4], 0);
    EXPECT_EQ(m_results.m_iAnswer[9], 1);
}

TEST_F(UserConfirm, WithoutAResultsRecordNothingIsStored)
{
    SetLines({"One"});
    // With a null results pointer the Failed answer has nowhere to go; Exit must still count the
    // line as answered and close.
    CCheckUserConfirm_Dialog dialog(UserConfirmJob{&m_settings, nullptr});
    dialog.OnInitDialog();
    dialog.show();
    Click(dialog, 0, false);
    Exit(dialog)->click();
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(UserConfirm, ThreeAnsweredLinesAgainstTheApprovedPicture)
{
    SetLines({"Lamp lights", "Paper feeds", "Display reads"});
    CCheckUserConfirm_Dialog dialog(UserConfirmJob{&m_settings, &m_results});
    dialog.OnInitDialog();
    dialog.show();
    Click(dialog, 0, true);
    Click(dialog, 1, false);
    // The lines contain text, so 400 pixels may differ here, whereas the slider's pictures further
    // down are compared with an allowance of 0.
    ExpectApproved(dialog.Control(), "user_confirm_three_lines", 400);
}

class UserConfirmItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        // The library gets a pointer to the fixture's own scanner. TearDown takes it out again
        // before the member is destroyed, so no later call can reach a dead object.
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    }
    void TearDown() override { InstallFakeScanner(nullptr); }
    qlntest::ScriptedScanner m_scanner;
};

TEST_F(UserConfirmItem, TheItemReturnsTheRecordsCodeOrZeroWithoutOne)
{
    UserConfirmParamRecord settings;
    settings.TextCount = 2;
    settings.Texts[0] = "One";
    settings.Texts[1] = "Two";
    CResults_CheckUserConfirm results;
    results.Reset();
    // The factory returns the base type; the cast proves which class it made and gives access to
    // the concrete item.
    std::unique_ptr<BaseTestItem> made = MakeCheckUserConfirmItem();
    auto* item = dynamic_cast<CCheckUserConfirm_Test*>(made.get());
    ASSERT_NE(item, nullptr);
    // GetName returns a string the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<std::string> name(item->GetName());
    EXPECT_EQ(*name, "70. Check User Confirm");
    item->SetHostObject(&settings);
    item->SetHostData(&results);
    // Set up before Run, which does not return until the dialog is closed. The step answers both
    // lines and presses Exit, and that lets Run return.
    WhileShown answer([](QDialog& d) {
        auto* control = d.findChild<CDrawControle*>("8039");
        // Fixed points in the control: x 50 lies in the OK column and x 160 in the Failed column,
        // y 25 on the first line and y 85 on the second. They have to move if the boxes move.
        const QPoint ok(50, 25);
        const QPoint failed(160, 85);
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, ok);
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, failed);
        d.findChild<QPushButton*>("2")->click();
        return true;
    });
    EXPECT_EQ(item->Run(kHandle), ToQlnResult(1147));
    EXPECT_EQ(results.m_iAnswer[0], 1);
    EXPECT_EQ(results.m_iAnswer[1], 0);

    // No results record: the answers go nowhere and the item gives 0.
    item->SetHostData(nullptr);
    // Both lines are marked Failed this time, so a result of 0 can only come from the missing
    // record and not from the answers.
    WhileShown fail([](QDialog& d) {
        auto* control = d.findChild<CDrawControle*>("8039");
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(160, 25));
        QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(160, 85));
        d.findChild<QPushButton*>("2")->click();
        return true;
    });
    EXPECT_EQ(item->RunDirect(kHandle), 0);
}

// ---------------------------------------------------------------------------
// Check Visually without a scanner

TEST(VisualBlackPoint, TheDisplayTableOfTheBlackPoint)
{
    struct Case {
        int blackPoint;
        std::vector<std::pair<int, int>> shown;  // value, shown value
    };
    // The rows follow (v - b) * 255 / (255 - b), rounded, with 0 for values up to the black point
    // b. For b = 180 the divisor is 75: 181 gives 3.4 and so 3, 200 gives 68, 254 gives 251.6 and
    // so 252. At b = 255 that divisor would be 0, and the whole table is 0, including the entry
    // for 255.
    const Case cases[] = {
        {0, {{0, 0}, {1, 1}, {128, 128}, {255, 255}}},
        {180, {{0, 0}, {180, 0}, {181, 3}, {200, 68}, {254, 252}, {255, 255}}},
        {255, {{0, 0}, {128, 0}, {254, 0}, {255, 0}}},
        {254, {{254, 0}, {255, 255}}},
        {-5, {{0, 0}, {1, 1}, {255, 255}}},     // cut to 0
        {300, {{0, 0}, {255, 0}}},              // cut to 255
    };
    for (const Case& c : cases) {
        const DisplayTable t = BlackPointTable(c.blackPoint);
        for (const auto& [v, s] : c.shown) EXPECT_EQ(t[static_cast<std::size_t>(v)], s) << c.blackPoint << " " << v;
    }
    // Every value of 0 is the identity; 180 is monotonic and never above 255.
    const DisplayTable identity = BlackPointTable(0);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(identity[static_cast<std::size_t>(v)], v);
    const DisplayTable t180 = BlackPointTable(180);
    for (int v = 1; v < 256; ++v) EXPECT_GE(t180[static_cast<std::size_t>(v)], t180[static_cast<std::size_t>(v - 1)]);
}

TEST(VisualBlackPoint, TheHostsBlackPointIsCutToTheTable)
{
    CheckVisuallyParamRecord settings;
    const std::pair<int, int> cases[] = {{-5, 0}, {300, 255}, {90, 90}};
    for (const auto& [given, kept] : cases) {
        // The limit is applied when the job takes the value from the settings, so each case sets
        // the field first and then builds a new job.
        settings.BlackPoint = given;
        CCheckVisually job(nullptr, &settings, nullptr);
        EXPECT_EQ(job.BlackPoint(), kept) << given;
    }
    // Without settings the job starts at a black point of 180, not at 0; tests that want an
    // unchanged picture have to set 0 themselves.
    CCheckVisually none(nullptr, nullptr, nullptr);
    EXPECT_EQ(none.BlackPoint(), 180);
}

// A colour picture of bands: red, green, blue and a grey ramp, 300 x 200.
void FillTestPicture(CPicture& picture, bool colour)
{
    const int w = 300;
    const int h = 200;
    // A failed allocation leaves only this helper, so the buffer below is never written without
    // memory behind it.
    ASSERT_TRUE(picture.AllocBlank(w, h, 50, colour ? PIC_RGB : PIC_GRAY));
    const int bpp = colour ? 3 : 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows follow each other without padding, so the offset is (y * w + x) times the bytes
            // per pixel.
            uint8_t* p = picture.m_Buffer + (static_cast<std::size_t>(y) * w + x) * bpp;
            // Runs from 0 at x = 0 to exactly 255 at x = 299, because the divisor is w - 1; x =
            // 150 gives 127, cut down from 127.9.
            const auto ramp = static_cast<uint8_t>(x * 255 / (w - 1));
            if (!colour) {
                p[0] = ramp;
                continue;
            }
            // Fifty rows to a band: y 0 to 49 ramps red, 50 to 99 green, 100 to 149 blue, and 150
            // to 199 all three. The channels that do not ramp stay at 40, so a black point above
            // 40 changes them too.
            const int band = y / 50;
            p[0] = band == 0 || band == 3 ? ramp : 40;
            p[1] = band == 1 || band == 3 ? ramp : 40;
            p[2] = band == 2 || band == 3 ? ramp : 40;
        }
    // No scan fills this picture, so its height and byte count are entered by hand: 180000 bytes
    // in colour, 60000 in grey.
    picture.m_iHeight = h;
    picture.m_iReceived = w * h * bpp;
}

class VisualDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        // The mono flag is static and outlives the dialogs. One test below ends with it set, so
        // each test starts by clearing it.
        CCheckVisualDialog::SetShowingMono(false);
    }
    static QPushButton* ButtonOf(QDialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }
};

TEST_F(VisualDialog, OpeningEnablesDoTestAndFailedAndLaysTheScrollBars)
{
    CheckVisuallyParamRecord settings;
    settings.BlackPoint = 90;
    settings.StartText = "Look at the sheet";
    CCheckVisually job(nullptr, &settings, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Check Visualy");
    // Before the first scan the operator can only start the test or fail it; OK and the two other
    // buttons have nothing to act on yet.
    EXPECT_TRUE(ButtonOf(dialog, 8031)->isEnabled());
    EXPECT_TRUE(ButtonOf(dialog, 2)->isEnabled());
    EXPECT_FALSE(ButtonOf(dialog, 1)->isEnabled());
    EXPECT_FALSE(ButtonOf(dialog, 8048)->isEnabled());
    EXPECT_FALSE(ButtonOf(dialog, 8047)->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel*>("8036")->text(), "Look at the sheet");
    // The slider starts at the host's 90, not at the job's default of 180.
    EXPECT_EQ(dialog.Slider().m_dValue, 90.0);
    EXPECT_EQ(dialog.Slider().ValueText(), "90");
    const QRect picture = dialog.PictureControl().geometry();
    const QRect h = dialog.findChild<QScrollBar*>("8033")->geometry();
    const QRect v = dialog.findChild<QScrollBar*>("8034")->geometry();
    // QRect::bottom() is the last row inside the rectangle, so bottom + 1 is the first row below
    // it: the bar touches the picture without a gap or an overlap. The same holds for right() and
    // the vertical bar.
    EXPECT_EQ(h.top(), picture.bottom() + 1);
    EXPECT_EQ(h.left(), picture.left());
    EXPECT_EQ(h.width(), picture.width());
    EXPECT_EQ(v.left(), picture.right() + 1);
    EXPECT_EQ(v.height(), picture.height());
    EXPECT_EQ(v.width(), h.height());
}

TEST_F(VisualDialog, ViewMonoDoesNothingBeforeTheFirstScanAndAlternatesAfterIt)
{
    CCheckVisually job(nullptr, nullptr, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    QPushButton* mono = ButtonOf(dialog, 8047);
    // Called directly, because the button is still disabled and a click on it would not arrive.
    dialog.OnViewMono();
    EXPECT_FALSE(CCheckVisualDialog::ShowingMono());
    EXPECT_EQ(mono->text(), "View Mono");

    // A "Do Test" without a scanner scans nothing: the pictures stay as the
    // fixture made them.
    FillTestPicture(job.m_ColorPicture, true);
    FillTestPicture(job.m_GrayPicture, false);
    ButtonOf(dialog, 8031)->click();
    ASSERT_TRUE(dialog.HaveColourPicture());
    // After "Do Test" no button stays disabled, OK included.
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(dialog.PictureItem()->Picture()->GetBytesPerPixel(), 3);
    mono->click();
    EXPECT_TRUE(CCheckVisualDialog::ShowingMono());
    // The caption names the view that the next click brings, so it reads "View RGB" while mono is
    // shown.
    EXPECT_EQ(mono->text(), "View RGB");
    EXPECT_EQ(dialog.PictureItem()->Picture()->GetBytesPerPixel(), 1);
    mono->click();
    EXPECT_FALSE(CCheckVisualDialog::ShowingMono());
    EXPECT_EQ(mono->text(), "View Mono");
    EXPECT_EQ(dialog.PictureItem()->Picture()->GetBytesPerPixel(), 3);
    // The flag is the process's: a new "Do Test" does not reset it.
    mono->click();
    ButtonOf(dialog, 8031)->click();
    EXPECT_TRUE(CCheckVisualDialog::ShowingMono());
}

TEST_F(VisualDialog, AScanThatDeliversNothingLeavesThePictureEmptyAndTheButtonsBack)
{
    CCheckVisually job(nullptr, nullptr, nullptr);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    ButtonOf(dialog, 8031)->click();
    EXPECT_FALSE(dialog.HaveColourPicture());
    // The buttons come back after an empty scan as well, so the operator can repeat the test or
    // end the dialog.
    for (int id : {1, 2, 8031, 8047, 8048}) EXPECT_TRUE(ButtonOf(dialog, id)->isEnabled()) << id;
    ASSERT_NE(dialog.PictureItem(), nullptr);
    EXPECT_FALSE(PictureHasData(*dialog.PictureItem()->Picture()));
    // Nothing to switch to, nothing to redraw with another black point.
    ButtonOf(dialog, 8047)->click();
    EXPECT_FALSE(CCheckVisualDialog::ShowingMono());
    const int before = job.BlackPoint();
    QTest::mouseClick(&dialog.SliderControl(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    EXPECT_EQ(job.BlackPoint(), before);
    // A left click zooms in, a right click out, on an empty picture too.
    QTest::mouseClick(&dialog.PictureControl(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // Nothing is compared after the two clicks; the test only requires that zooming copes with a
    // picture that has no data.
    QTest::mouseClick(&dialog.PictureControl(), Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
}

TEST_F(VisualDialog, TheSliderMovesTheBlackPointAndRedrawsThePicture)
{
    CCheckVisually job(nullptr, nullptr, nullptr);
    // Set before the dialog is built, so that slider and picture begin at 0 rather than at the
    // default of 180.
    job.SetBlackPoint(0);
    CCheckVisualDialog dialog(job);
    dialog.OnInitDialog();
    dialog.show();
    // Before a picture the slider moves only itself.
    QTest::mouseClick(&dialog.SliderControl(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 20));
    EXPECT_EQ(job.BlackPoint(), 0);

    FillTestPicture(job.m_ColorPicture, true);
    FillTestPicture(job.m_GrayPicture, false);
    ButtonOf(dialog, 8031)->click();
    ExpectApproved(dialog.PictureControl(), "visual_black_point_0", 0);
    const QImage before = *dialog.PictureControl().Picture();
    // A point in the knob range: the value (x - 25) / p, taken to the nearest integer.
    const CDrawHorizontalSlider& s = dialog.Slider();
    // Inverts the slider's formula and adds 0.5 to land on the nearest pixel. That pixel can be
    // half a pixel off, which is 0.5 / p units, so the check below accepts 179 to 181.
    const int x = CDrawHorizontalSlider::kLeft + static_cast<int>(180 * s.m_dPixelsPerUnit + 0.5);
    QTest::mouseClick(&dialog.SliderControl(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    EXPECT_EQ(job.BlackPoint(), static_cast<int>(std::lround(s.m_dValue)));
    EXPECT_NEAR(job.BlackPoint(), 180, 1);
    EXPECT_EQ(dialog.PictureItem()->m_valueMap, BlackPointTable(job.BlackPoint()));
    EXPECT_NE(*dialog.PictureControl().Picture(), before);
    // The click may have ended one step beside 180. The approved picture needs exactly that value,
    // so it is set directly and the dialog is told to redraw.
    job.SetBlackPoint(180);
    dialog.OnBlackPointChanged();
    ExpectApproved(dialog.PictureControl(), "visual_black_point_180", 0);
}

TEST_F(VisualDialog, FailedEscapeAndTheCloseBoxGiveTheFailureCode)
{
    // Every way out gets its own job and dialog, so a code left by one cannot make the next one
    // pass.
    for (int way = 0; way < 3; ++way) {
        CCheckVisually job(nullptr, nullptr, nullptr);
        CCheckVisualDialog dialog(job);
        dialog.OnInitDialog();
        dialog.show();
        if (way == 0) ButtonOf(dialog, 2)->click();
        if (way == 1) QTest::keyClick(&dialog, Qt::Key_Escape);
        if (way == 2) dialog.close();
        EXPECT_FALSE(dialog.isVisible()) << way;
        EXPECT_EQ(static_cast<uint32_t>(job.m_iResult.load()), 0x84370466u) << way;
    }
}

TEST_F(VisualDialog, OkClosesAfterTheScanAndKeepsTheResult)
{
    CCheckVisually job(nullptr, nullptr, nullptr);
    auto dialog = std::make_unique<CCheckVisualDialog>(job);
    dialog->OnInitDialog();
    dialog->show();
    FillTestPicture(job.m_ColorPicture, true);
    ButtonOf(*dialog, 8031)->click();
    // An arbitrary value put in after the scan: OK has to close without writing a result of its
    // own, unlike the three endings tested above.
    job.m_iResult = 1234;
    ButtonOf(*dialog, 1)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(job.m_iResult, 1234);
    // Destroys the dialog while the job it was given by reference is still alive.
    dialog.reset();
}

}  // namespace
}  // namespace checkdialogstest
