/*
 * Builds and runs a chain of processors between a writer and a reader. Data enters the first
 * processor's pool, passes from processor to processor, each with a thread of its own, and ends in
 * this object's end pool, where the reader takes it in portions. The chain is built once from a
 * list of wanted kinds and the ini file; Init sizes the pools, after which links, bit depths and
 * scan setup are prepared before Start. If just the line-making and buffer-making stages are in
 * use, the threads are left out and reader and writer share the end pool directly. A copy of the
 * current buffer's record keeps the place of a reader that takes less than was offered.
 */
#include "pipeline/processing/sws.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <limits.h>

#include "data/scanner_data.h"
#include "models/conf_types.h"
#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"
#include "pipeline/base/shared_memory.h"
#include "pipeline/base/utilities.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/calc/make_lines.h"
#include "platform/clock.h"

namespace {

// Strict comparison: Logs(1) holds from log level 2 on.
bool Logs(int level) { return g_LogLevel > level; }

int Ini(const char* section, const char* key, int def) { return ReadPipralIniFile(section, key, def, false); }

// Each division of the colour fringe correction is a stage of its own (and,
// with several processors, a thread of its own) over a slice of the line of
// at least 4 pixels; more slices than this split no line any further usefully
// and a count in the millions never finishes building the chain.
constexpr int kMaxColourFringeDivisions = 16;

// The stages' analysis data logging, as the stages themselves decide it.
bool MatlabLogging() { return Logs(0) && Ini("LOGGING", "LOG_MATLAB_DATA", 0) == 1; }

}  // namespace

// The later members are built from m_name, and members are built in the order they are declared
// in, so m_name has to be declared ahead of them. The shared memory is asked for with the header's
// size on top of the wanted size.
CSWS::CSWS(IScannerData* data, uint64_t sharedMemorySize, const char* name, CLog* log, int* scanNumber, int index)
    : CUnit(log), m_pScannerData(data), m_name(name ? name : ""), m_index(index), m_pScanNumber(scanNumber),
      m_shared(std::make_unique<CSharedMemory>(sharedMemorySize + CSharedMemory::kHeaderSize,
                                               (m_name + ".mmf").c_str())),
      m_BufferSystem(log, (m_name + "-").c_str()) {}

CSWS::~CSWS() {
    // The order matters: first the threads end, then blocks handed from pool to pool go back while
    // all the pools still exist, and then the processors are freed.
    Stop();
    ReturnBlocks();
    m_processors.clear();
}

// Gives back blocks that pools have exchanged between them. It must run before any pool is resized
// or freed, as a pool may hold memory that belongs to another.
void CSWS::ReturnBlocks() {
    for (auto& p : m_processors)
        p->ReturnBlocks();
    m_BufferSystem.ReturnBlocks();
}

// Stores the place that errors are reported under, so that they carry the caller's file and line
// numbers.
void CSWS::SetErrorSource(const char* file, int lineProcessors, int lineAdded, int lineUnhandled) {
    m_errorFile = file;
    m_lineProcessors = lineProcessors;
    m_lineAdded = lineAdded;
    m_lineUnhandled = lineUnhandled;
}

void CSWS::Text(const std::string& t) const {
    if (Logs(1))
        m_pLog->WriteLine(t);
}

// Returns a plain pointer for building; the chain owns the processor and keeps it until this
// object ends.
CProcessor* CSWS::NewProcessor(const std::string& name, int id) {
    auto p = std::make_unique<CProcessor>(name.c_str(), id, m_pLog);
    CProcessor* raw = p.get();
    AddProcessor(std::move(p));
    if (Logs(1))
        m_pLog->WriteLine("  Processor: " + std::to_string(id));
    return raw;
}

// Appends to the chain: the processor that was last now delivers to the new one, which delivers to
// the end pool. The first processor is made rigid, so its pool takes the start count and size that
// Init passes on, not sizes of its own.
void CSWS::AddProcessor(std::unique_ptr<CProcessor> p) {
    if (!m_processors.empty())
        m_processors.back()->SetNextUnit(p.get());
    else
        p->SetRigid(true);
    p->SetNextUnit(&m_BufferSystem);
    m_processors.push_back(std::move(p));
    m_pFirstProcessor = m_processors.front().get();
}

// Any count of two or more gives each further stage a processor of its own; the number is a switch
// and not an upper limit. Five stages with nrProcessors = 2 still make more than two. A processor
// that is still empty is used first, so a stage that was not created leaves no empty processor
// behind.
CProcessor* CSWS::NextProcessor(CProcessor* current, int nrProcessors) {
    if (nrProcessors >= 2 && !current->Calculations().empty())
        return NewProcessor(m_name + "_", (*m_pCounter)++);
    return current;
}

// Fills in what all stages of the chain have in common; AddStage then sets what differs by kind on
// its copy.
tStageSettings CSWS::Settings(int kind) const {
    tStageSettings s;
    s.kind = kind;
    s.data = m_pScannerData;
    s.log = m_pLog;
    s.chainIndex = m_index;
    s.scanNumber = m_pScanNumber;
    s.shared = m_shared.get();
    s.runRecord = m_pRunRecord;
    return s;
}

// Two ini keys can switch a stage off: the general one and the one with the kind's short name.
// Both default to 1 and both must be 1; once the first is anything else the second is not read.
bool CSWS::Switch(const char* general, int kind) const {
    int v = Ini("PROCESSOR", general, 1);
    if (v == 1)
        v = Ini("PROCESSOR", GetCalcShortName(kind).c_str(), v);
    return v == 1;
}

// Makes the stage with the creator registered for its kind and hands it to the processor, which
// then owns it. False means that nothing was added, and the add-list will show that.
bool CSWS::Create(CProcessor* p, tStageSettings settings, const std::string& text) {
    const tStageCreator* creator = FindStageCreator(settings.kind);
    if (!creator)
        return false;  // the stage class is not part of this build
    CCalculation* stage = (*creator)(settings);
    if (!stage)
        return false;
    p->AddCalculation(stage);
    Text("    " + text);
    return true;
}

