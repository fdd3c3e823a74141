// The report page through Qt's painter: the same drawing on a QImage (the
// PNG) and on a QPdfWriter (the PDF), no widgets.
#include "calreport/ReportPage.h"
#include "FileWriting.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <unistd.h>

namespace qln::calreport {
namespace {

// Draws a one-page calibration report that sets two optional measurements, before and after,
// against the truth and the goals, and writes it as PNG, PDF or both. LayOutReportPage first works
// out boxes, point counts and table marks without a painter; Draw then paints from that layout, so
// both outputs share their positions. Draw walks layout.plots with a running index, so the two
// functions must keep the same order: white levels, black levels, joins, charts before, charts
// after. Either measurement may be null, and the code that reads them skips it. WriteReportPage
// makes sure a GUI application exists before drawing.
const QColor kBefore(217, 95, 2);    // orange
const QColor kAfter(31, 119, 180);   // blue
const QColor kBand(170, 220, 170);   // the goal's band
const QColor kPass(26, 140, 60);
const QColor kFail(200, 30, 30);
// The ΔE scale runs from 0 (green) to this and beyond (red).
constexpr double kDeltaEScaleTop = 12.0;

// Side 0 is before and 1 is after, the same index as in a mark's text, measured and passed and in
// a plot's points. The pointer is null where that measurement was not given, so callers test it
// before use.
const Measurement* Side(const ReportPageInput& in, int side) { return side == 0 ? in.before : in.after; }
const char* SideName(int side) { return side == 0 ? "before" : "after"; }

// Rounds for display only; the goal checks use the unrounded value. Text beyond 63 characters is
// cut by snprintf, not written past the buffer.
std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// ------------------------------------------------------------------ figures
PageMark Named(std::string figure) {
  PageMark mark;
  mark.figure = std::move(figure);
  return mark;
}

// The table's figures per camera and join, each compared with its goal as
// the goals check compares it.
void Figures(const ReportPageInput& in, std::vector<PageMark>& marks) {
  // Each camera adds four marks, then each join adds one, so three cameras give 3 * 4 + 2 = 14
  // rows. A mark is added even when neither side measured it, which makes the row count depend on
  // the cameras alone.
  const Truth& t = in.truth;
  const Goals& g = in.goals;
  for (int c = 0; c < t.cameras; ++c) {
    PageMark white = Named(CameraName(c) + " white |level - target|"), flat = Named(CameraName(c) + " flatness"),
             position = Named(CameraName(c) + " start/stop, pixels"), it8 = Named(CameraName(c) + " IT8 mean dE2000");
    for (int side = 0; side < 2; ++side) {
      const Measurement* m = Side(in, side);
      // Positions in pixels compare only at the same resolution and camera count. A side that
      // differs in either is skipped and ends up with dashes, not with failed goals.
      if (m == nullptr || m->cameras != t.cameras || m->rangeDpi != t.dpi)
        continue;
      // The worst colour decides, not the mean of the colours. An absolute deviation is never
      // below 0, so -1 left in worst means that no colour had levels for this camera, and both the
      // white and the flatness cells stay unmeasured.
      double worst = -1, flatness = -1;
      for (int k = 0; k < kColours; ++k)
        if (const ChannelLevels* l = m->Level(c, k)) {
          worst = std::max(worst, std::fabs(l->white - t.whiteTarget[static_cast<std::size_t>(k)]));
          flatness = std::max(flatness, l->flatness);
        }
      if (worst >= 0) {
        white.measured[side] = flat.measured[side] = true;
        white.text[side] = Fixed(worst, 1);
        // Decided on the full value: a worst of 1.04 is shown as 1.0 but still misses a goal of 1.
        white.passed[side] = worst <= g.whiteLevels;
        flat.text[side] = Fixed(flatness, 2);
        flat.passed[side] = flatness <= g.flatnessLevels;
      }
      // Both lists are indexed by camera below, so they must have one entry per camera.
      if (m->ranges.size() == static_cast<std::size_t>(m->cameras) && t.ranges.size() == m->ranges.size()) {
        const auto& r = t.ranges[static_cast<std::size_t>(c)];
        // Signed offsets from the truth: a true range of 10 to 500 measured as 11 to 499 gives
        // "+1/-1". Both ends must be within the goal for the mark to pass.
        const int first = m->FirstUsed(c) - r.first, last = m->LastUsed(c) - r.second;
        position.measured[side] = true;
        position.text[side] = (first >= 0 ? "+" : "") + std::to_string(first) + "/" + (last >= 0 ? "+" : "") +
                              std::to_string(last);
        position.passed[side] = std::abs(first) <= g.positionPixels && std::abs(last) <= g.positionPixels;
      }
      if (m->it8Measured)
        for (const auto& d : m->deltaE)
          if (d.camera == c) {
            it8.measured[side] = true;
            it8.text[side] = Fixed(d.mean, 2);
            // With the spectral colour model, also the calibration's truth.
            it8.passed[side] = d.mean <= g.it8MeanDeltaE &&
                               (!t.spectralColour ||
                                (std::fabs(d.mean - t.it8CalibratedMean) <= g.it8TruthMeanDeltaE &&
                                 std::fabs(d.maximum - t.it8CalibratedMaximum) <= g.it8TruthMaximumDeltaE));
          }
    }
    for (PageMark* p : {&white, &flat, &position, &it8})
      marks.push_back(std::move(*p));
  }
  for (int j = 0; j + 1 < t.cameras; ++j) {
    PageMark join = Named(CameraName(j) + CameraName(j + 1) + " join, pixels twice");
    for (int side = 0; side < 2; ++side) {
      const Measurement* m = Side(in, side);
      if (m == nullptr || m->cameras != t.cameras || m->rangeDpi != t.dpi)
        continue;
      // N cameras have N - 1 joins. Adding 1 to the join count avoids subtracting from an unsigned
      // number, which would wrap at zero.
      if (m->joins.size() + 1 == static_cast<std::size_t>(m->cameras)) {
        const double e = m->joins[static_cast<std::size_t>(j)];
        join.measured[side] = true;
        join.text[side] = (e >= 0 ? "+" : "") + Fixed(e, 2);
        join.passed[side] = std::fabs(e) <= g.positionPixels;
      }
    }
    marks.push_back(std::move(join));
  }
  // Text is still empty exactly where a side was skipped above. The dash fills the cell, while
  // measured stays false, so DrawTable puts no tick or cross beside it.
  for (auto& mark : marks)
    for (auto& text : mark.text)
      if (text.empty())
        text = "-";
}

// ------------------------------------------------------------------ plots
// Round steps (1, 2, 5 times a power of ten) about `count` to the range.
double TickStep(double low, double high, int count) {
  // A count below 1 is taken as 1 to avoid dividing by zero.
  const double raw = (high - low) / std::max(1, count);
  // Written as a negation so that NaN is caught along with an empty range. A step of 0 would keep
  // the tick loops in DrawAxes from ever advancing.
  if (!(raw > 0))
    return 1;
  // Rounds the raw step up to the next round one. For 0 to 250 and a count of 4, raw is 62.5 and
  // power is 10; 10, 20 and 50 are too small, so the step is 100. Rounding up keeps the ticks to
  // about the count asked for.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double f : {1.0, 2.0, 5.0})
    if (raw <= f * power)
      return f * power;
  return 10 * power;
}

// Maps data values to painter positions. The vertical part is subtracted from the bottom because
// Qt's y grows downwards. Both ranges must be wider than zero, since At divides by them; DrawAxes
// sees to that.
struct Axes {
  QRectF area;  // the plot's inside
  double x0, x1, y0, y1;
  QPointF At(double x, double y) const {
    return {area.left() + (x - x0) / (x1 - x0) * area.width(), area.bottom() - (y - y0) / (y1 - y0) * area.height()};
  }
};

// The frame, ticks with their numbers, the units and the title; the inside
// of the frame is left for the data.
Axes DrawAxes(QPainter& p, const PageBox& box, const std::string& title, double x0, double x1, double y0, double y1,
              const std::string& xUnit, const std::string& yUnit, bool xTicks = true) {
  // Leaves 46 pixels at the left for the tick numbers and the turned unit, 8 at the right, 18
  // above for the title and 32 below for tick numbers and the unit.
  Axes a{QRectF(box.x + 46, box.y + 18, box.width - 54, box.height - 50), x0, x1, y0, y1};
  // An empty range is widened to 1, so that At never divides by zero; the joins plot of a single
  // camera comes here with -0.5 to -0.5.
  if (!(a.x1 > a.x0))
    a.x1 = a.x0 + 1;
  if (!(a.y1 > a.y0))
    a.y1 = a.y0 + 1;
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRectF(box.x, box.y, box.width, 16), Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(title));
  font.setBold(false);
  font.setPixelSize(9);
  p.setFont(font);
  p.setPen(QPen(QColor(120, 120, 120), 0.6));
  p.setBrush(Qt::NoBrush);
  p.drawRect(a.area);
  const double ys = TickStep(a.y0, a.y1, 4);
  // Starts at the first multiple of the step inside the range; the small slack keeps a tick at the
  // top end that rounding has pushed just past it. From -3 to 7 the step is 5 and the first tick
  // is ceil(-0.6) * 5, a negative zero, which the label would print as "-0" without the test for
  // values near 0.
  for (double y = std::ceil(a.y0 / ys) * ys; y <= a.y1 + ys * 1e-6; y += ys) {
    const QPointF q = a.At(a.x0, y);
    p.setPen(QPen(QColor(225, 225, 225), 0.5));
    p.drawLine(QPointF(a.area.left(), q.y()), QPointF(a.area.right(), q.y()));
    p.setPen(QPen(Qt::black, 0.6));
    p.drawLine(QPointF(q.x() - 3, q.y()), q);
    p.drawText(QRectF(box.x, q.y() - 6, 42, 12), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromStdString(Fixed(std::fabs(y) < ys * 1e-6 ? 0.0 : y, ys < 1 ? (ys < 0.1 ? 2 : 1) : 0)));
  }
  if (xTicks) {
    const double xs = TickStep(a.x0, a.x1, 6);
    for (double x = std::ceil(a.x0 / xs) * xs; x <= a.x1 + xs * 1e-6; x += xs) {
      const QPointF q = a.At(x, a.y0);
      p.drawLine(q, QPointF(q.x(), q.y() + 3));
      p.drawText(QRectF(q.x() - 30, q.y() + 3, 60, 11), Qt::AlignHCenter | Qt::AlignTop,
                 QString::fromStdString(Fixed(x, xs < 1 ? 1 : 0)));
    }
  }
  p.drawText(QRectF(a.area.left(), box.y + box.height - 13, a.area.width(), 12), Qt::AlignHCenter | Qt::AlignVCenter,
             QString::fromStdString(xUnit));
  // Turned a quarter to the left about the middle of the axis, so the unit reads upwards. The
  // rectangle is centred on the new origin, and restore brings back the page's coordinates for
  // what follows.
  p.save();
  p.translate(box.x + 8, a.area.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-a.area.height() / 2, -7, a.area.height(), 12), Qt::AlignCenter, QString::fromStdString(yUnit));
  p.restore();
  return a;
}

