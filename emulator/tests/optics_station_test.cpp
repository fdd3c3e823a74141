// A test station with an optical preset, driven through its command areas
// (no sockets): inquiry fields, camera and page mode, endless windows, the
// buffers that steer the sensor and the faults, against the model's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"

using namespace qlnemu;
using qlnemu::optics::COpticalModel;

namespace {

struct Answer {
    std::uint8_t status = 0;
    std::uint16_t sense = 0;
    std::vector<std::uint8_t> data;
};

class Station {
public:
    explicit Station(const std::string& preset, bool noise = false, std::vector<std::pair<int, int>> deadSubCis = {}) {
        ScannerSettings s;
        s.serial = "OPTICS000001";
        s.optics.noise = noise;
        s.optics.deadSubCis = std::move(deadSubCis);
        EXPECT_TRUE(ApplyOpticsPreset(preset, s));
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }
    // The settings' optics switches set before the preset (noise off).
    struct Adjust {
        std::function<void(ScannerSettings&)> settings;
    };
    Station(const std::string& preset, const Adjust& adjust) {
        ScannerSettings s;
        s.serial = "OPTICS000001";
        s.optics.noise = false;
        adjust.settings(s);
        EXPECT_TRUE(ApplyOpticsPreset(preset, s));
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }

    Answer Run(std::array<std::uint8_t, 16> area, const std::vector<std::uint8_t>& data = {}) {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, area);
        Answer a;
        a.status = p.first[9];
        a.sense = static_cast<std::uint16_t>(p.first[22] << 8 | p.first[23]);
        a.data = p.dataIn;
        if (p.expectData && a.status == 0) {
            CommandLogEntry log;
            const StatusReply r = scanner->Finish(who, area, data, log);
            a.status = r[9];
            a.sense = static_cast<std::uint16_t>(r[22] << 8 | r[23]);
        }
        return a;
    }
    static std::array<std::uint8_t, 16> Cdb(std::initializer_list<std::uint8_t> bytes) {
        std::array<std::uint8_t, 16> a{};
        std::size_t i = 0;
        for (auto b : bytes) a[i++] = b;
        return a;
    }
    static void Put24(std::array<std::uint8_t, 16>& a, std::size_t at, std::uint32_t v) {
        a[at] = static_cast<std::uint8_t>(v >> 16);
        a[at + 1] = static_cast<std::uint8_t>(v >> 8);
        a[at + 2] = static_cast<std::uint8_t>(v);
    }
    Answer WriteBuffer(std::uint8_t id, std::uint32_t offset, const std::vector<std::uint8_t>& data) {
        auto a = Cdb({0x3B, 0x01, id});
        Put24(a, 3, offset);
        Put24(a, 6, static_cast<std::uint32_t>(data.size()));
        return Run(a, data);
    }
    Answer ReadBuffer(std::uint8_t id, std::uint32_t length) {
        auto a = Cdb({0x3C, 0x01, id});
        Put24(a, 6, length);
        return Run(a);
    }
    Answer Read(std::uint8_t type, std::uint16_t qualifier, std::uint32_t length) {
        auto a = Cdb({0x28, 0, type, 0, static_cast<std::uint8_t>(qualifier >> 8), static_cast<std::uint8_t>(qualifier)});
        Put24(a, 6, length);
        return Run(a);
    }
    std::vector<std::uint8_t> Page(std::uint8_t page) { return Run(Cdb({0x12, 0x01, page, 0, 255})).data; }
    // A window: inches, dpi, length 0 endless; lamps = byte 80.
    Answer Window(double x, double width, double y, double length, int dpi, bool colour, std::uint8_t lamps = 0) {
        std::vector<std::uint8_t> d(100, 0);
        d[7] = 92;
        auto put16 = [&](std::size_t at, std::uint32_t v) { d[at] = std::uint8_t(v >> 8), d[at + 1] = std::uint8_t(v); };
        auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v >> 16), put16(at + 2, v & 0xFFFF); };
        put16(10, static_cast<std::uint32_t>(dpi));
        put16(12, static_cast<std::uint32_t>(dpi));
        put32(14, static_cast<std::uint32_t>(std::lround(x * 1200)));
        put32(18, static_cast<std::uint32_t>(std::lround(y * 1200)));
        put32(22, static_cast<std::uint32_t>(std::lround(width * 1200)));
        put32(26, static_cast<std::uint32_t>(std::lround(length * 1200)));
        d[33] = colour ? 5 : 2;
        d[34] = colour ? 24 : 8;
        d[80] = lamps;
        auto a = Cdb({0x24});
        a[8] = static_cast<std::uint8_t>(d.size());
        return Run(a, d);
    }
    Answer Scan(std::uint8_t windowId) { return Run(Cdb({0x1B, 0, 0, 0, 1}), {windowId}); }
    Answer Position(double inch) {
        auto a = Cdb({0x31, 0x02});
        Put24(a, 2, static_cast<std::uint32_t>(std::lround(inch * 1200)));
        return Run(a);
    }
    std::vector<std::uint8_t> ReadLines(std::uint64_t lines) {
        const auto model = scanner->OpticalModel();
        return Read(0, 0, static_cast<std::uint32_t>(lines * LineBytes())).data;
    }
    std::uint64_t LineBytes() {
        // Camera mode: all cameras' bytes; the camera block says how many.
        const Answer block = Read(0xFF, 2, 16);
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i + 1 < block.data.size(); i += 2) bytes += (block.data[i] << 8) | block.data[i + 1];
        return bytes;
    }
    Answer ColdReboot() {
        auto a = Cdb({0x1D, 0, 0, 0, 4});
        return Run(a, {0x00, 0x03, 0x00, 0x00});
    }

    std::unique_ptr<CEmulatedScanner> scanner;
    bool colour = true;
};

