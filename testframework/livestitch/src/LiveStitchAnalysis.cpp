/*
 * Finds, for each usable row of the second camera pair's picture, the shift at which a block left
 * of the camera border best matches one right of it. The scan fills the pictures, then
 * AnalyseOffsets draws the marking bands, tries 15 × 15 whole-pixel shifts per row and stores the
 * cheapest. Refine then replaces either direction by a fraction where the neighbouring costs allow
 * it. The offset arrays are allocated anew by each analysis and owned by the object, so pointers
 * taken from an earlier run become invalid.
 */
#include "livestitch/LiveStitchAnalysis.h"

#include <algorithm>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "seams/LiveStitchScan.h"
#include "statistics/Statistics.h"

namespace {

constexpr int kSearch = CLiveStitchAnalysis::kSearch;
constexpr int kSpan = 2 * kSearch + 1;
constexpr double kNoCost = -1.0;

using CostTable = double[kSpan][kSpan];  // [j + 7][l + 7]

// Sub-pixel refinement of a whole-pixel best along one direction: `costs`
// holds the 15 costs along it, `best` the winner (-7..7). False (and the
// whole pixel stays) at the ends of the range, when the four-point window
// would leave it, or when a cost of the window is missing.
bool Refine(const double* costs, int best, double& refined)
{
    if (best <= -kSearch || best >= kSearch) return false;
    auto cost = [&](int offset) { return costs[offset + kSearch]; };
    // The window holds the best, both neighbours and one more on the cheaper side. For best = 2 it
    // is 0..3 if the cost at 3 is above that at 1, otherwise 1..4.
    const int first = cost(best + 1) > cost(best - 1) ? best - 2 : best - 1;
    const int last = first + 3;
    if (first < -kSearch || last > kSearch) return false;
    CWeightedPosition4 position;
    for (int i = 0; i < 4; ++i) {
        if (cost(first + i) == kNoCost) return false;
        // Positions are passed as table indices 0..14, so kSearch is taken off the estimate again
        // below.
        position.SetCandidate(i, first + i + kSearch, cost(first + i));
    }
    double estimate = 0.0;
    position.GetEstimate(estimate);
    refined = estimate - kSearch;
    return true;
}

void LogRefined(int row, double offset)
{
    char line[64];
    std::snprintf(line, sizeof line, "%d , %6.2f", row, offset);
    Log_Msg(line);
}

}  // namespace

CLiveStitchAnalysis::CLiveStitchAnalysis() : m_pStitchAreaScan(new CStitchAreaScan) {}

CLiveStitchAnalysis::~CLiveStitchAnalysis() { Release(); }

void CLiveStitchAnalysis::FreeOffsets()
{
    delete[] m_pOffsetX;
    delete[] m_pOffsetY;
    m_pOffsetX = nullptr;
    m_pOffsetY = nullptr;
}

// Can be called repeatedly, since the pointers are nulled after deletion; the destructor relies on
// this. An analysis after it finds no picture and only allocates one-entry arrays.
void CLiveStitchAnalysis::Release()
{
    delete m_pStitchAreaScan;
    m_pStitchAreaScan = nullptr;
    FreeOffsets();
}

QlnResult CLiveStitchAnalysis::Scan() { return RunLiveStitchScan(*this); }

QlnResult CLiveStitchAnalysis::ScanAndAnalyse()
{
    const QlnResult result = Scan();
    if (result != 0) return result;
    AnalyseOffsets();
    return 0;
}

void CLiveStitchAnalysis::AnalyseOffsets()
{
    m_iRowCount = 0;
    FreeOffsets();
    CPicture* picture = m_pStitchAreaScan ? m_pStitchAreaScan->GetPicture(1) : nullptr;
    const int height = picture ? std::max(picture->m_iHeight, 0) : 0;
    // One entry per row of the picture analysed, whatever the other pairs hold.
    const int entries = std::max(1, height);
    // Allocated and zeroed before the early return, so the arrays are non-null after every
    // analysis, even one without a picture.
    m_pOffsetX = new double[entries]();
    m_pOffsetY = new double[entries]();
    if (!picture || !picture->HoldsPicture()) return;

    const int resolution = picture->m_iResolution;
    const int pixels = picture->PixCameras(1);
    // With 400 camera pixels and resolution 600, g is 149 and u 159: the bands cover columns
    // 149..169 and 119..139, with centre lines at 159 and 129.
    const int g = pixels - resolution / 3 - 51;
    const int u = g + 10;
    for (int y = 0; y < height; ++y) {
        for (int x = g; x <= g + 20; ++x) picture->SetPixel(x, y, 255, 255, 255);
        picture->SetPixel(u, y, 0, 255, 0);
        for (int x = g - 30; x <= g - 10; ++x) picture->SetPixel(x, y, 255, 255, 255);
        picture->SetPixel(u - 30, y, 0, 255, 0);
    }

    const int xL = pixels - resolution / 6;
    const int xR = pixels + resolution / 6;
    CostTable costs;
    // Index i in the offset arrays belongs to picture row i + 12. A height of 60 gives rows
    // 12..46, which is 35 entries.
    for (int y = kFirstRow; y < height - kRowsBelow; ++y) {
        int bestJ = 0, bestL = 0;
        double bestCost = 0.0;
        bool found = false;
        for (int j = -kSearch; j <= kSearch; ++j) {
            for (int l = -kSearch; l <= kSearch; ++l) {
                double difference = 0.0;
                if (!picture->GetBlockDifference(kWindow, xL, y, xR + j, y + l, difference)) {
                    // Every cell is written for every row, so no cost of the previous row can
                    // reach Refine.
                    costs[j + kSearch][l + kSearch] = kNoCost;
                    continue;
                }
                costs[j + kSearch][l + kSearch] = difference;
                // The strict comparison keeps the first of equal costs, which is the smallest j
                // and then the smallest l.
                if (!found || difference < bestCost) {
                    found = true;
                    bestCost = difference;
                    bestJ = j;
                    bestL = l;
                }
            }
        }
        if (!found) {
            // A row without any match still takes an entry, so that later indices keep their
            // distance of 12 to the picture row.
            m_pOffsetX[m_iRowCount] = 0.0;
            m_pOffsetY[m_iRowCount] = 0.0;
            ++m_iRowCount;
            continue;
        }
        m_pOffsetX[m_iRowCount] = bestJ;
        m_pOffsetY[m_iRowCount] = bestL;
        // The marks use the whole-pixel shift; at most 7 columns from the centre, they stay inside
        // a band reaching 10 to each side. A shift of 0 covers the green centre pixel.
        picture->SetPixel(u + bestL, y, 0, 0, 0);
        picture->SetPixel(u - 30 + bestJ, y, 0, 0, 0);

        double refined = 0.0;
        if (Refine(costs[bestJ + kSearch], bestL, refined)) {
            m_pOffsetY[m_iRowCount] = refined;
            LogRefined(m_iRowCount, refined);
        }
        double alongJ[kSpan];
        // The costs along the horizontal shift are a column of the table, so they are gathered
        // into an array of their own first.
        for (int j = 0; j < kSpan; ++j) alongJ[j] = costs[j][bestL + kSearch];
        if (Refine(alongJ, bestJ, refined)) {
            m_pOffsetX[m_iRowCount] = refined;
            LogRefined(m_iRowCount, refined);
        }
        ++m_iRowCount;
    }
}
