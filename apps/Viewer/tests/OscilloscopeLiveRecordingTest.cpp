// End to end: the live software oscilloscope of the camera adjustment scans
// the emulator's K-plate station (five cameras, generation 9, the camera
// target drawn) and logs ten lines into its recording; the Viewer's
// oscilloscope opens that recording and plays the same lines back, measures
// the cameras as the live dialog did and as the target is drawn (camera B's
// scan-width mark lies 1 mm further out, so B sees its width that much wider
// than C), writes "CameraWidth.csv", and shows its focus view over the
// recording (lower when the target shows camera A blurred); the program
// Scopel6 started on the recording writes the same widths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "ViewerProgramRun.h"
#include "ViewerTestSupport.h"
#include "cameraalignment/C3X.h"
#include "emulator/kplate_preset.h"
#include "environment/PathHelpers.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "platform/notify.h"
#include "qln_test_root.h"
#include "scanner/ContScan.h"
#include "viewer/dialogs/OscilloscopeDlg.h"

namespace fs = std::filesystem;

namespace {

constexpr int kInsetCamera = 1;      // B: its mark 1 mm further out
constexpr int kReferenceCamera = 2;  // C: a middle camera as drawn
constexpr double kInsetMm = 1.0;
constexpr int kLogged = 10;          // the live dialog's recording length

class ManualTimer : public qln::viewer::IOscTimer {
public:
    void Start(int periodMs) override { period = periodMs; }
    void Stop() override { period = 0; }
    int period = 0;
};

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t next; (next = line.find(';', at)) != std::string::npos; at = next + 1) {
        std::string f = line.substr(at, next - at);
        while (!f.empty() && f.front() == ' ')
            f.erase(f.begin());
        out.push_back(f);
    }
    return out;
}

// The CameraWidth.csv rows: each camera's width deviation of the first row
// of all five cameras (empty without one), and how many rows hold one camera.
struct WidthRows {
    std::vector<double> deviations;
    int single = 0;
    bool headerOk = false;
};
WidthRows ReadWidthRows(const fs::path& path)
{
    WidthRows out;
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            rows.push_back(l);
    if (rows.size() < 3 || rows[0] != "sep=;")
        return out;
    const auto header = Fields(rows[1]);
    if (header.size() <= 6 || header[1] != "A" || header[5] != "E")
        return out;
    out.headerOk = true;
    const size_t columns = header.size() - 1 - 5;
    for (size_t r = 2; r < rows.size(); ++r) {
        const auto fields = Fields(rows[r]);
        if (fields.size() == 1 + 5 * (1 + columns) && out.deviations.empty())
            for (size_t c = 0; c < 5; ++c)
                out.deviations.push_back(std::stod(fields[(c + 1) * (1 + columns)]));
        out.single += fields.size() == 2 + columns ? 1 : 0;
    }
    return out;
}

