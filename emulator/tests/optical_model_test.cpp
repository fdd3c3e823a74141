// The optical model on its own: sheets, label, geometry, laws and noise,
// checked against what a calibration measures, without sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "task/SheetInfo.h"

using namespace qlnemu::optics;

namespace {

OpticsConfig ExactConfig() {
    OpticsConfig c;
    c.noise = false;
    c.xOffsetInch = {0, 0, 0, 0};
    c.yOffsetInch = {0, 0, 0, 0};
    c.tilt = {0, 0, 0, 0};
    c.distortionInch = {0, 0, 0, 0};
    return c;
}

std::shared_ptr<const CSheet> CalibrationSheet(double width = 32.0) {
    return CSheet::Make(SheetKind::Calibration, width);
}

std::vector<std::uint8_t> Render(const COpticalModel& m, const LineRequest& r, const SensorState& s) {
    std::vector<std::uint8_t> out(m.LineBytes(r));
    m.RenderLine(r, s, out);
    return out;
}

// Sample of camera c, pixel p, channel k of a camera-mode line.
int At(const COpticalModel& m, const std::vector<std::uint8_t>& line, const LineRequest& r, int c, int p, int k) {
    const int n = m.PixelCount(c, r.dpiX);
    const int ch = r.colour ? 3 : 1;
    return line[static_cast<std::size_t>((c * n + p) * ch + k)];
}

// The item rule of the printed label, read back: valid, high and low byte.
bool ReadItem(const LabelCells& cells, int item, int& high, int& low) {
    const auto& row = cells[static_cast<std::size_t>(item % kLabelRows)];
    const int first = kLabelRows * (item / kLabelRows);
    unsigned word = 0;
    int ones = 0;
    for (int i = 0; i < 16; ++i) {
        word = (word << 1) | (row[static_cast<std::size_t>(first + i)] ? 1u : 0u);
        ones += row[static_cast<std::size_t>(first + i)] ? 1 : 0;
    }
    int check = 0;
    for (int i = 0; i < 4; ++i) check = (check << 1) | (row[static_cast<std::size_t>(first + 16 + i)] ? 1 : 0);
    high = static_cast<int>(word >> 8);
    low = static_cast<int>(word & 0xFF);
    return check + 1 == 1 || check + 1 == ones;
}

}  // namespace

TEST(OpticalLabel, VersionEightItemsFollowTheItemRule) {
    SheetLabel label;
    label.kind = 0;  // an integer 0 is written with low byte 1
    LabelCells cells{};
    std::string error;
    ASSERT_TRUE(WriteLabelCells(label, cells, error)) << error;
    // Row 2 (item 2, the version 8): one dark data cell, cell 12, and light check cells.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cells[2][static_cast<std::size_t>(i)], i == 12) << "cell " << i;
    for (int item : {0, 1, 18, 19, 20, 21, 38, 39})
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(cells[static_cast<std::size_t>(item % 20)][static_cast<std::size_t>(20 * (item / 20) + i)])
                << "item " << item;
    int h = 0, l = 0;
    ASSERT_TRUE(ReadItem(cells, 13, h, l));
    EXPECT_EQ(h, 0);
    EXPECT_EQ(l, 1);
    // Every written item is valid and carries its field.
    struct Case {
        int item, high, low;
    } cases[] = {
        {2, 0, 8},
        {3, 94, static_cast<int>(0.5 * 256)},
        {5, 2, 128},
        {6, 17, 0 + 0},
        {9, 0, 0x10},
        {10, static_cast<int>(label.sheetIdSeconds >> 24), static_cast<int>((label.sheetIdSeconds >> 16) & 0xFF)},
        {12, label.sheetIdNumber / 256, label.sheetIdNumber % 256},
        {22, 0, 'k'},
        {29, 0, 'x'},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ReadItem(cells, c.item, h, l)) << "item " << c.item;
        EXPECT_EQ(h, c.high) << "item " << c.item;
        if (c.item != 6) {
            EXPECT_EQ(l, c.low) << "item " << c.item;
        }
    }
    label.it8Name = "toolongname.it8";
    EXPECT_FALSE(WriteLabelCells(label, cells, error));
    EXPECT_EQ(error, "IT8 name is too long");
}

TEST(OpticalSheet, DescriptionSectionGivesTheAreasThroughTheSheetReader) {
    const auto sheet = CalibrationSheet(32.0);
    char path[] = "/tmp/optics_sheet_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        out << sheet->DescriptionSection();
    }
    CSheetInfo info;
    info.ReadFromIni(path, "SheetCalibration");
    std::remove(path);
    struct Case {
        const CSheetArea* area;
        double left, width, top, height;
    } cases[] = {
        {&info.BarCode, 32 - 3.7, 2.9, 1.5, 1.7},
        {&info.WhitePatch, 0, 32, 7.0, 4.0},
        {&info.BlackPatch, 0, 32, 11.0, 5.0},
        {&info.Ruler, 0, 32, 17.0, 0.5},
        {&info.Full, 0, 32, 0, 18.5},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.area->m_bPresent);
        EXPECT_NEAR(c.area->m_dLeft, c.left, 1e-4);
        EXPECT_NEAR(c.area->m_dWidth, c.width, 1e-4);
        EXPECT_NEAR(c.area->m_dTop, c.top, 1e-4);
        EXPECT_NEAR(c.area->m_dHeight, c.height, 1e-4);
    }
}

