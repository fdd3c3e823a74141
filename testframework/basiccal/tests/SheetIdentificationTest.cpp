// The sheet identification's early ends and scan geometry on the scripted
// stand-in library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BasicCalRig.h"
#include "SheetLabelPictures.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/ColourSpaces.h"
#include "platform/clock.h"

namespace basiccaltest {
namespace {

class SheetIdentification : public BasicCalTest {
protected:
    // Image data reads end with a CHECK CONDITION: the scan delivers nothing.
    void NoImageData() { m_scanner.lastRead[0] = {2, {}}; }
};

TEST_F(SheetIdentification, NoPaperEndsAtOnce)
{
    SetState(0x00, 0x00);
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_iGrayPivot = 7;
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x3A00);
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(cal.m_iGrayPivot, 100);
    EXPECT_FALSE(cal.m_bSheetScanActive);
    EXPECT_FALSE(cal.m_bSheetIdentified);
    EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
}

struct TopCase {
    const char* what;
    int type;
    bool barCodeArea;
    double top;
};

class StripTop : public SheetIdentification, public ::testing::WithParamInterface<TopCase> {};

TEST_P(StripTop, ByScannerType)
{
    const TopCase& c = GetParam();
    SetType(c.type);
    SetState(0x00, 0x30);
    m_scanner.lastAsc = 0x3A84;
    NoImageData();
    m_s.ClearInquiryPages();
    CPCAidedBasicCalibration cal(&m_s, 0);
    if (c.barCodeArea)
        cal.m_SheetInfo.BarCode.Set(true, 20.0, 2.9, 2.25, 1.7);
    m_clock.clock().Advance(1234);
    const uint32_t before = plat::TickCount();
    int32_t kind = -1;
    // A sense code 3A84 after the scan ends before the camera pixel line.
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x3A84);
    EXPECT_EQ(kind, -1);
    EXPECT_DOUBLE_EQ(cal.m_dPictureStart_inch, c.top);
    EXPECT_FALSE(LoggedContaining("Identyfy sheet: Camera Pixels:"));
    EXPECT_FALSE(cal.m_bSheetScanActive);
    // The mark is taken after the paper was loaded (200 ms settle), before
    // the scan.
    EXPECT_GE(SheetIdentificationStartTick(), before + 200);
    EXPECT_LE(SheetIdentificationStartTick(), plat::TickCount());
}

INSTANTIATE_TEST_SUITE_P(
    Types, StripTop,
    ::testing::Values(TopCase{"Type8BarCodeArea", 8, true, 2.25}, TopCase{"Type8Without", 8, false, 0.5},
                      TopCase{"Type7BarCodeArea", 7, true, 2.25}, TopCase{"Type3", 3, true, 1.5},
                      TopCase{"Type9", 9, false, 1.5}, TopCase{"Type5", 5, true, 1.0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SheetIdentification, NoCameraPixelCountsGiveMinus12)
{
    SetType(5);
    SetState(0x00, 0x30);
    m_scanner.lastAsc = 0;
    NoImageData();
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), -12);
    EXPECT_EQ(kind, -1);
    EXPECT_TRUE(LoggedContaining("Identyfy sheet: Camera Pixels:"));
    EXPECT_FALSE(cal.m_bSheetScanActive);
}

TEST_F(SheetIdentification, OtherSenseCodeAfterTheCameraLine)
{
    SetType(5);
    SetState(0x00, 0x30);
    m_scanner.lastAsc = 0x4400;
    NoImageData();
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x4400);
    EXPECT_TRUE(LoggedContaining("Identyfy sheet: Camera Pixels:"));
}


// The strip scan delivers a drawn gray picture of kWidth x kLines at 200 dpi
// (a scanner of family 17 scans gray): two cameras of 450 pixels, one read
// of the whole picture, then the end of the medium.
class DrawnSheet : public SheetIdentification {
protected:
    static constexpr int kWidth = 900;
    static constexpr int kLines = 600;
    static constexpr int kCell = 12;

