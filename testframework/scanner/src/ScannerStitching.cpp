// CScanner: the values with which the image of the cameras is joined: stitch
// values with their range rules, the vertical CIS alignment, the lens
// correction areas, the correction-table selection and the lost-pixel mask,
// and the automatic stitching.
#include "scanner/CScanner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "ScannerInternal.h"
#include "platform/notify.h"

using namespace scannerimpl;

namespace {

// Moves joining and correction values between the caller and the scanner as small byte records,
// through the ScanFwd_ read, write and send calls on m_hScanner. Setters check or clamp their
// values first, then pack them as signed bytes or big-endian words; getters unpack zeroed areas,
// and m_ErrorNo carries the outcome. IsPipralScanner decides on ranges, record forms and position
// scaling. Lens correction and table selection keep state in members: a read or remember call must
// come before the matching restore or reselect. The thread bodies run the automatic stitch and
// publish their end through an atomic flag in the caller's parameter.
constexpr int kStitchBuffer = 1;
constexpr int kStitchBytes = 7;
constexpr int kExtraStitchRecord = 20;
// Added as the buffer offset, this is what tells the word form from the byte form; both go to the
// same stitch buffer. The word form is 14 bytes long, 2 for each of the 7 joints.
constexpr int kWordFormOffset = 0x1000000;
constexpr int kWordFormLength = 14;
constexpr int kHardwareStitchLimit = 30;
// Marks a range slot the scanner did not fill: first and last both stay at -100.
constexpr int kUnsetRange = -100;
constexpr int kRangeType = 255;
constexpr int kRangeQualifier = 1;
constexpr int kLineWidthQualifier = 2;
constexpr int kEndOfMedium = 0x3B09;
constexpr int kAlignmentBuffer = 34;
constexpr int kAlignmentBytes = 8;
constexpr int kAlignmentRejected = 1036;
constexpr int kCorrectionType = 131;
constexpr int kAreasPerCamera = 16;
constexpr int kMaxAreaCount = 1000;
// Sent for each area of a neutral or flat correction, and put in place of a factor outside
// 50000..150000.
constexpr int kNeutralFactor = 100000;
constexpr int kNotSupported = -10;
constexpr int kNoCorrection = -11;
// With 8 cameras there are 7 joints, which is just what the 7-byte and the 14-byte stitch records
// hold. More cameras would write past them, so the setters refuse such a count.
constexpr int kMaxCameras = 8;
// Positions from page values that make no sense are kept where adding a
// camera start or doubling them cannot overflow.
constexpr double kMaxPosition = 0x3FFF0000;

// Keeps the low 8 bits and reads them as a signed byte: 200 becomes -56, and 0xFB becomes -5.
int8_t Signed8(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value)); }

// A READ or WRITE BUFFER of the alignment answers 8 when it moved the 8 bytes.
int AlignmentResult(int result) { return result == kAlignmentBytes ? 0 : result; }

// The values go on to snprintf, so only types a printf format can take may be passed, no
// std::string. A text longer than 255 characters is cut, not overrun.
void LogLine(const char* format, auto... values)
{
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    Log_Msg(line);
}

}  // namespace

// ---- stitch values ----

int CScanner::GetStitchValues3(int& a, int& b, int& c)
{
    // The area starts at 0 and is unpacked whatever the read answers, so the result has to be
    // checked before the three values are used.
    uint8_t area[5] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, kStitchBuffer, 0, 5);
    a = static_cast<int8_t>(area[0]);
    b = static_cast<int8_t>(area[1]);
    c = static_cast<int8_t>(area[2]);
    return m_ErrorNo;
}

int CScanner::GetExtraStitchValues(int& a, int& b, int& c)
{
    // The extra values are bytes 15 to 17 of a 20-byte record in the stitch buffer;
    // SetExtraStitchValues writes them at the same places.
    uint8_t area[kExtraStitchRecord] = {};
    m_ErrorNo = ScanFwd_ReadBuffer(m_hScanner, area, 1, kStitchBuffer, 0, kExtraStitchRecord);
    a = static_cast<int8_t>(area[15]);
    b = static_cast<int8_t>(area[16]);
    c = static_cast<int8_t>(area[17]);
    return m_ErrorNo;
}

