// The scans of a measurement through the scanner library's page path: the
// calibration sheet's white and black areas and the IT8 sheet, as a user's
// scan sees them (the library's data processing on).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calport/CInquiryPages.h"
#include "calreport/CalibrationReport.h"
#include "checks/DeltaEMeasure.h"
#include "colourstitchlens/ColourSpaces.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/spectral_colour.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace qln::calreport {
namespace {

// The calibration sheet's white patch lies from 7 to 11 inches, its black
// patch from 11 to 16 (the sheet's description): an inch of the middle of
// each is scanned.
constexpr double kWhiteTop = 8.5, kBlackTop = 13.0, kPatchLength = 1.0;
// The check sheet's millimetre ruler: its ticks from 17.55 to 17.79 inches,
// of which the middle is scanned (the ruler's line below them left out).
constexpr double kRulerTop = 17.58, kRulerLength = 0.18;
// Ticks fitted on either side of a join.
constexpr int kJoinTicks = 6;
// The IT8 sheet's charts lie with their long side along the paper, centred
// 4.5 inches after 1.5 inches: from about 2.9 to 9.1 inches.
constexpr double kIt8Top = 2.6, kIt8Length = 6.8;
// Columns left out at each end of a camera: its ends lie in the overlap
// with its neighbours and see the page's own edges at the outer cameras.
constexpr int kMarginInch100 = 10;  // 0.1 inch

constexpr int kScanColour = 3;

// The scanner open for the measurement, closed whatever happens.
class OpenScanner {
 public:
  int Open(int id) {
    const int rc = m_s.OpenScanner(id, true);
    m_open = rc == 0;
    m_s.m_bUse_CIS_LightOff = false;
    return rc;
  }
  ~OpenScanner() {
    if (m_open)
      m_s.CloseScanner(false);
  }
  CScanner& operator*() { return m_s; }
  CScanner* operator->() { return &m_s; }

 private:
  CScanner m_s;
  bool m_open = false;
};

void ToPicture(const CPicture& from, int top, int bottom, Picture& to) {
  top = std::clamp(top, 0, from.m_iHeight);
  bottom = std::clamp(bottom, top, from.m_iHeight);
  to.width = from.m_iWidth;
  to.height = bottom - top;
  to.rgb.assign(static_cast<std::size_t>(to.width) * static_cast<std::size_t>(to.height) * 3, 0);
  if (from.m_PicData != PIC_RGB || from.m_Buffer == nullptr || to.rgb.empty())
    return;
  // The rows the scan delivered, as they lie in the buffer; lines it did
  // not deliver stay black.
  const int64_t row = static_cast<int64_t>(to.width) * 3;
  const int64_t have = std::min<int64_t>(from.m_iReceived, from.m_iLength);
  const int64_t first = top * row;
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(bottom) * row, have);
  if (last > first)
    std::memcpy(to.rgb.data(), from.m_Buffer + first, static_cast<std::size_t>(last - first));
}

// Each camera's columns of a page picture, in the order the page has them.
std::vector<CameraRange> PictureColumns(const CPicture& picture, int cameras) {
  std::vector<CameraRange> out;
  int x = 0;
  for (int c = 0; c < cameras; ++c) {
    const int width = picture.PixCameras(c);
    out.push_back({c, x, x + std::max(width, 0)});
    x += std::max(width, 0);
  }
  return out;
}

int ScanWindow(CScanner& s, double top, double length, int dpi, CPicture& picture, std::string& error,
               const char* what) {
  const double width = s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  if (width <= 0) {
    error = std::string(what) + ": the scanner tells no width";
    return -1;
  }
  CScan scan;
  scan.m_ptrScanner = &s;
  scan.m_ptrPic = &picture;
  scan.m_bNoErrorDialog = true;
  const int rc = scan.Scan(0, top, width, length, dpi, kScanColour, false, 255, 0, 100, 0, 1.0, 0, 0, -1);
  if (rc != 0) {
    error = std::string(what) + ": the scan failed with error " + std::to_string(rc);
    return rc;
  }
  if (!picture.IsRGB() || picture.m_iWidth <= 0 || picture.m_iHeight <= 0) {
    error = std::string(what) + ": the scan gave no colour picture";
    return -1;
  }
  return 0;
}

