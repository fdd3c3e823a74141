// The black and white area scan, the light profile strip scan and methods 1
// and 2 on the scripted stand-in: which path runs, which windows are asked
// for, and the results of their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace basiccaltest {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class LightProfileScans : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        CCamera::ResetGlobalCameraFailed();
        SetCameraPixels(2, 400);
        SetBE32(0xC3, 8, 100);
        // Every read ends at once with an end of medium.
        m_scanner.lastRead[0] = {2, {}};
        m_scanner.lastAsc = 0x3B09;
    }
    void TearDown() override
    {
        CCamera::ResetGlobalCameraFailed();
        BasicCalTest::TearDown();
    }
    size_t Windows() const { return m_scanner.Of("setwindow").size(); }
    size_t Count(const std::string& line) const
    {
        const auto lines = LogLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    qln::worker::CalibrateBasicParameters m_settings;
    CResults_BasicCalibration m_results{};
};

// The methods 1 and 2 refuse a sheet without the patch they need before
// anything is scanned; method 0 scans the areas directly.
TEST_F(LightProfileScans, MethodChoiceAndMissingPatches)
{
    struct Case {
        int method;
        bool black;
        bool white;
        const char* logged;  // nullptr: the direct scan
    };
    const Case cases[] = {
        {1, false, true, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod1 black patch position not set"},
        {1, true, false, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod1 white patch position not set"},
        {2, false, false, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod2 black patch position not set"},
        {2, true, false, "ERROR: CPCAidedBasicCalibration::ScanAndCalcLightProfilesMethod2 white patch position not set"},
        {0, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        m_scanner.commands.clear();
        m_settings.LightProfileMethod = c.method;
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        cal.m_SheetInfo.BlackPatch.Set(c.black, 0.0, 36.0, 9.0, 1.0);
        cal.m_SheetInfo.WhitePatch.Set(c.white, 0.0, 36.0, 6.0, 1.0);
        const int result = cal.ScanBlackWhiteArea();
        if (c.logged) {
            EXPECT_EQ(result, Code(306));
            EXPECT_EQ(cal.m_iErrorNo, Code(306));
            EXPECT_TRUE(Logged(c.logged));
            EXPECT_EQ(Windows(), 0u);
        } else {
            EXPECT_EQ(result, 0);
            // The colour pass, its one repetition without white lines
            // (colour and gray), the gray pass.
            EXPECT_EQ(Windows(), 4u);
            EXPECT_TRUE(Logged("WARNING:: m_iCountLine_White_RGB == 0"));
            EXPECT_TRUE(Logged("No white lines again: the area scan is not repeated"));
            EXPECT_TRUE(Logged("Pre Read_BW_Area"));
            EXPECT_TRUE(Logged("Pre Read_BW_Area Gray"));
        }
    }
}


int32_t WindowValue(const Command& window, int at)
{
    return int32_t(window.data[static_cast<size_t>(at)]) << 24 | int32_t(window.data[static_cast<size_t>(at) + 1]) << 16 |
           int32_t(window.data[static_cast<size_t>(at) + 2]) << 8 | int32_t(window.data[static_cast<size_t>(at) + 3]);
}

// The light-off bits of a window (block byte 80, sent only with them).
int LightOffBits(const Command& window) { return window.data.size() > 80 ? window.data[80] & 0x60 : 0; }

// The kinds of the windows set up (block byte 33: 2 gray, 5 colour).
std::vector<int> WindowKinds(const std::vector<Command>& windows)
{
    std::vector<int> kinds;
    for (const Command& w : windows)
        kinds.push_back(w.data.size() > 33 ? w.data[33] : -1);
    return kinds;
}

// The automatic method choice by the scanner family: the method and the
// limits written into the settings; other families keep the negative value
// and scan the areas directly.
TEST_F(LightProfileScans, AutomaticChoiceWritesItsSettings)
{
    struct Case {
        const char* what;
        int family;
        int type;
        int method;
        double missing, colouredStripes, unfilteredGray;
    };
    const Case cases[] = {
        {"group type 7", 28, 7, 2, 0.1, 0.1, 0.1},
        {"group type 8", 39, 8, 2, 0.1, 0.1, 0.1},
        {"group other type", 41, 2, 1, 20.0, 20.0, 20.0},
        {"family 18", 18, 2, 2, 1.3, 0.0, 0.0},
        {"other family", 17, 2, -1, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        SetType(c.type);
        m_s.ClearInquiryPages();
        m_settings = {};
        ASSERT_EQ(m_settings.LightProfileMethod, -1);
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        // Without patches the methods stop before scanning.
        const int result = cal.ScanBlackWhiteArea_Impl();
        EXPECT_EQ(m_settings.LightProfileMethod, c.method);
        EXPECT_EQ(result == Code(306), c.method > 0);
        const auto& p = m_settings;
        EXPECT_DOUBLE_EQ(p.LimitLightProfileScanMissingValue_color_percent, c.missing);
        EXPECT_DOUBLE_EQ(p.LimitLightProfileScanMissingValue_gray_percent, c.missing);
        EXPECT_DOUBLE_EQ(p.LimitLightProfileColorStribesRemoved_percent, c.colouredStripes);
        EXPECT_DOUBLE_EQ(p.LimitLightProfileSetToUnfiltered_gray_percent, c.unfilteredGray);
        if (c.method > 0) {
            EXPECT_EQ(p.LimitLightProfileBadWarningCount, 10000);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighborMaxWidth_inch, 0.01);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileSetToUnfiltered_color_percent, c.missing);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighbor_gray_percent, c.family == 18 ? 0.1 : c.missing);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileLevelStribesRemoved_color_percent, c.colouredStripes);
            EXPECT_EQ(Windows(), 0u);
        } else {
            EXPECT_GT(Windows(), 0u);
            EXPECT_DOUBLE_EQ(p.LimitLightProfileCalcedFromNeighborMaxWidth_inch, 0.1);
        }
        m_scanner.commands.clear();
    }
}

// A gray-only scanner has no colour pass, a scanner without a gray channel
// (page 193 byte 8 = 2) no gray pass.
TEST_F(LightProfileScans, PassesFollowTheChannels)
{
    struct Case {
        uint8_t byte8;
        int kind;  // the only window kind
    };
    for (const Case c : {Case{0, 2}, Case{2, 5}}) {
        SCOPED_TRACE(c.byte8);
        Page(0xC1, 8) = c.byte8;
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        const size_t before[2] = {Count("Pre SetUpScan"), Count("Pre SetUpScan Gray")};
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.ScanBlackWhiteArea(), 0);
        const auto kinds = WindowKinds(m_scanner.Of("setwindow"));
        ASSERT_FALSE(kinds.empty());
        for (int k : kinds)
            EXPECT_EQ(k, c.kind);
        EXPECT_EQ(Count("Pre SetUpScan") > before[0], c.kind == 5);
        EXPECT_EQ(Count("Pre SetUpScan Gray") > before[1], c.kind == 2);
    }
}

