/*
 * Turns incoming scan rows into rows in which each camera is shifted along the transport direction
 * by an interpolated amount. RowStep drives this as a sequence of phases: 0 collects rows until
 * smoothed seam values exist, 1 emits the start ramp, 2 trades one row in for one row out, 3 emits
 * the end ramp and 4 passes on the end of the scan. Rows go into the circular stores, Matching
 * derives seam values from them, CameraShift sums those into one shift per camera, and
 * RowAlignment writes the output row. A return value of true asks for another call on the same
 * input, and m_bProduce tells Process whether the next buffer needs an output buffer. The full
 * setup lays out seams and camera ranges before the quick setup resets the row counters.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "data/line_mask.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/livematch/live_alignment.h"

namespace LiveAlignment {

// ---------------------------------------------------------------- output rows
RowAlignment::~RowAlignment() { m_pWorkers.reset(); }

// A second start throws, so callers guard it with `initialised`. At least one worker is set up,
// even for zero cameras.
void RowAlignment::InitializeParallelProcessing(int count, CLog* log) {
    if (m_pWorkers)
        throw std::runtime_error(
            "LiveAlignment->CalcLiveAlignment->rowAlignment.InitializeParallelProcessing() failed! - only one "
            "initalization allowed");
    m_pWorkers = std::make_unique<CParallel>();
    m_pWorkers->Setup(&RowAlignment::Worker, this, "VAD.LA.Align", std::max(count, 1), log);
}

// The part number is the camera index; parts beyond the list of ranges do nothing.
void RowAlignment::Worker(void* self, int part) {
    auto* r = static_cast<RowAlignment*>(self);
    if (part < static_cast<int>(r->ranges.size()))
        r->InterpolateCamera(part);
}

// Writes just this camera's range of the shared output line and only reads the stored rows, which
// lets the cameras run side by side.
void RowAlignment::InterpolateCamera(int camera) {
    const tCameraRegion& range = ranges[static_cast<size_t>(camera)];
    if (!range.active || range.pixelCount <= 0)
        return;
    CircularImageBuffer& store = *m_pStore;
    // The fractional source row. Output row 100 with shift 2.25 gives x = 102.25, k = 102 and f =
    // 0.25, so rows 100 to 105 are read.
    const float x = static_cast<float>(outputRow) + shifts[static_cast<size_t>(camera)];
    const int k = static_cast<int>(x);  // toward zero
    const float f = x - static_cast<float>(k);
    unsigned char* out = store.OutputLine() + range.Offset();
    const size_t bytes = range.Length();
    const int first = store.FirstValidLine(), last = store.LineCounter();
    // A negative first line means an empty store, in which no row is valid.
    auto valid = [&](int row) { return first >= 0 && row >= first && row <= last; };
    // Stored rows are contiguous, so testing the two outer rows covers all six. Near an edge the
    // nearest row is copied instead: with rows from 0 on, x = 1.6 would need row -1 and takes row
    // 2. If that is not stored either, the unshifted row serves, and failing that the range is
    // left unwritten. A negative x also ends here, so f is not negative below.
    if (!valid(k - 2) || !valid(k + 3)) {
        int row = static_cast<int>(x + 0.5f);
        if (!valid(row))
            row = outputRow;
        if (valid(row))
            std::memcpy(out, store.LineAt(row) + range.Offset(), bytes);
        return;
    }
    const uint8_t* rows[6];
    for (int i = 0; i < 6; ++i)
        rows[i] = store.LineAt(k - 2 + i) + range.Offset();
    int use = kind;
    // Ranges under 16 pixels (8-bit) or under 8 pixels (16-bit) use the integer-weight kinds
    // instead of the vector ones.
    if (kind == 4 && range.pixelCount <= 15)
        use = 2;
    if (kind == 5 && range.pixelCount <= 7)
        use = 3;
    InterpolateRange(use, rows, out, bytes, f);
}

void RowAlignment::GenerateOutputRow(CircularImageBuffer& store, unsigned char* out) {
    if (!initialised)
        throw std::runtime_error("LiveAlignment->CalcLiveAlignment->RowAlignment.GenerateOutputRow() failed!");
    // Set before the workers run, because InterpolateCamera reads the store through this member.
    m_pStore = &store;
    // Each range needs a worker of its own; with no workers or too few, the cameras are done one
    // after the other with the same routine.
    if (m_pWorkers && m_pWorkers->NrWorkers() >= static_cast<int>(ranges.size())) {
        if (!m_pWorkers->RunAll())
            throw std::runtime_error("LiveAlignment->CalcLiveAlignment->RowAlignment.GenerateOutputRow() failed!");
    } else {
        for (int c = 0; c < static_cast<int>(ranges.size()); ++c)
            InterpolateCamera(c);
    }
    CopyRegions(ranges, out, store.OutputLine());
}

// ---------------------------------------------------------------- the stage
CalcLiveAlignment::CalcLiveAlignment(CLog* log, CSharedMemory* memory, bool v2)
    : pipral::stages::CCalcStitch(log), m_pMemory(memory), m_bV2(v2) {
    m_Type = v2 ? eLA_v2 : eLA_v1;
    rowAlignment.kind = 2;
    // Read once, here; the setting takes effect when the first scan setup starts the workers.
    m_bRunsParallel = ReadPipralIniFile("PARALLEL", "PARALLEL_LA", 1, false) == 1;
    if (g_LogLevel > 2)
        m_pLog->WriteLine(std::string("Calculation ") + ConvertCalcToString(m_Type) +
                          " runs parallel: " + (m_bRunsParallel ? "YES" : "NO"));
}

CalcLiveAlignment::~CalcLiveAlignment() = default;

void CalcLiveAlignment::IndividualSetBitModes() {
    if (m_bInput16Bit != m_bOutput16Bit)
        Fail(__LINE__, "No up/downgrade 8/16 Bit modes done by CCalcStitch", "CalcStitch");
    // Entries come in pairs of 8 and 16 bit. The third pair repeats the SSE2 functions, so both of
    // those modes share one row step and differ just in the matching, which tests for mode 2.
    static const tVariant table[6] = {
        static_cast<tVariant>(&CalcLiveAlignment::ProcessNormal_8), static_cast<tVariant>(&CalcLiveAlignment::ProcessNormal_16),
        static_cast<tVariant>(&CalcLiveAlignment::ProcessSSE2_8),   static_cast<tVariant>(&CalcLiveAlignment::ProcessSSE2_16),
        static_cast<tVariant>(&CalcLiveAlignment::ProcessSSE2_8),   static_cast<tVariant>(&CalcLiveAlignment::ProcessSSE2_16)};
    ChooseVariant(table);
}

void CalcLiveAlignment::IndividualInit(bool onlyBitModes) {
    try {
        m_NrCam = m_pScannerData ? m_pScannerData->GetNrCam() : m_NrCameras;
        m_NrBoundaries = std::max(m_NrCam - 1, 0);
        if (!onlyBitModes) {
            m_CalcMode = 0;  // a later re-initialisation of the bit modes takes the framework's mode
            CCalcStitch::IndividualInit(false);
            const int maxPixels = static_cast<int>(std::max<int64_t>(MaxTotalPixels(), 1));
            // The stores are allocated for the widest possible line. With 16-bit data a second
            // store keeps one byte a sample for the matching; with 8-bit data the matching reads
            // the image store itself.
            m_ImageStore.Init(m_pMemory, maxPixels, m_NrCam, m_bCalc16Bit, false, m_Type);
            if (m_bCalc16Bit)
                m_MatchStore.Init(m_pMemory, maxPixels, m_NrCam, true, true, m_Type);
        }
        IndividualSetBitModes();
    } catch (const CPipralError&) {
        throw;
    } catch (const std::exception& e) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("LA: Initialization of Live Alignment module failed! (Exc.message:") + e.what() + ")");
        throw;
    }
}

int CalcLiveAlignment::IndividualSetupForScan(pipral::CLineMask* lineMask) {
    try {
        const int colors = m_ImParsInput.colorsPerPixel;
        const int pixels = m_ImParsInput.actualPixelsPerLine;
        // The match store is initialised for 16-bit data only, so it may be skipped here; the
        // image store is required and checked after the loop.
        for (CircularImageBuffer* store : {&m_ImageStore, &m_MatchStore}) {
            if (!store->IsInitialised())
                continue;
            store->Clear();
            // A row wider than the allocation is refused here, before any line is copied.
            if (pixels > store->MaxRowLength() / std::max(store->BytesPerSample(), 1))
                throw std::runtime_error("Current row length can not exceed MaxRowLength");
            store->SetScanGeometry(pixels, colors);
        }
        if (!m_ImageStore.IsInitialised())
            throw std::runtime_error("Current row length can not exceed MaxRowLength");
        m_Phase = 0;
        const size_t n = static_cast<size_t>(std::max(m_NrCam, 0));
        m_Active.assign(n, 0);
        m_RandomLeft.assign(n, 0);
        m_RandomRight.assign(n, 0);
        for (int c = 0; c < m_NrCam; ++c) {
            // Cameras the image parameters do not cover count as 0 pixels and become inactive.
            m_Active[c] = c < m_ImParsInput.GetNrCam() ? m_ImParsInput.GetPixelsPerCamera(c) : 0;
            // The outer edges of the first and last camera have no neighbour, so their overlap
            // stays 0.
            if (lineMask && c > 0)
                m_RandomLeft[c] = lineMask->GetNrRandomPixels(c, pipral::eLeft);
            if (lineMask && c < m_NrCam - 1)
                m_RandomRight[c] = lineMask->GetNrRandomPixels(c, pipral::eRight);
        }
        m_Boundaries.assign(static_cast<size_t>(m_NrBoundaries), tBoundary{});
        // Index of the last pixel of camera j within the joined line; it starts at -1 so that
        // adding the first camera's count gives its last index.
        int end = -1;
        for (int j = 0; j < m_NrBoundaries; ++j) {
            end += m_Active[j];
            const int r = m_RandomRight[j], l = m_RandomLeft[j + 1];
            tBoundary& b = m_Boundaries[j];
            // The strip is r + l pixels wide on either side of the seam. With 1000 pixels per
            // camera, r = 20 and l = 30, the left strip is 950 to 999 and the right one 1000 to
            // 1049.
            b.first = end - r - l + 1;
            b.lastLeft = end;
            b.firstRight = end + 1;
            b.last = end + r + l;
            b.index = j;
            // A seam without overlap shows nothing both cameras see.
            b.active = m_Active[j] > 0 && m_Active[j + 1] > 0 && r + l > 0;
        }
        m_MatchRanges.assign(n, tCameraRegion{});
        m_ImageRanges.assign(n, tCameraRegion{});
        int first = 0;
        for (int c = 0; c < m_NrCam; ++c) {
            // Both lists describe the same pixels and differ in bytes per sample: 16-bit data has
            // two in the image ranges and one in the match ranges.
            for (auto* list : {&m_MatchRanges, &m_ImageRanges}) {
                tCameraRegion& r = (*list)[c];
                r.firstPixel = first;
                r.pixelCount = m_Active[c];
                r.colors = colors;
                r.bytesPerSample = (list == &m_ImageRanges && m_bCalc16Bit) ? 2 : 1;
                r.active = m_Active[c] > 0;
            }
            first += m_Active[c];
        }
        for (int j = 0; j < m_NrBoundaries; ++j) {
            tBoundary& b = m_Boundaries[j];
            if (m_Active[j] <= 0 || m_Active[j + 1] <= 0)
                continue;
            // When a camera is exactly as wide as the strip, it has no pixels of its own beside
            // the overlap. Its range is marked for the neighbour copy and the seam is taken out of
            // the matching.
            const int width = b.lastLeft - b.first + 1;
            if (m_Active[j] == width) {
                m_MatchRanges[j].copyOverlapFromRightNeighbour = m_ImageRanges[j].copyOverlapFromRightNeighbour = true;
                b.active = false;
            }
            if (m_Active[j + 1] == width) {
                m_MatchRanges[j + 1].leftOverlap = m_ImageRanges[j + 1].leftOverlap = true;
                b.active = false;
            }
        }
        int a = -1, z = -1;
        for (int c = 0; c < m_NrCam; ++c)
            if (m_Active[c] > 0) {
                if (a < 0)
                    a = c;
                z = c;
            }
        // The middle of the cameras that have pixels is the reference: with cameras 0 to 3 active
        // it is camera 1. It gets no pairs, so its shift stays 0.
        const int ref = a >= 0 ? (a + z) / 2 : 0;
        // Lists the seams between the reference and camera c, from the reference outward; seam b
        // lies between cameras b and b + 1. With reference 1, camera 3 gets (+1, 1), (+1, 2) and
        // camera 0 gets (-1, 0). CameraShift relies on this order.
        for (int c = 0; c < m_NrCam; ++c) {
            auto& pairs = m_ImageRanges[c].pairs;
            pairs.clear();
            if (c < ref)
                for (int b = ref - 1; b >= c; --b)
                    pairs.emplace_back(-1, b);
            else if (c > ref)
                for (int b = ref; b <= c - 1; ++b)
                    pairs.emplace_back(+1, b);
            m_MatchRanges[c].pairs = pairs;
        }
        m_bNoAlignment = std::none_of(m_Boundaries.begin(), m_Boundaries.end(), [](const tBoundary& b) { return b.active; });
        for (auto& b : m_Boundaries)
            b.active = b.active && !m_bNoAlignment;
        // Called once seams, ranges and store geometry are complete, since the matching is handed
        // this stage and the store.
        matching.Initialize(this, m_bCalc16Bit ? &m_MatchStore : &m_ImageStore, m_CalcMode == 2, m_bV2);
        rowAlignment.ranges = m_ImageRanges;
        rowAlignment.cameras = m_NrCam;
        // Done for the first scan only, because starting the workers a second time would throw.
        if (!rowAlignment.initialised) {
            rowAlignment.shifts.assign(n, 0.0f);
            if (m_bRunsParallel)
                rowAlignment.InitializeParallelProcessing(m_NrCam, m_pLog);
            rowAlignment.initialised = true;
        }
    } catch (const CPipralError&) {
        throw;
    } catch (const std::exception& e) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("LA: Individual setup for scan failed! (Exc.message:") + e.what() + ")");
        throw;
    }
    return IndividualQuickSetupForScan();
}

// Resets everything that belongs to one scan and keeps seams, ranges and workers.
int CalcLiveAlignment::IndividualQuickSetupForScan() {
    try {
        m_ImageStore.Clear();
        m_MatchStore.Clear();
        m_Phase = 0;
        matching.Reset();
        // Read after Reset, as the other rows are placed relative to it. The output row starts 17
        // rows behind the smoothing centre and thirdRow 34 behind; AdvanceAll moves them together
        // and so keeps the distances.
        const int smoothing = matching.SmoothingRow();
        rowAlignment.outputRow = smoothing - 17;
        rowAlignment.secondRow = smoothing;
        rowAlignment.thirdRow = smoothing - 34;
        // -1 marks a ramp that has not begun; phase 1 uses it to recognise its first call.
        rowAlignment.startRampLength = -1;
        rowAlignment.endStart = rowAlignment.endRow = -1;
        const size_t n = static_cast<size_t>(std::max(m_NrCam, 0));
        rowAlignment.shifts.assign(n, 0.0f);
        rowAlignment.startTargets.assign(n, 0.0f);
        rowAlignment.endTargets.assign(n, 0.0f);
        m_LineCount = 0;
        m_bSaved = false;
        // Without alignment rows pass straight through, so output is wanted from the first buffer
        // on; otherwise phase 0 has to finish first.
        m_bProduce = m_bNoAlignment;
    } catch (const std::exception& e) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("LA: Individual quick setup for scan failed! (Exc.message:") + e.what() + ")");
        throw;
    }
    return 0;
}

void CalcLiveAlignment::Process(tBuffer* in) {
    tBuffer* b = in ? in : &m_Buffer;
    m_pCurrentIn = b;
    try {
        // The last buffer always gets an output buffer: the end of the scan
        // goes on in every phase.
        ProcessBuffer(b, m_bProduce || b->bLastBuffer, false);
    } catch (...) {
        m_pCurrentIn = nullptr;
        if (g_LogLevel > 0)
            m_pLog->WriteLine(" Caught ERROR in CCalculation::Process, type: " + StateLabel());
        Fail(__LINE__, "Caught ERROR in CCalculation::Process");
    }
    m_pCurrentIn = nullptr;
}

bool CalcLiveAlignment::IndividualProcessor(unsigned char* data, bool, bool& produce) {
    const bool again = CallVariant(data, produce);
    // The row step variants ignore their own produce argument; the answer comes from the member
    // that RowStep sets.
    produce = m_bProduce;
    return again;
}

bool CalcLiveAlignment::ProcessNormal_8(unsigned char* data, bool&) { return RowStep(data, 2); }
bool CalcLiveAlignment::ProcessNormal_16(unsigned char* data, bool&) { return RowStep(data, 3); }
bool CalcLiveAlignment::ProcessSSE2_8(unsigned char* data, bool&) { return RowStep(data, 4); }
bool CalcLiveAlignment::ProcessSSE2_16(unsigned char* data, bool&) { return RowStep(data, 5); }

// Adds up the smoothed seam values on the way from the reference to the camera. Each seam is read
// at the row reached so far: at row 100, a first value of 2.5 makes the next seam be read at row
// 102, and 1.25 there gives 3.75. An unknown camera gives 0.
float CalcLiveAlignment::CameraShift(int camera, int row) const {
    if (camera < 0 || camera >= static_cast<int>(m_ImageRanges.size()))
        return 0.0f;
    float s = 0.0f;
    for (const auto& [sign, boundary] : m_ImageRanges[static_cast<size_t>(camera)].pairs)
        s += static_cast<float>(sign) * matching.Smoothed(row + static_cast<int>(s), boundary);
    return s;
}

// Both stores take each row together, which keeps their row numbers equal; shifts matched in one
// are applied to rows of the other.
void CalcLiveAlignment::StoreRow(const unsigned char* data) {
    m_ImageStore.AddLine(m_ImageRanges, data, false);
    if (m_bCalc16Bit)
        m_MatchStore.AddLine(m_MatchRanges, data, true);
}

void CalcLiveAlignment::AdvanceAll() {
    matching.Advance();
    ++rowAlignment.outputRow;
    ++rowAlignment.secondRow;
    ++rowAlignment.thirdRow;
}

// Keeps the last buffer's bookkeeping, because the end ramp sends several rows before the end mark
// may go out.
void CalcLiveAlignment::SaveBookkeeping(const tBuffer* out) {
    m_Saved = *out;
    m_Saved.lNrUsed = 0;  // a line it carried goes out with the end ramp
    m_bSaved = true;
}

void CalcLiveAlignment::RestoreBookkeeping(tBuffer* out) const {
    if (!m_bSaved)
        return;
    // The output buffer at the end may be a different one from the buffer saved, so it keeps its
    // own memory and size and takes over just the other fields.
    unsigned char* data = out->pData;
    const int32_t size = out->lBufferSize;
    *out = m_Saved;
    out->pData = data;
    out->lBufferSize = size;
}

// The end ramp: from the current output row to the newest stored row, the
// shifts fade to 0. `flat`: the scan ended before the first output row, so
// the stored rows go out unshifted from the first one on.
void CalcLiveAlignment::BeginEndRamp(bool flat) {
    if (flat)
        rowAlignment.outputRow = std::max(m_ImageStore.FirstValidLine(), 0);
    // Taken after a flat end has moved the output row, so that the ramp starts at the first row
    // really sent.
    rowAlignment.endStart = rowAlignment.outputRow;
    rowAlignment.endRow = m_ImageStore.LineCounter();
    // The shifts are measured once, at the start of the ramp; phase 3 only scales them down.
    for (int c = 0; c < m_NrCam; ++c)
        rowAlignment.endTargets[c] =
            flat || !m_ImageRanges[c].active ? 0.0f : CameraShift(c, rowAlignment.outputRow);
}

bool CalcLiveAlignment::RowStep(unsigned char* data, int kind) {
    try {
        rowAlignment.kind = kind;
        tBuffer* out = m_pBufOut;
        // A line in the last buffer is kept apart from ordinary lines: the end handling below
        // stores it, and the phases must not store it again.
        const bool hasLine = data && m_pCurrentIn && m_pCurrentIn->lNrUsed > 0 && !m_pCurrentIn->bLastBuffer;
        const bool lastLine = data && m_pCurrentIn && m_pCurrentIn->lNrUsed > 0 && m_pCurrentIn->bLastBuffer;
        if (out && out->lNrUsed > 0 && (!out->pData || out->lBufferSize < m_ImParsInput.bytesPerLine))
            Fail(__LINE__, "Too many bytes requested per line in scan (more than allocated)", "CalcLiveAlignment");
        // Null when there is no output buffer of sufficient size; the row is then still built in
        // the store's output line but not copied out.
        unsigned char* target = out && out->pData && out->lBufferSize >= m_ImParsInput.bytesPerLine ? out->pData : nullptr;
        if (m_bNoAlignment) {
            if (data && m_pCurrentIn && m_pCurrentIn->lNrUsed > 0) {
                // The store's output line serves as a work area, so that marked ranges can be
                // filled from their neighbours before the row is copied out.
                unsigned char* row = m_ImageStore.OutputLine();
                CopyRegions(m_ImageRanges, row, data);
                CopyFromNeighbor(row, m_ImageRanges);
                CopyRegions(m_ImageRanges, target, row);
            }
            m_bProduce = true;
            return false;
        }
        // The end is entered once, since the phase moves on to 3 or 4 here. The bookkeeping is
        // saved first because the ramp rows clear the end mark.
        if (out && out->bLastBuffer && (m_Phase == 2 || m_Phase == 0)) {
            SaveBookkeeping(out);
            // A line in the last buffer is stored before the end ramp.
            if (lastLine) {
                StoreRow(data);
                matching.Step();
            }
            // A scan that was already aligning fades its shifts out. One that ended during phase 0
            // sends its stored rows unshifted, and one without rows goes directly to the end.
            if (m_Phase == 2) {
                m_Phase = 3;
                BeginEndRamp(false);
            } else if (m_ImageStore.LineCounter() >= 0) {
                m_Phase = 3;
                BeginEndRamp(true);
            } else {
                m_Phase = 4;
            }
        }
        switch (m_Phase) {
        case 0: {
            if (out)
                out->lNrUsed = 0;
            if (hasLine) {
                StoreRow(data);
                matching.Step();
            }
            m_bProduce = false;
            // Once thirdRow has reached the first smoothed row, the same input is asked for again.
            // AdvanceAll is skipped on purpose: the line is already stored, and phase 1 advances
            // once for it when its ramp is complete.
            if (matching.FirstSmoothedRow() != -1 && rowAlignment.thirdRow >= matching.FirstSmoothedRow()) {
                m_Phase = 1;
                m_bProduce = true;
                return true;
            }
            AdvanceAll();
            return false;
        }
        case 1: {
            // First call of the ramp: the current output row becomes its length and the shifts
            // there its targets, then output rewinds to row 0.
            if (rowAlignment.startRampLength < 0) {
                rowAlignment.startRampLength = rowAlignment.outputRow;
                for (int c = 0; c < m_NrCam; ++c)
                    rowAlignment.startTargets[c] = m_ImageRanges[c].active ? CameraShift(c, rowAlignment.outputRow) : 0.0f;
                rowAlignment.outputRow = 0;
            }
            const float length = static_cast<float>(std::max(rowAlignment.startRampLength, 1));
            // Shifts grow linearly from 0. With length 40 and target 2.0, row 10 gets 0.5 and row
            // 40 the full 2.0, so phase 2 continues without a jump. max above avoids dividing by
            // 0.
            for (int c = 0; c < m_NrCam; ++c)
                rowAlignment.shifts[c] =
                    static_cast<float>(rowAlignment.outputRow) * rowAlignment.startTargets[c] / length;
            rowAlignment.GenerateOutputRow(m_ImageStore, target);
            m_bProduce = true;
            // The row equal to the length is sent too, so one input line yields length + 1 output
            // rows. Afterwards the output row is back at its distance from the matching rows.
            if (rowAlignment.outputRow >= rowAlignment.startRampLength) {
                m_Phase = 2;
                AdvanceAll();
                return false;
            }
            ++rowAlignment.outputRow;
            return true;
        }
        case 2: {
            if (!rowAlignment.initialised)
                throw std::runtime_error("LiveAlignment->CalcLiveAlignment->RowAlignment.ProcessRow() failed!");
            if (hasLine)
                StoreRow(data);
            m_bProduce = true;
            matching.Step();
            // With the output row outside the store there are no seam values for it, so the shifts
            // of the previous row are kept.
            if (m_ImageStore.FirstValidLine() >= 0 && rowAlignment.outputRow >= m_ImageStore.FirstValidLine() &&
                rowAlignment.outputRow <= m_ImageStore.LineCounter())
                for (int c = 0; c < m_NrCam; ++c)
                    rowAlignment.shifts[c] = m_ImageRanges[c].active ? CameraShift(c, rowAlignment.outputRow) : 0.0f;
            rowAlignment.GenerateOutputRow(m_ImageStore, target);
            AdvanceAll();
            return false;
        }
        case 3: {
            // The factor falls from 1 at endStart to 0 at endRow: between 100 and 110, row 105
            // gets 0.5 and a target of 2.0 becomes 1.0. A span of 0 gives 0 instead of a division
            // by zero.
            const int span = rowAlignment.endRow - rowAlignment.endStart;
            const float factor =
                span > 0 ? static_cast<float>(rowAlignment.endRow - rowAlignment.outputRow) / static_cast<float>(span) : 0.0f;
            for (int c = 0; c < m_NrCam; ++c)
                rowAlignment.shifts[c] = factor * rowAlignment.endTargets[c];
            rowAlignment.GenerateOutputRow(m_ImageStore, target);
            // The output buffer may carry the end mark of the input. It is cleared, together with
            // the return values, so that following stages do not take a ramp row for the end of
            // the scan.
            if (out) {
                out->bLastBuffer = false;
                out->lNrUsed = m_ImParsInput.bytesPerLine;
                out->ReturnVal = 0;
                out->ErrVal = 0;
            }
            m_bProduce = true;
            AdvanceAll();
            // Every stored row goes out, the newest one too.
            if (rowAlignment.outputRow > m_ImageStore.LineCounter())
                m_Phase = 4;
            // True even after the newest row, so that phase 4 gets an output buffer of its own for
            // the end mark.
            return true;
        }
        case 4:
        default: {
            // Puts the saved end mark and return values into the output buffer with no bytes used;
            // returning false then ends the repeated calls.
            if (out)
                RestoreBookkeeping(out);
            matching.CloseLog();
            m_bProduce = true;
            return false;
        }
        }
    } catch (const CPipralError&) {
        throw;
    } catch (const std::exception& e) {
        if (g_LogLevel > 0)
            m_pLog->WriteLine(std::string("LA: Process row failed! (Exc.message:") + e.what() + ")");
        throw;
    }
}

}  // namespace LiveAlignment