namespace {

// The byte form holds signed bytes: a value beyond them would be written as
// another stitch value (130 as -126), so nothing is written.
bool StitchBytesHold(const char* caller, int a, int b, int c)
{
    for (const int v : {a, b, c})
        if (v < -128 || v > 127) {
            LogLine("CScanner::%s error: stitch value %d does not fit the byte form; nothing written", caller, v);
            return false;
        }
    return true;
}

}  // namespace

int CScanner::SetStitchValues3(int a, int b, int c)
{
    if (!StitchBytesHold("SetStitchValues3", a, b, c))
        return m_ErrorNo = kParameterError;
    // Negative values go out as two's complement bytes, -5 as 0xFB, and GetStitchValues3 turns
    // them back with its signed cast.
    uint8_t area[3] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
    return Rule(ScanFwd_WriteBuffer(m_hScanner, area, 1, kStitchBuffer, 0, 3));
}

int CScanner::SetExtraStitchValues(int a, int b, int c)
{
    if (!StitchBytesHold("SetExtraStitchValues", a, b, c))
        return m_ErrorNo = kParameterError;
    uint8_t area[kExtraStitchRecord] = {};
    // The record is read, changed in three bytes and written back whole, so the other 17 bytes
    // keep what the scanner holds. After a failed read nothing is written, since those bytes would
    // otherwise be replaced by zeros.
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, kStitchBuffer, 0, kExtraStitchRecord)) != 0)
        return m_ErrorNo;
    area[15] = static_cast<uint8_t>(a);
    area[16] = static_cast<uint8_t>(b);
    area[17] = static_cast<uint8_t>(c);
    return Rule(ScanFwd_WriteBuffer(m_hScanner, area, 1, kStitchBuffer, 0, kExtraStitchRecord));
}

int CScanner::WriteStitchValuesPlus8(int ab, int bc, int cd) { return SetExtraStitchValues(ab, bc, cd); }

// Splits the line width from the inquiry page evenly among the cameras. With a width of 43200 and
// 3 cameras the points are 14400 and 28800, and the third is 0 because there is no fourth camera.
void CScanner::GetStitchPositions(int& ab, int& bc, int& cd)
{
    int* const points[3] = {&ab, &bc, &cd};
    const int cameras = GetCameraCount();
    const int64_t width = m_InquiryPages.GetUInt32(PageC1, 28, 0);
    for (int k = 0; k < 3; ++k) {
        // Point k joins cameras k and k + 1.
        const int64_t x = cameras > k + 1 ? (k + 1) * width / cameras : 0;
        *points[k] = static_cast<int>(std::clamp<int64_t>(x, 0, INT32_MAX));
    }
}

// Both arrays must hold count entries. The slots are set before the read, so they have defined
// contents even when it fails or the scanner reports fewer pairs than asked for.
int CScanner::GetStitchRanges(int count, int* first, int* last)
{
    for (int i = 0; i < count; ++i) {
        first[i] = kUnsetRange;
        last[i] = kUnsetRange;
    }
    uint8_t area[24] = {};
    int received = 0;
    m_ErrorNo = ScanFwd_Read(m_hScanner, area, sizeof area, kRangeType, kRangeQualifier, &received);
    if (m_ErrorNo < 0)
        return m_ErrorNo;
    // Only pairs that arrived whole are taken.
    const int pairs = std::min({count, 3, std::clamp(received, 0, 24) / 8});
    for (int k = 0; k < pairs; ++k) {
        first[k] = static_cast<int32_t>(BE32(area + 8 * k));
        last[k] = static_cast<int32_t>(BE32(area + 8 * k + 4));
    }
    return m_ErrorNo;
}

// Adds up four 16-bit widths from the answer. An end-of-medium answer is accepted like a success
// and m_ErrorNo is set back to 0; bytes that did not arrive count as 0 because the area was
// cleared. On another error *width is left as it was.
int CScanner::GetTotalLineWidth(int* width)
{
    uint8_t area[8] = {};
    int received = 0;
    if (const int result = Rule(ScanFwd_Read(m_hScanner, area, sizeof area, kRangeType, kLineWidthQualifier, &received));
        result != 0 && result != kEndOfMedium)
        return result;
    *width = BE16(area) + BE16(area + 2) + BE16(area + 4) + BE16(area + 6);
    return m_ErrorNo = 0;
}

