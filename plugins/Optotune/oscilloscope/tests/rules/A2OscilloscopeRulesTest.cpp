// The A2 oscilloscope's rules without windows: template 206, the start-up
// plan by scanner kind, the SWU settings choice, the scan start/stop search
// and its storage and write, the live gain/offset limit, the SWU steps and
// the read-out texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/oscilloscope/A2OscilloscopeRules.h"

namespace {

using namespace qln::optotune;
namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder()
    {
        m_path = fs::temp_directory_path() /
                 ("a2osc_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
        SetLogFile((m_path / "log.txt").string());
    }
    ~TempFolder()
    {
        SetLogFile("");
        std::error_code e;
        fs::remove_all(m_path, e);
    }
    std::string Folder() const { return m_path.string() + "/"; }
    void Write(const std::string& name, const std::string& text) const
    {
        fs::create_directories((m_path / name).parent_path());
        std::ofstream(m_path / name) << text;
    }
    std::string Log() const
    {
        TheLog().Flush();
        std::ifstream in(m_path / "log.txt");
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    fs::path m_path;
};

TEST(A2OscilloscopeRules, Template206HoldsEveryControlOnce)
{
    const DialogTemplate& t = A2OscilloscopeTemplate();
    EXPECT_STREQ(t.caption, "Software Oscilloscope");
    EXPECT_EQ(t.width, 606);
    EXPECT_EQ(t.height, 388);
    std::vector<int> ids;
    for (const auto& c : t.controls) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), c.id), 0) << c.id;
        ids.push_back(c.id);
    }
    for (const auto& group : A2RadioGroups())
        for (int id : group)
            EXPECT_NE(std::count(ids.begin(), ids.end(), id), 0) << id;
}

A2ScannerKind Kind(int cameras, int modes)
{
    A2ScannerKind k;
    k.cameraCount = cameras;
    k.dpiModeCount = modes;
    k.dpiOfMode[0] = 300;
    k.dpiOfMode[1] = 600;
    k.dpiOfMode[2] = 1200;
    return k;
}

TEST(A2OscilloscopeRules, CameraButtonsFollowTheCount)
{
    struct Case {
        int cameras;
        int shown;  // buttons A.. shown
    };
    for (const Case c : {Case{1, 0}, Case{2, 2}, Case{5, 5}, Case{8, 8}}) {
        SCOPED_TRACE(c.cameras);
        const A2StartUpPlan p = PlanA2StartUp(Kind(c.cameras, 1), false);
        for (int cam = 0; cam < 8; ++cam)
            EXPECT_EQ(p.IsShown(CameraButtonId(cam)), cam < c.shown) << cam;
        EXPECT_FALSE(p.IsShown(1122));
        EXPECT_TRUE(p.checks.at(1084));
    }
}

TEST(A2OscilloscopeRules, DpiButtonsStartInModeOne)
{
    A2StartUpPlan one = PlanA2StartUp(Kind(1, 1), false);
    for (int id : {1002, 1004, 1005})
        EXPECT_FALSE(one.IsShown(id));
    EXPECT_TRUE(one.IsShown(1023));
    EXPECT_FALSE(one.writeDpiMode);

    A2StartUpPlan three = PlanA2StartUp(Kind(1, 3), false);
    EXPECT_TRUE(three.writeDpiMode);
    EXPECT_EQ(three.newDpiMode, 600);
    EXPECT_EQ(three.texts.at(1002), "&300");
    EXPECT_EQ(three.texts.at(1005), "&1200");
    EXPECT_TRUE(three.checks.at(1004));
    EXPECT_FALSE(three.checks.at(1002));
    EXPECT_FALSE(three.checks.at(1005));

    // Two modes: no button for a third.
    A2StartUpPlan two = PlanA2StartUp(Kind(1, 2), false);
    EXPECT_FALSE(two.IsShown(1005));
    EXPECT_TRUE(two.IsShown(1004));

    A2ScannerKind f11 = Kind(1, 2);
    f11.family11 = true;
    f11.dpiOfMode[0] = 150;
    f11.dpiOfMode[1] = 400;
    A2StartUpPlan p11 = PlanA2StartUp(f11, false);
    EXPECT_EQ(p11.texts.at(1002), "&300");
    EXPECT_EQ(p11.texts.at(1004), "&600");
    EXPECT_EQ(p11.newDpiMode, 400);  // the scanner's own mode 1
}

