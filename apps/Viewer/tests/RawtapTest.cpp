// Unpacking raw-dump packed files into their folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "qln_test_root.h"
#include "viewer/Rawtap.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace {

using Member = std::pair<std::string, std::string>;

// The layout the raw-dump writer makes: the section and DataPointer line,
// one "name=length" line per member, the members' bytes from DataPointer.
std::string Packed(const std::vector<Member>& members, const std::vector<std::string>& lengths = {}) {
    CConHeader h;
    h.AddRawtapSection(0);
    // lengths replaces the length text of the leading members only; members beyond its end get
    // their true size. That lets a header state a length the data does not have, such as 400 for a
    // member of 4 bytes.
    for (size_t i = 0; i < members.size(); ++i)
        h.AddLine(members[i].first + "=" +
                  (i < lengths.size() ? lengths[i] : std::to_string(members[i].second.size())));
    // Set last, as the header length is the data offset only when every member line is in.
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    std::string file = h.Header();
    for (const Member& m : members)
        file += m.second;
    return file;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a fresh root with a program folder and a dump folder two levels down. A member
// named "../x" would land in "dumps", still under the root, where Written() finds it.
class Rawtap : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_program);
        fs::create_directories(m_dump);
        SetProgramFolderForTesting(m_program.string() + "/");
    }
    // The program folder setting outlives the fixture, so it is cleared before the temporary root
    // goes away.
    void TearDown() override { SetProgramFolderForTesting(""); }
    std::string Write(const std::string& bytes, const std::string& name = "dump.con") {
        const fs::path p = m_dump / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // Everything in the dump's folder but the packed file, and everything
    // beside it (nothing may land outside the folder).
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(m_root.path()))
            if (e.is_regular_file() && e.path().filename() != "dump.con")
                names.push_back(fs::relative(e.path(), m_root.path()).string());
        // Directory iteration has no fixed order; sorting makes the list comparable with a literal
        // one.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Must stay declared before the two paths below, whose initialisers read it: members are
    // initialised in the order of declaration.
    plat::testing::TempRoot m_root;
    fs::path m_program = fs::path(m_root.path()) / "program";
    fs::path m_dump = fs::path(m_root.path()) / "dumps" / "inner";
};

// Byte i is (i * 31 + seed) modulo 256, so seed 1 gives 1, 32, 63 and so on. As 31 is odd, each
// run of 256 bytes holds every byte value, zero, CR and LF among them, and a copy that stops at a
// zero or converts line ends would show.
std::string Binary(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

}  // namespace

TEST_F(Rawtap, ThreeMembersUnpackByteIdentical) {
    const std::vector<Member> members = {{"Shading.bin", Binary(5000, 1)},
                                         {"Status.txt", "line one\r\nline two\n"},
                                         {"Empty.dat", ""}};
    ASSERT_TRUE(UnpackRawtapFile(Write(Packed(members))));
    for (const Member& m : members)
        EXPECT_EQ(Read(m_dump / m.first), m.second) << m.first;
    // The member of length 0 counts too: it gets an empty file.
    EXPECT_EQ(Written().size(), 3u);
}

TEST_F(Rawtap, OwnListOnlyWithTheFactoryIniBesideTheProgram) {
    // The data is "AAAlistBB", so b.bin starts at offset 7. If the skipped list did not move the
    // offset on, b.bin would read "li" from offset 3.
    const std::vector<Member> members = {{"a.bin", "AAA"}, {"Rawtap.txt", "list"}, {"b.bin", "BB"}};
    const std::string path = Write(Packed(members));
    ASSERT_TRUE(UnpackRawtapFile(path));
    EXPECT_FALSE(fs::exists(m_dump / "Rawtap.txt"));
    EXPECT_EQ(Read(m_dump / "b.bin"), "BB") << "the offset runs on over the member not written";
    // The same packed file is unpacked again; the ini file in the program folder is the only
    // change.
    std::ofstream(m_program / "Fct_Kaldor6.ini") << "[x]\n";
    ASSERT_TRUE(UnpackRawtapFile(path));
    EXPECT_EQ(Read(m_dump / "Rawtap.txt"), "list");
}

