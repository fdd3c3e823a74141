// Fuzz target: the remote scan server's autostart entry (SpanlarRemote.desktop
// in the user's autostart folder), which the user or a desktop tool may have
// edited. The input becomes the file: reading it never fails, and whatever
// command it held, writing a command back and reading it again gives that
// command unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "lowlevel/settings/registry_layout.h"
#include "platform/folders.h"

using namespace qln::lowlevel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::testing::FuzzScratch::Root();
    const std::filesystem::path entry = GetRemoteScanServerAutoStartPath();
    if (entry.empty() || !plat::CreateFolderChain(entry.parent_path().string()))
        std::abort();
    plat::testing::FuzzScratch::WriteFile(entry.string(), data, size);

    const std::string read = ReadRemoteScanServerAutoStartCommand();
    if (IsRemoteScanServerAutoStart() != !read.empty())
        std::abort();

    // The input as a command: one without a line break round-trips exactly.
    const std::string command(reinterpret_cast<const char*>(data), size);
    if (command.find_first_of("\r\n") != std::string::npos || command.find('\0') != std::string::npos)
        return 0;
    SetRemoteScanServerAutoStart(command);
    if (ReadRemoteScanServerAutoStartCommand() != command)
        std::abort();
    if (IsRemoteScanServerAutoStart() != !command.empty())
        std::abort();
    return 0;
}