// Writes one value for each pair of neighbouring cameras, so values must hold at least the camera
// count minus 1 entries. The byte form is used unless an IsPipralScanner device reports a range
// too wide for it; then the word form with its resolution limit applies.
int CScanner::SetStitchValues(const int* values)
{
    const int cameras = GetCameraCount();
    if (cameras > kMaxCameras) {
        Log_Msg_Int("Camera count too big", cameras);
        return m_ErrorNo = kCameraIndexTooBig;
    }
    const int pairs = std::max(cameras - 1, 0);
    // The fixed limits of -30..30 hold for scanners that are not asked for a range of their own.
    int low = -kHardwareStitchLimit;
    int high = kHardwareStitchLimit;
    bool wordForm = false;
    if (IsPipralScanner()) {
        int first[3];
        int last[3];
        if (const int result = Rule(GetStitchRanges(3, first, last)); result != 0)
            return result;
        // Only the first reported pair is used, and it applies to all joints. A range of -100..100
        // stays in the byte form, while -200..200 changes to words; a first value of exactly -128
        // also leads to words.
        if (first[0] > -128 && last[0] < 128) {
            low = first[0];
            high = last[0];
        } else {
            low = first[0];
            high = last[0];
            wordForm = true;
        }
    }

    bool clamped = false;
    if (!wordForm) {
        uint8_t area[kStitchBytes] = {};
        for (int i = 0; i < pairs; ++i) {
            int v = values[i];
            if (v < low) {
                LogLine("CScanner::SetStitchValues error: stitch range exceeded: %d -> %d", v, low);
                v = low;
                clamped = true;
            } else if (v > high) {
                LogLine("CScanner::SetStitchValues error: stitch range exceeded: %d -> %d", v, high);
                v = high;
                clamped = true;
            }
            // Entries beyond the last joint stay 0 and are written too, as the record is always
            // sent with its full 7 bytes.
            area[i] = static_cast<uint8_t>(v);
        }
        LogLine("CScanner::SetStitchValues: %d %d %d %d %d %d %d", Signed8(area[0]), Signed8(area[1]), Signed8(area[2]),
                Signed8(area[3]), Signed8(area[4]), Signed8(area[5]), Signed8(area[6]));
        if (Rule(ScanFwd_WriteBuffer(m_hScanner, area, 1, kStitchBuffer, 0, kStitchBytes)) != 0)
            return m_ErrorNo;
        // Clamped values have been written by now. The parameter error only tells the caller that
        // the scanner holds something other than what was asked for.
        return m_ErrorNo = clamped ? kParameterError : 0;
    }

    LogLine("CScanner::SetStitchValues warning: stitch value range reported by ConfMgr %d..%d", low, high);
    // The limit follows the selected resolution; without it no value is known
    // to be safe, so nothing is written.
    uint8_t resolution[2] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, resolution, 1, 224, 0, 2)) != 0)
        return m_ErrorNo;
    // The limit grows with the resolution and is rounded down: 600 gives 122, 300 gives 61. The
    // narrower of this limit and the reported range counts, so a reported -200..200 at 600 becomes
    // -122..122.
    const int limit = static_cast<int>(static_cast<unsigned>(BE16(resolution)) * 122u / 600u);
    const int hi = std::min(high, limit);
    const int lo = std::max(low, -limit);
    uint8_t area[kWordFormLength] = {};
    std::string text = "CScanner::SetStitchValues: ";
    for (int i = 0; i < pairs; ++i) {
        const int v = values[i];
        const int w = static_cast<int16_t>(static_cast<uint16_t>(v));
        int out = v;
        if (v < lo) {
            // A value below the range is first moved up by the whole span of the range. With
            // -122..122 the span is 244, so -130 becomes 114 and is taken, while -400 becomes
            // -156, still outside, and is set to -122 instead.
            const int moved = w + (hi - lo);
            if (moved >= lo && moved <= hi) {
                LogLine("CScanner::SetStitchValues warning: moved stitch up into range: %d -> %d", v, moved);
                // A moved value does not count as clamped, so the call can still answer 0 when
                // values were only moved.
                out = moved;
            } else {
                LogLine("CScanner::SetStitchValues error: stitch range exceeded: %d -> %d", v, lo);
                out = lo;
                clamped = true;
            }
        } else if (v > hi) {
            // The mirror case: the span is taken off, so with -122..122 a value of 130 becomes
            // -114.
            const int moved = w + (lo - hi);
            if (moved >= lo && moved <= hi) {
                LogLine("CScanner::SetStitchValues warning: moved stitch down into range: %d -> %d", v, moved);
                out = moved;
            } else {
                LogLine("CScanner::SetStitchValues error: stitch range exceeded: %d -> %d", v, hi);
                out = hi;
                clamped = true;
            }
        }
        PutBE16(area + 2 * i, static_cast<uint32_t>(out));
        text += " " + std::to_string(out);
    }
    Log_Msg(text);
    if (Rule(ScanFwd_WriteBuffer(m_hScanner, area, 1, kStitchBuffer, kWordFormOffset, kWordFormLength)) != 0)
        return m_ErrorNo;
    return m_ErrorNo = clamped ? kParameterError : 0;
}

