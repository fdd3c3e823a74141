// The tonal resolution file and its analysis: against an outside
// computation (NumPy) over the same patches, the version-1 correction and
// its guards, the defaults of an unreadable or empty file, and the round
// trip of every key.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/run_program.h"
#include "TonalTestSupport.h"
#include "viewer/TonalResolution.h"

namespace fs = std::filesystem;
using qln::viewer::CTonalResolution;
using qln::viewer::GrayPatch;
using qln::viewer::TonalCorrection;
using qln::viewer::TonalResolutionData;

using tonaltest::ScannedChart;
using tonaltest::VersionOneChart;

namespace {

// Drives CTonalResolution through files on disk: a test puts a record or a raw text into a folder
// of its own, reads it back, and compares the record, the result text and the bytes left in the
// folder. The records come from ScannedChart and VersionOneChart, and many of the literal numbers
// here follow from how those two fill their patches. Reading a version-1 file may rewrite it, so
// the tests take its bytes before the read. The analysis is also held against an outside script
// that works on the same file.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file that exists. The stream is closed on return, so a read that follows sees the
// whole text.
void WriteAll(const fs::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class TonalFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("tonal-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again: a leftover folder could still hold an _Original copy,
        // which would stop the correction in a test that expects it.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The record written as a test run writes it (without analysing).
    fs::path Write(const TonalResolutionData& d, const std::string& name = "tonal.F20")
    {
        CTonalResolution t;
        t.Data() = d;
        const fs::path p = dir / name;
        // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(t.WriteTonalResolutionFile(p.string()));
        return p;
    }

    // Runs the script on the file and reads its output as one key a line followed by numbers:
    // "Slope 1.5 1.6 1.7" gives three values under Slope. If the script fails, the output is empty
    // and so is the map; a caller's at(0) then throws, which fails the test instead of reading
    // past an empty vector.
    std::map<std::string, std::vector<double>> Reference(const fs::path& file)
    {
        const fs::path out = dir / "reference.txt";
        // The system's interpreter, where the Debian package puts NumPy.
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const plat::RunResult r = plat::RunProgram({python, TONAL_REFERENCE_SCRIPT, file.string(), out.string()});
        EXPECT_TRUE(r.started && r.exitStatus == 0) << "python3 with NumPy is needed (tools/setup-debian.sh)";
        std::map<std::string, std::vector<double>> values;
        std::istringstream in(ReadAll(out));
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            for (double v; words >> v;)
                values[key].push_back(v);
        }
        return values;
    }

    fs::path dir;
};

void ExpectNear3(const std::vector<double>& expected, const std::array<double, 3>& got, const char* what)
{
    // Guards the indexing below. A failure here leaves only this helper, and the calling test goes
    // on with its next check.
    ASSERT_EQ(expected.size(), 3u) << what;
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], 1e-9) << what << " colour " << c;
}

}  // namespace

