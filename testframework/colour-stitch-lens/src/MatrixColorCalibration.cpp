// The reference file, the data sets, the CIE76 rating, the CSC matrix and
// the CIEDE2000 statistics of CMatrixColorCalibration. The gain and offset
// adjustment from the gray patches is in GainOffsetFromGrayPatches.cpp.
#include "colourstitchlens/MatrixColorCalibration.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "basiccal/TextBuffer.h"
#include "colourstitchlens/ColourSpaces.h"
#include "platform/folders.h"
#include "platform/text_format.h"
#include "scanner/CScanner.h"

namespace {

using plat::Format;

// Doubles beyond the float range saturate instead of being undefined.
float ToFloat(double v)
{
    // NaN is passed on as NaN rather than turned into a number, so later steps can still recognise
    // it; LargerDifference ranks it as the largest difference.
    if (std::isnan(v))
        return static_cast<float>(v);
    return static_cast<float>(std::clamp(v, static_cast<double>(-FLT_MAX), static_cast<double>(FLT_MAX)));
}

std::string PatchName(int k)
{
    // Numbers run along a row of 22 before the letter moves on: k = 0 is A1, k = 21 is A22, and k
    // = 25 gives 'A' + 1 and 25 % 22 + 1, so B4. ExtractDataSets matches these names exactly
    // against the reference file.
    if (k >= kIT8GrayFirst)
        return Format("GS%d", k - kIT8GrayFirst);
    return Format("%c%d", 'A' + k / 22, k % 22 + 1);
}

// Largest first; a difference that is not a number counts as the largest,
// so the order stays strict whatever the data.
bool LargerDifference(const std::pair<float, std::string>& l, const std::pair<float, std::string>& r)
{
    // std::stable_sort needs a strict weak ordering. A raw NaN compares false with everything and
    // would look equal to every value, which breaks that; mapped to infinity, two NaNs tie and one
    // sorts before 7.5.
    const float a = std::isnan(l.first) ? INFINITY : l.first;
    const float b = std::isnan(r.first) ? INFINITY : r.first;
    return a > b;
}

// The file name and extension of a path of either separator.
std::string FileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Both arrays have room for each chart patch, but only the first m_iDataCount entries are filled
// by ExtractDataSets. The table of reference records is allocated on the first read instead.
CMatrixColorCalibration::CMatrixColorCalibration()
    : m_pScanData(new ColorPatch[kIT8Patches]), m_pRefData(new ColorPatch[kIT8Patches])
{
}

CMatrixColorCalibration::~CMatrixColorCalibration() = default;

// The state must go back to kMccRunning, because ReadIT8RefFile returns at once in another state
// and a failure from an earlier run would block this one. A null path becomes an empty one, which
// the reader refuses. On success the state stays kMccRunning, not kMccDone.
bool CMatrixColorCalibration::LoadIT8RefFile(const char* path)
{
    m_iState = kMccRunning;
    m_szIT8RefFile = path ? path : "";
    Log_Msg("IT8_Path");
    Log_Msg(m_szIT8RefFile);
    ReadIT8RefFile();
    return m_iState == kMccRunning;
}

// The steps are linked by m_iState, not by their return values: the first failure replaces
// kMccRunning, and ExtractDataSets then returns without touching the data. Do_Delta_E does not
// test the state itself, hence the test before its call.
bool CMatrixColorCalibration::Calculate_dE(CFindIT8* finder, const char* path, int type)
{
    m_iState = kMccRunning;
    Log_Msg("Calculate_dE");
    m_szIT8RefFile = path ? path : "";
    Log_Msg("ReadIT8RefFile();");
    ReadIT8RefFile();
    Log_Msg("ExtractDataSets");
    ExtractDataSets(finder, type);
    Log_Msg("Do_Delta_E();");
    if (m_iState == kMccRunning)
        Do_Delta_E();
    if (m_iState != kMccRunning)
        return false;
    m_iState = kMccDone;
    return true;
}

// The values are decoded in place in the finder, so a second call would decode values that are
// already linear. After a completed Calculate_dE the state is kMccDone, and the call returns false
// with the values unchanged.
bool CMatrixColorCalibration::LinearizeScannedValues(CFindIT8* finder)
{
    if (m_iState != kMccRunning || !finder)
        return false;
    for (auto& patch : finder->m_dMeasuredRGB)
        for (double& v : patch)
            v = DecodeSrgb255(v);
    return true;
}

void CMatrixColorCalibration::ReadRefLine(const std::string& line)
{
    // The name is the first run of non-blank characters; a longer one than
    // the record holds skips the line instead of overrunning it.
    size_t at = line.find_first_not_of(" \t\v\f");
    if (at == std::string::npos)
        return;
    // A line that holds just a name gives npos here, and std::min turns that into the end of the
    // line; the number loop then finds nothing and the record keeps zeros.
    const size_t end = std::min(line.find_first_of(" \t\v\f", at), line.size());
    if (end - at > static_cast<size_t>(kIT8NameMax)) {
        Log_Msg(Format("ReadIT8RefFile(): name longer than %d characters, line skipped", kIT8NameMax));
        return;
    }
    if (m_iRefCount >= kIT8RefRecords) {
        Log_Msg(Format("ReadIT8RefFile(): more than %d records, line skipped", kIT8RefRecords));
        return;
    }
    float v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const char* p = line.c_str() + end;
    // The first text that is not a number ends the loop and leaves the remaining values at 0, so
    // "A1 20.5 18.2" gives X = 20.5, Y = 18.2 and zeros after that. Columns beyond the eighth are
    // ignored.
    for (float& value : v) {
        char* next = nullptr;
        errno = 0;
        const float f = std::strtof(p, &next);
        if (next == p)
            break;
        // std::strtof returns an infinity on overflow and also accepts the words inf and nan, so
        // one test covers them all. Nothing has been stored yet, so a skipped line leaves no
        // partial record.
        if (!std::isfinite(f)) {
            Log_Msg("ReadIT8RefFile(): number out of range, line skipped");
            return;
        }
        value = f;
        p = next;
    }
    ColorPatch& r = m_pRefTable[static_cast<size_t>(m_iRefCount)];
    r = ColorPatch{};
    std::memcpy(r.name, line.data() + at, end - at);
    r.name[end - at] = '\0';
    r.X = v[0];
    r.Y = v[1];
    r.Z = v[2];
    r.L = v[3];
    r.a = v[4];
    r.b = v[5];
    r.extra[0] = v[6];
    r.extra[1] = v[7];
    ++m_iRefCount;
}

// Fills m_pRefTable and m_iRefCount, and reports through the state: kMccRefNotFound when neither
// path opens, kMccRefEmpty for zero bytes, kMccRefUnusable for an unsuitable path, size or layout.
// A file with both markers but no usable line still succeeds, with m_iRefCount at 0.
bool CMatrixColorCalibration::ReadIT8RefFile()
{
    if (m_iState != kMccRunning)
        return false;
    Log_Msg("ReadIT8RefFile() 1");
    Log_Msg("Reading file");
    Log_Msg(m_szIT8RefFile);
    const std::string& path = m_szIT8RefFile;
    // Only the last character of the path is tested. The state is set without returning, so a
    // later failure can put its own code in place of this one; the result is false either way.
    if (path.empty() || path.back() != '8')
        m_iState = kMccRefUnusable;
    if (!m_pRefTable)
        m_pRefTable.reset(new ColorPatch[kIT8RefRecords]);
    for (int i = 0; i < kIT8RefRecords; ++i) {
        m_pRefTable[static_cast<size_t>(i)] = ColorPatch{};
        m_pRefTable[static_cast<size_t>(i)].bInUse = false;
    }
    m_iRefCount = 0;
    Log_Msg("ReadIT8RefFile() 2");
    Log_Msg(path);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        std::string folder;
        if (!plat::GetShellFolder(plat::kCsidlCommonAppData, folder)) {
            m_iState = kMccRefNotFound;
        } else {
            if (!folder.empty() && folder.back() != '/')
                folder += '/';
            // Only the last path component is carried over, so C:\charts\x.it8 is looked up as
            // x.it8 below the common application data folder.
            const std::string other = folder + "Quillon/Ostrel/it8/" + FileNamePart(path);
            Log_Msg("ReadIT8RefFile() 3, try following file instead:");
            Log_Msg(other);
            file = std::fopen(other.c_str(), "rb");
            if (!file)
                m_iState = kMccRefNotFound;
        }
    }
    if (file) {
        long size = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
            size = std::ftell(file);
        std::rewind(file);
        Log_Msg("ReadIT8RefFile() 3");
        if (size == 0) {
            m_iState = kMccRefEmpty;
        } else if (size < 0 || size > kMaxRefFileBytes) {
            Log_Msg(Format("ReadIT8RefFile(): file size %ld not usable", size));
            m_iState = kMccRefUnusable;
        } else {
            // Three bytes beyond the file size are needed, for the two line ends added below and
            // the final zero. Without those line ends, a last record lacking its own would never
            // reach ReadRefLine.
            m_pFileBuffer.reset(new char[static_cast<size_t>(size) + 100]);
            char* text = m_pFileBuffer.get();
            Log_Msg("ReadIT8RefFile() 3.1");
            const size_t got = std::fread(text, 1, static_cast<size_t>(size), file);
            text[got] = '\0';
            Log_Msg("ReadIT8RefFile() 3.2");
            // The text ends at its first zero byte; the line ends go after it.
            std::strcat(text, "\n\n");
            Log_Msg("ReadIT8RefFile() 3.3");
            CTextBuffer all;
            all.Assign(text);
            Log_Msg("ReadIT8RefFile() 3.4");
            CTextBuffer key;
            key.Assign("BEGIN_DATA");
            Log_Msg("ReadIT8RefFile() 3.5");
            const int32_t first = all.Find(key.GetText(), 0);
            Log_Msg("ReadIT8RefFile() 3.6");
            // The key is 10 characters long, so the search resumes right after the first hit. In a
            // CGATS file that first hit is the start of BEGIN_DATA_FORMAT, and the second one
            // opens the patch records.
            const int32_t second = first < 0 ? -1 : all.Find(key.GetText(), first + 10);
            Log_Msg("ReadIT8RefFile() 4");
            if (second < 0) {
                m_iState = kMccRefUnusable;
            } else {
                std::string line;
                const char* data = all.GetText();
                for (int32_t i = second + 10; i < all.GetLength(); ++i) {
                    const char c = data[i];
                    if (c != '\r' && c != '\n') {
                        line += c;
                        continue;
                    }
                    // This drops the empty string between '\r' and '\n' and the 8 characters of
                    // END_DATA, but also a record as short as "A1 1 2 3". Reading does not stop at
                    // END_DATA; longer lines after it are taken as records.
                    if (line.size() > 10) {
                        Log_Msg(line);
                        ReadRefLine(line);
                    }
                    line.clear();
                }
            }
        }
        std::fclose(file);
    }
    Log_Msg("ReadIT8RefFile() 7");
    return m_iState == kMccRunning;
}

