#include "platform/registry.h"

#include "fork_helper.h"
#include "platform/folders.h"
#include "platform/winerror.h"
#include "qln_test_root.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace reg = plat::registry;
using reg::Root;

constexpr const char* kKey = "Software\\Qln\\Scanner";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Sample {
    const char* name;
    uint32_t type;
    std::string bytes;
};

TEST(PlatformRegistry, EveryTypeRoundTripsWithItsExactSize) {
    plat::testing::TempRoot root;
    const Sample samples[] = {
        {"Text", reg::kRegSz, std::string("hello\0", 6)},
        {"NoZero", reg::kRegSz, std::string("abc")},  // written without terminator: read without
        {"Expand", reg::kRegExpandSz, std::string("%TEMP%\\x\0", 9)},
        {"Escapes", reg::kRegSz, std::string("q\"b\\s\nl\tt\x01\x7f\xc3\xa9[x]=\"\0", 20)},
        {"Number", reg::kRegDword, std::string("\x2a\x00\x00\x80", 4)},
        {"Blob", reg::kRegBinary, std::string("\x00\xff\x10\x00", 4)},
        {"EmptyBlob", reg::kRegBinary, std::string()},
        {"", reg::kRegSz, std::string("default\0", 8)},
        {"Multi", 7, std::string("a\0b\0\0", 5)},
        {"ShortDword", reg::kRegDword, std::string("\x01\x02", 2)},
    };
    for (const Sample& s : samples)
        ASSERT_EQ(reg::SetValue(Root::LocalMachine, kKey, 0, s.name, s.type, s.bytes.data(),
                                static_cast<uint32_t>(s.bytes.size())),
                  plat::kErrorSuccess)
            << s.name;

    for (const Sample& s : samples) {
        uint32_t type = 99, size = 0;
        ASSERT_EQ(reg::QueryValue(Root::LocalMachine, kKey, reg::kKeyRead, s.name, &type, nullptr, &size),
                  plat::kErrorSuccess)
            << s.name;
        EXPECT_EQ(type, s.type) << s.name;
        EXPECT_EQ(size, s.bytes.size()) << s.name;
        std::string buf(size + 8, '#');
        size = static_cast<uint32_t>(buf.size());
        ASSERT_EQ(reg::QueryValue(Root::LocalMachine, kKey, reg::kKeyRead, s.name, &type, buf.data(), &size),
                  plat::kErrorSuccess);
        EXPECT_EQ(buf.substr(0, size), s.bytes) << s.name;
        EXPECT_EQ(buf[size], '#') << "nothing written past the value";
    }
    // The file is text a person can read.
    std::string text = ReadFile(reg::StoreFile(Root::LocalMachine));
    EXPECT_NE(text.find("[HKLM\\Software\\Qln\\Scanner]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Number\"=dword:8000002a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Text\"=sz:\"hello\\0\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Blob\"=binary:00ff1000\n"), std::string::npos) << text;
}

TEST(PlatformRegistry, HelpersStoreTextWithZeroAndNumbersLittleEndian) {
    plat::testing::TempRoot root;
    ASSERT_EQ(reg::SetString(Root::CurrentUser, kKey, 0, "Name", "abc"), plat::kErrorSuccess);
    ASSERT_EQ(reg::SetDword(Root::CurrentUser, kKey, 0, "Port", 0x01020304), plat::kErrorSuccess);
    char text[16];
    uint32_t size = sizeof text, type = 0;
    ASSERT_EQ(reg::QueryValue(Root::CurrentUser, kKey, 0, "name", &type, text, &size), plat::kErrorSuccess);
    EXPECT_EQ(type, reg::kRegSz);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(text, "abc");
    uint32_t port = 0;
    size = sizeof port;
    ASSERT_EQ(reg::QueryValue(Root::CurrentUser, kKey, 0, "PORT", &type, &port, &size), plat::kErrorSuccess);
    EXPECT_EQ(port, 0x01020304u);
    // Roots are separate stores.
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, kKey, 0), plat::kErrorFileNotFound);
}