// Adds a stage that records the data at this point of the chain, if the ini file asks for it.
// Positions 33 and 34 stand for the start and the end, and lower ones are the kind just added. The
// writer goes into the same processor, directly behind that stage, so it sees the stage's output.
bool CSWS::AddWriter(CProcessor* current, int position, int instance) {
    tWriterSettings w;
    w.kind = -2;
    w.chainIndex = m_index;
    w.log = m_pLog;
    w.oneName = Ini("PROCESSOR", "WRITER_ONE_NAME", 0) == 1;
    std::string text;
    if (position == 33 && Ini("PROCESSOR", "WRITER_START", 0) == 1) {
        w.name = "INPUT";
        text = "::AddCalculation(new CCalcWriter()) at start";
    } else if (position == 34 && Ini("PROCESSOR", "WRITER_END", 0) == 1) {
        w.name = "OUTPUT";
        text = "::AddCalculation(new CCalcWriter()) at end";
    } else {
        const std::string s = GetCalcShortName(position);
        if (Ini("PROCESSOR", "WRITER_ALL", 0) != 1 && Ini("PROCESSOR", ("WRITER_" + s).c_str(), 0) != 1)
            return false;
        char name[20];
        // The first instance has no number of its own: position 16 gives "16_" and the short name,
        // and instance 2 of it adds a "2" at the end. A longer name is cut to fit.
        if (instance == 0)
            std::snprintf(name, sizeof name, "%d_%s", position, s.c_str());
        else
            std::snprintf(name, sizeof name, "%d_%s%d", position, s.c_str(), instance);
        w.name = name;
        text = "::AddCalculation(new CCalcWriter(" + s + "))";
    }
    const tWriterCreator* creator = FindWriterCreator();
    if (!creator)
        return false;
    char folder[PATH_MAX] = {};
    if (FindPathOfIniFile(folder, sizeof folder))
        w.folder = folder;
    CCalculation* writer = (*creator)(w);
    if (!writer)
        return false;
    current->AddCalculation(writer);
    Text("    " + text);
    return true;
}

