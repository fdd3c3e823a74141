/*
 * Translates the data of a calibration sheet label to and from a grid of cell values, in which a
 * cell below the threshold is a 1 bit. GetItem and SetItem handle single items of 16 data bits and
 * 4 check bits; the other readers and writers build numbers, Lab colours and text on these two.
 * Version and flags decide which further fields exist, so decoding reads them ahead of the fields
 * that depend on them. Decoding goes on after a failed field and keeps a result for each, whereas
 * writing stops at the first failure.
 */
#include "colourstitchlens/SheetBarCode.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <map>

#include "platform/notify.h"

namespace {

// Item numbers on the label. Each Lab colour takes three items in a row, so white fills 3 to 5 and
// black 6 to 8. The name takes one item per character, 22 to 29, while the batch puts two
// characters into each of its three.
constexpr int kVersionItem = 2;
constexpr int kWhiteItem = 3;
constexpr int kBlackItem = 6;
constexpr int kFlagsItem = 9;
constexpr int kIdItem = 10;
constexpr int kKindItem = 13;
constexpr int kIt8Item = 22;
constexpr int kIt8Chars = 8;
constexpr int kBatchChars = 6;

const char* const kNoticeCaption = "Calibration sheet label";

// The text before the first '.'; the whole text when it has none or starts
// with one.
std::string StemOf(const std::string& text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0)
        return text;
    return text.substr(0, dot);
}

// A character of a name item: the low byte, negative when the high byte has
// its sign bit.
char NameCharOf(uint8_t high, uint8_t low)
{
    const int value = (high & 0x80) ? -static_cast<int>(low) : static_cast<int>(low);
    return static_cast<char>(value);
}

// The file name goes into a path of the colour calibration: only letters,
// digits, '_' and '-' before the extension.
bool IsSafeIt8Name(const std::string& name)
{
    static const std::string ext = ".it8";
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    for (size_t i = 0; i + ext.size() < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // std::isalnum depends on the locale and may accept letters above 127, so those are
        // refused separately.
        if (!(std::isalnum(c) || c == '_' || c == '-') || c > 127)
            return false;
    }
    return true;
}

}  // namespace

CSheetBarCode::CSheetBarCode()
{
    Clear();
}

// Half the threshold reads as a 1 bit and threshold + 1 as a 0 bit. Of the label's fields only
// m_wFlags is reset; version, colours and names keep their values.
void CSheetBarCode::Clear()
{
    const int dark = m_iThreshold / 2;
    const int light = m_iThreshold + 1;
    for (int row = 0; row < kRows; ++row) {
        const bool frame = row == 0 || row == 1 || row == 18 || row == 19;
        for (int col = 0; col < kColumns; ++col)
            m_iCell[row][col] = frame ? dark : light;
    }
    m_wFlags = 0;
}

// Items run down the rows first and then continue in the next block of cells. high and low are
// filled even when the check fails, so callers must go by the result.
bool CSheetBarCode::GetItem(int item, uint8_t& high, uint8_t& low) const
{
    high = 0;
    low = 0;
    if (item < 0 || item >= kItems)
        return false;
    const int* cells = &m_iCell[item % kRows][kCellsPerItem * (item / kRows)];
    int dark = 0;
    unsigned data = 0;
    for (int i = 0; i < 16; ++i) {
        const bool bit = cells[i] < m_iThreshold;
        data = (data << 1) | (bit ? 1u : 0u);
        dark += bit ? 1 : 0;
    }
    int check = 0;
    for (int i = 16; i < kCellsPerItem; ++i)
        check = (check << 1) | (cells[i] < m_iThreshold ? 1 : 0);
    high = static_cast<uint8_t>(data >> 8);
    low = static_cast<uint8_t>(data & 0xFF);
    // The check bits hold the number of dark data cells minus 1, so that 16 still fits into four
    // bits. For the data 0x0105 three cells are dark, check is 2 and v is 3. With all check cells
    // light v is 1, which is accepted for any count.
    const int v = 1 + check;
    return v == 1 || v == dark;
}

bool CSheetBarCode::GetItemDouble(int item, double& value) const
{
    uint8_t high = 0;
    uint8_t low = 0;
    if (!GetItem(item, high, low))
        return false;
    // Sign and magnitude with 8 fraction bits: high 0x85 and low 0x80 give 5 + 128 / 256, negated
    // to -5.5.
    const double magnitude = static_cast<double>(high & 0x7F) + static_cast<double>(low) / 256.0;
    value = (high & 0x80) ? -magnitude : magnitude;
    return true;
}

