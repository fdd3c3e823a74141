// The black level check over exact blocks of the scripted stand-in, and the
// choice between a full and a reused K-plate detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"

namespace basiccaltest {
namespace {

using Calibration = CPCAidedBasicCalibration;
// The shift binds tighter than the or, so the key is data type 0x80 in the upper half and
// qualifier 225 in the lower. kStatusKey has the same type with qualifier 0, so scripting a block
// leaves the scripted status alone.
constexpr int kBlackLevelKey = 0x80 << 16 | 225;

// Writes the most significant byte first, so 42 becomes 00 00 00 2A. There is no range check: the
// caller must leave four bytes from the given offset on.
void PutBe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A 512-byte block with a result, the header fields given and the values
// (levels) in 1/256 steps.
Bytes Block(int cameras, int colours, int dpiMode, int colourMode, const std::vector<double>& levels)
{
    // The block starts as zeros and then gets its non-zero first bytes. An all-zero block is what
    // the tests use for "no result", so these bytes are what makes the check go on to the header.
    Bytes b(512, 0);
    b[0] = 0x01;
    b[1] = 0xF8;
    b[2] = static_cast<uint8_t>(cameras);
    b[3] = static_cast<uint8_t>(colours);
    PutBe32(b, 4, 7);
    PutBe32(b, 8, 42);
    b[12] = static_cast<uint8_t>(dpiMode);
    b[13] = static_cast<uint8_t>(colourMode);
    // The target is in 1/256 steps like the levels: 10 * 256 + 128 = 2688, which the check logs as
    // 10.50.
    PutBe32(b, 14, 10 * 256 + 128);
    PutBe32(b, 18, 1234);
    b[22] = 16;
    b[23] = 0x0A;
    // Values start at byte 24 with four bytes each, so a block holds (512 - 24) / 4 = 122 of them;
    // further levels are dropped silently. The tests use quarter steps, which 1/256 represents
    // exactly (12.25 is 3136), so a comparison on a limit is not blurred by rounding.
    for (size_t i = 0; i < levels.size() && 24 + 4 * i + 4 <= b.size(); ++i)
        PutBe32(b, 24 + 4 * i, static_cast<uint32_t>(std::lround(levels[i] * 256.0)));
    return b;
}

// The failed-camera flags and the kept K-plate result live outside the calibration object and
// would survive from one test to the next. Both are therefore reset before and after each test.
class BlackLevelCheckTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        CCamera::ResetGlobalCameraFailed();
        ResetKeptKPlateResult();
        // This value makes the scanner offer the black level block; 0x01 offers only the text. It
        // has to be set before a scanner reads the page, because inquiry pages stay cached.
        Page(0xC6, 90) = 0x02;
        m_settings.AnalogCalibrationBlackTarget = 10;
        // The first index is the block's dpi mode, the second its colour mode. Around the target
        // of 10 this gives 8 to 12 for grey and 7 to 13 for colour, different enough to show which
        // entry was used.
        m_settings.AnalogCalibrationBlackDoneLimit[1][0] = 2;
        m_settings.AnalogCalibrationBlackDoneLimit[1][1] = 3;
    }
    void TearDown() override
    {
        CCamera::ResetGlobalCameraFailed();
        ResetKeptKPlateResult();
        BasicCalTest::TearDown();
    }
    // Scripts the reply to the black level read. A code other than 0 makes that read fail with
    // this code, whatever the block holds.
    void Answer(const Bytes& block, int code = 0) { m_scanner.lastRead[kBlackLevelKey] = {code, block}; }
    size_t BlackLevelReads() const
    {
        size_t n = 0;
        for (const Command& c : m_scanner.Of("read"))
            n += c.a == 0x80 && c.b == 225 ? 1 : 0;
        return n;
    }
    qln::worker::CalibrateBasicParameters m_settings;
};

// The scripted block holds 99.0 everywhere, far beyond any limit used here. A result of 0 together
// with no read shows that the page byte alone stops the check.
TEST_F(BlackLevelCheckTest, AScannerWithoutTheBlockPassesWithoutALogLine)
{
    Page(0xC6, 90) = 0x01;  // only the black level text
    Answer(Block(4, 3, 1, 1, std::vector<double>(12, 99.0)));
    Calibration cal(&m_s, 1);
    cal.m_ptrSettings = &m_settings;
    EXPECT_EQ(cal.CheckBlackLevels(), 0);
    EXPECT_EQ(BlackLevelReads(), 0u);
    EXPECT_FALSE(LoggedContaining("BlackLevel"));
    EXPECT_FALSE(cal.m_bCalibrationFailed);
}