TEST(OpticalSheet, PaperAndBlackAreTheLabelsColours) {
    const auto sheet = CalibrationSheet();
    const Rgb white = LabToRgb(sheet->Label().white, 255);
    EXPECT_NEAR(sheet->Paper().g * 255, white.g, 1e-9);
    // L* 100 is 255 in every channel with the NTSC set.
    const Rgb w = LabToRgb({100, 0, 0}, 255);
    EXPECT_NEAR(w.r, 255, 0.05);
    EXPECT_NEAR(w.g, 255, 0.05);
    EXPECT_NEAR(w.b, 255, 0.05);
    const Rgb black = LabToRgb(sheet->Label().black, 255);
    const Rgb seen = sheet->Mean(5, 5.01, 12, 12.01);
    EXPECT_NEAR(seen.g * 255, black.g, 1e-6);
    // Beyond the sheet: the background; the none sheet is background everywhere.
    EXPECT_NEAR(sheet->Mean(5, 5.01, 30, 30.01).g, CSheet::Background().g, 1e-12);
    EXPECT_NEAR(CSheet::Make(SheetKind::None, 32)->Mean(5, 5.01, 9, 9.01).g, CSheet::Background().g, 1e-12);
}

// The windows the calibrations scan lie in their areas for both rows of cameras.
TEST(OpticalSheet, CalibrationWindowsFallInsideTheirAreas) {
    const auto sheet = CalibrationSheet();
    const double stagger = OpticsConfig{}.staggerInch;
    struct Case {
        const char* what;
        double row, height;
        const char* area;
    } cases[] = {
        {"line scan at 8.5", 8.5, 0.1, "WhitePatch"},  {"line scan at 10.5", 10.5, 0.1, "WhitePatch"},
        {"start/stop white", 8.0, 0.1, "WhitePatch"},  {"start/stop black", 12.5, 0.1, "BlackPatch"},
        {"endless from 9.0", 9.0, 0.5, "WhitePatch"},
        {"black and white areas", 8.0, 8.0, "Full"},      {"black and white areas above 300 dpi", 8.75, 8.0, "Full"},
        {"white area with a black patch", 8.0, 2.0, "WhitePatch"},
        {"white strip (light off)", 9.0, 1.0, "WhitePatch"}, {"black strip", 13.0, 1.0, "BlackPatch"},
        {"white profile", 8.0, 2.0, "WhitePatch"},        {"black profile", 12.5, 2.0, "BlackPatch"},
        {"identification strip", 1.5, 16.0, "Full"},
    };
    for (const auto& c : cases) {
        const SheetArea* a = sheet->Area(c.area);
        ASSERT_NE(a, nullptr);
        for (double row : {c.row, c.row - stagger}) {
            EXPECT_GE(row, a->top) << c.what;
            EXPECT_LE(row + c.height, a->top + a->height) << c.what;
        }
    }
}

// The identification's bar-line search walks down a column of its strip (x
// from W - 8) left of the label: the first dark line it meets is the bar
// line (thicker than 0.1 inch), before the label's rows or the black patch.
TEST(OpticalSheet, TheBarLineComesFirstInTheIdentificationStrip) {
    const auto sheet = CalibrationSheet(32.0);
    const double x = 32.0 - 8.0 + 0.5;
    double first = -1, end = -1;
    for (double y = 1.5; y < 17.5; y += 0.005) {
        const bool dark = sheet->Mean(x, x + 0.005, y, y + 0.005).g < 0.3;
        if (dark && first < 0) first = y;
        if (!dark && first >= 0) {
            end = y;
            break;
        }
    }
    EXPECT_NEAR(first, 4.0, 0.006);
    EXPECT_GT(end - first, 0.1);
    EXPECT_LT(end, 7.0);
}

TEST(OpticalGeometry, AHalfCoveredPixelReadsTheMeanOfBothSides) {
    // Camera D's light area reaches the label's left edge (x = W - 3.45) at a
    // whole pixel; shifting the camera by half a pixel puts the edge in the middle.
    const auto sheet = CalibrationSheet();
    auto model = [&](double shiftPixels) {
        OpticsConfig c = ExactConfig();
        c.xOffsetInch = {0, 0, 0, shiftPixels / 300.0};
        return COpticalModel(c, sheet);
    };
    const COpticalModel half = model(0.5), paper = model(-0.5), dark = model(1.5);
    const CameraLayout l = half.Layout(3, 300);
    const int p = l.light.first + 1394;
    LineRequest r;
    r.row = 1.78 + half.Stagger(3);  // frame row 0 of the label, all dark
    const SensorState s = half.DefaultState();
    const auto a = Render(half, r, s), b = Render(paper, r, s), d = Render(dark, r, s);
    for (int k = 0; k < 3; ++k) {
        const double expected = 0.5 * (At(paper, b, r, 3, p, k) + At(dark, d, r, 3, p, k));
        EXPECT_NEAR(At(half, a, r, 3, p, k), expected, 0.5 + 1e-9) << "channel " << k;
        EXPECT_GT(At(paper, b, r, 3, p, k) - At(dark, d, r, 3, p, k), 100);
    }
}

TEST(OpticalGeometry, TiltMovesALineByTiltTimesTheCameraWidth) {
    OpticsConfig c = ExactConfig();
    const double t = 0.002;
    c.tilt = {t, 0, 0, 0};
    const COpticalModel m(c, CalibrationSheet());
    const SensorState s = m.DefaultState();
    const CameraLayout l = m.Layout(0, 300);
    // Where the bar line's upper edge (y 4.0) crosses half its contrast, in rows, for one pixel.
    auto edgeRow = [&](int p) {
        LineRequest r;
        r.dpiY = 1200;
        auto level = [&](double row) {
            r.row = row;
            return m.Level(s, 0, 1, p, r);
        };
        const double hi = level(3.9), lo = level(4.07);
        double prev = level(3.9);
        for (double row = 3.9; row < 4.07; row += 1.0 / 4800) {
            const double v = level(row);
            if (v <= (hi + lo) / 2 && prev > (hi + lo) / 2)
                return row - 1.0 / 4800 * ((hi + lo) / 2 - v) / (prev - v) + 0.5 / 1200;
            prev = v;
        }
        return -1.0;
    };
    const int first = l.light.first + 60, last = l.light.second - 60;  // both on the sheet
    const double moved = edgeRow(first) - edgeRow(last);
    EXPECT_NEAR(moved, t * (last - first) / 300.0, 0.0005);
}

