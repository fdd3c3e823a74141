// The stand-in scanner library of the unit tests: every entry the suite's
// code calls goes to the FakeScanner the test installs. Tests whose results a
// real library or the emulator cannot give (a busy device, a scanner already
// open, no scanner at all) run on it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

class FakeScanner {
public:
    virtual ~FakeScanner() = default;
    // Command entries.
    virtual int GetLastAsc(int h) = 0;
    virtual int Inquiry(int h, void* buffer, int length) = 0;
    virtual int InquiryPage(int h, void* buffer, int length, int page) = 0;
    virtual int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) = 0;
    virtual int Send(int h, void* buffer, int length, int dataType, int qualifier) = 0;
    virtual int ReadBuffer(int h, void* buffer, int mode, int id, int offset, int length) = 0;
    virtual int WriteBuffer(int h, void* buffer, int mode, int id, int offset, int length) = 0;
    virtual int SendDiagnostic(int h, void* parameters, int length) = 0;
    virtual int ReceiveDiagnostic(int h, void* buffer, int length) = 0;

    // Library, list, open and scan entries; the defaults answer as a library
    // with one ready scanner (id 100) would.
    virtual int OpenLib2(const char*) { return 0; }
    virtual int OpenLib() { return OpenLib2(nullptr); }
    virtual int CloseLib() { return 0; }
    virtual int RescanScsiBus() { return 0; }
    virtual int ApplyDataProcessing(int) { return 0; }
    virtual int GetNextScanner(int* id, int*, int first)
    {
        if (!first)
            return -117;
        *id = 100;
        return 0;
    }
    virtual int OpenScanner(int) { return 0; }
    virtual int CloseScanner(int) { return 0; }
    // A scanner's identifier: its handle, as the library gives it.
    virtual int GetScannerId(int h, int* id)
    {
        if (id)
            *id = h;
        return 0;
    }
    virtual int ReserveUnit(int) { return 0; }
    virtual int ReleaseUnit(int) { return 0; }
    virtual int TestUnitReady(int) { return 0; }
    virtual int SetWindow(int, void*, int) { return 0; }
    virtual int Scan(int, void*, int) { return 0; }
    virtual int ObjectPosition(int, int, int) { return 0; }
    virtual unsigned int GetHardwareType(int) { return 4; }
    virtual int GetScannerNameToDisplay(int, char* buffer, unsigned char size)
    {
        if (size == 0)
            return static_cast<int>(0x80004005u);
        buffer[0] = 0;
        return 0;
    }
    virtual int WriteTextToLog(int, const char*) { return 0; }
    // Network host name and address; the defaults answer as the binding does
    // without the entries.
    virtual int GetHostName(int, char*, int) { return -111; }
    virtual int GetHostIp(int, char*, int) { return -111; }
    // A scanner attached to this computer that the library set up itself.
    virtual bool IsAutoConfigured(int) { return false; }
};

// A scanner that takes every SEND, buffer write and diagnostic without a
// word, answers buffer reads with zeros and diagnostics with nothing: the
// base of stand-ins that script only the commands their case is about.
class QuietFakeScanner : public FakeScanner {
public:
    int Send(int, void*, int, int, int) override { return 0; }
    int ReadBuffer(int, void* buffer, int, int, int, int length) override
    {
        if (buffer && length > 0)
            std::memset(buffer, 0, static_cast<size_t>(length));
        return 0;
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return 0; }
    int SendDiagnostic(int, void*, int) override { return 0; }
    int ReceiveDiagnostic(int, void*, int) override { return 0; }
};

// A quiet scanner whose answers come from a fuzz input, byte by byte and
// from its start again at its end (zeros when it is empty).
class StreamFakeScanner : public QuietFakeScanner {
public:
    void SetStream(const uint8_t* data, size_t size)
    {
        stream = data;
        streamSize = size;
        at = 0;
    }
    uint8_t Next() { return streamSize ? stream[at++ % streamSize] : 0; }

    const uint8_t* stream = nullptr;
    size_t streamSize = 0;
    size_t at = 0;
};

// Exported by the stand-in library.
using FakeInstallFunction = void (*)(FakeScanner*);
inline constexpr char kFakeInstallEntry[] = "QlnFake_Install";

// Installs the scanner (null: none) into the stand-in library that lies in the
// running program's folder; false when it cannot be loaded.
bool InstallFakeScanner(FakeScanner* scanner);
