/*
 * Checks how CSettingsIni and the functions around it read and rewrite a product's Settings.ini,
 * including damaged files, a folder that cannot be made and one that cannot be written. The tests
 * that touch the file start with a FreshRoot, which clears the process-wide values, then register
 * a product, because the path depends on it, and only then create a CSettingsIni. Results are
 * checked through the object and, after writes, also through plat::ini or the file's raw bytes, so
 * that a value remembered by the object cannot pass for one that was stored. The list of remote
 * scanners has to be loaded before scanners are addressed by their position in it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/settings_ini.h"
#include "platform/profile_ini.h"
#include "settings_test_support.h"

using namespace qln::lowlevel;
using namespace settings_test;
namespace fs = std::filesystem;

namespace {

// A product of brand 1 whose Settings.ini holds `content`; returns its path.
fs::path SettingsWith(const std::string& content) {
    // The product has to be set before the path is asked for, since brand and name decide the
    // folder. WriteFile then makes the missing parent folders.
    SetProduct(1, "Spanlar");
    fs::path file = GetSettingsIniPath();
    WriteFile(file, content);
    return file;
}

}  // namespace

// An entry is read up to its first non-digit and dropped unless it is positive: in "3,x,0,7,-2"
// the x counts as 0, so 3 and 7 remain. Order and duplicates are kept. A number too large for an
// int is dropped, neither clamped nor wrapped, while 2147483647 still counts.
TEST(RemoteScannerUseList, ParsesLikeAtoiAndKeepsPositiveNumbers) {
    const struct {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"3,x,0,7,-2", {3, 7}},
        {"", {}},
        {",,5,,", {5}},
        {" 12abc, +4,\t9", {12, 4, 9}},
        {"1,1,2", {1, 1, 2}},
        {"2147483647", {2147483647}},
        {"99999999999,6", {6}},
        {"-0,00,+0", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRemoteScannerUseList(c.text), c.numbers) << '"' << c.text << '"';
}

TEST(SettingsIni, PathIsTheProductsSettingsFile) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    CSettingsIni ini;
    EXPECT_EQ(CSettingsIni::FilePath(), root.path("common/Brisel/Spanlar/Settings.ini").string());
}

TEST(SettingsIni, RemoteScannerListAndValues) {
    FreshRoot root;
    SettingsWith(
        "[RemoteScanners]\nUse=3,x,0,7,-2\n"
        "[Scanner3]\nIP=10.0.0.3\nHostName=scan3\nPort=5000\nSerial=SN3\n"
        "[Scanner7]\nIP=\"10.0.0.7\"\nHostName=scan7\n"
        "[Scanner0]\nIP=zero\n");
    CSettingsIni ini;
    // Use=3,x,0,7,-2 leaves two scanners. The getters below take a 1-based position in that list,
    // not the scanner's number: position 2 is Scanner7.
    EXPECT_EQ(ini.LoadRemoteScannerList(), 2);
    EXPECT_EQ(ini.RemoteScannerNumbers(), (std::vector<int>{3, 7}));
    EXPECT_EQ(ini.GetRemoteScannerSection(1), "Scanner3");
    EXPECT_EQ(ini.GetRemoteScannerSection(2), "Scanner7");
    // Positions outside the list, here 3 and 0, do not fail but fall back to the section
    // "Scanner0". If the file has such a section its values are returned, which is why the address
    // at position 3 reads "zero".
    EXPECT_EQ(ini.GetRemoteScannerSection(3), "Scanner0");
    EXPECT_EQ(ini.GetRemoteScannerSection(0), "Scanner0");
    EXPECT_EQ(ini.GetRemoteScannerIp(1), "10.0.0.3");
    EXPECT_EQ(ini.GetRemoteScannerHostName(1), "scan3");
    EXPECT_EQ(ini.GetRemoteScannerPort(1), "5000");
    EXPECT_EQ(ini.GetRemoteScannerSerial(1), "SN3");
    // The quotes around the stored address are stripped on reading.
    EXPECT_EQ(ini.GetRemoteScannerIp(2), "10.0.0.7");
    EXPECT_EQ(ini.GetRemoteScannerPort(2), "");
    EXPECT_EQ(ini.GetRemoteScannerIp(3), "zero");
}

TEST(SettingsIni, ListIsReadOncePerObject) {
    FreshRoot root;
    fs::path file = SettingsWith("[RemoteScanners]\nUse=4\n");
    CSettingsIni ini;
    EXPECT_EQ(ini.LoadRemoteScannerList(), 1);
    WriteFile(file, "[RemoteScanners]\nUse=4,5,6\n");
    // The file now lists three scanners, but this object keeps the list of its first load. Only a
    // new object sees the change.
    EXPECT_EQ(ini.LoadRemoteScannerList(), 1);
    EXPECT_EQ(CSettingsIni().LoadRemoteScannerList(), 3);
}

TEST(SettingsIni, MissingUseGivesNoScannersALongOneIsReadWhole) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    EXPECT_EQ(CSettingsIni().LoadRemoteScannerList(), 0);  // no file at all

    // Unlike other text values, a "Use" of 255 characters or more is read: a
    // list of 71 scanners would otherwise read as none.
    std::string tooLong = "1" + std::string(253, ',') + "2";
    ASSERT_EQ(tooLong.size(), 255u);
    SettingsWith("[RemoteScanners]\nUse=" + tooLong + "\n");
    // Both ends of the long value must arrive: a list cut at 254 characters would give 1 and one
    // treated as empty would give 0.
    EXPECT_EQ(CSettingsIni().LoadRemoteScannerList(), 2);
    SettingsWith("[Other]\nUse=1\n");
    EXPECT_EQ(CSettingsIni().LoadRemoteScannerList(), 0);
}

TEST(SettingsIni, ValuesOf255CharactersCountAsEmpty) {
    FreshRoot root;
    // The two values sit on either side of the limit: 254 characters are returned whole, 255 come
    // back as an empty string rather than a shortened one.
    SettingsWith("[RemoteScanners]\nUse=1\n[Scanner1]\nHostName=" + std::string(254, 'h') + "\nSerial=" +
                 std::string(255, 's') + "\n");
    CSettingsIni ini;
    ASSERT_EQ(ini.LoadRemoteScannerList(), 1);
    EXPECT_EQ(ini.GetRemoteScannerHostName(1), std::string(254, 'h'));
    EXPECT_EQ(ini.GetRemoteScannerSerial(1), "");
}

TEST(SettingsIni, WritingAnAddressKeepsEverythingElse) {
    FreshRoot root;
    fs::path file = SettingsWith(
        "; the scanning application's file\n"
        "[General]\nLanguage=de\n"
        "[RemoteScanners]\nUse=2\n"
        "[Scanner2]\nIP=10.0.0.1\nHostName=scan2\nName=Front desk\n");
    CSettingsIni ini;
    ASSERT_EQ(ini.LoadRemoteScannerList(), 1);
    EXPECT_TRUE(ini.SetRemoteScannerIp(1, "10.0.0.99"));
    EXPECT_EQ(ini.GetRemoteScannerIp(1), "10.0.0.99");
    EXPECT_EQ(ini.GetRemoteScannerHostName(1), "scan2");
    // Name, Language and Use have no part in the address change, so they are read past the object,
    // straight from the file, to show that they survived the rewrite.
    EXPECT_EQ(plat::ini::GetString("Scanner2", "Name", "", file.string()), "Front desk");
    EXPECT_EQ(plat::ini::GetString("General", "Language", "", file.string()), "de");
    EXPECT_EQ(plat::ini::GetString("RemoteScanners", "Use", "", file.string()), "2");
    EXPECT_NE(ReadFile(file).find("; the scanning application's file"), std::string::npos);
}

// Bytes are hexadecimal, at most two digits each, and parsing stops at the first irregular one,
// leaving the rest zero: "123,45" gives 0x12 and nothing more. The result is true only when one of
// the first three bytes is non-zero, so "00,00,00,0a,0b,0c" fills the key and still returns false.
TEST(SettingsIni, ReservationKeyParsing) {
    const struct {
        const char* stored;  // null: no key in the file
        ReservationKey key;
        bool present;
    } cases[] = {
        {nullptr, {0, 0, 0, 0, 0, 0}, false},
        {"00,00,00,0a,0b,0c", {0, 0, 0, 0x0a, 0x0b, 0x0c}, false},
        {"AB,cd", {0xab, 0xcd, 0, 0, 0, 0}, true},
        {"01,02,03,04,05,06", {1, 2, 3, 4, 5, 6}, true},
        {"0,0,1", {0, 0, 1, 0, 0, 0}, true},
        {"zz,01,02", {0, 0, 0, 0, 0, 0}, false},
        {"12,zz,34", {0x12, 0, 0, 0, 0, 0}, true},
        {"123,45", {0x12, 0, 0, 0, 0, 0}, true},
        {"", {0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        FreshRoot root;
        SettingsWith(c.stored ? std::string("[Ethernet]\nReservationKey=") + c.stored + "\n" : "[Ethernet]\n");
        ReservationKey key;
        // The filler shows that all six bytes are overwritten, also when no key is stored.
        key.fill(0x77);
        EXPECT_EQ(CSettingsIni().GetReservationKey(key), c.present) << (c.stored ? c.stored : "(none)");
        EXPECT_EQ(key, c.key) << (c.stored ? c.stored : "(none)");
    }
}

TEST(SettingsIni, ReservationKeyIsWrittenInLowerCaseAndKeepsOtherKeys) {
    FreshRoot root;
    fs::path file = SettingsWith("[Ethernet]\nAdapter=eth1\n[General]\nLanguage=en\n");
    EXPECT_TRUE(CSettingsIni().SetReservationKey({0xAB, 0x01, 0xFF, 0x00, 0x10, 0xC3}));
    std::string stored = plat::ini::GetString("Ethernet", "ReservationKey", "", file.string());
    EXPECT_EQ(stored, "ab,01,ff,00,10,c3");
    // Six two-digit bytes and five commas make 17 characters.
    EXPECT_EQ(stored.size(), 17u);
    EXPECT_EQ(plat::ini::GetString("Ethernet", "Adapter", "", file.string()), "eth1");
    EXPECT_EQ(plat::ini::GetString("General", "Language", "", file.string()), "en");

    ReservationKey key{};
    EXPECT_TRUE(ReadStoredReservationKey(key));
    EXPECT_EQ(key, (ReservationKey{0xab, 0x01, 0xff, 0x00, 0x10, 0xc3}));
    EXPECT_TRUE(WriteStoredReservationKey({0, 0, 0, 1, 2, 3}));
    // False does not mean an untouched key: the stored bytes are handed out all the same.
    EXPECT_FALSE(ReadStoredReservationKey(key));
    EXPECT_EQ(key, (ReservationKey{0, 0, 0, 1, 2, 3}));
}

// Ports from 1 to 65535 are taken, with blanks before and trailing text ignored. Anything else,
// such as 0, 70000 or an overflowing number, gives the default 58169.
TEST(SettingsIni, DetectionPort) {
    const struct {
        const char* stored;  // null: no key
        int port;
    } cases[] = {
        {nullptr, 58169}, {"1234", 1234}, {" 4000 ", 4000}, {"65535", 65535}, {"5000abc", 5000},
        {"abc", 58169},   {"", 58169},    {"0", 58169},     {"70000", 58169}, {"-5", 58169},
        {"99999999999999", 58169},
    };
    for (const auto& c : cases) {
        FreshRoot root;
        SettingsWith(c.stored ? std::string("[SharedScanner]\nDetectionPort=") + c.stored + "\n"
                              : "[SharedScanner]\n");
        EXPECT_EQ(CSettingsIni().GetSharedScannerDetectionPort(), c.port) << (c.stored ? c.stored : "(none)");
    }
}

TEST(SettingsIni, DamagedFileGivesDefaults) {
    FreshRoot root;
    // The explicit length of 42 is needed because the text starts with a zero byte; without it the
    // string would end there and the file would be empty.
    SettingsWith(std::string("\x00\x01\xff\xfe[Ethernet\x00]\nReservationKey=01,02,03\n\x80\x81", 42));
    CSettingsIni ini;
    ReservationKey key;
    EXPECT_EQ(ini.LoadRemoteScannerList(), 0);
    EXPECT_FALSE(ini.GetReservationKey(key));
    EXPECT_EQ(key, (ReservationKey{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ini.GetSharedScannerDetectionPort(), kDefaultDetectionPort);
}

TEST(SettingsIni, DataFolderThatCannotBeMadeGivesDefaultsAndFailedWrites) {
    FreshRoot root;
    SetProduct(1, "Spanlar");
    // A regular file takes the place of the brand folder, so the product's folder cannot be
    // created below it.
    WriteFile(root.path("common/Brisel"), "x");
    LogCapture log;
    {
        CSettingsIni ini;
        EXPECT_EQ(CSettingsIni::FilePath(), "");
        ReservationKey key;
        EXPECT_FALSE(ini.GetReservationKey(key));
        EXPECT_FALSE(ini.SetReservationKey({1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(ini.GetSharedScannerDetectionPort(), kDefaultDetectionPort);
        EXPECT_EQ(ini.LoadRemoteScannerList(), 0);
    }
    // Several operations failed above, yet the failure is logged once.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("create_directory"), std::string::npos);

    // With the obstacle gone a new object succeeds without any cache reset, so a failed path must
    // not be remembered for the process.
    fs::remove(root.path("common/Brisel"));
    EXPECT_TRUE(CSettingsIni().SetReservationKey({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CSettingsIni::FilePath(), root.path("common/Brisel/Spanlar/Settings.ini").string());
}

// A folder the writer may not write into: the write fails and leaves neither a
// changed file nor a temporary one behind.
TEST(SettingsIni, WriteIntoAnUnwritableFolderFailsCleanly) {
    FreshRoot root;
    const std::string original = "[Ethernet]\nReservationKey=01,02,03,04,05,06\n";
    fs::path file = SettingsWith(original);
    { CSettingsIni fixesThePath; }  // before the child inherits the process-wide values
    fs::path folder = file.parent_path();
    ::chmod(folder.c_str(), 0555);
    // The child exists because giving up root cannot be undone in the test process. Its exit code
    // tells what went wrong: 2 for privileges not dropped, 3 for a write that succeeded, 4 for an
    // old key no longer readable.
    int code = RunInChild([&] {
        if (::geteuid() == 0) {
            // Root writes anywhere; become an unprivileged user who can still
            // reach (but not change) the folder.
            for (fs::path p = folder; p != p.parent_path(); p = p.parent_path())
                if (p.string().size() >= root.root().path().size())
                    ::chmod(p.c_str(), p == folder ? 0555 : 0755);
            ::chmod(file.c_str(), 0644);
            // The group goes first: after setuid the process would no longer be allowed to change
            // it.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 2;
        }
        CSettingsIni ini;
        if (ini.SetReservationKey({9, 9, 9, 9, 9, 9}))
            return 3;
        ReservationKey key{};
        if (!ini.GetReservationKey(key) || key != ReservationKey{1, 2, 3, 4, 5, 6})
            return 4;
        return 0;
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(file), original);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The listing would also reveal a leftover temporary file.
    EXPECT_EQ(names, (std::vector<std::string>{"Settings.ini"}));
}
