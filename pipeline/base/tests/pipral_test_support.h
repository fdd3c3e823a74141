// Test support of the pipeline library: the main log redirected into a file
// of the test root, and the Pipral.ini of the process written and removed.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pipeline/base/ini.h"
#include "pipeline/base/log.h"

namespace pipral::testing {

// The main log goes to a fresh file at the given level for the life of the object.
class CapturedLog {
public:
    explicit CapturedLog(int level) : m_prevLevel(g_LogLevel) {
        m_path = (std::filesystem::temp_directory_path() /
                  ("pipral_log_" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++) + ".log"))
                     .string();
        g_PipralLog.Open(m_path, false);
        g_LogLevel = level;
    }
    ~CapturedLog() {
        g_PipralLog.Close();
        g_LogLevel = m_prevLevel;
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    std::string Text() const {
        std::ifstream in(m_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    size_t Count(const std::string& needle) const {
        const std::string text = Text();
        size_t n = 0;
        for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
            ++n;
        return n;
    }

private:
    static inline int s_counter = 0;
    std::string m_path;
    int m_prevLevel;
};

// Writes Pipral.ini at the process's ini path; removes it at the end.
class IniFile {
public:
    explicit IniFile(const std::string& content) {
        m_path = GetPipralIniPath();
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        std::ofstream(m_path) << content;
        ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);  // look the file up again
    }
    ~IniFile() {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
        ReadPipralIniFile("LOGGING", "LOG_LEVEL", 0, true);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace pipral::testing
