// A transport whose answers a test scripts: results, sense codes, status
// replies, delays, blocking, exceptions and lost devices. Every call is logged
// with the thread that made it.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "scanner/caller_buffer.h"
#include "scanner/scanner_transport.h"
#include "transport/scsi_commands.h"

namespace qln::lowlevel::testing {

// A gate that a scripted call waits at until the test opens it.
class Gate {
public:
    // The gate stays open for good: a Wait that comes later returns at once. Both kinds of waiter
    // share one condition variable, so all of them are woken.
    void Open() {
        std::lock_guard<std::mutex> l(m_mx);
        m_open = true;
        m_cv.notify_all();
    }
    // Reports its arrival before it blocks, so a test in WaitEntered wakes while this call is
    // still held.
    void Wait() {
        std::unique_lock<std::mutex> l(m_mx);
        m_entered = true;
        m_cv.notify_all();
        m_cv.wait(l, [&] { return m_open; });
    }
    // Returns once a call has reached the gate, also if that happened earlier. The mark is not
    // cleared, so a second arrival at the same gate cannot be awaited.
    void WaitEntered() {
        std::unique_lock<std::mutex> l(m_mx);
        m_cv.wait(l, [&] { return m_entered; });
    }

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_open = false;
    bool m_entered = false;
};

// Answers one call and is then used up. A default step matches any operation and succeeds with
// result 0 and no data, which is also what a call gets when no step matches.
struct Step {
    std::string op{};                // operation this step answers ("" = any)
    int result = 0;
    int lastAsc = -1;                // stored when >= 0 (and result is not 0)
    std::vector<uint8_t> reply{};    // a status reply to read instead of result/lastAsc
    std::vector<uint8_t> data{};     // bytes delivered into an input buffer
    uint32_t delayMs = 0;            // passes on the process clock
    Gate* gate = nullptr;            // blocks until opened
    bool raise = false;              // throws std::runtime_error
    bool loseDevice = false;         // sets the record's device-lost flag
    // With 16 bytes of data and a handOut of 10, all 16 are copied if the buffer has room, but
    // Read reports 10.
    size_t handOut = SIZE_MAX;       // Read: bytes reported received (the rest proved wrong)
};

struct CallLog {
    std::string op;
    int index;
    uint32_t thread;
};

class ScriptedTransport final : public IScannerTransport {
public:
    explicit ScriptedTransport(const char* name = "ScriptedTransport") : m_name(name) {}

    // Steps may be queued for different operations in one list; order counts only among the steps
    // that could answer the same call.
    void Push(Step s) {
        std::lock_guard<std::mutex> l(m_mx);
        m_steps.push_back(std::move(s));
    }
    std::vector<CallLog> Calls() {
        std::lock_guard<std::mutex> l(m_mx);
        return m_calls;
    }
    // A call is logged on entry, so one that is still blocked at a gate or that ended in an
    // exception counts too.
    int CallCount(const std::string& op) {
        std::lock_guard<std::mutex> l(m_mx);
        int n = 0;
        for (auto& c : m_calls)
            n += c.op == op;
        return n;
    }
    // Highest number of calls inside Run at one time. Opening, closing and pinging do not pass
    // through Run and are not counted.
    int MaxInFlight() const { return m_maxInFlight.load(); }
    std::vector<uint8_t> LastWindow() {
        std::lock_guard<std::mutex> l(m_mx);
        return m_lastWindow;
    }
    // Called inside every device call (after the script's delay), e.g. to
    // check that the device is used by one process at a time.
    std::function<void(const std::string& op)> onDeviceCall;
    int openResult = 0;
    bool openRaises = false;

    const char* Name() const override { return m_name; }

