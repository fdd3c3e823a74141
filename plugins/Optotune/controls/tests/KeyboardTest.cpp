// The on-screen keyboard offscreen: a real QLineEdit as the target, clicks
// through the hooks, pixels of the cached picture, texts through the draw
// recorder, the notifications through a recording callback, and the print.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "TestControlSupport.h"
#include "optotune/controls/KeyboardControl.h"
#include "optotune/controls/TestControlMath.h"

namespace {

using namespace optotunetest;
using qln::optotune::C593_Keyboard_Control;
using qln::optotune::kRed;
namespace oc = qln::optotune;

// Differs from the black, white and red that the tests look for, so a background pixel can't be
// mistaken for an outline, a page margin or an arrow.
constexpr COLORREF kBackground = Rgb(100, 250, 30);

// Gives the middle of a key's rectangle: the keypad's delete key, 500 to 594 by 0 to 94, gives
// (547, 47). A missing key is recorded as a failure and yields a point off the control, so the
// test carries on without dereferencing null.
QPoint Centre(const C593_Keyboard_Control& kb, int index)
{
    const auto* key = kb.Key(index);
    EXPECT_NE(key, nullptr) << index;
    if (!key)
        return {-100, -100};
    return {(key->m_rcKey.left + key->m_rcKey.right) / 2, (key->m_rcKey.top + key->m_rcKey.bottom) / 2};
}

// Finds the first key whose current text matches exactly, or gives -1. The text changes with the
// case: after Caps the key is found as "q" and no longer as "Q".
int IndexOf(const C593_Keyboard_Control& kb, const std::string& text)
{
    for (int i = 0; i < kb.KeyCount(); ++i)
        if (kb.Key(i)->m_strText == text)
            return i;
    return -1;
}

// Fixture holding one keyboard, its target field and what it reports. A test sets the group flags
// it wants first and then calls Make, which draws. The field is declared before the keyboard and
// so is destroyed after it.
struct Keyboard : ::testing::Test {
    // Configures the keyboard, sizes it and paints it once. The recorder is cleared after Host and
    // just before the redraw, so the texts a test finds come from that single paint.
    void Make(int layout, int w, int h)
    {
        kb.m_iLayout = layout;
        kb.m_crBackground = kBackground;
        kb.m_pTargetEdit = &edit;
        kb.SetNotify([this](const std::string& text) { notes.push_back(text); });
        Host(kb, w, h);
        recording.texts.Clear();
        kb.Redraw();
    }
    // Calls the release handler directly. Keys and areas act on button up, so no press has to come
    // first.
    void Click(QPoint p) { kb.OnLButtonUp(0, p); }
    void Type(const std::string& text) { Click(Centre(kb, IndexOf(kb, text))); }
    std::string Text() const { return edit.text().toStdString(); }
    controlstest::Recording recording;
    QLineEdit edit;
    C593_Keyboard_Control kb;
    std::vector<std::string> notes;
};

// ---- Keypad ---------------------------------------------------------------------

TEST_F(Keyboard, KeypadTypesDigitsAndDeletesIntoTheTarget)
{
    kb.m_bShowDelete = true;
    Make(oc::kKeypad, 600, 200);
    // Ten digits and the delete key. Delete has index 5 and closes the first row after 1 to 5, so
    // 6 opens the second row. Special keys the layout doesn't have keep the index -1.
    ASSERT_EQ(kb.KeyCount(), 11);
    EXPECT_EQ(kb.m_iDeleteKey, 5);
    EXPECT_EQ(kb.Key(5)->m_strText, "<-");
    EXPECT_EQ(kb.Key(5)->m_rcKey, (qln::controls::GdiRect{500, 0, 594, 94}));
    EXPECT_EQ(kb.m_iCapsKey, -1);
    EXPECT_EQ(kb.m_iEnterKey, -1);
    EXPECT_EQ(kb.m_iSpaceKey, -1);
    EXPECT_TRUE(kb.m_bShowDigits);

    Type("1");
    Type("2");
    Type("3");
    EXPECT_EQ(Text(), "123");
    EXPECT_EQ(edit.cursorPosition(), 3);
    Click({550, 50});
    EXPECT_EQ(Text(), "12");
    EXPECT_EQ(edit.cursorPosition(), 2);
    edit.clear();
    // Delete on an empty field must leave it empty.
    Click({550, 50});
    EXPECT_EQ(Text(), "");
    // The gap between keys and the keys' right and bottom edges hit nothing.
    for (QPoint p : {QPoint(96, 50), QPoint(94, 50), QPoint(50, 94), QPoint(50, 97), QPoint(596, 50)})
        Click(p);
    EXPECT_EQ(Text(), "");
    // The left and top edges do belong to a key: this is the exact corner of the first key in the
    // second row.
    Click({0, 100});
    EXPECT_EQ(Text(), "6");
    // Digits and delete change the field directly and send no notification.
    EXPECT_TRUE(notes.empty());
}

TEST_F(Keyboard, KeypadDrawsEachVisibleKeyWithItsTextAndOutline)
{
    kb.m_bShowDelete = true;
    Make(oc::kKeypad, 600, 200);
    const auto* one = recording.texts.Find("1");
    ASSERT_NE(one, nullptr);
    // The text is anchored one pixel right of and below the nominal point: (0 + 94) / 2 + 1 = 48
    // across and 20 / 2 + 1 = 11 down.
    EXPECT_EQ(one->x, (0 + 94) / 2 + 1);
    EXPECT_EQ(one->y, 0 + 20 / 2 + 1);
    EXPECT_EQ(one->fontHeight, 20);
    EXPECT_EQ(one->face, "Microsoft Sans Serif");
    EXPECT_EQ(one->colour, kBlack);
    EXPECT_NE(recording.texts.Find("<-"), nullptr);
    EXPECT_NE(recording.texts.Find("0"), nullptr);
    // Outlines at the key edges, the background in the gaps.
    EXPECT_EQ(PixelOf(kb, 50, 0), kBlack);
    // The outline's right side is painted at x = 94, the very column where a click no longer hits
    // the key. The next key's outline starts at x = 100.
    EXPECT_EQ(PixelOf(kb, 94, 50), kBlack);
    EXPECT_EQ(PixelOf(kb, 50, 94), kBlack);
    EXPECT_EQ(PixelOf(kb, 100, 50), kBlack);
    EXPECT_EQ(PixelOf(kb, 97, 50), kBackground);
    EXPECT_EQ(PixelOf(kb, 50, 97), kBackground);
    // A point inside the key, away from its text and outline: the key's face shows the control's
    // background.
    EXPECT_EQ(PixelOf(kb, 20, 80), kBackground);
}

TEST_F(Keyboard, WithoutATargetOrAfterItsDeletionNoKeyTypes)
{
    Make(oc::kKeypad, 600, 200);
    kb.m_pTargetEdit = nullptr;
    Type("1");
    Click({550, 50});
    EXPECT_EQ(Text(), "");
    auto other = std::make_unique<QLineEdit>();
    kb.m_pTargetEdit = other.get();
    Type("7");
    EXPECT_EQ(other->text().toStdString(), "7");
    other.reset();  // the owner deletes its field
    // The keyboard's pointer to its field becomes null by itself when the field is destroyed, so
    // the clicks that follow find no target and not a dangling one.
    EXPECT_EQ(kb.m_pTargetEdit.data(), nullptr);
    Type("8");
    Click({550, 50});
    EXPECT_TRUE(notes.empty());
}

// ---- Full keyboard ---------------------------------------------------------------

struct FullKeyboard : Keyboard {
    FullKeyboard()
    {
        // The groups are switched on before Make because Make does the first paint, and the tests
        // read the texts of that paint.
        kb.m_bShowLetters = kb.m_bShowSigns = kb.m_bShowDelete = kb.m_bShowSpace = true;
        kb.m_bShowStar = kb.m_bShowEnter = kb.m_bShowCaps = true;
        Make(oc::kFullKeyboard, 1500, 500);
    }
};

TEST_F(FullKeyboard, KeysOf94AtAPitchOf100)
{
    // The indices of the four long keys are fixed by the layout, and the tests below click them by
    // number. Space, at 43, is the last of the 44 keys.
    ASSERT_EQ(kb.KeyCount(), 44);
    EXPECT_EQ(kb.m_iCapsKey, 22);
    EXPECT_EQ(kb.m_iDeleteKey, 11);
    EXPECT_EQ(kb.m_iEnterKey, 33);
    EXPECT_EQ(kb.m_iSpaceKey, 43);
    const auto& q = kb.Key(IndexOf(kb, "Q"))->m_rcKey;
    const auto& w = kb.Key(IndexOf(kb, "W"))->m_rcKey;
    EXPECT_EQ(q.right - q.left, 94);
    EXPECT_EQ(q.bottom - q.top, 94);
    // The pitch is the key's 94 pixels plus a gap of 6.
    EXPECT_EQ(w.left - q.left, 100);
    for (const char* t : {"Caps", "Enter", "Space", "<--Delete", "Q", "*", "-"})
        EXPECT_NE(recording.texts.Find(t), nullptr) << t;
}

TEST_F(FullKeyboard, CapsTwiceRestoresTheCaseAndLeavesTheLongKeys)
{
    Type("Q");
    Click(Centre(kb, 22));
    EXPECT_FALSE(kb.m_bUpperCase);
    EXPECT_EQ(kb.Key(12)->m_strText, "q");
    EXPECT_EQ(kb.Key(34)->m_strText, "z");
    // Caps changes the letters only. Digits stay as they are, and the long keys keep their labels,
    // which would otherwise turn into "caps" or "space".
    EXPECT_EQ(kb.Key(0)->m_strText, "1");
    EXPECT_EQ(kb.Key(22)->m_strText, "Caps");
    EXPECT_EQ(kb.Key(43)->m_strText, "Space");
    Type("q");
    // The lower case has to reach the picture too, not just the stored key texts.
    recording.texts.Clear();
    kb.Redraw();
    EXPECT_NE(recording.texts.Find("a"), nullptr);
    Click(Centre(kb, 22));
    EXPECT_TRUE(kb.m_bUpperCase);
    EXPECT_EQ(kb.Key(12)->m_strText, "Q");
    const std::pair<int, const char*> longKeys[] = {{11, "<--Delete"}, {22, "Caps"}, {33, "Enter"}, {43, "Space"}};
    for (const auto& [index, text] : longKeys)
        EXPECT_EQ(kb.Key(index)->m_strText, text);
    EXPECT_EQ(Text(), "Qq");
    EXPECT_TRUE(notes.empty());
}

TEST_F(FullKeyboard, EnterNotifiesSpaceAppendsABlankDeleteDropsOne)
{
    edit.setText("ab");
    Click(Centre(kb, 33));
    ASSERT_EQ(notes, std::vector<std::string>{"ENTER"});
    EXPECT_EQ(Text(), "ab");
    // Space adds a blank and not its label, unlike the sign keys below, which add the text they
    // show.
    Click(Centre(kb, 43));
    EXPECT_EQ(Text(), "ab ");
    Type("+");
    Type("*");
    Type(".");
    EXPECT_EQ(Text(), "ab +*.");
    Click(Centre(kb, 11));
    EXPECT_EQ(Text(), "ab +*");
    // The cursor follows the shortened text to its end: "ab +*" has five characters.
    EXPECT_EQ(edit.cursorPosition(), 5);
    // An empty callback keeps the installed one.
    EXPECT_TRUE(kb.SetNotify({}));
    Click(Centre(kb, 33));
    // The second Enter still arrives in notes, which shows that the empty callback was accepted
    // without replacing the installed one.
    EXPECT_EQ(notes.size(), 2u);
}

TEST_F(FullKeyboard, TextLongerThan999IsCutByTheNextKey)
{
    const QString longText(1200, QChar('x'));
    // The field's own limit is set well above 1200, so the cut seen below can only come from the
    // keyboard.
    edit.setMaxLength(5000);
    edit.setText(longText);
    Type("1");
    EXPECT_EQ(edit.text().size(), 999);
    // The new digit is appended first and then cut off with the rest: of 1201 characters the first
    // 999 remain, all of them x. With 998 characters there is room for one more, and the digit
    // stays.
    EXPECT_EQ(edit.text(), longText.left(999));
    EXPECT_EQ(edit.cursorPosition(), 999);
    edit.setText(QString(998, QChar('y')));
    Type("2");
    EXPECT_EQ(edit.text().size(), 999);
    EXPECT_TRUE(edit.text().endsWith(QChar('2')));
}

TEST_F(Keyboard, AKeyOfAGroupSwitchedOffIsNotDrawnButStillTypes)
{
    Make(oc::kFullKeyboard, 1500, 500);  // only the digits, switched on by the first draw
    EXPECT_NE(recording.texts.Find("5"), nullptr);
    EXPECT_EQ(recording.texts.Find("Q"), nullptr);
    EXPECT_EQ(recording.texts.Find("Caps"), nullptr);
    // A hidden group's keys still exist with their rectangles; only the visible flag is off.
    // Painting heeds the flag, while hit testing doesn't.
    EXPECT_FALSE(kb.Key(IndexOf(kb, "Q"))->m_bVisible);
    const auto& q = kb.Key(IndexOf(kb, "Q"))->m_rcKey;
    // The middle of the key's top edge, where its outline would run if it were drawn.
    EXPECT_EQ(PixelOf(kb, (q.left + q.right) / 2, q.top), kBackground);
    Type("Q");
    Type("5");
    EXPECT_EQ(Text(), "Q5");
}

// ---- Panel map ---------------------------------------------------------------------

struct Panel : Keyboard {
    // At 241 by 361 pixels both units come out at exactly 20.0, so the areas have whole pixel
    // positions that the tests can name.
    Panel() { Make(oc::kPanelMap, 241, 361); }
    COLORREF Lit() const { return oc::HighlightColour(kBackground); }
};

TEST_F(Panel, AreasAtTheirScaledPositionsWithTwoHighlighted)
{
    EXPECT_TRUE(kb.m_bPanelBuilt);
    // Fourteen areas but only twelve labels: the up and down areas carry arrows in place of text.
    EXPECT_EQ(kb.m_iAreaCount, 14);
    EXPECT_DOUBLE_EQ(kb.m_dUnitX, 20.0);
    EXPECT_DOUBLE_EQ(kb.m_dUnitY, 20.0);
    struct Label {
        const char* text;
        int x, y;
    } labels[] = {{"Alignment", 60, 30},    {"Stitching", 180, 30}, {"BC", 40, 100},      {"CD", 120, 90},
                  {"DE", 200, 100},         {"AB", 30, 180},        {"EF", 210, 180},     {"GH", 40, 260},
                  {"Rescan", 120, 270},     {"FG", 200, 260},       {"Toggle Marker", 60, 330},
                  {"Toggle Zoom", 180, 330}};
    for (const auto& l : labels) {
        const auto* t = recording.texts.Find(l.text);
        ASSERT_NE(t, nullptr) << l.text;
        EXPECT_EQ(t->x, l.x) << l.text;
        // The text starts half a font height above the label's centre: a centre at y = 30 puts it
        // at 20.
        EXPECT_EQ(t->y, l.y - 20 / 2) << l.text;
        EXPECT_EQ(t->colour, kBlack) << l.text;
    }
    EXPECT_EQ(recording.texts.texts.size(), 12u);
    // Fills: Stitching and AB in the highlight (green + 20), the others plain.
    EXPECT_EQ(PixelOf(kb, 230, 10), Lit());
    EXPECT_EQ(PixelOf(kb, 10, 190), Lit());
    EXPECT_EQ(PixelOf(kb, 10, 10), kBackground);
    EXPECT_EQ(PixelOf(kb, 220, 190), kBackground);
    // Outlines in a black three-pixel pen: Alignment's right edge at x = 120.
    EXPECT_EQ(PixelOf(kb, 120, 20), kBlack);
    // The three-pixel pen is centred on the edge, so it reaches one pixel past x = 120.
    EXPECT_EQ(PixelOf(kb, 121, 20), kBlack);
    // The red arrows on the up and down areas.
    EXPECT_EQ(PixelOf(kb, 120, 160), kRed);
    EXPECT_EQ(PixelOf(kb, 120, 200), kRed);
}

TEST_F(Panel, TheRadioAreasFlipTogether)
{
    Click({10, 10});
    // The number in the notification is the area's index.
    EXPECT_EQ(notes, std::vector<std::string>{"SBID 0"});
    EXPECT_TRUE(kb.m_aAreas[0].m_bHighlighted);
    EXPECT_FALSE(kb.m_aAreas[1].m_bHighlighted);
    // No redraw is called here: the click has repainted the picture itself.
    EXPECT_EQ(PixelOf(kb, 10, 10), Lit());
    EXPECT_EQ(PixelOf(kb, 230, 10), kBackground);
    // Both highlighted: they flip all the same.
    kb.m_aAreas[1].m_bHighlighted = true;
    Click({230, 10});
    // Each of the two flags is inverted on its own; the clicked area isn't simply selected. Two
    // set flags therefore both end up cleared.
    EXPECT_FALSE(kb.m_aAreas[0].m_bHighlighted);
    EXPECT_FALSE(kb.m_aAreas[1].m_bHighlighted);
    EXPECT_EQ(notes.back(), "SBID 1");
    // Inside Alignment's lower triangle, and just below it (CD's box).
    Click({10, 60});
    EXPECT_EQ(notes.back(), "SBID 0");
    Click({110, 68});
    EXPECT_EQ(notes.back(), "SBID 3");
}

TEST_F(Panel, UpAndDownStepTheSelectedPairsValue)
{
    kb.m_aAreas[oc::kAreaAB].m_bHighlighted = false;  // no pair: AB all the same
    Click({120, 150});
    EXPECT_EQ(notes.back(), "SBID 6");
    // A pair starts at -1001, and one step up gives -1000. With no pair highlighted the step goes
    // to AB.
    EXPECT_EQ(kb.m_aAreas[oc::kAreaAB].m_iValue, -1000);
    recording.texts.Clear();
    kb.Redraw();
    const auto* value = recording.texts.Find("-1000");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->x, 30);
    // Once there is a value it takes the place at y = 180 and the label moves up to 160; a label
    // on its own stands at 170.
    EXPECT_EQ(value->y, 180);
    const auto* label = recording.texts.Find("AB");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->y, 180 - 20);
    Click({120, 210});
    EXPECT_EQ(notes.back(), "SBID 7");
    EXPECT_EQ(kb.m_aAreas[oc::kAreaAB].m_iValue, -1001);
    recording.texts.Clear();
    kb.Redraw();
    // Stepping down returns to -1001, which stands for no value: it is kept in the area but not
    // drawn.
    EXPECT_EQ(recording.texts.Find("-1001"), nullptr);
}

