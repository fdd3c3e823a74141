// The radiometric line stages: black correction, line gain/offset (from
// K-plates, from black and white patches, or none) and pixel gain/offset.
// The line stages measure reference areas ("patches") on every line and
// correct each camera's image pixels; they put out 16-bit lines holding only
// the image pixels, camera after camera. Only a 16-bit calculation in a
// vector calculation mode corrects lines; inside it the SSE2 or the plain
// per-line work runs by what the processor can do.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pipeline/base/log.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/processing/parallel.h"
#include "pipeline/stages/gain_offset_kernels.h"

namespace pipral::stages {

// A source of random numbers 0 ... 32767 (the dither noise and the per-line
// start); tests give a fixed one.
using tRandomSource = std::function<int()>;

// Registers the stages of this header with the chain's creation rules
// (black correction, line gain/offset, pixel gain/offset).
void RegisterGainOffsetStages();
// A line gain/offset class built elsewhere (by its LGO type) joins the rule.
void RegisterLineGainOffsetVariant(int lgoType, std::function<CCalculation*(CLog*, bool runsParallel)> make);

// At most `maxBytes` bytes as two-digit hex values separated by ", ", then
// " ... (<n> bytes)" when the data was longer: binary data never goes into a
// text log as it is.
std::string BoundedHexDump(const unsigned char* data, size_t size, size_t maxBytes = 64);
// A number as a stream writes it by default ("20", "12.5", "270.222").
std::string StreamNumber(double v);
// values[from] ... values[to] as numbers separated by `sep`.
std::string JoinNumbers(const double* values, int from, int to, const char* sep);

class CCalcLineGainOffset : public CCalculation {
public:
    static constexpr int kMaxCameras = 8;
    struct tMeasValues {
        int32_t IdxStart = 0;
        int32_t IdxEnd = 0;
        int32_t NrPixels = 0;
        double SlowValue[4] = {-1, -1, -1, -1};
    };

    explicit CCalcLineGainOffset(CLog* log, tRandomSource random = {});
    ~CCalcLineGainOffset() override;

    void Process(tBuffer* in) override;
    void IndividualInit(bool onlyBitModes) override;
    void IndividualSetBitModes() override;
    int IndividualQuickSetupForScan() override;
    void Notify(int notification) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    // The name of the stage's analysis data file ("BlackCorrection.m",
    // "CIS_Patches.m", "CCD_KPlates.m"), given by the chain when analysis
    // data logging is on; empty otherwise.
    void SetMatlabLogName(const std::string& name) { m_MatlabLogName = name; }
    // Lines with fewer bytes per camera than this run camera by camera on
    // the stage's own thread even when it has workers: handing a short line
    // to the workers and waiting for them costs more than the work.
    static constexpr int32_t kParallelMinimumBytesPerCamera = 32 * 1024;
    void SetParallelMinimumBytesPerCamera(int32_t bytes) { m_ParallelMinimumBytes = bytes; }
    const std::string& MatlabLogName() const { return m_MatlabLogName; }

    virtual int SetupAreas(CLineMask* mask, bool fill);
    virtual int GetAreaType(int patch) = 0;
    virtual void UpdatePatchValues(const unsigned char* line) = 0;
    virtual void CalculateFactors(const unsigned char* line, double factors[][8], int16_t fixed[][8]) = 0;
    virtual void ProcessCamera(int) {}

    // Refuses an odd amplitude ("Invalid amplitude value in CreateNoiseSamples").
    void CreateNoiseSamples(int amplitude);
    // Replaces the random source and draws the noise tables again.
    void SetRandomSource(tRandomSource random);
    double AreaAverage(int camera, int colourOffset, int patch, const unsigned char* line, bool ignoreExtras) const;
    double AreaAverage8(int camera, int colourOffset, int patch, const unsigned char* line, bool ignoreExtras) const;
    double AreaAverage16(int camera, int colourOffset, int patch, const unsigned char* line, bool ignoreExtras) const;

