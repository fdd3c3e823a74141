// Files the scanner tests set up and read back: the log as lines, the
// settings that point the scanner library at one emulated network scanner,
// and the stored calibration areas the scripted scanner answers with.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "qln_test_root.h"

namespace qlntest {

// The scanner library fixes its INI path, its data folders (Settings.ini
// among them) and its shared reservation storage below the QLN_ROOT of its
// first use, for the rest of the process. A program that drives the library
// in several tests keeps that one root for all of them (made at the first
// test, removed at exit); each test gets a folder of its own below it for its
// logs and files.
class LibraryTestRoot {
public:
    LibraryTestRoot()
    {
        std::string tmpl = ProcessRoot().sub("test.XXXXXX");
        const char* made = ::mkdtemp(tmpl.data());
        if (!made) {
            // A test without its folder would write beside other tests' files.
            std::fprintf(stderr, "LibraryTestRoot: cannot make %s: %s\n", tmpl.c_str(), std::strerror(errno));
            std::abort();
        }
        m_folder = made;
    }
    ~LibraryTestRoot()
    {
        std::error_code ec;
        if (!m_folder.empty() && !std::getenv("QLN_KEEP_TEST_ROOT"))
            std::filesystem::remove_all(m_folder, ec);
    }
    LibraryTestRoot(const LibraryTestRoot&) = delete;
    LibraryTestRoot& operator=(const LibraryTestRoot&) = delete;

    // The root the library reads its files below (QLN_ROOT).
    static const std::string& root() { return ProcessRoot().path(); }
    // The test's own folder.
    const std::string& path() const { return m_folder; }
    std::string sub(const std::string& rel) const { return m_folder + "/" + rel; }

private:
    static const plat::testing::TempRoot& ProcessRoot()
    {
        static const plat::testing::TempRoot processRoot;
        return processRoot;
    }

    std::string m_folder;
};

// The lines of a log file; a line end written as CR LF counts as one.
inline std::vector<std::string> ReadLogLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Under root: a scanner library INI without automatic discovery and a
// settings file naming the one remote scanner at 127.0.0.1:port; the library
// is told to read that INI.
inline void WriteRemoteScannerFiles(const std::string& root, const std::string& hostName, int port,
                                    const std::string& serial)
{
    const std::string ini = root + "/QlnLowLevel64.INI";
    std::ofstream(ini) << "[IP]\nAutoIP=none\n[LOG]\nTRACELEVEL=0\n";
    ::setenv("QLN_LOWLEVEL_INI", ini.c_str(), 1);
    std::filesystem::create_directories(root + "/common/Qln");
    std::ofstream(root + "/common/Qln/Settings.ini")
        << "[RemoteScanners]\nUse=1\n[Scanner1]\nIP=127.0.0.1\nHostName=" << hostName << "\nPort=" << port
        << "\nSerial=" << serial << "\n";
}

// A read hook for stored calibration: areas 2 (10 bytes) and 5 (3 bytes), the
// others empty; area data are 0x40 + area; the submit state comes from the test.
inline std::function<int(int, int, int, uint8_t*)> StoredCalibrationAreas(std::function<uint8_t()> submitState)
{
    return [submitState = std::move(submitState)](int id, int offset, int length, uint8_t* out) {
        if (id == 0xA0 && length == 4) {
            std::fill(out, out + 4, 0);
            out[3] = offset == 2 ? 10 : offset == 5 ? 3 : 0;
            return 0;
        }
        if (id == 0xA1 || id >= 0xB0) {
            std::fill(out, out + length, static_cast<uint8_t>(0x40 + offset));
            return 0;
        }
        if (id == 0xA2) {
            out[0] = submitState();
            return 0;
        }
        return -1;
    };
}

}  // namespace qlntest
