// The A2 light path adjustment dialog with its scanner steps replaced: the
// limits from the settings file in its places (with the factor off a
// factory station), the check boxes, "&Do Test" twice, the result codes of
// the mirror carriage measurement, "View Picture" and the view's callback,
// the exits, a failed set-up, the presses ignored while a worker runs, and
// offscreen pictures of the dialog compared with reference/
// (QLN_WRITE_SIDETRIM_REFERENCES=1 writes them anew).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRegularExpression>
#include <QSlider>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ControlTestSupport.h"
#include "LightPathFill.h"
#include "camera/SidetrimCCD.h"
#include "controls/PictureViewControl.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "Sharedstate/RunFlags.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"
#include "sidetrim/lightpath/A2LightPathAdjustDialog.h"
#include "sidetrim/lightpath/PictureViewDialog.h"

namespace {

using namespace sidetrim;
using Dialog = CA2LightPathAdjust_Dialog;
namespace fs = std::filesystem;

// The first of the family numbers 0 to 55 that has a folder code, so the tests can place a file in
// a family folder. Falls back to 0 if none has one.
uint32_t FamilyWithCode()
{
    for (uint32_t f = 0; f < 56; ++f)
        if (!qln::environment::GetScannerFamilyCode(f).empty())
            return f;
    return 0;
}

// Creates missing parent folders first and replaces an existing file.
void Write(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// A section that ReadSettings accepts. The failing cases below leave out MirrorCarriage_Tilt_Limit
// or put text where numbers belong.
constexpr const char* kComplete =
    "[A2LightPathAdjustment]\nErrorFlow=Stop\nScanline_Tilt_Limit=2.5\nScanline_Deviation_Limit=7\nKPlateRangePixels=30\n"
    "MirrorCarriage_Tilt_Limit=4\nSWU=1\nSWU_Deviation_Limit=1\nSWU_Centering_Limit=1\n";

// Replaces each scanner step with a counter or a filled-in picture, so the dialog's own order of
// calls can be checked without a scanner. The folders lie under a temporary root, and both
// measurement objects write to the same resultCode.
struct LightPath : ::testing::Test {
    void SetUp() override
    {
        controlstest::App();
        SetProgramFolderForTesting(root.path() + "/");
        sl.m_sLightPathFolder = mc.m_sLightPathFolder = root.sub("pictures") + "/";
        sl.m_sDataFolder = mc.m_sDataFolder = root.sub("data") + "/";
        fs::create_directories(sl.m_sLightPathFolder);
        fs::create_directories(sl.m_sDataFolder);
        sl.m_ptrResultCode = mc.m_ptrResultCode = &resultCode;
        // Reads prepareResult when it is called, so a test can choose the outcome at any time
        // before the set-up. Anything but 0 makes Run return without a live line.
        steps.prepare = [this](CSidetrimCCD&) {
            ++prepares;
            return prepareResult;
        };
        steps.measureOnce = [this](CSidetrimCCD& s) {
            ++measured;
            s.m_Set0BlueAverage.Add(1.0);
        };
        steps.stopScanning = [this] { ++stops; };
        steps.waitReady = [this] { ++waits; };
        steps.mirrorCarriage = [this](CSidetrimCCD& s) {
            const int lines = carriageLines.empty() ? 100 : carriageLines.front();
            if (!carriageLines.empty())
                carriageLines.erase(carriageLines.begin());
            lightpathtest::Fill(s, 160, std::max(lines, 1), carriageTilt);
            if (lines <= 0) {
                s.m_RearStrip.m_iHeight = 0;
                s.m_bTiltFitted[0] = s.m_bTiltFitted[1] = 0;
            }
            s.m_iCurrentLine = 5;
            return s.EvaluateMirrorCarriage();
        };
        steps.refeedAndAdjust = [this] { ++refeeds; };
        steps.family = [] { return FamilyWithCode(); };
    }
    // The program folder is global state; it is put back so that the next test does not look in
    // this one's root.
    void TearDown() override { SetProgramFolderForTesting(""); }
    // This file is what makes the dialog take the machine for a factory station; its content plays
    // no part in these tests.
    void Factory() { Write(root.sub("Fct_Kaldor6.ini"), "[SETUP]\n"); }
    // Runs the dialog: `atLine` is called after each live line (its number
    // and the count of mirror carriage runs so far).
    void Run(Dialog& d, const std::function<void(int)>& atLine)
    {
        // Entries of steps have to be replaced before Run is called, since the dialog receives
        // them here.
        d.SetSteps(steps);
        d.m_fnAfterLine = atLine;
        d.resize(d.sizeHint());
        d.show();
        QApplication::processEvents();
        d.OnInitDialog();
        // Called directly instead of waiting for the timer that OnInitDialog started, which
        // OnTimer stops. It returns only after an exit or a failed set-up, so a test drives the
        // dialog from the hooks.
        d.OnTimer(Dialog::kStartTimer);
    }

    plat::testing::TempRoot root;
    plat::ScopedManualClock clock;
    controlstest::Recording rec;
    CSidetrimCCD sl, mc;
    int32_t resultCode = 0;
    LightPathSteps steps;
    int prepareResult = 0, prepares = 0, measured = 0, stops = 0, waits = 0, refeeds = 0;
    std::vector<int> carriageLines;
    double carriageTilt = 6.0;
};

// Checks which file is chosen, that a failed read brings back all built-in limits, and that the
// factor is applied last. In the "missing key" case the readable tilt of 2.5 is dropped for 5.0.
TEST_F(LightPath, LimitsFromTheSettingsFile)
{
    const std::string code = qln::environment::GetScannerFamilyCode(FamilyWithCode());
    // The limits are the expected values after scaling; deviation is checked as the upper limit
    // and, negated, as the lower one.
    struct Case {
        const char* name;
        const char* where;  // "", "model", "program"
        const char* text;
        bool factory;
        double tilt, deviation, carriage;
        int kplate;
    } cases[] = {
        // No file: the constructed limits, with the factor off a factory station.
        {"none", "", "", false, 5.0 * 1.2, 10.0 * 1.2, 10.0 * 1.2, 0},
        {"none factory", "", "", true, 5.0, 10.0, 10.0, 0},
        {"complete model", "model", kComplete, false, 2.5 * 1.2, 7.0 * 1.2, 4.0 * 1.2, 30},
        {"complete program", "program", kComplete, true, 2.5, 7.0, 4.0, 30},
        {"missing key", "model",
         "[A2LightPathAdjustment]\nErrorFlow=Stop\nScanline_Tilt_Limit=2.5\nScanline_Deviation_Limit=7\nKPlateRangePixels=30\n", true,
         5.0, 10.0, 10.0, 22},
        {"missing key service", "model",
         "[A2LightPathAdjustment]\nErrorFlow=Stop\nScanline_Tilt_Limit=2.5\nScanline_Deviation_Limit=7\nKPlateRangePixels=30\n", false,
         5.0 * 1.2, 10.0 * 1.2, 10.0 * 1.2, 22},
        {"not numbers", "program",
         "[A2LightPathAdjustment]\nErrorFlow=Stop\nScanline_Tilt_Limit=abc\nScanline_Deviation_Limit=x7\nKPlateRangePixels=-\n"
         "MirrorCarriage_Tilt_Limit=four\nSWU=1\nSWU_Deviation_Limit=1\nSWU_Centering_Limit=1\n",
         true, 5.0, 10.0, 10.0, 22},
    };
    // Files left by the case before would change the choice, above all the family folder's, which
    // comes before the program's.
    for (const Case& c : cases) {
        fs::remove_all(root.sub(code));
        fs::remove(root.sub("Fidello.ini"));
        fs::remove(root.sub("Fct_Kaldor6.ini"));
        if (c.factory)
            Factory();
        if (std::string(c.where) == "model")
            Write(root.sub(code + "/Fidello.ini"), c.text);
        if (std::string(c.where) == "program")
            Write(root.sub("Fidello.ini"), c.text);
        // Fresh objects for each case: without a file the constructed limits are scaled where they
        // stand, so reused ones would carry the last case's numbers.
        CSidetrimCCD a, b;
        Dialog d(a, b);
        d.SetSteps(steps);
        d.ReadLimits();
        EXPECT_NEAR(a.m_dAllowedBlueDifference, c.tilt, 1e-9) << c.name;
        EXPECT_NEAR(a.m_dUpperLimit, c.deviation, 1e-9) << c.name;
        EXPECT_NEAR(a.m_dLowerLimit, -c.deviation, 1e-9) << c.name;
        EXPECT_NEAR(a.m_dUnused, c.carriage, 1e-9) << c.name;
        EXPECT_NEAR(b.m_dUnused, c.carriage, 1e-9) << c.name;
        EXPECT_EQ(a.m_iKPlateRange, c.kplate) << c.name;
        // With no file at all, the path is still the last one tried, the program folder's.
        EXPECT_EQ(d.SettingsPath(), std::string(c.where) == "model" ? root.sub(code + "/Fidello.ini")
                                                                     : root.sub("Fidello.ini"))
            << c.name;
    }
}

// The set-up fails on purpose, so Run returns right after OnInitDialog and the failed Prepare, and
// the controls can be looked at in peace.
TEST_F(LightPath, CheckBoxesOnAFactoryStationStartInTheirFlagsStatesAndAreHiddenElsewhere)
{
    for (bool factory : {true, false}) {
        fs::remove(root.sub("Fct_Kaldor6.ini"));
        if (factory)
            Factory();
        prepareResult = -1;
        Dialog d(sl, mc);
        // Set before Run, because OnInitDialog copies the flags to the boxes. One flag on and one
        // off show that the boxes follow the flags and not a fixed default.
        d.LeftView().m_bViewLPF = true;
        d.RightView().m_bViewCutting = false;
        Run(d, {});
        EXPECT_EQ(d.IsShown(10013), factory);
        EXPECT_EQ(d.IsShown(10026), factory);
        EXPECT_EQ(d.IsShown(10002), factory);
        if (factory) {
            EXPECT_TRUE(d.IsChecked(10013));
            EXPECT_FALSE(d.IsChecked(10026));
            EXPECT_TRUE(d.IsChecked(10008));
            EXPECT_TRUE(d.LeftView().m_bViewFront);
        } else {
            // Off a factory station these two plots are switched off, not just their boxes hidden.
            EXPECT_FALSE(d.LeftView().m_bViewFront);
            EXPECT_FALSE(d.LeftView().m_bViewRear);
        }
        for (int hidden : {Dialog::kAnalyze, Dialog::kLoadRight, Dialog::kPrint, Dialog::kLoad})
            EXPECT_FALSE(d.IsShown(hidden)) << hidden;
        EXPECT_FALSE(d.IsEnabled(Dialog::kLoad));
        EXPECT_EQ(d.windowTitle(), "A2 light Path Adjustment");
        d.OnExit();
    }
}

// "&Do Test" twice: two measurements, the slider's range from the last one;
// the result codes against the tilt and the limit (10 x 1.2 here).
TEST_F(LightPath, DoTestTwiceRunsTwoMeasurementsAndTheSliderFollowsTheLast)
{
    // The second count is the smaller one, so a slider range left from the first measurement would
    // show up as 119 instead of 59.
    carriageLines = {120, 60};
    sl.m_iKPlateRange = 31;
    Dialog d(sl, mc);
    int kplate = -1;
    // The capture copies the fixture's step before the assignment replaces it, so the new step can
    // note the range and then call the old one.
    steps.mirrorCarriage = [&, measure = steps.mirrorCarriage](CSidetrimCCD& s) {
        kplate = s.m_iKPlateRange;
        return measure(s);
    };
    std::vector<int32_t> codes;
    d.m_fnAfterMirrorCarriage = [&](int) { codes.push_back(resultCode); };
    Run(d, [&](int line) {
        if (line == 2 || line == 4)
            d.Click(Dialog::kDoTest);
        if (line == 6)
            d.Click(Dialog::kExit);
    });
    EXPECT_EQ(d.MirrorCarriageRuns(), 2);
    EXPECT_EQ(prepares, 3);
    // The K-plate range of the settings goes to the mirror carriage object.
    EXPECT_EQ(kplate, 31);
    EXPECT_EQ(mc.m_iKPlateRange, 31);
    EXPECT_EQ(d.Slider().maximum(), 59);
    EXPECT_EQ(d.Slider().value(), 5);
    EXPECT_EQ(d.Slider().tickInterval(), 5);
    // The tilt of 6 lies within the limit of 12 both times.
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0}));
    // The hand-over: markers at 0.8 of the tilts, the result shown.
    EXPECT_TRUE(sl.m_bMirrorCarriageShown);
    EXPECT_NEAR(sl.m_dMirrorCarriageMarker[0], 0.8 * 6.0, 1e-9);
    EXPECT_NEAR(sl.m_dMirrorCarriageMarker[1], -0.8 * 6.0, 1e-9);
    // The refeed belongs to the closing, not to each stop, so it happens once.
    EXPECT_EQ(refeeds, 1);
    EXPECT_EQ(stops, 3);
    EXPECT_FALSE(d.isVisible());
}