TEST_F(Panel, APairClickHighlightsOnlyThatPair)
{
    Click({220, 190});
    EXPECT_EQ(notes, std::vector<std::string>{"SBID 8"});
    for (int i : oc::kPairAreas)
        EXPECT_EQ(kb.m_aAreas[static_cast<size_t>(i)].m_bHighlighted, i == oc::kAreaEF) << i;
    // Choosing a pair leaves the Alignment and Stitching highlights alone, as those form a group
    // of their own.
    EXPECT_TRUE(kb.m_aAreas[oc::kAreaStitching].m_bHighlighted);
    EXPECT_EQ(kb.GetSelectedPair(), oc::kAreaEF);
    EXPECT_EQ(PixelOf(kb, 220, 190), Lit());
    EXPECT_EQ(PixelOf(kb, 10, 190), kBackground);
    // With EF selected the two clicks raise its value from -1001 to -999. It appears at index 4,
    // since the values come out in the order AB, BC, CD, DE, EF, FG, GH.
    Click({120, 150});
    Click({120, 150});
    int32_t values[7] = {};
    kb.GetPairValues(values);
    EXPECT_EQ(std::vector<int32_t>(values, values + 7),
              (std::vector<int32_t>{-1001, -1001, -1001, -1001, -999, -1001, -1001}));
    kb.m_aAreas[oc::kAreaGH].m_iValue = 7;
    kb.m_aAreas[oc::kAreaBC].m_iValue = 2;
    kb.GetPairValues(values);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[6], 7);
    // The buttons without a local change report all the same.
    Click({120, 280});
    Click({60, 350});
    Click({230, 350});
    EXPECT_EQ(notes.back(), "SBID 13");
    // One pair click, two steps up and three buttons make six notifications.
    EXPECT_EQ(notes.size(), 6u);
}

