/*
 * Reads, writes and analyses star test sweeps, each a table of rows with line positions, widths
 * and timing. Rows come from a text file through ReadStarTest or from a picture through
 * AnalysePicture, and both paths lead to DeriveSeries, which computes speed, drift, vibration and
 * segment values for the current sweep. LimitCheck then judges the segments and keeps the pass
 * flag and the worst ratio. The helpers work on Current(), so m_Current has to be set before they
 * run. LoadSelectedSweepPicture fills the picture and timing that AnalysePicture consumes.
 * AverageRepeats works across finished sweeps and appends averaged ones behind them.
 */
#include "viewer/StarTest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "cis/FitLine.h"
#include "statistics/Statistics.h"

namespace qln::viewer {

namespace {

// rfind with position 0 compares at the start of the line and does not search the rest of it.
bool StartsWith(const std::string& line, const char* key) { return line.rfind(key, 0) == 0; }

// The values are read three characters after the key, where " = " ends: a
// line without the blanks around "=" is read from the wrong place, as the
// files have always been read.
bool ParseIntValue(const std::string& line, const char* key, int& value) {
    return ReportHeader::ParseIntValue(line, key, value);
}

bool ParseDoubleValue(const std::string& line, const char* key, double& value) {
    return ReportHeader::ParseDoubleValue(line, key, value);
}

// Resets every element to fill but does not shrink the vector: after 500 rows, a request for 300
// leaves 500 elements, all reset.
template <class T>
void Grow(std::vector<T>& v, size_t n, T fill) {
    v.assign(std::max(v.size(), n), fill);
}

}  // namespace

// Negative counts are taken as 0. The vectors can stay longer than Length, so loops over the table
// have to respect Length. The timing is not sized here; callers set it up themselves.
void StarTestSweep::Allocate(int rows) {
    const size_t n = static_cast<size_t>(std::max(rows, 0));
    for (auto* s : {&xVib, &yVib, &scanSpeed, &wideLineDrift, &wideLineDeviation, &xLineWidth, &yLineWidth,
                    &xSegmentValue, &ySegmentValue, &wideLineCentre, &xLinePos, &yLinePos})
        Grow(*s, n, 0.0);
    Grow(segments, n, SegmentResult{});
    Grow(rowColour, n, kStarWhite);
    Grow(ySearchColumn, n, 0);
    Grow(xLost, n, uint8_t{0});
    Grow(yLost, n, uint8_t{0});
    Length = static_cast<int32_t>(n);
}

CStarTest::CStarTest() {
    m_RunReport.SetKeyWidth(-1);
    Reset();
}

// Also clears the caller's result and result list when those pointers are set. The analysis
// switches and m_RunReport are left alone, so the key width from the constructor survives.
void CStarTest::Reset() {
    if (m_pResult)
        *m_pResult = 0;
    if (m_pResults)
        m_pResults->clear();
    // The old sweep objects are destroyed here, so a reference obtained earlier from Sweep or
    // Current must not be used after a Reset.
    for (auto& s : m_Sweeps)
        s = std::make_unique<StarTestSweep>();
    m_Current = m_Selected = 0;
    m_SweepCount = 0;
    m_Loaded = -1;
    m_Repeat = 0;
    m_Version = -1;
    m_FileReport = ReportHeader();
    m_bError = false;
    m_WideCol = m_WideTop = m_WideEndCol = m_WideEndRow = -1;
    m_Folder = (std::filesystem::current_path() / "StarTest").string();
}

// Two digits are written, so index 7 gives StarTest_Raw_07.tif; hundreds are dropped, and 107
// would give the same name.
std::string CStarTest::RawPictureName(const std::string& folder, int index) {
    char name[64];
    std::snprintf(name, sizeof name, "StarTest_Raw_%d%d.tif", index / 10 % 10, index % 10);
    return (std::filesystem::path(folder) / name).string();
}

std::string CStarTest::TimingName(const std::string& folder, int index) {
    char name[64];
    std::snprintf(name, sizeof name, "StarTest_ScanSpeed_%d%d.txt", index / 10 % 10, index % 10);
    return (std::filesystem::path(folder) / name).string();
}

// The reset comes first, so a path that can't be opened leaves an empty test and not the previous
// one. True means that the file was opened, not that it held usable rows.
bool CStarTest::ReadStarTestFile(const std::string& path) {
    Reset();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    ReadStarTest(in, std::filesystem::path(path).parent_path().string());
    return true;
}

// Works in two phases: header lines up to BEGIN_DATA, then tables that each end with END_DATA. The
// table number advances at END_DATA, so a table without that line keeps its rows but gets no
// derived series.
void CStarTest::ReadStarTest(std::istream& in, const std::string& folder) {
    Reset();
    bool data = false;
    int n = 0;
    int sweep = 0;          // the table being read
    int lastRead = -1;      // the last table that was begun
    bool refused = false;   // the table's Length was refused
    bool tooMany = false;
    bool selectedAveraged = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!data) {
            if (line.rfind("BEGIN_DATA", 0) == 0) {
                data = true;
                continue;
            }
            if (m_FileReport.ParseLine(line))
                continue;
            // The chain stops at the first key that yields a number, and its overall result is not
            // needed.
            ParseIntValue(line, "Version", m_Version) || ParseIntValue(line, "Sweep", n) ||
                ParseIntValue(line, "Repeat", m_Repeat);
            continue;
        }
        if (StartsWith(line, "END_DATA")) {
            // Deriving waits for the end of the table because it needs all rows as well as the
            // ranges and the timing index.
            if (sweep < kSweeps) {
                m_Current = sweep;
                DeriveSeries();
            }
            ++sweep;
            refused = false;
            continue;
        }
        // Without a Version line m_Version is still -1 from Reset, so table contents are skipped
        // while END_DATA lines go on being counted.
        if (m_Version != 1 || line.empty())
            continue;
        if (sweep >= kSweeps) {
            if (!tooMany)
                Log_Msg("CStarTest: more than 20 sweeps in the file, the later ones are not kept");
            tooMany = true;
            continue;
        }
        StarTestSweep& s = Sweep(sweep);
        // The first character tells the two line types apart: a digit starts a row, anything else
        // is taken as a key line.
        if (!std::isdigit(static_cast<unsigned char>(line[0]))) {
            int length = 0;
            if (ParseIntValue(line, "Length", length)) {
                lastRead = sweep;
                // Checked before memory is requested. After a refusal the sweep has 0 rows, and
                // its lines are skipped until another Length line or END_DATA.
                if (length < 0 || length > kMaxRows) {
                    Log_Msg("CStarTest: sweep " + std::to_string(sweep) + " refused, Length " +
                            std::to_string(length));
                    refused = true;
                    s.Allocate(0);
                    continue;
                }
                refused = false;
                s.Allocate(length);
                // Row lines store their timing by row number, so the timing has to be set up for
                // the same length as the table.
                s.timing.Reset(length);
                s.rawPicturePath = RawPictureName(folder, sweep);
                s.timingPath = TimingName(folder, sweep);
                std::error_code ec;
                // Records whether the raw picture lies in the given folder at the time of reading.
                s.scanned = std::filesystem::is_regular_file(s.rawPicturePath, ec) ? 1 : 0;
                continue;
            }
            if (s.Length <= 0 || refused)
                continue;
            int avg = 0;
            // Keys match by their beginning, so the longer ScanSpeed names are tried before
            // ScanSpeed itself.
            ParseIntValue(line, "ScanSpeedIndex", s.timing.m_Index) ||
                ParseIntValue(line, "ScanSpeedWidth", s.timing.m_Width) ||
                ParseIntValue(line, "ScanSpeedBytePerPix", s.timing.m_BytePerPix) ||
                ParseIntValue(line, "ScanSpeed", s.ScanSpeed) || ParseDoubleValue(line, "ScanWidth", s.ScanWidth) ||
                ParseIntValue(line, "Resolution", s.Resolution) || ParseIntValue(line, "XVib_Start", s.XVib_Start) ||
                ParseIntValue(line, "XVib_End", s.XVib_End) || ParseIntValue(line, "YVib_Start", s.YVib_Start) ||
                ParseIntValue(line, "YVib_End", s.YVib_End) ||
                ParseIntValue(line, "WideLine_Start", s.WideLine_Start) ||
                ParseIntValue(line, "WideLine_End", s.WideLine_End);
            // The first table marked as averaged becomes the selected one; later ones don't move
            // the selection.
            if (ParseIntValue(line, "AvgResult", avg) && avg != 0) {
                s.AvgResult = 1;
                if (!selectedAveraged)
                    m_Selected = sweep;
                selectedAveraged = true;
            }
            continue;
        }
        // Fields a short row does not hold are 0.
        int row = -1, ySearch = 0, tick = 0, bytes = 0, lines = 0, xLost = 0, yLost = 0;
        float xPos = 0, yPos = 0, centre = 0, xWidth = 0, yWidth = 0;
        // The row number alone is enough for a valid row. A blank in the format matches any run of
        // blanks and tabs, so the mixed separators of the writer are accepted.
        if (std::sscanf(line.c_str(), "%d %f %f %d %f %d %d %d %f %f %d %d ", &row, &xPos, &yPos, &ySearch,
                        &centre, &tick, &bytes, &lines, &xWidth, &yWidth, &xLost, &yLost) < 1)
            continue;
        // Each row is placed by its own number, so rows may come in any order. A repeated number
        // overwrites, and a missing one keeps the zeros from Allocate.
        if (row < 0 || row >= s.Length)
            continue;
        const auto r = static_cast<size_t>(row);
        s.xLinePos[r] = xPos;
        s.yLinePos[r] = yPos;
        s.ySearchColumn[r] = ySearch;
        s.wideLineCentre[r] = centre;
        s.timing.m_Entries[r] = ScanSpeedEntry{tick, bytes, lines};
        s.xLineWidth[r] = xWidth;
        s.yLineWidth[r] = yWidth;
        s.xLost[r] = static_cast<uint8_t>(xLost != 0);
        s.yLost[r] = static_cast<uint8_t>(yLost != 0);
    }
    // The sweep count comes from the header's Sweep line, not from the number of tables found.
    if (n > kSweeps) {
        Log_Msg("CStarTest: Sweep " + std::to_string(n) + " in the file, 20 kept");
        n = kSweeps;
    }
    m_SweepCount = std::max(n, 0);
    if (lastRead >= 0 && lastRead < kSweeps)
        m_Current = std::max(m_Current, lastRead);
    if (m_Repeat > 0) {
        // The Sweep line counts averaged sweeps too, which the writer leaves out. With Repeat 3
        // and Sweep 8, 8 / 4 = 2 are averages, so 6 measured ones remain and AverageRepeats builds
        // the 2 again.
        m_SweepCount = m_SweepCount - m_SweepCount / (m_Repeat + 1);
        const int stored = m_SweepCount;
        AverageRepeats();
        // When at least one average was made, the first of them becomes both current and selected.
        if (m_SweepCount > stored) {
            m_Current = stored;
            m_Selected = stored;
        }
    }
}

