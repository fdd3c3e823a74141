/*
 * Plain functions over one global FakeScanner play the scanner library, and FakeEntries hands them
 * out as a table of function pointers. A caller sets the image, results and hooks through Fake()
 * and reads the counters there afterwards. Scan rewinds the image, Read hands it out piece by
 * piece until its end, and a stop through Send makes later image reads fail.
 */
#include "fake_scan_library.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace remotetest {
namespace {

std::unique_ptr<FakeScanner> g_fake = std::make_unique<FakeScanner>();

int OpenLib() { return 0; }
int CloseLib() { return 0; }
int Apply(int) { return 0; }
int Next(int* h, int* open, int first) {
    // Handle 1 is the sole scanner, so a follow-up call with first 0 ends the enumeration and does
    // not count as a search.
    if (!first)
        return -1;
    ++Fake().searches;
    if (Fake().duringSearch)
        Fake().duringSearch();
    *h = 1;
    *open = 0;
    return 0;
}
unsigned Type(int) { return Fake().hardwareType; }
int Name(int, char* out, int length) {
    std::snprintf(out, static_cast<size_t>(length), "%s", Fake().displayName.c_str());
    return 0;
}
int Open(int) {
    // Counted even when openResult is a failure, so opens may exceed closes.
    ++Fake().opens;
    return Fake().openResult;
}
int Close(int) {
    ++Fake().closes;
    return 0;
}
int LastAsc(int) { return Fake().lastAsc; }
// As every command of the library, it clears the last sense first.
int Tur(int) {
    ++Fake().turs;
    Fake().lastAsc = 0;
    return Fake().turResult;
}
int Inq(int, void* b, int l) {
    std::memset(b, 0x49, static_cast<size_t>(l));
    return 0;
}
int InqPage(int, void* b, int l, int page) {
    std::memset(b, page, static_cast<size_t>(l));
    return 0;
}
int Reserve(int) {
    ++Fake().reserves;
    // A flag, not a count: two Reserves are undone by one Release.
    Fake().unitReserved = true;
    return 0;
}
int Release(int) {
    ++Fake().releases;
    Fake().unitReserved = false;
    return 0;
}
int Scan(int, void*, int) {
    std::lock_guard l(Fake().m);
    Fake().scanning = true;
    Fake().position = 0;
    return 0;
}
int RecvDiag(int, void* b, int l) {
    std::memset(b, 0, static_cast<size_t>(l));
    return 0;
}
int SendDiag(int, void*, int) { return 0; }
int SetWindow(int, void*, int) {
    ++Fake().windows;
    return 0;
}
int Read(int, void* b, int length, int type, int qualifier, int* received) {
    FakeScanner& f = Fake();
    if (type == 0x80 && qualifier == 0) {
        ++f.statusReads;
        const size_t n = std::min(f.recordLength, static_cast<size_t>(length));
        std::memset(b, 0, n);
        // A recordLength or length of 0 leaves no byte to set.
        if (n > 0)
            static_cast<uint8_t*>(b)[0] = 4;
        *received = static_cast<int>(n);
        return 0;
    }
    // These reads leave the sense and the image position alone, so they can come between two image
    // reads.
    if (type != 0 || qualifier != 0) {
        const size_t n = std::min(f.recordLength, static_cast<size_t>(length));
        std::memset(b, 0x5A, n);
        *received = static_cast<int>(n);
        return 0;
    }
    ++f.reads;
    std::unique_lock l(f.m);
    if (!f.scanning) {
        f.lastAsc = 0x2C00;
        *received = 0;
        // The hook runs unlocked because it may call Scan or Send, which take this same
        // non-recursive mutex.
        l.unlock();
        if (f.duringImageRead)
            f.duringImageRead();
        return 2;
    }
    const size_t left = f.image.size() - f.position;
    // scanning stays true here, so further reads repeat this result until a new Scan or a stop.
    if (left == 0) {
        f.lastAsc = 0x3B09;
        *received = 0;
        return 2;
    }
    // A short last piece still succeeds: 250 bytes read by 100 give 100, 100 and 50 with result 0,
    // then 0 bytes with result 2.
    const size_t n = std::min(left, static_cast<size_t>(length));
    std::memcpy(b, f.image.data() + f.position, n);
    f.position += n;
    *received = static_cast<int>(n);
    f.lastAsc = 0;
    return 0;
}
int Send(int, void*, int, int type, int qualifier) {
    if (type == 0x80 && (qualifier == 1 || qualifier == 2)) {
        // Counted even when no scan is running.
        ++Fake().stops;
        std::lock_guard l(Fake().m);
        Fake().scanning = false;
    }
    return 0;
}
int ObjPos(int, int, int) { return 0; }
int BufStatus(int, void* b, int l) {
    std::memset(b, 0, static_cast<size_t>(l));
    return 0;
}
int WriteBuf(int, void*, int, int, int, int) {
    ++Fake().writeBuffers;
    return 0;
}
int ReadBuf(int, void* b, int, int, int, int l) {
    std::memset(b, 0, static_cast<size_t>(l));
    return 0;
}

}  // namespace

FakeScanner& Fake() { return *g_fake; }
// Destroys the old mutex and hooks, so no session may still be running and earlier references from
// Fake() become invalid.
void ResetFake() { g_fake = std::make_unique<FakeScanner>(); }

qln::remote::ScanEntries FakeEntries() {
    // The functions look up Fake() on each call, so a table made before ResetFake serves the new
    // scanner too.
    qln::remote::ScanEntries e;
    e.OpenLib = OpenLib;
    e.CloseLib = CloseLib;
    e.ApplyDataProcessing = Apply;
    e.GetNextScanner = Next;
    e.GetHardwareType = Type;
    e.GetScannerNameToDisplay = Name;
    e.OpenScanner = Open;
    e.CloseScanner = Close;
    e.GetLastAsc = LastAsc;
    e.TestUnitReady = Tur;
    e.Inquiry = Inq;
    e.InquiryPage = InqPage;
    e.ReserveUnit = Reserve;
    e.ReleaseUnit = Release;
    e.Scan = Scan;
    e.ReceiveDiagnostic = RecvDiag;
    e.SendDiagnostic = SendDiag;
    e.SetWindow = SetWindow;
    e.Read = Read;
    e.Send = Send;
    e.ObjectPosition = ObjPos;
    e.GetBufferStatus = BufStatus;
    e.WriteBuffer = WriteBuf;
    e.ReadBuffer = ReadBuf;
    return e;
}

}  // namespace remotetest
