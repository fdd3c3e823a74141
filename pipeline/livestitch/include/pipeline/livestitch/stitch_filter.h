// The live stitch filters: line receivers that keep the latest lines in a
// ring, find the two laser lines in both cameras' strips at every camera seam
// (in the measuring pipe), track the seams over the lines, meet the other
// pipes once per line in the exchange for the 25-line average, and pass each
// line on, delayed by ring length - 1 lines, with the pixels around every seam
// warped so that the cameras meet.
//
// CStitchFilter is the normal filter (ring of `dpi` lines, acceptance by
// LS_RATIO / LS_DIST / LS_DIF); CStitchFilterF8 the fast-mode filter (ring of
// 25 lines, acceptance by a minimum distance of 3.5 mm). CBitdepthToggler
// converts lines between 8 and 16 bits per sample.
//
// All operations run on the owner's thread; the per-seam work of one line
// runs on a small pool of the filter's own (results equal the sequential
// order). Only the exchange is shared between pipes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imagefiles/ImageReceiver.h"
#include "pipeline/live/line_barrier.h"

class CTIFWriter;

namespace LiveStitch {

// Results of the receivers besides the image-file table.
inline constexpr QlnResult kResultInvalidArg = 0x80070057u;  // E_INVALIDARG
inline constexpr QlnResult kResultFail = 0x80004005u;        // E_FAIL
// The exchange between the pipes gave up waiting for another pipe.
inline constexpr QlnResult kResultExchangeTimedOut = 0x800705B4u;  // ERROR_TIMEOUT as a result
// The toggler's answer to a kind it cannot convert.
inline constexpr QlnResult kResultTogglerKind = 128;

// One seam: `start` = first pixel of the left camera, `seam` = first pixel of
// the right camera, `index` = number of the area; `bLast` for the last area.
struct tStitchArea {
    uint8_t bLast = 0;
    int32_t start = 0;
    int32_t seam = 0;
    int32_t index = 0;
};

// The two laser line positions of one side of one area in one line: the line
// barrier's result record, with `flag` = flags (bit 0: from an accepted
// finding, bit 1: the area was locked at this line), `a` = pos1, `b` = pos2
// (pixels from the start of the side's strip, pos1 < pos2).
using tStitchMeasure = LiveStitching::tLineResult;
inline constexpr uint8_t kMeasureAccepted = 1;
inline constexpr uint8_t kMeasureLocked = 2;

struct tAreaTrack {
    int32_t bLocked = 0;
    int32_t lastGood = -1;
};

struct tPeak {
    float pos = 0.f;
    uint32_t strength = 0;
};

struct tSideStatistics {
    float peakPos[3] = {};
    float pos1 = 0.f;
    float pos2 = 0.f;
    uint32_t strength[3] = {};
    uint8_t flags = 0;
};

// Shared by the pipes of one pipeline (the manager's run record for the live
// stitching stages). The measuring pipe sets it up at the start of every
// image; every wait in it is bounded.
struct tLiveStitchExchange {
    static constexpr uint32_t kDefaultTimeoutMs = 30000;

    // Pipes of the pipeline and the mask of those taking part (bit i: pipe i);
    // a mask of 0 means every pipe below `count`.
    void SetPipes(int count, uint32_t mask);
    int Pipes() const { return m_pipes; }
    uint32_t Mask() const { return m_mask != 0 ? m_mask : AllPipes(m_pipes); }
    // True when `pipe` is one of the taking-part pipes: a scan whose laser
    // pipe is not is refused at set-up (nobody would measure).
    bool HasPipe(int pipe) const;

    // Measuring pipe's start of an image: the line counters start anew.
    void Begin(int measuringPipe, bool laserOnly, int ringLength, int areas);
    // Record ring of the measuring pipe: slot `slot` holds 2 x areas records.
    tStitchMeasure* Records(int slot) { return barrier.Entry(slot); }
    // Per line: the measuring pipe waits until every other pipe took the
    // previous average, then averages ring lines counter+1 .. counter+25; the
    // other pipes wait until a new average exists. Copies it into
    // `destination` (at most `count` records).
    LiveStitching::eSyncResult Exchange(int pipe, tStitchMeasure* destination, size_t count);
    // A pipe that fails leaves: the others do not wait for it any more.
    void Leave(int pipe) { LiveStitching::LeaveLineBarrier(barrier, pipe); }

