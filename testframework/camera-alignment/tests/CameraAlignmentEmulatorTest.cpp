// The K-plate step and the camera windows against the network scanner
// emulator's K-plate presets, whose K-plates and black areas have a known
// truth.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/LiveGainOffset.h"
#include "calport/CGainOffset.h"
#include "emulator/kplate_preset.h"
#include "errors/ErrorTables.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace camaligntest {
namespace {

using qlnemu::kplates::CKPlateModel;

int BE16At(const std::vector<uint8_t>& b, size_t at) { return b[at] << 8 | b[at + 1]; }

class KPlateEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, int dpi, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        StartStation("QLNEMU-KPL", "KPL000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.settleBlocks = 3;
            if (more)
                more(s);
        });
        HookLibrary("kplate.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        m_dpi = dpi;
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        CCamera::ResetGlobalCameraFailed();
        ResetCutCache();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("kplate.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        CCamera::ResetGlobalCameraFailed();
        ResetCutCache();
        qlntest::EmulatorStationTest::TearDown();
    }

    // A running continuous scan of that kind with its first block read.
    void StartScan(CContScan& scan, ScanModeType kind)
    {
        if (kind == ScanModeType::Gray)
            scan.m_eColor = QLN_COLOR_GRAY;
        ASSERT_EQ(scan.SetScanWindow(static_cast<int>(kind)), 0);
        ASSERT_EQ(scan.ReadNext(), 0);
        ASSERT_GT(scan.m_Pic.m_iWidth, 0);
    }

    std::vector<uint8_t> Item(int item) const { return m_emulator->ItemContents(0, item); }

    CScanner m_s;
    int m_dpi = 0;
    std::shared_ptr<const CKPlateModel> m_model;
    plat::NotifyHandler m_previousHandler = nullptr;
};

