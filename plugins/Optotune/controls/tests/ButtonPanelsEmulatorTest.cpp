// The button panels against the network scanner emulator: the gain and
// offset editor on the optical model's front end, the camera side and centre
// X panels, the result panel, the vertical alignment panel with the OAP
// plate's camera motors, and the light level panel on the light level and
// light current families.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "cis/LightLevelCalibration.h"
#include "emulator/kplate_preset.h"
#include "emulator/oap_plate.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/controls/ButtonControls.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;
using qln::controls::COLORREF;
using qln::controls::Rgb;

// The colours differ from one another and from the usual system colours, so a pixel or text colour
// found in a test points to one palette role.
constexpr COLORREF kFace = Rgb(210, 200, 190);
constexpr COLORREF kHighlight = Rgb(250, 240, 10);
constexpr COLORREF kDarkShadow = Rgb(30, 60, 90);
constexpr COLORREF kWindowText = Rgb(5, 80, 5);
constexpr COLORREF kGrayText = Rgb(160, 100, 60);

// Gives the panel a fixed size and the test palette. InitControl comes last, after both are in
// place. The grey text colour is set only in the palette's disabled group, and the tests find it
// there on the names of inactive cameras.
template <typename Panel>
void Prepare(Panel& p, int width, int height)
{
    p.resize(width + 1, height + 1);
    QPalette palette = p.palette();
    auto q = [](COLORREF c) { return qln::controls::ColorFromRef(c); };
    palette.setColor(QPalette::All, QPalette::Button, q(kFace));
    palette.setColor(QPalette::All, QPalette::Light, q(kHighlight));
    palette.setColor(QPalette::All, QPalette::Midlight, q(Rgb(10, 240, 250)));
    palette.setColor(QPalette::All, QPalette::Dark, q(Rgb(120, 20, 130)));
    palette.setColor(QPalette::All, QPalette::Shadow, q(kDarkShadow));
    palette.setColor(QPalette::All, QPalette::WindowText, q(kWindowText));
    palette.setColor(QPalette::Disabled, QPalette::Text, q(kGrayText));
    p.setPalette(palette);
    p.InitControl();
}

// Reads the image of the last Redraw, so a test has to redraw before it looks at pixels; there is
// no check for a missing image. The channels are taken apart and packed again because QRgb and
// COLORREF order them differently.
COLORREF PixelOf(const CBasicTestControl& c, int x, int y)
{
    const QRgb p = c.CachedImage()->pixel(x, y);
    return Rgb(qRed(p), qGreen(p), qBlue(p));
}

// The rectangle is half open and cut to the image: 0, 50, 20, 75 covers columns 0 to 19 and rows
// 50 to 74. The default limits of 1 << 20 stand for the whole image.
int CountOf(const CBasicTestControl& c, COLORREF colour, int x0 = 0, int y0 = 0, int x1 = 1 << 20, int y1 = 1 << 20)
{
    const QImage* image = c.CachedImage();
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image->height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image->width()); ++x)
            n += PixelOf(c, x, y) == colour;
    return n;
}

// A click point well inside a button, so the tests don't depend on whether the edges belong to it.
// The overload below does the same for the items that the vertical alignment panel builds.
QPoint Middle(const ButtonRect& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
QPoint Middle(const ButtonItem& r)
{
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// High byte first: the bytes 0x00, 0x96 give 150. A position past the end gives -1, which no pair
// of bytes can produce, so a buffer that is too short fails the comparison instead of reading
// outside it.
int Be16(const std::vector<uint8_t>& b, size_t at)
{
    return at + 1 < b.size() ? b[at] << 8 | b[at + 1] : -1;
}

// SEND data type 248 commands of the log: (camera, qualifier).
std::vector<std::pair<int, int>> MotorCommands(const std::vector<qlnemu::CommandLogEntry>& log)
{
    std::vector<std::pair<int, int>> out;
    // The camera is not taken from the command, so the first of each pair is fixed at -1 and only
    // the qualifier means something. The motor button test expects 1 for forward, 2 for backward
    // and 3 for stop.
    for (const auto& e : log)
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x2A && e.cdb[2] == 248)
            out.emplace_back(-1, e.cdb[4] << 8 | e.cdb[5]);
    return out;
}

// WRITE BUFFER commands of the log to one buffer: their modes.
std::vector<int> BufferWrites(const std::vector<qlnemu::CommandLogEntry>& log, int buffer)
{
    std::vector<int> modes;
    // Only commands that ended with status 0 count, so a refused write does not appear. The mode
    // is the low five bits of the second command byte.
    for (const auto& e : log)
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3B && e.cdb[2] == buffer && e.status == 0)
            modes.push_back(e.cdb[1] & 0x1F);
    return modes;
}

