/*
 * Stores the colour values measured on both sides of every seam between neighbouring cameras and
 * writes them to an ini section with a verdict. Init sizes the table and must run before the
 * setters, which index it unchecked. The setters fill single sides of a seam, and WriteResults
 * reads them back, compares left with right and judges each colour by the limit of its gray step.
 * Modes are addressed by their position in the mode list, not by the mode number.
 */
#include "measure/GrayMatchStatistics.h"

#include <cmath>
#include <string>

#include "environment/Ini.h"
#include "platform/text_format.h"

namespace {

// Padded to five characters, and the padding becomes part of the ini key: red is stored under a
// key ending in two blanks.
constexpr const char* kColourNames[4] = {"Red  ", "Green", "Blue ", "Gray "};

}  // namespace

void CGrayMatchStatistics::Init(const std::vector<int>& useModes, int grayCount, int cameraCount,
                                bool maxDeltaInsteadOfEuclidian, bool includeGray)
{
    m_vUseModes = useModes;
    m_iGrayCount = grayCount;
    m_iCameraCount = cameraCount;
    m_bMaxDeltaInsteadOfEuclidian = maxDeltaInsteadOfEuclidian;
    m_bIncludeGray = includeGray;
    const size_t grays = grayCount > 0 ? static_cast<size_t>(grayCount) : 0;
    const size_t cameras = cameraCount > 0 ? static_cast<size_t>(cameraCount) : 0;
    // -1.0 marks a value that was not set; WriteResults relies on the negative sign to recognise
    // it.
    m_vValues.assign(useModes.size(),
                     std::vector<std::vector<std::vector<double>>>(
                         grays, std::vector<std::vector<double>>(cameras, std::vector<double>(kValuesPerCamera, -1.0))));
}

// Seam number area lies between camera area and camera area + 1. Its left side is the end of the
// first camera (indexes 4 to 7), its right side the start of the second (indexes 0 to 3). For seam
// 1 and colour 2, left is camera 1 index 6 and right is camera 2 index 2.
double& CGrayMatchStatistics::Slot(int mode, int gray, int area, bool left, int colour)
{
    const int camera = left ? area : area + 1;
    const int index = left ? 4 + colour : colour;
    return m_vValues[static_cast<size_t>(mode)][static_cast<size_t>(gray)][static_cast<size_t>(camera)]
                    [static_cast<size_t>(index)];
}

void CGrayMatchStatistics::SetStitchRGB(int mode, int gray, int area, bool left, double red, double green,
                                        double blue)
{
    Slot(mode, gray, area, left, 0) = red;
    Slot(mode, gray, area, left, 1) = green;
    Slot(mode, gray, area, left, 2) = blue;
}

void CGrayMatchStatistics::SetStitchGray(int mode, int gray, int area, bool left, double value)
{
    Slot(mode, gray, area, left, 3) = value;
}

double CGrayMatchStatistics::GetStitchValue(int mode, int gray, int area, bool left, int colour) const
{
    if (colour < 0 || colour > 3)
        return 0.0;
    return GetCameraValue(mode, gray, left ? area : area + 1, !left, colour);
}

double CGrayMatchStatistics::GetCameraValue(int mode, int gray, int camera, bool start, int colour) const
{
    if (colour < 0 || colour > 3)
        return 0.0;
    return m_vValues[static_cast<size_t>(mode)][static_cast<size_t>(gray)][static_cast<size_t>(camera)]
                    [static_cast<size_t>(start ? colour : 4 + colour)];
}

void CGrayMatchStatistics::WriteResults(CIni& ini, const std::string& section) const
{
    WriteIntVector(ini, section, "UseMode", m_vUseModes);
    ini.SetValue(section, "GrayCount", std::to_string(m_iGrayCount));
    ini.SetValue(section, "CameraCount", std::to_string(m_iCameraCount));
    ini.SetValue(section, "MaxDeltaInsteadOfEuclidian", m_bMaxDeltaInsteadOfEuclidian ? "1" : "0");
    const int colours = m_bIncludeGray ? 4 : 3;
    for (size_t m = 0; m < m_vUseModes.size() && m < m_vValues.size(); ++m)
        for (int i = 0; i < m_iGrayCount; ++i)
            for (int k = 0; k + 1 < m_iCameraCount; ++k)
                for (int c = 0; c < colours; ++c) {
                    const double left = GetStitchValue(static_cast<int>(m), i, k, true, c);
                    const double right = GetStitchValue(static_cast<int>(m), i, k, false, c);
                    // A gray step without a limit gets 0.0, and since no difference is below 0 it
                    // is reported as Failed.
                    const double limit = static_cast<size_t>(i) < m_vLimits.size() ? m_vLimits[static_cast<size_t>(i)]
                                                                                    : 0.0;
                    const double difference = std::fabs(left - right);
                    // Two unset sides differ by 0, so the sign tests are what keeps them from
                    // passing. With 120.5 and 118.0 and a limit of 3.0, the difference of 2.5 is
                    // OK.
                    const bool ok = left >= 0 && right >= 0 && difference < limit;
                    const std::string key = "UseMode" + std::to_string(m_vUseModes[m]) + "_Gray" + std::to_string(i) +
                                            "_" + static_cast<char>('A' + k) + static_cast<char>('A' + k + 1) + "_" +
                                            kColourNames[c];
                    ini.SetValue(section, key,
                                 plat::Format("%9.5f\t(<%.1f)\t%9.5f\t%9.5f\t%s", difference, limit, left, right,
                                              ok ? "OK" : "Failed"));
                }
}

// Writes the count first, then one numbered key per value: {3, 5} under UseMode gives
// UseModeCount=2, UseMode0=3, UseMode1=5. It stops at the first failed write and leaves the
// earlier keys in place.
bool WriteIntVector(CIni& ini, const std::string& section, const std::string& key, const std::vector<int>& values)
{
    if (!ini.SetValue(section, key + "Count", std::to_string(values.size())))
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (!ini.SetValue(section, key + std::to_string(i), std::to_string(values[i])))
            return false;
    return true;
}
