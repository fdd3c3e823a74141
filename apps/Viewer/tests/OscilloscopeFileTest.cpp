// The oscilloscope and MTF recordings as the oscilloscope viewer reads them,
// and the dump folder's listing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "OscilloscopeTestSupport.h"
#include "environment/ConHeader.h"
#include "qln_test_root.h"
#include "viewer/OscilloscopeFile.h"

using namespace qln::viewer;
using osctest::Build;
using osctest::Recording;
namespace fs = std::filesystem;

namespace {

// Builds recordings in memory, runs them through the reader and compares the resulting
// OscilloscopeLoad with what the rule under test demands. Most tests take a default Recording,
// change the fields their rule depends on, and let Build join it with pixel data; Read then hands
// the bytes on under a fixed name. Tests that index pixel arrays first assert the outcome and stop
// there if it is not Shown. The folder tests work on a temporary directory and on bare path
// strings instead. No state is shared between tests, so their order does not matter.
OscilloscopeLoad Read(const std::vector<uint8_t>& bytes) { return ReadOscilloscopeBytes(bytes, "rec.con"); }

struct ColourCase {
    const char* color;
    // Chooses the data as well as the expectation: true passes all three bytes of each pixel,
    // false cuts the data to one byte per pixel.
    bool interleaved;
    int pictureType;
    int shownColor;
};

class ColourRules : public ::testing::TestWithParam<ColourCase> {};

}  // namespace