TEST(A2OscilloscopeRules, KindDecidesControls)
{
    A2ScannerKind f18 = Kind(1, 1);
    f18.family = 18;
    const A2StartUpPlan p18 = PlanA2StartUp(f18, true);
    for (int id : {1104, 1176, 1116})
        EXPECT_FALSE(p18.IsShown(id));
    EXPECT_TRUE(p18.hideFocusAndReadOut);
    EXPECT_TRUE(PlanA2StartUp(Kind(1, 1), true).IsShown(1104));

    // Colour: monochrome without page 193 byte 85 bit 0 starts in gray
    // without buttons; "Gra&y" only with page 196 byte 11 bit 0.
    A2ScannerKind mono = Kind(1, 1);
    mono.colour = false;
    A2StartUpPlan pm = PlanA2StartUp(mono, false);
    EXPECT_EQ(pm.startColour, 4);
    for (int id : {1078, 1079, 1080, 1098})
        EXPECT_FALSE(pm.IsShown(id));
    mono.page193Byte85Bit0 = true;
    pm = PlanA2StartUp(mono, false);
    EXPECT_EQ(pm.startColour, 2);
    EXPECT_TRUE(pm.IsShown(1080));
    EXPECT_FALSE(pm.IsShown(1098));
    mono.page196Byte11Bit0 = true;
    EXPECT_TRUE(PlanA2StartUp(mono, false).IsShown(1098));

    // "SCA": not types 7 and 8, two cameras or more, a wire distance.
    struct Sca {
        int type, cameras;
        bool wire, shown;
    };
    for (const Sca c : {Sca{3, 2, true, true}, Sca{8, 2, true, false}, Sca{3, 1, true, false},
                        Sca{9, 4, false, false}, Sca{5, 3, true, true}}) {
        A2ScannerKind k = Kind(c.cameras, 1);
        k.type = c.type;
        k.stitchWireDistance = c.wire;
        EXPECT_EQ(PlanA2StartUp(k, false).IsShown(1146), c.shown) << c.type << " " << c.cameras;
    }

    // A2 scanners hide the camera motor and the tools; others the positions.
    const A2StartUpPlan a2 = PlanA2StartUp(Kind(1, 1), false);
    for (int id : {1109, 1106, 1107, 1143, 1121, 1175, 1174, 1147})
        EXPECT_FALSE(a2.IsShown(id));
    EXPECT_TRUE(a2.IsShown(1111));
    EXPECT_TRUE(a2.swuDisplayActive);
    A2ScannerKind other = Kind(1, 1);
    other.type = 7;
    const A2StartUpPlan po = PlanA2StartUp(other, false);
    EXPECT_FALSE(po.swuDisplayActive);
    EXPECT_FALSE(po.IsShown(1111));
    EXPECT_TRUE(po.hideFocusAndReadOut);

    // Factory controls and the model byte '$'.
    EXPECT_FALSE(a2.IsShown(1130));
    EXPECT_FALSE(a2.IsShown(1129));
    EXPECT_FALSE(a2.IsShown(1140));
    A2ScannerKind dollar = Kind(1, 1);
    dollar.model = '$';
    const A2StartUpPlan pd = PlanA2StartUp(dollar, false);
    EXPECT_TRUE(pd.IsShown(1130));
    EXPECT_TRUE(pd.IsShown(1129));
    EXPECT_TRUE(pd.fillMtfEdits);
    const A2StartUpPlan pf = PlanA2StartUp(Kind(1, 1), true);
    EXPECT_TRUE(pf.IsShown(1140));
    EXPECT_TRUE(pf.showAverageCount);

    A2ScannerKind g10 = Kind(1, 1);
    g10.generation = 10;
    EXPECT_FALSE(PlanA2StartUp(g10, false).IsShown(1118));
    EXPECT_FALSE(PlanA2StartUp(g10, false).loadReferenceProfiles);
    EXPECT_TRUE(a2.loadReferenceProfiles);
}

