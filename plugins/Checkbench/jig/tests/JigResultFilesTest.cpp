// The jig's result files: the .xls lines of the scans and of the camera
// values, and the .con files of the scanned types read back with CConHeader.
#include <gtest/gtest.h>

#include <filesystem>

#include "JigRig.h"
#include "environment/ConHeader.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;

// Feeds small made-up pictures through ProcessScan and checks what reaches disk. Each scan stores
// its per-column means in the jig object and, if the host settings ask for it, appends one
// tab-separated row per colour to the .xls file straight away. The .con files are written later,
// by SaveConFiles, from the types scanned up to then, so a scan has to come first. The other tests
// call the row writers, the focus picture writer and the file naming directly.
class JigFiles : public JigRig {};

TEST_F(JigFiles, BlackScanWithSaveScansAppendsRThenGThenB)
{
    // Rows need both the host pointer and this flag; the next test takes them away one at a time.
    m_host.SaveScans = true;
    m_jig.m_pHostParameters = &m_host;
    Picture(3, 2, 1, [](int x, int y, int k) { return 10 * k + x + y; });  // means x + 10k + 1
    ASSERT_EQ(m_jig.ProcessScan(kJigBlack, 0), 0u);
    EXPECT_EQ(XlsLines(), (std::vector<std::string>{
                              "Black\tR\tAll\t1.0000\t2.0000\t3.0000\t",
                              "Black\tG\tAll\t11.0000\t12.0000\t13.0000\t",
                              "Black\tB\tAll\t21.0000\t22.0000\t23.0000\t",
                          }));
}

TEST_F(JigFiles, WithoutSaveScansOrHostNothingIsAppended)
{
    // The first scan runs with no host attached, the second with a host whose SaveScans was not
    // switched on; the single check at the end covers both.
    Picture(3, 2, 1, [](int, int, int) { return 1; });
    ASSERT_EQ(m_jig.ProcessScan(kJigBlack, 0), 0u);
    m_jig.m_pHostParameters = &m_host;
    ASSERT_EQ(m_jig.ProcessScan(kJigBlack, 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(m_jig.m_XlsPath));
}

TEST_F(JigFiles, TwoDustPassesAppendTheBlackWithLightLinesTwice)
{
    m_host.SaveScans = true;
    m_jig.m_pHostParameters = &m_host;
    for (int pass = 0; pass < 2; ++pass) {
        // The pass number has to be set before its scan. Pass 0 has the value 5 everywhere and
        // pass 1 the value 4, so rows 0 to 2 belong to the first pass and rows 3 to 5 to the
        // second.
        m_jig.m_iDustPass = pass;
        Picture(2, 1, 1, [&](int, int, int) { return 5 - pass; });
        ASSERT_EQ(m_jig.ProcessScan(kJigBlackWithLight, 0), 0u);
    }
    const auto lines = XlsLines();
    ASSERT_EQ(lines.size(), 6u);
    // rfind with start position 0 matches only at the beginning of the row, which makes this a
    // prefix test; i % 3 picks the colour letter.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(lines[i].rfind(std::string("Black with Light\t") + "RGB"[i % 3] + "\tAll\t", 0), 0u) << lines[i];
    // The second pass kept the smaller means.
    EXPECT_EQ(lines[3], "Black with Light\tR\tAll\t4.0000\t4.0000\t");
}

TEST_F(JigFiles, ResultLineOverloadsAndCameraLines)
{
    const uint8_t bytes[] = {0, 255};
    const int ints[] = {-3};
    const double doubles[] = {0.12345, -1.0};
    m_jig.AppendResultLine("L1", "R", "All", bytes, 2);
    m_jig.AppendResultLine("L2", "G", "A", ints, 1);
    m_jig.AppendResultLine("L3", "B", "H", doubles, 2);
    // A count of 0 still writes the three labels and their tabs.
    m_jig.AppendResultLine("L4", "R", "All", doubles, 0);
    m_jig.AppendCameraResultLine("Focus - Local Maximas", 1, 2, std::vector<uint8_t>{7, 8});
    m_jig.AppendCameraResultLine("Focus - Max Dynamic Range", 0, 7, std::vector<int>{120});
    m_jig.AppendCameraResultLine("Focus - Local MTFs", 2, 0, std::vector<double>{0.5});
    // Colours run from 0 to 2 (R, G, B) and cameras from 0 to 7 (A to H), so colour 3 here and
    // camera 8 below are one past the end and leave no row.
    m_jig.AppendCameraResultLine("dropped", 3, 0, std::vector<double>{0.5});
    m_jig.AppendCameraResultLine("dropped", 0, 8, std::vector<double>{0.5});
    EXPECT_EQ(XlsLines(), (std::vector<std::string>{
                              "L1\tR\tAll\t0\t255\t",
                              "L2\tG\tA\t-3\t",
                              "L3\tB\tH\t0.1235\t-1.0000\t",
                              "L4\tR\tAll\t",
                              "Focus - Local Maximas\tG\tC\t7\t8\t",
                              "Focus - Max Dynamic Range\tR\tH\t120\t",
                              "Focus - Local MTFs\tB\tA\t0.5000\t",
                          }));
}

TEST_F(JigFiles, UnopenableXlsDropsTheLine)
{
    m_jig.m_XlsPath = m_root.sub("missing/folder/jig.xls");
    const int v[] = {1};
    m_jig.AppendResultLine("L", "R", "All", v, 1);
    EXPECT_FALSE(std::filesystem::exists(m_jig.m_XlsPath));
    m_jig.m_XlsPath.clear();
    // With an empty path the call just has to return; there is no file to look for.
    m_jig.AppendResultLine("L", "R", "All", v, 1);
}

// Reads a .con file's header and its data line.
bool ReadCon(const std::string& path, CConHeader& header, std::vector<uint8_t>& data)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    const bool ok = header.ReadFromFile(f);
    if (ok) {
        // The data is read from the offset the header names, not from wherever reading the header
        // left the file position.
        std::fseek(f, header.GetDataPointer(), SEEK_SET);
        // ch is an int so that a data byte of 255 stays distinct from EOF.
        for (int ch; (ch = std::fgetc(f)) != EOF;)
            data.push_back(static_cast<uint8_t>(ch));
    }
    std::fclose(f);
    return ok;
}

