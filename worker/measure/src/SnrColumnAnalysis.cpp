/*
 * Measures how noisy the pixel columns of a picture are, as a signal-to-noise ratio in decibels,
 * and condenses the ratios for up to eight cameras into a mean, a low percentile and a minimum.
 * Analyse totals values and squares by column and plane, ComputeColumnSnr turns the totals into
 * ratios and appends them to a table's list, and ComputeCameraStatistics reads that list, so the
 * order matters. The totals, the row count and the table width are members that the later steps
 * take as Analyse left them. Methods with an int result return 0 for success.
 */
#include "measure/SnrColumnAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "errors/ErrorTables.h"
#include "pictures/Picture.h"

namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Rows are first summed into 32-bit partial sums, which hold 33 025 rows of
// squared 8-bit values; this many rows stay well inside.
constexpr int64_t kRowsPerPartialSum = 32768;

}  // namespace

CSnrColumnAnalysis::CSnrColumnAnalysis()
{
    // Starts far above any finite ratio, so the first finite column replaces it; a plane with only
    // noiseless columns keeps 1e10.
    m_dPlaneMin.fill(1e10);
}

CSnrColumnAnalysis::~CSnrColumnAnalysis() { Free(); }

// Swapping with an empty vector gives the memory back, which clear() would not do. The width of 0
// makes ComputeColumnSnr see no columns.
void CSnrColumnAnalysis::Free()
{
    for (auto& table : m_Sums)
        std::vector<int64_t>().swap(table);
    for (auto& table : m_Squares)
        std::vector<int64_t>().swap(table);
    m_iTableWidth = 0;
}

// The width is set last, so it is non-zero only when all six tables exist. The zero fill matters
// too, because Analyse adds to the tables.
int CSnrColumnAnalysis::AllocBuffers(int width)
{
    Free();
    try {
        for (int k = 0; k < 3; ++k) {
            m_Sums[static_cast<size_t>(k)].assign(static_cast<size_t>(width), 0);
            m_Squares[static_cast<size_t>(k)].assign(static_cast<size_t>(width), 0);
        }
    } catch (const std::bad_alloc&) {
        Free();
        return Code(kErrorSnrAllocation);
    }
    m_iTableWidth = width;
    return 0;
}

// Runs at the first computation and sizes the results by the camera count of that moment; a later
// ComputeCameraStatistics never goes beyond that size.
void CSnrColumnAnalysis::MakeLists()
{
    for (auto& list : m_SnrLists)
        list.clear();
    const size_t cameras = static_cast<size_t>(std::max(m_iCameraCount, 0));
    std::array<double, kTables> unmeasured;
    unmeasured.fill(kNotMeasured);
    m_CameraMean.assign(cameras, unmeasured);
    m_CameraPercentile.assign(cameras, unmeasured);
    m_CameraWorst.assign(cameras, unmeasured);
    m_PassMask.assign(cameras, std::array<bool, kTables>{});
    m_bListsMade = true;
}

// For the values 100 and 102 the sum is 202 and the squares are 20404: mean 101, variance 10202 -
// 10201 = 1, ratio 20 * log10(101), about 40.1 dB. With no rows the variance is not a number,
// which also fails the test below and gives infinity.
double CSnrColumnAnalysis::ColumnSnr(int64_t sum, int64_t squares, int64_t rows)
{
    const double n = static_cast<double>(rows);
    const double mean = static_cast<double>(sum) / n;
    const double variance = static_cast<double>(squares) / n - mean * mean;
    // A negative variance is rounding of a noiseless column; taking its root
    // would give no number, which no sort can order.
    if (!(variance > 0.0))
        return std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(mean / std::sqrt(variance));
}

