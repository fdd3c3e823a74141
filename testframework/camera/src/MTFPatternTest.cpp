/*
 * Measures how well a scan line still resolves a fine light and dark pattern, and judges the
 * cameras by the result. Run sizes the line buffers to the picture, then CalcColourMtf turns one
 * channel's line into contrast percentages; for an RGB picture EvaluateColours compares the three
 * channels camera by camera and JudgeCamera applies the limits. To average several lines, call
 * AccumulateMtf after each Run and EvaluateAveraged at the end, which replaces the line values by
 * their means and judges them again. The pattern factors that scale the percentages come from the
 * test ini and are kept between 0.1 and 1.0.
 */
#include "camera/MTFPatternTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "environment/Ini.h"
#include "environment/LegacySettings.h"
#include "pictures/Picture.h"

namespace {

constexpr char kSection[] = "MTF";
constexpr char kRedKey[] = "Pattern_MTF_Red";
constexpr char kGreenKey[] = "Pattern_MTF_Green";
constexpr char kBlueKey[] = "Pattern_MTF_Blue";
constexpr char kDefaultFactor[] = "1.0";
constexpr double kLowestFactor = 0.1;
constexpr double kHighestFactor = 1.0;

// The number at the start of the text counts and what follows it is ignored, so "0.5x" gives 0.5.
// On failure factor keeps its old value, which lets the caller try a second text.
bool ParseFactor(const std::string& text, double& factor)
{
    float value = 0.0F;
    if (std::sscanf(text.c_str(), "%f", &value) != 1)
        return false;
    factor = value;
    return true;
}

}  // namespace

double ClampPatternFactor(double factor)
{
    // Clamping would let NaN through, because its comparisons are false, and sscanf does accept
    // the text "nan".
    if (std::isnan(factor))
        return kHighestFactor;
    return std::clamp(factor, kLowestFactor, kHighestFactor);
}

// The result tells whether the key was found, not whether its text was a number; factor is set in
// either case. An empty iniPath reads through ReadTestIniValue, a given one loads that file. Text
// that is no number falls back to def and then to 1.0, and the outcome is clamped, so "3" gives
// 1.0 and "0" gives 0.1.
bool ReadClampedPatternFactor(const std::string& section, const std::string& key, const std::string& def,
                              double& factor, const std::string& iniPath)
{
    std::string text = def;
    bool found = false;
    if (iniPath.empty()) {
        found = ReadTestIniValue(section, key, def, text);
    } else {
        CIni ini;
        ini.Load(iniPath);
        // A default that no ordinary ini value equals, so a missing key can be told from a key
        // whose value happens to be the same as def.
        const std::string none = "\x01";
        text = ini.GetString(section, key, none);
        found = text != none;
        if (!found)
            text = def;
    }
    double value = 1.0;
    if (!ParseFactor(text, value) && !ParseFactor(def, value))
        value = 1.0;
    factor = ClampPatternFactor(value);
    return found;
}

bool WriteIniDouble(const std::string& section, const std::string& key, double value)
{
    // Three decimals are kept: 0.12345 is stored as 0.123, so a value read back can differ
    // slightly from the one in memory.
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return WriteTestIniValue(section, key, text);
}

void SortDescending(int* values, int count)
{
    if (values == nullptr || count <= 1)
        return;
    std::sort(values, values + count, std::greater<>());
}

CMTFPatternTest::CMTFPatternTest()
{
    // The locals just take the outputs the call demands; ReadPatternFactors sets the member
    // factors itself.
    double r = 1.0, g = 1.0, b = 1.0;
    ReadPatternFactors(r, g, b);
}

CMTFPatternTest::~CMTFPatternTest() = default;

// Bounds the loops over the fixed per-camera arrays, whatever count was set.
int CMTFPatternTest::Cameras() const { return std::clamp(m_iCameraCount, 0, kCameras); }

