// The scanner calibration data record: the "[LogScannerCalibration]" section
// written from a scanner, read back from a log, and stored into a scanner.
#include "basiccal/ScannerCalibrationData.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "LogSection.h"
#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "calport/CColorMatrix.h"
#include "calport/CGainOffset.h"
#include "calport/CScannerInterface.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"
#include "scanner/CScanner.h"

namespace {

using basiccal::CLogSection;
using basiccal::ScanValues;

constexpr int kCameras = ScannerCalibrationUseMode::kCameras;
// Indexed by the profile record, 0 to 3. The fourth record has code 4, not 3, so the index can't
// stand in for the code when profiles are saved or sent.
constexpr int kColourCodes[4] = {0, 1, 2, 4};
constexpr int kGrayToneMatchBuffer = 60;
constexpr int kPatchRowBytes = 12;
constexpr float kMatrixDefault = 9.9999f;
// The padding blanks are part of the keys. The writer and ReadLogTextFor both build their keys
// from this table, so changing a name or its blanks cuts the reader off from logs already written.
const char* const kColourKeys[4] = {"Red  ", "Green", "Blue ", "Gray "};
constexpr uint32_t kGlobalSize = 1000;
constexpr uint32_t kNameSize = 100;
constexpr uint32_t kDateSize = 50;
constexpr uint32_t kKeySize = 260;

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut, not overrun, since vsnprintf is bound by the buffer size and
// ends the text itself.
void Line(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log_Msg(text);
}

std::string Key(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Key(const char* format, ...)
{
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The high byte comes first: 0x12, 0x34 gives 0x1234.
uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The reader's view of a key: the value cut to the reader's buffer, or none.
bool Value(const CLogSection& section, const std::string& key, uint32_t size, std::string& out)
{
    // A missing key leaves out untouched. One text variable can therefore serve many lookups, but
    // its content counts only after a true result.
    const std::string* value = section.Find(key);
    if (!value)
        return false;
    out = value->substr(0, size - 1);
    return true;
}

// An integer key: the leading number of its value (0 when it has none).
bool IntValue(const CLogSection& section, const std::string& key, uint32_t size, int32_t& out)
{
    // When the key is missing, out keeps its value. Callers rely on this for their defaults, such
    // as the -1 of lensCount, which must stay distinct from a key that is present but holds no
    // number.
    std::string text;
    if (!Value(section, key, size, text))
        return false;
    double v = 0;
    out = ScanValues(text.c_str(), "%d", &v, 1) == 1 ? static_cast<int32_t>(v) : 0;
    return true;
}

// The size must be at least 1, as size - 1 would wrap around at 0. Longer text is cut, and the
// result is terminated in either case.
void CopyText(char* to, size_t size, const std::string& text)
{
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

// Values out of range are held at the ends, so 40000 becomes 32767; a plain cast would give an
// unrelated number.
int16_t ToInt16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

// Turns a level into fixed point with eight fraction bits, rounded: 100.5 gives 25728, which is
// 0x6480. Levels too large end at 65535.
uint16_t Fixed88(float level)
{
    const double v = static_cast<double>(level) * 256.0 + 0.5;
    // Written as a negated comparison so that a NaN gives 0 as well; v <= 0 would let it through
    // to the cast. The default level of -1 also ends here as 0.
    if (!(v > 0))
        return 0;
    return v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- records

ScannerCalibrationUseMode::ScannerCalibrationUseMode()
{
    // These starting values stand for "not in the text", because the reader overwrites only the
    // fields whose keys it finds.
    for (int n = 0; n < kCameras; ++n) {
        for (int c = 0; c < kColours; ++c) {
            m_iStart[n][c] = -1;
            m_iStop[n][c] = -1;
        }
        m_iAlignment[n] = -10000;
        m_iStitch[n] = -10000;
        for (auto& patch : m_fGrayToneMatch[n])
            for (float& v : patch)
                v = -1.0f;
    }
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            m_fNtsc[r][k] = m_fSrgb[r][k] = kMatrixDefault;
}

ScannerCalibrationUseMode::~ScannerCalibrationUseMode() { Free(); }

// The mode owns these buffers. Each pointer is cleared after its delete, so Free may be called
// more than once and the destructor may follow an explicit call.
void ScannerCalibrationUseMode::Free()
{
    delete m_pGainOffset;
    m_pGainOffset = nullptr;
    delete[] m_pLensCorrStart;
    m_pLensCorrStart = nullptr;
    delete[] m_pLensCorrValue;
    m_pLensCorrValue = nullptr;
    for (uint8_t*& buffer : m_pBuffers) {
        delete[] buffer;
        buffer = nullptr;
    }
}

void CScannerCalibrationData::FreeProfiles()
{
    // Deleting the array runs each mode's destructor, and through it Free. The null pointer is
    // what allows ReadLogTextFor to fill this record again.
    delete[] m_pUseModes;
    m_pUseModes = nullptr;
}

// The count comes from the log text and may be anything. Clamping it here keeps the loops of the
// reader and the stores inside the per-camera arrays.
int CScannerCalibrationData::Cameras() const { return std::clamp(m_iCameraCount, 0, kCameras); }

// ---------------------------------------------------------------- the writer

void CScannerCalibrationData::ReadAllProfilesFromScanner(CScanner& scanner, const char* prefix)
{
    // The length of the log before the section is written is the position at which the section
    // will begin. It is logged at the very end, and stays 0 when the log can't be opened.
    long long startIndex = 0;
    {
        std::ifstream log(GetLogFile(), std::ios::binary | std::ios::ate);
        if (log)
            startIndex = static_cast<long long>(log.tellg());
    }
    Log_Msg("[LogScannerCalibration]");
    Log_Msg("Version=1");
    char* name = scanner.GetScannerNameCopy();
    Line("ScannerName=%s", name ? name : "");
    delete[] name;
    Line("ScannerType=%d", scanner.GetScannerType());
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    Line("Date=%s", date.c_str());
    Line("Time=%s", time.c_str());
    char label[33] = {};
    scanner.ReadFlashLabel(label);
    label[31] = 0;
    Line("TimeStamp=%s", label);
    Line("DPI=%d", scanner.GetResolution());
    // The clamped count drives the loops and array sizes below, while the log line carries the
    // count as the scanner reports it.
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, kCameras);
    Line("CameraCount=%d", scanner.GetCameraCount());
    const int modes = scanner.GetDpiModeCount();
    Line("UseModeCount=%d", modes);
    // The reader takes the leading number of this line as the mode's resolution and builds that
    // mode's other keys from it.
    for (int n = 0; n < modes; ++n)
        Line("Usemode_%d=%d DPI", n, scanner.GetDpiOfMode(n));

    const bool cis = scanner.IsType7Or8();
    const int generation = scanner.GetGeneration();
    for (int m = 0; m < modes; ++m) {
        const int d = scanner.GetDpiOfMode(m);
        // The mode has to be selected before the reads, since calls such as ReadCameraPixelRanges
        // are given no resolution. Nothing here puts the earlier mode back afterwards.
        scanner.WriteDpiMode(d);
        int firsts[kCameras] = {}, lasts[kCameras] = {};
        // These plate and position lines are for people reading the log; ReadLogTextFor looks up
        // none of them.
        if (!cis && generation >= 9) {
            double left[4] = {}, right[4] = {};
            scanner.ReadPatchValues(false, &left[0], &left[1], &left[2], &left[3]);
            scanner.ReadPatchValues(true, &right[0], &right[1], &right[2], &right[3]);
            Line("KPlateIntensity: LEFT:  %8.1f %8.1f %8.1f %8.1f", left[0], left[1], left[2], left[3]);
            Line("KPlateIntensity: RIGHT: %8.1f %8.1f %8.1f %8.1f", right[0], right[1], right[2], right[3]);
            int s0 = 0, e0 = 0, s1 = 0, e1 = 0;
            scanner.ReadStartStop(false, &s0, &e0);
            scanner.ReadStartStop(true, &s1, &e1);
            Line("KPlatePosition: LEFT:  %6d %6d", s0, e0);
            Line("KPlatePosition: RIGHT: %6d %6d", s1, e1);
            scanner.ReadCameraPixelRanges(firsts, lasts, cameras);
            for (int n = 0; n < cameras; ++n)
                Line("StartStop Camera %c :   %6d %6d", 'A' + n, firsts[n], lasts[n]);
        }
        if (cis) {
            scanner.ReadCameraPixelRanges(firsts, lasts, cameras);
            // The scanner gives one range for each camera, and it is repeated under all four
            // colour keys. That is why StoreStartStop can take the first colour alone.
            for (int n = 0; n < cameras; ++n)
                for (const char* colour : kColourKeys)
                    Line("Camera_%c_DPI_Start_Stop_%d_%s=(Start)%6d (Stop)%6d", 'A' + n, d, colour, firsts[n],
                         lasts[n]);
            Log_Msg("//White/Black patches");
            uint8_t patches[36 * kCameras] = {};
            scanner.ReadPatchAreasRaw(patches, 36 * cameras);
            const bool second = scanner.HasSecondWhitePatch();
            for (int n = 0; n < cameras; ++n) {
                // The block holds three rows, white, black and second white, each with one 12-byte
                // entry for every camera. With two cameras the black entry of camera B is at (2 +
                // 1) * 12 = 36. The stride is the actual camera count, not kCameras.
                const uint8_t* white = patches + (0 * cameras + n) * kPatchRowBytes;
                const uint8_t* black = patches + (1 * cameras + n) * kPatchRowBytes;
                const uint8_t* white2 = patches + (2 * cameras + n) * kPatchRowBytes;
                for (int c = 0; c < 4; ++c) {
                    // An entry has its start in bytes 0 and 1, its end in bytes 2 and 3, then four
                    // levels of two bytes in units of 1/256. The bytes 0x64, 0x80 give 25728 / 256
                    // = 100.5.
                    const double w = BE16(white + 4 + 2 * c) / 256.0;
                    const double b = BE16(black + 4 + 2 * c) / 256.0;
                    // The reader picks its scan format by the same scanner property, so the two
                    // line forms here and the two formats in ReadLogTextFor have to change
                    // together.
                    if (second)
                        Line("Camera_%c_DPI_%d_%s=(W)%6.2f (B)%6.2f (W_Start)%6d (W_End)%6d (B_Start)%6d (B_End)%6d "
                             "(W_2_Start)%6d (W_2_End)%6d",
                             'A' + n, d, kColourKeys[c], w, b, BE16(white), BE16(white + 2), BE16(black),
                             BE16(black + 2), BE16(white2), BE16(white2 + 2));
                    else
                        Line("Camera_%c_DPI_%d_%s=(W)%6.2f (B)%6.2f (W_Start)%6d (W_End)%6d (B_Start)%6d (B_End)%6d",
                             'A' + n, d, kColourKeys[c], w, b, BE16(white), BE16(white + 2), BE16(black),
                             BE16(black + 2));
                }
            }
        }
        Log_Msg("//GainOffset");
        if (cis) {
            // This line tells the reader that GO_Camera lines can be expected. The other branch
            // leaves it out, and StoreGainOffset then has nothing to send for such a log.
            Log_Msg("GainOffset_LogType=1");
            CGainOffset values(cameras);
            scanner.ReadGainOffset(&values);
            Log_Msg("// Camera EvenGainRGB  EvenOffsetRGB  EvenGainMONO  EvenOffsetMONO");
            for (int n = 0; n < cameras; ++n) {
                const int16_t* v = values.Data()[n].values;
                // Only elements 4 and 5 of the first and the fourth block of eight are logged. The
                // reader spreads these four numbers over all four blocks again.
                Line("GO_Camera_%c_%d_DPI=   %6d  %6d  %6d  %6d", 'A' + n, d, v[4], v[5], v[24 + 4], v[24 + 5]);
            }
        } else {
            CPCAidedBasicCalibration log(&scanner, 0);
            log.SaveGainOffsetLog();
        }
        if (prefix) {
            CPCAidedBasicCalibration profiles(&scanner, 1);
            const int code = profiles.ReadProfilesFromScanner();
            // A failed read is reported but doesn't end the log. Profiles that came back too short
            // are passed over by the size test below.
            if (code != 0)
                ReportErrorCode(static_cast<QlnResult>(code), scanner.GetHandle(), "ReadAllProfilesFromScanner");
            const int total = profiles.ScannerProfileLength();
            for (int record = 0; record < 4; ++record) {
                for (int kind = 0; kind < (cis ? 4 : 3); ++kind) {
                    const std::vector<uint8_t>& vector = profiles.m_ScannerProfiles[record].Kind[kind];
                    // SaveTestLightProfile is told to take total pixels, so a shorter vector would
                    // be read past its end.
                    if (vector.size() < static_cast<size_t>(total) || total <= 0)
                        continue;
                    profiles.SaveTestLightProfile(vector.data(), total, kind, kColourCodes[record], prefix, d);
                }
            }
        }
        if (scanner.InquiryPages().GetFlag(PageC1, 86, 0, false) && m_bLogLensCorrection) {
            Line("Lens Correction MaxDeviations=%d", 16);
            int count = 16;
            // Both tables hold 16 areas for one camera after another, so area j of camera n is at
            // n * 16 + j. The text turns this round: one line for each area, with a position and
            // factor pair for each camera.
            std::vector<int> factors(16 * kCameras, 0), positions(16 * kCameras, 0);
            scanner.GetLensCorrectionAreaCount(count, factors, positions);
            Log_Msg("                    StartPix A LensCorr   StartPix B LensCorr   StartPix C LensCorr   StartPix D "
                    "LensCorr   StartPix E LensCorr   StartPix F LensCorr   StartPix G LensCorr   StartPix H LensCorr");
            for (int j = 0; j < 16; ++j) {
                std::string text = Key("Lens_Corr_%d_%d=%s%s", j, d, j < 10 ? " " : "", d < 1000 ? " " : "");
                // The loop runs over kCameras, not the cameras present, so that every line has the
                // same columns. Entries the scanner call doesn't fill are written as 0.
                for (int n = 0; n < kCameras; ++n) {
                    const size_t i = static_cast<size_t>(n * 16 + j);
                    text += Key(n == 0 ? "  %8d %8d" : "     %8d %8d", positions[i], factors[i]);
                }
                Log_Msg(text);
            }
        }
        if (cis) {
            uint8_t alignment[8] = {};
            scanner.ReadBuffer34(alignment);
            // The bytes are signed: 0xFB is logged as -5. StoreAlignment turns -5 back into the
            // same byte.
            for (int n = 0; n < cameras; ++n)
                Line("Alignment_Camera_%c_%d_DPI=%d", 'A' + n, d, static_cast<int8_t>(alignment[n]));
        }
        int stitch[7] = {};
        scanner.GetStitchValues(stitch);
        // A stitch value belongs to two neighbouring cameras, so four cameras give three lines,
        // AB, BC and CD. The second bound is the size of the stitch array.
        for (int n = 0; n + 1 < cameras && n < 7; ++n)
            Line("Stitch_Camera_%c%c_%d_DPI=%d", 'A' + n, 'B' + n, d, stitch[n]);
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        if (generation <= 6) {
            double v[9] = {};
            matrix.Get(ColorMatrixNTSC, v, false);
            for (int r = 0; r < 3; ++r)
                Line("NTSC_%d_Row_%d=%8.4f %8.4f %8.4f", d, r + 1, v[3 * r], v[3 * r + 1], v[3 * r + 2]);
        }
        // The matrix is written row by row, with v[3 * r + k] as column k of row r. For a scanner
        // without colour the rows are absent, which StoreColorMatrix recognises by the defaults
        // left in the record.
        if (scanner.IsColorScanner()) {
            double v[9] = {};
            matrix.Get(ColorMatrixSRGB, v, false);
            for (int r = 0; r < 3; ++r)
                Line("sRGB_%d_Row_%d=%8.4f %8.4f %8.4f", d, r + 1, v[3 * r], v[3 * r + 1], v[3 * r + 2]);
        }
    }
    Log_Msg_Int("LogScannerCalibration_Start_Index", static_cast<int>(std::min<long long>(startIndex, INT32_MAX)));
}

// ---------------------------------------------------------------- the reader

bool CScannerCalibrationData::GetLogKey(const char* key, char* buffer, int size, const char* path)
{
    // A missing file, section or key puts NOT_FOUND in the buffer and returns false, and so does a
    // value that is itself NOT_FOUND. The buffer may be null when only the presence of the key
    // matters. The result is judged on the whole value, even when the buffer holds a cut one.
    CLogSection section;
    const std::string* value = nullptr;
    if (key && path && section.Load(path, kSection))
        value = section.Find(key);
    if (buffer && size > 0)
        CopyText(buffer, static_cast<size_t>(size), value ? *value : std::string("NOT_FOUND"));
    return value != nullptr && *value != "NOT_FOUND";
}

void CScannerCalibrationData::ReadLogText(const char* path, CScanner& scanner)
{
    if (!path)
        return;
    // The scanner is asked only about its second white patch, which decides the format of the
    // patch lines; the values themselves come from the text.
    ReadLogTextFor(path, scanner.HasSecondWhitePatch());
}

void CScannerCalibrationData::ReadLogTextFor(const char* path, bool secondWhitePatch)
{
    if (!path)
        return;
    CLogSection section;
    section.Load(path, kSection);
    std::string text;
    // Each header field keeps its earlier value when its key is missing.
    IntValue(section, "Version", kGlobalSize, m_iVersion);
    IntValue(section, "ScannerType", kGlobalSize, m_iScannerType);
    IntValue(section, "DPI", kGlobalSize, m_iDpi);
    IntValue(section, "CameraCount", kGlobalSize, m_iCameraCount);
    IntValue(section, "UseModeCount", kGlobalSize, m_iUseModeCount);
    if (Value(section, "ScannerName", kNameSize, text))
        CopyText(m_szScannerName, sizeof m_szScannerName, text);
    if (Value(section, "Date", kDateSize, text))
        CopyText(m_szDate, sizeof m_szDate, text);
    if (Value(section, "Time", kDateSize, text))
        CopyText(m_szTime, sizeof m_szTime, text);

    if (m_iUseModeCount <= 0)
        return;
    // The count comes from the text and sets the size of the array below, so it is bounded before
    // the allocation. The -1 keeps the record from claiming modes it has no array for.
    if (m_iUseModeCount > kMaxUseModes) {
        Log_Msg_Int("ReadLogText: too many use modes, none taken", m_iUseModeCount);
        m_iUseModeCount = -1;
        return;
    }
    if (m_pUseModes) {
        // An earlier array belongs to the caller's FreeProfiles; it is not
        // replaced behind its back.
        Log_Msg("ReadLogText: the record holds use modes already; call FreeProfiles first");
        return;
    }
    m_pUseModes = new ScannerCalibrationUseMode[static_cast<size_t>(m_iUseModeCount)];
    const int cameras = Cameras();
    int32_t logType = -1;
    IntValue(section, "GainOffset_LogType", kGlobalSize, logType);
    int32_t lensCount = -1;
    IntValue(section, "Lens Correction MaxDeviations", kGlobalSize, lensCount);

    for (int m = 0; m < m_iUseModeCount; ++m) {
        ScannerCalibrationUseMode& mode = m_pUseModes[m];
        IntValue(section, Key("Usemode_%d", m), kKeySize, mode.m_iDpi);
        // This resolution is part of almost every key below. For a line "Usemode_0=300 DPI" the
        // mode's values are looked up under names with 300 in them.
        const int r = mode.m_iDpi;
        double v[16];
        for (int n = 0; n < cameras; ++n) {
            for (int c = 0; c < 4; ++c) {
                if (Value(section, Key("Camera_%c_DPI_Start_Stop_%d_%s", 'A' + n, r, kColourKeys[c]), kKeySize,
                          text)) {
                    // The result is the number of values found, in order. A line cut off after its
                    // start still gives the start and leaves the stop at -1.
                    const int got = ScanValues(text.c_str(), "(Start)%d (Stop)%d", v, 2);
                    if (got > 0)
                        mode.m_iStart[n][c] = static_cast<int32_t>(v[0]);
                    if (got > 1)
                        mode.m_iStop[n][c] = static_cast<int32_t>(v[1]);
                }
                if (Value(section, Key("Camera_%c_DPI_%d_%s", 'A' + n, r, kColourKeys[c]), kKeySize, text)) {
                    const char* format = secondWhitePatch ? "(W)%f (B)%f (W_Start)%d (W_End)%d (B_Start)%d "
                                                            "(B_End)%d (W_2_Start)%d (W_2_End)%d"
                                                          : "(W)%f (B)%f (W_Start)%d (W_End)%d (B_Start)%d (B_End)%d";
                    // The shorter format yields at most six values, so the bounds of the second
                    // white patch then keep their defaults.
                    const int got = ScanValues(text.c_str(), format, v, 8);
                    float* floats[2] = {&mode.m_fWhite[n][c], &mode.m_fBlack[n][c]};
                    int32_t* ints[6] = {&mode.m_iWhiteStart[n][c], &mode.m_iWhiteEnd[n][c],
                                        &mode.m_iBlackStart[n][c], &mode.m_iBlackEnd[n][c],
                                        &mode.m_iWhite2Start[n][c], &mode.m_iWhite2End[n][c]};
                    // The first two values are the levels and the rest are bounds: k = 2 goes to
                    // ints[0], the start of the white patch. The order of both pointer arrays must
                    // follow the order in the format.
                    for (int k = 0; k < got; ++k) {
                        if (k < 2)
                            *floats[k] = static_cast<float>(v[k]);
                        else
                            *ints[k - 2] = static_cast<int32_t>(v[k]);
                    }
                }
            }
        }

        // Every mode gets this object, even when the text has no gain and offset. Its presence
        // therefore says nothing about its content; m_bGainOffsetRead does. The mode owns it and
        // deletes it in Free.
        mode.m_pGainOffset = new CGainOffset(cameras);
        if (logType == 1) {
            for (int n = 0; n < cameras; ++n) {
                if (!Value(section, Key("GO_Camera_%c_%d_DPI", 'A' + n, r), kKeySize, text))
                    continue;
                // All four numbers are needed, so a damaged line leaves this camera's values as
                // constructed.
                if (ScanValues(text.c_str(), "%d  %d  %d  %d", v, 4) != 4)
                    continue;
                mode.m_bGainOffsetRead = true;
                int16_t* values = mode.m_pGainOffset->Data()[n].values;
                // The first pair goes to blocks 0 to 2 and the second pair to block 3, each at two
                // places in its block. For "10 20 30 40", elements 0 and 4 become 10, 1 and 5
                // become 20, 24 and 28 become 30, and 25 and 29 become 40.
                for (int block = 0; block < 4; ++block) {
                    const int16_t gain = ToInt16(block < 3 ? v[0] : v[2]);
                    const int16_t offset = ToInt16(block < 3 ? v[1] : v[3]);
                    values[block * 8 + 0] = values[block * 8 + 4] = gain;
                    values[block * 8 + 1] = values[block * 8 + 5] = offset;
                }
            }
        }

        // A count outside 1 .. 1000 is not a lens table: such a mode has none.
        if (lensCount >= 1 && lensCount <= kMaxLensDeviations) {
            mode.m_iLensCorrMaxDeviations = lensCount;
            const size_t size = static_cast<size_t>(kCameras) * static_cast<size_t>(lensCount);
            // The trailing brackets zero the arrays, so areas without a line in the text read as
            // 0.
            mode.m_pLensCorrStart = new int32_t[size]();
            mode.m_pLensCorrValue = new int32_t[size]();
            for (int j = 0; j < lensCount; ++j) {
                if (!Value(section, Key("Lens_Corr_%d_%d", j, r), kKeySize, text))
                    continue;
                const int got = ScanValues(text.c_str(), "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", v, 16);
                // Even places are start positions and odd places are values, with k / 2 as the
                // camera. With 16 areas, j = 2 and k = 5 this is the value of the third camera, at
                // 2 * 16 + 2 = 34.
                for (int k = 0; k < got; ++k) {
                    const size_t at = static_cast<size_t>(k / 2) * static_cast<size_t>(lensCount) +
                                      static_cast<size_t>(j);
                    (k % 2 == 0 ? mode.m_pLensCorrStart : mode.m_pLensCorrValue)[at] = static_cast<int32_t>(v[k]);
                }
            }
        } else if (lensCount != -1) {
            Log_Msg_Int("ReadLogText: Lens Correction MaxDeviations outside 1 .. 1000, no lens areas", lensCount);
        }

        for (int n = 0; n < cameras; ++n) {
            IntValue(section, Key("Alignment_Camera_%c_%d_DPI", 'A' + n, r), kKeySize, mode.m_iAlignment[n]);
            // The last camera has no right neighbour. The writer puts out no line for that pair,
            // so its stitch value normally stays at -10000.
            IntValue(section, Key("Stitch_Camera_%c%c_%d_DPI", 'A' + n, 'B' + n, r), kKeySize, mode.m_iStitch[n]);
        }
        for (int pair = 0; pair + 1 < cameras; ++pair) {
            for (int patch = 0; patch < 3; ++patch) {
                if (!Value(section, Key("GrayToneMatch_%dDPI_Cam_%c%c_Patch_%d", r, 'A' + pair, 'B' + pair, patch),
                           kKeySize, text))
                    continue;
                const int got =
                    ScanValues(text.c_str(), "(R)%f , %f (G)%f , %f (B)%f , %f (M)%f , %f", v, 8);
                // The values lie in pairs by colour: 2 * c is the level of the pair's left camera
                // and 2 * c + 1 that of the right one. GrayToneMatchBlock depends on this order.
                for (int k = 0; k < got; ++k)
                    mode.m_fGrayToneMatch[pair][patch][k] = static_cast<float>(v[k]);
            }
        }
        for (int row = 0; row < 3; ++row) {
            if (Value(section, Key("NTSC_%d_Row_%d", r, row + 1), kKeySize, text)) {
                const int got = ScanValues(text.c_str(), "%f %f %f", v, 3);
                // Row names count from 1, the array from 0. A row with fewer than three numbers
                // keeps the default in the rest, and StoreColorMatrix then treats the matrix as
                // incomplete.
                for (int k = 0; k < got; ++k)
                    mode.m_fNtsc[row][k] = static_cast<float>(v[k]);
            }
            if (Value(section, Key("sRGB_%d_Row_%d", r, row + 1), kKeySize, text)) {
                const int got = ScanValues(text.c_str(), "%f %f %f", v, 3);
                for (int k = 0; k < got; ++k)
                    mode.m_fSrgb[row][k] = static_cast<float>(v[k]);
            }
        }
    }
}

// ---------------------------------------------------------------- the stores

int CScannerCalibrationData::StoreGainOffset(CScanner& scanner)
{
    // The modes are handled one by one and the first error ends the call. Modes sent before it
    // stay changed in the scanner, as nothing is rolled back.
    for (int m = 0; m < Modes(); ++m) {
        ScannerCalibrationUseMode& mode = m_pUseModes[m];
        int code = scanner.WriteDpiMode(mode.m_iDpi);
        if (code != 0)
            return code;
        if (!mode.m_pGainOffset)
            continue;
        // A text without the gain/offset lines (the log of a scanner that
        // writes its own gain/offset log) gives only the defaults: sending
        // those would replace the scanner's calibrated values with zeros.
        if (!mode.m_bGainOffsetRead) {
            Log_Msg_Int("StoreGainOffset: no gain/offset in the text, the scanner's kept for DPI", mode.m_iDpi);
            continue;
        }
        code = scanner.SendGainOffset(mode.m_pGainOffset, -1);
        if (code != 0) {
            Log_Msg("SendGainOffset: failed");
            return code;
        }
    }
    return 0;
}

int CScannerCalibrationData::StoreStartStop(CScanner& scanner)
{
    const int cameras = Cameras();
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        scanner.WriteDpiMode(mode.m_iDpi);
        int starts[kCameras] = {}, stops[kCameras] = {};
        for (int n = 0; n < cameras; ++n) {
            // One colour is enough, because the writer puts the same range under all four colour
            // keys.
            starts[n] = mode.m_iStart[n][0];
            stops[n] = mode.m_iStop[n][0];
        }
        const int code = scanner.WriteCameraStartStop(starts, stops, cameras);
        if (code != 0)
            return code;
    }
    return 0;
}

int CScannerCalibrationData::StorePatches(CScanner& scanner)
{
    const int cameras = Cameras();
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        scanner.WriteDpiMode(mode.m_iDpi);
        int ws[kCameras] = {}, we[kCameras] = {}, bs[kCameras] = {}, be[kCameras] = {};
        double white[4][kCameras] = {}, black[4][kCameras] = {};
        for (int n = 0; n < cameras; ++n) {
            // The bounds are taken from the first colour, since the writer repeats them for each
            // colour; the levels differ by colour and are all taken.
            ws[n] = mode.m_iWhiteStart[n][0];
            we[n] = mode.m_iWhiteEnd[n][0];
            bs[n] = mode.m_iBlackStart[n][0];
            be[n] = mode.m_iBlackEnd[n][0];
            for (int c = 0; c < 4; ++c) {
                // The record is ordered by camera and then colour, while WritePatchAreas takes one
                // array of cameras for each colour, so the indices change places.
                white[c][n] = mode.m_fWhite[n][c];
                black[c][n] = mode.m_fBlack[n][c];
            }
        }
        // The record has no levels of its own for the second white patch:
        // that row takes the white patch's bounds and levels.
        const int code = scanner.WritePatchAreas(ws, we, bs, be, ws, we, white[0], white[1], white[2], white[3],
                                                 black[0], black[1], black[2], black[3], white[0], white[1],
                                                 white[2], white[3], cameras);
        if (code != 0)
            return code;
    }
    return 0;
}

int CScannerCalibrationData::StoreReferenceProfiles(CScanner& scanner, const char* prefix)
{
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        const int selected = scanner.WriteDpiMode(mode.m_iDpi);
        CPCAidedBasicCalibration calibration(&scanner, 1);
        calibration.LoadScannerProfilesFromFiles(prefix, mode.m_iDpi);
        // An error from selecting the mode is returned before any profile is sent, so nothing goes
        // to a scanner whose mode could not be set.
        if (selected != 0)
            return selected;
        // The files hold the profiles as a scanner kept them, its shift
        // included: they go back as they are.
        calibration.m_bUploadWithoutDisplacement = true;
        const int kinds = scanner.IsType7Or8() ? 4 : 3;
        for (int record = 0; record < 4; ++record) {
            for (int kind = 0; kind < kinds; ++kind) {
                std::vector<uint8_t>& vector = calibration.m_ScannerProfiles[record].Kind[kind];
                // A profile still empty after the load has nothing to send, and the scanner's own
                // one is left alone. The remaining kinds and records still go out.
                if (vector.empty())
                    continue;
                const int code = calibration.WriteProfilesToScanner(kind, kColourCodes[record], vector.data());
                if (code != 0)
                    return code;
            }
        }
    }
    return 0;
}

int CScannerCalibrationData::StoreAlignment(CScanner& scanner)
{
    const int cameras = Cameras();
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        int code = scanner.WriteDpiMode(mode.m_iDpi);
        if (code != 0)
            return code;
        uint8_t values[8] = {};
        // The cast keeps the low byte, so -5 is sent as 251, which the writer reads back as -5.
        // Entries beyond the last camera stay 0.
        for (int n = 0; n < cameras; ++n)
            values[n] = static_cast<uint8_t>(mode.m_iAlignment[n]);
        code = scanner.SetCISAlignment(values, false, true);
        if (code != 0)
            return code;
    }
    return 0;
}