// One creation rule per kind; writes the outcome into the add-list.
bool CSWS::AddStage(CProcessor*& current, int nrProcessors, int kind, unsigned char addList[32]) {
    // The current processor comes in by reference, because kinds that make several stages may move
    // on to new processors; the caller must go on with the last of them.
    IScannerData* d = m_pScannerData;
    const int cams = d ? d->GetNrCam() : 0;
    bool created = false;
    // The common case: check the two ini switches, then create with the settings given. It uses
    // current by reference and so follows a change of processor.
    const auto simple = [&](const char* general, const char* cls, tStageSettings s) {
        if (!Switch(general, kind)) {
            Text(std::string("  - Inifile deactivates ") + cls);
            return false;
        }
        return Create(current, s, std::string("::AddCalculation(new ") + cls + "())");
    };
    // For stages that work across the seam between cameras: with one camera or none there is
    // nothing to match.
    const auto needsCameras = [&](const char* what) {
        if (cams > 1)
            return true;
        Text(std::string("  - No ") + what + " required: NrCam = " + std::to_string(cams));
        return false;
    };
    tStageSettings s = Settings(kind);
    switch (kind) {
    case 0:
    case 5:
        if (!d || d->GetMaxCamDelayForCurrentMode() <= 0) {
            Text("  - Scanner has no camera delay");
        } else if (!Switch("CAMERADELAY", kind)) {
            Text("  - Inifile deactivates CCalcCamDelay");
        } else {
            created = Create(current, s, "::AddCalculation(new CCalcCamDelay(" + std::to_string(kind) + "))");
        }
        break;
    case 1:
        created = simple("ODDEVEN", "CCalcOddEven", s);
        break;
    case 2: {
        if (!Switch("BLACKCORRECTION", kind)) {
            Text("  - Inifile deactivates CCalcBlackCorrection");
            break;
        }
        // The scanner's type decides whether there is anything to correct; types outside 1 to 3
        // add no stage, whatever the ini file says.
        const int lgo = d ? d->GetLGOType() : 0;
        if (lgo < 1 || lgo > 3) {
            Text("    No BCO calculation added");
            break;
        }
        if (d && d->GetNrModes() <= 0)
            m_pLog->Error(3058, "ScannerData", "No modes added yet");
        s.flag = lgo == 2;
        s.runsParallel = Ini("PARALLEL", "PARALLEL_BCO", 1) == 1;
        if (MatlabLogging())
            s.matlabLog = "BlackCorrection.m";
        created = Create(current, s, "::AddCalculation(new CCalcBlackCorrection())");
        break;
    }
    case 3:
    case 6: {
        // Kinds 3 and 6 are made together. With both marked, the visit to kind 3 creates two
        // stages, and clearing both marks keeps the caller's loop from coming back for kind 6. The
        // result is noted under 3 alone.
        const int wanted = (addList[3] ? 1 : 0) + (addList[6] ? 1 : 0);
        addList[3] = addList[6] = 0;
        // The caller has already moved on to a processor for the first stage, so the step is made
        // from the second one on.
        for (int n = 0; n < wanted; ++n) {
            if (n > 0)
                current = NextProcessor(current, nrProcessors);
            const bool on = Ini("PROCESSOR", "LINEGAINOFFSET", 1) == 1 && Ini("PROCESSOR", "LGO", 1) == 1 &&
                            Ini("PROCESSOR", "LGO2", 1) == 1;
            if (!on) {
                Text("  - Inifile deactivates CCalcLineGainOffset");
                continue;
            }
            // The ini value takes the place of the scanner's own type, which serves as the
            // default.
            const int type = Ini("PROCESSOR", "LGO_TYPE", d ? d->GetLGOType() : 0);
            static const char* const kClasses[] = {"", "CCalcLGO_Patches", "CCalcLGO_KPlates",
                                                   "CCalcLGO_PatchPreLines", "CCalcLGO_Dummy"};
            if (type < 1 || type > 4) {
                Text("    No LGO calculation added");
                continue;
            }
            tStageSettings l = Settings(3);
            l.variant = type;
            l.runsParallel = true;
            l.ignoreWhitePatchLeft = Ini("EXTRAS", "IGNORE_WHITE_PATCH_LEFT", 0) == 1;
            // The ini value is in hundredths: the default of 25 becomes 0.25.
            l.curveBreakPoint = Ini("EXTRAS", "BORDER_CURVE_VALUE", 25) / 100.0;
            if (MatlabLogging() && (type == 1 || type == 2))
                l.matlabLog = type == 1 ? "CIS_Patches.m" : "CCD_KPlates.m";
            if (Create(current, l, std::string("::AddCalculation(new ") + kClasses[type] + "())")) {
                created = true;
                AddWriter(current, kind, 0);
            }
        }
        addList[3] = created ? 1 : 0;
        // Returns here and not at the common end, which would add one more writer behind the last
        // stage.
        return created;  // writers added per stage above
    }
    case 4:
        created = simple("MEXP", "CCalcMultiExposureDownscale", s);
        break;
    case 7:
        created = simple("PIXELGAINOFFSET", "CCalcPixelGainOffset", s);
        break;
    case 8:
        s.runsParallel = Ini("PARALLEL", "PARALLEL_DNS", 1) == 1;
        created = simple("DENOISE", "CCalcDenoise", s);
        break;
    case 9:
        s.runsParallel = Ini("PARALLEL", "PARALLEL_DNS2", 1) == 1;
        created = simple("DENOISE2", "CCalcDenoise2", s);
        break;
    case 10:
        if (!d || !d->HasLineDelay()) {
            Text("  - Scanner has no RGB Line Delay (eLD)");
            break;
        }
        s.runsParallel = Ini("PARALLEL", "PARALLEL_LD", 0) == 1;
        created = simple("LINEDELAY", "CCalcLineDelay", s);
        break;
    case 11:
        s.oddIp = Ini("EXTRAS", "ODD_IP", -1);
        s.evenIp = Ini("EXTRAS", "EVEN_IP", -1);
        created = simple("INTERPOLATIONODDEVEN", "CCalcInterpolationOddEven", s);
        break;
    case 12:
        created = simple("DOWNSCALE", "CCalcDownScale", s);
        break;
    case 13: {
        if (!Switch("LINEARITY", kind)) {
            Text("  - Inifile deactivates CCalcLinearity");
            break;
        }
        const int lin = d ? d->GetLinearityType() : -1;
        // Other types create no stage and write no line to the log.
        if (lin == 0 || lin == 1) {
            s.variant = lin;
            created = Create(current, s,
                             lin == 0 ? "::AddCalculation(new CCalcLinearity())" : "::AddCalculation(new CCalcLinearity2())");
        }
        break;
    }
    case 14:
        s.flag = Ini("EXTRAS", "MARK_INTERPOLATED_PIXELS", 0) == 1;
        created = simple("ADDPIXELS", "CCalcAddPixels", s);
        break;
    case 15:
    case 22:
        if (!needsCameras("gray matching"))
            break;
        if (!Switch("GRAYMATCH", kind)) {
            Text("  - Inifile deactivates CCalcGrayMatch");
            break;
        }
        created = Create(current, s, std::string("::AddCalculation(new CCalcGrayMatch(") + ConvertCalcToString(kind) + "))");
        break;
    case 16: {
        // Makes one stage per slice of the line, 3 by default and at most 16. Each stage gets its
        // own index and the total, from which its slice follows; the log shows no slice numbers.
        const int divisions = ReadPipralIniInRange("PROCESSOR", "CFC_DIVISIONS", 3, 0, kMaxColourFringeDivisions);
        // With 0 divisions no stage is made, but the mark in the add-list stays and the result is
        // true.
        if (divisions <= 0)
            return addList[kind] != 0;  // no stage; the entry keeps its value
        for (int i = 0; i < divisions; ++i) {
            if (i > 0)
                current = NextProcessor(current, nrProcessors);
            tStageSettings c = Settings(kind);
            c.instance = i;
            c.divisions = divisions;
            c.alignment = 4;
            if (!Switch("CFC", kind)) {
                Text("  - Inifile deactivates CCalcCFC");
                continue;
            }
            if (Create(current, c, "::AddCalculation(new CCalcCFC())")) {
                created = true;
                // The index goes along as the instance, so the writers of different slices get
                // different names.
                AddWriter(current, kind, i);
            }
        }
        addList[kind] = created ? 1 : 0;
        return created;
    }
    case 17:
    case 29:
        if (!Switch("SCALE", kind)) {
            Text("  - Inifile deactivates CCalcScale");
            break;
        }
        created = Create(current, s, std::string("::AddCalculation(new CCalcScale(") + ConvertCalcToString(kind) + "))");
        break;
    case 18: {
        if (!Switch("TIFF", kind)) {
            Text("  - Inifile deactivates CCalcWriterTiff");
            break;
        }
        // This kind comes from the writer's creator and not from the table of stages. If no
        // creator is registered the kind is left out without a line in the log.
        const tWriterCreator* creator = FindWriterCreator();
        if (creator) {
            tWriterSettings w;
            w.kind = 18;
            w.chainIndex = m_index;
            w.log = m_pLog;
            if (CCalculation* writer = (*creator)(w)) {
                current->AddCalculation(writer);
                Text("    ::AddCalculation(new CCalcWriterTiff())");
                created = true;
            }
        }
        break;
    }
    case 19:
        s.runsParallel = true;
        created = simple("CSC", "CCalcCSC", s);
        break;
    case 20:
        created = simple("C2G", "CCalcRGB2Gray", s);
        break;
    case 21:
        if (needsCameras("auto alignment"))
            created = simple("LS", "CCalcLiveStitching", s);
        break;
    case 23:
        if (needsCameras("color matching"))
            created = simple("COLORMATCH", "CCalcColorMatch", s);
        break;
    case 24:
        created = simple("GAMMA", "CCalcGamma", s);
        break;
    case 25:
    case 26:
        if (!needsCameras("auto alignment"))
            break;
        if (!Switch("LA", kind)) {
            Text("  - Inifile deactivates CCalcLiveAlignment");
            break;
        }
        s.variant = kind == 26 ? 2 : 1;
        created = Create(current, s,
                         std::string("::AddCalculation(new CCalcLiveAlignment()") + (kind == 26 ? " v2" : " v1") + ")");
        break;
    case 27:
        created = simple("REMOVE_OVERLAP", "CCalcRemoveOverlap", s);
        break;
    case 28: {
        // The number of overlap pixels is available from the concrete scanner class alone; for any
        // other data object it counts as 0 and no stage is made.
        auto* full = dynamic_cast<pipral::CScannerData*>(d);
        const int stitch = full ? full->GetMaxNrRandomStitchPixels() : 0;
        if (stitch == 0) {
            Text("  - No stitching required: MaxNrRandomStitchPixels = " + std::to_string(stitch));
            break;
        }
        if (!needsCameras("stitching"))
            break;
        if (!Switch("BLURREDSTITCHING", kind)) {
            Text("  - Inifile deactivates CCalcStitch");
            break;
        }
        s.flag = Ini("EXTRAS", "MARK_STITCH_AREA", 0) == 1;
        created = Create(current, s, "::AddCalculation(new CCalcBlurredStitch())");
        break;
    }
    case 30:
        // Makes a row of 20 load stages. The one with index 5 gets five times the load of the
        // others, 500000 against 100000, so the row has one slow place.
        for (int i = 0; i < 20; ++i) {
            if (i > 0)
                current = NextProcessor(current, nrProcessors);
            tStageSettings perf = Settings(kind);
            perf.instance = i;
            perf.load = i == 5 ? 500000 : 100000;
            if (!Switch("PERF", kind)) {
                Text("  - Inifile deactivates CCalcPerf");
                continue;
            }
            if (Create(current, perf, "::AddCalculation(new CCalcPerf())")) {
                created = true;
                AddWriter(current, kind, i);
            }
        }
        addList[kind] = created ? 1 : 0;
        return created;
    // Reports under the place given by SetErrorSource. If the call comes back, the kind counts as
    // not created and its mark is cleared.
    default:
        m_pLog->Error(m_lineUnhandled, m_errorFile, "Unhandled calculation");
    }
    // From here on the list says what was built and no longer what was wished for.
    addList[kind] = created ? 1 : 0;
    if (created)
        AddWriter(current, kind, 0);
    return created;
}

