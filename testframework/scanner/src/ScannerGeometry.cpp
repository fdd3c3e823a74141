// CScanner: where each camera's pixels start and stop, the reference patches
// and their intensities, the cameras' pixel counts, and whether per-camera
// line delays fit the pipeline's line buffers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "Sharedstate/Logger.h"
#include "ScannerInternal.h"
#include "scanner/CScanner.h"

namespace scannerimpl {

constexpr int kTableCameras = 8;

// The process-wide caches of the geometry getters. They are filled again when
// the resolution or the scanner handle changes: a second scanner at the same
// resolution must not get the first one's positions.
struct GeometryCache {
    int resolution;
    int handle = -1;
    int first[kTableCameras] = {};
    int second[kTableCameras] = {};
    int third[kTableCameras] = {};
    int fourth[kTableCameras] = {};
    int fifth[kTableCameras] = {};
    int sixth[kTableCameras] = {};

    explicit GeometryCache(int marker) : resolution(marker) {}
    bool Current(int res, int h) const { return res == resolution && h == handle; }
    void Reset(int res, int h)
    {
        *this = GeometryCache(res);
        handle = h;
    }
};

}  // namespace scannerimpl

using namespace scannerimpl;

namespace {

constexpr int kMaxCameras = 8;
constexpr int kStartStopBuffer = 146;
constexpr int kSecondStartStopBuffer = 152;
constexpr int kPatchBuffer = 151;
constexpr int kPixelCountBuffer = 156;
constexpr int kResolutionBuffer = 224;
constexpr int kBuffer232 = 232;
constexpr int kPatchRecord = 12;
constexpr int kCameraDataType = 255;
constexpr int kPixelCountQualifier = 2;
constexpr int kLpfQualifier = 3;
constexpr int kOutOfMemoryPatches = -10;
constexpr int kOutOfMemoryGaps = -11;
constexpr long long kMaxLineBytes = 64LL << 20;

struct LpfTable {
    bool filled = false;
    int result = 0;
    std::vector<int8_t> values;
};

std::mutex g_cacheLock;
GeometryCache g_patches(-1);     // white, black, second white start/stop
GeometryCache g_cameraStarts(0);  // starts, stops
GeometryCache g_cameraStops(0);   // starts, stops
GeometryCache g_cis(0);           // starts, stops
std::map<int, LpfTable> g_lpf;  // by scanner handle

void LogCameraIndexTooBig(int camera) { Log_Msg_Int("Camera index too big", camera); }

// Buffer 151's area for n cameras: n × n records of every row, the length
// the scanner expects (only the first n of each row carry values). False
// when it cannot be had, also when it would not fit a request's length.
bool MakePatchArea(int n, int rows, std::vector<uint8_t>& area)
{
    const long long length = 1LL * n * n * kPatchRecord * rows;
    if (length > INT_MAX)
        return false;
    try {
        area.assign(static_cast<size_t>(length), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool FamilyIn(int family, std::initializer_list<int> list)
{
    return std::find(list.begin(), list.end(), family) != list.end();
}

}  // namespace

// ---- helpers ----

void CScanner::ForgetGeometryCaches(int handle)
{
    const std::lock_guard<std::mutex> lock(g_cacheLock);
    for (GeometryCache* cache : {&g_patches, &g_cameraStarts, &g_cameraStops, &g_cis})
        if (cache->handle == handle)
            cache->handle = -1;
    g_lpf.erase(handle);
}

int CScanner::CameraCountForTable()
{
    const int cameras = GetCameraCount();
    if (cameras > kMaxCameras) {
        Log_Msg_Int("Camera count too big", cameras);
        m_ErrorNo = kCameraIndexTooBig;
        return -1;
    }
    return cameras;
}

// Items 20 and 22: the flag is set when byte 4 is below 128 and bytes 4-5 are
// not both zero. False when the item cannot be read.
int CScanner::ReadSecondItemFlag(int item, bool* flag)
{
    const int cameras = std::max(GetCameraCount(), 0);
    const int length = cameras * 4 + 2;
    std::vector<uint8_t> area(static_cast<size_t>(std::max(length, 6)), 0);
    if (ReadItem235(area.data(), item, length) != 0)
        return m_ErrorNo;
    *flag = area[4] < 128 && (area[4] != 0 || area[5] != 0);
    return m_ErrorNo;
}

// ---- camera start and stop (buffers 146 and 152) ----

int CScanner::ReadCameraStartStop(int camera, int* start, int* stop, bool secondArea)
{
    if (camera >= kMaxCameras || camera < 0) {
        LogCameraIndexTooBig(camera);
        m_ErrorNo = kCameraIndexTooBig;
        return m_ErrorNo;
    }
    const int cameras = std::max(GetCameraCount(), 0);
    std::vector<uint8_t> area(static_cast<size_t>(cameras) * 6, 0);
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area.data(), 1, secondArea ? kSecondStartStopBuffer : kStartStopBuffer, 0,
                                static_cast<int>(area.size()))) != 0)
        return m_ErrorNo;
    const size_t at = static_cast<size_t>(camera) * 4;
    *start = at + 2 <= area.size() ? BE16(&area[at]) : 0;
    *stop = at + 4 <= area.size() ? BE16(&area[at + 2]) : 0;
    return m_ErrorNo;
}

