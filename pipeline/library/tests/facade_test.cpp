// The facade's result codes on its error paths, its call lines, and the
// scanner library's log lines through it.
#include "pipeline/pipral_facade.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pipeline/base/host.h"
#include "pipeline/base/log.h"
#include "pipeline/library/pipral_library.h"
#include "pipeline/processing/work_thread.h"
#include "pipeline/split/splitter.h"
#include "pipral_test_support.h"

using Facade = pipral::CPipral;
using pipral::testing::CapturedLog;

namespace {

// The callback is a plain function with no room for a test's own object, so its texts go to one
// list for the whole process. It lives from first use to the end of the program and has no lock,
// so the tests must clear it and calls must not overlap.
std::vector<std::pair<int, std::string>>& Received() {
    static std::vector<std::pair<int, std::string>> texts;
    return texts;
}

int RecordingCallback(int handle, const char* text) {
    // The text is copied into a std::string, so the entry stays good after the caller's buffer is
    // gone. The pointer must not be null.
    Received().emplace_back(handle, text);
    return 0;
}

// A pipeline without scanner or Init, so it has no chain of calculations. That is what many of the
// error paths below depend on.
struct Pipeline {
    // Handle 7 comes back as the first argument of the callback, and the client log tests check
    // for it. The shared memory asked for is 1 MB.
    Facade pipe{&RecordingCallback, 7, 3, nullptr, nullptr, eRegular, 1 << 20, nullptr, false};
    // The body runs after pipe has been built, so texts sent during construction are dropped and a
    // test sees only those of its own calls.
    Pipeline() { Received().clear(); }
    // The injected fault is global. It is taken away here, before pipe itself is destroyed, so it
    // reaches neither the destructor nor the next test, even when an ASSERT left the test early.
    ~Pipeline() { pipral::internal::InjectFacadeFaultForTesting(nullptr); }
};

int Code(int number) { return PipralErrorResult(number); }

// Every guarded operation answers a failure inside with its own number and
// names itself in the log.
TEST(PipralFacade, EveryGuardedOperationAnswersAnErrorWithItsNumber) {
    // The name serves twice: it selects the operation that is to fail, and it must appear in the
    // log line. A renamed operation therefore needs its entry changed here too.
    struct Case {
        const char* name;
        int number;
        std::function<int(Facade&)> call;
    };
    // These are only places for the calls to read from or write to. They are captured by reference
    // and outlive the table; their values are not checked, since the injected fault decides each
    // result.
    int i = 0;
    bool b = false;
    uint8_t u = 0;
    int a = 0, c = 0;
    pipral::CImPar par;
    tProcessedInfo p1{}, p2{};
    tBitMode mode{2, 8};
    eEnableCalc enable[32];
    for (auto& e : enable) e = eFE;
    bool add[32] = {};
    unsigned char window[80] = {};
    int offsets[2] = {}, lengths[2] = {};
    unsigned char ram[64] = {};
    // The numbers are those of an unexpected failure inside the operation. Some operations use
    // another number for what they refuse themselves: ApplyMode gives 1031 here but 1030 for a
    // mode the scanner lacks, and WriteBitModeToUse 1067 against 1066. SetMinimumPadding and
    // GetMinimumPadding share 1041.
    const std::vector<Case> cases = {
        {"Init", 1004, [](Facade& p) { return p.Init(false, false, eCalcSSE2, false, 0); }},
        {"GetExpectedBytesPerLine", 1005, [&](Facade& p) { return p.GetExpectedBytesPerLine(i); }},
        {"GetCurrentScanParameters", 1006, [&](Facade& p) { return p.GetCurrentScanParameters(par); }},
        {"GetInputParameters", 1007, [&](Facade& p) { return p.GetInputParameters(par); }},
        {"GetOutputParameters", 1008, [&](Facade& p) { return p.GetOutputParameters(par); }},
        {"Start", 1009, [](Facade& p) { return p.Start(0, false); }},
        {"Stop", 1010, [](Facade& p) { return p.Stop(); }},
        {"IsIdle", 1011, [&](Facade& p) { return p.IsIdle(b); }},
        {"SetGammaBuffer", 1012, [&](Facade& p) { return p.SetGammaBuffer(ram, 64, ePrecision12Bit); }},
        {"SetBWPointBuffer", 1013, [&](Facade& p) { return p.SetBWPointBuffer(ram, 64); }},
        {"SetWindowBuffer", 1014, [&](Facade& p) { return p.SetWindowBuffer(window, 80); }},
        {"SetupForScan", 1015, [](Facade& p) { return p.SetupForScan(1, pipral::eOE_None); }},
        {"QuickSetupForScan", 1016, [](Facade& p) { return p.QuickSetupForScan(); }},
        {"SetOddEvenPixels", 1017, [&](Facade& p) { return p.SetOddEvenPixels(pipral::eOE_None, ram, 8); }},
        {"CalcControlRAMBuffer", 1018,
         [&](Facade& p) {
             return p.CalcControlRAMBuffer(2, offsets, lengths, ram, 64, false, false, false, pipral::eOE_None, 0, 1,
                                           nullptr);
         }},
        {"SetBufferSize", 1019, [](Facade& p) { return p.SetBufferSize(4096); }},
        {"GetBufferSize", 1020, [&](Facade& p) { return p.GetBufferSize(i); }},
        {"Notify", 1021, [](Facade& p) { return p.Notify(pipral::eCSCMatrix); }},
        {"StitchedImageRequested", 1022, [](Facade& p) { return p.StitchedImageRequested(true); }},
        {"GetStitchedImageRequested", 1023, [&](Facade& p) { return p.GetStitchedImageRequested(b); }},
        {"AllRealPixelsRequested", 1024, [](Facade& p) { return p.AllRealPixelsRequested(false); }},
        {"SetPermanent", 1025, [&](Facade& p) { return p.SetPermanent(enable); }},
        {"GetPermanent", 1026, [&](Facade& p) { return p.GetPermanent(enable); }},
        {"SetVolatile", 1027, [&](Facade& p) { return p.SetVolatile(enable); }},
        {"SetUseMode", 1028, [](Facade& p) { return p.SetUseMode(600); }},
        {"GetUseMode", 1029, [&](Facade& p) { return p.GetUseMode(i); }},
        {"ApplyMode", 1031, [&](Facade& p) { return p.ApplyMode(600, b); }},
        {"ApplyModeByIndex", 1033, [&](Facade& p) { return p.ApplyModeByIndex(0, b); }},
        {"RememberMode", 1034, [](Facade& p) { return p.RememberMode(); }},
        {"ReSetMode", 1035, [](Facade& p) { return p.ReSetMode(); }},
        {"AddCalculations", 1036, [&](Facade& p) { return p.AddCalculations(add); }},
        {"SetShowNonImagePixels", 1037, [](Facade& p) { return p.SetShowNonImagePixels(true); }},
        {"GetShowNonImagePixels", 1038, [&](Facade& p) { return p.GetShowNonImagePixels(b); }},
        {"SetPaddingAlignment", 1039, [](Facade& p) { return p.SetPaddingAlignment(pipral::ePadding0, pipral::eLeft, 4); }},
        {"GetPaddingAlignment", 1040, [&](Facade& p) { return p.GetPaddingAlignment(pipral::ePadding0, pipral::eLeft, i); }},
        {"SetMinimumPadding", 1041, [](Facade& p) { return p.SetMinimumPadding(pipral::ePadding0, pipral::eLeft, 4); }},
        {"GetMinimumPadding", 1041, [&](Facade& p) { return p.GetMinimumPadding(pipral::ePadding0, pipral::eLeft, i); }},
        {"SetMaxScanBufferLength", 1043, [](Facade& p) { return p.SetMaxScanBufferLength(10); }},
        {"GetMaxScanBufferLength", 1044, [&](Facade& p) { return p.GetMaxScanBufferLength(u); }},
        {"SetScanPhysicalWidthAndDpiAllowed", 1045, [](Facade& p) { return p.SetScanPhysicalWidthAndDpiAllowed(true); }},
        {"IsScanPhysicalWidthAndDpiAllowed", 1046, [&](Facade& p) { return p.IsScanPhysicalWidthAndDpiAllowed(b); }},
        {"Bypass", 1047, [](Facade& p) { return p.Bypass(true); }},
        {"ReadBitModeToUse", 1049, [&](Facade& p) { return p.ReadBitModeToUse(&mode); }},
        {"AddBitModeAvailable", 1050, [&](Facade& p) { return p.AddBitModeAvailable(mode); }},
        {"SetSetWindowSizes", 1051, [](Facade& p) { return p.SetSetWindowSizes(36, 80); }},
        {"GetSetWindowSizes", 1052, [&](Facade& p) { return p.GetSetWindowSizes(a, c); }},
        {"SetSpeedRequirement", 1053, [](Facade& p) { return p.SetSpeedRequirement(pipral::eColor, 600, 200); }},
        {"SetFilePath48BitTiff", 1054, [](Facade& p) { return p.SetFilePath48BitTiff(L"/tmp/x.tif"); }},
        {"SetFilePath48BitTiff_ICC", 1055, [](Facade& p) { return p.SetFilePath48BitTiff_ICC(L"x.icc"); }},
        {"SetFilePath48BitTiff_UseBifTiff", 1056, [](Facade& p) { return p.SetFilePath48BitTiff_UseBifTiff(true); }},
        {"GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline", 1057,
         [&](Facade& p) { return p.GetHasCalcThatNeedsToKnowNumberOfExposuresPerScanline(b); }},
        {"ScanBrailleBottomTurnOfTop", 1058, [](Facade& p) { return p.ScanBrailleBottomTurnOfTop(); }},
        {"ScanBrailleTopTurnOfBottom", 1059, [](Facade& p) { return p.ScanBrailleTopTurnOfBottom(); }},
        {"SetLiveStitchMode", 1060, [](Facade& p) { return p.SetLiveStitchMode(eLiveStitchOn); }},
        {"IsConverting", 1061, [](Facade& p) { return p.IsConverting(true); }},
        {"DoPerformanceTest", 1062, [](Facade& p) { return p.DoPerformanceTest(false, 1); }},
        {"GetProcessedInfo", 1063, [&](Facade& p) { return p.GetProcessedInfo(&p1, &p2); }},
        {"GetNrLinesLostInConversion", 1064, [&](Facade& p) { return p.GetNrLinesLostInConversion(i); }},
        {"ResetBufferSystem", 1065, [](Facade& p) { return p.ResetBufferSystem(); }},
        {"WriteBitModeToUse", 1067, [&](Facade& p) { return p.WriteBitModeToUse(mode); }},
        {"SetUseLiveAlignmentV2", 1083, [](Facade& p) { return p.SetUseLiveAlignmentV2(true); }},
    };
    for (const Case& k : cases) {
        // Log and pipeline are new for each case, so a count of one means this call alone. The log
        // is made first and so still captures while the pipeline is being destroyed.
        CapturedLog log(1);
        Pipeline pl;
        // The fault is set after construction, so that building the pipeline is not affected.
        pipral::internal::InjectFacadeFaultForTesting(k.name);
        EXPECT_EQ(k.call(pl.pipe), Code(k.number)) << k.name;
        EXPECT_EQ(log.Count(std::string("Caught ERROR in CPipral::") + k.name + "\n"), 1u) << k.name;
        // The exception report goes to the client too.
        EXPECT_FALSE(Received().empty()) << k.name;
    }
}

TEST(PipralFacade, GuardedOperationsWithOtherResultsAnswerNullMinusOneOrZero) {
    CapturedLog log(1);
    Pipeline pl;
    int count = 0;
    // The void operations have no result to compare, so their entries return true and the log line
    // is their real check. For the others the test is the value that stands for failure: -1, 0 or
    // null.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"GetScanMode", [&] { return pl.pipe.GetScanMode() == static_cast<pipral::eScanMode>(-1); }},
        {"GetExposuresPerLine", [&] { return pl.pipe.GetExposuresPerLine() == 0; }},
        {"GetBytesPerCamera", [&] { return pl.pipe.GetBytesPerCamera(eOutputEnd, count) == nullptr; }},
        {"GetScannerRef", [&] { return pl.pipe.GetScannerRef() == nullptr; }},
        {"GetLineMaskRef", [&] { return pl.pipe.GetLineMaskRef() == nullptr; }},
        {"AllocateWriteBuffer", [&] { return pl.pipe.AllocateWriteBuffer() == nullptr; }},
        {"AllocateReadBuffer", [&] { return pl.pipe.AllocateReadBuffer(0) == nullptr; }},
        {"SubmitWriteBuffer", [&] { pl.pipe.SubmitWriteBuffer(); return true; }},
        {"SubmitReadBuffer", [&] { pl.pipe.SubmitReadBuffer(0, 0); return true; }},
        {"SetFixedBlackValues", [&] { pl.pipe.SetFixedBlackValues(nullptr, 0); return true; }},
    };
    for (const auto& [name, call] : cases) {
        // Each injection replaces the one before, so a single pipeline serves all the cases; its
        // destructor removes the last.
        pipral::internal::InjectFacadeFaultForTesting(name);
        EXPECT_TRUE(call()) << name;
        EXPECT_EQ(log.Count(std::string("Caught ERROR in CPipral::") + name + "\n"), 1u) << name;
    }
}

