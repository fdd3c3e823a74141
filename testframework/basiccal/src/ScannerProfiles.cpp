// The light profiles and patch values a scanner keeps: reading them into the
// calibration object, loading them from the files of an earlier run, and the
// patch values of the current resolution with the start/stop checks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "cis/CISStartStopCalibration.h"
#include "cis/CISStartStopLineData.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/CScanner.h"
#include "scanner/DiagCapture.h"

namespace {

// On this SCSI status the reason for a failed read has to be fetched separately, so
// ReadScannerProfile replaces it with the sense code from ScanFwd_GetLastAsc.
constexpr int kCheckCondition = 2;
// Colour code for each record index: the gray record 3 uses code 4, which ChannelByte turns back
// into channel 3.
constexpr int kColourCodes[4] = {0, 1, 2, 4};

// Codes 0 to 2 pass through and 4 becomes 3; other values, 3 included, fall back to channel 0.
int ChannelByte(int colour)
{
    if (colour >= 0 && colour < 3)
        return colour;
    return colour == 4 ? 3 : 0;
}

const char* ReadKindName(int kind)
{
    if (kind == 0)
        return "White Reference Profile";
    if (kind == 1)
        return "Black Reference Profile";
    return "White Background Reference";
}

// Expects the channel from ChannelByte, not the colour code. Values out of range count as Mono,
// which keeps the index inside the table.
const char* ColourName(int channel)
{
    static const char* const names[4] = {"Red", "Green", "Blue", "Mono"};
    return channel >= 0 && channel < 3 ? names[channel] : names[3];
}

// Decides whether the read and load loops handle four profile kinds or three.
bool HasCalculations(CScanner& scanner) { return scanner.InquiryPages().GetFlag(PageC1, 124, 0, false); }

}  // namespace

// Adds in 64 bits and takes negative counts as 0. The cap lies 1000 below INT32_MAX because
// SetUpScannerProfileBuffers adds 1000 to the result, which must not overflow.
int32_t CPCAidedBasicCalibration::ScannerProfileLength() const
{
    int64_t total = 0;
    for (int32_t pixels : m_iScannerProfilePixels)
        total += std::max(pixels, 0);
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX - 1000));
}

// The cameras' profiles lie end to end, so a camera starts at the sum of the widths before it:
// with 100, 200 and 300 pixels, camera 2 starts at 300.
int32_t CPCAidedBasicCalibration::ScannerProfileStart(int camera) const
{
    int64_t start = 0;
    for (int n = 0; n < camera && n < kCameras; ++n)
        start += std::max(m_iScannerProfilePixels[n], 0);
    return static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
}

// Drops the old profiles and sizes the records from the scanner's pixel counts. The counts must be
// stored before ScannerProfileLength is called, since it adds up the stored values. The result is
// 0 even without a scanner or after a failed count query.
int CPCAidedBasicCalibration::SetUpScannerProfileBuffers()
{
    if (!m_ptrScanner)
        return 0;
    CScanner& scanner = *m_ptrScanner;
    const bool colour = scanner.IsColorScanner();
    // A gray scanner never touches the colour records: they keep what they
    // held across the release of the buffers.
    ScannerLightProfiles kept[3];
    if (!colour) {
        for (int c = 0; c < 3; ++c)
            kept[c] = std::move(m_ScannerProfiles[c]);
    }
    FreeBuffers();
    if (!colour) {
        for (int c = 0; c < 3; ++c)
            m_ScannerProfiles[c] = std::move(kept[c]);
    }

    int counts[kCameras] = {};
    const int code = scanner.GetCameraPixelCountsArray(counts);
    // A failure is logged and the work goes on; counts the query did not fill in are still 0 and
    // give their cameras no profile bytes.
    if (code != 0)
        Log_Msg_Hex("SetUpScannerProfileBuffers ErrorNo", code);
    for (int n = 0; n < kCameras; ++n)
        m_iScannerProfilePixels[n] = counts[n];
    const int total = ScannerProfileLength();

    if (colour) {
        for (int c = 0; c < 3; ++c)
            ResizeProfileRecord(m_ScannerProfiles[c], total + 1000);
        int handle = scanner.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        matrix.Get(ColorMatrixNTSC, m_ColorMatrix0, false);
        matrix.Get(ColorMatrixSRGB, m_ColorMatrix1, false);
    }
    ResizeProfileRecord(m_ScannerProfiles[3], total);
    return 0;
}