TEST_F(TonalFile, AnalysisAgreesWithNumPyAndReplacesTheStoredResults)
{
    TonalResolutionData d = ScannedChart();
    // Stored results that must all give way to the recomputed ones.
    d.chartDynamicRange = 9.99;
    d.scannerDynamicRange = 8.88;
    d.slope = {7, 7, 7};
    d.offset = {6, 6, 6};
    d.correlation = {0.5, 0.5, 0.5};
    d.lightBitDepth = {1, 1, 1};
    d.darkBitDepth = {2, 2, 2};
    d.maxDarkDeviation = 44;
    d.maxLightDeviation = 55;
    d.indexMaxDynamicRange = 3;
    d.indexMinDynamicRange = 4;
    const fs::path file = Write(d);
    // Shows that the stored 55.00 did reach the file, without which the later check against 55.0
    // would prove nothing. The key is searched for exactly as the writer spells it.
    ASSERT_NE(ReadAll(file).find("MaxLigktDeviation =\t 55.00"), std::string::npos);

    CTonalResolution t;
    ASSERT_TRUE(t.ReadTonalResolutionFile(file.string()));
    ASSERT_TRUE(t.DataPresent());
    // Not const, as operator[] adds an empty entry for a missing key. The file is of version 3, so
    // the read above left the patches as the script sees them.
    auto ref = Reference(file);
    const TonalResolutionData& r = t.Data();
    EXPECT_EQ(r.indexMinDynamicRange, static_cast<int>(ref["IndexMinDynamicRange"].at(0)));
    EXPECT_EQ(r.indexMaxDynamicRange, static_cast<int>(ref["IndexMaxDynamicRange"].at(0)));
    // The clipped ends this chart was made with.
    EXPECT_EQ(r.indexMinDynamicRange, 2);
    // Patches 0 to 2 are at 255 in all three colours, while in patch 3 blue is already down to
    // 250; patches 20 to 23 sit at the floor. The range therefore runs from the last all-white
    // patch, 2, to the first black one, 20.
    EXPECT_EQ(r.indexMaxDynamicRange, 20);
    EXPECT_NEAR(r.chartDynamicRange, ref["IT8DynamicRange"].at(0), 1e-9);
    EXPECT_NEAR(r.scannerDynamicRange, ref["ScannerDynamicRange"].at(0), 1e-9);
    ExpectNear3(ref["Slope"], r.slope, "slope");
    ExpectNear3(ref["Offset"], r.offset, "offset");
    ExpectNear3(ref["Correlation"], r.correlation, "correlation");
    ExpectNear3(ref["BitDebthLightColor"], r.lightBitDepth, "light bit depth");
    ExpectNear3(ref["BitDebthDarkColor"], r.darkBitDepth, "dark bit depth");
    EXPECT_NEAR(r.maxDarkDeviation, ref["MaxDarkDeviation"].at(0), 1e-9);
    EXPECT_NEAR(r.maxLightDeviation, ref["MaxLightDeviation"].at(0), 1e-9);
    EXPECT_NE(r.maxLightDeviation, 55.0);
    EXPECT_EQ(r.bitDepthIndex, (std::array<int32_t, 2>{2, 20}));
    EXPECT_EQ(r.targetDensity, (std::array<double, 2>{0.2, 1.9}));
}

// Y(L*) as lcms2 turns a neutral Lab colour into XYZ (D50, Y of white 1):
// the cube part agrees to rounding, the straight part below L* 8 to the
// rounding of its constant 903.3 (lcms: 24389 / 27 = 903.296...).
TEST(TonalLightness, YOfLightnessIsWhatLcmsGives)
{
    struct Case {
        double L;
        double tolerance;
    };
    // 8.0 is held to 1e-12, so it must still take the cube part. Just below it the two constants
    // differ by 0.0037 in 903.3, about 4e-6 of the value: within 1e-5 but far outside 1e-12.
    for (const Case c : {Case{100.0, 1e-12}, Case{50.0, 1e-12}, Case{8.0, 1e-12}, Case{7.9996248, 1e-5},
                         Case{5.0, 1e-5}, Case{0.5, 1e-5}}) {
        cmsCIELab lab{c.L, 0.0, 0.0};
        cmsCIEXYZ xyz;
        cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
        const double y = CTonalResolution::LightnessToY(c.L);
        // Compared as a ratio, so the tolerance is relative. At L 0.5 Y is only about 0.00055,
        // where an absolute 1e-5 would let an error of nearly 2 % pass.
        EXPECT_NEAR(y / xyz.Y, 1.0, c.tolerance) << "L " << c.L;
    }
}