// The errors the pipeline itself finds, before Init and with bad arguments;
// each leaves the pipeline usable.
TEST(PipralFacade, RealErrorPathsGiveTheirNumbers) {
    CapturedLog log(3);
    Pipeline pl;
    Facade& p = pl.pipe;
    // Odd starting values, to show what a refused call does to its output: value must still be -5
    // at the end, after three getters were refused.
    int value = -5;
    bool flag = true;
    tProcessedInfo first{}, last{};
    tBitMode mode{2, 8};
    eEnableCalc list[32];
    // The two list cases put a bad value in entry 3 and set it back to eFE before returning, so
    // the list is good again for whatever follows.
    for (auto& e : list) e = eFE;
    unsigned char ram[64] = {};
    int offsets[2] = {}, lengths[2] = {};
    // With isNumber set, expected is looked up through Code before the comparison; otherwise it is
    // the plain result, as for the calls that answer 0.
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;  // a number of the error table, or the plain result
        bool isNumber;
    };
    // The cases share one pipeline and their order counts. Init is refused first, so the ones
    // after it run without a chain. The bit mode cases build on each other, and the last leaves
    // {2, 8} in use for the read below.
    const std::vector<Case> cases = {
        {"Init with the plain calculation mode", [&] { return p.Init(false, false, eCalcNormal, false, 0); }, 1004, true},
        {"bytes per line without a chain", [&] { return p.GetExpectedBytesPerLine(value); }, 1005, true},
        {"set-up without a chain", [&] { return p.SetupForScan(1, pipral::eOE_None); }, 1015, true},
        {"odd/even type 3", [&] { return p.SetupForScan(1, static_cast<pipral::eOddEvenPixels>(3)); }, 1015, true},
        {"control RAM for no camera",
         [&] {
             return p.CalcControlRAMBuffer(0, offsets, lengths, ram, 64, false, false, false, pipral::eOE_None, 0, 1,
                                           nullptr);
         },
         1018, true},
        {"control RAM without buffer",
         [&] {
             // The length still says 64; the null pointer alone must be enough for the refusal.
             return p.CalcControlRAMBuffer(2, offsets, lengths, nullptr, 64, false, false, false, pipral::eOE_None, 0,
                                           1, nullptr);
         },
         1018, true},
        {"permanent value 4", [&] { list[3] = eCP; const int r = p.SetPermanent(list); list[3] = eFE; return r; }, 1025, true},
        {"volatile value 0", [&] { list[3] = eLV; const int r = p.SetVolatile(list); list[3] = eFE; return r; }, 1027, true},
        {"permanent without a list", [&] { return p.SetPermanent(nullptr); }, 1025, true},
        {"a mode the scanner lacks", [&] { return p.SetUseMode(1234); }, 1028, true},
        {"apply a mode the scanner lacks", [&] { return p.ApplyMode(1234, flag); }, 1030, true},
        {"padding side 2", [&] { return p.SetPaddingAlignment(pipral::ePadding0, static_cast<pipral::eSide>(2), 4); }, 1039, true},
        {"padding without a chain", [&] { return p.GetPaddingAlignment(pipral::ePadding1, pipral::eRight, value); }, 1040, true},
        {"minimum padding type 5", [&] { return p.SetMinimumPadding(static_cast<pipral::ePaddingType>(5), pipral::eLeft, 4); }, 1041, true},
        {"minimum padding without a chain", [&] { return p.GetMinimumPadding(pipral::ePadding0, pipral::eLeft, value); }, 1041, true},
        {"bypass without a chain", [&] { return p.Bypass(true); }, 1047, true},
        {"bit mode read without record", [&] { return p.ReadBitModeToUse(nullptr); }, 1048, true},
        {"bit mode read of scan mode 7", [&] { tBitMode m{7, 0}; return p.ReadBitModeToUse(&m); }, 1048, true},
        {"statistics without a chain", [&] { return p.GetProcessedInfo(&first, &last); }, 1063, true},
        {"reset without a chain", [&] { return p.ResetBufferSystem(); }, 1065, true},
        {"bit mode not available", [&] { return p.WriteBitModeToUse({2, 16}); }, 1066, true},
        {"available bit mode without a to-use entry",
         [&] {
             // Being available is not enough: {3, 8} has just been added, yet writing it is
             // refused because scan mode 3 has no entry among the modes to use.
             p.AddBitModeAvailable({3, 8});
             return p.WriteBitModeToUse({3, 8});
         },
         1066, true},
        {"idle without a chain", [&] { return p.IsIdle(flag); }, 0, false},
        {"bit mode available and to use", [&] { return p.WriteBitModeToUse(mode); }, 0, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.call(), k.isNumber ? Code(k.expected) : k.expected) << k.what;
    // The flag began as true, so this shows that it has not ended up false; it does not show which
    // call wrote it.
    EXPECT_TRUE(flag);  // IsIdle before Init
    EXPECT_EQ(value, -5);
    // The first field selects the scan mode and the second receives the answer. Starting at -1
    // proves that the 8 was written by the read; it comes from the {2, 8} accepted in the last
    // case.
    tBitMode read{2, -1};
    EXPECT_EQ(p.ReadBitModeToUse(&read), 0);
    EXPECT_EQ(read.NrBits, 8);
    // None of the refused set-ups may count as a scan.
    EXPECT_EQ(p.GetNrScans(), 0);
    EXPECT_NE(log.Text().find("Message:Undefined OddEvenPixelsType"), std::string::npos);
}