TEST_F(KPlateEmulator, TheKPlateStepOfAFloatingOapScannerFindsWritesAndCorrectsWhatTheTruthHolds)
{
    Open("kplate-28", 600);
    const int n = m_s.GetCameraCount();
    ASSERT_EQ(n, 5);
    ASSERT_TRUE(m_s.IsMerrowOrZendra());
    CContScan scan(&m_s);
    StartScan(scan, ScanModeType::RGB);
    ASSERT_EQ(scan.m_Pic.m_iWidth, m_model->LinePixels(600));

    C3X_KPlate k;
    ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
    ASSERT_EQ(k.Find_Position(scan, n - 1, 2), 0);
    const qlnemu::kplates::SideTruth left = m_model->Side(0, 600), right = m_model->Side(1, 600);
    EXPECT_EQ(k.m_iStart_Camera_A, left.areaStart);
    EXPECT_EQ(k.m_iStop_Camera_A, left.areaStop);
    EXPECT_EQ(k.m_iStart_EndCamera, right.areaStart);
    EXPECT_EQ(k.m_iStop_EndCamera, right.areaStop);
    ASSERT_EQ(k.Find_Lines(scan, 0, 0, 1), 0);
    ASSERT_EQ(k.Find_Lines(scan, n - 1, 2, 1), 0);
    EXPECT_NEAR(k.m_dLines_Center[0][0], left.lines[0].centre, 0.25);
    EXPECT_NEAR(k.m_dLines_Center[0][1], left.lines[1].centre, 0.25);
    EXPECT_NEAR(k.m_dLines_Start[0][0], left.lines[0].start, 0.25);
    EXPECT_NEAR(k.m_dLines_Stop[0][1], left.lines[1].stop, 0.25);
    // In index order the right side's first line is the second from the end.
    EXPECT_NEAR(k.m_dLines_Center[1][0], right.lines[1].centre, 0.25);
    EXPECT_NEAR(k.m_dLines_Center[1][1], right.lines[0].centre, 0.25);

    // Colour, then grey, as the K-plate step sums them.
    k.Find_WhitePatchIntensity(scan);
    scan.StopScan();
    StartScan(scan, ScanModeType::Gray);
    k.Find_WhitePatchIntensity(scan);
    scan.StopScan();
    EXPECT_EQ(k.m_iWhitePatchIntensity_Count[0][0], 12);
    EXPECT_EQ(k.m_iWhitePatchIntensity_Count[1][3], 12);
    ASSERT_EQ(k.Save_PatchValues(m_s), 0u);

    // The white levels are the mean over the K-plate area (with its two
    // lines), narrowed by nothing on this family; within one level of the truth.
    const auto areaMean = [&](const qlnemu::kplates::SideTruth& s, int channel) {
        double sum = 0;
        int count = 0;
        for (int p = s.areaStart; p <= s.areaStop; ++p, ++count) {
            bool inLine = false;
            for (const auto& l : s.lines)
                inLine = inLine || (p >= l.first && p < l.end);
            sum += inLine ? m_model->Config().lineLevel : s.white[static_cast<size_t>(channel)];
        }
        return sum / count;
    };
    for (const auto& [item, side] : {std::pair{1, &left}, std::pair{3, &right}}) {
        const auto record = Item(item);
        ASSERT_EQ(record.size(), 10u) << item;
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(BE16At(record, 2 + 2 * static_cast<size_t>(ch)) / 256.0, areaMean(*side, ch), 1.0)
                << item << " " << ch;
    }
    const auto black = Item(5);
    ASSERT_EQ(black.size(), static_cast<size_t>(2 + 8 * n));
    for (int c = 0; c < n; ++c)
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(BE16At(black, 2 + 8 * static_cast<size_t>(c) + 2 * static_cast<size_t>(ch)) / 256.0,
                        m_model->BlackLevel(c, ch, 1000), 1.0)
                << c << " " << ch;

    // Both K-plate ranges, the right one in the last camera's positions.
    ASSERT_EQ(k.Save_StartStop(scan), 0);
    const int off = scan.m_Pic.SumCameraPixels(n - 2);
    const auto l2 = Item(2), r4 = Item(4);
    ASSERT_EQ(l2.size(), 6u);
    ASSERT_EQ(r4.size(), 6u);
    EXPECT_EQ(BE16At(l2, 2), left.areaStart);
    EXPECT_EQ(BE16At(l2, 2) + BE16At(l2, 4) - 1, left.areaStop);
    EXPECT_EQ(BE16At(r4, 2), right.areaStart - off);
    EXPECT_EQ(BE16At(r4, 2) + BE16At(r4, 4) - 1, right.areaStop - off);
    // The reads of the two ranges each get their own item.
    int s0 = 0, e0 = 0, s1 = 0, e1 = 0;
    ASSERT_EQ(m_s.ReadStartStop(false, &s0, &e0), 0);
    ASSERT_EQ(m_s.ReadStartStop(true, &s1, &e1), 0);
    EXPECT_EQ(s0, left.areaStart);
    EXPECT_EQ(s1, right.areaStart - off);

    // Camera A starts the distance value after the first line's centre.
    ASSERT_EQ(k.CorrectImagePixelStartStop(m_s), 0);
    int starts[8] = {}, stops[8] = {};
    ASSERT_EQ(m_s.ReadCameraPixelRanges(starts, stops, n), 0);
    EXPECT_EQ(starts[0], RoundToInt(k.m_dLines_Center[0][0]) + m_model->Distance(600));

    // The live cut with a save writes the windows and commits them; the
    // other modes follow from them.
    StartScan(scan, ScanModeType::RGB);
    C3X x;
    x.ApplyModelSettings(m_s.GetScannerFamily());
    for (int c = 0; c < n; ++c) {
        x.m_eError[c][X3_MIDDEL] = 0;
        x.m_X.m_dGroup_Center[c][X3_MIDDEL] =
            (m_model->Camera(c, 600).blackStart + m_model->Camera(c, 600).blackWidth - 1 +
             scan.m_Pic.SumCameraPixels(c - 1) + scan.m_Pic.SumCameraPixels(c)) /
            2;
    }
    int result = static_cast<int>(ToQlnResult(997));
    x.m_piResultCode = &result;
    x.m_bSaveStartStop = true;
    x.CutToPicSize(scan);
    scan.StopScan();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(x.HasSavedStartStop(m_s));
    ASSERT_EQ(m_s.ReadCameraPixelRanges(starts, stops, n), 0);
    for (int c = 0; c < n; ++c) {
        EXPECT_EQ(starts[c], x.m_iStart_Calc[c]) << c;
        EXPECT_EQ(stops[c], x.m_iStop_Calc[c]) << c;
    }
    ASSERT_EQ(x.WriteStartStopOfOtherModes(m_s), 0);
    // The last mode written (1200 dpi) holds the saved windows doubled.
    ASSERT_EQ(m_s.ReadCameraPixelRanges(starts, stops, n), 0);
    EXPECT_EQ(starts[1], 2 * x.m_iSavedStart[1][1]);
    EXPECT_EQ(stops[n - 1], 2 * x.m_iSavedStop[1][n - 1]);
}

