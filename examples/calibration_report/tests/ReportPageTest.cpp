// The report page from a fixed before and after: where its plots go, that
// every plot draws its data, the figures' pass and fail marks, the files;
// and the measurement file keeping what the page plots.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "calreport/CalibrationReport.h"
#include "calreport/ReportPage.h"

namespace qln::calreport {
namespace {

constexpr int kPageTestPatches = 288;

// A station's before (levels off target, ranges 3 pixels early, joins
// showing sheet twice, the chart 8 dE off) and after (on target, the
// truth's ranges, joins within a pixel, the chart where the colour calibration reaches).
struct PageFixture {
  Truth truth;
  std::vector<It8Chart> charts;
  Measurement before, after;
};

Measurement PageSide(const Truth& t, bool after) {
  Measurement m;
  m.label = after ? "after" : "before";
  m.scanner = "Test Scanner 44";
  m.preset = t.preset;
  m.seed = t.seed;
  m.dpi = m.rangeDpi = t.dpi;
  m.cameras = t.cameras;
  for (int c = 0; c < t.cameras; ++c) {
    const auto& r = t.ranges[static_cast<std::size_t>(c)];
    m.ranges.push_back({c, after ? r.first : r.first - 3, r.second, 0});
    for (int k = 0; k < kColours; ++k) {
      LevelColumns means;
      means.camera = c;
      means.colour = k;
      // The page's columns: the cameras side by side.
      means.firstColumn = c * (r.second - r.first) + 8;
      const int columns = r.second - r.first - 16;
      for (int x = 0; x < columns; ++x) {
        // Before: falling off towards the camera's ends by 8 levels.
        const double edge = std::fabs(x - columns / 2.0) / (columns / 2.0);
        means.white.push_back(t.whiteTarget[static_cast<std::size_t>(k)] - (after ? 0.3 * (x % 3) : 8 * edge + 3));
        means.black.push_back(t.blackTarget[static_cast<std::size_t>(k)] + (after ? 0.2 : 4 * edge + 2));
      }
      ChannelLevels l;
      l.camera = c;
      l.colour = k;
      double sum = 0;
      for (const double v : means.white)
        sum += v;
      l.white = sum / static_cast<double>(means.white.size());
      l.black = t.blackTarget[static_cast<std::size_t>(k)] + (after ? 0.2 : 4);
      l.flatness = TrimmedDeviation(means.white);
      l.spread = PercentileRange(means.white);
      m.levels.push_back(l);
      m.columns.push_back(std::move(means));
    }
    if (c + 1 < t.cameras)
      m.joins.push_back(after ? 0.25 * (c % 2 == 0 ? 1 : -1) : 3.0 + c);
    // After: the colour calibration's truth on the spectral model, a hair off.
    m.deltaE.push_back({c, after ? t.it8CalibratedMean + 0.1 : 8.0, after ? t.it8CalibratedMaximum - 0.5 : 19.0});
    std::vector<std::array<double, 3>> rgb;
    std::vector<double> each;
    for (int i = 0; i < kPageTestPatches; ++i) {
      rgb.push_back({static_cast<double>(i % 256), 128.0, static_cast<double>(255 - i % 256)});
      each.push_back((after ? 2.0 : 8.0) + (i % 7) * 0.1);
    }
    m.it8Patches.push_back(rgb);
    m.it8PatchDeltaE.push_back(each);
  }
  m.it8Measured = true;
  return m;
}

PageFixture MakePageFixture() {
  PageFixture f;
  std::string error;
  EXPECT_TRUE(TruthOf("cis-level", 3, 300, f.truth, error)) << error;
  EXPECT_TRUE(It8ChartsOf("cis-level", 3, f.charts, error)) << error;
  f.before = PageSide(f.truth, false);
  f.after = PageSide(f.truth, true);
  return f;
}

ReportPageInput PageInputOf(const PageFixture& f) {
  ReportPageInput in;
  in.before = &f.before;
  in.after = &f.after;
  in.truth = f.truth;
  in.charts = f.charts;
  in.date = "2026-12-31 03:50";
  return in;
}

const PagePlot* FindPlot(const ReportPageLayout& layout, const std::string& name) {
  for (const auto& p : layout.plots)
    if (p.name == name)
      return &p;
  return nullptr;
}

const PageMark* FindMark(const ReportPageLayout& layout, const std::string& figure) {
  for (const auto& m : layout.marks)
    if (m.figure == figure)
      return &m;
  return nullptr;
}

bool Inside(const PageBox& b, int width, int height) {
  return b.x >= 0 && b.y >= 0 && b.width > 40 && b.height > 40 && b.x + b.width <= width && b.y + b.height <= height;
}

bool Overlap(const PageBox& a, const PageBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(ReportPage, EveryPlotHasItsPlaceAndItsData) {
  const PageFixture f = MakePageFixture();
  ASSERT_GE(f.truth.cameras, 2);
  const ReportPageLayout layout = LayOutReportPage(PageInputOf(f));
  EXPECT_EQ(layout.width, kPageWidth);
  EXPECT_EQ(layout.height, kPageHeight);
  // Six level plots, the joins, every camera's chart before and after.
  ASSERT_EQ(layout.plots.size(), 7u + 2u * static_cast<std::size_t>(f.truth.cameras));
  std::vector<PageBox> boxes{layout.table};
  for (const auto& p : layout.plots)
    boxes.push_back(p.box);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_TRUE(Inside(boxes[i], layout.width, layout.height)) << i;
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << i << " " << j;
  }
  for (const char* area : {"white", "black"})
    for (int k = 0; k < kColours; ++k) {
      const PagePlot* p = FindPlot(layout, std::string(area) + " " + ColourName(k));
      ASSERT_NE(p, nullptr) << area << k;
      std::size_t columns = 0;
      for (int c = 0; c < f.truth.cameras; ++c)
        columns += f.after.Columns(c, k)->white.size();
      EXPECT_EQ(p->points[0], columns) << p->name;
      EXPECT_EQ(p->points[1], columns) << p->name;
      EXPECT_TRUE(p->band) << p->name;
      EXPECT_FALSE(p->xUnit.empty());
      EXPECT_FALSE(p->yUnit.empty());
    }
  const PagePlot* joins = FindPlot(layout, "joins");
  ASSERT_NE(joins, nullptr);
  EXPECT_EQ(joins->points[0], static_cast<std::size_t>(f.truth.cameras - 1));
  EXPECT_EQ(joins->points[1], static_cast<std::size_t>(f.truth.cameras - 1));
  for (int c = 0; c < f.truth.cameras; ++c) {
    const PagePlot* before = FindPlot(layout, "IT8 " + CameraName(c) + " before");
    const PagePlot* after = FindPlot(layout, "IT8 " + CameraName(c) + " after");
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(before->points[0], static_cast<std::size_t>(kPageTestPatches));
    EXPECT_EQ(after->points[1], static_cast<std::size_t>(kPageTestPatches));
  }
}

TEST(ReportPage, FiguresCarryTheirGoalsMarksAndTheTitleTheResult) {
  PageFixture f = MakePageFixture();
  ReportPageLayout layout = LayOutReportPage(PageInputOf(f));
  EXPECT_NE(layout.title.find("Test Scanner 44"), std::string::npos) << layout.title;
  EXPECT_NE(layout.title.find("cis-level"), std::string::npos) << layout.title;
  EXPECT_NE(layout.title.find("2026-12-31 03:50"), std::string::npos) << layout.title;
  EXPECT_NE(layout.title.find("every goal met"), std::string::npos) << layout.title;
  EXPECT_TRUE(layout.met);
  // Four figures a camera, one a join.
  EXPECT_EQ(layout.marks.size(), 4u * static_cast<std::size_t>(f.truth.cameras) + f.truth.cameras - 1u);
  struct Case {
    std::string figure;
    bool before, after;
  };
  const std::vector<Case> cases = {
      {"A white |level - target|", false, true}, {"B flatness", false, true},
      {"A start/stop, pixels", false, true},     {"B IT8 mean dE2000", false, true},
      {"AB join, pixels twice", false, true},
  };
  for (const auto& c : cases) {
    const PageMark* m = FindMark(layout, c.figure);
    ASSERT_NE(m, nullptr) << c.figure;
    EXPECT_TRUE(m->measured[0] && m->measured[1]) << c.figure;
    EXPECT_EQ(m->passed[0], c.before) << c.figure;
    EXPECT_EQ(m->passed[1], c.after) << c.figure;
  }
  EXPECT_EQ(FindMark(layout, "AB join, pixels twice")->text[0], "+3.00");
  // Every mark as the goals check gives it: the after side passes all, the
  // before side misses at least what the marks show.
  std::size_t failedBefore = 0;
  for (const auto& m : layout.marks) {
    EXPECT_TRUE(m.passed[1]) << m.figure;
    failedBefore += m.passed[0] ? 0 : 1;
  }
  EXPECT_GE(CheckGoals(f.before, f.truth, Goals{}).misses.size(), failedBefore);
  // One camera's chart off after: its mark fails and so does the title.
  f.after.deltaE[1].mean = 7.5;
  layout = LayOutReportPage(PageInputOf(f));
  EXPECT_FALSE(FindMark(layout, "B IT8 mean dE2000")->passed[1]);
  EXPECT_FALSE(layout.met);
  // (beyond the delta E check's limit and the calibration's truth)
  EXPECT_NE(layout.title.find("2 goals missed"), std::string::npos) << layout.title;
  // Within the check's limit but not where the colour calibration reaches
  // on the model: the mark fails too.
  f.after.deltaE[1].mean = f.truth.it8CalibratedMean + 1.0;
  layout = LayOutReportPage(PageInputOf(f));
  EXPECT_FALSE(FindMark(layout, "B IT8 mean dE2000")->passed[1]);
  EXPECT_NE(layout.title.find("1 goals missed"), std::string::npos) << layout.title;
  f.after.deltaE[1].mean = 7.5;
  // A file of before the patches and column means were kept: those plots
  // are empty, the figures still there.
  f.before.it8PatchDeltaE.clear();
  f.before.it8Patches.clear();
  for (auto& l : f.before.columns)
    l.white.clear();
  f.before.joins.clear();
  layout = LayOutReportPage(PageInputOf(f));
  EXPECT_EQ(FindPlot(layout, "IT8 A before")->points[0], 0u);
  EXPECT_EQ(FindPlot(layout, "white red")->points[0], 0u);
  EXPECT_GT(FindPlot(layout, "black red")->points[0], 0u);
  EXPECT_EQ(FindPlot(layout, "joins")->points[0], 0u);
  EXPECT_FALSE(FindMark(layout, "AB join, pixels twice")->measured[0]);
  EXPECT_EQ(FindMark(layout, "AB join, pixels twice")->text[0], "-");
  EXPECT_TRUE(FindMark(layout, "A IT8 mean dE2000")->measured[0]);
}

TEST(ReportPage, WritesThePngAndThePdf) {
  const PageFixture f = MakePageFixture();
  const auto folder = std::filesystem::temp_directory_path() / ("qln-report-page-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string png = (folder / "report.png").string(), pdf = (folder / "report.pdf").string();
  ReportPageLayout layout;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteReportPage(PageInputOf(f), png, pdf, &layout, error)) << error;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("page_seconds", std::to_string(seconds));
  std::printf("the report page written in %.2f s\n", seconds);
  const QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), kPageWidth);
  EXPECT_EQ(image.height(), kPageHeight);
  EXPECT_LT(std::filesystem::file_size(png), 1u << 20);
  // The before and after colours are both on the page (what the legend
  // and the lines draw), and the title's colour says the result.
  auto has = [&](QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
          return true;
    return false;
  };
  EXPECT_TRUE(has(qRgb(217, 95, 2)));
  EXPECT_TRUE(has(qRgb(31, 119, 180)));
  std::ifstream in(pdf, std::ios::binary);
  const std::string head(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(head.rfind("%PDF", 0), 0u);
  EXPECT_GT(head.size(), 1000u);
  // An unwritable place is an error, and the old page stays.
  EXPECT_FALSE(WriteReportPage(PageInputOf(f), (folder / "no-such" / "p.png").string(), "", nullptr, error));
  EXPECT_FALSE(error.empty());
  if (const char* keep = std::getenv("QLN_REPORT_PAGE_KEEP"))
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(folder);
}

TEST(ReportPage, TheMeasurementFileKeepsWhatThePagePlots) {
  const PageFixture f = MakePageFixture();
  Measurement back;
  std::string error;
  const std::string text = MeasurementToIni(f.before);
  ASSERT_TRUE(MeasurementFromIni(text, back, error)) << error;
  ASSERT_EQ(back.columns.size(), f.before.columns.size());
  for (std::size_t i = 0; i < back.columns.size(); ++i) {
    const LevelColumns& a = back.columns[i];
    const LevelColumns& b = f.before.columns[i];
    EXPECT_EQ(a.camera, b.camera);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.firstColumn, b.firstColumn);
    ASSERT_EQ(a.white.size(), b.white.size());
    ASSERT_EQ(a.black.size(), b.black.size());
    for (std::size_t x = 0; x < a.white.size(); x += 97) {
      EXPECT_NEAR(a.white[x], b.white[x], 0.005);
      EXPECT_NEAR(a.black[x], b.black[x], 0.005);
    }
  }
  ASSERT_EQ(back.it8PatchDeltaE.size(), f.before.it8PatchDeltaE.size());
  ASSERT_EQ(back.it8Patches.size(), f.before.it8Patches.size());
  EXPECT_NEAR(back.it8PatchDeltaE[1][5], f.before.it8PatchDeltaE[1][5], 0.005);
  EXPECT_NEAR(back.it8Patches[1][200][2], f.before.it8Patches[1][200][2], 0.05);
  // Lists that are not the measurement's are refused, with the section named.
  // The text with the first line of `key` given `value`; empty when there
  // is no such line.
  auto replaced = [&](const std::string& key, const std::string& value) {
    std::string out, line;
    std::istringstream lines(text);
    bool done = false;
    while (std::getline(lines, line)) {
      if (!done && line.rfind(key + " = ", 0) == 0) {
        line = key + " = " + value + "\r";
        done = true;
      }
      out += line + "\n";
    }
    return done ? out : std::string();
  };
  struct Bad {
    std::string key, value;
  };
  const std::vector<Bad> bad = {
      {"redWhiteColumns", "240 241 x 242"}, {"redWhiteColumns", "240 nan 241"}, {"redWhiteColumns", "240 300"},
      {"redBlackColumns", "10 11"},         {"redFirstColumn", "-4"},           {"It8PatchDeltaE", "1 2 3"},
      {"It8PatchRgb", "1e999"},
  };
  for (const auto& b : bad) {
    const std::string damaged = replaced(b.key, b.value);
    ASSERT_FALSE(damaged.empty()) << b.key;
    Measurement m;
    EXPECT_FALSE(MeasurementFromIni(damaged, m, error)) << b.key << "=" << b.value;
    EXPECT_NE(error.find("[Camera"), std::string::npos) << error;
  }
}