int CScanner::ReadCameraStartStopRaw(void* data, int length, bool secondArea)
{
    return Rule(
        ScanFwd_ReadBuffer(m_hScanner, data, 1, secondArea ? kSecondStartStopBuffer : kStartStopBuffer, 0, length));
}

int CScanner::WriteCameraStartStopRaw(const void* data, int length)
{
    return Rule(ScanFwd_WriteBuffer(m_hScanner, const_cast<void*>(data), 1, kStartStopBuffer, 0, length));
}

int CScanner::WriteCameraStartStop(const int* starts, const int* stops, int count)
{
    if (count < 0)
        return Rule(kParameterError);
    std::vector<uint8_t> area(static_cast<size_t>(count) * 6, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* record = &area[static_cast<size_t>(i) * 6];
        PutBE16(record, static_cast<uint32_t>(starts[i]));
        record[2] = 1;
        PutBE16(record + 3, static_cast<uint32_t>(stops[i]));
        record[5] = 1;
    }
    return Rule(ScanFwd_WriteBuffer(m_hScanner, area.data(), 1, kStartStopBuffer, 0, count * 6));
}

int CScanner::AddCameraStartOffsets(int count, const int* in, int* out)
{
    const int cameras = GetCameraCount();
    for (int j = 0; j < cameras; ++j) {
        int start = 0;
        int stop = 0;
        // An index of 8 or more logs and adds nothing.
        if (ReadCameraStartStop(j, &start, &stop, true) != 0)
            start = 0;
        for (int k = 0; k < count; ++k)
            out[j * count + k] = in[j * count + k] + start;
    }
    return m_ErrorNo;
}

int CScanner::GeometryTableEntry(int camera, GeometryCache& table, bool stop, const std::function<void(int)>& fill)
{
    if (camera >= kMaxCameras || camera < 0) {
        LogCameraIndexTooBig(camera);
        m_ErrorNo = kCameraIndexTooBig;
        return 0;
    }
    const std::lock_guard<std::mutex> lock(g_cacheLock);
    const int resolution = GetResolution();
    if (!table.Current(resolution, m_hScanner)) {
        const int cameras = CameraCountForTable();
        if (cameras < 0)
            return 0;
        table.Reset(resolution, m_hScanner);
        fill(cameras);
    }
    return stop ? table.second[camera] : table.first[camera];
}

int CScanner::GetCameraStartPixel(int camera)
{
    return GeometryTableEntry(camera, g_cameraStarts, false, [&](int cameras) {
        if (IsType7Or8())
            ReadCameraPixelRanges(g_cameraStarts.first, g_cameraStarts.second, cameras);
        else
            ReadStartStopItem23(g_cameraStarts.first, g_cameraStarts.second);
    });
}

int CScanner::GetCameraStopPixel(int camera)
{
    return GeometryTableEntry(camera, g_cameraStops, true, [&](int cameras) {
        ReadCameraPixelRanges(g_cameraStops.first, g_cameraStops.second, cameras);
    });
}