// One block with its expected outcome. The levels run camera by camera with three colours each, so
// index 4 is camera B, colour 1. The result is unsigned because codes such as 0x823704E9 are
// negative as an int. The warning flag tells whether the check is expected to fall back to its
// default limits.
struct LimitCase {
    const char* what;
    bool settings;
    int dpiMode, colourMode;
    std::vector<double> levels;
    uint32_t result;
    const char* limits;
    bool warning;
    std::vector<int> failedCameras;
};

// Combines the fixture's resets and settings with the case table, so every case starts with no
// camera marked as failed.
class BlackLevelLimits : public BlackLevelCheckTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(BlackLevelLimits, CompareEveryValueWithTheLimitsOfTheBlocksMode)
{
    const LimitCase& c = GetParam();
    Answer(Block(2, 3, c.dpiMode, c.colourMode, c.levels));
    Calibration cal(&m_s, 1);
    // Without this assignment the check has no settings to take limits from and must use the
    // defaults of 5 to 15.
    if (c.settings)
        cal.m_ptrSettings = &m_settings;
    EXPECT_EQ(static_cast<uint32_t>(cal.CheckBlackLevels()), c.result);
    EXPECT_TRUE(Logged("BlackLevel cams 2, colors 3, adjust nr 7, scan nr 42, dpi mode " + std::to_string(c.dpiMode) +
                       ", color mode " + std::to_string(c.colourMode) +
                       ", target 10.50, adjust ticks 1234, lines 16, pending status Ah"));
    EXPECT_TRUE(Logged(c.limits)) << c.limits;
    EXPECT_EQ(LoggedContaining("WARNING: Incorrect black level limit (m_ptrSettings "), c.warning);
    // Every value is logged, failed or not.
    for (int i = 0; i < 6; ++i) {
        // The colours vary fastest: i / 3 gives the camera letter and i % 3 the colour, so i = 5
        // is "Camera B, color 2".
        char line[64];
        std::snprintf(line, sizeof line, "  Camera %c, color %d: %.2f", 'A' + i / 3, i % 3, c.levels[static_cast<size_t>(i)]);
        EXPECT_TRUE(Logged(line) || Logged(std::string(line) + " FAILED")) << line;
    }
    // Both cameras are compared in both directions, so a flag set for the wrong camera fails the
    // test as much as a missing one.
    for (int camera = 0; camera < 2; ++camera) {
        const bool expected = std::find(c.failedCameras.begin(), c.failedCameras.end(), camera) != c.failedCameras.end();
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(camera), expected) << camera;
    }
    // A non-zero result must come with the object's failed flag and a read of the scanner's
    // firmware trace; a passing block must cause neither.
    EXPECT_EQ(cal.m_bCalibrationFailed, c.result != 0);
    EXPECT_EQ(TraceReads() > 0, c.result != 0);
}

// Values exactly on a limit pass: 7.0 and 13.0 in colour, 5.0 and 15.0 with the defaults. In the
// grey case 7.75 at index 5 lies below 8 and marks camera 5 / 3 = 1. Dpi mode 3, colour mode 2 and
// missing settings each lead to the default limits and the warning.
const LimitCase kLimitCases[] = {
    {"ColourModeLimits", true, 1, 1, {7.0, 10.0, 13.0, 9.5, 12.25, 8.0}, 0, "BlackLevelLowLimit 7.00, BlackLevelHighLimit 13.00",
     false, {}},
    {"GrayModeLimits", true, 1, 0, {8.0, 12.0, 10.0, 10.0, 10.0, 7.75}, 0x823704E9,
     "BlackLevelLowLimit 8.00, BlackLevelHighLimit 12.00", false, {1}},
    {"AboveAndBelow", true, 1, 1, {13.5, 10.0, 10.0, 10.0, 6.5, 10.0}, 0x823704E9,
     "BlackLevelLowLimit 7.00, BlackLevelHighLimit 13.00", false, {0, 1}},
    {"DpiMode3FallsBack", true, 3, 1, {5.0, 15.0, 10.0, 10.0, 10.0, 10.0}, 0,
     "BlackLevelLowLimit 5.00, BlackLevelHighLimit 15.00", true, {}},
    {"ColourMode2FallsBack", true, 1, 2, {4.5, 15.0, 10.0, 10.0, 10.0, 15.5}, 0x823704E9,
     "BlackLevelLowLimit 5.00, BlackLevelHighLimit 15.00", true, {0, 1}},
    {"WithoutSettings", false, 1, 1, {6.0, 6.0, 6.0, 14.0, 14.0, 14.0}, 0,
     "BlackLevelLowLimit 5.00, BlackLevelHighLimit 15.00", true, {}},
};
// The case's text becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Blocks, BlackLevelLimits, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.what); });

