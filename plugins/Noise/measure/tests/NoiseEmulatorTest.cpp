// The measurement end to end: the scanner library and the network scanner
// emulator on loopback, a three-camera colour station with the calibration
// sheet and two dust columns on its glass. InitTest, the full adjustment
// and ScanProfile give profiles whose dips lie at the dust columns; the noise
// file holds those profiles behind its header, and "~Noise.tif" holds the
// scan whose column means they are.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "EmulatorStationTest.h"
#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "noise/Adjustment.h"
#include "noise/NoiseSettings.h"
#include "noise/NoiseTest.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"

namespace {

namespace optics = qlnemu::optics;
using noise::Profile;
constexpr int kCameras = 3;
constexpr int kDpi = 300;
const double kDustX[2] = {5.0, 13.3};

// An owner that records its texts. Its pacing sleeps a real millisecond and
// leaves the manual clock alone: the adjusting thread's waits advance that
// clock themselves, and time put on it from here could run the adjustment's
// wait out before the station has answered.
struct ClockOwner : noise::AdjustOwner {
    explicit ClockOwner(plat::ScopedManualClock& c) : clock(c) {}
    void OpenWait(const std::string& t) override { texts.push_back(t); }
    void SetWaitText(const std::string& t) override { texts.push_back(t); }
    void FocusWait() override {}
    void CloseWait() override { closed = true; }
    bool AskLowerGuidePlate(const std::string&) override { return false; }
    void CloseDialog() override {}
    void ShowMessage(const std::string& t) override { messages.push_back(t); }
    void ReportError(int code, int, const char* step) override { errors.emplace_back(code, step); }
    void PumpMessages() override {}
    void Sleep(int) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    plat::ScopedManualClock& clock;
    std::vector<std::string> texts, messages;
    std::vector<std::pair<int, std::string>> errors;
    bool closed = false;
};

class NoiseEmulatorTest : public qlntest::OpticsStationTest {
protected:
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        OpenOpticsStation("QLNEMU-NOISE", "NSE12345", "noise.log", "cis-modes",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.cameraCount = kCameras;
                              s.widthUnits = kCameras * 8 * 1200;
                              s.optics.sheet = optics::SheetKind::Calibration;
                              s.optics.glassDust = {{kDustX[0], 0.02, 0.3}, {kDustX[1], 0.02, 0.3}};
                              s.status.timeSinceAdjust = 0xFFFFFFFFu;
                              if (more)
                                  more(s);
                          },
                          false);
        ASSERT_EQ(m_s.WriteDpiMode(kDpi), 0);
        const std::string program = m_root.sub("prog/");
        std::filesystem::create_directories(program);
        SetProgramFolderForTesting(program);
        std::ofstream(program + kTestIniName)
            << "[" << noise::ModelSection(m_s.InquiryPages().GetUInt8(PageC0, 65, 0)) << "]\r\nNoiseTest=7\r\n"
            << "[Miscellaneous]\r\nCORVATH_ADJUST_TIME=600\r\n";
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_scoped{m_prompt};
};

// Column means of the TIFF file, per channel, as libtiff reads it.
std::vector<std::vector<double>> TiffColumnMeans(const std::string& path, int& width, int& height)
{
    std::vector<std::vector<double>> means;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return means;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    std::vector<std::vector<uint64_t>> sums(spp, std::vector<uint64_t>(w, 0));
    std::vector<uint8_t> line(TIFFScanlineSize(tif));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0)
            break;
        for (uint32_t x = 0; x < w; ++x)
            for (uint16_t c = 0; c < spp; ++c)
                sums[c][x] += line[x * spp + c];
    }
    TIFFClose(tif);
    for (uint16_t c = 0; c < spp; ++c) {
        means.emplace_back(w);
        for (uint32_t x = 0; x < w; ++x)
            means[c][x] = static_cast<double>(sums[c][x]) / h;
    }
    return means;
}