void CPCAidedBasicCalibration::ResizeProfileRecord(ScannerLightProfiles& record, int n)
{
    // Each byte is set to 0, so nothing of an earlier profile survives even when the size stays
    // the same. A negative size gives empty vectors.
    for (std::vector<uint8_t>& kind : record.Kind)
        kind.assign(static_cast<size_t>(std::max(n, 0)), 0);
}

// Reads one kind of one colour, camera by camera, into dest, which must have room for
// ScannerProfileLength() bytes. The first camera that fails ends the read; what earlier cameras
// delivered stays in dest.
int CPCAidedBasicCalibration::ReadScannerProfile(int kind, int colour, uint8_t* dest)
{
    if (!m_ptrScanner || !dest)
        return kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    const int channel = ChannelByte(colour);
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, static_cast<int>(kCameras));
    for (int k = 0; k < cameras; ++k) {
        const int length = m_iScannerProfilePixels[k];
        if (length <= 0)
            continue;
        // Kind, camera and channel each get their own byte: kind 2, camera 1, channel 3 gives
        // 0x20103.
        const int offset = kind * 0x10000 + k * 0x100 + channel;
        int code = ScanFwd_ReadBuffer(scanner.GetHandle(), dest + ScannerProfileStart(k), 1, kProfileBuffer, offset,
                                      length);
        if (code == kCheckCondition)
            code = ScanFwd_GetLastAsc(scanner.GetHandle());
        if (code == 0)
            continue;
        // A profile the scanner does not hold is reported to the caller without marking the
        // calibration as failed.
        if (code == kNoSuchProfile)
            return code;
        m_bCalibrationFailed = true;
        scanner.DumpFirmwareTrace();
        std::snprintf(m_szErrorText, sizeof m_szErrorText,
                      "Basic Calibration failed while reading Lighth Profiles\n%s\nColor = %s\nCamera %c",
                      ReadKindName(kind), ColourName(channel), 'A' + k);
        return code;
    }
    return 0;
}

int CPCAidedBasicCalibration::ReadProfilesFromScanner()
{
    if (!m_ptrScanner)
        return kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    ShowStepText(m_sStepReadProfilesFromScanner);
    char label[32] = {};
    scanner.ReadFlashLabel(label);
    label[31] = 0;
    std::memcpy(m_szFlashLabel, label, sizeof m_szFlashLabel);

    // The counts are queried here first because SetUpScannerProfileBuffers merely logs a failed
    // query; returning now leaves the old profiles in place.
    int counts[kCameras] = {};
    int code = scanner.GetCameraPixelCountsArray(counts);
    if (code != 0) {
        scanner.GetRealError(code);
        return code;
    }
    SetUpScannerProfileBuffers();
    // Holds until a profile turns out to be missing in the loop below.
    m_bScannerProfilesRead = true;

    const bool colour = scanner.IsColorScanner();
    const int kinds = HasCalculations(scanner) ? 4 : 3;
    int last = 0;
    for (int record = colour ? 0 : 3; record < 4; ++record) {
        for (int kind = 0; kind < kinds; ++kind) {
            std::vector<uint8_t>& vector = m_ScannerProfiles[record].Kind[kind];
            if (vector.size() < static_cast<size_t>(ScannerProfileLength()))
                vector.assign(static_cast<size_t>(ScannerProfileLength()), 0);
            uint8_t* dest = vector.empty() ? nullptr : vector.data();
            // An empty vector here means a total length of 0, so no camera has bytes to read; this
            // byte satisfies the null check in ReadScannerProfile and is not written.
            uint8_t none = 0;
            last = ReadScannerProfile(kind, kColourCodes[record], dest ? dest : &none);
            // An emptied vector marks the profile as absent, and the code is reset because absence
            // is not an error here.
            if (last == kNoSuchProfile) {
                vector.clear();
                m_bScannerProfilesRead = false;
                last = 0;
            }
        }
    }
    return last;
}

// A missing, unreadable or short file leaves its record as SetUpScannerProfileBuffers left it, and
// the loop goes on with the next one.
void CPCAidedBasicCalibration::LoadScannerProfilesFromFiles(const char* prefix, int resolution)
{
    if (!m_ptrScanner)
        return;
    SetUpScannerProfileBuffers();
    const int total = ScannerProfileLength();
    const int kinds = HasCalculations(*m_ptrScanner) ? 4 : 3;
    for (int record = 0; record < 4; ++record) {
        for (int kind = 0; kind < kinds; ++kind) {
            std::vector<uint8_t>& vector = m_ScannerProfiles[record].Kind[kind];
            if (vector.empty() || total <= 0)
                continue;
            const std::string path = LightProfileFileName(prefix, kind, kColourCodes[record], resolution);
            DiagCapture file(m_ptrScanner);
            std::unique_ptr<uint8_t[]> data;
            int length = 0;
            if (!file.DiagCapture_ReadConDataAlloc(data, length, path) || length <= 0)
                continue;
            if (length < total) {
                Log_Msg_Int("LoadScannerProfilesFromFiles: profile file shorter than the profile, not used: " + path,
                            length);
                continue;
            }
            // A longer file gives its first total bytes. The vector's size is a second limit
            // because a gray scanner keeps colour records that may have been sized for other
            // widths.
            const size_t n = std::min(static_cast<size_t>(total), vector.size());
            std::memcpy(vector.data(), data.get(), n);
        }
    }
}

