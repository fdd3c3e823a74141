// The camera adjustment analysis of one continuous-scan line: which camera
// adjustment pattern the scanner uses, the pattern's line geometry, and per
// camera the visible range, the inner edges of the pattern's centre area, the
// pattern lines, the scan-width (SWU), position and vertical position (VPU)
// values, plus the colour ratio check and the edge contrast.
//
// The analysis reads the continuous scan's colour line buffers and writes its
// marker buffer; every window is cut to the line (a window that becomes empty
// gives no value), and nothing outside the line or the marker buffer is
// touched, whatever the camera byte counts say.
#pragma once
#include <cstdint>
#include <string>

class CContScan;
class CScanner;
class CFocusTest;

// Camera states of the analysis.
enum : int32_t {
    CACD_STATE_ANALYSING = 1,
    CACD_STATE_GOOD = 2,
    CACD_STATE_NO_PICTURE = 4,
    CACD_STATE_NO_VISIBLE_RANGE = 5,
    CACD_STATE_NO_CENTRE = 6,
    CACD_STATE_FAILED = 7,
};

inline constexpr int kCacdCameras = 8;
inline constexpr int kCacdTableSize = 30;
inline constexpr double kCacdUnused = 1000.0;
inline constexpr double kCacdThinLineMm = 0.7;
inline constexpr double kCacdNoPosition = -1605.0;

// One pattern: its name and the five widths (mm) that differ between patterns.
struct CacdPattern {
    const char* name;
    double e, f, c, b, d;
};
// Indexes 0 to 10.
inline constexpr int kCacdPatternCount = 11;
const CacdPattern& CacdPatternAt(int index);

// One camera of the analysis. Positions are pixel indices of the line, -1 when
// not found; [side] is 0 left, 1 right; [colour] red, green, blue.
struct CCameraAdjustmentCamera {
    bool m_bSignal = true;
    int32_t m_iFirstPixel = -1;
    int32_t m_iLastPixel = -1;
    int32_t m_iVisualStart = -1;
    int32_t m_iVisualEnd = -1;
    int32_t m_iLeftInnerEdge = -1;
    int32_t m_iRightInnerEdge = -1;
    int32_t m_iFocus = -1;
    int32_t m_iThreshold = -1;
    int32_t m_iLineStart[2][kCacdTableSize];
    int32_t m_iLineEnd[2][kCacdTableSize];
    int32_t m_iBlackLevel[2][3];
    int32_t m_iWhiteLevel[2][3];
    int32_t m_iQuarterContrast[2] = {-1, -1};
    // The base level taken off each colour of the visible range.
    int32_t m_iBaseLevel[3] = {0, 0, 0};
    double m_dSWU[2] = {-1.0, -1.0};
    double m_dRefinedEdge[2] = {-1.0, -1.0};
    double m_dPosition[2] = {-1.0, -1.0};
    double m_dCentreOffset = -1000.0;
    bool m_bCentreMeasured = false;
    double m_dPatternPosition[2] = {-1.0, -1.0};
    double m_dWhiteMean[2][kCacdTableSize];
    double m_dGapMean[2][kCacdTableSize];
    double m_dVPU[2] = {-1.0, -1.0};
    double m_dEdgeShare[2][3];
    double m_dTestEndsIntensity_Combined[2] = {-1.0, -1.0};
    bool m_bSizeOk = false;
    // The substitute when a side's SWU value is missing but the centre area
    // was found: the flag, the centre offset in SWU units (signed, as
    // m_dCentreOffset) and four positions, the centre area's left and right
    // inner edges and, where refined, the two refined edges (kCacdNoPosition
    // when not known; the worker takes the third and fourth when above it).
    bool m_bFallback = false;
    double m_dFallbackValue = 0.0;
    double m_dFallbackPosition[4] = {kCacdNoPosition, kCacdNoPosition, kCacdNoPosition, kCacdNoPosition};
    // Set when the record is made and left so: the wizard reads it as "a
    // record exists".
    bool m_bRecordMade = true;

    CCameraAdjustmentCamera();
};

class CCameraAdjustmentData {
public:
    CCameraAdjustmentData();
    ~CCameraAdjustmentData();
    CCameraAdjustmentData(const CCameraAdjustmentData&) = delete;
    CCameraAdjustmentData& operator=(const CCameraAdjustmentData&) = delete;

    // Chooses the pattern from the scanner; reloads the tables on a change.
    void SelectPattern();
    // Logs the pattern's name and fills (and logs) the tables of the index.
    void LoadPattern();
    // The whole analysis of the current line; the selected camera's state
    // (camera A's when there is no picture data).
    int Analyse();
    // False (and nothing changed) for a line under 100 pixels or a scan
    // without the three colour lines.
    bool CheckColourRatio();
    void MeasureEdgeContrast();
    bool IsLineContrastOk(int camera);
    bool HasSignal(int camera);
    void SelectLine();
    void SetAnalysed();
    void FormatSummary(std::string& text) const;
    static bool InRange(double value, double low, double high) { return low <= value && value <= high; }

