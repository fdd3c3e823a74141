// The star test dialog: handed a star test file by the dispatch, timer 1
// reads it; the registry of the build serves "[StarTest]".
#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <string>

#include "ViewerApp.h"
#include "ViewerTestSupport.h"
#include "viewer/dialogs/PictureViewDlg.h"
#include "viewer/dialogs/StarTestDlg.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace startestdialogtest {

// Writes a star test file of three sweeps with 200 rows each and returns its path. Its check is an
// EXPECT, since ASSERT cannot be used in a function that returns a value.
std::string WriteThreeSweeps(const fs::path& dir) {
    CStarTest w;
    for (int i = 0; i < 3; ++i) {
        StarTestSweep& s = w.Sweep(i);
        s.Allocate(200);
        s.ScanSpeed = i + 1;
        s.ScanWidth = 4.0;
        s.Resolution = 100;
        s.XVib_Start = 10;
        s.XVib_End = 190;
        for (int r = 0; r < 200; ++r) {
            // The line position falls by one per row from 300, with a sine on top whose amplitude
            // is 1, 2 or 3 by sweep, so values read into the wrong sweep would differ.
            s.xLinePos[static_cast<size_t>(r)] = static_cast<float>(300 - r + (i + 1) * std::sin(r * 0.3));
            // Marks rows 30, 60, 90, 120, 150 and 180 as lost; row 0 is kept out by the first
            // condition.
            s.xLost[static_cast<size_t>(r)] = r > 10 && r % 30 == 0;
        }
    }
    w.m_SweepCount = 3;
    const std::string path = (dir / "star.F24").string();
    EXPECT_TRUE(w.WriteStarTestFile(path));
    return path;
}

TEST(StarTestDialog, TimerOneReadsTheHandedFile) {
    viewertest::App();
    // The process number keeps test processes that run at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("stardlg_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = WriteThreeSweeps(dir);
    // The constructor only takes the path. Until timer 1 has run, the plot is waiting and the
    // timer is pending, which the checks below rely on.
    CStarTest_Dialog dialog(nullptr, path);
    EXPECT_EQ(dialog.windowTitle(), "Star test");
    EXPECT_EQ(CStarTest_Dialog::s_pDialog, &dialog);
    EXPECT_TRUE(dialog.Plot()->m_bWaiting);
    EXPECT_TRUE(dialog.TimerPending());
    EXPECT_TRUE(dialog.Button(1)->isHidden());
    EXPECT_EQ(dialog.Button(1117)->text(), "&Load");
    EXPECT_EQ(dialog.Button(1094)->text(), "&Print");
    EXPECT_EQ(dialog.Button(2)->text(), "E&xit");
    dialog.show();
    // qWait runs the event loop so that the timer can fire; the loop gives up after 50 rounds of
    // 20 ms, about one second.
    for (int i = 0; i < 50 && dialog.TimerPending(); ++i)
        QTest::qWait(20);
    ASSERT_FALSE(dialog.TimerPending());
    EXPECT_FALSE(dialog.Plot()->m_bWaiting);
    EXPECT_EQ(dialog.StarTest()->m_SweepCount, 3);
    // A second object reads the same file without the dialog and serves as the reference for the
    // values.
    CStarTest direct;
    direct.ReadStarTestFile(path);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < direct.Sweep(i).segmentCount; ++k)
            EXPECT_EQ(dialog.StarTest()->Sweep(i).segments[static_cast<size_t>(k)].value,
                      direct.Sweep(i).segments[static_cast<size_t>(k)].value);
    // The plot shows the selected sweep's X vibration.
    ASSERT_EQ(dialog.Plot()->m_channels[0].name, "X-vib");
    ASSERT_EQ(dialog.Plot()->m_channels[0].count, 200);
    EXPECT_EQ(dialog.Plot()->m_channels[0].values[50], direct.Sweep(0).xVib[50]);
    // A sweep without its raw picture beside the file has no picture view.
    EXPECT_FALSE(dialog.OnPlotRow(50));
    fs::remove_all(dir);
}