// Averaged sweeps are counted in the Sweep line but not written as tables, because ReadStarTest
// computes them again. The layout "key = value" with single blanks must stay, as the reader takes
// values at a fixed offset.
bool CStarTest::WriteStarTestFile(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    int measured = 0;
    for (int i = 0; i < std::min(m_SweepCount, kSweeps); ++i)
        measured += Sweep(i).AvgResult ? 0 : 1;
    std::fprintf(f, "[StarTest]\n");
    std::fprintf(f, "Version = %d\n", 1);
    std::fprintf(f, "Sweep = %d\n", m_SweepCount);
    if (m_Repeat > 0)
        std::fprintf(f, "Repeat = %d\n", m_Repeat);
    // This header is filled separately from m_FileReport, which holds the header read from a file.
    m_RunReport.Write(f);
    std::fprintf(f, "BEGIN_DATA\n");
    for (int i = 0; i < std::min(m_SweepCount, kSweeps); ++i) {
        const StarTestSweep& s = Sweep(i);
        if (s.AvgResult)
            continue;
        std::fprintf(f, "Length = %d\n", s.Length);
        std::fprintf(f, "ScanSpeed = %d\n", s.ScanSpeed);
        std::fprintf(f, "ScanWidth = %5.1f\n", s.ScanWidth);
        std::fprintf(f, "Resolution = %d\n", s.Resolution);
        std::fprintf(f, "XVib_Start = %d\n", s.XVib_Start);
        std::fprintf(f, "XVib_End = %d\n", s.XVib_End);
        std::fprintf(f, "YVib_Start = %d\n", s.YVib_Start);
        std::fprintf(f, "YVib_End = %d\n", s.YVib_End);
        std::fprintf(f, "WideLine_Start = %d\n", s.WideLine_Start);
        std::fprintf(f, "WideLine_End = %d\n", s.WideLine_End);
        std::fprintf(f, "ScanSpeedIndex = %d\n", s.timing.m_Index);
        std::fprintf(f, "ScanSpeedWidth = %d\n", s.timing.m_Width);
        std::fprintf(f, "ScanSpeedBytePerPix = %d\n", s.timing.m_BytePerPix);
        std::fprintf(f, "AvgResult = %d\n", 0);
        // Rows without a timing entry get three zeros, so that each row keeps the same number of
        // fields.
        const bool hasTiming = s.timing.m_Index > 0 && !s.timing.m_Entries.empty();
        for (int r = 0; r < s.Length; ++r) {
            const auto k = static_cast<size_t>(r);
            ScanSpeedEntry e{0, 0, 0};
            if (hasTiming && k < s.timing.m_Entries.size())
                e = s.timing.m_Entries[k];
            // Positions and widths are rounded to two decimals. After DeriveSeries the widths are
            // already reduced by their mean.
            std::fprintf(f, "%d\t %5.2f\t%5.2f\t%d\t%5.2f\t %d\t%d\t%d %5.2f\t%5.2f %d\t%d\t\n", r, s.xLinePos[k],
                         s.yLinePos[k], s.ySearchColumn[k], s.wideLineCentre[k], e.tick, e.bytes, e.lines,
                         s.xLineWidth[k], s.yLineWidth[k], s.xLost[k], s.yLost[k]);
        }
        std::fprintf(f, "END_DATA\n");
    }
    (void)measured;
    // fclose writes out what is still buffered, so its result belongs to the success of the whole
    // write.
    return std::fclose(f) == 0;
}

