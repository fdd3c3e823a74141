// Diagnostic captures and their ".con" data files. Every data file is read
// through CConHeader, so a header it refuses is refused here too, and no
// reader takes more than the file holds or the caller's buffer takes.
#include "scanner/DiagCapture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "ScannerInternal.h"
#include "Sharedstate/Logger.h"
#include "environment/ConHeader.h"
#include "errors/ErrorTextClient.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

using namespace scannerimpl;

namespace {

constexpr uint8_t kCaptureDiagnosticHigh = 0x00;
constexpr uint8_t kCaptureDiagnosticLow = 0x1A;
// DiagCapture_Capture reads kind kLightProfile with this type and qualifier 0; the other kinds use
// kCaptureLineType with the qualifier from CaptureQualifier.
constexpr int kLightProfileType = 254;
constexpr int kCaptureLineType = 224;
// Lamp levels of a corrected capture, and the ones scans run at.
constexpr int kCorrectionLevelColour = 193;
constexpr int kCorrectionLevelGray = 214;
constexpr int kScanLevel = 214;

// Packs the request into one byte: kind in the top two bits, colour in the next two, camera in the
// low four. An adjustment line of colour 2 from camera 3 gives 0x80 + 0x20 + 3 = 0xA3. An unlisted
// colour or camera adds nothing instead of failing.
int CaptureQualifier(int kind, int colour, int camera)
{
    int q = kind == DiagCapture::kLightProfileLine ? 0x40 : kind == DiagCapture::kAdjustLine ? 0x80 : 0x00;
    if (colour == 1)
        q += 0x10;
    else if (colour == 2)
        q += 0x20;
    if (camera >= 1 && camera <= 3)
        q += camera;
    else if (camera == DiagCapture::kAllCameras)
        q += 0x0F;
    return q;
}

// How long the data part of an opened data file is; the file is left at its
// first byte. A file starting with an empty text has nothing to read and is
// no failure; a header CConHeader refuses is one.
struct DataPart {
    bool emptyText = false;
    bool refused = false;
    // Stays 0 for an empty or refused file, and can be zero or negative when the data pointer lies
    // at or past the end of the file, so callers test it before they read.
    int64_t length = 0;
};

DataPart LocateDataPart(std::FILE* f)
{
    DataPart part;
    const int first = std::fgetc(f);
    if (first == EOF || first == 0) {
        part.emptyText = true;
        return part;
    }
    // The probe above consumed the first byte, and the header has to be parsed from the start.
    std::rewind(f);
    CConHeader header;
    const int64_t size = FileSize(f);
    if (!header.ReadFromFile(f) || size < 0) {
        part.refused = true;
        return part;
    }
    part.length = size - header.GetDataPointer();
    return part;
}

}  // namespace

void DiagCapture::DiagCapture_Clear()
{
    m_Data.reset();
    m_DataLength = 0;
    m_HeaderText.reset();
}

void DiagCapture::DiagCapture_Free()
{
    m_Data.reset();
    m_HeaderText.reset();
}

