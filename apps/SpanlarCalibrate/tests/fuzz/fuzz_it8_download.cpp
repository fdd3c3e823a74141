// Any answer of a web folder through the download's reading into a temporary
// folder: nothing is written outside it, and the destination is replaced only
// for an answer that passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "calibrate/It8Download.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = [] {
        std::string tmpl = (fs::temp_directory_path() / "it8fuzz.XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        return fs::path(tmpl);
    }();
    const fs::path destination = folder / "IT8DATA.IT8";
    const std::string before = "previous\n";
    std::ofstream(destination, std::ios::binary | std::ios::trunc) << before;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto text = qln::calibrate::It8ReferenceText(body);
    const bool written = qln::calibrate::WriteIt8Reference(body, destination);
    if (written != text.has_value())
        std::abort();
    std::ifstream in(destination, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (now != (written ? *text : before))
        std::abort();
    if (text && (text->size() > size + 1 || text->rfind("IT8", 0) != 0))
        std::abort();
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++files;
    if (files != 1)
        std::abort();
    return 0;
}
