// The continuous scan against the network scanner emulator: the window over
// the whole width, blocks of live lines, replay, OSA recording and playback,
// and a picture scanned block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "ScannerEmulatorRig.h"
#include "emulator/optics_preset.h"
#include "Sharedstate/RunFlags.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/ContScan.h"

namespace fs = std::filesystem;

namespace scannertest {
namespace {

// ScanNotes and Loads pick their entries out of the emulator's command log by these two opcodes.
constexpr uint8_t kScanOpcode = 0x1B;
constexpr uint8_t kObjectPositionOpcode = 0x31;

// A file that cannot be opened gives an empty string, so a caller notices a missing file only
// through the comparison that follows.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller opens it again. An existing file is replaced, but a missing folder
// is not created.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Base of the scanner tests here. A test calls Open itself, because the emulator's settings differ
// from test to test, and then drives m_cs while it checks m_emulator and the log from the other
// side.
class ContScanEmulator : public EmulatorFixture {
protected:
    // `adjust` changes the emulator's settings before the station opens. The method returns void
    // because ASSERT_EQ needs that; a failed load leaves here before m_cs is created.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = nullptr)
    {
        m_program = m_root.sub("prog/");
        fs::create_directories(m_program);
        // Set before the station and the scan exist, so that both see the test's own folder; the
        // recordings of the OSA tests end up under it.
        SetProgramFolderForTesting(m_program);
        OpenStation(adjust);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_cs = std::make_unique<CContScan>(&m_s);
        // The pixel counts in the tests rest on this value: 600 dpi gives 21600 pixels over 36
        // inches. A test for another resolution has to overwrite it after Open.
        m_cs->m_iResolutionOverride = 600;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText();
        // The scan was built on a pointer to m_s, so it goes first, while the fixture still has
        // the scanner open.
        m_cs.reset();
        SetProgramFolderForTesting("");
        EmulatorFixture::TearDown();
    }

    // The window ids of the SCAN commands, as the emulator noted them.
    std::vector<std::string> ScanNotes()
    {
        std::vector<std::string> notes;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.opcode() == kScanOpcode)
                notes.push_back(e.note);
        return notes;
    }

    // Counts the load commands since the log was last cleared. Open loads paper too, so a test
    // wanting an exact number clears the log after it.
    size_t Loads()
    {
        size_t n = 0;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            n += e.opcode() == kObjectPositionOpcode && e.note == "load";
        return n;
    }

    // The first line of the block.
    std::vector<uint8_t> FirstLine()
    {
        const CPicture& p = m_cs->m_Pic;
        // The length is in bytes: 21600 for a full grey line, 64800 for a colour one. It follows
        // the picture's current width, so a block must have been read for it to mean a real
        // scanner line. The result is a copy and outlives the next read.
        const size_t n = static_cast<size_t>(p.m_iWidth) * static_cast<size_t>(p.GetBytesPerPixel());
        return std::vector<uint8_t>(p.m_Buffer, p.m_Buffer + n);
    }

    // Covers the whole current line length, which can be longer than the picture: 41040 against
    // 21600 pixels after an ordinary block. To compare with FirstLine, pass the width instead.
    std::vector<uint8_t> Green() { return Green(m_cs->m_iLineLength); }
    // The first `pixels` of the green (grey) buffer.
    std::vector<uint8_t> Green(int pixels)
    {
        return std::vector<uint8_t>(m_cs->m_pGreen.get(), m_cs->m_pGreen.get() + pixels);
    }