TEST_F(NoiseEmulatorTest, ProfilesShowTheDustAndTheFileHoldsThem)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CPicture picture;
    noise::CNoiseTest test;
    test.m_pPicture = &picture;
    ASSERT_EQ(test.InitTest(&m_s, m_root.sub("prog/").c_str()), 0);
    EXPECT_EQ(test.GetLimit(), 7);
    ASSERT_TRUE(m_s.IsColorScanner());

    // Never adjusted: the full adjustment runs.
    ClockOwner owner(m_clock);
    noise::ScannerAdjustAccess access(m_s);
    EXPECT_EQ(noise::AdjustQ8(access, owner), noise::AdjustOutcome::Done);
    EXPECT_TRUE(owner.closed);
    for (const auto& [code, step] : owner.errors)
        ADD_FAILURE() << step << ": 0x" << std::hex << code;
    // The adjustment switch got "adjust and stitch" (type 3).
    const std::vector<uint8_t> adjust = m_emulator->SentData(0, 255, 0);
    ASSERT_EQ(adjust.size(), 4u);
    EXPECT_EQ(adjust[3], 3);

    ASSERT_EQ(test.ScanProfile(), 0);
    const int width = kCameras * 8 * kDpi;
    ASSERT_EQ(picture.m_iWidth, width);
    EXPECT_NEAR(picture.m_iHeight, 1.1 * kDpi, 2);  // type 7 or 8: the short strip
    ASSERT_TRUE(test.m_red.bytes && test.m_green.bytes && test.m_blue.bytes);
    // The dips: at each dust column the profile lies well below the paper beside it.
    for (const double x : kDustX) {
        const int column = static_cast<int>(x * kDpi);
        int low = 255;
        for (int c = column - 4; c <= column + 4; ++c)
            low = std::min<int>(low, test.m_green.bytes[c]);
        const int beside = std::min<int>(test.m_green.bytes[column - 20], test.m_green.bytes[column + 20]);
        EXPECT_LT(low + 15, beside) << "dust at " << x << " inch: " << low << " beside " << beside;
    }

    // "~Noise.tif": the profile bytes are its column means truncated.
    int tw = 0, th = 0;
    const std::vector<std::vector<double>> means = TiffColumnMeans(noise::CNoiseTest::NoiseTifPath(), tw, th);
    ASSERT_EQ(means.size(), 3u);
    ASSERT_EQ(tw, width);
    EXPECT_GT(th, 0);
    for (int x = 0; x < width; ++x) {
        ASSERT_EQ(test.m_red.bytes[x], static_cast<int>(means[0][x])) << x;
        ASSERT_EQ(test.m_green.bytes[x], static_cast<int>(means[1][x])) << x;
        ASSERT_EQ(test.m_blue.bytes[x], static_cast<int>(means[2][x])) << x;
        ASSERT_NEAR(test.m_green.means[x], means[1][x], 1e-9) << x;
    }

    // The noise file: the header's lines in order, DataPointer its length,
    // then red, green, blue and gray (a scanner of type 7 or 8 has a gray channel).
    ASSERT_TRUE(m_s.IsType7Or8());
    ASSERT_TRUE(test.m_gray.bytes);
    const std::string file = m_root.sub("NOISE.CON");
    ASSERT_TRUE(test.WriteNoiseFile(file.c_str(), true, "S123", width));
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CConHeader header;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(header.ReadFromFile(f));
    std::fclose(f);
    const int pointer = header.GetDataPointer();
    const std::string text = bytes.substr(0, pointer);
    EXPECT_EQ(text.rfind("[Noise Test]\nDataPointer=", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    const char* order[] = {"[Noise Test]", "DataPointer=", "ScannerName=", "Scanner ID=S123", "ProgramName=",
                           "ProgramVersion=", "ProgramBuild=", "Firmware Revision=", "FirmwareBuild=", "Date=",
                           "Time=", "ScannerWidth(1/1200)=28800", "ColorScanner=TRUE", "Width=7200", "NoiseLimit=7"};
    std::vector<std::string> lines;
    for (size_t from = 0; from < text.size();) {
        const size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    ASSERT_EQ(lines.size(), std::size(order)) << text;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(order[i], 0), 0u) << lines[i] << " / " << order[i];
    EXPECT_EQ(lines[1], "DataPointer=" + std::string(10 - std::to_string(pointer).size(), ' ') + std::to_string(pointer));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(pointer) + 4u * width);
    EXPECT_EQ(0, std::memcmp(bytes.data() + pointer, test.m_red.bytes.get(), width));
    EXPECT_EQ(0, std::memcmp(bytes.data() + pointer + width, test.m_green.bytes.get(), width));
    EXPECT_EQ(0, std::memcmp(bytes.data() + pointer + 2 * width, test.m_blue.bytes.get(), width));
    EXPECT_EQ(0, std::memcmp(bytes.data() + pointer + 3 * width, test.m_gray.bytes.get(), width));
}

