// The classification of result files, the legacy header, the command-line
// rules and the header-information box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "environment/ConHeader.h"
#include "qln_notify_recorder.h"
#include "platform/profile_ini.h"
#include "qln_test_root.h"
#include "viewer/HeaderInfo.h"
#include "viewer/ResultFile.h"

using namespace qln::viewer;

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A binary-header file of the given kind. The filler is 0x41 and not zero, so fields that are not
// set hold recognisable text bytes. The zero bytes at the start keep the file from being taken for
// a tagged text file.
std::vector<uint8_t> Legacy(uint8_t kind, int32_t at20 = 0, bool zeroFirst = true) {
    std::vector<uint8_t> b(LegacyBinaryHeader::kSize + 20, 0x41);
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(i)] = zeroFirst ? 0 : 0x80;
    b[11] = kind;
    // Unsigned, so that the shifts are well defined for negative values too. The value goes in
    // with the low byte first: 13900 is 0x364C and becomes 4C 36 00 00.
    const uint32_t v = static_cast<uint32_t>(at20);
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(20 + i)] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(ViewerLegacyHeader, ReadsTheValuesLittleEndian) {
    std::vector<uint8_t> b(48, 0);
    b[11] = 18;
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(16, 100);
    put(20, 13900);
    put(24, 60000);
    // Four different bytes, so that a wrong byte order shows: they are stored as 04 03 02 01.
    put(28, 0x01020304);
    put(32, 0xFFFFFFFF);
    const auto h = ReadLegacyHeader(b);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, 18);
    EXPECT_EQ(h->countMarker, 100);
    EXPECT_EQ(h->fileMarker, 13900);
    EXPECT_EQ(h->resolution, 60000);
    EXPECT_EQ(h->widthOrCount, 0x01020304);
    // The fields are signed: 0xFFFFFFFF reads as -1.
    EXPECT_EQ(h->height, -1);
    // The header has 48 bytes; one byte less gives no header at all and not a partly filled one.
    EXPECT_FALSE(ReadLegacyHeader(std::span<const uint8_t>(b).first(47)));
}

// One file start and the kind it must be given; `what` names the case in a failure message.
struct ClassifyCase {
    const char* what;
    std::vector<uint8_t> bytes;
    ResultFileKind kind;
};

TEST(ViewerClassify, TagsInTheirOrderThenTheBinaryHeader) {
    // The tag has 12 characters and replaces 12 spaces, so the text stays 120 long and the tag
    // begins at byte 101, behind the part that is searched.
    std::string farTag(120, ' ');
    farTag.replace(101, 12, "[Noise Test]");
    // A tag in a file that begins with a zero byte: the search stops at that byte, and kind 18
    // decides.
    std::vector<uint8_t> zeroThenTag = Legacy(18);
    std::memcpy(zeroThenTag.data() + 40, "[Light Profile]", 15);  // behind the zero byte
    // Among tags the fixed order of the search decides, not the place in the file: with the stitch
    // tag written first, the light profile still wins. For binary files the kind is looked at
    // before 13900, which counts with kind 17 only. Ten zero bytes are too short for a header and
    // give None.
    const std::vector<ClassifyCase> cases = {
        {"light profile", Bytes("[Light Profile]\nDataPointer=       100\n"), ResultFileKind::LightProfile},
        {"G3", Bytes("[G3 Light Profile]\n"), ResultFileKind::G3LightProfile},
        {"oscilloscope", Bytes("x[Oscilloscope]\n"), ResultFileKind::Oscilloscope},
        {"MTF", Bytes("[MTF]\n"), ResultFileKind::Oscilloscope},
        {"stitch", Bytes("[Stitch Test]\n"), ResultFileKind::StitchTest},
        {"noise", Bytes("[Noise Test]\n"), ResultFileKind::NoiseTest},
        {"rawtap", Bytes("[Rawtap]\nDataPointer=        30\n"), ResultFileKind::Rawtap},
        {"adjust centre", Bytes("[Adjust Center CCD]\n"), ResultFileKind::AdjustCenterCcd},
        {"scan-line", Bytes("[Scan-Line Positioning]\n"), ResultFileKind::AdjustCenterCcd},
        {"vertical", Bytes("[Vertical Camera Verification]\n"), ResultFileKind::VerticalCameraVerification},
        {"mirror", Bytes("[Mirror Carriage Adjustment]\n"), ResultFileKind::VerticalCameraVerification},
        {"star", Bytes("[StarTest]\n"), ResultFileKind::StarTest},
        {"tonal", Bytes("[Tonal Resolution]\n"), ResultFileKind::TonalResolution},
        {"row 1 wins", Bytes("[Stitch Test]\n[Light Profile]\n"), ResultFileKind::LightProfile},
        {"live oscilloscope is no row", Bytes("[Live Oscilloscope]\n"), ResultFileKind::None},
        {"zero byte then kind 18", Legacy(18), ResultFileKind::LegacyStitch},
        {"text behind a zero byte is not read", zeroThenTag, ResultFileKind::LegacyStitch},
        {"kind 16", Legacy(16), ResultFileKind::LegacyLightProfile},
        {"kind 19", Legacy(19), ResultFileKind::LegacyNoise},
        {"kind 17 with 13900", Legacy(17, 13900), ResultFileKind::LegacyCameraCheck},
        {"kind 17 alone", Legacy(17), ResultFileKind::None},
        {"kind 18 wins over 13900", Legacy(18, 13900), ResultFileKind::LegacyStitch},
        {"tag beyond byte 100", Bytes(farTag), ResultFileKind::None},
        {"10 bytes", std::vector<uint8_t>(10, 0), ResultFileKind::None},
        {"empty", {}, ResultFileKind::None},
    };
    for (const ClassifyCase& c : cases)
        EXPECT_EQ(ClassifyResultFile(c.bytes), c.kind) << c.what;
}