int CScanner::GetCisStart(int camera)
{
    return GeometryTableEntry(camera, g_cis, false, [&](int) {
        ReadCisStartStop(g_cis.first, g_cis.second);
    });
}

int CScanner::GetCisStop(int camera)
{
    return GeometryTableEntry(camera, g_cis, true, [&](int) {
        ReadCisStartStop(g_cis.first, g_cis.second);
    });
}

// ---- items of buffer 235 ----

int CScanner::ReadStartStopItem23(int* starts, int* stops)
{
    const int cameras = CameraCountForTable();
    if (cameras < 0)
        return m_ErrorNo;
    std::vector<uint8_t> area(static_cast<size_t>(cameras) * 4 + 2, 0);
    if (ReadItem235(area.data(), 23, static_cast<int>(area.size())) != 0)
        return m_ErrorNo;
    for (int i = 0; i < cameras; ++i) {
        starts[i] = BE16(&area[static_cast<size_t>(2 + 4 * i)]);
        stops[i] = starts[i] + BE16(&area[static_cast<size_t>(4 + 4 * i)]) - 1;
    }
    return m_ErrorNo;
}

int CScanner::WriteStartStop(bool second, int start, int stop)
{
    uint8_t area[6] = {0, static_cast<uint8_t>(second ? 4 : 2)};
    PutBE16(area + 2, static_cast<uint32_t>(start));
    PutBE16(area + 4, static_cast<uint32_t>(stop - start + 1));
    return WriteItem235(area, 6);
}

int CScanner::ReadScanOption13(int* value)
{
    uint8_t area[4] = {};
    if (ReadItem235(area, 13, 4) == 0)
        *value = BE16(area + 2);
    return m_ErrorNo;
}

int CScanner::ReadScanOption14(int question, int* answer)
{
    uint8_t area[6] = {};
    PutBE16(area + 2, static_cast<uint32_t>(question));
    if (ReadItem235(area, 14, 6) == 0)
        *answer = BE16(area + 4);
    return m_ErrorNo;
}

int CScanner::ReadPatchValues(bool right, double* value1, double* value2, double* value3, double* value4)
{
    uint8_t area[10] = {};
    if (ReadItem235(area, right ? 3 : 1, 10) != 0)
        return m_ErrorNo;
    double* const values[4] = {value1, value2, value3, value4};
    for (int k = 0; k < 4; ++k)
        *values[k] = BE16(area + 2 + 2 * k) / 256.0;
    return m_ErrorNo;
}

int CScanner::WritePatchValues(bool right, double value1, double value2, double value3, double value4)
{
    uint8_t area[10] = {0, static_cast<uint8_t>(right ? 3 : 1)};
    const double values[4] = {value1, value2, value3, value4};
    for (int k = 0; k < 4; ++k)
        PutBE16(area + 2 + 2 * k, static_cast<uint32_t>(static_cast<int>(values[k] * 256 + 0.5)));
    return WriteItem235(area, 10);
}

int CScanner::ReadPatchValuesPerCamera(double* value1, double* value2, double* value3, double* value4)
{
    const int cameras = CameraCountForTable();
    if (cameras < 0)
        return m_ErrorNo;
    std::vector<uint8_t> area(static_cast<size_t>(cameras) * 8 + 2, 0);
    if (ReadItem235(area.data(), 5, static_cast<int>(area.size())) != 0)
        return m_ErrorNo;
    double* const values[4] = {value1, value2, value3, value4};
    for (int i = 0; i < cameras; ++i)
        for (int k = 0; k < 4; ++k)
            values[k][i] = BE16(&area[static_cast<size_t>(2 + 8 * i + 2 * k)]) / 256.0;
    return m_ErrorNo;
}

int CScanner::WritePatchValuesPerCamera(const double* value1, const double* value2, const double* value3,
                                        const double* value4)
{
    const int cameras = CameraCountForTable();
    if (cameras < 0)
        return m_ErrorNo;
    std::vector<uint8_t> area(static_cast<size_t>(cameras) * 8 + 2, 0);
    area[1] = 5;
    const double* const values[4] = {value1, value2, value3, value4};
    for (int i = 0; i < cameras; ++i)
        for (int k = 0; k < 4; ++k)
            PutBE16(&area[static_cast<size_t>(2 + 8 * i + 2 * k)],
                    static_cast<uint32_t>(RoundToInt(values[k][i] * 256)));
    return WriteItem235(area.data(), static_cast<int>(area.size()));
}