// A cancel before the direct scan or a method's strips: the result of error
// 120, nothing scanned.
TEST_F(LightProfileScans, CancelBeforeTheScans)
{
    for (int method : {0, 1, 2}) {
        SCOPED_TRACE(method);
        m_scanner.commands.clear();
        CPCAidedBasicCalibration cal(&m_s, 0);
        m_settings.LightProfileMethod = method;
        cal.m_ptrSettings = &m_settings;
        cal.m_SheetInfo.BlackPatch.Set(true, 0.0, 36.0, 11.0, 5.0);
        cal.m_SheetInfo.WhitePatch.Set(true, 0.0, 36.0, 7.0, 4.0);
        CCancel::Reset();
        CCancel::RequestCancel();
        EXPECT_EQ(cal.ScanBlackWhiteArea(), Code(120));
        EXPECT_TRUE(cal.m_bAbort);
        EXPECT_EQ(cal.m_iErrorNo, Code(120));
        EXPECT_TRUE(Logged("CCancel::IsCancelRequested() PCABC 1"));
        EXPECT_EQ(Windows(), 0u);
    }
}

// The strip of the light profile scan: 2 inches up to 600 dpi, 1 inch above,
// both from 1 inch before the centre, over the scanner's width.
TEST_F(LightProfileScans, StripWindowByResolution)
{
    for (int dpi : {600, 601}) {
        SCOPED_TRACE(dpi);
        SetBE32(0xC3, 8, static_cast<uint32_t>(dpi));
        m_s.ClearInquiryPages();
        m_scanner.commands.clear();
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.m_ptrSettings = &m_settings;
        CPicture pic;
        cal.ScanLightProfileArea(pic, "WhiteProfile", true, 3, 9.25);
        const auto windows = m_scanner.Of("setwindow");
        ASSERT_EQ(windows.size(), 1u);
        // The window counter (0-9) is added to every window's top.
        EXPECT_GE(WindowValue(windows[0], 18), 1200 * 825 / 100);
        EXPECT_LE(WindowValue(windows[0], 18), 1200 * 825 / 100 + 9);
        EXPECT_EQ(WindowValue(windows[0], 26), dpi <= 600 ? 2400 : 1200);
        EXPECT_EQ(WindowValue(windows[0], 22), 36 * 1200);
        EXPECT_EQ(windows[0].data[33], 5);
        EXPECT_EQ(cal.m_sProfileName, "WhiteProfile " + std::to_string(dpi) + " dpi");
        EXPECT_EQ(cal.m_sPicturePrefix, "WhiteProfile");
        EXPECT_TRUE(cal.m_bWhiteProfile);
        EXPECT_TRUE(Logged("ScanLightProfileArea, ProfileName = WhiteProfile"));
        EXPECT_TRUE(Logged("ScanLightProfileArea, ProfileIsWhite = 1"));
    }
}