TEST_F(Panel, DisabledOrHiddenAreasReportNothing)
{
    recording.texts.Clear();
    // The call repaints by itself: the recorder was cleared just before, and the grey texts are
    // found without a redraw.
    kb.SetPanelEnabled(false);
    ASSERT_NE(recording.texts.Find("Alignment"), nullptr);
    for (const auto& t : recording.texts.texts)
        if (t.text == "Alignment")
            EXPECT_EQ(t.colour, 0x7F7F7Fu);
    EXPECT_EQ(PixelOf(kb, 120, 160), 0x646464u);
    Click({10, 10});
    Click({220, 190});
    Click({120, 150});
    EXPECT_TRUE(notes.empty());
    // A disabled panel drops the click altogether: no report is sent, and the value isn't stepped
    // either.
    EXPECT_EQ(kb.m_aAreas[oc::kAreaAB].m_iValue, -1001);
    kb.SetPanelEnabled(true);
    // Hiding an area's label also takes the area out of hit testing, while its neighbour AB goes
    // on reporting.
    kb.m_aAreas[oc::kAreaEF].m_bShowLabel = false;
    Click({220, 190});
    EXPECT_TRUE(notes.empty());
    Click({10, 190});
    EXPECT_EQ(notes, std::vector<std::string>{"SBID 5"});
}

