// The IT8 match analysis without a scanner: the references of the file's
// "GS%d" entries through LabToRgb at scale 280, the files it refuses or
// cannot read, the emulator's chart under camera A (camera B never
// measured), a chart not found, and a white patch measured as 0.
#include <gtest/gtest.h>

#include "MatchTestRoot.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "IT8ReferenceFile.h"
#include "IT8TestCharts.h"
#include "checkbench/match/It8MatchTest.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "platform/run_program.h"
#include "platform/session_bus.h"

namespace {

namespace fs = std::filesystem;
using qln::checkbench::CIT8_Match_Test;
using qln::checkbench::It8ReferencePath;
using qln::checkbench::kIt8GreyPatches;
using qln::checkbench::kIt8ReferenceName;

// Keeps the URIs of every ShowItems call and reports success, so a test can check whether the
// analysis asked to show a file and which one.
struct Bus : plat::session::ISessionBus {
    std::vector<std::vector<std::string>> calls;
    bool ShowItems(const std::vector<std::string>& uris, std::string&) override
    {
        calls.push_back(uris);
        return true;
    }
};

// Run and Start both end in Start, which notes the arguments and starts no program.
struct Opener : plat::IProgramRunner {
    std::vector<std::vector<std::string>> started;
    plat::RunResult Run(const std::vector<std::string>& argv) override { return Start(argv); }
    plat::RunResult Start(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return plat::RunResult{true, 0, -1};
    }
};

// The data folder's copy of the reference. Tests write it here, and It8ReferencePath must yield
// this same path for kIt8ReferenceName when the program folder has no file of its own.
std::string DataReference() { return (qln::environment::GetProgramDataFolder() / kIt8ReferenceName).string(); }

struct GreyEntry {
    std::string name;
    double L, a, b;
};

// Writes a small CGATS table in the order given, duplicates included, so a test controls which
// entry a lookup meets first. The XYZ columns are filler; the expected references come from the
// Lab columns.
void WriteGreys(const std::string& path, const std::vector<GreyEntry>& entries)
{
    std::ostringstream t;
    t << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      << "NUMBER_OF_SETS " << entries.size() << "\nBEGIN_DATA\n";
    for (const GreyEntry& e : entries) t << e.name << "\t1\t1\t1\t" << e.L << '\t' << e.a << '\t' << e.b << '\n';
    t << "END_DATA\n";
    it8reference::WriteReferenceFile(path, t.str());
}

// Computes the expected reference with the arguments the engine's conversion has to match; another
// scale here would shift every expected value.
std::array<double, 3> Converted(double L, double a, double b)
{
    const double lab[3] = {L, a, b};
    std::array<double, 3> rgb{};
    LabToRgb(lab, rgb.data(), 280.0, 0, false);
    return rgb;
}

// The seam holds plain pointers to the two members below, so TearDown clears it before they go. It
// also removes the files, because the data folder is shared by the whole process and a leftover
// reference would reach the next test.
class It8MatchEngine : public ::testing::Test {
protected:
    void SetUp() override { SetExplorerSeamForTesting(&m_opener, &m_bus); }
    void TearDown() override
    {
        SetExplorerSeamForTesting(nullptr, nullptr);
        // With an error code, a failing remove does not throw out of TearDown.
        std::error_code e;
        fs::remove(DataReference(), e);
        fs::remove(CIT8_Match_Test::CameraFile(), e);
    }
    // The chart rendered upright as camera A's picture turned; camera B
    // white beside it. Returns the chart's layout.
    qlnemu::optics::IT8ChartLayout MakeChartScan(CIT8_Match_Test& test,
                                                 const qlnemu::optics::IT8ChartPlacement& placement)
    {
        const it8test::Window w;
        auto sheet = it8test::ChartSheet(placement);
        CPicture upright;
        EXPECT_TRUE(it8test::RenderInto(upright, *sheet, w, 300));
        upright.Rotate270();
        // Read after the rotation, which swaps width and height; the values from before it would
        // give wrong row lengths below.
        const int a = upright.m_iWidth, lines = upright.m_iHeight, b = 200;
        EXPECT_TRUE(it8test::MakePicture(test.m_Picture, a + b, lines, 300, PIC_RGB));
        // Copied row by row because the strides differ: a * 3 bytes in the source, (a + b) * 3 in
        // the scan. Camera B's part of each row keeps what MakePicture put there.
        for (int y = 0; y < lines; ++y)
            std::memcpy(test.m_Picture.m_Buffer + static_cast<int64_t>(y) * (a + b) * 3,
                        upright.m_Buffer + static_cast<int64_t>(y) * a * 3, static_cast<size_t>(a) * 3);
        test.m_Picture.SetCameraPixels(0, a);
        test.m_Picture.SetCameraPixels(1, b);
        // Returned as a copy, since the sheet that owns the layout ends with this function.
        return *sheet->IT8Layout();
    }
    Bus m_bus;
    Opener m_opener;
};

TEST_F(It8MatchEngine, ReferencesAreTheGreyEntriesThroughLabToRgbAtScale280)
{
    std::vector<GreyEntry> entries;
    for (int i = 0; i < kIt8GreyPatches; ++i) entries.push_back({"GS" + std::to_string(i), 96.0 - 4 * i, 0.5 - 0.1 * i, -1.0 + 0.2 * i});
    // An entry ahead of the greys moves GS0 to position 1, so a lookup by position instead of by
    // name would be off by one. The loop below adds 1 to the index for the same reason.
    entries.insert(entries.begin(), GreyEntry{"A1", 40, 30, 20});
    WriteGreys(DataReference(), entries);
    CIT8_Match_Test test;
    ASSERT_TRUE(test.LoadReferences(It8ReferencePath(kIt8ReferenceName)));
    for (int i = 0; i < kIt8GreyPatches; ++i) {
        const auto& e = entries[static_cast<size_t>(i + 1)];
        const auto rgb = Converted(e.L, e.a, e.b);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(test.m_dReference[i][ch], rgb[static_cast<size_t>(ch)], 1e-3) << i;
    }
}

TEST_F(It8MatchEngine, AMissingFileLeavesTheReferences)
{
    CIT8_Match_Test test;
    // A marker value no file supplies: a failed load must neither clear nor overwrite what is
    // already there.
    test.m_dReference[3][1] = 77.0;
    EXPECT_FALSE(test.LoadReferences(DataReference()));
    EXPECT_EQ(test.m_dReference[3][1], 77.0);
    EXPECT_EQ(test.m_dReference[0][0], 0.0);
    // Through the analysis too (a short picture: the references only).
    test.Analyse();
    EXPECT_EQ(test.m_dReference[3][1], 77.0);
}

TEST_F(It8MatchEngine, MissingEntriesStayAndADuplicateTakesTheFirst)
{
    // GS1 and GS2 are left out and GS3 comes twice, with L 70 before L 20. The marker 11 in
    // reference 1 must survive, reference 2 must stay 0, and reference 3 must come from L 70.
    WriteGreys(DataReference(), {{"GS0", 95, 0, 0}, {"GS3", 70, 0, 0}, {"GS3", 20, 0, 0}, {"GS23", 5, 0, 0}});
    CIT8_Match_Test test;
    test.m_dReference[1][0] = 11.0;
    ASSERT_TRUE(test.LoadReferences(DataReference()));
    EXPECT_NEAR(test.m_dReference[3][0], Converted(70, 0, 0)[0], 1e-3);
    EXPECT_NEAR(test.m_dReference[23][1], Converted(5, 0, 0)[1], 1e-3);
    EXPECT_EQ(test.m_dReference[1][0], 11.0);
    EXPECT_EQ(test.m_dReference[2][2], 0.0);
}

TEST_F(It8MatchEngine, ReferenceNamesOutsideTheFoldersAreRefused)
{
    // A readable reference is in place, so a reference that is still 0 after Analyse shows that
    // the name below did not lead to it.
    WriteGreys(DataReference(), {{"GS0", 95, 0, 0}});
    for (const char* name : {"../R110812.it8", "IT8/../../R110812.it8", "/etc/passwd", "", ".."})
        EXPECT_EQ(It8ReferencePath(name), "") << name;
    EXPECT_EQ(It8ReferencePath(kIt8ReferenceName), DataReference());
    CIT8_Match_Test test;
    test.m_strReferenceName = "../IT8/R110812.it8";
    test.Analyse();
    EXPECT_EQ(test.m_dReference[0][0], 0.0);
}

TEST_F(It8MatchEngine, TheProgramFoldersFileComesFirst)
{
    WriteGreys(DataReference(), {{"GS0", 95, 0, 0}});
    const fs::path program = qln::environment::GetProgramDataFolder().parent_path() / "program";
    // The two files differ in L, 95 in the data folder and 50 in the program folder, so the value
    // loaded tells which one was read.
    WriteGreys((program / kIt8ReferenceName).string(), {{"GS0", 50, 0, 0}});
    SetProgramFolderForTesting(program.string() + "/");
    CIT8_Match_Test test;
    ASSERT_TRUE(test.LoadReferences(It8ReferencePath(kIt8ReferenceName)));
    // The program folder is state outside the fixture, which TearDown does not touch, so it is put
    // back here.
    SetProgramFolderForTesting("");
    EXPECT_NEAR(test.m_dReference[0][0], Converted(50, 0, 0)[0], 1e-3);
}

TEST_F(It8MatchEngine, CameraAsChartIsMeasuredAndOnlyCameraAsRowsAreFilled)
{
    CIT8_Match_Test test;
    const auto layout = MakeChartScan(test, it8test::Centred(it8test::Window{}));
    // The reference is made from the chart's own layout, with RgbToLab at the same scale of 280
    // that the engine uses on the way back.
    it8reference::WriteReferenceFile(DataReference(), it8reference::ReferenceText(layout, 255.0, [](int, const double rgb[3], double lab[3]) {
        RgbToLab(rgb, lab, 280.0, 0, false);
    }));
    test.Analyse();
    ASSERT_EQ(test.m_bFound[0], 1);
    EXPECT_TRUE(fs::exists(CIT8_Match_Test::CameraFile()));
    EXPECT_TRUE(m_bus.calls.empty());
    for (int p = 0; p < kIt8GreyPatches; ++p) {
        const auto truth = layout.Expected(kIT8GrayFirst + p);
        const double t[3] = {truth.r, truth.g, truth.b};
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(test.m_dMeasured[0][p][ch], t[ch], 2.0) << p;
            // One analysis has run on a fresh object, so the sum equals the single measurement and
            // the count is 1.
            EXPECT_NEAR(test.m_dSum[0][p][ch], test.m_dMeasured[0][p][ch], 1e-9);
            EXPECT_EQ(test.m_iCount[0][p][ch], 1);
            // The white patch of the same channel sets the factor. With a white reference of 250
            // and a measured white of 200, a patch measured as 100 becomes 250 / 200 * 100 = 125;
            // patch 0 itself lands on its reference.
            EXPECT_NEAR(test.m_dWhiteBalanced[0][p][ch],
                        test.m_dReference[0][ch] / test.m_dMeasured[0][0][ch] * test.m_dMeasured[0][p][ch], 1e-9);
            EXPECT_FALSE(test.m_bWhiteBalanceInvalid[0][p][ch]);
            for (int c = 1; c < 8; ++c) {
                EXPECT_EQ(test.m_dMeasured[c][p][ch], 0.0);
                EXPECT_EQ(test.m_iCount[c][p][ch], 0);
            }
        }
    }
    for (int c = 1; c < 8; ++c) EXPECT_EQ(test.m_bFound[c], 0);
}