// Only the outer edges are limited to the axes, so callers set the clip to the plot's area first.
// They also draw the band before the data, which would otherwise be hidden under it.
void DrawBand(QPainter& p, const Axes& a, double low, double high, double target) {
  const QPointF top = a.At(a.x0, std::min(high, a.y1)), bottom = a.At(a.x1, std::max(low, a.y0));
  p.fillRect(QRectF(top, bottom), kBand);
  p.setPen(QPen(QColor(90, 170, 90), 0.6, Qt::DashLine));
  p.drawLine(a.At(a.x0, target), a.At(a.x1, target));
}

void DrawLegend(QPainter& p, const QPointF& at, const std::vector<std::pair<QColor, std::string>>& entries,
                const std::string& band) {
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  double x = at.x();
  for (const auto& [colour, name] : entries) {
    p.setPen(QPen(colour, 2));
    p.drawLine(QPointF(x, at.y()), QPointF(x + 14, at.y()));
    p.setPen(Qt::black);
    p.drawText(QPointF(x + 17, at.y() + 3), QString::fromStdString(name));
    // The step to the next entry is estimated from the name's length, not measured: "before" takes
    // 26 + 5.5 * 6 = 59 pixels.
    x += 26 + 5.5 * static_cast<double>(name.size());
  }
  if (!band.empty()) {
    p.fillRect(QRectF(x, at.y() - 4, 14, 8), kBand);
    p.setPen(Qt::black);
    p.drawText(QPointF(x + 17, at.y() + 3), QString::fromStdString(band));
  }
}

