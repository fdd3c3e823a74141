/*
 * Builds and reads back the text header at the front of a test data file: section tags in
 * brackets, then "key=value" lines. Writers append to m_header, formatted lines going through the
 * fixed buffer m_work; readers search m_header and leave the value found in m_work, where the
 * typed getters convert it. The header's length is stored in its own first "key=" line, in a field
 * of ten characters. A writer therefore adds a section with its DataPointer line first, then the
 * other lines, and calls SetDataPointer last. ReadFromFile uses that number to load exactly the
 * header, after which the getters can be called.
 */
#include "environment/ConHeader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "platform/folders.h"

namespace {

// The DataPointer field must end within this many bytes of the file, or ReadFromFile does not find
// it.
constexpr size_t kFirstRead = 100;
constexpr size_t kRevisionTextMax = 99;
// Must match the width in the "%10d" formats below; writer and reader both count on a field of
// exactly this size.
constexpr size_t kDataPointerDigits = 10;

// Only the length of the refused text is printed, not the text itself.
void Log(const char* what, std::string_view detail) {
    std::fprintf(stderr, "CConHeader: %s (%zu characters)\n", what, detail.size());
}

// The C atoi rules (leading blanks, a sign, digits up to the first other
// character), without its overflow: the result stays within int.
int AtoiValue(std::string_view text) {
    // Skips the blank and the control characters from tab to carriage return, which is what
    // isspace accepts in the C locale.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The sum is held at INT_MAX + 1, not INT_MAX, so that "-2147483648" still gives INT_MIN
    // exactly, while "2147483648" and longer numbers end at INT_MAX. Holding it there also keeps
    // the next multiplication by ten far inside long long.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<int>(value < INT_MIN ? INT_MIN : value);
}

// The number behind the first "=" of the text, whatever key stands before it; 0 when there is no
// "=" or fewer than ten characters follow. lineEnd is then left as it was. The blanks that pad the
// number are skipped by AtoiValue.
int DataPointerOf(std::string_view header, size_t* lineEnd = nullptr) {
    const size_t eq = header.find('=');
    if (eq == std::string_view::npos || header.size() - eq - 1 < kDataPointerDigits)
        return 0;
    // For "[Rawtap]\nDataPointer=" the "=" is at index 20, so the digits take 21 to 30, the line
    // end is at 31 and the result is 32: the shortest header that contains its own pointer line.
    if (lineEnd)
        *lineEnd = eq + 1 + kDataPointerDigits + 1;  // the digits and the line end
    return AtoiValue(header.substr(eq + 1, kDataPointerDigits));
}

}  // namespace

// Appends one formatted line whole or not at all. vsnprintf returns the length the text would have
// needed, so a result of the buffer's size or more means it was cut; the header then stays
// unchanged and the caller is not told.
void CConHeader::AddFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(m_work, sizeof m_work, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof m_work) {
        std::fprintf(stderr, "CConHeader: line of %d characters refused, the work buffer holds %zu\n", n,
                     sizeof m_work - 1);
        m_work[0] = 0;
        return;
    }
    // Appends by count, since the length is already known from vsnprintf.
    m_header.append(m_work, static_cast<size_t>(n));
}

void CConHeader::AddLine(std::string_view text) {
    m_header.append(text);
    m_header.push_back('\n');
}
// Neither this nor AddOnOff ends the line, so a line put together from pieces needs a closing
// AddLine, if only with an empty text.
void CConHeader::AddText(std::string_view text) { m_header.append(text); }
void CConHeader::AddOnOff(bool on) { m_header.append(on ? "ON" : "OFF"); }
void CConHeader::SetText(std::string_view text) { m_header.assign(text); }