// Repeats are stored pass by pass, so repeat j of sweep i lies at i + j * count. With 6 stored
// sweeps and m_Repeat 3, count is 2: sweeps 0, 2, 4 give the average at 6, and 1, 3, 5 the one at
// 7.
void CStarTest::AverageRepeats() {
    if (m_Repeat <= 0)
        return;
    const int stored = std::min(m_SweepCount, kSweeps);
    const int count = stored / m_Repeat;
    int made = 0;
    // Averages need free places behind the stored sweeps; when all kSweeps are taken, none is
    // made.
    for (int i = 0; i < count && stored + i < kSweeps; ++i, ++made) {
        const StarTestSweep& src = Sweep(i);
        StarTestSweep& avg = Sweep(stored + i);
        avg.Allocate(src.Length);
        avg.ScanSpeed = src.ScanSpeed;
        avg.ScanWidth = src.ScanWidth;
        avg.Resolution = src.Resolution;
        avg.XVib_Start = src.XVib_Start;
        avg.XVib_End = src.XVib_End;
        avg.segmentCount = src.segmentCount;
        std::copy_n(src.rowColour.begin(), src.Length, avg.rowColour.begin());
        std::copy_n(src.xLost.begin(), src.Length, avg.xLost.begin());
        avg.AvgResult = 1;
        avg.pass = 1;
        const int slots = avg.Capacity();
        for (int k = 0; k < avg.segmentCount && k < slots; ++k) {
            const auto kk = static_cast<size_t>(k);
            avg.segments[kk].centreRow = -1 + src.segments[kk].centreRow;
            CValueStatistics stat;
            for (int j = 0; j < m_Repeat; ++j) {
                // Repeats can have different row counts, so a sweep without slot k adds nothing to
                // the mean.
                const int from = i + j * count;
                if (from < stored && k < Sweep(from).Capacity())
                    stat.Add(Sweep(from).segments[kk].value);
            }
            avg.segments[kk].value = stat.GetMean();
            // Only a slot the sweep has; a sweep of few rows has no room for
            // the spread of its many segments.
            const int64_t spread = k + 10LL * avg.segmentCount;
            // With 12 segments the spread of segment 3 goes to slot 3 + 120 = 123. The index is
            // computed in 64 bits so that a large count can't overflow it.
            if (spread < slots)
                avg.segments[static_cast<size_t>(spread)].value = stat.GetStdDev();
            // Segments are checked in rising order, because LimitCheck compares k with the value
            // already stored for k - 1.
            LimitCheck(avg, k);
        }
        int k = 0;
        for (int r = std::max(avg.XVib_Start, 0); r < avg.Length && k < avg.segmentCount; ++r) {
            const auto rr = static_cast<size_t>(r);
            // A mark on the very first row opens segment 0 and does not move on to segment 1.
            if (avg.xLost[rr] && r != std::max(avg.XVib_Start, 0))
                ++k;
            if (k >= avg.segmentCount || k >= slots)
                break;
            avg.xSegmentValue[rr] = avg.segments[static_cast<size_t>(k)].value;
            const int64_t spread = k + 10LL * avg.segmentCount;
            // In an averaged sweep this series carries the standard deviation of the segment and
            // no speed.
            avg.scanSpeed[rr] = spread < slots ? avg.segments[static_cast<size_t>(spread)].value : 0.0;
        }
    }
    m_SweepCount = stored + made;
}

