// Per-pixel gain and offset of every camera and colour from the chart's gray
// scale: the darkest usable gray patch and the white patch are moved to the
// levels their reference colours ask for, and the measured data set is
// remapped as if the chart had been scanned with the new settings.
//
// Buffer 58 holds one byte per pixel of a plane (0 gain or its high byte, 1
// gain low byte with 16-bit gains, 2 and 3 offset high and low byte) at
// plane x 65536 + camera x 256 + colour. Every plane the adjustment may
// change is read before the first write; a failed write puts back what was
// already written, so a failure leaves the scanner as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "colourstitchlens/MatrixColorCalibration.h"
#include "platform/text_format.h"
#include "scanner/CScanner.h"

namespace {

using plat::Format;

constexpr int kProfileBuffer = 58;
constexpr int kResolutionBuffer = 224;
constexpr int kLineLengthBuffer = 156;
constexpr const char* kColourNames[3] = {"Red", "Green", "Blue"};

// Nearest integer, halves away from zero, held to 0 ... hi.
long RoundClamped(double v, long hi)
{
    // Written so that NaN and negative values both end as 0, the smallest value a plane can hold.
    if (std::isnan(v) || v <= 0)
        return 0;
    // Tested before rounding, so a huge or infinite value never reaches lround, whose result would
    // not fit a long. With hi = 65535, 70000 gives 65535 and 4096.4 gives 4096.
    if (v >= static_cast<double>(hi))
        return hi;
    return std::lround(v);
}

// Returns a reference so that callers can change the patch through it. Any index other than 0 or 1
// means blue.
float& Channel(ColorPatch& p, int c) { return c == 0 ? p.R : c == 1 ? p.G : p.B; }

}  // namespace

// The planes read before an adjustment and the ones written since, for the
// way back after a failed write.
struct CMatrixColorCalibration::PlaneJournal {
    // The key is (plane, camera, colour), in the argument order of the two plane transfer methods.
    std::map<std::tuple<int, int, int>, std::vector<uint8_t>> saved;
    std::vector<std::tuple<int, int, int>> written;
};

std::vector<int> CMatrixColorCalibration::Planes(bool writeOrder) const
{
    // For writing, the low byte of a value goes out before its high byte: 1 then 0 for the gain, 3
    // then 2 for the offset. With 8-bit gains plane 1 is neither read nor written.
    if (writeOrder)
        return m_b16BitGain ? std::vector<int>{1, 0, 3, 2} : std::vector<int>{0, 3, 2};
    return m_b16BitGain ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 2, 3};
}

int CMatrixColorCalibration::TransferResult(int code)
{
    // The code is returned unchanged; a non-zero one is first handed to the scanner's
    // GetRealError.
    if (code != 0)
        m_pScanner->GetRealError(code);
    return code;
}

bool CMatrixColorCalibration::ReadGainOffsetPlane(int plane, int camera, int colour, std::vector<uint8_t>& bytes)
{
    if (!m_pScanner || m_iLineLength < 1)
        return false;
    bytes.assign(static_cast<size_t>(m_iLineLength), 0);
    // The address packs the three indices: plane 2, camera 1, colour 2 gives 131072 + 256 + 2 =
    // 131330.
    const int code = ScanFwd_ReadBuffer(m_pScanner->GetHandle(), bytes.data(), 1, kProfileBuffer,
                                        plane * 65536 + camera * 256 + colour, m_iLineLength);
    return TransferResult(code) == 0;
}

bool CMatrixColorCalibration::WriteGainOffsetPlane(int plane, int camera, int colour,
                                                   const std::vector<uint8_t>& bytes)
{
    if (!m_pScanner || m_iLineLength < 1 || bytes.size() < static_cast<size_t>(m_iLineLength))
        return false;
    // The transfer takes a pointer to writable bytes, so it gets a copy cut to the line length and
    // the caller's planes stay as they are.
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + m_iLineLength);
    const int code = ScanFwd_WriteBuffer(m_pScanner->GetHandle(), out.data(), 1, kProfileBuffer,
                                         plane * 65536 + camera * 256 + colour, m_iLineLength);
    // Noted before the result is looked at: a failed write may have changed part of the plane, so
    // that plane has to be put back as well.
    if (m_pJournal)
        m_pJournal->written.emplace_back(plane, camera, colour);
    return TransferResult(code) == 0;
}

