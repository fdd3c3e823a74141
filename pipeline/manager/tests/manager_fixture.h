// A small scanner for the manager's tests: one scanner-data set with the
// modes 300 and 600 dpi, one or more cameras of a few hundred pixels, a
// model configuration whose answers a test can change, stand-in stages for
// every stage kind, and SET WINDOW lists built field by field.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/scanner_data_col.h"
#include "models/conf_mgr.h"
#include "pipeline/base/log.h"
#include "pipeline/buffers/buffer_system.h"
#include "pipeline/manager/sws_manager.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/processing/sws.h"
#include "stand_in_stage.h"

namespace mgr_test {

class CTestConf : public pipral::CConfMgr {
public:
    int restrictedX = 0;  // 0: every resolution as asked
    bool has16 = false;
    int simType = 0;
    bool liveAlignmentV2 = true;
    double unstitchedFactor = 0.0;
    bool sameSizes = false;
    bool always8At600 = false;
    int garbageLines = 0;
    int lgoType = 1;
    std::vector<pipral::tPixelRange> areaToFix;

    int GetRestrictedDpiX(int dpi) override { return restrictedX ? restrictedX : dpi; }
    bool GetHas16BitOutputSupport() override { return has16; }
    pipral::eSimulateScanner SIM_GetSimType() override { return simType; }
    bool UseLiveAlignmentV2() override { return liveAlignmentV2; }
    double GetUnstitchedFactor() override { return unstitchedFactor; }
    bool RequireSameSizesOverlap() override { return sameSizes; }
    bool Get600dpiIsAlways8bits() override { return always8At600; }
    int GetNrOfGarbageLinesAtStartOfScan() override { return garbageLines; }
    pipral::eLGOType GetLGOType() override { return static_cast<pipral::eLGOType>(lgoType); }
    bool GetAreaToFix(int, std::vector<pipral::tPixelRange>* ranges) override {
        if (ranges)
            *ranges = areaToFix;
        return !areaToFix.empty();
    }
};

// Stand-in stages for every stage kind 0 .. 29 while the object lives.
struct AllStandIns {
    AllStandIns() {
        ClearStageCreators();
        for (int kind = 0; kind < 30; ++kind)
            RegisterStageCreator(kind, [](const tStageSettings& s) {
                return new CStandInStage(s.log, s.kind, std::to_string(s.kind));
            });
    }
    ~AllStandIns() { ClearStageCreators(); }
};

struct Scanner {
    static constexpr int kPixels = 400;  // per camera and mode
    pipral::CScannerDataCol col;
    pipral::CScannerData* data;

    // The image area of every camera: `imageLength` pixels from `imageStart`
    // (the whole camera when imageLength is -1).
    explicit Scanner(int cameras = 1, int pixels = kPixels, int imageStart = 0, int imageLength = -1) {
        data = col.AddScannerData(nullptr, nullptr);
        Describe(data, cameras, pixels, imageStart, imageLength);
    }
    // The description of this small scanner, into any data set (also one the
    // manager made itself); ends with the 600 dpi mode applied.
    static void Describe(pipral::IScannerData* data, int cameras = 1, int pixels = kPixels, int imageStart = 0,
                         int imageLength = -1) {
        data->SetNrModes(2);
        data->AddMode(0, 300, 2);
        data->AddMode(1, 600, 1);
        data->SetNrCam(cameras);
        for (int m = 0; m < 2; ++m) {
            data->ApplyModeByIndex(m);
            for (int c = 0; c < cameras; ++c) {
                data->SetCameraLayout(c, 0, pixels, 0, pixels);
                data->SetAreaLayout(c, pipral::eIM, imageStart, imageLength < 0 ? pixels : imageLength, -1, -1);
            }
            data->SetMinDpiX(50);
            data->SetMaxDpiX(1200);
            data->SetMinDpiY(50);
            data->SetMaxDpiY(1200);
            data->SetAllowedScanWidth(100000);
            data->SetMinScanWidth(0);
        }
        data->SetLGOType(1);
        data->SetMaximumExposuresPerLine(2);
        data->SetRestrictedDpiX(1200);
        data->ApplyModeByIndex(1);
    }
};

// A SET WINDOW list of `length` bytes (big-endian fields, descriptor at byte 8).
struct Window {
    std::vector<unsigned char> bytes;
    explicit Window(int length = 94) : bytes(static_cast<size_t>(length), 0) {}
    Window& Field(int offset, int width, uint32_t value) {
        const size_t p = static_cast<size_t>(8 + offset);
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            if (p + static_cast<size_t>(i) < bytes.size())
                bytes[p + static_cast<size_t>(i)] = static_cast<unsigned char>(value);
        return *this;
    }
    Window& Dpi(int x, int y) { return Field(2, 2, static_cast<uint32_t>(x)).Field(4, 2, static_cast<uint32_t>(y)); }
    Window& Width(int w) { return Field(14, 4, static_cast<uint32_t>(w)); }
    Window& Length(int l) { return Field(18, 4, static_cast<uint32_t>(l)); }
    Window& OffsetX(int o) { return Field(6, 4, static_cast<uint32_t>(o)); }
    Window& Grey(int bits = 8) { return Field(25, 1, 2).Field(26, 1, static_cast<uint32_t>(bits)); }
    Window& Colour(int bits = 24) { return Field(25, 1, 5).Field(26, 1, static_cast<uint32_t>(bits)); }
    Window& ColorSpace(int cs) { return Field(68, 1, static_cast<uint32_t>(cs)); }
    Window& Saturation(int level) { return Field(69, 1, static_cast<uint32_t>(level)); }
    Window& Speed(int s) { return Field(60, 1, static_cast<uint32_t>(s)); }
    Window& Exposures(int n) { return Field(85, 1, static_cast<uint32_t>(n)); }
    uint32_t Get(int offset, int width) const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = (v << 8) | bytes[static_cast<size_t>(8 + offset + i)];
        return v;
    }
    int Size() const { return static_cast<int>(bytes.size()); }
};

// A 1-inch wide, 1/4-inch long grey window at 600 dpi (the optical resolution).
inline Window DefaultWindow() { return std::move(Window().Dpi(600, 600).Width(1200 / 2).Length(300).Grey()); }

struct Pipeline {
    AllStandIns stages;
    CTestConf conf;
    Scanner scanner;
    int scanCounter = 0;
    std::unique_ptr<CSWS_Manager> mgr;

    explicit Pipeline(int cameras = 1, eMemoryMode memoryMode = eRegular, std::vector<int> add = {},
                      int imageStart = 0, int imageLength = -1, const std::function<void(Scanner&)>& prepare = {})
        : scanner(cameras, Scanner::kPixels, imageStart, imageLength) {
        if (prepare)
            prepare(scanner);
        mgr = std::make_unique<CSWS_Manager>(0, "VAD0", &scanner.col, nullptr, memoryMode, &conf, false);
        bool list[32] = {};
        for (int k : add) list[k] = true;
        mgr->AddCalculations(list);
        mgr->SetBufferSize(600 * 32);
        mgr->SetSetWindowSizes(60, 200);
        mgr->Init(false, false, 1, false, &scanCounter);
    }
    // A new add list after Init (the chain keeps its stand-ins).
    void Add(std::initializer_list<int> kinds) {
        bool list[32] = {};
        for (int k : kinds) list[k] = true;
        mgr->AddCalculations(list);
    }
    int Window(mgr_test::Window& w) { return mgr->SetWindowBuffer(w.bytes.data(), w.Size()); }
};

}  // namespace mgr_test
