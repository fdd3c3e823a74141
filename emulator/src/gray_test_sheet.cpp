// The gray test's calibration sheet: three gray areas below the black patch,
// the ruler below the gray bars, and the truth of every camera end's gray.
#include <algorithm>
#include <string>

#include "emulator/optical_model.h"
#include "emulator/stitching_sheet.h"

namespace qlnemu::optics {

// The paper, the black patch and the "Full" area must be set before this runs, as the code below
// reads them.
void CSheet::AddGrayTestAreas(CSheet& sheet, double printLeft, double printWidth) {
    const double W = sheet.m_width;
    const Rgb paper = sheet.m_paper;
    for (int a = 0; a < kGrayTestAreaCount; ++a) {
        const double f = kGrayTestAreaShare[a];
        sheet.AddRect(printLeft, kGrayTestAreaTopInch[a], printWidth, kGrayTestAreaInch,
                      {paper.r * f, paper.g * f, paper.b * f}, paper, "gray test area");
        const std::string name = "GrayArea" + std::to_string(a + 1);
        // Searched anew in each round because the insert invalidates iterators. Inserting before
        // "Full" keeps the numbered areas in order ahead of it; without a "Full" they go to the
        // end.
        auto full = std::find_if(sheet.m_areas.begin(), sheet.m_areas.end(),
                                 [](const SheetArea& s) { return s.name == "Full"; });
        sheet.m_areas.insert(full, SheetArea{name, 0, W, kGrayTestAreaTopInch[a], kGrayTestAreaInch});
    }
    // The ruler of the calibration sheet, below the gray bars.
    // In the black patch's ink.
    Rgb ink{0.03, 0.03, 0.03};
    // The last matching shape wins; the preset ink stays if there is none.
    for (const SheetShape& s : sheet.m_shapes)
        if (s.what == "black patch") ink = s.reflectance;
    const auto shapes =
        CentimetreRulerShapes(LensRuler(kGrayTestRulerTopInch + kCalibrationRulerMarksBelowTopInch, W), ink, paper);
    sheet.m_shapes.insert(sheet.m_shapes.end(), shapes.begin(), shapes.end());
    auto full = std::find_if(sheet.m_areas.begin(), sheet.m_areas.end(),
                             [](const SheetArea& s) { return s.name == "Full"; });
    sheet.m_areas.insert(full, SheetArea{"Ruler", 0, W, kGrayTestRulerTopInch, kRulerAreaHeightInch});
    // Only ever lengthens the sheet.
    sheet.m_length = std::max(sheet.m_length, kGrayTestSheetInch);
}

// The result is relative to the paper, whose reflectance is not multiplied in. A camera without an
// endGain entry has gain 1.
double GrayTestCameraEndGray(const OpticsConfig& config, int camera, int end, int area, double insetInch) {
    if (area < 0 || area >= kGrayTestAreaCount || camera < 0 || camera >= config.cameras) return 0.0;
    double gain = 1.0;
    if (static_cast<std::size_t>(camera) < config.endGain.size()) {
        const auto [first, last] = config.endGain[static_cast<std::size_t>(camera)];
        const double light = config.cameraInch + config.overlapInch;
        // A width of zero or less would spoil the division, so t stays 0 there.
        const double t = light > 0 ? std::clamp(insetInch / light, 0.0, 1.0) : 0.0;
        // The gain runs linearly between the ends, with the inset measured inwards from the chosen
        // one. For gains 0.9 and 1.1 and t = 0.25, end 0 gives 0.95 and any other end 1.05.
        gain = end == 0 ? first + (last - first) * t : last + (first - last) * t;
    }
    return kGrayTestAreaShare[area] * gain;
}

}  // namespace qlnemu::optics
