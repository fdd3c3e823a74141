#include "binding/ScanFwd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "errors/QlnResult.h"
#include "errors/TextConvert.h"
#include "platform/module.h"
#include "platform/notify.h"
#include "planted_module.h"
#include "platform/registry.h"
#include "qln_test_root.h"

using qln::errors::MakeQlnResult;

namespace {

constexpr uint32_t kEFail = 0x80004005u;
constexpr int kMissing = -111;

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { scanfwd::testing::ResetBinding(); }
    void TearDown() override { scanfwd::testing::ResetBinding(); }
};

class BindingMissingLibrary : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        ScanFwd_SetLibraryFolder(m_root.path());  // an empty folder
        scanfwd::testing::SetFixedFolders({});    // and no other place
    }
    plat::testing::TempRoot m_root;
};

TEST_F(BindingMissingLibrary, EveryForwarderAnswersWithItsDefault)
{
    int a = 7, b = 7, c = 7;
    std::array<unsigned char, 16> buffer{};
    EXPECT_EQ(ScanFwd_OpenLib(), kMissing);
    EXPECT_EQ(ScanFwd_OpenLib2("caller"), kMissing);
    EXPECT_EQ(ScanFwd_RescanScsiBus(), -117);
    EXPECT_EQ(ScanFwd_GetNextScanner(&a, &b, 1), -117);
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 2);
    EXPECT_EQ(ScanFwd_Read(105, buffer.data(), 16, 0, 0, &c), kMissing);
    EXPECT_EQ(ScanFwd_OpenScanner(105), kMissing);
    EXPECT_EQ(ScanFwd_GetLastAsc(105), 0);
    EXPECT_EQ(ScanFwd_GetNextId(1, 0), -1);
    EXPECT_EQ(ScanFwd_SpeedTest(105), -1);
    EXPECT_EQ(ScanFwd_GetScannerNameToDisplay(105, reinterpret_cast<char*>(buffer.data()), 16),
              static_cast<int32_t>(kEFail));
    EXPECT_FALSE(ScanFwd_IsCalibrated(105, 0));
    EXPECT_FALSE(ScanFwd_SupportStatus(105));
    EXPECT_FALSE(ScanFwd_ReserveLib());
    EXPECT_EQ(ScanFwd_backupCreate(105, "/tmp", ""), 1);
    EXPECT_EQ(ScanFwd_setFlashOnDiscBase(0, "/tmp"), 1);
    ASSERT_NE(ScanFwd_GetReservationKey(), nullptr);
    EXPECT_EQ(ScanFwd_setCallBacks(ScanFwdCallbacks{}), kMissing);
    ScanFwd_ApplyDataProcessing(1);
    ScanFwd_SetVedEruruReservationKey(105, buffer.data());
    int metadataLength = 99;
    EXPECT_EQ(ScanFwd_ReadImageAndMetaData(105, 0, buffer.data(), 16, &c, buffer.data(), 16, &metadataLength), kMissing);
    EXPECT_EQ(metadataLength, 0);
    EXPECT_EQ(a, 7);  // nothing written through the out pointers
    EXPECT_EQ(ScanFwd_GetLastError(), kScanFwdModuleNotFound);
    EXPECT_FALSE(scanfwd::testing::IsBound("scanRead"));
}

// Without the library the key is the suite's setting when it holds six bytes,
// else the default; never a null pointer.
TEST_F(BindingMissingLibrary, ReservationKeyComesFromTheSettingOrTheDefault)
{
    namespace reg = plat::registry;
    const std::array<unsigned char, 6> stored = {9, 8, 7, 6, 5, 4};
    const std::array<unsigned char, 5> shortValue = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        const unsigned char* data;
        uint32_t size;
        uint32_t type;
        const unsigned char* expected;
    };
    const Case cases[] = {
        {"no setting", nullptr, 0, reg::kRegBinary, kScanFwdDefaultReservationKey.data()},
        {"six bytes", stored.data(), 6, reg::kRegBinary, stored.data()},
        {"too short", shortValue.data(), 5, reg::kRegBinary, kScanFwdDefaultReservationKey.data()},
        {"not binary", stored.data(), 6, reg::kRegSz, kScanFwdDefaultReservationKey.data()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reg::DeleteValue(reg::Root::CurrentUser, kScanFwdReservationKeyPath, 0, kScanFwdReservationKeyValue);
        if (c.data) {
            ASSERT_EQ(reg::SetValue(reg::Root::CurrentUser, kScanFwdReservationKeyPath, 0, kScanFwdReservationKeyValue,
                                    c.type, c.data, c.size),
                      0);
        }
        const unsigned char* key = ScanFwd_GetReservationKey();
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(std::equal(key, key + 6, c.expected));
    }
}

