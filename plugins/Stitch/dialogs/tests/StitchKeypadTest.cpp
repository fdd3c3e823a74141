// The 593 stitching's keypad and camera motor run view offscreen: the keys
// hit at their centres, the presses and what they report, the two value
// sets, the time scale, the bars, the cursor and the profile, and the looks
// of both against their reference pictures.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScreenCompare.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "scanner/CScanner.h"
#include "stitch/CameraMotorRunControl.h"
#include "stitch/StitchKeyboardControl.h"

namespace {

using stitch::C593_Stitch_Keyboard_Control;
using stitch::CCameraMotorRun_Control;

// Drives two widgets without a display. The Keypad fixture sends mouse releases to key centres and
// collects the strings its callback receives, then compares key records, selection and stored
// value sets. The MotorRun fixture writes the view's public fields, redraws, and reads back the
// last layout and the pixels of the cached image. Fields written directly need ShowValues or
// Redraw before the checks, so the order in the tests is set, refresh, compare. The expected
// positions are worked out from the drawn size, which is one less than the widget's size each way.
QApplication& App() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static; locals would be gone after the first call.
    static int argc = 1;
    static char name[] = "stitch_controls_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt allows one application object per process, so one that already exists is taken over. It
    // is not deleted, as tests in other files may still use it.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    // The scanner wrapper's inquiry pages go through the scanner library,
    // which the binding unloads at the end: keep it mapped for the leak check.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    (void)keepLoaded;
    return *app;
}

struct Keypad : ::testing::Test {
    void SetUp() override {
        App();
        // The size is set first because the key units checked in the first test are worked out
        // from it.
        kb.resize(241, 361);  // drawn 240 x 360
        kb.InitControl();
        kb.SetCallback([this](const std::string& text) { reports.push_back(text); });
        kb.Redraw();
    }
    // A press is the release of the left button at the key's label, so it passes through the same
    // hit test as a real click.
    void Press(int key) { kb.OnLButtonUp(0, kb.LabelPoint(key)); }
    // Reads the value on the key, which can differ from the stored set until it is saved.
    int Shown(int key) { return kb.KeyRecord(key).m_iValue; }
    // Members are constructed before SetUp runs, so this one must stay above kb: a QWidget made
    // without an application aborts the program.
    QApplication& app = App();
    C593_Stitch_Keyboard_Control kb;
    std::vector<std::string> reports;
};

TEST_F(Keypad, EveryKeyIsHitAtItsCentreAndEveryPressReportsItsNumber) {
    EXPECT_EQ(kb.m_iKeyCount, 14);
    // The key grid has 12 by 18 units over the drawn size less one: (240 - 1) / 12 is about 19.92
    // and (360 - 1) / 18 about 19.94.
    EXPECT_NEAR(kb.m_dUnitX, 239.0 / 12, 1e-9);
    EXPECT_NEAR(kb.m_dUnitY, 359.0 / 18, 1e-9);
    // Key, and the stitch area selected after its press (-2: unchanged).
    const int selectedAfter[14] = {-2, -2, 1, 2, 3, 0, -2, -2, 4, 6, -2, 5, -2, -2};
    // The presses build on each other: key 5 selects area 0, and key 6, marked -2, must then leave
    // that 0 in place.
    for (int key = 0; key < 14; ++key) {
        SCOPED_TRACE(key);
        EXPECT_EQ(kb.KeyAt(kb.LabelPoint(key)), key);
        const int before = kb.SelectedArea();
        reports.clear();
        Press(key);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "SBID " + std::to_string(key));
        // The mark for "unchanged" is -2 because -1 is a real answer of SelectedArea, given when
        // no pair is selected.
        EXPECT_EQ(kb.SelectedArea(), selectedAfter[key] == -2 ? before : selectedAfter[key]);
    }
    // Outside every key's shape: nothing.
    reports.clear();
    kb.OnLButtonUp(0, QPoint(-5, -5));
    EXPECT_TRUE(reports.empty());
}

