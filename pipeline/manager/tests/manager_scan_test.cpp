// Whole scans through the manager: window, set-up, start, raw buffers in,
// finished lines out, with stand-in stages.
#include <gtest/gtest.h>

#include <thread>

#include "manager_fixture.h"
#include "models/conf_mgr_models.h"
#include "pipeline/livestitch/live_stitching.h"
#include "pipeline/stages/gain_offset.h"
#include "pipeline/stages/patch_prelines.h"
#include "pipral_test_support.h"

using namespace mgr_test;

namespace {

// Writes `lines` raw lines of `lineBytes` each (byte k of line l = l * 7 + k),
// `perBuffer` lines per buffer, and reads everything back.
std::vector<unsigned char> RunScan(CSWS_Manager& m, int lines, int lineBytes, int perBuffer) {
    m.GetVAD()->ResetBuffers();  // the client's ResetBufferSystem before every start
    m.Start();
    // The client reads on its own thread while the data retriever writes.
    std::vector<unsigned char> out;
    std::thread reader([&] {
        for (;;) {
            tBuffer* b = m.AllocateReadBuffer(0);
            if (!b)
                break;
            const bool last = b->bLastBuffer;
            out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
            m.SubmitReadBuffer(b->lNrUsed, 0);
            if (last)
                break;
        }
    });
    int line = 0;
    while (line < lines) {
        tBuffer* t = m.AllocateWriteBuffer();
        EXPECT_NE(t, nullptr);
        if (!t)
            break;
        int n = 0;
        for (; n < perBuffer && line < lines; ++n, ++line)
            for (int k = 0; k < lineBytes; ++k) t->pData[n * lineBytes + k] = static_cast<unsigned char>(line * 7 + k);
        t->lNrUsed = n * lineBytes;
        t->bLastBuffer = line == lines;
        m.SubmitWriteBuffer();
    }
    reader.join();
    EXPECT_TRUE(m.Stop());
    return out;
}

TEST(ManagerScan, LinesInEqualLinesOutInOrder) {
    Pipeline p(1, eRegular, {eGAM, eCFC});
    // Selector -1: buffers of many lines; 1: one line per buffer (as for the
    // READ data types 0xF8, 0xFC and 0xFD); then many lines again.
    for (int selector : {-1, 1, -1}) {
        Window w = DefaultWindow();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(selector, 0), 0);
        const int bytes = p.mgr->ScanParameters().bytesPerLine;
        ASSERT_EQ(bytes, 300);  // half an inch at 600 dpi, grey
        const auto out = RunScan(*p.mgr, 25, bytes, selector == 1 ? 1 : 4);
        ASSERT_EQ(out.size(), static_cast<size_t>(25 * bytes));
        for (int l = 0; l < 25; ++l)
            for (int k = 0; k < bytes; k += 97)
                ASSERT_EQ(out[static_cast<size_t>(l * bytes + k)], static_cast<unsigned char>(l * 7 + k)) << l;
        EXPECT_TRUE(p.mgr->IsIdle());
    }
}

}  // namespace

namespace {

TEST(ManagerScan, ScanSettingsLineHasOneColumnPerField) {
    Pipeline p(2, eRegular, {eGAM});
    Window w = DefaultWindow();
    ASSERT_EQ(p.Window(w), 0);
    ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
    std::string line = "scanScan, ";
    p.mgr->AppendScanSettings(line, 0xFC);
    size_t commas = 0;
    for (char c : line) commas += c == ',';
    // type, 2 colour counts, 5 resolutions, speed, 4 geometry, colour space,
    // saturation, output, 3 grey-match flags, 8 points, 30 stages, pixels,
    // bytes and one count per camera; plus the caller's "scanScan, ".
    EXPECT_EQ(commas, 1u + 2 + 5 + 1 + 4 + 1 + 1 + 1 + 3 + 8 + 30 + 2 + 2);
    EXPECT_EQ(line.rfind("scanScan,  0xFC,  8,  8,  600,  600,  600,  600,  600,   0,   600,   150,     0,     0, 1,   0, Stitched", 0), 0u) << line;
    EXPECT_NE(line.find(", Stitched, "), std::string::npos) << line;
}

// The scan start record the manager builds reaches the stages that read it:
// the pixel gain/offset takes its gain factor from the braille field, the
// patch pre-lines stage its light-off value from the light-off field.
TEST(ManagerScan, BrailleAndLightOffReachTheirStagesThroughTheScanStartRecord) {
    struct tCase {
        const char* name;
        int braille;  // 0 none, 1 bottom, 2 top
        uint32_t bypass;  // the window's byPassSelection
        int simType;
        int gainFactor, lightOff;
    } cases[] = {
        {"plain", 0, 0, 0, 0, 0},
        {"braille bottom", 1, 0, 0, 1, 1},
        {"braille top", 2, 0, 0, 1, 2},
        {"both lamps off", 0, 0x60, 0, 0, 3},
        {"braille bottom with the other lamp off", 1, 0x40, 0, 1, 3},
        {"braille on the model without the braille gain", 1, 0, 18, 0, 1},
    };
    for (const tCase& c : cases) {
        pipral::stages::CCalcPixelGainOffset* pgo = nullptr;
        pipral::stages::CCalcLGO_PatchPreLines* preLines = nullptr;
        Pipeline p(1, eRegular, {ePGO, eLGO}, 0, -1, [&](Scanner&) {
            RegisterStageCreator(ePGO, [&](const tStageSettings& s) {
                return pgo = new pipral::stages::CCalcPixelGainOffset(s.log);
            });
            RegisterStageCreator(eLGO, [&](const tStageSettings& s) {
                return preLines = new pipral::stages::CCalcLGO_PatchPreLines(s.log);
            });
        });
        ASSERT_NE(pgo, nullptr);
        ASSERT_NE(preLines, nullptr);
        p.conf.simType = c.simType;
        for (int scan = 0; scan < 2; ++scan) {
            if (scan == 0 && c.braille == 1)
                p.mgr->ScanBrailleBottomTurnOfTop();
            if (scan == 0 && c.braille == 2)
                p.mgr->ScanBrailleTopTurnOfBottom();
            Window w = DefaultWindow();
            w.Field(71, 2, c.bypass);
            ASSERT_EQ(p.Window(w), 0) << c.name;
            ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0) << c.name;
            // the braille request holds for one scan, the window's lamps for every window
            EXPECT_EQ(pgo->GainBrailleFactor(), scan == 0 ? c.gainFactor : 0) << c.name << ", scan " << scan;
            const int lightOff = static_cast<int>(c.bypass >> 5 & 3);
            EXPECT_EQ(preLines->LightOff(), scan == 0 ? c.lightOff : lightOff) << c.name << ", scan " << scan;
        }
    }
}