// A picture view still open when the next measurement starts is closed:
// the measurement replaces its pictures.
TEST_F(LightPath, ANewMeasurementClosesThePictureViewOfTheLast)
{
    // The picture view is opened after each measurement. The step notes whether one is still open
    // when the next measurement begins; it should already be gone, because it is reset before the
    // worker starts.
    Dialog d(sl, mc);
    std::vector<bool> openAtMeasurement;
    steps.mirrorCarriage = [&, measure = steps.mirrorCarriage](CSidetrimCCD& s) {
        openAtMeasurement.push_back(d.PictureView() != nullptr);
        return measure(s);
    };
    d.m_fnAfterMirrorCarriage = [&](int) { d.Click(Dialog::kViewPicture); };
    Run(d, [&](int line) {
        if (line == 1 || line == 2)
            d.Click(Dialog::kDoTest);
        if (line == 3)
            d.Click(Dialog::kExit);
    });
    EXPECT_EQ(openAtMeasurement, (std::vector<bool>{false, false}));
    EXPECT_EQ(d.PictureView(), nullptr) << "closed with the dialog";
}

// The limit is 10 x 1.2 = 12 here: a tilt of 6 passes, 13 does not, and a picture without lines
// keeps the preset error whatever the tilt.
TEST_F(LightPath, ResultCodesOfTheMirrorCarriageMeasurement)
{
    struct Case {
        double tilt;
        int lines;
        int32_t code;
    } cases[] = {{6.0, 100, 0}, {13.0, 100, CSidetrimCCD::kNotWithinLimits}, {6.0, 0, CSidetrimCCD::kPresetError}};
    for (const Case& c : cases) {
        carriageTilt = c.tilt;
        carriageLines = {c.lines};
        // New objects give every case the constructed limits and a cleared stop flag.
        CSidetrimCCD a, b;
        a.m_ptrResultCode = b.m_ptrResultCode = &resultCode;
        Dialog d(a, b);
        // A value that no case expects, so a hook that is not called makes the comparison fail.
        int32_t seen = 12345;
        d.m_fnAfterMirrorCarriage = [&](int) { seen = resultCode; };
        Run(d, [&](int line) {
            if (line == 1)
                d.Click(Dialog::kDoTest);
            if (line == 2)
                d.Click(Dialog::kExit);
        });
        EXPECT_EQ(seen, c.code) << c.tilt << " " << c.lines;
        // A rear picture of 0 lines leaves no range to step through.
        if (c.lines == 0) {
            EXPECT_EQ(d.Slider().maximum(), 0);
            EXPECT_FALSE(d.Slider().isEnabled());
        }
    }
}