TEST_F(Rawtap, NamesThatLeaveTheFolderAreNotWritten) {
    // The refused names cover a parent folder, both kinds of slash, a colon, a control character
    // and 260 letters. Their bytes still count: ok1 starts at offset 1 and ok2 at offset 14, after
    // members of 1, 2, 3, 4, 1, 1, 1 and 1 bytes.
    const std::vector<Member> members = {{"../x", "1"}, {"ok1", "22"}, {"a/b", "333"}, {"c:x", "4444"},
                                         {"..", "5"},   {"a\\b", "6"}, {std::string(260, 'n'), "7"},
                                         {"tab\tname", "9"}, {"ok2", "88"}};
    ASSERT_TRUE(UnpackRawtapFile(Write(Packed(members))));
    EXPECT_EQ(Read(m_dump / "ok1"), "22");
    EXPECT_EQ(Read(m_dump / "ok2"), "88");
    const std::vector<std::string> expected = {"dumps/inner/ok1", "dumps/inner/ok2"};
    EXPECT_EQ(Written(), expected);
}

TEST_F(Rawtap, BadDataPointerWritesNothing) {
    const std::string good = Packed({{"m.bin", "MMMM"}});
    auto withPointer = [&](const std::string& digits) {
        std::string s = good;
        // The first equals sign belongs to the DataPointer line, whose value is 10 characters
        // wide. Each replacement has 10 characters as well, so the rest of the file stays where it
        // was.
        s.replace(s.find('=') + 1, 10, digits);
        return s;
    };
    // The header takes 40 bytes, so the file is 2000040 bytes long and the pointer with its 4
    // member bytes lies inside it. Only the 1 MiB limit can refuse this case.
    const std::string huge = "[Rawtap]\nDataPointer=   2000000\nm.bin=4\n" + std::string(2000000, 'x');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"zero", withPointer("         0")},
        {"not a number", withPointer("abcdefghij")},
        {"negative", withPointer("       -40")},
        {"beyond the file", withPointer("      5000")},
        {"above 1 MiB", huge},
        {"no DataPointer", "[Rawtap]\n"},
        {"empty file", ""},
    };
    for (const auto& [what, bytes] : cases) {
        // Every case overwrites the same dump.con, which Written() leaves out, so the list must
        // stay empty from case to case.
        EXPECT_FALSE(UnpackRawtapFile(Write(bytes))) << what;
        EXPECT_TRUE(Written().empty()) << what;
    }
    EXPECT_FALSE(UnpackRawtapFile((m_dump / "missing.con").string()));
    EXPECT_FALSE(UnpackRawtapFile(m_dump.string())) << "a folder";
}

TEST_F(Rawtap, MemberPastTheEndEndsTheWalk) {
    // After "one" only 9 bytes are left, far less than the stated 400. "three" would start after
    // those 400 bytes, so it is not written either, although its own length is right. The call
    // still reports success for what came before.
    std::string bytes = Packed({{"one", "111"}, {"two", "2222"}, {"three", "33333"}}, {"3", "400", "5"});
    ASSERT_TRUE(UnpackRawtapFile(Write(bytes)));
    EXPECT_EQ(Read(m_dump / "one"), "111");
    EXPECT_FALSE(fs::exists(m_dump / "two"));
    EXPECT_FALSE(fs::exists(m_dump / "three"));
    // A length text longer than 29 characters cannot be trusted either.
    bytes = Packed({{"one", "111"}, {"two", "2"}, {"three", "3"}}, {"3", std::string(30, '0') + "1", "1"});
    // Removed so that the next check proves the second run wrote it again.
    fs::remove(m_dump / "one");
    ASSERT_TRUE(UnpackRawtapFile(Write(bytes)));
    EXPECT_EQ(Read(m_dump / "one"), "111");
    EXPECT_FALSE(fs::exists(m_dump / "two"));
    EXPECT_FALSE(fs::exists(m_dump / "three"));
}

TEST_F(Rawtap, ExistingMemberIsReplacedNotFollowed) {
    const fs::path outside = fs::path(m_root.path()) / "outside.txt";
    std::ofstream(outside) << "keep";
    // Writing through the link would overwrite outside.txt. The link itself has to be replaced by
    // a regular file.
    fs::create_symlink(outside, m_dump / "m.bin");
    ASSERT_TRUE(UnpackRawtapFile(Write(Packed({{"m.bin", "new"}}))));
    EXPECT_EQ(Read(outside), "keep");
    EXPECT_FALSE(fs::is_symlink(m_dump / "m.bin"));
    EXPECT_EQ(Read(m_dump / "m.bin"), "new");
}
