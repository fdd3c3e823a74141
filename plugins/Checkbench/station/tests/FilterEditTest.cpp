// The serial edit offscreen: lengths and limits, separators, fixed patterns,
// the first matching pattern's id, when typed, set and pasted text is
// judged, the colours of both states on screen, and the station's controls
// wired to the bookkeeping.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>

#include "StationRig.h"
#include "checkbench/station/FilterEdit.h"
#include "checkbench/station/StationControls.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/run_program.h"

namespace qln::checkbench {
namespace {

using controls::Rgb;

// Makes the one QApplication on the first call and returns it afterwards. QApplication keeps
// references to argc and argv, which is why they are static and not locals. The last argument 0 of
// setenv leaves a platform already chosen in the environment in place.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "station_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: the platform's devices must outlive every widget.
    static QApplication* app = new QApplication(argc, argv);
    // A fixed style keeps the drawn colours independent of the desktop the tests run on.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    return *app;
}

// Made before the widgets of a fixture.
struct WithApp {
    WithApp() { App(); }
};

class FilterEditTest : public ::testing::Test {
protected:
    // Sends one key event per character, so the text takes the way of typed input and is judged at
    // each key, unlike setText.
    void Type(const char* text) { QTest::keyClicks(&edit, text); }
    void Retype(const char* text)
    {
        edit.clear();
        Type(text);
    }
    // Declared before the edit because members are built in this order, and a widget needs a
    // living QApplication.
    WithApp app;
    CFilterEdit edit;
};

TEST_F(FilterEditTest, WithoutPatternsEveryTextIsValidAndTheLengthFree)
{
    edit.SetFilter("");
    EXPECT_TRUE(edit.Patterns().empty());
    // This is QLineEdit's own default length, so an empty filter sets no limit.
    EXPECT_EQ(edit.maxLength(), 32767);
    Type("anything at all, even this long text of more than thirty-one characters");
    EXPECT_TRUE(edit.IsValid());
    // Without patterns the id is -1 although the text is valid. The id alone therefore does not
    // tell valid from invalid; IsValid does.
    EXPECT_EQ(edit.GetMatchId(), -1);
    EXPECT_EQ(edit.FindMatch(), -1);
    // The match colours: the button colour of the application by default.
    EXPECT_EQ(edit.palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 0, 0));
}

TEST_F(FilterEditTest, FifteenQuestionMarksTakeFifteenCharactersAndNoMore)
{
    // Each question mark stands for one character. Fourteen characters are too few, the fifteenth
    // completes the match, and the sixteenth is dropped by the length limit, so text and verdict
    // stay as they were.
    edit.SetFilter("???????????????");
    EXPECT_EQ(edit.maxLength(), 15);
    Type("A1B2C3D4E5F6G7");
    EXPECT_FALSE(edit.IsValid());
    Type("H");
    EXPECT_TRUE(edit.IsValid());
    EXPECT_EQ(edit.GetMatchId(), 0);
    Type("I");
    EXPECT_EQ(edit.text().toStdString(), "A1B2C3D4E5F6G7H");
    EXPECT_TRUE(edit.IsValid());
}

TEST_F(FilterEditTest, SeparatorSlotsTakeOneCommonSeparator)
{
    // The colon in the pattern is a place for a separator, not a literal colon. The first
    // separator typed settles the others: AB-12-34 matches, while AB-12:34 mixes two kinds and
    // fails. AB:12:3 fails because it is one character short.
    edit.SetFilter("AB:??:??");
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"AB-12-34", true}, {"AB.12.34", true}, {"AB:12:34", true}, {"AB-12:34", false}, {"AB:12:3", false}};
    for (const auto& c : cases) {
        Retype(c.text);
        EXPECT_EQ(edit.IsValid(), c.valid) << c.text;
        EXPECT_EQ(edit.MatchesPattern(0), c.valid) << c.text;
    }
    // One pattern gives index 0 alone; an index past either end answers false.
    EXPECT_FALSE(edit.MatchesPattern(1));
    EXPECT_FALSE(edit.MatchesPattern(-1));
}

