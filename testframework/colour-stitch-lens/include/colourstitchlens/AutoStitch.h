// Automatic stitching and vertical alignment of the cameras of a scanner:
// the stitching sheet scan, its pictures and dumps, and the arithmetic that
// turns the measured lines into stitch values and camera motor moves.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "task/SheetInfo.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

// When either flag is set, writes the check point number and both flags to the log.
void LogAbortStop(int step, const bool* abort, const bool* stop);

// A scanner window in inches.
struct AutoStitchWindow {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// What the scanner's 21-byte status record says about a stitching scan.
struct AutoStitchReadiness {
    bool ready = false;
    int error = -1;  // the new m_iAutoStitchError, or -1 to leave it
    bool diagnostic = false;  // state 5: the diagnostic list is to be shown
    int secondsSinceAdjust = -1;  // -1 when the state did not get that far
};

class CAutoStitch {
public:
    struct LiveStep {
        double dDiff;
        int iTime;
    };

    bool m_bUseFixedWindowY = false;
    double m_dFixedWindowY = -1.0;
    double m_dFixedWindowHeight = -1.0;
    CPicture m_Pic;
    CPicture m_Pic2;
    int m_iLastAdjustBiC[4] = {};
    CScanner m_Scanner;
    bool m_bTestSheetLayout = false;
    bool m_bCisTestSheetLayout = false;
    int m_iAutoStitchError = 0;
    bool m_bMotorNotResponding = false;
    char m_cMotorNotRespondingCamera = '-';
    LiveStep m_LiveStepHistory[7][30] = {};
    int m_iLiveStepCount[7] = {};
    double m_dAlignmentTolerance = 0.2;
    double m_dAlignmentHysteresis = 0.1;
    bool m_bNextScanGamma22 = false;
    int m_iHorizontalLineStart = 0;
    int m_iHorizontalLineEnd = 0;
    int m_iRightBandColumn = 1;
    bool m_bHorizontalLineFound = false;
    int m_iStitchRangeFirst[3] = {};
    int m_iStitchRangeLast[3] = {};
    int m_iStitchValues[7] = {};
    int m_iStitchDelta[7] = {};
    int m_iStitchDeltaV[7] = {};
    int m_iStitchDeltaD[7] = {};
    int m_iMaxMotorSeconds = 20;
    double m_dStitchValueExact[7] = {};
    double m_dHorizontalLineSlope = 0.0;
    double m_dVerticalLinesLeft[10] = {};
    int m_iCountVerticalLinesLeft = 0;
    double m_dVerticalLinesRight[10] = {};
    int m_iCountVerticalLinesRight = 0;
    double m_dVerticalAlignment[7] = {};
    bool m_bApplyCisAlignment = true;
    bool m_bRotate180 = false;
    bool m_bVerticalAlignmentValid = false;
    double m_dVerticalAlignmentLimit = 1.0;
    bool m_bFullWidthWindow = false;
    double m_dHorizontalLineLeft[7] = {};
    double m_dHorizontalLineRight[7] = {};
    double m_dEdgeLineRowLeft = 0.0;
    double m_dEdgeLineRowRight = 0.0;
    double m_dDarkLines[100] = {};
    int m_iDarkLineCount = 0;
    double m_dHorizontalLineWidthLeft[7] = {};
    double m_dHorizontalLineWidthRight[7] = {};
    uint8_t* m_pStitchLine[7] = {};
    int m_iStitchLineSize[7] = {};
    int m_iStitchLineWidth = 0;
    int m_iStitchLineCount = 0;
    std::atomic<bool> m_bScanFinished{true};
    std::atomic<bool> m_bBitmapBusy{false};
    int m_iScanCount = 0;
    std::atomic<bool> m_bScanning{false};
    std::atomic<bool> m_bAbort{false};
    std::atomic<bool> m_bStop{false};
    bool m_bAttached = false;
    CSheetInfo m_SheetInfo;
    char m_szError[200] = "No Error";
    char m_szProgramFolder[260] = {};
    double m_dStitch[7] = {-1000.0, -1000.0, -1000.0, -1000.0, -1000.0, -1000.0, -1000.0};
    uint8_t m_iGrayPivot = 100;
    double m_dCameraB_Reference = 0.0;
    double m_dCameraB_HorizontalLine_Correction_Inch = 0.0;
    char m_szText[2000] = {};
    uint8_t* m_pBitmapRow = nullptr;
    // A scan found no line ends and the sheet was scanned again; the second
    // mark is the CIS scanners' retry (RetryMarkForScanner).
    bool m_bScanRetry = false;
    bool m_bScanRetry2 = false;
    // The scanned sheet has no diagonal lines: it cannot be stitched automatically.
    bool m_bNoAutoStitchPattern = false;
    // The views show one row more at the largest zoom (sub-pixel lines).
    bool m_bSubPixel = false;

