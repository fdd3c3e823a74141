/*
 * Moves linearity tables and scaling values between the host and the scanner through buffer reads
 * and writes, all numbers big-endian. CLinearity packs or unpacks the table of all cameras in one
 * transfer. CScaling picks a buffer and an offset by axis and CorrectionType; user values are
 * numbered items in the same buffer that the linearity table uses. The percent methods convert and
 * hand over to the thousandths methods, which make that choice. A failed read leaves the caller's
 * result untouched, so the returned code has to be checked before the value is used.
 */
#include "calport/CLinearity.h"

#include <stdexcept>
#include <string>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "lowlevel/pipedriver/big_endian.h"

namespace {
// What goes through this buffer starts with a two-byte item number, so the linearity table and the
// user scaling of both axes can share one buffer id.
constexpr uint8_t kItemBuffer = 0xEB;
constexpr uint16_t kLinearityItem = 0x001F;
constexpr uint16_t kUserXItem = 0x0007;
constexpr uint16_t kUserYItem = 0x0008;
// An entry takes 4 bytes in the transfer: two signed 16-bit numbers, first and then second.
constexpr size_t kCameraBytes = CLinearity::IndexCount * CLinearity::ColorCount * 4;
constexpr int kInvalidCorrectionType = 1187;

using qln::lowlevel::pipedriver::ReadBe16Signed;
using qln::lowlevel::pipedriver::ReadBe32Signed;
using qln::lowlevel::pipedriver::WriteBe16;
using qln::lowlevel::pipedriver::WriteBe32;
int InvalidType() { return static_cast<int>(ToQlnResult(kInvalidCorrectionType)); }
}  // namespace

// The size of the table on entry decides how many cameras are read, so the caller has to size it
// beforehand.
int CLinearity::Get(Table& table)
{
    if (table.empty())
        return kCalportParameterError;
    std::vector<uint8_t> data(2 + kCameraBytes * table.size(), 0);
    // The item number goes into the buffer even for a read; the entries are then taken from byte 2
    // on.
    WriteBe16(data.data(), kLinearityItem);
    const int result = m_scanner.ScanReadBuffer(data.data(), 1, kItemBuffer, 0, static_cast<uint32_t>(data.size()));
    if (result != 0)
        return result;
    const uint8_t* p = data.data() + 2;
    for (Camera& camera : table)
        for (auto& index : camera)
            for (Entry& e : index) {
                e.first = ReadBe16Signed(p);
                e.second = ReadBe16Signed(p + 2);
                p += 4;
            }
    return 0;
}

int CLinearity::Set(const Table& table)
{
    if (table.empty())
        return kCalportParameterError;
    std::vector<uint8_t> data(2 + kCameraBytes * table.size(), 0);
    WriteBe16(data.data(), kLinearityItem);
    uint8_t* p = data.data() + 2;
    // The nesting camera, index, colour is the byte order of the transfer and has to stay the same
    // as in Get.
    for (const Camera& camera : table)
        for (const auto& index : camera)
            for (const Entry& e : index) {
                // The cast keeps the bits of a negative number: -2 goes out as FF FE and is read
                // back as -2.
                WriteBe16(p, static_cast<uint16_t>(e.first));
                WriteBe16(p + 2, static_cast<uint16_t>(e.second));
                p += 4;
            }
    return m_scanner.ScanWriteBuffer(data.data(), 1, kItemBuffer, 0, static_cast<uint32_t>(data.size()));
}

bool CLinearity::IsDefault(const Table& table)
{
    for (const Camera& camera : table)
        for (int i = 1; i < IndexCount - 1; ++i)
            for (const Entry& e : camera[i])
                if (e.first != 0 || e.second != 0)
                    return false;
    return true;
}

int CLinearity::IsDefault(bool& isDefault, int cameras)
{
    if (cameras < 1)
        return kCalportParameterError;
    Table table(static_cast<size_t>(cameras));
    const int result = Get(table);
    if (result == 0)
        isDefault = IsDefault(table);
    return result;
}

// Index 0 is skipped, so element 0 of the result is index 1 and the result has IndexCount - 1
// entries. A camera or colour out of range is logged and gives an empty vector.
std::vector<CLinearity::Entry> CLinearity::Extract(const Table& table, int camera, int colour)
{
    if (camera < 0 || camera >= static_cast<int>(table.size())) {
        Log_Msg_Int("ERROR, camera", camera);
        return {};
    }
    if (colour < 0 || colour >= ColorCount) {
        Log_Msg_Int("ERROR, color", colour);
        return {};
    }
    std::vector<Entry> entries;
    for (int i = 1; i < IndexCount; ++i)
        entries.push_back(table[static_cast<size_t>(camera)][i][colour]);
    return entries;
}

int CScaling::GetItem(uint16_t item, int& value)
{
    // Two bytes of item number and four bytes of value.
    uint8_t data[6] = {};
    WriteBe16(data, item);
    const int result = m_scanner.ScanReadBuffer(data, 1, kItemBuffer, 0, sizeof data);
    if (result == 0)
        value = ReadBe32Signed(data + 2);
    return result;
}

int CScaling::SetItem(uint16_t item, int value)
{
    uint8_t data[6];
    WriteBe16(data, item);
    WriteBe32(data + 2, static_cast<uint32_t>(value));
    return m_scanner.ScanWriteBuffer(data, 1, kItemBuffer, 0, sizeof data);
}

// Serves two types: offset 0 holds the calibration value and offset 4 the one for Other, as
// GetX_ThousandsOfAPercent passes them.
int CScaling::GetX_ThousandsOfAPercent_Other(int& value, uint32_t offset)
{
    uint8_t data[4] = {};
    const int result = m_scanner.ScanReadBuffer(data, 1, 3, offset, sizeof data);
    if (result == 0)
        value = ReadBe32Signed(data);
    return result;
}