// Before any range was written, the scanner's own two ranges answer the
// reads in the order every reader asks for them (left, then right), so the
// layout of the end camera finds the right K-plate and not the left one.
TEST_F(KPlateEmulator, TheOwnKPlateRangesAnswerLeftThenRightBeforeAnyWrite)
{
    Open("kplate-17", 600);
    const int n = m_s.GetCameraCount();
    ASSERT_EQ(n, 4);
    const int off = (n - 1) * m_model->Camera(0, 600).pixels;
    const auto left = m_model->Side(0, 600), right = m_model->Side(1, 600);
    for (int round = 0; round < 2; ++round) {
        int s0 = 0, e0 = 0, s1 = 0, e1 = 0;
        ASSERT_EQ(m_s.ReadStartStop(false, &s0, &e0), 0);
        ASSERT_EQ(m_s.ReadStartStop(true, &s1, &e1), 0);
        EXPECT_EQ(s0, left.areaStart) << round;
        EXPECT_EQ(e0, left.areaStop) << round;
        EXPECT_EQ(s1, right.areaStart - off) << round;
        EXPECT_EQ(e1, right.areaStop - off) << round;
    }
    C3X_Layout layout;
    InitCameraLayout(layout, m_s);
    EXPECT_EQ(layout.m_iKPlateStart[0], left.areaStart);
    EXPECT_EQ(layout.m_iKPlateStart[1], right.areaStart - off);
}

TEST_F(KPlateEmulator, ADimKPlateAndAMissingRightKPlateAreNotFound)
{
    struct Case {
        const char* what;
        double white;  // 0: the preset's
        bool right;
        int side;
        uint32_t code;  // the K-plate step's error for that side
    };
    // Black 6 to 10: a white of 27 gives a limit of 14 or less.
    const Case cases[] = {
        {"dim", 27.0, true, 0, 0x823703D5u},
        {"missing right", 0.0, false, 2, 0x823703D6u},
    };
    for (const Case& c : cases) {
        Open("kplate-17", 600, [&](qlnemu::ScannerSettings& s) {
            s.kplates.kplateWhite = c.white;
            s.kplates.rightKPlate = c.right;
        });
        CContScan scan(&m_s);
        StartScan(scan, ScanModeType::RGB);
        const int n = m_s.GetCameraCount();
        ASSERT_EQ(n, 4);
        C3X_KPlate k;
        if (c.side != 0)
            EXPECT_EQ(k.Find_Position(scan, 0, 0), 0) << "the left K-plate is there";
        const int found = k.Find_Position(scan, c.side == 0 ? 0 : n - 1, c.side);
        ASSERT_EQ(found, 2) << c.what;
        EXPECT_EQ(ToQlnResult(c.side == 0 ? 981 : 982), c.code) << c.what;
        scan.StopScan();
    }
}

TEST_F(KPlateEmulator, ABlackLevelThatSettlesLateIsSummedOnlyOnceSettled)
{
    Open("kplate-17", 300, [](qlnemu::ScannerSettings& s) {
        s.kplates.settleBlocks = 20;
        s.kplates.highBlackUntilSettled = true;
    });
    CContScan scan(&m_s);
    StartScan(scan, ScanModeType::RGB);
    C3X_KPlate k;
    ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
    ASSERT_EQ(k.Find_Position(scan, 3, 2), 0);
    k.Find_WhitePatchIntensity(scan);
    scan.StopScan();
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(k.m_iBlackPatchIntensity_Count[c][1], 12);
        EXPECT_NEAR(k.m_dBlackPatchIntensity_Sum[c][1] / 12, m_model->BlackLevel(c, 1, 1000), 1.0) << c;
    }
}

TEST_F(KPlateEmulator, ShortBlocksCountAsStableButAreNeverSummed)
{
    Open("kplate-17", 300);
    CContScan scan(&m_s);
    StartScan(scan, ScanModeType::RGB);
    C3X_KPlate k;
    ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
    ASSERT_EQ(k.Find_Position(scan, 3, 2), 0);
    // From here on every image read hands out 100 bytes.
    qlnemu::Faults f = m_emulator->GetFaults(0);
    f.shortImageReadBytes = 100;
    m_emulator->SetFaults(0, f);
    k.Find_WhitePatchIntensity(scan);
    scan.StopScan();
    EXPECT_EQ(k.m_iWhitePatchIntensity_Count[0][1], 0);
    EXPECT_EQ(k.m_iBlackPatchIntensity_Count[0][1], 0);
    EXPECT_EQ(k.Save_PatchValues(m_s), 0x823703D7u);
    EXPECT_TRUE(Item(1).empty());
    EXPECT_TRUE(Item(5).empty());
}

