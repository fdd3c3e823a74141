/*
 * Feeds 16-bit colour scan lines through a matching filter that is given this object as its sink,
 * and passes the filter's results on as output buffers. Process hands each buffer to
 * ProcessBuffer; IndividualProcessor then copies the line into the filter, and the filter answers
 * through BeginImage, PutLine and EndImage. m_SinkLine with m_bPending holds one finished line,
 * which leaves with the next output buffer, so output trails input by at least one call. Setup has
 * to fix the camera counts and the line length before the filter starts. At the end of a scan,
 * Process repeats the last line until the lines held in the filter have come out, then sends the
 * original last buffer.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "data/line_mask.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/image_shape.h"
#include "pipeline/livematch/color_match.h"
#include "platform/folders.h"

namespace pipral::livematch {

CCalcColorMatch::CCalcColorMatch(CLog* log, int id, const int& laser)
    : CCalculation(log), m_Filter(this, log, id, laser), m_pTif(std::make_unique<CTIFWriter>()), m_id(id),
      m_Laser(laser) {
    m_Type = eCM;
}

CCalcColorMatch::~CCalcColorMatch() {
    // The filter is handed a bare pointer to the picture, so it is detached before the picture is
    // ended and destroyed.
    m_Filter.SetStatisticsPicture(nullptr);
    if (m_pTif)
        m_pTif->EndImage(true);
}

// Input and output must both be 16 bit, because the sink line and the byte counts below assume two
// bytes a sample.
void CCalcColorMatch::IndividualSetBitModes() {
    if (!m_bInput16Bit || !m_bOutput16Bit)
        Fail(__LINE__, "Only 16 Bit supported by CCalcColorMatch", "CalcColorMatch");
}

void CCalcColorMatch::IndividualInit(bool) { IndividualSetBitModes(); }

std::string CCalcColorMatch::DumpFolder() { return GetPipralDataFolder() + "/Pipral"; }

// Collects pixel and overlap counts per camera, then lets the quick setup hand them to the filter.
// The arrays must be complete first, since the quick setup derives the number of tables and the
// line length from them.
int CCalcColorMatch::IndividualSetupForScan(CLineMask* lineMask) {
    const int n = m_pScannerData ? m_pScannerData->GetNrCam() : m_NrCameras;
    const size_t cams = static_cast<size_t>(std::max(n, 0));
    m_NrActiveImagePixelsPerCam.assign(cams, 0);
    m_NrPixOverlapLeft.assign(cams, 0);
    m_NrPixOverlapRight.assign(cams, 0);
    const int type = m_ImParsInput.outputType;
    if (type == eTotalPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eTotalPixels in CCalcColorMatch", "CalcColorMatch");
    if (type == eRealPixels)
        Fail(__LINE__, "Unhandled: m_ImParsInput.outputType == eRealPixels in CCalcColorMatch", "CalcColorMatch");
    for (int i = 0; i < n; ++i) {
        const tCameraOverlap o = CameraOverlap(m_ImParsInput, m_pScannerData, lineMask, i);
        m_NrPixOverlapLeft[i] = o.left;
        m_NrPixOverlapRight[i] = o.right;
    }
    // The sum over the cameras is the width of one line in pixels; the submit length and the sink
    // length both follow from it.
    m_TotalActive = 0;
    for (int i = 0; i < n; ++i) {
        m_NrActiveImagePixelsPerCam[i] = CamPixels(m_ImParsInput, i);
        m_TotalActive += m_NrActiveImagePixelsPerCam[i];
        if (g_LogLevel > 2) {
            m_pLog->WriteLine("  m_NrActiveImagePixelsPerCam[" + std::to_string(i) +
                              "] = " + std::to_string(m_NrActiveImagePixelsPerCam[i]));
            m_pLog->WriteLine("    m_NrPixOverlapLeft[" + std::to_string(i) + "] = " + std::to_string(m_NrPixOverlapLeft[i]));
            m_pLog->WriteLine("    m_NrPixOverlapRight[" + std::to_string(i) +
                              "] = " + std::to_string(m_NrPixOverlapRight[i]));
        }
    }
    // Diagnostics only: the loop compares the two sides of each seam, the left overlap of camera i
    // and the right overlap of camera i - 1, and changes no setting. Seams with equal counts, or
    // with no overlap on one side, are skipped.
    for (int i = 1; i < n && g_LogLevel > 0; ++i) {
        const int left = m_NrPixOverlapLeft[i], right = m_NrPixOverlapRight[i - 1];
        if (left <= 0 || right <= 0 || left == right)
            continue;
        auto report = [&](const char* which) {
            m_pLog->WriteLine(std::string("--- Unequal number of overlap pixels for LGM ") + which);
            for (int c : {i - 1, i}) {
                m_pLog->WriteLine("---   m_NrActiveImagePixelsPerCam[" + std::to_string(c) +
                                  "] = " + std::to_string(m_NrActiveImagePixelsPerCam[c]));
                m_pLog->WriteLine("---   m_NrPixOverlapLeft[" + std::to_string(c) + "] = " + std::to_string(m_NrPixOverlapLeft[c]));
                m_pLog->WriteLine("---   m_NrPixOverlapRight[" + std::to_string(c) +
                                  "] = " + std::to_string(m_NrPixOverlapRight[c]));
            }
        };
        // The left camera has fewer pixels outside its own overlap than the right camera has
        // inside its overlap. With 100 active pixels, right = 60 and left = 50, 40 remain and 40 <
        // 50 is reported.
        if (m_NrActiveImagePixelsPerCam[i - 1] - right < left)
            report("(case 1):");
        // The same test seen from the right camera; both cases can be reported for one seam.
        if (m_NrActiveImagePixelsPerCam[i] - left < right)
            report("(case 2):");
    }
    return IndividualQuickSetupForScan();
}

// Restarts the filter for a scan with the camera counts already known, and returns the filter's
// own result.
int CCalcColorMatch::IndividualQuickSetupForScan() {
    // Read and handed over as the settings have it; the filter's correlation
    // threshold stays fixed.
    m_Filter.SetCorrelationMin(static_cast<float>(ReadPipralIniFile("EXTRAS", "LCM_CORREL_MIN", 150, false)) / 127.0f);
    m_Filter.SetCameras(m_NrActiveImagePixelsPerCam, m_NrPixOverlapLeft, m_NrPixOverlapRight);
    const int n = static_cast<int>(m_NrActiveImagePixelsPerCam.size());
    // Two tables for each seam: 3 cameras have 2 seams and get 4 tables, while a single camera
    // gets none.
    const int tables = n > 1 ? 2 * n - 2 : 0;
    // resize keeps values that are already there and zeroes just the added ones, so tables of
    // equal size carry over from scan to scan. It may also move the memory, which is why the
    // pointer is handed to the filter afterwards.
    m_Tables.resize(static_cast<size_t>(tables) * kTableFloats, 0.0f);
    m_Filter.SetTables(m_Tables.data(), tables);
    m_DumpFlags = ReadPipralIniFile("LOGGING", "LOG_LIVE_COLORMATCH", 0, false);
    // Detached first, so that the filter does not keep a picture that is being ended; it is
    // attached again below if logging asks for it.
    m_Filter.SetStatisticsPicture(nullptr);
    if (m_pTif)
        m_pTif->EndImage(true);
    // No statistics picture is opened when m_Laser equals m_id. The text dump at the end of the
    // scan depends on the flags alone.
    if (m_DumpFlags != 0 && m_Laser != m_id) {
        char name[32];
        std::snprintf(name, sizeof name, "LCM%d.tif", m_id);
        plat::CreateFolderChain(DumpFolder());
        m_pTif->SetFileName(DumpFolder() + "/" + name);
        m_Filter.SetStatisticsPicture(m_pTif.get());
    }
    // Six bytes a pixel, three samples of two bytes. The sink vector counts samples, so 1000
    // pixels give 6000 bytes and 3000 elements.
    m_SinkLength = static_cast<size_t>(m_TotalActive) * 6;
    m_SinkLine.assign(m_SinkLength / 2, 0);
    m_bPending = false;
    // Started last, because the sink's BeginImage checks the width against m_SinkLength.
    return static_cast<int>(m_Filter.BeginImage(kPixelRgb48, m_TotalActive, 0, m_ImParsInput.dpi_x, nullptr, 0));
}

::QlnResult CCalcColorMatch::BeginImage(int kind, int width, int, int, const uint8_t*, int) {
    if (kind != kPixelRgb48)
        Fail(__LINE__, "CCalcColorMatch only supports Color16", "CalcColorMatch");
    if (static_cast<size_t>(width) * 6 != m_SinkLength)
        Fail(__LINE__, "CCalcColorMatch inconsistent width!!", "CalcColorMatch");
    m_SinkLine.assign(m_SinkLength / 2, 0);
    return 0;
}

::QlnResult CCalcColorMatch::PutLine() {
    // There is room for one line, so IndividualProcessor has to collect it before the filter
    // delivers another.
    m_bPending = true;
    return 0;
}

// A line passed on just before the end stays until its output buffer takes it.
::QlnResult CCalcColorMatch::EndImage(bool) {
    if (!m_bPending)
        std::fill(m_SinkLine.begin(), m_SinkLine.end(), 0);
    return 0;
}

// Delivers the waiting line first and submits the new one second; in the other order the filter
// could overwrite a line not yet delivered.
bool CCalcColorMatch::IndividualProcessor(unsigned char* data, bool again, bool& produce) {
    if (m_bPending) {
        tBufferCopy(m_pBufOut, 0, m_SinkLine.data(), static_cast<int64_t>(m_SinkLength), m_pLog);
        if (m_pBufOut)
            m_pBufOut->lNrUsed = static_cast<int32_t>(m_SinkLength);
        m_bPending = false;
    } else if (m_pBufOut) {
        m_pBufOut->lNrUsed = 0;  // an output buffer without a matched line carries none
    }
    // A repeated call or the last buffer submits nothing. Process has already sent a line carried
    // by the last buffer through as an ordinary one.
    if (again || (m_pCurrentIn && m_pCurrentIn->bLastBuffer))
        return false;
    uint8_t* line = m_Filter.GetLineBuffer();
    const size_t have = m_pCurrentIn && m_pCurrentIn->lNrUsed > 0 ? static_cast<size_t>(m_pCurrentIn->lNrUsed) : 0;
    if (!line || !data || have < m_SinkLength)
        Fail(__LINE__, "ColorMatchFilter submit error", "CalcColorMatch");
    // While flushing, data points at the filter's own last received line, so source and target may
    // overlap, which memmove allows.
    std::memmove(line, data, m_SinkLength);
    // The line's bookkeeping goes into the filter together with its pixels, so both are submitted
    // as one unit.
    if (unsigned char* book = m_Filter.LineBookkeeping())
        std::memcpy(book, m_pCurrentIn->LineInfo, CColorMatchFilter::kBookkeepingBytes);
    if (m_Filter.PutLine() != 0)
        Fail(__LINE__, "ColorMatchFilter submit error", "CalcColorMatch");
    // Set after the submit: true when this line made the filter finish one, which then needs an
    // output buffer on the next call.
    produce = m_bPending;
    return false;
}

void CCalcColorMatch::Process(tBuffer* in) {
    tBuffer* b = in ? in : &m_Buffer;
    m_pCurrentIn = b;
    try {
        if (b->bLastBuffer && b->lNrUsed > 0 && b->pData) {
            // A stage before this one that holds lines back (live stitching)
            // hands its last line in the last buffer: it is one of the scan's
            // lines and goes through the filter like every other.
            tBuffer line = *b;
            // The copy shares the pixels but drops the end mark, otherwise IndividualProcessor
            // would return before submitting. The original keeps its mark and its return values
            // for the final pass.
            line.bLastBuffer = false;
            line.ReturnVal = 0;
            line.ErrVal = 0;
            m_pCurrentIn = &line;
            ProcessBuffer(&line, m_bPending, false);
            m_pCurrentIn = b;
        }
        if (!b->bLastBuffer || m_Filter.Received() < 1) {
            // The end of a scan without lines is passed on all the same.
            ProcessBuffer(b, m_bPending || b->bLastBuffer, false);
            return;
        }
        if (g_LogLevel > 2)
            m_pLog->WriteRaw("CCalcColorMatch flushing start, m_id: " + std::to_string(m_id) + "\n");
        // The flush below reuses this buffer for repeated lines, so the fields it changes are kept
        // here and put back before the final pass.
        unsigned char* const data = b->pData;
        const bool last = b->bLastBuffer;
        const int32_t returnVal = b->ReturnVal, errVal = b->ErrVal, used = b->lNrUsed, nr = b->Nr;
        const double start = b->ScanStartSeconds;
        unsigned char lineInfo[sizeof b->LineInfo];
        std::memcpy(lineInfo, b->LineInfo, sizeof lineInfo);
        // Each held line goes out: the last received line is fed again until
        // every received line has passed.
        const int32_t wanted = m_Filter.Received();
        // Limits feeding without progress. With a half window of 10, 12 repeats in a row that pass
        // no line end the loop; each line passed renews the allowance.
        int32_t guard = m_Filter.HalfWindow() + 2;
        while (m_Filter.Passed() < wanted && guard-- > 0) {
            b->pData = reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(m_Filter.LastReceivedLine()));
            // Makes the buffer look like an ordinary full line, so that IndividualProcessor
            // accepts the repeat.
            b->bLastBuffer = false;
            b->ReturnVal = 0;
            b->ErrVal = 0;
            b->ScanStartSeconds = -1.0;
            b->lNrUsed = static_cast<int32_t>(m_SinkLength);
            const int32_t before = m_Filter.Passed();
            ProcessBuffer(b, true, false);
            if (m_Filter.Passed() != before)
                guard = m_Filter.HalfWindow() + 2;
        }
        // Ended after the loop and before the tables are written. A line still pending survives
        // the sink's EndImage and leaves with the final pass below.
        m_Filter.EndImage(true);
        if (m_DumpFlags != 0)
            WriteTables();
        b->pData = data;
        b->bLastBuffer = last;
        b->ReturnVal = returnVal;
        b->ErrVal = errVal;
        b->ScanStartSeconds = start;
        b->lNrUsed = used;
        b->Nr = nr;
        std::memcpy(b->LineInfo, lineInfo, sizeof lineInfo);
        ProcessBuffer(b, true, false);
        if (g_LogLevel > 2)
            m_pLog->WriteRaw("CCalcColorMatch flushing end, m_id: " + std::to_string(m_id) + "\n");
    } catch (...) {
        m_pCurrentIn = nullptr;
        if (g_LogLevel > 0)
            m_pLog->WriteLine(" Caught ERROR in CCalculation::Process, type: CCalcColorMatch:");
        Fail(__LINE__, "Caught ERROR in CCalculation::Process");
    }
    m_pCurrentIn = nullptr;
}

// Writes each non-zero table cell as a line segment through the cell's centre, under a heading for
// each table.
void CCalcColorMatch::WriteTables() {
    char name[32];
    std::snprintf(name, sizeof name, "LCM%d.txt", m_id);
    std::string text;
    const int tables = static_cast<int>(m_Tables.size() / kTableFloats);
    char line[160];
    for (int t = 0; t < tables; ++t) {
        std::snprintf(line, sizeof line, "overlap %d\n", t);
        text += line;
        const float* table = m_Tables.data() + static_cast<size_t>(t) * kTableFloats;
        for (int cell = 0; cell < kTableCells; ++cell) {
            const float x = table[cell * 3], y = table[cell * 3 + 1], z = table[cell * 3 + 2];
            if (x == 0.0f && y == 0.0f && z == 0.0f)
                continue;
            // The index splits into three base-16 digits, and each centre is digit * 16 + 8. Cell
            // 291 is 1, 2, 3 and gives 24, 40, 56.
            const float cj = static_cast<float>((cell / 256) * 16 + 8), ck = static_cast<float>(((cell / 16) % 16) * 16 + 8),
                        cl = static_cast<float>((cell % 16) * 16 + 8);
            // The segment reaches offset / 256 to both sides of the centre: x = 512 around 24 runs
            // from 22 to 26.
            std::snprintf(line, sizeof line, "Line %.2f %.2f %.2f %.2f %.2f %.2f\n", cj - x / 256, ck - y / 256,
                          cl - z / 256, cj + x / 256, ck + y / 256, cl + z / 256);
            text += line;
        }
    }
    plat::CreateFolderChain(DumpFolder());
    if (!plat::WriteFileAtomic(DumpFolder() + "/" + name, text) && g_LogLevel > 0)
        m_pLog->WriteLine(std::string("CCalcColorMatch: cannot write ") + name);
}

}  // namespace pipral::livematch
