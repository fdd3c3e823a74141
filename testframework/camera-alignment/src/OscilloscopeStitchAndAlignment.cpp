// The stitch-and-alignment test object: its defaults, the block read with
// the empty-read watch and the first-call set-up of a run.
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"

#include <algorithm>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/Format.h"

using qln::camalign::Format;

namespace {

constexpr int kNoDataInLastScan = 993;
constexpr int kEmptyReadsReported = 10;
constexpr int kAverageWindow = 50;

// Shared by every test object of the process, as the owners expect: a run
// that takes over from another one keeps counting.
int s_iEmptyReads = 0;

}  // namespace

namespace qln::camalign {
// The picture-storing call counters of the two motor programmes.
int g_iStoreCounterTimed = 0;
int g_iStoreCounterStepped = 0;
}  // namespace qln::camalign

// ---------------------------------------------------------------- line lists

CColorLineList::CColorLineList() : m_Lines(std::make_unique<std::array<double, 3>[]>(kCapacity)) { Clear(); }

// Resets the lines and the count; the pitch and the sample values of the list stay, so a later
// step can still read those of the last analysis.
void CColorLineList::Clear()
{
    for (int i = 0; i < kCapacity; ++i)
        m_Lines[static_cast<size_t>(i)] = {-1.0, -1.0, -1.0};
    m_iLineCount = 0;
}

// A full list stays as it is and gives false, so callers have to look at the result before they
// rely on the new entry.
bool CColorLineList::Append(double centre, double start, double end)
{
    if (m_iLineCount < 0 || m_iLineCount >= std::min(m_iLineCapacity, kCapacity))
        return false;
    m_Lines[static_cast<size_t>(m_iLineCount)] = {centre, start, end};
    ++m_iLineCount;
    return true;
}

// Closes the gap and clears the freed last entry: removing entry 1 of 4 moves 2 and 3 down and
// leaves a count of 3. Positions kept elsewhere, such as the colour triples, are not adjusted
// here.
void CColorLineList::RemoveAt(int i)
{
    const int count = std::min(m_iLineCount, kCapacity);
    if (i < 0 || i >= count)
        return;
    for (int k = i; k + 1 < count; ++k)
        m_Lines[static_cast<size_t>(k)] = m_Lines[static_cast<size_t>(k + 1)];
    m_Lines[static_cast<size_t>(count - 1)] = {-1.0, -1.0, -1.0};
    m_iLineCount = count - 1;
}

CStitchLineSet::CStitchLineSet()
    : m_Lists(std::make_unique<CColorLineList[]>(3)),
      m_Triples(std::make_unique<std::array<int32_t, 3>[]>(kTripleCapacity))
{
    for (int k = 0; k < kTripleCapacity; ++k)
        m_Triples[static_cast<size_t>(k)] = {-1, -1, -1};
}

namespace {

// The partner of a red centre in one list from `start`: a line within 2
// pixels; a line more than 2 pixels after it ends the search.
int PartnerIn(const CColorLineList& list, int start, double red)
{
    // Leaving early relies on centres in rising order. For red 100.0 a line at 97.0 is passed
    // over, one at 101.5 is taken, and one at 102.5 ends the search.
    for (int e = std::max(start, 0); e < list.m_iLineCount; ++e) {
        const double d = list.Centre(e) - red;
        if (d > 2.0)
            return -1;
        if (d < 2.0 && d > -2.0)
            return e;
    }
    return -1;
}

}  // namespace

// Sets both partners even when it returns false, so one may be found and the other -1. The start
// positions let a caller skip lines it has already used.
bool CStitchLineSet::FindPartnersFrom(int red, int greenStart, int blueStart, int& green, int& blue) const
{
    green = -1;
    blue = -1;
    if (red < 0 || red >= m_Lists[0].m_iLineCount)
        return false;
    const double r = m_Lists[0].Centre(red);
    green = PartnerIn(m_Lists[1], greenStart, r);
    blue = PartnerIn(m_Lists[2], blueStart, r);
    return green >= 0 && blue >= 0;
}

bool CStitchLineSet::FindPartners(int red, int& green, int& blue) const
{
    return FindPartnersFrom(red, 0, 0, green, blue);
}

// ---------------------------------------------------------------- the object

