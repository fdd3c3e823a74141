// The light profiles computed from the area line sums on the scripted
// stand-in: the offset and level encodings, the missing buffers, the
// saturation checks, the CSV files and the uploaded bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BasicCalRig.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "results/ResultsBasicCalibration.h"

namespace basiccaltest {
namespace {

// The tests reach both cameras through plain line positions: 0 to 399 belong to camera 0 and 400
// to 799 to camera 1.
constexpr int kPixels = 400;  // per camera, two cameras
// Length of a gray line and of one uploaded table. The colour area buffers are interleaved and
// hold 3 * kLine sums, with colour c of pixel i at 3 * i + c.
constexpr int kLine = 2 * kPixels;

class BufferProfiles : public BasicCalTest {
protected:
    // The pixel count goes into the inquiry data first and the cached pages are dropped
    // afterwards, so that a calibration object made later works with lines of 800 pixels.
    void SetUp() override
    {
        BasicCalTest::SetUp();
        SetCameraPixels(2, kPixels);
        m_s.ClearInquiryPages();
    }

    // Brings an object to the state the save step needs. SetUpBuffers comes first because it sets
    // the line length and provides the area buffers that the Fill helpers write to. The references
    // of 200 and 10 give the divisor 190 used in the worked numbers of these tests.
    void Prepare(CPCAidedBasicCalibration& cal)
    {
        ASSERT_EQ(cal.SetUpBuffers(3), 0);
        ASSERT_EQ(cal.m_iLinePixels, kLine);
        const std::string folder = m_root.sub("out");
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(cal.SetOutputFolder(folder));
        for (int c = 0; c < 3; ++c) {
            cal.m_dWhiteRefRgb[c] = 200.0;
            cal.m_dBlackRefRgb[c] = 10.0;
        }
        cal.m_dWhiteRefGray = 200.0;
        cal.m_dBlackRefGray = 10.0;
    }

    // Every element of the area: sums of `lines` lines of `mean`.
    static void Fill(int32_t* sums, int elements, int32_t& count, int lines, double mean)
    {
        // The buffers hold whole-number sums, so a mean survives exactly only if mean * lines is
        // whole: 12.4 over 10 lines is 124, while 7.875 needs 8 lines to give 63.
        for (int i = 0; i < elements; ++i)
            sums[i] = static_cast<int32_t>(std::lround(mean * lines));
        // The count has to match the sums, since the save step divides by it to get the mean back.
        // A buffer that is never filled keeps the count that marks it as missing.
        count = lines;
    }

    void FillColour(CPCAidedBasicCalibration& cal, double white, double black)
    {
        Fill(cal.m_pWhiteAreaBuffer_RGB, 3 * kLine, cal.m_iCountLine_White_RGB, 10, white);
        Fill(cal.m_pBlackAreaBuffer_RGB, 3 * kLine, cal.m_iCountLine_Black_RGB, 10, black);
    }
    void FillGray(CPCAidedBasicCalibration& cal, double white, double black)
    {
        Fill(cal.m_pWhiteAreaBuffer_GRAY, kLine, cal.m_iCountLine_White_GRAY, 10, white);
        Fill(cal.m_pBlackAreaBuffer_GRAY, kLine, cal.m_iCountLine_Black_GRAY, 10, black);
    }

    // The uploaded profile bytes by (kind, colour code), cameras in order.
    std::map<std::pair<int, int>, std::vector<uint8_t>> Uploads()
    {
        // Kind is the upper part of the buffer offset and colour code its low byte. As the tests
        // read them, kind 0 is the level or the high byte of the gain, 1 the background level or
        // the low byte of the gain, 2 the offset and 3 its low table. Codes 0 to 2 are the colours
        // and 3 is gray.
        std::map<std::pair<int, int>, std::vector<uint8_t>> out;
        for (const Command& c : m_scanner.Of("writebuffer")) {
            if (c.b != CPCAidedBasicCalibration::kProfileBuffer)
                continue;
            auto& bytes = out[{c.offset >> 16, c.offset & 0xFF}];
            // Several writes to the same key are joined in the order they were sent, so a table
            // sent in parts is compared as one line of 800 bytes. A table sent twice would show up
            // as a doubled size.
            bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        }
        return out;
    }

