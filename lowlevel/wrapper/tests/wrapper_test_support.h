// Test doubles of the scanner wrapper's tests: a scanner that records every
// call, and an environment whose pipeline records are a table.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanner/scanner_interface.h"
#include "wrapper/wrapper_environment.h"

namespace qln::lowlevel::testing {

// Stands in for scanner hardware and pipeline state so that calls can be checked as text. The fake
// scanner turns calls into entries of a shared log and answers with preset results; the fake
// environment answers questions about a number from records filled in beforehand. The scanner
// shares ownership of the log, so a test that keeps its own pointer can still read it after the
// scanner is destroyed. Call list and log lines are guarded by mutexes, but results and records
// are plain fields: set them before other threads start calling. WaitFor then polls for what those
// threads bring about.
struct CallLog {
    std::mutex m;
    std::vector<std::string> calls;
    std::atomic<bool> deleted{false};
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lk(m);
        calls.push_back(s);
    }
    // Empties the list under the same lock that reads it, so an entry added by another thread
    // lands either in this result or in the next one. A later Count sees only calls made after
    // this.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(m);
        return std::exchange(calls, {});
    }
    // Compares whole entries, index included: "scanRead:3" counts reads of scanner 3, while
    // "scanRead" alone matches none of them. Leaves the list as it is.
    size_t Count(const std::string& s) {
        std::lock_guard<std::mutex> lk(m);
        size_t c = 0;
        for (auto& x : calls)
            c += x == s;
        return c;
    }
};

