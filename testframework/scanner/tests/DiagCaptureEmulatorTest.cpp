// Diagnostic captures end to end: the capture diagnostic and the read of the
// recorded line against the emulator, whose light profile the segment search
// takes apart, and the scanner's lines of a data file's header.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "emulator/scanner_emulator.h"
#include "environment/ConHeader.h"
#include "operator/OperatorPrompt.h"
#include "scanner/CScanner.h"
#include "scanner/DiagCapture.h"

namespace {

using scannertest::EmulatorFixture;

// Binary mode keeps the line ends as stored, which the search for "\nFirmware Build = " further
// down relies on.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{}};
}

// These are the SCSI operation codes of READ, SEND and SEND DIAGNOSTIC. Commands() keeps these
// three and drops the rest of the log, so the tests can count commands exactly.
constexpr uint8_t kReadOpcode = 0x28;
constexpr uint8_t kSendOpcode = 0x2A;
constexpr uint8_t kSendDiagnosticOpcode = 0x1D;
// The data type of the SEND that carries the lamp levels. A corrected capture sends it twice, once
// to set the levels and once to restore them.
constexpr int kLevelsType = 250;
// The emulator's profile: 1200 bytes per camera, lit from byte 40 to 1159,
// its lowest values 12 bytes inside either end.
constexpr int kSegment = 1200;
// 40 dark bytes plus 12 gives 52 for the low point at the start. The one at the end mirrors it:
// 1199 - 52 = 1147, which is also 1159 - 12.
constexpr int kFirstLit = 52;
constexpr int kLastLit = kSegment - 1 - 52;

// Each test runs a capture through the scanner library and then checks two sides of it: the bytes
// and result the caller gets, and the commands the emulator recorded.
class DiagCaptures : public EmulatorFixture {
protected:
    void SetUp() override { OpenStation(nullptr); }

    struct Logged {
        uint8_t opcode;
        int type;
        int qualifier;
    };
    std::vector<Logged> Commands()
    {
        std::vector<Logged> out;
        // Byte 2 of the command holds the data type, and bytes 4 and 5 the qualifier with the high
        // byte first. For SEND DIAGNOSTIC these bytes do not have that meaning, so the tests
        // compare just its opcode.
        for (const auto& e : m_emulator->CommandLog())
            if (e.opcode() == kReadOpcode || e.opcode() == kSendOpcode || e.opcode() == kSendDiagnosticOpcode)
                out.push_back({e.opcode(), e.cdb[2], e.cdb[4] << 8 | e.cdb[5]});
        return out;
    }
    // Looks through everything since the last ClearCommandLog, so a test has to clear the log
    // before the capture it asks about.
    bool ReadOf(int type)
    {
        for (const Logged& l : Commands())
            if (l.opcode == kReadOpcode && l.type == type)
                return true;
        return false;
    }
    int LevelSends()
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Logged& l : Commands())
            n += l.opcode == kSendOpcode && l.type == kLevelsType;
        return n;
    }

    std::vector<std::string> HeaderKeys(const std::string& path)
    {
        CConHeader h;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        // The check of f comes first, so a file that did not open counts as a failure and is never
        // passed to the reader.
        EXPECT_TRUE(f && h.ReadFromFile(f));
        if (f)
            std::fclose(f);
        std::vector<std::string> keys;
        std::istringstream in(h.Header());
        // The key keeps a blank in front of "=", so "Firmware Build = 12" gives "Firmware Build "
        // with the blank at its end, as the expected list has it.
        for (std::string line; std::getline(in, line);)
            keys.push_back(line.substr(0, line.find_first_of("=")));
        return keys;
    }
};