// The levels of one colour and area across the page: every camera's column
// means, before and after, against the target and the goal's band.
void DrawLevels(QPainter& p, const ReportPageInput& in, const PagePlot& plot, int colour, bool white) {
  const double target = (white ? in.truth.whiteTarget : in.truth.blackTarget)[static_cast<std::size_t>(colour)];
  const double tolerance = in.goals.whiteLevels;
  // The vertical range starts at twice the tolerance on both sides of the target and can only
  // grow, so the whole band stays in view even when the data is flat. The reversed horizontal
  // range marks that no columns have been seen yet.
  double x0 = 1e300, x1 = -1e300, y0 = target - tolerance * 2, y1 = target + tolerance * 2;
  for (int side = 0; side < 2; ++side)
    if (const Measurement* m = Side(in, side))
      for (const auto& l : m->columns) {
        const auto& v = white ? l.white : l.black;
        if (l.colour != colour || v.empty())
          continue;
        x0 = std::min(x0, static_cast<double>(l.firstColumn));
        x1 = std::max(x1, static_cast<double>(l.firstColumn + static_cast<int>(v.size())));
        // The 1-99 % of the values decide the scale: a dead pixel's column
        // does not squeeze the others to a line.
        std::vector<double> sorted = v;
        // With 1000 values, entries 10 and 989 of the sorted copy set the scale. Below 100 values
        // the division gives 0, so the smallest and largest count in full.
        std::sort(sorted.begin(), sorted.end());
        y0 = std::min(y0, sorted[sorted.size() / 100]);
        y1 = std::max(y1, sorted[sorted.size() - 1 - sorted.size() / 100]);
      }
  // Still reversed, so there is nothing to plot; a plain 0 to 1 gives an empty frame with its
  // band.
  if (x0 > x1) {
    x0 = 0;
    x1 = 1;
  }
  // Some room above and below, so that curves at the ends of the scale do not run along the frame.
  const double pad = (y1 - y0) * 0.08;
  const std::string title = std::string(white ? "white area, " : "black area, ") + ColourName(colour);
  // The columns are the scans' (at the measurement's resolution).
  const Measurement* scanned = in.after ? in.after : in.before;
  // One resolution labels the axis for both sides; the later measurement's wins, and the truth's
  // stands in when nothing was measured.
  const int dpi = scanned ? scanned->dpi : in.truth.dpi;
  const Axes a = DrawAxes(p, plot.box, title, x0, x1, y0 - pad, y1 + pad,
                          "page column, pixels at " + std::to_string(dpi) + " dpi", "column mean, levels");
  p.save();
  // Outliers that the scale ignores are cut at the frame and do not run into neighbouring plots.
  // The clip lasts until the restore below.
  p.setClipRect(a.area);
  DrawBand(p, a, target - tolerance, target + tolerance, target);
  // The cameras' parts of the page, named.
  if (const Measurement* m = in.after ? in.after : in.before) {
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    for (const auto& l : m->columns)
      if (l.colour == colour && !l.white.empty()) {
        // The name is centred over the columns this camera covers, and the dotted line marks where
        // they begin.
        const QPointF left = a.At(l.firstColumn, a.y1);
        const QPointF right = a.At(l.firstColumn + static_cast<double>(l.white.size()), a.y1);
        p.setPen(QColor(150, 150, 150));
        p.drawText(QRectF(left.x(), left.y() + 1, right.x() - left.x(), 12), Qt::AlignHCenter,
                   QString::fromStdString(CameraName(l.camera)));
        p.setPen(QPen(QColor(200, 200, 200), 0.5, Qt::DotLine));
        p.drawLine(left, a.At(l.firstColumn, a.y0));
      }
  }
  // After is drawn second, so it lies on top where the two curves meet.
  for (int side = 0; side < 2; ++side)
    if (const Measurement* m = Side(in, side)) {
      p.setPen(QPen(side == 0 ? kBefore : kAfter, 1.1));
      for (const auto& l : m->columns) {
        const auto& v = white ? l.white : l.black;
        if (l.colour != colour || v.empty())
          continue;
        // One point per column of the plot's width (the mean of the
        // columns it covers): what a screen can show.
        const double perPixel = std::max(1.0, static_cast<double>(v.size()) / std::max(1.0, a.area.width() *
                                                                           (static_cast<double>(v.size()) / (x1 - x0))));
        QPolygonF line;
        // Each step averages perPixel columns. If a camera has 2500 of the axis's 5000 columns and
        // the area is 250 pixels wide, its part covers 125 pixels, so perPixel is 20 and the curve
        // gets 125 points. Where columns are wider than a pixel, perPixel is 1 and each column
        // keeps its own point.
        for (double start = 0; start < static_cast<double>(v.size()); start += perPixel) {
          const auto from = static_cast<std::size_t>(start);
          const auto to = std::min(v.size(), static_cast<std::size_t>(start + perPixel));
          double sum = 0;
          // The bound takes in at least one column, and the same bound forms the divisor below, so
          // the mean never divides by zero. A short last group is averaged over the columns it
          // really has.
          for (std::size_t i = from; i < std::max(to, from + 1); ++i)
            sum += v[i];
          line << a.At(l.firstColumn + (start + perPixel / 2), sum / static_cast<double>(std::max(to, from + 1) - from));
        }
        p.drawPolyline(line);
      }
    }
  p.restore();
  // The goals hold the white level to its target; the black area's band
  // is the same width about its target, for the eye.
  DrawLegend(p, QPointF(a.area.left() + 4, a.area.bottom() - 6), {{kBefore, "before"}, {kAfter, "after"}},
             (white ? "goal: target " : "target ") + std::string("\u00b1") + Fixed(tolerance, 0) + " levels");
}