// The result speaks for the automatic stitch alone. When that fails the values are not written
// again, and the answers of the read and the write-back do not change the returned 0.
int CScanner::AutoStitchAndRestoreStitchValues(int option)
{
    if (const int result = m_Adjust.AutoStitchLeavingAdjustmentUnchanged(static_cast<AdjustOption>(option)); result != 0)
        return m_ErrorNo = result;
    // Scanners that lose their stitch values with the automatic stitch get
    // them written again.
    if (m_InquiryPages.GetFlag(PageC1, 95, 1, false) && !IsPipralScanner()) {
        int values[kStitchBytes] = {};
        GetStitchValues(values);
        SetStitchValues(values);
    }
    return 0;
}

void CScanner::AutoStitchThreadBody(ScannerThreadParameter* parameter)
{
    auto* scanner = static_cast<CScanner*>(parameter->scanner);
    parameter->result = scanner->AutoStitchAndRestoreStitchValues(AdjustWait);
    // The result has to be stored before the flag is cleared with release order. A thread that
    // sees 0 through IsThreadRunning then also sees the finished result, and after this store the
    // body does not touch the parameter again.
    std::atomic_ref<int32_t>(parameter->running).store(0, std::memory_order_release);
}

void CScanner::AdjustAndStitchThreadBody(ScannerThreadParameter* parameter)
{
    auto* scanner = static_cast<CScanner*>(parameter->scanner);
    parameter->result = scanner->m_Adjust.AdjustAndStitch(AdjustWait);
    std::atomic_ref<int32_t>(parameter->running).store(0, std::memory_order_release);
}

// Has to run before the thread body starts. Run later, it could wipe a result already stored and
// leave the flag at 1 with nobody left to clear it.
void CScanner::MarkThreadRunning(ScannerThreadParameter& parameter)
{
    parameter.result = 0;
    std::atomic_ref<int32_t>(parameter.running).store(1, std::memory_order_release);
}

bool CScanner::IsThreadRunning(ScannerThreadParameter& parameter)
{
    // The acquire load pairs with the release store at the end of the thread bodies, so the result
    // may be read once this gives false. While a thread runs, the flag must be accessed through
    // atomic_ref everywhere.
    return std::atomic_ref<int32_t>(parameter.running).load(std::memory_order_acquire) != 0;
}

// ---- CIS alignment ----

int CScanner::ReadBuffer34(uint8_t values[8])
{
    // The 8 that stands for a full transfer becomes 0 before Rule sees it, so callers can test for
    // 0 as with the other calls.
    return Rule(AlignmentResult(ScanFwd_ReadBuffer(m_hScanner, values, 1, kAlignmentBuffer, 0, kAlignmentBytes)));
}

// Each delta also shifts the entries after it unless noAccumulation is set. Deltas of 5, 3 and -2
// on a current alignment of 0 give 5, 8 and 6; with noAccumulation they stay 5, 3 and -2.
int CScanner::SetCISAlignment(const uint8_t deltas[8], bool addToCurrent, bool noAccumulation)
{
    Log_Msg("CScanner::SetCISAlignment(BYTE");
    uint8_t current[kAlignmentBytes] = {};
    // Values added to a current alignment that could not be read would be
    // written as if it were 0.
    if (addToCurrent && ReadBuffer34(current) != 0)
        return m_ErrorNo;
    uint8_t out[kAlignmentBytes] = {};
    int sum = 0;
    for (int k = 0; k < kAlignmentBytes; ++k) {
        int v = Signed8(deltas[k]) + Signed8(current[k]) + sum;
        if (v >= 100) {
            Log_Msg_Int("-------Correct Vertical (>=100) Alignment StitchArea", k);
            // Limits the stored entry only. The running sum goes on with the plain deltas, so a
            // limited entry does not change what later ones are built from.
            v = 100;
        } else if (v < -99) {
            Log_Msg_Int("-------Correct Vertical (<=-100) Alignment StitchArea", k);
            v = -100;
        }
        out[k] = static_cast<uint8_t>(v);
        if (!noAccumulation)
            sum += Signed8(deltas[k]);
    }
    return Rule(AlignmentResult(ScanFwd_WriteBuffer(m_hScanner, out, 1, kAlignmentBuffer, 0, kAlignmentBytes)));
}

