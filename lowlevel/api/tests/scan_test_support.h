// Test rig of the scan entries: a scanner object whose answers the test
// scripts and whose calls it records (with the data of each SET WINDOW, SCAN
// and SEND), and a pipeline driver stand-in with the scan routes.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "api/api_entries.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel::scantest {

struct ReadStep {
    int result = 0;
    std::vector<uint8_t> data;
    // The default is -1 and not 0, because 0 is a value that a step can store to clear an earlier
    // sense.
    int lastAsc = -1;  // stored when >= 0
};

// One recorded call. The two numbers stay -1 for calls that have neither; WriteBuffer puts its
// mode into dataType and its buffer id into qualifier, so read them according to op. A Read is
// recorded on entry and therefore has no data.
struct SentCommand {
    std::string op;  // "SetWindow", "Scan", "Send", "Read", "ReserveUnit", "ReleaseUnit", "WriteBuffer"
    int index = 0;
    int dataType = -1;
    int qualifier = -1;
    std::vector<uint8_t> data;
};

// A scanner object with local scanners 1 and 2 ("FAKE-1", "FAKE-2").
class FakeScanner final : public QlnLowLevelScannerInterface {
public:
    // Guards calls and reads. The sense values and the scripted window result are used without it,
    // so set them while no other thread is inside the scanner.
    std::mutex mx;
    std::vector<SentCommand> calls;
    std::deque<ReadStep> reads;      // answers to scanRead, in order; empty: 0 bytes, result 0
    // Indexed by the local scanner number, which must stay within 0 to 99.
    int lastAsc[100] = {};
    // Returned by scanSetWindow until the test changes it; setWindowAsc counts only while this is
    // 2.
    int setWindowResult = 0;
    int setWindowAsc = 0;

    // Gives copies in the order of the calls, made under the lock, so the result stays valid while
    // another thread goes on recording. An op that never came gives an empty list.
    std::vector<SentCommand> Calls(const std::string& op) {
        std::lock_guard<std::mutex> l(mx);
        std::vector<SentCommand> out;
        for (auto& c : calls)
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    // Takes the lock itself, and the mutex is not recursive: a method that also needs reads must
    // lock after this call has returned, as scanRead does.
    void Record(SentCommand c) {
        std::lock_guard<std::mutex> l(mx);
        calls.push_back(std::move(c));
    }

    int scanOpenLib() override;
    int scanCloseLib() override { return 0; }
    int scanRescanScsiBus() override { return 0; }
    int scanOpenScanner(int) override { return 0; }
    int scanCloseScanner(int) override { return 0; }
    int scanGetLastAsc(int index) override { return lastAsc[index]; }
    int scanSetLastAsc(int index, int sense) override {
        lastAsc[index] = sense;
        return 0;
    }
    int scanGetNextScanner(int* index, int* isOpen, int first) override;
    int scanGetScannerInfo(int, int*, int*, int*) override { return 0; }
    // The id equals the local number, so scanner 2 has id 2.
    int scanGetScannerId(int index, int* id) override {
        *id = index;
        return 0;
    }
    int scanSetScsiParameters() override { return 0; }
    int scanGetScsiParameters() override { return 0; }
    int scanInit(int*) override { return 1; }
    int scanGetNextId(int) override { return -1; }
    int scanGetScsiInfo(int, int*, int*) override { return 0; }
    int scanTestUnitReady(int) override { return 0; }
    int scanInquiry(int, uint8_t*, int) override { return 0; }
    int scanInquiryPage(int, uint8_t*, int, int) override { return 0; }
    // The list is copied at the call, so a test sees the bytes as they were sent even when the
    // caller uses its buffer again.
    int scanScan(int index, uint8_t* list, int length) override {
        Record({"Scan", index, -1, -1, std::vector<uint8_t>(list, list + length)});
        return 0;
    }
    int scanGetBufferStatus(int, uint8_t*, int) override { return 0; }
    int scanUseLargeBuffers(int) override { return 1; }
    int scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) override;
    // Reports success with 0 bytes. It is neither recorded nor answered from reads, so scripted
    // steps stay queued for scanRead.
    int scanReadImageData(int, uint8_t*, int, int* received, int, int) override {
        *received = 0;
        return 0;
    }
    // Null data is recorded as an empty list whatever the length says, which keeps the copy from
    // reading through a null pointer.
    int scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) override {
        Record({"Send", index, dataType, qualifier,
                data ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>()});
        return 0;
    }
    // Recorded before the result is chosen, so a test also finds the windows that the scanner
    // refuses.
    int scanSetWindow(int index, uint8_t* window, int length) override {
        Record({"SetWindow", index, -1, -1, std::vector<uint8_t>(window, window + length)});
        // With setWindowResult 2 and setWindowAsc 0x2600, a window for scanner 1 returns 2 and
        // scanGetLastAsc(1) then gives 0x2600. Other results leave the stored sense as it was.
        if (setWindowResult == 2)
            lastAsc[index] = setWindowAsc;
        return setWindowResult;
    }
    int scanSetTiledThr(int, uint8_t*, int) override { return 0; }
    int scanGetError(uint16_t* sense) override {
        *sense = 0;
        return 1;
    }
    int scanObjectPosition(int, int, int) override { return 0; }
    // The fifth argument is not recorded, so a test cannot check it here.
    int scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int, int length) override {
        Record({"WriteBuffer", index, mode, bufferId, std::vector<uint8_t>(data, data + length)});
        return 0;
    }
    int scanReadBuffer(int, uint8_t*, int, int, int, int) override { return 0; }
    int scanReceiveDiagnostic(int, uint8_t*, int) override { return 0; }
    int scanSendDiagnostic(int, uint8_t*, int) override { return 0; }
    int scanClose() override { return 0; }
    // Reserve and release always succeed and keep no owner. A test judges them by their number and
    // by their place in calls.
    int scanReleaseUnit(int index) override {
        Record({"ReleaseUnit", index, -1, -1, {}});
        return 0;
    }
    int scanReserveUnit(int index) override {
        Record({"ReserveUnit", index, -1, -1, {}});
        return 0;
    }
    int scanGetLineLength(uint8_t*, int, int*, int) override { return 0; }
    int scanGetHardwareType(int) override { return 4; }
    int SetExpectedBytesPerLine(int, int) override { return 0; }
    bool GetPcIpAndMask(int, uint32_t*, uint32_t*) override { return false; }
    void SetGigabitProperties(unsigned, uint8_t) override {}
    void scanToRawFile(int, int) override {}
    void scanFromRawFile(int, int) override {}
    bool HasNoOfSTIscannersChanged() override { return false; }
    void SetVedEruruReservationKey(unsigned, const uint8_t*) override {}
    bool IsReservedByKey(int) override { return false; }
    int scanSpeedTest(int) override { return 0; }
    bool IsScannerUsb3Connected(int) override { return false; }
    bool IsAutoConfigured(int) override { return false; }

