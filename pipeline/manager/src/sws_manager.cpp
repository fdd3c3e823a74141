/*
 * Owns and drives the chain of calculation stages (m_pVAD) that turns scanner lines into an image.
 * The stage list, the light-cycle support and the scanner data must be in place before Init, which
 * builds the chain from them. SetupForScan then decides for one scan which stages run, computes
 * the line mask and the line size, and passes all of it to the chain. After that, Start, Stop and
 * the buffer calls are forwarded. Many setters only store lists, flags or requests that the next
 * SetupForScan reads, and errors go through Raise, which always ends in an exception.
 */
#include "pipeline/manager/sws_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "manager_internal.h"
#include "pipeline/base/host.h"
#include "pipeline/base/ini.h"
#include "pipeline/calc/scan_start_info.h"
#include "pipeline/processing/sws.h"
#include "pipeline/split/super_sws.h"
#include "pipeline/processing/stage_rules.h"
#include "pipeline/stages/framework_stages.h"
#include "pipeline/stages/writer.h"

using namespace manager_detail;
using pipral::CImPar;
using pipral::IScannerData;
using pipral::kScanStartInfoBytes;
using pipral::PackScanStartInfo;
using pipral::tScanStartInfo;

namespace {

// Numbers outside 1 to 9, flag 0 included, get the error text, so the table is never indexed out
// of range.
const char* NotificationName(int item) {
    static const char* const names[] = {"error in notification", "eCSCMatrix", "eAreas", "eMode",
                                        "eRandomStitchLimits", "eCameraCoarseDelay", "eCameraFineDelay",
                                        "eStitchValues", "eLinearityPoints", "eDummyPatchRef"};
    return item >= 1 && item <= 9 ? names[item] : names[0];
}

// Makes paths printable in the narrow log: characters outside ASCII become '?', so the result is
// for reading and can not be used to open the file.
std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s += (*w >= 0 && *w < 128) ? static_cast<char>(*w) : '?';
    return s;
}

}  // namespace

CSWS_Manager::CSWS_Manager(uint64_t sharedMemorySize, const char* name, pipral::IScannerDataCol* scannerData,
                           pipral::CLineMask* lineMask, eMemoryMode memoryMode, pipral::CConfMgr* confMgr,
                           bool applyFirstMode)
    : CUnit(&g_PipralLog), m_NrProcessors(GetNrPracticalProcessors()), m_pScannerDataCol(scannerData),
      m_pConfMgr(confMgr), m_bScannerDataGiven(scannerData != nullptr), m_bLineMaskGiven(lineMask != nullptr),
      m_SharedMemorySize(sharedMemorySize), m_MemoryMode(memoryMode), m_pLineMask(lineMask),
      m_bApplyFirstMode(applyFirstMode) {
    if (Above(2))
        m_pLog->WriteLine(Cat("Eventual m_NrProcessors instances: ", m_NrProcessors));
    std::snprintf(m_Name, sizeof m_Name, "%s", name ? name : "VAD");
    // With these defaults no stage is switched on by the lists: the volatile entry decides first,
    // and the permanent entry counts only once the volatile one is eCP.
    for (int i = 0; i < 32; ++i) {
        m_CalcPermanentEnableList[i] = eFE;
        m_CalcVolatileEnableList[i] = eFD;
    }
    // -1 marks values that no client has set yet.
    m_ScanParameters.width = m_ScanParameters.offset_x = m_ScanParameters.offset_y = -1;
    m_ScanParameters.dpi_x = m_ScanParameters.dpi_y = -1;
    m_ScanParameters.colorsPerPixel = m_ScanParameters.bytesPerLine = m_ScanParameters.height = -1;
    m_ScanParameters.outputType = pipral::eStitched;
    m_ScanParameters.colorSpace = 1;
    for (auto& p : m_ScanParameters.BWPoint) p = pipral::tBWPoint{0, 0, 255, 255};
    if (m_pScannerDataCol && m_pConfMgr)
        m_pScannerDataCol->SetRestrictedDpiX(m_pConfMgr->GetRestrictedDpiX(100));
    // A line mask given by the caller is used but not owned. Only without one does the manager
    // make its own, together with the data log that the mask is given.
    if (!m_pLineMask) {
        m_dataLog = std::make_unique<pipral::CDataLog>(m_pLog);
        m_ownLineMask = std::make_unique<pipral::CLineMask>(
            m_dataLog.get(), ReadPipralIniFile("LOGGING", "LOG_MATLAB_DATA", 0, false) == 1);
        m_pLineMask = m_ownLineMask.get();
    }
    m_LiveStitchExchange = std::make_unique<LiveStitch::tLiveStitchExchange>();
    // Each pair is a scan mode and a number of bits. WriteBitModeToUse accepts only pairs
    // registered this way.
    AddBitModeAvailable({2, 8});
    AddBitModeAvailable({5, 24});
}

CSWS_Manager::~CSWS_Manager() {
    // The chain goes first: its threads and stages read the data sets.
    m_pVAD.reset();
}

// Callers pass their own __LINE__ so that the log points to the place of the failure. Code after a
// call to Raise can rely on not being reached.
void CSWS_Manager::Raise(int line, const std::string& message) {
    m_pLog->Error(line, __FILE__, message);
    throw CPipralError(message);  // a log that does not throw still ends the operation
}

// Returns the first data set, which speaks for the scanner wherever one answer is enough. It
// raises when there is none, so callers use the result without a null test.
IScannerData* CSWS_Manager::Data0() {
    if (!m_pScannerDataCol || m_pScannerDataCol->GetNrScannerData() < 1)
        Raise(__LINE__, "Error: m_pScannerDataCol not yet initialised");
    return m_pScannerDataCol->GetScannerData(0);
}

// Gives null when the chain is a single pipe or does not exist yet, so the result doubles as the
// test for the several-pipe case.
CSuperSWScanner* CSWS_Manager::GetSuperVAD() const { return dynamic_cast<CSuperSWScanner*>(m_pVAD.get()); }

// ---------------------------------------------------------------- Init

