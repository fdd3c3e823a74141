// CScanner: the scanner settings a test remembers and puts back, storing to
// flash with a label, and the setting buffers and data types that are one
// transfer each.
#include "scanner/CScanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Sharedstate/Logger.h"
#include "QlnLowLevel.h"
#include "ScannerInternal.h"

using namespace scannerimpl;

namespace {

constexpr int kBackupFailed = 1034;
constexpr int kRestoreFailed = 1035;
constexpr int kInvalidField = 0x2400;

constexpr int kPositionBuffer = 11;
constexpr int kLightBuffer = 24;
constexpr int kLightBlock = 64;       // 8 bytes per camera A-H
constexpr int kPanchromaticBlock = 48;  // 6 bytes per camera A-H
constexpr int kMaxCameras = 8;
constexpr int kCorrectionType = 131;
constexpr int kFlashType = 253;
constexpr int kFlashLabelQualifier = 34;
constexpr int kFlashLabelReadQualifier = 5;
constexpr int kFlashLabelLength = 32;
constexpr int kUsageType = 130;
constexpr int kUsageLength = 256;
constexpr int kUsageLabelAt = 41;
constexpr int kSubCisHeader = 6;
constexpr int kSubCisBlockHead = 2;

// StoredVariables keeps its fields as Calport lays them out; the wrapper
// packs what it remembers besides the position into them: `setting` holds
// the buffer 9 byte (bits 0-7), the two bytes of buffer 2 (8-15, 16-23) and
// the correction-table byte (24-31); `settingFlags` bit 0 says the buffer 9/2
// values are valid, bit 1 the correction-table byte.
constexpr int32_t kPairValid = 0x01;
constexpr int32_t kCorrectionByteValid = 0x02;

uint8_t SettingByte(const StoredVariables& v, int index)
{
    return static_cast<uint8_t>(static_cast<uint32_t>(v.setting) >> (8 * index));
}

void SetSettingByte(StoredVariables& v, int index, uint8_t byte)
{
    uint32_t s = static_cast<uint32_t>(v.setting);
    s &= ~(0xFFu << (8 * index));
    s |= static_cast<uint32_t>(byte) << (8 * index);
    v.setting = static_cast<int32_t>(s);
}

// One copy per deliverable: the light currents (read once, written back by a
// restore) and buffer 25 with the resolution it was read at.
struct ProcessCopies {
    uint8_t lightCurrents[kLightBlock] = {};
    bool lightCurrentsValid = false;
    uint8_t buffer25[kPanchromaticBlock] = {};
    int buffer25Resolution = -1;
};

ProcessCopies& Copies()
{
    static ProcessCopies copies;
    return copies;
}

}  // namespace

// ---- remember and restore ----

int CScanner::RememberPosition()
{
    m_ErrorNo = 0;
    uint8_t value[4] = {};
    const int result = Rule(ScanFwd_ReadBuffer(m_hScanner, value, 1, kPositionBuffer, 0, 4));
    // Only a value the scanner gave is remembered: a failed read would later
    // restore a position of 0.
    if (result == 0) {
        m_StoredVariables.position = static_cast<int32_t>(BE32(value));
        m_StoredVariables.positionValid = true;
    }
    return result;
}

int CScanner::RestorePosition(bool useBuffer)
{
    if (!m_StoredVariables.positionValid) {
        m_ErrorNo = kRestoreFailed;
        return kRestoreFailed;
    }
    uint8_t value[4];
    PutBE32(value, static_cast<uint32_t>(m_StoredVariables.position));
    if (useBuffer)
        m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, value, 1, kPositionBuffer, 0, 4);
    else
        m_ErrorNo = ScanFwd_Send(m_hScanner, value, 4, kStatusType, 11);
    return m_ErrorNo;
}

