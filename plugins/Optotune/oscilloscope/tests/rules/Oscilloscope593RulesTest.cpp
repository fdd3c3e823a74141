// The 593 oscilloscope's rules without windows: the Red/Blue switch file,
// the paper keys, the MTF title and ranges, the save names, the text table
// and the print lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "optotune/oscilloscope/Oscilloscope593Rules.h"

namespace {

using namespace qln::optotune;
namespace fs = std::filesystem;

// Owns one temporary directory for the length of a test, so files written by one test are not seen
// by another.
class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer and not a literal.
        std::string pattern = (fs::temp_directory_path() / "osc593.XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~Folder()
    {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // The rules take folders with their trailing slash, so a file name can be appended directly.
    std::string Slash() const { return m_path + "/"; }
    // Creates missing parent folders, which names like "VX/..." need, and replaces an existing
    // file. The temporary stream closes at the end of its statement, so the text is on disk before
    // the path is returned.
    std::string Write(const std::string& name, const std::string& text) const
    {
        const fs::path p = fs::path(m_path) / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // A file that cannot be opened also reads as an empty string, so existence has to be checked
    // separately.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string m_path;
};

// The files are created from the lowest priority to the highest, so each new one must win over
// those already there.
TEST(Oscilloscope593Rules, EnableRedBlueFileIsTheFirstThatExists)
{
    Folder f;
    EXPECT_EQ(EnableRedBlueFile(f.Slash(), "VX"), "");
    const std::string plexen = f.Write("VX/Plexen.ini", "");
    EXPECT_EQ(EnableRedBlueFile(f.Slash(), "VX"), plexen);
    const std::string model = f.Write("VX/Fidello.ini", "");
    EXPECT_EQ(EnableRedBlueFile(f.Slash(), "VX"), model);
    const std::string top = f.Write("Fidello.ini", "");
    EXPECT_EQ(EnableRedBlueFile(f.Slash(), "VX"), top);
    // Without a family code the model folder is the program folder itself.
    fs::remove(top);
    // The file in the program folder had to go first, since it would be found here. The two files
    // in VX still exist but are not looked at for this code.
    EXPECT_EQ(EnableRedBlueFile(f.Slash(), "OT"), "");
}

TEST(Oscilloscope593Rules, OnlyExactlyOneSwitchesRedAndBlueOn)
{
    Folder f;
    struct Case {
        const char* text;
        bool on;
    };
    // Section and key ignore case, and spaces around the equals sign are allowed. The value is
    // compared as a whole, so 11 fails although it begins with 1.
    const Case cases[] = {
        {"[CameraAdjustment]\nEnableRedBlue=1\n", true},
        {"[cameraadjustment]\nenableredblue = 1\n", true},
        {"[CameraAdjustment]\nEnableRedBlue=yes\n", false},
        {"[CameraAdjustment]\nEnableRedBlue=true\n", false},
        {"[CameraAdjustment]\nEnableRedBlue=11\n", false},
        {"[CameraAdjustment]\nEnableRedBlue=0\n", false},
        {"[Other]\nEnableRedBlue=1\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const std::string file = f.Write("Fidello.ini", c.text);
        EXPECT_EQ(ReadEnableRedBlue(file), c.on) << c.text;
    }
    // The empty path is what EnableRedBlueFile returns when it finds nothing, so the two functions
    // can be chained.
    EXPECT_FALSE(ReadEnableRedBlue(""));
    // Hidden only outside factory mode on software scanners without the switch.
    EXPECT_TRUE(RedBlueHidden(false, true, false));
    // This and the next two checks each change one argument of the hidden case, showing that all
    // three conditions are needed.
    EXPECT_FALSE(RedBlueHidden(false, true, true));
    EXPECT_FALSE(RedBlueHidden(true, true, false));
    EXPECT_FALSE(RedBlueHidden(false, false, false));
}

TEST(Oscilloscope593Rules, PaperKeys)
{
    struct Case {
        int cameras;
        int model;
        int32_t page200;
        bool shown;
    };
    // Five cameras with a lower-case 'p' suffice, whatever the page value is. Otherwise the
    // value's two lowest bits must be clear: 0x104 passes, 1 and 2 do not. The marker for no value
    // must not pass as such a number.
    const Case cases[] = {
        {5, 'p', kNoPage200Value, true},  {4, 'p', kNoPage200Value, false}, {5, 'P', kNoPage200Value, false},
        {4, 'x', 0, true},                {4, 'x', 0x104, true},            {4, 'x', 1, false},
        {4, 'x', 2, false},               {4, 'x', 0x7FFFFFFC, true},       {5, 'p', 3, true},
        {4, 'x', kNoPage200Value, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaperKeysShown(c.cameras, c.model, c.page200), c.shown) << c.cameras << " " << c.page200;
}

TEST(Oscilloscope593Rules, MtfTitleAndClipboardLimit)
{
    const int32_t mins[] = {55, 7, 100, 0};
    const std::string title = MtfTitle(mins, 4);
    // Both per cent signs are really in the title. Each camera adds four spaces, its letter from A
    // on and the number right-aligned in four places, so 55 and 100 line up.
    EXPECT_EQ(title, std::string("Software Oscilloscope   MTF(%%):") + "    A  55    B   7    C 100    D   0");
    EXPECT_TRUE(MtfTitleFitsClipboard(title));
    EXPECT_EQ(MtfTitle(mins, 0), "Software Oscilloscope   MTF(%%):");
    EXPECT_TRUE(MtfTitleFitsClipboard(std::string(509, 'x')));
    EXPECT_FALSE(MtfTitleFitsClipboard(std::string(510, 'x')));
}

TEST(Oscilloscope593Rules, MtfCameraRangesFromTheStartStopBlock)
{
    // Camera 0 gives 0/0, camera 1 0x0123/0x1234, camera 2 a first of 0 only.
    const uint8_t block[] = {0, 0, 0, 0, 0x01, 0x23, 0x12, 0x34, 0, 0, 0x10, 0x00};
    // Each camera has four bytes, start then stop, high byte first, and its offset is added to
    // both. A zero is replaced by the default on its own: camera 2 gets start 288 but keeps its
    // stop of 0x1000.
    const std::vector<int> offsets = {0, 5000, 10000};
    EXPECT_EQ(MtfCameraRanges(block, sizeof block, 600, offsets),
              (std::vector<MtfCameraRange>{{288, 4688}, {5000 + 0x123, 5000 + 0x1234}, {10288, 10000 + 0x1000}}));
    // The resolution affects the defaults alone; values read from the block stay as they are.
    EXPECT_EQ(MtfCameraRanges(block, sizeof block, 1200, offsets),
              (std::vector<MtfCameraRange>{{580, 9377}, {5000 + 0x123, 5000 + 0x1234}, {10580, 10000 + 0x1000}}));
    // A block that failed to read (or is short) gives the defaults.
    EXPECT_EQ(MtfCameraRanges(nullptr, 0, 300, {0, 7}), (std::vector<MtfCameraRange>{{580, 9377}, {587, 9384}}));
    // Five bytes end inside camera 1's start: the 0x01 is kept as the high byte, the missing low
    // byte counts as 0, giving 0x100, and the stop falls back to 4688.
    EXPECT_EQ(MtfCameraRanges(block, 5, 600, {0, 0}), (std::vector<MtfCameraRange>{{288, 4688}, {0x100, 4688}}));
}

TEST(Oscilloscope593Rules, ProposedSaveNames)
{
    Folder f;
    EXPECT_EQ(Proposed593SaveName(false, true, f.Slash()), "LP_COR_ALL.CON");
    EXPECT_EQ(Proposed593SaveName(false, false, f.Slash()), "LP_UNCOR_ALL.CON");
    EXPECT_EQ(Proposed593SaveName(true, false, f.Slash()), "MTF.con");
    f.Write("LP_COR_ALL.CON", "x");
    EXPECT_EQ(Proposed593SaveName(false, true, f.Slash()), "LP_COR_ALL-1.CON");
    f.Write("MTF.con", "x");
    // The MTF name takes precedence over the corrected flag, which is true here, and the number
    // goes before the extension.
    EXPECT_EQ(Proposed593SaveName(true, true, f.Slash()), "MTF-1.con");
}

TEST(Oscilloscope593Rules, TextTableSwitchAndPath)
{
    // Three exact spellings are accepted; other mixtures of case and a trailing space are not.
    for (const char* on : {"true", "TRUE", "True"})
        EXPECT_TRUE(TextWriteOn(on)) << on;
    for (const char* off : {"yes", "1", "tRUE", "NOT_FOUND", "", "true "})
        EXPECT_FALSE(TextWriteOn(off)) << off;
    EXPECT_EQ(MtfTextTablePath("/data/MTF.con"), "/data/MTF.xls");
    // The last three characters are replaced without looking for a dot, so "abc" becomes "xls" and
    // anything shorter gives an empty path.
    EXPECT_EQ(MtfTextTablePath("abc"), "xls");
    EXPECT_EQ(MtfTextTablePath("ab"), "");
    EXPECT_EQ(MtfTextTablePath(""), "");
}

TEST(Oscilloscope593Rules, TextTableHoldsTheCurvesOrNothing)
{
    const uint8_t red[] = {1, 200, 3};
    const uint8_t green[] = {4, 5, 255};
    const uint8_t blue[] = {7, 8, 9};
    // White, black and limit come first, then the three curves and their length. The samples are
    // bytes and must be printed as numbers, right-aligned in six places.
    MtfTextTableInputs in{214, 25, 35, red, green, blue, 3};
    EXPECT_EQ(MtfTextTable(in), "White\t214\nBlack\t25\nLimit\t35\n\nIndex\tRed\tGreen\tBlue\n"
                                "     0\t     1\t     4\t     7\n"
                                "     1\t   200\t     5\t     8\n"
                                "     2\t     3\t   255\t     9\n");
    // One missing curve empties the whole table instead of leaving out its column.
    in.blue = nullptr;
    EXPECT_EQ(MtfTextTable(in), "");

    Folder f;
    const std::string path = f.Slash() + "MTF.xls";
    ASSERT_TRUE(WriteMtfTextTable(path, "a\tb\n"));
    EXPECT_EQ(Folder::Read(path), "a\tb\n");
    // Writing an empty table succeeds and cuts the earlier content, but the file must remain.
    ASSERT_TRUE(WriteMtfTextTable(path, ""));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(Folder::Read(path), "");
    EXPECT_FALSE(WriteMtfTextTable(f.Slash() + "missing/MTF.xls", "x"));
    EXPECT_FALSE(WriteMtfTextTable("", "x"));
}

TEST(Oscilloscope593Rules, PrintLinesHaveDpiOnlyWithTwoModes)
{
    OscPrintInputs in;
    in.scannerName = "S";
    in.date = "1/2-2025";
    in.time = "10:11:12";
    in.colour = 1;
    const auto one = Print593Lines(in, 1, 600);
    ASSERT_EQ(one.size(), 4u);
    for (const std::string& l : one)
        EXPECT_EQ(l.rfind("DPI", 0), std::string::npos);
    const auto two = Print593Lines(in, 2, 1200);
    ASSERT_EQ(two.size(), 5u);
    EXPECT_EQ(two[3], one[3]);
    EXPECT_EQ(two[4], "DPI            1200");
    in.scannerId = "CH1";
    in.mtfLines = true;
    const auto all = Print593Lines(in, 3, 600);
    // The scanner id adds a line ahead of the resolution, which moves from index 4 to 5; the MTF
    // part makes up the last five lines.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[5], "DPI            600");
    EXPECT_EQ(all[6], "MTF");
}

TEST(Oscilloscope593Rules, StartStopAndPatchMarkers)
{
    // The first number is the camera's offset, followed by start/stop pairs. A 0/0 pair is left
    // out, as for the black patch here, and b's positions are all moved by 100.
    const CameraMarkerInput a{0, 10, 90, 20, 30, 0, 0, 70, 80};
    const CameraMarkerInput b{100, 5, 95, 15, 25, 40, 50, 60, 65};
    // Without a black patch (camera A) and without a second white patch.
    EXPECT_EQ(StartStopMarkerPositions({a, b}, false),
              (std::vector<int>{10, 90, 20, 30, 105, 195, 115, 125, 140, 150}));
    // With the second white patch.
    EXPECT_EQ(StartStopMarkerPositions({a, b}, true),
              (std::vector<int>{10, 90, 20, 30, 70, 80, 105, 195, 115, 125, 140, 150, 160, 165}));
    EXPECT_TRUE(StartStopMarkerPositions({}, true).empty());
}

// The ids are not consecutive, 1003 being skipped, so they cannot be had by adding the mode to
// 1002. A mode outside 0 to 2 gives 0.
TEST(Oscilloscope593Rules, DpiButtons)
{
    EXPECT_EQ(DpiModeButtonId(0), 1002);
    EXPECT_EQ(DpiModeButtonId(1), 1004);
    EXPECT_EQ(DpiModeButtonId(2), 1005);
    EXPECT_EQ(DpiModeButtonId(3), 0);
    EXPECT_EQ(DpiModeButtonId(-1), 0);
}

}  // namespace