// The steps build on each other: the speed is needed to split pieces in EvaluateSegments, the
// drift by DriftSubtraction, and the vibration by both. Results are written into the sweep itself,
// and the line widths are changed in place.
void CStarTest::DeriveSeries() {
    StarTestSweep& s = Current();
    const int C = s.Capacity();
    const int L = std::min(s.Length, C);

    // Scan speed per row from the read timing.
    std::fill(s.scanSpeed.begin(), s.scanSpeed.end(), 0.0);
    const int used = std::min<int>(s.timing.m_Index, static_cast<int>(s.timing.m_Entries.size()));
    int from = 0;
    for (int i = 0; i < used; ++i) {
        const ScanSpeedEntry& e = s.timing.m_Entries[static_cast<size_t>(i)];
        // lines is a running row number: entry ends of 8 and 20 give rows 8 to 19 the speed of the
        // second entry. The first entry has no predecessor, so its rows keep 0.
        const int d = std::clamp(e.lines, 0, L);
        double speed = 0.0;
        if (i > 0) {
            // Subtracted in 64 bits, since the distance of two int ticks may not fit into an int.
            const int64_t dt = static_cast<int64_t>(e.tick) - s.timing.m_Entries[static_cast<size_t>(i - 1)].tick;
            // Equal or falling times give no speed rather than a division by 0.
            if (dt > 0 && e.bytes > 0)
                speed = e.bytes / static_cast<double>(dt) / 5000.0;
        }
        for (int r = from; r < d; ++r)
            s.scanSpeed[static_cast<size_t>(r)] = speed;
        // An entry that ends before an earlier one must not move the start back, or rows would be
        // filled twice.
        from = std::max(from, d);
    }

    // Wide-line deviation and its drift.
    if (C > 0) {
        const int a = std::max(s.WideLine_Start, 0);
        const int e = std::min(s.WideLine_End, C);
        const int m = (a + e) / 2;
        // The middle row is the reference, so the deviation is 0 there; with rows 10 to 20 and an
        // end of 21 it is row 15.
        if (a < e && m >= 1 && m <= C - 1) {
            const double ref = s.wideLineCentre[static_cast<size_t>(m)];
            for (int r = a; r < e; ++r)
                s.wideLineDeviation[static_cast<size_t>(r)] = s.wideLineCentre[static_cast<size_t>(r)] - ref;
            CMovingAverage ring;
            // Before row r takes its mean, rows up to r + 40 have been added, so a window of 81
            // centres on r, with 40 rows on either side.
            ring.Init(81);
            // A span shorter than 41 rows gives the rows it has.
            for (int r = a; r <= std::min(a + 40, e - 1); ++r)
                ring.Add(s.wideLineDeviation[static_cast<size_t>(r)]);
            s.wideLineDrift[static_cast<size_t>(a)] = ring.GetMean();
            for (int r = a + 1; r < e; ++r) {
                // Near the end there is no row r + 40, and the last deviation is added again in
                // its place.
                ring.Add(s.wideLineDeviation[static_cast<size_t>(std::min(r + 40, e - 1))]);
                s.wideLineDrift[static_cast<size_t>(r)] = ring.GetMean();
            }
        }
    }

    // Line widths less their mean.
    const auto centreWidths = [&](std::vector<double>& w, int first, int last) {
        // Both ends are included here, unlike the wide-line range above. A range whose end is
        // negative gives a > b and is skipped.
        const int a = std::max(first, 0), b = std::min(last, C - 1);
        if (a > b)
            return;
        double sum = 0;
        for (int r = a; r <= b; ++r)
            sum += w[static_cast<size_t>(r)];
        const double mean = sum / (b - a + 1);
        for (int r = a; r <= b; ++r)
            w[static_cast<size_t>(r)] -= mean;
    };
    centreWidths(s.xLineWidth, s.XVib_Start, s.XVib_End);
    centreWidths(s.yLineWidth, s.YVib_Start, s.YVib_End);

    // Vibration: the deviation from an ideal 45-degree track, restarted at
    // every lost mark.
    const auto vibration = [&](std::vector<double>& out, const std::vector<double>& pos,
                               const std::vector<uint8_t>& lost, int first, int last, double slope) {
        if (first < 0 || first >= C)
            return;
        int m = first;
        double t = pos[static_cast<size_t>(m)];
        for (int k = first; k <= std::min(C - 1, last); ++k) {
            const auto kk = static_cast<size_t>(k);
            // A lost row becomes the new origin for position and row number, so the jump to the
            // next line doesn't show up as vibration.
            if (lost[kk]) {
                t = pos[kk];
                m = k;
                out[kk] = 0.0;
                continue;
            }
            // If the origin is 200 at row 50 and the position 190.3 at row 60, the x result is
            // 190.3 - 200 + 10 = 0.3.
            out[kk] = pos[kk] - t + slope * (k - m);
        }
    };
    // The x position falls by one column per row and the y position rises by one row, hence the
    // opposite slopes.
    vibration(s.xVib, s.xLinePos, s.xLost, s.XVib_Start, s.XVib_End, 1.0);
    vibration(s.yVib, s.yLinePos, s.yLost, s.YVib_Start, s.YVib_End, -1.0);

    s.analysed = 0;
    s.segmentCount = 0;
    for (int r = 0; r < C; ++r) {
        const auto rr = static_cast<size_t>(r);
        // Each x mark closes a segment, so the number of marks serves as the number of segments;
        // rows behind the last mark belong to none.
        s.segmentCount += s.xLost[rr] ? 1 : 0;
        s.rowColour[rr] = s.xLost[rr] ? kStarYellow : kStarWhite;
        // Set after the x colour, so a row lost on both tracks shows the y colour.
        if (m_bAnalyseY && s.yLost[rr])
            s.rowColour[rr] = kStarMagenta;
    }
    s.pass = 1;

    // Has to come before the evaluation, which squares the vibration values.
    if (m_bSubtractDrift) {
        DriftSubtraction(s.xVib, s.xLost);
        DriftSubtraction(s.yVib, s.yLost);
    }
    if (m_bEvaluateSegments) {
        // A start that was not set is negative and skips the evaluation, so analysed stays 0 for
        // such a sweep.
        if (s.XVib_Start > 0 && s.XVib_End < C)
            EvaluateSegments(s.xVib, s.xSegmentValue, s.XVib_Start, s.XVib_End - 1, s.xLost);
        if (m_bAnalyseY && s.YVib_Start > 0 && s.YVib_End < C)
            EvaluateSegments(s.yVib, s.ySegmentValue, s.YVib_Start, s.YVib_End, s.yLost);
    }
    if (m_pResults && s.segmentCount >= 2) {
        StarTestSweepResult r;
        // The last segment is left out: 12 segments give 11 values. The second bound keeps k
        // inside the slots.
        for (int k = 0; k < s.segmentCount - 1 && k < C; ++k) {
            r.values.push_back(s.segments[static_cast<size_t>(k)].value);
            r.limits.push_back(Limit(k));
        }
        r.resolution = s.Resolution;
        r.colour = s.colour;
        m_pResults->push_back(std::move(r));
    }
}

