// The tonal resolution result: the 24 grey patches GS00-GS23 of an IT8
// chart as a test run summed them, and what the viewer derives from them
// (dynamic range of chart and scanner, a straight-line fit of each colour
// against the chart's lightness, the largest deviations from it in the light
// and the dark area, and the signal-to-noise of a light and a dark patch in
// bits). Every result is computed again from the sums; a stored one is
// only carried until then.
//
// A result that cannot be computed (a patch of one pixel has no variance,
// patches of one lightness have no fit) is not a number and reads "n/a".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace qln::viewer {

struct GrayPatch {
    double L = -1000.0;
    int32_t n = -1000;
    // Sums of the 8-bit values and of their squares; an unsigned sum cannot
    // hold the fresh -1000 of the other numbers, it starts at 0.
    uint32_t SumR = 0, SumG = 0, SumB = 0;
    uint32_t SumRR = 0, SumGG = 0, SumBB = 0;
    double density = -1000.0;
    // The scanner's lightness on a 0-255 scale.
    double R = -1000.0, G = -1000.0, B = -1000.0;

    uint32_t Sum(int colour) const { return colour == 0 ? SumR : colour == 1 ? SumG : SumB; }
    uint32_t SumSquares(int colour) const { return colour == 0 ? SumRR : colour == 1 ? SumGG : SumBB; }
    double Lightness(int colour) const { return colour == 0 ? R : colour == 1 ? G : B; }
    // Sum / n; 0 for a patch without pixels.
    double Mean(int colour) const;
};

struct TonalResolutionData {
    static constexpr int kPatches = 24;
    static constexpr const char* kDefaultText = "Default";

    int32_t version = -1;
    std::string filePath = kDefaultText;
    std::string scannerName = kDefaultText;
    std::string date = kDefaultText;
    std::string time = kDefaultText;
    std::string serialNo = kDefaultText;
    std::string chassisNo = kDefaultText;
    std::string firmwareBuild = kDefaultText;
    std::string refFile = kDefaultText;
    int32_t gammaSlopeLimit = -1000;
    double chartDynamicRange = -1000.0;
    double scannerDynamicRange = -1000.0;
    std::array<double, 3> correlation{-1000.0, -1000.0, -1000.0};
    std::array<double, 3> slope{-1000.0, -1000.0, -1000.0};
    std::array<double, 3> offset{-1000.0, -1000.0, -1000.0};
    std::array<double, 3> darkBitDepth{-1000.0, -1000.0, -1000.0};
    std::array<double, 3> lightBitDepth{-1000.0, -1000.0, -1000.0};
    std::array<double, 2> targetDensity{-1000.0, -1000.0};  // light, dark
    double maxDarkDeviation = -1000.0;
    double maxLightDeviation = -1000.0;
    int32_t indexMaxDynamicRange = -1000;  // the dark end
    int32_t indexMinDynamicRange = -1000;  // the light end
    std::array<int32_t, 2> bitDepthIndex{-1000, -1000};  // light, dark patch
    std::array<GrayPatch, kPatches> patches{};

    void Reset() { *this = TonalResolutionData{}; }
    // A missing text becomes "Default".
    void SetScannerName(const char* text) { scannerName = text ? text : kDefaultText; }
    void SetDate(const char* text) { date = text ? text : kDefaultText; }
    void SetTime(const char* text) { time = text ? text : kDefaultText; }
    void SetSerialNo(const char* text) { serialNo = text ? text : kDefaultText; }
    void SetChassisNo(const char* text) { chassisNo = text ? text : kDefaultText; }
    void SetFirmwareBuild(const char* text) { firmwareBuild = text ? text : kDefaultText; }
    void SetRefFile(const char* text) { refFile = text ? text : kDefaultText; }
    void SetFilePath(const char* text) { filePath = text ? text : kDefaultText; }
};

// What the version-1 correction did at the last read.
enum class TonalCorrection {
    None,            // not a version-1 file that asks for it
    Corrected,       // rewritten, "_Original" beside it
    BackupExists,    // corrected once already: "_Original" stands beside it
    PatchTooSmall,   // a patch has too few pixels or too small a sum
    NotWritable,     // no backup could be made, or the file not rewritten
};

class CTonalResolution {
public:
    // The dark area begins above this density.
    static constexpr double kDarkDensity = 1.65;
    static constexpr int kLightPatch = 2;
    static constexpr int kDarkPatch = 20;
    // Pixels of value 255 the first version counted in green.
    static constexpr int kExtraGreenPixels = 8;

    CTonalResolution();
    ~CTonalResolution();
    CTonalResolution(const CTonalResolution& other);
    CTonalResolution& operator=(const CTonalResolution& other);

    TonalResolutionData& Data() { return *m_pData; }
    const TonalResolutionData& Data() const { return *m_pData; }
    bool DataPresent() const { return m_bDataPresent; }

    // Reads the "[Tonal Resolution]" keys (a missing key: its default),
    // corrects a version-1 file once and computes the results. A file naming
    // the scanner "Default" holds no measurement: only version, name and
    // path are taken. False only then.
    bool ReadTonalResolutionFile(const std::string& path);
    // False when the file cannot be created (nothing written).
    bool WriteTonalResolutionFile(const std::string& path);
    void Analyse();
    std::string ResultText() const;
    TonalCorrection LastCorrection() const { return m_lastCorrection; }

    // Y of a lightness, its density -log10(Y), and the lightness (0-100) of
    // a mean 8-bit value.
    static double LightnessToY(double L);
    static double Density(double L);
    static double ScanLightness(double mean);
    // "%6.2f" or "%8.5f" of a value, "n/a" (as wide) when it is not a number.
    static std::string FormatValue(const char* format, double value);

private:
    void AnalyseDynamicRange();
    void AnalyseLinearity();
    void AnalyseBitDepth();
    TonalCorrection CorrectVersion1(const std::string& path);

    std::unique_ptr<TonalResolutionData> m_pData;
    bool m_bDataPresent = false;
    TonalCorrection m_lastCorrection = TonalCorrection::None;
};

}  // namespace qln::viewer
