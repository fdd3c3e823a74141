// The line pattern analysis of the camera alignment tool: on every picture
// of a continuous scan it finds the thin dark lines of each camera in the
// red, green and blue line, keeps the lines found in all three (the
// reference lines), checks their spacing against half a centimetre, fills
// missing reference lines, turns the line that follows each reference line
// into a position value per colour and fits straight lines through the
// position values at both ends of each camera. It writes markers into the
// scan's marker buffer for the light profile views. All storage is fixed:
// nothing is allocated per picture, only the camera layout on the first.
// The tool's controls read the camera records (the "edge profile set").
#pragma once
#include <array>
#include <cstdint>
#include <memory>

struct C3X_Layout;
class CContScan;

namespace qln::optotune {

class LinePatternAnalysis {
public:
    static constexpr int kCameras = 8;
    static constexpr int kCapacity = 200;
    static constexpr double kUnset = -1000000001.0;
    static constexpr int kFitPoints = 10;
    // Ends fitted only from this many position values (a doubled pair count).
    static constexpr int kMinPositions = 12;

    // Marker codes in the scan's marker buffer.
    enum : uint8_t {
        kMarkLine = 2,
        kMarkCameraEnd = 3,
        kMarkFilled = 4,
        kMarkMatch = 5,
        kMarkPitch = 6,
    };

    struct Line {
        double centre = -1.0;
        double left = -1.0;
        double right = -1.0;
    };
    struct LineList {
        std::array<Line, kCapacity> lines;
        int32_t count = 0;
        int32_t capacity = kCapacity;
    };
    struct PositionRecord {
        double ratio[3] = {};
        double chosen[3] = {};
        uint8_t selected = 0;
    };
    struct Camera {
        LineList lists[3];  // red, green, blue
        double firstSlope = kUnset;
        double lastSlope = kUnset;
        double firstIntercept = kUnset;
        double lastIntercept = kUnset;
        int32_t firstColumn = -1;
        int32_t lastColumn = -1;
        double firstValue = kUnset;
        double lastValue = kUnset;
        int32_t match[3][kCapacity] = {};  // per match the index of its line in each list
        PositionRecord positions[kCapacity];
        uint8_t pitch[kCapacity] = {};
        int32_t matchCount = 0;

        // Counts 0 and every result unset.
        void Reset();
    };

    LinePatternAnalysis();
    ~LinePatternAnalysis();
    LinePatternAnalysis(const LinePatternAnalysis&) = delete;
    LinePatternAnalysis& operator=(const LinePatternAnalysis&) = delete;

    // The steps below on the scan's current picture, in order; 0.
    int Analyse(CContScan& scan);
    void FindLines(CContScan& scan);
    void MatchLines(CContScan& scan);
    void MarkPitchPairs(CContScan& scan);
    void FillGaps(CContScan& scan);
    void ComputePositions(CContScan& scan);
    void Unwrap();
    // Maps three ratios (red, green, blue) with both mappings and stores the
    // evenest combination with two positive steps in the record; the chosen
    // values stay when none qualifies.
    void ChoosePositions(const double ratios[3], PositionRecord& record) const;

    // The camera layout to work with instead of the scanner's (read on the
    // first picture otherwise); sets both mappings as that read does.
    void SetLayout(const C3X_Layout& layout);
    const C3X_Layout* Layout() const { return m_pLayout.get(); }
    Camera& CameraRecord(int i) { return m_pCameras[static_cast<size_t>(i)]; }
    const Camera& CameraRecord(int i) const { return m_pCameras[static_cast<size_t>(i)]; }
    // Cameras of the layout (0-8).
    int CameraCount() const;

    std::unique_ptr<Camera[]> m_pCameras;
    std::unique_ptr<C3X_Layout> m_pLayout;
    double m_dMatchTolerance = 2.0;
    double m_dPitchTolerance = 2.0;
    double m_dPixelsPerCm = -1.0;
    double m_dPixelsPerHalfCm = -1.0;
    double m_dMap1Factor = 1.0;
    double m_dMap1Offset = -0.45;
    double m_dMap2Factor = -1.0;
    double m_dMap2Offset = 8.65;
    double m_dPeriod = 8.2;

private:
    // Pixels before camera c in the picture (0 for camera A).
    static int Before(const CContScan& scan, int camera);
    // Inserts a line into list c at its place by centre; the index, or -1
    // when the list is full.
    static int InsertLine(Camera& cam, int colour, const Line& line);
    static void SetMappings(LinePatternAnalysis& a);
    // The positions of matches [0, pairs x 2) of a camera after
    // ComputePositions.
    static int PositionCount(const Camera& cam) { return cam.matchCount & ~1; }
};

}  // namespace qln::optotune