TEST_F(LightPath, ViewPictureReplacesAnOpenPictureViewAndRefusesEmptyOrOutsidePictures)
{
    Dialog d(sl, mc);
    CPictureView_Dialog* first = nullptr;
    CPictureView_Dialog* second = nullptr;
    int viewsAfterSecond = -1;
    // The checks sit in the hook because the pictures are filled and the buttons enabled at that
    // moment, while the exit later destroys the picture view.
    d.m_fnAfterMirrorCarriage = [&](int) {
        d.Click(Dialog::kViewPicture);
        first = d.PictureView();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->windowTitle(), "Picture View Dialog");
        EXPECT_EQ(first->ShowMarkedBox().text(), "View Rear");
        EXPECT_TRUE(first->ShowMarkedBox().isChecked());
        EXPECT_EQ(first->View().m_pPicture, &mc.m_RearStrip);
        EXPECT_EQ(first->View().m_pAltPicture, &mc.m_FrontStrip);
        // The rear picture is 160 wide with 100 lines and has no mark, so the view centres on (80,
        // 50).
        double x = 0, y = 0;
        first->View().GetCentre(x, y);
        EXPECT_NEAR(x, 80, 1);
        EXPECT_NEAR(y, 50, 1);
        // The view's callback with a position: a new dialog there.
        d.RightView().m_pfnPosition(30, 40);
        second = d.PictureView();
        // Counting the children shows that the first view was destroyed and not merely hidden.
        // From here on first points to nothing and is only compared with null.
        viewsAfterSecond = static_cast<int>(d.findChildren<CPictureView_Dialog*>().size());
        // Centred there at the view's zoom (the view keeps its picture in sight).
        EXPECT_EQ(second->View().m_iPresetCentreX, 30);
        EXPECT_EQ(second->View().m_iPresetCentreY, 40);
        EXPECT_EQ(second->View().GetZoom(), d.RightView().m_iMarkedZoom);
        // Outside the picture: nothing opened, nothing read.
        for (auto [px, py] : {std::pair{-1, 5}, std::pair{160, 5}, std::pair{5, 100}, std::pair{5, -7}}) {
            d.OnPosition(px, py);
            EXPECT_EQ(d.PictureView(), second);
        }
        // The picture view's check box switches to the marked (front) picture.
        second->OnShowMarked(false);
        EXPECT_FALSE(second->View().m_bShowAlt);
        second->OnShowMarked(true);
        EXPECT_TRUE(second->View().m_bShowAlt);
        // An empty rear picture: no picture view.
        mc.m_RearStrip.m_iHeight = 0;
        d.Click(Dialog::kViewPicture);
        EXPECT_EQ(d.PictureView(), nullptr);
    };
    Run(d, [&](int line) {
        if (line == 1)
            d.Click(Dialog::kDoTest);
        if (line == 2)
            d.Click(Dialog::kExit);
    });
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(viewsAfterSecond, 1);
}