TEST_F(Keypad, APairKeyOfACameraTheScannerLacksIsIgnoredAndNotReported) {
    kb.SetCameraCount(3);  // AB and BC exist
    // Three cameras make two pairs, so these five have no second camera. The selection must stay
    // at 0, the area selected from the start.
    for (int key : {C593_Stitch_Keyboard_Control::kKeyCD, C593_Stitch_Keyboard_Control::kKeyDE,
                    C593_Stitch_Keyboard_Control::kKeyEF, C593_Stitch_Keyboard_Control::kKeyFG,
                    C593_Stitch_Keyboard_Control::kKeyGH}) {
        Press(key);
        EXPECT_TRUE(reports.empty()) << key;
        EXPECT_EQ(kb.SelectedArea(), 0) << key;
    }
    Press(C593_Stitch_Keyboard_Control::kKeyBC);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(kb.SelectedArea(), 1);
    // Inactive value and rescan keys take no press either.
    kb.SetEnabled(false);
    reports.clear();
    for (int key : {C593_Stitch_Keyboard_Control::kValueUp, C593_Stitch_Keyboard_Control::kValueDown,
                    C593_Stitch_Keyboard_Control::kRescan})
        Press(key);
    EXPECT_TRUE(reports.empty());
    kb.SetEnabled(true);
    Press(C593_Stitch_Keyboard_Control::kRescan);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Keypad, TheValueKeysStepTheSelectedPairAndABWhenNoneIs) {
    kb.m_aiStitchSet = {10, 20, 30, 40, 50, 60, 70};
    kb.ShowValues();
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyAB), 10);
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyGH), 70);
    // The selected area follows from the highlighted pair key, so clearing the highlights leaves
    // none selected.
    for (int k : C593_Stitch_Keyboard_Control::kValueKeys)
        kb.KeyRecord(k).m_bHighlighted = false;
    EXPECT_EQ(kb.SelectedArea(), -1);
    Press(C593_Stitch_Keyboard_Control::kValueUp);
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyAB), 11);
    Press(C593_Stitch_Keyboard_Control::kKeyFG);
    // FG is area 5, with 60 in the set: two steps down show 58, while AB keeps its 11.
    Press(C593_Stitch_Keyboard_Control::kValueDown);
    Press(C593_Stitch_Keyboard_Control::kValueDown);
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyFG), 58);
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyAB), 11);
    // Shown, not yet saved into the set.
    EXPECT_EQ(kb.m_aiStitchSet[5], 60);
    // Saving is not limited to the selected pair: FG is selected, yet AB's 11 is written to
    // element 0 as well.
    kb.SaveShownValues();
    EXPECT_EQ(kb.m_aiStitchSet[5], 58);
    EXPECT_EQ(kb.m_aiStitchSet[0], 11);
}

TEST_F(Keypad, AlignmentValuesTwiceReturnsToTheStitchValuesAndEachSetKeepsItsEdits) {
    kb.m_aiStitchSet = {1, 2, 3, 4, 5, 6, 7};
    // This set has one value per camera, eight in all, against seven pairs. A pair key shows its
    // right camera's value, so AB shows element 1 and GH element 7.
    kb.m_aiAlignmentSet = {100, -1, -2, -3, -4, -5, -6, -7};
    kb.ShowValues();
    EXPECT_TRUE(kb.StitchSetShown());
    Press(C593_Stitch_Keyboard_Control::kAlignmentValues);
    EXPECT_FALSE(kb.StitchSetShown());
    EXPECT_TRUE(kb.KeyRecord(C593_Stitch_Keyboard_Control::kAlignmentValues).m_bHighlighted);
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyAB), -1);
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyGH), -7);
    Press(C593_Stitch_Keyboard_Control::kValueUp);  // AB: camera B's alignment
    // Changing sets first stores the shown values in the set being left. AB went from -1 to 0, and
    // that 0 must be there again when the alignment values return.
    Press(C593_Stitch_Keyboard_Control::kAlignmentValues);
    EXPECT_TRUE(kb.StitchSetShown());
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyAB), 1);
    // The edit went into the alignment set (element 1), camera A's position untouched.
    EXPECT_EQ(kb.m_aiAlignmentSet[1], 0);
    EXPECT_EQ(kb.m_aiAlignmentSet[0], 100);
    EXPECT_EQ(kb.m_aiStitchSet[0], 1);
    // "Stitch Values" toggles as well.
    Press(C593_Stitch_Keyboard_Control::kStitchValues);
    EXPECT_FALSE(kb.StitchSetShown());
    EXPECT_EQ(Shown(C593_Stitch_Keyboard_Control::kKeyAB), 0);
}

