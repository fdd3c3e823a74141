// CAutoStitch: the object, its stitch values on the scanner, its bitmap files
// and the status check before a stitching scan.
#include "colourstitchlens/AutoStitch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <immintrin.h>
#include <memory>
#include <new>
#include <vector>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "environment/ConHeader.h"
#include "environment/StandardFolders.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "platform/regular_file.h"

// Keeps the support work around a stitching scan: scanner ownership and retry marks, the stitch
// values, the readiness check and the picture files. Stitch values travel from the scanner into
// m_iStitchValues, are changed there and go back as a whole, so a change has to start with a read.
// IsScannerReady fetches the status record, lets EvaluateStatus judge it and follows up with the
// diagnostic texts when asked to. The picture functions share m_Pic: bitmaps and TIFF files are
// written from it or loaded into it, and the stitch-area dump finds a dark row in it and cuts a
// square around that. m_bAbort is polled between rows and waits, so another party can end the long
// loops.
int s_iLeftDiagonalRow = 0;
int s_iMotorTime[4] = {};
double s_dFirstDiff[4] = {};
double s_dPrevDiff[4] = {};
double s_dLastDiff[4] = {};

// These variables belong to no object, so values from one run stay visible to the next CAutoStitch
// until this function clears them.
void ResetAutoStitchSharedValues()
{
    s_iLeftDiagonalRow = 0;
    for (int i = 0; i < 4; ++i) {
        s_iMotorTime[i] = 0;
        s_dFirstDiff[i] = s_dPrevDiff[i] = s_dLastDiff[i] = 0.0;
    }
}

// Either pointer may be null, which counts as "not set". Nothing is logged unless at least one
// flag is set; then both are logged, so the step number always has its context.
void LogAbortStop(int step, const bool* abort, const bool* stop)
{
    const bool a = abort && *abort;
    const bool s = stop && *stop;
    if (!a && !s)
        return;
    Log_Msg_Int("No", step);
    Log_Msg_Int("Abort", a ? 1 : 0);
    Log_Msg_Int("Stop", s ? 1 : 0);
}

namespace {

// The paper waits end after this long even when the scanner keeps moving.
constexpr uint64_t kPaperWaitLimitMs = 90000;

bool PaperMoving(int status) { return status >= 32 && status <= 35; }

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24 as a
// plain int would run into the sign bit.
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// Turns blue, green, red pixels into red, green, blue (and back) in place.
void SwapRedAndBluePlain(uint8_t* p, int64_t pixels)
{
    for (int64_t x = 0; x < pixels; ++x, p += 3) {
        const uint8_t b = p[0];
        p[0] = p[2];
        p[2] = b;
    }
}

// Eight pixels a step: two 16-byte loads 12 bytes apart, both before any
// store, and only the 12 turned bytes of each stored (8 + 4), so that no
// load waits for a store it overlaps.
__attribute__((target("sse4.1"))) void SwapRedAndBlueSse41(uint8_t* p, int64_t pixels)
{
    // Indices 12 to 15 stay in place only to fill the register: store12 drops those four bytes,
    // because the next load handles them as the start of its own pixels.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    auto store12 = [](uint8_t* at, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), v);
        const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
        std::memcpy(at + 8, &last, 4);
    };
    int64_t x = 0;
    // A step turns 24 bytes, but its second load reads up to byte 28. Ten remaining pixels are 30
    // bytes and cover that; nine would be 27, one byte short.
    for (; x + 10 <= pixels; x += 8, p += 24) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        store12(p, _mm_shuffle_epi8(a, order));
        store12(p + 12, _mm_shuffle_epi8(b, order));
    }
    // Up to nine pixels are left here. With 20 pixels the loop runs at x = 0 and 8, stops at 16
    // and leaves 4; p has already moved on to them.
    SwapRedAndBluePlain(p, pixels - x);
}

void SwapRedAndBlue(uint8_t* p, int64_t pixels)
{
    // The processor is asked once, at the first call. The SSE4.1 version must not run without this
    // check, since its instructions would fault on a processor that lacks them.
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (sse41)
        SwapRedAndBlueSse41(p, pixels);
    else
        SwapRedAndBluePlain(p, pixels);
}

}  // namespace

