// Fakes for the speed tests: a transport whose inquiry page and command
// outcomes a test scripts (reads pass scripted milliseconds on the manual
// clock), and a scanner object host over a small record table.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "scanner/scanner_record.h"
#include "scanner/scanner_transport.h"
#include "speedtest/scan_speed_tests.h"

namespace qln::lowlevel::testing {

// A test scripts this fake scanner through its page and its three outcome queues, runs the speed
// test, then reads the recorded calls. WRITE BUFFER, SCAN and READ each take the front entry of
// their own queue, and Fail turns that entry into a return value and, on failure, a sense code in
// the record. READ also moves the clock, so a measured speed follows from scripted bytes and
// milliseconds alone. The host ties this together by handing the code under test the transport for
// a record type and the record for an index.
struct Outcome {
    int result = 0;
    int sense = 0;          // stored as the record's last ASC when result is not 0
    int received = -1;      // READ: bytes delivered; -1: all that were asked for
    uint32_t ms = 0;        // READ: time the transfer takes on the clock
};

// One recorded command. Fields that a command does not set stay 0 or empty, so a check on them
// also passes for a command that never fills them in.
struct Call {
    std::string op;
    std::vector<uint8_t> data{};  // WRITE BUFFER / SCAN data
    size_t length = 0;            // READ / SEND length
    int mode = 0, bufferId = 0;
    uint32_t offset = 0;
    int dataType = 0, qualifier = 0;
};

class SpeedTestTransport final : public IScannerTransport {
public:
    std::array<uint8_t, 255> page{};
    int pageResult = 0;
    uint32_t readMs = 0;  // time of a READ that has no scripted outcome
    bool usb3 = false;    // the USB scanner service reports a USB 3 connection
    bool IsUsb3Connected() override { return usb3; }
    std::string connectionText = " ";  // what the USB scanner service reports
    std::string ConnectionText() override { return connectionText; }
    // Fill these before the command runs. An empty writeBuffer or scan queue means success, and an
    // empty read queue means a full transfer taking readMs.
    std::deque<Outcome> writeBuffer, scan, read;
    std::vector<Call> calls;

    // Inquiry page 0xC1 with the speed test bit, test size and transfer unit.
    void SetPage(bool supported, uint32_t testSize, uint32_t unit) {
        page.fill(0);
        page[93] = supported ? 0x01 : 0x00;
        // Both numbers are stored high byte first: a test size of 0x00123456 puts 00 12 34 56 into
        // bytes 24 to 27.
        for (int i = 0; i < 4; ++i) {
            page[static_cast<size_t>(24 + i)] = static_cast<uint8_t>(testSize >> (24 - 8 * i));
            page[static_cast<size_t>(100 + i)] = static_cast<uint8_t>(unit >> (24 - 8 * i));
        }
    }
    int Count(const std::string& op) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.op == op;
        return n;
    }
    std::vector<std::string> Ops() const {
        std::vector<std::string> ops;
        for (const Call& c : calls)
            ops.push_back(c.op);
        return ops;
    }