// A scanner whose every scan command delivers one strip: the next level of
// the list in every byte, as many lines as the window asks for, then the end
// of the medium. Pixel counts per camera follow the window's kind.
class StripScans : public LightProfileScans {
protected:
    static constexpr int kPixels = 400;
    static constexpr int kDpi = 100;
    void SetUp() override
    {
        LightProfileScans::SetUp();
        SetBE32(0xC3, 8, kDpi);
        SetType(7);
        Page(0xC1, 124) = 0;  // no calculation support
        SetBE32(0xC6, 84, 0);
        SetBE32(0xC1, 24, 50 * 2 * kPixels * 3);
        m_s.ClearInquiryPages();
        m_scanner.onCommand = [this](const Command& c) {
            if (c.op == "setwindow" && c.data.size() > 33) {
                m_windows.push_back(c);
                const int bytes = kPixels * (c.data[33] == 5 ? 3 : 1);
                m_scanner.lastRead[0xFF << 16 | 2] = {0, {static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes),
                                                          static_cast<uint8_t>(bytes >> 8), static_cast<uint8_t>(bytes)}};
            }
            if (c.op == "scan" && !m_windows.empty()) {
                const Command& w = m_windows.back();
                const int lines = WindowValue(w, 26) * kDpi / 1200;
                const int lineBytes = 2 * kPixels * (w.data[33] == 5 ? 3 : 1);
                const uint8_t level = m_levels.empty() ? 128 : m_levels.front();
                if (!m_levels.empty())
                    m_levels.erase(m_levels.begin());
                int block = 50;
                int spikeAt = -1;
                uint8_t spike = 0;
                if (!m_passes.empty()) {
                    block = m_passes.front().blockLines;
                    spikeAt = m_passes.front().spikeAt;
                    spike = m_passes.front().spike;
                    m_passes.erase(m_passes.begin());
                }
                for (int done = 0; done < lines; done += block) {
                    Bytes bytes(static_cast<size_t>(std::min(block, lines - done) * lineBytes), level);
                    if (spikeAt >= 0)
                        for (size_t at = static_cast<size_t>(spikeAt); at < bytes.size(); at += static_cast<size_t>(lineBytes))
                            bytes[at] = spike;
                    m_scanner.reads[0].push_back(Answer{0, std::move(bytes)});
                }
                m_scanner.reads[0].push_back(Answer{2, {}});
            }
        };
    }
    void Patches(CPCAidedBasicCalibration& cal)
    {
        cal.m_SheetInfo.WhitePatch.Set(true, 0.0, 36.0, 7.0, 4.0);
        cal.m_SheetInfo.BlackPatch.Set(true, 0.0, 36.0, 11.0, 5.0);
    }
    // The windows of the strips (no area windows here), with their light bits.
    std::vector<Command> m_windows;
    std::vector<uint8_t> m_levels;
    // Per scan: block size and one element of another level.
    struct Pass {
        int blockLines;
        int spikeAt;
        uint8_t spike;
    };
    std::vector<Pass> m_passes;
};