TEST(ReportPage, MeasureLevelsKeepsEveryColumnsMean) {
  Picture white, black;
  for (Picture* p : {&white, &black}) {
    p->width = 60;
    p->height = 4;
    p->rgb.resize(60 * 4 * 3);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 60; ++x)
      for (int k = 0; k < 3; ++k) {
        white.rgb[static_cast<std::size_t>((y * 60 + x) * 3 + k)] = static_cast<std::uint8_t>(200 + x % 10 + y);
        black.rgb[static_cast<std::size_t>((y * 60 + x) * 3 + k)] = static_cast<std::uint8_t>(10 + k + (y % 2) * 2);
      }
  std::vector<ChannelLevels> levels;
  std::vector<LevelColumns> columns;
  std::string error;
  ASSERT_TRUE(MeasureLevels(white, black, {{0, 0, 30}, {1, 30, 60}}, 5, levels, columns, error)) << error;
  ASSERT_EQ(levels.size(), 6u);
  ASSERT_EQ(columns.size(), 6u);
  const LevelColumns& b = columns[3];  // camera B, red
  EXPECT_EQ(b.camera, 1);
  EXPECT_EQ(b.colour, 0);
  EXPECT_EQ(b.firstColumn, 35);
  ASSERT_EQ(b.white.size(), 20u);
  ASSERT_EQ(b.black.size(), 20u);
  EXPECT_DOUBLE_EQ(b.white[0], 200 + 5 + 1.5);
  EXPECT_DOUBLE_EQ(b.black[7], 11.0);
  EXPECT_DOUBLE_EQ(columns[5].black[0], 13.0);
  // The levels are the columns' means.
  double sum = 0;
  for (const double v : b.white)
    sum += v;
  EXPECT_NEAR(levels[3].white, sum / 20, 1e-9);
}

}  // namespace
}  // namespace qln::calreport