// A test calls either OpenPreset or OpenOapStation, once and before anything else. Both start the
// station and remember the notify handler that TearDown puts back; a second call would remember
// the silent handler in its place.
class PanelsEmulator : public qlntest::OpticsStationTest {
protected:
    // The empty handler swallows notices, so a test that provokes a failure is not held up by
    // them. The log goes to panels.log, which LogText and TearDown read.
    void OpenPreset(const std::string& preset)
    {
        OpenOpticsStation("QLNEMU-BTN", "BTN000000001", "panels.log", preset, {}, false);
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    }
    // Takes one height per camera, in camera order. The process-wide OAP state is cleared first so
    // that nothing from an earlier test counts. A failed fatal assertion leaves only this helper,
    // and the calling test runs on.
    void OpenOapStation(const std::vector<double>& heights)
    {
        ResetOapProcessState();
        StartStation("QLNEMU-OAP", "OAP000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
            s.kplates.oap.plate = true;
            for (size_t c = 0; c < heights.size(); ++c) {
                s.kplates.oap.height[c] = heights[c];
                s.kplates.oap.motors[c].pixelsPerSecond = 1.0;
            }
        });
        HookLibrary("panels.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // NextOapBlock computes its geometry for 600 dpi, so the two have to be changed together.
        ASSERT_EQ(m_s.WriteDpiMode(600), 0);
        m_kplates = m_emulator->KPlateModel(0);
        ASSERT_NE(m_kplates, nullptr);
    }
    // The log is printed first, cut at 30000 characters, and only for a failed test. The scan is
    // then stopped and destroyed before the base class takes the station down, as it works on the
    // station's scanner. Many tests make no scan, hence the check.
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("panels.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(0, 30000);
        }
        if (m_scan)
            m_scan->StopScan();
        m_scan.reset();
        plat::SetNotifyHandler(m_previousHandler);
        ResetOapProcessState();
        qlntest::OpticsStationTest::TearDown();
    }
    std::string LogText() const
    {
        std::ifstream in(m_root.sub("panels.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    }
    // 100 ms later: the next block and the OAP line groups of every camera.
    void NextOapBlock(C3X& analysis, int cameras)
    {
        // Needs m_scan and the plate model, so it works only after OpenOapStation. At the motor
        // speed set there, 1 pixel per second, one step of 100 ms is worth a tenth of a pixel.
        m_clock.clock().Advance(100);
        m_scan->PrepareBuffers();
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        const int pixels = m_kplates->Camera(0, 600).pixels;
        // The distance from the first side's stop to the second side's start moves the group
        // centres, so the search windows below have to be shifted by it.
        const double offset = qlnemu::oap::PlateOffset(m_kplates->Side(0, 600).areaStop,
                                                       m_kplates->Side(1, 600).areaStart, m_kplates->LinePixels(600));
        for (int c = 0; c < cameras; ++c)
            for (int k : {0, 2, 1}) {
                // Each group is searched 120 pixels to either side of the place where the plate
                // model expects it, which leaves room for the heights the tests set.
                const int x0 = static_cast<int>(qlnemu::oap::GroupCentre(c, k, pixels) + offset);
                analysis.m_X.AnalyzeGroup(*m_scan, analysis, c, k, x0 - 120, x0 + 120);
            }
    }

    // The comma expression runs App() while the members are being initialised. It stands before
    // the recording and before any panel of a test body, since widgets need the application object
    // to exist.
    bool app = (controlstest::App(), true);
    // Collects the texts that the panels draw, with position and colour. It keeps adding over
    // several redraws, so tests clear it before they check a second picture.
    controlstest::Recording recording;
    plat::NotifyHandler m_previousHandler = nullptr;
    std::unique_ptr<CContScan> m_scan;
    // Set only by OpenOapStation and left null by OpenPreset.
    std::shared_ptr<const qlnemu::kplates::CKPlateModel> m_kplates;
};

// ---- gain and offset ----

TEST_F(PanelsEmulator, GainOffsetEditorSendsEveryChangeToTheFrontEnd)
{
    OpenPreset("cis-bin");
    CGainOffsetControl p;
    Prepare(p, 400, 100);
    p.SetScanner(&m_s);
    ASSERT_TRUE(p.Redraw());
    p.OnLButtonDown(1, Middle(p.m_rcCameras[1]));  // camera B; green is selected
    ASSERT_EQ(p.m_iCamera, 1);
    ASSERT_EQ(p.m_iColour, 1);
    // The editor shows what it read: camera B green's gain of the front end.
    const size_t entry = (3 * 1 + 1) * 8;
    // Three colours of eight bytes follow each other per camera, so camera 1, colour 1 starts at
    // byte 32. Its gain stands at byte 34 for the even pixels and at byte 38 for the odd ones.
    const int read = Be16(m_emulator->OpticalState(0).frontEnd, entry + 2);
    ASSERT_GE(read, 0);
    EXPECT_EQ((std::array<int, 3>{p.m_Digits[0], p.m_Digits[1], p.m_Digits[2]}), SplitDigits(read));
    const int wanted[3] = {1, 5, 0};
    // A digit comes round after ten clicks at the latest, so twelve are enough, and a digit that
    // does not react ends the loop instead of hanging the test. Each click sends the number as it
    // then stands.
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 12 && p.m_Digits[static_cast<size_t>(d)] != wanted[d]; ++i)
            p.OnLButtonDown(1, Middle(p.m_rcPlus[static_cast<size_t>(d)]));
    const auto truth = m_emulator->OpticalState(0).frontEnd;
    EXPECT_EQ(Be16(truth, entry + 2), 150);  // even pixels
    EXPECT_EQ(Be16(truth, entry + 6), 150);  // odd pixels
    // One more change writes buffer 56 with only that camera's and colour's gains changed.
    const auto before = m_emulator->BufferContents(0, 56);
    p.OnLButtonDown(1, Middle(p.m_rcPlus[2]));
    const auto after = m_emulator->BufferContents(0, 56);
    ASSERT_EQ(before.size(), after.size());
    // Going from 150 to 151 turns 0x0096 into 0x0097, so only the low bytes may differ: 35 for the
    // even pixels and 39 for the odd ones. A change anywhere else means that another camera,
    // colour or offset was touched.
    std::vector<size_t> changed;
    for (size_t i = 0; i < after.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<size_t>{entry + 3, entry + 7}));
    EXPECT_EQ(Be16(after, entry + 2), 151);
    EXPECT_EQ(Be16(after, entry + 6), 151);
    // Entering 299 sends 255 and shows 2, 5, 5.
    p.m_Digits = {2, 9, 8, p.m_Digits[3], p.m_Digits[4], p.m_Digits[5]};
    p.OnLButtonDown(1, Middle(p.m_rcPlus[2]));
    EXPECT_EQ((std::array<int, 3>{p.m_Digits[0], p.m_Digits[1], p.m_Digits[2]}), (std::array<int, 3>{2, 5, 5}));
    EXPECT_EQ(Be16(m_emulator->OpticalState(0).frontEnd, entry + 2), 255);
}