TEST_F(It8MatchEngine, AChartNotFoundClearsTheFlagAndShowsTheCameraPicture)
{
    CIT8_Match_Test test;
    ASSERT_TRUE(it8test::MakePicture(test.m_Picture, 600, 400, 300, PIC_RGB));
    test.m_Picture.SetCameraPixels(0, 300);
    test.m_Picture.SetCameraPixels(1, 300);
    // Set beforehand as if an earlier chart had been found, so the 0 below proves that the
    // analysis clears the flag and does not merely leave it alone.
    test.m_bFound[0] = 1;
    test.Analyse();
    EXPECT_EQ(test.m_bFound[0], 0);
    EXPECT_TRUE(fs::exists(CIT8_Match_Test::CameraFile()));
    ASSERT_EQ(m_bus.calls.size(), 1u);
    EXPECT_EQ(m_bus.calls[0], std::vector<std::string>{plat::session::FileUri(CIT8_Match_Test::CameraFile())});
    EXPECT_EQ(test.m_iCount[0][0][0], 0);
}

TEST_F(It8MatchEngine, AWhitePatchMeasuredAsZeroLeavesItsChannelUnbalanced)
{
    CIT8_Match_Test test;
    auto placement = it8test::Centred(it8test::Window{});
    placement.crossTalk = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // the red channel sees nothing
    MakeChartScan(test, placement);
    test.Analyse();
    ASSERT_EQ(test.m_bFound[0], 1);
    // The balance divides by this value. It has to be exactly 0 for the case to be tested, hence
    // the ASSERT before the loop.
    ASSERT_EQ(test.m_dMeasured[0][0][0], 0.0);
    for (int p = 0; p < kIt8GreyPatches; ++p) {
        // One dead channel marks red invalid for every patch but leaves green valid, so validity
        // is kept per channel. The balanced value must still be finite, with no infinity or NaN
        // from the division.
        EXPECT_TRUE(test.m_bWhiteBalanceInvalid[0][p][0]);
        EXPECT_FALSE(test.m_bWhiteBalanceInvalid[0][p][1]);
        EXPECT_TRUE(std::isfinite(test.m_dWhiteBalanced[0][p][0]));
    }
}

}  // namespace
