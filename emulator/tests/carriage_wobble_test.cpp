// The carriage wobble of a test station's transport (carriage_wobble.h): a
// page-mode window over the check sheet's black patch, scanned with and
// without the wobble; each edge of the patch lies where the wobble's truth
// moves it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "emulated_scanner.h"
#include "emulator/carriage_wobble.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"

using namespace qlnemu;

namespace {

std::array<std::uint8_t, 16> Cdb(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 16> a{};
    std::size_t i = 0;
    for (auto b : bytes) a[i++] = b;
    return a;
}

void Put(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) d[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - k)));
}

struct Station {
    explicit Station(const optics::CarriageWobble& wobble) {
        ScannerSettings s;
        s.serial = "OPTICS000001";
        s.optics.noise = false;
        s.optics.sheet = optics::SheetKind::Check;
        s.optics.carriageWobble = wobble;
        EXPECT_TRUE(ApplyOpticsPreset("cis-current", s));
        scanner = std::make_unique<CEmulatedScanner>(0, s, 1000);
    }
    std::uint8_t Run(std::array<std::uint8_t, 16> area, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>* in = nullptr) {
        Requester who;
        who.connection = 1;
        const Plan p = scanner->Begin(who, area);
        if (in) *in = p.dataIn;
        std::uint8_t status = p.first[9];
        if (p.expectData && status == 0) {
            CommandLogEntry log;
            status = scanner->Finish(who, area, data, log)[9];
        }
        return status;
    }
    // A gray page-mode window (inches) scanned at dpi; its picture.
    std::vector<std::uint8_t> Scan(double x, double width, double y, double length, int dpi, int& pixels) {
        auto position = Cdb({0x31, 0x02});
        EXPECT_EQ(Run(position, {}), 0);
        std::vector<std::uint8_t> d(100, 0);
        d[7] = 92;
        Put(d, 10, static_cast<std::uint32_t>(dpi), 2);
        Put(d, 12, static_cast<std::uint32_t>(dpi), 2);
        Put(d, 14, static_cast<std::uint32_t>(std::lround(x * 1200)), 4);
        Put(d, 18, static_cast<std::uint32_t>(std::lround(y * 1200)), 4);
        Put(d, 22, static_cast<std::uint32_t>(std::lround(width * 1200)), 4);
        Put(d, 26, static_cast<std::uint32_t>(std::lround(length * 1200)), 4);
        d[33] = 2;
        d[34] = 8;
        auto window = Cdb({0x24});
        window[8] = static_cast<std::uint8_t>(d.size());
        EXPECT_EQ(Run(window, d), 0);
        EXPECT_EQ(Run(Cdb({0x1B, 0, 0, 0, 1}), {0}), 0);
        pixels = static_cast<int>(std::lround(width * dpi));
        const auto lines = static_cast<std::uint32_t>(std::lround(length * dpi));
        auto read = Cdb({0x28, 0, 0});
        const std::uint32_t bytes = lines * static_cast<std::uint32_t>(pixels);
        read[6] = static_cast<std::uint8_t>(bytes >> 16), read[7] = static_cast<std::uint8_t>(bytes >> 8),
        read[8] = static_cast<std::uint8_t>(bytes);
        std::vector<std::uint8_t> picture;
        EXPECT_EQ(Run(read, {}, &picture), 0);
        EXPECT_EQ(picture.size(), bytes);
        return picture;
    }
    std::unique_ptr<CEmulatedScanner> scanner;
};

// The column's mean over the picture's width per line.
std::vector<double> Profile(const std::vector<std::uint8_t>& picture, int pixels) {
    std::vector<double> p(picture.size() / static_cast<std::size_t>(pixels), 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (int x = 0; x < pixels; ++x) p[i] += picture[i * static_cast<std::size_t>(pixels) + static_cast<std::size_t>(x)];
        p[i] /= pixels;
    }
    return p;
}

// The lines (fractional) where the profile crosses the middle of its
// extremes, in order.
std::vector<double> Crossings(const std::vector<double>& p) {
    double lo = p[0], hi = p[0];
    for (double v : p) lo = std::min(lo, v), hi = std::max(hi, v);
    const double mid = (lo + hi) / 2;
    std::vector<double> at;
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        if ((p[i] - mid) * (p[i + 1] - mid) < 0)
            at.push_back(static_cast<double>(i) + (mid - p[i]) / (p[i + 1] - p[i]));
    return at;
}

}  // namespace

TEST(CarriageWobble, TheDisplacementIsTheSineOfTheLine) {
    struct Case {
        double a, period;
        std::uint64_t line;
        double rows;
    } cases[] = {
        {2, 200, 0, 0},       {2, 200, 50, 2},          {2, 200, 150, -2},  {2, 200, 200, 0},
        {1.5, 80, 10, 1.5 * std::sqrt(0.5)}, {2, 200, 1000050, 2},  // far into a scan, as near
        {0, 200, 50, 0},      {2, 0, 50, 0},            {2, -10, 50, 0},    // no wobble
    };
    for (const Case& c : cases) {
        const optics::CarriageWobble w{c.a, c.period};
        EXPECT_NEAR(w.RowsAt(c.line), c.rows, 1e-9) << c.a << " " << c.period << " " << c.line;
        EXPECT_EQ(w.On(), c.a != 0 && c.period > 0);
    }
}

TEST(CarriageWobble, AMovingWindowShowsEachEdgeWhereTheWobbleMovesIt) {
    // The black patch (9.5 to 11.5 inches) in a window from 9.3 inches.
    const int dpi = 300;
    int pixels = 0;
    Station even(optics::CarriageWobble{});
    const std::vector<double> truth = Crossings(Profile(even.Scan(3.0, 0.5, 9.3, 2.4, dpi, pixels), pixels));
    ASSERT_EQ(truth.size(), 2u);
    EXPECT_NEAR(truth[1] - truth[0], 2.0 * dpi, 1.0);
    struct Case {
        double a, period;
    } cases[] = {{2, 200}, {1.5, 97}, {-3, 50}, {0.5, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.period);
        const optics::CarriageWobble wobble{c.a, c.period};
        Station st(wobble);
        const std::vector<double> seen = Crossings(Profile(st.Scan(3.0, 0.5, 9.3, 2.4, dpi, pixels), pixels));
        ASSERT_EQ(seen.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            // The line e shows the sheet row e + A sin(2 pi e / P): where the even scan had its
            // edge (within the crossings' interpolation over a blurred edge).
            const double e = seen[k];
            EXPECT_NEAR(e + c.a * std::sin(2 * std::numbers::pi * e / c.period), truth[k], 0.15) << k;
            // And the edge did move (unless the sine is near 0 there).
            const double shift = c.a * std::sin(2 * std::numbers::pi * truth[k] / c.period);
            if (std::fabs(shift) > 0.5) EXPECT_GT(std::fabs(e - truth[k]), 0.3) << k;
        }
    }
}
