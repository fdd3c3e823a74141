// CScanner: the analogue gain and offset of every camera (buffer 56), and the
// small numeric helpers the measurements use beside them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "ScannerInternal.h"
#include "platform/folders.h"
#include "scanner/CScanner.h"

using namespace scannerimpl;

namespace {

// Moves gain and offset values between the scanner's buffer and two forms in memory: per-camera
// records, and flat tables with one gain and one offset per group. In the record form the buffer
// holds the three colours of every camera first and then the gray entries of all cameras, so
// positions depend on the scanner's camera count. The table form reads the same bytes as
// consecutive four-byte groups. Methods that size their transfer by camera count check it against
// kMaxCameras first. The sampling helpers at the top stand apart from the device access.
constexpr int kGainOffsetBuffer = 56;
// Four entries of kEntryBytes each: three colours and gray.
constexpr int kBytesPerCamera = 32;
constexpr int kEntryBytes = 8;
constexpr int kMaxCameras = 8;
// The plain tables of the callers: 256 values each.
constexpr int kTableValues = 256;

// Indices of the four fields of a colour record (8 values per colour).
constexpr int kOddGain = 0;
constexpr int kOddOffset = 1;
constexpr int kEvenGain = 4;
constexpr int kEvenOffset = 5;

// Two's complement big-endian: the high and low byte of the calibrations'
// non-negative values, and a negative value keeps its sign.
void PutValue(uint8_t* p, int16_t v) { PutBE16(p, static_cast<uint16_t>(v)); }
// The cast restores the sign: bytes FF FE read as 65534 and become -2.
int16_t GetValue(const uint8_t* p) { return static_cast<int16_t>(BE16(p)); }

// The buffer puts even before odd and offset before gain, exactly the reverse of the record's
// index order.
void PackEntry(uint8_t* entry, const int16_t* record)
{
    PutValue(entry, record[kEvenOffset]);
    PutValue(entry + 2, record[kEvenGain]);
    PutValue(entry + 4, record[kOddOffset]);
    PutValue(entry + 6, record[kOddGain]);
}

// Fills four of the record's eight values; indices 2, 3, 6 and 7 keep what they held.
void UnpackEntry(const uint8_t* entry, int16_t* record)
{
    record[kEvenOffset] = GetValue(entry);
    record[kEvenGain] = GetValue(entry + 2);
    record[kOddOffset] = GetValue(entry + 4);
    record[kOddGain] = GetValue(entry + 6);
}

void LogEntry(int camera, int colour, const int16_t* record)
{
    char line[128];
    std::snprintf(line, sizeof line, "Camera %c color %d: odd offset %3d, gain %3d, even offset %3d, gain %3d",
                  'A' + camera, colour, record[kOddOffset], record[kOddGain], record[kEvenOffset], record[kEvenGain]);
    Log_Msg(line);
}

// Group k of the table form: (offset, gain) at bytes 4k-4k+3.
void UnpackGroups(const uint8_t* area, int first, int count, short* gains, short* offsets)
{
    // k counts from the start of both the area and the tables, so a caller asking for a later
    // range still passes the start of the area. One 8-byte entry makes two groups, even and then
    // odd.
    for (int k = first; k < first + count; ++k) {
        offsets[k] = GetValue(area + 4 * k);
        gains[k] = GetValue(area + 4 * k + 2);
    }
}

std::vector<int> Samples(const unsigned char* data, int first, int last, int step)
{
    std::vector<int> samples;
    if (step <= 0 || data == nullptr)
        return samples;
    // The last index is included. The wide counter keeps the final step from overflowing when last
    // is near the int limit.
    for (long long i = first; i <= last; i += step)
        samples.push_back(data[i]);
    return samples;
}

}  // namespace

// The cast truncates toward zero, so the added half rounds ties away from zero: 2.5 gives 3 and
// -2.5 gives -3.
int RoundToInt(double x) { return static_cast<int>(x > 0 ? x + 0.5 : x - 0.5); }

double AverageOfSamples(const unsigned char* data, int first, int last, int step)
{
    const std::vector<int> samples = Samples(data, first, last, step);
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const int s : samples)
        sum += s;
    return sum / static_cast<double>(samples.size());
}