// Covers both ways through OnExit: with a live loop the press only asks and OnTimer closes after
// one stop and one wait; without a loop the press closes directly.
TEST_F(LightPath, ExitDuringTheLoopWindsDownAndWithoutALoopRefeedsAndCloses)
{
    {
        Dialog d(sl, mc);
        Run(d, [&](int line) {
            if (line == 3)
                d.Click(Dialog::kExit);
        });
        // The press comes after the third line, and no fourth one is measured.
        EXPECT_EQ(measured, 3);
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(waits, 1);
        EXPECT_EQ(refeeds, 1);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(sl.m_bMeasuring);
    }
    // A failed set-up: the loop never starts, "E&xit" closes at once.
    measured = stops = refeeds = 0;
    prepareResult = 0x80370001;
    // The exit above left the stop flag set in the shared object. Clearing it makes sure that the
    // count of 0 lines comes from the failed set-up alone.
    sl.m_bStop = 0;
    Dialog d(sl, mc);
    Run(d, {});
    EXPECT_EQ(measured, 0);
    EXPECT_TRUE(d.IsEnabled(Dialog::kExit));
    d.Click(Dialog::kExit);
    // No live scan was started, so there is none to stop, but the refeed still takes place.
    EXPECT_EQ(stops, 0);
    EXPECT_EQ(refeeds, 1);
    EXPECT_FALSE(d.isVisible());
}