// Takes the slow movement of the wide line off the vibration, piece by piece between marks. The
// span runs from the first to the last non-zero value, so untouched zeros at the ends don't widen
// it.
void CStarTest::DriftSubtraction(std::vector<double>& v, const std::vector<uint8_t>& marks) {
    const StarTestSweep& s = Current();
    // The first and last ten rows are left out of the search for that span.
    const int last = std::min(s.Length, s.Capacity()) - 10;
    int b = -1;
    for (int r = 10; r <= last && r < s.Capacity(); ++r)
        if (v[static_cast<size_t>(r)] != 0.0) {
            b = r;
            break;
        }
    if (b < 0)
        return;
    int c = b;
    for (int r = std::min(last, s.Capacity() - 1); r >= b; --r)
        if (v[static_cast<size_t>(r)] != 0.0) {
            c = r;
            break;
        }
    int border = b;
    for (int i = b; i <= c; ++i) {
        // A piece is corrected when its closing mark is reached, so rows behind the last mark keep
        // their values.
        if (!marks[static_cast<size_t>(i)])
            continue;
        // The drift at the middle row is the zero point, so the piece keeps its level there. For a
        // piece from 100 to 139 that is row 120; with a drift of 0.5 there and 0.7 at row 130, row
        // 130 is lowered by 0.2.
        const double g = s.wideLineDrift[static_cast<size_t>((border + i) / 2)];
        for (int j = border; j < i; ++j)
            v[static_cast<size_t>(j)] -= s.wideLineDrift[static_cast<size_t>(j)] - g;
        border = i;
    }
}