// Method 2: white strip around the white patch's centre, black strip around
// the black one's; with the black scanned without light, the black strip's
// window has both light bits and there is no third strip. The buffers hold
// the strips' column means in hundredths.
TEST_F(StripScans, MethodTwoStripsAndLight)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        m_windows.clear();
        m_levels = {200, 12, 201, 13};
        m_settings.LightProfileMethod = 2;
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.SetOutputFolder(m_root.sub("out"));
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        cal.m_bBlackWithLightOff = dark;
        Patches(cal);
        ASSERT_EQ(cal.ScanBlackWhiteArea(), 0);
        ASSERT_EQ(m_windows.size(), 4u);
        EXPECT_EQ(WindowKinds(m_windows), (std::vector<int>{5, 5, 2, 2}));
        const int tops[4] = {8 * 1200, 12 * 1200 + 600, 8 * 1200, 12 * 1200 + 600};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_GE(WindowValue(m_windows[i], 18), tops[i]) << i;
            EXPECT_LE(WindowValue(m_windows[i], 18), tops[i] + 9) << i;
            const bool black = i % 2 == 1;
            EXPECT_EQ(LightOffBits(m_windows[i]), black && dark ? 0x60 : 0) << i;
        }
        EXPECT_FALSE(LoggedContaining("BlackProfileWithoutLight"));
        EXPECT_EQ(cal.m_iCountLine_White_RGB, 100);
        EXPECT_EQ(cal.m_iCountLine_Black_GRAY, 100);
        EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[3 * 300 + 1], 20000);
        EXPECT_EQ(cal.m_pBlackAreaBuffer_RGB[3 * 300 + 1], 1200);
        EXPECT_EQ(cal.m_pWhiteAreaBuffer_GRAY[300], 20100);
        EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY[300], 1300);
    }
}

// Method 1 without filtering: plain column sums of each strip, no third strip.
TEST_F(StripScans, MethodOneUnfilteredIsColumnSums)
{
    m_levels = {200, 12, 201, 13};
    m_settings.LightProfileMethod = 1;
    m_settings.DisableLightProfileScansFiltering = true;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetOutputFolder(m_root.sub("out"));
    cal.m_ptrSettings = &m_settings;
    cal.m_ptrResults = &m_results;
    Patches(cal);
    ASSERT_EQ(cal.ScanBlackWhiteArea(), 0);
    EXPECT_EQ(m_windows.size(), 4u);
    for (const Command& w : m_windows)
        EXPECT_EQ(LightOffBits(w), 0);
    // 2 inches at 100 dpi.
    EXPECT_EQ(cal.m_iCountLine_White_RGB, 200);
    EXPECT_EQ(cal.m_iCountLine_Black_RGB, 200);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[0], 200 * 200);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_RGB[3 * 799 + 2], 200 * 12);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_GRAY[799], 200 * 201);
    EXPECT_EQ(cal.m_pBlackAreaBuffer_GRAY[0], 200 * 13);
    EXPECT_FALSE(LoggedContaining("BlackProfileWithoutLight"));
}

