// Scans into a picture against the network scanner emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "operator/OperatorPrompt.h"
#include "pictures/Picture.h"
#include "scanner/Scan.h"

namespace scannertest {
namespace {

constexpr uint8_t kReadOpcode = 0x28;
constexpr uint8_t kObjectPositionOpcode = 0x31;

// Real time for the read ticks, so that a scanner that holds a read back
// shows in them; the wrapper's own pauses pass at once, as on the manual clock.
class RealTicksClock : public plat::Clock {
public:
    RealTicksClock() : m_previous(plat::SetClock(this)), m_previousCalport(Calport_SetClock(this)) {}
    ~RealTicksClock() override
    {
        Calport_SetClock(m_previousCalport);
        plat::SetClock(m_previous);
    }
    uint64_t NowMs() override
    {
        const auto real = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count()) +
               m_skipped.load();
    }
    void SleepMs(uint32_t ms) override { m_skipped += ms; }
    bool IsManual() const override { return true; }

private:
    std::atomic<uint64_t> m_skipped{0};
    plat::Clock* m_previous;
    plat::Clock* m_previousCalport;
};

class ScanEmulator : public EmulatorFixture {
protected:
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = nullptr)
    {
        OpenStation(adjust);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_scan.m_ptrScanner = &m_s;
        m_scan.m_ptrPic = &m_pic;
    }
    int Scan(double width, double length, int dpi, int kind)
    {
        return m_scan.Scan(0, 0, width, length, dpi, kind, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText();
        EmulatorFixture::TearDown();
    }

    CPicture m_pic;
    CScan m_scan;
};

struct SizeCase {
    const char* name;
    int kind;
    int length;  // picture buffer
    int picData;
    int received;
};

class ScanSizes : public ScanEmulator, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ScanSizes, EightByThreeInchesAt300Dpi)
{
    Open();
    const SizeCase& c = GetParam();
    EXPECT_EQ(Scan(8, 3, 300, c.kind), 0);
    EXPECT_EQ(m_pic.m_iLength, c.length);
    EXPECT_EQ(m_pic.m_PicData, c.picData);
    EXPECT_EQ(m_pic.m_iWidth, 2400);
    EXPECT_EQ(m_pic.m_iHeight, 900);
    EXPECT_EQ(m_pic.m_iReceived, c.received);
    EXPECT_EQ(m_scan.m_Width, 2400);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanSizes,
                         ::testing::Values(SizeCase{"Grey", 2, 2376000, PIC_GRAY, 2400 * 900},
                                           SizeCase{"Colour", 3, 3 * 2376000, PIC_RGB, 3 * 2400 * 900}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanEmulator, EndOfMediumOnScanIsRetriedOnce)
{
    Open();
    qlnemu::Faults faults;
    faults.senseOpcode = 0x1B;
    faults.senseAsc = 0x3B;
    faults.senseAscq = 0x09;
    faults.senseCount = 1;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_s.ReserveScanner(false), 0);
    const uint64_t start = Now();
    EXPECT_EQ(Scan(1, 1, 100, 2), 0);
    EXPECT_GE(Now() - start, 2000u);
    EXPECT_EQ(m_pic.m_iHeight, 100);
    EXPECT_NE(LogText().find("CScan::Scan_Do : EOM - MovePaperToWindow"), std::string::npos);
}

TEST_F(ScanEmulator, ColourOnAMonochromeScannerGivesAGreyPicture)
{
    Open([](qlnemu::ScannerSettings& s) { s.colourCapability = 0; });
    EXPECT_EQ(Scan(1, 1, 100, 3), 0);
    // The scanner sent grey lines: one byte per pixel of the 100-pixel line.
    EXPECT_EQ(m_pic.m_iReceived, 100 * 100);
}