// Once the buffer is allocated it holds kCaptureBytes bytes, whatever the outcome. True means the
// scanner accepted the capture command; a read error is not turned into false, so callers go by
// received for how much arrived.
bool DiagCapture::DiagCapture_Capture(int camera, bool corrected, int colour, std::unique_ptr<uint8_t[]>& buffer,
                                      int& received, int kind)
{
    received = 0;
    if (!m_Scanner) {
        Log_Msg("DiagCapture: no scanner for the capture");
        return false;
    }
    buffer.reset(new (std::nothrow) uint8_t[kCaptureBytes]);
    if (!buffer) {
        plat::Notify(plat::NotifyKind::Error, "DiagCapture", "Low Memory");
        return false;
    }
    // The array comes uninitialised from new; zeroing it gives the bytes beyond received a defined
    // value.
    std::memset(buffer.get(), 0, kCaptureBytes);

    CScanner& scanner = *m_Scanner;
    if (corrected) {
        const int level = scanner.IsColorScanner() ? kCorrectionLevelColour : kCorrectionLevelGray;
        scanner.SetRGBLevels(level, level, level, 0, 0, 0, false);
    }
    // A failed capture must not leave later scans at the correction levels.
    const auto restoreLevels = [&] {
        if (corrected)
            scanner.SetRGBLevels(kScanLevel, kScanLevel, kScanLevel, 0, 0, 0, false);
    };

    uint8_t parameters[7] = {kCaptureDiagnosticHigh, kCaptureDiagnosticLow, 0x00, 0x03,
                             static_cast<uint8_t>(camera), 0x00, static_cast<uint8_t>(colour)};
    const int h = scanner.GetHandle();
    const int sent = ScanFwd_SendDiagnostic(h, parameters, static_cast<int>(sizeof parameters));
    // A refusal (CHECK CONDITION) records nothing either: reading now would
    // hand out a line the firmware never took.
    if (sent < 0 || sent == kCheckCondition) {
        ReportErrorCode(static_cast<QlnResult>(sent), h, "Corvath_scanSendDiagnostic");
        restoreLevels();
        return false;
    }

    int got = 0;
    if (kind == kLightProfile) {
        ScanFwd_Read(h, buffer.get(), kCaptureBytes, kLightProfileType, 0, &got);
    } else {
        const int result =
            ScanFwd_Read(h, buffer.get(), kCaptureBytes, kCaptureLineType, CaptureQualifier(kind, colour, camera), &got);
        if (result != 0)
            ReportErrorCode(static_cast<QlnResult>(result), h, "Corvath_scanRead");
    }
    // Keeps received within the buffer, so that it can serve as a bound for reading it.
    received = std::clamp(got, 0, kCaptureBytes);
    restoreLevels();
    return true;
}

// The longest name, "ADJUST_UNCOR_R_ALL.CON", takes 23 bytes with its terminator, and name must
// have room for that. A corrected focus line of colour 1 and camera 2 becomes "FOCUS_COR_G_C.CON".
// A colour or camera out of range is left out of the name.
int DiagCapture::DiagCapture_MakeFileName(char* name, int kind, bool corrected, int colour, int camera)
{
    std::string text = kind == kFocusLine ? "FOCUS_" : kind == kAdjustLine ? "ADJUST_" : "LP_";
    text += corrected ? "COR_" : "UNCOR_";
    if (colour >= 0 && colour <= 2) {
        text += "RGB"[colour];
        text += '_';
    }
    if (camera >= 0 && camera <= 3)
        text += static_cast<char>('A' + camera);
    else if (camera == kAllCameras)
        text += "ALL";
    text += ".CON";
    std::memcpy(name, text.c_str(), text.size() + 1);
    return 0;
}