bool CScanner::HasSecondWhitePatch()
{
    bool flag = false;
    if (ReadSecondItemFlag(20, &flag) == 0)
        return flag;
    m_ErrorNo = 0;
    return FamilyIn(GetScannerFamily(), {3, 7, 9, 10, 13, 14, 23, 25, 26, 27, 31, 32, 34, 35, 53, 55});
}

bool CScanner::HasScanOption22()
{
    bool flag = false;
    if (ReadSecondItemFlag(22, &flag) == 0)
        return flag;
    m_ErrorNo = 0;
    return !FamilyIn(GetScannerFamily(), {1, 8, 12, 15, 16, 18, 24, 25, 26, 33, 53, 54, 55});
}

// ---- patch areas (buffer 151) ----

int CScanner::ReadPatchAreas(int* whiteStart, int* whiteStop, int* blackStart, int* blackStop, int* white2Start,
                             int* white2Stop, double* white1, double* white2, double* white3, double* white4,
                             double* black1, double* black2, double* black3, double* black4, double* second1,
                             double* second2, double* second3, double* second4, int n)
{
    if (n <= 0)
        return Rule(0);
    const bool hasSecond = HasSecondWhitePatch();
    const int rows = hasSecond ? 3 : 2;
    std::vector<uint8_t> area;
    if (!MakePatchArea(n, rows, area)) {
        m_ErrorNo = kOutOfMemoryPatches;
        return m_ErrorNo;
    }
    const int length = static_cast<int>(area.size());
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area.data(), 1, kPatchBuffer, 0, length)) != 0)
        return m_ErrorNo;
    int* const starts[3] = {whiteStart, blackStart, white2Start};
    int* const stops[3] = {whiteStop, blackStop, white2Stop};
    double* const values[3][4] = {{white1, white2, white3, white4},
                                  {black1, black2, black3, black4},
                                  {second1, second2, second3, second4}};
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < rows; ++r) {
            const uint8_t* record = &area[static_cast<size_t>((r * n + i) * kPatchRecord)];
            starts[r][i] = BE16(record);
            stops[r][i] = BE16(record + 2);
            for (int k = 0; k < 4; ++k)
                if (values[r][k] != nullptr)
                    values[r][k][i] = BE16(record + 4 + 2 * k) / 256.0;
        }
    return m_ErrorNo;
}

int CScanner::WritePatchAreas(const int* whiteStart, const int* whiteStop, const int* blackStart,
                              const int* blackStop, const int* white2Start, const int* white2Stop,
                              const double* white1, const double* white2, const double* white3, const double* white4,
                              const double* black1, const double* black2, const double* black3, const double* black4,
                              const double* second1, const double* second2, const double* second3,
                              const double* second4, int n)
{
    if (n <= 0)
        return Rule(0);
    const int rows = HasSecondWhitePatch() ? 3 : 2;
    std::vector<uint8_t> area;
    if (!MakePatchArea(n, rows, area)) {
        m_ErrorNo = kOutOfMemoryPatches;
        return m_ErrorNo;
    }
    const int length = static_cast<int>(area.size());
    const int* const starts[3] = {whiteStart, blackStart, white2Start};
    const int* const stops[3] = {whiteStop, blackStop, white2Stop};
    const double* const values[3][4] = {{white1, white2, white3, white4},
                                        {black1, black2, black3, black4},
                                        {second1, second2, second3, second4}};
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < rows; ++r) {
            uint8_t* record = &area[static_cast<size_t>((r * n + i) * kPatchRecord)];
            PutBE16(record, static_cast<uint32_t>(starts[r][i]));
            PutBE16(record + 2, static_cast<uint32_t>(stops[r][i]));
            for (int k = 0; k < 4; ++k)
                PutBE16(record + 4 + 2 * k, static_cast<uint32_t>(static_cast<int>(values[r][k][i] * 256)));
        }
    return Rule(ScanFwd_WriteBuffer(m_hScanner, area.data(), 1, kPatchBuffer, 0, length));
}

