// Name, version and build of a program: the version record that the build
// puts into every deliverable (an ELF note, see cmake/QlnVersion.cmake), read
// from a file, and the texts that reports, data file headers and window titles
// show for the running program.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace qln::lowlevel {
struct InstalledProductInfo;
}

// Owner and type of the version note.
inline constexpr char kVersionNoteOwner[] = "QLN";
inline constexpr uint32_t kVersionNoteType = 1;
inline constexpr size_t kVersionFixedInfoSize = 52;
inline constexpr size_t kVersionValueCount = 12;
inline constexpr size_t kVersionTextMax = 255;

// "\StringFileInfo\" + language + code page + "\" + the name of value number
// 1-12 (CompanyName ... SpecialBuild). Languages 0 ("0000") and 1033
// ("0409"), code pages 1200 ("04B0") and 1252 ("04E4"); anything else gives
// 0 and an empty text. 1 on success.
int MakeVersionValuePath(std::string& out, int valueNumber, int language, int codePage);
// Name of value number 1-12; empty outside.
const char* VersionValueName(int valueNumber);

class CFileVersionInfo {
public:
    CFileVersionInfo();

    // Reads the version note of a file: 1 when read, 0 when the file has no
    // note or a damaged one (the object is then unchanged). A value whose
    // path cannot be built for this language and code page keeps its text;
    // one the note holds for another language or code page becomes empty;
    // texts keep at most their first 255 characters.
    int Read(const std::string& fileName, int language, int codePage);

    // The 52-byte fixed block, as the note holds it.
    const std::array<uint8_t, kVersionFixedInfoSize>& FixedInfo() const { return m_fixed; }
    // Value number 1-12; empty outside.
    const std::string& Value(int valueNumber) const;
    const std::string& CompanyName() const { return m_values[0]; }
    const std::string& FileDescription() const { return m_values[1]; }
    const std::string& FileVersion() const { return m_values[2]; }
    const std::string& InternalName() const { return m_values[3]; }
    const std::string& LegalCopyright() const { return m_values[4]; }
    const std::string& OriginalFilename() const { return m_values[5]; }
    const std::string& ProductName() const { return m_values[6]; }
    const std::string& ProductVersion() const { return m_values[7]; }
    const std::string& Comments() const { return m_values[8]; }
    const std::string& LegalTrademarks() const { return m_values[9]; }
    const std::string& PrivateBuild() const { return m_values[10]; }
    const std::string& SpecialBuild() const { return m_values[11]; }

private:
    std::array<uint8_t, kVersionFixedInfoSize> m_fixed{};
    std::array<std::string, kVersionValueCount> m_values;
};

class CProgramInfo {
public:
    // Fills the texts of the running program. Kind 1 also applies the
    // installed product information; any other kind uses the version record
    // alone.
    void Load(int kind, const std::string& versionLabel, const std::string& buildLabel);
    // The same for any file and product record (null: none).
    void Load(const std::string& programFile, int kind, const std::string& versionLabel,
              const std::string& buildLabel, const qln::lowlevel::InstalledProductInfo* product);
    // Reads the running program's version record (language 1033, code page 1200) only.
    bool LoadVersionInfo();

    std::string programName;
    std::string versionLine;
    std::string buildLine;
    std::string installationPath;
    std::string company;
    int32_t brandIndex = 0;
    std::string fileDescription;
    std::string productVersion;
    std::string fileVersion;
    std::string version;
    bool nameOverridden = false;
    bool versionOverridden = false;
    bool buildOverridden = false;
    bool installationPathOverridden = false;
    bool companyOverridden = false;
    bool brandIndexOverridden = false;
    bool showFileBuild = true;
    CFileVersionInfo versionInfo;
};
