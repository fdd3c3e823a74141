// A tonal resolution file made from the emulator's IT8 chart: its gray scale
// GS00-GS23 summed as a test run sums it, written, and opened by the
// Viewer's application object as a user opens it. The dynamic range and the
// linearity slope shown agree with the chart's truth.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ViewerApp.h"
#include "ViewerTestSupport.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "viewer/dialogs/TonalResolutionDlg.h"

using namespace qln::viewer;
namespace fs = std::filesystem;
namespace optics = qlnemu::optics;

namespace {

// Renders part of an emulated IT8 sheet to 8-bit RGB, sums the middle of 24 gray patches into a
// record and hands the written file to the application object. The expected slope and range come
// from the same layout and colour table, worked out apart from the rendered pixels. InitInstance
// is expected to run the event loop while the result dialog is open, so the checks sit in a timer
// callback started before it. A second timer closes the windows if no check ends the run.
constexpr int kDpi = 100;
constexpr double kLeft = 1.0, kTop = 1.0, kWidth = 7.0, kHeight = 5.0;
constexpr int kGrayIndex = optics::kIT8ColourPatches;  // GS0

struct Truth {
    double chartDynamicRange = 0;
    std::array<double, 3> slope{};
};

// The slope the analysis finds for patches that show exactly their truth.
Truth TruthOf(const optics::IT8ChartLayout& layout)
{
    Truth t;
    const auto& lab = optics::IT8ChartColours();
    t.chartDynamicRange = CTonalResolution::Density(lab[kGrayIndex + 23].L) - CTonalResolution::Density(lab[kGrayIndex].L);
    for (int c = 0; c < 3; ++c) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int i = 0; i < 24; ++i) {
            const double L = lab[static_cast<size_t>(kGrayIndex + i)].L;
            const double y = CTonalResolution::ScanLightness(layout.Expected(kGrayIndex + i)[c]) * 2.55;
            sx += L;
            sy += y;
            sxx += L * L;
            sxy += L * y;
        }
        // Least-squares slope of y on L over 24 points: with y = 2 L at each point the numerator
        // is twice the denominator and the slope is 2. The L values must not all be equal, or the
        // denominator is 0.
        t.slope[static_cast<size_t>(c)] = (24 * sxy - sx * sy) / (24 * sxx - sx * sx);
    }
    return t;
}

}  // namespace

TEST(TonalResolutionEmulator, TheViewerShowsTheChartsDynamicRangeAndSlope)
{
    viewertest::App();
    const fs::path dir = fs::temp_directory_path() / ("tonal_emu_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    optics::SheetOptions options;
    auto placement = std::make_shared<optics::IT8ChartPlacement>();
    placement->centreX = kLeft + kWidth / 2;
    placement->centreY = kTop + kHeight / 2;
    options.it8 = placement;
    const auto sheet = optics::CSheet::Make(optics::SheetKind::IT8Chart, 24.0, options);
    ASSERT_NE(sheet, nullptr);
    const optics::IT8ChartLayout* layout = sheet->IT8Layout();
    ASSERT_NE(layout, nullptr);
    std::vector<uint8_t> rgb;
    int wide = 0, lines = 0;
    ASSERT_TRUE(optics::RenderSheetWindow(*sheet, kLeft, kTop, kWidth, kHeight, kDpi, rgb, wide, lines));

    // The middle half of every gray patch, summed as the test run sums it.
    CTonalResolution written;
    TonalResolutionData& d = written.Data();
    // Version 3 sums are read back as written; a version of 1 would invite the correction that
    // takes pixels off the patches.
    d.version = 3;
    d.SetScannerName("Emulated");
    d.SetRefFile("emulator IT8");
    const auto& lab = optics::IT8ChartColours();
    for (int i = 0; i < 24; ++i) {
        const optics::IT8PatchArea a = optics::IT8PatchPlace(kGrayIndex + i);
        // A quarter of the side goes at either edge: u from 0.2 to 0.6 gives du = 0.1 and keeps
        // 0.3 to 0.5, away from the patch borders.
        const double du = (a.u1 - a.u0) / 4, dv = (a.v1 - a.v0) / 4;
        const auto p0 = layout->ToSheet(a.u0 + du, a.v0 + dv);
        const auto p1 = layout->ToSheet(a.u1 - du, a.v1 - dv);
        // min and max put the corners in order whichever way ToSheet turns the chart, and rounding
        // goes inwards: edges at 103.4 and 145.6 give x0 = 104 and x1 = 145, and the loop reads
        // columns 104 to 144.
        const int x0 = static_cast<int>(std::ceil((std::min(p0.first, p1.first) - kLeft) * kDpi));
        const int x1 = static_cast<int>(std::floor((std::max(p0.first, p1.first) - kLeft) * kDpi));
        const int y0 = static_cast<int>(std::ceil((std::min(p0.second, p1.second) - kTop) * kDpi));
        const int y1 = static_cast<int>(std::floor((std::max(p0.second, p1.second) - kTop) * kDpi));
        // Checked before a pixel is read: these bounds keep the index into rgb inside the window
        // and leave at least one pixel to sum.
        ASSERT_TRUE(x0 >= 0 && x1 < wide && y0 >= 0 && y1 < lines && x1 > x0 && y1 > y0) << i;
        GrayPatch& g = d.patches[static_cast<size_t>(i)];
        g.L = std::round(lab[static_cast<size_t>(kGrayIndex + i)].L * 100) / 100;
        g.n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* px = &rgb[(static_cast<size_t>(y) * wide + x) * 3];
                g.SumR += px[0];
                g.SumG += px[1];
                g.SumB += px[2];
                g.SumRR += px[0] * px[0];
                g.SumGG += px[1] * px[1];
                g.SumBB += px[2] * px[2];
                ++g.n;
            }
    }
    const std::string path = (dir / "TonalResolution.F20").string();
    // The record is written without Analyse, so the range and slope checked below have to come
    // from the analysis at opening.
    ASSERT_TRUE(written.WriteTonalResolutionFile(path));

    const Truth truth = TruthOf(*layout);
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerApp app(registry);
    bool checked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CTonalResolutionDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            poll.stop();
            const TonalResolutionData& shown = dialog->Result().Data();
            EXPECT_EQ(shown.scannerName, "Emulated");
            // L is stored with two decimals: its density moves by less than 0.001.
            EXPECT_NEAR(shown.chartDynamicRange, truth.chartDynamicRange, 1e-3);
            // The patches' means are the rendered 8-bit values: within 0.5 %.
            for (size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(shown.slope[c], truth.slope[c], std::fabs(truth.slope[c]) * 0.005) << c;
            EXPECT_GT(shown.scannerDynamicRange, 0.0);
            EXPECT_LE(shown.scannerDynamicRange, shown.chartDynamicRange + 1e-9);
            EXPECT_NE(dialog->Result().ResultText().find("IT8 dynamic range:"), std::string::npos);
            checked = true;
            // The cast is unchecked, so control 2 has to be a push button; the click is meant to
            // end the dialog and let InitInstance return.
            static_cast<QPushButton*>(dialog->Control(2))->click();
            return;
        }
    });
    poll.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::closeAllWindows(); });
    guard.start(30000);
    (void)app.InitInstance({path});
    // The expectations on the results run only inside the callback; without this line a run that
    // showed no dialog would pass.
    EXPECT_TRUE(checked);
    fs::remove_all(dir);
}
