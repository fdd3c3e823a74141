// Test helpers of the pipeline scans: a stand-in pipeline (a ring of buffers
// that passes raw lines through unchanged).
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lowlevel/pipedriver/scan_control.h"
#include "platform/clock.h"

namespace qln::lowlevel::pipedriver::scantest {

// Input and output lines have the same length, because GetExpectedBytesPerLine and
// GetOutputBytesPerLine both report this value. One buffer holds 8 * 48 = 384 bytes.
constexpr int kLine = 48;      // bytes per line in and out
constexpr int kBufferLines = 8;

// Slots circulate between one writer and the readers. AllocateWriteBuffer takes a free slot,
// SubmitWriteBuffer queues it in m_filled, AllocateReadBuffer shows the oldest one, and
// SubmitReadBuffer frees it once its bytes are used up. m_mutex guards the slots and the queue.
// Both sides wait on the one m_cv, hence notify_all.
class PassThroughPipeline : public IScanPipeline {
public:
    // pData points into the slot's own vector, and m_filled holds slot addresses, so neither
    // m_slots nor a slot's data may be resized after this.
    explicit PassThroughPipeline(int slots = 4) : m_slots(slots) {
        for (auto& s : m_slots) {
            s.data.resize(kBufferLines * kLine);
            s.buffer.pData = s.data.data();
            s.buffer.lBufferSize = kBufferLines * kLine;
        }
    }
    int GetMaxScanBufferLength(uint8_t& length) override { length = 7; return 0; }
    int Bypass(bool) override { return 0; }
    int AllRealPixelsRequested(bool) override { return 0; }
    int SetVolatile(const eEnableCalc list[kNrCalcs]) override {
        std::copy(list, list + kNrCalcs, volatileList);
        return 0;
    }
    int SetupForScan(int) override { return 0; }
    int QuickSetupForScan(int) override {
        ++quickSetups;
        return 0;
    }
    int GetExpectedBytesPerLine(int& bytes) override { bytes = kLine; return 0; }
    int GetOutputBytesPerLine(int& bytes) override { bytes = kLine; return 0; }
    // Unread data is dropped and every slot becomes free, but the submitted records stay for the
    // test to read.
    int ResetBufferSystem() override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_filled.clear();
        for (auto& s : m_slots) s.busy = false;
        return 0;
    }
    int Start(uint8_t, bool) override { ++starts; return 0; }
    int GetBufferSize(int& bytes) override { bytes = kBufferLines * kLine; return 0; }
    int IsConverting(bool) override { return 0; }
    uint8_t GetExposuresPerLine() override { return 2; }
    tBuffer* AllocateWriteBuffer(uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> g(m_mutex);
        // The real wait is capped at 20 ms, whatever timeout the caller passes.
        auto wait = std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 20));
        if (refuseWrites || !m_cv.wait_for(g, wait, [&] { return FreeSlot() != nullptr; })) {
            // A wait that times out lets its time pass on a manual clock.
            if (plat::CurrentClock().IsManual())
                plat::CurrentClock().SleepMs(timeoutMs);
            return nullptr;
        }
        // The wait ended with a free slot and the lock is still held, so this cannot be null.
        Slot* s = FreeSlot();
        s->busy = true;
        s->buffer.bLastBuffer = false;
        s->buffer.lNrUsed = 0;
        s->buffer.ReturnVal = 0;
        s->buffer.ErrVal = 0;
        s->buffer.NrLineDelayLinesRewind = 0;
        // A writer that leaves this field alone shows up as -1 in submittedExposures.
        s->buffer.UsedExposuresPerLine = -1;
        // One pointer means one write buffer at a time: each allocation must be submitted before
        // the next.
        m_writing = s;
        return &s->buffer;
    }
    void SubmitWriteBuffer() override {
        std::lock_guard<std::mutex> g(m_mutex);
        m_filled.push_back(m_writing);
        // The values are copied now because SubmitReadBuffer lowers lNrUsed later.
        submittedExposures.push_back(int{m_writing->buffer.UsedExposuresPerLine});
        submittedBytes.push_back(int{m_writing->buffer.lNrUsed});
        m_cv.notify_all();
    }
    int GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(bool& has) override {
        has = needsExposures;
        return 0;
    }
    // What the retriever handed over, buffer by buffer (read after it ended).
    std::vector<int> submittedExposures;
    std::vector<int> submittedBytes;
    bool needsExposures = false;
    tBuffer* AllocateReadBuffer(uint16_t, uint32_t timeoutMs) override {
        std::unique_lock<std::mutex> g(m_mutex);
        // Lets a test see that a reader has arrived, for example while the gate holds it.
        ++readersWaiting;
        m_cv.notify_all();
        auto wait = std::chrono::milliseconds(std::min<uint32_t>(timeoutMs, 20));
        const bool ok = m_cv.wait_for(g, wait, [&] { return !m_filled.empty() && !gate; });
        --readersWaiting;
        // The slot stays at the front of the queue until SubmitReadBuffer has used it up.
        return ok ? &m_filled.front()->buffer : nullptr;
    }
    // Needs a filled buffer at the front. With 144 bytes used and 48 read, the other 96 move to
    // the start and the slot stays in front; reading those 96 then frees it. The ranges can
    // overlap, hence memmove.
    void SubmitReadBuffer(int bytesRead, uint16_t) override {
        std::lock_guard<std::mutex> g(m_mutex);
        Slot* s = m_filled.front();
        if (bytesRead < s->buffer.lNrUsed) {
            std::memmove(s->data.data(), s->data.data() + bytesRead, static_cast<size_t>(s->buffer.lNrUsed - bytesRead));
            s->buffer.lNrUsed = s->buffer.lNrUsed - bytesRead;
        } else {
            m_filled.pop_front();
            s->busy = false;
        }
        m_cv.notify_all();
    }
    void Log(bool, const char* text) override {
        std::lock_guard<std::mutex> g(m_logMutex);
        log.emplace_back(text);
    }
    // Matches any part of a logged line.
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> g(m_logMutex);
        for (auto& l : log)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    void Gate(bool on) {
        std::lock_guard<std::mutex> g(m_mutex);
        gate = on;
        m_cv.notify_all();
    }

    eEnableCalc volatileList[kNrCalcs] = {};
    std::atomic<int> starts{0};
    std::atomic<int> quickSetups{0};
    std::atomic<int> readersWaiting{0};
    // Read under m_mutex by waiting readers; Gate changes it under the same lock and wakes them.
    bool gate = false;
    std::atomic<bool> refuseWrites{false};

private:
    struct Slot {
        std::vector<uint8_t> data;
        tBuffer buffer{};
        bool busy = false;
    };
    // The caller holds m_mutex.
    Slot* FreeSlot() {
        for (auto& s : m_slots)
            if (!s.busy)
                return &s;
        return nullptr;
    }
    std::vector<Slot> m_slots;
    std::deque<Slot*> m_filled;
    Slot* m_writing = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::mutex m_logMutex;
    std::vector<std::string> log;
};

}  // namespace qln::lowlevel::pipedriver::scantest