constexpr const char* kSection =
    "[A2LightPathAdjustment]\n"
    "Scanline_Tilt_Limit = 1\nScanline_Deviation_Limit = 1\nKPlateRangePixels = 100\n"
    "MirrorCarriage_Tilt_Limit = 1\nSWU = 6.25\nSWU_Deviation_Limit = 0.3\nSWU_Centering_Limit = 0.2\n";

TEST(A2OscilloscopeRules, SettingsChoice)
{
    // The host's record wins when its SWU is above 0.
    {
        TempFolder t;
        qln::worker::A2LightPathParamRecord host;
        host.SWU = 6.5;
        host.SWU_Deviation_Limit = 0.4;
        host.SWU_Centering_Limit = 0.25;
        A2SwuSettings s;
        LoadA2SwuSettings({&host, t.Folder(), "A2", false}, s);
        EXPECT_EQ(s.nominalSum, 6.5);
        EXPECT_EQ(s.target, 6.5);
        EXPECT_EQ(s.deviationLimit, 0.4);
        EXPECT_EQ(s.centringLimit, 0.25);
        EXPECT_NE(t.Log().find("Using 'm_ptrSettings' from Fidello"), std::string::npos);
    }
    // No record (or SWU -1e9) and no suite ini: 6.0 stays.
    {
        TempFolder t;
        qln::worker::A2LightPathParamRecord host;
        A2SwuSettings s;
        LoadA2SwuSettings({&host, t.Folder(), "A2", false}, s);
        EXPECT_EQ(s.nominalSum, 6.0);
        EXPECT_EQ(s.target, 6.0);
        const std::string log = t.Log();
        EXPECT_NE(log.find("Using Fidello.ini"), std::string::npos);
        EXPECT_NE(log.find("ERROR: Can't find Fidello.ini"), std::string::npos);
        EXPECT_NE(log.find(t.Folder() + "Fidello.ini"), std::string::npos);
    }
    // A suite ini without the section: 6.6831 and 0.5.
    {
        TempFolder t;
        t.Write("A2/Fidello.ini", "[Other]\nSWU = 7\n");
        A2SwuSettings s;
        LoadA2SwuSettings({nullptr, t.Folder(), "A2", false}, s);
        EXPECT_EQ(s.nominalSum, 6.6831);
        EXPECT_EQ(s.target, 6.6831);
        EXPECT_EQ(s.deviationLimit, 0.5);
        EXPECT_EQ(s.centringLimit, 0.5);
        const std::string log = t.Log();
        EXPECT_NE(log.find("Read ini file returned error = 0x8437043C"), std::string::npos) << log;
        EXPECT_NE(log.find(t.Folder() + "A2/Fidello.ini"), std::string::npos);
    }
    // A readable one: its values.
    {
        TempFolder t;
        t.Write("Fidello.ini", kSection);
        A2SwuSettings s;
        LoadA2SwuSettings({nullptr, t.Folder(), "A2", false}, s);
        EXPECT_EQ(s.nominalSum, 6.25);
        EXPECT_EQ(s.target, 6.25);
        EXPECT_EQ(s.deviationLimit, 0.3);
        EXPECT_EQ(s.centringLimit, 0.2);
        EXPECT_NE(t.Log().find("Ini file settings used"), std::string::npos);
    }
}