// A given text is added as a line; null means the revision file beside the program. Without a
// known program path or a readable file nothing is added. A revision text placed ahead of the
// DataPointer line must not contain "=", because the first one in the header marks the pointer.
void CConHeader::AddRevisionText(const char* text) {
    if (text) {
        AddLine(text);
        return;
    }
    // Our programs have no extension to replace: the revision file is the
    // program's path with ".txt" appended.
    const std::string program = plat::ProgramPath();
    if (program.empty())
        return;
    std::FILE* f = std::fopen((program + ".txt").c_str(), "rb");
    if (!f)
        return;
    char buffer[kRevisionTextMax];
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    // The buffer has no closing zero, so the count read decides how much is appended. An empty
    // file still adds an empty line.
    m_header.append(buffer, got);
    m_header.push_back('\n');
}

// Writes the header's present size into the ten characters after the first "=". Call it once
// everything has been added: text appended later would lie beyond the stored length and be taken
// for data by a reader.
bool CConHeader::SetDataPointer() {
    const size_t eq = m_header.find('=');
    if (eq == std::string::npos || m_header.size() - eq - 1 < kDataPointerDigits) {
        std::fprintf(stderr, "CConHeader: no DataPointer placeholder to fill in\n");
        return false;
    }
    // The number is right-aligned, so a header of 345 bytes gives seven blanks and "345". As ten
    // characters replace ten, the size just measured stays true.
    const int n = std::snprintf(m_work, sizeof m_work, "%10d", static_cast<int>(m_header.size()));
    if (n != static_cast<int>(kDataPointerDigits))
        return false;  // a header of more than 9999999999 bytes cannot be
    m_header.replace(eq + 1, kDataPointerDigits, m_work, kDataPointerDigits);
    return true;
}

// Has to supply the first "=" of the header, since SetDataPointer and ReadFromFile look no further
// than that one.
void CConHeader::AddDataPointerLine() { m_header.append(kPlaceholderLine); }

namespace {
std::string TagLine(const char* tag) { return std::string(tag) + "\n"; }
}  // namespace

void CConHeader::AddLightProfileSection() { m_header += TagLine("[Light Profile]"); AddDataPointerLine(); }
void CConHeader::AddG3LightProfileSection() { m_header += TagLine("[G3 Light Profile]"); AddDataPointerLine(); }
void CConHeader::AddOscilloscopeSection() { m_header += TagLine("[Oscilloscope]"); AddDataPointerLine(); }
void CConHeader::AddLiveOscilloscopeSection() {
    m_header += "[Live Oscilloscope]\n";
    AddDataPointerLine();
}
// Only the tag is written, with no DataPointer line, as for the Kaldor6 Settings, Gray Level Test
// and Lab CC Test sections; SetDataPointer is not meant for a header that starts with one of
// these.
void CConHeader::AddMtfSection() { m_header += TagLine("[MTF]"); }
void CConHeader::AddNoiseTestSection() { m_header += TagLine("[Noise Test]"); AddDataPointerLine(); }
void CConHeader::AddStitchTestSection() { m_header += TagLine("[Stitch Test]"); AddDataPointerLine(); }
// For a caller that already knows the data's offset; the field has the same width as the one
// SetDataPointer fills.
void CConHeader::AddRawtapSection(int dataPointer) { AddFormatted("[Rawtap]\nDataPointer=%10d\n", dataPointer); }
// Overwrites the start of the header in place, 32 bytes for a pointer of up to ten characters. The
// header should already begin with this section, as whatever stands there is lost; the lines
// behind it keep their position.
void CConHeader::SetRawtapSection(int dataPointer) {
    const int n = std::snprintf(m_work, sizeof m_work, "[Rawtap]\nDataPointer=%10d\n", dataPointer);
    if (n < 0 || static_cast<size_t>(n) >= sizeof m_work)
        return;
    const size_t length = static_cast<size_t>(n);
    // replace would insert fewer bytes than it removes from a shorter header, so the header is
    // first brought to the section's length.
    if (m_header.size() < length)
        m_header.resize(length);
    m_header.replace(0, length, m_work, length);
}
void CConHeader::AddKaldor6SettingsSection() { m_header += TagLine("[Kaldor6 Settings]"); }
void CConHeader::AddGrayLevelTestSection() { m_header += TagLine("[Gray Level Test]"); }
void CConHeader::AddLabCcTestSection() { m_header += TagLine("[Lab CC Test]"); }

