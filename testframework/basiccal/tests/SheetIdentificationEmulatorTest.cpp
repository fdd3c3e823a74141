// The sheet identification against the network scanner emulator's
// calibration sheet: the label's fields, the references made from them, the
// black area start and the gray pivot, and the sheets without a label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "EmulatorStationTest.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "colourstitchlens/SheetBarCode.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"

namespace {

// Runs IdentifySheet_New against an emulated scanner whose optical model knows the sheet, so the
// results can be held against what was really on the glass. A test calls Start first, which brings
// up the station, the log and the open scanner and keeps the model; only then can a calibration be
// built on m_s. The parameterised test walks scanner presets and search strips, while the two
// plain tests take the sheet out or put a chart in. Expectations come from the model, from the
// library's log, and from references recomputed out of the decoded label or the defaults.
struct IdentifyCase {
    const char* name;
    const char* preset;
    bool shortScan;
    bool barCodeArea;
    bool defects;
    double top;
};

class SheetIdentificationEmulator : public qlntest::EmulatorStationTest,
                                    public ::testing::WithParamInterface<IdentifyCase> {
protected:
    void Start(const char* preset, bool defects, qlnemu::optics::SheetKind sheet)
    {
        // The preset is applied first, so the case's own defects and sheet kind stand whatever the
        // preset sets.
        StartStation("QLNEMU-SHEETID", "SID000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheetDefects = defects;
            s.optics.sheet = sheet;
        });
        HookLibrary("sheetid.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
    }
    void TearDown() override
    {
        // The command log is printed before the base class's TearDown runs. A start that failed
        // early may have left no emulator, hence the second check.
        if (HasFailure() && m_emulator) {
            for (const auto& e : m_emulator->CommandLog())
                std::cerr << qlnemu::FormatLogEntry(e) << "\n";
        }
        EmulatorStationTest::TearDown();
    }
    // Reads the file named in HookLibrary afresh on each call, so a caller gets the lines written
    // up to then. A file that cannot be opened gives an empty text.
    std::string Log() const
    {
        std::ifstream in(m_root.sub("sheetid.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::shared_ptr<const qlnemu::optics::COpticalModel> m_model;
};

TEST_P(SheetIdentificationEmulator, DecodesTheLabelAndSetsTheReferences)
{
    const IdentifyCase& c = GetParam();
    Start(c.preset, c.defects, qlnemu::optics::SheetKind::Calibration);
    const auto& sheet = *m_model->Sheet();
    const auto& label = sheet.Label();
    if (c.defects) {
        // Some of the specks lie on the label's own paper.
        namespace optics = qlnemu::optics;
        const double right = sheet.LabelLeft() + optics::kLabelCells * optics::kLabelCellInch;
        const double bottom = sheet.LabelTop() + optics::kLabelRows * optics::kLabelCellInch;
        int onLabel = 0;
        // Only specks wholly inside the label's rectangle count. Without one, the defects case
        // would pass without testing the decoding of a damaged label.
        for (const auto& d : sheet.Defects())
            if (d.x0 >= sheet.LabelLeft() && d.x1 <= right && d.y0 >= sheet.LabelTop() && d.y1 <= bottom)
                ++onLabel;
        ASSERT_GT(onLabel, 0);
    }

    CPCAidedBasicCalibration cal(&m_s, 0);
    ASSERT_TRUE(cal.SetOutputFolder(m_root.sub("") + "/"));
    cal.m_bShortSheetScan = c.shortScan;
    if (c.barCodeArea) {
        const auto* area = sheet.Area("BarCode");
        ASSERT_NE(area, nullptr);
        // Set takes left, width, top, height, in that order. Cases without the area leave the
        // strip's start to the scanner type: cis-current starts at 1.5 inch with it and at 0.5
        // without.
        cal.m_SheetInfo.BarCode.Set(true, area->left, area->width, area->top, area->height);
    }
    // No sheet kind expected here is -1, so the 2 below proves that the call wrote it.
    int32_t kind = -1;
    ASSERT_EQ(cal.IdentifySheet_New(&kind), 0) << Log();
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(cal.m_iSheetType, 2);
    EXPECT_TRUE(cal.m_bSheetIdentified);
    EXPECT_FALSE(cal.m_bSheetScanActive);
    EXPECT_DOUBLE_EQ(cal.m_dPictureStart_inch, c.top);

    const CSheetBarCode& code = cal.m_BarCode;
    EXPECT_EQ(code.m_iVersion, label.version);
    // One step of 1/256 is the most that coding can lose: 94.3 is 24140.8 steps, and cut to 24140
    // it reads back as 94.2969, off by 0.0031.
    EXPECT_NEAR(code.m_dWhiteLab[0], label.white.L, 1.0 / 256);
    EXPECT_NEAR(code.m_dWhiteLab[1], label.white.a, 1.0 / 256);
    EXPECT_NEAR(code.m_dWhiteLab[2], label.white.b, 1.0 / 256);
    EXPECT_NEAR(code.m_dBlackLab[0], label.black.L, 1.0 / 256);
    EXPECT_NEAR(code.m_dBlackLab[1], label.black.a, 1.0 / 256);
    EXPECT_NEAR(code.m_dBlackLab[2], label.black.b, 1.0 / 256);
    EXPECT_EQ(code.m_wFlags, label.flags);
    EXPECT_EQ(static_cast<uint32_t>(code.m_iSheetIdSec), label.sheetIdSeconds);
    EXPECT_EQ(code.m_iSheetIdNo, label.sheetIdNumber);
    EXPECT_EQ(code.m_iSheetKind, label.kind);
    EXPECT_EQ(code.m_strIt8RefFile, label.it8Name);
    EXPECT_TRUE(cal.m_bWhiteRefFromBarCode);
    EXPECT_TRUE(cal.m_bBlackRefFromBarCode);

    // The references: the emulator's own conversion of the label's values
    // (of the decoded values, which carry 1/256 steps), in native colour.
    const double wl[3] = {code.m_dWhiteLab[0], code.m_dWhiteLab[1], code.m_dWhiteLab[2]};
    const double bl[3] = {code.m_dBlackLab[0], code.m_dBlackLab[1], code.m_dBlackLab[2]};
    const auto w = qlnemu::optics::LabToRgb({wl[0], wl[1], wl[2]}, 255.0);
    const auto b = qlnemu::optics::LabToRgb({bl[0], bl[1], bl[2]}, 255.0);
    double white[3] = {w.r, w.g, w.b};
    double black[3] = {b.r, b.g, b.b};
    // The conversion works in place: from here on both arrays hold native colour.
    ASSERT_TRUE(cal.ConvertToNativeColor(0, white));
    ASSERT_TRUE(cal.ConvertToNativeColor(0, black));
    // The offset applies when the four bytes from 78 on page C1 read zero, and from generation 9
    // on whatever they read.
    const bool offsetOffset = m_s.InquiryPages().GetUInt32(PageC1, 78, 0) == 0 || m_s.GetGeneration() >= 9;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(cal.m_dWhiteRefRgb[k], white[k], 1e-6) << k;
        // The floor keeps the black reference above zero: 20 becomes 13.5, but 6 would become -0.5
        // and is held at 0.1.
        const double expectedBlack = offsetOffset ? std::max(black[k] - 6.5, 0.1) : black[k];
        EXPECT_NEAR(cal.m_dBlackRefRgb[k], expectedBlack, 1e-6) << k;
    }
    // The gray references are the green channel's values.
    EXPECT_DOUBLE_EQ(cal.m_dWhiteRefGray, cal.m_dWhiteRefRgb[1]);
    EXPECT_DOUBLE_EQ(cal.m_dBlackRefGray, cal.m_dBlackRefRgb[1]);

    // The gray pivot is half the mean of the picture before the label search
    // marked it. The picture written last carries the sampling marks: each
    // cell's 7 x 7 block painted 0 (a dark cell's centre 127), where the
    // block held the cell's value (its truncated mean) before.
    CPicture saved;
    ASSERT_EQ(saved.ReadTiff((m_root.sub("") + "/BarLines.tif").c_str()), QlnResult{});
    // One byte per pixel, without line padding.
    const size_t bytes = static_cast<size_t>(saved.m_iWidth) * static_cast<size_t>(saved.m_iHeight);
    ASSERT_GT(bytes, 0u);
    double sum = static_cast<double>(SumPictureBytes(saved.m_Buffer, bytes, false));
    for (int r = 0; r < CSheetBarCode::kRows; ++r)
        for (int k = 0; k < CSheetBarCode::kColumns; ++k) {
            const int v = code.m_iCell[r][k];
            // A negative value stands for no sampled block, so there is nothing to put back.
            if (v < 0)
                continue;
            // Puts back what the mark removed. A truncated mean of 200 means a block sum of 9800
            // to 9848, so 24 is the middle of the lost remainder. For a dark cell of 40 the
            // centre's 127 is already in the sum, so 1960 + 24 - 127 = 1857 is added.
            sum += 49.0 * v + 24.0 - (v < code.m_iThreshold ? 127.0 : 0.0);
        }
    // The pivot is a whole number, so the tolerance has to cover the dropped fraction as well as
    // the estimated remainders.
    EXPECT_NEAR(cal.m_iGrayPivot, sum / static_cast<double>(bytes) / 2.0, 1.0);
    EXPECT_GT(cal.m_iGrayPivot, 20);
    const std::string log = Log();
    if (!c.shortScan) {
        const double area = sheet.Area("BlackPatch") ? sheet.Area("BlackPatch")->top : 11.0;
        // The 1e-9 keeps a start exactly 1/25 inch away from failing through floating-point
        // rounding.
        EXPECT_NEAR(cal.m_dBlackAreaStart, area, 1.0 / 25 + 1e-9) << log;
    } else {
        // Not finding the black area is only logged; the identification still returned 0 above.
        EXPECT_NE(log.find("FindStartOfBlackArea failed"), std::string::npos);
    }
    EXPECT_NE(log.find("Barcode Lab White"), std::string::npos);
    EXPECT_NE(log.find("PC Basic Cal Offset Calculating using White("), std::string::npos);
    EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
}

// The name is separate from the preset because gtest refuses hyphens in test names and needs each
// to be unique, while cis-current occurs three times.
INSTANTIATE_TEST_SUITE_P(
    Presets, SheetIdentificationEmulator,
    ::testing::Values(IdentifyCase{"CisCurrentBarCodeArea", "cis-current", false, true, false, 1.5},
                      IdentifyCase{"Ccd", "ccd", false, false, false, 1.5},
                      // Type 7 without the area: the strip from 0.5 inch;
                      // the short scan ends before the black area.
                      IdentifyCase{"CisCurrentShortScan", "cis-current", true, false, false, 0.5},
                      IdentifyCase{"CisDarkShortScan", "cis-dark", true, false, false, 0.5},
                      // Family 15: a colour scan at 300 dpi, reduced to green.
                      IdentifyCase{"CisBinShortScan", "cis-bin", true, false, false, 0.5},
                      IdentifyCase{"SheetDefects", "cis-current", false, true, true, 1.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Borrows Start, Log and the teardown for tests without parameters. GetParam must not be called
// here, as TEST_F supplies none.
class SheetIdentificationWithoutLabel : public SheetIdentificationEmulator {};

TEST_F(SheetIdentificationWithoutLabel, NoSheetGives3A00)
{
    Start("cis-current", false, qlnemu::optics::SheetKind::Calibration);
    // Taken out only after Start has opened the scanner, so the missing sheet is met by the
    // identification itself.
    m_emulator->SetSheetInserted(0, false);
    CPCAidedBasicCalibration cal(&m_s, 0);
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0x3A00);
    // An early end leaves the caller's kind untouched but still sets the gray pivot to 100.
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(cal.m_iGrayPivot, 100);
    EXPECT_FALSE(cal.m_bSheetScanActive);
}

TEST_F(SheetIdentificationWithoutLabel, ChartGivesNoReferences)
{
    // The chart's black patch and grid give the bar-line search a line and
    // four corners, but the cells between them hold no label (no version):
    // the references are the fallbacks, the black one less the
    // offset-offset where it applies.
    Start("ccd", false, qlnemu::optics::SheetKind::Chart);
    CPCAidedBasicCalibration cal(&m_s, 0);
    ASSERT_TRUE(cal.SetOutputFolder(m_root.sub("") + "/"));
    int32_t kind = -1;
    EXPECT_EQ(cal.IdentifySheet_New(&kind), 0);
    // A return of 0 with kind 2 does not prove that a label was read; the version and reference
    // flags tell that.
    EXPECT_EQ(kind, 2);
    EXPECT_FALSE(cal.m_BarCode.m_bVersionOk);
    EXPECT_FALSE(cal.m_bWhiteRefFromBarCode);
    EXPECT_FALSE(cal.m_bBlackRefFromBarCode);
    const bool offsetOffset = m_s.InquiryPages().GetUInt32(PageC1, 78, 0) == 0 || m_s.GetGeneration() >= 9;
    for (int k = 0; k < 3; ++k) {
        // Copies, because the conversion overwrites its argument and the defaults must stay intact
        // for the next round.
        double white[3] = {cal.m_dWhiteRefRgbDefault[0], cal.m_dWhiteRefRgbDefault[1], cal.m_dWhiteRefRgbDefault[2]};
        double black[3] = {cal.m_dBlackRefRgbDefault[0], cal.m_dBlackRefRgbDefault[1], cal.m_dBlackRefRgbDefault[2]};
        ASSERT_TRUE(cal.ConvertToNativeColor(0, white));
        ASSERT_TRUE(cal.ConvertToNativeColor(0, black));
        // Tighter than the label test's 1e-6, since no Lab conversion by the emulator enters here.
        EXPECT_NEAR(cal.m_dWhiteRefRgb[k], white[k], 1e-9) << k;
        EXPECT_NEAR(cal.m_dBlackRefRgb[k], offsetOffset ? std::max(black[k] - 6.5, 0.1) : black[k], 1e-9) << k;
    }
    EXPECT_TRUE(Log().find("Barcode Lab White not read.") != std::string::npos);
    EXPECT_EQ(cal.m_Pic.m_Buffer, nullptr);
}

}  // namespace
