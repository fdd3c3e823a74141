// The stitch values of the gray matching and their result lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "environment/Ini.h"
#include "measure/GrayMatchStatistics.h"
#include "qln_test_root.h"

namespace {

// Checks what the statistics object stores and how it prints it. A test sets stitch values on a
// CGrayMatchStatistics, Write passes them through WriteResults into the GrayMatching section of an
// ini file, and the other helpers read that file back, either through a fresh CIni or as raw text.
// The path is built from the temporary root, so m_root has to stay declared before m_path.
class GrayMatchStatisticsTest : public ::testing::Test {
protected:
    std::string Written(const std::string& key) const
    {
        CIni ini;
        ini.Load(m_path);
        return ini.GetString("GrayMatching", key, "<none>");
    }
    std::string FileText() const
    {
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t KeyCount() const
    {
        CIni ini;
        ini.Load(m_path);
        return ini.GetSectionKeys("GrayMatching").size();
    }
    void Write(const CGrayMatchStatistics& s)
    {
        // Load also names the file the results go to; it need not exist yet.
        CIni ini;
        ini.Load(m_path);
        s.WriteResults(ini, "GrayMatching");
    }

    plat::testing::TempRoot m_root;
    std::string m_path = m_root.sub("result.ini");
};

TEST_F(GrayMatchStatisticsTest, SettersAddressTheSidesOfTheArea)
{
    CGrayMatchStatistics s;
    // The arguments are the use modes, the number of grays, the number of cameras, the max-delta
    // switch and the gray channel switch. Three cameras give two areas, AB with index 0 and BC
    // with index 1.
    s.Init({2}, 1, 3, false, true);
    s.SetStitchRGB(0, 0, 1, true, 10, 11, 12);   // camera B's end side
    s.SetStitchRGB(0, 0, 1, false, 20, 21, 22);  // camera C's start side
    s.SetStitchGray(0, 0, 1, true, 13);
    s.SetStitchGray(0, 0, 1, false, 23);
    const double bEnd[4] = {10, 11, 12, 13}, cStart[4] = {20, 21, 22, 23};
    for (int c = 0; c < 4; ++c) {
        // The flag turns its meaning between the two getters. For a stitch, true is the left
        // camera's side; for a camera, true is its start. Area 1 with true is therefore camera 1
        // with false.
        EXPECT_EQ(s.GetStitchValue(0, 0, 1, true, c), bEnd[c]);
        EXPECT_EQ(s.GetStitchValue(0, 0, 1, false, c), cStart[c]);
        EXPECT_EQ(s.GetCameraValue(0, 0, 1, false, c), bEnd[c]);
        EXPECT_EQ(s.GetCameraValue(0, 0, 2, true, c), cStart[c]);
        EXPECT_EQ(s.GetCameraValue(0, 0, 0, true, c), -1.0) << "never set";
    }
    // Colours 0 to 2 are red, green and blue and 3 is gray, so 4 is the first index outside. A bad
    // index gives 0, a value never set gives -1.
    for (int c : {-1, 4, 100}) {
        EXPECT_EQ(s.GetStitchValue(0, 0, 1, true, c), 0.0);
        EXPECT_EQ(s.GetCameraValue(0, 0, 1, true, c), 0.0);
    }
}

TEST_F(GrayMatchStatisticsTest, UseModesCountsAndKeys)
{
    CGrayMatchStatistics s;
    s.Init({2, 5, 7}, 1, 2, true, false);
    s.m_vLimits = {3.0};
    Write(s);
    EXPECT_EQ(Written("UseModeCount"), "3");
    EXPECT_EQ(Written("UseMode0"), "2");
    EXPECT_EQ(Written("UseMode1"), "5");
    EXPECT_EQ(Written("UseMode2"), "7");
    EXPECT_EQ(Written("GrayCount"), "1");
    EXPECT_EQ(Written("CameraCount"), "2");
    EXPECT_EQ(Written("MaxDeltaInsteadOfEuclidian"), "1");
    // Seven keys above and three colours of one area per use mode, gray off.
    EXPECT_EQ(KeyCount(), 7u + 3 * 3);
    EXPECT_NE(Written("UseMode2_Gray0_AB_Red  "), "<none>") << "the colour name keeps its two blanks";
    EXPECT_NE(Written("UseMode7_Gray0_AB_Blue "), "<none>");
    EXPECT_EQ(Written("UseMode2_Gray0_AB_Gray "), "<none>");
}

TEST_F(GrayMatchStatisticsTest, ComparisonLines)
{
    struct Case {
        double left, right, limit;
        const char* expected;
    };
    // The verdict needs a difference strictly below the limit, and a side at -1 fails even when
    // the difference of 1.5 would pass.
    const Case cases[] = {
        {200.5, 198.25, 3.0, "  2.25000\t(<3.0)\t200.50000\t198.25000\tOK"},
        {200.0, 197.0, 3.0, "  3.00000\t(<3.0)\t200.00000\t197.00000\tFailed"},  // equal to the limit
        {-1.0, 0.5, 3.0, "  1.50000\t(<3.0)\t -1.00000\t  0.50000\tFailed"},     // a side never measured
        {0.0, 0.0, 0.5, "  0.00000\t(<0.5)\t  0.00000\t  0.00000\tOK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CGrayMatchStatistics s;
        s.Init({2}, 1, 2, false, true);
        s.m_vLimits = {c.limit};
        s.SetStitchRGB(0, 0, 0, true, c.left, 0, 0);
        s.SetStitchRGB(0, 0, 0, false, c.right, 0, 0);
        Write(s);
        // The store reads values back without their leading blanks: the
        // line in the file keeps them.
        std::filesystem::remove(m_path);
        // Writing into a missing file makes its text come straight from WriteResults, with no
        // reloaded values that have lost their blanks.
        Write(s);
        EXPECT_NE(FileText().find(std::string("UseMode2_Gray0_AB_Red   = ") + c.expected), std::string::npos)
            << FileText();
    }
}

TEST_F(GrayMatchStatisticsTest, WriteIntVectorStopsAtARefusedWrite)
{
    CIni ini;
    ini.Load(m_path);
    // Elements are numbered from 0 behind the key, and their number goes under the key with Count
    // added: {4, 5} gives ValueCount=2, Value0=4 and Value1=5.
    EXPECT_TRUE(WriteIntVector(ini, "S", "Value", {4, 5}));
    EXPECT_EQ(ini.GetString("S", "ValueCount", ""), "2");
    EXPECT_EQ(ini.GetString("S", "Value1", ""), "5");
    // A key with a line break is refused by the store.
    EXPECT_FALSE(WriteIntVector(ini, "S", "Bad\nKey", {1}));
    EXPECT_TRUE(ini.GetString("S", "Bad\nKey0", "").empty());
}

}  // namespace
