// End to end: a light profile captured from the emulator's optical station
// and saved by the suite's own writer, opened as the user opens it (the
// program's application object on the file's name); the plot's column
// maxima are the captured profile's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "ViewerApp.h"
#include "ViewerProgramRun.h"
#include "ViewerTestSupport.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"
#include "scanner/DiagCapture.h"
#include "colourstitchlens/AutoStitch.h"
#include "viewer/dialogs/ViewLpfDlg.h"
#include "viewer/dialogs/ViewStitchDlg.h"
#include <fstream>
#include <iterator>

using namespace qln::viewer;

namespace {

class ViewerEmulator : public qlntest::EmulatorStationTest {
protected:
    // App() comes first, since Qt needs a QApplication before the first widget. The rest is a
    // chain: the station must run before its scanner can be looked up, and the id is needed to
    // open it. When an ASSERT here fails, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        (void)viewertest::App();
        // The ASSERT_TRUE in this lambda leaves the lambda, not SetUp. The failure still counts as
        // fatal, so the test body is not run.
        StartStation("QLNEMU-VIEW", "VWR000000001",
                     [](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s)); });
        HookLibrary("scanner.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // The prompt is installed as a pointer to a member of this fixture, so TearDown has to put
        // m_old back before the fixture is destroyed.
        m_old = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override { qln::op::SetOperatorPrompt(m_old); }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_old = nullptr;
};

// All three channels must lie below 40: (39, 39, 39) counts as black, (40, 0, 0) does not.
bool IsBlack(QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; }

}  // namespace

TEST_F(ViewerEmulator, CapturedProfileOpensWithItsColumnMaxima) {
    DiagCapture capture(&m_s);
    std::unique_ptr<uint8_t[]> line(new uint8_t[DiagCapture::kCaptureBytes]);
    int received = 0;
    ASSERT_TRUE(capture.DiagCapture_Capture(DiagCapture::kAllCameras, false, 1, line, received,
                                            DiagCapture::kLightProfile));
    ASSERT_GT(received, 600);
    const std::string path = m_root.sub("LPF_UNCOR_G_ALL.CON");
    const int cameras = m_s.GetCameraCount();
    // Just the received bytes go into the file, not the whole kCaptureBytes buffer; the writer
    // must answer 1.
    ASSERT_EQ(capture.DiagCapture_SaveConFile(line.get(), received, path, &m_s, true, "VIEW-1", 1, 255, false,
                                              m_s.IsColorScanner(), cameras, 43248, m_s.GetGeneration(), nullptr,
                                              nullptr, false),
              1);
    const std::vector<uint8_t> captured(line.get(), line.get() + received);

    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerApp app(registry);
    bool checked = false;
    // InitInstance returns once the viewer is closed, so the checks run from this timer while the
    // dialog is open. The lambda captures by reference; all it uses lives until the end of the
    // test.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* viewer = qobject_cast<CView_LPF_Dialog*>(top);
            // Until the dialog is shown, has read its values and has drawn its plot, the tick does
            // nothing and the next one, 20 ms later, looks again.
            if (!viewer || !viewer->isVisible() || viewer->File().ValueCount() == 0 || viewer->PlotPicture().isNull())
                continue;
            // Stopped before the checks, so that events handled during them cannot start a second
            // round.
            poll.stop();
            viewer->RedrawPlot();
            EXPECT_EQ(viewer->File().Profile(), captured);
            const QImage plot = viewer->PlotPicture();
            const int w = plot.width(), h = plot.height();
            const size_t n = captured.size();
            // Captured values per plot column: 1200 values on 400 columns give 3.
            const double u = static_cast<double>(n) / w;
            // The grid's rows, by the rule of the file's generation.
            std::set<int> grid;
            const auto& d = viewer->File().Description();
            if (d.generation == 5) {
                // Twelve grid lines at the values 20 to 240. Each enters the set with the row
                // below it, so a line that lands one row lower is left out as well.
                for (int v = 20; v <= 240; v += 20) {
                    grid.insert(ProfileHeight(v, h));
                    grid.insert(ProfileHeight(v, h) + 1);
                }
            } else {
                // For a plain scanner and h = 400 the step is 20, giving rows 380, 360 and so on
                // up to 20. The wider colour step passes the top edge at the higher i; those
                // negative rows match no column maximum.
                const double s = d.colorScanner ? h * 1.5384615384615385 / 20 : h / 20.0;
                for (int i = 1; i <= 19; ++i) {
                    grid.insert(static_cast<int>(h - i * s));
                    grid.insert(static_cast<int>(h - i * s) + 1);
                }
            }
            int compared = 0;
            for (int x = 1; x < w - 1; ++x) {
                // With u = 3, column 10 covers the values 30 to 33. The limit n - 1 keeps the last
                // columns inside the profile.
                const size_t a = std::min(static_cast<size_t>(x * u), n - 1);
                const size_t b = std::min(static_cast<size_t>(x * u + u), n - 1);
                // The + 1 makes b part of the range, so it holds at least one value and
                // max_element never gets an empty range to dereference.
                const uint8_t mx = *std::max_element(captured.begin() + static_cast<std::ptrdiff_t>(a),
                                                     captured.begin() + static_cast<std::ptrdiff_t>(b) + 1);
                const int top = ProfileHeight(mx, h);
                // Columns whose tested rows, top - 1 and top, touch the plot's edge or a grid line
                // are passed over, as the colour there need not come from the curve.
                if (top < 2 || top >= h - 1 || grid.count(top) || grid.count(top - 1))
                    continue;
                // Black down to the column's maximum, not below it.
                EXPECT_TRUE(IsBlack(plot.pixel(x, top - 1))) << x;
                EXPECT_FALSE(IsBlack(plot.pixel(x, top))) << x;
                ++compared;
            }
            // Guards against a test that passes because nearly every column was passed over.
            EXPECT_GT(compared, w / 2);
            checked = true;
            // Closing the dialog is what lets InitInstance return to the test.
            viewer->accept();
            return;
        }
    });
    poll.start();
    QTimer guard;
    // If no viewer ever meets the conditions, this closes the windows after 30 seconds; the test
    // then fails on checked instead of hanging.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    guard.start(30000);
    (void)app.InitInstance({path});
    EXPECT_TRUE(checked);
}