class OscilloscopeLiveRecording : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override { Start(0.0); }
    // The station with camera A seen through a blur of this width (sigma,
    // mm; 0: the target's own) and camera C's scan-width mark moving out by
    // driftC mm with every image read.
    void Start(double blurA, double driftC = 0.0)
    {
        (void)viewertest::App();
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        StartStation("QLNEMU-OSR", "OSR000000207", [blurA, driftC](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
            s.generation = 9;
            s.kplates.settleBlocks = 0;
            auto& t = s.kplates.target;
            t.enabled = true;  // its X lines as the station's family prints them
            t.markInsetMm[kInsetCamera] = kInsetMm;
            if (blurA > 0)
                for (auto& colour : t.blurMm[0])
                    colour = {blurA, blurA};
            t.markDriftMmPerBlock[kReferenceCamera] = driftC;
        });
        HookLibrary("osr.log");
        const plat::NotifyHandler handler =
            plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        qln::op::OperatorPrompt* const prompt = qln::op::SetOperatorPrompt(&m_prompt);
        if (!m_hooked) {
            m_hooked = true;
            m_previousHandler = handler;
            m_previousPrompt = prompt;
        }
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        qln::optotune::COscilloscopeScanLoop::ResetProcessFlagsForTesting();
    }
    void TearDown() override
    {
        qln::op::SetOperatorPrompt(m_previousPrompt);
        plat::SetNotifyHandler(m_previousHandler);
        SetProgramFolderForTesting("");
        qlntest::EmulatorStationTest::TearDown();
    }

    // The live dialog in its camera adjust view; once the floating OAP has
    // settled, "Log" (1126) records ten lines. Each logged picture and the
    // widths the dialog showed at the end are kept.
    void RecordLive()
    {
        using qln::optotune::COscilloscope_Dialog;
        qln::worker::CameraAdjustmentParamRecord settings;
        settings.IgnoreWarnings = true;
        settings.DisableAutoRequestOapPositioning = 1;
        m_loop.m_runTool = [](COscilloscope_Dialog&, qln::optotune::CameraToolRunRecord&) { return 0; };
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_3X.m_ptrSettingsCameraAdjustment = &settings;
        m_lines.clear();
        m_lineWidthC.clear();
        int n = 0, logged = 0, loggingFrom = -1;
        m_loop.m_onPass = [&](COscilloscope_Dialog& dialog) {
            const int pass = n++;
            CContScan& scan = dialog.m_ContScan;
            if (scan.m_iLoggedLines > logged) {
                logged = scan.m_iLoggedLines;
                const int bytes = scan.m_Pic.m_iWidth * 3;
                m_lines.emplace_back(scan.m_Pic.m_Buffer, scan.m_Pic.m_Buffer + bytes);
                // The live analysis of this picture: camera C's width of it.
                const C3X& x = dialog.m_3X;
                const int c = kReferenceCamera;
                m_lineWidthC.push_back(x.m_bWidthValid[c]
                                           ? x.m_dWidth_Left[c] + x.m_dWidth_Right[c] - x.m_dWidth_Teoretical[c]
                                           : -1e9);
            }
            if (pass == 1) {
                dialog.Check(1103, false);
                dialog.Check(1108, true);
                dialog.OnCommand(1108);
            }
            if (pass == 14) {
                loggingFrom = pass;
                dialog.Check(1126, true);
                dialog.OnCommand(1126);
            }
            if (loggingFrom >= 0 && !scan.m_bLoggingActive && logged >= kLogged) {
                for (int c = 0; c < 5; ++c) {
                    m_liveValid[c] = dialog.m_3X.m_bWidthValid[c];
                    m_liveWidth[c] = dialog.m_dWidthResult[c];
                }
                dialog.m_bStopRequested = true;
            }
            if (n > 200)
                dialog.m_bAbort = true;
        };
        d.show();
        d.repaint();
        QCoreApplication::processEvents();
        ASSERT_TRUE(d.m_bPainted);
        d.OnTimer(1);
        m_prompt.Push(qln::op::Answer::Yes);
        m_loop.OnCancel(d);
        m_pixels = d.m_ContScan.m_Pic.m_iWidth;
    }

    std::string m_program = m_root.sub("prog") + "/";
    qln::optotune::COscilloscopeScanLoop m_loop;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    plat::NotifyHandler m_previousHandler = nullptr;
    bool m_hooked = false;
    std::vector<std::vector<uint8_t>> m_lines;
    std::vector<double> m_lineWidthC;
    bool m_liveValid[5] = {};
    double m_liveWidth[5] = {};
    int m_pixels = 0;
};