    using UploadMap = std::map<std::pair<int, int>, std::vector<uint8_t>>;
    // A table that was never sent comes back as an empty vector, because operator[] adds the key.
    // Checks with count() or empty() must therefore run before Up is asked for the same key.
    static const std::vector<uint8_t>& Up(UploadMap& uploads, int kind, int code) { return uploads[{kind, code}]; }

    // A file that cannot be opened gives an empty list, which is why callers assert the number of
    // lines before they index into it.
    std::vector<std::string> FileLines(const std::string& path)
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

TEST_F(BufferProfiles, OffsetAndLevelFromTheStraightLine)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    // Off = (200 * 12.4 - 210 * 10) / 190 = 2: v = 8 -> register -8; level 208.
    FillColour(cal, 210.0, 12.4);
    FillGray(cal, 210.0, 12.4);
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    for (int c = 0; c < 4; ++c) {
        // The first pixel lies in camera 0 and the last in camera 1, so both ends of the line must
        // follow the same formula.
        for (int i : {0, kLine - 1}) {
            EXPECT_NEAR(cal.m_pdOffsetProfile[c][i], 2.0, 1e-9) << c;
            EXPECT_NEAR(cal.m_pdLevelProfile[c][i], 208.0, 1e-9) << c;
        }
    }
    auto uploads = Uploads();
    for (int code : {0, 1, 2}) {
        ASSERT_EQ(Up(uploads, 2, code).size(), static_cast<size_t>(kLine)) << code;
        // 0xF8 is -8 as a signed byte: the offset of 2 is taken in quarter steps and negated. The
        // level is the white mean less the offset, 210 - 2 = 208.
        EXPECT_EQ(Up(uploads, 2, code)[5], 0xF8) << code;
        EXPECT_EQ(Up(uploads, 0, code)[5], 208) << code;
        // The low table goes up in every case.
        EXPECT_EQ(Up(uploads, 3, code).size(), static_cast<size_t>(kLine)) << code;
    }
    EXPECT_FALSE(cal.m_bCalibrationFailed);
    EXPECT_NEAR(cal.m_pdFilteredBlack[1][3], 12.4, 1e-9);