TEST(A2OscilloscopeRules, SuiteIniPath)
{
    struct Case {
        bool modelIni, service;
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {true, false, "A2", "/p/A2/Fidello.ini"},
        {true, true, "A2", "/p/A2/Fidello.ini"},
        {false, true, "A2", "/p/A2/FullCalib.ini"},
        {false, false, "A2", "/p/Fidello.ini"},
        {false, true, "", "/p/Fidello.ini"},
    };
    for (const Case& c : cases) {
        auto exists = [&](const std::string& path) { return c.modelIni && path == "/p/A2/Fidello.ini"; };
        EXPECT_EQ(ChooseA2SuiteIni({nullptr, "/p/", c.code, c.service}, exists), c.expected);
    }
}

// A line of 200 with dark marks of `widthPx` pixels (value 20) centred at
// the given pixels.
std::vector<uint8_t> MarkLine(int length, std::vector<int> centres, int widthPx)
{
    std::vector<uint8_t> line(length, 200);
    for (int c : centres)
        for (int x = c - widthPx / 2; x < c - widthPx / 2 + widthPx; ++x)
            if (x >= 0 && x < length)
                line[x] = 20;
    return line;
}

TEST(A2OscilloscopeRules, StartStopMarksOfTheRightWidth)
{
    struct Case {
        double mm;
        bool found;
    };
    for (const Case c : {Case{0.10, false}, Case{0.30, true}, Case{0.50, false}}) {
        SCOPED_TRACE(c.mm);
        const int w = static_cast<int>(c.mm * 600 / 25.4 + 0.5);
        const auto line = MarkLine(10000, {1000, 9000}, w);
        const StartStopResult r = FindScanStartStop(line.data(), line.data(), line.data(), 10000, 600);
        EXPECT_EQ(r.found, c.found);
        if (c.found) {
            EXPECT_EQ(r.start, -400);
            EXPECT_EQ(r.stop, 10399);
            EXPECT_EQ(r.markerPositions.size(), 6u);
        }
    }
    // A wide decoy before each mark is passed by.
    auto line = MarkLine(10000, {1000, 9000}, 7);
    for (int x = 400; x < 430; ++x)
        line[x] = 10;
    for (int x = 9500; x < 9530; ++x)
        line[x] = 10;
    StartStopResult r = FindScanStartStop(line.data(), line.data(), line.data(), 10000, 600);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.start, -400);
    // A mark only in red is no mark.
    const auto red = MarkLine(10000, {1000, 9000}, 7);
    const auto green = MarkLine(10000, {9000}, 7);
    EXPECT_FALSE(FindScanStartStop(red.data(), green.data(), red.data(), 10000, 600).found);
    // Marks at the very ends of the line have no outer edge.
    const auto ends = MarkLine(10000, {2, 9997}, 7);
    EXPECT_FALSE(FindScanStartStop(ends.data(), ends.data(), ends.data(), 10000, 600).found);
    EXPECT_FALSE(FindScanStartStop(ends.data(), ends.data(), ends.data(), 10000, 0).found);
}

TEST(A2OscilloscopeRules, StartStopStoredPerMode)
{
    auto dpi = [](int mode) { return mode == 0 ? 300 : mode == 1 ? 600 : 1200; };
    A2StartStopStore store;
    StoreStartStop(store, 1, 2, dpi, 600, -400, 10399);
    EXPECT_TRUE(store.found[0]);
    EXPECT_TRUE(store.found[1]);
    EXPECT_FALSE(store.found[2]);
    EXPECT_EQ(store.starts[0][0], -200);
    EXPECT_EQ(store.stops[0][0], 5199);
    EXPECT_EQ(store.starts[1][0], -400);
    EXPECT_EQ(store.stops[1][0], 10399);
    EXPECT_EQ(store.starts[1][1], -1);

    for (int index : {-1, 3}) {
        A2StartStopStore none;
        StoreStartStop(none, index, 4, dpi, 600, -400, 10399);
        EXPECT_FALSE(none.Any()) << index;
    }
    // Four modes: only the first three have storage.
    A2StartStopStore four;
    StoreStartStop(four, 0, 4, dpi, 300, 100, 5000);
    EXPECT_EQ(four.starts[2][0], 400);
    EXPECT_EQ(four.stops[1][0], 10000);
}

