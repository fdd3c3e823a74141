/*
 * Keeps the positions of the overlays drawn on the camera pictures of the wizard steps, reads them
 * from an ini file on demand and writes them back when they are placed by a click. A step names
 * its camera picture by letter and has a picture center; part positions are offsets from that
 * center, kept in one record per letter. GetCameraLetter has to run for a step first, because it
 * fills the cached letter and center that GetItemPosition and StepCenter use. SelectItemFromList
 * chooses the item that PlaceItem then stores.
 */
#include "lensguide/PictureOverlays.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "lensguide/BlendItems.h"
#include "lensguide/PictureFolder.h"
#include "lensguide/StepMachine.h"
#include "lensguide/WizardSteps.h"
#include "platform/profile_ini.h"

namespace lensguide {

namespace fs = std::filesystem;

namespace {

// The order is the record index that OverlayRecordIndex returns, so entries can't be moved without
// changing that mapping. Indexes from 16 on take their keys from m_szSpecial.
constexpr const char* kPhotoKeys[16] = {
    "SWU_Screw_1",     "SWU_Screw_2",     "SWU_Screw_3",    "SWU_Big_Screw", "VPU_Screw_1",    "VPU_Screw_2",
    "VPU_Screw_3",     "FocusLens",       "FocusLensScrew", "FocusArmScrew", "Lever_Centering", "Lever_RightTilt",
    "Lever_LeftTilt",  "SherifStar",      "SherifStar_DoubleArrow", "Motor",
};

// Skips blanks, then reads an optionally signed decimal number within the
// limit; false without digits or beyond the limit.
bool ReadCoordinate(const std::string& s, size_t& at, int32_t& out)
{
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '-' || s[at] == '+'))
        negative = s[at++] == '-';
    long long v = 0;
    size_t digits = 0;
    for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++digits) {
        v = v * 10 + (s[at] - '0');
        // Checked after each digit, so a long run of digits is refused before v can overflow.
        if (v > kPositionLimit)
            return false;
    }
    if (digits == 0)
        return false;
    out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// The format must take two strings and then an int, in that order. Text beyond 511 characters is
// cut off.
void LogLine(const char* format, const std::string& a, const std::string& b, int n)
{
    char line[512];
    std::snprintf(line, sizeof line, format, a.c_str(), b.c_str(), n);
    Log_Msg(line);
}

}  // namespace

// Clears out first, so callers that ignore the result get 0,0 for malformed text. Blanks are
// accepted before each number and at the end, but not before the comma: " 12, -5 " gives 12,-5
// while "12 ,5" fails.
bool ParsePosition(const std::string& text, CPackedPosition& out)
{
    out = {};
    CPackedPosition p;
    size_t at = 0;
    if (!ReadCoordinate(text, at, p.x))
        return false;
    if (at >= text.size() || text[at] != ',')
        return false;
    ++at;
    if (!ReadCoordinate(text, at, p.y))
        return false;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at != text.size())
        return false;
    out = p;
    return true;
}

std::string FormatPosition(const CPackedPosition& p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d", p.x, p.y);
    return text;
}

// Rows are 15 pixels high and start at y 20, so y 290 gives (290 - 20) / 15 = 18. Because of the
// rounding, y 6 to 19 also count as row 0; from y 5 upwards on the page the result is -1.
int OverlayListRow(int y)
{
    const int row = (y - 20) / 15;  // rounded towards zero
    return row < 0 ? -1 : row;
}

// Maps list items to record slots: 3 to 17 become 0 to 14, 22 becomes 15 and 23 to 27 become 16 to
// 20. Items 18 to 21 are the red lines, which have no slot because they belong to a step, not to a
// camera picture.
int OverlayRecordIndex(int item)
{
    if (item >= 3 && item <= 17)
        return item - 3;
    if (item == 22)
        return 15;
    if (item >= 23 && item <= 27)
        return 16 + item - 23;
    return -1;
}

int OverlayRedLine(int item) { return item >= 18 && item <= 21 ? item - 17 : 0; }

