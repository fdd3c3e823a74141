/*
 * Runs a row of calculation stages on one thread, fed from the processor's own buffer pool. Stages
 * are added once, then switched on or bypassed by changing links, given their bit depths, and set
 * up for a scan, which picks the entry stage. Start launches a loop that takes a buffer from the
 * pool, hands it to the entry stage and gives it back, until the last buffer or a stop. The links
 * are kept here as well as in the stages, and the methods that walk the row use this copy. If the
 * loop or the thread start fails, an error buffer marked as the last one is sent down the row so
 * that the reader is not left waiting.
 */
#include "pipeline/processing/processor.h"

#include <string>

#include "data/scanner_data.h"
#include "errors/QlnResult.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/calc/make_lines.h"

namespace {

// Cuts the pool's name to 31 characters; with a long name the number and the dash at the end are
// what gets lost.
std::string PoolName(const char* name, int id) {
    std::string n = std::string(name ? name : "") + std::to_string(id) + "-";
    return n.substr(0, 31);
}

// The comparison is strict: Logs(2) holds from log level 3 on.
bool Logs(int level) { return g_LogLevel > level; }

// Gives the pixel count that InitBuffers sizes its pools with; without scanner data it is 0, and
// so is the size taken from it.
int64_t LargestLine(IScannerData* data) {
    if (!data)
        return 0;
    if (auto* d = dynamic_cast<pipral::CScannerData*>(data))
        return d->GetMaxTotalPixels();
    return data->GetSumOfTotalPixels();
}

}  // namespace

// Also handed to the pass-through of CSWS, so a scan without threads reports the same code as one
// that fails here.
int32_t ProcessorErrorCode() {
    return static_cast<int32_t>(qln::errors::MakeQlnResult(qln::errors::kModuleScannerApi, 1000, 2));
}

CProcessor::CProcessor(const char* name, int id, CLog* log)
    : CUnit(log), m_ID(id), m_BufferSystem(log, PoolName(name, id).c_str()) {
    m_thread.SetHostThreadAllowed(true);
}

CProcessor::~CProcessor() {
    // The thread uses the stages and the pool, so it must have ended before either goes. Stop
    // returns only once it has, however long that takes.
    Stop();
    // Stages may hold pointers into each other; the thread has ended.
    m_stages.clear();
}

// The one place that changes a link: m_links and the stage's own successor must stay equal, since
// the walks here read the first while the stage is told the second. The index must be that of an
// existing stage.
void CProcessor::SetLink(size_t index, CUnit* successor) {
    m_links[index] = successor;
    m_stages[index]->SetNext(successor);
}

// Returns the number of stages when the stage is not one of this processor; callers use that value
// as the sign for a foreign stage.
size_t CProcessor::IndexOf(const CCalculation* stage) const {
    for (size_t i = 0; i < m_stages.size(); ++i)
        if (m_stages[i].get() == stage)
            return i;
    return m_stages.size();
}

CUnit* CProcessor::SuccessorOf(const CCalculation* stage) const {
    const size_t i = IndexOf(stage);
    return i < m_links.size() ? m_links[i] : nullptr;
}

// Takes ownership of the stage and puts it at the end of the row; null is ignored. The previous
// last stage now leads to it, and it leads to the next unit. The first stage is set to the front
// again, so a choice made by EnableCalculations has to be made anew.
void CProcessor::AddCalculation(CCalculation* stage) {
    if (!stage)
        return;
    std::unique_ptr<CCalculation> owned(stage);
    if (!m_stages.empty()) {
        SetLink(m_stages.size() - 1, stage);
        stage->SetPrev(m_stages.back().get());
    } else {
        stage->SetPrev(nullptr);
    }
    m_stages.push_back(std::move(owned));
    m_links.push_back(nullptr);
    // Comes after both push_back calls, because SetLink writes to the new entry of each list.
    SetLink(m_stages.size() - 1, m_pNext);
    m_pFirstCalc = m_stages.front().get();
}

