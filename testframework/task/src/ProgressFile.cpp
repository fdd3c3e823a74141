/*
 * Keeps a run's progress in the "Data" section of one ini file, so that another reader can follow
 * it. An Init call comes first and chooses the path; the getters and setters then load the file
 * afresh on each call, so values live in the file and not in the object. A new task number, ini
 * file name or scanner id first clears the task, its progress and its result, so that old values
 * are not taken for the new run's.
 */
#include "task/ProgressFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "environment/Ini.h"
#include "environment/SuiteTempFolder.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"

namespace {
constexpr char kSection[] = "Data";
constexpr char kScannerFolders[] = "Progress/";

// Maps one character to one character, so the length stays: "A 12/7" becomes "A_12_7". No
// separator gets through, which keeps the result a single folder level.
std::string ScannerFolderName(const std::string& id)
{
    std::string name = id;
    for (char& c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.';
        if (!plain)
            c = '_';
    }
    // Dots pass the filter above, and these two names would lead to the folder itself or its
    // parent.
    if (name == "." || name == "..")
        name.assign(name.size(), '_');
    return name;
}

// A damaged file would be kept as it is and never written again, which would
// freeze the run's progress; it is read as empty and replaced.
void LoadProgress(CIni& ini, const std::string& path)
{
    ini.Load(path);
    if (ini.IsDamaged()) {
        ::unlink(path.c_str());
        ini.Load(path);
    }
}
}  // namespace

int CProgressFile::Init()
{
    const std::string folder = qln::environment::GetSuiteTempFolder();
    if (folder.empty()) {
        m_bValid = false;
        return static_cast<int>(ToQlnResult(803));
    }
    InitAt(folder + kProgressFileName);
    return 0;
}

int CProgressFile::Init(const std::string& scannerId)
{
    if (scannerId.empty())
        return Init();
    const std::string temp = qln::environment::GetSuiteTempFolder();
    const std::string folder = temp + kScannerFolders + ScannerFolderName(scannerId);
    struct stat st{};
    // The empty temp folder is tested first, since the path built from it would be relative. lstat
    // looks at the entry itself, so a link in the folder's place is refused, as is a folder of
    // another user.
    if (temp.empty() || !plat::CreateFolderChain(folder, nullptr, plat::kPrivateFolderMode) ||
        ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        m_bValid = false;
        return static_cast<int>(ToQlnResult(803));
    }
    InitAt(folder + "/" + kProgressFileName);
    return 0;
}

void CProgressFile::InitAt(const std::string& path)
{
    m_strPath = path;
    m_bValid = !path.empty();
}

void CProgressFile::Clear()
{
    CIni ini;
    LoadProgress(ini, m_strPath);
    ini.SetDelayedSave(true);
    ini.DeleteKey(kSection, "Task");
    ini.DeleteKey(kSection, "TaskProgress");
    ini.DeleteKey(kSection, "QlnResult");
    ini.SetDelayedSave(false);
}

int CProgressFile::GetTask() const
{
    CIni ini;
    LoadProgress(ini, m_strPath);
    return ini.GetInt(kSection, "Task", 0);
}

int CProgressFile::GetInt(const std::string& key, int defaultValue) const
{
    CIni ini;
    LoadProgress(ini, m_strPath);
    return ini.GetInt(kSection, key, defaultValue);
}

void CProgressFile::SetTask(int task)
{
    // Setting the same task again keeps its progress. With Task=3 in the file, SetTask(3) changes
    // nothing, while SetTask(4) clears and then writes 4. A missing key reads as 0.
    if (GetTask() == task)
        return;
    Clear();
    SetInt("Task", task);
}

void CProgressFile::SetTextIfChanged(const std::string& key, const std::string& text)
{
    if (GetText(key, "") == text)
        return;
    // Clear has to come before the new text is written; it leaves the IniFile and ScannerId keys
    // alone, so changing one keeps the other.
    Clear();
    SetText(key, text);
}

void CProgressFile::SetIniFile(const std::string& text) { SetTextIfChanged("IniFile", text); }
void CProgressFile::SetScannerId(const std::string& text) { SetTextIfChanged("ScannerId", text); }
void CProgressFile::SetResult(int code) { SetInt("QlnResult", code); }

std::string CProgressFile::GetText(const std::string& key, const std::string& defaultValue) const
{
    CIni ini;
    LoadProgress(ini, m_strPath);
    return ini.GetString(kSection, key, defaultValue);
}

void CProgressFile::SetInt(const std::string& key, int value) { SetText(key, std::to_string(value)); }

void CProgressFile::SetText(const std::string& key, const std::string& text)
{
    CIni ini;
    LoadProgress(ini, m_strPath);
    ini.SetValue(kSection, key, text);
}