    // The tables: A the end camera, B the inner cameras; widths in mm, 1000.0
    // beyond the counts and outside 0..29. which: 0 end white, 1 end black,
    // 2 inner white, 3 inner black.
    int GetBarCount(int which = 0) const;
    double GetBarLengthA(int i) const;
    double GetGapLengthA(int i) const;
    double GetBarLengthB(int i) const;
    double GetGapLengthB(int i) const;
    double GetBarStartA(int i) const;
    double GetBarEndA(int i) const;
    double GetBarStartB(int i) const;
    double GetBarEndB(int i) const;

    // The steps of Analyse, each on its own.
    void ResetCamera(int camera);
    void FindVisibleRange(int camera);
    void RemoveBaseLevel(int camera);
    void MeasureLevels(int camera);
    void FindInnerEdges();
    void MeasureFocus();
    void MarkCentre(int camera);
    void MarkPatternLines();
    void CheckCameraSize(int camera);
    void MatchPatternLines(int camera, int side);
    // Index of the table entry (of count) nearest mm by least squares.
    static int MatchEdgeToPattern(double mm, const double* table, int count);
    void ComputeScanWidth(int camera, int side);
    void RefineEdges(int camera, int side);
    // The substitute values of a camera whose SWU value is missing on a side
    // while its centre area was found (see m_bFallback).
    void SetFallback(int camera);
    // Means of the darkest and brightest pixels of [from, to] of the analysed
    // line, whole histogram bins from each end; false for an empty range.
    bool HistogramLevels(int from, int to, double topPercent, double bottomPercent, double& topMean,
                         double& bottomMean) const;
    // Rise and fall through threshold in [from, to] of the analysed line,
    // interpolated; false when the pixel at from is above the threshold, the
    // range is empty, or either crossing is missing.
    bool FindThresholdCrossings(int from, int to, double threshold, double& rise, double& fall) const;

    // The pattern distance (mm) of a camera's side.
    double PatternDistance(int camera, int side) const;
    // Length of the analysed line (0 without one).
    int LineLength() const;

    // Fields in the order of the object.
    bool m_bShowPattern = false;
    bool m_bNoBlackOffset = false;
    uint8_t* m_pLine = nullptr;
    int32_t m_iCameraCount = 1;
    int32_t m_iCameraState[kCacdCameras] = {1, 1, 1, 1, 1, 1, 1, 1};
    CCameraAdjustmentCamera m_CameraData[kCacdCameras];
    CContScan* m_pContScan = nullptr;
    CScanner* m_pScanner = nullptr;
    int32_t m_iPatternKind = 0;
    char m_szText[256] = {};
    int32_t m_iMode = 1;
    int32_t m_iSecond = 0;
    CFocusTest* m_pFocusTest = nullptr;
    int32_t m_iSearchSetting = 30;
    int32_t m_iJumpDistance = 4;
    double m_dEndCameraWhiteWidth[kCacdTableSize];
    double m_dEndCameraBlackWidth[kCacdTableSize];
    int32_t m_iCountEndCameraWhiteLines = 0;
    int32_t m_iCountEndCameraBlackLines = 0;
    double m_dEndCameraWhiteStart[kCacdTableSize];
    double m_dEndCameraWhiteEnd[kCacdTableSize];
    double m_dNotEndCameraWhiteWidth[kCacdTableSize];
    double m_dNotEndCameraBlackWidth[kCacdTableSize];
    int32_t m_iCountNotEndCameraWhiteLines = 0;
    int32_t m_iCountNotEndCameraBlackLines = 0;
    double m_dNotEndCameraWhiteStart[kCacdTableSize];
    double m_dNotEndCameraWhiteEnd[kCacdTableSize];

private:
    bool IsOuterSide(int camera, int side) const;
    // The tables of a side: white widths, black widths, starts, ends, count.
    struct SideTable {
        const double* white;
        const double* black;
        const double* start;
        const double* end;
        int count;
        int reference;
    };
    SideTable TableOf(int camera, int side) const;
    uint8_t* ColourLine(int colour) const;
    void Mark(int position, uint8_t value);
    double Pixels(double mm) const;
    double Millimetres(double pixels) const;
    // Step 4 on a camera's range: clears 255s, trims the end; the range end
    // (exclusive) after trimming, or -1 for an empty range.
    int TrimmedRangeEnd(int camera);
};