TEST_F(OscilloscopeLiveRecording, TheViewerPlaysTheLoggedLinesAndMeasuresTheTarget)
{
    RecordLive();
    ASSERT_EQ(m_lines.size(), static_cast<size_t>(kLogged));
    for (int c = 0; c < 5; ++c)
        ASSERT_TRUE(m_liveValid[c]) << c;
    const std::string path = m_program + "Lensguide/_Lensguide.con";
    ASSERT_TRUE(fs::exists(path));

    ManualTimer timer;
    qln::viewer::COscilloscope_Dialog d;
    d.SetTimer(&timer);
    d.SetFactoryIniSource([] { return true; });
    const std::string csv = m_root.sub("csv");
    fs::create_directories(csv);
    d.SetCsvFolder(csv);
    d.SetFilePath(path);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (int i = 0; i < 3 && !d.Shown(); ++i) {
        d.repaint();
        QApplication::processEvents();
    }
    ASSERT_TRUE(d.HasRecording());
    ASSERT_EQ(d.LineCount(), kLogged);
    EXPECT_EQ(timer.period, 100);
    const qln::viewer::OscilloscopeRecording& rec = d.Recording();
    ASSERT_EQ(rec.pixelsAllCameras, m_pixels);
    EXPECT_EQ(rec.generation, 9);
    EXPECT_EQ(rec.cameraCount, 5);
    ASSERT_TRUE(d.CameraAdjustmentAvailable());

    // Every line of the recording is the logged one, and playback shows them
    // in turn (the green line in the overview), back to the first.
    const auto matches = [&](int line) {
        const std::vector<uint8_t>& want = m_lines[static_cast<size_t>(line)];
        for (int colour = 0; colour < 3; ++colour) {
            const uint8_t* got = rec.LineOf(colour, line);
            if (!got)
                return false;
            for (int i = 0; i < m_pixels; ++i)
                if (got[i] != want[static_cast<size_t>(3 * i + colour)])
                    return false;
        }
        return true;
    };
    for (int line = 0; line < kLogged; ++line)
        EXPECT_TRUE(matches(line)) << line;
    ASSERT_EQ(d.ShownColour(), 1);
    for (int step = 1; step <= kLogged; ++step) {
        d.OnTimer(1);
        const int line = step % kLogged;
        ASSERT_EQ(d.CurrentLine(), line);
        const uint8_t* shown = d.overview()->Profile();
        ASSERT_NE(shown, nullptr);
        const std::vector<uint8_t>& want = m_lines[static_cast<size_t>(line)];
        int differ = 0;
        for (int i = 0; i < m_pixels; ++i)
            differ += shown[i] != want[static_cast<size_t>(3 * i + 1)];
        EXPECT_EQ(differ, 0) << line;
    }

    // The widths: every camera found; as the live dialog showed them; camera
    // B wider than C by the mark's move; the width control shows the current
    // camera's six values.
    C3X& x = d.Analysis();
    ASSERT_EQ(d.FixedScanner().m_resolution, 300);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(x.m_bWidthValid[c]);
        EXPECT_NEAR(x.m_rdWidth[c].GetMean(), m_liveWidth[c], 1e-9);
    }
    const double inset = kInsetMm * 300 / 25.4;
    EXPECT_NEAR(x.m_rdWidth[kInsetCamera].GetMean() - x.m_rdWidth[kReferenceCamera].GetMean(), inset, 2.0);
    // The cameras as drawn measure the family's nominal widths.
    for (int c = 0; c < 5; ++c)
        if (c != kInsetCamera)
            EXPECT_LT(std::fabs(x.m_rdWidth[c].GetMean()), 3.0) << c;
    const qln::optotune::CWidthCenter_Control& w = *d.widthControl();
    EXPECT_TRUE(w.isVisible());
    const int current = d.CurrentCamera();
    EXPECT_EQ(w.m_dWidthWindow, 2.0);
    EXPECT_EQ(w.m_dWidthFull, 100.0);
    EXPECT_DOUBLE_EQ(w.m_dWidthMark, x.m_rdWidth[current].GetMean());
    EXPECT_EQ(w.m_dCentreWindow, 20.0);
    EXPECT_EQ(w.m_dCentreFull, 100.0);
    EXPECT_DOUBLE_EQ(w.m_dCentreMark, x.m_rdCenter[current].GetMean());

    // "CameraWidth.csv": a row per pass over the cameras (the current
    // camera's alone as each line is shown, all five when the view opened),
    // each camera's block ending in its width deviation.
    x.m_pCameraWidthLog.reset();
    const WidthRows csvRows = ReadWidthRows(fs::path(csv) / "CameraWidth.csv");
    EXPECT_TRUE(csvRows.headerOk);
    ASSERT_EQ(csvRows.deviations.size(), 5u);
    // At least one row of the current camera for each line played.
    EXPECT_GE(csvRows.single, kLogged);
    EXPECT_NEAR(csvRows.deviations[kInsetCamera] - csvRows.deviations[kReferenceCamera], inset, 2.0);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(csvRows.deviations[static_cast<size_t>(c)], m_liveWidth[c], 0.006) << c;

    // The focus view over the recording: the focus test measures camera A
    // (the simulated scanner counts one camera when A has pixels); its curve
    // shows A's pattern, the line after A holds 0, and the views, which
    // draw the whole line of five cameras, read no sample past the curve.
    d.focusBox()->setChecked(true);
    d.OnShowFocus();
    ASSERT_TRUE(d.FocusObjectsMade());
    const int* curve = d.overview()->m_pSampleValues;
    ASSERT_NE(curve, nullptr);
    const int camera = rec.cameraPixels[0];
    ASSERT_EQ(camera, m_pixels / 5);
    int peakA = 0, after = 0;
    for (int i = 0; i < camera; ++i)
        peakA = std::max(peakA, curve[i]);
    for (int i = camera; i < m_pixels; ++i)
        after = std::max(after, curve[i]);
    EXPECT_GT(peakA, 0);
    EXPECT_EQ(after, 0);
    d.OnTimer(1);
    EXPECT_EQ(d.overview()->m_pSampleValues, curve);
    d.overview()->repaint();
}