int CScanner::ReadPatchAreasRaw(void* data, int length)
{
    return Rule(ScanFwd_ReadBuffer(m_hScanner, data, 1, kPatchBuffer, 0, length));
}

int CScanner::WritePatchAreasRaw(const void* data, int length)
{
    return Rule(ScanFwd_WriteBuffer(m_hScanner, const_cast<void*>(data), 1, kPatchBuffer, 0, length));
}

int CScanner::GetPatchArea(int camera, int* whiteStart, int* whiteStop, int* blackStart, int* blackStop,
                           int* white2Start, int* white2Stop)
{
    if (camera >= kMaxCameras || camera < 0) {
        LogCameraIndexTooBig(camera);
        m_ErrorNo = kCameraIndexTooBig;
        return m_ErrorNo;
    }
    const bool hasSecond = HasSecondWhitePatch();
    const std::lock_guard<std::mutex> lock(g_cacheLock);
    const int resolution = GetResolution();
    if (!g_patches.Current(resolution, m_hScanner)) {
        const int cameras = CameraCountForTable();
        if (cameras < 0)
            return m_ErrorNo;
        g_patches.Reset(resolution, m_hScanner);
        if (cameras > 0) {
            std::vector<int> w2s(kMaxCameras), w2e(kMaxCameras);
            ReadPatchAreas(g_patches.first, g_patches.second, g_patches.third, g_patches.fourth, w2s.data(),
                           w2e.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, cameras);
            std::copy(w2s.begin(), w2s.end(), g_patches.fifth);
            std::copy(w2e.begin(), w2e.end(), g_patches.sixth);
        }
    }
    *whiteStart = g_patches.first[camera];
    *whiteStop = g_patches.second[camera];
    *blackStart = g_patches.third[camera];
    *blackStop = g_patches.fourth[camera];
    if (hasSecond) {
        *white2Start = g_patches.fifth[camera];
        *white2Stop = g_patches.sixth[camera];
    }
    return m_ErrorNo;
}

// ---- pixel counts and camera layout ----

int CScanner::GetCameraPixelCountsArray(int counts[8])
{
    if (IsPipralScanner()) {
        uint8_t dpi[2] = {};
        Rule(ScanFwd_ReadBuffer(m_hScanner, dpi, 1, kResolutionBuffer, 0, 2));
        std::fill_n(counts, kMaxCameras, 0);
        uint8_t area[8] = {};
        if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, kPixelCountBuffer, 0, 8)) != 0)
            return m_ErrorNo;
        const int cameras = std::min(GetCameraCount(), kMaxCameras);
        for (int i = 0; i < cameras; ++i)
            counts[i] = BE16(area + 6);
        return m_ErrorNo;
    }
    int c[4];
    ReadCameraPixelCountsFromInquiry(&c[0], &c[1], &c[2], &c[3]);
    std::copy_n(c, 4, counts);
    const int cameras = std::min(GetCameraCount(), kMaxCameras);
    for (int i = 4; i < cameras; ++i)
        counts[i] = c[0];
    return m_ErrorNo;
}

int CScanner::GetCameraPixelCounts(int* c0, int* c1, int* c2, int* c3, int* c4, int* c5, int* c6, int* c7)
{
    int* const outputs[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
    int counts[8];
    for (int i = 0; i < 8; ++i)
        counts[i] = *outputs[i];
    const int result = GetCameraPixelCountsArray(counts);
    for (int i = 0; i < 8; ++i)
        *outputs[i] = counts[i];
    return result;
}

int CScanner::GetCameraPixelCountsSecondForm(int* c0, int* c1, int* c2, int* c3, int* c4, int* c5, int* c6, int* c7)
{
    int* const outputs[8] = {c0, c1, c2, c3, c4, c5, c6, c7};
    for (int* out : outputs)
        *out = 0;
    const int cameras = GetCameraCount();
    if (!IsPipralScanner() && cameras <= 4)
        return ReadCameraPixelCountsFromInquiry(c0, c1, c2, c3);
    uint8_t area[8] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, kPixelCountBuffer, 0, 8)) != 0)
        return m_ErrorNo;
    for (int i = 0; i < std::min(cameras, kMaxCameras); ++i)
        *outputs[i] = BE16(area + 6);
    return m_ErrorNo;
}

