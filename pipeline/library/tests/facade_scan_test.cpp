// Whole scans through the facade in the scanner library's calling order, on
// a small scanner with stand-in stages: every raw line comes out, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manager_fixture.h"
#include "pipeline/base/ini.h"
#include "platform/clock.h"
#include "pipeline/library/client_log.h"
#include "pipeline/pipral_facade.h"
#include "pipral_test_support.h"

using Facade = pipral::CPipral;
using pipral::testing::CapturedLog;

namespace {

// Members are built in the order they stand and destroyed in reverse. Pipe holds on to what the
// others provide, so stages, conf and scanner must be declared before it; moving pipe up would
// hand it the addresses of objects that do not exist yet.
struct FacadeScanner {
    mgr_test::AllStandIns stages;
    mgr_test::CTestConf conf;
    mgr_test::Scanner scanner;
    // No client callback, handle 0 and no shared memory are asked for. The addresses of
    // scanner.col and conf are passed in, so a FacadeScanner must stay where it was built.
    Facade pipe{nullptr, 0, 0, &scanner.col, nullptr, eRegular, 0, &conf, false};

    // Calculations and sizes are given before Init, the order the tests rely on. The checks are
    // EXPECT because gtest's ASSERT cannot be used in a constructor; after a failed step the later
    // ones still run and report too.
    explicit FacadeScanner(std::initializer_list<int> add) {
        bool list[kNrCalcs] = {};
        for (int k : add) list[k] = true;
        EXPECT_EQ(pipe.AddCalculations(list), 0);
        // This makes 19200 bytes. Scan does not compare what it writes with the room in a buffer,
        // so its callers keep perBuffer small: 5 lines of 300 bytes take 1500.
        EXPECT_EQ(pipe.SetBufferSize(600 * 32), 0);
        // The bad-input test is built on these bounds: 59 is one byte too short and 201 one too
        // long.
        EXPECT_EQ(pipe.SetSetWindowSizes(60, 200), 0);
        EXPECT_EQ(pipe.Init(false, false, eCalcSSE2, false, 0), 0);
    }

    // The window padded with zeros to the maximum size, as the scanner library sends it.
    int SetWindow(mgr_test::Window w) {
        int minimum = 0, maximum = 0;
        pipe.GetSetWindowSizes(minimum, maximum);
        // The window came by value, so the caller's copy keeps its length. Resize also cuts a
        // longer window down to the maximum, so a window that is too long has to go to
        // pipe.SetWindowBuffer directly.
        w.bytes.resize(static_cast<size_t>(maximum), 0);
        return pipe.SetWindowBuffer(w.bytes.data(), w.Size());
    }