TEST(ViewerClassify, WhichKindsShrinkAndPump) {
    EXPECT_FALSE(ShrinksMainWindow(ResultFileKind::NoiseTest));
    EXPECT_TRUE(ShrinksMainWindow(ResultFileKind::StitchTest));
    EXPECT_TRUE(PumpsAfterRestore(ResultFileKind::G3LightProfile, 0));
    EXPECT_TRUE(PumpsAfterRestore(ResultFileKind::LegacyCameraCheck, 0));
    EXPECT_FALSE(PumpsAfterRestore(ResultFileKind::LegacyLightProfile, 0));
    EXPECT_FALSE(PumpsAfterRestore(ResultFileKind::StitchTest, 0));
    // For this kind the number decides: 2 pumps and 1 does not, while the kinds above pump with 0
    // already.
    EXPECT_TRUE(PumpsAfterRestore(ResultFileKind::Rawtap, 2));
    EXPECT_FALSE(PumpsAfterRestore(ResultFileKind::Rawtap, 1));
}

// The arguments as the program gets them and the pending file name that must come out of them.
struct CommandLineCase {
    std::vector<std::string> arguments;
    std::string pending;
};

TEST(ViewerCommandLine, QuotedOrNotGiveTheSamePendingName) {
    // Arguments are joined with a space, so a path split by the shell is whole again, and a
    // missing closing quote does no harm. Text before a drive letter is dropped: xxC:\r.con gives
    // C:\r.con. The quoted host path keeps one space at its end, and the expected value holds it
    // on purpose.
    const std::vector<CommandLineCase> cases = {
        {{"\"/data/a b.con\""}, "/data/a b.con"},
        {{"/data/a b.con"}, "/data/a b.con"},
        {{"/data/a", "b.con"}, "/data/a b.con"},
        {{"\"/data/a b.con"}, "/data/a b.con"},
        {{"C:\\r.con"}, "C:\\r.con"},
        {{"\"C:\\r.con\""}, "C:\\r.con"},
        {{"\"\\\\host\\share\\r.con\""}, "\\\\host\\share\\r.con "},
        {{"xxC:\\r.con"}, "C:\\r.con"},
        {{}, ""},
    };
    for (const CommandLineCase& c : cases)
        EXPECT_EQ(PendingFileName(FileNameFromArguments(c.arguments)), c.pending)
            << CommandLineFromArguments(c.arguments);
}

TEST(ViewerCommandLine, RelativePathBecomesAbsolute) {
    // Taken at run time, because the relative names are completed with the folder the test runs
    // in.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(PendingFileName(FileNameFromArguments({"r.con"})), here + "/r.con");
    EXPECT_EQ(PendingFileName(FileNameFromArguments({"\"sub/a b.con\""})), here + "/sub/a b.con");
}

TEST(ViewerCommandLine, LengthLimits) {
    const std::string longName = "xC:" + std::string(400, 'n');
    // A line that begins with the drive passes whole, all 402 characters. With two characters
    // before the drive it is taken out of the line and cut to 259.
    EXPECT_EQ(FileNameFromCommandLine(longName.substr(1)).size(), longName.size() - 1) << "drive form unchanged";
    EXPECT_EQ(FileNameFromCommandLine("yy" + longName.substr(1)).size(), 259u);
    EXPECT_EQ(PendingFileName(std::string(300, 'a')).size(), kPendingNameMax);
    // The limit is applied while the quote is still there, so the quote uses up one place and 255
    // of the 300 letters remain.
    EXPECT_EQ(PendingFileName("\"" + std::string(300, 'a')), std::string(255, 'a')) << "quotes count before they go";
}

