// The golden thread sheet analysis on pictures the tests make: patch 21, the
// QR code's triples, the square search's geometry, the files and the debug
// images.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "SheetPictures.h"
#include "primetune/sheet/GoldenThreadSheet.h"
#include "qln_test_root.h"

namespace {

using namespace primetune::sheet;
using sheettest::SheetPicture;

// Numbers in the text count hundredths, so +9420 is expected as 94.20 and -0020 as -0.20. The
// expected triples stand in the order in which the text gives them.
struct QrCase {
    const char* text;
    std::vector<LabTriple> expected;
};

TEST(GoldenThreadSheetQr, TextsGiveTheirTriples)
{
    // A number starts at a sign, and three numbers make a triple. The text with six numbers gives
    // two triples; a rest of one or two numbers gives none. Letters after the digits end a number
    // without spoiling the triple, as in x+1y-2z+3.
    const QrCase cases[] = {
        {"+9420+0010-0020", {{94.20, 0.10, -0.20}}},
        {"+9420+0010-0020+5000", {{94.20, 0.10, -0.20}}},  // a fourth number alone is dropped
        {"9420", {}},                                       // no sign: no number
        {"9420 0010 0020", {}},
        {"", {}},
        {"x+1y-2z+3", {{0.01, -0.02, 0.03}}},
        {"+-1+2+3", {{-0.01, 0.02, 0.03}}},  // the minus starts the first number
        {"+1-2+3-4-5-6", {{0.01, -0.02, 0.03}, {-0.04, -0.05, -0.06}}},
        {"+99999999999999999999999999999999999999999999+1+1", {}},  // beyond a float: nothing
    };
    for (const QrCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<LabTriple> got = ParseQrTriples(c.text);
        // This must be an ASSERT: the loop below indexes c.expected by the size of got, so a
        // longer result would read past its end.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].L, c.expected[i].L, 1e-5);
            EXPECT_NEAR(got[i].a, c.expected[i].a, 1e-5);
            EXPECT_NEAR(got[i].b, c.expected[i].b, 1e-5);
        }
    }
}