// Builds the whole chain from the list of wanted kinds, which is changed to what was created. The
// first stage always makes lines and the last always makes buffers. The kinds are added in rising
// order, so their numbers set the order of processing. Returns nrProcessors, or 1 for an empty
// list; that need not be the number of processors built.
int CSWS::AddProcessorsAndCalculations(int nrProcessors, unsigned char addList[32]) {
    int added = 0;
    for (int i = 0; i < 32; ++i)
        added += addList[i] ? 1 : 0;
    if (Logs(1)) {
        m_pLog->WriteLine("AddProcessorsAndCalculations: ");
        m_pLog->WriteLine("  NrProcessors: " + std::to_string(nrProcessors));
        m_pLog->WriteLine("  NrAddedCalcs: " + std::to_string(added));
    }
    if (nrProcessors <= 0)
        m_pLog->Error(m_lineProcessors, m_errorFile, "NrProcessors <= 0");
    if (added < 0)
        m_pLog->Error(m_lineAdded, m_errorFile, "NrAddedCalcs < 0");
    // With nothing to calculate, both framing stages share one processor, however many were asked
    // for.
    if (added == 0) {
        CProcessor* p = NewProcessor("Proc", (*m_pCounter)++);
        p->AddCalculation(new CCalcMakeLines(m_pLog));
        p->AddCalculation(new CCalcMakeBuffers(m_pLog));
        Text("    ::AddCalculation(new CCalcMakeLines())");
        Text("    ::AddCalculation(new CCalcMakeBuffers())");
        return 1;
    }
    // A chain that counts with its own counter gives its first processor the ID -1 and leaves the
    // counter as it is. With a shared counter the number is taken from there.
    CProcessor* current = NewProcessor(m_name + "_", m_pCounter == &m_ownCounter ? -1 : (*m_pCounter)++);
    current->AddCalculation(new CCalcMakeLines(m_pLog));
    Text("    ::AddCalculation(new CCalcMakeLines())");
    AddWriter(current, 33, 0);
    for (int kind = 0; kind < 32; ++kind) {
        // Read anew at each step, because AddStage changes the list: after kind 3 the mark of kind
        // 6 may be gone.
        if (!addList[kind])
            continue;
        current = NextProcessor(current, nrProcessors);
        AddStage(current, nrProcessors, kind, addList);
    }
    current = NextProcessor(current, nrProcessors);
    // The closing writer comes before the buffer-making stage and so records lines, not finished
    // buffers.
    AddWriter(current, 34, 0);
    current->AddCalculation(new CCalcMakeBuffers(m_pLog));
    Text("    ::AddCalculation(new CCalcMakeBuffers())");
    return nrProcessors;
}

void CSWS::SetBufferSize(int size, int endSize) {
    m_BufferSize = size;
    // An end size of 0 means the same size as at the start.
    m_EndBufferSize = endSize == 0 ? size : endSize;
    if (Logs(2))
        m_pLog->WriteLine("SetBufferSize, m_BufferSize : " + std::to_string(m_BufferSize) + ", " +
                          std::to_string(m_EndBufferSize));
}

// Sizes all the pools and gives each stage its first full setup. The start values reach the first
// processor, as that one is rigid; the others work out their own from the memory mode. A null data
// pointer keeps the scanner data given earlier.
void CSWS::Init(IScannerData* data, bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit,
                const unsigned char*, int memoryMode) {
    if (data)
        m_pScannerData = data;
    int start = 10, end = 10;
    if (Ini("BUFFERING_SYSTEM", "OVERRULE", 0) == 1) {
        start = ReadPipralIniInRange("BUFFERING_SYSTEM", "NR_START_BUFFERS", 10, kMinIniPoolBuffers, kMaxIniPoolBuffers);
        end = ReadPipralIniInRange("BUFFERING_SYSTEM", "NR_END_BUFFERS", 10, kMinIniPoolBuffers, kMaxIniPoolBuffers);
    }
    int startSize = m_BufferSize, endSize = m_EndBufferSize;
    // The light mode has one buffer at each end and the zero mode has none; both win over counts
    // from the ini file.
    if (memoryMode == eLight) {
        start = end = 1;
    } else if (memoryMode == eZero) {
        start = end = 0;
        startSize = endSize = 0;
    }
    if (Logs(2)) {
        m_pLog->WriteLine("StartBuffers, Nr : " + std::to_string(start) + ", Size : " + std::to_string(startSize));
        m_pLog->WriteLine("EndBuffers, Nr : " + std::to_string(end) + ", Size : " + std::to_string(endSize));
        m_pLog->WriteLine("VAD::m_BufferSystem.Init");
        m_pLog->WriteLine("CBufferSystem::Init, ID: " + std::to_string(m_BufferSystem.ID()));
    }
    // Must come before the resizing below: blocks lent between pools have to be back with their
    // owners first.
    ReturnBlocks();
    m_BufferSystem.Init(false, end, endSize);
    // Carried through all the processors by reference, so each one starts with the bit depth the
    // one before it ended with.
    bool active16 = false;
    for (auto& p : m_processors) {
        if (Logs(2))
            m_pLog->WriteLine("--NEXT PROCESSOR : " + std::to_string(p->ID()));
        p->InitBuffers(m_pScannerData, calc16Bit, start, startSize, m_shared.get(), memoryMode);
        // Stages of this chain may hand lines on from pool to pool without
        // copying them; this chain gives the blocks back before any resize.
        p->BufferSystem().AllowExchange(true);
        p->SetupCalculations(m_pScannerData, input16Bit, calc16Bit, active16, calcMode, output16Bit, memoryMode, false);
    }
}