TEST_F(BindingMissingLibrary, ConversionsAndTextsComeFromTheTables)
{
    struct Case {
        const char* name;
        uint32_t got;
        uint32_t expected;
    };
    const Case cases[] = {
        {"return code", ScanFwd_ErrorReturnCode2QlnResult(-117), MakeQlnResult(51, 18, 0)},
        {"sense", ScanFwd_AscAscq2QlnResult(0x3A00), MakeQlnResult(100, 1001, 0)},
        {"sense falls back to return code", ScanFwd_AscAscq2QlnResult(-117), MakeQlnResult(51, 18, 0)},
        {"diagnostics", ScanFwd_DiagnosticsErrorCode2QlnResult(35), MakeQlnResult(100, 40035, 1)},
        {"diagnostics by number", ScanFwd_DiagnosticsErrorCode2QlnResult(5014), MakeQlnResult(100, 5014, 0)},
        {"no row", ScanFwd_ErrorReturnCode2QlnResult(0xE009), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }

    std::array<char, 256> text{};
    EXPECT_EQ(ScanFwd_GetErrorMessageFromQlnResult(MakeQlnResult(100, 5014, 0), text.data(), 256, 0), 0u);
    EXPECT_STREQ(text.data(),
                 "Missing scanner power. Please inspect scanner power cable. If this doesn't help, please call your "
                 "service provider.");
    EXPECT_EQ(ScanFwd_GetErrorMessage(0x3A00, text.data(), 256), 0u);
    EXPECT_STREQ(text.data(), "Please insert media in the scanner.");
    text.fill('x');
    EXPECT_EQ(ScanFwd_GetErrorMessageFromQlnResult(MakeQlnResult(77, 1, 0), text.data(), 256, 0), kEFail);
    EXPECT_EQ(text[0], 'x');

    // The wide forms widen the narrow text, cut to the buffer, never past it.
    for (int length = 1; length <= 12; ++length) {
        SCOPED_TRACE(length);
        std::vector<char16_t> wide(static_cast<std::size_t>(length) + 8, u'#');
        EXPECT_EQ(ScanFwd_GetErrorMessageUnicode(-1, 0x3A00, wide.data(), length), 0u);
        EXPECT_EQ(qln::errors::Utf16ToUtf8(wide.data()),
                  std::string("Please insert media in the scanner.").substr(0, static_cast<std::size_t>(length - 1)));
        for (std::size_t i = static_cast<std::size_t>(length); i < wide.size(); ++i) ASSERT_EQ(wide[i], u'#');
    }
    std::array<char16_t, 64> wide{};
    EXPECT_EQ(ScanFwd_GetDiagnosticsErrorMessageUnicode(-1, 35, wide.data(), 64), 0u);
    EXPECT_EQ(qln::errors::Utf16ToUtf8(wide.data()), "CBx, Camera A not found");

    // The walk goes through every registered code and ends with 0.
    std::size_t count = 0;
    for (uint32_t code = ScanFwd_GetErrorNextErrorMessageUnicode(-1, wide.data(), 64, 1, 0); code != 0;
         code = ScanFwd_GetErrorNextErrorMessageUnicode(-1, wide.data(), 64, 0, 0))
        ++count;
    EXPECT_GT(count, 600u);
}

TEST_F(BindingMissingLibrary, LibraryPutInPlaceLaterIsLoadedByTheNextCall)
{
    EXPECT_TRUE(ScanFwd_FreeScanLibrary());  // nothing loaded yet
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 2);
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 2);  // tried again, still missing
    ScanFwd_SetLibraryFolder(QLN_FAKE_SCANLIB_FOLDER);
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 4);
    // A load never clears the last error (here the stand-in also lacks required entries).
    EXPECT_NE(ScanFwd_GetLastError(), 0);
    EXPECT_FALSE(ScanFwd_LoadScanLibrary());
}

TEST_F(BindingTest, RelativeFolderIsNeverSearched)
{
    ScanFwd_SetLibraryFolder("fakelib");
    scanfwd::testing::SetFixedFolders({});
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 2);
    EXPECT_EQ(ScanFwd_GetLastError(), kScanFwdModuleNotFound);
}

std::vector<std::string> g_logged;
void RecordNotify(plat::NotifyKind, const std::string&, const std::string& text) { g_logged.push_back(text); }