TEST_F(DiagCaptures, CaptureReadsTheLineOfKindColourAndCamera)
{
    // The qualifier is put together from the other columns. Kind 3 adds 0x80 and kind 1 adds 0x40,
    // the colour goes into the upper digit and the camera into the lower, with F for all cameras.
    // Kind 3, colour 2, camera 255 gives 0x80 + 0x20 + 0x0F = 0xAF. Kind 0 uses type 254 with
    // qualifier 0 instead.
    struct Case {
        int kind;
        int colour;
        int camera;
        int type;
        int qualifier;
        int bytes;
    };
    const Case cases[] = {
        {3, 2, 255, 224, 0xAF, 4 * kSegment}, {1, 0, 0, 224, 0x40, kSegment}, {2, 1, 2, 224, 0x12, kSegment},
        {3, 0, 3, 224, 0x83, kSegment},       {0, 1, 3, 254, 0x00, kSegment},
    };
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    DiagCapture capture(&m_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qualifier);
        // The log positions checked below count from this capture, so commands of the station
        // start and of earlier cases must go.
        m_emulator->ClearCommandLog();
        std::unique_ptr<uint8_t[]> line;
        // An impossible length, so that a capture which leaves it unset is noticed.
        int received = -1;
        ASSERT_TRUE(capture.DiagCapture_Capture(c.camera, false, c.colour, line, received, c.kind));
        const std::vector<Logged> log = Commands();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].opcode, kSendDiagnosticOpcode);
        EXPECT_EQ(log[1].opcode, kReadOpcode);
        EXPECT_EQ(log[1].type, c.type);
        EXPECT_EQ(log[1].qualifier, c.qualifier);
        // An ASSERT, because received is used as an index below. Camera 255 returns all four
        // segments, 4800 bytes, and a single camera 1200.
        ASSERT_EQ(received, c.bytes);
        // The lit level tells colour and camera apart; the rest stays zero.
        if (c.camera != 255) {
            // Colour 1 with camera 2 gives 150 + 20 + 10 = 180, and up to 184 is accepted. The
            // ranges do not overlap: colour 0 with camera 3 ends at 169 and colour 1 with camera 0
            // starts at 170.
            const int level = 150 + 20 * c.colour + 5 * c.camera;
            EXPECT_GE(line[600], level);
            EXPECT_LE(line[600], level + 4);
        }
        // The buffer has kCaptureBytes bytes however few arrive, so the first byte after the data
        // and the last of the buffer can both be read.
        EXPECT_EQ(line[received], 0);
        EXPECT_EQ(line[DiagCapture::kCaptureBytes - 1], 0);
    }
    EXPECT_TRUE(prompt.Asked().empty());  // no error reported
}