// Cameras 0 to 7 become the letters A to H: camera 2 with 5400 pixels gives "CameraCPix=5400".
// Other numbers write nothing.
void CConHeader::AddCameraPix(int camera, int pixels) {
    if (camera < 0 || camera > 7)
        return;
    AddFormatted("Camera%cPix=%d\n", 'A' + camera, pixels);
}
void CConHeader::AddCameraCount(int n) { AddFormatted("CameraCount=%d\n", n); }
// 0 to 7 are written as letters, 255 as "All" and other numbers in decimal; GetCameraUsed turns
// all three forms back into the number.
void CConHeader::AddCameraUsed(int camera) {
    if (camera >= 0 && camera <= 7)
        AddFormatted("CameraUsed=%c\n", 'A' + camera);
    else if (camera == 255)
        AddFormatted("CameraUsed=All\n");
    else
        AddFormatted("CameraUsed=%d\n", camera);
}
void CConHeader::AddCenterLines(int a, int b, int c) { AddFormatted("CenterLines=%d %d %d\n", a, b, c); }
// 3 and 254 share one text, which GetColor reads back as 254, so a 3 does not survive the round
// trip.
void CConHeader::AddColor(int color) {
    const char* text = "NONE";
    switch (color) {
    case 0: text = "Red"; break;
    case 1: text = "Green"; break;
    case 2: text = "Blue"; break;
    case 3:
    case 254: text = "Red:Green:Blue"; break;
    case 4: text = "Gray"; break;
    default: break;
    }
    AddFormatted("Color=%s\n", text);
}
void CConHeader::AddColorScanner(bool colorScanner) { AddFormatted("ColorScanner=%s\n", colorScanner ? "TRUE" : "FALSE"); }
void CConHeader::AddCorrected(bool corrected) { AddFormatted("Corrected=%s\n", corrected ? "TRUE" : "FALSE"); }
// std::tm counts years from 1900 and months from 0.
void CConHeader::AddDate(const std::tm& at) {
    AddFormatted("Date=%04d-%02d-%02d\n", at.tm_year + 1900, at.tm_mon + 1, at.tm_mday);
}
void CConHeader::AddTime(const std::tm& at) { AddFormatted("Time=%02d:%02d:%02d\n", at.tm_hour, at.tm_min, at.tm_sec); }
namespace {
// localtime_r fills the caller's own structure, so other threads calling localtime cannot disturb
// it.
std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm at{};
    localtime_r(&now, &at);
    return at;
}
}  // namespace
// Reads the clock separately from AddTime(); to have both lines show the same moment, pass one
// std::tm to the other overloads.
void CConHeader::AddDate() { AddDate(LocalNow()); }
void CConHeader::AddTime() { AddTime(LocalNow()); }
void CConHeader::AddFirmwareBuild(int build) { AddFormatted("FirmwareBuild=%d\n", build); }
void CConHeader::AddFirmwareRevision(int revision) { AddFormatted("Firmware Revision=%1d\n", revision); }
void CConHeader::AddUnknownFirmwareRevision() { m_header += "Firmware Revision=UNKNOWN\n"; }
void CConHeader::AddGeneration(int generation) { AddFormatted("Generation=%d\n", generation); }
void CConHeader::AddHeight(int height) { AddFormatted("Height=%d\n", height); }
// A null pointer is written as FALSE.
void CConHeader::AddIsSigned32Profile(const bool* isSigned) {
    AddFormatted("IsSigned_32_Profile=%s\n", isSigned && *isSigned ? "TRUE" : "FALSE");
}
void CConHeader::AddLength(int length) { AddFormatted("Length=%d\n", length); }
void CConHeader::AddMagnification(int a, int b, int c) { AddFormatted("Magnification=%d %d %d\n", a, b, c); }
void CConHeader::AddNoiseLimit(int limit) { AddFormatted("NoiseLimit=%d\n", limit); }
// A string_view need not end with a zero, so the length goes in as the precision, which printf
// takes as an int; hence the cap at INT_MAX.
void CConHeader::AddProgramBuild(std::string_view t) { AddFormatted("ProgramBuild=%.*s\n", static_cast<int>(std::min<size_t>(t.size(), INT_MAX)), t.data()); }
void CConHeader::AddProgramName(std::string_view t) { AddFormatted("ProgramName=%.*s\n", static_cast<int>(std::min<size_t>(t.size(), INT_MAX)), t.data()); }
void CConHeader::AddProgramVersion(std::string_view t) { AddFormatted("ProgramVersion=%.*s\n", static_cast<int>(std::min<size_t>(t.size(), INT_MAX)), t.data()); }
void CConHeader::AddResolution(int resolution) { AddFormatted("Resolution=%d\n", resolution); }
void CConHeader::AddScannerFamily(int family) { AddFormatted("ScannerFamily=%d\n", family); }
void CConHeader::AddScannerId(std::string_view t) { AddFormatted("Scanner ID=%.*s\n", static_cast<int>(std::min<size_t>(t.size(), INT_MAX)), t.data()); }
void CConHeader::AddScannerName(std::string_view t) { AddFormatted("ScannerName=%.*s\n", static_cast<int>(std::min<size_t>(t.size(), INT_MAX)), t.data()); }
void CConHeader::AddScannerWidth(int width) { AddFormatted("ScannerWidth(1/1200)=%d\n", width); }
void CConHeader::AddSelectedCamera(int camera) { AddFormatted("SelectedCamera=%d\n", camera); }
void CConHeader::AddStitchArea(int area) {
    const char* text = area == 0 ? "AB" : area == 1 ? "BC" : area == 2 ? "CD" : "UNKNOWN";
    AddFormatted("StitchArea=%s\n", text);
}
void CConHeader::AddWidth(int width) { AddFormatted("Width=%d\n", width); }
void CConHeader::AddUnknownKaldor6Revision() { m_header += "Kaldor6 Revision=UNKNOWN\nKaldor6 Build=UNKNOWN\n"; }