    // Two heading lines come before the rows, one row per pixel, which makes 802 lines. A row
    // shows the offset in quarter steps before rounding and then the signed register value.
    const auto lines = FileLines(std::string(cal.m_szOutputFolder) + "/Offset_RED_600dpi.csv");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "REDOffset ; iREDOffset");
    EXPECT_EQ(lines[2], "8.000; -8");
    EXPECT_EQ(lines.size(), 2u + kLine);
    const auto level = FileLines(std::string(cal.m_szOutputFolder) + "/Level_GRAY_600dpi.csv");
    ASSERT_GE(level.size(), 3u);
    EXPECT_EQ(level[1], "GRAYLevel");
    EXPECT_EQ(level[2], "208");
}

struct OffsetCase {
    const char* what;
    bool gray;
    double black;  // with the light off: the offset itself
    int code;
    // Expected entry of m_pdOffsetProfile. An offset that fits the register stays as computed; a
    // limited one is replaced by the register value divided by 4, with the register's sign.
    double stored;
};

class OffsetLimits : public BufferProfiles, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(OffsetLimits, NonZoEncoding)
{
    const OffsetCase& c = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    // The encoding of every pixel alike: the share of clipped pixels is the
    // ClipShare cases' matter.
    cal.m_dLimitOffsetProfileClippedPercent = 100.0;
    // With the light off the black mean is taken as the offset directly, without the straight line
    // through the references, so a case can name its offset outright.
    cal.m_bBlackWithLightOff = true;
    // One of the two channels stays empty in every case here, and the partial setting lets the
    // save step accept that and return 0.
    cal.m_bPartialCalibration = true;
    // White levels far from the offset: the white buffer must not matter.
    if (c.gray) {
        // Eight lines keep the half-step cases exact: 7.875 * 8 = 63, and 63 / 8 * 4 is again
        // 31.5. Ten lines would round the sum to 79 and lose the half.
        Fill(cal.m_pWhiteAreaBuffer_GRAY, kLine, cal.m_iCountLine_White_GRAY, 8, 250.0);
        Fill(cal.m_pBlackAreaBuffer_GRAY, kLine, cal.m_iCountLine_Black_GRAY, 8, c.black);
    } else {
        Fill(cal.m_pWhiteAreaBuffer_RGB, 3 * kLine, cal.m_iCountLine_White_RGB, 8, 250.0);
        Fill(cal.m_pBlackAreaBuffer_RGB, 3 * kLine, cal.m_iCountLine_Black_RGB, 8, c.black);
    }
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    const int colour = c.gray ? 3 : 0;
    EXPECT_NEAR(cal.m_pdOffsetProfile[colour][7], c.stored, 1e-9);
    auto uploads = Uploads();
    const auto& high = Up(uploads, 2, c.gray ? 3 : 0);
    ASSERT_EQ(high.size(), static_cast<size_t>(kLine));
    // The register byte is signed, so it is converted before the comparison; 0xE1 reads as -31.
    EXPECT_EQ(static_cast<int8_t>(high[7]), c.code);
}

// An offset of 7.875 is 31.5 quarter steps. Colour rounds it to 32 and limits it to 31, giving
// -31, while gray may go down to -32 and keeps its stored offset. An offset of -10 gives 40, which
// both limit to 31.
INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetLimits,
    ::testing::Values(OffsetCase{"ColourHalfRoundsAwayThenLimited", false, 31.5 / 4, -31, -31.0 / 4},
                      OffsetCase{"GrayHalfKeptAtMinus32", true, 31.5 / 4, -32, 31.5 / 4},
                      OffsetCase{"ColourPlain", false, 2.0, -8, 2.0},
                      OffsetCase{"ColourNegativeLimited", false, -10.0, 31, 31.0 / 4},
                      OffsetCase{"GrayNegativeLimited", true, -10.0, 31, 31.0 / 4}),
    [](const auto& info) { return std::string(info.param.what); });

struct MissingCase {
    const char* what;
    bool partial;
    bool colourOnly;
    int expected;
};

class MissingColour : public BufferProfiles, public ::testing::WithParamInterface<MissingCase> {};