int LoadSheetStep(const LoadSheet& load, CScanner& s, const std::string& kind, std::string& error) {
  std::string why;
  if (!load || !load(kind, why)) {
    error = "inserting the " + kind + " sheet stopped: " + (why.empty() ? "no way to insert it" : why);
    return -1;
  }
  const int rc = s.LoadPaper(false);
  if (rc != 0) {
    error = "loading the " + kind + " sheet failed with error " + std::to_string(rc);
    return rc;
  }
  return 0;
}

// The outer box of a chart's frame within a camera's columns of the IT8
// scan: the outermost rows and columns of which at least a fifth (of the
// chart's smaller side) is darker than two thirds of the paper, but not
// nearly all: nothing else on the sheet in front of a camera is dark, while
// columns that are dark from top to bottom see no sheet (the sensor's ends,
// a page range reaching beyond the sheet).
bool FrameBox(const Picture& page, int first, int end, double box[4]) {
  const int W = end - first, H = page.height;
  if (W < 8 || H < 8)
    return false;
  std::vector<int> grey(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] =
          (299 * page.At(first + x, y, 0) + 587 * page.At(first + x, y, 1) + 114 * page.At(first + x, y, 2)) / 1000;
  // The paper: the 95th percentile, clear of a few bright pixels.
  std::vector<int> sorted = grey;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 95 / 100), sorted.end());
  const int dark = 2 * sorted[sorted.size() * 95 / 100] / 3;
  std::vector<int> rows(static_cast<std::size_t>(H)), columns(static_cast<std::size_t>(W));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] < dark) {
        ++rows[static_cast<std::size_t>(y)];
        ++columns[static_cast<std::size_t>(x)];
      }
  auto span = [](const std::vector<int>& counts, int least, int most, int& lo, int& hi) {
    lo = hi = -1;
    for (int i = 0; i < static_cast<int>(counts.size()); ++i)
      if (counts[static_cast<std::size_t>(i)] >= least && counts[static_cast<std::size_t>(i)] <= most) {
        if (lo < 0)
          lo = i;
        hi = i;
      }
    return lo >= 0 && hi > lo;
  };
  const int least = std::min(W, H) / 5;
  int top = 0, bottom = 0, left = 0, right = 0;
  // "Nearly all" is 98 %: the frame's sides run along the chart's whole
  // length, which takes 90 % of a scan only a little longer than the chart.
  if (!span(rows, least, W * 98 / 100, top, bottom) || !span(columns, least, H * 98 / 100, left, right))
    return false;
  box[0] = first + left;
  box[1] = top;
  box[2] = first + right + 1;
  box[3] = bottom + 1;
  return true;
}

// The IT8 part: every camera's chart frame found on the page, each patch's
// mean RGB over the middle of its place, as L*a*b* (the NTSC set, the
// page's 255 as white), and the CIEDE2000 against the chart's reference.
bool MeasureIt8(const Picture& page, const std::vector<CameraRange>& columns, const MeasureOptions& options,
                std::vector<CameraDeltaE>& out, std::vector<std::vector<std::array<double, 3>>>& patchesOut,
                std::vector<std::vector<double>>& patchDeltaEOut, std::string& note) {
  std::vector<CameraDeltaE> result;
  std::vector<std::vector<std::array<double, 3>>> patches;
  std::vector<std::vector<double>> patchDeltaE;
  for (const CameraRange& camera : columns) {
    const int c = camera.camera;
    const It8Chart& chart = options.it8Charts[static_cast<std::size_t>(c)];
    std::vector<std::array<double, 3>> rgb;
    std::string why;
    if (!SampleIt8Chart(page, camera.start, camera.stop, chart, rgb, why)) {
      note = "camera " + CameraName(c) + ": " + why;
      return false;
    }
    double mean = 0, maximum = 0;
    std::vector<double> each;
    if (!It8DeltaE(rgb, chart, mean, maximum, each, why)) {
      note = "camera " + CameraName(c) + ": " + why;
      return false;
    }
    result.push_back({c, mean, maximum});
    patches.push_back(std::move(rgb));
    patchDeltaE.push_back(std::move(each));
  }
  out = std::move(result);
  patchesOut = std::move(patches);
  patchDeltaEOut = std::move(patchDeltaE);
  return true;
}

}  // namespace

bool It8DeltaE(const std::vector<std::array<double, 3>>& rgb, const It8Chart& chart, double& mean, double& maximum,
               std::string& why) {
  std::vector<double> patches;
  return It8DeltaE(rgb, chart, mean, maximum, patches, why);
}

