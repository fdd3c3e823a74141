/*
 * Checks the processor queries, build number parsing, exception reporting, library start and the
 * guard around operations. Settings come from an IniFile and log output goes to a CapturedLog,
 * both living for one scope, so a test makes its call and then counts texts in the log file. The
 * log callback and the open flag belong to the process instead, so the tests that use them clear
 * them by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "errors/ErrorTables.h"
#include "pipeline/base/host.h"
#include "pipral_test_support.h"

using pipral::testing::CapturedLog;
using pipral::testing::IniFile;

// The mapping does not simply climb with the flags: none at all gives eCalcSSE2, while MMX alone
// gives eCalcNormal. SSE3 on top of SSE2 changes nothing.
TEST(PipralHost, CalcModeFromFeatureFlags) {
    struct Case {
        unsigned flags;
        eCalcMode mode;
    } cases[] = {
        {0, eCalcSSE2},
        {kCpuMMX, eCalcNormal},
        {kCpuMMX | kCpuSSE, eCalcNormal},
        {kCpuMMX | kCpuSSE | kCpuSSE2, eCalcSSE2},
        {kCpuMMX | kCpuSSE | kCpuSSE2 | kCpuSSE3, eCalcSSE2},
        {kCpuMMX | kCpuSSE | kCpuSSE2 | kCpuSSE3 | kCpuSSE41 | kCpuSSE42, eCalcSSE41},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalcModeFromFeatureFlags(c.flags), c.mode) << c.flags;
}

TEST(PipralHost, ThisMachineHasSse2AndAtLeastOneProcessor) {
    const unsigned flags = GetCpuFeatureFlags();
    EXPECT_TRUE(flags & kCpuSSE2);
    CapturedLog log(3);
    eCalcMode mode = eCalcNormal;
    int n = 0;
    GetHostInfo(mode, n);
    // Relies on the numeric order of the modes, 0 to 2 as the log text below lists them.
    EXPECT_GE(mode, eCalcSSE2);
    EXPECT_GE(n, 1);
    char feature[32];
    std::snprintf(feature, sizeof feature, "CPU feature: %04x", flags);
    EXPECT_EQ(log.Count(feature), 1u);
    EXPECT_EQ(log.Count("Calcmode is : " + std::to_string(mode) + " (0=Normal, 1=SSE2, 2=SSE41)"), 1u);
    EXPECT_EQ(log.Count("Number of processors on pc : " + std::to_string(n)), 1u);
}

// One processor stays 1; the larger counts tested are tripled, 2 to 6 and 4 to 12.
TEST(PipralHost, PracticalProcessors) {
    EXPECT_EQ(PracticalProcessorsFor(1), 1);
    EXPECT_EQ(PracticalProcessorsFor(4), 12);
    EXPECT_EQ(PracticalProcessorsFor(2), 6);
}

TEST(PipralHost, IniOverrulesTheProcessorCount) {
    {
        IniFile ini("[HOST]\nOVERRULE_NR_PROCESSORS=1\nNUMBEROFPROCESSORS=2\n");
        CapturedLog log(3);
        // The overruling count is taken as it stands: passing 2 through PracticalProcessorsFor
        // would give 6.
        EXPECT_EQ(GetNrPracticalProcessors(), 2);
        EXPECT_EQ(log.Count("m_NrProcessors after read ini-file: 2"), 1u);
    }
    {
        IniFile ini("[HOST]\nOVERRULE_NR_PROCESSORS=0\nNUMBEROFPROCESSORS=2\n");
        eCalcMode mode;
        int n;
        GetHostInfo(mode, n);
        EXPECT_EQ(GetNrPracticalProcessors(), PracticalProcessorsFor(n));
    }
}

// Leading digits count and the rest is ignored. Empty text gives -1, text without leading digits
// 0, and a number too large for an int stops at the maximum.
TEST(PipralHost, BuildNumberFromText) {
    EXPECT_EQ(BuildNrFromText("1234abc"), 1234);
    EXPECT_EQ(BuildNrFromText(""), -1);
    EXPECT_EQ(BuildNrFromText("x12"), 0);
    EXPECT_EQ(BuildNrFromText("99999999999"), 0x7FFFFFFF);
    EXPECT_EQ(ReadBuildNr(), -1);  // no installed product in the test root
}

namespace {
// Callback is a plain function without an object, so what it receives is kept here.
int g_calls = 0;
int g_handle = 0;
std::string g_text;
int Callback(int handle, const char* text) {
    ++g_calls;
    g_handle = handle;
    g_text = text;
    return 0;
}
}  // namespace

TEST(PipralHost, ExceptionReportNamesTheCodeAndReachesTheCallback) {
    CapturedLog log(1);
    SetPipralLogCallback(&Callback, 17);
    g_calls = 0;
    // -1073741819 is 0xC0000005 read as a signed int.
    const int result = Eval_Exception(-1073741819);
    const QlnErrorEntry* entry = qln::errors::FindErrorEntry(LibraryErrorTable(), 1068);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(result), qln::errors::EntryCode(qln::errors::kModuleScannerApi, *entry));
    EXPECT_EQ(qln::errors::NumberOf(static_cast<uint32_t>(result)), 1068);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_handle, 17);
    EXPECT_NE(g_text.find("n_except: -1073741819 = STATUS_ACCESS_VIOLATION"), std::string::npos);
    // rfind with position 0 can match at the start alone, so this tests the beginning of the text.
    EXPECT_EQ(g_text.rfind("\nError in software scanner\n\tError on line : ", 0), 0u);
    EXPECT_EQ(log.Count("Error caught software scanner.\n\tn_except: -1073741819 = STATUS_ACCESS_VIOLATION"), 2u);
    SetPipralLogCallback(nullptr, 0);
    EXPECT_STREQ(ExceptionCodeName(static_cast<int>(0xE06D7363u)), "0xE06D7363");
    EXPECT_STREQ(ExceptionCodeName(0x12345), "non-handled error");
    EXPECT_STREQ(ExceptionCodeName(static_cast<int>(0xC00000FDu)), "STATUS_STACK_OVERFLOW");
    EXPECT_FALSE(CallPipralLogCallback("nobody listens"));
}

TEST(PipralHost, OpenPipralLibWorksOnce) {
    pipral::internal::ResetOpenFlagForTesting();
    // Created before the log, because its constructor also triggers the "is active" warning, which
    // would make the count below 2.
    IniFile ini("[LOGGING]\nLOG_LEVEL=1\n");
    CapturedLog log(1);
    EXPECT_TRUE(OpenPipralLib());
    EXPECT_TRUE(OpenPipralLib());
    EXPECT_EQ(log.Count("OpenPipralLib called"), 1u);
    EXPECT_EQ(log.Count("is active ... be aware !"), 1u);
}

TEST(PipralHost, SecondsHaveMilliseconds) {
    const double a = GetNrSeconds();
    EXPECT_GT(a, 1.7e9);
    // The fraction in milliseconds must be nearly whole. A double of this size has steps of about
    // 0.00024 ms, hence the tolerance of 0.001.
    const double frac = (a - static_cast<double>(static_cast<int64_t>(a))) * 1000.0;
    EXPECT_NEAR(frac, static_cast<double>(static_cast<int64_t>(frac + 0.5)), 1e-3);
}

TEST(PipralHost, GuardTurnsExceptionsIntoTheReportAndTheOperationsCode) {
    CapturedLog log(1);
    EXPECT_EQ(PipralGuarded(-5, [] { return 7; }), 7);
    EXPECT_EQ(PipralGuarded(-5, []() -> int { throw CPipralError("broken"); }), -5);
    EXPECT_EQ(PipralGuarded(-6, []() -> int { throw std::runtime_error("other"); }), -6);
    EXPECT_EQ(log.Count("n_except: -529697949 = 0xE06D7363"), 4u);  // two reports, two lines each
}