bool CSheetBarCode::GetItemInt(int item, bool isSigned, int& value) const
{
    uint8_t high = 0;
    uint8_t low = 0;
    if (!GetItem(item, high, low))
        return false;
    // The top bit is a plain sign, not two's complement: 0x81 and 0x02 read as -(1 * 256 + 2) =
    // -258 when signed and as 129 * 256 + 2 = 33026 otherwise.
    if (isSigned && (high & 0x80))
        value = -((high & 0x7F) * 256 + low);
    else
        value = high * 256 + low;
    return true;
}

// An unreadable version leaves m_iVersion at 0, so the later readers treat the label as one
// without flags, sheet id, batch and kind.
bool CSheetBarCode::ReadVersion()
{
    m_iVersion = 0;
    int version = 0;
    if (!GetItemInt(kVersionItem, true, version)) {
        m_bVersionOk = false;
        return false;
    }
    m_iVersion = version;
    m_bVersionOk = version > 0;
    return m_bVersionOk;
}

bool CSheetBarCode::ReadLab(int firstItem, double lab[3])
{
    for (int i = 0; i < 3; ++i)
        lab[i] = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (!GetItemDouble(firstItem + i, lab[i]))
            return false;
    }
    return true;
}

bool CSheetBarCode::ReadWhiteLab()
{
    m_bWhiteOk = ReadLab(kWhiteItem, m_dWhiteLab);
    return m_bWhiteOk;
}

bool CSheetBarCode::ReadBlackLab()
{
    m_bBlackOk = ReadLab(kBlackItem, m_dBlackLab);
    return m_bBlackOk;
}

bool CSheetBarCode::ReadFlags()
{
    m_wFlags = 0;
    if (m_iVersion <= 2) {
        m_bFlagsOk = true;
        return true;
    }
    uint8_t high = 0;
    uint8_t low = 0;
    m_bFlagsOk = GetItem(kFlagsItem, high, low);
    if (!m_bFlagsOk)
        return false;
    // A first name character that is neither zero nor a blank overrides the flag, so
    // ReadIt8RefFile still reads a name that is present.
    if (low & kFlagNoIt8Name) {
        uint8_t nameHigh = 0;
        uint8_t nameLow = 0;
        if (GetItem(kIt8Item, nameHigh, nameLow) && nameLow != 0 && nameLow != ' ')
            low = static_cast<uint8_t>(low & ~kFlagNoIt8Name);
    }
    m_wFlags = static_cast<uint16_t>(high * 256 + low);
    return true;
}

bool CSheetBarCode::ReadSheetId()
{
    m_iSheetIdSec = 0;
    m_iSheetIdNo = 0;
    if (m_iVersion <= 5 || !(m_wFlags & kFlagSheetId)) {
        // Not on the label: nothing to read.
        m_bSheetIdOk = true;
        return true;
    }
    uint8_t h10 = 0, l10 = 0, h11 = 0, l11 = 0;
    // These two items are read raw because their four bytes form one 32-bit value, highest byte
    // first; a signed GetItemInt would take the top bit of each for a minus.
    const bool ok10 = GetItem(kIdItem, h10, l10);
    const bool ok11 = GetItem(kIdItem + 1, h11, l11);
    int number = 0;
    const bool ok12 = GetItemInt(kIdItem + 2, true, number);
    m_bSheetIdOk = ok10 && ok11 && ok12;
    if (!m_bSheetIdOk)
        return false;
    const uint32_t seconds = static_cast<uint32_t>(h10) << 24 | static_cast<uint32_t>(l10) << 16 |
                             static_cast<uint32_t>(h11) << 8 | static_cast<uint32_t>(l11);
    m_iSheetIdSec = static_cast<int32_t>(seconds);
    m_iSheetIdNo = number;
    return true;
}

// The batch uses the same items 10 to 12 as the sheet id, and the flags tell what a label carries.
// A zero byte ends the text for the following items too. The padding of WriteBatch is kept, so
// "AB" comes back with four blanks after it.
bool CSheetBarCode::ReadBatch()
{
    m_strBatch.clear();
    if (m_iVersion <= 6 || !(m_wFlags & kFlagBatch)) {
        m_bBatchOk = true;
        return true;
    }
    std::string text;
    bool ended = false;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        uint8_t high = 0;
        uint8_t low = 0;
        if (!GetItem(kIdItem + i, high, low)) {
            ok = false;
            continue;
        }
        for (const uint8_t c : {high, low}) {
            if (c == 0)
                ended = true;
            if (!ended)
                text.push_back(static_cast<char>(c));
        }
    }
    m_bBatchOk = ok;
    if (ok)
        m_strBatch = text;
    return ok;
}

bool CSheetBarCode::ReadSheetKind()
{
    m_iSheetKind = 0;
    m_bKindOk = false;
    if (m_iVersion <= 7)
        return false;
    int kind = 0;
    if (!GetItemInt(kKindItem, true, kind) || kind < 0)
        return false;
    m_iSheetKind = kind;
    m_bKindOk = true;
    return true;
}