std::vector<std::uint8_t> DriveBlock(int cameras, int drive) {
    std::vector<std::uint8_t> b(48, 0);
    for (int c = 0; c < cameras; ++c)
        for (int k = 0; k < 3; ++k) b[static_cast<std::size_t>(6 * c + 2 * k + 1)] = static_cast<std::uint8_t>(drive);
    return b;
}

// The continuous scan's noise check: a camera's first and last resolution's
// worth of pixels, every fourth pixel's second byte, all one level other
// than 0 and 255, is CIS noise.
bool LineWithoutCisNoise(const std::uint8_t* line, const std::vector<int>& counts, int resolution, int bytesPerPixel) {
    int start = 0;
    for (const int n : counts) {
        for (int from : {start, start + n - resolution}) {
            const std::uint8_t first = line[from * bytesPerPixel + 1];
            if (first == 0 || first == 255) continue;
            bool same = true;
            for (int p = from; p < from + resolution && same; p += 4) same = line[p * bytesPerPixel + 1] == first;
            if (same) return false;
        }
        start += n;
    }
    return true;
}

}  // namespace

TEST(OpticsStation, PresetsAnswerTheirInquiryFieldsAndPixelCounts) {
    struct Case {
        const char* preset;
        std::uint32_t type;
        std::uint8_t family;
        bool currents;
        double paperBeyond = 0;  // the calibration sheet's paper beyond each side
        // How far the cameras' sideways offsets reach: cis-level's cameras are
        // mechanically adjusted (a quarter pixel at 300 dpi).
        double sidewaysInch = 0.01;
    } cases[] = {{"cis-current", 7, 24, true}, {"cis-level", 8, 13, false, 0.5, 0.25 / 300}, {"cis-dark", 7, 21, true},
                 {"cis-bin", 7, 15, true},     {"ccd", 3, 10, false}};
    for (const auto& c : cases) {
        Station st(c.preset);
        const auto c1 = st.Page(0xC1), c3 = st.Page(0xC3), c4 = st.Page(0xC4), c6 = st.Page(0xC6);
        // The default resolution is the sensor's (the preset's one DPI mode).
        EXPECT_EQ(c3[8] << 24 | c3[9] << 16 | c3[10] << 8 | c3[11], 300) << c.preset;
        EXPECT_EQ(static_cast<std::uint32_t>(c1[7]), c.type) << c.preset;
        EXPECT_EQ(c1[128], c.family) << c.preset;
        EXPECT_EQ((c1[151] & 1) != 0, c.currents) << c.preset;
        EXPECT_EQ(c4[58] << 8 | c4[59], 2540) << c.preset;
        EXPECT_EQ(c6[47], 1) << c.preset;
        const auto model = st.scanner->OpticalModel();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->Sheet()->PaperLeft(), -c.paperBeyond) << c.preset;
        EXPECT_EQ(model->Sheet()->PaperRight(), 32.0 + c.paperBeyond) << c.preset;
        double widest = 0;
        for (int cam = 0; cam < 4; ++cam) widest = std::max(widest, std::abs(model->XOffset(cam)));
        EXPECT_LE(widest, c.sidewaysInch) << c.preset;
        EXPECT_GT(widest, c.sidewaysInch / 4) << c.preset;  // the seed still places them
        ASSERT_TRUE(st.Window(0, 8, 9.0, 1, 300, true).status == 0);
        const Answer block = st.Read(0xFF, 2, 8);
        ASSERT_EQ(block.data.size(), 8u);
        for (int cam = 0; cam < 4; ++cam) {
            const int truth = model->PixelCount(cam, 300);
            // A colour window counts three bytes a pixel.
            EXPECT_EQ(block.data[2 * cam] << 8 | block.data[2 * cam + 1], 3 * truth) << c.preset;
            EXPECT_EQ(c6[15 + 2 * cam] << 8 | c6[16 + 2 * cam], truth) << c.preset;
        }
    }
}

TEST(OpticsStation, CameraModeShowsTheTruthsLightAreaAndPatches) {
    for (const char* preset : {"cis-current", "cis-level"}) {
        Station st(preset);
        const auto model = st.scanner->OpticalModel();
        ASSERT_EQ(st.Position(9.0).status, 0);
        ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
        ASSERT_EQ(st.Scan(0xE0).status, 0);
        const auto line = st.ReadLines(1);
        const int n = model->PixelCount(0, 300);
        ASSERT_EQ(line.size(), static_cast<std::size_t>(4 * n * 3));
        const optics::CameraLayout l = model->Layout(0, 300);
        auto green = [&](int cam, int p) { return line[static_cast<std::size_t>((cam * n + p) * 3 + 1)]; };
        for (int cam = 0; cam < 4; ++cam) {
            // The first bright pixel after the dark lead-in is the light area's
            // (or the second white patch's) first; camera A's light area begins
            // left of the sheet, which starts where the page does.
            int first = 0;
            while (first < n && green(cam, first) < 90) ++first;
            int expected = l.secondWhite.second > l.secondWhite.first ? l.secondWhite.first : l.light.first;
            if (cam == 0 && expected == l.light.first) expected = model->PageStartStop(0, 300).first;
            EXPECT_NEAR(first, expected, 1) << preset << " camera " << cam;
            // The last camera's light area ends right of the sheet.
            if (model->Config().blackPatch && cam < 3) {
                int black = l.light.second - 5;
                while (black < n && green(cam, black) >= 60) ++black;
                EXPECT_NEAR(black, l.blackPatch.first, 1) << preset << " camera " << cam;
                int tail = n - 1;
                while (tail > 0 && green(cam, tail) < 60) --tail;
                EXPECT_NEAR(tail + 1, l.whitePatch.second, 1) << preset << " camera " << cam;
            }
        }
        // The position stays where the endless window started.
        EXPECT_EQ(st.scanner->GetStationState().position, 9 * 1200);
    }
}

