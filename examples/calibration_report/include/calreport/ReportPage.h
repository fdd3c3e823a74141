// The calibration report at a glance: one page (A4 landscape at screen
// resolution) with the plots of what the calibration did, drawn from the
// before and after measurements against the truth: per colour the white and
// the black area's column means of every camera against the target band,
// the joins, every camera's IT8 chart as scanned with each patch's
// CIEDE2000 as a colour scale, and the report's figures with their goals'
// pass and fail marks. The page measures nothing of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "calreport/CalibrationReport.h"

namespace qln::calreport {

inline constexpr int kPageWidth = 1123;  // A4 landscape at 96 dpi
inline constexpr int kPageHeight = 794;

struct PageBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// One plot of the page: its frame, its units and how many values of the
// before and the after measurement it draws (0: that side has none).
struct PagePlot {
  std::string name;  // "white red", "black blue", "joins", "IT8 B after", ...
  PageBox box;
  std::string xUnit, yUnit;
  std::size_t points[2] = {0, 0};  // before, after
  bool band = false;               // draws the goal's band
};

// One figure of the page's table and its goal's mark per side.
struct PageMark {
  std::string figure;   // "A white", "AB join", ...
  std::string text[2];  // the value as shown, "-" when not measured
  bool measured[2] = {false, false};
  bool passed[2] = {false, false};
};

struct ReportPageInput {
  const Measurement* before = nullptr;
  const Measurement* after = nullptr;
  Truth truth;
  Goals goals;
  // Every camera's chart (its patches' places), for the IT8 thumbnails.
  std::vector<It8Chart> charts;
  std::string date;  // as the title names it
};

struct ReportPageLayout {
  int width = kPageWidth, height = kPageHeight;
  std::string title;
  bool met = false;  // the after measurement meets every goal
  std::vector<PagePlot> plots;
  PageBox table;
  std::vector<PageMark> marks;
};

// Where everything of the page goes and what it shows.
ReportPageLayout LayOutReportPage(const ReportPageInput& input);

// The page as a PNG and a PDF (either path may be empty), each written
// atomically; false with the reason. `layout` (may be null) gets the page's
// layout.
bool WriteReportPage(const ReportPageInput& input, const std::string& pngPath, const std::string& pdfPath,
                     ReportPageLayout* layout, std::string& error);

}  // namespace qln::calreport