// Takes the 7 steps between neighbouring cameras and turns them into 8 positions. Entry 0 is the
// reference at 0, and each later entry is the sum of the rounded steps so far, plus the current
// value if asked for.
int CScanner::SetCISAlignment(const double values[7], bool addToCurrent)
{
    Log_Msg("CScanner::SetCISAlignment(double*");
    const int cameras = GetCameraCount();
    if (cameras > kMaxCameras) {
        Log_Msg_Int("Camera count too big", cameras);
        return m_ErrorNo = kCameraIndexTooBig;
    }
    uint8_t current[kAlignmentBytes] = {};
    if (addToCurrent && ReadBuffer34(current) != 0)
        return m_ErrorNo;
    int8_t out[kAlignmentBytes] = {};
    int total = 0;
    int highest = 0;
    int lowest = 0;
    for (int i = 0; i < kAlignmentBytes - 1; ++i) {
        LogLine("StitchArea %c%c %6.2f", static_cast<char>('A' + i), static_cast<char>('B' + i), values[i]);
        // Must come before the cast to int, which is undefined for a NaN or a number too large for
        // int. Nothing has been written yet when this returns.
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > 1000.0) {
            Log_Msg("CScanner::SetCISAlignment: value out of range");
            return m_ErrorNo = kParameterError;
        }
        const int e = static_cast<int>(std::round(values[i]));
        // Steps of 1.4, 2.6 and -1.0 round to 1, 3 and -1, so entries 1 to 3 become 1, 4 and 3.
        out[i + 1] = Signed8(Signed8(current[i + 1]) + total + e);
        total += e;
        highest = std::max<int>(highest, out[i + 1]);
        lowest = std::min<int>(lowest, out[i + 1]);
    }
    // Both extremes start at 0, so they are both non-zero only when there are entries on either
    // side of the reference. The entries are then moved together, which keeps their distances as
    // far as the limits allow.
    if ((highest > 126 || lowest < -126) && highest != 0 && lowest != 0) {
        const int shift = 127 - highest;
        for (int k = 0; k < kAlignmentBytes; ++k) {
            // With a highest entry of 40 and a lowest of -127 the shift is 87: -127 becomes -40,
            // 40 becomes 127 and is cut to 126, and the reference moves from 0 to 87. The
            // reference needs no clamp, since the highest entry is at least 1 here and the shift
            // at most 126.
            int v = out[k] + shift;
            if (k > 0)
                v = std::clamp(v, -126, 126);
            out[k] = Signed8(v);
        }
    }
    // Has to precede the write: a set of delays that does not pass is never sent, and the caller
    // gets 1036.
    if (!CheckAlignmentDelays(reinterpret_cast<const signed char*>(out), cameras)) {
        m_ErrorNo = kAlignmentRejected;
        return kAlignmentRejected;
    }
    uint8_t bytes[kAlignmentBytes];
    std::memcpy(bytes, out, sizeof bytes);
    const int result = ScanFwd_WriteBuffer(m_hScanner, bytes, 1, kAlignmentBuffer, 0, kAlignmentBytes);
    LogLine("Store AlignValues %d %d %d %d %d %d %d %d", out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
    return Rule(AlignmentResult(result));
}

// ---- lens correction ----

bool CScanner::IsLensCorrectionSupported() { return m_InquiryPages.GetFlag(PageC1, 86, 0, false); }

int CScanner::GetLensCorrectionAreasPerCamera() { return kAreasPerCamera; }