bool CMatrixColorCalibration::ReadPixelGainOffset(int camera, int colour, std::vector<std::pair<float, float>>& pixels)
{
    std::vector<uint8_t> plane[4];
    for (int p : Planes(false))
        if (!ReadGainOffsetPlane(p, camera, colour, plane[p]))
            return false;
    const size_t n = static_cast<size_t>(m_iLineLength);
    pixels.assign(n, {0.0f, 0.0f});
    const float scale = m_fOffsetScale > 0 ? m_fOffsetScale : 4.0f;
    for (size_t j = 0; j < n; ++j) {
        // A 16-bit gain has 12 fraction bits: the bytes 16 and 0 make 4096, which is 1.0. An 8-bit
        // gain is used as the plain byte value.
        const float gain = m_b16BitGain ? static_cast<float>(plane[0][j] * 256 + plane[1][j]) / 4096.0f
                                        : static_cast<float>(plane[0][j]);
        // The offset has 8 fraction bits and is divided by the scale: the bytes 2 and 0 make 512,
        // and 512 / 256 / 4 = 0.5.
        const float offset = static_cast<float>(plane[2][j] * 256 + plane[3][j]) / 256.0f / scale;
        pixels[j] = {gain, offset};
    }
    return true;
}

bool CMatrixColorCalibration::WritePixelGainOffset(int camera, int colour,
                                                   const std::vector<std::pair<float, float>>& pixels)
{
    const size_t n = static_cast<size_t>(std::max(m_iLineLength, 0));
    if (pixels.size() < n)
        return false;
    std::vector<uint8_t> plane[4];
    for (auto& p : plane)
        p.assign(n, 0);
    const float scale = m_fOffsetScale > 0 ? m_fOffsetScale : 4.0f;
    for (size_t j = 0; j < n; ++j) {
        // Values beyond what the planes hold are held at their largest.
        if (m_b16BitGain) {
            // The inverse of the decoding in ReadPixelGainOffset: gain 1.5 becomes 6144, stored as
            // 24 and 0.
            const long G = RoundClamped(static_cast<double>(pixels[j].first) * 4096.0, 65535);
            plane[1][j] = static_cast<uint8_t>(G % 256);
            plane[0][j] = static_cast<uint8_t>(G / 256);
        } else {
            plane[0][j] = static_cast<uint8_t>(RoundClamped(pixels[j].first, 255));
        }
        // Offset 0.5 at scale 4 becomes 512, stored as 2 and 0. A negative offset cannot be stored
        // and becomes 0.
        const long O = RoundClamped(static_cast<double>(pixels[j].second) * scale * 256.0, 65535);
        plane[3][j] = static_cast<uint8_t>(O % 256);
        plane[2][j] = static_cast<uint8_t>(O / 256);
    }
    // Stops at the first failed plane. Planes already sent stay changed until the caller restores
    // them from its journal.
    for (int p : Planes(true))
        if (!WriteGainOffsetPlane(p, camera, colour, plane[p]))
            return false;
    return true;
}

bool CMatrixColorCalibration::AdjustGainOffset(int colour, float blackMeasured, float blackTarget,
                                               float whiteMeasured, float whiteTarget)
{
    if (!m_pScanner)
        return false;
    const int cameras = m_pScanner->GetCameraCount();
    if (cameras < 1)
        return true;
    std::vector<std::pair<float, float>> pixels;
    for (int camera = 0; camera < cameras; ++camera) {
        if (!ReadPixelGainOffset(camera, colour, pixels))
            return false;
        for (auto& [g, o] : pixels) {
            // A pixel without a gain has no response to move: it stays.
            if (g == 0)
                continue;
            // The pixel model is value = (raw - o) * g, so the raw level is value / g + o. With g
            // = 2, o = 10, black 20 and white 200 the raw levels are 20 and 110. Targets 10 and
            // 190 then give a new gain of 180 / 90 = 2 and a new offset of 20 - 10 / 2 = 15.
            const float rb = blackMeasured / g + o;
            const float rw = whiteMeasured / g + o;
            const float gn = (whiteTarget - blackTarget) / (rw - rb);
            const float on = rb - blackTarget / gn;
            // Equal black and white levels divide by zero, and equal targets give gain 0 and no
            // finite offset. Such a pixel keeps its old pair.
            if (!std::isfinite(gn) || !std::isfinite(on))
                continue;
            g = gn;
            o = on;
        }
        if (!WritePixelGainOffset(camera, colour, pixels))
            return false;
    }
    return true;
}

bool CMatrixColorCalibration::AdjustGainOffsetAndScannedRGBValues(CFindIT8* finder)
{
    bool ok = false;
    int black = -1, white = -1;
    if (finder) {
        // Looks at the last 23 rows from the end backwards, for 288 rows 287 down to 265, and
        // takes the first whose three means are at least 1 and not below their own standard
        // deviation. Rows that are mostly noise are passed over.
        for (int f = m_iDataCount - 1; f >= m_iDataCount - 23 && f >= 0 && black < 0; --f) {
            bool usable = true;
            for (int c = 0; c < 3; ++c)
                usable = usable && finder->m_dMeasuredRGB[f][c] >= 1.0 &&
                         finder->m_dMeasuredRGB[f][c] >= finder->m_dStdDevRGB[f][c];
            if (usable)
                black = f;
        }
        for (int i = 0; i < m_iDataCount && white < 0; ++i)
            if (m_strWhitePatch == m_pScanData[static_cast<size_t>(i)].name)
                white = i;
    }
    if (black < 0 || white < 0 || !m_pScanner) {
        Log_Msg(Format("Can't find %s or %s!", m_strBlackPatch.c_str(), m_strWhitePatch.c_str()));
        Log_Msg("AdjustGainOffsetAndScannedRGBValues return fail");
        return false;
    }
    // Has to be set before Planes or the pixel methods run, because it decides which planes exist
    // and how gains are coded.
    m_b16BitGain = m_pScanner->InquiryPages().GetFlag(PageC6, 46, 0, false);
    m_fOffsetScale = 4.0f;
    uint8_t resolution[2] = {0, 0};
    // The resolution is used for the log line alone, so a failed read does not end the adjustment.
    TransferResult(ScanFwd_ReadBuffer(m_pScanner->GetHandle(), resolution, 1, kResolutionBuffer, 0, 2));
    Log_Msg(Format("AdjustGainOffsetAndScannedRGBValues %d %s %s", resolution[0] * 256 + resolution[1],
                   m_strBlackPatch.c_str(), m_strWhitePatch.c_str()));
    uint8_t lineInfo[8] = {};
    if (TransferResult(ScanFwd_ReadBuffer(m_pScanner->GetHandle(), lineInfo, 1, kLineLengthBuffer, 0, 8)) != 0)
        return false;
    // High byte first: 20 and 64 make 5184 pixels. With a length of 0 the plane reads below refuse
    // to run and nothing is changed.
    m_iLineLength = lineInfo[6] * 256 + lineInfo[7];

    const ColorPatch& blackRef = m_pRefData[static_cast<size_t>(black)];
    const ColorPatch& whiteRef = m_pRefData[static_cast<size_t>(white)];
    // One target for the three colours, the mean of the reference channels, so that the gray
    // patches come out neutral.
    const float blackTarget = (blackRef.R + blackRef.G + blackRef.B) / 3.0f + m_fBlackAdd;
    // The mean divided by m_fWhiteDiv: channels adding up to 660 with a divisor of 1.1 give 660 /
    // 3.3 = 200.
    const float whiteTarget = (whiteRef.R + whiteRef.G + whiteRef.B) / (m_fWhiteDiv * 3.0f);
    // Copied out first, because the remapping below overwrites the very rows these levels come
    // from while it still needs them.
    float blackM[3], whiteM[3];
    for (int c = 0; c < 3; ++c) {
        blackM[c] = Channel(m_pScanData[static_cast<size_t>(black)], c);
        whiteM[c] = Channel(m_pScanData[static_cast<size_t>(white)], c);
    }

    // Everything the adjustment may change, before anything changes.
    PlaneJournal journal;
    const int cameras = m_pScanner->GetCameraCount();
    bool saved = true;
    for (int camera = 0; camera < cameras && saved; ++camera)
        for (int c = 0; c < 3 && saved; ++c)
            for (int p : Planes(false)) {
                std::vector<uint8_t>& bytes = journal.saved[{p, camera, c}];
                if (!ReadGainOffsetPlane(p, camera, c, bytes)) {
                    Log_Msg(Format("AdjustGainOffsetAndScannedRGBValues: reading plane %d of camera %c %s failed", p,
                                   'A' + camera, kColourNames[c]));
                    saved = false;
                    break;
                }
            }
    const std::vector<ColorPatch> measured(m_pScanData.get(), m_pScanData.get() + kIT8Patches);
    if (saved) {
        // From here on WriteGainOffsetPlane records what it sends.
        m_pJournal = &journal;
        ok = true;
        for (int c = 0; c < 3 && ok; ++c) {
            if (!AdjustGainOffset(c, blackM[c], blackTarget, whiteM[c], whiteTarget)) {
                ok = false;
                break;
            }
            Log_Msg(Format("AdjustGainOffsetAndScannedRGBValues %s black %.2f->%.2f white %.2f->%.2f",
                           kColourNames[c], static_cast<double>(blackM[c]), static_cast<double>(blackTarget),
                           static_cast<double>(whiteM[c]), static_cast<double>(whiteTarget)));
            const float span = whiteM[c] - blackM[c];
            for (int i = 0; i < m_iDataCount; ++i) {
                float& v = Channel(m_pScanData[static_cast<size_t>(i)], c);
                // The straight line that takes black to blackTarget and white to whiteTarget. With
                // 20 and 200 moved to 10 and 190, a value of 110 becomes 90 / 180 * 180 + 10 =
                // 100.
                v = span == 0 ? blackTarget : (v - blackM[c]) / span * (whiteTarget - blackTarget) + blackTarget;
            }
        }
        // Cleared before the restore, whose writes would otherwise append to the list being
        // walked. The journal is also a local that must not be pointed to after return.
        m_pJournal = nullptr;
        if (!ok) {
            // The scanner and the measured values go back to what they were:
            // every plane written is put back, in the order they went out.
            std::copy(measured.begin(), measured.end(), m_pScanData.get());
            for (const auto& key : journal.written) {
                const auto& [p, camera, c] = key;
                if (!WriteGainOffsetPlane(p, camera, c, journal.saved[key]))
                    Log_Msg(Format("AdjustGainOffsetAndScannedRGBValues: restoring plane %d of camera %c %s failed",
                                   p, 'A' + camera, kColourNames[c]));
            }
        }
    }
    if (ok) {
        Log_Msg("Name\tScanRGB modified");
        for (int i = 0; i < m_iDataCount; ++i) {
            const ColorPatch& s = m_pScanData[static_cast<size_t>(i)];
            Log_Msg(Format("%s\t%.2f\t%.2f\t%.2f", s.name, static_cast<double>(s.R), static_cast<double>(s.G),
                           static_cast<double>(s.B)));
        }
    }
    Log_Msg(Format("AdjustGainOffsetAndScannedRGBValues return %s", ok ? "OK" : "fail"));
    return ok;
}
