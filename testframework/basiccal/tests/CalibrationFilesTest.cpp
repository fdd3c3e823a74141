/*
 * Checks the files a calibration writes and removes: step pictures, light profile data files, the
 * K-plate data file and the leftovers of an earlier run. Nearly all tests build a calibration on
 * the fixture's scanner m_s, point its output folder below m_root, call one saving or deleting
 * method and then look at the disk, the log and the picture counter. LightProfileFileName is
 * checked by a table first, because a later test uses it to find the written files. The delete
 * test works against ExpectedNames, a second list of the names built apart from the calibration's
 * own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "BasicCalRig.h"
#include "environment/StandardFolders.h"

namespace basiccaltest {
namespace {

namespace fs = std::filesystem;
using Calibration = CPCAidedBasicCalibration;

// Binary mode keeps the data bytes behind a text header unchanged. A file that cannot be opened
// gives an empty string, so the callers assert that the text is not empty before they take its
// tail: size() - 6 on an empty string would wrap around and substr would throw.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the file or cuts an old one down to one byte. The folder has to exist already; a failed
// open goes unnoticed here.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class CalibrationFilesTest : public BasicCalTest {
protected:
    // Writes the member directly, so a test can set a folder without depending on SetOutputFolder,
    // which has its own test. The text is taken as given, with or without a slash at its end.
    void SetFolder(Calibration& cal, const std::string& folder)
    {
        // Strictly less, since strcpy also writes the terminating zero. A failure leaves only this
        // helper; the calling test goes on with the old folder.
        ASSERT_LT(folder.size(), sizeof cal.m_szOutputFolder);
        std::strcpy(cal.m_szOutputFolder, folder.c_str());
    }
};

// One counter serves all captions and colour modes: the second WhiteArea gets 01 and the BlackArea
// after it 02, not 00. Colour mode and dpi in the name come from the picture itself.
TEST_F(CalibrationFilesTest, StepPicturesOfOneStepAreNumbered)
{
    Calibration cal(&m_s, 0);
    SetFolder(cal, m_root.sub("steps"));
    CPicture rgb;
    ASSERT_TRUE(rgb.CreateFilled(300, 16, 4, PIC_RGB, 10, 20, 30));
    CPicture gray;
    ASSERT_TRUE(gray.CreateFilled(600, 16, 4, PIC_GRAY, 200, 0, 0));
    const std::string first = cal.SaveStepPicture(rgb, "WhiteArea");
    const std::string second = cal.SaveStepPicture(rgb, "WhiteArea");
    const std::string third = cal.SaveStepPicture(gray, "BlackArea");
    EXPECT_EQ(first, m_root.sub("steps") + "/00_WhiteArea_RGB_300dpi.tif");
    EXPECT_EQ(second, m_root.sub("steps") + "/01_WhiteArea_RGB_300dpi.tif");
    EXPECT_EQ(third, m_root.sub("steps") + "/02_BlackArea_gray_600dpi.tif");
    for (const std::string& path : {first, second, third})
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_TRUE(Logged("Saving " + first));
    // The counter holds the next free number, so it is 3 after the pictures 00, 01 and 02.
    EXPECT_EQ(cal.m_iStepPictureCounter, 3);
    // A scan method starts the numbers again.
    cal.m_iStepPictureCounter = 0;
    EXPECT_EQ(cal.SaveStepPicture(gray, "X"), m_root.sub("steps") + "/00_X_gray_600dpi.tif");
}

// The limit lies between 259 characters, which are accepted, and 260, which are refused. A refusal
// must leave the member untouched, so the kept folder is compared before the accepted 259
// characters replace it.
TEST_F(CalibrationFilesTest, AnOutputFolderOf300CharactersIsRefusedAndTheOldOneKept)
{
    Calibration cal(&m_s, 0);
    const std::string kept = m_root.sub("kept");
    ASSERT_TRUE(cal.SetOutputFolder(kept));
    const std::string tooLong = m_root.sub(std::string(300, 'f'));
    EXPECT_FALSE(cal.SetOutputFolder(tooLong));
    // Given without the root in front, so that the length is exactly the first one refused.
    EXPECT_FALSE(cal.SetOutputFolder(std::string(260, 'g')));
    EXPECT_EQ(std::string(cal.m_szOutputFolder), kept);
    EXPECT_TRUE(LoggedContaining("SetOutputFolder: folder too long"));
    EXPECT_TRUE(cal.SetOutputFolder(std::string(259, 'h')));
    EXPECT_EQ(std::string(cal.m_szOutputFolder), std::string(259, 'h'));
}

TEST_F(CalibrationFilesTest, AStepPicturePathOf260CharactersIsNotWritten)
{
    Calibration cal(&m_s, 0);
    // The folder fits its member; the picture's path does not fit 259 characters.
    const std::string folder = m_root.sub(std::string(250 - m_root.path().size(), 'f'));
    // The picture adds /00_White_gray_600dpi.tif, 25 characters, to a folder of at least 250, so
    // the path comes to 275 or more. The length of m_root's path has to stay below 250, or the
    // unsigned subtraction for the folder name would wrap.
    SetFolder(cal, folder);
    CPicture gray;
    ASSERT_TRUE(gray.CreateFilled(600, 16, 4, PIC_GRAY, 200, 0, 0));
    EXPECT_EQ(cal.SaveStepPicture(gray, "White"), "");
    // A refused picture still uses up its number, so the later names show a gap instead of a
    // repeated number.
    EXPECT_EQ(cal.m_iStepPictureCounter, 1);
    // The length is checked before the folder is made; a refusal leaves nothing on the disk.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(LoggedContaining("SaveStepPicture: path too long"));
    // The next picture takes the next number.
    EXPECT_EQ(cal.StepPicturePath(cal.m_iStepPictureCounter, "White", gray), folder + "/01_White_gray_600dpi.tif");
    // A shorter folder writes again.
    SetFolder(cal, m_root.sub("short"));
    EXPECT_EQ(cal.SaveStepPicture(gray, "White"), m_root.sub("short") + "/01_White_gray_600dpi.tif");
}

// The resolution goes in front of the kind, and only when it is above zero: kind 1 at 600 gives
// New_600_1, while 0 and -5 leave it out. Colours 0, 1 and 2 give Red, Green and Blue; the others
// tried, 3, 4, 7 and -1, give Gray.
TEST(LightProfileNameTest, NamesWithAndWithoutResolution)
{
    struct Case {
        int kind;
        int colour;
        int resolution;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, 0, "/o/p_ScannerLPF_New_0_Red.con"},       {1, 1, 1, "/o/p_ScannerLPF_New_1_Green.con"},
        {2, 2, -5, "/o/p_ScannerLPF_New_2_Blue.con"},     {3, 4, 0, "/o/p_ScannerLPF_New_3_Gray.con"},
        {0, 3, 2, "/o/p_ScannerLPF_New_2_0_Gray.con"},    {1, 0, 600, "/o/p_ScannerLPF_New_600_1_Red.con"},
        {3, 7, 1200, "/o/p_ScannerLPF_New_1200_3_Gray.con"}, {2, -1, 300, "/o/p_ScannerLPF_New_300_2_Gray.con"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Calibration::LightProfileFileName("/o/p", c.kind, c.colour, c.resolution), c.name);
}

// Each file is a text header followed by the raw profile bytes. The line end in the expected
// header matters: without it, Color=Red would also match Color=Red:Green:Blue.
TEST_F(CalibrationFilesTest, LightProfileDataFilesCarryTheColourCode)
{
    struct Case {
        int colour;
        const char* header;
    };
    // Codes 0-2 for red, green and blue, 3 for gray (kind 4), 0 for others.
    const Case cases[] = {{0, "Color=Red\n"},
                          {1, "Color=Green\n"},
                          {2, "Color=Blue\n"},
                          {4, "Color=Red:Green:Blue\n"},
                          {3, "Color=Red\n"}};
    Calibration cal(&m_s, 0);
    // Values above 127 are included to show that the bytes reach the file unchanged.
    const uint8_t profile[6] = {1, 2, 3, 250, 251, 252};
    const std::string prefix = m_root.sub("lpf");
    for (const Case& c : cases) {
        cal.SaveTestLightProfile(profile, 6, 1, c.colour, prefix.c_str(), 600);
        // Kind 1 and resolution 600 must match the call above, or the test would look for another
        // file.
        const std::string path = Calibration::LightProfileFileName(prefix.c_str(), 1, c.colour, 600);
        const std::string text = ReadFile(path);
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_NE(text.find(c.header), std::string::npos) << c.colour;
        EXPECT_NE(text.find("CameraUsed=All\n"), std::string::npos);
        EXPECT_NE(text.find("ColorScanner=TRUE\n"), std::string::npos);
        EXPECT_NE(text.find("CameraCount=4\n"), std::string::npos);
        EXPECT_NE(text.find("ScannerWidth(1/1200)=43200\n"), std::string::npos);
        EXPECT_NE(text.find("Generation=6\n"), std::string::npos);
        EXPECT_NE(text.find(cal.m_ProgramInfo.versionLine), std::string::npos);
        EXPECT_EQ(text.find("IsSigned_32_Profile"), std::string::npos);
        // The profile has to be the very end of the file, with nothing after its 6 bytes.
        EXPECT_EQ(text.substr(text.size() - 6), std::string(reinterpret_cast<const char*>(profile), 6));
        // Colours 4 and 3 share one Gray file name. Without the removal, the last case could read
        // the file the case before it left.
        fs::remove(path);
    }
    // Without bytes nothing is written.
    cal.SaveTestLightProfile(nullptr, 6, 0, 0, prefix.c_str(), 0);
    EXPECT_FALSE(fs::exists(Calibration::LightProfileFileName(prefix.c_str(), 0, 0, 0)));
}

// Only the first line of the picture goes into the file, as raw bytes after the header. The signed
// key line depends on byte 47 of page C6: it is there for 0 and missing for 1.
TEST_F(CalibrationFilesTest, KPlateDataFileHoldsTheFirstLineAndTheSignedKeyWithoutDummyCamera)
{
    struct Case {
        uint8_t dummyFlag;
        bool signedKey;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        Page(0xC6, 47) = c.dummyFlag;
        // The scanner keeps pages it has read, so they are dropped after the byte is changed and
        // before the calibration asks for them.
        m_s.ClearInquiryPages();
        Calibration cal(&m_s, 0);
        SetFolder(cal, m_root.sub("kplate/"));
        CPicture picture;
        ASSERT_TRUE(picture.CreateFilled(300, 5, 3, PIC_RGB, 1, 2, 3));
        // Marks the first byte of line one. Were the whole picture written, the last 15 bytes
        // would be line three and start with 1; line two would start with 77.
        picture.m_Buffer[0] = 99;
        picture.m_Buffer[15] = 77;  // the second line
        cal.SavePictureAsConFile("K-Plate.con", picture);
        const std::string text = ReadFile(m_root.sub("kplate/K-Plate.con"));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("IsSigned_32_Profile=TRUE") != std::string::npos, c.signedKey) << int(c.dummyFlag);
        // The width counts bytes, not pixels: 5 RGB pixels give 15.
        EXPECT_NE(text.find("Width=15\n"), std::string::npos);
        EXPECT_NE(text.find("CameraUsed=All\n"), std::string::npos);
        EXPECT_NE(text.find("Color=NONE\n"), std::string::npos);
        const std::string data = text.substr(text.size() - 15);
        EXPECT_EQ(static_cast<uint8_t>(data[0]), 99);
        EXPECT_EQ(static_cast<uint8_t>(data[1]), 2);
        EXPECT_EQ(static_cast<uint8_t>(data[14]), 3);
    }
}

TEST_F(CalibrationFilesTest, APictureWithoutItsFirstLineWritesNoDataFile)
{
    Calibration cal(&m_s, 0);
    SetFolder(cal, m_root.sub("none/"));
    CPicture picture;
    // The picture has no buffer yet, so there is no line to read.
    cal.SavePictureAsConFile("K-Plate.con", picture);
    ASSERT_TRUE(picture.CreateFilled(300, 5, 3, PIC_RGB, 1, 2, 3));
    // A line of 1000 RGB pixels needs 3000 bytes, but the buffer holds 5 x 3 x 3 = 45. Writing it
    // would read past the end.
    picture.m_iWidth = 1000;  // wider than the buffer
    cal.SavePictureAsConFile("K-Plate.con", picture);
    EXPECT_FALSE(fs::exists(m_root.sub("none/K-Plate.con")));
}

// The names of an earlier calibration, as the calibration's description lists them.
std::set<std::string> ExpectedNames(const std::string& f, bool programFolder)
{
    // The folder is put straight in front of each name, so f needs its slash at the end. The
    // output folder has 72 names: 24 light profiles, 32 per colour word, 8 pictures and 8 with a
    // resolution.
    std::set<std::string> names;
    const char* words[] = {"Red", "Green", "Blue", "Gray"};
    for (const char* w : words)
        for (int n = 0; n < 3; ++n) {
            names.insert(f + "_ScannerLPF_" + std::to_string(n) + "_" + w + ".con");
            names.insert(f + "_ScannerLPF_New_" + std::to_string(n) + "_" + w + ".con");
        }
    for (const char* w : words) {
        const std::string s = w;
        for (const std::string& n : {"BasCal_W_" + s + ".con", "BasCal_B_" + s + "_NO_PASS.con", "BasCal_B_" + s + ".con",
                                     "BasCal_BG_" + s + ".con", "BasCal_Offset_" + s + ".con", "BasCal_Offset_" + s + ".xls",
                                     "CISStartStop_600_" + s + ".con", "CISStartStop_1200_" + s + ".con"})
            names.insert(f + n);
    }
    for (const char* n : {"_W.tif", "_WtoB.tif", "_WtoB_Gray.tif", "_B.tif", "_W_gray.tif", "_B_gray.tif", "_BG_GRAY.tif",
                          "_BG_RGB.tif"})
        names.insert(f + n);
    for (const std::string d : {"600", "1200"})
        for (const std::string& n : {"_W_RGB_" + d, "_B_RGB_" + d, "_W_Gray_" + d, "_B_Gray_" + d})
            names.insert(f + n + ".tif");
    // 47 more names belong to the program folder only: 15 fixed ones, 12 light profiles and 20
    // profile pictures.
    if (programFolder) {
        for (const char* n : {"BarLines.tif", "Calib_A.bmp", "Calib_B.bmp", "Calib_C.bmp", "Calib_D.bmp", "Calib_A_CSC.bmp",
                              "Calib_A_CSC.txt", "CALIB_A_VERIFY_NTSC.BMP", "CALIB_A_VERIFY_sRGB.BMP",
                              "CALIB_A_VERIFY_NTSC.txt", "CALIB_A_VERIFY_sRGB.txt", "Calib_CSC_NTSC.TXT", "Calib_CSC_sRGB.TXT",
                              "Calib_Verify_NTSC.TXT", "Calib_Verify_sRGB.TXT"})
            names.insert(f + n);
        for (int n = 0; n < 3; ++n)
            for (const char* w : words)
                names.insert(f + "_Q8_ScannerLPF_" + std::to_string(n) + "_" + w + ".con");
        for (int n = 0; n < 20; ++n)
            names.insert(f + "_Q8_Profile_" + std::to_string(n) + ".tif");
    }
    return names;
}

TEST_F(CalibrationFilesTest, DeleteCalibrationFilesRemovesExactlyTheNamesInBothFolders)
{
    Calibration cal(&m_s, 0);
    const std::string out = m_root.sub("out/");
    fs::create_directories(out);
    SetFolder(cal, out);
    const std::string program = Calibration::ProgramFolder();
    fs::create_directories(program);
    const auto outNames = ExpectedNames(out, false);
    const auto programNames = ExpectedNames(program, true);
    // Comparing the plain list's size with the set's shows a name listed twice. The names
    // themselves are checked by the deletion below.
    EXPECT_EQ(Calibration::CalibrationFileNames(out, false).size(), outNames.size());
    const auto listed = Calibration::CalibrationFileNames(program, true);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), programNames);
    for (const auto& n : outNames)
        Touch(n);
    for (const auto& n : programNames)
        Touch(n);
    // Files that stay: the program folder's own names in the output folder,
    // near misses and other files.
    const std::vector<std::string> staying = {
        out + "BarLines.tif",          out + "_Q8_Profile_0.tif",        out + "_ScannerLPF_3_Red.con",
        out + "BasCal_W_red.con",      out + "_W_RGB_300.tif",           out + "result.txt",
        program + "_Q8_Profile_20.tif", program + "_ScannerLPF_New_0_Grey.con", program + "PCABC_SaveTiff.txt",
    };
    for (const auto& n : staying)
        Touch(n);
    // A link in a removed name's place: the link goes, what it points to stays.
    const std::string target = m_root.sub("target.txt");
    Touch(target);
    // The touched file has to go first, as create_symlink fails on a name that exists.
    fs::remove(out + "_W.tif");
    fs::create_symlink(target, out + "_W.tif");

    cal.DeleteCalibrationFiles();
    // symlink_status looks at the link itself, so a link left behind would be found even if its
    // target were gone.
    for (const auto& n : outNames)
        EXPECT_FALSE(fs::exists(fs::symlink_status(n))) << n;
    for (const auto& n : programNames)
        EXPECT_FALSE(fs::exists(n)) << n;
    for (const auto& n : staying)
        EXPECT_TRUE(fs::exists(n)) << n;
    EXPECT_TRUE(fs::exists(target));
    // Missing files are no error.
    cal.DeleteCalibrationFiles();
    fs::remove(program + "PCABC_SaveTiff.txt");
}

}  // namespace
}  // namespace basiccaltest