// Candidate folders in a test root, each with or without a copy of the
// stand-in library; the notifications are recorded.
class BindingCandidates : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        g_logged.clear();
        m_previous = plat::SetNotifyHandler(&RecordNotify);
    }
    void TearDown() override
    {
        plat::SetNotifyHandler(m_previous);
        BindingTest::TearDown();
    }
    // A folder of the root holding a copy of the stand-in with these rights.
    std::string WithLibrary(const std::string& name, std::filesystem::perms rights = std::filesystem::perms(0755))
    {
        const std::string folder = m_root.sub(name);
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/" + kScanLibraryFileName;
        std::filesystem::copy_file(std::string(QLN_FAKE_SCANLIB_FOLDER) + "/" + kScanLibraryFileName, file);
        std::filesystem::permissions(file, rights);
        return folder;
    }
    std::string Logged() const
    {
        std::string all;
        for (const std::string& line : g_logged) all += line + "\n";
        return all;
    }
    plat::testing::TempRoot m_root;
    plat::NotifyHandler m_previous = nullptr;
};

TEST_F(BindingCandidates, PlantedOrMissingCandidatesArePassedOverWithTheirReason)
{
    const std::string good = WithLibrary("good");
    const std::string open = WithLibrary("open", std::filesystem::perms(0777));
    // Group write counts only for a group other than root's and the program's.
    const std::string groupOpen = WithLibrary("group", std::filesystem::perms(0775));
    const bool foreignGroup = ::chown((groupOpen + "/" + kScanLibraryFileName).c_str(), -1, 65534) == 0;
    const std::string ownGroup = WithLibrary("own-group", std::filesystem::perms(0775));
    const std::string fifoFolder = m_root.sub("fifo");
    std::filesystem::create_directories(fifoFolder);
    ASSERT_EQ(::mkfifo((fifoFolder + "/" + kScanLibraryFileName).c_str(), 0644), 0);
    const std::string missing = m_root.sub("no-such-folder");
    struct Case {
        const char* what;
        std::string setFolder;
        std::vector<std::string> others;
        std::string taken;
        std::string logLine;  // empty: none
    } cases[] = {
        {"set folder missing", missing, {good}, good, missing + ": the folder does not exist"},
        {"writable by others", "", {open, good}, good, open + "/" + kScanLibraryFileName + ": is writable by others"},
        {"writable by another group", groupOpen, {good}, foreignGroup ? good : groupOpen,
         foreignGroup ? groupOpen + "/" + kScanLibraryFileName + ": is writable by others" : ""},
        {"writable by the program's own group", ownGroup, {good}, ownGroup, ""},
        {"a FIFO", fifoFolder, {good}, good, fifoFolder + "/" + kScanLibraryFileName + ": is not a regular file"},
        {"set folder first", good, {open}, good, ""},
        {"none usable", open, {missing}, "", std::string(kScanLibraryFileName) + " not found in " + open + ", " + missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scanfwd::testing::ResetBinding();
        g_logged.clear();
        ScanFwd_SetLibraryFolder(c.setFolder);
        scanfwd::testing::SetFixedFolders(c.others);
        EXPECT_EQ(ScanFwd_GetHardwareType(105), c.taken.empty() ? 2 : 4);
        EXPECT_EQ(ScanFwd_GetLibraryPath(), c.taken.empty() ? "" : c.taken + "/" + kScanLibraryFileName);
        if (c.logLine.empty()) {
            EXPECT_EQ(Logged(), "");
        } else {
            EXPECT_NE(Logged().find(c.logLine), std::string::npos) << Logged();
        }
    }
}

// A scanner library planted where another user could have put it is refused
// with the binding's own error, and none of its code runs; the genuine one
// in a folder of the user's is loaded.
TEST_F(BindingCandidates, APlantedLibraryIsRefusedWithTheBindingsErrorAndNeverRuns)
{
    plat::testing::CPlantedModule planted(m_root.sub("mark"));
    const auto places = plat::testing::CPlantedModule::PlantWhereOthersWrite(QLN_PLANTED_MODULE, m_root.sub("planted"),
                                                                            kScanLibraryFileName);
    for (const plat::testing::PlantedPlace& place : places) {
        SCOPED_TRACE(place.what);
        scanfwd::testing::ResetBinding();
        g_logged.clear();
        ScanFwd_SetLibraryFolder(place.folder);
        scanfwd::testing::SetFixedFolders({});
        EXPECT_EQ(ScanFwd_OpenLib(), kMissing);
        EXPECT_EQ(ScanFwd_GetLastError(), kScanFwdModuleNotFound);
        EXPECT_NE(Logged().find("scanner library passed over: " + place.folder + "/" + kScanLibraryFileName + ": " +
                                place.reason),
                  std::string::npos)
            << Logged();
    }
    EXPECT_FALSE(planted.Ran());
    scanfwd::testing::ResetBinding();
    const std::string genuine = WithLibrary("genuine");
    ScanFwd_SetLibraryFolder(genuine);
    scanfwd::testing::SetFixedFolders({});
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 4);
    EXPECT_EQ(ScanFwd_GetLibraryPath(), genuine + "/" + kScanLibraryFileName);
}