// The bad value is the fifth of six. The line for colour 2 after it shows that the comparison goes
// on after a failure.
TEST_F(BlackLevelCheckTest, AFailingValueIsLoggedWithItsCameraLetter)
{
    Answer(Block(2, 3, 1, 1, {10.0, 10.0, 10.0, 10.0, 20.0, 10.0}));
    Calibration cal(&m_s, 1);
    cal.m_ptrSettings = &m_settings;
    EXPECT_EQ(static_cast<uint32_t>(cal.CheckBlackLevels()), 0x823704E9u);
    EXPECT_TRUE(Logged("  Camera B, color 1: 20.00 FAILED"));
    EXPECT_TRUE(Logged("  Camera B, color 2: 10.00"));
}

TEST_F(BlackLevelCheckTest, ABlockWithoutAResultOrAFailedReadEndsBeforeTheHeader)
{
    // The three ways to end early differ in their outcome: no result is a pass with 0, a failed
    // read returns its own code, and a short read returns 2. The last two also set the failed
    // flag. The short block is filled with ones so that it cannot pass for an empty one.
    struct Case {
        const char* what;
        Bytes block;
        int code;
        int result;
        bool failed;
    } cases[] = {
        {"NoResult", Bytes(512, 0), 0, 0, false},
        {"ReadFails", Block(2, 3, 1, 1, std::vector<double>(6, 10.0)), 0x0B4E, 0x0B4E, true},
        // A short read is a check condition of the scanner wrapper.
        {"ShortRead", Bytes(100, 1), 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer(c.block, c.code);
        // Each case logs to a file of its own. Otherwise a line from an earlier case could satisfy
        // or break the checks of a later one.
        SetLogFile(m_log = m_root.sub(std::string(c.what) + ".log"));
        Calibration cal(&m_s, 1);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.CheckBlackLevels(), c.result);
        EXPECT_FALSE(LoggedContaining("BlackLevel cams"));
        EXPECT_EQ(cal.m_bCalibrationFailed, c.failed);
    }
}

TEST_F(BlackLevelCheckTest, OnlyTheValuesInsideTheBlockAreCompared)
{
    // The counts in the header are single bytes, so they can claim up to 255 * 255 = 65025 values
    // where 122 fit. 61 cameras with 2 colours give exactly 122 and must not warn. A null warning
    // means that no block warning may be logged.
    struct Case {
        const char* what;
        int cameras, colours;
        int compared;
        const char* warning;
    } cases[] = {
        {"AllCamerasAndColours", 255, 255, 122, "WARNING: Black level block holds 122 of 65025 values; the rest is not compared"},
        {"NoCameras", 0, 3, 0, "WARNING: Black level block without values (cams 0, colors 3)"},
        {"NoColours", 4, 0, 0, "WARNING: Black level block without values (cams 4, colors 0)"},
        {"ExactlyFull", 61, 2, 122, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every value in the block is in range; beyond the block there is nothing.
        Answer(Block(c.cameras, c.colours, 1, 1, std::vector<double>(200, 10.0)));
        SetLogFile(m_log = m_root.sub(std::string(c.what) + ".log"));
        Calibration cal(&m_s, 1);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.CheckBlackLevels(), 0);
        const auto lines = LogLines();
        // Searching backwards from position 0 is a "starts with" test. It counts the value lines
        // whether or not they end in FAILED.
        const auto values = std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("  Camera ", 0) == 0; });
        EXPECT_EQ(values, c.compared);
        if (c.warning)
            EXPECT_TRUE(Logged(c.warning));
        else
            EXPECT_FALSE(LoggedContaining("WARNING: Black level block"));
    }
}