TEST_F(KPlateEmulator, ASingleCameraScannerChecksItsWindowBetweenTheKPlates)
{
    Open("kplate-11", 300);
    ASSERT_TRUE(m_s.IsFamily11());
    ASSERT_EQ(m_s.GetCameraCount(), 1);
    CContScan scan(&m_s);
    StartScan(scan, ScanModeType::RGB);
    C3X_KPlate k;
    ASSERT_EQ(k.Find_Position(scan, 0, 0), 0);
    ASSERT_EQ(k.Find_Position(scan, 0, 2), 0);
    scan.StopScan();
    // As the K-plate step: the ranges first, then the window between them
    // (20 inches of camera: 18 inches fit between the K-plates).
    ASSERT_EQ(k.Save_StartStop(scan), 0);
    ASSERT_EQ(k.CheckStartStop(m_s), 0);
    int start[1] = {}, stop[1] = {};
    ASSERT_EQ(m_s.ReadCameraPixelRanges(start, stop, 1), 0);
    const auto left = m_model->Side(0, 300), right = m_model->Side(1, 300);
    const int centre = (right.areaStart + left.areaStop) / 2;
    EXPECT_EQ(start[0], centre - 2700);
    EXPECT_EQ(stop[0], centre + 2699);
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
}


// The live gain and offset calibration against the station's analog front
// end: a uniform target, tables that show only from the k-th read after
// they were sent, and pixel phases at the top mode.
class LiveGainOffsetEmulator : public KPlateEmulator {
protected:
    static constexpr double kTarget = 222;  // nominal level of the uniform target

    void OpenFrontEnd(const std::string& preset, int dpi, int delay, int phase,
                      const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        Open(preset, dpi, [&](qlnemu::ScannerSettings& s) {
            s.kplates.frontEnd = true;
            s.kplates.tableDelayBlocks = delay;
            s.kplates.phase.fill(phase);
            s.kplates.imageLevel = kTarget;
            if (more)
                more(s);
        });
    }

    // Calls Do after every block until a measuring step of the laws finds
    // the scan's kind done, a call fails, or `limit` blocks went by; the
    // result of the last call, the measuring steps in `steps` (the first
    // due call only presets the table).
    int Run(CLiveGainOffset& lgo, CContScan& scan, int limit, int* steps = nullptr)
    {
        int result = 0;
        int due = 0;
        for (int i = 0; i < limit; ++i) {
            result = lgo.Do(scan);
            CLiveGainOffset_Data* record = lgo.GetModeData(scan);
            const int kind = scan.m_Pic.m_PicData == PIC_RGB ? 1 : 0;
            if (record && record->m_iState[kind] == LGO_STATE_CALIBRATING && record->m_iCallDelay[kind] > 0 &&
                lgo.m_iCall_Calibrating > 0 && lgo.m_iCall_Calibrating % record->m_iCallDelay[kind] == 0)
                ++due;
            if (result != 0 || (due >= 2 && lgo.IsDone(scan)))
                break;
            if (scan.ReadNext() != 0)
                return -2;
        }
        if (steps)
            *steps = std::max(due - 1, 0);
        return result;
    }

    // Each camera's mean level of its black area and of the middle of its
    // image area in the next block: grey (channel 3), or one colour of an
    // RGB block.
    void Levels(CContScan& scan, int camera, double& black, double& white, int channel = 3)
    {
        ASSERT_EQ(scan.ReadNext(), 0);
        const qlnemu::kplates::CameraTruth t = m_model->Camera(camera, m_dpi);
        const int base = camera * t.pixels;
        const unsigned char* line = scan.m_Pic.m_Buffer;
        ASSERT_NE(line, nullptr);
        const int k = channel == 3 ? 1 : 3;
        const int c = channel == 3 ? 0 : channel;
        ASSERT_GE(scan.m_Pic.m_iReceived, k * (base + t.pixels));
        double sum = 0;
        for (int p = t.blackStart + 5; p < t.blackStart + t.blackWidth - 5; ++p)
            sum += line[k * (base + p) + c];
        black = sum / (t.blackWidth - 10);
        sum = 0;
        const int from = t.pixels / 2 - 100;
        for (int p = from; p < from + 200; ++p)
            sum += line[k * (base + p) + c];
        white = sum / 200;
    }
};