class RecordingWriter : public IA2StartStopWriter {
public:
    int DpiOfMode(int mode) override { return mode == 0 ? 300 : mode == 1 ? 600 : 1200; }
    int WriteDpiMode(int dpi) override
    {
        calls.push_back("dpi " + std::to_string(dpi));
        return 0;
    }
    int WriteCameraStartStop(const int* starts, const int* stops, int count) override
    {
        calls.push_back("ss " + std::to_string(starts[0]) + " " + std::to_string(stops[0]) + " " +
                        std::to_string(count));
        return 0;
    }
    int CommitToFlash() override
    {
        calls.push_back("commit");
        return 0;
    }
    std::vector<std::string> calls;
};

TEST(A2OscilloscopeRules, ExitWritesModeByModeAndCommitsOnce)
{
    auto dpi = [](int mode) { return mode == 0 ? 300 : 600; };
    A2StartStopStore store;
    StoreStartStop(store, 1, 2, dpi, 600, -400, 10399);
    RecordingWriter w;
    EXPECT_EQ(WriteFoundStartStops(store, 2, 1, w), 2);
    const std::vector<std::string> expected = {"dpi 300", "ss -200 5199 1", "dpi 600", "ss -400 10399 1", "commit"};
    EXPECT_EQ(w.calls, expected);

    RecordingWriter none;
    EXPECT_EQ(WriteFoundStartStops(A2StartStopStore{}, 3, 1, none), 0);
    EXPECT_TRUE(none.calls.empty());
}

TEST(A2OscilloscopeRules, NormalisationKeepsToTheLine)
{
    std::vector<uint8_t> line = {10, 10, 100, 200, 50, 100, 100};
    NormaliseMarkLine(line.data(), static_cast<int>(line.size()), 2);
    // Right walk: 214, 214, 54, 107, 107 from m on; the left walk then
    // scales that by its own peaks (107, then 214).
    const std::vector<uint8_t> expected = {214, 214, 214, 214, 108, 214, 214};
    EXPECT_EQ(line, expected);
    std::vector<uint8_t> dark(4, 0);
    NormaliseMarkLine(dark.data(), 4, 9);
    EXPECT_EQ(dark, std::vector<uint8_t>(4, 214));

    std::vector<uint8_t> picture(3 * 4 + 1, 7);
    const uint8_t values[6] = {1, 2, 3, 4, 5, 6};
    WriteLineIntoPicture(values, 6, picture.data(), 4, 3, 1);
    EXPECT_EQ(picture[1], 1);
    EXPECT_EQ(picture[10], 4);
    EXPECT_EQ(picture[12], 7);  // past the width: untouched
    WriteLineIntoPicture(values, 6, picture.data(), 4, 3, 3);
    EXPECT_EQ(picture[12], 7);
}

TEST(A2OscilloscopeRules, LiveGainOffsetStepLimit)
{
    struct Case {
        int mode, limit;
    };
    for (const Case c : {Case{20, 40}, Case{60, 30}, Case{16, 32}, Case{49, 98}, Case{15, 30}, Case{50, 30}})
        EXPECT_EQ(LiveGainOffsetStepLimit(c.mode), c.limit) << c.mode;
    EXPECT_FALSE(LiveGainOffsetFinished(40, 20, true));
    EXPECT_TRUE(LiveGainOffsetFinished(41, 20, true));
    EXPECT_FALSE(LiveGainOffsetFinished(41, 20, false));
    EXPECT_TRUE(LiveGainOffsetFinished(31, 60, true));
    EXPECT_EQ(A2ScanLevel(false), 214);
    EXPECT_EQ(A2ScanLevel(true), 193);
}

