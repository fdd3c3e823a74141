#include "models/conf_mgr.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>

#include "model_tables.h"
#include "models/conf_mgr_models.h"

namespace pipral {
namespace {

PracticalProcessorsFn g_practicalProcessors = nullptr;

int BuiltInPracticalProcessors() {
    int n = static_cast<int>(std::thread::hardware_concurrency());
    if (n < 1) n = 1;
    return n == 1 ? 1 : n * 3;
}

int WorkerThreads() {
    int practical = g_practicalProcessors ? g_practicalProcessors() : BuiltInPracticalProcessors();
    return std::clamp(practical - 1, 0, 32);
}

int RoundUpToEven(int n) { return n + (n & 1); }

// Writes big-endian numbers and texts into a page, never beyond its length.
class PageWriter {
public:
    PageWriter(unsigned char* page, int length) : m_page(page), m_length(length) {}
    void Byte(int offset, unsigned value) {
        if (offset >= 0 && offset < m_length) m_page[offset] = static_cast<unsigned char>(value);
    }
    void U16(int offset, unsigned value) {
        Byte(offset, value >> 8);
        Byte(offset + 1, value);
    }
    void U32(int offset, uint32_t value) {
        U16(offset, value >> 16);
        U16(offset + 2, value & 0xFFFF);
    }
    // The text and its terminator, cut to the field.
    void Text(int offset, const char* text, int field) {
        int n = static_cast<int>(std::strlen(text));
        for (int i = 0; i < field && i <= n; ++i) Byte(offset + i, i < n ? static_cast<unsigned char>(text[i]) : 0);
    }

private:
    unsigned char* m_page;
    int m_length;
};

uint32_t WidthValue(double inches) { return static_cast<uint32_t>(std::trunc(inches * 1200.0)); }

// The maximum resolution changed for the nested set sizes and restored after.
class MaxResOverride {
public:
    MaxResOverride(int& field, int value) : m_field(field), m_saved(field) { m_field = value; }
    ~MaxResOverride() { m_field = m_saved; }
    MaxResOverride(const MaxResOverride&) = delete;
    MaxResOverride& operator=(const MaxResOverride&) = delete;

private:
    int& m_field;
    int m_saved;
};

int ToInt(double value) {
    if (!(value >= 0.0 && value <= static_cast<double>(INT_MAX))) throw "Shared memory size out of range";
    return static_cast<int>(value);
}

}  // namespace

void SetPracticalProcessorsSource(PracticalProcessorsFn source) { g_practicalProcessors = source; }

void CheckHeap() {}

CConfMgr::CConfMgr()
    : m_FamilyName{},
      m_ConfShift(eConfShiftLeft),
      m_CoarseDelay(0),
      m_Add{},
      m_UpsampledControlRAM(false),
      m_MissingGapPixels(false),
      m_LostPixels(false),
      m_PipelineOffsets(false),
      m_PixelMgtInFW(false),
      m_NrCameraPerBoard(1),
      m_SpecialFlash(true),
      m_NrSegments(0),
      m_NrSubSegments(0),
      m_MaxRes(0),
      m_CenterOffset(0),
      m_PatchAvailable{},
      m_SimNumber(0),
      m_NrCam(0),
      m_Binning(0),
      m_OpticalResolution(0),
      m_SimPageC4(0),
      m_SimModeSupport(eGrayOnly),
      m_PixelsPerCamera(0),
      m_ScanWidthC6(0.0),
      m_ScanWidthC1(0.0),
      m_SimC1Byte66('Q'),
      m_SimC1Byte127(0),
      m_MemoryFactor(1.0),
      m_SimBytesPerLine(1),
      m_WorkerThreads(WorkerThreads()),
      m_SimInquiryBytes{1, 3, 1, 1, 0, 0, 0, 0},
      m_LGOType(eLGO_None),
      m_ScannerType(eScannerTypeNone),
      m_ExtendedThickness(false),
      m_ThickStitchMm(0.0),
      m_FilterPars{0.0, 2, 0, -1, -1.0, -1.0, false, false, {}},
      m_GammaSlopeLimit(0),
      m_UnstitchedFactor(1.0 / 6.0),
      m_IndependentDpiXY(true),
      m_HideCtrlRamArtifacts(false),
      m_KeepAlive(true),
      m_EHAorALE(eEHA),
      m_600dpiAlways8bits(false),
      m_1200dpiAlways16bits(false),
      m_OddEvenPaddingRightToLeft(false),
      m_FlashFilesOnDisc(false),
      m_SawToothWorkaround(false),
      m_SameSizesOverlap(false),
      m_16BitOutput(true),
      m_StopStartAction(eStopStartResume),
      m_GarbageLines(0),
      m_NeedsBCOForDrift(false),
      m_BatchMode(false) {
    SetFamilyName("Base Class Conf Mgr");
    m_Add[eTiff] = true;
    m_PatchAvailable[eIM] = true;
}

CConfMgr::~CConfMgr() = default;

void CConfMgr::SetFamilyName(const char* name) {
    std::memset(m_FamilyName, 0, sizeof m_FamilyName);
    std::strncpy(m_FamilyName, name, sizeof m_FamilyName - 1);
}

void CConfMgr::ApplyModel(eModelId model) {
    using namespace tables;
    const tIdentityRow& id = Identity(model);
    const tSwitchRow& sw = Switches(model);
    const tRuleRow& rules = Rules(model);
    m_ModelIndex = static_cast<int>(model);

    SetFamilyName(id.familyName);
    m_SimNumber = id.simNumber;
    m_NrCam = static_cast<unsigned char>(id.cameras);
    m_OpticalResolution = id.opticalDpi;
    m_PixelsPerCamera = id.pixelsPerCamera;
    m_ScanWidthC1 = m_ScanWidthC6 = id.width;
    m_NrSegments = id.segments;
    m_NrSubSegments = id.subSegments;
    m_Binning = static_cast<unsigned char>(id.binning);
    m_CoarseDelay = id.coarseDelay;
    m_CenterOffset = id.centreOffset;
    m_MemoryFactor = id.memoryFactor;

    for (int c = 0; c < kNrCalcs; ++c) m_Add[c] = (AddList(model).calcs >> c) & 1u;

    m_ConfShift = sw.confShift;
    m_LGOType = sw.lgo;
    m_ScannerType = sw.scannerType;
    m_EHAorALE = sw.ehaAle;
    m_KeepAlive = sw.keepAlive;
    m_MissingGapPixels = sw.gapPixels;
    m_UnstitchedFactor = sw.unstitched;
    m_GammaSlopeLimit = sw.gammaSlope;
    m_ThickStitchMm = sw.stitchMm;
    m_ExtendedThickness = sw.extThick;
    for (int a = 0; a < kNrAreaTypes; ++a) m_PatchAvailable[a] = (sw.patches >> a) & 1u;
    m_SimPageC4 = sw.pageC4;
    m_SimC1Byte66 = sw.c1Letter;
    m_SimC1Byte127 = sw.c1Byte127;
    std::memcpy(m_SimInquiryBytes, sw.simBytes, sizeof m_SimInquiryBytes);
    m_600dpiAlways8bits = m_1200dpiAlways16bits = m_OddEvenPaddingRightToLeft = sw.ccdBitRules;
    m_FlashFilesOnDisc = m_SawToothWorkaround = m_SameSizesOverlap = sw.tableFeatures;
    m_StopStartAction = sw.stopStart;
    m_GarbageLines = sw.garbageLines;
    m_IndependentDpiXY = sw.independentDpiXY;

    char serial[sizeof m_FilterPars.SerialNumber];
    std::memcpy(serial, m_FilterPars.SerialNumber, sizeof serial);
    m_FilterPars = *rules.filter;
    std::memcpy(m_FilterPars.SerialNumber, serial, sizeof serial);

    // What every model has, whatever its family base set.
    m_NrCameraPerBoard = 1;
    m_LostPixels = false;
    m_PipelineOffsets = false;
    m_UpsampledControlRAM = false;
    m_PixelMgtInFW = false;
    m_16BitOutput = true;
    m_BatchMode = false;
    m_SpecialFlash = true;
}

const char* CConfMgr::GetFamilyName() { return m_FamilyName; }
eConfShift CConfMgr::GetConfigurationShift() { return m_ConfShift; }
int CConfMgr::GetCoarseDelay_100mm() { return m_CoarseDelay; }

void CConfMgr::GetApplicableCalculations(bool add[kNrCalcs]) {
    if (add) std::copy(m_Add, m_Add + kNrCalcs, add);
}

bool CConfMgr::HasMissingGapPixels() { return m_MissingGapPixels; }
bool CConfMgr::HasSegments() { return m_NrSegments > 0; }
bool CConfMgr::HasLostPixels() { return m_LostPixels; }
bool CConfMgr::HasPipelineOffsets_Etc() { return m_PipelineOffsets; }
bool CConfMgr::PixelMgtIsDoneInFW() { return m_PixelMgtInFW; }
int CConfMgr::GetNrCameraPerBoard() { return m_NrCameraPerBoard; }
bool CConfMgr::HasUpsampledControlRAM() { return m_UpsampledControlRAM; }
bool CConfMgr::SupportsSpecialFlash() { return m_SpecialFlash; }
int CConfMgr::GetNrSegments() { return m_NrSegments; }
int CConfMgr::GetNrSubSegments() { return m_NrSubSegments; }

bool CConfMgr::GetSegment(int, eScanMode, int, int, tSegment* out) {
    if (out) *out = tSegment{-1, -1, -1, -1, -1};
    return false;
}

bool CConfMgr::GetCameraLayout(int, int, tCameraLayout* out) {
    if (out) *out = tCameraLayout{-1, -1, -1, -1};
    return false;
}

bool CConfMgr::GetAreaLayout(int, int, eAreaType, int* first, int* last, int* count) {
    if (first) *first = -1;
    if (last) *last = -1;
    if (count) *count = -1;
    return false;
}

bool CConfMgr::GetPixelsPerSubSegment(int, int, int, int* pixels) {
    if (pixels) *pixels = -1;
    return false;
}

bool CConfMgr::GetMissingGapPixels(int, std::vector<tPixelRange>* ranges) {
    if (ranges) ranges->clear();
    return false;
}

int CConfMgr::GetStitchArea(int dpi) {
    if (m_ModelIndex < 0) return -1;
    return tables::Lookup(tables::Rules(static_cast<eModelId>(m_ModelIndex)).stitchArea, dpi, -1);
}

int CConfMgr::GetNrLasers() {
    return m_ModelIndex < 0 ? 0 : tables::Switches(static_cast<eModelId>(m_ModelIndex)).nrLasers;
}

int CConfMgr::GetExpectedNrSF() {
    return m_ModelIndex < 0 ? 3 : tables::Switches(static_cast<eModelId>(m_ModelIndex)).expectedNrSF;
}

int CConfMgr::GetExpectedSFSize(eDataType type, eSFVersion version) {
    const int n = m_NrCam;
    const int g = m_LGOType;
    const bool lgoPatches = g == eLGO_Patches || g == eLGO_PatchPreLines;
    int s = 0;

    // Calibration sets of the lower binned resolutions come first.
    if (m_MaxRes == 600 && m_Binning == 7 && type != eHeaders) {
        MaxResOverride lower(m_MaxRes, 300);
        s = GetExpectedSFSize(type, version);
    } else if (m_MaxRes == 1200 && type != eHeaders) {
        if (m_Binning == 7) {
            MaxResOverride lower(m_MaxRes, 600);
            s = GetExpectedSFSize(type, version);
        } else if (m_Binning == 6) {
            MaxResOverride lower(m_MaxRes, 600);
            s += GetExpectedSFSize(type, version);
        }
    } else if (m_MaxRes == 570) {
        if (type == eHeaders) return 145;
        if (m_Binning == 6) {
            MaxResOverride lower(m_MaxRes, 285);
            s += GetExpectedSFSize(type, version);
        }
    }

    switch (type) {
    case eLPF: {
        tCameraLayout layout{};
        if (GetCameraLayout(m_MaxRes, 0, &layout)) s += n * layout.NrRealPixels * 16 + 33;
        if (version >= 6 && IsTableScanner()) return s + 1000;
        return s;
    }
    case eRest:
        s += 133 * n;
        if (!PixelMgtIsDoneInFW()) s += 16 * n;
        s += 4 * n;
        if (lgoPatches) s += 48 * n;
        if (version >= 2 && lgoPatches) s += 24 * n;
        if (version >= 3) s += 16 * n - 16;
        if (version >= 4) {
            s += 4 * n;
            if (g == eLGO_KPlates) s += 24 * (n + 2);
        }
        if (version >= 6 && !IsTableScanner()) s += 288 * n;
        return s;
    case eSF:
        return s + 256 * n + 9 + (version >= 4 ? 8 : 0);
    case eFSLP:
        return (version >= 5 && g == eLGO_PatchPreLines) ? s + 12 * n + 4 : s;
    case eHeaders:
        return 145;
    default:
        throw "Unexpected SFDT";
    }
}

void CConfMgr::SetMaxRes(int dpi) {
    if (dpi > m_MaxRes) m_MaxRes = dpi;
}

bool CConfMgr::GetPatchAvailable(eAreaType area) {
    return area >= 0 && area < kNrAreaTypes && m_PatchAvailable[area];
}

int CConfMgr::GetCenterOffset() { return m_CenterOffset; }
eLGOType CConfMgr::GetLGOType() { return m_LGOType; }

eLinearityType CConfMgr::GetLinearityType() {
    return m_ModelIndex < 0 ? eLinearity1 : tables::Switches(static_cast<eModelId>(m_ModelIndex)).linearity;
}

eScannerType CConfMgr::GetScannerType() { return m_ScannerType; }

int CConfMgr::GetSharedMemorySize(eMemoryMode mode) {
    const double n = m_NrCam;
    const double t = m_WorkerThreads;
    const double f = m_MemoryFactor;
    const double w = m_PixelsPerCamera;
    const double x = m_FilterPars.iNrLinesForInstantValues;
    const double r = m_OpticalResolution;
    const int pairs = 2 * (m_NrCam / 2);
    const double evenCams = RoundUpToEven(m_NrCam);
    const bool camDelay = m_Add[eCD] || m_Add[eCD2];
    // Lines of the camera delay ring.
    const double delayLines =
        r > 0.0 ? std::trunc(m_CoarseDelay / 2540.0 * r + 0.5) + 128.0 : 128.0;

    switch (mode) {
    case eRegular: {
        double s = static_cast<double>(20 * m_NrCam * m_WorkerThreads) * f * w * 3 * 2 + 83898368.0;
        if (camDelay) s += delayLines * (pairs * f * w * 3) + evenCams * f * w * 3 * 100;
        s += (x + 30) * f * w * 3 * 2;
        if (m_Add[eLA_v1] || m_Add[eLA_v2]) {
            double k = GetHas16BitOutputSupport() ? 1.5 : 1.0;
            s += (2 * k) * 275 * n * f * w * 3 * 2;
        }
        if (m_Add[eGM1] || m_Add[eGM2]) s += x * f * w * 3 * 2;
        return ToInt(std::trunc(s + 1000));
    }
    case eLight: {
        // An object without an optical resolution holds no lines.
        const double scale = r > 0.0 ? GetRestrictedDpiX(100) / r : 0.0;
        double s = 20 * n * t * f * w * scale * 3 * 2 + 8400896.0;
        if (camDelay)
            s += pairs * f * w * scale * 3 * delayLines * scale + evenCams * f * w * scale * 3 * 100 * scale;
        return ToInt(std::trunc((x + 20) * f * w * scale * 3 * 2 + s + 1000));
    }
    case eZero:
        return 0;
    default:
        throw "Unhandled memory mode";
    }
}

bool CConfMgr::SupportsKeepAlive() { return m_KeepAlive; }

eOddEvenPixels CConfMgr::OddEvenPixelRearrangeNeeded(int dpi, eScanMode mode, int* gap) {
    const tables::tOddEvenRule* rule =
        m_ModelIndex < 0 ? nullptr : tables::Rules(static_cast<eModelId>(m_ModelIndex)).oddEven;
    if (rule && dpi > rule->above && (!rule->grayOnly || mode == eGray)) {
        if (gap) *gap = rule->gap;
        return rule->result;
    }
    if (gap) *gap = 0;
    return eOE_None;
}

int CConfMgr::GetKPLateLeftToZeroOffset(int dpi) {
    if (m_ModelIndex < 0) return 0;
    return tables::Lookup(tables::Rules(static_cast<eModelId>(m_ModelIndex)).kplateLeftToZero, dpi, 0);
}

bool CConfMgr::HasExtendedThicknessSupport() { return m_ExtendedThickness; }

int CConfMgr::GetThickStitchDefaultValue(int dpi) {
    return static_cast<int>(m_ThickStitchMm / 25.4 * dpi + 0.5);
}

double CConfMgr::GetUnstitchedFactor() { return m_UnstitchedFactor; }
eSide CConfMgr::GetPaddingSide() { return eLeft; }
bool CConfMgr::GetOddEvenPaddingRightToLeft() { return m_OddEvenPaddingRightToLeft; }

void CConfMgr::GetFilterPars(tFilterPars* out) {
    if (out) *out = m_FilterPars;
}

int CConfMgr::GetGammaSlopeLimit() { return m_GammaSlopeLimit; }

void CConfMgr::AdjustCFC(bool on, int depth) {
    m_Add[eCFC] = on;
    m_FilterPars.iCFCCorrectionDepth = depth;
}

void CConfMgr::DisableLA() {
    m_Add[eLA_v1] = false;
    m_Add[eLA_v2] = false;
}

void CConfMgr::DisableLCM() { m_Add[eCM] = false; }
void CConfMgr::SetBinning(unsigned char code) { m_Binning = code; }
int CConfMgr::MatchDpiToPhysicalDpi(int dpi) { return dpi; }
int CConfMgr::MatchDpiToMarketingDpi(int dpi) { return dpi; }

int CConfMgr::GetRestrictedDpiX(int dpi) {
    if (m_ModelIndex >= 0 && m_HideCtrlRamArtifacts &&
        tables::Rules(static_cast<eModelId>(m_ModelIndex)).hideArtifactsX) {
        if (dpi == 200) return 300;
        if (dpi == 400) return 600;
    }
    return dpi;
}

int CConfMgr::GetRestrictedDpiY(int dpi) { return dpi; }
int CConfMgr::ExtendScanHeight(int) { return 0; }
bool CConfMgr::SupportIndependentDPIxy() { return m_IndependentDpiXY; }
void CConfMgr::SetHideCtrlRamArtifacts(bool on) { m_HideCtrlRamArtifacts = on; }
bool CConfMgr::GetHideCtrlRamArtifacts() { return m_HideCtrlRamArtifacts; }

bool CConfMgr::GetAreaToFix(int, std::vector<tPixelRange>* ranges) {
    if (ranges) ranges->clear();
    return false;
}

eSimulateScanner CConfMgr::SIM_GetSimType() { return m_SimNumber; }
void CConfMgr::SIM_SetModeSupport(eModeSupport support) { m_SimModeSupport = support; }

void CConfMgr::SIM_InquiryPage(unsigned char* page, unsigned char length, unsigned char pageCode) {
    if (!page) return;
    std::memset(page, 0, length);
    PageWriter p(page, length);
    p.Byte(1, pageCode);
    switch (pageCode) {
    case 0x00: {
        p.Byte(3, 9);
        const unsigned char pages[] = {0x00, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7};
        for (int i = 0; i < 9; ++i) p.Byte(4 + i, pages[i]);
        break;
    }
    case 0xC0:
        p.Text(129, "serial number", 14);
        break;
    case 0xC1:
        p.Byte(3, 0xA5);
        p.Byte(8, m_SimModeSupport != eGrayOnly ? 1 : 0);
        p.Byte(11, m_SimInquiryBytes[0]);
        p.Byte(19, m_NrCam);
        p.U32(24, 0x00400000);
        p.U32(28, WidthValue(m_ScanWidthC1));
        p.U32(61, 0x1C20);
        p.Byte(65, 'K');
        p.Byte(66, static_cast<unsigned char>(m_SimC1Byte66));
        p.Byte(94, 7);
        p.Byte(125, m_Binning);
        p.Byte(127, m_SimC1Byte127);
        p.Byte(128, static_cast<unsigned>(m_SimNumber) & 0xFF);
        p.Byte(133, m_SimInquiryBytes[2]);
        p.Byte(134, m_SimInquiryBytes[3]);
        p.Byte(151, m_SimInquiryBytes[1]);
        for (int i = 0; i < 4; ++i) p.Byte(169 + i, m_SimInquiryBytes[4 + i]);
        break;
    case 0xC2:
        for (int offset : {4, 12, 20, 28}) p.U32(offset, static_cast<uint32_t>(m_OpticalResolution));
        p.U32(8, 50);
        p.U32(24, 50);
        break;
    case 0xC3:
        p.U32(8, static_cast<uint32_t>(m_OpticalResolution));
        break;
    case 0xC4:
        p.Byte(56, m_SimPageC4);
        p.U16(58, static_cast<unsigned>(m_CoarseDelay) & 0xFFFF);
        break;
    case 0xC5:
        p.U32(4, m_NrCam);
        for (int i = 0; i < 6; ++i) p.U16(32 + 2 * i, static_cast<unsigned>(m_PixelsPerCamera) & 0xFFFF);
        break;
    case 0xC6:
        for (int i = 8; i <= 13; ++i) p.Byte(i, 0x08);
        p.U32(23, WidthValue(m_ScanWidthC6));
        p.Byte(47, 1);
        break;
    case 0xC7:
        p.Text(4, "fw id", 8);
        p.Text(44, "product id", 16);
        p.Text(150, "Simulate", 32);
        break;
    default:
        break;
    }
}

void CConfMgr::SIM_ScanRead(unsigned char* data, int length, unsigned char dataType, unsigned short qualifier,
                            int* returned) {
    static constexpr unsigned char kLightCycleList[40] = {
        0x00, 0x27, 0x0C, 0x00, 0x01, 0x03, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
        0x04, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    static constexpr int kLightCycleListSize = 4096;

    int answered = 0;
    const bool lightCycleList =
        dataType == 0xA0 && qualifier == 0 && std::strcmp(m_FamilyName, "Zendra42") == 0;
    if (data && length > 0 && !(lightCycleList && length < kLightCycleListSize)) {
        std::memset(data, 0, static_cast<size_t>(length));
        answered = length;
        if (dataType == 0x80 && qualifier == 0) {
            PageWriter p(data, length);
            p.Byte(0, 6);
            p.Byte(1, 0x30);
            p.Byte(30, 1);
        } else if (dataType == 0x00 && qualifier == 0) {
            // Only whole lines; none when no line size is known.
            answered = m_SimBytesPerLine > 0 ? length - length % m_SimBytesPerLine : 0;
        } else if (lightCycleList) {
            std::memcpy(data, kLightCycleList, sizeof kLightCycleList);
            answered = kLightCycleListSize;
        }
    }
    if (returned) *returned = answered;
}

void CConfMgr::SIM_ScanReadBuffer(unsigned char* data, unsigned char, unsigned char, uint32_t, uint32_t length) {
    if (data) std::memset(data, 0, length);
}

void CConfMgr::SIM_SetExpectedBytesPerLine(int, int bytesPerLine) { m_SimBytesPerLine = bytesPerLine; }

void CConfMgr::SetNrCam(int cameras) {
    if (m_NrCam > 0) {
        const double ratio = static_cast<double>(cameras) / m_NrCam;
        m_ScanWidthC6 *= ratio;
        m_ScanWidthC1 *= ratio;
    }
    m_NrCam = static_cast<unsigned char>(cameras);
}

eEHAorALESupportType CConfMgr::EHAorALESupport() { return m_EHAorALE; }
bool CConfMgr::Get600dpiIsAlways8bits() { return m_600dpiAlways8bits; }
bool CConfMgr::Get1200dpiIsAlways16bits() { return m_1200dpiAlways16bits; }

bool CConfMgr::UseLiveAlignmentV2() {
    return m_ModelIndex >= 0 && tables::Switches(static_cast<eModelId>(m_ModelIndex)).liveAlignmentV2;
}

bool CConfMgr::SupportsFlashFilesOnDisc() { return m_FlashFilesOnDisc; }
bool CConfMgr::WorkaroundSawToothIssue() { return m_SawToothWorkaround; }
bool CConfMgr::RequireSameSizesOverlap() { return m_SameSizesOverlap; }
bool CConfMgr::IsTableScanner() { return m_SimNumber == 39; }
bool CConfMgr::GetHas16BitOutputSupport() { return m_16BitOutput; }
eStopStartAction CConfMgr::GetStopStartAction() { return m_StopStartAction; }
int CConfMgr::GetNrOfGarbageLinesAtStartOfScan() { return m_GarbageLines; }

void CConfMgr::SetNeedsBCOForDriftCorrection(bool on) {
    if (on && dynamic_cast<CConfMgr_CIS*>(this) == nullptr)
        throw "Black correction for drift is only available on CIS models";
    m_NeedsBCOForDrift = on;
    m_Add[eBCO] = m_Add[eBCO] || on;
}

bool CConfMgr::HasBatchModeSupport() { return m_BatchMode; }

void CConfMgr::SetSerialNumber(const char* text) {
    std::memset(m_FilterPars.SerialNumber, 0, sizeof m_FilterPars.SerialNumber);
    if (text) std::memcpy(m_FilterPars.SerialNumber, text, strnlen(text, sizeof m_FilterPars.SerialNumber - 1));
}

const char* CConfMgr::GetSerialNumber() const { return m_FilterPars.SerialNumber; }

void CConfMgr::SetGraySupport(bool graySupport) { m_Add[eC2G] = !graySupport; }

bool CConfMgr::SumSegments(int dpi, int camera, tCameraLayout* out) {
    tCameraLayout layout{0, 0, 0, 0};
    bool answered = false;
    for (int segment = 0; segment < m_NrSegments; ++segment) {
        tSegment color{}, gray{};
        answered = GetSegment(dpi, eColor, camera, segment, &color);
        GetSegment(dpi, eGray, camera, segment, &gray);
        if (color.ImagePixels != gray.ImagePixels || color.SgTotalPixels != gray.SgTotalPixels)
            throw "Mismatch in modeling the CCD pixel layout";
        layout.NrRealPixels += color.ImagePixels;
        layout.NrTotalPixels += color.SgTotalPixels;
    }
    if (!answered) return CConfMgr::GetCameraLayout(dpi, camera, out);
    if (out) *out = layout;
    return true;
}

}  // namespace pipral
