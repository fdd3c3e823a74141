// The first-line calibration dialog with its calibration steps replaced: the
// buttons before and after a calibration, the elapsed time on the manual
// clock, the result shown for a failed calibration or a refused offset, the
// picture "&Spawn Pic" names, the control without scanned rows, and
// offscreen pictures of the control after a calibration and with
// "Please Wait" compared with reference/ (QLN_WRITE_SIDETRIM_REFERENCES=1
// writes them anew).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "ControlTestSupport.h"
#include "Sharedstate/RunFlags.h"
#include "cis/A2CalibrateFirstLine.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "sidetrim/firstline/A2CalibrateFirstLineDialog.h"

namespace {

using namespace sidetrim;
using Dialog = CA2CalibrateFirstLine_Dialog;

// A calibration's results as a 300 dpi scan of 900 rows and 400 columns
// leaves them: the line found at row 420, slightly tilted.
void Fill(CA2CalibrateFirstLine& c)
{
    ASSERT_TRUE(c.m_Pic.AllocBlank(400, 900, 300, PIC_GRAY));
    c.m_iLines = 900;
    // The array is ten entries longer than the 900 rows; make_unique sets them all to zero, so the
    // ten past the loop below stay 0.
    c.m_pLineMeans = std::make_unique<double[]>(910);
    // Three levels make up the profile: 20 for rows 0 to 99, 40 for the ten rows of the line from
    // 420, and elsewhere a sawtooth between 230 and 220.2 that repeats every 50 rows.
    for (int i = 0; i < 900; ++i)
        c.m_pLineMeans[static_cast<size_t>(i)] = i < 100 ? 20 : (i >= 420 && i < 430 ? 40 : 230 - (i % 50) / 5.0);
    c.m_pColumnEdges = std::make_unique<double[]>(400);
    // A tilt of 0.01 row per column plus a ripple of up to 0.6 that repeats every seven columns.
    // Column 0 gives the minimum 418.0 and column 398 the maximum, 418 + 3.98 + 0.6 = 422.58,
    // which is kept below as 422.6.
    for (int j = 0; j < 400; ++j)
        c.m_pColumnEdges[static_cast<size_t>(j)] = 418.0 + j * 0.01 + (j % 7) * 0.1;
    c.m_dEdgeMin = 418.0;
    c.m_dEdgeMax = 422.6;
    c.m_dFirstLine = 420.0;
    c.m_dScanOffset = -1.2;
    // The spread of 4.6 rows in millimetres: 4.6 / 300 * 25.4 = 0.389, a text the screenshot test
    // looks for.
    c.m_dEdgeSpread = 4.6 / 300 * 25.4;
    c.m_dSlope = 0.01;
    // The ripple averages 0.3, so the line fitted through the column edges starts at 418.3 and not
    // at 418.0.
    c.m_dIntercept = 418.3;
    // Row 420 is 1.4 inch at 300 dpi, so this comes to 1.2 - 2.2675 = -1.0675 inch.
    c.m_dCalculatedOffset = 1.2 - (420.0 / 300 + 0.8675);
}

// Replaces the four steps with ones that count their calls and return preset results. The lambdas
// read fill and the result members when they are called, so a test may change those after Open; a
// replaced step itself has to be assigned before Open hands the steps over.
struct FirstLine : ::testing::Test {
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, and each test builds
        // its dialog after SetUp.
        controlstest::App();
        steps.calibrate = [this](CA2CalibrateFirstLine& c) {
            ++calibrations;
            if (fill)
                Fill(c);
            return calibrateResult;
        };
        steps.scanLine = [this](CA2CalibrateFirstLine&) {
            ++scanLines;
            return scanLineResult;
        };
        steps.braille = [this](CA2CalibrateFirstLine&) { ++brailles; };
        steps.showFile = [this](const std::string& path) { shown.push_back(path); };
    }
    void Open(Dialog& d)
    {
        // The steps go in before anything can start a calibration. The fixed size matters to the
        // pictures compared later, and OnInitDialog is called by hand because the dialog is shown
        // without a modal loop.
        d.SetSteps(steps);
        d.resize(640, 480);
        d.show();
        QApplication::processEvents();
        d.OnInitDialog();
    }
    // A control's object name is its decimal id. The result of findChild is used unchecked here,
    // so the id has to exist in the dialog.
    static bool Enabled(const Dialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id))->isEnabled(); }
    static QString Text(const Dialog& d, int id) { return d.findChild<QLabel*>(QString::number(id))->text(); }

    plat::ScopedManualClock clock;
    controlstest::Recording rec;
    // As a fixture member it outlives the dialogs, which are locals of the test bodies and get it
    // by reference.
    CA2CalibrateFirstLine cal;
    FirstLineSteps steps;
    bool fill = true;
    int calibrateResult = 0, scanLineResult = 0, calibrations = 0, scanLines = 0, brailles = 0;
    std::vector<std::string> shown;
};

