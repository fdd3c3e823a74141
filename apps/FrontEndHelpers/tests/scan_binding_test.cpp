// The front ends' binding against stand-in libraries that lack single entries:
// every entry the library has answers through its own forwarder, a missing
// one gives its forwarder's default, and the loader reports a missing entry of
// the library's fixed set (error 127) but not one of the optional entries.
#include "frontend/scan_binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "EveryEntryScanLibrary.h"
#include "platform/module.h"

namespace {

using namespace qlntest::everyentry;

constexpr int kMissing = -111;
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

template <typename R, typename... A>
long long CallWithZeros(R (*forwarder)(A...))
{
    return static_cast<long long>(forwarder(A{}...));
}

// Every forwarder with a plain result, with the result when its entry is
// missing and the stand-in's answer when it is there.
struct PlainForwarder {
    const char* entry;
    bool required;
    long long (*call)();
    long long missing;
    long long present;
};

const std::vector<PlainForwarder>& PlainForwarders()
{
#define PLAIN(suffix, entry, required, R, params, args, fallback)                                          \
    PlainForwarder{#entry, required, [] { return CallWithZeros(&ScanFwd_##suffix); },                      \
                   static_cast<long long>(static_cast<R>(fallback)), static_cast<long long>(Answer<R>(k_##entry))},
#define SPECIAL(suffix, entry, required)
    static const std::vector<PlainForwarder> forwarders = {SCANFWD_ENTRIES(PLAIN, SPECIAL)};
#undef PLAIN
#undef SPECIAL
    return forwarders;
}

struct EntryFlag {
    const char* entry;
    bool required;
};

const std::vector<EntryFlag>& AllEntries()
{
#define FLAG(suffix, entry, required, R, params, args, fallback) EntryFlag{#entry, required},
#define FLAG_SPECIAL(suffix, entry, required) EntryFlag{#entry, required},
    static const std::vector<EntryFlag> entries = {SCANFWD_ENTRIES(FLAG, FLAG_SPECIAL)};
#undef FLAG
#undef FLAG_SPECIAL
    return entries;
}

// The entries whose absence the loader records, in the library's two fixed
// groups; every other entry may be missing from a library of another version.
const std::set<std::string> kRecordedWhenMissing = {
    "scanOpenLib", "scanOpenLib2", "scanCloseLib", "scanRescanScsiBus", "scanApplyDataProcessing", "scanOpenScanner",
    "scanCloseScanner", "scanGetLastAsc", "scanGetNextScanner", "scanGetScannerInfo", "scanGetScannerId",
    "scanSetScsiParameters", "scanGetScsiParameters", "scanInit", "scanGetNextId", "scanGetScsiInfo",
    "scanTestUnitReady", "scanInquiry", "scanInquiryPage", "scanScan", "scanGetBufferStatus", "scanUseLargeBuffers",
    "scanRead", "scanSend", "scanSend2", "scanSetWindow", "scanSetTiledThr", "scanGetErrorMessage",
    "scanGetDiagnosticsErrorMessage", "scanGetErrorMessageFromQlnResult", "scanGetErrorNextErrorMessage",
    "scanErrorReturnCode2QlnResult", "scanAscAscq2QlnResult", "scanDiagnosticsErrorCode2QlnResult",
    "scanObjectPosition", "scanWriteBuffer", "scanWriteBuffer2", "scanReadBuffer", "scanReadBuffer2",
    "scanReceiveDiagnostic", "scanSendDiagnostic", "scanClose", "scanReleaseUnit", "scanReserveUnit",
    "scanGetLineLength", "scanUseSafeUSBTransfer", "scanGetHostIp", "scanGetHostName", "scanGetHardwareType",
    // second group
    "setCallBacks", "simulateOpenDuplicateScanner", "simulateOpenScanner", "simulateCloseScanner",
    "simulateOpenLib2", "simulateOpenLib", "simulateCloseLib", "OpenDuplicateScanner",
    "simulateCloseDuplicateScanner", "CloseDuplicateScanner", "scanFromRawFile", "scanInitCombined", "scanInitRaw",
    "scanInitConvert", "writeRawFileHeader", "readRawFileHeader", "scanCloseScannerAndReboot", "scanWriteTextToLog"};

// The stand-ins built for these tests (tests/CMakeLists.txt): folder below
// QLN_PARTIAL_SCANLIB_FOLDER and the entries each lacks.
struct PartialLibrary {
    const char* folder;
    std::vector<std::string> missing;  // empty for "optional": every entry outside the fixed groups
    bool loadSucceeds;
};

const PartialLibrary kLibraries[] = {
    {"complete", {}, true},
    {"no_callbacks", {"setCallBacks"}, false},
    {"no_display_name", {"scanGetScannerNameToDisplay"}, true},
    {"no_inquiry_page_read", {"scanInquiryPage", "scanRead"}, false},
    {"no_open", {"scanOpenLib2", "scanOpenScanner", "scanCloseLib", "scanApplyDataProcessing"}, false},
    {"no_first_last", {"scanOpenLib", "scanGetHardwareType", "scanWriteTextToLog"}, false},
    {"optional", {}, true},
};

void PrintTo(const PartialLibrary& library, std::ostream* os) { *os << library.folder; }

std::vector<std::string> MissingEntries(const PartialLibrary& library)
{
    if (std::string(library.folder) != "optional") return library.missing;
    std::vector<std::string> missing;
    for (const EntryFlag& e : AllEntries())
        if (kRecordedWhenMissing.count(e.entry) == 0) missing.push_back(e.entry);
    return missing;
}

class FrontEndBinding : public ::testing::TestWithParam<PartialLibrary> {
protected:
    void SetUp() override
    {
        scanfwd::testing::ResetBinding();
        m_folder = std::string(QLN_PARTIAL_SCANLIB_FOLDER) + "/" + GetParam().folder;
        ScanFwd_SetLibraryFolder(m_folder);
        m_missing = MissingEntries(GetParam());
    }
    void TearDown() override { scanfwd::testing::ResetBinding(); }
    bool IsMissing(const std::string& entry) const
    {
        return std::find(m_missing.begin(), m_missing.end(), entry) != m_missing.end();
    }
    std::string m_folder;
    std::vector<std::string> m_missing;
};

TEST_P(FrontEndBinding, EveryEntryAnswersThroughItsOwnForwarderAndAMissingOneGivesTheDefault)
{
    for (const PlainForwarder& f : PlainForwarders()) {
        const long long expected = IsMissing(f.entry) ? f.missing : f.present;
        EXPECT_EQ(f.call(), expected) << f.entry;
    }
    // The library stays loaded after the first call: the missing entries are
    // not looked up again.
    for (const EntryFlag& e : AllEntries()) EXPECT_EQ(scanfwd::testing::IsBound(e.entry), !IsMissing(e.entry)) << e.entry;
}

TEST_P(FrontEndBinding, LoaderReportsOnlyAMissingEntryOfTheFixedSet)
{
    const bool loaded = ScanFwd_LoadScanLibrary();
    EXPECT_EQ(loaded, GetParam().loadSucceeds);
    EXPECT_EQ(ScanFwd_GetLastError(), GetParam().loadSucceeds ? 0 : kScanFwdProcNotFound);
}

// The calls the front ends make, as they make them.
TEST_P(FrontEndBinding, TheFrontEndsCalls)
{
    std::array<unsigned char, 255> page{};
    std::array<unsigned char, 31> data{};
    std::array<char, 64> name{};
    int received = 0;
    const auto expect = [&](const char* entry, long long result, long long present, long long missing) {
        EXPECT_EQ(result, IsMissing(entry) ? missing : present) << entry;
    };
    expect("scanOpenLib2", ScanFwd_OpenLib2(qln::frontend::kFrontEndCallerId), Answer<int>(k_scanOpenLib2), kMissing);
    expect("scanOpenScanner", ScanFwd_OpenScanner(0), Answer<int>(k_scanOpenScanner), kMissing);
    expect("scanInquiryPage", ScanFwd_InquiryPage(0, page.data(), 255, 0xC1), Answer<int>(k_scanInquiryPage),
           kMissing);
    expect("scanRead", ScanFwd_Read(0, data.data(), 31, 128, 0, &received), Answer<int>(k_scanRead), kMissing);
    expect("scanGetScannerNameToDisplay", ScanFwd_GetScannerNameToDisplay(0, name.data(), 64),
           Answer<int32_t>(k_scanGetScannerNameToDisplay), kEFail);
    expect("scanCloseLib", ScanFwd_CloseLib(), Answer<int>(k_scanCloseLib), kMissing);

    // No result: the stand-in records the call when it has the entry.
    ScanFwd_ApplyDataProcessing(1);
    const auto stand_in = plat::Module::Load(m_folder + "/" + kScanLibraryFileName);
    ASSERT_NE(stand_in, nullptr);
    const int applied = stand_in->Function<int (*)()>("EveryEntry_AppliedDataProcessing")();
    EXPECT_EQ(applied, IsMissing("scanApplyDataProcessing") ? -1 : 1);
}

// The forwarders written out by hand reach their own entries too; without
// them, the binding's fallbacks answer (never the library's value).
TEST_P(FrontEndBinding, HandWrittenForwardersReachTheirEntries)
{
    const struct {
        const char* entry;
        long long (*call)();
        long long present;
    } cases[] = {
        {"setCallBacks", [] { return static_cast<long long>(ScanFwd_setCallBacks(ScanFwdCallbacks{})); },
         Answer<int>(k_setCallBacks)},
        {"scanErrorReturnCode2QlnResult", [] { return static_cast<long long>(ScanFwd_ErrorReturnCode2QlnResult(-117)); },
         Answer<uint32_t>(k_scanErrorReturnCode2QlnResult)},
        {"scanAscAscq2QlnResult", [] { return static_cast<long long>(ScanFwd_AscAscq2QlnResult(0x3A00)); },
         Answer<uint32_t>(k_scanAscAscq2QlnResult)},
        {"scanReadImageAndMetaData",
         [] {
             int got = 0, metadata = 0;
             std::array<unsigned char, 8> buffer{};
             return static_cast<long long>(
                 ScanFwd_ReadImageAndMetaData(0, 0, buffer.data(), 8, &got, buffer.data(), 8, &metadata));
         },
         Answer<int>(k_scanReadImageAndMetaData)},
    };
    for (const auto& c : cases) {
        if (IsMissing(c.entry))
            EXPECT_NE(c.call(), c.present) << c.entry;
        else
            EXPECT_EQ(c.call(), c.present) << c.entry;
    }
    const unsigned char* key = ScanFwd_GetReservationKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::equal(key, key + kScanFwdReservationKeySize, kReservationKey), !IsMissing("GetReservationKey"));
}

INSTANTIATE_TEST_SUITE_P(StandIns, FrontEndBinding, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<PartialLibrary>& info) { return std::string(info.param.folder); });

// The loader records exactly the entries of the library's two fixed groups.
TEST(FrontEndBindingEntries, OnlyTheFixedGroupsAreRecordedWhenMissing)
{
    std::set<std::string> recorded;
    for (const EntryFlag& e : AllEntries())
        if (e.required) recorded.insert(e.entry);
    EXPECT_EQ(recorded, kRecordedWhenMissing);
}

}  // namespace