// Which scans and profiles a scanner gets: its colour, type and gray bit.
TEST_F(NoiseEmulatorTest, ScansAndProfilesFollowColourTypeAndGrayChannel)
{
    struct Case {
        bool colour;
        uint32_t type;
        bool grayBit;
        int profiles;        // in the file
        double stripInch;    // of the colour (or only) scan
        int selectedColour;  // after InitTest
    };
    const Case cases[] = {
        {true, 2, false, 3, 2.0, 0},   // neither the bit nor type 7/8: one RGB scan
        {true, 2, true, 4, 2.0, 0},    // page 196 byte 11 bit 0: the gray scan too
        {false, 2, false, 1, 2.0, 1},  // black and white: one gray scan into the green slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " type " << c.type << " bit " << c.grayBit);
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
            s.scannerType = c.type;
            if (c.grayBit)
                s.inquiryBytes.push_back({0xC4, 11, {0x01}});
            if (!c.colour)
                s.inquiryBytes.push_back({0xC1, 8, {0x00}});
        }));
        ASSERT_EQ(m_s.IsColorScanner(), c.colour);
        CPicture picture;
        noise::CNoiseTest test;
        test.m_pPicture = &picture;
        ASSERT_EQ(test.InitTest(&m_s, nullptr), 0);
        EXPECT_EQ(test.GetLimit(), 5);  // no folder: the limit is not read
        EXPECT_EQ(test.m_iSelectedColour, c.selectedColour);
        ASSERT_EQ(test.ScanProfile(), 0);
        const int width = kCameras * 8 * kDpi;
        EXPECT_EQ(picture.m_PicData, c.colour ? PIC_RGB : PIC_GRAY);
        EXPECT_NEAR(picture.m_iHeight, c.stripInch * kDpi, 2);
        EXPECT_EQ(static_cast<bool>(test.m_red.bytes), c.colour);
        EXPECT_EQ(static_cast<bool>(test.m_gray.bytes), c.profiles == 4);
        ASSERT_TRUE(test.m_green.bytes);
        // The dip of the second dust column in the last profile measured.
        const Profile& last = c.profiles == 4 ? test.m_gray : test.m_green;
        const int column = static_cast<int>(kDustX[1] * kDpi);
        int low = 255;
        for (int x = column - 4; x <= column + 4; ++x)
            low = std::min<int>(low, last.bytes[x]);
        EXPECT_LT(low + 15, last.bytes[column + 20]);
        const std::string file = m_root.sub("kinds.con");
        ASSERT_TRUE(test.WriteNoiseFile(file.c_str(), false, nullptr, width));
        CConHeader header;
        std::FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(header.ReadFromFile(f));
        std::fclose(f);
        EXPECT_EQ(header.Header().find("Scanner ID="), std::string::npos);
        EXPECT_NE(header.Header().find(c.colour ? "ColorScanner=TRUE\n" : "ColorScanner=FALSE\n"), std::string::npos);
        EXPECT_EQ(std::filesystem::file_size(file),
                  static_cast<uintmax_t>(header.GetDataPointer()) + static_cast<uintmax_t>(c.profiles) * width);
        StopStation();
    }
}

TEST_F(NoiseEmulatorTest, RecentAdjustmentOnlyStitchesAndReportsTheErrorBits)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        s.status.timeSinceAdjust = 120;
        s.status.diagnosticBits7 = 0x05;
    }));
    ClockOwner owner(m_clock);
    noise::ScannerAdjustAccess access(m_s);
    EXPECT_EQ(noise::AdjustQ8(access, owner), noise::AdjustOutcome::Done);
    ASSERT_GE(owner.texts.size(), 2u);
    EXPECT_EQ(owner.texts[1], "Stitching.\nPlease wait...");
    const std::vector<std::pair<int, std::string>> expected = {{37361, "Adjust Q8"}, {37363, "Adjust Q8"}};
    EXPECT_EQ(owner.errors, expected);
    EXPECT_TRUE(m_emulator->SentData(0, 255, 0).empty() || m_emulator->SentData(0, 255, 0)[3] != 3);
}

