// The star test: up to 20 sweeps of a scanned 45-degree line beside a wide
// reference line, the file they are kept in, and the vibration analysis that
// turns a sweep's picture into X and Y vibration series, one value per
// segment and a pass/fail against the segment's limit.
//
// No Qt: a test item's plug-in links this (position-independent) as the
// viewer does.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/Scan.h"
#include "viewer/ReportHeader.h"

class CScanner;

namespace qln::viewer {

struct SegmentResult {
    int32_t centreRow = -1;
    uint8_t within = 1;  // 1 within the limit, 0 exceeded
    double value = -1.0;
};

// RGB(r, g, b) as the row colours hold it (red in the low byte).
constexpr int32_t StarRgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }
constexpr int32_t kStarWhite = StarRgb(255, 255, 255);
constexpr int32_t kStarYellow = StarRgb(255, 255, 0);
constexpr int32_t kStarMagenta = StarRgb(255, 0, 255);

struct StarTestSweep {
    // Grows the series to at least rows and sets Length; the allocation only
    // grows, the values of a re-allocation start fresh.
    void Allocate(int rows);
    int Capacity() const { return static_cast<int>(xVib.size()); }

    uint8_t colour = 0;
    int32_t Length = 0;
    double applicationFactor = -1.0;
    int32_t worstSegment = -1;
    std::vector<double> xVib, yVib, scanSpeed, wideLineDrift, wideLineDeviation, xLineWidth, yLineWidth,
        xSegmentValue, ySegmentValue;
    uint8_t analysed = 0;
    uint8_t pass = 1;
    uint8_t scanned = 0;
    uint8_t AvgResult = 0;
    std::vector<SegmentResult> segments;
    int32_t segmentCount = 0;
    std::vector<int32_t> rowColour;
    int32_t ScanSpeed = -1;
    double ScanWidth = -1.0;
    int32_t Resolution = 0;
    ScanSpeedLog timing;  // m_Index = ScanSpeedIndex, m_Width, m_BytePerPix
    std::vector<double> wideLineCentre;
    std::vector<double> xLinePos;  // single-precision values
    std::vector<double> yLinePos;
    std::vector<int32_t> ySearchColumn;
    std::vector<uint8_t> xLost, yLost;
    int32_t WideLine_Start = -1, WideLine_End = -1;
    int32_t XVib_Start = -1, XVib_End = -1;
    int32_t YVib_Start = -1, YVib_End = -1;
    std::string rawPicturePath;
    std::string timingPath;
};

// Texts of the two results of a run's check.
constexpr int kStarLimitExceeded = 1107;  // "A2 Star Test. Limit Exceeded."
constexpr int kStarTestFailed = 1116;     // "A2 Star Test. Test Failed."

// A test run's per-sweep record (the owner's list).
struct StarTestSweepResult {
    std::vector<double> values;
    std::vector<double> limits;
    int resolution = 0;
    int colour = 0;
};

// What a test run asks of the star test.
struct StarTestOptions {
    bool offline = false;          // read the sweeps' files instead of scanning
    std::string folder;            // the run's folder; empty: the object's folder
    bool copyFiles = false;        // copy each sweep's files into the folder
    std::array<double, 5> limits{2.0, 1.75, 1.5, 1.25, 1.0};
    bool halveResolution = false;
    ScanSpeedLog timing;           // a timing list the run hands over
};

// A horizontal line left of the wide line: the column it was measured in and
// its mean row over the eleven columns around it.
struct StarTestHorizontalLine {
    int column = 0;
    double row = 0.0;
};

class CStarTest {
public:
    static constexpr int kSweeps = 20;
    // A sweep of 24 inches at 1200 dpi has 28 800 rows; more are refused.
    static constexpr int kMaxRows = 200000;
    // Scans of a sweep that fail or stop short of 23 inches are repeated
    // (the sheet loaded again), at most this many in all.
    static constexpr int kAcquireAttempts = 3;

    CStarTest();