// With no stages yet the unit is just remembered, and AddCalculation links to it later. With all
// stages bypassed there is no last stage in use, so the last one built gets the link.
void CProcessor::SetNextUnit(CUnit* next) {
    m_pNext = next;
    // The last stage in use delivers to the next unit.
    if (CCalculation* last = LastActiveCalc())
        SetLink(IndexOf(last), next);
    else if (!m_stages.empty() && m_NrActiveCalc == 0)
        SetLink(m_stages.size() - 1, next);
}

CCalculation* CProcessor::LastActiveCalc() const {
    if (!m_pFirstCalc)
        return nullptr;
    // Follow the links from the first stage in use over stages of this
    // processor.
    CCalculation* current = m_pFirstCalc;
    // The guard ends the walk even if the links ran in a circle.
    for (size_t guard = 0; guard <= m_stages.size(); ++guard) {
        auto* next = dynamic_cast<CCalculation*>(SuccessorOf(current));
        if (!next || IndexOf(next) == m_stages.size())
            return current;
        current = next;
    }
    return current;
}

// Restores the links to the order of building. It has to run before EnableCalculations is used
// again: that method just shortens links, so a stage skipped earlier would stay skipped although
// it is now enabled.
void CProcessor::ResetCalculationLinks() {
    for (size_t i = 0; i < m_stages.size(); ++i)
        SetLink(i, i + 1 < m_stages.size() ? static_cast<CUnit*>(m_stages[i + 1].get()) : m_pNext);
    m_pFirstCalc = m_stages.empty() ? nullptr : m_stages.front().get();
}

// Decides for each stage whether it is used and takes the others out of the row. Bypassed stages
// are cut out one by one: in A, B, C, D with B and C off, A first leads to C and then to D.
// Returns false when no stage is in use.
bool CProcessor::EnableCalculations(const unsigned char enable[32]) {
    m_NrActiveCalc = 0;
    m_pFirstCalc = nullptr;
    CCalculation* lastInUse = nullptr;
    for (size_t i = 0; i < m_stages.size(); ++i) {
        CCalculation* stage = m_stages[i].get();
        const int kind = stage->GetType();
        bool inUse = false;
        // These kinds frame or record the data and do not depend on the enable table.
        if (kind == eML || kind == eMB || kind == eWRI) {
            inUse = true;
        } else if (kind == -1) {
            m_pLog->Error(1027, "Processor", "Unhandled calculation type in EnableCalculations");
        } else if (kind < -4 || kind > 31) {
            m_pLog->Error(1032, "Processor", "Unhandled calculation type in EnableCalculations");
        } else {
            inUse = enable && enable[kind] != 0;
        }
        if (inUse) {
            stage->SetByPass(false);
            // The label starts the line; the verdict ends it.
            if (Logs(2) && kind >= 0)
                m_pLog->WriteLine(stage->StateLabel() + "Using calculation");
            ++m_NrActiveCalc;
            if (!m_pFirstCalc)
                m_pFirstCalc = stage;
            lastInUse = stage;
            continue;
        }
        stage->SetByPass(true);
        if (Logs(2))
            m_pLog->WriteLine(stage->StateLabel() + "Bypassing calculation");
        // Bypassed stages ahead of the first one in use need no new link, since the walk starts at
        // m_pFirstCalc, behind them.
        if (lastInUse) {
            // The links are as built: the stage in use leads to this one.
            if (!dynamic_cast<CCalculation*>(SuccessorOf(lastInUse))) {
                if (Logs(0))
                    m_pLog->WriteLine("Bypassing calculation");
                m_pLog->Error(908, "Calculation", "Could not bypass this calculation");
            }
            SetLink(IndexOf(lastInUse), m_links[i]);
        }
    }
    if (Logs(2))
        m_pLog->WriteLine("  Processor " + std::to_string(m_ID) + ", m_NrActiveCalc: " + std::to_string(m_NrActiveCalc));
    return m_pFirstCalc != nullptr;
}