bool It8DeltaE(const std::vector<std::array<double, 3>>& rgb, const It8Chart& chart, double& mean, double& maximum,
               std::vector<double>& patches, std::string& why) {
  if (rgb.size() != static_cast<std::size_t>(worker::kIt8Patches) || chart.lab.size() != rgb.size()) {
    why = "not every patch has a value";
    return false;
  }
  std::vector<worker::PatchColour> measured(worker::kIt8Patches), reference(worker::kIt8Patches);
  for (int i = 0; i < worker::kIt8Patches; ++i) {
    worker::PatchColour& p = measured[static_cast<std::size_t>(i)];
    p.R = rgb[static_cast<std::size_t>(i)][0];
    p.G = rgb[static_cast<std::size_t>(i)][1];
    p.B = rgb[static_cast<std::size_t>(i)][2];
    const double v[3] = {p.R, p.G, p.B};
    double lab[3];
    RgbToLab(v, lab, 255.0, kColourSpaceNtsc, false);
    p.L = lab[0];
    p.a = lab[1];
    p.b = lab[2];
    worker::PatchColour& r = reference[static_cast<std::size_t>(i)];
    r.L = chart.lab[static_cast<std::size_t>(i)][0];
    r.a = chart.lab[static_cast<std::size_t>(i)][1];
    r.b = chart.lab[static_cast<std::size_t>(i)][2];
  }
  worker::DeltaEStatistics st;
  std::string log;
  if (!worker::CalculateDE2000(measured, st, reference, [&](int, const std::string& line) { log = line; })) {
    why = log;
    return false;
  }
  mean = st.dColourAverage;
  maximum = st.dColourMax;
  patches = st.ColourValues;
  patches.insert(patches.end(), st.GrayValues.begin(), st.GrayValues.end());
  return true;
}

bool SampleIt8Chart(const Picture& page, int first, int end, const It8Chart& chart,
                    std::vector<std::array<double, 3>>& rgb, std::string& why) {
  if (chart.centre.size() != static_cast<std::size_t>(worker::kIt8Patches) || chart.size.size() != chart.centre.size()) {
    why = "the chart's description has no place for every patch";
    return false;
  }
  double box[4];
  if (!FrameBox(page, first, end, box)) {
    why = "chart not found";
    return false;
  }
  const double bw = box[2] - box[0], bh = box[3] - box[1];
  std::vector<std::array<double, 3>> out;
  for (int i = 0; i < worker::kIt8Patches; ++i) {
    const auto& at = chart.centre[static_cast<std::size_t>(i)];
    const auto& size = chart.size[static_cast<std::size_t>(i)];
    // The middle 40 % of the patch each way, around its centre.
    const double cx = box[0] + at[0] * bw, cy = box[1] + at[1] * bh;
    const double hx = std::max(0.5, 0.2 * size[0] * bw), hy = std::max(0.5, 0.2 * size[1] * bh);
    const int xa = std::max(0, static_cast<int>(std::ceil(cx - hx - 0.5)));
    const int xb = std::min(page.width - 1, static_cast<int>(std::floor(cx + hx - 0.5)));
    const int ya = std::max(0, static_cast<int>(std::ceil(cy - hy - 0.5)));
    const int yb = std::min(page.height - 1, static_cast<int>(std::floor(cy + hy - 0.5)));
    double sum[3] = {};
    int n = 0;
    for (int y = ya; y <= yb; ++y)
      for (int x = xa; x <= xb; ++x, ++n)
        for (int k = 0; k < 3; ++k)
          sum[k] += page.At(x, y, k);
    if (n == 0) {
      why = "the chart lies off the page";
      return false;
    }
    out.push_back({sum[0] / n, sum[1] / n, sum[2] / n});
  }
  // The chart as it lies, or another sheet (or the chart turned by a
  // quarter) whose dark outline only looks like a frame: never a figure
  // from a wrong registration.
  auto grey = [](const std::array<double, 3>& v) { return (v[0] + v[1] + v[2]) / 3; };
  const double white = grey(out[static_cast<std::size_t>(worker::kIt8Patches - 24)]);
  const double black = grey(out[static_cast<std::size_t>(worker::kIt8Patches - 1)]);
  bool found = chart.aspect <= 0 || std::fabs(bw / bh / chart.aspect - 1) <= 0.03;
  found = found && white > 1.5 * black + 20;
  for (const auto& at : chart.bands) {
    const int x = static_cast<int>(box[0] + at[0] * bw), y = static_cast<int>(box[1] + at[1] * bh);
    if (!found || x < 0 || x >= page.width || y < 0 || y >= page.height) {
      found = false;
      break;
    }
    const double v = (page.At(x, y, 0) + page.At(x, y, 1) + page.At(x, y, 2)) / 3.0;
    found = v < white / 3;
  }
  if (!found) {
    why = "chart not found";
    return false;
  }
  rgb = std::move(out);
  return true;
}