double UpperHalfMean(const unsigned char* data, int first, int last, int step)
{
    std::vector<int> samples = Samples(data, first, last, step);
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // An odd count puts the middle sample in the upper half: 10, 20, 30, 40, 50 start at index 2
    // and average 40.
    const size_t from = samples.size() / 2;
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += samples[i];
    return sum / static_cast<double>(samples.size() - from);
}

int CScanner::SendGainOffset(CGainOffset* values, int sequenceNumber)
{
    const int n = GetCameraCount();
    if (n > kMaxCameras || n < 0) {
        Log_Msg_Int("Camera count too big", n);
        m_ErrorNo = kCameraIndexTooBig;
        return m_ErrorNo;
    }
    if (values == nullptr || values->Count() < n) {
        // The record holds fewer cameras than the scanner has: nothing of
        // another camera's memory goes out.
        Log_Msg_Int("SendGainOffset: values for fewer cameras than the scanner has", n);
        m_ErrorNo = kParameterError;
        return m_ErrorNo;
    }
    // A negative sequence number means none is sent; otherwise one byte follows the entries. With
    // two cameras, colour fills bytes 0 to 47, gray 48 to 63, and the sequence number is byte 64.
    const int length = kBytesPerCamera * n + (sequenceNumber >= 0 ? 1 : 0);
    // Always has room for the sequence byte, so the area is not empty even with zero cameras.
    std::vector<uint8_t> area(static_cast<size_t>(kBytesPerCamera * n + 1), 0);
    const CGainOffset::CameraData* cameras = values->Data();

    Log_Msg("Write gain/offset to scanner, COLOR:");
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const int16_t* record = cameras[i].values + 8 * c;
            PackEntry(&area[static_cast<size_t>((3 * i + c) * kEntryBytes)], record);
            LogEntry(i, c, record);
        }
    Log_Msg("Write gain/offset to scanner, GRAY:");
    for (int i = 0; i < n; ++i) {
        const int16_t* record = cameras[i].values + 8 * 3;
        // Gray entries start after all 3 * n colour entries, not after each camera's own colours.
        PackEntry(&area[static_cast<size_t>((3 * n + i) * kEntryBytes)], record);
        LogEntry(i, 3, record);
    }
    if (sequenceNumber >= 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Add sequence-number %d to GainOffsets", sequenceNumber);
        Log_Msg(line);
        area[static_cast<size_t>(kBytesPerCamera * n)] = static_cast<uint8_t>(sequenceNumber);
    }
    m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, area.data(), 1, kGainOffsetBuffer, 0, length);
    return m_ErrorNo;
}

int CScanner::ReadGainOffset(CGainOffset* values)
{
    const int n = GetCameraCount();
    if (n > kMaxCameras || n < 0) {
        Log_Msg_Int("Camera count too big", n);
        m_ErrorNo = kCameraIndexTooBig;
        return m_ErrorNo;
    }
    uint8_t area[kBytesPerCamera * kMaxCameras] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, kGainOffsetBuffer, 0, kBytesPerCamera * n)) != 0)
        return m_ErrorNo;
    // A null record still performs the read, so the caller learns its result without taking the
    // values.
    if (values == nullptr)
        return m_ErrorNo;
    CGainOffset::CameraData* cameras = values->Data();
    // A record for fewer cameras than the scanner has gets the first ones; extra cameras in a
    // larger record are left as they were.
    const int filled = std::min(n, values->Count());
    for (int i = 0; i < filled; ++i) {
        for (int c = 0; c < 3; ++c)
            UnpackEntry(area + (3 * i + c) * kEntryBytes, cameras[i].values + 8 * c);
        // The gray block is located with n, the scanner's count, and not with filled, because the
        // buffer's layout does not shrink with the record.
        UnpackEntry(area + (3 * n + i) * kEntryBytes, cameras[i].values + 8 * 3);
    }
    return m_ErrorNo;
}

int CScanner::ReadGainOffset24(short* gains, short* offsets)
{
    uint8_t area[96] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, kGainOffsetBuffer, 0, 96);
    if (m_ErrorNo == 0)
        UnpackGroups(area, 0, 24, gains, offsets);
    return m_ErrorNo;
}