// Refuses the write to the front end's buffer and checks that digits and stored gains fall back
// together, so the editor does not show a value the scanner never took.
TEST_F(PanelsEmulator, ARefusedGainSendKeepsThePreviousValue)
{
    OpenPreset("cis-bin");
    CGainOffsetControl p;
    Prepare(p, 400, 100);
    p.SetScanner(&m_s);
    ASSERT_TRUE(p.Redraw());
    const auto digits = p.m_Digits;
    // Index 8 is the first value of colour 1, the colour selected at the start, and index 12 its
    // partner for the other pixels. Both held the same gain before the click and must still do so
    // after it.
    const int16_t gain = p.m_pGainOffset->Data()[0].values[8];
    // Only WRITE BUFFER to buffer 56 is refused, and only for this one click; the fault is lifted
    // before anything else is sent.
    qlnemu::Faults f;
    f.senseOpcode = 0x3B;
    f.senseBufferId = 56;
    f.senseAsc = 0x2C;
    m_emulator->SetFaults(0, f);
    p.OnLButtonDown(1, Middle(p.m_rcPlus[2]));
    m_emulator->SetFaults(0, qlnemu::Faults{});
    EXPECT_EQ(p.m_Digits, digits);
    EXPECT_EQ(p.m_pGainOffset->Data()[0].values[8], gain);
    EXPECT_EQ(p.m_pGainOffset->Data()[0].values[12], gain);
    // Works out the value that the click tried to send. A units digit of 9 wraps to 0 without a
    // carry, so 149 becomes 140, while 130 becomes 131 and nothing goes above 255.
    EXPECT_NE(LogText().find("sending gain " + std::to_string(std::min(gain + 1, 255) - (gain % 10 == 9 ? 10 : 0)) +
                             " of camera A colour 1 failed"),
              std::string::npos);
}

// ---- camera side, centre X, result ----

TEST_F(PanelsEmulator, CameraSideSelectsCameraAndSideAndRestartsAlignment)
{
    OpenPreset("cis-bin");
    ASSERT_EQ(m_s.GetCameraCount(), 4);
    CContScan scan(&m_s);
    COscilloscopeStitchAndAlignment osa;
    CCameraSideControl p;
    Prepare(p, 400, 100);
    p.m_pScan = &scan;
    p.m_pStitchAlign = &osa;
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(recording.texts.Texts(), (std::vector<std::string>{"<A", "A>", "<B", "B>", "<C", "C>", "<D", "D>",
                                                                   "Align A", "Align B", "Align C", "Align D"}));
    // With four cameras on 400 pixels each side button is 50 wide, so x = 250 is the left edge of
    // the sixth, "C>": camera 2, side 1. The choice must also reach the scan object.
    p.OnLButtonDown(1, QPoint(250, 5));
    EXPECT_EQ(p.m_iSelectedCamera, 2);
    EXPECT_EQ(p.m_iSelectedSide, 1);
    EXPECT_EQ(scan.m_iSelectedSide, 1);
    EXPECT_EQ(PixelOf(p, 250, 10), qln::optotune::kBlack);  // "C>" drawn pressed
    EXPECT_EQ(PixelOf(p, 200, 10), kHighlight);              // "<C" raised
    // The motor state is set to values that a restart has to change; with the starting values the
    // checks below could pass without any restart.
    osa.m_bMotorRunning[1] = true;
    osa.m_bStartDirection[1] = false;
    osa.m_CameraState[1] = 5;
    p.OnLButtonDown(1, QPoint(150, 30));  // "Align B"
    EXPECT_TRUE(osa.m_bAlignCamera[1]);
    EXPECT_FALSE(osa.m_bMotorRunning[1]);
    EXPECT_TRUE(osa.m_bStartDirection[1]);
    EXPECT_EQ(osa.m_CameraState[1], 0);
    osa.m_CameraState[1] = 7;
    p.OnLButtonDown(1, QPoint(150, 30));
    EXPECT_FALSE(osa.m_bAlignCamera[1]);
    EXPECT_EQ(osa.m_CameraState[1], 7);  // clearing the request restarts nothing
    // Checks all eight slots, although the scanner has four cameras, so a stray write beyond the
    // visible ones would show up.
    for (int i = 0; i < 8; ++i)
        if (i != 1)
            EXPECT_FALSE(osa.m_bAlignCamera[i]);
}

// Covers two panels that read the same state record. The list marks cameras whose motor runs; the
// result panel shows a symbol only after the cameras are done, red if one failed and green if none
// did.
TEST_F(PanelsEmulator, CenterXListAndResultSymbol)
{
    OpenPreset("cis-bin");
    CContScan scan(&m_s);
    C3X analysis;
    qln::worker::CameraAdjustmentParamRecord settings;
    analysis.m_ptrSettingsCameraAdjustment = &settings;
    KestroScanState record;
    record.analysis = &analysis;
    record.scan = &scan;
    record.averages.C[2].Add(1.23);
    CCenterXCentererControl list;
    Prepare(list, 200, 100);
    list.m_pScan = &scan;
    list.m_pState = &record;
    ASSERT_TRUE(list.Redraw());
    EXPECT_NE(recording.texts.Find("Camera C  1.2"), nullptr);
    // Four rows share 100 pixels, so the third camera's row starts at 50. The yellow mark is
    // looked for in that row and must be missing from the rows above.
    EXPECT_EQ(recording.texts.Find("Camera C  1.2")->y, 50);
    EXPECT_EQ(CountOf(list, qln::optotune::kYellow), 0);
    analysis.m_bOapMotorRunning[2] = true;
    ASSERT_TRUE(list.Redraw());
    EXPECT_GT(CountOf(list, qln::optotune::kYellow, 0, 50, 20, 75), 0);
    EXPECT_EQ(CountOf(list, qln::optotune::kYellow, 0, 0, 20, 45), 0);

    CResultControl result;
    Prepare(result, 120, 60);
    result.m_pState = &record;
    auto& r = settings.Results;
    // Three of the four cameras are done, which must not give a result yet, neither green nor red.
    r.m_bOapAlignmentDone[0] = r.m_bOapAlignmentDone[1] = r.m_bOapAlignmentDone[2] = true;
    ASSERT_TRUE(result.Redraw());
    EXPECT_EQ(CountOf(result, qln::optotune::kGreen) + CountOf(result, qln::optotune::kRed), 0);
    r.m_bOapAlignmentDone[3] = true;
    // Camera B is both done and failed here, so this also shows that one failure outweighs the
    // done flags of all cameras.
    r.m_bOapAlignmentFailed[1] = true;
    ASSERT_TRUE(result.Redraw());
    EXPECT_GT(CountOf(result, qln::optotune::kRed), 20);
    EXPECT_EQ(PixelOf(result, 60, 30), qln::optotune::kRed);
    r.m_bOapAlignmentFailed[1] = false;
    ASSERT_TRUE(result.Redraw());
    EXPECT_EQ(CountOf(result, qln::optotune::kRed), 0);
    EXPECT_GT(CountOf(result, qln::optotune::kGreen, 30, 20, 90, 60), 20);
}

