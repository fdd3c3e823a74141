// READ and READ BUFFER rows of a pipeline scanner, each as a row of a table:
// what the client asks, the result, whether the call goes on to the scanner,
// the bytes returned. The pipeline is a stand-in with the real data model
// (eight cameras, extended thickness) and a small configuration manager.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixed_pipral.h"
#include "stand_in_record.h"
#include "api/api_state.h"
#include "api/pipeline_driver.h"
#include "data/im_par.h"
#include "data/scanner_data.h"
#include "data/scanner_data_col.h"
#include "lowlevel/pipedriver/pipeline_io.h"
#include "lowlevel/pipedriver/scan_control.h"
#include "models/conf_mgr.h"
#include "pipeline/pipral.h"

namespace qln::lowlevel::pipedriver {
namespace {

constexpr int kRecord = 11;
constexpr int kCams = 8;

class RowManager final : public pipral::CConfMgr {
public:
    bool PixelMgtIsDoneInFW() override { return pixelMgtInFW; }
    // Only 600 dpi, the resolution of the one mode in the data set, gives an area. The 12 comes
    // back as 0, 12 from buffer 0xE8 and as the limits -12 (FF FF FF F4) and 12 from READ 0xFF/1.
    int GetStitchArea(int dpi) override { return dpi == 600 ? 12 : -1; }
    int GetNrSegments() override { return 2; }
    int GetNrSubSegments() override { return 1; }
    // The count is written before the failure is reported, so a failing segment still leaves a
    // usable number. At 600 dpi segment 0 gives 60 and segment 1 gives 61.
    bool GetPixelsPerSubSegment(int dpi, int segment, int, int* pixels) override {
        *pixels = dpi / 10 + segment;
        return segment != failSegment;
    }
    bool pixelMgtInFW = false;
    // -1 matches no segment, so nothing fails until a test sets a real index.
    int failSegment = -1;
};

class RowPipral final : public FixedPipral {
public:
    RowPipral() {
        pipral::CScannerData* set = col.AddScannerData(nullptr, nullptr);
        set->SetNrModes(1);
        set->AddMode(0, 600, 1);
        set->SetNrCam(kCams);
        set->ApplyModeByIndex(0);
        for (int c = 0; c < kCams; ++c) {
            // Buffer 0x9C returns these four in another order: 4, 6, 110, 100. Four different
            // numbers make a swapped pair visible.
            set->SetCameraLayout(c, 4, 100, 6, 110);
            // Start and length: camera 0 begins at 10 and has 90 pixels, so its last pixel is 10 +
            // 90 - 1 = 99, and camera 1 runs from 11 to 100. Buffer 0x92 returns such first and
            // last pixels.
            set->SetAreaLayout(c, pipral::eIM, 10 + c, 90, 10 + c, 90);
            // Delays run from -2 to 5, so the one-byte answer of buffer 0x22 covers negative
            // values too: FE, FF, 0 up to 5.
            set->SetCameraFineDelay(c, c - 2);
        }
        set->SetExtThicknessSupport(true);
        // Eight cameras have seven boundaries. Set 0 holds 1 to 7, which fit in one byte; set 1
        // holds 0x100 to 0x106, which need two, so the two sets can't be confused in the 16-bit
        // answer.
        for (int i = 0; i < kCams - 1; ++i) {
            set->SetCameraBoundaryStitchValue(0, i, i + 1);
            set->SetCameraBoundaryStitchValue(1, i, 0x100 + i);
        }
        set->ApplyEHA(true);
        set->SetYScalGUI(0x01020304);
        // A negative value checks the sign across all four bytes: FF FF FF FE.
        set->SetXScalGUI(-2);
        pipral::tCSC csc{};
        for (int i = 0; i < 9; ++i)
            csc.m[i] = i - 4;
        set->SetCSC(0, &csc);
        // The two matrices differ in their first coefficient only. A matrix is nine 16-bit values,
        // 18 bytes, so offset 18 starts at this one: 256 is 1, 0 and the next, -3, is FF FD.
        csc.m[0] = 256;
        set->SetCSC(1, &csc);
        // References are held in 1/256 units, while READ 0xFD/0x24 returns whole units in one byte
        // each, the three white ones before the three black ones: 200, 201, 202, 25, 26, 27.
        const int32_t black[4] = {25 * 256, 26 * 256, 27 * 256, 0};
        const int32_t white[4] = {200 * 256, 201 * 256, 202 * 256, 0};
        set->SetBlackWhiteRefValues(black, white);
        set->SetGrayToneMatchMode(true);
        pipral::tLocalFactor f[16] = {};
        for (int i = 0; i < 16; ++i) {
            f[i].PixelIndex = 77 + i;
            // Goes out as a 32-bit count of hundred-thousandths: 1.000015 gives 100001 (00 01 86
            // A1), not 100002. The pixel index follows in four bytes, so a factor takes 8 bytes
            // and a camera's sixteen take 128.
            f[i].Factor = 1.000015;
        }
        for (int c = 0; c < kCams; ++c)
            set->SetLocalXScalingFactors(c, 16, f);
    }
    void Log(bool, const char* text) override { lines.emplace_back(text); }
    // The number is joined to the text without a space, which is why a test looks for "Requesting
    // stitch limits8". The two overloads below drop their last argument.
    void Log(bool, const char* text, int value) override { lines.push_back(text + std::to_string(value)); }
    void Log(bool, const char* text, const char*) override { lines.emplace_back(text); }
    void Log(bool, const char* text, bool) override { lines.emplace_back(text); }
    // A void pointer carries no type, so the cast to the interface comes first: whoever turns it
    // back into that interface needs exactly this address.
    void* GetScannerRef() override { return static_cast<pipral::IScannerDataCol*>(&col); }
    int GetOutputParameters(pipral::CImPar& out) override {
        // 0x0102 pixels with 3 colours of 2 bytes each. READ 0xFF/4 returns them as 0, 0, 1, 2,
        // then 3, then 2.
        out.actualPixelsPerLine = 0x0102;
        out.colorsPerPixel = 3;
        out.bytesPerLine = 0x0102 * 3 * 2;
        return 0;
    }
    int GetStitchedImageRequested(bool& on) override {
        on = true;
        return 0;
    }
    bool GetHighQualityMode() override { return true; }
    // Reports all eight cameras in the count even when fewer values fit, and never writes past the
    // capacity. With room for two, only 1000 (03 E8) and 1001 (03 E9) are filled in.
    int GetBytesPerCamera(int ends, int* values, int capacity, int& count) override {
        lastEnds = ends;
        count = kCams;
        for (int i = 0; i < kCams && i < capacity; ++i)
            values[i] = 1000 + i;
        return 0;
    }
    // Five calculations are set to eFE, and the answer of buffer 0xE1, 0x45 0x22, has exactly five
    // bits set: three in the first byte and two in the second. The list must be long enough for
    // the largest index used here.
    int GetPermanent(int* list, int count) override {
        for (int i = 0; i < count; ++i)
            list[i] = eLV;
        list[eSSTC] = list[eLGO2] = list[eLS] = list[eCSC] = list[eCFC] = eFE;
        list[eCM] = eCP;  // only FE counts as switched on
        return 0;
    }
    int GetShowNonImagePixels(bool& on) override {
        on = true;
        return 0;
    }
    int GetUseMode(int& resolution) override {
        // 300 is 0x012C, the two bytes that buffer 0xE0 returns.
        resolution = 300;
        return 0;
    }
    int RememberMode() override { return 0; }
    int ReSetMode() override { return 0; }
    // Compares whole lines, so a text that was logged with a number must be asked for with that
    // number.
    bool Logged(const std::string& text) const {
        for (const auto& l : lines)
            if (l == text)
                return true;
        return false;
    }
    pipral::CScannerDataCol col;
    std::vector<std::string> lines;
    int lastEnds = -1;
};

using Bytes = std::vector<uint8_t>;

class ReadRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachStandIn(kRecord, pipral, pipral.col, manager, 1);
    }
    void TearDown() override { DetachStandIn(kRecord); }
    RowPipral pipral;
    std::shared_ptr<RowManager> manager = std::make_shared<RowManager>();
};