    // Read access for checks and tests.
    const tMeasValues& MeasValues(int camera, int patch) const { return m_pMeasValues[Idx(camera, patch)]; }
    tMeasValues& MeasValues(int camera, int patch) { return m_pMeasValues[Idx(camera, patch)]; }
    double RefValue(int camera, int patch, int colour) const { return m_pRefValues[Idx(camera, patch) * 4 + colour]; }
    int NrPixels(int camera) const { return m_pNrPixels[camera]; }
    int StartIdxAbs(int camera) const { return m_pStartIdxAbs[camera]; }
    int EndIdxAbs(int camera) const { return m_pEndIdxAbs[camera]; }
    int CamPixOffset(int camera) const { return m_pCamPixOffset[camera]; }
    int FirstMaskedPixel(int camera) const { return m_pFirstMaskedPixel[camera]; }
    int LineCounter() const { return m_LineCounter; }
    int LastPatchIndex() const { return m_LastPatch; }
    unsigned StartExtra() const { return m_Start_extra; }
    unsigned StopExtra() const { return m_Stop_extra; }
    const std::vector<int16_t>& NoiseSamplesGrayScan() const { return m_NoiseSamplesGrayScan; }
    const std::vector<int16_t>& NoiseSamplesColorScan() const { return m_NoiseSamplesColorScan; }
    const std::vector<int32_t>& RandomIndices() const { return m_RandomIndices; }
    double Factor(int camera, int entry) const { return m_dFactors[camera][entry]; }
    int16_t FixedFactor(int camera, int entry) const { return m_sFactors[camera][entry]; }

protected:
    // The stage's own random source (seeded by the ini file's DITHER_SEED when set).
    tRandomSource DefaultRandom();
    size_t Idx(int camera, int patch) const { return static_cast<size_t>(camera) * static_cast<size_t>(m_NrPatches) + static_cast<size_t>(patch); }
    int Colours() const { return m_ImParsInput.colorsPerPixel == 3 ? 3 : 1; }
    void ColourRange();
    // Draws the random start of the line and keeps the line for the workers.
    void StartLine(const unsigned char* line);
    kernels::tDither Dither() const;
    kernels::tCameraSamples CameraSamples(int camera) const;
    uint16_t* CameraOutput(int camera) const;
    bool UseSSE2() const;
    // ProcessCamera for every camera: on the workers when set up, else in turn.
    void RunAllCameras(const char* file);
    void StartParallel(const char* threadName);
    void ResetSlowValues();
    // With a fixed seed: the engine back where the noise tables left it.
    void RestartSeededDither();
    int Random();
    // The garbage-line report of a zero span (once per set-up in full).
    void LogGarbageLine(int camera, const std::string& condition, const std::string& assumption);
    void LogMatlabNoise();
    std::string m_MatlabLogName;
    // One line of the local data log, without the log's line prefix.
    void WriteDataLine(const std::string& text) { m_LocalLog.WriteRaw(text + "\n"); }
    static int16_t Sat16(double v);
    // The offset that keeps the camera's black for the gain factor F:
    // (a - o) * F / 16384 = B + (a - B) * F / 16384 at a = B.
    int16_t BlackKeepingOffset(double F, int camera, int colour) const;
    // Corrects camera i with the patch factors along the border curve: from
    // the left factors at the camera's start to the right ones at
    // `breakPoint` (a fraction of the camera's real pixels), the right ones
    // after it; with `ignoreLeft` the right factors everywhere. The relative
    // positions of the samples are kept in `positions` and worked out again
    // when `recompute` is set.
    void ApplyBorderCurve(int i, double breakPoint, bool ignoreLeft, std::vector<double>& positions, bool recompute);

