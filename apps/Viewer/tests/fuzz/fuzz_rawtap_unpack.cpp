// Any bytes as a packed file, unpacked into a fresh folder of the scratch
// root: nothing may be written outside that folder. The same bytes go
// through the header-information box's reader.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "viewer/HeaderInfo.h"
#include "viewer/Rawtap.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = plat::testing::FuzzScratch::Root();
    const fs::path folder = root / "unpack" / "dump";
    std::error_code ec;
    fs::remove_all(root / "unpack", ec);
    fs::create_directories(folder, ec);
    const std::string packed = (folder / "packed.con").string();
    plat::testing::FuzzScratch::WriteFile(packed, data, size);
    std::string text;
    if (qln::viewer::ConHeaderInfoText(packed, qln::viewer::kAllHeaderInfoTags, text) &&
        text != qln::viewer::kOldConFileText && text.size() > size)
        std::abort();
    (void)qln::viewer::UnpackRawtapFile(packed);
    // Only the folder of the dump gains files.
    for (const auto& entry : fs::directory_iterator(root / "unpack"))
        if (entry.path() != folder)
            std::abort();
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().parent_path() != folder)
            std::abort();
    fs::remove_all(root / "unpack", ec);
    return 0;
}
