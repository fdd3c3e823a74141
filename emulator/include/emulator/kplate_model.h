// The K-plate world of a CCD test station: every camera starts with its
// covered pixels (the black area, buffer 235 item 6) at a black level per
// colour; camera A sees the left K-plate right after its black area and the
// last camera the right K-plate at the very end of the line, each a white
// area crossed inward by three dark lines (the first two 0.86 mm apart);
// between them the image area sees no sheet. No I/O and no noise: a line is
// a pure function of the model, the resolution and the block number, and
// the truth gives every position, line edge and level a K-plate step should
// find.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator/camera_target.h"

namespace qlnemu::kplates {

inline constexpr int kMaxCameras = 8;
static_assert(kMaxCameras == kTargetCameras);

struct KPlateConfig {
    int cameras = 5;
    double cameraInch = 9.0;
    // Levels: the K-plates' white per colour (R, G, B), their dark lines,
    // the image area (no sheet).
    std::array<double, 3> white{205.0, 212.0, 198.0};
    double lineLevel = 25.0;
    double imageLevel = 120.0;
    // The black level settles after this many image reads of a scan; before
    // it, it lies 30 higher, or at 60 (above the K-plate step's limit of 50)
    // with `highUntilSettled`.
    int settleBlocks = 0;
    bool highUntilSettled = false;
    // Without it the last camera sees the image area up to its end.
    bool rightKPlate = true;
    // Above 0: line positions [brightFrom, brightTo) of the image area see this level.
    double brightLevel = 0;
    int brightFrom = 0, brightTo = 0;
    // The camera adjustment target under the image area, and the colour
    // planes of the K-plate lines (camera_target.h).
    CameraTargetConfig target;
    // The stitch-and-alignment sheet (osa_sheet.h) in the image area: per
    // camera its height (mm, missing ones 0), per join its stitch error
    // (pixels at osaJoinDpi, missing ones 0).
    bool osaSheet = false;
    std::vector<double> osaHeightsMm, osaStitchErrors;
    int osaJoinDpi = 600;
    // The pattern across the whole of every camera's image area instead of
    // only within 26 mm of its ends.
    bool osaWholeCamera = false;
};

// A dark line: pixels [first, end) of the line, and where a threshold
// midway between the white and the line crosses (its edges and centre).
struct LineTruth {
    int first = 0, end = 0;
    double start = 0, stop = 0, centre = 0;
};

// One K-plate at a resolution, in line positions: its area as the K-plate
// step stores it ([areaStart, areaStop]), its three lines in walking order
// (inward from the white), and its white level per colour and grey.
struct SideTruth {
    int areaStart = 0, areaStop = 0;
    std::array<LineTruth, 3> lines{};
    std::array<double, 4> white{};
};

// One camera at a resolution: its pixels, black area (camera positions),
// black level per colour and grey when settled, and the image window it
// starts with (buffer 146).
struct CameraTruth {
    int pixels = 0;
    int blackStart = 0, blackWidth = 0;
    std::array<double, 4> black{};
    int windowStart = 0, windowStop = 0;
};

// The analog front end of a K-plate station's cameras: the gain and offset
// table of buffer 56 (per camera c and colour k an entry at 24c + 8k, the
// grey entries at 24C + 8c: even offset, even gain, odd offset, odd gain,
// 16 bits big-endian) turns the light of every pixel into its level. One
// offset step is one level step of the black (offset 128 gives the
// camera's own black), the gain scales the light by (160 + gain) / 192
// (gain 32 passes it as it is). At the top DPI mode the pixels of a camera
// come in groups of four, two even then two odd, starting at the camera's
// phase; at the other modes even and odd alternate from the camera's first
// pixel. `lamp` scales the light (below 1: a lamp too weak for the white),
// `blackFloor` is the lowest black any offset reaches.
struct FrontEndSetup {
    int topDpi = 1200;
    std::array<int, kMaxCameras> phase{};
    double lamp = 1.0;
    int blackFloor = 0;
    // The grey offset that gives the camera's own black (a floating-OAP
    // family's grey channel sits at half the colour channels' 128).
    int greyOffsetZero = 128;
    // A front end that clamps its black: at the zero offset every camera's
    // black shows at this level (below 0: the camera's own black shows).
    double clampedBlack = -1;
    // The grey gain that acts as a colour gain of 128, and the colour gain
    // units one grey unit moves: a floating-OAP family's grey law starts at
    // 64 and steps by 16 where its colour law starts at 128 and steps by 64.
    int greyGainCentre = 128;
    int greyGainUnits = 1;
};
inline constexpr int kFrontEndDefaultOffset = 128;
inline constexpr int kFrontEndDefaultGain = 32;

// The table a station starts with (32 bytes a camera, every offset 128, every gain 32).
std::vector<std::uint8_t> DefaultFrontEndTable(int cameras);
// Byte of an image line that carries the sequence number of the table in effect.
int SequenceByte(int dpi, bool colour);
// True when camera position `x` is an even pixel at `dpi`.
bool IsEvenPixel(const FrontEndSetup& setup, int camera, int x, int dpi);

class CKPlateModel {
public:
    explicit CKPlateModel(const KPlateConfig& config);
    const KPlateConfig& Config() const { return m_config; }

    CameraTruth Camera(int camera, int dpi) const;
    // 0 left, 1 right.
    SideTruth Side(int side, int dpi) const;
    int LinePixels(int dpi) const;
    // The distance value (buffer 235 item 13): camera A's image should start
    // this many pixels after the first left line's centre.
    int Distance(int dpi) const;
    // The black level of a camera's channel (0-2 colour, 3 grey) in the
    // block-th image read of a scan (from 0).
    double BlackLevel(int camera, int channel, std::uint64_t block) const;
    // One line, RGB interleaved (colour) or grey; out holds LinePixels x 3 or x 1 bytes.
    // With the stitch-and-alignment sheet, osaShiftMm per camera adds to its height.
    void RenderLine(int dpi, bool colour, std::uint64_t block, std::span<std::uint8_t> out,
                    std::span<const double> osaShiftMm = {}) const;
    // `line` (as RenderLine gives it for `block`) through the front end with
    // `table` (short: the line is left as it is); sequence >= 0 is written
    // at SequenceByte.
    void ApplyFrontEnd(int dpi, bool colour, std::uint64_t block, std::span<const std::uint8_t> table, int sequence,
                       const FrontEndSetup& setup, std::span<std::uint8_t> line) const;
    // A readable account for --optics-truth.
    std::string Describe(int dpi) const;

private:
    KPlateConfig m_config;
};

// Grey of the grey scan.
inline double GreyOf(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

}  // namespace qlnemu::kplates
