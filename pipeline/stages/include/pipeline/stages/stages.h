// The geometric and filtering stages of the pipeline: camera delay, overlap
// removal, camera stitching, multi-exposure summing, grey conversion and the
// denoise filters. Each follows the calculation base class: bit depths checked
// and a processing variant chosen at initialisation, per-scan set-up, one
// input line per call.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/calc/calculation.h"
#include "pipeline/processing/parallel.h"
#include "pipeline/stages/kernels.h"

class CSharedMemory;

namespace pipral::stages {

// Runs `work(i)` for every camera i. Stands in for the framework's worker
// pool: the cameras run one after the other on the calling thread.
void RunPerCamera(int count, const std::function<void(int)>& work);

// The per-camera work of a line: on the stage's workers (one per camera, all
// released at once) when they were set up for this many cameras, else in turn
// on the calling thread. False when a worker did not run or its part failed.
bool RunCameras(CParallel* workers, int count, const std::function<void(int)>& work);

// Name of a memory block of a stage that can exist more than once in one
// process: the base name, the stage's calculation type and the pipe.
std::string StageBlockName(const std::string& base, int calcType, int pipe);

// The scan's last buffer when it carries a line, taken apart: the line as any
// other buffer (not marked last, no result; a rewind and a change of exposures
// stay with it) and then the end alone (no line, the scan's result). A stage
// that holds lines back or puts out several lines for one takes the carried
// line in before it closes the scan, and marks only one buffer as the last.
// False (the parts untouched) for any other buffer.
bool SplitCarriedLast(const tBuffer& buffer, tBuffer& line, tBuffer& end);

// The same, handing the parts on: `process` gets the line and then the end, and
// the answer is true; false (nothing handed on) for any other buffer.
template <typename Process>
bool ProcessCarriedLastApart(const tBuffer& buffer, Process&& process) {
    tBuffer line, end;
    if (!SplitCarriedLast(buffer, line, end)) return false;
    process(&line);
    process(&end);
    return true;
}

// ------------------------------------------------------------- camera delay
class CCalcCamDelay : public CCalculation {
public:
    // `memory` may be null (the rings then live on the heap).
    CCalcCamDelay(CLog* log, int calcType, CSharedMemory* memory, int pipe = 0);
    ~CCalcCamDelay() override;
    std::string StateLabel() override { return "CCalcCamDelay:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int notification) override;
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;

    struct tCamDelayData {
        int32_t m_NrPixels = 0;
        double m_DelayOpticalRes = 0;
        int32_t m_DelayCurrentRes = 0;
        double NotHonouredDelay = 0;
        int32_t capacity = 0;
        size_t m_LengthOfLine = 0;
        unsigned char* block = nullptr;
        kernels::CDelayRing ring;
    };
    const std::vector<tCamDelayData>& CamDelayData() const { return m_pCamDelayData; }
    int MaxCurrentDelay() const { return m_MaxCurrentDelay; }
    bool Widens() const { return m_bWiden; }

private:
    void BuildRings();
    void FreeRings();
    bool ProcessLine(unsigned char* data);
    CSharedMemory* m_pMemory;
    int m_Pipe;
    std::vector<tCamDelayData> m_pCamDelayData;
    double m_OpticalResolution = 0;
    int32_t m_MaxCurrentDelay = 0;
    int32_t m_LineCounter = 0;
    bool m_bWiden = false;
    int32_t m_InBytes = 0;  // bytes of the current input line (0: none)
};

// ------------------------------------------------------------- overlap removal
class CCalcRemoveOverlap : public CCalculation {
public:
    explicit CCalcRemoveOverlap(CLog* log);
    std::string StateLabel() override { return "CCalcRemoveOverlap:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    // Amounts per camera; set by the set-up from the line mask (stitched
    // scans) or the image areas (unstitched scans).
    const std::vector<kernels::tCameraCut>& Cuts() const { return m_Cuts; }

private:
    bool Remove(unsigned char* data);
    std::vector<kernels::tCameraCut> m_Cuts;
    bool m_bMark = false;
    int m_MarkerSize = 0;
    int m_Lines = 0;
};

// ------------------------------------------------------------- stitching
class CCalcStitch : public CCalculation {
public:
    explicit CCalcStitch(CLog* log);
    std::string StateLabel() override { return "CCalcStitch:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void SetupParallel(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    const std::vector<kernels::tCameraCut>& Cuts() const { return m_Cuts; }

protected:
    virtual bool Join(unsigned char* data);
    // The join of one line; where the line can move on and the cuts allow
    // it, written over the line itself.
    void JoinLine(unsigned char* data, bool blend, bool mark);
    template <typename T>
    void JoinSamples(unsigned char* data, bool blend, bool mark);
    std::vector<kernels::tCameraCut> m_Cuts;  // pixels = m_pNrActiveImagePixelsPerCam
};

class CCalcBlurredStitch : public CCalcStitch {
public:
    explicit CCalcBlurredStitch(CLog* log, bool mark = false);
    std::string StateLabel() override { return "CCalcBlurredStitch:"; }
    bool Blends() const { return m_bBlend; }
    // Not 0: the cameras' overlap is blended; 0: the cameras are joined at
    // their cut.
    void SetBlurring(int blurring) override { m_bBlend = blurring != 0; }

protected:
    bool Join(unsigned char* data) override;
    bool m_bBlend = true;
    bool m_bMark = false;
};

// ------------------------------------------------------------- exposures
class CCalcMultiExposureDownscale : public CCalculation {
public:
    explicit CCalcMultiExposureDownscale(CLog* log);
    std::string StateLabel() override { return "CCalcMultiExposureDownscale:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;

private:
    kernels::CExposureSummer m_Summer;
    int32_t m_linesPerSum = 0;
    int32_t m_NrLineDelayLinesRewind = 0;
    int32_t m_OutLines = 0;
};

// ------------------------------------------------------------- grey
class CCalcRGB2Gray : public CCalculation {
public:
    explicit CCalcRGB2Gray(CLog* log);
    std::string StateLabel() override { return "CCalcRGB2Gray:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
};

// ------------------------------------------------------------- denoise
// `median` false: CCalcDenoise (mean towards the neighbourhood, eDNS);
// true: CCalcDenoise2 (3 × 3 median, eDNS2).
class CCalcDenoiseBase : public CCalculation {
public:
    CCalcDenoiseBase(CLog* log, CSharedMemory* memory, bool median, int pipe);
    ~CCalcDenoiseBase() override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    void SetupParallel(int count) override;
    void FilterCamera(int camera);

private:
    std::string Name() const { return m_bMedian ? "CCalcDenoise2" : "CCalcDenoise"; }
    std::unique_ptr<CParallel> m_pParallel;
    CSharedMemory* m_pMemory;
    bool m_bMedian;
    int m_Pipe;
    size_t m_RingBytes = 0;
    unsigned char* m_Ring[3] = {nullptr, nullptr, nullptr};
    int64_t m_Counter = 0;
    int32_t m_InBytes = 0;  // bytes of the line being processed (0: none)
    std::vector<unsigned char> m_ZeroLine;
};

class CCalcDenoise : public CCalcDenoiseBase {
public:
    explicit CCalcDenoise(CLog* log, CSharedMemory* memory = nullptr, int pipe = 0)
        : CCalcDenoiseBase(log, memory, false, pipe) {}
    std::string StateLabel() override { return "CCalcDenoise:"; }
};
class CCalcDenoise2 : public CCalcDenoiseBase {
public:
    explicit CCalcDenoise2(CLog* log, CSharedMemory* memory = nullptr, int pipe = 0)
        : CCalcDenoiseBase(log, memory, true, pipe) {}
    std::string StateLabel() override { return "CCalcDenoise2:"; }
};

// ------------------------------------------------------------- odd/even
class CCalcOddEven : public CCalculation {
public:
    explicit CCalcOddEven(CLog* log);
    std::string StateLabel() override { return "CCalcOddEven:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;

private:
    bool Reorder(unsigned char* data);
    std::vector<int32_t> m_pNrActiveImagePixelsPerCam;
    CLineMask* m_pLineMask = nullptr;
    const int32_t* m_pList = nullptr;
    int m_ListLength = 0;
};

class CCalcInterpolationOddEven : public CCalculation {
public:
    explicit CCalcInterpolationOddEven(CLog* log);
    std::string StateLabel() override { return "CCalcInterpolationOddEven:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int notification) override;
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;
    const kernels::tOddEvenWeights& Weights() const { return m_Weights; }

private:
    void GetFactors();
    bool Interpolate(unsigned char* data, bool vector);
    // The previous line: each line is read where it arrives and replaces it
    // in the pass that interpolates it.
    std::vector<unsigned char> m_Previous;
    std::vector<unsigned char> m_PaddedBits;  // the odd/even bits padded to the line, when they fall short
    int32_t m_UsedExposuresPerLine = -1;
    int32_t m_OddEvenInterpolationMethod = -1;
    double m_DefaultEvenInterpolationFactor = 16.0;
    double m_DefaultOddInterpolationFactor = 16.0;
    int32_t m_OddOverride = -1, m_EvenOverride = -1;
    kernels::tOddEvenWeights m_Weights;
    int64_t m_Counter = 0;
    int32_t m_InBytes = 0;
};

// ------------------------------------------------------------- missing pixels
class CCalcAddPixels : public CCalculation {
public:
    // `markInterpolated`: leave black marks beside every added run of pixels
    // (the pipeline's [EXTRAS] MARK_INTERPOLATED_PIXELS).
    explicit CCalcAddPixels(CLog* log, bool markInterpolated = false);
    std::string StateLabel() override { return "CCalcAddPixels:"; }
    bool MarksInterpolatedPixels() const { return m_bMarkInterpolated; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;

private:
    template <typename T>
    bool Add(unsigned char* data);
    // Whether a line of 8-bit ([0]) or 16-bit ([1]) samples is worked where it
    // is when it can move on: every camera's output lies at or behind its
    // input, and worked in place it gives the copies' bytes.
    bool FitsInPlace(size_t sampleBytes) const;
    template <typename T>
    kernels::tAddPixelsRoom<T>& Room();
    std::vector<std::vector<kernels::tMissingPixelRun>> m_pMissingPixelsData;
    bool m_bCreated = false;
    bool m_bMarkInterpolated = false;
    bool m_bInPlace[2] = {false, false};
    kernels::tAddPixelsRoom<uint8_t> m_Room8;
    kernels::tAddPixelsRoom<uint16_t> m_Room16;
};

// ------------------------------------------------------------- colour line delay
class CCalcLineDelay : public CCalculation {
public:
    explicit CCalcLineDelay(CLog* log);
    std::string StateLabel() override { return "CCalcLineDelay:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int notification) override;
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    void SetupParallel(int count) override;
    void ProcessOneCamera_16(int camera);

    struct tCamera {
        int32_t pixels = 0;
        int32_t pos = 0;
        int32_t L = 0;
        int32_t delay[3] = {0, 0, 0};
        kernels::tLineDelayCamera weights;
        int32_t capacity = 0;
        size_t lineBytes = 0;
        // One block per camera: 8-bit lines sit in it as a ring of whole
        // lines, 16-bit lines as the colours' own rings (`planes`).
        std::vector<unsigned char> block;
        kernels::CLineDelayPlanes planes;
        unsigned char* Line(int k) { return block.data() + static_cast<size_t>(k) * lineBytes; }
    };
    const std::vector<tCamera>& Cameras() const { return m_Cameras; }
    int MaxCurrentDelay() const { return m_MaxCurrentDelay; }

private:
    bool Process8(unsigned char* data, bool vector);
    void Advance();
    std::vector<tCamera> m_Cameras;
    int32_t m_OpticalResolution = 0, m_OpticalResolutionY = 0;
    bool m_bHigherMode = false;
    // What the delays of the scanner data were multiplied by at the last
    // mode notification: they are lines of a grid that much finer.
    int32_t m_DelayScale = 1;
    int32_t m_MaxCurrentDelay = 0;
    int32_t m_LineCounter = 0, m_LineCountAll = 0, m_Rewind = 0;
    int32_t m_InBytes = 0;
    unsigned char* m_pCurrentLine = nullptr;
    std::unique_ptr<CParallel> m_pParallel;
};

// ------------------------------------------------------------- scaling
class CCalcScale : public CCalculation {
public:
    explicit CCalcScale(CLog* log, int calcType = eSCA1);
    // The label names the kind: the chain may hold both scalings.
    std::string StateLabel() override;
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    int XStep() const { return m_xStep; }
    int YStep() const { return m_yStep; }

private:
    template <typename T>
    bool ScaleUp(bool& produce);
    template <typename T>
    bool ScaleDown(unsigned char* data, bool& produce);
    void Clear();
    bool m_bUp = true;
    bool m_bRepeat = false;
    int32_t m_xStep = 1, m_yStep = 1;
    float m_xFactor = 1, m_yFactor = 1;
    int32_t m_InLines = 0, m_OutLines = 0;
    // Scaling up: the output lines the scan is owed at its end, where the
    // lines after the last input line repeat it (no line after the end).
    int32_t m_OutLimit = INT32_MAX;
    std::vector<uint32_t> m_Acc[2];
    bool m_AccClear[2] = {true, true};  // every sum of m_Acc[i] is 0
    std::vector<unsigned char> m_Line[2];
    int m_Cur = 0;
    // Down by two in both directions with both factors 1: every output line
    // is the mean of one pair of lines; the halver keeps the first line of a
    // pair instead of the block sums.
    bool m_bHalve = false;
    kernels::CLineHalver m_Halver;
};

class CCalcDownScale : public CCalculation {
public:
    explicit CCalcDownScale(CLog* log);
    std::string StateLabel() override { return "CCalcDownScale:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int) override {}
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    int Scale() const { return m_Scale; }

private:
    template <typename T>
    bool Down(unsigned char* data, bool& produce);
    int32_t m_Scale = 0;
    int32_t m_Summed = 0, m_OutLines = 0;
    bool m_bRepeat = false;
    std::vector<uint32_t> m_Sum[2];
    int m_Cur = 0;
};

// ------------------------------------------------------------- colour fringe
// One instance corrects one slice of the line (area `areaIndex` of
// `nrAreas`) and passes the rest of the line through.
class CCalcCFC : public CCalculation {
public:
    CCalcCFC(CLog* log, int areaIndex = 0, int nrAreas = 1, CSharedMemory* memory = nullptr);
    ~CCalcCFC() override;
    std::string StateLabel() override { return "CCalcCFC:"; }
    void IndividualInit(bool onlyBitModes) override;
    int IndividualSetupForScan(CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void Notify(int notification) override;
    void IndividualSetBitModes() override;
    void Process(tBuffer* in) override;
    void ReturnBlocks() override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    int Depth() const { return m_Depth; }
    int StartPixel() const { return m_StartPixel; }
    int EndPixel() const { return m_EndPixel; }

    static constexpr int kMaxDepth = 2;

private:
    void ReadDepth(const char* label);
    template <typename T>
    bool Correct();
    // A kept line: either the input buffer's memory, taken in exchange for
    // the block held here (`line` true), or the other slices copied to m_Raw.
    struct tKept : tLentBlock {
        bool line = false;
    };
    void Keep(int64_t n, const unsigned char* fresh, size_t inBytes, size_t startBytes, size_t endBytes);
    void HandOut(tKept& kept, size_t lineBytes);
    int m_AreaIndex, m_NrAreas;
    CSharedMemory* m_pMemory;
    int m_StartPixel = 0, m_EndPixel = 0;
    int m_Depth = 2, m_R = 5;
    int64_t m_Counter = 0;
    size_t m_LineBytes = 0;
    size_t m_SlicePixels = 0;               // widest slice the rings hold
    std::vector<unsigned char> m_Raw;       // kMaxDepth + 1 raw lines, with more than one area
    std::vector<int32_t> m_Diff;            // kMaxDepth * 2 + 1 slice lines of A, B per pixel
    unsigned char* m_pLum = nullptr;        // kMaxDepth + 1 slice lines of Y per pixel (int32)
    tBuffer* m_pFreshBuffer = nullptr;  // the buffer that brought the line, null at the end of a scan
    tKept m_Kept[kMaxDepth + 1];
    size_t m_LumBytes = 0;
    std::vector<int32_t> m_Median;
    std::vector<unsigned char> m_ZeroLine;
};

}  // namespace pipral::stages
