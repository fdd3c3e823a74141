// The stand-in scanner library of Calport's unit tests: every command entry
// Calport calls goes to the FakeScanner the test installs.
#pragma once

class FakeScanner {
public:
    virtual ~FakeScanner() = default;
    virtual int GetLastAsc(int h) = 0;
    virtual int Inquiry(int h, void* buffer, int length) = 0;
    virtual int InquiryPage(int h, void* buffer, int length, int page) = 0;
    virtual int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) = 0;
    virtual int Send(int h, void* buffer, int length, int dataType, int qualifier) = 0;
    virtual int ReadBuffer(int h, void* buffer, int mode, int id, int offset, int length) = 0;
    virtual int WriteBuffer(int h, void* buffer, int mode, int id, int offset, int length) = 0;
    virtual int SendDiagnostic(int h, void* parameters, int length) = 0;
    virtual int ReceiveDiagnostic(int h, void* buffer, int length) = 0;
};

// Exported by the stand-in library.
using FakeInstallFunction = void (*)(FakeScanner*);
inline constexpr char kFakeInstallEntry[] = "CalportFake_Install";
