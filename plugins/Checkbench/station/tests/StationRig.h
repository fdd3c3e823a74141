// What the station tests share: a scratch folder with a host program's ini,
// the serial edit and buttons as plain values, and the log file's text.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "checkbench/station/SerialPattern.h"
#include "checkbench/station/StationBookkeeping.h"

namespace stationtest {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "station-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file below the folder, as paths relative to it.
inline std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ignored;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), folder).string());
    std::sort(files.begin(), files.end());
    return files;
}

// The dialog's serial edit, Continue button and status line as values. The
// edit shows a fixed pattern when it is set, as CFilterEdit does.
class FakeControls : public qln::checkbench::IStationControls {
public:
    void SetSerialPattern(const std::string& p) override
    {
        pattern = p;
        text = !p.empty() && p.find('?') == std::string::npos ? p : "";
    }
    void SetSerialColours(uint32_t v, uint32_t n) override
    {
        validColour = v;
        invalidColour = n;
    }
    bool UpdateSerialMatch() override
    {
        ++updates;
        return pattern.empty() || qln::checkbench::MatchesSerialPattern(pattern, text);
    }
    std::string SerialText() const override { return text; }
    void SetSerialText(const std::string& t) override { text = t; }
    void EnableSerial(bool e) override { serialEnabled = e; }
    void FocusSerial() override { focus = "serial"; }
    void EnableContinue(bool e) override { continueEnabled = e; }
    void FocusContinue() override { focus = "continue"; }
    void PumpMessages() override { ++pumps; }
    void ShowStatusLine(const std::string& t) override { status = t; }

    std::string pattern = "never set";
    std::string text;
    uint32_t validColour = 1;
    uint32_t invalidColour = 1;
    bool serialEnabled = false;
    bool continueEnabled = false;
    std::string focus;
    int updates = 0;
    int pumps = 0;
    std::string status;
};

// The process log in a file of the test's own for its life.
class LogCapture {
public:
    explicit LogCapture(const std::string& path) : m_path(path), m_old(GetLogFile()) { SetLogFile(path); }
    ~LogCapture() { SetLogFile(m_old); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const
    {
        TheLog().Flush();
        return ReadText(m_path);
    }

private:
    std::string m_path;
    std::string m_old;
};

}  // namespace stationtest