// Sizes the processor's pool. A rigid one takes the count and size it is given; the others work
// theirs out from the widest line, the bit depth and the memory mode. The sums are made in 64 bits
// so that the check against INT32_MAX sees the true size before it is narrowed.
void CProcessor::InitBuffers(IScannerData* data, bool calc16Bit, int nrStartBuffers, int startBufferSize,
                             CSharedMemory* shared, int memoryMode) {
    m_BufferSystem.SetSharedMemory(shared);
    if (m_bRigid) {
        if (Logs(2)) {
            m_pLog->WriteLine("Processor::m_BufferSystem.Init(rigid=true)");
            m_pLog->WriteLine("CBufferSystem::Init, ID: " + std::to_string(m_BufferSystem.ID()));
        }
        m_BufferSystem.Init(false, nrStartBuffers, startBufferSize);
        return;
    }
    if (Logs(2))
        m_pLog->WriteLine("Processor::m_BufferSystem.Init(rigid=false)");
    // Bytes per sample, a factor in both sizes below.
    const int64_t b = calc16Bit ? 2 : 1;
    int64_t count = 20;
    if (ReadPipralIniFile("BUFFERING_SYSTEM", "OVERRULE", 0, false) == 1)
        count = ReadPipralIniInRange("BUFFERING_SYSTEM", "NR_INBETWEEN_BUFFERS", 20, kMinIniPoolBuffers,
                                     kMaxIniPoolBuffers);
    int64_t size = 0;
    switch (memoryMode) {
    case eRegular:
        // Three samples per pixel: 10000 pixels at 16 bit give 2 * 10000 * 3 = 60000 bytes.
        size = b * LargestLine(data) * 3;
        break;
    case eLight: {
        const int64_t f = data ? data->GetRestrictedDpiX() : 0;
        const int64_t d = data ? data->GetMaxDpiY() : 0;
        if (d <= 0)
            m_pLog->Error(460, "Processor", "Unhandled memory mode");
        const int64_t cams = data ? data->GetNrCam() : 0;
        // Scales the line by the ratio of the two resolutions and adds a fixed amount per camera.
        // With 10000 pixels at 8 bit, f = 600, d = 1200, 4 cameras and 5940 this is 15000 + 23760
        // = 38760 bytes.
        size = b * LargestLine(data) * f * 3 / d + b * cams * (data && data->UsesPatchLGO() ? 1512 : 5940);
        break;
    }
    case eZero:
        count = 0;
        size = 0;
        break;
    default:
        m_pLog->Error(460, "Processor", "Unhandled memory mode");
    }
    if (size > INT32_MAX)
        m_pLog->Error(460, "Processor", "In-between buffer too large");
    if (Logs(2)) {
        m_pLog->WriteLine("InbetweenBuffers, Nr Of Buffers : " + std::to_string(count) +
                          ", BufferSize : " + std::to_string(size));
        m_pLog->WriteLine("CBufferSystem::Init, ID: " + std::to_string(m_BufferSystem.ID()));
    }
    m_BufferSystem.Init(calc16Bit, static_cast<int>(count), static_cast<int>(size));
}