CAutoStitch::CAutoStitch()
{
    std::string folder = qln::environment::GetProgramDataFolder().string();
    // The path functions append names such as "BasicCalibration/" directly, so the stored folder
    // has to end with a slash.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    std::snprintf(m_szProgramFolder, sizeof m_szProgramFolder, "%s", folder.c_str());
}

CAutoStitch::~CAutoStitch()
{
    // A handle taken over by AttachScanner stays open, because whoever attached it still owns it;
    // only a scanner opened through this object is closed.
    if (!m_bAttached && m_Scanner.IsOpen())
        m_Scanner.CloseScanner(true);
    for (auto*& line : m_pStitchLine) {
        delete[] line;
        line = nullptr;
    }
    delete[] m_pBitmapRow;
    m_pBitmapRow = nullptr;
}

void CAutoStitch::AttachScanner(int handle)
{
    m_Scanner.AttachHandle(handle);
    m_bAttached = true;
}

int CAutoStitch::ReleasePaper()
{
    // After a retry the sheet was refed and stays for the next scan.
    return m_bScanRetry ? m_Scanner.LoadPaperAndWait() : m_Scanner.UnloadPaper();
}

// Picks which of the two marks applies to this scanner: m_bScanRetry2 for types 7 and 8 of a
// family above 2, otherwise m_bScanRetry. The result is a reference so that SpendScanRetry can
// test and set the same mark.
bool& CAutoStitch::RetryMarkForScanner()
{
    const int type = m_Scanner.GetScannerType();
    return (type == 7 || type == 8) && m_Scanner.GetScannerFamily() > 2 ? m_bScanRetry2 : m_bScanRetry;
}

// Grants one retry per mark: the first call sets the mark and returns true, later calls return
// false until the mark is cleared elsewhere.
bool CAutoStitch::SpendScanRetry()
{
    bool& mark = RetryMarkForScanner();
    if (mark)
        return false;
    mark = true;
    return true;
}

// Sets every mark that RetryMarkForScanner could pick for this scanner type, whatever its family,
// so a following SpendScanRetry returns false.
void CAutoStitch::MarkScanRetriesUsed()
{
    m_bScanRetry = true;
    const int type = m_Scanner.GetScannerType();
    if (type == 7 || type == 8)
        m_bScanRetry2 = true;
}

void CAutoStitch::ResetLineResults()
{
    for (int area = 0; area < 7; ++area) {
        m_dHorizontalLineLeft[area] = 0.0;
        m_dHorizontalLineRight[area] = 0.0;
        m_dHorizontalLineWidthLeft[area] = 0.0;
        m_dHorizontalLineWidthRight[area] = 0.0;
        m_dVerticalAlignment[area] = 0.0;
        // -1000.0 instead of 0.0 keeps an area without a result apart from one whose stitch is 0.
        // ReadStitchRangesAndValues uses the same value.
        m_dStitch[area] = -1000.0;
        m_iStitchDeltaV[area] = 0;
        m_iStitchDeltaD[area] = 0;
    }
    m_iHorizontalLineStart = 0;
    m_iHorizontalLineEnd = 0;
    m_bHorizontalLineFound = false;
    m_bVerticalAlignmentValid = false;
    m_bNoAutoStitchPattern = false;
}

bool CAutoStitch::IsDefaultSheetLayout()
{
    (void)m_Scanner.GetGeneration();
    return !m_bTestSheetLayout;
}

int CAutoStitch::GetRegisteredScannerCount() { return m_Scanner.GetRegisteredScannerCount(); }

int CAutoStitch::CameraCount() { return m_Scanner.GetCameraCount(); }

// Spans all camera boundaries with 2 inches to spare on both sides. For 36 inches and 3 cameras, h
// is 12, x is 10 and the width is 16: the window runs from 10 to 26 around the boundaries at 12
// and 24. A camera count of 0 or less returns the untouched default window and avoids the
// division.
AutoStitchWindow CAutoStitch::DefaultWindow(double scannerWidthInches, int cameras)
{
    AutoStitchWindow w;
    if (cameras <= 0)
        return w;
    const double h = scannerWidthInches / cameras;
    w.x = h - 2.0;
    w.width = (cameras - 2) * h + 4.0;
    w.y = 4.2;
    w.height = 4.0;
    return w;
}