TEST_F(Keyboard, ThePanelMapIgnoresTheKeyGroups)
{
    kb.m_bShowLetters = kb.m_bShowSigns = kb.m_bShowDelete = kb.m_bShowSpace = true;
    kb.m_bShowStar = kb.m_bShowEnter = kb.m_bShowCaps = true;
    Make(oc::kPanelMap, 241, 361);
    EXPECT_EQ(kb.KeyCount(), 0);
    EXPECT_EQ(recording.texts.Find("Q"), nullptr);
    EXPECT_EQ(recording.texts.Find("Caps"), nullptr);
    // The same twelve labels as on a panel with no group switched on.
    EXPECT_EQ(recording.texts.texts.size(), 12u);
}

// ---- Layouts and bad input ----------------------------------------------------------

TEST_F(Keyboard, ALayoutChangeAfterTheFirstDrawKeepsTheKeys)
{
    Make(oc::kKeypad, 600, 200);
    kb.m_iLayout = oc::kPanelMap;
    kb.Redraw();
    // The keys built for the keypad survive the change, and the panel is built beside them. The
    // current layout number decides which of the two a click reaches, so switching back makes the
    // keys work again.
    EXPECT_EQ(kb.KeyCount(), 11);
    EXPECT_TRUE(kb.m_bPanelBuilt);
    Click({50, 50});  // the panel, not key "1" (Alignment at this size)
    EXPECT_EQ(Text(), "");
    ASSERT_EQ(notes.size(), 1u);
    kb.m_iLayout = oc::kKeypad;
    kb.Redraw();
    Click({50, 50});
    EXPECT_EQ(Text(), "1");
}

