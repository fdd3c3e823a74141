// The data files of diagnostic captures and the segment search over a light
// profile: written, read back through CConHeader, and read by the object's
// readers within the file and the caller's buffer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "environment/ConHeader.h"
#include "qln_test_root.h"
#include "scanner/DiagCapture.h"

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}};
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the caller opens it. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The lines of a header, without the line ends.
std::vector<std::string> Lines(const std::string& header)
{
    std::vector<std::string> lines;
    std::istringstream in(header);
    // Empty lines are kept as empty strings; the header's blank line before the first text is
    // compared that way.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The key of a line: its text up to "=" (the whole line without one).
std::string KeyOf(const std::string& line) { return line.substr(0, line.find('=')); }

// The values wrap at 256, so byte 37 is 259 - 256 = 3. As 7 is odd, the pattern repeats only after
// 256 bytes, and data shifted by a few bytes would not compare equal.
std::vector<uint8_t> Ramp(int n)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
    return v;
}

// A header of the given Width with `dataBytes` bytes after it.
std::string DataFile(int width, const std::string& dataBytes)
{
    CConHeader h;
    h.AddLightProfileSection();
    h.AddWidth(width);
    // Set last, after the other lines are in, because the pointer has to equal the length of the
    // finished header.
    EXPECT_TRUE(h.SetDataPointer());
    return h.Header() + dataBytes;
}

// The capture object has no scanner here, so everything in the files comes from the arguments.
// Save writes the usual file and the tests vary its data, the ID line and the signed-profile line.
class DiagCaptureFiles : public ::testing::Test {
protected:
    std::string Save(const std::vector<uint8_t>& data, bool writeId, bool signed32, const char* name = "lp.con")
    {
        const std::string path = m_root.sub(name);
        // Colour 1, camera 1 and the correction flag are fixed here, and the header test reads the
        // same values back. EXPECT is used because the function returns the path. Unless another
        // name is given, a later Save in the same test replaces the file.
        EXPECT_EQ(m_capture.DiagCapture_SaveConFile(data.data(), static_cast<int>(data.size()), path, nullptr, writeId,
                                                    "ID-77", 1, 1, true, true, 4, 43200, 3, "first text",
                                                    "second text", signed32),
                  1);
        return path;
    }

    plat::testing::TempRoot m_root;
    DiagCapture m_capture;
};

TEST(DiagCaptureNames, FileNameFromKindCorrectionColourAndCamera)
{
    struct Case {
        int kind;
        bool corrected;
        int colour;
        int camera;
        const char* name;
    };
    // Kinds 0 and 1 both give LP, and so does the unknown kind 9. A colour outside 0 to 2 or an
    // unknown camera drops its part, so {0, false, 5, 7} ends right after "LP_UNCOR_". Camera 255
    // is written as ALL.
    const Case cases[] = {
        {2, true, 1, 1, "FOCUS_COR_G_B.CON"},  {0, false, 0, 255, "LP_UNCOR_R_ALL.CON"},
        {0, false, 5, 7, "LP_UNCOR_.CON"},      {3, true, 2, 3, "ADJUST_COR_B_D.CON"},
        {1, false, 2, 0, "LP_UNCOR_B_A.CON"},   {9, true, -1, -1, "LP_COR_.CON"},
    };
    for (const Case& c : cases) {
        // The longest name these parts can form is "ADJUST_UNCOR_G_ALL.CON", 22 characters and the
        // terminator, so 32 bytes are enough.
        char name[32];
        // With the buffer full of 'x', a name without its terminator would not compare equal.
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(DiagCapture::DiagCapture_MakeFileName(name, c.kind, c.corrected, c.colour, c.camera), 0);
        EXPECT_STREQ(name, c.name);
    }
}