// Works in two passes. The first flattens v in place by taking a fitted line off each piece
// between marks, and the second turns each segment into one value. Current().scanSpeed has to be
// filled beforehand, and v keeps the flattened form.
void CStarTest::EvaluateSegments(std::vector<double>& v, std::vector<double>& out, int a, int z,
                                 const std::vector<uint8_t>& marks) {
    StarTestSweep& s = Current();
    const int C = s.Capacity();
    if (a < 0 || z >= C || a > z)
        return;
    // A straight line through p .. q-1 taken off p .. q.
    const auto detrend = [&](int p, int q) {
        // Row q is left out of the fit, so a distance of 2 is the least that gives two points for
        // a line.
        if (q - p < 2)
            return;
        std::vector<double> xs, ys;
        for (int j = p; j < q; ++j) {
            xs.push_back(j);
            ys.push_back(v[static_cast<size_t>(j)]);
        }
        CLinearFit fit;
        double slope = 0, offset = 0;
        // When the fit fails, the piece keeps its values.
        if (!FitLine(fit, static_cast<int>(xs.size()), xs.data(), ys.data(), slope, offset))
            return;
        for (int j = p; j <= q; ++j)
            v[static_cast<size_t>(j)] -= slope * j + offset;
    };
    int border = a;
    for (int j = a; j <= z; ++j) {
        if (!marks[static_cast<size_t>(j)])
            continue;
        const int end = j - 1;  // the piece is border .. end
        // The piece is empty when a mark lies directly behind another or on the first row; the
        // mark's row then repeats the value before it.
        if (end < border) {
            if (j > 0)
                v[static_cast<size_t>(j)] = v[static_cast<size_t>(j - 1)];
        } else {
            int p = border;
            // A drop below a tenth of the previous row's speed splits the piece, for instance from
            // 2.0 to 0.1, so that each side gets a line of its own.
            for (int r = border + 1; r <= end; ++r)
                if (s.scanSpeed[static_cast<size_t>(r)] < s.scanSpeed[static_cast<size_t>(r - 1)] / 10.0) {
                    detrend(p, r - 1);
                    p = r;
                }
            if (end > p)
                detrend(p, end);
        }
        // The marked row opens the next piece.
        border = j;
    }
    detrend(border, z);
    // The second pass runs on to the end of the table, beyond z, and finds 0 in this row.
    if (z + 1 < std::min(s.Length, C))
        v[static_cast<size_t>(z + 1)] = 0.0;

    int k = 0;
    int start = a;
    for (int j = a; j < std::min(s.Length, C); ++j) {
        if (!marks[static_cast<size_t>(j)] || j == a)
            continue;
        const int rows = j - start;
        if (rows > 0 && k < C) {
            double sum = 0;
            for (int r = start; r < j; ++r)
                sum += v[static_cast<size_t>(r)] * v[static_cast<size_t>(r)];
            // Ten times the mean square: rows of 0.1, -0.1 and 0.2 give 10 * 0.06 / 3 = 0.2.
            const double value = 10.0 * sum / rows;
            for (int r = start; r < j; ++r)
                out[static_cast<size_t>(r)] = value;
            SegmentResult& seg = s.segments[static_cast<size_t>(k)];
            // The x and y evaluations share the slots, so the larger value of the two stays and is
            // checked against the limit again when it rises.
            if (value > seg.value) {
                seg.value = value;
                seg.centreRow = (j - 1 + start) / 2;
                LimitCheck(s, k);
            }
        }
        ++k;
        start = j;
    }
    s.analysed = 1;
}

// Judges segment k together with the one before it. Segment 0 fails by itself, while a later one
// fails the sweep when it and its predecessor both reach their limits. The pass flag is only
// cleared here, so callers set it to 1 first.
void CStarTest::LimitCheck(StarTestSweep& s, int k) {
    if (k < 0 || k >= s.Capacity())
        return;
    const auto fail = [&] {
        s.pass = 0;
        if (m_pResult)
            *m_pResult = kStarLimitExceeded;
    };
    const auto raise = [&](double ratio, int worst) {
        // Keeps the largest ratio offered so far and the segment it came from.
        if (ratio > s.applicationFactor) {
            s.applicationFactor = ratio;
            s.worstSegment = worst;
        }
    };
    SegmentResult& cur = s.segments[static_cast<size_t>(k)];
    if (k == 0) {
        raise(cur.value / Limit(0), 0);
        if (cur.value >= Limit(0)) {
            cur.within = 0;
            fail();
        } else {
            cur.within = 1;
        }
        return;
    }
    SegmentResult& prev = s.segments[static_cast<size_t>(k - 1)];
    const double a = Limit(k - 1), b = Limit(k);
    // Reaching the limit exactly already counts as exceeding it. Both segments are marked, even
    // though the earlier one was accepted in the call before.
    if (prev.value >= a && cur.value >= b) {
        prev.within = cur.within = 0;
        fail();
        raise(prev.value / a, k - 1);
        raise(cur.value / b, k);
        return;
    }
    // A segment that is over its limit alone still counts as within; the call for the next segment
    // takes this back if that one is over too.
    cur.within = 1;
    const double c = prev.value / a, e = cur.value / b;
    // A pair fails when both are over, so its smaller ratio tells how close it came. With both
    // limits at 1.0, values of 1.4 and 0.6 offer 0.6 as the factor.
    const bool prevBelow = prev.value < a, curBelow = cur.value < b;
    if (prevBelow && curBelow) {
        if (c < e)
            raise(c, k - 1);
        else
            raise(e, k);
    } else if (prevBelow) {
        raise(c, k - 1);
    } else if (curBelow) {
        raise(e, k);
    }
}

// A sweep that was not evaluated or has fewer than 10 segments counts as failed, whatever its pass
// flag says.
int CStarTest::CheckSweep(const StarTestSweep& s) const {
    if (!s.analysed || s.segmentCount < 10)
        return kStarTestFailed;
    if (!s.pass)
        return kStarLimitExceeded;
    return 0;
}

// The old picture is freed before the new file is looked for, so after a later failure none is
// loaded. m_Loaded changes on success alone.
bool CStarTest::LoadSelectedSweepPicture() {
    if (m_SweepCount < 2)
        return false;
    StarTestSweep& s = Selected();
    m_Picture.Free();
    std::error_code ec;
    if (s.rawPicturePath.empty() || !std::filesystem::is_regular_file(s.rawPicturePath, ec))
        return false;
    if (m_Picture.ReadTiff(s.rawPicturePath.c_str()) != 0)
        return false;
    // Cleared first, so that without a timing file the picture isn't paired with the timing of an
    // earlier one.
    m_Scan.m_ScanSpeed.Clear();
    if (!s.timingPath.empty() && std::filesystem::is_regular_file(s.timingPath, ec))
        m_Scan.ReadScanSpeedFile(s.timingPath);
    m_Loaded = m_Selected;
    return true;
}