void CSWS_Manager::Init(bool input16Bit, bool calc16Bit, int calcMode, bool output16Bit, int* scanCounter) {
    // Init reads m_AddList, m_LightCycleSupport and m_BufferSize as they stand now.
    // AddCalculations and SetLightCycleSupport therefore have to come first; the chain is not
    // rebuilt for later changes.
    m_bInput16Bit = input16Bit;
    m_bCalc16Bit = calc16Bit;
    m_CalcMode = calcMode;
    if (Above(1)) {
        m_pLog->WriteLine("CSWS_Manager::Init");
        m_pLog->WriteLine(Cat("  m_bInput16Bit: ", m_bInput16Bit));
        m_pLog->WriteLine(Cat("  m_bCalc16Bit:  ", m_bCalc16Bit));
        m_pLog->WriteLine(Cat("  m_CalcMode:  ", m_CalcMode, " (0 = normal, 1 = SSE2)"));
    }
    if (m_CalcMode < 1)
        Raise(__LINE__, "Only SSE2 calculations allowed");
    // One manager builds one chain: a second Init is refused instead of replacing a chain whose
    // threads may be running.
    if (m_pVAD)
        Raise(__LINE__, "Vad already inited");
    if (!m_pScannerDataCol || m_pScannerDataCol->GetNrScannerData() < 1)
        Raise(__LINE__, "Error: m_pScannerDataCol not yet initialised");

    m_NrCameras = Data0()->GetNrCam();
    // A camera count that is already in the scan parameters is kept.
    if (m_ScanParameters.GetNrCam() == 0)
        m_ScanParameters.SetNrCam(m_NrCameras);

    // The framework's stages, unless the host (or a test) registered its own.
    if (!HasStageCreators())
        RegisterFrameworkStages();

    // Without light cycles one pipe works on data set 0. With them the super scanner gets every
    // data set of the collection.
    if (!m_LightCycleSupport[0]) {
        m_pVAD = std::make_unique<CSWS>(Data0(), m_SharedMemorySize, m_Name, m_pLog, scanCounter, 0);
    } else {
        std::vector<IScannerData*> sets;
        for (int i = 0; i < m_pScannerDataCol->GetNrScannerData(); ++i)
            sets.push_back(m_pScannerDataCol->GetScannerData(i));
        m_pVAD = std::make_unique<CSuperSWScanner>(sets, m_SharedMemorySize, m_Name, m_pLog, scanCounter);
    }
    // Live stitching runs without light-cycle masking, so every pipe meets.
    m_LiveStitchExchange->SetPipes(m_LightCycleSupport[0] ? m_pScannerDataCol->GetNrScannerData() : 1, 0);
    // The chain receives a bare pointer; the exchange stays owned by the manager.
    m_pVAD->SetRunRecord(m_LiveStitchExchange.get());
    m_pVAD->SetScanPhysicalWidthAndDpiAllowed(m_bScanPhysicalWidthAndDpiAllowed);
    // This rewrites the permanent entries of eLA_v1 and eLA_v2, so what SetPermanent stored for
    // these two before Init is lost.
    SetUseLiveAlignmentV2(m_pConfMgr ? m_pConfMgr->UseLiveAlignmentV2() : false);

    // The chain takes bytes, not bools, and may change them. The copy goes in, comes back edited,
    // and is used again for the chain's own Init below.
    unsigned char add[32];
    for (int i = 0; i < 32; ++i) add[i] = m_AddList[i] ? 1 : 0;
    // The processor count that was asked for is replaced by the one the chain returns.
    m_NrProcessors = m_pVAD->AddProcessorsAndCalculations(m_NrProcessors, add);
    // The chain clears entries of stages it could not create.
    for (int i = 0; i < 32; ++i) m_AddList[i] = add[i] != 0;
    // Live stitching measures in the pipe whose number is the laser cycle.
    // The driver gives the laser cycle only to scanners with light cycles;
    // with one pipe that pipe, 0, measures.
    if (!m_LightCycleSupport[0] && m_AddList[eLS])
        for (int i = 0; i < m_pScannerDataCol->GetNrScannerData(); ++i)
            if (auto* set = dynamic_cast<pipral::CScannerData*>(m_pScannerDataCol->GetScannerData(i));
                set && set->GetLaserCycle() < 0)
                set->SetLaserCycle(0, set->GetLightCycleMode(), set->GetCurrentLampPosition());

    InitLineMask();

    m_pVAD->SetBufferSize(m_BufferSize, 0);
    if (auto* super = GetSuperVAD()) {
        std::vector<IScannerData*> sets;
        for (int i = 0; i < m_pScannerDataCol->GetNrScannerData(); ++i)
            sets.push_back(m_pScannerDataCol->GetScannerData(i));
        super->InitFromCollection(sets, m_bInput16Bit, m_bCalc16Bit, m_CalcMode, output16Bit, add, m_MemoryMode);
    } else {
        m_pVAD->Init(Data0(), m_bInput16Bit, m_bCalc16Bit, m_CalcMode, output16Bit, add, m_MemoryMode);
    }

    // Set only once the chain is fully initialised. SetupForScan serves notifications only when
    // this is true.
    m_bInited = true;
    // The first mode of each data set is applied. When the sets share that mode, SetUseMode
    // returns early from the second call on.
    if (m_bApplyFirstMode) {
        for (int i = 0; i < m_pScannerDataCol->GetNrScannerData(); ++i)
            SetUseMode(m_pScannerDataCol->GetScannerData(i)->GetModeByIndex(0));
    }
    // Has to follow the mode choice, since the kind of patch reference it asks for belongs to the
    // current mode.
    CheckForFunctionality();
    // Makes the first set-up tell the chain about the mode, even when m_bApplyFirstMode is false
    // and no mode was chosen here.
    m_Notifications[pipral::eMode] = true;
}

// A stage is functional when it was added and the scanner data holds what it needs. The plain copy
// of the add list comes first, and the stages with extra conditions are then narrowed down.
// ComputeActivatedList starts from this result.
void CSWS_Manager::CheckForFunctionality() {
    for (int i = eCD; i <= eLGO2; ++i) m_FunctionalList[i] = m_AddList[i];
    IScannerData* d = Data0();
    const bool patches = HasPatchReference(d);
    m_FunctionalList[eBCO] = m_AddList[eBCO] && patches;
    m_FunctionalList[eLGO] = m_AddList[eLGO] && patches;
    m_FunctionalList[eLGO2] = m_AddList[eLGO2] && patches;
    // Needs sub-segments on at least one camera, or EHA applied.
    m_FunctionalList[eSSTC] = m_AddList[eSSTC] && (HasSubSegments(d) || d->IsEHAApplied());
    m_FunctionalList[eCSC] = ColorSpaceConversionFunctional();
    if (Above(2)) {
        m_pLog->WriteLine("CSWS_Manager::CheckForFunctionality:");
        LogCalcList(m_FunctionalList);
    }
}

bool CSWS_Manager::ColorSpaceConversionFunctional() {
    if (!m_AddList[eCSC])
        return false;
    const CImPar& p = m_ScanParameters;
    // Conversion is worth running when the matrix changes something or when a colour scan asks for
    // a saturation other than 0 or 100. With an identity matrix and three colours, saturation 80
    // gives true and 100 gives false.
    return !Data0()->IsCSCIdentity(p.colorSpace) ||
           (p.colorsPerPixel == 3 && p.saturationLevel != 0 && p.saturationLevel != 100);
}

// ---------------------------------------------------------------- set-up

void CSWS_Manager::AdvanceFileNumber() { CCalcWriter::FindNextFileNumber(); }