TEST(OpticsStation, PageModeShowsTheLabelInItsPlace) {
    // At the DPI mode's resolution and below it (the buffer-146 ranges are
    // the mode's pixels), with and without the patches after the light area.
    for (const char* preset : {"cis-current", "cis-dark", "ccd"})
        for (const int dpi : {300, 200}) {
            SCOPED_TRACE(std::string(preset) + " " + std::to_string(dpi));
            Station st(preset);
            const auto model = st.scanner->OpticalModel();
            const double W = model->WidthInch();
            ASSERT_EQ(st.Position(0).status, 0);
            // The bar code area, 2.9 x 1.7 inches, in grey.
            ASSERT_EQ(st.Window(W - 3.7, 2.9, 1.5, 1.7, dpi, false).status, 0);
            ASSERT_EQ(st.Scan(0).status, 0);
            const int width = static_cast<int>(std::lround(2.9 * dpi)), lines = static_cast<int>(std::lround(1.7 * dpi));
            // The camera block gives each camera's part of the window's line: all of it the last camera's.
            EXPECT_EQ(st.Read(0xFF, 2, 8).data,
                      (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(width >> 8),
                                                 static_cast<std::uint8_t>(width & 0xFF)}));
            const auto page = st.Read(0, 0, static_cast<std::uint32_t>(width * lines)).data;
            ASSERT_EQ(page.size(), static_cast<std::size_t>(width * lines));
            auto at = [&](double x, double y) {
                const int px = static_cast<int>((x - (W - 3.7)) * dpi), py = static_cast<int>((y - 1.5) * dpi);
                return page[static_cast<std::size_t>(py * width + px)];
            };
            const double lx = W - 3.45, ly = 1.75, cell = optics::kLabelCellInch;
            EXPECT_LT(at(lx + 0.5 * cell, ly + 0.5 * cell), 80);    // frame row 0
            EXPECT_LT(at(lx + 39.5 * cell, ly + 19.5 * cell), 80);  // frame row 19
            EXPECT_GT(at(lx - 0.1, ly + 0.5 * cell), 150);          // paper left of the label
            EXPECT_GT(at(lx + 40.5 * cell, ly + 0.5 * cell), 150);  // and right of it
            EXPECT_LT(at(lx + 12.5 * cell, ly + 2.5 * cell), 80);   // the version's one dark cell
            EXPECT_GT(at(lx + 11.5 * cell, ly + 2.5 * cell), 150);
            EXPECT_GT(at(lx + 16.5 * cell, ly + 2.5 * cell), 150);  // its light check cells
            // The line moved the paper: the position is at the window's end.
            EXPECT_NEAR(st.scanner->GetStationState().position, 1.7 * 1200, 5);
        }
}

TEST(OpticsStation, WritesDuringAScanReachTheLinesAfterTheOneBeingDelivered) {
    Station st("cis-current");
    ASSERT_EQ(st.Position(9.0).status, 0);
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xFD).status, 0);
    const std::uint64_t lb = st.LineBytes();
    const auto first = st.ReadLines(2);
    ASSERT_EQ(first.size(), 2 * lb);
    // An endless window shows its starting row in every line.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(lb),
                           first.begin() + static_cast<std::ptrdiff_t>(lb)));
    // Drives with selector 1: from the next line; the front end: three lines later.
    ASSERT_EQ(st.WriteBuffer(28, 1, DriveBlock(4, 60)).status, 0);
    std::vector<std::uint8_t> fe = st.ReadBuffer(56, 128).data;
    for (std::size_t i = 0; i < 24; i += 8) fe[i + 3] = fe[i + 7] = 120;  // camera A's colour gains
    ASSERT_EQ(st.WriteBuffer(56, 0, fe).status, 0);
    const auto next = st.ReadLines(4);
    const std::size_t p = 600 * 3 + 1;  // camera A, a light pixel, green
    EXPECT_LT(next[p] + 20, first[p]);                             // line 2: dimmer drives
    EXPECT_EQ(next[lb + p], next[p]);                              // line 3, 4: the same
    EXPECT_EQ(next[2 * lb + p], next[p]);
    EXPECT_GT(next[3 * lb + p], next[p] + 20);                     // line 5: the new gain
    EXPECT_EQ(st.scanner->GetStationState().position, 9 * 1200);
}