TEST(PipralFacade, OddEvenTypeIsRefusedAtEveryLogLevel) {
    // The odd/even type has to be checked whether or not anything is logged, so the same refusal
    // is wanted with logging off, low and high.
    for (int level : {0, 1, 3}) {
        CapturedLog log(level);
        Pipeline pl;
        // Makes sure that no injected fault is active, so the code comes from the facade's own
        // refusal.
        pipral::internal::InjectFacadeFaultForTesting(nullptr);
        EXPECT_EQ(pl.pipe.SetupForScan(1, static_cast<pipral::eOddEvenPixels>(3)), Code(1015)) << level;
        EXPECT_EQ(pl.pipe.GetNrScans(), 0) << level;
    }
}

// Each setting is read back through its getter first. The log is searched only at the end, for the
// lines that all these calls left together.
TEST(PipralFacade, SettingsKeepTheirValues) {
    CapturedLog log(3);
    Pipeline pl;
    Facade& p = pl.pipe;
    int minimum = 0, maximum = 0, size = 0;
    bool on = false;
    uint8_t length = 0;
    EXPECT_EQ(p.SetSetWindowSizes(36, 80), 0);
    EXPECT_EQ(p.GetSetWindowSizes(minimum, maximum), 0);
    EXPECT_EQ(minimum, 36);
    EXPECT_EQ(maximum, 80);
    EXPECT_EQ(p.SetBufferSize(123456), 0);
    EXPECT_EQ(p.GetBufferSize(size), 0);
    EXPECT_EQ(size, 123456);
    EXPECT_EQ(p.SetMaxScanBufferLength(12), 0);
    EXPECT_EQ(p.GetMaxScanBufferLength(length), 0);
    EXPECT_EQ(length, 12);
    // Read before anything has set it: a new pipeline starts with the stitched image requested.
    // Only then is it switched off and read again.
    EXPECT_EQ(p.GetStitchedImageRequested(on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(p.StitchedImageRequested(false), 0);
    EXPECT_EQ(p.GetStitchedImageRequested(on), 0);
    EXPECT_FALSE(on);
    EXPECT_EQ(p.SetShowNonImagePixels(true), 0);
    EXPECT_EQ(p.GetShowNonImagePixels(on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(p.SetScanPhysicalWidthAndDpiAllowed(true), 0);
    EXPECT_EQ(p.IsScanPhysicalWidthAndDpiAllowed(on), 0);
    EXPECT_TRUE(on);
    // The call is accepted and logged but changes nothing, so the getter still answers false. The
    // two lines at the end of the list below record the same.
    p.SetHighQualityMode(true);
    EXPECT_FALSE(p.GetHighQualityMode());
    // A null path is accepted as well.
    EXPECT_EQ(p.SetFilePath48BitTiff(nullptr), 0);
    EXPECT_STREQ(p.GetFilePath48BitTiff(), L"");

    const std::string text = log.Text();
    // Each line only has to occur somewhere; order and repetition are not checked. Switches are
    // written as 1 or 0, so StitchedImageRequested(false) ends in 0.
    for (const char* line :
         {"---CPipral( eRegular )::SetBufferSize---\n", "SetBufferSize, m_BufferSize : 123456\n",
          "m_MinSetWindowSize: 36, m_MaxSetWindowSize: 80\n", "SetMaxScanBufferLength: 12\n",
          "---CPipral( eRegular )::StitchedImageRequested : 0\n", "  SetShowNonImagePixels: 1\n",
          "SetScanPhysicalWidthAndDpiAllowed: 1\n",
          "---CPipral( eRegular )::SetHighQualityMode--- : 1, NOT YET SUPPORTED\n",
          "---CPipral( eRegular )::GetHighQualityMode---, NOT YET SUPPORTED\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(PipralFacade, ConstructionAndDeletionLines) {
    CapturedLog log(1);
    {
        // The size is given in bytes and logged in MB: 3 << 20 is 3145728 bytes, or 3 MB. The
        // third argument, 4, becomes the end of the manager's name, and eLight is logged as memory
        // mode 1.
        Facade p(&RecordingCallback, 12, 4, nullptr, nullptr, eLight, 3 << 20, nullptr, false);
        EXPECT_EQ(p.Manager().GetName(), std::string("VAD4"));
        // The argument selects the text: true writes the stop request line, false the line that
        // the scan is ready. Both are looked for below.
        p.NotificationOfStopRequest(true);
        p.NotificationOfStopRequest(false);
    }
    // The log is read after the block, because the deletion line is written only when the facade
    // is destroyed.
    const std::string text = log.Text();
    for (const char* line :
         {"---NEW SOFTWARE SCANNER INSTANCE--- (hScanner : 12)\n", "SharedMemorySizeToAllocate: 3 (MB)\n",
          "Pipral MemoryMode: 1  Shared memory size: 3 (MB)\n", "---CPipral( eLight )::NotificationOfStopRequest---\n",
          "    Stop getting data, there was a stop request\n", "    Stop getting data, scan is ready\n",
          "---DELETED SOFTWARE SCANNER INSTANCE---\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(PipralFacade, ANegativeSharedMemorySizeCountsAsNone) {
    CapturedLog log(1);
    // The negative size must neither show up in the log nor spoil the pipeline, which still
    // accepts a buffer size afterwards.
    Facade p(nullptr, 1, 1, nullptr, nullptr, eRegular, -5, nullptr, false);
    EXPECT_EQ(log.Count("SharedMemorySizeToAllocate: 0 (MB)\n"), 1u);
    EXPECT_EQ(p.SetBufferSize(1024), 0);
}

TEST(PipralFacade, StartSetsTheSplittersWholeCycleFlag) {
    CapturedLog log(0);
    Pipeline pl;
    // The cases run in order on one flag. A case expecting false follows one expecting true, so
    // Start has to write the flag each time and not only switch it on. 0xFC and 0xFD switch it on
    // by themselves, 0xF8 just below does not, and with whole set even 0x00 does.
    struct Case {
        uint8_t byte;
        bool whole;
        bool expected;
    } cases[] = {{0xFC, false, true}, {0x00, false, false}, {0xFD, false, true},
                 {0xF8, false, false}, {0x00, true, true},  {0xE0, false, false}};
    for (const Case& c : cases) {
        // There is no chain, so the result of Start is left unchecked; only the flag matters here.
        pl.pipe.Start(c.byte, c.whole);
        // The flag is static in the splitter and is read without an object. The cast makes gtest
        // print the byte as a number and not as a character.
        EXPECT_EQ(CCalcSplitter::WholeCycle(), c.expected) << int(c.byte);
    }
}

// Runs the body at once on the caller's thread instead of starting one. The test below only
// compares its address.
void StartOnThisThread(const char*, int, int, void (*body)(void*), void* argument) { body(argument); }

TEST(PipralFacade, SetCallBacksInstallsTheHostThreadStarterForTheProcess) {
    // The braces set all the other members to zero, so the thread starter is the only callback
    // given.
    tCallbacks callbacks{};
    callbacks.startThread = &StartOnThisThread;
    Facade::SetCallBacks(callbacks);
    EXPECT_EQ(CWorkThread::HostThreadStarter(), &StartOnThisThread);
    // The starter holds for the whole process. An empty record takes it out again; without this,
    // later tests would get their threads from the function above.
    Facade::SetCallBacks(tCallbacks{});
    EXPECT_EQ(CWorkThread::HostThreadStarter(), nullptr);
}

// ---------------------------------------------------------------- client log lines

TEST(PipralClientLog, EveryFormWritesItsLineAndCallbackText) {
    // The same call is checked at both ends: line is what the main log gets, with its frame, and
    // client is the bare text handed to the callback.
    struct Case {
        std::function<void(Facade&)> call;
        const char* line;
        const char* client;
    };
    // The two texts are not built alike. For int and long the client gets a colon between name and
    // number (count : 42) while the log has a blank; char, double and bool have the blank in both.
    // 5000000000 is beyond 32 bits and so shows that the long is not cut, and 2.0 / 3.0 is rounded
    // to six decimals.
    const std::vector<Case> cases = {
        {[](Facade& p) { p.Log(2, true, "plain"); }, "###    QLNLOWLEVEL logs: plain   ###", "plain\n"},
        {[](Facade& p) { p.Log(true, "two"); }, "###    QLNLOWLEVEL logs: two   ###", "two\n"},
        {[](Facade& p) { p.Log(true, "a", "b"); }, "###    QLNLOWLEVEL logs: a b   ###", "a b\n"},
        {[](Facade& p) { p.Log(true, "a", "b", "c"); }, "###    QLNLOWLEVEL logs: a b c   ###", "a b c\n"},
        {[](Facade& p) { p.Log(true, "count", 42); }, "###    QLNLOWLEVEL logs: count 42   ###", "count : 42\n"},
        {[](Facade& p) { p.Log(true, "big", 5000000000L); }, "###    QLNLOWLEVEL logs: big 5000000000   ###",
         "big : 5000000000\n"},
        {[](Facade& p) { p.Log(true, "char", 'x'); }, "###    QLNLOWLEVEL logs: char x   ###", "char x\n"},
        {[](Facade& p) { p.Log(true, "ratio", 2.0 / 3.0); }, "###    QLNLOWLEVEL logs: ratio 0.666667   ###",
         "ratio 0.666667\n"},
        {[](Facade& p) { p.Log(true, "flag", true); }, "###    QLNLOWLEVEL logs: flag 1   ###", "flag 1\n"},
    };
    for (const Case& c : cases) {
        // Level 2 is needed because the forms without a level argument write nothing at level 1,
        // as the next test shows. A new pipeline for each case also empties the received texts, so
        // exactly one is expected.
        CapturedLog log(2);
        Pipeline pl;
        c.call(pl.pipe);
        EXPECT_EQ(log.Count(std::string(c.line) + "\n"), 1u) << c.line;
        ASSERT_EQ(Received().size(), 1u) << c.line;
        // This is the handle that Pipeline passed to its constructor.
        EXPECT_EQ(Received()[0].first, 7);
        EXPECT_EQ(Received()[0].second, c.client);
    }
}

TEST(PipralClientLog, LevelsAndTheCallbackSwitch) {
    CapturedLog log(1);
    Pipeline pl;
    // Only this form names its own level, 1, and so gets through. The two calls after it count as
    // level 2 and are left out of the log.
    pl.pipe.Log(1, false, "level one");
    pl.pipe.Log(false, "needs", "two");
    pl.pipe.Log(false, "number", 3);
    EXPECT_EQ(log.Count("QLNLOWLEVEL logs: level one   ###"), 1u);
    EXPECT_EQ(log.Count("needs two"), 0u);
    // All three calls passed false for the callback, so the client has heard nothing, not even the
    // line that was logged.
    EXPECT_TRUE(Received().empty());
    // The client gets its text whatever the log level.
    pl.pipe.Log(true, "needs", "two");
    EXPECT_EQ(log.Count("needs two"), 0u);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_TRUE(pl.pipe.HasLogging());
    // HasLogging looks at the global level at the moment of the call, so changing it under a
    // living pipeline takes effect at once.
    g_LogLevel = 0;
    EXPECT_FALSE(pl.pipe.HasLogging());
}

TEST(PipralClientLog, WithoutACallbackNothingIsCalled) {
    CapturedLog log(2);
    Facade p(nullptr, 1, 1, nullptr, nullptr, eRegular, 0, nullptr, false);
    // This test does not use Pipeline, which would empty the list, so texts from earlier tests
    // have to be dropped by hand.
    Received().clear();
    p.Log(true, "nobody listens");
    EXPECT_TRUE(Received().empty());
    // The missing callback must not hold back the main log.
    EXPECT_EQ(log.Count("nobody listens"), 1u);
}

TEST(PipralClientLog, TheLastConstructedPipelineReceivesTheTextsOfBoth) {
    CapturedLog log(2);
    Facade first(&RecordingCallback, 1, 1, nullptr, nullptr, eRegular, 0, nullptr, false);
    Facade second(&RecordingCallback, 2, 2, nullptr, nullptr, eRegular, 0, nullptr, false);
    // Cleared only after both are built, so that the texts of the constructions do not count among
    // the two expected.
    Received().clear();
    first.Log(true, "from first");
    second.Log(true, "from second");
    ASSERT_EQ(Received().size(), 2u);
    // Callback and handle are kept once for the process, and the second constructor replaced those
    // of the first. So even the text logged through first arrives with handle 2.
    EXPECT_EQ(Received()[0].first, 2);
    EXPECT_EQ(Received()[1].first, 2);
}

TEST(PipralClientLog, LocationTextAndExternalLines) {
    CapturedLog log(2);
    Pipeline pl;
    // The location is taken once and used both for the call and for the expected text, so the test
    // keeps working when lines above it move.
    const pipral::tSourceLocation here = pipral::tSourceLocation::current();
    pl.pipe.LogWithLocation(true, "located", here);
    // The form is file(line:column), the function in back quotes, a dash and then the text. Log
    // and client both get all of it.
    const std::string filled = std::string(here.file_name()) + "(" + std::to_string(here.line()) + ":" +
                               std::to_string(here.column()) + ") `" + here.function_name() + "` - located";
    EXPECT_EQ(log.Count("###    QLNLOWLEVEL logs: " + filled + "   ###\n"), 1u);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].second, filled + "\n");

    // The two calls frame their text differently, so each is looked for with its own complete
    // line.
    pl.pipe.ExternalLog("outside");
    pl.pipe.LogText("marker");
    EXPECT_EQ(log.Count("--------------------- External log: outside   ---------------------\n"), 1u);
    EXPECT_EQ(log.Count("--- External log: marker ---\n"), 1u);
}

TEST(PipralClientLog, LogTextWithLoggingOffAndNoSettingsFileWritesNothing) {
    // Level 0 switches logging off. At level 2, in the test above, the same two calls do write
    // their lines.
    CapturedLog log(0);
    Pipeline pl;
    pl.pipe.LogText("silent");
    pl.pipe.ExternalLog("silent");
    EXPECT_EQ(log.Text(), "");
}

}  // namespace

namespace {

// The scanner library's interface maps onto the facade.
TEST(PipralLibraryObject, CreatePipralGivesTheFacadeBehindTheClientInterface) {
    CapturedLog log(0);
    IPipralLibrary& lib = pipral::ThePipralLibrary();
    // The caller owns the object it gets. The global CPipral is the client's interface, while
    // Facade is the class of the same name in namespace pipral.
    std::unique_ptr<::CPipral> pipe(
        lib.CreatePipral(&RecordingCallback, 4, 9, nullptr, nullptr, eRegular, 1 << 20, nullptr, false));
    // Points into the object that pipe owns, so it must not be deleted or used after pipe is gone.
    // With it the test can check on one side what was done on the other.
    Facade* facade = pipral::FacadeOf(pipe.get());
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->Manager().GetName(), std::string("VAD9"));
    // The interface hands these out as void pointers, hence the casts before comparing.
    EXPECT_EQ(pipe->GetScannerRef(), static_cast<void*>(facade->GetScannerRef()));
    EXPECT_EQ(pipe->GetLineMaskRef(), static_cast<void*>(facade->GetLineMaskRef()));
    EXPECT_EQ(pipe->SetSetWindowSizes(36, 80), 0);
    int minimum = 0, maximum = 0;
    pipe->GetSetWindowSizes(minimum, maximum);
    EXPECT_EQ(minimum, 36);
    EXPECT_EQ(maximum, 80);
    // The length is kept in a uint8_t, where 300 would turn into 44. The interface has to refuse
    // it before it is narrowed; 200 fits and is read back through the facade.
    EXPECT_EQ(pipe->SetMaxScanBufferLength(300), Code(1043));
    EXPECT_EQ(pipe->SetMaxScanBufferLength(200), 0);
    uint8_t length = 0;
    facade->GetMaxScanBufferLength(length);
    EXPECT_EQ(length, 200);
    // Sent through the interface and checked in the manager behind the facade, which shows that it
    // got all the way through.
    pipe->Notify(pipral::eStitchValues);
    EXPECT_TRUE(facade->Manager().GetNotificationFlag(pipral::eStitchValues));
    // Without a chain the padding getters answer their error; the interface gives 0.
    EXPECT_EQ(pipe->GetPaddingAlignment(0, 0), 0);
    // The setter passes its error on, unlike the getter above. Side 3 is refused, as side 2 is in
    // the facade's own test.
    EXPECT_EQ(pipe->SetPaddingAlignment(0, 3, 4), Code(1039));
    EXPECT_TRUE(pipe->IsIdle());
    bool add[40] = {};
    add[39] = true;  // beyond the 32 stage kinds: ignored
    EXPECT_EQ(pipe->AddCalculations(add, 40), 0);
    // A missing list is an error even though the count is a valid one; entries beyond the known
    // kinds are not.
    EXPECT_EQ(pipe->AddCalculations(nullptr, 32), Code(1036));
    ::CPipral* other = nullptr;
    // A null interface pointer gives a null facade and not a failure, so callers can test the
    // result.
    EXPECT_EQ(pipral::FacadeOf(other), nullptr);
    // The driver's set window, sends and writes reach the facade: before
    // Init each answers the facade's own code, not the interface's refusal.
    uint8_t window[80] = {};
    // The same window is sent both ways and the answers compared, so the test does not depend on
    // which code the facade gives here.
    EXPECT_EQ(pipe->SetWindowBuffer(window, 80), facade->SetWindowBuffer(window, 80));
    EXPECT_NE(pipe->SetWindowBuffer(window, 80), -115);
    EXPECT_EQ(pipe->SetGammaBuffer(nullptr, 0, 0), 0);
    EXPECT_EQ(pipe->StitchedImageRequested(true), facade->StitchedImageRequested(true));
    // The interface takes a plain number where the facade has an enum; 1 has to mean
    // eLiveStitchOn.
    EXPECT_EQ(pipe->SetLiveStitchMode(1), facade->SetLiveStitchMode(eLiveStitchOn));
}

// The scanner library's guards report an exception they caught through the
// library object: the report's line in the main log, its text to the client's
// log callback (the pipeline constructed last decides which), error 1068.
TEST(PipralLibraryObject, TheExceptionReportReachesTheLogAndTheCallback) {
    CapturedLog log(1);
    IPipralLibrary& lib = pipral::ThePipralLibrary();
    std::unique_ptr<::CPipral> pipe(
        lib.CreatePipral(&RecordingCallback, 4, 9, nullptr, nullptr, eRegular, 1 << 20, nullptr, false));
    // Dropped after construction, so that the report is the only text left to count.
    Received().clear();
    // The code is the one Windows compilers use for a C++ exception. It is logged both as a signed
    // number and in hex: 0xE06D7363 is 3765269347, and less 4294967296 that gives -529697949.
    EXPECT_EQ(lib.Eval_Exception(kCppExceptionCode), Code(1068));
    // The first text alone, then within the second.
    EXPECT_EQ(log.Count("Error caught software scanner.\n\tn_except: -529697949 = 0xE06D7363"), 2u) << log.Text();
    EXPECT_EQ(log.Count("Error message : Error caught software scanner."), 1u) << log.Text();
    // The log has the first text twice, but the client is called just once, with the full message
    // that contains it.
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].first, 4);  // the scanner the pipeline was made for
    EXPECT_NE(Received()[0].second.find("Error message : Error caught software scanner."), std::string::npos);
}

}  // namespace