TEST_F(BlackLevelCheckTest, ABlockCutShortComparesOnlyTheValuesItHolds)
{
    Calibration cal(&m_s, 1);
    cal.m_ptrSettings = &m_settings;
    // Four cameras, three colours: the sixth value is the last that fits in 48 bytes.
    const Bytes block = Block(4, 3, 1, 1, std::vector<double>(12, 30.0));
    // (48 - 24) / 4 = 6 values, which are cameras A and B with three colours each. All levels are
    // 30.0, so reading past the given length would also mark camera C, index 2, which is checked
    // below.
    EXPECT_EQ(static_cast<uint32_t>(cal.CheckBlackLevelBlock(block.data(), 48)), 0x823704E9u);
    EXPECT_TRUE(Logged("WARNING: Black level block holds 6 of 12 values; the rest is not compared"));
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(2));
    // With 10 bytes even the header is incomplete. This call and the one with a null pointer
    // return 0, although the same object has just reported a failure.
    EXPECT_EQ(cal.CheckBlackLevelBlock(block.data(), 10), 0) << "no count fits: nothing compared";
    EXPECT_EQ(cal.CheckBlackLevelBlock(nullptr, 512), 0);
}

// ---- full or reused K-plate detection ----

class KPlateModeTest : public BlackLevelCheckTest {
protected:
    // Modes at page 0xC1 byte 125 with their resolutions from byte 135 on.
    void SetModes(const std::vector<int>& dpis)
    {
        // Bit i announces mode i and its resolution lies at byte 135 + 2 * i. For 300, 600 and
        // 1200 the bits are 7 and the resolutions stand at 135, 137 and 139. One byte of bits
        // leaves room for eight modes.
        uint8_t bits = 0;
        for (size_t i = 0; i < dpis.size(); ++i) {
            bits = static_cast<uint8_t>(bits | 1u << i);
            SetBE16(0xC1, 135 + 2 * static_cast<int>(i), static_cast<uint16_t>(dpis[i]));
        }
        Page(0xC1, 125) = bits;
    }
};

TEST_F(KPlateModeTest, TheFullDetectionRunsAtTheHighestModeThatIsNotSkipped)
{
    // The skip value is a bit mask over the modes. With 300, 600 and 1200, a skip of 4 removes
    // 1200 and makes 600 the full one, while 6 leaves 300. If every mode is skipped (7, or 1 with
    // a single mode), the lowest mode still gets the full detection. A skip of 2 changes nothing,
    // since 1200 remains.
    struct Case {
        std::vector<int> modes;
        int skip;
        int dpi;
        bool full;
    } cases[] = {
        {{600}, 0, 600, true},          {{600}, 1, 600, true},
        {{300, 600, 1200}, 0, 1200, true}, {{300, 600, 1200}, 0, 600, false},
        {{300, 600, 1200}, 4, 600, true},  {{300, 600, 1200}, 4, 1200, false},
        {{300, 600, 1200}, 6, 300, true},  {{300, 600, 1200}, 7, 300, true},
        {{300, 600, 1200}, 2, 1200, true}, {{300, 600, 1200}, 7, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.modes.size() << " modes, skip " << c.skip << ", " << c.dpi << " dpi");
        SetModes(c.modes);
        SetBE32(0xC3, 8, static_cast<uint32_t>(c.dpi));
        // Inquiry pages stay cached in the scanner object, so each case needs a new one to see the
        // modes and dpi just set.
        CScanner s;
        s.AttachHandle(100);
        Calibration cal(&s, 1);
        m_settings.SkipDpiMode = c.skip;
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.IsFullKPlateDetection(), c.full);
    }
}

// 600 dpi is not the highest of the three modes, so the detection wants a kept result, and the
// fixture has just cleared it.
TEST_F(KPlateModeTest, AReuseBeforeAnyFullDetectionReturns0AndChangesNothing)
{
    SetModes({300, 600, 1200});
    SetBE32(0xC3, 8, 600);
    Calibration cal(&m_s, 1);
    cal.m_ptrSettings = &m_settings;
    cal.m_iErrorNo = 0;
    // Drops the commands recorded so far. After this only inquiry reads are allowed, which rules
    // out a scan, a window or a write.
    TakeCommands();
    EXPECT_EQ(cal.Detect_K_Plate(), 0);
    EXPECT_EQ(cal.m_iErrorNo, 0);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    for (const Command& c : TakeCommands())
        EXPECT_TRUE(c.op == "inquiry" || c.op == "page") << c.op;
    // A reference of 0 or less is how the tests recognise that no result is kept.
    EXPECT_LE(GetKeptKPlateResult().reference, 0.0);
}

TEST_F(KPlateModeTest, ThePaperGoesToTheMiddleOfTheBlackPatch)
{
    Calibration cal(&m_s, 1);
    EXPECT_EQ(cal.KPlatePaperPosition(), 15600);
    cal.m_SheetInfo.BlackPatch.Set(true, 0.5, 30.0, 6.0, 1.0);
    EXPECT_EQ(cal.KPlatePaperPosition(), 7800);
    cal.m_SheetInfo.BlackPatch.Set(true, 0.5, 30.0, 6.0, 0.5);
    EXPECT_EQ(cal.KPlatePaperPosition(), 7500);
    cal.m_SheetInfo.BlackPatch.Set(true, 0.5, 30.0, 6.0, 0.0015);
    EXPECT_EQ(cal.KPlatePaperPosition(), 7200) << "truncated";
}

