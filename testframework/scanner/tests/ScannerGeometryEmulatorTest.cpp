// Camera geometry, gain/offset and calculation lists end to end: CScanner over
// the scanner library against the emulator's test-station scanner and its
// pipeline scanner (CIS model), whose buffers the library's pipeline driver
// answers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "emulator/optics_preset.h"
#include "emulator/pipeline_model.h"

namespace {

using scannertest::EmulatorFixture;

class GeometryOnTheStation : public EmulatorFixture {
protected:
    void SetUp() override
    {
        OpenStation([](qlnemu::ScannerSettings& s) {
            s.cameraCount = 2;
            s.widthUnits = 8000;
            s.familyCode = 9;
        });
    }
    void RefuseItemReads(bool on)
    {
        qlnemu::Faults f = m_emulator->GetFaults(0);
        f.refuseItemReads = on;
        m_emulator->SetFaults(0, f);
    }
};

TEST_F(GeometryOnTheStation, StartStopWrittenAndReadBack)
{
    int start = 0, stop = 0;
    ASSERT_EQ(m_s.ReadCameraStartStop(1, &start, &stop, false), 0);
    EXPECT_EQ(start, 4016);
    EXPECT_EQ(stop, 7999);
    EXPECT_EQ(m_s.GetCameraStopPixel(1), 7999);
    const int starts[2] = {20, 4010}, stops[2] = {4009, 7990};
    ASSERT_EQ(m_s.WriteCameraStartStop(starts, stops, 2), 0);
    ASSERT_EQ(m_s.ReadCameraStartStop(1, &start, &stop, false), 0);
    EXPECT_EQ(start, 4010);
    EXPECT_EQ(stop, 7990);
    const int in[2] = {100, 100};
    int out[2] = {};
    m_s.AddCameraStartOffsets(1, in, out);
    EXPECT_EQ(out[1], 102);
}

TEST_F(GeometryOnTheStation, PatchAreasAndValuesRoundTrip)
{
    int ws[2], we[2], bs[2], be[2], w2s[2] = {-1, -1}, w2e[2] = {-1, -1};
    double w1[2] = {}, b1[2] = {};
    ASSERT_EQ(m_s.ReadPatchAreas(ws, we, bs, be, w2s, w2e, w1, nullptr, nullptr, nullptr, b1, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, 2),
              0);
    EXPECT_EQ(bs[1], 4300);
    EXPECT_DOUBLE_EQ(w1[0], 200.0);
    EXPECT_DOUBLE_EQ(b1[1], 8.5);
    EXPECT_EQ(w2s[0], -1);  // no second white patch

    w1[0] = 180.5;
    const double zero[2] = {};
    ASSERT_EQ(m_s.WritePatchAreas(ws, we, bs, be, w2s, w2e, w1, zero, zero, zero, b1, zero, zero, zero, zero, zero,
                                  zero, zero, 2),
              0);
    double r1[2] = {};
    ASSERT_EQ(m_s.ReadPatchAreas(ws, we, bs, be, w2s, w2e, r1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, 2),
              0);
    EXPECT_DOUBLE_EQ(r1[0], 180.5);

    ASSERT_EQ(m_s.WritePatchValues(true, 1.5, -1.5, 2, 3), 0);
    double a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(m_s.ReadPatchValues(true, &a, &b, &c, &d), 0);
    EXPECT_DOUBLE_EQ(a, 1.5);
    EXPECT_DOUBLE_EQ(b, (65536 - 383) / 256.0);  // -1.5 goes out truncated as 0xFE81
}

TEST_F(GeometryOnTheStation, RefusedItemReadsFallBack)
{
    RefuseItemReads(true);
    EXPECT_TRUE(m_s.HasSecondWhitePatch());  // family 9
    EXPECT_EQ(m_s.GetErrorNo(), 0);
    // Least lines 100 and most lines from the highest DPI mode.
    const signed char delays[2] = {0, 0};
    m_s.CheckAlignmentDelays(delays, 2);
    RefuseItemReads(false);
    const std::string log = LogText();
    EXPECT_NE(log.find("NrLeastLines from SWScanner: 100\n"), std::string::npos);
    const std::string most =
        "NrMostLines from SWScanner: " + std::to_string(static_cast<int>(m_s.GetDpiOfMode(m_s.GetDpiModeCount() - 1) * 1.2));
    EXPECT_NE(log.find(most + "\n"), std::string::npos);
    // Without the fault the station answers the item written last.
    bool option = false;
    ASSERT_EQ(m_s.WriteScanOption9(2), 0);
    ASSERT_EQ(m_s.ReadScanOption9(&option), 0);
    EXPECT_TRUE(option);
}

TEST_F(GeometryOnTheStation, CameraBlockAndPixelCounts)
{
    ASSERT_EQ(m_s.SetScanWindow(2, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    int counts[8];
    ASSERT_EQ(m_s.GetCameraPixels_8(counts, 8), 0);
    EXPECT_EQ(counts[0] + counts[1], 200);
    EXPECT_EQ(counts[2], 0);
    int value = 99;
    ASSERT_EQ(m_s.GetLpfDisplacement(1, 1, &value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(GeometryOnTheStation, GainOffsetRoundTrip)
{
    CGainOffset sent(2);
    for (int camera = 0; camera < 2; ++camera)
        for (int i = 0; i < 32; ++i)
            if (i % 8 == 0 || i % 8 == 1 || i % 8 == 4 || i % 8 == 5)
                sent.Data()[camera].values[i] = static_cast<int16_t>(camera * 50 + i);
    ASSERT_EQ(m_s.SendGainOffset(&sent, -1), 0);
    CGainOffset read(2);
    ASSERT_EQ(m_s.ReadGainOffset(&read), 0);
    for (int camera = 0; camera < 2; ++camera)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(read.Data()[camera].values[i], sent.Data()[camera].values[i]) << camera << " " << i;
    std::vector<short> gains(256), offsets(256);
    ASSERT_EQ(m_s.ReadGainOffsetAll(gains.data(), offsets.data()), 0);
    EXPECT_EQ(offsets[0], 5);  // camera A red: even offset first
    EXPECT_EQ(gains[0], 4);
}

// Before any calibration the front end runs at its defaults: offset 128 and
// gain 0x0100 (256) in every group.
TEST_F(GeometryOnTheStation, GainOffsetStartsAtTheFrontEndsDefaults)
{
    CGainOffset read(2);
    ASSERT_EQ(m_s.ReadGainOffset(&read), 0);
    for (int camera = 0; camera < 2; ++camera)
        for (int colour = 0; colour < 4; ++colour) {
            const int16_t* r = read.Data()[camera].values + 8 * colour;
            EXPECT_EQ(r[0], 256) << camera << " " << colour;  // odd gain
            EXPECT_EQ(r[1], 128) << camera << " " << colour;  // odd offset
            EXPECT_EQ(r[4], 256) << camera << " " << colour;  // even gain
            EXPECT_EQ(r[5], 128) << camera << " " << colour;  // even offset
        }
}

// The sequence number rides after the 32 bytes per camera and leaves the
// values as sent.
TEST_F(GeometryOnTheStation, GainOffsetSequenceNumberFollowsTheValues)
{
    CGainOffset sent(2);
    for (int camera = 0; camera < 2; ++camera)
        for (int i = 0; i < 32; ++i)
            sent.Data()[camera].values[i] = static_cast<int16_t>(300 + camera * 40 + i);
    ASSERT_EQ(m_s.SendGainOffset(&sent, 7), 0);
    uint8_t tail[2] = {0xAA, 0xAA};
    ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), tail, 1, 56, 63, 2), 0);
    EXPECT_EQ(tail[1], 7);
    CGainOffset read(2);
    ASSERT_EQ(m_s.ReadGainOffset(&read), 0);
    EXPECT_EQ(read.Data()[1].values[8 * 3 + 5], sent.Data()[1].values[8 * 3 + 5]);  // last gray entry intact
    EXPECT_EQ(read.Data()[0].values[0], sent.Data()[0].values[0]);
}

// Writes that fall outside the cameras' block or split a value are refused
// and change nothing.
struct GainOffsetWriteCase {
    const char* name;
    int offset;
    int length;
};

class GainOffsetWrites : public GeometryOnTheStation, public ::testing::WithParamInterface<GainOffsetWriteCase> {};

TEST_P(GainOffsetWrites, RefusedAndNothingChanges)
{
    const GainOffsetWriteCase& c = GetParam();
    std::vector<uint8_t> data(static_cast<size_t>(c.length), 0x55);
    EXPECT_NE(ScanFwd_WriteBuffer(m_s.GetHandle(), data.data(), 1, 56, c.offset, c.length), 0);
    std::vector<uint8_t> block(65, 0xAA);
    ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), block.data(), 1, 56, 0, 65), 0);
    for (size_t i = 0; i < 64; i += 4) {
        EXPECT_EQ(block[i] << 8 | block[i + 1], 128) << i;
        EXPECT_EQ(block[i + 2] << 8 | block[i + 3], 256) << i;
    }
    EXPECT_EQ(block[64], 0);
}

