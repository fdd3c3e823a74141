// What the jig leaves behind: the tab-separated .xls lines, the .con files of
// the line data and the focus picture.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <type_traits>

#include "checkbench/jig/CisJigTest.h"

namespace qln::checkbench {

namespace {

struct ConName {
    int type;
    const char* suffix;
};
// Both the list of files that SaveConFiles writes and the lookup for ConFileName; a type that is
// not listed here is neither saved nor named.
constexpr ConName kConNames[] = {
    {kJigBlack, "Black.con"},
    {kJigWhite, "White.con"},
    {kJigFocus, "Focus_Raw.con"},
    {kJigFocusAdjusted, "Focus_Adjusted.con"},
    {kJigFocusCurve, "Focus_Curve.con"},
    {kJigBlackWithoutLight, "BlackAreaWithoutLight.con"},
    {kJigBlackWithLight, "BlackAreaWithLight.con"},
};

constexpr const char* kColourLetters[3] = {"R", "G", "B"};
constexpr const char* kCameraLetters[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};

// One overload per value type lets AppendLine stay generic. Each value ends with a tab, the last
// one too. Doubles get four decimals, so 0.51236 is written as 0.5124.
void PutValue(std::FILE* f, uint8_t v) { std::fprintf(f, "%d\t", v); }
void PutValue(std::FILE* f, int v) { std::fprintf(f, "%d\t", v); }
void PutValue(std::FILE* f, double v) { std::fprintf(f, "%.4f\t", v); }

}  // namespace

// Opens, appends and closes for every line, so the lines written so far are in the file even if a
// later step fails. An empty path or a file that cannot be opened drops the line without a
// message.
template <class T>
void CCisJigTest::AppendLine(const char* label, const char* colour, const char* camera, const T* values, int count)
{
    if (m_XlsPath.empty())
        return;
    std::FILE* f = std::fopen(std::filesystem::path(m_XlsPath).c_str(), "ab");
    if (f == nullptr)
        return;
    std::fprintf(f, "%s\t%s\t%s\t", label ? label : "", colour ? colour : "", camera ? camera : "");
    // A null array still gives a line, with its three heading columns and no values.
    for (int i = 0; values != nullptr && i < count; ++i)
        PutValue(f, values[i]);
    std::fputc('\n', f);
    std::fflush(f);
    std::fclose(f);
}

// This and the two overloads below are how the analysis code reaches AppendLine, whose template
// body stands in this file.
void CCisJigTest::AppendResultLine(const char* label, const char* colour, const char* camera, const uint8_t* values,
                                   int count)
{
    AppendLine(label, colour, camera, values, count);
}

void CCisJigTest::AppendResultLine(const char* label, const char* colour, const char* camera, const int* values,
                                   int count)
{
    AppendLine(label, colour, camera, values, count);
}

void CCisJigTest::AppendResultLine(const char* label, const char* colour, const char* camera, const double* values,
                                   int count)
{
    AppendLine(label, colour, camera, values, count);
}

void CCisJigTest::AppendCameraResultLine(const char* label, int colour, int camera,
                                         const std::vector<uint8_t>& values)
{
    // Colour 3, the gray channel, is refused as well, because the letter table of this file has
    // three entries.
    if (colour < 0 || colour > 2 || camera < 0 || camera > 7)
        return;
    AppendLine(label, kColourLetters[colour], kCameraLetters[camera], values.data(), static_cast<int>(values.size()));
}

void CCisJigTest::AppendCameraResultLine(const char* label, int colour, int camera, const std::vector<int>& values)
{
    if (colour < 0 || colour > 2 || camera < 0 || camera > 7)
        return;
    AppendLine(label, kColourLetters[colour], kCameraLetters[camera], values.data(), static_cast<int>(values.size()));
}

void CCisJigTest::AppendCameraResultLine(const char* label, int colour, int camera,
                                         const std::vector<double>& values)
{
    if (colour < 0 || colour > 2 || camera < 0 || camera > 7)
        return;
    AppendLine(label, kColourLetters[colour], kCameraLetters[camera], values.data(), static_cast<int>(values.size()));
}

// With folder out, prefix P_ and the type kJigWhite the name is out/P_White.con. Without host
// parameters the folder is empty and the name is relative; an unknown type gives an empty string.
std::string CCisJigTest::ConFileName(int type) const
{
    const std::string folder = m_pHostParameters != nullptr ? m_pHostParameters->OutputFolder : std::string();
    for (const ConName& n : kConNames)
        if (n.type == type)
            return (std::filesystem::path(folder) / (std::string(m_Variant.conPrefix) + n.suffix)).string();
    return {};
}

// Uses the picture inside m_ContScan as its work buffer and overwrites its layout, type and first
// bytes for every file. It may therefore run only when the measurement no longer needs that
// picture, as at the end of AnalyseFocus.
void CCisJigTest::SaveConFiles()
{
    // The file's header describes the scanner: without one there is none.
    if (m_pHostParameters == nullptr || m_pScanner == nullptr)
        return;
    m_ContScan.m_ptrScanner = m_pScanner;
    CPicture& pic = m_ContScan.m_Pic;
    for (const ConName& n : kConNames) {
        const int type = n.type;
        // The length says how much of the line is filled and the array width how much exists; the
        // smaller one keeps the copy inside both.
        const int length = std::min(m_LineLength[type], m_iArrayWidth[type]);
        if (length <= 0 || !m_pLineByte[type][0] || !m_pLineByte[type][1] || !m_pLineByte[type][2])
            continue;
        const int64_t bytes = int64_t{length} * 3;
        if (pic.m_Buffer == nullptr || pic.m_iLength < bytes) {
            try {
                // Grown only when too small, so one buffer serves several files. If there is no
                // memory, this file is left out and the next one is still tried.
                pic.Alloc(bytes);
            } catch (...) {
                continue;
            }
        }
        // The file's line is the type's line: its cameras those of the
        // picture it came from when that is as wide, else one camera.
        if (m_Picture.m_iWidth == length && m_Picture.SumCameraPixels(7) == length) {
            // Camera widths are kept in bytes, so 2500 pixels become 7500. Negative widths count
            // as 0.
            for (int c = 0; c < 8; ++c)
                pic.m_BiC[c] = std::max(0, m_Picture.PixCameras(c)) * 3;
        } else {
            std::fill(std::begin(pic.m_BiC), std::end(pic.m_BiC), 0);
            pic.m_BiC[0] = static_cast<int32_t>(bytes);
        }
        pic.m_iWidth = length;
        pic.m_PicData = PIC_RGB;
        pic.m_iReceived = static_cast<int32_t>(bytes);
        // The line arrays are separate per colour but the picture is interleaved: colour 1 of
        // pixel 2 goes to byte 7.
        for (int x = 0; x < length; ++x)
            for (int c = 0; c < 3; ++c)
                pic.m_Buffer[3 * x + c] = m_pLineByte[type][c][x];
        m_ContScan.WriteConFile(ConFileName(type), false, std::string(), 1, 1, 1, length / 2, length / 2,
                                length / 2, "Empty");
    }
}

// Folder and name are joined as they are, so m_LogFolder must already end with a separator. The
// write result is returned, but AnalyseMtfPicture does not use it: a picture that could not be
// saved does not fail the test.
QlnResult CCisJigTest::SaveFocusPicture(const char* name, const CPicture& picture) const
{
    const std::string path = m_LogFolder + (name != nullptr ? name : "");
    return picture.WriteTiff(path.c_str());
}

}  // namespace qln::checkbench
