// Finds an IT8.7/2 colour chart in a scanned picture by the outer boundary of
// its dark frame, lays the 24 x 16 cell grid over it, turns an upside-down
// picture, and measures all 288 patches. Chart index: rows A to L with
// columns 1 to 22 at (row - 1) * 22 + (column - 1), gray scale GSn at 264 + n;
// corners 0 top left, 1 bottom left, 2 bottom right, 3 top right.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

class CPicture;

struct IT8Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct IT8Vector {
    double x = 0;
    double y = 0;
};

struct IT8Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A mark to paint: the index of the pixel's first colour sample, (width * y + x) * 3.
struct IT8MarkPoint {
    int32_t index = 0;
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

// A probe box of the frame search: left, top, width, height.
struct IT8ProbeBox {
    int64_t x = 0;
    int64_t y = 0;
    int64_t w = 0;
    int64_t h = 0;
};

inline constexpr int kIT8Patches = 288;
inline constexpr int kIT8GrayFirst = 264;

class CFindIT8 {
public:
    CFindIT8();
    ~CFindIT8();
    CFindIT8(const CFindIT8&) = delete;
    CFindIT8& operator=(const CFindIT8&) = delete;

    // Tries the deltas 0, +1, -1 ... +100, -100 to the dark threshold until an
    // attempt finds and measures the chart; the marks of the search are
    // painted into the picture once, after its last attempt. On false the
    // tables keep what they held.
    bool SearchThreshold(const char* tracePath);
    // One attempt, then its marks painted.
    bool FindWithThreshold(const char* tracePath, int8_t delta);
    void PrepareAttempt();
    bool FindEdges();
    bool FindEdgeCrossing(int mode, int x, int y, int limit, int* found);
    bool TraceEdge(unsigned flags, int x, int y, int limit, int* px, int* py);
    void CheckOrientation();
    bool MeasureAllPatches(const char* tracePath);
    void MeasurePatch(int column, int row, int halfWidth, int halfHeight, FILE* trace);
    bool GetCellRect(int column, int row, IT8Rect& rect) const;
    void AddMarkPoint(int x, int y, uint8_t r, uint8_t g, uint8_t b);
    void AddMarkRun(int64_t from, int64_t to, int64_t at, bool vertical);
    void MarkCircle(IT8Point p);
    void MarkCross(int x, int y);
    void MarkRectCorners(const IT8Rect& rect, uint8_t r, uint8_t g, uint8_t b);
    void SaveIT8Points(const char* path) const;
    void SaveIT8PointsWithRef(const char* path, const char* reference) const;
    void SetThresholdFromPivot();

    // The black-corner locators, instead of SearchThreshold: the chart found
    // from the black corners of its frame (from its left border; from its
    // right border keeping corners 0 and 1 of an earlier search), the corner
    // distances checked, the orientation, the fiducials and the grid they
    // give, and every patch measured. FindBlackCornerPoints needs
    // m_ptrPic_Raw set; the marks are collected, not painted.
    bool FindBlackCornerPoints();
    bool FindBlackCornerPoints_LeftRight();
    bool CheckBlackCornerDistances();
    // The four fiducials near the corners and the grid; false when fiducial 0
    // is not found. The others are stored as found, (-1, -1) included.
    bool FindFiducialCorners();
    // Column step (fiducial 3 - 0) / 23, row step (fiducial 1 - 0) / 13.
    bool SetGridFromFiducials();
    // The bright pixel (gray above level) of a count x count square with
    // (x, y) as the named corner that lies farthest from it, on its diagonal
    // the one with the largest y; (-1, -1) when none is.
    bool FindBrightCorner_TopLeft(int* x, int* y, int count, uint8_t level);
    bool FindBrightCorner_TopRight(int* x, int* y, int count, uint8_t level);
    bool FindBrightCorner_BottomLeft(int* x, int* y, int count, uint8_t level);
    bool FindBrightCorner_BottomRight(int* x, int* y, int count, uint8_t level);