TEST_F(DiagCaptureFiles, HeaderWithoutScannerHasItsKeysInOrderAndReadsBack)
{
    const std::vector<uint8_t> data = Ramp(300);
    const std::string path = Save(data, false, false);
    // The raw bytes are kept beside the parsed header, to compare the part after it at the end.
    const std::string file = ReadAll(path);

    CConHeader h;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(h.ReadFromFile(f));
    std::fclose(f);
    const std::vector<std::string> lines = Lines(h.Header());
    std::vector<std::string> keys;
    for (const std::string& l : lines)
        keys.push_back(KeyOf(l));
    // The empty key is the blank line before the two texts. The texts have no "=", so each stands
    // as its own key.
    const std::vector<std::string> want = {"[Light Profile]", "DataPointer", "Color", "CameraUsed", "Corrected", "",
                                           "first text", "second text", "Date", "Time", "Width", "ColorScanner",
                                           "CameraCount", "ScannerWidth(1/1200)", "Generation"};
    EXPECT_EQ(keys, want);
    // "Firmware" covers both the revision and the build line. The other keys belong to a scanner,
    // to the ID flag or to the signed-profile flag, none of which is given here.
    for (const char* absent : {"ScannerName", "Scanner ID", "Firmware", "ScannerFamily", "IsSigned_32_Profile"})
        EXPECT_EQ(h.Header().find(absent), std::string::npos) << absent;

    int value = 0;
    EXPECT_TRUE(h.GetWidth(value));
    // The width is the number of data bytes that were passed in.
    EXPECT_EQ(value, 300);
    EXPECT_TRUE(h.GetColor(value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(h.GetCameraUsed(value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(h.GetScannerWidth(value));
    EXPECT_EQ(value, 43200);
    bool flag = false;
    EXPECT_TRUE(h.GetCorrected(flag));
    EXPECT_TRUE(flag);
    // The data start exactly where the header ends, so the comparison below covers the whole rest
    // of the file and would also notice bytes added after the data.
    EXPECT_EQ(static_cast<size_t>(h.GetDataPointer()), h.Header().size());
    EXPECT_EQ(file.substr(h.Header().size()), std::string(data.begin(), data.end()));
}

TEST_F(DiagCaptureFiles, IdAndSignedProfileLines)
{
    const std::string path = Save(Ramp(8), true, true);
    const std::vector<std::string> lines = Lines(ReadAll(path).substr(0, 400));
    ASSERT_GE(lines.size(), 3u);
    // Third line, directly after the section and DataPointer, since without a scanner there is no
    // name line before it.
    EXPECT_EQ(lines[2], "Scanner ID=ID-77");
    CConHeader h;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(h.ReadFromFile(f));
    std::fclose(f);
    const std::vector<std::string> all = Lines(h.Header());
    // The line is written just for signed data and stands last in the header.
    EXPECT_EQ(all.back(), "IsSigned_32_Profile=TRUE");
}

TEST_F(DiagCaptureFiles, SaveIntoAFolderThatDoesNotExistWritesNothing)
{
    const std::vector<uint8_t> data = Ramp(8);
    // The save does not create the folder. It returns 0, where a written file returns 1.
    EXPECT_EQ(m_capture.DiagCapture_SaveConFile(data.data(), 8, m_root.sub("missing/lp.con"), nullptr, false, nullptr,
                                                0, 0, false, false, 1, 1, 1, nullptr, nullptr, false),
              0);
}

// The steps build on one another: the 500 bytes loaded first have to outlast the missing file and
// the file of width 0, and the 3 bytes of the short file have to outlast the refused one. Changing
// their order changes the expected lengths.
TEST_F(DiagCaptureFiles, LoadTakesHeaderAndDataKeepsDataForWidthZeroAndMissingFiles)
{
    const std::vector<uint8_t> data = Ramp(500);
    ASSERT_TRUE(m_capture.DiagCapture_LoadConFile(Save(data, false, false)));
    ASSERT_EQ(m_capture.DataLength(), 500);
    EXPECT_EQ(std::vector<uint8_t>(m_capture.Data(), m_capture.Data() + 500), data);
    ASSERT_NE(m_capture.HeaderText(), nullptr);
    // rfind with start position 0 can match only at the beginning, so this checks how the text
    // starts without searching the rest.
    EXPECT_EQ(std::string(m_capture.HeaderText()).rfind("[Light Profile]\nDataPointer=", 0), 0u);

    // A missing file: true, nothing changed.
    const char* header = m_capture.HeaderText();
    EXPECT_TRUE(m_capture.DiagCapture_LoadConFile(m_root.sub("none.con")));
    // The pointers are compared, not the texts: the header buffer itself has to stay in place when
    // no file is found.
    EXPECT_EQ(m_capture.HeaderText(), header);
    EXPECT_EQ(m_capture.DataLength(), 500);

    // Width 0: the new header, the data as they were.
    WriteAll(m_root.sub("w0.con"), DataFile(0, "abc"));
    EXPECT_TRUE(m_capture.DiagCapture_LoadConFile(m_root.sub("w0.con")));
    EXPECT_NE(std::string(m_capture.HeaderText()).find("Width=0"), std::string::npos);
    // After this load the header and the data come from different files. Width=0 in the header
    // does not mean that the object holds no data.
    ASSERT_EQ(m_capture.DataLength(), 500);
    EXPECT_EQ(std::vector<uint8_t>(m_capture.Data(), m_capture.Data() + 500), data);

    // A Width beyond the file: only what the file holds.
    WriteAll(m_root.sub("short.con"), DataFile(1000000, "xyz"));
    EXPECT_TRUE(m_capture.DiagCapture_LoadConFile(m_root.sub("short.con")));
    // The length is cut from 1000000 to the 3 bytes that follow the header, so DataLength can be
    // smaller than the header's Width.
    ASSERT_EQ(m_capture.DataLength(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_capture.Data()), 3), "xyz");

    // A header CConHeader refuses.
    WriteAll(m_root.sub("bad.con"), "[Light Profile]\nWidth=3\nabc");
    // This header has a Width but no DataPointer line. Unlike a missing file, it makes the load
    // return false, and the data loaded before are kept.
    EXPECT_FALSE(m_capture.DiagCapture_LoadConFile(m_root.sub("bad.con")));
    EXPECT_EQ(m_capture.DataLength(), 3);
}

TEST_F(DiagCaptureFiles, ReadConDataTakesTheCallersBufferSize)
{
    const std::vector<uint8_t> data = Ramp(64);
    const std::string path = Save(data, false, false);
    struct Case {
        int bufferSize;
        bool ok;
    };
    // The file's 64 bytes have to fit as a whole. A buffer of 63 is refused and not filled with a
    // part of them.
    for (const Case c : {Case{64, true}, Case{65, true}, Case{63, false}, Case{0, false}}) {
        SCOPED_TRACE(c.bufferSize);
        // Four bytes more than the reader is told about, all 0xEE, so that writing past the stated
        // size would show. They also give the case of size 0 a real buffer.
        std::vector<uint8_t> buffer(static_cast<size_t>(c.bufferSize) + 4, 0xEE);
        EXPECT_EQ(m_capture.DiagCapture_ReadConData(buffer.data(), c.bufferSize, path), c.ok);
        if (c.ok)
            EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 64), data);
        else
            EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));  // nothing written
        EXPECT_EQ(buffer.back(), 0xEE);
    }
}