// Left edge in inches of the 8-inch chart window for a nominal scanner width; widths not listed
// share the default.
double CAutoStitch::ChartWindowX(int widthInches)
{
    switch (widthInches) {
    case 18:
    case 24:
        return 0.1;
    case 25:
    case 50:
        return 2.1;
    case 36:
        return 0.67;
    case 40:
        return 2.67;
    case 44:
        return 0.33;
    case 54:
        return 4.1;
    default:
        return 3.33;
    }
}

// Each output may be null when the caller does not need it. Only x depends on the scanner width; a
// 24-inch scanner gets the window from 0.1 to 8.1 inches.
bool CAutoStitch::GetChartWindow(int widthInches, double* x, double* y, double* width, double* height)
{
    if (x)
        *x = ChartWindowX(widthInches);
    if (y)
        *y = 1.0;
    if (width)
        *width = 8.0;
    if (height)
        *height = 7.0;
    return true;
}

int CAutoStitch::ChartPictureResolution(int scannerResolution, bool cis)
{
    // The division is an integer one, so a CIS scanner at 600 gives 406 and one at 1200 gives 412;
    // other scanners keep their resolution.
    return cis ? scannerResolution / 100 + 400 : scannerResolution;
}

// Recovers the real line width from the amount received: a whole number of lines must divide it
// without remainder. At resolution 100 and 8 inches the nominal width is 800 and 770 to 829 are
// tried; 410000 received gives 820, which is 500 full lines. When several candidates fit, the
// largest wins; when none does, the result is 0.
int CAutoStitch::GuessWidth(int received, int resolution, double windowWidthInches)
{
    if (received <= 0)
        return 0;
    const int w0 = static_cast<int>(resolution * windowWidthInches);
    int width = 0;
    for (int candidate = w0 - 30; candidate < w0 + 30; ++candidate)
        if (candidate > 0 && received % candidate == 0)
            width = candidate;
    return width;
}

// ---------------------------------------------------------------- stitch values

int CAutoStitch::ReadStitchValues()
{
    // Fewer than five cameras have at most three boundaries, so the three-value call is enough.
    // WriteStitchValues makes the same choice, and the two must stay in step.
    if (CameraCount() < 5)
        return m_Scanner.GetStitchValues3(m_iStitchValues[0], m_iStitchValues[1], m_iStitchValues[2]);
    return m_Scanner.GetStitchValues(m_iStitchValues);
}

int CAutoStitch::ReadStitchRangesAndValues()
{
    // A failed range read leaves -100 in all six limits instead of old ones. The return value
    // tells only how the value read went, not the range read.
    if (m_Scanner.GetStitchRanges(3, m_iStitchRangeFirst, m_iStitchRangeLast) != 0) {
        for (int i = 0; i < 3; ++i)
            m_iStitchRangeFirst[i] = m_iStitchRangeLast[i] = -100;
    }
    for (int i = 0; i < 3; ++i)
        m_dStitch[i] = -1000.0;
    return ReadStitchValues();
}

bool CAutoStitch::PrepareStitchValues()
{
    (void)ReadStitchRangesAndValues();
    return true;
}

int CAutoStitch::WriteStitchValues()
{
    // The write waits for the paper to come to rest, but not for ever and not
    // past a cancel.
    const uint64_t start = plat::TickCount64();
    while (PaperMoving(m_Scanner.GetPaperStatus())) {
        if (m_bAbort || CCancel::IsCancelRequested() || plat::TickCount64() - start >= kPaperWaitLimitMs)
            break;
        plat::SleepMs(200);
    }
    // The wait above only delays the write. After an abort, a cancel or the time limit the values
    // are still sent.
    if (CameraCount() < 5)
        return m_Scanner.SetStitchValues3(m_iStitchValues[0], m_iStitchValues[1], m_iStitchValues[2]);
    return m_Scanner.SetStitchValues(m_iStitchValues);
}