// Loads the header from a file positioned at its start. On every failure m_header keeps its
// earlier content. After success the file stands just behind the header, at the first data byte if
// there is one.
bool CConHeader::ReadFromFile(std::FILE* file) {
    if (!file)
        return false;
    char first[kFirstRead];
    const size_t got = std::fread(first, 1, sizeof first, file);
    if (got == 0)
        return false;
    size_t minimum = 0;
    const int dataPointer = DataPointerOf(std::string_view(first, got), &minimum);
    // The number comes from the file and sets how much is allocated, so it is checked first.
    // Without a pointer it is 0 and refused; below minimum, the header would end inside its own
    // pointer line.
    if (dataPointer <= 0 || static_cast<size_t>(dataPointer) < minimum || dataPointer > kMaxDataPointer) {
        std::fprintf(stderr, "CConHeader: data file refused, DataPointer %d is not a header length\n", dataPointer);
        return false;
    }
    // Never more than the file holds: a short file gives the bytes that exist.
    size_t wanted = static_cast<size_t>(dataPointer);
    // st_size means a content length only for regular files, hence the S_ISREG test.
    struct stat st {};
    if (::fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < wanted)
        wanted = static_cast<size_t>(st.st_size);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    std::string header(wanted, '\0');
    const size_t read = std::fread(header.data(), 1, wanted, file);
    header.resize(read);
    m_header = std::move(header);
    return true;
}

