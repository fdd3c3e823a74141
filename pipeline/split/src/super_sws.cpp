/*
 * Runs one scan through several parallel chains: a splitter chain takes the client's lines and
 * deals them out, and one pipe chain per entry of the scanner data collection processes its share.
 * CSuperSWScanner holds both and forwards calls, some to the splitter and the pipes, some to the
 * pipes alone. Input enters through the splitter's write buffers, and results are read per pipe,
 * chosen by the reader number. AddProcessorsAndCalculations comes first, since it creates the
 * splitter stage and links it to the pipes; SetBufferSize, InitFromCollection, the per-scan set-up
 * and Start follow. The output count and the mask decide which pipes take part.
 */
#include "pipeline/split/super_sws.h"

#include <cstdio>

#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/log.h"
#include "pipeline/base/utilities.h"

namespace {

// The pipeline's answer to a scan window it can not take (as for a window
// that could not be adapted); the client gets an invalid-field condition.
constexpr int kWindowRefused = 9730;

// Gives the line width in pixels from which the constructor sizes the buffers. CScannerData is
// asked for its maximum, other implementations for the sum of their total pixels, and null counts
// as 0 so that an empty collection can still be constructed.
int64_t LargestLineOfSet(IScannerData* data) {
    if (!data)
        return 0;
    if (auto* d = dynamic_cast<pipral::CScannerData*>(data))
        return d->GetMaxTotalPixels();
    return data->GetSumOfTotalPixels();
}

}  // namespace

// The counter belongs to the caller and is shared by the pipes, so processor numbers run on from
// one pipe to the next: with one processor per pipe, pipe 0 holds processor 0 and pipe 1 processor
// 1.
CSWSPipe::CSWSPipe(IScannerData* data, uint64_t sharedMemorySize, const char* name, CLog* log, int* scanNumber,
                   int index, int* processorCounter)
    : CSWS(data, sharedMemorySize, name, log, scanNumber, index) {
    SetProcessorCounter(processorCounter);
    SetErrorSource("VADPipe", 25, 29, 215);
    // The splitter writes and the super chain reads by pipe: the copying path.
    SetPassThroughAllowed(false);
}

CSWSSplitter::CSWSSplitter(IScannerData* data, uint64_t sharedMemorySize, const char* name, CLog* log,
                           int* scanNumber)
    : CSWS(data, sharedMemorySize, name, log, scanNumber, 1) {
    SetPassThroughAllowed(false);
}

// Both arguments are ignored: the splitter chain is one processor with one stage, whatever the
// pipes are given. The stage is handed to the processor, and m_pSplitter keeps a plain pointer to
// it for later calls.
int CSWSSplitter::AddProcessorsAndCalculations(int, unsigned char*) {
    CProcessor* p = NewProcessor(m_name + "_", 0);
    m_pSplitter = new CCalcSplitter(m_pLog);
    p->AddCalculation(m_pSplitter);
    return 1;
}

// Builds the chains without any processors yet. The splitter and the buffer limit use the first
// entry of the collection, while each pipe gets its own entry. An empty collection gives null data
// and no pipes.
CSuperSWScanner::CSuperSWScanner(const std::vector<IScannerData*>& collection, uint64_t sharedMemorySize,
                                 const char* name, CLog* log, int* scanNumber)
    : CSWS(collection.empty() ? nullptr : collection.front(), sharedMemorySize, (std::string(name) + "_Super").c_str(),
           log, scanNumber, 0),
      m_splitter(collection.empty() ? nullptr : collection.front(), sharedMemorySize,
                 (std::string(name) + "_Splitter").c_str(), log, scanNumber) {
    SetPassThroughAllowed(false);
    // The logs are made before the pipes because each pipe is given a plain pointer to its own
    // log. Without a library log the name is empty and the pipe's log stays unopened.
    for (size_t j = 0; j < collection.size(); ++j) {
        auto pipeLog = std::make_unique<CLog>();
        const std::string logName = PipeLogName(g_PipralLog.FileName(), static_cast<int>(j));
        if (!logName.empty())
            pipeLog->Open(logName, false);
        m_pipeLogs.push_back(std::move(pipeLog));
    }
    for (size_t j = 0; j < collection.size(); ++j) {
        // One character is appended for the index, so the second pipe of "Split" is named
        // "Split_Pipe1".
        const std::string pipeName = std::string(name) + "_Pipe" + static_cast<char>('0' + static_cast<int>(j));
        m_pipes.push_back(std::make_unique<CSWSPipe>(collection[j], sharedMemorySize, pipeName.c_str(), m_pipeLogs[j].get(),
                                                     scanNumber, static_cast<int>(j), &m_processorCounter));
    }
    // Bytes per line the pipes' buffers hold: the first set's cameras at
    // their widest, three channels of two bytes, padded.
    const int64_t pixels = LargestLineOfSet(collection.empty() ? nullptr : collection.front());
    // The width is padded with the largest alignment and minimum padding that CheckMaxBytesPerLine
    // accepts, and only then turned into bytes. A padded width of 100 pixels would give 100 * 3 *
    // 2 = 600 bytes.
    const int64_t padded = AdjustForPaddingPerLine(MaxPaddingAlignment, MaxMinimumPadding, static_cast<int>(pixels),
                                                   MaxChannelsPerPixel, MaxBytesPerChannel);
    m_maxBytesPerLine = padded * MaxChannelsPerPixel * MaxBytesPerChannel;
}