TEST_F(DiagCaptureFiles, ReadersOfFilesWithoutDataPart)
{
    struct Case {
        const char* name;
        std::string bytes;  // null: no file
        bool exists;
        bool readOk;        // DiagCapture_ReadConData
        bool allocOk;       // DiagCapture_ReadConDataAlloc
        int allocLength;
    };
    // A file that is empty, or whose first byte is zero, counts as read with length 0, while a
    // header with nothing after it or without DataPointer is refused. The length 4 is passed with
    // "\0abc" because the string would otherwise end at its first character.
    const Case cases[] = {
        {"missing", "", false, false, false, 0},
        {"empty file", "", true, true, true, 0},
        {"empty text", std::string("\0abc", 4), true, true, true, 0},
        {"ends at DataPointer", DataFile(0, ""), true, false, false, 0},
        {"no DataPointer", "[Light Profile]\nWidth=3\n", true, false, false, 0},
        {"three bytes", DataFile(3, "abc"), true, true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_root.sub("case.con");
        // The cases share one file name, so the file of the case before is removed first;
        // otherwise "missing" could find one.
        std::remove(path.c_str());
        if (c.exists)
            WriteAll(path, c.bytes);
        uint8_t buffer[16] = {};
        EXPECT_EQ(m_capture.DiagCapture_ReadConData(buffer, sizeof buffer, path), c.readOk);
        std::unique_ptr<uint8_t[]> allocated;
        // A value no reader would return, which shows that the length is set to 0 on refusal too.
        int length = -5;
        EXPECT_EQ(m_capture.DiagCapture_ReadConDataAlloc(allocated, length, path), c.allocOk);
        EXPECT_EQ(length, c.allocLength);
        // The pointer is checked just where data are expected; whether a result of length 0 has a
        // buffer is left open.
        if (c.allocLength > 0) {
            ASSERT_NE(allocated, nullptr);
            EXPECT_EQ(std::memcmp(allocated.get(), "abc", 3), 0);
            EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
        }
    }
}

// A profile of segments of `length` bytes: `gap` dark bytes at either end,
// the dip to 20 `dip` bytes inside, 200 elsewhere.
std::vector<uint8_t> Profile(int segments, int length, int gap, int dip)
{
    std::vector<uint8_t> p;
    for (int s = 0; s < segments; ++s)
        for (int x = 0; x < length; ++x) {
            // The dark bytes alternate between 0 and 1, so a search that took just 0 for dark
            // would stop too early. For length 100, gap 10 and dip 3 the dark ranges are 0 to 9
            // and 90 to 99, and the dips lie at 13 and 100 - 1 - 10 - 3 = 86.
            if (x < gap || x >= length - gap)
                p.push_back(static_cast<uint8_t>(x % 2));
            else if (x == gap + dip || x == length - 1 - gap - dip)
                p.push_back(20);
            else
                p.push_back(200);
        }
    return p;
}

TEST(DiagCaptureSegments, LimitsOfFourSegments)
{
    const std::vector<uint8_t> p = Profile(4, 100, 10, 3);
    // Entry 2 * s is the start of segment s and entry 2 * s + 1 its end, counted from the start of
    // the whole profile. The start of segment 1 is entry 2: 100 + 13 = 113.
    int limits[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    EXPECT_TRUE(DiagCapture::DiagCapture_FindSegmentLimits(p.data(), static_cast<int>(p.size()), 100, 100, 100, 100, 4,
                                                           limits, 8));
    // The first segment's start and the last one's end are not searched.
    const int want[8] = {-7, 86, 113, 186, 213, 286, 313, -7};
    EXPECT_TRUE(std::equal(limits, limits + 8, want));

    // A window too short to reach the dip takes the smallest it sees.
    int shortWindow[8] = {};
    // The window of 2 covers bytes 110 and 111 at the start of segment 1 and 89 and 88 at the end
    // of segment 0, all of them 200, while the dips lie 3 bytes inside.
    DiagCapture::DiagCapture_FindSegmentLimits(p.data(), static_cast<int>(p.size()), 100, 100, 100, 100, 2, shortWindow,
                                               2);
    EXPECT_EQ(shortWindow[1], 89);  // 200 at 89 and 88: the first found going back
    // Going forward, the first of the equal values is the first lit byte, 100 + 10.
    EXPECT_EQ(shortWindow[2], 110);
    EXPECT_EQ(shortWindow[3], 0);   // segment 1 is the last: its end not searched
}

TEST(DiagCaptureSegments, DarkSegmentsAndSaturatedWindowsKeepTheCallersValues)
{
    std::vector<uint8_t> p(200, 1);          // all dark
    // These five bytes fill the whole window of 5 used below, so it holds no value under 255 that
    // could be taken as the lowest.
    std::fill(p.begin() + 100, p.begin() + 105, 255);  // segment 1 starts saturated
    // Eight different values, so that an overwritten or exchanged entry would show.
    int limits[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    DiagCapture::DiagCapture_FindSegmentLimits(p.data(), 200, 100, 100, 0, 0, 2, limits, 5);
    const int want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(limits, limits + 8, want));
}

TEST(DiagCaptureSegments, NeverReadsBeyondTheProfile)
{
    // Segments and windows that reach past the end: the exact-size copy on
    // the heap lets the address checker see any read beyond it.
    const std::vector<uint8_t> source = Profile(2, 100, 10, 3);
    // The lengths end in the first dark byte, in the middle of segment 0, in the dark start of
    // segment 1, in its lit part, one byte short and at the full size.
    for (const int length : {1, 50, 105, 150, 199, 200}) {
        SCOPED_TRACE(length);
        std::unique_ptr<uint8_t[]> p(new uint8_t[static_cast<size_t>(length)]);
        std::memcpy(p.get(), source.data(), static_cast<size_t>(length));
        int limits[8] = {};
        // Four segments are asked for although the source has two, and the window of 1000 is
        // longer than the whole profile, so both bounds have to be cut to the length.
        DiagCapture::DiagCapture_FindSegmentLimits(p.get(), length, 100, 100, 100, 100, 4, limits, 1000);
        // Entries the search leaves alone are still 0, which is below the smallest length of 1, so
        // the check holds for them as well.
        for (const int l : limits)
            EXPECT_TRUE(l >= 0 && l < length) << l;
    }
    int limits[8] = {};
    // A null profile is accepted together with length 0, and the result is true.
    EXPECT_TRUE(DiagCapture::DiagCapture_FindSegmentLimits(nullptr, 0, 10, 10, 10, 10, 4, limits, 5));
}

}  // namespace