// The machine's store is a folder of the users' group (set-group-id, nobody
// else may look in) and its files are that group's only.
TEST(PlatformRegistry, StoreFolderAndFilesAreNotForEveryone) {
    plat::testing::TempRoot root;
    ASSERT_EQ(reg::SetString(Root::LocalMachine, kKey, 0, "Key", "secret"), plat::kErrorSuccess);
    auto modeOf = [](const std::string& path) {
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(plat::RegistryFolder()), 02770u);
    EXPECT_EQ(modeOf(plat::RegistryFolder() + "/HKLM.reg"), 0660u);
    EXPECT_EQ(modeOf(plat::RegistryFolder() + "/HKLM.reg.lock"), 0660u);
}

TEST(PlatformRegistry, MissingAndTooSmall) {
    plat::testing::TempRoot root;
    uint32_t size = 0;
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, kKey, reg::kKeyRead), plat::kErrorFileNotFound);
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, kKey, 0, "x", nullptr, nullptr, &size), plat::kErrorFileNotFound);
    ASSERT_EQ(reg::SetString(Root::LocalMachine, kKey, 0, "Path", "C:\\scan"), plat::kErrorSuccess);
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, "software\\QLN", reg::kKeyRead), plat::kErrorSuccess);
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, "", reg::kKeyRead), plat::kErrorSuccess);
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, kKey, 0, "Other", nullptr, nullptr, &size),
              plat::kErrorFileNotFound);

    char small[4] = {'#', '#', '#', '#'};
    size = sizeof small;
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, kKey, 0, "Path", nullptr, small, &size), plat::kErrorMoreData);
    EXPECT_EQ(size, 8u);  // needed size, with the terminating zero
    EXPECT_EQ(std::string(small, 4), "####");
    char exact[8];
    size = sizeof exact;
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, kKey, 0, "Path", nullptr, exact, &size), plat::kErrorSuccess);
    EXPECT_STREQ(exact, "C:\\scan");
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, kKey, 0, "Path", nullptr, exact, nullptr),
              plat::kErrorInvalidParameter);
}

TEST(PlatformRegistry, SubKeysEnumerateInCreationOrderThenEnd) {
    plat::testing::TempRoot root;
    for (const char* k : {"Zeta", "alpha", "Mid\\Deep", "Beta"})
        ASSERT_EQ(reg::CreateKey(Root::LocalMachine, std::string(kKey) + "\\" + k), plat::kErrorSuccess);
    ASSERT_EQ(reg::CreateKey(Root::LocalMachine, std::string(kKey) + "\\ALPHA"), plat::kErrorSuccess);  // same key

    std::vector<std::string> names;
    std::string name;
    uint32_t i = 0;
    long rc;
    while ((rc = reg::EnumSubKey(Root::LocalMachine, kKey, reg::kKeyRead, i++, name)) == plat::kErrorSuccess)
        names.push_back(name);
    EXPECT_EQ(rc, plat::kErrorNoMoreItems);
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "Mid", "Beta"}));

    EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, kKey, 0, 0, name, 4), plat::kErrorMoreData);  // "Zeta"+zero
    EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, kKey, 0, 0, name, 5), plat::kErrorSuccess);
    EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, "Software\\None", 0, 0, name), plat::kErrorFileNotFound);
    EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, std::string(kKey) + "\\Beta", 0, 0, name),
              plat::kErrorNoMoreItems);
    EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, "", 0, 0, name), plat::kErrorSuccess);
    EXPECT_EQ(name, "Software");
}

