/*
 * Exercises CFlashDisc on real files and compares the whole file, byte for byte, with text built
 * by Entry. The fixture prepares a folder, a path in it and a disc object whose log lines are
 * collected. The tests cover normal entry operations, offsets and error codes, file modes, damaged
 * content and the parsing of file names. The last one kills a child process at chosen points of a
 * rewrite, to show that the file is replaced as a whole or not at all.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qln_test_root.h"
#include "wrapper/flash_disc.h"

namespace fs = std::filesystem;
using namespace qln::lowlevel;

namespace {

// A file that cannot be opened also reads as an empty string, so an empty result does not prove
// that the file exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Values wrap at 256, and as 7 is odd they repeat only after 256 bytes, so shifted or misplaced
// data shows up. Bytes(100, 1) begins 1, 8, 15.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// The size counts the data alone, not the line end behind it: eSF with abc becomes "eSF
// 3\r\nabc\r\n".
std::string Entry(const std::string& name, const std::string& data) {
    return name + " " + std::to_string(data.size()) + "\r\n" + data + "\r\n";
}

// A result of 1 shows that a rewrite left nothing beside the flash file.
size_t FilesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

class FlashDiscTest : public ::testing::Test {
protected:
    // The order of these members matters: folder is built from root, and path from folder.
    plat::testing::TempRoot root;
    std::string folder = root.sub("flash");
    std::string path = folder + "/flash_SN1_0_UU.txt";
    CFlashDisc disc;
    std::vector<std::string> log;

    void SetUp() override {
        fs::create_directories(folder);
        disc.SetPath(path);
        disc.SetLogTarget([this](const std::string& t) { log.push_back(t); });
    }
};

TEST(FlashDiscErrors, CodesAreModule0x33Category2) {
    // Written out, 47 gives 0x8433002F and 70 gives 0x84330046.
    EXPECT_EQ(static_cast<uint32_t>(kFlashWriteOpenFailed), 0x80000000u | (2u << 25) | (0x33u << 16) | 47u);
    EXPECT_EQ(static_cast<uint32_t>(kFlashReadBufferFailed), 0x80000000u | (2u << 25) | (0x33u << 16) | 70u);
}

TEST(FlashDiscNames, DataTypeNames) {
    const std::pair<int, const char*> rows[] = {{0, "eLPF"}, {1, "eRest"}, {2, "eSF"}, {3, "eFSLP"},
                                                {4, "eAll"}, {15, "eHeaders"}, {16, "eAllInclHeaders"},
                                                {7, "UNKNOWN (7)"}};
    for (auto& [type, name] : rows)
        EXPECT_EQ(SpecialFlashDataTypeName(type), name);
    // The text for a type without a name must not pass as an entry name, or it could end up in a
    // file. The limit lies between 99 and 100 characters.
    EXPECT_FALSE(IsValidFlashEntryName("UNKNOWN (7)"));
    EXPECT_FALSE(IsValidFlashEntryName(std::string(100, 'a')));
    EXPECT_TRUE(IsValidFlashEntryName(std::string(99, 'a')));
}

TEST_F(FlashDiscTest, FirstWriteMakesOneEntry) {
    auto data = Bytes(100, 1);
    ASSERT_EQ(disc.WriteSFPart(2, data.data(), 0, 100), 0);
    EXPECT_EQ(ReadAll(path), Entry("eSF", std::string(data.begin(), data.end())));
}

TEST_F(FlashDiscTest, EntryOperationsRoundTrip) {
    auto a = Bytes(100, 1), b = Bytes(50, 9), c = Bytes(30, 77), d = Bytes(20, 3);
    ASSERT_EQ(disc.WriteSFPart(1, c.data(), 0, 30), 0);             // eRest first
    ASSERT_EQ(disc.WriteSFPart(2, a.data(), 0, 100), 0);            // eSF appended as new entry
    ASSERT_EQ(disc.WriteSFPart(3, d.data(), 0, 20), 0);             // eFSLP after it
    ASSERT_EQ(disc.WriteSFPart(2, b.data(), 100, 50), 0);           // append to eSF in place
    // eSF holds 150 bytes by now. A write has to start at 0, which replaces the data, or at the
    // present end, which appends; 60 is neither.
    EXPECT_EQ(disc.WriteSFPart(2, b.data(), 60, 50), kFlashWriteUnexpectedOffset);

    std::string as(a.begin(), a.end()), bs(b.begin(), b.end()), cs(c.begin(), c.end()), ds(d.begin(), d.end());
    EXPECT_EQ(ReadAll(path), Entry("eRest", cs) + Entry("eSF", as + bs) + Entry("eFSLP", ds));

    uint32_t size = 0;
    EXPECT_EQ(disc.GetSFSize(2, size), 0);
    EXPECT_EQ(size, 150u);
    // eLPF is not in the file: its size is 0 without an error, whereas reading it below gives
    // kFlashReadUnknown.
    EXPECT_EQ(disc.GetSFSize(0, size), 0);
    EXPECT_EQ(size, 0u);

    std::vector<uint8_t> buf(200, 0xEE);
    int read = -1;
    // 200 bytes are asked for from offset 100 of 150, so 50 arrive and the call still succeeds;
    // read is what tells the caller.
    EXPECT_EQ(disc.ReadSFPart(2, buf.data(), 100, 200, read), 0);
    EXPECT_EQ(read, 50);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), buf.begin()));
    // An offset equal to the size is already invalid, not an empty read.
    EXPECT_EQ(disc.ReadSFPart(2, buf.data(), 150, 10, read), kFlashReadInvalidOffset);
    EXPECT_EQ(disc.ReadSFPart(2, buf.data(), -1, 10, read), kFlashReadInvalidOffset);
    EXPECT_EQ(disc.ReadSFPart(0, buf.data(), 0, 10, read), kFlashReadUnknown);

    // Rewriting from offset 0 replaces data and size, keeps neighbours in place.
    ASSERT_EQ(disc.WriteSFPart(2, d.data(), 0, 20), 0);
    EXPECT_EQ(ReadAll(path), Entry("eRest", cs) + Entry("eSF", ds) + Entry("eFSLP", ds));

    // Two entries of one type: ClearSF removes both.
    std::string twice = ReadAll(path) + Entry("eRest", "xy");
    WriteAll(path, twice);
    ASSERT_EQ(disc.ClearSF(1), 0);
    // The entries behind the first removed one move up, and their order stays.
    EXPECT_EQ(ReadAll(path), Entry("eSF", ds) + Entry("eFSLP", ds));
    EXPECT_EQ(FilesIn(folder), 1u) << "no temporary file left";
}

TEST_F(FlashDiscTest, MissingFileAnswers) {
    // Starts at 7 so that the 0 expected below must have been written by the call.
    uint32_t size = 7;
    int read = 0;
    uint8_t buf[8];
    EXPECT_EQ(disc.GetSFSize(2, size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(disc.ReadSFPart(2, buf, 0, 8, read), kFlashReadOpenFailed);
    EXPECT_EQ(disc.ClearSF(2), kFlashClearOpenFailed);
    // Nothing is stored yet, so only offset 0 can begin an entry. The refused write still creates
    // the file.
    EXPECT_EQ(disc.WriteSFPart(2, buf, 5, 8), kFlashWriteInvalidOffset);
    EXPECT_EQ(ReadAll(path), "") << "the new file stays empty";
    ASSERT_EQ(disc.WriteSFPart(2, buf, 0, 8), 0);
    EXPECT_EQ(disc.GetSFSize("eSF", size), 0);
    EXPECT_EQ(size, 8u);
}

// The flash folder is shared by the group: a FIFO in a flash file's place is
// refused like a file that cannot be opened, at once.
TEST_F(FlashDiscTest, AFifoInTheFilesPlaceIsNotRead) {
    // A plain blocking open for reading would wait here for a writer, so a mistake would hang the
    // test rather than fail it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0660), 0);
    int read = 0;
    uint8_t buf[8];
    EXPECT_EQ(disc.ReadSFPart(2, buf, 0, 8, read), kFlashReadOpenFailed);
    EXPECT_EQ(read, 0);
}

TEST_F(FlashDiscTest, DataStartingWithWhiteSpaceReadsBack) {
    // These 12 bytes begin with white space and contain line ends, so the reader must stop exactly
    // after the header's line end and trust the size, not search for the next line end.
    const std::string data = " \r\n\t\r\nabc \r\n";
    ASSERT_EQ(disc.WriteSFPart(0, reinterpret_cast<const uint8_t*>(data.data()), 0, int(data.size())), 0);
    // The second entry is found only if the reader skips the first by its full length.
    ASSERT_EQ(disc.WriteSFPart(1, reinterpret_cast<const uint8_t*>("Z"), 0, 1), 0);
    std::vector<uint8_t> buf(data.size());
    int read = 0;
    ASSERT_EQ(disc.ReadSFPart(0, buf.data(), 0, int(buf.size()), read), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), data);
    uint32_t size = 0;
    EXPECT_EQ(disc.GetSFSize(1, size), 0);
    EXPECT_EQ(size, 1u);
}

TEST_F(FlashDiscTest, ClearOfEmptyFileAndUnknownType) {
    WriteAll(path, "");
    EXPECT_EQ(disc.ClearSF(2), 0);
    EXPECT_EQ(ReadAll(path), "");
    WriteAll(path, Entry("eSF", "abc"));
    // Type 9 has no entry name. Clearing it finds nothing and succeeds, while writing it must fail
    // because there is no valid name to store.
    EXPECT_EQ(disc.ClearSF(9), 0);
    EXPECT_EQ(ReadAll(path), Entry("eSF", "abc"));
    EXPECT_EQ(disc.WriteSFPart(9, reinterpret_cast<const uint8_t*>("x"), 0, 1), kFlashWriteFailed);
    EXPECT_EQ(ReadAll(path), Entry("eSF", "abc"));
}

TEST_F(FlashDiscTest, TimestampEndsInsideTheBuffer) {
    const std::string stamp(40, 'T');
    ASSERT_EQ(disc.WriteSFPart(kTimestampEntry, reinterpret_cast<const uint8_t*>(stamp.data()), 0, 40), 0);
    std::vector<uint8_t> buf(33, 0xEE);
    buf.push_back(0xAB);  // guard: never written
    int read = 0;
    // One of the 33 bytes is kept for the closing zero, so 32 of the 40 characters fit. scanRead
    // in CScannerWrapperFile differs: it uses the full length for text and adds the zero only if
    // room is left.
    ASSERT_EQ(disc.ReadTimestamp(buf.data(), 33, read), 0);
    EXPECT_EQ(read, 32);
    EXPECT_EQ(buf[32], 0);
    EXPECT_EQ(buf[33], 0xAB);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), std::string(32, 'T'));
}

// Replacing a file by rename needs write permission on the folder, not on the file, so the file's
// own mode has to be checked to refuse this.
TEST_F(FlashDiscTest, ReadOnlyFileIsNotWritten) {
    WriteAll(path, Entry("eSF", "abc"));
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(disc.WriteSFPart(2, reinterpret_cast<const uint8_t*>("x"), 0, 1), kFlashWriteReadOnly);
    EXPECT_EQ(ReadAll(path), Entry("eSF", "abc"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Flashfile " + path + " is readonly!");
}

// A new flash file is its owner's only, or in a shared (set-group-id) folder
// its group's too; never everyone's.
TEST_F(FlashDiscTest, NewFilesAreNotForEveryone) {
    // The mask 07777 keeps the set-id and sticky bits as well, so an unwanted one would also fail
    // the comparison.
    auto modeOf = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    const uint8_t x = 'x';
    ASSERT_EQ(disc.WriteSFPart(2, &x, 0, 1), 0);
    EXPECT_EQ(modeOf(path), 0600u);
    // The leading 2 is the set-group-id bit; with it, new files are expected as 0660 instead of
    // 0600.
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    const std::string shared = folder + "/flash_SN1_1_1_UU.txt";
    disc.SetPath(shared);
    ASSERT_EQ(disc.WriteSFPart(2, &x, 0, 1), 0);
    EXPECT_EQ(modeOf(shared), 0660u);
    const std::string empty = folder + "/flash_SN1_2_2_UU.txt";
    disc.SetPath(empty);
    // The file created by a refused write must get the same mode as one created by a successful
    // write.
    EXPECT_EQ(disc.WriteSFPart(2, &x, 5, 1), kFlashWriteInvalidOffset);
    EXPECT_EQ(modeOf(empty), 0660u);
}

// A rewrite puts a new file in place of the old one, so the mode has to be carried over. 0640 is
// neither of the modes given to new files, 0600 and 0660, so a lost mode is noticed.
TEST_F(FlashDiscTest, RewriteKeepsFileMode) {
    WriteAll(path, Entry("eSF", "abc"));
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(disc.WriteSFPart(2, reinterpret_cast<const uint8_t*>("x"), 0, 1), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Damaged files: the operations give their errors, the file is not changed by
// a failed operation, and the entries before the damage stay readable.
TEST_F(FlashDiscTest, DamagedFilesGiveErrorsAndStayReadable) {
    const std::string good = Entry("eRest", "hello");
    struct Case {
        const char* what;
        std::string tail;
    };
    // Each tail breaks another rule: 200 characters exceed the name limit of 99, 1000 bytes are
    // more than the file holds, the third has no header, and 99999999999 does not fit in 32 bits.
    const Case cases[] = {
        {"200-character name", std::string(200, 'N') + " 3\r\nabc\r\n"},
        {"size beyond the end", "eSF 1000\r\nshort\r\n"},
        {"no header at all", "garbage without header"},
        {"huge size", "eSF 99999999999\r\nabc\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string content = good + c.tail;
        WriteAll(path, content);
        uint32_t size = 0;
        int read = 0;
        uint8_t buf[16] = {};
        // Before the damage: readable.
        ASSERT_EQ(disc.ReadSFPart(1, buf, 0, 16, read), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(read)), "hello");
        // Looking past it: an error or "absent", never a crash.
        int r = disc.GetSFSize(3, size);
        // Both answers are allowed, as it depends on the kind of damage whether the search stops
        // quietly or fails to move on. The size must be 0 in either case.
        EXPECT_TRUE(r == 0 || r == kFlashSizeSeekFailed);
        EXPECT_EQ(size, 0u);
        r = disc.ReadSFPart(3, buf, 0, 16, read);
        EXPECT_TRUE(r == kFlashReadUnknown || r == kFlashReadSeekFailed) << r;
        // A write at a wrong offset fails and changes nothing.
        EXPECT_EQ(disc.WriteSFPart(1, buf, 3, 1), kFlashWriteUnexpectedOffset);
        EXPECT_EQ(ReadAll(path), content);
        EXPECT_EQ(FilesIn(folder), 1u);
    }

    // The oversized entry itself: its size is reported, its read fails short.
    WriteAll(path, good + "eSF 1000\r\nshort\r\n");
    uint32_t size = 0;
    ASSERT_EQ(disc.GetSFSize(2, size), 0);
    // The size comes from the header and is not checked against the bytes present, so a caller may
    // be told 1000 although only a few follow.
    EXPECT_EQ(size, 1000u);
    std::vector<uint8_t> big(1000);
    int read = 0;
    EXPECT_EQ(disc.ReadSFPart(2, big.data(), 0, 1000, read), kFlashReadFailed);
    // Clearing has to step over the entry's stated length, which leads past the end, so it gives
    // up before the file is replaced.
    EXPECT_EQ(disc.ClearSF(2), kFlashClearSeekFailed);
    EXPECT_EQ(ReadAll(path), good + "eSF 1000\r\nshort\r\n");

    // A new entry goes before bytes that are no entry; those are kept.
    WriteAll(path, good + "garbage");
    ASSERT_EQ(disc.WriteSFPart(2, reinterpret_cast<const uint8_t*>("new"), 0, 3), 0);
    EXPECT_EQ(ReadAll(path), good + Entry("eSF", "new") + "garbage");
}

// A name holding a zero byte is no name: the file is damaged there. Reads stop
// before it, and a rewrite carries it and everything behind it over byte for
// byte instead of cutting the name at the zero.
TEST_F(FlashDiscTest, NameWithZeroByteIsDamageAndKeptAsItIs) {
    const std::string good = Entry("eRest", "hello");
    // The lengths 11, 12 and 9 are needed because a string built from a plain character pointer
    // would end at the first zero byte.
    const std::string tails[] = {
        std::string("\0X 3\r\nabc\r\n", 11) + Entry("eLPF", "later"),
        std::string("eS\0F 2\r\nxy\r\n", 12) + Entry("eLPF", "later"),
        std::string("\0 2\r\nxy\r\n", 9),
    };
    for (const std::string& tail : tails) {
        SCOPED_TRACE(::testing::PrintToString(tail));
        WriteAll(path, good + tail);
        uint32_t size = 7;
        // In the first two tails an intact eLPF entry lies behind the damage. It must count as
        // absent, with size 0 and not 5, since reading stops at the damage.
        EXPECT_EQ(disc.GetSFSize(0, size), 0);
        EXPECT_EQ(size, 0u);
        uint8_t buf[8] = {};
        int read = 0;
        // Even a search for exactly the bytes that stand in the second tail finds nothing.
        EXPECT_EQ(disc.ReadSFPart(std::string("eS\0F", 4), buf, 0, 8, read), kFlashReadUnknown);

        ASSERT_EQ(disc.WriteSFPart(2, reinterpret_cast<const uint8_t*>("new"), 0, 3), 0);
        EXPECT_EQ(ReadAll(path), good + Entry("eSF", "new") + tail);
        ASSERT_EQ(disc.ClearSF(1), 0);
        EXPECT_EQ(ReadAll(path), Entry("eSF", "new") + tail);
        ASSERT_EQ(disc.ReadSFPart(2, buf, 0, 8, read), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(read)), "new");
    }
}

TEST_F(FlashDiscTest, ParseFileNumbers) {
    struct Row {
        std::string path;
        int first, second;
        bool global;
    };
    // With serial A_5, taking the numbers from the front would give 5 and 3 instead of 3 and 4, so
    // they must be found from the end. A cycle 0 name has no flash number, and a global name has
    // neither; both give 0 and 0.
    const Row rows[] = {
        {"/d/SN1/flash_SN1_2_1_DD.txt", 2, 1, false},
        {"/d/SN1/flash_SN1_0_UU.txt", 0, 0, false},
        {"/d/SN1/flash_SN1_global.txt", 0, 0, true},
        {"/d/A_5/flash_A_5_3_4_UD.txt", 3, 4, false},  // serial number with an underscore
        {"C:\\x\\SN2\\flash_SN2_7_9_DU.txt", 7, 9, false},
        {"flash_SN3_5_6_UU.txt", 5, 6, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        CFlashDisc f;
        f.SetPath(row.path);
        // Set to -1 so that an expected 0 proves the call wrote it.
        int a = -1, b = -1;
        f.ParseFileNumbers(a, b);
        EXPECT_EQ(a, row.first);
        EXPECT_EQ(b, row.second);
        EXPECT_EQ(f.IsGlobal(), row.global);
    }
}

// A process killed inside a rewrite leaves the old or the new file.
FlashDiscHookPoint g_stopAt;
int g_stopPipe = -1;
// Reports the chosen point with one byte and then never returns, so the parent's kill hits exactly
// there. pause returns after a handled signal, hence the loop.
void StopHere(FlashDiscHookPoint point) {
    if (point != g_stopAt)
        return;
    char c = 1;
    (void)!::write(g_stopPipe, &c, 1);
    for (;;)
        ::pause();
}

TEST_F(FlashDiscTest, KilledDuringRewriteLeavesOldOrNewFile) {
    // eSF grows from 100 to 90000 bytes between two large neighbours, so a half-written file
    // matches neither the old nor the fresh text.
    const std::string old = Entry("eRest", std::string(70000, 'r')) + Entry("eSF", std::string(100, 's')) +
                            Entry("eFSLP", std::string(40000, 'f'));
    const std::string fresh = Entry("eRest", std::string(70000, 'r')) + Entry("eSF", std::string(90000, 'n')) +
                              Entry("eFSLP", std::string(40000, 'f'));
    // Only the rename makes the new content visible under the path; at both points before it the
    // old file must be intact.
    const struct {
        FlashDiscHookPoint point;
        bool expectNew;
    } rows[] = {{FlashDiscHookPoint::kTempPartlyWritten, false},
                {FlashDiscHookPoint::kBeforeRename, false},
                {FlashDiscHookPoint::kAfterRename, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.point));
        WriteAll(path, old);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            // The pipe and the stop point are set before the hook that uses them. All this happens
            // in the child, so the parent's own rewrite below runs without a stop.
            g_stopPipe = fds[1];
            g_stopAt = row.point;
            SetFlashDiscHook(&StopHere);
            std::vector<uint8_t> data(90000, 'n');
            CFlashDisc f;
            f.SetPath(path);
            f.WriteSFPart(2, data.data(), 0, int(data.size()));
            ::_exit(3);  // the hook never returns
        }
        ::close(fds[1]);
        char c = 0;
        // The parent has closed its own writing end, so if the child ends too early this read
        // returns 0 instead of waiting forever.
        ASSERT_EQ(::read(fds[0], &c, 1), 1) << "child reached the stop point";
        ::close(fds[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Confirms that the child died from the signal and did not get past the hook to _exit(3).
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(ReadAll(path), row.expectNew ? fresh : old);
        // The next rewrite works all the same and removes what the killed
        // writer left behind.
        ASSERT_EQ(disc.WriteSFPart(3, reinterpret_cast<const uint8_t*>("f"), 0, 1), 0);
        uint32_t size = 0;
        ASSERT_EQ(disc.GetSFSize(3, size), 0);
        EXPECT_EQ(size, 1u);
        // A temporary file left by the killed writer would make this 2.
        EXPECT_EQ(FilesIn(folder), 1u);
    }
}

}  // namespace