// Gives a camera's pixels as a half-open range, taken from the running pixel sums. Both ends are
// cut to the line width and end is at least first, so a short line yields an empty range and not a
// negative one: with sums 5000 and 10000 and a width of 4000, camera 1 gets 4000 to 4000.
void CMTFPatternTest::CameraPixels(int camera, int& first, int& end) const
{
    const int width = Width();
    first = camera > 0 ? m_pPicture->SumCameraPixels(camera - 1) : 0;
    end = m_pPicture->SumCameraPixels(camera);
    first = std::clamp(first, 0, width);
    end = std::clamp(end, first, width);
}

bool CMTFPatternTest::Run()
{
    if (m_pPicture == nullptr)
        return true;
    if (m_pPicture->m_iWidth <= 0)
        m_pPicture->CalcWidth();
    const int width = std::max(m_pPicture->m_iWidth, 0);
    if (m_MtfRed.empty() || width != Width())
        AllocateBuffers();
    if (m_pPicture->m_iReceived <= 0 || Width() == 0)
        return true;
    // A picture that is not RGB has its green line measured alone, and no camera is judged.
    if (m_pPicture->m_PicData == PIC_RGB) {
        CalcColourMtf(0);
        CalcColourMtf(1);
        CalcColourMtf(2);
        EvaluateColours();
    } else {
        CalcColourMtf(1);
    }
    return true;
}

void CMTFPatternTest::AllocateBuffers()
{
    const size_t width = m_pPicture != nullptr ? static_cast<size_t>(std::max(m_pPicture->m_iWidth, 0)) : 0;
    for (auto* line : {&m_MtfRed, &m_MtfGreen, &m_MtfBlue, &m_PeakMarks, &m_ChannelDiff, &m_PassBand})
        line->assign(width, 0);
    // Sums of another width would be added past their end.
    if (!m_SumRed.empty() && m_SumRed.size() != width + 100) {
        m_SumRed.clear();
        m_SumGreen.clear();
        m_SumBlue.clear();
        m_iSumCount = 0;
    }
    // A start of -1 makes the next CalcColourMtf search the ranges again; ranges that are to be
    // kept survive a change of width.
    if (!m_bKeepCameraRanges) {
        std::fill(std::begin(m_iRangeStart), std::end(m_iRangeStart), -1);
        std::fill(std::begin(m_iRangeEnd), std::end(m_iRangeEnd), -1);
    }
}

void CMTFPatternTest::FindCameraRanges()
{
    if (m_pPicture == nullptr)
        return;
    for (int channel = 0; channel < 3; ++channel)
        for (int j = 0; j < Cameras(); ++j)
            m_pPicture->FindLitRangeInCamera(j, channel, kRangeMargin, m_iRangeStart[j], m_iRangeEnd[j]);
}