    void Reset();
    // False when the file cannot be opened (the object stays empty).
    bool ReadStarTestFile(const std::string& path);
    // The same from any text; a sweep's raw picture and timing file are
    // looked for in the folder.
    void ReadStarTest(std::istream& in, const std::string& folder);
    bool WriteStarTestFile(const std::string& path) const;
    void AverageRepeats();
    void DeriveSeries();
    void DriftSubtraction(std::vector<double>& v, const std::vector<uint8_t>& marks);
    void EvaluateSegments(std::vector<double>& v, std::vector<double>& out, int a, int z,
                          const std::vector<uint8_t>& marks);
    void LimitCheck(StarTestSweep& sweep, int k);
    double Limit(int k) const { return m_Limits[static_cast<size_t>(k < 4 ? k : 4)]; }
    // The selected sweep's raw picture and timing file; false when
    // the object holds fewer than two sweeps or the picture is not read.
    bool LoadSelectedSweepPicture();
    void AnalysePicture();
    // The run's check: 0, kStarLimitExceeded or kStarTestFailed.
    int CheckSweep(const StarTestSweep& sweep) const;
    // "StarTest_Raw_<ii>.tif" and "StarTest_ScanSpeed_<ii>.txt" in a folder.
    static std::string RawPictureName(const std::string& folder, int index);
    static std::string TimingName(const std::string& folder, int index);

    // The run's operations, per sweep in this order. Each answers 0 or a
    // result code.
    int AcquireSweep(CScanner* scanner, int index);
    int AnalyseAndCheck();
    // The sweep index from the two digits before the last four characters.
    int AnalyseStoredPicture(const std::string& rawName);
    // "F24_SavePicFiles" of the scanner's section: the keeping folder (the
    // fixed path, the last chassis number, "StarTest") filled with the run's
    // pictures and timing files (those of the run's temporary folder, or of
    // the object's folder when no run made one), or empty when the pictures
    // are not kept. Only files of the names the star test writes are ever
    // deleted there.
    std::string KeepPictures(const std::string& scannerName);
    // Copies the star test's files of the object's folder into a folder.
    static bool CopyStarTestFiles(const std::string& from, const std::string& to);
    // The result line appended to "A2MotorVibrationTest.txt" in the folder.
    bool LogResult(const std::string& folder) const;
    void ApplyOptions();
    // The horizontal lines left of the wide line in the picture, from the
    // first bright row R/5 left of the wide line's centre at WideLine_Start:
    // each next line must begin within R/25 rows below the last one's dark
    // run (threshold 100), at most Length x 26 / R + 2 of them.
    std::vector<StarTestHorizontalLine> MeasureHorizontalLines() const;
    // The per-user temporary folder of the raw pictures (made on first use).
    const std::string& TempFolder();
    // A copy of the picture in RGB with the current sweep's tracks marked:
    // green at (Y search column, Y position), blue at (X position, row).
    bool MarkTracks(CPicture& marked) const;

    // The picture view of a clicked row: the selected sweep's raw picture is
    // loaded and analysed when it is not the loaded one, then marked (into
    // the current sweep's tracks). The column to centre on is the row's X
    // position, the picture's middle without one. False without a picture.
    bool PreparePictureView(int row, CPicture& marked, int& centreColumn);

    StarTestSweep& Sweep(int i) { return *m_Sweeps[static_cast<size_t>(i)]; }
    const StarTestSweep& Sweep(int i) const { return *m_Sweeps[static_cast<size_t>(i)]; }
    StarTestSweep& Current() { return Sweep(m_Current); }
    StarTestSweep& Selected() { return Sweep(m_Selected); }

    // Owner-supplied.
    int32_t* m_pResult = nullptr;
    StarTestOptions* m_pOptions = nullptr;
    std::vector<StarTestSweepResult>* m_pResults = nullptr;

    bool m_bOffline = false;
    bool m_bFailed = false;
    bool m_bBusy = false;
    bool m_bEvaluateSegments = true;
    bool m_bSubtractDrift = true;
    bool m_bAnalyseY = false;
    bool m_bHalveResolution = false;

    CPicture m_Picture;
    CScan m_Scan;

    int m_Current = 0;
    int m_Selected = 0;
    int m_SweepCount = 0;  // "Sweep"
    int m_Loaded = -1;
    int m_Repeat = 0;
    int m_Version = -1;
    std::string m_Folder;
    std::string m_TempFolder;
    ReportHeader m_FileReport;
    ReportHeader m_RunReport;  // written with key width -1
    std::array<double, 5> m_Limits{2.0, 1.75, 1.5, 1.25, 1.0};
    bool m_bError = false;
    int m_WideCol = -1, m_WideTop = -1, m_WideEndCol = -1, m_WideEndRow = -1;

private:
    void Fail();
    // Where a track starts: the first bright column left of the
    // dark run met walking left from startCol on the row; -1 when no dark
    // pixel lies between startCol and column 5.
    int FindStartColumn(int row, int startCol, int threshold) const;

    std::array<std::unique_ptr<StarTestSweep>, kSweeps> m_Sweeps;
};

}  // namespace qln::viewer