// Builds two parallel lists in which m_pRefData[i] and m_pScanData[i] describe the same patch.
// Chart patches without a reference record are left out, so i need not equal the chart index k.
// Only the scan entry gets the name, and the later steps take it from there.
bool CMatrixColorCalibration::ExtractDataSets(CFindIT8* finder, int type)
{
    Log_Msg("bool CMatrixColorCalibration::ExtractDataSets( CFindIT8* ptrFindIT8 )");
    if (m_iState != kMccRunning)
        return false;
    if (!finder) {
        Log_Msg("ExtractDataSets: no chart finder");
        m_iState = kMccRefUnusable;
        return false;
    }
    m_iDataCount = 0;
    Log_Msg("\tScanRGB\t\t\tScanLab\t\t\tRefRGB\t\t\tRefLab");
    for (int k = 0; k < kIT8Patches; ++k) {
        const std::string name = PatchName(k);
        const ColorPatch* record = nullptr;
        // The search stops at the first match, so of two records with the same name the earlier
        // one in the file counts. The comparison is case-sensitive: a record named a1 is not found
        // for A1.
        for (int r = 0; r < m_iRefCount && !record; ++r)
            if (name == m_pRefTable[static_cast<size_t>(r)].name)
                record = &m_pRefTable[static_cast<size_t>(r)];
        if (!record)
            continue;
        const size_t i = static_cast<size_t>(m_iDataCount);
        ColorPatch& ref = m_pRefData[i];
        ColorPatch& scan = m_pScanData[i];
        ref = ColorPatch{};
        scan = ColorPatch{};
        const double refLab[3] = {record->L, record->a, record->b};
        double refRgb[3];
        // References arrive as Lab and scans as RGB, so each side is converted to the form it
        // lacks, with the same white scale and type. Do_Delta_E compares the Lab values, while the
        // matrix fit uses the RGB values.
        LabToRgb(refLab, refRgb, m_dWhiteScale, static_cast<char>(type), false);
        ref.L = record->L;
        ref.a = record->a;
        ref.b = record->b;
        ref.R = ToFloat(refRgb[0]);
        ref.G = ToFloat(refRgb[1]);
        ref.B = ToFloat(refRgb[2]);
        scan.R = ToFloat(finder->m_dMeasuredRGB[k][0]);
        scan.G = ToFloat(finder->m_dMeasuredRGB[k][1]);
        scan.B = ToFloat(finder->m_dMeasuredRGB[k][2]);
        const double scanRgb[3] = {scan.R, scan.G, scan.B};
        double scanLab[3];
        RgbToLab(scanRgb, scanLab, m_dWhiteScale, type, false);
        scan.L = ToFloat(scanLab[0]);
        scan.a = ToFloat(scanLab[1]);
        scan.b = ToFloat(scanLab[2]);
        std::snprintf(scan.name, sizeof scan.name, "%s", name.c_str());
        Log_Msg(Format("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f", scan.name,
                       static_cast<double>(scan.R), static_cast<double>(scan.G), static_cast<double>(scan.B),
                       static_cast<double>(scan.L), static_cast<double>(scan.a), static_cast<double>(scan.b),
                       static_cast<double>(ref.R), static_cast<double>(ref.G), static_cast<double>(ref.B),
                       static_cast<double>(ref.L), static_cast<double>(ref.a), static_cast<double>(ref.b)));
        ++m_iDataCount;
    }
    return m_iState == kMccRunning;
}

