/*
 * Holds where the printed areas of a calibration sheet lie, together with its names, reference
 * colours and free texts. ReadAreas takes the areas from one ini section, first logging entries it
 * cannot use, then setting the ones it can, and last deriving the area that spans ruler and
 * slanted lines. Positions and sizes are kept in inches whatever unit the ini uses. An area whose
 * entry is missing or unreadable keeps its earlier value.
 */
#include "task/SheetInfo.h"

#include <cstdio>
#include <iterator>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"

namespace {
constexpr char kNoSheetName[] = "Sheet Name Unknown.";
constexpr char kNoPartNumber[] = "Part Number Unknown.";
constexpr double kMmPerInch = 25.4;
constexpr size_t kMaxCopiedTexts = 3;
// No ini value holds a control character: the default that tells a key that is not there.
constexpr char kNoValue[] = "\x01";

void CopyTriple(const double from[3], double to[3])
{
    for (int i = 0; i < 3; ++i)
        to[i] = from[i];
}
}  // namespace

void CSheetArea::Set(bool present, double left, double width, double top, double height)
{
    m_bPresent = present;
    m_dLeft = left;
    m_dWidth = width;
    m_dTop = top;
    m_dHeight = height;
}

CSheetInfo::CSheetInfo() : m_strPartNumber(kNoPartNumber) {}

// Copying by construction is narrower than assignment: it goes through the operator and then drops
// the reference file name and the texts, so a new copy starts without them.
CSheetInfo::CSheetInfo(const CSheetInfo& other)
{
    *this = other;
    m_strIt8RefFile.clear();
    m_Texts.clear();
}

CSheetInfo& CSheetInfo::operator=(const CSheetInfo& other)
{
    if (this == &other)
        return *this;
    BarCode = other.BarCode;
    BlackPatch = other.BlackPatch;
    WhitePatch = other.WhitePatch;
    Ruler = other.Ruler;
    SlantedLines = other.SlantedLines;
    Focus = other.Focus;
    GrayBars = other.GrayBars;
    HorizontalLines = other.HorizontalLines;
    RulerToSlantedLines = other.RulerToSlantedLines;
    KPattern = other.KPattern;
    IT8 = other.IT8;
    Full = other.Full;
    m_bReferencesMeasured = other.m_bReferencesMeasured;
    CopyTriple(other.m_WhiteRef, m_WhiteRef);
    CopyTriple(other.m_BlackRef, m_BlackRef);
    CopyTriple(other.m_ThirdRgb, m_ThirdRgb);
    m_strIt8RefFile = other.m_strIt8RefFile;
    // Texts are taken up to the first empty one and at most three: from "a", "", "c" only "a" is
    // taken.
    for (size_t i = 0; i < other.m_Texts.size() && i < kMaxCopiedTexts; ++i) {
        if (other.m_Texts[i].empty())
            break;
        m_Texts.push_back(other.m_Texts[i]);
    }
    return *this;
}

CSheetInfo::~CSheetInfo() = default;

void CSheetInfo::ReadFromIni(const std::string& iniPath, const std::string& section)
{
    CIni ini;
    ini.Load(iniPath);
    ReadAreas(ini, section);
}

// A missing key gives the placeholder as the name and false as the result, so the name can be
// shown either way. A key that holds exactly the placeholder text counts as missing too.
bool CSheetInfo::ReadSheetName(const CIni& ini, const std::string& section)
{
    m_strSheetName = ini.GetString(section, "SheetName", kNoSheetName);
    return m_strSheetName != kNoSheetName;
}

bool CSheetInfo::ReadPartNumber(const CIni& ini, const std::string& section)
{
    m_strPartNumber = ini.GetString(section, "PartNumber", kNoPartNumber);
    return m_strPartNumber != kNoPartNumber;
}

// Expects a unit, "mm" or "inch", and then left, width, top and height. "mm 25.4 50.8 0 -1" gives
// 1, 2, 0 and -1. On false some of the outputs may already be overwritten, so callers read into
// locals and use them only on true.
bool CSheetInfo::ReadArea(const CIni& ini, const std::string& section, const std::string& key, double& left,
                          double& width, double& top, double& height)
{
    std::istringstream in(ini.GetString(section, key, ""));
    std::string unit;
    if (!(in >> unit))
        return false;
    const bool mm = unit == "mm";
    if (!mm && unit != "inch")
        return false;
    double* const values[4] = {&left, &width, &top, &height};
    for (double* value : values) {
        if (!(in >> *value))
            return false;
        // Negative numbers stay as written, because -1 is a marker and not a length: divided by
        // 25.4 it would become about -0.039 and no longer compare equal to -1.
        if (mm && *value >= 0.0)
            *value /= kMmPerInch;
    }
    return true;
}