class RecordingPort : public IA2SwuAssistancePort {
public:
    void ShowWait(const std::string&) override { ++waits; }
    void CloseWait() override { --waits; }
    void Sleep(int ms) override { Add("sleep " + std::to_string(ms)); }
    int Send137(int) override { return 0; }
    int PaperReady(int s) override
    {
        Add("ready " + std::to_string(s));
        return 0;
    }
    void ReportError(int, const std::string&) override {}
    void EnableSwuButtons(bool on) override { Add(on ? "positions on" : "positions off"); }
    void ResetRecord() override { Add("reset record"); }
    bool LoopActive() override { return loop; }
    void StopLoopAndCallBack() override { Add("stop"); }
    void SetStatusMask(int mask) override
    {
        char t[16];
        std::snprintf(t, sizeof t, "mask %04X", mask);
        Add(t);
    }
    void SetUpScanAndRun() override { Add("scan"); }
    void SetTargetPosition(int p) override { Add("target " + std::to_string(p)); }
    void MoveAndWait() override { Add("move"); }
    void EnableFineTune(bool on) override { Add(on ? "fine on" : "fine off"); }
    void SetPixelMask(bool on) override { Add(on ? "mask on" : "mask off"); }
    void ClearMissCount() override { Add("misses 0"); }
    int ResetScanSystem() override
    {
        Add("reset scan");
        return 0;
    }
    void Add(const std::string& s) { calls.push_back(s); }
    std::vector<std::string> calls;
    bool loop = false;
    int waits = 0;
};

TEST(A2OscilloscopeRules, SwuAssistanceRunsItsTable)
{
    RecordingPort port;
    int step = 0;
    StepA2SwuAssistance(step, port);  // idle: steps 0 and 1 at once
    EXPECT_EQ(step, 2);
    std::vector<std::string> expected = {"fine off",   "mask off",   "positions off", "reset record",
                                         "sleep 500",  "misses 0",   "mask FD00",     "mask on",
                                         "reset scan", "sleep 1000", "target -1680",  "move"};
    EXPECT_EQ(port.calls, expected);
    port.calls.clear();
    StepA2SwuAssistance(step, port);  // the loop's end after the SWU samples
    EXPECT_EQ(step, 6);
    expected = {"sleep 500", "ready 90", "target 14400", "mask FD01", "positions on", "move"};
    EXPECT_EQ(port.calls, expected);
    port.calls.clear();
    step = 8;
    StepA2SwuAssistance(step, port);
    EXPECT_EQ(step, 0);
    expected = {"mask FD00", "scan"};
    EXPECT_EQ(port.calls, expected);
    EXPECT_EQ(port.waits, 0);

    // While scanning step 0 only asks the loop to stop.
    RecordingPort scanning;
    scanning.loop = true;
    step = 0;
    StepA2SwuAssistance(step, scanning);
    EXPECT_EQ(step, 1);
    EXPECT_EQ(scanning.calls.back(), "stop");
    step = 3;
    scanning.calls.clear();
    StepA2SwuAssistance(step, scanning);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(scanning.calls[2], "mask FD01");
    EXPECT_EQ(scanning.calls[6], "target 0");
}

TEST(A2OscilloscopeRules, SwuLoopDecisions)
{
    using A = A2SwuLoopAction;
    EXPECT_EQ(A2SwuLoopDecision(2, 49, 50, 0, 50, 0, 50), A::None);
    EXPECT_EQ(A2SwuLoopDecision(2, 50, 50, 25, 50, 0, 50), A::ToStep5);
    EXPECT_EQ(A2SwuLoopDecision(2, 50, 50, 26, 50, 0, 50), A::KPlatesMissing);
    EXPECT_EQ(A2SwuLoopDecision(4, 0, 50, 0, 50, 0, 50), A::ToStep5);
    EXPECT_EQ(A2SwuLoopDecision(6, 0, 50, 0, 50, 49, 50), A::None);
    EXPECT_EQ(A2SwuLoopDecision(6, 0, 50, 0, 50, 50, 50), A::ToStep8);
    EXPECT_EQ(A2SwuLoopDecision(8, 50, 50, 99, 50, 50, 50), A::None);
}