// The short path: it neither recomputes the activated stages nor the line mask, so the chain keeps
// those of the last full SetupForScan. Without a chain it returns 0.
int CSWS_Manager::QuickSetupForScan() {
    AdvanceFileNumber();
    return m_pVAD ? m_pVAD->QuickSetupForScan() : 0;
}

int CSWS_Manager::SetOddEvenPixels(int type, unsigned char* list, int length) {
    return m_pVAD ? m_pVAD->SetOddEvenPixels(type, list, length) : 0;
}

// Prepares one scan, in an order that matters: output type, parameter check, mode, stage choice,
// notifications, line mask, line size, and last the chain. Each step reads what the earlier ones
// stored. The selector is passed on as the chain's maximum number of lines, and oddEven is the
// odd/even type used by ComputeActivatedList. An exception part way leaves the earlier steps in
// effect.
int CSWS_Manager::SetupForScan(int selector, int oddEven) {
    if (Above(1))
        m_pLog->WriteLine("CSWS_Manager::SetupForScan");
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");

    // The default is 1, so laser-only applies unless the ini file holds 0.
    const bool laserOnly = ReadPipralIniFile("EXTRAS", "LIVE_STITCH_LASER_ONLY", 1, false) != 0;
    for (int i = 0; i < m_pScannerDataCol->GetNrScannerData(); ++i)
        m_pScannerDataCol->GetScannerData(i)->SetLiveStitchLaserOnly(laserOnly);

    // ComputeActivatedList leaves entries marked eLV or eKS as it finds them. Clearing here makes
    // those end up off instead of inheriting the previous scan.
    std::fill(std::begin(m_ActivatedList), std::end(m_ActivatedList), false);
    // A request for all real pixels outranks the stitched request. m_bShowNonImagePixels then
    // chooses between total and real pixels, and plays no part in this choice otherwise.
    m_ScanParameters.outputType =
        m_bAllRealPixelsRequested ? (m_bShowNonImagePixels ? pipral::eTotalPixels : pipral::eRealPixels)
                                  : (m_bStitchedImageRequested ? pipral::eStitched : pipral::eUnstitched);

    // Comes before the mode is switched, so refused parameters do not change the mode.
    if (!CheckScanParametersWithScanner())
        Raise(__LINE__, "incorrect scan parameters w.r.t. scanner");

    ChooseModeForDpiX(m_ScanParameters.dpi_x);
    m_pScannerDataCol->SetColorsPerPixel(m_ScanParameters.colorsPerPixel);
    // The matrix of the mode this scan runs in, as the data model holds it
    // now (a matrix written after the window counts).
    m_FunctionalList[eCSC] = ColorSpaceConversionFunctional() && m_ScanParameters.colorsPerPixel == 3;

    ComputeActivatedList(oddEven);

    if (m_bInited) {
        // Each flag is cleared before it is served, so an item that can not
        // be served fails this set-up only, not every later one.
        for (int i = 0; i < kNrNotifications; ++i)
            if (m_Notifications[i]) {
                m_Notifications[i] = false;
                ServeNotification(i);
            }
    }

    // Two bytes per sample mean 16-bit input. This replaces the value given to Init, so the input
    // depth can differ from scan to scan.
    m_bInput16Bit = m_ScanParameters.factor8Bit == 2;
    m_pVAD->SetupCalculations(m_bInput16Bit, m_bCalc16Bit, m_CalcMode, m_factor8BitOutput != 1, nullptr,
                              m_MemoryMode);

    // Every camera starts fully masked, so active areas of the previous scan do not carry over
    // into the new mask.
    for (int c = 0; c < m_pLineMask->GetNrCam(); ++c) m_pLineMask->MaskAllAreas(c);
    if (m_ScanParameters.colorsPerPixel == 1)
        m_pLineMask->SetScanMode(pipral::eGray);
    else if (m_ScanParameters.colorsPerPixel == 3)
        m_pLineMask->SetScanMode(pipral::eColor);
    else
        Raise(__LINE__, "Unknown eColorsPerPixel value");
    if (m_ScanParameters.outputType == pipral::eRealPixels || m_ScanParameters.outputType == pipral::eTotalPixels)
        CalcLineMaskAllRealPixels();
    else
        CalcLineMaskStitchedUnstitched();
    if (Above(1))
        m_pLog->WriteLine(Cat("LineMask just calculated: m_ScanParameters.actualPixelsPerLine : ",
                              m_ScanParameters.actualPixelsPerLine));

    // Replaces the estimated line size by the pixels that the mask leaves active. Two cameras with
    // 7000 and 7300 active pixels give 14300 per line, and with two bytes per sample and three
    // colours 85800 bytes. When non-image pixels are shown, this step leaves the sizes alone.
    if (!m_bShowNonImagePixels) {
        if (m_ScanParameters.GetNrCam() == 0)
            throw CPipralError("m_pPixelsPerCamera != NULL");
        int sum = 0;
        // The two camera counts come from different objects, so the loop stops at the smaller one.
        for (int c = 0; c < m_ScanParameters.GetNrCam() && c < m_pLineMask->GetNrCam(); ++c) {
            const int n = m_pLineMask->GetNrActivePixels(c);
            m_ScanParameters.SetPixelsPerCamera(c, n);
            sum += n;
        }
        m_ScanParameters.actualPixelsPerLine = sum;
        m_ScanParameters.bytesPerLine = m_ScanParameters.factor8Bit * m_ScanParameters.colorsPerPixel * sum;
    }

    AdvanceFileNumber();

    // The chain is given the parameters and the mask here, so both must be final by now.
    const int result = m_pVAD->SetupForScan(m_ScanParameters, m_pLineMask);
    m_pVAD->SetMaxNrLines(selector);

    // Simulation type 18 is treated apart here as in ComputeActivatedList: the start record does
    // not mark such a scan as braille, and eLGO and eLGO2 are not dropped for it.
    const bool drumel = m_pConfMgr && m_pConfMgr->SIM_GetSimType() == 18;
    tScanStartInfo info;
    info.braille = (m_bBrailleBottom || m_bBrailleTop) && !drumel ? 1 : 0;
    info.lightOff = m_LightOffSelection;
    info.linesToRemove = m_pConfMgr ? m_pConfMgr->GetNrOfGarbageLinesAtStartOfScan() : 0;
    unsigned char record[kScanStartInfoBytes] = {};
    PackScanStartInfo(info, record);
    m_pVAD->SetScanStartInfo(record);
    // The braille choice holds for one scan. It is cleared only now, after the stage choice and
    // the start record have read it, and the client must set it again for the next scan.
    m_bBrailleBottom = m_bBrailleTop = false;
    return result;
}