COscilloscopeStitchAndAlignment::COscilloscopeStitchAndAlignment()
{
    for (CMovingAverage& a : m_CameraAverage)
        a.Init(kAverageWindow);
    std::fill(std::begin(m_ForwardAllowed), std::end(m_ForwardAllowed), true);
    std::fill(std::begin(m_ReverseAllowed), std::end(m_ReverseAllowed), true);
    std::fill(std::begin(m_dAlignDiff_Pre), std::end(m_dAlignDiff_Pre), -1e9);
    m_dwStartTick = plat::TickCount();
    m_dwLastUpdateTime = 0;
}

COscilloscopeStitchAndAlignment::~COscilloscopeStitchAndAlignment()
{
    m_ptrLayout.reset();
    for (CPicture*& p : m_pStoredPictures) {
        // The stored pictures are raw pointers owned by this object.
        delete p;
        p = nullptr;
    }
}

// These counters belong to the process, not to one object, so a reset reaches the other test
// objects as well.
void COscilloscopeStitchAndAlignment::ResetProcessCounters()
{
    s_iEmptyReads = 0;
    qln::camalign::g_iStoreCounterTimed = 0;
    qln::camalign::g_iStoreCounterStepped = 0;
}

int COscilloscopeStitchAndAlignment::EmptyReadsInARow() { return s_iEmptyReads; }

// Without a layout the count is 0, so loops over the cameras do nothing.
int COscilloscopeStitchAndAlignment::CameraCount() const
{
    return m_ptrLayout ? std::clamp(m_ptrLayout->m_iCameraCount, 0, 8) : 0;
}

// Model A rises and model B falls with the measured value: 3.0 gives 3.0 - 0.45 = 2.55 in A and
// 8.65 - 3.0 = 5.65 in B. ChooseWireHeights decides which one holds.
void COscilloscopeStitchAndAlignment::SetWireModel()
{
    m_dWireSlopeA = 1.0;
    m_dWireSlopeB = -1.0;
    m_dWireOffsetA = -0.45;
    m_dWireOffsetB = 8.65;
}

// After an error the step does nothing, so the first error is kept until m_ErrorNo is cleared.
void COscilloscopeStitchAndAlignment::DoScan(CContScan& contScan)
{
    if (m_ErrorNo != 0)
        return;
    int result = contScan.ReadNext();
    if (result != 0) {
        if (contScan.m_ptrScanner)
            contScan.m_ptrScanner->GetRealError(result);
        m_ErrorNo = result;
        Log_Msg_Hex("COscilloscopeStitchAndAlignment::DoScan Error", result);
    }
    // A failed read counts as one without data as well.
    if (contScan.m_Pic.m_iReceived > 0) {
        s_iEmptyReads = 0;
        return;
    }
    ++s_iEmptyReads;
    // Equality reports a row of empty reads once, at the tenth; a read with data starts the count
    // again.
    if (s_iEmptyReads == kEmptyReadsReported) {
        Log_Msg("ERROR_SCAN_NO_DATA_RECEIVED x 10 in a row.");
        // The read's own error, when there is one, stays the step's error.
        if (m_ErrorNo == 0)
            m_ErrorNo = static_cast<int32_t>(ToQlnResult(kNoDataInLastScan));
    }
}

// The flags and counters are reset on each call, while layout, wire model and wire period are set
// up just on the first one.
void COscilloscopeStitchAndAlignment::PrepareRun(CContScan& contScan)
{
    m_bCheckAlignDiffPre = true;
    m_bWWW_TimerStarted = false;
    m_bWWW_LimitInit = false;
    std::fill(std::begin(m_iOvershootCount), std::end(m_iOvershootCount), 0);
    std::fill(std::begin(m_bWrongDirection), std::end(m_bWrongDirection), false);
    if (!m_ptrLayout) {
        m_ptrLayout = std::make_unique<C3X_Layout>();
        if (contScan.m_ptrScanner)
            InitCameraLayout(*m_ptrLayout, *contScan.m_ptrScanner);
        SetWireModel();
        // Millimetres to pixels: at 600 dpi a period of 2.54 mm would give 60 pixels.
        m_dWirePeriodPixels = contScan.m_Pic.GetResolution() * m_dWirePeriod / 25.4;
    }
    for (int j = 0; j + 1 < CameraCount() && j < 7; ++j)
        Log_Msg(Format("m_dAlignDiff_Pre[%c] % 4.2f", 'A' + j, m_dAlignDiff_Pre[j]));
}