// The camera's vertical positioning wheel turned during an endless scan:
// the next line shows the camera adjustment pattern's rows at the camera's
// new height (another step of the pattern), and turned back the first line
// again; more values than cameras are refused.
TEST(OpticsStation, VerticalPositionTurnedDuringAScanReachesTheNextLine) {
    Station st("ccd", Station::Adjust{[](ScannerSettings& s) {
                   s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                   s.optics.cameraAdjust.verticalSteps = true;
               }});
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xFD).status, 0);
    const auto first = st.ReadLines(1);
    const auto model = st.scanner->OpticalModel();
    const int cameras = model->Config().cameras;
    std::vector<double> placed;
    for (int c = 0; c < cameras; ++c) placed.push_back(model->YOffset(c));
    std::vector<double> lower = placed;
    lower[0] += 0.3;
    ASSERT_TRUE(st.scanner->SetCameraVerticalOffsets(lower));
    EXPECT_DOUBLE_EQ(st.scanner->OpticalModel()->YOffset(0), lower[0]);
    // Its other placements stay.
    EXPECT_DOUBLE_EQ(st.scanner->OpticalModel()->Tilt(1), model->Tilt(1));
    EXPECT_DOUBLE_EQ(st.scanner->OpticalModel()->XOffset(1), model->XOffset(1));
    const auto lowered = st.ReadLines(1);
    ASSERT_EQ(lowered.size(), first.size());
    EXPECT_NE(lowered, first);
    ASSERT_TRUE(st.scanner->SetCameraVerticalOffsets(placed));
    EXPECT_EQ(st.ReadLines(1), first);
    EXPECT_FALSE(st.scanner->SetCameraVerticalOffsets(std::vector<double>(static_cast<std::size_t>(cameras) + 1, 0.0)));
    EXPECT_DOUBLE_EQ(st.scanner->OpticalModel()->YOffset(0), placed[0]);
}

// A sheet laid on the glass, moved by hand and taken off again during an
// endless scan: the next line shows it at the row the scan looks at (the
// paper's position), the line after its removal the glass again; each line
// is what a new scan at that row shows.
TEST(OpticsStation, SheetLaidOnDuringAScanReachesTheNextLine) {
    Station st("ccd");
    st.scanner->SetSheet(optics::SheetKind::None);
    ASSERT_EQ(st.Position(2.0).status, 0);
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xFD).status, 0);
    const auto glass = st.ReadLines(1);
    st.scanner->SetSheet(optics::SheetKind::CameraAdjustPattern);
    const auto laid = st.ReadLines(2);
    ASSERT_EQ(laid.size(), 2 * glass.size());
    const std::vector<std::uint8_t> first(laid.begin(), laid.begin() + static_cast<std::ptrdiff_t>(glass.size()));
    EXPECT_NE(first, glass);
    // Still an endless window: both lines alike.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), laid.begin() + static_cast<std::ptrdiff_t>(glass.size())));
    EXPECT_EQ(st.scanner->GetStationState().position, 2 * 1200);
    // A new scan at the same row shows the same line.
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xFD).status, 0);
    EXPECT_EQ(st.ReadLines(1), first);
    // Laid again so far on that its end has passed the cameras: the running
    // scan sees the glass beyond it, as a new scan there does.
    st.scanner->SetPaper(0x24, 36000);
    const auto moved = st.ReadLines(1);
    EXPECT_NE(moved, first);
    EXPECT_EQ(st.scanner->GetStationState().position, 36000);
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xFD).status, 0);
    EXPECT_EQ(st.ReadLines(1), moved);
    // Taken off: the glass again, from the next line on.
    st.scanner->SetSheet(optics::SheetKind::None);
    EXPECT_EQ(st.ReadLines(1), glass);
}

// The guide plate closed over the glass is white in every camera, also where
// a camera looks ahead of the paper's start (a camera set high at the
// paper's first row); it is no paper in the paper path.
TEST(OpticsStation, GuidePlateIsWhiteAheadOfThePaperStartAndNoPaper) {
    Station st("ccd");
    const auto model = st.scanner->OpticalModel();
    const int cameras = model->Config().cameras;
    std::vector<double> high(static_cast<std::size_t>(cameras), 0.0);
    high[1] = -0.4;
    ASSERT_TRUE(st.scanner->SetCameraVerticalOffsets(high));
    ASSERT_EQ(st.Position(0.0).status, 0);
    for (const optics::SheetKind kind : {optics::SheetKind::Calibration, optics::SheetKind::GuidePlate}) {
        st.scanner->SetSheet(kind);
        EXPECT_EQ(st.scanner->GetStationState().paper, kind == optics::SheetKind::GuidePlate ? 0 : 48);
        ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
        ASSERT_EQ(st.Scan(0xFD).status, 0);
        const auto line = st.ReadLines(1);
        const std::uint64_t lb = st.LineBytes();
        ASSERT_EQ(line.size(), lb);
        // The middle of camera B's bytes, green.
        const std::size_t b = static_cast<std::size_t>(lb / static_cast<std::uint64_t>(cameras) * 3 / 2 / 3 * 3 + 1);
        if (kind == optics::SheetKind::GuidePlate)
            EXPECT_GT(line[b], 150);
        else
            EXPECT_LT(line[b], 60);  // the paper starts behind camera B's row
    }
}