TEST(ViewerFileStart, RegularFilesOnly) {
    plat::testing::TempRoot root;
    const std::string dir = root.path();
    WriteFile(dir + "/data.con", Bytes(std::string(150, 'x')));
    WriteFile(dir + "/empty.con", {});
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a reader that
    // just opened it would hang the test.
    ASSERT_EQ(::mkfifo((dir + "/fifo.con").c_str(), 0600), 0);
    std::vector<uint8_t> out;
    int error = 0;
    ASSERT_TRUE(ReadFileStart(dir + "/data.con", kClassifyBytes, out, error));
    EXPECT_EQ(out.size(), kClassifyBytes);
    // An empty file is a success with no bytes; `out` still holds the bytes of the file before and
    // has to be cleared.
    ASSERT_TRUE(ReadFileStart(dir + "/empty.con", kClassifyBytes, out, error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ReadFileStart(dir + "/missing.con", kClassifyBytes, out, error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ReadFileStart(dir, kClassifyBytes, out, error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(ReadFileStart(dir + "/fifo.con", kClassifyBytes, out, error)) << "a FIFO never blocks the reader";
    // A name of 300 characters is above the usual limit of 255 for one path part, so the open
    // itself fails.
    EXPECT_FALSE(ReadFileStart(dir + "/" + std::string(300, 'n'), kClassifyBytes, out, error));
}

TEST(ViewerHeaderInfo, ReadOnlyFileShowsItsHeader) {
    plat::testing::TempRoot root;
    CConHeader h;
    h.AddLightProfileSection();
    h.AddDataPointerLine();
    h.AddScannerName("WIDE 44");
    h.SetDataPointer();
    const std::string header = h.Header();
    std::vector<uint8_t> bytes = Bytes(header);
    // Data behind the header, with a zero byte in it; none of it may get into the box, which ends
    // where the data pointer points.
    bytes.insert(bytes.end(), {1, 2, 0, 3});
    const std::string path = root.path() + "/lpf.con";
    WriteFile(path, bytes);
    // Reading the header must not need write access to the file.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    plat::testing::NotifyRecorder boxes;
    ShowConHeaderInfo(path);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, header);
}

TEST(ViewerHeaderInfo, UntaggedAndRefusedTagsShowTheOldFileText) {
    plat::testing::TempRoot root;
    const std::string old = root.path() + "/old.con";
    WriteFile(old, Legacy(16));
    const std::string osc = root.path() + "/osc.con";
    WriteFile(osc, Bytes("[Oscilloscope]\nDataPointer=        38\n"));
    plat::testing::NotifyRecorder boxes;
    ShowConHeaderInfo(old);
    // The same file twice: with the viewer's own tag list the oscilloscope tag is refused and the
    // old-file text comes, with the default list the header is shown.
    ShowConHeaderInfo(osc, kViewerHeaderInfoTags);
    ShowConHeaderInfo(osc);
    ShowConHeaderInfo("");
    ShowConHeaderInfo(root.path() + "/missing.con");
    // Five calls but three boxes: an empty path and a missing file show nothing.
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_EQ(boxes.shown()[0].text, "Old Con-file.\nNo Header Information available");
    EXPECT_EQ(boxes.shown()[1].text, "Old Con-file.\nNo Header Information available");
    EXPECT_EQ(boxes.shown()[2].text, "[Oscilloscope]\nDataPointer=        38\n");
}

TEST(ViewerHeaderInfo, ShowsNoMoreThanTheFileHolds) {
    plat::testing::TempRoot root;
    const std::string path = root.path() + "/short.con";
    // The data pointer lies far behind the end of the file. The text has to stop at the last byte
    // of the file, so the whole content is shown.
    WriteFile(path, Bytes("[Rawtap]\nDataPointer=    999999\nshort"));
    std::string text;
    ASSERT_TRUE(ConHeaderInfoText(path, kAllHeaderInfoTags, text));
    EXPECT_EQ(text, "[Rawtap]\nDataPointer=    999999\nshort");
}

TEST(ViewerSettings, SectionViewerLivesInTheUsersViewerIni) {
    plat::testing::TempRoot root;
    const std::string ini = ViewerIniPath();
    // A search with rfind from position 0 matches at the start only, so this checks that the path
    // lies under the temporary root and the test does not write to the user's own settings.
    EXPECT_EQ(ini.rfind(root.path(), 0), 0u) << ini;
    EXPECT_EQ(std::filesystem::path(ini).filename(), "Viewer.ini");
    // The folder is made first, so that the write does not depend on an earlier run having created
    // it.
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    ASSERT_TRUE(plat::ini::WriteString("Viewer", "LastFolder", "/data/x", ini));
    EXPECT_EQ(plat::ini::GetString("Viewer", "LastFolder", "", ini), "/data/x");
}
