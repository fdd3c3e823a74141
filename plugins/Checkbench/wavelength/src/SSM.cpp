/*
 * Reads spectra through a driver library loaded at run time and finds the blue, green and red
 * peaks. OpenSpectrometer loads the driver, sets its parameters and turns the coefficients stored
 * in the device into a wavelength for each pixel. GetSpectra then polls for a reading and stores
 * the raw intensities, which FindPeaks smooths and searches and Save writes out beside the
 * wavelengths. The entry pointers lead into the loaded library, so they must be cleared whenever
 * it is released.
 */
#include "checkbench/wavelength/SSM.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/Ini.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/notify.h"

namespace qln::checkbench {

namespace {

// Characters of a coefficient text that are converted.
constexpr size_t kCoefficientChars = 14;
constexpr float kMaximumStart = -99999.0f;

// The characters before the terminator, at most the whole buffer.
std::string_view TextOf(std::span<const char, SWD_EE_TEXT_BYTES> text)
{
    size_t n = 0;
    while (n < text.size() && text[n] != '\0')
        ++n;
    return {text.data(), n};
}

// Parses the longest number at the start and ignores what follows it, so "0.7abc" gives 0.7. On
// failure value is left untouched.
bool LeadingNumber(std::string_view text, double& value)
{
    // The cut comes before the blanks are skipped, so blanks use up part of the 14 characters.
    // "1.2345678901234" loses its last digit and gives 1.234567890123.
    text = text.substr(0, kCoefficientChars);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars accepts "nan" and "inf", so the finite check is what keeps them out of the
    // wavelength formula.
    if (ec != std::errc() || end == text.data() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

void Box(const std::string& caption, const std::string& text)
{
    plat::Notify(plat::NotifyKind::Error, caption, text);
}

}  // namespace

// The weights are exp(-d*d/32), a Gaussian with a standard deviation of 4 pixels, divided by their
// sum so that a flat spectrum keeps its level. The centre weight comes to about 0.1006, the one
// ten pixels away to about 0.0044.
const std::array<float, kGaussianTaps>& GaussianWeights()
{
    static const std::array<float, kGaussianTaps> weights = [] {
        std::array<float, kGaussianTaps> w{};
        double sum = 0.0;
        for (int j = -10; j <= 10; ++j)
            sum += std::exp(-double(j * j) / 32.0);
        for (int k = 0; k < kGaussianTaps; ++k) {
            const int d = k - 10;
            w[size_t(k)] = static_cast<float>(std::exp(-double(d * d) / 32.0) / sum);
        }
        return w;
    }();
    return weights;
}

// Refuses control characters and bytes from 0x80 up anywhere before the terminator, also beyond
// the characters that are converted. GetBWee applies this to its first coefficient and the laxer
// CoefficientValue, where a text without a number becomes 0, to the later ones.
bool CheckedCoefficient(std::span<const char, SWD_EE_TEXT_BYTES> text, double& value)
{
    const std::string_view chars = TextOf(text);
    if (chars.empty())
        return false;
    for (const char c : chars) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return LeadingNumber(chars, value);
}

double CoefficientValue(std::span<const char, SWD_EE_TEXT_BYTES> text)
{
    double value = 0.0;
    return LeadingNumber(TextOf(text), value) ? value : 0.0;
}

// The strict comparison keeps the first of equal values and passes over NaN, which compares false.
// maximum is cut to an int, but index follows the uncut values: 1000.7 at pixel 100 and 1000.3 at
// pixel 200 give 1000 and 100. 2147483520 is the largest float below 2^31, so the last cast stays
// in range.
void SpectrumMaximum(std::span<const float> values, int& maximum, int& index)
{
    float best = kMaximumStart;
    index = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] > best) {
            best = values[i];
            index = static_cast<int>(i);
        }
    }
    // Cut toward zero; a value beyond an int's range keeps the largest int.
    if (!(best > 0.0f))
        maximum = 0;
    else if (best >= 2147483520.0f)
        maximum = INT_MAX;
    else
        maximum = static_cast<int>(best);
}

float SpectrumBaseLevel(std::span<const float, kSpectrumPixels> values)
{
    float sum = 0.0f;
    for (int i = kBaseFirstPixel; i < kSpectrumPixels; ++i)
        sum += values[size_t(i)];
    return sum / static_cast<float>(kBasePixels);
}

// The trailing () zeroes both arrays, so the wavelengths read 0 until ComputeWavelengths has run.
CSSM::CSSM()
    : m_pIntensities(new float[kSpectrumPixels]()), m_pWavelengths(new float[kSpectrumPixels]())
{
}