namespace {
// The keys of the areas, in the order they are read.
constexpr const char* kAreaKeys[] = {"BarCode", "BlackPatch", "WhitePatch", "Ruler",  "SlantedLines", "GrayBars",
                                     "Focus",   "HorizontalLines", "KPattern", "IT8", "Full"};
}  // namespace

// A dry run over the same keys that ReadAreas uses: values go into locals and are only checked and
// logged, so no area of this object changes.
void CSheetInfo::LogAreaFaults(const CIni& ini, const std::string& section)
{
    CSheetInfo reader;
    for (const char* key : kAreaKeys) {
        double left = 0, width = 0, top = 0, height = 0;
        if (reader.ReadArea(ini, section, key, left, width, top, height)) {
            // -1 stands for "as far as the sheet goes"; any other negative
            // size puts the scans beside the printed area.
            if ((width < 0.0 && width != -1.0) || (height < 0.0 && height != -1.0)) {
                char line[200];
                std::snprintf(line, sizeof line, "left %.4f width %.4f top %.4f height %.4f", left, width, top,
                              height);
                Log_Msg_Txt("CSheetInfo: sheet area of negative size [" + section + "] " + key, line);
            }
        } else if (const std::string value = ini.GetString(section, key, kNoValue); value != kNoValue) {
            // Reached only for a key that is there but cannot be read. A key that is absent is
            // normal, since a sheet need not have every area, and is not logged.
            Log_Msg_Txt("CSheetInfo: sheet area not taken (kept as it was) [" + section + "] " + key, value);
        }
    }
}

void CSheetInfo::ReadAreas(const CIni& ini, const std::string& section)
{
    ReadSheetName(ini, section);
    ReadPartNumber(ini, section);
    LogAreaFaults(ini, section);
    // The order must match kAreaKeys entry by entry. The assertion below compares only the
    // lengths, so two swapped entries would still compile and store areas under the wrong names.
    CSheetArea* const areas[] = {&BarCode, &BlackPatch, &WhitePatch, &Ruler,    &SlantedLines, &GrayBars,
                                 &Focus,   &HorizontalLines, &KPattern, &IT8, &Full};
    static_assert(std::size(areas) == std::size(kAreaKeys));
    for (size_t i = 0; i < std::size(areas); ++i) {
        double left = 0, width = 0, top = 0, height = 0;
        if (ReadArea(ini, section, kAreaKeys[i], left, width, top, height))
            areas[i]->Set(true, left, width, top, height);
    }
    // The span runs from the top of the ruler to the bottom of the slanted lines. With the ruler
    // at 1 and the lines at 3 with height 2, the top is 1 and the height 3 + 2 - 1 = 4. Left and
    // width are -1, the marker for as far as the sheet goes.
    if (Ruler.m_bPresent && SlantedLines.m_bPresent)
        RulerToSlantedLines.Set(true, -1.0, -1.0, Ruler.m_dTop,
                                SlantedLines.m_dTop + SlantedLines.m_dHeight - Ruler.m_dTop);
}

void CSheetInfo::GetWhiteRefRgb(double rgb[3]) const { CopyTriple(m_WhiteRef, rgb); }
void CSheetInfo::GetBlackRefRgb(double rgb[3]) const { CopyTriple(m_BlackRef, rgb); }

void CSheetInfo::SetReferenceRgb(bool measured, const double white[3], const double black[3])
{
    m_bReferencesMeasured = measured;
    CopyTriple(white, m_WhiteRef);
    CopyTriple(black, m_BlackRef);
}

void CSheetInfo::GetThirdRgb(double rgb[3]) const { CopyTriple(m_ThirdRgb, rgb); }
void CSheetInfo::SetThirdRgb(const double rgb[3]) { CopyTriple(rgb, m_ThirdRgb); }

// An index past the end gives an empty text, so callers need not know how many there are.
std::string CSheetInfo::GetText(size_t index) const
{
    return index < m_Texts.size() ? m_Texts[index] : std::string();
}

void CSheetInfo::AddText(const std::string& text) { m_Texts.push_back(text); }

// The list grows only at its end: with two texts, index 2 appends and index 3 is ignored. New
// texts must therefore be set in ascending order.
void CSheetInfo::SetText(size_t index, const std::string& text)
{
    if (index < m_Texts.size())
        m_Texts[index] = text;
    else if (index == m_Texts.size())
        m_Texts.push_back(text);
}