    void SetUp() override
    {
        SheetIdentification::SetUp();
        SetType(5);
        SetState(0x00, 0x30);
        SetCameraPixels(2, kWidth / 2);
        // The window's pixels of each camera, as the scanner counts them.
        m_scanner.lastRead[0xFF << 16 | 2] = {0, {kWidth / 2 >> 8, kWidth / 2 & 0xFF, kWidth / 2 >> 8, kWidth / 2 & 0xFF}};
        SetBE32(0xC1, 24, 1 << 20);
        m_s.ClearInquiryPages();
        m_picture.assign(static_cast<size_t>(kWidth) * kLines, kPaper);
        ASSERT_TRUE(m_label.SetLabel(TestLabel()));
    }

    void Fill(uint8_t value) { std::fill(m_picture.begin(), m_picture.end(), value); }
    void Label(int x, int y) { DrawLabelInto(m_picture.data(), kWidth, kLines, m_label, x, y, kCell); }
    void Block(int x, int y, int w, int h, uint8_t value)
    {
        for (int yy = y; yy < y + h; ++yy)
            std::fill_n(m_picture.begin() + static_cast<std::ptrdiff_t>(yy) * kWidth + x, w, value);
    }

    // Runs the identification on the picture drawn so far.
    int Identify(CPCAidedBasicCalibration& cal, int32_t& kind)
    {
        m_scanner.reads[0] = {Answer{0, m_picture}};
        m_scanner.lastRead[0] = {2, {}};
        m_scanner.lastAsc = 0x3B09;
        const std::string folder = m_root.sub("out") + "/";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(cal.SetOutputFolder(folder));
        return cal.IdentifySheet_New(&kind);
    }

