// Live alignment of the cameras in the transport direction.
//
// Matching measures, at every camera seam and for every stored row, how many
// rows (with a fraction) the right camera's picture lies behind the left
// camera's, from the strip both cameras see: match (cost profile over the
// candidate displacements), filter (depth-weighted mean of recent matches)
// and smooth (windowed mean). RowAlignment produces each output row by
// reading every camera at its own fractional row, interpolated from the
// stored rows. CalcLiveAlignment is the pipeline stage (kinds eLA_v1, eLA_v2).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/TIFWriter.h"
#include "pipeline/live/circular_image_buffer.h"
#include "pipeline/processing/parallel.h"
#include "pipeline/stages/stages.h"

class CLog;
class CSharedMemory;

namespace LiveAlignment {

class CalcLiveAlignment;

// One camera seam: the overlap strip of the left camera ends at `lastLeft`,
// the right camera's starts at `firstRight`.
struct tBoundary {
    int32_t first = 0;
    int32_t lastLeft = 0;
    int32_t firstRight = 0;
    int32_t last = 0;
    int32_t index = 0;
    bool active = false;
};

// What the matching keeps per row and seam in its store (20 bytes).
struct tRowRecord {
    float displacement = 0.0f;
    float depth = 0.0f;
    float filtered = 0.0f;
    float smoothed = 0.0f;
    uint8_t matched = 0;
    uint8_t filteredFlag = 0;
    uint8_t smoothedFlag = 0;
    uint8_t unused = 0;
};
static_assert(sizeof(tRowRecord) == sizeof(tSeamResult));

// ---------------------------------------------------------------- helpers
// Lanczos-3: 0 for |t| >= 3, 1 at 0, else 3 sin(pi t) sin(pi t / 3) / (pi t)^2.
float Lanczos3(float t);
// Blackman window of n taps.
std::vector<float> BlackmanWindow(int n);
// The profile extended and upsampled 8 times (8 S values).
std::vector<float> UpsampleProfile(const std::vector<float>& profile);
// Cost of one pair of rows over `pixels` pixels (1 or 3 samples a pixel):
// plain and vector forms (same sums).
int64_t RowCostPlain(const uint8_t* left, const uint8_t* right, int pixels, int samples);
int64_t RowCostVector(const uint8_t* left, const uint8_t* right, int pixels, int samples);

// Weights of the six rows k-2 .. k+3 for the fraction f.
void IntegerWeights(float f, int32_t w[6]);  // trunc(L * 1024)
void VectorWeights(float f, int32_t w[6]);   // sum exactly 16384
// One camera range from six rows. Kinds: 2 8-bit, 3 16-bit (integer
// weights), 4 8-bit, 5 16-bit (16384-weights; vector form where the
// processor has it, else the same arithmetic in plain code).
void InterpolateRange(int kind, const uint8_t* const rows[6], uint8_t* out, size_t bytes, float f);
// The plain forms of kinds 4 and 5 (reference of the vector forms).
void InterpolateRangePlain(int kind, const uint8_t* const rows[6], uint8_t* out, size_t bytes, float f);

// ---------------------------------------------------------------- matching
class Matching {
public:
    struct tParameters {
        int W = 1, C = 0, S = 1, H = 1, T = 1;
        float threshold = 5.0f;
        int upsampling = 8;
        int m = 0;  // column half-width
    };
    static tParameters Parameters(int dpiX, bool v2);

    Matching();
    ~Matching();
    Matching(const Matching&) = delete;
    Matching& operator=(const Matching&) = delete;

    void Initialize(CalcLiveAlignment* stage, CircularImageBuffer* store, bool sseMatching, bool v2);
    // Starts one worker per seam; a second start is refused.
    void InitParallelMatching();
    void Reset();
    void Step();
    void Advance();
    void CloseLog();

    const tParameters& Params() const { return m_P; }
    int NewestRow() const { return m_Newest; }
    int MatchRow() const { return m_Match; }
    int SmoothingRow() const { return m_SmoothCentre; }
    int FirstMatchedRow() const { return m_FirstMatched; }
    int FirstFilteredRow() const { return m_FirstFiltered; }
    int FirstSmoothedRow() const { return m_FirstSmoothed; }
    bool WorkersStarted() const { return m_pWorkers != nullptr; }
    // The record of a stored row (zero when the row is not in the store).
    tRowRecord Record(int row, int boundary) const;
    float Smoothed(int row, int boundary) const { return Record(row, boundary).smoothed; }
    // The last cost profile of a seam (S values).
    const std::vector<float>& Profile(int boundary) const { return m_States.at(static_cast<size_t>(boundary)).profile; }

private:
    struct tState {
        std::vector<std::vector<int64_t>> cost;  // S vectors
        std::vector<float> historyDisplacement, historyDepth;
        int write = 0;
        int64_t counter = 0;       // matched rows (kept across scans)
        int64_t scanMatches = 0;   // matched rows of this scan
        int64_t lastDipCounter = -1;
        int lastDipPosition = -1;
        int backfill = 0;
        int backfillLimit = 0;
        std::vector<float> profile;
        // Cache of row costs (LA_v2): per ring slot and displacement.
        std::vector<int64_t> cacheCost;
        std::vector<int32_t> cacheRow;
        // Result of the last match, for the debug picture.
        bool result = false;
        float depth = 0.0f, position = 0.0f, score = 0.0f;
    };
    static void Worker(void* self, int part);
    bool Valid(int row) const;
    tRowRecord Get(int row, int b) const;
    void Put(int row, int b, const tRowRecord& r) const;
    int64_t Cost(int b, int leftRow, int rightRow) const;
    int64_t CachedCost(int b, int leftRow, int i);
    void MatchBoundary(int b);
    void FindV1(tState& s, const std::vector<float>& U);
    void FindV2(tState& s, const std::vector<float>& P, const std::vector<float>& U);
    void FilterBoundary(int b);
    void SmoothBoundary(int b);
    void OpenLog();
    void WriteLogRow();