const GainOffsetWriteCase kGainOffsetWriteCases[] = {
    {"PastTheSequenceNumber", 0, 66},
    {"TableFormOfFourCameras", 0, 96},
    {"StartsPastTheBlock", 66, 2},
    {"OddLengthInsideTheBlock", 0, 3},
    {"OddOffset", 1, 2},
};
INSTANTIATE_TEST_SUITE_P(Station, GainOffsetWrites, ::testing::ValuesIn(kGainOffsetWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a four-camera scanner the 32 groups of the table form are the whole
// block, written and read in two parts.
class GainOffsetOnFourCameras : public EmulatorFixture {
protected:
    void SetUp() override
    {
        OpenStation([](qlnemu::ScannerSettings& s) {
            s.cameraCount = 4;
            s.widthUnits = 16000;
        });
    }
};

TEST_F(GainOffsetOnFourCameras, TableFormRoundTrip)
{
    CScanner& s = m_s;
    ASSERT_EQ(s.GetCameraCount(), 4);
    std::vector<short> gains(256), offsets(256);
    for (int k = 0; k < 32; ++k) {
        gains[static_cast<size_t>(k)] = static_cast<short>(200 + k);
        offsets[static_cast<size_t>(k)] = static_cast<short>(-k);
    }
    ASSERT_EQ(s.WriteGainOffset32(gains.data(), offsets.data()), 0);
    std::vector<short> g(256, 1), o(256, 1);
    ASSERT_EQ(s.ReadGainOffset32(g.data(), o.data()), 0);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(g[static_cast<size_t>(k)], 200 + k) << k;
        EXPECT_EQ(o[static_cast<size_t>(k)], -k) << k;
    }
}

TEST_F(GeometryOnTheStation, CalculationListRoundTrip)
{
    ASSERT_EQ(m_s.EnableAllCalculations(false), 0);
    AddList list;
    ASSERT_EQ(m_s.GetEnabledCalculations(&list), 0);
    const bool off[AddList::kCount] = {false, false, false, false, false, false, true, false, true, false, false};
    for (int i = 0; i < AddList::kCount; ++i)
        EXPECT_EQ(list.entry[i], off[i]) << i;
    bool option = true;
    ASSERT_EQ(m_s.ReadScanOption9(&option), 0);
    EXPECT_FALSE(option);
    m_s.EnableAllCalculations_LeavingProgram();
    EXPECT_EQ(m_s.GetErrorNo(), 0);
    ASSERT_EQ(m_s.GetEnabledCalculations(&list), 0);
    for (int i = 0; i < AddList::kCount; ++i)
        EXPECT_EQ(list.entry[i], i != AddList::eUnused) << i;
}

// SCAN of window 255: the station delivers one line whose camera borders
// carry five dark columns centred on b x pixels / cameras; the search finds
// each centre.
struct BorderCase {
    const char* name;
    uint8_t colourCapability;
    uint32_t cameras;
};

class DarkGapsOnTheStation : public EmulatorFixture, public ::testing::WithParamInterface<BorderCase> {
protected:
    void SetUp() override
    {
        const BorderCase& c = GetParam();
        OpenStation([&c](qlnemu::ScannerSettings& s) {
            s.cameraCount = c.cameras;
            s.widthUnits = 36 * 1200;
            s.colourCapability = c.colourCapability;
        });
    }
};

TEST_P(DarkGapsOnTheStation, FindsTheBordersTheScannerShows)
{
    const BorderCase& c = GetParam();
    const int dpi = 600;
    ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
    // Any window: the scanner's own line replaces its image.
    ASSERT_EQ(m_s.SetScanWindow(2, 200, 0, 0, 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
    unsigned char* line = nullptr;
    int received = 0;
    int positions[3] = {-7, -7, -7};
    ASSERT_EQ(m_s.FindDarkGapsAtCameraBorders(&line, &received, positions), 0);
    std::unique_ptr<unsigned char[]> owned(line);
    const int pixels = 36 * dpi;
    const int k = c.colourCapability != 0 ? 3 : 1;
    ASSERT_EQ(received, pixels * k);
    ASSERT_NE(line, nullptr);
    for (uint32_t b = 1; b < 4; ++b)
        EXPECT_EQ(positions[b - 1], b < c.cameras ? static_cast<int>(b * pixels / c.cameras) : 0) << b;
    EXPECT_EQ(line[0], 200);
    EXPECT_LT(line[static_cast<size_t>(pixels / static_cast<int>(c.cameras) * k)], 5);
}

const BorderCase kBorderCases[] = {
    {"ColourFourCameras", 1, 4},
    {"ColourTwoCameras", 1, 2},
    {"GreyThreeCameras", 0, 3},
};
INSTANTIATE_TEST_SUITE_P(Station, DarkGapsOnTheStation, ::testing::ValuesIn(kBorderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Opened with data processing, so the library binds its pipeline and every
// read below passes the pipeline driver first; without it the library talks
// to the scanner directly and the driver never sees a call.
class GeometryOnThePipeline : public EmulatorFixture {
protected:
    void SetUp() override
    {
        OpenStation(
            [](qlnemu::ScannerSettings& s) {
                s.pipelineScanner = true;
                s.familyCode = qlnemu::kPipelineCisFamily;
            },
            true);
    }

    // Whether a command the driver should answer itself reached the scanner
    // (the first such command is reported as a failure).
    bool ScannerSaw(uint8_t opcode, uint8_t byte2, int qualifier = -1)
    {
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode && e.cdb[2] == byte2 &&
                (qualifier < 0 || (e.cdb[4] << 8 | e.cdb[5]) == qualifier)) {
                ADD_FAILURE() << qlnemu::FormatLogEntry(e);
                return true;
            }
        return false;
    }

    static constexpr uint8_t kReadCommand = 0x28;
    static constexpr uint8_t kSendCommand = 0x2A;
    static constexpr uint8_t kWriteBufferCommand = 0x3B;
    static constexpr uint8_t kReadBufferCommand = 0x3C;
};

TEST_F(GeometryOnThePipeline, GainOffsetGoesThroughTheDriver)
{
    ASSERT_TRUE(m_s.IsPipralScanner());
    const int cameras = m_s.GetCameraCount();
    ASSERT_GT(cameras, 0);
    ASSERT_LE(cameras, 8);
    CGainOffset sent(cameras);
    for (int camera = 0; camera < cameras; ++camera)
        for (int i = 0; i < 32; ++i)
            if (i % 8 == 0 || i % 8 == 1 || i % 8 == 4 || i % 8 == 5)
                sent.Data()[camera].values[i] = static_cast<int16_t>(camera * 40 + i + 1);
    ASSERT_EQ(m_s.SendGainOffset(&sent, -1), 0);
    CGainOffset read(cameras);
    ASSERT_EQ(m_s.ReadGainOffset(&read), 0);
    for (int camera = 0; camera < cameras; ++camera)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(read.Data()[camera].values[i], sent.Data()[camera].values[i]) << camera << " " << i;
}

TEST_F(GeometryOnThePipeline, ScanOptionNineIsThePipelinesColourFringeSwitch)
{
    m_emulator->ClearCommandLog();
    ASSERT_EQ(m_s.EnableAllCalculations(false), 0);
    bool option = true;
    ASSERT_EQ(m_s.ReadScanOption9(&option), 0);
    EXPECT_FALSE(option);
    ASSERT_EQ(m_s.WriteScanOption9(1), 0);
    ASSERT_EQ(m_s.ReadScanOption9(&option), 0);
    EXPECT_TRUE(option);
    EXPECT_FALSE(ScannerSaw(kWriteBufferCommand, 0xEB));
    EXPECT_FALSE(ScannerSaw(kReadBufferCommand, 0xEB));
}

// The driver keeps the list as the pipeline's permanent switches and rebuilds
// the bits it answers from them. The pipeline stores a stage that this
// scanner's calculations do not include as switched off, whatever was
// written: this CIS model has no colour matching (eBPI's bit), live
// alignment (eCORR's bit), eLS or eBCO stage, so those entries read back off.
// The other bits, the ignore-live-values bit ("unused") among them, come
// back as written.
struct CalculationListCase {
    const char* name;
    std::function<int(CScanner&)> enable;
    bool written[AddList::kCount];
};

void PrintTo(const CalculationListCase& c, std::ostream* os) { *os << c.name; }

constexpr bool T = true, F = false;
// Which written entries this scanner's pipeline keeps.
constexpr bool kPipelineKeeps[AddList::kCount] = {T, F, T, T, F, T, F, F, T, T, T};

class CalculationListOnThePipeline : public GeometryOnThePipeline,
                                     public ::testing::WithParamInterface<CalculationListCase> {};

TEST_P(CalculationListOnThePipeline, ReadsBackWhatThePipelineKeeps)
{
    const CalculationListCase& c = GetParam();
    m_emulator->ClearCommandLog();
    ASSERT_EQ(c.enable(m_s), 0);
    AddList list;
    ASSERT_EQ(m_s.GetEnabledCalculations(&list), 0);
    for (int i = 0; i < AddList::kCount; ++i)
        EXPECT_EQ(list.entry[i], c.written[i] && kPipelineKeeps[i]) << i;
    // The stages behind the bits above the eleven entries were written off
    // with the list and read back off.
    uint8_t raw[2] = {0xFF, 0xFF};
    ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), raw, 1, 0xE1, 0, 2), 0);
    EXPECT_EQ(raw[1] & 0xF8, 0);
    EXPECT_FALSE(ScannerSaw(kWriteBufferCommand, 0xE1));
    EXPECT_FALSE(ScannerSaw(kReadBufferCommand, 0xE1));
}

const CalculationListCase kCalculationListCases[] = {
    {"AllOn", [](CScanner& s) { return s.EnableAllCalculations(true); }, {T, F, T, F, F, F, T, T, T, T, T}},
    {"AllOff", [](CScanner& s) { return s.EnableAllCalculations(false); }, {F, F, F, F, F, F, T, F, T, F, F}},
    {"LeavingProgram", [](CScanner& s) { return s.EnableAllCalculations_LeavingProgram(true); },
     {T, T, T, T, T, F, T, T, T, T, T}},
    {"DefaultsWithRsAndUnused",
     [](CScanner& s) {
         AddList list;
         s.InitCalculations(&list);
         list.entry[AddList::eRS] = true;
         list.entry[AddList::eUnused] = true;
         return s.EnableCalculations(&list, "test");
     },
     {F, F, F, T, F, T, T, T, T, T, T}},
};
INSTANTIATE_TEST_SUITE_P(Driver, CalculationListOnThePipeline, ::testing::ValuesIn(kCalculationListCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Buffers 0xE0 and 0x9C come from the driver: every camera gets the camera
// layout's pixel count (bytes 6-7 of 0x9C), the others 0.
TEST_F(GeometryOnThePipeline, PixelCountsComeFromTheDriver)
{
    const int cameras = m_s.GetCameraCount();
    ASSERT_GT(cameras, 0);
    ASSERT_LE(cameras, 8);
    uint8_t layout[8] = {};
    ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), layout, 1, 0x9C, 0, 8), 0);
    const int expected = layout[6] << 8 | layout[7];
    m_emulator->ClearCommandLog();
    int counts[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(m_s.GetCameraPixelCountsArray(counts), 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(counts[i], i < cameras ? expected : 0) << i;
    EXPECT_FALSE(ScannerSaw(kReadBufferCommand, 0xE0));
    EXPECT_FALSE(ScannerSaw(kReadBufferCommand, 0x9C));
}

}  // namespace

namespace {

// The stitch limits (READ 0xFF/1) are the driver's own answer from the
// family's configuration: the scanner itself never sees the read.
using StitchOnThePipelineDriver = GeometryOnThePipeline;

TEST_F(StitchOnThePipelineDriver, LimitsComeFromTheDriver)
{
    m_emulator->ClearCommandLog();
    int first[3] = {}, last[3] = {};
    ASSERT_EQ(m_s.GetStitchRanges(3, first, last), 0);
    EXPECT_GT(last[0], 0);
    EXPECT_LE(last[0], 127);
    EXPECT_EQ(first[0], -last[0]);
    // One pair only: the others stay unset.
    EXPECT_EQ(first[1], first[2]);
    EXPECT_EQ(last[1], last[2]);
    EXPECT_NE(last[1], last[0]);
    EXPECT_FALSE(ScannerSaw(kReadCommand, 0xFF, 1));
}

}  // namespace

namespace {

// Remember, change and restore through the driver. Buffers 9, 2 and 11 and
// the edge offsets (buffer 8) pass on to the scanner; the correction-table
// byte (data type 131 qualifier 0) is a switch of the pipeline's data sets,
// which the driver sets and answers itself.
using RememberedSettingsOnThePipeline = GeometryOnThePipeline;
constexpr uint8_t kCorrectionType = 131;

TEST_F(RememberedSettingsOnThePipeline, RememberChangeAndRestore)
{
    ASSERT_EQ(m_s.SetPositionInches(2.5, true), 0);
    uint8_t edges[8] = {0x00, 0x03, 0xFF, 0xFC, 0x00, 0x06, 0x00, 0x07};
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), edges, 1, 8, 0, 8), 0);
    // The driver hands the scanner the offset the pipeline applied on side 0
    // and 0 for side 1, whatever was written there.
    const std::vector<uint8_t> edgesKept = {0x00, 0x03, 0xFF, 0xFC, 0x00, 0x06, 0x00, 0x00};
    ASSERT_EQ(m_emulator->BufferContents(0, 8), edgesKept);
    m_emulator->ClearCommandLog();
    // This model's pipeline starts with its edge correction on.
    bool selected = false;
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    EXPECT_TRUE(selected);
    ASSERT_EQ(m_s.RememberSettings(), 0);

    ASSERT_EQ(m_s.SetPositionInches(1.0, true), 0);
    uint8_t zero[8] = {};
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), zero, 1, 8, 0, 8), 0);
    m_s.SetBuffer2Item10On();
    EXPECT_EQ(m_emulator->BufferContents(0, 2), (std::vector<uint8_t>{10, 2}));
    m_s.SelectCorrectionTable(0);
    ASSERT_EQ(m_s.GetErrorNo(), 0);
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    EXPECT_FALSE(selected);

    ASSERT_EQ(m_s.RestoreRememberedSettings(), 0);
    EXPECT_EQ(m_emulator->BufferContents(0, 11), (std::vector<uint8_t>{0x00, 0x00, 0x0B, 0xB8}));
    EXPECT_EQ(m_emulator->BufferContents(0, 9), (std::vector<uint8_t>{0}));
    EXPECT_EQ(m_emulator->BufferContents(0, 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(m_emulator->BufferContents(0, 8), edgesKept);
    ASSERT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    EXPECT_TRUE(selected);
    EXPECT_FALSE(ScannerSaw(kReadCommand, kCorrectionType, 0));
    EXPECT_FALSE(ScannerSaw(kSendCommand, kCorrectionType, 0));
}

}  // namespace