    size_t LinesLogged(const std::string& line) const
    {
        const auto lines = LogLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    void ExpectTheLabel(const CPCAidedBasicCalibration& cal)
    {
        const CSheetBarCode& code = cal.m_BarCode;
        EXPECT_EQ(code.m_iVersion, 8);
        EXPECT_NEAR(code.m_dWhiteLab[0], 94.5, 1e-9);
        EXPECT_NEAR(code.m_dWhiteLab[2], 2.5, 1e-9);
        EXPECT_NEAR(code.m_dBlackLab[0], 17.0, 1e-9);
        EXPECT_EQ(code.m_iSheetIdSec, 0x2F4A1C3B);
        EXPECT_EQ(code.m_iSheetIdNo, 417);
        EXPECT_EQ(code.m_strIt8RefFile, "k31466xx.it8");
        // Every cell as drawn: no mark of an earlier search was sampled.
        for (int r = 0; r < CSheetBarCode::kRows; ++r)
            for (int c = 0; c < CSheetBarCode::kColumns; ++c)
                ASSERT_EQ(code.m_iCell[r][c], m_label.m_iCell[r][c] < m_label.m_iThreshold ? kInk : kPaper)
                    << r << "," << c;
        EXPECT_TRUE(cal.m_bWhiteRefFromBarCode);
        EXPECT_TRUE(cal.m_bBlackRefFromBarCode);
        EXPECT_TRUE(cal.m_bSheetIdentified);
        EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
    }

    std::vector<uint8_t> m_picture;
    CSheetBarCode m_label;
};

TEST_F(DrawnSheet, ConstantZeroEndsBeforeTheSearch)
{
    Fill(0);
    CPCAidedBasicCalibration cal(&m_s, 0);
    // Set by an earlier run: the search, which clears them, never starts.
    cal.m_bWhiteRefFromBarCode = true;
    cal.m_bBlackRefFromBarCode = true;
    int32_t kind = -1;
    EXPECT_EQ(Identify(cal, kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(cal.m_iSheetType, 2);
    EXPECT_EQ(cal.m_iGrayPivot, 0);
    EXPECT_TRUE(Logged("m_iGrayPivot = 0"));
    EXPECT_TRUE(cal.m_bWhiteRefFromBarCode);
    EXPECT_TRUE(cal.m_bBlackRefFromBarCode);
    EXPECT_FALSE(cal.m_bSheetIdentified);
    EXPECT_FALSE(LoggedContaining("2.5 mm line found"));
    EXPECT_FALSE(LoggedContaining("Barcode Version"));
    // The picture is kept.
    EXPECT_NE(cal.m_Pic.m_Buffer, nullptr);
    EXPECT_EQ(cal.m_Pic.m_iReceived, kWidth * kLines);
}

TEST_F(DrawnSheet, LabelAtTheFirstColumnEndsTheSearch)
{
    // Columns 0 and 20 (the step is r / 10) see paper beside the label;
    // column 40 is the first whose half-inch band lies on its top frame,
    // and the corner search there (from 30 pixels to the left) finds it.
    Label(30, 60);
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(Identify(cal, kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(LinesLogged("2.5 mm line found"), 1u);
    EXPECT_FALSE(LoggedContaining(":::::::::Start of barlines found but not whole."));
    const char* corners[4] = {"30,60", "509,60", "30,299", "509,299"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(LinesLogged("BarCode Corner " + std::to_string(k)), 1u) << k;
        EXPECT_TRUE(Logged(corners[k])) << k;
    }
    ExpectTheLabel(cal);
}

TEST_F(DrawnSheet, PartialLabelIsUndoneBeforeTheNextColumn)
{
    // A dark bar of the label frame's height: columns 40 to 180 see a line
    // and its top corners (the second on the label) but no bottom ones. The
    // label to its right is found from column 340.
    Block(30, 60, 270, 2 * kCell, kInk);
    Label(330, 60);
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(Identify(cal, kind), 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(LinesLogged(":::::::::Start of barlines found but not whole."), 8u);
    EXPECT_EQ(LinesLogged("2.5 mm line found"), 9u);
    EXPECT_EQ(LinesLogged("BarCode Corner 3"), 1u);
    EXPECT_TRUE(Logged("330,299"));
    EXPECT_TRUE(Logged("809,299"));
    ExpectTheLabel(cal);
    // The picture written after the label was read carries the marks of
    // the successful column only: left of the label, where the failed
    // searches marked the pixels they tried, it is the picture as drawn.
    CPicture saved;
    ASSERT_EQ(saved.ReadTiff((m_root.sub("out") + "/BarLines.tif").c_str()), QlnResult{});
    ASSERT_EQ(saved.m_iWidth, kWidth);
    ASSERT_EQ(saved.m_iHeight, kLines);
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(saved.m_Buffer[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)],
                      m_picture[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)])
                << x << "," << y;
}


TEST_F(DrawnSheet, DamagedCheckCellsGiveTheFallbackWhite)
{
    // Item 3 (the white's L*) with check cells that count the wrong number
    // of dark data cells (and not all light): the white triple is invalid.
    int* cells = &m_label.m_iCell[3][0];
    int ones = 0;
    for (int i = 0; i < 16; ++i)
        ones += cells[i] < m_label.m_iThreshold ? 1 : 0;
    int wrong = (ones - 1 + 5) & 15;
    if (wrong == 0)
        wrong = 1;
    for (int i = 0; i < 4; ++i)
        cells[16 + i] = (wrong >> (3 - i)) & 1 ? m_label.m_iThreshold / 2 : m_label.m_iThreshold + 1;
    Label(30, 60);
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(Identify(cal, kind), 0);
    EXPECT_EQ(kind, 2);
    const CSheetBarCode& code = cal.m_BarCode;
    EXPECT_TRUE(code.m_bVersionOk);
    EXPECT_FALSE(code.m_bWhiteOk);
    EXPECT_TRUE(code.m_bBlackOk);
    EXPECT_FALSE(cal.m_bWhiteRefFromBarCode);
    EXPECT_TRUE(cal.m_bBlackRefFromBarCode);
    EXPECT_TRUE(Logged("Barcode Lab White not read."));
    double white[3] = {cal.m_dWhiteRefRgbDefault[0], cal.m_dWhiteRefRgbDefault[1], cal.m_dWhiteRefRgbDefault[2]};
    double black[3];
    LabToRgb(code.m_dBlackLab, black, 255.0, 0, false);
    ASSERT_TRUE(cal.ConvertToNativeColor(0, white));
    ASSERT_TRUE(cal.ConvertToNativeColor(0, black));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(cal.m_dWhiteRefRgb[k], white[k], 1e-9) << k;
        EXPECT_NEAR(cal.m_dBlackRefRgb[k], std::max(black[k] - 6.5, 0.1), 1e-9) << k;
    }
    EXPECT_TRUE(cal.m_bSheetIdentified);
}

std::vector<std::string> g_stepTexts;
void RecordStepText(const char* text) { g_stepTexts.emplace_back(text); }

struct LogCase {
    const char* what;
    int version;
    uint16_t flags;
    const char* batch;
    bool calculations;  // inquiry page 193 byte 124 bit 0
    bool thin;          // "Barcode Thin Sheet" TRUE
    bool sheetId;       // the two sheet ID lines
    bool batchLine;
};

class IdentificationLog : public DrawnSheet, public ::testing::WithParamInterface<LogCase> {};

// Every line the identification of a found label writes, exactly and in
// order, with the conditional ones by version and flags.
TEST_P(IdentificationLog, LinesOfAFoundLabel)
{
    const LogCase& c = GetParam();
    if (c.calculations) {
        Page(0xC1, 124) |= 0x01;
        m_s.ClearInquiryPages();
    }
    SheetLabelRecord record = TestLabel();
    record.iVersion = c.version;
    record.wFlags = c.flags;
    record.strBatch = c.batch;
    ASSERT_TRUE(m_label.SetLabel(record));
    Label(30, 60);
    CPCAidedBasicCalibration cal(&m_s, 0);
    g_stepTexts.clear();
    cal.m_pfnStepText = RecordStepText;
    int32_t kind = -1;
    ASSERT_EQ(Identify(cal, kind), 0);
    EXPECT_EQ(g_stepTexts, std::vector<std::string>{"Identify Sheet"});

    const CSheetBarCode& code = cal.m_BarCode;
    auto format = [](const char* pattern, auto... values) {
        char line[256];
        std::snprintf(line, sizeof line, pattern, values...);
        return std::string(line);
    };
    double white[3];
    double black[3];
    LabToRgb(code.m_dWhiteLab, white, 255.0, 0, false);
    LabToRgb(code.m_dBlackLab, black, 255.0, 0, false);
    std::vector<std::string> expected = {
        // A 16-inch gray strip at 200 dpi with the allocation's tenth more.
        "------------------->Sheet Identification m_Pic.m_iLength = 5632000",
        "Identyfy sheet: Camera Pixels: 450 450 0 0 0 0 0 0",
        "FindStartOfBlackArea",
        "FindStartOfBlackArea failed",
        "QLN_CALIBRATION_SHEET_2001::No check for 13 inch hight",
        format("m_iGrayPivot = %d", cal.m_iGrayPivot),
        "2.5 mm line found",
        "BarCode Corner 0",
        "30,60",
        "BarCode Corner 1",
        "509,60",
        "BarCode Corner 2",
        "30,299",
        "BarCode Corner 3",
        "509,299",
        format("Barcode Version = %d", c.version),
        std::string("Barcode Thin Sheet = ") + (c.thin ? "TRUE" : "FALSE"),
        "Barcode Lab White 94.50 0.25 2.50",
        "Barcode Lab Black 17.00 0.50 1.00",
    };
    if (c.sheetId) {
        expected.push_back("Sheet ID Sec. = 793386043");
        expected.push_back("Sheet ID No = 417");
    }
    if (c.batchLine)
        expected.push_back(std::string("Batch = ") + c.batch);
    expected.push_back(format("Barcode RGB White %3.2f %3.2f %3.2f", white[0], white[1], white[2]));
    expected.push_back(format("Barcode RGB Black %3.2f %3.2f %3.2f", black[0], black[1], black[2]));
    expected.push_back("Use Native Color");
    ASSERT_TRUE(cal.ConvertToNativeColor(0, white));
    ASSERT_TRUE(cal.ConvertToNativeColor(0, black));
    expected.push_back(format("Native Color Correction: White: %6.2f %6.2f %6.2f", white[0], white[1], white[2]));
    expected.push_back(format("Native Color Correction: Black: %6.2f %6.2f %6.2f", black[0], black[1], black[2]));
    // Page 193 bytes 78-81 read 0 here.
    expected.push_back("OffsetOffset =   6.50");
    expected.push_back(format(
        "PC Basic Cal Offset Calculating using White(%3.2f,%3.2f,%3.2f(%3.2f)) Black(%3.2f,%3.2f,%3.2f(%3.2f))",
        white[0], white[1], white[2], white[1], std::max(black[0] - 6.5, 0.1), std::max(black[1] - 6.5, 0.1),
        std::max(black[2] - 6.5, 0.1), std::max(black[1] - 6.5, 0.1)));
    const auto lines = LogLines();
    auto from = lines.begin();
    for (const std::string& line : expected) {
        const auto at = std::find(from, lines.end(), line);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << line;
        from = at + 1;
    }
    EXPECT_EQ(LoggedContaining("Sheet ID"), c.sheetId);
    EXPECT_EQ(LoggedContaining("Batch = "), c.batchLine);

    // The calculation list of a scanner with byte 124 bit 0: the default one
    // with eSSTC off and eBPI, eLGO and eBCO on, and the caller's text.
    const auto writes = m_scanner.Of("writebuffer");
    const auto list = std::find_if(writes.begin(), writes.end(), [](const Command& w) { return w.b == 225; });
    EXPECT_EQ(list != writes.end(), c.calculations);
    EXPECT_EQ(LoggedContaining("CScanner::EnableCalculations called from "
                               "CPCAidedBasicCalibration::IdentifySheet_New ("),
              c.calculations);
    if (list != writes.end()) {
        uint8_t bytes[2] = {};
        for (const int e : {AddList::eBPI, AddList::eLGO, AddList::eLS, AddList::eBCO, AddList::eLIN, AddList::eCSC,
                            AddList::ePGO})
            bytes[e / 8] |= static_cast<uint8_t>(1u << (e % 8));
        EXPECT_EQ(list->data, (Bytes{bytes[0], bytes[1]}));
        EXPECT_TRUE(LoggedContaining("SheetIdentification.cpp line "));
    }
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/BarLines.tif"));
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/BlackAreaStart_Error.tif"));
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("out") + "/BarLines_RGB.tif"));
}

INSTANTIATE_TEST_SUITE_P(
    Labels, IdentificationLog,
    ::testing::Values(LogCase{"SheetIdAndThin", 8, 0x18, "", false, true, true, false},
                      LogCase{"Batch", 8, 0x20, "AB12CD", false, false, false, true},
                      // Version 5 has no sheet ID, version 6 no batch.
                      LogCase{"Version5ThinNoId", 5, 0x18, "", false, true, false, false},
                      LogCase{"Version6BatchFlagOnly", 6, 0x20, "", false, false, false, false},
                      // Version 4: the thin flag does not count.
                      LogCase{"Version4Thin", 4, 0x08, "", false, false, false, false},
                      LogCase{"CalculationList", 8, 0x10, "", true, false, true, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace basiccaltest