// The same file given to the program on its command line: the light-profile
// viewer takes it (no "no viewer" line in the log), and the end of the
// session closes it.
TEST_F(ViewerEmulator, ProgramOpensTheCapturedProfile) {
    DiagCapture capture(&m_s);
    std::unique_ptr<uint8_t[]> line(new uint8_t[DiagCapture::kCaptureBytes]);
    int received = 0;
    ASSERT_TRUE(capture.DiagCapture_Capture(DiagCapture::kAllCameras, false, 1, line, received,
                                            DiagCapture::kLightProfile));
    const std::string path = m_root.sub("LPF_UNCOR_G_ALL.CON");
    ASSERT_EQ(capture.DiagCapture_SaveConFile(line.get(), received, path, &m_s, true, "VIEW-1", 1, 255, false,
                                              m_s.IsColorScanner(), m_s.GetCameraCount(), 43248,
                                              m_s.GetGeneration(), nullptr, nullptr, false),
              1);
    // The child has a root of its own, so the log found there is not one of this process. Program
    // is declared after it and destroyed first, which ends the child before its directory goes.
    plat::testing::TempRoot root;
    viewerprogram::Program program(root.path(), {path});
    // LogFile gives an empty path until the child has created its log, so that case counts as not
    // yet done.
    ASSERT_TRUE(viewerprogram::WaitFor([&] {
        const auto log = viewerprogram::LogFile(root.path());
        return !log.empty() && viewerprogram::Read(log).find("End File Name") != std::string::npos;
    })) << program.Output();
    // Time for a program that would quit right after loading to do so, before Running looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(program.Running()) << program.Output();
    // Death by the signal itself would give 128 + 15 = 143, so 0 shows that the program handled
    // SIGTERM and ended normally.
    EXPECT_EQ(program.Close(), 0) << program.Output();
    const std::string log = viewerprogram::Read(viewerprogram::LogFile(root.path()));
    EXPECT_EQ(log.find("no viewer for"), std::string::npos) << log;
    EXPECT_EQ(program.Output().find("too short"), std::string::npos) << program.Output();
}

// A stitching picture of the emulated stitching sheet, cut and written by the
// suite's automatic stitching, opened by the program's application object:
// View Stitching File shows the file's bytes, pixel for pixel.
class ViewerStitchEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override {
        (void)viewertest::App();
        StartStation("QLNEMU-VSTI", "VST000000001", [](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
            // Set after the preset, so that this choice of sheet is the one that stands.
            s.optics.sheet = qlnemu::optics::SheetKind::Stitching;
        });
        HookLibrary("scanner.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_old = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override { qln::op::SetOperatorPrompt(m_old); }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_old = nullptr;
};

TEST_F(ViewerStitchEmulator, AutoStitchFileShowsItsBytes) {
    CAutoStitch as;
    as.AttachScanner(m_s.GetHandle());
    as.m_Scanner.m_bUse_CIS_LightOff = false;
    ASSERT_TRUE(as.Scan(2));
    const std::string path = m_root.sub("AB_STI.CON");
    ASSERT_TRUE(as.WriteStitchAreaFile(0, path.c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text(file.begin(), file.end());
    // The search runs over header and binary data alike and takes the first hit, which lies in the
    // header at the front.
    const size_t pointer = text.find("DataPointer=");
    ASSERT_NE(pointer, std::string::npos);
    // 12 is the length of "DataPointer=". stoul skips leading blanks and stops at the first
    // character that is no digit, so ten characters may reach past the number.
    const size_t header = static_cast<size_t>(std::stoul(text.substr(pointer + 12, 10)));
    ASSERT_LT(header, file.size());
    const std::vector<uint8_t> data(file.begin() + static_cast<std::ptrdiff_t>(header), file.end());
    // The sheet's lines are in the picture: dark and light both.
    const auto [dark, light] = std::minmax_element(data.begin(), data.end());
    // The sum is computed as int, so it cannot wrap at 255: a darkest value of 200 would ask for
    // more than 260 and fail.
    EXPECT_LT(*dark + 60, *light);

    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerApp app(registry);
    bool checked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* viewer = qobject_cast<CView_Stitch_Dialog*>(top);
            if (!viewer || !viewer->isVisible() || !viewer->Picture().m_Buffer)
                continue;
            poll.stop();
            const CPicture& p = viewer->Picture();
            // The sizes must agree before the bytes are compared, or std::equal could read past
            // m_Buffer. A failure leaves just this callback; the guard timer then closes the
            // dialog.
            ASSERT_EQ(static_cast<size_t>(p.m_iWidth) * p.m_iHeight, data.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), p.m_Buffer));
            EXPECT_EQ(viewer->File().resolution, as.m_Pic.m_iResolution);
            // At a resolution of 600 the picture would have to be 1200 pixels wide.
            EXPECT_EQ(p.m_iWidth, 2 * as.m_Pic.m_iResolution);
            checked = true;
            viewer->accept();
            return;
        }
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    guard.start(30000);
    (void)app.InitInstance({path});
    EXPECT_TRUE(checked);
    // Neither the scan nor the viewer may have put a question to the operator.
    EXPECT_TRUE(m_prompt.Asked().empty());
}
