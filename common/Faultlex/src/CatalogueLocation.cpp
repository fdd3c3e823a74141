/*
 * Finds the language catalogue by building an ordered list of folders and taking the first that
 * yields a file. ScanningAppFolder supplies one input of SearchedLanguageFolders, whose list goes
 * to InstalledCatalogueFile, which asks FindCatalogueFile about one folder after the other. An
 * empty string means "not found" at each stage, and the next stage skips it. No state is kept
 * between calls, so a changed registry or Language.ini can count at the next call.
 */
#include "Faultlex/CatalogueLocation.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/profile_ini.h"
#include "platform/registry.h"

namespace faultlex {

namespace fs = std::filesystem;

namespace {

void AddUnique(std::vector<std::string>& list, const std::string& item) {
    // An item already listed keeps its earlier place, since the order is the search priority.
    // Paths are compared as plain text, so two spellings of one folder both stay.
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 0x7F could be.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, because an empty text matches everywhere.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A language code names a file in the language folder; anything that could
// reach outside it is not a code.
bool ValidLanguageCode(std::string_view code) {
    if (code.empty() || code.size() > 32)
        return false;
    // The dot is refused as well as the slash: "de-AT" passes, "de.AT" and "../de" do not.
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    return true;
}

bool IsRegularFile(const fs::path& p) {
    // The error_code form does not throw on a file system error; a missing or unreachable path
    // simply reads as false. A link to a regular file counts as one.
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
    // The size now tells how many bytes to read from the buffer, so it has to be checked before
    // the string is built from it.
    if ((type != kRegSz && type != kRegExpandSz) || size > sizeof value)
        return {};
    std::string path(value, size);
    // Cuts at the first zero, as the stored size may include the terminator: "/opt/app/x" with its
    // zero is 11 bytes and becomes 10 characters, whose parent is "/opt/app". An expandable string
    // is not expanded, so one that starts with a variable fails the '/' test below.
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
        // For "/opt/Ostrel/bin/tool" this gives "/opt/Ostrel/bin/Language" and then
        // "/opt/Spanlar/bin/Language". Without "Ostrel" in the path both are equal and AddUnique
        // drops the second.
        std::string folder = (base / kLanguageFolderName).string();
        AddUnique(folders, folder);
        AddUnique(folders, ReplaceAll(folder, "Ostrel", "Spanlar"));
    }
    if (!scanningAppFolder.empty() && scanningAppFolder.front() == '/')
        AddUnique(folders, (fs::path(scanningAppFolder) / kLanguageFolderName).string());
    return folders;
}

#ifndef QLN_INSTALLED_LANGUAGE_DIR
#define QLN_INSTALLED_LANGUAGE_DIR ""
#endif

std::string InstalledLanguageFolder() {
    return QLN_INSTALLED_LANGUAGE_DIR;
}

std::vector<std::string> SearchedLanguageFolders(const std::string& hostProgramPath,
                                                 const std::string& scanningAppFolder) {
    std::vector<std::string> folders = LanguageFoldersFor(hostProgramPath, scanningAppFolder);
    AddUnique(folders, InstalledLanguageFolder());
    return folders;
}

std::string FindCatalogueFile(const std::string& languageFolder) {
    if (languageFolder.empty())
        return {};
    const fs::path folder(languageFolder);
    // parent_path only drops the last component, so the folder must come without a trailing slash;
    // with one, the ini would be sought inside the folder.
    const std::string ini = (folder.parent_path() / kLanguageIniName).string();
    const std::string code = plat::ini::GetString("Main", "Code", "", ini);
    if (ValidLanguageCode(code)) {
        fs::path chosen = folder / ("Faultlex." + code + ".lng");
        // A valid code whose file is missing is no failure: the search goes on with the
        // single-catalogue rule.
        if (IsRegularFile(chosen))
            return chosen.string();
    }
    // The language selector copies one language's files into the folder, so a
    // single catalogue there is the installed language.
    std::string only;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // 13 is the length of "Faultlex." plus ".lng", so a longer name has at least one character
        // of language between them. Testing it first also keeps size() - 4 from wrapping around.
        if (name.size() <= 13 || name.rfind("Faultlex.", 0) != 0 || name.compare(name.size() - 4, 4, ".lng") != 0)
            continue;
        if (!IsRegularFile(it->path()))
            continue;
        // A second match ends the search with nothing, because directory order is unspecified and
        // taking the first would be arbitrary.
        if (!only.empty())
            return {};
        only = it->path().string();
    }
    return only;
}

void AddUniqueFolder(std::vector<std::string>& list, const std::string& item) {
    AddUnique(list, item);
}

std::string InstalledCatalogueFile(const std::vector<std::string>& languageFolders) {
    for (const std::string& folder : languageFolders) {
        // An ambiguous folder counts as one without a catalogue, so the next is tried. The file is
        // not opened here: an unreadable catalogue still wins over later folders.
        std::string path = FindCatalogueFile(folder);
        if (!path.empty())
            return path;
    }
    return {};
}

}  // namespace faultlex