// The count is only changed when exactly one byte arrives, so the caller has to put a usable value
// in it first. A count other than 16 raises a notification but is still handed back.
int CScanner::GetLensCorrectionAreaCount(int& count)
{
    uint8_t byte = 0;
    int received = 0;
    m_ErrorNo = ScanFwd_Read(m_hScanner, &byte, 1, kCorrectionType, 3, &received);
    if (received == 1)
        count = byte;
    Log_Msg_Int("CScanner::GetLensCorrectionAreaCount", count);
    if (count != kAreasPerCamera)
        plat::Notify(plat::NotifyKind::Information, "", "iCount!=16");
    return m_ErrorNo;
}

// On return count is the total over all cameras, not the count per camera the other overload
// gives. The vectors are not resized: they must already have the size wanted, and entries beyond
// the received areas keep their old contents.
int CScanner::GetLensCorrectionAreaCount(int& count, std::vector<int>& factors, std::vector<int>& positions)
{
    GetLensCorrectionAreaCount(count);
    const int cameras = GetCameraCount();
    const long long total = static_cast<long long>(count) * cameras;
    // 16 areas on 5 cameras give 80. A total that is negative or above 1000 is replaced: 255 areas
    // on 8 cameras would be 2040, so 16 * 8 = 128 is used.
    count = total < 0 || total > kMaxAreaCount ? kAreasPerCamera * std::max(4, cameras) : static_cast<int>(total);
    std::vector<uint8_t> area;
    try {
        area.assign(static_cast<size_t>(count) * 8, 0);
    } catch (const std::bad_alloc&) {
        return m_ErrorNo = kNoCorrection;
    }
    int received = 0;
    m_ErrorNo = ScanFwd_Read(m_hScanner, area.data(), count * 8, kCorrectionType, 2, &received);
    // Only areas that arrived whole, and no more than the caller's vectors hold.
    const size_t areas = std::min({static_cast<size_t>(std::clamp(received, 0, count * 8)) / 8, factors.size(),
                                   positions.size()});
    // Undoes the doubling in WriteLensCorrection: on scanners other than the IsPipralScanner ones,
    // a position of 600 is sent as 1200 and read back as 600.
    const int divisor = IsPipralScanner() ? 1 : 2;
    for (size_t i = 0; i < areas; ++i) {
        factors[i] = static_cast<int32_t>(BE32(&area[8 * i]));
        positions[i] = static_cast<int32_t>(BE32(&area[8 * i + 4])) / divisor;
    }
    return m_ErrorNo;
}

int CScanner::ReadLensCorrection()
{
    if (!IsLensCorrectionSupported())
        return kNotSupported;
    const int cameras = GetCameraCount();
    Log_Msg_Int("iMaxDeviations: ", kAreasPerCamera);
    Log_Msg_Int("iCameraCount: ", cameras);
    // The vectors have to get their size before the read, because it fills no more entries than
    // they hold. RestoreLensCorrection later sends what is kept here.
    m_LensCorrectionFactors.assign(static_cast<size_t>(cameras) * kAreasPerCamera, 0);
    m_LensCorrectionPositions.assign(static_cast<size_t>(cameras) * kAreasPerCamera, 0);
    int count = kAreasPerCamera;
    m_ErrorNo = GetLensCorrectionAreaCount(count, m_LensCorrectionFactors, m_LensCorrectionPositions);
    Log_Msg("Lens Corr Read in scanner");
    LogLensCorrection(m_LensCorrectionFactors, m_LensCorrectionPositions);
    return m_ErrorNo;
}

// Changes the caller's factors in place: one outside 50000..150000 is replaced by 100000, the two
// ends themselves are kept. Both arrays must hold count entries.
int CScanner::WriteLensCorrection(int count, int* factors, const int* positions)
{
    const bool pipeline = IsPipralScanner();
    if (count <= 0) {
        Log_Msg_Int("CScanner::WriteLensCorrection: no areas", count);
        return m_ErrorNo = kParameterError;
    }
    // For these scanners a set has to start at position 0. Another set is not sent, and the result
    // is still 0.
    if (!pipeline && positions[0] != 0)
        return 0;
    std::vector<uint8_t> area(static_cast<size_t>(count) * 8, 0);
    for (int i = 0; i < count; ++i) {
        if (factors[i] > 150000 || factors[i] < 50000)
            factors[i] = kNeutralFactor;
        PutBE32(&area[8 * static_cast<size_t>(i)], static_cast<uint32_t>(factors[i]));
        // The doubling is done on unsigned numbers, where an overflow wraps instead of being
        // undefined.
        PutBE32(&area[8 * static_cast<size_t>(i) + 4], pipeline ? static_cast<uint32_t>(positions[i]) : static_cast<uint32_t>(positions[i]) * 2u);
    }
    return m_ErrorNo = ScanFwd_Send(m_hScanner, area.data(), count * 8, kCorrectionType, 2);
}

