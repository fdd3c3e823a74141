// The software oscilloscope's scan loop (COscilloscopeScanLoop::DoScan on
// the dialog, offscreen, with its views drawn every pass) against a loop of
// CContScan::ReadNext alone on the same scanner and the same window, both
// from the network scanner emulator's full-size optical preset ("cis-full")
// on loopback in the same run. Each round runs both sides for the same
// number of pictures, the side that goes first alternating; printed are the
// median of the per-round ratios (the loop's pictures per second / the
// plain reads per second) and their spread: in the "&Normal" view (goal: at
// least 0.8), and with the camera analysis, a focus test and MTF on.
//
// Options: --rounds=N (default 9), --pictures=N (default 40),
// --scanner-cpus=LIST (the emulator's processors).
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera/MTFPatternTest.h"
#include "emulated_station.h"
#include "emulator/optics_preset.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "oscilloscope_loop_support.h"
#include "paired_timing.h"
#include "plain_peers.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

// `pictures` passes of the dialog's loop; the pictures it processed.
int LoopPictures(COscilloscopeScanLoop& loop, COscilloscope_Dialog& d, int pictures)
{
    return qlnbench::LoopPictures(
        loop, d, pictures, [&loop] { return loop.m_iPictures; }, [&] { return loop.SetUpScan(d) == 0; });
}

// The same window read `pictures` times by the continuous scan alone.
int PlainPictures(CScanner& s, int pictures) { return qlnbench::PlainPictures(s, pictures, static_cast<int>(ScanModeType::RGB)); }

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pictures = qlnbench::TakePictures(argc, argv);
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds) || pictures < 1)
        return 2;
    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-osc.XXXXXX", "QLNEMU-OSC", "OSC000000001",
                                      [](qlnemu::ScannerSettings& s) { (void)qlnemu::ApplyOpticsPreset("cis-full", s); });
    if (!station.Opened())
        return 1;
    (void)plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    CScanner& s = station.Scanner();
    COscilloscopeScanLoop loop;
    COscilloscope_Dialog d(&s, loop);
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    // The rounds start the loop, not the start timer.
    d.m_pStartTimer->stop();

    int status = 0;
    for (const bool measuring : {false, true}) {
        if (measuring) {
            d.m_bCameraAdjustView = true;
            loop.CreateFocusTest(d);
            d.m_pMTF = std::make_unique<CMTFPatternTest>();
            d.m_bMtfDisplay = true;
        }
        (void)LoopPictures(loop, d, 2);
        (void)PlainPictures(s, 2);
        const qlnbench::LoopRounds r = qlnbench::PairedLoopRounds(
            rounds, pictures, [&] { return LoopPictures(loop, d, pictures); },
            [&] { return PlainPictures(s, pictures); });
        if (!r.complete) {
            std::fprintf(stderr, "a round did not read its %d pictures\n", pictures);
            status = 1;
            break;
        }
        qlnbench::PrintLoopRounds(r,
                                  std::string(measuring ? "camera analysis, focus test and MTF on" : "\"&Normal\" view") +
                                      ", " + std::to_string(pictures) + " pictures a round of the full-size preset",
                                  " pictures/s", !measuring);
    }
    loop.m_onPass = nullptr;
    d.m_bAbort = true;
    return status;
}