    CAutoStitch();
    ~CAutoStitch();
    CAutoStitch(const CAutoStitch&) = delete;
    CAutoStitch& operator=(const CAutoStitch&) = delete;

    // Borrows the handle: the destructor neither closes it nor changes the scanner's state.
    void AttachScanner(int handle);
    // True while the scan-retry mark is clear.
    bool CanRetryScan() const { return !m_bScanRetry; }
    // The retry a sheet scan of this scanner spends when it found no line
    // ends: the second mark on CIS scanners (types 7 and 8) of a family above
    // 2, else the first.
    bool& RetryMarkForScanner();
    // A sheet scan found no line ends: spends this scanner's retry; false
    // when it was spent already (the sheet is not scanned again then).
    bool SpendScanRetry();
    // Both retries spent before the first scan (the 593 stitching starts so):
    // the first mark, and the second too on a scanner of type 7 or 8.
    void MarkScanRetriesUsed();
    // Gives the sheet back: loaded again after a retry, else unloaded.
    int ReleasePaper();
    // Forgets the line searches of the previous picture.
    void ResetLineResults();
    void Abort() { m_bAbort = true; }
    int GetGrayPivot() const { return m_iGrayPivot; }
    bool IsDefaultSheetLayout();
    int GetRegisteredScannerCount();
    bool GetChartWindow(int widthInches, double* x, double* y, double* width, double* height);
    bool IsScannerReady();

    // The stitching sheet or chart scan into m_Pic (scan type 0 the sheet,
    // 1 a colour chart, other values a gray scan of the stitch window).
    bool Scan(int scanType);
    // The low-level scan: inches in, the scanner's result code out (0 also
    // after abort, stop and a full buffer).
    int DoScan(uint8_t* buffer, double x, double y, double width, double height, int resolution, int windowType,
               int scanType);
    // The scanner's unprocessed light profile with its text header; 0, the
    // scanner's code, -11 (no memory) or -12 (file not created).
    int SaveRawLightProfile(const char* path);
    // The window Scan uses for a scan type (before the fixed-window override).
    AutoStitchWindow ScanWindow(int scanType);

    // Stitch values on the scanner.
    int ReadStitchValues();
    int ReadStitchRangesAndValues();
    bool PrepareStitchValues();
    int WriteStitchValues();
    int StepStitchValueA();
    void ClearStitchDeltas();
    int FinishSheet();

    // The stitch-area dump.
    bool FindDarkRow(int column, int* row);
    bool CutStitchArea(uint8_t** data, int* size, int area);
    bool WriteStitchAreaFile(int area, const char* path);

    // Pictures.
    bool SaveLastAdjust(const char* name);
    bool LoadLastAdjust();
    void SaveErrorPicture();
    void SavePicture(const char* path);
    int WritePicture(const char* path);
    bool WriteBitmap(const char* path);
    bool ReadBitmap(const char* path);