TEST_P(ColourRules, ArraysAndType) {
    const ColourCase& c = GetParam();
    Recording r;
    r.color = c.color;
    r.corrected = false;
    // 4 cameras of 100 pixels: 300 bytes each as the colour header counts them.
    const std::vector<uint8_t> data = osctest::ColourLines(400, 1);
    // With 400 pixels, the interleaved cases pass 1200 bytes and the single-colour case passes the
    // first 400 of them.
    const OscilloscopeLoad load = Read(Build(r, c.interleaved ? data : std::vector<uint8_t>(data.begin(), data.begin() + 400)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown) << load.error;
    const OscilloscopeRecording& rec = load.recording;
    EXPECT_EQ(rec.pictureType, c.pictureType);
    EXPECT_EQ(rec.shownColor, c.shownColor);
    if (c.interleaved) {
        ASSERT_EQ(rec.width, 400);
        // The arrays hold ten entries more than the 400 pixels, so their size must not be taken
        // for the width.
        ASSERT_EQ(rec.red.size(), 410u);
        ASSERT_EQ(rec.blue.size(), 410u);
        for (int i : {0, 1, 199, 399}) {
            EXPECT_EQ(rec.red[static_cast<size_t>(i)], 1);
            // The green ramp repeats every 200 pixels: index 0 gives 20, 1 gives 21, and 199 and
            // 399 both give 219. A slip of one byte in separating the colours would show here.
            EXPECT_EQ(rec.green[static_cast<size_t>(i)], i % 200 + 20);
            EXPECT_EQ(rec.blue[static_cast<size_t>(i)], 3);
        }
    } else {
        // A single-colour recording keeps its samples in green whatever its colour is called; code
        // that reads red or blue must cope with empty arrays.
        EXPECT_TRUE(rec.red.empty());
        EXPECT_TRUE(rec.blue.empty());
        ASSERT_GE(rec.green.size(), 400u);
        // Neighbouring source bytes must stay neighbours in green, which shows that nothing was
        // split by colour.
        EXPECT_EQ(rec.green[0], data[0]);
        EXPECT_EQ(rec.green[1], data[1]);
        EXPECT_EQ(rec.green[2], data[2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, ColourRules,
                         ::testing::Values(ColourCase{"Red:Green:Blue", true, 2, 1}, ColourCase{"3", true, 2, 1},
                                           ColourCase{"Red", false, 2, 1}));

TEST(OscilloscopeFile, GrayIsPictureTypeOneShownAsGray) {
    Recording r;
    r.color = "Gray";
    // Gray counts one byte per pixel, so 100 bytes are 100 pixels and the four cameras fill the
    // 400 bytes with exactly one line.
    r.cameraBytes = {100, 100, 100, 100};
    std::vector<uint8_t> data(400, 50);
    const OscilloscopeLoad load = Read(Build(r, data));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    EXPECT_EQ(load.recording.pictureType, 1);
    EXPECT_EQ(load.recording.shownColor, 4);
    EXPECT_EQ(load.recording.pixelsAllCameras, 400);
    EXPECT_EQ(load.recording.lineCount, 1);
}

// Leaves corrected at its default, whereas ColourRules sets it to false and expects 1 for the same
// pixel data.
TEST(OscilloscopeFile, ShownColourStartsBlueForACorrectedColourScanner) {
    Recording r;
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(400, 1)));
    EXPECT_EQ(load.recording.shownColor, 2);
}

// Taken together the cases fix the precedence: a wide scanner gives 5 with or without colour, and
// below that colour decides between 4 and 0. The change lies above 43248 and no higher than 48000.
// A width of -1 with colour also ends at 4.
struct GenerationCase {
    int scannerWidth;
    bool colorScanner;
    int generation;
};
class GenerationDefault : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(GenerationDefault, WithoutTheKey) {
    Recording r;
    r.generation = -1;
    r.scannerWidth = GetParam().scannerWidth;
    r.colorScanner = GetParam().colorScanner;
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(400, 1)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    EXPECT_EQ(load.recording.generation, GetParam().generation);
}

INSTANTIATE_TEST_SUITE_P(Widths, GenerationDefault,
                         ::testing::Values(GenerationCase{48000, true, 5}, GenerationCase{60000, false, 5},
                                           GenerationCase{43248, true, 4}, GenerationCase{43248, false, 0},
                                           GenerationCase{-1, true, 4}));

TEST(OscilloscopeFile, MissingKeysAreToldOneBoxEachWithTheirDefaults) {
    Recording r;
    r.cameraCount = 2;
    // One entry for two cameras: camera A's 300 bytes are 100 pixels, which the single data line
    // matches, so the recording can still be shown.
    r.cameraBytes = {300};  // no "CameraBPix="
    r.magnification = false;
    r.scannerWidth = -1;
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(100, 1)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown) << load.error;
    // Compares order and number too. The absent scanner width adds no message; it shows up just as
    // the 8.5 fallback below.
    EXPECT_EQ(load.missing, (std::vector<std::string>{"Missing Information:\nGet Camera B Pix",
                                                      "Missing Information:\nMagnification"}));
    EXPECT_DOUBLE_EQ(load.recording.widthFactor, 8.5);
    EXPECT_EQ(load.recording.magnification[2], 5);
    EXPECT_EQ(load.recording.cameraPixels[1], 0);
}

TEST(OscilloscopeFile, MagnificationOfTwoNumbersIsMissingAndKeepsTheDefaults) {
    Recording r;
    // Turns off the regular line so that the one in extra is the sole Magnification in the header.
    r.magnification = false;
    r.extra = "Magnification=4 8";
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(400, 1)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    EXPECT_EQ(load.missing, std::vector<std::string>{"Missing Information:\nMagnification"});
    // Neither 4 nor 8 is taken over: a line with too few numbers is dropped whole, not merged with
    // the defaults.
    EXPECT_EQ(load.recording.magnification, (std::array<int, 3>{1, 1, 5}));
}

// Both names begin with "PELTAN Tx 3", so a test for that prefix alone would wrongly halve the
// jumps of the second scanner.
TEST(OscilloscopeFile, PeltanScannersHalveTheirSegmentJumps) {
    Recording r;
    r.scannerName = "PELTAN Tx 36 HD";
    EXPECT_TRUE(Read(Build(r, osctest::ColourLines(400, 1))).recording.halfZoomJumps);
    r.scannerName = "PELTAN Tx 3";
    EXPECT_FALSE(Read(Build(r, osctest::ColourLines(400, 1))).recording.halfZoomJumps);
}

TEST(OscilloscopeFile, LinesOfSixCamerasFollowOneAnotherAtTheWholeLinesStride) {
    Recording r;
    r.cameraCount = 6;
    r.cameraBytes = {150, 150, 150, 150, 150, 150};  // 50 pixels each
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(300, 3)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    const OscilloscopeRecording& rec = load.recording;
    EXPECT_EQ(rec.pixelsAllCameras, 300);
    EXPECT_EQ(rec.lineCount, 3);
    for (int line = 0; line < 3; ++line) {
        const uint8_t* red = rec.LineOf(0, line);
        const uint8_t* green = rec.LineOf(1, line);
        ASSERT_NE(red, nullptr);
        EXPECT_EQ(red - rec.red.data(), line * 300);
        EXPECT_EQ(red[0], line * 10 + 1);
        EXPECT_EQ(red[299], line * 10 + 1);
        EXPECT_EQ(green[0], (line * 7) % 200 + 20);
    }
    // Line numbers count from 0, so 3 is the first one past the end and gives null instead of a
    // pointer beyond the array.
    EXPECT_EQ(rec.LineOf(0, 3), nullptr);
    // Borders are running sums of the camera pixels, 50 apiece here; the seventh entry has no
    // camera of its own and repeats the total.
    EXPECT_EQ(rec.SegmentBorders(), (std::array<int, 7>{50, 100, 150, 200, 250, 300, 300}));
}

TEST(OscilloscopeFile, TheLiveWritersOneLineFileIsOneLine) {
    Recording r;
    r.cameraCount = 5;
    // Five cameras of 100 pixels need 1500 bytes, exactly the data given.
    r.cameraBytes = {300, 300, 300, 300, 300};
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(500, 1)));
    EXPECT_EQ(load.recording.lineCount, 1);
    EXPECT_NE(load.recording.LineOf(2, 0), nullptr);
}