TEST_F(JigFiles, ConFilesOfTheScannedTypesCarryTheVariantsPrefixAndHeader)
{
    CCIS_FocusTestJig_Test focus;
    for (CCisJigTest* jig : {static_cast<CCisJigTest*>(&m_jig), static_cast<CCisJigTest*>(&focus)}) {
        // One folder per variant, so that the directory listing below holds this variant's files
        // alone.
        const std::string folder = m_root.sub(jig->Variant().conPrefix);
        std::filesystem::create_directories(folder);
        m_host.OutputFolder = folder + "/";  // a folder ending in a separator gives the same file
        jig->m_pHostParameters = &m_host;
        jig->m_pScanner = &m_s;
        // Never scanned: no file.
        jig->SaveConFiles();
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        jig->m_Picture.Free();
        CPicture& p = jig->m_Picture;
        p.Alloc(4 * 2 * 3);
        p.m_PicData = PIC_RGB;
        p.m_iWidth = 4;
        p.m_iHeight = 2;
        p.m_iReceived = 24;
        // Bytes per row: 4 pixels of 3 colours.
        p.m_BiC[0] = 12;
        p.m_BiC[1] = p.m_BiC[2] = p.m_BiC[3] = 0;
        // Both rows hold 1 to 12, so each column's mean is exactly its own byte and the file can
        // be compared without rounding.
        for (int i = 0; i < 24; ++i)
            p.m_Buffer[i] = static_cast<uint8_t>(i % 12 + 1);
        ASSERT_EQ(jig->ProcessScan(kJigBlack, 0), 0u);
        ASSERT_EQ(jig->ProcessScan(kJigBlackWithLight, 0), 0u);
        jig->SaveConFiles();
        const std::string prefix = jig->Variant().conPrefix;
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{prefix + "Black.con", prefix + "BlackAreaWithLight.con"}));
        CConHeader header;
        std::vector<uint8_t> data;
        ASSERT_TRUE(ReadCon(folder + "/" + prefix + "Black.con", header, data));
        EXPECT_NE(header.Header().find("Empty"), std::string::npos);
        int a = 0, b = 0, c = 0;
        ASSERT_TRUE(header.GetCenterLines(a, b, c));
        EXPECT_EQ(a, 2);
        // Guards the begin() + 12 below against a shorter file.
        ASSERT_GE(data.size(), 12u);
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 12),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(jig->ConFileName(kJigBlack), (std::filesystem::path(folder) / (prefix + "Black.con")).string());
    }
}

TEST_F(JigFiles, FocusPictureGoesUnderTheLogFolder)
{
    m_jig.m_LogFolder = m_root.sub("log") + "/";
    std::filesystem::create_directories(m_jig.m_LogFolder);
    // The largest value is 30 * 7 = 210, which fits a byte.
    Picture(8, 4, 1, [](int x, int, int) { return 30 * x; });
    EXPECT_EQ(m_jig.SaveFocusPicture("Focus_scan.tif", m_jig.m_Picture), 0u);
    CPicture back;
    EXPECT_EQ(back.ReadTiff((m_jig.m_LogFolder + "Focus_scan.tif").c_str()), 0u);
    EXPECT_EQ(back.m_iWidth, 8);
    EXPECT_EQ(back.m_iHeight, 4);
}

TEST_F(JigFiles, WithoutHostSettingsNoConFile)
{
    Picture(4, 1, 1, [](int, int, int) { return 9; });
    ASSERT_EQ(m_jig.ProcessScan(kJigWhite, 0), m_jig.GetResult());
    m_jig.SaveConFiles();
    EXPECT_FALSE(std::filesystem::exists("A2_CIS_Jig_Test_White.con"));
    // Without a host there is no folder to prepend, so the name is relative to the working
    // directory.
    EXPECT_EQ(m_jig.ConFileName(kJigWhite), "A2_CIS_Jig_Test_White.con");
    // A type that has no .con file gives an empty name.
    EXPECT_EQ(m_jig.ConFileName(5), "");
}

}  // namespace
}  // namespace jigtest
