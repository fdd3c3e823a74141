// The star test run's operations: a test item of the suite scans its sweeps
// with these (the viewer calls none of them).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/folders.h"
#include "scanner/CScanner.h"
#include "viewer/StarTest.h"

namespace qln::viewer {

namespace fs = std::filesystem;

namespace {

// The names the run writes: "StarTest_Raw_<ii>.tif" and
// "StarTest_ScanSpeed_<ii>.txt" (ii two digits). Only these are copied and
// deleted: the folders they go to may hold anything else.
bool IsStarTestFile(const fs::path& p) {
    const std::string name = p.filename().string();
    const auto numbered = [&](const std::string& head, const std::string& tail) {
        if (name.size() != head.size() + 2 + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            return false;
        const char a = name[head.size()], b = name[head.size() + 1];
        return a >= '0' && a <= '9' && b >= '0' && b <= '9';
    };
    return numbered("StarTest_Raw_", ".tif") || numbered("StarTest_ScanSpeed_", ".txt");
}

bool ReadPictureFile(CPicture& picture, const std::string& path) {
    // A name whose third-last character is "t" or "T" is a TIFF.
    const bool tiff = path.size() >= 3 && (path[path.size() - 3] == 't' || path[path.size() - 3] == 'T');
    picture.Free();
    if (tiff)
        return picture.ReadTiff(path.c_str()) == 0;
    return picture.ReadBitmapFile(path);
}

}  // namespace

const std::string& CStarTest::TempFolder() {
    if (m_TempFolder.empty()) {
        // One folder per user with only the user's rights: a shared fixed name
        // in the temporary folder could be another user's link.
        const fs::path dir = fs::path(plat::TempFolder()) / ("_StarTest-" + std::to_string(::getuid()));
        ::mkdir(dir.c_str(), 0700);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
            m_TempFolder = dir.string() + "/";
        else
            Log_Msg("CStarTest: the temporary folder " + dir.string() + " is not the user's own");
    }
    return m_TempFolder;
}

int CStarTest::AcquireSweep(CScanner* scanner, int index) {
    if (index < 0 || index >= kSweeps)
        return static_cast<int>(ToQlnResult(kStarTestFailed));
    m_Current = index;
    StarTestSweep& s = Sweep(index);
    const bool offline = m_pOptions && m_pOptions->offline;
    const bool halve = m_pOptions && m_pOptions->halveResolution;
    m_bHalveResolution = halve;
    if (!offline && scanner) {
        for (int attempt = 1;; ++attempt) {
            if (scanner->EvaluateStatusFlags()) {
                m_bBusy = true;
                scanner->Adjust().AdjustAndStitch(AdjustWait);
                m_bBusy = false;
            }
            scanner->SelectCorrectionTable(0);
            m_RunReport = ReportHeader();
            m_RunReport.SetKeyWidth(-1);
            m_RunReport.FillFromScanner(*scanner, IsFactoryTestIniPresent());

            uint8_t kept[4] = {};
            scanner->ReadDataType138(kept);
            scanner->SendDataType138(1000);
            m_Scan.m_ptrScanner = scanner;
            m_Scan.m_ptrPic = &m_Picture;
            m_Scan.m_bAbort = false;
            m_Scan.m_bTiming = !scanner->IsType3Or8Or9();
            if (m_Scan.m_bTiming)
                m_Scan.m_ScanSpeed.Reset(2000);
            const int modes = scanner->GetDpiModeCount();
            if (modes > 1) {
                int best = 0;
                for (int m = 0; m < modes; ++m)
                    best = std::max(best, scanner->GetDpiOfMode(m));
                scanner->WriteDpiMode(best);
            }
            s.Resolution = scanner->GetResolution() / (halve ? 2 : 1);
            const double maxWidth = scanner->InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
            const double left = std::max(maxWidth / 2.0 - s.ScanWidth / 2.0, 0.0);
            int code = m_Scan.Scan(left, 0.0, s.ScanWidth, 24.0, s.Resolution, 2, false, 255, 0, s.ScanSpeed, 0, 1.0,
                                   0, 0, -1);
            scanner->GetRealError(code);
            const uint32_t back = kept[0] | (kept[1] << 8) | (kept[2] << 16) | (static_cast<uint32_t>(kept[3]) << 24);
            if (code != 0) {
                // The operator is told why, and the sheet is loaded again for
                // the next scan.
                Log_Msg("Scan::Scan result " + std::to_string(code));
                ReportErrorCode(static_cast<QlnResult>(code), scanner->GetHandle(), "Scan::Scan");
                scanner->LoadPaperAndWait();
            }
            scanner->SendDataType138(back);
            s.scanned = code == 0 && m_Picture.m_iHeight > 100 ? 1 : 0;
            const bool tooShort =
                s.Resolution > 0 && m_Picture.m_iHeight / static_cast<double>(s.Resolution) < 23.0;
            if (code != 0 && (m_Scan.m_bAbort || CCancel::IsCancelRequested()))
                return code;  // the operator's cancel is not scanned again
            if (code != 0 || tooShort) {
                // A failed scan's picture is never a sweep, however long it
                // is: the sweep is scanned again like a short one.
                if (tooShort) {
                    Log_Msg(
                        "ERROR: remove scan which is not long enough. ( Scan stopped as scanner buffer overruns )");
                    if (code == 0)
                        scanner->LoadPaperAndWait();
                }
                // A scanner whose every scan fails or stops short would be
                // asked again for ever: after the last attempt the sweep
                // fails (with the scan's own result when it had one).
                if (attempt >= kAcquireAttempts) {
                    Log_Msg("CStarTest: " + std::to_string(attempt) + " scans of sweep " + std::to_string(index) +
                            (code != 0 ? " failed" : " too short") + "; the sweep is not acquired");
                    s.scanned = 0;
                    return code != 0 ? code : static_cast<int>(ToQlnResult(kStarTestFailed));
                }
                continue;
            }
            break;
        }
    } else {
        const std::string folder = m_pOptions && !m_pOptions->folder.empty() ? m_pOptions->folder : m_Folder;
        if (!ReadPictureFile(m_Picture, RawPictureName(folder, index)))
            return static_cast<int>(ToQlnResult(kStarTestFailed));
        m_Scan.m_ScanSpeed.Clear();
        m_Scan.ReadScanSpeedFile(TimingName(folder, index));
        s.Resolution = static_cast<int>(m_Picture.GetResolution());
        s.scanned = 1;
    }
    const std::string& temp = TempFolder();
    if (!temp.empty()) {
        m_Scan.m_ScanSpeed.ComputeLines();
        s.rawPicturePath = RawPictureName(temp, index);
        s.timingPath = TimingName(temp, index);
        m_Picture.WriteTiff(s.rawPicturePath.c_str());
        m_Scan.WriteScanSpeedFile(s.timingPath);
        if (m_pOptions && m_pOptions->copyFiles && !m_pOptions->folder.empty())
            CopyStarTestFiles(temp, m_pOptions->folder);
    }
    if (!offline && scanner)
        scanner->LoadPaperAndWait();
    return 0;
}

int CStarTest::AnalyseAndCheck() {
    AnalysePicture();
    const int check = CheckSweep(Current());
    if (check != 0 && m_pOptions && m_pOptions->copyFiles && !m_pOptions->folder.empty() && !m_TempFolder.empty())
        CopyStarTestFiles(m_TempFolder, m_pOptions->folder);
    m_SweepCount = std::max(m_SweepCount, m_Current + 1);
    if (m_Current + 1 < kSweeps)
        ++m_Current;
    return check == 0 ? 0 : static_cast<int>(ToQlnResult(check));
}

int CStarTest::AnalyseStoredPicture(const std::string& rawName) {
    if (rawName.size() < 6)
        return static_cast<int>(ToQlnResult(kStarTestFailed));
    const char a = rawName[rawName.size() - 6], b = rawName[rawName.size() - 5];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return static_cast<int>(ToQlnResult(kStarTestFailed));
    const int index = (a - '0') * 10 + (b - '0');
    if (index >= kSweeps)
        return static_cast<int>(ToQlnResult(kStarTestFailed));
    const std::string folder = fs::path(rawName).parent_path().string();
    if (!ReadPictureFile(m_Picture, RawPictureName(folder, index)))
        return static_cast<int>(ToQlnResult(kStarTestFailed));
    m_Scan.m_ScanSpeed.Clear();
    m_Scan.ReadScanSpeedFile(TimingName(folder, index));
    m_Current = m_Selected = index;
    Selected().Resolution = static_cast<int>(m_Picture.GetResolution());
    Selected().scanned = 1;
    AnalysePicture();
    m_SweepCount = std::min(m_SweepCount + 1, kSweeps);
    return 0;
}

bool CStarTest::CopyStarTestFiles(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    bool ok = true;
    for (const auto& e : fs::directory_iterator(from, ec)) {
        if (!e.is_regular_file(ec) || e.is_symlink(ec) || !IsStarTestFile(e.path()))
            continue;
        fs::copy_file(e.path(), fs::path(to) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        ok = ok && !ec;
    }
    return ok;
}

std::string CStarTest::KeepPictures(const std::string& scannerName) {
    std::string keep;
    ReadFactoryTestIniValue(scannerName, "F24_SavePicFiles", "FALSE", keep);
    if (keep != "TRUE")
        return {};
    bool use = false;
    std::string fixed, chassis;
    if (!ReadFixedPathFile(use, fixed, chassis))
        return {};
    // The fixed path, the folder name the settings give (the last chassis
    // number) and "StarTest".
    if (!fixed.empty() && fixed.back() != '/')
        fixed += '/';
    const fs::path folder = fs::path(fixed + chassis) / "StarTest";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec))
        return {};
    // Emptied of the star test's own files only: the folder a setting names
    // may hold anything.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (!e.is_symlink(ec) && e.is_regular_file(ec) && IsStarTestFile(e.path()))
            fs::remove(e.path(), ec);
    // The run's pictures lie in its own temporary folder; without a run the
    // object's folder is the one kept.
    CopyStarTestFiles(m_TempFolder.empty() ? m_Folder : m_TempFolder, folder.string());
    return folder.string();
}

bool CStarTest::LogResult(const std::string& folder) const {
    if (folder.empty())
        return false;
    const StarTestSweep& s = Sweep(m_Selected);
    double spread = 0.0;
    const int64_t slot = s.worstSegment + 10LL * s.segmentCount;
    if (s.worstSegment >= 0 && slot < s.Capacity())
        spread = s.segments[static_cast<size_t>(slot)].value;
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    FILE* f = std::fopen((fs::path(folder) / "A2MotorVibrationTest.txt").c_str(), "a");
    if (!f)
        return false;
    std::fprintf(f, "Date %s\tTime %s\t%5.2f\t%d\t%5.2f\n", date.c_str(), time.c_str(), s.applicationFactor,
                 s.worstSegment, spread);
    return std::fclose(f) == 0;
}

void CStarTest::ApplyOptions() {
    if (!m_pOptions)
        return;
    m_Limits = m_pOptions->limits;
    Current().timing = std::move(m_pOptions->timing);
    m_pOptions->timing.Clear();
}

std::vector<StarTestHorizontalLine> CStarTest::MeasureHorizontalLines() const {
    std::vector<StarTestHorizontalLine> lines;
    const StarTestSweep& s = Sweep(m_Current);
    const int R = static_cast<int>(m_Picture.GetResolution());
    const int h = std::min(m_Picture.m_iHeight, s.Capacity());
    if (R < 25 || s.WideLine_Start < 0 || s.WideLine_Start >= h || m_Picture.m_iWidth <= 0)
        return lines;
    constexpr int kThreshold = 100;
    const int search = R / 25;
    const auto dark = [&](int x, int y) {
        if (x < 0 || x >= m_Picture.m_iWidth || y < 0 || y >= h)
            return false;
        const int v = m_Picture.GetPixelValue(x, y, 0);
        return v >= 0 && v < kThreshold;
    };
    const auto start = [&](int r) { return static_cast<int>(s.wideLineCentre[static_cast<size_t>(r)]) - R / 5; };
    int row = s.WideLine_Start;
    while (row < h && m_Picture.GetAverageGray(start(row), row, 1, 1) < kThreshold)
        ++row;
    if (row >= h)
        return lines;
    int col = start(row);
    const int64_t most = static_cast<int64_t>(s.Length) * 26 / R + 2;
    // The line search only reads the picture (the last line found is all
    // it notes in it).
    CPicture& pic = const_cast<CPicture&>(m_Picture);
    while (static_cast<int64_t>(lines.size()) < most) {
        // The next line begins within the search height below the row.
        int top = row;
        while (top < std::min(row + search, h) && !dark(col, top))
            ++top;
        if (top >= std::min(row + search, h))
            break;
        // From a little above the line, never above the row the search
        // began in (the last line's end stays a line the scan starts in).
        const int from = std::max({top - 1 - R / 100, row - 1, 0}), to = std::min(top + search, h - 1);
        double centre = 0;
        if (from >= top || !pic.FindCenterOfHorizontalLine(col, from, to, kThreshold, 0, centre))
            break;
        double sum = 0;
        int n = 0;
        for (int c = col - 5; c <= col + 5; ++c) {
            double at = 0;
            if (pic.FindCenterOfHorizontalLine(c, from, to, kThreshold, 0, at)) {
                sum += at;
                ++n;
            }
        }
        lines.push_back({col, n > 0 ? sum / n : centre});
        // On below the line's dark run; its darkest row is where its ends
        // are looked for (an edge row may be dark only in places).
        int y = top;
        for (row = top; row < h && dark(col, row); ++row)
            if (m_Picture.GetPixelValue(col, row, 0) < m_Picture.GetPixelValue(col, y, 0))
                y = row;
        // The next column: the middle of this line's ends on that row.
        int left = col, right = col;
        while (dark(left - 1, y))
            --left;
        while (dark(right + 1, y))
            ++right;
        col = (left + right) / 2;
        // What is left of the same line in the new column (its edge may
        // reach a row further there) is no next line.
        while (row < h && dark(col, row))
            ++row;
    }
    return lines;
}

bool CStarTest::PreparePictureView(int row, CPicture& marked, int& centreColumn) {
    if (m_Selected != m_Loaded && LoadSelectedSweepPicture())
        AnalysePicture();
    if (m_Picture.m_iHeight <= 0 || !MarkTracks(marked))
        return false;
    const StarTestSweep& s = Sweep(m_Current);
    centreColumn = m_Picture.m_iWidth / 2;
    if (row >= 0 && row < s.Capacity() && s.XVib_Start >= 0 && s.xLinePos[static_cast<size_t>(row)] > 0)
        centreColumn = static_cast<int>(s.xLinePos[static_cast<size_t>(row)]);
    return true;
}

bool CStarTest::MarkTracks(CPicture& marked) const {
    if (!marked.Copy(m_Picture))
        return false;
    if (!marked.IsRGB() && !marked.ExpandGrayToRGB())
        return false;
    const StarTestSweep& s = Sweep(m_Current);
    for (int r = std::max(s.XVib_Start, 0); r < s.XVib_End && r < s.Capacity(); ++r) {
        const auto k = static_cast<size_t>(r);
        marked.SetPixel(s.ySearchColumn[k], static_cast<int>(s.yLinePos[k]), 0, 255, 0);
        marked.SetPixel(static_cast<int>(s.xLinePos[k]), r, 0, 0, 255);
    }
    return true;
}

}  // namespace qln::viewer
