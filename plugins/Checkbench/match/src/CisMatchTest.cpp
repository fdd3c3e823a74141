/*
 * Measures how evenly the cameras see a printed sheet. DoTest clears the sums, scans and, when the
 * scan's code is 0, analyses m_Picture. For each camera, Analyse asks DarkRowsMean for the row of
 * a black line near the top and of a second one 17 to 19 inches below it. MeasurePatches reads
 * those two rows back from the members to place its patches, so they must be stored before it
 * runs. The deviations come last, because their average needs the patch means of all found
 * cameras.
 */
#include "checkbench/match/CisMatchTest.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "environment/StandardFolders.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

bool DrawCisMatchSheet(CPicture& sheet, int dpi)
{
    if (!sheet.AllocForScan(20.0, 45.0, dpi, PIC_RGB)) return false;
    // At 300 dpi this gives 13500 rows; with 6000 pixels per row the received size below is
    // 243,000,000 bytes, which fits an int.
    sheet.m_iHeight = static_cast<int>(std::lround(45.0 * dpi));
    sheet.m_iReceived = sheet.m_iHeight * sheet.m_iWidth * 3;
    sheet.SetCameraPixels(0, sheet.m_iWidth);
    sheet.FillRectInches(0, 0, 20, 45, 255, 255, 255);
    sheet.FillRectInches(0.9, 0, 0.1, 45, 0, 0, 0);
    sheet.FillRectInches(19, 0, 0.1, 45, 0, 0, 0);
    // A stripe is about 0.035 inch. Stripe 254 of the first ramp ends at 10 inches, where the
    // second ramp starts, and that one ends at 19 inches, at the black bar. The ramp values run
    // from 0 to 254.
    const double stripe = 9.0 / 255.0;
    for (int i = 0; i < 255; ++i) {
        const auto v = static_cast<uint8_t>(i);
        sheet.FillRectInches(1.0 + i * stripe, 0, stripe, 45, 0, 0, v);
        sheet.FillRectInches(10.0 + i * stripe, 0, stripe, 45, v, v, 255);
    }
    return true;
}

CCIS_Match_Test::CCIS_Match_Test(CScanner* scanner) : m_pScanner(scanner)
{
    // -1 means no line found; row 0 is a valid position, so 0 cannot serve for that.
    std::fill(std::begin(m_iFirstLine), std::end(m_iFirstLine), -1);
    std::fill(std::begin(m_iLastLine), std::end(m_iLastLine), -1);
}

// An empty name yields the data folder itself, which It8ReferencePath relies on.
std::string CCIS_Match_Test::DataFile(const char* name)
{
    try {
        return (qln::environment::GetProgramDataFolder() / name).string();
    } catch (const std::filesystem::filesystem_error& e) {
        // No data folder: the file is not written (its writer refuses the
        // empty path), the test goes on.
        Log_Msg(std::string("CIS/IT8 match: no data folder for ") + name + ": " + e.what());
        return {};
    }
}

// Only sums and counts are cleared. Analyse adds to them, so calling it again without this step
// averages over both runs.
void CCIS_Match_Test::ClearSums()
{
    for (int c = 0; c < kMatchChannels; ++c)
        for (int p = 0; p < kMatchPatchPlaces; ++p) {
            m_dSum[c][p] = 0.0;
            m_iCount[c][p] = 0;
        }
}

QlnResult CCIS_Match_Test::DoTest()
{
    // Scan leaves the result untouched when there is no scanner. The 0 set here then lets Analyse
    // run on whatever m_Picture already holds.
    m_Result = 0;
    ClearSums();
    Scan();
    if (m_Result == 0) Analyse();
    return m_Result;
}

