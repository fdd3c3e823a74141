// The A2 oscilloscope's scan loop (CA2OscilloscopeScanLoop::DoScan on the
// dialog, offscreen, with its views drawn, a new line once a display frame as
// the dialog does, or every pass with --unpaced) against a loop of
// CContScan::ReadNext alone on the same scanner and the same window, both from
// the network scanner emulator's A2 scanner (the cis-level station with the A2
// light path sheet, one camera, 600 dpi) on loopback in the same run. Each
// round runs both sides for the same number of pictures, the side that goes
// first alternating; printed are the median of the per-round ratios (the
// loop's pictures per second / the plain reads per second) and their spread:
// in the "&Normal" view (goal: at least 0.8), and with "Find Start Stop" and
// the SWU assistance's live step on.
//
// Options: --rounds=N (default 9), --pictures=N (default 40),
// --scanner-cpus=LIST (the emulator's processors).
// --unpaced: the views draw every pass's line (without it they draw a new
// line once a display frame, as the dialog does).
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emulated_station.h"
#include "emulator/a2_light_path.h"
#include "emulator/optics_preset.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"
#include "oscilloscope_loop_support.h"
#include "paired_timing.h"
#include "plain_peers.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

// `pictures` passes of the dialog's loop; the pictures it processed.
int LoopPictures(CA2OscilloscopeScanLoop& loop, CA2_Oscilloscope_Dialog& d, int pictures)
{
    return qlnbench::LoopPictures(
        loop, d, pictures, [&loop] { return loop.m_iPictures; }, [&] { return loop.SetUpScan(d); });
}

// The same window read `pictures` times by the continuous scan alone.
int PlainPictures(CScanner& s, int pictures) { return qlnbench::PlainPictures(s, pictures, static_cast<int>(ScanModeType::RGB)); }

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool unpaced = qlnbench::TakeFlag(argc, argv, "--unpaced");
    const int pictures = qlnbench::TakePictures(argc, argv);
    qlnbench::Placement placement;
    int rounds = 0;
    if (!qlnbench::TakeStationOptions(argc, argv, placement, rounds) || pictures < 1)
        return 2;
    std::printf("views: %s\n", unpaced ? "every pass's line drawn" : "a new line drawn once a display frame");
    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-a2osc.XXXXXX", "QLNEMU-A2OSC", "A2O000000001",
                                      [](qlnemu::ScannerSettings& s) {
                                          (void)qlnemu::ApplyOpticsPreset("cis-level", s);
                                          s.generation = 9;
                                          s.optics.cameras = 1;
                                          s.cameraCount = 1;
                                          s.optics.cameraInch = 20.0;
                                          s.widthUnits = 20 * 1200;
                                          s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                                          s.optics.a2LightPath.newScanner = false;
                                          s.dpiModeResolutions = {600};
                                          s.optics.a2LightPath.dpi = 600;
                                          s.optics.a2LightPath.marksToInch = s.optics.a2LightPath.lengthInch;
                                      });
    if (!station.Opened())
        return 1;
    (void)plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    CScanner& s = station.Scanner();
    s.m_bUse_CIS_LightOff = false;
    (void)s.LoadPaper(false);
    CA2OscilloscopeScanLoop loop;
    loop.m_bPaceViews = !unpaced;
    CA2_Oscilloscope_Dialog d(loop);
    d.SetScanner(&s);
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    // The rounds start the loop, not the start timer.
    d.m_pStartTimer->stop();
    d.m_ContScan.m_eColor = QLN_COLOR_GREEN;

    int status = 0;
    for (const bool measuring : {false, true}) {
        if (measuring) {
            d.m_bFindStartStop = true;
            d.m_SWU.m_iSwuStep = 8;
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
                                  std::string(measuring ? "\"Find Start Stop\" and the live SWU step on" : "\"&Normal\" view") +
                                      ", " + std::to_string(pictures) + " pictures a round of the A2 scanner at 600 dpi",
                                  " pictures/s", !measuring);
    }
    loop.m_onPass = nullptr;
    d.m_SWU.m_iSwuStep = 0;
    d.m_bAbort = true;
    return status;
}