int CScanner::ReadGainOffset32(short* gains, short* offsets)
{
    uint8_t area[128] = {};
    if (ScanFwd_ReadBuffer(m_hScanner, area, 1, kGainOffsetBuffer, 0, 96) == 0)
        UnpackGroups(area, 0, 24, gains, offsets);
    // The remaining 32 bytes land at the same offset in the area as in the buffer, so group 24 is
    // found at byte 96, where UnpackGroups looks for it.
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area + 96, 1, kGainOffsetBuffer, 96, 32);
    if (m_ErrorNo == 0)
        UnpackGroups(area, 24, 8, gains, offsets);
    return m_ErrorNo;
}

int CScanner::ReadGainOffsetTable(short* gains, short* offsets, int* count, int (CScanner::*read32)(short*, short*))
{
    // Clears all 256 values, so both arrays must be that large even though far fewer are read.
    // Groups that are not read stay zero.
    std::fill_n(gains, kTableValues, 0);
    std::fill_n(offsets, kTableValues, 0);
    // Bit 0 of this inquiry byte chooses between the 32-value form, read by the method passed in,
    // and the 24-value form. The count is set before the read and so is valid even if that fails.
    if (m_InquiryPages.GetUInt8(PageC4, 11, 0) & 0x01) {
        *count = 32;
        return (this->*read32)(gains, offsets);
    }
    *count = 24;
    return ReadGainOffset24(gains, offsets);
}

int CScanner::ReadGainOffset(short* gains, short* offsets, int* count)
{
    return ReadGainOffsetTable(gains, offsets, count, &CScanner::ReadGainOffset32);
}

int CScanner::ReadGainOffsetAll(short* gains, short* offsets)
{
    const int n = GetCameraCount();
    if (n > kMaxCameras || n < 0) {
        Log_Msg_Int("Camera count too big", n);
        m_ErrorNo = kCameraIndexTooBig;
        return m_ErrorNo;
    }
    uint8_t area[kBytesPerCamera * kMaxCameras] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, kGainOffsetBuffer, 0, kBytesPerCamera * n);
    // 32 bytes per camera make 8 groups, so eight cameras fill 64 values of each table.
    if (m_ErrorNo == 0)
        UnpackGroups(area, 0, 8 * n, gains, offsets);
    return m_ErrorNo;
}

int CScanner::ReadGainOffsetFull(short* gains, short* offsets, int* count)
{
    return ReadGainOffsetTable(gains, offsets, count, &CScanner::ReadGainOffsetAll);
}

int CScanner::WriteGainOffset32(const short* gains, const short* offsets)
{
    uint8_t area[128];
    for (int k = 0; k < 32; ++k) {
        PutValue(area + 4 * k, offsets[k]);
        PutValue(area + 4 * k + 2, gains[k]);
    }
    // Split at byte 96 like ReadGainOffset32; the second part goes out only if the first
    // succeeded.
    m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, area, 1, kGainOffsetBuffer, 0, 96);
    if (m_ErrorNo == 0)
        m_ErrorNo = ScanFwd_WriteBuffer(m_hScanner, area + 96, 1, kGainOffsetBuffer, 96, 32);
    return m_ErrorNo;
}

int CScanner::WriteGainOffsetFile(const char* path)
{
    if (path == nullptr || *path == '\0')
        return m_ErrorNo;
    // ReadGainOffset overwrites m_ErrorNo. If the file cannot be written, this value is put back
    // and only the log tells of the failure.
    const int previous = m_ErrorNo;
    std::vector<short> gains(kTableValues), offsets(kTableValues);
    int count = 0;
    ReadGainOffset(gains.data(), offsets.data(), &count);
    // The machine's byte order of the original files: little-endian.
    std::string content;
    // Two tables of two-byte values: a count of 32 gives 128 bytes, all offsets first and then all
    // gains.
    content.reserve(static_cast<size_t>(4 * count));
    for (const std::vector<short>* table : {&offsets, &gains})
        for (int k = 0; k < count; ++k) {
            // Shifting the unsigned value fixes the byte order on any host: -2 becomes 0xFFFE and
            // is stored as FE FF.
            const auto v = static_cast<uint16_t>((*table)[static_cast<size_t>(k)]);
            content.push_back(static_cast<char>(v & 0xFF));
            content.push_back(static_cast<char>(v >> 8));
        }
    if (!plat::WriteFileAtomic(path, content)) {
        Log_Msg_Txt("WriteGainOffsetFile: cannot write", path);
        m_ErrorNo = previous;
    }
    return m_ErrorNo;
}