// Runs the fixture with layout numbers that match none of the three layouts. Nothing is built for
// them, so there is nothing to draw or hit.
class BadLayout : public Keyboard, public ::testing::WithParamInterface<int> {};

TEST_P(BadLayout, DrawsTheBackgroundOnlyAndTakesNoClick)
{
    Make(GetParam(), 600, 200);
    EXPECT_EQ(kb.KeyCount(), 0);
    EXPECT_FALSE(kb.m_bPanelBuilt);
    EXPECT_TRUE(recording.texts.texts.empty());
    EXPECT_EQ(PixelOf(kb, 50, 50), kBackground);
    EXPECT_EQ(PixelOf(kb, 550, 150), kBackground);
    for (QPoint p : {QPoint(50, 50), QPoint(550, 50), QPoint(10, 10)})
        Click(p);
    EXPECT_EQ(Text(), "");
    EXPECT_TRUE(notes.empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, BadLayout, ::testing::Values(3, -1));

TEST_F(Keyboard, AControlOfNoSizeDrawsAndClicksWithoutFault)
{
    for (int layout : {oc::kFullKeyboard, oc::kKeypad, oc::kPanelMap}) {
        // A new control for each layout, as keys once built are kept when the layout changes.
        C593_Keyboard_Control small;
        small.m_iLayout = layout;
        small.m_pTargetEdit = &edit;
        Host(small, 0, 0);
        small.Redraw();
        small.OnLButtonUp(0, {0, 0});
        small.OnLButtonUp(0, {-1, -1});
    }
    // There is nothing to compare at size zero; the test passes by getting here without a crash.
    SUCCEED();
}

// ---- Printing --------------------------------------------------------------------

TEST_F(Keyboard, PrintsTheHeaderLinesAboveThePictureOfTheFullWidth)
{
    kb.m_bShowDelete = true;
    Make(oc::kKeypad, 600, 200);
    kb.m_pTextArray = {"Scanner 593 serial 12", "Camera B"};
    QImage page(1000, 1400, QImage::Format_RGB32);
    page.fill(Qt::white);
    recording.texts.Clear();
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter painter(&page);
        kb.PrintContent(&painter, 0);
    }
    const int fh = 1400 / 72;
    const auto* first = recording.texts.Find("Scanner 593 serial 12");
    const auto* second = recording.texts.Find("Camera B");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->x, 100);
    EXPECT_EQ(first->y, 70);
    EXPECT_EQ(second->y, 70 + fh);
    EXPECT_EQ(first->face, "Courier New");
    // The line height is 1400 / 72 = 19 in whole numbers. Below the margin of 70 come two header
    // lines and two blank ones, so the picture starts at 70 + 38 + 38 = 146.
    const int top = 70 + 2 * fh + 2 * fh;
    const oc::PicturePlacement place = oc::PlaceControlPicture(1000, 1400, 600, 200, top, false);
    EXPECT_EQ(place.x, 100);
    EXPECT_EQ(place.width, 800);
    EXPECT_EQ(place.height, 800 * 200 / 600);
    // The gap between keys 1 and 2 (x = 97) shows the background; the
    // margins stay white.
    const double s = 800.0 / 600.0;
    // The picture is enlarged by 800 / 600, so the gap from 94 to 100 lands at about 125 to 133
    // and x = 97 falls at 129, well inside it.
    EXPECT_EQ(PixelOf(page, place.x + static_cast<int>(97 * s), place.y + static_cast<int>(50 * s)), kBackground);
    EXPECT_EQ(PixelOf(page, place.x - 3, place.y + 20), kWhite);
    EXPECT_EQ(PixelOf(page, place.x + place.width + 3, place.y + 20), kWhite);
    EXPECT_EQ(PixelOf(page, place.x + 20, place.y + place.height + 3), kWhite);
    EXPECT_EQ(PixelOf(page, place.x + 20, top - 3), kWhite);
}