    int32_t MeasuringPipe() const { return m_measuringPipe; }
    bool LaserOnly() const { return m_laserOnly; }
    uint32_t timeoutMs = kDefaultTimeoutMs;
    LiveStitching::tLineBarrier barrier;

private:
    static uint32_t AllPipes(int n) { return n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1u); }
    int32_t m_measuringPipe = -1;
    bool m_laserOnly = false;
    int32_t m_pipes = 1;
    uint32_t m_mask = 0;
};

// A few threads that run the areas of one line: a caller hands a count and a
// function, the threads and the caller take indices by an atomic counter, and
// the call returns when every index is done. Without helpers (one hardware
// thread, or fewer than two indices) the indices run in order on the caller.
class CAreaPool {
public:
    CAreaPool() = default;
    ~CAreaPool();
    CAreaPool(const CAreaPool&) = delete;
    CAreaPool& operator=(const CAreaPool&) = delete;

    // Starts up to `helpers` threads (none again when already that many).
    void Start(int helpers);
    int Helpers() const { return static_cast<int>(m_threads.size()); }
    void ForEach(int count, const std::function<void(int)>& fn);

private:
    void Worker();
    void RunIndices(const std::function<void(int)>* fn, int count);
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_doneCv;
    const std::function<void(int)>* m_fn = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    int m_busy = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

// The seam warp of one area (free so it can be tested on its own): writes
// `dst` from the area's start pixel on, reading `src` moved by half the
// disagreement of the averaged records on each side; `owned` limits the
// pixels written to those that no later area writes (empty: no limit).
struct tWarpInput {
    const tStitchArea* area = nullptr;
    tStitchMeasure L{}, R{};    // the area's averaged sides (2k, 2k + 1)
    tStitchMeasure Lp{}, Rp{};  // the previous area's sides (used when start != 0)
    int W = 0;
    int fifty = 0;
    int total = 0;
};
struct tPixelRange {
    int32_t lo = 0;
    int32_t hi = 0;  // exclusive
};
// The pixels [a, e) the area writes in the sequential order.
tPixelRange WarpRange(const tWarpInput& in);
// kind: 1, 2, 4 or 5 (pixel kinds of CImageReceiver).
void WarpArea(int kind, const tWarpInput& in, const uint8_t* src, uint8_t* dst, const std::vector<tPixelRange>& owned);

class CStitchFilter : public CFilterBase {
public:
    CStitchFilter(int id, tLiveStitchExchange* exchange, const int& iLaser, const bool& laserOnly,
                  const bool& fastMode);
    ~CStitchFilter() override;
    CStitchFilter(const CStitchFilter&) = delete;
    CStitchFilter& operator=(const CStitchFilter&) = delete;

    QlnResult BeginImage(int kind, int width, int height, int dpi, const uint8_t* palette, int paletteCount) override;
    uint8_t* GetLineBuffer() override;
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;

    void SetCameras(int count, const std::vector<int32_t>& active, const std::vector<int32_t>& rightRandom,
                    const std::vector<int32_t>& leftRandom);
    void SetSettings(float ratio, float dist, float dif);
    // prefix: folder with a trailing separator; empty names: that output off.
    void SetDumpFiles(const std::string& prefix, const std::string& picture, const std::string& statistics);
    // End-of-image release: empties the rings, ends the picture dump, writes
    // the closing line of the statistics file and closes it.
    void ReleaseImage();
    // Feeds copies of the last line until every line received has been
    // passed on; the first failing PutLine result, else 0.
    QlnResult Flush();