TEST_F(FirstLine, TheButtonsBeforeAndAfterTheFirstCalibration)
{
    CCaption::SetGlobalCaptionPointer("");
    Dialog d(cal);
    Open(d);
    EXPECT_EQ(d.windowTitle(), "Calibrate First Line");
    struct Row {
        int id;
        const char* caption;
        bool before, after;
    } rows[] = {
        {Dialog::kDoTest, "&Do &Test", true, true},     {Dialog::kSaveCalib, "Save Calib.", false, true},
        {Dialog::kSpawnPic, "&Spawn Pic", false, true}, {Dialog::kScan, "&Scan :.", true, true},
        {Dialog::kExit, "E&xit", true, true},           {Dialog::kOk, "OK", false, false},
    };
    for (const Row& r : rows) {
        auto* b = d.findChild<QPushButton*>(QString::number(r.id));
        // Stops the test on a missing button, before Enabled would dereference the null pointer in
        // the loops further down.
        ASSERT_NE(b, nullptr) << r.caption;
        EXPECT_EQ(b->text(), r.caption);
        EXPECT_EQ(b->isEnabled(), r.before) << r.caption;
    }
    EXPECT_EQ(Text(d, Dialog::kElapsed), "Elapsed: 0:00");
    // Returns only when the calibration has ended, so the count and the buttons can be checked
    // straight afterwards.
    d.OnDoTest();
    EXPECT_EQ(calibrations, 1);
    for (const Row& r : rows)
        EXPECT_EQ(Enabled(d, r.id), r.after) << r.caption;
    // The diagnostic scans leave the buttons as they found them.
    d.OnScan();
    EXPECT_EQ(brailles, 1);
    for (const Row& r : rows)
        EXPECT_EQ(Enabled(d, r.id), r.after) << r.caption;
}

TEST_F(FirstLine, WhileTheCalibrationRunsTheButtonsAreOffAndTheControlSaysPleaseWait)
{
    // Atomic because the calibration waits for it on the worker thread while the dialog's callback
    // sets it on another.
    std::atomic<bool> release{false};
    steps.calibrate = [&](CA2CalibrateFirstLine& c) {
        while (!release.load())
            std::this_thread::yield();
        Fill(c);
        return 0;
    };
    Dialog d(cal);
    Open(d);
    bool checked = false;
    // Called during the wait, once per pass. Only pass 3 releases the calibration, so OnDoTest
    // cannot return before the checks in here have run.
    d.m_fnAfterPass = [&](int pass) {
        if (pass != 3)
            return;
        checked = true;
        for (int id : {Dialog::kExit, Dialog::kDoTest, Dialog::kSpawnPic, Dialog::kSaveCalib, Dialog::kScan})
            EXPECT_FALSE(Enabled(d, id)) << id;
        EXPECT_TRUE(d.Control().m_bPleaseWait);
        // Presses while the thread runs are ignored; the dialog stays open.
        d.OnSaveCalib();
        d.reject();
        EXPECT_EQ(scanLines, 0);
        EXPECT_TRUE(d.isVisible());
        // Set last, so that the calibration is still running during all the checks above.
        release = true;
    };
    d.OnDoTest();
    EXPECT_TRUE(checked);
    EXPECT_FALSE(d.Control().m_bPleaseWait);
    EXPECT_TRUE(Enabled(d, Dialog::kExit));
}