    // Ends in a slash; Temp() and the LocalLog.on path are made by plain concatenation.
    std::string m_program;
    std::unique_ptr<CContScan> m_cs;
};

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size check comes first because the subtraction is unsigned and would wrap for a text
    // shorter than `end`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------- window

struct WindowCase {
    const char* name;
    int colourCapability;  // the emulator's: 0 grey, 1 grey and colour
    // Handed to SetScanWindow: 3 asks for colour, 2 for grey.
    int kind;
    int colour;            // m_eColor
    int picData;
    int blockBytes;        // the block: two window lines
    const char* window;    // the SCAN's window id
    // Whether the log must hold the line about falling back to grey. The test compares for
    // equality, so a line that appears in a case without fallback fails too.
    bool greyLogLine;
};

class ContScanWindows : public ContScanEmulator, public ::testing::WithParamInterface<WindowCase> {};

// 600 dpi over the emulator's 36 inches: lines of trunc(600 x 36 x 1.9) =
// 41040 pixels.
TEST_P(ContScanWindows, KindColourAndBlock)
{
    const WindowCase& c = GetParam();
    Open([&](qlnemu::ScannerSettings& s) { s.colourCapability = static_cast<uint8_t>(c.colourCapability); });
    // Leaves SetScanWindow's own commands in the log, so that exactly one SCAN can be demanded
    // below.
    m_emulator->ClearCommandLog();
    m_cs->m_eColor = c.colour;
    ASSERT_EQ(m_cs->SetScanWindow(c.kind), 0) << m_cs->m_szError;
    EXPECT_EQ(m_cs->m_iLineLength, 41040);
    EXPECT_EQ(m_cs->m_Pic.m_PicData, c.picData);
    EXPECT_EQ(m_cs->m_Pic.m_iLength, c.blockBytes);
    EXPECT_EQ(m_cs->m_Pic.m_iResolution, 600);
    const std::vector<std::string> scans = ScanNotes();
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_TRUE(EndsWith(scans[0], c.window)) << scans[0];
    EXPECT_EQ(LogText().find("IsBWScanner()==TRUE set ScanMode = ScanModeType::Gray;") != std::string::npos,
              c.greyLogLine);
}

// Picture type and block size are chosen separately. With QLN_COLOR_GRAY on a colour scanner, kind
// 3 gives a grey picture and window 252, yet the block keeps three bytes per pixel: 2 x 3 x 41040
// = 246240 bytes, against 82080 for kind 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContScanWindows,
    ::testing::Values(
        WindowCase{"MonochromeAskedForColour", 0, 3, QLN_COLOR_GREEN, PIC_GRAY, 2 * 41040, "window 252", true},
        WindowCase{"ColourScannerColour", 1, 3, QLN_COLOR_GREEN, PIC_RGB, 2 * 3 * 41040, "window 253", false},
        WindowCase{"ColourScannerGrayColourKeepsThreeBytes", 1, 3, QLN_COLOR_GRAY, PIC_GRAY, 2 * 3 * 41040,
                   "window 252", false},
        WindowCase{"ColourScannerGrey", 1, 2, QLN_COLOR_GREEN, PIC_GRAY, 2 * 41040, "window 252", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContScanEmulator, CustomWindowIdForColour)
{
    Open();
    m_cs->m_bCustomWindowId = true;
    // 0xE0 is 224, and the emulator's note writes it in decimal. Without the custom id the same
    // kind on a colour scanner uses window 253.
    m_cs->m_WindowId = 0xE0;
    m_emulator->ClearCommandLog();
    ASSERT_EQ(m_cs->SetScanWindow(3), 0);
    ASSERT_EQ(ScanNotes().size(), 1u);
    EXPECT_TRUE(EndsWith(ScanNotes()[0], "window 224")) << ScanNotes()[0];
}

TEST_F(ContScanEmulator, HalfResolutionDoublesTheLineThenHalvesTheBlock)
{
    Open([](qlnemu::ScannerSettings& s) { s.colourCapability = 0; });
    m_cs->m_bHalfResolution = true;
    ASSERT_EQ(m_cs->SetScanWindow(2), 0) << m_cs->m_szError;
    // Twice the usual 41040. The doubled length holds from SetScanWindow until the first block
    // arrives; ReadNext then halves line, markers and picture together and clears m_bHalvePending.
    EXPECT_EQ(m_cs->m_iLineLength, 82080);
    EXPECT_EQ(m_cs->m_iMarkerLength, 82080);
    EXPECT_TRUE(m_cs->m_bHalvePending);

    ASSERT_EQ(m_cs->ReadNext(), 0);
    // The scanner's 21600 pixels, every second one kept per camera.
    EXPECT_FALSE(m_cs->m_bHalvePending);
    EXPECT_EQ(m_cs->m_iLineLength, 41040);
    EXPECT_EQ(m_cs->m_iMarkerLength, 41040);
    EXPECT_EQ(m_cs->m_Pic.m_iWidth, 10800);
    int saved = 0;
    for (int32_t c : m_cs->m_Pic.m_BiCSaved)
        saved += c;
    // m_BiCSaved keeps the camera counts from before the halving, so they add up to 21600 while
    // the picture is 10800 wide.
    EXPECT_EQ(saved, 21600);
    const std::vector<uint8_t> line = FirstLine();
    EXPECT_EQ(Green(10800), line);
}

// ---------------------------------------------------------------- blocks

TEST_F(ContScanEmulator, BlocksOfWholeLinesSplitIntoTheColourBuffers)
{
    Open();
    ASSERT_EQ(m_cs->SetScanWindow(3), 0) << m_cs->m_szError;
    ASSERT_EQ(m_cs->ReadNext(), 0);
    const CPicture& p = m_cs->m_Pic;
    EXPECT_EQ(p.m_iWidth, 21600);
    // The block holds 2 x 3 x 41040 = 246240 bytes and a scanner line takes 3 x 21600 = 64800.
    // That is 3.8 lines, cut to 3, so 194400 bytes arrive and a block never ends inside a line.
    EXPECT_EQ(p.m_iReceived, 3 * 21600 * 3) << "whole lines: 3 of the block's 3.8";
    EXPECT_EQ(p.m_iHeight, 3);
    const std::vector<uint8_t> line = FirstLine();
    // The block is interleaved red, green, blue; pixel i lies at 3i, 3i + 1 and 3i + 2. One flag
    // gathers the result, so a wrong split gives one failure and not thousands.
    bool same = true;
    for (size_t i = 0; i < 21600; ++i)
        same = same && m_cs->m_pRed[i] == line[3 * i] && m_cs->m_pGreen[i] == line[3 * i + 1] &&
               m_cs->m_pBlue[i] == line[3 * i + 2];
    EXPECT_TRUE(same);
    EXPECT_GE(m_cs->m_iLastReadMs, 0);
    // The paper moved with the three lines (1/1200 inch).
    EXPECT_NE(LogText().find("CContScan::ReadBuffer received 194400 bytes @ paper status 24h, position"),
              std::string::npos);
    const int32_t before = m_emulator->GetStationState(0).position;
    ASSERT_EQ(m_cs->ReadNext(), 0);
    // Positions count 1/1200 inch and a line at 600 dpi is two of them, so a block of three lines
    // moves the paper by 6.
    EXPECT_EQ(m_emulator->GetStationState(0).position, before + 3 * 2);
    EXPECT_EQ(m_cs->StopScan(), 0);
}

// Sense 0x3B09 counts as "no data this time": ReadNext returns 0 and m_iReceived 0 is the sign of
// it. Width, camera counts and the colour buffers keep the previous block, so a caller that looks
// at the return value alone would take the old line for a new one.
TEST_F(ContScanEmulator, EndOfMediumReadReturnsZeroAndChangesNothing)
{
    Open();
    ASSERT_EQ(m_cs->SetScanWindow(3), 0);
    ASSERT_EQ(m_cs->ReadNext(), 0);
    // Taken as copies before the fault is set, since the same buffers are compared after the
    // failing read.
    const std::vector<uint8_t> red(m_cs->m_pRed.get(), m_cs->m_pRed.get() + m_cs->m_iLineLength);
    const std::vector<uint8_t> green = Green();
    int32_t biC[8];
    std::copy(std::begin(m_cs->m_Pic.m_BiC), std::end(m_cs->m_Pic.m_BiC), biC);
    qlnemu::Faults faults;
    faults.imageReadSense = 0x3B09;
    m_emulator->SetFaults(0, faults);
    EXPECT_EQ(m_cs->ReadNext(), 0);
    EXPECT_EQ(m_cs->m_Pic.m_iReceived, 0);
    EXPECT_EQ(m_cs->m_Pic.m_iWidth, 21600);
    EXPECT_TRUE(std::equal(std::begin(biC), std::end(biC), m_cs->m_Pic.m_BiC));
    EXPECT_EQ(std::vector<uint8_t>(m_cs->m_pRed.get(), m_cs->m_pRed.get() + m_cs->m_iLineLength), red);
    EXPECT_EQ(Green(), green);
    // Any other sense is a failure.
    faults.imageReadSense = 0x4400;
    m_emulator->SetFaults(0, faults);
    // The sense code itself comes back as the result.
    EXPECT_EQ(m_cs->ReadNext(), 0x4400);
}

// A camera block whose counts exceed the block: the line buffers and the
// picture are only read and written within what they hold.
TEST_F(ContScanEmulator, CameraCountsBeyondTheBlockStayInside)
{
    Open();
    ASSERT_EQ(m_cs->SetScanWindow(3), 0);
    ASSERT_EQ(m_cs->ReadNext(), 0);
    // The counts are bytes. Eight cameras of 180000 make 1440000 bytes, or 480000 colour pixels,
    // far more than the 246240 bytes of the block.
    for (int32_t& c : m_cs->m_Pic.m_BiC)
        c = 60000 * 3;
    m_cs->m_Pic.CalcWidth();
    // These switches are turned on so that the next ReadNext also runs its optional work on the
    // line with the oversized counts.
    m_cs->m_bClearBorderRuns = true;
    m_cs->m_bFourfoldGain = m_cs->m_bLightOffRow1 = true;
    EXPECT_EQ(m_cs->ReadNext(), 0);
    EXPECT_EQ(m_cs->m_iLineLength, 480000);
    // The marker buffer has grown with the line: its guard text still stands behind the last
    // marker, with 'j' at 480000 + 7.
    EXPECT_EQ(m_cs->m_bufferMarker[480007], 'j');
}

TEST_F(ContScanEmulator, BorderRunsOfWhiteBecomeBlackPerCameraAndChannel)
{
    Open();
    ASSERT_EQ(m_cs->SetScanWindow(3), 0);
    ASSERT_EQ(m_cs->ReadNext(), 0);
    const int a = m_cs->m_Pic.m_BiC[0];
    // Four cameras share the line equally: 16200 bytes, or 5400 pixels, for camera A. Index a is
    // therefore the first red byte of camera B.
    ASSERT_EQ(a, 3 * 21600 / 4);
    uint8_t* line = m_cs->m_Pic.m_Buffer;
    struct Byte {
        int at;
        uint8_t value;
        uint8_t after;
    };
    // A run starts at a camera's edge and ends at the first byte of its channel that is not white.
    // Red from A's start: bytes 0 and 3 turn black, the 100 at byte 6 stops the run, and byte 9
    // stays 255 although it is white. Blue begins with 100, so its later 255 is left alone. The
    // same holds backwards from A's end and again from B's start.
    const std::vector<Byte> bytes = {
        {0, 255, 0},           {3, 255, 0},           {6, 100, 100},         {9, 255, 255},  // red from A's start
        {1, 255, 0},           {4, 100, 100},                                                 // green
        {2, 100, 100},         {5, 255, 255},                                                 // blue: no run
        {a - 3, 255, 0},       {a - 6, 255, 0},       {a - 9, 100, 100},                      // red from A's end
        {a - 1, 255, 0},       {a - 4, 100, 100},                                             // blue from A's end
        {a, 255, 0},           {a + 3, 100, 100},                                             // B's start
    };
    for (const Byte& b : bytes)
        line[b.at] = b.value;
    m_cs->ClearBorderRuns();
    for (const Byte& b : bytes)
        EXPECT_EQ(line[b.at], b.after) << b.at;
}

TEST_F(ContScanEmulator, RefeedAndLoadPausesASecondAndLoadsAtSixInches)
{
    // From generation 7 on a refeed is the scanner's own command.
    Open([](qlnemu::ScannerSettings& s) { s.generation = 7; });
    m_emulator->ClearCommandLog();
    const uint64_t start = Now();
    EXPECT_EQ(m_cs->RefeedAndLoad(), 0);
    // RefeedAndLoad blocks its caller for the pause; the lower bound leaves room for slow
    // machines.
    EXPECT_GE(Now() - start, 1000u);
    EXPECT_EQ(m_emulator->GetStationState(0).refeeds, 1u);
    EXPECT_GE(Loads(), 1u);
    // Six inches at 1200 positions per inch.
    EXPECT_EQ(m_emulator->GetStationState(0).position, 7200);
}

// ---------------------------------------------------------------- markers

TEST_F(ContScanEmulator, MarkersOnlyInsideTheMarkerLength)
{
    Open();
    ASSERT_EQ(m_cs->SetScanWindow(2), 0);
    const int n = m_cs->m_iMarkerLength;
    ASSERT_EQ(n, 41040);
    struct Case {
        int position;
        bool written;
    };
    // Valid positions run from 0 to n - 1. Two of the refused ones, n + 7 and n + 9, lie on the
    // guard text behind the markers, where a write would show in the checks after the loop.
    for (const Case c : {Case{0, true}, Case{n - 1, true}, Case{-1, false}, Case{n, false}, Case{n + 7, false},
                         Case{n + 9, false}, Case{n + 100, false}}) {
        m_cs->SetMarker(c.position, 'x');
        if (c.written) {
            EXPECT_EQ(m_cs->m_bufferMarker[static_cast<size_t>(c.position)], 'x') << c.position;
        }
    }
    EXPECT_EQ(m_cs->m_bufferMarker[static_cast<size_t>(n)], 0);
    EXPECT_EQ(m_cs->m_bufferMarker[static_cast<size_t>(n) + 7], 'j');
    EXPECT_EQ(m_cs->m_bufferMarker[static_cast<size_t>(n) + 8], 'k');
    EXPECT_EQ(m_cs->m_bufferMarker[static_cast<size_t>(n) + 9], 'n');
    m_cs->ClearMarkers();
    EXPECT_EQ(m_cs->m_bufferMarker[0], 0);
    // ClearMarkers wipes the markers but must leave the guard text, or a later overrun could no
    // longer be noticed.
    EXPECT_EQ(m_cs->m_bufferMarker[static_cast<size_t>(n) + 9], 'n');
}

// ---------------------------------------------------------------- replay

class ContScanReplay : public ContScanEmulator {
protected:
    // A grey block read from the scanner, then a data file of `chunks`
    // blocks, chunk k filled with k + 1 (and `extra` more bytes).
    std::string DataFile(int chunks, int extra = 0)
    {
        // Blocks are sized by m_Pic.m_iLength, so the scan window must be set before this is
        // called. The data follow the header directly, which is what the data pointer describes.
        // EXPECT is used because a function that returns a value cannot hold an ASSERT.
        CConHeader h;
        h.AddOscilloscopeSection();
        h.AddDataPointerLine();
        EXPECT_TRUE(h.SetDataPointer());
        std::string data;
        for (int k = 0; k < chunks; ++k)
            data += std::string(static_cast<size_t>(m_cs->m_Pic.m_iLength), static_cast<char>(k + 1));
        data += std::string(static_cast<size_t>(extra), 'z');
        const std::string path = m_root.sub("replay.con");
        WriteFile(path, h.Header() + data);
        return path;
    }

    // The block from the live scanner matters: it sets the picture's width to the real 21600
    // pixels, by which the replayed lines are then split and compared.
    void OpenGrey()
    {
        Open([](qlnemu::ScannerSettings& s) { s.colourCapability = 0; });
        ASSERT_EQ(m_cs->SetScanWindow(2), 0);
        ASSERT_EQ(m_cs->ReadNext(), 0);
        ASSERT_EQ(m_cs->m_Pic.m_iWidth, 21600);
    }
};

TEST_F(ContScanReplay, ThreeBlocksCycleZeroOneTwoZero)
{
    OpenGrey();
    ASSERT_TRUE(m_cs->LoadReplayFile(DataFile(3)));
    EXPECT_EQ(m_cs->m_iReplayLength, 3 * m_cs->m_Pic.m_iLength);
    EXPECT_EQ(m_cs->m_iReplayIndex, 0);
    m_cs->m_bReplayMode = true;
    m_emulator->ClearCommandLog();
    // m_iReplayIndex counts blocks, not bytes. It goes 0, 1, 2, back to 0, and stands at 1 after
    // the fourth read.
    for (int expected : {1, 2, 3, 1}) {
        EXPECT_EQ(m_cs->ReadNext(), 0);
        EXPECT_EQ(FirstLine(), std::vector<uint8_t>(21600, static_cast<uint8_t>(expected)));
        EXPECT_EQ(Green(21600),
                  std::vector<uint8_t>(21600, static_cast<uint8_t>(expected)));
    }
    EXPECT_EQ(m_cs->m_iReplayIndex, 1);
    EXPECT_TRUE(m_emulator->CommandLog().empty()) << "a replay reads nothing from the scanner";
}

struct BadReplayCase {
    const char* name;
    std::string bytes;  // empty: the missing file
    bool loads;
};

TEST_F(ContScanReplay, DataShorterThanALineCopyOnlyWhatTheyHold)
{
    OpenGrey();
    ASSERT_TRUE(m_cs->LoadReplayFile(DataFile(0, 100)));
    EXPECT_EQ(m_cs->m_iReplayLength, 100);
    // The 7s mark what the replay leaves untouched: 100 bytes of 'z' are copied, and the other
    // 21500 of the line keep the mark. With less than one block of data the index stays at 0.
    std::memset(m_cs->m_Pic.m_Buffer, 7, static_cast<size_t>(m_cs->m_Pic.m_iLength));
    EXPECT_TRUE(m_cs->ReplayNext());
    const std::vector<uint8_t> line = FirstLine();
    EXPECT_EQ(std::count(line.begin(), line.begin() + 100, 'z'), 100);
    EXPECT_EQ(std::count(line.begin() + 100, line.end(), 7), 21500);
    EXPECT_EQ(m_cs->m_iReplayIndex, 0);
}

TEST_F(ContScanReplay, BadFilesAreRefusedOrHeldWhole)
{
    OpenGrey();
    CConHeader h;
    h.AddOscilloscopeSection();
    h.AddDataPointerLine();
    ASSERT_TRUE(h.SetDataPointer());
    // A file whose header is good but which has no data after it is accepted with length 0; the
    // others are refused.
    const std::vector<BadReplayCase> cases = {
        {"missing", "", false},
        {"no header", std::string(500, 'a'), false},
        {"ends at the data pointer", h.Header(), true},
        {"long first line", std::string(10000, 'a') + "\n", false},
    };
    for (const BadReplayCase& c : cases) {
        const std::string path = m_root.sub(std::string("bad-") + c.name);
        if (!c.bytes.empty())
            WriteFile(path, c.bytes);
        EXPECT_EQ(m_cs->LoadReplayFile(path), c.loads) << c.name;
    }
    EXPECT_EQ(m_cs->m_iReplayLength, 0);
    m_cs->m_bReplayMode = true;
    std::memset(m_cs->m_Pic.m_Buffer, 7, static_cast<size_t>(m_cs->m_Pic.m_iLength));
    // Replay mode with nothing loaded reports success and leaves the picture as it was, which the
    // 7s show.
    EXPECT_EQ(m_cs->ReadBuffer(), 0);
    EXPECT_EQ(FirstLine(), std::vector<uint8_t>(21600, 7));
}

// ---------------------------------------------------------------- OSA

class ContScanOsa : public ContScanEmulator {
protected:
    void OpenRecorder()
    {
        Open([](qlnemu::ScannerSettings& s) { s.colourCapability = 0; });
        ASSERT_EQ(m_cs->SetScanWindow(2), 0);
        m_cs->CreateOsa();
        ASSERT_NE(m_cs->m_pOsa, nullptr);
    }

    // Records `count` blocks' first lines; returns them.
    std::vector<std::vector<uint8_t>> Record(int count)
    {
        std::vector<std::vector<uint8_t>> lines;
        // Starting and stopping are requests that the next ReadNext acts on. The block that takes
        // the start request is already recorded; the one that takes the stop request is not. So
        // count + 1 blocks are read for `count` recorded lines.
        m_cs->m_pOsa->m_bStartRecording = true;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(m_cs->ReadNext(), 0);
            lines.push_back(FirstLine());
        }
        m_cs->m_pOsa->m_bStopRecording = true;
        EXPECT_EQ(m_cs->ReadNext(), 0);
        EXPECT_FALSE(m_cs->m_pOsa->m_bRecording);
        return lines;
    }

    std::string Temp() { return m_program + "Temp/"; }
};

TEST_F(ContScanOsa, RecordingOfTheEmulatorsLinesPlaysBackByteForByte)
{
    OpenRecorder();
    EXPECT_EQ(m_cs->m_pOsa->m_Folder, Temp()) << "without LocalLog.on: the program's folder";
    const auto recorded = Record(4);
    ASSERT_EQ(m_cs->m_pOsa->m_RecordPath, Temp() + "_OSA.osa");

    const std::string file = ReadFile(Temp() + "_OSA.osa");
    std::string header = "CameraCount " + std::to_string(m_s.GetCameraCount()) + "\n";
    // The header lists cameras A to H in full, whatever GetCameraCount gives, since the Camera H
    // line marks its end.
    for (int c = 0; c < 8; ++c)
        header += "Camera " + std::string(1, static_cast<char>('A' + c)) + " " +
                  std::to_string(m_cs->m_Pic.m_BiC[c]) + "\n";
    ASSERT_EQ(file.substr(0, header.size()), header);
    std::string expected;
    for (const auto& line : recorded)
        expected.append(line.begin(), line.end());
    // Compares up to the end of the file, so bytes after the last line fail as well.
    EXPECT_TRUE(file.compare(header.size(), std::string::npos, expected) == 0) << "the lines, byte for byte";

    m_cs->m_pOsa->m_bOpenPlayback = true;
    std::vector<std::vector<uint8_t>> played;
    // Five reads of four frames: the first also opens the file, and the fifth shows the wrap.
    // Playback fills the green buffer along with the picture.
    for (int i = 0; i < 5; ++i) {
        m_cs->m_pOsa->ReadOsaFile();
        played.push_back(FirstLine());
        EXPECT_EQ(Green(21600), played.back());
    }
    EXPECT_TRUE(m_cs->m_pOsa->m_bPlaying);
    EXPECT_EQ(m_cs->m_pOsa->m_PlaybackPath, Temp() + "_OSA.osa") << "the first recording is played back";
    EXPECT_EQ(m_cs->m_pOsa->m_iFrameCount, 4);
    EXPECT_EQ(played[0], recorded[0]);
    EXPECT_EQ(played[1], recorded[1]);
    EXPECT_EQ(played[2], recorded[2]);
    EXPECT_EQ(played[3], recorded[3]);
    EXPECT_EQ(played[4], recorded[0]) << "after the last frame, frame 0";
    m_cs->m_pOsa->m_bStopPlayback = true;
    // The stop request takes effect in this call, not when the flag is set.
    m_cs->m_pOsa->ReadOsaFile();
    EXPECT_FALSE(m_cs->m_pOsa->m_bPlaying);
}

TEST_F(ContScanOsa, ManualSteppingMovesOnlyOnRequestsAndWraps)
{
    OpenRecorder();
    const auto recorded = Record(3);
    CContScanOsa& osa = *m_cs->m_pOsa;
    osa.m_bOpenPlayback = true;
    osa.m_bManualStep = true;
    struct Step {
        bool forward;
        bool back;
        int shown;      // the frame read by this call
        int nextFrame;  // where the playback stands after it
    };
    // A step is applied after the frame is shown, so its effect is seen one call later: forward at
    // frame 0 still shows 0 and leaves 1 as the next. Forward from frame 2, the last of three,
    // wraps to 0, and back from 0 wraps to 2. Calls without a request repeat the frame.
    const std::vector<Step> steps = {
        {false, false, 0, 0}, {false, false, 0, 0}, {true, false, 0, 1}, {false, false, 1, 1},
        {true, false, 1, 2},  {true, false, 2, 0},  {false, false, 0, 0}, {false, true, 0, 2},
        {false, false, 2, 2},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        osa.m_bStepForward = steps[i].forward;
        osa.m_bStepBack = steps[i].back;
        osa.ReadOsaFile();
        EXPECT_EQ(FirstLine(), recorded[static_cast<size_t>(steps[i].shown)]) << i;
        EXPECT_EQ(osa.m_iCurrentFrame, steps[i].nextFrame) << i;
        EXPECT_FALSE(osa.m_bStepForward || osa.m_bStepBack) << "requests are cleared";
    }
}

TEST_F(ContScanOsa, PlaybackTakesTheLatestOfEveryNameTheRecorderGives)
{
    OpenRecorder();
    Record(1);
    const auto second = Record(2);
    EXPECT_EQ(m_cs->m_pOsa->m_RecordPath, Temp() + "_OSA-1.osa");
    // A recording numbered above 100.
    fs::copy_file(Temp() + "_OSA-1.osa", Temp() + "_OSA-250.osa");
    m_cs->m_pOsa->m_bOpenPlayback = true;
    m_cs->m_pOsa->ReadOsaFile();
    // The search must get across the unused numbers 2 to 249. The copy holds the second
    // recording's two frames, so the frame count tells it from the first recording, which has one.
    EXPECT_EQ(m_cs->m_pOsa->m_PlaybackPath, Temp() + "_OSA-250.osa");
    EXPECT_EQ(m_cs->m_pOsa->m_iFrameCount, 2);
    EXPECT_EQ(FirstLine(), second[0]);
}

TEST_F(ContScanOsa, BadHeadersAreNotPlayed)
{
    OpenRecorder();
    // The first two cases carry 50000 bytes of data, more than two lines of 21600, so it is the
    // header and not a lack of frames that keeps them from playing.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"line of 10000 characters", std::string(10000, 'a') + "\nCamera H 1\n" + std::string(50000, 'x')},
        {"no Camera H", "CameraCount 1\nCamera A 1\n" + std::string(50000, 'x')},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : cases) {
        WriteFile(Temp() + "_OSA.osa", bytes);
        m_cs->m_pOsa->m_bOpenPlayback = true;
        m_cs->m_pOsa->ReadOsaFile();
        EXPECT_FALSE(m_cs->m_pOsa->m_bPlaying) << name;
    }
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    bool ok;
    // Where the frames begin, just past the line end of Camera H. The test looks at it only when
    // `ok` is true.
    long offset;
};