// Moves along the lit range of each camera in windows of 30 maxima and 30 minima and gives the
// pixels of a window one common percentage. False means that ranges, source line or a matching
// buffer are missing; true does not mean that a window was found.
bool CMTFPatternTest::CalcColourMtf(int colour)
{
    if (m_pPicture == nullptr)
        return false;
    if (m_iRangeStart[0] < 0)
        FindCameraRanges();
    if (m_iRangeStart[0] < 0)
        return false;

    const uint8_t* source = m_pGreenLine;
    std::vector<uint8_t>* output = &m_MtfGreen;
    double factor = 1.0;
    bool clear = true;
    switch (colour) {
    case 0:
        source = m_pRedLine;
        output = &m_MtfRed;
        factor = m_dPatternRed;
        break;
    case 1: factor = m_dPatternGreen; break;
    case 2:
        source = m_pBlueLine;
        output = &m_MtfBlue;
        factor = m_dPatternBlue;
        break;
    // Another colour number works on the green line with factor 1.0 and keeps the earlier results
    // wherever nothing new is written.
    default: clear = false; break;
    }
    const int width = Width();
    if (source == nullptr || static_cast<int>(output->size()) != width || width == 0)
        return false;
    uint8_t* out = output->data();
    if (clear)
        std::fill(output->begin(), output->end(), uint8_t{0});
    // A factor of 0.5 gives a scale of 200, so half the contrast already counts as 100 percent.
    const int scale = static_cast<int>(100.0 / ClampPatternFactor(factor));

    // Peak marks: a pixel above (1) or below (2) both neighbours on each side.
    // The marked positions are listed in pixel order with their values, so
    // the 30 extremes from a position are the next 30 of a list.
    const camera_internal::Isa isa = camera_internal::BestIsa();
    m_Maxima.Reserve(width);
    m_Minima.Reserve(width);
    camera_internal::MarkStrictExtremes(isa, source, width, m_PeakMarks.data(), m_Maxima, m_Minima);
    const int32_t* maxPos = m_Maxima.positions.data();
    const int32_t* minPos = m_Minima.positions.data();
    const size_t maxCount = static_cast<size_t>(m_Maxima.count), minCount = static_cast<size_t>(m_Minima.count);

    // Equal white and black levels would divide by zero and swapped ones would turn the sign, so
    // the divisor is at least 1.
    int divisor = m_iWhite - m_iBlack;
    if (divisor <= 0)
        divisor = 1;
    // Kept across the cameras, so a camera without a window of its own takes over the last value
    // of the one before.
    int lastFilled = 0;
    for (int j = 0; j < Cameras(); ++j) {
        const int s = std::clamp(m_iRangeStart[j], 0, width);
        const int e = std::clamp(m_iRangeEnd[j], 0, width);
        // The first listed extremes at or after the position; p only grows.
        size_t im = static_cast<size_t>(std::lower_bound(maxPos, maxPos + maxCount, s) - maxPos);
        size_t jm = static_cast<size_t>(std::lower_bound(minPos, minPos + minCount, s) - minPos);
        int p = s;
        while (p < e) {
            while (im < maxCount && maxPos[im] < p)
                ++im;
            while (jm < minCount && minPos[jm] < p)
                ++jm;
            // Fewer than 30 maxima before e: none from any later position
            // either. Fewer than 30 minima give a level of -1, which fails,
            // and no later position has more.
            if (im + kExtremes > maxCount || maxPos[im + kExtremes - 1] >= e)
                break;
            if (jm + kExtremes > minCount || minPos[jm + kExtremes - 1] >= e)
                break;
            // The value at index 15 of each descending list.
            const uint8_t* maxValues = m_Maxima.values.data() + im;
            const uint8_t* minValues = m_Minima.values.data() + jm;
            // The 16th largest of 30 lies near the middle of the list, so a few stray peaks or
            // valleys hardly move the level.
            const int maxLevel = camera_internal::KthLargest(isa, maxValues, kExtremes, kLevelIndex + 1);
            const int minLevel = camera_internal::KthLargest(isa, minValues, kExtremes, kLevelIndex + 1);
            const int maxEnd = maxPos[im + kExtremes - 1] + 1;
            const int minEnd = minPos[jm + kExtremes - 1] + 1;
            const int amplitude = std::min(maxLevel - minLevel, m_iWhite);
            if (maxLevel > 0 && amplitude > 0) {
                // The window ends one pixel behind the nearer of the two 30th extremes, and width
                // - 1 keeps the inclusive fill inside the line. With the 30th maximum at 410 and
                // the 30th minimum at 405, pixels p to 406 are filled and the search goes on at
                // 407; the minima then jump 30 entries, while the maxima step on one at a time.
                const int stop = std::min({maxEnd, minEnd, width - 1});
                // Contrast in percent of the span from black to white: an amplitude of 90 with
                // white 200 and black 20 gives 90 * 100 / 180 = 50 at factor 1.0, and 100 at
                // factor 0.5.
                const int64_t value = static_cast<int64_t>(amplitude) * scale / divisor;
                const uint8_t stored = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
                std::fill(out + p, out + stop + 1, stored);
                lastFilled = stop;
                p = stop + 1;
                // A list whose 30 extremes all lie before p starts its search behind them.
                if (maxPos[im + kExtremes - 1] < p)
                    im += kExtremes;
                if (minPos[jm + kExtremes - 1] < p)
                    jm += kExtremes;
            } else {
                // Every position up to the next listed extreme takes the same
                // extremes and fails alike.
                p = std::min(maxPos[im], minPos[jm]) + 1;
            }
        }
        // The tail behind the last window takes that window's value up to the end of the range.
        if (lastFilled < e)
            std::fill(out + lastFilled, out + e, out[lastFilled]);
    }
    return true;
}