int CScanner::ReadCameraPixelCountsFromInquiry(int* c0, int* c1, int* c2, int* c3)
{
    int* const outputs[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; ++i)
        *outputs[i] = m_InquiryPages.GetUInt16(PageC6, static_cast<uint8_t>(15 + 2 * i), 0);
    return m_ErrorNo;
}

int CScanner::GetCameraPixels_8(int* counts, int maximum)
{
    const int n = std::max(std::min(GetCameraCount(), maximum), 0);
    std::vector<uint8_t> area(static_cast<size_t>(n) * 2 + 2, 0);
    int received = 0;
    Rule(ScanFwd_Read(m_hScanner, area.data(), 2 * n, kCameraDataType, kPixelCountQualifier, &received));
    for (int i = 0; i < maximum; ++i)
        counts[i] = 0;
    for (int i = 0; i < n; ++i)
        counts[i] = BE16(&area[static_cast<size_t>(2 * i)]);
    return m_ErrorNo;
}

int CScanner::GetLpfDisplacement(int camera, int colour, int* value)
{
    if (camera >= kMaxCameras || camera < 0) {
        LogCameraIndexTooBig(camera);
        m_ErrorNo = kCameraIndexTooBig;
        return m_ErrorNo;
    }
    const std::lock_guard<std::mutex> lock(g_cacheLock);
    LpfTable& table = g_lpf[m_hScanner];
    if (!table.filled) {
        const int length = GetCameraCount() > 4 ? 32 : 16;
        std::vector<uint8_t> area(static_cast<size_t>(length), 0);
        int received = 0;
        table.result = Rule(ScanFwd_Read(m_hScanner, area.data(), length, kCameraDataType, kLpfQualifier, &received));
        received = std::clamp(received, 0, length);
        if (table.result == 0 && received > 0) {
            table.filled = true;
            table.values.assign(area.begin(), area.begin() + received);
        }
    }
    m_ErrorNo = table.result;
    const int index = colour + camera * 4;
    if (table.filled && colour >= 0 && colour < 4 && index < static_cast<int>(table.values.size()))
        *value = table.values[static_cast<size_t>(index)];
    return m_ErrorNo;
}

int CScanner::ReadBuffer232(int* value)
{
    uint8_t area[2] = {};
    if (Rule(ScanFwd_ReadBuffer(m_hScanner, area, 1, kBuffer232, 0, 2)) == 0)
        *value = BE16(area);
    return m_ErrorNo;
}

void CScanner::GetCameraBoundaries(int* b1, int* b2, int* b3)
{
    *b1 = *b2 = *b3 = 0;
    const int cameras = GetCameraCount();
    if (cameras < 1)
        return;
    const int w = m_InquiryPages.GetInt32(PageC1, 28, 0) / cameras;
    if (cameras >= 2)
        *b1 = w;
    if (cameras >= 3)
        *b2 = 2 * w;
    if (cameras >= 4)
        *b3 = 3 * w;
}

bool CScanner::HasDummyCamera()
{
    const int flag = m_InquiryPages.GetUInt8(PageC6, 47, 255);
    if (flag != 255)
        return flag == 1;
    if (!IsColorScanner())
        return false;
    const int width = GetScannerWidthInches();
    const int cameras = GetCameraCount();
    return (width == 40 && cameras == 3) || (width == 54 && cameras == 4);
}

double CScanner::GetPixelScaleFactor()
{
    if (m_InquiryPages.GetFlag(PageC1, 124, 0, false))
        return 1.0;
    return HasDummyCamera() ? 5.0 : 4.0;
}

double CScanner::GetCameraSlotCount()
{
    if (IsPipralScanner())
        return 1;
    return HasDummyCamera() ? 5 : 4;
}

bool CScanner::IsOuterCameraSide(int camera, int side)
{
    return (side == 0 && camera == 0) || (side == 1 && IsLastCamera(camera));
}