TEST_F(Keypad, LooksAsItsReferencesWithTheStitchAndTheAlignmentValues) {
    kb.m_aiStitchSet = {3, -2, 1, 0, 0, 0, 0};
    kb.m_aiAlignmentSet = {0, 2, -1, 4, 0, 0, 0, 0};
    kb.SetCameraCount(4);
    kb.ShowValues();
    stitchtest::ExpectLooksLike(kb, "keypad_stitch_values");
    Press(C593_Stitch_Keyboard_Control::kAlignmentValues);
    stitchtest::ExpectLooksLike(kb, "keypad_alignment_values");
}

// ---- Camera motor run view ----------------------------------------------------

struct MotorRun : ::testing::Test {
    void SetUp() override {
        App();
        CInquiryPages& pages = scanner.InquiryPages();
        // The pages are filled by hand so that the view finds its data without a device. The whole
        // buffer goes in before the single bytes, which it would otherwise overwrite.
        pages.SetBuffer(PageC1, std::vector<uint8_t>(255, 0));
        pages.SetUInt8(PageC1, 3, 250);
        pages.SetUInt8(PageC1, 19, 4);
        view.resize(401, 241);  // drawn 400 x 240
        view.InitControl();
        // The view keeps a plain pointer, so scanner is declared before view and outlives it.
        view.m_pScanner = &scanner;
    }
    // Reads the image of the last redraw, so a field changed since then does not show here.
    QRgb Pixel(int x, int y) const { return view.CachedImage()->pixel(x, y); }
    QApplication& app = App();
    CScanner scanner;
    CCameraMotorRun_Control view;
};