TEST(PlatformRegistry, ValuesEnumerateInCreationOrderWithTypeAndData) {
    plat::testing::TempRoot root;
    ASSERT_EQ(reg::SetString(Root::CurrentUser, kKey, 0, "Text", "abc"), plat::kErrorSuccess);
    ASSERT_EQ(reg::SetDword(Root::CurrentUser, kKey, 0, "Number", 7), plat::kErrorSuccess);
    ASSERT_EQ(reg::SetString(Root::CurrentUser, kKey, 0, "", "default"), plat::kErrorSuccess);
    ASSERT_EQ(reg::SetString(Root::CurrentUser, kKey, 0, "TEXT", "again"), plat::kErrorSuccess);  // same value

    std::string name;
    std::string data;
    uint32_t type = reg::kRegNone;
    ASSERT_EQ(reg::EnumValue(Root::CurrentUser, kKey, 0, 0, name, &type, &data), plat::kErrorSuccess);
    EXPECT_EQ(name, "Text");
    EXPECT_EQ(type, reg::kRegSz);
    EXPECT_EQ(data, std::string("again", 6));
    ASSERT_EQ(reg::EnumValue(Root::CurrentUser, kKey, 0, 1, name, &type, &data), plat::kErrorSuccess);
    EXPECT_EQ(name, "Number");
    EXPECT_EQ(type, reg::kRegDword);
    EXPECT_EQ(data, std::string("\x07\0\0\0", 4));
    ASSERT_EQ(reg::EnumValue(Root::CurrentUser, kKey, 0, 2, name), plat::kErrorSuccess);
    EXPECT_EQ(name, "");
    EXPECT_EQ(reg::EnumValue(Root::CurrentUser, kKey, 0, 3, name), plat::kErrorNoMoreItems);
    EXPECT_EQ(reg::EnumValue(Root::CurrentUser, kKey, 0, 0, name, nullptr, nullptr, 4), plat::kErrorMoreData);
    EXPECT_EQ(reg::EnumValue(Root::CurrentUser, "Software\\None", 0, 0, name), plat::kErrorFileNotFound);
}

TEST(PlatformRegistry, ThirtyTwoBitViewReadsTheWow64Branch) {
    plat::testing::TempRoot root;
    ASSERT_EQ(reg::SetString(Root::LocalMachine, "Software\\WOW6432Node\\Qln", 0, "Where", "32"),
              plat::kErrorSuccess);
    ASSERT_EQ(reg::SetString(Root::LocalMachine, "Software\\Qln", 0, "Where", "64"), plat::kErrorSuccess);
    char buf[8];
    struct Case {
        uint32_t access;
        const char* expect;
    } cases[] = {{reg::kKeyRead | reg::kKeyWow64_32Key, "32"},
                 {reg::kKeyRead | reg::kKeyWow64_64Key, "64"},
                 {reg::kKeyRead, "64"}};
    for (const Case& c : cases) {
        uint32_t size = sizeof buf;
        ASSERT_EQ(reg::QueryValue(Root::LocalMachine, "SOFTWARE\\Qln", c.access, "Where", nullptr, buf, &size),
                  plat::kErrorSuccess);
        EXPECT_STREQ(buf, c.expect) << std::hex << c.access;
    }
    std::string name;
    EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, "Software", reg::kKeyWow64_32Key, 0, name), plat::kErrorSuccess);
    EXPECT_EQ(name, "Qln");
    // Writes through the 32-bit view land in the branch too.
    ASSERT_EQ(reg::SetDword(Root::LocalMachine, "Software\\Qln", reg::kKeyWow64_32Key, "N", 1), plat::kErrorSuccess);
    uint32_t size = 0;
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, "Software\\WOW6432Node\\Qln", 0, "N", nullptr, nullptr, &size),
              plat::kErrorSuccess);
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, "Software\\Qln", 0, "N", nullptr, nullptr, &size),
              plat::kErrorFileNotFound);
}

TEST(PlatformRegistry, DeleteValueAndTree) {
    plat::testing::TempRoot root;
    ASSERT_EQ(reg::SetDword(Root::LocalMachine, "A\\B\\C", 0, "v", 1), plat::kErrorSuccess);
    ASSERT_EQ(reg::SetDword(Root::LocalMachine, "A\\BB", 0, "v", 1), plat::kErrorSuccess);
    EXPECT_EQ(reg::DeleteValue(Root::LocalMachine, "A\\B\\C", 0, "V"), plat::kErrorSuccess);
    EXPECT_EQ(reg::DeleteValue(Root::LocalMachine, "A\\B\\C", 0, "V"), plat::kErrorFileNotFound);
    EXPECT_EQ(reg::DeleteKeyTree(Root::LocalMachine, "a\\b"), plat::kErrorSuccess);
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, "A\\B\\C", 0), plat::kErrorFileNotFound);
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, "A\\B", 0), plat::kErrorFileNotFound);
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, "A\\BB", 0), plat::kErrorSuccess);  // a sibling, not a child
    EXPECT_EQ(reg::DeleteKeyTree(Root::LocalMachine, "A\\B"), plat::kErrorFileNotFound);
    EXPECT_EQ(reg::DeleteKeyTree(Root::LocalMachine, ""), plat::kErrorInvalidParameter);
}