// The threads have to end before the pipes go, because the splitter writes into them. After an
// explicit Stop this is a second call, so Stop must bear being repeated.
CSuperSWScanner::~CSuperSWScanner() {
    Stop();
    m_pipes.clear();  // before their logs
}

// Puts "_VAD" and the pipe's digit before the last underscore, which keeps the tail of the library
// log's name: "/logs/Pipral_2026.log" with j = 1 gives "/logs/Pipral_VAD1_2026.log". Without an
// underscore the insert goes at the end, so "run.log" with j = 0 gives "run.log_VAD0".
std::string CSuperSWScanner::PipeLogName(const std::string& libraryLog, int j) {
    if (libraryLog.empty())
        return {};
    const size_t underscore = libraryLog.rfind('_');
    const std::string insert = std::string("_VAD") + static_cast<char>('0' + j);
    if (underscore == std::string::npos)
        return libraryLog + insert;
    return libraryLog.substr(0, underscore) + insert + libraryLog.substr(underscore);
}

// Returns the sum of what the pipes report; the splitter's own processor is not counted in it.
int CSuperSWScanner::AddProcessorsAndCalculations(int nrProcessors, unsigned char addList[32]) {
    // This creates the splitter stage, so it has to come before the Splitter() calls below.
    m_splitter.AddProcessorsAndCalculations(1, addList);
    // The position in this list is the pipe's index, which is also its bit in the mask and its
    // reader number.
    std::vector<CSWSBase*> outputs;
    for (auto& p : m_pipes)
        outputs.push_back(p.get());
    m_splitter.Splitter()->SetOutputs(outputs);
    // Splitting starts switched off, with the stored count and mask; a later SetSplitMode turns it
    // on.
    m_splitter.Splitter()->SetSplitMode(false, m_nrOutputs, m_mask);
    int sum = 0;
    for (auto& p : m_pipes) {
        p->SetRunRecord(m_pRunRecord);
        sum += p->AddProcessorsAndCalculations(nrProcessors, addList);
    }
    return sum;
}

// The second argument is ignored. The line size comes from the limit worked out in the
// constructor, capped at INT32_MAX before it is narrowed to int.
void CSuperSWScanner::SetBufferSize(int size, int) {
    const int perLine = static_cast<int>(std::min<int64_t>(m_maxBytesPerLine, INT32_MAX));
    m_splitter.SetBufferSize(size, perLine);
    for (auto& p : m_pipes)
        p->SetBufferSize(size, perLine);
}

// One data object is not enough for a chain with one per pipe, so this form logs and throws;
// InitFromCollection takes its place.
void CSuperSWScanner::Init(IScannerData*, bool, bool, int, bool, const unsigned char*, int) {
    g_PipralLog.WriteLine("don't call this!!");
    throw CPipralError("don't call this!!");
}