    CalcLiveAlignment* m_pStage = nullptr;
    CircularImageBuffer* m_pStore = nullptr;
    bool m_bSSE = false;
    bool m_bV2 = false;
    tParameters m_P;
    int m_NrBoundaries = 0;
    std::vector<tBoundary> m_Boundaries;
    int m_Samples = 3;
    std::vector<tState> m_States;
    std::vector<float> m_SearchWindow, m_SmoothWindow;
    int m_Newest = 0, m_Match = 0, m_Search = 0, m_Filter = 0, m_FilterStart = 0, m_SmoothCentre = 0,
        m_SmoothStart = 0;
    int m_FirstMatched = -1, m_FirstFiltered = -1, m_FirstSmoothed = -1;
    std::unique_ptr<CParallel> m_pWorkers;
    bool m_bMatchNow = false;
    // Debug files.
    bool m_bLog = false;
    std::unique_ptr<CTIFWriter> m_pTif;
    bool m_bTifOpen = false;
    FILE* m_pText = nullptr;
    std::vector<uint8_t> m_DebugRow;
    bool m_bDebugRow = false;
};

// ---------------------------------------------------------------- output rows
class RowAlignment {
public:
    RowAlignment() = default;
    ~RowAlignment();
    RowAlignment(const RowAlignment&) = delete;
    RowAlignment& operator=(const RowAlignment&) = delete;

    // Starts one worker per camera; a second start is refused.
    void InitializeParallelProcessing(int cameras, CLog* log);
    // Every enabled camera's range interpolated at its row into the store's
    // output row, then the ranges copied into `out` (when given).
    void GenerateOutputRow(CircularImageBuffer& store, unsigned char* out);

    int kind = 2;
    std::vector<tCameraRegion> ranges;
    int cameras = 0;
    bool initialised = false;
    int outputRow = 0, secondRow = 0, thirdRow = 0;
    int startRampLength = -1;
    std::vector<float> startTargets, shifts, endTargets;
    int endStart = -1, endRow = -1;

private:
    static void Worker(void* self, int part);
    void InterpolateCamera(int camera);
    std::unique_ptr<CParallel> m_pWorkers;
    CircularImageBuffer* m_pStore = nullptr;
};

// ---------------------------------------------------------------- the stage
class CalcLiveAlignment : public pipral::stages::CCalcStitch {
public:
    CalcLiveAlignment(CLog* log, CSharedMemory* memory, bool v2);
    ~CalcLiveAlignment() override;

    std::string StateLabel() override { return "CalcLiveAlignment:"; }
    void IndividualInit(bool onlyBitModes) override;
    void IndividualSetBitModes() override;
    int IndividualSetupForScan(pipral::CLineMask* lineMask) override;
    int IndividualQuickSetupForScan() override;
    void SetupParallel(int) override {}
    void Process(tBuffer* in) override;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override;
    bool ProcessNormal_8(unsigned char* data, bool& produce) override;
    bool ProcessNormal_16(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override;
    bool ProcessSSE2_16(unsigned char* data, bool& produce) override;

    bool IsV2() const { return m_bV2; }
    int NrBoundaries() const { return m_NrBoundaries; }
    const std::vector<tBoundary>& Boundaries() const { return m_Boundaries; }
    const std::vector<tCameraRegion>& ImageRanges() const { return m_ImageRanges; }
    int Phase() const { return m_Phase; }
    bool NoAlignment() const { return m_bNoAlignment; }
    bool Calc16() const { return m_bCalc16Bit; }
    int Kind() const { return rowAlignment.kind; }
    CLog* Log() const { return m_pLog; }
    // The shift of a camera at a row, in rows, from the smoothed seam values.
    float CameraShift(int camera, int row) const;

    Matching matching;
    RowAlignment rowAlignment;

private:
    bool RowStep(unsigned char* data, int kind);
    void StoreRow(const unsigned char* data);
    void AdvanceAll();
    void SaveBookkeeping(const tBuffer* out);
    void RestoreBookkeeping(tBuffer* out) const;
    void BeginEndRamp(bool flat);

    CSharedMemory* m_pMemory;
    bool m_bV2;
    int m_NrCam = 0, m_NrBoundaries = 0;
    std::vector<int32_t> m_Active, m_RandomLeft, m_RandomRight;
    std::vector<tBoundary> m_Boundaries;
    std::vector<tCameraRegion> m_MatchRanges, m_ImageRanges;
    CircularImageBuffer m_ImageStore, m_MatchStore;
    int m_Phase = 0;
    bool m_bNoAlignment = false;
    bool m_bProduce = false;
    tBuffer m_Saved{};
    bool m_bSaved = false;
    tBuffer* m_pCurrentIn = nullptr;
};

}  // namespace LiveAlignment