TEST_F(FirstLine, ACalibrationOf75SecondsShowsOneMinuteOneTenAndFiveSeconds)
{
    // The calibration ends when the dialog has waited 750 passes of 100 ms
    // of the platform clock; the dialog sees the end before its next pass.
    std::atomic<bool> release{false}, finished{false};
    steps.calibrate = [&](CA2CalibrateFirstLine&) {
        while (!release.load())
            std::this_thread::yield();
        finished = true;
        return 0;
    };
    Dialog d(cal);
    Open(d);
    // Taken after Open, so that only the time spent in OnDoTest counts.
    const uint64_t start = plat::TickCount64();
    d.m_fnAfterPass = [&](int pass) {
        if (pass != 750)
            return;
        // 750 passes of 100 ms make exactly 75000 ms; any other movement of the manual clock would
        // show here.
        EXPECT_EQ(plat::TickCount64() - start, 75000u);
        release = true;
        // The flag is set just before the step returns, so the thread still has to wind up after
        // it. The sleep is real time, which leaves the manual clock at 75 s; without it the dialog
        // could go into a further pass.
        while (!finished.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    d.OnDoTest();
    // 75 s are one minute, one ten and five seconds, written with a dot, whereas the text at
    // opening has a colon.
    EXPECT_EQ(Text(d, Dialog::kElapsed), "Elapsed: 1.15");
}

TEST_F(FirstLine, AFailedCalibrationOrARefusedOffsetIsShownWithItsText)
{
    struct Case {
        bool saveCalib;
        // A number in the error table; ToQlnResult turns it into the code a step returns, and
        // TestSuiteErrorText gives its text.
        int number;
    } cases[] = {{false, 1097}, {false, 1096}, {true, 1098}};
    for (const Case& c : cases) {
        Dialog d(cal);
        Open(d);
        const int code = static_cast<int>(ToQlnResult(c.number));
        if (c.saveCalib) {
            // "Save Calib." is enabled only after a calibration, so a passing one comes first and
            // the refusal is then returned by the scan line step.
            d.OnDoTest();
            scanLineResult = code;
            d.OnSaveCalib();
        } else {
            calibrateResult = code;
            d.OnDoTest();
        }
        char head[32];
        std::snprintf(head, sizeof head, "Result: 0x%08X ", static_cast<unsigned>(code));
        EXPECT_EQ(Text(d, Dialog::kElapsed).toStdString(), std::string(head) + TestSuiteErrorText(c.number));
        EXPECT_EQ(d.LastResult(), code);
        // The next case, and the dialog after the loop, rely on steps that pass unless told
        // otherwise.
        calibrateResult = scanLineResult = 0;
    }
    // A passed calibration leaves the elapsed time.
    Dialog d(cal);
    Open(d);
    d.OnDoTest();
    EXPECT_TRUE(Text(d, Dialog::kElapsed).startsWith("Elapsed")) << Text(d, Dialog::kElapsed).toStdString();
}

TEST_F(FirstLine, SpawnPicShowsThePictureWhereTheCalibrationWritesIt)
{
    // Set before the calibration runs. The file name is appended as it is, so the prefix has to
    // end in a slash.
    cal.m_strPicturePrefix = "/tmp/qln-first-line/";
    Dialog d(cal);
    Open(d);
    d.OnDoTest();
    d.OnSpawnPic();
    CA2CalibrateFirstLine plain;
    Dialog e(plain);
    Open(e);
    e.OnDoTest();
    e.OnSpawnPic();
    // Both dialogs use the same steps and add to one list in the order of the presses; the size is
    // asserted before the entries are read.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "/tmp/qln-first-line/_A2FirstLineCalibration.tif");
    EXPECT_EQ(shown[1], CA2CalibrateFirstLine::BrailleFolder() + "_A2FirstLineCalibration.tif");
}

// Every pixel that is not the background lies on the frame.
TEST_F(FirstLine, ACalibrationWithoutScannedRowsLeavesTheFrameAlone)
{
    fill = false;
    calibrateResult = static_cast<int>(ToQlnResult(1097));
    Dialog d(cal);
    Open(d);
    d.OnDoTest();
    auto& control = d.Control();
    control.Redraw();
    const QImage* image = control.CachedImage();
    ASSERT_NE(image, nullptr);
    const int w = image->width(), h = image->height(), mx = w / 10, my = h / 10;
    // With nothing drawn inside the frame, the centre pixel shows the plain background.
    const QRgb background = image->pixel(w / 2, h / 2);
    int framePixels = 0, others = 0;
    // The control's own border at its edge is not the calibration's frame.
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            if (image->pixel(x, y) == background)
                continue;
            const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
            // The frame lies a tenth of the size in from each edge, with one pixel of tolerance:
            // at a width of 400 its vertical sides are near x = 40 and x = 360.
            const bool onFrame = ((near(x, mx) || near(x, w - mx)) && y >= my - 1 && y <= h - my + 1) ||
                                 ((near(y, my) || near(y, h - my)) && x >= mx - 1 && x <= w - mx + 1);
            ++(onFrame ? framePixels : others);
        }
    // More than the two horizontal sides together, 640 pixels at a width of 400. Without this an
    // empty picture would pass the check for stray pixels.
    EXPECT_GT(framePixels, 2 * (w - 2 * mx));
    EXPECT_EQ(others, 0);
}

// The assertions in here end only this function; the calling test goes on after a failure.
void ExpectLooksLike(const QImage& taken, const std::string& name)
{
    // Both pictures are brought to one format, so that only their colours are compared.
    const QImage shot = taken.convertToFormat(QImage::Format_RGB32);
    const std::string path = std::string(SIDETRIM_FIRSTLINE_REFERENCE_DIR) + "/" + name + ".png";
    if (std::getenv("QLN_WRITE_SIDETRIM_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        return;
    }
    const QImage reference = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path;
    // The loops run over the new picture's size and read the reference at the same positions, so
    // the sizes must agree first.
    ASSERT_EQ(shot.size(), reference.size()) << name;
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            // A pixel differs when one channel is off by more than 40, and up to one pixel in a
            // hundred may differ, which leaves room for small drawing differences.
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40)
                ++differing;
        }
    EXPECT_LE(differing, shot.width() * shot.height() / 100) << name;
}