// Call it before EnableCalculations, which expects the links of each processor as they were built.
void CSWS::ResetCalculationLinks() {
    for (auto& p : m_processors)
        p->ResetCalculationLinks();
}

void CSWS::EnableCalculations(const unsigned char enable[32]) {
    for (auto& p : m_processors)
        p->EnableCalculations(enable);
}

// Renews the bit depths after stages were switched on or off and links the processors that still
// have work. Processors without active stages are left out of both.
void CSWS::SetupCalculations(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, void*, int memoryMode) {
    if (!m_pFirstProcessor)
        return;
    bool active16 = false;
    for (auto& p : m_processors) {
        if (p->NrActiveCalc() <= 0) {
            if (Logs(2))
                m_pLog->WriteLine("--NEXT PROCESSOR : " + std::to_string(p->ID()));
            continue;
        }
        p->SetupCalculations(m_pScannerData, input16Bit, calc16Bit, active16, calcMode, output16Bit, memoryMode, true);
    }
    CUnit* next = &m_BufferSystem;
    // Goes from the back so that the next working processor is known at each step. If the middle
    // one of three is idle, the third delivers to the end pool and the first to the third.
    for (auto it = m_processors.rbegin(); it != m_processors.rend(); ++it) {
        if ((*it)->NrActiveCalc() <= 0)
            continue;
        (*it)->SetNextUnit(next);
        next = it->get();
    }
}

bool CSWS::AllBypassed() const { return m_bBypassAll; }

// Prepares a scan and drops what the reader held of the last one. The first processor gets the
// call, and the units behind it are reached through the links. With everything bypassed or no
// processors, the end pool is the whole path.
int CSWS::SetupForScan(CImPar& imPar, CLineMask* lineMask) {
    m_reading = false;
    m_read = tBuffer{};
    if (!m_pFirstProcessor || AllBypassed()) {
        if (Logs(2))
            m_pLog->WriteLine("VAD::m_BufferSystem->SetupForScan");
        m_BufferSystem.Reset();
        ChoosePassThrough();
        return m_BufferSystem.SetupForScan(imPar, lineMask);
    }
    if (Logs(2))
        m_pLog->WriteLine("VAD::m_pFirstProcessor->SetupForScan");
    m_BufferSystem.Reset();
    const int result = m_pFirstProcessor->SetupForScan(imPar, lineMask);
    // Chosen after the setup, because the test looks at stages and pool sizes as they are for this
    // scan.
    ChoosePassThrough();
    return result;
}

int CSWS::QuickSetupForScan() {
    m_reading = false;
    m_read = tBuffer{};
    m_BufferSystem.Reset();
    if (!m_pFirstProcessor || AllBypassed()) {
        if (Logs(2))
            m_pLog->WriteLine("VAD::m_BufferSystem->QuickSetupForScan");
        return m_BufferSystem.QuickSetupForScan();
    }
    if (Logs(2))
        m_pLog->WriteLine("VAD::m_pFirstProcessor->QuickSetupForScan");
    int result = 0;
    // Each working processor is called from here, as the quick setup is not handed on by idle
    // ones. The first result other than 0 stops the row and is returned.
    for (auto& p : m_processors)
        if (p->NrActiveCalc() > 0 && result == 0)
            result = p->QuickSetupForScan();
    ChoosePassThrough();
    return result;
}

int CSWS::SetOddEvenPixels(int type, unsigned char* list, int length) {
    if (!m_pFirstProcessor || AllBypassed()) {
        if (Logs(2))
            m_pLog->WriteLine("VAD::m_BufferSystem->SetOddEvenPixels");
        return m_BufferSystem.SetOddEvenPixels(type, list, length);
    }
    if (Logs(2))
        m_pLog->WriteLine("VAD::m_pFirstProcessor->SetOddEvenPixels");
    return m_pFirstProcessor->SetOddEvenPixels(type, list, length);
}

// Limits a scan to n lines with one buffer per pool, or restores the saved counts when n is 0 or
// less. Borrowed blocks go back first, since the pools change size. The pass-through is tested
// again at the end, as it depends on the stages' limits and the pool.
void CSWS::SetMaxNrLines(int n) {
    ReturnBlocks();
    for (auto& p : m_processors)
        p->SetMaxNrLines(n);
    if (n <= 0) {
        if (m_BufferSystem.SavedNrBuffers() > 0)
            m_BufferSystem.SetSize(m_BufferSystem.SavedNrBuffers(), m_BufferSystem.BufferSize());
    } else {
        m_BufferSystem.SetSavedNrBuffers(m_BufferSystem.NrBuffers());
        m_BufferSystem.SetSize(1, m_BufferSystem.BufferSize());
    }
    ChoosePassThrough();
}

void CSWS::LogState() {
    if (Logs(2))
        m_pLog->WriteLine("VAD");
    if (m_pFirstProcessor)
        m_pFirstProcessor->LogState();
}

// Starts one thread per processor with work. Bypassed and pass-through chains need none: their
// data never leaves the end pool, and reader and writer do the work in their own calls.
void CSWS::Start() {
    if (AllBypassed())
        return;
    if (PassesThrough()) {
        if (Logs(2))
            m_pLog->WriteLine("CSWS::Start, only the first and last stage: lines pass through");
        return;
    }
    if (Logs(2))
        m_pLog->WriteLine("CSWS::Start");
    for (auto& p : m_processors)
        if (p->NrActiveCalc() > 0)
            p->Start();
}

