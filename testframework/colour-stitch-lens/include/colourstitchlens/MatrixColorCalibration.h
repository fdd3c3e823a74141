// Rates a scanned IT8.7/2 chart against its reference file (CIE76 mean of
// the chart's colour columns, CIEDE2000 statistics), solves the scanner's
// 3 x 3 colour space conversion matrix by least squares, and can set every
// camera's per-pixel gain and offset from the chart's gray scale so that its
// black and white patches come out at their reference levels.
//
// The reference file is CGATS-style text: the data follow the second
// "BEGIN_DATA" (the first one starts "BEGIN_DATA_FORMAT"); a data line is a
// patch name and up to eight numbers (X, Y, Z, L*, a*, b*, two more).
//
// One object serves any number of runs on one thread; the scanner is borrowed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "colourstitchlens/FindIT8.h"
#include "colourstitchlens/QlnMatrix.h"

class CScanner;

// One patch: an element of the raw reference table and of both data sets.
struct ColorPatch {
    float R = 0, G = 0, B = 0;  // data sets: colour on the 0..255 scale
    float X = 0, Y = 0, Z = 0;  // raw table: numbers 1 to 3 after the name
    float L = 0, a = 0, b = 0;  // CIE L*a*b* (raw table: numbers 4 to 6)
    float extra[2] = {0, 0};    // numbers 7 and 8; nothing reads them
    char name[10] = {};         // at most 9 characters, zero-terminated
    bool bInUse = true;
};

// Run states.
enum : int {
    kMccRunning = 1,
    kMccDone = 2,
    kMccRefNotFound = 3,
    kMccRefEmpty = 4,
    kMccRefUnusable = 5,
};

// The longest patch name, and the records a reference file gives at most.
inline constexpr int kIT8NameMax = 9;
inline constexpr int kIT8RefRecords = kIT8Patches;

class CMatrixColorCalibration {
public:
    CMatrixColorCalibration();
    ~CMatrixColorCalibration();
    CMatrixColorCalibration(const CMatrixColorCalibration&) = delete;
    CMatrixColorCalibration& operator=(const CMatrixColorCalibration&) = delete;

    CScanner*& Scanner() { return m_pScanner; }

    // Reads the reference file, builds the data sets and sets m_dALE; true
    // when the run ends in state 2. type: 0 NTSC, else sRGB primaries.
    bool Calculate_dE(CFindIT8* finder, const char* path, int type);
    // As Calculate_dE, then optionally the gain/offset adjustment and the
    // matrix, and the CIEDE2000 statistics of the corrected scan.
    bool Calculate_ColorAccuracy(CFindIT8* finder, const char* path, uint8_t type, unsigned resolution);
    // The raw reference table only; true when the state is still 1.
    bool LoadIT8RefFile(const char* path);
    // While the state is 1 every value of the finder's value table is
    // replaced by its decoded (linear) value.
    bool LinearizeScannedValues(CFindIT8* finder);

    // Steps of the runs.
    bool ReadIT8RefFile();
    bool ExtractDataSets(CFindIT8* finder, int type);
    bool Do_Delta_E();
    bool AdjustGainOffsetAndScannedRGBValues(CFindIT8* finder);
    // False (and m_dCscMatrix kept) when the measured colours leave the
    // least-squares problem singular, or without a scanner.
    bool DoMatrixColorCalculation(int type);

    // Gain and offset of every pixel of one camera line (buffer 58).
    bool AdjustGainOffset(int colour, float blackMeasured, float blackTarget, float whiteMeasured, float whiteTarget);
    bool ReadPixelGainOffset(int camera, int colour, std::vector<std::pair<float, float>>& pixels);
    bool WritePixelGainOffset(int camera, int colour, const std::vector<std::pair<float, float>>& pixels);
    bool ReadGainOffsetPlane(int plane, int camera, int colour, std::vector<uint8_t>& bytes);
    bool WriteGainOffsetPlane(int plane, int camera, int colour, const std::vector<uint8_t>& bytes);

    int m_iState = 0;
    double m_dCscMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double m_dALE = -1.0;
    double m_dWhiteScale = 214.0;
    std::string m_strBlackPatch = "GS23";
    std::string m_strWhitePatch = "GS0";
    CScanner* m_pScanner = nullptr;
    int m_iLineLength = 0;
    bool m_b16BitGain = false;
    float m_fOffsetScale = 0.0f;
    bool m_bAdjustGainOffset = false;
    bool m_bCalcMatrix = true;
    float m_fBlackAdd = 0.0f;
    float m_fWhiteDiv = 1.0f;

    // Working matrices of the last matrix calculation.
    QlnMatrixT m_matST, m_matSTS, m_matSTSInv, m_matSTSInvST, m_matM, m_matS, m_matR;

    // Path of the reference file (any length).
    std::string m_szIT8RefFile;
    // Raw reference table, allocated at the first read and kept.
    std::unique_ptr<ColorPatch[]> m_pRefTable;
    int m_iRefCount = 0;
    // Text of the last reference file read.
    std::unique_ptr<char[]> m_pFileBuffer;
    // Measured and reference data sets: entry i of both is the same patch.
    std::unique_ptr<ColorPatch[]> m_pScanData;
    std::unique_ptr<ColorPatch[]> m_pRefData;
    int m_iDataCount = 0;

    // Reference files larger than this are refused as unusable (state 5):
    // a chart's file is a few tens of kilobytes.
    static constexpr long kMaxRefFileBytes = 16L << 20;

private:
    // One data line of the reference file into the next raw record.
    void ReadRefLine(const std::string& line);
    // The statistics lines of one sorted list.
    void LogStatistics(const std::vector<std::pair<float, std::string>>& list, float sum, const char* suffix);
    // One transfer's result after the CHECK CONDITION is resolved.
    int TransferResult(int code);
    // The planes of one camera and colour that this scanner keeps.
    std::vector<int> Planes(bool writeOrder) const;

    struct PlaneJournal;
    // While an adjustment runs: the planes read before it and those written.
    PlaneJournal* m_pJournal = nullptr;
};