// A negative number can't be a returned length, so finding it afterwards proves that the call left
// the length alone.
constexpr int kUntouched = -7;

struct ReadRow {
    const char* name;
    uint8_t type;
    uint16_t qualifier;
    int requested;
    Bytes input;  // the buffer's first bytes before the call
    int result;
    // 1 when the call still has to go to the scanner, 0 when the driver has answered it, also when
    // the answer is a refusal with -115.
    int forward;
    int received;  // kUntouched: the returned length is not set
    // Only as many bytes as listed here are compared; an empty list checks no bytes at all.
    Bytes output;  // expected first bytes
};

TEST_F(ReadRowsTest, ReadRows) {
    // Refusals differ in the length they report: most set it to 0, but 0xFF/0 asked with 5 leaves
    // it untouched and the buffer as it was. A request may also exceed the data: 20 bytes for the
    // pixels per camera end in four zeros, while 18 bytes of displacement are reported as 16, two
    // for each camera.
    const ReadRow rows[] = {
        {"current stitch set", 0x06, 2, 1, {}, 0, 0, 1, {0}},
        {"stitch set without room", 0x06, 0, 0, {}, -115, 0, 0, {}},
        {"status goes to the scanner", 0x80, 0, 98, {}, 0, 1, kUntouched, {}},
        {"0x80/11 goes to the scanner", 0x80, 11, 4, {}, 0, 1, kUntouched, {}},
        {"0x81/4 goes to the scanner", 0x81, 4, 4, {}, 0, 1, kUntouched, {}},
        {"0x8B/5 goes to the scanner", 0x8B, 5, 4, {}, 0, 1, kUntouched, {}},
        {"EHA applied", 0x83, 0, 1, {}, 0, 0, 1, {1}},
        {"local factors per camera", 0x83, 3, 1, {}, 0, 0, 1, {16}},
        {"EHA of the last data set", 0x83, 4, 1, {}, 0, 0, 1, {1}},
        {"local X scaling too short", 0x83, 2, kCams * 128 - 1, {}, -115, 0, 0, {}},
        {"local X scaling", 0x83, 2, kCams * 128, {}, 0, 0, kCams * 128, {0, 1, 0x86, 0xA1, 0, 0, 0, 77}},
        {"batch mode follows page 0xC1", 0x84, 0, 0, {}, 0, 0, kUntouched, {}},
        {"high quality", 0x86, 0, 1, {}, 0, 0, kUntouched, {1}},
        {"0x88/1 answered with nothing", 0x88, 1, 4, {9, 9}, 0, 0, kUntouched, {9, 9}},
        {"0x88/0 goes to the scanner", 0x88, 0, 4, {}, 0, 1, kUntouched, {}},
        {"internal references", 0xFD, 0x24, 6, {}, 0, 0, 6, {200, 201, 202, 25, 26, 27}},
        {"internal references too short", 0xFD, 0x26, 5, {}, -115, 0, 0, {}},
        {"0xFD/5 goes to the scanner", 0xFD, 5, 4, {}, 0, 1, kUntouched, {}},
        {"stitched image asked with 4", 0xFF, 0, 4, {0, 0, 0, 4}, 0, 0, kUntouched, {1, 0, 0, 0}},
        {"stitched image asked with 8", 0xFF, 0, 4, {0, 0, 0, 8}, 0, 0, kUntouched, {1, 0, 0, 0}},
        {"stitched image asked with 5", 0xFF, 0, 4, {0, 0, 0, 5}, -115, 0, kUntouched, {0, 0, 0, 5}},
        {"stitch limits in 4 bytes", 0xFF, 1, 4, {}, -115, 0, 0, {}},
        {"stitch limits", 0xFF, 1, 8, {}, 0, 0, 8, {0xFF, 0xFF, 0xFF, 0xF4, 0, 0, 0, 12}},
        {"pixels per camera, two fit", 0xFF, 2, 4, {}, 0, 0, 4, {0x03, 0xE8, 0x03, 0xE9}},
        {"pixels per camera and zeros", 0xFF, 2, 20, {9, 9, 9, 9}, 0, 0, 20,
         {0x03, 0xE8, 0x03, 0xE9, 0x03, 0xEA, 0x03, 0xEB, 0x03, 0xEC, 0x03, 0xED, 0x03, 0xEE, 0x03, 0xEF, 0, 0, 0, 0}},
        {"displacement", 0xFF, 3, 18, {9, 9, 9, 9}, 0, 0, 16, {0, 0, 0, 0}},
        {"output format", 0xFF, 4, 6, {}, 0, 0, kUntouched, {0, 0, 1, 2, 3, 2}},
        {"output format of an unknown cycle", 0xFF, 5, 6, {}, 0, 1, kUntouched, {}},
        {"unknown type goes to the scanner", 0x99, 0, 4, {}, 0, 1, kUntouched, {}},
    };
    // The record is global and may hold the flag from elsewhere. With it off, the 0x84 row expects
    // the driver to answer by itself.
    api::g_ScannerInfo[kRecord].bC1Byte123Flag = false;
    for (const ReadRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Eight spare bytes keep the buffer non-empty for requests of length 0 and leave room for
        // the comparison below. It starts as zeros, so the displacement row puts nines in first to
        // show that its zeros are really written.
        Bytes buffer(static_cast<size_t>(std::max(r.requested, 1)) + 8, 0);
        std::copy(r.input.begin(), r.input.end(), buffer.begin());
        int received = kUntouched;
        // Starts at 1, so a 0 afterwards was set by the call.
        int forward = 1;
        EXPECT_EQ(Pipral_scanRead(kRecord, buffer.data(), r.requested, r.type, r.qualifier, &received, forward,
                                  nullptr),
                  r.result);
        EXPECT_EQ(forward, r.forward);
        EXPECT_EQ(received, r.received);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(r.output.size())), r.output);
    }
    EXPECT_TRUE(pipral.Logged("Requesting stitch limits8"));
    EXPECT_TRUE(pipral.Logged("scanRead 0xFF, 4-8 !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! Find GVE !!!!"));
    EXPECT_EQ(pipral.lastEnds, 1) << "a processed scan counts at the output";
    // Batch mode is forwarded when page 0xC1 asks for it.
    api::g_ScannerInfo[kRecord].bC1Byte123Flag = true;
    // Starts at 0 this time, so the 1 must come from the call, which here gets neither a buffer
    // nor a length to fill.
    int forward = 0;
    EXPECT_EQ(Pipral_scanRead(kRecord, nullptr, 0, 0x84, 0, nullptr, forward, nullptr), 0);
    EXPECT_EQ(forward, 1);
}