void CSWS::RequestStop() {
    // Without threads the writer and the reader meet in the end pool; until
    // the last buffer is in it, a stop releases both.
    if (PassesThrough() && !m_passLastWritten.load())
        m_BufferSystem.Abort();
    bool running = false;
    // Asks for a stop only if something still runs. When all threads have ended by themselves the
    // end pool is not aborted, so the reader can still fetch what is in it.
    for (auto& p : m_processors)
        running = running || p->IsRunning();
    if (!running)
        return;
    for (auto& p : m_processors)
        p->RequestStop();
    // The last processor may be waiting for space in the end pool, which its own request does not
    // release.
    m_BufferSystem.Abort();
}

// Ends all the threads and can be called when none runs. Exceptions are turned into false, which
// also keeps them from leaving the destructor.
bool CSWS::Stop() {
    if (m_processors.empty())
        return true;
    try {
        // A scan stopped in its middle: every wait of every thread is
        // released first (each pool, the end pool), then they are awaited.
        RequestStop();
        bool all = true;
        for (auto& p : m_processors)
            all = p->Stop() && all;
        if (!all && Logs(0))
            m_pLog->WriteLine("Not all stopped");
        return all;
    } catch (...) {
        if (Logs(0))
            m_pLog->WriteLine("Caught ERROR while stopping processors");
        return false;
    }
}

// Looks at each processor without leaving early, so the log names all that still run.
bool CSWS::IsIdle() {
    bool idle = true;
    for (auto& p : m_processors) {
        if (p->IsRunning()) {
            idle = false;
            if (Logs(1))
                m_pLog->WriteLine("CProcessor::IsIdle (m_ID=" + std::to_string(p->ID()) + "): 0");
        }
    }
    return idle;
}

// Without a usable chain the writer fills the end pool directly and the reader gets the data
// unchanged.
CUnit* CSWS::WriteTarget() {
    if (!m_pFirstProcessor || AllBypassed())
        return &m_BufferSystem;
    return m_pFirstProcessor;
}

tBuffer* CSWS::AllocateWriteBuffer() {
    // The buffer is remembered so that SubmitWriteBuffer can see whether it is the last one.
    if (PassesThrough())
        return m_passWriting = m_BufferSystem.AllocateWriteBuffer();
    return WriteTarget()->AllocateWriteBuffer();
}

void CSWS::SubmitWriteBuffer() {
    if (PassesThrough()) {
        // Tested before the buffer is handed over, since from then on the reader may be using it.
        // Once the mark is set, RequestStop no longer aborts the end pool, and the reader can
        // fetch the rest of the scan.
        if (m_passWriting && m_passWriting->bLastBuffer)
            m_passLastWritten = true;
        m_passWriting = nullptr;
        m_BufferSystem.SubmitWriteBuffer();
        return;
    }
    WriteTarget()->SubmitWriteBuffer();
}

tBuffer* CSWS::AllocateWriteBufferWithin(uint32_t timeoutMs) {
    if (PassesThrough())
        return m_passWriting = m_BufferSystem.AllocateWriteBufferWait(timeoutMs);
    return WriteTarget()->AllocateWriteBufferWithin(timeoutMs);
}

// Decides whether the scan can run without threads, and resets the state of the last pass-through
// in any case. It is possible when just the line-making and the buffer-making stage are in use, in
// that order, and when the end pool suits them. It must not run while a reader or writer holds a
// buffer, as their state is cleared.
void CSWS::ChoosePassThrough() {
    m_passThrough = false;
    m_passHolding = false;
    m_passWriting = nullptr;
    m_passLastWritten = false;
    if (!m_passThroughAllowed || AllBypassed() || !m_pFirstProcessor || m_BufferSystem.NrBuffers() <= 0)
        return;
    CCalcMakeLines* first = nullptr;
    CCalcMakeBuffers* last = nullptr;
    bool others = false;
    for (auto& p : m_processors) {
        if (p->NrActiveCalc() <= 0)
            continue;
        CCalculation* c = p->FirstCalc();
        // Follows the links and not the list of stages, so stages already cut out are not seen.
        // The guard ends the walk even if the links ran in a circle.
        for (size_t guard = 0; c && guard <= p->Calculations().size(); ++guard) {
            if (!c->IsByPassed()) {
                // The order counts: a buffer-making stage ahead of the line-making one, or a
                // second one of either, lands in the last branch and rules the pass-through out.
                if (auto* f = dynamic_cast<CCalcMakeLines*>(c); f && !first && !last)
                    first = f;
                else if (auto* l = dynamic_cast<CCalcMakeBuffers*>(c); l && first && !last)
                    last = l;
                else
                    others = true;
            }
            c = dynamic_cast<CCalculation*>(p->SuccessorOf(c));
        }
    }
    if (others || !first || !last)
        return;
    // The writer gets an end-pool buffer instead of one of the first pool:
    // never a smaller one.
    if (m_BufferSystem.BufferSize() < m_pFirstProcessor->BufferSystem().BufferSize() ||
        !CPassThrough::Possible(*first, *last, m_BufferSystem.BufferSize()))
        return;
    m_pass.Setup(first, last, ProcessorErrorCode());
    m_passThrough = true;
    if (Logs(2))
        m_pLog->WriteLine("CSWS: only the first and last stage in use, lines pass through uncopied");
}

// Gives the reader a view on lines in an end-pool buffer without copying them first. Null means
// that the scan has ended or that the wait brought no buffer. The caller asks for contiguous data
// when it will read straight from the pointer; ReadLinesWithin copies line by line and does not
// need it.
tBuffer* CSWS::PassThroughRead(int reader, uint32_t timeoutMs, bool contiguous) {
    // A view that was not read to its end is given out again, not a new one. It may come from a
    // call that did not ask for contiguous data, so this is made up for here.
    if (m_reading) {
        if (contiguous)
            m_pass.MakeContiguous(m_read);
        return &m_read;
    }
    if (m_pass.Ended())
        return nullptr;
    const bool bounded = timeoutMs != CBufferSystem::kInfinite;
    // Fixed once for all rounds, so buffers without data cannot stretch the wait. With 500 ms, an
    // empty buffer after 200 leaves 300 for the next round.
    const uint64_t deadline = bounded ? plat::TickCount64() + timeoutMs : 0;
    uint32_t wait = timeoutMs;
    for (;;) {
        tBuffer* b = m_BufferSystem.AllocateReadBufferWait(reader, wait);
        if (!b)
            return nullptr;
        if (m_pass.Take(*b, m_read, contiguous)) {
            // The view points into this buffer, so it goes back to the pool when the view is used
            // up and not here.
            m_passHolding = true;
            m_reading = true;
            return &m_read;
        }
        // Nothing in it for the reader (no data yet, or lines past the
        // image): given back at once; the wait goes on for what is left of
        // the time.
        m_BufferSystem.SubmitReadBuffer();
        if (bounded) {
            const uint64_t now = plat::TickCount64();
            wait = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
        }
    }
}