// Reads the result of the last stage choice, so the answer describes the scan that was set up
// last.
bool CSWS_Manager::OverlapStageActive() const {
    return m_ActivatedList[eST] || m_ActivatedList[eGM1] || m_ActivatedList[eGM2] || m_ActivatedList[eCM] ||
           m_ActivatedList[eLA_v1] || m_ActivatedList[eLA_v2] || m_ActivatedList[eLS];
}

// Turns the enable lists into the set of stages for this scan. The first loop gives each stage a
// starting value, and the numbered rules then correct it in order, with later rules reading and
// overriding earlier results. Moving a rule can therefore change the outcome. The chain is told at
// the very end, so an exception on the way leaves its enabled stages as they were.
void CSWS_Manager::ComputeActivatedList(int oddEven) {
    bool* a = m_ActivatedList;
    for (int i = 0; i < 32; ++i) {
        // A stage that is not functional starts off, whatever the lists say. Some rules below go
        // by m_AddList instead and can still switch it on.
        if (!m_FunctionalList[i]) {
            a[i] = false;
            continue;
        }
        switch (m_CalcVolatileEnableList[i]) {
        case eLV:
        case eKS: break;  // keeps the cleared entry
        case eFE: a[i] = true; break;
        case eFD:
        case eNA: a[i] = false; break;
        // The volatile entry hands the choice to the permanent one: volatile eCP with permanent
        // eFD gives off, while volatile eFE gives on without looking at the permanent entry.
        case eCP:
            switch (m_CalcPermanentEnableList[i]) {
            case eLV: break;
            case eFE: a[i] = true; break;
            case eFD: a[i] = false; break;
            default: Raise(__LINE__, "Unexpected value for m_CalcPermanentEnableList");
            }
            break;
        default: Raise(__LINE__, "Unexpected value for m_CalcVolatileEnableList");
        }
    }
    const int out = m_ScanParameters.outputType;
    const bool stitched = out == pipral::eStitched, unstitched = out == pipral::eUnstitched;
    // Logs only when the stage was really on, so the log shows changes and not every rule that
    // applied.
    auto disable = [&](int k, const char* why) {
        if (a[k] && Above(2))
            m_pLog->WriteLine(Cat("CSWS_Manager: disabling ", ConvertCalcToString(k), " because: ", why));
        a[k] = false;
    };

    // 1, 2: odd/even stages follow the type the client gave.
    a[eOE] = oddEven == 1 || oddEven == 2;
    // The enable lists have no say here: the stage must have been added, the type must be 1, and
    // the output must be stitched or unstitched.
    a[eIPOE] = m_AddList[eIPOE] && oddEven == 1 && (stitched || unstitched);
    // 3
    if (out == pipral::eTotalPixels) {
        for (int k : {ePGO, eLGO, eLGO2}) disable(k, "m_ScanParameters.outputType == eTotalPixels");
    }
    // 4
    m_bBlurredStitching = false;
    if (stitched) {
        // One camera has no neighbour to stitch to. With more cameras an added eST always runs in
        // stitched output, and the lists only decide how: switched on by them it blurs the seam,
        // otherwise it runs without blurring.
        if (m_NrCameras <= 1)
            a[eST] = false;
        else if (a[eST])
            m_bBlurredStitching = true;
        else if (m_AddList[eST])
            a[eST] = true;
    } else {
        disable(eST, "m_ScanParameters.outputType != eStitched");
    }
    // 5
    const bool overlapAllowed = unstitched || (stitched && (a[eST] || !m_AddList[eST]));
    // In stitched output overlapAllowed is false only when eST was added but rule 4 left it off,
    // which happens with a single camera.
    for (int k : {eGM1, eGM2, eCM}) a[k] = a[k] && m_AddList[k] && overlapAllowed;
    // 6
    if (m_MemoryMode == eRegular || m_MemoryMode == eZero) {
        for (int k : {eLA_v1, eLA_v2}) {
            // For these two stages the result of the enable lists is replaced; rule 7 brings back
            // the permanent eFD. The a[eOVLP] read here is still the value from the first loop,
            // because rule 9 computes it anew only later.
            m_FunctionalList[k] = m_AddList[k];
            a[k] = m_AddList[k] && (unstitched || (stitched && (a[eST] || a[eOVLP])));
        }
    } else if (m_MemoryMode == eLight) {
        // Light memory mode runs without live alignment, so the stages are also marked as not
        // functional.
        for (int k : {eLA_v1, eLA_v2}) m_FunctionalList[k] = a[k] = false;
    } else {
        Raise(__LINE__, "Unhandled memory mode");
    }
    // 7
    for (int k : {eLA_v1, eLA_v2, eLS})
        if (m_CalcPermanentEnableList[k] == eFD)
            a[k] = false;
    // 8: stitching and matching need 16-bit corrected data from a gain/offset stage.
    if (!a[eLGO] && !a[eLGO2] && !a[ePGO]) {
        // eLS is not in this list and stays as it was. If eST goes off here, m_bBlurredStitching
        // may stay true, which does no harm because it is passed on only while eST is active.
        for (int k : {eST, eLA_v1, eLA_v2, eGM1, eGM2, eCM}) {
            if (a[k] && Above(2))
                m_pLog->WriteLine(
                    Cat("CSWS_Manager: disabling ", ConvertCalcToString(k), " because it can not run 8 bit"));
            a[k] = false;
        }
    }
    // 9
    a[eOVLP] = !a[eST] &&
               (a[eGM1] || a[eGM2] || a[eCM] || a[eLA_v1] || a[eLA_v2] || a[eLS]) && m_AddList[eOVLP] && stitched;
    // 10: the two denoise stages can not run together (the conflict test below
    // refuses it), yet both follow the same condition. Only the one that the
    // model's add list names runs; with both named, eDNS runs. The other is
    // dropped with a log line.
    {
        const bool wanted = (m_AddList[eDNS] || m_AddList[eDNS2]) && a[ePGO] && (stitched || unstitched);
        const int keep = m_AddList[eDNS] ? eDNS : eDNS2;
        const int drop = keep == eDNS ? eDNS2 : eDNS;
        a[keep] = wanted;
        a[drop] = false;
        if (wanted && m_AddList[drop] && Above(0))
            m_pLog->WriteLine(Cat("CSWS_Manager: dropping e", GetCalcShortName(drop), " because e",
                                  GetCalcShortName(keep), " runs (only one denoise stage at a time)"));
    }
    // 11
    if (a[eDWNS] && m_ScanParameters.requested_dpi_y == m_ScanParameters.dpi_y)
        a[eDWNS] = false;
    // 12
    if (m_FilePath48BitTiff[0] != 0) {
        // The path alone decides about this stage; the enable lists are overruled in both
        // directions.
        a[eTiff] = true;
        // The loops below stop before the terminating null and copy at most 399 characters, so the
        // targets must be zeroed first or the tail of a longer earlier path would remain.
        std::fill(std::begin(m_ScanParameters.filepath), std::end(m_ScanParameters.filepath), u'\0');
        std::fill(std::begin(m_ScanParameters.ICCpath), std::end(m_ScanParameters.ICCpath), u'\0');
        for (int i = 0; i < 399 && m_FilePath48BitTiff[i]; ++i)
            m_ScanParameters.filepath[i] = static_cast<char16_t>(m_FilePath48BitTiff[i]);
        for (int i = 0; i < 399 && m_FilePath48BitTiff_ICC[i]; ++i)
            m_ScanParameters.ICCpath[i] = static_cast<char16_t>(m_FilePath48BitTiff_ICC[i]);
        m_ScanParameters.bigTiff = m_FilePath48BitTiff_UseBigTiff;
    } else {
        a[eTiff] = false;
        m_ScanParameters.filepath[0] = u'\0';
    }
    // 13
    if ((a[eSCA1] || a[eSCA2]) &&
        (a[eST] || a[eGM1] || a[eGM2] || a[eCM] || a[eLA_v1] || a[eLA_v2] || a[eLS]) && Above(0))
        m_pLog->WriteLine("Warning - scaling is active and there are overlap data that may be scaled up wrongly");
    // 14
    a[eLIN] = m_AddList[eLIN] && m_CalcPermanentEnableList[eLIN] != eFD;
    // 15
    if (m_bBrailleBottom || m_bBrailleTop) {
        if (!m_pConfMgr || m_pConfMgr->SIM_GetSimType() != 18) {
            if (Above(2)) {
                m_pLog->WriteLine("Disabling eLGO because of braille scanning (top or bottom)");
                m_pLog->WriteLine("Disabling eLGO2 because of braille scanning (top or bottom)");
            }
            a[eLGO] = a[eLGO2] = false;
        } else if (Above(2)) {
            m_pLog->WriteLine("NOT disabling eLGO/eLGO2 because of braille scanning on Drumel");
        }
    }
    // 16
    auto conflict = [&](int x, int y) {
        if (a[x] && a[y]) {
            // The converter's buffer holds one name at a time.
            const std::string first = ConvertCalcToString(x);
            const std::string text =
                Cat("ERROR: Both ", first, " and ", ConvertCalcToString(y), " are active. This is not allowed.");
            if (Above(0))
                m_pLog->WriteLine(text);
            Raise(__LINE__, text);
        }
    };
    // Each pair holds two alternatives of which one may run. The check raises instead of choosing,
    // and eLA_v1 and eLA_v2 are checked only after rule 17 has had its chance to pick one.
    conflict(eLGO, eLGO2);
    conflict(eCD, eCD2);
    conflict(eGM1, eGM2);
    conflict(eDNS, eDNS2);
    conflict(eSCA1, eSCA2);
    // 17
    if (a[eLA_v1] && a[eLA_v2] && m_CalcPermanentEnableList[eLA_v1] != eLV &&
        m_CalcPermanentEnableList[eLA_v2] != eLV) {
        // Both can still be on when SetPermanent gave each of them eFE after Init. The
        // configuration then picks, and without a configuration version 2 runs.
        const bool v2 = m_pConfMgr ? m_pConfMgr->UseLiveAlignmentV2() : true;
        a[eLA_v2] = v2;
        a[eLA_v1] = !v2;
    }
    conflict(eLA_v1, eLA_v2);
    // 18
    a[eBCO] = m_AddList[eBCO] && m_CalcPermanentEnableList[eBCO] != eFD;
    // 19
    if (m_FunctionalList[eLS]) {
        // An explicit request overrules the lists and rule 7.
        if (m_LiveStitchRequest == eLiveStitchOn)
            a[eLS] = true;
        else if (m_LiveStitchRequest == eLiveStitchOff)
            a[eLS] = false;
        // The request is used up by this set-up, and later scans go by the lists again. While eLS
        // is not functional this point is not reached, so a request then stays pending.
        m_LiveStitchRequest = eLiveStitchLeave;
    }
    // 20
    if (a[eLS] && m_LightCycleMask != 0)
        Raise(__LINE__, "eLS and light cycle masking not allowed at same time. Live Stitch syncs between all instances");
    // 21
    unsigned char enable[32];
    for (int i = 0; i < 32; ++i) enable[i] = a[i] ? 1 : 0;
    m_pVAD->EnableCalculations(enable);
    // Blurring is set only for a stitching stage that runs in this scan.
    if (a[eST])
        m_pVAD->SetBlurring(m_bBlurredStitching ? 1 : 0);
    if (Above(2)) {
        m_pLog->WriteLine("Activated calculations for this scan: ");
        LogCalcList(a);
    }
}