// Colour 1 fills tables 0 to 2 from three planes; other values measure plane 0 into kGrayTable.
// Planes that the picture lacks keep zero totals, so their columns come out as infinity.
int CSnrColumnAnalysis::Analyse(int colour)
{
    if (m_pPicture == nullptr || m_pPicture->m_iWidth < 1)
        return Code(kErrorSnrNoWidth);
    const CPicture& pic = *m_pPicture;
    const int width = pic.m_iWidth;
    if (const int result = AllocBuffers(width); result != 0)
        return result;
    const int bpp = std::max(pic.GetBytesPerPixel(), 1);
    const int planes = std::min(bpp, 3);
    const int64_t rowBytes = static_cast<int64_t>(width) * bpp;
    // A scan may have delivered less than its height. With 300 bytes a row and 10000 bytes
    // received, 33 rows count and the last 100 bytes are left out.
    const int64_t filled = pic.m_Buffer != nullptr ? std::max<int64_t>(std::min(pic.m_iReceived, pic.m_iLength), 0) : 0;
    // Only whole rows that the data holds.
    m_iRows = std::min<int64_t>(std::max(pic.m_iHeight, 0), filled / rowBytes);

    std::vector<uint32_t> partSum;
    std::vector<uint32_t> partSquare;
    try {
        partSum.assign(static_cast<size_t>(rowBytes), 0);
        partSquare.assign(static_cast<size_t>(rowBytes), 0);
    } catch (const std::bad_alloc&) {
        return Code(kErrorSnrAllocation);
    }
    for (int64_t top = 0; top < m_iRows; top += kRowsPerPartialSum) {
        const int64_t bottom = std::min(m_iRows, top + kRowsPerPartialSum);
        std::fill(partSum.begin(), partSum.end(), 0u);
        std::fill(partSquare.begin(), partSquare.end(), 0u);
        uint32_t* const s = partSum.data();
        uint32_t* const q = partSquare.data();
        for (int64_t row = top; row < bottom; ++row) {
            const uint8_t* p = pic.m_Buffer + row * rowBytes;
            for (int64_t b = 0; b < rowBytes; ++b) {
                const uint32_t v = p[b];
                s[b] += v;
                q[b] += v * v;
            }
        }
        // The partial sums run by byte, so planes are separated here: with 3 bytes per pixel,
        // plane 2 of column 10 is byte 32. Bytes after the third of a pixel are not used.
        for (int64_t x = 0; x < width; ++x)
            for (int k = 0; k < planes; ++k) {
                m_Sums[static_cast<size_t>(k)][static_cast<size_t>(x)] += s[x * bpp + k];
                m_Squares[static_cast<size_t>(k)][static_cast<size_t>(x)] += q[x * bpp + k];
            }
    }

    if (colour == 1) {
        for (int k = 0; k < 3; ++k) {
            if (const int result = ComputeColumnSnr(k, k); result != 0)
                return result;
            if (const int result = ComputeCameraStatistics(k); result != 0)
                return result;
        }
        return 0;
    }
    if (const int result = ComputeColumnSnr(0, kGrayTable); result != 0)
        return result;
    return ComputeCameraStatistics(kGrayTable);
}

// Arguments out of range are ignored and reported as success. The table's list grows with each
// call, while the plane's column values are overwritten.
int CSnrColumnAnalysis::ComputeColumnSnr(int plane, int table)
{
    if (plane < 0 || plane > 2 || table < 0 || table >= kTables || m_pPicture == nullptr)
        return 0;
    if (!m_bListsMade)
        MakeLists();
    const int width = std::min(m_pPicture->m_iWidth, m_iTableWidth);
    std::vector<double>& column = m_ColumnSnr[static_cast<size_t>(plane)];
    if (column.size() != static_cast<size_t>(std::max(width, 0)))
        column.assign(static_cast<size_t>(std::max(width, 0)), 0.0);
    std::vector<double>& list = m_SnrLists[static_cast<size_t>(table)];
    const auto& sums = m_Sums[static_cast<size_t>(plane)];
    const auto& squares = m_Squares[static_cast<size_t>(plane)];
    // The extremes carry over from call to call. One noiseless column makes the maximum infinite.
    double& highest = m_dPlaneMax[static_cast<size_t>(plane)];
    double& lowest = m_dPlaneMin[static_cast<size_t>(plane)];
    list.reserve(list.size() + column.size());
    for (size_t j = 0; j < column.size(); ++j) {
        const double snr = ColumnSnr(sums[j], squares[j], m_iRows);
        list.push_back(snr);
        column[j] = snr;
        highest = std::max(highest, snr);
        lowest = std::min(lowest, snr);
    }
    return 0;
}

int CSnrColumnAnalysis::ComputeCameraStatistics(int table)
{
    if (table < 0 || table >= kTables || m_pPicture == nullptr)
        return 0;
    if (!m_bListsMade)
        MakeLists();
    const std::vector<double>& list = m_SnrLists[static_cast<size_t>(table)];
    const int cameras = std::min<int>(m_iCameraCount, static_cast<int>(m_CameraMean.size()));
    std::vector<double> values;
    for (int i = 0; i < cameras && i < 8; ++i) {
        // This empty range stands if no range is filled in, and the camera is then skipped. Both
        // ends are inclusive.
        int first = 0;
        int last = -1;
        m_pPicture->GetCameraPixelRange(i, first, last);
        first = std::max(first, 0);
        last = std::min<int>(last, static_cast<int>(list.size()) - 1);
        // A camera without columns in the list keeps "not measured".
        if (last < first)
            continue;
        values.assign(list.begin() + first, list.begin() + last + 1);
        std::sort(values.begin(), values.end());
        double sum = 0.0;
        for (const double v : values)
            sum += v;
        const size_t t = static_cast<size_t>(table);
        const size_t c = static_cast<size_t>(i);
        m_CameraMean[c][t] = sum / static_cast<double>(values.size());
        // Index size / 20 marks the lowest five percent: of 100 sorted values it takes the sixth
        // lowest, and below 20 values it equals the worst. Infinite ratios sort last, so they
        // affect the mean first.
        m_CameraPercentile[c][t] = values[values.size() / 20];
        m_CameraWorst[c][t] = values.front();
    }
    return 0;
}