int CScaling::GetX_ThousandsOfAPercent_User(int& value) { return GetItem(kUserXItem, value); }
int CScaling::SetX_ThousandsOfAPercent_User(int value) { return SetItem(kUserXItem, value); }
int CScaling::GetY_ThousandsOfAPercent_User(int& value) { return GetItem(kUserYItem, value); }
int CScaling::SetY_ThousandsOfAPercent_User(int value) { return SetItem(kUserYItem, value); }

int CScaling::SetX_ThousandsOfAPercent_Calibration(int value)
{
    uint8_t data[4];
    WriteBe32(data, static_cast<uint32_t>(value));
    return m_scanner.ScanWriteBuffer(data, 1, 3, 0, sizeof data);
}

int CScaling::GetX_ThousandsOfAPercent(int& value, CorrectionType type)
{
    switch (type) {
    case Other: return GetX_ThousandsOfAPercent_Other(value, 4);
    case Calibration: return GetX_ThousandsOfAPercent_Other(value, 0);
    case User: return GetX_ThousandsOfAPercent_User(value);
    }
    // Reached when type holds a number outside the three enumerators.
    return InvalidType();
}

int CScaling::SetX_ThousandsOfAPercent(int value, CorrectionType type)
{
    switch (type) {
    case Calibration: return SetX_ThousandsOfAPercent_Calibration(value);
    case User: return SetX_ThousandsOfAPercent_User(value);
    // Other can be read for X but not written, so it ends here.
    default: return InvalidType();
    }
}

int CScaling::GetY_ThousandsOfAPercent(int& value, CorrectionType type)
{
    switch (type) {
    // The calibration value for Y is the first entry of the per-mode list, so a list of one is
    // read. The Set counterpart writes just that entry.
    case Calibration: {
        int first = 0;
        const int result = GetY_PerMode_ThousandsOfAPercent(&first, 1);
        if (result == 0)
            value = first;
        return result;
    }
    case User: return GetY_ThousandsOfAPercent_User(value);
    default: return InvalidType();
    }
}

int CScaling::SetY_ThousandsOfAPercent(int value, CorrectionType type)
{
    switch (type) {
    case Calibration: return SetY_PerMode_ThousandsOfAPercent(&value, 1);
    case User: return SetY_ThousandsOfAPercent_User(value);
    default: return InvalidType();
    }
}

int CScaling::GetX_Percent(double& value, CorrectionType type)
{
    int thousandths = 0;
    const int result = GetX_ThousandsOfAPercent(thousandths, type);
    // 100250 thousandths become 100.25 percent.
    if (result == 0)
        value = thousandths / 1000.0;
    return result;
}

int CScaling::GetY_Percent(double& value, CorrectionType type)
{
    int thousandths = 0;
    const int result = GetY_ThousandsOfAPercent(thousandths, type);
    if (result == 0)
        value = thousandths / 1000.0;
    return result;
}

namespace {

// The scanner keeps thousandths of a percent in 32 bits; a value beyond
// them, or no number, has no thousandths to write.
bool Thousandths(double percent, int& value)
{
    const double thousandths = percent * 1000;
    // The test is negated because every comparison with NaN is false; asking for values outside
    // the range instead would let NaN through to the cast, where its result is undefined.
    if (!(thousandths > -2147483648.0 && thousandths < 2147483648.0)) {
        Log_Msg("CScaling: the scaling " + std::to_string(percent) + " % is beyond what the scanner keeps");
        return false;
    }
    // The cast cuts toward zero: 1.2345 percent is 1234.5 thousandths and is written as 1234.
    value = static_cast<int>(thousandths);
    return true;
}

}  // namespace

int CScaling::SetX_Percent(double value, CorrectionType type)
{
    int thousandths = 0;
    if (!Thousandths(value, thousandths))
        return kCalportParameterError;
    return SetX_ThousandsOfAPercent(thousandths, type);
}

int CScaling::SetY_Percent(double value, CorrectionType type)
{
    int thousandths = 0;
    if (!Thousandths(value, thousandths))
        return kCalportParameterError;
    return SetY_ThousandsOfAPercent(thousandths, type);
}

int CScaling::GetY_PerMode_ThousandsOfAPercent(int* values, int count)
{
    // Checked before the cast to size_t, which would turn a negative count into a huge size.
    if (count < 0)
        throw std::length_error("CScaling: negative mode count");
    std::vector<uint8_t> data(4 * static_cast<size_t>(count), 0);
    const int result = m_scanner.ScanReadBuffer(data.data(), 1, 0, 0, static_cast<uint32_t>(data.size()));
    // The modes follow each other without a header, 4 bytes each: mode 2 starts at byte 8. values
    // needs room for count numbers.
    if (result == 0)
        for (int i = 0; i < count; ++i)
            values[i] = ReadBe32Signed(data.data() + 4 * i);
    return result;
}

int CScaling::SetY_PerMode_ThousandsOfAPercent(const int* values, int count)
{
    if (count < 0)
        throw std::length_error("CScaling: negative mode count");
    std::vector<uint8_t> data(4 * static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
        WriteBe32(data.data() + 4 * i, static_cast<uint32_t>(values[i]));
    return m_scanner.ScanWriteBuffer(data.data(), 1, 0, 0, static_cast<uint32_t>(data.size()));
}

// Remember has to return 0 before Restore is of use: Restore writes whatever m_calibrationX holds,
// and a failed read does not change it.
int CScaling::RememberCalibrationX() { return GetX_ThousandsOfAPercent_Other(m_calibrationX, 0); }
int CScaling::RestoreCalibrationX() { return SetX_ThousandsOfAPercent_Calibration(m_calibrationX); }