struct BufferRow {
    const char* name;
    int mode;
    int id;
    // Carries more than a position. For id 0x01 the value 0x1000000 selects the 16-bit form of the
    // stitch values, and for id 0x3A the profile number stands from bit 16 up, as in 4 << 16.
    int offset;
    int length;
    // Which cycle instance is asked. An instance the driver doesn't know, 3 in the table, sends
    // the call on to the scanner.
    int cycle;
    int result;
    bool forward;
    Bytes output;
};

TEST_F(ReadRowsTest, ReadBufferRows) {
    // Set 0 as seven 16-bit values, high byte first: 14 bytes, so a length of 13 is refused.
    const Bytes set0 = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7};
    // Expected bytes are built from what the data set reports, not from the number given to it, so
    // the row checks the transfer and not how the data set keeps its scaling.
    const int y = pipral.col.GetScannerData(0)->GetYScalGUI();
    const Bytes yGui = {static_cast<uint8_t>(y >> 24), static_cast<uint8_t>(y >> 16), static_cast<uint8_t>(y >> 8),
                        static_cast<uint8_t>(y)};
    // The answer with both sets is 14 bytes of set 0, one gap byte and 14 bytes of set 1, 29 in
    // all. The gap is expected to keep the 0xEE that the buffer is filled with before the call.
    Bytes stitch16 = set0;
    stitch16.push_back(0xEE);  // byte 14 is left as it was
    for (int i = 0; i < kCams - 1; ++i) {
        stitch16.push_back(0x01);
        stitch16.push_back(static_cast<uint8_t>(i));
    }
    // The subsegment answer has a 6-byte header (8 cameras, 2 segments, 1 subsegment), then three
    // 16-bit words per camera: its index, 60 and 61. That makes 6 + 8 * 3 * 2 = 54 bytes. A length
    // of 6 gives the header alone and 5 is refused.
    const BufferRow rows[] = {
        {"another mode goes to the scanner", 2, 0x22, 0, 8, 0, 0, true, {}},
        {"unknown cycle instance goes to the scanner", 1, 0x22, 0, 8, 3, 0, true, {}},
        {"ids the scanner keeps", 1, 0x38, 0, 8, 0, 0, true, {}},
        {"0xB7 is the scanner's", 1, 0xB7, 0, 8, 0, 0, true, {}},
        {"light level logged and forwarded", 1, 0x1B, 0, 8, 0, 0, true, {}},
        {"Y scaling of the GUI", 1, 0x00, 0, 4, 0, 0, false, yGui},
        {"X scaling of the GUI", 1, 0x03, 0, 4, 0, 0, false, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"X scaling without room", 1, 0x03, 0, 3, 0, -115, false, {}},
        {"stitch values, 8 bit", 1, 0x01, 0, 7, 0, 0, false, {1, 2, 3, 4, 5, 6, 7}},
        {"stitch values, 16 bit, both sets", 1, 0x01, 0x1000000, 29, 0, 0, false, stitch16},
        {"stitch values too short", 1, 0x01, 0x1000000, 13, 0, -115, false, {}},
        {"stitch values at an offset", 1, 0x01, 4, 7, 0, -115, false, {}},
        {"colour space 1 alone", 1, 0x04, 18, 18, 0, 0, false, {1, 0, 0xFF, 0xFD}},
        {"colour space at a bad offset", 1, 0x07, 9, 18, 0, -115, false, {}},
        {"fine delays", 1, 0x22, 0, kCams, 0, 0, false, {0xFE, 0xFF, 0, 1, 2, 3, 4, 5}},
        {"fine delays without room", 1, 0x22, 0, kCams - 1, 0, -115, false, {}},
        {"unknown pixel profile", 1, 0x3A, 4 << 16, 110, 0, -115, false, {}},
        {"pixel table of the wrong length", 1, 0x3A, 0, 7, 0, -115, false, {}},
        {"gray matching values", 1, 0x3C, 0, 4, 0, -115, false, {}},
        {"gray tone match mode", 1, 0x3D, 0, 1, 0, 0, false, {1}},
        {"start/stop without room", 1, 0x92, 0, kCams * 4 - 1, 0, -115, false, {}},
        {"original start/stop", 1, 0x92, 0, kCams * 4, 0, 0, false, {0, 10, 0, 99, 0, 11, 0, 100}},
        {"camera layout without room", 1, 0x9C, 0, 7, 0, -115, false, {}},
        {"camera layout", 1, 0x9C, 0, 8, 0, 0, false, {0, 4, 0, 6, 0, 110, 0, 100}},
        {"use mode of the wrong length", 1, 0xE0, 0, 3, 0, -115, false, {}},
        {"use mode", 1, 0xE0, 0, 2, 0, 0, false, {0x01, 0x2C}},
        {"calculation switches", 1, 0xE1, 0, 2, 0, 0, false, {0x45, 0x22}},
        {"0xE2 not supported", 1, 0xE2, 0, 2, 0, -115, false, {}},
        {"non-image pixels", 1, 0xE4, 0, 1, 0, 0, false, {1}},
        {"subsegment layout without room", 1, 0xE7, 0, 5, 0, -115, false, {}},
        {"subsegment header only", 1, 0xE7, 0, 6, 0, 0, false, {0, kCams, 0, 2, 0, 1}},
        {"subsegment layout", 1, 0xE7, 0, (2 * 1 + 1) * kCams * 2 + 6, 0, 0, false,
         {0, kCams, 0, 2, 0, 1, 0, 0, 0, 60, 0, 61, 0, 1, 0, 60, 0, 61}},
        {"stitch area", 1, 0xE8, 0, 2, 0, 0, false, {0, 12}},
    };
    for (const BufferRow& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes buffer(static_cast<size_t>(r.length) + 8, 0xEE);
        // Starts false, so a true comes from the call. Later tests start from true to see the flag
        // cleared.
        bool passOn = false;
        EXPECT_EQ(Pipral_scanReadBuffer(kRecord, buffer.data(), r.mode, r.id, r.offset, r.length, passOn, r.cycle),
                  r.result);
        EXPECT_EQ(passOn, r.forward);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(r.output.size())), r.output);
    }
    EXPECT_TRUE(pipral.Logged("scanReadBuffer (0x01, 0x1B)"));
    EXPECT_TRUE(pipral.Logged("SM reads original StartPhysical(cam:1): 11"));
    EXPECT_TRUE(pipral.Logged("Get fine delay: -2"));
}