    // Corner recognition of the worker's colour checks: the chart's black
    // frame found from the middle of the picture's top and bottom by row
    // profiles, its dark edges followed to the corners, a missing pair
    // repaired from the opposite one, the geometry checked, then the
    // orientation, the fiducials and every patch measured. 0 on success,
    // else the number (1-28) of the step that failed. Needs m_ptrPic_Raw
    // (and m_ptrPic for the steps after the corners).
    int NewRecognize();
    // Stores corner n (also -1, -1), marks it yellow when x > 0 and logs it.
    void SetCorner(int n, int x, int y);
    // Marks a horizontal (y1 = y2) or vertical (x1 = x2) segment.
    void MarkLine(int x1, int y1, int x2, int y2, uint8_t r, uint8_t g, uint8_t b);
    // Empties the mark list, with room for 10 000 marks.
    void ResetMarkingPoints();

    CPicture* m_ptrPic = nullptr;
    CPicture* m_ptrPic_Raw = nullptr;
    double m_dMeasuredRGB[kIT8Patches][3] = {};
    double m_dStdDevRGB[kIT8Patches][3] = {};
    IT8Point m_ptBlackCorners[4] = {};
    std::vector<IT8MarkPoint> m_vMarkPoints;
    IT8Point m_ptFiducialCorners[4] = {};
    IT8Point m_ptCellCenter[15][24] = {};
    IT8Vector m_dColStep;
    IT8Vector m_dRowStep;
    bool m_bToleranceMean = true;
    bool m_bHistogram = false;
    uint8_t m_THR = 0;
    // When set, every probe of the frame search appends its box (for
    // measurements of the search against other ways of probing).
    std::vector<IT8ProbeBox>* m_pProbeLog = nullptr;
    // Attempts of the last SearchThreshold.
    int AttemptCount() const { return m_attempts; }

private:
    // The darkest band of the centre strip against its darker neighbour.
    struct Band {
        int threshold = 0;
        int y = 0;
        int best = 0;
    };
    Band FindDarkBand() const;
    bool Attempt(const char* tracePath, int8_t delta);
    // Paints the marks added since the last painting.
    void PaintMarks();
    // Mean gray of a box, 255 where the box leaves the picture.
    int Probe(int64_t x, int64_t y, int64_t w, int64_t h) const;
    bool Dark(int64_t x, int64_t y, int64_t w, int64_t h) const { return Probe(x, y, w, h) < m_THR; }
    bool Usable() const;
    // As Probe, on the picture given.
    int ProbeIn(const CPicture* pic, int64_t x, int64_t y, int64_t w, int64_t h) const;
    int RawGray(int64_t x, int64_t y) const;
    bool RawUsable() const;
    // One line seek on the raw picture; the point moves also when it fails.
    bool SeekOnRaw(int direction, IT8Point& p, uint8_t threshold);
    // Corner 1 as the parallelogram of corners 0, 3 and 2 completes it.
    void ApproximateCorner1();
    // Distances, orientation, fiducials and the measurement.
    bool FinishCornerSearch();
    bool DiagonalScan(int* x, int* y, int count, uint8_t level, int sx, int sy);
    int Resolution() const;
    IT8Vector GridPoint(double column, double row) const;

    const Band* m_pSearchBand = nullptr;
    size_t m_painted = 0;
    int m_attempts = 0;
};

// The scan window (inches) that holds the chart on a scanner of the given width.
void GetIT8ScanArea(int widthInches, double* left, double* top, double* width, double* height);
// The same window under the name the colour calibration scans use.
inline void GetIT8ScanWindow(int widthInches, double* left, double* top, double* width, double* height)
{
    GetIT8ScanArea(widthInches, left, top, width, height);
}
// The crossing of A + s * a and B + t * b, each coordinate rounded half away
// from zero into `out`; the result is out.y. Parallel lines give (-1, -1).
int32_t IntersectLines(IT8Point A, IT8Point a, IT8Point B, IT8Point b, IT8Point& out);