// Takes note of how much the reader used. A part of the view moves it forward: with 3000 bytes
// offered and 1000 read, 2000 are offered next time. A view read in full moves on to the next one
// of the same buffer, or else the buffer goes back to the pool. Does nothing when no view is out.
void CSWS::PassThroughSubmitRead(int bytesRead) {
    if (!m_reading)
        return;
    const int32_t left = m_read.lNrUsed;
    if (bytesRead < 0 || bytesRead > left)
        m_pLog->Error(203, m_errorFile, "Read more than was available");
    if (bytesRead < left) {
        m_pass.Consume(m_read, bytesRead);
        return;
    }
    const CPassThrough::eNext next = m_pass.Advance(m_read);
    if (next == CPassThrough::eNext::eMore)
        return;
    // After the last data an end view may follow that belongs to no pool buffer. The mark keeps
    // its submit from giving back a buffer a second time.
    if (m_passHolding) {
        m_passHolding = false;
        m_BufferSystem.SubmitReadBuffer();
    }
    // At the end of the image m_reading stays set, so the next read gets the closing view at once
    // and does not wait on the pool.
    m_reading = next == CPassThrough::eNext::eEnd;
}

// Reads whole lines into the caller's memory and notes the outcome in result; the return value is
// 0 on each path. With no data in time, result stays empty. Without pass-through the same is done
// with the ordinary allocate and submit calls.
int CSWS::ReadLinesWithin(int reader, uint32_t timeoutMs, unsigned char* dest, int capacity, int lineBytes,
                          tReadLines& result) {
    result = tReadLines{};
    if (!PassesThrough()) {
        ReadLinesThrough([&] { return AllocateReadBufferWithin(reader, timeoutMs); },
                         [&](int bytes) { SubmitReadBuffer(bytes, reader); }, dest, capacity, lineBytes, result);
        return 0;
    }
    tBuffer* view = PassThroughRead(reader, timeoutMs, false);
    if (!view)
        return 0;
    const int32_t count = TakeReadLines(*view, view->lNrUsed, capacity, lineBytes, result);
    // Without a destination the lines still count as read and are skipped.
    if (dest && count > 0)
        m_pass.CopyLines(*view, dest, count);
    result.bytes = count;
    PassThroughSubmitRead(count);
    return 0;
}

tBuffer* CSWS::AllocateReadBuffer(int reader) { return AllocateReadBufferWithin(reader, CBufferSystem::kInfinite); }

tBuffer* CSWS::AllocateReadBufferWithin(int reader, uint32_t timeoutMs) {
    if (PassesThrough())
        return PassThroughRead(reader, timeoutMs, true);
    // A buffer with data left is offered again from where the reader stopped, without taking
    // another from the pool.
    if (m_reading && m_read.lNrUsed > 0)
        return &m_read;
    tBuffer* b = m_BufferSystem.AllocateReadBufferWait(reader, timeoutMs);
    if (!b)
        return nullptr;
    // A copy of the record: SubmitReadBuffer moves its pointer and lowers its count, and the
    // pool's own record must stay as it is. The data itself is not copied.
    m_read = *b;
    m_reading = true;
    return &m_read;
}

// Marks bytes as read. With 3000 bytes offered and 1000 read, the copy keeps 2000 and its pointer
// moves on by 1000; the pool gets its buffer back once nothing is left. A call without a buffer in
// hand is ignored.
void CSWS::SubmitReadBuffer(int bytesRead, int) {
    if (PassesThrough()) {
        PassThroughSubmitRead(bytesRead);
        return;
    }
    if (!m_reading)
        return;
    const int32_t left = m_read.lNrUsed;
    if (bytesRead < 0 || bytesRead > left)
        m_pLog->Error(203, m_errorFile, "Read more than was available");
    m_read.lNrUsed = left - bytesRead;
    if (m_read.lNrUsed == 0) {
        m_reading = false;
        m_BufferSystem.SubmitReadBuffer();
    } else {
        m_read.pData += bytesRead;
    }
}

// Switching on ends the pass-through at once. Switching off does not bring it back by itself; the
// next scan setup decides that.
void CSWS::SetBypassAll(bool on) {
    m_bBypassAll = on;
    if (on)
        m_passThrough = false;
    if (Logs(2))
        m_pLog->WriteLine(std::string("  Bypass all calculations: ") + (on ? "1" : "0"));
}

// Empties all the pools and forgets the buffer being read.
void CSWS::ResetBuffers() {
    m_BufferSystem.Reset();
    for (auto& p : m_processors)
        p->BufferSystem().Reset();
    m_reading = false;
    // Choosing again also clears the view and the end mark, which belong to the buffers just
    // dropped.
    if (PassesThrough())
        ChoosePassThrough();
}

void CSWS::SetScanPhysicalWidthAndDpiAllowed(bool allowed) {
    m_bScanPhysicalWidthAndDpiAllowed = allowed;
    if (Logs(1))
        m_pLog->WriteLine(std::string("SetScanPhysicalWidthAndDpiAllowed (VAD): ") + (allowed ? "1" : "0"));
}

// Taken from the last stage built, whether or not it is in use. A chain without stages gives
// default parameters, so the caller's old values do not stay in place.
void CSWS::GetOutputParameters(CImPar& out) {
    if (m_processors.empty() || m_processors.back()->Calculations().empty()) {
        out = CImPar();
        return;
    }
    out = m_processors.back()->Calculations().back()->OutputParameters();
}

void CSWS::GetInputParameters(CImPar& out) {
    if (m_processors.empty() || m_processors.front()->Calculations().empty()) {
        out = CImPar();
        return;
    }
    out = m_processors.front()->Calculations().front()->InputParameters();
}

// Reaches bypassed stages too, as do the other calls below that go through the list of stages and
// not through the links.
void CSWS::SetScanStartInfo(const unsigned char* record) {
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            c->SetScanStartInfo(record);
}

void CSWS::Notify(int notification) {
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            c->Notify(notification);
}