// A single pattern without question marks leaves nothing to enter, so SetFilter replaces the old
// text with the pattern and judges it at once. ShowFixedPattern brings that text back after a
// clear.
TEST_F(FilterEditTest, AFixedPatternFillsTheEditAndIsValidAtOnce)
{
    edit.setText("old");
    edit.SetFilter("DEFAULT_TEST___");
    EXPECT_EQ(edit.text().toStdString(), "DEFAULT_TEST___");
    EXPECT_TRUE(edit.IsFixedPattern());
    EXPECT_TRUE(edit.IsValid());
    edit.clear();
    edit.ShowFixedPattern();
    EXPECT_EQ(edit.text().toStdString(), "DEFAULT_TEST___");

    // Going from a fixed pattern to an open one empties the edit, so the fixed text cannot be
    // taken for a serial.
    edit.SetFilter("AB??");
    EXPECT_FALSE(edit.IsFixedPattern());
    EXPECT_EQ(edit.text().toStdString(), "");
    edit.setText("AB12");
    // With an open pattern there is no fixed text to show, and the call empties the edit even
    // though AB12 matched.
    edit.ShowFixedPattern();
    EXPECT_EQ(edit.text().toStdString(), "");
    // Neither pattern has a question mark, but with two of them there is no single text to fill
    // in, so this does not count as fixed.
    edit.SetFilters({1, 2}, {"ABCD", "EFGH"});
    EXPECT_FALSE(edit.IsFixedPattern());
    EXPECT_EQ(edit.text().toStdString(), "");
}

TEST_F(FilterEditTest, TheFirstMatchingPatternGivesItsId)
{
    edit.SetFilters({7, 9, 11}, {"A???", "????", "??????"});
    EXPECT_EQ(edit.maxLength(), 6);
    const struct {
        const char* text;
        int id;
    } cases[] = {{"A123", 7}, {"B123", 9}, {"B12345", 11}, {"B12", -1}};
    for (const auto& c : cases) {
        Retype(c.text);
        EXPECT_EQ(edit.GetMatchId(), c.id) << c.text;
        EXPECT_EQ(edit.IsValid(), c.id >= 0) << c.text;
    }
}

TEST_F(FilterEditTest, SetAndPastedTextIsJudgedByUpdateMatchTypedTextAtOnce)
{
    edit.SetFilter("AB??");
    edit.setText("AB12");
    EXPECT_FALSE(edit.IsValid());
    edit.UpdateMatch();
    EXPECT_TRUE(edit.IsValid());
    edit.setText("XY12");
    // XY12 does not match, but the verdict is still that of AB12, because setText does not judge.
    // Code that sets text must call UpdateMatch before it trusts IsValid.
    EXPECT_TRUE(edit.IsValid());
    edit.UpdateMatch();
    EXPECT_FALSE(edit.IsValid());

    // XY12 already fills the four places, so without the clear the pasted text would find no room.
    edit.clear();
    edit.UpdateMatch();
    QApplication::clipboard()->setText("AB34");
    edit.paste();
    edit.UpdateMatch();
    EXPECT_EQ(edit.text().toStdString(), "AB34");
    EXPECT_TRUE(edit.IsValid());

    Retype("AB5");
    EXPECT_FALSE(edit.IsValid());
    Type("6");
    EXPECT_TRUE(edit.IsValid());
}

// The colour of the edit's inside on screen, away from frame and text.
QColor InsideColour(CFilterEdit& edit)
{
    const QImage shot = edit.grab().toImage();
    // Samples near the right edge at half height. In an edit of 160 by 24 pixels this is the point
    // (154, 12), beyond the short text at the left and inside the frame.
    return shot.pixelColor(shot.width() - 6, shot.height() / 2);
}