CSSM::~CSSM() { CloseSpectrometer(); }

// ---------------------------------------------------------------------------
// Spectrum side.

void CSSM::ApplyGausianFilter_Float21(const float* input, float* output, int count) const
{
    Log_Msg("CSSM::ApplyGausianFilter_Float21 1");
    const auto& w = GaussianWeights();
    for (int i = 0; i < count; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < kGaussianTaps; ++k) {
            // Beyond either end the border pixel is repeated: for i = 0, k = 11 gives n = -1,
            // which becomes 0. output must not be the same array as input, because later pixels
            // still read the ones before them.
            int n = i + 10 - k;
            if (n < 0)
                n = 0;
            else if (n >= count)
                n = count - 1;
            sum += w[size_t(k)] * input[n];
        }
        output[i] = sum;
    }
    Log_Msg("CSSM::ApplyGausianFilter_Float21 2");
}

// Both limits belong to the window, and the first of equal values wins. If no pixel in it exceeds
// -1, the result and peakValue are -1 and peakIndex stays as the caller had it.
float CSSM::FindPeak(float low, float high, const float* smoothed, int& peakIndex, float& peakValue) const
{
    Log_Msg("CSSM::FindPeak 1");
    peakValue = -1.0f;
    float result = -1.0f;
    for (int i = 0; i < kSpectrumPixels; ++i) {
        const float wl = m_pWavelengths[size_t(i)];
        if (low <= wl && wl <= high && smoothed[i] > peakValue) {
            peakValue = smoothed[i];
            peakIndex = i;
            result = wl;
        }
    }
    Log_Msg("CSSM::FindPeak 2");
    return result;
}

// Smooths into a local copy, so m_pIntensities stays raw for Save. m_fBaseLevel becomes the mean
// of the smoothed tail here, replacing the raw mean that GetSpectra stored.
void CSSM::FindPeaks()
{
    Log_Msg("CSSM::FindPeaks() 1");
    std::array<float, kSpectrumPixels> smoothed;
    ApplyGausianFilter_Float21(m_pIntensities.get(), smoothed.data(), kSpectrumPixels);
    Log_Msg("CSSM::FindPeaks() 2");
    m_fPeakWavelength[kBlue] = FindPeak(kBlueLow, kBlueHigh, smoothed.data(), m_nPeakIndex[kBlue], m_fPeakValue[kBlue]);
    Log_Msg("CSSM::FindPeaks() 3");
    m_fPeakWavelength[kGreen] =
        FindPeak(kGreenLow, kGreenHigh, smoothed.data(), m_nPeakIndex[kGreen], m_fPeakValue[kGreen]);
    Log_Msg("CSSM::FindPeaks() 4");
    m_fPeakWavelength[kRed] = FindPeak(kRedLow, kRedHigh, smoothed.data(), m_nPeakIndex[kRed], m_fPeakValue[kRed]);
    m_fBaseLevel = SpectrumBaseLevel(smoothed);
    Log_Msg("CSSM::FindPeaks() 5");
}

void CSSM::Save(const std::string& path) const
{
    Log_Msg("CSSM::Save 1");
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    plat::AtomicFile file(path, plat::NewDocumentMode(folder));
    Log_Msg("CSSM::Save 2");
    if (file.IsOpen()) {
        std::string text = "Version 1\r\n";
        Log_Msg("CSSM::Save 3");
        char line[128];
        for (int i = 0; i < kSpectrumPixels; ++i) {
            const int n = std::snprintf(line, sizeof line, "%4.2f \t%4.2f\r\n", double(m_pWavelengths[size_t(i)]),
                                        double(m_pIntensities[size_t(i)]));
            if (n >= 0 && size_t(n) < sizeof line) {
                text.append(line, size_t(n));
            } else {
                // A value of more digits than the line holds (up to 39 for
                // the largest float) still goes out whole.
                std::vector<char> wide(size_t(n > 0 ? n : 0) + 1);
                std::snprintf(wide.data(), wide.size(), "%4.2f \t%4.2f\r\n", double(m_pWavelengths[size_t(i)]),
                              double(m_pIntensities[size_t(i)]));
                text.append(wide.data());
            }
        }
        Log_Msg("CSSM::Save 4");
        // A failed write skips the commit. Either failure shows up in the log alone, as the method
        // returns nothing.
        if (!file.Write(text) || !file.Commit())
            Log_Msg_Txt("CSSM::Save: the spectrum file could not be written", path);
    }
    Log_Msg("CSSM::Save 5");
}

// ---------------------------------------------------------------------------
// Spectrometer side.