    // Searches in the gray sheet picture (rows grow downwards, pixels).
    bool DetermineGrayPivot();
    // Side 0 left of the area's camera boundary, 1 right of it; offset in
    // columns away from the boundary. -1.0 when the line is not found.
    double FindHorizontalLine(int area, int side, int offset);
    double FindLinePosition(int column, int side);
    double FindDiagonalLinePosition(int area, int side);
    bool FindVerticalLines(int area, int side);
    void FindDarkLinePositions();
    bool MeasureHorizontalLineSlope();
    // 0 within the limit, 1 beyond it, 2 line not found.
    int MeasureVerticalAlignment(int area);
    bool VerticalAlignment();
    // The passes over the sheet picture.
    // Also sets m_bNoAutoStitchPattern: a picture whose lines were measured
    // but whose first join has no diagonal cannot be stitched automatically.
    bool AnalysePicture();
    // The first join's diagonal is found left of its boundary (the searches'
    // remembered row and error stay as they were).
    bool HasAutoStitchPattern();
    bool FindHorizontalLineRange();
    bool StitchFromDiagonal(int area);
    bool StitchWithDiagonalLines();
    void MeasureDiagonalLines();
    double MeasureDiagonal(int area);
    bool Stitching_FromVerticalLines();
    bool AlignAndStitchWithDiagonalLines();
    bool AlignAndStitchWithVerticalLines();
    void AnalyzeStitchPicture();
    void CopyStitchLines();
    bool MeasureEdgeLines();
    // The result of the sub-CIS read.
    int MeasureSubSegmentErrors();
    // The camera boundary column of a stitch area (-1 beyond the last area).
    int BoundaryColumn(int area);

    // Analysis arithmetic.
    bool FindLineCentre(const uint8_t* values, int count, double* centre) const;
    bool StitchFromVerticalLines(int area);
    bool StitchFromDiagonalDifference(int area, double d);
    bool AdjustCameraMotorStep(int area, int step);
    int ApplyStitchValuesToAllModes();
    int AlignCamerasWithMotors(double limit);
    bool GetMotorDirection(int area) const;
    bool IsAlignmentInTolerance(int area) const;
    bool IsAlignmentOutOfTolerance(int area) const;
    bool IsAlignmentWithinOnePixel();
    bool IsVerticalAlignmentWithinLimit(double limit, char* flags);
    bool IsStitchWithinLimit(double limit, char* flags);

    // Pure parts of the operations above, for the scan and the tests.
    static AutoStitchWindow DefaultWindow(double scannerWidthInches, int cameras);
    static double ChartWindowX(int widthInches);
    static int ChartPictureResolution(int scannerResolution, bool cis);
    // The width guessed from a first block without camera widths: the largest
    // divisor of the byte count within 30 pixels of resolution × window width.
    static int GuessWidth(int received, int resolution, double windowWidthInches);
    static int StepStitchValue(int value);
    static AutoStitchReadiness EvaluateStatus(const uint8_t* record, size_t length);
    // The texts of the diagnostic records that an answer of `length` bytes holds.
    static int CountDiagnosticRecords(const uint8_t* answer, size_t length);
    // The 62-character texts of those records (each from its third byte).
    static std::vector<std::string> DiagnosticTexts(const uint8_t* answer, size_t length);
    static int ChangeFromDiagonal(double d, int rangeFirst, int rangeLast);
    // One live motor step time (steps 3 and 4); 0 when the divisor is 0.
    static int LiveStepTime(int previousTime, double divisorDiff, double dDiff, bool* divisorZero);
    static int MotorRunTime(double alignmentSum, int resolution, int maxMotorSeconds);
    static int AllModesStitchValue(double factor, int value, double stitch, double alignment);

private:
    int CameraCount();
    double ScannerWidthInches();
    // Waits while the paper moves (status 32 to 35), at most 90 s; false on a cancel.
    bool WaitForPaperAtRest();
    int DoScanThroughCScan(double x, double y, double width, double height, int resolution, int scanType);
    // Abort and stop at a numbered check point of the scan (logged when set).
    bool AbortOrStop(int step);
    // The gray value at (x, y), or -1 outside the picture or the received data.
    int PixelAt(int x, int y) const;
    void SetPixel(int x, int y, uint8_t value);
    // The centre of the first dark run of column x between two rows that a
    // bright pixel ends.
    bool LineCentreInColumn(int x, int firstRow, int lastRow, double* centre) const;
    bool LineCentreInRow(int y, int firstColumn, int lastColumn, double* centre) const;
    // The vertical line test of row y at column h: the dark pixel count of its
    // band, and (when erase) the band set to the pivot.
    int CountDarkInBand(int h, int y, bool erase);
};

// Process-wide values of the analysis, shared by every CAutoStitch.
extern int s_iLeftDiagonalRow;
extern int s_iMotorTime[4];
extern double s_dFirstDiff[4];
extern double s_dPrevDiff[4];
extern double s_dLastDiff[4];
// Back to the values at program start (tests).
void ResetAutoStitchSharedValues();
