// The older oscilloscope's rules without windows: template 581, the set-up
// by scanner kind, the layout metrics, the fit and K-plate arithmetic, the
// colour and check-box rules, the K-plate caption and the start/stop marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "optotune/oscilloscope/OldOscilloscopeRules.h"

namespace {

using namespace qln::optotune;

// The start-up plan refers to controls by id alone, so an id used twice would make its entries
// ambiguous. The total of 86 catches a control that was dropped, which the uniqueness check cannot
// see.
TEST(OldOscilloscopeRules, TemplateHoldsEveryControlOnce)
{
    const DialogTemplate& t = OldOscilloscopeTemplate();
    EXPECT_STREQ(t.caption, "Software Oscilloscope");
    EXPECT_EQ(t.width, 606);
    EXPECT_EQ(t.height, 427);
    std::vector<int> ids;
    for (const auto& c : t.controls) {
        // Counted before the push, so the first occurrence passes and a second one fails with the
        // id as its message.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), c.id), 0) << c.id;
        ids.push_back(c.id);
    }
    EXPECT_EQ(ids.size(), 86u);
    // The search result is dereferenced without comparing it with the end, so ask just for ids the
    // template holds. The lambda returns a copy of the control.
    auto find = [&](int id) {
        return *std::find_if(t.controls.begin(), t.controls.end(), [id](const OscControlSpec& c) { return c.id == id; });
    };
    EXPECT_STREQ(find(1080).text, "B&lue");
    EXPECT_STREQ(find(1149).text, "Show St/St");
    EXPECT_TRUE(find(1062).hidden && find(1062).disabled);
    EXPECT_EQ(find(1082).h, 125);
}

// Baseline for the start-up tests: type and family are fixed and the other fields keep their
// defaults. Each test then sets the fields its rule depends on, so a changed default in
// OscScannerKind can change several expectations here.
OscScannerKind Kind()
{
    OscScannerKind k;
    k.type = 2;
    k.family = 17;
    return k;
}

// Two plans are made from the same kind with familyGroup2 as the sole difference, so whatever
// differs between them comes from that flag.
TEST(OldOscilloscopeRules, StartUpByFamilyGroup)
{
    OscScannerKind k = Kind();
    k.familyGroup2 = true;
    OscStartUpPlan p = PlanOldStartUp(k, false);
    EXPECT_TRUE(p.cameraAdjustMode);
    EXPECT_TRUE(p.presetResult997);
    EXPECT_EQ(p.texts.at(1108), "Camera Adjust");
    for (int id : {1104, 1105, 1126})
        EXPECT_FALSE(p.IsShown(id)) << id;
    // The same five ids are expected hidden in the second plan, so they must follow the group flag
    // and not merely be left at their template state.
    for (int id : {1159, 1162, 1148, 1149, 1167})
        EXPECT_TRUE(p.IsShown(id)) << id;
    EXPECT_FALSE(p.loadReferenceProfiles);
    k.familyGroup2 = false;
    p = PlanOldStartUp(k, false);
    EXPECT_FALSE(p.presetResult997);
    // The plan leaves the text of 1108 out altogether instead of giving it an empty one. That is
    // why the map is asked with count here, while at(), which throws on a missing key, is used
    // where the entry must exist.
    EXPECT_EQ(p.texts.count(1108), 0u);
    for (int id : {1159, 1162, 1148, 1167, 1149})
        EXPECT_FALSE(p.IsShown(id)) << id;
    EXPECT_TRUE(p.IsShown(1104));
    EXPECT_TRUE(p.loadReferenceProfiles);
    // The A2 controls and the SWU display are never shown.
    for (int id : {1142, 1143, 1110, 1111, 1112, 1114, 1115, 1121})
        EXPECT_FALSE(p.IsShown(id)) << id;
}

TEST(OldOscilloscopeRules, StartUpByFactoryModeAndModel)
{
    // One row per scanner situation. model holds a character code, such as '$' or 'A'; average
    // stands for two controls and the showAverageCount flag, and mtfLimits for both filling the
    // edits and showing the focus column.
    struct Case {
        bool factory;
        int model;
        bool diffScan, quickCorrect, mtf, srgb, average, mtfLimits;
    };
    // Factory mode shows everything even with model 0. Outside it the model decides: '$' keeps
    // Quick Correct, the MTF controls and the limits but loses the differential scan, sRGB and
    // averaging, while 'A' loses all of them.
    const Case cases[] = {
        {true, 0, true, true, true, true, true, true},
        {false, '$', false, true, true, false, false, true},
        {false, 'A', false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factory << " " << c.model);
        OscScannerKind k = Kind();
        k.model = c.model;
        const OscStartUpPlan p = PlanOldStartUp(k, c.factory);
        EXPECT_EQ(p.IsShown(1147), c.diffScan);
        EXPECT_EQ(p.IsShown(1129), c.quickCorrect);
        for (int id = 1130; id <= 1134; ++id)
            EXPECT_EQ(p.IsShown(id), c.mtf) << id;
        EXPECT_EQ(p.IsShown(1141), c.srgb);
        EXPECT_EQ(p.IsShown(1140), c.average);
        EXPECT_EQ(p.IsShown(1138), c.average);
        EXPECT_EQ(p.showAverageCount, c.average);
        EXPECT_EQ(p.fillMtfEdits, c.mtfLimits);
        // The focus column has its own function, yet it must agree with fillMtfEdits, because both
        // are expected from the same column of the table.
        EXPECT_EQ(OldFocusColumnShown(k, c.factory), c.mtfLimits);
    }
}

TEST(OldOscilloscopeRules, PixelMaskDpiModesAndColour)
{
    struct Case {
        bool bit124, factory;
        bool switchOff, boxShown;
    };
    // The mask is switched off whenever the bit is clear, in factory mode or not. The box needs
    // both a clear bit and factory mode, so the first row, with the bit set, hides it even in
    // factory mode.
    for (const Case c : {Case{true, true, false, false}, Case{false, true, true, true}, Case{false, false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.bit124 << c.factory);
        OscScannerKind k = Kind();
        k.page193Byte124Bit0 = c.bit124;
        const OscStartUpPlan p = PlanOldStartUp(k, c.factory);
        EXPECT_EQ(p.switchPixelMaskOff, c.switchOff);
        EXPECT_EQ(p.IsShown(1120), c.boxShown);
    }
    // Two modes of three: buttons for the first two, 600 dpi checked and written.
    OscScannerKind k = Kind();
    // The third mode gets no resolution here, so dpiOfMode[2] stays at its default and must not
    // disturb the two buttons.
    k.dpiModeCount = 3;
    k.dpiOfMode[0] = 300;
    k.dpiOfMode[1] = 600;
    OscStartUpPlan p = PlanOldStartUp(k, false);
    EXPECT_TRUE(p.writeDpiMode);
    EXPECT_EQ(p.currentDpi, 600);
    EXPECT_EQ(p.texts.at(1002), "&300");
    EXPECT_EQ(p.texts.at(1004), "&600");
    // at() throws when there is no entry, so the unchecked button must be listed with false as
    // well; leaving it out would not pass.
    EXPECT_FALSE(p.checks.at(1002));
    EXPECT_TRUE(p.checks.at(1004));
    // The resolutions 300 and 600 are still in place, so it is the count alone that hides the
    // three controls and stops the write.
    k.dpiModeCount = 1;
    p = PlanOldStartUp(k, false);
    EXPECT_FALSE(p.writeDpiMode);
    for (int id : {1023, 1002, 1004})
        EXPECT_FALSE(p.IsShown(id));
    // Colour: blue for colour scanners and byte 85 bit 0, else gray; the
    // buttons hidden on monochrome scanners below generation 8.
    struct Colour {
        bool colour, bit85;
        int generation;
        int start;
        bool hidden;
    };
    // The first two rows show that either condition gives blue by itself. The last two differ just
    // in generation, 7 against 8, which decides whether the buttons are hidden but leaves the
    // start colour gray.
    for (const Colour c : {Colour{true, false, 7, 2, false}, Colour{false, true, 7, 2, false},
                           Colour{false, false, 7, 4, true}, Colour{false, false, 8, 4, false}}) {
        OscScannerKind m = Kind();
        m.colour = c.colour;
        m.page193Byte85Bit0 = c.bit85;
        m.generation = c.generation;
        const OscStartUpPlan q = PlanOldStartUp(m, false);
        EXPECT_EQ(q.startColour, c.start);
        EXPECT_EQ(q.hideColourButtons, c.hidden);
        // The check entry is looked up only when the buttons are visible, since nothing is
        // promised about it for hidden ones. Start colour 2 belongs to button 1080 and 4 to button
        // 1098.
        if (!c.hidden)
            EXPECT_TRUE(q.checks.at(c.start == 2 ? 1080 : 1098));
    }
}

OldLayoutInputs Inputs()
{
    OldLayoutInputs in;
    in.leftDetail = {140, 300, 310, 200};
    in.rightDetail = {460, 300, 310, 200};
    in.dummy = {770, 470, 130, 50};
    in.overview = {144, 13, 630, 200};
    in.overviewScroll = {144, 213, 630, 16};
    in.lpfText = {429, 0, 75, 13};
    in.referenceButton = {11, 530, 126, 23};
    in.focusText = {777, 11, 121, 450};
    in.dialogWidth = 909;
    in.dialogHeight = 694;
    return in;
}

TEST(OldOscilloscopeRules, LayoutMetricsAndTheNarrowedDialog)
{
    OldLayoutInputs in = Inputs();
    OldMeasuredLayout m = MeasureOldLayout(in);
    EXPECT_FALSE(m.narrowed);
    EXPECT_EQ(m.metrics.leftMargin, 140);
    // The gap runs from the right edge of the left detail, 140 + 310 = 450, to the left edge of
    // the right detail, 460.
    EXPECT_EQ(m.metrics.gap, 460 - 450);
    EXPECT_EQ(m.metrics.rightMargin, 900 - 770);
    EXPECT_EQ(m.metrics.focusTop, 13);
    EXPECT_EQ(m.metrics.bottomMargin, 520 - 500);
    EXPECT_EQ(m.metrics.scrollHeight, 16);
    EXPECT_EQ(m.metrics.lineHeight, 13);
    // The reference button ends at 530 + 23 = 553, which leaves 141 of the dialog's height of 694
    // below it.
    EXPECT_EQ(m.metrics.belowReference, 694 - 553);
    EXPECT_EQ(m.metrics.focusWidth, 121);
    EXPECT_EQ(m.dialogWidth, 909);
    // Without the focus column the right margin is no longer measured to the dummy's right edge
    // but to the left edge of the focus text: 777 - 770 = 7. The dialog shrinks from 909 to 777 +
    // 7 + 2 = 786.
    in.focusColumnShown = false;
    m = MeasureOldLayout(in);
    EXPECT_TRUE(m.narrowed);
    EXPECT_EQ(m.metrics.rightMargin, 777 - 770);
    EXPECT_EQ(m.dialogWidth, 777 + 7 + 2);
}

// The expected values are worked out again from W, H and the metrics instead of being written as
// plain numbers, so changing a metric above carries through. The integer divisions must round as
// the rule does.
TEST(OldOscilloscopeRules, FitWithAndWithoutTheReferenceViews)
{
    OldLayoutMetrics m;
    m.leftMargin = 10;
    m.gap = 8;
    m.rightMargin = 130;
    m.lineHeight = 13;
    m.scrollHeight = 16;
    m.focusTop = 13;
    m.bottomMargin = 20;
    m.focusWidth = 121;
    const int W = 1000, H = 700;
    for (bool reference : {true, false}) {
        SCOPED_TRACE(reference);
        const OldFitResult f = FitOldViews(m, W, H, reference);
        // With the references, (700 - 52) * 0.385 = 249.48 is cut to 249 for each of the two view
        // rows, and 648 - 498 = 150 remains for the reference row. Without them, (700 - 39) / 2
        // gives 330 and the reference height is 0.
        const int D = reference ? static_cast<int>((H - 4 * 13) * 0.385) : (H - 3 * 13) / 2;
        const int E = reference ? H - 4 * 13 - 2 * D : 0;
        EXPECT_EQ(f.viewHeight, D);
        EXPECT_EQ(f.referenceHeight, E);
        // A view and its scroll bar share the height D, so the view gets D - 16 and the bar
        // follows directly: with D = 249 the view is 233 high from 13, and the bar starts at 246.
        EXPECT_EQ(f.overview, (PixelRect{10, 13, W - 130 - 10, D - 16}));
        EXPECT_EQ(f.overviewScroll, (PixelRect{10, 13 + D - 16, W - 140, 16}));
        // The room for both detail views is 1000 - 10 - 130 - 8 = 852, so each is 426 wide: the
        // left one ends at 436 and the right one starts at 444, with the gap of 8 between them.
        const int leftRight = 10 + (W - 10 - 130 - 8) / 2;
        const int rightLeft = 10 + 8 + (W - 130 - 8 - 10) / 2;
        EXPECT_EQ(f.leftDetail, (PixelRect{10, D + 26, leftRight - 10, D - 16}));
        EXPECT_EQ(f.leftScroll.Bottom(), 2 * D + 26);
        EXPECT_EQ(f.rightDetail, (PixelRect{rightLeft, D + 26, W - 130 - rightLeft, D - 16}));
        EXPECT_EQ(f.leftReference, (PixelRect{10, 2 * D + 39, leftRight - 10, E}));
        EXPECT_EQ(f.rightReference.x, rightLeft);
        EXPECT_EQ(f.focusColumn, (PixelRect{W - 130 + 8, 13, 121, H - 20 - 13}));
    }
    // Too small a window gives no negative sizes.
    const OldFitResult tiny = FitOldViews(m, 50, 20, true);
    // Without clamping, a height of 20 would make D = -12 and the overview -28 high, and a width
    // of 50 would make the left detail -49 wide.
    EXPECT_GE(tiny.overview.h, 0);
    EXPECT_GE(tiny.leftDetail.w, 0);
}

// Both arrangements start from the same rectangles c, so neither depends on the result of the
// other.
TEST(OldOscilloscopeRules, KPlateLayoutOnAndOff)
{
    OldKPlateRects c;
    c.overview = {144, 13, 630, 200};
    c.overviewScroll = {144, 213, 630, 16};
    c.leftDetail = {140, 300, 310, 200};
    c.leftScroll = {140, 500, 311, 16};
    c.rightDetail = {460, 300, 310, 200};
    c.rightScroll = {460, 500, 311, 16};
    c.leftReference = {140, 540, 310, 100};
    c.rightReference = {460, 540, 310, 100};
    // Taken from the input: O is the overview's top, S the scroll bar height, B the bottom of the
    // detail views and V the overview's width, which equals the span of the two detail views, 770
    // - 140.
    const int O = 13, S = 16, B = 500, V = 630;
    {
        const OldKPlateRects r = ArrangeOldKPlateViews(c, true);
        // On, the height is shared by three bands: (500 - 39 - 16) / 3 = 148. The detail views
        // together take nine tenths of the width: (567 - 26) / 2 = 270 each, leaving 90 in the
        // middle for the width and centre display.
        const int h = (B - 3 * O - S) / 3;
        const int w = (V * 9 / 10 - 2 * O) / 2;
        EXPECT_EQ(r.leftDetail, (PixelRect{140, B - h, w, h}));
        // The left views keep their left edge and the right ones their right edge, so narrowing
        // opens the space between them. The input scroll bars are a pixel wider than the views,
        // hence 771 for the right bar and 770 for its view.
        EXPECT_EQ(r.rightDetail, (PixelRect{770 - w, B - h, w, h}));
        EXPECT_EQ(r.leftScroll, (PixelRect{140, 500, w, 16}));
        EXPECT_EQ(r.rightScroll, (PixelRect{771 - w, 500, w, 16}));
        EXPECT_EQ(r.overview, (PixelRect{144, O, 630, h}));
        EXPECT_EQ(r.overviewScroll, (PixelRect{144, O + h + 1, 630, S}));
        // The control fills the band between the overview's scroll bar and the detail views. The
        // bar ends at 178, so it starts at 192; it ends at 338, one pixel before the width and
        // centre display begins at 339.
        EXPECT_EQ(r.lpfControl.y, O + (O + h + 1 + S) + 1);
        EXPECT_EQ(r.lpfControl.Bottom(), B - h - O - 1);
        EXPECT_EQ(r.lpfControl.x, 144);
        EXPECT_EQ(r.lpfControl.w, 630);
        EXPECT_EQ(r.widthCentre, (PixelRect{140 + w, B - h - O, (770 - w) - (140 + w), 516 - (B - h - O)}));
        EXPECT_EQ(r.leftReference, (PixelRect{140, 540, w, 100}));
        EXPECT_EQ(r.rightReference, (PixelRect{770 - w, 540, w, 100}));
    }
    {
        const OldKPlateRects r = ArrangeOldKPlateViews(c, false);
        // Off, there are two bands, (500 - 26 - 16) / 2 = 229 high, and the detail views use the
        // whole width, (630 - 13) / 2 = 308 each.
        const int h = (B - 2 * O - S) / 2;
        const int w = (V - O) / 2;
        EXPECT_EQ(r.leftDetail, (PixelRect{140, B - h, w, h}));
        EXPECT_EQ(r.rightDetail, (PixelRect{770 - w, B - h, w, h}));
        EXPECT_EQ(r.overview.h, h);
        EXPECT_EQ(r.overviewScroll.y, O + h + 1);
    }
}

TEST(OldOscilloscopeRules, ColourSelectionStopsOnlyForAScanModeChange)
{
    struct Case {
        int from, to;
        bool change, stop, sca;
        const char* log;
    };
    // The scan mode changes whenever gray, 4, is on either side, and gray to gray counts too. SCA
    // depends on the new colour alone. The number in the log is no fixed offset from the colour
    // code: 0 logs 2, but 4 logs 5.
    const Case cases[] = {
        {2, 0, false, false, true, "red 2"},  {0, 1, false, false, true, "green 3"},
        {1, 2, false, false, true, "Blue 4"}, {2, 4, true, true, false, "gray 5"},
        {4, 1, true, true, true, "green 3"},  {4, 4, true, true, false, "gray 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const OldColourChange r = PlanOldColourSelection(c.from, c.to);
        EXPECT_EQ(r.changeScanMode, c.change);
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.scaEnabled, c.sca);
        EXPECT_STREQ(r.log, c.log);
    }
    EXPECT_STREQ(OldColourName(4), "GRAY");
    EXPECT_STREQ(OldColourName(2), "BLUE");
}

TEST(OldOscilloscopeRules, CheckBoxTable)
{
    // Quick Correct: on only while Corrected is not checked.
    OldScopeFlags f;
    // The first value in the braces is the box's new state, the second whether Corrected is
    // checked, and the last whether there is a focus test. The flags in f carry over from call to
    // call, so the order of the calls matters.
    OldCheckEffect e = ApplyOldCheckBox(1129, {true, false, false, false, false}, f);
    EXPECT_TRUE(f.quickCorrect);
    EXPECT_TRUE(e.restartQuickAverage && e.enableMtf && e.createFocusTest);
    // Set by hand so that the refused Quick Correct below has an MTF flag to clear.
    f.mtf = true;
    e = ApplyOldCheckBox(1129, {true, true, false, false, false}, f);
    EXPECT_FALSE(f.quickCorrect);
    EXPECT_TRUE(e.uncheckMtf);
    EXPECT_FALSE(f.mtf);
    // MTF: unchecked at once in gray; on with Corrected or Quick Correct.
    e = ApplyOldCheckBox(1130, {true, false, true, true, false}, f);
    // uncheck concerns the box just clicked, whereas uncheckMtf above asks for a different box to
    // be cleared.
    EXPECT_TRUE(e.uncheck);
    EXPECT_FALSE(f.mtf);
    e = ApplyOldCheckBox(1130, {true, true, false, false, false}, f);
    EXPECT_TRUE(f.mtf && e.createMtfTest);
    // Quick Correct was cleared further up and Corrected is off now, so the MTF flag left on by
    // the previous call has to go off again although the box is checked.
    e = ApplyOldCheckBox(1130, {true, false, false, false, false}, f);
    EXPECT_FALSE(f.mtf || e.createMtfTest);
    // Focus curve only with a focus test.
    ApplyOldCheckBox(1139, {true, false, false, false, false}, f);
    EXPECT_FALSE(f.focusCurve);
    ApplyOldCheckBox(1139, {true, false, false, false, true}, f);
    EXPECT_TRUE(f.focusCurve);
    // SCA sets and clears both flags; the loop clears the analysis alone.
    e = ApplyOldCheckBox(1146, {true}, f);
    EXPECT_TRUE(f.stitch.analysis && f.stitch.sca && e.enableTextLabel);
    f.stitch.ClearAnalysis();
    EXPECT_TRUE(f.stitch.sca);
    EXPECT_FALSE(f.stitch.analysis);
    // The analysis flag is already clear at this point, so this call shows that unchecking also
    // clears sca, which survived ClearAnalysis.
    ApplyOldCheckBox(1146, {false}, f);
    EXPECT_FALSE(f.stitch.analysis || f.stitch.sca);
    // sRGB restarts; Show St/St and RGB clear their drawings when unchecked.
    ApplyOldCheckBox(1141, {true}, f);
    EXPECT_TRUE(f.restart && f.stop && f.srgb);
    // Unchecked first and checked second, so that showStartStop is on when it is tested
    // afterwards.
    EXPECT_TRUE(ApplyOldCheckBox(1149, {false}, f).clearMarkers);
    EXPECT_FALSE(ApplyOldCheckBox(1149, {true}, f).clearMarkers);
    EXPECT_TRUE(f.showStartStop);
    EXPECT_TRUE(ApplyOldCheckBox(1165, {false}, f).removeOverlays);
    ApplyOldCheckBox(1148, {true}, f);
    ApplyOldCheckBox(1147, {true}, f);
    ApplyOldCheckBox(1128, {true}, f);
    EXPECT_TRUE(f.liveGainOffset && f.diffScan && f.markers && f.markersCopy);
    // Logging is asked for through the returned effect, not through a flag in f.
    EXPECT_TRUE(ApplyOldCheckBox(1126, {true}, f).setLogging);
}

TEST(OldOscilloscopeRules, KPlateCaptionAndWidthCentreValues)
{
    const double means[5] = {1.234, -0.5, 0.0, 12.345, -3.0};
    // Each value has two decimals and two spaces before it, with no padding for the sign.
    EXPECT_EQ(CentreOffsetCaption(means), "Camera Center offset:  1.23  -0.50  0.00  12.35  -3.00");
    // Half of 2400; the third argument is ignored while the flag is false. With the flag set it is
    // averaged in, (2400 + 2301) / 2, and the half is kept.
    EXPECT_DOUBLE_EQ(KPlateCentreReference(2400, false, 999), 1200.0);
    EXPECT_DOUBLE_EQ(KPlateCentreReference(2400, true, 2301), 2350.5);
    // 3700 - 2400 - 1200 = 100.
    EXPECT_DOUBLE_EQ(CentreOffsetSample(3700.0, 2400, 1200.0), 100.0);
    WidthCentreValues v = WidthCentreFor(true, 2.5, -1.5, 0.7, 0, 1);
    EXPECT_EQ(v.mode, 2);
    EXPECT_EQ(v.scale, 100);
    EXPECT_DOUBLE_EQ(v.width, 2.5);
    EXPECT_DOUBLE_EQ(v.widthRange, 20.0);
    EXPECT_DOUBLE_EQ(v.centreScale, 100.0);
    EXPECT_DOUBLE_EQ(v.centre, -1.5);
    EXPECT_TRUE(v.widthGood && v.centreGood);
    v = WidthCentreFor(true, 2.5, -1.5, 0.0, 3, 0);
    EXPECT_FALSE(v.widthGood || v.centreGood);
    // With the first argument false the measured 2.5 and -1.5 are replaced by 0, and neither value
    // counts as good.
    v = WidthCentreFor(false, 2.5, -1.5, 1.0, 0, 0);
    EXPECT_DOUBLE_EQ(v.width, 0.0);
    EXPECT_DOUBLE_EQ(v.centre, 0.0);
    EXPECT_FALSE(v.widthGood || v.centreGood);
    // Not the plain midpoint, which would be 900, but 20 beyond it.
    EXPECT_EQ(LpfControlCentre(600, 1200), 920);
}

// The marks share one byte per pixel and are laid over each other, so their order shows: the
// start/stop sets must be written before the ranges, because a range gives 2 on a free pixel and 1
// on one already marked.
TEST(OldOscilloscopeRules, StartStopMarks)
{
    StartStopMarkInputs in;
    in.cameras = 2;
    in.pixels[0] = in.pixels[1] = 100;
    in.set0Start = 2;
    in.set0Stop = 4;
    in.set1Start = 90;
    in.set1Stop = 91;  // shifted by camera A: 190-191
    in.option13 = 50;
    in.option13Stop = 3;  // 53
    in.rangeStart[0] = 4;
    in.rangeStop[0] = 6;    // 4 marked already: 1; 5, 6: 2
    in.rangeStart[1] = 80;
    in.rangeStop[1] = 80;   // 180: 2
    in.cisStart[0] = 6;
    in.cisStop[0] = 7;      // 6 marked: 1; 7: 5
    in.cisStart[1] = 0;
    in.cisStop[1] = 0;      // 100: 5
    in.resolution = 60;     // a sixth: 10 -> 90 (end of A) and 110 (start of B)
    // Filled with 9 so that the zeros expected below prove that the buffer is cleared first.
    std::vector<uint8_t> m(210, 9);
    MarkStartStop(in, m);
    std::vector<uint8_t> expected(210, 0);
    // Stops are inclusive: set 0 covers 2 to 4, and index 4 is missing here because the first
    // range turns its 3 into 1.
    for (int i : {2, 3})
        expected[static_cast<size_t>(i)] = 3;
    expected[4] = 1;
    expected[5] = 2;
    expected[6] = 1;
    expected[7] = 5;
    expected[53] = 6;
    expected[190] = expected[191] = 3;
    expected[180] = 2;
    // Zero is a valid position, so the range 0-0 still marks one pixel, shifted by camera A's 100.
    expected[100] = 5;  // camera B's CIS range 0-0
    expected[90] = expected[110] = 4;
    EXPECT_EQ(m, expected);
    // Ranges beyond the buffer are cut.
    in.set0Stop = 1 << 30;
    in.rangeStart[1] = -50;
    std::vector<uint8_t> small(20, 0);
    MarkStartStop(in, small);
    EXPECT_EQ(small[19], 3);
    // Nothing read: nothing marked but the inner camera ends.
    StartStopMarkInputs none;
    // Unset fields must not be taken for a 0-0 range, or pixel 100 would be marked as it was
    // above.
    none.cameras = 2;
    none.pixels[0] = none.pixels[1] = 100;
    none.resolution = 60;
    std::vector<uint8_t> unread(210, 7);
    MarkStartStop(none, unread);
    std::vector<uint8_t> ends(210, 0);
    ends[90] = ends[110] = 4;
    EXPECT_EQ(unread, ends);
}

}  // namespace