int CScannerCalibrationData::StoreStitch(CScanner& scanner)
{
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        int code = scanner.WriteDpiMode(mode.m_iDpi);
        if (code != 0)
            return code;
        int values[7];
        // Entry 0 belongs to cameras A and B, entry 1 to B and C, and so on. Seven is also the
        // size of the array the writer fills with GetStitchValues.
        std::copy_n(mode.m_iStitch, 7, values);
        code = scanner.SetStitchValues(values);
        if (code != 0)
            return code;
    }
    return 0;
}

int CScannerCalibrationData::StoreColorMatrix(CScanner& scanner)
{
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        int code = scanner.WriteDpiMode(mode.m_iDpi);
        if (code != 0)
            return code;
        double values[9];
        bool complete = true;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                values[3 * r + k] = mode.m_fSrgb[r][k];
                // Comparing floats for equality works here because the constructor assigns this
                // very constant. One element left at it is enough to hold back the whole matrix,
                // so rows from the text are never mixed with defaults.
                complete = complete && mode.m_fSrgb[r][k] != kMatrixDefault;
            }
        // A text without the matrix (a gray scanner's) has no matrix to store.
        if (!complete) {
            Log_Msg_Int("StoreColorMatrix: no sRGB matrix in the text for the resolution", mode.m_iDpi);
            continue;
        }
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        code = matrix.Set(ColorMatrixSRGB, values);
        if (code != 0)
            return code;
    }
    return 0;
}