TEST(KeyboardPrintJob, PrintsOneDocumentOrNothingWhenCancelled)
{
    QTemporaryDir dir;
    // The second argument makes the dialog answer with cancel; the other dialog below relies on
    // the default.
    controlstest::PdfPrintDialog cancel(dir.filePath("no.pdf").toStdString(), false);
    {
        // This recording ends with its block, before the second one is set up, so the two runs
        // don't mix their texts or documents.
        controlstest::Recording recording(&cancel);
        C593_Keyboard_Control kb;
        kb.m_iLayout = oc::kKeypad;
        Host(kb, 300, 100);
        kb.m_pTextArray = {"Header"};
        kb.Print();
        EXPECT_EQ(cancel.shown, 1);
        EXPECT_TRUE(recording.journal.documents.empty());
        EXPECT_EQ(recording.texts.Find("Header"), nullptr);
        // Cancelling must also clear the printing flag.
        EXPECT_FALSE(kb.m_bPrinting);
    }
    controlstest::PdfPrintDialog accept(dir.filePath("yes.pdf").toStdString());
    controlstest::Recording recording(&accept);
    C593_Keyboard_Control kb;
    kb.m_iLayout = oc::kKeypad;
    Host(kb, 300, 100);
    kb.m_pTextArray = {"Header one", "Header two"};
    kb.Print();
    ASSERT_EQ(recording.journal.documents.size(), 1u);
    EXPECT_EQ(recording.journal.documents[0].name, "Printing Qln Test Document");
    EXPECT_TRUE(recording.journal.documents[0].ended);
    const auto* header = recording.texts.Find("Header two");
    ASSERT_NE(header, nullptr);
    // The text has to have been drawn on the printer and not only on the screen picture.
    EXPECT_TRUE(header->onPrinter);
    EXPECT_TRUE(QFileInfo(dir.filePath("yes.pdf")).size() > 0);
}

