/*
 * Small helpers that turn enum values into names for the logs, round and convert numbers, pad line
 * lengths and fill or log per-calculation lists. Most name converters copy into a buffer of their
 * own for each thread and answer an unknown value by logging and throwing through Fail.
 * DeleteNotSharedMemory is the counterpart of the shared GetMemory: it frees only what came from
 * the heap.
 */
#include "pipeline/base/utilities.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"

namespace {

constexpr char kFile[] = "Utilities";

// The enum value is the index, so the order here must follow the values of the enum.
const char* const kCalcNames[kNrCalcs] = {
    "eCD",  "eOE",  "eBCO", "eLGO", "eMEXP", "eCD2", "eLGO2", "ePGO",   "eDNS",   "eDNS2", "eLD",
    "eIPOE", "eDWNS", "eLIN", "eSSTC", "eGM1", "eCFC", "eSCA1", "eTiff", "eCSC", "eC2G",  "eLS",
    "eGM2", "eCM",  "eGAM", "eLA_v1", "eLA_v2", "eOVLP", "eST", "eSCA2", "ePERF", "eSPLIT",
};

// Copies a name into the converter's own buffer.
const char* Keep(char* buffer, size_t size, const char* text) {
    std::snprintf(buffer, size, "%s", text);
    return buffer;
}

// The noreturn holds because CLog::Error ends in a throw. That is why converters may end in Fail
// without a return.
[[noreturn]] void Fail(int line, const std::string& message) { g_PipralLog.Error(line, kFile, message); }

}  // namespace

// The result points into a buffer that the next call on the same thread overwrites; copy it to
// keep two names at once.
const char* ConvertCalcToString(int calc) {
    thread_local char buffer[32];
    if (calc >= 0 && calc < kNrCalcs)
        return Keep(buffer, sizeof buffer, kCalcNames[calc]);
    switch (calc) {
    case eML: return Keep(buffer, sizeof buffer, "eML");
    case eMB: return Keep(buffer, sizeof buffer, "eMB");
    case eWRI: return Keep(buffer, sizeof buffer, "eWRI");
    case eFIRST: return Keep(buffer, sizeof buffer, "eFIRST");
    case eLAST: return Keep(buffer, sizeof buffer, "eLAST");
    default: break;
    }
    Fail(__LINE__, "Unknown eCalc value: " + std::to_string(calc));
}

const char* ConvertEnableCalcToString(int value) {
    thread_local char buffer[16];
    static const char* const names[] = {"LV", "FE", "KS", "FD", "CP", "NA"};
    if (value >= 0 && value <= 5)
        return Keep(buffer, sizeof buffer, names[value]);
    // Set before the throw, so a pointer kept from an earlier call then reads UNKNOWN.
    Keep(buffer, sizeof buffer, "UNKNOWN");
    Fail(__LINE__, "Unknown eEnableCalc value");
}

const char* ConvertModeSupportToString(int value) {
    thread_local char buffer[32];
    switch (value) {
    case eGrayOnly: return Keep(buffer, sizeof buffer, "Gray Only");
    case eGrayAndColor: return Keep(buffer, sizeof buffer, "Gray and Color");
    case eColorOnly: return Keep(buffer, sizeof buffer, "Color Only");
    default: break;
    }
    Keep(buffer, sizeof buffer, "UNKNOWN");
    Fail(__LINE__, "Unknown eModeSupport value");
}

const char* ConvertOutputTypeToString(int value) {
    thread_local char buffer[32];
    static const char* const names[] = {"eStitched", "eUnstitched", "eRealPixels", "eTotalPixels"};
    if (value >= 0 && value <= 3)
        return Keep(buffer, sizeof buffer, names[value]);
    Keep(buffer, sizeof buffer, "UNKNOWN");
    Fail(__LINE__, "Unknown eOutputType value");
}

const char* ConvertSegmentPartToString(int value) {
    thread_local char buffer[32];
    static const char* const names[] = {"eRef", "eDummyStart", "eDummyEnd"};
    if (value >= 0 && value <= 2)
        return Keep(buffer, sizeof buffer, names[value]);
    Keep(buffer, sizeof buffer, "UNKNOWN");
    Fail(__LINE__, "Unknown segment part value");
}