// The CIS test jig: family 4, one camera of 17 inches; its papers cover the
// whole glass and are no paper in the paper path; data type 133 qualifier 6
// byte 1 switches every lamp off (the model's dark level) until byte 0.
TEST(OpticsStation, JigPapersAndTheLampSwitch) {
    Station st("cis-jig");
    const auto c1 = st.Page(0xC1);
    ASSERT_GT(c1.size(), 128u);
    EXPECT_EQ(c1[19], 1);
    EXPECT_EQ(c1[128], 4);
    EXPECT_EQ(optics::SheetKindByName("jig-white"), optics::SheetKind::JigWhite);
    EXPECT_EQ(optics::SheetKindByName("jig-black"), optics::SheetKind::JigBlack);
    EXPECT_STREQ(optics::SheetKindName(optics::SheetKind::JigBlack), "jig-black");
    EXPECT_EQ(optics::SheetKindByName("jig-focus"), optics::SheetKind::LinePattern);
    auto send133 = [&](std::uint8_t byte) {
        auto a = Station::Cdb({0x2A, 0, 133, 0, 0, 6});
        Station::Put24(a, 6, 1);
        return st.Run(a, {byte});
    };
    auto green = [&](std::uint8_t lamps = 0) {
        EXPECT_EQ(st.Window(0, 17, 0, 0, 300, true, lamps).status, 0);
        EXPECT_EQ(st.Scan(0xFD).status, 0);
        const auto line = st.ReadLines(1);
        // Green of the middle pixel.
        return line.size() > 3 ? line[line.size() / 6 * 3 + 1] : -1;
    };
    st.scanner->SetSheet(optics::SheetKind::JigWhite);
    EXPECT_EQ(st.scanner->GetStationState().paper, 0);
    const int white = green();
    const int dark = green(0x60);
    EXPECT_GT(white, dark + 50);
    ASSERT_EQ(send133(1).status, 0);
    EXPECT_TRUE(st.scanner->LampsSwitchedOff());
    EXPECT_NEAR(green(), dark, 2);
    ASSERT_EQ(send133(0).status, 0);
    EXPECT_FALSE(st.scanner->LampsSwitchedOff());
    EXPECT_NEAR(green(), white, 2);
    st.scanner->SetSheet(optics::SheetKind::JigBlack);
    const int black = green();
    EXPECT_LT(black, white / 4);
    EXPECT_GT(black, dark);
}

TEST(OpticsStation, ColdRebootRestoresTheStoredDrives) {
    Station st("cis-level");
    std::vector<std::uint8_t> record(64, 0);
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) record[static_cast<std::size_t>(8 * c + 2 * k + 1)] = 100;
    ASSERT_EQ(st.WriteBuffer(24, 1, record).status, 0);
    ASSERT_EQ(st.WriteBuffer(27, 0, DriveBlock(4, 200)).status, 0);
    EXPECT_EQ(st.ReadBuffer(27, 48).data[1], 200);
    ASSERT_EQ(st.ColdReboot().status, 0);
    EXPECT_EQ(st.ReadBuffer(27, 48).data[1], 100);
    EXPECT_EQ(st.ReadBuffer(24, 64).data, record);
}

TEST(OpticsStation, RowOneLampsOffDarkenTheEvenCameras) {
    Station st("cis-dark");
    const auto model = st.scanner->OpticalModel();
    ASSERT_EQ(st.Position(9.0).status, 0);
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true, 0x20).status, 0);
    ASSERT_EQ(st.Scan(0xE0).status, 0);
    const auto line = st.ReadLines(1);
    const int n = model->PixelCount(0, 300);
    const int p = model->Layout(0, 300).light.first + 900;
    EXPECT_LT(line[static_cast<std::size_t>((0 * n + p) * 3 + 1)], 40);
    EXPECT_LT(line[static_cast<std::size_t>((2 * n + p) * 3 + 1)], 40);
    EXPECT_GT(line[static_cast<std::size_t>((1 * n + p) * 3 + 1)], 90);
    EXPECT_GT(line[static_cast<std::size_t>((3 * n + p) * 3 + 1)], 90);
}

TEST(OpticsStation, CisNoiseBlocksFailTheNoiseCheckOnExactlyTheFaultyBlocks) {
    Station st("cis-current", /*noise=*/true);
    Faults f;
    for (std::uint32_t every : {0u, 3u}) {
        f.cisNoiseBlockEvery = every;
        st.scanner->SetFaults(f);
        ASSERT_EQ(st.Position(9.0).status, 0);
        ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
        ASSERT_EQ(st.Scan(0xFD).status, 0);
        const std::uint64_t lb = st.LineBytes();
        const auto model = st.scanner->OpticalModel();
        const std::vector<int> counts(4, model->PixelCount(0, 300));
        for (int block = 1; block <= 9; ++block) {
            const auto data = st.ReadLines(5);
            ASSERT_EQ(data.size(), 5 * lb);
            bool clean = true;
            for (int i = 0; i < 5; ++i) clean = clean && LineWithoutCisNoise(data.data() + i * lb, counts, 300, 3);
            EXPECT_EQ(clean, every == 0 || block % 3 != 0) << "every " << every << " block " << block;
        }
    }
}