void CMTFPatternTest::EvaluateColours()
{
    const size_t width = m_MtfRed.size();
    if (m_pPicture == nullptr || width == 0 || m_MtfGreen.size() != width || m_MtfBlue.size() != width ||
        m_ChannelDiff.size() != width || m_PassBand.size() != width)
        return;
    std::fill(m_ChannelDiff.begin(), m_ChannelDiff.end(), uint8_t{0});
    std::fill(m_PassBand.begin(), m_PassBand.end(), uint8_t{0});
    for (int i = 0; i < Cameras(); ++i) {
        // -1 and 256 lie outside what byte differences and byte values can reach, so they stand
        // for a camera without a measurement.
        m_iCameraMaxDiff[i] = -1;
        m_iCameraMin[i] = 256;
        int first = 0, end = 0;
        CameraPixels(i, first, end);
        const uint8_t* red = m_MtfRed.data();
        const uint8_t* green = m_MtfGreen.data();
        const uint8_t* blue = m_MtfBlue.data();
        uint8_t* diffLine = m_ChannelDiff.data();
        int maxDiff = -1, least = 256;
        camera_internal::CompareChannels(camera_internal::BestIsa(), red + first, green + first, blue + first,
                                         diffLine + first, end - first, maxDiff, least);
        m_iCameraMaxDiff[i] = maxDiff;
        m_iCameraMin[i] = least;
        // The call rewrites m_strMessage, so after the loop it holds the text of the last camera.
        const bool pass = JudgeCamera(i);
        std::fill(m_PassBand.begin() + first, m_PassBand.begin() + end, uint8_t{pass ? uint8_t{1} : uint8_t{0}});
    }
}

// A difference equal to its limit fails, while a minimum equal to its limit passes: with limits of
// 40 for the minimum and 10 for the difference, a camera with minimum 40 passes at difference 9
// and fails at 10. The reasons are collected in m_strMessage, which is empty after a pass.
bool CMTFPatternTest::JudgeCamera(int camera)
{
    m_strMessage.clear();
    if (camera < 0 || camera >= kCameras) {
        m_strMessage = "MTF failed.\n";
        return false;
    }
    bool pass = true;
    if (m_iCameraMaxDiff[camera] >= m_iMaxDiffLimit) {
        m_strMessage += "Max diff limit exceeded.\n";
        pass = false;
    }
    if (m_iCameraMaxDiff[camera] < 0) {
        m_strMessage += "MTF failed.\n";
        pass = false;
    }
    if (m_iCameraMin[camera] < m_iMinLimit) {
        m_strMessage += "Single channel Min limit exceeded.\n";
        pass = false;
    }
    if (m_iCameraMin[camera] == 256) {
        m_strMessage += "MTF failed.\n";
        return false;
    }
    return pass;
}

// Needs one flag for each of the Cameras() cameras; a zero flag clears that camera's band. A pass
// can be withdrawn here but not granted. EvaluateColours gives a camera one value throughout, so
// looking at its first pixel is enough.
void CMTFPatternTest::ClearFailedCameras(const uint8_t* flags)
{
    if (flags == nullptr || m_pPicture == nullptr || m_PassBand.empty() || m_PassBand.size() != m_MtfRed.size())
        return;
    for (int i = 0; i < Cameras(); ++i) {
        int first = 0, end = 0;
        CameraPixels(i, first, end);
        if (flags[i] == 0 && first < end && m_PassBand[first] != 0)
            std::fill(m_PassBand.begin() + first, m_PassBand.begin() + end, uint8_t{0});
    }
}