// The handlers are called from within RunWorker's message pump, the one place where they can run
// alongside a worker. If one of them got through, the counts at the end would differ.
TEST_F(LightPath, DoTestAndViewPictureAreIgnoredWhileAWorkerRuns)
{
    Dialog d(sl, mc);
    std::atomic<bool> pressed{false};
    steps.prepare = [&](CSidetrimCCD&) {
        ++prepares;
        // The second set-up follows the mirror carriage measurement, so the rear picture is filled
        // and "View Picture" would have something to open.
        if (prepares == 2) {
            // While the second set-up runs: the presses reach the dialog's thread.
            QMetaObject::invokeMethod(
                &d,
                [&] {
                    d.OnDoTest();
                    d.OnViewPicture();
                    d.OnExit();
                    pressed = true;
                },
                Qt::QueuedConnection);
            // Keeps the worker busy until the queued presses have been handled. The bound of 5000
            // rounds lets the test fail instead of hanging if they are not.
            for (int i = 0; i < 5000 && !pressed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    };
    Run(d, [&](int line) {
        if (line == 1)
            d.Click(Dialog::kDoTest);
        if (line == 3)
            d.Click(Dialog::kExit);
    });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(d.MirrorCarriageRuns(), 1);
    EXPECT_EQ(d.PictureView(), nullptr);
    EXPECT_EQ(prepares, 2);
    EXPECT_EQ(refeeds, 1);
}

// Records requests to the session bus, so a test can tell whether a folder was opened that way.
struct Bus : plat::session::ISessionBus {
    std::vector<std::vector<std::string>> calls;
    bool ShowItems(const std::vector<std::string>& uris, std::string&) override
    {
        calls.push_back(uris);
        return true;
    }
};

// Records the command line instead of starting a program, and reports success.
struct Opener : plat::IProgramRunner {
    std::vector<std::vector<std::string>> started;
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return plat::RunResult{true, 0, -1};
    }
};

// The file manager on the object's folder when it exists, else on the
// suite's temporary light path folder.
TEST_F(LightPath, TheHiddenPrintButtonPrintsTheLeftView)
{
    // The print button is hidden on every station but still connected, so a programmatic click
    // reaches Print. The chooser supplies the file name in place of a user.
    const std::string pdf = root.sub("left.pdf");
    controlstest::PdfPrintDialog chooser(pdf);
    controlstest::Recording printing(&chooser);
    prepareResult = -1;
    Dialog d(sl, mc);
    Run(d, {});
    EXPECT_FALSE(d.IsShown(Dialog::kPrint));
    // The click works because the end of the set-up, even a failed one, enables the button.
    d.Click(Dialog::kPrint);
    EXPECT_EQ(chooser.shown, 1);
    EXPECT_TRUE(fs::exists(pdf));
    d.OnExit();
}

// Uses the picture view on its own with a null marked picture and without SetCheckCaption, so the
// default caption has to appear.
TEST_F(LightPath, APictureViewWithoutMarkedPictureKeepsItsDefaultCaptionAndNoSwitch)
{
    lightpathtest::Fill(mc);
    CPictureView_Dialog view(&mc.m_RearStrip, nullptr, 10, 20, 0);
    view.OnInitDialog();
    EXPECT_EQ(view.windowTitle(), "Picture View Dialog");
    EXPECT_EQ(view.ShowMarkedBox().text(), "View Marked Pic");
    EXPECT_FALSE(view.ShowMarkedBox().isEnabled());
    EXPECT_FALSE(view.View().m_bShowAlt);
    // Calls the handler past the disabled box; the view still must not switch to a picture that is
    // not there.
    view.OnShowMarked(true);
    EXPECT_FALSE(view.View().m_bShowAlt);
    EXPECT_TRUE(view.Info().m_bOverviewMode);
}

// First with a folder that exists, then with one that does not, where the dialog has to fall back
// to the temporary light path folder.
TEST_F(LightPath, PictureFolderOpensTheObjectsFolderInTheFileManager)
{
    Bus bus;
    Opener opener;
    SetExplorerSeamForTesting(&opener, &bus);
    prepareResult = -1;
    {
        Dialog d(sl, mc);
        Run(d, {});
        d.Click(Dialog::kPictureFolder);
        ASSERT_EQ(opener.started.size(), 1u);
        EXPECT_EQ(opener.started[0], (std::vector<std::string>{"xdg-open", sl.m_sLightPathFolder}));
        d.OnExit();
    }
    CSidetrimCCD other;
    // This folder is named but not created.
    other.m_sLightPathFolder = root.sub("gone") + "/";
    other.m_sDataFolder = sl.m_sDataFolder;
    Dialog d(other, mc);
    Run(d, {});
    d.Click(Dialog::kPictureFolder);
    // The seam points to local objects and is taken back before the ASSERTs below, since a failing
    // one leaves the test at once.
    SetExplorerSeamForTesting(nullptr, nullptr);
    ASSERT_EQ(opener.started.size(), 2u);
    ASSERT_EQ(opener.started[1].size(), 2u);
    EXPECT_NE(opener.started[1][1].find("_A2_AdustLightPath/"), std::string::npos);
    // A folder goes through the program runner, so the bus has to stay unused.
    EXPECT_TRUE(bus.calls.empty());
    d.OnExit();
}

TEST_F(LightPath, TheGlobalCaptionNamesTheDialogAndTheElapsedTimeCountsTheSetUp)
{
    CCaption::SetGlobalCaptionPointer("Fidello 12 - A2 Light Path");
    const uint64_t start = plat::TickCount64();
    // The set-up lasts 61 s of the platform clock, which the dialog's waits
    // move on.
    steps.prepare = [&](CSidetrimCCD&) {
        // The worker only waits; the clock moves because the dialog's thread sleeps in RunWorker
        // at the same time.
        while (plat::TickCount64() < start + 61000)
            std::this_thread::yield();
        // A failed set-up ends Run without a live loop, so the label keeps its last text.
        return -1;
    };
    Dialog d(sl, mc);
    Run(d, {});
    // The caption is global and would otherwise name the dialogs of later tests.
    CCaption::SetGlobalCaptionPointer("");
    EXPECT_EQ(d.windowTitle(), "Fidello 12 - A2 Light Path");
    // At least the set-up's 61 s as minutes and seconds; the passes the
    // dialog makes before it sees the worker's end depend on how soon the
    // worker thread runs (a busy machine adds some), so only the form and
    // the least are fixed.
    const QRegularExpressionMatch m =
        QRegularExpression("^Elapsed: ([0-9]+)\\.([0-5][0-9])$").match(d.Text(Dialog::kElapsed));
    ASSERT_TRUE(m.hasMatch()) << d.Text(Dialog::kElapsed).toStdString();
    EXPECT_GE(m.captured(1).toInt() * 60 + m.captured(2).toInt(), 61) << d.Text(Dialog::kElapsed).toStdString();
    d.OnExit();
}

// Compares with a tolerance, because fonts and smoothing vary a little: a pixel differs if one
// colour channel is off by more than 40, and one pixel in a hundred may differ. For 800 by 600
// that is 4800 pixels. With the environment variable set, the picture is saved as the new
// reference and nothing is compared.
void ExpectLooksLike(const QImage& taken, const std::string& name)
{
    const QImage shot = taken.convertToFormat(QImage::Format_RGB32);
    const std::string path = std::string(SIDETRIM_LIGHTPATH_REFERENCE_DIR) + "/" + name + ".png";
    if (std::getenv("QLN_WRITE_SIDETRIM_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        return;
    }
    const QImage reference = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path;
    // The loop below reads both pictures with the coordinates of the first, so the sizes have to
    // match.
    ASSERT_EQ(shot.size(), reference.size()) << name;
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40)
                ++differing;
        }
    EXPECT_LE(differing, shot.width() * shot.height() / 100) << name;
}