TEST_F(LiveGainOffsetEmulator, TheFamily17StationLearnsTheDelayAndPhaseThenTheClassicLawSettles)
{
    OpenFrontEnd("kplate-17", 1200, 20, 2);
    ASSERT_FALSE(m_s.IsMerrowOrZendra());
    CContScan scan(&m_s);
    StartScan(scan, ScanModeType::Gray);
    CLiveGainOffset lgo(m_s);
    int steps = 0;
    const int result = Run(lgo, scan, 101 + 40 + 20 * 20, &steps);
    EXPECT_EQ(result, 0);
    CLiveGainOffset_Data* record = lgo.GetModeData(scan);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_iCallDelay[0], 20);
    for (int c = 0; c < m_s.GetCameraCount(); ++c)
        EXPECT_EQ(record->m_iEvenIndex_Offset[c], 2) << c;
    EXPECT_TRUE(lgo.IsDone(scan));
    EXPECT_LE(steps, 16);
    // Let the last table reach the lines, then every camera sits at its targets.
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(scan.ReadNext(), 0);
    for (int c = 0; c < m_s.GetCameraCount(); ++c) {
        double black = 0, white = 0;
        Levels(scan, c, black, white);
        EXPECT_NEAR(black, 10, 4) << c;
        EXPECT_NEAR(white, 200, 7) << c;
    }
    scan.StopScan();
}


// The calibration's outcomes on the presets, grey then colour, classic and
// one-step, with the lamps and tables the cases need.
struct PresetCase {
    const char* what;
    const char* preset;
    int dpi;
    ScanModeType kind;
    bool oneStep;      // page 198 byte 88 = 2
    int readBackGain;  // >= 0: the table the scanner holds before the scan
    double lamp;
    int lastLoopAfter;  // > 0: the caller's last loop after that many steps
    int result;         // 0 or the number of the result
    int maxSteps;
    int whiteTolerance;
    int blackFloor = 0;  // the lowest black an offset reaches
    // The station's table delay in blocks: the Merrow and Zendra families
    // skip the set-up and take the learning's least delay of 15 calls, so
    // their stations answer within that.
    int delay = 20;
};

// A gain of 12 brings the target to 200; 22 is 10 gain steps off.
const PresetCase kPresetCases[] = {
    {"ClassicColour", "kplate-17", 1200, ScanModeType::RGB, false, -1, 1.0, 0, 0, 16, 7},
    {"ClassicGrey600", "kplate-17", 600, ScanModeType::Gray, false, -1, 1.0, 0, 0, 16, 7},
    {"OneStepGrey", "kplate-17", 1200, ScanModeType::Gray, true, 22, 1.0, 0, 0, 30, 7},
    {"OneStepColour", "kplate-17", 1200, ScanModeType::RGB, true, 22, 1.0, 0, 0, 30, 7},
    {"Family28Grey", "kplate-28", 600, ScanModeType::Gray, false, -1, 1.0, 0, 0, 16, 2, 0, 10},
    {"Family28Colour", "kplate-28", 600, ScanModeType::RGB, false, -1, 1.0, 0, 0, 16, 2, 0, 10},
    {"Family11WeakLamp", "kplate-11", 600, ScanModeType::Gray, false, -1, 0.3, 0, 985, 16, 0},
    // An offset that cannot bring the black down: the one-step law stops at its floor.
    {"OneStepBlackFloor", "kplate-17", 1200, ScanModeType::Gray, true, 22, 1.0, 0, 984, 30, 0, 40},
    {"ClassicBlackFloor", "kplate-17", 600, ScanModeType::Gray, false, -1, 1.0, 0, 984, 16, 0, 40},
    // The caller's last loop while the gains still move: the halves not done
    // are reported (978); with a lamp too weak for the minimum white the
    // white's check comes first and keeps 985.
    {"LastLoopWhileMoving", "kplate-17", 1200, ScanModeType::Gray, false, -1, 1.0, 2, 978, 16, 0},
    {"LastLoopWeakLamp", "kplate-17", 1200, ScanModeType::Gray, false, -1, 0.3, 2, 985, 16, 0},
};