TEST(PlatformRegistry, DamagedFileReadsEmptyAndIsNotOverwritten) {
    plat::testing::TempRoot root;
    ASSERT_EQ(reg::SetString(Root::LocalMachine, kKey, 0, "Name", "abc"), plat::kErrorSuccess);
    std::string file = reg::StoreFile(Root::LocalMachine);
    const std::string damaged[] = {
        std::string("\x7f" "ELF\0\0\x01\x02", 8),
        "[HKLM\\Software]\n\"Name\"=sz:\"unterminated\n",
        "[HKLM\\Software]\n\"N\"=dword:12\n",
        "\"orphan\"=sz:\"x\"\n",
        "[HKCU\\Software]\n",
        "[HKLM\\Software]\n\"N\"=hex(99999999999):00\n",
    };
    for (const std::string& content : damaged) {
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << content; }
        testing::internal::CaptureStderr();
        uint32_t size = 0;
        EXPECT_EQ(reg::OpenKey(Root::LocalMachine, kKey, 0), plat::kErrorFileNotFound);
        EXPECT_EQ(reg::QueryValue(Root::LocalMachine, "Software", 0, "Name", nullptr, nullptr, &size),
                  plat::kErrorFileNotFound);
        std::string name;
        EXPECT_EQ(reg::EnumSubKey(Root::LocalMachine, "Software", 0, 0, name), plat::kErrorFileNotFound);
        EXPECT_EQ(reg::SetDword(Root::LocalMachine, kKey, 0, "x", 1), plat::kErrorBadFormat);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(ReadFile(file), content);
    }
}

TEST(PlatformRegistry, WritersInTwoProcessesKeepEachOthersValues) {
    plat::testing::TempRoot root;
    constexpr int kChildren = 4, kEach = 25;
    pid_t kids[kChildren];
    for (int c = 0; c < kChildren; ++c)
        kids[c] = plat::testing::StartChild([c] {
            for (int i = 0; i < kEach; ++i)
                if (reg::SetDword(Root::LocalMachine, kKey, 0, "v" + std::to_string(c) + "_" + std::to_string(i),
                                  static_cast<uint32_t>(i)) != plat::kErrorSuccess)
                    return 1;
            return 0;
        });
    for (pid_t kid : kids)
        EXPECT_EQ(plat::testing::JoinChild(kid), 0);
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kEach; ++i) {
            uint32_t v = 0, size = 4;
            EXPECT_EQ(reg::QueryValue(Root::LocalMachine, kKey, 0, "v" + std::to_string(c) + "_" + std::to_string(i),
                                      nullptr, &v, &size),
                      plat::kErrorSuccess);
            EXPECT_EQ(v, static_cast<uint32_t>(i));
        }
    // No temporary files are left in the folder.
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::path(reg::StoreFile(Root::LocalMachine)).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST(PlatformRegistry, KeyNamesWithControlCharactersAreRefused) {
    plat::testing::TempRoot root;
    EXPECT_EQ(reg::CreateKey(Root::LocalMachine, "Software\\bad\nname]"), plat::kErrorInvalidParameter);
    EXPECT_EQ(reg::OpenKey(Root::LocalMachine, "Software\\bad\nname]", 0), plat::kErrorFileNotFound);
    // Brackets and quotes are fine in key and value names.
    ASSERT_EQ(reg::SetString(Root::LocalMachine, "Software\\odd]name[", 0, "va\"l]=", "x"), plat::kErrorSuccess);
    uint32_t size = 0;
    EXPECT_EQ(reg::QueryValue(Root::LocalMachine, "Software\\odd]name[", 0, "va\"l]=", nullptr, nullptr, &size),
              plat::kErrorSuccess);
    EXPECT_EQ(size, 2u);
}

}  // namespace