// The detection both returns a non-zero code and stores its own error, whose low part 0x3D4 is
// 980. No scan may start once the window was refused.
TEST_F(KPlateModeTest, AWindowThatCannotBeSetGives980AndItsCode)
{
    Calibration cal(&m_s, 1);
    cal.m_ptrSettings = &m_settings;
    m_s.m_bPaperHandlingOff = true;
    m_scanner.setWindowResult = 0x0B4E;
    const int result = cal.Detect_K_Plate();
    EXPECT_NE(result, 0);
    EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x843703D4u);
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
}

// ---- the K-plate step over exact scanner answers ----

// A grey CCD scanner of two cameras of 1000 pixels at 600 dpi whose line
// the test draws: black areas at camera positions 10-49, white elsewhere,
// the left K-plate's dark lines inward from camera A's black area and the
// right one's inward from the line's end. The image reads answer the line
// only while a scan runs (a reset of the scan system drains nothing).
class KPlateScriptTest : public KPlateModeTest {
protected:
    static constexpr int kPixels = 1000;
    void SetUp() override
    {
        KPlateModeTest::SetUp();
        SetColour(false);
        SetCameraPixels(2, kPixels);
        Page(0xC6, 90) = 0;
        m_s.m_bPaperHandlingOff = true;
        // Buffer 235 item 6: start and width of each camera's black area.
        m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
            if (id != 235 || length < 2 || out[1] != 6)
                return -1;
            std::memset(out, 0, static_cast<size_t>(length));
            out[1] = 6;
            // The highest byte written for camera c is 5 + 4 * c, hence the test against the
            // length: the second camera's entry needs a buffer of 10 bytes.
            for (int c = 0; c < 2 && 6 + 4 * c <= length; ++c) {
                out[3 + 4 * c] = 10;
                out[5 + 4 * c] = 40;
            }
            return 0;
        };
        // Two big-endian pixel counts, one per camera: 1000 is 3 * 256 + 232.
        m_scanner.lastRead[0xFF << 16 | 2] = {0, {kPixels >> 8, kPixels & 0xFF, kPixels >> 8, kPixels & 0xFF}};
        // The line is copied at the moment of the scan command, so a test must finish drawing
        // before it starts the detection. The send with 0x80 and 2 takes the picture away again.
        m_scanner.onCommand = [this](const Command& c) {
            if (c.op == "scan")
                m_scanner.lastRead[0] = {0, m_line};
            if (c.op == "send" && c.a == 0x80 && c.b == 2)
                m_scanner.lastRead.erase(0);
        };
        // Comes last so that the recorded commands and results of the set-up are cleared as well.
        Fresh();
    }
    // The line as drawn above, no failures, no calculations, nothing recorded or kept.
    void Fresh()
    {
        m_scanner.sendResult = 0;
        m_scanner.objectPositionResult = 0;
        m_scanner.failBuffer.clear();
        m_scanner.lastRead.erase(0);
        m_scanner.commands.clear();
        Page(0xC1, 124) = 0;
        ResetKeptKPlateResult();
        CCamera::ResetGlobalCameraFailed();
        // Both cameras lie in one line of 2000 pixels: camera A from 0, camera B from 1000.
        m_line.assign(2 * kPixels, 200);
        Paint(0, 50, 10);
        Paint(kPixels, kPixels + 50, 10);
        for (int at : {100, 130, 160})
            Paint(at, at + 8, 20);
        for (int at : {1900, 1870, 1840})
            Paint(at, at + 8, 20);
    }
    // The range is half open, so Paint(100, 108, 20) darkens pixels 100 to 107. The end must not
    // exceed the line's length; it is not checked.
    void Paint(int from, int to, uint8_t level)
    {
        for (int i = from; i < to; ++i)
            m_line[static_cast<size_t>(i)] = level;
    }
    Bytes m_line;
};

