// The line gain/offset stage of scanners that see their calibration patches
// in pre-lines before the document (LGO type 3): every camera sees, at both
// ends of its line, a white area that turns into a black area of known
// length, and the centre camera sees a triangle whose tip marks the scan
// line. The stage keeps the patch pixels of those pre-lines, finds where the
// black areas begin, measures the white and black values of every camera and
// colour, finds the triangle's centre, turns the values and the stored
// references into per-camera gains and corrects every image line. Pre-lines
// and the lines of the top offset are not delivered; after an error every
// line is a check-condition buffer.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/stages/gain_offset.h"

namespace pipral::stages {

class CCalcLGO_PatchPreLines : public CCalcLineGainOffset {
public:
    // Error numbers of the pipeline's table (all "Pre-scanning failed ...").
    enum eError : int {
        eNotEnoughSpaceInPreLineBuffer = 1084,
        eNotEnoughSpaceInCenterTriangleBuffer = 1085,
        eMissingReferenceValue = 1086,
        eMissingBlackArea = 1087,
        eUnknownAreaType = 1088,
        eNullFromFileWriter1 = 1089,
        eNullFromFileWriter2 = 1090,
        eCalculatingPatchValuesFailed = 1091,
    };
    // One end of one camera (side 0 left: the left white patch; side 1 right:
    // the right black and white patches).
    struct tSide {
        int regionStart = -1;   // bytes within a stored pre-line
        int regionLength = -1;  // bytes
        uint64_t pivotSum = 0;  // sum of the region means of the bright lines
        uint64_t pivotCount = 0;
        int darkRun = 0;
        int firstBlackLine = -1;
        int blackLength = -1;   // lines
    };

    explicit CCalcLGO_PatchPreLines(CLog* log, tRandomSource random = {});
    ~CCalcLGO_PatchPreLines() override;
    std::string StateLabel() override { return "CCalcLGO_PatchPreLines:"; }
    void IndividualInit(bool onlyBitModes) override;
    void Notify(int notification) override;
    int GetAreaType(int patch) override;
    int IndividualSetupForScan(CLineMask* mask) override;
    int IndividualQuickSetupForScan() override;
    void Process(tBuffer* in) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    void UpdatePatchValues(const unsigned char* line) override;
    void CalculateFactors(const unsigned char* line, double factors[][8], int16_t fixed[][8]) override;
    void ProcessCamera(int camera) override;
    void SetupParallel(int count) override;

    // The scan options record (tScanStartInfo): its light-off value (0 ... 3;
    // 3: both lights off, the patch values then count as measured whatever
    // they show).
    void SetScanOptions(const unsigned char* record);
    // The chain hands every stage the scan's options record at the start of a scan.
    void SetScanStartInfo(const unsigned char* record) override;
    int LightOff() const { return m_LightOff; }
    // A test setting ([EXTRAS] GENERATE_PRESCANLINES_ERROR): every line
    // carries that error (1 stands for 1087).
    void SetGeneratedError(int number) { m_GeneratedError = number; }
    // Writes the pre-line and centre dumps into `folder` (the writer switch).
    void SetDumpFolder(const std::string& folder) {
        m_IniFolder = folder;
        m_bWriterOn = !folder.empty();
    }

    int LinesBeforeFirstValidLine() const { return m_LinesBeforeFirstValidLineInScan; }
    int PreLinesStored() const { return m_PatchPreLinesStored; }
    int CenterTriangleLinesStored() const { return m_CenterTriangleLinesStored; }
    int PreLineBytes() const { return m_PreLineBytes; }
    const tSide& Side(int camera, int side) const { return m_Sides[static_cast<size_t>(camera * 2 + side)]; }
    int CenterOffset() const { return m_CenterOffset; }
    uint32_t ProcessingResult() const { return m_ProcessingQlnResult; }
    bool IgnoreWhitePatchLeft() const { return m_bIgnoreWhitePatchLeft; }
    double CurveBreakPoint() const { return m_CurveBreakPoint; }
    const std::vector<std::string>& DumpFiles() const { return m_DumpFiles; }
    // The QlnResult of a pipeline error number (0 when the table has none).
    static uint32_t ResultOf(int number);

private:
    void PreLineSetup();
    int StorePatchPreLine(const unsigned char* line);
    bool CalculatePatchValues();
    double GetPatchMean(int start, int end, int camera, int side, int colour);
    bool FindTriangleLine(int line, int threshold, double& centre, double& width) const;
    bool FindCenter(int threshold, double& centre);
    void MarkPixel(int line, long pixel, int r, int g, int b, int grey);
    void WriteDumps();
    bool DumpBuffer(const std::string& path, const std::vector<uint8_t>& buffer, int bytesPerLine, int lines);
    void ApplyPatchValues();
    void UpdatePatchValue(int camera, int patch, int colour, const unsigned char* line);
    void LogFactors();
    void RaiseError(int number, const std::string& message, const std::string& detail = "");
    void WriteLogFileLine(const std::string& text);
    void SendCheckCondition();
    int16_t Offset(double F, int camera, int colour) const;
    int BytesPerPixel() const { return (m_bInput16Bit ? 2 : 1) * Colours(); }
    int Factor8Bit() const { return m_bInput16Bit ? 2 : 1; }

    bool m_bIgnoreBlackPatches = false;
    bool m_bIgnoreWhitePatchLeft = false;
    bool m_bIgnoreWhitePatchLeftViaInifile = false;
    int m_LinesBeforeFirstValidLineInScan = -1;
    bool m_bFactorsRecalculated = false;
    int m_OffsetLines = 0;
    double m_CurveBreakPoint = 0.25;
    uint32_t m_ProcessingQlnResult = 0;
    int m_GeneratedError = 0;
    std::vector<double> m_Positions;
    int m_DarkRunThreshold = 0;
    int m_RegionGap = 0;
    int m_PreLineBytes = 0;
    std::vector<uint8_t> m_pPatchPreLinesBuffer;
    int m_PatchPreLinesStored = 0;
    int m_CenterCamera = 0;
    std::vector<uint8_t> m_pCenterTriangleLineBuffer;
    int m_CenterTriangleBytesPrLine = 0;
    int m_CenterTriangleLinesStored = 0;
    int m_PixelsPrLine = 0;
    int m_CenterOffset = 0;
    bool m_bWriterOn = false;
    std::string m_IniFolder;
    uint8_t m_LightOff = 0;
    std::array<tSide, 2 * kMaxCameras> m_Sides{};
    std::vector<std::string> m_DumpFiles;
};

}  // namespace pipral::stages
