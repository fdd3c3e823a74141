// Fuzz target: the note of a record still owed to a month file, which lies in
// a folder the whole group writes. Input: the note's bytes. Whatever it holds,
// the next record lands in the account file, the note is gone afterwards, and
// nothing is written outside the month folder but the account file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "accounting/account_file.h"
#include "fuzz_scratch.h"

using namespace qln::lowlevel;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = plat::testing::FuzzScratch::File("data");
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder / kMonthFolderName, ec);
    const fs::path account = folder / "JobLog.xml";
    CAccountFile file(account);
    const fs::path note = file.GetPendingMonthFileName();
    plat::testing::FuzzScratch::WriteFile(note.string(), data, size);
    if (!file.AddRecord("<scan no='1'/>"))
        std::abort();
    if (fs::exists(fs::symlink_status(note)))
        std::abort();
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != account && entry.path().filename() != kMonthFolderName)
            std::abort();
    return 0;
}
