// The noise measurement as both noise views read and write it: the binary
// kind-19 file (48-byte header, the planes, a 44-byte trailer) and the noise
// ".con" file ("[Noise Test]" header, then the planes); the position units;
// and the plot arithmetic: the average, the band, the profile's columns and
// the runs below and above the band with their marks.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qln::viewer {

// Samples a plane holds at most.
inline constexpr int kNoisePlaneMax = 100000;
// Scan width of a binary file, in SU.
inline constexpr double kNoiseBinaryWidthSu = 8.5;
// ScannerWidth(1/1200) divided by this gives SU.
inline constexpr double kScannerWidthPerSu = 5088.0;
inline constexpr int kNoiseBinaryTrailerSize = 44;
inline constexpr int kNoiseDefaultLimit = 5;
inline constexpr char kNotNoiseFileText[] = "This file is not a Noise Test file.\nExiting.";

enum class NoiseColour { Red = 0, Green = 1, Blue = 2 };

struct NoiseData {
    // Red, green, blue; a monochrome measurement keeps its plane as green.
    // Each holds `count` samples (the others of a monochrome one are empty).
    std::array<std::vector<uint8_t>, 3> planes;
    std::vector<uint8_t> gray;  // the optional gray plane of a colour .con file
    int count = 0;
    bool colour = false;
    int generation = 0;
    int firmwareRevision = 0;
    double width = 0.0;       // scan width in SU
    std::string scannerText;  // a binary file's trailer text
    std::string header;       // the .con header text (empty: a binary file)
    std::string date, time, scannerId, scannerName;

    const std::vector<uint8_t>& Plane(int colourIndex) const;
};

enum class NoiseLoadStatus {
    Loaded,
    NotOpened,  // unreadable (error tells why)
    NotNoise,   // neither kind 19 nor "[Noise Test]"
    TooShort,   // shorter than its kind's header and trailer (or over 64 MiB)
};

// How the file was reached: SetFile takes it as binary unless its first 48
// bytes hold "[Noise Test]"; the open dialog wants kind 19 or the tag in the
// first 100 bytes.
enum class NoiseFileEntry { SetFile, Open };

struct NoiseLoadResult {
    NoiseLoadStatus status = NoiseLoadStatus::NotOpened;
    std::string error;
    // The declared count when it was cut (to the bytes present or the
    // plane's size), else -1; the log line the load wrote.
    int declaredCount = -1;
    std::string cutText;
};

NoiseLoadResult ParseNoiseFile(std::span<const uint8_t> bytes, NoiseFileEntry entry, NoiseData& out);
NoiseLoadResult LoadNoiseFile(const std::string& path, NoiseFileEntry entry, NoiseData& out);

// The bytes a save writes: the header text (up to its first zero) and the
// planes for a .con measurement, else the binary kind-19 form.
std::vector<uint8_t> NoiseFileBytes(const NoiseData& data);
// Written beside the target and renamed over it; false with the reason.
bool SaveNoiseFile(const std::string& path, const NoiseData& data, std::string* error = nullptr);

// Position units: SU, inch (SU x 4.24), cm (SU x 10.7696).
enum class NoiseUnit { SU = 0, Inch = 1, Cm = 2 };
double NoiseUnitFactor(NoiseUnit unit);
// "SU", "Inch" or "CM" (any case); anything else is cm.
NoiseUnit NoiseUnitFromText(const std::string& text);
// [Miscellaneous] Unit of "Kaldor6.ini" beside the program (default "CM").
NoiseUnit ReadNoiseUnit();

struct NoiseBand {
    int average = 200;
    int lower = 0;
    int upper = 0;
};
// Integer average of the first `count` samples (200 when there are none)
// and the limits limit percent below and above it.
NoiseBand ComputeNoiseBand(const uint8_t* plane, int count, int limitPercent);

struct NoiseRun {
    bool dip = true;  // below the band (else above it)
    int start = 0;    // first sample of the run
    int end = 0;      // one past its last sample
    int index = 0;    // its lowest (dip) or highest (peak) sample, first occurrence
    int value = 0;
};
// The runs of samples below band.lower and above band.upper between first
// and last (exclusive); a run still open at last - 1 is closed there.
std::vector<NoiseRun> FindNoiseRuns(const uint8_t* plane, int count, int first, int last, const NoiseBand& band);

// The visible range of the view in percent: first and last sample.
struct NoiseRange {
    int first = 0;
    int last = 0;  // inclusive, at most count - 1
};
NoiseRange VisibleNoiseRange(double viewStart, double viewEnd, int count);

struct NoiseColumn {
    int x = 0;
    int min = 0;
    int max = 0;
};
// The columns of the profile, from the left when first < count / 2, else
// from the right (as the plot draws them); columns without samples are left out.
std::vector<NoiseColumn> NoiseProfileColumns(const uint8_t* plane, int count, const NoiseRange& range, int plotWidth,
                                             int zoom);

struct NoiseMark {
    bool dip = true;
    int index = 0;
    int value = 0;
    int x = 0;   // plot x of the marker's apex
    int y0 = 0;  // the row above its apex
};
// Marks of the runs over [first, last) in a plot of W x H.
std::vector<NoiseMark> NoiseMarks(const std::vector<NoiseRun>& runs, const NoiseBand& band, int first, int last,
                                  int plotWidth, int plotHeight);
// "%1.1f" of the position index x width / count, in the unit.
std::string NoiseMarkLabel(int index, double widthSu, int count, NoiseUnit unit = NoiseUnit::SU);

// The plot of one plane: the profile, the inverted grid, the three band
// lines and the triangles, into W x H pixels of 0xRRGGBB. The labels are
// the caller's (they need a font). `pixels` is resized to W x H.
// The pixels of one plot (W x H of 0xRRGGBB, `pixels` resized): frame, the
// profile of the range's columns, the inverted grid of the step and, with a
// band, its three lines and the marks' triangles in the marker colour. Both
// noise views draw through it.
void PaintNoisePlot(const uint8_t* plane, int count, const NoiseRange& range, int zoom, double gridStep,
                    const NoiseBand* band, const std::vector<NoiseMark>& marks, uint32_t marker, int plotWidth,
                    int plotHeight, std::vector<uint32_t>& pixels);

struct NoisePlot {
    NoiseBand band;
    std::vector<NoiseMark> marks;
    int first = 0;  // the marked range
    int last = 0;
};
NoisePlot DrawNoisePlot(const NoiseData& data, int colourIndex, double viewStart, double viewEnd, int zoom,
                        int limitPercent, int plotWidth, int plotHeight, std::vector<uint32_t>& pixels);

}  // namespace qln::viewer