// Walks the stages in use and tells each whether its input, its calculation and its output are 16
// bit. active16Bit belongs to the caller and is carried from one processor to the next, so the
// processors must be handled in chain order. With calc16Bit off all three stay false.
void CProcessor::SetupCalculations(IScannerData* data, bool input16Bit, bool calc16Bit, bool& active16Bit,
                                   int calcMode, bool output16Bit, int memoryMode, bool onlyBitModes) {
    if (input16Bit && !calc16Bit)
        m_pLog->Error(504, "Processor", "Calculation 8 bit, but input/output 16 bit: not possible");
    bool currentInput = input16Bit;
    CCalculation* stage = m_pFirstCalc;
    for (size_t guard = 0; stage && guard < m_stages.size(); ++guard) {
        const int kind = stage->GetType();
        bool in = false, calc = false, out = false;
        if (calc16Bit) {
            if (kind == -1 || kind < -4 || kind > 31)
                m_pLog->Error(628, "Processor", "Unhandled calculation type");
            switch (kind) {
            case 2:
            case 3:
            case 6:
            case 7:
                // The first of these kinds lifts 8 bit data to 16: it reads 8, calculates and
                // writes 16. Later ones find active16Bit set and read 16. With 8 bit input, kind 2
                // followed by kind 3 gives in = false and then in = true.
                if (!active16Bit && !currentInput) {
                    in = false;
                    active16Bit = true;
                } else {
                    in = true;
                }
                calc = out = true;
                break;
            case eML:
                in = currentInput;
                calc = out = currentInput;
                active16Bit = currentInput;
                break;
            case 24:
                // Here the depth may drop again: with 16 bit data and an 8 bit output wanted, in
                // and calc are true and out is false, and the stages after it work in 8 bit.
                if (active16Bit) {
                    in = calc = true;
                    out = output16Bit;
                } else {
                    in = calc = out = false;
                }
                active16Bit = out;
                break;
            case 31:
                in = currentInput;
                calc = currentInput;  // unchanged: the splitter passes data on as it comes
                out = currentInput;
                break;
            default:
                in = calc = out = active16Bit;
                break;
            }
        }
        currentInput = in;
        // The calculation mode is passed on to stages that read or calculate in 16 bit; pure 8 bit
        // stages get 0.
        stage->Init(data, in, calc, out, (in || calc) ? calcMode : 0, onlyBitModes, memoryMode);
        stage = dynamic_cast<CCalculation*>(SuccessorOf(stage));
    }
}

// A positive n limits the scan to n lines and shrinks the pool to one buffer, after saving its
// count. Zero or less restores the saved count and lifts the limit.
void CProcessor::SetMaxNrLines(int n) {
    if (n <= 0) {
        if (m_BufferSystem.SavedNrBuffers() > 0)
            m_BufferSystem.SetSize(m_BufferSystem.SavedNrBuffers(), m_BufferSystem.BufferSize());
    } else {
        m_BufferSystem.SetSavedNrBuffers(m_BufferSystem.NrBuffers());
        m_BufferSystem.SetSize(1, m_BufferSystem.BufferSize());
    }
    for (auto& s : m_stages) {
        if (auto* first = dynamic_cast<CCalcMakeLines*>(s.get())) {
            first->SetMaxNrLines(n <= 0 ? -1 : n);
            if (Logs(2))
                m_pLog->WriteLine("CCalcMakeLines, m_MaxNrLines : " + std::to_string(n <= 0 ? -1 : n));
        } else if (auto* last = dynamic_cast<CCalcMakeBuffers*>(s.get())) {
            const int perLine = last->OutputParameters().bytesPerLine;
            const int lines = n <= 0 ? 200 : n;
            // The limit in bytes follows from the stage's current line length, so its output
            // parameters must be known by now. At 3000 bytes per line the default of 200 lines
            // gives 600000.
            last->SetMaxSize(lines * perLine);
            if (Logs(2))
                m_pLog->WriteLine("CCalcMakeBuffers, MaxNrLines : " + std::to_string(lines) +
                                  ", m_MaxSize : " + std::to_string(lines * perLine));
        }
    }
}

void CProcessor::ReturnBlocks() {
    m_BufferSystem.ReturnBlocks();
    for (const auto& stage : m_stages)
        stage->ReturnBlocks();
}

// Makes the first stage that is not bypassed the one that reads this processor's pool. The owner
// is cleared on all stages first, so a stage that was the entry of an earlier scan does not go on
// reading here. Without such a stage m_pEntry stays null.
void CProcessor::ChooseEntry() {
    m_pEntry = nullptr;
    for (const auto& stage : m_stages)
        stage->SetInputOwner(nullptr);
    CCalculation* c = m_pFirstCalc;
    for (size_t guard = 0; c && guard < m_stages.size(); ++guard) {
        if (!c->IsByPassed()) {
            m_pEntry = c;
            // The entry reads this processor's own buffers.
            c->SetInputOwner(this);
            return;
        }
        c = dynamic_cast<CCalculation*>(SuccessorOf(c));
    }
}