void CMTFPatternTest::GetLimits(int& minLimit, int& maxDiffLimit) const
{
    minLimit = m_iMinLimit;
    maxDiffLimit = m_iMaxDiffLimit;
}

// Verdicts already made stay as they are until the cameras are evaluated again.
void CMTFPatternTest::SetLimits(int minLimit, int maxDiffLimit)
{
    m_iMinLimit = minLimit;
    m_iMaxDiffLimit = maxDiffLimit;
}

// Without cameras the results are 256 and -1, the same marks that JudgeCamera treats as a failure.
void CMTFPatternTest::GetOverallMinMax(int& smallestMin, int& largestDiff) const
{
    smallestMin = 256;
    largestDiff = -1;
    for (int i = 0; i < Cameras(); ++i) {
        smallestMin = std::min(smallestMin, m_iCameraMin[i]);
        largestDiff = std::max(largestDiff, m_iCameraMaxDiff[i]);
    }
}

void CMTFPatternTest::ReadPatternFactors(double& red, double& green, double& blue)
{
    ReadClampedPatternFactor(kSection, kRedKey, kDefaultFactor, m_dPatternRed);
    ReadClampedPatternFactor(kSection, kGreenKey, kDefaultFactor, m_dPatternGreen);
    ReadClampedPatternFactor(kSection, kBlueKey, kDefaultFactor, m_dPatternBlue);
    red = m_dPatternRed;
    green = m_dPatternGreen;
    blue = m_dPatternBlue;
}

bool CMTFPatternTest::WritePatternFactors(double& red, double& green, double& blue)
{
    // The caller gets the clamped values back, so its copies match the factors in use.
    red = m_dPatternRed = ClampPatternFactor(red);
    green = m_dPatternGreen = ClampPatternFactor(green);
    blue = m_dPatternBlue = ClampPatternFactor(blue);
    bool ok = WriteIniDouble(kSection, kRedKey, red);
    // The call stands before && so that one failed write does not keep the next factor from being
    // written.
    ok = WriteIniDouble(kSection, kGreenKey, green) && ok;
    ok = WriteIniDouble(kSection, kBlueKey, blue) && ok;
    return ok;
}

void CMTFPatternTest::AccumulateMtf()
{
    const int width = Width();
    if (width == 0 || m_MtfGreen.size() != m_MtfRed.size() || m_MtfBlue.size() != m_MtfRed.size())
        return;
    // The 100 extra entries must agree with the size test in AllocateBuffers, or the sums would be
    // dropped at the next allocation. A different size starts a new average.
    const size_t size = static_cast<size_t>(width) + 100;
    if (m_SumRed.size() != size) {
        m_SumRed.assign(size, 0);
        m_SumGreen.assign(size, 0);
        m_SumBlue.assign(size, 0);
        m_iSumCount = 0;
    }
    for (int x = 0; x < width; ++x) {
        m_SumRed[x] += m_MtfRed[x];
        m_SumGreen[x] += m_MtfGreen[x];
        m_SumBlue[x] += m_MtfBlue[x];
    }
    ++m_iSumCount;
}

void CMTFPatternTest::EvaluateAveraged()
{
    const int width = Width();
    if (m_SumRed.empty() || m_iSumCount <= 0 || width == 0 || m_MtfGreen.size() != m_MtfRed.size() ||
        m_MtfBlue.size() != m_MtfRed.size() || m_SumRed.size() < static_cast<size_t>(width))
        return;
    for (int x = 0; x < width; ++x) {
        // Integer division drops the fraction: 50, 51 and 51 give 152 / 3 = 50. The sums and their
        // count are kept, so later lines extend the same average.
        m_MtfRed[x] = static_cast<uint8_t>(m_SumRed[x] / m_iSumCount);
        m_MtfGreen[x] = static_cast<uint8_t>(m_SumGreen[x] / m_iSumCount);
        m_MtfBlue[x] = static_cast<uint8_t>(m_SumBlue[x] / m_iSumCount);
    }
    EvaluateColours();
}
