// Outside texts of the menu commands: the updater's LocalFolder through the
// path building, the library's global table through the row splitting, and
// a registry command text through the one-touch argument vector. The first
// byte chooses which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "spanlar/windows/TrayCommandText.h"

using namespace qln::spanlar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        // Empty when the value expands to nothing; else "Spanlar.xml" is
        // always joined on.
        const std::string path = InventoryFileFromLocalFolder(text);
        static const std::string kName = "Spanlar.xml";
        if (!path.empty() && (path.size() < kName.size() || path.compare(path.size() - kName.size(), kName.size(), kName) != 0))
            std::abort();
        break;
    }
    case 1: {
        const auto rows = SplitGlobalTable(text.data(), text.size());
        if (rows.size() > static_cast<size_t>(kGlobalTableMaxRows))
            std::abort();
        break;
    }
    default: {
        const std::string::size_type nul = text.find('\0');
        const std::string program = text.substr(0, nul);
        const std::string command = nul == std::string::npos ? std::string() : text.substr(nul + 1);
        const auto argv = OneTouchArgv(program, 3, command);
        // The program and the scanner switch stay whole whatever the text holds.
        if (argv.size() < 2 || argv[0] != program || argv[1] != "/SPANLAR:3")
            std::abort();
        break;
    }
    }
    return 0;
}