bool WriteTiffColumns(const Picture& picture, int first, int end, int dpi, const std::string& path, std::string& error) {
  first = std::clamp(first, 0, picture.width);
  end = std::clamp(end, first, picture.width);
  if (end <= first || picture.height <= 0 ||
      picture.rgb.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
    error = "no picture for " + path;
    return false;
  }
  CPicture out;
  if (!out.CreateFilled(dpi, end - first, picture.height, PIC_RGB, 0, 0, 0) || out.m_Buffer == nullptr) {
    error = "no memory for " + path;
    return false;
  }
  const std::size_t row = static_cast<std::size_t>(end - first) * 3;
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(out.m_Buffer + static_cast<std::size_t>(y) * row,
                picture.rgb.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                      static_cast<std::size_t>(first)) * 3,
                row);
  // Written beside the file and renamed over it.
  const std::string temporary = path + ".part";
  if (out.WriteTiff(temporary.c_str()) != 0) {
    std::remove(temporary.c_str());
    error = "cannot write " + path;
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    error = "cannot replace " + path;
    return false;
  }
  return true;
}

std::string It8PatchId(int index) {
  char id[8];
  if (index < qlnemu::optics::kIT8ColourPatches)
    std::snprintf(id, sizeof id, "%c%02d", 'A' + index / 22, index % 22 + 1);
  else
    std::snprintf(id, sizeof id, "GS%02d", (index - qlnemu::optics::kIT8ColourPatches) % 100);
  return id;
}

std::string It8ReferenceCgats() {
  // The D50 white of the reference files.
  constexpr double kWhite[3] = {96.422, 100.0, 82.521};
  auto finv = [](double f) { return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29); };
  std::string out =
      "IT8.7/2\n\nORIGINATOR \"qln-calibration-report\"\nDESCRIPTOR \"The emulator's IT8.7/2 chart: its patches' "
      "reference, D50, 2 degree observer\"\nKEYWORD \"SAMPLE_ID\"\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\n"
      "SAMPLE_ID XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS 288\nBEGIN_DATA\n";
  const auto& colours = qlnemu::optics::IT8ChartColours();
  for (int i = 0; i < qlnemu::optics::kIT8PatchCount; ++i) {
    const auto& lab = colours[static_cast<std::size_t>(i)];
    const double fy = (lab.L + 16) / 116;
    const double xyz[3] = {kWhite[0] * finv(fy + lab.a / 500), kWhite[1] * finv(fy), kWhite[2] * finv(fy - lab.b / 200)};
    char line[160];
    std::snprintf(line, sizeof line, "%s %.4f %.4f %.4f %.4f %.4f %.4f\n", It8PatchId(i).c_str(), xyz[0], xyz[1],
                  xyz[2], lab.L, lab.a, lab.b);
    out += line;
  }
  out += "END_DATA\n";
  return out;
}

