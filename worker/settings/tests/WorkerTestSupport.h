// What the worker tests share: a program file written by the test in its own
// root folder, and the process log captured into a file of that folder.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "qln_test_root.h"

namespace qln::worker::testing {

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Sends the process log to a file for the life of the object.
class LogCapture {
public:
    explicit LogCapture(const std::string& path) : m_path(path) { SetLogFile(m_path); }
    ~LogCapture() { SetLogFile(""); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const {
        TheLog().Flush();
        return ReadText(m_path);
    }

private:
    std::string m_path;
};

// A program file the test writes and loads into its ini, with the process
// log captured beside it for the life of the test.
struct ProgramFile {
    void Load(const std::string& text) {
        WriteText(path, text);
        ini.Load(path);
    }
    void Load(const std::string& section, const std::string& keys) { Load("[" + section + "]\r\n" + keys); }

    plat::testing::TempRoot root;
    std::string path = root.sub("program.ini");
    LogCapture log{root.sub("log.txt")};
    CIni ini;
};

}  // namespace qln::worker::testing
