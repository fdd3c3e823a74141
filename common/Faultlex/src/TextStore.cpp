/*
 * Finds the text for a string number or a result code and holds the store the process shares. A
 * result code normally goes to the scanner library first; without an answer there,
 * SenseStringNumber maps it to a string number, which is looked up in the language catalogue and
 * then in the English table. The catalogue is read under a once flag and not changed afterwards,
 * so later lookups take no lock. The shared pointer g_store is read and replaced only under
 * g_storeLock.
 */
#include "TextStore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "BuiltinTexts.h"
#include "platform/folders.h"
#include "platform/notify.h"
#include "platform/profile_ini.h"
#include "platform/registry.h"

namespace faultlex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotifyCaption = "Faultlex";
constexpr uint32_t kModuleNoText = 0x1FF;

}  // namespace

#ifndef QLN_INSTALLED_LIBDIR
#define QLN_INSTALLED_LIBDIR ""
#endif

TextStoreSettings DefaultSettings() {
    TextStoreSettings s;
    s.hostProgramPath = plat::ProgramPath();
    const std::string appFolder = ScanningAppFolder();
    s.languageFolders = SearchedLanguageFolders(s.hostProgramPath, appFolder);
    // Installed, the scanner library lies in the system's library folder
    // under its versioned name (ScannerMessages), this library in the
    // suite's private folder, whatever folder the host runs from.
    AddUniqueFolder(s.scannerLibraryFolders, plat::ProgramFolder());
    AddUniqueFolder(s.scannerLibraryFolders, plat::ModuleFolderOf(reinterpret_cast<const void*>(&DefaultSettings)));
    AddUniqueFolder(s.scannerLibraryFolders, appFolder);
    AddUniqueFolder(s.scannerLibraryFolders, QLN_INSTALLED_LIBDIR);
    return s;
}

void CopyCut(std::string_view text, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0)
        return;
    // One byte stays reserved for the zero. text[n] is the first byte left out; if it is a
    // continuation byte, the cut lies inside a character. With two 2-byte characters and a
    // capacity of 4, n starts at 3 and steps back to 2, keeping one whole character.
    size_t n = std::min(text.size(), capacity - 1);
    if (n < text.size()) {
        // Back up over the continuation bytes of a character that does not fit
        // (at most three: a text in another encoding is cut plainly).
        for (int steps = 0; steps < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++steps)
            --n;
    }
    std::copy_n(text.data(), n, buffer);
    buffer[n] = '\0';
}

TextStore::TextStore(TextStoreSettings settings, std::shared_ptr<ScannerMessageSource> scanner)
    : m_settings(std::move(settings)), m_scanner(std::move(scanner)) {}