TEST_F(TonalFile, VersionOneFileIsCorrectedOnceAndItsOriginalKept)
{
    const TonalResolutionData d = VersionOneChart();
    const fs::path file = Write(d);
    const std::string original = ReadAll(file);

    CTonalResolution t;
    ASSERT_TRUE(t.ReadTonalResolutionFile(file.string()));
    EXPECT_EQ(t.LastCorrection(), TonalCorrection::Corrected);
    const fs::path backup = file.string() + "_Original";
    ASSERT_TRUE(fs::exists(backup));
    EXPECT_EQ(ReadAll(backup), original);

    CTonalResolution corrected;
    corrected.ReadTonalResolutionFile(file.string());
    // The version number stays 1, so it cannot tell a corrected file from an uncorrected one; an
    // _Original beside the file is enough to stop a second pass.
    EXPECT_EQ(corrected.Data().version, 1);
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        const GrayPatch& was = d.patches[static_cast<size_t>(i)];
        const GrayPatch& now = corrected.Data().patches[static_cast<size_t>(i)];
        EXPECT_EQ(now.n, was.n - 8) << i;
        // Eight white pixels come off green: 8 * 255 = 2040 from the sum and 8 * 255 * 255 =
        // 520200 from the squares, while n goes from 408 back to 400.
        EXPECT_EQ(now.SumG, was.SumG - 2040) << i;
        EXPECT_EQ(now.SumGG, was.SumGG - 520200) << i;
        EXPECT_EQ(now.SumR, was.SumR) << i;
        EXPECT_EQ(now.SumBB, was.SumBB) << i;
    }
    // Opening it again changes nothing, the first original stays.
    const std::string rewritten = ReadAll(file);
    EXPECT_NE(corrected.LastCorrection(), TonalCorrection::Corrected);
    EXPECT_EQ(ReadAll(file), rewritten);
    EXPECT_EQ(ReadAll(backup), original);
}

TEST_F(TonalFile, AnOriginalBesideTheFileStopsAnyFurtherCorrection)
{
    const fs::path file = Write(VersionOneChart());
    const std::string before = ReadAll(file);
    const fs::path backup = file.string() + "_Original";
    WriteAll(backup, "the first original");
    CTonalResolution t;
    t.ReadTonalResolutionFile(file.string());
    EXPECT_EQ(t.LastCorrection(), TonalCorrection::BackupExists);
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(ReadAll(backup), "the first original");
    // The record in memory stays uncorrected too, at 400 + 8 pixels. When no backup can be made,
    // by contrast, memory is corrected and only the file is left alone.
    EXPECT_EQ(t.Data().patches[0].n, 408);
}

// Patches the correction would empty or wrap around: skipped, the file
// left as it is, no backup made.
TEST_F(TonalFile, CorrectionIsSkippedForPatchesItWouldEmptyOrWrap)
{
    struct Case {
        const char* name;
        int patch;
        int n;
        uint32_t sumG;
        uint32_t sumGG;
    };
    // One such patch among the 24 stops the correction for the whole file. 2039 and 520199 are one
    // short of the 2040 and 520200 to be taken off, so an unsigned subtraction would wrap to
    // 4294967295; in those two cases the other values are large enough. With n = 9 a single pixel
    // would remain, and its green sum of 1800 is too small as well.
    for (const Case c : {Case{"n9", 5, 9, 9 * 200, 9 * 40000}, Case{"sumG", 7, 400, 2039, 520300},
                         Case{"sumGG", 23, 400, 5600, 520199}}) {
        TonalResolutionData d = VersionOneChart();
        GrayPatch& g = d.patches[static_cast<size_t>(c.patch)];
        g.n = c.n;
        g.SumG = c.sumG;
        g.SumGG = c.sumGG;
        // A file name for each case keeps one case's file, or a backup made by mistake, from
        // deciding the next.
        const fs::path file = Write(d, std::string(c.name) + ".F20");
        const std::string before = ReadAll(file);
        CTonalResolution t;
        t.ReadTonalResolutionFile(file.string());
        EXPECT_EQ(t.LastCorrection(), TonalCorrection::PatchTooSmall) << c.name;
        EXPECT_EQ(ReadAll(file), before) << c.name;
        EXPECT_FALSE(fs::exists(file.string() + "_Original")) << c.name;
        EXPECT_EQ(t.Data().patches[static_cast<size_t>(c.patch)].SumG, c.sumG) << c.name;
    }
}

// A name that leaves no room for "_Original" (255 bytes a name): no backup
// can be made, so the results are shown corrected and nothing is rewritten.
TEST_F(TonalFile, NoBackupPossibleShowsTheResultsAndRewritesNothing)
{
    const TonalResolutionData d = VersionOneChart();
    // 250 + 4 = 254 bytes still fit in a name; the 9 of "_Original" would make 263.
    const std::string name = std::string(250, 'x') + ".F20";
    const fs::path file = Write(d, name);
    const std::string before = ReadAll(file);
    CTonalResolution t;
    ASSERT_TRUE(t.ReadTonalResolutionFile(file.string()));
    EXPECT_EQ(t.LastCorrection(), TonalCorrection::NotWritable);
    EXPECT_EQ(ReadAll(file), before);
    EXPECT_EQ(t.Data().patches[0].n, 400);
    EXPECT_TRUE(t.DataPresent());
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++entries;
    // Only the file itself: neither a partial backup nor a temporary file may stay behind.
    EXPECT_EQ(entries, 1u);
}