// A scanner without light cycles whose model lists live stitching (as the
// Zendra 42 does): its one pipe measures, and a 16-bit scan through the real
// live stitching stage gives every line.
TEST(ManagerScan, LiveStitchingRunsOnAScannerWithoutLightCycles) {
    AllStandIns stages;
    RegisterLiveStitchStage();
    CTestConf conf;
    conf.has16 = true;
    Scanner a(2);
    ASSERT_EQ(a.data->GetLaserCycle(), -1);
    bool add[32] = {};
    pipral::CreateConfMgrForFamily(39)->GetApplicableCalculations(add);
    ASSERT_TRUE(add[eLS]);
    int counter = 0;
    CSWS_Manager m(0, "VADLS", &a.col, nullptr, eRegular, &conf, false);
    m.AddCalculations(add);
    m.SetBufferSize(1200 * 64);
    m.SetSetWindowSizes(60, 200);
    m.Init(true, true, 1, true, &counter);
    EXPECT_EQ(a.data->GetLaserCycle(), 0);
    Window w = DefaultWindow();
    w.Width(1200).Grey(16);  // an inch across both cameras
    ASSERT_EQ(m.SetWindowBuffer(w.bytes.data(), w.Size()), 0);
    ASSERT_EQ(m.SetupForScan(-1, 0), 0);
    ASSERT_TRUE(m.GetActivatedList()[eLS]);
    const int bytes = m.ScanParameters().bytesPerLine;
    ASSERT_EQ(bytes, 600 * 2);
    const auto out = RunScan(m, 40, bytes, 4);
    EXPECT_EQ(out.size(), static_cast<size_t>(40 * bytes));
    EXPECT_TRUE(m.IsIdle());
}

TEST(ManagerScan, LightCyclesGetASplitPipeline) {
    AllStandIns stages;
    CTestConf conf;
    Scanner a(1);
    pipral::CScannerData* second = a.col.AddScannerData(nullptr, nullptr);
    second->SetNrModes(2);
    second->AddMode(0, 300, 2);
    second->AddMode(1, 600, 1);
    second->SetNrCam(1);
    for (int m = 0; m < 2; ++m) {
        second->ApplyModeByIndex(m);
        second->SetCameraLayout(0, 0, Scanner::kPixels, 0, Scanner::kPixels);
        second->SetAreaLayout(0, pipral::eIM, 0, Scanner::kPixels, -1, -1);
        second->SetMinDpiX(50);
        second->SetMaxDpiX(1200);
        second->SetMinDpiY(50);
        second->SetMaxDpiY(1200);
        second->SetAllowedScanWidth(100000);
    }
    second->ApplyModeByIndex(1);
    int counter = 0;
    CSWS_Manager m(0, "VAD1", &a.col, nullptr, eRegular, &conf, false);
    m.SetLightCycleSupport(1, 2);
    m.SetBufferSize(600 * 32);
    m.SetSetWindowSizes(60, 200);
    m.Init(false, false, 1, false, &counter);
    ASSERT_NE(m.GetSuperVAD(), nullptr);
    Window w = DefaultWindow();
    w.Field(75, 1, 1).Field(76, 1, 2);  // light cycle mode 1, two lines per cycle
    ASSERT_EQ(m.SetWindowBuffer(w.bytes.data(), w.Size()), 0);
    EXPECT_EQ(m.SetupForScan(-1, 0), 0);
}

}  // namespace