TEST(A2OscilloscopeRules, SheetPositionText)
{
    struct Case {
        bool ok;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    const Case cases[] = {
        {true, {0, 0, 0, 0, 0x70, 0x80}, "610 mm"},     // 28800
        {true, {0, 0, 0xFF, 0xFF, 0xF9, 0x70}, "-36 mm"},  // -1680
        {true, {9, 9, 0, 0, 0, 0, 1, 2}, "0 mm"},
        {true, {0, 0, 0, 0, 0x70}, "unavailable"},
        {false, {0, 0, 0, 0, 0x70, 0x80}, "unavailable"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SheetPositionText(c.ok, c.bytes.data(), static_cast<int>(c.bytes.size())), c.text);
}

TEST(A2OscilloscopeRules, MouseReadout)
{
    A2MouseReadout r;
    EXPECT_EQ(r.Text(12, 200, false, 0), "12 (200)");
    EXPECT_EQ(r.Text(12, 200, true, 50), "12 (200, 50 < 50 < 50)");
    EXPECT_EQ(r.Text(13, 190, true, 70), "13 (190, 50 < 70 < 70)");
    EXPECT_EQ(r.Text(14, 180, true, 20), "14 (180, 20 < 20 < 70)");
    EXPECT_EQ(r.Text(-1, 0, true, 0), "");
    EXPECT_EQ(r.Text(15, 170, true, 60), "15 (170, 60 < 60 < 60)");
}

TEST(A2OscilloscopeRules, ResultsRecordsFirstTwoDoubles)
{
    double record[3] = {-1e9, -1e9, 42.0};
    StoreSwuResults(record, 0.125, -0.25);
    EXPECT_EQ(record[0], 0.125);
    EXPECT_EQ(record[1], -0.25);
    EXPECT_EQ(record[2], 42.0);
    double d = 0, c = 0;
    ReadSwuResults(record, d, c);
    EXPECT_EQ(d, 0.125);
    EXPECT_EQ(c, -0.25);
    StoreSwuResults(nullptr, 1, 1);
}

}  // namespace

namespace {

TEST(A2OscilloscopeRules, LayoutOnResize)
{
    A2LayoutMetrics m;
    m.lineHeight = 10;
    m.scrollHeight = 8;
    m.leftMargin = 100;
    m.rightMargin = 150;
    m.gap = 10;
    m.focusTop = 12;
    m.focusGap = 5;
    m.focusWidth = 120;
    m.bottomMargin = 4;
    // With the reference views: b = (600 - 40) x 0.385 = 215, c = 600 - 40 - 430 = 130.
    A2FitResult f = A2FitViews(m, 1000, 600, true);
    EXPECT_EQ(f.overview, (PixelRect{100, 10, 750, 207}));
    EXPECT_EQ(f.overviewScroll, (PixelRect{100, 217, 750, 8}));
    EXPECT_EQ(f.leftDetail, (PixelRect{100, 235, 370, 207}));
    EXPECT_EQ(f.rightDetail, (PixelRect{480, 235, 370, 207}));
    EXPECT_EQ(f.rightScroll, (PixelRect{480, 442, 370, 8}));
    EXPECT_EQ(f.leftReference, (PixelRect{100, 460, 370, 130}));
    EXPECT_EQ(f.focusColumn, (PixelRect{855, 12, 120, 584}));
    // Without: b = (600 - 30) x 0.5 = 285, c = 0.
    f = A2FitViews(m, 1000, 600, false);
    EXPECT_EQ(f.overview.h, 277);
    EXPECT_EQ(f.leftDetail.y, 305);
    EXPECT_EQ(f.leftReference.h, 0);
    // Too small: nothing negative.
    f = A2FitViews(m, 50, 20, true);
    for (const PixelRect& r : {f.overview, f.leftDetail, f.rightDetail, f.leftReference, f.focusColumn})
        EXPECT_TRUE(r.w >= 0 && r.h >= 0);
}

}  // namespace