// The channels the methods scan, and the bad warning limit ("at least").
TEST_F(StripScans, MethodChannelsAndWarningLimit)
{
    struct Case {
        uint8_t byte8;
        int32_t warnings;
        std::vector<int> kinds;
        int result;
    };
    const Case cases[] = {
        {0, 0, {2, 2}, 0},
        {2, 0, {5, 5}, 0},
        {1, 9999, {5, 5, 2, 2}, 0},
        {1, 10000, {5, 5, 2, 2}, Code(306)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte8) + " " + std::to_string(c.warnings));
        Page(0xC1, 8) = c.byte8;
        m_s.ClearInquiryPages();
        m_windows.clear();
        m_levels = {200, 12, 201, 13};
        m_results.m_iBadWarningCount = c.warnings;
        m_settings.LightProfileMethod = 2;
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.SetOutputFolder(m_root.sub("out"));
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        Patches(cal);
        cal.m_iErrorNo = 0;
        EXPECT_EQ(cal.ScanBlackWhiteArea(), c.result);
        EXPECT_EQ(WindowKinds(m_windows), c.kinds);
        // The warning failure is returned, not stored.
        EXPECT_EQ(cal.m_iErrorNo, 0);
    }
}

// A load folder: nothing is moved or scanned, the file of the strip's name
// is read; a picture saved with SaveLightProfileScans carries the step
// counter, and the load looks for the name without it.
TEST_F(StripScans, LoadPathReadsTheSavedStrip)
{
    const std::string out = m_root.sub("saved");
    m_levels = {77};
    m_settings.SaveLightProfileScans = true;
    {
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.SetOutputFolder(out);
        cal.m_ptrSettings = &m_settings;
        CPicture pic;
        ASSERT_EQ(cal.ScanLightProfileArea(pic, "WhiteProfile", true, 3, 9.0), 0);
        ASSERT_EQ(pic.m_iHeight, 200);
    }
    const std::string saved = out + "/00_WhiteProfileScan_RGB_100dpi.tif";
    ASSERT_TRUE(std::filesystem::exists(saved));
    const std::string load = m_root.sub("load");
    std::filesystem::create_directories(load);
    std::filesystem::copy_file(saved, load + "/WhiteProfileScan_RGB_100dpi.tif");

    m_settings.LoadPath = load;
    m_scanner.commands.clear();
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetOutputFolder(m_root.sub("out2"));
    cal.m_ptrSettings = &m_settings;
    CPicture pic;
    EXPECT_EQ(cal.ScanLightProfileArea(pic, "WhiteProfile", true, 3, 9.0), 0);
    EXPECT_EQ(pic.m_iHeight, 200);
    EXPECT_EQ(pic.m_iWidth, 800);
    ASSERT_NE(pic.m_Buffer, nullptr);
    EXPECT_EQ(pic.m_Buffer[1234], 77);
    // The loaded picture is saved as such.
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out2") + "/00_WhiteProfileLoad_RGB_100dpi.tif"));
    EXPECT_TRUE(m_scanner.Of("setwindow").empty());
    EXPECT_TRUE(m_scanner.Of("scan").empty());
    EXPECT_TRUE(m_scanner.Of("objpos").empty());

    // A strip never saved: the result of error 306.
    CPicture missing;
    EXPECT_EQ(cal.ScanLightProfileArea(missing, "BlackProfile", false, 3, 13.5), Code(306));
    EXPECT_TRUE(Logged("ScanLightProfileArea failed to load file: BlackProfileScan"));
    EXPECT_TRUE(m_scanner.Of("setwindow").empty());
}