// Only gray is filled, so the colour line counts are zero. That is a failure unless the
// calibration is partial, and it does not stop the gray profiles from being made; the error is
// returned after they went up.
TEST_P(MissingColour, BothColourCountsZero)
{
    const MissingCase& c = GetParam();
    if (c.colourOnly) {
        Page(0xC1, 8) = 2;
        m_s.ClearInquiryPages();
    }
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    cal.m_bPartialCalibration = c.partial;
    FillGray(cal, 210.0, 12.4);
    EXPECT_EQ(static_cast<uint32_t>(cal.SaveBuffersAsLightProfiles()), static_cast<uint32_t>(c.expected));
    auto uploads = Uploads();
    for (int code : {0, 1, 2}) {
        // Asked with count() because Up would create the very entry whose absence is checked.
        EXPECT_EQ(uploads.count(std::make_pair(2, code)), 0u) << code;
        EXPECT_EQ(uploads.count(std::make_pair(0, code)), 0u) << code;
    }
    // The gray profiles are still made and sent.
    EXPECT_EQ(Up(uploads, 2, 3).size(), static_cast<size_t>(kLine));
    EXPECT_EQ(cal.m_bCalibrationFailed, c.expected != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingColour,
                         ::testing::Values(MissingCase{"Fails", false, false, static_cast<int>(0x84370132u)},
                                           MissingCase{"Partial", true, false, 0},
                                           MissingCase{"ColourOnlyStillFails", false, true,
                                                       static_cast<int>(0x84370132u)}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(BufferProfiles, EqualReferencesFailWithoutDividing)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    FillColour(cal, 210.0, 12.4);
    FillGray(cal, 210.0, 12.4);
    // One colour is enough to stop the step: green keeps a distance of 0.5 between its references
    // instead of 190, and red, blue and gray are not sent either.
    cal.m_dBlackRefRgb[1] = 199.5;
    EXPECT_EQ(static_cast<uint32_t>(cal.SaveBuffersAsLightProfiles()), 0x84370132u);
    EXPECT_TRUE(LoggedContaining("too close"));
    // Every offset profile is made before the first goes up: nothing went.
    EXPECT_TRUE(Uploads().empty());
}

struct ClipShareCase {
    const char* what;
    // At most 100, because the clipped pixels are placed at 100 + 7 * i: i = 99 gives 793, and i =
    // 100 would already leave the line of 800. Larger counts reach into camera 1 as well.
    int clippedGreen;   // pixels of green whose offset the register range clips
    // A negative value leaves the object's own default limit in place; 0.0 is a real setting that
    // tolerates no clipped pixel.
    double limit;       // percent
    bool fails;
};

class ClipShare : public BufferProfiles, public ::testing::WithParamInterface<ClipShareCase> {};

// A colour whose offset is clipped on more than the limit's share of its
// pixels fails the step with the saturation error before any profile of any
// colour goes up; at the limit the profiles go up.
TEST_P(ClipShare, MoreThanTheShareFailsAndSendsNothing)
{
    const ClipShareCase& c = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    cal.m_bBlackWithLightOff = true;
    cal.m_bPartialCalibration = true;
    if (c.limit >= 0.0)
        cal.m_dLimitOffsetProfileClippedPercent = c.limit;
    // A black mean of 2 gives register -8, well inside the range, so the pixels changed below are
    // the only clipped ones.
    FillColour(cal, 210.0, 2.0);
    // Offsets of -10 give register 40, limited to 31.
    for (int i = 0; i < c.clippedGreen; ++i)
        cal.m_pBlackAreaBuffer_RGB[3 * (100 + 7 * i) + 1] = -100;
    const int r = cal.SaveBuffersAsLightProfiles();
    if (c.fails) {
        EXPECT_EQ(static_cast<uint32_t>(r), 0x84370131u);
        EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x84370131u);
        EXPECT_TRUE(LoggedContaining("Offset profile GREEN clipped on " + std::to_string(c.clippedGreen) + " of " +
                                     std::to_string(kLine) + " visible pixels"));
        EXPECT_TRUE(Uploads().empty());
    } else {
        EXPECT_EQ(r, 0);
        auto uploads = Uploads();
        for (int code : {0, 1, 2}) {
            EXPECT_EQ(Up(uploads, 2, code).size(), static_cast<size_t>(kLine)) << code;
            EXPECT_EQ(Up(uploads, 0, code).size(), static_cast<size_t>(kLine)) << code;
        }
    }
}

// The default limit is one percent and is itself still allowed: 8 of 800 pixels pass and 9 fail.
// With the limit at 2 percent the same 9 pixels, 1.125 percent, pass.
INSTANTIATE_TEST_SUITE_P(Cases, ClipShare,
                         ::testing::Values(ClipShareCase{"NoneClipped", 0, -1.0, false},
                                           ClipShareCase{"OnePercentPasses", kLine / 100, -1.0, false},
                                           ClipShareCase{"AboveOnePercentFails", kLine / 100 + 1, -1.0, true},
                                           ClipShareCase{"ManyFail", 90, -1.0, true},
                                           ClipShareCase{"AWiderSettingPasses", kLine / 100 + 1, 2.0, false},
                                           ClipShareCase{"ANoughtSettingFailsOnOne", 1, 0.0, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(BufferProfiles, ZoOffsetRoundingToZeroIsAFloorClip)
{
    // This setting selects the other offset encoding: the offset times a factor, scaled by 256 and
    // split into a high and a low byte, without the change of sign seen in the signed register.
    Page(0xC6, 47) = 1;
    m_s.ClearInquiryPages();
    CResults_BasicCalibration results{};
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_ptrResults = &results;
    Prepare(cal);
    cal.m_bBlackWithLightOff = true;
    cal.m_bPartialCalibration = true;
    // With a single line the sums are the means, so an offset of 3 is simply a sum of 3.
    Fill(cal.m_pWhiteAreaBuffer_RGB, 3 * kLine, cal.m_iCountLine_White_RGB, 1, 200.0);
    Fill(cal.m_pBlackAreaBuffer_RGB, 3 * kLine, cal.m_iCountLine_Black_RGB, 1, 3.0);
    // Pixel 9 of red: v = off * 2 rounds to 0 after the scaling by 256.
    cal.m_pBlackAreaBuffer_RGB[3 * 9] = 0;
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    // The value is 0 before and after the limit, yet the pixel is still logged and counted as
    // clipped.
    EXPECT_TRUE(LoggedContaining("Clipped 1 offset rgb profile pixel 9, color 0: 0 -> 0"));
    EXPECT_EQ(results.m_iOffsetProfileClipped[0][0], 1);
    EXPECT_EQ(results.m_iOffsetProfileClipped[0][1], 0);
    auto uploads = Uploads();
    // 3 * 2 * 256 = 1536: high 6, low 0.
    EXPECT_EQ(Up(uploads, 2, 0)[0], 6);
    EXPECT_EQ(Up(uploads, 3, 0)[0], 0);
    EXPECT_EQ(Up(uploads, 2, 0)[9], 0);
    EXPECT_DOUBLE_EQ(cal.m_dOffsetFactor[0], 2.0);
}

TEST_F(BufferProfiles, GrayWhiteMeanOf245IsSaturated)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    cal.m_bPartialCalibration = true;
    // Camera B has no pixels: its positions are camera A's.
    cal.m_iCameraPixels[1] = 0;
    FillGray(cal, 210.0, 12.4);
    // Over 10 lines this is a mean of exactly 245. Its computed level would be 245 + 0.16 less,
    // about 244.84, and round to 245, so the 255 expected below can come only from the saturation
    // rule.
    cal.m_pWhiteAreaBuffer_GRAY[500] = 2450;
    cal.m_pWhiteAreaBuffer_GRAY[501] = 2449;
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    auto uploads = Uploads();
    const auto& level = Up(uploads, 0, 3);
    ASSERT_EQ(level.size(), static_cast<size_t>(kLine));
    EXPECT_EQ(level[500], 255);
    // 244.9 - 0.16 rounds to 245: below 255 and below the 245.0 mean, kept.
    EXPECT_EQ(level[501], 245);
    EXPECT_TRUE(LoggedContaining("Pixel 500 from dummy camera 1 - using camera 0"));
}

TEST_F(BufferProfiles, SixteenBitGainSendsNoBackground)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    cal.m_b16BitGain = true;
    FillColour(cal, 210.0, 12.4);
    FillGray(cal, 210.0, 12.4);
    Fill(cal.m_pBackGroundBuffer_RGB, 3 * kLine, cal.m_iCountLine_BackGround_RGB, 4, 100.0);
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    // Gain 200 * 4096 / 208 + 0.5 = 3938.96, truncated.
    auto uploads = Uploads();
    // 3938 is 15 * 256 + 98, sent as high byte 15 in kind 0 and low byte 98 in kind 1.
    EXPECT_EQ(Up(uploads, 0, 0)[3], 3938 / 256);
    EXPECT_EQ(Up(uploads, 1, 0)[3], 3938 % 256);
    // Kind 1 carries the low gain bytes here, so there is no room for a background table. One
    // line's length shows that nothing was added to it, and the profile left at 0.0 shows that no
    // background level was computed.
    EXPECT_EQ(Up(uploads, 1, 0).size(), static_cast<size_t>(kLine));
    EXPECT_EQ(cal.m_pdBackgroundLevelProfile[0][3], 0.0);
}

TEST_F(BufferProfiles, BackgroundLevelWithEightBitLevels)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    FillColour(cal, 210.0, 12.4);
    FillGray(cal, 210.0, 12.4);
    Fill(cal.m_pBackGroundBuffer_RGB, 3 * kLine, cal.m_iCountLine_BackGround_RGB, 4, 100.0);
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    // The background is corrected by the same offset as white: 400 / 4 - 2 = 98.
    EXPECT_NEAR(cal.m_pdBackgroundLevelProfile[2][3], 98.0, 1e-9);
    auto uploads = Uploads();
    EXPECT_EQ(Up(uploads, 1, 2)[3], 98);
}

TEST_F(BufferProfiles, CisOffsetsSaturatedFail)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    // Type and page byte are changed after the object was made, so the cached pages must be
    // dropped again before the save step reads them.
    SetType(7);
    Page(0xC1, 124) = 1;  // software scanner: saturation is checked
    m_s.ClearInquiryPages();
    // Offsets of 0: every register byte is 0.
    FillColour(cal, 210.0, 10.0 * 210.0 / 200.0);
    FillGray(cal, 210.0, 12.4);
    const int r = cal.SaveBuffersAsLightProfiles();
    EXPECT_EQ(static_cast<uint32_t>(r), 0x84370131u);
    EXPECT_EQ(static_cast<uint32_t>(cal.m_iErrorNo), 0x84370131u);
    EXPECT_TRUE(Logged("BASIC_CALIBRATION_ERROR_ERROR_SATURATED_LIGHT_PROFILES"));
}

}  // namespace
}  // namespace basiccaltest