// Spreads one patch record over the results and the start/stop line data, then runs the checks.
// The returned code is also left in m_iErrorNo.
int CPCAidedBasicCalibration::ReadAndCheckPatchValues()
{
    if (!m_ptrScanner)
        return m_iErrorNo = kPlainFailure;
    CScanner& scanner = *m_ptrScanner;
    if (m_iDpiModeIndex < 0 || m_iDpiModeIndex > 2) {
        Log_Msg_Int("ReadAndCheckPatchValues: no patch record for the resolution index", m_iDpiModeIndex);
        return m_iErrorNo = kPlainFailure;
    }
    uint8_t* record = m_PatchValues[m_iDpiModeIndex];
    std::memset(record, 0, kPatchRecordBytes);
    const int cameras = std::clamp(scanner.GetCameraCount(), 0, static_cast<int>(kCameras));
    const int length = std::min(kPatchRecordBytes, kPatchBytesPerCamera * cameras);
    int code = ScanFwd_ReadBuffer(scanner.GetHandle(), record, 1, kPatchBuffer, 0, length);
    if (code != 0) {
        scanner.GetRealError(code);
        Log_Msg_Hex("ReadAndCheckPatchValues ErrorNo", code);
        m_iErrorNo = code;
        return code;
    }
    if (m_ptrResults)
        m_ptrResults->m_Resolution[m_iDpiModeIndex] = scanner.GetResolution();

    // Created on first use and kept, so later calls go on with the same object and its current
    // line data.
    if (!m_pStartStopCalibration) {
        m_pStartStopCalibration = new CCISStartStopCalibration;
        m_pStartStopCalibration->m_pScanner = m_ptrScanner;
        m_pStartStopCalibration->m_pResults = m_ptrResults;
    }
    CCISStartStopCalibration& startStop = *m_pStartStopCalibration;
    if (!startStop.m_pCurrentLineData) {
        if (startStop.LineDataCount() <= 2 * m_iDpiModeIndex)
            startStop.MakeLineData(m_iDpiModeIndex + 1);
        startStop.SetCurrentLineData(startStop.MainLineData(2 * m_iDpiModeIndex));
    }
    CCISStartStopLineData* line = startStop.m_pCurrentLineData;
    const bool colour = scanner.IsColorScanner();
    for (int camera = 0; camera < cameras; ++camera) {
        for (int channel = 0; channel < 4; ++channel) {
            double values[3];
            for (int row = 0; row < 3; ++row) {
                // Each camera has 12 bytes per row: 4 skipped, then four big-endian 16-bit values.
                // With 4 cameras, row 1, camera 2, channel 3 lies at (4 + 2) * 12 + 4 + 6 = 82.
                // Bytes 0x80 0x40 give 128.25.
                const uint8_t* v = record + (row * cameras + camera) * 12 + 4 + 2 * channel;
                values[row] = ((v[0] << 8) | v[1]) / 256.0;
            }
            if (m_ptrResults) {
                m_ptrResults->m_WhitePatchRight[m_iDpiModeIndex][camera][channel] = values[0];
                m_ptrResults->m_BlackPatchRight[m_iDpiModeIndex][camera][channel] = values[1];
                m_ptrResults->m_WhitePatchLeft[m_iDpiModeIndex][camera][channel] = values[2];
            }
            if (line) {
                line->SetWhitePatchValue(channel, camera, values[0]);
                line->SetBlackPatchValue(channel, camera, values[1]);
                line->SetWhitePatch2Value(channel, camera, values[2]);
            }
            // All four channels are stored, but the checks cover channels 0 to 2 on a colour
            // scanner and channel 3 on a gray one.
            if ((colour && channel < 3) || (!colour && channel == 3)) {
                startStop.CheckWhitePatch(line, channel, camera);
                startStop.CheckBlackPatch(line, channel, camera);
                startStop.CheckWhitePatch2(line, channel, camera);
            }
        }
    }
    m_iErrorNo = startStop.m_iResultCode;
    return m_iErrorNo;
}