TEST(OpticalGeometry, CameraModeStaggersOddCamerasAndPageModeDoesNot) {
    const COpticalModel m(ExactConfig(), CalibrationSheet());
    const SensorState s = m.DefaultState();
    // At row 5.05 the paper is white; one stagger earlier (4.05) is the bar line.
    LineRequest cam;
    cam.row = 5.05;
    const auto line = Render(m, cam, s);
    const int p = m.Layout(0, 300).light.first + 600;
    EXPECT_GT(At(m, line, cam, 0, p, 1), 150);  // even camera: the window's row
    EXPECT_LT(At(m, line, cam, 1, p, 1), 60);   // odd camera: the bar line
    LineRequest page = cam;
    page.cameraMode = false;
    page.windowX = 0;
    page.windowWidth = m.WidthInch();
    const auto pl = Render(m, page, s);
    ASSERT_EQ(pl.size(), static_cast<std::size_t>(32 * 300 * 3));
    for (int c = 0; c < 4; ++c) EXPECT_GT(pl[static_cast<std::size_t>((c * 2400 + 1200) * 3 + 1)], 150) << c;
    // The stagger is one inch: the odd camera at row r shows what page mode shows at r - 1.
    OpticsConfig one = ExactConfig();
    const COpticalModel mm(one, CalibrationSheet());
    LineRequest a;
    a.row = 4.1;
    a.cameraMode = false;
    LineRequest b = a;
    b.row = 5.1;
    b.cameraMode = true;
    for (int q : {p, p + 1, p + 333})
        EXPECT_NEAR(mm.Level(s, 1, 1, q, a), mm.Level(s, 1, 1, q, b), 1e-9);
}

TEST(OpticalGeometry, ModeStartStopShowsTheSamePlaceAtAnotherResolution) {
    // The buffer-146 ranges are the DPI mode's (300) pixels; a page window of
    // 200 or 600 dpi shows the label's left edge (W - 3.45) where it lies,
    // with or without the black and white patches after each light area.
    for (const bool patches : {false, true}) {
        OpticsConfig c = ExactConfig();
        c.blackPatch = patches;
        c.secondWhite = patches;
        const COpticalModel m(c, CalibrationSheet());
        const SensorState s = m.DefaultState();
        for (const int dpi : {200, 300, 600}) {
            LineRequest r;
            r.cameraMode = false;
            r.dpiX = r.dpiY = dpi;
            r.row = 1.78;  // frame row 0 of the label, all dark
            r.windowX = m.WidthInch() - 8.0;
            r.windowWidth = 8.0;
            for (int k = 0; k < c.cameras; ++k)
                r.startStop.push_back(m.StartStopAt(k, m.PageStartStop(k, 300), 300, dpi));
            const auto line = Render(m, r, s);
            const std::size_t pixels = line.size() / 3;
            std::size_t first = pixels;
            for (std::size_t i = 0; i < pixels && first == pixels; ++i)
                if (line[i * 3 + 1] < 60) first = i;
            const double expected = (8.0 - 3.45) * dpi;
            EXPECT_NEAR(static_cast<double>(first), expected, 1.0) << "patches " << patches << " dpi " << dpi;
            // The ranges keep the mode's width: eight inches a camera.
            for (int k = 0; k < c.cameras; ++k) {
                const auto ss = r.startStop[static_cast<std::size_t>(k)];
                EXPECT_EQ(ss.second - ss.first + 1, 8 * dpi) << k;
            }
        }
    }
}

TEST(OpticalFrontEnd, SharedFrontEndUsesTheRedBlockForEveryColour) {
    const COpticalModel m(ExactConfig(), CalibrationSheet());
    LineRequest r;
    r.row = 9.0;
    const SensorState base = m.DefaultState();
    const auto before = Render(m, r, base);
    SensorState green = base;
    COpticalModel::PutEntry(green.frontEnd, 4, 0, 1, 10, 200, 10, 200);
    EXPECT_EQ(Render(m, r, green), before);
    SensorState odd = base;
    COpticalModel::PutEntry(odd.frontEnd, 4, 0, 0, 170, 70, 170, 90);
    const auto after = Render(m, r, odd);
    const int p = m.Layout(0, 300).light.first + 500;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(At(m, after, r, 0, p, k), At(m, before, r, 0, p, k)) << "even pixel, channel " << k;
        EXPECT_GT(At(m, after, r, 0, p + 1, k), At(m, before, r, 0, p + 1, k) + 20) << "odd pixel, channel " << k;
    }
    // Two columns: every odd pixel above both its even neighbours.
    int columns = 0;
    for (int q = p; q < p + 200; q += 2)
        columns += At(m, after, r, 0, q + 1, 1) > std::max(At(m, after, r, 0, q, 1), At(m, after, r, 0, q + 2, 1));
    EXPECT_EQ(columns, 100);
}