int CConHeader::GetDataPointer() const { return DataPointerOf(m_header); }

// Copies the text from behind the key to the line's end into m_work, closed with a zero. The key
// is matched anywhere, not just at a line's start, and the first match wins: "Build=" would also
// hit "FirmwareBuild=". So keys are passed in full and with their "=". The next formatted line or
// lookup overwrites the value.
bool CConHeader::FindValue(std::string_view key) {
    const size_t at = m_header.find(key);
    if (at == std::string::npos)
        return false;
    const size_t start = at + key.size();
    size_t end = m_header.find_first_of("\r\n", start);
    if (end == std::string::npos)
        end = m_header.size();
    const size_t length = end - start;
    // A value as long as the buffer is refused too, because the closing zero needs one byte.
    if (length >= sizeof m_work) {
        Log("value refused, longer than the work buffer", std::string_view(m_header).substr(start, length));
        return false;
    }
    std::memcpy(m_work, m_header.data() + start, length);
    m_work[length] = 0;
    return true;
}

// True means the key was found, not that its value is a number: "Firmware Revision=UNKNOWN" gives
// true and 0.
bool CConHeader::GetIntValue(std::string_view key, int& out) {
    out = 0;
    if (!FindValue(key))
        return false;
    out = AtoiValue(m_work);
    return true;
}

// Leaves out untouched when the key is missing. GetDate, GetTime and GetScannerId clear it
// beforehand; the other text getters leave the caller's old text in place.
bool CConHeader::GetTextValue(std::string_view key, std::string& out) {
    if (!FindValue(key))
        return false;
    out = m_work;
    return true;
}

// The result tells whether the key exists, and out holds the flag. Only a capital "T" counts as
// true here.
bool CConHeader::GetTrueFlag(std::string_view key, bool& out) {
    out = false;
    if (!FindValue(key))
        return false;
    out = m_work[0] == 'T';
    return true;
}