int CScanner::RememberBuffer9And2()
{
    m_StoredVariables.settingFlags &= ~kPairValid;
    uint8_t nine = 0;
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, &nine, 1, 9, 0, 1)) != 0)
        return m_ErrorNo;
    SetSettingByte(m_StoredVariables, 0, nine);
    uint8_t two[2] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, two, 1, 2, 0, 2)) != 0)
        return m_ErrorNo;
    SetSettingByte(m_StoredVariables, 1, two[0]);
    SetSettingByte(m_StoredVariables, 2, two[1]);
    m_StoredVariables.settingFlags |= kPairValid;
    return 0;
}

int CScanner::RestoreBuffer9And2()
{
    if (!(m_StoredVariables.settingFlags & kPairValid))
        return kRestoreFailed;
    uint8_t nine = SettingByte(m_StoredVariables, 0);
    if (Rule(ScanFwd_WriteBuffer(m_hScanner, &nine, 1, 9, 0, 1)) != 0)
        return m_ErrorNo;
    uint8_t two[2] = {SettingByte(m_StoredVariables, 1), SettingByte(m_StoredVariables, 2)};
    return Rule(ScanFwd_WriteBuffer(m_hScanner, two, 1, 2, 0, 2));
}

int CScanner::RememberCorrectionTableByte()
{
    m_StoredVariables.settingFlags &= ~kCorrectionByteValid;
    uint8_t byte = 0;
    int received = 0;
    const int result = Rule(ScanFwd_Read(m_hScanner, &byte, 1, kCorrectionType, 0, &received));
    if (received != 1) {
        m_ErrorNo = kBackupFailed;
        return kBackupFailed;
    }
    SetSettingByte(m_StoredVariables, 3, byte);
    if (result == 0)
        m_StoredVariables.settingFlags |= kCorrectionByteValid;
    return result;
}

int CScanner::RestoreCorrectionTableByte()
{
    if (!(m_StoredVariables.settingFlags & kCorrectionByteValid))
        return kRestoreFailed;
    uint8_t byte = SettingByte(m_StoredVariables, 3);
    return Rule(ScanFwd_Send(m_hScanner, &byte, 1, kCorrectionType, 0));
}

int CScanner::RememberSettings()
{
    if (m_EdgeAdjust.Remember() != 0)
        return m_ErrorNo = Error(kBackupFailed);
    if (RememberBuffer9And2() != 0)
        return m_ErrorNo = Error(kBackupFailed);

    uint8_t value[4] = {};
    const int result = Rule(ScanFwd_ReadBuffer(m_hScanner, value, 1, kPositionBuffer, 0, 4));
    if (result == kInvalidField)
        return m_ErrorNo = Error(kBackupFailed);
    m_StoredVariables.position = static_cast<int32_t>(BE32(value));
    m_StoredVariables.positionValid = true;
    if (result != 0)
        return m_ErrorNo = Error(kBackupFailed);

    m_StoredVariables.settingFlags &= ~kCorrectionByteValid;
    uint8_t byte = 0;
    int received = 0;
    const int read = Rule(ScanFwd_Read(m_hScanner, &byte, 1, kCorrectionType, 0, &received));
    SetSettingByte(m_StoredVariables, 3, byte);
    if (received == 1 && read == 0) {
        m_StoredVariables.settingFlags |= kCorrectionByteValid;
        return 0;
    }
    return m_ErrorNo = Error(kBackupFailed);
}

int CScanner::RestoreRememberedSettings()
{
    if (const int result = m_EdgeAdjust.Restore(); result != 0)
        return m_ErrorNo = result;
    if (!(m_StoredVariables.settingFlags & kPairValid))
        return m_ErrorNo = Error(kRestoreFailed);

    uint8_t nine = SettingByte(m_StoredVariables, 0);
    uint8_t two[2] = {SettingByte(m_StoredVariables, 1), SettingByte(m_StoredVariables, 2)};
    if (Rule(ScanFwd_WriteBuffer(m_hScanner, &nine, 1, 9, 0, 1)) != 0 ||
        Rule(ScanFwd_WriteBuffer(m_hScanner, two, 1, 2, 0, 2)) != 0 || RestorePosition(true) != 0 ||
        !(m_StoredVariables.settingFlags & kCorrectionByteValid))
        return m_ErrorNo = Error(kRestoreFailed);
    uint8_t byte = SettingByte(m_StoredVariables, 3);
    if (Rule(ScanFwd_Send(m_hScanner, &byte, 1, kCorrectionType, 0)) != 0)
        return m_ErrorNo = Error(kRestoreFailed);
    return m_ErrorNo = 0;
}