// Moves a value towards zero by 5, 4 and 3, looking at the sign again before each step. 20 becomes
// 15, 11, 8 and -20 becomes -8, but a small value can cross zero: 10 becomes 5, 1, -2.
int CAutoStitch::StepStitchValue(int value)
{
    for (const int amount : {5, 4, 3})
        value = value >= 0 ? value - amount : value + amount;
    return value;
}

// Changes the first value only. The read comes first because the write sends the other values too,
// and they should go back as the scanner holds them.
int CAutoStitch::StepStitchValueA()
{
    (void)ReadStitchValues();
    m_iStitchValues[0] = StepStitchValue(m_iStitchValues[0]);
    return WriteStitchValues();
}

// Covers entries 0 to 2 only. ResetLineResults clears the V and D deltas of all seven areas but
// leaves m_iStitchDelta alone.
void CAutoStitch::ClearStitchDeltas()
{
    for (int i = 0; i < 3; ++i)
        m_iStitchDelta[i] = m_iStitchDeltaV[i] = m_iStitchDeltaD[i] = 0;
}

int CAutoStitch::FinishSheet()
{
    (void)m_Scanner.GetGeneration();
    if (!m_bTestSheetLayout)
        return m_Scanner.UnloadPaper();
    return m_Scanner.LoadPaperAndWait();
}

// ---------------------------------------------------------------- readiness

AutoStitchReadiness CAutoStitch::EvaluateStatus(const uint8_t* record, size_t length)
{
    AutoStitchReadiness r;
    // Byte 12 is the last one used below, so a shorter record is not judged at all.
    if (!record || length < 13)
        return r;
    // Byte 0 takes precedence: for the values listed here, neither byte 1 nor the adjustment time
    // is looked at.
    switch (record[0]) {
    case 2:
        r.error = 2;
        return r;
    case 3:
        r.error = 3;
        return r;
    case 5:
        r.diagnostic = true;
        return r;
    // The one case that is ready and still carries an error code; IsScannerReady stores the code
    // and returns true.
    case 9:
        r.ready = true;
        r.error = 4;
        return r;
    default:
        break;
    }
    if (record[1] == 20) {
        r.error = 5;
        return r;
    }
    // The seconds are stored with the highest byte first: 00 00 1C 21 is 7201.
    r.secondsSinceAdjust = static_cast<int>(static_cast<uint32_t>(record[9]) << 24 |
                                            static_cast<uint32_t>(record[10]) << 16 |
                                            static_cast<uint32_t>(record[11]) << 8 | record[12]);
    // Both conditions are needed: more than two hours since the last adjustment and bit 3 of byte
    // 6 set. Exactly 7200 seconds still passes.
    if (r.secondsSinceAdjust > 7200 && (record[6] & 8) != 0) {
        r.error = 6;
        return r;
    }
    r.ready = true;
    return r;
}

// An answer is a 4-byte head, whose bytes 2 and 3 give the length with the high byte first,
// followed by 64-byte records. If 200 bytes are announced but 130 arrived after the head, the
// count is 2; a partial record is dropped.
int CAutoStitch::CountDiagnosticRecords(const uint8_t* answer, size_t length)
{
    if (!answer || length < 4)
        return 0;
    const size_t announced = static_cast<size_t>(answer[2]) * 256 + answer[3];
    // Only the records that really arrived count, whatever the head announces.
    const size_t held = std::min(announced, length - 4);
    return static_cast<int>(held / 64);
}