private:
    // The number given out last: 0 before the first scanner, 2 once both have been given out.
    int m_walk = 0;
};

// The library rig (own root and ini) with a FakeScanner as the next scanner
// object. The object lives until the library is closed.
class ScanRig {
public:
    // The factory captures this rig's address, so the rig must stay where it is and outlive the
    // factory's use. The scanner object itself is made only when the factory runs.
    explicit ScanRig(const std::string& iniText = "");
    ~ScanRig();
    // Valid only after the factory has run, because the pointer is null until then.
    FakeScanner& scanner() { return *m_scanner; }
    apitest::ApiRig& api() { return m_rig; }

private:
    // As a member it is ready before the constructor body sets the factory, and it is destroyed
    // only after the destructor body has reset the entry state.
    apitest::ApiRig m_rig;
    // Not owned. Each run of the factory replaces it, so it points to the newest object.
    FakeScanner* m_scanner = nullptr;
};

// A pipeline stand-in: records the routes taken, answers as scripted.
class FakePipral final : public CPipral {
public:
    // Holds the texts as they were passed. The extra argument of the other Log overloads is
    // dropped, so a text with a placeholder is kept with the placeholder in it. The text must not
    // be null.
    std::vector<std::string> lines;
    int Init(int, int, int, int, int) override { return 0; }
    void Notify(int) override {}
    void Log(bool, const char* text) override { lines.emplace_back(text); }
    void Log(bool, const char* text, int) override { lines.emplace_back(text); }
    void Log(bool, const char* text, const char*) override { lines.emplace_back(text); }
    void Log(bool, const char* text, bool) override { lines.emplace_back(text); }
    void SetLightCycleSupport(bool, int) override {}
    void SetScanPhysicalWidthAndDpiAllowed(bool) override {}
    void* GetScannerRef() override { return nullptr; }
    void* GetLineMaskRef() override { return nullptr; }
    void Stop() override {}
    // Compares whole texts; a part of a line does not match.
    bool Has(const std::string& text) const {
        for (auto& l : lines)
            if (l == text)
                return true;
        return false;
    }
};