namespace {

// The stitch values go into the pipeline's data sets, and a read gives back
// what the pipeline keeps, in either form, without the scanner. Values out
// of the driver's range are written clamped (the write then returns -100).
constexpr int kAboveTheLimit = 1000;
constexpr int kBelowTheLimit = -1000;

struct PipelineStitchCase {
    const char* name;
    int written[7];
    int result;
    int kept[7];  // kAboveTheLimit / kBelowTheLimit: the driver's limit
};

class StitchValuesOnThePipeline : public GeometryOnThePipeline,
                                  public ::testing::WithParamInterface<PipelineStitchCase> {};

TEST_P(StitchValuesOnThePipeline, ReadBackWhatThePipelineKeeps)
{
    const PipelineStitchCase& c = GetParam();
    const int cameras = m_s.GetCameraCount();
    ASSERT_GE(cameras, 6);
    ASSERT_LE(cameras, 8);
    int first[3] = {}, last[3] = {};
    ASSERT_EQ(m_s.GetStitchRanges(3, first, last), 0);
    const int limit = last[0];
    ASSERT_GT(limit, 12);
    const auto resolve = [limit](int v) { return v == kAboveTheLimit ? limit : v == kBelowTheLimit ? -limit : v; };
    int written[7];
    for (int i = 0; i < 7; ++i)
        written[i] = c.written[i] == kAboveTheLimit ? limit + 9 : c.written[i] == kBelowTheLimit ? -limit - 9 : c.written[i];

    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_s.SetStitchValues(written), c.result);
    int back[7] = {-1, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(m_s.GetStitchValues(back), 0);
    uint8_t words[14] = {};
    ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), words, 1, 1, 0x1000000, 2 * (cameras - 1)), 0);
    for (int i = 0; i < 7; ++i) {
        // One value per camera boundary; the bytes behind them are the
        // caller's, which the driver leaves alone.
        const int expected = i < cameras - 1 ? resolve(c.kept[i]) : 0;
        EXPECT_EQ(back[i], expected) << i;
        if (i < cameras - 1) {
            EXPECT_EQ(static_cast<int16_t>(words[2 * i] << 8 | words[2 * i + 1]), expected) << i;
        }
    }
    EXPECT_FALSE(ScannerSaw(kWriteBufferCommand, 1));
    EXPECT_FALSE(ScannerSaw(kReadBufferCommand, 1));
    EXPECT_TRUE(m_emulator->BufferContents(0, 1).empty());
}