bool CAutoStitch::IsScannerReady()
{
    uint8_t record[21] = {};
    int received = 0;
    const int err = ScanFwd_Read(m_Scanner.GetHandle(), record, sizeof record, 128, 0, &received);
    Log_Msg_Hex("CAutoStitch::IsScannerReady()::scanRead::ErrorNo", err);
    const size_t got = received > 0 ? std::min(static_cast<size_t>(received), sizeof record) : 0;
    // A failed read is passed on as length 0, so the zero-filled record is not mistaken for a real
    // status.
    const AutoStitchReadiness r = EvaluateStatus(record, err == 0 ? got : 0);
    if (r.diagnostic) {
        // The length is unknown at first, so the head is fetched alone and the whole answer, head
        // included, is requested again with the length it gave. Less than one record skips the
        // second request.
        uint8_t head[4] = {};
        if (ScanFwd_ReceiveDiagnostic(m_Scanner.GetHandle(), head, sizeof head) == 0) {
            const int length = head[2] * 256 + head[3];
            Log_Msg_Int("scanReceiveDiagnostic::Length", length);
            if (length >= 64) {
                std::vector<uint8_t> answer(static_cast<size_t>(length) + 4, 0);
                if (ScanFwd_ReceiveDiagnostic(m_Scanner.GetHandle(), answer.data(), static_cast<int>(answer.size())) ==
                    0) {
                    for (const std::string& line : DiagnosticTexts(answer.data(), answer.size())) {
                        plat::Notify(plat::NotifyKind::Information, "", line);
                        Log_Msg(line);
                    }
                }
            }
        }
    }
    if (r.secondsSinceAdjust >= 0)
        Log_Msg_Int("Sec since last adjust", r.secondsSinceAdjust);
    // Only a reported error replaces m_iAutoStitchError; otherwise the earlier code stays.
    if (r.error >= 0)
        m_iAutoStitchError = r.error;
    return r.ready;
}

std::vector<std::string> CAutoStitch::DiagnosticTexts(const uint8_t* answer, size_t length)
{
    std::vector<std::string> texts;
    const int records = CountDiagnosticRecords(answer, length);
    for (int i = 0; i < records; ++i) {
        // The text starts 2 bytes into its record, which leaves 62 bytes: record 0 has it at
        // offset 6, record 1 at 70. strnlen keeps a text that fills its field without a
        // terminating zero from running into the next record.
        const char* text = reinterpret_cast<const char*>(answer + 4 + 64 * static_cast<size_t>(i) + 2);
        texts.emplace_back(text, strnlen(text, 62));
    }
    return texts;
}

// ---------------------------------------------------------------- bitmaps

bool CAutoStitch::SaveLastAdjust(const char* name)
{
    if (!m_Pic.m_Buffer || m_Pic.m_iReceived <= 0)
        return false;
    const std::string path = std::string(m_szProgramFolder) + "BasicCalibration/" + (name ? name : "LastAdjust.tif");
    m_Pic.WriteTiff(path.c_str());
    // The four m_BiC values are also kept in this object, because LoadLastAdjust takes them from
    // here and not from the file.
    for (int i = 0; i < 4; ++i)
        m_iLastAdjustBiC[i] = m_Pic.m_BiC[i];
    return true;
}

bool CAutoStitch::LoadLastAdjust()
{
    const std::string path = std::string(m_szProgramFolder) + "BasicCalibration/LastAdjust.tif";
    m_Pic.ReadTiff(path.c_str());
    // Restores the values that SaveLastAdjust kept, replacing whatever the picture holds after the
    // read.
    for (int i = 0; i < 4; ++i)
        m_Pic.m_BiC[i] = m_iLastAdjustBiC[i];
    return true;
}

void CAutoStitch::SaveErrorPicture()
{
    char path[600];
    std::snprintf(path, sizeof path, "%s%s%s", m_szProgramFolder, "AlignAndStitch/", "Error_Stitch.tif");
    m_Pic.WriteTiff(path);
}

void CAutoStitch::SavePicture(const char* path)
{
    if (!path)
        return;
    if (m_Pic.m_iReceived > 0)
        m_Pic.WriteTiff(path);
    else
        Log_Msg("m_Pic.m_iReceived < 1");
}

int CAutoStitch::WritePicture(const char* path) { return static_cast<int>(m_Pic.WriteTiff(path)); }

