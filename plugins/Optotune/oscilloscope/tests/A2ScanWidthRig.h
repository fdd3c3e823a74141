// The A2 scanner's station for the "Scan Width" assistance (the cis-level
// station with the A2 light path sheet, one camera of 20 inches at 600 dpi):
// the scan-width pattern ahead of the sheet's leading edge, where the
// adjust pattern position looks, with the K-plate strips going on through
// its rows (the rear one shifted outward: the K-plate difference); a steady
// line with a masked lead-in, so that the SWU record's bright range starts
// at the second white; a sensor whose live line ends white, so that its
// last inch shows the front K-plate. And the truth the assistance's results
// are held against.
#pragma once
#include <cmath>

#include "emulator/a2_light_path.h"
#include "emulator/scanner_emulator.h"

namespace osctest {

inline constexpr int kA2AdjustPattern = -1680;
inline constexpr int kA2KPlate2 = 14400;

inline void ConfigureA2ScanWidthStation(qlnemu::ScannerSettings& s, int generation, double rearShiftPx)
{
    s.generation = static_cast<uint32_t>(generation);
    s.optics.cameras = 1;
    s.cameraCount = 1;
    s.optics.cameraInch = 20.0;
    s.widthUnits = 20 * 1200;
    s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
    s.dpiModeResolutions = {600};
    s.optics.noise = false;
    s.optics.noiseFactor.assign(1, 0.0);
    s.optics.maskedLeadIn = true;
    s.optics.endWhiteSensor = true;
    auto& spec = s.optics.a2LightPath;
    spec.newScanner = generation >= 10;
    spec.dpi = 600;
    spec.lengthInch = 24.0;
    spec.swuFromInch = -3.0;
    spec.swuToInch = 0.0;
    // A slight tilt: at the K-plate 2 position (12 inches on) the colour
    // planes' second lines still lie apart from each other.
    spec.tiltPxPerInch[0] = 0.1;
    spec.tiltPxPerInch[1] = -0.1;
    // The blue lines' bow keeps the K-plate columns off half pixels.
    spec.blueBowPx[0] = 1.2;
    spec.blueBowPx[1] = 2.3;
    spec.swuKPlateShiftPx[0] = 0.0;
    spec.swuKPlateShiftPx[1] = rearShiftPx;
}

// The sheet's truth on camera A's live line of the station's model.
class A2ScanWidthTruth {
public:
    A2ScanWidthTruth(const qlnemu::optics::COpticalModel& model, const qlnemu::optics::A2LightPathSpec& spec)
        : m_model(model), m_dpi(spec.dpi),
          m_truth(spec, qlnemu::optics::PageColumnCount(model, spec.dpi),
                  model.PageStartStop(0, model.Config().opticalDpi).second + 10)
    {
    }
    // A strip's K-plate column on the live line with the sheet at a
    // position, rounded as the assistance takes it.
    int KPlate(int side, int position) const
    {
        const double page = m_model.PageStartStop(0, m_dpi).first;
        return static_cast<int>(std::lround(page + m_truth.KPlateColumn(side, position / 1200.0)));
    }
    double PixelsPer07mm() const { return m_dpi * 0.7 / 25.4; }
    // The K-plate difference in 0.7 mm: the K-plate 2 width at 14400 less
    // the K-plate 1 width at the adjust pattern position. Generation 10 and
    // above: the widths (rear - front) of the analysis's K-plate columns.
    // Older scanners: the record's edge measurement, from the rear strip's
    // first line to the front strip's, whose width in the pattern's rows
    // grows by the strips' outward shifts.
    double KPlateDifference() const
    {
        const auto& spec = m_truth.Spec();
        if (!spec.newScanner)
            return -(spec.swuKPlateShiftPx[0] + spec.swuKPlateShiftPx[1]) / PixelsPer07mm();
        using qlnemu::optics::kA2Front;
        using qlnemu::optics::kA2Rear;
        const int k1 = KPlate(kA2Rear, kA2AdjustPattern) - KPlate(kA2Front, kA2AdjustPattern);
        const int k2 = KPlate(kA2Rear, kA2KPlate2) - KPlate(kA2Front, kA2KPlate2);
        return (k2 - k1) / PixelsPer07mm();
    }
    qlnemu::optics::A2SwuTruth Swu() const
    {
        const auto [first, last] = qlnemu::optics::SwuBrightRange(m_model, m_dpi);
        return m_truth.Swu(first, last);
    }
    // What the live step stores for a nominal SWU sum.
    double Deviation(double nominal) const { return Swu().Deviation(nominal + KPlateDifference()); }
    double Centring() const { return Swu().Centring(); }

private:
    const qlnemu::optics::COpticalModel& m_model;
    int m_dpi;
    qlnemu::optics::A2LightPathTruth m_truth;
};

}  // namespace osctest