TEST_F(ScanEmulator, TimingLogRecordsEveryReadWithData)
{
    Open();
    m_scan.m_bTiming = true;
    EXPECT_EQ(Scan(2, 2, 200, 2), 0);
    const ScanSpeedLog& log = m_scan.m_ScanSpeed;
    EXPECT_EQ(log.m_Length, 440);
    EXPECT_EQ(log.m_BytePerPix, 1);
    EXPECT_EQ(log.m_Width, 400);
    ASSERT_GT(log.m_Index, 0);
    int64_t total = 0;
    for (int i = 0; i < log.m_Index; ++i)
        total += log.m_Entries[static_cast<size_t>(i)].bytes;
    EXPECT_EQ(total, 400 * 400);
    const std::string path = m_root.sub("speed.txt");
    m_scan.WriteScanSpeedFile(path);
    CScan back;
    back.ReadScanSpeedFile(path);
    EXPECT_EQ(back.m_ScanSpeed.m_Index, log.m_Index);
    EXPECT_EQ(back.CountReadStalls(), m_scan.CountReadStalls());
}

// The scanner holds one read back for 2.5 s (every READ delayed while the
// fault is set): the read-timing log counts one stall; reads that are all
// equally slow are none.
TEST_F(ScanEmulator, ReadHeldBackByTheScannerIsCountedAsAStall)
{
    Open();
    RealTicksClock clock;
    m_scan.m_bTiming = true;
    auto delayReads = [this](uint32_t ms) {
        qlnemu::Faults f;
        f.replyDelayMs = ms;
        f.delayOpcode = kReadOpcode;
        m_emulator->SetFaults(0, f);
    };
    delayReads(100);
    // A streaming scan reads its first block of the scanner's buffer size;
    // the log then starts afresh and each ReadBlock reads the next block, one
    // READ each with nothing between them.
    ASSERT_EQ(m_scan.Scan(0, 0, 8, 10, 600, 3, true, 255, 0, 50, 0, 1.0, 0, 0, -1), 0);
    ScanSpeedLog& log = m_scan.m_ScanSpeed;
    log.Reset(16);
    log.m_Index = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_scan.ReadBlock(), 0);
    EXPECT_EQ(m_scan.CountReadStalls(), 0);
    delayReads(2500);
    ASSERT_EQ(m_scan.ReadBlock(), 0);
    delayReads(100);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_scan.ReadBlock(), 0);
    delayReads(0);
    m_s.StopScan();

    ASSERT_EQ(log.m_Index, 7);
    for (int i = 0; i < log.m_Index; ++i)
        EXPECT_EQ(log.m_Entries[static_cast<size_t>(i)].bytes, m_pic.m_iLength) << i;
    EXPECT_GE(log.m_Entries[3].tick - log.m_Entries[2].tick, 2500);
    EXPECT_EQ(m_scan.CountReadStalls(), 1);
}

// A move to the window without paper is reported to the operator (unless
// error dialogs are off) and tried once more.
struct NoPaperCase {
    const char* name;
    int failedMoves;
    bool noErrorDialog;
    int result;
    size_t reports;
};

class NoPaper : public ScanEmulator, public ::testing::WithParamInterface<NoPaperCase> {};