TEST_F(DiagCaptures, SegmentSearchFindsTheEdgesOfACapturedProfile)
{
    DiagCapture capture(&m_s);
    std::unique_ptr<uint8_t[]> line;
    int received = 0;
    ASSERT_TRUE(capture.DiagCapture_Capture(255, false, 1, line, received, 3));
    ASSERT_EQ(received, 4 * kSegment);
    // -1 is no valid position, so entries the search leaves alone can be told from those it sets.
    int limits[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The window of 30 bytes is longer than the 12 bytes from the first lit byte to the low point,
    // so the search reaches it from either end.
    EXPECT_TRUE(DiagCapture::DiagCapture_FindSegmentLimits(line.get(), received, kSegment, kSegment, kSegment, kSegment,
                                                           4, limits, 30));
    const int want[8] = {-1,
                         kLastLit,
                         kSegment + kFirstLit,
                         kSegment + kLastLit,
                         2 * kSegment + kFirstLit,
                         2 * kSegment + kLastLit,
                         3 * kSegment + kFirstLit,
                         -1};
    // The list has a start and an end for each segment. The start of the first and the end of the
    // last are not searched and keep -1; segment 1, for example, gives 1252 and 2347.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(limits[i], want[i]) << i;
}

TEST_F(DiagCaptures, CorrectedCaptureSetsAndRestoresTheLampLevels)
{
    DiagCapture capture(&m_s);
    std::unique_ptr<uint8_t[]> line;
    int received = 0;
    m_emulator->ClearCommandLog();
    ASSERT_TRUE(capture.DiagCapture_Capture(1, true, 0, line, received, 1));
    const std::vector<Logged> log = Commands();
    // The order is levels, diagnostic, read, levels. The new levels have to be in place before the
    // capture and may be put back only after the line has been read.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].type, kLevelsType);
    EXPECT_EQ(log[1].opcode, kSendDiagnosticOpcode);
    EXPECT_EQ(log[3].type, kLevelsType);
    // 214 for all three colours: sent as 255.
    const std::vector<uint8_t> levels = m_emulator->SentData(0, kLevelsType, 2);
    // Each colour takes a group of 4 bytes, of which the loop checks the first, at offsets 0, 4
    // and 8.
    ASSERT_EQ(levels.size(), 24u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(levels[4 * i], 255);
}

// A capture the scanner refuses (no camera 9) is a failure and reads
// nothing; the correction levels do not outlive it.
TEST_F(DiagCaptures, RefusedCaptureFailsAndRestoresTheLevels)
{
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    DiagCapture capture(&m_s);
    std::unique_ptr<uint8_t[]> line;
    int received = -1;
    m_emulator->ClearCommandLog();
    // The correction is switched on here so that the failing path also has levels to restore.
    EXPECT_FALSE(capture.DiagCapture_Capture(9, true, 0, line, received, 3));
    EXPECT_EQ(prompt.Asked().size(), 1u);
    // The failure sets the length to 0, not leaving the -1 from before.
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(ReadOf(224));
    // One send set the levels and one restored them, although no read took place in between.
    EXPECT_EQ(LevelSends(), 2);
    EXPECT_EQ(m_emulator->SentData(0, kLevelsType, 2).at(0), 255);

    // Without a scanner there is nothing to capture from.
    DiagCapture alone;
    EXPECT_FALSE(alone.DiagCapture_Capture(0, false, 0, line, received, 0));
}

// A read that fails after the capture is reported, and the capture is kept
// with what arrived.
TEST_F(DiagCaptures, FailedReadIsReportedAndTheCaptureKept)
{
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    qlnemu::Faults f;
    f.senseOpcode = kReadOpcode;
    f.senseAsc = 0x44;
    // The fault strikes one READ and is then used up.
    f.senseCount = 1;
    m_emulator->SetFaults(0, f);
    DiagCapture capture(&m_s);
    std::unique_ptr<uint8_t[]> line;
    int received = -1;
    // The result tells whether the capture was made, not whether its line was read, so it is true
    // here and the error shows up as one prompt.
    EXPECT_TRUE(capture.DiagCapture_Capture(2, false, 1, line, received, 2));
    EXPECT_EQ(prompt.Asked().size(), 1u);
    // How much arrives before the failure is left open; the length just has to stay within the
    // buffer.
    EXPECT_GE(received, 0);
    EXPECT_LE(received, DiagCapture::kCaptureBytes);
}

TEST_F(DiagCaptures, DataFileHeaderWithTheScannersLines)
{
    DiagCapture capture(&m_s);
    const std::vector<uint8_t> data(100, 7);
    const std::string withScanner = m_root.sub("with.con");
    // A return value of 1 means the file was written.
    ASSERT_EQ(capture.DiagCapture_SaveConFile(data.data(), 100, withScanner, &m_s, true, "ID-1", 2, 255, false, true, 4,
                                              43200, 3, "one", "two", false),
              1);
    const std::vector<std::string> want = {"[Light Profile]", "DataPointer", "ScannerName", "Scanner ID", "Color",
                                           "CameraUsed", "Corrected", "Firmware Revision", "Firmware Build ", "one", "two",
                                           "Date", "Time", "Width", "ColorScanner", "CameraCount",
                                           "ScannerWidth(1/1200)", "Generation", "ScannerFamily"};
    EXPECT_EQ(HeaderKeys(withScanner), want);
    const std::string text = ReadAll(withScanner);
    // With a scanner the two texts follow the firmware lines directly, without the empty line of
    // the file below. The build number is taken from the scanner itself.
    EXPECT_NE(text.find("\nFirmware Build = " + std::to_string(m_s.GetFirmwareBuild()) + "\none\ntwo\n"),
              std::string::npos);

    // No scanner given: the record's scanner still gives the family.
    const std::string recordOnly = m_root.sub("record.con");
    // The null pointer drops the name, ID and firmware lines. The family line remains, because the
    // capture object was made with a scanner of its own.
    ASSERT_EQ(capture.DiagCapture_SaveConFile(data.data(), 100, recordOnly, nullptr, false, nullptr, 2, 255, false,
                                              true, 4, 43200, 3, "one", "two", false),
              1);
    const std::vector<std::string> keys = HeaderKeys(recordOnly);
    EXPECT_EQ(keys.back(), "ScannerFamily");
    // Color directly after DataPointer shows that neither the scanner's name nor its ID was
    // written.
    EXPECT_EQ(keys[2], "Color");
    EXPECT_EQ(keys[5], "");  // the empty line before the first text
}

}  // namespace