void CSWS::SetGammaBuffer(const unsigned char* table, int length, int precision) {
    // A null table with length 0 writes no heading; any other call marks a new scan in the log.
    if (Logs(0) && (table || length != 0))
        m_pLog->WriteLine("***************************************************  NEW SCAN (" +
                          std::to_string(m_pScanNumber ? *m_pScanNumber : 0) +
                          ") *****************************************************");
    // A stage that refuses the table throws; the stages before it keep the
    // new table, which they check by the same rule, so none of them took it.
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            if (c->GetType() == eGAM)
                c->SetGammaBuffer(table, length, precision);
}

void CSWS::SetBlurring(int blurring) {
    if (Logs(2))
        m_pLog->WriteLine("Blurring : " + std::to_string(blurring));
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            if (c->GetType() == eST)
                c->SetBlurring(blurring);
}

void CSWS::SetBlackCorrectionValues(const std::vector<float>& values) {
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            if (c->GetType() == eBCO)
                c->SetBlackCorrectionValues(values);
}

// Lets each stage measure itself, either one after another or all at once with a thread per stage.
// The second way shows the load when stages compete for the machine. It returns after all of them
// have ended, which keeps the stage pointers valid.
void CSWS::DoPerformanceTest(bool parallel) {
    if (!parallel) {
        for (auto& p : m_processors)
            for (auto& c : p->Calculations())
                c->MeasurePerformance();
        return;
    }
    std::vector<std::thread> threads;
    for (auto& p : m_processors)
        for (auto& c : p->Calculations()) {
            CCalculation* stage = c.get();
            threads.emplace_back([stage] { stage->MeasurePerformance(); });
        }
    for (auto& t : threads)
        t.join();
}

// Returns the sum of the stages' times, and the span from the earliest start to the latest end
// through the references. When stages ran at once the sum is larger than the span: two of 2
// seconds side by side give 4 and 2. Both references are 0 when nothing was measured.
double CSWS::GetNrPerformanceSeconds(double& earliestStart, double& latestEnd) {
    double sum = 0;
    earliestStart = latestEnd = 0;
    for (auto& p : m_processors) {
        for (auto& c : p->Calculations()) {
            if (c->PerformanceSeconds() > 0)
                sum += c->PerformanceSeconds();
            const double s = c->StartSeconds(), e = c->EndSeconds();
            // Times of 0 or less mean not measured; as a start they would otherwise win over all
            // real ones.
            if (s > 0 && e > 0) {
                if (earliestStart == 0 || s < earliestStart)
                    earliestStart = s;
                if (e > latestEnd)
                    latestEnd = e;
            }
        }
    }
    return sum;
}

void CSWS::PrintPerformanceTest(double totalSeconds) {
    if (!Logs(0))
        return;
    for (auto& p : m_processors) {
        for (auto& c : p->Calculations()) {
            const double seconds = std::max(c->PerformanceSeconds(), 0.0);
            // The share is cut down to a tenth of a percent: 1 second of 3 gives 333 / 10 = 33.3.
            // A total of 0 gives 0 and avoids the division.
            const double share = totalSeconds > 0 ? std::floor(seconds * 1000.0 / totalSeconds) / 10.0 : 0.0;
            char line[128];
            std::snprintf(line, sizeof line, "PERF %-5s: %.3f seconds (%.2f%%)", ConvertCalcToString(c->GetType()),
                          seconds, share);
            m_pLog->WriteLine(line);
        }
    }
}

// Takes the figures from both ends of the chain, what came in and what went out. Either pointer
// may be null if that side is not wanted.
void CSWS::GetScanStatistics(tProcessedInfo* first, tProcessedInfo* last) {
    for (auto& p : m_processors)
        for (auto& c : p->Calculations()) {
            if (first && dynamic_cast<CCalcMakeLines*>(c.get()))
                c->GetProcessedInfo(first);
            if (last && dynamic_cast<CCalcMakeBuffers*>(c.get()))
                c->GetProcessedInfo(last);
        }
}

namespace {
// Guards the casts to the two enumerations: numbers other than 0 and 1 are turned away by the
// callers and not passed to the stages.
bool PaddingIndex(int type, int side) { return (type == 0 || type == 1) && (side == 0 || side == 1); }
}  // namespace

// Returns the largest alignment among the padding stages of the last processor, as that one shapes
// the output. Gives -1 without processors, and 0 for a bad index or when no stage pads.
int CSWS::GetPaddingAlignment(int type, int side) {
    if (m_processors.empty())
        return -1;
    int best = 0;
    if (!PaddingIndex(type, side))
        return best;
    for (auto& c : m_processors.back()->Calculations())
        if (auto* pad = dynamic_cast<pipral::CPadding*>(c.get()))
            best = std::max(best, pad->GetPaddingAlignment(static_cast<pipral::ePaddingType>(type),
                                                           static_cast<pipral::eSide>(side)));
    return best;
}

// Sets the value on padding stages in all the processors, while the getter above asks just the
// last one. A bad index changes nothing.
void CSWS::SetPaddingAlignment(int type, int side, int value) {
    if (!PaddingIndex(type, side))
        return;
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            if (auto* pad = dynamic_cast<pipral::CPadding*>(c.get()))
                pad->SetPaddingAlignment(static_cast<pipral::ePaddingType>(type), static_cast<pipral::eSide>(side),
                                         value);
}

// Stages without padding are found by the cast and left alone, so the call is harmless for a chain
// that has none.
void CSWS::SetMinimumPadding(int type, int side, int value) {
    if (!PaddingIndex(type, side))
        return;
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            if (auto* pad = dynamic_cast<pipral::CPadding*>(c.get()))
                pad->SetMinimumPadding(static_cast<pipral::ePaddingType>(type), static_cast<pipral::eSide>(side),
                                       value);
}

// Looks through all the processors, unlike the alignment, and returns the largest minimum, the one
// that meets the needs of each stage. The values -1 and 0 mean the same as there.
int CSWS::GetMinimumPadding(int type, int side) {
    if (m_processors.empty())
        return -1;
    int best = 0;
    if (!PaddingIndex(type, side))
        return best;
    for (auto& p : m_processors)
        for (auto& c : p->Calculations())
            if (auto* pad = dynamic_cast<pipral::CPadding*>(c.get()))
                best = std::max(best, pad->GetMinimumPadding(static_cast<pipral::ePaddingType>(type),
                                                             static_cast<pipral::eSide>(side)));
    return best;
}