// ---- vertical alignment ----

TEST_F(PanelsEmulator, VerticalAlignmentMotorButtons)
{
    OpenOapStation({1.5, -0.8, 0.3, 2.2, -1.1});
    m_scan = std::make_unique<CContScan>(&m_s);
    C3X analysis;
    qln::worker::CameraAdjustmentParamRecord settings;
    analysis.m_ptrSettingsCameraAdjustment = &settings;
    // Any error other than 0 in the middle group turns a camera's name red, so the table is set to
    // a known state before the first paint.
    for (auto& side : analysis.m_eError)
        for (int& e : side)
            e = ERROR_3X_NONE;
    KestroScanState record;
    record.analysis = &analysis;
    record.scan = m_scan.get();
    CVerticalAlignmentControl p;
    Prepare(p, 500, 135);
    p.m_pState = &record;
    ASSERT_TRUE(p.Redraw());
    // The count comes from the scanner at the first redraw. Only as many arrow pairs exist as
    // there are cameras, so the sixth place must stay empty.
    ASSERT_EQ(p.m_iCameraCount, 5);
    ASSERT_TRUE(p.m_pCenterButton && p.m_pStopButton && p.m_pUpButtons[4] && !p.m_pUpButtons[5]);
    EXPECT_EQ(p.m_pCenterButton->label, "Center All Cameras");
    EXPECT_EQ(p.m_pStopButton->label, "Stop All Motors");
    // a = 100, c = 20: camera B's up button at (100, 46, 197, 66).
    EXPECT_EQ(p.m_pUpButtons[1]->left, 100);
    EXPECT_EQ(p.m_pUpButtons[1]->top, 46);
    EXPECT_EQ(p.m_pUpButtons[1]->right, 197);
    EXPECT_EQ(p.m_pDownButtons[1]->bottom, 112);
    EXPECT_EQ(p.m_pStopButton->right, 497);
    EXPECT_EQ(PixelOf(p, 100, 56), kHighlight);
    m_emulator->ClearCommandLog();
    // Three clicks on camera B: up starts it forward, down turns it round with no stop between,
    // and down again stops it. The emulator's motor shows 1, -1 and 0.
    p.OnLButtonDown(1, Middle(*p.m_pUpButtons[1]));
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[1].running, 1);
    p.OnLButtonDown(1, Middle(*p.m_pDownButtons[1]));
    EXPECT_FALSE(p.m_pUpButtons[1]->pressed);
    EXPECT_TRUE(p.m_pDownButtons[1]->pressed);
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[1].running, -1);
    p.OnLButtonDown(1, Middle(*p.m_pDownButtons[1]));
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[1].running, 0);
    // Exactly one command per click; a stop sent before the reversal would make it four.
    const auto commands = MotorCommands(m_emulator->CommandLog());
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].second, 1);
    EXPECT_EQ(commands[1].second, 2);
    EXPECT_EQ(commands[2].second, 3);
    // The gap between camera A's and camera B's buttons holds none.
    p.OnLButtonDown(1, QPoint(98, 56));
    EXPECT_TRUE(MotorCommands(m_emulator->CommandLog()).size() == 3u);
    // The stop button stops every motor and clears the centring flag.
    p.OnLButtonDown(1, Middle(*p.m_pUpButtons[3]));
    analysis.m_bOapMotorRunning[3] = true;
    analysis.m_bOapMeasuring = true;
    // Taken after motor D was started, so the counters compared below differ only by what the stop
    // button sends.
    const auto stopsBefore = m_emulator->GetStationState(0).cameraMotors;
    p.OnLButtonDown(1, Middle(*p.m_pStopButton));
    const auto stopsAfter = m_emulator->GetStationState(0).cameraMotors;
    // The button sends one stop to each camera, also to the four that stand still, and the
    // emulator counts them all.
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(stopsAfter[c].stops, stopsBefore[c].stops + 1) << c;
        EXPECT_EQ(stopsAfter[c].running, 0) << c;
        EXPECT_FALSE(p.m_pUpButtons[c]->pressed);
    }
    EXPECT_FALSE(analysis.m_bOapMotorRunning[3]);
    EXPECT_FALSE(analysis.m_bOapMeasuring);
    // While the scan replays the centre button starts no measurement.
    // (its redraw then finds nothing moving and releases the buttons again).
    p.m_pCenterButton->pressed = false;
    m_scan->m_bReplayMode = true;
    // The click stops the motors before it looks at the replay flag, so the stop counter goes up
    // by one even though no measurement follows.
    const auto stopsReplay = m_emulator->GetStationState(0).cameraMotors[0].stops;
    p.OnLButtonDown(1, Middle(*p.m_pCenterButton));
    EXPECT_FALSE(analysis.m_bOapMeasuring);
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[0].stops, stopsReplay + 1);
    EXPECT_FALSE(p.m_pCenterButton->pressed);
    EXPECT_TRUE(p.m_pUpButtons[0]->enabled);
}