// Pairs pipe j with entry j of the collection; if the collection is shorter than the number of
// pipes, the surplus pipes get null data. Above log level 2 the buffers, processors and stages of
// all chains are then listed in the log.
void CSuperSWScanner::InitFromCollection(const std::vector<IScannerData*>& collection, bool input16Bit, bool calc16Bit,
                                         int calcMode, bool output16Bit, const unsigned char* addList, int memoryMode) {
    m_splitter.Init(collection.empty() ? nullptr : collection.front(), input16Bit, calc16Bit, calcMode, output16Bit,
                    addList, memoryMode);
    for (size_t j = 0; j < m_pipes.size(); ++j)
        m_pipes[j]->Init(j < collection.size() ? collection[j] : nullptr, input16Bit, calc16Bit, calcMode, output16Bit,
                         addList, memoryMode);
    if (g_LogLevel <= 2)
        return;
    m_pLog->WriteLine("SuperVAD Procs and Buffers");
    const auto overview = [&](CSWS& chain, const std::string& title) {
        CBufferSystem& end = chain.EndPool();
        m_pLog->WriteLine(title + " Buffer(" + std::to_string(end.ID()) + "," + end.NamePrefix() + ") n=" +
                          std::to_string(end.NrBuffers()) + " size=" + std::to_string(end.BufferSize()));
        for (const auto& p : chain.Processors()) {
            CBufferSystem& pool = p->BufferSystem();
            m_pLog->WriteLine("  Processor(" + std::to_string(p->ID()) + ") Buffer(" + std::to_string(pool.ID()) + "," +
                              pool.NamePrefix() + ") n=" + std::to_string(pool.NrBuffers()) +
                              " size=" + std::to_string(pool.BufferSize()));
            for (const auto& c : p->Calculations()) {
                const int kind = c->GetType();
                std::string name = "unknown!!";
                // Just these type numbers are passed to ConvertCalcToString; others, such as -1 or
                // 32, are logged as "unknown!!". If the lookup throws, that text stays too, so a
                // missing name does not break the initialisation.
                if ((kind >= -4 && kind <= 31 && kind != -1) || kind == 33 || kind == 34) {
                    try {
                        name = ConvertCalcToString(kind);
                    } catch (...) {
                    }
                }
                m_pLog->WriteLine("   Calc(" + std::to_string(kind) + "," + name + ")");
            }
        }
    };
    overview(m_splitter, "Splitter");
    for (size_t j = 0; j < m_pipes.size(); ++j)
        overview(*m_pipes[j], "Pipe " + std::to_string(j));
}

// Lists each chain's end pool and then the pool of each of its processors, with their write and
// read positions, which helps to find the place where a scan is held up.
void CSuperSWScanner::LogBufferState() {
    m_pLog->WriteLine("SuperVAD Buffer state");
    const auto state = [&](const std::string& head, CBufferSystem& b) {
        m_pLog->WriteLine(head + " Buffer(" + std::to_string(b.ID()) + "," + b.NamePrefix() + ") n " +
                          std::to_string(b.NrBuffers()) + " size " + std::to_string(b.BufferSize()) + " curWrite " +
                          std::to_string(b.CurrentWrite()) + " lastWrite " + std::to_string(b.LastWriteNr()) +
                          " curDif " + std::to_string(b.FillDifference()) + " curRead " +
                          std::to_string(b.CurrentRead()) + " lastRead " + std::to_string(b.LastReadNr()));
    };
    const auto chain = [&](CSWS& c, const std::string& title) {
        state(title, c.EndPool());
        for (const auto& p : c.Processors())
            state("  Processor(" + std::to_string(p->ID()) + ")", p->BufferSystem());
    };
    chain(m_splitter, "Splitter");
    for (size_t j = 0; j < m_pipes.size(); ++j)
        chain(*m_pipes[j], "Pipe " + std::to_string(j));
}

void CSuperSWScanner::ResetCalculationLinks() {
    m_splitter.ResetCalculationLinks();
    for (auto& p : m_pipes)
        p->ResetCalculationLinks();
}

void CSuperSWScanner::SetupCalculations(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, void* unused,
                                        int memoryMode) {
    m_splitter.SetupCalculations(input16Bit, calc16Bit, calcMode, output16Bit, unused, memoryMode);
    for (auto& p : m_pipes)
        p->SetupCalculations(input16Bit, calc16Bit, calcMode, output16Bit, unused, memoryMode);
}

