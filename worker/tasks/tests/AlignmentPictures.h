// Stitch-area pictures of the sheet's ruler, horizontal line and slanted
// lines as two cameras see them around their border: the left camera's
// columns 0 .. B - 1 and the right camera's B .. 2B - 1, the right camera
// moved by a chosen stitching (sheet columns both cameras see) and alignment
// (lines it is shifted down).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "pictures/Picture.h"

namespace alignmenttest {

inline constexpr int kWhite = 240;
inline constexpr int kBlack = 20;

struct StripLayout {
  int res = 254;
  // Columns of each camera (B).
  int cameraPixels = 254;
  // Sheet columns both cameras see (negative: columns neither sees).
  int stitch = 0;
  // Rows the right camera's picture is moved down.
  double align = 0.0;
  // Sheet columns of the centimetre ticks (left edge of each tick).
  std::vector<double> ticks = {40, 140, 240, 340, 440, 540};
  bool horizontalLine = true;
  bool slantedLines = true;
  int slantedCount = 8;
  // The slanted lines the left or right camera misses at their top (its
  // first lines cut away).
  int dropLeft = 0;
  int dropRight = 0;
  // Added, in the right camera only, to the rows of the slanted lines
  // k = 0, 2, 4 ... (a zig-zag between the cameras).
  double zigzag = 0.0;
  int height = 0;  // 0: 1.8 inch
  int stitchArea = 0;
};

// The sheet: rows and columns in pixels at the strip's resolution.
class Sheet {
 public:
  explicit Sheet(const StripLayout& s) : m_s(s) {
    const double mm = s.res / 25.4;
    m_lineTop = 0.6 * s.res;
    m_lineBottom = m_lineTop + 0.8 * mm;
    const double centre = (m_lineTop + m_lineBottom) / 2.0;
    m_tickTop = centre - 7.5 * mm;
    m_tickBottom = centre - 2.5 * mm;
    m_tickWidth = std::max(2.0, s.res / 127.0);
    m_slantTop = centre + 0.15 * s.res;
    m_pitch = 0.1 * s.res;
    m_slantWidth = 0.02 * s.res;
    m_border = s.cameraPixels - 0.5;
  }

  // Darkness 0 .. 1 of the sheet over the pixel square at (x, y).
  double Dark(double x, double y, int side) const {
    return std::min(LineAndTicks(x, y) + Slanted(x, y, side), 1.0);
  }
  double LineAndTicks(double x, double y) const { return RowLine(y) + TickColumns(x) * TickRow(y); }
  double RowLine(double y) const { return m_s.horizontalLine ? Overlap(y, y + 1.0, m_lineTop, m_lineBottom) : 0.0; }
  double TickRow(double y) const { return Overlap(y, y + 1.0, m_tickTop, m_tickBottom); }
  double TickColumns(double x) const {
    double dark = 0.0;
    for (const double t : m_s.ticks)
      dark += Overlap(x, x + 1.0, t, t + m_tickWidth);
    return dark;
  }
  bool NearBorder(double x) const { return m_s.slantedLines && std::fabs(x + 0.5 - m_border) <= 0.1 * m_s.res; }
  double Slanted(double x, double y, int side) const {
    if (!NearBorder(x))
      return 0.0;
    const int drop = side == 0 ? m_s.dropLeft : m_s.dropRight;
    // 45 degrees: one row down per column to the right.
    const double yc = y + 0.5 - (x + 0.5 - m_border);
    double dark = 0.0;
    for (int k = drop; k < m_s.slantedCount; ++k) {
      const double top = m_slantTop + k * m_pitch + (side == 1 && k % 2 == 0 ? m_s.zigzag : 0.0);
      dark += Overlap(yc - 0.5, yc + 0.5, top, top + m_slantWidth);
    }
    return dark;
  }

  double LineCentre() const { return (m_lineTop + m_lineBottom) / 2.0; }

 private:
  static double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  }

  StripLayout m_s;
  double m_lineTop, m_lineBottom, m_tickTop, m_tickBottom, m_tickWidth, m_slantTop, m_pitch, m_slantWidth,
      m_border;
};

inline uint8_t Gray(double dark) { return static_cast<uint8_t>(std::lround(kWhite - dark * (kWhite - kBlack))); }

// The picture of the strip; the camera pixel counts as the stitch-area scan
// sets them for its area.
inline bool DrawStrip(const StripLayout& s, CPicture& p) {
  const int B = s.cameraPixels;
  const int w = 2 * B;
  const int h = s.height > 0 ? s.height : static_cast<int>(1.8 * s.res);
  if (!p.CreateFilled(s.res, w, h, PIC_GRAY, kWhite, kWhite, kWhite))
    return false;
  const Sheet sheet(s);
  const double whole = std::floor(s.align);
  const double frac = s.align - whole;
  // Rows and columns of the sheet apart: a pixel away from the slanted
  // lines is its row's line plus its column's ticks.
  const int shiftRows = static_cast<int>(whole);
  const int rowFirst = std::min(0, -shiftRows) - 2;
  const int rows = h + std::abs(shiftRows) + 4;
  std::vector<double> line(static_cast<size_t>(rows)), tickRow(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    line[static_cast<size_t>(i)] = sheet.RowLine(rowFirst + i);
    tickRow[static_cast<size_t>(i)] = sheet.TickRow(rowFirst + i);
  }
  const auto plain = [&](int sy, double ticks) {
    const auto i = static_cast<size_t>(sy - rowFirst);
    return std::min(line[i] + ticks * tickRow[i], 1.0);
  };
  for (int x = 0; x < w; ++x) {
    const int side = x < B ? 0 : 1;
    const int sx = side == 0 ? x : x - s.stitch;
    const double ticks = sheet.TickColumns(sx);
    const bool near = sheet.NearBorder(sx);
    for (int y = 0; y < h; ++y) {
      double dark;
      if (side == 0) {
        dark = near ? sheet.Dark(sx, y, 0) : plain(y, ticks);
      } else {
        const int sy = y - shiftRows;
        const double a = near ? sheet.Dark(sx, sy, 1) : plain(sy, ticks);
        const double b = near ? sheet.Dark(sx, sy - 1, 1) : plain(sy - 1, ticks);
        dark = (1.0 - frac) * a + frac * b;
      }
      p.m_Buffer[static_cast<int64_t>(y) * w + x] = Gray(dark);
    }
  }
  for (int c = 0; c < 8; ++c)
    p.SetCameraPixels(c, 0);
  p.SetCameraPixels(s.stitchArea, B);
  p.SetCameraPixels(s.stitchArea + 1, B);
  return true;
}

}  // namespace alignmenttest