bool CSheetBarCode::ReadIt8RefFile()
{
    m_strIt8RefFile.clear();
    m_bIt8Ok = false;
    if (m_iVersion > 2 && (m_wFlags & kFlagNoIt8Name)) {
        m_bIt8Ok = true;
        return true;
    }
    std::string name;
    // Version 1 labels carry a number in item 9 instead of characters, and it selects one of three
    // fixed names.
    if (m_iVersion == 1) {
        int kind = 0;
        if (!GetItemInt(kFlagsItem, true, kind))
            return false;
        name = kind == 13 ? "k31207xx.it8" : kind == 18 ? "k31384xx.it8" : "k31466xx.it8";
    } else {
        char chars[kIt8Chars] = {};
        for (int i = 0; i < kIt8Chars; ++i) {
            uint8_t high = 0;
            uint8_t low = 0;
            if (!GetItem(kIt8Item + i, high, low))
                return false;
            chars[i] = NameCharOf(high, low);
        }
        // A '.' as the eighth character is already the dot of the extension: "k31466x." becomes
        // "k31466x.it8". Otherwise the name ends at the first blank or zero, so blanks alone give
        // ".it8", which IsSafeIt8Name refuses.
        if (chars[kIt8Chars - 1] == '.') {
            name.assign(chars, kIt8Chars);
            name += "it8";
        } else {
            for (const char c : chars) {
                if (c == ' ' || c == 0)
                    break;
                name.push_back(c);
            }
            name += ".it8";
        }
    }
    if (!IsSafeIt8Name(name))
        return false;
    m_strIt8RefFile = name;
    m_bIt8Ok = true;
    return true;
}

bool CSheetBarCode::DecodeSheetBarCode()
{
    ReadVersion();
    ReadWhiteLab();
    ReadBlackLab();
    ReadFlags();
    ReadSheetId();
    ReadBatch();
    ReadSheetKind();
    ReadIt8RefFile();
    // m_bKindOk is left out of the result: ReadSheetKind returns false for labels up to version 7,
    // which can decode successfully all the same.
    return m_bWhiteOk && m_bBlackOk && m_bVersionOk && m_bFlagsOk && m_bSheetIdOk && m_bBatchOk && m_bIt8Ok;
}

bool CSheetBarCode::SetItem(int item, uint8_t high, uint8_t low)
{
    if (item < 0 || item >= kItems)
        return false;
    // Zero data would have a dark count of 0 and a check of -1, which four bits cannot hold, so it
    // is stored as 1. An integer 0 therefore reads back as 1, and 0.0 as 1 / 256.
    if (high == 0 && low == 0)
        low = 1;
    const int dark = m_iThreshold / 2;
    const int light = m_iThreshold + 1;
    int* cells = &m_iCell[item % kRows][kCellsPerItem * (item / kRows)];
    const unsigned data = static_cast<unsigned>(high) << 8 | low;
    for (int i = 0; i < 16; ++i)
        cells[i] = (data >> (15 - i)) & 1u ? dark : light;
    const int check = std::popcount(data) - 1;
    for (int i = 0; i < 4; ++i)
        cells[16 + i] = (check >> (3 - i)) & 1 ? dark : light;
    return true;
}

bool CSheetBarCode::SetItemDouble(int item, double value)
{
    if (!std::isfinite(value))
        return false;
    const bool negative = value < 0.0;
    const double magnitude = std::fabs(value);
    if (magnitude >= 128.0)
        return false;
    // The fraction is cut off, not rounded: 5.7 gives 5 and 0.7 * 256 = 179.2, stored as 179,
    // which reads back as about 5.699. A minus adds 128 to the whole part, which is why magnitudes
    // from 128 on are refused.
    const int whole = static_cast<int>(magnitude);
    const int fraction = static_cast<int>((magnitude - whole) * 256.0);
    return SetItem(item, static_cast<uint8_t>(whole + (negative ? 128 : 0)), static_cast<uint8_t>(fraction));
}

bool CSheetBarCode::SetItemInt(int item, int value)
{
    const bool negative = value < 0;
    const long magnitude = std::labs(static_cast<long>(value));
    // Beside the sign bit, 15 bits are left for the magnitude.
    if (magnitude > 32767)
        return false;
    return SetItem(item, static_cast<uint8_t>(magnitude / 256 + (negative ? 128 : 0)),
                   static_cast<uint8_t>(magnitude % 256));
}

bool CSheetBarCode::WriteVersion()
{
    return SetItemInt(kVersionItem, m_iVersion);
}

bool CSheetBarCode::WriteLab(int firstItem, const double lab[3])
{
    for (int i = 0; i < 3; ++i) {
        if (!SetItemDouble(firstItem + i, lab[i]))
            return false;
    }
    return true;
}

bool CSheetBarCode::WriteWhiteLab()
{
    return WriteLab(kWhiteItem, m_dWhiteLab);
}