CPictureOverlays::CPictureOverlays(CCameraAdjustmentStepMachine* owner)
    : m_CameraLetter(kOverlaySteps, 0), m_CameraCenter(kOverlaySteps), m_pControle(owner)
{
    std::string program;
    if (GetPictureBase(program))
        m_szInstalledFolder = program + "Lensguide/";
    const fs::path& data = qln::environment::GetProgramDataFolder();
    if (!data.empty())
        m_szDataFolder = (data / "Lensguide").string() + "/";
    // Comes after both folders are set, since it builds the ini path from them.
    SelectPictureSet(0);
}

CPictureOverlays::~CPictureOverlays() = default;

// Forgets all cached values so that the next access reads the ini again. The records are replaced,
// so pointers obtained from GetCameraRecord before this call are no longer valid.
void CPictureOverlays::Reset()
{
    for (auto& record : m_pCameraPic)
        record = std::make_unique<CCameraPicRecord>();
    std::fill(m_CameraLetter.begin(), m_CameraLetter.end(), 0);
    std::fill(m_CameraCenter.begin(), m_CameraCenter.end(), CPackedPosition{});
    m_iFailLoggedStep = -1;
}

void CPictureOverlays::SelectPictureSet(int set)
{
    m_szFileName = set == 1 ? "CAMERA_3418K207.ini" : "CAMERA_5093J_INS_07.ini";
    // These texts are both the names shown for items 23 to 27 and the ini keys of their positions,
    // so changing one also changes which entry is read.
    m_szSpecial = {"Cylinder Shaped Nut", set == 1 ? "Adjustment Key Lock Screw" : "txtSpecial_2", "txtSpecial_3",
                   "txtSpecial_4", "txtSpecial_5"};
    m_szIniPath = InstalledPath().substr(0, 259);
    Reset();
}

void CPictureOverlays::SetFolders(const std::string& installed, const std::string& data)
{
    m_szInstalledFolder = installed;
    m_szDataFolder = data;
    m_szIniPath = InstalledPath().substr(0, 259);
    Reset();
}

std::string CPictureOverlays::InstalledPath() const { return m_szInstalledFolder + m_szFileName; }
std::string CPictureOverlays::DataPath() const
{
    return m_szDataFolder.empty() ? std::string() : m_szDataFolder + m_szFileName;
}
// The data folder's file replaces the installed one as a whole as soon as it exists; keys missing
// from it are not looked up in the installed file.
std::string CPictureOverlays::ReadPath() const
{
    std::error_code ec;
    const std::string data = DataPath();
    if (!data.empty() && fs::is_regular_file(data, ec))
        return data;
    return InstalledPath();
}

std::string CPictureOverlays::Read(const std::string& section, const std::string& key, const std::string& def) const
{
    return plat::ini::GetString(section, key, def, ReadPath());
}

bool CPictureOverlays::Write(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string data = DataPath();
    std::error_code ec;
    bool ok = !data.empty();
    if (ok && !fs::exists(data, ec)) {
        // The first write of the editor: the installed file's copy in the
        // data folder, which is written from now on.
        fs::create_directories(fs::path(data).parent_path(), ec);
        const std::string installed = InstalledPath();
        // If the copy fails, the write is skipped; a data file holding just the new key would
        // otherwise hide all installed positions. Without an installed file, ok stays true and the
        // write goes ahead.
        if (fs::is_regular_file(installed, ec))
            ok = fs::copy_file(installed, data, fs::copy_options::none, ec);
    }
    if (ok)
        ok = plat::ini::WriteString(section.c_str(), key.c_str(), value.c_str(), data);
    if (!ok)
        LogLine("Could not write %s = %s of the picture overlays (step %d)", key, value, m_iStep);
    return ok;
}

std::string CPictureOverlays::KeyOf(int recordIndex) const
{
    if (recordIndex >= 0 && recordIndex < 16)
        return kPhotoKeys[recordIndex];
    if (recordIndex >= 16 && recordIndex < kPhotoPositions)
        return m_szSpecial[static_cast<size_t>(recordIndex - 16)];
    return {};
}

