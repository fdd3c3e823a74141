/*
 * Checks how a sheet description is read from an ini section: names, measuring areas in inches and
 * the warnings for odd values. Most tests write a section to a temporary file, load it into m_ini
 * and let ReadAreas fill a CSheetInfo, whose public areas are then compared. Later tests cover the
 * area derived from two others and the different results of assigning and copying a sheet.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "qln_test_root.h"
#include "task/SheetInfo.h"

namespace {

class SheetInfoTest : public ::testing::Test {
protected:
    // Loads an ini whose section [S] holds the given lines.
    void Section(const std::string& lines)
    {
        // The file is rewritten on each call, so a test can load several sections in turn. The
        // stream is a temporary that closes at the end of its statement, before Load reads the
        // file.
        const std::string path = m_root.sub("sheet.ini");
        std::ofstream(path) << "[S]\n" << lines;
        m_ini.Load(path);
    }
    plat::testing::TempRoot m_root;
    CIni m_ini;
};

TEST_F(SheetInfoTest, EmptySectionGivesDefaultsAndNoAreas)
{
    Section("");
    CSheetInfo sheet;
    sheet.ReadAreas(m_ini, "S");
    EXPECT_EQ(sheet.GetSheetName(), "Sheet Name Unknown.");
    EXPECT_EQ(sheet.GetPartNumber(), "Part Number Unknown.");
    for (const CSheetArea* a : {&sheet.BarCode, &sheet.BlackPatch, &sheet.WhitePatch, &sheet.Ruler,
                                &sheet.SlantedLines, &sheet.Focus, &sheet.GrayBars, &sheet.HorizontalLines,
                                &sheet.RulerToSlantedLines, &sheet.KPattern, &sheet.IT8, &sheet.Full})
        EXPECT_FALSE(a->m_bPresent);
    // -1 marks a white reference that has not been set.
    double white[3];
    sheet.GetWhiteRefRgb(white);
    EXPECT_EQ(white[0], -1.0);
}

// Values stand in the order left, width, top, height, and the expected numbers are inches: 25.4 mm
// gives 1.0 and 12.7 mm gives 0.5. A -1 is kept as it is, not converted to -0.04.
struct AreaCase {
    const char* value;
    bool accepted;
    double left, width, top, height;
};

class SheetAreaTest : public SheetInfoTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(SheetAreaTest, ReadsUnitAndFourNumbers)
{
    const AreaCase& c = GetParam();
    Section(std::string("Ruler = ") + c.value + "\n");
    CSheetInfo sheet;
    sheet.ReadAreas(m_ini, "S");
    ASSERT_EQ(sheet.Ruler.m_bPresent, c.accepted) << c.value;
    if (!c.accepted) {
        EXPECT_EQ(sheet.Ruler.m_dLeft, 0.0);
        return;
    }
    EXPECT_DOUBLE_EQ(sheet.Ruler.m_dLeft, c.left);
    EXPECT_DOUBLE_EQ(sheet.Ruler.m_dWidth, c.width);
    EXPECT_DOUBLE_EQ(sheet.Ruler.m_dTop, c.top);
    EXPECT_DOUBLE_EQ(sheet.Ruler.m_dHeight, c.height);
}

// The unit is case sensitive and all four numbers must be readable, while text after the fourth is
// ignored. A refused value leaves the area absent with its zeros.
INSTANTIATE_TEST_SUITE_P(Values, SheetAreaTest,
                         ::testing::Values(AreaCase{"mm 25.4 -1 50.8 12.7", true, 1.0, -1.0, 2.0, 0.5},
                                           AreaCase{"inch 1 2 3 4", true, 1, 2, 3, 4},
                                           AreaCase{"inch 1 2 3 4 trailing words", true, 1, 2, 3, 4},
                                           AreaCase{"inch 1 2 3", false, 0, 0, 0, 0},
                                           AreaCase{"Inch 1 2 3 4", false, 0, 0, 0, 0},
                                           AreaCase{"cm 1 2 3 4", false, 0, 0, 0, 0},
                                           AreaCase{"inch 1 x 3 4", false, 0, 0, 0, 0},
                                           AreaCase{"mm", false, 0, 0, 0, 0},
                                           AreaCase{"", false, 0, 0, 0, 0}));

TEST_F(SheetInfoTest, RefusedValueLeavesAnEarlierAreaAsItWas)
{
    CSheetInfo sheet;
    // Different numbers from those in the ini, so a partly applied value would show.
    sheet.Ruler.Set(true, 5, 6, 7, 8);
    Section("Ruler = inch 1 2\n");
    sheet.ReadAreas(m_ini, "S");
    EXPECT_TRUE(sheet.Ruler.m_bPresent);
    EXPECT_EQ(sheet.Ruler.m_dLeft, 5);
}

struct ReportedAreaCase {
    const char* what;
    const char* line;
    const char* logged;  // part of the log line, empty: nothing logged
};

class ReportedArea : public SheetInfoTest, public ::testing::WithParamInterface<ReportedAreaCase> {};

// An area the reader does not take, or one of negative size (other than -1,
// "as far as the sheet goes"), is named in the log with its values: a black
// patch described with a negative height scans beside the patch and clips
// the light profiles.
TEST_P(ReportedArea, NamedWithItsValues)
{
    const ReportedAreaCase& c = GetParam();
    const std::string log = m_root.sub("sheet.log");
    SetLogFile(log);
    TheLog().SetLogLevel(5);
    Section(std::string(c.line) + "\n");
    CSheetInfo sheet;
    sheet.ReadAreas(m_ini, "S");
    // The log is read back from disk, so pending lines must be written first.
    TheLog().Flush();
    const std::vector<std::string> lines = qlntest::ReadLogLines(log);
    SetLogFile("");
    // When nothing should be logged, a line naming CSheetInfo is enough to count as found, so the
    // case fails on an unexpected message of any wording.
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find("CSheetInfo") != std::string::npos && (c.logged[0] == '\0' || l.find(c.logged) != std::string::npos);
    });
    EXPECT_EQ(found, c.logged[0] != '\0') << ::testing::PrintToString(lines);
}

// -50.8 mm is -2 inches and so a negative size, while a width of -1 passes silently. The last
// argument names each case after its first field, which must therefore be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportedArea,
    ::testing::Values(
        ReportedAreaCase{"NegativeHeight", "BlackPatch = inch 0 32 11 -5",
                         "negative size [S] BlackPatch = left 0.0000 width 32.0000 top 11.0000 height -5.0000"},
        ReportedAreaCase{"NegativeWidth", "WhitePatch = mm 0 -50.8 0 25.4", "negative size [S] WhitePatch"},
        ReportedAreaCase{"Refused", "Ruler = inch 1 2", "not taken (kept as it was) [S] Ruler = inch 1 2"},
        ReportedAreaCase{"WholeWidthIsNoFault", "Ruler = inch 0 -1 5.2 0.3", ""},
        ReportedAreaCase{"PlainArea", "BlackPatch = inch 0 32 11 5", ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(SheetInfoTest, RulerToSlantedLinesSpansBothAreas)
{
    // The joined area starts at the ruler's top, 1.0, and ends at the bottom of the slanted lines,
    // 3.0 + 0.5 = 3.5, so its height is 2.5. Left and width become -1 instead of the 0 and 10
    // given here.
    Section("SheetName = Cal\nPartNumber = 8131T586\nRuler = inch 0 10 1.0 0.2\nSlantedLines = inch 0 10 3.0 0.5\n");
    CSheetInfo sheet;
    sheet.ReadAreas(m_ini, "S");
    EXPECT_EQ(sheet.GetSheetName(), "Cal");
    EXPECT_EQ(sheet.GetPartNumber(), "8131T586");
    ASSERT_TRUE(sheet.RulerToSlantedLines.m_bPresent);
    EXPECT_DOUBLE_EQ(sheet.RulerToSlantedLines.m_dLeft, -1.0);
    EXPECT_DOUBLE_EQ(sheet.RulerToSlantedLines.m_dWidth, -1.0);
    EXPECT_DOUBLE_EQ(sheet.RulerToSlantedLines.m_dTop, 1.0);
    EXPECT_DOUBLE_EQ(sheet.RulerToSlantedLines.m_dHeight, 2.5);

    Section("Ruler = inch 0 10 1.0 0.2\n");
    // A fresh object, so that nothing from the previous read can make the joined area present.
    CSheetInfo onlyRuler;
    onlyRuler.ReadAreas(m_ini, "S");
    EXPECT_FALSE(onlyRuler.RulerToSlantedLines.m_bPresent);

    Section("SlantedLines = inch 0 10 3.0 0.5\n");
    CSheetInfo onlySlanted;
    onlySlanted.ReadAreas(m_ini, "S");
    EXPECT_TRUE(onlySlanted.SlantedLines.m_bPresent);
    EXPECT_FALSE(onlySlanted.RulerToSlantedLines.m_bPresent);
}

TEST_F(SheetInfoTest, ReadFromIniOfMissingFileKeepsDefaults)
{
    CSheetInfo sheet;
    // A missing file acts like an empty section: the names get their unknown texts and no area is
    // present.
    sheet.ReadFromIni(m_root.sub("absent.ini"), "SheetCalibration");
    EXPECT_EQ(sheet.GetPartNumber(), "Part Number Unknown.");
    EXPECT_FALSE(sheet.Full.m_bPresent);
}

TEST_F(SheetInfoTest, AssignmentKeepsTargetNamesAndCopiesAtMostThreeTexts)
{
    Section("SheetName = Source\nPartNumber = P1\nFull = inch 0 1 2 3\n");
    CSheetInfo source;
    source.ReadAreas(m_ini, "S");
    const double white[3] = {250, 251, 252}, black[3] = {5, 6, 7};
    source.SetReferenceRgb(true, white, black);
    source.SetIt8RefFile("k31466xx.it8");
    // Five texts against a limit of three: index 2 still arrives in the target, index 3 reads as
    // empty.
    for (const char* t : {"a", "b", "c", "d", "e"})
        source.AddText(t);

    Section("SheetName = Target\nPartNumber = P2\n");
    CSheetInfo target;
    target.ReadAreas(m_ini, "S");
    // The target keeps its own name and part number but takes over areas, references, IT8 file and
    // the first texts.
    target = source;
    EXPECT_EQ(target.GetSheetName(), "Target");
    EXPECT_EQ(target.GetPartNumber(), "P2");
    EXPECT_TRUE(target.Full.m_bPresent);
    EXPECT_TRUE(target.m_bReferencesMeasured);
    double got[3];
    target.GetBlackRefRgb(got);
    EXPECT_EQ(got[2], 7);
    EXPECT_EQ(target.GetIt8RefFile(), "k31466xx.it8");
    EXPECT_EQ(target.GetText(2), "c");
    EXPECT_EQ(target.GetText(3), "");

    CSheetInfo gap;
    CSheetInfo withGap;
    withGap.AddText("first");
    withGap.AddText("");
    // Assignment stops at the first empty text, so this one is lost although it lies within the
    // first three.
    withGap.AddText("third");
    gap = withGap;
    EXPECT_EQ(gap.GetText(0), "first");
    EXPECT_EQ(gap.GetText(1), "");
    EXPECT_EQ(gap.GetText(2), "");

    // The copy constructor carries over less than assignment: the areas arrive, but names, IT8
    // file and texts are empty, and the names do not even get their unknown texts.
    const CSheetInfo copy(source);
    EXPECT_EQ(copy.GetPartNumber(), "");
    EXPECT_EQ(copy.GetSheetName(), "");
    EXPECT_EQ(copy.GetIt8RefFile(), "");
    EXPECT_EQ(copy.GetText(0), "");
    EXPECT_TRUE(copy.Full.m_bPresent);
}

}  // namespace