TEST(OsaHeader, LinesUpToTheCameraHLine)
{
    const std::string line9999(9999, 'a');
    // The longest line accepted has 9999 characters. For the recorder's header the offset is 14 +
    // 12 + 11 = 37; for the long line it is 9999 + 1 + 11 = 10011. Camera H counts only at the
    // start of a line and with its line end present.
    const std::vector<HeaderCase> cases = {
        {"recorder's header", "CameraCount 2\nCamera A 10\nCamera H 0\nDATA", true, 37},
        {"line of 9999 characters", line9999 + "\nCamera H 0\n", true, 10011},
        {"line of 10000 characters", line9999 + "a\nCamera H 0\n", false, 0},
        {"no Camera H", "CameraCount 2\nCamera A 10\n", false, 0},
        {"Camera H without a line end", "Camera H 0", false, 0},
        {"Camera H inside a line", "x Camera H 0\n", false, 0},
        {"empty", "", false, 0},
    };
    for (const HeaderCase& c : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        // Goes back to the start, and is also required by the C library between writing to a
        // stream and reading from it.
        std::rewind(f);
        long offset = 0;
        EXPECT_EQ(ReadOsaHeader(f, offset), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(offset, c.offset) << c.name;
        }
        std::fclose(f);
    }
}

TEST_F(ContScanOsa, RecordingThatCannotBeWrittenDoesNotStart)
{
    OpenRecorder();
    WriteFile(m_root.sub("plainfile"), "x");
    // A regular file stands where the path needs a folder, so neither the folder nor the recording
    // can be created.
    m_cs->m_pOsa->m_Folder = m_root.sub("plainfile/Temp/");
    m_cs->m_pOsa->m_bStartRecording = true;
    // The scan goes on when a recording fails. The start request is dropped too, so the following
    // blocks do not try again.
    EXPECT_EQ(m_cs->ReadNext(), 0);
    EXPECT_FALSE(m_cs->m_pOsa->m_bRecording);
    EXPECT_FALSE(m_cs->m_pOsa->m_bStartRecording);
}

