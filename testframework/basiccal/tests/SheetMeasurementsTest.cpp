// The measurements on the sheet picture (gray pivot, black area start, label
// corners and cells) on drawn pictures, the references made from the
// label's L*a*b* values and the native colour conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "BasicCalRig.h"
#include "SheetLabelPictures.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/SheetBarCode.h"

namespace basiccaltest {
namespace {

// A gray picture of width x lines at a resolution, every byte `value`.
void Blank(CPicture& pic, int width, int lines, int resolution, uint8_t value)
{
    ASSERT_TRUE(pic.AllocBlank(width, lines, resolution, PIC_GRAY));
    std::memset(pic.m_Buffer, value, static_cast<size_t>(width) * static_cast<size_t>(lines));
    pic.m_iReceived = width * lines;
    pic.m_iHeight = lines;
    pic.m_iWidth = width;
}

// Rows past m_iHeight are left out, so a run may be longer than the picture; first has to be 0 or
// more.
void FillRows(CPicture& pic, int first, int count, uint8_t value)
{
    for (int y = first; y < first + count && y < pic.m_iHeight; ++y)
        std::memset(pic.m_Buffer + static_cast<size_t>(y) * static_cast<size_t>(pic.m_iWidth), value,
                    static_cast<size_t>(pic.m_iWidth));
}

void DrawLabel(CPicture& pic, const CSheetBarCode& code, int x, int y, int cell)
{
    DrawLabelInto(pic.m_Buffer, pic.m_iWidth, pic.m_iHeight, code, x, y, cell);
}

class SheetMeasurements : public BasicCalTest {};

TEST_F(SheetMeasurements, GrayPivotIsHalfTheMeanOfTheReceivedBytes)
{
    // The pivot is cut down to a whole number: 5 rows of 0 and 5 of 255 have the mean 127.5, half
    // of which is 63.75, so 63 is expected; the constant 1 gives 0.5 and so 0.
    struct {
        const char* what;
        int lines;
        uint8_t value;
        int darkLines;
        int pivot;
    } cases[] = {{"empty", 0, 0, 0, 0}, {"constant 200", 10, 200, 0, 100}, {"constant 1", 10, 1, 0, 0},
                 {"half dark", 10, 255, 5, 63}};
    for (const auto& c : cases) {
        CPCAidedBasicCalibration cal(&m_s, 0);
        if (c.lines > 0) {
            Blank(cal.m_Pic, 33, c.lines, 200, c.value);
            FillRows(cal.m_Pic, 0, c.darkLines, 0);
        }
        // No case expects 77, so a call that returned true without storing a pivot would be
        // noticed.
        cal.m_iGrayPivot = 77;
        EXPECT_TRUE(cal.CalcGrayPivot());
        EXPECT_EQ(cal.m_iGrayPivot, c.pivot) << c.what;
        EXPECT_TRUE(Logged("m_iGrayPivot = " + std::to_string(c.pivot))) << c.what;
    }
}

TEST_F(SheetMeasurements, SumOfBytesAgreesInBothForms)
{
    std::vector<uint8_t> bytes(1000 + 77);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    // The lengths lie below, at and above a step of 16 bytes. 1077 is 67 * 16 + 5, so a form that
    // adds 16 bytes at a time also has to add 5 left over.
    for (const size_t n : {size_t{0}, size_t{15}, size_t{16}, size_t{64}, size_t{1077}})
        EXPECT_EQ(SumPictureBytes(bytes.data(), n, true), SumPictureBytes(bytes.data(), n, false)) << n;
}

// Resolution 25: the search starts at line 200, steps 1 line and needs a
// dark run of more than 50 lines.
struct BlackAreaCase {
    const char* what;
    int lines;
    int darkStart;  // -1: none
    int darkLines;
    bool found;
    bool errorFile;
};

class BlackAreaCases : public SheetMeasurements, public ::testing::WithParamInterface<BlackAreaCase> {};

TEST_P(BlackAreaCases, FindStartOfBlackArea)
{
    const BlackAreaCase& c = GetParam();
    CPCAidedBasicCalibration cal(&m_s, 0);
    const std::string folder = m_root.sub("out") + "/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(cal.SetOutputFolder(folder));
    Blank(cal.m_Pic, 200, c.lines, 25, kPaper);
    if (c.darkStart >= 0)
        FillRows(cal.m_Pic, c.darkStart, c.darkLines, kInk);
    cal.m_iGrayPivot = 77;
    cal.m_dPictureStart_inch = 1.5;
    // A successful search gives at least 1.5 here, so -3.0 can only remain if a failed search left
    // the field alone.
    cal.m_dBlackAreaStart = -3.0;
    EXPECT_EQ(cal.FindStartOfBlackArea(), c.found);
    if (c.found) {
        // The row becomes inches and the start of the picture is added: row 230 at 25 pixels per
        // inch gives 9.2 + 1.5 = 10.7 inches, while the log also names the bare row 230.
        EXPECT_DOUBLE_EQ(cal.m_dBlackAreaStart, c.darkStart / 25.0 + 1.5);
        char line[80];
        std::snprintf(line, sizeof line, "m_dBlackAreaStart = %6.2f inch (%d pix)", c.darkStart / 25.0 + 1.5,
                      c.darkStart);
        EXPECT_TRUE(Logged(line)) << line;
    } else {
        EXPECT_DOUBLE_EQ(cal.m_dBlackAreaStart, -3.0);
    }
    EXPECT_EQ(std::filesystem::exists(folder + "BlackAreaStart_Error.tif"), c.errorFile);
    if (c.lines < 200) {
        EXPECT_EQ(cal.m_iGrayPivot, 77);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BlackAreaCases,
    ::testing::Values(BlackAreaCase{"FewerThan200Lines", 199, 0, 199, false, false},
                      BlackAreaCase{"RunOfExactly2r", 400, 230, 50, false, true},
                      BlackAreaCase{"RunOneStepLonger", 400, 230, 51, true, false},
                      BlackAreaCase{"LongRun", 600, 260, 300, true, false},
                      BlackAreaCase{"ShorterThan8InchesAndAStep", 201, 0, 201, false, true},
                      BlackAreaCase{"DarkBefore8InchesOnly", 400, 0, 199, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SheetMeasurements, CornersAndCellsOfADrawnLabel)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    CSheetBarCode label;
    ASSERT_TRUE(label.SetLabel(TestLabel()));
    Blank(cal.m_Pic, 900, 500, 200, kPaper);
    DrawLabel(cal.m_Pic, label, 200, 100, 12);
    int xs[4] = {};
    int ys[4] = {};
    // The start point lies on the label's top row, 10 pixels right of the corner, and the exact
    // corner must still come out. ReadBarCodeCells below depends on the arrays filled here, hence
    // the ASSERT.
    ASSERT_TRUE(cal.FindBarCodeCorners(210, 100, 100, xs, ys));
    // The order is top left, top right, bottom left, bottom right. These are the label's own
    // outermost pixels: 40 cells of 12 pixels from x = 200 end at 200 + 480 - 1 = 679, and 20
    // cells from y = 100 end at 100 + 240 - 1 = 339.
    const int ex[4] = {200, 679, 200, 679};
    const int ey[4] = {100, 100, 339, 339};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(xs[k], ex[k]) << k;
        EXPECT_EQ(ys[k], ey[k]) << k;
        EXPECT_TRUE(Logged("BarCode Corner " + std::to_string(k))) << k;
        EXPECT_TRUE(Logged(std::to_string(ex[k]) + "," + std::to_string(ey[k]))) << k;
    }
    // The searches marked the pixels they tested.
    EXPECT_EQ(cal.m_Pic.m_Buffer[static_cast<size_t>(80) * 900 + 180], 0);

    // This reads the picture after the searches have written into it. The mark tested above lies
    // 20 pixels left of and above the label's corner, on paper, and the cells must still decode.
    EXPECT_TRUE(cal.ReadBarCodeCells(xs, ys));
    const CSheetBarCode& code = cal.m_BarCode;
    EXPECT_EQ(code.m_iThreshold, (kInk + kPaper) / 2);
    EXPECT_EQ(code.m_iVersion, 8);
    EXPECT_NEAR(code.m_dWhiteLab[0], 94.5, 1e-9);
    EXPECT_NEAR(code.m_dBlackLab[0], 17.0, 1e-9);
    EXPECT_EQ(code.m_iSheetIdSec, 0x2F4A1C3B);
    EXPECT_EQ(code.m_iSheetIdNo, 417);
    EXPECT_EQ(code.m_iSheetKind, 2);
    EXPECT_EQ(code.m_strIt8RefFile, "k31466xx.it8");
    // The cells that were read hold gray levels of the picture, while label holds its own values,
    // so a label cell is first turned into ink or paper by the same comparison DrawLabelInto uses.
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 40; ++c)
            ASSERT_EQ(code.m_iCell[r][c], label.m_iCell[r][c] < label.m_iThreshold ? kInk : kPaper) << r << "," << c;
}

TEST_F(SheetMeasurements, CornerSearchesFailWithoutWholeLabel)
{
    // The label measures 480 x 240 pixels, so at (200, 100) it needs 680 columns and 340 rows,
    // more than the 600 or 300 given. At (5, 5) it fits whole, but only 5 pixels of paper remain
    // to its left and above it. The last case repeats the sizes and label position of the test
    // that succeeds, so resolution 0 alone must make it fail.
    struct {
        const char* what;
        int width;
        int lines;
        int resolution;
        int labelX;
        int labelY;
    } cases[] = {{"label cut at the right", 600, 500, 200, 200, 100},
                 {"label cut at the bottom", 900, 300, 200, 200, 100},
                 {"corner outside the top left", 900, 500, 200, 5, 5},
                 {"one line", 900, 1, 200, 0, 0},
                 {"one column", 1, 500, 200, 0, 0},
                 {"resolution 0", 900, 500, 0, 200, 100}};
    CSheetBarCode label;
    ASSERT_TRUE(label.SetLabel(TestLabel()));
    for (const auto& c : cases) {
        CPCAidedBasicCalibration cal(&m_s, 0);
        Blank(cal.m_Pic, c.width, c.lines, c.resolution, kPaper);
        DrawLabel(cal.m_Pic, label, c.labelX, c.labelY, 12);
        int xs[4] = {};
        int ys[4] = {};
        EXPECT_FALSE(cal.FindBarCodeCorners(c.labelX + 10, c.labelY, 100, xs, ys)) << c.what;
        EXPECT_FALSE(cal.SearchBarLines(xs, ys)) << c.what;
    }
}

TEST_F(SheetMeasurements, CellsOutsideThePictureReadMinusOne)
{
    CPCAidedBasicCalibration cal(&m_s, 0);
    Blank(cal.m_Pic, 300, 200, 200, kPaper);
    // Corners that put most of the grid outside the picture.
    const int xs[4] = {250, 730, 250, 730};
    // The corners span 480 x 240 pixels, which makes 12 per cell. Cell [0][0] begins at (250,
    // 150), inside the 300 x 200 picture; cell [19][39] ends near (730, 390), far outside, and
    // must become -1 instead of being read from beyond the buffer.
    const int ys[4] = {150, 150, 390, 390};
    EXPECT_FALSE(cal.ReadBarCodeCells(xs, ys));
    EXPECT_EQ(cal.m_BarCode.m_iCell[19][39], -1);
    EXPECT_NE(cal.m_BarCode.m_iCell[0][0], -1);
}

// Lab values whose NTSC conversion gives `gray` in every channel.
double LightnessFor(double gray)
{
    // For a neutral colour the lightness follows from the relative luminance alone, here gray /
    // 255. The a* and b* of the triple must therefore be zero, and the tests set only its element
    // 0.
    return 116.0 * LabF(gray / 255.0) - 16.0;
}

struct ReferenceCase {
    const char* what;
    double whiteGray;
    double blackGray;
    bool nativeColour;
    // Written big-endian from byte 78 of page 0xC1. Together with generation it decides whether
    // the offset-offset is taken off black: the value 1 leaves it out for generation 8 but not for
    // 9, and the value 0 applies it for generation 8.
    uint32_t bytes78;
    int generation;
    bool ownerDefault;
    bool whiteFromLabel;
    double white;      // expected each channel (when from the label)
    double black;
    // What the decoder found valid.
    bool versionDecoded = true;
    bool whiteDecoded = true;
};

class ReferenceCases : public SheetMeasurements, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceCases, FromTheLabelsLab)
{
    const ReferenceCase& c = GetParam();
    SetBE32(0xC1, 78, c.bytes78);
    SetGeneration(c.generation);
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_bUseNativeColor = c.nativeColour;
    if (c.ownerDefault) {
        const double owner[3] = {200, 201, 202};
        std::copy(owner, owner + 3, cal.m_dWhiteRefRgbDefault);
    }
    // Without a version neither triple may be used, even though black is flagged valid here in all
    // cases.
    cal.m_BarCode.m_bVersionOk = c.versionDecoded;
    cal.m_BarCode.m_bWhiteOk = c.whiteDecoded;
    cal.m_BarCode.m_bBlackOk = true;
    cal.m_BarCode.m_dWhiteLab[0] = LightnessFor(c.whiteGray);
    cal.m_BarCode.m_dBlackLab[0] = LightnessFor(c.blackGray);
    double check[3];
    LabToRgb(cal.m_BarCode.m_dWhiteLab, check, 255.0, 0, false);
    // Confirms that LightnessFor undoes LabToRgb for this gray; otherwise the expected references
    // below would mean nothing.
    ASSERT_NEAR(check[0], c.whiteGray, 1e-4);
    cal.ApplyLabReferences();
    EXPECT_EQ(cal.m_bWhiteRefFromBarCode, c.whiteFromLabel);
    EXPECT_EQ(cal.m_bBlackRefFromBarCode, c.versionDecoded);
    if (c.whiteFromLabel) {
        for (double v : cal.m_dWhiteRefRgb)
            EXPECT_NEAR(v, c.white, 1e-4);
    } else {
        const double expected[3] = {c.ownerDefault ? 200.0 : 219.0, c.ownerDefault ? 201.0 : 218.0,
                                    c.ownerDefault ? 202.0 : 208.0};
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(cal.m_dWhiteRefRgb[k], expected[k]);
        // Two ways lead to the fallback, each with its own message: a decoded white whose
        // converted value lies above 255, and a white that was not decoded or has no version.
        if (c.versionDecoded && c.whiteDecoded)
            EXPECT_TRUE(Logged("Warning : An error has arisen  while converting Lab to RGB."));
        else
            EXPECT_TRUE(Logged("Barcode Lab White not read."));
    }
    EXPECT_EQ(LoggedContaining("Barcode Lab Black not read."), !c.versionDecoded);
    for (double v : cal.m_dBlackRefRgb)
        EXPECT_NEAR(v, c.black, 1e-4);
    // The gray reference is the green channel, also for a fallback: 219, 218, 208 gives 218.
    EXPECT_DOUBLE_EQ(cal.m_dWhiteRefGray, cal.m_dWhiteRefRgb[1]);
    EXPECT_DOUBLE_EQ(cal.m_dBlackRefGray, cal.m_dBlackRefRgb[1]);
    char line[200];
    std::snprintf(line, sizeof line,
                  "PC Basic Cal Offset Calculating using White(%3.2f,%3.2f,%3.2f(%3.2f)) "
                  "Black(%3.2f,%3.2f,%3.2f(%3.2f))",
                  cal.m_dWhiteRefRgb[0], cal.m_dWhiteRefRgb[1], cal.m_dWhiteRefRgb[2], cal.m_dWhiteRefGray,
                  cal.m_dBlackRefRgb[0], cal.m_dBlackRefRgb[1], cal.m_dBlackRefRgb[2], cal.m_dBlackRefGray);
    EXPECT_TRUE(Logged(line)) << line;
    EXPECT_TRUE(Logged(c.nativeColour ? "Use Native Color" : "No Native Color Conversion"));
}

// The offset-offset is 6.5: black 40 becomes 33.5, and 6.55 would become 0.05 but is held at 0.1.
// Without a version the black fallback of 8 becomes 1.5.
INSTANTIATE_TEST_SUITE_P(
    Labs, ReferenceCases,
    // 255.5 is 255.4998 after the conversion: still above 255.
    ::testing::Values(
        ReferenceCase{"WhiteAbove255TakesTheFallback", 255.5, 40, false, 0, 8, false, false, 0, 33.5},
        ReferenceCase{"OwnersFallback", 255.5, 40, false, 0, 8, true, false, 0, 33.5},
        ReferenceCase{"BlackOffsetOffsetStopsAt01", 230, 6.55, false, 0, 8, false, true, 230, 0.1},
        ReferenceCase{"Bytes78SetGeneration8NoOffsetOffset", 230, 6.55, false, 1, 8, false, true, 230, 6.55},
        ReferenceCase{"Bytes78SetGeneration9OffsetOffset", 230, 40, false, 1, 9, false, true, 230, 33.5},
        ReferenceCase{"NativeColourOfAGray", 200, 40, true, 1, 8, false, true, 200, 40},
        // A triple the decoder did not find valid keeps its reset values:
        // the fallback stands in for it.
        ReferenceCase{"WhiteNotDecodedTakesTheFallback", 230, 40, false, 0, 8, false, false, 0, 33.5, true, false},
        // Cells without a version are no label: both fallbacks, the black
        // one less the offset-offset.
        ReferenceCase{"NoVersionTakesBothFallbacks", 230, 40, false, 0, 8, true, false, 0, 1.5, false, true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SheetMeasurements, ConvertToNativeColor)
{
    // Bit 0 of byte 124 picks the matrix before the family counts: clear, the first matrix is used
    // although the family is 9. With the bit set, family 9 has its own matrix, for example red
    // 83.78 + 7.245 + 22.8 = 113.825, and family 7 leaves the colour as it was, still with
    // success.
    struct {
        const char* what;
        uint8_t byte124;
        uint8_t family;
        double out[3];
    } cases[] = {
        {"bit 0 clear", 0x00, 9,
         {0.951897907 * 100 - 0.055380097 * 150 + 0.103482177 * 200, 0.1105645 * 100 + 0.679299496 * 150 +
                                                                         0.210136043 * 200,
          0.004416838 * 100 + 0.243943382 * 150 + 0.751639738 * 200}},
        {"bit 0 set, family 9", 0x01, 9,
         {0.8378 * 100 + 0.0483 * 150 + 0.114 * 200, -0.0323 * 100 + 0.8288 * 150 + 0.2036 * 200,
          0.0395 * 100 + 0.1245 * 150 + 0.836 * 200}},
        {"bit 0 set, other family", 0x03, 7, {100, 150, 200}},
    };
    for (const auto& c : cases) {
        Page(0xC1, 124) = c.byte124;
        Page(0xC1, 128) = c.family;
        // m_s is the same object in all passes, so its pages are cleared after the bytes change
        // and before the next calibration object reads them.
        m_s.ClearInquiryPages();
        CPCAidedBasicCalibration cal(&m_s, 0);
        double rgb[3] = {100, 150, 200};
        EXPECT_TRUE(cal.ConvertToNativeColor(8, rgb)) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.out[k], 1e-9) << c.what << " " << k;
        EXPECT_FALSE(cal.ConvertToNativeColor(8, nullptr));
    }
}

}  // namespace
}  // namespace basiccaltest