TEST(OpticsStation, DeadSubCisShowsInBuffer231AndTheTruth) {
    Station st("cis-bin", false, {{1, 5}});
    const auto model = st.scanner->OpticalModel();
    const Answer head = st.ReadBuffer(231, 6);
    ASSERT_EQ(head.data[1], 4);
    const int m = head.data[3] * head.data[5];
    ASSERT_EQ(m, 12);
    const auto all = st.ReadBuffer(231, static_cast<std::uint32_t>(6 + 4 * (m + 1) * 2)).data;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < m; ++i) {
            const std::size_t at = static_cast<std::size_t>(6 + c * (m + 1) * 2 + 2 + 2 * i);
            const int v = all[at] << 8 | all[at + 1];
            if (c == 1 && i == 5)
                EXPECT_EQ(v, 0);
            else
                EXPECT_GT(v, 850) << c << " " << i;
        }
    const auto px = model->SubCisPixels(1, 5, 300);
    EXPECT_GT(px.second - px.first, 200);
}

TEST(OpticsStation, ItemReadsAnswerTheirOwnItemByLength) {
    Station st("cis-current");
    const auto model = st.scanner->OpticalModel();
    // C x 4 + 2 bytes on a preset without a black patch: item 22, all zeros.
    Answer a = st.ReadBuffer(235, 18);
    ASSERT_EQ(a.data.size(), 18u);
    EXPECT_EQ(a.data[1], 22);
    EXPECT_EQ(a.data[4] << 8 | a.data[5], 0);
    // A test names the item it reads next: item 23, the image start and width per camera.
    Faults f;
    f.itemAnswer = 23;
    st.scanner->SetFaults(f);
    a = st.ReadBuffer(235, 18);
    EXPECT_EQ(a.data[1], 23);
    const auto page = model->PageStartStop(2, 300);
    EXPECT_EQ(a.data[2 + 8] << 8 | a.data[3 + 8], page.first);
    // Item 6, the CIS start and width: each camera's black area, the dark
    // lead-in before the pixels that see the sheet.
    f.itemAnswer = 6;
    st.scanner->SetFaults(f);
    a = st.ReadBuffer(235, 18);
    EXPECT_EQ(a.data[1], 6);
    const auto lead = model->Layout(2, 300).leadIn;
    EXPECT_EQ(a.data[2 + 8] << 8 | a.data[3 + 8], lead.first);
    EXPECT_EQ(a.data[4 + 8] << 8 | a.data[5 + 8], lead.second - lead.first);
    EXPECT_LT(lead.second, model->Layout(2, 300).light.first + 1);
    f.itemAnswer = 0;
    st.scanner->SetFaults(f);
    // An item written is answered for its length until another of that length is.
    std::vector<std::uint8_t> item20(18, 0);
    item20[1] = 20;
    item20[4] = 0x01;
    ASSERT_EQ(st.WriteBuffer(235, 0, item20).status, 0);
    EXPECT_EQ(st.ReadBuffer(235, 18).data, item20);
    EXPECT_EQ(st.ReadBuffer(235, 6).data[1], 2);
    // Four bytes: the most lines a camera's delay may take (item 16), which
    // the alignment write's delay check needs for the trailing cameras.
    a = st.ReadBuffer(235, 4);
    EXPECT_EQ(a.data[1], 16);
    EXPECT_EQ(a.data[2] << 8 | a.data[3], 360);
}

// The wrapper asks "second white patch?" (item 20) and "black patch?" (item
// 22) with the same read of C x 4 + 2 bytes and tests bytes 4-5 (below 0x8000
// and not 0); the preset's own answer says what its targets are.
TEST(OpticsStation, PatchQuestionsOfTheWrapperAnswerThePresetsTargets) {
    const struct {
        const char* preset;
        int item;
        bool patches;
    } cases[] = {{"cis-current", 22, false}, {"cis-bin", 22, false}, {"cis-level", 23, true}, {"ccd", 23, true}};
    for (const auto& c : cases) {
        Station st(c.preset);
        const auto model = st.scanner->OpticalModel();
        ASSERT_TRUE(model) << c.preset;
        EXPECT_EQ(model->Config().blackPatch, c.patches) << c.preset;
        EXPECT_EQ(model->Config().secondWhite, c.patches) << c.preset;
        const Answer a = st.ReadBuffer(235, 18);
        ASSERT_EQ(a.status, 0) << c.preset;
        EXPECT_EQ(a.data[1], c.item) << c.preset;
        const bool says = a.data[4] < 128 && (a.data[4] != 0 || a.data[5] != 0);
        EXPECT_EQ(says, c.patches) << c.preset;
    }
}