void CScanner::RememberEdgeAdjustAndSetNeutral()
{
    m_EdgeAdjust.Remember();
    m_EdgeAdjust.SetNeutral();
}

void CScanner::ClearRememberedEdgeAdjust() { m_EdgeAdjust.ClearRemembered(); }

int CScanner::RestoreAfterCalibrateBasic()
{
    m_EdgeAdjust.Restore();
    if (m_StoredVariables.positionValid) {
        uint8_t value[4];
        PutBE32(value, static_cast<uint32_t>(m_StoredVariables.position));
        m_ErrorNo = ScanFwd_Send(m_hScanner, value, 4, kStatusType, 11);
    } else {
        m_ErrorNo = kRestoreFailed;
    }
    const int type = GetScannerType();
    if (GetGeneration() < 9 && type != 7 && type != 8 && IsModelKindNotR()) {
        uint8_t zero = 0;
        m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, &zero, 1, 9, 0, 1);
    }
    return m_ErrorNo;
}

// ---- flash ----

int CScanner::StoreToFlash(const char* label)
{
    const int length = label ? static_cast<int>(strnlen(label, kFlashLabelLength)) : 0;
    m_bReportNoPaper = true;
    const int waited = Q8_PaperReady(kStandardWaitSeconds, false);
    m_bReportNoPaper = false;
    // A cancel or a lost scanner at the wait stores nothing, so the run's
    // restore finds the flash as it was; once the label is sent the store
    // (and a pipeline scanner's commit) goes to its end.
    if (const int stop = PaperWaitStop(waited); stop != 0)
        return m_ErrorNo = stop;
    // The scanner takes the label as it comes; no data when there is none.
    std::vector<uint8_t> text(label ? label : "", (label ? label : "") + length);
    if (Rule(ScanFwd_Send(m_hScanner, length > 0 ? text.data() : nullptr, length, kFlashType, kFlashLabelQualifier)) != 0)
        return m_ErrorNo;
    if (IsPipralScanner())
        CommitToFlash();
    return m_ErrorNo;
}

int CScanner::CommitToFlash() { return Rule(ScanFwd_WriteBuffer(m_hScanner, nullptr, 1, 229, 0, 0)); }

int CScanner::ReadFlashLabel(char text[32])
{
    std::memset(text, 0, kFlashLabelLength);
    uint8_t usage[kUsageLength] = {};
    int received = 0;
    if (Rule(ScanFwd_Read(m_hScanner, usage, kUsageLength, kUsageType, 0, &received)) == 0 && received > 70) {
        std::memcpy(text, usage + kUsageLabelAt, kFlashLabelLength);
        text[kFlashLabelLength - 1] = '\0';
        return m_ErrorNo;
    }
    received = 0;
    Rule(ScanFwd_Read(m_hScanner, text, kFlashLabelLength, kFlashType, kFlashLabelReadQualifier, &received));
    if (received <= 0)
        text[0] = '\0';
    // A label of the full 32 characters has no terminator of its own.
    text[kFlashLabelLength - 1] = '\0';
    return m_ErrorNo;
}

int CScanner::RewriteFlashLabel()
{
    char text[kFlashLabelLength] = {};
    ReadFlashLabel(text);
    const int length = static_cast<int>(strnlen(text, kFlashLabelLength - 1));
    if (Rule(ScanFwd_Send(m_hScanner, length > 0 ? text : nullptr, length, kFlashType, kFlashLabelQualifier)) != 0)
        return m_ErrorNo;
    if (IsPipralScanner())
        CommitToFlash();
    return m_ErrorNo;
}

// ---- light currents and levels ----