bool CSheetBarCode::WriteBlackLab()
{
    return WriteLab(kBlackItem, m_dBlackLab);
}

bool CSheetBarCode::WriteFlags()
{
    return SetItem(kFlagsItem, static_cast<uint8_t>(m_wFlags / 256), static_cast<uint8_t>(m_wFlags % 256));
}

bool CSheetBarCode::WriteSheetId()
{
    if (m_iVersion <= 5 || !(m_wFlags & kFlagSheetId))
        return true;
    const uint32_t seconds = static_cast<uint32_t>(m_iSheetIdSec);
    return SetItem(kIdItem, static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16)) &&
           SetItem(kIdItem + 1, static_cast<uint8_t>(seconds >> 8), static_cast<uint8_t>(seconds)) &&
           SetItemInt(kIdItem + 2, m_iSheetIdNo);
}

bool CSheetBarCode::WriteBatch()
{
    if (m_iVersion < 7 || !(m_wFlags & kFlagBatch))
        return true;
    std::string batch = StemOf(m_strBatch);
    if (batch.size() > static_cast<size_t>(kBatchChars)) {
        plat::Notify(plat::NotifyKind::Error, kNoticeCaption, "Error: Batch name is too long\nDo not print labels");
        return false;
    }
    // Padding to six characters fills all three items, so no character of an earlier batch remains
    // in the cells.
    batch.resize(kBatchChars, ' ');
    for (int i = 0; i < 3; ++i) {
        SetItem(kIdItem + i, static_cast<uint8_t>(batch[2 * i]), static_cast<uint8_t>(batch[2 * i + 1]));
    }
    return true;
}

bool CSheetBarCode::WriteSheetKind()
{
    if (m_iVersion <= 7)
        return true;
    return SetItemInt(kKindItem, m_iSheetKind);
}

bool CSheetBarCode::WriteIt8RefFile()
{
    if (m_wFlags & kFlagNoIt8Name)
        return true;
    std::string name = StemOf(m_strIt8RefFile);
    if (name.size() > static_cast<size_t>(kIt8Chars)) {
        plat::Notify(plat::NotifyKind::Error, kNoticeCaption, "Error: IT8 name is too long\nDo not print labels");
        return false;
    }
    name.resize(kIt8Chars, ' ');
    for (int i = 0; i < kIt8Chars; ++i) {
        // Characters above 127 are stored as sign and magnitude, which NameCharOf undoes: the byte
        // 0xE4 is -28 as a signed char and becomes 128 and 28.
        const int c = static_cast<signed char>(name[i]);
        if (c < 0)
            SetItem(kIt8Item + i, 128, static_cast<uint8_t>(-c));
        else
            SetItem(kIt8Item + i, 0, static_cast<uint8_t>(c));
    }
    return true;
}

bool CSheetBarCode::WriteAll()
{
    return WriteVersion() && WriteWhiteLab() && WriteBlackLab() && WriteFlags() && WriteBatch() && WriteSheetId() &&
           WriteSheetKind() && WriteIt8RefFile();
}

// The fields are taken over even when writing fails. The grid is not cleared here, so items that
// the version or the flags leave out keep their earlier cells; a reused object needs Clear first
// to drop them.
bool CSheetBarCode::SetLabel(const SheetLabelRecord& label)
{
    m_iVersion = label.iVersion;
    for (int i = 0; i < 3; ++i) {
        m_dWhiteLab[i] = label.dWhiteLab[i];
        m_dBlackLab[i] = label.dBlackLab[i];
    }
    m_wFlags = label.wFlags;
    m_strIt8RefFile = label.strIt8RefFile;
    m_strBatch = label.strBatch;
    m_iSheetIdSec = label.iSheetIdSec;
    m_iSheetIdNo = label.iSheetIdNo;
    m_iSheetKind = label.iSheetKind;
    return WriteAll();
}

// The lookup ignores case but needs the whole identifier: a part of it or added blanks give 0,
// which none of the listed kinds uses.
int SheetTypeByPartNumber(const std::string& identifier)
{
    static const std::map<std::string, int> kinds = {
        {"CHROMATILE", 1}, {"4317K262", 2},  {"4317K263", 3},  {"4317K318", 4},  {"8026R731", 5},
        {"8094K455", 6},   {"8131T586", 7},  {"8242T693", 8},  {"8242T694", 9},  {"8242T703", 10},
        {"9415M827", 11},  {"9415M828", 12}, {"9463T952", 13}, {"9463M377", 14}, {"8026R732", 15},
        {"8131T592", 16},  {"8131T593", 17}, {"8131T594", 18}, {"7308K266", 19},
    };
    std::string key = identifier;
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto it = kinds.find(key);
    return it == kinds.end() ? 0 : it->second;
}