    int32_t m_LastPatch = -1;
    int32_t m_NrPatches = -1;
    std::vector<tMeasValues> m_pMeasValues;
    std::vector<double> m_pRefValues;
    std::vector<int32_t> m_pNrPixels, m_pStartIdxAbs, m_pEndIdxAbs, m_pFirstMaskedPixel, m_pCamPixOffset;
    int32_t m_FirstColour = 0, m_LastColour = 2;
    double m_FactorScale = 64.0;
    bool m_bIgnoreSomeBlackPixels = false;
    uint32_t m_Start_extra = 0, m_Stop_extra = 0;
    int32_t m_NoiseAmplitude = 64;
    std::vector<int16_t> m_NoiseSamplesGrayScan, m_NoiseSamplesColorScan;
    std::vector<int32_t> m_RandomIndices;
    // Both noise tables' runs in walking order, made with the tables.
    kernels::tDitherCycle m_GrayScanCycle, m_ColorScanCycle;
    const std::vector<int16_t>* m_pCurrentNoise = nullptr;
    const unsigned char* m_pCurrentLine = nullptr;
    bool m_bAverage16 = true;
    int32_t m_LineCounter = 0;
    int32_t m_InBytes = 0;  // bytes of the line being processed
    int32_t m_ParallelMinimumBytes = kParallelMinimumBytesPerCamera;
    bool m_bLogBWPatches = false;
    CLog m_LocalLog;
    bool m_bErrorLogged = true;
    double m_dFactors[kMaxCameras][8] = {};
    int16_t m_sFactors[kMaxCameras][8] = {};
    std::unique_ptr<CParallel> m_pParallel;
    tRandomSource m_Random;
    // The engine of a dither seed fixed by the ini file, and its state once
    // the noise tables were drawn (every scan starts from there).
    std::shared_ptr<std::minstd_rand> m_SeededEngine;
    std::minstd_rand m_EngineAfterTables;
    const char* m_File = "CalcLineGainOffset";
};

// LGO type 4: no measurement; the image pixels of every camera are passed on.
class CCalcLGO_Dummy : public CCalcLineGainOffset {
public:
    explicit CCalcLGO_Dummy(CLog* log, tRandomSource random = {});
    std::string StateLabel() override { return "CCalcLGO_Dummy:"; }
    int GetAreaType(int patch) override;
    int IndividualSetupForScan(CLineMask* mask) override;
    void UpdatePatchValues(const unsigned char*) override {}
    void CalculateFactors(const unsigned char*, double[][8], int16_t[][8]) override {}
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
};

// Black correction (eBCO): per line the camera's black per colour is taken
// from its black patch and the image pixels come out with black at 2560.
class CCalcBlackCorrection : public CCalcLineGainOffset {
public:
    // kPlateKind: the scanner data's first mode uses K-plates (black patch CCD BL).
    CCalcBlackCorrection(CLog* log, bool kPlateKind, int pipe = 0, const int* scanNumber = nullptr,
                         tRandomSource random = {});
    ~CCalcBlackCorrection() override;
    std::string StateLabel() override { return "CCalcBlackCorrection:"; }
    int GetAreaType(int patch) override;
    int IndividualSetupForScan(CLineMask* mask) override;
    int IndividualQuickSetupForScan() override;
    void UpdatePatchValues(const unsigned char* line) override;
    void CalculateFactors(const unsigned char*, double[][8], int16_t[][8]) override {}
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    void ProcessCamera(int camera) override;
    void Process(tBuffer* in) override;
    void SetupParallel(int count) override;