// Scopel6 started on the recording as a user starts it: it reads the file,
// plays it and writes "CameraWidth.csv" beside its log, with the widths the
// live dialog showed.
TEST_F(OscilloscopeLiveRecording, ScopelStartedOnTheRecordingWritesTheLiveWidths)
{
    RecordLive();
    ASSERT_EQ(m_lines.size(), static_cast<size_t>(kLogged));
    const std::string path = m_program + "Lensguide/_Lensguide.con";
    plat::testing::TempRoot root;
    viewerprogram::Program program(root.path(), {path});
    fs::path csv;
    ASSERT_TRUE(viewerprogram::WaitFor([&] {
        const fs::path log = viewerprogram::LogFile(root.path());
        if (log.empty() || viewerprogram::Read(log).find("bool COscilloscope_Dialog::ReadFile()") == std::string::npos)
            return false;
        csv = log.parent_path() / "CameraWidth.csv";
        return !ReadWidthRows(csv).deviations.empty();
    })) << program.Output();
    EXPECT_TRUE(program.Running()) << program.Output();
    EXPECT_EQ(program.Close(), 0) << program.Output();
    const std::string log = viewerprogram::Read(viewerprogram::LogFile(root.path()));
    EXPECT_NE(log.find(path), std::string::npos) << log;
    const WidthRows rows = ReadWidthRows(csv);
    ASSERT_EQ(rows.deviations.size(), 5u);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(rows.deviations[static_cast<size_t>(c)], m_liveWidth[c], 0.006) << c;
}