TEST_F(KPlateScriptTest, KPlatesOrLinesThatAreNotFoundGiveTheirErrors)
{
    // Each drawing changes the fresh line just enough for one stage to fail: the left plate, the
    // right plate, then the search for the single lines. Painting 1800 to 1949 white wipes out all
    // three right lines, which span 1840 to 1907.
    struct Case {
        const char* what;
        std::function<void()> draw;
        uint32_t error;
        const char* logged;
    } cases[] = {
        // White 12 over black 10: the limit 11 lies below 15.
        {"DimLeftKPlate", [this] { Paint(50, 1000, 12); }, 0x823703D5,
         "C3X_KPlate::Find_Position ERROR_3X_K_NOT_FOUND (iLimit)"},
        {"NoRightLines", [this] { Paint(1800, 1950, 200); }, 0x823703D6,
         "C3X_KPlate::Find_Position ERROR_3X_K_NOT_FOUND (1)"},
        // The first two dips only just below the walk's limit and one dark
        // pixel among them: the line search finds that pixel and no second line.
        {"LinesTooFaint",
         [this] {
             Paint(100, 108, 130);
             Paint(130, 138, 130);
             Paint(80, 81, 0);
         },
         0x823703D7, "C3X_KPlate::Find_Lines eError 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        SetLogFile(m_log = m_root.sub(std::string(c.what) + ".log"));
        c.draw();
        Calibration cal(&m_s, 1);
        cal.m_ptrSettings = &m_settings;
        // A plate that is not found is no failed call: the return value stays 0, and the error
        // shows in the error number and the failed flag.
        EXPECT_EQ(cal.Detect_K_Plate(), 0);
        EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), c.error);
        EXPECT_TRUE(cal.m_bCalibrationFailed);
        EXPECT_TRUE(LoggedContaining(c.logged)) << c.logged;
        EXPECT_LE(GetKeptKPlateResult().reference, 0.0);
        // Nothing was written to the scanner's K-plate items.
        for (const Command& w : m_scanner.Of("writebuffer"))
            EXPECT_NE(w.b, 235);
        EXPECT_GE(m_scanner.Count("scan"), 1u);
    }
}

TEST_F(KPlateScriptTest, TheReuseDividesThePositionsByTheIntegerRatioAndTheCentreByTheRealOne)
{
    // Modes of 400 and 1000 dpi: the kept result of 1000 dpi at 400 dpi is
    // 2.5 times too large; the positions are divided by 2, the centre by 2.5.
    SetModes({400, 1000});
    SetBE32(0xC3, 8, 400);
    Page(0xC1, 128) = 5;  // corrects the windows from the centre
    // In order: the reference centre, the first and last position of the left and of the right
    // K-plate, the resolution and the scanner handle. The handle must match the attached scanner's
    // 100, or the result is not reused.
    KeepKPlateResult({301.0, 20, 180, 3841, 3999, 1000, 100});
    // Distance value 10 (item 13); the windows stay as they are for every read.
    const Bytes windows = {0, 100, 3, 132, 0, 100, 3, 32};
    // Replaces the hook from the set-up, so it has to answer the black areas of item 6 again
    // besides the windows and the distance.
    m_scanner.readHook = [windows](int id, int, int length, uint8_t* out) {
        if (id == 146) {
            std::memset(out, 0, static_cast<size_t>(length));
            std::copy_n(windows.begin(), std::min<size_t>(windows.size(), static_cast<size_t>(length)), out);
            return 0;
        }
        if (id != 235 || length < 2)
            return -1;
        const int item = out[1];
        std::memset(out, 0, static_cast<size_t>(length));
        out[1] = static_cast<uint8_t>(item);
        if (item == 13 && length >= 4)
            out[3] = 10;
        for (int c = 0; item == 6 && c < 2 && 6 + 4 * c <= length; ++c) {
            out[3 + 4 * c] = 10;
            out[5 + 4 * c] = 40;
        }
        return 0;
    };
    CScanner s;
    s.AttachHandle(100);
    s.m_bPaperHandlingOff = true;
    ASSERT_TRUE(s.IsFamilyGroup2());
    Calibration cal(&s, 1);
    cal.m_ptrSettings = &m_settings;
    ASSERT_FALSE(cal.IsFullKPlateDetection());
    EXPECT_EQ(cal.Detect_K_Plate(), 0);
    EXPECT_EQ(cal.m_iErrorNo, 0);

    // Camera A's window: distance 10 after the centre 301 / 2.5 = 120.4.
    const auto writes = m_scanner.Of("writebuffer");
    const auto window = std::find_if(writes.begin(), writes.end(), [](const Command& c) { return c.b == 146; });
    ASSERT_NE(window, writes.end());
    ASSERT_GE(window->data.size(), 12u);
    // 120.4 + 10 = 130.4 is cut to 130. The window started at 100, so it moves by 30. A centre
    // divided by the integer ratio would give 150.5 + 10 and a different start.
    EXPECT_EQ(window->data[0] << 8 | window->data[1], 130);
    EXPECT_EQ(window->data[6] << 8 | window->data[7], 130) << "every window moves by the same 30";
    // The K-plate ranges: 20..180 / 2 and (3841..3999) / 2 in camera B's positions.
    const auto item = [&](int number) {
        for (const Command& c : writes)
            if (c.b == 235 && c.data.size() == 6 && c.data[1] == number)
                return c.data;
        return Bytes{};
    };
    const Bytes left = item(2), right = item(4);
    ASSERT_EQ(left.size(), 6u);
    ASSERT_EQ(right.size(), 6u);
    // An item holds a start and a count with both ends included. Left: 20 / 2 = 10 and 180 / 2 =
    // 90, so 90 - 10 + 1 = 81. Right: 3841 / 2 = 1920 and 3999 / 2 = 1999, so 80 pixels, starting
    // at 920 within camera B.
    EXPECT_EQ(left[2] << 8 | left[3], 10);
    EXPECT_EQ(left[4] << 8 | left[5], 81);
    EXPECT_EQ(right[2] << 8 | right[3], 1920 - kPixels);
    EXPECT_EQ(right[4] << 8 | right[5], 80);
    // The kept result stays the full detection's.
    EXPECT_EQ(GetKeptKPlateResult().resolution, 1000);
    EXPECT_EQ(GetKeptKPlateResult().reference, 301.0);
}