std::vector<uint8_t> CScannerCalibrationData::GrayToneMatchBlock(const ScannerCalibrationUseMode& mode, int cameras)
{
    cameras = std::min(cameras, kCameras);
    // With fewer than two cameras there is no pair to match. The test also protects the index n -
    // 1 below, which would be -1 for a single camera.
    if (cameras < 2)
        return {};
    // Three patches, four colours and two levels of two bytes make 48 bytes for each camera; two
    // cameras need 96. The loops below write exactly that many, so at ends at the size of the
    // block.
    std::vector<uint8_t> block(static_cast<size_t>(cameras) * 48, 0);
    size_t at = 0;
    auto put = [&](float level) {
        const uint16_t v = Fixed88(level);
        block[at++] = static_cast<uint8_t>(v >> 8);
        block[at++] = static_cast<uint8_t>(v);
    };
    for (int p = 0; p < 3; ++p) {
        for (int c = 0; c < 4; ++c) {
            for (int n = 0; n < cameras; ++n) {
                // Each camera gets its level from the pair on its left and then from the pair on
                // its right; an end camera repeats the only one it has. With three cameras, A
                // takes the left level of AB twice, B the right level of AB and the left level of
                // BC, and C the right level of BC twice.
                put(n == 0 ? mode.m_fGrayToneMatch[0][p][2 * c] : mode.m_fGrayToneMatch[n - 1][p][2 * c + 1]);
                put(n + 1 == cameras ? mode.m_fGrayToneMatch[n - 1][p][2 * c + 1]
                                     : mode.m_fGrayToneMatch[n][p][2 * c]);
            }
        }
    }
    return block;
}

int CScannerCalibrationData::StoreGrayToneMatch(CScanner& scanner)
{
    // The count is the connected scanner's, not the one from the text, so the block has the size
    // for this scanner. Pairs missing from the text still hold -1 and go out as 0.
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, kCameras);
    for (int m = 0; m < Modes(); ++m) {
        const ScannerCalibrationUseMode& mode = m_pUseModes[m];
        scanner.WriteDpiMode(mode.m_iDpi);
        std::vector<uint8_t> block = GrayToneMatchBlock(mode, cameras);
        // One camera has no neighbour to match: nothing to store.
        if (block.empty())
            continue;
        int code = ScanFwd_WriteBuffer(scanner.GetHandle(), block.data(), 1, kGrayToneMatchBuffer, 0,
                                       static_cast<int>(block.size()));
        scanner.GetRealError(code);
        if (code != 0)
            return code;
    }
    return 0;
}