// The caller's list goes to the pipes alone, and the splitter gets one with just eSPLIT set. Pipes
// from m_nrOutputs on are not touched, so SetSplitMode has to be called earlier: with splitting
// off the count is 1 and pipe 0 alone is enabled. The mask is not looked at here.
void CSuperSWScanner::EnableCalculations(const unsigned char enable[32]) {
    unsigned char splitterList[32] = {};
    splitterList[eSPLIT] = 1;
    m_splitter.EnableCalculations(splitterList);
    for (size_t i = 0; i < m_pipes.size() && static_cast<int>(i) < m_nrOutputs; ++i)
        m_pipes[i]->EnableCalculations(enable);
}

// Compares the window with the limits the constructor sized the buffers for. A breach is logged
// and the check goes on, so one call reports all of them.
bool CSuperSWScanner::CheckMaxBytesPerLine(const CImPar& p) {
    bool ok = true;
    const char* where = "ERROR: CSuperSWScanner::CheckMaxBytesPerLine";
    const auto line = [&](const char* what, long long value, const char* limitName, long long limit) {
        char text[256];
        std::snprintf(text, sizeof text, "%s - %s (%lld) > %s (%lld)", where, what, value, limitName, limit);
        m_pLog->WriteLine(text);
        ok = false;
    };
    if (p.colorsPerPixel > MaxChannelsPerPixel)
        line("pPars->colorsPerPixel", p.colorsPerPixel, "MaxChannelsPerPixel", MaxChannelsPerPixel);
    if (p.factor8Bit > MaxBytesPerChannel)
        line("pPars->factor8Bit", p.factor8Bit, "MaxBytesPerChannel", MaxBytesPerChannel);
    if (CCalcSplitter* s = m_splitter.Splitter()) {
        // Left and right are added first because the limit covers both sides of the line together:
        // 8 on each side is compared as 16.
        const int alignment = s->GetPaddingAlignment(pipral::ePadding0, pipral::eLeft) + s->GetPaddingAlignment(pipral::ePadding0, pipral::eRight);
        const int minimum = s->GetMinimumPadding(pipral::ePadding0, pipral::eLeft) + s->GetMinimumPadding(pipral::ePadding0, pipral::eRight);
        if (alignment > MaxPaddingAlignment)
            line("PaddingAlignment", alignment, "MaxPaddingAlignment", MaxPaddingAlignment);
        if (minimum > MaxMinimumPadding)
            line("MinimumPadding", minimum, "MaxMinimumPadding", MaxMinimumPadding);
    }
    // The line itself must fit the pipes' buffers.
    if (static_cast<int64_t>(p.bytesPerLine) > m_maxBytesPerLine)
        line("bytesPerLine", p.bytesPerLine, "MaxBytesPerLine", m_maxBytesPerLine);
    return ok;
}

// Sets up the splitter and the active pipes, each pipe with its own file name. The limits are
// checked before any chain is touched, so a refused window changes nothing here. A later failure
// does not end the work: the remaining pipes are still set up, and the first non-zero result is
// returned.
int CSuperSWScanner::SetupForScan(CImPar& imPar, CLineMask* lineMask) {
    if (!CheckMaxBytesPerLine(imPar))
        return kWindowRefused;
    int result = m_splitter.SetupForScan(imPar, lineMask);
    // File names: "<folder>name0|name1|..." or one name.
    const std::u16string path(imPar.filepath);
    std::u16string prefix;
    std::vector<std::u16string> names;
    const size_t bar = path.find(u'|');
    if (bar == std::u16string::npos) {
        const size_t slash = path.find_last_of(u"\\/");
        prefix = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
        names.push_back(slash == std::u16string::npos ? path : path.substr(slash + 1));
    } else {
        // The folder is looked for before the first bar and then put in front of every name, so
        // the later names need no folder of their own.
        const std::u16string head = path.substr(0, bar);
        const size_t slash = head.find_last_of(u"\\/");
        prefix = slash == std::u16string::npos ? u"" : head.substr(0, slash + 1);
        size_t pos = slash == std::u16string::npos ? 0 : slash + 1;
        // A name counts when a bar closes it, and an empty name ends the list.
        // "/scans/a.tif|b.tif|" gives the folder "/scans/" with a.tif and b.tif; text after the
        // last bar is not taken as a name.
        for (;;) {
            const size_t end = path.find(u'|', pos);
            if (end == std::u16string::npos)
                break;
            const std::u16string name = path.substr(pos, end - pos);
            if (name.empty())
                break;
            names.push_back(name);
            pos = end + 1;
        }
    }
    size_t next = 0;
    // i runs over all pipes but next counts the active ones, so a switched-off pipe uses up no
    // name: with pipe 0 off, pipe 1 takes the first.
    for (size_t i = 0; i < m_pipes.size(); ++i) {
        if (!Active(i))
            continue;
        // More pipes than names: the remaining pipes keep the last name.
        const std::u16string name = names.empty() ? u"" : names[std::min(next, names.size() - 1)];
        ++next;
        const std::u16string full = (prefix + name).substr(0, 399);
        CImPar pars = imPar;
        // The array still holds the client's whole path. Clearing it first keeps the rest of a
        // longer old path from showing behind the new one.
        std::fill(std::begin(pars.filepath), std::end(pars.filepath), u'\0');
        std::copy(full.begin(), full.end(), pars.filepath);
        const int r = m_pipes[i]->SetupForScan(pars, lineMask);
        if (result == 0)
            result = r;
    }
    return result;
}

