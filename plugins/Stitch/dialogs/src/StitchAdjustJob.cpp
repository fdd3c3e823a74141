/*
 * Runs the alignment and the stitching measurement of a scanner on a worker thread, using one
 * shared scanner and one shared stitch engine. Both jobs clear the engine's error, then prepare
 * and scan the sheet. Stitching goes on to correct the stitch values twice, with a new scan after
 * each correction, and measures a last time without writing. The line profile is then traced
 * column by column from the engine's picture, and the values held in the engine are logged. The
 * thread's running flag falls last, which hands the results over to the dialog.
 */
#include "stitch/StitchAdjustJob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "colourstitchlens/AutoStitch.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "platform/folders.h"
#include "scanner/CScanner.h"
#include "statistics/Statistics.h"

namespace stitch {

namespace {

constexpr int kPaperReadySeconds = 90;
constexpr int kMovingAverageLength = 10;

char Camera(int i) { return static_cast<char>('A' + i); }

// The text is cut to 159 characters and is terminated even then, so only short report and log
// lines belong here.
std::string Format(const char* format, auto... values) {
    char text[160];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// Common body of both thread entries. The flag is cleared even when no job object was passed, so a
// dialog waiting on it does not wait forever; only a null parameter leaves nothing to clear. After
// the store the job must not be touched here, because the dialog may already be using it.
unsigned RunThread(void* parameter, void (CStitchAdjustJob::*body)()) {
    auto* p = static_cast<ScannerThreadParameter*>(parameter);
    if (!p)
        return 0;
    if (auto* job = static_cast<CStitchAdjustJob*>(p->object))
        (job->*body)();
    // Last: the dialog reads the flag with acquire order and then the job's results.
    std::atomic_ref<int32_t>(p->running).store(0, std::memory_order_release);
    return 0;
}

}  // namespace

unsigned CStitchAdjustJob::AlignmentThread(void* parameter) {
    return RunThread(parameter, &CStitchAdjustJob::RunAlignment);
}

unsigned CStitchAdjustJob::StitchingThread(void* parameter) {
    return RunThread(parameter, &CStitchAdjustJob::RunStitching);
}

void CStitchAdjustJob::RunAlignment() {
    if (!m_pScanner || !m_pAutoStitch)
        return;
    // A reason left by an earlier run would end this one at once.
    m_pAutoStitch->m_iAutoStitchError = 0;
    PrepareAndScan();
    TraceLineProfile();
    LogAlignment();
}

void CStitchAdjustJob::RunStitching() {
    if (!m_pScanner || !m_pAutoStitch)
        return;
    m_pAutoStitch->m_iAutoStitchError = 0;
    if (PrepareAndScan())
        MeasureStitching();
    else
        Log_Msg("CStitchAdjustJob: the stitch sheet was not scanned, nothing is written");
    LogAlignment();
    LogStitching();
}

// Called once for an alignment and up to three times for a stitching run. The result is that of
// the engine's scan, and callers that measure need it to be true, since the engine's picture is
// what they measure.
bool CStitchAdjustJob::PrepareAndScan() {
    if (!m_pScanner || !m_pAutoStitch)
        return false;
    CScanner& scanner = *m_pScanner;
    CAutoStitch& engine = *m_pAutoStitch;
    if (scanner.EvaluateStatusFlags())
        scanner.Adjust().AdjustAndStitch(AdjustWait);
    scanner.EnableAllCalculations(true);
    if (scanner.IsFamilyGroup2())
        scanner.WriteScanOption0(0);
    // The decision uses the flag the engine still holds from before this call. The job's own flag
    // is copied in further down, after this point, so it can affect paper loading at the next call
    // at the earliest.
    if (!engine.m_bScanRetry) {
        scanner.LoadPaperAndWait();
        scanner.Q8_PaperReady(kPaperReadySeconds, false);
    }
    // A positive handle given with the thread parameter wins over the scanner's own. The engine
    // has to be attached before the resolution comparison below, which reads through the engine's
    // scanner.
    const int handle = m_ThreadParameter.handle > 0 ? static_cast<int>(m_ThreadParameter.handle) : scanner.GetHandle();
    engine.AttachScanner(handle);
    const int resolution = scanner.GetResolution();
    if (engine.m_Scanner.GetResolution() != resolution)
        engine.m_Scanner.WriteDpiMode(resolution);
    engine.m_bScanRetry = m_bScanRetry;
    return engine.Scan(0);
}

// True means stop measuring. Error 1 stops without a log line; otherwise the engine is asked, and
// a refusal is logged with its reason.
bool CStitchAdjustJob::NotReady() {
    CAutoStitch& engine = *m_pAutoStitch;
    if (engine.m_iAutoStitchError == 1)
        return true;
    if (engine.IsScannerReady())
        return false;
    Log_Msg_Int("CStitchAdjustJob: the scanner is not ready, reason", engine.m_iAutoStitchError);
    return true;
}

// Each pass reads the current values, measures and writes, and the next scan shows the effect of
// that write. A false return ends the sequence where it stands: values written by an earlier pass
// stay written.
bool CStitchAdjustJob::MeasureStitching() {
    if (!m_pScanner || !m_pAutoStitch)
        return false;
    CAutoStitch& engine = *m_pAutoStitch;
    engine.ReadStitchRangesAndValues();
    engine.Stitching_FromVerticalLines();
    if (NotReady())
        return false;
    engine.WriteStitchValues();
    // A sheet that was not scanned again would correct the values written
    // with the lines of the picture before them.
    if (!PrepareAndScan())
        return false;
    engine.ReadStitchRangesAndValues();
    engine.MeasureDiagonalLines();
    if (NotReady())
        return false;
    engine.WriteStitchValues();
    if (!PrepareAndScan())
        return false;
    engine.ReadStitchRangesAndValues();
    // The last pass measures with this switch off and writes nothing, so its results are left in
    // the engine for the log. The switch goes back on before the readiness check, otherwise the
    // early return would leave it off for later runs.
    engine.m_bApplyCisAlignment = false;
    engine.MeasureDiagonalLines();
    engine.m_bApplyCisAlignment = true;
    if (NotReady())
        return false;
    TraceLineProfile();
    return true;
}

// The count goes to zero together with the arrays, because the report loops up to the count and
// would index null pointers.
void CStitchAdjustJob::FreeLines() {
    m_pdLineRows.reset();
    m_pdLineDeviations.reset();
    m_iLineCount = 0;
}

// Follows a near-horizontal line through the picture, one column at a time, and stores its row and
// its distance from the straight edge line. Old results are dropped first, so an early return
// leaves an empty profile.
void CStitchAdjustJob::TraceLineProfile() {
    FreeLines();
    if (!m_pScanner || !m_pAutoStitch)
        return;
    CAutoStitch& engine = *m_pAutoStitch;
    const CPicture& pic = engine.m_Pic;
    const int w = pic.m_Buffer ? pic.m_iWidth : 0;
    if (w < 1)
        return;
    const int cameras = m_pScanner->GetCameraCount();
    if (cameras > kMaxCameras) {
        Log_Msg_Int("CStitchAdjustJob: more cameras than the line report has lines for", cameras);
        return;
    }
    // Both arrays start zeroed, so a column where no line is found keeps row 0 and deviation 0.
    m_pdLineRows = std::make_unique<double[]>(static_cast<size_t>(w));
    m_pdLineDeviations = std::make_unique<double[]>(static_cast<size_t>(w));
    m_iLineCount = w;
    const double L = engine.m_dEdgeLineRowLeft;
    const double R = engine.m_dEdgeLineRowRight;
    // Rows the picture holds (what arrived of it).
    const int64_t held = pic.m_iWidth > 0 ? std::clamp<int64_t>(pic.m_iReceived, 0, pic.m_iLength) / pic.m_iWidth : 0;
    // The smaller of received rows and stated height counts. With a width of 1000 and 2,500,400
    // bytes received, the division gives 2500 rows and the partial row is ignored.
    const int rows = static_cast<int>(std::min<int64_t>(held, std::max(pic.m_iHeight, 0)));
    CPicture& search = engine.m_Pic;
    for (int i = 0; i < cameras; ++i) {
        // Camera i covers the columns from first up to but excluding end. Both are clamped to the
        // width, which is also the size of the arrays written below.
        const int first = std::clamp(i == 0 ? 0 : pic.SumCameraPixels(i - 1), 0, w);
        const int end = std::clamp(pic.SumCameraPixels(i), first, w);
        const double start = i == 0 ? L : engine.m_dHorizontalLineRight[std::min(i - 1, 6)];
        // A non-finite start would make the cast to int undefined, so it becomes row 0; the clamp
        // does the same job for huge values.
        int g = std::isfinite(start) ? static_cast<int>(std::clamp(start, -1e6, 1e6)) : 0;
        CMovingAverage average;
        average.Init(kMovingAverageLength);
        // Seeding the average with the start row damps the first hits, so one stray find cannot
        // pull the window away at once.
        average.Add(g);
        for (int j = first; j < end; ++j) {
            // The window within the picture's rows.
            const int top = std::max(g - kSearchRows, 0);
            const int bottom = std::min(g + kSearchRows, rows - 1);
            double y = 0.0;
            // An empty window, as with no rows or a start below the picture, skips the column.
            // After a miss the window stays where the last hit put it.
            if (top >= bottom || !search.FindCenterOfHorizontalLine(j, top, bottom, engine.GetGrayPivot(), 0, y))
                continue;
            m_pdLineRows[static_cast<size_t>(j)] = y;
            // The expected row lies on the straight line from L to R. With L 100, R 110 and a
            // width of 1000, column 500 expects 105, so a line found at 106.5 deviates by 1.5.
            m_pdLineDeviations[static_cast<size_t>(j)] = y - ((R - L) / w * j + L);
            average.Add(y);
            g = static_cast<int>(average.GetMean());
        }
    }
    if (IsFactoryTestIniPresent())
        WriteLineReport(ReportFolder());
}

std::string CStitchAdjustJob::ReportFolder() {
    bool use = false;
    std::string fixedPath, chassis;
    const int generation = m_pScanner ? m_pScanner->GetGeneration() : -1;
    if (ReadFixedPathFile(use, fixedPath, chassis, generation) && use && !fixedPath.empty()) {
        std::string folder;
        GetFixedPathDataFolder(folder, generation);
        return folder;
    }
    return qln::environment::GetProgramDataFolder().string();
}

// Dereferences scanner and engine unchecked, so the caller has to test both. An empty text means
// an unsupported camera count; any other result holds at least the header.
std::string CStitchAdjustJob::ReportText() {
    CAutoStitch& engine = *m_pAutoStitch;
    CScanner& scanner = *m_pScanner;
    const CPicture& pic = engine.m_Pic;
    const int cameras = scanner.GetCameraCount();
    if (cameras > kMaxCameras || cameras < 0)
        return {};
    std::ostringstream out;
    // The name is a copy owned by this function and must be released with delete[], also when it
    // is empty.
    if (char* name = scanner.GetScannerNameCopy()) {
        if (*name)
            out << name << '\n';
        delete[] name;
    }
    char serial[13] = {};
    scanner.ReadSerialNumber(serial);
    serial[12] = '\0';
    out << "S/N " << serial << '\n';
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    out << "Date: " << date << ' ' << time << '\n' << '\n';
    out << "Length " << m_iLineCount << '\n';
    // The pixel lines are written for every possible camera, the alignment and stitch lines below
    // just for those present.
    for (int i = 0; i < kMaxCameras; ++i)
        out << Format("Pix Camera %c %d", Camera(i), pic.PixCameras(i)) << '\n';
    out << '\n';
    // Camera A is the reference and has no stored value, so it prints 0.00 and camera B takes
    // index 0.
    for (int i = 0; i < cameras; ++i)
        out << Format("Align Camera %c %6.2f", Camera(i), i == 0 ? 0.0 : engine.m_dVerticalAlignment[i - 1]) << '\n';
    out << '\n';
    for (int i = 0; i + 1 < cameras; ++i)
        out << Format("StitchArea %c%c %6.2f", Camera(i), Camera(i + 1), engine.m_dStitch[i]) << '\n';
    out << '\n' << '\n';
    for (int j = 0; j < m_iLineCount; ++j)
        out << Format("%d\t%6.2f", j, m_pdLineDeviations[static_cast<size_t>(j)]) << '\n';
    return out.str();
}

bool CStitchAdjustJob::WriteLineReport(const std::string& folder) {
    if (!m_pScanner || !m_pAutoStitch)
        return false;
    // The text is built first, so a refused camera count creates no folder.
    const std::string text = ReportText();
    if (text.empty()) {
        Log_Msg("CStitchAdjustJob: no line report for this camera count");
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (std::filesystem::path(folder) / kReportName).string();
    int error = 0;
    if (ec || !plat::WriteFileAtomic(path, text, &error)) {
        Log_Msg_Txt("CStitchAdjustJob: the line report could not be written", path);
        return false;
    }
    return true;
}

void CStitchAdjustJob::LogAlignment() {
    if (!m_pScanner || !m_pAutoStitch)
        return;
    Log_Msg("Alignment");
    Log_Msg_Int("DPI", m_pScanner->GetResolution());
    const int cameras = std::min(m_pScanner->GetCameraCount(), kMaxCameras);
    for (int i = 0; i < cameras; ++i)
        Log_Msg(Format("%c %6.2f", Camera(i), i == 0 ? 0.0 : m_pAutoStitch->m_dVerticalAlignment[i - 1]));
}

void CStitchAdjustJob::LogStitching() {
    if (!m_pScanner || !m_pAutoStitch)
        return;
    Log_Msg("Stitching");
    Log_Msg_Int("DPI", m_pScanner->GetResolution());
    const int cameras = std::min(m_pScanner->GetCameraCount(), kMaxCameras);
    for (int i = 0; i + 1 < cameras; ++i) {
        const double d = m_pAutoStitch->m_dStitch[i];
        // Exactly 100, larger values and NaN all fail this test and are logged as out of range.
        if (d > -100.0 && d < 100.0)
            Log_Msg(Format("%c%c %6.2f", Camera(i), Camera(i + 1), d));
        else
            Log_Msg(Format("%c%c <>100.0", Camera(i), Camera(i + 1)));
    }
}

}  // namespace stitch