TEST(OpticalLight, DrivesRaiseTheLevelUntilTheLedSaturates) {
    struct Case {
        const char* what;
        bool gain16;
        LightKind light;
    } cases[] = {{"currents", false, LightKind::Currents}, {"levels, 16-bit gain", true, LightKind::Levels}};
    for (const auto& c : cases) {
        OpticsConfig cfg = ExactConfig();
        cfg.gain16 = c.gain16;
        cfg.light = c.light;
        const COpticalModel m(cfg, CalibrationSheet());
        const SensorState s = m.DefaultState();
        double last = -1;
        for (int d = 0; d <= 255; d += 15) {
            const double light = m.Light(0, 1, d);
            EXPECT_GT(light, last) << c.what;
            last = light;
        }
        EXPECT_LT(m.Light(0, 1, 255) - m.Light(0, 1, 240), 0.1 * (m.Light(0, 1, 15) - m.Light(0, 1, 0))) << c.what;
        for (int cam = 0; cam < 4; ++cam)
            for (int k = 0; k < 3; ++k) {
                const double per = m.LevelPerDrive(s, cam, k, 300, s.drives[0][static_cast<std::size_t>(k)]);
                EXPECT_GT(per, 0) << c.what;
                EXPECT_LT(per, 0.75) << c.what;
            }
        // The inverse law: the drive for a level gives that level.
        const double d = m.DriveForLevel(s, 2, 0, 300, 180);
        ASSERT_GT(d, 0);
        SensorState t = s;
        t.drives[2][0] = static_cast<int>(std::lround(d));
        t.row1LampsOff = false;
        LineRequest white;
        white.row = 9.0;
        const CameraLayout l = m.Layout(2, 300);
        // The brightest tenth of the measured range sits at 180 within a drive unit's change.
        std::vector<double> levels;
        for (int p = 300; p < l.pixels - 400; ++p) levels.push_back(m.Level(t, 2, 0, p, white));
        std::sort(levels.begin(), levels.end(), std::greater<>());
        const double top = std::accumulate(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 10), 0.0) /
                           static_cast<double>(levels.size() / 10);
        EXPECT_NEAR(top, 180, 0.75) << c.what;
        EXPECT_NEAR(m.DriveForLight(1, 2, m.Light(1, 2, 120)), 120, 1e-6);
    }
}

// A grey window lights all three LEDs at their grey drives. The contact
// sensor adds their signals with `panchromaticSum`; otherwise the model takes
// the luminance mix of the three. Both against the colour windows' signals
// at the same drives.
TEST(OpticalLight, GreyWindowsAddTheThreeLedsOrMixThem) {
    for (const bool sum : {false, true}) {
        OpticsConfig config = ExactConfig();
        config.panchromaticSum = sum;
        const COpticalModel m(config, CalibrationSheet());
        LineRequest r;
        r.row = 9.0;
        const CameraLayout l = m.Layout(0, 300);
        const SensorState base = m.DefaultState();
        // Every block has the same front-end entry: a level less the level
        // at drive 0 is the gain times the signal in every channel.
        SensorState lit = base, unlit = base;
        lit.drives = base.panDrives;
        for (auto& d : unlit.drives) d = {0, 0, 0};
        for (auto& d : unlit.panDrives) d = {0, 0, 0};
        for (const int p : {l.light.first + 40, l.light.first + 321, l.light.second - 40}) {
            auto signal = [&](const SensorState& st, int channel) {
                LineRequest q = r;
                q.colour = channel < 3;
                return m.Level(st, 1, channel, p, q) - m.Level(unlit, 1, channel, p, q);
            };
            const double red = signal(lit, 0), green = signal(lit, 1), blue = signal(lit, 2);
            ASSERT_GT(red, 1.0);
            const double expected = sum ? red + green + blue : 0.299 * red + 0.587 * green + 0.114 * blue;
            EXPECT_NEAR(signal(base, 3), expected, 1e-9 * expected) << sum << " " << p;
        }
    }
}

TEST(OpticalLight, LampsOffAndGreyWindows) {
    const COpticalModel m(ExactConfig(), CalibrationSheet());
    LineRequest r;
    r.row = 9.0;
    SensorState s = m.DefaultState();
    s.row1LampsOff = true;
    const auto off = Render(m, r, s);
    const CameraLayout l = m.Layout(0, 300);
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < l.pixels; p += 7) {
            const double dark = m.Gain(70) * m.DarkLevel(c, p, 300) + (170 - 128) * 0.25;
            if (c % 2 == 0) {
                EXPECT_EQ(At(m, off, r, c, p, 0), std::lround(dark)) << c << " " << p;
            } else if (p >= l.light.first + 60 && p < l.light.second - 60) {  // on the sheet
                EXPECT_GT(At(m, off, r, c, p, 0), 100) << c << " " << p;
            }
        }
    // Grey: the mono block and the panchromatic drives; colour: neither.
    LineRequest grey = r;
    grey.colour = false;
    const SensorState base = m.DefaultState();
    const int p = l.light.first + 321;
    auto greyAt = [&](const SensorState& st) { return At(m, Render(m, grey, st), grey, 0, p, 0); };
    auto redAt = [&](const SensorState& st) { return At(m, Render(m, r, st), r, 0, p, 0); };
    SensorState mono = base;
    COpticalModel::PutEntry(mono.frontEnd, 4, 0, 3, 170, 40, 170, 40);
    EXPECT_LT(greyAt(mono), greyAt(base) - 20);
    EXPECT_EQ(redAt(mono), redAt(base));
    SensorState pan = base;
    pan.panDrives[0] = {60, 60, 60};
    EXPECT_LT(greyAt(pan), greyAt(base) - 20);
    EXPECT_EQ(redAt(pan), redAt(base));
    SensorState work = base;
    work.drives[0] = {60, 60, 60};
    EXPECT_EQ(greyAt(work), greyAt(base));
    EXPECT_LT(redAt(work), redAt(base) - 20);
}