TEST_F(FilterEditTest, TheScreenShowsTheStatesColours)
{
    edit.resize(160, 24);
    edit.SetFilter("AB??");
    edit.SetMatchBkColor(Rgb(0, 255, 0));
    edit.SetNoMatchBkColor(Rgb(240, 240, 240));
    edit.SetMatchTextColor(Rgb(0, 0, 128));
    edit.SetNoMatchTextColor(Rgb(128, 0, 0));
    edit.show();
    Type("AB");
    EXPECT_EQ(InsideColour(edit), QColor(240, 240, 240));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(128, 0, 0));
    Type("12");
    EXPECT_EQ(InsideColour(edit), QColor(0, 255, 0));
    EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(0, 0, 128));
    // A colour changed while a state shows is shown at once.
    edit.SetMatchBkColor(Rgb(10, 20, 30));
    // No key was typed and no text set since the last check, so the setter itself must have
    // repainted the matching state.
    EXPECT_EQ(InsideColour(edit), QColor(10, 20, 30));
    edit.hide();
}

// Stands in for the program starter: it notes each command and reports success without starting
// anything. Run passes on to Start, so both kinds of call end up in one list.
class RecordingRunner : public plat::IProgramRunner {
public:
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        plat::RunResult result;
        result.started = true;
        return result;
    }
    std::vector<std::vector<std::string>> started;
};

TEST(StationControls, DriveTheDialogsSerialEntry)
{
    // There is no fixture here to make the QApplication, and the dialog needs one.
    App();
    stationtest::ScratchFolder dir;
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    QDialog dialog;
    // The dialog owns the three widgets. It is declared before the controls and the station, so
    // those two are destroyed first and never refer to deleted widgets.
    auto* edit = new CFilterEdit(&dialog);
    auto* next = new QPushButton("Continue", &dialog);
    auto* status = new QLabel(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addWidget(next);
    layout->addWidget(status);
    CStationControls controls(*edit, *next, *status);
    CStationBookkeeping::Seams seams;
    seams.programPath = dir / "bin/StationHost";
    CStationBookkeeping station(controls, {}, seams);
    // The station takes the controls in its constructor, so the controls can learn of the station
    // only afterwards.
    controls.Attach(station);
    station.SetLogRoots(dir / "logs", "");
    dialog.show();

    station.ReadFromIniFile();  // no host ini: the defaults
    station.SetUpSerialEntry();
    EXPECT_EQ(edit->maxLength(), 15);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(240, 240, 240));
    // Each key reaches the station through textChanged. The first fourteen leave the serial too
    // short; the fifteenth makes it valid, which enables Continue and stores it as the last valid
    // serial.
    QTest::keyClicks(edit, "A1B2C3D4E5F6G7H");
    EXPECT_TRUE(next->isEnabled());
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0, 255, 0));
    EXPECT_EQ(station.LastValidSerial(), "A1B2C3D4E5F6G7H");

    // Program-set text goes through the change notification as well.
    station.PrepareSerialNo();
    EXPECT_EQ(edit->text().toStdString(), "");
    EXPECT_FALSE(next->isEnabled());
    station.ReuseSerialNo();
    EXPECT_EQ(edit->text().toStdString(), "A1B2C3D4E5F6G7H");
    EXPECT_TRUE(next->isEnabled());

    ASSERT_EQ(station.DetermineOutputPaths(), 0);
    EXPECT_EQ(status->text().toStdString(), "Log to: " + station.LogFolder());
    // A widget counts as visible only while its parents are shown, so this also relies on the
    // dialog having been shown above.
    EXPECT_TRUE(status->isVisible());
    RecordingRunner explorer;
    SetExplorerSeamForTesting(&explorer, nullptr);
    // Qt sends the presses and releases along with the double click. The event filter answers to
    // the double click alone, hence exactly one start.
    QTest::mouseDClick(status, Qt::LeftButton);
    // Taken back before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the seam pointing at the destroyed local runner.
    SetExplorerSeamForTesting(nullptr, nullptr);
    ASSERT_EQ(explorer.started.size(), 1u);
    EXPECT_EQ(explorer.started[0], (std::vector<std::string>{"xdg-open", station.LogFolder()}));
    dialog.hide();
}

}  // namespace
}  // namespace qln::checkbench