// Returns 1 once the file is written and 0 otherwise. Null data is accepted only together with
// length 0, which gives a file of header alone.
int DiagCapture::DiagCapture_SaveConFile(const uint8_t* data, int dataLength, const std::string& path,
                                         CScanner* scanner, bool writeId, const char* idText, int colour,
                                         int cameraUsed, bool corrected, bool colorScanner, int cameraCount,
                                         int scannerWidth, int generation, const char* text1, const char* text2,
                                         bool signed32Profile)
{
    if (dataLength < 0 || (dataLength > 0 && !data))
        return 0;
    CConHeader header;
    header.AddLightProfileSection();
    if (scanner) {
        char* name = scanner->GetScannerNameCopy();
        header.AddScannerName(name ? name : "");
        // The name copy belongs to the caller and is an array, hence delete[]; a null copy is
        // written as an empty name.
        delete[] name;
    }
    if (writeId)
        header.AddScannerId(idText ? idText : "");
    header.AddColor(colour);
    header.AddCameraUsed(cameraUsed);
    header.AddCorrected(corrected);
    if (scanner) {
        header.AddFirmwareRevision(scanner->GetFirmwareRevision());
        header.AddText("Firmware Build = " + std::to_string(scanner->GetFirmwareBuild()));
    }
    // The texts are passed without line ends, so the breaks are added separately; the first one
    // closes the firmware build text. A null text counts as empty.
    header.AddText("\n");
    header.AddText(text1 ? text1 : "");
    header.AddText("\n");
    header.AddText(text2 ? text2 : "");
    header.AddText("\n");
    header.AddDate();
    header.AddTime();
    header.AddWidth(dataLength);
    header.AddColorScanner(colorScanner);
    header.AddCameraCount(cameraCount);
    header.AddScannerWidth(scannerWidth);
    header.AddGeneration(generation);
    // Without a scanner argument the family comes from m_Scanner, and with neither the line is
    // omitted.
    if (CScanner* familyOf = scanner ? scanner : m_Scanner)
        header.AddScannerFamily(familyOf->GetScannerFamily());
    if (signed32Profile)
        header.AddIsSigned32Profile(&signed32Profile);
    // Has to follow the last header line, and a failure here returns before the file is touched.
    if (!header.SetDataPointer())
        return 0;

    std::string content = header.Header();
    // The length is given explicitly because the data may contain zero bytes. Header and data
    // travel in one string so that a single atomic write covers both.
    if (dataLength > 0)
        content.append(reinterpret_cast<const char*>(data), static_cast<size_t>(dataLength));
    int error = 0;
    if (!plat::WriteFileAtomic(path, content, &error)) {
        Log_Msg("DiagCapture: cannot write " + path + " (errno " + std::to_string(error) + ")");
        return 0;
    }
    return 1;
}

// A file that cannot be opened returns true and leaves the members as they were, so true alone
// does not prove that something was loaded. DiagCapture_Clear beforehand lets a caller tell the
// difference.
bool DiagCapture::DiagCapture_LoadConFile(const std::string& path)
{
    const File f = OpenForReading(path);
    if (!f)
        return true;
    CConHeader header;
    const int64_t size = FileSize(f.get());
    if (size < 0 || !header.ReadFromFile(f.get()))
        return false;
    const std::string& text = header.Header();
    std::unique_ptr<char[]> headerText(new (std::nothrow) char[text.size() + 1]);
    if (!headerText)
        return false;
    std::memcpy(headerText.get(), text.c_str(), text.size() + 1);
    m_HeaderText = std::move(headerText);

    int width = 0;
    if (!header.GetWidth(width) || width <= 0)
        return true;
    // Only what the file holds after its header.
    const int64_t available = std::max<int64_t>(0, size - static_cast<int64_t>(text.size()));
    // With a width of 5000 and a file of 1200 bytes whose header takes 200, 1000 bytes are read.
    // At least one byte is allocated, so m_Data is non-null even when m_DataLength is 0.
    const int64_t length = std::min<int64_t>(width, available);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(length, 1))]);
    if (!bytes)
        return false;
    const size_t read = std::fread(bytes.get(), 1, static_cast<size_t>(length), f.get());
    m_Data = std::move(bytes);
    m_DataLength = static_cast<int32_t>(read);
    return true;
}

bool DiagCapture::DiagCapture_ReadConData(uint8_t* buffer, int bufferSize, const std::string& path)
{
    const File f = OpenForReading(path);
    if (!f)
        return false;
    const DataPart part = LocateDataPart(f.get());
    if (part.emptyText)
        return true;
    // Data larger than the buffer are refused as a whole, not cut. A refused header has length 0
    // and therefore causes no log entry about the size.
    if (part.refused || part.length <= 0 || !buffer || part.length > bufferSize) {
        if (part.length > bufferSize)
            Log_Msg("DiagCapture: the data of " + path + " (" + std::to_string(part.length) +
                    " bytes) do not fit the buffer of " + std::to_string(bufferSize));
        return false;
    }
    return std::fread(buffer, 1, static_cast<size_t>(part.length), f.get()) == static_cast<size_t>(part.length);
}