class LiveGainOffsetPresets : public LiveGainOffsetEmulator, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(LiveGainOffsetPresets, EndAsTheirLawsAndLampsAllow)
{
    const PresetCase& c = GetParam();
    OpenFrontEnd(c.preset, c.dpi, c.delay, 1, [&](qlnemu::ScannerSettings& s) {
        s.kplates.lamp = c.lamp;
        s.kplates.blackFloor = c.blackFloor;
        if (c.oneStep)
            s.inquiryBytes.push_back({0xC6, 88, {2}});
    });
    const int n = m_s.GetCameraCount();
    if (c.readBackGain >= 0) {
        CGainOffset table(n);
        table.Set_Gain(static_cast<int16_t>(c.readBackGain), static_cast<int16_t>(c.readBackGain));
        table.Set_Offset(128, 128);
        ASSERT_EQ(m_s.SendGainOffset(&table, -1), 0);
    }
    CContScan scan(&m_s);
    StartScan(scan, c.kind);
    CLiveGainOffset lgo(m_s);
    int steps = 0;
    int result = 0;
    if (c.lastLoopAfter > 0) {
        // That many steps, then the caller's last loop.
        result = Run(lgo, scan, 101 + 40 + (c.lastLoopAfter + 1) * 20, &steps);
        ASSERT_EQ(result, 0);
        ASSERT_FALSE(lgo.IsDone(scan));
        CLiveGainOffset_Data* record = lgo.GetModeData(scan);
        ASSERT_NE(record, nullptr);
        record->m_CheckAndSetGobalCameraFailedNow = true;
        ASSERT_EQ(scan.ReadNext(), 0);
        result = lgo.Do(scan);
    } else {
        result = Run(lgo, scan, 101 + 40 + (c.maxSteps + 2) * 20, &steps);
    }
    if (c.result != 0) {
        EXPECT_EQ(result, static_cast<int>(ToQlnResult(c.result)));
        bool marked = false;
        for (int cam = 0; cam < n; ++cam)
            marked = marked || CCamera::GetGlobalCameraFailed(cam);
        EXPECT_TRUE(marked);
        scan.StopScan();
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(lgo.IsDone(scan));
    EXPECT_LE(steps, c.maxSteps);
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(scan.ReadNext(), 0);
    for (int ch : c.kind == ScanModeType::Gray ? std::vector<int>{3} : std::vector<int>{0, 1, 2})
        for (int cam = 0; cam < n; ++cam) {
            double black = 0, white = 0;
            Levels(scan, cam, black, white, ch);
            EXPECT_NEAR(black, 10, 4) << cam << " channel " << ch;
            EXPECT_NEAR(white, 200, c.whiteTolerance) << cam << " channel " << ch;
        }
    scan.StopScan();
}

INSTANTIATE_TEST_SUITE_P(Presets, LiveGainOffsetPresets, ::testing::ValuesIn(kPresetCases),
                         [](const ::testing::TestParamInfo<PresetCase>& i) { return std::string(i.param.what); });

TEST_F(LiveGainOffsetEmulator, ASaturatedPartOfTheLightProfileGives305AndMarksItsCamera)
{
    // Camera C's target has a bright stripe away from the measuring window.
    const int dpi = 600, pixels = 9 * dpi;
    OpenFrontEnd("kplate-17", dpi, 20, 1, [&](qlnemu::ScannerSettings& s) {
        s.kplates.brightLevel = 255;
        s.kplates.brightFrom = 2 * pixels + 4000;
        s.kplates.brightTo = 2 * pixels + 4300;
    });
    CContScan scan(&m_s);
    StartScan(scan, ScanModeType::Gray);
    CLiveGainOffset lgo(m_s);
    CResults_BasicCalibration::LevelBlock levels{};
    lgo.m_bCheckLevelAfterCalibration = true;
    lgo.m_iLevelMax = 220;  // the calibrated target (200 +- 7) stays below, the stripe not
    lgo.m_pLevelRecord = &levels;
    const int result = Run(lgo, scan, 101 + 40 + 18 * 20);
    EXPECT_EQ(result, static_cast<int>(ToQlnResult(305)));
    EXPECT_EQ(lgo.m_iFailedCameraMask, 1 << 2);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(2));
    // The highest level of camera C lies in the stripe's part.
    EXPECT_GT(levels.m_MaxLevel[2][3][0], 220);
    EXPECT_LE(levels.m_MaxLevelRangeLow[2][3][0], 2 * pixels + 4300);
    EXPECT_GE(levels.m_MaxLevelRangeHigh[2][3][0], 2 * pixels + 4000);
    scan.StopScan();
}

}  // namespace
}  // namespace camaligntest