TEST(OpticalNoise, TwentyLinesDeviateUnlessClippedAndRepeatBySeed) {
    OpticsConfig cfg;
    cfg.seed = 7;
    const COpticalModel m(cfg, CalibrationSheet());
    SensorState s = m.DefaultState();
    // Camera D clips: its red gain far too high.
    COpticalModel::PutEntry(s.frontEnd, 4, 3, 0, 170, 255, 170, 255);
    LineRequest r;
    r.row = 9.0;
    const std::size_t bytes = m.LineBytes(r);
    std::vector<std::vector<std::uint8_t>> lines;
    for (std::uint64_t i = 0; i < 20; ++i) {
        r.line = i;
        lines.push_back(Render(m, r, s));
    }
    int unsaturated = 0, clipped = 0;
    for (std::size_t b = 0; b < bytes; ++b) {
        double sum = 0, sq = 0;
        bool edge = false;
        for (const auto& l : lines) {
            sum += l[b];
            sq += double(l[b]) * l[b];
            edge = edge || l[b] == 0 || l[b] == 255;
        }
        const double mean = sum / 20, sd = std::sqrt(std::max(0.0, sq / 20 - mean * mean) * 20 / 19);
        if (mean >= 254.99) {
            EXPECT_EQ(sd, 0.0);
            ++clipped;
        } else if (!edge) {
            EXPECT_GE(sd, 0.5) << "byte " << b;
            ++unsaturated;
        }
    }
    EXPECT_GT(clipped, 1000);
    EXPECT_GT(unsaturated, 20000);
    r.line = 3;
    EXPECT_EQ(Render(m, r, s), lines[3]);
    OpticsConfig other = cfg;
    other.seed = 8;
    const COpticalModel m2(other, CalibrationSheet());
    EXPECT_NE(Render(m2, r, s), lines[3]);
    r.scan = 1;
    EXPECT_NE(Render(m, r, s), lines[3]);
}

TEST(OpticalSensor, DeadSubCisShowsTheDarkLevel) {
    OpticsConfig cfg = ExactConfig();
    cfg.deadSubCis = {{1, 5}};
    const COpticalModel m(cfg, CalibrationSheet());
    const SensorState s = m.DefaultState();
    LineRequest r;
    r.row = 9.0 + 1.0;
    const auto line = Render(m, r, s);
    const auto [first, end] = m.SubCisPixels(1, 5, 300);
    const int n = m.PixelCount(1, 300);
    EXPECT_NEAR(end - first, n / 12.0, 1.0);
    EXPECT_NEAR(first, n * 5 / 12, 1);
    for (int p = first; p < end; ++p) {
        const double dark = m.Gain(70) * m.DarkLevel(1, p, 300) + (170 - 128) * 0.25;
        EXPECT_EQ(At(m, line, r, 1, p, 1), std::lround(dark)) << p;
    }
    EXPECT_GT(At(m, line, r, 1, end + 2, 1), 150);
    EXPECT_GT(At(m, line, r, 1, first - 2, 1), 150);
    EXPECT_NE(m.Describe(s, 300).find("camera B: dead sub-CIS 5"), std::string::npos);
}

TEST(OpticalTruth, IdealGainAndOffsetGiveDarkFifteenAndWhite225) {
    struct Case {
        const char* what;
        bool shared, gain16;
        int dpi;
    } cases[] = {{"per colour", false, false, 300}, {"shared, 16-bit gain", true, true, 300}, {"per colour 150 dpi", false, false, 150}};
    for (const auto& c : cases) {
        OpticsConfig cfg;
        cfg.sharedFrontEnd = c.shared;
        cfg.gain16 = c.gain16;
        cfg.seed = 11;
        const COpticalModel m(cfg, CalibrationSheet());
        SensorState s = m.DefaultState();
        const int channels[] = {0, 1, 2, 3};
        for (int cam = 0; cam < 4; ++cam)
            for (int k : channels) {
                if (c.shared && (k == 1 || k == 2)) continue;
                const GainOffset go = m.IdealGainOffset(s, cam, k, c.dpi, 15, 225);
                COpticalModel::PutEntry(s.frontEnd, 4, cam, m.BlockOf(k), go.offset, go.gain, go.offset, go.gain);
            }
        for (bool grey : {false, true}) {
            LineRequest r;
            r.dpiX = r.dpiY = c.dpi;
            r.colour = !grey;
            r.row = 9.0;
            SensorState dark = s;
            dark.row1LampsOff = dark.row2LampsOff = true;
            const int chs = grey ? 1 : 3;
            const int n = m.PixelCount(0, c.dpi);
            std::vector<double> white(m.LineBytes(r)), black(m.LineBytes(r));
            for (std::uint64_t i = 0; i < 20; ++i) {
                r.line = i;
                const auto w = Render(m, r, s), d = Render(m, r, dark);
                for (std::size_t b = 0; b < w.size(); ++b) white[b] += w[b] / 20.0, black[b] += d[b] / 20.0;
            }
            for (int cam = 0; cam < 4; ++cam)
                for (int k = 0; k < chs; ++k) {
                    if (c.shared && !grey && k != 0) continue;
                    double sum = 0;
                    int cnt = 0;
                    std::vector<int> hist;
                    for (int p = 0; p < n; ++p) {
                        const std::size_t b = static_cast<std::size_t>((cam * n + p) * chs + k);
                        if (p < n - 100) sum += black[b], ++cnt;
                        if (p >= 300 * c.dpi / 300 && p < n - 400 * c.dpi / 300) hist.push_back(static_cast<int>(white[b]));
                    }
                    std::sort(hist.begin(), hist.end(), std::greater<>());
                    // The brightest tenth as the histogram walk takes it: whole bins until a tenth is reached.
                    const std::size_t need = hist.size() / 10;
                    std::size_t taken = 0;
                    double top = 0;
                    while (taken < need) {
                        const int bin = hist[taken];
                        while (taken < hist.size() && hist[taken] == bin) top += bin, ++taken;
                    }
                    EXPECT_NEAR(sum / cnt, 15, 1) << c.what << " camera " << cam << " channel " << k << " grey " << grey;
                    EXPECT_NEAR(top / double(taken), 225, 2) << c.what << " camera " << cam << " channel " << k << " grey " << grey;
                }
        }
    }
}