// ---- The 593 dialog's set-up, in a small host -------------------------------------

// What the oscilloscope dialog does with its keyboard: edit 1131 the target,
// the delete group on, the keypad, a callback that ignores what it gets; the
// edit fields become the target when they take the focus; at paint time the
// controls with a plain background take the dialog's colour at (3, 3).
class KeyboardHost : public QWidget {
public:
    KeyboardHost()
    {
        resize(700, 300);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(12, 34, 56));
        setPalette(p);
        // Without this the palette's window colour might not be painted, and the grab in
        // GiveBackground would not pick it up.
        setAutoFillBackground(true);
        edit1131.setParent(this);
        edit1132.setParent(this);
        edit1131.setGeometry(10, 10, 100, 20);
        edit1132.setGeometry(120, 10, 100, 20);
        // The keyboard and the fields are members as well as children. Members are destroyed
        // before the QWidget base, and each child then leaves its parent's list, so the base
        // doesn't delete them a second time.
        keyboard.setParent(this);
        keyboard.setGeometry(20, 50, 601, 201);
        keyboard.m_pTargetEdit = &edit1131;
        keyboard.m_bShowDelete = true;
        keyboard.m_iLayout = qln::optotune::kKeypad;
        keyboard.SetNotify([](const std::string&) {});
        edit1131.installEventFilter(this);
        edit1132.installEventFilter(this);
        keyboard.InitControl();
    }
    // The paint-time colour of the dialog.
    void GiveBackground()
    {
        // The point (3, 3) lies clear of the fields, which start at (10, 10), and of the keyboard,
        // so it shows the dialog's own colour.
        const QRgb at = grab().toImage().pixel(3, 3);
        // The colour is taken over only while the keyboard still has its plain background, so
        // repeated paints don't overwrite a colour set later.
        if (keyboard.HasPlainBackground()) {
            keyboard.m_crBackground = Rgb(qRed(at), qGreen(at), qBlue(at));
            keyboard.Redraw();
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter only watches: it notes the new target and passes the event on, so the field
        // still handles its focus as usual.
        if (event->type() == QEvent::FocusIn)
            keyboard.m_pTargetEdit = qobject_cast<QLineEdit*>(watched);
        return QWidget::eventFilter(watched, event);
    }
    QLineEdit edit1131;
    QLineEdit edit1132;
    C593_Keyboard_Control keyboard;
};