// Each join's sheet shown twice, before and after, against the goal's band
// about 0, with the truth of the cameras' geometry for the ranges held.
void DrawJoins(QPainter& p, const ReportPageInput& in, const PagePlot& plot) {
  const int joins = std::max(0, in.truth.cameras - 1);
  // Starts at twice the goal on both sides of 0, so the band is visible whatever the joins
  // measure.
  double y0 = -in.goals.positionPixels * 2, y1 = in.goals.positionPixels * 2;
  for (int side = 0; side < 2; ++side)
    if (const Measurement* m = Side(in, side))
      for (const double j : m->joins) {
        y0 = std::min(y0, j);
        y1 = std::max(y1, j);
      }
  const double pad = (y1 - y0) * 0.1;
  // Joins sit at whole numbers 0, 1 and so on, with half a unit free at each end. Numbered ticks
  // would mean nothing here, so they are switched off and the camera pairs are written below the
  // frame instead.
  const Axes a = DrawAxes(p, plot.box, "joins: sheet the page shows twice", -0.5, joins - 0.5, y0 - pad, y1 + pad,
                          "join (cameras)", "pixels (negative: left out)", false);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  for (int j = 0; j < joins; ++j) {
    const QPointF q = a.At(j, a.y0);
    p.setPen(Qt::black);
    p.drawText(QRectF(q.x() - 20, q.y() + 3, 40, 11), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(CameraName(j) + CameraName(j + 1)));
  }
  p.save();
  p.setClipRect(a.area);
  DrawBand(p, a, -in.goals.positionPixels, in.goals.positionPixels, 0);
  for (int side = 0; side < 2; ++side) {
    const Measurement* m = Side(in, side);
    if (m == nullptr)
      continue;
    QPolygonF line;
    // The two sides are moved apart by 0.08 each way, so that equal values do not hide one
    // another's dots.
    for (std::size_t j = 0; j < m->joins.size(); ++j)
      line << a.At(static_cast<double>(j) + (side == 0 ? -0.08 : 0.08), m->joins[j]);
    p.setPen(QPen(side == 0 ? kBefore : kAfter, 1.2));
    p.drawPolyline(line);
    p.setBrush(side == 0 ? kBefore : kAfter);
    for (const QPointF& q : line)
      p.drawEllipse(q, 3.5, 3.5);
    p.setBrush(Qt::NoBrush);
  }
  p.restore();
  DrawLegend(p, QPointF(a.area.left() + 4, a.area.top() + 8), {{kBefore, "before"}, {kAfter, "after"}},
             "goal: " + std::string("\u00b1") + Fixed(in.goals.positionPixels, 0) + " pixel");
}