// Runs as a factory station, so the check boxes are in the pictures too.
TEST_F(LightPath, ScreenshotsOfTheScanLinePhaseAndAfterAMirrorCarriageMeasurement)
{
    Factory();
    lightpathtest::Fill(sl);
    // The live step changes nothing, so the left view shows the filled values the same way in
    // every run.
    steps.measureOnce = [](CSidetrimCCD&) {};
    Dialog d(sl, mc);
    QImage live, carriage;
    d.m_fnAfterMirrorCarriage = [&](int) {
        d.Slider().setValue(5);
        EXPECT_EQ(mc.m_iCurrentLine, 5);
        // Pending paint events are handled before the grab, so the picture shows the state after
        // the slider was set.
        QApplication::processEvents();
        carriage = d.grab().toImage();
    };
    Run(d, [&](int line) {
        // Grabbed before the press, which would already change the left view.
        if (line == 2) {
            QApplication::processEvents();
            live = d.grab().toImage();
            d.Click(Dialog::kDoTest);
        }
        if (line == 3)
            d.Click(Dialog::kExit);
    });
    ASSERT_FALSE(live.isNull());
    ASSERT_FALSE(carriage.isNull());
    ExpectLooksLike(live, "dialog_scan_line_phase");
    ExpectLooksLike(carriage, "dialog_after_mirror_carriage_line_5");
}

}  // namespace
