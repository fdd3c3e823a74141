// CSSM: one spectrum of the USB spectrometer (2048 pixels, their
// wavelengths and intensities) and the spectrometer's driver that reads it.
//
// Spectrum side: the 21-tap Gaussian smoothing, the red, green and blue
// peaks in their bands, the base level and the ".SSM" spectrum file.
// Spectrometer side: the driver library loaded by absolute path from the
// installed location, its nine entries bound, the wavelength table computed
// from the four coefficients in the spectrometer's memory, and one spectrum
// read with a bounded wait (3000 polls, 1 ms apart on plat's clock).
//
// Everything runs on the caller's thread (the wavelength dialog's
// measurement thread) and takes no lock; message boxes go through
// plat::Notify, which any thread may call.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "checkbench/wavelength/SwdllEntries.h"
#include "errors/ErrorTables.h"

namespace plat {
class Module;
}

namespace qln::checkbench {

inline constexpr int kSpectrumPixels = SWD_PIXELS;
inline constexpr int kGaussianTaps = 21;
// Colour order of the peak fields.
enum SpectrumColour : int { kRed = 0, kGreen = 1, kBlue = 2 };
// The colour bands in nm, inclusive.
inline constexpr float kBlueLow = 420.0f, kBlueHigh = 480.0f;
inline constexpr float kGreenLow = 500.0f, kGreenHigh = 560.0f;
inline constexpr float kRedLow = 620.0f, kRedHigh = 680.0f;
// The base level is the mean of the last 204 pixels.
inline constexpr int kBaseFirstPixel = 1844;
inline constexpr int kBasePixels = kSpectrumPixels - kBaseFirstPixel;

// Error numbers of the wavelength measurement.
inline constexpr int kSpectrometerInitFailed = 1133;
inline constexpr int kSpectrometerScanFailed = 1134;
// Polls of one reading, 1 ms apart.
inline constexpr int kMaxScanPolls = 3000;
inline constexpr int kIntegrationValue = 500;
// Where the driver is installed, below the program folder; the key
// SpectrometerDriver of section MeasureWavelength of the settings ini names
// another absolute path.
inline constexpr char kDriverSubPath[] = "spectrometer/libswdll.so";
inline constexpr char kDriverSection[] = "MeasureWavelength";
inline constexpr char kDriverKey[] = "SpectrometerDriver";

// The smoothing weights w(k - 10), k = 0 ... 20: exp(-k²/32) normalised over
// the 21 taps, single precision, computed once.
const std::array<float, kGaussianTaps>& GaussianWeights();

// The coefficient text at a spectrometer memory address (32 bytes, a
// terminator optional): true with its value when it holds no control
// character and no byte of 0x80 and above before its terminator, is not
// empty and begins with a finite number within its first 14 characters
// (leading blanks skipped).
bool CheckedCoefficient(std::span<const char, SWD_EE_TEXT_BYTES> text, double& value);
// The value of a coefficient text without the character check: its first
// 14 characters (up to the terminator), leading blanks skipped, as a number;
// 0 when they do not begin with a finite number.
double CoefficientValue(std::span<const char, SWD_EE_TEXT_BYTES> text);

// The highest value of a reading and its first pixel, compared float with
// float; the maximum is cut toward zero and 0 when not above 0. `index` is 0
// when no value exceeds -99999 (NaN never does).
void SpectrumMaximum(std::span<const float> values, int& maximum, int& index);
// Mean of the values at pixels 1844 ... 2047, summed in pixel order.
float SpectrumBaseLevel(std::span<const float, kSpectrumPixels> values);

class CSSM {
public:
    CSSM();
    // Closes a driver that is still open, so its code is never unmapped
    // while it is initialised.
    ~CSSM();
    CSSM(const CSSM&) = delete;
    CSSM& operator=(const CSSM&) = delete;

    // Spectrum side.
    void ApplyGausianFilter_Float21(const float* input, float* output, int count) const;
    // The wavelength of the highest smoothed value (strictly greater; ties
    // keep the lowest pixel) whose wavelength lies in [low, high], or -1.0;
    // `peakIndex` is left alone when no pixel qualifies.
    float FindPeak(float low, float high, const float* smoothed, int& peakIndex, float& peakValue) const;
    void FindPeaks();
    // "Version 1" and 2048 lines "%4.2f \t%4.2f", CR LF; the file is
    // replaced as a whole, and skipped without a message when it cannot be
    // written.
    void Save(const std::string& path) const;

    // Spectrometer side.
    // 0, or -1 (not loaded or refused), -10 ... -16 (one of the first seven
    // entries missing, unloaded), -17 / -18 (SWDdevcnt / SWDeeRead missing;
    // initialised and kept).
    int LoadSwdll();
    QlnResult OpenSpectrometer();
    bool GetSpectra();
    QlnResult ReadSpectrometer();
    void CloseSpectrometer();
    // The driver file LoadSwdll loads: the ini key when set, else
    // <program folder>/spectrometer/libswdll.so.
    static std::string DriverPath();
    // The spectrometer memory's coefficients into C128, C160, C192: 0, or the
    // failing step (1-4, 10 for an unusable text at 128).
    int GetBWee(double& c128, double& c160, double& c192);
    // The table C160 × 0.25 × p² + (C128 × 0.5 × p + C192), double
    // precision, stored as single.
    void ComputeWavelengths(double c128, double c160, double c192);

    // Spectrum side, in this order.
    std::unique_ptr<float[]> m_pIntensities;
    std::unique_ptr<float[]> m_pWavelengths;
    float m_fPeakWavelength[3] = {-1.0f, -1.0f, -1.0f};
    int m_nPeakIndex[3] = {0, 0, 0};
    float m_fBaseLevel = 0.0f;
    float m_fPeakValue[3] = {-1.0f, -1.0f, -1.0f};
    int m_nOverallMax = 0;
    int m_nOverallMaxIndex = 0;

    // Spectrometer side, in this order.
    bool m_bLibraryOpen = false;
    std::unique_ptr<plat::Module> m_pLibrary;
    // Taken with exchange: an overlapping reading is refused and never
    // clears the other's flag.
    std::atomic<bool> m_bBusy{false};
    int m_nIntegration = 0;
    SwdInitFn m_pSWDinit = nullptr;
    SwdRateFn m_pSWDrate = nullptr;
    SwdScanFn m_pSWDscan = nullptr;
    SwdScanLVFn m_pSWDscanLV = nullptr;
    SwdCloseFn m_pSWDclose = nullptr;
    SwdUpdateFn m_pSWDupdate = nullptr;
    SwdXtrateFn m_pSWDxtrate = nullptr;
    SwdDevcntFn m_pSWDdevcnt = nullptr;
    SwdEeReadFn m_pSWDeeRead = nullptr;

private:
    void ForgetEntries();
};

}  // namespace qln::checkbench