TEST_F(ContScanOsa, WithLocalLogTheSuitesDataFolder)
{
    Open();
    // Written after Open, which creates the program folder, and before CreateOsa, which chooses
    // the recording folder by it.
    WriteFile(m_program + "LocalLog.on", "");
    m_cs->CreateOsa();
    const std::string folder = m_cs->m_pOsa->m_Folder;
    EXPECT_TRUE(EndsWith(folder, "/Fidello/Temp/")) << folder;
    // rfind with position 0 tests for a match at the very start, so this says the folder does not
    // lie under the program's folder.
    EXPECT_EQ(folder.rfind(m_program, 0), std::string::npos) << folder;
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    EXPECT_EQ(m_cs->m_pOsa->m_PlaybackBase, folder);
}

// ---------------------------------------------------------------- paper

struct StopCase {
    const char* name;
    uint32_t scannerType;
    // What StopScan returns: 1 when the type gets no new paper, 0 when paper was loaded. The stop
    // command itself is sent in both cases.
    int result;
    size_t loads;
};

class ContScanStop : public ContScanEmulator, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ContScanStop, LoadsPaperAgainExceptOnTypesThreeEightNine)
{
    const StopCase& c = GetParam();
    Open([&](qlnemu::ScannerSettings& s) { s.scannerType = c.scannerType; });
    ASSERT_EQ(m_s.GetScannerType(), static_cast<int>(c.scannerType));
    ASSERT_EQ(m_cs->SetScanWindow(2), 0);
    ASSERT_EQ(m_cs->ReadNext(), 0);
    // Drops the load made by Open, so that Loads() sees what StopScan does.
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_cs->StopScan(), c.result);
    EXPECT_EQ(m_emulator->GetStationState(0).stops, 1u);
    EXPECT_EQ(Loads(), c.loads);
}