// Readies pool and stages before Start; 0 means success. A processor without active stages hands
// the call to the next unit, so the chain behind it is still set up.
int CProcessor::SetupForScan(CImPar& imPar, CLineMask* lineMask) {
    if (m_NrActiveCalc <= 0) {
        m_pEntry = nullptr;
        return m_pNext ? m_pNext->SetupForScan(imPar, lineMask) : 0;
    }
    // Both undo an earlier RequestStop: the flag would end the new loop at its first buffer, and
    // the pool was aborted.
    m_stopping = false;
    m_BufferSystem.Reset();
    const int pool = m_BufferSystem.SetupForScan(imPar, lineMask);
    ChooseEntry();
    if (pool != 0)
        return pool;
    return m_pEntry ? m_pEntry->SetupForScan(imPar, lineMask) : 0;
}

// Unlike SetupForScan this does not pass the call to the next unit when no stage is active; CSWS
// calls it on each active processor itself.
int CProcessor::QuickSetupForScan() {
    if (Logs(2)) {
        m_pLog->WriteLine("Processor::m_BufferSystem->QuickSetupForScan");
        m_pLog->WriteLine("CProcessor::QuickSetupForScan");
    }
    m_stopping = false;
    m_BufferSystem.Reset();
    const int pool = m_BufferSystem.QuickSetupForScan();
    if (m_NrActiveCalc <= 0)
        return pool;
    ChooseEntry();
    if (pool != 0 || !m_pEntry)
        return pool;
    return m_pEntry->QuickSetupForScan();
}

int CProcessor::SetOddEvenPixels(int type, unsigned char* list, int length) {
    if (Logs(2)) {
        m_pLog->WriteLine("Processor::m_BufferSystem->SetOddEvenPixels");
        m_pLog->WriteLine("CProcessor::SetOddEvenPixels");
    }
    const int pool = m_BufferSystem.SetOddEvenPixels(type, list, length);
    if (m_NrActiveCalc <= 0 || !m_pFirstCalc)
        return pool;
    if (Logs(2))
        m_pLog->WriteLine("Processor::m_pFirstCalc->SetOddEvenPixels");
    // The stage is told even if the pool reported an error; the pool's error is the one returned.
    const int first = m_pFirstCalc->SetOddEvenPixels(type, list, length);
    return pool != 0 ? pool : first;
}

void CProcessor::LogState() {
    if (Logs(2))
        m_pLog->WriteLine("Processor : " + std::to_string(m_ID));
    m_BufferSystem.LogState();
    if (!m_pFirstCalc)
        m_pLog->Error(677, "Processor", "no first calculation in vad");
    m_pFirstCalc->LogState();
}

// Starts the reading loop unless one still runs or no stage is active. The scan setup must have
// chosen the entry stage before, since the loop calls it without a check.
void CProcessor::Start() {
    m_startFailed = false;
    if (m_thread.IsRunning()) {
        if (Logs(2))
            m_pLog->WriteLine("Warning: Processor::Start, previous thread still running, SHOULD NEVER OCCUR (m_ID " +
                              std::to_string(m_ID) + ")");
        return;
    }
    if (m_NrActiveCalc <= 0)
        return;
    m_stopping = false;
    if (!m_thread.Start([this] { ReadAndProcess(); }, "VAD.Proc." + std::to_string(m_ID))) {
        m_startFailed = true;
        if (Logs(2))
            m_pLog->WriteLine("Processor: " + std::to_string(m_ID) + " thread start failed");
        // The reader must not wait for a scan that never comes.
        try {
            DeliverErrorBuffer();
        } catch (...) {
        }
    }
}