int CScanner::SetLightCurrents(const uint8_t* data, int selector)
{
    std::vector<uint8_t> block(data, data + kLightBlock);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, block.data(), 1, kLightBuffer, selector, kLightBlock));
}

int CScanner::SetLightLevels(const uint8_t* data, int selector) { return SetLightCurrents(data, selector); }

int CScanner::SetPanchromaticLightCurrents(const uint8_t* data, int selector)
{
    std::vector<uint8_t> block(data, data + kPanchromaticBlock);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, block.data(), 1, 25, selector, kPanchromaticBlock));
}

int CScanner::SetPanchromaticLightLevels(const uint8_t* data, int selector)
{
    return SetPanchromaticLightCurrents(data, selector);
}

int CScanner::Send_PanChromatic_LevelValuesToScanner(const uint8_t* data, int selector)
{
    std::vector<uint8_t> block(data, data + kPanchromaticBlock);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, block.data(), 1, 27, selector, kPanchromaticBlock));
}

int CScanner::Send_PanChromatic_ValuesToScanner(const uint8_t* data, int selector)
{
    std::vector<uint8_t> block(data, data + kPanchromaticBlock);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, block.data(), 1, 28, selector, kPanchromaticBlock));
}

int CScanner::SetPanchromaticLevelsFromLightCurrents(int colour, bool restore)
{
    ProcessCopies& copies = Copies();
    if (restore) {
        if (copies.lightCurrentsValid) {
            uint8_t block[kLightBlock];
            std::memcpy(block, copies.lightCurrents, sizeof block);
            Rule(ScanFwd_WriteBuffer(m_hScanner, block, 1, kLightBuffer, 0, kLightBlock));
        }
        return 0;
    }
    // The blocks hold eight cameras; more would run past them.
    const int cameras = GetCameraCount();
    if (cameras > kMaxCameras) {
        Log_Msg_Int("Camera count too big", cameras);
        return m_ErrorNo = kCameraIndexTooBig;
    }
    if (!copies.lightCurrentsValid) {
        ScanFwd_ReadBuffer(m_hScanner, copies.lightCurrents, 1, kLightBuffer, 0, kLightBlock);
        copies.lightCurrentsValid = true;
    }
    uint8_t block[kPanchromaticBlock] = {};
    for (int c = 0; c < cameras; ++c)
        for (int rgb = 0; rgb < 3; ++rgb)
            if (colour == rgb || colour == 3)
                std::memcpy(block + 6 * c + 2 * rgb, copies.lightCurrents + 8 * c + 2 * rgb, 2);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, block, 1, 27, 1, kPanchromaticBlock));
}

void CScanner::ForgetSavedLightCurrents() { Copies().lightCurrentsValid = false; }

int CScanner::GetLightCurrents(uint8_t* data)
{
    return Rule(ScanFwd_ReadBuffer(m_hScanner, data, 1, kLightBuffer, 0, kLightBlock));
}

int CScanner::GetLightLevels(uint8_t* data) { return GetLightCurrents(data); }

int CScanner::ReadBuffer25(uint8_t* data)
{
    return Rule(ScanFwd_ReadBuffer(m_hScanner, data, 1, 25, 0, kPanchromaticBlock));
}

int CScanner::GetBuffer25Value(int camera, int colour, bool refresh)
{
    const int index = camera * 3 + colour;
    if (index < 0 || index >= kPanchromaticBlock / 2) {
        Log_Msg_Int("Camera index too big", camera);
        return 0;
    }
    ProcessCopies& copies = Copies();
    const int resolution = GetResolution();
    if (resolution != copies.buffer25Resolution || refresh) {
        copies.buffer25Resolution = resolution;
        uint8_t block[kPanchromaticBlock] = {};
        if (Rule(ScanFwd_ReadBuffer(m_hScanner, block, 1, 25, 0, kPanchromaticBlock)) == 0)
            std::memcpy(copies.buffer25, block, sizeof block);
    }
    return BE16(copies.buffer25 + 2 * index);
}

// ---- other setting buffers ----

