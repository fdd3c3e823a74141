// The optical alignment pattern (OAP) of the camera alignment tool as a
// picture for printing: per camera three crosses with gratings between
// them, half-millimetre bands at the camera boundaries and solid bars
// beside them, centred in a bordered frame of 600 dpi. No windows: the tool's
// "Write OAP file" button calls WriteOapImage and shows its answer.
#pragma once
#include <string>

class C3X;
class CPicture;

namespace qln::optotune {

// The OAP geometry in millimetres (the analysis object's target members).
struct OapPatternGeometry {
    double frameHeight = 40.0;    // m_dTargetHeight_mm
    double frameWidth = 1582.0;   // m_dTargetWidth_mm
    double patternHeight = 12.7;  // m_dCenterPatternWidth_mm
    double gap = 3.0;             // m_dBarWidth2_mm
    double barWidth = 3.0;        // m_dBarWidth_mm
    double firstCamera = 211.65;  // m_dEndCameraWidth_mm
    double pitch = 214.5;         // m_dMiddleCameraWidth_mm
    double innerBand = 6.65;      // m_dEndTheoreticalWidth_mm
    double band = 9.5;            // m_dMiddleTheoreticalWidth_mm

    static OapPatternGeometry From(const C3X& analysis);
};

inline constexpr int kOapDpi = 600;
// Width of a cross's stroke and of the margin round a cross (pixels, 600 dpi).
inline constexpr double kOapCrossStroke = 10.448818897637796;
// Width of a half-millimetre band line at 600 dpi.
inline constexpr double kOapBandPeriod = 11.811023622047244;

// mm at 600 dpi.
inline double OapPixels(double mm) { return mm * kOapDpi / 25.4; }
// x rounded to the nearest integer, halves away from zero.
int OapRound(double x);

// Pattern width W in mm for `cameras` cameras:
// (n - 2) x pitch + 2 x first + 2 x (band - inner band).
double OapPatternWidthMm(const OapPatternGeometry& g, int cameras);

// The pattern alone: a white 8-bit grey picture of W x pattern height
// (pixels truncated) at 600 dpi with the crosses, gratings, bands and bars.
// False for a camera count outside 1-8 or a geometry that gives no picture.
bool DrawOapPattern(const OapPatternGeometry& g, int cameras, CPicture& pattern);

// The frame with its one-pixel black border and the pattern centred in it.
// A pattern wider or taller than the frame makes the frame as wide and high
// as the pattern plus its border, so the pattern is never cut.
bool DrawOapFrame(const OapPatternGeometry& g, int cameras, CPicture& frame);

// The file of the image: the log prefix cut at its last '/' followed by
// "/OAP_%d_inch.tif" (%d the pattern width in whole inches); empty for a
// prefix without a '/'. Only the folder part of the prefix is used, so the
// file lands in the prefix's own folder.
std::string OapImagePath(const std::string& logPrefix, double patternWidthMm);

// Draws the frame for `cameras` cameras and writes it as a TIFF (written
// through a temporary file in the target folder, so a failed write leaves no
// partial file). path receives the file's name (empty without a slash in the
// prefix); frame, when given, the picture. False when the pattern cannot be
// drawn, the prefix has no slash or the file cannot be written.
bool WriteOapImage(const OapPatternGeometry& g, int cameras, const std::string& logPrefix, std::string* path = nullptr,
                   CPicture* frame = nullptr);

}  // namespace qln::optotune