QlnResult CCIS_Match_Test::Scan()
{
    if (m_pScanner == nullptr) {
        Log_Msg("CCIS_Match_Test::Scan: no scanner");
        return m_Result;
    }
    m_pScanner->WriteScanOption0(m_bLiveGrayMatching ? 1 : 0);
    // The page value counts 1/1200 inch: 43200 gives a width of 36 inches.
    const double width = m_pScanner->InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    m_Scan.m_ptrScanner = m_pScanner;
    m_Scan.m_ptrPic = &m_Picture;
    m_Result = static_cast<QlnResult>(m_Scan.Scan(0.0, 0.0, width, kCisMatchScanLengthInches, kCisMatchScanDpi, 3,
                                                  false, 255, 0, 50, 0, 1.0, 0, 0, -1));
    // The option goes back to 1 whatever the check box says and however the scan ended. Loading
    // the paper and saving the picture also follow a failed scan, and neither changes m_Result.
    m_pScanner->WriteScanOption0(1);
    m_pScanner->LoadPaperAndWait();
    if (m_bSaveScan) m_Picture.WriteTiff(DataFile(kCisMatchScanName).c_str());
    return m_Result;
}

int CCIS_Match_Test::DarkRowsMean(int x0, int from, int to) const
{
    from = std::max(from, 0);
    to = std::min(to, m_Picture.m_iHeight);
    // The probe is cut to the picture: a narrow camera at an edge is probed
    // over the columns there are.
    const int left = std::max(x0, 0);
    // With x0 = -20 the probe starts at column 0 and keeps 80 of its 100 columns.
    const int probe = std::min(x0 + kCisMatchProbeWidth, m_Picture.m_iWidth) - left;
    if (probe <= 0) return -1;
    int64_t sum = 0;
    int count = 0;
    for (int y = from; y < to; ++y) {
        // -1 (a rectangle off the picture) is not a dark row.
        const int grey = m_Picture.GetAverageGray(left, y, probe, 1);
        if (grey >= 0 && grey < kCisMatchDarkLevel) {
            sum += y;
            ++count;
        }
    }
    // The division drops the fraction: dark rows 180 to 199 give 189. Every dark row in the range
    // counts, not just one connected band.
    return count > 0 ? static_cast<int>(sum / count) : -1;
}

void CCIS_Match_Test::Analyse()
{
    Analyse(m_pScanner != nullptr ? m_pScanner->GetCameraCount() : m_Picture.GetCameraCount());
}

void CCIS_Match_Test::Analyse(int cameras)
{
    // Only whole 24-bit pictures are measured: every read below stays inside.
    if (m_Picture.m_iHeight <= kMatchMinLines || !m_Picture.IsRGB() || !m_Picture.HoldsPicture()) return;
    cameras = std::clamp(cameras, 0, kMatchCameras);
    m_iPatches = std::clamp(m_iPatches, 0, kMatchPatchPlaces);
    const int R = m_Picture.m_iResolution;
    // All eight places are reset, not just the first `cameras`, so no found flag survives from a
    // run with more cameras.
    for (int c = 0; c < kMatchCameras; ++c) {
        m_bFound[c] = 0;
        m_iFirstLine[c] = -1;
        m_iLastLine[c] = -1;
    }
    if (R <= 0) return;
    for (auto& channel : m_Profile)
        for (int p = 0; p < m_iPatches; ++p)
            if (channel[p].size() < static_cast<size_t>(m_Picture.m_iWidth))
                channel[p].resize(static_cast<size_t>(m_Picture.m_iWidth), 0.0);

    for (int c = 0; c < cameras; ++c) {
        const int start = m_Picture.SumCameraPixels(c - 1);
        // The last camera is cut at the right edge: start 4000 and 1500 pixels in a picture 5000
        // wide leave 1000.
        const int pixels = std::min(m_Picture.PixCameras(c), m_Picture.m_iWidth - start);
        if (pixels <= 0) continue;  // a camera of no pixels (or beyond the picture) has nothing to measure
        // Centres the probe on the camera: start 1000 and 600 pixels give columns 1250 to 1349.
        const int x0 = start + pixels / 2 - kCisMatchProbeWidth / 2;
        const int first = DarkRowsMean(x0, 0, 2 * R);
        if (first < 0) Log_Msg("ERROR:: FIRST LINE NOT FOUND");
        m_iFirstLine[c] = first;
        int last = -1;
        if (first >= 0) {
            // At 200 dpi a first line at row 180 gives the search range 3580 to 3980. The sheet's
            // bars are 18.1 inches apart, so the second falls inside it.
            const int64_t end = std::min<int64_t>(m_Picture.m_iHeight, static_cast<int64_t>(first) + 19LL * R);
            const int64_t from = static_cast<int64_t>(first) + 17LL * R;
            last = from < end ? DarkRowsMean(x0, static_cast<int>(from), static_cast<int>(end)) : -1;
            if (last < 0) Log_Msg("ERROR:: LAST LINE NOT FOUND");
        }
        m_iLastLine[c] = last;
        // A camera lacking either line keeps its found flag at 0 and is left out of the averages
        // below.
        if (first < 0 || last < 0) continue;
        m_bFound[c] = 1;
        MeasurePatches(c, start, pixels);
    }

    for (int ch = 0; ch < kMatchChannels; ++ch)
        for (int p = 0; p < m_iPatches; ++p)
            if (m_iCount[ch][p] > 0) m_dMean[ch][p] = m_dSum[ch][p] / m_iCount[ch][p];

    m_dMaxDeviation = 0.0;
    for (int ch = 0; ch < kMatchChannels; ++ch)
        for (int p = 0; p < m_iPatches; ++p) {
            double sum = 0.0;
            int n = 0;
            for (int c = 0; c < cameras; ++c)
                if (m_bFound[c]) {
                    sum += m_dPatchMean[c][ch][p];
                    ++n;
                }
            if (n == 0) continue;
            // Each found camera weighs the same here, however wide it is, whereas m_dMean counts
            // columns. Patch means of 120, 124 and 122 average 122, so the deviations are -2, 2
            // and 0 and the largest is 2.
            const double average = sum / n;
            for (int c = 0; c < cameras; ++c)
                if (m_bFound[c]) {
                    m_dDeviation[c][ch][p] = m_dPatchMean[c][ch][p] - average;
                    m_dMaxDeviation = std::max(m_dMaxDeviation, std::abs(m_dDeviation[c][ch][p]));
                }
        }
}