std::string It8CalibrationReference() {
  std::string out =
      "CGATS.17\nORIGINATOR \"qln-calibration-report\"\nDESCRIPTOR \"The emulator's IT8.7/2 chart as the colour "
      "calibration reads it: the NTSC page RGB of each reference through the sRGB set\"\nNUMBER_OF_FIELDS 7\n"
      "BEGIN_DATA_FORMAT\nSAMPLE_ID XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 288\n"
      "BEGIN_DATA\n";
  const auto& colours = qlnemu::optics::IT8ChartColours();
  for (int i = 0; i < qlnemu::optics::kIT8PatchCount; ++i) {
    const auto& ref = colours[static_cast<std::size_t>(i)];
    const double reference[3] = {ref.L, ref.a, ref.b};
    double page[3];
    LabToRgb(reference, page, 255.0, kColourSpaceNtsc, false);
    // Newton's steps on the reading LabToRgb (sRGB), from the reference:
    // the page RGB beyond 255 of the colours the print cannot reach is kept
    // as it is (RgbToLab would hold it at 255).
    double lab[3] = {ref.L, ref.a, ref.b};
    for (int round = 0; round < 30; ++round) {
      double read[3], jac[3][3];
      LabToRgb(lab, read, 255.0, kColourSpaceSrgb, false);
      for (int j = 0; j < 3; ++j) {
        double moved[3] = {lab[0], lab[1], lab[2]}, seen[3];
        moved[j] += 1e-4;
        LabToRgb(moved, seen, 255.0, kColourSpaceSrgb, false);
        for (int k = 0; k < 3; ++k)
          jac[k][j] = (seen[k] - read[k]) / 1e-4;
      }
      const double det = jac[0][0] * (jac[1][1] * jac[2][2] - jac[1][2] * jac[2][1]) -
                         jac[0][1] * (jac[1][0] * jac[2][2] - jac[1][2] * jac[2][0]) +
                         jac[0][2] * (jac[1][0] * jac[2][1] - jac[1][1] * jac[2][0]);
      if (det == 0)
        break;
      const double r[3] = {page[0] - read[0], page[1] - read[1], page[2] - read[2]};
      // Cramer's rule for jac step = r.
      for (int j = 0; j < 3; ++j) {
        double m[3][3];
        for (int k = 0; k < 3; ++k)
          for (int c = 0; c < 3; ++c)
            m[k][c] = c == j ? r[k] : jac[k][c];
        const double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        lab[j] += d / det;
      }
    }
    const auto xyz = qlnemu::optics::spectral::LabToXyz({lab[0], lab[1], lab[2]});
    char name[8];
    if (i < qlnemu::optics::kIT8ColourPatches)
      std::snprintf(name, sizeof name, "%c%d", 'A' + i / 22, i % 22 + 1);
    else
      std::snprintf(name, sizeof name, "GS%d", i - qlnemu::optics::kIT8ColourPatches);
    char line[160];
    std::snprintf(line, sizeof line, "%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\n", name, xyz.X, xyz.Y, xyz.Z, lab[0], lab[1],
                  lab[2]);
    out += line;
  }
  out += "END_DATA\n";
  return out;
}

std::string It8RecognitionBoxes(int dpi) {
  namespace o = qlnemu::optics;
  const double k = dpi, W = o::kIT8FrameWidth * k, H = o::kIT8FrameHeight * k, cell = o::kIT8Cell * k;
  const o::IT8PatchArea a1 = o::IT8PatchPlace(0), a2 = o::IT8PatchPlace(1), b1 = o::IT8PatchPlace(22);
  const o::IT8PatchArea g0 = o::IT8PatchPlace(o::kIT8ColourPatches), g1 = o::IT8PatchPlace(o::kIT8ColourPatches + 1);
  char text[1024];
  // The gray scale's boxes take whole cells (its first and last keep a
  // strip of paper to the frame, inside what the shrink leaves out).
  std::snprintf(text, sizeof text,
                "BOXES 289\n"
                "  F _ _ 0 0 %.3f 0 %.3f %.3f 0 %.3f\n"
                "  D ALL ALL _ _ %.3f %.3f 0 0 0 0\n"
                "  Y 01 22 A L %.3f %.3f %.3f %.3f %.3f %.3f\n"
                "  X GS00 GS23 _ _ %.3f %.3f %.3f %.3f %.3f 0\n"
                "\nBOX_SHRINK %.3f\n",
                W, W, H, H, W, H, (a1.u1 - a1.u0) * k, (a1.v1 - a1.v0) * k, a1.u0 * k, a1.v0 * k, (a2.u0 - a1.u0) * k,
                (b1.v0 - a1.v0) * k, cell, (g0.v1 - g0.v0) * k, 0.0, g0.v0 * k, (g1.u0 - 0.0) * k, 0.3 * cell);
  return text;
}

