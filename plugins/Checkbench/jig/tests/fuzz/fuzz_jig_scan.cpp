// The jig's line means and scan checks over any picture and any scanner
// answer, through the scripted stand-in library: two pictures one after
// the other (width, height, received length and camera byte counts
// from the input, the buffer exactly as long as the bytes the input gives),
// camera pixel ranges (buffer 146) and patch areas (buffer 151), reduced by
// ProcessScan for a type from the input and checked as a White scan.
//
// Input: byte 0 flags (bits 0-2 camera count - 1, bit 3 no white patch test,
// bit 4 smallest-value rule), 32 bytes of buffer 146, 192 bytes of buffer
// 151, then per picture: type byte, width (2 bytes), a reserved byte, height,
// received length (3 bytes), 8 camera byte counts (2 bytes each, signed), data
// length (2 bytes) and the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzScriptedScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "checkbench/jig/CisJigTest.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

using qlntest::Bytes;
using Reader = qlntest::FuzzReader;

qlntest::ScriptedScanner* g_scanner = nullptr;

int UInt16(Reader& in) { return in.Byte() << 8 | in.Byte(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_scanner = qlntest::InstallQuietScriptedScanner();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const int cameras = (flags & 7) + 1;
    qlntest::ScriptedScanner& sc = *g_scanner;
    sc = qlntest::ScriptedScanner{};
    sc.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC6})
        sc.pages[page] = qlntest::MakePage(page, 255);
    sc.pages[0xC1][8] = 1;
    sc.pages[0xC1][19] = static_cast<uint8_t>(cameras);
    sc.pages[0xC1][128] = 4;
    sc.buffers[146] = in.Take(32);
    sc.buffers[151] = in.Take(192);

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    qln::checkbench::CA2CISJigTest_Test jig;
    jig.m_pScanner = &s;
    jig.m_bTestForLowWhitePatchValue = (flags & 8) == 0;
    jig.m_bDustUseSmallestValue = (flags & 16) != 0;
    for (int pass = 0; pass < 2; ++pass) {
        const int type = in.Byte() % 11;
        CPicture& p = jig.m_Picture;
        p.Free();
        p.m_PicData = PIC_RGB;
        p.m_iWidth = UInt16(in) % 4096 - 8;
        in.Byte();
        p.m_iHeight = in.Byte() - 16;
        p.m_iReceived = in.Byte() << 16 | UInt16(in);
        for (int& c : p.m_BiC)
            c = static_cast<int16_t>(UInt16(in));
        const Bytes bytes = in.Take(static_cast<size_t>(UInt16(in)));
        if (!bytes.empty()) {
            p.Alloc(static_cast<int64_t>(bytes.size()));
            std::copy(bytes.begin(), bytes.end(), p.m_Buffer);
        }
        jig.m_iDustPass = pass;
        jig.ProcessScan(type, 0);
        jig.CheckWhiteScan();
    }
    return 0;
}