// In the test-suite mode the calibration factors are read: the global Y
// factor with the per-mode factors behind it, X and the REVU factor by
// offset.
TEST_F(ReadRowsTest, ScalingFactorsInTheTestSuiteMode) {
    pipral::IScannerData* set = pipral.col.GetScannerData(0);
    set->SetDpiModeDependentYScalingSupport(true);
    set->SetGlobalYScalCalibFactor(1000);
    for (int i = 0; i < 3; ++i)
        set->SetDpiModeYScalCalib(i, 2000 + i);
    set->SetGlobalXScalCalibFactor(3000);
    // The expected values are read back through the getters, so they hold even where the data set
    // stores something other than the number it was given.
    const int y = set->GetGlobalYScalCalibFactor();
    const int x = set->GetGlobalXScalCalibFactor();
    // Splits a number into four bytes, high byte first, the order in which the driver returns
    // 32-bit values.
    auto be = [](int v) {
        return Bytes{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                     static_cast<uint8_t>(v)};
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The flag is global and has to be put back for the tests that follow. The checks in between
    // are EXPECTs, which carry on after a failure; an ASSERT there would leave the test before the
    // flag is restored.
    const bool wasLib2 = ::g_bScanOpenLib2.load();
    ::g_bScanOpenLib2 = true;
    struct Row {
        int id, offset, length, result;
        Bytes output;
    };
    // For id 0x00 the offset counts in 4-byte factors: 0 is the global one, 4, 8 and 12 are modes
    // 0, 1 and 2. So offset 8 with 8 bytes gives modes 1 and 2, and offset 4 with 20 bytes gives
    // all three and two zeros. Id 0x03 has only offsets 0 and 4.
    const Row rows[] = {
        {0x00, 0, 16, 0, cat({be(y), be(set->GetDpiModeYScalCalib(0)), be(set->GetDpiModeYScalCalib(1)),
                             be(set->GetDpiModeYScalCalib(2))})},
        {0x00, 8, 8, 0, cat({be(set->GetDpiModeYScalCalib(1)), be(set->GetDpiModeYScalCalib(2))})},
        {0x00, 4, 20, 0, cat({be(set->GetDpiModeYScalCalib(0)), be(set->GetDpiModeYScalCalib(1)),
                             be(set->GetDpiModeYScalCalib(2)), be(0), be(0)})},
        {0x03, 0, 4, 0, be(x)},
        {0x03, 4, 4, 0, be(set->GetGlobalREVUFactor())},
        {0x03, 8, 4, -115, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("id " + std::to_string(r.id) + " offset " + std::to_string(r.offset));
        Bytes buffer(static_cast<size_t>(r.length), 0xEE);
        bool passOn = true;
        EXPECT_EQ(Pipral_scanReadBuffer(kRecord, buffer.data(), 1, r.id, r.offset, r.length, passOn, 0), r.result);
        EXPECT_FALSE(passOn);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(r.output.size())), r.output);
    }
    ::g_bScanOpenLib2 = wasLib2;
}