int CScanner::GetLineOffsetInches(double& inches)
{
    uint8_t value[4] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, value, 1, 15, 0, 4)) == 0)
        inches = static_cast<int32_t>(BE32(value)) / 1200.0;
    return m_ErrorNo;
}

int CScanner::SetLineOffsetInches(double inches)
{
    uint8_t value[4];
    PutBE32(value, static_cast<uint32_t>(static_cast<int32_t>(inches * 1200)));
    return Rule(ScanFwd_WriteBuffer(m_hScanner, value, 1, 15, 0, 4));
}

int CScanner::SetEnableGrayToneMatchValues(bool enable)
{
    uint8_t data[2] = {static_cast<uint8_t>(enable ? 1 : 0), 0};
    const int length = 1 + (m_InquiryPages.GetFlag(PageC1, 95, 0, false) ? 1 : 0);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, data, 1, 61, 0, length));
}

bool CScanner::Support_GrayToneMatch_3Graytones()
{
    return m_InquiryPages.GetFlag(PageC1, 87, 1, false) && m_InquiryPages.GetUInt8(PageC1, 94, 0) > 2;
}

int CScanner::ReadBuffer61Flag(bool* on)
{
    uint8_t byte = 0;
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, &byte, 1, 61, 0, 1);
    *on = byte == 1;
    return m_ErrorNo;
}

int CScanner::WriteBuffer62FromPage198()
{
    std::vector<uint8_t> data = m_InquiryPages.GetData(PageC6, 44, 4, {0, 0, 0, 0});
    data.resize(4, 0);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, data.data(), 1, 62, 0, 4));
}

int CScanner::WriteBuffer233() { return Rule(ScanFwd_WriteBuffer(m_hScanner, nullptr, 1, 233, 0, 0)); }

int CScanner::ReadBuffer233(char a[7], char b[7])
{
    uint8_t record[14] = {};
    Rule(ScanFwd_ReadBuffer(m_hScanner, record, 1, 233, 0, sizeof record));
    for (int i = 0; i < 7; ++i) {
        a[i] = static_cast<char>(record[2 * i]);
        b[i] = static_cast<char>(record[2 * i + 1]);
    }
    return m_ErrorNo;
}

int CScanner::WriteScanOption0(uint8_t value)
{
    uint8_t item[3] = {0, 0, value};
    return Rule(ScanFwd_WriteBuffer(m_hScanner, item, 1, 235, 0, 3));
}

int CScanner::WriteScanOption28(uint8_t value)
{
    uint8_t item[3] = {0, 28, value};
    return Rule(ScanFwd_WriteBuffer(m_hScanner, item, 1, 235, 0, 3));
}

int CScanner::WriteScanOption29(uint8_t value)
{
    uint8_t item[3] = {0, 29, value};
    return Rule(ScanFwd_WriteBuffer(m_hScanner, item, 1, 235, 0, 3));
}

int CScanner::ReadScanOption28(bool* value)
{
    uint8_t item[3] = {0, 28, 0};
    Rule(ScanFwd_ReadBuffer(m_hScanner, item, 1, 235, 0, 3));
    *value = item[2] == 1;
    return m_ErrorNo;
}

int CScanner::WriteScanOptionText(const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n > 0xFFFF) {
        Log_Msg_Int("CScanner::WriteScanOptionText: text too long", static_cast<int>(std::min<size_t>(n, INT32_MAX)));
        return m_ErrorNo = kParameterError;
    }
    std::vector<uint8_t> item(n + 5, 0);
    item[1] = 18;
    PutBE16(&item[2], static_cast<uint32_t>(n));
    if (n > 0)
        std::memcpy(&item[4], text, n);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, item.data(), 1, 235, 0, static_cast<int>(item.size())));
}

int CScanner::WriteBuffer241()
{
    uint8_t value = 4;
    return m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, &value, 1, 241, 0, 1);
}

