/*
 * Checks how the installed product record and the application paths are read from the registry. A
 * FreshRoot comes first in each test, followed by the registry values it needs, and only then the
 * first getter call. That order matters because a getter keeps what its first call found, so
 * values written later are not seen. The scanning application is looked up in the 32-bit view and
 * the sibling application in the 64-bit view, and several tests fill the other view to show that
 * it is ignored. Missing, mistyped, overlong or damaged data shows up as -1 for the OEM number and
 * as empty text.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "lowlevel/settings/installed_product.h"
#include "platform/folders.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace settings_test;

namespace {

void ExpectDefaults(const InstalledProductInfo& info) {
    EXPECT_EQ(info.oemType, -1);
    EXPECT_EQ(info.path, "");
    EXPECT_EQ(info.company, "");
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.installBuild, "");
    EXPECT_EQ(info.remoteScanServer, "");
}

// The path goes under the product key and the other six values under the info key. Passing the
// view in lets one test store a readable product and another store the same product where the
// getter does not look.
void WriteFullProduct(uint32_t view) {
    reg::SetString(kHklm, kTestProductKey, view, "Path", "/opt/qln/Spanlar");
    reg::SetDword(kHklm, kTestInfoKey, view, "OEM", 2);
    reg::SetString(kHklm, kTestInfoKey, view, "Company", "Dunmar Imaging");
    reg::SetString(kHklm, kTestInfoKey, view, "Name", "Spanlar");
    reg::SetString(kHklm, kTestInfoKey, view, "Version", "4.2.1");
    // Stored with the expandable string type, so the full read also proves that this type is
    // accepted beside the plain one.
    reg::SetString(kHklm, kTestInfoKey, view, "InstallBuild", "1187", reg::kRegExpandSz);
    reg::SetString(kHklm, kTestInfoKey, view, "RemoteScanServer", "SpanlarRemote");
}

}  // namespace

TEST(InstalledProduct, NoProductKeyGivesMinusOneAndEmptyTexts) {
    FreshRoot root;
    ExpectDefaults(GetInstalledProductInfo());
    EXPECT_TRUE(GetScanningAppExePath().empty());
    EXPECT_EQ(GetApplicationPath(), "");
}

TEST(InstalledProduct, ReadsEveryValueFromThe32BitView) {
    FreshRoot root;
    WriteFullProduct(kView32);
    const InstalledProductInfo& info = GetInstalledProductInfo();
    EXPECT_EQ(info.oemType, 2);
    EXPECT_EQ(info.path, "/opt/qln/Spanlar");
    EXPECT_EQ(info.company, "Dunmar Imaging");
    EXPECT_EQ(info.name, "Spanlar");
    EXPECT_EQ(info.version, "4.2.1");
    EXPECT_EQ(info.installBuild, "1187");
    EXPECT_EQ(info.remoteScanServer, "SpanlarRemote");
}

TEST(InstalledProduct, OemStoredAsTextKeepsMinusOneButOtherValuesAreRead) {
    FreshRoot root;
    // The digit is stored as text on purpose: it is not converted, and the number keeps its -1.
    // The name after it shows that one unusable value does not stop the rest from being read.
    reg::SetString(kHklm, kTestInfoKey, kView32, "OEM", "1");
    reg::SetString(kHklm, kTestInfoKey, kView32, "Name", "Spanlar");
    const InstalledProductInfo& info = GetInstalledProductInfo();
    EXPECT_EQ(info.oemType, -1);
    EXPECT_EQ(info.name, "Spanlar");
}

TEST(InstalledProduct, PathIsReadFromTheProductKeyOnly) {
    FreshRoot root;
    // A decoy under the info key. The company stored beside it is found, which proves that this
    // key was read and its path passed over.
    reg::SetString(kHklm, kTestInfoKey, kView32, "Path", "/opt/wrong");
    reg::SetString(kHklm, kTestInfoKey, kView32, "Company", "Quillon");
    const InstalledProductInfo& info = GetInstalledProductInfo();
    EXPECT_EQ(info.path, "");
    EXPECT_EQ(info.company, "Quillon");
}

TEST(InstalledProduct, KeyOnlyInThe64BitViewIsNotSeen) {
    FreshRoot root;
    WriteFullProduct(reg::kKeyWow64_64Key);
    // The application path is placed in the 64-bit view as well, so both lookups are shown to miss
    // it.
    reg::SetString(kHklm, kTestAppKey, reg::kKeyWow64_64Key, "", "/opt/qln/Spanlar/Spanlar.exe");
    ExpectDefaults(GetInstalledProductInfo());
    EXPECT_TRUE(GetScanningAppExePath().empty());
}

TEST(InstalledProduct, ValueTooLongCountsAsMissing) {
    FreshRoot root;
    // The two lengths stand on either side of the limit: 255 characters are returned whole, while
    // 300 give an empty text and not a shortened one.
    reg::SetString(kHklm, kTestInfoKey, kView32, "Name", std::string(300, 'n'));
    reg::SetString(kHklm, kTestInfoKey, kView32, "Company", std::string(255, 'c'));
    const InstalledProductInfo& info = GetInstalledProductInfo();
    EXPECT_EQ(info.name, "");
    EXPECT_EQ(info.company, std::string(255, 'c'));
}

TEST(InstalledProduct, RecordIsReadOncePerProcess) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    const InstalledProductInfo& first = GetInstalledProductInfo();
    // Written after the record was read, so neither the number 2 nor the other name may appear.
    // Equal addresses show that both calls return the same object, not two equal copies.
    SetProduct(2, "Other");
    const InstalledProductInfo& second = GetInstalledProductInfo();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.oemType, 1);
    EXPECT_EQ(second.name, "Spanlar");
}

TEST(InstalledProduct, ConcurrentFirstCallsSeeOneCompleteRecord) {
    FreshRoot root;
    WriteFullProduct(kView32);
    // Sized before the threads start, so the vector does not reallocate while they run. Each
    // thread writes its own slot, and the slots are read after the joins, so no lock is needed.
    std::vector<const InstalledProductInfo*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &GetInstalledProductInfo(); });
    for (std::thread& t : threads)
        t.join();
    for (const InstalledProductInfo* info : seen) {
        ASSERT_EQ(info, seen[0]);
    }
    // This is the last value WriteFullProduct stores; finding it shows the shared record was
    // filled, not just allocated.
    EXPECT_EQ(seen[0]->remoteScanServer, "SpanlarRemote");
}

TEST(InstalledProduct, DamagedRegistryStoreGivesDefaults) {
    FreshRoot root;
    WriteFullProduct(kView32);
    // The length is given because the text holds a zero byte, where a plain conversion would stop
    // after 9 bytes. The 15 bytes are 2 control bytes, 7 letters, the zero, 0xff, 3 brackets and
    // the literal's own terminator.
    for (const auto& entry : std::filesystem::directory_iterator(plat::RegistryFolder()))
        WriteFile(entry.path(), std::string("\x01\x02garbage\0\xff[[[", 15));
    ExpectDefaults(GetInstalledProductInfo());
}

TEST(ScanningAppPath, ReadsTheDefaultValueOfTheAppPathsKey) {
    FreshRoot root;
    reg::SetString(kHklm, kTestAppKey, kView32, "", "/opt/qln/Spanlar/Spanlar.exe");
    EXPECT_EQ(GetScanningAppExePath(), std::filesystem::path("/opt/qln/Spanlar/Spanlar.exe"));
    EXPECT_EQ(GetScanningAppExePath().parent_path(), std::filesystem::path("/opt/qln/Spanlar"));
    EXPECT_EQ(GetApplicationPath(), "/opt/qln/Spanlar/Spanlar.exe");
}

TEST(ScanningAppPath, MissingEntryStaysEmptyAfterItIsCreated) {
    FreshRoot root;
    // This first call fixes the empty answer for the process. Creating the entry afterwards
    // changes nothing for either form of the getter.
    EXPECT_TRUE(GetScanningAppExePath().empty());
    EXPECT_EQ(GetApplicationPath(), "");
    reg::SetString(kHklm, kTestAppKey, kView32, "", "/opt/qln/Spanlar/Spanlar.exe");
    EXPECT_TRUE(GetScanningAppExePath().empty());
    EXPECT_EQ(GetApplicationPath(), "");

    // A new process sees it.
    int code = RunInChild([] {
        // Drops the remembered empty path, so the next call reads the entry created above. The
        // result travels back as the exit code, 0 for a match.
        internal::ResetSettingsCachesForTesting();
        return GetApplicationPath() == "/opt/qln/Spanlar/Spanlar.exe" ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(ScanningAppPath, Utf8TextIsKeptByteForByte) {
    FreshRoot root;
    // The literal is split after \x9c because a hex escape takes every hex digit that follows, and
    // the b and e of the next word would be swallowed by it.
    const std::string text = "/opt/Qln \xc3\x9c" "bersicht/Spanlar.exe";
    reg::SetString(kHklm, kTestAppKey, kView32, "", text);
    EXPECT_EQ(GetApplicationPath(), text);
    EXPECT_EQ(GetScanningAppExePath().filename().string(), "Spanlar.exe");
}

// The sibling imaging application: its own product key and App Paths entry,
// read once like the scanning application's.
TEST(ImbrioProduct, ReadsItsKeysOnceAndStaysEmptyWhenNotInstalled) {
    FreshRoot root;
    EXPECT_TRUE(GetImbrioExePath().empty());
    EXPECT_EQ(GetImbrioProductInfo().oemType, -1);
    EXPECT_TRUE(GetImbrioProductInfo().name.empty());
    reg::SetString(kHklm, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Imbrio.exe", reg::kKeyWow64_64Key, "",
                   "/opt/quillon/Imbrio/Imbrio");
    EXPECT_TRUE(GetImbrioExePath().empty());  // read once

    // A second fresh root makes the getters read again, which lets one test cover both the missing
    // and the installed product.
    FreshRoot again;
    reg::SetString(kHklm, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Imbrio.exe", reg::kKeyWow64_64Key, "",
                   "/opt/quillon/Imbrio/Imbrio");
    reg::SetString(kHklm, "Software\\Quillon\\Imbrio\\ProductInfo", reg::kKeyWow64_64Key, "Name", "Imbrio");
    // Zero is a real OEM number here. It differs from the -1 of a missing product, so the check
    // below proves that the value was read.
    reg::SetDword(kHklm, "Software\\Quillon\\Imbrio\\ProductInfo", reg::kKeyWow64_64Key, "OEM", 0);
    EXPECT_EQ(GetImbrioExePath(), std::filesystem::path("/opt/quillon/Imbrio/Imbrio"));
    EXPECT_EQ(GetImbrioProductInfo().name, "Imbrio");
    EXPECT_EQ(GetImbrioProductInfo().oemType, 0);
    // The scanning application's own entries are another program's, and
    // the 32-bit view is not the sibling's.
    EXPECT_TRUE(GetScanningAppExePath().empty());
    EXPECT_TRUE(GetInstalledProductInfo().name.empty());
}