TEST(OpticalBadInput, RefusedConfigurationsAndOddWindows) {
    OpticsConfig nine;
    nine.cameras = 9;
    EXPECT_THROW(COpticalModel(nine, nullptr), std::invalid_argument);
    OpticsConfig sub;
    sub.deadSubCis = {{0, 12}};
    EXPECT_THROW(COpticalModel(sub, nullptr), std::invalid_argument);
    const COpticalModel m(ExactConfig(), CalibrationSheet());
    const SensorState s = m.DefaultState();
    // A start after its stop: page mode takes nothing from that camera, the line keeps its length.
    LineRequest page;
    page.cameraMode = false;
    page.row = 9.0;
    page.windowWidth = 32;
    for (int c = 0; c < 4; ++c) page.startStop.push_back(m.PageStartStop(c, 300));
    page.startStop[1] = {2000, 100};
    const auto line = Render(m, page, s);
    ASSERT_EQ(line.size(), m.LineBytes(page));
    EXPECT_GT(line[static_cast<std::size_t>(2400 * 3 + 1)], 150);  // camera C follows camera A
    EXPECT_EQ(line[line.size() - 1], 0);                             // nothing where camera B's pixels were
    // The truth asked about a camera or colour the scanner lacks: nothing, no read beyond its tables.
    EXPECT_EQ(m.Response(4, 1, 100, 300), 0);
    EXPECT_EQ(m.Response(0, 3, 100, 300), 0);
    EXPECT_EQ(m.DarkLevel(-1, 100, 300), 0);
    EXPECT_EQ(m.Level(s, 8, 1, 100, LineRequest{}), 0);
    EXPECT_EQ(m.IdealGainOffset(s, 9, 0, 300, 15, 225).gain, 0);
    EXPECT_EQ(m.DriveForLevel(s, 4, 0, 300, 180), -1);
    EXPECT_EQ(m.XOffset(7), 0);
    // A paper position beyond the sheet: the background, as without a sheet.
    LineRequest far;
    far.row = 40.0;
    const COpticalModel none(ExactConfig(), CSheet::Make(SheetKind::None, 32));
    EXPECT_EQ(Render(m, far, s), Render(none, far, s));
}

TEST(OpticalColourResponse, LabAndRgbAreEachOthersInverse) {
    const Lab cases[] = {{50, 0, 0}, {95, 0, 0}, {30, 40, -20}, {70, -30, 50}, {5, 2, -3}, {100, 0, 0}};
    for (const Lab& lab : cases) {
        const Lab back = RgbToLab(LabToRgb(lab, 255.0), 255.0);
        EXPECT_NEAR(back.L, lab.L, 1e-9) << lab.L << " " << lab.a << " " << lab.b;
        EXPECT_NEAR(back.a, lab.a, 1e-9);
        EXPECT_NEAR(back.b, lab.b, 1e-9);
    }
    // RGB 255 at scale 255 is the white point.
    const Lab white = RgbToLab({255, 255, 255}, 255.0);
    EXPECT_NEAR(white.L, 100, 1e-6);
    EXPECT_NEAR(white.a, 0, 1e-6);
    EXPECT_NEAR(white.b, 0, 1e-6);
}

TEST(OpticalColourResponse, AShiftedCameraSeesEveryColourShiftedInLab) {
    OpticsConfig c;
    c.cameras = 5;
    c.colourShift = {{}, {}, {10, 0, 0}, {}, {0, 3, -4}};
    const Rgb samples[] = {{0.5, 0.4, 0.3}, {0.2, 0.6, 0.3}, {0.1, 0.1, 0.1}};
    for (int camera = 0; camera < 5; ++camera)
        for (const Rgb& r : samples) {
            const Rgb seen = CameraColourResponse(c, camera, r);
            const Lab a = RgbToLab({r.r * 255, r.g * 255, r.b * 255}, 255), b = RgbToLab({seen.r * 255, seen.g * 255, seen.b * 255}, 255);
            const Lab want = camera < static_cast<int>(c.colourShift.size()) ? c.colourShift[static_cast<size_t>(camera)] : Lab{};
            EXPECT_NEAR(b.L - a.L, want.L, 1e-9) << camera;
            EXPECT_NEAR(b.a - a.a, want.a, 1e-9) << camera;
            EXPECT_NEAR(b.b - a.b, want.b, 1e-9) << camera;
        }
    EXPECT_FALSE(HasColourShift(c, 0));
    EXPECT_TRUE(HasColourShift(c, 2));
    EXPECT_FALSE(HasColourShift(c, 7));
}

