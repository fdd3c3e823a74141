// Whole scans through the manager: window, set-up, start, raw buffers in,
// finished lines out, with stand-in stages.
#include <gtest/gtest.h>

#include "manager_fixture.h"
#include "pipral_test_support.h"

using namespace mgr_test;

namespace {

// Writes `lines` raw lines of `lineBytes` each (byte k of line l = l * 7 + k),
// `perBuffer` lines per buffer, and reads everything back.
std::vector<unsigned char> RunScan(CSWS_Manager& m, int lines, int lineBytes, int perBuffer) {
    m.Start();
    int line = 0;
    while (line < lines) {
        tBuffer* t = m.AllocateWriteBuffer();
        EXPECT_NE(t, nullptr);
        if (!t)
            break;
        int n = 0;
        for (; n < perBuffer && line < lines; ++n, ++line)
            for (int k = 0; k < lineBytes; ++k) t->pData[n * lineBytes + k] = static_cast<unsigned char>(line * 7 + k);
        t->lNrUsed = n * lineBytes;
        t->bLastBuffer = line == lines;
        m.SubmitWriteBuffer();
    }
    std::vector<unsigned char> out;
    for (;;) {
        tBuffer* b = m.AllocateReadBuffer(0);
        if (!b)
            break;
        const bool last = b->bLastBuffer;
        out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
        m.SubmitReadBuffer(b->lNrUsed, 0);
        if (last)
            break;
    }
    EXPECT_TRUE(m.Stop());
    return out;
}

TEST(ManagerScan, LinesInEqualLinesOutInOrder) {
    Pipeline p(1, eRegular, {eGAM, eCFC});
    for (int scan = 0; scan < 2; ++scan) {
        Window w = DefaultWindow();
        ASSERT_EQ(p.Window(w), 0);
        ASSERT_EQ(p.mgr->SetupForScan(-1, 0), 0);
        const int bytes = p.mgr->ScanParameters().bytesPerLine;
        ASSERT_EQ(bytes, 300);  // half an inch at 600 dpi, grey
        const auto out = RunScan(*p.mgr, 25, bytes, 4);
        ASSERT_EQ(out.size(), static_cast<size_t>(25 * bytes));
        for (int l = 0; l < 25; ++l)
            for (int k = 0; k < bytes; k += 97)
                ASSERT_EQ(out[static_cast<size_t>(l * bytes + k)], static_cast<unsigned char>(l * 7 + k)) << l;
        EXPECT_TRUE(p.mgr->IsIdle());
    }
}

}  // namespace