bool It8ChartsOf(const std::string& preset, std::uint64_t seed, std::vector<It8Chart>& charts, std::string& error) {
  qlnemu::ScannerSettings settings;
  settings.optics.seed = seed;
  if (!qlnemu::ApplyOpticsPreset(preset, settings)) {
    error = "unknown optical preset \"" + preset + "\"";
    return false;
  }
  try {
    const auto config = qlnemu::OpticsConfigOf(settings);
    qlnemu::optics::SheetOptions sheetOptions;
    sheetOptions.label = settings.optics.label;
    sheetOptions.seed = seed;
    sheetOptions.it8 = settings.optics.it8;
    sheetOptions.cameraInch = config.cameraInch;
    const auto sheet = qlnemu::optics::CSheet::Make(qlnemu::optics::SheetKind::IT8Cameras,
                                                    config.cameras * config.cameraInch, sheetOptions);
    std::vector<It8Chart> out;
    for (const auto& layout : sheet->IT8Charts()) {
      It8Chart chart;
      // The frame's outer box on the sheet and the patches' centres in it.
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (const auto& [x, y] : layout->Corners()) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
      // Each patch's place as the chart prints it, on the sheet and as
      // fractions of the frame's box (the chart may lie turned).
      for (int i = 0; i < qlnemu::optics::kIT8PatchCount; ++i) {
        const qlnemu::optics::IT8PatchArea a = qlnemu::optics::IT8PatchPlace(i);
        const auto [x, y] = layout->ToSheet(a.CentreU(), a.CentreV());
        const auto [ax, ay] = layout->ToSheet(a.u0, a.v0);
        const auto [bx, by] = layout->ToSheet(a.u1, a.v1);
        chart.centre.push_back({(x - x0) / (x1 - x0), (y - y0) / (y1 - y0)});
        chart.size.push_back({std::fabs(bx - ax) / (x1 - x0), std::fabs(by - ay) / (y1 - y0)});
      }
      chart.aspect = (x1 - x0) / (y1 - y0);
      // The dark bands down the frame's sides, in the middle of their length.
      for (const double u : {0.06, qlnemu::optics::kIT8FrameWidth - 0.06}) {
        const auto [x, y] = layout->ToSheet(u, 7 * qlnemu::optics::kIT8Cell);
        chart.bands[u < 1 ? 0 : 1] = {(x - x0) / (x1 - x0), (y - y0) / (y1 - y0)};
      }
      // The chart's reference L*a*b*, as its reference file gives them (an
      // outside measurement compares against the same): a patch the print
      // cannot reach (its reflectance kept within 1-99 %) shows as the
      // error it is.
      for (const auto& lab : layout->lab)
        chart.lab.push_back({lab.L, lab.a, lab.b});
      out.push_back(std::move(chart));
    }
    if (out.size() != static_cast<std::size_t>(config.cameras)) {
      error = "the IT8 sheet has " + std::to_string(out.size()) + " charts for " + std::to_string(config.cameras) +
              " cameras";
      return false;
    }
    charts = std::move(out);
  } catch (const std::exception& e) {
    error = std::string("the optical model refuses the preset: ") + e.what();
    return false;
  }
  return true;
}

