// The field log of a flash file, read back with a CSV reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qln_test_root.h"
#include "sf_test_support.h"
#include "specialflash/field_log.h"
#include "wrapper/flash_disc.h"

using namespace qln::lowlevel::sf;
namespace fs = std::filesystem;

namespace {

// Records of a CSV text with CR LF line ends: fields split at commas, one
// blank after each comma dropped. A bare LF fails the test.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
    // Works through the text one line at a time. An empty text gives no rows and no failure, so a
    // caller notices a missing log only by looking for a row it expects.
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "line without CR LF at " << at;
        // The EXPECT above doesn't stop the function. Without this break, npos + 2 would wrap
        // round to 1 and the loop would read from there again without end.
        if (end == std::string::npos)
            break;
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in " << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << "bare CR in " << line;
        std::vector<std::string> fields;
        size_t f = 0;
        // A line yields one field more than it has commas, empty ones included: "timeStamp, ,
        // checkSum" becomes "timeStamp", "" and "checkSum". After a comma at the very end, f
        // equals the line's length, and substr gives an empty last field there instead of
        // throwing.
        while (true) {
            const size_t comma = line.find(',', f);
            fields.push_back(line.substr(f, comma == std::string::npos ? std::string::npos : comma - f));
            if (comma == std::string::npos)
                break;
            f = comma + 1;
            if (f < line.size() && line[f] == ' ')
                ++f;
        }
        rows.push_back(fields);
        at = end + 2;
    }
    return rows;
}