std::string CSSM::DriverPath()
{
    // A path in the settings ini wins over the installed location. The ini is read again on each
    // call, so a changed path counts from the next load on.
    if (const char* iniPath = CCaption::GetGlobalIniFilePointer(); iniPath && *iniPath) {
        CIni ini;
        ini.Load(iniPath);
        std::string path = ini.GetString(kDriverSection, kDriverKey, "");
        if (!path.empty())
            return path;
    }
    const std::string folder = plat::ProgramFolder();
    if (folder.empty())
        return {};
    return folder + "/" + kDriverSubPath;
}

void CSSM::ForgetEntries()
{
    m_pSWDinit = nullptr;
    m_pSWDrate = nullptr;
    m_pSWDscan = nullptr;
    m_pSWDscanLV = nullptr;
    m_pSWDclose = nullptr;
    m_pSWDupdate = nullptr;
    m_pSWDxtrate = nullptr;
    m_pSWDdevcnt = nullptr;
    m_pSWDeeRead = nullptr;
}

// Returns 0 with all entries bound, -1 if the library is not loaded, -10 to -16 for the first
// missing required entry, and -17 or -18 if SWDdevcnt or SWDeeRead is absent. In those last two
// cases the driver is initialised and stays open although the value is negative.
int CSSM::LoadSwdll()
{
    // A second load starts from a closed driver: the old one is never
    // initialised twice nor left running.
    CloseSpectrometer();
    m_pLibrary.reset();
    ForgetEntries();

    const std::string path = DriverPath();
    // The driver's code runs with our rights: only a file nobody but root or
    // this user can have placed or changed is loaded.
    std::string why = path.empty() ? std::string("no program folder") : plat::ModuleFileRefusal(path);
    if (why.empty())
        m_pLibrary = plat::Module::Load(path, &why);
    if (!m_pLibrary) {
        Log_Msg_Txt("CSSM::LoadSwdll: the driver is not loaded", path + ": " + why);
        Box("SWDLL not loaded.", path);
        return -1;
    }

    m_pSWDinit = m_pLibrary->Function<SwdInitFn>("SWDinit");
    m_pSWDrate = m_pLibrary->Function<SwdRateFn>("SWDrate");
    m_pSWDscan = m_pLibrary->Function<SwdScanFn>("SWDscan");
    m_pSWDscanLV = m_pLibrary->Function<SwdScanLVFn>("SWDscanLV");
    m_pSWDclose = m_pLibrary->Function<SwdCloseFn>("SWDclose");
    m_pSWDupdate = m_pLibrary->Function<SwdUpdateFn>("SWDupdate");
    m_pSWDxtrate = m_pLibrary->Function<SwdXtrateFn>("SWDxtrate");
    m_pSWDdevcnt = m_pLibrary->Function<SwdDevcntFn>("SWDdevcnt");
    m_pSWDeeRead = m_pLibrary->Function<SwdEeReadFn>("SWDeeRead");

    const struct {
        bool missing;
        const char* text;
        int value;
    } required[] = {
        {!m_pSWDinit, "!SWDinit", -10},     {!m_pSWDrate, "!SWDrate", -11},       {!m_pSWDscan, "!SWDscan", -12},
        {!m_pSWDscanLV, "!SWDscanLV", -13}, {!m_pSWDupdate, "!SWDupdate", -14}, {!m_pSWDxtrate, "!SWDxtrate", -15},
        {!m_pSWDclose, "!SWDclose", -16},
    };
    for (const auto& entry : required) {
        if (entry.missing) {
            Box("Error", entry.text);
            // The pointers go before the library does, so none is left pointing into unloaded
            // code.
            ForgetEntries();
            m_pLibrary.reset();
            return entry.value;
        }
    }

    int result = 0;
    if (!m_pSWDdevcnt)
        result = -17;
    else if (!m_pSWDeeRead)
        result = -18;
    if (result != 0)
        Box("Error", "Upgrade Stellarnet DLL to use new SWD functions.");
    m_pSWDinit();
    m_bLibraryOpen = true;
    return result;
}