TEST(OpticalColourResponse, OnlyTheShiftedCameraChangesItsLine) {
    OpticsConfig plain = ExactConfig();
    OpticsConfig shifted = plain;
    shifted.colourShift = {{}, {}, {10, 0, 0}};
    const COpticalModel a(plain, CalibrationSheet()), b(shifted, CalibrationSheet());
    LineRequest r;
    r.row = 9.0;
    const auto before = Render(a, r, a.DefaultState()), after = Render(b, r, b.DefaultState());
    ASSERT_EQ(before.size(), after.size());
    for (const int camera : {0, 1, 3}) {
        const int n = a.PixelCount(camera, r.dpiX);
        for (int p = 0; p < n; ++p)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(At(b, after, r, camera, p, k), At(a, before, r, camera, p, k)) << camera << " " << p;
    }
    const int p = a.Layout(2, 300).light.first + 500;
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(At(b, after, r, 2, p, k), At(a, before, r, 2, p, k) + 3) << "channel " << k;
}

TEST(OpticalIT8Cameras, OneChartInFrontOfEveryCameraWithinNineInchesAndTheLabelAbove) {
    for (const int cameras : {1, 4, 5}) {
        SheetOptions o;
        o.cameraInch = 6.0;
        o.it8OffsetInch = 1.5;
        const double width = cameras * 6.0;
        const auto sheet = CSheet::Make(SheetKind::IT8Cameras, width, o);
        ASSERT_EQ(sheet->IT8Charts().size(), static_cast<size_t>(cameras));
        EXPECT_EQ(SheetKindName(SheetKind::IT8Cameras), std::string("it8-cameras"));
        for (int c = 0; c < cameras; ++c) {
            double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
            for (const auto& [x, y] : sheet->IT8Charts()[static_cast<size_t>(c)]->Corners()) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            // The long side along the paper.
            EXPECT_NEAR(right - left, 16 * 6.5 / 25.4, 1e-9) << c;
            EXPECT_NEAR(bottom - top, 24 * 6.5 / 25.4, 1e-9) << c;
            EXPECT_GT(left, c * 6.0 + 0.5) << c;
            EXPECT_LT(right, (c + 1) * 6.0 - 0.5) << c;
            EXPECT_GT(top, 1.5 + 0.5) << c;
            EXPECT_LT(bottom, 1.5 + 9.0 - 0.5) << c;
        }
        const SheetArea* label = sheet->Area("BarCode");
        ASSERT_NE(label, nullptr);
        EXPECT_LE(sheet->LabelTop() + kLabelRows * kLabelCellInch, 1.5 + 1e-9);
        EXPECT_LT(label->top + label->height, 1.5 + 4.5 - 12 * 6.5 / 25.4);  // above every chart
        // A patch's middle reads its printed reflectance.
        const auto& chart = *sheet->IT8Charts().back();
        const auto [x, y] = chart.ToSheet(1.5 * 6.5 / 25.4, 1.5 * 6.5 / 25.4);  // A1
        const Rgb m = sheet->Mean(x - 0.02, x + 0.02, y - 0.02, y + 0.02);
        EXPECT_NEAR(m.r, chart.reflectance[0].r, 1e-9);
        EXPECT_NEAR(m.b, chart.reflectance[0].b, 1e-9);
    }
}

// A calibration sheet wider than the scanner: paper and the full-width print
// (bar line, black patch) beyond both sides, the areas in the scanner's
// coordinates; the outer cameras see paper over all their light, where the
// sheet of the scanner's width shows them the dark beside it.
TEST(OpticalSheet, AWiderCalibrationSheetGivesTheOuterCamerasPaperToTheirEnds) {
    SheetOptions wide;
    wide.calibrationOverhangInch = 0.5;
    const auto narrowSheet = CalibrationSheet(), wideSheet = CSheet::Make(SheetKind::Calibration, 32.0, wide);
    EXPECT_EQ(narrowSheet->PaperLeft(), 0.0);
    EXPECT_EQ(narrowSheet->PaperRight(), 32.0);
    EXPECT_EQ(wideSheet->PaperLeft(), -0.5);
    EXPECT_EQ(wideSheet->PaperRight(), 32.5);
    EXPECT_EQ(wideSheet->WidthInch(), 32.0);
    const SheetArea* white = wideSheet->Area("WhitePatch");
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->left, 0.0);
    EXPECT_EQ(white->width, 32.0);
    const Rgb bg = CSheet::Background(), paper = wideSheet->Paper();
    const struct {
        double x, y;
        bool narrowOnPaper, wideOnPaper, black;
    } places[] = {
        {-0.3, 8.0, false, true, false},   // beside the left edge, white patch row
        {32.3, 8.0, false, true, false},   // beside the right edge
        {-0.3, 12.0, false, true, true},   // the black patch runs on
        {-0.6, 8.0, false, false, false},  // beyond the wide paper
        {16.0, 8.0, true, true, false},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const Rgb n = narrowSheet->Mean(p.x, p.x + 0.01, p.y, p.y + 0.01);
        const Rgb w = wideSheet->Mean(p.x, p.x + 0.01, p.y, p.y + 0.01);
        EXPECT_NEAR(n.g, p.narrowOnPaper ? paper.g : bg.g, 1e-9);
        if (!p.wideOnPaper)
            EXPECT_NEAR(w.g, bg.g, 1e-9);
        else if (p.black)
            EXPECT_LT(w.g, 0.2);
        else
            EXPECT_NEAR(w.g, paper.g, 1e-9);
    }
    // Camera A's first light pixel (sheet x -0.1) and camera D's last (32.1).
    const COpticalModel narrow(ExactConfig(), narrowSheet), wider(ExactConfig(), wideSheet);
    LineRequest r;
    r.row = 8.0;
    const SensorState s = narrow.DefaultState();
    const auto a = Render(narrow, r, s), b = Render(wider, r, s);
    const CameraLayout l = narrow.Layout(0, 300);
    for (const auto& [camera, pixel] : {std::pair{0, l.light.first}, std::pair{3, l.light.second - 1}}) {
        SCOPED_TRACE(camera);
        const int dark = At(narrow, a, r, camera, pixel, 1), lit = At(wider, b, r, camera, pixel, 1);
        EXPECT_GT(lit - dark, 100) << "dark " << dark << ", lit " << lit;
    }
}