void CSuperSWScanner::SetMaxNrLines(int n) {
    m_splitter.SetMaxNrLines(n);
    for (auto& p : m_pipes)
        p->SetMaxNrLines(n);
}

// As in SetupForScan, a failure does not keep the other active pipes from being set up, and the
// first non-zero result is returned.
int CSuperSWScanner::QuickSetupForScan() {
    int result = m_splitter.QuickSetupForScan();
    for (size_t i = 0; i < m_pipes.size(); ++i)
        if (Active(i)) {
            const int r = m_pipes[i]->QuickSetupForScan();
            if (result == 0)
                result = r;
        }
    return result;
}

// The pipes start first, so that they are running when the splitter begins to hand them lines.
// Switched-off pipes are not started.
void CSuperSWScanner::Start() {
    for (size_t i = 0; i < m_pipes.size(); ++i)
        if (Active(i))
            m_pipes[i]->Start();
    m_splitter.Start();
}

bool CSuperSWScanner::Stop() {
    // The splitter may wait on a pipe's pool and a pipe on its reader: every
    // wait is released before any thread is awaited.
    m_splitter.RequestStop();
    for (auto& p : m_pipes)
        p->RequestStop();
    // The splitter is awaited before the pipes because it writes into them; once it has ended, no
    // new lines reach them.
    bool result = m_splitter.Stop();
    for (size_t i = 0; i < m_pipes.size(); ++i)
        if (Active(i))
            result = m_pipes[i]->Stop();
    return result;
}

// Switched-off pipes are asked as well; they were not started and so do not hold up the answer.
bool CSuperSWScanner::IsIdle() {
    for (auto& p : m_pipes)
        if (!p->IsIdle())
            return false;
    return m_splitter.IsIdle();
}

tBuffer* CSuperSWScanner::AllocateWriteBuffer() { return m_splitter.AllocateWriteBuffer(); }
void CSuperSWScanner::SubmitWriteBuffer() { m_splitter.SubmitWriteBuffer(); }

// The low 16 bits of reader choose the pipe, whose own reader is then 0: both 1 and 0x10001 read
// from pipe 1. An index beyond the pipes gives null.
tBuffer* CSuperSWScanner::AllocateReadBuffer(int reader) {
    const size_t i = static_cast<size_t>(reader & 0xFFFF);
    return i < m_pipes.size() ? m_pipes[i]->AllocateReadBuffer(0) : nullptr;
}

// Needs the same reader number as the AllocateReadBuffer call it answers, or the submit would go
// to another pipe. An index beyond the pipes is ignored.
void CSuperSWScanner::SubmitReadBuffer(int bytesRead, int reader) {
    const size_t i = static_cast<size_t>(reader & 0xFFFF);
    if (i < m_pipes.size())
        m_pipes[i]->SubmitReadBuffer(bytesRead, 0);
}

void CSuperSWScanner::SetBypassAll(bool on) {
    for (auto& p : m_pipes)
        p->SetBypassAll(on);
}

void CSuperSWScanner::ResetBuffers() {
    m_splitter.ResetBuffers();
    for (auto& p : m_pipes)
        p->ResetBuffers();
}