int CScanner::WriteAndVerifyBuffer246(uint8_t value)
{
    uint8_t written = value;
    if (const int result = ScanFwd_WriteBuffer(m_hScanner, &written, 1, 246, 0, 1); result != 0)
        return result == kCheckCondition ? scannerimpl::RealAsc(m_hScanner) : result;
    uint8_t back[2] = {};
    if (const int result = ScanFwd_ReadBuffer(m_hScanner, back, 1, 246, 0, 2); result != 0)
        return result == kCheckCondition ? scannerimpl::RealAsc(m_hScanner) : result;
    return back[0] == value ? 0 : -1;
}

int CScanner::ReadBuffer246(int* a, int* b)
{
    uint8_t back[2] = {};
    int result = ScanFwd_ReadBuffer(m_hScanner, back, 1, 246, 0, 2);
    if (result == kCheckCondition)
        result = scannerimpl::RealAsc(m_hScanner);
    *a = result == 0 ? back[0] : 0;
    *b = result == 0 ? back[1] : 0;
    return result;
}

int CScanner::ReadSubCisValues(int& valuesPerBlock, int* values, int capacity)
{
    uint8_t header[kSubCisHeader] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, header, 1, 231, 0, kSubCisHeader)) != 0)
        return m_ErrorNo;
    const int blocks = header[1];
    valuesPerBlock = header[3] * header[5];
    if (capacity < blocks * valuesPerBlock)
        return -115;
    const int length = kSubCisHeader + blocks * (valuesPerBlock + 1) * 2;
    std::vector<uint8_t> record(static_cast<size_t>(length), 0);
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, record.data(), 1, 231, 0, length)) != 0)
        return m_ErrorNo;
    int next = 0;
    for (int k = 0; k < blocks; ++k) {
        const uint8_t* block = record.data() + kSubCisHeader + static_cast<size_t>(k) * (valuesPerBlock + 1) * 2;
        for (int i = 0; i < valuesPerBlock; ++i)
            values[next++] = BE16(block + kSubCisBlockHead + 2 * i);
    }
    return m_ErrorNo;
}

bool CScanner::GetBuffer13Flag()
{
    if (GetGeneration() > 8)
        return false;
    uint8_t data[2] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, data, 1, 13, 0, 2);
    return (data[1] & 0x01) != 0;
}

int CScanner::SetBuffer13Flag(bool on)
{
    m_ErrorNo = 0;
    const int generation = GetGeneration();
    if (generation > 8)
        return 0;
    if (generation == 8 || m_InquiryPages.GetUInt8(PageC1, 0, 3) > 113) {
        uint8_t data[2] = {m_InquiryPages.GetUInt8(PageC1, 116, 0), m_InquiryPages.GetUInt8(PageC1, 117, 0)};
        data[1] = static_cast<uint8_t>((data[1] & ~0x01) | (on ? 1 : 0));
        m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, data, 1, 13, 0, 2);
    }
    return m_ErrorNo;
}

bool CScanner::GetSwitch129()
{
    uint8_t byte = 1;
    int received = 0;
    Rule(ScanFwd_Read(m_hScanner, &byte, 1, 129, 3, &received));
    return (byte & 0x01) != 0;
}

int CScanner::ClearSwitch129()
{
    uint8_t byte = 0;
    return Rule(ScanFwd_Send(m_hScanner, &byte, 1, 129, 3));
}

int CScanner::SetSwitch129()
{
    uint8_t byte = 1;
    return Rule(ScanFwd_Send(m_hScanner, &byte, 1, 129, 3));
}

int CScanner::SendDataType133Q6(uint8_t value) { return Rule(ScanFwd_Send(m_hScanner, &value, 1, 133, 6)); }

int CScanner::SendDataType134(uint8_t value)
{
    m_bReportNoPaper = true;
    const int waited = Q8_PaperReady(kStandardWaitSeconds, false);
    m_bReportNoPaper = false;
    if (IsConnectionLost(waited))
        return m_ErrorNo = QLN_SCAN_CONNECTION_LOST;
    return m_ErrorNo = ScanFwd_Send(m_hScanner, &value, 1, 134, 0);
}