// Sends the set kept by ReadLensCorrection and answers -11 if there is none. As the members
// themselves are passed, factors replaced during the write are replaced in the kept set too.
int CScanner::RestoreLensCorrection()
{
    if (!IsLensCorrectionSupported())
        return kNotSupported;
    if (m_LensCorrectionFactors.empty() || m_LensCorrectionPositions.empty())
        return kNoCorrection;
    Log_Msg("Restore Lens Corr in scanner");
    LogLensCorrection(m_LensCorrectionFactors, m_LensCorrectionPositions);
    // The vectors were sized for the scanner's cameras when they were read.
    const size_t count = std::min({static_cast<size_t>(std::max(GetCameraCount(), 0)) * kAreasPerCamera,
                                   m_LensCorrectionFactors.size(), m_LensCorrectionPositions.size()});
    return WriteLensCorrection(static_cast<int>(count), m_LensCorrectionFactors.data(), m_LensCorrectionPositions.data());
}

int CScanner::SetNeutralLensCorrection()
{
    if (!IsLensCorrectionSupported())
        return kNotSupported;
    const int cameras = GetCameraCount();
    if (cameras <= 0) {
        Log_Msg_Int("CScanner::SetNeutralLensCorrection: no cameras", cameras);
        return m_ErrorNo = kParameterError;
    }
    const double width = m_InquiryPages.GetUInt32(PageC1, 28, 0);
    // The distance between two areas, 1/16 of a camera's share of the line. A width of 43200 with
    // 3 cameras at resolution 600 gives 36 / 3 * 600 * 0.0625 = 450.
    const double step = width / 1200.0 / cameras * GetResolution() * 0.0625;
    const int type = GetScannerType();
    const bool ownStarts = type == 7 || type == 8;
    const int factor = ownStarts ? 1 : 2;
    const size_t count = static_cast<size_t>(cameras) * kAreasPerCamera;
    std::vector<int> factors;
    std::vector<int> positions;
    std::vector<int> shifted;
    try {
        factors.assign(count, kNeutralFactor);
        positions.assign(count, 0);
        if (ownStarts)
            shifted.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return m_ErrorNo = kNoCorrection;
    }
    // Each camera gets the same positions, counted from its own start. They are cut to whole
    // numbers before the factor is applied: a step of 10.5 with factor 2 gives 20 for area 1, not
    // 21.
    for (size_t c = 0; c < static_cast<size_t>(cameras); ++c)
        for (int i = 0; i < kAreasPerCamera; ++i)
            positions[c * kAreasPerCamera + static_cast<size_t>(i)] =
                static_cast<int>(std::clamp(factor * std::trunc(i * step), -kMaxPosition, kMaxPosition));
    // Types 7 and 8 get their camera starts added in a second vector. The swap puts the result
    // back into positions, so the write below is the same for both kinds.
    if (ownStarts) {
        AddCameraStartOffsets(kAreasPerCamera, positions.data(), shifted.data());
        positions.swap(shifted);
    }
    return WriteLensCorrection(static_cast<int>(count), factors.data(), positions.data());
}

int CScanner::SendFlatLensCorrection(int count)
{
    // The bounds keep the buffer at 8000 bytes or less and reject 0 and negative counts before
    // they are turned into a size.
    if (count <= 0 || count > kMaxAreaCount) {
        Log_Msg_Int("CScanner::SendFlatLensCorrection: area count out of range", count);
        return m_ErrorNo = kParameterError;
    }
    std::vector<uint8_t> area(static_cast<size_t>(count) * 8, 0);
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        PutBE32(&area[8 * i], kNeutralFactor);
        PutBE32(&area[8 * i + 4], static_cast<uint32_t>(count * 10));
    }
    return m_ErrorNo = ScanFwd_Send(m_hScanner, area.data(), count * 8, kCorrectionType, 2);
}

