// The oscilloscope's rules without windows: the start-up plan by scanner
// kind, the edit texts, the layout arithmetic, the print header, the file
// names, the viewer's failure texts, the averaging and the SWU steps.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "scanner/ConFileNames.h"

namespace {

using namespace qln::optotune;

// Horizontal units are a quarter of the average character width and vertical ones an eighth of the
// height. The two edges are converted and rounded, and the size is their difference. In the second
// row 7 becomes 10.5, so 11, and 7 + 41 = 48 becomes 72, so the width is 61; converting 41 alone
// would give 62.
TEST(OscilloscopeRules, DialogUnitsFollowTheFontsBaseUnits)
{
    struct Case {
        DialogBaseUnits units;
        int x, y, w, h;
        PixelRect expected;
    };
    const Case cases[] = {
        {{6, 13}, 96, 8, 420, 85, {144, 13, 630, 138}},
        {{6, 13}, 7, 307, 41, 14, {11, 499, 61, 23}},
        {{7, 16}, 96, 8, 420, 85, {168, 16, 735, 170}},
        {{5, 12}, 0, 0, 606, 427, {0, 0, 758, 641}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units.averageCharWidth);
        EXPECT_EQ(DialogUnitsToPixels(c.units, c.x, c.y, c.w, c.h), c.expected);
    }
    EXPECT_EQ(MulDivRound(5, 6, 4), 8);   // 7.5 rounds up
    // Halves are rounded away from zero, so -7.5 becomes -8 just as 7.5 becomes 8.
    EXPECT_EQ(MulDivRound(-5, 6, 4), -8);
}

// The start-up plan addresses controls by their id, so two controls with one id could not be told
// apart. A control added to or taken from the template also changes the count below.
TEST(OscilloscopeRules, TemplateHoldsEveryControlOnce)
{
    const DialogTemplate& t = OscilloscopeTemplate();
    EXPECT_STREQ(t.caption, "Software Oscilloscope");
    std::vector<int> ids;
    for (const auto& c : t.controls) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), c.id), 0) << c.id;
        ids.push_back(c.id);
    }
    EXPECT_EQ(ids.size(), 92u);
}

TEST(OscilloscopeRules, StartUpByScannerKind)
{
    // Camera adjust mode: family group 2 or family 11.
    OscScannerKind k;
    k.familyGroup2 = true;
    // The second argument turns on the factory controls and the third stands for the spare-part
    // program; both are off here.
    OscStartUpPlan p = PlanStartUp(k, false, false);
    EXPECT_TRUE(p.cameraAdjustMode);
    EXPECT_EQ(p.texts.at(1108), "Camera Adjust");
    EXPECT_FALSE(p.IsShown(1104));
    EXPECT_FALSE(p.IsShown(1105));
    EXPECT_TRUE(p.presetResult997);
    EXPECT_FALSE(p.loadReferenceProfiles);
    // The spare-part program saves start/stop values without the preset.
    EXPECT_FALSE(PlanStartUp(k, false, true).presetResult997);
    // The two flags are tried one at a time, so each is shown to be enough for camera adjust mode
    // by itself.
    k.familyGroup2 = false;
    k.family11 = true;
    EXPECT_TRUE(PlanStartUp(k, false, false).cameraAdjustMode);
    // Otherwise LGO, Save and Show Start Stop are hidden and the references load.
    k.family11 = false;
    p = PlanStartUp(k, false, false);
    EXPECT_FALSE(p.cameraAdjustMode);
    EXPECT_FALSE(p.presetResult997);
    EXPECT_TRUE(p.IsShown(1104));
    for (int id : {1148, 1167, 1149})
        EXPECT_FALSE(p.IsShown(id)) << id;
    EXPECT_TRUE(p.loadReferenceProfiles);
}