int CScanner::ReadDataType134Flag(bool* value)
{
    uint8_t byte = 255;
    int received = 0;
    m_ErrorNo = ScanFwd_Read(m_hScanner, &byte, 1, 134, 0, &received);
    *value = received >= 1 && byte == 1;
    return m_ErrorNo;
}

int CScanner::SendCalibrateCarriagePosition() { return m_ErrorNo = ScanFwd_Send(m_hScanner, nullptr, 0, 137, 7); }

int CScanner::SendDataType138(uint32_t value)
{
    // This one value travels little-endian.
    uint8_t data[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                       static_cast<uint8_t>(value >> 24)};
    return Rule(ScanFwd_Send(m_hScanner, data, 4, 138, 0));
}

int CScanner::ReadDataType138(uint8_t* data)
{
    int received = 0;
    return Rule(ScanFwd_Read(m_hScanner, data, 4, 138, 0, &received));
}

int CScanner::Send253Q5() { return m_ErrorNo = ScanFwd_Send(m_hScanner, nullptr, 0, kFlashType, 5); }
int CScanner::Send253Q16() { return ScanFwd_Send(m_hScanner, nullptr, 0, kFlashType, 16); }
int CScanner::Send253Q49() { return m_ErrorNo = ScanFwd_Send(m_hScanner, nullptr, 0, kFlashType, 49); }
int CScanner::Send253Q50() { return m_ErrorNo = ScanFwd_Send(m_hScanner, nullptr, 0, kFlashType, 50); }
int CScanner::SendDataType253Qualifier18() { return m_ErrorNo = ScanFwd_Send(m_hScanner, nullptr, 0, kFlashType, 18); }

int CScanner::ReadDataType253Qualifier30()
{
    uint8_t byte = 0;
    int received = 0;
    return m_ErrorNo = ScanFwd_Read(m_hScanner, &byte, 1, kFlashType, 30, &received);
}

int CScanner::SetBuffer2Item10Off()
{
    uint8_t data[2] = {};
    int result = ScanFwd_ReadBuffer(m_hScanner, data, 1, 2, 0, 2);
    if (result == 0 && data[1] == 2) {
        uint8_t item[2] = {10, 0};
        result = ScanFwd_WriteBuffer(m_hScanner, item, 1, 2, 0, 2);
    }
    return result;
}

void CScanner::SetBuffer2Item10On()
{
    uint8_t data[2] = {};
    if (ScanFwd_ReadBuffer(m_hScanner, data, 1, 2, 0, 2) == 0 && data[1] == 0) {
        uint8_t item[2] = {10, 2};
        ScanFwd_WriteBuffer(m_hScanner, item, 1, 2, 0, 2);
    }
}

int CScanner::WriteBuffer9(uint8_t value)
{
    const int type = GetScannerType();
    if (GetGeneration() >= 9 || type == 7 || type == 8 || !IsModelKindNotR())
        return 0;
    return m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, &value, 1, 9, 0, 1);
}

int CScanner::ClearBuffer58()
{
    int length = 0;
    if (IsPipralScanner()) {
        uint8_t resolution[2] = {};
        Rule(ScanFwd_ReadBuffer(m_hScanner, resolution, 1, 224, 0, 2));
        uint8_t record[8] = {};
        m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, record, 1, 156, 0, 8);
        length = BE16(record + 6);
    } else {
        length = m_InquiryPages.GetUInt16(PageC6, 15, 0);
    }
    if (length == 0)
        length = 1000;
    std::vector<uint8_t> zeros;
    try {
        zeros.assign(static_cast<size_t>(length), 0);
        m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, zeros.data(), 1, 58, 0, length);
    } catch (const std::bad_alloc&) {
        Log_Msg_Int("CScanner::ClearBuffer58: no memory for bytes", length);
    }
    ScanFwd_Send(m_hScanner, nullptr, 0, kFlashType, 16);
    return m_ErrorNo;
}

int CScanner::WriteTextToLog(const char* text)
{
    return m_ErrorNo = ScanFwd_WriteTextToLog(m_hScanner, text);
}
