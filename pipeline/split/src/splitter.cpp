/*
 * Each input buffer holds raw lines of equal length; Process works out a target pipe per line,
 * copies each dealt line into a write buffer of that pipe and submits it. Setup must run first,
 * because it fixes the padded line length that Process divides by, restarts the line count and
 * opens the optional TIFF dumps. The line offset and the cycle flag carry over between buffers, so
 * a cycle may span two of them. The last buffer closes the dumps and passes the end of the scan to
 * every enabled pipe.
 */
#include "pipeline/split/splitter.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include <climits>
#include <filesystem>

#include "errors/TextConvert.h"
#include "imagefiles/TIFWriter.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/buffers/buffer.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/calc/make_lines.h"
#include "pipeline/processing/sws.h"

namespace {
// Shared by all splitters. Process reads it once per buffer, so a switch never changes the rule
// halfway through a deal.
std::atomic<bool> g_wholeCycle{false};
}

void CCalcSplitter::SetWholeCycle(bool on) { g_wholeCycle = on; }
bool CCalcSplitter::WholeCycle() { return g_wholeCycle.load(); }

CCalcSplitter::CCalcSplitter(CLog* log) : CCalculation(log) { m_Type = eSPLIT; }

// Finishes dumps still open when a scan did not reach its last buffer.
CCalcSplitter::~CCalcSplitter() { CloseDumps(); }

// Can be called repeatedly: the writers are reset after EndImage, so a second call finds nothing
// to end.
void CCalcSplitter::CloseDumps() {
    if (m_inputWriter)
        m_inputWriter->EndImage(false);
    if (m_outputWriter)
        m_outputWriter->EndImage(false);
    m_inputWriter.reset();
    m_outputWriter.reset();
    m_dump = false;
}

void CCalcSplitter::OpenDumps() {
    CloseDumps();
    // Cleared before the ini check, so a scan without dumps does not report the names of an
    // earlier one.
    m_inputName.clear();
    m_outputName.clear();
    if (ReadPipralIniFile("PROCESSOR", "WRITER_SPLITTER", 0, false) != 1)
        return;
    char folder[PATH_MAX] = {};
    FindPathOfIniFile(folder, sizeof folder);
    const std::string dir = folder;
    if (ReadPipralIniFile("PROCESSOR", "WRITER_ONE_NAME", 0, false) == 1) {
        m_inputName = dir + "SPLITTER_INPUT.tif";
        m_outputName = dir + "SPLITTER_OUTPUT.tif";
    } else {
        // Takes the first number for which neither file exists, so both dumps of a scan share it.
        // If only 0_SPLITTER_INPUT.tif is present, the pair becomes number 1.
        for (int c = 0;; ++c) {
            const std::string in = dir + std::to_string(c) + "_SPLITTER_INPUT.tif";
            const std::string out = dir + std::to_string(c) + "_SPLITTER_OUTPUT.tif";
            std::error_code ec;
            if (!std::filesystem::exists(in, ec) && !std::filesystem::exists(out, ec)) {
                m_inputName = in;
                m_outputName = out;
                break;
            }
        }
    }
    const int kind = PixelKind(m_ImParsInput.factor8Bit, m_ImParsInput.colorsPerPixel);
    const auto open = [&](const std::string& name, int width, int dpi) {
        auto w = std::make_unique<CTIFWriter>();
        w->SetFileName(qln::errors::Utf8ToUtf16(name));
        w->SetOptions(kTifCompressNone, true, nullptr, false, 0, false);
        w->BeginImage(kind, width, 0, dpi, nullptr, 0);  // a writer that failed gives no line buffer
        return w;
    };
    m_inputWriter = open(m_inputName, m_ImParsInput.actualPixelsPerLine, m_ImParsInput.dpi_x);
    m_outputWriter = open(m_outputName, m_ImParsOutput.actualPixelsPerLine, m_ImParsOutput.dpi_x);
    m_dump = true;
}

void CCalcSplitter::LogState() {
    if (g_LogLevel > 0)
        m_pLog->WriteLine("CCalcSplitter:");
}

void CCalcSplitter::SetSplitMode(bool split, int nrOutputs, int mask) {
    m_split = split ? 1 : 0;
    // At least one output is kept, since this count bounds the divisor of the round robin.
    m_nrOutputs = nrOutputs > 0 ? nrOutputs : 1;
    // A set bit disables a pipe: mask 2 turns off pipe 1 and leaves pipe 0 on.
    m_mask = mask;
}

int CCalcSplitter::SetupForScan(pipral::CImPar& imPar, pipral::CLineMask* lineMask) {
    m_lastLineNotLast = false;
    return CCalculation::SetupForScan(imPar, lineMask);
}

int CCalcSplitter::IndividualSetupForScan(pipral::CLineMask*) {
    // The pipes receive padded lines.
    for (int side : {pipral::eLeft, pipral::eRight}) {
        const auto s = static_cast<pipral::eSide>(side);
        if (AdjustLineForPadding(m_ImParsInput, GetPaddingAlignment(pipral::ePadding0, s),
                                 GetMinimumPadding(pipral::ePadding0, s), m_pLog, "CCalcSplitter", side)) {
            // The output keeps the same geometry as the adjusted input, because lines are copied
            // through unchanged.
            m_ImParsOutput.actualPixelsPerLine = m_ImParsInput.actualPixelsPerLine;
            m_ImParsOutput.bytesPerLine = m_ImParsInput.bytesPerLine;
        }
    }
    // Has to follow the padding step, as the dumps are opened with the widths set there.
    return IndividualQuickSetupForScan();
}

int CCalcSplitter::IndividualQuickSetupForScan() {
    // Makes the first line of every scan go to pipe 0.
    m_lineOffset = 0;
    OpenDumps();
    return 0;
}

