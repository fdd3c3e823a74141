// One playback step of the Viewer's software oscilloscope on a colour
// recording of 60 000 pixels a line (four cameras of 15 000, three lines):
// the timer's step (the next line into the overview and both detail views,
// each drawn into its picture) against the same three CLPFControle, of the
// same sizes, fed the same lines with SetProfileData and drawn, in one run.
// Rounds alternate which side goes first; printed are the mean time per step
// (goal below 30 ms, so the 100 ms pause holds) and the median of the paired
// ratios (goal within 1.3). Arguments: rounds (default 15).
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/LPFControle.h"
#include "environment/ConHeader.h"
#include "paired_timing.h"
#include "viewer/dialogs/OscilloscopeDlg.h"

using qln::controls::CLPFControle;

namespace {

constexpr int kPixels = 60000;
constexpr int kLines = 3;
constexpr int kBatch = 5;
volatile int g_sink = 0;

class NoTimer : public qln::viewer::IOscTimer {
public:
    void Start(int) override {}
    void Stop() override {}
};

std::string WriteRecording(const std::string& folder) {
    CConHeader h;
    h.AddLine("[Oscilloscope]");
    h.AddDataPointerLine();
    for (const char* line : {"ScannerName=Bench", "Color=Red:Green:Blue", "ColorScanner=TRUE", "CameraUsed=All",
                             "Corrected=TRUE", "Date=1", "Time=2", "CameraCount=4", "Generation=6",
                             "ScannerWidth(1/1200)=43248", "Magnification=1 1 1", "CenterLines=-1 -1 -1"})
        h.AddLine(line);
    for (int c = 0; c < 4; ++c)
        h.AddCameraPix(c, 3 * kPixels / 4);
    h.SetDataPointer();
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    for (int l = 0; l < kLines; ++l)
        for (int i = 0; i < kPixels; ++i)
            for (int k = 0; k < 3; ++k)
                b.push_back(static_cast<uint8_t>(40 + (i * 7 + l * 31 + k * 50) % 180));
    const std::string path = folder + "/bench_osc.con";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char name[] = "qln_bench_oscilloscope_playback";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    const std::string folder = std::filesystem::temp_directory_path() / ("qln_osc_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = WriteRecording(folder);

    NoTimer timer;
    qln::viewer::COscilloscope_Dialog dialog;
    dialog.SetTimer(&timer);
    dialog.SetFactoryIniSource([] { return false; });
    dialog.SetFilePath(path);
    dialog.show();
    for (int i = 0; i < 5 && !dialog.Shown(); ++i) {
        dialog.repaint();
        QApplication::processEvents();
    }
    if (!dialog.HasRecording() || dialog.LineCount() != kLines) {
        std::fprintf(stderr, "the recording was not read\n");
        return 1;
    }
    CLPFControle* views[3] = {dialog.overview(), dialog.leftView(), dialog.rightView()};
    auto step = [&] {
        for (int i = 0; i < kBatch; ++i) {
            dialog.OnTimer(1);
            for (CLPFControle* v : views)
                g_sink = g_sink + static_cast<int>(v->GetMemDC()->pixel(5, 5) & 0xFF);
        }
    };

    // The reference: three bare plots of the same sizes, zooms and borders.
    CLPFControle bare[3];
    const qln::viewer::OscilloscopeRecording& rec = dialog.Recording();
    int borders[qln::controls::kSegmentEnds];
    for (int i = 0; i < qln::controls::kSegmentEnds; ++i)
        borders[i] = i < 7 ? rec.SegmentBorders()[static_cast<size_t>(i)] : -1;
    for (int k = 0; k < 3; ++k) {
        bare[k].setGeometry(views[k]->geometry());
        bare[k].SetWindowRect(views[k]->geometry());
        bare[k].m_iMode = 1;
        bare[k].m_iZoom = views[k]->m_iZoom;
        bare[k].m_iCenter = views[k]->m_iCenter;
        bare[k].SetSegmentBorders(borders);
    }
    int line = 0;
    auto direct = [&] {
        for (int i = 0; i < kBatch; ++i) {
            line = (line + 1) % kLines;
            const uint8_t* data = rec.LineOf(2, line);
            for (CLPFControle& v : bare) {
                v.SetSegmentBorders(borders);
                v.SetProfileData(data, kPixels, false);
                g_sink = g_sink + static_cast<int>(v.GetMemDC()->pixel(5, 5) & 0xFF);
            }
        }
    };
    step();
    direct();
    const qlnbench::PairedRatios r = qlnbench::TimeRounds(rounds, step, direct);
    const size_t n = r.ratios.size();
    const double perStep = r.oursSeconds / rounds / kBatch;
    std::printf("oscilloscope playback, %d pixels in colour, three views: %.3f ms per step (mean) (goal below 30 ms)\n",
                kPixels, perStep * 1e3);
    std::printf("step / direct feed median %.2f (q1 %.2f, q3 %.2f, min %.2f, max %.2f) (goal within 1.3), "
                "%d rounds of %d\n",
                r.Median(), r.ratios[n / 4], r.ratios[3 * n / 4], r.ratios.front(), r.ratios.back(), rounds, kBatch);
    std::fflush(stdout);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const bool ok = perStep < 30e-3 && r.Median() <= 1.3;
    return ok ? (g_sink == -1 ? 1 : 0) : 2;
}
