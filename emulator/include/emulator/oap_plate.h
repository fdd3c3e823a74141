// The OAP plate of a K-plate station and its camera motors. The plate lies
// between the K-plates: a mid-grey sheet with, under every camera, three
// bright zones (12.7 mm, dark bars of 1.5 mm on either side) at the middles
// of the camera's thirds; across each zone two dark lines slope -1 and +1
// and cross at the zone's centre. A colour's scan line crosses them at the
// camera's height plus its colour-plane offset (red -xReference, green 0,
// blue +xReference pixels), so two lines 2 |height + offset| apart. Page
// 0xC4 byte 56 answers 2 x xReference. Optional dark end marks (two short
// lines 1/6 inch apart near both ends of every camera) give the CIS
// movement log its lines, and a camera's x shift moves all it sees.
//
// The motors: a run (qualifiers 1 forward, 2 backward) moves a camera's
// height by `pixelsPerSecond` after a response delay, first the wrong way by
// the overshoot; a stop adds the after-run in the run's direction; a move
// (qualifier 0) adds `pixelsPerUnit` per unit of its distance (x 1000 as
// sent); a stuck motor takes every command and does not move. Times are the
// platform clock's milliseconds. No I/O.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qlnemu::oap {

inline constexpr int kMaxCameras = 8;

struct MotorOptions {
    double pixelsPerSecond = 2.0;
    int responseDelayMs = 0;
    double overshoot = 0.0;
    double afterRun = 0.0;
    bool stuck = false;
};

struct OapPlateSettings {
    bool plate = false;
    double xReference = 12.0;
    std::array<double, kMaxCameras> height{};
    std::array<MotorOptions, kMaxCameras> motors{};
    double pixelsPerUnit = 0.002;
    double white = 230.0;        // the zones
    double background = 150.0;   // the sheet between them
    double lineLevel = 20.0;     // the sloping lines, the bars and the marks
    bool endMarks = false;
    std::array<double, kMaxCameras> shiftMm{};
    // The whole plate's offset along the line (pixels); a station lays the
    // plate centred between its K-plates (PlateOffset).
    double xOffsetPixels = 0.0;
    // The sloping lines' print: the floating-OAP plate's are heavy (at least
    // three pixels and 0.15 mm, full contrast, blurred over four pixels on
    // either side); the plate of the older families (set by the station for
    // every family but 28) carries 0.2 mm lines at a quarter of the contrast,
    // blurred over two pixels: wide enough for their line search's 0.2 mm,
    // light enough to leave the bright zone's 20-pixel means above four
    // fifths of the zone's level, also with both lines in one window (a
    // heavy line cuts the zone of their search there).
    bool fineLines = false;
};

// Where camera c's group k crosses, in line positions (before the plate's
// offset and a camera's shift).
double GroupCentre(int camera, int group, int cameraPixels);
// The offset that centres the plate between the left K-plate's end and the
// right one's start on a line of `linePixels`.
inline double PlateOffset(int leftKPlateStop, int rightKPlateStart, int linePixels)
{
    return (leftKPlateStop + rightKPlateStart - linePixels) / 2.0;
}

// One motor's state.
struct MotorState {
    double travel = 0.0;     // pixels, from runs that ended and moves
    int running = 0;         // 1 forward, -1 backward
    std::uint64_t sinceMs = 0;
};

class COapMotors {
public:
    void Command(int camera, int qualifier, std::int32_t distance, std::uint64_t nowMs,
                 const OapPlateSettings& settings);
    // The camera's height now: its setting plus the motor's travel.
    double Height(int camera, std::uint64_t nowMs, const OapPlateSettings& settings) const;

private:
    static double RunTravel(const MotorOptions& m, double ms);
    std::array<MotorState, kMaxCameras> m_state{};
};

// Paints the plate over a line of `cameras` x `cameraPixels` pixels (RGB
// interleaved or grey) outside [0, keepLeft) and [keepRight, end): the
// K-plates stay. heights[c] is camera c's height now.
void RenderOapPlate(const OapPlateSettings& settings, int cameras, int cameraPixels, int dpi, bool colour,
                    const std::array<double, kMaxCameras>& heights, int keepLeft, int keepRight,
                    std::span<std::uint8_t> line);

}  // namespace qlnemu::oap