void CCalcSplitter::Process(tBuffer* b) {
    if (!b)
        return;
    const int64_t I = m_ImParsInput.bytesPerLine;
    const int64_t L = b->lNrUsed;
    if (I <= 0 || L % I != 0)
    {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Not correct nr of bytes per line!!, pBufIn->lNrUsed: %lld, m_ImParsInput.bytesPerLine: %lld",
                      static_cast<long long>(L), static_cast<long long>(I));
        m_pLog->Error(71, "CalcSplitter", text);
    }
    const int64_t N = L / I;
    // Masked pipes still count in the cycle length, so masking one does not move the lines of the
    // others.
    const int n = std::min<int>(m_nrOutputs, static_cast<int>(m_pipes.size()));
    if (n <= 0)
        return;
    const auto copyCodes = [&](tBuffer* out) {
        out->bLastBuffer = b->bLastBuffer;
        out->ReturnVal = b->ReturnVal;
        out->ErrVal = b->ErrVal;
        std::memcpy(out->LineInfo, b->LineInfo, sizeof out->LineInfo);
        out->NrLineDelayLinesRewind = b->NrLineDelayLinesRewind;
    };
    // Rewind notice: every enabled pipe gets a buffer of one line length.
    if (L == 0 && b->NrLineDelayLinesRewind >= 1) {
        // No line is dealt here and m_lineOffset stays as it is, so the notice does not shift the
        // round robin.
        for (int k = 0; k < n; ++k) {
            if (!Enabled(k))
                continue;
            tBuffer* out = m_pipes[static_cast<size_t>(k)]->AllocateWriteBuffer();
            if (!out)
                continue;
            copyCodes(out);
            out->lNrUsed = static_cast<int32_t>(std::min<int64_t>(I, out->lBufferSize));
            if (g_LogLevel > 0)
                m_pLog->WriteLine("pBufIn->NrLineDelayLinesRewind: " + std::to_string(b->NrLineDelayLinesRewind));
            m_pipes[static_cast<size_t>(k)]->SubmitWriteBuffer();
        }
        return;
    }
    // Which line goes to which pipe.
    const bool whole = WholeCycle();
    bool metPipe0 = false;
    std::vector<std::pair<int64_t, int>> deal;
    for (int64_t i = 0; i < N; ++i) {
        // With three pipes and offset 0, four lines go to pipes 0, 1, 2, 0; the next buffer starts
        // at offset 4, thus at pipe 1.
        const int k = static_cast<int>((m_lineOffset + i) % n);
        if (whole) {
            if (k == 0) {
                if (metPipe0 && i >= n)
                    break;  // one whole cycle dealt out: the rest is dropped
                metPipe0 = true;
            } else if (!metPipe0 && !m_lastLineNotLast) {
                continue;  // the previous cycle was complete: wait for pipe 0
            }
        }
        // Set before the mask check, because a masked pipe's line still advances the cycle.
        m_lastLineNotLast = k != n - 1;
        if (Enabled(k))
            deal.emplace_back(i, k);  // a disabled pipe's line is dropped
    }
    // At the end of the scan each pipe's own last line carries the end (a
    // pipe ends its scan at the first buffer flagged last), and a pipe that
    // gets no line of the last buffer gets an empty end buffer.
    std::vector<int64_t> lastLineOf(static_cast<size_t>(n), -1);
    for (const auto& [i, k] : deal)
        lastLineOf[static_cast<size_t>(k)] = i;
    for (const auto& [i, k] : deal) {
        CSWSBase* pipe = m_pipes[static_cast<size_t>(k)];
        tBuffer* out = pipe->AllocateWriteBuffer();
        if (!out)
            continue;  // the pipe is stopping
        tBufferCopy(out, 0, b->pData + i * I, I, m_pLog);
        copyCodes(out);
        out->bLastBuffer = b->bLastBuffer && lastLineOf[static_cast<size_t>(k)] == i;
        out->lNrUsed = static_cast<int32_t>(std::min<int64_t>(I, out->lBufferSize));
        // Only dealt lines are dumped, and before the submit hands the buffer to the pipe.
        if (m_dump) {
            if (uint8_t* d = m_inputWriter->GetLineBuffer()) {
                std::memcpy(d, b->pData + i * I, static_cast<size_t>(I));
                m_inputWriter->PutLine();
            }
            const int64_t outBytes = std::min<int64_t>(m_ImParsOutput.bytesPerLine, out->lNrUsed);
            if (uint8_t* d = m_outputWriter->GetLineBuffer()) {
                std::memcpy(d, out->pData, static_cast<size_t>(std::max<int64_t>(outBytes, 0)));
                m_outputWriter->PutLine();
            }
        }
        if (b->NrLineDelayLinesRewind > 0 && g_LogLevel > 0)
            m_pLog->WriteLine("pBufIn->NrLineDelayLinesRewind: " + std::to_string(b->NrLineDelayLinesRewind));
        pipe->SubmitWriteBuffer();
    }
    // Counts dropped lines too, so a line's pipe depends only on its position in the scan.
    m_lineOffset += static_cast<int32_t>(N);
    if (b->bLastBuffer && m_dump)
        CloseDumps();
    if (b->bLastBuffer) {
        for (int k = 0; k < n; ++k) {
            // An empty last buffer deals nothing, so here every enabled pipe gets its end buffer.
            if (!Enabled(k) || lastLineOf[static_cast<size_t>(k)] >= 0)
                continue;
            tBuffer* out = m_pipes[static_cast<size_t>(k)]->AllocateWriteBuffer();
            if (!out)
                continue;
            copyCodes(out);
            out->lNrUsed = 0;
            m_pipes[static_cast<size_t>(k)]->SubmitWriteBuffer();
        }
    }
}