const PipelineStitchCase kPipelineStitchCases[] = {
    {"InRange", {5, -7, 12, -3, 4, 9, 9}, 0, {5, -7, 12, -3, 4, 9, 9}},
    {"BeyondTheLimitClamped",
     {kAboveTheLimit, -2, kBelowTheLimit, 0, 1, 0, 0},
     -100,
     {kAboveTheLimit, -2, kBelowTheLimit, 0, 1, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Driver, StitchValuesOnThePipeline, ::testing::ValuesIn(kPipelineStitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The lens correction of a pipeline scanner is the pipeline's local x
// scaling: the driver takes the areas (data type 131 qualifier 2) into its
// data sets and answers the count (qualifier 3) and the areas itself. It
// keeps a factor as a fraction and reads it back times 100000, truncated,
// so a factor of 50001 comes back as 50000.
using LensCorrectionOnThePipeline = GeometryOnThePipeline;

TEST_F(LensCorrectionOnThePipeline, WrittenReadBackAndRestored)
{
    ASSERT_TRUE(m_s.IsLensCorrectionSupported());
    const int cameras = m_s.GetCameraCount();
    ASSERT_GT(cameras, 0);
    ASSERT_LE(cameras, 8);
    const size_t areas = static_cast<size_t>(cameras) * 16;
    m_emulator->ClearCommandLog();
    ASSERT_EQ(m_s.ReadLensCorrection(), 0);
    const std::vector<int> factors0 = m_s.LensCorrectionFactors();
    const std::vector<int> positions0 = m_s.LensCorrectionPositions();
    ASSERT_EQ(factors0.size(), areas);
    EXPECT_EQ(factors0[0], 100000);
    EXPECT_GT(positions0[1], positions0[0]);

    std::vector<int> factors = factors0, positions = positions0;
    factors[3] = 120000;
    factors[4] = 40000;  // out of range: sent as 100000
    factors[5] = 50001;
    positions[1] = 777;  // a pipeline scanner's positions go as they are
    ASSERT_EQ(m_s.WriteLensCorrection(static_cast<int>(areas), factors.data(), positions.data()), 0);
    EXPECT_EQ(factors[4], 100000);
    std::vector<int> readFactors(areas, -1), readPositions(areas, -1);
    int count = 0;
    ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, readFactors, readPositions), 0);
    EXPECT_EQ(count, static_cast<int>(areas));
    std::vector<int> expected = factors;
    expected[5] = 50000;
    EXPECT_EQ(readFactors, expected);
    EXPECT_EQ(readPositions, positions);

    ASSERT_EQ(m_s.RestoreLensCorrection(), 0);
    ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, readFactors, readPositions), 0);
    EXPECT_EQ(readFactors, factors0);
    EXPECT_EQ(readPositions, positions0);

    // The flat correction: neutral factors, every position at ten times the
    // area count.
    ASSERT_EQ(m_s.SendFlatLensCorrection(static_cast<int>(areas)), 0);
    ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, readFactors, readPositions), 0);
    EXPECT_EQ(readFactors, std::vector<int>(areas, 100000));
    EXPECT_EQ(readPositions, std::vector<int>(areas, static_cast<int>(areas) * 10));

    for (int q : {2, 3}) {
        EXPECT_FALSE(ScannerSaw(kReadCommand, kCorrectionType, q)) << q;
        EXPECT_FALSE(ScannerSaw(kSendCommand, kCorrectionType, q)) << q;
    }
}

}  // namespace