// The count is 1 with splitting off and at least 1 with it on. A set bit in the mask switches off
// the pipe with that index, so mask 2 switches off pipe 1. Before the splitter stage exists the
// values are just stored.
void CSuperSWScanner::SetSplitMode(bool split, int nrOutputs, int mask) {
    m_mask = mask;
    m_nrOutputs = split ? std::max(nrOutputs, 1) : 1;
    if (m_splitter.Splitter())
        m_splitter.Splitter()->SetSplitMode(split, m_nrOutputs, mask);
}

void CSuperSWScanner::SetScanPhysicalWidthAndDpiAllowed(bool allowed) {
    for (auto& p : m_pipes)
        p->SetScanPhysicalWidthAndDpiAllowed(allowed);
}

// The first active pipe answers for all of them. If none is active pipe 0 is asked, and without
// any pipes the caller gets a default CImPar.
void CSuperSWScanner::GetOutputParameters(CImPar& out) {
    for (size_t i = 0; i < m_pipes.size(); ++i)
        if (Active(i)) {
            m_pipes[i]->GetOutputParameters(out);
            return;
        }
    if (!m_pipes.empty())
        m_pipes.front()->GetOutputParameters(out);
    else
        out = CImPar();
}

void CSuperSWScanner::GetInputParameters(CImPar& out) { m_splitter.GetInputParameters(out); }

void CSuperSWScanner::SetScanStartInfo(const unsigned char* record) {
    m_splitter.SetScanStartInfo(record);
    for (auto& p : m_pipes)
        p->SetScanStartInfo(record);
}

void CSuperSWScanner::Notify(int notification) {
    for (auto& p : m_pipes)
        p->Notify(notification);
}

void CSuperSWScanner::SetGammaBuffer(const unsigned char* table, int length, int precision) {
    // The banner in the pipeline log (this chain has no gamma stage), then
    // every pipe (each with its banner in its own log).
    CSWS::SetGammaBuffer(table, length, precision);
    for (auto& p : m_pipes)
        p->SetGammaBuffer(table, length, precision);
}

// The mask is not consulted here, nor for the gamma table and the black correction: a switched-off
// pipe receives the values as well.
void CSuperSWScanner::SetBlurring(int blurring) {
    for (auto& p : m_pipes)
        p->SetBlurring(blurring);
}

void CSuperSWScanner::SetBlackCorrectionValues(const std::vector<float>& values) {
    for (auto& p : m_pipes)
        p->SetBlackCorrectionValues(values);
}

void CSuperSWScanner::DoPerformanceTest(bool parallel) {
    g_PipralLog.WriteLine("WARNING: DoPerformanceTest currently only supports running on software scanner 0");
    if (!m_pipes.empty())
        m_pipes.front()->DoPerformanceTest(parallel);
}

double CSuperSWScanner::GetNrPerformanceSeconds(double& earliestStart, double& latestEnd) {
    g_PipralLog.WriteLine("WARNING: GetNrPerformanceSeconds currently only supports running on software scanner 0");
    // Both times are zeroed first, so that without pipes the caller gets defined values in them
    // too.
    earliestStart = latestEnd = 0;
    return m_pipes.empty() ? 0 : m_pipes.front()->GetNrPerformanceSeconds(earliestStart, latestEnd);
}

void CSuperSWScanner::PrintPerformanceTest(double totalSeconds) {
    g_PipralLog.WriteLine("WARNING: PrintPerformanceTest currently only supports running on software scanner 0");
    if (!m_pipes.empty())
        m_pipes.front()->PrintPerformanceTest(totalSeconds);
}

// The splitter needs the values as well: it pads the lines it hands on, and CheckMaxBytesPerLine
// reads them back from it when the next scan is set up.
void CSuperSWScanner::SetPaddingAlignment(int type, int side, int value) {
    m_splitter.SetPaddingAlignment(type, side, value);
    for (auto& p : m_pipes)
        p->SetPaddingAlignment(type, side, value);
}

void CSuperSWScanner::SetMinimumPadding(int type, int side, int value) {
    m_splitter.SetMinimumPadding(type, side, value);
    for (auto& p : m_pipes)
        p->SetMinimumPadding(type, side, value);
}