// 0xE5 and 0xEC read the stored rest and eFSLP calibration into the data
// set: answered by the driver, never passed on (this model keeps no special
// flash: nothing to read, and no error).
TEST_F(ReadRowsTest, StoredCalibrationReadsAreAnsweredByTheDriver) {
    Bytes buffer(8, 0);
    for (int id : {0xE5, 0xEC}) {
        // Set to true again for each id, so the check sees the flag cleared by that very call.
        bool passOn = true;
        EXPECT_EQ(Pipral_scanReadBuffer(kRecord, buffer.data(), 1, id, 0, 8, passOn, 0), 0);
        EXPECT_FALSE(passOn);
    }
    EXPECT_TRUE(pipral.Logged("scanReadBuffer(0x01, 0xE5), Read Rest calibration values"));
    EXPECT_TRUE(pipral.Logged("scanReadBuffer(0x01, 0xEC), Read eFSLP calibration values"));
}

// The scanner's firmware does the pixel management: stitch values go to the
// scanner, start/stop reads are refused.
TEST_F(ReadRowsTest, PixelManagementInTheFirmware) {
    manager->pixelMgtInFW = true;
    Bytes buffer(64, 0);
    // One flag serves both calls: the first has to raise it and the second has to clear it along
    // with its refusal.
    bool passOn = false;
    EXPECT_EQ(Pipral_scanReadBuffer(kRecord, buffer.data(), 1, 0x01, 0, 7, passOn, 0), 0);
    EXPECT_TRUE(passOn);
    EXPECT_EQ(Pipral_scanReadBuffer(kRecord, buffer.data(), 1, 0x98, 0, 32, passOn, 0), -115);
    EXPECT_FALSE(passOn);
    EXPECT_TRUE(pipral.Logged("Unexpected call: scanReadBuffer 0x98"));
}

