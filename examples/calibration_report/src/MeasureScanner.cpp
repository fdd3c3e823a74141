// The scans of a measurement through the scanner library's page path: the
// calibration sheet's white and black areas and the IT8 sheet, as a user's
// scan sees them (the library's data processing on).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calport/CInquiryPages.h"
#include "calreport/CalibrationReport.h"
#include "checks/DeltaEMeasure.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace qln::calreport {
namespace {

// The calibration sheet's white patch lies from 7 to 11 inches, its black
// patch from 11 to 16 (the sheet's description). The scan keeps half an
// inch off every border between them, where the lines see both.
constexpr double kWhiteTop = 7.5, kWhiteBottom = 10.5;
constexpr double kBlackTop = 11.5, kBlackBottom = 15.5;
// The IT8 sheet's charts lie within the 9 inches after 1.5 inches.
constexpr double kIt8Top = 1.5, kIt8Length = 9.0;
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
  std::size_t i = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < to.width; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      from.GetPixel(x, y, r, g, b);
      to.rgb[i++] = r;
      to.rgb[i++] = g;
      to.rgb[i++] = b;
    }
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

// The IT8 part: every camera's chart found as the delta E check finds it,
// its patches' RGB as L*a*b* (the NTSC set, the page's 255 as white) and
// their CIEDE2000 against the camera's reference.
bool MeasureIt8(const CPicture& page, int cameras, const MeasureOptions& options, std::vector<CameraDeltaE>& out,
                std::string& note) {
  std::vector<CameraDeltaE> result;
  int x0 = 0;
  for (int c = 0; c < cameras; ++c) {
    const int width = page.PixCameras(c);
    CPicture camera;
    const int bottom = std::min(static_cast<int>(kIt8Length * page.m_iResolution), page.m_iHeight - 1);
    const int right = std::min(x0 + width, page.m_iWidth - 1);
    if (width <= 0 || !camera.CopyArea(page, 0, x0, right, bottom)) {
      note = "camera " + CameraName(c) + "'s part of the IT8 scan is empty";
      return false;
    }
    x0 += width;
    worker::FilterAndTurnCameraPicture(camera);
    auto finder = std::make_unique<CFindIT8>();
    finder->m_ptrPic = finder->m_ptrPic_Raw = &camera;
    const int code = finder->NewRecognize();
    if (code != 0) {
      note = "no IT8 chart found in front of camera " + CameraName(c) + " (step " + std::to_string(code) + ")";
      return false;
    }
    std::vector<worker::PatchColour> measured(worker::kIt8Patches), reference(worker::kIt8Patches);
    const auto& ref = options.it8Reference[static_cast<std::size_t>(c)];
    for (int i = 0; i < worker::kIt8Patches; ++i) {
      worker::PatchColour& p = measured[static_cast<std::size_t>(i)];
      p.R = finder->m_dMeasuredRGB[i][0];
      p.G = finder->m_dMeasuredRGB[i][1];
      p.B = finder->m_dMeasuredRGB[i][2];
      const double rgb[3] = {p.R, p.G, p.B};
      double lab[3];
      RgbToLab(rgb, lab, 255.0, kColourSpaceNtsc, false);
      p.L = lab[0];
      p.a = lab[1];
      p.b = lab[2];
      worker::PatchColour& r = reference[static_cast<std::size_t>(i)];
      r.L = ref[static_cast<std::size_t>(i)][0];
      r.a = ref[static_cast<std::size_t>(i)][1];
      r.b = ref[static_cast<std::size_t>(i)][2];
    }
    worker::DeltaEStatistics st;
    std::string log;
    if (!worker::CalculateDE2000(measured, st, reference, [&](int, const std::string& line) { log = line; })) {
      note = "camera " + CameraName(c) + ": " + log;
      return false;
    }
    result.push_back({c, st.dColourAverage, st.dColourMax});
  }
  out = std::move(result);
  return true;
}

}  // namespace

bool It8ReferenceOf(const std::string& preset, std::uint64_t seed,
                    std::vector<std::vector<std::array<double, 3>>>& reference, std::string& error) {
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
    sheetOptions.cameraInch = config.cameraInch;
    const auto sheet = qlnemu::optics::CSheet::Make(qlnemu::optics::SheetKind::IT8Cameras,
                                                    config.cameras * config.cameraInch, sheetOptions);
    std::vector<std::vector<std::array<double, 3>>> out;
    for (const auto& chart : sheet->IT8Charts()) {
      std::vector<std::array<double, 3>> patches;
      // The print as it is: the patches' reflectances on the page's scale.
      for (const auto& r : chart->reflectance) {
        const double rgb[3] = {r.r * 255, r.g * 255, r.b * 255};
        double lab[3];
        RgbToLab(rgb, lab, 255.0, kColourSpaceNtsc, false);
        patches.push_back({lab[0], lab[1], lab[2]});
      }
      out.push_back(std::move(patches));
    }
    if (out.size() != static_cast<std::size_t>(config.cameras)) {
      error = "the IT8 sheet has " + std::to_string(out.size()) + " charts for " + std::to_string(config.cameras) +
              " cameras";
      return false;
    }
    reference = std::move(out);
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
  CPicture page;
  if (const int rc = ScanWindow(*s, kWhiteTop, kBlackBottom - kWhiteTop, options.dpi, page, error,
                                "scanning the calibration sheet");
      rc != 0)
    return rc;
  const int dpi = page.m_iResolution > 0 ? page.m_iResolution : options.dpi;
  out.dpi = dpi;
  Picture white, black;
  ToPicture(page, 0, static_cast<int>((kWhiteBottom - kWhiteTop) * dpi), white);
  ToPicture(page, static_cast<int>((kBlackTop - kWhiteTop) * dpi), static_cast<int>((kBlackBottom - kWhiteTop) * dpi),
            black);
  const int margin = std::max(2, kMarginInch100 * dpi / 100);
  if (!MeasureLevels(white, black, PictureColumns(page, out.cameras), margin, out.levels, error)) {
    error = "measuring the calibration sheet: " + error;
    return -1;
  }
  ToPicture(page, 0, page.m_iHeight, picture);

  // The page ranges the scanner holds, in pixels of its resolution mode.
  std::vector<int> firsts(static_cast<std::size_t>(out.cameras)), lasts(static_cast<std::size_t>(out.cameras));
  if (const int rc = s->ReadCameraPixelRanges(firsts.data(), lasts.data(), out.cameras); rc != 0) {
    error = "reading the page ranges failed with error " + std::to_string(rc);
    return rc;
  }
  out.rangeDpi = s->GetDpiOfMode(s->GetDpiModeIndex());
  for (int c = 0; c < out.cameras; ++c)
    out.ranges.push_back({c, firsts[static_cast<std::size_t>(c)], lasts[static_cast<std::size_t>(c)]});

  if (!options.it8) {
    out.note = "the IT8 sheet was not asked for";
  } else if (options.it8Reference.size() != static_cast<std::size_t>(out.cameras)) {
    out.note = "no IT8 reference for every camera";
  } else {
    if (const int rc = LoadSheetStep(load, *s, "it8-cameras", error); rc != 0)
      return rc;
    CPicture it8;
    if (const int rc = ScanWindow(*s, kIt8Top, kIt8Length, options.dpi, it8, error, "scanning the IT8 sheet");
        rc != 0)
      return rc;
    std::string note;
    out.it8Measured = MeasureIt8(it8, out.cameras, options, out.deltaE, note);
    out.note = note;
  }
  m = std::move(out);
  return 0;
}

}  // namespace qln::calreport
