#include "TextStore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

void AddUnique(std::vector<std::string>& list, const std::string& item) {
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A language code names a file in the language folder; anything that could
// reach outside it is not a code.
bool ValidLanguageCode(std::string_view code) {
    if (code.empty() || code.size() > 32)
        return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

std::string ScanningAppFolder() {
    using namespace plat::registry;
    char value[256] = {};
    uint32_t type = kRegNone;
    uint32_t size = sizeof value;
    if (QueryValue(Root::LocalMachine, kScanningAppKey, kKeyRead | kKeyWow64_32Key, "", &type, value, &size) != 0)
        return {};
    if ((type != kRegSz && type != kRegExpandSz) || size > sizeof value)
        return {};
    std::string path(value, size);
    path.resize(path.find('\0') == std::string::npos ? path.size() : path.find('\0'));
    if (path.empty() || path.front() != '/')
        return {};
    return fs::path(path).parent_path().string();
}

std::vector<std::string> LanguageFoldersFor(const std::string& hostProgramPath, const std::string& scanningAppFolder) {
    std::vector<std::string> folders;
    if (!hostProgramPath.empty() && hostProgramPath.front() == '/') {
        fs::path host(hostProgramPath);
        fs::path base = host.parent_path();
        // The image editor loads us as one of its plug-ins, from its own folder tree.
        if (EqualsNoCase(host.stem().string(), "Photoshp"))
            base /= "Plug-Ins/Ravelund";
        std::string folder = (base / kLanguageFolderName).string();
        AddUnique(folders, folder);
        AddUnique(folders, ReplaceAll(folder, "Ostrel", "Spanlar"));
    }
    if (!scanningAppFolder.empty() && scanningAppFolder.front() == '/')
        AddUnique(folders, (fs::path(scanningAppFolder) / kLanguageFolderName).string());
    return folders;
}

TextStoreSettings DefaultSettings() {
    TextStoreSettings s;
    s.hostProgramPath = plat::ProgramPath();
    const std::string appFolder = ScanningAppFolder();
    s.languageFolders = LanguageFoldersFor(s.hostProgramPath, appFolder);
    AddUnique(s.scannerLibraryFolders, plat::ProgramFolder());
    AddUnique(s.scannerLibraryFolders, appFolder);
    return s;
}

std::string FindCatalogueFile(const std::string& languageFolder) {
    if (languageFolder.empty())
        return {};
    const fs::path folder(languageFolder);
    const std::string ini = (folder.parent_path() / kLanguageIniName).string();
    const std::string code = plat::ini::GetString("Main", "Code", "", ini);
    if (ValidLanguageCode(code)) {
        fs::path chosen = folder / ("Faultlex." + code + ".lng");
        if (IsRegularFile(chosen))
            return chosen.string();
    }
    // The language selector copies one language's files into the folder, so a
    // single catalogue there is the installed language.
    std::string only;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 13 || name.rfind("Faultlex.", 0) != 0 || name.compare(name.size() - 4, 4, ".lng") != 0)
            continue;
        if (!IsRegularFile(it->path()))
            continue;
        if (!only.empty())
            return {};
        only = it->path().string();
    }
    return only;
}

void CopyCut(std::string_view text, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0)
        return;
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
    std::call_once(m_loaded, [this] {
        for (const std::string& folder : m_settings.languageFolders) {
            std::string path = FindCatalogueFile(folder);
            if (path.empty())
                continue;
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
            m_cataloguePath = path;
            if (m_catalogue->damagedLines() != 0) {
                plat::Notify(plat::NotifyKind::Warning, kNotifyCaption,
                             path + ": " + std::to_string(m_catalogue->damagedLines()) +
                                 " damaged line(s) skipped, the first is line " +
                                 std::to_string(m_catalogue->firstDamagedLine()));
            }
            const std::string& theirs = m_catalogue->version();
            const std::string& ours = m_settings.referenceVersion;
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
    const uint32_t module = (value >> 16) & 0x1FF;
    const uint32_t number = value & 0xFFFF;
    if (module == kModuleNoText)
        return TranslatedText(kStringCallServiceProvider);

    if (m_scanner) {
        if (std::optional<std::string> text = m_scanner->ErrorMessage(static_cast<int>(number))) {
            char tail[48];
            std::snprintf(tail, sizeof tail, "\n\nqlnResult: %u-%u", module, number);
            if (text->size() + std::char_traits<char>::length(tail) < kTextCapacity - 1)
                *text += tail;
            return std::move(*text);
        }
    }

    const int stringNumber = SenseStringNumber(static_cast<uint16_t>(number));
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
        auto scanner = std::make_shared<ScannerLibraryBinding>(settings.scannerLibraryFolders);
        g_store = std::make_shared<TextStore>(std::move(settings), std::move(scanner));
    }
    return g_store;
}

std::shared_ptr<TextStore> InstallTextStore(std::shared_ptr<TextStore> store) {
    std::lock_guard<std::mutex> guard(g_storeLock);
    std::swap(store, g_store);
    return store;
}

}  // namespace faultlex