bool CConHeader::GetCameraPix(int camera, int& out) {
    out = 0;
    if (camera < 0 || camera > 7)
        return false;
    const char key[] = {'C', 'a', 'm', 'e', 'r', 'a', static_cast<char>('A' + camera), 'P', 'i', 'x', '='};
    return GetIntValue(std::string_view(key, sizeof key), out);
}
bool CConHeader::GetCameraCount(int& out) { return GetIntValue("CameraCount=", out); }
bool CConHeader::GetCameraUsed(int& out) {
    out = 0;
    if (!FindValue("CameraUsed="))
        return false;
    // "All" has to be tested before the letters, since its "A" alone would mean camera 0.
    if (m_work[0] == 'A' && m_work[1] == 'l')
        out = 255;
    else if (m_work[0] >= 'A' && m_work[0] <= 'H')
        out = m_work[0] - 'A';
    else
        out = AtoiValue(m_work);
    return true;
}
bool CConHeader::GetCenterLines(int& a, int& b, int& c) {
    a = b = c = 0;
    // All three numbers are required, but sscanf stores as it goes: "5 6" returns false with a =
    // 5, b = 6 and c = 0.
    return FindValue("CenterLines=") && std::sscanf(m_work, "%d %d %d", &a, &b, &c) == 3;
}
bool CConHeader::GetMagnification(int& a, int& b, int& c) {
    a = b = c = 0;
    return FindValue("Magnification=") && std::sscanf(m_work, "%d %d %d", &a, &b, &c) == 3;
}
bool CConHeader::GetColor(int& out) {
    out = 0;
    if (!FindValue("Color="))
        return false;
    const std::string_view v(m_work);
    if (v.starts_with('R'))
        out = v.size() > 4 && v[4] == 'G' ? 254 : 0;
    else if (v == "Gray")
        out = 4;
    else if (v.starts_with('G'))
        out = 1;
    else if (v.starts_with('B'))
        out = 2;
    else if (v.starts_with('N'))
        out = 1;  // "NONE", as every reader has always taken it
    else
        out = AtoiValue(v);
    return true;
}
bool CConHeader::GetColorScanner(bool& out) { return GetTrueFlag("ColorScanner=", out); }
bool CConHeader::GetCorrected(bool& out) { return GetTrueFlag("Corrected=", out); }
bool CConHeader::GetDate(std::string& out) {
    out.clear();
    return GetTextValue("Date=", out);
}
bool CConHeader::GetTime(std::string& out) {
    out.clear();
    return GetTextValue("Time=", out);
}
bool CConHeader::GetScannerId(std::string& out) {
    out.clear();
    return GetTextValue("Scanner ID=", out);
}
bool CConHeader::GetFirmwareBuild(int& out) { return GetIntValue("FirmwareBuild=", out); }
bool CConHeader::GetFirmwareRevision(int& out) { return GetIntValue("Firmware Revision=", out); }
bool CConHeader::GetGeneration(int& out) { return GetIntValue("Generation=", out); }
bool CConHeader::GetContScanUseDefaultDirectory(bool& out) {
    out = false;
    if (!FindValue("OVMT_ContScanUseDefaultDirectory="))
        return false;
    out = m_work[0] == 'T' || m_work[0] == 't';
    return true;
}
bool CConHeader::GetHeight(int& out) { return GetIntValue("Height=", out); }
// Returns the flag itself, unlike GetCorrected: a missing key and a value of FALSE both give
// false. GetFlag works the same way.
bool CConHeader::GetIsSigned32Profile(bool& out) {
    out = false;
    if (!FindValue("IsSigned_32_Profile="))
        return false;
    out = m_work[0] == 'T' || m_work[0] == 't';
    return out;
}
bool CConHeader::GetLength(int& out) { return GetIntValue("Length=", out); }
bool CConHeader::GetProgramBuild(std::string& out) { return GetTextValue("ProgramBuild=", out); }
bool CConHeader::GetProgramName(std::string& out) { return GetTextValue("ProgramName=", out); }
bool CConHeader::GetProgramVersion(std::string& out) { return GetTextValue("ProgramVersion=", out); }
bool CConHeader::GetResolution(int& out) { return GetIntValue("Resolution=", out); }
bool CConHeader::GetScannerFamily(int& out) { return GetIntValue("ScannerFamily=", out); }
// The key without its "=" and one further character skipped, as the readers
// of older files did.
bool CConHeader::GetScannerName(std::string& out) {
    const size_t at = m_header.find("ScannerName");
    if (at == std::string::npos)
        return false;
    // sizeof counts the literal's closing zero, giving 12 for 11 letters, and that is the one
    // further character skipped. The min keeps start inside a header that ends right after the
    // key.
    const size_t start = std::min(at + sizeof("ScannerName"), m_header.size());
    size_t end = m_header.find_first_of("\r\n", start);
    if (end == std::string::npos)
        end = m_header.size();
    if (end - start >= sizeof m_work) {
        Log("value refused, longer than the work buffer", std::string_view(m_header).substr(start, end - start));
        return false;
    }
    // Copied straight from the header without passing through m_work, though the same length limit
    // applies.
    out.assign(m_header, start, end - start);
    return true;
}
bool CConHeader::GetScannerWidth(int& out) { return GetIntValue("ScannerWidth(1/1200)=", out); }
bool CConHeader::GetWidth(int& out) { return GetIntValue("Width=", out); }
bool CConHeader::GetFlag(const std::string& key) {
    bool out = false;
    if (!FindValue(key))
        return false;
    out = m_work[0] == 'T' || m_work[0] == 't';
    return out;
}
bool CConHeader::GetText(const std::string& key, std::string& out) { return GetTextValue(key, out); }
bool CConHeader::GetInt(const std::string& key, int& out) { return GetIntValue(key, out); }