bool CMatrixColorCalibration::Do_Delta_E()
{
    Log_Msg("CMatrixColorCalibration::Do_Delta_E");
    double sum = 0;
    int count = 0;
    for (int i = 0; i < m_iDataCount; ++i) {
        const ColorPatch& s = m_pScanData[static_cast<size_t>(i)];
        const ColorPatch& r = m_pRefData[static_cast<size_t>(i)];
        if (std::strncmp(s.name, "GS", 2) == 0)
            continue;
        const int column = std::atoi(s.name + 1);
        // This leaves columns 1 to 3, 5 to 7 and 9 to 11: B7 is rated, B8 is dropped because 8 % 4
        // is 0, and B13 is dropped by the limit.
        if (column >= 13 || column % 4 == 0)
            continue;
        const float dL = s.L - r.L, da = s.a - r.a, db = s.b - r.b;
        // CIE76 is the straight distance in Lab: differences of 3, 4 and 0 give 5.
        const float d = std::sqrt(dL * dL + da * da + db * db);
        Log_Msg(Format("%-4s%6.2f", s.name, static_cast<double>(d)));
        sum += d;
        ++count;
    }
    if (count == 0) {
        // No colour patch to rate: the mean stays unset and the run fails,
        // so that no caller compares -1 with its limit.
        Log_Msg("Do_Delta_E: no patch to rate");
        m_iState = kMccRefUnusable;
        return false;
    }
    m_dALE = sum / count;
    Log_Msg(Format("m_dALE = %6.2f", m_dALE));
    return true;
}

