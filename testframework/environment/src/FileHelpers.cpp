#include "environment/FileHelpers.h"

#include <mutex>
#include <sys/stat.h>

#include "platform/folders.h"
#include "platform/notify.h"
#include "platform/process.h"

namespace {

std::mutex g_programFolderLock;
std::string g_programFolderForTesting;

}  // namespace

void SetProgramFolderForTesting(const std::string& folder) {
    std::lock_guard lock(g_programFolderLock);
    g_programFolderForTesting = folder;
}

bool GetProgramPath(std::string& out) {
    std::string folder;
    {
        std::lock_guard lock(g_programFolderLock);
        folder = g_programFolderForTesting;
    }
    if (folder.empty())
        folder = plat::ProgramFolder();
    if (folder.empty()) {
        out.clear();
        plat::Notify(plat::NotifyKind::Information, "", "Error in Get Program Path");
        return false;
    }
    out = folder.back() == '/' ? folder : folder + "/";
    return true;
}

bool ProgramFolderFileExists(const std::string& name) {
    std::string folder;
    if (!GetProgramPath(folder))
        return false;
    std::FILE* f = std::fopen((folder + name).c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool IsRunningProgram(const std::string& fileName) { return plat::ProgramFileName() == fileName; }

void GetLocalDateTimeText(const std::tm& at, std::string* date, std::string* time) {
    char buffer[64];
    if (date) {
        std::snprintf(buffer, sizeof buffer, "%d/%d-%04d", at.tm_mday, at.tm_mon + 1, at.tm_year + 1900);
        *date = buffer;
    }
    if (time) {
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", at.tm_hour, at.tm_min, at.tm_sec);
        *time = buffer;
    }
}

void GetLocalDateTimeText(std::string* date, std::string* time) {
    const std::time_t now = std::time(nullptr);
    std::tm at{};
    localtime_r(&now, &at);
    GetLocalDateTimeText(at, date, time);
}

std::string FormatLocalDateTime() {
    std::string date, time;
    GetLocalDateTimeText(&date, &time);
    return date + " " + time;
}

uint32_t GetFileByteCount(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint32_t>(st.st_size);
}

std::string GetFileNamePart(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}
