// The spectral colour model of the optical model: how a camera's channels
// see a printed colour when its light is a few narrow bands (a CIS's red,
// green and blue LEDs) or a broad lamp behind colour filters (a CCD), and
// what the best 3 x 3 colour matrix can make of that. No I/O: the CIE 1931
// 2-degree observer and the D50 illuminant are tables in the source.
//
// Spectra are sampled every 10 nm from 380 to 780 nm. A patch's reflectance
// is recovered from its reference L*a*b* under D50 by the least slope
// squared method with bounds: of all the spectra that give the patch's XYZ
// under D50, the one whose squared differences between neighbouring bands
// sum least, every band kept within [0, 1] (the bands that a plain solution
// puts beyond a bound are held at it and the rest solved again, until none
// is). A camera channel's response to a reflectance is the sum over the
// bands of illuminant x reflectance x sensor response, divided by the same
// sum for the perfect white (reflectance 1): the paper's white then reads
// its reflectance, as on a scanner whose white is calibrated.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics::spectral {

inline constexpr int kFirstNm = 380;
inline constexpr int kStepNm = 10;
inline constexpr int kBands = 41;  // 380 ... 780 nm
using Spectrum = std::array<double, kBands>;
inline constexpr double Wavelength(int band) { return kFirstNm + kStepNm * band; }

// The CIE 1931 2-degree colour matching functions and the CIE D50
// illuminant's relative spectral power (100 at 560 nm).
const Spectrum& ObserverX();
const Spectrum& ObserverY();
const Spectrum& ObserverZ();
const Spectrum& IlluminantD50();

struct Xyz {
    double X = 0, Y = 0, Z = 0;  // the perfect white's Y is 100
};
// The tristimulus values of a reflectance under D50.
Xyz XyzOf(const Spectrum& reflectance);
// The D50 white of the tables (the perfect reflector's XYZ).
Xyz WhiteD50();
Xyz LabToXyz(const Lab& lab);
Lab XyzToLab(const Xyz& xyz);
// CIEDE2000 (kL = kC = kH = 1).
double DeltaE2000(const Lab& a, const Lab& b);

// The smooth reflectance whose D50 XYZ is the patch's (see above); a colour
// beyond what reflectances within [0, 1] reach gets the nearest the bounds allow.
Spectrum ReflectanceOf(const Lab& lab);

// A band of light or a filter: a Gaussian with its centre and full width at
// half maximum, nm.
struct Band {
    double centreNm = 0;
    double widthNm = 0;
};

struct SpectralSettings {
    // A CIS's three LEDs (red, green, blue), typical centres and widths.
    std::array<Band, 3> leds{{{630, 20}, {525, 35}, {465, 25}}};
    // A CCD's lamp (true): a broad spectrum (a black body of `lampKelvin`)
    // seen through each channel's colour filter.
    bool broadLamp = false;
    double lampKelvin = 3200;
    std::array<Band, 3> filters{{{610, 90}, {540, 90}, {455, 80}}};
};

class CSpectralColourModel {
public:
    explicit CSpectralColourModel(const SpectralSettings& settings = {});
    // Per channel (0 red, 1 green, 2 blue): the light and the sensor response.
    const Spectrum& Illuminant(int channel) const { return m_light[static_cast<std::size_t>(channel)]; }
    const Spectrum& Sensor(int channel) const { return m_sensor[static_cast<std::size_t>(channel)]; }
    // The channels' linear response to a reflectance, the perfect white 1.
    std::array<double, 3> Response(const Spectrum& reflectance) const;
    const SpectralSettings& Settings() const { return m_settings; }

private:
    SpectralSettings m_settings;
    std::array<Spectrum, 3> m_light{}, m_sensor{};
    std::array<double, 3> m_white{};
};

// The model's truth for a colour calibration: the 3 x 3 matrix from the
// camera's linear RGB to XYZ (Y of the white 1) that fits the chart's
// patches best (least squares against their reference XYZ), and the mean
// and largest CIEDE2000 of the patches it leaves.
struct MatrixTruth {
    std::array<std::array<double, 3>, 3> matrix{};
    double mean = 0;
    double maximum = 0;
};
MatrixTruth BestMatrix(const CSpectralColourModel& model, const std::vector<Lab>& references);
// The same for the camera's linear RGB of each reference (white 1).
MatrixTruth BestMatrix(const std::vector<std::array<double, 3>>& rgb, const std::vector<Lab>& references);

// What a colour calibration that keeps greys grey finds, the matrix from
// the camera's linear RGB to the linear RGB of the NTSC set (both white
// 1): fitted by least squares over every patch given (gray scale
// included), each output's three coefficients then divided by their sum so
// that a neutral maps onto itself, and the corrected values held within
// [0, 1] as a page holds them; mean and largest CIEDE2000 over the first
// `rated` patches (the chart's colour patches). It does better than
// BestMatrix in CIEDE2000 on a chart of mostly weak colours: the fit in
// XYZ weighs the dark patches little, the grey rule keeps every neutral.
MatrixTruth GreyKeepingMatrix(const std::vector<std::array<double, 3>>& rgb, const std::vector<Lab>& references,
                              std::size_t rated);

// The model a scanner of `config` sees the IT8 charts through: null with
// the linear mix (OpticsConfig::spectralColour off); the default LEDs for a
// contact sensor, the lamp behind filters where the light is a fixed lamp.
std::shared_ptr<const CSpectralColourModel> ColourModelOf(const OpticsConfig& config);

// The recovered reflectance of every patch of the IT8 chart (the chart's
// order, IT8ChartColours), made once.
const std::vector<Spectrum>& ChartSpectra();

// The colour truth of a scanner's IT8 chart: each patch's reference
// L*a*b* and the camera's linear RGB of it as the chart is printed for
// `config` (the chart's order, gray scale last), the best 3 x 3 matrix of
// the colour patches (BestMatrix) and what the grey-keeping calibration
// reaches (GreyKeepingMatrix, fitted on all patches).
struct ChartColourTruth {
    bool spectral = false;
    std::vector<Lab> lab;
    std::vector<std::array<double, 3>> rgb;
    MatrixTruth best;
    MatrixTruth greyKeeping;
};
ChartColourTruth ChartColourTruthOf(const OpticsConfig& config);

}  // namespace qlnemu::optics::spectral