// Called by SetupForScan for each flag that was set. Items 1 to 9 are passed to the chain; item 0
// ends the set-up with an exception.
void CSWS_Manager::ServeNotification(int item) {
    if (Above(2))
        m_pLog->WriteLine(Cat("   *** Notification of item: ", NotificationName(item)));
    // Whether patch references exist can change with these items, so the gain/offset stages that
    // depend on them are judged again.
    if (item == pipral::eAreas || item == pipral::eDummyPatchRef) {
        const bool patches = HasPatchReference(Data0());
        m_FunctionalList[eLGO] = m_AddList[eLGO] && patches;
        m_FunctionalList[eLGO2] = m_AddList[eLGO2] && patches;
    }
    if (item >= 1 && item <= 9) {
        // While converting in regular memory mode the chain is not told, and the item still counts
        // as served.
        if (!(m_MemoryMode == eRegular && m_bConverting))
            m_pVAD->Notify(item);
        return;
    }
    if (Above(0))
        m_pLog->WriteLine(Cat("Unhandled notification item: ", NotificationName(item)));
    Raise(__LINE__, "Unhandled notification item");
}

// Only records the item; the work waits for the next SetupForScan. Several notifications of the
// same item before that are served once.
void CSWS_Manager::Notify(int item) {
    // Ten flags; a value outside them is kept in flag 0, which the next
    // set-up refuses as an unhandled item.
    m_Notifications[item >= 0 && item < kNrNotifications ? item : 0] = true;
}

bool CSWS_Manager::GetNotificationFlag(int item) const {
    return item >= 0 && item < kNrNotifications && m_Notifications[item];
}

// ---------------------------------------------------------------- running

void CSWS_Manager::Start() {
    if (Above(2))
        m_pLog->WriteLine("CSWS_Manager::Start");
    // Unlike the buffer calls, Start does nothing when there is no chain.
    if (m_pVAD)
        m_pVAD->Start();
}

bool CSWS_Manager::Stop() {
    if (Above(2))
        m_pLog->WriteLine("CSWS_Manager::Stop");
    // Without a chain nothing is running, so Stop and IsIdle both answer true.
    return m_pVAD ? m_pVAD->Stop() : true;
}

