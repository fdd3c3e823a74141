// What the language selector does, without its window: the log, the list of
// language packs, the copy of a pack into the folder the programs read, and
// the record of the chosen code in Language.ini.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qlnlanguage/LanguageOptions.h"

namespace qln::language {

inline constexpr const char* kLanguagePacksFolderName = "LanguagePacks";

// The log: created or emptied ("w+"), never through a link; one line per
// entry, flushed at once. Without a path nothing is logged.
class LanguageLog {
public:
    explicit LanguageLog(const std::string& path);
    ~LanguageLog();
    LanguageLog(const LanguageLog&) = delete;
    LanguageLog& operator=(const LanguageLog&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    void Line(std::string_view text);

private:
    std::FILE* m_file = nullptr;
};

// The folder used when no path is given: the package's data folder, the
// parent of the installed "Language" folder the programs read; the program's
// own folder in a build without one.
std::filesystem::path DefaultLanguageRoot(const std::filesystem::path& programFolder);

class LanguageSelector {
public:
    // Logs the options as the program's first lines.
    explicit LanguageSelector(LanguageOptions options);

    // The paths (the default root alone when none was given) and the ini path
    // ("Language.ini" beside the first path's "Language" folder).
    void Init(const std::filesystem::path& defaultRoot);

    // The folder names of the first path's packs, sorted; empty when the
    // packs folder is missing or cannot be read.
    std::vector<std::string> SetupLanguageList();
    // Copies the pack of the language into every path and records its code.
    void ApplyLanguage(const std::string& text);
    void CopyLanguagePack(const std::filesystem::path& path, const std::string& code, const std::string& name);
    void WriteLanguageIni(const std::string& code, const std::string& name);

    const LanguageOptions& Options() const { return m_options; }
    const std::filesystem::path& IniPath() const { return m_iniPath; }
    LanguageLog& Log() { return m_log; }

private:
    LanguageOptions m_options;
    LanguageLog m_log;
    std::filesystem::path m_iniPath;
};

}  // namespace qln::language