// A least-squares fit: with scanned colours as rows of S and reference colours as rows of R, M =
// (S^T S)^-1 S^T R brings S M as close to R as one 3x3 matrix can. ExtractDataSets must have
// filled the lists. Each failure returns before m_dCscMatrix is written.
bool CMatrixColorCalibration::DoMatrixColorCalculation(int type)
{
    if (!m_pScanner) {
        Log_Msg("DoMatrixColorCalculation: no scanner");
        return false;
    }
    const bool family = m_pScanner->IsMerrowOrZendra();
    std::vector<int> part;
    for (int i = 0; i < m_iDataCount; ++i) {
        ColorPatch& r = m_pRefData[static_cast<size_t>(i)];
        if (family) {
            // A reference with a channel below -1 is kept out of the fit. A NaN channel fails the
            // comparison and drops the patch as well. For other scanners every patch takes part
            // and bInUse is not changed.
            r.bInUse = r.R >= -1 && r.G >= -1 && r.B >= -1;
            if (!r.bInUse)
                continue;
        }
        part.push_back(i);
    }
    const uint64_t n = part.size();
    m_matS = QlnMatrixT(n, 3);
    m_matR = QlnMatrixT(n, 3);
    for (uint64_t k = 0; k < n; ++k) {
        const ColorPatch& s = m_pScanData[static_cast<size_t>(part[k])];
        const ColorPatch& r = m_pRefData[static_cast<size_t>(part[k])];
        m_matS(k, 0) = s.R;
        m_matS(k, 1) = s.G;
        m_matS(k, 2) = s.B;
        m_matR(k, 0) = r.R;
        m_matR(k, 1) = r.G;
        m_matR(k, 2) = r.B;
    }
    Log_Msg("DoMatrixColorCalculation 1");
    m_matST = m_matS.Transpose();
    Log_Msg("DoMatrixColorCalculation 2");
    // With no patch left, S^T S is all zeros; Invert then finds no pivot and the function returns
    // false.
    if (n == 0) {
        m_matSTS = QlnMatrixT(3, 3);
        for (uint64_t i = 0; i < 3; ++i)
            for (uint64_t j = 0; j < 3; ++j)
                m_matSTS(i, j) = 0;
    } else {
        m_matSTS = m_matST * m_matS;
    }
    Log_Msg("DoMatrixColorCalculation 3");
    bool finite = true;
    // Invert rejects only a pivot that is exactly zero. NaN and infinity are not, so without this
    // test they would run through the elimination into the result.
    for (uint64_t i = 0; i < 3; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            finite = finite && std::isfinite(m_matSTS.Get(i, j));
    if (!finite || !QlnMatrixT::Invert(m_matSTS, m_matSTSInv)) {
        // Too few independent colours: the matrix the scanner has stays.
        Log_Msg("QlnMatrixT::operator!: Inversion of a singular QlnMatrix");
        return false;
    }
    Log_Msg("DoMatrixColorCalculation 4");
    m_matSTSInvST = m_matSTSInv * m_matST;
    Log_Msg("DoMatrixColorCalculation 5");
    m_matM = m_matSTSInvST * m_matR;
    Log_Msg("DoMatrixColorCalculation 6");
    double M[3][3];
    for (uint64_t i = 0; i < 3; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            M[i][j] = m_matM.Get(i, j);
    Log_Msg(Format("Found CSC Matrix:\n%8.4f\t%8.4f\t%8.4f\n%8.4f\t%8.4f\t%8.4f\n%8.4f\t%8.4f\t%8.4f", M[0][0], M[0][1],
                   M[0][2], M[1][0], M[1][1], M[1][2], M[2][0], M[2][1], M[2][2]));
    if (!family) {
        double sums[3];
        // Dividing each column of M by its sum makes each row of the stored matrix add up to 1, so
        // equal channels stay equal. A column of 0.6, 0.3, 0.3 sums to 1.2 and becomes 0.5, 0.25,
        // 0.25, which turns 100, 100, 100 into 100.
        for (int j = 0; j < 3; ++j) {
            sums[j] = M[0][j] + M[1][j] + M[2][j];
            if (sums[j] == 0 || !std::isfinite(sums[j])) {
                Log_Msg(Format("DoMatrixColorCalculation: column %d sums to %f, not normalised", j, sums[j]));
                return false;
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                M[i][j] /= sums[j];
        Log_Msg(Format("Normalized:\n%8.4f\t%8.4f\t%8.4f\n%8.4f\t%8.4f\t%8.4f\n%8.4f\t%8.4f\t%8.4f\n", M[0][0], M[0][1],
                       M[0][2], M[1][0], M[1][1], M[1][2], M[2][0], M[2][1], M[2][2]));
    }
    // The fit treats colours as rows, whereas Calculate_ColorAccuracy multiplies them as columns,
    // so the matrix is transposed when stored.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_dCscMatrix[i][j] = M[j][i];
    const double (&C)[3][3] = m_dCscMatrix;
    Log_Msg(Format("%s CSC Matrix Calibration:\n%8.4f\t%8.4f\t%8.4f\n%8.4f\t%8.4f\t%8.4f\n%8.4f\t%8.4f\t%8.4f",
                   type != 0 ? "sRGB" : "NTSC", C[0][0], C[0][1], C[0][2], C[1][0], C[1][1], C[1][2], C[2][0],
                   C[2][1], C[2][2]));
    return true;
}

// The list must already be sorted largest first, because the figures are picked by position. With
// 200 entries the 95% value is at index 5 * 200 / 100 = 10 and the 50% value at index 100. Below
// 20 entries the 95% index is 0, the maximum itself.
void CMatrixColorCalibration::LogStatistics(const std::vector<std::pair<float, std::string>>& list, float sum,
                                            const char* suffix)
{
    // An empty list has no statistics.
    if (list.empty())
        return;
    const size_t n = list.size();
    Log_Msg(Format("MAX%s %.2f at %s", suffix, static_cast<double>(list[0].first), list[0].second.c_str()));
    Log_Msg(Format("95%%%s %.2f", suffix, static_cast<double>(list[5 * n / 100].first)));
    Log_Msg(Format("50%%%s %.2f", suffix, static_cast<double>(list[n / 2].first)));
    Log_Msg(Format("AVG%s %.2f", suffix, static_cast<double>(sum / static_cast<float>(n))));
    std::string top = std::string("TOP10") + suffix;
    for (size_t i = 0; i < n && i < 10; ++i)
        top += " " + list[i].second;
    Log_Msg(top);
}

// Rates each patch after passing it through m_dCscMatrix. The adjustment and the matrix fit are
// optional, and a failure of either ends the run before the rating; with m_bCalcMatrix off, the
// matrix already present is used.
bool CMatrixColorCalibration::Calculate_ColorAccuracy(CFindIT8* finder, const char* path, uint8_t type,
                                                      unsigned resolution)
{
    m_iState = kMccRunning;
    m_szIT8RefFile = path ? path : "";
    ReadIT8RefFile();
    ExtractDataSets(finder, type);
    if (m_iState != kMccRunning)
        return false;
    if (m_bAdjustGainOffset && !AdjustGainOffsetAndScannedRGBValues(finder))
        return false;
    if (m_bCalcMatrix && !DoMatrixColorCalculation(type))
        return false;
    Log_Msg("Name\tScanRGB\t\t\tScanLab\t\t\tRefLab\t\t\tdE2000");
    std::vector<std::pair<float, std::string>> all, inRange;
    float sumAll = 0, sumIn = 0;
    for (int i = 0; i < m_iDataCount; ++i) {
        const ColorPatch& s = m_pScanData[static_cast<size_t>(i)];
        const ColorPatch& r = m_pRefData[static_cast<size_t>(i)];
        const double measured[3] = {s.R, s.G, s.B};
        double corrected[3];
        bool in = true;
        for (int c = 0; c < 3; ++c) {
            const double v = m_dCscMatrix[c][0] * measured[0] + m_dCscMatrix[c][1] * measured[1] +
                             m_dCscMatrix[c][2] * measured[2];
            // NaN becomes 0 here because std::clamp would pass it through. As the 0.1 test looks
            // at the clamped value, a channel near black takes the patch out of the _IN
            // statistics, whereas one clipped at 255 does not.
            corrected[c] = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 255.0);
            in = in && corrected[c] >= 0.1;
        }
        double lab[3];
        RgbToLab(corrected, lab, m_dWhiteScale, type, false);
        const double refLab[3] = {r.L, r.a, r.b};
        const float dE = ToFloat(DeltaE2000(lab, refLab));
        Log_Msg(Format("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f\t%.2f", s.name, corrected[0],
                       corrected[1], corrected[2], lab[0], lab[1], lab[2], refLab[0], refLab[1], refLab[2],
                       static_cast<double>(dE)));
        all.emplace_back(dE, s.name);
        sumAll += dE;
        if (in) {
            inRange.emplace_back(dE, s.name);
            sumIn += dE;
        }
    }
    // Stable sorting keeps patches with equal differences in chart order.
    std::stable_sort(all.begin(), all.end(), LargerDifference);
    std::stable_sort(inRange.begin(), inRange.end(), LargerDifference);
    Log_Msg(Format("ColorAccuracy sRGB all dE2000 at %ddpi", static_cast<int>(resolution)));
    LogStatistics(all, sumAll, "");
    LogStatistics(inRange, sumIn, "_IN");
    if (m_iState == kMccRunning)
        m_iState = kMccDone;
    return m_iState == kMccDone;
}