// The focus view against the target as drawn: camera A seen through a
// blur shows a lower focus curve in the viewer than camera A in focus.
TEST_F(OscilloscopeLiveRecording, TheFocusCurveFallsWithTheBlurOfCameraA)
{
    const auto focusPeak = [&] {
        ManualTimer timer;
        qln::viewer::COscilloscope_Dialog d;
        d.SetTimer(&timer);
        d.SetFactoryIniSource([] { return true; });
        d.SetCsvFolder(m_root.sub("csv-focus"));
        fs::create_directories(m_root.sub("csv-focus"));
        d.SetFilePath(m_program + "Lensguide/_Lensguide.con");
        d.show();
        for (int i = 0; i < 3 && !d.Shown(); ++i) {
            d.repaint();
            QApplication::processEvents();
        }
        EXPECT_EQ(d.LineCount(), kLogged);
        d.focusBox()->setChecked(true);
        d.OnShowFocus();
        const int* curve = d.overview()->m_pSampleValues;
        int peak = -1;
        if (curve)
            for (int i = 0; i < d.Recording().cameraPixels[0]; ++i)
                peak = std::max(peak, curve[i]);
        return peak;
    };
    RecordLive();
    ASSERT_EQ(m_lines.size(), static_cast<size_t>(kLogged));
    const int sharp = focusPeak();
    StopStation();
    Start(0.15);
    RecordLive();
    ASSERT_EQ(m_lines.size(), static_cast<size_t>(kLogged));
    const int blurred = focusPeak();
    EXPECT_GT(blurred, 0);
    EXPECT_LT(blurred, sharp * 9 / 10) << sharp;
}

// Lines that differ: camera C's mark moves out with every line the station
// scans (as when the camera is turned while the oscilloscope runs). Played
// back with camera C selected, each line shows the width the live dialog
// measured on it when it scanned it: growing with the drift, in the
// recorded order.
TEST_F(OscilloscopeLiveRecording, PlaybackMeasuresEachLineAsItWasScanned)
{
    constexpr double kDriftMm = 0.04;
    StopStation();
    Start(0.0, kDriftMm);
    RecordLive();
    ASSERT_EQ(m_lines.size(), static_cast<size_t>(kLogged));
    EXPECT_NE(m_lines.front(), m_lines.back());
    ManualTimer timer;
    qln::viewer::COscilloscope_Dialog d;
    d.SetTimer(&timer);
    d.SetFactoryIniSource([] { return false; });
    d.SetCsvFolder(m_root.sub("csv-drift"));
    fs::create_directories(m_root.sub("csv-drift"));
    d.SetFilePath(m_program + "Lensguide/_Lensguide.con");
    d.show();
    for (int i = 0; i < 3 && !d.Shown(); ++i) {
        d.repaint();
        QApplication::processEvents();
    }
    ASSERT_EQ(d.LineCount(), kLogged);
    ASSERT_TRUE(d.CameraAdjustmentOn());
    d.OnCamera(kReferenceCamera);
    ASSERT_EQ(d.CurrentCamera(), kReferenceCamera);
    C3X& x = d.Analysis();
    const auto width = [&] {
        const int c = kReferenceCamera;
        return x.m_dWidth_Left[c] + x.m_dWidth_Right[c] - x.m_dWidth_Teoretical[c];
    };
    d.ShowCameraWidth();
    ASSERT_TRUE(x.m_bWidthValid[kReferenceCamera]);
    ASSERT_EQ(m_lineWidthC.size(), static_cast<size_t>(kLogged));
    const double first = width();
    EXPECT_DOUBLE_EQ(first, m_lineWidthC[0]);
    double previous = first;
    for (int line = 1; line < kLogged; ++line) {
        SCOPED_TRACE(line);
        d.OnTimer(1);
        ASSERT_EQ(d.CurrentLine(), line);
        ASSERT_TRUE(x.m_bWidthValid[kReferenceCamera]);
        // The width the live dialog measured on that line when it scanned it.
        const double w = width();
        EXPECT_DOUBLE_EQ(w, m_lineWidthC[static_cast<size_t>(line)]);
        EXPECT_GE(w, previous);
        previous = w;
    }
    // The mark moved at least the drift of one image read per line.
    EXPECT_GE(previous - first, (kLogged - 1) * kDriftMm * 300 / 25.4 - 1.0);
    // Back to the first line: its width again.
    d.OnTimer(1);
    ASSERT_EQ(d.CurrentLine(), 0);
    EXPECT_DOUBLE_EQ(width(), first);
}

}  // namespace