// Returns the step's letter from the cache, where 0 means not read yet, or reads it together with
// the picture center. A missing, empty or "0" entry gives 0 and leaves the center unread.
char CPictureOverlays::GetCameraLetter()
{
    if (!StepInTable())
        return 0;
    char& letter = m_CameraLetter[static_cast<size_t>(m_iStep)];
    if (letter != 0)
        return letter;
    const std::string stepName = GetStepName(m_iStep);
    const std::string value = Read(stepName, "CameraPic", "0");
    if (value.empty() || value[0] == '0') {
        // Asked again on the next call; logged once per step and page.
        if (m_iFailLoggedStep != m_iStep) {
            m_iFailLoggedStep = m_iStep;
            LogLine("Read Camera Letter Failed txtStep = '%s'   Camera %s  m_iStep = %d", stepName, value, m_iStep);
        }
        return 0;
    }
    letter = value[0];
    const std::string center = Read(stepName, "CameraCenter", "0,0");
    ParsePosition(center, m_CameraCenter[static_cast<size_t>(m_iStep)]);
    char line[512];
    std::snprintf(line, sizeof line, "txtStep = '%s'   txtResult = '%s'  Camera %c", stepName.c_str(), center.c_str(),
                  letter);
    Log_Msg(line);
    return letter;
}

// Loads the record on first use and returns null for letters outside A to G, including 0. All
// steps with the same letter share the record, which stays owned by m_pCameraPic.
CCameraPicRecord* CPictureOverlays::GetCameraRecord(char letter)
{
    if (letter < 'A' || letter > 'G')
        return nullptr;
    CCameraPicRecord* record = m_pCameraPic[static_cast<size_t>(letter - 'A')].get();
    if (!record->loaded) {
        const std::string section = std::string("CameraPic_") + letter;
        for (int i = 0; i < kPhotoPositions; ++i)
            ParsePosition(Read(section, KeyOf(i), "0,0"), record->pos[static_cast<size_t>(i)]);
        record->loaded = true;
    }
    return record;
}

CPackedPosition CPictureOverlays::StepCenter() const
{
    return StepInTable() ? m_CameraCenter[static_cast<size_t>(m_iStep)] : CPackedPosition{};
}

// Returns the packed page position, or 0 when there is nothing to show. It takes the letter from
// the cache without reading it, so even red lines give 0 until GetCameraLetter has succeeded for
// the step. With center 400,300 and offset -20,15 the result is 380,315.
uint64_t CPictureOverlays::GetItemPosition(int item, int option)
{
    if (!StepInTable())
        return 0;
    const CCameraPicRecord* record = GetCameraRecord(m_CameraLetter[static_cast<size_t>(m_iStep)]);
    if (!record)
        return 0;
    CPackedPosition offset;
    if (const int index = OverlayRecordIndex(item); index >= 0) {
        offset = record->pos[static_cast<size_t>(index)];
    } else if (const int line = OverlayRedLine(item); line > 0) {
        char key[32];
        std::snprintf(key, sizeof key, "RedLine_%d_%s", line, option == 1 ? "Start" : "Dot");
        ParsePosition(Read(GetStepName(m_iStep), key, "0,0"), offset);
        // A line's start is stored as a page position, so it is returned before the center is
        // added; its dot is an offset like the parts.
        if (option == 1)
            return offset.Packed();
    } else {
        return 0;
    }
    if (!offset.IsPlaced())
        return 0;
    const CPackedPosition center = StepCenter();
    return CPackedPosition{center.x + offset.x, center.y + offset.y}.Packed();
}

std::string CPictureOverlays::GetItemName(int item) const
{
    switch (item) {
    case 0:
        return "Toggle Camera Pic";
    case 1:
        return "CameraCenter";
    case 2:
        return "CameraCenter_Offset";
    default:
        break;
    }
    if (const int line = OverlayRedLine(item))
        return "RedLine_" + std::to_string(line);
    const int index = OverlayRecordIndex(item);
    return index >= 0 ? KeyOf(index) : std::string("default");
}