    // Uses openRaises and openResult, not the queued steps. Both failures leave the record
    // untouched; on success the record type decides which field marks the device as open, and
    // other types succeed with neither field set.
    int OpenDevice(TransportCall c, CDeviceLock&) override {
        Log("OpenDevice", c.index);
        if (openRaises)
            throw std::runtime_error("scripted open failure");
        if (openResult != 0)
            return openResult;
        switch (c.record.type.load()) {
        case 1: c.record.deviceHandle = 42; break;
        case 5: c.record.deviceHandle = 1; break;
        case 3: c.record.stiDevice = this; break;
        default: break;
        }
        return 0;
    }
    void CloseDevice(TransportCall c) override {
        Log("CloseDevice", c.index);
        c.record.deviceHandle = 0;
        c.record.stiDevice = nullptr;
    }
    // Reads receive in place, through the caller's buffer lease, like the
    // network transport.
    bool inPlace = false;
    // inPlace is read here and not at the Read itself, so it must be set before the lease is
    // handed in. The lease is borrowed, not owned.
    void SetCallerBuffer(CallerBufferLease* lease) override { m_lease = inPlace ? lease : nullptr; }
    // Takes a caller's deadline, like the network transport (image reads may
    // then run on the caller's thread); the deadlines set, 0 included.
    bool takesDeadline = false;
    // A refused deadline is not recorded, so Deadlines() holds accepted ones only.
    bool SetCallDeadline(uint64_t deadlineMs) override {
        if (!takesDeadline)
            return false;
        std::lock_guard<std::mutex> l(m_mx);
        m_deadlines.push_back(deadlineMs);
        return true;
    }
    std::vector<uint64_t> Deadlines() {
        std::lock_guard<std::mutex> l(m_mx);
        return m_deadlines;
    }
    int LockDevice(TransportCall, uint32_t) override { return 0; }
    int UnlockDevice(TransportCall) override { return 0; }
    bool PingScanner(TransportCall c, uint32_t) override {
        Log("PingScanner", c.index);
        return pingAnswers;
    }
    bool pingAnswers = true;
    bool usb3 = false;
    bool IsUsb3Connected() override { return usb3; }

    int TestUnitReady(TransportCall c) override { return Run("TestUnitReady", c, {}); }
    int Inquiry(TransportCall c, std::span<uint8_t> d) override { return Run("Inquiry", c, d); }
    int InquiryPage(TransportCall c, std::span<uint8_t> d, uint8_t) override { return Run("InquiryPage", c, d); }
    int Scan(TransportCall c, std::span<const uint8_t>) override { return Run("Scan", c, {}); }
    int GetBufferStatus(TransportCall c, std::span<uint8_t> d) override { return Run("GetBufferStatus", c, d); }
    // When the step throws, received keeps the caller's value, since it is assigned only after Run
    // returns.
    int Read(TransportCall c, std::span<uint8_t> d, uint8_t, uint16_t, int& received) override {
        size_t n = 0;
        int rc = Run("Read", c, d, &n);
        received = static_cast<int>(n);
        return rc;
    }
    // Delivers no image bytes: Run gets an empty span, so a step's data is dropped and only its
    // result counts.
    int ReadImageData(TransportCall c, uint8_t*, int, int* received, int, int) override {
        if (received)
            *received = 0;
        return Run("ReadImageData", c, {});
    }
    int Send(TransportCall c, std::span<const uint8_t>, uint8_t, uint16_t) override { return Run("Send", c, {}); }
    int SetWindow(TransportCall c, std::span<const uint8_t> w) override {
        {
            // Stored before Run, so LastWindow shows the window even while the call is blocked or
            // after it failed. The inner scope frees the mutex first, because Run locks it again
            // for the log and would deadlock.
            std::lock_guard<std::mutex> l(m_mx);
            m_lastWindow.assign(w.begin(), w.end());
        }
        return Run("SetWindow", c, {});
    }
    int SetTiledThr(TransportCall c, std::span<const uint8_t>) override { return Run("SetTiledThr", c, {}); }
    int ObjectPosition(TransportCall c, uint32_t, uint32_t) override { return Run("ObjectPosition", c, {}); }
    int WriteBuffer(TransportCall c, std::span<const uint8_t>, uint8_t, uint8_t, uint32_t) override {
        return Run("WriteBuffer", c, {});
    }
    int ReadBuffer(TransportCall c, std::span<uint8_t> d, uint8_t, uint8_t, uint32_t) override {
        return Run("ReadBuffer", c, d);
    }
    int ReceiveDiagnostic(TransportCall c, std::span<uint8_t> d) override { return Run("ReceiveDiagnostic", c, d); }
    int SendDiagnostic(TransportCall c, std::span<const uint8_t>) override { return Run("SendDiagnostic", c, {}); }
    int ReserveUnit(TransportCall c) override { return Run("ReserveUnit", c, {}); }
    int ReleaseUnit(TransportCall c) override { return Run("ReleaseUnit", c, {}); }
    int SetExpectedBytesPerLine(int) override { return 0; }
    void SetReservationKey(const uint8_t*) override {}
    void LoadReservationKey(TransportCall c) override { Log("LoadReservationKey", c.index); }
    int UseSafeUsbTransfer(TransportCall, bool) override { return 0; }
    void AbortIo() override {
        if (onAbort)
            onAbort();
    }
    std::function<void()> onAbort;  // set before the transport is used

private:
    CallerBufferLease* m_lease = nullptr;
    void Log(const char* op, int index) {
        std::lock_guard<std::mutex> l(m_mx);
        m_calls.push_back({op, index, plat::CurrentThreadId()});
    }

