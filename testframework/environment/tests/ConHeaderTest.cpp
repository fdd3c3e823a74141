/*
 * Pins down the text header that CConHeader builds, parses and reads from files. The tests write a
 * header through the adders or set raw text, fix its data pointer, and read values back through
 * the getters. Much rests on the pointer: a field of ten characters after the first equals sign,
 * holding the length of the header and so the offset where data starts. File tests write into a
 * temporary root and read through a C stream, whose position afterwards matters too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "EnvironmentTestFiles.h"
#include "environment/ConHeader.h"
#include "platform/folders.h"
#include "qln_test_root.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string WriteFile(const plat::testing::TempRoot& root, const std::string& name, const std::string& bytes) {
    const std::string path = root.sub(name);
    // Binary mode and an explicit length keep zero bytes and line ends as given. The temporary
    // stream closes at the end of this statement, so the bytes are on file before a reader opens
    // the path.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

CConHeader Parsed(const std::string& text) {
    CConHeader h;
    h.SetText(text);
    return h;
}

TEST(CConHeader, HeaderOf345BytesPointsAtItsData) {
    CConHeader h;
    h.AddLightProfileSection();
    h.AddScannerName("Kaldor");
    h.AddWidth(4);
    // Pads to one byte short of 345, leaving room for the line end added next.
    h.AddText(std::string(345 - h.GetHeaderLength() - 1, 'x'));
    h.AddText("\n");
    ASSERT_EQ(h.GetHeaderLength(), 345u);
    ASSERT_TRUE(h.SetDataPointer());
    // The pointer is written over a placeholder of the same width, so filling it in must not
    // change the length it states.
    EXPECT_EQ(h.GetHeaderLength(), 345u);
    EXPECT_NE(h.Header().find("DataPointer=       345\n"), std::string::npos);
    EXPECT_EQ(h.GetDataPointer(), 345);

    plat::testing::TempRoot root;
    // The length is passed because the data starts with a zero byte; without it the string would
    // be empty.
    const std::string data("\x00\xFF\x01=\n\r", 6);  // data that looks like nothing a header holds
    const std::string path = WriteFile(root, "a.con", h.Header() + data);
    // Declared after the root, so the stream closes before the temporary folder is cleaned up.
    File f(std::fopen(path.c_str(), "rb"));
    CConHeader back;
    ASSERT_TRUE(back.ReadFromFile(f.get()));
    EXPECT_EQ(back.Header(), h.Header());
    // Reading must stop exactly at the first data byte, so the caller can go on with the same
    // stream.
    EXPECT_EQ(std::ftell(f.get()), 345);
    char rest[6];
    ASSERT_EQ(std::fread(rest, 1, 6, f.get()), 6u);
    EXPECT_EQ(std::string(rest, 6), data);
}

TEST(CConHeader, SectionAddersLayTheFirstEqualsSignOnTheDataPointer) {
    CConHeader live;
    live.AddLiveOscilloscopeSection();
    EXPECT_EQ(live.Header(), "[Live Oscilloscope]\nDataPointer=0123456789\n");
    CConHeader mtf;
    mtf.AddMtfSection();
    mtf.AddDataPointerLine();
    mtf.AddWidth(12);
    ASSERT_TRUE(mtf.SetDataPointer());
    EXPECT_EQ(mtf.GetDataPointer(), static_cast<int>(mtf.GetHeaderLength()));
    EXPECT_TRUE(mtf.IsMtf());
    EXPECT_FALSE(mtf.IsLightProfile());
}

struct IntCase {
    const char* header;
    int expected;
};

TEST(CConHeader, CameraUsedAndColor) {
    // Letters count from A as 0, so H is 7; "All" is 255 and digits are taken as they stand.
    const IntCase cameras[] = {{"CameraUsed=All\n", 255}, {"CameraUsed=A\n", 0}, {"CameraUsed=H\n", 7},
                               {"CameraUsed=12\n", 12}};
    for (const auto& c : cameras) {
        auto h = Parsed(c.header);
        // No case expects -1, so a getter that leaves the value untouched is noticed.
        int v = -1;
        EXPECT_TRUE(h.GetCameraUsed(v));
        EXPECT_EQ(v, c.expected) << c.header;
    }
    // "Red:Green:Blue" begins with "Red" but must give 254, so matching the start of the value is
    // not enough. NONE shares the 1 of Green, and a carriage return before the line end is
    // tolerated.
    const IntCase colors[] = {{"Color=Red:Green:Blue\n", 254}, {"Color=Red\n", 0},   {"Color=Gray\n", 4},
                              {"Color=Green\n", 1},            {"Color=NONE\n", 1},  {"Color=7\n", 7},
                              {"Color=Blue\r\n", 2}};
    for (const auto& c : colors) {
        auto h = Parsed(c.header);
        int v = -1;
        EXPECT_TRUE(h.GetColor(v));
        EXPECT_EQ(v, c.expected) << c.header;
    }
    // What the adders write reads back as the same colour (3 as 254, others as NONE).
    const IntCase written[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 254}, {"254", 254}, {"4", 4}, {"9", 1}};
    // Here the header field holds the number handed to AddColor, not header text.
    for (const auto& c : written) {
        CConHeader h;
        h.AddColor(std::atoi(c.header));
        int v = -1;
        EXPECT_TRUE(h.GetColor(v));
        EXPECT_EQ(v, c.expected) << c.header;
    }
}

TEST(CConHeader, KeysAreFoundWhereTheirTextFirstStands) {
    // "ScannerWidth(1/1200)=" does not contain "Width=", since the bracket stands between, so the
    // search goes on to the 7.
    auto h = Parsed("[Light Profile]\nDataPointer=0123456789\nScannerWidth(1/1200)=43200\nWidth=7\n");
    int v = 0;
    ASSERT_TRUE(h.GetWidth(v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(h.GetScannerWidth(v));
    EXPECT_EQ(v, 43200);
    // Keys are not tied to the start of a line: the 3 inside the note comes first and wins over
    // the 7.
    auto freeText = Parsed("[Light Profile]\nDataPointer=0123456789\nnote: Width=3 by hand\nWidth=7\n");
    ASSERT_TRUE(freeText.GetWidth(v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(freeText.GetHeight(v));
    // A missing number is reported as false and also sets the value to 0, here replacing the 3
    // from before.
    EXPECT_EQ(v, 0);
}

TEST(CConHeader, GettersOfEveryKind) {
    CConHeader h;
    h.AddOscilloscopeSection();
    h.AddScannerName("HD Ultra");
    h.AddScannerId("42-AB");
    h.AddColor(3);
    h.AddCameraUsed(255);
    h.AddCorrected(true);
    h.AddProgramName("Tool");
    h.AddProgramVersion("2.0");
    h.AddProgramBuild("1.2.3.4");
    h.AddFirmwareRevision(5);
    h.AddFirmwareBuild(1234);
    const std::tm at = envtest::SampleMoment();
    h.AddDate(at);
    h.AddTime(at);
    h.AddWidth(100);
    h.AddColorScanner(false);
    h.AddCameraCount(4);
    // Camera index 2 is the third camera, read back through the C getter; D was not written and
    // must fail.
    h.AddCameraPix(2, 777);
    h.AddMagnification(1, 2, 3);
    h.AddCenterLines(4, 5, 6);
    bool signedProfile = true;
    h.AddIsSigned32Profile(&signedProfile);
    h.AddStitchArea(1);
    h.AddUnknownKaldor6Revision();
    ASSERT_TRUE(h.SetDataPointer());

    std::string text = "caller's";
    EXPECT_TRUE(h.GetScannerName(text));
    EXPECT_EQ(text, "HD Ultra");
    EXPECT_TRUE(h.GetScannerId(text));
    EXPECT_EQ(text, "42-AB");
    EXPECT_TRUE(h.GetProgramBuild(text));
    EXPECT_EQ(text, "1.2.3.4");
    EXPECT_TRUE(h.GetDate(text));
    EXPECT_EQ(text, "2025-03-05");
    EXPECT_TRUE(h.GetTime(text));
    EXPECT_EQ(text, "07:04:09");
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(h.GetMagnification(a, b, c));
    // Packs the three numbers into one, 1, 2 and 3 giving 123, so a swapped order shows as well as
    // a wrong value.
    EXPECT_EQ(a * 100 + b * 10 + c, 123);
    EXPECT_TRUE(h.GetCenterLines(a, b, c));
    EXPECT_EQ(a * 100 + b * 10 + c, 456);
    int v = 0;
    EXPECT_TRUE(h.GetCameraCPix(v));
    EXPECT_EQ(v, 777);
    EXPECT_FALSE(h.GetCameraDPix(v));
    EXPECT_TRUE(h.GetFirmwareRevision(v));
    EXPECT_EQ(v, 5);
    // Starts as true because false is the answer expected from the next getter.
    bool flag = true;
    EXPECT_TRUE(h.GetColorScanner(flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(h.GetCorrected(flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(h.GetIsSigned32Profile(flag));
    EXPECT_TRUE(h.GetFlag("IsSigned_32_Profile="));
    EXPECT_TRUE(h.IsOscilloscope());
    // The two oscilloscope section tags must be told apart, although one name contains the other.
    EXPECT_FALSE(h.IsLiveOscilloscope());
    EXPECT_NE(h.Header().find("StitchArea=BC\nKaldor6 Revision=UNKNOWN\nKaldor6 Build=UNKNOWN\n"), std::string::npos);

    // Missing texts: the program texts keep the caller's buffer, the others are cleared.
    CConHeader empty;
    text = "kept";
    EXPECT_FALSE(empty.GetProgramName(text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(empty.GetScannerId(text));
    EXPECT_EQ(text, "");
}

// Checks the return value alone, as the three numbers start without a value.
TEST(CConHeader, MagnificationNeedsAllThreeNumbers) {
    auto h = Parsed("Magnification=1 2\n");
    int a, b, c;
    EXPECT_FALSE(h.GetMagnification(a, b, c));
}

TEST(CConHeader, SettingsTagIsRecognisedAsWritten) {
    CConHeader written;
    written.AddKaldor6SettingsSection();
    EXPECT_TRUE(written.IsKaldor6Settings());
    EXPECT_TRUE(Parsed("[IsKaldor6 Settings]\n").IsKaldor6Settings());
    EXPECT_TRUE(Parsed("[Scan-Line Positioning]\n").IsAdjustCenterCcd());
    EXPECT_TRUE(Parsed("[Mirror Carriage Adjustment]\n").IsVerticalCameraVerification());
}

TEST(CConHeader, PackedDumpHeader) {
    CConHeader h;
    h.AddRawtapSection(0);
    h.AddLine("a.bin=        50");
    h.AddLine("b.txt=         3");
    // The length is known once the lines are in, so the pointer is first written as 0 and replaced
    // here. The sum is 9 for the tag line, 23 for the pointer line and 17 for each entry: 66.
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    EXPECT_EQ(h.Header(), "[Rawtap]\nDataPointer=        66\na.bin=        50\nb.txt=         3\n");
    EXPECT_EQ(h.GetDataPointer(), 66);
    int size = 0;
    EXPECT_TRUE(h.GetInt("b.txt=", size));
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(h.IsRawtap());
}

TEST(CConHeader, RevisionTextFromTheProgramsTextFile) {
    CConHeader given;
    given.AddRevisionText("Rev 7");
    EXPECT_EQ(given.Header(), "Rev 7\n");

    // The text file stands beside the test program and not in a temporary root, so the test has to
    // remove it itself.
    const std::string file = plat::ProgramPath() + ".txt";
    CConHeader none;
    if (!std::filesystem::exists(file)) {
        none.AddRevisionText(nullptr);
        EXPECT_EQ(none.Header(), "");
    }
    std::ofstream(file, std::ios::binary) << std::string(150, 'r');
    CConHeader fromFile;
    fromFile.AddRevisionText(nullptr);
    std::filesystem::remove(file);
    // Of the 150 characters 99 are kept, and the line end comes on top.
    EXPECT_EQ(fromFile.Header(), std::string(99, 'r') + "\n");
}

TEST(CConHeader, LongLinesAndValuesAreRefused) {
    CConHeader h;
    h.AddLightProfileSection();
    const size_t before = h.GetHeaderLength();
    h.AddScannerName(std::string(2000, 'n'));
    EXPECT_EQ(h.GetHeaderLength(), before);
    // 987 letters plus the 13 characters of key and line end make 1000, which leaves no room for
    // the closing zero.
    h.AddScannerName(std::string(1000 - sizeof("ScannerName=\n") + 1, 'n'));  // exactly fills the buffer
    EXPECT_EQ(h.GetHeaderLength(), before);
    // One letter fewer makes 999 characters, the longest line accepted.
    h.AddScannerName(std::string(1000 - sizeof("ScannerName=\n"), 'n'));
    EXPECT_GT(h.GetHeaderLength(), before);

    // Both values are too long to read. The number is set to 0 while the program name keeps the
    // caller's text; 999 characters still fit, as the last case shows.
    auto big = Parsed("Width=" + std::string(1500, '9') + "\nProgramName=" + std::string(1000, 'p') + "\n");
    int v = 5;
    EXPECT_FALSE(big.GetWidth(v));
    EXPECT_EQ(v, 0);
    std::string text = "kept";
    EXPECT_FALSE(big.GetProgramName(text));
    EXPECT_EQ(text, "kept");
    auto fits = Parsed("ProgramName=" + std::string(999, 'p') + "\n");
    EXPECT_TRUE(fits.GetProgramName(text));
    EXPECT_EQ(text.size(), 999u);
}

TEST(CConHeader, DataPointerWithoutPlaceholder) {
    EXPECT_EQ(Parsed("no equals sign here").GetDataPointer(), 0);
    // Five characters follow the equals sign, fewer than the ten of the field.
    EXPECT_EQ(Parsed("[x]\nDataPointer=12345").GetDataPointer(), 0);
    CConHeader h = Parsed("[x]\nDataPointer=12");
    EXPECT_FALSE(h.SetDataPointer());
    // A refused pointer must leave the text as it was, not partly overwritten.
    EXPECT_EQ(h.Header(), "[x]\nDataPointer=12");
}

// The bytes are a std::string, so their length goes to the file as it is, including the empty
// case.
struct BadFileCase {
    const char* name;
    std::string bytes;
};

TEST(CConHeader, BadFilesAreRefusedAndTheHeaderKept) {
    // The pointer line ends at byte 39, so a pointer of 20 would cut the header inside it.
    // 2000000000 fits an int but is refused as a header size, while 9999999999 exceeds a 32-bit
    // int.
    const BadFileCase cases[] = {
        {"empty", ""},
        {"no equals", "[Light Profile]\nno data pointer at all\n"},
        {"short pointer", "[Light Profile]\nDataPointer=12"},
        {"not a number", "[Light Profile]\nDataPointer=abcdefghij\n"},
        {"negative", "[Light Profile]\nDataPointer=      -345\n"},
        {"zero", "[Light Profile]\nDataPointer=         0\n"},
        {"inside its own lines", "[Light Profile]\nDataPointer=        20\n"},
        {"huge", "[Light Profile]\nDataPointer=2000000000\n"},
        {"overflow", "[Light Profile]\nDataPointer=9999999999\n"},
    };
    plat::testing::TempRoot root;
    for (const auto& c : cases) {
        const std::string path = WriteFile(root, "bad.con", c.bytes);
        File f(std::fopen(path.c_str(), "rb"));
        // Starts with known text, so a failed read that clears or half fills the header is caught.
        CConHeader h = Parsed("before");
        EXPECT_FALSE(h.ReadFromFile(f.get())) << c.name;
        EXPECT_EQ(h.Header(), "before") << c.name;
    }
}

// The file has 47 bytes though its pointer says 5000. Unlike the 2000000000 in the test above,
// this is accepted, and the header is whatever the file holds.
TEST(CConHeader, FileShorterThanItsDataPointerGivesWhatExists) {
    plat::testing::TempRoot root;
    const std::string text = "[Light Profile]\nDataPointer=      5000\nWidth=3\n";
    const std::string path = WriteFile(root, "short.con", text);
    File f(std::fopen(path.c_str(), "rb"));
    CConHeader h;
    ASSERT_TRUE(h.ReadFromFile(f.get()));
    EXPECT_EQ(h.Header(), text);
    int v = 0;
    EXPECT_TRUE(h.GetWidth(v));
    EXPECT_EQ(v, 3);
}

}  // namespace
