// Types handed across the configuration manager interface: calculation
// stages, area types, memory modes, special-flash data types and the layout
// records of a camera.
#pragma once
#include <cstdint>

namespace pipral {

// Calculation stages of the pipeline, in chain order; index of the add list.
enum eCalc : int {
    eCD = 0, eOE = 1, eBCO = 2, eLGO = 3, eMEXP = 4, eCD2 = 5, eLGO2 = 6, ePGO = 7,
    eDNS = 8, eDNS2 = 9, eLD = 10, eIPOE = 11, eDWNS = 12, eLIN = 13, eSSTC = 14, eGM1 = 15,
    eCFC = 16, eSCA1 = 17, eTiff = 18, eCSC = 19, eC2G = 20, eLS = 21, eGM2 = 22, eCM = 23,
    eGAM = 24, eLA_v1 = 25, eLA_v2 = 26, eOVLP = 27, eST = 28, eSCA2 = 29, ePERF = 30, eSPLIT = 31,
};
inline constexpr int kNrCalcs = 32;

enum eAreaType : int { eUndefinedArea = -1, eIM = 0, eDB_R = 1, eDW_R = 2, eDW_L = 3, eKP_L = 4, eKP_R = 5, eCCD_BL = 6 };
inline constexpr int kNrAreaTypes = 7;

enum eScanMode : int { eGray = 0, eColor = 1 };
enum eSide : int { eLeft = 0, eRight = 1 };
enum eMemoryMode : int { eRegular = 0, eLight = 1, eZero = 2 };
enum eDataType : int { eLPF = 0, eRest = 1, eSF = 2, eFSLP = 3, eAll = 4, eHeaders = 15, eAllInclHeaders = 16 };
using eSFVersion = int;
enum eModeSupport : int { eGrayOnly = 0, eGrayAndColor = 1, eColorOnly = 3 };
enum eOddEvenPixels : int { eOE_Undefined = -1, eOE_None = 0, eOE_PerCamera = 1, eOE_PerSegment = 2 };

// Selects the line gain/offset stage: 1 patches, 2 K-plates, 3 patch pre-lines, 4 dummy.
enum eLGOType : int { eLGO_None = 0, eLGO_Patches = 1, eLGO_KPlates = 2, eLGO_PatchPreLines = 3, eLGO_Dummy = 4 };
enum eLinearityType : int { eLinearity1 = 0, eLinearity2 = 1 };
enum eScannerType : int { eScannerTypeNone = 0, eCISOlder = 1, eCISNewer = 2, eCCD = 3 };
enum eConfShift : int { eConfShiftLeft = -1, eConfShiftRight = 1 };
enum eStopStartAction : int { eStopStartResume = -1, eStopStartRestart = 1 };
enum eEHAorALESupportType : int { eNoEHAorALE = 0, eEHA = 1, eALE = 2 };
using eSimulateScanner = int;

#pragma pack(push, 4)
// Filter parameters of a model, copied into the scanner data and every stage.
struct tFilterPars {
    double dLGMLowValue;
    int32_t iCFCCorrectionDepth;
    int32_t iNrLinesForInstantValues;
    int32_t iOddEvenInterpolationMethod;
    double dDefaultEvenInterpolationFactor;
    double dDefaultOddInterpolationFactor;
    bool bNoKplateCorrection;
    bool bIgnoreSomeBlackPixels;
    char SerialNumber[13];
};
#pragma pack(pop)

// One sensor segment; the parts add up to SgTotalPixels.
struct tSegment {
    int32_t SgTotalPixels;
    int32_t Ref;
    int32_t DummyStart;
    int32_t ImagePixels;
    int32_t DummyEnd;
};

struct tCameraLayout {
    int32_t NrDummyStartPixels;
    int32_t NrDummyEndPixels;
    int32_t NrRealPixels;
    int32_t NrTotalPixels;
};

struct tPixelRange {
    int32_t Start;
    int32_t Nr;
};

}  // namespace pipral