// A failing subsegment count makes the result -115 while the rest is filled.
TEST_F(ReadRowsTest, SubsegmentFailureKeepsFilling) {
    // Segment 0 now fails for every camera, while segment 1 still succeeds.
    manager->failSegment = 0;
    Bytes buffer((2 * 1 + 1) * kCams * 2 + 6, 0xEE);
    bool passOn = true;
    EXPECT_EQ(Pipral_scanReadBuffer(kRecord, buffer.data(), 1, 0xE7, 0, static_cast<int>(buffer.size()), passOn, 0),
              -115);
    EXPECT_FALSE(passOn);
    // The last of the 54 bytes is the low byte of camera 7's second segment. It would still be
    // 0xEE if filling stopped at the first failure.
    EXPECT_EQ(buffer[buffer.size() - 1], 61) << "the last camera's second segment is still filled";
}

// SEND 0xFD/0x24 and 0x26 and WRITE BUFFER 0x80: the calibration references
// and the calculation switches on leaving the test mode.
TEST_F(ReadRowsTest, SendAndWriteRowsOfTheTransfers) {
    // White comes first, then black, three colours each, and the two are scaled differently: a
    // white 100 is stored as 100 * 256, a black 3 as 3 * 25.6 rounded to 77.
    uint8_t refs[6] = {100, 110, 120, 1, 2, 3};
    int forward = 1;
    EXPECT_EQ(Pipral_scanSend(kRecord, refs, 6, 0xFD, 0x26, forward, 0), 0);
    EXPECT_EQ(forward, 0) << "0x26 is answered";
    int32_t black[4], white[4];
    pipral.col.GetScannerData(0)->GetBlackWhiteRefValues(black, white);
    EXPECT_EQ(white[0], 100 * 256);
    EXPECT_EQ(black[2], 77);  // 3 x 25.6 = 76.8
    forward = 1;
    EXPECT_EQ(Pipral_scanSend(kRecord, refs, 6, 0xFD, 0x24, forward, 0), 0);
    EXPECT_EQ(forward, 1) << "0x24 also goes to the scanner";
    // What was stored reads back as the scanner gives it.
    Bytes back(6, 0);
    int received = 0;
    forward = 1;
    EXPECT_EQ(Pipral_scanRead(kRecord, back.data(), 6, 0xFD, 0x24, &received, forward, nullptr), 0);
    // The small black values don't survive the way back: 77 is less than one whole unit of 256, so
    // 3 reads as 0, while the white values return unchanged.
    EXPECT_EQ(back, (Bytes{100, 110, 120, 0, 0, 0}));
}