TEST(OpticsStation, BadInputGetsItsAnswer) {
    Station st("cis-bin");
    const auto before = st.ReadBuffer(56, 128).data;
    // A short front-end write: only the bytes (cameras) it covers change.
    std::vector<std::uint8_t> part(before.begin(), before.begin() + 32);
    for (auto& b : part) b = static_cast<std::uint8_t>(b ^ 0x01);
    ASSERT_EQ(st.WriteBuffer(56, 0, part).status, 0);
    const auto after = st.ReadBuffer(56, 128).data;
    EXPECT_TRUE(std::equal(part.begin(), part.end(), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 32, before.end(), after.begin() + 32));
    // A drive block of the wrong length: 0x2600, nothing changes.
    const auto drives = st.ReadBuffer(28, 48).data;
    const Answer wrong = st.WriteBuffer(28, 1, std::vector<std::uint8_t>(47, 9));
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.sense, 0x2600);
    EXPECT_EQ(st.ReadBuffer(28, 48).data, drives);
    EXPECT_EQ(st.WriteBuffer(24, 0, std::vector<std::uint8_t>(10, 9)).sense, 0x2600);
    // A paper position beyond the sheet: the background, as with no sheet.
    ASSERT_EQ(st.Position(30.0).status, 0);
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xE0).status, 0);
    const auto beyond = st.ReadLines(1);
    st.scanner->SetSheet(optics::SheetKind::None);
    ASSERT_EQ(st.Window(0, 8, 0, 0, 300, true).status, 0);
    ASSERT_EQ(st.Scan(0xE0).status, 0);
    EXPECT_EQ(st.ReadLines(1), beyond);
    // A buffer-146 start after its stop: page mode takes nothing from that camera, the line keeps its length.
    std::vector<std::uint8_t> ss;
    const auto model = st.scanner->OpticalModel();
    for (int c = 0; c < 4; ++c) {
        auto p = model->PageStartStop(c, 300);
        if (c == 3) p = {2000, 10};
        ss.insert(ss.end(), {std::uint8_t(p.first >> 8), std::uint8_t(p.first), 1, std::uint8_t(p.second >> 8),
                             std::uint8_t(p.second), 1});
    }
    ASSERT_EQ(st.WriteBuffer(146, 0, ss).status, 0);
    st.scanner->SetSheet(optics::SheetKind::Calibration);
    ASSERT_EQ(st.Position(0).status, 0);
    ASSERT_EQ(st.Window(0, 32, 9.0, 0, 300, false).status, 0);
    ASSERT_EQ(st.Scan(0).status, 0);
    const auto line = st.Read(0, 0, 32 * 300).data;
    ASSERT_EQ(line.size(), 32u * 300u);
    EXPECT_GT(line[2 * 2400 + 1200], 120);
    EXPECT_EQ(line[3 * 2400 + 1200], 0);
    // A preset of more than eight cameras is refused at start.
    EmulatorSettings es;
    ScannerSettings nine;
    nine.optics.cameras = 9;
    ASSERT_TRUE(ApplyOpticsPreset("cis-current", nine));
    es.scanners = {nine};
    es.discovery = false;
    CScannerEmulator emulator(es);
    EXPECT_EQ(emulator.Start(), EINVAL);
}

TEST(OpticsStation, LightProfileCaptureShowsTheCamerasLine) {
    Station st("cis-level");
    const auto model = st.scanner->OpticalModel();
    ASSERT_EQ(st.Position(9.0).status, 0);
    // SEND DIAGNOSTIC 0x001A: camera 255 (all), 0, colour 1.
    ASSERT_EQ(st.Run(Station::Cdb({0x1D, 0, 0, 0, 7}), {0x00, 0x1A, 0x00, 0x03, 255, 0, 1}).status, 0);
    const auto profile = st.Read(254, 0, 4 * 1200).data;
    ASSERT_EQ(profile.size(), 4u * 1200u);
    const int n = model->PixelCount(0, 300);
    const optics::CameraLayout l = model->Layout(0, 300);
    for (int c = 0; c < 4; ++c) {
        EXPECT_LT(profile[static_cast<std::size_t>(c * 1200 + 2)], 40) << c;  // the dark lead-in
        const int mid = (l.light.first + l.light.second) / 2 * 1200 / n;
        EXPECT_GT(profile[static_cast<std::size_t>(c * 1200 + mid)], 120) << c;  // the white patch of the sheet
    }
}

// The first-line sheet on a scanner that keeps a first-line offset: scanned
// in page mode from 1.2 inches before the first line, the background is dark
// before the leading edge, the line's top lies where the truth puts it for
// every column (first-line error, camera y offsets and tilt), and the offset
// written into buffer 15 moves the page by that much.
TEST(OpticsStation, FirstLineSheetShowsTheFirstLineErrorUntilTheOffsetIsWritten) {
    constexpr int kError = 90;  // 1/1200 inch
    Station st("cis-level", Station::Adjust{[](ScannerSettings& s) {
                   s.optics.sheet = optics::SheetKind::FirstLine;
                   s.optics.firstLine = true;
                   s.optics.firstLineErrorUnits = kError;
               }});
    EXPECT_EQ(st.Page(0xC1)[151] & 0x04, 0x04);
    const auto model = st.scanner->OpticalModel();
    ASSERT_NE(model, nullptr);
    EXPECT_DOUBLE_EQ(model->Config().firstLineErrorInch, kError / 1200.0);
    const double W = model->WidthInch();
    // The first inch of the calibration's window holds the leading edge and the line.
    const int dpi = 300, width = static_cast<int>(W * dpi), lines = dpi;
    auto scan = [&] {
        // The window ends the scan before (the paper stays where it went), then the paper goes back.
        EXPECT_EQ(st.Window(0, W, -1.2, 1.0, dpi, false).status, 0);
        EXPECT_EQ(st.Position(0).status, 0);
        EXPECT_EQ(st.Scan(0).status, 0);
        return st.Read(0, 0, static_cast<std::uint32_t>(width * lines)).data;
    };
    // The top row of the line in a column: the first dark row after the paper.
    auto lineTop = [&](const std::vector<std::uint8_t>& page, int x) {
        bool paper = false;
        for (int y = 0; y < lines; ++y) {
            const int v = page[static_cast<std::size_t>(y * width + x)];
            if (v > 150) paper = true;
            else if (paper && v < 80) return y;
        }
        return -1;
    };
    for (const int offset : {0, -kError, 120}) {
        SCOPED_TRACE(offset);
        std::vector<std::uint8_t> b15(4);
        b15[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> 24);
        b15[1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> 16);
        b15[2] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset) >> 8);
        b15[3] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(offset));
        ASSERT_EQ(st.WriteBuffer(15, 0, b15).status, 0);
        const auto page = scan();
        ASSERT_EQ(page.size(), static_cast<std::size_t>(width * lines));
        // Before the leading edge (0.2 inch into the scan, less the shift) the background.
        const double shift = model->FirstLineShift(offset);
        const int edgeRow = static_cast<int>((1.2 - optics::kFirstLineLeadInch - shift) * dpi);
        ASSERT_GE(edgeRow, 6);
        EXPECT_LT(page[static_cast<std::size_t>((edgeRow - 6) * width + width / 2)], 60);
        EXPECT_GT(page[static_cast<std::size_t>((edgeRow + 6) * width + width / 2)], 150);
        for (int x = 5; x < width - 5; x += 37) {
            const double truth = (model->FirstLinePageRow((x + 0.5) / dpi, dpi) + 1.2 - offset / 1200.0) * dpi;
            const int found = lineTop(page, x);
            ASSERT_GE(found, 0) << x;
            EXPECT_NEAR(found, truth, 1.0) << x;
        }
    }
    // With the error written back, the line top lies the line distance before the first line
    // (within the camera's own y offset and tilt).
    const double none = model->FirstLinePageRow(W / 2, dpi) + kError / 1200.0;
    EXPECT_NEAR(none, -optics::kFirstLineDistanceInch, 0.02);
}