    // The host's fixed black values (8-bit scale, R G B per camera, camera
    // after camera); an empty list returns to measuring. A list that does not
    // hold three values for every camera is refused
    // ("fixed black values need three values per camera") and the old list stays.
    void SetFixedBlackValues(const std::vector<float>& values);
    void SetBlackCorrectionValues(const std::vector<float>& values) override { SetFixedBlackValues(values); }
    const std::vector<int16_t>& FixedBlackOffsets() const { return m_FixedBlackOffsets; }
    // The folder of "BlackAdjust.ini" and the dumps (default: the pipeline's
    // fixed folder, where the scanner library reads BlackAdjust.ini too).
    void SetDumpFolder(const std::string& folder) { m_DumpFolder = folder; }
    bool DumpOpen() const { return m_DumpFd >= 0; }

private:
    void DumpWrite(const std::string& text);
    void CloseDump();
    bool m_bKPlateKind;
    int m_Pipe;
    const int* m_pScanNumber;
    std::vector<float> m_FixedBlackValues;
    std::vector<int16_t> m_FixedBlackOffsets;
    std::vector<std::array<double, 4>> m_BlackSums, m_LastBlack;
    std::string m_DumpFolder;
    int m_DumpFd = -1;
    std::string m_DumpLine;
};

// LGO type 2: grey plates at both ends of the line and covered black pixels
// per camera.
class CCalcLGO_KPlates : public CCalcLineGainOffset {
public:
    static constexpr int32_t kBlackErrorReturn = 57353;
    explicit CCalcLGO_KPlates(CLog* log, tRandomSource random = {});
    ~CCalcLGO_KPlates() override;
    std::string StateLabel() override { return "CCalcLGO_KPlates:"; }
    int GetAreaType(int patch) override;
    int IndividualSetupForScan(CLineMask* mask) override;
    int IndividualQuickSetupForScan() override;
    int SetOddEvenPixels(int type, unsigned char* list, int length) override;
    void UpdatePatchValues(const unsigned char* line) override;
    void CalculateFactors(const unsigned char* line, double factors[][8], int16_t fixed[][8]) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    void ProcessCamera(int camera) override;
    void SetupParallel(int count) override;
    // Where the scan's black-reference error goes (the host's message callback).
    void SetMessageSink(std::function<void(const std::string&)> sink) { m_Sink = std::move(sink); }

private:
    bool m_bNoKplateCorrection = false;
    bool m_bBlackErrorReported = false;
    std::string m_ErrorText;
    std::function<void(const std::string&)> m_Sink;
};

// LGO type 1: black and white patches at the right end of every camera and,
// where present, a white patch at its left end; the gain is blended from the
// left to the right one up to the break point of the border curve.
class CCalcLGO_Patches : public CCalcLineGainOffset {
public:
    CCalcLGO_Patches(CLog* log, bool ignoreWhitePatchLeftViaIni, double curveBreakPoint, tRandomSource random = {});
    ~CCalcLGO_Patches() override;
    std::string StateLabel() override { return "CCalcLGO_Patches:"; }
    void IndividualInit(bool onlyBitModes) override;
    void Notify(int notification) override;
    int GetAreaType(int patch) override;
    int IndividualSetupForScan(CLineMask* mask) override;
    int IndividualQuickSetupForScan() override;
    void UpdatePatchValues(const unsigned char* line) override;
    void CalculateFactors(const unsigned char* line, double factors[][8], int16_t fixed[][8]) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    void ProcessCamera(int camera) override;
    void SetupParallel(int count) override;
    double CurveBreakPoint() const { return m_CurveBreakPoint; }
    bool IgnoreWhitePatchLeft() const { return m_bIgnoreWhitePatchLeft; }
    bool IgnoreBlackPatches() const { return m_bIgnoreBlackPatches; }

private:
    int16_t Offset(double F, int camera, int colour) const;
    bool m_bIgnoreBlackPatches = false;
    bool m_bIgnoreWhitePatchLeft = false;
    bool m_bIgnoreWhitePatchLeftViaInifile;
    double m_CurveBreakPoint;
    std::vector<double> m_Positions;
};

// Pixel gain/offset (ePGO): every sample minus its pixel's offset, times its
// pixel's gain, from the calibration of the current mode.
class CCalcPixelGainOffset : public CCalculation {
public:
    explicit CCalcPixelGainOffset(CLog* log);
    std::string StateLabel() override { return "CCalcPixelGainOffset:"; }
    void IndividualInit(bool onlyBitModes) override;
    void IndividualSetBitModes() override;
    int IndividualSetupForScan(CLineMask* mask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    void Process(tBuffer* in) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    // The scan options record (tScanStartInfo): its braille field is the
    // power-of-two factor of every gain (embossed originals), 0, 1 or 2; any
    // other value is refused ("Invalid gain factor in scan options") and the
    // factor stays.
    void SetScanOptions(const unsigned char* record);
    // The chain hands every stage the scan's options record at the start of a scan.
    void SetScanStartInfo(const unsigned char* record) override;
    int GainBrailleFactor() const { return m_iGainBrailleFactor; }
    // Packed calibration (for checks): gain and offset words of sample i.
    int GainWord(size_t i) const { return m_GainHigh[i] << 8 | m_GainLow[i]; }
    int OffsetWord(size_t i) const { return m_OffsetHigh[i] << 8 | m_OffsetLow[i]; }

private:
    void Gather(int camera, int colours, int sensorPixel, int& i);
    std::vector<int32_t> m_pNrPixels, m_Start, m_End;
    int32_t m_Shift = 0;
    double m_Pow2Shift = 1.0, m_256OverPow2Shift = 256.0;
    std::vector<uint8_t> m_GainHigh, m_GainLow, m_OffsetHigh, m_OffsetLow;
    std::vector<uint16_t> m_GainWords, m_GroupOffsets;  // the same per scan, for the vector groups
    const uint8_t* m_pSource[4][3] = {};
    int32_t m_SourcePixels[4][3] = {};
    int32_t m_iGainBrailleFactor = 0;
    int32_t m_Samples = 0;
    int32_t m_InBytes = 0;
};

}  // namespace pipral::stages