INSTANTIATE_TEST_SUITE_P(Types, ContScanStop,
                         ::testing::Values(StopCase{"Type8", 8, 1, 0}, StopCase{"Type0", 0, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a picture

TEST_F(ContScanEmulator, ScanPictureFillsTheRequestedLines)
{
    Open([](qlnemu::ScannerSettings& s) { s.colourCapability = 0; });
    // ScanPicture works on the scanner directly, so the fixture's own scan is given up first. Its
    // 600 dpi override goes with it, and the picture has the scanner's resolution.
    m_cs.reset();
    CPicture picture;
    ASSERT_EQ(CContScanPicture::ScanPicture(&m_s, picture, 10, 1), 0);
    EXPECT_EQ(picture.m_PicData, PIC_GRAY);
    EXPECT_EQ(picture.m_iHeight, 10);
    EXPECT_GT(picture.m_iWidth, 0);
    EXPECT_EQ(picture.m_iReceived, 10 * picture.m_iWidth);
    EXPECT_EQ(picture.m_iResolution, m_s.GetResolution());
    int sum = 0;
    // Negative camera counts are taken as 0. In a grey picture a pixel is one byte, so the
    // remaining counts add up to the width.
    for (int32_t c : picture.m_BiC)
        sum += std::max(c, 0);
    EXPECT_EQ(sum, picture.m_iWidth);
}

TEST_F(ContScanEmulator, ScanPictureEndsOnACancel)
{
    Open();
    m_cs.reset();
    CPicture picture;
    CCancel::RequestCancel();
    const int result = CContScanPicture::ScanPicture(&m_s, picture, 10, 2);
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    // The cancel flag is static and ScanPicture leaves it set; without the reset it would carry
    // over into later tests. The checks before it are EXPECTs, so a failure cannot skip it.
    CCancel::Reset();
    EXPECT_EQ(static_cast<int>(ToQlnResult(120)), result);
}

// A continuous scan of an optical preset: every block passes the CIS noise
// check; under the fault "CIS noise blocks" exactly the faulty blocks fail.
TEST_F(ContScanEmulator, OpticalPresetBlocksPassTheNoiseCheckUnlessFaulty)
{
    // The ASSERT leaves the lambda, not the test; it compiles here because the lambda returns
    // void.
    Open([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-current", s)); });
    // The preset's one DPI mode: the picture's cameras are page 198's counts at it.
    m_cs->m_iResolutionOverride = 300;
    for (const uint32_t every : {0u, 3u}) {
        // The present faults are read and one field changed, so other settings stay as they are.
        qlnemu::Faults f = m_emulator->GetFaults(0);
        f.cisNoiseBlockEvery = every;
        m_emulator->SetFaults(0, f);
        ASSERT_EQ(m_cs->SetScanWindow(3), 0) << m_cs->m_szError;
        for (int block = 1; block <= 9; ++block) {
            ASSERT_EQ(m_cs->ReadNext(), 0) << block;
            // Makes sure the noise check below judges real lines and not an empty block.
            ASSERT_GT(m_cs->m_Pic.m_iHeight, 0);
            // With 3, blocks 3, 6 and 9 must fail and the other six pass; with 0 no block is
            // faulty. The check is thus tested for false alarms as well as for misses.
            EXPECT_EQ(CContScanPicture::BufferWithoutCISNoise(m_cs->m_Pic), every == 0 || block % 3 != 0)
                << "every " << every << " block " << block;
        }
        EXPECT_EQ(m_cs->StopScan(), 0);
    }
}

}  // namespace
}  // namespace scannertest