void CCIS_Match_Test::MeasurePatches(int camera, int start, int pixels)
{
    const int R = m_Picture.m_iResolution;
    const int first = m_iFirstLine[camera];
    const int step = (m_iLastLine[camera] - first) / 18;
    const int half = R / 10;
    const int width3 = m_Picture.m_iWidth * 3;
    std::vector<uint32_t> sums(static_cast<size_t>(pixels) * 3);
    for (int p = 0; p < m_iPatches; ++p) {
        const int centre = first + (2 * p + 1) * step;
        // Top and bottom both belong to the band: at 200 dpi half is 20, which makes 41 rows.
        const int top = std::max(0, centre - half);
        const int bottom = std::min(m_Picture.m_iHeight - 1, centre + half);
        double mean[3] = {-1, -1, -1};
        if (!m_Picture.GetAreaAverage(top, start, start + pixels - 1, bottom, mean[0], mean[1], mean[2])) continue;
        for (int ch = 0; ch < kMatchChannels; ++ch) m_dPatchMean[camera][ch][p] = mean[ch];
        // Row by row through the band: the reads follow the buffer.
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = top; y <= bottom; ++y) {
            // Rows are taken as packed, width times 3 bytes with no padding. The offset is
            // computed in 64 bits.
            const uint8_t* row = m_Picture.m_Buffer + static_cast<int64_t>(y) * width3 + static_cast<int64_t>(start) * 3;
            for (int i = 0; i < pixels * 3; ++i) sums[static_cast<size_t>(i)] += row[i];
        }
        const double rows = bottom - top + 1;
        for (int ch = 0; ch < kMatchChannels; ++ch) {
            std::vector<double>& profile = m_Profile[ch][p];
            double added = 0.0;
            for (int x = 0; x < pixels; ++x) {
                const double v = sums[static_cast<size_t>(x) * 3 + ch] / rows;
                // The index is the picture's column, so the cameras fill neighbouring parts of one
                // shared profile.
                profile[static_cast<size_t>(start + x)] = v;
                added += v;
            }
            m_dSum[ch][p] += added;
            // The count is in columns, because each value added to the sum is already a mean over
            // the band's rows.
            m_iCount[ch][p] += pixels;
        }
    }
}

}  // namespace qln::checkbench