    // Raw lines (byte k of line l = l * 7 + k) written on a retriever thread,
    // `perBuffer` lines per buffer; the finished bytes read on this thread.
    std::vector<unsigned char> Scan(int lines, int lineBytes, int perBuffer, uint8_t dataType = 0) {
        // The caller must have done SetWindow and SetupForScan already. Buffers are reset before
        // Start, and both come before the first thread asks for a buffer.
        EXPECT_EQ(pipe.ResetBufferSystem(), 0);
        EXPECT_EQ(pipe.Start(dataType, false), 0);
        // Writing and reading need their own threads because both allocate calls can block until
        // the other side moves on. The lambda uses this function's locals by reference, so it must
        // be joined before the return.
        std::thread retriever([&] {
            int line = 0;
            while (line < lines) {
                tBuffer* t = pipe.AllocateWriteBuffer();
                if (!t)
                    break;
                int n = 0;
                for (; n < perBuffer && line < lines; ++n, ++line)
                    for (int k = 0; k < lineBytes; ++k)
                        t->pData[n * lineBytes + k] = static_cast<unsigned char>(line * 7 + k);
                t->lNrUsed = n * lineBytes;
                // Only the buffer that takes the final line carries the mark, and the reader's
                // loop ends on it. With lines at 0 no buffer is written and so none is marked.
                t->bLastBuffer = line == lines;
                pipe.SubmitWriteBuffer();
            }
            pipe.NotificationOfStopRequest(false);
        });
        std::vector<unsigned char> out;
        for (;;) {
            tBuffer* b = pipe.AllocateReadBuffer(0);
            if (!b)
                break;
            // The flag and the bytes are taken out before SubmitReadBuffer, because after that
            // call the buffer belongs to the pipeline again.
            const bool last = b->bLastBuffer;
            out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
            pipe.SubmitReadBuffer(b->lNrUsed, 0);
            if (last)
                break;
        }
        // Joining first makes sure the writer has submitted its last buffer and sent its
        // notification before Stop is called.
        retriever.join();
        // Stop waits for the processor threads; then the pipeline is idle.
        EXPECT_EQ(pipe.Stop(), 0);
        // Starting from false means the check below passes only if IsIdle really writes true.
        bool idle = false;
        EXPECT_EQ(pipe.IsIdle(idle), 0);
        EXPECT_TRUE(idle);
        return out;
    }
};

void ExpectLinesInOrder(const std::vector<unsigned char>& out, int lines, int lineBytes) {
    // The size check guards the indexing below. ASSERT leaves only this function, so the calling
    // test carries on after a failure.
    ASSERT_EQ(out.size(), static_cast<size_t>(lines * lineBytes));
    // Neighbouring lines differ by 7 in each byte, so a lost, doubled or swapped line shows up at
    // its first byte. The start value repeats only after 256 lines, more than these tests send.
    for (int l = 0; l < lines; ++l)
        for (int k = 0; k < lineBytes; ++k)
            ASSERT_EQ(out[static_cast<size_t>(l * lineBytes + k)], static_cast<unsigned char>(l * 7 + k))
                << "line " << l << " byte " << k;
}

TEST(FacadeScan, LinesInEqualLinesOutInOrder) {
    CapturedLog log(1);
    FacadeScanner s({eGAM, eCFC});
    // The second pass repeats the whole set-up on the same pipeline, to show that a finished scan
    // leaves nothing behind that disturbs the next.
    for (int scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(s.SetWindow(mgr_test::DefaultWindow()), 0);
        pipral::CImPar par;
        ASSERT_EQ(s.pipe.GetCurrentScanParameters(par), 0);
        ASSERT_EQ(s.pipe.SetupForScan(-1, pipral::eOE_None), 0);
        int expected = 0;
        ASSERT_EQ(s.pipe.GetExpectedBytesPerLine(expected), 0);
        EXPECT_EQ(s.pipe.GetScanMode(), pipral::eGray);
        pipral::CImPar input, output;
        ASSERT_EQ(s.pipe.GetInputParameters(input), 0);
        ASSERT_EQ(s.pipe.GetOutputParameters(output), 0);
        EXPECT_EQ(expected, input.bytesPerLine);
        ASSERT_GT(expected, 0);
        // Four lines per buffer split 25 lines into six full buffers and a seventh with a single
        // line, so a partly filled last buffer is covered.
        const auto out = s.Scan(25, expected, 4);
        // The chosen calculations leave the line length alone, which is why the output can be
        // compared with the raw pattern at the input's length.
        EXPECT_EQ(output.bytesPerLine, expected);
        ExpectLinesInOrder(out, 25, expected);
        EXPECT_EQ(s.pipe.GetNrScans(), scan + 1);
    }
    // Scan's NotificationOfStopRequest(false) writes this line, once for each of the two scans.
    EXPECT_EQ(log.Count("    Stop getting data, scan is ready\n"), 2u);
    // Scan has stopped the pipeline already; one more Stop must still answer 0.
    EXPECT_EQ(s.pipe.Stop(), 0);
}

// Each bad input gets its code and leaves the pipeline ready for the next scan.
TEST(FacadeScan, BadInputGetsItsCodeAndTheNextScanRuns) {
    CapturedLog log(1);
    FacadeScanner s({eGAM, eSCA1, eSCA2});
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // The calls are stored as functions, so each runs in the loop below and not while the table is
    // built. All of them share the one scanner.
    const std::vector<Case> cases = {
        {"window shorter than the set sizes",
         [&] {
             mgr_test::Window w = mgr_test::DefaultWindow();
             return s.pipe.SetWindowBuffer(w.bytes.data(), 59);
         },
         kSetWindowRefused},
        {"window longer than the set sizes",
         [&] {
             mgr_test::Window w = mgr_test::DefaultWindow();
             w.bytes.resize(201, 0);
             return s.pipe.SetWindowBuffer(w.bytes.data(), w.Size());
         },
         kSetWindowRefused},
        {"colour space 7", [&] { return s.SetWindow(mgr_test::DefaultWindow().Colour().ColorSpace(7)); },
         kSetWindowRefused},
        {"exposures above the maximum", [&] { return s.SetWindow(mgr_test::DefaultWindow().Exposures(3)); },
         kSetWindowRefused},
        {"black and white points of the wrong length",
         [&] {
             unsigned char points[23] = {};
             return s.pipe.SetBWPointBuffer(points, sizeof points);
         },
         PipralErrorResult(1013)},
        {"scaling 1 and scaling 2 together",
         [&] {
             // A good window comes first, so that the set-up can fail only on the two scalings.
             EXPECT_EQ(s.SetWindow(mgr_test::DefaultWindow()), 0);
             eEnableCalc list[kNrCalcs];
             for (auto& e : list) e = eKS;  // leave
             list[eSCA1] = eFE;
             list[eSCA2] = eFE;
             // This setting must not outlast the refused scan: the loop's next SetWindow and
             // SetupForScan succeed on the same pipeline without anyone clearing it.
             EXPECT_EQ(s.pipe.SetVolatile(list), 0);
             return s.pipe.SetupForScan(-1, pipral::eOE_None);
         },
         PipralErrorResult(1015)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.what;
        if (c.expected == PipralErrorResult(1015)) {
            EXPECT_EQ(log.Count("Message:ERROR: Both eSCA1 and eSCA2 are active. This is not allowed.\n"), 1u);
        }
        // Recovery takes the full sequence of window, set-up and scan. Nine lines at two per
        // buffer again end in a buffer with one line.
        ASSERT_EQ(s.SetWindow(mgr_test::DefaultWindow()), 0) << c.what;
        ASSERT_EQ(s.pipe.SetupForScan(-1, pipral::eOE_None), 0) << c.what;
        int bytes = 0;
        ASSERT_EQ(s.pipe.GetExpectedBytesPerLine(bytes), 0);
        ExpectLinesInOrder(s.Scan(9, bytes, 2), 9, bytes);
    }
}

// The preparation of the scanner library (control memory, odd/even list,
// bit modes) and a repeated scan with the quick set-up, colour, two cameras.
TEST(FacadeScan, ColourScanWithControlMemoryAndAQuickRepeat) {
    CapturedLog log(1);
    mgr_test::AllStandIns stages;
    mgr_test::CTestConf conf;
    mgr_test::Scanner scanner(2);
    // Built by hand instead of through FacadeScanner, because this scan needs two cameras, a
    // buffer three times as large and no added calculations. The order of the locals matters here
    // as well.
    Facade pipe(nullptr, 0, 0, &scanner.col, nullptr, eRegular, 0, &conf, false);
    ASSERT_EQ(pipe.SetBufferSize(600 * 32 * 3), 0);
    ASSERT_EQ(pipe.SetSetWindowSizes(60, 200), 0);
    ASSERT_EQ(pipe.Init(false, false, eCalcSSE2, false, 0), 0);
    ASSERT_EQ(pipe.WriteBitModeToUse({5, 24}), 0);
    mgr_test::Window w = mgr_test::Window().Dpi(600, 600).Width(1200).Length(300).Colour();
    w.bytes.resize(200, 0);
    ASSERT_EQ(pipe.SetWindowBuffer(w.bytes.data(), w.Size()), 0);
    ASSERT_EQ(pipe.SetupForScan(-1, pipral::eOE_None), 0);
    EXPECT_EQ(pipe.GetScanMode(), pipral::eColor);
    int bytes = 0;
    ASSERT_EQ(pipe.GetExpectedBytesPerLine(bytes), 0);
    // A width of 1200 at 600 dpi gives 600 pixels, and 24 bits make three bytes of each: 1800
    // bytes per line.
    EXPECT_EQ(bytes, 600 * 3);
    int offsets[2] = {}, lengths[2] = {};
    std::vector<unsigned char> ram(4096, 0);
    ASSERT_EQ(pipe.CalcControlRAMBuffer(2, offsets, lengths, ram.data(), static_cast<int>(ram.size()), false, false,
                                        false, pipral::eOE_None, 0, 1, nullptr),
              0);
    // One camera more than the scanner was built with is refused. The arrays have three entries,
    // so the call stays within them whatever it fills in.
    int moreOffsets[3] = {}, moreLengths[3] = {};
    EXPECT_EQ(pipe.CalcControlRAMBuffer(3, moreOffsets, moreLengths, ram.data(), static_cast<int>(ram.size()), false,
                                        false, false, pipral::eOE_None, 0, 1, nullptr),
              PipralErrorResult(1018));
    int count = 0;
    EXPECT_NE(pipe.GetBytesPerCamera(eInputEnd, count), nullptr);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(pipe.SetOddEvenPixels(pipral::eOE_None, nullptr, 0), 0);

    // Works as FacadeScanner::Scan does, but with one line per buffer and no stop notification;
    // the last-buffer mark alone ends the scan.
    auto scan = [&](int lines) {
        EXPECT_EQ(pipe.ResetBufferSystem(), 0);
        EXPECT_EQ(pipe.Start(0, false), 0);
        std::thread retriever([&] {
            for (int line = 0; line < lines;) {
                tBuffer* t = pipe.AllocateWriteBuffer();
                ASSERT_NE(t, nullptr);
                for (int k = 0; k < bytes; ++k) t->pData[k] = static_cast<unsigned char>(line * 7 + k);
                t->lNrUsed = bytes;
                t->bLastBuffer = ++line == lines;
                pipe.SubmitWriteBuffer();
            }
        });
        std::vector<unsigned char> out;
        for (;;) {
            tBuffer* b = pipe.AllocateReadBuffer(0);
            if (!b)
                break;
            const bool last = b->bLastBuffer;
            out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
            pipe.SubmitReadBuffer(b->lNrUsed, 0);
            if (last)
                break;
        }
        retriever.join();
        // The next command only after the pipeline is idle again.
        EXPECT_EQ(pipe.Stop(), 0);
        return out;
    };
    ExpectLinesInOrder(scan(12), 12, bytes);
    // The quick set-up reuses the window and settings of the scan before. Seven lines instead of
    // twelve would show any left over from the first scan.
    ASSERT_EQ(pipe.QuickSetupForScan(), 0);
    ExpectLinesInOrder(scan(7), 7, bytes);
    EXPECT_EQ(log.Count("NEW SCAN (QUICK) (1) *****"), 1u);
    tProcessedInfo first{}, last{};
    EXPECT_EQ(pipe.GetProcessedInfo(&first, &last), 0);
}

// With the ini switch on, every started scan leaves one row under the captions.
TEST(FacadeScan, EachScanLeavesARowInTheScanSettingsLog) {
    pipral::testing::IniFile ini("[LOGGING]\nLOG_SCANSETTINGS=1\n");
    CapturedLog log(0);
    const std::string path =
        (std::filesystem::path(GetPipralIniPath()).parent_path() / pipral::ScanSettingsFileName()).string();
    // Rows from an earlier run would upset the count of four below. Removing a file that is not
    // there is no error.
    std::filesystem::remove(path);
    {
        // The inner block destroys the pipeline before the file is read, so all its rows have been
        // written by then.
        FacadeScanner s({eGAM});
        for (uint8_t type : {0x00, 0xFC}) {
            ASSERT_EQ(s.SetWindow(mgr_test::DefaultWindow()), 0);
            ASSERT_EQ(s.pipe.SetupForScan(-1, pipral::eOE_None), 0);
            ExpectLinesInOrder(s.Scan(5, 300, 5, type), 5, 300);
        }
    }
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream cellStream(line);
        // Splits at commas and strips leading blanks only; a cell of nothing but blanks becomes
        // empty. A comma at the very end of a line adds no further cell.
        for (std::string cell; std::getline(cellStream, cell, ',');) {
            const size_t first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first));
        }
        rows.push_back(cells);
    }
    // Two caption rows, then one row per scan in the order they ran, which is why the loop below
    // looks at rows 2 and 3.
    ASSERT_EQ(rows.size(), 4u);
    for (int r : {2, 3}) {
        ASSERT_EQ(rows[r].size(), rows[0].size()) << r;
        EXPECT_EQ(rows[r][0], "scanScan");
        EXPECT_EQ(rows[r][4], "600");    // dpix
        EXPECT_EQ(rows[r][16], "Stitched");
        EXPECT_EQ(rows[r][52], "1");     // GAM
        EXPECT_EQ(rows[r][58], "300");   // ppl
        EXPECT_EQ(rows[r][60], "300");   // ppc0
    }
    EXPECT_EQ(rows[2][1], "0x00");
    EXPECT_EQ(rows[3][1], "0xFC");
    std::filesystem::remove(path);
}

}  // namespace