    // Plays one device call in a fixed order: log, take a step, delay, gate, hook, exception,
    // device loss, data, result. A step that raises therefore still waits and runs the hook, but
    // neither flags the device lost nor delivers data.
    int Run(const char* op, TransportCall c, std::span<uint8_t> data, size_t* delivered = nullptr) {
        Log(op, c.index);
        const int now = ++m_inFlight;
        int prev = m_maxInFlight.load();
        // Raises the maximum without a lock. A failed exchange reloads prev, so with now 2 and
        // another thread having just stored 3 the loop ends and 3 stays.
        while (now > prev && !m_maxInFlight.compare_exchange_weak(prev, now)) {
        }
        // Counts the call out on every way of leaving, exceptions from the step or the hook
        // included.
        struct Leave {
            std::atomic<int>& n;
            ~Leave() { --n; }
        } leave{m_inFlight};

        Step s;
        {
            std::lock_guard<std::mutex> l(m_mx);
            // Takes the earliest step that fits: with "Read" then "" queued, an Inquiry takes the
            // second and leaves the first for a later Read. The step is copied out so that the
            // delay and the gate run without the mutex, and other threads can still log or push.
            for (auto it = m_steps.begin(); it != m_steps.end(); ++it) {
                if (it->op.empty() || it->op == op) {
                    s = *it;
                    m_steps.erase(it);
                    break;
                }
            }
        }
        if (s.delayMs)
            plat::SleepMs(s.delayMs);
        if (s.gate)
            s.gate->Wait();
        if (onDeviceCall)
            onDeviceCall(op);
        if (s.raise)
            throw std::runtime_error(std::string("scripted failure in ") + op);
        if (s.loseDevice)
            c.record.deviceLost = true;
        // Bounded by both sides: 16 scripted bytes into an 8-byte buffer copy 8, and an empty span
        // copies none.
        size_t n = std::min(s.data.size(), data.size());
        long wrote = 0;
        // Only a Read with a lease writes through it, and the callback returns the number of bytes
        // copied. Without a lease, or when Write returns false, the bytes go into the buffer
        // passed in.
        if (!(m_lease && std::string(op) == "Read" &&
              m_lease->Write(0, n, [&](uint8_t* at) { return static_cast<long>(std::copy_n(s.data.begin(), n, at) - at); },
                             wrote)))
            std::copy_n(s.data.begin(), n, data.begin());
        if (delivered)
            *delivered = std::min(n, s.handOut);
        // A scripted reply replaces the step's result and lastAsc: both come from parsing it, and
        // the parser also gets the record's sense to fill.
        if (!s.reply.empty()) {
            StatusReplyOutcome o = ParseStatusReply(s.reply, c.record.sense);
            c.record.lastAsc = o.lastAsc;
            return o.result;
        }
        if (s.lastAsc >= 0 && s.result != 0)
            c.record.lastAsc = s.lastAsc;
        return s.result;
    }

    const char* m_name;
    std::mutex m_mx;
    std::deque<Step> m_steps;
    std::vector<CallLog> m_calls;
    std::vector<uint8_t> m_lastWindow;
    std::vector<uint64_t> m_deadlines;
    std::atomic<int> m_inFlight{0};
    std::atomic<int> m_maxInFlight{0};
};

}  // namespace qln::lowlevel::testing