TEST_P(NoPaper, IsReportedAndTheMoveTriedOnceMore)
{
    const NoPaperCase& c = GetParam();
    Open();
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scoped(prompt);
    qlnemu::Faults f;
    f.senseOpcode = kObjectPositionOpcode;
    f.senseAsc = 0x3A;
    f.senseAscq = 0x00;
    f.senseCount = c.failedMoves;
    m_emulator->SetFaults(0, f);
    m_emulator->ClearCommandLog();
    m_scan.m_bNoErrorDialog = c.noErrorDialog;
    EXPECT_EQ(m_scan.MovePaperToWindow(50), c.result);
    EXPECT_EQ(prompt.Asked().size(), c.reports);
    size_t moves = 0;
    for (const auto& e : m_emulator->CommandLog())
        moves += e.opcode() == kObjectPositionOpcode && e.cdb[1] == 2;
    EXPECT_EQ(moves, 2u);
    const bool logged = LogText().find("CScan::Scan_Do : MovePaperToWindow 3A00") != std::string::npos;
    EXPECT_EQ(logged, c.result != 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, NoPaper,
                         ::testing::Values(NoPaperCase{"SecondMoveFindsPaper", 1, false, 0, 1},
                                           NoPaperCase{"StillNoPaper", 2, false, 0x3A00, 1},
                                           NoPaperCase{"WithoutErrorDialog", 1, true, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// From generation 9 on the scan leaves the paper where it is unless byte 68
// is 255.
struct GenerationCase {
    const char* name;
    uint32_t generation;
    int byte68;
    size_t moves;
};

class MoveByGeneration : public ScanEmulator, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(MoveByGeneration, MovesThePaperToTheWindow)
{
    const GenerationCase& c = GetParam();
    Open([&](qlnemu::ScannerSettings& s) { s.generation = c.generation; });
    m_emulator->ClearCommandLog();
    EXPECT_EQ(m_scan.MovePaperToWindow(c.byte68), 0);
    size_t moves = 0;
    for (const auto& e : m_emulator->CommandLog())
        moves += e.opcode() == kObjectPositionOpcode && e.cdb[1] == 2;
    EXPECT_EQ(moves, c.moves);
}

INSTANTIATE_TEST_SUITE_P(Generations, MoveByGeneration,
                         ::testing::Values(GenerationCase{"Eight", 8, 50, 1}, GenerationCase{"Nine", 9, 50, 0},
                                           GenerationCase{"NineAlwaysMove", 9, 255, 1},
                                           GenerationCase{"Ten", 10, 50, 0}),
                         [](const auto& info) { return std::string(info.param.name); });


// ---------------------------------------------------------------- optical presets

class OpticsScan : public ScanEmulator, public ::testing::WithParamInterface<const char*> {
protected:
    void OpenPreset()
    {
        Open([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset(GetParam(), s)); });
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
    }
    // The mean of a column over the picture's lines.
    double ColumnMean(int x) const
    {
        double sum = 0;
        for (int y = 0; y < m_pic.m_iHeight; ++y)
            sum += m_pic.GetPixelValue(x, y, 0);
        return sum / m_pic.m_iHeight;
    }
    std::shared_ptr<const qlnemu::optics::COpticalModel> m_model;
};

// A camera-mode (0xE0) window on the calibration sheet's white patch: in
// every camera the lead-in, light area and patches are where the truth puts
// them, each edge found in the picture within one pixel of the truth's.
TEST_P(OpticsScan, CameraWindowShowsTheTruthsAreasAndPatches)
{
    OpenPreset();
    const int dpi = m_model->Config().opticalDpi;
    const int cameras = m_model->Config().cameras;
    int total = 0;
    for (int c = 0; c < cameras; ++c)
        total += m_model->PixelCount(c, dpi);
    // The cameras side by side, whatever the window's x and width: the
    // picture as wide as the camera block says.
    ASSERT_EQ(m_scan.Scan(0, 8.5, m_model->WidthInch(), 0.1, dpi, 2, false, 255, 0, 50, 0xE0, 1.0, 0, 0, -1), 0);
    ASSERT_EQ(m_pic.m_iWidth, total);
    ASSERT_GT(m_pic.m_iHeight, 10);
    std::vector<double> column(static_cast<std::size_t>(total));
    for (int x = 0; x < total; ++x)
        column[static_cast<std::size_t>(x)] = ColumnMean(x);

    int first = 0;
    int seen = 0;
    for (int c = 0; c < cameras; ++c) {
        const qlnemu::optics::CameraLayout l = m_model->Layout(c, dpi);
        std::vector<std::pair<int, int>> regions;
        for (const auto& r : {l.leadIn, l.secondWhite, l.light, l.blackPatch, l.whitePatch, l.tail, l.endWhite})
            if (r.second > r.first)
                regions.push_back(r);
        ASSERT_EQ(regions.front().first, 0);
        ASSERT_EQ(regions.back().second, l.pixels);
        // A few pixels on either side of an edge: where the light area sees
        // beyond the sheet (the first camera's start, the last one's end),
        // its pixels next to the edge show the background.
        auto mean = [&](int from, int to) {
            double sum = 0;
            for (int x = from; x < to; ++x)
                sum += column[static_cast<std::size_t>(first + x)];
            return sum / (to - from);
        };
        int edges = 0;
        for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
            const auto a = regions[i], b = regions[i + 1];
            ASSERT_EQ(a.second, b.first);
            if (a.second - a.first < 8 || b.second - b.first < 8)
                continue;
            const double la = mean(a.second - 4, a.second - 1), lb = mean(b.first + 1, b.first + 4);
            if (std::abs(la - lb) < 20)
                continue;  // no edge to see (an end white patch next to the paper's white)
            // The first pixel past the midpoint between the two levels.
            const double mid = (la + lb) / 2;
            int found = -1;
            for (int x = a.second - 6; x <= a.second + 6 && found < 0; ++x)
                if ((column[static_cast<std::size_t>(first + x)] - mid) * (la - mid) < 0)
                    found = x;
            EXPECT_NEAR(found, a.second, 1) << GetParam() << " camera " << c << " edge " << i << " levels " << la
                                            << " " << lb << " found " << found;
            ++edges;
        }
        EXPECT_GE(edges, 1) << GetParam() << " camera " << c;
        seen += edges;
        first += l.pixels;
    }
    // The lead-in's end and the light area's end show in every camera, but
    // where the first camera starts and the last one ends beyond the sheet.
    EXPECT_GE(seen, 2 * cameras - 2) << GetParam();
}

// A page-mode window over the label: every cell of its 20 rows x 40 cells
// reads as the truth's cells, and the label's frame starts where the truth
// puts it (within a pixel beyond the camera's own offset and distortion).
TEST_P(OpticsScan, PageWindowShowsTheLabelInItsPlace)
{
    OpenPreset();
    const int dpi = m_model->Config().opticalDpi;
    const auto sheet = m_model->Sheet();
    ASSERT_TRUE(sheet->Present());
    const double left = sheet->LabelLeft() - 0.15, asked = sheet->LabelTop() - 0.15;
    const double width = qlnemu::optics::kLabelCells * qlnemu::optics::kLabelCellInch + 0.3;
    const double length = qlnemu::optics::kLabelRows * qlnemu::optics::kLabelCellInch + 0.3;
    ASSERT_EQ(m_scan.Scan(left, asked, width, length, dpi, 2, false, 255, 0, 50, 0, 1.0, 0, 0, -1), 0);
    ASSERT_EQ(m_pic.m_iWidth, static_cast<int>(std::lround(width * dpi)));
    ASSERT_EQ(m_pic.m_iHeight, static_cast<int>(std::lround(length * dpi)));
    const double top = asked;

    auto pixelOf = [&](double inch, double origin) { return static_cast<int>(std::floor((inch - origin) * dpi)); };
    auto cellCentre = [&](int row, int cell) {
        const double s = qlnemu::optics::kLabelCellInch;
        return std::pair<int, int>{pixelOf(sheet->LabelLeft() + (cell + 0.5) * s, left),
                                   pixelOf(sheet->LabelTop() + (row + 0.5) * s, top)};
    };
    // Paper in the margin, black in the frame row.
    const int paper = m_pic.GetPixelValue(5, 5, 0);
    const auto frame = cellCentre(0, 20);
    const int dark = m_pic.GetPixelValue(frame.first, frame.second, 0);
    ASSERT_GT(paper - dark, 60) << "paper " << paper << " frame " << dark;
    const int threshold = (paper + dark) / 2;

    const auto& cells = sheet->Cells();
    int wrong = 0;
    for (int r = 0; r < qlnemu::optics::kLabelRows; ++r)
        for (int k = 0; k < qlnemu::optics::kLabelCells; ++k) {
            const auto at = cellCentre(r, k);
            const bool isDark = m_pic.GetPixelValue(at.first, at.second, 0) < threshold;
            if (isDark != cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]) {
                ++wrong;
                ADD_FAILURE() << GetParam() << " row " << r << " cell " << k;
            }
        }
    EXPECT_EQ(wrong, 0);

    // The frame's left edge along row 0 and its top edge down cell 20.
    const int camera = static_cast<int>(sheet->LabelLeft() / m_model->Config().cameraInch);
    const double slackX = 1 + dpi * (std::abs(m_model->XOffset(camera)) + std::abs(m_model->Distortion(camera)));
    const double slackY = 1 + dpi * (std::abs(m_model->YOffset(camera)) +
                                     std::abs(m_model->Tilt(camera)) * m_model->Config().cameraInch);
    int edgeX = -1;
    for (int x = 0; x < m_pic.m_iWidth && edgeX < 0; ++x)
        if (m_pic.GetPixelValue(x, frame.second, 0) < threshold)
            edgeX = x;
    int edgeY = -1;
    for (int y = 0; y < m_pic.m_iHeight && edgeY < 0; ++y)
        if (m_pic.GetPixelValue(frame.first, y, 0) < threshold)
            edgeY = y;
    EXPECT_NEAR(edgeX, (sheet->LabelLeft() - left) * dpi, slackX) << GetParam();
    // The wrapper moves every window's top down by 1 to 9 1/1200 inch of its own.
    const double nominalY = (sheet->LabelTop() - top) * dpi;
    EXPECT_GE(edgeY, nominalY - 9.0 * dpi / 1200 - slackY) << GetParam();
    EXPECT_LE(edgeY, nominalY - 1.0 * dpi / 1200 + slackY) << GetParam();
}

// A colour page window on a preset of two cameras gives a colour picture of
// the window's size, whether the window starts on the sheet or before the
// scanner's first line (where the first-line calibration starts its scan).
struct ColourWindowCase {
    const char* name;
    qlnemu::optics::SheetKind sheet;
    double top;
    bool firstLine;
};

void PrintTo(const ColourWindowCase& c, std::ostream* out) { *out << c.name; }

class OpticsColourWindow : public ScanEmulator, public ::testing::WithParamInterface<ColourWindowCase> {};

TEST_P(OpticsColourWindow, GivesAColourPictureOfTheWindowsSize)
{
    const ColourWindowCase& c = GetParam();
    Open([&](qlnemu::ScannerSettings& s) {
        s.optics.sheet = c.sheet;
        s.optics.cameras = 2;
        s.optics.firstLine = c.firstLine;
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
    });
    const auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    const int dpi = model->Config().opticalDpi;
    ASSERT_EQ(m_scan.Scan(0, c.top, model->WidthInch(), 3.0, dpi, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1), 0);
    EXPECT_EQ(m_pic.m_PicData, PIC_RGB);
    EXPECT_TRUE(m_pic.IsRGB());
    EXPECT_EQ(m_pic.m_iWidth, static_cast<int>(model->WidthInch() * dpi));
    EXPECT_EQ(m_pic.m_iHeight, 3 * dpi);
    EXPECT_EQ(m_pic.m_iReceived, 3 * m_pic.m_iWidth * m_pic.m_iHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OpticsColourWindow,
    ::testing::Values(ColourWindowCase{"CalibrationSheet", qlnemu::optics::SheetKind::Calibration, 2.0, false},
                      ColourWindowCase{"FirstLineSheet", qlnemu::optics::SheetKind::FirstLine, 2.0, true},
                      ColourWindowCase{"BeforeTheFirstLine", qlnemu::optics::SheetKind::FirstLine, -1.2, true},
                      ColourWindowCase{"BeforeTheFirstLineWithoutOffset", qlnemu::optics::SheetKind::FirstLine,
                                       -1.2, false}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Presets, OpticsScan, ::testing::Values("cis-current", "cis-level", "cis-dark", "cis-bin", "ccd"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace scannertest