QColor DeltaEColour(double d) {
  // The hue runs from a third of the circle, green, down to 0, red. A value of 6 gives f = 0.5 and
  // hue 1/6, yellow; from 12 upwards the colour stays red.
  const double f = std::clamp(d / kDeltaEScaleTop, 0.0, 1.0);
  return QColor::fromHsvF(static_cast<float>((1 - f) / 3), 0.85f, 0.9f);
}

// One camera's chart as scanned: every patch in its place, its first half
// (top or left) in the colour the report sampled, the other in its
// CIEDE2000's colour.
void DrawChart(QPainter& p, const ReportPageInput& in, const PagePlot& plot, int camera, int side) {
  QFont font = p.font();
  font.setPixelSize(10);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  const PageBox& b = plot.box;
  p.drawText(QRectF(b.x, b.y, b.width, 12), Qt::AlignHCenter, QString::fromStdString(plot.name));
  const QRectF area(b.x + 2, b.y + 14, b.width - 4, b.height - 16);
  p.setPen(QPen(QColor(120, 120, 120), 0.5));
  p.setBrush(QColor(245, 245, 245));
  p.drawRect(area);
  const Measurement* m = Side(in, side);
  // LayOutReportPage leaves points at 0 unless the side has patches and an equally long list of
  // differences for this camera. This test is therefore what makes the two indexed reads below
  // valid.
  if (plot.points[side] == 0 || m == nullptr || static_cast<std::size_t>(camera) >= in.charts.size()) {
    p.setPen(Qt::black);
    font.setBold(false);
    p.setFont(font);
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, "not measured");
    return;
  }
  const It8Chart& chart = in.charts[static_cast<std::size_t>(camera)];
  const auto& rgb = m->it8Patches[static_cast<std::size_t>(camera)];
  const auto& deltaE = m->it8PatchDeltaE[static_cast<std::size_t>(camera)];
  // The chart in the box at its own shape.
  const double aspect = chart.aspect > 0 ? chart.aspect : 1.0;
  // Fills the width first and falls back to the height. In an area of 132 by 100, an aspect of 1.5
  // gives 132 by 88; an aspect of 1.2 would need a height of 110, so it becomes 120 by 100.
  double w = area.width(), h = w / aspect;
  if (h > area.height()) {
    h = area.height();
    w = h * aspect;
  }
  const QRectF frame(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
  p.setPen(Qt::NoPen);
  // Runs to the shortest of the three lists, so patches without a place or a difference are not
  // drawn.
  for (std::size_t i = 0; i < rgb.size() && i < chart.centre.size() && i < deltaE.size(); ++i) {
    // Centres and sizes are fractions of the chart. In a frame 120 wide, a centre of 0.5 and a
    // size of 0.1 give a patch 12 wide that starts 54 from the left edge.
    const double cw = chart.size[i][0] * w, ch = chart.size[i][1] * h;
    const double cx = frame.left() + chart.centre[i][0] * w - cw / 2, cy = frame.top() + chart.centre[i][1] * h - ch / 2;
    auto level = [](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    // Halved across its longer side, so that both halves stay patches.
    const bool across = cw > ch;
    p.setBrush(QColor(level(rgb[i][0]), level(rgb[i][1]), level(rgb[i][2])));
    p.drawRect(across ? QRectF(cx, cy, cw / 2, ch) : QRectF(cx, cy, cw, ch / 2));
    p.setBrush(DeltaEColour(deltaE[i]));
    p.drawRect(across ? QRectF(cx + cw / 2, cy, cw / 2, ch) : QRectF(cx, cy + ch / 2, cw, ch / 2));
  }
  p.setBrush(Qt::NoBrush);
}

void DrawDeltaEScale(QPainter& p, const PageBox& b) {
  QFont font = p.font();
  font.setPixelSize(9);
  p.setFont(font);
  const QRectF bar(b.x + 4, b.y + 14, std::min(260, b.width - 34), 10);
  // A hundred strips, each in the colour of its middle value. The extra half pixel overlaps the
  // next strip, so no light seams show between them. Using DeltaEColour here keeps the scale in
  // step with the patches.
  for (int i = 0; i < 100; ++i)
    p.fillRect(QRectF(bar.left() + bar.width() * i / 100, bar.top(), bar.width() / 100 + 0.5, bar.height()),
               DeltaEColour(kDeltaEScaleTop * (i + 0.5) / 100));
  p.setPen(Qt::black);
  p.drawText(QRectF(b.x, b.y, b.width, 12), Qt::AlignLeft,
             "patches: top/left half as scanned, the other half its CIEDE2000");
  // Labels at 0, 3, 6, 9 and "12+", the plus because larger values share the last colour.
  for (int d = 0; d <= static_cast<int>(kDeltaEScaleTop); d += 3) {
    const double x = bar.left() + bar.width() * d / kDeltaEScaleTop;
    p.drawLine(QPointF(x, bar.bottom()), QPointF(x, bar.bottom() + 3));
    p.drawText(QRectF(x - 15, bar.bottom() + 3, 30, 10), Qt::AlignHCenter,
               QString::fromStdString(d == static_cast<int>(kDeltaEScaleTop) ? std::to_string(d) + "+" : std::to_string(d)));
  }
  p.drawText(QRectF(bar.right() + 2, bar.top(), 30, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, "dE");
}

void DrawTable(QPainter& p, const ReportPageLayout& layout) {
  const PageBox& b = layout.table;
  QFont font = p.font();
  // Rows shrink below 15 pixels when the marks would not fit under the 18 pixel heading; with no
  // marks the divisor is 1. The font follows the row, 11 pixels for a row of 15, but does not go
  // below 7.
  const double row = std::min(15.0, (b.height - 18.0) / std::max<std::size_t>(1, layout.marks.size()));
  font.setPixelSize(std::max(7, static_cast<int>(row) - 4));
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  const double valueWidth = 52, markWidth = 14;
  const double nameWidth = b.width - 2 * (valueWidth + markWidth);
  p.drawText(QRectF(b.x, b.y, nameWidth, 16), Qt::AlignLeft | Qt::AlignVCenter, "figure (goal)");
  for (int side = 0; side < 2; ++side)
    p.drawText(QRectF(b.x + nameWidth + side * (valueWidth + markWidth), b.y, valueWidth + markWidth, 16),
               Qt::AlignHCenter | Qt::AlignVCenter, SideName(side));
  font.setBold(false);
  p.setFont(font);
  double y = b.y + 18;
  for (std::size_t i = 0; i < layout.marks.size(); ++i, y += row) {
    const PageMark& mark = layout.marks[i];
    if (i % 2 == 0)
      p.fillRect(QRectF(b.x, y, b.width, row), QColor(242, 242, 242));
    p.setPen(Qt::black);
    p.drawText(QRectF(b.x + 2, y, nameWidth, row), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(mark.figure));
    for (int side = 0; side < 2; ++side) {
      const double x = b.x + nameWidth + side * (valueWidth + markWidth);
      p.setPen(Qt::black);
      p.drawText(QRectF(x, y, valueWidth - 2, row), Qt::AlignRight | Qt::AlignVCenter,
                 QString::fromStdString(mark.text[side]));
      // The dash is already drawn; a side that was not measured has neither passed nor failed.
      if (!mark.measured[side])
        continue;
      p.setPen(mark.passed[side] ? kPass : kFail);
      p.drawText(QRectF(x + valueWidth, y, markWidth, row), Qt::AlignCenter,
                 mark.passed[side] ? QString::fromUtf8("\u2713") : QString::fromUtf8("\u2717"));
    }
  }
}

// Works in the layout's pixels and leaves scaling to the caller, which is how the PDF gets the
// same drawing. The layout must come from LayOutReportPage for the same input, because plots are
// taken by position and not looked up by name.
void Draw(QPainter& p, const ReportPageInput& in, const ReportPageLayout& layout) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.fillRect(QRect(0, 0, layout.width, layout.height), Qt::white);
  QFont font = p.font();
  font.setBold(true);
  // The title on one line: its font as large as fits, up to 17 pixels.
  const QString title = QString::fromStdString(layout.title);
  // If even 9 pixels is too wide, the loop ends with the font at 9.
  for (int size = 17; size >= 9; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).horizontalAdvance(title) <= layout.width - 24)
      break;
  }
  p.setFont(font);
  p.setPen(layout.met ? kPass : kFail);
  p.drawText(QRectF(12, 6, layout.width - 24, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
  // Each of the loops below must take its plots in the order in which LayOutReportPage added them.
  std::size_t next = 0;
  for (int white = 1; white >= 0; --white)
    for (int k = 0; k < kColours; ++k)
      DrawLevels(p, in, layout.plots[next++], k, white == 1);
  DrawJoins(p, in, layout.plots[next++]);
  for (int side = 0; side < 2; ++side)
    for (int c = 0; c < in.truth.cameras; ++c)
      DrawChart(p, in, layout.plots[next++], c, side);
  // The last plot is the after chart of the last camera; stepping back by the number of cameras
  // gives the first chart of that row. The scale starts at that chart's left edge, just below the
  // row.
  const PageBox& last = layout.plots[next - 1].box;
  DrawDeltaEScale(p, PageBox{layout.plots[next - static_cast<std::size_t>(in.truth.cameras)].box.x,
                             last.y + last.height + 4, 416, 40});
  DrawTable(p, layout);
}

// Qt's painter needs its fonts, which come with a GUI application; a
// program without one gets an offscreen one for the page.
struct GuiForFonts {
  std::unique_ptr<QGuiApplication> app;
  GuiForFonts() {
    // An application that already exists is used as it is. The pointer then stays null, so this
    // object destroys only an application it made itself.
    if (QGuiApplication::instance() != nullptr)
      return;
    // Qt reads the variable while the application is constructed, so it has to be set before that.
    // A platform chosen by the user is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
      ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps a reference to argc and to the argv data, which must outlive it; hence
    // static and not local variables.
    static int argc = 1;
    static char name[] = "qln-calibration-report";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
};

}  // namespace

// Needs no fonts or application, as it only computes numbers and texts. The title and its verdict
// follow the after measurement when there is one, otherwise the before one.
ReportPageLayout LayOutReportPage(const ReportPageInput& in) {
  ReportPageLayout layout;
  const Truth& t = in.truth;
  const Measurement* last = in.after ? in.after : in.before;
  std::string result = "not measured";
  if (last != nullptr) {
    const GoalCheck check = CheckGoals(*last, t, in.goals);
    layout.met = check.Met();
    result = std::string(in.after ? "after: " : "before: ") +
             (layout.met ? "every goal met" : std::to_string(check.misses.size()) + " goals missed");
  }
  layout.title = "Calibration report  " + (last ? last->scanner : std::string("-")) + "  preset " + t.preset +
                 " (seed " + std::to_string(t.seed) + ")  " + in.date + "  " + result;
  // The levels: a row of white plots above a row of black plots, a column
  // a colour.
  const int margin = 8, top = 36, plotWidth = (kPageWidth - 2 * margin) / 3, plotHeight = 176;
  for (int white = 1; white >= 0; --white)
    for (int k = 0; k < kColours; ++k) {
      PagePlot plot;
      plot.name = std::string(white ? "white " : "black ") + ColourName(k);
      plot.box = {margin + k * plotWidth, top + (1 - white) * plotHeight, plotWidth - 6, plotHeight - 6};
      plot.xUnit = "page column, pixels";
      plot.yUnit = "column mean, levels";
      plot.band = true;
      // Counts the columns of all cameras for this colour, so 0 means that this side has no curve
      // in the plot.
      for (int side = 0; side < 2; ++side)
        if (const Measurement* m = Side(in, side))
          for (const auto& l : m->columns)
            if (l.colour == k)
              plot.points[side] += (white ? l.white : l.black).size();
      layout.plots.push_back(plot);
    }
  // The lower part starts at 36 + 2 * 176 + 4 = 392 and runs to the bottom margin.
  const int lower = top + 2 * plotHeight + 4, lowerHeight = kPageHeight - lower - margin;
  PagePlot joins;
  joins.name = "joins";
  joins.box = {margin, lower, 300, lowerHeight};
  joins.xUnit = "join";
  joins.yUnit = "pixels";
  joins.band = true;
  for (int side = 0; side < 2; ++side)
    if (const Measurement* m = Side(in, side))
      joins.points[side] = m->joins.size();
  layout.plots.push_back(joins);
  // The charts: a row before, a row after, a camera a column.
  const int chartsLeft = margin + 308, chartsWidth = 420;
  // Only guards the division for a truth without cameras; the chart loop then adds nothing.
  const int cameras = std::max(1, t.cameras);
  // With three cameras a cell is 420 / 3 = 140 wide. The 48 pixels kept back from the two rows
  // hold the colour scale that Draw puts under them.
  const int chartWidth = chartsWidth / cameras, chartHeight = (lowerHeight - 48) / 2;
  for (int side = 0; side < 2; ++side)
    for (int c = 0; c < t.cameras; ++c) {
      PagePlot chart;
      chart.name = "IT8 " + CameraName(c) + " " + SideName(side);
      chart.box = {chartsLeft + c * chartWidth, lower + side * chartHeight, chartWidth - 4, chartHeight - 4};
      chart.xUnit = chart.yUnit = "dE2000";
      const Measurement* m = Side(in, side);
      // The points stay 0 unless both lists reach this camera and have equal lengths; DrawChart
      // relies on that before it indexes them.
      if (m && m->it8Measured && static_cast<std::size_t>(c) < m->it8PatchDeltaE.size() &&
          static_cast<std::size_t>(c) < m->it8Patches.size() &&
          m->it8Patches[static_cast<std::size_t>(c)].size() == m->it8PatchDeltaE[static_cast<std::size_t>(c)].size())
        chart.points[side] = m->it8PatchDeltaE[static_cast<std::size_t>(c)].size();
      layout.plots.push_back(chart);
    }
  layout.table = {chartsLeft + chartsWidth + 10, lower, kPageWidth - margin - (chartsLeft + chartsWidth + 10),
                  lowerHeight};
  Figures(in, layout.marks);
  return layout;
}

bool WriteReportPage(const ReportPageInput& input, const std::string& pngPath, const std::string& pdfPath,
                     ReportPageLayout* layoutOut, std::string& error) {
  // Without cameras there would be no chart plots, and Draw would look for the scale's position
  // past the end of the list.
  if (input.truth.cameras <= 0) {
    error = "the report page needs the truth's cameras";
    return false;
  }
  // Must be alive for as long as text is drawn, so it is made before the first painter and lasts
  // to the end of the function.
  const GuiForFonts gui;
  const ReportPageLayout layout = LayOutReportPage(input);
  // An empty path skips that format. The PNG comes first: if it fails, no PDF is tried, while a
  // PDF that fails leaves the finished PNG in place.
  if (!pngPath.empty()) {
    QImage image(layout.width, layout.height, QImage::Format_RGB32);
    {
      // The inner block ends the painter before the image is encoded, so that the drawing is
      // complete and the image is no longer in use.
      QPainter painter(&image);
      Draw(painter, input, layout);
    }
    if (!detail::WritePngFile(image, pngPath, error))
      return false;
  }
  if (!pdfPath.empty()) {
    const std::string temporary = detail::TemporaryBeside(pdfPath);
    {
      // The writer is declared before the painter and so outlives it. Closing the block destroys
      // the writer and finishes the file, which must happen before its size is checked and it is
      // moved.
      QPdfWriter pdf(QString::fromStdString(temporary));
      pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
      pdf.setResolution(96);
      pdf.setTitle(QString::fromStdString(layout.title));
      QPainter painter;
      if (!painter.begin(&pdf)) {
        error = "cannot write " + pdfPath;
        std::error_code ec;
        std::filesystem::remove(temporary, ec);
        return false;
      }
      // The page's pixels onto the sheet, whatever its exact size in points.
      const double scale = std::min(pdf.width() / static_cast<double>(layout.width),
                                    pdf.height() / static_cast<double>(layout.height));
      painter.scale(scale, scale);
      Draw(painter, input, layout);
      painter.end();
    }
    // A missing or empty file counts as a failed write and is removed, so that it does not replace
    // an earlier PDF.
    if (!std::filesystem::exists(temporary) || std::filesystem::file_size(temporary) == 0) {
      error = "cannot write " + pdfPath;
      std::error_code ec;
      std::filesystem::remove(temporary, ec);
      return false;
    }
    if (!detail::ReplaceFile(temporary, pdfPath, error))
      return false;
  }
  // Filled only on success, after the requested files are in place; callers that do not need the
  // layout pass null.
  if (layoutOut != nullptr)
    *layoutOut = layout;
  return true;
}

}  // namespace qln::calreport