std::string CPictureOverlays::GetOption1Name(int item) const
{
    if (item < 0 || item >= kOverlayItemCount)
        return "default";
    return IsRedLineItem(item) ? "Start" : "Option 1";
}

std::string CPictureOverlays::GetOption2Name(int item) const
{
    if (item < 0 || item >= kOverlayItemCount)
        return "default";
    return IsRedLineItem(item) ? "Dot" : "Option 2";
}

// A click outside the rows keeps the current selection. On a red line row, x below 180 selects the
// start and anything further right the dot.
void CPictureOverlays::SelectItemFromList(uint64_t click)
{
    const CPackedPosition p = CPackedPosition::FromPacked(click);
    const int row = OverlayListRow(p.y);
    if (IsRedLineItem(row))
        m_bStartOption = p.x < 180;
    if (row >= 0 && row < kOverlayItemCount)
        m_iItem = row;
}

// Stores the click for the selected item, in memory first where a cache exists and then in the
// ini. When the write fails, the result is false but the cached value stays changed until Reset.
bool CPictureOverlays::PlaceItem(uint64_t click)
{
    if (!StepInTable())
        return false;
    const CPackedPosition p = CPackedPosition::FromPacked(click);
    const size_t step = static_cast<size_t>(m_iStep);
    const std::string stepName = GetStepName(m_iStep);
    // Also loads the step's center if needed, which the offsets below are measured from.
    const char letter = GetCameraLetter();
    CPackedPosition& center = m_CameraCenter[step];
    if (m_iItem == 0) {
        // Steps through A to G and back to A; a step without a valid letter starts at A.
        const char next = (letter < 'A' || letter >= 'G') ? 'A' : static_cast<char>(letter + 1);
        m_CameraLetter[step] = next;
        if (center.x == 0 && center.y == 0)
            center = {400, 300};
        return Write(stepName, "CameraPic", std::string(1, next));
    }
    if (m_iItem == 1) {
        const qln::lensguide::CBlend* picture =
            m_pControle && letter ? m_pControle->GetCameraPicture(letter) : nullptr;
        if (!picture)
            return false;
        const int w = picture->m_iWidth;
        const int h = picture->m_iHeight;
        const int pageW = m_pControle->m_iPageWidth;
        const int pageH = m_pControle->m_iPageHeight;
        CPackedPosition c = p;
        // Moves the center so that the picture stays on the page. With a width of 200 on a page of
        // 800, x 50 becomes 100 and x 750 becomes 699. For a picture wider than the page the right
        // edge decides, as it is tested last.
        if (c.x - w / 2 < 0)
            c.x = w / 2;
        if (c.x + w / 2 >= pageW)
            c.x = pageW - w / 2 - 1;
        if (c.y - h / 2 < 0)
            c.y = h / 2;
        if (c.y + h / 2 >= pageH)
            c.y = pageH - h / 2 - 1;
        center = c;
        return Write(stepName, "CameraCenter", FormatPosition(c));
    }
    // The reverse of GetItemPosition: a click at 380,315 with center 400,300 is stored as -20,15.
    const CPackedPosition offset{p.x - center.x, p.y - center.y};
    if (const int index = OverlayRecordIndex(m_iItem); index >= 0) {
        CCameraPicRecord* record = GetCameraRecord(letter);
        if (!record)
            return false;
        // Changes the shared record, so the part moves in every step that shows this camera
        // picture.
        record->pos[static_cast<size_t>(index)] = offset;
        return Write(std::string("CameraPic_") + letter, KeyOf(index), FormatPosition(offset));
    }
    if (const int line = OverlayRedLine(m_iItem)) {
        char key[32];
        std::snprintf(key, sizeof key, "RedLine_%d_%s", line, m_bStartOption ? "Start" : "Dot");
        // Red lines go into the step's own section and are not cached; GetItemPosition reads them
        // from the file each time.
        return Write(stepName, key, FormatPosition(m_bStartOption ? p : offset));
    }
    return false;  // item 2 and unknown items
}

}  // namespace lensguide