bool CAutoStitch::WriteBitmap(const char* path)
{
    // Holds m_bBitmapBusy true for the whole call; the destructor clears it on every return path,
    // the early refusals included.
    struct Busy {
        std::atomic<bool>& flag;
        explicit Busy(std::atomic<bool>& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(m_bBitmapBusy);
    if (!path || !m_Pic.m_Buffer || m_Pic.m_iWidth <= 0 || m_Pic.m_iHeight <= 0)
        return false;
    const bool rgb = m_Pic.m_PicData == PIC_RGB;
    if (!rgb && m_Pic.m_PicData != PIC_GRAY)
        return false;
    const int64_t width = m_Pic.m_iWidth;
    const int64_t height = m_Pic.m_iHeight;
    const int64_t bpp = rgb ? 3 : 1;
    // Refuses sizes that need more bytes than the picture's buffer length, before any row is read.
    // A negative m_iLength skips this test.
    if (m_Pic.m_iLength >= 0 && width * height * bpp > m_Pic.m_iLength)
        return false;
    // Bitmap rows are filled up to a multiple of 4 bytes. A width of 5 gives 15 bytes and 1 of
    // padding; a width of 4 gives 12, and the outer remainder turns the 4 into 0.
    const int64_t pad = (4 - (3 * width) % 4) % 4;
    const int64_t stride = 3 * width + pad;
    // The file size field of the header has 32 bits, so a larger bitmap could not be described.
    if (height * stride + 54 > 0xFFFFFFFFLL)
        return false;
    uint8_t h[54] = {};
    h[0] = 'B';
    h[1] = 'M';
    PutLe32(h + 2, static_cast<uint32_t>(height * stride + 54));
    PutLe32(h + 10, 54);
    PutLe32(h + 14, 40);
    PutLe32(h + 18, static_cast<uint32_t>(width));
    PutLe32(h + 22, static_cast<uint32_t>(height));
    PutLe16(h + 26, 1);
    // The file always has 24 bits per pixel; a gray picture is written with three equal bytes,
    // which saves a palette.
    PutLe16(h + 28, 24);
    PutLe32(h + 34, static_cast<uint32_t>(3 * width * height));
    // The header wants pixels per metre: 300 per inch becomes 11811, with the fraction cut off.
    // ReadBitmap rounds to get 300 back.
    const auto ppm = static_cast<uint32_t>(static_cast<int>(m_Pic.m_iResolution * 100 / 2.54));
    PutLe32(h + 38, ppm);
    PutLe32(h + 42, ppm);

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(h, 1, sizeof h, file) == sizeof h;
    // Zero-filled once; the loop overwrites only the pixel bytes, so the padding stays 0 in every
    // row.
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    bool aborted = false;
    // A positive height in the header means the bottom row comes first, so the picture is written
    // from its last row upwards.
    for (int64_t y = height - 1; ok && y >= 0; --y) {
        const uint8_t* in = m_Pic.m_Buffer + y * width * bpp;
        uint8_t* out = row.data();
        if (rgb) {
            std::memcpy(out, in, static_cast<size_t>(3 * width));
            SwapRedAndBlue(out, width);
        } else {
            for (int64_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = in[x];
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
        if (m_bAbort) {
            aborted = true;
            break;
        }
    }
    // fclose stands first so that it runs whatever happened before. Its result counts because
    // buffered data may only reach the file here.
    ok = std::fclose(file) == 0 && ok && !aborted;
    // After a failure or an abort the partial file is removed, so no truncated bitmap is left
    // behind.
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok;
}

bool CAutoStitch::ReadBitmap(const char* path)
{
    if (!path)
        return false;
    std::FILE* file = plat::OpenRegularFileStream(path);
    if (!file)
        return false;
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{file};
    if (std::fseek(file, 0, SEEK_END) != 0)
        return false;
    const int64_t fileSize = std::ftell(file);
    uint8_t h[54];
    if (fileSize < 54 || std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, 54, file) != 54)
        return false;
    if (h[0] != 'B' || h[1] != 'M')
        return false;
    const int64_t offBits = Le32(h + 10);
    // Width and height are signed in the format. A negative height, which marks a file stored top
    // row first, is therefore recognised and refused below.
    const int64_t width = static_cast<int32_t>(Le32(h + 18));
    const int64_t height = static_cast<int32_t>(Le32(h + 22));
    const int bitCount = Le16(h + 28);
    const uint32_t compression = Le32(h + 30);
    const int32_t xPels = static_cast<int32_t>(Le32(h + 38));
    // Every size is checked before the picture is touched: a lying header
    // neither makes a huge buffer nor lets rows be read past the file.
    if (width <= 0 || height <= 0 || bitCount != 24 || compression != 0 || offBits < 54 || offBits > fileSize)
        return false;
    // Written as a division because 3 * width * height from a forged header could overflow even 64
    // bits; after this test the product is bounded.
    if (height > kMaxPictureBytes / (3 * width))
        return false;
    const int64_t bytes = 3 * width * height;
    const int64_t stride = (3 * width + 3) / 4 * 4;
    if (stride > fileSize || stride * height > fileSize - offBits)
        return false;
    // The pixels go into a new buffer first. Until the last row is in, m_Pic is untouched, so any
    // failure or abort leaves the old picture usable.
    auto* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    if (!buffer)
        return false;
    delete[] m_pBitmapRow;
    m_pBitmapRow = new (std::nothrow) uint8_t[static_cast<size_t>(stride)];
    if (!m_pBitmapRow) {
        delete[] buffer;
        return false;
    }
    // Each row is read straight into its place and its pixels turned from
    // blue, green, red into red, green, blue there; the row buffer takes the
    // padding only.
    const size_t rowBytes = static_cast<size_t>(3 * width);
    const size_t pad = static_cast<size_t>(stride) - rowBytes;
    bool ok = std::fseek(file, static_cast<long>(offBits), SEEK_SET) == 0;
    for (int64_t r = 0; ok && r < height; ++r) {
        // The first row in the file is the bottom one: with a height of 3, file row 0 lands in
        // picture row 2.
        uint8_t* out = buffer + (height - 1 - r) * 3 * width;
        // The padding has to be read as well, so that the stream stands at the start of the next
        // row.
        ok = std::fread(out, 1, rowBytes, file) == rowBytes &&
             (pad == 0 || std::fread(m_pBitmapRow, 1, pad, file) == pad);
        if (ok)
            SwapRedAndBlue(out, width);
        if (ok && m_bAbort)
            ok = false;
    }
    if (!ok) {
        delete[] buffer;
        return false;
    }
    // The picture type stays as it was; only the pixels and sizes change.
    const int32_t type = m_Pic.m_PicData;
    // The old pixels are released only now that the new ones are complete; m_Pic then owns the new
    // buffer.
    m_Pic.Free();
    m_Pic.m_PicData = type;
    m_Pic.m_Buffer = buffer;
    m_Pic.m_iWidth = static_cast<int32_t>(width);
    m_Pic.m_iWidth3 = static_cast<int32_t>(3 * width);
    m_Pic.m_iHeight = static_cast<int32_t>(height);
    // Adding 0.5 rounds to the nearest value: 11811 pixels per metre is 299.9994 per inch and
    // would otherwise become 299.
    m_Pic.m_iResolution = static_cast<int32_t>(xPels * 2.54 / 100 + 0.5);
    m_Pic.m_iLength = m_Pic.m_iReceived = static_cast<int32_t>(bytes);
    return true;
}

// ---------------------------------------------------------------- stitch-area dump

bool CAutoStitch::FindDarkRow(int column, int* row)
{
    const int r = m_Pic.m_iResolution;
    const int width = m_Pic.m_iWidth;
    const int height = m_Pic.m_iHeight;
    if (!m_Pic.m_Buffer || r <= 0 || width <= 0 || height <= 0)
        return false;
    // The rows skipped at the top are a twentieth of an inch with the test sheet layout and half
    // an inch otherwise: 20 or 200 rows at 400 per inch.
    const int margin = std::max(0, m_bTestSheetLayout ? r / 20 : r / 2);
    const int band = r / 8;
    // The picture is read as one byte per pixel here, and pixels beyond the received data are
    // never touched.
    const int64_t received = std::min<int64_t>(m_Pic.m_iReceived, int64_t{width} * height);
    // A row is dark when no pixel of the band, an eighth of an inch from `column` to the right, is
    // above m_iGrayPivot. Positions outside the picture or the received data are passed over.
    auto dark = [&](int y) {
        for (int x = column; x < column + band; ++x) {
            if (x < 0 || x >= width)
                continue;
            const int64_t at = int64_t{y} * width + x;
            if (at >= received)
                continue;
            if (m_Pic.m_Buffer[at] > m_iGrayPivot)
                return false;
        }
        return true;
    };
    const bool upwards = m_Scanner.IsFamilyGroup2();
    for (int i = margin; i < height; ++i) {
        // Both directions visit the same rows in opposite order. With 1000 rows and a margin of
        // 200, y runs from 200 to 999, or upwards from 999 to 200.
        const int y = upwards ? height - 1 - (i - margin) : i;
        if (dark(y)) {
            if (row)
                *row = y;
            return true;
        }
    }
    return false;
}

// Cuts a square of two inches a side around a camera boundary and the first dark row. On success
// the caller owns *data and must release it with delete[]; on failure *data is left as it was.
bool CAutoStitch::CutStitchArea(uint8_t** data, int* size, int area)
{
    if (!data || !size || !m_Pic.m_Buffer || area < 0)
        return false;
    const int r = m_Pic.m_iResolution;
    const int width = m_Pic.m_iWidth;
    if (r <= 0 || width <= 0 || r > 46000)
        return false;
    int c = area > 6 ? -1 : m_Pic.SumCameraPixels(area);
    c += m_Scanner.GetFirmwarePixelOffset(2);
    int found = r;
    if (!FindDarkRow(c, &found))
        found = r;
    // The centre is at least r, so the square never starts above the picture. At r = 400 a dark
    // row at 250 gives rows 0 to 799, one at 900 gives rows 500 to 1299.
    const int centre = std::max(found, r);
    const int side = 2 * r;
    *size = side * side;
    // Rows and columns outside the picture keep 127, the picture's fill.
    auto* square = new (std::nothrow) uint8_t[static_cast<size_t>(*size)];
    if (!square)
        return false;
    std::memset(square, 127, static_cast<size_t>(*size));
    // A picture that arrived only in part is limited to its received pixels; the rest of the
    // square keeps the fill value.
    const int64_t received = std::min<int64_t>(m_Pic.m_iReceived, int64_t{width} * std::max(0, m_Pic.m_iHeight));
    for (int j = 0; j < side; ++j) {
        const int y = centre - r + j;
        if (y < 0 || int64_t{y} * width >= received)
            continue;
        for (int i = 0; i < side; ++i) {
            const int x = c - r + i;
            if (x < 0 || x >= width || int64_t{y} * width + x >= received)
                continue;
            square[int64_t{j} * side + i] = m_Pic.m_Buffer[int64_t{y} * width + x];
        }
    }
    *data = square;
    return true;
}

bool CAutoStitch::WriteStitchAreaFile(int area, const char* path)
{
    uint8_t* data = nullptr;
    int size = 0;
    if (!CutStitchArea(&data, &size, area)) {
        Log_Msg("No buffer");
        return false;
    }
    // Takes over the square from CutStitchArea, so it is freed on each return below.
    const std::unique_ptr<uint8_t[]> owned(data);
    const int r = m_Pic.m_iResolution;
    CConHeader header;
    header.AddStitchTestSection();
    header.AddText("--Joindra file--");
    header.AddScannerName(m_Scanner.GetScannerName());
    header.AddFirmwareRevision(m_Scanner.GetFirmwareRevision());
    header.AddDate();
    header.AddTime();
    header.AddStitchArea(area);
    // Height and width must match the side of the square that CutStitchArea made, 2 * r, since the
    // pixels follow the header text as raw bytes.
    header.AddHeight(2 * r);
    header.AddWidth(2 * r);
    header.AddResolution(r);
    header.SetDataPointer();
    std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
    if (!file) {
        Log_Msg("File not saved");
        return false;
    }
    bool ok = std::fwrite(header.GetHeaderText(), 1, header.GetHeaderLength(), file) == header.GetHeaderLength();
    ok = ok && std::fwrite(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    // As in WriteBitmap, the file is closed in any case, a failed close counts as a failed write,
    // and an incomplete file is deleted.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        Log_Msg("File not saved");
    }
    return ok;
}