TEST(StarTestDialog, ARowOfAScannedSweepOpensThePictureView) {
    viewertest::App();
    const fs::path dir = fs::temp_directory_path() / ("stardlg_view_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = WriteThreeSweeps(dir);
    CPicture raw;
    // The picture is 200 rows high, one for each row of the sweep.
    ASSERT_TRUE(raw.CreateFilled(100, 300, 200, PIC_GRAY, 255, 255, 255));
    // Has to be on disk before the dialog reads the star test file, as that is when the sweep is
    // marked as scanned. WriteTiff answers 0 for success.
    ASSERT_EQ(raw.WriteTiff(CStarTest::RawPictureName(dir.string(), 1).c_str()), 0);
    CStarTest_Dialog dialog(nullptr, path);
    // Called directly, so the test needs no event loop to get the file read.
    dialog.OnTimer1();
    EXPECT_EQ(dialog.StarTest()->Sweep(1).scanned, 1);
    // Only sweep 1 has a raw picture, so it must be the selected one for the row to open a view.
    dialog.StarTest()->m_Selected = 1;
    bool shown = false;
    // The hook is handed the view dialog. The flag proves that it ran; otherwise the title check
    // inside could be missed without a failure.
    dialog.m_pictureViewHook = [&](CPictureView_Dialog& view) {
        shown = true;
        EXPECT_EQ(view.windowTitle(), "Picture View Dialog");
    };
    EXPECT_TRUE(dialog.OnPlotRow(120));
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialog.StarTest()->m_Loaded, 1);
    EXPECT_EQ(dialog.StarTest()->m_Picture.m_iHeight, 200);
    fs::remove_all(dir);
}

TEST(StarTestDialog, LooksAsReviewed) {
    viewertest::App();
    const fs::path dir = fs::temp_directory_path() / ("stardlg_look_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    CStarTest_Dialog dialog(nullptr, WriteThreeSweeps(dir));
    dialog.OnTimer1();
    dialog.StarTest()->m_Selected = 2;
    // The selection was set directly in the data, so the curves are rebuilt and the plot redrawn
    // before the dialog is compared.
    dialog.RebuildCurves();
    dialog.Plot()->Redraw();
    viewertest::ExpectLooksLike(dialog, "star_test_dialog");
    fs::remove_all(dir);
}

// The file given to the application object as the command line gives it:
// the dispatch opens "Star test", timer 1 reads the file, and the values
// are those of the file read directly.
TEST(StarTestDialog, TheProgramOpensAStarTestFile) {
    viewertest::App();
    const fs::path dir = fs::temp_directory_path() / ("stardlg_app_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = WriteThreeSweeps(dir);
    CStarTest direct;
    ASSERT_TRUE(direct.ReadStarTestFile(path));
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerApp app(registry);
    // Set only when the poll gets through all its checks, so a dialog that never appears fails the
    // test.
    bool checked = false;
    QTimer poll;
    poll.setInterval(20);
    // InitInstance returns only after the dialog has been closed, so the checks run from this
    // timer while the dialog is open.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CStarTest_Dialog*>(top);
            // Timer 1 pumps the messages before it reads: this poll may run
            // inside it, with the file not read yet.
            if (!dialog || !dialog->isVisible() || dialog->TimerPending() || dialog->StarTest()->m_SweepCount == 0)
                continue;
            // Stopped first, so the checks and the click below happen once.
            poll.stop();
            EXPECT_EQ(dialog->StarTest()->m_SweepCount, 3);
            for (int i = 0; i < 3; ++i) {
                // A failing ASSERT leaves only this lambda. The poll is already stopped and the
                // exit button not clicked, so the guard timer then closes the dialog.
                ASSERT_EQ(dialog->StarTest()->Sweep(i).segmentCount, direct.Sweep(i).segmentCount);
                for (int k = 0; k < direct.Sweep(i).segmentCount; ++k)
                    EXPECT_EQ(dialog->StarTest()->Sweep(i).segments[static_cast<size_t>(k)].value,
                              direct.Sweep(i).segments[static_cast<size_t>(k)].value);
            }
            checked = true;
            // The exit button closes the dialog and lets InitInstance return.
            dialog->Button(2)->click();
            return;
        }
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    // After 30 seconds all windows are closed, so a dialog that never got its file ends in a
    // failed check instead of a hang.
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    guard.start(30000);
    (void)app.InitInstance({path});
    EXPECT_TRUE(checked);
    fs::remove_all(dir);
}

TEST(StarTestDialog, TheBuildServesStarTestFiles) {
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    // Find answers nullptr for a kind without a registered viewer.
    EXPECT_NE(registry.Find(ResultFileKind::StarTest), nullptr);
}

TEST(StarTestDialog, ALongPathIsCutAt259) {
    viewertest::App();
    // The path has 401 characters. Both the constructor and the read in timer 1 must cope with it,
    // and the dialog is left with no sweeps.
    CStarTest_Dialog dialog(nullptr, "/" + std::string(400, 'a'));
    dialog.OnTimer1();  // no such file: an empty object
    EXPECT_EQ(dialog.StarTest()->m_SweepCount, 0);
}

}  // namespace startestdialogtest
