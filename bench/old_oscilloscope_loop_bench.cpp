// The older software oscilloscope's scan loop (COldOscilloscopeScanLoop::
// DoScan on the dialog, offscreen, with its views drawn, a new line once a
// display frame as the dialog does, or every pass with --unpaced) against a
// loop of CContScan::ReadNext alone on the same scanner and the same window,
// from the network scanner emulator's K-plate stations without the newer
// camera handling, on loopback in the same run. Each round runs both sides for
// the same number of pictures, the side that goes first alternating; printed
// are the median of the per-round ratios (the loop's pictures per second / the
// plain reads per second) and their spread: in the "&Normal" view of the
// family-17 station (goal: at least 0.8), and in the "Camera Adjust" (K-plate)
// view of the family-28 station on the OAP plate, which only family group 2
// has.
//
// Options: --kplate (the K-plate view on family 28; without it the
// "&Normal" view on family 17: the scanner library keeps its first station's
// settings, so each view has a run of its own), --rounds=N (default 9),
// --pictures=N (default 40), --scanner-cpus=LIST (the emulator's
// processors), --unpaced (the views draw every pass's line; without it they
// draw a new line once a display frame, as the dialog does).
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulated_station.h"
#include "emulator/kplate_preset.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "optotune/oscilloscope/OldOscilloscopeScanLoop.h"
#include "oscilloscope_loop_support.h"
#include "paired_timing.h"
#include "plain_peers.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

// `pictures` passes of the dialog's loop; the pictures it processed.
int LoopPictures(COldOscilloscopeScanLoop& loop, COld_Oscilloscope_Dialog& d, int pictures)
{
    return qlnbench::LoopPictures(
        loop, d, pictures, [&loop] { return loop.m_iPictures; }, [&] { return d.SetUpScan(); });
}

// The same window read `pictures` times by the continuous scan alone.
int PlainPictures(CScanner& s, int colour, int pictures)
{
    return qlnbench::PlainPictures(s, pictures, colour == QLN_COLOR_GRAY ? 2 : 3);
}

// The rounds on one station; false when a round missed pictures.
bool Measure(const qlnbench::Placement& placement, int rounds, int pictures, const char* preset, bool kplateView,
             bool unpaced)
{
    // The K-plate view measures the cameras on the OAP plate with its
    // scan-width marks; the "&Normal" view needs no plate.
    const std::string host = std::string("QLNEMU-") + preset;
    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-oldosc.XXXXXX", host, kplateView ? "OLD000000028" : "OLD000000017",
                                      [preset, kplateView](qlnemu::ScannerSettings& s) {
                                          (void)qlnemu::ApplyKPlatePreset(preset, s);
                                          s.kplates.newCameraHandling = false;
                                          s.kplates.oap.plate = kplateView;
                                          s.kplates.oap.endMarks = kplateView;
                                      });
    if (!station.Opened())
        return false;
    CScanner& s = station.Scanner();
    COldOscilloscopeScanLoop loop;
    loop.m_bPaceViews = !unpaced;
    COld_Oscilloscope_Dialog d(loop);
    (void)d.AttachScanner(&s);
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    // The rounds start the loop, not the start timer.
    d.m_pTimer1->stop();
    d.m_bPainted = true;
    (void)LoopPictures(loop, d, 2);
    if (kplateView) {
        d.Check(1103, false);
        d.Check(1108, true);
        d.OnCommand(1108);
    }
    (void)LoopPictures(loop, d, 2);
    (void)PlainPictures(s, d.m_ContScan.m_eColor, 2);
    const qlnbench::LoopRounds r = qlnbench::PairedLoopRounds(
        rounds, pictures, [&] { return LoopPictures(loop, d, pictures); },
        [&] { return PlainPictures(s, d.m_ContScan.m_eColor, pictures); });
    if (!r.complete) {
        std::fprintf(stderr, "a round did not read its %d pictures (%d, %d)\n", pictures, r.ours, r.plain);
        loop.m_bAbort = true;
        return false;
    }
    qlnbench::PrintLoopRounds(r,
                              std::string(kplateView ? "\"Camera Adjust\" (K-plate) view" : "\"&Normal\" view") + ", " +
                                  preset + ", " + std::to_string(pictures) + " pictures a round",
                              " pictures/s", !kplateView);
    loop.m_onPass = nullptr;
    loop.m_bAbort = true;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool kplate = false;
    const bool unpaced = qlnbench::TakeFlag(argc, argv, "--unpaced");
    const int pictures = qlnbench::TakePictures(argc, argv, "--kplate", &kplate);
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds) || pictures < 1)
        return 2;
    std::printf("views: %s\n", unpaced ? "every pass's line drawn" : "a new line drawn once a display frame");
    (void)plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    return Measure(placement, rounds, pictures, kplate ? "kplate-28" : "kplate-17", kplate, unpaced) ? 0 : 1;
}