namespace {

// The bounded buffer forms: a read with nothing written gives up after its
// time on the platform clock; a whole scan through the bounded forms gives
// every line, as the blocking forms do.
TEST(FacadeScanWithin, AnEmptyPoolTimesOutAndAScanThroughTheBoundedFormsIsWhole) {
    CapturedLog log(1);
    FacadeScanner s({eGAM, eCFC});
    ASSERT_EQ(s.SetWindow(mgr_test::DefaultWindow()), 0);
    ASSERT_EQ(s.pipe.SetupForScan(-1, pipral::eOE_None), 0);
    int expected = 0;
    ASSERT_EQ(s.pipe.GetExpectedBytesPerLine(expected), 0);
    ASSERT_GT(expected, 0);
    ASSERT_EQ(s.pipe.ResetBufferSystem(), 0);
    ASSERT_EQ(s.pipe.Start(0, false), 0);
    {
        // No writer exists yet, so the read has to time out. On the manual clock, 250 ms from 5000
        // ends at 5250 without real waiting. The block gives the normal clock back before the
        // retriever starts.
        plat::ScopedManualClock manual(5000);
        EXPECT_EQ(s.pipe.AllocateReadBufferWithin(0, 250), nullptr);
        EXPECT_EQ(manual.clock().NowMs(), 5250u) << "the wait ran on the platform clock";
    }
    constexpr int kLines = 21;
    std::thread retriever([&] {
        int line = 0;
        while (line < kLines) {
            // Unlike the blocking form, null here can just mean that time ran out. The line number
            // has not moved, so trying again loses nothing.
            tBuffer* t = s.pipe.AllocateWriteBufferWithin(1000);
            if (!t)
                continue;
            int n = 0;
            for (; n < 4 && line < kLines; ++n, ++line)
                for (int k = 0; k < expected; ++k)
                    t->pData[n * expected + k] = static_cast<unsigned char>(line * 7 + k);
            t->lNrUsed = n * expected;
            t->bLastBuffer = line == kLines;
            s.pipe.SubmitWriteBuffer();
        }
        s.pipe.NotificationOfStopRequest(false);
    });
    std::vector<unsigned char> out;
    // Counts timeouts over the whole scan, not in a row. Sixty waits of 1000 ms bound the loop to
    // about a minute of empty waiting, and missing lines then fail the size check at the end.
    for (int empty = 0; empty < 60;) {
        tBuffer* b = s.pipe.AllocateReadBufferWithin(0, 1000);
        if (!b) {
            ++empty;
            continue;
        }
        const bool last = b->bLastBuffer;
        out.insert(out.end(), b->pData, b->pData + b->lNrUsed);
        s.pipe.SubmitReadBuffer(b->lNrUsed, 0);
        if (last)
            break;
    }
    retriever.join();
    EXPECT_EQ(s.pipe.Stop(), 0);
    ExpectLinesInOrder(out, kLines, expected);
}

}  // namespace