TEST_F(KPlateScriptTest, AReuseAboveTheKeptResolutionScalesThePositionsUp)
{
    // The full detection ran at 300 dpi (600 skipped); a detection at 600
    // dpi would divide by an integer ratio of 0.
    SetModes({300, 600});
    SetBE32(0xC3, 8, 600);
    // Bit 1 skips the 600 dpi mode, which makes 300 dpi the full detection and 600 dpi a reuse.
    m_settings.SkipDpiMode = 2;
    KeepKPlateResult({60.0, 10, 45, 960, 999, 300, 100});
    const Bytes windows = {0, 100, 3, 132, 0, 100, 3, 32};
    m_scanner.readHook = [windows](int id, int, int length, uint8_t* out) {
        std::memset(out, 0, static_cast<size_t>(length));
        if (id == 146)
            std::copy_n(windows.begin(), std::min<size_t>(windows.size(), static_cast<size_t>(length)), out);
        return id == 146 || id == 235 ? 0 : -1;
    };
    CScanner s;
    s.AttachHandle(100);
    s.m_bPaperHandlingOff = true;
    Calibration cal(&s, 1);
    cal.m_ptrSettings = &m_settings;
    ASSERT_FALSE(cal.IsFullKPlateDetection());
    cal.Detect_K_Plate();
    EXPECT_TRUE(Logged("WARNING: K-plate result of 300 dpi scaled up to 600 dpi"));
    Bytes left;
    for (const Command& c : m_scanner.Of("writebuffer"))
        if (c.b == 235 && c.data.size() == 6 && c.data[1] == 2)
            left = c.data;
    ASSERT_EQ(left.size(), 6u);
    // The ratio is applied the other way round: 10 * 2 = 20 and 45 * 2 = 90, so the count is 90 -
    // 20 + 1 = 71.
    EXPECT_EQ(left[2] << 8 | left[3], 20);
    EXPECT_EQ(left[4] << 8 | left[5], 71);
}

TEST_F(KPlateScriptTest, AnotherScannersKeptResultIsNotReused)
{
    SetModes({300, 600});
    SetBE32(0xC3, 8, 300);
    // Apart from handle 101 this result would be usable, as 600 dpi halves evenly to 300. The
    // handle alone keeps it from being reused, and the detection ends quietly with 0, a warning
    // and no scan.
    KeepKPlateResult({301.0, 20, 180, 3841, 3999, 600, 101});
    CScanner s;
    s.AttachHandle(100);
    s.m_bPaperHandlingOff = true;
    Calibration cal(&s, 1);
    cal.m_ptrSettings = &m_settings;
    m_scanner.commands.clear();
    EXPECT_EQ(cal.Detect_K_Plate(), 0);
    EXPECT_EQ(cal.m_iErrorNo, 0);
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
    EXPECT_TRUE(Logged("WARNING: the kept K-plate result belongs to another scanner (handle 101, not 100): not reused"));
    EXPECT_EQ(GetKeptKPlateResult().scannerHandle, 101);
}