// With a single resolution there is nothing to choose, so the group and its buttons are hidden and
// no mode is written to the scanner. With two, the first mode is checked, written and kept as the
// current resolution.
TEST(OscilloscopeRules, DpiModes)
{
    OscScannerKind k;
    k.dpiModeCount = 1;
    OscStartUpPlan p = PlanStartUp(k, false, false);
    EXPECT_FALSE(p.IsShown(1023));
    EXPECT_FALSE(p.IsShown(1002));
    EXPECT_FALSE(p.writeDpiMode);
    k.dpiModeCount = 2;
    k.dpiOfMode[0] = 300;
    k.dpiOfMode[1] = 600;
    p = PlanStartUp(k, false, false);
    EXPECT_TRUE(p.IsShown(1023));
    // The ampersand makes the first digit the button's keyboard shortcut, as is usual for Windows
    // button texts.
    EXPECT_EQ(p.texts.at(1002), "&300");
    EXPECT_EQ(p.texts.at(1004), "&600");
    EXPECT_TRUE(p.checks.at(1002));
    EXPECT_FALSE(p.checks.at(1004));
    EXPECT_TRUE(p.writeDpiMode);
    EXPECT_EQ(p.currentDpi, 300);
}

// A colour scanner starts with 2 in both of its rows. Without colour the byte 85 bit decides: if
// set, the start is 1 for generation 5 and 2 for generation 6; if clear, it is 4. The colour
// buttons are hidden only for the generation 5 row with neither colour nor the bit.
TEST(OscilloscopeRules, StartColourAndColourButtons)
{
    struct Case {
        bool colour;
        int generation;
        bool bit85;
        int colourExpected;
        bool hidden;
    };
    const Case cases[] = {
        {true, 5, false, 2, false},  {false, 5, true, 1, false}, {false, 5, false, 4, true},
        {false, 6, true, 2, false},  {false, 8, false, 4, false}, {true, 9, true, 2, false},
    };
    for (const Case& c : cases) {
        OscScannerKind k;
        k.colour = c.colour;
        k.generation = c.generation;
        k.page193Byte85Bit0 = c.bit85;
        SCOPED_TRACE(testing::Message() << c.colour << c.generation << c.bit85);
        EXPECT_EQ(StartColour(k), c.colourExpected);
        EXPECT_EQ(ColourButtonsHidden(k), c.hidden);
        const OscStartUpPlan p = PlanStartUp(k, false, false);
        // The plan has to agree with ColourButtonsHidden, so the rule is checked once by itself
        // and once through the visible control.
        EXPECT_EQ(p.IsShown(1079), !c.hidden);
    }
}

// Shows three ways to the same controls: a default scanner hides them, model 36 shows some and
// fills the MTF edits, and the factory argument shows them for any model.
TEST(OscilloscopeRules, FactoryAndModelControls)
{
    OscScannerKind k;
    OscStartUpPlan p = PlanStartUp(k, false, false);
    for (int id : {1141, 1129, 1138, 1139, 1130, 1131, 1132, 1133, 1134, 1140, 1147, 1120})
        EXPECT_FALSE(p.IsShown(id)) << id;
    EXPECT_FALSE(p.fillMtfEdits);
    k.model = 36;
    p = PlanStartUp(k, false, false);
    EXPECT_TRUE(p.IsShown(1129));
    EXPECT_TRUE(p.IsShown(1130));
    EXPECT_TRUE(p.fillMtfEdits);
    // The model goes back to 0, so what appears next is due to the factory argument alone.
    k.model = 0;
    p = PlanStartUp(k, true, false);
    for (int id : {1141, 1129, 1130, 1140, 1147, 1138})
        EXPECT_TRUE(p.IsShown(id)) << id;
    EXPECT_TRUE(p.showAverageCount);
    EXPECT_TRUE(p.pixelMaskBoxShown);
    // Hidden for every scanner.
    for (int id : {1164, 1168, 1062, 1166, 1163, 1160, 1161, 1146, 1128, 1126, 1117, 1092, 1118})
        EXPECT_FALSE(p.IsShown(id)) << id;
    // A2 scanners: Scan Width in place of Light Profile, no motor.
    k.type = 8;
    p = PlanStartUp(k, false, false);
    for (int id : {1108, 1105, 1109, 1106, 1107})
        EXPECT_FALSE(p.IsShown(id)) << id;
    EXPECT_TRUE(p.IsShown(1142));
    EXPECT_TRUE(p.IsShown(1110));
}