bool CSWS_Manager::IsIdle() {
    if (Above(2))
        m_pLog->WriteLine("CSWS_Manager::IsIdle");
    return m_pVAD ? m_pVAD->IsIdle() : true;
}

// The buffer calls come in pairs: a buffer obtained here is filled and then handed over with
// SubmitWriteBuffer, and readers do the same with AllocateReadBuffer and SubmitReadBuffer. All of
// them raise before Init, since there is no chain to supply a buffer.
tBuffer* CSWS_Manager::AllocateWriteBuffer() {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    return m_pVAD->AllocateWriteBuffer();
}

void CSWS_Manager::SubmitWriteBuffer() {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    m_pVAD->SubmitWriteBuffer();
}

tBuffer* CSWS_Manager::AllocateReadBuffer(int reader) {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    return m_pVAD->AllocateReadBuffer(reader);
}

tBuffer* CSWS_Manager::AllocateWriteBufferWithin(uint32_t timeoutMs) {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    return m_pVAD->AllocateWriteBufferWithin(timeoutMs);
}

tBuffer* CSWS_Manager::AllocateReadBufferWithin(int reader, uint32_t timeoutMs) {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    return m_pVAD->AllocateReadBufferWithin(reader, timeoutMs);
}

void CSWS_Manager::SubmitReadBuffer(int bytesRead, int reader) {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    m_pVAD->SubmitReadBuffer(bytesRead, reader);
}

// Tells the state of the last set-up, so it is meaningful only after SetupForScan.
bool CSWS_Manager::GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline() const { return m_ActivatedList[eIPOE]; }

void CSWS_Manager::GetCurrentScanParameters(CImPar& out) const { out = m_ScanParameters; }

// ---------------------------------------------------------------- services

void CSWS_Manager::AddCalculations(const bool list[32]) {
    // Each added stage counts as functional until Init narrows the list. SetPermanent and
    // SetVolatile check against m_AddList, so call this before them.
    for (int i = 0; i < 32; ++i) m_AddList[i] = m_FunctionalList[i] = list[i];
    LogCalcList(m_AddList);
}

void CSWS_Manager::SetPermanent(const eEnableCalc list[32]) {
    if (Above(1)) {
        m_pLog->WriteLine("CSWS_Manager::SetPermanent:");
        LogEnableList(list);
    }
    // eLV leaves an entry unchanged. For a stage that was not added, eFE is stored as eFD, so
    // GetPermanent can return something other than what was set. An unexpected value raises part
    // way, with the entries before it already stored.
    for (int i = 0; i < 32; ++i) {
        switch (list[i]) {
        case eLV: break;
        case eFE:
        case eFD: m_CalcPermanentEnableList[i] = m_AddList[i] ? list[i] : eFD; break;
        default: Raise(__LINE__, "Unexpected value for SetPermanent(eEnableCalc EnableList[eNrCalcs])");
        }
    }
}

void CSWS_Manager::GetPermanent(eEnableCalc list[32]) const {
    std::copy(std::begin(m_CalcPermanentEnableList), std::end(m_CalcPermanentEnableList), list);
}

void CSWS_Manager::SetVolatile(const eEnableCalc list[32]) {
    if (Above(2)) {
        m_pLog->WriteLine("CSWS_Manager::SetVolatile:");
        LogEnableList(list);
    }
    // Here eKS is the value that leaves an entry unchanged, and eLV is refused. eCP makes the
    // stage follow its permanent entry from the next set-up on.
    for (int i = 0; i < 32; ++i) {
        switch (list[i]) {
        case eKS: break;
        case eFE:
        case eFD:
        case eCP: m_CalcVolatileEnableList[i] = m_AddList[i] ? list[i] : eFD; break;
        default: Raise(__LINE__, "Unexpected value for SetVolatile(eEnableCalc EnableList[eNrCalcs])");
        }
    }
}

void CSWS_Manager::GetVolatile(eEnableCalc list[32]) const {
    std::copy(std::begin(m_CalcVolatileEnableList), std::end(m_CalcVolatileEnableList), list);
}

void CSWS_Manager::SetUseMode(int opticalResolution) {
    // Only the first data set is asked whether it has the mode.
    if (!Data0()->HasMode(opticalResolution)) {
        if (Above(2))
            m_pLog->WriteLine(Cat("  SetUseMode: ", opticalResolution));
        Raise(__LINE__, "Mode not supported by scanner");
    }
    // Returning here also skips the eMode flag, so choosing the same mode again causes no
    // notification.
    if (opticalResolution == m_ModeToUse) {
        if (Above(2))
            m_pLog->WriteLine(Cat("  SetUseMode: ", opticalResolution, ", no value changed"));
        return;
    }
    m_ModeToUse = opticalResolution;
    if (Above(2))
        m_pLog->WriteLine(Cat("  SetUseMode: ", opticalResolution));
    // The line mask follows only when the data sets took the mode, which keeps the two from
    // drifting apart. GetCurrentModeIndex raises when they differ.
    if (m_pScannerDataCol->ApplyMode(opticalResolution))
        m_pLineMask->ApplyMode(opticalResolution);
    m_Notifications[pipral::eMode] = true;
}

int CSWS_Manager::GetUseMode() const {
    if (Above(2))
        m_pLog->WriteLine(Cat("  GetUseMode: ", m_ModeToUse));
    return m_ModeToUse;
}

// Unlike SetUseMode, this neither checks for support nor changes m_ModeToUse; it reports failure
// by returning false. The eMode flag is set in either case.
bool CSWS_Manager::ApplyMode(int resolution) {
    bool ok = m_pScannerDataCol && m_pScannerDataCol->ApplyMode(resolution);
    if (ok)
        ok = m_pLineMask->ApplyMode(resolution);
    m_Notifications[pipral::eMode] = true;
    return ok;
}

bool CSWS_Manager::ApplyModeByIndex(int index) {
    // The data sets go first, and a refusal there leaves the line mask as it was.
    if (!m_pScannerDataCol || !m_pScannerDataCol->ApplyModeByIndex(index)) {
        if (Above(0))
            m_pLog->WriteLine(Cat("  Mode could not be applied: ", index));
        return false;
    }
    // The line mask refuses an index outside its modes ("Incorrect mode index in linemask").
    return m_pLineMask->ApplyModeByIndex(index);
}

// Data sets and line mask must always be in the same mode. Both are asked, and a difference raises
// instead of returning one of the two.
int CSWS_Manager::GetCurrentModeIndex() {
    const int index = Data0()->GetAppliedModeIndex();
    if (index != m_pLineMask->GetAppliedModeIndex())
        Raise(__LINE__, "Unequal modes for m_pScannerDataCol and m_pLineMask");
    return index;
}