namespace basiccaltest {
namespace {

struct GainCeilingCase {
    const char* what;
    // Scanner type as passed to SetType; the two cases expect the same stored gain.
    int type;
};

class GrayGainCeiling : public BufferProfiles, public ::testing::WithParamInterface<GainCeilingCase> {};

// A grey level of 0 (white mean on the offset) is limited at 0.01 and the
// gain it gives stores 65279 on every scanner type.
TEST_P(GrayGainCeiling, StoresFEFF)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Prepare(cal);
    SetType(GetParam().type);
    m_s.ClearInquiryPages();
    cal.m_b16BitGain = true;
    cal.m_bPartialCalibration = true;
    cal.m_bBlackWithLightOff = true;
    // White and black are both 1.0 and the light is off, so the offset is 1 and the level 0. The
    // limit of 0.01 avoids a division by zero, and the gain of 200 * 4096 / 0.01 is far beyond 16
    // bits.
    Fill(cal.m_pWhiteAreaBuffer_GRAY, kLine, cal.m_iCountLine_White_GRAY, 10, 1.0);
    Fill(cal.m_pBlackAreaBuffer_GRAY, kLine, cal.m_iCountLine_Black_GRAY, 10, 1.0);
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), 0);
    EXPECT_DOUBLE_EQ(cal.m_pdLevelProfile[3][4], 0.01);
    auto uploads = Uploads();
    const auto& low = Up(uploads, 1, 3);
    ASSERT_EQ(low.size(), static_cast<size_t>(kLine));
    // 65279 is 0xFEFF, so the low byte is 0xFF and the high byte stops at 0xFE.
    EXPECT_EQ(low[4], 0xFF);
    EXPECT_EQ(Up(uploads, 0, 3)[4], 0xFE);
}

INSTANTIATE_TEST_SUITE_P(Types, GrayGainCeiling,
                         ::testing::Values(GainCeilingCase{"Ccd", 2}, GainCeilingCase{"Cis", 7}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace basiccaltest