TEST_F(NoiseEmulatorTest, FullAdjustmentShowsThePendingDiagnosticErrorsAsOneMessage)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        s.status.timeSinceAdjust = 0;
        s.status.diagnosticErrors = {{0x0101, "Camera A gain"}, {0x0202, "Camera C offset"}};
    }));
    ClockOwner owner(m_clock);
    noise::ScannerAdjustAccess access(m_s);
    EXPECT_EQ(noise::AdjustQ8(access, owner), noise::AdjustOutcome::Done);
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_NE(owner.messages[0].find("Camera A gain"), std::string::npos);
    EXPECT_NE(owner.messages[0].find("Camera C offset"), std::string::npos);
}

TEST_F(NoiseEmulatorTest, CancelAtTheExtendedThicknessQuestionAdjustsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.status.extendedThickness = true; }));
    ClockOwner owner(m_clock);  // answers Cancel
    noise::ScannerAdjustAccess access(m_s);
    EXPECT_EQ(noise::AdjustQ8(access, owner), noise::AdjustOutcome::Cancelled);
    EXPECT_TRUE(owner.closed);
    EXPECT_TRUE(m_emulator->SentData(0, 255, 0).empty());
}

// InitTest leaves the working matrices at unity; restoring them from the
// stored copies (what the noise dialogs do when they close) brings the
// scanner's own back.
TEST_F(NoiseEmulatorTest, UnityMatricesAndTheirRestoreFromTheStoredCopies)
{
    std::vector<uint8_t> stored(54);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 40 + i);
    ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) { s.storedColourMatrices = stored; }));
    ASSERT_NE(m_emulator->ActiveColourMatrices(0), stored);
    ASSERT_EQ(m_s.ColorMatrix().RestoreToFlash(), 0);
    ASSERT_EQ(m_emulator->ActiveColourMatrices(0), stored);

    noise::CNoiseTest test;
    ASSERT_EQ(test.InitTest(&m_s, nullptr), 0);
    const std::vector<uint8_t> active = m_emulator->ActiveColourMatrices(0);
    ASSERT_EQ(active.size(), 54u);
    for (int m = 0; m < 2; ++m)  // NTSC and sRGB at unity, 1.0 = 256 on the diagonal
        for (int k = 0; k < 9; ++k) {
            const int v = active[18 * m + 2 * k] << 8 | active[18 * m + 2 * k + 1];
            EXPECT_EQ(v, k % 4 == 0 ? 256 : 0) << m << " " << k;
        }
    EXPECT_TRUE(std::equal(active.begin() + 36, active.end(), stored.begin() + 36));  // the third stays

    ASSERT_EQ(m_s.ColorMatrix().RestoreToFlash(), 0);
    EXPECT_EQ(m_emulator->ActiveColourMatrices(0), stored);
}

TEST_F(NoiseEmulatorTest, WidthOfZeroGivesNoPictureAndNoProfile)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.inquiryBytes.push_back({0xC1, 28, {0, 0, 0, 0}}); }));
    CPicture picture;
    noise::CNoiseTest test;
    test.m_pPicture = &picture;
    ASSERT_EQ(test.InitTest(&m_s, nullptr), 0);
    EXPECT_EQ(test.ScanProfile(), noise::kNoPictureBuffer);
    EXPECT_FALSE(test.m_red.bytes);
    ASSERT_FALSE(m_prompt.Asked().empty());
    EXPECT_EQ(m_prompt.Asked().back().text, "m_ptrPic->m_iLength = 0");
}

TEST_F(NoiseEmulatorTest, HandleOfMinusOneFailsAtTheMatrices)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CScanner none;
    none.AttachHandle(-1);
    noise::CNoiseTest test;
    EXPECT_NE(test.InitTest(&none, m_root.sub("prog/").c_str()), 0);
    std::ifstream in(m_root.sub("noise.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Error Setting Unity Matrix (Noise Test)"), std::string::npos);
}

TEST_F(NoiseEmulatorTest, FailedUnityWriteStopsBeforeThePaper)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // The station goes away: the matrices cannot be written.
    m_emulator->Stop();
    CPicture picture;
    noise::CNoiseTest test;
    test.m_pPicture = &picture;
    EXPECT_NE(test.InitTest(&m_s, nullptr), 0);
    std::ifstream in(m_root.sub("noise.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("Error Setting Unity Matrix (Noise Test)"), std::string::npos);
    EXPECT_EQ(log.find("Error Loading Paper (Noise Test)"), std::string::npos);
}

}  // namespace