// Stores the current mode for a later ReSetMode, which applies it again by index. There is one
// slot, so a second call overwrites the first.
void CSWS_Manager::RememberMode() { m_RememberedModeIndex = GetCurrentModeIndex(); }

void CSWS_Manager::ReSetMode() { ApplyModeByIndex(m_RememberedModeIndex); }

// Switches both versions off and then the chosen one on, so at most one is left. If only eLA_v1
// was added and version 2 is asked for, neither stays enabled.
bool CSWS_Manager::SetUseLiveAlignmentV2(bool version2) {
    m_CalcPermanentEnableList[eLA_v1] = eFD;
    m_CalcPermanentEnableList[eLA_v2] = eFD;
    const int chosen = version2 ? eLA_v2 : eLA_v1;
    if (m_AddList[chosen]) {
        m_CalcPermanentEnableList[chosen] = eFE;
        if (Above(0))
            m_pLog->WriteLine(version2 ? "Enabling eLA_v2" : "Enabling eLA_v1");
    }
    return true;
}

void CSWS_Manager::AddBitModeAvailable(tBitMode mode) {
    // Adding a pair twice has no effect, so the list stays free of duplicates.
    if (std::find(m_BitModesAvailable.begin(), m_BitModesAvailable.end(), mode) != m_BitModesAvailable.end())
        return;
    m_BitModesAvailable.push_back(mode);
    if (Above(2))
        m_pLog->WriteLine(Cat("ScanMode ", mode.ScanMode, " available in ", mode.NrBits, " bits"));
}

bool CSWS_Manager::WriteBitModeToUse(tBitMode mode) {
    const bool available =
        std::find(m_BitModesAvailable.begin(), m_BitModesAvailable.end(), mode) != m_BitModesAvailable.end();
    if (available) {
        // The entry for the scan mode must already exist in m_BitModesToUse: its bits are changed,
        // but no entry is added. An available pair without such an entry is refused as well.
        for (auto& m : m_BitModesToUse)
            if (m.ScanMode == mode.ScanMode) {
                m.NrBits = mode.NrBits;
                if (Above(2))
                    m_pLog->WriteLine(Cat("ScanMode ", mode.ScanMode, " to be run with ", mode.NrBits, " bits"));
                return true;
            }
    }
    if (Above(2))
        m_pLog->WriteLine(
            Cat("Requesting ScanMode ", mode.ScanMode, " to be run with ", mode.NrBits, " bits, but isn't available"));
    return false;
}

// The caller fills in ScanMode and gets NrBits back. When false is returned the structure is
// unchanged.
bool CSWS_Manager::ReadBitModeToUse(tBitMode* mode) const {
    if (!mode)
        return false;
    for (const auto& m : m_BitModesToUse)
        if (m.ScanMode == mode->ScanMode) {
            mode->NrBits = m.NrBits;
            return true;
        }
    return false;
}

void CSWS_Manager::AddSpeedRequirement(int dpi, int speed1200, bool color) {
    m_SpeedRequirements.push_back({dpi, speed1200, color});
}

int CSWS_Manager::GetSpeedRequirement(bool color, int dpi) const {
    // The first match in the order of adding wins, so requirements should be added with rising dpi
    // for each colour kind. With entries for 300 and 600, a request for 400 skips the first and
    // takes the second. -1 means that no entry reaches the dpi.
    for (const auto& r : m_SpeedRequirements)
        if (r.Dpi >= dpi && r.Color == color) {
            if (Above(2))
                m_pLog->WriteLine(Cat("We must fulfill SpeedRequirement: ", color ? "ColorTone" : "GrayTone",
                                      ", dpi: ", dpi, ", Speed_1200: ", r.Speed_1200));
            return r.Speed_1200;
        }
    return -1;
}

void CSWS_Manager::SetFilePath48BitTiff(const wchar_t* path) {
    // wcsncpy writes no null when the path has 399 characters or more, so the terminator comes
    // from this clearing. A null path leaves an empty string, which switches eTiff off at the next
    // set-up.
    std::wmemset(m_FilePath48BitTiff, 0, 400);
    if (path)
        std::wcsncpy(m_FilePath48BitTiff, path, 399);
    if (Above(2))
        m_pLog->WriteLine(Cat("m_FilePath48BitTiff: ", Narrow(m_FilePath48BitTiff)));
}

void CSWS_Manager::SetFilePath48BitTiff_ICC(const wchar_t* path) {
    std::wmemset(m_FilePath48BitTiff_ICC, 0, 400);
    if (path)
        std::wcsncpy(m_FilePath48BitTiff_ICC, path, 399);
    if (Above(2))
        m_pLog->WriteLine(Cat("m_FilePath48BitTiff_ICC: ", Narrow(m_FilePath48BitTiff_ICC)));
}

pipral::IScannerDataCol* CSWS_Manager::GetScannerRef() {
    // Makes the collection on first use, and only when the constructor got none. Init raises if
    // there is still no collection by then.
    if (!m_pScannerDataCol) {
        m_ownScannerDataCol = std::make_unique<pipral::CScannerDataCol>();
        if (!m_dataLog)
            m_dataLog = std::make_unique<pipral::CDataLog>(m_pLog);
        // With light cycles off there is one data set. With them on the count is used, but at
        // least 1: a count of 3 gives three sets and a count of 0 gives one.
        const int n = m_LightCycleSupport[0] ? std::max<int>(1, m_LightCycleSupport[1]) : 1;
        for (int i = 0; i < n; ++i) m_ownScannerDataCol->AddScannerData(this, m_dataLog.get());
        m_pScannerDataCol = m_ownScannerDataCol.get();
    }
    return m_pScannerDataCol;
}

// Must be called before GetScannerRef creates the data sets and before Init chooses the kind of
// chain, since both read these values once.
void CSWS_Manager::SetLightCycleSupport(uint8_t several, uint8_t count) {
    m_LightCycleSupport[0] = several;
    m_LightCycleSupport[1] = count;
}

void CSWS_Manager::SetScanPhysicalWidthAndDpiAllowed(bool allowed) {
    // Stored as well as forwarded, so it works before Init, which passes the stored value to the
    // new chain.
    m_bScanPhysicalWidthAndDpiAllowed = allowed;
    if (m_pVAD)
        m_pVAD->SetScanPhysicalWidthAndDpiAllowed(allowed);
}

void CSWS_Manager::SetSetWindowSizes(int minimum, int maximum) {
    m_MinSetWindowSize = minimum;
    m_MaxSetWindowSize = maximum;
}

void CSWS_Manager::GetSetWindowSizes(int& minimum, int& maximum) const {
    minimum = m_MinSetWindowSize;
    maximum = m_MaxSetWindowSize;
}

// ---------------------------------------------------------------- performance test, settings line