TEST(KeyboardDialogSetUp, TheFocusedFieldTakesTheKeysAndTheBackgroundFollowsTheDialog)
{
    (void)controlstest::App();
    KeyboardHost host;
    host.keyboard.Redraw();
    host.keyboard.OnLButtonUp(0, {50, 50});
    host.keyboard.OnLButtonUp(0, {150, 50});
    EXPECT_EQ(host.edit1131.text().toStdString(), "12");
    // The focus event is sent straight to the field, so the test doesn't depend on the host being
    // shown or active.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&host.edit1132, &in);
    // The three clicks type 8, delete it and type 9, so a single 9 in the second field shows that
    // delete followed the focus as well.
    host.keyboard.OnLButtonUp(0, {250, 150});
    host.keyboard.OnLButtonUp(0, {550, 50});  // delete
    host.keyboard.OnLButtonUp(0, {350, 150});
    EXPECT_EQ(host.edit1132.text().toStdString(), "9");
    EXPECT_EQ(host.edit1131.text().toStdString(), "12");
    EXPECT_TRUE(host.keyboard.HasPlainBackground());
    host.GiveBackground();
    EXPECT_EQ(host.keyboard.m_crBackground, Rgb(12, 34, 56));
    EXPECT_EQ(PixelOf(host.keyboard, 97, 50), Rgb(12, 34, 56));
    // Once coloured, a later paint keeps it.
    host.keyboard.m_crBackground = Rgb(1, 2, 3);
    host.GiveBackground();
    EXPECT_EQ(host.keyboard.m_crBackground, Rgb(1, 2, 3));
}

}  // namespace
