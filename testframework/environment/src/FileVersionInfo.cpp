#include "environment/FileVersionInfo.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "environment/ElfFile.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/folders.h"

namespace {

constexpr const char* kValueNames[kVersionValueCount] = {
    "CompanyName",    "FileDescription", "FileVersion", "InternalName", "LegalCopyright", "OriginalFilename",
    "ProductName",    "ProductVersion",  "Comments",    "LegalTrademarks", "PrivateBuild", "SpecialBuild"};
constexpr size_t kTranslationSize = 8;  // language and code page as eight hex digits

const char* LanguageText(int language) {
    switch (language) {
    case 0: return "0000";
    case 1033: return "0409";
    default: return nullptr;
    }
}

const char* CodePageText(int codePage) {
    switch (codePage) {
    case 1200: return "04B0";
    case 1252: return "04E4";
    default: return nullptr;
    }
}

bool SameTranslation(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

const char* VersionValueName(int valueNumber) {
    if (valueNumber < 1 || valueNumber > static_cast<int>(kVersionValueCount))
        return "";
    return kValueNames[valueNumber - 1];
}

int MakeVersionValuePath(std::string& out, int valueNumber, int language, int codePage) {
    out.clear();
    const char* lang = LanguageText(language);
    const char* page = CodePageText(codePage);
    if (valueNumber < 1 || valueNumber > static_cast<int>(kVersionValueCount) || !lang || !page)
        return 0;
    out = std::string("\\StringFileInfo\\") + lang + page + "\\" + kValueNames[valueNumber - 1];
    return 1;
}

CFileVersionInfo::CFileVersionInfo() = default;

const std::string& CFileVersionInfo::Value(int valueNumber) const {
    static const std::string empty;
    if (valueNumber < 1 || valueNumber > static_cast<int>(kVersionValueCount))
        return empty;
    return m_values[static_cast<size_t>(valueNumber - 1)];
}

int CFileVersionInfo::Read(const std::string& fileName, int language, int codePage) {
    CElfFile elf;
    std::vector<uint8_t> desc;
    if (!elf.Open(fileName) || !elf.FindNote(kVersionNoteOwner, kVersionNoteType, desc))
        return 0;
    if (desc.size() < kVersionFixedInfoSize + kTranslationSize)
        return 0;
    const std::string translation(reinterpret_cast<const char*>(desc.data() + kVersionFixedInfoSize), kTranslationSize);
    std::array<std::string, kVersionValueCount> texts;
    size_t pos = kVersionFixedInfoSize + kTranslationSize;
    for (auto& text : texts) {
        const void* end = std::memchr(desc.data() + pos, 0, desc.size() - pos);
        if (!end)
            return 0;  // a text without its end: the note is damaged
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - (desc.data() + pos));
        text.assign(reinterpret_cast<const char*>(desc.data() + pos), std::min(length, kVersionTextMax));
        pos += length + 1;
    }
    std::memcpy(m_fixed.data(), desc.data(), kVersionFixedInfoSize);
    for (size_t i = 0; i < kVersionValueCount; ++i) {
        std::string path;
        if (!MakeVersionValuePath(path, static_cast<int>(i) + 1, language, codePage))
            continue;
        // The path's translation is the eight characters after "\StringFileInfo\".
        m_values[i] = SameTranslation(path.substr(16, kTranslationSize), translation) ? texts[i] : std::string();
    }
    return 1;
}

void CProgramInfo::Load(int kind, const std::string& versionLabel, const std::string& buildLabel) {
    Load(plat::ProgramPath(), kind, versionLabel, buildLabel,
         kind == 1 ? &qln::lowlevel::GetInstalledProductInfo() : nullptr);
}

bool CProgramInfo::LoadVersionInfo() {
    versionInfo.Read(plat::ProgramPath(), 1033, 1200);
    return true;
}

void CProgramInfo::Load(const std::string& programFile, int kind, const std::string& versionLabel,
                        const std::string& buildLabel, const qln::lowlevel::InstalledProductInfo* product) {
    versionInfo.Read(programFile, 1033, 1200);
    fileDescription = programName = versionInfo.FileDescription();
    productVersion = version = versionInfo.ProductVersion();
    fileVersion = buildLine = versionInfo.FileVersion();
    versionLine = versionLabel + " " + versionInfo.ProductVersion();
    if (kind != 1 || !product)
        return;
    if (!product->name.empty()) {
        programName = product->name;
        nameOverridden = true;
    }
    if (!product->version.empty()) {
        versionLine = versionLabel + " " + product->version;
        version = product->version;
        versionOverridden = true;
    }
    if (!product->installBuild.empty()) {
        const std::string previous = buildLine;
        buildLine = buildLabel + " " + product->installBuild;
        if (showFileBuild && !previous.empty() && previous != buildLine)
            buildLine += "    ( " + previous + " )";
        buildOverridden = true;
    }
    if (!product->company.empty()) {
        company = product->company;
        companyOverridden = true;
    }
    if (product->oemType >= 0) {
        brandIndex = product->oemType;
        brandIndexOverridden = true;
    }
    if (!product->path.empty()) {
        installationPath = product->path;
        installationPathOverridden = true;
    }
}