void CSWS_Manager::DoPerformanceTest(bool parallel) {
    if (!m_pVAD)
        Raise(__LINE__, "vad not yet inited");
    if (Above(0)) {
        m_pLog->WriteLine("");
        m_pLog->WriteLine("---PREPARATION PERFORMANCE TEST---");
        m_pLog->WriteLine("");
    }
    // eFE bypasses the permanent list, so every functional stage starts switched on. These entries
    // and the scan parameters set below are not restored after the test.
    for (auto& v : m_CalcVolatileEnableList) v = eFE;
    const int optical = Data0()->GetOpticalResolution();
    m_ScanParameters.dpi_x = m_ScanParameters.requested_dpi_x = optical;
    m_ScanParameters.dpi_y = m_ScanParameters.requested_dpi_y = optical;
    m_ScanParameters.height = 0;
    m_ScanParameters.outputType = pipral::eStitched;
    m_ScanParameters.colorsPerPixel = 3;
    m_ScanParameters.colorSpace = 1;
    m_ScanParameters.saturationLevel = 100;
    m_ScanParameters.width = 21600;
    m_ScanParameters.offset_x = m_ScanParameters.offset_y = 0;
    m_ScanParameters.factor8Bit = 1;
    m_pLineMask->MakeDefaultListOfIndices();
    int gap = 0;
    // Without a configuration the odd/even type is 0, and rule 1 of the stage choice then leaves
    // eOE off.
    const int oddEven = m_pConfMgr ? m_pConfMgr->OddEvenPixelRearrangeNeeded(optical, pipral::eColor, &gap) : 0;
    SetupForScan(-1, oddEven);
    if (Above(0)) {
        m_pLog->WriteLine("");
        m_pLog->WriteLine("---START PERFORMANCE TEST---");
        m_pLog->WriteLine("");
        m_pLog->WriteLine("  in RELEASE mode");
        // This 5000 and the one in the MB/s formula stand for the same number of lines and must
        // change together.
        m_pLog->WriteLine(Cat("Nr Lines per calculation: ", 5000));
        m_pLog->WriteLine(Cat("Nr bytes per line: ", m_ScanParameters.bytesPerLine));
    }
    m_pVAD->DoPerformanceTest(parallel);
    double start = 0, end = 0;
    const double total = m_pVAD->GetNrPerformanceSeconds(start, end);
    if (Above(0)) {
        const double elapsed = end - start;
        m_pVAD->PrintPerformanceTest(elapsed);
        m_pLog->WriteLine(Cat("TotNrSeconds: ", elapsed));
        m_pLog->WriteLine(Cat("TotNrPerformanceSeconds: ", total));
        // For 64800 bytes per line and 2 seconds this is 324000000 / 2097152, about 154.5. The
        // test on elapsed avoids a division by zero when no time was measured.
        const double mbs = elapsed > 0 ? m_ScanParameters.bytesPerLine * 5000.0 / (elapsed * 1048576.0) : 0.0;
        m_pLog->WriteLine(Cat("MB/s: ", mbs));
        m_pLog->WriteLine("");
        m_pLog->WriteLine("");
        m_pLog->WriteLine("---END PERFORMANCE TEST---");
        m_pLog->WriteLine("");
    }
}

// Appends one comma-separated record to the caller's text. The columns have no names, so their
// order is the format: a new value in the middle shifts all that follow.
void CSWS_Manager::AppendScanSettings(std::string& text, int dataType) {
    char part[64];
    // Each value is formatted into the same small buffer, and snprintf cuts off what exceeds it.
    // The format must match the type of the value passed.
    auto add = [&](const char* fmt, auto v) {
        std::snprintf(part, sizeof part, fmt, v);
        text += part;
    };
    switch (dataType) {
    case 0: text += " 0x00"; break;
    case 0xE0: text += " 0xE0"; break;
    case 0xF8: text += " 0xF8"; break;
    case 0xFC: text += " 0xFC"; break;
    case 0xFD: text += " 0xFD"; break;
    case 0xFE: text += " 0xFE"; break;
    default: add(" %2d", dataType); break;
    }
    const CImPar& p = m_ScanParameters;
    // Colours times 8 gives bits per pixel, 24 for three colours, first as requested and then as
    // used.
    add(", %2d", m_requestedColorsPerPixel * 8);
    add(", %2d", p.colorsPerPixel * 8);
    add(", %4d", p.dpi_x);
    add(", %4d", p.dpi_y);
    add(", %4d", p.requested_dpi_x);
    add(", %4d", p.requested_dpi_y);
    // Data0 raises without a collection, so that case is tested first and written as 0.
    add(", %4d", m_pScannerDataCol ? Data0()->GetOpticalResolution() : 0);
    add(", %3d", m_setWindowSpeed);
    add(", %5d", p.width);
    add(", %5d", p.height);
    add(", %5d", p.offset_x);
    add(", %5d", p.offset_y);
    add(", %1d", p.colorSpace);
    add(", %3d", p.saturationLevel);
    static const char* const outputs[] = {"Stitched", "Unstitched", "Real pixels", "Total pixels"};
    // A type outside the table is written as a number, which keeps the column filled.
    if (p.outputType >= 0 && p.outputType <= 3)
        add(", %s", outputs[p.outputType]);
    else
        add(", %2d", p.outputType);
    IScannerData* d = m_pScannerDataCol ? Data0() : nullptr;
    add(", %d", d && d->GetGrayToneMatchMode() ? 1 : 0);
    add(", %d", d && d->HasCalibratedGrayMatchingValues() ? 1 : 0);
    add(", %d", d && d->HasActiveGrayMatchingValues() ? 1 : 0);
    for (const auto& bw : p.BWPoint) add(", %3d", bw.BPIn);
    for (const auto& bw : p.BWPoint) add(", %3d", bw.WPIn);
    // One column for each stage, in the order of the enum values within each range. Changing those
    // values changes which stage a column shows.
    for (int k = eCD; k <= eSSTC; ++k) add(", %d", m_ActivatedList[k] ? 1 : 0);
    for (int k = eCFC; k <= eLS; ++k) add(", %d", m_ActivatedList[k] ? 1 : 0);
    add(", %d", m_ActivatedList[eGM1] ? 1 : 0);
    for (int k = eGM2; k <= eSCA2; ++k) add(", %d", m_ActivatedList[k] ? 1 : 0);
    // These columns are missing before Init, and the number of camera columns varies with the
    // chain's output.
    if (m_pVAD) {
        CImPar out;
        m_pVAD->GetOutputParameters(out);
        add(", %d", out.actualPixelsPerLine);
        add(", %d", out.bytesPerLine);
        for (int c = 0; c < out.GetNrCam(); ++c) add(", %d", out.GetPixelsPerCamera(c));
    }
    // The limit covers the whole text, including what the caller had in it before, and the cut may
    // fall inside a value.
    if (text.size() > 2000)
        text.resize(2000);
}
