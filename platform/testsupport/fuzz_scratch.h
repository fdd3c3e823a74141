// Fuzz support: one scratch root per fuzz process. Made on first use (in
// /dev/shm when there is one: the file targets write and flush on every input),
// set as QLN_ROOT so the registry, folders and named objects stay inside it,
// and removed when the process ends normally (a crashing run leaves it for a
// look, under the temporary folder, named qlnfuzz.*).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace plat::testing {

class FuzzScratch {
public:
    static const std::string& Root() {
        static FuzzScratch scratch;
        return scratch.m_path;
    }
    static std::string File(const std::string& name) { return Root() + "/" + name; }
    // Writes a fuzz input as a file (aborts when it cannot: nothing to fuzz then).
    static void WriteFile(const std::string& path, const uint8_t* data, std::size_t size) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        if (size > 0 && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
    }

private:
    FuzzScratch() {
        std::error_code ec;
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                ? std::filesystem::path("/dev/shm")
                : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "qlnfuzz.XXXXXX").string();
        const char* made = ::mkdtemp(tmpl.data());
        if (!made)
            std::abort();  // nothing to fuzz without a folder
        m_path = made;
        ::setenv("QLN_ROOT", m_path.c_str(), 1);
    }
    ~FuzzScratch() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }

    std::string m_path;
};

}  // namespace plat::testing