// A value without a case is not an error here: 99 would give "UNKNOWN (99)". eAllInclHeaders does
// throw, although it has a name.
const char* ConvertSFDTToString(int value) {
    thread_local char buffer[32];
    switch (value) {
    case eLPF: return Keep(buffer, sizeof buffer, "eLPF");
    case eRest: return Keep(buffer, sizeof buffer, "eRest");
    case eSF: return Keep(buffer, sizeof buffer, "eSF");
    case eFSLP: return Keep(buffer, sizeof buffer, "eFSLP");
    case eAll: return Keep(buffer, sizeof buffer, "eAll");
    case eHeaders: return Keep(buffer, sizeof buffer, "eHeaders");
    case eAllInclHeaders:
        Keep(buffer, sizeof buffer, "eAllInclHeaders");
        Fail(__LINE__, "Not expected eAllInclHeaders value");
    default: break;
    }
    std::snprintf(buffer, sizeof buffer, "UNKNOWN (%d)", value);
    return buffer;
}

// Returns literals, so unlike the buffered converters its results stay valid across calls. -1 is
// the one value outside the table that has a text.
const char* ConvertToAreaString(int value) {
    static const char* const names[] = {"IM", "DB R", "DW R", "DW L", "KP L", "KP R", "CCD BL"};
    if (value == -1)
        return "Undefined Area Type";
    if (value >= 0 && value <= 6)
        return names[value];
    Fail(__LINE__, "Unhandled AreaType");
}

const char* ConvertMemoryModeToString(int value) {
    switch (value) {
    case eRegular: return "eRegular";
    case eLight: return "eLight";
    case eZero: return "eZero";
    default: break;
    }
    // Thrown directly rather than through Fail, so no line goes to the log.
    throw CPipralError("Unhandled eMemoryMode value");
}

const char* ConvertActionToString(int value) {
    switch (value) {
    case eNotUsed: return "eNotUsed";
    case eRemove: return "eRemove";
    case eKeep: return "eKeep";
    default: break;
    }
    throw CPipralError("Unhandled tAction value");
}

