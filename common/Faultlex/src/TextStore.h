// The texts behind ErrorClass: which language catalogue is in force, how a
// result code becomes a text, and how a text goes into a caller's buffer.
//
// One store serves the process. It reads its catalogue once, on the first
// question, and warns (without blocking) at most once about a catalogue that
// cannot be used or belongs to another version.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalogue.h"
#include "Faultlex/CatalogueLocation.h"
#include "qln_version.h"
#include "ScannerMessages.h"

namespace faultlex {

// The version every module of the installed system carries (the one of the
// version notes); a catalogue made for another version is used anyway, after
// one warning.
inline constexpr const char* kFileVersion = QLN_FILE_VERSION;
// The texts the interface promises: 255 characters and the terminating zero.
inline constexpr size_t kTextCapacity = 256;

struct TextStoreSettings {
    // The program the library serves; names the caption of shown texts.
    std::string hostProgramPath;
    // Folders searched in order for the language catalogue; the first that
    // holds one wins.
    std::vector<std::string> languageFolders;
    // Folders searched in order for the scanner library.
    std::vector<std::string> scannerLibraryFolders;
    std::string referenceVersion = kFileVersion;
};

// Settings of the running process: the host program's folder, then the
// installed scanning application's folder.
TextStoreSettings DefaultSettings();

// Copies a text into a caller's buffer of `capacity` bytes: at most
// capacity - 1 bytes, never ending inside a UTF-8 sequence, and a zero.
// Nothing for a null buffer or a capacity of 0.
void CopyCut(std::string_view text, char* buffer, size_t capacity);

class TextStore {
public:
    TextStore(TextStoreSettings settings, std::shared_ptr<ScannerMessageSource> scanner);

    // String number in the current language, else English; empty when neither
    // table has it.
    std::string TranslatedText(int number);
    // The text of a result code (at most 255 characters).
    std::string ErrorText(int code);

    // The catalogue in force (loads it on first call); null when English only.
    const Catalogue* catalogue();
    const std::string& cataloguePath();
    const TextStoreSettings& settings() const { return m_settings; }

private:
    void LoadCatalogueOnce();
    std::optional<std::string> TranslatedOnly(int number);

    TextStoreSettings m_settings;
    std::shared_ptr<ScannerMessageSource> m_scanner;
    std::once_flag m_loaded;
    std::optional<Catalogue> m_catalogue;
    std::string m_cataloguePath;
};

// The process's store, made with DefaultSettings() on first use.
std::shared_ptr<TextStore> CurrentTextStore();
// Replaces the process's store (null: the next use makes a default one);
// returns the previous one.
std::shared_ptr<TextStore> InstallTextStore(std::shared_ptr<TextStore> store);

}  // namespace faultlex
