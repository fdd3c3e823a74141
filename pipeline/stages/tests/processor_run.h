// Runs stages the way a chain does: each on a processor of its own, with
// threads, pools between them and a pool at the end, where the pools may let
// the stages hand the lines' memory on instead of copying it. Tells which
// lines came out, whether any memory moved, and whether every pool held its
// own blocks again once the chain took them back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "data/im_par.h"
#include "data/line_mask.h"
#include "pipeline/base/log.h"
#include "pipeline/buffers/buffer_system.h"
#include "pipeline/calc/calculation.h"
#include "pipeline/processing/processor.h"

namespace pipral::testing {

struct tProcessorRun {
    std::vector<std::vector<unsigned char>> lines;
    bool moved = false;
    bool ownBlocksBack = true;
};

// `stages` go to processors of their own, in order; `init` initialises each
// (scanner data, bit modes, calculation mode) before the set-up with `p`
// and `mask`. Every pool has room for `capacity` bytes a line.
inline tProcessorRun RunOnProcessors(std::vector<CCalculation*> stages, const std::function<void(CCalculation&)>& init,
                                     CImPar p, CLineMask* mask, const std::vector<std::vector<unsigned char>>& lines,
                                     int capacity, bool allowExchange) {
    constexpr uint32_t kWaitMs = 60000;  // a failing test must not hang
    CBufferSystem end(&g_PipralLog, "RunEnd");
    end.Init(false, 6, capacity);
    end.AllowExchange(allowExchange);
    std::vector<std::unique_ptr<CProcessor>> processors;
    for (size_t k = 0; k < stages.size(); ++k) {
        processors.push_back(std::make_unique<CProcessor>("Run_", static_cast<int>(k), &g_PipralLog));
        processors.back()->AddCalculation(stages[k]);  // the processor owns it
        processors.back()->BufferSystem().Init(false, 5, capacity);
        processors.back()->BufferSystem().AllowExchange(allowExchange);
    }
    for (size_t k = 0; k < processors.size(); ++k)
        processors[k]->SetNextUnit(k + 1 < processors.size() ? static_cast<CUnit*>(processors[k + 1].get()) : &end);
    static unsigned char enable[32];
    std::fill(std::begin(enable), std::end(enable), 1);
    for (auto* s : stages) init(*s);
    tProcessorRun run;
    for (auto& proc : processors) {
        proc->EnableCalculations(enable);
        EXPECT_EQ(proc->SetupForScan(p, mask), 0);
    }
    end.Reset();
    for (auto it = processors.rbegin(); it != processors.rend(); ++it) (*it)->Start();
    std::thread reader([&] {
        for (;;) {
            tBuffer* b = end.AllocateReadBufferWait(0, kWaitMs);
            if (!b) {
                ADD_FAILURE() << "no buffer came";
                return;
            }
            const unsigned char* data = b->pData;  // packed record: read by value
            if (b->lNrUsed > 0) run.lines.emplace_back(data, data + b->lNrUsed);
            const bool last = b->bLastBuffer;
            end.SubmitReadBuffer();
            if (last) return;
        }
    });
    CProcessor& first = *processors.front();
    for (size_t l = 0; l <= lines.size(); ++l) {
        tBuffer* b = first.AllocateWriteBuffer();
        EXPECT_NE(b, nullptr);
        if (!b) break;
        const bool last = l == lines.size();
        b->bLastBuffer = last;
        b->lNrUsed = last ? 0 : static_cast<int32_t>(lines[l].size());
        if (!last) std::copy(lines[l].begin(), lines[l].end(), b->pData);
        first.SubmitWriteBuffer();
    }
    reader.join();
    for (auto& proc : processors) proc->RequestStop();
    for (auto& proc : processors) proc->Stop();
    // Blocks that moved: some buffer holds memory that is not its own.
    auto lent = [](CBufferSystem& pool) {
        for (int i = 0; i < pool.NrBuffers(); ++i) {
            const unsigned char* data = pool.Buffers()[i].pData;
            if (data != pool.OwnBlock(i)) return true;
        }
        return false;
    };
    run.moved = lent(end);
    for (auto& proc : processors) run.moved = lent(proc->BufferSystem()) || run.moved;
    for (auto& proc : processors) proc->ReturnBlocks();
    end.ReturnBlocks();
    run.ownBlocksBack = !lent(end);
    for (auto& proc : processors) run.ownBlocksBack = !lent(proc->BufferSystem()) && run.ownBlocksBack;
    return run;
}

// Bytes of 16-bit samples, as a line in a buffer holds them.
inline std::vector<unsigned char> Bytes16(const std::vector<uint16_t>& samples) {
    std::vector<unsigned char> v(samples.size() * 2);
    std::memcpy(v.data(), samples.data(), v.size());
    return v;
}

// One stage on a processor, with copies and where the line moves on: the
// same lines, memory moved only where the pools let it, every pool's own
// blocks back at the end.
inline void ExpectTheSameLinesWhereTheLineMovesOn(const std::function<CCalculation*()>& make,
                                                  const std::function<void(CCalculation&)>& init, const CImPar& p,
                                                  CLineMask* mask, const std::vector<std::vector<unsigned char>>& lines) {
    std::vector<tProcessorRun> runs;
    for (bool exchange : {false, true})
        runs.push_back(RunOnProcessors({make()}, init, p, mask, lines, static_cast<int>(lines[0].size()) + 32, exchange));
    ASSERT_EQ(runs[0].lines.size(), lines.size());
    EXPECT_EQ(runs[1].lines, runs[0].lines);
    EXPECT_FALSE(runs[0].moved);
    EXPECT_TRUE(runs[1].moved);
    for (const auto& r : runs) EXPECT_TRUE(r.ownBlocksBack);
}

// `count` lines of `samples` random 16-bit samples.
inline std::vector<std::vector<unsigned char>> RandomLines16(size_t samples, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::vector<unsigned char>> lines;
    for (int n = 0; n < count; ++n) {
        std::vector<uint16_t> line(samples);
        for (auto& v : line) v = static_cast<uint16_t>(rng());
        lines.push_back(Bytes16(line));
    }
    return lines;
}

}  // namespace pipral::testing
