// Stand-in for libQlnLowLevel64.so with the entries the suite's code calls;
// the conversion entries are left out, so the binding's tables convert.
#include "FakeScanner.h"

// Exports the scanner library's C entry points and forwards each call, arguments unchanged, to the
// one FakeScanner a test has installed. All entries share a single process-wide pointer, so
// QlnFake_Install has to run before a call can reach a scripted scanner. While the pointer is
// null, an entry answers a fixed value instead and leaves the caller's buffers and out parameters
// untouched.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Not owned: nothing here deletes it, so the installed scanner must outlive the calls, or be
// replaced by null first.
FakeScanner* g_scanner = nullptr;
// Equals what FakeScanner::GetNextScanner answers by default past its one scanner, so listing
// without a scanner ends at the first call like an exhausted list.
constexpr int kNoScanner = -117;
constexpr int kNotOpened = -115;
}  // namespace

// Replaces the earlier scanner; null brings the fixed answers back. The name must stay equal to
// kFakeInstallEntry.
FAKE_EXPORT void QlnFake_Install(FakeScanner* scanner) { g_scanner = scanner; }

// The fallback is 0, not an error code, because the result is a sense code: a failed command gives
// -117 while this still reports no sense.
FAKE_EXPORT int scanGetLastAsc(int h) { return g_scanner ? g_scanner->GetLastAsc(h) : 0; }
FAKE_EXPORT int scanInquiry(int h, void* b, int l) { return g_scanner ? g_scanner->Inquiry(h, b, l) : kNoScanner; }
FAKE_EXPORT int scanInquiryPage(int h, void* b, int l, int p)
{
    return g_scanner ? g_scanner->InquiryPage(h, b, l, p) : kNoScanner;
}
FAKE_EXPORT int scanRead(int h, void* b, int l, int t, int q, int* r)
{
    return g_scanner ? g_scanner->Read(h, b, l, t, q, r) : kNoScanner;
}
FAKE_EXPORT int scanSend(int h, void* b, int l, int t, int q) { return g_scanner ? g_scanner->Send(h, b, l, t, q) : kNoScanner; }
FAKE_EXPORT int scanReadBuffer(int h, void* b, int m, int id, int o, int l)
{
    return g_scanner ? g_scanner->ReadBuffer(h, b, m, id, o, l) : kNoScanner;
}
FAKE_EXPORT int scanWriteBuffer(int h, void* b, int m, int id, int o, int l)
{
    return g_scanner ? g_scanner->WriteBuffer(h, b, m, id, o, l) : kNoScanner;
}
FAKE_EXPORT int scanSendDiagnostic(int h, void* p, int l) { return g_scanner ? g_scanner->SendDiagnostic(h, p, l) : kNoScanner; }
FAKE_EXPORT int scanReceiveDiagnostic(int h, void* b, int l)
{
    return g_scanner ? g_scanner->ReceiveDiagnostic(h, b, l) : kNoScanner;
}

// FakeScanner::OpenLib calls OpenLib2(nullptr) by default, so a scanner that overrides only
// OpenLib2 sees both ways of opening.
FAKE_EXPORT int scanOpenLib() { return g_scanner ? g_scanner->OpenLib() : kNotOpened; }
FAKE_EXPORT int scanOpenLib2(const char* caller) { return g_scanner ? g_scanner->OpenLib2(caller) : kNotOpened; }
FAKE_EXPORT int scanCloseLib() { return g_scanner ? g_scanner->CloseLib() : kNotOpened; }
FAKE_EXPORT int scanRescanScsiBus() { return g_scanner ? g_scanner->RescanScsiBus() : kNoScanner; }
FAKE_EXPORT int scanApplyDataProcessing(int on) { return g_scanner ? g_scanner->ApplyDataProcessing(on) : 0; }
FAKE_EXPORT int scanGetNextScanner(int* id, int* isOpen, int first)
{
    return g_scanner ? g_scanner->GetNextScanner(id, isOpen, first) : kNoScanner;
}
FAKE_EXPORT int scanOpenScanner(int h) { return g_scanner ? g_scanner->OpenScanner(h) : kNoScanner; }
FAKE_EXPORT int scanCloseScanner(int h) { return g_scanner ? g_scanner->CloseScanner(h) : kNoScanner; }
FAKE_EXPORT int scanGetScannerId(int h, int* id) { return g_scanner ? g_scanner->GetScannerId(h, id) : kNoScanner; }
FAKE_EXPORT int scanReserveUnit(int h) { return g_scanner ? g_scanner->ReserveUnit(h) : kNoScanner; }
FAKE_EXPORT int scanReleaseUnit(int h) { return g_scanner ? g_scanner->ReleaseUnit(h) : kNoScanner; }
FAKE_EXPORT int scanTestUnitReady(int h) { return g_scanner ? g_scanner->TestUnitReady(h) : kNoScanner; }
FAKE_EXPORT int scanSetWindow(int h, void* w, int l) { return g_scanner ? g_scanner->SetWindow(h, w, l) : kNoScanner; }
FAKE_EXPORT int scanScan(int h, void* w, int l) { return g_scanner ? g_scanner->Scan(h, w, l) : kNoScanner; }
FAKE_EXPORT int scanObjectPosition(int h, int f, int p) { return g_scanner ? g_scanner->ObjectPosition(h, f, p) : kNoScanner; }
// The result is unsigned, so a negative error code would read as a huge hardware type; 0 is used
// instead.
FAKE_EXPORT unsigned int scanGetHardwareType(int h) { return g_scanner ? g_scanner->GetHardwareType(h) : 0; }
FAKE_EXPORT int scanGetScannerNameToDisplay(int h, char* b, unsigned char s)
{
    // The cast keeps the HRESULT E_FAIL bit for bit: 0x80004005 becomes -2147467259 as an int.
    return g_scanner ? g_scanner->GetScannerNameToDisplay(h, b, s) : static_cast<int>(0x80004005u);
}
FAKE_EXPORT int scanWriteTextToLog(int h, const char* t) { return g_scanner ? g_scanner->WriteTextToLog(h, t) : -100; }
// Same -111 as FakeScanner's default, so callers see no difference between no scanner and one
// without a host name.
FAKE_EXPORT int scanGetHostName(int h, char* b, int s) { return g_scanner ? g_scanner->GetHostName(h, b, s) : -111; }
FAKE_EXPORT int scanGetHostIp(int h, char* b, int s) { return g_scanner ? g_scanner->GetHostIp(h, b, s) : -111; }
FAKE_EXPORT bool IsAutoConfigured(int h) { return g_scanner ? g_scanner->IsAutoConfigured(h) : false; }