// The wrapper against a station with an optical preset: the camera block,
// page 198's pixel counts and the model's truth agree on every preset.
class OpticsOnTheStation : public EmulatorFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpticsOnTheStation, CameraBlockCountsArePage198sAndTheTruths)
{
    OpenStation([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset(GetParam(), s)); });
    const auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    const int dpi = model->Config().opticalDpi;
    int c[4] = {};
    ASSERT_EQ(m_s.ReadCameraPixelCountsFromInquiry(&c[0], &c[1], &c[2], &c[3]), 0);
    // The camera block counts bytes of the window's kind: three a colour pixel.
    for (const int kind : {3, 2}) {
        ASSERT_EQ(m_s.SetScanWindow(kind, dpi, 0, 0, 8 * 1200, 1200, 0, 0, 0, 0, 0, 0, 0), 0);
        int counts[8];
        ASSERT_EQ(m_s.GetCameraPixels_8(counts, 8), 0);
        for (int i = 0; i < model->Config().cameras; ++i) {
            EXPECT_EQ(counts[i], (kind == 3 ? 3 : 1) * model->PixelCount(i, dpi)) << GetParam() << " camera " << i;
            if (i < 4) {
                EXPECT_EQ(c[i], model->PixelCount(i, dpi)) << GetParam() << " camera " << i;
            }
        }
    }
    int overlap = 0;
    ASSERT_EQ(m_s.ReadBuffer232(&overlap), 0);
    // What each camera gives up at a shared side: half of what two neighbours both see.
    EXPECT_EQ(overlap, model->SideOverlapPixels(dpi));
    EXPECT_NEAR(2 * overlap, model->OverlapPixels(dpi), 1);
}

