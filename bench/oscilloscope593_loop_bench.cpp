// The 593 oscilloscope's scan loop (C593OscilloscopeScanLoop::DoScan on the
// dialog, offscreen, with its view drawn, a new line once a display frame as
// the dialog does or every pass with --unpaced, and line averaging on) against
// a loop of CContScan::ReadNext alone on the same scanner and the same window,
// both from the network scanner emulator's type-7 preset ("cis-current") on
// loopback in the same run. Each round runs both sides for the same number of
// pictures, the side that goes first alternating; printed are the median of
// the per-round ratios (the loop's passes per second / the plain reads per
// second) and their spread: with averaging (goal: at least 0.8), and with MTF
// and the focus test on as well.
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

#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "emulated_station.h"
#include "emulator/optics_preset.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"
#include "optotune/oscilloscope/Oscilloscope593ScanLoop.h"
#include "oscilloscope_loop_support.h"
#include "paired_timing.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

// `pictures` passes of the dialog's loop; the passes it made.
int LoopPictures(C593OscilloscopeScanLoop& loop, C593_Oscilloscope_Dialog& d, int pictures)
{
    return qlnbench::LoopPictures(
        loop, d, pictures, [&loop] { return loop.m_iPasses; }, [&] { return loop.SetUpScan(d); });
}

// The same window read `pictures` times by the continuous scan alone.
int PlainPictures(CScanner& s, int colour, int pictures)
{
    return qlnbench::PlainPictures(s, pictures, static_cast<int>(ScanModeType::RGB), colour);
}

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
    qlnbench::EmulatedStation station(placement, "/tmp/qln-bench-osc593.XXXXXX", "QLNEMU-593", "OSC593000001",
                                      [](qlnemu::ScannerSettings& s) { (void)qlnemu::ApplyOpticsPreset("cis-current", s); });
    if (!station.Opened())
        return 1;
    (void)plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    CScanner& s = station.Scanner();
    C593OscilloscopeScanLoop loop;
    loop.m_bPaceViews = !unpaced;
    C593_Oscilloscope_Dialog d(loop);
    d.SetScanner(&s);
    // The rounds start the loop, not the start timer.
    d.OnInitDialog();
    d.m_pStartTimer->stop();
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    d.m_bAveraging = true;
    d.m_iAverageCount = 4;

    int status = 0;
    for (const bool measuring : {false, true}) {
        if (measuring) {
            d.m_pFocusTest = std::make_unique<CFocusTest>(&s, &d.m_ContScan);
            d.m_pFocusTest->SetAltSettings();
            d.m_pFocusResults->m_pFocusTest = d.m_pFocusTest.get();
            d.m_pMTF = std::make_unique<CMTFPatternTest>();
            d.m_bMtf = true;
        }
        (void)LoopPictures(loop, d, 2);
        (void)PlainPictures(s, d.m_ContScan.m_eColor, 2);
        const qlnbench::LoopRounds r = qlnbench::PairedLoopRounds(
            rounds, pictures, [&] { return LoopPictures(loop, d, pictures); },
            [&] { return PlainPictures(s, d.m_ContScan.m_eColor, pictures); });
        if (!r.complete) {
            std::fprintf(stderr, "a round did not read its %d pictures\n", pictures);
            status = 1;
            break;
        }
        qlnbench::PrintLoopRounds(r,
                                  std::string(measuring ? "averaging, MTF and the focus test on" : "averaging on") +
                                      ", " + std::to_string(pictures) + " pictures a round of the type-7 preset",
                                  " passes/s", !measuring);
    }
    loop.m_onPass = nullptr;
    d.m_bExiting = true;
    return status;
}