// Three passes of the direct scan: per element the largest white sum, each
// pass's sum scaled to the first pass's line count, and the sheet cycled
// after every pass.
TEST_F(StripScans, PassesKeepTheLargestScaledWhiteSum)
{
    Page(0xC1, 8) = 2;  // colour only: one area read per pass
    m_s.ClearInquiryPages();
    const int spike = 3 * 500 + 1;
    m_levels = {200, 190, 210};
    m_passes = {{50, -1, 0}, {60, spike, 250}, {50, -1, 0}};
    m_settings.LightProfileMethod = 0;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.SetOutputFolder(m_root.sub("out"));
    cal.m_ptrSettings = &m_settings;
    cal.m_ptrResults = &m_results;
    cal.m_iBlackWhiteAreaPasses = 3;
    // The unload leaves the sheet at the end, the load brings it back; every
    // status read takes 10 ms, so a wait that is never satisfied times out.
    int unloads = 0;
    int loads = 0;
    int toWindow = 0;
    const auto strips = m_scanner.onCommand;
    m_scanner.onCommand = [&](const Command& c) {
        strips(c);
        if (c.op == "objpos") {
            const bool unload = c.a == 0;
            if (c.a == 2)
                toWindow += c.b == 0;  // the area window's move to the sheet's start
            else
                (unload ? unloads : loads) += 1;
            SetState(4, unload ? 0x32 : 0x30);
        }
    };
    m_scanner.onStatusRead = [this] { m_clock.clock().Advance(10); };
    EXPECT_EQ(cal.ScanBlackWhiteArea(), 0);
    EXPECT_EQ(unloads, 3);
    EXPECT_EQ(loads, 3);
    EXPECT_EQ(toWindow, 3);
    EXPECT_EQ(m_windows.size(), 3u);
    // H = r lines on a contact image sensor; the first pass's count stays.
    EXPECT_EQ(cal.m_iCountLine_White_RGB, 100);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[0], 21000);
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[3 * 799 + 2], 21000);
    // 250 x 120 lines, scaled to 100 lines.
    EXPECT_EQ(cal.m_pWhiteAreaBuffer_RGB[spike], 25000);
    // Each pass is named in the scanner's log.
    std::vector<std::string> texts;
    for (const Command& c : m_scanner.Of("textlog"))
        texts.emplace_back(c.data.begin(), c.data.end());
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(std::find(texts.begin(), texts.end(), "ScanBlackWhiteArea_" + std::to_string(k)), texts.end()) << k;
}


// The special feed mode of a contact image sensor with more than one dpi
// mode and page 194 byte 28 of 1200 or more: on for the strips of a method
// (y resolution 800 in their windows), off again at its end; not for one
// mode, nor below 1200.
TEST_F(StripScans, SpecialFeedModeDuringAMethod)
{
    struct Case {
        uint8_t modes;
        uint32_t byte28;
        bool special;
    };
    m_scanner.pages[0xC2] = qlntest::MakePage(0xC2, 255);
    for (const Case c : {Case{0x03, 1200, true}, Case{0x01, 1200, false}, Case{0x03, 1199, false}}) {
        SCOPED_TRACE(std::to_string(c.modes) + " " + std::to_string(c.byte28));
        Page(0xC1, 125) = c.modes;
        SetBE32(0xC2, 28, c.byte28);
        m_s.ClearInquiryPages();
        m_windows.clear();
        m_levels = {200, 12, 201, 13};
        m_settings.LightProfileMethod = 2;
        CPCAidedBasicCalibration cal(&m_s, 0);
        cal.SetOutputFolder(m_root.sub("out"));
        cal.m_ptrSettings = &m_settings;
        cal.m_ptrResults = &m_results;
        Patches(cal);
        cal.ScanBlackWhiteArea();
        ASSERT_FALSE(m_windows.empty());
        for (const Command& w : m_windows)
            EXPECT_EQ(int(w.data[12]) << 8 | w.data[13], c.special ? 800 : kDpi);
        EXPECT_FALSE(m_s.m_bFixedFeedResolution);
    }
}

}  // namespace
}  // namespace basiccaltest
