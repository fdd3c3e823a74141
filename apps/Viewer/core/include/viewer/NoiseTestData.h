// The newer noise view's record of a measurement ("Noise Test", dialog 346):
// the planes of a noise file as NoiseFile reads them, their rounded
// averages, and the view's plot over sample indices (centre and zoom) with
// its own mark rules: the band always 5 percent, no marks for 100 samples or
// fewer, the marker one sample before the extreme, no marker for a dip of
// one sample, and labels in SU, inch or cm.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "viewer/NoiseFile.h"

namespace qln::viewer {

// Colour numbers of the view (gray is 4, not 3).
inline constexpr int kNoiseTestRed = 0;
inline constexpr int kNoiseTestGreen = 1;
inline constexpr int kNoiseTestBlue = 2;
inline constexpr int kNoiseTestGray = 4;
// The header texts' size, with their zero.
inline constexpr int kNoiseTestTextSize = 50;
inline constexpr char kNoiseTestEmptyText[] = "Empty";

class NoiseTestData {
public:
    // The noise .con file first; a file without "[Noise Test]" in its first
    // 100 bytes is read as a binary kind-19 file. Then the rounded averages.
    // False (the record as it was, a log line) when neither form loads.
    bool Load(const std::string& path);
    // Load of a file's bytes (the same rules, no file).
    bool LoadBytes(std::span<const uint8_t> bytes);
    bool ReadConFile(const std::string& path);
    bool ReadBinaryFile(const std::string& path);
    // Four zeroed planes of `count` bytes (none for a count of 0 or less);
    // true when red, green and blue exist.
    bool AllocatePlanes();
    // The selected colour's rounded average (0 for a colour number not in use).
    int GetAverage() const;
    // The selected colour's plane, or null (also gray when none was read).
    const uint8_t* GetPlane() const { return Plane(selectedColour); }
    const uint8_t* Plane(int colour) const;
    int GetCount() const { return count; }
    int GetLimit() const { return limit; }

    std::array<std::vector<uint8_t>, 4> planes;  // red, green, blue, gray
    bool grayPresent = false;
    int count = -1;
    std::array<int, 4> averages{};
    int limit = kNoiseDefaultLimit;
    int selectedColour = kNoiseTestRed;
    bool colour = true;
    int scannerWidth = -1;  // ScannerWidth(1/1200)
    double width = -1.0;    // scan width in SU
    int generation = -1;
    int firmwareRevision = 0;
    std::string scannerName = kNoiseTestEmptyText;
    std::string scannerId = kNoiseTestEmptyText;
    std::string date = kNoiseTestEmptyText;
    std::string time = kNoiseTestEmptyText;

private:
    bool ConFromBytes(std::span<const uint8_t> bytes);
    bool BinaryFromBytes(std::span<const uint8_t> bytes);
    // Takes what NoiseFile read; the gray plane of a .con file from the
    // bytes after blue.
    void Take(NoiseData&& data, std::span<const uint8_t> conBytes, int stride);
    void ComputeAverages();
};

// The profile's visible range for a centre and zoom: span = count / zoom,
// first = centre - span / 2 (at least 0), last = centre + span / 2 (at most
// count - 1).
NoiseRange NoiseTestVisibleRange(int count, int centre, int zoom);

struct NoiseTestPlot {
    bool banded = false;  // band and marks drawn (above 100 samples)
    NoiseBand band;
    std::vector<NoiseMark> marks;  // index: the marker index (one before the extreme)
    int first = 0;                 // the marked range
    int last = 0;
};
// The band and the marks of a plane (null: no samples, the average 200) for
// the view's centre and zoom, in a plot of W x H.
NoiseTestPlot NoiseTestLimitMarks(const uint8_t* plane, int count, int centre, int zoom, int plotWidth,
                                  int plotHeight);
// The whole plot of one plane into W x H pixels of 0xRRGGBB (the labels are
// the caller's); colour picks the marker (0, 1, 2 or 4).
NoiseTestPlot DrawNoiseTestPlot(const uint8_t* plane, int count, int centre, int zoom, int colour, int plotWidth,
                                int plotHeight, std::vector<uint32_t>& pixels);
uint32_t NoiseTestMarkerColour(int colour);
// "%1.1f" of m x width / count in SU or x 4.24 in inch; "%d" of
// int(10.7696 x m x width / count + 0.5) in cm.
std::string NoiseTestMarkLabel(int markerIndex, double widthSu, int count, NoiseUnit unit);

// Zoom and scrolling over sample indices. The scroll bar holds the range 0
// to count with a page of count / zoom; its limit is the last position a
// whole page fits from.
class NoiseTestView {
public:
    int centre = -1;  // -1: unset (count / 2 on first use)
    int zoom = -1;    // -1: unset (1)

    void Defaults(int count);
    int Centre(int count) const { return centre < 0 ? count / 2 : centre; }
    int Zoom() const { return zoom < 1 ? 1 : zoom; }
    // x in the parent's coordinates; left and width the control's.
    void ZoomInAt(int x, int left, int width, int count);
    void ZoomOut(int count);
    struct Bar {
        int minimum = 0;
        int limit = 0;
        int page = 1;
        int position = 0;
    };
    Bar ScrollBar(int count) const;
    // Scroll codes as the window's scroll bar gives them.
    enum Code { LineUp = 0, LineDown = 1, PageUp = 2, PageDown = 3, ThumbPosition = 4, ThumbTrack = 5, Top = 6,
                Bottom = 7, EndScroll = 8 };
    // The new bar position (kept between minimum and limit) and centre.
    int Scroll(int code, const Bar& bar, int tracked, int count);

private:
    void Clamp(int count);
};

}  // namespace qln::viewer
