// The scaling test of the dimensional accuracy check: the scaling sheet is
// scanned at full width and streamed as run-length black and white lines into
// the scan file "~SCALtst.con"; the file is read back and the two long lines
// of the sheet are found where they cross the columns A and B. On CIS
// scanners (type 7 or 8, scanned in gray) a gray strip of the scan is kept as
// the ruler picture and measured by the lens correction, which gives the two
// lengths of the X deviation and each camera's width deviation.
//
// Status after a run: 0 measured, 1 line 1 not found (also: the scan file
// could not be made or read), 2 line 2 not found, 3 or 4 line 1 or 2 skewed
// by more than one degree, 7 the ruler analysis failed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "pictures/Picture.h"
#include "scanner/CScanner.h"



// The scan file: a 48-byte little-endian header, then one byte per run (bit
// 7 bright, bits 0-6 the length 1-127) and a 0 byte after each line.
namespace scalingfile {
inline constexpr int kHeaderSize = 48;
inline constexpr char kFileName[] = "~SCALtst.con";

struct Header {
    int32_t resolution = 0;  // dpi (offset 20 holds it times 100)
    int32_t width = 0;
    int32_t height = 0;
};

std::array<uint8_t, kHeaderSize> MakeHeader(int resolution, int width, int height);
// False for fewer than 48 bytes; the values are taken as they stand.
bool ReadHeader(std::span<const uint8_t> bytes, Header& header);
}  // namespace scalingfile

struct CScalingSide {
    // Ruler (CIS scanners).
    bool m_bRulerAnalysed = false;
    bool m_bRulerSuccess = false;
    // The lens correction's measured and nominal length: the X factor is
    // first / second.
    double m_dRulerLength1 = 0.0;
    double m_dRulerLength2 = 0.0;
    // Lines.
    double m_dStartDistance = 2.0;
    bool m_bLine1Found = false;
    bool m_bLine2Found = false;
    double m_dPositionA = 0.0;
    double m_dPositionB = 0.0;
    int32_t m_iLine1A = 0;
    int32_t m_iLine1B = 0;
    int32_t m_iLine2A = 0;
    int32_t m_iLine2B = 0;
    double m_dSkew1 = 0.0;
    double m_dSkew2 = 0.0;
    double m_dReferenceDistance = 467.0;  // mm
};

class CScalingTest {
public:
    static constexpr int kRunTableEntries = 32767;
    static constexpr double kCameraDeviationLimitPercent = 0.2;

    explicit CScalingTest(int scannerHandle);
    // The line analysis of scan files alone: no scanner is asked (the sides
    // keep their defaults; the caller sets the positions), and distances use
    // the file's resolution.
    struct AnalysisOnly {};
    explicit CScalingTest(AnalysisOnly);
    ~CScalingTest();
    CScalingTest(const CScalingTest&) = delete;
    CScalingTest& operator=(const CScalingTest&) = delete;

    // The scan and its analysis; null or empty: the suite's data folder.
    // Returns the scan's result (0 also at the end of the medium).
    int Run(const char* folder);
    int ScanThread();
    void PrepareScan();

    void InitSide();
    void SetLinePositions();
    bool GetCameraHorizontalLines();
    bool GetSheetParameters(double& referenceDistance);
    bool AnalyseScanFile(const char* folder);
    // The analysis on file bytes already read (header and data).
    bool AnalyseScanBytes(std::vector<uint8_t> bytes);
    // Takes the file's bytes as the picture to decode from its first line;
    // false (nothing to decode) for a refused header or no data.
    bool LoadScanBytes(std::vector<uint8_t> bytes);
    int DecodeNextLine();
    void SkipLines(double inches);
    bool FindHorizontalLines(int line);
    bool CheckSkew(int line);
    void GetLengthDeviations(double& deviationA, double& distanceA, double& deviationB, double& distanceB,
                             double& difference, bool side1);
    void GetLineDistancesInMeters(double& distanceA, double& distanceB, bool side1);

    // A camera's relative width deviation (1 - measured / expected span of
    // its centimetre marks) beyond 0.2 percent is logged as failed: false.
    static bool CheckCameraDeviation(int camera, double deviation);
    // The scan file's lines of the last analysis as a gray picture (dark 0,
    // bright 255); false when no lines were read.
    bool GetScanPicture(CPicture& picture) const;

    CScalingSide& Side(bool side1) { return m_Sides[side1 ? 0 : 1]; }
    std::string ScanFilePath(const char* folder) const;

    // Set by the owner before a run: line 2 is searched 16 inches after line 1.
    bool m_bModeFlag = false;
    int32_t m_iStatus = 0;
    // May be set by another thread to end the scan early.
    std::atomic<bool> m_bStop{false};
    std::string m_strFolder;
    FILE* m_pFile = nullptr;
    CPicture m_ScanPicture;
    CScanner m_Scanner;
    bool m_bCIS = false;
    bool m_bXScaling = false;
    bool m_bReloadAfterScan = true;
    int32_t m_iSavedXScaling = 0;
    bool m_bExtendedThickness = false;
    std::array<int32_t, 3> m_SavedStitch{};
    std::vector<int32_t> m_RunTable;
    int32_t m_iLineCounter = 0;
    int64_t m_iReadPosition = 0;
    CScalingSide m_Sides[2];
    CScalingSide* m_pCurrentSide = &m_Sides[0];
    CPicture m_RulerPicture;
    char m_szMessage[512] = {};

    // Changes beyond the run table dropped while decoding (a line of more than
    // 32 767 colour changes).
    int64_t m_iDroppedChanges = 0;
    // Lines and bytes of the last scan, for the header.
    int32_t m_iScanWidth = 0;
    int32_t m_iScanLines = 0;
    int32_t m_iScanResolution = 0;

private:
    void AnalyseRuler();
    void RestoreLensAndXScaling();
    void AppendToFile(const uint8_t* data, int64_t length);
    void RewriteHeader();

    bool m_bLensSaved = false;
    // The file's data while it is analysed.
    std::vector<uint8_t> m_Data;
    int64_t m_iRowsScanned = 0;
    bool m_bCollectingRuler = false;
    bool m_bRulerDone = false;
    int m_iLevel = 128;
};