TEST_F(KPlateScriptTest, AReuseWithoutPictureDataGives980)
{
    SetModes({300, 600});
    SetBE32(0xC3, 8, 300);
    KeepKPlateResult({301.0, 20, 180, 3841, 3999, 600, 100});
    // The scan delivers 100 bytes where one line needs 2000. Unlike a refused window, this returns
    // 0 and shows in the error number and the failed flag only.
    m_line.assign(100, 200);  // one block of 100 bytes
    CScanner s;
    s.AttachHandle(100);
    s.m_bPaperHandlingOff = true;
    Calibration cal(&s, 1);
    cal.m_ptrSettings = &m_settings;
    EXPECT_EQ(cal.Detect_K_Plate(), 0);
    EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x843703D4u);
    EXPECT_TRUE(cal.m_bCalibrationFailed);
    for (const Command& w : m_scanner.Of("writebuffer"))
        EXPECT_NE(w.b, 235) << "no range and no level written";
}

TEST_F(KPlateScriptTest, APreparationCallThatFailsEndsTheDetectionWithItsCode)
{
    // The cases follow the order of the preparation. Each failing call hands its code straight
    // back as the return value, and the error number stays 0. The last two need the calculation
    // byte switched on, because otherwise buffers 225 and 61 are not written.
    struct Case {
        const char* what;
        std::function<void()> fail;
        int code;
    } cases[] = {
        {"ResetScanSystem", [this] { m_scanner.sendResult = 0x0B4E; }, 0x0B4E},
        {"PositionPaper", [this] { m_scanner.objectPositionResult = 0x3A85; }, 0x3A85},
        {"CalculationList",
         [this] {
             Page(0xC1, 124) = 1;
             m_scanner.failBuffer[225] = 0x0B4F;
         },
         0x0B4F},
        {"GrayToneMatch",
         [this] {
             Page(0xC1, 124) = 1;
             m_scanner.failBuffer[61] = 0x0B50;
         },
         0x0B50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's failure, so that the code returned belongs to the current
        // one.
        Fresh();
        c.fail();
        // A scanner that reads the pages as they are now.
        CScanner s;
        s.AttachHandle(100);
        s.m_bPaperHandlingOff = true;
        Calibration cal(&s, 1);
        cal.m_ptrSettings = &m_settings;
        EXPECT_EQ(cal.Detect_K_Plate(), c.code);
        EXPECT_EQ(cal.m_iErrorNo, 0);
        EXPECT_EQ(m_scanner.Count("scan"), 0u);
        EXPECT_EQ(m_scanner.Count("setwindow"), 0u);
    }
}

TEST_F(KPlateScriptTest, WithCalculationsTheListGetsEntry7AndTheGrayToneMatchGoesOff)
{
    Page(0xC1, 124) = 1;
    Calibration cal(&m_s, 1);
    cal.m_ptrSettings = &m_settings;
    cal.Detect_K_Plate();
    const auto writes = m_scanner.Of("writebuffer");
    const auto list = std::find_if(writes.begin(), writes.end(), [](const Command& c) { return c.b == 225; });
    ASSERT_NE(list, writes.end());
    // The default list with entry 7 switched on, bit by bit.
    AddList expected;
    CScanner().InitCalculations(&expected);
    expected.entry[7] = true;
    uint8_t bits[2] = {};
    // Entry i goes to byte i / 8, bit i % 8, so entry 7 is the top bit 0x80 of the first byte. Two
    // bytes hold at most 16 entries.
    for (int i = 0; i < AddList::kCount; ++i)
        if (expected.entry[i])
            bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | 1u << (i % 8));
    ASSERT_EQ(list->data.size(), 2u);
    EXPECT_EQ(list->data[0], bits[0]);
    EXPECT_EQ(list->data[1], bits[1]);
    EXPECT_TRUE(list->data[0] & 0x80);
    EXPECT_TRUE(LoggedContaining("CScanner::EnableCalculations called from CPCAidedBasicCalibration::Detect_K_Plate ("))
        << "the caller text";
    const auto tone = std::find_if(writes.begin(), writes.end(), [](const Command& c) { return c.b == 61; });
    ASSERT_NE(tone, writes.end());
    ASSERT_FALSE(tone->data.empty());
    EXPECT_EQ(tone->data[0], 0);
    // Both iterators point into the same recorded list, so this compares the order of sending: the
    // calculation list goes out before the gray tone match is switched off.
    EXPECT_LT(list - writes.begin(), tone - writes.begin());
}

}  // namespace
}  // namespace basiccaltest