// Needs SWDeeRead to be bound. The outputs start as 2, 0 and 300, and a coefficient that is not
// reached keeps its preset: if address 160 cannot be read, c128 holds the device's value, the
// others 0 and 300, and the result is 2. A rejected first text gives 10.
int CSSM::GetBWee(double& c128, double& c160, double& c192)
{
    c128 = 2.0;
    c160 = 0.0;
    c192 = 300.0;
    // One byte more than the driver may fill, so the text always ends.
    char buffer[SWD_EE_TEXT_BYTES + 1] = {};
    const auto text = std::span<const char, SWD_EE_TEXT_BYTES>(buffer, SWD_EE_TEXT_BYTES);
    if (m_pSWDeeRead(1, 128, buffer) == 0)
        return 1;
    double value = 0.0;
    if (!CheckedCoefficient(text, value))
        return 10;
    c128 = value;

    const struct {
        int address;
        double* target;
        int code;
    } later[] = {{160, &c160, 2}, {192, &c192, 3}, {224, nullptr, 4}};
    for (const auto& step : later) {
        // Cleared so that a shorter text written without a terminator is not followed by the
        // remains of the one before.
        std::fill(std::begin(buffer), std::end(buffer), '\0');
        if (m_pSWDeeRead(1, step.address, buffer) == 0)
            return step.code;
        const double v = CoefficientValue(text);
        if (step.target)
            *step.target = v;
    }
    return 0;
}

// With c128 = 0.7, c160 = 1e-05 and c192 = 350, pixel 1000 gets 2.5 + 350 + 350 = 702.5.
void CSSM::ComputeWavelengths(double c128, double c160, double c192)
{
    for (int p = 0; p < kSpectrumPixels; ++p) {
        const double dp = p;
        m_pWavelengths[size_t(p)] = static_cast<float>(c160 * 0.25 * dp * dp + (c128 * 0.5 * dp + c192));
    }
}

QlnResult CSSM::OpenSpectrometer()
{
    // This also stops on -17 and -18, because the code below calls SWDdevcnt and SWDeeRead without
    // a test for null.
    if (LoadSwdll() < 0) {
        Log_Msg("Error:: Load SWdll.dll failed");
        return ToQlnResult(kSpectrometerInitFailed);
    }
    const int devices = m_pSWDdevcnt();
    Log_Msg_Int("Device Count", devices);
    if (devices == 0)
        Log_Msg("ERROR::No Stellar Net Devices found");

    m_nIntegration = kIntegrationValue;
    if (m_bLibraryOpen) {
        m_pSWDrate(kIntegrationValue);
        m_pSWDupdate(1, 1, 0);
        m_pSWDxtrate(2);
    }

    double c128 = 0.0, c160 = 0.0, c192 = 0.0;
    const int code = GetBWee(c128, c160, c192);
    QlnResult result = 0;
    if (code != 0) {
        Log_Msg_Int("Error GetBWee", code);
        result = ToQlnResult(kSpectrometerInitFailed);
    }
    // Runs after a failed GetBWee too; the presets 2, 0 and 300 then give 300 + p for pixel p.
    ComputeWavelengths(c128, c160, c192);
    return result;
}

bool CSSM::GetSpectra()
{
    if (!m_bLibraryOpen) {
        Log_Msg("Error::Library not open");
        Box("!ReadSpectrometer", "GetSpectra :: if( m_bLibraryOpen!=true ) ");
        return false;
    }
    bool ready = false;
    // exchange tests and raises the flag in one step. A call that finds it raised does not scan,
    // fails below and leaves the flag to the reading that raised it.
    const bool otherBusy = m_bBusy.exchange(true);
    if (!otherBusy) {
        std::array<float, kSpectrumPixels> values{};
        for (int call = 1; call <= kMaxScanPolls; ++call) {
            // 0 means that the spectrum is ready. The driver fills a local array, so a reading
            // that times out leaves the previous spectrum in m_pIntensities.
            if (m_pSWDscanLV(1, values.data()) == 0) {
                ready = true;
                break;
            }
            if (call < kMaxScanPolls)
                plat::SleepMs(1);
        }
        if (ready) {
            std::copy(values.begin(), values.end(), m_pIntensities.get());
            SpectrumMaximum(values, m_nOverallMax, m_nOverallMaxIndex);
            m_fBaseLevel = SpectrumBaseLevel(values);
        }
        m_bBusy.store(false);
    }
    if (!ready) {
        Log_Msg("Error::ReadSpectrometer");
        Box("!ReadSpectrometer", "!ReadSpectrometer");
        return false;
    }
    return true;
}

QlnResult CSSM::ReadSpectrometer() { return GetSpectra() ? 0 : ToQlnResult(kSpectrometerScanFailed); }

// Lets the driver close before its code is unloaded. A second call does nothing, so LoadSwdll and
// the destructor can call it without asking whether a driver is open.
void CSSM::CloseSpectrometer()
{
    if (m_bLibraryOpen) {
        if (m_pSWDclose)
            m_pSWDclose();
        ForgetEntries();
        m_pLibrary.reset();
    }
    m_bLibraryOpen = false;
}

}  // namespace qln::checkbench