// The next and previous camera wrap round at the ends. A count of 0 gives camera 0, which has to
// be caught before any modulo by the count.
TEST(OscilloscopeRules, CameraWrapping)
{
    EXPECT_EQ(NextCamera(3, 4), 0);
    EXPECT_EQ(NextCamera(0, 4), 1);
    EXPECT_EQ(PreviousCamera(0, 4), 3);
    EXPECT_EQ(PreviousCamera(0, 1), 0);
    EXPECT_EQ(NextCamera(0, 0), 0);
    EXPECT_EQ(PreviousCamera(0, 0), 0);
    EXPECT_EQ(CameraButtonId(4), 1100);
    // The button ids do not simply rise with the camera: camera 7 has 1144 while 1145 belongs to
    // camera 6. Code that adds the camera number to a first id would pick the wrong button. An id
    // that is no camera button gives -1.
    EXPECT_EQ(CameraButtonId(7), 1144);
    EXPECT_EQ(CameraOfButton(1145), 6);
    EXPECT_EQ(CameraOfButton(1099), -1);
}

// The count is held to 1..256. The box text is set only when the number had to be limited, so
// typing 8 or 12x leaves the box alone. A number too large for an int ends at 256 and must not
// wrap round, and an empty box keeps the current count of 16.
TEST(OscilloscopeRules, AverageCountText)
{
    struct Case {
        const char* text;
        int count;
        const char* box;
    };
    const Case cases[] = {
        {"0", 1, "1"}, {"300", 256, "256"}, {"", 16, nullptr}, {"8", 8, nullptr}, {"256", 256, nullptr},
        {"-4", 1, "1"}, {"abc", 1, "1"}, {" 12x", 12, nullptr}, {"99999999999999", 256, "256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 16 is the count in use before the edit and comes back only for the empty text.
        const AverageEdit e = ApplyAverageText(c.text, 16);
        EXPECT_EQ(e.count, c.count);
        if (c.box)
            EXPECT_EQ(e.boxText.value_or("-"), c.box);
        else
            EXPECT_FALSE(e.boxText);
    }
}

TEST(OscilloscopeRules, MtfLevelText)
{
    // An empty text gives no level at all, while text without a number gives 0. The -9 used below
    // keeps a missing level from looking like a real one.
    EXPECT_FALSE(MtfLevelFromText(""));
    EXPECT_EQ(MtfLevelFromText("40").value_or(-9), 40);
    EXPECT_EQ(MtfLevelFromText("x").value_or(-9), 0);
    // Only the first 100 characters are read.
    EXPECT_EQ(MtfLevelFromText(std::string(99, ' ') + "77").value_or(-9), 7);
}

TEST(OscilloscopeRules, FitViewsRows)
{
    OscLayoutMetrics m;
    m.leftMargin = 10;
    m.rightMargin = 20;
    m.gap = 8;
    m.scrollHeight = 16;
    m.labelHeight = 13;
    // Without the reference views both rows take half of H - 3u.
    OscFitResult f = FitViews(m, 800, 600, false);
    // One label height of 13 goes above each row and one below, so (600 - 39) / 2 = 280 per row.
    // The scroll bar's 16 pixels come out of the row, which leaves the view 264.
    const int r = (600 - 39) / 2;
    EXPECT_EQ(f.rowHeight, r);
    EXPECT_EQ(f.overview, (PixelRect{10, 13, 770, r - 16}));
    EXPECT_EQ(f.overviewScroll, (PixelRect{10, 13 + r - 16, 770, 16}));
    EXPECT_EQ(f.leftDetail.y, 26 + r);
    // Both margins come off the width: 800 - 10 - 20 = 770. The two detail views share that width
    // with the gap of 8 between them and end at 780.
    EXPECT_EQ(f.leftDetail.h, r - 16);
    EXPECT_EQ(f.leftDetail.x, 10);
    EXPECT_EQ(f.rightDetail.Right(), 780);
    EXPECT_EQ(f.rightDetail.x - f.leftDetail.Right(), 8);
    EXPECT_EQ(f.referenceRowHeight, 0);
    // With them: 0.385 of H - 4u per row and the rest for the references.
    f = FitViews(m, 800, 600, true);
    // 548 × 0.385 is 210.98, cut to 210. The reference row gets what is left, 548 - 420 = 128, so
    // the pixel lost by cutting is not left over at the bottom.
    const int r2 = static_cast<int>((600 - 52) * 0.385);
    EXPECT_EQ(f.rowHeight, r2);
    EXPECT_EQ(f.referenceRowHeight, 548 - 2 * r2);
    EXPECT_EQ(f.leftReference.y, 39 + 2 * r2);
    // A window shorter than three labels gives the views no negative height.
    for (int h : {0, 20, 38}) {
        for (bool ref : {false, true}) {
            // A width of 5 is also less than the two margins of 30 together, so the widths have to
            // be limited to 0 as well as the heights.
            f = FitViews(m, 5, h, ref);
            for (const PixelRect& rc : {f.overview, f.overviewScroll, f.leftDetail, f.rightDetail, f.leftScroll,
                                        f.rightScroll, f.leftReference, f.rightReference, f.focusText}) {
                EXPECT_GE(rc.w, 0);
                EXPECT_GE(rc.h, 0);
            }
        }
    }
}

// The arguments 12 and 312 are the top and bottom of the area. Its 300 pixels are split into three
// rows of 100 with the LPF view and into two rows of 150 without it.
TEST(OscilloscopeRules, DetailLayoutParts)
{
    OscLayoutMetrics m;
    m.leftMargin = 10;
    m.rightMargin = 10;
    m.gap = 6;
    m.scrollHeight = 15;
    OscDetailLayout d = LayoutDetailViews(m, 1000, 12, 312, true);
    EXPECT_EQ(d.overview.y, 12);
    EXPECT_EQ(d.overview.h + d.overviewScroll.h, 100);
    EXPECT_EQ(d.leftDetail.y, 112);
    EXPECT_EQ(d.lpfControl.y, 212);
    EXPECT_EQ(d.lpfControl.h, 100);
    // With the last argument true the detail views use 90 percent of the 980 pixels, 882, and end
    // at 892; the width control gets a place as well. Without it they reach the right margin at
    // 990.
    EXPECT_EQ(d.rightDetail.Right(), 10 + static_cast<int>(980 * 0.9));
    EXPECT_GT(d.widthControl.w, 0);
    d = LayoutDetailViews(m, 1000, 12, 312, false);
    EXPECT_EQ(d.overview.h + d.overviewScroll.h, 150);
    EXPECT_EQ(d.leftDetail.y, 162);
    EXPECT_EQ(d.rightDetail.Right(), 990);
    EXPECT_EQ(d.lpfControl.w, 0);
}

// Scanner ID and the MTF block appear only if they are given, so the shortest header has four
// lines. Labels are filled up to 15 characters so that the values line up, and a longer label
// stays whole. Colour 4 prints no name.
TEST(OscilloscopeRules, PrintHeader)
{
    OscPrintInputs in;
    in.scannerName = "Scanner X";
    in.date = "3/7-2026";
    in.time = "09:05:01";
    in.colour = 4;
    std::vector<std::string> lines = PrintHeaderLines(in);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Scanner name:  Scanner X");
    EXPECT_EQ(lines[1], "Date:          3/7-2026");
    EXPECT_EQ(lines[2], "Time:          09:05:01");
    EXPECT_EQ(lines[3], "Color:         ");
    in.colour = 1;
    in.scannerId = "CH123";
    in.mtfLines = true;
    in.mtfLimit = 35;
    in.mtfMaxDiff = 10;
    in.mtfBlack = 25;
    in.mtfWhite = 214;
    lines = PrintHeaderLines(in);
    const std::vector<std::string> expected = {
        "Scanner name:  Scanner X", "Scanner ID:    CH123", "Date:          3/7-2026", "Time:          09:05:01",
        "Color:         Green",     "MTF",                  "Limit:         35",       "MaxDiffLimit:  10",
        "m_iBlack:  25",            "m_iWhite:  214"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(PadTo15("a-label-longer-than-15"), "a-label-longer-than-15");
}

TEST(OscilloscopeRules, FileNames)
{
    EXPECT_EQ(ProposedSaveName(false, 3, false), "ADJUST_UNCOR_ALL.CON");
    EXPECT_EQ(ProposedSaveName(false, 1, true), "LP_COR_ALL.CON");
    EXPECT_EQ(ProposedSaveName(false, 2, true), "FOCUS_COR_ALL.CON");
    // The first argument, for MTF, overrides the other two.
    EXPECT_EQ(ProposedSaveName(true, 3, false), "MTF.con");
    std::string name;
    MakeStandardConFileName(nullptr, name, 1, false, 0, 2);
    EXPECT_EQ(name, "LP_UNCOR_R_C.CON");
    // Values without a known name add nothing, so only the correction part, the underscore and the
    // extension are left.
    MakeStandardConFileName(nullptr, name, 7, true, 4, 9);
    EXPECT_EQ(name, "COR_.CON");
}

TEST(OscilloscopeRules, ViewerStartAndFailures)
{
    const std::vector<std::string> argv = ViewerArguments("/opt/q", "/data/my file.con");
    // The path contains a blank and has to stay one argument, since the viewer is started from a
    // list and not from a command line that would be split.
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "/opt/q/Scopel6");
    EXPECT_EQ(argv[1], "/data/my file.con");
    EXPECT_EQ(ViewerFailureText(ENOENT), "File or path is not found ( Scopel6.exe )");
    EXPECT_EQ(ViewerFailureText(E2BIG), "Argument list exceeds 1024 bytes");
    EXPECT_EQ(ViewerFailureText(EACCES), "Specified file is not executable or has invalid executable-file format");
    EXPECT_EQ(ViewerFailureText(ENOMEM), "Not enough memory is available to execute new process");
    EXPECT_EQ(ViewerFailureText(EINVAL), "mode argument is invalid");
    // An error number without a text of its own falls back to the general message.
    EXPECT_EQ(ViewerFailureText(EIO), "iResult = -1");
    const std::vector<std::string> filters = QtFiltersOf(OscString(628));
    const std::vector<std::string> expected = {"Light profile (*.con)", "*_LPF.CON) (*_LPF.con)", "All Files (*.*)"};
    EXPECT_EQ(filters, expected);
}

TEST(OscilloscopeRules, Averaging)
{
    // The counter is shared by all calls and not kept with the sums, so a test has to reset it or
    // it would start in the middle of a group.
    ResetAveragingCounterForTesting();
    std::vector<int32_t> sums;
    std::vector<uint8_t> avg;
    const uint8_t a[3] = {10, 20, 255};
    // With a count of 1 each line is a full group and is shown at once. The empty vectors are
    // given their size by the call.
    EXPECT_TRUE(AccumulateAverage(a, 3, 1, sums, avg));
    EXPECT_EQ(avg[0], 10);
    EXPECT_EQ(avg[2], 255);
    // Four lines: the shown line changes on the fourth to the integer mean.
    const uint8_t lines[4][3] = {{1, 2, 3}, {2, 2, 3}, {3, 2, 3}, {5, 3, 4}};
    for (int i = 0; i < 3; ++i) {
        // Until the group is full the call returns false and the old average stays, so the picture
        // does not flicker with partial sums.
        EXPECT_FALSE(AccumulateAverage(lines[i], 3, 4, sums, avg));
        EXPECT_EQ(avg[0], 10);
    }
    EXPECT_TRUE(AccumulateAverage(lines[3], 3, 4, sums, avg));
    // The sum is 1 + 2 + 3 + 5 = 11. It also shows that the sums were cleared after the first
    // group; with the earlier 10 in it the mean would be 5.
    EXPECT_EQ(avg[0], 2);  // 11 / 4
    EXPECT_EQ(avg[1], 2);  // 9 / 4
    EXPECT_EQ(avg[2], 3);  // 13 / 4
    EXPECT_EQ(AveragingCounter(), 0);
    // Without a line or without pixels nothing is averaged and no new line is reported.
    EXPECT_FALSE(AccumulateAverage(nullptr, 3, 4, sums, avg));
    EXPECT_FALSE(AccumulateAverage(a, 0, 4, sums, avg));
}

// Records what the SWU steps do.
struct RecordingPort : ISwuAssistancePort {
    std::vector<std::string> log;
    // Results for the coming Send137 calls, used from the front; once they run out, each send
    // succeeds with 0.
    std::vector<int> sendResults;
    bool loopActive = false;
    void ShowWait(const std::string& text) override { log.push_back("wait " + text); }
    void CloseWait() override { log.push_back("close"); }
    void Sleep(int ms) override { log.push_back("sleep " + std::to_string(ms)); }
    int Send137(int q) override
    {
        log.push_back("send 137/" + std::to_string(q));
        if (sendResults.empty())
            return 0;
        const int r = sendResults.front();
        // The result was copied to r first, because the erase removes the element it came from.
        sendResults.erase(sendResults.begin());
        return r;
    }
    int PaperReady(int s) override
    {
        log.push_back("ready " + std::to_string(s));
        return 0;
    }
    void ReportError(int code, const std::string& caption) override
    {
        log.push_back("error " + std::to_string(code) + " " + caption);
    }
    void EnableSwuButtons(bool on) override { log.push_back(on ? "enable" : "disable"); }
    void ResetRecord() override { log.push_back("reset"); }
    bool LoopActive() override { return loopActive; }
    void StopLoopAndCallBack() override { log.push_back("stop"); }
    void SetStatusMask(int mask) override { log.push_back("mask " + std::to_string(mask)); }
    void SetUpScanAndRun() override { log.push_back("scan"); }
    void SetTargetPosition(int p) override { log.push_back("target " + std::to_string(p)); }
    void MoveAndWait() override { log.push_back("move"); }
};

// Drives the step machine through a port that only notes calls, so the order of actions can be
// compared as a list. The step is passed by reference and moved on by the machine; one call may
// run two steps if nothing has to be waited for.
TEST(OscilloscopeRules, SwuAssistanceSteps)
{
    RecordingPort port;
    int step = 0;
    RunSwuAssistanceStep(step, port);  // 0 then 1 at once (no loop)
    EXPECT_EQ(step, 2);
    // The first four entries belong to step 0 and the rest to step 1. The wait box is closed
    // before the scan starts.
    const std::vector<std::string> first = {"wait Please wait...", "disable", "reset", "close",
                                            "wait Please wait...", "sleep 500", "send 137/3", "sleep 500",
                                            "ready 90", "send 137/1", "mask 64768", "close", "scan"};
    EXPECT_EQ(port.log, first);
    port.log.clear();
    RunSwuAssistanceStep(step, port);  // 2 then 3
    EXPECT_EQ(step, 4);
    const std::vector<std::string> third = {"wait Please wait...", "close", "wait Please wait...", "sleep 500",
                                            "ready 90", "send 137/3", "mask 57601", "close", "scan"};
    EXPECT_EQ(port.log, third);
    port.log.clear();
    RunSwuAssistanceStep(step, port);  // 4 then 5
    EXPECT_EQ(step, 6);
    // This pair ends with a move to a target position in place of a scan, and the buttons switched
    // off in step 0 are switched on again before it.
    const std::vector<std::string> fifth = {"wait Please wait...", "close", "wait Please wait...", "sleep 500",
                                            "ready 90", "target 14400", "mask 57601", "enable", "close", "move"};
    EXPECT_EQ(port.log, fifth);
    // Steps 6 and 7 do nothing; 8 goes back to 0 with a new scan.
    for (int s : {6, 7}) {
        port.log.clear();
        step = s;
        RunSwuAssistanceStep(step, port);
        EXPECT_EQ(step, s);
        EXPECT_EQ(port.log, (std::vector<std::string>{"wait Please wait...", "close"}));
    }
    port.log.clear();
    step = 8;
    RunSwuAssistanceStep(step, port);
    EXPECT_EQ(step, 0);
    // The status mask is the one step 1 sets, and no sleep or send is needed before this scan.
    EXPECT_EQ(port.log, (std::vector<std::string>{"wait Please wait...", "mask 64768", "close", "scan"}));
    // With the loop running step 0 asks it to stop and call back.
    port.log.clear();
    port.loopActive = true;
    RunSwuAssistanceStep(step, port);
    // The machine stops at step 1 here and does not run on, because the loop has to end first. The
    // next call, made from the loop's callback, carries on from there.
    EXPECT_EQ(step, 1);
    EXPECT_EQ(port.log.back(), "close");
    EXPECT_NE(std::find(port.log.begin(), port.log.end(), "stop"), port.log.end());
    // A failing send shows its caption and the machine goes on.
    port.log.clear();
    // Step 1 sends twice, so the 0 lets the first send pass and the second fails. 0x3A00 is 14848,
    // the number in the reported text.
    port.sendResults = {0, 0x3A00};
    RunSwuAssistanceStep(step, port);
    EXPECT_EQ(step, 2);
    EXPECT_NE(std::find(port.log.begin(), port.log.end(),
                        "error 14848 OnBnClickedButtonSwuAssistance()\nA2_SWU_STEP_MOVE_ADJ_PAT"),
              port.log.end());
    EXPECT_EQ(port.log.back(), "scan");
}

}  // namespace