void CScanner::LogLensCorrection(const std::vector<int>& factors, const std::vector<int>& positions)
{
    const size_t cameras = static_cast<size_t>(std::max(GetCameraCount(), 0));
    for (size_t c = 0; c < cameras; ++c) {
        LogLine("Camera %c", static_cast<char>('A' + c));
        // Checked against both vectors because the camera count is asked for anew and may call for
        // more entries than were kept.
        for (size_t i = c * kAreasPerCamera; i < (c + 1) * kAreasPerCamera && i < factors.size() && i < positions.size(); ++i)
            LogLine("%8d %8d", positions[i], factors[i]);
    }
}

// ---- correction table and lost-pixel mask ----

int CScanner::SelectCorrectionTable(int index)
{
    if (IsPipralScanner()) {
        // A cancel or a scanner gone at either wait selects nothing; the
        // caller sees it in the result and in m_ErrorNo.
        m_bReportNoPaper = true;
        int stop = PaperWaitStop(LoadPaperAndWait());
        // Set once more so that the second wait starts with it on, whatever the first one did to
        // it. It is switched off below before the stop is looked at, so no path leaves it on.
        m_bReportNoPaper = true;
        if (stop == 0)
            stop = PaperWaitStop(Q8_PaperReady(kStandardWaitSeconds, false));
        m_bReportNoPaper = false;
        if (stop != 0)
            return m_ErrorNo = stop;
    }
    uint8_t data[2] = {static_cast<uint8_t>(index), 1};
    // The second byte, always 1, is only sent to scanners whose inquiry page has the flag; the
    // others get the index alone.
    const int length = 1 + (m_InquiryPages.GetFlag(PageC1, 95, 0, false) ? 1 : 0);
    return Rule(ScanFwd_Send(m_hScanner, data, length, kCorrectionType, 0));
}

// Selects the table noted by RememberCorrectionTable, which therefore has to run before the
// selection is changed.
int CScanner::ReselectCorrectionTable()
{
    if (!IsLensCorrectionSupported())
        return 0;
    // Only a stop at the paper wait is passed on: the selection's own
    // answer was never part of this result.
    const int result = SelectCorrectionTable(m_bCorrectionTableSelected ? 1 : 0);
    return result == Error(120) || IsConnectionLost(result) ? result : 0;
}

int CScanner::RememberCorrectionTable()
{
    // Cleared first, so a scanner without lens correction or a failed read leaves it at false. The
    // result is 0 in each case; a read error does not show in it.
    m_bCorrectionTableSelected = false;
    if (IsLensCorrectionSupported()) {
        uint8_t byte = 0;
        int received = 0;
        Rule(ScanFwd_Read(m_hScanner, &byte, 1, kCorrectionType, 0, &received));
        m_bCorrectionTableSelected = received == 1 && byte == 1;
    }
    return 0;
}

int CScanner::GetCorrectionTableFlag(bool& selected)
{
    uint8_t byte = 0;
    int received = 0;
    Rule(ScanFwd_Read(m_hScanner, &byte, 1, kCorrectionType, 0, &received));
    // Only a single byte of exactly 1 counts as selected. The lost-pixel mask below differs: there
    // any value but 0 means in use.
    selected = received == 1 && byte == 1;
    return m_ErrorNo;
}

int CScanner::Get_UseLostPixelMask(bool& use)
{
    use = false;
    uint8_t byte = 0;
    int received = 0;
    Rule(ScanFwd_Read(m_hScanner, &byte, 1, kCorrectionType, 4, &received));
    if (received >= 1)
        use = byte != 0;
    return m_ErrorNo;
}

int CScanner::Set_UseLostPixelMask(bool use)
{
    uint8_t byte = use ? 1 : 0;
    return Rule(ScanFwd_Send(m_hScanner, &byte, 1, kCorrectionType, 4));
}

// For an IsPipralScanner device, each family but 0, 1 and 8 gives true. For the others the call
// itself is unexpected: it is logged and answered with false.
bool CScanner::UseStaticStartStop()
{
    if (IsPipralScanner()) {
        const int family = GetScannerFamily();
        return family != 0 && family != 1 && family != 8;
    }
    Log_Msg("CScanner::UseStaticStartStop() is called for a non software scanner. This should not happen.");
    return false;
}