// Camera C is the selected one. The first half checks the single camera picture, the second half
// uses the same panel for all cameras, with the name colours and the values of a testing run.
TEST_F(PanelsEmulator, VerticalAlignmentSingleCameraNamesAndValues)
{
    OpenOapStation({1.5, -0.8, 0.3, 2.2, -1.1});
    m_scan = std::make_unique<CContScan>(&m_s);
    m_scan->m_iSelectedCamera = 2;
    C3X analysis;
    qln::worker::CameraAdjustmentParamRecord settings;
    analysis.m_ptrSettingsCameraAdjustment = &settings;
    for (auto& side : analysis.m_eError)
        for (int& e : side)
            e = ERROR_3X_NONE;
    analysis.m_bSingleCamera = true;
    KestroScanState record;
    record.analysis = &analysis;
    record.scan = m_scan.get();
    record.averages.C[2].Add(0.46);
    CVerticalAlignmentControl p;
    Prepare(p, 500, 135);
    p.m_pState = &record;
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(p.m_pCenterButton->label, "Center Camera C");
    EXPECT_EQ(p.m_pStopButton->label, "Stop Camera C Motor");
    const auto texts = recording.texts.Texts();
    // The four cameras not in use show the placeholder; camera C shows its mean of 0.46, rounded
    // to 0.5.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "-|-"), 4);
    EXPECT_NE(recording.texts.Find("0.5"), nullptr);
    EXPECT_EQ(recording.texts.Find("Camera A")->colour, kGrayText);
    EXPECT_EQ(recording.texts.Find("Camera C")->colour, kWindowText);
    // Camera A's arrows are grey, camera C's black and filled.
    EXPECT_GT(CountOf(p, qln::optotune::kLightGrey, 0, 46, 98, 67), 0);
    // The area lies inside camera A's up button, clear of its frame, so black pixels there could
    // only come from the arrow. Camera C's area is the same one, 200 pixels further right.
    EXPECT_EQ(CountOf(p, qln::optotune::kBlack, 20, 50, 78, 61), 0);
    EXPECT_GT(CountOf(p, qln::optotune::kBlack, 220, 50, 278, 61), 0);
    // A disabled arrow must not reach the scanner, so the motor's counter of run commands stays at
    // 0.
    p.OnLButtonDown(1, Middle(*p.m_pUpButtons[0]));
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[0].runCommands, 0u);

    // The names' colours and the values of a testing run.
    analysis.m_bSingleCamera = false;
    // One camera for each case: A done, B with an error, C failed, D moving and E with nothing
    // set. All five appear in one picture, so a mix-up of the order in DrawTest shows at once.
    settings.Results.m_bOapAlignmentDone[0] = true;
    analysis.m_eError[1][X3_MIDDEL] = ERROR_3X_X_NOT_FOUND;
    settings.Results.m_bOapAlignmentFailed[2] = true;
    analysis.m_bOapMeasuring = true;
    analysis.m_bOapMotorRunning[3] = true;
    // Start and end values are drawn only with this flag set, and for active cameras.
    settings.Results.m_bCameraTestingRequested = true;
    settings.Results.m_dStartValue[4] = 2.25;
    settings.Results.m_dEndValue[4] = -0.35;
    recording.texts.Clear();
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(recording.texts.Find("Camera A")->colour, qln::optotune::kGreen);
    EXPECT_EQ(recording.texts.Find("Camera B")->colour, qln::optotune::kRed);
    EXPECT_EQ(recording.texts.Find("Camera C")->colour, qln::optotune::kRed);
    EXPECT_EQ(recording.texts.Find("Camera D")->colour, 0x969600u);
    EXPECT_EQ(recording.texts.Find("Camera E")->colour, kWindowText);
    EXPECT_NE(recording.texts.Find("2.2"), nullptr);  // "%3.1f" of 2.25
    // -0.35 is stored slightly nearer to zero, so one decimal gives -0.3.
    EXPECT_NE(recording.texts.Find("-0.3"), nullptr);
    // Camera E's column starts at 400 and is 100 wide; two thirds of it in whole numbers is 66, so
    // the text sits at 466.
    EXPECT_EQ(recording.texts.Find("2.2")->x, 400 + 2 * 100 / 3);
}

// Runs a whole centring from the click to the end, with the emulator's motors moving the plate's
// heights. The end is judged by the emulator's own motor states and heights, not by what the
// analysis reports.
TEST_F(PanelsEmulator, VerticalAlignmentCentreButtonEndsWithEveryMotorStopped)
{
    const std::vector<double> heights = {1.5, -0.8, 0.3, 2.2, -1.1};
    OpenOapStation(heights);
    m_scan = std::make_unique<CContScan>(&m_s);
    // A window and a first block are needed before the click, because the measurement works on a
    // scan that is already running.
    ASSERT_EQ(m_scan->SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    ASSERT_EQ(m_scan->ReadNext(), 0);
    C3X analysis;
    qln::worker::CameraAdjustmentParamRecord settings;
    analysis.m_ptrSettingsCameraAdjustment = &settings;
    for (auto& side : analysis.m_eError)
        for (int& e : side)
            e = ERROR_3X_NONE;
    analysis.m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
    KestroScanState record;
    record.analysis = &analysis;
    record.scan = m_scan.get();
    QCheckBox testing;
    testing.setChecked(false);
    CVerticalAlignmentControl p;
    Prepare(p, 500, 135);
    p.m_pState = &record;
    p.m_pTestingCheckBox = &testing;
    // Set against the unticked check box on purpose: only a click that takes over the box's state
    // can turn it to false.
    settings.Results.m_bCameraTestingRequested = true;
    ASSERT_TRUE(p.Redraw());
    // Gives the analysis one block of group positions before the click starts the measurement.
    NextOapBlock(analysis, 5);
    const auto before = m_emulator->GetStationState(0).cameraMotors;
    p.OnLButtonDown(1, Middle(*p.m_pCenterButton));
    EXPECT_TRUE(p.m_pCenterButton->pressed);
    const auto after = m_emulator->GetStationState(0).cameraMotors;
    for (int c = 0; c < 5; ++c) {
        // At least one more stop, not exactly one, since the measurement started by the same click
        // may send stops of its own.
        EXPECT_GE(after[c].stops, before[c].stops + 1) << c;
        EXPECT_TRUE(p.m_pUpButtons[c]->pressed && !p.m_pUpButtons[c]->enabled);
        EXPECT_TRUE(p.m_pDownButtons[c]->pressed && !p.m_pDownButtons[c]->enabled);
    }
    EXPECT_FALSE(settings.Results.m_bCameraTestingRequested);  // the check box's state
    ASSERT_TRUE(analysis.m_bOapMeasuring);
    // The loop ends after 400 blocks, 40 seconds on the test clock, so a centring that does not
    // finish fails below instead of hanging. Each round goes in the order of the real work: new
    // block, evaluation, redraw.
    for (int call = 0; call < 400 && analysis.m_bOapMeasuring; ++call) {
        NextOapBlock(analysis, 5);
        analysis.MeasureOap(*m_scan, false);
        ASSERT_TRUE(p.Redraw());
        // While the measurement runs, a redraw must not release the centre button, even at moments
        // when no motor is moving.
        if (analysis.m_bOapMeasuring)
            ASSERT_TRUE(p.m_pCenterButton->pressed);
    }
    EXPECT_FALSE(analysis.m_bOapMeasuring);
    ASSERT_TRUE(p.Redraw());
    EXPECT_FALSE(p.m_pCenterButton->pressed);
    const auto end = m_emulator->GetStationState(0).cameraMotors;
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(end[c].running, 0) << c;
        EXPECT_TRUE(p.m_pUpButtons[c]->enabled && !p.m_pUpButtons[c]->pressed) << c;
        // The true height left in the emulator has to lie within the end limit of the settings,
        // for cameras that started above as well as below zero.
        EXPECT_LE(std::fabs(m_emulator->OapHeight(0, c)), settings.CameraOapAlignmentEndLimit) << c;
    }
}