TEST(OpticsStation, FirstLineSwitchBelongsToThePresetsThatKeepTheOffset) {
    for (const char* preset : {"cis-current", "cis-level", "ccd"}) {
        ScannerSettings s;
        s.optics.firstLine = true;
        ASSERT_TRUE(ApplyOpticsPreset(preset, s));
        if (std::string(preset) == "cis-level") {
            EXPECT_GT(OpticsConfigOf(s).firstLineErrorInch, 0);
        } else {
            EXPECT_THROW(OpticsConfigOf(s), std::invalid_argument) << preset;
        }
        // Without the switch no preset says it keeps a first-line offset, nor has the error.
        ScannerSettings off;
        ASSERT_TRUE(ApplyOpticsPreset(preset, off));
        Station st(preset);
        EXPECT_EQ(st.Page(0xC1)[151] & 0x04, 0) << preset;
        EXPECT_EQ(OpticsConfigOf(off).firstLineErrorInch, 0) << preset;
    }
}

// The gray tone match tables of buffer 235 item 31 reach the page while
// buffer 61 switches the stored values on, and only then; camera mode shows
// the sensor as it is.
TEST(OpticsStation, GrayToneMatchTablesMapThePageWhileSwitchedOn) {
    Station st("cis-current");
    const auto model = st.scanner->OpticalModel();
    const int C = model->Config().cameras;
    ASSERT_GE(C, 2);
    const double W = model->WidthInch(), cam = model->Config().cameraInch;
    const int dpi = 100;
    // Camera 1's table halves every level of every colour; camera 0's keeps them.
    std::vector<std::uint8_t> item(2 + 144 * static_cast<std::size_t>(C), 0);
    item[1] = 31;
    for (int c = 0; c < C; ++c)
        for (int level = 0; level < 9; ++level)
            for (int colour = 0; colour < 4; ++colour) {
                const int in = level * 31 * 256, out = c == 1 ? in / 2 : in;
                std::uint8_t* e = item.data() + 2 + 144 * c + 16 * level + 4 * colour;
                e[0] = static_cast<std::uint8_t>(in >> 8), e[1] = static_cast<std::uint8_t>(in);
                e[2] = static_cast<std::uint8_t>(out >> 8), e[3] = static_cast<std::uint8_t>(out);
            }
    const double row = optics::kGrayBarsTopInch + 6 * (optics::kGrayBarInch + optics::kGrayBarGapInch) + 0.1;
    auto pageLine = [&]() {
        EXPECT_EQ(st.Position(0).status, 0);
        EXPECT_EQ(st.Window(0, W, row, 1.0 / dpi, dpi, false).status, 0);
        EXPECT_EQ(st.Scan(0).status, 0);
        return st.Read(0, 0, static_cast<std::uint32_t>(std::lround(W * dpi))).data;
    };
    const auto plain = pageLine();
    ASSERT_EQ(st.WriteBuffer(235, 0, item).status, 0);
    const auto stored = pageLine();
    ASSERT_EQ(st.WriteBuffer(61, 0, {1}).status, 0);
    const auto matched = pageLine();
    EXPECT_EQ(st.scanner->BufferContents(61), (std::vector<std::uint8_t>{1}));
    ASSERT_EQ(st.WriteBuffer(61, 0, {0}).status, 0);
    const auto off = pageLine();
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(std::lround(W * dpi)));
    const auto x0 = static_cast<std::size_t>(2 * dpi), x1 = static_cast<std::size_t>((cam + 2) * dpi);
    EXPECT_GT(plain[x1], 120);  // the lightest bar
    EXPECT_EQ(stored, plain);
    EXPECT_EQ(off, plain);
    EXPECT_EQ(matched[x0], plain[x0]);
    EXPECT_NEAR(matched[x1], plain[x1] / 2.0, 1.0);
}