// The + 1 skips the leading e: "eBCO" gives "BCO".
std::string GetCalcShortName(int calc) { return std::string(ConvertCalcToString(calc) + 1); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The rounded value must fit an int, as
// the cast is undefined beyond that.
int RoundDouble(double x) { return static_cast<int>(x >= 0 ? x + 0.5 : x - 0.5); }

int16_t RoundDoubleToInt16(double x) {
    const double r = x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here
    // and never reaches the cast.
    if (!(r > -32768.0))
        return -32768;
    if (r > 32767.0)
        return 32767;
    return static_cast<int16_t>(r);
}

int16_t IntToInt16(int x) {
    if (x < -32768)
        return -32768;
    if (x > 32767)
        return 32767;
    return static_cast<int16_t>(x);
}

// dest needs room for 34 characters in the worst case: a sign, 32 binary digits and the
// terminator. A base outside 2 ... 36 gives null and leaves dest alone.
char* NumToStr(char* dest, int value, int base) {
    if (base < 2 || base > 36)
        return nullptr;
    char digits[40];
    int n = 0;
    // Widened first, because the smallest int has no positive counterpart in an int.
    long long v = value;
    const bool negative = v < 0;
    if (negative)
        v = -v;
    // Collects the digits from the lowest up, and the last loop copies them in reverse. Running at
    // least once makes 0 give "0".
    do {
        const int d = static_cast<int>(v % base);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        v /= base;
    } while (v > 0);
    int pos = 0;
    if (negative)
        dest[pos++] = '-';
    while (n > 0)
        dest[pos++] = digits[--n];
    dest[pos] = '\0';
    return dest;
}

// Multiplies in 64 bits before dividing, which keeps precision and avoids overflow; the fraction
// is dropped. 600 units at 400 dpi are 600 * 400 / 1200 = 200 pixels.
int Calc1200InchToPix(int value, int dpi) {
    return static_cast<int>(static_cast<int64_t>(value) * dpi / 1200);
}

int CalcPixTo1200Inch(int pixels, int dpi) {
    if (dpi == 0)
        return 0;
    return static_cast<int>(static_cast<int64_t>(pixels) * 1200 / dpi);
}

// Returns the padded line length in pixels. With alignment 4, no minimum padding, 5 pixels, 3
// colors and 1 byte each, 15 bytes become 16, then 20, then 24, the first multiple of both 4 and
// 3, so the result is 8.
int AdjustForPaddingPerLine(int alignment, int minimumPadding, int pixels, int colors, int bytesPerColor) {
    const int64_t unit = static_cast<int64_t>(colors) * bytesPerColor;
    int64_t f = minimumPadding + static_cast<int64_t>(pixels) * unit;
    // Must come before the modulo and the final division, which a zero unit would break.
    if (unit <= 0)
        Fail(__LINE__, "Still not dividable by 3, should never occur");
    if (alignment > 0 || minimumPadding > 0) {
        if (alignment <= 0)
            Fail(__LINE__, "Invalid padding alignment");
        const int64_t g = f % alignment;
        // With a minimum padding, a length that is already aligned still grows by one whole
        // alignment: 14 bytes plus 2 make 16, and alignment 4 gives 20.
        if (g > 0 || minimumPadding > 0)
            f += alignment - g;
        int additions = 0;
        // The length is a multiple of the alignment by now, so at most unit - 1 further steps
        // reach a multiple of the unit too.
        while (f % unit != 0 && additions < unit - 1) {
            f += alignment;
            ++additions;
        }
        if (f % unit != 0)
            Fail(__LINE__, "Still not dividable by 3, should never occur");
    }
    return static_cast<int>(f / colors / bytesPerColor);
}

float GetMB(uint64_t bytes) { return static_cast<float>(static_cast<double>(bytes) / 1024.0 / 1024.0); }

bool IsInSharedMemory(const CSharedMemory* shared, const void* address) {
    return shared && shared->Contains(address);
}

// A shared buffer is left alone and its pointer keeps its value. Heap memory is freed and the
// pointer cleared, so a second call does no harm. The shared object must still exist, or its
// buffers can't be recognised; a null shared means everything is heap memory.
void DeleteNotSharedMemory(CSharedMemory* shared, unsigned char** pointer) {
    if (!pointer || IsInSharedMemory(shared, *pointer))
        return;
    delete[] *pointer;
    *pointer = nullptr;
}

void InitEnableCalc(eEnableCalc list[32], eEnableCalc value) {
    for (int i = 0; i < kNrCalcs; ++i)
        list[i] = value;
}

void InitAddList(bool list[32], bool value) {
    for (int i = 0; i < kNrCalcs; ++i)
        list[i] = value;
}

int CountAddedList(const bool list[32]) {
    int n = 0;
    for (int i = 0; i < kNrCalcs; ++i)
        n += list[i] ? 1 : 0;
    return n;
}

void InitListOfAreas(eAreaType list[7]) {
    for (int i = 0; i < 7; ++i)
        list[i] = eUndefinedArea;
}

// Each name is appended at once, before the next call reuses the converter's buffer. An entry with
// an unknown value throws from here, but only when logging is on.
void LogEnableList(const eEnableCalc list[32]) {
    if (!PipralLogs(1))
        return;
    std::string line;
    for (int i = 0; i < kNrCalcs; ++i) {
        if (i)
            line += ", ";
        line += ConvertCalcToString(i);
        line += " : ";
        line += ConvertEnableCalcToString(list[i]);
    }
    g_PipralLog.WriteLine(line);
}

void LogCalcList(const bool list[32]) {
    if (!PipralLogs(1))
        return;
    std::string line;
    for (int i = 0; i < kNrCalcs; ++i) {
        if (i)
            line += ", ";
        line += ConvertCalcToString(i);
        line += " : ";
        line += list[i] ? "1" : "0";
    }
    g_PipralLog.WriteLine(line);
}

// Writes one log line per matrix row, each starting with the prefix, so the rows can be found
// together.
void LogCSC(const char* prefix, const int16_t matrix[3][3]) {
    if (!PipralLogs(1))
        return;
    for (int r = 0; r < 3; ++r) {
        std::ostringstream line;
        line << (prefix ? prefix : "") << " ";
        for (int c = 0; c < 3; ++c)
            line << "    " << matrix[r][c];
        g_PipralLog.WriteLine(line.str());
    }
}