// The markers and curves where the results put them: red at the start
// offset (1.2 inch = row 360), green at the found row, blue 0.8675 inch
// further, the magenta fitted line across the columns.
TEST_F(FirstLine, ScreenshotsAfterACalibrationAndWithPleaseWait)
{
    Dialog d(cal);
    Open(d);
    d.OnDoTest();
    auto& control = d.Control();
    control.Redraw();
    ASSERT_NE(control.CachedImage(), nullptr);
    // Kept as a copy because the control is redrawn for the second picture below.
    const QImage after = *control.CachedImage();
    const int w = after.width(), h = after.height(), mx = w / 10, my = h / 10, W = w - 2 * mx;
    // Scan rows run from left to right in the control. At a width of 400, mx is 40 and W is 320,
    // so row 360 falls on x = 40 + 128 = 168 and row 420 on x = 189.
    const auto column = [&](double row) { return mx + static_cast<int>(row * W / 900); };
    // Three pixels above the frame's lower side, so that the frame itself is not sampled.
    const int y = h - my - 3;
    EXPECT_EQ(after.pixel(column(360), y), qRgb(255, 0, 0));
    EXPECT_EQ(after.pixel(column(420), y), qRgb(0, 255, 0));
    EXPECT_EQ(after.pixel(column(420 + 0.8675 * 300), y), qRgb(0, 0, 255));
    int magenta = 0;
    // Each pixel of exactly this colour adds one; more than half the inner width is enough, so
    // parts of the line may be covered.
    for (int x = 0; x < w; ++x)
        for (int yy = 0; yy < h; ++yy)
            magenta += after.pixel(x, yy) == qRgb(255, 0, 255);
    EXPECT_GT(magenta, W / 2);
    for (const char* text : {"0", "250", "422.6", "418.0", "4.6 Pix", "0.389 mm"})
        EXPECT_NE(rec.texts.Find(text), nullptr) << text;
    ExpectLooksLike(after, "control_after_calibration");
    // Set by hand with no calibration running; the results of the earlier one are still in place.
    control.m_bPleaseWait = true;
    control.Redraw();
    ExpectLooksLike(*control.CachedImage(), "control_please_wait");
}

}  // namespace