class RecordingScanner : public QlnLowLevelScannerInterface {
public:
    explicit RecordingScanner(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    // The flag lives in the shared log, not in the scanner, so it can be read after this object is
    // gone.
    ~RecordingScanner() override { m_log->deleted = true; }

    // Status answers of data type 0x80: seconds before sleep per scanner.
    std::array<int, 100> sleepSeconds{};
    // Returned by scanRead; any value but 0 also makes it report 0 bytes received.
    int readResult = 0;
    int sendResult = 0;
    uint8_t readBufferFill = 0x5A;

    int scanOpenLib() override { return Rec("scanOpenLib"); }
    int scanCloseLib() override { return Rec("scanCloseLib"); }
    int scanRescanScsiBus() override { return Rec("scanRescanScsiBus"); }
    int scanOpenScanner(int i) override { return Rec("scanOpenScanner", i); }
    int scanCloseScanner(int i) override { return Rec("scanCloseScanner", i); }
    int scanGetLastAsc(int i) override { return Rec("scanGetLastAsc", i); }
    int scanSetLastAsc(int i, int) override { return Rec("scanSetLastAsc", i); }
    int scanGetNextScanner(int*, int*, int) override { return Rec("scanGetNextScanner"); }
    int scanGetScannerInfo(int i, int*, int*, int*) override { return Rec("scanGetScannerInfo", i); }
    int scanGetScannerId(int i, int*) override { return Rec("scanGetScannerId", i); }
    int scanSetScsiParameters() override { return Rec("scanSetScsiParameters"); }
    int scanGetScsiParameters() override { return Rec("scanGetScsiParameters"); }
    int scanInit(int*) override { return Rec("scanInit"); }
    int scanGetNextId(int) override { return Rec("scanGetNextId"); }
    int scanGetScsiInfo(int i, int*, int*) override { return Rec("scanGetScsiInfo", i); }
    int scanTestUnitReady(int i) override { return Rec("scanTestUnitReady", i); }
    int scanInquiry(int i, uint8_t*, int) override { return Rec("scanInquiry", i); }
    int scanInquiryPage(int i, uint8_t*, int, int) override { return Rec("scanInquiryPage", i); }
    int scanScan(int i, uint8_t*, int) override { return Rec("scanScan", i); }
    int scanGetBufferStatus(int i, uint8_t*, int) override { return Rec("scanGetBufferStatus", i); }
    int scanUseLargeBuffers(int i) override { return Rec("scanUseLargeBuffers", i); }
    // The buffer is filled even when readResult reports a failure; only the received count and the
    // return value show the difference.
    int scanRead(int i, uint8_t* data, int length, int type, int, int* received) override {
        Rec("scanRead", i);
        // The seconds occupy bytes 34 to 37, so a shorter buffer cannot hold them and gets the
        // 0x33 filler instead.
        if (type == 0x80 && data && length >= 38) {
            std::memset(data, 0, static_cast<size_t>(length));
            // The modulo keeps the index inside the 100 entries: scanner 100 shares entry 0.
            uint32_t s = static_cast<uint32_t>(sleepSeconds[static_cast<size_t>(i) % 100]);
            // Most significant byte first: 300 seconds (0x12C) gives 0, 0, 1, 0x2C.
            data[34] = uint8_t(s >> 24), data[35] = uint8_t(s >> 16), data[36] = uint8_t(s >> 8), data[37] = uint8_t(s);
        } else if (data && length > 0) {
            std::memset(data, 0x33, static_cast<size_t>(length));
        }
        // A null pointer means the caller does not want the count. Success reports the full
        // requested length, never a partial read.
        if (received)
            *received = readResult == 0 ? length : 0;
        return readResult;
    }
    int scanReadImageData(int i, uint8_t*, int, int*, int, int) override { return Rec("scanReadImageData", i); }
    int scanSend(int i, uint8_t*, int, int type, int q) override {
        Rec("scanSend", i);
        // This combination adds a second entry after the plain one, so a test can count
        // "keepAlive:3" without seeing the type and qualifier, which the log does not hold. Such a
        // call still counts as "scanSend:3" too.
        if (type == 0x81 && q == 5)
            Rec("keepAlive", i);
        return sendResult;
    }
    int scanSetWindow(int i, uint8_t*, int) override { return Rec("scanSetWindow", i); }
    int scanSetTiledThr(int i, uint8_t*, int) override { return Rec("scanSetTiledThr", i); }
    int scanGetError(uint16_t*) override { return Rec("scanGetError"); }
    int scanObjectPosition(int i, int, int) override { return Rec("scanObjectPosition", i); }
    // Rec gives 0, so the sum is just writeBufferResult, with the call logged on the way.
    int scanWriteBuffer(int i, uint8_t*, int, int, int, int) override { return Rec("scanWriteBuffer", i) + writeBufferResult; }
    int scanReadBuffer(int i, uint8_t* data, int, int, int, int length) override {
        if (data && length > 0)
            std::memset(data, readBufferFill, static_cast<size_t>(length));
        return Rec("scanReadBuffer", i);
    }
    int scanReceiveDiagnostic(int i, uint8_t*, int) override { return Rec("scanReceiveDiagnostic", i); }
    int scanSendDiagnostic(int i, uint8_t*, int) override { return Rec("scanSendDiagnostic", i); }
    int scanClose() override { return Rec("scanClose"); }
    int scanReleaseUnit(int i) override { return Rec("scanReleaseUnit", i); }
    int scanReserveUnit(int i) override { return Rec("scanReserveUnit", i); }
    int scanGetLineLength(uint8_t*, int, int*, int) override { return Rec("scanGetLineLength"); }
    int scanGetHardwareType(int i) override { return Rec("scanGetHardwareType", i); }
    int scanGetHostIp(int i, char*, int) override { return Rec("scanGetHostIp", i); }
    int scanGetHostName(int i, char*, int) override { return Rec("scanGetHostName", i); }
    int scanUseSafeUSBTransfer(int i, int) override { return Rec("scanUseSafeUSBTransfer", i); }
    int SetExpectedBytesPerLine(int i, int) override { return Rec("SetExpectedBytesPerLine", i); }
    // Compares with 0, unlike the other bool methods here, so it answers true while those answer
    // false. The address and mask are left unwritten.
    bool GetPcIpAndMask(int i, uint32_t*, uint32_t*) override { return Rec("GetPcIpAndMask", i) == 0; }
    void SetGigabitProperties(unsigned i, uint8_t) override { Rec("SetGigabitProperties", int(i)); }
    void scanToRawFile(int, int) override { Rec("scanToRawFile"); }
    void scanFromRawFile(int, int) override { Rec("scanFromRawFile"); }
    bool HasNoOfSTIscannersChanged() override { return Rec("HasNoOfSTIscannersChanged") != 0; }
    void SetVedEruruReservationKey(unsigned i, const uint8_t*) override { Rec("SetVedEruruReservationKey", int(i)); }
    bool IsReservedByKey(int i) override { return Rec("IsReservedByKey", i) != 0; }
    int scanSpeedTest(int i) override { return Rec("scanSpeedTest", i); }
    bool IsScannerUsb3Connected(int i) override { return Rec("IsScannerUsb3Connected", i) != 0; }
    bool IsAutoConfigured(int i) override { return Rec("IsAutoConfigured", i) != 0; }

    int writeBufferResult = 0;

private:
    // The constant 0 lets the one-line overrides log and return in a single expression. Entries
    // look like "scanInquiry:2"; other arguments are not recorded.
    int Rec(const std::string& name, int index) {
        m_log->Add(name + ":" + std::to_string(index));
        return 0;
    }
    int Rec(const std::string& name) {
        m_log->Add(name);
        return 0;
    }
    std::shared_ptr<CallLog> m_log;
};

// The defaults equal what the environment answers for a number out of range: 0 or false
// everywhere.
struct FakeRecord {
    int simulationType = 0;
    bool pipeline = false;
    int scanMode = 0;
    bool rawInput = false;
    bool confMgr = false;
    bool keepAlive = false;
    bool flashOnDisc = false;
    int openCount = 0;
    uint64_t closes = 0;
};

class FakeEnvironment : public IWrapperEnvironment {
public:
    // 101 entries because both ends of the range 0 to 100 are valid numbers.
    std::array<FakeRecord, 101> records{};
    std::atomic<bool> dataProcessing{true};
    std::atomic<bool> scanningApp{false};
    std::atomic<bool> factoryStation{false};
    std::mutex logMutex;
    std::vector<std::string> logLines;
    CThreadLock lock;

