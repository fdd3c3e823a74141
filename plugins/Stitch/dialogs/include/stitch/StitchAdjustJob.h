// The stitch adjust job of the 593 stitching dialog on scanners outside
// family group 2: on a worker thread it prepares the scanner, scans the
// stitch sheet with the auto-stitch engine, measures, lets the scanner store
// corrected stitch values, follows the sheet's horizontal line across the
// whole picture, logs the results and, on a factory station, writes the line
// report "CAST.xls". No Qt: the dialog starts the bodies as std::threads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "calport/CalportRecords.h"

class CAutoStitch;
class CPicture;
class CScanner;

namespace stitch {

class CStitchAdjustJob {
public:
    static constexpr const char* kReportName = "CAST.xls";
    // The report has eight pixel lines: a scanner that says more cameras is refused.
    static constexpr int kMaxCameras = 8;
    // The line is searched this many rows above and below its last row.
    static constexpr int kSearchRows = 10;

    CStitchAdjustJob() = default;
    CStitchAdjustJob(CScanner* scanner, CAutoStitch* autoStitch) : m_pScanner(scanner), m_pAutoStitch(autoStitch) {}
    CStitchAdjustJob(const CStitchAdjustJob&) = delete;
    CStitchAdjustJob& operator=(const CStitchAdjustJob&) = delete;

    // The thread bodies: the parameter's object is the job. Each clears the
    // running flag last (release order); the result stays as the dialog set it.
    static unsigned AlignmentThread(void* parameter);
    static unsigned StitchingThread(void* parameter);
    // Their work on the calling thread.
    void RunAlignment();
    void RunStitching();

    // The steps.
    bool PrepareAndScan();
    // False when a not-ready reason ended it (nothing was written after it).
    bool MeasureStitching();
    void TraceLineProfile();
    // The report in `folder` ("CAST.xls"); false (with a log line) when it
    // cannot be written.
    bool WriteLineReport(const std::string& folder);
    // Where the factory station's report goes: the fixed path's data folder
    // for the scanner's generation, else the suite's data folder.
    std::string ReportFolder();
    void LogAlignment();
    void LogStitching();
    // The engine says the scanner is not ready (its reason set), or the
    // scan ran out of memory.
    bool NotReady();

    // The line arrays: one entry per picture column (none for a width of 0).
    int LineCount() const { return m_iLineCount; }
    const double* LineRows() const { return m_pdLineRows.get(); }
    const double* LineDeviations() const { return m_pdLineDeviations.get(); }

    CScanner* m_pScanner = nullptr;     // the engine's wrapper, not owned
    CAutoStitch* m_pAutoStitch = nullptr;  // not owned
    ScannerThreadParameter m_ThreadParameter;
    // Copied into the engine's scan-retry mark before each scan.
    bool m_bScanRetry = true;

private:
    void FreeLines();
    // The report's text; empty when the camera count is refused.
    std::string ReportText();

    std::unique_ptr<double[]> m_pdLineRows;
    std::unique_ptr<double[]> m_pdLineDeviations;
    int m_iLineCount = 0;
};

}  // namespace stitch