TEST_F(BindingCandidates, EachRefusalIsLoggedOnceNotAtEveryCall)
{
    const std::string missing = m_root.sub("no-such-folder");
    ScanFwd_SetLibraryFolder(missing);
    scanfwd::testing::SetFixedFolders({});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ScanFwd_OpenLib(), kMissing);
    EXPECT_EQ(g_logged.size(), 2u) << Logged();  // the folder, and that nothing was found
    ScanFwd_SetLibraryFolder(missing);           // named again: told again
    EXPECT_EQ(ScanFwd_OpenLib(), kMissing);
    EXPECT_EQ(g_logged.size(), 4u) << Logged();
}

TEST_F(BindingCandidates, LinkToAnotherUsersFileIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    const std::string foreign = WithLibrary("foreign");
    ASSERT_EQ(::chown((foreign + "/" + kScanLibraryFileName).c_str(), 4321, 4321), 0);
    const std::string linked = m_root.sub("linked");
    std::filesystem::create_directories(linked);
    std::filesystem::create_symlink(foreign + "/" + kScanLibraryFileName, linked + "/" + kScanLibraryFileName);
    const std::string good = WithLibrary("good");
    ScanFwd_SetLibraryFolder(linked);
    scanfwd::testing::SetFixedFolders({foreign, good});
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 4);
    EXPECT_EQ(ScanFwd_GetLibraryPath(), good + "/" + kScanLibraryFileName);
    EXPECT_NE(Logged().find(linked + "/" + kScanLibraryFileName + ": leads to a file of user 4321"), std::string::npos)
        << Logged();
    EXPECT_NE(Logged().find(foreign + "/" + kScanLibraryFileName + ": belongs to user 4321"), std::string::npos)
        << Logged();
}

TEST_F(BindingCandidates, WithoutAFolderOfItsOwnTheProgramsAndTheModulesFoldersAreSearched)
{
    // The stand-in lies in none of the default places; the real library may.
    const std::string path = ScanFwd_GetLibraryPath();
    if (!path.empty()) {
        EXPECT_EQ(path.front(), '/');
        EXPECT_EQ(std::filesystem::path(path).filename(), kScanLibraryFileName);
        EXPECT_NE(path, std::string(QLN_FAKE_SCANLIB_FOLDER) + "/" + kScanLibraryFileName);
    }
    scanfwd::testing::SetFixedFolders({WithLibrary("fixed")});
    EXPECT_EQ(ScanFwd_GetLibraryPath(), m_root.sub("fixed") + "/" + kScanLibraryFileName);
}

class BindingFakeLibrary : public BindingTest {
protected:
    void SetUp() override
    {
        BindingTest::SetUp();
        ScanFwd_SetLibraryFolder(QLN_FAKE_SCANLIB_FOLDER);
        m_fake = plat::Module::Load(std::string(QLN_FAKE_SCANLIB_FOLDER) + "/" + kScanLibraryFileName);
        ASSERT_NE(m_fake, nullptr);
    }
    void LastRead(int& h, int& length, int& dataType, int& qualifier, int& calls)
    {
        m_fake->Function<void (*)(int*, int*, int*, int*, int*)>("fakeLastRead")(&h, &length, &dataType, &qualifier,
                                                                                &calls);
    }
    std::unique_ptr<plat::Module> m_fake;
};

