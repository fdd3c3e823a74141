// Free helpers shared by the pipeline, its stages and the scanner library:
// names of the pipeline's enumerations, rounding and clamping, unit
// conversion, the padded line length, allocation that knows the shared
// memory block, list initialisers and list logs.
#pragma once
#include <cstdint>
#include <string>

#include "pipeline/pipral.h"

class CSharedMemory;

// Stage kinds, in chain order; 33 and 34 are the writer positions before the
// first and after the last stage; -4..-2 the framework's own stages.
enum eCalc : int {
    eML = -4, eMB = -3, eWRI = -2,
    eCD = 0, eOE, eBCO, eLGO, eMEXP, eCD2, eLGO2, ePGO, eDNS, eDNS2, eLD, eIPOE, eDWNS, eLIN, eSSTC, eGM1,
    eCFC, eSCA1, eTiff, eCSC, eC2G, eLS, eGM2, eCM, eGAM, eLA_v1, eLA_v2, eOVLP, eST, eSCA2, ePERF, eSPLIT,
    eFIRST = 33, eLAST = 34,
};
inline constexpr int kNrCalcs = 32;

enum eEnableCalc : int { eLV = 0, eFE = 1, eKS = 2, eFD = 3, eCP = 4, eNA = 5 };
enum eModeSupport : int { eGrayOnly = 0, eGrayAndColor = 1, eColorOnly = 3 };
enum eOutputType : int { eStitched = 0, eUnstitched = 1, eRealPixels = 2, eTotalPixels = 3 };
enum eAreaType : int { eUndefinedArea = -1, eIM = 0, eDB_R, eDW_R, eDW_L, eKP_L, eKP_R, eCCD_BL };
enum eSegmentPart : int { eRef = 0, eDummyStart = 1, eDummyEnd = 2 };
enum eDataType : int { eLPF = 0, eRest = 1, eSF = 2, eFSLP = 3, eAll = 4, eHeaders = 15, eAllInclHeaders = 16 };
enum tAction : int { eNotUsed = -1, eRemove = 0, eKeep = 1 };
enum eNotification : int {
    eCSCMatrix = 1,
    eDummyPatchRef = 9,
};

// Name converters; unknown values raise a pipeline error (CLog::Error of the
// main log). Each of the first group returns its own static buffer, which the
// next call of the same converter overwrites (one buffer per thread).
const char* ConvertCalcToString(int calc);
const char* ConvertEnableCalcToString(int value);
const char* ConvertModeSupportToString(int value);
const char* ConvertOutputTypeToString(int value);
const char* ConvertSegmentPartToString(int value);
const char* ConvertSFDTToString(int value);
// Constant texts.
const char* ConvertToAreaString(int value);
const char* ConvertMemoryModeToString(int value);
const char* ConvertActionToString(int value);

std::string GetCalcShortName(int calc);

int RoundDouble(double x);
int16_t RoundDoubleToInt16(double x);
int16_t IntToInt16(int x);
// Null (destination unchanged) for a base outside 2..36.
char* NumToStr(char* dest, int value, int base);
int Calc1200InchToPix(int value, int dpi);
int CalcPixTo1200Inch(int pixels, int dpi);
int AdjustForPaddingPerLine(int alignment, int minimumPadding, int pixels, int colors, int bytesPerColor);
float GetMB(uint64_t bytes);

template <typename T>
void AllocMemory(T** result, int count) {
    *result = new T[static_cast<size_t>(count)];
}
template <typename T>
void DeleteMemory(T** pointer) {
    delete[] *pointer;
    *pointer = nullptr;
}
// Frees the array unless it lies inside the shared memory's block.
void DeleteNotSharedMemory(CSharedMemory* shared, unsigned char** pointer);
bool IsInSharedMemory(const CSharedMemory* shared, const void* address);

void InitEnableCalc(eEnableCalc list[32], eEnableCalc value);
void InitAddList(bool list[32], bool value);
int CountAddedList(const bool list[32]);
void InitListOfAreas(eAreaType list[7]);
void LogEnableList(const eEnableCalc list[32]);
void LogCalcList(const bool list[32]);
void LogCSC(const char* prefix, const int16_t matrix[3][3]);