std::string ReadText(const std::string& path) {
    // Binary mode keeps the line ends as they are on disk; ReadCsv depends on that to check for CR
    // LF.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SFFieldLog, FlashFileBecomesCsvWithCrLf) {
    plat::testing::TempRoot root;
    int version = 7;
    sftest::TestModel source([&version] { return version; }, 5);
    const std::string path = root.sub("flash_SN1_0_2_UU.txt");
    qln::lowlevel::CFlashDisc file;
    file.SetPath(path);
    const auto lpf = sftest::TestModel::Stored(source, 0, 7);
    const auto rest = sftest::TestModel::Stored(source, 1, 7);
    ASSERT_EQ(file.WriteSFPart(eLPF, lpf.data(), 0, static_cast<int>(lpf.size())), 0);
    ASSERT_EQ(file.WriteSFPart(eRest, rest.data(), 0, static_cast<int>(rest.size())), 0);
    // Slot 1 is the one the log shows as eRest, so the size and sum are taken from the rest bytes.
    // No update is given for eLPF, which sets up the empty header row expected below.
    const SlotUpdate u{1, "17/12-2026 10:11:12", static_cast<uint32_t>(rest.size()), ByteSum(rest)};
    const auto headers = UpdateHeaderTable({}, std::span<const SlotUpdate>(&u, 1));
    ASSERT_EQ(file.WriteSFPart(eHeaders, headers.data(), 0, static_cast<int>(headers.size())), 0);

    // Built with 6 where the source has 5, so that a match with the source shows the values came
    // in with the log.
    sftest::TestModel target([&version] { return version; }, 6);
    ASSERT_EQ(WriteSpecialFlashFieldLog(target, path), 0);
    // The 2 matches the one in the file name flash_SN1_0_2_UU.
    EXPECT_EQ(target.lastCycle, 2);
    EXPECT_FALSE(target.lastGlobalOnly);
    EXPECT_TRUE(target.SameAs(source, 0));  // the log loads the values
    EXPECT_EQ(CFieldLog::Current(), nullptr);

    const auto rows = ReadCsv(ReadText(root.sub("flash_SN1_0_2_UU.csv")));
    // Compares whole rows: a missing, extra or reordered field makes the search fail, not just a
    // wrong value.
    auto has = [&rows](const std::vector<std::string>& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    EXPECT_TRUE(has({"SFDT", "eLPF", "size", std::to_string(lpf.size())}));
    EXPECT_TRUE(has({"SFDT", "eRest", "size", std::to_string(rest.size())}));
    EXPECT_TRUE(has({"local", "mode", "300", "Section", "1", "FirstByte", std::to_string(lpf[0])}));
    // The sum is expected as a signed number, so one of 0x80000000 or more appears negative;
    // 0xFFFFFFFF would read -1.
    EXPECT_TRUE(has({"SFDT_headers", "eRest", "Size", std::to_string(rest.size()), "timeStamp", "17/12-2026 10:11:12",
                     "checkSum", std::to_string(static_cast<int32_t>(ByteSum(rest)))}));
    EXPECT_TRUE(has({"SFDT_headers", "eLPF", "Size", "0", "timeStamp", "", "checkSum", "-1"}));
    // No lines for the empty areas, not even a size line.
    for (const auto& row : rows)
        EXPECT_FALSE(row.size() > 1 && (row[1] == "eSF" || row[1] == "eFSLP") && row[0] == "SFDT") << row[1];
}

TEST(SFFieldLog, GlobalFileIsAGlobalOnlyPassAndBadFilesFail) {
    plat::testing::TempRoot root;
    int version = 7;
    sftest::TestModel model([&version] { return version; });
    const std::string path = root.sub("flash_SN1_global.txt");
    qln::lowlevel::CFlashDisc file;
    file.SetPath(path);
    const std::vector<uint8_t> sf(29, 1);
    ASSERT_EQ(file.WriteSFPart(eSF, sf.data(), 0, 29), 0);
    ASSERT_EQ(WriteSpecialFlashFieldLog(model, path), 0);
    // The file holds only an eSF part, and the pass is expected to report cycle 0.
    EXPECT_TRUE(model.lastGlobalOnly);
    EXPECT_EQ(model.lastCycle, 0);
    // Only the last extension is replaced; the ".x" before it stays.
    EXPECT_EQ(FieldLogPath("/a/b/flash.x.txt"), "/a/b/flash.x.csv");
    EXPECT_EQ(WriteSpecialFlashFieldLog(model, root.sub("missing.txt")), kFieldLogFailed);
    // An entry that says more bytes than the file holds.
    std::ofstream(root.sub("flash_SN1_0_0_UU.txt"), std::ios::binary) << "eLPF 100\r\nshort";
    EXPECT_EQ(WriteSpecialFlashFieldLog(model, root.sub("flash_SN1_0_0_UU.txt")), kFieldLogFailed);
    EXPECT_EQ(CFieldLog::Current(), nullptr);
}

// Entries shorter than, as long as and longer than the model needs: a short
// one is refused with its length line before the model sees it; the others
// are logged and loaded.
TEST(SFFieldLog, EntryLengthsAgainstTheModelsNeed) {
    int version = 7;
    sftest::TestModel source([&version] { return version; }, 5);
    const auto rest = sftest::TestModel::Stored(source, eRest, 7);
    const int need = static_cast<int>(rest.size());
    struct Case {
        int length;
        int result;
    };
    // need - 1 and need sit on either side of the limit: the first is refused, the second is the
    // shortest entry that loads. Surplus bytes are no error.
    for (const Case& k : {Case{1, kFieldLogFailed}, Case{need - 1, kFieldLogFailed}, Case{need, 0}, Case{need + 1, 0},
                          Case{need + 500, 0}}) {
        SCOPED_TRACE("length " + std::to_string(k.length));
        // A new folder for each length, so no case can read the flash file or the log of the one
        // before.
        plat::testing::TempRoot root;
        const std::string path = root.sub("flash_SN1_0_1_UU.txt");
        qln::lowlevel::CFlashDisc file;
        file.SetPath(path);
        // Filler first, then as much of the real data as fits. With need + 500 the last 500 bytes
        // stay 0x77; with need - 1 the final real byte is cut off.
        std::vector<uint8_t> entry(static_cast<size_t>(k.length), 0x77);
        std::copy_n(rest.begin(), std::min(rest.size(), entry.size()), entry.begin());
        ASSERT_EQ(file.WriteSFPart(eRest, entry.data(), 0, k.length), 0);
        sftest::TestModel target([&version] { return version; }, 6);
        // Made with the same arguments as the target but never loaded, it shows what the target
        // must still look like after a refusal.
        sftest::TestModel untouched([&version] { return version; }, 6);
        EXPECT_EQ(WriteSpecialFlashFieldLog(target, path), k.result);
        EXPECT_EQ(CFieldLog::Current(), nullptr);
        const std::string text = ReadText(root.sub("flash_SN1_0_1_UU.csv"));
        if (k.result != 0) {
            EXPECT_EQ(target.loads, 0);
            EXPECT_TRUE(target.SameAs(untouched, eRest)) << "nothing of the refused entry reaches the model";
            // The refusal line is the whole log and has no CR LF, so it is compared as raw text;
            // ReadCsv would report it as a failure. The needed length comes first, the entry's own
            // length second.
            EXPECT_EQ(text, "SFDT: eRest, actlen1: " + std::to_string(need) + " != actlen2: " + std::to_string(k.length));
        } else {
            EXPECT_EQ(target.loads, 1);
            EXPECT_TRUE(target.SameAs(source, eRest));
            const auto rows = ReadCsv(text);
            // The size row carries the entry's full length, surplus included, not the length the
            // model needs.
            EXPECT_NE(std::find(rows.begin(), rows.end(),
                                std::vector<std::string>{"SFDT", "eRest", "size", std::to_string(k.length)}),
                      rows.end());
        }
    }
}

}  // namespace