INSTANTIATE_TEST_SUITE_P(Presets, OpticsOnTheStation,
                         ::testing::Values("cis-current", "cis-level", "cis-dark", "cis-bin", "ccd"));

// The wrapper's two patch questions (items 22 and 20: one read of C x 4 + 2
// bytes each, the item number never leaves the host) answer the preset's
// targets from its truth.
struct PatchQuestionCase {
    const char* preset;
    bool blackPatch;
    bool secondWhite;
};

class PatchQuestionsOnTheStation : public EmulatorFixture, public ::testing::WithParamInterface<PatchQuestionCase> {};

TEST_P(PatchQuestionsOnTheStation, AnswerTheTruth)
{
    OpenStation([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset(GetParam().preset, s)); });
    const auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->Config().blackPatch, GetParam().blackPatch);
    ASSERT_EQ(model->Config().secondWhite, GetParam().secondWhite);
    EXPECT_EQ(m_s.HasScanOption22(), GetParam().blackPatch);
    EXPECT_EQ(m_s.HasSecondWhitePatch(), GetParam().secondWhite);
    EXPECT_EQ(m_s.GetErrorNo(), 0);
}

INSTANTIATE_TEST_SUITE_P(Presets, PatchQuestionsOnTheStation,
                         ::testing::Values(PatchQuestionCase{"cis-current", false, false},
                                           PatchQuestionCase{"cis-level", true, true},
                                           PatchQuestionCase{"cis-bin", false, false},
                                           PatchQuestionCase{"ccd", true, true}),
                         [](const auto& info) {
                             std::string n = info.param.preset;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });
