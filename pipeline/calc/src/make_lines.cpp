/*
 * Holds the two ends of the chain: CCalcMakeLines cuts the scanner's buffers into lines, and
 * CCalcMakeBuffers packs finished lines into large output buffers. The first drops leading lines
 * and padding, and sends each line on with its header values. The second lends the stage before it
 * a window inside the current output buffer, so a line is usually written in place and Process
 * only has to count it. A full buffer is submitted when the next line no longer fits; the end of
 * the scan goes out as an empty last buffer. Both PassedThrough methods do the counting for data
 * that did not go through Process.
 */
#include "pipeline/calc/make_lines.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "pipeline/base/host.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/scan_start_info.h"

namespace {
constexpr char kMakeLinesFile[] = "CalcMakeLines";
constexpr char kMakeBuffersFile[] = "CalcMakeBuffers";

// The first length above `length` (up to 5 x length) that divides `bytes`, or 0.
int FindHigherBytesPerLine(int64_t bytes, int length) {
    // Used only to suggest a line length in the log. For 30000 bytes and a length of 4000 the
    // answer is 5000. The limit is computed in 64 bits so that five times the length cannot
    // overflow.
    for (int64_t l = static_cast<int64_t>(length) + 1; l <= 5 * static_cast<int64_t>(length); ++l)
        if (bytes % l == 0)
            return static_cast<int>(l);
    return 0;
}
// The first length below `length` that divides `bytes`, or 0.
int FindLowerBytesPerLine(int64_t bytes, int length) {
    // The same 30000 bytes and length 4000 give 3750. As 1 divides everything, 0 comes back only
    // for a length of 1 or less.
    for (int64_t l = static_cast<int64_t>(length) - 1; l > 0; --l)
        if (bytes % l == 0)
            return static_cast<int>(l);
    return 0;
}
}  // namespace

// ---------------------------------------------------------------------------

void CSpeedLog::Start(const std::string& name) {
    // The states are 0 for switched off, 1 for waiting for the first data and 2 for measuring.
    m_Name = name;
    m_State = ReadPipralIniFile("EXTRAS", "LOG_PERFORMANCE", 0, false) == 1 ? 1 : 0;
    m_Bytes = 0;
    if (m_State == 1)
        m_StartSeconds = GetNrSeconds();
}

// Gives the average speed since the clock was started; text is written only when the result is
// true.
bool CSpeedLog::Add(int64_t bytes, std::string& text) {
    if (m_State == 0)
        return false;
    // The first call only starts the clock. Its bytes are left out because they had arrived before
    // the measured time began.
    if (m_State == 1 || (m_Bytes == 0 && bytes == 0)) {
        m_StartSeconds = GetNrSeconds();
        m_State = 2;
        return false;
    }
    m_CurrentSeconds = GetNrSeconds();
    m_Bytes += bytes;
    const double seconds = m_CurrentSeconds - m_StartSeconds;
    std::ostringstream t;
    // With no time elapsed the speed is shown as 0 rather than divided by zero.
    t << "  Current avg speed in " << m_Name << " : "
      << (seconds > 0 ? static_cast<double>(m_Bytes) / seconds / 1024 / 1024 : 0.0) << " (MB/s)\n";
    text = t.str();
    return true;
}

// Each byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by 24
// would not fit a signed int. The bytes 0, 0, 1, 2 give 258. The caller makes sure that four bytes
// are there.
int32_t ReadBigEndian32(const unsigned char* bytes, int offset) {
    const unsigned char* p = bytes + offset;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]));
}

// ---------------------------------------------------------------------------

CCalcMakeLines::CCalcMakeLines(CLog* log) : CCalculation(log) {
    m_Type = eML;
    m_bLogLinesPerBuffer = g_LogLevel > 0 && ReadPipralIniFile("EXTRAS", "LOGLINESPERBUFFER", 0, false) == 1;
}

// Lines are copied without conversion, so input and output must have the same depth.
void CCalcMakeLines::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcMakeLines", kMakeLinesFile);
    // -1 means that no exposure count is waiting, 0 below that no rewind is.
    m_PendingSubMode = -1;
    // Replaces the mode that Init has just stored.
    m_CalcMode = 0;
    m_PendingRewind = 0;
}

void CCalcMakeLines::IndividualInit(bool onlyBitModes) {
    IndividualSetBitModes();
    if (!onlyBitModes) {
        m_NrStartSeconds = m_NrEndSeconds = 0;
        m_ByteCount = 0;
        m_NrLines = 0;
        m_bTimingStarted = false;
        m_NrBuffersReceived = 0;
        m_FirstWrongSizeBuffer = -1;
        const int64_t pixels = MaxTotalPixels();
        // Room for one line at the largest pixel count; IndividualSetupForScan enlarges it if
        // padding makes the line longer.
        m_Remainder.assign(static_cast<size_t>(std::max<int64_t>(pixels * (m_bCalc16Bit ? 6 : 3), 0)), 0);
    }
    m_bInvert = ReadPipralIniFile("PROCESSOR", "INVERT", 0, false) == 1;
    if (g_LogLevel > 2)
        m_pLog->WriteLine(std::string("m_bInvert: ") + (m_bInvert ? "1" : "0"));
}

// Widens the input record's line by the padding on one side, where a is the alignment and c the
// minimum. Returns false, with the record unchanged, when neither asks for padding.
bool AdjustLineForPadding(pipral::CImPar& in, int a, int c, CLog* log, const std::string& label, int side) {
    if (c <= 0 && a < 1)
        return false;
    if (g_LogLevel > 2 && log)
        log->WriteLine(label + ", m_ImParsInput.bytesPerLine (without padding, side " + std::to_string(side) +
                       "): " + std::to_string(in.bytesPerLine));
    // A minimum always calls for the computation; an alignment alone does so only if the line is
    // not already a multiple of it.
    if (c > 0 || (a > 0 && in.bytesPerLine % a != 0)) {
        const int colours = in.colorsPerPixel;
        const int factor = in.factor8Bit;
        const int p = AdjustForPaddingPerLine(a, c, in.actualPixelsPerLine, colours, factor);
        const int unit = colours * factor;
        // The difference in whole pixels. If 1000 pixels of 3 colours at 8 bit are to become 1004,
        // this is (3012 - 3000) / 3 = 4. A unit of 0 gives no change and avoids the division.
        const int d = unit > 0 ? (unit * p - in.bytesPerLine) / colours / factor : 0;
        if (d != 0) {
            if (in.perCameraLayout && in.GetNrCam() > 0) {
                in.ChangesPixelsPerCamera(0, d);  // moves the line's totals with the first camera
            } else {
                in.actualPixelsPerLine += d;
                in.bytesPerLine += unit * d;
            }
        }
    }
    if (g_LogLevel > 2 && log)
        log->WriteLine(label + ", m_ImParsInput.bytesPerLine (with padding, side " + std::to_string(side) +
                       "): " + std::to_string(in.bytesPerLine));
    return true;
}

void CCalcMakeLines::AdjustPadding(pipral::eSide side) {
    AdjustLineForPadding(m_ImParsInput, GetPaddingAlignment(pipral::ePadding0, side),
                         GetMinimumPadding(pipral::ePadding0, side), m_pLog, "CCalcMakeLines", side);
}

int CCalcMakeLines::IndividualSetupForScan(pipral::CLineMask*) {
    m_FirstWrongSizeBuffer = -1;
    m_NrRemainingBytes = 0;
    m_bTimingStarted = false;
    m_NrBuffersReceived = 0;
    m_EmptyBufferCount = 0;
    // No limit: Process applies the maximum only when it is above 0.
    m_MaxNrLines = -1;
    // Only the input record grows. The output record was copied from it before this hook, so it
    // keeps the length without padding, and Process cuts the difference off each line. The right
    // side starts from the length that the left side has already widened.
    AdjustPadding(pipral::eLeft);
    AdjustPadding(pipral::eRight);
    // Padding may have made the line longer than the room Init reserved.
    if (m_Remainder.size() < static_cast<size_t>(std::max(m_ImParsInput.bytesPerLine, 0)))
        m_Remainder.resize(static_cast<size_t>(m_ImParsInput.bytesPerLine));
    return IndividualQuickSetupForScan();
}

// Clears what belongs to a single scan and keeps the line lengths. It also sets m_LinesToRemove to
// 0, so SetScanStartInfo has to be called after the setup to have effect.
int CCalcMakeLines::IndividualQuickSetupForScan() {
    m_NrRemainingBytes = 0;
    m_bTimingStarted = false;
    m_NrBuffersReceived = 0;
    m_FirstWrongSizeBuffer = -1;
    m_EmptyBufferCount = 0;
    m_NrStartSeconds = m_NrEndSeconds = 0;
    m_ByteCount = 0;
    m_NrLines = 0;
    m_PendingRewind = 0;
    m_PendingSubMode = -1;
    m_LinesToRemove = 0;
    if (g_LogLevel > 0)
        m_SpeedLog.Start("eML");
    return 0;
}

void CCalcMakeLines::SetScanStartInfo(const unsigned char* record) {
    if (!record)
        return;
    // A negative count in the record is taken as 0.
    m_LinesToRemove = std::max(pipral::ReadScanStartInfo(record).linesToRemove, 0);
    // The removed lines will not be delivered, so 3500 lines with 20 to remove become 3480. A
    // height of 0 is left as it is.
    if (m_ImParsOutput.height > 0)
        m_ImParsOutput.height -= m_LinesToRemove;
}

void CCalcMakeLines::EmptyBufferWarning() {
    if (m_bLogLinesPerBuffer && g_LogLevel > 1)
        m_pLog->WriteLine("Empty buffer received (not the last one).");
    // Counts empty buffers in a row, since a buffer with data sets the count back to 0. From the
    // 101st on each one is logged; the callback is called less often, at 200, 400 and so on.
    if (m_EmptyBufferCount > 100) {
        const std::string text =
            "SW-scanner has not received image data in the last " + std::to_string(m_EmptyBufferCount) + " buffers";
        if (g_LogLevel > 0)
            m_pLog->WriteLine(text);
        if (m_EmptyBufferCount % 200 == 0)
            CallPipralLogCallback(text);
    }
}

// Also marks the timer as running, so Process starts it once per scan.
void CCalcMakeLines::StartTimer() {
    ++m_ScanCounter;
    m_bTimingStarted = true;
    m_NrStartSeconds = GetNrSeconds();
    if (g_LogLevel > 0)
        m_pLog->WriteLine("START TIMING OF SCAN : " + std::to_string(m_ScanCounter));
}

void CCalcMakeLines::ToneAndMatchLines(std::string& text, int line) {
    std::ostringstream t;
    const int expected = m_ImParsInput.height;
    if (m_NrLines > 0 && expected > 0)
        t << (m_NrLines == expected ? "\n     Exact match: m_NrLines: " : "\n     Mismatch: m_NrLines: ") << m_NrLines
          << ", m_ImParsInput.height: " << expected;
    else
        t << "\n     Received: m_NrLines: " << m_NrLines;
    text += t.str();
    if (m_ImParsInput.colorsPerPixel == 1) {
        text += "\n  In Gray Tone ";
    } else if (m_ImParsInput.colorsPerPixel == 3) {
        text += "\n  In Color Tone ";
    } else {
        // The text collected so far is written first, because the exception ends the report.
        // StopTimer catches it.
        m_pLog->WriteLine(text);
        Fail(line, "Unexpected number of colors per pixel", kMakeLinesFile);
    }
}

// The end time is taken before the log level is tested, so GetProcessedInfo has it even with
// logging off. A failure in the report is logged and does not disturb the end of the scan.
void CCalcMakeLines::StopTimer() {
    m_bTimingStarted = false;
    m_NrEndSeconds = GetNrSeconds();
    if (g_LogLevel <= 0)
        return;
    try {
        const double seconds = m_NrEndSeconds - m_NrStartSeconds;
        const int dpi = m_ImParsInput.dpi_y;
        std::ostringstream t;
        t << "STOP TIMING OF SCAN IN CALCMAKELINES:\n  Scanned " << m_ByteCount << " (bytes) in " << seconds
          << " (seconds) (number of bytes per line: " << m_ImParsInput.bytesPerLine << ")\n  And : " << m_NrLines
          << " (lines) at " << dpi << " (dpi in transport direction)";
        // 3600 lines at 300 dpi are 12 inches. Without a resolution this line is left out, as it
        // would divide by zero.
        if (dpi > 0)
            t << "\n  Or : " << static_cast<double>(m_NrLines) / dpi << " (inch) in transport direction";
        std::string text = t.str();
        ToneAndMatchLines(text, __LINE__);
        std::ostringstream s;
        if (seconds > 0) {
            s << "\n  Average transfer speed : " << static_cast<double>(m_ByteCount) / seconds / 1024 / 1024
              << " (MB/s)";
            if (dpi > 0)
                s << "\n  Average scan speed : " << static_cast<double>(m_NrLines) / dpi / seconds << " (inch/s)";
        }
        s << "\n    NrBuffersReceived: " << m_NrBuffersReceived;
        m_pLog->WriteLine(text + s.str());
    } catch (...) {
        m_pLog->WriteLine("Error in StopTimer");
    }
}

// Cuts one scanner buffer into lines and sends them on one by one. The buffer must be given: no
// earlier stage writes into m_Buffer, so null is an error here.
void CCalcMakeLines::Process(tBuffer* b) {
    if (!b)
        Fail(__LINE__, "CalcMakeLines must be the first in a processor", kMakeLinesFile);
    const int64_t I = m_ImParsInput.bytesPerLine;
    const int64_t O = m_ImParsOutput.bytesPerLine;
    const int64_t L = b->lNrUsed;
    const int64_t R = m_NrRemainingBytes;
    if (I <= 0 || O <= 0 || O > I)
        Fail(__LINE__, "Invalid line length for CalcMakeLines", kMakeLinesFile);
    if (L < 0 || L > b->lBufferSize)
        Fail(__LINE__, "Invalid number of bytes in buffer", kMakeLinesFile);

    LogLastBuffer(*b);
    // A rewind or exposure count is held until a line goes out, because this buffer may yield
    // none, for instance when all its lines are removed.
    if (m_PendingRewind == 0)
        m_PendingRewind = b->NrLineDelayLinesRewind;
    else if (b->NrLineDelayLinesRewind > 0 && g_LogLevel > 0)
        m_pLog->WriteLine(
            "A new stop/start (rewind) received, while the other one has not been handled yet. This should never occur.");
    if (m_PendingSubMode == -1)
        m_PendingSubMode = b->UsedExposuresPerLine;
    else if (b->UsedExposuresPerLine > 0 && g_LogLevel > 0)
        m_pLog->WriteLine("A new subimode received, while the other one has not been handled yet. This should never occur.");
    // Counting comes before CheckNoData, which decides by the total number of bytes.
    CountBufferIn(L);
    CheckNoData(b);
    if (m_bLogLinesPerBuffer && g_LogLevel > 1 && L > 0)
        m_pLog->WriteLine("Buffer from scanner, nr bytes : " + std::to_string(L) + ", nr lines : " +
                          std::to_string(L / I) + ", remainder : " + std::to_string(L % I) + ", (total so far: " +
                          std::to_string(m_ByteCount) + ")");
    if (L == 0 && !b->bLastBuffer) {
        ++m_EmptyBufferCount;
        EmptyBufferWarning();
    } else if (L > 0) {
        m_EmptyBufferCount = 0;
    }
    // Looks for a line length that would fit the buffer exactly, as a hint when the configured one
    // does not. The search can be long and is done only at a high log level.
    if (g_LogLevel > 2 && L % I != 0) {
        const int higher = FindHigherBytesPerLine(L, static_cast<int>(I));
        const int lower = FindLowerBytesPerLine(L, static_cast<int>(I));
        std::ostringstream t;
        t << "New buffer IN: \n\tpBufIn->lNrUsed             : " << L;
        if (higher)
            t << "\n\tNrBytesPerLine              : " << higher << "\n\tm_ImParsInput.bytesPerLine  : " << I
              << "\n    first higher match for: " << higher << " bytes per line ";
        if (lower)
            t << "\n\tNrBytesPerLine              : " << lower << "\n\tm_ImParsInput.bytesPerLine  : " << I
              << "\n    first lower match for: " << lower << " bytes per line ";
        m_pLog->WriteLine(t.str());
    }

    // Becomes true when a line has carried the end of the scan, so that the end is not sent twice.
    bool endSent = false;
    // An empty last buffer has nothing to cut and goes straight to the closing part below.
    if (!(b->bLastBuffer && L == 0)) {
        // Whole lines in this buffer together with the bytes left before. With I 3000 and R 0, a
        // buffer of 7000 bytes gives 2 lines and a new remainder of 1000.
        const int64_t T = (L + R) / I;
        // Lines that the buffer reports as rewound are taken off the count.
        m_NrLines += static_cast<int32_t>(T - b->NrLineDelayLinesRewind);
        const int64_t newRemainder = (L + R) % I;
        if (newRemainder != 0) {
            // Only the first incomplete buffer is remembered; the closing part judges by its
            // number whether the error can be ignored.
            if (m_FirstWrongSizeBuffer == -1)
                m_FirstWrongSizeBuffer = m_NrBuffersReceived;
            if (g_LogLevel > 0) {
                std::ostringstream t;
                t << "Buffer should always contain a whole number of lines\n  m_FirstWrongSizeBuffer: "
                  << m_FirstWrongSizeBuffer << "\n  old m_NrRemainingBytes: " << R << "\n  NrWholeLines: " << T
                  << "\n  new Remainder   : " << newRemainder << "\n  pBufIn->lNrUsed: " << L
                  << "\n  m_ImParsInput.bytesPerLine: " << I << "\n  m_ImParsOutput.bytesPerLine: " << O
                  << "\n  m_NrBuffersReceived: " << m_NrBuffersReceived;
                m_pLog->WriteLine(t.str());
            }
        }
        int64_t E = T;
        if (m_MaxNrLines > 0)
            E = std::min<int64_t>(E, m_MaxNrLines);
        // The removal can stretch over several buffers: with 30 lines to drop and 20 in each
        // buffer, the first loses 20 and the second 10. What is left is carried in
        // m_LinesToRemove.
        const int64_t K = std::min<int64_t>(m_LinesToRemove, E);
        if (K > 0) {
            // Removed lines were counted on arrival and are taken off again, so the total covers
            // only the rest.
            m_ByteCount -= K * I;
            if (g_LogLevel > 2)
                m_pLog->WriteLine("CCalcMakeLines, removing: " + std::to_string(K) + " lines");
        }
        const int leftMinimum = GetMinimumPadding(pipral::ePadding0, pipral::eLeft);
        const int leftAlignment = GetPaddingAlignment(pipral::ePadding0, pipral::eLeft);
        for (int64_t i = K; i < E; ++i) {
            // A line that begins in the kept remainder cannot be built here, since the copy below
            // reads only from this buffer.
            if (i == 0 && R > 0)
                Fail(__LINE__, "(m_NrRemainingBytes) > 0 && (i==0): not expected", kMakeLinesFile);
            tBuffer* out = m_pNext ? m_pNext->AllocateWriteBuffer() : nullptr;
            if (!out)
                Fail(__LINE__, "No output buffer", kMakeLinesFile);
            int64_t source;
            if (leftMinimum > 0 || leftAlignment >= 1)
                source = (i + 1) * I - O - R;
            else
                source = i * I - R;
            // Checked before the copy, so a line is never read from outside the received bytes.
            if (source < 0 || source + O > L)
                Fail(__LINE__, "Line outside the scanner buffer", kMakeLinesFile);
            // The marker takes four bytes from the start of the scanner buffer and is stored in
            // the line's LineInfo, which ProcessBuffer copies from stage to stage.
            if (leftMinimum > 3) {
                const int32_t marker = ReadBigEndian32(b->pData, 0);
                std::memcpy(out->LineInfo + kLineInfoMarker, &marker, sizeof marker);
                // Logged once per buffer, with its first line; the length test covers the read of
                // byte 91.
                if (m_bLogSequenceNumber && i == 0 && L > 91)
                    m_pLog->WriteLine("receiving mark1: " + std::to_string(b->pData[0]) +
                                      "\nseq nr: " + std::to_string((b->pData[1] << 8) | b->pData[2]) +
                                      "\nmark2: " + std::to_string(b->pData[3]) +
                                      "\nsequence_number: " + std::to_string(b->pData[91]));
            }
            const int64_t copied = tBufferCopy(out, 0, b->pData + source, O, m_pLog);
            if (m_bInvert && copied > 0) {
                unsigned char* data = out->pData;
                if (m_bOutput16Bit) {
                    // Works on pairs of bytes, so an odd byte at the end stays as it is. 65280 is
                    // 255 * 256, which matches the 8-bit case: 256 becomes 65024, or 254 * 256,
                    // just as 1 becomes 254.
                    for (int64_t k = 0; k + 1 < copied; k += 2) {
                        uint16_t v;
                        std::memcpy(&v, data + k, 2);
                        // Values above the inversion point would wrap: they become 0.
                        v = v >= 65280 ? 0 : static_cast<uint16_t>(65280 - v);
                        std::memcpy(data + k, &v, 2);
                    }
                } else {
                    for (int64_t k = 0; k < copied; ++k)
                        data[k] = static_cast<unsigned char>(255 - data[k]);
                }
            }
            out->bLastBuffer = false;
            out->lNrUsed = static_cast<int32_t>(O);
            out->ReturnVal = 0;
            out->ErrVal = 0;
            // Only the first line after the report carries the rewind; clearing it keeps the later
            // lines from repeating it. The exposure count below is treated in the same way.
            if (m_PendingRewind > 0) {
                out->NrLineDelayLinesRewind = m_PendingRewind;
                m_PendingRewind = 0;
            } else {
                out->NrLineDelayLinesRewind = 0;
            }
            if (m_PendingSubMode > 0) {
                out->UsedExposuresPerLine = m_PendingSubMode;
                m_PendingSubMode = -1;
            } else {
                out->UsedExposuresPerLine = -1;
            }
            // The clock starts with the first line that is sent, not with the first buffer, so
            // removed lines do not count as scan time.
            if (!m_bTimingStarted)
                StartTimer();
            out->ScanStartSeconds = m_NrStartSeconds;
            // Only the last line cut from the buffer gets its end mark and codes, or the later
            // stages would end the scan before the remaining lines arrive.
            if (i == E - 1) {
                out->bLastBuffer = b->bLastBuffer;
                out->ReturnVal = b->ReturnVal;
                out->ErrVal = b->ErrVal;
            }
            // Read before the line is passed on, since the buffer belongs to the next stage, which
            // may change it.
            const bool lastOfScan = out->bLastBuffer;
            m_pNext->Process(out);
            m_pNext->SubmitWriteBuffer();
            if (lastOfScan) {
                endSent = true;
                StopTimer();
            }
        }
        // Keep the bytes of an incomplete line.
        m_NrRemainingBytes = static_cast<int32_t>(newRemainder);
        // The tail of this buffer is kept: of 7000 bytes with a remainder of 1000, the copy starts
        // at 6000.
        if (newRemainder > 0) {
            if (m_Remainder.size() < static_cast<size_t>(newRemainder))
                m_Remainder.resize(static_cast<size_t>(newRemainder));
            const int64_t from = L >= newRemainder ? L - newRemainder : 0;
            std::memcpy(m_Remainder.data(), b->pData + from, static_cast<size_t>(std::min(newRemainder, L)));
            // A last buffer with data must end exactly on a line, as nothing follows that could
            // complete it.
            if (b->bLastBuffer)
                Fail(__LINE__, "last buffer and remaining bytes, may not occur", kMakeLinesFile);
        }
        // Lowered only after the loop, because K was taken from the old value.
        m_LinesToRemove -= static_cast<int32_t>(K);
    }
    if (!b->bLastBuffer || endSent)
        return;

    // End of the scan without a line that carried it.
    const int64_t remaining = m_NrRemainingBytes;
    int64_t send = remaining;
    // Decides what an incomplete buffer seen during the scan means. If it was the latest one with
    // data or the one before, its leftover bytes are dropped: with 50 received, that is number 49
    // or 50. An earlier one fails the scan, unless the last buffer already brings a code of its
    // own.
    if (m_FirstWrongSizeBuffer != -1) {
        if (m_FirstWrongSizeBuffer == m_NrBuffersReceived || m_FirstWrongSizeBuffer == m_NrBuffersReceived - 1) {
            if (g_LogLevel > 0)
                m_pLog->WriteLine("Error buffer seen, but ignored since it was the last one\n  Will be fixed in future (HS 14474)");
            send = 0;
        } else if (b->ErrVal == 0 && b->ReturnVal == 0) {
            Fail(__LINE__,
                 "Error : Buffer should always contain a whole number of lines; not ignored since it was not the last one.",
                 kMakeLinesFile);
        }
    }
    // A scan that sent no line still gets a start time, so StopTimer below has a difference to
    // work with.
    if (!m_bTimingStarted)
        StartTimer();
    tBuffer* out = m_pNext ? m_pNext->AllocateWriteBuffer() : nullptr;
    if (!out)
        Fail(__LINE__, "No output buffer", kMakeLinesFile);
    // The closing buffer is sent even when nothing is left to copy; it then carries just the end
    // mark and the codes.
    const int64_t copied = send > 0 ? tBufferCopy(out, 0, m_Remainder.data(), send, m_pLog) : 0;
    out->lNrUsed = static_cast<int32_t>(copied);
    out->bLastBuffer = true;
    out->ReturnVal = b->ReturnVal;
    out->ErrVal = b->ErrVal;
    out->NrLineDelayLinesRewind = b->NrLineDelayLinesRewind;
    out->UsedExposuresPerLine = b->UsedExposuresPerLine;
    out->ScanStartSeconds = m_NrStartSeconds;
    m_pNext->SubmitWriteBuffer();
    m_pNext->Process(out);
    // Cleared so that no old bytes enter the next scan's line arithmetic.
    m_NrRemainingBytes = 0;
    StopTimer();
}

void CCalcMakeLines::LogLastBuffer(const tBuffer& b) {
    if (b.bLastBuffer && g_LogLevel > 0)
        m_pLog->WriteLine("CalcMakeLines: pBuf->bLastBuffer == true\n               pBuf->ErrVal: " +
                          std::to_string(b.ErrVal) + "\n               pBuf->ReturnVal: " + std::to_string(b.ReturnVal));
}

void CCalcMakeLines::CountBufferIn(int64_t bytes) {
    // Empty buffers are not numbered, so m_FirstWrongSizeBuffer and the test at the end of the
    // scan count only buffers with data.
    if (bytes <= 0)
        return;
    ++m_NrBuffersReceived;
    m_ByteCount += bytes;
    std::string speed;
    if (g_LogLevel > 0 && m_SpeedLog.Add(bytes, speed))
        m_pLog->WriteRaw(speed);
}

// Keeps counts, log and timer as Process would, for a buffer whose lines were passed on without
// it. The caller gives the number of whole lines and how many of them were removed;
// m_LinesToRemove and the remainder are not changed here.
void CCalcMakeLines::PassedThrough(const tBuffer& b, int64_t wholeLines, int64_t removed) {
    const int64_t I = m_ImParsInput.bytesPerLine;
    const int64_t L = b.lNrUsed;
    LogLastBuffer(b);
    CountBufferIn(L);
    if (m_bLogLinesPerBuffer && g_LogLevel > 1 && L > 0 && I > 0)
        m_pLog->WriteLine("Buffer from scanner, nr bytes : " + std::to_string(L) + ", nr lines : " +
                          std::to_string(L / I) + ", remainder : " + std::to_string(L % I) + ", (total so far: " +
                          std::to_string(m_ByteCount) + ")");
    if (L == 0 && !b.bLastBuffer) {
        ++m_EmptyBufferCount;
        EmptyBufferWarning();
    } else if (L > 0) {
        m_EmptyBufferCount = 0;
    }
    if (!(b.bLastBuffer && L == 0)) {
        m_NrLines += static_cast<int32_t>(wholeLines - b.NrLineDelayLinesRewind);
        // The whole buffer was counted above, so the removed lines come off again, as in Process.
        m_ByteCount -= removed * I;
        if (removed > 0 && g_LogLevel > 2)
            m_pLog->WriteLine("CCalcMakeLines, removing: " + std::to_string(removed) + " lines");
    }
    // Starts only when at least one line is left after the removal, or at the end, so that the
    // stop below has a start time.
    if (!m_bTimingStarted && (wholeLines > removed || b.bLastBuffer))
        StartTimer();
    if (b.bLastBuffer)
        StopTimer();
}

// ---------------------------------------------------------------------------

CCalcMakeBuffers::CCalcMakeBuffers(CLog* log) : CCalculation(log) {
    m_Type = eMB;
    std::memset(&m_BufferForAllocate, 0, sizeof m_BufferForAllocate);
}

void CCalcMakeBuffers::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcMakeBuffers", kMakeBuffersFile);
    m_CalcMode = 0;
}

void CCalcMakeBuffers::IndividualInit(bool) { IndividualSetBitModes(); }

int CCalcMakeBuffers::IndividualSetupForScan(pipral::CLineMask*) {
    // No output buffer is borrowed yet; the first AllocateWriteBuffer fetches one.
    m_pCurrent = nullptr;
    // No limit of its own: a buffer is filled as far as its real size allows.
    m_MaxSize = -1;
    if (g_LogLevel > 0)
        m_SpeedLog.Start("eMB");
    return 0;
}

int CCalcMakeBuffers::IndividualQuickSetupForScan() {
    m_pCurrent = nullptr;
    // -1 means not started; the first positive start time that arrives with a line replaces it.
    m_NrStartSeconds = -1.0;
    m_NrEndSeconds = 0;
    m_ByteCount = 0;
    m_NrLines = 0;
    if (g_LogLevel > 0)
        m_SpeedLog.Start("eMB");
    return 0;
}

// Lends the previous stage a window of one line inside the current output buffer, so that its
// result lands where it is needed. The fill level is raised only in Process; a second call before
// that returns the same place again.
tBuffer* CCalcMakeBuffers::AllocateWriteBuffer() {
    const int64_t I = m_ImParsInput.bytesPerLine;
    // Two attempts are enough. The first may find the current buffer full and submit it; the
    // second starts with an empty one, which either takes the line or fails.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_pCurrent) {
            m_pCurrent = m_pNext ? m_pNext->AllocateWriteBuffer() : nullptr;
            if (!m_pCurrent)
                Fail(__LINE__, "No output buffer", kMakeBuffersFile);
            m_pCurrent->lNrUsed = 0;
            m_pCurrent->ScanStartSeconds = -1.0;
        }
        const int64_t used = m_pCurrent->lNrUsed;
        // With lines of 3000 and a buffer of 10000 bytes, windows open at 0, 3000 and 6000. At
        // 9000 the next line would end at 12000, so the buffer is submitted.
        if ((m_MaxSize > 0 && used + I > m_MaxSize) || used + I > m_pCurrent->lBufferSize) {
            // A line that does not fit into an empty buffer will not fit into another of that size
            // either.
            if (used == 0)
                Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", kMakeBuffersFile);
            m_pNext->SubmitWriteBuffer();
            m_pCurrent = nullptr;
            continue;
        }
        break;
    }
    // The window only points into m_pCurrent and owns nothing; it is valid until that buffer is
    // submitted.
    m_BufferForAllocate.pData = m_pCurrent->pData + m_pCurrent->lNrUsed;
    m_BufferForAllocate.lBufferSize = static_cast<int32_t>(I);
    m_BufferForAllocate.lNrUsed = 0;
    m_BufferForAllocate.ReturnVal = 0;
    m_BufferForAllocate.ErrVal = 0;
    m_BufferForAllocate.bLastBuffer = false;
    m_BufferForAllocate.ScanStartSeconds = -1.0;
    m_BufferForAllocate.NrLineDelayLinesRewind = 0;
    m_BufferForAllocate.UsedExposuresPerLine = -1;
    return &m_BufferForAllocate;
}

std::string CCalcMakeBuffers::FieldLines(const char* heading, const char* prefix, const tBuffer& b) {
    const std::string p = prefix;
    std::ostringstream r;
    r << heading;
    r << "\n  " << p << "ErrVal                : " << b.ErrVal;
    r << "\n  " << p << "lNrUsed               : " << b.lNrUsed;
    r << "\n  " << p << "ReturnVal             : " << b.ReturnVal;
    r << "\n  " << p << "bLastBuffer           : " << (b.bLastBuffer ? 1 : 0);
    r << "\n  " << p << "NrLineDelayLinesRewind: " << b.NrLineDelayLinesRewind;
    r << "\n  " << p << "UsedExposuresPerLine  : " << b.UsedExposuresPerLine;
    return r.str();
}

void CCalcMakeBuffers::StopTimer() {
    // The end time is taken only when logging is on and a start time is known.
    if (g_LogLevel <= 0)
        return;
    if (m_NrStartSeconds < 0) {
        m_pLog->WriteLine("Warning: start time < 0. No speed calculation in CCalcMakeBuffers");
        return;
    }
    try {
        m_NrEndSeconds = GetNrSeconds();
        const double seconds = m_NrEndSeconds - m_NrStartSeconds;
        const int dpi = m_ImParsInput.dpi_y;
        std::ostringstream t;
        t << "STOP TIMING OF SCAN IN CALCMAKEBUFFERS:\n  Scanned " << m_ByteCount << " (bytes) in " << seconds
          << " (seconds) (number of bytes per line: " << m_ImParsInput.bytesPerLine << ")\n  And : " << m_NrLines
          << " (lines) at " << dpi << " (dpi in transport direction)";
        if (dpi > 0)
            t << "\n  Or : " << static_cast<double>(m_NrLines) / dpi << " (inch) in transport direction";
        if (m_ImParsInput.colorsPerPixel == 1)
            t << "\n  In Gray Tone ";
        else if (m_ImParsInput.colorsPerPixel == 3)
            t << "\n  In Color Tone ";
        else {
            // Written before the exception, which the handler below catches, so the text so far is
            // kept.
            m_pLog->WriteLine(t.str());
            Fail(__LINE__, "Unexpected number of colors per pixel", kMakeBuffersFile);
        }
        if (seconds > 0) {
            t << "\n  Average transfer speed : " << static_cast<double>(m_ByteCount) / seconds / 1024 / 1024
              << " (MB/s)";
            if (dpi > 0)
                t << "\n  Average scan speed : " << static_cast<double>(m_NrLines) / dpi / seconds << " (inch/s)";
        } else {
            t << "\n  m_NrEndSeconds - m_NrStartSeconds == 0";
        }
        const int expected = m_ImParsOutput.height;
        if (m_NrLines > 0 && expected > 0)
            t << (m_NrLines == expected ? "\n     Exact match: m_NrLines: " : "\n     Mismatch: m_NrLines: ")
              << m_NrLines << ", m_ImParsInput.height: " << expected;
        else
            t << "\n     Received: m_NrLines: " << m_NrLines;
        m_pLog->WriteLine(t.str());
    } catch (...) {
        m_pLog->WriteLine("Error using critical sections in make buffers");
    }
}

// Tells how many of the offered lines still fit the expected height. With a height of 3500 and
// 3490 counted, 10 of 20 are taken; past the height it is 0, and a height of 0 sets no limit. The
// number offered must not be negative.
int64_t CCalcMakeBuffers::LinesStillTaken(int64_t lines) const {
    const int height = m_ImParsOutput.height;
    if (height == 0)
        return lines;
    return std::clamp<int64_t>(static_cast<int64_t>(height) - m_NrLines, 0, lines);
}

// Counts data that reached the output without Process. The height is not tested here;
// LinesStillTaken gives the number of lines that still fit.
void CCalcMakeBuffers::PassedThrough(int64_t bytes, double scanStartSeconds, bool endOfScan) {
    // Only the first start time counts; later lines repeat it.
    if (scanStartSeconds > 0 && m_NrStartSeconds < 0)
        m_NrStartSeconds = scanStartSeconds;
    if (bytes > 0) {
        m_ByteCount += bytes;
        if (m_ImParsOutput.bytesPerLine > 0)
            m_NrLines += static_cast<int32_t>(bytes / m_ImParsOutput.bytesPerLine);
        std::string speed;
        if (g_LogLevel > 0 && m_SpeedLog.Add(bytes, speed))
            m_pLog->WriteRaw(speed);
    }
    if (!endOfScan)
        return;
    StopTimer();
    if (g_LogLevel > 2)
        m_pLog->WriteLine(
            "------------------------------ Scan is done in sw-scanner ---------------------------------------");
}

// Adds one line to the output buffer. Usually the line already lies in the window and only the
// counts change; a buffer from elsewhere is copied into a fresh window first. The next stage gets
// its data through SubmitWriteBuffer alone.
void CCalcMakeBuffers::Process(tBuffer* b) {
    if (b == &m_BufferForAllocate)
        b = nullptr;  // the previous stage handed back the window it wrote into
    if (b) {
        if (b->lNrUsed < 0 || b->lNrUsed > b->lBufferSize)
            Fail(__LINE__, "Invalid number of bytes in buffer", kMakeBuffersFile);
        // Opens the window, and first submits the current buffer if the line does not fit into it.
        AllocateWriteBuffer();
        tBufferCopy(&m_BufferForAllocate, 0, b->pData, b->lNrUsed, m_pLog);
        m_BufferForAllocate.bLastBuffer = b->bLastBuffer;
        std::memcpy(m_BufferForAllocate.LineInfo, b->LineInfo, sizeof b->LineInfo);
        // A line longer than the window is cut to the window's size.
        m_BufferForAllocate.lNrUsed = std::min(int32_t{b->lNrUsed}, int32_t{m_BufferForAllocate.lBufferSize});
        m_BufferForAllocate.ReturnVal = b->ReturnVal;
        m_BufferForAllocate.ErrVal = b->ErrVal;
        m_BufferForAllocate.ScanStartSeconds = b->ScanStartSeconds;
        m_BufferForAllocate.NrLineDelayLinesRewind = b->NrLineDelayLinesRewind;
        m_BufferForAllocate.UsedExposuresPerLine = b->UsedExposuresPerLine;
        if (b->ScanStartSeconds > 0)
            m_NrStartSeconds = b->ScanStartSeconds;
    }
    // Happens when a line is announced without AllocateWriteBuffer having been called for it.
    if (!m_pCurrent)
        Fail(__LINE__, "No current buffer in CCalcMakeBuffers", kMakeBuffersFile);
    const tBuffer& line = m_BufferForAllocate;
    const int height = m_ImParsOutput.height;
    bool added = false;
    // Lines beyond the expected height are dropped: the fill level stays, so the next window
    // covers the same bytes. A height of 0 takes everything.
    if (height == 0 || m_NrLines < height) {
        added = true;
        std::memcpy(m_pCurrent->LineInfo, line.LineInfo, sizeof line.LineInfo);
        m_pCurrent->ReturnVal = line.ReturnVal;
        m_pCurrent->ErrVal = line.ErrVal;
        m_pCurrent->ScanStartSeconds = line.ScanStartSeconds;
        // This step makes the line part of the buffer; the next window opens right behind it.
        m_pCurrent->lNrUsed += line.lNrUsed;
        if (line.ScanStartSeconds > 0 && m_NrStartSeconds < 0)
            m_NrStartSeconds = line.ScanStartSeconds;
        m_ByteCount += line.lNrUsed;
        // Counts whole output lines, so an empty closing buffer adds none.
        if (m_ImParsOutput.bytesPerLine > 0)
            m_NrLines += line.lNrUsed / m_ImParsOutput.bytesPerLine;
        std::string speed;
        if (g_LogLevel > 0 && line.lNrUsed > 0 && m_SpeedLog.Add(line.lNrUsed, speed))
            m_pLog->WriteRaw(speed);
    }
    // A partly filled buffer waits here; AllocateWriteBuffer submits it once the next line does
    // not fit.
    if (!line.bLastBuffer)
        return;

    // End of the scan: the data, then exactly one empty buffer with the codes.
    StopTimer();
    // The last line may have been dropped for the height; its codes must still reach the end.
    if (!added) {
        m_pCurrent->ReturnVal = line.ReturnVal;
        m_pCurrent->ErrVal = line.ErrVal;
    }
    std::string text;
    if (m_pCurrent->lNrUsed > 0 || (added && line.lNrUsed > 0)) {
        // The codes move from the data to the closing buffer: the data goes out with zeros and
        // without the end mark, so the receiver takes all lines before it sees the end.
        const int32_t returnVal = m_pCurrent->ReturnVal;
        const int32_t errVal = m_pCurrent->ErrVal;
        m_pCurrent->ReturnVal = 0;
        m_pCurrent->ErrVal = 0;
        m_pCurrent->bLastBuffer = false;
        if (g_LogLevel > 2)
            text += FieldLines("CCalcMakeBuffers, last buffer (prelast one): ", "m_pBufOut->", *m_pCurrent) + "\n";
        tBuffer* marker;
        if (m_pCurrent->lNrUsed > 0) {
            // Once submitted, the buffer is no longer this stage's to write to, so the end mark
            // needs a newly borrowed one.
            m_pNext->SubmitWriteBuffer();
            m_pCurrent = nullptr;
            marker = m_pNext->AllocateWriteBuffer();
            if (!marker)
                Fail(__LINE__, "No output buffer", kMakeBuffersFile);
        } else {
            marker = m_pCurrent;
        }
        marker->lNrUsed = 0;
        marker->bLastBuffer = true;
        marker->ReturnVal = returnVal;
        marker->ErrVal = errVal;
        // The same translation that CheckNoData makes, applied to the closing buffer.
        if (errVal == kErrValEndOfData && m_ByteCount == 0) {
            marker->ReturnVal = kReturnValNoData;
            marker->ErrVal = 0;
            if (g_LogLevel > 2)
                text += "The scanner has not delivered data at all during the scan, even though the scan has finished "
                        "correctly.\n";
        }
        if (g_LogLevel > 2)
            text += FieldLines("CCalcMakeBuffers, last buffer (empty buffer): ", "pBuf->", *marker) + "\n";
        m_pNext->SubmitWriteBuffer();
    } else {
        // No data is waiting, so the current buffer itself becomes the empty closing buffer.
        m_pCurrent->lNrUsed = 0;
        m_pCurrent->bLastBuffer = true;
        CheckNoData(m_pCurrent);
        if (g_LogLevel > 2)
            text += FieldLines("CCalcMakeBuffers, last buffer (m_BufferForAllocate.lNrUsed == 0): ", "m_pBufOut->",
                               *m_pCurrent) +
                    "\n";
        m_pNext->SubmitWriteBuffer();
    }
    // Forgets the submitted buffer, so that the next line borrows a new one.
    m_pCurrent = nullptr;
    if (g_LogLevel > 2) {
        text += "------------------------------ Scan is done in sw-scanner ---------------------------------------";
        m_pLog->WriteLine(text);
    }
}