void TextStore::LoadCatalogueOnce() {
    // Threads that ask meanwhile wait here for the result. An exception leaves the flag unset, so
    // the next question tries again; a plain return, even without a catalogue, settles it for
    // good.
    std::call_once(m_loaded, [this] {
        {
            // Something else where a language folder belongs (a file, a FIFO)
            // holds no catalogue; it is passed over, and said so once.
            for (const std::string& folder : m_settings.languageFolders) {
                struct stat st{};
                // stat follows links, so a link to a folder passes, and a path that does not exist
                // is skipped without a word.
                if (!folder.empty() && ::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                    plat::Notify(plat::NotifyKind::Warning, kNotifyCaption,
                                 folder + ": the language folder is not a folder; passed over");
            }
            const std::string path = InstalledCatalogueFile(m_settings.languageFolders);
            if (path.empty())
                return;
            std::string why;
            m_catalogue = Catalogue::Load(path, &why);
            if (!m_catalogue) {
                // The installed language is unusable: say so once and go on in English.
                char line[1024];
                std::snprintf(line, sizeof line, "%s: Unable to load resource-only DLL %s\n",
                              m_settings.hostProgramPath.c_str(), why.c_str());
                plat::Notify(plat::NotifyKind::Warning, kNotifyCaption, line);
                return;
            }
            // Stored only after a successful load, so cataloguePath() stays empty when the file
            // found was unusable.
            m_cataloguePath = path;
            if (m_catalogue->damagedLines() != 0) {
                plat::Notify(plat::NotifyKind::Warning, kNotifyCaption,
                             path + ": " + std::to_string(m_catalogue->damagedLines()) +
                                 " damaged line(s) skipped, the first is line " +
                                 std::to_string(m_catalogue->firstDamagedLine()));
            }
            const std::string& theirs = m_catalogue->version();
            const std::string& ours = m_settings.referenceVersion;
            // An empty version on either side means there is nothing to compare.
            if (!theirs.empty() && !ours.empty() && theirs != ours) {
                const std::string* tail = m_catalogue->Find(kStringVersionMismatch);
                const char* english = EnglishText(kStringVersionMismatch);
                plat::Notify(plat::NotifyKind::Warning, kNotifyCaption,
                             path + " " + (tail ? *tail : std::string(english ? english : "")) + "\n\n" + ours +
                                 "  " + theirs);
            }
            return;
        }
    });
}

const Catalogue* TextStore::catalogue() {
    LoadCatalogueOnce();
    // Points into this store, so it is valid only as long as the caller keeps the store alive.
    return m_catalogue ? &*m_catalogue : nullptr;
}

const std::string& TextStore::cataloguePath() {
    LoadCatalogueOnce();
    return m_cataloguePath;
}

std::string TextStore::TranslatedText(int number) {
    LoadCatalogueOnce();
    if (m_catalogue)
        if (const std::string* text = m_catalogue->Find(number))
            return *text;
    const char* english = EnglishText(number);
    return english ? english : std::string();
}

std::string TextStore::ErrorText(int code) {
    const uint32_t value = static_cast<uint32_t>(code);
    // Bits 16 to 24 are the module and the seven bits above are ignored: 0x80640000 gives module
    // 0x64 and number 0.
    const uint32_t module = (value >> 16) & 0x1FF;
    const uint32_t number = value & 0xFFFF;
    // Decided before the number is looked at, so 0x01FF0007 never reaches the scanner library.
    if (module == kModuleNoText)
        return TranslatedText(kStringCallServiceProvider);

    if (m_scanner) {
        if (std::optional<std::string> text = m_scanner->ErrorMessage(static_cast<int>(number))) {
            char tail[48];
            std::snprintf(tail, sizeof tail, "\n\nqlnResult: %u-%u", module, number);
            // The tail is added whole or not at all. For code 0x2C00 it is "0-11264" after the
            // label, 20 bytes with the line breaks, so a message of up to 234 bytes gets it and a
            // longer one is returned bare.
            if (text->size() + std::char_traits<char>::length(tail) < kTextCapacity - 1)
                *text += tail;
            return std::move(*text);
        }
    }

    const int stringNumber = SenseStringNumber(static_cast<uint16_t>(number));
    // A marker rather than a string to look up: this text is the same in every language.
    if (stringNumber == kFixedTextNumber)
        return kBasicCalibrationText;
    std::string text = TranslatedText(stringNumber);
    // A key whose string is in neither table reads like an unknown key.
    if (text.empty())
        text = TranslatedText(kStringCallServiceProvider);
    return text;
}

namespace {

std::mutex g_storeLock;
std::shared_ptr<TextStore> g_store;

}  // namespace

std::shared_ptr<TextStore> CurrentTextStore() {
    std::lock_guard<std::mutex> guard(g_storeLock);
    if (!g_store) {
        TextStoreSettings settings = DefaultSettings();
        // Has to come before the settings are moved into the store, because it takes its folders
        // from them.
        auto scanner = std::make_shared<ScannerLibraryBinding>(settings.scannerLibraryFolders);
        g_store = std::make_shared<TextStore>(std::move(settings), std::move(scanner));
    }
    // The caller's share keeps this store alive even if InstallTextStore replaces it in the
    // meantime.
    return g_store;
}

std::shared_ptr<TextStore> InstallTextStore(std::shared_ptr<TextStore> store) {
    std::lock_guard<std::mutex> guard(g_storeLock);
    // After the swap the parameter holds the previous store, and returning it passes that share to
    // the caller, so no store is destroyed while the lock is held.
    std::swap(store, g_store);
    return store;
}

}  // namespace faultlex