    const char* Name() const override { return "SpeedTestTransport"; }
    int OpenDevice(TransportCall c, CDeviceLock&) override {
        // The handle is nonzero for either kind of record, and CloseDevice sets it back to 0.
        c.record.deviceHandle = c.record.type.load() == kRecordUsbSti ? 42 : 1;
        return 0;
    }
    void CloseDevice(TransportCall c) override { c.record.deviceHandle = 0; }
    int LockDevice(TransportCall, uint32_t) override { return 0; }
    int UnlockDevice(TransportCall) override { return 0; }
    bool PingScanner(TransportCall, uint32_t) override { return true; }
    int TestUnitReady(TransportCall) override { return 0; }
    int Inquiry(TransportCall, std::span<uint8_t>) override { return 0; }
    int InquiryPage(TransportCall c, std::span<uint8_t> d, uint8_t pageCode) override {
        // Recorded before the page code is checked, so a refused inquiry shows up in the calls
        // too.
        calls.push_back({"InquiryPage"});
        if (pageCode != 0xC1)
            return Fail(c, {2, 0x2400});
        // Clearing first leaves zeros behind the 255 page bytes when the caller's buffer is
        // longer; a shorter buffer gets only the start of the page.
        std::fill(d.begin(), d.end(), uint8_t{0});
        std::copy_n(page.begin(), std::min(d.size(), page.size()), d.begin());
        // Returned without Fail: a nonzero pageResult leaves lastAsc as it was, and the page bytes
        // have been copied all the same.
        return pageResult;
    }
    int Scan(TransportCall c, std::span<const uint8_t> list) override {
        calls.push_back({"Scan", {list.begin(), list.end()}});
        return Fail(c, Next(scan));
    }
    int GetBufferStatus(TransportCall, std::span<uint8_t>) override { return 0; }
    int Read(TransportCall c, std::span<uint8_t> d, uint8_t dataType, uint16_t qualifier, int& received) override {
        Call call{"Read"};
        call.length = d.size();
        call.dataType = dataType;
        call.qualifier = qualifier;
        calls.push_back(call);
        // readMs applies only while the queue is empty. A scripted outcome brings its own time, so
        // one written as {2, 0x4700} fails after 0 ms.
        Outcome o = read.empty() ? Outcome{0, 0, -1, readMs} : Next(read);
        // The time passes inside the call, so a caller that reads the clock before and after it
        // sees exactly o.ms, for a failed READ as well.
        plat::SleepMs(o.ms);
        // A failure delivers 0 bytes whatever was scripted. The buffer itself is not written; only
        // the count matters to a speed.
        received = o.result != 0 ? 0 : (o.received < 0 ? static_cast<int>(d.size()) : o.received);
        return Fail(c, o);
    }
    int ReadImageData(TransportCall, uint8_t*, int, int*, int, int) override { return 0; }
    int Send(TransportCall, std::span<const uint8_t> d, uint8_t dataType, uint16_t qualifier) override {
        Call call{"Send"};
        call.length = d.size();
        call.dataType = dataType;
        call.qualifier = qualifier;
        calls.push_back(call);
        return 0;
    }
    int SetWindow(TransportCall, std::span<const uint8_t> w) override {
        // Holds the latest window only; each new one replaces it.
        lastWindow.assign(w.begin(), w.end());
        calls.push_back({"SetWindow"});
        return 0;
    }
    int SetTiledThr(TransportCall, std::span<const uint8_t>) override { return 0; }
    int ObjectPosition(TransportCall, uint32_t, uint32_t) override { return 0; }
    int WriteBuffer(TransportCall c, std::span<const uint8_t> d, uint8_t mode, uint8_t bufferId,
                    uint32_t offset) override {
        Call call{"WriteBuffer", {d.begin(), d.end()}};
        call.mode = mode;
        call.bufferId = bufferId;
        call.offset = offset;
        calls.push_back(call);
        return Fail(c, Next(writeBuffer));
    }
    int ReadBuffer(TransportCall, std::span<uint8_t>, uint8_t, uint8_t, uint32_t) override { return 0; }
    int ReceiveDiagnostic(TransportCall, std::span<uint8_t>) override { return 0; }
    int SendDiagnostic(TransportCall, std::span<const uint8_t>) override { return 0; }
    int ReserveUnit(TransportCall) override { return 0; }
    int ReleaseUnit(TransportCall) override { return 0; }
    int SetExpectedBytesPerLine(int) override { return 0; }
    void SetReservationKey(const uint8_t*) override {}
    void LoadReservationKey(TransportCall) override {}
    int UseSafeUsbTransfer(TransportCall, bool) override { return 0; }

    std::vector<uint8_t> lastWindow;

private:
    // Takes each outcome once, in order. An exhausted queue gives a default Outcome, which is
    // success, so a test scripts no more than the calls it wants to fail or time.
    static Outcome Next(std::deque<Outcome>& q) {
        if (q.empty())
            return {};
        Outcome o = q.front();
        q.pop_front();
        return o;
    }
    // Handles success as well: it passes the result through and touches lastAsc only when that is
    // not 0, so an older sense code survives a later successful command.
    static int Fail(TransportCall c, const Outcome& o) {
        if (o.result != 0)
            c.record.lastAsc = o.sense;
        return o.result;
    }
};

// The scanner object as the speed tests see it.
class FakeHost final : public ISpeedTestHost {
public:
    CScannerTable table;
    // Borrowed pointers keyed by record type; the test keeps each transport alive for as long as
    // the host may hand it out.
    std::map<int, IScannerTransport*> transports;
    uint8_t gigabit = 0;
    // Separate from the transport's usb3 flag: setting one does not change the other.
    bool usb3 = false;
    bool autoConfigured = false;
    int apiHandle = 105;
    int networkSpeed = 110;

    IScannerTransport* Transport(int type) override {
        // Looking up with find keeps an unknown type from adding an empty entry; the caller gets
        // null for it.
        auto it = transports.find(type);
        return it == transports.end() ? nullptr : it->second;
    }
    ScannerRecord* Record(int index) override { return table.Find(index); }
    uint8_t GigabitProperties(int) override { return gigabit; }
    bool IsScannerUsb3Connected(int) override { return usb3; }
    bool IsAutoConfigured(int) override { return autoConfigured; }
    int ApiHandle(int) override { return apiHandle; }
    int NetworkSpeed() override { return networkSpeed; }
};

}  // namespace qln::lowlevel::testing