TEST_F(PanelsEmulator, VerticalAlignmentOapView)
{
    OpenOapStation({1.5, -0.8, 0.3, 2.2, -1.1});
    m_scan = std::make_unique<CContScan>(&m_s);
    C3X analysis;
    KestroScanState record;
    record.analysis = &analysis;
    record.scan = m_scan.get();
    CVerticalAlignmentControl p;
    Prepare(p, 400, 200);
    p.m_pState = &record;
    // This flag alone brings up the OAP view here, as no automatic motor or live gain mode is
    // switched on.
    analysis.m_bUseFloatingOap = true;
    analysis.m_bEndsValid = false;
    // While centring runs a paint of the view stops every running motor.
    ASSERT_EQ(m_s.StartCameraMotorForward(3), 0);
    // The flag goes with the motor started directly on the scanner above: the paint stops only
    // motors that are flagged as running.
    analysis.m_bOapMotorRunning[3] = true;
    analysis.m_bOapMeasuring = true;
    ASSERT_TRUE(p.Redraw());
    // Without a detected OAP the message is the only text, so no old values can be taken for
    // current ones.
    EXPECT_EQ(recording.texts.Texts(), (std::vector<std::string>{"OAP not detected!"}));
    EXPECT_EQ(recording.texts.Find("OAP not detected!")->colour, qln::optotune::kRed);
    EXPECT_FALSE(analysis.m_bOapMeasuring);
    EXPECT_FALSE(analysis.m_bOapMotorRunning[3]);
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[3].running, 0);
    // One stop in all, which shows that the paint does not command a motor more often than needed.
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[3].stops, 1u);
    // A good OAP: frame and line in green with the values at both ends.
    analysis.m_bEndsValid = true;
    analysis.m_bStable = true;
    // The first value belongs to camera A at the left end, 0.4, and the last to camera E at the
    // right end, 0.3. The slope passed to LayoutOap below is their difference, 0.1.
    const double h[5] = {0.4, 0.1, 0.0, -0.1, 0.3};
    for (int c = 0; c < 5; ++c)
        analysis.m_X.m_dYH[c][X3_MIDDEL] = h[c];
    analysis.m_maFloatingOap.Init(4);
    // A single value makes the mean 0.25. It lies exactly between two decimals and is printed as
    // 0.2, the even one.
    analysis.m_maFloatingOap.Add(0.25);
    analysis.m_dFloatingOffset = 1.5;
    recording.texts.Clear();
    ASSERT_TRUE(p.Redraw());
    const OapGeometry o = LayoutOap(400, 200, 0.0, 0.3, 0.1);
    EXPECT_EQ(PixelOf(p, 200, o.frame.top), qln::optotune::kGreen);
    EXPECT_EQ(PixelOf(p, o.frame.left, 100), qln::optotune::kGreen);
    // White in the middle of the band and black on its edge together show that the outline was
    // drawn after the filling.
    EXPECT_EQ(PixelOf(p, 200, (o.left.y + o.right.y) / 2), qln::optotune::kWhite);
    EXPECT_EQ(PixelOf(p, o.left.x, o.left.y - o.d), qln::optotune::kBlack);
    EXPECT_EQ(recording.texts.Texts(), (std::vector<std::string>{"0.4", "0.3", "0.2 (1.5)"}));
    // On the first picture with a band the labels stand right at its ends.
    EXPECT_EQ(recording.texts.Find("0.4")->x, o.left.x);
    EXPECT_EQ(recording.texts.Find("0.3")->x, o.right.x);
    EXPECT_EQ(recording.texts.Find("0.3")->y, 180);
    analysis.m_bStable = false;
    recording.texts.Clear();
    // Only the stable flag has changed, so frame and texts must turn red while the view stays the
    // same.
    ASSERT_TRUE(p.Redraw());
    EXPECT_EQ(PixelOf(p, 200, o.frame.top), qln::optotune::kRed);
    EXPECT_EQ(recording.texts.Find("0.4")->colour, qln::optotune::kRed);
}

// ---- light levels ----