// A path of 259 characters (the old path limit) with "_Original" appended
// is an ordinary path here: corrected, the copy beside it, nothing else made.
TEST_F(TonalFile, PathOf259CharactersIsCorrectedBesideItself)
{
    const std::string folder = (dir / std::string(100, 'd')).string();
    fs::create_directories(folder);
    // The 1 is for the slash, and 4 of what is left go to ".F20": a folder of 150 characters
    // leaves 108, so 104 letters f, and 150 + 1 + 108 = 259. The folder may take at most 254
    // characters, as these subtractions are unsigned.
    const size_t left = 259 - folder.size() - 1;
    const std::string name = std::string(left - 4, 'f') + ".F20";
    CTonalResolution w;
    w.Data() = VersionOneChart();
    const std::string path = folder + "/" + name;
    ASSERT_EQ(path.size(), 259u);
    ASSERT_TRUE(w.WriteTonalResolutionFile(path));
    const std::string original = ReadAll(path);
    CTonalResolution t;
    t.ReadTonalResolutionFile(path);
    EXPECT_EQ(t.LastCorrection(), TonalCorrection::Corrected);
    EXPECT_EQ(ReadAll(path + "_Original"), original);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(TonalFile, DefaultScannerHoldsNoData)
{
    WriteAll(dir / "d.F20", "[Tonal Resolution]\nVersion=\t3\nScannerName=\tDefault\nIT8DynamicRange=\t2.00\n");
    CTonalResolution t;
    EXPECT_FALSE(t.ReadTonalResolutionFile((dir / "d.F20").string()));
    EXPECT_FALSE(t.DataPresent());
    EXPECT_EQ(t.ResultText(), "No data to display.");
    EXPECT_EQ(t.Data().version, 3);
    // The version is taken from the file but its 2.00 is not: the range keeps the -1000 of a
    // record never filled.
    EXPECT_EQ(t.Data().chartDynamicRange, -1000.0);
}

TEST_F(TonalFile, UnreadableFileOrFolderIsAnalysedWithTheDefaults)
{
    for (const fs::path& p : {dir / "missing.F20", dir}) {
        CTonalResolution t;
        // True even though nothing could be read. The fallback name is "No Name" rather than the
        // "Default" that stands for no data, so the analysis runs; the fallback version and L are
        // 0 as well, where a fresh record holds -1 and -1000.
        EXPECT_TRUE(t.ReadTonalResolutionFile(p.string()));
        const TonalResolutionData& d = t.Data();
        EXPECT_EQ(d.scannerName, "No Name");
        EXPECT_EQ(d.date, "No Date");
        EXPECT_EQ(d.firmwareBuild, "No Firmware Build");
        EXPECT_EQ(d.refFile, "No IT8RefFile");
        EXPECT_EQ(d.version, 0);
        EXPECT_EQ(d.patches[3].L, 0.0);
        EXPECT_EQ(d.patches[3].n, -1000);
        // Every L 0: no fit, no bit depth; nothing divided by zero.
        EXPECT_TRUE(std::isnan(d.slope[0]));
        EXPECT_TRUE(std::isnan(d.lightBitDepth[1]));
        EXPECT_NE(t.ResultText().find("n/a"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(TonalFile, PatchOfOnePixelHasNoBitDepth)
{
    TonalResolutionData d = ScannedChart();
    // The light depth of this chart is taken at patch 2 and the dark one at patch 20, so only the
    // light one is lost. One pixel of 250 has no spread to measure: 62500 - 250 * 250 = 0, with n
    // - 1 = 0 to divide by.
    d.patches[2].n = 1;
    d.patches[2].SumR = d.patches[2].SumG = d.patches[2].SumB = 250;
    d.patches[2].SumRR = d.patches[2].SumGG = d.patches[2].SumBB = 62500;
    CTonalResolution t;
    t.ReadTonalResolutionFile(Write(d).string());
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(std::isnan(t.Data().lightBitDepth[static_cast<size_t>(c)]));
        EXPECT_TRUE(std::isfinite(t.Data().darkBitDepth[static_cast<size_t>(c)]));
    }
    EXPECT_NE(t.ResultText().find("   Light color:                  n/a      n/a      n/a\n"), std::string::npos)
        << t.ResultText();
}

TEST_F(TonalFile, PatchesOfOneLightnessHaveNoFit)
{
    TonalResolutionData d = ScannedChart();
    // With every L at 50 the divisor of the fit vanishes: 24 * (24 * 2500) - 1200 * 1200 = 0. The
    // slope must come out as NaN and be shown as n/a, and the deviation of the light area goes
    // with it.
    for (GrayPatch& g : d.patches)
        g.L = 50.0;
    CTonalResolution t;
    t.ReadTonalResolutionFile(Write(d).string());
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(std::isnan(t.Data().slope[static_cast<size_t>(c)]));
    EXPECT_NE(t.ResultText().find("   Slope:                        n/a      n/a      n/a\n"), std::string::npos);
    EXPECT_NE(t.ResultText().find("   Light area:                   n/a\n"), std::string::npos);
}

// Odd patch lines: what is there is read, the rest stays; a sum is held in
// the unsigned range, never wrapped.
TEST_F(TonalFile, OddPatchLinesReadWhatTheyHold)
{
    struct Case {
        const char* line;
        int n;
        uint32_t sumR;
        uint32_t sumG;
        uint32_t sumB;
    };
    // The fields run L, n, then the sums. The first line stops after SumR, so the other sums read
    // 0; the second has a negative n and more fields than a patch holds. In the third 4294967295
    // is the largest value kept, 4294967296 is held down to it, and -3 is raised to 0.
    for (const Case c : {Case{"GS05=\t 50.00\t400\t80000", 400, 80000, 0, 0},
                         Case{"GS05=\t 50.00\t-5\t100\t100\t100\t1\t1\t1\t0\t0\t0\t0", -5, 100, 100, 100},
                         Case{"GS05=\t 50.00\t400\t4294967295\t4294967296\t-3\t1\t1\t1", 400, 4294967295u,
                              4294967295u, 0}}) {
        WriteAll(dir / "odd.F20", std::string("[Tonal Resolution]\nVersion=\t3\nScannerName=\tX\n") + c.line + "\n");
        CTonalResolution t;
        t.ReadTonalResolutionFile((dir / "odd.F20").string());
        const GrayPatch& g = t.Data().patches[5];
        EXPECT_EQ(g.L, 50.0) << c.line;
        EXPECT_EQ(g.n, c.n) << c.line;
        EXPECT_EQ(g.SumR, c.sumR) << c.line;
        EXPECT_EQ(g.SumG, c.sumG) << c.line;
        EXPECT_EQ(g.SumB, c.sumB) << c.line;
        // A count of 0 or less must give a mean of 0, not 100 / -5 = -20.
        if (c.n <= 0)
            EXPECT_EQ(g.Mean(0), 0.0);
    }
}

TEST_F(TonalFile, EveryKeyRoundTripsWithItsFormat)
{
    CTonalResolution a;
    a.Data() = ScannedChart();
    a.Data().SetScannerName("Kelvor 4400+");
    // Fills the results before the write, so the text compared at the end holds computed values
    // and not the -1000 of a fresh record.
    a.Analyse();
    const fs::path first = dir / "a.F20";
    ASSERT_TRUE(a.WriteTonalResolutionFile(first.string()));
    EXPECT_EQ(a.Data().filePath, first.string());
    const std::string text = ReadAll(first);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 1u + 9 + 2 + 3 + 4 + 2 + 1 + 24 + 2);
    EXPECT_EQ(lines[0], "[Tonal Resolution]");
    EXPECT_EQ(lines[1], "Version=\t3");
    EXPECT_EQ(lines[2], "ScannerName=\tKelvor 4400+");
    EXPECT_EQ(lines[7], "Firmware Build=\t4.2 b17");
    EXPECT_EQ(lines[8], "GammaSlopeLimit=\t12");
    EXPECT_EQ(lines[17], "BitDebthColorIndex=\tGS02\tGS20");
    EXPECT_EQ(lines[18], "BitDebthColorTarget=\t  0.20\t  1.90");
    EXPECT_EQ(lines[19].rfind("MaxDarkDeviation =\t", 0), 0u);
    EXPECT_EQ(lines[20].rfind("MaxLigktDeviation =\t", 0), 0u);
    EXPECT_EQ(lines[21], "Patch=L\tn\tSumR\tSumG\tSumB\tSumRR\tSumGG\tSumBB\tDensity\tR\tG\tB");
    EXPECT_EQ(lines[22].rfind("GS00= 95.37\t400\t", 0), 0u) << lines[22];
    EXPECT_EQ(lines[45].rfind("GS23=", 0), 0u);
    EXPECT_EQ(lines[46], "IndexMaxDynamicRange=\t20");
    EXPECT_EQ(lines[47], "IndexMinDynamicRange=\t2");
    char corr[64];
    std::snprintf(corr, sizeof corr, "%8.5f\t%8.5f\t%8.5f", a.Data().correlation[0], a.Data().correlation[1],
                  a.Data().correlation[2]);
    EXPECT_EQ(lines[12], std::string("LinearityBestFit_RGB_CorrelationCoefficients=\t") + corr);

    CTonalResolution b;
    ASSERT_TRUE(b.ReadTonalResolutionFile(first.string()));
    // The trailing "+" of the name goes at the read.
    EXPECT_EQ(b.Data().scannerName, "Kelvor 4400");
    EXPECT_EQ(b.Data().chassisNo, "C-17");
    EXPECT_EQ(b.Data().serialNo, "SN 123");
    EXPECT_EQ(b.Data().date, "31/12-2026");
    EXPECT_EQ(b.Data().time, "15:00:00");
    EXPECT_EQ(b.Data().refFile, "R080505.txt");
    EXPECT_EQ(b.Data().gammaSlopeLimit, 12);
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        const GrayPatch& x = a.Data().patches[static_cast<size_t>(i)];
        const GrayPatch& y = b.Data().patches[static_cast<size_t>(i)];
        EXPECT_EQ(x.L, y.L);
        EXPECT_EQ(x.n, y.n);
        EXPECT_EQ(x.SumG, y.SumG);
        EXPECT_EQ(x.SumBB, y.SumBB);
    }
    // Puts back the "+" dropped at the read, or the ScannerName line alone would make the two
    // files differ.
    b.Data().SetScannerName("Kelvor 4400+");
    const fs::path second = dir / "b.F20";
    ASSERT_TRUE(b.WriteTonalResolutionFile(second.string()));
    // The results in b were recomputed at the read, so equal bytes also show that the stored
    // patches lead to the same analysis.
    EXPECT_EQ(ReadAll(second), text);
}

TEST_F(TonalFile, WriteToAFolderThatIsMissingWritesNothing)
{
    CTonalResolution t;
    EXPECT_FALSE(t.WriteTonalResolutionFile((dir / "no" / "such.F20").string()));
    // The missing parent folder must not be created on the way to the failure.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(TonalRecord, FreshRecordAndCopies)
{
    TonalResolutionData d;
    EXPECT_EQ(d.version, -1);
    EXPECT_EQ(d.gammaSlopeLimit, -1000);
    EXPECT_EQ(d.slope[2], -1000.0);
    EXPECT_EQ(d.patches[23].L, -1000.0);
    EXPECT_EQ(d.scannerName, "Default");
    // A null pointer must leave a usable name, since building a std::string from null is
    // undefined.
    d.SetRefFile(nullptr);
    EXPECT_EQ(d.refFile, "Default");
    CTonalResolution a;
    a.Data().SetScannerName("A");
    CTonalResolution b(a);
    b.Data().SetScannerName("B");
    EXPECT_EQ(a.Data().scannerName, "A");
    a.Analyse();
    // Analyse takes a record without a version from -1 to 3, whereas a version-1 file keeps its 1
    // through correction and reading.
    EXPECT_EQ(a.Data().version, 3);
}
