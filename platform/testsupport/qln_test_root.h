// Test support: every test runs in its own root folder (QLN_ROOT), so the
// registry, data folders and named objects of one test never meet another's
// or the real machine's.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace plat::testing {

class TempRoot {
public:
    TempRoot() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qlntest.XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) {
            // Without its own root a test would read and write the machine's
            // registry and data folders (an empty QLN_ROOT is no root): stop.
            std::fprintf(stderr, "TempRoot: cannot make %s: %s\n", tmpl.c_str(), std::strerror(errno));
            std::abort();
        }
        m_path = made;
        m_prev = std::getenv("QLN_ROOT") ? std::getenv("QLN_ROOT") : "";
        m_hadPrev = std::getenv("QLN_ROOT") != nullptr;
        ::setenv("QLN_ROOT", m_path.c_str(), 1);
    }
    ~TempRoot() {
        if (m_hadPrev)
            ::setenv("QLN_ROOT", m_prev.c_str(), 1);
        else
            ::unsetenv("QLN_ROOT");
        std::error_code ec;
        if (!m_path.empty() && !std::getenv("QLN_KEEP_TEST_ROOT"))
            std::filesystem::remove_all(m_path, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return m_path; }
    std::string sub(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
    std::string m_prev;
    bool m_hadPrev = false;
};

}  // namespace plat::testing