TEST_F(BindingFakeLibrary, BoundEntriesAreCalledWithTheirArguments)
{
    std::array<unsigned char, 16> buffer{};
    int received = 0;
    EXPECT_EQ(ScanFwd_Read(105, buffer.data(), 16, 0x80, 3, &received), 0);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(buffer[0], 0xAB);
    int h, length, dataType, qualifier, calls;
    LastRead(h, length, dataType, qualifier, calls);
    EXPECT_EQ(h, 105);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(dataType, 0x80);
    EXPECT_EQ(qualifier, 3);

    EXPECT_EQ(ScanFwd_OpenLib(), 0);
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 4);
    EXPECT_EQ(ScanFwd_GetHardwareType(106), 0);
    EXPECT_TRUE(ScanFwd_IsCalibrated(105, 7));
    EXPECT_FALSE(ScanFwd_IsCalibrated(105, 1));
    EXPECT_EQ(ScanFwd_AscAscq2QlnResult(0x3A00), 0x12343A00u);
    // Entries the library lacks: their defaults and fallbacks.
    EXPECT_EQ(ScanFwd_OpenScanner(105), kMissing);
    EXPECT_EQ(ScanFwd_ErrorReturnCode2QlnResult(-117), MakeQlnResult(51, 18, 0));
    const unsigned char* key = ScanFwd_GetReservationKey();
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(std::equal(key, key + 6, kScanFwdDefaultReservationKey.begin()));

    // A required entry is missing: the load says so, the bound entries work.
    EXPECT_FALSE(scanfwd::testing::IsBound("scanCloseLib"));
    EXPECT_TRUE(scanfwd::testing::IsBound("scanRead"));
    EXPECT_EQ(ScanFwd_GetLastError(), kScanFwdProcNotFound);
}

TEST_F(BindingFakeLibrary, ReadImageAndMetaDataFallsBackToPlainRead)
{
    std::array<unsigned char, 16> image{};
    std::array<unsigned char, 16> metadata{};
    int received = 0;
    int metadataLength = 55;
    EXPECT_EQ(ScanFwd_ReadImageAndMetaData(105, 2, image.data(), 16, &received, metadata.data(), 16, &metadataLength),
              0);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(metadataLength, 0);
    int h, length, dataType, qualifier, calls;
    LastRead(h, length, dataType, qualifier, calls);
    EXPECT_EQ(dataType, 0);
    EXPECT_EQ(qualifier, 0);
    EXPECT_EQ(metadata[0], 0);
}

TEST_F(BindingFakeLibrary, WideTextWithoutWideEntryWidensTheLibrarysText)
{
    std::array<char16_t, 32> wide{};
    EXPECT_EQ(ScanFwd_GetErrorMessageUnicode(105, 0x3A00, wide.data(), 32), 0u);
    EXPECT_EQ(std::u16string(wide.data()), u"fake: no paper \u00FC");
    // Cut inside the buffer.
    std::array<char16_t, 8> small{};
    small.fill(u'#');
    EXPECT_EQ(ScanFwd_GetErrorMessageUnicode(105, 0x3A00, small.data(), 5), 0u);
    EXPECT_EQ(std::u16string(small.data()), u"fake");
    EXPECT_EQ(small[5], u'#');
    // The library's failure is passed on and the wide buffer stays empty.
    std::array<char16_t, 8> none{};
    EXPECT_EQ(ScanFwd_GetErrorMessageUnicode(105, 0x1234, none.data(), 8), kEFail);
    EXPECT_EQ(none[0], u'\0');
}

TEST_F(BindingFakeLibrary, CallbackRecordArrivesWhole)
{
    ScanFwdCallbacks callbacks{};
    int marker = 0;
    callbacks.pointers[9] = &marker;
    callbacks.value32 = 0x12345678;
    callbacks.value16 = 0x4321;
    EXPECT_EQ(ScanFwd_setCallBacks(callbacks), 0);
    void* ninth = nullptr;
    int32_t value32 = 0;
    int16_t value16 = 0;
    m_fake->Function<int (*)(void**, int32_t*, int16_t*)>("fakeCallbackValues")(&ninth, &value32, &value16);
    EXPECT_EQ(ninth, &marker);
    EXPECT_EQ(value32, 0x12345678);
    EXPECT_EQ(value16, 0x4321);
}

TEST_F(BindingFakeLibrary, ConcurrentFirstCallsLoadOnceAndAllSeeTheEntries)
{
    std::vector<std::thread> threads;
    std::array<int, 8> results{};
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = ScanFwd_GetHardwareType(105); });
    for (std::thread& t : threads) t.join();
    for (int r : results) EXPECT_EQ(r, 4);
}

TEST_F(BindingFakeLibrary, FreeAndLoadAgain)
{
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 4);
    EXPECT_TRUE(ScanFwd_FreeScanLibrary());
    EXPECT_EQ(ScanFwd_GetLastError(), 0);
    EXPECT_FALSE(scanfwd::testing::IsBound("scanRead"));
    EXPECT_EQ(ScanFwd_GetHardwareType(105), 4);
    EXPECT_FALSE(ScanFwd_LoadScanLibrary());  // required entries are missing
}

}  // namespace