// WRITE BUFFER 8 and 0x48: the offsets go into every mode; the scanner gets
// the offset the fit applied on side 0 in bytes 4-5 and zeros in 6-7.
TEST_F(ReadRowsTest, PaperEdgeWriteSendsTheAppliedOffset) {
    for (int id : {0x08, 0x48}) {
        SCOPED_TRACE(id);
        // Bytes 4-5 hold -10 (FF F6) and bytes 6-7 hold 12, both high byte first. The call
        // overwrites these four in place, so the array is built anew for each id.
        uint8_t edge[8] = {1, 2, 3, 4, 0xFF, 0xF6, 0x00, 0x0C};
        int forward = 0;
        EXPECT_EQ(Pipral_scanWriteBuffer(kRecord, edge, 1, id, 0, 8, forward, 0), 0);
        EXPECT_EQ(forward, 1);
        // Asked after the call, because the scanner must get what the data set really applied,
        // which need not be the -10 that was sent.
        const int applied = pipral.col.GetScannerData(0)->GetEffectiveOffsetAddition_1200(pipral::eLeft);
        EXPECT_NE(applied, 0) << "the offsets moved the fit";
        // The cast restores the sign: without it, a negative offset in two bytes would compare as
        // a large positive number.
        EXPECT_EQ(static_cast<int16_t>((edge[4] << 8) | edge[5]), applied);
        EXPECT_EQ(edge[6], 0);
        EXPECT_EQ(edge[7], 0);
        EXPECT_EQ(edge[0], 1) << "the rest as sent";
    }
    EXPECT_TRUE(pipral.Logged("Paper edge adjustment : 0x48"));
}

}  // namespace
}  // namespace qln::lowlevel::pipedriver