    // Unchecked access for setting up a record; the number must lie in 0 to 100. The overrides
    // below test the range themselves.
    FakeRecord& R(int n) { return records[static_cast<size_t>(n)]; }
    bool Valid(int n) const { return n >= 0 && n <= 100; }

    int SimulationType(int n) override { return Valid(n) ? records[size_t(n)].simulationType : 0; }
    bool HasPipeline(int n) override { return Valid(n) && records[size_t(n)].pipeline; }
    int ScanMode(int n) override { return Valid(n) ? records[size_t(n)].scanMode : 0; }
    bool HasInputRawFile(int n) override { return Valid(n) && records[size_t(n)].rawInput; }
    bool HasConfigurationManager(int n) override { return Valid(n) && records[size_t(n)].confMgr; }
    // Needs both flags: keepAlive alone answers false until confMgr is set too. The first call
    // also checks the range, so the record is not touched for a bad number.
    bool SupportsKeepAlive(int n) override { return HasConfigurationManager(n) && records[size_t(n)].keepAlive; }
    bool SupportsFlashFilesOnDisc(int n) override {
        return HasConfigurationManager(n) && records[size_t(n)].flashOnDisc;
    }
    // Number 3 with an error text "open" and value 7 gives "3 E:open 7"; without a value the line
    // ends after the text. The number is only printed, so any value is accepted.
    void PipelineLog(int n, bool isError, const std::string& text, std::optional<int> value) override {
        std::lock_guard<std::mutex> lk(logMutex);
        logLines.push_back(std::to_string(n) + (isError ? " E:" : " I:") + text +
                           (value ? " " + std::to_string(*value) : ""));
    }
    int OpenCount(int n) override { return Valid(n) ? records[size_t(n)].openCount : 0; }
    uint64_t CloseCount(int n) override { return Valid(n) ? records[size_t(n)].closes : 0; }
    bool DataProcessingOn() override { return dataProcessing; }
    bool ScanningApplicationFlag() override { return scanningApp; }
    // A fixed offset keeps handle and number distinct: number 1 has handle 100.
    int ApiHandleOf(int n) override { return n + 99; }
    bool FactoryStation() override { return factoryStation; }
    // Every caller gets the same lock object, which lives only as long as this environment.
    CThreadLock& ApiLock() override { return lock; }
};

// Waits (really, but briefly) until the condition holds; false after 5 s.
inline bool WaitFor(const std::function<bool()>& cond) {
    for (int i = 0; i < 5000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check, so a condition that came true during the final sleep still counts.
    return cond();
}

}  // namespace qln::lowlevel::testing