// The abort flag is part of this: AnalysePicture returns at once as long as it stays set.
void CStarTest::Fail() {
    m_bError = true;
    m_Scan.m_bAbort = true;
    m_bFailed = true;
}

// Goes left from startCol to the first dark pixel and on through the line to the first pixel left
// of it. With a line on columns 300 to 304 and a start at 350 the result is 299. A line that isn't
// met before column 5 gives -1.
int CStarTest::FindStartColumn(int row, int startCol, int threshold) const {
    const int w = m_Picture.m_iWidth;
    const auto dark = [&](int x) {
        // Columns outside the picture, like negative pixel values, count as not dark, so the walks
        // end at the edges.
        if (x < 0 || x >= w)
            return false;
        const int v = m_Picture.GetPixelValue(x, row, 0);
        return v >= 0 && v < threshold;
    };
    int c = std::min(startCol, w - 1);
    while (c > 5 && !dark(c))
        --c;
    if (c <= 5)
        return -1;
    while (c > 0 && dark(c))
        --c;
    return c;
}

// Traces the wide line and then the thin line in x and y, with the picture row as table row, and
// hands over to DeriveSeries. The scan timing is moved out of m_Scan, so it has to be loaded again
// before another analysis.
void CStarTest::AnalysePicture() {
    if (m_Scan.m_bAbort || m_Picture.m_iHeight < 100)
        return;
    StarTestSweep& s = Current();
    {
        // The sweep starts afresh with just its settings and paths. The ranges go back to unset,
        // on which the tests for a negative start below rely.
        StarTestSweep kept;
        kept.ScanSpeed = s.ScanSpeed;
        kept.ScanWidth = s.ScanWidth;
        kept.Resolution = s.Resolution;
        kept.scanned = s.scanned;
        kept.rawPicturePath = s.rawPicturePath;
        kept.timingPath = s.timingPath;
        s = std::move(kept);
    }
    s.Allocate(m_Picture.m_iHeight);
    s.colour = m_Picture.IsRGB() ? 1 : 0;
    if (m_Picture.IsRGB())
        m_Picture.ExtractChannel(1);
    s.timing = std::move(m_Scan.m_ScanSpeed);
    // A moved-from object has no defined content, so it is cleared explicitly.
    m_Scan.m_ScanSpeed.Clear();
    s.timing.ComputeLines();
    m_bError = false;

    const int w = m_Picture.m_iWidth, h = m_Picture.m_iHeight;
    const int R = static_cast<int>(m_Picture.GetResolution());
    // R / 25 is the number of rows to go back after a loss; at 0 the tracking would stay on the
    // same row for good.
    if (w < 100 || h < 100 || R / 25 < 1)
        return;
    int white = 0, black = 0;
    int thr = m_Picture.GetBlackWhiteThreshold(w / 2 - 50, w / 2 + 50, R, 2 * R, 5, 70, 0, white, black);
    // Dark and bright must differ enough for a threshold: with white at 200, a black level above
    // 160 ends the analysis.
    if (black > white * 8 / 10) {
        Fail();
        return;
    }
    const auto dark = [&](int x, int y) {
        if (x < 0 || x >= w || y < 0 || y >= h)
            return false;
        const int v = m_Picture.GetPixelValue(x, y, 0);
        return v >= 0 && v < thr;
    };
    // One row on: straight down (or up), else a column to the left, else to the right.
    const auto step = [&](int& x, int y) {
        // y is left to the caller; x moves by at most one column, which lets a slightly slanted
        // line be followed.
        if (dark(x, y))
            return true;
        if (dark(x - 1, y)) {
            --x;
            return true;
        }
        if (dark(x + 1, y)) {
            ++x;
            return true;
        }
        return false;
    };

    // The wide line on the middle row.
    const int mid = h / 2;
    // This column stands if the search finds no line.
    int wide = w - 100;
    for (int col = 101; col < w - 100; ++col) {
        const int x = col + 1;
        if (!dark(x, mid))
            continue;
        int cx = x;
        bool runs = true;
        // A candidate has to run on downwards for 2 * R rows, which rules out specks and short
        // strokes; at R = 300 that is 600 rows.
        for (int r = mid + 1; r <= mid + 2 * R && runs; ++r)
            runs = step(cx, r);
        if (!runs)
            continue;
        bool brighter = false;
        // Brightness must follow within R / 25 columns, so the right edge of a line is accepted
        // and a broad dark area is not.
        for (int i = 1; i <= R / 25 && !brighter; ++i)
            brighter = !dark(x + i, mid);
        if (brighter) {
            wide = x;
            break;
        }
    }
    int cx = wide, top = mid;
    // Climbs from the middle row to the upper end of the line; the walk down below then starts at
    // that end and covers the full length.
    while (top > 9) {
        if (!step(cx, top - 1))
            break;
        --top;
    }
    m_WideCol = cx;
    m_WideTop = top;
    int ex = cx, er = top;
    while (er < h - 10 && step(ex, er + 1))
        ++er;
    m_WideEndCol = ex;
    m_WideEndRow = er;
    double v = m_WideCol;
    // The window of R / 50 to each side follows the last centre found, so the line may wander
    // slowly over the height of the picture.
    for (int k = top; k <= h - 11; ++k) {
        double c = 0;
        const int centre = static_cast<int>(v);
        if (m_Picture.FindCenterOfVerticalLine(k, std::max(centre - R / 50, 0), centre + R / 50,
                                               static_cast<uint8_t>(thr), 0, 0, 0, c)) {
            s.wideLineCentre[static_cast<size_t>(k)] = c;
            if (s.WideLine_Start < 0)
                s.WideLine_Start = k;
            s.WideLine_End = k;
            v = c;
        } else {
            s.wideLineCentre[static_cast<size_t>(k)] = v;  // the previous row's (the top's column at first)
        }
    }

    // The thin line, right of the wide one.
    thr = m_Picture.GetBlackWhiteThreshold(w / 2 - 50, w / 2 + 50, R, 2 * R, 5, 70, 0, white, black);
    if (black > white * 8 / 10) {
        Fail();
        return;
    }
    // Starts R / 10 below the upper end and looks leftwards from R right of the wide line.
    const int startRow = top + R / 10;
    int f = FindStartColumn(startRow, m_WideCol + R, thr);
    if (f >= 0) {
        const int startColumn = f;
        int found = 0;
        // The row advances when the line was found and goes back when it was lost, so the loop
        // header has no step.
        for (int row = startRow; row < s.Length && row <= h - 50;) {
            double c = 0;
            if (m_Picture.FindCenterOfVerticalLine(row, std::max(f - 10, 0), f + 20, static_cast<uint8_t>(thr), 0,
                                                   0, 0, c)) {
                const auto rr = static_cast<size_t>(row);
                s.xLinePos[rr] = static_cast<float>(c);
                s.xLineWidth[rr] = m_Picture.m_dLineWidth;
                if (s.XVib_Start < 0)
                    s.XVib_Start = row;
                s.XVib_End = row;
                f = static_cast<int>(c);
                // Rows can be measured more than once after going back, so this count is what ends
                // a track that keeps getting lost.
                if (++found > 2 * h) {
                    Fail();
                    return;
                }
                ++row;
                continue;
            }
            // Lost: back R/25 rows, where the line is found again from R
            // right of it; a line that stays lost ends in the track-length
            // failure above.
            row -= R / 25;
            if (row < 0)
                row = 100;
            f = FindStartColumn(row, f + R, thr);
            if (f < 0 || row >= s.Length) {
                Log_Msg("if( iCol < 0 )");
                break;
            }
            // The mark goes on the row gone back to, so rows already measured are measured again
            // as part of the next line.
            s.xLost[static_cast<size_t>(row)] = 1;
        }

        // Y track: the line crossing a column that moves left a column a row.
        int n = startColumn;
        // Two counters run side by side: row is the place in the table, and searchRow is the
        // picture row where the crossing is expected.
        int searchRow = startRow;
        found = 0;
        for (int row = startRow; row < s.Length && row <= h - 50 && searchRow <= h - 50 && n >= 0;) {
            if (m_bHalveResolution) {
                int hit = -1;
                // This loop doesn't stop at the first hit, so the topmost dark pixel of the upper
                // range wins. The range below is tried when there was none.
                for (int r = searchRow; r >= std::max(searchRow - R / 50, 0); --r)
                    if (dark(n, r))
                        hit = r;
                if (hit < 0)
                    for (int r = searchRow; r <= std::min(searchRow + R / 50, h - 1); ++r)
                        if (dark(n, r)) {
                            hit = r;
                            break;
                        }
                if (hit >= 0)
                    searchRow = hit + R / 100;
            }
            // The window starts R / 50 above the expected row and is 3 * (R / 25) high; at R = 300
            // that is 6 rows above and a height of 36.
            int t = searchRow - R / 50;
            if (t <= 0)
                t = 5;
            double c = 0;
            if (m_Picture.FindCenterOfHorizontalLine(n, t, std::min(t + 3 * (R / 25), h - 1),
                                                     static_cast<uint8_t>(thr), 0, c)) {
                double width = m_Picture.m_dLineWidth;
                const int below = static_cast<int>(c) + 1;
                // A bright pixel just below the centre with a dark one close behind means a second
                // stroke, and the lower one is measured instead.
                if (!dark(n, below) && (dark(n, below + 1) || dark(n, below + 2) || dark(n, below + 3))) {
                    double c2 = 0;
                    if (m_Picture.FindCenterOfHorizontalLine(n, below, std::min(below + R / 50, h - 1),
                                                             static_cast<uint8_t>(thr), 0, c2)) {
                        c = c2;
                        width = m_Picture.m_dLineWidth;
                    }
                }
                const auto rr = static_cast<size_t>(row);
                s.yLinePos[rr] = c;
                s.yLineWidth[rr] = width;
                s.ySearchColumn[rr] = n;
                if (s.YVib_Start < 0)
                    s.YVib_Start = row;
                s.YVib_End = row;
                // The next column is searched from one row below this crossing, as the line falls
                // by about a row per column.
                searchRow = static_cast<int>(c) + 1;
                if (++found > 2 * h) {
                    Fail();
                    return;
                }
                ++row;
                --n;
                continue;
            }
            if (m_Scan.m_bAbort)
                return;
            // The table row and the search row go back by the same amount, each with its own lower
            // bound.
            row = std::max(row - R / 25, 0);
            searchRow -= R / 25;
            if (searchRow < 0)
                searchRow = 100;
            n = FindStartColumn(searchRow, n + R, thr);
            if (n < 0) {
                Log_Msg("if( iCol < 0 )");
                break;
            }
            s.yLost[static_cast<size_t>(row)] = 1;
        }
    }
    // Reached even if a track broke off early, so the rows found up to then are evaluated; the
    // failure exits above skip it.
    DeriveSeries();
}

}  // namespace qln::viewer