struct RefusedCase {
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    int dataPointerShift;  // added to the written DataPointer
    std::vector<int> cameraBytes;
    size_t dataBytes;
};
class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, ToldWithThePath) {
    const RefusedCase& c = GetParam();
    Recording r;
    r.cameraBytes = c.cameraBytes;
    std::vector<uint8_t> b = Build(r, std::vector<uint8_t>(c.dataBytes, 100));
    if (c.dataPointerShift) {
        CConHeader h;
        h.SetText(std::string(b.begin(), b.begin() + 100));
        // The data size is added besides the shift. If the data starts at H, a shift of 1 with
        // 1200 bytes gives H + 1201, one past the end of the file.
        const int dp = h.GetDataPointer() + c.dataPointerShift + static_cast<int>(c.dataBytes);
        char digits[11];
        std::snprintf(digits, sizeof digits, "%010d", dp);
        const auto at = std::string(b.begin(), b.end()).find("DataPointer=") + 12;
        // Overwrites ten digits with ten digits and leaves out the terminator, so the header keeps
        // its length and the data stays where it was. The 12 above is the length of
        // "DataPointer=".
        std::memcpy(&b[at], digits, 10);
    }
    const OscilloscopeLoad load = ReadOscilloscopeBytes(b, "/d/rec.con");
    EXPECT_EQ(load.outcome, OscilloscopeLoad::Outcome::Refused);
    EXPECT_EQ(load.error, "The recording is too short or has no camera pixels: /d/rec.con");
}

// The last case gives 600 bytes where one line needs 1200. The negative case leaves a total of
// zero pixels because the other cameras are empty too.
INSTANTIATE_TEST_SUITE_P(Cases, Refused,
                         ::testing::Values(RefusedCase{"DataPointerBeyondTheFile", 1, {300, 300, 300, 300}, 1200},
                                           RefusedCase{"NoCameraPixels", 0, {0, 0, 0, 0}, 1200},
                                           RefusedCase{"NegativeCameraPixels", 0, {-100, 0, 0, 0}, 1200},
                                           RefusedCase{"LessThanOneLine", 0, {300, 300, 300, 300}, 600}),
                         [](const auto& info) { return std::string(info.param.name); });

// One bad camera does not refuse the recording if others have pixels. The three remaining cameras
// make a line of 900 bytes; adding in the -100 would make it 800.
TEST(OscilloscopeFile, ANegativeCameraCountsNoPixels) {
    Recording r;
    r.cameraBytes = {-100, 300, 300, 300};
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(300, 1)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    EXPECT_EQ(load.recording.cameraBytes[0], 0);
    EXPECT_EQ(load.recording.SegmentBorders()[0], 0);
}

TEST(OscilloscopeFile, CameraCountNineReadsTheEightCameras) {
    Recording r;
    r.cameraCount = 9;
    // Eight cameras of 10 pixels make 80 per line; the ninth one in the count adds neither pixels
    // nor a refusal.
    r.cameraBytes = {30, 30, 30, 30, 30, 30, 30, 30};
    const OscilloscopeLoad load = Read(Build(r, osctest::ColourLines(80, 2)));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown);
    EXPECT_EQ(load.recording.pixelsAllCameras, 80);
    EXPECT_EQ(load.recording.lineCount, 2);
}

TEST(OscilloscopeFile, OtherKindsAreHandedOn) {
    auto kind = [](const char* tag) {
        CConHeader h;
        // The tag is all that differs between these headers, so the outcome rests on it alone.
        h.AddLine(tag);
        h.AddDataPointerLine();
        EXPECT_TRUE(h.SetDataPointer());
        std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
        b.resize(b.size() + 50, 1);
        return ReadOscilloscopeBytes(b, "x").outcome;
    };
    EXPECT_EQ(kind("[Rawtap]"), OscilloscopeLoad::Outcome::Rawtap);
    EXPECT_EQ(kind("[Noise Test]"), OscilloscopeLoad::Outcome::NoiseTest);
    EXPECT_EQ(kind("[Light Profile]"), OscilloscopeLoad::Outcome::LightProfile);
    EXPECT_EQ(kind("[Stitch Test]"), OscilloscopeLoad::Outcome::NotRecording);
    EXPECT_EQ(ReadOscilloscopeFile("/nonexistent/rec.con").outcome, OscilloscopeLoad::Outcome::Unreadable);
}