TEST(GoldenThreadSheetGeometry, CornersAreOrderedWhateverTheirOrder)
{
    // Image coordinates run downwards, so this order is top left, top right, bottom right, bottom
    // left. The sides are slightly slanted, so the corners share no exact x or y.
    const Quad ordered{{10, 12}, {90, 10}, {92, 88}, {8, 90}};
    Quad quad = ordered;
    // next_permutation reaches all 24 orders of the four points only when it starts from the
    // sorted one, and both calls must use the same comparison. cv::Point has no operator< of its
    // own, hence the lambda by x, then y.
    std::sort(quad.begin(), quad.end(), [](cv::Point p, cv::Point q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    do {
        Quad q = quad;
        orderQuadCorners(q);
        EXPECT_EQ(q, ordered);
    } while (std::next_permutation(quad.begin(), quad.end(), [](cv::Point p, cv::Point q) {
        return p.x < q.x || (p.x == q.x && p.y < q.y);
    }));
    // The third argument is the corner itself, the first two are the ends of its sides. From (0,0)
    // the sides to (10,0) and (0,10) are perpendicular, cosine 0; those to (10,0) and (10,10)
    // enclose 45 degrees, cosine 0.7071.
    EXPECT_NEAR(cornerCosine({10, 0}, {0, 10}, {0, 0}), 0.0, 1e-12);
    EXPECT_NEAR(cornerCosine({10, 0}, {10, 10}, {0, 0}), std::sqrt(0.5), 1e-9);
}

TEST(GoldenThreadSheetGeometry, PatchCandidatesAreSquaresOf60To75PixelsAt300Dpi)
{
    double low = 0;
    double high = 0;
    // The band is given as areas in square pixels, so the roots are the sides: 60 / 300 = 0.2 inch
    // and 75 / 300 = 0.25 inch. The QR region's band, divided by 300 x 300, is 2.475 to 2.8 square
    // inches, which means sides of about 1.57 to 1.67 inches.
    SquareAreaBand(300, 300, kModePatch21, low, high);
    EXPECT_NEAR(std::sqrt(low), 60.0, 0.01);
    EXPECT_NEAR(std::sqrt(high), 75.0, 0.01);
    SquareAreaBand(300, 300, kModeQrRegion, low, high);
    EXPECT_NEAR(low / (300.0 * 300.0), 2.475, 1e-4);
    EXPECT_NEAR(high / (300.0 * 300.0), 2.8, 1e-4);

    // Filled squares in a binary picture: inside the band found, outside not.
    for (int side : {58, 62, 66, 73, 78}) {
        cv::Mat binary = cv::Mat::zeros(300, 300, CV_8UC1);
        cv::rectangle(binary, cv::Rect(100, 100, side, side), cv::Scalar(255), cv::FILLED);
        std::vector<Quad> squares;
        const int found = findSquaresInBinary(binary, squares, 300, 300, kModePatch21);
        EXPECT_EQ(found > 0, side >= 62 && side <= 73) << side;
    }
}

// The squares of the search's binary images made step by step with OpenCV's
// own calls: the search must give them in the same order.
std::vector<Quad> PlainSquareSearch(const cv::Mat& image, double dpiX, double dpiY, int mode)
{
    // One vector goes through the calls for all binary images, so this reference relies on
    // findSquaresInBinary adding to what is there. The order of the images is thus part of the
    // expected result.
    std::vector<Quad> squares;
    for (const cv::Mat& binary : sheettest::PlainSearchBinaries(image))
        findSquaresInBinary(binary, squares, dpiX, dpiY, mode);
    return squares;
}

// The sheet's size in pixels is the inches times dpi, and the same dpi is given to the search, so
// a square drawn in inches stays in its band at 200 as at 301 dpi.
struct SearchCase {
    const char* name;
    double width, height;  // inches
    int dpi;
    double noise;
    int mode;
};

TEST(GoldenThreadSheetGeometry, TheSearchGivesTheSquaresOfItsStepsInTheirOrder)
{
    // Odd sizes at 301 and 200 dpi (the pyramid's odd last row and column),
    // noise, squares of several colours and outlined frames of both modes.
    const SearchCase cases[] = {
        {"patch, clean", 2.0, 1.2, 300, 0.0, kModePatch21},
        {"patch, noise", 2.0, 1.2, 301, 3.0, kModePatch21},
        {"patch, 200 dpi", 2.5, 1.5, 200, 2.0, kModePatch21},
        {"QR region, noise", 2.4, 2.3, 300, 2.0, kModeQrRegion},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        SheetPicture sheet(c.width, c.height, c.dpi);
        sheet.AddSquare({40, 40}, 0.22, cv::Scalar(50, 100, 200));
        sheet.AddSquare({150, 40}, 0.23, cv::Scalar(200, 30, 90), 6.0);
        sheet.AddSquare({260, 60}, 0.21, cv::Scalar(20, 20, 20));
        // The frame's side is chosen to fall in the band of the mode: 1.62 inches give 2.62 square
        // inches, between 2.475 and 2.8, and 0.22 inch lies between 0.2 and 0.25. The next frame,
        // 0.3 inch, has a nominal side outside both bands.
        sheet.AddFrame({30, 150}, c.mode == kModeQrRegion ? 1.62 : 0.22);
        sheet.AddFrame({400, 130}, 0.3);
        if (c.noise > 0) sheet.AddNoise(c.noise);
        const std::vector<Quad> expected = PlainSquareSearch(sheet.image, c.dpi, c.dpi, c.mode);
        // Without this check two empty lists would count as equal and the case would prove
        // nothing.
        ASSERT_FALSE(expected.empty());
        // The list starts with a one-point quad that the search has to remove; if it only added to
        // the list, the comparison with expected would fail.
        std::vector<Quad> got{{{1, 1}}};
        EXPECT_EQ(findSquareCandidates(SquareSettings{}, sheet.image, got, c.dpi, c.dpi, c.mode),
                  static_cast<int>(expected.size()));
        EXPECT_EQ(got, expected);
    }
}

// Copying a cv::Mat copies the header and shares the pixels, so the sheet cases below all look at
// the same channel.
struct CannyCase {
    const char* name;
    cv::Mat image;
    double low, high;
    int aperture;
};

cv::Mat Noise(int rows, int cols, unsigned seed)
{
    cv::Mat image(rows, cols, CV_8UC1);
    // Setting the state before each picture makes its pixels depend on the seed alone, not on
    // which tests ran before. The generator is OpenCV's shared one for the thread, and it stays
    // changed afterwards. randu excludes the upper bound, so the values are 0 to 255.
    cv::theRNG().state = seed;
    cv::randu(image, 0, 256);
    return image;
}

TEST(GoldenThreadSheetGeometry, CannyEdgesAreThoseOfOpenCv)
{
    SheetPicture sheet(1.1, 0.8);
    sheet.AddSquare({30, 30}, 0.22, cv::Scalar(50, 100, 200), 5.0);
    sheet.AddFrame({150, 60}, 0.3);
    cv::circle(sheet.image, {260, 150}, 40, cv::Scalar(90, 90, 90), 3, cv::LINE_AA);
    sheet.AddNoise(3.0);
    cv::Mat filtered;
    cv::pyrDown(sheet.image, filtered);
    // The target size is given because pyrDown rounds up: 61 columns become 31, and doubling those
    // would give 62.
    cv::pyrUp(filtered, filtered, sheet.image.size());
    cv::Mat channel;
    cv::extractChannel(filtered, channel, 0);
    const cv::Mat noise = Noise(97, 61, 3);
    // The case that uses a part of this picture has rows 70 pixels wide but 150 bytes apart, so
    // code that takes the pixels as one continuous block would fail there. The part also has real
    // neighbours outside its border, which OpenCV's filters read by default.
    const cv::Mat larger = Noise(120, 150, 4);
    // Thresholds in the wrong order and with fractions are included because cv::Canny swaps and
    // floors them, and the results must still agree. The heights 32, 33 and 65 lie at or one row
    // past a multiple of 32, where the work divides into bands. The tiny pictures are smaller than
    // the aperture, so the border handling decides every pixel.
    const CannyCase cases[] = {
        {"sheet", channel, 0, 64, 5},
        {"sheet, aperture 3", channel, 20, 64, 3},
        {"sheet, thresholds swapped", channel, 64, 0, 5},
        {"sheet, thresholds floored", channel, 10.7, 40.2, 5},
        {"noise", noise, 0, 64, 5},
        {"noise, high thresholds", noise, 300, 900, 5},
        {"noise, aperture 3", noise, 30, 90, 3},
        {"part of a larger picture", larger(cv::Rect(17, 9, 70, 80)), 0, 64, 5},
        {"32 rows, one band", Noise(32, 50, 5), 0, 64, 5},
        {"33 rows", Noise(33, 50, 6), 0, 64, 5},
        {"65 rows", Noise(65, 21, 7), 0, 64, 5},
        {"1 x 1", Noise(1, 1, 8), 0, 64, 5},
        {"1 x 9", Noise(1, 9, 9), 0, 64, 5},
        {"9 x 1", Noise(9, 1, 10), 0, 64, 5},
        {"2 x 3", Noise(2, 3, 11), 0, 64, 3},
        {"even", cv::Mat(40, 40, CV_8UC1, cv::Scalar(128)), 0, 64, 5},
    };
    CannyEdges canny;  // one object for all: its buffers change size
    for (const CannyCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat expected;
        // The last argument, false, selects |dx| + |dy| as the gradient's strength: dx = 3 and dy
        // = 4 count as 7, not 5. CannyEdges has to use the same measure or the thresholds would
        // mean something else.
        cv::Canny(c.image, expected, c.low, c.high, c.aperture, false);
        cv::Mat got;
        canny(c.image, got, c.low, c.high, c.aperture);
        // Size and type are asserted first because comparing unequal matrices throws. After that,
        // != marks each differing pixel with 255, so a count of 0 means identical pictures.
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_EQ(got.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(got != expected), 0);
    }
    EXPECT_GT(cv::countNonZero(cases[0].image), 0);
    cv::Mat edges;
    // cv::Canny accepts an aperture of 7, but this class refuses it. The next line passes the
    // whole three-channel sheet, which is refused as well.
    EXPECT_THROW(canny(channel, edges, 0, 64, 7), std::invalid_argument);
    EXPECT_THROW(canny(sheet.image, edges, 0, 64, 5), std::invalid_argument);
}

TEST(GoldenThreadSheetPatch, TheDarkestUniformSquareWinsAndItsMeanIsRgb)
{
    // The channel sums decide: the first square has 350, the grey one 360, so the first wins
    // narrowly. The second would have about 60 but is too uneven, and the last has 0 but measures
    // 30 pixels, below the smallest side of 60.
    SheetPicture sheet(2.0, 1.0);
    sheet.AddSquare({40, 40}, 0.22, cv::Scalar(50, 100, 200));          // B, G, R
    sheet.AddSquare({200, 40}, 0.22, cv::Scalar(30, 20, 10), 14.0);     // darker, not uniform
    sheet.AddSquare({400, 40}, 0.22, cv::Scalar(120, 120, 120));        // lighter
    sheet.AddSquare({40, 180}, 0.10, cv::Scalar(0, 0, 0));              // too small
    const std::vector<uint8_t> rgb = sheet.RgbBuffer();
    const std::vector<uint8_t> before = rgb;
    Quad corners;
    MeanRgb mean;
    // Rows come before columns here. The buffer is in R, G, B order while the sheet was drawn in
    // B, G, R, so the square drawn as (50, 100, 200) must come back with r = 200.
    ASSERT_TRUE(findGTPatch21FromBuffer(sheet.image.rows, sheet.image.cols, rgb.data(), corners, mean, false, 300, 300));
    EXPECT_NEAR(mean.r, 200.0f, 0.5f);
    EXPECT_NEAR(mean.g, 100.0f, 0.5f);
    EXPECT_NEAR(mean.b, 50.0f, 0.5f);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_NEAR(corners[0].x, 50, 3);  // 10 pixels inwards
    EXPECT_NEAR(corners[0].y, 50, 3);
    EXPECT_EQ(rgb, before);  // works on a copy
}

TEST(GoldenThreadSheetPatch, OnEqualSumsTheEarlierStays)
{
    SheetPicture sheet(2.0, 1.0);
    sheet.AddSquare({40, 40}, 0.22, cv::Scalar(90, 90, 90));
    sheet.AddSquare({300, 40}, 0.22, cv::Scalar(60, 90, 120));  // the same sum
    // The patch search gets its own copy, so the candidate search below sees the sheet as it was
    // drawn, whatever happens to this one.
    cv::Mat image = sheet.image.clone();
    Quad corners;
    MeanRgb mean;
    ASSERT_TRUE(findGTPatch21(image, corners, mean, false, 300, 300));
    // The search lists the squares of the first channel's levels in contour
    // order; both are found, and the one listed first stays.
    std::vector<Quad> candidates;
    findSquareCandidates(SquareSettings{}, sheet.image, candidates, 300, 300, kModePatch21);
    ASSERT_FALSE(candidates.empty());
    // The candidate's corners are put in order first, since index 0 is the top left corner only
    // after that. The patch reports its corners 10 pixels inwards, hence the + 10 below.
    Quad first = candidates.front();
    orderQuadCorners(first);
    EXPECT_NEAR(corners[0].x, first[0].x + 10, 1);
    // Both squares sum to 270 (3 x 90 and 60 + 90 + 120), so this line shows that a whole square
    // was averaged, while the corner check above tells which one.
    EXPECT_NEAR(mean.r + mean.g + mean.b, 270.0f, 1.5f);
}

TEST(GoldenThreadSheetPatch, CandidatesOfWhichNoneIsUniformFindNothing)
{
    SheetPicture sheet(2.0, 1.0);
    sheet.AddSquare({40, 40}, 0.22, cv::Scalar(60, 60, 60), 16.0);
    sheet.AddSquare({300, 40}, 0.22, cv::Scalar(90, 90, 90), 12.0);
    cv::Mat image = sheet.image.clone();
    // The outputs start with recognisable values, so the checks below can show that a failed
    // search leaves them alone.
    Quad corners{{1, 1}};
    MeanRgb mean{7.0f, 7.0f, 7.0f};
    std::vector<Quad> candidates;
    findSquareCandidates(SquareSettings{}, sheet.image, candidates, 300, 300, kModePatch21);
    ASSERT_FALSE(candidates.empty());  // candidates exist
    EXPECT_FALSE(findGTPatch21(image, corners, mean, false, 300, 300));
    EXPECT_EQ(mean.r, 7.0f);
    EXPECT_EQ(corners.size(), 1u);
    // On the blank sheet nothing has been drawn, so the search fails for want of any square, not
    // for want of a uniform one.
    SheetPicture blank(1.0, 1.0);
    EXPECT_FALSE(findGTPatch21(blank.image, corners, mean, false, 300, 300));
}

TEST(GoldenThreadSheetQrCode, ThirtyTriplesAreReadWithoutACandidateSearch)
{
    SheetPicture sheet(3.5, 2.2);
    const cv::Point qr = sheet.AddQrCode(sheettest::QrText(sheettest::ThirtyTriples()), {60, 60});
    // The code's corners are read on the sheet before patch 21 is printed
    // beside it (the installed detector loses them with the patch there).
    std::vector<uint8_t> rgb = sheet.RgbBuffer();
    // The counter runs on across calls, so it is compared with its value just before the read. An
    // unchanged count shows that the code was read from the whole picture directly.
    const uint64_t searches = SquareCandidateSearches();
    Quad corners;
    std::vector<LabTriple> triples;
    EXPECT_EQ(readGTQRcodeFromBuffer(sheet.image.rows, sheet.image.cols, rgb.data(), corners, triples, false, 300, 300),
              30);
    EXPECT_EQ(SquareCandidateSearches(), searches);
    ASSERT_EQ(triples.size(), 30u);
    // Index 20 is the twenty-first triple, the one that belongs to patch 21.
    EXPECT_NEAR(triples[20].L, 25.00, 1e-5);
    EXPECT_NEAR(triples[20].a, 0.50, 1e-5);
    EXPECT_NEAR(triples[20].b, -1.20, 1e-5);
    ASSERT_EQ(corners.size(), 4u);
    Quad ordered = corners;
    orderQuadCorners(ordered);
    // Within two modules of the printed corner.
    EXPECT_NEAR(ordered[0].x, qr.x, 11);
    EXPECT_NEAR(ordered[0].y, qr.y, 11);
    // The buffer holds the swapped channels now (the search works in it).
    EXPECT_EQ(rgb[0], sheet.image.at<cv::Vec3b>(0, 0)[0]);

    // Patch 21 from the code's place: the 0.15-inch square at its offset.
    sheet.AddPatch21(qr, cv::Scalar(40, 60, 80));
    cv::Mat image = sheet.image.clone();
    Quad patch;
    MeanRgb mean;
    // From the printed corners, given in any order.
    const int size = 285;
    // The exact printed corners are used instead of the detected ones, which may be some pixels
    // off and would break the exact comparisons below. They start at the bottom right, so the
    // function has to sort them itself.
    const Quad printed{{qr.x + size, qr.y + size}, {qr.x, qr.y}, {qr.x + size, qr.y}, {qr.x, qr.y + size}};
    ASSERT_TRUE(findAndReturnGTpath21FromQRCodeLocation(image, printed, patch, mean, false, 300, 300));
    ASSERT_EQ(patch.size(), 4u);
    // At 300 dpi 0.15 inch is 45 pixels. The offsets 618 and 95 count from the code's top left
    // corner, so the square starts 618 - 285 = 333 pixels to the right of the code.
    EXPECT_EQ(patch[1].x - patch[0].x, 45);
    EXPECT_EQ(patch[3].y - patch[0].y, 45);
    EXPECT_EQ(patch[0].x, qr.x + 618);
    EXPECT_EQ(patch[0].y, qr.y + 95);
    EXPECT_NEAR(mean.r, 40.0f, 2.0f);  // channels 0, 1, 2 as they are
    EXPECT_NEAR(mean.b, 80.0f, 2.0f);

    // And by the square search on the whole piece.
    Quad found;
    MeanRgb scanned;
    ASSERT_TRUE(findGTPatch21(image, found, scanned, false, 300, 300));
    // This search takes the picture as B, G, R, so r is channel 2, here 80. The function above
    // gave r = 40 for the same patch, so the two means cannot be compared field by field.
    EXPECT_NEAR(scanned.r, 80.0f, 1.5f);
    EXPECT_NEAR(scanned.b, 40.0f, 1.5f);
}

TEST(GoldenThreadSheetQrCode, APatchOutsideThePictureIsRefusedAndNoCodeReadsNothing)
{
    SheetPicture sheet(2.0, 1.0);
    cv::Mat image = sheet.image.clone();
    // With this code the patch would start at x = 100 + 618 = 718, but a sheet 2 inches wide has
    // 600 columns at 300 dpi.
    const Quad qr{{100, 100}, {400, 100}, {400, 400}, {100, 400}};
    Quad patch;
    MeanRgb mean;
    EXPECT_FALSE(findAndReturnGTpath21FromQRCodeLocation(image, qr, patch, mean, false, 300, 300));
    // Two points do not make a quad, so the call returns false instead of indexing corners that
    // are not there.
    EXPECT_FALSE(findAndReturnGTpath21FromQRCodeLocation(image, Quad{{1, 1}, {2, 2}}, patch, mean, false, 300, 300));
    Quad corners{{5, 5}};
    std::vector<LabTriple> triples;
    EXPECT_EQ(findAndReadGTQRcode(image, corners, triples, false, 300, 300), 0);
    EXPECT_EQ(corners.size(), 1u);  // left as it was
}

class GoldenThreadSheetFiles : public ::testing::Test {
protected:
    // The debug folder is a global setting that outlives the test. Resetting it here, which also
    // happens after a failed assertion, keeps later tests from writing into a temporary folder
    // that is gone.
    void TearDown() override { SetDebugImageFolder(""); }
    plat::testing::TempRoot m_root;
};

TEST_F(GoldenThreadSheetFiles, MissingAndUnreadableFilesThrowTheirTexts)
{
    const std::string missing = m_root.sub("none.tif");
    try {
        readImageFile(missing);
        FAIL();
    } catch (const std::system_error& e) {
        // what() of a system_error continues with the system's own message, so only the beginning
        // is compared: rfind with position 0 can match nowhere but at the start.
        EXPECT_EQ(std::string(e.what()).rfind("Image file not found: " + missing, 0), 0u) << e.what();
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    const std::string junk = m_root.sub("junk.tif");
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the file is read.
    std::ofstream(junk) << "not a picture";
    try {
        readImageFile(junk);
        FAIL();
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Image file exists but could not be read: " + junk, 0), 0u);
        EXPECT_EQ(e.code(), std::errc::io_error);
    }
    int x = 5;
    int y = 5;
    try {
        readImageResolution(junk, x, y);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No metadata found.");
    }
    // system_error derives from runtime_error, so this check accepts either of them; the exact
    // text is tested above for the existing file.
    EXPECT_THROW(readImageResolution(missing, x, y), std::runtime_error);
    Quad corners;
    MeanRgb mean;
    EXPECT_THROW(findGTPatch21FromFile(junk, corners, mean, false, 0, 0), std::system_error);
    // The check functions report the same junk file by returning false, where the reading
    // functions throw.
    EXPECT_FALSE(checkImageFile(junk));
    EXPECT_FALSE(checkImageFileResolution(junk));
}

// A TIFF header with one directory of the resolution tags (numerator,
// denominator each; denominator 0 allowed).
std::string TiffWithResolution(uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd, uint16_t yType = 5)
{
    // The length 8 must be given, because the header contains zero bytes and the string would
    // otherwise end after the star. II announces low byte first, which is how u16 and u32 write.
    std::string f("II*\0\x08\0\0\0", 8);
    auto u16 = [&](uint16_t v) { f += static_cast<char>(v & 0xFF); f += static_cast<char>(v >> 8); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) f += static_cast<char>((v >> (8 * i)) & 0xFF); };
    u16(2);
    // An entry is tag, type, count and the offset of its value. Tag 282 is the horizontal and 283
    // the vertical resolution, and type 5 is a fraction of two 32-bit numbers.
    u16(282); u16(5); u32(1); u32(8 + 2 + 24 + 4);
    u16(283); u16(yType); u32(1); u32(8 + 2 + 24 + 4 + 8);
    u32(0);
    u32(xn); u32(xd); u32(yn); u32(yd);
    return f;
}

TEST_F(GoldenThreadSheetFiles, TheResolutionTagsGiveTheirQuotients)
{
    struct Case {
        std::string bytes;
        int x, y;
    };
    // Quotients come back as whole numbers: 6001 / 10 = 600.1 gives 600. An axis without a usable
    // value gives -1 and leaves the other one valid. Cutting at 40 bytes ends the file inside the
    // first fraction, which starts at 38, so both axes fail.
    const Case cases[] = {
        {TiffWithResolution(300, 1, 300, 1), 300, 300},
        {TiffWithResolution(6001, 10, 1200, 4), 600, 300},
        {TiffWithResolution(300, 0, 300, 1), -1, 300},
        {TiffWithResolution(300, 1, 300, 1, 3), 300, -1},  // a SHORT: too short for a rational
        {TiffWithResolution(300, 1, 300, 1).substr(0, 40), -1, -1},  // the values beyond the end
    };
    for (const Case& c : cases) {
        const std::string path = m_root.sub("r.tif");
        std::ofstream(path, std::ios::binary) << c.bytes;
        // Starting from 0 shows that -1 is really written by the call and not left over from the
        // previous round, which used the same file name.
        int x = 0;
        int y = 0;
        readImageResolution(path, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // A TIFF written by OpenCV at 300 x 300 dpi, read back through the file form.
    SheetPicture sheet(1.0, 1.0);
    const std::string path = m_root.sub("sheet.tif");
    // Resolution unit 2 means inches, so the two values are stored as dots per inch.
    ASSERT_TRUE(cv::imwrite(path, sheet.image,
                            {cv::IMWRITE_TIFF_RESUNIT, 2, cv::IMWRITE_TIFF_XDPI, 300, cv::IMWRITE_TIFF_YDPI, 300}));
    int x = 0;
    int y = 0;
    readImageResolution(path, x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);
    Quad corners;
    MeanRgb mean;
    // The sheet is blank but readable, so the result is false and not an exception as for the junk
    // file.
    EXPECT_FALSE(findGTPatch21FromFile(path, corners, mean, false, 0, 0));
}

TEST_F(GoldenThreadSheetFiles, DebugImagesOnlyWithAFolderAndUnderTheirNames)
{
    SheetPicture sheet(3.5, 2.2);
    const cv::Point qr = sheet.AddQrCode(sheettest::QrText(sheettest::ThirtyTriples()), {60, 60});
    SheetPicture code = sheet;
    // Copying the SheetPicture shares its pixels, so without this clone the patch drawn on sheet
    // in the next line would appear beside the code here too.
    code.image = sheet.image.clone();
    sheet.AddPatch21(qr, cv::Scalar(40, 60, 80));
    SheetPicture empty(2.2, 2.2);
    empty.AddFrame({50, 50}, 1.62);  // a QR region candidate without a code

    // The order matters: reading the code fills qrCorners, which the patch lookup after it needs.
    // Each call gets a fresh clone, so both runs start from the same pictures.
    auto run = [&] {
        cv::Mat a = sheet.image.clone();
        Quad corners;
        MeanRgb mean;
        std::vector<LabTriple> triples;
        findGTPatch21(a, corners, mean, true, 300, 300);
        cv::Mat b = code.image.clone();
        Quad qrCorners;
        findAndReadGTQRcode(b, qrCorners, triples, true, 300, 300);
        cv::Mat c = sheet.image.clone();
        findAndReturnGTpath21FromQRCodeLocation(c, qrCorners, corners, mean, true, 300, 300);
        cv::Mat d = empty.image.clone();
        std::string text;
        findAndReturnGTQRCodeROI(d, text, corners, true, 300, 300);
    };
    // Every call in run asks for debug images, yet with no folder set nothing may appear in the
    // temporary root.
    SetDebugImageFolder("");
    run();
    EXPECT_TRUE(std::filesystem::is_empty(m_root.path()));

    const std::string folder = m_root.sub("debug/07");
    SetDebugImageFolder(folder);
    run();
    // A directory lists its entries in no fixed order, so the names go into a set. Comparing whole
    // sets also catches an unexpected additional file. The first three functions leave two images
    // each and the failed region search three, nine in all.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    const std::set<std::string> expected{
        "findGTPatch21Image.tif", "findGTPatch21ImageMarked.tif", "findAndReadGTQRcodeImage.tif",
        "findAndReadGTQRcodeImageMarked.tif", "findAndReturnGTQRCodeROI.tif",
        "findAndReturnGTQRCodeNotFoundInputImage.tif", "findAndReturnGTQRCodeNotFoundBWImage.tif",
        "findAndReturnGTpath21FromQRCodeLocationImage.tif", "findAndReturnGTpath21FromQRCodeLocationImageMarked.tif"};
    EXPECT_EQ(names, expected);
}

}  // namespace