    int LineCounter() const { return m_lineCounter; }
    int PassedOn() const { return m_passedOn; }
    int RingLength() const { return m_R; }
    int StripWidth() const { return m_W; }
    int Total() const { return m_total; }
    int LineBytes() const { return m_lineBytes; }
    int Fifty() const { return m_fifty; }
    const std::vector<tStitchArea>& Areas() const { return m_areas; }
    // This pipe's copy of the latest average (2 x areas records).
    const std::vector<tStitchMeasure>& Averages() const { return m_averaged; }
    // The last line received (ring slot of line counter - 1); null before any.
    const uint8_t* LastLine() const;
    // Track of an area and its records of a line (measuring pipe; tests).
    tAreaTrack Track(int area) const { return m_tracks.at(static_cast<size_t>(area)); }
    tStitchMeasure Record(int line, int side);
    int LongestGap() const { return m_longestGap; }
    bool Measures() const { return m_iLaser == m_id; }
    // Threads that help with the areas (tests compare against none).
    void SetHelperThreads(int helpers) { m_helperLimit = helpers; }

protected:
    // The acceptance of a side's two strongest peaks F < G with the second
    // and third strengths P1, P2.
    virtual bool Accept(uint32_t P1, uint32_t P2, float F, float G) const;
    // Computes the acceptance limits at BeginImage (measuring pipe).
    virtual void PrepareAcceptance();

    int m_dpi = 0;
    float m_Ratio = 3.0f, m_Dist = 0.9f, m_Dif = 0.2f;
    float m_low = 0.f, m_high = 0.f;

private:
    QlnResult ProcessLine();
    bool FindLaserLines(int side, int n, const uint8_t* line, uint32_t* wsum, tSideStatistics* stats);
    void MeasureArea(int k, int n, const uint8_t* line);
    void HoldArea(int k, int n);
    void InsertPeak(tPeak* peaks, float x, uint32_t strength) const;
    void MarkDump(int line, int area, int pixel, uint8_t value);
    void WriteStatistics(int n);
    int Slot(int line) const { return static_cast<int>(((static_cast<int64_t>(line) % m_R) + m_R) % m_R); }
    tStitchMeasure* Rec(int line) { return m_exchange->Records(Slot(line)); }

    int m_id;
    tLiveStitchExchange* m_exchange;
    tLiveStitchExchange m_ownExchange;  // when the owner gives none (one pipe)
    const int& m_iLaser;
    const bool& m_laserOnly;
    const bool& m_fastMode;

    int m_kind = 0;
    int m_bpp = 0;
    int m_sampleOffset = 0;
    int m_cameraCount = 0;
    std::vector<int32_t> m_active, m_rightRandom, m_leftRandom;
    std::vector<tStitchArea> m_areas;
    int m_areaCount = 0;
    int m_total = 0;
    int m_W = 0;
    int m_lineBytes = 0;
    int m_R = 0;
    int m_fifty = 0;
    int m_ppmm = 0;
    bool m_measuring = false;  // this image is measured here
    std::vector<uint8_t> m_ring;
    int m_lineCounter = 0;
    int m_passedOn = 0;
    std::vector<uint8_t> m_snapshots;  // 25 x (2 x areas x W)
    std::vector<uint16_t> m_columnSums;
    std::vector<uint32_t> m_wsum;  // one row of W per side (no allocation per line)
    std::vector<tAreaTrack> m_tracks;
    std::vector<tStitchMeasure> m_averaged;
    int m_longestGap = 0, m_longestGapLine = 0, m_longestGapArea = 0;
    std::mutex m_gapMutex;

    // Warp ranges of the current line (on the owner's thread before the pool runs).
    std::vector<tWarpInput> m_warp;
    std::vector<std::vector<tPixelRange>> m_owned;

    std::unique_ptr<CTIFWriter> m_dumpWriter;
    bool m_dumpOn = false;
    std::vector<uint8_t> m_dump;
    int m_dumpWidth = 0;
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_statFile;
    std::vector<tSideStatistics> m_stats;

    CAreaPool m_pool;
    int m_helperLimit = 3;
};

class CStitchFilterF8 : public CStitchFilter {
public:
    using CStitchFilter::CStitchFilter;
    int MinimumDistance() const { return m_minDistance; }

protected:
    bool Accept(uint32_t P1, uint32_t P2, float F, float G) const override;
    void PrepareAcceptance() override;

private:
    int32_t m_minDistance = 0;
};

class CBitdepthToggler : public CFilterBase {
public:
    QlnResult BeginImage(int kind, int width, int height, int resolution, const uint8_t* palette,
                         int paletteCount) override;
    uint8_t* GetLineBuffer() override { return m_line.empty() ? nullptr : m_line.data(); }
    QlnResult PutLine() override;
    QlnResult EndImage(bool abort) override;

private:
    int m_kind = 0;
    int m_width = 0;
    std::vector<uint8_t> m_line;
};

}  // namespace LiveStitch
