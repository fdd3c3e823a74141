#include "measure/CheckFocus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace {

constexpr const char* kColourNames[CCheckFocus::kColours] = {"Red", "Green", "Blue"};

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

char Letter(int camera) { return static_cast<char>('A' + camera); }

// One line of a list of 8-bit values after a head: "%i\t" each.
void LogValues(int level, const std::string& head, const std::vector<uint8_t>& values)
{
    std::string line = head;
    line.reserve(head.size() + values.size() * 4);
    for (const uint8_t v : values) {
        line += std::to_string(v);
        line += '\t';
    }
    TheLog().WriteLine(level, line.c_str());
}

template <class... Args>
std::string Printf(const char* format, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

double MeanOfValues(const std::vector<double>& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

CCheckFocus::CCheckFocus() = default;
CCheckFocus::~CCheckFocus() = default;

int CCheckFocus::ScannerCameras() const
{
    if (m_ptrScanner == nullptr)
        return std::clamp(m_iCamerasWithoutScanner, 0, kMaxCameras);
    return std::clamp(m_ptrScanner->GetCameraCount(), 0, kMaxCameras);
}

void CCheckFocus::ResetFailCounts()
{
    m_iCameraFailCount = 0;
    m_iStitchAreaFailCount = 0;
    m_iMtfFailCount = 0;
}

int CCheckFocus::Setup()
{
    m_bLimitTestRan = false;
    double white[kColours];
    double black[kColours];
    m_SheetInfo.GetWhiteRefRgb(white);
    m_SheetInfo.GetBlackRefRgb(black);
    if (!(white[0] > -0.5) || white[0] == -1.0 || black[0] == -1.0)
        return Code(kErrorFocusNoBarcodeLevels);
    std::copy(white, white + kColours, m_WhiteLevel);
    std::copy(black, black + kColours, m_BlackLevel);
    m_iCameraFailCount = 0;
    m_iStitchAreaFailCount = 0;
    const size_t n = static_cast<size_t>(ScannerCameras());
    m_TurningPoints.assign(n, {});
    m_LocalMaxDiffs.assign(n, {});
    m_CameraFocus.assign(n, {});
    m_Mtf.assign(n, {});
    m_StitchAreaFocus.assign(n > 0 ? n - 1 : 0, {});
    m_bTablesMade = true;
    return 0;
}

int CCheckFocus::MeasureReferenceLevels()
{
    auto measure = [](const CPicture& picture, const char* name, double levels[kColours]) {
        const bool large = picture.m_iLength > 9999 && picture.m_iWidth >= 1000 && picture.m_iHeight > 9;
        if (large && picture.GetAreaAverage(1, 50, picture.m_iWidth - 100, picture.m_iHeight - 2, levels[0],
                                            levels[1], levels[2]))
            return true;
        Log_Msg(Printf("ERROR: %s.m_iLength %d, m_iWidth %d, m_iHeight %d", name, picture.m_iLength,
                       picture.m_iWidth, picture.m_iHeight));
        return false;
    };
    if (!measure(m_pictureBlack, "m_pictureBlack", m_BlackLevel))
        return Code(kErrorFocusAreaNotFound);
    if (!measure(m_pictureWhite, "m_pictureWhite", m_WhiteLevel))
        return Code(kErrorFocusAreaNotFound);
    return 0;
}

const uint8_t* CCheckFocus::FocusRow(int line, int& width, int& bytesPerPixel) const
{
    const CPicture& pic = m_pictureFocus;
    width = 0;
    bytesPerPixel = pic.GetBytesPerPixel();
    if (pic.m_Buffer == nullptr || pic.m_iWidth <= 0 || line < 0 || (bytesPerPixel != 1 && bytesPerPixel != 3))
        return nullptr;
    const int64_t rowBytes = static_cast<int64_t>(pic.m_iWidth) * bytesPerPixel;
    const int64_t filled = std::min<int64_t>(pic.m_iReceived, pic.m_iLength);
    const int64_t at = rowBytes * line;
    if (at >= filled)
        return nullptr;
    // A row cut short by the end of the data keeps its whole pixels.
    width = static_cast<int>(std::min<int64_t>(rowBytes, filled - at) / bytesPerPixel);
    return pic.m_Buffer + at;
}

bool CCheckFocus::IsCameraSideInsideFocusArea(int line, int camera, int side)
{
    const int first = m_pictureFocus.SumCameraPixels(camera - 1);
    const int end = m_pictureFocus.SumCameraPixels(camera);
    const int start = side == 0 ? first + 50 : end - 150;
    const int stop = side == 0 ? first + 150 : end - 50;
    int width = 0;
    int bpp = 0;
    const uint8_t* row = FocusRow(line, width, bpp);
    // A camera narrower than 200 columns has no window of its own on either
    // side; a window outside the picture sees nothing. Neither counts as
    // inside: a camera that shows nothing must not make the line usable.
    const int from = std::max(start, 0);
    const int to = std::min(stop, width);
    if (row == nullptr || first < 0 || end - first < 200 || from >= to) {
        if (m_iDetailLevel > 0)
            TheLog().WriteLineFormat(1, "IsCameraSideInsideFocusArea: camera %c side %d line %d has an empty window",
                                     Letter(camera), side, line);
        return false;
    }
    const int channel = bpp == 3 ? 1 : 0;
    int64_t sum = 0;
    for (int x = from; x < to; ++x)
        sum += row[static_cast<int64_t>(x) * bpp + channel];
    const double m = static_cast<double>(sum) / (to - from);
    const double mid = (m_WhiteLevel[1] + m_BlackLevel[1]) / 2.0;
    const double top = (mid + m_WhiteLevel[1]) * 0.5;
    const double bottom = (mid + m_BlackLevel[1]) * 0.25;
    const bool above = m > top;
    if (above || m < bottom) {
        if (above)
            Log_Msg("ERROR::IsCameraSideInsideFocusArea:: Abobe top limit");
        Log_Msg_Char("Camera", Letter(camera));
        Log_Msg_Txt("Side", side == 0 ? "Left" : "Right");
        Log_Msg_Int("Line", line);
        Log_Msg_Int("iStart", start);
        Log_Msg_Int("iStop", stop);
        Log_Msg_Double("dAVG", m);
        if (above)
            Log_Msg_Double("dLimit_Top", top);
        else
            Log_Msg_Double("dLimit_Bottom", bottom);
        return false;
    }
    return true;
}

void CCheckFocus::ExtractTurningPoints(int line, int camera, int colour)
{
    if (camera < 0 || camera >= static_cast<int>(m_TurningPoints.size()) || colour < 0 || colour >= kColours)
        return;
    std::vector<uint8_t>& points = m_TurningPoints[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    points.clear();
    int first = 0;
    int last = 0;
    m_pictureFocus.GetCameraPixelRange(camera, first, last);
    int width = 0;
    int bpp = 0;
    const uint8_t* row = FocusRow(line, width, bpp);
    first = std::max(first, 0);
    last = std::min(last, width - 1);
    if (row != nullptr && last > first) {
        const int channel = bpp == 3 ? colour : 0;
        const uint8_t* p = row + static_cast<int64_t>(first) * bpp + channel;
        const uint8_t* const endPixel = row + static_cast<int64_t>(last) * bpp + channel;
        bool rising = p[bpp] > p[0];
        for (; p < endPixel; p += bpp) {
            const uint8_t current = p[0];
            const uint8_t next = p[bpp];
            if (rising ? next < current : next > current) {
                points.push_back(current);
                rising = !rising;
            }
        }
    }
    if (Detail())
        LogValues(m_iDetailThreshold, Printf("\t%c\t%s\t", Letter(camera), kColourNames[colour]), points);
}

int CCheckFocus::Analyze()
{
    if (m_iDetailLevel > 0)
        TheLog().WriteLine(1, "CTaskCheckFocus::Analyze");
    const int n = CameraCount();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < kColours; ++j)
            CalculateLocalMaxDiffs(i, j);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < kColours; ++j) {
            if (const int result = CalculateCameraFocus(i, j); result != 0)
                return result;
            if (i < n - 1)
                if (const int result = CalculateStitchAreaFocus(i, j); result != 0)
                    return result;
        }
    return 0;
}

void CCheckFocus::CalculateLocalMaxDiffs(int camera, int colour)
{
    const auto& points = m_TurningPoints[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    std::vector<uint8_t>& diffs = m_LocalMaxDiffs[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    diffs.clear();
    const int count = static_cast<int>(points.size());
    std::array<uint8_t, kBlock> block;
    for (int start = 0; start < count - kBlock; start += kBlock) {
        std::copy_n(points.begin() + start, kBlock, block.begin());
        // Only the eleventh-largest and the eleventh-smallest matter: ten
        // outliers at either end do not count.
        std::nth_element(block.begin(), block.begin() + 10, block.end(), std::greater<>());
        const uint8_t high = block[10];
        std::nth_element(block.begin() + 11, block.begin() + 49, block.end(), std::greater<>());
        const uint8_t low = block[49];
        diffs.push_back(static_cast<uint8_t>(high - low));
    }
    if (Detail())
        LogValues(m_iDetailThreshold, Printf("LocalDiffs\t%c\t%s\t", Letter(camera), kColourNames[colour]), diffs);
}

int CCheckFocus::CalculateCameraFocus(int camera, int colour)
{
    const auto& diffs = m_LocalMaxDiffs[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    if (diffs.empty()) {
        Log_Msg(Printf("CCheckFocus::CalculateCameraFocus\tERROR: No local max difference\tiCameraIndex=%d\t"
                       "iColorIndex=%d\tvecLocalMaxDiffs.size()=%zu",
                       camera, colour, diffs.size()));
        return Code(kErrorFocusNoLocalMaxDiff);
    }
    const auto [smallest, largest] = std::minmax_element(diffs.begin(), diffs.end());
    const double focus = static_cast<double>(*smallest) / static_cast<double>(*largest);
    m_CameraFocus[static_cast<size_t>(camera)][static_cast<size_t>(colour)].push_back(focus);
    if (Detail())
        TheLog().WriteLineFormat(m_iDetailThreshold, "Focus\t%c\t%s\t%f", Letter(camera), kColourNames[colour], focus);
    const double range = m_WhiteLevel[colour] - m_BlackLevel[colour];
    m_Mtf[static_cast<size_t>(camera)][static_cast<size_t>(colour)].push_back(static_cast<double>(*smallest) / range);
    return 0;
}

int CCheckFocus::CalculateStitchAreaFocus(int area, int colour)
{
    const auto& left = m_LocalMaxDiffs[static_cast<size_t>(area)][static_cast<size_t>(colour)];
    const auto& right = m_LocalMaxDiffs[static_cast<size_t>(area) + 1][static_cast<size_t>(colour)];
    if (left.empty() || right.empty()) {
        Log_Msg(Printf("CCheckFocus::CalculateStitchAreaFocus\tERROR: No local max difference\t"
                       "iStitchAreaIndex=%d\tiColorIndex=%d\tvecLocalMaxDiffsLeft.size()=%zu\t"
                       "vecLocalMaxDiffsRight.size()=%zu",
                       area, colour, left.size(), right.size()));
        return Code(kErrorFocusNoLocalMaxDiff);
    }
    const double a = left.back();
    const double b = right.front();
    const double value = std::min(a, b) / std::max(a, b);
    m_StitchAreaFocus[static_cast<size_t>(area)][static_cast<size_t>(colour)].push_back(value);
    if (Detail())
        TheLog().WriteLineFormat(m_iDetailThreshold, "Focus\t%c%c\t%s\t%f", Letter(area), Letter(area + 1),
                                 kColourNames[colour], value);
    return 0;
}

namespace {

// The smallest mean over the colours that count, from 1.0; every mean goes to
// the table when there is one.
double MinimumOfMeans(const std::vector<CCheckFocus::PerColour<double>>& lists, const CCheckFocus& focus,
                      double* table, int offset)
{
    double minimum = 1.0;
    for (size_t i = 0; i < lists.size(); ++i)
        for (int j = 0; j < CCheckFocus::kColours; ++j) {
            const double m = MeanOfValues(lists[i][static_cast<size_t>(j)]);
            if (focus.IsColorUsed(j))
                minimum = std::min(minimum, m);
            if (table != nullptr)
                table[static_cast<int>(i) * 4 + j + offset] = m;
        }
    return minimum;
}

}  // namespace

void CCheckFocus::CalculateMinCameraFocus() { m_dMinCameraFocus = MinimumOfMeans(m_CameraFocus, *this, m_pMeansTable, 2); }

void CCheckFocus::CalculateMinStitchAreaFocus()
{
    m_dMinStitchAreaFocus = MinimumOfMeans(m_StitchAreaFocus, *this, m_pMeansTable, 34);
}

void CCheckFocus::CalculateMinMtf() { m_dMinMtf = MinimumOfMeans(m_Mtf, *this, m_pMeansTable, 98); }

void CCheckFocus::GeneratePermutations(const std::string& prefix, int count)
{
    if (static_cast<int>(prefix.size()) == count) {
        if (m_iOrderCount < m_iOrderMax)
            m_OrderTexts[static_cast<size_t>(m_iOrderCount++)] = prefix;
        return;
    }
    for (int c = 0; c < count; ++c) {
        const char letter = Letter(c);
        if (prefix.find(letter) == std::string::npos)
            GeneratePermutations(prefix + letter, count);
    }
}

void CCheckFocus::FindLegalCisOrder()
{
    const int n = CameraCount();
    int orders = n;
    if (n >= 2) {
        orders = 1;
        for (int k = 2; k <= n; ++k)
            orders *= k;
    }
    Log_Msg_Int("iPermutationCount_Max", orders);
    m_iOrderMax = orders;
    m_OrderTexts.assign(static_cast<size_t>(orders), std::string());
    m_OrderScores.assign(static_cast<size_t>(orders), 0);
    m_OrderOk.assign(static_cast<size_t>(orders), false);
    m_iOrderCount = 0;
    if (n > 0)
        GeneratePermutations(std::string(), n);
    ScorePermutations();
}

void CCheckFocus::ScorePermutations()
{
    const int n = CameraCount();
    m_iBestScore = 200 * n;
    m_iBestIndex = -1;
    m_bBestOk = false;
    m_strBestOrder.clear();
    int first[kMaxCameras] = {};
    int last[kMaxCameras] = {};
    for (int c = 0; c < n; ++c) {
        const auto& green = m_LocalMaxDiffs[static_cast<size_t>(c)][1];
        first[c] = green.empty() ? 0 : green.front();
        last[c] = green.empty() ? 0 : green.back();
    }
    for (int k = 0; k < m_iOrderCount; ++k) {
        const std::string& order = m_OrderTexts[static_cast<size_t>(k)];
        int score = 0;
        bool ok = true;
        for (size_t p = 0; p + 1 < order.size(); ++p) {
            const int x = order[p] - 'A';
            const int y = order[p + 1] - 'A';
            score += std::abs(last[x] - first[y]);
            const double ratio = static_cast<double>(std::min(last[x], first[y])) / std::max(last[x], first[y]);
            if (m_dLimitStitchArea > ratio)
                ok = false;
        }
        m_OrderScores[static_cast<size_t>(k)] = score;
        m_OrderOk[static_cast<size_t>(k)] = ok;
        if (score < m_iBestScore) {
            m_iBestScore = score;
            m_iBestIndex = k;
            m_bBestOk = ok;
            m_strBestOrder = order;
        }
    }
    // One write for the whole list: the log flushes after every write, which
    // for 40 320 orders would be most of the search's time.
    std::string text = Printf("Best Permutation %3d : %s %6d : %s", m_iBestIndex, m_strBestOrder.c_str(),
                              m_iBestScore, m_bBestOk ? "OK" : "Failed");
    text.reserve(text.size() + static_cast<size_t>(m_iOrderCount) * 40);
    char line[96];
    for (int k = 0; k < m_iOrderCount; ++k) {
        const int length = std::snprintf(line, sizeof line, "\nPermutation %3d : %s %6d %s", k,
                                         m_OrderTexts[static_cast<size_t>(k)].c_str(),
                                         m_OrderScores[static_cast<size_t>(k)],
                                         m_OrderOk[static_cast<size_t>(k)] ? "OK" : "Failed");
        text.append(line, static_cast<size_t>(std::clamp(length, 0, static_cast<int>(sizeof line) - 1)));
    }
    TheLog().WriteLine(0, text.c_str());
}

int CCheckFocus::TestLimits()
{
    if (m_iDetailLevel > 0)
        TheLog().WriteLine(1, "CTaskCheckFocus::TestLimits");
    m_bLimitTestRan = true;
    int result = 0;
    // A mean that is no number (a camera that saw no modulation at all) is
    // below every limit: the camera measured nothing and must not pass.
    auto below = [](double m, double limit) { return std::isnan(m) || m < limit; };
    for (size_t i = 0; i < m_CameraFocus.size(); ++i) {
        m_bCameraFailed[i] = false;
        for (int j = 0; j < kColours; ++j) {
            const double m = MeanOfValues(m_CameraFocus[i][static_cast<size_t>(j)]);
            if (IsColorUsed(j) && below(m, m_dLimitCamera)) {
                ++m_iCameraFailCount;
                m_bCameraFailed[i] = true;
                result = Code(kErrorFocusCameraLimit);
            }
            if (m_iDetailLevel >= 2)
                TheLog().WriteLineFormat(2, "Focus Average\t%c\t%s\t%f", Letter(static_cast<int>(i)), kColourNames[j], m);
        }
    }
    for (size_t i = 0; i < m_StitchAreaFocus.size(); ++i) {
        m_bStitchAreaFailed[i] = false;
        for (int j = 0; j < kColours; ++j) {
            const double m = MeanOfValues(m_StitchAreaFocus[i][static_cast<size_t>(j)]);
            if (IsColorUsed(j) && below(m, m_dLimitStitchArea)) {
                ++m_iStitchAreaFailCount;
                m_bStitchAreaFailed[i] = true;
                result = Code(kErrorFocusStitchAreaLimit);
            }
            if (m_iDetailLevel >= 2)
                TheLog().WriteLineFormat(2, "Focus Average\t%c%c\t%s\t%f", Letter(static_cast<int>(i)),
                                         Letter(static_cast<int>(i) + 1), kColourNames[j], m);
        }
    }
    m_iMtfFailCount = 0;
    for (size_t i = 0; i < m_Mtf.size(); ++i) {
        m_bMtfFailed[i] = false;
        for (int j = 0; j < kColours; ++j) {
            const double m = MeanOfValues(m_Mtf[i][static_cast<size_t>(j)]);
            if (IsColorUsed(j) && below(m, m_dLimitMtf)) {
                ++m_iMtfFailCount;
                m_bMtfFailed[i] = true;
                result = Code(kErrorFocusMtfLimit);
            }
            if (m_iDetailLevel >= 2)
                TheLog().WriteLineFormat(2, "MTF Average\t%c\t%s\t%f", Letter(static_cast<int>(i)), kColourNames[j], m);
        }
    }
    return result;
}

int CCheckFocus::ExtractData()
{
    std::fill(std::begin(m_bCameraFailed), std::end(m_bCameraFailed), false);
    std::fill(std::begin(m_bStitchAreaFailed), std::end(m_bStitchAreaFailed), false);
    std::fill(std::begin(m_bMtfFailed), std::end(m_bMtfFailed), false);
    const int height = std::max(m_pictureFocus.m_iHeight, 0);
    const int last = height - 1;
    const int minimumLines = height > 0 ? (height - 1) / 10 : 0;
    const int n = CameraCount();
    auto usable = [&](int line) {
        for (int i = 0; i < n; ++i)
            if (!IsCameraSideInsideFocusArea(line, i, 0) || !IsCameraSideInsideFocusArea(line, i, 1))
                return false;
        return true;
    };

    int start = last + 5;
    if (usable(0))
        start = 0;
    else
        for (int line = 1; line <= last; ++line)
            if (usable(line)) {
                start = line + 5;
                break;
            }
    int end = last;
    if (!usable(last)) {
        int line = last - 1;
        if (line < start)
            return Code(kErrorFocusAreaNotFound);
        for (; line > start; --line)
            if (usable(line))
                break;
        end = line > start ? line - 5 : start - 5;
    }

    const int cameras = std::min(m_pictureFocus.GetCameraCount(), n);
    int counted = 0;
    for (int line = start; line <= end; ++line) {
        if (!usable(line))
            continue;
        ++counted;
        if (m_iDetailLevel > 0)
            TheLog().WriteLineFormat(1, "*** Line=%i ***", line);
        m_iDetailThreshold = line == start ? 2 : 3;
        if (m_iDetailLevel > 0)
            TheLog().WriteLine(1, "CTaskCheckFocus::ExtractData");
        for (int i = 0; i < cameras; ++i)
            for (int j = 0; j < kColours; ++j)
                ExtractTurningPoints(line, i, j);
        if (const int result = Analyze(); result != 0)
            return result;
    }
    if (counted < minimumLines) {
        Log_Msg_Int("ERROR::Focus Test iLineCount", counted);
        Log_Msg_Int("ERROR::Focus Test iLineCountMinLmimit", minimumLines);
        return Code(kErrorFocusAreaNotFound);
    }
    CalculateMinCameraFocus();
    CalculateMinStitchAreaFocus();
    CalculateMinMtf();
    FindLegalCisOrder();
    return TestLimits();
}