// One object serves both interfaces. Only the calls that add to routes leave a mark, in the order
// they came, so a test can check that the wait for the scanner's status came before the scan.
class FakeDriver final : public api::IPipelineDriver, public api::IPipelineScanRoutes {
public:
    std::vector<std::string> routes;
    int pgo = 1;
    bool stitched = false;
    int staticBco = 0;
    int readPassOn = 1;
    int readResult = 0;
    int sendPassOn = 1;

    void InitPipelineRecords() override {}
    void ResetAllPipelineRecords() override {}
    void ResetPipelineRecord(int) override {}
    bool CreateConfigurationManager(int, uint8_t*, uint8_t*, uint8_t*) override { return false; }
    int ReadInquiryPages(int, api::InquiryPages&) override { return 0; }
    void LogSpecialFlashInterface(int, const uint8_t*) override {}
    // Sets the answer explicitly, so the caller never goes on with the value it had before the
    // call.
    int CheckSoftwareProcessingFirmware(int, const uint8_t*, const uint8_t*, bool& allowed) override {
        allowed = false;
        return 0;
    }
    int LogAndStoreInquiryData(int, const uint8_t*, const uint8_t*, const uint8_t*) override { return 0; }
    int ReadScannerDesignData(int, api::InquiryPages&) override { return 0; }
    int SetBitModesFromInquiry(int, const uint8_t*) override { return 0; }
    int ConfigurePipeline(int, const uint8_t*, const uint8_t*) override { return 0; }
    int SetCalcInPipral(int) override { return 0; }
    void InitAnalogOffsetAdjust(int, int, const uint8_t*, const std::vector<int>&) override {}
    // Gives the code back unchanged, so a caller that returns this result passes its own error on.
    int AddPipelineError(int, int code) override { return code; }
    void EnsureDataRetrieverState(int) override {}

    // Leaves the lock as it is, unlike Send and Read.
    int WaitForPipelineStopped(int, api::CApiLockAccess*) override {
        routes.push_back("WaitForPipelineStopped");
        return 0;
    }
    // The recorded text is shorter than the method's name, as it also is for the status wait;
    // tests must look for the recorded text.
    int AdjustAnalogOffsetBeforeWindow(int, const uint8_t*, int) override {
        routes.push_back("AdjustAnalogOffset");
        return 0;
    }
    int WaitForScannerStatusBeforeScan(int, const char*) override {
        routes.push_back("WaitForStatus");
        return 0;
    }
    int SetWindow(int, uint8_t*, int) override {
        routes.push_back("SetWindow");
        return 0;
    }
    int Scan(int, uint8_t*, int) override {
        routes.push_back("Scan");
        return 0;
    }
    // Returns with the API lock released and does not take it again, so the entry under test has
    // to go on correctly from there. The value in passOn is the scripted one.
    int Send(int, uint8_t*, int, uint8_t, uint16_t, int& passOn, api::CApiLockAccess& lock, int) override {
        routes.push_back("Send");
        lock.Unlock();  // as the driver does while it waits
        passOn = sendPassOn;
        return 0;
    }
    // Gives up the lock like Send. The count is 0 even when readResult is an error, so the caller
    // never sees an old count.
    int Read(int, uint8_t*, int, uint8_t, uint16_t, int* received, int& passOn, api::CApiLockAccess& lock) override {
        routes.push_back("Read");
        lock.Unlock();
        *received = 0;
        passOn = readPassOn;
        return readResult;
    }
    // Clears both counts and keeps the lock, which makes it a read that succeeds without any data.
    int ReadImageAndMetaData(int, uint8_t, uint8_t*, int, int* imageCount, uint8_t*, int, int* metaCount,
                             api::CApiLockAccess&) override {
        routes.push_back("ReadImageAndMetaData");
        *imageCount = 0;
        *metaCount = 0;
        return 0;
    }
    int GetPermanentPixelGainOffset(int, int& value) override {
        value = pgo;
        return 0;
    }
    int GetStitchedImageRequested(int, bool& requested) override {
        requested = stitched;
        return 0;
    }
    int HandOverStop(int, uint16_t) override {
        routes.push_back("HandOverStop");
        return 0;
    }
    int StaticBlackCorrectionSetting() override { return staticBco; }
};

// A SET WINDOW parameter list of 8 + 64 bytes.
std::vector<uint8_t> MakeWindow(int dpi, uint32_t width, uint32_t length, bool colour, int bits);

}  // namespace qln::lowlevel::scantest
