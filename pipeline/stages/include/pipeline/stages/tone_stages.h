// The tone stages of the pipeline: gamma (with the step to 8-bit output),
// colour space conversion, the two linearity corrections and live grey
// matching between cameras. Each follows the calculation base class: bit
// depths checked and a processing variant chosen at initialisation, per-scan
// set-up, one input line per call.
#pragma once
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/calc/calculation.h"
#include "pipeline/processing/parallel.h"
#include "pipeline/stages/tone_kernels.h"

class CSharedMemory;

namespace pipral::stages {

// ------------------------------------------------------------- gamma
enum ePrecision : int { ePrecision8Bit = 1 };

class CCalcGamma : public CCalculation {
public:
    explicit CCalcGamma(CLog* log);
    std::string StateLabel() override { return "CCalcGamma:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override { m_CalcMode = 0; }
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;

    // Loads the host's gamma memory (precision 1; `size` / 3 bytes a plane,
    // 3 x 4096 bytes as the host sends it; see kernels::LoadGammaPlanes). A
    // null table with a size switches gamma off; a null table with size 0
    // keeps the table. The new table takes effect at the next set-up for a
    // scan, never within a scan. Throws for a wrong precision or a negative
    // size, keeping the table.
    void SetGammaBuffer(const unsigned char* table, int size, int precision) override;

    bool IsNeutral() const { return m_Neutral; }
    int SlopeLimit() const { return m_GammaSlopeLimit; }
    const kernels::tGammaRam& GammaRam() const { return m_Ram; }

private:
    void AdoptPendingTable();
    void Convert(const unsigned char* data);
    void DumpTable();

    kernels::tGammaRam m_Ram;  // "GammRamLUT"
    kernels::tGammaLuts m_Luts;
    int32_t m_GammaSlopeLimit = 0;
    bool m_Neutral = false;
    // Loaded by SetGammaBuffer (any thread), taken over between scans.
    std::mutex m_PendingMutex;
    bool m_bPending = false;
    kernels::tGammaRam m_PendingRam{};
    bool m_PendingNeutral = false;
};

// ------------------------------------------------------------- colour space
class CCalcCSC : public CCalculation {
public:
    explicit CCalcCSC(CLog* log);
    ~CCalcCSC() override;
    std::string StateLabel() override { return "CCalcCSC:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int notification) override;
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    void SetupParallel(int count) override;

    // The part of the current line of worker `part`.
    void ConvertPart(int part);
    const kernels::tCscMatrix& SourceMatrix(int space) const { return m_Source[static_cast<size_t>(space)]; }
    const kernels::tCscMatrix& UsedMatrix(int space) const { return m_Used[static_cast<size_t>(space)]; }
    const std::vector<int32_t>& BeginPixels() const { return m_BeginPixel; }
    const std::vector<int32_t>& EndPixels() const { return m_EndPixel; }
    // False when the scan's colour space has no matrix: lines pass unchanged.
    bool Converts() const { return m_bConvert; }

private:
    void Convert16(const uint16_t* in, uint16_t* out, size_t pixels) const;

    std::array<kernels::tCscMatrix, 2> m_Source{};
    std::array<kernels::tCscMatrix, 2> m_Used{};
    int32_t m_NrParts = 2;
    bool m_bParallelSetup = false;
    bool m_bConvert = true;
    int m_Space = 0;
    std::vector<int32_t> m_BeginPixel, m_EndPixel;
    std::unique_ptr<CParallel> m_pParallel;
    std::atomic<const unsigned char*> m_pLine{nullptr};
};

// ------------------------------------------------------------- linearity
class CCalcLinearity : public CCalculation {
public:
    explicit CCalcLinearity(CLog* log);
    std::string StateLabel() override { return "CCalcLinearity:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int notification) override;
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;

    int NrRelevantCameras() const { return m_NrRelevantCameras; }
    // Table in use of camera c and colour j (0-2 RGB, 3 grey).
    const std::vector<uint16_t>& Lut(int camera, int colour) const {
        return m_LutWithBW[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    }
    const std::vector<uint16_t>& LutWithoutUserBWPoint(int camera, int colour) const {
        return m_LutWithoutBW[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    }
    int FoldCount() const { return m_FoldCount; }

private:
    void ReadPointsAndBuild();
    void DumpTable(const char* name, int cam, const std::vector<uint16_t>& table);
    void Map(unsigned char* data, bool is16);

    int m_LutSize = -1, m_LutMax = -1;
    bool m_bRuntimeGrayMatching = false;
    int m_NrRelevantCameras = 0;
    std::vector<int32_t> m_pNrActiveImagePixelsPerCam;
    std::vector<std::array<kernels::tLinPoints, 4>> m_pLinearity;
    std::vector<std::array<std::vector<uint16_t>, 4>> m_LutWithoutBW, m_LutWithBW;
    // Which tables in use are a clamped identity (16-bit lines then take
    // the clamp instead of the look-ups); found whenever the tables change.
    using tClampedSet = std::array<kernels::tClampedIdentity, 4>;
    std::vector<tClampedSet> m_Clamped;
    // Per camera set: whether the red, green and blue tables hold the same
    // entries (one table then serves all three samples of a pixel, a third
    // of the look-ups' cache lines); found with the clamped ones.
    std::vector<bool> m_OneColourTable;
    void FindClampedTables();
    std::array<int32_t, 16> m_LastBW{};
    int m_FoldCount = 0;
};

class CCalcLinearity2 : public CCalculation {
public:
    explicit CCalcLinearity2(CLog* log);
    std::string StateLabel() override { return "CCalcLinearity2:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override {}
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;

    // Correction table of camera c (>= 1) and colour k; empty when none.
    const std::vector<int16_t>& Table(int camera, int colour) const {
        return m_Corrections[static_cast<size_t>(camera - 1)][static_cast<size_t>(colour)];
    }

private:
    std::vector<int32_t> m_pNrActiveImagePixelsPerCam;
    std::vector<std::array<kernels::tLinPoints, 4>> m_Points;
    std::vector<std::array<std::vector<int16_t>, 4>> m_Corrections;  // cameras - 1
    bool m_b16 = true;
};

// ------------------------------------------------------------- live grey matching
class CCalcGrayMatch : public CCalculation {
public:
    // `calcType` eGM1 or eGM2; `memory` may be null (line buffers on the heap).
    CCalcGrayMatch(CLog* log, int calcType, CSharedMemory* memory = nullptr, int pipe = 0);
    ~CCalcGrayMatch() override;
    std::string StateLabel() override { return "CCalcGrayMatch:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;

    const kernels::tEdgeGains& Gains(int camera) const { return m_Gains[static_cast<size_t>(camera)]; }
    int RingLines() const { return m_CurrentNrInterestingLines; }
    int HeldBackLines() const { return m_iCurrentNrLinesForInstantValues; }
    const std::vector<int32_t>& OverlapLeft() const { return m_pNrPixOverlapLeft; }
    const std::vector<int32_t>& OverlapRight() const { return m_pNrPixOverlapRight; }
    // Path of the per-line gain log ("" when none was opened).
    const std::string& MatlabLogPath() const { return m_MatlabPath; }

private:
    static constexpr int kRing = 400;
    void AllocateBuffers();
    void FreeLineBuffers();
    // Ramps the camera's samples of `line` in place, or writes them there
    // from `input` (the same positions of the input line) when it is given.
    void ApplyGains(const uint16_t* input, uint16_t* line, int camera, int firstPixel);
    void LogMatlabLine(int slot);
    void LogCurrentValues();
    double& LeftRing(int cam, int slot, int ch) { return m_LeftRing[(static_cast<size_t>(cam) * kRing + slot) * 4 + ch]; }
    double& RightRing(int cam, int slot, int ch) { return m_RightRing[(static_cast<size_t>(cam) * kRing + slot) * 4 + ch]; }

    CSharedMemory* m_pMemory;
    int m_Pipe;
    bool m_bLimitSlowCorrection;
    double m_dMaxDiffDiff;
    double m_dMaxCorrection = 1.1;
    double m_dMinCorrection = 1.0 / 1.1;
    bool m_bDoAvgRGB;
    double m_dLGMLowValue = 0;
    int m_NrLinesForInstantValues = 0;
    std::string m_MatlabPath;

    std::vector<int32_t> m_pNrActiveImagePixelsPerCam, m_pNrPixOverlapLeft, m_pNrPixOverlapRight;
    int m_CurrentNrInterestingLines = kRing;
    int m_iCurrentNrLinesForInstantValues = 0;
    std::vector<double> m_LeftRing, m_RightRing;          // cameras x 400 x 4
    std::vector<std::array<double, 4>> m_LeftTotal, m_RightTotal;
    std::vector<double> m_FullScale;                      // cameras - 1
    std::vector<kernels::tEdgeGains> m_Gains;
    std::vector<unsigned char*> m_LineBuffers;
    std::vector<unsigned char> m_RampFromInput;  // per camera of the line being processed
    size_t m_LineBufferBytes = 0;
    int32_t m_LineCounter = 0;
    int32_t m_InBytes = 0;  // bytes of the line being processed (0: none)
    std::unique_ptr<FILE, int (*)(FILE*)> m_Matlab{nullptr, &std::fclose};
};

}  // namespace pipral::stages