bool DiagCapture::DiagCapture_ReadConDataAlloc(std::unique_ptr<uint8_t[]>& buffer, int& length, const std::string& path)
{
    length = 0;
    const File f = OpenForReading(path);
    if (!f)
        return false;
    const DataPart part = LocateDataPart(f.get());
    if (part.emptyText)
        return true;
    if (part.refused)
        return false;
    // Set before the checks, so a caller sees the length even when the call fails on it. A part of
    // 3000000000 bytes is reported as 2147483647 and then refused.
    length = static_cast<int>(std::clamp<int64_t>(part.length, INT32_MIN, INT32_MAX));
    if (part.length <= 0 || part.length > INT32_MAX)
        return false;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(part.length)]);
    if (!bytes)
        return false;
    if (std::fread(bytes.get(), 1, static_cast<size_t>(part.length), f.get()) != static_cast<size_t>(part.length))
        return false;
    // The caller's buffer is replaced only after a complete read; on a failure, or for an empty
    // text, it keeps what it held.
    buffer = std::move(bytes);
    return true;
}

// Looks for the darkest point near each inner border between segments: limits[2 * i] receives the
// start of segment i, limits[2 * i + 1] its end. The outer start and end are not searched, and an
// entry without a find keeps its value, so the caller has to preset limits.
bool DiagCapture::DiagCapture_FindSegmentLimits(const uint8_t* profile, int profileLength, int length0, int length1,
                                                int length2, int length3, int segmentCount, int limits[8],
                                                int searchWindow)
{
    if (!profile || profileLength <= 0 || !limits)
        return true;
    const int64_t lengths[4] = {length0, length1, length2, length3};
    // Four segments are the most that lengths and the eight limits can hold.
    const int count = std::clamp(segmentCount, 0, 4);
    const int64_t window = std::max(searchWindow, 0);
    int64_t start = 0;
    for (int i = 0; i < count; ++i) {
        // The segment, clipped to the profile.
        const int64_t end = std::min<int64_t>(start + std::max<int64_t>(lengths[i], 0), profileLength);
        const int64_t first = std::min<int64_t>(start, profileLength);
        if (i != 0) {
            int64_t p = first;
            // Skips the values 0 and 1 at the border; the search window opens at the first value
            // of 2 or more.
            while (p < end && profile[p] < 2)
                ++p;
            if (p < end) {
                int best = 255;
                // The strict comparison keeps the first of equal minima, and 255 is not accepted.
                // Values 40, 12, 12, 90 from p on with a window of 4 give p + 1. The window may
                // run past the segment, but not past the profile.
                for (int64_t k = p; k < p + window && k < profileLength; ++k)
                    if (profile[k] != 255 && profile[k] < best) {
                        best = profile[k];
                        limits[2 * i] = static_cast<int>(k);
                    }
            }
        }
        if (i != count - 1 && end > first) {
            int64_t q = end - 1;
            while (q > first && profile[q] < 2)
                --q;
            // The loop above stops at first without testing it, so reaching it counts as nothing
            // found.
            if (q > first) {
                int best = 255;
                // Mirrors the start search backwards, so of equal minima the one nearest the
                // segment's end wins; it may reach into the segment before.
                for (int64_t k = q; k > q - window && k >= 0; --k)
                    if (profile[k] != 255 && profile[k] < best) {
                        best = profile[k];
                        limits[2 * i + 1] = static_cast<int>(k);
                    }
            }
        }
        // Advances by the full length, not the clipped one. Once start passes the profile, first
        // equals end and the remaining segments are skipped.
        start += std::max<int64_t>(lengths[i], 0);
    }
    return true;
}