TEST_F(PanelsEmulator, LightLevelDigitsOnTheLevelFamily)
{
    OpenPreset("cis-level");
    uint8_t currents[64] = {};
    ASSERT_EQ(m_s.GetLightCurrents(currents), 0);
    int levels[8][3];
    UnpackLightCurrents(currents, levels);
    CLightLevelControl p;
    Prepare(p, 600, 100);
    // The camera is chosen before SetScanner, which loads the levels and fills the digits of the
    // camera selected at that time.
    p.m_iSelectedCamera = 1;
    p.SetScanner(&m_s);
    ASSERT_EQ(p.m_iCameraCount, 4);
    // Nine digits in a row, three per colour: colour 1, for example, has digits 3, 4 and 5.
    for (int c = 0; c < 3; ++c) {
        const auto d = SplitDigits(levels[1][c]);
        EXPECT_EQ(p.m_iDigits[3 * c], d[0]);
        EXPECT_EQ(p.m_iDigits[3 * c + 1], d[1]);
        EXPECT_EQ(p.m_iDigits[3 * c + 2], d[2]);
    }
    ASSERT_TRUE(p.Redraw());
    EXPECT_NE(recording.texts.Find("Calib"), nullptr);
    EXPECT_NE(recording.texts.Find("Save Calib"), nullptr);
    m_emulator->ClearCommandLog();
    // Red 2, 5, 9 sends 255 and shows 2, 5, 5.
    p.m_iDigits[0] = 2, p.m_iDigits[1] = 5, p.m_iDigits[2] = 8;
    // The units digit goes from 8 to 9, which makes 259, and the panel has to show the limited
    // value, not the one entered.
    p.OnLButtonDown(1, Middle(p.m_rcUp[2]));
    EXPECT_EQ((std::vector<int>{p.m_iDigits[0], p.m_iDigits[1], p.m_iDigits[2]}), (std::vector<int>{2, 5, 5}));
    EXPECT_EQ(p.m_Levels[1][0], 255);
    // This family takes its levels through buffer 27. Exactly one write in mode 1 is expected, and
    // none to buffer 28, which belongs to the current family.
    EXPECT_EQ(BufferWrites(m_emulator->CommandLog(), 27), (std::vector<int>{1}));
    EXPECT_TRUE(BufferWrites(m_emulator->CommandLog(), 28).empty());
    const auto sent = m_emulator->BufferContents(0, 27);
    const auto want = PackLevels(p.m_Levels, 4);
    EXPECT_EQ(sent, std::vector<uint8_t>(want.begin(), want.end()));
    // Each level takes two bytes, high byte first, with three levels per camera: camera 1, colour
    // 0 has its low byte at 2 * 3 + 1 = 7. Colour 2 of that camera, checked further down, has it
    // at 11.
    EXPECT_EQ(sent[7], 255);
    EXPECT_EQ(p.m_iLastResult, 0);
    // "-" on a hundreds digit of 0 gives 2; "+" on a units digit of 9 gives 0.
    p.m_iDigits[3] = 0, p.m_iDigits[4] = 5, p.m_iDigits[5] = 0;
    p.OnLButtonDown(1, Middle(p.m_rcDown[3]));
    EXPECT_EQ(p.m_Levels[1][1], 250);
    p.m_iDigits[6] = 1, p.m_iDigits[7] = 0, p.m_iDigits[8] = 9;
    p.OnLButtonDown(1, Middle(p.m_rcUp[8]));
    EXPECT_EQ(p.m_Levels[1][2], 100);
    EXPECT_EQ(m_emulator->BufferContents(0, 27)[11], 100);
    // A camera click shows that camera's levels.
    p.OnLButtonDown(1, Middle(p.m_rcCamera[3]));
    EXPECT_EQ(p.m_iSelectedCamera, 3);
    EXPECT_EQ((std::array<int, 3>{p.m_iDigits[0], p.m_iDigits[1], p.m_iDigits[2]}), SplitDigits(levels[3][0]));
    // A refused transfer is kept as the result.
    qlnemu::Faults f;
    f.senseOpcode = 0x3B;
    f.senseBufferId = 27;
    f.senseAsc = 0x2C;
    m_emulator->SetFaults(0, f);
    p.OnLButtonDown(1, Middle(p.m_rcUp[8]));
    m_emulator->SetFaults(0, qlnemu::Faults{});
    EXPECT_NE(p.m_iLastResult, 0);
    // A refused read of the levels leaves the table as it was.
    f.senseOpcode = 0x3C;
    f.senseBufferId = 24;
    m_emulator->SetFaults(0, f);
    CLightLevelControl q;
    Prepare(q, 600, 100);
    q.SetScanner(&m_s);
    m_emulator->SetFaults(0, qlnemu::Faults{});
    for (auto& camera : q.m_Levels)
        for (int v : camera)
            EXPECT_EQ(v, 0);
    EXPECT_NE(LogText().find("reading the light levels failed"), std::string::npos);
}

// On this family a change of level interrupts the scan: the scanner is stopped, the levels go to
// buffer 28, and the window is sent again. Both the count of stops and the order of the commands
// are checked.
TEST_F(PanelsEmulator, LightLevelOnTheCurrentFamilyStopsAndRewindows)
{
    OpenPreset("cis-current");
    m_scan = std::make_unique<CContScan>(&m_s);
    // The panel can send a window again only if the scan already has one.
    ASSERT_EQ(m_scan->SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    CLightLevelControl p;
    Prepare(p, 600, 100);
    p.SetScanner(&m_s);
    p.m_pContScan = m_scan.get();
    ASSERT_TRUE(p.Redraw());
    m_emulator->ClearCommandLog();
    const auto stops = m_emulator->GetStationState(0).stops;
    p.OnLButtonDown(1, Middle(p.m_rcDown[2]));
    EXPECT_EQ(m_emulator->GetStationState(0).stops, stops + 1);
    const auto log = m_emulator->CommandLog();
    EXPECT_EQ(BufferWrites(log, 28), (std::vector<int>{1}));
    EXPECT_TRUE(BufferWrites(log, 27).empty());
    // The window goes out again after the levels.
    size_t write = 0, window = 0;
    // Keeps the last place of each command, counted from 1 so that 0 means not seen. The final
    // window must come after the final write of the levels.
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].opcode() == 0x3B && log[i].cdb[2] == 28)
            write = i + 1;
        if (log[i].opcode() == 0x24)
            window = i + 1;
    }
    EXPECT_GT(write, 0u);
    EXPECT_GT(window, write);
    const auto want = PackLevels(p.m_Levels, 4);
    EXPECT_EQ(m_emulator->BufferContents(0, 28), std::vector<uint8_t>(want.begin(), want.end()));
}

