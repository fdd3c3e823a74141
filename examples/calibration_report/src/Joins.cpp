// The joins as the page shows them: a millimetre ruler scanned across the
// cameras, its ticks found on either side of every camera boundary, and the
// ruler's reading at the boundary from both sides compared.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calreport/CalibrationReport.h"

namespace qln::calreport {
namespace {

// The darkness of every column of the picture: the paper level (the 90th
// percentile of the green column means) less the column's mean.
std::vector<double> ColumnDarkness(const Picture& ruler) {
  std::vector<double> mean(static_cast<std::size_t>(ruler.width), 0.0);
  for (int x = 0; x < ruler.width; ++x) {
    double sum = 0;
    for (int y = 0; y < ruler.height; ++y)
      sum += ruler.At(x, y, 1);
    mean[static_cast<std::size_t>(x)] = sum / ruler.height;
  }
  std::vector<double> sorted = mean;
  const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 9 / 10);
  std::nth_element(sorted.begin(), at, sorted.end());
  const double paper = *at;
  for (double& v : mean)
    v = std::max(0.0, paper - v);
  return mean;
}

// The ticks' centre columns (pixel centres at x + 0.5) in [from, to): runs of
// columns darker than `level`, each centred on its darkness, the run
// widened by a column on either side to take in the edges' blur. Runs that
// reach `from` or `to` are left out (a tick the boundary cuts).
std::vector<double> TickCentres(const std::vector<double>& dark, int from, int to, double level) {
  std::vector<double> out;
  int x = from;
  while (x < to) {
    if (dark[static_cast<std::size_t>(x)] <= level) {
      ++x;
      continue;
    }
    int end = x;
    while (end < to && dark[static_cast<std::size_t>(end)] > level)
      ++end;
    const int a = x - 1, b = end + 1;  // widened, [a, b)
    if (a >= from && b <= to) {
      double weight = 0, sum = 0;
      for (int k = a; k < b; ++k) {
        const double w = dark[static_cast<std::size_t>(k)];
        weight += w;
        sum += w * (k + 0.5);
      }
      if (weight > 0)
        out.push_back(sum / weight);
    }
    x = end;
  }
  return out;
}

// The line through ticks numbered by their spacing: centre = a + p k.
struct TickLine {
  double a = 0, p = 0;
};
bool FitTicks(const std::vector<double>& centres, double pitch, TickLine& line) {
  if (centres.size() < 3)
    return false;
  std::vector<double> k(centres.size());
  for (std::size_t i = 0; i < centres.size(); ++i)
    k[i] = std::round((centres[i] - centres[0]) / pitch);
  const double n = static_cast<double>(centres.size());
  double sk = 0, st = 0, skk = 0, skt = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    sk += k[i];
    st += centres[i];
    skk += k[i] * k[i];
    skt += k[i] * centres[i];
  }
  const double d = n * skk - sk * sk;
  if (!(d > 0))
    return false;
  line.p = (n * skt - sk * st) / d;
  line.a = (st - line.p * sk) / n;
  return line.p > 0;
}

}  // namespace

bool MeasureJoins(const Picture& ruler, const std::vector<int>& boundaries, double pitch, int ticks,
                  std::vector<double>& joins, std::string& error) {
  if (ruler.width <= 0 || ruler.height <= 0 ||
      ruler.rgb.size() != static_cast<std::size_t>(ruler.width) * static_cast<std::size_t>(ruler.height) * 3) {
    error = "the ruler's picture is empty or cut";
    return false;
  }
  if (!(pitch >= 3) || ticks < 3) {
    error = "a tick pitch of at least 3 pixels and 3 ticks a side are needed";
    return false;
  }
  const std::vector<double> dark = ColumnDarkness(ruler);
  const double level = *std::max_element(dark.begin(), dark.end()) / 3;
  if (!(level > 0)) {
    error = "no ruler ticks in the picture";
    return false;
  }
  std::vector<double> out;
  const int reach = static_cast<int>(std::ceil(pitch * (ticks + 1)));
  for (std::size_t j = 0; j < boundaries.size(); ++j) {
    const int b = boundaries[j];
    const std::string name = CameraName(static_cast<int>(j)) + CameraName(static_cast<int>(j) + 1);
    if (b - reach < 0 || b + reach > ruler.width) {
      error = "join " + name + " lies too near the picture's edge for its ticks";
      return false;
    }
    std::vector<double> left = TickCentres(dark, b - reach, b, level);
    std::vector<double> right = TickCentres(dark, b, b + reach, level);
    if (left.size() > static_cast<std::size_t>(ticks))
      left.erase(left.begin(), left.end() - ticks);
    if (right.size() > static_cast<std::size_t>(ticks))
      right.resize(static_cast<std::size_t>(ticks));
    TickLine l, r;
    if (!FitTicks(left, pitch, l) || !FitTicks(right, pitch, r)) {
      error = "join " + name + ": too few ruler ticks on one side";
      return false;
    }
    // The ruler's reading (in ticks) at the boundary from either side: the
    // right side repeats what the left showed by as much as it reads less.
    const double fromLeft = (b - l.a) / l.p, fromRight = (b - r.a) / r.p;
    const double ahead = fromLeft - fromRight;
    out.push_back((ahead - std::round(ahead)) * (l.p + r.p) / 2);
  }
  joins = std::move(out);
  return true;
}

}  // namespace qln::calreport
