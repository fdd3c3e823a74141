// Stand-in for libQlnLowLevel64.so with the command entries Calport uses;
// scanDiagnosticsErrorCode2QlnResult is left out, so the binding's tables
// convert.
#include "FakeScanner.h"

// C linkage keeps the names unmangled, so an entry can be looked up by its plain name, as
// kFakeInstallEntry spells it; default visibility exports it even from a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Borrowed, not owned: whoever installs a scanner keeps it alive until another one, or null, is
// installed.
FakeScanner* g_scanner = nullptr;
// What the command entries return while no scanner is installed.
constexpr int kNoScanner = -117;
}  // namespace

FAKE_EXPORT void CalportFake_Install(FakeScanner* scanner) { g_scanner = scanner; }

// Without a scanner this gives 0, unlike the command entries, which give kNoScanner.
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
