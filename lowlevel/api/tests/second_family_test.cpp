// The second family: caller marks, callbacks, switches, the flash base, the
// table dump and the internal entries' particular rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "QlnLowLevel.h"
#include "api/internal_entries.h"
#include "api/pipeline_driver.h"
#include "api_test_support.h"
#include "core/reservation_storage.h"
#include "lowlevel/settings/lib_thread.h"

namespace qln::lowlevel::apitest {
namespace {

// The library stays open from the first case to the single close at the end, so the marks are also
// checked on repeated opens.
TEST(ApiSecondFamily, OnlyTheExactCallerTextsSetTheMarks) {
    ApiRig rig;
    struct Case {
        const char* text;
        bool testSuite;
    };
    const std::string longText(300, 'Q');
    const std::string lower = "qln test suite, calibration, diagnostics";
    // Near misses of the accepted text: one differs in its letter case, one has a blank added, and
    // one is 300 characters long. A comparison that ignores case or looks only at the beginning
    // would fail here.
    const std::string longer = std::string(QLN_CALLER_TEST_SUITE) + " ";
    const Case cases[] = {{nullptr, false},       {QLN_CALLER_TEST_SUITE, true}, {lower.c_str(), false},
                          {longer.c_str(), false}, {longText.c_str(), false},     {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        // The mark starts as the opposite of what is expected, so the call must really write it.
        // That checks both directions: the right text sets it, and any other text in the table
        // clears a mark that was set.
        g_bScanOpenLib2 = !c.testSuite;
        EXPECT_EQ(scanOpenLib2(c.text), 0);
        EXPECT_EQ(g_bScanOpenLib2.load(), c.testSuite);
    }
    EXPECT_FALSE(g_bApplicationInControl.load());
    EXPECT_EQ(scanOpenLib2(QLN_CALLER_SCANNING_APPLICATION), 0);
    EXPECT_TRUE(g_bApplicationInControl.load());
    EXPECT_EQ(scanOpenLib2(nullptr), 0);
    EXPECT_TRUE(g_bApplicationInControl.load()) << "never cleared while loaded";
    // Sets the mark again, since the null text before it has cleared it and the close would
    // otherwise have nothing to clear. One close is enough although nine opens came before it.
    EXPECT_EQ(scanOpenLib2(QLN_CALLER_TEST_SUITE), 0);
    EXPECT_EQ(scanCloseLib(), 0);
    EXPECT_FALSE(g_bScanOpenLib2.load()) << "every close clears it";
}

// Never run; the test only compares its address.
void HostThreadStart(const char*, int, int, void (*)(void*), void*) {}

TEST(ApiSecondFamily, CallbackTextsAreCutAndTheThreadCallbackIsStored) {
    ApiRig rig;
    const std::string longText(250, 'x');
    tCallbacks cb{};
    cb.startThread = &HostThreadStart;
    cb.text1 = longText.c_str();
    cb.text2 = "second";
    EXPECT_EQ(setCallBacks(cb), 0);
    // Of 250 characters the first 199 are kept.
    EXPECT_EQ(std::string(api::CallbackText(0)), std::string(199, 'x'));
    EXPECT_EQ(std::string(api::CallbackText(1)), "second");
    EXPECT_EQ(GetThreadCallback(), &HostThreadStart);
    // A null text replaces the stored one by an empty text; it does not leave the 199 characters
    // in place.
    cb.text1 = nullptr;
    cb.text2 = nullptr;
    cb.startThread = nullptr;
    EXPECT_EQ(setCallBacks(cb), 0);
    EXPECT_EQ(std::string(api::CallbackText(0)), "");
}

// Null, empty, missing and overlong paths are refused with the same code, and a refusal must not
// touch the stored base. That is why the valid folder is set before the last two refusals.
TEST(ApiSecondFamily, FlashOnDiscBaseMustExist) {
    ApiRig rig;
    const std::string existing = rig.root().sub("flashbase");
    std::filesystem::create_directories(existing);
    EXPECT_EQ(setFlashOnDiscBase(0, nullptr), -100);
    EXPECT_EQ(setFlashOnDiscBase(0, ""), -100);
    EXPECT_EQ(setFlashOnDiscBase(7, existing.c_str()), 0);
    EXPECT_EQ(api::FlashOnDiscBase(), std::filesystem::path(existing));
    EXPECT_EQ(setFlashOnDiscBase(0, rig.root().sub("missing").c_str()), -100);
    const std::string huge(5000, 'a');
    EXPECT_EQ(setFlashOnDiscBase(0, huge.c_str()), -100);
    EXPECT_EQ(api::FlashOnDiscBase(), std::filesystem::path(existing)) << "a refused folder keeps the old one";
}

// The untouched switch is -1 and counts as on, so processing runs unless it was turned off. Values
// other than 0 are stored as 1: 5 reads back as 1.
TEST(ApiSecondFamily, DataProcessingSwitch) {
    ApiRig rig;
    EXPECT_EQ(api::DataProcessingSwitch(), -1);
    EXPECT_TRUE(api::DataProcessingOn());
    EXPECT_EQ(scanApplyDataProcessing(0), 0);
    EXPECT_FALSE(api::DataProcessingOn());
    EXPECT_EQ(scanApplyDataProcessing(5), 0);
    EXPECT_EQ(api::DataProcessingSwitch(), 1);
}

TEST(ApiSecondFamily, DumpGlobalTableWritesTheTable) {
    ApiRig rig;
    char buffer[2000] = {};
    EXPECT_TRUE(DumpGlobalTable(buffer, sizeof buffer));
    // The search is bounded by the buffer, so a missing end mark could not lead it past the array.
    EXPECT_GT(strnlen(buffer, sizeof buffer), 0u);
    // A null buffer with a length and a real buffer without one are refused separately.
    EXPECT_FALSE(DumpGlobalTable(nullptr, 10));
    EXPECT_FALSE(DumpGlobalTable(buffer, 0));
}

class ForcedFamilyLibrary final : public IPipralLibrary {
public:
    void OpenPipralLib() override { ++opens; }
    CPipral* CreatePipral(PipralLogCallback, int, int, void*, void*, eMemoryMode, uint32_t, CConfMgr*, bool) override {
        return nullptr;
    }
    void SetCallBacks(tCallbacks) override {}
    void GetHostInfo(int& calcMode, int& value) override { calcMode = value = 1; }
    void CheckHeap() override {}
    int ForcedVadFamily() override { return 3; }
    void Log(bool, const char*) override {}
    int opens = 0;
};

TEST(ApiSecondFamily, ForcedFamilyReplacesByte128OfLongPagesC1) {
    ApiRig rig;
    ForcedFamilyLibrary lib;
    SetPipralLibrary(&lib);
    ASSERT_EQ(scanOpenLib(), 0);
    EXPECT_EQ(lib.opens, 1);
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    // One answer for each of the two calls that follow: the first goes through local number 1, the
    // second through handle 100. Both ways must have the byte replaced.
    rig.usb()->Push({.op = "InquiryPage", .data = PageC1(1, 42)});
    rig.usb()->Push({.op = "InquiryPage", .data = PageC1(1, 42)});
    std::vector<uint8_t> page(255, 0);
    EXPECT_EQ(INTERNAL_scanInquiryPage(1, page.data(), 255, 0xC1), 0);
    EXPECT_EQ(page[128], 3);
    std::vector<uint8_t> shortPage(255, 0);
    // 129 is the shortest length that still contains byte 128, because the bytes count from 0.
    EXPECT_EQ(INTERNAL_scanInquiryPage(100, shortPage.data(), 129, 0xC1), 0);
    EXPECT_EQ(shortPage[128], 3);
    // With length 128 the last byte asked for is 127. The 0xEE filling shows whether anything was
    // written behind it.
    std::vector<uint8_t> page128(255, 0xEE);
    rig.usb()->Push({.op = "InquiryPage", .data = PageC1(1, 42)});
    EXPECT_EQ(INTERNAL_scanInquiryPage(1, page128.data(), 128, 0xC1), 0);
    EXPECT_EQ(page128[128], 0xEE) << "not touched beyond the requested length";
    SetPipralLibrary(nullptr);
}

TEST(ApiSecondFamily, InternalReleaseOfAUnitThatIsNotHeld) {
    ApiRig rig;
    ASSERT_EQ(scanOpenLib(), 0);
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    // With the second argument true, a unit that is not held counts as released; with false the
    // same call gives -115.
    EXPECT_EQ(INTERNAL_scanReleaseUnit(100, true, g_dwMyProcessId.load()), 0);
    EXPECT_EQ(INTERNAL_scanReleaseUnit(100, false, g_dwMyProcessId.load()), -115);
    EXPECT_EQ(rig.usb()->CallCount("ReleaseUnit"), 0) << "the scanner is not asked";
    EXPECT_EQ(INTERNAL_scanReserveUnit(5, 1), -115) << "a local number is no API handle";
    EXPECT_EQ(INTERNAL_scanReserveUnit(100, 1), 0);
    EXPECT_EQ(rig.usb()->CallCount("ReserveUnit"), 1);
    EXPECT_EQ(INTERNAL_scanReserveUnit(100, 1), 0) << "already held: the scanner is not asked again";
    EXPECT_EQ(rig.usb()->CallCount("ReserveUnit"), 1);
    EXPECT_EQ(INTERNAL_scanReleaseUnit(100, false, g_dwMyProcessId.load()), 0);
    EXPECT_EQ(rig.usb()->CallCount("ReleaseUnit"), 1);
}

// The scanner knows only the machine's key: while it still holds the unit,
// the storage slot must keep other processes of this machine from reserving,
// or their fresh reservation would be undone by the late RELEASE UNIT.
TEST(ApiSecondFamily, InternalReleaseKeepsTheSlotUntilTheScannerHasReleased) {
    ApiRig rig;
    ASSERT_EQ(scanOpenLib(), 0);
    ScriptPreparation(*rig.usb(), 0, 0);
    ASSERT_EQ(scanOpenScanner(100), 0);
    ASSERT_EQ(INTERNAL_scanReserveUnit(100, 1), 0);
    const uint32_t me = g_dwMyProcessId.load();
    // Would stay 0 if the hook never ran, so finding this process's id proves two things: the
    // release reached the scanner, and the slot was still taken at that moment.
    uint32_t ownerDuringRelease = 0;
    rig.usb()->onDeviceCall = [&](const std::string& op) {
        if (op == "ReleaseUnit")
            ownerDuringRelease = g_pReservationStorage->GetUnitOwner(100);
    };
    EXPECT_EQ(INTERNAL_scanReleaseUnit(100, false, me), 0);
    // The hook refers to a local variable of this test and must be gone before that variable is.
    rig.usb()->onDeviceCall = nullptr;
    EXPECT_EQ(rig.usb()->CallCount("ReleaseUnit"), 1);
    EXPECT_EQ(ownerDuringRelease, me) << "the slot was given up before the scanner released the unit";
    EXPECT_EQ(g_pReservationStorage->GetUnitOwner(100), 0u) << "given up afterwards";
}

TEST(ApiSecondFamily, ReadAndSendOfUnknownHandlesGiveParameterError) {
    ApiRig rig;
    ASSERT_EQ(scanOpenLib(), 0);
    uint8_t b[4] = {};
    int got = 0;
    EXPECT_EQ(INTERNAL_scanRead(180, b, 4, 0x80, 0, &got), -100);
    EXPECT_EQ(INTERNAL_scanSend(180, b, 4, 0x80, 0), -100);
    EXPECT_EQ(SetLastAscForHandle(180, 5), -100);
    // Stored through handle 100 and read back under local number 1, which are the same scanner.
    // The library is open but the scanner is not, so the sense can be stored without opening it.
    EXPECT_EQ(SetLastAscForHandle(100, 0x3B09), 0);
    EXPECT_EQ(g_pScanner->scanGetLastAsc(1), 0x3B09);
}

#if QLN_API_WITH_ERRORS
TEST(ApiMessageEntries, ConversionsAndTextsThroughTheFrame) {
    ApiRig rig({{"SCANNER-A", 1, kRecordUsbSti}}, "[LOG]\nTRACELEVEL=2\n");
    // Module 0x33, number 0x0A, category 2, bit 31.
    EXPECT_EQ(scanErrorReturnCode2QlnResult(-100), 0x80000000u | (2u << 25) | (0x33u << 16) | 0x0Au);
    EXPECT_EQ(scanErrorReturnCode2QlnResult(0), 0u);
    EXPECT_EQ(scanAscAscq2QlnResult(0x1234), 0u);
    char small[10];
    // Filled without any zero, so a text that is not terminated would measure 10 and not 9.
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(scanGetErrorMessage(0x3A00, small, sizeof small), 0u);
    EXPECT_EQ(strnlen(small, sizeof small), 9u) << "cut to the buffer";
    char untouched[8] = "keep";
    // A failed call must leave the caller's buffer alone. The trace shows the same result in
    // decimal: 0x80004005 is 2147500037.
    EXPECT_EQ(scanGetErrorMessageFromQlnResult(0, untouched, sizeof untouched, 1), 0x80004005u);
    EXPECT_STREQ(untouched, "keep");
    uint16_t wide[6] = {};
    // The size counts 16-bit characters, not bytes, so the last element is number 5.
    EXPECT_EQ(scanGetErrorMessageUnicode(-1, 0x3A00, wide, 6), 0u);
    EXPECT_EQ(wide[5], 0u);
    const std::string trace = rig.Trace();
    EXPECT_TRUE(HasLine(trace, " API called: scanGetErrorMessage"));
    EXPECT_TRUE(HasLine(trace, " Entering scanGetErrorMessage() "));
    EXPECT_TRUE(HasLine(trace, " -Return value from scanGetErrorMessage()   : 0"));
    EXPECT_TRUE(HasLine(trace, " -Return value from scanGetErrorMessageFromQlnResult()   : 2147500037"));
}
#endif

}  // namespace
}  // namespace qln::lowlevel::apitest