// Waits in two steps: for m_stopWaitMs after the request, then without limit. Giving up is no
// option, as the thread still uses the stages and the pool. The result is true on each path.
bool CProcessor::Stop() {
    if (Logs(2))
        m_pLog->WriteLine("About to stop processor: " + std::to_string(m_ID));
    if (!m_thread.IsRunning()) {
        if (Logs(2))
            m_pLog->WriteLine("The processor was already stopped nicely");
        return true;
    }
    // A thread that still waits on its pool ends once the waits are released.
    RequestStop();
    if (m_thread.WaitEnd(m_stopWaitMs)) {
        if (Logs(2))
            m_pLog->WriteLine("The processor was able to stop nicely after TryUnlock");
        return true;
    }
    if (Logs(0)) {
        m_pLog->WriteLine("Warning: A hard stop (kill of a processing thread) is needed, SHOULD NEVER OCCUR");
        m_pLog->WriteLine("Warning: A hard stop (kill of a processing thread) was needed, SHOULD NEVER OCCUR");
    }
    // A stage still holds the thread (waiting on a later pool): the owner
    // must release the later pools; nothing of this processor may be freed
    // before the thread has ended.
    m_pLog->WriteLine("Error: processor thread " + std::to_string(m_ID) + " did not end within " +
                      std::to_string(m_stopWaitMs) + " ms, waiting for it");
    m_thread.WaitEnd(UINT32_MAX);
    return true;
}

void CProcessor::RequestStop() {
    if (!m_thread.IsRunning())
        return;
    // Every wait of the thread on its own pool comes back; the thread ends
    // without handing on anything more.
    m_stopping = true;
    m_BufferSystem.Abort();
}

// Sends an empty last buffer with the error code through the first stage, so that the end of the
// scan travels the normal path to the reader. Without a first stage or a free buffer nothing is
// sent.
void CProcessor::DeliverErrorBuffer() {
    CCalculation* target = m_pFirstCalc;
    if (!target)
        return;
    tBuffer* b = target->AllocateWriteBuffer();
    if (!b)
        return;
    b->bLastBuffer = true;
    b->lNrUsed = 0;
    b->ReturnVal = 2;
    b->ErrVal = ProcessorErrorCode();
    target->SubmitWriteBuffer();
    target->Process(b);
}

void CProcessor::ReadAndProcess() {
    if (Logs(2))
        m_pLog->WriteLine("Processor " + std::to_string(m_ID) + " STARTED");
    m_bEndOfScan = false;
    try {
        while (!m_bEndOfScan) {
            tBuffer* b = m_BufferSystem.AllocateReadBuffer(0);
            if (!b || m_stopping)
                break;  // stopped: the pool's waits were released
            // Taken before the stages run, so the end of the loop does not depend on what they do
            // with the buffer.
            m_bEndOfScan = b->bLastBuffer;
            m_pEntry->Process(b);
            // The buffer goes back after Process has returned, because the stages read from it
            // until then.
            m_BufferSystem.SubmitReadBuffer();
        }
    } catch (...) {
        if (Logs(0))
            m_pLog->WriteLine("ERROR IN PROCESSOR (start) " + std::to_string(m_ID) + ", in ReadAndProcess");
        try {
            DeliverErrorBuffer();
            if (Logs(0))
                m_pLog->WriteLine("ERROR IN PROCESSOR (end) " + std::to_string(m_ID) + ", in ReadAndProcess");
        } catch (...) {
            // Nothing may escape from here: an exception that leaves the function of a std::thread
            // ends the whole process.
            try {
                m_pLog->Error(319, "Processor",
                              "ERROR : EXCEPTION AGAIN IN ReadAndProcess, client application will probably never "
                              "receive data, and seem to be hanging !!! Is a programming error in sw-scanner.");
            } catch (...) {
            }
        }
    }
    if (Logs(2))
        m_pLog->WriteLine("Processor " + std::to_string(m_ID) + " STOPPED");
    m_bEndOfScan = false;
}