// ------------------------------------------------------------------ MTF

using osctest::MtfFile;

class MtfTrailer : public ::testing::TestWithParam<int> {};

TEST_P(MtfTrailer, FiveCurvesAndTheTransitions) {
    const int cameras = GetParam();
    const OscilloscopeLoad load = Read(MtfFile(cameras, true));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown) << load.error;
    const OscilloscopeRecording& rec = load.recording;
    const int pixels = 10 * cameras;
    EXPECT_TRUE(rec.mtf);
    EXPECT_EQ(rec.lineCount, 1);
    EXPECT_EQ(rec.width, pixels);
    EXPECT_EQ(rec.dataLength, 3 * pixels);
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(rec.mtfCurves[static_cast<size_t>(k)].size(), static_cast<size_t>(pixels));
        // Sample 3 identifies its curve: 3, 43, 83, 123 and 163. Curves read in the wrong order or
        // from a shifted start would not match.
        EXPECT_EQ(rec.mtfCurves[static_cast<size_t>(k)][3], k * 40 + 3);
    }
    EXPECT_EQ(rec.mtfValues, (std::array<int32_t, 3>{7, -8, 9}));
    // The trailer has room for four or eight cameras, and transitions lie between neighbours: 3
    // values for four cameras, 7 for eight.
    const size_t n = cameras > 4 ? 8 : 4;
    ASSERT_EQ(rec.transitionValues.size(), n - 1);
    ASSERT_EQ(rec.transitionFlags.size(), n - 1);
    for (size_t t = 0; t + 1 < n; ++t) {
        EXPECT_DOUBLE_EQ(rec.transitionValues[t], 90.5 + static_cast<double>(t));
        EXPECT_EQ(rec.transitionFlags[t], t % 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, MtfTrailer, ::testing::Values(4, 8));

// More than four cameras alone do not select the long trailer; without the fifth camera's key
// there are 3 transitions, not 7.
TEST(MtfFile, FiveCamerasWithoutCameraEPixHaveTheShortTrailer) {
    const OscilloscopeLoad load = Read(MtfFile(5, false));
    ASSERT_EQ(load.outcome, OscilloscopeLoad::Outcome::Shown) << load.error;
    EXPECT_EQ(load.recording.transitionValues.size(), 3u);
}

// MtfTrailer shows the same two files without the third argument, so the shortening alone causes
// the refusal, even at its smallest.
TEST(MtfFile, AShortTrailerIsRefused) {
    EXPECT_EQ(Read(MtfFile(8, true, 1)).outcome, OscilloscopeLoad::Outcome::Refused);
    EXPECT_EQ(Read(MtfFile(4, true, 30)).outcome, OscilloscopeLoad::Outcome::Refused);
}

// ------------------------------------------------------------ dump folder

TEST(OscilloscopeFolder, ListsTheRecordingsWithTheirDescriptions) {
    plat::testing::TempRoot root;
    const fs::path dir = root.path();
    // Two names qualify; "notes.txt" lacks the prefix and "Oscil_.txt" the extension.
    for (const char* name : {"Oscil_gray_unadjusted_600.con", "Oscil_A_300.con", "notes.txt", "Oscil_.txt"})
        osctest::WriteBytes(dir / name, {1, 2, 3});
    // Has a fitting name but is a directory, so it must stay out of the list.
    fs::create_directory(dir / "Oscil_dir_1200.con");
    const std::vector<OscilloscopeFileEntry> list = ListOscilloscopeFolder(dir.string() + "/");
    ASSERT_EQ(list.size(), 2u);
    // Created second yet listed first, so the order is not that of creation. The folder was passed
    // with a trailing slash, which must not show up doubled in the path.
    EXPECT_EQ(list[0].path, (dir / "Oscil_A_300.con").string());
    EXPECT_EQ(list[0].Describe(), "300dpi Color Adjusted");
    EXPECT_EQ(list[1].Describe(), "600dpi Gray Unadjusted");
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(ListOscilloscopeFolder((dir / "none").string()).empty());
}

// Case is ignored and "Unadjust" is enough for Unadjusted. Color and Adjusted are what remains
// when no such word is found, a name without a number gives 0, and further underscores do not
// disturb the resolution at the end.
TEST(OscilloscopeFolder, EntryRules) {
    EXPECT_EQ(OscilloscopeEntryOf("/x/Oscil_GRAY_Unadjust_200.con").Describe(), "200dpi Gray Unadjusted");
    EXPECT_EQ(OscilloscopeEntryOf("/x/Oscil_colour.con").Describe(), "0dpi Color Adjusted");
    EXPECT_EQ(OscilloscopeEntryOf("/x/Oscil_a_b_1200.con").resolution, 1200);
}
