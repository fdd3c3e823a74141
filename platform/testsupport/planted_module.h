// Test support: a planted library. The module QLN_PLANTED_MODULE names (built
// from platform/tests/planted_module.c) appends a line to the file that the
// environment's QLN_PLANTED_MARK names as soon as it is loaded, before any of
// its functions is called, so a refused load shows as a missing mark.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace plat::testing {

class CPlantedModule {
public:
    // The mark file the planted code would write (removed first).
    explicit CPlantedModule(std::string mark) : m_mark(std::move(mark)) {
        std::error_code ec;
        std::filesystem::remove(m_mark, ec);
        ::setenv("QLN_PLANTED_MARK", m_mark.c_str(), 1);
    }
    ~CPlantedModule() { ::unsetenv("QLN_PLANTED_MARK"); }
    CPlantedModule(const CPlantedModule&) = delete;
    CPlantedModule& operator=(const CPlantedModule&) = delete;

    // A copy of the planted module as `path` with `mode`; its folder is made
    // when missing. The path, for chaining.
    static std::string Plant(const std::string& source, const std::string& path, mode_t mode = 0755) {
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(path).parent_path());
        std::error_code ec;
        fs::remove(path, ec);
        fs::copy_file(source, path);
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Whether any planted code ran since the construction.
    bool Ran() const {
        std::error_code ec;
        return std::filesystem::exists(m_mark, ec);
    }
    const std::string& mark() const { return m_mark; }

private:
    std::string m_mark;
};

}  // namespace plat::testing
