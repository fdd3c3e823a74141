// Helpers shared by the Faultlex tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ScannerMessages.h"
#include "TextStore.h"
#include "platform/notify.h"
#include "qln_notify_recorder.h"

namespace faultlex::testing {

// Writes a file, creating its folder.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A catalogue's text: header line, then one line per text.
inline std::string CatalogueText(const std::string& version, const std::map<int, std::string>& texts,
                                 const std::string& language = "de-DE") {
    std::string s = "# test catalogue\n";
    s += std::string(kCatalogueMagic) + "\t" + version + "\t" + language + "\n";
    for (const auto& [number, text] : texts)
        s += std::to_string(number) + "\t" + EscapeCatalogueText(text) + "\n";
    return s;
}

// Collects what the library shows the user.
using NotifyRecorder = plat::testing::NotifyRecorder;

// A scanner library stand-in inside the test: fixed answers per sense code.
class ScriptedScanner final : public ScannerMessageSource {
public:
    std::map<int, std::string> answers;
    std::vector<int> asked;
    std::optional<std::string> ErrorMessage(int sense) override {
        asked.push_back(sense);
        auto it = answers.find(sense);
        if (it == answers.end())
            return std::nullopt;
        return it->second;
    }
};

// A store over the given language folders with no scanner library.
inline std::shared_ptr<TextStore> MakeStore(std::vector<std::string> languageFolders,
                                            std::shared_ptr<ScannerMessageSource> scanner = nullptr,
                                            std::string version = kFileVersion) {
    TextStoreSettings s;
    s.hostProgramPath = "/opt/qln/bin/Worker";
    s.languageFolders = std::move(languageFolders);
    s.referenceVersion = std::move(version);
    return std::make_shared<TextStore>(std::move(s), std::move(scanner));
}

}  // namespace faultlex::testing