TEST_F(PanelsEmulator, LightLevelCalibrationAndStore)
{
    OpenPreset("cis-level");
    // A failed camera noted by an earlier test in the same process must not affect this
    // calibration.
    CCamera::ResetGlobalCameraFailed();
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    ASSERT_EQ(m_s.WriteDpiMode(m_dpi), 0);
    // The sheet's white patch under the cameras, as the basic calibration has it.
    ASSERT_EQ(m_s.PositionPaper(9 * 1200), 0);
    ASSERT_EQ(m_s.Q8_PaperReady(90, false), 0);
    m_scan = std::make_unique<CContScan>(&m_s);
    ASSERT_EQ(m_scan->SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    CLightLevelControl p;
    Prepare(p, 600, 100);
    p.SetScanner(&m_s);
    ASSERT_TRUE(p.Redraw());
    // "Save Calib": stored at the next redraw with a scan, then raised again.
    p.SetLevel(123, -1, 0);
    // The click only sets the flag; storing is the work of a later redraw. That is why the first
    // redraw, still without a scan, has to leave the flag set.
    p.OnLButtonDown(1, Middle(p.m_rcSaveCalib));
    EXPECT_TRUE(p.m_bSaveCalib);
    ASSERT_TRUE(p.Redraw());  // no scan yet: nothing stored
    EXPECT_TRUE(p.m_bSaveCalib);
    p.m_pContScan = m_scan.get();
    m_emulator->ClearCommandLog();
    ASSERT_TRUE(p.Redraw());
    EXPECT_FALSE(p.m_bSaveCalib);
    EXPECT_FALSE(BufferWrites(m_emulator->CommandLog(), 24).empty());
    uint8_t currents[64] = {};
    // Read back from the scanner and not from the panel, so the check covers what was really
    // stored. All four cameras and three colours must hold 123.
    ASSERT_EQ(m_s.GetLightCurrents(currents), 0);
    int stored[8][3];
    UnpackLightCurrents(currents, stored);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stored[c][k], 123) << c << k;
    EXPECT_EQ(PixelOf(p, p.m_rcSaveCalib.left, (p.m_rcSaveCalib.top + p.m_rcSaveCalib.bottom) / 2), kHighlight);

    // "Calib": one step per redraw until the calibration has finished.
    const int steps = CLightLevelControl::s_iStep;
    // The step counter is static and goes on from earlier panels in the process, so it is compared
    // with the value taken just before and not with 0.
    p.OnLButtonDown(1, Middle(p.m_rcCalib));
    ASSERT_TRUE(p.m_bCalibrate);
    // The dialog's scan loop: a block, then the redraw.
    auto scanAndRedraw = [&] {
        // A block has to be read and prepared before the redraw, because the calibration step
        // inside the redraw works on the current buffers.
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        ASSERT_TRUE(p.Redraw());
    };
    scanAndRedraw();
    ASSERT_NE(p.m_pCalibration, nullptr);
    // Kept to compare later: the panel must go on with this very object and not build a second
    // one.
    CLightLevelCalibration* calibration = p.m_pCalibration.get();
    EXPECT_EQ(calibration->m_pContScan, m_scan.get());
    // The calibration borrows the scan, which stays the fixture's and is destroyed in TearDown;
    // owning it would delete it twice.
    EXPECT_FALSE(calibration->m_bOwnsContScan);
    EXPECT_EQ(CLightLevelControl::s_iStep, steps + 1);
    int redraws = 1;
    // The limit of 1500 ends the loop if the calibration never finishes, and the check after it
    // then prints the count and the result.
    while (p.m_bCalibrate && redraws < 1500) {
        scanAndRedraw();
        ++redraws;
    }
    EXPECT_FALSE(p.m_bCalibrate) << redraws << " result " << calibration->m_iResult;
    // Every channel at the calibration's target within the truth's single step.
    const qlnemu::optics::SensorState state = m_emulator->OpticalState(0);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) {
            const int level = calibration->m_iLightLevel[c][k];
            EXPECT_EQ(state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)], level) << c << k;
            // The allowed distance from the target is 1.2 times what one drive step changes at
            // this level, plus half a level. A stricter bound could not be met with whole drive
            // steps.
            const double step = 1.2 * m_model->LevelPerDrive(state, c, k, m_dpi, level) + 0.5;
            EXPECT_LE(calibration->m_dAverage[c][k], calibration->m_dTarget[c] + step) << c << k;
            // From a level of 200 on, only the upper bound is checked, so a channel driven that
            // high may stay below the target.
            if (level < 200)
                EXPECT_GE(calibration->m_dAverage[c][k], calibration->m_dTarget[c] - step) << c << k;
        }
    EXPECT_EQ(CLightLevelControl::s_iStep, steps + redraws);
    // One adjustment pass on every tenth step.
    {
        const std::string text = LogText();
        // This header is written once per adjustment pass, so counting it in the log counts the
        // passes.
        const std::string pass = "Cam\tA\tB\tC\tD\tE\tF\tG\tH      A";
        int passes = 0;
        for (size_t at = text.find(pass); at != std::string::npos; at = text.find(pass, at + 1))
            ++passes;
        // Counts the multiples of ten passed since the start: from step 3 with 40 redraws, 43 / 10
        // - 3 / 10 = 4, for steps 10, 20, 30 and 40. The difference makes the test independent of
        // where the static counter began.
        EXPECT_EQ(passes, (steps + redraws) / 10 - steps / 10);
        EXPECT_GT(passes, 1);
    }
    EXPECT_EQ(p.m_pCalibration.get(), calibration);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(p.m_Levels[c][k], calibration->m_iLightLevel[c][k]) << c << k;
    // The digits are filled from the level table on a camera click, so the click is needed before
    // they can be compared with the calibrated levels.
    p.OnLButtonDown(1, Middle(p.m_rcCamera[0]));
    EXPECT_EQ((std::array<int, 3>{p.m_iDigits[0], p.m_iDigits[1], p.m_iDigits[2]}),
              SplitDigits(calibration->m_iLightLevel[0][0]));
    // "Save Calib" stores the calibrated levels: buffer 24 holds them after
    // a cold reboot of the scanner.
    p.OnLButtonDown(1, Middle(p.m_rcSaveCalib));
    ASSERT_TRUE(p.Redraw());
    // The scan is ended before the reboot, which would otherwise hit a scanner still feeding
    // blocks.
    m_scan->StopScan();  // the result of the black level read does not matter here
    ASSERT_EQ(m_s.Diagnostics().ColdReboot(), 0);
    const auto coldBefore = m_emulator->GetStationState(0).coldReboots;
    EXPECT_GE(coldBefore, 1u);
    // Read after the cold reboot, so levels held only in the scanner's working state would not
    // pass.
    ASSERT_EQ(m_s.GetLightCurrents(currents), 0);
    UnpackLightCurrents(currents, stored);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stored[c][k], calibration->m_iLightLevel[c][k]) << c << k;
    // A second "Calib" goes on with the same object, prepared once.
    const int initializeGains = static_cast<int>(BufferWrites(m_emulator->CommandLog(), 56).size());
    p.OnLButtonDown(1, Middle(p.m_rcCalib));
    ASSERT_TRUE(p.m_bCalibrate);
    // The scan was stopped above, so it needs its window again before another block can be read.
    ASSERT_EQ(m_scan->SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    scanAndRedraw();
    EXPECT_EQ(p.m_pCalibration.get(), calibration);
    // An unchanged number of writes to buffer 56 shows that the gains were not set up a second
    // time.
    EXPECT_EQ(static_cast<int>(BufferWrites(m_emulator->CommandLog(), 56).size()), initializeGains);
}

}  // namespace
