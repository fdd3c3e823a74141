// The reference file, the data sets, the CIE76 rating, the CSC matrix and
// the CIEDE2000 statistics of the matrix colour calibration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ColourCalibrationRig.h"

namespace mcctest {
namespace {

// The counts are compared first, because the loop uses one index for both tables. The ASSERT
// leaves only this helper, so a caller goes on after a mismatch. Names, X, L and b are compared
// exactly, which covers the start, the middle and the end of a record.
void ExpectSameTable(const CMatrixColorCalibration& a, const CMatrixColorCalibration& b)
{
    ASSERT_EQ(a.m_iRefCount, b.m_iRefCount);
    for (int i = 0; i < a.m_iRefCount; ++i) {
        const ColorPatch& p = a.m_pRefTable[static_cast<size_t>(i)];
        const ColorPatch& q = b.m_pRefTable[static_cast<size_t>(i)];
        EXPECT_STREQ(p.name, q.name) << i;
        EXPECT_EQ(p.X, q.X) << i;
        EXPECT_EQ(p.L, q.L) << i;
        EXPECT_EQ(p.b, q.b) << i;
    }
}

TEST_F(ColourCalibrationTest, LineEndsAndShortLinesGiveTheSameTable)
{
    const auto records = ChartRecords();
    CMatrixColorCalibration lf;
    // The table read with plain LF line ends is the reference for all the variants below.
    ASSERT_TRUE(lf.LoadIT8RefFile(RefFile(CgatsText(records, "\n"), "lf.it8").c_str()));
    EXPECT_EQ(lf.m_iRefCount, kIT8Patches);
    EXPECT_STREQ(lf.m_pRefTable[0].name, "A1");
    EXPECT_STREQ(lf.m_pRefTable[287].name, "GS23");
    EXPECT_FLOAT_EQ(lf.m_pRefTable[5].L, static_cast<float>(records[5].L));
    EXPECT_FLOAT_EQ(lf.m_pRefTable[5].Z, static_cast<float>(records[5].Z));

    struct Case {
        const char* what;
        std::string text;
        int count;
    };
    // The extra record goes in front of A1. If it were read, every later entry would move by one
    // place and the comparison would fail at index 0.
    std::string tenChars = CgatsText(records, "\n");
    // "A1 1 2 3 4" has 10 characters: skipped like END_DATA.
    tenChars.insert(tenChars.find("A1\t"), "Z1 1 2 3 4\n");
    const Case cases[] = {
        {"CR LF", CgatsText(records, "\r\n"), kIT8Patches},
        {"CR", CgatsText(records, "\r"), kIT8Patches},
        {"no line end after the last line", CgatsText(records, "\n", false), kIT8Patches},
        {"a data line of 10 characters", tenChars, kIT8Patches},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMatrixColorCalibration other;
        ASSERT_TRUE(other.LoadIT8RefFile(RefFile(c.text, "case.it8").c_str()));
        EXPECT_EQ(other.m_iRefCount, c.count);
        ExpectSameTable(lf, other);
    }
}

TEST_F(ColourCalibrationTest, MissingNumbersStayZeroAndEightAreRead)
{
    const std::string text =
        "BEGIN_DATA_FORMAT\nEND_DATA_FORMAT\nBEGIN_DATA\nA1 1.5 2.5 3.5 40 -5\nA2 1 2 3 4 5 6 7 8 9\nEND_DATA\n";
    // A1 has five numbers, so X to a are filled and b, the sixth, stays 0. A2 has nine: six go to
    // X to b, 7 and 8 go to extra, and the 9 is dropped.
    ASSERT_TRUE(m_mcc.LoadIT8RefFile(RefFile(text).c_str()));
    ASSERT_EQ(m_mcc.m_iRefCount, 2);
    const ColorPatch& a = m_mcc.m_pRefTable[0];
    EXPECT_EQ(a.X, 1.5f);
    EXPECT_EQ(a.L, 40.0f);
    EXPECT_EQ(a.a, -5.0f);
    EXPECT_EQ(a.b, 0.0f);
    const ColorPatch& b = m_mcc.m_pRefTable[1];
    EXPECT_EQ(b.extra[0], 7.0f);
    EXPECT_EQ(b.extra[1], 8.0f);
}

TEST_F(ColourCalibrationTest, ReadStatesOfBadFiles)
{
    const auto records = ChartRecords();
    std::string single = CgatsText(records);
    // BEGIN_DATA is also the start of BEGIN_DATA_FORMAT, so a good file holds that text twice. The
    // replacement has the same 17 characters and leaves one.
    single.replace(single.find("BEGIN_DATA_FORMAT"), 17, "DATA_FORMAT_BEGIN");
    // Of the four records, the 10-character name and the one with inf are skipped, while the
    // 9-character name is still accepted. That leaves 2.
    std::string longNames = "BEGIN_DATA_FORMAT\nBEGIN_DATA\nA1 1 2 3 4 5 6\nABCDEFGHIJ 1 2 3 4 5 6\n"
                            "ABCDEFGHI 1 2 3 4 5 6\nA2 inf 2 3 4 5 6\nEND_DATA\n";
    // 288 + 50 records make 338, of which the table keeps the first 288.
    std::vector<RefRecord> many = records;
    for (int i = 0; i < 50; ++i)
        many.push_back(records[static_cast<size_t>(i)]);
    std::string binary = CgatsText(records);
    // Rows A and B have 22 patches each, so 44 records stand before C1.
    binary[binary.find("C1\t")] = '\0';  // the text ends at its first zero byte
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        int state;
        int count;
    };
    // State and count are separate results. A path with the wrong ending fails but still fills the
    // table, while a file without patch names loads well with 0 records. So a count above 0 does
    // not prove success, and success does not prove that there are patches.
    const Case cases[] = {
        {"single BEGIN_DATA", single, "a.it8", kMccRefUnusable, 0},
        {"empty file", "", "a.it8", kMccRefEmpty, 0},
        {"path not ending in 8, still read", CgatsText(records), "a.txt", kMccRefUnusable, kIT8Patches},
        {"names of 10 characters and a number out of range skip their lines", longNames, "a.it8", kMccRunning, 2},
        {"more than 288 records", CgatsText(many), "a.it8", kMccRunning, kIT8Patches},
        {"binary after the first records", binary, "a.it8", kMccRunning, 44},
        {"no patch names at all", "BEGIN_DATA_FORMAT BEGIN_DATA\n\n\n", "a.it8", kMccRunning, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMatrixColorCalibration mcc;
        // The return value is true exactly when the state is kMccRunning.
        EXPECT_EQ(mcc.LoadIT8RefFile(RefFile(c.text, c.name).c_str()), c.state == kMccRunning);
        EXPECT_EQ(mcc.m_iState, c.state);
        EXPECT_EQ(mcc.m_iRefCount, c.count);
    }
    CMatrixColorCalibration names;
    ASSERT_TRUE(names.LoadIT8RefFile(RefFile(longNames).c_str()));
    // Index 1, because the skipped 10-character name leaves no gap in the table.
    EXPECT_STREQ(names.m_pRefTable[1].name, "ABCDEFGHI");
}

TEST_F(ColourCalibrationTest, HugeFileIsRefusedUnread)
{
    const std::string path = m_root.sub("ref/huge.it8");
    WriteFile(path, "x");
    // Grows the one-byte file to one byte over the limit, the smallest size that must be refused.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(CMatrixColorCalibration::kMaxRefFileBytes) + 1);
    EXPECT_FALSE(m_mcc.LoadIT8RefFile(path.c_str()));
    EXPECT_EQ(m_mcc.m_iState, kMccRefUnusable);
    EXPECT_EQ(m_mcc.m_iRefCount, 0);
}

TEST_F(ColourCalibrationTest, UnopenedPathIsLookedForInTheCommonIt8Folder)
{
    // Only the file name at the end also occurs in the fallback path below; the long folder part
    // must not get in the way.
    const std::string elsewhere = "/nonexistent-qln/" + std::string(300, 'd') + "/R230101.it8";
    // The fallback does not exist yet, so both places fail. The same object then has to recover
    // from kMccRefNotFound once the file is there.
    ASSERT_FALSE(m_mcc.LoadIT8RefFile(elsewhere.c_str()));
    EXPECT_EQ(m_mcc.m_iState, kMccRefNotFound);

    const std::string fallback = m_root.sub("common/Quillon/Ostrel/it8/R230101.it8");
    WriteFile(fallback, CgatsText(ChartRecords()));
    ASSERT_TRUE(m_mcc.LoadIT8RefFile(elsewhere.c_str()));
    EXPECT_EQ(m_mcc.m_iRefCount, kIT8Patches);
    EXPECT_TRUE(Logged("ReadIT8RefFile() 3, try following file instead:"));
    EXPECT_TRUE(Logged(fallback));
    EXPECT_TRUE(Logged(elsewhere));
}

TEST_F(ColourCalibrationTest, DeltaEAveragesTheColourColumnsOfRowsAToL)
{
    const std::string path = RefFile(CgatsText(ChartRecords()));
    // A lighter scan: every patch differs from its reference.
    const double mix[3][3] = {{1.1, 0, 0}, {0, 1.1, 0}, {0, 0, 1.1}};
    FillMeasured(m_finder, mix);
    ASSERT_TRUE(m_mcc.Calculate_dE(&m_finder, path.c_str(), kColourSpaceSrgb));
    EXPECT_EQ(m_mcc.m_iState, kMccDone);
    // The data set takes in all 288 patches; the choice of the rated ones comes later.
    EXPECT_EQ(m_mcc.m_iDataCount, kIT8Patches);
    const auto lines = LinesBetween("CMatrixColorCalibration::Do_Delta_E", "m_dALE = ");
    // 12 rows from A to L with columns 1 to 12, less 4, 8 and 12, give 12 * 9 = 108 patches.
    ASSERT_EQ(lines.size(), 108u);
    std::set<std::string> names;
    double sum = 0;
    for (const auto& l : lines) {
        std::istringstream in(l);
        std::string name;
        double d = 0;
        in >> name >> d;
        names.insert(name);
        sum += d;
        // Row names have one letter, so the column starts at the second character: "B7" gives 7.
        // For a GS patch, atoi stops at the S and gives 0, which the check below rejects too.
        const int column = std::atoi(name.c_str() + 1);
        EXPECT_TRUE(column < 13 && column % 4 != 0) << l;
        EXPECT_NE(name.rfind("GS", 0), 0u) << l;
    }
    // A set drops repeats, so 108 names also mean that no patch is rated twice.
    EXPECT_EQ(names.size(), 108u);
    // The sum is built from the logged numbers, so the tolerance leaves room for their rounding.
    EXPECT_NEAR(m_mcc.m_dALE, sum / 108, 0.01);
    EXPECT_GT(m_mcc.m_dALE, 1.0);
}

TEST_F(ColourCalibrationTest, NoPatchToRateLeavesTheMeanUnsetAndFails)
{
    // Each record is left out by a different rule: GS0 is a gray patch, column 4 is a multiple of
    // 4, and column 13 lies above 12. All three still count as data, but the mean keeps its unset
    // value of -1.
    const std::string text = "BEGIN_DATA_FORMAT\nBEGIN_DATA\nGS0 1 2 3 95 0 0\nA4 1 2 3 50 0 0\nA13 1 2 3 50 0 0\n";
    FillMeasured(m_finder, kIdentity);
    EXPECT_FALSE(m_mcc.Calculate_dE(&m_finder, RefFile(text).c_str(), kColourSpaceSrgb));
    EXPECT_EQ(m_mcc.m_iState, kMccRefUnusable);
    EXPECT_EQ(m_mcc.m_dALE, -1.0);
    EXPECT_EQ(m_mcc.m_iDataCount, 3);
}

// The dE values of the statistics table, in data-set order.
std::vector<std::pair<std::string, double>> DeltaEs(const std::vector<std::string>& lines)
{
    std::vector<std::pair<std::string, double>> out;
    for (const auto& l : lines) {
        // The name ends at the first tab and the dE follows the last one, so the colour columns
        // between them need no parsing.
        const size_t tab = l.find('\t');
        const size_t last = l.rfind('\t');
        out.emplace_back(l.substr(0, tab), std::strtod(l.c_str() + last + 1, nullptr));
    }
    return out;
}

// Two decimals, the form in which the log shows these numbers: 3.14159 gives "3.14".
std::string Fixed2(double v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.2f", v);
    return s;
}

TEST_F(ColourCalibrationTest, StatisticsOfTheWholeChartShowEntries14And144)
{
    const std::string path = RefFile(CgatsText(ChartRecords()));
    // Patch k is off by a factor that grows with k, so every dE differs.
    for (int k = 0; k < kIT8Patches; ++k) {
        // The error also grows with the channel: patch 100 is scaled by 1.05, 1.10 and 1.15.
        double rgb[3];
        TrueRgb(k, rgb);
        for (int c = 0; c < 3; ++c)
            m_finder.m_dMeasuredRGB[k][c] = rgb[c] * (1.0 + 0.0005 * k * (c + 1));
    }
    // No matrix is computed, so the deviations set above are rated as they are and not corrected
    // away.
    m_mcc.m_bCalcMatrix = false;
    ASSERT_TRUE(m_mcc.Calculate_ColorAccuracy(&m_finder, path.c_str(), kColourSpaceSrgb, 300));
    auto des = DeltaEs(LinesBetween("Name\tScanRGB\t\t\tScanLab\t\t\tRefLab\t\t\tdE2000", "ColorAccuracy"));
    ASSERT_EQ(des.size(), 288u);
    // Largest dE first. A stable sort keeps equal printed values in data-set order, so the
    // expected TOP10 names do not depend on the sort's inner workings.
    std::stable_sort(des.begin(), des.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    EXPECT_TRUE(Logged("ColorAccuracy sRGB all dE2000 at 300dpi"));
    EXPECT_TRUE(Logged("MAX " + Fixed2(des[0].second) + " at " + des[0].first));
    // With 288 entries, 5 percent from the top is 14.4, cut to index 14, and the middle is 288 / 2
    // = 144.
    EXPECT_TRUE(Logged("95% " + Fixed2(des[14].second)));
    EXPECT_TRUE(Logged("50% " + Fixed2(des[144].second)));
    EXPECT_TRUE(Logged("95%_IN " + Fixed2(des[14].second)));
    std::string top = "TOP10";
    for (int i = 0; i < 10; ++i)
        top += " " + des[static_cast<size_t>(i)].first;
    EXPECT_TRUE(Logged(top));
}

TEST_F(ColourCalibrationTest, ClampedChannelsAndTheMatrixRatedAsItStands)
{
    const auto records = ChartRecords();
    // Three records keep the name search below clear: in a full chart, " A1" would also match A10
    // to A19.
    const std::vector<RefRecord> three = {records[0], records[1], records[2]};
    FillMeasured(m_finder, kIdentity);
    m_finder.m_dMeasuredRGB[0][0] = -20;   // A1 below 0
    m_finder.m_dMeasuredRGB[1][1] = 300;   // A2 above 255
    m_mcc.m_bCalcMatrix = false;
    ASSERT_TRUE(m_mcc.Calculate_ColorAccuracy(&m_finder, RefFile(CgatsText(three)).c_str(), 1, 600));
    const auto table = LinesBetween("Name\tScanRGB\t\t\tScanLab\t\t\tRefLab\t\t\tdE2000", "ColorAccuracy");
    ASSERT_EQ(table.size(), 3u);
    // The identity of a new object: the measured values as they are, clamped.
    EXPECT_EQ(table[0].rfind("A1\t0.00\t", 0), 0u) << table[0];
    // The 300 shows up as 255.00, the upper limit of a channel.
    EXPECT_NE(table[1].find("\t255.00\t"), std::string::npos) << table[1];
    EXPECT_EQ(table[2].rfind("A3\t" + Fixed2(m_finder.m_dMeasuredRGB[2][0]) + "\t", 0), 0u) << table[2];
    const auto lines = LogLines();
    std::string top, topIn;
    for (const auto& l : lines) {
        // The longer prefix is tested first, because a TOP10_IN line also begins with TOP10 and
        // would otherwise land in the wrong string.
        if (l.rfind("TOP10_IN", 0) == 0)
            topIn = l;
        else if (l.rfind("TOP10", 0) == 0)
            top = l;
    }
    // A1 is rated in the full list but missing from the TOP10_IN list. A2, though clamped at the
    // upper end, stays in both.
    EXPECT_NE(top.find(" A1"), std::string::npos) << top;
    EXPECT_EQ(topIn.find(" A1"), std::string::npos) << topIn;
    EXPECT_NE(topIn.find(" A2"), std::string::npos) << topIn;
    EXPECT_NE(topIn.find(" A3"), std::string::npos) << topIn;
}

TEST_F(ColourCalibrationTest, EmptyDataSetLogsNoStatistics)
{
    // XX1 loads as a record but matches no chart patch, so the data set is empty. This still
    // counts as success; only the statistics lines are left out.
    const std::string text = "BEGIN_DATA_FORMAT\nBEGIN_DATA\nXX1 1 2 3 95 0 0\nEND_DATA\n";
    m_mcc.m_bCalcMatrix = false;
    EXPECT_TRUE(m_mcc.Calculate_ColorAccuracy(&m_finder, RefFile(text).c_str(), 1, 300));
    EXPECT_EQ(m_mcc.m_iDataCount, 0);
    for (const auto& l : LogLines()) {
        EXPECT_NE(l.rfind("MAX", 0), 0u) << l;
        EXPECT_NE(l.rfind("TOP10", 0), 0u) << l;
    }
}

TEST_F(ColourCalibrationTest, MatrixUndoesAKnownCrossTalk)
{
    const std::string path = RefFile(CgatsText(ChartRecords()));
    // Rows sum to 1: gray stays gray, so the normalisation keeps the inverse.
    const double mix[3][3] = {{0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}};
    FillMeasured(m_finder, mix);
    ASSERT_TRUE(m_mcc.Calculate_ColorAccuracy(&m_finder, path.c_str(), kColourSpaceSrgb, 300));
    // The inverse of the mix: 9/7 on the diagonal, -1/7 elsewhere.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m_mcc.m_dCscMatrix[i][j], i == j ? 9.0 / 7 : -1.0 / 7, 1e-4) << i << j;
    // Normalising makes each row sum to 1 far more exactly than the single entries are checked:
    // 9/7 - 1/7 - 1/7 = 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(m_mcc.m_dCscMatrix[i][0] + m_mcc.m_dCscMatrix[i][1] + m_mcc.m_dCscMatrix[i][2], 1.0, 1e-12);
    EXPECT_TRUE(Logged("sRGB CSC Matrix Calibration:"));
    EXPECT_TRUE(Logged("Normalized:"));
}

// Families 28, 39 and 41 get the plain solution, fitted without reference patches far outside the
// gamut. Family 17 keeps all patches and gets rows that sum to 1. A1 is moved far out to make the
// difference visible.
TEST_F(ColourCalibrationTest, FamilyRuleOnNormalisingAndOutOfGamutReferences)
{
    auto records = ChartRecords();
    // A1 far outside the gamut: a channel well below -1.
    records[0].L = 50;
    records[0].a = 90;
    records[0].b = -110;
    const std::string path = RefFile(CgatsText(records));
    const double mix[3][3] = {{0.9, 0.05, 0.0}, {0.05, 0.85, 0.05}, {0.0, 0.1, 0.95}};
    struct Case {
        int family;
        bool unnormalised;
    };
    for (const Case c : {Case{17, false}, Case{28, true}, Case{39, true}, Case{41, true}}) {
        SCOPED_TRACE(c.family);
        SetFamily(c.family);
        m_s.ClearInquiryPages();
        // Filled again for each family, because linearising writes into the finder's measured
        // values and a second run would start from changed ones.
        FillMeasured(m_finder, mix);
        CMatrixColorCalibration mcc;
        // This object is local, so unlike the fixture's it must be given the scanner from which
        // the family is known.
        mcc.Scanner() = &m_s;
        ASSERT_TRUE(mcc.Calculate_ColorAccuracy(&m_finder, path.c_str(), kColourSpaceSrgb, 300));
        // Makes sure that the changed A1 really has a channel below -1; otherwise the row counts
        // below would prove nothing.
        ASSERT_LT(std::min({mcc.m_pRefData[0].R, mcc.m_pRefData[0].G, mcc.m_pRefData[0].B}), -1.0f);
        // One row per patch used in the fit: 288 less A1 gives 287.
        EXPECT_EQ(mcc.m_matS.Rows(), c.unnormalised ? 287u : 288u);
        if (c.unnormalised) {
            EXPECT_FALSE(mcc.m_pRefData[0].bInUse);
            // The CSC matrix is the transposed solution: its rows are output channels, while the
            // rows of m_matM are scan channels.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_DOUBLE_EQ(mcc.m_dCscMatrix[i][j], mcc.m_matM.Get(j, i));
        } else {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(mcc.m_dCscMatrix[i][0] + mcc.m_dCscMatrix[i][1] + mcc.m_dCscMatrix[i][2], 1.0, 1e-12);
        }
    }
}

TEST_F(ColourCalibrationTest, SingularProblemKeepsTheMatrixAndFails)
{
    // Every patch has the same gray, so the three scan columns are equal and the matrix to invert
    // has no inverse.
    for (auto& patch : m_finder.m_dMeasuredRGB)
        patch[0] = patch[1] = patch[2] = 64.0;
    // Not the identity, so a failed run that reset the matrix to its start value would be noticed
    // as well.
    const double before[3][3] = {{1.5, 0, 0}, {0, 1.25, 0}, {0, 0, 1}};
    std::memcpy(m_mcc.m_dCscMatrix, before, sizeof before);
    EXPECT_FALSE(m_mcc.Calculate_ColorAccuracy(&m_finder, RefFile(CgatsText(ChartRecords())).c_str(), 1, 300));
    EXPECT_TRUE(Logged("QlnMatrixT::operator!: Inversion of a singular QlnMatrix"));
    EXPECT_EQ(std::memcmp(m_mcc.m_dCscMatrix, before, sizeof before), 0);
    // The failure must stop the run before the rating, or the log would show statistics of a
    // matrix that was not computed.
    for (const auto& l : LogLines())
        EXPECT_NE(l.rfind("MAX", 0), 0u) << l;
}

TEST_F(ColourCalibrationTest, LinearizeOnlyWhileRunning)
{
    m_finder.m_dMeasuredRGB[3][1] = 128;
    // No reference file is loaded yet, so the state is not kMccRunning. The call is refused and
    // must leave the measured value untouched.
    EXPECT_FALSE(m_mcc.LinearizeScannedValues(&m_finder));
    EXPECT_EQ(m_finder.m_dMeasuredRGB[3][1], 128);
    ASSERT_TRUE(m_mcc.LoadIT8RefFile(RefFile(CgatsText(ChartRecords())).c_str()));
    EXPECT_TRUE(m_mcc.LinearizeScannedValues(&m_finder));
    // The decoded value replaces the measured one in the finder itself, so the raw scan value is
    // lost after this step.
    EXPECT_DOUBLE_EQ(m_finder.m_dMeasuredRGB[3][1], DecodeSrgb255(128));
}

}  // namespace
}  // namespace mcctest