int CScanner::FindDarkGapsAtCameraBorders(unsigned char** line, int* received, int* positions)
{
    const long long width = m_InquiryPages.GetInt32(PageC1, 28, 0);
    const int resolution = GetResolution();
    const bool colour = IsColorScanner();
    const int k = colour ? 3 : 1;
    const long long size = static_cast<long long>(static_cast<double>(width) / 1200 * resolution * 1.5) * k;
    *received = 0;
    positions[0] = positions[1] = positions[2] = 0;
    // A line wider than any scanner's (page values from a broken scanner)
    // is an area that cannot be had.
    if (size <= 0 || size > kMaxLineBytes)
        return m_ErrorNo = kOutOfMemoryGaps;
    unsigned char* area = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (area == nullptr)
        return m_ErrorNo = kOutOfMemoryGaps;
    std::fill_n(area, size, 0);

    uint8_t windows[1] = {255};
    if (Rule(ScanFwd_Scan(m_hScanner, windows, 1)) == 0)
        Rule(ScanFwd_Read(m_hScanner, area, static_cast<int>(size), 0, 0, received));
    *received = std::clamp(*received, 0, static_cast<int>(size));
    if (*received == 0) {
        delete[] area;
        return m_ErrorNo;
    }
    *line = area;
    const int cameras = GetCameraCount();
    if (cameras < 2)
        return m_ErrorNo;
    const long long perCamera = static_cast<long long>(static_cast<double>(width) / 1200 * resolution) * k / cameras;
    const long long span = 2LL * resolution * k;
    // The caller's positions hold three borders, those of four cameras.
    for (int b = 1; b < cameras && b <= 3; ++b) {
        const long long centre = b * (perCamera + resolution / 2);
        long long first = -1;
        long long last = -1;
        // Only the bytes that arrived are looked at.
        for (long long i = std::max(centre - span, 0LL); i < std::min(centre + span, static_cast<long long>(*received));
             ++i)
            if (area[i] < 5) {
                if (first < 0)
                    first = i;
                last = i;
            }
        positions[b - 1] = static_cast<int>((first + last) / (colour ? 6 : 2));
    }
    return m_ErrorNo;
}

// ---- alignment delays ----

bool CScanner::CheckAlignmentDelays(const signed char* delays, int count)
{
    uint8_t item[4] = {};
    const int least = ReadItem235(item, 15, 4) == 0 ? BE16(item + 2) : 100;
    uint8_t item16[4] = {};
    // The mode's resolution comes from the inquiry page: kept within int.
    const int most = ReadItem235(item16, 16, 4) == 0
                         ? BE16(item16 + 2)
                         : static_cast<int>(std::clamp(GetDpiOfMode(GetDpiModeCount() - 1) * 1.2,
                                                       static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
    uint8_t selected[2] = {};
    Rule(ScanFwd_ReadBuffer(m_hScanner, selected, 1, kResolutionBuffer, 0, 2));
    const int h = BE16(selected);

    std::vector<int> d(static_cast<size_t>(std::max(count, 0)));
    int smallest = 100000;
    for (int i = 0; i < count; ++i) {
        d[static_cast<size_t>(i)] = delays[i] + (i % 2 == 1 ? h : 0);
        smallest = std::min(smallest, d[static_cast<size_t>(i)]);
    }
    char text[160];
    std::snprintf(text, sizeof text, "NrLeastLines from SWScanner: %d", least);
    Log_Msg(text);
    std::snprintf(text, sizeof text, "NrMostLines from SWScanner: %d", most);
    Log_Msg(text);
    bool fits = true;
    for (int i = 0; i < count; ++i) {
        const int value = d[static_cast<size_t>(i)] - smallest;
        std::snprintf(text, sizeof text, "Resulting Alignment Delay Value in SWScanner, camera %d: %d", i, value);
        Log_Msg(text);
        const int limit = i % 2 == 1 ? most : least;
        if (value >= limit) {
            std::snprintf(text, sizeof text,
                          "*** Trouble for Resulting Alignment Delay Value in SWScanner, camera %d: %d >= %d", i, value,
                          limit);
            Log_Msg(text);
            fits = false;
        }
    }
    return fits;
}