int MeasureScanner(const MeasureOptions& options, const LoadSheet& load, Measurement& m, Picture& picture,
                   std::string& error) {
  Measurement out;
  out.label = options.label;
  out.preset = options.preset;
  out.seed = options.seed;
  out.dpi = options.dpi;
  OpenScanner s;
  if (const int rc = s.Open(options.scannerId); rc != 0) {
    error = "opening scanner " + std::to_string(options.scannerId) + " failed with error " + std::to_string(rc);
    return rc;
  }
  out.scanner = s->GetScannerName();
  out.cameras = s->GetCameraCount();
  if (out.cameras <= 0 || out.cameras > 8) {
    error = "the scanner tells " + std::to_string(out.cameras) + " cameras";
    return -1;
  }
  if (const int rc = LoadSheetStep(load, *s, "calibration", error); rc != 0)
    return rc;
  // The scanner's light profiles belong to its resolution mode: scans at
  // that resolution show them as they are.
  const int modeDpi = s->GetDpiOfMode(s->GetDpiModeIndex());
  const int dpi = options.dpi > 0 ? options.dpi : modeDpi;
  if (dpi <= 0) {
    error = "the scanner tells no resolution";
    return -1;
  }
  out.dpi = dpi;
  CPicture whiteScan, blackScan;
  if (const int rc = ScanWindow(*s, kWhiteTop, kPatchLength, dpi, whiteScan, error, "scanning the white patch");
      rc != 0)
    return rc;
  if (const int rc = ScanWindow(*s, kBlackTop, kPatchLength, dpi, blackScan, error, "scanning the black patch");
      rc != 0)
    return rc;
  Picture white, black;
  ToPicture(whiteScan, 0, whiteScan.m_iHeight, white);
  ToPicture(blackScan, 0, blackScan.m_iHeight, black);
  const int margin = std::max(2, kMarginInch100 * dpi / 100);
  if (!MeasureLevels(white, black, PictureColumns(whiteScan, out.cameras), margin, out.levels, out.columns, error)) {
    error = "measuring the calibration sheet: " + error;
    return -1;
  }
  // The picture: the white strip above the black one.
  Picture strips = white;
  if (black.width == white.width) {
    strips.rgb.insert(strips.rgb.end(), black.rgb.begin(), black.rgb.end());
    strips.height += black.height;
  }

  // The page ranges the scanner holds, in pixels of its resolution mode.
  std::vector<int> firsts(static_cast<std::size_t>(out.cameras)), lasts(static_cast<std::size_t>(out.cameras));
  if (const int rc = s->ReadCameraPixelRanges(firsts.data(), lasts.data(), out.cameras); rc != 0) {
    error = "reading the page ranges failed with error " + std::to_string(rc);
    return rc;
  }
  out.rangeDpi = s->GetDpiOfMode(s->GetDpiModeIndex());
  // The stitch values of the mode: join j moves camera j + 1's first page
  // pixel on.
  int stitch[7] = {};
  if (out.cameras > 1) {
    if (const int rc = s->GetStitchValues(stitch); rc != 0) {
      error = "reading the stitch values failed with error " + std::to_string(rc);
      return rc;
    }
  }
  for (int c = 0; c < out.cameras; ++c)
    out.ranges.push_back({c, firsts[static_cast<std::size_t>(c)], lasts[static_cast<std::size_t>(c)],
                          c > 0 ? stitch[c - 1] : 0});

  // The joins as the page shows them: the check sheet's ruler across every
  // camera boundary of the page.
  std::string joinNote;
  if (options.joins && out.cameras > 1) {
    if (const int rc = LoadSheetStep(load, *s, "check", error); rc != 0)
      return rc;
    CPicture rulerScan;
    if (const int rc = ScanWindow(*s, kRulerTop, kRulerLength, dpi, rulerScan, error, "scanning the check sheet's ruler");
        rc != 0)
      return rc;
    Picture ruler;
    ToPicture(rulerScan, 0, rulerScan.m_iHeight, ruler);
    std::vector<int> boundaries;
    for (const CameraRange& r : PictureColumns(rulerScan, out.cameras))
      if (r.camera > 0)
        boundaries.push_back(r.start);
    std::string why;
    if (!MeasureJoins(ruler, boundaries, dpi / 25.4, kJoinTicks, out.joins, why))
      joinNote = "joins not measured: " + why;
  }

  if (!options.it8) {
    out.note = "the IT8 sheet was not asked for";
  } else if (options.it8Charts.size() != static_cast<std::size_t>(out.cameras)) {
    out.note = "no IT8 chart for every camera";
  } else {
    if (const int rc = LoadSheetStep(load, *s, "it8-cameras", error); rc != 0)
      return rc;
    CPicture it8;
    if (const int rc = ScanWindow(*s, kIt8Top, kIt8Length, dpi, it8, error, "scanning the IT8 sheet");
        rc != 0)
      return rc;
    Picture it8Page;
    ToPicture(it8, 0, it8.m_iHeight, it8Page);
    if (!options.it8TiffStem.empty())
      for (const CameraRange& r : PictureColumns(it8, out.cameras)) {
        std::string why;
        if (!WriteTiffColumns(it8Page, r.start, r.stop, dpi, options.it8TiffStem + "-" + CameraName(r.camera) + ".tif",
                              why)) {
          error = "writing the IT8 scan: " + why;
          return -1;
        }
      }
    std::string note;
    out.it8Measured = MeasureIt8(it8Page, PictureColumns(it8, out.cameras), options, out.deltaE, out.it8Patches, out.it8PatchDeltaE,
                                 note);
    out.note = note;
  }
  if (!joinNote.empty())
    out.note = out.note.empty() ? joinNote : joinNote + "; " + out.note;
  m = std::move(out);
  picture = std::move(strips);
  return 0;
}

}  // namespace qln::calreport
