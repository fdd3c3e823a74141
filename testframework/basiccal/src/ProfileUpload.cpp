// Light profiles, patch values and reference values into the scanner: the
// upload of one profile kind and colour camera by camera (CIS filters, margin
// fill, 16-bit clip, test markings, displacement), the patch record and the
// reference values command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"
#include "scanner/DiagCapture.h"

namespace {

constexpr int kCheckCondition = 2;
constexpr int kPaperJammed = 19;
constexpr int kReferenceType = 253;
constexpr int kReferenceValuesOnly = 38;
constexpr int kReferenceWithCalibration = 36;
// Longest decimal number a marking position may have.
constexpr size_t kMarkingDigits = 18;

// Maps a colour to the code used in buffer offsets and as an array index. 0 to 2 stay, 4 becomes
// 3, and other values fall back to 0, so the result stays within 0 to 3.
int ColourCode(int colour)
{
    if (colour >= 0 && colour < 3)
        return colour;
    return colour == 4 ? 3 : 0;
}

const char* UploadKindName(int kind)
{
    if (kind == 0)
        return "White Reference Profile";
    if (kind == 2)
        return "Black Reference Profile";
    return "White Background Reference";
}

// Takes the mapped code, where 3 is mono. FileColourWord below takes the colour as the caller
// passed it, before mapping.
const char* CodeColourWord(int code)
{
    static const char* const words[4] = {"Red", "Green", "Blue", "Mono"};
    return code >= 0 && code < 3 ? words[code] : words[3];
}

const char* FileColourWord(int colour)
{
    static const char* const words[4] = {"Red", "Green", "Blue", "Gray"};
    return colour >= 0 && colour < 3 ? words[colour] : words[3];
}

// Rounds to the nearest byte and saturates: 127.4 gives 127, 127.5 gives 128 and 300 gives 255.
// The negated comparison sends NaN to 0 together with negative values, so the cast never sees a
// value outside the byte range.
uint8_t ReferenceByte(double value)
{
    const double v = value + 0.5;
    if (!(v > 0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

std::vector<int64_t> CPCAidedBasicCalibration::MarkingPositions(const std::string& text)
{
    std::vector<int64_t> positions;
    std::string digits;
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            digits.push_back(ch);
            continue;
        }
        // Eighteen digits fit into 64 bits, so the sum below cannot overflow. A longer run of
        // digits is dropped.
        if (digits.size() <= kMarkingDigits) {
            int64_t p = 0;
            for (const char d : digits)
                p = p * 10 + (d - '0');
            positions.push_back(p);
        }
        digits.clear();
    }
    return positions;
}

// Overwrites the stretches outside the useful picture with the mean of the whole profile. The
// profile must hold ScannerProfileLength bytes and is changed in place.
void CPCAidedBasicCalibration::FillUnusedProfilePixels(uint8_t* profile)
{
    if (!profile || !m_ptrScanner)
        return;
    const int total = ScannerProfileLength();
    if (total <= 0)
        return;
    CScanner& scanner = *m_ptrScanner;
    uint64_t sum = 0;
    for (int i = 0; i < total; ++i)
        sum += profile[i];
    // The mean is taken before any filling, so it still includes the pixels about to be replaced.
    // A mean of bytes is at most 255 and fits the cast.
    const auto mean = static_cast<uint8_t>(sum / static_cast<uint64_t>(total));

    // The camera layout as the scanner reports it: every camera's CIS range
    // and the two outer sides.
    int cisStart[kCameras], cisStop[kCameras];
    // With -1 as both start and stop a range is empty, so a camera whose limits stay unset is left
    // alone.
    std::fill_n(cisStart, kCameras, -1);
    std::fill_n(cisStop, kCameras, -1);
    scanner.ReadCisStartStop(cisStart, cisStop);
    int side0Start = -1, side0Stop = -1, side1Start = -1, side1Stop = -1;
    scanner.ReadStartStop(false, &side0Start, &side0Stop);
    scanner.ReadStartStop(true, &side1Start, &side1Stop);

    // Fills from the start up to but not including the stop. Both ends are limited to the profile,
    // and a reversed range does nothing.
    auto fill = [&](int64_t from, int64_t to) {
        from = std::max<int64_t>(from, 0);
        to = std::min<int64_t>(to, total);
        for (int64_t i = from; i < to; ++i)
            profile[i] = mean;
    };
    fill(0, side0Stop);
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, static_cast<int>(kCameras));
    // The reported ranges count from each camera's own first pixel, so the pixels of the cameras
    // before it are added. Camera 0 is left to the side fill above.
    for (int n = 1; n < cameras; ++n) {
        const int64_t base = m_Pic.SumCameraPixels(n - 1);
        fill(base + cisStart[n], base + cisStop[n]);
    }
    if (cameras >= 1) {
        // This is the base the loop above uses for the last camera: with four cameras both ask for
        // SumCameraPixels(2).
        const int64_t base = m_Pic.SumCameraPixels(cameras - 2);
        fill(base + side1Start, base + side1Stop);
    }
}

// Sends one profile as a separate block per camera and stops at the first failure, when the blocks
// of earlier cameras have already been written. Checks, fill, clip and markings change the
// caller's profile; only the displacement works on a copy. A failure also sets
// m_bCalibrationFailed and the error text, except for the missing scanner or profile tested first.
int CPCAidedBasicCalibration::WriteProfilesToScanner(int kind, int colour, uint8_t* profile)
{
    if (!m_ptrScanner || !profile)
        return kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    const int c = ColourCode(colour);
    const int total = ScannerProfileLength();

    // Both corrections work on the whole profile, so they must come before the camera loop, which
    // sends parts of this same memory.
    if (scanner.IsType7Or8() && kind == 0)
        RunCisWhiteProfileChecks(profile);
    if (scanner.IsFamilyGroup2())
        FillUnusedProfilePixels(profile);

    const int cameras = std::clamp(scanner.GetCameraCount(), 0, static_cast<int>(kCameras));
    int result = 0;
    for (int n = 0; n < cameras; ++n) {
        // The offset is a packed address, not a pixel position. Kind 2, camera 3 and colour 1 give
        // 131072 + 768 + 1 = 131841.
        const int offset = kind * 65536 + n * 256 + c;
        Log_Msg_Hex("iOffset", offset);
        const int start = ScannerProfileStart(n);
        // A negative pixel count, or a camera starting beyond the profile's end, gives a length of
        // 0, so no part reaches past the buffer.
        const int length = std::min(std::max(m_iScannerProfilePixels[n], 0), std::max(total - start, 0));
        uint8_t* part = profile + start;

        if (m_b16BitGain && kind == 0 && length > 0) {
            int64_t sum = 0, count = 0;
            for (int i = 0; i < length; ++i) {
                // Pixels of 10 or less stay out of the mean, since dark stretches would pull the
                // limit down. If no pixel is brighter, count stays 0 and the clip is skipped,
                // which also avoids dividing by zero.
                if (part[i] > 10) {
                    sum += part[i];
                    ++count;
                }
            }
            if (count > 0) {
                // The limit is twice the mean: pixels 60, 60, 60 and 220 sum to 400, so the limit
                // is 200 and the 220 is cut to it. On types 7 and 8 only a value of 255 changes. A
                // limit above 255 never reaches the cast, because no byte exceeds it.
                const int64_t limit = scanner.IsType7Or8() ? 254 : (2 * sum) / count;
                for (int i = 0; i < length; ++i)
                    if (part[i] > limit)
                        part[i] = static_cast<uint8_t>(limit);
            }
        }

        // Positions count over the whole profile, not within the camera's part. The marks are set
        // again for each camera, after its clip, because the clip could otherwise lower a mark
        // before it is sent.
        if (m_bUseMarkings && !m_sProfileColorText[c].empty()) {
            for (const int64_t p : MarkingPositions(m_sProfileColorText[c]))
                if (p >= 0 && p < total)
                    profile[p] = m_MarkingValue[c];
        }

        // With jammed paper the wait is skipped and the upload goes ahead at once.
        if (scanner.GetPaperStatusByte() != kPaperJammed) {
            // A paper that does not settle is the upload's to find out; a
            // cancel, or a scanner that is gone, ends it here.
            const int settled = scanner.WaitForPaperSettled(90);
            if (settled != 0)
                Log_Msg_Hex("WriteProfilesToScanner: the paper wait ended with", settled);
            if (const int stop = scanner.PaperWaitStop(settled); stop != 0) {
                m_bCalibrationFailed = true;
                std::snprintf(m_szErrorText, sizeof m_szErrorText,
                              "Basic Calibration failed while saving Lighth Profiles\n%s\nColor = %s\nCamera %c",
                              UploadKindName(kind), CodeColourWord(c), 'A' + n);
                return stop;
            }
        }

        // Declared outside the condition because data may point into it until the write below has
        // finished.
        std::vector<uint8_t> shifted;
        const uint8_t* data = part;
        if (scanner.InquiryPages().GetFlag(PageC6, 43, 0, false) && !m_bUploadWithoutDisplacement) {
            Log_Msg("Support_LPF_Displacement() == true");
            int d = 0;
            const int code = scanner.GetLpfDisplacement(n, c, &d);
            if (code != 0) {
                Log_Msg_Hex("ErrorNo", code);
                // A displacement that cannot be read does not fail the upload; the profile goes
                // out unshifted.
                d = 0;
            }
            char line[100];
            std::snprintf(line, sizeof line, "iCamera = %d  iColor = %d  iDisplacement = %d", n, c, d);
            Log_Msg(line);
            if (d != 0 && length > 0) {
                shifted.assign(static_cast<size_t>(length), 0);
                // Positive values move the profile towards higher pixels: with d = 3, shifted[3]
                // takes part[0] and the first three pixels stay 0. With d = -2, shifted[0] takes
                // part[2] and the last two stay 0.
                for (int i = 0; i < length; ++i) {
                    const int64_t from = static_cast<int64_t>(i) - d;
                    if (from >= 0 && from < length)
                        shifted[static_cast<size_t>(i)] = part[from];
                }
                data = shifted.data();
            }
        }

        if (length <= 0)
            return 0;

        // The pause comes before each camera's write, so it adds a second per camera on the
        // scanners concerned.
        if (scanner.GetGeneration() >= 7 && !scanner.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
            Log_Msg("Q3 Sleep 1000 msec");
            plat::SleepMs(1000);
        }

        int code = ScanFwd_WriteBuffer(scanner.GetHandle(), const_cast<uint8_t*>(data), 1, kProfileBuffer, offset,
                                       length);
        if (code != 0) {
            Log_Msg("PCABC.cpp::WriteProfilesToScanner::scanWriteBuffer(::)");
            uint8_t status[21] = {};
            int received = 0;
            scanner.ReadStatus(status, received, 21);
            for (int i = 0; i < 21; ++i) {
                char line[40];
                std::snprintf(line, sizeof line, "Status[%d] : %d", i, status[i]);
                Log_Msg(line);
            }
            char line[40];
            std::snprintf(line, sizeof line, "PS = %d", status[1]);
            Log_Msg(line);
            // A check condition says only that the command was refused, so it is replaced by the
            // scanner's additional sense code.
            if (code == kCheckCondition)
                code = ScanFwd_GetLastAsc(scanner.GetHandle());
        }
        result = code;
        if (code != 0) {
            char line[300];
            std::snprintf(line, sizeof line, "Save %s\nColor = %s\tCamera %c\nLength = %d\tOffset = %d",
                          UploadKindName(kind), CodeColourWord(c), 'A' + n, length, start);
            Log_Msg(line);
            m_bCalibrationFailed = true;
            scanner.DumpFirmwareTrace();
            std::snprintf(m_szErrorText, sizeof m_szErrorText,
                          "Basic Calibration failed while saving Lighth Profiles\n%s\nColor = %s\nCamera %c",
                          UploadKindName(kind), CodeColourWord(c), 'A' + n);
            return code;
        }

        if (!m_bUploadWithoutDisplacement) {
            char path[kFolderSize + 64];
            std::snprintf(path, sizeof path, "%s_ScannerLPF_New_%d_%s.con", m_szOutputFolder, kind,
                          FileColourWord(colour));
            if (m_pfnStepText)
                m_pfnStepText(path);
            // The file is written once, after the last camera, and holds the whole profile as
            // corrected but without displacement, since shifting touched only the copy.
            if (m_bSaveSheetPictures && n + 1 == cameras) {
                DiagCapture file(&scanner);
                file.DiagCapture_SaveConFile(profile, total, path, &scanner, false, "TEST", c,
                                             DiagCapture::kAllCameras, false, true, scanner.GetCameraCount(),
                                             scanner.InquiryPages().GetInt32(PageC1, 28, 0), scanner.GetGeneration(),
                                             m_ProgramInfo.versionLine.c_str(), m_ProgramInfo.buildLine.c_str(),
                                             false);
            }
        }
    }
    return result;
}

// Sends the patch record of the current resolution index. Failures are also stored in m_iErrorNo;
// a success leaves an earlier error number standing.
int CPCAidedBasicCalibration::WritePatchValues()
{
    if (!m_ptrScanner)
        return m_iErrorNo = kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    // The index selects the row of m_PatchValues, so a value outside 0 to 2 must be refused before
    // the row is read.
    if (m_iDpiModeIndex < 0 || m_iDpiModeIndex > 2) {
        Log_Msg_Int("WritePatchValues: no patch record for the resolution index", m_iDpiModeIndex);
        return m_iErrorNo = kPlainFailure;
    }
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, static_cast<int>(kCameras));
    // The length grows with the camera count but does not exceed the record, so the write cannot
    // read past the row.
    const int length = std::min(kPatchRecordBytes, kPatchBytesPerCamera * cameras);
    int code = ScanFwd_WriteBuffer(scanner.GetHandle(), m_PatchValues[m_iDpiModeIndex], 1, kPatchBuffer, 0, length);
    if (code != 0) {
        scanner.GetRealError(code);
        Log_Msg_Hex("WritePatchValues ErrorNo", code);
        m_iErrorNo = code;
    }
    return code;
}

// Sends six bytes, the three white references followed by the three black ones, taken from the bar
// code arrays. The flag chooses between storing the values alone and storing them together with a
// calibration. Nothing is recorded in m_iErrorNo, so the caller has to use the returned code.
int CPCAidedBasicCalibration::SendReferenceValues(bool valuesOnly)
{
    if (!m_ptrScanner)
        return kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    const bool cis = scanner.IsType7Or8();
    uint8_t data[6];
    for (int k = 0; k < 3; ++k) {
        data[k] = ReferenceByte(m_dWhiteRefRgbBarCode[k]);
        // Types 7 and 8 get black in tenths, which keeps one decimal in the byte: 2.34 is sent as
        // 23. Values from about 25.5 upwards saturate at 255.
        data[3 + k] = ReferenceByte(cis ? m_dBlackRefRgbBarCode[k] * 10.0 : m_dBlackRefRgbBarCode[k]);
    }
    return ScanFwd_Send(scanner.GetHandle(), data, 6, kReferenceType,
                        valuesOnly ? kReferenceValuesOnly : kReferenceWithCalibration);
}