// The stitch wire families' sensor: after the light only the white patch and
// the dark tail, the rest of the sensor as with the black patch; a line read
// from a camera's end inwards is dark in the tail, then bright up to the
// field.
TEST(OpticalSensor, StitchWireSensorEndsWithTheWhitePatchAndTheTail) {
    OpticsConfig config;
    const auto sheet = CSheet::Make(SheetKind::Calibration, config.cameras * config.cameraInch);
    const COpticalModel usual(config, sheet);
    config.endBlackPatch = false;
    const COpticalModel wire(config, sheet);
    const int dpi = config.opticalDpi;
    const CameraLayout a = usual.Layout(0, dpi), b = wire.Layout(0, dpi);
    EXPECT_GT(a.blackPatch.second, a.blackPatch.first);
    EXPECT_EQ(b.blackPatch.first, b.blackPatch.second);
    EXPECT_EQ(b.leadIn, a.leadIn);
    EXPECT_EQ(b.light, a.light);
    EXPECT_EQ(b.whitePatch.first, b.light.second);
    EXPECT_EQ(b.whitePatch.second - b.whitePatch.first, a.whitePatch.second - a.whitePatch.first);
    EXPECT_EQ(b.tail.second - b.tail.first, a.tail.second - a.tail.first);
    EXPECT_EQ(b.pixels, b.tail.second);
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.cameraMode = true;
    r.colour = true;
    r.row = 9.0;
    std::vector<std::uint8_t> line(static_cast<size_t>(wire.LineBytes(r)));
    wire.RenderLine(r, wire.DefaultState(), line);
    for (int c = 0; c < config.cameras; ++c) {
        SCOPED_TRACE(c);
        const auto green = [&](int p) { return static_cast<int>(line[static_cast<size_t>((c * b.pixels + p) * 3 + 1)]); };
        for (int p = b.tail.first; p < b.tail.second; ++p)
            EXPECT_LT(green(p), 20) << p;
        for (int p = b.light.second - 5; p < b.whitePatch.second; ++p)
            EXPECT_GE(green(p), 20) << p;
    }
}

// A page line through a column correction is drawn from the columns' places
// the model keeps for a scan: every line of a scan, and of a scan after
// others, equals the line a fresh model draws; a correction of the same
// content in a new object, another correction, another window or page range
// give what a fresh model gives for them.
TEST(OpticalModel, PageLinesThroughAColumnCorrectionAreThoseOfAFreshModel) {
    OpticsConfig c;  // noise, offsets, tilt and distortion as configured
    c.cameras = 3;
    c.cameraInch = 2.0;
    c.xScaleErrorPercent = {0.2, 0.0, -0.1};
    const auto sheet = CSheet::Make(SheetKind::Check, c.cameras * c.cameraInch);
    auto correction = [&](double scale, double factor) {
        auto cc = std::make_shared<PageColumnCorrection>();
        cc->scale = scale;
        for (int k = 0; k < c.cameras; ++k)
            cc->lens[static_cast<std::size_t>(k)] = {{0, factor + 40 * k}, {300, 100000.0 - 30 * k}, {500, 100020}};
        return cc;
    };
    const COpticalModel kept(c, sheet);
    const SensorState state = kept.DefaultState();
    LineRequest r;
    r.cameraMode = false;
    r.dpiX = r.dpiY = 300;
    r.windowWidth = kept.WidthInch();
    r.scan = 3;
    struct Scan {
        std::shared_ptr<const PageColumnCorrection> columns;
        double windowX;
        int stopShift;  // moves every camera's page stop
    };
    const auto first = correction(1.0012, 100050);
    const Scan scans[] = {{first, 0.0, 0},       {first, 0.0, 0},  {correction(1.0012, 100050), 0.0, 0},
                          {correction(0.9985, 99970), 0.0, 0},     {first, 0.25, 0}, {first, 0.0, -3}};
    std::vector<std::uint8_t> previous;
    int changed = 0;
    for (const Scan& scan : scans) {
        r.columns = scan.columns;
        r.windowX = scan.windowX;
        r.startStop.clear();
        for (int k = 0; k < c.cameras; ++k) {
            const auto ss = kept.PageStartStop(k, r.dpiX);
            r.startStop.push_back({ss.first, ss.second + scan.stopShift});
        }
        std::vector<std::uint8_t> scanLines;
        for (std::uint64_t line = 0; line < 6; ++line) {
            r.line = line;
            r.row = 17.5 + static_cast<double>(line) / r.dpiY;  // the check sheet's ruler
            const COpticalModel fresh(c, sheet);
            const auto drawn = Render(kept, r, state);
            ASSERT_EQ(drawn, Render(fresh, r, state)) << "line " << line;
            scanLines.insert(scanLines.end(), drawn.begin(), drawn.end());
        }
        changed += !previous.empty() && scanLines != previous;
        previous = scanLines;
    }
    // The corrections, windows and ranges do move the page (the scans are not all alike).
    EXPECT_GE(changed, 3);
}