TEST(MotorRunScale, TheTickStepFollowsTheScaleLength) {
    // Pairs of scale length and expected step, with both sides of each change: 9 seconds still
    // step by 1, 10 by 2, 24 by 2 and 25 by 5.
    const int cases[][2] = {{1, 1},   {9, 1},   {10, 2},  {24, 2},  {25, 5},   {49, 5},  {50, 10},
                            {99, 10}, {100, 20}, {249, 20}, {250, 50}, {499, 50}, {500, 100}, {5000, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(stitch::MotorRunTickStep(c[0]), c[1]) << c[0];
}

TEST_F(MotorRun, RunTimesGiveTheScaleAndItsStep) {
    struct Case {
        std::array<int, 8> times;
        int seconds, step;
    };
    // The scale is the longest run time in whole seconds plus one: 12000 ms gives 13 and 30000 ms
    // gives 31. With no run times it is 1, so the scale has a length to divide by.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1, 1},
        {{0, 12000, 3000, 0}, 13, 2},
        {{0, 500, 30000, 29999}, 31, 5},
    };
    for (const Case& c : cases) {
        view.m_aiRunTimeMs = c.times;
        view.Redraw();
        EXPECT_EQ(view.LastLayout().scaleSeconds, c.seconds);
        EXPECT_EQ(view.LastLayout().tickStep, c.step);
    }
    // A camera beyond the scanner's count does not lengthen the scale.
    view.m_aiRunTimeMs = {0, 0, 0, 0, 90000, 0, 0, 0};
    // Were the fifth camera counted, its 90000 ms would give 91 seconds.
    view.Redraw();
    EXPECT_EQ(view.LastLayout().scaleSeconds, 1);
}

TEST_F(MotorRun, ABarTurnsFromGreenToBlueOnceItsRunTimeHasPassed) {
    view.m_aiRunTimeMs = {0, 2000, 4000, 0};
    view.m_iElapsedMs = 1000;
    view.Redraw();
    const auto& layout = view.LastLayout();
    const int left = 400 / 10;
    const int yB = layout.lineY[1] + layout.lineHeight / 2;
    const int endB = layout.barEnd[1];
    // The longest time, 4000 ms, gives a scale of 5 seconds over 0.8 x 400 = 320 pixels from x =
    // 40. B's 2000 ms take 128 of them, so its bar ends at 168; the cursor at 1 second stands at
    // 104.
    EXPECT_EQ(endB, left + static_cast<int>(2000 * 0.8 * 400 / (5 * 1000.0) + 0.5));
    EXPECT_EQ(Pixel(left + 5, yB), qRgb(0, 255, 0));
    EXPECT_EQ(layout.cursorX, left + static_cast<int>(1.0 * 0.8 * 400 / 5 + 0.5));
    EXPECT_EQ(Pixel(layout.cursorX, layout.lineY[3] - 2), qRgb(255, 0, 0));
    // 2500 ms lies past B's 2000 but before C's 4000, so the next redraw must turn B alone.
    view.m_iElapsedMs = 2500;
    EXPECT_EQ(Pixel(left + 5, yB), qRgb(0, 255, 0));  // until the next redraw
    view.OnRButtonDown(0, QPoint(5, 5));
    EXPECT_EQ(Pixel(left + 5, yB), qRgb(0, 0, 255));
    // Camera C still runs: green.
    const int yC = layout.lineY[2] + layout.lineHeight / 2;
    EXPECT_EQ(Pixel(left + 5, yC), qRgb(0, 255, 0));
    // A left press changes nothing.
    view.m_iElapsedMs = 5000;
    // 5000 ms is past C's time too, so a redraw would make C blue; green shows that none took
    // place.
    view.OnLButtonDown(0, QPoint(5, 5));
    EXPECT_EQ(Pixel(left + 5, yC), qRgb(0, 255, 0));
}

TEST_F(MotorRun, TheProfileSegmentsLieAtTheBaseLineLessTheRoundedOffsets) {
    view.m_adBefore = {0.0, 2.5, -2.5, 0.49};
    view.m_adAfter = {0.0, -0.5, 1.4, 0.0};
    view.m_bShowBefore = view.m_bShowAfter = true;
    view.Redraw();
    const auto& layout = view.LastLayout();
    const int b = layout.baseLine;
    EXPECT_EQ(b, (240 - 6 * layout.lineHeight) / 2);
    // Halves round away from zero and a positive offset goes up, to a smaller y: 2.5 gives b - 3,
    // -2.5 gives b + 3, -0.5 gives b + 1, and 0.49 stays on the line.
    const int expectBefore[4] = {b, b - 3, b + 3, b};
    const int expectAfter[4] = {b, b + 1, b - 1, b};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.beforeY[size_t(i)], expectBefore[i]) << i;
        EXPECT_EQ(layout.afterY[size_t(i)], expectAfter[i]) << i;
        // The 320 pixels are shared by four cameras, 80 each, so the slices begin at 40, 120, 200
        // and 280.
        EXPECT_EQ(layout.sliceLeft[size_t(i)], 40 + static_cast<int>(320.0 / 4 * i + 0.5));
    }
    const int x = layout.sliceLeft[1] + 3;
    EXPECT_EQ(Pixel(x, b - 3), qRgb(255, 0, 0));
    EXPECT_EQ(Pixel(x, b + 1), qRgb(0, 255, 0));
}

TEST_F(MotorRun, WithoutAScannerOnlyTheFaceIsDrawn) {
    view.m_pScanner = nullptr;
    view.m_aiRunTimeMs = {5000, 5000, 5000, 5000};
    view.Redraw();
    // The colour is taken from the picture itself, so the test asks for one even colour, not for a
    // certain one.
    const QRgb face = Pixel(200, 120);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 400; x += 7)
            ASSERT_EQ(Pixel(x, y), face) << x << "," << y;
}

TEST_F(MotorRun, LooksAsItsReferenceWithFourCamerasMidRun) {
    view.m_aiRunTimeMs = {1500, 0, 3200, 800};
    view.m_abRunning = {true, false, true, false};
    // At 1200 ms camera D's 800 have passed while A's 1500 and C's 3200 have not, so the picture
    // holds bars in both colours.
    view.m_iElapsedMs = 1200;
    view.m_adBefore = {0.0, 3.0, -2.0, 1.0};
    view.m_adAfter = {0.0, 1.0, -1.0, 0.0};
    view.m_bShowBefore = view.m_bShowAfter = true;
    view.resize(641, 261);  // room for the camera names left of the bars
    view.Redraw();
    stitchtest::ExpectLooksLike(view, "motor_run_four_cameras");
}

}  // namespace
